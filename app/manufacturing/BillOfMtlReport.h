// The bill-of-materials printout rptBillofMtl: for each selected order, from
// a new page, its header block, its material lines and its resource lines
// with blank "Used" lines to fill in by hand. The first line of each kind
// on a page carries the column headings; a page that breaks inside an
// order's lines starts with a page header naming the order and its page
// number within the order. Every page ends with "Printed at". Printed, never
// previewed; made for one run. GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TDataSource;
}

namespace qv7 {

// The run's selection, qryMOrder: the unprinted orders on order with their
// item's number and description, in order-number order. Line 4 is the
// WHERE line the order list replaces to print one order.
std::vector<std::string> BillsOfMtlSelection();

class TrptBillofMtl : public plat::TReport {
public:
  // Orders: the run's selection (qryMOrder: "SELECT O.*," ... with ItemNo
  // and ItemDescription), open or not; the lines are read through table
  // components of the report's own, linked to it by OrderID. Scale: the
  // screen's pixels per inch / 96 for the band sizes.
  TrptBillofMtl(const kestro::TKESTRODatabase& database, plat::TDataSet& orders, double scale = 1);
  ~TrptBillofMtl() override;

  kestro::TKESTROTable& tblMOrdMtl() const { return *mtl_; }
  kestro::TKESTROTable& tblMOrdRes() const { return *res_; }

private:
  enum class TLines { None, Materials, Resources };
  // The state of one run's layout.
  TLines printing_ = TLines::None;
  int orderPage_ = 0;
  bool headingsDone_ = false;  // the current kind's headings on this page
  bool withHeadings_ = false;  // the line being laid out carries them

  std::unique_ptr<plat::TDataSource> orders_;
  std::unique_ptr<kestro::TKESTROTable> mtl_, res_, items_, resources_;
};

}  // namespace qv7
