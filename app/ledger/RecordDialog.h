// What the master-file entry dialogs share (currency, vendor type, vendor,
// contact): one row of a table component of their own, OK storing it after
// the dialog's own checks, a duplicate key turned into the dialog's own
// message, Cancel, and the closing question. Modeless, created for each New
// or Edit, freed when closed. GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QTabWidget;
class QPushButton;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDataSource;
class Variant;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

class TRecordDialog : public QWidget {
public:
  ~TRecordDialog() override;

  // Starts a new row / goes to the row whose KeyField holds Key (false: not there).
  void NewRecord();
  bool EditRecord(const plat::Variant& key);
  // Stores an edited or inserted row (nothing else is done in browse) and
  // closes; the checks' messages leave the row in its state, the dialog open.
  virtual void btnOKClick();
  virtual void btnCancelClick();
  virtual bool FormCloseQuery();
  // Stores the row as OK does without closing; false in browse.
  bool Store();

  // Told the stored row's identifier (the list goes there; errors ignored).
  std::function<void(std::int32_t id)> OnStored;

  kestro::TKESTROTable& Table() const { return *table_; }
  plat::TDataSource& Source() const { return *source_; }
  QTabWidget* PageControl1() const { return pages_; }
  QPushButton* btnCancel() const { return btnCancel_; }

protected:
  // Table is closed; KeyField names the row's identifier.
  TRecordDialog(TfrmQV7& main, std::unique_ptr<kestro::TKESTROTable> table, const char* keyField);
  // Opens the table with the main window's edit-error handler, refreshed
  // unless strict change detection is on.
  void OpenTable();
  // Lays out the pages and the "&OK", "&Cancel" (and "&Help") buttons.
  void FinishLayout(int helpContext);
  // The checks of a save after the typed text reached the row, in order.
  virtual void CheckBeforePost() {}
  // A duplicate key at Post: focus the box and raise the dialog's message.
  virtual void DuplicateKey() = 0;
  // The row shown or one of its values changed (caption, buttons).
  virtual void DataChanged() {}
  // Raises "Field '" + Label + "' must have a value" (or Message when it
  // is given in full) with Page in front and Box focused, when Missing.
  void Required(bool missing, int page, QWidget* box, const std::string& message);
  // The table's highest identifier plus one (1 for an empty table), read
  // with "SELECT max(KeyField) FROM" the table.
  std::int32_t NextID() const;
  bool Editing() const;
  void closeEvent(QCloseEvent* event) override;

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> table_;
  std::unique_ptr<plat::TDataSource> source_;
  const char* keyField_;
  QTabWidget* pages_ = nullptr;
  QPushButton* btnCancel_ = nullptr;

private:
  bool closing_ = false;
};

}  // namespace qv7

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

// The closing question of a dialog of one row of Table: a row in browse or a
// new row left untouched (cancelled) may close at once; an edited or
// inserted one asks whether to save, Yes running Store. True when the
// dialog may close.
bool RecordMayClose(kestro::TKESTROTable& table, const std::function<void()>& store);
// Cancel's undo of the row, without the controls following each step.
void CancelRecord(kestro::TKESTROTable& table);

// The rows of table TableName ("APInv") whose index IndexName ("VendorID")
// starts with Id, open read-only on the first of them (IsEmpty when none):
// the delete checks of the master files ask with one indexed range each.
// The caller owns the table.
std::unique_ptr<kestro::TKESTROTable> RowsWith(const kestro::TKESTRODatabase& database, const std::string& tableName,
                                               const std::string& indexName, std::int32_t id);

}  // namespace qv7
