// AR Statements: for each customer flagged to receive one (or the one
// chosen), a statement from a new page of its open invoices with their due
// dates, in the customer's own currency, and its message. A statement that
// runs on repeats its heading with "Page n". Customers short of the
// minimum owing or days old are left out whole. GUI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/payables/AgedPayablesReport.h"

namespace qv7 {

// The address lines under the customer's first: the city line (City, ", "
// + StateProv, five blanks + ZipCode) and the country follow AddressLine2
// when it is set, else take its place.
struct TStatementAddress {
  std::string Line2, Line3, Line4;
};
TStatementAddress StatementAddress(const std::string& line2, const std::string& city, const std::string& state,
                                   const std::string& zip, const std::string& country);
// An invoice's description as printed: as stored, or "Invoice" (amount 0
// or more) and "Credit Note" when empty.
std::string StatementDescription(const std::string& description, plat::Currency amount);

class TrptARStatements : public plat::TReport {
public:
  // Company: the company record whose name and address head each page.
  TrptARStatements(const kestro::TKESTRODatabase& database, const plat::TDataSet& company);
  ~TrptARStatements() override;
  // Narrows the query (the flagged customers unless one is chosen), sets
  // the as-of date and minimums, and opens it.
  void Select(const TAPReportSelection& selection);
  kestro::TKESTROQuery& qryARInv() const { return *query_; }

private:
  std::string Field(const char* name) const;
  std::unique_ptr<kestro::TKESTROQuery> query_;
  std::map<std::int32_t, std::string> currencyNames_;
  std::string company_[4];
  std::string asOf_;
  TPartyAges partyAges_;
  bool listed_ = true, printedRows_ = false;
  int printedCustomers_ = 0, customerPage_ = 1;
  plat::Currency owing_;
  TReportDateTexts dates_;
};

}  // namespace qv7
