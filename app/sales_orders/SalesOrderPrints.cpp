/*
 * Prints the papers of a sales order: the quote or proforma invoice, and the picking slip. A
 * dialog runs a query giving one joined row per order and hands it to a report, which opens its
 * own tables, links the lines to the current order by OrderID and lays out labels whose text is
 * worked out as the bands print. The query must therefore stay open for as long as the report
 * prints. Both reports share the heading, address, footer and page-count helpers. A picking slip
 * run also locks the order table before printing and flags the orders afterwards, once the user
 * confirms.
 */
#include "app/sales_orders/SalesOrderPrints.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/inventory/MaterialLines.h"
#include "app/ledger/DocumentWindow.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/PostingRun.h"
#include "app/ledger/ReportSupport.h"
#include "app/receivables/ARInvRecord.h"
#include "app/sales_orders/SalesOrderForm.h"
#include "app/sales_orders/SalesOrderRecord.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/EngineError.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROParams.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"
#include "platform/report/ReportPainter.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

// Handed to PrintRunReport by both the quote and the picking slip run; empty until something
// assigns a function that makes the printer.
std::function<std::unique_ptr<plat::TReportPrinter>(const std::string&)> SalesOrderPrinter;

namespace {

// At least two and at most five decimals, negatives in parentheses: 2.5 prints as 2.50, 2.125 as
// 2.125 and -2.5 as (2.50).
const char* const kSOPriceFormat = "#,###,##0.00###;(#,###,##0.00###)";

std::string SOText(plat::TDataSet& data, const char* field) { return data.FieldByName(field)->AsString(); }

// The null test comes first so that an order without the date prints a blank instead of a
// formatted zero date.
std::string SODate(plat::TDataSet& data, const char* field) {
  const plat::TField* date = data.FieldByName(field);
  return date->IsNull() ? std::string()
                        : plat::FormatDateTime(kListDateFormat, date->AsDateTime(), plat::UserFormatSettings());
}

std::string SOMoney(plat::Currency value) { return plat::FormatCurr(kMoneyFormat, value, plat::UserFormatSettings()); }

// The city line (city, ", " province, five blanks and the code) and the
// address lines 2 to 4 printed under line 1: with a second line, it, the
// city line and the country; else the city line and the country.
std::array<std::string, 3> SOAddressLines(plat::TDataSet& data, const std::string& prefix) {
  // The prefix chooses the set of columns: "" reads the customer's City, StateProv and so on,
  // "ShipTo" reads ShipToCity, ShipToStateProv and the rest. The query must therefore name both
  // sets alike after the prefix.
  std::string city = SOText(data, (prefix + "City").c_str());
  const std::string province = SOText(data, (prefix + "StateProv").c_str());
  const std::string code = SOText(data, (prefix + "ZipCode").c_str());
  // The separators come with the part they precede, so a missing part leaves no stray comma or
  // blanks behind: Ottawa and ON without a code give "Ottawa, ON".
  if (!province.empty())
    city += ", " + province;
  if (!code.empty())
    city += "     " + code;
  const std::string second = SOText(data, (prefix + "AddressLine2").c_str());
  const std::string country = SOText(data, (prefix + "Country").c_str());
  if (!second.empty())
    return {second, city, country};
  // Three entries are returned in either case, because the address boxes index 0 to 2 without
  // looking at the count. The blank goes last so that no gap shows in the middle of the address.
  return {city, country, ""};
}

// "Terms: " as on invoices, but no net days reads "Payable on Receipt".
std::string SOQuoteTerms(plat::TDataSet& order) {
  std::string terms = ARTermsText(order);
  const bool plain = !order.FieldByName("COD")->AsBoolean() && !order.FieldByName("Prepayment")->AsBoolean();
  // The text from the last "Net " onwards is replaced. When "Net " does not occur, rfind gives
  // npos, substr keeps the whole text and the words are simply added at its end. COD and
  // prepayment orders keep their terms as they are, even with zero net days.
  if (plain && order.FieldByName("NetDays")->AsInteger() == 0)
    terms = terms.substr(0, terms.rfind("Net ")) + "Payable on Receipt";
  return terms;
}

// The tax number becomes part of the field names, and the quote's query supplies descriptions and
// names for taxes 1 and 2 only, so no other number may be passed. A description of GST with a rate
// of 5 gives "GST @ 5%"; a rate of zero, or a tax name containing "Quebec", gives the description
// alone.
std::string SOTaxCaption(plat::TDataSet& order, int tax) {
  const std::string n = std::to_string(tax);
  const std::string description = SOText(order, ("Tax" + n + "Description").c_str());
  const double rate = order.FieldByName("Tax" + n + "Rate")->AsFloat();
  if (rate > 0 && SOText(order, ("Tax" + n + "Name").c_str()).find("Quebec") == std::string::npos)
    return description + " @ " + plat::FloatToStr(rate, plat::UserFormatSettings()) + "%";
  return description;
}

}  // namespace

