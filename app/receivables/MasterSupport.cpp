/*
 * Builds the windows that list, edit, delete and print master records, driven by a kind structure
 * that names table, fields, captions and columns. The list window owns its table and shows it in a
 * grid through a data source. Its commands open a dialog that reports back through OnStored, after
 * which the list re-reads and goes to the stored record. Dialog pages hold boxes bound to the
 * record's fields, and the report turns a query and a column list into headings and detail rows.
 * BuildWindow must run before the grid or popup is used.
 */
#include "app/receivables/MasterSupport.h"

#include <algorithm>

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountChecks.h"
#include "app/ledger/ReportSupport.h"
#include "app/receivables/MasterChecks.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/EngineError.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"

namespace qv7 {

// One name serves as schema and file: "Price" gives the fields of schema Price over Price.DAT. The
// table is not opened here, so the caller can still set an index first.
std::unique_ptr<kestro::TKESTROTable> MasterTable(const kestro::TKESTRODatabase& database, const std::string& component,
                                                  const std::string& tableName, const std::string& fieldNames) {
  auto table = LedgerTable(database, component, tableName + ".DAT");
  AddSchemaFields(*table, tableName, fieldNames);
  return table;
}

// ---- the list window ----

TMasterKindList::TMasterKindList(TfrmQV7& main, const TMasterListKind& kind)
    : main_(main),
      kind_(kind),
      table_(MasterTable(main.Database(), kind.Component, kind.Table, kind.Fields)),
      source_(std::make_unique<plat::TDataSource>()) {
  setWindowTitle(QString::fromLatin1(kind_.Caption));
  table_->SetIndexName(kind_.Index);
  table_->OnDeleteError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  // Hooked to the table and not to mnuDeleteClick, so a delete made any other way through table_
  // meets the same rule.
  table_->BeforeDelete = [this](plat::TDataSet&) { BeforeDelete(); };
}

TMasterKindList::~TMasterKindList() {
  // Members are destroyed before the base class deletes child widgets, so a grid left to Qt would
  // still point at a source and table already gone. Hence the grid goes first, then the checks
  // with their tables, and the source lets go of the table before it closes.
  delete grid_;
  checks_.reset();
  source_->SetDataSet(nullptr);
  table_->Close();
}

// Menus, toolbar and popup are all widgets and share this. The action is a child of menu and goes
// with it.
QAction* TMasterKindList::AddItem(QWidget* menu, const char* name, const char* caption, std::function<void()> run,
                              const QKeySequence& keys) {
  auto* item = new QAction(QString::fromLatin1(caption), menu);
  item->setObjectName(QString::fromLatin1(name));
  item->setShortcut(keys);
  menu->addAction(item);
  // Qt does not support exceptions passing through a signal call, so the command runs inside
  // Guard. With this as context the connection ends with the window.
  connect(item, &QAction::triggered, this, [run = std::move(run)] { plat::Guard(run); });
  return item;
}

void TMasterKindList::BuildWindow() {
  table_->Open();
  source_->SetDataSet(table_.get());
  auto* layout = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  QMenu* file = menus->addMenu(QStringLiteral("&File"));
  AddItem(file, "mnuPrint", "&Print...", [this] { mnuPrintClick(); });
  AddItem(file, "mnuExit", "E&xit", [this] { close(); });
  QMenu* records = menus->addMenu(QStringLiteral("&Records"));
  AddItem(records, "mnuNew", "&New", [this] { mnuNewClick(); });
  AddItem(records, "mnuEdit", "&Edit", [this] { mnuEditClick(); });
  AddItem(records, "mnuDelete", "&Delete", [this] { mnuDeleteClick(); });
  QMenu* view = menus->addMenu(QStringLiteral("&View"));
  AddItem(
      view, "mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, QKeySequence(Qt::Key_F5));
  QMenu* help = menus->addMenu(QStringLiteral("&Help"));
  AddItem(help, "mnuHelp", kind_.HelpItem, [this] { Desktop().ShowHelp(kind_.HelpContext); });

  auto* toolbar = new QToolBar(this);
  toolbar->setObjectName(QStringLiteral("ToolBar1"));
  AddItem(toolbar, "btnNew", "New", [this] { mnuNewClick(); });
  AddItem(toolbar, "btnEdit", "Edit", [this] { mnuEditClick(); });
  AddItem(toolbar, "btnDelete", "Delete", [this] { mnuDeleteClick(); });
  layout->addWidget(toolbar);

  grid_ = new plat::TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  grid_->SetOptions(plat::dgTitles | plat::dgIndicator | plat::dgColLines | plat::dgRowLines | plat::dgRowSelect |
                    plat::dgAlwaysShowSelection);
  grid_->SetReadOnly(true);
  grid_->SetDataSource(source_.get());
  // The window gets 40 plus the scaled columns: widths 50 and 200 at a ScreenScale of 1.25 become
  // 63 (62.5 rounded up) and 250, so 353 in all.
  int width = 40;
  for (const TMasterColumn& column : kind_.Columns) {
    plat::TColumn& added = grid_->AddColumn(column.Field);
    added.SetTitle(column.Title);
    const int scaled = static_cast<int>(column.Width * ScreenScale + 0.5);
    added.SetWidth(scaled);
    width += scaled;
  }
  grid_->OnDblClick = [this](plat::TDBGrid&) { plat::Guard([&] { mnuEditClick(); }); };
  grid_->OnKeyPress = [this](plat::TDBGrid&, char& key) {
    if (key == '\r') {
      // Zeroed so that the grid does not act on Enter as well.
      key = 0;
      plat::Guard([&] { mnuEditClick(); });
    }
  };
  popup_ = new QMenu(this);
  popup_->setObjectName(QStringLiteral("PopupMenu1"));
  AddItem(popup_, "popNew", "New", [this] { mnuNewClick(); });
  AddItem(popup_, "popEdit", "Edit", [this] { mnuEditClick(); });
  AddItem(popup_, "popDelete", "Delete", [this] { mnuDeleteClick(); });
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popup_->popup(grid_->mapToGlobal(at)); });
  layout->addWidget(grid_);
  plat::PrepareWindow(this, 1.0);
  resize(width, height());
}

