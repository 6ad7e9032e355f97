// The material and resource usage reports, one family of three forms: by
// order, by item and by receipt. Each section (an order, an item or a
// receipt) compares the item's bill and resource list, scaled by the
// quantity received, with what the receipts recorded as used, both costed
// at today's unit cost; material and resource lines, their totals, the
// section's "Item Totals:" and "Per Unit:", and "Report Totals:". The
// wizard patches qryMReceipt's line 6 (by item also line 11 of the line
// queries) and opens the queries. Writes nothing. GUI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROQuery;
}  // namespace kestro
namespace plat {
class TDataSource;
class TField;
class TMemoryDataSet;
}

namespace qv7 {

class TReportDateTexts;

enum class TUsageBy { Order, Item, Receipt };

// The SQL lines of the three queries of a form. The line queries describe
// a section's lines; the report reads them once for all its sections.
std::vector<std::string> UsageSectionLines(TUsageBy by);
std::vector<std::string> UsageMaterialLines(TUsageBy by);
std::vector<std::string> UsageResourceLines(TUsageBy by);
// Half to even at Places decimals (the platform's default rounding).
double RoundEven(double value, int places);

// One material group's figures. Received: the section's quantity; PerUnit
// and WastePC: the bill line's (per unit already, batch rule applied);
// Actual: the receipts' use; UnitCost: the material's.
struct TMtlUsage {
  double Standard = 0, ActualWastePC = 0, StandardCost = 0, ActualCost = 0, Variance = 0, VariancePC = 0;
};
TMtlUsage MaterialUsage(double received, double perUnit, double wastePC, double actual, double unitCost);
// One resource group's figures, likewise with hours and the cost per hour.
struct TResUsage {
  double StandardHours = 0, ActualPerUnit = 0, StandardCost = 0, ActualCost = 0, Variance = 0, VariancePC = 0;
};
TResUsage ResourceUsage(double received, double hoursPerUnit, double actualHours, double costHr);

class TrptMtlResUsage : public plat::TReport {
public:
  TrptMtlResUsage(const kestro::TKESTRODatabase& database, TUsageBy by, double scale = 1);
  ~TrptMtlResUsage() override;

  TUsageBy By() const { return by_; }
  kestro::TKESTROQuery& qryMReceipt() const { return *section_; }
  // A section's lines as the wizard patches them; OpenQueries reads what
  // they select for every section at once.
  kestro::TKESTROQuery& qryMtl() const { return *mtl_; }
  kestro::TKESTROQuery& qryRes() const { return *res_; }
  // Opens the section query and runs the line queries once for all sections.
  void OpenQueries();

  plat::TReportLabel* lblSelection = nullptr;
  plat::TReportLabel* lblDateSelection = nullptr;

private:
  void BuildSectionBand();
  void BuildMaterialBands();
  void BuildResourceBands();
  void AddTotalsLine(plat::TReportBand& band, const char* caption, const double* totals);
  const char* SectionKeyField() const;
  double Received() const;
  double PerUnit(double quantity) const;
  void MaterialRow(plat::TReportBand& band, bool& print);
  void ResourceRow(plat::TReportBand& band, bool& print);
  struct TLineCache;
  struct TReceiptChoice;
  void LoadReceiptLines(bool materials, const std::unordered_set<std::int64_t>& sections, TLineCache& cache,
                        TReceiptChoice& choice) const;
  void FillSectionLines();

  TUsageBy by_;
  double scale_;
  const kestro::TKESTRODatabase& database_;
  std::unique_ptr<kestro::TKESTROQuery> section_, mtl_, res_;
  std::unique_ptr<plat::TDataSource> dsMReceipt_;
  // The line queries' rows by section, and the current section's lines.
  std::unique_ptr<TLineCache> mtlCache_, resCache_;
  std::unique_ptr<plat::TMemoryDataSet> mtlLines_, resLines_;
  std::map<int, int> costingMethods_;  // item type -> costing method
  // The section query's fields, found once per opening: the keys, the
  // quantity and batch figures, and the printed columns by place.
  plat::TField *itemID_ = nullptr, *sectionKey_ = nullptr, *received_ = nullptr, *perBatch_ = nullptr,
               *producedPerBatch_ = nullptr;
  std::vector<std::string> sectionColumnNames_;
  std::vector<plat::TField*> sectionColumns_;
  std::unique_ptr<TReportDateTexts> dates_;

  // The current section's groups, one printed line each: a material's bill
  // figures, its use summed over the receipts, and the columns of its item.
  struct TMtlLine {
    std::string Number, Name;
    double UnitCost = 0, PerUnit = 0, WastePC = 0, Actual = 0;
  };
  struct TResLine {
    std::string Task, Name;
    double CostHr = 0, HoursPerUnit = 0, Actual = 0;
  };
  std::vector<TMtlLine> mtlGroups_;
  std::vector<TResLine> resGroups_;
  plat::TField *mtlLine_ = nullptr, *resLine_ = nullptr;  // the line's place among them

  // Running values of one layout.
  bool mtlHeadingShown_ = false, resHeadingShown_ = false;
  // A line band between its BeforePrint and AfterPrint: a page break there
  // gives it the headings.
  plat::TReportBand *mtlPending_ = nullptr, *resPending_ = nullptr;
  double mtlTotals_[3] = {}, resTotals_[3] = {}, sectionTotals_[3] = {}, reportTotals_[3] = {};
  std::vector<plat::TReportControl*> mtlHeadings_, resHeadings_, mtlValues_, resValues_;
};

// The three forms under their own names.
class TrptMtlResUsageByOrder : public TrptMtlResUsage {
public:
  explicit TrptMtlResUsageByOrder(const kestro::TKESTRODatabase& database, double scale = 1)
      : TrptMtlResUsage(database, TUsageBy::Order, scale) {}
};
class TrptMtlResUsageByItem : public TrptMtlResUsage {
public:
  explicit TrptMtlResUsageByItem(const kestro::TKESTRODatabase& database, double scale = 1)
      : TrptMtlResUsage(database, TUsageBy::Item, scale) {}
};
class TrptMtlResUsageByReceipt : public TrptMtlResUsage {
public:
  explicit TrptMtlResUsageByReceipt(const kestro::TKESTRODatabase& database, double scale = 1)
      : TrptMtlResUsage(database, TUsageBy::Receipt, scale) {}
};

}  // namespace qv7