// The company's texts are read once, while the band is being built, so a later change of the row
// does not reach a report already made. With a null or closed data set the labels are still added,
// but blank, and the layout stays the same.
void AddCompanyHeading(plat::TReportBand& band, plat::TDataSet* companyRow) {
  std::string name, address, phone;
  if (companyRow && companyRow->Active()) {
    plat::TDataSet& company = *companyRow;
    name = SOText(company, "CompanyName");
    address = SOText(company, "AddressLine1");
    for (const char* line : {"AddressLine2", "AddressLine3"})
      if (!SOText(company, line).empty())
        address += ", " + SOText(company, line);
    if (!SOText(company, "Phone").empty())
      phone = "Tel: " + SOText(company, "Phone");
  }
  double left = 0;
  if (dmLookUps && dmLookUps->tblLogo) {
    plat::TDataSet& logo = *dmLookUps->tblLogo;
    if (!logo.Active())
      logo.Open();
    // The image holds a pointer to this shared table and a field name, not a copy of the picture.
    // The table is therefore left open on its first row for the printing that follows.
    logo.First();
    if (!logo.IsEmpty() && !logo.FieldByName("Logo")->IsNull()) {
      auto* image = band.Add<plat::TReportImage>(0, 0, 140, 70);
      image->DataSet = &logo;
      image->FieldName = "Logo";
      // Moves the texts clear of the picture: 140 wide plus a gap of 12. Without a logo they start
      // at the left edge.
      left = 152;
    }
  }
  auto* heading = band.Add<plat::TReportLabel>(left, 0, 400, 22, name);
  heading->Font.Size = 14;
  heading->Font.Bold = true;
  band.Add<plat::TReportLabel>(left, 24, 400, 16, address);
  band.Add<plat::TReportLabel>(left, 40, 400, 16, phone);
}

// Like the heading, the footer takes its texts when the report is built. It reserves the page
// footer's 34 units even when there is no company row, so the space left for lines does not depend
// on it.
void AddCompanyFooter(plat::TReport& report, plat::TDataSet* companyRow) {
  std::string first, second;
  if (companyRow && companyRow->Active()) {
    plat::TDataSet& company = *companyRow;
    first = SOText(company, "CompanyName");
    if (!SOText(company, "TaxNo").empty())
      first += "     " + SOText(company, "TaxNo");
    second = SOText(company, "AddressLine1");
    for (const char* line : {"AddressLine2", "AddressLine3"})
      if (!SOText(company, line).empty())
        second += ", " + SOText(company, line);
    second += "   " + (SOText(company, "Phone").empty() ? std::string() : "Tel: " + SOText(company, "Phone"));
  }
  report.HasPageFooter = true;
  report.PageFooter.Height = 34;
  report.PageFooter.Add<plat::TReportLabel>(0, 0, 700, 16, first);
  report.PageFooter.Add<plat::TReportLabel>(0, 16, 700, 16, second);
}

// The caption is fixed text, while the value is a function asked at print time, so one box serves
// every order of the run. The value sits 15 below the caption: a box at 190 has its value at 205.
void SOBox(plat::TReportBand& band, double left, double top, double width, const std::string& caption,
           std::function<std::string()> value) {
  band.Add<plat::TReportLabel>(left, top, width, 14, caption)->Font.Bold = true;
  ComputedLabel(band, left, top + 15, width, std::move(value));
}

// The rows are 15 apart, so with top at 80 the name is at 95, the address runs from 110 to 155 and
// the customer number is at 170. That ends just above the row of boxes both reports place at 190;
// another address row would run into it.
void SOAddressBoxes(plat::TReportBand& band, plat::TDataSet& o, const char* billCaption, double top) {
  band.Add<plat::TReportLabel>(0, top, 250, 14, billCaption)->Font.Bold = true;
  ComputedLabel(band, 0, top + 15, 250, [&o] { return SOText(o, "CustomerName"); });
  ComputedLabel(band, 0, top + 30, 250, [&o] { return SOText(o, "AddressLine1"); });
  for (int i = 0; i < 3; ++i)
    ComputedLabel(band, 0, top + 45 + 15 * i, 250, [&o, i] { return SOAddressLines(o, "")[i]; });
  ComputedLabel(band, 0, top + 90, 250, [&o] { return SOText(o, "CustomerNo"); });
  band.Add<plat::TReportLabel>(300, top, 250, 14, "Ship to")->Font.Bold = true;
  // The ship-to is left-joined, so an order without one arrives with these fields null and also
  // counts as the same address. Both fields must be blank: a ship-to with only a name is still
  // printed as its own address.
  auto same = [&o] { return SOText(o, "ShipToName").empty() && SOText(o, "ShipToAddressLine1").empty(); };
  ComputedLabel(band, 300, top + 15, 250, [&o, same] { return same() ? std::string("Same") : SOText(o, "ShipToName"); });
  ComputedLabel(band, 300, top + 30, 250,
                [&o, same] { return same() ? std::string() : SOText(o, "ShipToAddressLine1"); });
  for (int i = 0; i < 3; ++i)
    ComputedLabel(band, 300, top + 45 + 15 * i, 250,
                  [&o, same, i] { return same() ? std::string() : SOAddressLines(o, "ShipTo")[i]; });
}

