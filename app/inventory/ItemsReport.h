// The items list's report rptItems: every item of the list's order and
// filter with number, description, tax codes and both costs. Made for one
// run by the list and freed with its preview. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro

namespace qv7 {

class TrptItems : public plat::TReport {
public:
  explicit TrptItems(const kestro::TKESTRODatabase& database);
  ~TrptItems();
  // Takes the list's index and filter and opens the table.
  void Select(const std::string& indexName, const std::string& filter, bool filtered);
  kestro::TKESTROTable& tblItem() const { return *table_; }

private:
  std::unique_ptr<kestro::TKESTROTable> table_;
};

}  // namespace qv7