// Needs popup_, which BuildWindow makes, so it is called after that.
QAction* TMasterKindList::AddPopupItem(const char* name, const char* caption, std::function<void()> run) {
  return AddItem(popup_, name, caption, std::move(run));
}

plat::TDataSet* TMasterKindList::DataSetNamed(const std::string& name) {
  return name == kind_.Component ? table_.get() : nullptr;
}

void TMasterKindList::FormShow() {
  grid_->setFocus();
  table_->First();
}

void TMasterKindList::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowListWindow(this, grid_, 12, sized_, [this] { FormShow(); });
}

bool TMasterKindList::LocateID(std::int32_t id) { return table_->Locate(kind_.KeyField, plat::Variant(id), 0); }

// Show returns at once, so the work after a store hangs on OnStored: the refresh brings in the new
// or changed row, and locating by id puts the list on it wherever the index has sorted it.
TMasterDialog* TMasterKindList::Opened(TMasterDialog* dialog) {
  dialog->OnStored = [this](std::int32_t id) {
    table_->Refresh();
    LocateID(id);
  };
  dialog->show();
  return dialog;
}

TMasterDialog* TMasterKindList::mnuNewClick() {
  TMasterDialog* dialog = MakeDialog();
  dialog->NewRecord();
  return Opened(dialog);
}

TMasterDialog* TMasterKindList::mnuEditClick() {
  // An empty list has no id to edit, so Enter or a double click there starts a new record.
  if (table_->IsEmpty())
    return mnuNewClick();
  const std::int32_t id = table_->FieldByName(kind_.KeyField)->AsInteger();
  TMasterDialog* dialog = MakeDialog();
  if (!dialog->EditRecord(id)) {
    // Gone since the list read it: a new dialog would edit another row.
    delete dialog;
    table_->Refresh();
    return nullptr;
  }
  return Opened(dialog);
}

// A newly made object opens its tables as they are asked for and needs no refresh. Later calls may
// meet tables opened long ago, which are re-read unless the session has StrictChangeDetection on.
TMasterChecks& TMasterKindList::Checks() {
  if (!checks_)
    checks_ = std::make_unique<TMasterChecks>(main_.Database());
  else if (!main_.Session().StrictChangeDetection())
    checks_->Refresh();
  return *checks_;
}

// The exception is the refusal, so a normal return lets the caller go on to delete. It looks in
// one field of one table; a master referred to from two needs two calls.
void TMasterKindList::RefuseWhileHeld(const std::string& label, const char* table, const char* field, std::int32_t id,
                                  const char* reason) {
  if (Checks().Holds(table, field, id))
    throw plat::Exception(UnableToDelete(label, reason));
}

void TMasterKindList::DeleteCurrent() { table_->Delete(); }

void TMasterKindList::mnuDeleteClick() {
  if (table_->IsEmpty())
    return;
  DeleteCurrent();
  // A refusal thrown during the delete skips this, so the flush follows only a delete that
  // returned normally.
  table_->FlushBuffers();
}

void TMasterKindList::mnuRefreshClick() { table_->Refresh(); }

