// The inventory adjustment window frmInvAdjustment: one adjustment's header
// (warehouse, description, date, period) and its lines (signed quantity of
// an item) in a grid where lines are added, changed and deleted, each line
// stored as soon as it is left. Cancel puts the lines back as they were at
// the first change, in one transaction. Posted adjustments are read-only.
// Modeless, one per adjustment, freed when it closes. GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/inventory/AdjustmentRecord.h"

class QLabel;
class QMenu;
class QPushButton;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDBEdit;
class TDBGrid;
class TDBLookupComboBox;
class TDataSource;
class TField;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

class TfrmInvAdjustment : public QWidget {
public:
  explicit TfrmInvAdjustment(TfrmQV7& main);
  ~TfrmInvAdjustment() override;

  // A new adjustment (its identifier taken from "ItemCtl"); raises the
  // engine's error, inserting nothing, when another workstation holds it.
  void NewAdjustment();
  // Goes to the adjustment; false when it is not there.
  bool OpenAdjustment(std::int32_t adjustmentID);

  void SnapshotAdjustmentLines();
  void btnWarehouseClick();
  void btnOKClick();
  void btnCancelClick();
  bool FormCloseQuery();
  // The grid's pop-up: a line appended; the current line deleted (errors
  // swallowed).
  void PopupNewClick();
  void PopupDeleteClick();
  // The item picker for the current line (by number or by description),
  // Key handed on as its first typed character.
  void PickLineItem(bool byNumber, char key);

  // Told the stored adjustment's identifier (the list goes there).
  std::function<void(std::int32_t adjustmentID)> OnStored;

  std::int32_t NextLineSeq = 1;
  kestro::TKESTROTable& tblIAdjust() const { return *tblIAdjust_; }
  kestro::TKESTROTable& tblIAdjDet() const { return *tblIAdjDet_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QLabel* lblPosted() const { return lblPosted_; }
  QMenu* PopupMenu1() const { return popup_; }
  QPushButton* btnCancel() const { return btnCancel_; }

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Page Down outside the grid goes to its first line.
  void keyPressEvent(QKeyEvent* event) override;

private:
  void BuildFields();
  void BuildWindow();
  void ShowHeader();
  void LineChangeStarts();
  void tblIAdjustNewRecord();
  void tblIAdjustBeforeEdit();
  void tblIAdjustBeforePost();
  void tblIAdjDetBeforePost();
  void tblIAdjDetItemIDValidate(plat::TField& field);
  void Store();
  void Abandon();

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> tblIAdjust_, tblIAdjDet_;
  std::unique_ptr<plat::TDataSource> dsIAdjust_, dsIAdjDet_, dsWarehouses_;
  plat::TDBGrid* grid_ = nullptr;
  plat::TDBLookupComboBox* cboWarehouse_ = nullptr;
  plat::TDBEdit *editAdjDescription_ = nullptr, *editAdjDate_ = nullptr, *editGLPeriod_ = nullptr,
                *editGLYear_ = nullptr;
  QLabel* lblPosted_ = nullptr;
  QMenu* popup_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  QWidget* panel_ = nullptr;
  bool fitted_ = false;
  bool saved_ = false;
  bool snapshotTaken_ = false;
  bool restoring_ = false;
  bool closing_ = false;
  TIAdjDetRecords snapshot_;
};

// The window on an existing adjustment, shown (the list's Edit, the
// history's Source); null when the adjustment is not there.
TfrmInvAdjustment* ShowInvAdjustment(TfrmQV7& main, std::int32_t adjustmentID);

}  // namespace qv7
