// The printed AR invoice rptARInvoice: for each invoice of the print run's
// selection, from a new page, the company's heading (with its logo when
// there is one), the title ("Invoice", "Credit Note", or "Tax Invoice"
// where the user's country is Australia), the sold-to and ship-to boxes,
// the invoice number, warehouse, purchase order, description and date,
// then its lines, then the subtotal, the taxes, the amount, the currency,
// the terms and the customer's message, and the company's invoice message
// at the bottom of the page. A page that breaks inside an invoice's lines
// starts with the heading and "Page " + its page within the invoice; every
// page ends with the company's name, tax number, address and phone.
// Printed, never previewed; made for one run. GUI thread only.
#pragma once

#include <cstdint>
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

// The run's selection, qryARInv: the unprinted invoices with their
// customer, ship-to, warehouse, currency and taxes, in the text order of
// their numbers. Line 13 (from 0) is the WHERE line the list replaces to
// print one invoice.
std::vector<std::string> ARInvoicesPrintSelection();
inline constexpr int kARInvoicesPrintWhereLine = 13;

// What an invoice of the selection prints besides its fields.
struct TARInvoicePrintTexts {
  std::string AddressLine2P, AddressLine3P, AddressLine4P;
  std::string ShiptoAddressLine2P, ShiptoAddressLine3P, ShiptoAddressLine4P;
  std::string Terms;
  std::string Tax1DescriptionRate, Tax2DescriptionRate;
  plat::Currency Tax1Amount, Tax2Amount, Subtotal;
};
TARInvoicePrintTexts ARInvoicePrintTexts(const plat::TDataSet& invoice);

// "Tax Invoice" where the user's country is Australia; else "Invoice" for
// an amount of 0 or more and "Credit Note" below.
std::string ARInvoiceTitle(plat::Currency amount);
// The line's letters (TaxCodes, up to three) that are Tax1Code or Tax2Code,
// in order, at most two.
std::string ApplicableTaxCodes(const std::string& lineCodes, const std::string& tax1Code,
                               const std::string& tax2Code);
// The company's address: AddressLine1, then ", " + AddressLine2 and ", " +
// AddressLine3 where not empty.
std::string CompanyAddressText(const plat::TDataSet& company);

// The export of one printed invoice as rows (the list's "Exp&ort Selected
// Invoice..."): the company's heading with "Invoice" or "Credit Note", the
// sold-to and ship-to columns with the number, warehouse and purchase
// order, the description and date, the lines, the sums, the currency, the
// terms, the company's message and its footing; cells joined by Separator,
// texts quoted. Raises "Invoice not found" when ID is not there.
std::vector<std::string> ARInvoiceExportLines(const kestro::TKESTRODatabase& database, const plat::TDataSet& company,
                                              std::int32_t id, char separator);

class TrptARInvoice : public plat::TReport {
public:
  // Invoices: the selection (open); Company: the company record. The lines
  // are read through a table of the report's own linked by ARInvoiceID.
  TrptARInvoice(const kestro::TKESTRODatabase& database, plat::TDataSet& invoices, const plat::TDataSet& company,
                double scale = 1);
  ~TrptARInvoice() override;
  kestro::TKESTROTable& tblARInvDet() const { return *lines_; }

private:
  int invoicePage_ = 0;
  int linesPrinted_ = 0;
  std::unique_ptr<plat::TDataSource> invoices_;
  std::unique_ptr<kestro::TKESTROTable> lines_, items_;
};

}  // namespace qv7
