/*
 * Builds the eight sales summaries from one class: a table entry per kind gives the title, joins
 * and sort order, and the constructor turns the kind into query fields, headings and group bands.
 * Once the query is open, CalcFields splits each invoice line into year-to-date and chosen-period
 * values, and the sum expressions in the group footers and the summary add them up. The WHERE line
 * and SelectedPeriod have to be set between construction and Open. The lambdas attached to bands
 * and labels run later, while the report prints, and work on the report's own query and counters.
 */
#include "app/sales_analysis/SalesReports.h"

#include <cmath>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/receivables/ARInvRecord.h"
#include "app/sales_analysis/SalesHistoryForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"
#include "platform/data/StandardFields.h"

namespace qv7 {

namespace {

using enum TSalesReportKind;

// The constructor adds fields for these nine columns whatever the kind, so a column taken out here
// must go there too. ByTypeItemCust has its own select list in SalesReportQueryLines, which
// carries the same nine among others.
constexpr const char* kSalesCommonSelect =
    "SELECT D.Quantity, D.ItemID, D.UnitPrice, I.GLYear, I.GLPeriod, I.CustomerID, I.ExchangeRate, C.SalesmanID, "
    "It.ItemTypeID";
constexpr const char* kSalesFromLine = "FROM ARInvDet D LEFT OUTER JOIN ARInv I ON D.ARInvoiceID = I.ARInvoiceID";
constexpr const char* kSalesItemJoin = "LEFT OUTER JOIN Item It on D.ItemID = It.ItemID";
constexpr const char* kSalesItemTypeJoin = "LEFT OUTER JOIN ItemType T ON It.ItemTypeID = T.ItemTypeID";
constexpr const char* kSalesCustomerJoin = "LEFT OUTER JOIN Customer C on I.CustomerID = C.CustomerID";
// A placeholder filter that the wizard replaces before opening. The tests are on I, so a detail
// line without an invoice drops out here although the join to ARInv is an outer one: its Posted is
// null and not true.
constexpr const char* kSalesResourceWhere = "WHERE (I.Posted = true) AND (I.GLYear = 2000) AND (I.GLPeriod <= 12)";

// The number columns: period quantity and amount, year-to-date quantity
// and amount; everything right of them ends at kSalesRight.
constexpr double kSalesQtyP = 370, kSalesAmtP = 435, kSalesQty = 525, kSalesAmt = 590;
// The year-to-date pair repeats the period pair 155 further right (370 to 525, 435 to 590), and
// its amount ends at 590 + 80 = 670, which is kSalesRight.
constexpr double kSalesQtyWidth = 60, kSalesAmtWidth = 80, kSalesRight = 670;

// What differs between the kinds in the SQL. There are three joins for each kind, so the WHERE
// line stays at index 5 and the ORDER BY at index 6.
struct TSalesReportShape {
  const char* Title;
  const char* Further;  // appended to the common select list
  // Null for ByTypeItemCust, whose select list is written out whole; it must not reach the string
  // concatenation in SalesReportQueryLines.
  const char* Joins[3];
  const char* OrderBy;
};

// The alias T stands for ItemType here and for CusType in the next macro, so T.TypeName means a
// different thing depending on the joins. Each join leans on an alias made by an earlier line: It
// must be joined before ItemType.
#define QV7_SALES_TYPE_JOINS \
  { kSalesItemJoin, kSalesItemTypeJoin, kSalesCustomerJoin }
// C has to come before the CusType join, which reads C.CustomerTypeID.
#define QV7_SALES_CUSTYPE_JOINS \
  { kSalesItemJoin, kSalesCustomerJoin, "LEFT OUTER JOIN CusType T ON C.CustomerTypeID = T.CustomerTypeID" }
// Indexed by the enum's value in ShapeOf, so the entries must stand in the order of
// TSalesReportKind. The sort columns must follow the nesting of the groups the constructor adds,
// outermost first, or one group would be broken into several pieces. CustomerID follows
// CustomerName in the sort so that two customers of the same name do not mix.
const TSalesReportShape kSalesReportShapes[] = {
    {"Sales by Type", ", T.TypeName", QV7_SALES_TYPE_JOINS, "ORDER BY T.TypeName"},
    {"Sales by Type /Item", ", It.ItemNo, It.ItemDescription, T.TypeName", QV7_SALES_TYPE_JOINS,
     "ORDER BY T.TypeName, It.ItemNo"},
    {"Sales by Type /Item /Customer", nullptr, QV7_SALES_TYPE_JOINS,
     "ORDER BY T.TypeName, It.ItemNo, C.CustomerName, I.CustomerID"},
    {"Sales by Customer", ", C.CustomerNo, C.CustomerName", QV7_SALES_TYPE_JOINS,
     "ORDER BY C.CustomerName, I.CustomerID"},
    {"Sales by Customer /Type /Item",
     ", It.ItemNo, It.ItemDescription, T.TypeName, C.CustomerNo, C.CustomerName, C.Phone", QV7_SALES_TYPE_JOINS,
     "ORDER BY C.CustomerName, I.CustomerID, T.TypeName, It.ItemNo"},
    {"Sales by Salesman",
     ", S.FirstName, S.LastName, UPPER(S.FirstName + S.LastName) UpperFullName",
     {kSalesItemJoin, kSalesCustomerJoin, "LEFT OUTER JOIN Salesman S ON C.SalesmanID = S.SalesmanID"},
     "ORDER BY UpperFullName"},
    {"Sales by Customer Type", ", C.CustomerTypeID, T.TypeName", QV7_SALES_CUSTYPE_JOINS, "ORDER BY T.TypeName"},
    {"Sales by Customer Type /Customer", ", C.CustomerName, C.CustomerNo, C.CustomerTypeID, T.TypeName",
     QV7_SALES_CUSTYPE_JOINS, "ORDER BY T.TypeName, C.CustomerName, I.CustomerID"},
};
#undef QV7_SALES_TYPE_JOINS
#undef QV7_SALES_CUSTYPE_JOINS

const TSalesReportShape& ShapeOf(TSalesReportKind kind) { return kSalesReportShapes[static_cast<int>(kind)]; }

// The expressions total in double; the sum becomes Currency before it is formatted with the user's
// settings.
std::string SalesSumText(double total) {
  return plat::FormatCurr(kMoneyFormat, plat::Currency::FromDouble(total), plat::UserFormatSettings());
}

plat::TReportLabel* BoldLabel(plat::TReportBand& band, double left, double width, std::function<std::string()> text) {
  plat::TReportLabel* label = ComputedLabel(band, left, 0, width, std::move(text));
  label->Font.Bold = true;
  return label;
}

}  // namespace

// Returns the lines in a fixed order: select, from, three joins, where, order by. The wizard
// overwrites index 5 by number, so a line inserted ahead of it would make the wizard replace the
// wrong one.
std::vector<std::string> SalesReportQueryLines(TSalesReportKind kind) {
  const TSalesReportShape& shape = ShapeOf(kind);
  // The conditional keeps the null Further of ByTypeItemCust away from the string concatenation,
  // which is evaluated for the other seven kinds alone.
  const std::string select =
      kind == ByTypeItemCust
          ? "SELECT D.Quantity, D.ItemID, D.UnitPrice, I.GLYear, I.GLPeriod, I.CustomerID, I.ExchangeRate, It.ItemNo, "
            "It.ItemDescription, It.ItemTypeID, T.TypeName, C.CustomerNo, C.CustomerName, C.SalesmanID"
          : std::string(kSalesCommonSelect) + shape.Further;
  return {select, kSalesFromLine, shape.Joins[0], shape.Joins[1], shape.Joins[2], kSalesResourceWhere, shape.OrderBy};
}

const char* SalesReportTitle(TSalesReportKind kind) { return ShapeOf(kind).Title; }

// Sets up the query first, then the page from top to bottom, and leaves the query closed. The
// order within matters: the fields must exist before calc_ looks them up, and the groups are added
// from the outermost inwards.
TrptSalesReport::TrptSalesReport(const kestro::TKESTRODatabase& database, TSalesReportKind kind)
    : kind_(kind), query_(std::make_unique<kestro::TKESTROQuery>()) {
  kestro::TKESTROQuery& q = *query_;
  q.SetName("qryARInvDet");
  q.SetSessionName(database.SessionName());
  q.SetDatabaseName(database.DatabaseName());
  q.SetReadOnly(true);
  q.SetSQL(SalesReportQueryLines(kind));
  AddSchemaFields(q, "ARInvDet", "Quantity;ItemID;UnitPrice");
  AddSchemaFields(q, "ARInv", "GLYear;GLPeriod;CustomerID;ExchangeRate");
  AddSchemaFields(q, "Customer", "SalesmanID");
  AddSchemaFields(q, "Item", "ItemTypeID");
  // These flags repeat in code what the select lists say in SQL. A name column added to or dropped
  // from a kind's select list needs the same change here.
  const bool itemNames = kind == ByTypeItem || kind == ByTypeItemCust || kind == ByCustTypeItem;
  const bool customerNames =
      kind == ByTypeItemCust || kind == ByCustomer || kind == ByCustTypeItem || kind == ByCusTypeCustomer;
  if (itemNames)
    AddSchemaFields(q, "Item", "ItemNo;ItemDescription");
  if (customerNames)
    AddSchemaFields(q, "Customer",
                    kind == ByCustTypeItem ? "CustomerNo;CustomerName;Phone" : "CustomerNo;CustomerName");
  // ByCustTypeItem is customer, type, item and takes its TypeName from ItemType; the two CusType
  // kinds take theirs from the customer type. ByCustomer and BySalesman select no TypeName and get
  // no such field.
  if (kind == ByCusType || kind == ByCusTypeCustomer) {
    AddSchemaFields(q, "Customer", "CustomerTypeID");
    AddSchemaFields(q, "CusType", "TypeName");
  } else if (kind != ByCustomer && kind != BySalesman) {
    AddSchemaFields(q, "ItemType", "TypeName");
  }
  if (kind == BySalesman) {
    AddSchemaFields(q, "Salesman", "FirstName;LastName");
    // UpperFullName is a column of the SELECT, there for the sort; FullName has no column and is
    // put together by CalcFields.
    q.AddField<plat::TStringField>("UpperFullName", plat::fkData, 60);
    q.AddField<plat::TStringField>("FullName", plat::fkCalculated, 60);
  }
  if (kind == ByCustTypeItem)
    q.AddField<plat::TStringField>("CustomerNamePhone", plat::fkCalculated, 63);
  // The calculated fields have no column in the SQL. The year-to-date quantity needs none, since
  // the query's own Quantity serves for it.
  for (const char* name : {"Domestic", "DomesticP"})
    q.AddField<plat::TCurrencyField>(name, plat::fkCalculated, 0);
  q.AddField<plat::TFloatField>("QuantityP", plat::fkCalculated, 0);
  // Filled by position, so the order must match the declaration of TCalcFields. The six name
  // pointers stay null here and are set below for the kinds that have them; CalcFields takes a
  // null as "not this kind".
  calc_ = {q.FieldByName("Quantity"), q.FieldByName("UnitPrice"), q.FieldByName("ExchangeRate"),
           q.FieldByName("GLPeriod"), q.FieldByName("Domestic"),  q.FieldByName("DomesticP"),
           q.FieldByName("QuantityP")};
  if (kind == BySalesman) {
    calc_.FirstName = q.FieldByName("FirstName");
    calc_.LastName = q.FieldByName("LastName");
    calc_.FullName = q.FieldByName("FullName");
  }
  if (kind == ByCustTypeItem) {
    calc_.CustomerName = q.FieldByName("CustomerName");
    calc_.Phone = q.FieldByName("Phone");
    calc_.CustomerNamePhone = q.FieldByName("CustomerNamePhone");
  }
  q.OnCalcFields = [this](plat::TDataSet&) { CalcFields(); };

  using enum plat::TReportAlignment;
  DataSet = query_.get();
  PrintIfEmpty = true;
  UsePrinterPaper(*this);
  AddTitleBand(*this, SalesReportTitle(kind));
  TitleBand.Height = 36;
  lblPeriod = TitleBand.Add<plat::TReportLabel>(220, 19, 200, 16);
  lblPeriod->Name = "lblPeriod";
  lblPeriod->Alignment = Center;
  // Both labels start on the same spot, 270 to 670; the wizard moves them apart once it knows
  // whether the second one has text.
  for (plat::TReportLabel** label : {&lblSelection, &lblSelection2}) {
    *label = TitleBand.Add<plat::TReportLabel>(kSalesRight - 400, 19, 400, 16);
    (*label)->Name = label == &lblSelection ? "lblSelection" : "lblSelection2";
    (*label)->Font.Bold = true;
    (*label)->Alignment = Right;
  }

  HasColumnHeader = true;
  ColumnHeader.Height = 38;
  for (double top : {0.0, 35.0}) {
    auto* rule = ColumnHeader.Add<plat::TReportShape>(0, top, kSalesRight, 1);
    rule->Shape = plat::TReportShape::HorizontalLine;
  }
  // Centred over both period columns: from 370 to 435 + 80 = 515, a width of 145. The year-to-date
  // heading is as wide.
  lblPeriodColumn = ColumnHeader.Add<plat::TReportLabel>(kSalesQtyP, 3, kSalesAmtP + kSalesAmtWidth - kSalesQtyP, 16);
  lblPeriodColumn->Name = "lblPeriodColumn";
  lblPeriodColumn->Alignment = Center;
  auto* yearToDate = ColumnHeader.Add<plat::TReportLabel>(kSalesQty, 3, kSalesAmt + kSalesAmtWidth - kSalesQty, 16,
                                                          "-------- Year To Date -------");
  yearToDate->Alignment = Center;
  // The dashed headings span their two columns in a smaller type.
  lblPeriodColumn->Font.Size = yearToDate->Font.Size = 8;
  // The amount's offset from its quantity is 435 - 370 = 65 in both pairs, so the second pass
  // lands on 525 and 590.
  for (double left : {kSalesQtyP, kSalesQty}) {
    ColumnHeader.Add<plat::TReportLabel>(left, 18, kSalesQtyWidth, 16, "Quantity")->Alignment = Right;
    ColumnHeader.Add<plat::TReportLabel>(left + kSalesAmtP - kSalesQtyP, 18, kSalesAmtWidth, 16, "Amount")->Alignment =
        Right;
  }
  // The left edges match those of the name columns in the group lines further down; move them
  // together.
  struct THeading {
    double Left;
    const char* Text;
  };
  std::vector<THeading> headings;
  switch (kind) {
    case ByType:
      headings = {{0, "Type"}};
      break;
    case ByTypeItem:
      headings = {{10, "Item no."}, {105, "Description"}};
      break;
    case ByTypeItemCust:
      headings = {{10, "Item"}, {105, "Customer"}};
      break;
    case ByCustomer:
      headings = {{0, "Customer"}};
      break;
    case ByCustTypeItem:
      headings = {{10, "Type"}, {125, "Item no."}, {210, "Description"}};
      break;
    case BySalesman:
      headings = {{0, "Salesman"}};
      break;
    case ByCusType:
      headings = {{0, "Customer Type"}};
      break;
    case ByCusTypeCustomer:
      headings = {{10, "Customer"}};
      break;
  }
  for (const THeading& heading : headings)
    ColumnHeader.Add<plat::TReportLabel>(heading.Left, 18, 150, 16, heading.Text);

  // Every line goes into the sums; none prints.
  Detail.Height = 0;

  // Gives a function that reads the field when the label prints, not now. It keeps the bare
  // pointer to the name, so pass string literals.
  auto text = [this](const char* field) { return [this, field] { return query_->FieldByName(field)->AsString(); }; };
  // Adds a group that breaks on the key, with no visible header and a one-line footer. Callers
  // that need a header or a taller footer change the heights afterwards.
  auto group = [this](const char* name, const char* key) -> plat::TReportGroup& {
    plat::TReportGroup& g = AddGroup(name);
    g.FieldName = key;
    g.Header.Height = 0;
    g.Footer.Height = 18;
    return g;
  };
  // A group's line: its name fields at their places, then its four sums.
  struct TNameColumn {
    double Left, Width;
    const char* Field;
  };
  // The sums in such a line reset after printing, so the next group starts from zero.
  auto line = [&](plat::TReportBand& band, std::initializer_list<TNameColumn> names) {
    for (const TNameColumn& name : names)
      ComputedLabel(band, name.Left, 0, name.Width, text(name.Field));
    AddSums(band, 0, true);
  };
  // An outer group: its name in bold above, Caption and its sums below.
  auto headed = [&](const char* name, const char* key, std::initializer_list<TNameColumn> heading, double left,
                    const char* caption) -> plat::TReportGroup& {
    plat::TReportGroup& g = group(name, key);
    g.Header.Height = 18;
    for (const TNameColumn& column : heading)
      BoldLabel(g.Header, column.Left, column.Width, text(column.Field));
    g.Footer.Height = 30;
    g.Footer.Add<plat::TReportLabel>(left, 6, 200, 16, caption);
    AddSums(g.Footer, 6, true);
    return g;
  };
  // Counts a footer after it has printed, so while the footer itself prints the counter still
  // holds the number of those before it. The counter is kept by reference and must be a member of
  // the report, not a local.
  auto counts = [](plat::TReportBand& band, int& counter) {
    band.AfterPrint = [&counter](plat::TReportBand&, bool printed) {
      if (printed)
        ++counter;
    };
  };
  // Each case adds its groups outermost first, keyed by ID while the SQL sorts by name.
  switch (kind) {
    case ByType:
    case ByCusType:
      line(group("TypeGroup", kind == ByType ? "ItemTypeID" : "CustomerTypeID").Footer, {{0, 300, "TypeName"}});
      break;
    case ByTypeItem:
      headed("TypeGroup", "ItemTypeID", {{0, 300, "TypeName"}}, 105, "Type Totals:");
      line(group("ItemGroup", "ItemID").Footer, {{10, 90, "ItemNo"}, {105, 260, "ItemDescription"}});
      break;
    case ByTypeItemCust: {
      headed("TypeGroup", "ItemTypeID", {{0, 300, "TypeName"}}, 105, "Type Totals:");
      plat::TReportGroup& item = group("ItemGroup", "ItemID");
      item.Header.Height = 16;
      ComputedLabel(item.Header, 10, 0, 90, text("ItemNo"));
      ComputedLabel(item.Header, 105, 0, 260, text("ItemDescription"));
      // The item's header starts the count and each customer footer raises it, so the item's
      // footer finds the number of its customers. With one customer it finds 1 and shrinks; with
      // two it finds 2 and shows the totals.
      item.Header.BeforePrint = [this](plat::TReportBand&, bool&) { itemCustomers_ = 0; };
      AddCountedTotals(item.Footer, 105, "Item Totals:", itemCustomers_);
      plat::TReportGroup& customer = group("CustomerGroup", "CustomerID");
      line(customer.Footer, {{20, 80, "CustomerNo"}, {105, 260, "CustomerName"}});
      counts(customer.Footer, itemCustomers_);
      break;
    }
    case ByCustomer:
      line(group("CustomerGroup", "CustomerID").Footer, {{0, 80, "CustomerNo"}, {85, 280, "CustomerName"}});
      break;
    case ByCustTypeItem: {
      headed("CustomerGroup", "CustomerID", {{0, 80, "CustomerNo"}, {85, 500, "CustomerNamePhone"}}, 210,
             "Customer Totals:");
      plat::TReportGroup& type = group("TypeGroup", "ItemTypeID");
      // The header has no height but still does work here: it sets the count that both the type's
      // footer and the type name on the item lines depend on.
      type.Header.BeforePrint = [this](plat::TReportBand&, bool&) { typeItems_ = 0; };
      AddCountedTotals(type.Footer, 210, "Type Totals:", typeItems_);
      plat::TReportGroup& item = group("ItemGroup", "ItemID");
      // The type's name on its first item line only.
      ComputedLabel(item.Footer, 10, 0, 110,
                    [this] { return typeItems_ == 0 ? query_->FieldByName("TypeName")->AsString() : std::string(); });
      line(item.Footer, {{125, 80, "ItemNo"}, {210, 155, "ItemDescription"}});
      // The name label above needs 0 for the type's first item; the count goes up after that line
      // has printed, so the second item finds 1 and leaves the name blank.
      counts(item.Footer, typeItems_);
      break;
    }
    case BySalesman:
      line(group("SalesmanGroup", "SalesmanID").Footer, {{0, 300, "FullName"}});
      break;
    case ByCusTypeCustomer:
      headed("TypeGroup", "CustomerTypeID", {{0, 300, "TypeName"}}, 95, "Type Totals:");
      line(group("CustomerGroup", "CustomerID").Footer, {{10, 80, "CustomerNo"}, {95, 270, "CustomerName"}});
      break;
  }

  HasSummary = true;
  Summary.Height = 30;
  Summary.Add<plat::TReportLabel>(kSalesQtyP - 200, 6, 190, 16, "Report Totals:")->Alignment = Right;
  // Not reset, because these sums run over the whole report.
  AddSums(Summary, 6, false);
  AddPageFooter(*this, kSalesRight, TPageFooter::PrintedFirstUnderRule);
}

// The body runs before the members are destroyed, so the query closes while calc_ and the
// OnCalcFields handler still exist.
TrptSalesReport::~TrptSalesReport() { query_->Close(); }

// Works out one invoice line. With SelectedPeriod 3, a line of period 2 puts its amount in
// Domestic and zero in DomesticP and QuantityP, while a line of period 3 fills them as well.
// SelectedPeriod must therefore be right before any row is calculated. A null exchange rate is
// passed on as 0.
void TrptSalesReport::CalcFields() {
  const TCalcFields& f = calc_;
  const plat::Currency domestic = SalesLineDomestic(SalesLineMoney(*f.Quantity, *f.UnitPrice),
                                                    f.ExchangeRate->IsNull() ? 0 : f.ExchangeRate->AsFloat());
  f.Domestic->SetAsCurrency(domestic);
  // A line with a null period counts towards the year to date but not the period.
  const bool inPeriod = !f.GLPeriod->IsNull() && f.GLPeriod->AsInteger() == SelectedPeriod;
  f.DomesticP->SetAsCurrency(inPeriod ? domestic : plat::Currency());
  f.QuantityP->SetAsFloat(inPeriod && !f.Quantity->IsNull() ? f.Quantity->AsFloat() : 0.0);
  if (f.FullName)
    f.FullName->SetAsString(SalesmanFullName(f.FirstName->AsString(), f.LastName->AsString()));
  // The cut at 63 matches the size given to the field. The phone gives way first: a name of 50
  // characters and three blanks leave room for 10 characters of it.
  if (f.CustomerNamePhone)
    f.CustomerNamePhone->SetAsString((f.CustomerName->AsString() + "   " + f.Phone->AsString()).substr(0, 63));
}

// Adds four expressions at the column positions, with a label on top of each of the two money
// sums. The label reads its expression's total while the band prints, which has to come before the
// reset that ResetAfterPrint asks for.
void TrptSalesReport::AddSums(plat::TReportBand& band, double top, bool reset) {
  using enum plat::TReportAlignment;
  const struct {
    const char* Field;
    double Left, Width;
    bool Money;
  } sums[] = {{"QuantityP", kSalesQtyP, kSalesQtyWidth, false},
              {"DomesticP", kSalesAmtP, kSalesAmtWidth, true},
              {"Quantity", kSalesQty, kSalesQtyWidth, false},
              {"Domestic", kSalesAmt, kSalesAmtWidth, true}};
  for (const auto& sum : sums) {
    auto* expression = band.Add<plat::TReportExpression>(sum.Left, top, sum.Width, 16);
    expression->Name = std::string("sum") + sum.Field;
    expression->Function = plat::TReportExpression::Sum;
    expression->DataSet = query_.get();
    expression->FieldName = sum.Field;
    expression->ResetAfterPrint = reset;
    expression->Alignment = Right;
    if (!sum.Money) {
      expression->Font.Size = 8;
      continue;
    }
    // The money sums do not show: their totals print formatted in a label.
    expression->Visible = false;
    // Captures the expression's pointer, so the expression must stay in the band as long as the
    // label does.
    plat::TReportLabel* label = ComputedLabel(
        band, sum.Left, top, sum.Width, [expression] { return SalesSumText(expression->Total()); }, Right);
    label->Name = std::string("lbl") + sum.Field;
  }
}

// The count is kept by reference and read again each time the footer is about to print, so it must
// outlive this call; the callers pass itemCustomers_ and typeItems_.
void TrptSalesReport::AddCountedTotals(plat::TReportBand& footer, double left, const char* caption, const int& count) {
  footer.Add<plat::TReportLabel>(left, 6, 150, 16, caption)->Name = "lblTotals";
  // Each rule starts 10 inside its column and ends with it: the first runs from 380 to 430, the
  // second from 445 to 515.
  for (double ruleLeft : {kSalesQtyP, kSalesAmtP, kSalesQty, kSalesAmt}) {
    const double width = ruleLeft == kSalesQtyP || ruleLeft == kSalesQty ? kSalesQtyWidth : kSalesAmtWidth;
    auto* rule = footer.Add<plat::TReportShape>(ruleLeft + 10, 2, width - 10, 1);
    rule->Shape = plat::TReportShape::HorizontalLine;
  }
  AddSums(footer, 6, true);
  // Redone for each group, because the band and its controls are shared by them and keep what the
  // last group set.
  footer.BeforePrint = [&count](plat::TReportBand& band, bool&) {
    const bool shown = count >= 2;
    band.Height = std::round((shown ? 30 : 5) * ScreenScale);
    for (const auto& control : band.Controls()) {
      auto* expression = dynamic_cast<plat::TReportExpression*>(control.get());
      // Visible is what tells the quantity sums from the unseen money sums. Hiding a quantity sum
      // through Visible would shut it out of this branch for later groups too, so its colour and
      // size change instead. A money sum falls through both branches untouched.
      if (expression && expression->Visible) {
        // The quantity sums print on, but unseen.
        expression->Color = shown ? 0x000000 : 0xFFFFFF;
        expression->Font.Size = shown ? 8 : 1;
      } else if (!expression) {
        // Captions, rules and the money labels land here and are simply switched on or off.
        control->Visible = shown;
      }
    }
  };
}

// Closing first makes a second call run the query afresh with the SQL now set. When there are
// rows, the period is read from the column heading instead.
void TrptSalesReport::Open() {
  query_->Close();
  query_->Open();
  lblPeriod->Visible = query_->IsEmpty();
}

}  // namespace qv7
