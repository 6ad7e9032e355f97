// The vendors list's report rptVendors: every vendor of the list's order
// and filter with number, name, phone and notes (word-wrapped). Made for
// one run by the list and freed with its preview. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro

namespace qv7 {

class TrptVendors : public plat::TReport {
public:
  explicit TrptVendors(const kestro::TKESTRODatabase& database);
  ~TrptVendors();
  // Takes the list's index and filter and opens the table.
  void Select(const std::string& indexName, const std::string& filter, bool filtered);
  kestro::TKESTROTable& tblVendor() const { return *table_; }

private:
  std::unique_ptr<kestro::TKESTROTable> table_;
};

}  // namespace qv7
