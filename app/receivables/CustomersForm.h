// The customers list frmCustomers: every customer with its balance, in name
// or number order, with New and Edit through the customer dialog, the
// delete of a customer with its balance row, contacts and ship-tos, the
// filter dialog frmCustomersFilter, Find and type-ahead through the
// customer picker, the customer's orders, shipments, invoices and payments,
// and the list report rptCustomers. One per open company, hidden when
// closed. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/payables/PartyList.h"
#include "app/payables/VendorsFilterForm.h"
#include "app/payables/VendorsReport.h"

namespace qv7 {

class TMasterChecks;

class TfrmCustomers : public TPartyList {
public:
  explicit TfrmCustomers(TfrmQV7& main);
  ~TfrmCustomers() override;

  void mnuPrintClick() override;
  // The delete rule: confirmation, then an AR invoice or a sales order
  // refuses; otherwise the customer goes with what belongs to it.
  void tblCustomerBeforeDelete() { CheckDelete(); }

protected:
  TRecordDialog* NewDialog() override;
  TSearchPicker& Picker() override;
  std::string InUse(std::int32_t customerID) override;
  void DeleteRow(std::int32_t customerID) override;

private:
  std::unique_ptr<TMasterChecks> checks_;
};

// The customers list's filter dialog: salesman, type, currency, price list
// and the suspended choice ("No": "(Suspended = false)").
class TfrmCustomersFilter : public TListFilter {
public:
  TfrmCustomersFilter();
  std::int32_t SelectedSalesmanID() const { return Selected(0).value_or(0); }
  std::int32_t SelectedCustomerTypeID() const { return Selected(1).value_or(0); }
  std::int32_t SelectedCurrencyID() const { return Selected(2).value_or(0); }
  std::int32_t SelectedPriceListID() const { return Selected(3).value_or(0); }
};

// The filter text of a choice of the customers filter.
std::string CustomersFilterText(std::optional<std::int32_t> salesmanID, std::optional<std::int32_t> customerTypeID,
                                std::optional<std::int32_t> currencyID, std::optional<std::int32_t> priceListID,
                                TSuspendedChoice suspended);

class TrptCustomers : public TTableListReport {
public:
  explicit TrptCustomers(const kestro::TKESTRODatabase& database);
  kestro::TKESTROTable& tblCustomer() const { return Table(); }
};

// Opens the customers list from another window on a customer, as the main
// menu and the entry dialogs' customer buttons do.
void ShowCustomers(TfrmQV7& main, std::int32_t customerID);

}  // namespace qv7
