// The report "Items - Materials and Resources": per item its bill of
// materials and its resources with each line's cost, the totals of both,
// the item's total and, for items stated per batch, the totals per unit
// produced. A run over the list (its index, filter and filtered flag) skips
// items without lines; a run for one item prints it always. Writes nothing.
// Made for one run and freed with its preview. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TDataSource;
}

namespace qv7 {

class TrptItemsMtlRes : public plat::TReport {
public:
  explicit TrptItemsMtlRes(const kestro::TKESTRODatabase& database);
  ~TrptItemsMtlRes() override;
  // The list run: the list's index, filter text and filtered flag.
  void Select(const std::string& indexName, const std::string& filter, bool filtered);
  // One item, on the primary index.
  void SelectItem(std::int32_t itemID);
  kestro::TKESTROTable& tblItem() const { return *items_; }

private:
  double MaterialUnitCost() const;
  std::unique_ptr<kestro::TKESTROTable> items_, lookupItems_, itemTypes_, resources_, mtl_, res_;
  std::unique_ptr<plat::TDataSource> itemSource_;
  double mtlTotal_ = 0, resTotal_ = 0, itemTotal_ = 0;
  bool mtlHeadings_ = false, resHeadings_ = false, skipped_ = false;
};

}  // namespace qv7
