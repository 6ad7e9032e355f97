/*
 * Builds the inventory valuation reports, which price the quantity on hand at standard or average
 * cost and total it by item, type or account. ShapeOfValuation supplies the title and SQL of a
 * form; TInvQueryReport sets up the query, title band and column band; and TrptValuation adds the
 * fields, groups and running totals. Select must be called before the report is laid out: it reads
 * the costing method of each item type and then opens the query, whose calculated fields use those
 * methods. While the report prints, the detail band adds its values to totals held in the report
 * object, and the footer bands show and reset them.
 */
#include "app/inventory/InvValueReports.h"

#include <cstring>
#include <utility>

#include "app/inventory/PerpetualReports.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/SharedServices.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"

namespace qv7 {

namespace {

// Two decimals are required and a third is optional here; the cost mask below allows up to five.
// The part after the semicolon writes negative amounts in brackets, so -3 becomes (3.00).
constexpr const char* kValueMoneyMask = "#,###,##0.00#;(#,###,##0.00#)";
constexpr const char* kValueCostMask = "#,###,##0.00###;(#,###,##0.00###)";
// The right edge of the layout: the value column starts at 600 and is 100 wide, and the period
// label runs from 420 for 280.
constexpr double kValueRight = 700;

// WhereLine is the index of the empty entry in Sql that takes the WHERE line. It has to move along
// when lines are added before it. PerWarehouse tells whether a row is one balance or the sum of an
// item's balances.
struct TValuationShape {
  const char* Title;
  std::vector<std::string> Sql;
  int WhereLine;
  bool PerWarehouse;
};

// Forms without a warehouse column add up an item's balances in SQL, so 30 in one warehouse and 12
// in another arrive as one row of 42. A column added to such a select list must also go into GROUP
// BY. The ORDER BY line has to keep the rows of a report group together, because the groups break
// when their value changes.
TValuationShape ShapeOfValuation(TValuationForm form) {
  switch (form) {
    case TValuationForm::ByItem:
      return {"Inventory Value by Item",
              {"SELECT B.ItemID, Sum(B.QtyOnHand) ItemQtyOnHand, I.ItemNo, I.ItemDescription, I.ItemTypeID, "
               "I.StandardCost, I.WgtAvgCost",
               "FROM IBalance B LEFT OUTER JOIN Item I ON B.ItemID = I.ItemID ", "",
               "GROUP BY B.ItemID, I.ItemNo, I.ItemDescription, I.ItemTypeID, I.StandardCost, I.WgtAvgCost",
               "ORDER BY I.ItemNo"},
              2,
              false};
    case TValuationForm::ByItemWhse:
      return {"Inventory Value by Item /Warehouse",
              {"SELECT B.ItemID, B.WarehouseID, B.QtyOnHand, I.ItemNo, I.ItemDescription, I.ItemTypeID, "
               "I.StandardCost, I.WgtAvgCost, W.WarehouseName",
               "FROM IBalance B LEFT OUTER JOIN Item I ON B.ItemID = I.ItemID LEFT OUTER JOIN Warehse W ON "
               "B.WarehouseID = W.WarehouseID",
               "", "ORDER BY I.ItemNo, W.WarehouseName"},
              2,
              true};
    // Still one row per item, although only types are printed: the unit cost belongs to the item,
    // so each value has to be worked out before the type is totalled.
    case TValuationForm::ByType:
      return {"Inventory Value by Type",
              {"SELECT B.ItemID, Sum(B.QtyOnHand) ItemQtyOnHand, I.ItemTypeID, I.StandardCost, I.WgtAvgCost, "
               "T.TypeName",
               "FROM IBalance B LEFT OUTER JOIN Item I ON B.ItemID = I.ItemID LEFT OUTER JOIN ItemType T ON "
               "I.ItemTypeID = T.ItemTypeID",
               "", "GROUP BY B.ItemID, I.ItemTypeID, I.StandardCost, I.WgtAvgCost, T.TypeName",
               "ORDER BY T.TypeName"},
              2,
              false};
    case TValuationForm::ByTypeItem:
      return {"Inventory Value by Type /Item",
              {"SELECT B.ItemID, Sum(B.QtyOnHand) ItemQtyOnHand, I.ItemNo, I.ItemDescription, I.ItemTypeID, "
               "I.StandardCost, I.WgtAvgCost, T.TypeName",
               "FROM IBalance B LEFT OUTER JOIN Item I ON B.ItemID = I.ItemID LEFT OUTER JOIN ItemType T ON "
               "I.ItemTypeID = T.ItemTypeID",
               "",
               "GROUP BY B.ItemID, I.ItemNo, I.ItemDescription, I.ItemTypeID, I.StandardCost, I.WgtAvgCost, "
               "T.TypeName",
               "ORDER BY T.TypeName, I.ItemNo"},
              2,
              false};
    case TValuationForm::ByTypeItemWhse:
      return {"Inventory Value by Type /Item /Warehouse",
              {"SELECT B.ItemID, B.WarehouseID, B.QtyOnHand, I.ItemNo, I.ItemDescription, I.ItemTypeID, "
               "I.StandardCost, I.WgtAvgCost, W.WarehouseName, T.TypeName",
               "FROM IBalance B LEFT OUTER JOIN Item I ON B.ItemID = I.ItemID LEFT OUTER JOIN Warehse W ON "
               "B.WarehouseID = W.WarehouseID LEFT OUTER JOIN ItemType T ON I.ItemTypeID = T.ItemTypeID",
               "", "ORDER BY T.TypeName, I.ItemNo, W.WarehouseName"},
              2,
              true};
    // The last form is returned after the switch, so that the function has a result on every path.
    // Its select list is spread over four lines, which puts the WHERE place at index 8 instead of
    // 2.
    case TValuationForm::ByGLAccountItem:
      break;
  }
  return {"Inventory Value by GL Account /Item",
          {"SELECT B.ItemID, Sum(B.QtyOnHand) ItemQtyOnHand,",
           "I.ItemNo, I.ItemDescription, I.InventoryGLAccountID, I.StandardCost, I.WgtAvgCost,", "T.CostingMethod,",
           "G.GLAccount, G.AccountName", "FROM IBalance B", "LEFT OUTER JOIN Item I ON B.ItemID = I.ItemID",
           "LEFT OUTER JOIN ItemType T ON I.ItemTypeID = T.ItemTypeID",
           "LEFT OUTER JOIN GLAccnt G ON I.InventoryGLAccountID = G.GLAccountID", "",
           "GROUP BY B.ItemID, I.ItemNo, I.ItemDescription, I.InventoryGLAccountID, I.StandardCost, I.WgtAvgCost, "
           "T.CostingMethod, G.GLAccount, G.AccountName",
           "ORDER BY G.GLAccount, G.AccountName, I.ItemNo"},
          8,
          false};
}

// The fields of a valuation query's select list.
void AddValuationFields(kestro::TKESTROQuery& query, TValuationForm form, bool perWarehouse) {
  AddSchemaFields(query, "IBalance", perWarehouse ? "ItemID;WarehouseID;QtyOnHand" : "ItemID");
  // The sum exists only as a name in the SQL and belongs to no table, so its field is added by
  // hand and not from the schema.
  if (!perWarehouse)
    query.AddField<plat::TFloatField>("ItemQtyOnHand", plat::fkData);
  switch (form) {
    case TValuationForm::ByType:
      AddSchemaFields(query, "Item", "ItemTypeID;StandardCost;WgtAvgCost");
      break;
    // This form returns early because it reads CostingMethod straight from its query and selects
    // neither a type name nor a warehouse.
    case TValuationForm::ByGLAccountItem:
      AddSchemaFields(query, "Item", "ItemNo;ItemDescription;InventoryGLAccountID;StandardCost;WgtAvgCost");
      AddSchemaFields(query, "ItemType", "CostingMethod");
      AddSchemaFields(query, "GLAccnt", "GLAccount;AccountName");
      return;
    default:
      AddSchemaFields(query, "Item", "ItemNo;ItemDescription;ItemTypeID;StandardCost;WgtAvgCost");
  }
  if (perWarehouse)
    AddSchemaFields(query, "Warehse", "WarehouseName");
  if (form == TValuationForm::ByType || form == TValuationForm::ByTypeItem || form == TValuationForm::ByTypeItemWhse)
    AddSchemaFields(query, "ItemType", "TypeName");
}

}  // namespace

// Method 2 takes the standard cost and any other number the average, including the 0 used for an
// item type that was not found. With a standard of 5.00 and an average of 4.80, method 2 gives
// 5.00 and method 0 gives 4.80.
double ValuationUnitCost(int costingMethod, double standardCost, double averageCost) {
  return costingMethod == 2 ? standardCost : averageCost;
}

// Rounds to whole cents: 1.234 times 3 is 3.702, or 370.2 cents, which becomes 370 and then 3.70.
// The cast makes the whole product long double before the rounding. Rounding here, row by row,
// lets the totals add up the same amounts that the rows show.
double ValuationValue(double unitCost, double quantity) {
  return static_cast<double>(RoundHalfAway(static_cast<long double>(unitCost) * quantity * 100)) / 100;
}

// --- The shared frame -----------------------------------------------------------------

TInvQueryReport::TInvQueryReport(const kestro::TKESTRODatabase& database, const char* title,
                                 std::vector<std::string> sql, int whereLine, bool withSelection, bool withPeriod)
    : query_(LedgerQuery(database, "qryIBalance")), database_(database), sql_(std::move(sql)), whereLine_(whereLine) {
  // The lines are handed over at each opening, so a WHERE line put into sql_ after construction
  // still counts, provided it is there before Select.
  query_->BeforeOpen = [this](plat::TDataSet&) { query_->SetSQL(sql_); };
  DataSet = query_.get();
  UsePrinterPaper(*this);
  AddTitleBand(*this, title);
  // Leaves room for the selection caption, which runs from 36 to 52.
  TitleBand.Height = 60;
  if (withPeriod) {
    lblPeriod_ = TitleBand.Add<plat::TReportLabel>(420, 19, 280, 16);
    lblPeriod_->Name = "lblPeriod";
    lblPeriod_->Alignment = plat::TReportAlignment::Right;
  }
  if (withSelection) {
    lblSelection_ = TitleBand.Add<plat::TReportLabel>(0, 36, 600, 16);
    lblSelection_->Name = "lblSelection";
  }
  HasColumnHeader = true;
  ColumnHeader.Height = 20;
  AddPageFooter(*this, kValueRight);
}

TInvQueryReport::~TInvQueryReport() { query_->Close(); }

// Closing first makes a second call read the data again with the lines as they are now.
void TInvQueryReport::Select() {
  query_->Close();
  query_->Open();
}

// Each call adds to the headings already there, so a form can put in its extra columns with a call
// of its own.
void TInvQueryReport::AddHeadings(std::initializer_list<THeading> headings) {
  for (const THeading& heading : headings) {
    auto* label = ColumnHeader.Add<plat::TReportLabel>(heading.Left, 2, heading.Width, 16, heading.Text);
    label->Font.Bold = true;
    if (heading.Right)
      label->Alignment = plat::TReportAlignment::Right;
  }
}

// Places a text bound to a field of the report's query. The part takes the field's name as its
// own, and the top of 2 and height of 16 match the headings, which keeps the texts of a band on
// one line.
plat::TReportFieldText* TInvQueryReport::AddText(plat::TReportBand& band, const char* field, double left,
                                                 double width, bool right) {
  auto* text = band.Add<plat::TReportFieldText>(left, 2, width, 16);
  text->DataSet = query_.get();
  text->FieldName = field;
  text->Name = field;
  if (right)
    text->Alignment = plat::TReportAlignment::Right;
  return text;
}

// --- The valuation forms ------------------------------------------------------------

TrptValuation::TrptValuation(const kestro::TKESTRODatabase& database, TValuationForm form)
    : TInvQueryReport(database, ShapeOfValuation(form).Title, ShapeOfValuation(form).Sql,
                      ShapeOfValuation(form).WhereLine, form != TValuationForm::ByTypeItemWhse, false),
      form_(form) {
  const bool perWarehouse = ShapeOfValuation(form).PerWarehouse;
  const char* quantity = perWarehouse ? "QtyOnHand" : "ItemQtyOnHand";
  const char* value = perWarehouse ? "ItemWhseValue" : "ItemValue";
  kestro::TKESTROQuery& query = *query_;
  AddValuationFields(query, form, perWarehouse);
  // The account form gets CostingMethod from its SQL. The others have it calculated, so the field
  // must be added here before FieldByName asks for it below.
  if (form != TValuationForm::ByGLAccountItem)
    query.AddField<plat::TIntegerField>("CostingMethod", plat::fkCalculated);
  query.AddField<plat::TCurrencyField>("UnitCost", plat::fkCalculated)->SetDisplayFormat(kValueCostMask);
  query.AddField<plat::TCurrencyField>(value, plat::fkCalculated)->SetDisplayFormat(kValueMoneyMask);
  // The fields looked up once: the calculation runs each time a row is
  // read into the query's buffers.
  plat::TField* methodField = query.FieldByName("CostingMethod");
  // A null typeField marks the account form, and the calculation below chooses its source for the
  // method by it.
  plat::TField* typeField = form == TValuationForm::ByGLAccountItem ? nullptr : query.FieldByName("ItemTypeID");
  plat::TField* standardField = query.FieldByName("StandardCost");
  plat::TField* averageField = query.FieldByName("WgtAvgCost");
  plat::TField* quantityField = query.FieldByName(quantity);
  plat::TField* unitCostField = query.FieldByName("UnitCost");
  plat::TField* valueField = query.FieldByName(value);
  // Runs for a row as it is read, so methods_ must be filled before the query opens. For a type
  // with method 2, a standard cost of 5.00 and 12 on hand, it sets a unit cost of 5.00 and a value
  // of 60.00. A type absent from methods_ gets method 0 and so the average cost.
  query.OnCalcFields = [=, this](plat::TDataSet&) {
    int method = 0;
    if (typeField) {
      const auto found = methods_.find(typeField->AsInteger());
      method = found == methods_.end() ? 0 : found->second;
      methodField->SetAsInteger(method);
    } else {
      method = methodField->AsInteger();
    }
    const double cost = ValuationUnitCost(method, standardField->AsFloat(), averageField->AsFloat());
    unitCostField->SetAsFloat(cost);
    valueField->SetAsFloat(ValuationValue(cost, quantityField->AsFloat()));
  };

  // The fields' texts from their digits, as their patterns write them.
  quantityField->OnGetText = [](plat::TField& field, std::string& text, bool) {
    text = field.IsNull() ? std::string() : PerpetualQuantityText(field.AsFloat());
  };
  // An item's warehouse rows print one cost: its text is made once.
  unitCostField->OnGetText = [made = false, cost = 0.0, separators = std::pair<char, char>(), costText = std::string()](
                                 plat::TField& field, std::string& text, bool) mutable {
    if (field.IsNull()) {
      text.clear();
      return;
    }
    const double value = field.AsFloat();
    const plat::TFormatSettings& settings = field.FormatSettings();
    const std::pair<char, char> now(settings.DecimalSeparator, settings.ThousandSeparator);
    // The kept text is used again only when the cost has the same bits and the separators are
    // unchanged, since the text depends on both. The made flag keeps the starting values from
    // being taken for a finished text.
    if (!made || std::memcmp(&value, &cost, sizeof value) != 0 || now != separators) {
      costText = PatternAmountText(value, {2, 5, true, true}, kValueCostMask, settings);
      cost = value;
      separators = now;
      made = true;
    }
    text = costText;
  };
  valueField->OnGetText = [](plat::TField& field, std::string& text, bool) {
    text = field.IsNull() ? std::string() : MoneyFormatText(field.AsFloat(), field.FormatSettings());
  };
  // Group values read through the fields found once.
  auto groupOn = [&query](plat::TReportGroup& group, const char* field) {
    group.FieldName = field;
    group.Expression = [value = query.FieldByName(field)] { return value->Value(); };
  };

  // A total shows the sum the detail rows printed so far gave it, and
  // starts again once its band printed.
  auto sumOf = [this](plat::TReportBand& band, double top, double& total) {
    // The test compares addresses, not amounts: reportValue_ alone is left out of the reset after
    // printing. The label and the handler keep a reference to total, so it must be a member of the
    // report and not a local of this constructor.
    if (&total != &reportValue_)
      band.AfterPrint = [&total](plat::TReportBand&, bool) { total = 0; };
    return ComputedLabel(
        band, 600, top, 100, [this, &total] { return MoneyFormatText(total, Format); },
        plat::TReportAlignment::Right);
  };

  // Groups, outermost first.
  if (form == TValuationForm::ByType || form == TValuationForm::ByTypeItem ||
      form == TValuationForm::ByTypeItemWhse) {
    plat::TReportGroup& type = AddGroup("ItemType");
    groupOn(type, "ItemTypeID");
    // Here the type is a single line, with its name and total together in the footer. The other
    // type forms print the name above their items and the total below.
    if (form == TValuationForm::ByType) {
      type.Header.Height = 0;
      type.Footer.Height = 20;
      AddText(type.Footer, "TypeName", 0, 300);
    } else {
      type.Header.Height = 20;
      AddText(type.Header, "TypeName", 0, 300)->Font.Bold = true;
      type.Footer.Height = 24;
      type.Footer.Add<plat::TReportLabel>(430, 2, 160, 16, "Type Total:");
    }
    sumOf(type.Footer, 2, groupValue_);
  }
  if (form == TValuationForm::ByGLAccountItem) {
    plat::TReportGroup& account = AddGroup("GLAccount");
    groupOn(account, "InventoryGLAccountID");
    account.Header.Height = 20;
    AddText(account.Header, "GLAccount", 0, 80)->Font.Bold = true;
    AddText(account.Header, "AccountName", 85, 300)->Font.Bold = true;
    account.Footer.Height = 24;
    sumOf(account.Footer, 2, groupValue_);
  }
  if (perWarehouse) {
    plat::TReportGroup& item = AddGroup("Item");
    groupOn(item, "ItemID");
    // The header prints nothing; it is there for its event, which starts the row count of a new
    // item.
    item.Header.Height = 0;
    item.Header.BeforePrint = [this](plat::TReportBand&, bool&) { warehouseRows_ = 0; };
    auto* label = item.Footer.Add<plat::TReportLabel>(310, 2, 110, 16, "Item Total:");
    auto* quantityTotal = ComputedLabel(
        item.Footer, 430, 2, 80, [this] { return PerpetualQuantityText(itemQuantity_); },
        plat::TReportAlignment::Right);
    auto* valueTotal = sumOf(item.Footer, 2, itemValue_);
    // This replaces the handler that sumOf has just set, so it must come after that call and has
    // to clear the value as well as the quantity.
    item.Footer.AfterPrint = [this](plat::TReportBand&, bool) { itemQuantity_ = itemValue_ = 0; };
    // The item's total only for an item held in more than one warehouse.
    item.Footer.BeforePrint = [this, label, quantityTotal, valueTotal](plat::TReportBand& band, bool&) {
      // An item with rows in three warehouses arrives here with a count of 3 and gets its total.
      // With one row the total would only repeat the line above, so the labels are hidden and the
      // band shrinks to a small gap.
      const bool several = warehouseRows_ > 1;
      label->Visible = valueTotal->Visible = quantityTotal->Visible = several;
      // Set while printing, so it is multiplied by the scale here, unlike the plain heights given
      // during construction. At a scale of 1.5 the band is 45 or 7.5 high.
      band.Height = (several ? 30 : 5) * ScreenScale;
    };
  }

  const char* valueHeading = "Value";
  if (form == TValuationForm::ByType) {
    AddHeadings({{"Type", 0, 300}, {valueHeading, 600, 100, true}});
    // The item rows take no space, but the type totals still depend on them passing through this
    // band, whose AfterPrint adds them up.
    Detail.Height = 0;
  } else {
    if (form == TValuationForm::ByGLAccountItem)
      AddHeadings({{"GL Account", 0, 80}});
    AddHeadings({{"Item no.", 0, 80},
                 {"Description", 85, 220},
                 {"Quantity On Hand", 430, 80, true},
                 {"Unit Cost", 515, 80, true},
                 {valueHeading, 600, 100, true}});
    if (perWarehouse)
      AddHeadings({{"Warehouse", 310, 115}});
    Detail.Height = 20;
    plat::TReportFieldText* number = AddText(Detail, "ItemNo", 0, 80);
    plat::TReportFieldText* description = AddText(Detail, "ItemDescription", 85, 220);
    if (perWarehouse) {
      AddText(Detail, "WarehouseName", 310, 115);
      Detail.BeforePrint = [this, number, description](plat::TReportBand&, bool&) {
        // The count is still 0 at an item's first row and rises after each printed one, so the
        // number and description appear once and the further warehouses stand below them.
        number->Visible = description->Visible = warehouseRows_ == 0;
      };
    }
    AddText(Detail, quantity, 430, 80, true);
    AddText(Detail, "UnitCost", 515, 80, true);
    AddText(Detail, value, 600, 100, true);
  }
  // Adding after printing keeps a row that did not print out of the totals. It also lets
  // BeforePrint see the count of the rows before this one. groupValue_ can serve both the type and
  // the account total, because no form has both groups.
  Detail.AfterPrint = [this, quantityField, valueField](plat::TReportBand&, bool printed) {
    if (!printed)
      return;
    ++warehouseRows_;
    const double rowValue = valueField->AsFloat();
    itemQuantity_ += quantityField->AsFloat();
    itemValue_ += rowValue;
    groupValue_ += rowValue;
    reportValue_ += rowValue;
  };
  // Each layout sums afresh: the title prints first, once.
  TitleBand.BeforePrint = [this](plat::TReportBand&, bool&) {
    // reportValue_ is cleared only here, so without this a second layout would start from the
    // report total of the first. The row count is left alone, as the item header resets it.
    itemQuantity_ = itemValue_ = groupValue_ = reportValue_ = 0;
  };
  HasSummary = true;
  Summary.Height = 24;
  Summary.Add<plat::TReportLabel>(430, 4, 160, 16, "Report Total:");
  sumOf(Summary, 4, reportValue_);
}

// The methods are read before the base class opens the query, because the calculated fields use
// them as soon as rows arrive. The map is emptied first, so that a type deleted since the last run
// does not keep its old method.
void TrptValuation::Select() {
  // The costing method as it is now: a type changed since the lookups were
  // read values its items by the new method.
  methods_.clear();
  auto types = LedgerTable(database_, "tblValueItemType", "ItemType.DAT");
  types->Open();
  for (types->First(); !types->Eof(); types->Next())
    methods_[types->FieldByName("ItemTypeID")->AsInteger()] = types->FieldByName("CostingMethod")->AsInteger();
  types->Close();
  TInvQueryReport::Select();
}

}  // namespace qv7