void TMasterKindList::mnuPrintClick() {
  // Comes before MakeReport, so an exception here saves building the report and running its query.
  CheckPrinter(main_);
  PreviewReport(MakeReport(), [] {});
}

// ---- the entry dialog ----

TMasterDialog::TMasterDialog(TfrmQV7& main, const TMasterDialogKind& kind)
    : TEntryDialog(main, {kind.Caption, kind.NewCaption, kind.KeyField, kind.UniqueMessage, kind.HelpContext},
                   MasterTable(main.Database(), kind.Component, kind.Table, kind.Fields)) {
  setObjectName(QString::fromLatin1("frm") + QString::fromLatin1(kind.Table));
}

// The layout is set on the page, which lets AddEdit reach the page through form->parentWidget()
// and make its boxes children of it.
QFormLayout* TMasterDialog::AddPage(const char* caption) {
  auto* page = new QWidget(pages_);
  auto* form = new QFormLayout(page);
  pages_->addTab(page, QString::fromLatin1(caption));
  return form;
}

plat::TDBEdit* TMasterDialog::MakeEdit(QWidget* parent, const char* name, const char* field) {
  auto* edit = new plat::TDBEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->SetDataSource(source_.get());
  edit->SetDataField(field);
  return edit;
}

plat::TDBEdit* TMasterDialog::AddEdit(QFormLayout* form, const char* name, const char* label, const char* field) {
  plat::TDBEdit* edit = MakeEdit(form->parentWidget(), name, field);
  form->addRow(QString::fromLatin1(label), edit);
  return edit;
}

TNameDialog::TNameDialog(TfrmQV7& main, const TMasterDialogKind& kind, const char* nameField, const char* label)
    : TMasterDialog(main, kind), nameField_(nameField), label_(label) {
  editName_ = AddEdit(AddPage("General"), "editName", "Name:", nameField);
  FinishLayout(editName_);
}

void TNameDialog::CheckBeforeStore() { Required(Text(nameField_).empty(), editName_, label_); }

// ---- the list report ----

TMasterReport::TMasterReport(const kestro::TKESTRODatabase& database, const char* title,
                             const std::vector<std::string>& sql, const std::vector<TMasterReportColumn>& columns)
    : query_(std::make_unique<kestro::TKESTROQuery>()) {
  // The names tie the query to the caller's session and database and must be set before Open,
  // which runs the SQL here in the constructor.
  query_->SetSessionName(database.SessionName());
  query_->SetDatabaseName(database.DatabaseName());
  query_->SetSQL(sql);
  query_->Open();
  DataSet = query_.get();
  Title = title;
  PrintIfEmpty = true;
  UsePrinterPaper(*this);
  HasTitle = true;
  TitleBand.Height = 30;
  auto* caption = TitleBand.Add<plat::TReportLabel>(0, 0, 400, 24, title);
  caption->Font.Size = 14;
  caption->Font.Bold = true;
  HasColumnHeader = true;
  ColumnHeader.Height = 20;
  // Collects the farthest right edge for the footer, which is at least 400 wide: columns at 0 and
  // 90 with widths 80 and 250 end at 340, so the footer gets 400.
  double right = 0;
  for (const TMasterReportColumn& column : columns) {
    auto* heading = ColumnHeader.Add<plat::TReportLabel>(column.Left, 0, column.Width, 16, column.Title);
    plat::TReportControl* text = nullptr;
    // An empty Field marks a computed column, whose text comes from Value instead of a field of
    // the query.
    if (*column.Field) {
      auto* field = Detail.Add<plat::TReportFieldText>(column.Left, 0, column.Width, 16);
      field->DataSet = query_.get();
      field->FieldName = column.Field;
      text = field;
    } else {
      text = Detail.Add<plat::TReportLabel>(column.Left, 0, column.Width, 16);
      // Value is copied because the column list belongs to the caller and may be gone when the
      // report prints. The query is held by plain pointer, which stays good as long as the report
      // that owns it.
      text->BeforePrint = [value = column.Value, rows = query_.get()](plat::TReportControl& control) {
        control.Text = value(*rows);
      };
    }
    if (column.RightAligned)
      heading->Alignment = text->Alignment = plat::TReportAlignment::Right;
    // Stretch goes with WordWrap, so wrapped text can grow beyond its height of 16 instead of
    // being cut off.
    text->WordWrap = text->Stretch = column.Wrap;
    right = std::max(right, column.Left + column.Width);
  }
  Detail.Height = 18;
  AddPageFooter(*this, std::max(right, 400.0));
}

TMasterReport::~TMasterReport() { query_->Close(); }

}  // namespace qv7
