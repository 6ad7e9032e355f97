// The manufacturing order window frmMfgOrder: one order's header (number,
// status, item, quantity, dates, comments) with its material and resource
// lines on two pages. A new order takes its numbers from ItemCtl; choosing
// the item or typing the quantity explodes the item's bill into the lines.
// Lines are stored as they are left; the first change of each kind (and any
// explosion) copies the order's lines, and Cancel puts them back. An
// explosion and a restore each replace the lines in one transaction, so a
// failure leaves the lines as they were. Modeless, created for each New or
// Edit, freed when closed. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "app/ledger/RecordDialog.h"
#include "app/manufacturing/MfgOrderRecord.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace plat {
class TDataSet;
class TField;
class TDBEdit;
class TDBGrid;
class TDBLookupComboBox;
}  // namespace plat

namespace qv7 {

class TfrmMfgOrder : public TRecordDialog {
public:
  explicit TfrmMfgOrder(TfrmQV7& main);
  ~TfrmMfgOrder() override;

  // New: a header inserted, numbered from ItemCtl (the engine's error when
  // another workstation holds it; then no order is started).
  void NewOrder() { NewRecord(); }
  bool EditOrder(std::int32_t orderID);

  // OK: the header stored after its checks, the pending lines stored, the
  // three tables flushed, the list positioned, closed; stops at the first
  // failure with the window open.
  void btnOKClick() override;
  // Cancel: the pending lines cancelled, the lines of each kind copied in
  // this window put back (one transaction), the header cancelled, closed.
  void btnCancelClick() override;
  bool FormCloseQuery() override;

  // Replaces the order's lines by the item's current bill and resources for
  // the quantity (none without item or quantity), the copies taken first.
  void ExplodeBillOfMaterials();
  void SaveMaterialLines();
  void SaveResourceLines();
  void ShowReceivedQuantity();
  // The status box chose Index (0 "Work Sheet" .. 3 "Cancelled").
  void cboStatusChange(int index);
  // The item search for the order's item (Manufactured items only).
  void ItemSearchClick(bool byNumber, char firstKey = 0);
  // The material search on the current line (Material items only).
  void grdMaterialsEditButtonClick(bool byNumber, char firstKey = 0);
  // The items list on the order's item, after the "Items" right.
  void btnItemsClick();
  // The calendar on a date field ("OrderDate", "RequestedReceiptDate").
  void DateButtonClick(const char* field);
  // "+" / "-" in a date box: a day forward or back (empty: from today).
  void StepDate(const char* field, int days);
  // The grids' pop-up (Materials or Resources): New appends a line on its
  // first column; Delete deletes the current line without a question.
  void PopupNewClick(bool material);
  void PopupDeleteClick(bool material);

  kestro::TKESTROTable& tblMOrder() const { return *table_; }
  kestro::TKESTROTable* tblMOrdMtl();
  kestro::TKESTROTable* tblMOrdRes();
  plat::TDBGrid* grdMaterials() const { return grdMaterials_; }
  plat::TDBGrid* grdResources() const { return grdResources_; }
  QLabel* lblReceived() const { return lblReceived_; }
  QComboBox* cboStatus() const { return cboStatus_; }
  QLineEdit* editItemNo() const { return editItemNo_; }

  // Window state: the copies Cancel restores and the next Seq of each kind
  // (0: to be read from the order's lines).
  TMOrdMtlRecords MtlCopy;
  TMOrdResRecords ResCopy;
  bool MtlCopyTaken = false, ResCopyTaken = false;
  std::int32_t NextMtlSeq = 1, NextResSeq = 1;
  bool HeaderPosted = false;

protected:
  void CheckBeforePost() override;
  void DuplicateKey() override;
  void DataChanged() override;
  // The first show fits the materials grid to nine lines.
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Page Down outside the grids enters the active page's grid.
  void keyPressEvent(QKeyEvent* event) override;

private:
  void tblMOrderNewRecord(plat::TDataSet& order);
  void ItemIDValidate(plat::TField& field);
  void LineChanging(bool material);
  void tblMOrdMtlBeforePost(plat::TDataSet& line);
  void tblMOrdResBeforePost(plat::TDataSet& line);
  void NumberLine(plat::TDataSet& line, std::int32_t& next, const char* table);
  void OpenLines(kestro::TKESTROTable& lines);
  bool HasLines();
  void RestoreLines();
  void PostPendingLines();
  bool LinesEditing() const;
  std::int32_t OrderID() const;
  int Receipts() const;

  // The order's lines as the explosion, the restore and their copies write
  // and read them, opened at the first of these and held with the window.
  TOrderLineTables& LineTables();

  std::unique_ptr<kestro::TKESTROTable> mtl_, res_;
  std::unique_ptr<TOrderLineTables> lineTables_;
  std::unique_ptr<plat::TDataSource> dsMtl_, dsRes_;
  plat::TDBGrid* grdMaterials_ = nullptr;
  plat::TDBGrid* grdResources_ = nullptr;
  QLabel* lblReceived_ = nullptr;
  QComboBox* cboStatus_ = nullptr;
  QLineEdit* editItemNo_ = nullptr;
  plat::TDBLookupComboBox* cboItem_ = nullptr;
  plat::TDBEdit* editQty_ = nullptr;
  plat::TDBEdit* editOrderNo_ = nullptr;
  plat::TDBEdit* editDates_[2] = {};
  bool exploding_ = false;
  bool fitted_ = false;
};

}  // namespace qv7
