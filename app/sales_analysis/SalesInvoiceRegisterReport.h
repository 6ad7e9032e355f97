// The printed sales invoice register TrptSalesInvoiceRegister: the posted AR
// invoices of one fiscal period, one line each in invoice number order with
// the subtotal before taxes, that subtotal in the home currency, the two
// taxes and the total; at the end the home-currency subtotal and the taxes
// totalled by tax and exact rate (50 lines at most, the rest "Other"). The
// wizard rewrites the WHERE line (line 2) and lblPeriod, opens and
// previews. Reads only. GUI thread only.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/Variant.h"
#include "platform/report/Report.h"

namespace kestro {
class TKESTRODatabase;
class TKESTROQuery;
}  // namespace kestro

namespace qv7 {

// The register's four SQL lines, its WHERE line (2) the resource's.
std::vector<std::string> SalesRegisterQueryLines();

class TrptSalesInvoiceRegister : public plat::TReport {
public:
  static constexpr int kTaxEntries = 50;
  struct TTaxTotal {
    int TaxID = 0;  // 0: unused
    double Rate = 0;
    plat::Currency Amount;
  };

  // Opens the lookups' tax table when closed, refreshing it when
  // StrictChangeDetection is off (without the lookups module taxes print
  // without names).
  TrptSalesInvoiceRegister(const kestro::TKESTRODatabase& database, bool strictChangeDetection);
  ~TrptSalesInvoiceRegister() override;

  kestro::TKESTROQuery& qryARInv() const { return *query_; }
  void Open();

  // Entries 1 to 50 (index 0 to 49), the next free number and "Other",
  // as the last generation left them.
  const std::array<TTaxTotal, kTaxEntries>& TaxTotals() const { return taxTotals_; }
  int NextTaxEntry() const { return nextTaxEntry_; }
  plat::Currency OtherTax() const { return other_; }

  plat::TReportLabel* lblPeriod = nullptr;

private:
  void qryARInvCalcFields(plat::TDataSet& row);
  void QuickReportBeforePrint();
  void DetailAfterPrint();
  void SummaryBeforePrint(plat::TReportBand& band);
  void AddTax(int taxID, double rate, plat::Currency amount);

  std::unique_ptr<kestro::TKESTROQuery> query_;
  std::array<TTaxTotal, kTaxEntries> taxTotals_{};
  int nextTaxEntry_ = 1;
  plat::Currency other_;
  plat::TReportExpression* sumSubDomestic_ = nullptr;
  plat::TReportLabel *lblReportTotal_ = nullptr, *lblSubDomestic_ = nullptr;
  plat::TReportShape* taxRule_ = nullptr;
  std::vector<plat::TReportLabel*> lblTaxTotal_;  // lblTaxTotal1..51
};

}  // namespace qv7
