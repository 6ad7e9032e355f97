/*
 * Prints customer statements from one query that joins open invoices to their customers. The
 * constructor lays out the bands and Select fills and opens the query, so Select has to run before
 * printing. The group header decides once per customer whether that customer is listed, and the
 * detail and footer bands follow its answer through listed_. Two more shared values run through
 * the bands: owing_ gathers the total for the footer, and printedRows_ tells the column header
 * whether a new page continues a customer or starts one.
 */
#include "app/receivables/ARStatementsReport.h"

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/receivables/AgedTrialBalanceReport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"

namespace qv7 {

namespace {

std::string StatementMoney(plat::Currency value) { return MoneyFormatText(value, plat::UserFormatSettings()); }

const char* const kStatementColumns[] = {"Description", "Invoice no.", "Date", "Amount", "Owing", "Due"};
// Left edges of the six columns, matched by index with kStatementColumns. The detail labels repeat
// these numbers, so a column has to be moved in both places.
const double kStatementPlaces[] = {0, 250, 330, 400, 490, 580};

}  // namespace

// Closes the gap an empty second line would leave. "Suite 5", "Austin", "TX", "78701" and "USA"
// give "Suite 5", "Austin, TX     78701" and "USA"; without "Suite 5" the other two move up and
// the last line is empty.
TStatementAddress StatementAddress(const std::string& line2, const std::string& city, const std::string& state,
                                   const std::string& zip, const std::string& country) {
  std::string cityLine = city;
  if (!state.empty())
    cityLine += ", " + state;
  if (!zip.empty())
    cityLine += "     " + zip;
  if (!line2.empty())
    return {line2, cityLine, country};
  return {cityLine, country, ""};
}

std::string StatementDescription(const std::string& description, plat::Currency amount) {
  if (!description.empty())
    return description;
  // The sign decides: -25.00 prints as "Credit Note", while 0 and 25.00 print as "Invoice".
  return amount < plat::Currency() ? "Credit Note" : "Invoice";
}

TrptARStatements::TrptARStatements(const kestro::TKESTRODatabase& database, const plat::TDataSet& company)
    : query_(std::make_unique<kestro::TKESTROQuery>()) {
  query_->SetSessionName(database.SessionName());
  query_->SetDatabaseName(database.DatabaseName());
  const char* companyFields[] = {"CompanyName", "AddressLine1", "AddressLine2", "AddressLine3"};
  // The texts are copied here, so the statements do not depend on where the company table stands
  // while they print.
  for (int i = 0; i < 4; ++i)
    company_[i] = company.FieldByName(companyFields[i])->AsString();
  // Currency names are read once into a map by CurrencyID and the table is closed again, so each
  // footer finds its name without another table read.
  auto currencies = LedgerTable(database, "tblStatementCurrency", "Currency.DAT");
  currencies->Open();
  for (currencies->First(); !currencies->Eof(); currencies->Next())
    currencyNames_[currencies->FieldByName("CurrencyID")->AsInteger()] =
        currencies->FieldByName("CurrencyName")->AsString();
  currencies->Close();

  Title = "AR Statements";
  DataSet = query_.get();
  PrintIfEmpty = true;
  UsePrinterPaper(*this);
  using enum plat::TReportAlignment;
  // The company, statement and customer heading, with the column headings,
  // as the customer's first page and every continuation page show it.
  auto heading = [this](plat::TReportBand& band) {
    for (int i = 0; i < 4; ++i)
      ComputedLabel(band, 0, 14.0 * i, 400, [this, i] { return company_[i]; });
    auto* statement = band.Add<plat::TReportLabel>(500, 0, 215, 20, "Statement");
    statement->Font.Size = 14;
    statement->Font.Bold = true;
    statement->Alignment = Right;
    ComputedLabel(band, 500, 24, 215, [this] { return asOf_; }, Right);
    band.Add<plat::TReportLabel>(0, 66, 70, 16, "Customer:");
    ComputedLabel(band, 70, 66, 330, [this] { return Field("CustomerNo") + "   " + Field("CustomerName"); });
    ComputedLabel(band, 70, 82, 330, [this] { return Field("AddressLine1"); });
    // Each of the three labels works out the whole address and picks its own line. The index is
    // captured by value since the loop has ended long before printing.
    for (int i = 0; i < 3; ++i)
      ComputedLabel(band, 70, 96 + 14.0 * i, 330, [this, i] {
        const TStatementAddress address = StatementAddress(Field("AddressLine2"), Field("City"), Field("StateProv"),
                                                           Field("ZipCode"), Field("Country"));
        return i == 0 ? address.Line2 : i == 1 ? address.Line3 : address.Line4;
      });
    // The description is 240 wide and the others 80. Amount and Owing, at index 3 and 4, are
    // aligned right to stand over their figures.
    for (int i = 0; i < 6; ++i)
      band.Add<plat::TReportLabel>(kStatementPlaces[i], 144, i == 0 ? 240 : 80, 16, kStatementColumns[i])->Alignment =
          i == 3 || i == 4 ? Right : Left;
  };

  // The continuation heading: only on a page that follows a printed row of
  // the same customer.
  HasColumnHeader = true;
  // Room for the column headings, which start at 144 and are 16 high and so end at 160.
  ColumnHeader.Height = 164;
  heading(ColumnHeader);
  ComputedLabel(ColumnHeader, 500, 40, 215, [this] { return "Page " + std::to_string(customerPage_); }, Right);
  // printedRows_ is false on a page opened by a customer's own group header, so the heading is not
  // printed twice there. The group header sets the page to 1 and this adds one first, so the first
  // continuation reads "Page 2".
  ColumnHeader.BeforePrint = [this](plat::TReportBand&, bool& print) {
    print = printedRows_;
    if (print)
      ++customerPage_;
  };

  plat::TReportGroup& group = AddGroup("CustomerNo");
  // Grouping relies on the query's order, which keeps the rows of one CustomerNo together.
  group.Expression = [this] { return plat::Variant(Field("CustomerNo")); };
  group.Header.Height = 164;
  group.Header.ForceNewPage = true;
  heading(group.Header);
  group.Header.BeforePrint = [this](plat::TReportBand&, bool& print) {
    const plat::TField* customer = query_->FieldByName("CustomerID");
    // An invoice without a customer is never listed. Otherwise partyAges_, filled by Select, says
    // whether the customer meets the minimum owing and days.
    listed_ = !customer->IsNull() && partyAges_.Listed(customer->AsInteger());
    print = listed_;
    // Total and row flag start afresh for each customer, listed or not.
    owing_ = plat::Currency();
    printedRows_ = false;
    if (print) {
      ++printedCustomers_;
      customerPage_ = 1;
    }
  };

  Detail.Height = 16;
  Detail.BeforePrint = [this](plat::TReportBand&, bool& print) {
    print = listed_;
    if (print) {
      // From here until the footer has printed, a new page counts as a continuation of this
      // customer. The owing is added under the same test, so the total covers just the rows
      // printed.
      printedRows_ = true;
      owing_ += query_->FieldByName("Owing")->AsCurrency();
    }
  };
  // Makes the text function for a money column. The name is kept as a pointer, which is sound
  // because the callers pass string literals.
  auto money = [this](const char* name) {
    return [this, name] { return StatementMoney(query_->FieldByName(name)->AsCurrency()); };
  };
  ComputedLabel(Detail, 0, 0, 240, [this] {
    return StatementDescription(Field("Description"), query_->FieldByName("InvoiceAmount")->AsCurrency());
  });
  ComputedLabel(Detail, 250, 0, 75, [this] { return Field("InvoiceNo"); });
  ComputedLabel(Detail, 330, 0, 66, [this] { return dates_.Text(query_->FieldByName("InvoiceDate")->AsDateTime()); });
  ComputedLabel(Detail, 400, 0, 80, money("InvoiceAmount"), Right);
  ComputedLabel(Detail, 490, 0, 80, money("Owing"), Right);
  // The due date is the invoice date plus the invoice's own net days: 10 March with 30 days gives
  // 9 April.
  ComputedLabel(Detail, 580, 0, 66, [this] {
    return dates_.Text(query_->FieldByName("InvoiceDate")->AsDateTime() + query_->FieldByName("NetDays")->AsInteger());
  });

  group.Footer.Height = 40;
  group.Footer.BeforePrint = [this](plat::TReportBand&, bool& print) { print = listed_; };
  // Cleared as soon as the customer ends, so that the page opened for the next one is not taken
  // for a continuation. It has to wait until after printing, because the total label reads owing_
  // while the footer prints.
  group.Footer.AfterPrint = [this](plat::TReportBand&, bool) {
    printedRows_ = false;
    owing_ = plat::Currency();
  };
  group.Footer.Add<plat::TReportLabel>(330, 4, 60, 16, "Total:");
  // A currency missing from the table prints as blank and does not stop the statement.
  ComputedLabel(group.Footer, 400, 4, 85, [this] {
    const auto found = currencyNames_.find(query_->FieldByName("CurrencyID")->AsInteger());
    return found == currencyNames_.end() ? std::string() : found->second;
  });
  ComputedLabel(group.Footer, 490, 4, 80, [this] { return StatementMoney(owing_); }, Right);
  plat::TReportLabel* message = ComputedLabel(group.Footer, 0, 22, 640, [this] { return Field("CustomerMessage"); });
  // A message too long for one line wraps, and its label grows with it.
  message->WordWrap = true;
  message->Stretch = true;
}

TrptARStatements::~TrptARStatements() { query_->Close(); }

std::string TrptARStatements::Field(const char* name) const { return query_->FieldByName(name)->AsString(); }

void TrptARStatements::Select(const TAPReportSelection& selection) {
  asOf_ = plat::FormatDateTime("dd mmmm yyyy", selection.AsOfDate, plat::UserFormatSettings());
  printedCustomers_ = 0;
  // Owing <> 0 keeps credits with a negative balance as well as unpaid invoices. ARInv has to stay
  // first after FROM, because the choices appended later name their columns without a table. The
  // text ends inside the WHERE clause so that more conditions can follow.
  std::string line =
      "SELECT I.InvoiceNo, I.InvoiceDate, I.InvoiceAmount, I.Owing, I.CustomerID, I.Description, I.NetDays, "
      "C.CustomerNo, C.CustomerName, C.AddressLine1, C.AddressLine2, C.City, C.StateProv, C.ZipCode, C.Country, "
      "C.CurrencyID, C.PrintStatement, C.CustomerMessage FROM ARInv I INNER JOIN Customer C ON I.CustomerID = "
      "C.CustomerID WHERE I.Owing <> 0";
  // The statement flag counts only when no customer is chosen. A customer asked for by name gets a
  // statement even when not flagged.
  if (selection.PartyID == 0)
    line += " AND (PrintStatement = True)";
  // The query may still be open from an earlier selection and is closed before its text is
  // replaced.
  query_->Close();
  // CustomerNo follows the name in the order so that two customers of the same name do not mix
  // their invoices and break the grouping.
  query_->SetSQL({NarrowedAPLine(line, selection, kAgedCustomers),
                  "ORDER BY C.CustomerName, C.CustomerNo, I.InvoiceDate, I.InvoiceNo NOCASE"});
  // The minimums do not narrow the query. They are worked out per customer here, before printing
  // starts, and the group header asks for the answer.
  partyAges_.Read(*query_, "ARInv", "CustomerID", selection.MinOwing, selection.MinDays, selection.AsOfDate);
  query_->Open();
}

}  // namespace qv7