// The title is right-aligned in a 220 wide label ending at the given width. The height has to
// cover whatever the caller adds below; both reports pass 260 for column headings that end at 256.
void AddTitledHeading(plat::TReportBand& band, plat::TDataSet* companyRow, double height, double width,
                      const char* title, double titleTop) {
  band.Height = height;
  AddCompanyHeading(band, companyRow);
  auto* label = band.Add<plat::TReportLabel>(width - 220, titleTop, 220, 26, title);
  label->Font.Size = 16;
  label->Font.Bold = true;
  label->Alignment = plat::TReportAlignment::Right;
}

// Numbers the pages within each document by means of the shared pages object. The handlers keep
// references to the report and to pages, so pages has to live as long as the report; both callers
// pass a member of their own.
void AddDocumentHeading(plat::TReport& report, plat::TReportBand& linesFooter, TDocumentPages& pages, double width,
                        const std::function<void(plat::TReportBand&)>& addHeading) {
  // The heading is built twice, once in the detail band and once in the page header, which is why
  // it comes as a function and not as a finished band.
  addHeading(report.Detail);
  // A forced new page (and so its page header) comes before the detail
  // band's AfterPrint.
  report.Detail.AfterPrint = [&report, &pages](plat::TReportBand&, bool) {
    // With the flag cleared, the next page break inside this document prints the page header. The
    // page noted here is the base of the count: an order that starts on page 4 shows "Page 2" on
    // page 5, as 5 - 4 + 1.
    pages.NewDocument = false;
    pages.FirstPage = report.PageNumber();
  };
  // A document's first page has no page header; its continuation pages
  // have the heading again with their number within the document.
  report.HasPageHeader = true;
  addHeading(report.PageHeader);
  ComputedLabel(report.PageHeader, width - 120, 30, 120,
                [&report, &pages] { return "Page " + std::to_string(report.PageNumber() - pages.FirstPage + 1); },
                plat::TReportAlignment::Right);
  report.PageHeader.BeforePrint = [&pages](plat::TReportBand&, bool& print) { print = !pages.NewDocument; };
  // Setting the flag after the lines' footer suppresses the page header on the page the next order
  // forces. Set any earlier, it would also suppress the header when the footer itself moves to a
  // new page.
  linesFooter.AfterPrint = [&pages](plat::TReportBand&, bool) { pages.NewDocument = true; };
}

// --- The quote ---------------------------------------------------------------------

