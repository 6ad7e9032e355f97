/*
 * Prints standard against actual material and resource use for each order, item or receipt. The
 * constructor prepares a section query, two line queries and the bands; after the caller has
 * adjusted the SQL, OpenQueries must run before printing. It reads the bill and receipt lines once
 * into two caches keyed by section. As a section prints, FillSectionLines merges its cached rows
 * into groups and puts their indexes in two small memory datasets, which drive the material and
 * resource bands. The row methods compute the figures, and the sums pass from the band footers to
 * the section and report totals.
 */
#include "app/manufacturing/MtlResUsageReports.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/manufacturing/MfgOrderRecord.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/library/system/Win1252Case.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"
#include "platform/data/MemoryDataSet.h"

namespace qv7 {

namespace {

// The part after the semicolon formats negatives: -1234.5 prints as (1,234.50), given comma and
// point as separators.
constexpr const char* kUsageMoney = "#,###,##0.00;(#,###,##0.00)";
constexpr const char* kUsagePercent = "######0;-######0";
// Two decimals are always shown and up to five when needed: 1.5 prints as 1.50 and 0.12345 in
// full.
constexpr const char* kUnitCostFormat = "#,###,##0.00###;(#,###,##0.00###)";
constexpr const char* kCostHrFormat = "#,###,##0.00#;(#,###,##0.00#)";
constexpr double kUsageRight = 980;

// Indexed by the numeric value of TUsageBy, so the titles must keep the order of that enumeration.
const char* const kUsageTitles[] = {"Material and Resource Usage by Order", "Material and Resource Usage by Item",
                                    "Material and Resource Usage by Receipt"};

// A long report turns a dozen numbers per line into text: from their digits
// where that gives the pattern's text, else through the pattern.
std::string PatternText(double value, const TDigitsPattern& pattern, const char* format) {
  return PatternAmountText(value, pattern, format, plat::UserFormatSettings());
}
std::string Plain(double value) { return QuickFloatText(value, plat::UserFormatSettings()); }
// The braces and the format string describe the same pattern twice, because either may produce the
// text; change them together, here and in the three functions like it.
std::string Money(double value) { return PatternText(value, {2, 2, true, true}, kUsageMoney); }
std::string Percent(double value) { return PatternText(value, {0, 0, false, false}, kUsagePercent); }
std::string UnitCostText(double value) { return PatternText(value, {2, 5, true, true}, kUnitCostFormat); }
std::string CostHrText(double value) { return PatternText(value, {2, 3, true, true}, kCostHrFormat); }
// A zero divisor gives 0, so a section with nothing received prints zeros instead of infinities.
double Ratio(double part, double whole) { return whole == 0 ? 0 : part / whole; }
int IntOf(plat::TDataSet& row, const char* name) { return row.FieldByName(name)->AsInteger(); }

// A column of a line band: its heading and where its value sits.
struct TUsageColumn {
  const char* Heading;
  double Left, Width;
  bool Right;
};

// MaterialRow fills these twelve columns by position. The first Waste %, Quantity and Ext. Cost
// are the standard, the second the actual, and the last two columns the variance.
const TUsageColumn kMtlColumns[] = {{"Mtl Item no.", 0, 80, false}, {"Description", 82, 160, false},
                                    {"Unit Cost", 244, 70, true},   {"Qty/Unit", 318, 56, true},
                                    {"Waste %", 378, 50, true},     {"Quantity", 432, 60, true},
                                    {"Ext. Cost", 494, 70, true},   {"Waste %", 566, 50, true},
                                    {"Quantity", 618, 60, true},    {"Ext. Cost", 680, 70, true},
                                    {"%", 754, 44, true},           {"Ext. Cost", 800, 70, true}};
// ResourceRow supplies eleven texts in this order; an added column needs a text at the same place
// there.
const TUsageColumn kResColumns[] = {
    {"Task", 0, 150, false},     {"Resource", 152, 110, false}, {"Cost/Hr", 264, 50, true},
    {"Hrs/Unit", 318, 56, true}, {"Hours", 378, 50, true},      {"Ext. Cost", 494, 70, true},
    {"Hrs/Unit", 566, 50, true}, {"Hours", 618, 60, true},      {"Ext. Cost", 680, 70, true},
    {"%", 754, 44, true},        {"Ext. Cost", 800, 70, true}};

}  // namespace

// Exact halves go to the even digit: 0.125 to two places is 12.5 and gives 0.12, while 0.375 is
// 37.5 and gives 0.38.
double RoundEven(double value, int places) {
  static constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  // The table covers 0 to 8 places; others go through pow, so a negative count rounds to tens or
  // hundreds.
  const double factor = places >= 0 && places < static_cast<int>(std::size(kPowers)) ? kPowers[places]
                                                                                      : std::pow(10.0, places);
  // The caller's rounding mode could differ; half to even is asked for here.
  // Setting the mode costs more than the rounding: only when it differs.
  const int mode = std::fegetround();
  if (mode == FE_TONEAREST)
    return std::nearbyint(value * factor) / factor;
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(value * factor) / factor;
  // The caller's rounding mode is put back, since it applies to the thread's later arithmetic as
  // well.
  std::fesetround(mode);
  return rounded;
}

// For 10 received, 2 per unit, 20 % waste, 26 used and a unit cost of 1.50, k is 0.8 and a unit
// needs 2.5, so the standard is 25 costing 37.50. The actual cost is 39.00, the variance 1.50 or 4
// %, and the actual waste 1 - 20/26, about 23.08 %.
TMtlUsage MaterialUsage(double received, double perUnit, double wastePC, double actual, double unitCost) {
  TMtlUsage m;
  const double k = 1 - wastePC / 100;
  // Waste of 100 % makes k zero; the standard then becomes 0 instead of a division by zero.
  const double afterWaste = k == 0 ? 0 : perUnit / k;
  const double before = received * perUnit;
  m.Standard = received * afterWaste;
  // Nothing used counts as no waste. Using less than the net need gives a negative figure: 16 used
  // against a need of 20 is -25 %.
  m.ActualWastePC = (1 - (actual == 0 ? 1 : before / actual)) * 100;
  m.StandardCost = RoundEven(unitCost * m.Standard, 2);
  m.ActualCost = RoundEven(unitCost * actual, 2);
  // Taken from the rounded costs, so the printed variance equals the difference of the two printed
  // amounts.
  m.Variance = m.ActualCost - m.StandardCost;
  // The line's percentage compares quantities, not costs, so it still shows when the unit cost is
  // 0.
  m.VariancePC = m.Standard == 0 ? 0 : (actual - m.Standard) / m.Standard * 100;
  return m;
}

// For 10 received, 0.5 hours per unit, 6 hours used and 20 per hour, the standard is 5 hours or
// 100.00, the actual 0.6 per unit or 120.00, and the variance 20.00 or 20 %.
TResUsage ResourceUsage(double received, double hoursPerUnit, double actualHours, double costHr) {
  TResUsage r;
  r.StandardHours = received * hoursPerUnit;
  r.ActualPerUnit = Ratio(actualHours, received);
  r.StandardCost = RoundEven(costHr * r.StandardHours, 2);
  r.ActualCost = RoundEven(costHr * actualHours, 2);
  r.Variance = r.ActualCost - r.StandardCost;
  r.VariancePC = r.StandardHours == 0 ? 0 : (actualHours - r.StandardHours) / r.StandardHours * 100;
  return r;
}

std::vector<std::string> UsageSectionLines(TUsageBy by) {
  // The variants below replace lines by index, so FROM and the joins must stay at 3 to 5 and the
  // closing clause at 7.
  std::vector<std::string> lines = {
      "SELECT SUM(R.QtyReceived) QtyReceived, O.QtyOrdered, O.MfgOrderNo, O.OrderStatus,",
      "R.OrderID, R.ItemID,",
      "I.ItemNo, I.ItemDescription, I.MtlResPerBatch, I.QtyProducedPerBatch",
      "FROM MReceipt R",
      "INNER JOIN MOrder O ON O.OrderID = R.OrderID",
      "LEFT OUTER JOIN Item I ON I.ItemID = R.ItemID",
      "",
      "GROUP BY O.MfgOrderNo, R.OrderID, O.QtyOrdered, O.OrderStatus, R.ItemID, I.ItemNo, I.ItemDescription, "
      "I.MtlResPerBatch, I.QtyProducedPerBatch"};
  if (by == TUsageBy::Item) {
    // The sums get names of their own here; OpenQueries and BuildSectionBand ask for IQtyReceived
    // and IQtyOrdered when reporting by item.
    lines[0] = "SELECT SUM(R.QtyReceived) IQtyReceived, SUM(O.QtyOrdered) IQtyOrdered,";
    lines[1] = "R.ItemID,";
    lines[7] = "GROUP BY I.ItemNo, I.ItemDescription, R.ItemID, I.MtlResPerBatch, I.QtyProducedPerBatch";
  } else if (by == TUsageBy::Receipt) {
    lines[0] = "SELECT R.ReceiptID, R.ReceiptDate, R.ReceiptNo, R.QtyReceived, R.MfgOrderNo, R.ItemID,";
    lines[1] = "I.ItemNo, I.ItemDescription, I.MtlResPerBatch, I.QtyProducedPerBatch,";
    lines[2] = "O.QtyOrdered";
    lines[7] = "ORDER BY R.MfgOrderNo, R.ReceiptDate";
  }
  return lines;
}

namespace {

// A line query half's per-section condition and the column it tests.
struct TLineKey {
  std::string Column, Condition;
};

// The condition's text is used twice, to build the query and later to find and remove it, so both
// uses must come from here.
TLineKey BillKey(bool materials) {
  const std::string column = materials ? "IM.ItemID" : "IR.ItemID";
  return {column, column + "=:ItemID"};
}

// By order and by item the section key sits on the receipt header MR, by receipt on the line table
// itself, because that query reads no header.
TLineKey ReceiptsKey(TUsageBy by, bool materials) {
  if (by == TUsageBy::Receipt) {
    const std::string column = materials ? "RM.ReceiptID" : "RR.ReceiptID";
    return {column, column + "=:ReceiptID"};
  }
  if (by == TUsageBy::Order)
    return {"MR.OrderID", "(MR.OrderID=:OrderID)"};
  return {"MR.ItemID", "(MR.ItemID=:ItemID)"};
}

// The receipt half of a line query: by order and by item every receipt of
// the section, by receipt the receipt's own lines.
std::vector<std::string> UsageLineQuery(TUsageBy by, bool materials) {
  // Both halves of the materials query list the same item columns in the same order, as UNION ALL
  // matches columns by position.
  const std::string item =
      "I.ItemNo MaterialItemNo, I.ItemDescription MaterialItemDescription, I.WgtAvgCost "
      "MaterialWgtAvgCost, I.StandardCost MaterialStandardCost, I.ItemTypeID MaterialItemTypeID";
  const std::string billWhere = "WHERE " + BillKey(materials).Condition;
  std::vector<std::string> lines;
  if (materials)
    lines = {"SELECT 'IM' TableID, IM.Seq, IM.MaterialItemID, IM.UtopianQty Quantity, IM.WastePC,",
             item,
             "FROM ItemMtl IM",
             "LEFT OUTER JOIN Item I ON I.ItemID = IM.MaterialItemID",
             billWhere,
             "UNION ALL",
             "SELECT 'RM' TableID, RM.Seq, RM.MaterialItemID, RM.QtyUsed Quantity, 0.0,",
             item};
  else
    lines = {"SELECT 'IR' TableID, IR.Seq, IR.ResourceID, IR.Hours, IR.Task,",
             "R.ResourceName, R.StandardCostHr",
             "FROM ItemRes IR",
             "LEFT OUTER JOIN Resource R ON R.ResourceID = IR.ResourceID",
             billWhere,
             "UNION ALL",
             "SELECT 'RR' TableID, RR.Seq, RR.ResourceID, RR.HoursUsed Hours, RR.Task,",
             "R.ResourceName, R.StandardCostHr"};
  const std::string alias = materials ? "RM" : "RR";
  const std::string table = materials ? "MRecMtl" : "MRecRes";
  const std::string join = materials ? "LEFT OUTER JOIN Item I ON I.ItemID = RM.MaterialItemID"
                                     : "LEFT OUTER JOIN Resource R ON R.ResourceID = RR.ResourceID";
  const std::string receiptsWhere = "WHERE " + ReceiptsKey(by, materials).Condition;
  if (by == TUsageBy::Receipt) {
    lines.insert(lines.end(), {"FROM " + table + " " + alias, join, receiptsWhere, "ORDER BY Seq, TableID"});
    return lines;
  }
  // The outer join gives a receipt without lines one row of nulls; LoadReceiptLines reproduces
  // that row when it builds the cache.
  lines.insert(lines.end(),
               {"FROM MReceipt MR", "LEFT OUTER JOIN " + table + " " + alias + " ON " + alias + ".ReceiptID = MR.ReceiptID",
                join, receiptsWhere,
                // A receipt's other material at a bill line's Seq must not split the bill's
                // material in two groups: the material sorts before the row kind.
                materials ? "ORDER BY Seq, MaterialItemID, TableID" : "ORDER BY Seq, ResourceID, TableID"});
  return lines;
}

}  // namespace

std::vector<std::string> UsageMaterialLines(TUsageBy by) { return UsageLineQuery(by, true); }
std::vector<std::string> UsageResourceLines(TUsageBy by) { return UsageLineQuery(by, false); }

namespace {

// Half of a (patched) line query, the bill's or the receipts', with its
// per-section condition taken out (the conditions the wizard added stay).
std::vector<std::string> WithoutSectionCondition(const std::vector<std::string>& lines, const TLineKey& key,
                                                 bool receipts) {
  // The split looks for a line that is exactly UNION ALL, so changes to the SQL must leave that
  // line as it is.
  const auto unionAt = std::find(lines.begin(), lines.end(), "UNION ALL");
  if (unionAt == lines.end())
    throw std::logic_error("A usage line query without UNION ALL");
  const std::string where = "WHERE " + key.Condition;
  std::vector<std::string> half;
  for (auto line = receipts ? unionAt + 1 : lines.begin(); line != (receipts ? lines.end() : unionAt); ++line) {
    // The condition is recognised at the start of its line, so further conditions may be appended
    // behind it but not put in front.
    if (line->rfind(where, 0) != 0) {
      half.push_back(*line);
      continue;
    }
    // For example, WHERE IM.ItemID=:ItemID AND IM.Seq=1 becomes WHERE IM.Seq=1, and the bare
    // condition drops out altogether. Other text behind it raises an error, as the result could
    // not be relied on to be valid SQL.
    const std::string rest = line->substr(where.size());
    if (rest.rfind(" AND ", 0) == 0)
      half.push_back("WHERE " + rest.substr(5));
    else if (!rest.empty())
      throw std::logic_error("Unexpected usage line condition: " + *line);
  }
  return half;
}

// A null key stays apart from the key 0, so rows without a key are not filed under a real section.
std::optional<std::int64_t> KeyOf(plat::TField* field) {
  if (field->IsNull())
    return std::nullopt;
  return field->AsLargeInt();
}

}  // namespace

// Named (not file-local) as the report's cache holds them.
namespace usagelines {
using TLineRow = std::vector<plat::Variant>;
// A receipt's line as read, kept small as there are many; its item's or
// resource's columns join it when its section prints.
struct TReceiptLine {
  // The Has flags keep null apart from 0 or empty text, which matters when rows are sorted and
  // grouped.
  std::int64_t Seq = 0, ID = 0;
  double Quantity = 0;
  bool HasSeq = false, HasID = false, HasQuantity = false, HasTask = false;
  int Receipt = 0;  // position among the receipts read
  std::string Task;
};
}  // namespace usagelines
using usagelines::TLineRow;
using usagelines::TReceiptLine;

// A line query's rows, read once for the report and kept by section: the
// bill's by item, the receipts' by the section's key.
struct TrptMtlResUsage::TLineCache {
  bool Materials = true;
  std::unordered_map<std::int64_t, std::vector<TLineRow>> Bill;
  std::unordered_map<std::int64_t, std::vector<TReceiptLine>> Receipts;
  // The item's or resource's columns of the receipts' half, by its ID.
  std::unordered_map<std::int64_t, TLineRow> Joined;
  // Where the columns a line's figures come from sit in a bill row: Seq,
  // the material or resource, the quantity or hours, the waste or task,
  // then the joined columns in the order Joined keeps them.
  std::size_t SeqColumn = 0, IDColumn = 0, QuantityColumn = 0, ExtraColumn = 0;
  // Entry k names the bill column that holds the same value as entry k of a Joined row;
  // FillSectionLines reads either one through the same k.
  std::vector<std::size_t> JoinedColumns;
};

namespace {

// Runs the bill's half for every item at once (bills are short lists);
// gives the half's column names.
std::vector<std::string> LoadBills(const kestro::TKESTRODatabase& database, const std::vector<std::string>& lines,
                                   bool materials, const std::unordered_set<std::int64_t>& items,
                                   std::unordered_map<std::int64_t, std::vector<TLineRow>>& rows) {
  const TLineKey key = BillKey(materials);
  std::vector<std::string> sql = WithoutSectionCondition(lines, key, false);
  // The section key goes in front of the columns: SELECT 'IM' TableID becomes SELECT IM.ItemID
  // SectionKey, 'IM' TableID. The first line must therefore begin with SELECT and one space.
  sql.front() = "SELECT " + key.Column + " SectionKey, " + sql.front().substr(std::strlen("SELECT "));
  auto query = LedgerQuery(database, "qryBills");
  // No parameters are set on this rewritten query, so conditions added to the line queries have to
  // carry literal values.
  query->SetSQL(sql);
  query->Open();
  std::vector<plat::TField*> fields;
  for (int i = 0; i < query->FieldCount(); ++i)
    fields.push_back(query->Fields()[i]);
  std::vector<std::string> names;
  // Counting from 1 leaves out SectionKey; the stored rows leave it out as well, so a name's
  // position is also its value's position in a row.
  for (std::size_t i = 1; i < fields.size(); ++i)
    names.push_back(fields[i]->FieldName());
  for (; !query->Eof(); query->Next()) {
    const std::optional<std::int64_t> item = KeyOf(fields[0]);
    // The query returns the bills of items outside the report too; those are passed over here.
    if (!item || !items.count(*item))
      continue;
    TLineRow& row = rows[*item].emplace_back();
    row.reserve(fields.size() - 1);
    for (std::size_t i = 1; i < fields.size(); ++i)
      row.push_back(fields[i]->Value());
  }
  query->Close();
  return names;
}

// A table read whole into rows by an integer key, the named fields each.
std::unordered_map<std::int64_t, TLineRow> ReadLookup(const kestro::TKESTRODatabase& database, const char* table,
                                                      const char* keyName, const std::vector<const char*>& names) {
  auto data = LedgerTable(database, std::string("tblLookup") + table, std::string(table) + ".DAT");
  data->Open();
  plat::TField* key = data->FieldByName(keyName);
  std::vector<plat::TField*> fields;
  for (const char* name : names)
    fields.push_back(data->FieldByName(name));
  std::unordered_map<std::int64_t, TLineRow> rows;
  for (; !data->Eof(); data->Next())
    if (const std::optional<std::int64_t> id = KeyOf(key)) {
      // Values are stored in the order of the names given. Were an ID to occur twice, its second
      // set would follow the first, and readers would still get the first.
      TLineRow& row = rows[*id];
      for (plat::TField* field : fields)
        row.push_back(field->Value());
    }
  data->Close();
  return rows;
}

}  // namespace

// The receipts a line half's lines come from, by section, and the query
// that chose them: the two halves mostly ask the same and share the answer.
struct TrptMtlResUsage::TReceiptChoice {
  struct TReceipt {
    std::int64_t Section;
    int Position;
    bool HasLines;
  };
  // The text of the query that filled Receipts, compared to decide whether the second half can use
  // the same answer.
  std::vector<std::string> SQL;
  std::unordered_map<std::int64_t, TReceipt> Receipts;
};

void TrptMtlResUsage::LoadReceiptLines(bool materials, const std::unordered_set<std::int64_t>& sections,
                                       TLineCache& cache, TReceiptChoice& choice) const {
  // Which receipts count, and for which section: by receipt the sections
  // themselves; otherwise the receipts half's own FROM and WHERE, with the
  // conditions the wizard put there.
  std::unordered_map<std::int64_t, TReceiptChoice::TReceipt> receipts;
  if (by_ == TUsageBy::Receipt) {
    // HasLines starts as true because the by-receipt line query reads the line table without an
    // outer join, so a receipt without lines must add no empty row.
    for (std::int64_t id : sections)
      receipts[id] = {id, 0, true};
  } else {
    std::vector<std::string> sql = {"SELECT MR.ReceiptID, " + ReceiptsKey(by_, materials).Column + " SectionKey",
                                    "FROM MReceipt MR"};
    // Of the receipts half just the WHERE lines are kept; its joins and sort are not needed to
    // pick receipts. A condition added there may therefore refer to MR columns alone.
    for (const std::string& line :
         WithoutSectionCondition((materials ? mtl_ : res_)->SQL(), ReceiptsKey(by_, materials), true))
      if (line.rfind("WHERE ", 0) == 0)
        sql.push_back(line);
    // By order and by item both halves use the same key column, so unless their added conditions
    // differ the resource half skips this query.
    if (choice.SQL.empty() || sql != choice.SQL) {
      choice.Receipts.clear();
      auto query = LedgerQuery(database_, "qryReceipts");
      query->SetSQL(sql);
      query->Open();
      plat::TField* id = query->Fields()[0];
      plat::TField* section = query->Fields()[1];
      // The position counts the rows read, skipped ones included, and later keeps receipts with
      // equal keys in reading order.
      for (int position = 0; !query->Eof(); query->Next(), ++position) {
        const std::optional<std::int64_t> key = KeyOf(section);
        if (key && sections.count(*key))
          choice.Receipts[id->AsLargeInt()] = {*key, position, false};
      }
      query->Close();
      choice.SQL = std::move(sql);
    }
    // A copy, because the loop below sets HasLines for this half; the other half has to start
    // again from false.
    receipts = choice.Receipts;
  }
  // The lines read straight through; their items or resources join them
  // as the outer joins of the half would.
  const char* table = materials ? "MRecMtl" : "MRecRes";
  // These names must keep the order of the joined list in OpenQueries, as a value is found by the
  // same index in both.
  cache.Joined = materials ? ReadLookup(database_, "Item", "ItemID",
                                        {"ItemNo", "ItemDescription", "WgtAvgCost", "StandardCost", "ItemTypeID"})
                           : ReadLookup(database_, "Resource", "ResourceID", {"ResourceName", "StandardCostHr"});
  auto lines = LedgerTable(database_, std::string("tblLines") + table, std::string(table) + ".DAT");
  lines->Open();
  plat::TField* receiptID = lines->FieldByName("ReceiptID");
  plat::TField* seq = lines->FieldByName("Seq");
  plat::TField* id = lines->FieldByName(materials ? "MaterialItemID" : "ResourceID");
  plat::TField* quantity = lines->FieldByName(materials ? "QtyUsed" : "HoursUsed");
  plat::TField* task = materials ? nullptr : lines->FieldByName("Task");
  // The whole line table is read once and lines of other receipts are dropped by the hash lookup,
  // which avoids a query per section.
  for (; !lines->Eof(); lines->Next()) {
    const auto receipt = receipts.find(receiptID->AsLargeInt());
    if (receipt == receipts.end())
      continue;
    receipt->second.HasLines = true;
    TReceiptLine& line = cache.Receipts[receipt->second.Section].emplace_back();
    line.Receipt = receipt->second.Position;
    // The assignment in the condition is intended: it records whether the value is present and
    // tests it in one go.
    if ((line.HasSeq = !seq->IsNull()))
      line.Seq = seq->AsLargeInt();
    if ((line.HasID = !id->IsNull()))
      line.ID = id->AsLargeInt();
    if ((line.HasQuantity = !quantity->IsNull()))
      line.Quantity = quantity->AsFloat();
    if (task && (line.HasTask = !task->IsNull()))
      line.Task = task->AsString();
  }
  lines->Close();
  // A receipt without lines still brings the outer join's empty row.
  for (const auto& [receiptID, receipt] : receipts)
    if (!receipt.HasLines)
      cache.Receipts[receipt.Section].emplace_back().Receipt = receipt.Position;
}

TrptMtlResUsage::TrptMtlResUsage(const kestro::TKESTRODatabase& database, TUsageBy by, double scale)
    : by_(by), scale_(scale), database_(database), dates_(std::make_unique<TReportDateTexts>()) {
  // The costing method of each item type is read once here. Without the shared lookup tables the
  // map stays empty, and materials are then priced at standard cost.
  if (kestro::TKESTROTable* types = dmLookUps ? dmLookUps->tblItemType : nullptr) {
    if (!types->Active())
      types->Open();
    else if (!kestro::Session().StrictChangeDetection())
      types->Refresh();
    for (types->First(); !types->Eof(); types->Next())
      costingMethods_[IntOf(*types, "ItemTypeID")] = IntOf(*types, "CostingMethod");
  }
  section_ = LedgerQuery(database, "qryMReceipt");
  section_->SetSQL(UsageSectionLines(by));
  dsMReceipt_ = std::make_unique<plat::TDataSource>(section_.get());
  dsMReceipt_->SetName("dsMReceipt");
  // mtl_ and res_ hold the SQL for the caller to change; OpenQueries takes their text and does not
  // open them.
  mtl_ = LedgerQuery(database, "qryMtl");
  mtl_->SetSQL(UsageMaterialLines(by));
  mtl_->SetDataSource(dsMReceipt_.get());
  res_ = LedgerQuery(database, "qryRes");
  res_->SetSQL(UsageResourceLines(by));
  res_->SetDataSource(dsMReceipt_.get());
  mtlLines_ = std::make_unique<plat::TMemoryDataSet>();
  mtlLines_->SetName("mtlLines");
  resLines_ = std::make_unique<plat::TMemoryDataSet>();
  resLines_->SetName("resLines");

  DataSet = section_.get();
  PrintIfEmpty = true;
  UsePrinterPaper(*this);
  // Width and height change places to turn upright paper sideways, as the lines need kUsageRight
  // units.
  std::swap(Paper.Width, Paper.Height);
  AddTitleBand(*this, kUsageTitles[static_cast<int>(by)]);
  TitleBand.Controls().front()->Font.Size = 16;
  TitleBand.Controls().front()->Bounds.Width = 560;
  TitleBand.Height = 50;
  lblDateSelection = TitleBand.Add<plat::TReportLabel>(kUsageRight / 2 - 150, 30, 300, 16);
  lblDateSelection->Name = "lblDateSelection";
  lblDateSelection->Font.Bold = true;
  lblDateSelection->Alignment = plat::TReportAlignment::Center;
  lblSelection = TitleBand.Add<plat::TReportLabel>(kUsageRight - 350, 30, 350, 16);
  lblSelection->Name = "lblSelection";
  lblSelection->Font.Bold = true;
  lblSelection->Alignment = plat::TReportAlignment::Right;
  // Report totals start at zero on each printing; the section's own sums are cleared in
  // Detail.BeforePrint.
  TitleBand.BeforePrint = [this](plat::TReportBand&, bool&) {
    for (double& total : reportTotals_)
      total = 0;
  };

  const char* groupField = SectionKeyField();
  plat::TReportGroup& group = AddGroup(by == TUsageBy::Order ? "Order" : by == TUsageBy::Item ? "Item" : "Receipt");
  group.FieldName = groupField;
  group.Header.Height = 0;
  // Each section row is a group of its own, so its footer follows the
  // section's lines.
  group.HasFooter = true;

  // The materials band is added before the resources band, which is the order of the two blocks
  // under a section.
  BuildSectionBand();
  BuildMaterialBands();
  BuildResourceBands();

  group.Footer.Height = 36;
  AddTotalsLine(group.Footer, "Item Totals:", sectionTotals_);
  group.Footer.Add<plat::TReportLabel>(328, 18, 120, 16, "Per Unit:");
  const double lefts[] = {494, 678, 800};
  // The three section sums divided by the quantity received: 100.00 over 8 units prints 12.50, and
  // with nothing received the line shows zeros.
  for (int i = 0; i < 3; ++i)
    ComputedLabel(
        group.Footer, lefts[i], 18, 70, [this, i] { return Money(Ratio(sectionTotals_[i], Received())); },
        plat::TReportAlignment::Right);

  HasSummary = true;
  Summary.Height = 24;
  AddTotalsLine(Summary, "Report Totals:", reportTotals_);
  AddPageFooter(*this, kUsageRight, TPageFooter::PrintedFirstUnderRule);
}

TrptMtlResUsage::~TrptMtlResUsage() {
  // The line queries are linked to the section query through dsMReceipt_, so they are closed ahead
  // of it.
  res_->Close();
  mtl_->Close();
  section_->Close();
}

// The name has to be a column of the section query for the same TUsageBy; the report's group and
// the cache key both use it.
const char* TrptMtlResUsage::SectionKeyField() const {
  return by_ == TUsageBy::Order ? "OrderID" : by_ == TUsageBy::Item ? "ItemID" : "ReceiptID";
}

void TrptMtlResUsage::OpenQueries() {
  section_->Close();
  section_->Open();
  // Found once per opening: every section and line reads them.
  itemID_ = section_->FieldByName("ItemID");
  sectionKey_ = section_->FieldByName(SectionKeyField());
  received_ = section_->FieldByName(by_ == TUsageBy::Item ? "IQtyReceived" : "QtyReceived");
  perBatch_ = section_->FieldByName("MtlResPerBatch");
  producedPerBatch_ = section_->FieldByName("QtyProducedPerBatch");
  sectionColumns_.clear();
  // BuildSectionBand recorded the names in the constructor; the field pointers are looked up after
  // each opening, because the ones from an earlier opening may no longer hold.
  for (const std::string& name : sectionColumnNames_)
    sectionColumns_.push_back(section_->FieldByName(name));
  // Run for each section, the line queries cost most of the report in the
  // engine's work per run; read once, their rows are dealt out to the sections.
  std::unordered_set<std::int64_t> items, sections;
  // This first pass gathers the items and section keys of the report, so the loaders can skip
  // other rows; First then returns to the start for printing.
  for (section_->First(); !section_->Eof(); section_->Next()) {
    if (const auto item = KeyOf(itemID_))
      items.insert(*item);
    if (const auto key = KeyOf(sectionKey_))
      sections.insert(*key);
  }
  section_->First();
  const struct {
    kestro::TKESTROQuery* Query;
    // A reference to the member pointer, so that assigning through it below replaces the cache of
    // an earlier opening.
    std::unique_ptr<TLineCache>& Cache;
    plat::TMemoryDataSet& Lines;
    bool Materials;
  } halves[] = {{mtl_.get(), mtlCache_, *mtlLines_, true}, {res_.get(), resCache_, *resLines_, false}};
  TReceiptChoice choice;
  for (const auto& half : halves) {
    half.Cache = std::make_unique<TLineCache>();
    TLineCache& cache = *half.Cache;
    cache.Materials = half.Materials;
    const std::vector<std::string> names =
        LoadBills(database_, half.Query->SQL(), half.Materials, items, cache.Bill);
    LoadReceiptLines(half.Materials, sections, cache, choice);
    // Names are compared without regard to case, and a missing one raises an error here rather
    // than giving wrong figures later.
    const auto column = [&names](const char* name) {
      const auto found = std::find_if(names.begin(), names.end(), [name](const std::string& candidate) {
        return kestro::Win1252SameTextNoCase(candidate, name);
      });
      if (found == names.end())
        throw std::logic_error(std::string("A usage line query without ") + name);
      return static_cast<std::size_t>(found - names.begin());
    };
    cache.SeqColumn = column("Seq");
    cache.IDColumn = column(half.Materials ? "MaterialItemID" : "ResourceID");
    cache.QuantityColumn = column(half.Materials ? "Quantity" : "Hours");
    cache.ExtraColumn = column(half.Materials ? "WastePC" : "Task");
    const std::vector<const char*> joined =
        half.Materials ? std::vector<const char*>{"MaterialItemNo", "MaterialItemDescription", "MaterialWgtAvgCost",
                                                  "MaterialStandardCost", "MaterialItemTypeID"}
                       : std::vector<const char*>{"ResourceName", "StandardCostHr"};
    for (const char* name : joined)
      cache.JoinedColumns.push_back(column(name));
    // A section's printed lines, one per group, by their place in the
    // groups worked out when the section is filled.
    half.Lines.Close();
    half.Lines.FieldDefs().Clear();
    // The dataset holds just an index into mtlGroups_ or resGroups_; the figures themselves stay
    // in those vectors.
    half.Lines.FieldDefs().Add("Line", plat::ftInteger);
    half.Lines.Open();
  }
  // Looked up after the field definitions have been rebuilt and the datasets opened, as the row
  // methods read the current line through them.
  mtlLine_ = mtlLines_->FieldByName("Line");
  resLine_ = resLines_->FieldByName("Line");
}

namespace {

double FloatOf(const plat::Variant& value) { return value.IsNullOrEmpty() ? 0 : value.AsDouble(); }
std::string TextOf(const plat::Variant& value) { return value.IsNullOrEmpty() ? std::string() : value.AsString(); }

}  // namespace

void TrptMtlResUsage::FillSectionLines() {
  // A null item or section key finds nothing in the caches, so such a section gets no bill or no
  // receipt rows.
  const std::optional<std::int64_t> item = KeyOf(itemID_);
  const std::optional<std::int64_t> section = KeyOf(sectionKey_);
  // A row's place in the line query's ORDER BY (by receipt without the
  // material); equal keys keep UNION ALL's order: the bill, then the
  // receipts as read.
  struct TPlace {
    // Row points to a TLineRow when Receipt is -1 and to a TReceiptLine otherwise; the casts below
    // depend on this.
    bool HasSeq, HasID;
    std::int64_t Seq, ID;
    int Receipt;  // -1: the bill's row
    const void* Row;
  };
  const bool byID = by_ != TUsageBy::Receipt;
  const auto before = [byID](const TPlace& a, const TPlace& b) {
    // Nulls sort ahead of numbers. Their value was set to 0, so the flag has to be compared as
    // well or a null would tie with a real 0.
    if (a.HasSeq != b.HasSeq || a.Seq != b.Seq)
      return a.HasSeq != b.HasSeq ? !a.HasSeq : a.Seq < b.Seq;
    if (byID && (a.HasID != b.HasID || a.ID != b.ID))
      return a.HasID != b.HasID ? !a.HasID : a.ID < b.ID;
    // The bill's -1 comes ahead of the receipts' positions, which start at 0.
    return a.Receipt < b.Receipt;
  };
  // A group is a run of rows with the same Seq and material or resource.
  const auto sameGroup = [](const TPlace& a, const TPlace& b) {
    // The ID counts here even by receipt, where the sort ignores it: a bill row for one material
    // and a used line for another at the same Seq become two printed lines.
    return a.HasSeq == b.HasSeq && a.Seq == b.Seq && a.HasID == b.HasID && a.ID == b.ID;
  };
  // Static, because the function at below returns a reference that must stay valid.
  static const plat::Variant kNull;
  mtlGroups_.clear();
  resGroups_.clear();
  for (TLineCache* cache : {mtlCache_.get(), resCache_.get()}) {
    // The caches are null until OpenQueries has run.
    if (!cache)
      continue;
    std::vector<TPlace> places;
    if (const auto bill = item ? cache->Bill.find(*item) : cache->Bill.end(); bill != cache->Bill.end())
      for (const TLineRow& row : bill->second) {
        const plat::Variant &seq = row[cache->SeqColumn], &id = row[cache->IDColumn];
        places.push_back({!seq.IsNullOrEmpty(), !id.IsNullOrEmpty(), seq.IsNullOrEmpty() ? 0 : seq.AsInt64(),
                          id.IsNullOrEmpty() ? 0 : id.AsInt64(), -1, &row});
      }
    if (const auto used = section ? cache->Receipts.find(*section) : cache->Receipts.end();
        used != cache->Receipts.end())
      for (const TReceiptLine& line : used->second)
        places.push_back({line.HasSeq, line.HasID, line.HasSeq ? line.Seq : 0, line.HasID ? line.ID : 0,
                          line.Receipt, &line});
    // The sort must be stable: lines of one receipt with equal keys compare as equal, and they are
    // to stay in the order read.
    std::stable_sort(places.begin(), places.end(), before);
    // The running values of a group: the bill's figures from its row, the
    // receipts' use summed, the tasks joined; the rest from its last row.
    double perUnit = 0, extra = 0, used = 0;
    std::string task;
    for (std::size_t i = 0; i < places.size(); ++i) {
      const TPlace& place = places[i];
      const TLineRow* joined = nullptr;
      if (place.Receipt < 0) {
        const TLineRow& row = *static_cast<const TLineRow*>(place.Row);
        joined = &row;
        perUnit = PerUnit(FloatOf(row[cache->QuantityColumn]));
        if (cache->Materials) {
          extra = FloatOf(row[cache->ExtraColumn]);
        } else if (const std::string text = TextOf(row[cache->ExtraColumn]);
                   text.find_first_not_of(' ') != std::string::npos) {
          task = text;
        }
      } else {
        const TReceiptLine& line = *static_cast<const TReceiptLine*>(place.Row);
        used += line.HasQuantity ? line.Quantity : 0;
        // Text already contained in the joined tasks is not added again: Cut, Weld and Cut give
        // Cut | Weld.
        if (!cache->Materials && line.HasTask && line.Task.find_first_not_of(' ') != std::string::npos &&
            task.find(line.Task) == std::string::npos)
          task = task.empty() ? line.Task : task + " | " + line.Task;
      }
      // The group is still open while the next row matches; the last row falls through and writes
      // the printed line.
      if (i + 1 < places.size() && sameGroup(place, places[i + 1]))
        continue;
      // The item's or resource's columns: the bill row's own, or the
      // receipt line's joined ones (none when it names nothing known).
      const TLineRow* lookup = nullptr;
      if (!joined && place.HasID)
        if (const auto found = cache->Joined.find(place.ID); found != cache->Joined.end())
          lookup = &found->second;
      // Gives joined column k from either source. For materials 0 to 4 are number, description,
      // average cost, standard cost and item type; for resources 0 and 1 are name and cost per
      // hour.
      const auto at = [&](std::size_t k) -> const plat::Variant& {
        if (joined)
          return (*joined)[cache->JoinedColumns[k]];
        return lookup ? (*lookup)[k] : kNull;
      };
      if (cache->Materials) {
        // Costing method 1 takes the weighted average cost; other methods, and item types not in
        // the map, take the standard cost.
        const auto method = costingMethods_.find(static_cast<int>(FloatOf(at(4))));
        const bool average = method != costingMethods_.end() && method->second == 1;
        mtlGroups_.push_back({TextOf(at(0)), TextOf(at(1)), FloatOf(at(average ? 2 : 3)), perUnit, extra, used});
      } else {
        resGroups_.push_back({std::move(task), TextOf(at(0)), FloatOf(at(1)), perUnit, used});
      }
      perUnit = extra = used = 0;
      // The text may have been moved out above, which leaves it unspecified, so it is cleared
      // before the next group uses it.
      task.clear();
    }
  }
  // The index n stands for the n-th group of this section. The vectors are rebuilt for the next
  // section, so the indexes hold for the current one alone.
  for (auto [lines, count] : {std::pair{mtlLines_.get(), mtlGroups_.size()}, std::pair{resLines_.get(), resGroups_.size()}}) {
    lines->EmptyDataSet();
    for (std::size_t i = 0; i < count; ++i)
      lines->AppendRecord({plat::Variant(static_cast<int>(i))});
    lines->First();
  }
}

double TrptMtlResUsage::Received() const { return received_->AsFloat(); }

double TrptMtlResUsage::PerUnit(double quantity) const {
  // A bill may be stated per batch instead of per unit: 50 for a batch of 20 gives 2.5 per unit,
  // and a batch size of 0 gives 0.
  if (!perBatch_->AsBoolean())
    return quantity;
  return Ratio(quantity, producedPerBatch_->AsFloat());
}

// The labels keep the pointer and read the sums when they print, so totals must be an array that
// lives as long as the report. Its entries are standard cost, actual cost and variance.
void TrptMtlResUsage::AddTotalsLine(plat::TReportBand& band, const char* caption, const double* totals) {
  band.Add<plat::TReportLabel>(328, 2, 160, 16, caption);
  const double lefts[] = {494, 678, 800};
  for (int i = 0; i < 3; ++i)
    ComputedLabel(
        band, lefts[i], 2, 70, [totals, i] { return Money(totals[i]); }, plat::TReportAlignment::Right);
  // Worked out from the summed costs: a variance of 1.50 on a standard of 37.50 prints 4. A
  // material or resource line compares quantities or hours instead.
  ComputedLabel(
      band, 754, 2, 44, [totals] { return Percent(Ratio(totals[2], totals[0]) * 100); }, plat::TReportAlignment::Right);
}

namespace {

// Headings shown with the values under them (55 high), or only the values
// (17 high); units scaled and rounded half to even.
void ShowHeadings(plat::TReportBand& band, bool shown, const std::vector<plat::TReportControl*>& headings,
                  const std::vector<plat::TReportControl*>& values, double scale) {
  for (plat::TReportControl* heading : headings)
    heading->Visible = shown;
  // With headings the values move below the rule at 34; 38 plus their height of 16 fits in the 55
  // units.
  for (plat::TReportControl* value : values)
    value->Bounds.Top = shown ? 38 : 0;
  band.Height = RoundEven((shown ? 55 : 17) * scale, 0);
}

}  // namespace

void TrptMtlResUsage::BuildSectionBand() {
  struct TSectionColumn {
    const char* Heading;
    const char* Field;
    double Left, Width;
    bool Right;
  };
  // The field names must exist in the section query for the same TUsageBy, or the lookup in
  // OpenQueries will not find them.
  std::vector<TSectionColumn> columns;
  if (by_ == TUsageBy::Order)
    columns = {{"Order no.", "MfgOrderNo", 0, 70, false},           {"Item no.", "ItemNo", 72, 90, false},
               {"Description", "ItemDescription", 164, 260, false}, {"Ordered", "QtyOrdered", 426, 70, true},
               {"Received", "QtyReceived", 498, 70, true},          {"Status", "OrderStatus", 580, 80, false}};
  else if (by_ == TUsageBy::Item)
    columns = {{"Item no.", "ItemNo", 0, 90, false},
               {"Description", "ItemDescription", 92, 260, false},
               {"Ordered", "IQtyOrdered", 354, 70, true},
               {"Received", "IQtyReceived", 426, 70, true}};
  else
    columns = {{"Order no.", "MfgOrderNo", 0, 70, false},           {"Item no.", "ItemNo", 72, 90, false},
               {"Description", "ItemDescription", 164, 260, false}, {"Ordered", "QtyOrdered", 426, 70, true},
               {"Received", "QtyReceived", 498, 70, true},          {"Date", "ReceiptDate", 580, 76, false},
               {"Receipt no.", "ReceiptNo", 666, 80, false}};
  HasColumnHeader = true;
  ColumnHeader.Height = 22;
  for (double top : {0.0, 20.0})
    ColumnHeader.Add<plat::TReportShape>(0, top, kUsageRight, 1)->Shape = plat::TReportShape::HorizontalLine;
  // A new page needs the line headings again, so the flags are cleared for the lines that follow.
  ColumnHeader.BeforePrint = [this](plat::TReportBand&, bool&) {
    mtlHeadingShown_ = false;
    resHeadingShown_ = false;
    // A line that did not fit opens this page: it is measured again after
    // the page header, so it takes the headings now.
    if (mtlPending_)
      ShowHeadings(*mtlPending_, true, mtlHeadings_, mtlValues_, scale_);
    if (resPending_)
      ShowHeadings(*resPending_, true, resHeadings_, resValues_, scale_);
  };
  Detail.Height = 20;
  for (const TSectionColumn& column : columns) {
    const auto align = column.Right ? plat::TReportAlignment::Right : plat::TReportAlignment::Left;
    ColumnHeader.Add<plat::TReportLabel>(column.Left, 3, column.Width, 16, column.Heading)->Alignment = align;
    const std::string field = column.Field;
    // The label keeps an index rather than a field, because the fields do not exist until
    // OpenQueries fills sectionColumns_ in this same order.
    const std::size_t index = sectionColumnNames_.size();
    sectionColumnNames_.push_back(field);
    ComputedLabel(
        Detail, column.Left, 2, column.Width,
        [this, field, index] {
      plat::TField* f = sectionColumns_[index];
      if (f->IsNull())
        return std::string();
      if (field == "OrderStatus")
        return OrderStatusText(f->AsInteger());
      if (field == "ReceiptDate")
        return dates_->Text(f->AsFloat());
      // This matches the four quantity columns, with or without the leading I; a new column with
      // Qty in its name would print as a number too.
      if (field.find("Qty") != std::string::npos)
        return Plain(f->AsFloat());
      return f->AsString();
        },
        align)
        ->Font.Bold = true;
  }
  Detail.BeforePrint = [this](plat::TReportBand&, bool&) {
    // The line datasets have to be filled before the material and resource bands below this
    // section start to read them.
    FillSectionLines();
    mtlHeadingShown_ = false;
    resHeadingShown_ = false;
    // The three sums must be zero before the first line, since the row methods and band footers
    // add to them.
    for (double* totals : {mtlTotals_, resTotals_, sectionTotals_})
      for (int i = 0; i < 3; ++i)
        totals[i] = 0;
  };
}

namespace {

// A line band's headings (group captions, column headings, a rule) and its
// value labels, which sit under the headings or at the top.
void AddLineBand(plat::TReportBand& band, const TUsageColumn* columns, std::size_t count,
                 const std::vector<std::pair<const char*, std::pair<double, double>>>& captions,
                 std::vector<plat::TReportControl*>& headings, std::vector<plat::TReportControl*>& values) {
  // Captions sit at 0, column headings at 17 and the rule at 34. ShowHeadings hides or shows the
  // three kinds together, so each one goes into headings.
  for (const auto& [caption, span] : captions) {
    auto* label = band.Add<plat::TReportLabel>(span.first, 0, span.second, 16, caption);
    label->Alignment = plat::TReportAlignment::Center;
    headings.push_back(label);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const auto align = columns[i].Right ? plat::TReportAlignment::Right : plat::TReportAlignment::Left;
    auto* heading = band.Add<plat::TReportLabel>(columns[i].Left, 17, columns[i].Width, 16, columns[i].Heading);
    heading->Alignment = align;
    headings.push_back(heading);
    auto* value = band.Add<plat::TReportLabel>(columns[i].Left, 0, columns[i].Width, 16);
    value->Alignment = align;
    // The row methods write texts by index, so values must follow the order of the column table.
    values.push_back(value);
  }
  auto* rule = band.Add<plat::TReportShape>(0, 34, kUsageRight - 100, 1);
  rule->Shape = plat::TReportShape::HorizontalLine;
  headings.push_back(rule);
}

}  // namespace

void TrptMtlResUsage::BuildMaterialBands() {
  plat::TReportSubDetail& materials = AddSubDetail("Materials");
  materials.DataSet = mtlLines_.get();
  materials.PrintIfEmpty = false;
  materials.Band.BeforePrint = [this](plat::TReportBand& band, bool& print) { MaterialRow(band, print); };
  // The line is no longer waiting once it has been dealt with, and the headings count as shown
  // when it really printed.
  materials.Band.AfterPrint = [this](plat::TReportBand&, bool printed) {
    mtlPending_ = nullptr;
    mtlHeadingShown_ = mtlHeadingShown_ || printed;
  };
  // The caption spans follow the columns: 318 plus 246 ends at 564 with the standard cost, 566
  // plus 184 at 750 with the actual cost, and 754 plus 116 at 870 with the variance.
  AddLineBand(materials.Band, kMtlColumns, std::size(kMtlColumns),
              {{"----------------------- Standard -----------------------", {318, 246}},
               {"------------------ Actual -------------------", {566, 184}},
               {"----- Variance -----", {754, 116}}},
              mtlHeadings_, mtlValues_);
  materials.HasFooter = true;
  materials.Footer.Height = 22;
  AddTotalsLine(materials.Footer, "Materials Totals:", mtlTotals_);
  // The band's sums move up once per section, so this must happen before the section footer prints
  // them. A section without materials would add zeros in any case.
  materials.Footer.BeforePrint = [this](plat::TReportBand&, bool&) {
    for (int i = 0; i < 3; ++i) {
      sectionTotals_[i] += mtlTotals_[i];
      reportTotals_[i] += mtlTotals_[i];
    }
  };
}

void TrptMtlResUsage::BuildResourceBands() {
  plat::TReportSubDetail& resources = AddSubDetail("Resources");
  resources.DataSet = resLines_.get();
  resources.PrintIfEmpty = false;
  resources.Band.BeforePrint = [this](plat::TReportBand& band, bool& print) { ResourceRow(band, print); };
  // The resource band keeps its own waiting line and heading flag, so its headings appear
  // independently of those for materials.
  resources.Band.AfterPrint = [this](plat::TReportBand&, bool printed) {
    resPending_ = nullptr;
    resHeadingShown_ = resHeadingShown_ || printed;
  };
  AddLineBand(resources.Band, kResColumns, std::size(kResColumns),
              {{"-------------- Standard --------------", {318, 246}},
               {"--------------- Actual ----------------", {566, 184}},
               {"----- Variance -----", {754, 116}}},
              resHeadings_, resValues_);
  resources.HasFooter = true;
  resources.Footer.Height = 22;
  AddTotalsLine(resources.Footer, "Resources Totals:", resTotals_);
  // Added on top of what the materials footer put there, so the section footer covers materials
  // and resources together.
  resources.Footer.BeforePrint = [this](plat::TReportBand&, bool&) {
    for (int i = 0; i < 3; ++i) {
      sectionTotals_[i] += resTotals_[i];
      reportTotals_[i] += resTotals_[i];
    }
  };
}

void TrptMtlResUsage::MaterialRow(plat::TReportBand& band, bool&) {
  // The current dataset row supplies the index written by FillSectionLines for this section.
  const TMtlLine& line = mtlGroups_[static_cast<std::size_t>(mtlLine_->AsInteger())];
  const TMtlUsage m = MaterialUsage(Received(), line.PerUnit, line.WastePC, line.Actual, line.UnitCost);
  // Rounding here is for display; the costs were worked out in MaterialUsage from the unrounded
  // quantities. The order must match kMtlColumns.
  const std::string texts[] = {line.Number,
                               line.Name,
                               UnitCostText(line.UnitCost),
                               Plain(RoundEven(line.PerUnit, 4)),
                               Plain(line.WastePC),
                               Plain(RoundEven(m.Standard, 2)),
                               Money(m.StandardCost),
                               Plain(RoundEven(m.ActualWastePC, 2)),
                               Plain(line.Actual),
                               Money(m.ActualCost),
                               Percent(m.VariancePC),
                               Money(m.Variance)};
  for (std::size_t i = 0; i < mtlValues_.size(); ++i)
    mtlValues_[i]->Text = texts[i];
  // This sets the band's height, so it has to happen before the band is printed.
  ShowHeadings(band, !mtlHeadingShown_, mtlHeadings_, mtlValues_, scale_);
  // The sums add costs already rounded to cents, so they agree with the printed lines.
  mtlTotals_[0] += m.StandardCost;
  mtlTotals_[1] += m.ActualCost;
  mtlTotals_[2] += m.Variance;
  // Marks the line as waiting until AfterPrint; if a column header prints in between, it gives
  // this band the headings without touching the sums.
  mtlPending_ = &band;
}

void TrptMtlResUsage::ResourceRow(plat::TReportBand& band, bool&) {
  const TResLine& line = resGroups_[static_cast<std::size_t>(resLine_->AsInteger())];
  // Received units turn the bill's hours per unit into standard hours, while the actual hours are
  // the sum over the section's receipts.
  const TResUsage r = ResourceUsage(Received(), line.HoursPerUnit, line.Actual, line.CostHr);
  const std::string texts[] = {line.Task,
                               line.Name,
                               CostHrText(line.CostHr),
                               Plain(RoundEven(line.HoursPerUnit, 4)),
                               Plain(RoundEven(r.StandardHours, 2)),
                               Money(r.StandardCost),
                               Plain(RoundEven(r.ActualPerUnit, 4)),
                               Plain(RoundEven(line.Actual, 2)),
                               Money(r.ActualCost),
                               Percent(r.VariancePC),
                               Money(r.Variance)};
  for (std::size_t i = 0; i < resValues_.size(); ++i)
    resValues_[i]->Text = texts[i];
  // Headings go with the section's first resource line, or with the first one on a new page.
  ShowHeadings(band, !resHeadingShown_, resHeadings_, resValues_, scale_);
  resTotals_[0] += r.StandardCost;
  resTotals_[1] += r.ActualCost;
  resTotals_[2] += r.Variance;
  resPending_ = &band;
}

}  // namespace qv7
