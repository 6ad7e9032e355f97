// The list reports of the vendors and customers lists (rptVendors,
// rptCustomers): every row of the list's order and filter with number,
// name, phone and notes (word-wrapped). Made for one run by the list and
// freed with its preview. GUI thread only.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "app/ledger/ListReport.h"
#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro

namespace qv7 {

class TTableListReport : public plat::TReport {
public:
  // Table Schema ("Vendor") read through component Component with Fields.
  TTableListReport(const kestro::TKESTRODatabase& database, const char* component, const char* schema,
                   const char* fields, const char* title, std::initializer_list<TReportColumn> columns);
  ~TTableListReport();
  // Takes the list's index and filter and opens the table.
  void Select(const std::string& indexName, const std::string& filter, bool filtered);
  kestro::TKESTROTable& Table() const { return *table_; }

private:
  std::unique_ptr<kestro::TKESTROTable> table_;
};

class TrptVendors : public TTableListReport {
public:
  explicit TrptVendors(const kestro::TKESTRODatabase& database);
  kestro::TKESTROTable& tblVendor() const { return Table(); }
};

}  // namespace qv7
