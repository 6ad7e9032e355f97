// The order report wizards: frmSOReports ("Sales Order Reports": Order
// Status, Order Detail, Backorders by Item, Quantity Available) on a base
// the purchase order reports wizard shares, whose options are an order
// status ("On Order" at each showing), a party (customer or vendor), an
// item, an item type and "Below Minimum", each report asking for some of
// them in its own order. Delete in a box clears it. Writes no table. GUI
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/ReportWizard.h"
#include "app/sales_orders/SalesOrderReports.h"

class QCheckBox;
class QVBoxLayout;

namespace qv7 {

// What the wizards hand the quantity available report.
struct TAvailableChoice {
  std::int32_t ItemTypeID = 0, ItemID = 0;
  std::string TypeName, ItemText;
  bool BelowMinimum = false;
};
// The report made and the opening of its query.
struct TAvailableRun {
  std::unique_ptr<plat::TReport> Form;
  std::function<void()> Open;
};
using TAvailableMaker = std::function<TAvailableRun(const kestro::TKESTRODatabase&, const TAvailableChoice&)>;
// Installs the maker of the quantity available report (the purchase
// orders module at start-up, which holds the report); without one the
// wizard refuses it.
void SetQuantityAvailableReport(TAvailableMaker make);
TAvailableRun MakeQuantityAvailable(const kestro::TKESTRODatabase& database, const TAvailableChoice& choice);

// The options an order report wizard offers.
enum class TOrderOption { Status, Party, Item, ItemType, BelowMinimum };

class TOrderReportsWizard : public TReportWizard {
public:
  // Statuses: the status box's four entries (code = position + 1); Party:
  // the party's table, key and name columns, its label and box name.
  struct TParty {
    const char *Table, *Key, *Name, *Label, *BoxName;
  };
  TOrderReportsWizard(TfrmQV7& main, const char* caption, const std::vector<const char*>& reports,
                      const std::vector<const char*>& statuses, const TParty& party);

  QComboBox* cboOrderStatus() const { return cboOrderStatus_; }
  QComboBox* cboParty() const { return cboParty_; }
  QComboBox* cboItem() const { return cboItem_; }
  QComboBox* cboItemType() const { return cboItemType_; }
  QCheckBox* chkBelowMin() const { return chkBelowMin_; }
  // The status code chosen (0: none) and the chosen rows (0: none).
  int Status() const;
  // The options Report asks for, top to bottom.
  virtual std::vector<TOrderOption> OptionsOf(int report) const = 0;

protected:
  void ResetOptions() override;
  void ShowOptions(int report) override;
  void ReadFocusedBox() override;
  TAvailableChoice AvailableChoice() const;
  // The quantity available report with the chosen type, item and mode.
  TWizardRun AvailableRun() const;

private:
  QWidget* RowOf(TOrderOption option) const;
  TParty party_;
  QVBoxLayout* rows_ = nullptr;
  QWidget* optionRows_[5] = {};
  QWidget* optionBoxes_[5] = {};
  QComboBox *cboOrderStatus_ = nullptr, *cboParty_ = nullptr, *cboItem_ = nullptr, *cboItemType_ = nullptr;
  QCheckBox* chkBelowMin_ = nullptr;
};

class TfrmSOReports : public TOrderReportsWizard {
public:
  explicit TfrmSOReports(TfrmQV7& main);
  QComboBox* cboCustomer() const { return cboParty(); }
  std::vector<TOrderOption> OptionsOf(int report) const override;
  // The options read, with the chosen rows' names.
  TSOReportSelection Selection() const;

protected:
  TWizardRun MakeReport(int report) override;
};

}  // namespace qv7
