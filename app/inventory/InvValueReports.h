// The inventory valuation reports: the present stock of "IBalance" valued
// at each item's cost by its type's costing method (standard cost for
// method 2, else the weighted average), values rounded to cents half away
// from zero. One family of six forms that differ in what a row is (an item
// or an item in a warehouse) and how rows are grouped; each runs one query
// qryIBalance whose empty WHERE line the wizard fills. They read only. GUI
// thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROQuery;
}  // namespace kestro

namespace qv7 {

// An item's unit cost by its type's costing method, and a row's value.
double ValuationUnitCost(int costingMethod, double standardCost, double averageCost);
double ValuationValue(double unitCost, double quantity);

// What the inventory reports share: the query qryIBalance on SQL lines of
// which line WhereLine is the wizard's, the title band with the selection
// caption lblSelection (and the period lblPeriod of the perpetual forms),
// the column headers and the page footer.
class TInvQueryReport : public plat::TReport {
public:
  ~TInvQueryReport() override;
  std::vector<std::string>& SQL() { return sql_; }
  int WhereLine() const { return whereLine_; }
  kestro::TKESTROQuery& qryIBalance() const { return *query_; }
  plat::TReportLabel* lblSelection() const { return lblSelection_; }
  plat::TReportLabel* lblPeriod() const { return lblPeriod_; }
  // Opens the query on the lines as they are now.
  virtual void Select();

protected:
  TInvQueryReport(const kestro::TKESTRODatabase& database, const char* title, std::vector<std::string> sql,
                  int whereLine, bool withSelection, bool withPeriod);
  // Column headings (text, left, width, right-aligned).
  struct THeading {
    const char* Text;
    double Left, Width;
    bool Right = false;
  };
  void AddHeadings(std::initializer_list<THeading> headings);
  plat::TReportFieldText* AddText(plat::TReportBand& band, const char* field, double left, double width,
                                  bool right = false);
  std::unique_ptr<kestro::TKESTROQuery> query_;
  const kestro::TKESTRODatabase& database_;

private:
  std::vector<std::string> sql_;
  int whereLine_;
  plat::TReportLabel* lblSelection_ = nullptr;
  plat::TReportLabel* lblPeriod_ = nullptr;
};

enum class TValuationForm { ByItem, ByItemWhse, ByType, ByTypeItem, ByTypeItemWhse, ByGLAccountItem };

class TrptValuation : public TInvQueryReport {
public:
  TrptValuation(const kestro::TKESTRODatabase& database, TValuationForm form);
  // Reads the item types' costing methods afresh, then opens the query.
  void Select() override;

private:
  TValuationForm form_;
  std::map<std::int32_t, int> methods_;
  int warehouseRows_ = 0;  // of the item being printed
  // The totals, summed as the detail rows print: the item's quantity and
  // value, its type's or account's value, the report's value.
  double itemQuantity_ = 0, itemValue_ = 0, groupValue_ = 0, reportValue_ = 0;
};

#define QV7_VALUATION_FORM(Name, Form)                                                       \
  class Name : public TrptValuation {                                                        \
  public:                                                                                    \
    explicit Name(const kestro::TKESTRODatabase& database) : TrptValuation(database, Form) {} \
  };
QV7_VALUATION_FORM(TrptValueByItem, TValuationForm::ByItem)
QV7_VALUATION_FORM(TrptValueByItemWhse, TValuationForm::ByItemWhse)
QV7_VALUATION_FORM(TrptValueByType, TValuationForm::ByType)
QV7_VALUATION_FORM(TrptValueByTypeItem, TValuationForm::ByTypeItem)
QV7_VALUATION_FORM(TrptValueByTypeItemWhse, TValuationForm::ByTypeItemWhse)
QV7_VALUATION_FORM(TrptValueByGLAccountItem, TValuationForm::ByGLAccountItem)
#undef QV7_VALUATION_FORM

}  // namespace qv7
