// The inventory receipt window frmInvReceipt: one receipt's header (order,
// number, vendor, warehouse, date, period) and one line per line of its
// purchase order in a grid, where quantities, costs, lots and descriptions
// are typed; lines are never added or deleted by hand. Choosing the order
// (typed or picked in the purchase orders' search) claims it (its receipt
// count) and rebuilds the lines with their defaults. Cancel gives the
// claims back and puts the lines back as they were at the first change, in
// one transaction. Posted receipts are read-only. Modeless, one per
// receipt, freed when it closes. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "app/inventory/ReceiptRecord.h"
#include "app/ledger/DocumentWindow.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDataSet;
class TDBEdit;
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

// The pick dialog of orders On Order that the purchase orders module
// provides (TfrmPurchaseOrderSearch): positioned on an order, shown
// modally, answering the order chosen.
class TPurchaseOrderSearch {
public:
  virtual ~TPurchaseOrderSearch() = default;
  // Re-reads its orders (before a show, when strict change detection is off).
  virtual void Refresh() = 0;
  // Goes to the order (not found: the first row).
  virtual void PositionOnOrder(std::int32_t orderID) = 0;
  // Shows it modally below Near; true when it closed with OK.
  virtual bool ShowModalBelow(QWidget* near) = 0;
  virtual std::int32_t SelectedOrderID() const = 0;
};
// Installs the maker of the search (the purchase orders module at start-up;
// tests a stand-in). With none installed the search button does nothing.
void SetPurchaseOrderSearch(std::function<std::unique_ptr<TPurchaseOrderSearch>(TfrmQV7&)> make);

// What the receipt windows (these receipts' and the manufacturing
// receipts') set on their header: each of Required required under its
// label, GLPeriod 1 to 12, ReceiptDate shown "dd mmm yy" and read by
// ParseDateText (text without a digit empties it), GLYear typed as two
// digits.
struct TFieldLabel {
  const char* Field;
  const char* Label;
};
void PrepareReceiptHeader(TfrmQV7& main, plat::TDataSet& header, std::initializer_list<TFieldLabel> required);
// A new receipt header's first values: Numbers, today's date, unposted and
// the company's default period (DefaultPeriod).
void StartReceiptHeader(TfrmQV7& main, plat::TDataSet& header, const TReceiptNumbers& numbers);
// A posted receipt refuses any change: the header's BeforeEdit calls
// RefusePostedReceipt (the information box, then the silent abort), its
// AfterEdit is CancelPostedEdit (an edit that got through is cancelled).
void RefusePostedReceipt(const plat::TDataSet& header);
void CancelPostedEdit(plat::TDataSet& header);

class TfrmInvReceipt : public TDocumentWindow {
public:
  explicit TfrmInvReceipt(TfrmQV7& main);
  ~TfrmInvReceipt() override;

  // A new receipt (its numbers taken from "ItemCtl"); raises the engine's
  // error, inserting nothing, when another workstation holds "ItemCtl".
  void NewReceipt();
  // Goes to the receipt; false when it is not there.
  bool OpenReceipt(std::int32_t receiptID);

  // Chooses the order by its number as typing it does (its refusals
  // raised, the choice then left as it was).
  void EnterOrderNumber(const std::string& number);
  // The search button: the order picked in the search, when it is OK'd.
  void btnPurchaseOrderNoClick();
  void SnapshotReceiptLines();
  bool FormCloseQuery() override;

  // Told the stored receipt's identifier (the list goes there).
  std::function<void(std::int32_t receiptID)> OnStored;

  std::int32_t ClaimedOrder() const { return claimed_; }
  kestro::TKESTROTable& tblIReceipt() const { return *tblIReceipt_; }
  kestro::TKESTROTable& tblIRecDet() const { return *tblIRecDet_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QLabel* lblPosted() const { return lblPosted_; }
  QLineEdit* editVendorNo() const { return editVendorNo_; }
  QLineEdit* editVendorName() const { return editVendorName_; }
  QLineEdit* editWarehouseName() const { return editWarehouseName_; }
  plat::TDBEdit* editPurchaseOrderNo() const { return editPurchaseOrderNo_; }
  plat::TDBEdit* editReceiptNo() const { return editReceiptNo_; }

  // The grid's keys: Enter from the first four columns to "Lot no.", from
  // the others to the next and from the last to the next line (none is
  // appended); Page Down tries to append (refused); Shift+Tab on the first
  // cell goes to the year. Key becomes 0 when taken.
  void DBGrid1KeyDown(int& key, Qt::KeyboardModifiers modifiers);

protected:
  // The first show fits the grid to nine lines.
  void showEvent(QShowEvent* event) override;
  // Page Down outside the grid goes to its first line and column.
  void keyPressEvent(QKeyEvent* event) override;

private:
  void BuildFields();
  void BuildWindow();
  void ShowHeader();
  void HeaderIntoEdit();
  void ChooseOrder(std::int32_t orderID);
  void RebuildLines();
  void tblIReceiptNewRecord();
  void tblIReceiptBeforeEdit();
  void tblIReceiptBeforePost();
  void tblIRecDetCalcFields();
  void Store() override;
  void Abandon() override;

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> tblIReceipt_, tblIRecDet_;
  std::unique_ptr<plat::TDataSource> dsIReceipt_, dsIRecDet_;
  std::unique_ptr<TPurchaseOrderSearch> search_;
  plat::TDBGrid* grid_ = nullptr;
  plat::TDBEdit *editPurchaseOrderNo_ = nullptr, *editReceiptNo_ = nullptr, *editReceiptDate_ = nullptr,
                *editGLPeriod_ = nullptr, *editGLYear_ = nullptr;
  QLineEdit *editVendorNo_ = nullptr, *editVendorName_ = nullptr, *editWarehouseName_ = nullptr;
  QLabel *txtAddress_ = nullptr, *lblPosted_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  bool fitted_ = false;
  std::int32_t atOpening_ = 0;  // OrderID when the window was shown
  std::int32_t claimed_ = 0;    // the order whose count this window raised
  bool saved_ = false;
  bool snapshotTaken_ = false;
  TIRecDetRecords snapshot_;
  bool choosing_ = false;  // the order number is set by a pick, not typed
};

}  // namespace qv7
