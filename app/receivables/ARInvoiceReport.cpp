/*
 * Turns invoice records into two outputs, rows of text for an export and a paged report built from
 * bands. Both rest on the same helpers: ARInvoicePrintTexts derives address lines, terms and sums
 * from the current record, and ApplicableTaxCodes picks the tax letters of a line. The export runs
 * the selection's SQL itself for one ID and walks that invoice's lines by an index range. The
 * report is handed an open selection and reads the lines through a detail table linked to it as
 * master. Its computed labels read whichever invoice and line are current, and its band events
 * share two counters that decide when a continuation heading prints.
 */
#include "app/receivables/ARInvoiceReport.h"

#include "app/inventory/MaterialLines.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/ledger/TextExport.h"
#include "app/receivables/ARInvRecord.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/UserLocale.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"

namespace qv7 {

namespace {

// Two-digit day, short month name, four-digit year. This is for the printed page; the export
// writes its date with ExportDate instead.
constexpr const char* kInvoiceDateFormat = "dd mmm yyyy";
// At least two and at most five decimals, with negatives in parentheses: where the decimal
// separator is a point, 1234.5 gives 1,234.50 and -0.12345 gives (0.12345).
constexpr const char* kUnitPriceFormat = "#,###,##0.00###;(#,###,##0.00###)";

// Has no thousands grouping and no padding zeros, but uses the user's decimal separator: 5 stays 5
// and 12.50 becomes 12.5. Used for tax rates, discounts and the numbers of the export.
std::string PlainNumber(double value) { return plat::FloatToStr(value, plat::UserFormatSettings()); }

// The printed report's sums and line amounts go through here; the export uses PlainNumber so that
// its cells carry no display formatting.
std::string MoneyText(plat::Currency amount) {
  return plat::FormatFloat(kMoneyFormat, amount.ToDouble(), plat::UserFormatSettings());
}

std::string FieldText(const plat::TDataSet& row, const char* field) { return row.FieldByName(field)->AsString(); }

// The address lines 2 to 4 from a second line, a city, a province, a zip
// code and a country.
void AddressLines(const std::string& line2, const std::string& city, const std::string& province,
                  const std::string& zip, const std::string& country, std::string& out2, std::string& out3,
                  std::string& out4) {
  // City, province and zip code share one line, and an absent province or zip code takes its
  // separator with it: Toronto, ON and M5V give "Toronto, ON     M5V", while Toronto alone stays
  // "Toronto".
  std::string cityLine = city;
  if (!province.empty())
    cityLine += ", " + province;
  if (!zip.empty())
    cityLine += "     " + zip;
  // Without a second line the rest moves up, so the gap falls at the end and not in the middle of
  // the address. All three outputs are assigned in both branches; out4 is cleared here in case the
  // caller's string held something.
  if (!line2.empty()) {
    out2 = line2;
    out3 = cityLine;
    out4 = country;
  } else {
    out2 = cityLine;
    out3 = country;
    out4.clear();
  }
}

// Appends the rate to the tax's description, so "GST" at 5 gives "GST @ 5%". A rate of 0 or less
// leaves the description alone, and so does a tax whose name contains "Quebec"; that search is
// case sensitive and looks at the name, not at the description.
std::string TaxDescriptionRate(const plat::TDataSet& invoice, const char* description, const char* name,
                               const char* rate) {
  const std::string text = FieldText(invoice, description);
  const double percent = invoice.FieldByName(rate)->AsFloat();
  if (FieldText(invoice, name).find("Quebec") == std::string::npos && percent > 0)
    return text + " @ " + PlainNumber(percent) + "%";
  return text;
}

// Either the name or the first address line is enough. A ship-to record that has only a city or a
// zip code counts as none, and the invoice then shows "Same".
bool HasShipTo(const plat::TDataSet& invoice) {
  return !FieldText(invoice, "ShipToName").empty() || !FieldText(invoice, "ShipToAddressLine1").empty();
}

}  // namespace

// Customer is an inner join, so an invoice without a matching customer is not selected; the other
// joins are outer and keep invoices that lack a ship-to, warehouse, currency or tax. Each element
// is one SQL line, and adjacent literals without a comma between them form a single element. The
// WHERE line must stay at kARInvoicesPrintWhereLine, because ARInvoiceExportLines overwrites the
// element at that index: adding or removing an element above it means changing the constant too.
std::vector<std::string> ARInvoicesPrintSelection() {
  return {"SELECT I.*,",
          "C.CustomerNo, C.CustomerName, C.AddressLine1, C.AddressLine2, C.City, C.StateProv, C.ZipCode, C.Country, "
          "C.CustomerMessage,",
          "S.ShipToName, S.ShipToAddressLine1, S.ShipToAddressLine2, S.ShipToCity, S.ShipToStateProv, "
          "S.ShipToZipCode, S.ShipToCountry,",
          "W.WarehouseName,",
          "Cu.CurrencyName,",
          "T1.TaxDescription AS Tax1Description, T1.TaxName AS Tax1Name,",
          "T2.TaxDescription AS Tax2Description, T2.TaxName AS Tax2Name",
          "FROM ARInv I ",
          "INNER JOIN Customer C ON I.CustomerID = C.CustomerID LEFT OUTER JOIN Shipto S ON I.ShiptoID = S.ShiptoID",
          "LEFT OUTER JOIN Warehse W ON W.WarehouseID = I.WarehouseID",
          "LEFT OUTER JOIN Currency Cu ON Cu.CurrencyID = I.CurrencyID",
          "LEFT OUTER Join Tax T1 ON T1.TaxID = I.Tax1ID",
          "LEFT OUTER Join Tax T2 ON T2.TaxID = I.Tax2ID",
          "WHERE I.Printed = false",
          "ORDER BY I.InvoiceNo"};
}

// Reads the record the data set stands on and does not move it, so the report's labels can call it
// while printing. It needs the joined columns of ARInvoicesPrintSelection, such as ShipToCity and
// Tax1Description, besides the invoice's own.
TARInvoicePrintTexts ARInvoicePrintTexts(const plat::TDataSet& invoice) {
  TARInvoicePrintTexts texts;
  AddressLines(FieldText(invoice, "AddressLine2"), FieldText(invoice, "City"), FieldText(invoice, "StateProv"),
               FieldText(invoice, "ZipCode"), FieldText(invoice, "Country"), texts.AddressLine2P,
               texts.AddressLine3P, texts.AddressLine4P);
  AddressLines(FieldText(invoice, "ShipToAddressLine2"), FieldText(invoice, "ShipToCity"),
               FieldText(invoice, "ShipToStateProv"), FieldText(invoice, "ShipToZipCode"),
               FieldText(invoice, "ShipToCountry"), texts.ShiptoAddressLine2P, texts.ShiptoAddressLine3P,
               texts.ShiptoAddressLine4P);
  // Unlike the entry window's terms, no days means payable on receipt.
  texts.Terms = "Terms: ";
  // COD wins over Prepayment, and either one suppresses the discount and the net days.
  if (invoice.FieldByName("COD")->AsBoolean()) {
    texts.Terms += "C.O.D.";
  } else if (invoice.FieldByName("Prepayment")->AsBoolean()) {
    texts.Terms += "Prepayment";
  } else {
    // A discount of 2 with 10 discount days and 30 net days gives "Terms: 2% 10   Net 30". With no
    // discount and 0 net days the result is "Terms: Payable on Receipt".
    const double discount = invoice.FieldByName("DiscPC")->AsFloat();
    if (discount > 0) {
      // Null discount days are written as 0, so that the percentage is still followed by a number.
      const plat::TField* days = invoice.FieldByName("DiscDays");
      texts.Terms += PlainNumber(discount) + "% " + (days->IsNull() ? std::string("0") : days->AsString()) + "   ";
    }
    const int net = invoice.FieldByName("NetDays")->AsInteger();
    texts.Terms += net != 0 ? "Net " + std::to_string(net) : std::string("Payable on Receipt");
  }
  texts.Tax1DescriptionRate = TaxDescriptionRate(invoice, "Tax1Description", "Tax1Name", "Tax1Rate");
  texts.Tax2DescriptionRate = TaxDescriptionRate(invoice, "Tax2Description", "Tax2Name", "Tax2Rate");
  const TARTaxes taxes = TaxesOf(invoice, TTaxBuckets::Read(invoice));
  texts.Tax1Amount = taxes.Tax1;
  texts.Tax2Amount = taxes.Tax2;
  // InvoiceAmount includes both taxes, so the subtotal is found by taking them off and not by
  // adding up the lines: 113.00 with taxes of 5.00 and 8.00 gives 100.00. The three printed
  // figures therefore add up to the invoice amount.
  texts.Subtotal = invoice.FieldByName("InvoiceAmount")->AsCurrency() - taxes.Tax1 - taxes.Tax2;
  return texts;
}

// The country is tested first, so in Australia a negative amount is titled "Tax Invoice" as well.
std::string ARInvoiceTitle(plat::Currency amount) {
  if (UserLocaleCountry() == "Australia")
    return "Tax Invoice";
  return amount < plat::Currency() ? "Credit Note" : "Invoice";
}

std::string ApplicableTaxCodes(const std::string& lineCodes, const std::string& tax1Code,
                               const std::string& tax2Code) {
  std::string codes;
  // Compares one letter at a time, so a tax code that is empty or longer than one character
  // matches nothing. Line codes "GXP" with tax codes "G" and "P" give "GP". Letters after the
  // third are ignored.
  for (const char letter : lineCodes.substr(0, 3))
    if (std::string(1, letter) == tax1Code || std::string(1, letter) == tax2Code)
      codes += letter;
  // Repeated letters are not merged, so "GGP" would collect three; the cut to two keeps the first
  // two, "GG".
  return codes.substr(0, 2);
}

// The first line is taken even when empty; the other two bring their comma only when they hold
// text.
std::string CompanyAddressText(const plat::TDataSet& company) {
  std::string address = FieldText(company, "AddressLine1");
  for (const char* line : {"AddressLine2", "AddressLine3"})
    if (!FieldText(company, line).empty())
      address += ", " + FieldText(company, line);
  return address;
}

std::vector<std::string> ARInvoiceExportLines(const kestro::TKESTRODatabase& database, const plat::TDataSet& company,
                                              std::int32_t id, char separator) {
  // The query joins the session and database of the object passed in, so it reads the same data as
  // the caller's tables.
  kestro::TKESTROQuery query;
  query.SetSessionName(database.SessionName());
  query.SetDatabaseName(database.DatabaseName());
  std::vector<std::string> sql = ARInvoicesPrintSelection();
  // Replaces the condition on Printed, which lets an invoice be exported after it has been
  // printed. The ID is an integer and goes into the text without quotes.
  sql.at(kARInvoicesPrintWhereLine) = "WHERE I.ARInvoiceID = " + std::to_string(id);
  query.SetSQL(sql);
  query.Open();
  if (query.IsEmpty())
    plat::DatabaseError("Invoice not found");
  // An alias for the query's current row. The lambda q and later FieldText calls read through it,
  // so the query has to stay open and unmoved until the last row is built.
  const plat::TDataSet& i = query;
  const TARInvoicePrintTexts texts = ARInvoicePrintTexts(i);
  // Quotes a field of the invoice for export. Texts that come from data pass through
  // QuoteExportField, while fixed captions and numbers are added as they are.
  auto q = [&](const char* field) { return QuoteExportField(FieldText(i, field)); };
  auto number = [](double value) { return PlainNumber(value); };
  std::vector<std::string> rows;
  // Joins the cells with the separator and adds none at the end. An empty list gives an empty
  // string, which is how the blank rows between the sections are made.
  auto row = [&](std::initializer_list<std::string> cells) {
    std::string line;
    bool first = true;
    for (const std::string& cell : cells) {
      if (!first)
        line += separator;
      first = false;
      line += cell;
    }
    rows.push_back(line);
  };
  const plat::Currency amount = i.FieldByName("InvoiceAmount")->AsCurrency();
  const std::string companyName = FieldText(company, "CompanyName");
  const std::string address = CompanyAddressText(company);
  const std::string phone = FieldText(company, "Phone");
  // Decided by the sign alone and not by ARInvoiceTitle, so the user's country has no influence
  // here. An amount of 0 is an "Invoice".
  row({QuoteExportField(companyName), amount < plat::Currency() ? "Credit Note" : "Invoice"});
  row({QuoteExportField(address)});
  row({phone.empty() ? std::string() : QuoteExportField("Tel: " + phone)});
  row({});
  row({});
  row({"Sold to", "Ship to", "Invoice no."});
  const bool shipTo = HasShipTo(i);
  // Five cells that pair with the five sold-to rows below. Without a ship-to the first is "Same"
  // and the others are empty, which keeps the third column in its place.
  const std::string ship[] = {shipTo ? q("ShipToName") : "Same", shipTo ? q("ShipToAddressLine1") : "",
                              shipTo ? QuoteExportField(texts.ShiptoAddressLine2P) : "",
                              shipTo ? QuoteExportField(texts.ShiptoAddressLine3P) : "",
                              shipTo ? QuoteExportField(texts.ShiptoAddressLine4P) : ""};
  row({q("CustomerName"), ship[0], q("InvoiceNo")});
  row({q("AddressLine1"), ship[1], "Warehouse"});
  row({QuoteExportField(texts.AddressLine2P), ship[2], q("WarehouseName")});
  row({QuoteExportField(texts.AddressLine3P), ship[3], "Purchase Order"});
  row({QuoteExportField(texts.AddressLine4P), ship[4], q("PurchaseOrderNo")});
  row({});
  row({"Invoice Description", "", "Invoice Date"});
  const plat::TField* date = i.FieldByName("InvoiceDate");
  row({q("Description"), "", date->IsNull() ? std::string() : ExportDate(date->AsDateTime())});
  row({});
  row({"Quantity", "Item no.", "Description", "Unit Price", "Tax", "Amount"});
  auto items = LedgerTable(database, "tblItemExport", "Item.DAT");
  items->Open();
  auto lines = LedgerTable(database, "tblARInvDetExport", "ARInvDet.DAT");
  // The range below works on the leading field of this index, so the index has to be chosen first.
  // Seq as the second field puts the invoice's lines in order.
  lines->SetIndexFieldNames("ARInvoiceID;Seq");
  lines->Open();
  // The same ID at both ends limits the table to this invoice's lines; without the range the loop
  // would export the lines of all invoices.
  lines->SetRange({plat::Variant(id)}, {plat::Variant(id)});
  for (lines->First(); !lines->Eof(); lines->Next()) {
    // The line's own description takes precedence over the item's. When the item is not found, the
    // item number stays empty and the description is whatever the line holds.
    std::string itemNo, description = FieldText(*lines, "ItemOvDesc");
    if (items->Locate("ItemID", lines->FieldByName("ItemID")->AsVariant(), {})) {
      itemNo = FieldText(*items, "ItemNo");
      if (description.empty())
        description = FieldText(*items, "ItemDescription");
    }
    const plat::TField* quantity = lines->FieldByName("Quantity");
    const plat::TField* price = lines->FieldByName("UnitPrice");
    // A null quantity or price gives an empty cell and not a 0. The amount is worked out from the
    // raw variants, the same way as in the printed line.
    row({quantity->IsNull() ? std::string() : number(quantity->AsFloat()), QuoteExportField(itemNo),
         QuoteExportField(description), price->IsNull() ? std::string() : number(price->AsFloat()),
         QuoteExportField(ApplicableTaxCodes(FieldText(*lines, "TaxCodes"), FieldText(i, "Tax1Code"),
                                             FieldText(i, "Tax2Code"))),
         number(ARLineAmount(quantity->AsVariant(), price->AsVariant()).AsCurrency().ToDouble())});
  }
  lines->Close();
  items->Close();
  // The sums sit in the last two of six cells, under the Tax and Amount headings, and the
  // customer's message takes the first cell of the subtotal row.
  row({q("CustomerMessage"), "", "", "", "Subtotal", number(texts.Subtotal.ToDouble())});
  // A tax of exactly 0 gets no row; a negative tax, as on a credit note, does.
  if (texts.Tax1Amount != plat::Currency())
    row({"", "", "", "", QuoteExportField(texts.Tax1DescriptionRate), number(texts.Tax1Amount.ToDouble())});
  if (texts.Tax2Amount != plat::Currency())
    row({"", "", "", "", QuoteExportField(texts.Tax2DescriptionRate), number(texts.Tax2Amount.ToDouble())});
  row({"", "", "", "", "Invoice Amount", number(amount.ToDouble())});
  row({"", "", "", "", "", q("CurrencyName")});
  row({"", "", "", "", "", QuoteExportField(texts.Terms)});
  const std::string message = FieldText(company, "ARInvoiceMessage");
  if (!message.empty()) {
    row({});
    row({QuoteExportField(message)});
  }
  row({});
  const std::string taxNo = FieldText(company, "TaxNo");
  row({QuoteExportField(taxNo.empty() ? companyName : companyName + "     " + taxNo)});
  row({QuoteExportField(phone.empty() ? address : address + "   Tel: " + phone)});
  query.Close();
  return rows;
}

// Builds all bands once; nothing is printed here. The labels keep references to the selection and
// to lines_, so the selection passed in must outlive the report. The company's texts are read now
// and stay fixed for the run, while the invoice and line texts are computed from the current
// records.
TrptARInvoice::TrptARInvoice(const kestro::TKESTRODatabase& database, plat::TDataSet& invoices,
                             const plat::TDataSet& company, double scale)
    : invoices_(std::make_unique<plat::TDataSource>(&invoices)) {
  Title = "AR Invoice(s)";
  DataSet = &invoices;
  PrintIfEmpty = false;
  Font.Name = "Arial";
  UsePrinterPaper(*this);
  using enum plat::TReportAlignment;
  const double width = Paper.Width - LeftMargin - RightMargin;
  // Items serve only as the lookup source for the item number and description of each line.
  items_ = LedgerTable(database, "tblItem", "Item.DAT");
  items_->SetReadOnly(true);
  lines_ = LedgerTable(database, "tblARInvDet", "ARInvDet.DAT");
  // The fields are set up before the table opens, since the lookup fields exist only in this data
  // set and are not stored in ARInvDet.
  AddSchemaFields(*lines_, "ARInvDet", "ARInvoiceID;Seq;Quantity;ItemID;UnitPrice;TaxCodes;ItemOvDesc");
  AddLookupField(*lines_, "ItemNo", items_.get(), "ItemID", "ItemID", "ItemNo", 20);
  AddLookupField(*lines_, "ItemDescription", items_.get(), "ItemID", "ItemID", "ItemDescription", 40);
  lines_->SetReadOnly(true);
  lines_->SetIndexFieldNames("ARInvoiceID;Seq");
  // Links the lines to the selection: as the report moves to another invoice, lines_ shows only
  // the rows with its ARInvoiceID. The index has to begin with that field for the link to work,
  // and Seq then orders the lines.
  lines_->SetMasterSource(invoices_.get());
  lines_->SetMasterFields("ARInvoiceID");
  // Opened before the lines, because their lookup fields take their values from it.
  items_->Open();
  lines_->Open();
  plat::TDataSet& i = invoices;
  plat::TDataSet& l = *lines_;

  const std::string companyName = FieldText(company, "CompanyName");
  const std::string address = CompanyAddressText(company);
  const std::string phone = FieldText(company, "Phone").empty() ? std::string() : "Tel: " + FieldText(company, "Phone");
  const std::string taxNo = FieldText(company, "TaxNo");
  const std::string message = FieldText(company, "ARInvoiceMessage");
  // The lookup module may be absent, and the logo table may be closed, empty or hold a null
  // picture. Apart from the closed table, which is opened, each of these leads to the heading
  // without a logo.
  kestro::TKESTROTable* logo = dmLookUps ? dmLookUps->tblLogo : nullptr;
  if (logo && !logo->Active())
    logo->Open();
  const bool hasLogo = logo && !logo->IsEmpty() && !logo->FieldByName("Logo")->IsNull();
  // With a logo the texts move right of the 105-unit picture and the rule drops to 112, just below
  // it. Without one the texts start in the corner and the rule lies at 68, under the phone line
  // that ends at 58 when the scale is 1.
  const double textLeft = hasLogo ? 152 * scale : 0;
  const double nameTop = hasLogo ? 41 * scale : 0;
  const double ruleTop = hasLogo ? 112 * scale : 68 * scale;

  // The heading of the first and of each continuation page.
  auto heading = [&](plat::TReportBand& band) {
    if (hasLogo) {
      auto* picture = band.Add<plat::TReportImage>(0, 0, 105 * scale, 105 * scale);
      picture->DataSet = logo;
      picture->FieldName = "Logo";
    }
    auto* name = band.Add<plat::TReportLabel>(textLeft, nameTop, 400, 24, companyName);
    name->Font.Size = 14;
    name->Font.Bold = true;
    band.Add<plat::TReportLabel>(textLeft, nameTop + 26 * scale, 400, 16, address);
    band.Add<plat::TReportLabel>(textLeft, nameTop + 42 * scale, 400, 16, phone);
    auto* rule = band.Add<plat::TReportShape>(hasLogo ? width - 598 * scale : 0, ruleTop,
                                              hasLogo ? 598 * scale : width, 2);
    rule->Shape = plat::TReportShape::HorizontalLine;
    rule->PenWidth = 2;
    auto* title = ComputedLabel(band, width - 250, 0, 250, [&i] { return ARInvoiceTitle(i.FieldByName("InvoiceAmount")->AsCurrency()); }, Right);
    title->Font.Size = 16;
    title->Font.Bold = true;
    return ruleTop + 8 * scale;
  };
  // Adds the address boxes and the column of invoice number, warehouse and purchase order, and
  // returns the top below them. The first two address rows are plain fields; the empty names in
  // sold mark the three rows taken from ARInvoicePrintTexts.
  auto boxes = [&, scale](plat::TReportBand& band, double top) {
    band.Add<plat::TReportLabel>(0, top, 250, 16, " Sold to")->Font.Bold = true;
    band.Add<plat::TReportLabel>(260, top, 250, 16, " Ship to")->Font.Bold = true;
    const char* sold[] = {"CustomerName", "AddressLine1", "", "", ""};
    for (int row = 0; row < 5; ++row) {
      const double y = top + (18 + 16 * row) * scale;
      // The lambda takes copies of row and of the field pointer, since the loop variable and the
      // array are gone by the time the label is computed. The pointer refers to a string literal
      // and stays valid.
      ComputedLabel(band, 0, y, 250, [&i, row, field = sold[row]] {
        if (*field)
          return FieldText(i, field);
        const TARInvoicePrintTexts texts = ARInvoicePrintTexts(i);
        return row == 2 ? texts.AddressLine2P : row == 3 ? texts.AddressLine3P : texts.AddressLine4P;
      });
      ComputedLabel(band, 260, y, 250, [&i, row] {
        if (!HasShipTo(i))
          return std::string(row == 0 ? "Same" : "");
        if (row == 0)
          return FieldText(i, "ShipToName");
        if (row == 1)
          return FieldText(i, "ShipToAddressLine1");
        const TARInvoicePrintTexts texts = ARInvoicePrintTexts(i);
        return row == 2 ? texts.ShiptoAddressLine2P : row == 3 ? texts.ShiptoAddressLine3P : texts.ShiptoAddressLine4P;
      });
    }
    // Five address rows of 16 units starting at 18 end at 98, where the customer number follows.
    ComputedLabel(band, 0, top + 98 * scale, 250, [&i] { return FieldText(i, "CustomerNo"); });
    const struct {
      const char* Caption;
      const char* Field;
    } right[] = {{" Invoice no.", "InvoiceNo"}, {" Warehouse", "WarehouseName"}, {" Purchase Order", "PurchaseOrderNo"}};
    for (int row = 0; row < 3; ++row) {
      band.Add<plat::TReportLabel>(width - 180, top + 36 * row * scale, 180, 16, right[row].Caption)->Font.Bold = true;
      ComputedLabel(band, width - 180, top + (36 * row + 17) * scale, 180,
                    [&i, field = right[row].Field] { return FieldText(i, field); });
    }
    return top + 118 * scale;
  };
  // Used by the first page and by the continuation header, so both have the same columns. The
  // lefts and widths are not scaled and have to agree with the labels and vertical rules of the
  // line band further down.
  auto columnHeadings = [&, scale](plat::TReportBand& band, double top) {
    const struct {
      const char* Caption;
      double Left, Width;
    } columns[] = {{" Quantity", 0, 70}, {" Item no.", 72, 100}, {" Description", 174, 260},
                   {" Unit Price", 436, 90}, {" Tax", 528, 30}, {" Amount", 560, 90}};
    for (const auto& column : columns)
      band.Add<plat::TReportLabel>(column.Left, top, column.Width, 16, column.Caption)->Font.Bold = true;
    return top + 20 * scale;
  };

  // Master: one per invoice, from a new page.
  Detail.ForceNewPage = true;
  {
    double top = heading(Detail);
    top = boxes(Detail, top);
    Detail.Add<plat::TReportLabel>(0, top, 400, 16, " Invoice Description")->Font.Bold = true;
    ComputedLabel(Detail, 0, top + 17 * scale, 400, [&i] { return FieldText(i, "Description"); });
    Detail.Add<plat::TReportLabel>(width - 180, top, 180, 16, " Invoice Date")->Font.Bold = true;
    ComputedLabel(Detail, width - 180, top + 17 * scale, 180, [&i] {
      const plat::TField* date = i.FieldByName("InvoiceDate");
      return date->IsNull() ? std::string()
                            : plat::FormatDateTime(kInvoiceDateFormat, date->AsDateTime(), plat::UserFormatSettings());
    });
    // The band ends right after the column headings, so that the first line prints directly below
    // them.
    Detail.Height = columnHeadings(Detail, top + 40 * scale);
  }
  // Starts the count for a new invoice: its first page is page 1 and none of its lines has printed
  // yet.
  Detail.BeforePrint = [this](plat::TReportBand&, bool&) {
    invoicePage_ = 1;
    linesPrinted_ = 0;
  };

  // The page header: only on an invoice's continuation pages.
  HasPageHeader = true;
  {
    double top = heading(PageHeader);
    ComputedLabel(PageHeader, width - 250, 24 * scale, 250, [this] { return "Page " + std::to_string(invoicePage_); },
                  Right);
    ComputedLabel(PageHeader, 0, top, 300, [&i] { return "Invoice no. " + FieldText(i, "InvoiceNo"); });
    PageHeader.Height = columnHeadings(PageHeader, top + 20 * scale);
  }
  // Lines already printed mean that the page broke inside an invoice. An invoice running over
  // three pages has no header on its first page, then the counter goes from 1 to 2 and to 3 for
  // "Page 2" and "Page 3". The counter only moves when the header prints.
  PageHeader.BeforePrint = [this](plat::TReportBand&, bool& print) {
    print = linesPrinted_ > 0;
    if (print)
      ++invoicePage_;
  };

  plat::TReportSubDetail& sub = AddSubDetail("Lines");
  sub.DataSet = lines_.get();
  sub.Band.Height = 17 * scale;
  ComputedLabel(sub.Band, 0, 0, 68, [&l] { return l.FieldByName("Quantity")->AsString(); }, Right);
  ComputedLabel(sub.Band, 74, 0, 98, [&l] { return FieldText(l, "ItemNo"); });
  // The line's own description goes before the item's, as in the export.
  ComputedLabel(sub.Band, 176, 0, 258, [&l] {
    const std::string own = FieldText(l, "ItemOvDesc");
    return own.empty() ? FieldText(l, "ItemDescription") : own;
  });
  ComputedLabel(sub.Band, 436, 0, 88, [&l] {
    const plat::TField* price = l.FieldByName("UnitPrice");
    return price->IsNull() ? std::string()
                           : plat::FormatFloat(kUnitPriceFormat, price->AsFloat(), plat::UserFormatSettings());
  }, Right);
  ComputedLabel(sub.Band, 530, 0, 28, [&l, &i] {
    return ApplicableTaxCodes(FieldText(l, "TaxCodes"), FieldText(i, "Tax1Code"), FieldText(i, "Tax2Code"));
  });
  ComputedLabel(sub.Band, 560, 0, 88, [&l] {
    return MoneyText(ARLineAmount(l.FieldByName("Quantity")->AsVariant(), l.FieldByName("UnitPrice")->AsVariant())
                         .AsCurrency());
  }, Right);
  // Each rule stands one unit left of a column heading: 71 before "Item no." at 72, 173 before
  // "Description" at 174, and so on. Its height equals the band's, so the rules of successive
  // lines join up.
  for (double left : {71.0, 173.0, 435.0, 527.0, 559.0}) {
    auto* rule = sub.Band.Add<plat::TReportShape>(left, 0, 1, 17 * scale);
    rule->Shape = plat::TReportShape::VerticalLine;
  }
  // Only a line that really printed counts; a skipped one must not bring up the continuation
  // header.
  sub.Band.AfterPrint = [this](plat::TReportBand&, bool printed) {
    if (printed)
      ++linesPrinted_;
  };

  // Footer of one invoice's lines.
  sub.HasFooter = true;
  // An invoice without lines still needs its footer with the sums, terms and message.
  sub.PrintIfEmpty = true;
  plat::TReportBand& footer = sub.Footer;
  footer.Height = 120 * scale;
  const struct {
    const char* Caption;
    int Row;
    bool Bold;
  } sums[] = {{"Subtotal", 0, false}, {"", 1, false}, {"", 2, false}, {"Invoice Amount", 3, true}};
  for (const auto& sum : sums) {
    const int row = sum.Row;
    auto* caption = ComputedLabel(footer, width - 320, (4 + 18 * row) * scale, 220, [&i, row, text = sum.Caption] {
      if (row == 1)
        return ARInvoicePrintTexts(i).Tax1DescriptionRate;
      if (row == 2)
        return ARInvoicePrintTexts(i).Tax2DescriptionRate;
      return std::string(text);
    }, Right);
    caption->Font.Bold = sum.Bold;
    // Rows lie 18 units apart from 4, so the invoice amount in row 3 starts at 58, inside the
    // rectangle drawn from 56 to 76. A tax of 0 prints no amount.
    auto* amount = ComputedLabel(footer, width - 92, (4 + 18 * row) * scale, 90, [&i, row] {
      const TARInvoicePrintTexts texts = ARInvoicePrintTexts(i);
      switch (row) {
      case 0:
        return MoneyText(texts.Subtotal);
      case 1:
        return texts.Tax1Amount == plat::Currency() ? std::string() : MoneyText(texts.Tax1Amount);
      case 2:
        return texts.Tax2Amount == plat::Currency() ? std::string() : MoneyText(texts.Tax2Amount);
      default:
        return MoneyText(i.FieldByName("InvoiceAmount")->AsCurrency());
      }
    }, Right);
    amount->Font.Bold = sum.Bold;
  }
  auto* box = footer.Add<plat::TReportShape>(width - 330, 56 * scale, 330, 20 * scale);
  box->Shape = plat::TReportShape::Rectangle;
  ComputedLabel(footer, width - 320, 80 * scale, 318, [&i] { return FieldText(i, "CurrencyName"); }, Right);
  ComputedLabel(footer, width - 320, 98 * scale, 318, [&i] { return ARInvoicePrintTexts(i).Terms; }, Right);
  // Ends 20 units short of the captions at width - 320, so a long message wraps and stretches
  // downwards without running into the sums.
  auto* note = ComputedLabel(footer, 0, 4 * scale, width - 340, [&i] { return FieldText(i, "CustomerMessage"); });
  note->WordWrap = true;
  note->Stretch = true;
  // The invoice is finished once its footer has printed. Clearing the count here, and not only
  // before the next master band, keeps the continuation header off the page on which the next
  // invoice starts.
  footer.AfterPrint = [this](plat::TReportBand&, bool) { linesPrinted_ = 0; };
  plat::TReportBand& child = footer.Child();
  child.AlignToBottom = true;
  child.Height = 20 * scale;
  child.Add<plat::TReportLabel>(0, 2, width, 16, message);
  // The message is captured by value because the local variable ends with the constructor. An
  // empty message suppresses the band.
  child.BeforePrint = [message](plat::TReportBand&, bool& print) { print = !message.empty(); };

  HasPageFooter = true;
  PageFooter.Height = 40 * scale;
  auto* line = PageFooter.Add<plat::TReportShape>(0, 0, width, 1);
  line->Shape = plat::TReportShape::HorizontalLine;
  PageFooter.Add<plat::TReportLabel>(0, 4, width, 16, taxNo.empty() ? companyName : companyName + "     " + taxNo);
  // Here phone already carries its "Tel: " prefix, so only spaces are put between it and the
  // address.
  PageFooter.Add<plat::TReportLabel>(0, 20, width, 16,
                                     FieldText(company, "Phone").empty() ? address
                                                                         : address + "   " + phone);
}

// The lines close first because their lookup fields read items_. The members are destroyed in
// reverse order, items_ before lines_, so without this the lines would still be open when their
// lookup table goes.
TrptARInvoice::~TrptARInvoice() {
  lines_->Close();
  items_->Close();
}

}  // namespace qv7
