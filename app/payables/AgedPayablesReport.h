// The payables reports of the AP reports wizard on the report page model:
// Open Payables (every invoice still owing, by vendor), Aged Payables (the
// same spread over four age columns as of a date), Aged Payables Summary
// (one aged line per vendor) and AP History (the invoices and cheques of
// one period). Amounts owed in a rated currency are also converted to the
// home currency. Each is made for one preview and freed with it. GUI
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/DateTime.h"
#include "platform/data/Variant.h"
#include "app/ledger/ReportSupport.h"
#include "platform/report/Report.h"

namespace plat {
class TField;
}
namespace kestro {
class TKESTRODatabase;
class TKESTROQuery;
}  // namespace kestro

namespace qv7 {

// What the wizard chose: a currency and a party, the vendor or the
// customer (0: none, with their names for the selection line), the as-of
// date of the aged reports with the minimum owing and days old a party
// needs to be listed (0: any), the period and year of AP History.
struct TAPReportSelection {
  std::int32_t CurrencyID = 0, PartyID = 0;
  std::string CurrencyName, PartyName;
  plat::TDateTime AsOfDate = 0;
  plat::Currency MinOwing;
  int MinDays = 0;
  int GLPeriod = 1, GLYear = 2000;
  // AR History's optional dates (0: none).
  plat::TDateTime DateFrom = 0, DateTo = 0;
};

// Whose open invoices an aged report reads: the invoice table, the party
// table (as Alias) and its word ("Vendor": VendorID, VendorNo, VendorName),
// the report titles, and the column each choice narrows by.
struct TAgedParty {
  const char *Invoices, *Table, *Alias, *Word;
  const char *AgedTitle, *SummaryTitle;
  const char *CurrencyColumn, *PartyColumn;
};
extern const TAgedParty kAgedVendors;

// Owing in the home currency: rounded half away from zero to cents at a
// rate above 0, else Owing itself.
plat::Currency OwingDomestic(double exchangeRate, plat::Currency owing);
// The age column of an invoice Age days old: 1 "Current" (30 or less, also
// negative), 2 "Over 30", 3 "Over 60", 4 "Over 90".
int AgeBucket(int age);
// The report's selection line: "     Currency: " name, "     Vendor: " name
// (the party's word).
std::string APSelectionText(const TAPReportSelection& selection, const TAgedParty& party = kAgedVendors);
// The first SQL line of Open Payables and the aged reports narrowed to the
// chosen currency (the party's) and party.
std::string NarrowedAPLine(const std::string& line, const TAPReportSelection& selection,
                           const TAgedParty& party = kAgedVendors);

// Each party's open total and oldest open invoice date, for the minimum
// owing and days old that leave a party out of the aged reports and the
// statements. Every open invoice counts, whatever currency or party was
// chosen, in the party's own currency.
class TPartyAges {
public:
  // Reads the totals (through Like's session) when either minimum is set.
  void Read(const kestro::TKESTROQuery& like, const char* invoices, const std::string& idColumn,
            plat::Currency minOwing, int minDays, plat::TDateTime asOf);
  // Whether the party meets both minimums (always without them).
  bool Listed(std::int32_t partyID) const;

private:
  struct TAge {
    plat::Currency Owing;
    plat::TDateTime Oldest = 0;
  };
  std::map<std::int32_t, TAge> ages_;
  plat::Currency minOwing_;
  int minDays_ = 0;
  plat::TDateTime asOf_ = 0;
};

// Open Payables, Aged Payables and the summary share their query shape and
// sums; Kind picks the report.
enum class TPayablesKind { Open, Aged, AgedSummary };

class TrptPayables : public plat::TReport {
public:
  TrptPayables(const kestro::TKESTRODatabase& database, TPayablesKind kind, const TAgedParty& party = kAgedVendors);
  ~TrptPayables();
  // Narrows the query, sets the title lines and opens it; with a minimum
  // owing or days old, reads every party's open total and oldest date.
  void Select(const TAPReportSelection& selection);
  kestro::TKESTROQuery& qryAPInv() const { return *query_; }

private:
  struct TAged {
    plat::Currency Owing, Domestic;
    plat::Currency Buckets[4], DomesticBuckets[4];
  };
  void ReadRow();
  void FindRowFields();
  std::unique_ptr<kestro::TKESTROQuery> query_;
  // The query's fields the lines read, found once per opening: a long
  // report reads them on every line. Phone and the invoice's own columns
  // are null where the query has none.
  struct TRowFields {
    plat::TField *PartyID = nullptr, *No = nullptr, *Name = nullptr, *Phone = nullptr, *Owing = nullptr,
                 *ExchangeRate = nullptr, *InvoiceNo = nullptr, *InvoiceDate = nullptr, *InvoiceAmount = nullptr,
                 *Posted = nullptr;
  } fields_;
  TPayablesKind kind_;
  const TAgedParty& party_;
  std::string no_, name_;
  TPartyAges partyAges_;
  bool listed_ = true;
  std::string baseLine_, selection_, asOf_, minimums_;
  plat::TDateTime asOfDate_ = 0;
  // The printed row, its vendor and the report.
  int age_ = 0, bucket_ = 1;
  double rate_ = 0;
  plat::Currency owing_, domestic_;
  std::string owingText_;
  TAged vendor_, report_;
  bool vendorRated_ = false, anyDomestic_ = false;
  TReportDateTexts dates_;
};

class TrptOpenPayables : public TrptPayables {
public:
  explicit TrptOpenPayables(const kestro::TKESTRODatabase& database) : TrptPayables(database, TPayablesKind::Open) {}
};
class TrptAgedPayables : public TrptPayables {
public:
  explicit TrptAgedPayables(const kestro::TKESTRODatabase& database) : TrptPayables(database, TPayablesKind::Aged) {}
};
class TrptAgedPayablesSummary : public TrptPayables {
public:
  explicit TrptAgedPayablesSummary(const kestro::TKESTRODatabase& database)
      : TrptPayables(database, TPayablesKind::AgedSummary) {}
};

// A history report: per party its invoices and payments (or cheques) of
// the selection, and the counts and totals of each. Party names the
// report's title, the party's number and name columns, the first column
// heading and the query's date column; the reports differ in their query.
struct THistoryParty {
  const char *Title, *NoColumn, *NameColumn, *NoHeading, *DateColumn;
};

class TPartyHistory : public plat::TReport {
public:
  TPartyHistory(const kestro::TKESTRODatabase& database, const THistoryParty& party);
  ~TPartyHistory();

protected:
  // Counts and totals back at zero, then the query set to Lines, Params
  // given their values and the query opened.
  void OpenHistory(const std::vector<std::string>& lines,
                   const std::function<void(kestro::TKESTROQuery&)>& params = {});
  std::unique_ptr<kestro::TKESTROQuery> query_;
  std::string selection_, period_;

private:
  THistoryParty party_;
  // The query's fields, found at each opening.
  struct THistoryFields {
    plat::TField *No = nullptr, *Name = nullptr, *RecordType = nullptr, *InvoiceNo = nullptr, *ChequeNo = nullptr,
                 *Date = nullptr, *Amount = nullptr;
  } fields_;
  // The printed row's kind and amount.
  bool invoiceRow_ = false;
  plat::Currency amount_;
  int invoiceCount_ = 0, chequeCount_ = 0;
  plat::Currency invoiceTotal_, chequeTotal_;
  TReportDateTexts dates_;
};

// AP History: the invoices and cheques of one period.
class TrptAPHistory : public TPartyHistory {
public:
  explicit TrptAPHistory(const kestro::TKESTRODatabase& database);
  void Select(const TAPReportSelection& selection);
  kestro::TKESTROQuery& qryAPHistory() const { return *query_; }
};

}  // namespace qv7
