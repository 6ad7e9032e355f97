// What every entry dialog of one row shares (the chart's account and
// subaccount dialogs, the masters of the later modules): the row on a table
// component of its own, opened and refreshed unless the session detects
// changes strictly; the caption from the row's name ("New ..." while a new
// row has none); the store checks in order, then a new row's identifier as
// the table's highest plus one just before it is stored, a duplicate key
// turned into the dialog's own message, the flush and the list told the
// stored row; Cancel; and the closing question. Modeless, created for each
// New or Edit, freed when closed. GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QTabWidget;

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TDataSource;
}

namespace qv7 {

class TfrmQV7;

// The highest KeyField of TableName plus one ("SELECT max(TaxID) FROM
// Tax"), or 1 for an empty table.
std::int32_t NextIdentifier(const kestro::TKESTRODatabase& database, const std::string& tableName,
                            const std::string& keyField);

struct TEntryDialogKind {
  const char* Caption;        // "Account"
  const char* NewCaption;     // "New Account"
  const char* KeyField;       // "GLAccountID"
  const char* UniqueMessage;  // "Account no. and Name must be unique"
  int HelpContext = 0;        // the page the Help button opens
};

class TEntryDialog : public QWidget {
public:
  ~TEntryDialog() override;

  // Starts a new row / goes to the row of the identifier (false: not there).
  void NewRecord();
  bool EditRecord(std::int32_t id);
  // Stores an edited or inserted row, flushes and closes; raises the check
  // and duplicate messages, the row staying in edit then.
  void btnOKClick();
  void btnCancelClick();
  // The closing question; true when the dialog may close.
  bool FormCloseQuery();

  // Told the stored row's identifier (the list goes there; errors ignored).
  std::function<void(std::int32_t id)> OnStored;

  kestro::TKESTROTable& Table() const { return *table_; }
  QTabWidget* PageControl1() const { return pages_; }

protected:
  TEntryDialog(TfrmQV7& main, const TEntryDialogKind& kind, std::unique_ptr<kestro::TKESTROTable> table);
  // Opens the table, adds the OK, Cancel and Help buttons under the pages
  // and the Enter rule; FirstBox takes the focus on show and after a
  // duplicate key. Call at the end of the subclass's constructor.
  void FinishLayout(QWidget* firstBox);
  // The store checks in order (each raises with its box focused).
  virtual void CheckBeforeStore() = 0;
  // The row's name for the caption ("" while a new row has none).
  virtual std::string RowName() const = 0;
  // After the row shown or a value of it changed.
  virtual void DataChanged() {}
  // Raises "Field '" + Label + "' must have a value" with Box focused.
  void Required(bool missing, QWidget* box, const std::string& label);
  // Raises Message with the first page shown and Box focused.
  void Refuse(QWidget* box, const std::string& message);
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // The text of a field of the row.
  std::string Text(const char* field) const;

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> table_;
  std::unique_ptr<plat::TDataSource> source_;
  QTabWidget* pages_ = nullptr;

private:
  void Store();
  void UpdateCaption();

  TEntryDialogKind kind_;
  QWidget* firstBox_ = nullptr;
  bool closing_ = false;
};

}  // namespace qv7
