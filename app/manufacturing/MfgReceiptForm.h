// The manufacturing receipt window frmMfgReceipt: one receipt's header
// (order, number, item, quantity, warehouse, date, period) with the
// materials used and the resource hours on two pages. Choosing the order
// (typed or picked in TfrmMfgOrderSearch) counts the receipt on it at once
// and sets the quantity still due; every quantity given rebuilds the lines
// from the order. Lines are stored as they are left; the first change of
// each kind (and any rebuild) copies the receipt's lines, and Cancel puts
// them and the order counts back in one transaction. Posted receipts are
// read-only. Modeless, one per New or Edit, freed when closed. GUI thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "app/ledger/DocumentWindow.h"
#include "app/manufacturing/MfgReceiptRecord.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDBEdit;
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

class TfrmMfgReceipt : public TDocumentWindow {
public:
  explicit TfrmMfgReceipt(TfrmQV7& main);
  ~TfrmMfgReceipt() override;

  // A new receipt (its numbers taken from "ItemCtl"); raises the engine's
  // error, inserting nothing, when another workstation holds "ItemCtl".
  void NewReceipt();
  // Goes to the receipt, posted or not; false when it is not there.
  bool OpenReceipt(std::int32_t receiptID);

  // Chooses the order by its number as typing it does; a refusal is raised
  // and the receipt keeps its order.
  void EnterOrderNumber(const std::string& number);
  // The pick button: the order chosen in the dialog, when it is OK'd.
  void btnMfgOrderNoClick();
  // Replaces the lines by the order's for the quantity, the copies taken
  // first.
  void BuildLinesFromOrder();
  void SaveMaterialLines();
  void SaveResourceLines();
  void PopupNewClick(bool material);
  void PopupDeleteClick(bool material);
  bool FormCloseQuery() override;

  // Told the stored receipt's identifier (the list goes there).
  std::function<void(std::int32_t receiptID)> OnStored;

  std::int32_t CountedOrderID() const { return counted_; }
  kestro::TKESTROTable& tblMReceipt() const { return *tblMReceipt_; }
  kestro::TKESTROTable& tblMRecMtl() const { return *mtl_; }
  kestro::TKESTROTable& tblMRecRes() const { return *res_; }
  plat::TDBGrid* grdMaterials() const { return grdMaterials_; }
  plat::TDBGrid* grdResources() const { return grdResources_; }
  QLabel* lblPosted() const { return lblPosted_; }
  QLineEdit* editItemNo() const { return editItemNo_; }
  plat::TDBEdit* editMfgOrderNo() const { return editMfgOrderNo_; }

protected:
  // The first show fits the materials grid to nine lines.
  void showEvent(QShowEvent* event) override;
  // Page Down outside the grids enters the active page's grid.
  void keyPressEvent(QKeyEvent* event) override;
  // Ctrl+Enter in the order box picks (a failure is not shown); "+", "-"
  // and Ctrl+Enter in the date box; Delete in the warehouse box empties it.
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildFields();
  void BuildWindow();
  void ShowHeader();
  void HeaderIntoEdit();
  void ChooseOrder(std::int32_t orderID);
  void LineChanging(bool material);
  void NumberLine(plat::TDataSet& line, std::int32_t& next, const char* table);
  void tblMReceiptNewRecord();
  void tblMReceiptBeforeEdit();
  void tblMReceiptBeforePost();
  bool LinesEditing() const;
  std::int32_t ReceiptID() const;
  void Store() override;
  void Abandon() override;

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> tblMReceipt_, mtl_, res_;
  std::unique_ptr<plat::TDataSource> dsMReceipt_, dsMtl_, dsRes_;
  plat::TDBGrid *grdMaterials_ = nullptr, *grdResources_ = nullptr;
  QTabWidget* pages_ = nullptr;
  plat::TDBEdit *editMfgOrderNo_ = nullptr, *editReceiptNo_ = nullptr, *editReceiptDate_ = nullptr,
                *editGLPeriod_ = nullptr;
  QLineEdit* editItemNo_ = nullptr;
  QWidget* cboWarehouse_ = nullptr;
  QLabel* lblPosted_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  bool fitted_ = false;
  std::int32_t atOpening_ = 0;  // OrderID when the window was shown
  std::int32_t counted_ = 0;    // the order whose count holds this receipt
  bool mtlCopyTaken_ = false, resCopyTaken_ = false;
  TMRecMtlRecords mtlCopy_;
  TMRecResRecords resCopy_;
  std::int32_t nextMtlSeq_ = 0, nextResSeq_ = 0;
  bool saved_ = false;
  bool choosing_ = false;  // the order number is set by a pick, not typed
  bool building_ = false;  // the quantity is set by the order, not typed
};

// The window of receipt ReceiptID shown (the inventory history's
// drill-down); nothing opens when it is not there.
void ShowMfgReceipt(TfrmQV7& main, std::int32_t receiptID);

}  // namespace qv7
