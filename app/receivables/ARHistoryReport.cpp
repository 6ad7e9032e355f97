/*
 * Builds and opens the query behind the customer history report. Select turns the wizard's choices
 * into a heading text and a pair of parallel WHERE clauses, one for the invoice select and one for
 * the payment select, and hands the finished SQL to OpenHistory. Numbers are written straight into
 * the SQL text, while dates travel separately as parameters and are set by position. The
 * conditions must therefore be added in step for both selects, and the date list must follow the
 * order in which the parameters appear in the text.
 */
#include "app/receivables/ARHistoryReport.h"

#include <cstdio>

#include "app/ledger/EntrySupport.h"
#include "app/receivables/AgedTrialBalanceReport.h"
#include "engine/components/KESTROParams.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/FormatSettings.h"

namespace qv7 {

namespace {

// Line 4 and line 10 grow condition by condition: the first opens with
// WHERE, each later one is ANDed on.
struct THistoryConditions {
  std::string Invoices, Payments;
  // Takes both conditions at once so that the two selects can't drift apart. With no call at all
  // both strings stay empty and the selects run without a WHERE.
  void Add(const std::string& invoice, const std::string& payment) {
    Invoices += (Invoices.empty() ? "WHERE " : " AND ") + invoice;
    Payments += (Payments.empty() ? "WHERE " : " AND ") + payment;
  }
};

std::string HistoryDate(plat::TDateTime date) {
  return plat::FormatDateTime(kListDateFormat, date, plat::UserFormatSettings());
}

}  // namespace

std::string ARHistoryPeriodText(int period, int year) {
  char twoDigits[8];
  // Pads to two digits, so period 8 prints as 08.
  std::snprintf(twoDigits, sizeof twoDigits, "%02d", period);
  if (period > 0 && year > 0)
    return "Period: " + std::string(twoDigits) + "/" + std::to_string(year);
  if (period > 0)
    return "Period: " + std::string(twoDigits);
  if (year > 0)
    return "Period: All " + std::to_string(year);
  return {};
}

TrptARHistory::TrptARHistory(const kestro::TKESTRODatabase& database)
    : TPartyHistory(database, {"AR History", "CustomerNo", "CustomerName", "Customer", "InvPmtDate"}) {}

void TrptARHistory::Select(const TAPReportSelection& selection) {
  selection_ = APSelectionText(selection, kAgedCustomers);
  period_ = ARHistoryPeriodText(selection.GLPeriod, selection.GLYear);
  THistoryConditions where;
  if (selection.GLYear > 0) {
    // The closing bracket is part of the value here, so that year 2001 gives (I.GLYear = 2001) and
    // (P.GLYear = 2001) from one string.
    const std::string year = std::to_string(selection.GLYear) + ")";
    where.Add("(I.GLYear = " + year, "(P.GLYear = " + year);
  }
  if (selection.GLPeriod > 0) {
    const std::string period = std::to_string(selection.GLPeriod) + ")";
    where.Add("(I.GLPeriod = " + period, "(P.GLPeriod = " + period);
  }
  std::vector<plat::TDateTime> dates;
  if (selection.DateFrom != 0 && selection.DateTo != 0) {
    where.Add("(I.InvoiceDate BETWEEN :DateFrom AND :DateTo)", "(P.PaymentDate BETWEEN :DateFrom AND :DateTo)");
    // Each parameter name occurs once in the invoice select and once in the payment select, so the
    // pair is listed twice: positions 0 and 1 serve the invoices, 2 and 3 the payments.
    dates = {selection.DateFrom, selection.DateTo, selection.DateFrom, selection.DateTo};
    // The dates replace the period text in the heading, while a GL year or period condition added
    // above stays in force.
    period_ = HistoryDate(selection.DateFrom) + " - " + HistoryDate(selection.DateTo);
  } else if (selection.DateFrom != 0) {
    where.Add("(I.InvoiceDate >= :DateFrom)", "(P.PaymentDate >= :DateFrom)");
    dates = {selection.DateFrom, selection.DateFrom};
    period_ = "From: " + HistoryDate(selection.DateFrom);
  } else if (selection.DateTo != 0) {
    where.Add("(I.InvoiceDate <= :DateTo)", "(P.PaymentDate <= :DateTo)");
    dates = {selection.DateTo, selection.DateTo};
    period_ = "To: " + HistoryDate(selection.DateTo);
  }
  // The currency belongs to the customer row, which is outer joined, so with this condition rows
  // without a customer drop out.
  if (selection.CurrencyID != 0) {
    const std::string currency = "(C.CurrencyID = " + std::to_string(selection.CurrencyID) + ")";
    where.Add(currency, currency);
  }
  if (selection.PartyID != 0) {
    const std::string customer = std::to_string(selection.PartyID) + ")";
    where.Add("(I.CustomerID = " + customer, "(P.CustomerID = " + customer);
  }
  // UNION ALL: two payments alike in cheque number, date and amount (cash
  // taken twice in a day) are both history, and no row of the two selects
  // can repeat otherwise, so the duplicate search would only cost time.
  OpenHistory({"SELECT 'I' RecordType, I.InvoiceNo, '        ' ChequeNo, I.InvoiceDate InvPmtDate, I.InvoiceAmount "
               "Amount,",
               "C.CustomerNo, C.CustomerName", "FROM ARInv I",
               "LEFT OUTER JOIN Customer C ON I.CustomerID = C.CustomerID", where.Invoices, "UNION ALL",
               "SELECT 'P' RecordType, '          ', P.ChequeNo, P.PaymentDate InvPmtDate, P.ChequeAmount Amount,",
               "C.CustomerNo, C.CustomerName", "FROM ARPmt P",
               "LEFT OUTER JOIN Customer C ON P.CustomerID = C.CustomerID", where.Payments,
               "ORDER BY C.CustomerName, RecordType, InvoiceNo, ChequeNo NOCASE"},
              [&dates](kestro::TKESTROQuery& query) {
                // The list is captured by reference and ends with Select, so the parameters have
                // to be set while OpenHistory is still running.
                for (std::size_t at = 0; at < dates.size(); ++at)
                  query.Params()[static_cast<int>(at)].SetAsDate(dates[at]);
              });
}

}  // namespace qv7
