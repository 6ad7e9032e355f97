/*
 * Builds and feeds a printed report of items, each followed by its material lines, its resource
 * lines and their costed totals. The constructor lays out the bands once and hangs callbacks on
 * them; these read the tables' current rows as each band prints. The two line tables follow the
 * item table through a master link, so moving to an item also selects its lines. Line costs run
 * into a total per list, the list footers add those into the item's total, and the group footer
 * prints it. Select or SelectItem has to open the rows before printing.
 */
#include "app/inventory/ItemsMtlResReport.h"

#include "app/inventory/ItemCosts.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/ListReport.h"
#include "app/ledger/ReportSupport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "engine/library/text/NumberText.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"
#include "platform/data/StandardFields.h"

namespace qv7 {

namespace {

// Each mask has a second section for negative values, which puts them in brackets: -1234.5 prints
// as (1,234.5000). Totals have a fixed four decimals, while the two masks below drop trailing
// zeros down to two decimals, so a unit cost of 2.5 prints as 2.50 and 0.12345 keeps its five
// digits.
constexpr const char* kMtlResTotalMask = "#,###,##0.0000;(#,###,##0.0000)";
constexpr const char* kMtlResUnitMask = "#,###,##0.00###;(#,###,##0.00###)";
constexpr const char* kMtlResHourMask = "#,###,##0.00#;(#,###,##0.00#)";

std::string MtlResMoney(const char* mask, double value) {
  return kestro::FormatFloat(mask, value, plat::UserFormatSettings());
}

// A null counts as 0 in the arithmetic, so one empty quantity or cost does not stop the sums.
double MtlResNumber(const plat::TField* field) { return field->IsNull() ? 0 : field->AsFloat(); }

// For display a null stays blank, unlike in MtlResNumber: an unfilled quantity prints as nothing
// although it is costed as 0.
std::string MtlResPlain(const plat::TField* field) { return field->IsNull() ? std::string() : field->AsString(); }

plat::TReportShape* MtlResRule(plat::TReportBand& band, double top, double width) {
  auto* rule = band.Add<plat::TReportShape>(0, top, width, 1);
  rule->Shape = plat::TReportShape::HorizontalLine;
  return rule;
}

}  // namespace

// Table order matters here: items_ must exist before itemSource_, and that before the line tables
// are linked to it. The callbacks keep pointers and references to members of this report, so they
// are good only as long as the report itself.
TrptItemsMtlRes::TrptItemsMtlRes(const kestro::TKESTRODatabase& database) {
  Title = "Items - Materials and Resources";
  UsePrinterPaper(*this);
  using enum plat::TReportAlignment;
  // A ScreenScale of zero or less counts as 1, so that band heights and tops multiplied by it
  // cannot collapse to nothing.
  const double scale = ScreenScale > 0 ? ScreenScale : 1.0;
  const double width = Paper.Width - LeftMargin - RightMargin;
  auto readOnly = [&](const char* component, const char* file) {
    auto table = LedgerTable(database, component, file);
    table->SetReadOnly(true);
    return table;
  };
  items_ = readOnly("tblItem", "Item.DAT");
  AddSchemaFields(*items_, "Item",
                  "ItemID;ItemNo;ItemDescription;Suspended;ItemTypeID;QtyProducedPerBatch;MtlResPerBatch");
  // A second table on the item file, because finding a material moves the cursor. Doing that on
  // items_ would pull the report off the item being printed and change its linked lines.
  lookupItems_ = readOnly("tblLookupItem", "Item.DAT");
  itemTypes_ = readOnly("tblItemType", "ItemType.DAT");
  resources_ = readOnly("tblResource", "Resource.DAT");
  itemSource_ = std::make_unique<plat::TDataSource>(items_.get());
  mtl_ = readOnly("tblItemMtl", "ItemMtl.DAT");
  AddSchemaFields(*mtl_, "ItemMtl", "ItemID;Seq;UtopianQty;MaterialItemID;WastePC");
  res_ = readOnly("tblItemRes", "ItemRes.DAT");
  AddSchemaFields(*res_, "ItemRes", "ItemID;Seq;ResourceID;Hours;Task");
  // ItemID leads the index because the link to the master selects on it; Seq then gives the order
  // in which an item's lines print.
  for (kestro::TKESTROTable* lines : {mtl_.get(), res_.get()}) {
    lines->SetIndexFieldNames("ItemID;Seq");
    lines->SetMasterSource(itemSource_.get());
    lines->SetMasterFields("ItemID");
  }
  // Only the lookup tables are opened here. The item and line tables are left to Select and
  // SelectItem, which first settle the index and the rows.
  for (kestro::TKESTROTable* table : {lookupItems_.get(), itemTypes_.get(), resources_.get()})
    table->Open();
  DataSet = items_.get();
  plat::TDataSet& item = *items_;
  plat::TDataSet& mtl = *mtl_;
  plat::TDataSet& res = *res_;
  // Read anew at each call, since one item may hold its quantities per batch and the next per
  // unit.
  const auto perBatch = [&item] { return item.FieldByName("MtlResPerBatch")->AsBoolean(); };
  // Divides a batch total by the quantity produced: 125 over a batch of 50 gives 2.5. A null or
  // zero batch quantity gives 0 instead of a division by zero.
  const auto perUnit = [&item](double total) {
    const double batch = MtlResNumber(item.FieldByName("QtyProducedPerBatch"));
    return batch != 0 ? RoundCostEven(total / batch) : 0.0;
  };

  HasTitle = true;
  TitleBand.Height = 30;
  auto* title = TitleBand.Add<plat::TReportSystemData>(0, 0, width, 24);
  title->Kind = plat::TReportSystemData::ReportTitle;
  title->Font.Size = 14;
  title->Font.Bold = true;
  title->Alignment = Center;

  HasPageHeader = true;
  PageHeader.Height = 24;
  MtlResRule(PageHeader, 0, width);
  for (auto [caption, left, w, align] :
       {std::tuple{"Item no.", 0.0, 140.0, Left}, std::tuple{"Description", 150.0, 330.0, Left},
        std::tuple{"Qty per Batch", 490.0, 100.0, Right}}) {
    auto* heading = PageHeader.Add<plat::TReportLabel>(left, 3, w, 16, caption);
    heading->Font.Bold = true;
    heading->Alignment = align;
  }
  MtlResRule(PageHeader, 21, width);

  // The item line, and the running values set back for each printed item.
  Detail.Height = 20;
  // Runs ahead of the item's lines and footers, which all depend on the values set here. A total
  // not set back would carry the previous item's cost into this one.
  Detail.BeforePrint = [this, &mtl, &res](plat::TReportBand&, bool& print) {
    // An index name marks a run over the list, where items with neither materials nor resources
    // are left out. SelectItem clears the name, so a single chosen item prints even without lines.
    skipped_ = !items_->IndexName().empty() && mtl.IsEmpty() && res.IsEmpty();
    print = !skipped_;
    mtlTotal_ = resTotal_ = itemTotal_ = 0;
    mtlHeadings_ = resHeadings_ = false;
  };
  ComputedLabel(Detail, 0, 2, 140, [&item] { return item.FieldByName("ItemNo")->AsString(); });
  ComputedLabel(Detail, 150, 2, 330, [&item] { return item.FieldByName("ItemDescription")->AsString(); });
  ComputedLabel(
      Detail, 490, 2, 100, [&item] { return MtlResPlain(item.FieldByName("QtyProducedPerBatch")); }, Right);

  // Heading is a function as well as Value, because the quantity heading changes with the item.
  // Left counts from the band's indent of 20: the last column, at 525 and 85 wide, runs from 545
  // to 630.
  struct TLineColumn {
    std::function<std::string()> Heading;
    std::function<std::string()> Value;
    double Left, Width;
    bool Right;
  };
  // A list of lines: its first line of an item carries the headings and a
  // rule above the values (55 units, values at 38), later ones not (17).
  auto lines = [&](const char* name, plat::TDataSet* table, bool* headingsDone, std::vector<TLineColumn> columns,
                   std::function<double()> extended, double* total, const char* batchCaption, const char* unitCaption) {
    plat::TReportSubDetail& sub = AddSubDetail(name);
    sub.DataSet = table;
    sub.PrintIfEmpty = false;
    // Shared by the band and its controls, so that height, headings, rule and value position
    // follow one decision per line. It is held by a shared pointer because the callbacks outlive
    // this call.
    const auto withHeadings = std::make_shared<bool>(false);
    sub.Band.BeforePrint = [this, withHeadings, headingsDone, scale](plat::TReportBand& band, bool& print) {
      print = !skipped_;
      *withHeadings = !*headingsDone;
      // At a scale of 1.5 the first line is 82.5 high and later ones 25.5.
      band.Height = (*withHeadings ? 55 : 17) * scale;
    };
    // Headings count as done, and the cost is added, only once the line has really printed. The
    // extended cost is read from the table's current row, so this relies on the table still
    // standing on the printed line.
    sub.Band.AfterPrint = [headingsDone, extended, total](plat::TReportBand&, bool printed) {
      if (!printed)
        return;
      *headingsDone = true;
      *total += extended();
    };
    const auto onHeadings = [withHeadings](plat::TReportControl& control) { control.Visible = *withHeadings; };
    for (const TLineColumn& column : columns) {
      auto* heading = ComputedLabel(sub.Band, 20 + column.Left, 18 * scale, column.Width, column.Heading,
                                    column.Right ? Right : Left);
      heading->Font.Bold = true;
      // Assigning BeforePrint replaces the handler ComputedLabel installed, so that one is
      // captured first and called from the new one; without it the text would not be computed.
      heading->BeforePrint = [onHeadings, text = heading->BeforePrint](plat::TReportControl& control) {
        text(control);
        onHeadings(control);
      };
      auto* value =
          ComputedLabel(sub.Band, 20 + column.Left, 0, column.Width, column.Value, column.Right ? Right : Left);
      // The top is set for every line, not just the first: after a line with headings has moved
      // the value down to 38, the next must bring it back to 0.
      value->BeforePrint = [withHeadings, scale, text = value->BeforePrint](plat::TReportControl& control) {
        text(control);
        control.Bounds.Top = (*withHeadings ? 38 : 0) * scale;
      };
    }
    auto* rule = sub.Band.Add<plat::TReportShape>(20, 35 * scale, width - 20, 1);
    rule->Shape = plat::TReportShape::HorizontalLine;
    rule->BeforePrint = onHeadings;

    sub.HasFooter = true;
    // The taller footer makes room for the second row, per unit, which starts at 20 and shows only
    // for items kept per batch.
    sub.Footer.BeforePrint = [this, perBatch, scale](plat::TReportBand& band, bool& print) {
      print = !skipped_;
      band.Height = (perBatch() ? 45 : 30) * scale;
    };
    // By now the list's total is complete. Materials of 30 and resources of 12 leave itemTotal_ at
    // 42 for the group footer.
    sub.Footer.AfterPrint = [this, total](plat::TReportBand&, bool printed) {
      if (printed)
        itemTotal_ += *total;
    };
    // For an item kept per unit the total is already per unit, so only the caption changes and
    // nothing is divided.
    ComputedLabel(
        sub.Footer, 300, 4, 190,
        [perBatch, batchCaption, unitCaption] { return std::string(perBatch() ? batchCaption : unitCaption); }, Right);
    ComputedLabel(
        sub.Footer, 490, 4, 100, [total] { return MtlResMoney(kMtlResTotalMask, *total); }, Right);
    auto* unitLabel = ComputedLabel(
        sub.Footer, 300, 20 * scale, 190, [unitCaption] { return std::string(unitCaption); }, Right);
    auto* unitValue = ComputedLabel(
        sub.Footer, 490, 20 * scale, 100, [total, perUnit] { return MtlResMoney(kMtlResTotalMask, perUnit(*total)); },
        Right);
    for (plat::TReportControl* perUnitLine :
         {static_cast<plat::TReportControl*>(unitLabel), static_cast<plat::TReportControl*>(unitValue)})
      perUnitLine->BeforePrint = [perBatch, text = perUnitLine->BeforePrint](plat::TReportControl& control) {
        text(control);
        control.Visible = perBatch();
      };
  };
  const auto quantityHeading = [perBatch](const char* batch, const char* unit) {
    return [perBatch, batch, unit] { return std::string(perBatch() ? batch : unit); };
  };
  const auto fixed = [](const char* text) { return [text] { return std::string(text); }; };
  // The callbacks for number, description and cost each locate the material themselves, so none
  // depends on the order in which the controls print. A material that is not found prints blank
  // and costs 0.
  lines(
      "Materials", mtl_.get(), &mtlHeadings_,
      {{fixed("Material Item no."),
        [this] {
    return lookupItems_->Locate("ItemID", mtl_->FieldByName("MaterialItemID")->AsVariant(), {})
               ? lookupItems_->FieldByName("ItemNo")->AsString()
               : std::string();
        },
        0, 110, false},
       {fixed("Description"),
        [this] {
    return lookupItems_->Locate("ItemID", mtl_->FieldByName("MaterialItemID")->AsVariant(), {})
               ? lookupItems_->FieldByName("ItemDescription")->AsString()
               : std::string();
        },
        115, 200, false},
      {quantityHeading("Qty/Batch", "Qty/Unit"), [&mtl] { return MtlResPlain(mtl.FieldByName("UtopianQty")); }, 320, 70,
       true},
      {fixed("Waste %"), [&mtl] { return MtlResPlain(mtl.FieldByName("WastePC")); }, 395, 50, true},
      {fixed("Unit Cost"), [this] { return MtlResMoney(kMtlResUnitMask, MaterialUnitCost()); }, 450, 70, true},
      {fixed("Extended Cost"),
       [this, &mtl] {
    return MtlResMoney(kMtlResTotalMask,
                       MaterialExtendedCost(MaterialUnitCost(), MtlResNumber(mtl.FieldByName("UtopianQty")),
                                            MtlResNumber(mtl.FieldByName("WastePC"))));
       },
       525, 85, true}},
      [this, &mtl] {
    // The same calculation as in the Extended Cost column; the two must stay alike, or the total
    // will not match the lines above it.
    return MaterialExtendedCost(MaterialUnitCost(), MtlResNumber(mtl.FieldByName("UtopianQty")),
                                MtlResNumber(mtl.FieldByName("WastePC")));
      }, &mtlTotal_, "Materials Total per Batch:", "Materials Total per Unit:");
  // A missing resource or a null rate gives 0, so the line still prints, with no cost.
  const auto costPerHour = [this, &res] {
    return resources_->Locate("ResourceID", res.FieldByName("ResourceID")->AsVariant(), {})
               ? MtlResNumber(resources_->FieldByName("StandardCostHr"))
               : 0.0;
  };
  lines(
      "Resources", res_.get(), &resHeadings_,
      {{fixed("Task"), [&res] { return res.FieldByName("Task")->AsString(); }, 0, 180, false},
       {fixed("Resource"),
        [this, &res] {
    return resources_->Locate("ResourceID", res.FieldByName("ResourceID")->AsVariant(), {})
               ? resources_->FieldByName("ResourceName")->AsString()
               : std::string();
        },
        185, 160, false},
       {quantityHeading("Hours/Batch", "Hours/Unit"), [&res] { return MtlResPlain(res.FieldByName("Hours")); }, 350, 80,
        true},
       {fixed("Cost/Hr"), [costPerHour] { return MtlResMoney(kMtlResHourMask, costPerHour()); }, 435, 80, true},
       {fixed("Extended Cost"),
        [costPerHour, &res] {
    return MtlResMoney(kMtlResTotalMask, RoundCostEven(costPerHour() * MtlResNumber(res.FieldByName("Hours"))));
        },
        525, 85, true}},
      [costPerHour, &res] { return RoundCostEven(costPerHour() * MtlResNumber(res.FieldByName("Hours"))); }, &resTotal_,
      "Resources Total per Batch:", "Resources Total per Unit:");

  // The item's total, after both lists.
  plat::TReportGroup& group = AddGroup("ItemGroup");
  // Grouping on the item's key serves only to get a footer after both lists; the header has no
  // height.
  group.FieldName = "ItemID";
  group.Header.Height = 0;
  group.Footer.BeforePrint = [this, perBatch, scale](plat::TReportBand& band, bool& print) {
    print = !skipped_;
    band.Height = (perBatch() ? 45 : 30) * scale;
  };
  ComputedLabel(
      group.Footer, 300, 4, 190,
      [perBatch] { return std::string(perBatch() ? "Item Total per Batch:" : "Item Total per Unit:"); }, Right);
  ComputedLabel(
      group.Footer, 490, 4, 100, [this] { return MtlResMoney(kMtlResTotalMask, RoundCostEven(itemTotal_)); }, Right);
  auto* itemUnitLabel = ComputedLabel(
      group.Footer, 300, 20 * scale, 190, [] { return std::string("Item Total per Unit:"); }, Right);
  // Divides the item's whole total and rounds once, so it can differ slightly from the sum of the
  // two per-unit figures printed in the list footers.
  auto* itemUnitValue = ComputedLabel(
      group.Footer, 490, 20 * scale, 100,
      [this, perUnit] { return MtlResMoney(kMtlResTotalMask, perUnit(itemTotal_)); }, Right);
  for (plat::TReportControl* line :
       {static_cast<plat::TReportControl*>(itemUnitLabel), static_cast<plat::TReportControl*>(itemUnitValue)})
    line->BeforePrint = [perBatch, text = line->BeforePrint](plat::TReportControl& control) {
      text(control);
      control.Visible = perBatch();
    };

  HasPageFooter = true;
  PageFooter.Height = 24;
  auto* page = PageFooter.Add<plat::TReportSystemData>(0, 6, 150, 16);
  page->Kind = plat::TReportSystemData::PageNumber;
  page->Prefix = "Page ";
  MtlResRule(PageFooter, 2, width);
  auto* printed = PageFooter.Add<plat::TReportSystemData>(width - 300, 6, 300, 16);
  printed->Kind = plat::TReportSystemData::DateTime;
  printed->Prefix = "Printed at ";
  printed->Alignment = Right;
}

// The linked line tables are closed before the item table they follow.
TrptItemsMtlRes::~TrptItemsMtlRes() {
  for (kestro::TKESTROTable* table :
       {mtl_.get(), res_.get(), items_.get(), lookupItems_.get(), itemTypes_.get(), resources_.get()})
    table->Close();
}

// Takes the weighted average cost when the material's item type has costing method 1, otherwise
// the standard cost, also when the type is not found. A missing material or a null cost gives 0.
// It moves the cursors of lookupItems_ and itemTypes_, so callers must not count on their position
// afterwards.
double TrptItemsMtlRes::MaterialUnitCost() const {
  if (!lookupItems_->Locate("ItemID", mtl_->FieldByName("MaterialItemID")->AsVariant(), {}))
    return 0;
  const bool average = itemTypes_->Locate("ItemTypeID", lookupItems_->FieldByName("ItemTypeID")->AsVariant(), {}) &&
                       itemTypes_->FieldByName("CostingMethod")->AsInteger() == 1;
  return MtlResNumber(lookupItems_->FieldByName(average ? "WgtAvgCost" : "StandardCost"));
}

// Prepares a run over the list in the given order and filter. An empty index name becomes ItemNo,
// which also keeps the name filled, as the rule for leaving out items without lines needs.
void TrptItemsMtlRes::Select(const std::string& indexName, const std::string& filter, bool filtered) {
  SelectReportRows(*items_, indexName.empty() ? "ItemNo" : indexName, filter, filtered);
  mtl_->Open();
  res_->Open();
}

// Prepares a run for one item. The table is closed first, and any index and filter from an earlier
// Select are dropped: a leftover filter could hide the item, and the range's single value is an
// ItemID, which would not fit an index on another field. Both ends of the range are the same ID,
// so one item remains.
void TrptItemsMtlRes::SelectItem(std::int32_t itemID) {
  items_->Close();
  items_->SetIndexName("");
  items_->SetFiltered(false);
  items_->Open();
  items_->SetRange({plat::Variant(itemID)}, {plat::Variant(itemID)});
  mtl_->Open();
  res_->Open();
}

}  // namespace qv7
