// What every master list of receivables and sales orders shares (taxes,
// price lists, salesmen, customer types, carriers and the lists after them):
// the list window TMasterKindList (one per component name, kept; a read-only
// grid in its index's order, 12 rows on the first show, the first row on
// every show, Enter or a double click edits, New on an empty list, Delete
// through the table's delete check then a flush, Refresh on F5, Print
// through the printer check and the shared preview), the entry dialog
// TMasterDialog (one row on a table component of its own, the store checks
// in order, a new row's identifier as the highest plus one just before it is
// stored, a duplicate key turned into the dialog's own message, the closing
// question: the ledger's TEntryDialog with the masters' page helpers), the
// list report TMasterReport, and the delete questions and
// refusals. GUI thread only.
#pragma once

#include <QKeySequence>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ledger/EntryDialog.h"
#include "app/ledger/MasterList.h"
#include "app/shell/main/ModuleCommands.h"
#include "platform/report/Report.h"

class QAction;
class QFormLayout;
class QMenu;
class QTabWidget;

namespace kestro {
class TKESTRODatabase;
class TKESTROTable;
class TKESTROQuery;
}  // namespace kestro
namespace plat {
class TDBEdit;
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;
class TMasterDialog;
class TMasterChecks;

// A table component of the company named Component on TableName ("Tax"),
// closed, with the schema's FieldNames (";"-separated) as its fields.
std::unique_ptr<kestro::TKESTROTable> MasterTable(const kestro::TKESTRODatabase& database, const std::string& component,
                                                  const std::string& tableName, const std::string& fieldNames);


struct TMasterColumn {
  const char* Field;
  const char* Title;
  int Width;  // pixels at 96 per inch
};

// What a list window is made of.
struct TMasterListKind {
  const char* Caption;    // "Taxes"
  const char* Table;      // "Tax"
  const char* Component;  // "tblTax"
  const char* Index;      // "TaxName1"
  const char* KeyField;   // "TaxID"
  const char* Fields;     // the schema's fields the list reads
  const char* HelpItem;   // "Taxes &Help"
  int HelpContext;        // the help page that item opens
  std::vector<TMasterColumn> Columns;
};

class TMasterKindList : public QWidget, public TModuleWindow {
public:
  ~TMasterKindList() override;

  // TModuleWindow: focus on the grid and the first row.
  void FormShow() override;
  plat::TDataSet* DataSetNamed(const std::string& name) override;

  // The dialog of New or Edit, shown (New for an empty list).
  TMasterDialog* mnuNewClick();
  TMasterDialog* mnuEditClick();
  // Deletes the current row (its checks first) and flushes; nothing on an empty list.
  void mnuDeleteClick();
  void mnuRefreshClick();
  // The printer check, then the report previewed.
  void mnuPrintClick();

  // Goes to the row of the identifier; false (the cursor where it was) when absent.
  bool LocateID(std::int32_t id);

  kestro::TKESTROTable& Table() const { return *table_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QMenu* PopupMenu() const { return popup_; }

protected:
  TMasterKindList(TfrmQV7& main, const TMasterListKind& kind);
  // Builds the menus, the grid and the popup; call at the end of the
  // subclass's constructor.
  void BuildWindow();
  virtual TMasterDialog* MakeDialog() = 0;
  virtual std::unique_ptr<plat::TReport> MakeReport() = 0;
  // The delete rule of the current row: the question, then the refusals.
  virtual void BeforeDelete() = 0;
  // The delete itself once BeforeDelete passed (the table's own Delete).
  virtual void DeleteCurrent();
  // The reference checks, opened on first use and re-read before each
  // later use unless the session detects changes strictly.
  TMasterChecks& Checks();
  // Refuses the delete of Label ("Unable to delete '" + Label + "'...\r" +
  // Reason) while a row of Table holds Id in Field.
  void RefuseWhileHeld(const std::string& label, const char* table, const char* field, std::int32_t id,
                       const char* reason);
  // Adds an item to the grid's popup after New, Edit and Delete.
  QAction* AddPopupItem(const char* name, const char* caption, std::function<void()> run);
  void showEvent(QShowEvent* event) override;

  TfrmQV7& main_;
  TMasterListKind kind_;
  std::unique_ptr<kestro::TKESTROTable> table_;
  std::unique_ptr<plat::TDataSource> source_;

private:
  std::unique_ptr<TMasterChecks> checks_;
  TMasterDialog* Opened(TMasterDialog* dialog);
  QAction* AddItem(QWidget* menu, const char* name, const char* caption, std::function<void()> run,
                   const QKeySequence& keys = {});

  plat::TDBGrid* grid_ = nullptr;
  QMenu* popup_ = nullptr;
  bool sized_ = false;
  bool deleting_ = false;
};

// What an entry dialog is made of.
struct TMasterDialogKind {
  const char* Caption;        // "Tax"
  const char* NewCaption;     // "New Tax"
  const char* Table;          // "Tax"
  const char* Component;      // "tblTax"
  const char* KeyField;       // "TaxID"
  const char* Fields;         // the schema's fields
  const char* UniqueMessage;  // "Tax Name must be unique"
  int HelpContext = 0;        // the page the Help button opens
};

class TMasterDialog : public TEntryDialog {
protected:
  TMasterDialog(TfrmQV7& main, const TMasterDialogKind& kind);
  // Adds a page and returns its form.
  QFormLayout* AddPage(const char* caption);
  plat::TDBEdit* MakeEdit(QWidget* parent, const char* name, const char* field);
  plat::TDBEdit* AddEdit(QFormLayout* form, const char* name, const char* label, const char* field);
};

// A dialog of one name on its page "General" ("Name:"), required.
class TNameDialog : public TMasterDialog {
public:
  plat::TDBEdit* editName() const { return editName_; }

protected:
  // Label names the field in the required message ("Price List Name").
  TNameDialog(TfrmQV7& main, const TMasterDialogKind& kind, const char* nameField, const char* label);
  void CheckBeforeStore() override;
  std::string RowName() const override { return Text(nameField_); }

private:
  const char* nameField_;
  const char* label_;
  plat::TDBEdit* editName_ = nullptr;
};

// A list report: the query's lines opened at creation, the title, the
// column header, one detail line per row and the page footer.
struct TMasterReportColumn {
  const char* Title;
  const char* Field;  // empty: Value gives the text
  double Left, Width;
  bool RightAligned = false;
  bool Wrap = false;  // word-wrapped; the band grows
  std::function<std::string(plat::TDataSet&)> Value = {};
};

class TMasterReport : public plat::TReport {
public:
  TMasterReport(const kestro::TKESTRODatabase& database, const char* title, const std::vector<std::string>& sql,
                const std::vector<TMasterReportColumn>& columns);
  ~TMasterReport() override;
  kestro::TKESTROQuery& Query() const { return *query_; }

private:
  std::unique_ptr<kestro::TKESTROQuery> query_;
};

}  // namespace qv7