TrptQuote::TrptQuote(const kestro::TKESTRODatabase& database, plat::TDataSet& order, bool proforma,
                     plat::TDataSet* company)
    : order_(std::make_unique<plat::TDataSource>(&order)) {
  Title = proforma ? "Proforma Invoice" : "Quote(s)";
  DataSet = &order;
  PrintIfEmpty = false;
  // The paper has to be settled before the width is taken, since the right-hand columns, the title
  // and the footer figures are all placed from that width.
  UsePrinterPaper(*this);
  const double width = Paper.Width - LeftMargin - RightMargin;
  items_ = LedgerTable(database, "tblItem", "Item.DAT");
  items_->SetReadOnly(true);
  lines_ = LedgerTable(database, "tblSOrdDet", "SOrdDet.DAT");
  AddSchemaFields(*lines_, "SOrdDet", "OrderID;Seq;QtyOrdered;ItemID;UnitPrice;TaxCodes;ItemOvDesc");
  AddLookupField(*lines_, "ItemNo", items_.get(), "ItemID", "ItemID", "ItemNo", 20);
  AddLookupField(*lines_, "ItemDescription", items_.get(), "ItemID", "ItemID", "ItemDescription", 40);
  lines_->SetReadOnly(true);
  // The index starts with the master field so that the link can limit the table to the current
  // order, and Seq then gives the lines their order on paper.
  lines_->SetIndexFieldNames("OrderID;Seq");
  lines_->SetMasterSource(order_.get());
  lines_->SetMasterFields("OrderID");
  // The item table opens first because the lines' ItemNo and ItemDescription are looked up in it.
  items_->Open();
  lines_->Open();
  plat::TDataSet& o = order;
  plat::TDataSet& l = *lines_;
  const char* caption = proforma ? "Proforma Invoice" : "Quote";
  // This array and the values array below go by position: entry i is the heading of value i, and
  // the size of this one drives the loop. A new column needs an entry in both, and a look at the
  // right-aligned positions 0, 3 and 5. The last column takes what is left, 165 at a width of 720.
  const struct {
    const char* Heading;
    double Left, Width;
  } columns[] = {{"Quantity", 0, 60},    {"Item no.", 65, 90}, {"Description", 160, 250},
                 {"Unit Price", 415, 90}, {"Tax", 510, 40},     {"Amount", 555, width - 555}};

  // Capturing the local columns by reference works because AddDocumentHeading calls this function
  // at once, while the constructor is still running. Label functions that run later capture only
  // the order, which outlives the constructor.
  auto quoteHeading = [&, width, proforma, caption](plat::TReportBand& band) {
    AddTitledHeading(band, company, 260, width, caption, proforma ? 23 : 0);
    SOAddressBoxes(band, o, "Bill to", 80);
    const double boxes = 190;
    SOBox(band, 0, boxes, 90, proforma ? "Order no." : "Quote no.", [&o] { return SOText(o, "OrderNo"); });
    SOBox(band, 100, boxes, 90, proforma ? "Order Date" : "Quote Date", [&o] { return SODate(o, "OrderDate"); });
    SOBox(band, 200, boxes, 90, "Req. Ship Date", [&o] { return SODate(o, "RequestedShipDate"); });
    SOBox(band, 300, boxes, 90, "Status", [&o] { return SalesOrderStatusText(o.FieldByName("OrderStatus")->AsInteger()); });
    SOBox(band, 400, boxes, width - 400, "Order Description", [&o] { return SOText(o, "Description"); });
    for (const auto& column : columns)
      band.Add<plat::TReportLabel>(column.Left, 240, column.Width, 16, column.Heading)->Font.Bold = true;
  };

  plat::TReportSubDetail& sub = AddSubDetail("Lines");
  sub.DataSet = lines_.get();
  sub.Band.Height = 17;
  const std::function<std::string()> values[] = {
      [&l] { return SOText(l, "QtyOrdered"); },
      [&l] { return SOText(l, "ItemNo"); },
      [&l] { return SOText(l, "ItemOvDesc").empty() ? SOText(l, "ItemDescription") : SOText(l, "ItemOvDesc"); },
      [&l] {
        const plat::TField* price = l.FieldByName("UnitPrice");
        return price->IsNull() ? std::string()
                               : plat::FormatCurr(kSOPriceFormat, price->AsCurrency(), plat::UserFormatSettings());
      },
      [&l, &o] {
        std::string applicable;
        // Of the line's first three tax letters only those that are one of the order's two tax
        // codes are shown: with codes G and P on the order, a line with "GX" prints "G".
        for (char letter : SOText(l, "TaxCodes").substr(0, 3))
          if (std::string(1, letter) == SOText(o, "Tax1Code") || std::string(1, letter) == SOText(o, "Tax2Code"))
            applicable += letter;
        return applicable;
      },
      [&l] {
        const plat::Variant amount =
            ARLineAmount(l.FieldByName("QtyOrdered")->AsVariant(), l.FieldByName("UnitPrice")->AsVariant());
        return amount.IsNullOrEmpty() ? std::string() : SOMoney(amount.AsCurrency());
      }};
  for (std::size_t i = 0; i < std::size(columns); ++i)
    ComputedLabel(sub.Band, columns[i].Left, 0, columns[i].Width, values[i],
                  i == 0 || i == 3 || i == 5 ? plat::TReportAlignment::Right : plat::TReportAlignment::Left);

  // The footer after the lines: the taxes, subtotal and total, currency,
  // terms and the customer's message; the company's invoice message after.
  sub.HasFooter = true;
  sub.Footer.Height = 130;
  // Works the taxes out again from the current order row at each call, so the tax amounts and the
  // subtotal come from the same calculation.
  auto taxes = [&o] { return TaxesOf(o, TTaxBuckets::Read(o)); };
  const double figures = width - 100;
  for (int tax = 1; tax <= 2; ++tax) {
    const double top = 4 + 16 * (tax - 1);
    ComputedLabel(sub.Footer, figures - 250, top, 240, [&o, tax] { return SOTaxCaption(o, tax); });
    ComputedLabel(
        sub.Footer, figures, top, 100,
        [taxes, tax] {
          const plat::Currency amount = tax == 1 ? taxes().Tax1 : taxes().Tax2;
          // A zero tax leaves the figure blank instead of printing 0.00.
          return amount == plat::Currency() ? std::string() : SOMoney(amount);
        },
        plat::TReportAlignment::Right);
  }
  sub.Footer.Add<plat::TReportLabel>(figures - 250, 36, 240, 16, "Subtotal");
  // No subtotal is read from the order; it is the order amount less its taxes. An amount of 113.00
  // with taxes of 5.00 and 8.00 shows 100.00, so subtotal and taxes add up to the total printed
  // below.
  ComputedLabel(
      sub.Footer, figures, 36, 100,
      [&o, taxes] { return SOMoney(o.FieldByName("OrderAmount")->AsCurrency() - taxes().Sum()); },
      plat::TReportAlignment::Right);
  sub.Footer.Add<plat::TReportLabel>(figures - 250, 54, 240, 16, "Order Total")->Font.Bold = true;
  ComputedLabel(
      sub.Footer, figures, 54, 100, [&o] { return SOMoney(o.FieldByName("OrderAmount")->AsCurrency()); },
      plat::TReportAlignment::Right);
  ComputedLabel(sub.Footer, figures - 250, 72, 340, [&o] { return SOText(o, "CurrencyName"); });
  ComputedLabel(sub.Footer, 0, 92, width, [&o] { return SOQuoteTerms(o); });
  ComputedLabel(sub.Footer, 0, 110, width, [&o] { return SOText(o, "CustomerMessage"); });
  const std::string message = company && company->Active() ? SOText(*company, "ARInvoiceMessage") : "";
  // The child band gets its height and label only when there is a message, so that a company
  // without one gets no extra label under the terms.
  if (!message.empty()) {
    sub.Footer.Child().Height = 20;
    sub.Footer.Child().Add<plat::TReportLabel>(0, 2, width, 16, message);
  }
  AddDocumentHeading(*this, sub.Footer, pages_, width, quoteHeading);
  AddCompanyFooter(*this, company);
}

