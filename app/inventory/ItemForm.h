// The item dialog frmItem: an item with its type, tax codes, costs, three GL
// accounts, its bill of materials and its resource lines. A new item takes
// its number and identifier from ItemCtl and the company's default
// accounts. Lines are stored as they are left; the first change of each
// kind snapshots the item's lines, and Cancel puts them back in one
// transaction. Modeless, created for each New or Edit, freed when closed.
// GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/inventory/ItemRecord.h"
#include "app/ledger/RecordDialog.h"
#include "platform/data/Variant.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace plat {
class TDataSet;
class TDBEdit;
class TDBGrid;
class TDBLookupComboBox;
}  // namespace plat

namespace qv7 {

class TAccountNumberBoxes;

class TfrmItem : public TRecordDialog {
public:
  explicit TfrmItem(TfrmQV7& main);
  ~TfrmItem() override;

  bool EditItem(std::int32_t itemID) { return EditRecord(plat::Variant(itemID)); }

  // OK: the item and any line being edited stored (their checks stop it),
  // flushed, the list positioned, closed.
  void btnOKClick() override;
  // Cancel: the current lines cancelled, the lines of each kind changed in
  // this dialog put back as snapshotted (one transaction), the item
  // cancelled, closed.
  void btnCancelClick() override;
  bool FormCloseQuery() override;

  // Move Up and Down of the current line (through Seq 0; nothing on the
  // first or last line or a line without Seq).
  void btnMaterialsUpClick() { MoveLine(*tblItemMtl(), -1); }
  void btnMaterialsDownClick() { MoveLine(*tblItemMtl(), 1); }
  void btnResourcesUpClick() { MoveLine(*tblItemRes(), -1); }
  void btnResourcesDownClick() { MoveLine(*tblItemRes(), 1); }
  // The material picker on the current line: by number or description,
  // only material items, FirstKey replayed; OK sets the line's material.
  void grdMaterialsEditButtonClick(bool byNumber, char firstKey = 0);
  void UpdateLineHeadings();
  // The item types list, shown on the item's type (after the right "ItemTypes").
  void btnItemTypeClick();
  // "Read Only" unticked makes the average cost editable.
  void chkReadOnlyClick(bool readOnly);

  // The line tables, opened on the item's lines on first use.
  kestro::TKESTROTable* tblItemMtl();
  kestro::TKESTROTable* tblItemRes();
  plat::TDBEdit* Edit(const char* field) const;
  QLabel* lblMaterials() const { return lblMaterials_; }
  QLabel* lblResources() const { return lblResources_; }
  plat::TDBGrid* grdMaterials() const { return grdMaterials_; }
  plat::TDBGrid* grdResources() const { return grdResources_; }
  // The number box of account row Row (0 sales, 1 COGS, 2 inventory) and
  // its button, which opens the chart of accounts on the row's account.
  QLineEdit* AccountBox(int row) const;
  void editAccountExit(int row);
  void btnAccountClick(int row);

  // Dialog state (the items list's Copy sets it after its copy).
  std::int32_t NextMtlSeq = 1, NextResSeq = 1;
  TItemMtlRecords MtlSnapshot;
  TItemResRecords ResSnapshot;
  bool MtlSnapshotTaken = false, ResSnapshotTaken = false;
  bool ItemPosted = false;

protected:
  void CheckBeforePost() override;
  void DuplicateKey() override;
  void DataChanged() override;
  // The first show fits the materials grid to twelve lines, the size a
  // double click on the bottom panel restores.
  void showEvent(QShowEvent* event) override;
  // Page Down on a lines page, outside its grid, goes to the grid's first line.
  void keyPressEvent(QKeyEvent* event) override;

private:
  void tblItemNewRecord(plat::TDataSet& item);
  void LineChanging(bool material);
  void tblItemMtlBeforePost(plat::TDataSet& line);
  void tblItemResBeforePost(plat::TDataSet& line);
  void NumberLine(plat::TDataSet& line, std::int32_t& next, const char* table);
  void MoveLine(kestro::TKESTROTable& lines, int step);
  void OpenLines(kestro::TKESTROTable& lines);
  void LookUpCheck(bool missing, int page, QWidget* box, const std::string& message);
  void CancelLines();
  std::int32_t ItemID() const;

  std::unique_ptr<kestro::TKESTROTable> mtl_, res_;
  std::unique_ptr<plat::TDataSource> dsMtl_, dsRes_;
  plat::TDBGrid* grdMaterials_ = nullptr;
  plat::TDBGrid* grdResources_ = nullptr;
  QLabel* lblMaterials_ = nullptr;
  QLabel* lblResources_ = nullptr;
  plat::TDBLookupComboBox* cboItemType_ = nullptr;
  plat::TDBLookupComboBox* cboAccounts_[3] = {};
  TAccountNumberBoxes* numbers_ = nullptr;
  bool linesOpen_ = false;
  bool fitted_ = false;
};

}  // namespace qv7
