// The chart's report rptGLAccounts: every account of the list's order and
// filter with its number, name, type and notes. Made for one run by the
// list and freed with its preview. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro

namespace qv7 {

class TrptGLAccounts : public plat::TReport {
public:
  explicit TrptGLAccounts(const kestro::TKESTRODatabase& database);
  ~TrptGLAccounts();

  // Takes the list's index and filter and opens the table.
  void Select(const std::string& indexName, const std::string& filter, bool filtered);
  kestro::TKESTROTable& tblGLAccnt() const { return *table_; }

private:
  std::unique_ptr<kestro::TKESTROTable> table_;
};

}  // namespace qv7