TrptQuote::~TrptQuote() {
  // The lines close before the item table their lookup fields read from.
  lines_->Close();
  items_->Close();
}

// The customer is inner-joined, while ship-to, currency and both taxes are left-joined, so an
// order lacking any of those still gives its row. Name, address and terms come from the customer
// as it stands now; O.* brings the order's own amounts and tax rates. The query is opened here,
// for the title, and stays open for the report until the destructor.
TfrmQuotesPrint::TfrmQuotesPrint(TfrmQV7& main, std::int32_t orderID, bool proforma)
    : main_(main),
      proforma_(proforma),
      query_(DatabaseQuery(
          main.Database(),
          {"SELECT O.*,",
           "C.CustomerNo, C.CustomerName, C.AddressLine1, C.AddressLine2, C.City, C.StateProv, C.ZipCode, "
           "C.Country, C.CurrencyID, C.CustomerMessage, C.DiscPC, C.DiscDays, C.NetDays, C.COD, "
           "C.Prepayment,",
           "S.ShipToName, S.ShipToAddressLine1, S.ShipToAddressLine2, S.ShipToCity, S.ShipToStateProv, "
           "S.ShipToZipCode, S.ShipToCountry,",
           "Cu.CurrencyName,", "T1.TaxDescription AS Tax1Description, T1.TaxName AS Tax1Name,",
           "T2.TaxDescription AS Tax2Description, T2.TaxName AS Tax2Name", "FROM SOrder O ",
           "INNER JOIN Customer C ON O.CustomerID = C.CustomerID",
           "LEFT OUTER JOIN Shipto S ON O.ShiptoID = S.ShiptoID",
           "LEFT OUTER JOIN Currency Cu ON Cu.CurrencyID = C.CurrencyID",
           "LEFT OUTER Join Tax T1 ON T1.TaxID = O.Tax1ID", "LEFT OUTER Join Tax T2 ON T2.TaxID = O.Tax2ID",
           "WHERE O.OrderID=:SelectedOrderID"})) {
  setObjectName(QStringLiteral("frmQuotesPrint"));
  setWindowTitle(QStringLiteral("Print Quotes"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  lblMessage_ = AddRunDialogFoot(this, layout, [this] { btnOKClick(); }, [this] { reject(); });
  lblMessage_->setText(proforma ? QStringLiteral("1 proforma invoice to be printed")
                                : QStringLiteral("1 quote to be printed"));
  query_->Params().ParamByName("SelectedOrderID").SetAsInteger(orderID);
  query_->Open();
  // An order that is gone gives an empty number here, and later prints nothing because the report
  // has PrintIfEmpty off.
  const std::string number = query_->IsEmpty() ? std::string() : query_->FieldByName("OrderNo")->AsString();
  setWindowTitle(plat::ToQString(proforma ? "Print Proforma Invoice: Order " + number : "Print Quote " + number));
}

TfrmQuotesPrint::~TfrmQuotesPrint() { query_->Close(); }

void TfrmQuotesPrint::btnOKClick() {
  plat::TPrintOptions options;
  // Cancelling the printer choice leaves the dialog open, so the user can try again.
  if (!ChooseRunPrinter(options, 1, false))
    return;
  {
    plat::TCursorGuard hourglass;
    if (dmLookUps && !main_.Session().StrictChangeDetection() && dmLookUps->tblItem->Active())
      dmLookUps->tblItem->Refresh();
    // The report lives only within this block: its tables are closed and the hourglass is gone
    // before the dialog is accepted.
    TrptQuote report(main_.Database(), *query_, proforma_, main_.tblCompany);
    PrintRunReport(report, options, SalesOrderPrinter);
  }
  accept();
}

void PrintQuote(TfrmQV7& main, std::int32_t orderID, bool proforma) {
  CheckPrinter(main);
  auto* dialog = new TfrmQuotesPrint(main, orderID, proforma);
  plat::CentreOnScreen(dialog);
  // With WA_DeleteOnClose set, exec deletes the dialog before it returns, so the pointer must not
  // be used after this line.
  dialog->exec();
}

// --- Picking slips -----------------------------------------------------------------

std::vector<std::string> PickingSlipSelection() {
  // The position of the entries matters: the dialog for a single order replaces entry 5, the WHERE
  // clause, by its index. A clause added or split before it would make that replacement overwrite
  // the wrong text. As it stands the selection takes the orders of status 2 whose slip has not
  // been printed, by order number.
  return {"SELECT O.*,",
          "C.CustomerNo, C.CustomerName, C.AddressLine1, C.AddressLine2, C.City, C.StateProv, C.ZipCode, C.Country, "
          "C.AllowBackorders,",
          "S.ShipToName, S.ShipToAddressLine1, S.ShipToAddressLine2, S.ShipToCity, S.ShipToStateProv, "
          "S.ShipToZipCode, S.ShipToCountry",
          "FROM SOrder O ",
          "INNER JOIN Customer C ON O.CustomerID = C.CustomerID LEFT OUTER JOIN Shipto S ON O.ShiptoID = S.ShiptoID",
          "WHERE (O.PkSlipPrinted = false) AND (O.OrderStatus = 2)",
          "ORDER BY O.OrderNo"};
}

TrptPickingSlip::TrptPickingSlip(const kestro::TKESTRODatabase& database, plat::TDataSet& orders,
                                 plat::TDataSet* company)
    : orders_(std::make_unique<plat::TDataSource>(&orders)) {
  Title = "Picking Slip(s)";
  DataSet = &orders;
  PrintIfEmpty = false;
  UsePrinterPaper(*this);
  const double width = Paper.Width - LeftMargin - RightMargin;
  items_ = LedgerTable(database, "tblItem", "Item.DAT");
  items_->SetReadOnly(true);
  carriers_ = LedgerTable(database, "tblCarrier", "Carrier.DAT");
  carriers_->SetReadOnly(true);
  lines_ = LedgerTable(database, "tblSOrdDet", "SOrdDet.DAT");
  AddSchemaFields(*lines_, "SOrdDet", "OrderID;Seq;QtyOrdered;QtyShipped;Completed;ItemID;ItemOvDesc");
  AddLookupField(*lines_, "ItemNo", items_.get(), "ItemID", "ItemID", "ItemNo", 20);
  AddLookupField(*lines_, "ItemDescription", items_.get(), "ItemID", "ItemID", "ItemDescription", 40);
  lines_->SetReadOnly(true);
  lines_->SetIndexFieldNames("OrderID;Seq");
  lines_->SetMasterSource(orders_.get());
  lines_->SetMasterFields("OrderID");
  // The lines open last, since their lookup fields need the item table.
  for (kestro::TKESTROTable* table : {items_.get(), carriers_.get(), lines_.get()})
    table->Open();
  plat::TDataSet& o = orders;
  plat::TDataSet& l = *lines_;
  kestro::TKESTROTable& items = *items_;
  // Looks in the item table for the item of whichever line is current when it is called. The
  // result can be null when there is no such item, so each caller tests for that before converting
  // it.
  auto itemValue = [&l, &items](const char* field) {
    return items.Lookup("ItemID", l.FieldByName("ItemID")->AsVariant(), field);
  };
  // Collects what QtyToPick decides on from three places: shipments, status and the customer's
  // backorder setting from the order row, completion and quantities from the line, and
  // Backorderable from the item. A missing item counts as not backorderable. The quantity column,
  // the line weight and the total all use this function, so they cannot disagree.
  auto toPick = [&o, &l, itemValue] {
    TOrderLineFacts facts;
    facts.NumberOfShipments = o.FieldByName("NumberOfShipments")->AsInteger();
    facts.OrderStatus = o.FieldByName("OrderStatus")->AsInteger();
    facts.Completed = l.FieldByName("Completed")->AsBoolean();
    facts.AllowBackorders = o.FieldByName("AllowBackorders")->AsBoolean();
    const plat::Variant backorderable = itemValue("Backorderable");
    facts.Backorderable = !backorderable.IsNullOrEmpty() && backorderable.AsBoolean();
    facts.QtyOrdered = l.FieldByName("QtyOrdered")->AsFloat();
    facts.QtyShipped = l.FieldByName("QtyShipped")->AsFloat();
    return QtyToPick(facts);
  };
  auto unitWeight = [itemValue] {
    const plat::Variant weight = itemValue("UnitWgtGross");
    return weight.IsNullOrEmpty() ? 0.0 : weight.AsDouble();
  };
  // Up to four decimals, without trailing zeros: 12.50 prints as 12.5.
  auto weightText = [](double weight) {
    return plat::FormatFloat("#,###,##0.####;(#,###,##0.####)", weight, plat::UserFormatSettings());
  };

  Detail.ForceNewPage = true;
  // The detail band prints once per order, ahead of its lines, so the total starts from zero for
  // each slip. AddDocumentHeading sets the band's AfterPrint and leaves this handler in place.
  Detail.BeforePrint = [this](plat::TReportBand&, bool&) { totalWeight_ = 0; };
  auto slipHeading = [&, this, width](plat::TReportBand& band) {
    AddTitledHeading(band, company, 260, width, "Picking Slip", 0);
    SOAddressBoxes(band, o, "Sold to", 80);
    const double boxes = 190;
    SOBox(band, 0, boxes, 80, "Order no.", [&o] { return SOText(o, "OrderNo"); });
    SOBox(band, 85, boxes, 110, "Purchase Order no.", [&o] { return SOText(o, "PurchaseOrderNo"); });
    SOBox(band, 200, boxes, 90, "Req. Ship Date", [&o] { return SODate(o, "RequestedShipDate"); });
    SOBox(band, 295, boxes, 180, "Order Description", [&o] { return SOText(o, "Description"); });
    SOBox(band, 480, boxes, 120, "Carrier", [this, &o] {
      // The carrier is not part of the selection's joins, so its name is looked up at print time;
      // an order without a known carrier shows a blank.
      const plat::Variant name = carriers_->Lookup("CarrierID", o.FieldByName("CarrierID")->AsVariant(), "CarrierName");
      return name.IsNullOrEmpty() ? std::string() : name.AsString();
    });
    SOBox(band, 605, boxes, width - 605, "Freight",
          [&o] { return FreightText(o.FieldByName("FrtPaymentMethod")->AsInteger(), true); });
    // These positions are repeated by hand in the labels of the line band below, so a column moved
    // here has to be moved there too. "Lot no." and "Qty Shipped" have no label in the line band
    // and stay blank on the paper.
    const struct {
      const char* Heading;
      double Left, Width;
    } columns[] = {{"Qty on Order", 0, 70}, {"Item no.", 75, 90},   {"Description", 170, 220}, {"Lot no.", 395, 70},
                   {"Unit Wgt.", 470, 60},  {"Weight", 535, 70}, {"Qty Shipped", 610, width - 610}};
    for (const auto& column : columns)
      band.Add<plat::TReportLabel>(column.Left, 240, column.Width, 16, column.Heading)->Font.Bold = true;
  };

  plat::TReportSubDetail& sub = AddSubDetail("Lines");
  sub.DataSet = lines_.get();
  sub.Band.Height = 17;
  using enum plat::TReportAlignment;
  ComputedLabel(sub.Band, 0, 0, 70, [toPick] { return plat::FloatToStr(toPick(), plat::UserFormatSettings()); }, Right);
  ComputedLabel(sub.Band, 75, 0, 90, [&l] { return SOText(l, "ItemNo"); });
  ComputedLabel(sub.Band, 170, 0, 220, [&l] {
    return SOText(l, "ItemOvDesc").empty() ? SOText(l, "ItemDescription") : SOText(l, "ItemOvDesc");
  });
  ComputedLabel(sub.Band, 470, 0, 60, [unitWeight, weightText] { return weightText(unitWeight()); }, Right);
  ComputedLabel(
      sub.Band, 535, 0, 70, [unitWeight, toPick, weightText] { return weightText(unitWeight() * toPick()); }, Right);
  // Added after printing and only for a line that was printed, so the total matches the weights on
  // the slip. Items of 2.5 and 1.25 with 4 and 2 to pick add 10 and 2.5, and the footer shows
  // 12.5.
  sub.Band.AfterPrint = [this, unitWeight, toPick](plat::TReportBand&, bool printed) {
    if (printed)
      totalWeight_ += unitWeight() * toPick();
  };
  sub.HasFooter = true;
  sub.Footer.Height = 24;
  sub.Footer.Add<plat::TReportLabel>(455, 4, 75, 16, "Total Wgt.")->Font.Bold = true;
  ComputedLabel(sub.Footer, 535, 4, 70, [this, weightText] { return weightText(totalWeight_); }, Right);
  AddDocumentHeading(*this, sub.Footer, pages_, width, slipHeading);
  AddCompanyFooter(*this, company);
}

TrptPickingSlip::~TrptPickingSlip() {
  for (kestro::TKESTROTable* table : {lines_.get(), items_.get(), carriers_.get()})
    table->Close();
}

TMarkedPrintRun::TMarkedPrintRun(TfrmQV7& main, const std::vector<std::string>& sql, QString toBePrinted)
    : TPrintRunDialog(main.Database(), sql, std::move(toBePrinted)), main_(main) {
  setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(this);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("ProgressBar1"));
  layout->addWidget(progress_);
  // Both buttons end through the run dialog's own path: Cancel calls Finish, and OK leads to the
  // derived class's btnOKClick, which calls RunMarked.
  label_ = AddRunDialogFoot(this, layout, [this] { btnOKClick(); }, [this] { Finish(plat::mrCancel); });
}

// Runs the steps in a fixed order: select, refuse while the entry window is open, choose the
// printer, lock, print, ask, mark, unlock. The kind supplies the table, key, flag and wording, and
// print does the printing. Errors are passed on to the caller after the dialog has been finished.
void TMarkedPrintRun::RunMarked(const TMarkedRunKind& kind,
                                const std::function<void(const plat::TPrintOptions&)>& print) {
  if (!StartRun())
    return;
  try {
    // Checked before the printer is chosen and the table locked, so a run that cannot go ahead
    // stops before either.
    RefuseWhileWindowOpen(kind.EntryWindow, kind.EntryCaption);
  } catch (...) {
    Finish(plat::mrCancel);
    throw;
  }
  plat::TPrintOptions options;
  if (!ChooseRunPrinter(options, 1, false))
    return;
  auto table = LedgerTable(main_.Database(), std::string("tbl") + kind.Table, std::string(kind.Table) + ".DAT");
  // Only the key and the flag are defined, as marking needs to find an order and set its flag and
  // nothing else.
  AddSchemaFields(*table, kind.Table, std::string(kind.KeyField) + ";" + kind.Flag);
  table->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  table->Open();
  try {
    LockForRun(*table, kind.LockQuestion);
  } catch (...) {
    Finish(plat::mrCancel);
    throw;
  }
  // Holds unless the run ends without marking; the branches below then turn it into mrCancel.
  ModalResult = plat::mrOk;
  // From here the table is locked: whatever happens, flushed and unlocked.
  const auto release = [&] { ReleaseRun(*table); };
  try {
    plat::TCursorGuard hourglass;
    if (!main_.Session().StrictChangeDetection())
      table->Refresh();
    progress_->setRange(0, selected_);
    progress_->setValue(0);
    // Printing happens with the lock already held, so the table stays locked from the first slip
    // until the flags are set.
    print(options);
    // The window title takes part in the logic: one starting with "Reprint" skips the question and
    // the marking, since the flag is already set. Rewording or translating that title would make a
    // reprint ask and mark again.
    if (AsksNothing || windowTitle().startsWith(QStringLiteral("Reprint"))) {
      ModalResult = plat::mrCancel;
    } else {
      label_->setText(QString::number(selected_) + QString::fromLatin1(kind.ToBeUpdated));
      if (plat::MessageDlg(kind.Question, plat::mtConfirmation, plat::mbYesNo) == plat::mrYes) {
        label_->setText(QString::fromLatin1(kind.Updating));
        // The keys come from the rows of the query that was printed, so an order that has come to
        // qualify since then is not flagged. The callback moves the progress bar on by one step.
        MarkPrinted(*query_, *table, kind.KeyField, kind.Flag, [this] { progress_->setValue(progress_->value() + 1); });
      } else {
        ModalResult = plat::mrCancel;
      }
    }
  } catch (...) {
    // The table is unlocked before the dialog finishes and the error goes on, so that other
    // workstations are not kept waiting behind an error message.
    release();
    Finish(plat::mrCancel == ModalResult ? plat::mrCancel : plat::mrOk);
    throw;
  }
  release();
  Finish(ModalResult);
}

// An orderID of 0 prints all waiting slips with the selection as it is; any other number narrows
// the run to that order.
TfrmPickingSlipsPrint::TfrmPickingSlipsPrint(TfrmQV7& main, std::int32_t orderID)
    : TMarkedPrintRun(main, PickingSlipSelection(), QStringLiteral(" picking slip(s) to be printed")) {
  setObjectName(QStringLiteral("frmPickingSlipsPrint"));
  setWindowTitle(QStringLiteral("Print Picking Slips"));
  if (orderID != 0) {
    // One order's slip, whatever its status and flag.
    std::vector<std::string> sql = query_->SQL();
    // Replaces the status and flag conditions together, which is what lets a slip be printed a
    // second time. The number is an integer, so it can be put into the text directly.
    sql.at(5) = "WHERE O.OrderID = " + std::to_string(orderID);
    query_->SetSQL(sql);
    auto order = LedgerTable(main.Database(), "tblSOrderSlip", "SOrder.DAT");
    order->Open();
    // The flag chooses between "Reprint" and "Print", and RunMarked acts on that word. If the
    // order is not found, the general title stays.
    if (order->Locate("OrderID", plat::Variant(orderID), {}))
      setWindowTitle(plat::ToQString((order->FieldByName("PkSlipPrinted")->AsBoolean() ? "Reprint Picking Slip "
                                                                                        : "Print Picking Slip ") +
                                     order->FieldByName("OrderNo")->AsString()));
  }
}

void TfrmPickingSlipsPrint::btnOKClick() {
  // The sales order window is named because it edits the same table that this run locks and flags.
  // The report is made inside the function, so its tables are opened only once the lock is held
  // and are closed again before the question is asked.
  RunMarked({"frmSalesOrder", kSalesOrderCaption, "SOrder", "OrderID", "PkSlipPrinted",
             "Unable to lock Sales Orders table... this table is being updated by another job.",
             "Did picking slip(s) print OK?", " order(s) to be updated", "Updating order(s)"},
            [this](const plat::TPrintOptions& options) {
              TrptPickingSlip report(main_.Database(), *query_, main_.tblCompany);
              PrintRunReport(report, options, SalesOrderPrinter);
            });
}

// False does not mean that nothing was printed: a reprint, or the answer No to the question, also
// ends the run with mrCancel. The result is taken from exec itself, because the dialog is already
// deleted when exec returns.
bool PrintPickingSlips(TfrmQV7& main, std::int32_t orderID) {
  CheckPrinter(main);
  auto* dialog = new TfrmPickingSlipsPrint(main, orderID);
  plat::CentreOnScreen(dialog);
  return dialog->exec() == QDialog::Accepted;
}

}  // namespace qv7
