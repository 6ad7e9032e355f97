// The vendor types list's report rptVendorTypes: every type in name order.
// Made for one run by the list and freed with its preview. GUI thread only.
#pragma once

#include <memory>

#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROQuery;
}  // namespace kestro

namespace qv7 {

class TrptVendorTypes : public plat::TReport {
public:
  explicit TrptVendorTypes(const kestro::TKESTRODatabase& database);
  ~TrptVendorTypes();
  void Select();

private:
  std::unique_ptr<kestro::TKESTROQuery> query_;
};

}  // namespace qv7
