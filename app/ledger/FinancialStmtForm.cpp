/*
 * Edits one financial statement: its header record, its lines and, for a detail line, the account
 * ranges and the totals it feeds. The header is the master of the lines, and
 * tblFStmtLinAfterScroll narrows the two property tables to the line under the cursor. Rows are
 * stored while the user works, so the first change of each kind puts the header into edit and
 * takes a snapshot of the stored rows. Store keeps the result and drops the snapshots; Abandon
 * writes them back. Handlers that test quiet_ stand aside while it is set, so the form's own
 * refreshes do not pass for edits.
 */
#include "app/ledger/FinancialStmtForm.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/FinancialStmtAutoForm.h"
#include "app/ledger/GLAccountSearchForm.h"
#include "app/ledger/PostingLines.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/EngineError.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// These are grid positions, so they must match the order in which BuildWindow adds the From and To
// columns to grdAccounts_.
enum { colStmtFrom, colStmtTo };

// A row stored twice: the duplicate range or link the grids name in their
// own words (other errors keep theirs).
bool IsKeyViolation(plat::EDatabaseError& e) {
  // The pointer form of dynamic_cast gives null for an error of another class, which then counts
  // as no key violation.
  const auto* engine = dynamic_cast<kestro::EKESTROEngineError*>(&e);
  return engine && engine->ErrorCode() == kEngineKeyViolation;
}

// True while a record is being edited or inserted and not yet posted or cancelled.
bool Pending(const plat::TDataSet& table) {
  return table.State() == plat::dsEdit || table.State() == plat::dsInsert;
}

// Runs Body with the flag set, cleared again also when it raises.
template <class F>
void WithFlag(bool& flag, F&& body) {
  // The earlier value is put back instead of false, so a nested call does not clear the flag for
  // the outer one.
  const bool was = flag;
  flag = true;
  try {
    body();
  } catch (...) {
    flag = was;
    throw;
  }
  flag = was;
}

}  // namespace

// The tables come first because the grids and edit controls of BuildWindow bind to the data
// sources that BuildTables creates.
TfrmFinancialStmt::TfrmFinancialStmt(TfrmQV7& main) : main_(main) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("frmFinancialStmt"));
  setWindowTitle(QStringLiteral("Financial Statement"));
  BuildTables();
  BuildWindow();
  if (!main_.Session().StrictChangeDetection())
    for (kestro::TKESTROTable* table : {tblFStmt_.get(), tblFStmtLin_.get(), tblFStmtLAc_.get(), tblFStmtLTo_.get()})
      table->Refresh();
}

// Widgets go before tables. The data sources are members and would be destroyed before the QWidget
// base deletes its children, leaving the bound controls with dangling pointers. The OnDataChange
// handlers are cleared as well, because ShowLine does not test quiet_ and would reach labels and
// pages already deleted when the tables close.
TfrmFinancialStmt::~TfrmFinancialStmt() {
  quiet_ = true;
  dsFStmt_->OnDataChange = nullptr;
  dsFStmtLin_->OnDataChange = nullptr;
  delete grdLines_;
  delete grdAccounts_;
  delete grdTotals_;
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    delete child;
  // Dependent tables close before the ones they rely on: the links before the totals they look up,
  // the lines before their master.
  for (kestro::TKESTROTable* table :
       {tblFStmtLTo_.get(), tblFStmtLAc_.get(), tblFStmtLin_.get(), tblFStmtLinT_.get(), tblFStmt_.get()})
    table->Close();
}

// Read from the current header record, so it also holds for a new statement that is not posted
// yet.
std::int32_t TfrmFinancialStmt::StmtID() const { return tblFStmt_->FieldByName("StmtID")->AsInteger(); }

void TfrmFinancialStmt::BuildTables() {
  kestro::TKESTRODatabase& db = main_.Database();
  auto editError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  tblFStmt_ = LedgerTable(db, "tblFStmt", "FStmt.DAT");
  AddSchemaFields(*tblFStmt_, "FStmt", "StmtID;StmtTitle;ColumnFormat");
  tblFStmt_->FieldByName("StmtTitle")->SetDisplayLabel("Statement Title");
  tblFStmt_->FieldByName("ColumnFormat")->SetDisplayLabel("Column Format");
  for (const char* required : {"StmtTitle", "ColumnFormat"})
    tblFStmt_->FieldByName(required)->SetRequired(true);
  tblFStmt_->OnEditError = editError;
  // A new statement has no lines, so both counters start at 1. For a stored statement, BeforeEdit
  // below reads them from the database.
  tblFStmt_->BeforeInsert = [this](plat::TDataSet&) { nextSeq_ = nextLineNo_ = 1; };
  // The number is taken when the record is begun, not when it is posted: lines, ranges and links
  // are stored under StmtID while the header is still pending.
  tblFStmt_->OnNewRecord = [this](plat::TDataSet& row) {
    row.FieldByName("StmtID")->SetAsInteger(TakeStmtID(main_.Database()));
  };
  // Runs when the first line change puts the header into edit, so the counters are ready before
  // tblFStmtLinBeforePost draws on them.
  tblFStmt_->BeforeEdit = [this](plat::TDataSet&) {
    if (quiet_)
      return;
    const TFStmtNumbers numbers = NextFStmtNumbers(main_.Database(), StmtID());
    nextSeq_ = numbers.NextSeq;
    nextLineNo_ = numbers.NextLineNo;
  };
  // Tells Store that the header was really written and the report list has to be positioned on it.
  tblFStmt_->AfterPost = [this](plat::TDataSet&) { stmtPosted_ = true; };
  dsFStmt_ = std::make_unique<plat::TDataSource>(tblFStmt_.get());
  dsFStmt_->OnDataChange = [this](plat::TDataSource&, plat::TField*) { UpdateCaption(); };

  tblFStmtLin_ = LedgerTable(db, "tblFStmtLin", "FStmtLin.DAT");
  AddSchemaFields(*tblFStmtLin_, "FStmtLin", "StmtID;Seq;LineNo;LineHeading;LineType");
  tblFStmtLin_->FieldByName("LineHeading")->SetDisplayLabel("Line Heading");
  tblFStmtLin_->FieldByName("LineType")->SetDisplayLabel("Line Type");
  tblFStmtLin_->FieldByName("LineType")->SetRequired(true);
  tblFStmtLin_->FieldByName("LineType")->OnValidate = [this](plat::TField& field) {
    if (!quiet_)
      LineTypeValidate(field.AsString());
  };
  // LineNo gives the order on screen, which is why MoveLine can reorder lines by exchanging these
  // numbers alone.
  tblFStmtLin_->SetIndexFieldNames("StmtID;LineNo");
  tblFStmtLin_->SetMasterSource(dsFStmt_.get());
  tblFStmtLin_->SetMasterFields("StmtID");
  tblFStmtLin_->OnEditError = editError;
  // A new line has no earlier type, so the value left from the line edited before it must not
  // reach LineTypeValidate.
  tblFStmtLin_->BeforeInsert = [this](plat::TDataSet&) {
    if (!quiet_) {
      LineChangeStarts();
      oldLineType_.clear();
    }
  };
  // Remembers the type before the edit; LineTypeValidate needs it to see a detail line turning
  // into something else.
  tblFStmtLin_->BeforeEdit = [this](plat::TDataSet& lines) {
    if (!quiet_) {
      LineChangeStarts();
      oldLineType_ = lines.FieldByName("LineType")->AsString();
    }
  };
  // The grid's own Ctrl+Del comes here too: the line goes through the one
  // transaction that also takes its ranges and links.
  tblFStmtLin_->BeforeDelete = [this](plat::TDataSet&) {
    if (quiet_)
      return;
    popDeleteClick();
    // popDeleteClick has dealt with the row by now, so Abort keeps the table's own delete from
    // running as well.
    plat::Abort();
  };
  tblFStmtLin_->OnNewRecord = [this](plat::TDataSet& lines) {
    lines.FieldByName("StmtID")->SetAsInteger(StmtID());
  };
  tblFStmtLin_->BeforePost = [this](plat::TDataSet&) {
    if (!quiet_)
      tblFStmtLinBeforePost();
  };
  // The totals cursor is re-read so that a new or renamed total appears in the lookup. A new line
  // gets its Seq only in BeforePost, so the property tables must also be ranged again with the
  // final number.
  tblFStmtLin_->AfterPost = [this](plat::TDataSet&) {
    if (!quiet_) {
      tblFStmtLinT_->Refresh();
      tblFStmtLinAfterScroll();
    }
  };
  tblFStmtLin_->AfterScroll = [this](plat::TDataSet&) {
    if (!quiet_)
      tblFStmtLinAfterScroll();
  };
  dsFStmtLin_ = std::make_unique<plat::TDataSource>(tblFStmtLin_.get());
  dsFStmtLin_->OnDataChange = [this](plat::TDataSource&, plat::TField*) { ShowLine(); };

  // A second, read-only cursor on the same file as the lines, filtered to the total types. It
  // serves the lookup in tblFStmtLTo_ without moving the cursor the user is working with.
  tblFStmtLinT_ = LedgerTable(db, "tblFStmtLinT", "FStmtLin.DAT");
  AddSchemaFields(*tblFStmtLinT_, "FStmtLin", "StmtID;Seq;LineNo;LineHeading;LineType");
  tblFStmtLinT_->SetReadOnly(true);
  tblFStmtLinT_->SetIndexFieldNames("StmtID;LineNo");
  tblFStmtLinT_->SetMasterSource(dsFStmt_.get());
  tblFStmtLinT_->SetMasterFields("StmtID");
  tblFStmtLinT_->SetFilter("(LineType = 'Total') or (LineType = 'Total Revenue')");
  tblFStmtLinT_->SetFiltered(true);

  tblFStmtLAc_ = LedgerTable(db, "tblFStmtLAc", "FStmtLAc.DAT");
  AddSchemaFields(*tblFStmtLAc_, "FStmtLAc", "StmtID;Seq;AccountFrom;AccountTo");
  tblFStmtLAc_->FieldByName("AccountFrom")->SetDisplayLabel("From Account");
  tblFStmtLAc_->FieldByName("AccountFrom")->SetRequired(false);  // BeforePost says it in its own words
  // StmtID and Seq lead the index because tblFStmtLinAfterScroll sets its range on these two;
  // within a line the rows then sort by AccountFrom.
  tblFStmtLAc_->SetIndexFieldNames("StmtID;Seq;AccountFrom");
  WireLineProperties(*tblFStmtLAc_, &TfrmFinancialStmt::SnapshotAccounts, &TfrmFinancialStmt::accountsSaved_,
                     &TfrmFinancialStmt::grdAccounts_,
                     "'From Account' has already been specified...\rEnter a different account number or press Esc "
                     "to undo");
  // Only AccountFrom is demanded. The cursor is put on the From column before the exception, so
  // the user lands where the value is missing.
  tblFStmtLAc_->BeforePost = [this](plat::TDataSet& ds) {
    if (quiet_ || !ds.FieldByName("AccountFrom")->AsString().empty())
      return;
    grdAccounts_->setFocus();
    grdAccounts_->SetSelectedIndex(colStmtFrom);
    throw plat::Exception("Field 'From Account' must have a value...\rMake changes or press Esc to undo");
  };
  dsFStmtLAc_ = std::make_unique<plat::TDataSource>(tblFStmtLAc_.get());

  tblFStmtLTo_ = LedgerTable(db, "tblFStmtLTo", "FStmtLTo.DAT");
  AddSchemaFields(*tblFStmtLTo_, "FStmtLTo", "StmtID;Seq;TotalLineSeq;SeqEntered");
  // Shows a link by the heading of its total: a link with TotalLineSeq 7 displays the LineHeading
  // of the line whose Seq is 7. Links use Seq and not LineNo, so they stay correct when lines are
  // moved.
  auto* heading = tblFStmtLTo_->AddField<plat::TStringField>("LineHeading", plat::fkLookup, 40);
  heading->SetDisplayLabel("Total");
  heading->SetLookupDataSet(tblFStmtLinT_.get());
  heading->SetKeyFields("TotalLineSeq");
  heading->SetLookupKeyFields("Seq");
  heading->SetLookupResultField("LineHeading");
  // The range set in tblFStmtLinAfterScroll gives StmtID and Seq as its key, so whatever index is
  // chosen here must begin with those fields.
  tblFStmtLTo_->SetIndexName("SeqEntered1");
  WireLineProperties(*tblFStmtLTo_, &TfrmFinancialStmt::SnapshotTotals, &TfrmFinancialStmt::totalsSaved_,
                     &TfrmFinancialStmt::grdTotals_, "'Total' has already been specified");
  // A link without a total means nothing, so the post is given up here; Store and the grid's
  // OnExit cancel such a row beforehand.
  tblFStmtLTo_->BeforePost = [](plat::TDataSet& ds) {
    if (ds.FieldByName("TotalLineSeq")->IsNull())
      plat::Abort();
  };
  dsFStmtLTo_ = std::make_unique<plat::TDataSource>(tblFStmtLTo_.get());

  // The master opens first and the lines last: the AfterScroll handler of the lines sets ranges on
  // the account and link tables, which have to be open by then.
  for (kestro::TKESTROTable* table :
       {tblFStmt_.get(), tblFStmtLAc_.get(), tblFStmtLTo_.get(), tblFStmtLinT_.get(), tblFStmtLin_.get()})
    table->Open();
}

// Gives the account and link tables the handlers they share. The grid comes as a pointer to member
// because BuildTables runs before BuildWindow: the widget does not exist yet and is looked up only
// when a post fails.
void TfrmFinancialStmt::WireLineProperties(kestro::TKESTROTable& table, void (TfrmFinancialStmt::*snapshot)(),
                                           bool TfrmFinancialStmt::*saved, plat::TDBGrid* TfrmFinancialStmt::*grid,
                                           const char* duplicate) {
  table.OnEditError = tblFStmt_->OnEditError;
  // Puts the header into edit, then takes the snapshot once. Later changes find the flag set and
  // leave the snapshot alone, so it keeps the rows as they stood before the first change, until
  // Store or Abandon clears the flag.
  auto changeStarts = [this, snapshot, saved](plat::TDataSet&) {
    if (quiet_)
      return;
    StatementIntoEdit();
    if (!(this->*saved))
      (this->*snapshot)();
  };
  // A pending line edit is posted first, so the new row gets its final Seq.
  table.BeforeInsert = [this, changeStarts](plat::TDataSet& ds) {
    if (!quiet_)
      PostPendingLine();
    changeStarts(ds);
  };
  table.BeforeEdit = changeStarts;
  table.BeforeDelete = changeStarts;
  // Ties the new row to the current line by its Seq, which PostPendingLine has made sure of in
  // BeforeInsert.
  table.OnNewRecord = [this](plat::TDataSet& ds) {
    ds.FieldByName("StmtID")->SetAsInteger(StmtID());
    ds.FieldByName("Seq")->SetAsInteger(tblFStmtLin_->FieldByName("Seq")->AsInteger());
  };
  // Returning without a throw leaves other errors their own message; only a duplicate is reworded,
  // with the grid focused on its first column.
  table.OnPostError = [this, grid, duplicate](plat::TDataSet&, plat::EDatabaseError& e, plat::TDataAction&) {
    if (!IsKeyViolation(e))
      return;
    (this->*grid)->setFocus();
    (this->*grid)->SetSelectedIndex(0);
    throw plat::Exception(duplicate);
  };
}

// Builds the header controls, the lines grid, the property pages and the buttons, then shows the
// state of the current line.
void TfrmFinancialStmt::BuildWindow() {
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Title:"), this));
  editStmtTitle_ = new plat::TDBEdit(this);
  editStmtTitle_->setObjectName(QStringLiteral("editStmtTitle"));
  editStmtTitle_->SetDataSource(dsFStmt_.get());
  editStmtTitle_->SetDataField("StmtTitle");
  top->addWidget(editStmtTitle_, 1);
  top->addWidget(new QLabel(QStringLiteral("Format:"), this));
  auto* format = new plat::TDBComboBox(this);
  format->setObjectName(QStringLiteral("cboColumnFormat"));
  format->SetItems(FStmtColumnFormats());
  format->SetDataSource(dsFStmt_.get());
  format->SetDataField("ColumnFormat");
  cboColumnFormat_ = format;
  top->addWidget(format);
  layout->addLayout(top);

  auto* middle = new QHBoxLayout;
  grdLines_ = new plat::TDBGrid(this);
  grdLines_->setObjectName(QStringLiteral("DBGrid1"));
  grdLines_->SetDataSource(dsFStmtLin_.get());
  grdLines_->AddColumn("LineHeading").SetTitle("Line Heading");
  grdLines_->AddColumn("LineType").SetTitle("Type");
  // The same list that LineTypeValidate checks against, so whatever is picked here passes its
  // first test.
  grdLines_->Column(1).SetPickList(FStmtLineTypes());
  grdLines_->OnKeyPress = [this](plat::TDBGrid&, char& key) { DBGrid1KeyPress(key); };
  grdLines_->SetOptions(grdLines_->Options() & ~plat::dgConfirmDelete);
  // Shift+Tab in the first cell of the first row leaves the grid for the format box. The key is
  // zeroed so that the grid does not act on it too. Everything else goes to GridKeyDown.
  grdLines_->OnKeyDown = [this](plat::TDBGrid& grid, int& key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_Backtab && grdLines_->SelectedIndex() == 0 && tblFStmtLin_->Bof()) {
      key = 0;
      cboColumnFormat_->setFocus();
      return;
    }
    GridKeyDown(grid, *tblFStmtLin_, key, modifiers);
  };
  // Going back into the grid then starts at the first column again.
  grdLines_->OnExit = [](plat::TDBGrid& grid) { grid.SetSelectedIndex(0); };
  grdLines_->setContextMenuPolicy(Qt::ActionsContextMenu);
  const struct {
    const char* Caption;
    const char* Keys;
    void (TfrmFinancialStmt::*Run)();
  } linePopup[] = {{"New", "Ctrl+Ins", &TfrmFinancialStmt::popNewClick},
                   {"Delete", "", &TfrmFinancialStmt::popDeleteClick},  // the grid's own Ctrl+Del
                   {"Move Up", "Ctrl+U", &TfrmFinancialStmt::btnUpClick},
                   {"Move Down", "Ctrl+D", &TfrmFinancialStmt::btnDownClick}};
  for (const auto& item : linePopup) {
    auto* action = new QAction(QString::fromLatin1(item.Caption), grdLines_);
    if (*item.Keys)
      action->setShortcut(QKeySequence(QString::fromLatin1(item.Keys)));
    // The shortcut works only while this grid has the focus. Ctrl+Ins is used by all three grids,
    // and a window-wide shortcut would be ambiguous.
    action->setShortcutContext(Qt::WidgetShortcut);
    // The member pointer is copied into the lambda, since linePopup is a local that is gone when
    // the action fires.
    connect(action, &QAction::triggered, this, [this, run = item.Run] { plat::Guard([&] { (this->*run)(); }); });
    grdLines_->addAction(action);
  }
  grdLines_->SizeToRows(16);
  middle->addWidget(grdLines_, 3);

  auto* group = new QGroupBox(QStringLiteral("Detail Line Properties"), this);
  auto* groupLayout = new QVBoxLayout(group);
  txtLineHeading_ = new QLabel(group);
  txtLineHeading_->setObjectName(QStringLiteral("txtLineHeading"));
  groupLayout->addWidget(txtLineHeading_);
  auto* pages = new QTabWidget(group);
  pages->setObjectName(QStringLiteral("PageControl1"));
  // Set only once txtLineHeading_ exists, because ShowLine tests details_ alone before it uses
  // both.
  details_ = pages;
  // Builds one page with its grid and popup. The grid is passed by reference so that the new
  // widget lands in the form's member, which the handlers and WireLineProperties use.
  auto addPage = [&](const char* caption, const char* text, plat::TDBGrid*& grid, const char* name,
                     plat::TDataSource* source, void (TfrmFinancialStmt::*add)(),
                     void (TfrmFinancialStmt::*remove)()) {
    auto* page = new QWidget(pages);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(new QLabel(QString::fromLatin1(text), page));
    grid = new plat::TDBGrid(page);
    grid->setObjectName(QString::fromLatin1(name));
    grid->SetDataSource(source);
    grid->SetOptions(grid->Options() & ~plat::dgConfirmDelete);
    grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    const std::pair<const char*, void (TfrmFinancialStmt::*)()> items[] = {{"New", add}, {"Delete", remove}};
    for (const auto& [itemCaption, run] : items) {
      auto* action = new QAction(QString::fromLatin1(itemCaption), grid);
      if (run == add) {  // Ctrl+Del is the grid's own
        action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Ins")));
        action->setShortcutContext(Qt::WidgetShortcut);
      }
      // The capture needs run = run because a structured binding cannot be captured by its plain
      // name before C++20.
      connect(action, &QAction::triggered, this, [this, run = run] { plat::Guard([&] { (this->*run)(); }); });
      grid->addAction(action);
    }
    pageLayout->addWidget(grid);
    pages->addTab(page, QString::fromLatin1(caption));
  };
  addPage("Accounts", "Accounts to include in this detail line:", grdAccounts_, "gridAccounts", dsFStmtLAc_.get(),
          &TfrmFinancialStmt::popAccountsNewClick, &TfrmFinancialStmt::popAccountsDeleteClick);
  grdAccounts_->AddColumn("AccountFrom").SetTitle("From");
  grdAccounts_->AddColumn("AccountTo").SetTitle("To");
  for (int column : {colStmtFrom, colStmtTo})
    grdAccounts_->Column(column).SetButtonStyle(plat::cbsEllipsis);
  grdAccounts_->OnEditButtonClick = [this](plat::TDBGrid&) { gridAccountsEditButtonClick(); };
  grdAccounts_->OnDblClick = [this](plat::TDBGrid&) { gridAccountsEditButtonClick(); };
  // Account numbers are not typed into the cell: a printable key opens the picker, which receives
  // that key. '4' has code 52, above 27, so it opens the picker, while Backspace (8), Tab (9) and
  // Esc (27) pass through to the grid. The cast to unsigned char keeps characters above 127 from
  // counting as negative. The key is copied first because it is zeroed to stop the grid from using
  // it as well.
  grdAccounts_->OnKeyPress = [this](plat::TDBGrid&, char& key) {
    if (key == '\n') {
      key = 0;
    } else if (static_cast<unsigned char>(key) > 27) {
      const char typed = key;
      key = 0;
      plat::Guard([&] { gridAccountsEditButtonClick(typed); });
    }
  };
  grdAccounts_->OnExit = [](plat::TDBGrid& grid) { grid.SetSelectedIndex(0); };
  grdAccounts_->OnKeyDown = [this](plat::TDBGrid& grid, int& key, Qt::KeyboardModifiers modifiers) {
    GridKeyDown(grid, *tblFStmtLAc_, key, modifiers);
  };
  addPage("Totals", "Add this detail line to these totals:", grdTotals_, "gridTotals", dsFStmtLTo_.get(),
          &TfrmFinancialStmt::popTotalsNewClick, &TfrmFinancialStmt::popTotalsDeleteClick);
  grdTotals_->AddColumn("LineHeading").SetTitle("Total");
  grdTotals_->OnKeyDown = [this](plat::TDBGrid& grid, int& key, Qt::KeyboardModifiers modifiers) {
    GridKeyDown(grid, *tblFStmtLTo_, key, modifiers);
  };
  // Leaving the grid with a new row that has no total chosen drops the row, so no empty link stays
  // pending.
  grdTotals_->OnExit = [this](plat::TDBGrid&) {
    if (Pending(*tblFStmtLTo_) && tblFStmtLTo_->FieldByName("TotalLineSeq")->IsNull())
      tblFStmtLTo_->Cancel();
  };
  groupLayout->addWidget(pages);
  middle->addWidget(group, 2);
  layout->addLayout(middle);

  auto* bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("panelBottom"));
  auto* buttons = new QHBoxLayout(bottom);
  // Names a button, connects it to a method of the form and adds it to the bottom row, so the
  // order of the calls is the order on screen.
  auto addButton = [&](QAbstractButton* button, const char* name, void (TfrmFinancialStmt::*run)()) {
    button->setObjectName(QString::fromLatin1(name));
    connect(button, &QAbstractButton::clicked, this, [this, run] { plat::Guard([&] { (this->*run)(); }); });
    buttons->addWidget(button);
  };
  auto* up = new QToolButton(bottom);
  up->setArrowType(Qt::UpArrow);
  up->setToolTip(QStringLiteral("Move selected line up"));
  addButton(up, "btnUp", &TfrmFinancialStmt::btnUpClick);
  auto* down = new QToolButton(bottom);
  down->setArrowType(Qt::DownArrow);
  down->setToolTip(QStringLiteral("Move selected line down"));
  addButton(down, "btnDown", &TfrmFinancialStmt::btnDownClick);
  buttons->addStretch();
  addButton(new QPushButton(QStringLiteral("&AutoCreate"), bottom), "btnAutoCreate",
            &TfrmFinancialStmt::btnAutoCreateClick);
  addButton(new QPushButton(QStringLiteral("&OK"), bottom), "btnOK", &TfrmFinancialStmt::btnOKClick);
  addButton(new QPushButton(QStringLiteral("&Cancel"), bottom), "btnCancel", &TfrmFinancialStmt::btnCancelClick);
  auto* help = new QPushButton(QStringLiteral("&Help"), bottom);
  help->setObjectName(QStringLiteral("btnHelp"));
  buttons->addWidget(help);
  layout->addWidget(bottom);
  plat::PrepareWindow(this, ScreenScale);
  plat::RestoreSizeOnDoubleClick(bottom, this);
  plat::EnableEnterAsNextControl(this);
  // Sets the first visibility of the property pages; calls made while the tables were opening
  // returned early, as details_ was not set yet.
  ShowLine();
}

// Shared by the three grids. Enter goes on to the next column, and -1 says there is none: with the
// two columns of the lines grid, column 0 gives 1 and column 1 gives -1. Ctrl+Enter is left alone.
// Page Down starts a new statement line, also from the account and total grids.
void TfrmFinancialStmt::GridKeyDown(plat::TDBGrid& grid, plat::TDataSet& rows, int& key,
                                    Qt::KeyboardModifiers modifiers) {
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(modifiers & Qt::ControlModifier)) {
    key = 0;
    const int next = grid.SelectedIndex() + 1;
    plat::Guard([&] { LinesGridEnter(grid, rows, next < grid.ColumnCount() ? next : -1); });
  } else if (key == Qt::Key_PageDown) {
    key = 0;
    plat::Guard([&] {
      popNewClick();
      grdLines_->SetSelectedIndex(0);
    });
  }
}

// Handles Page Down only when the focused control has not consumed it; the grids zero that key in
// GridKeyDown.
void TfrmFinancialStmt::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_PageDown) {
    QWidget::keyPressEvent(event);
    return;
  }
  plat::Guard([&] { EnterGridAtFirstLine(*grdLines_, *tblFStmtLin_); });
}

// Insert fires BeforeInsert and OnNewRecord, which reset the counters and assign the StmtID.
void TfrmFinancialStmt::NewStatement() { tblFStmt_->Insert(); }

// Only moves the cursor and returns false when there is no such statement. The header goes into
// edit later, with the first change.
bool TfrmFinancialStmt::OpenStatement(std::int32_t stmtID) {
  return tblFStmt_->Locate("StmtID", plat::Variant(stmtID), {});
}

// A new statement without a title gets a fixed caption; otherwise the caption follows the title
// field as it changes.
void TfrmFinancialStmt::UpdateCaption() {
  if (quiet_ || !tblFStmt_->Active())
    return;
  if (tblFStmt_->State() == plat::dsInsert && tblFStmt_->FieldByName("StmtTitle")->IsNull())
    setWindowTitle(QStringLiteral("New Financial Statement"));
  else
    setWindowTitle(plat::ToQString(tblFStmt_->FieldByName("StmtTitle")->AsString()));
}

// The property pages are shown for detail lines only, as other lines have no ranges or links. It
// may be called before the window is built or the lines are open, and then does nothing.
void TfrmFinancialStmt::ShowLine() {
  if (!details_ || !tblFStmtLin_->Active())
    return;
  const bool detail = IsDetailLineType(tblFStmtLin_->FieldByName("LineType")->AsString());
  details_->setVisible(detail);
  txtLineHeading_->setVisible(detail);
  txtLineHeading_->setText(plat::ToQString(tblFStmtLin_->FieldByName("LineHeading")->AsString()));
}

// The header's edit state stands for a change anywhere in the statement: Abandon and
// FormCloseQuery both go by it. In edit or insert there is nothing to do. If Edit raises, the
// change that asked for it does not begin.
void TfrmFinancialStmt::StatementIntoEdit() {
  if (tblFStmt_->State() == plat::dsBrowse)
    tblFStmt_->Edit();
}

void TfrmFinancialStmt::LineChangeStarts() {
  StatementIntoEdit();
  if (!linesSaved_)
    SnapshotLines();
}

// Reads the stored rows, not the record being typed, so it has to run before the first change is
// posted. The flag is set after the read, so a failed read is tried again at the next change.
void TfrmFinancialStmt::SnapshotLines() {
  saved_.Lines = ReadFStmtDefinition(main_.Database(), StmtID()).Lines;
  linesSaved_ = true;
}

// Each kind of row has its own snapshot and flag, so that Abandon rewrites just the kinds that
// were touched.
void TfrmFinancialStmt::SnapshotAccounts() {
  saved_.Accounts = ReadFStmtDefinition(main_.Database(), StmtID()).Accounts;
  accountsSaved_ = true;
}

void TfrmFinancialStmt::SnapshotTotals() {
  saved_.Totals = ReadFStmtDefinition(main_.Database(), StmtID()).Totals;
  totalsSaved_ = true;
}

// Seq is the line's lasting identity, used by ranges and links, while LineNo is its place in the
// order. With nextSeq_ at 5 and nextLineNo_ at 4, a new line gets 5 and 4, and the counters go to
// 6 and 5. Edited lines keep their numbers, and so does a line whose post failed and is tried
// again.
void TfrmFinancialStmt::tblFStmtLinBeforePost() {
  plat::TDataSet& line = *tblFStmtLin_;
  if (line.FieldByName("Seq")->IsNull())
    line.FieldByName("Seq")->SetAsInteger(nextSeq_++);
  if (line.FieldByName("LineNo")->IsNull())
    line.FieldByName("LineNo")->SetAsInteger(nextLineNo_++);
}

// Limits both property tables to the current line by using one key as start and end of the range:
// statement 3 and Seq 5 leave exactly the rows of (3, 5). A row still pending in either table is
// discarded, not posted, because it belongs to the range being left.
void TfrmFinancialStmt::tblFStmtLinAfterScroll() {
  const std::vector<plat::Variant> key = {plat::Variant(StmtID()),
                                          plat::Variant(tblFStmtLin_->FieldByName("Seq")->AsInteger())};
  for (kestro::TKESTROTable* table : {tblFStmtLAc_.get(), tblFStmtLTo_.get()}) {
    if (Pending(*table))
      table->Cancel();
    table->SetRange(key, key);
  }
}

// Throwing from the field's validation rejects the new value. The second test protects existing
// ranges and links: once the line is no longer a detail line, ShowLine hides their pages and the
// user could not reach them.
void TfrmFinancialStmt::LineTypeValidate(const std::string& type) {
  const std::vector<std::string>& types = FStmtLineTypes();
  if (std::find(types.begin(), types.end(), type) == types.end())
    throw plat::Exception("Choose an item from the list");
  if (IsDetailLineType(oldLineType_) && !IsDetailLineType(type) && (!tblFStmtLAc_->IsEmpty() || !tblFStmtLTo_->IsEmpty()))
    throw plat::Exception(
        "To change a detail line to a heading or total you must first delete the Detail Line Properties (accounts "
        "and totals).");
}

// In the Type column a letter sets the type directly, and repeating it toggles the variant: on a
// Heading line, d gives Detail, d again Detail Revenue, and a third d Detail. Other keys and the
// heading column keep their normal handling.
void TfrmFinancialStmt::DBGrid1KeyPress(char& key) {
  if (grdLines_->SelectedIndex() != 1)
    return;
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(key)));
  if (lower != 'h' && lower != 'd' && lower != 't')
    return;
  key = 0;
  plat::Guard([&] {
    // The cell editor is closed first, so that the type is set in the field itself and not beside
    // an open editor.
    if (grdLines_->EditorMode())
      grdLines_->SetEditorMode(false);
    // The field can be set only in edit or insert. Both calls run the table's Before handlers, so
    // the header goes into edit and the snapshot is taken here too.
    if (tblFStmtLin_->State() == plat::dsBrowse) {
      if (tblFStmtLin_->IsEmpty())
        tblFStmtLin_->Append();
      else
        tblFStmtLin_->Edit();
    }
    plat::TField* type = tblFStmtLin_->FieldByName("LineType");
    const std::string now = type->AsString();
    if (lower == 'h')
      type->SetAsString("Heading");
    else if (lower == 'd')
      type->SetAsString(now == "Detail" ? "Detail Revenue" : "Detail");
    else
      type->SetAsString(now == "Total" ? "Total Revenue" : "Total");
  });
}

// Posting gives a new line its Seq and LineNo, so callers that depend on those numbers or move the
// cursor come here first.
void TfrmFinancialStmt::PostPendingLine() {
  if (Pending(*tblFStmtLin_))
    tblFStmtLin_->Post();
}

// For use after rows were changed in the database without these cursors. The scroll handler is
// silenced during the refresh and then run once by hand. The totals cursor is refreshed before the
// links, whose lookup reads from it.
void TfrmFinancialStmt::RefreshLineTables() {
  WithFlag(quiet_, [&] {
    for (kestro::TKESTROTable* table : {tblFStmtLin_.get(), tblFStmtLinT_.get()})
      table->Refresh();
  });
  tblFStmtLinAfterScroll();
  tblFStmtLAc_->Refresh();
  tblFStmtLTo_->Refresh();
  ShowLine();
}

// The line being edited is posted before the new one is appended, so it takes its numbers first
// and stays above the new line.
void TfrmFinancialStmt::popNewClick() {
  grdLines_->setFocus();
  PostPendingLine();
  tblFStmtLin_->Append();
  grdLines_->SetSelectedIndex(0);
}

void TfrmFinancialStmt::popDeleteClick() {
  // A line still being inserted is not stored yet, so cancelling it is enough and no snapshot is
  // needed.
  if (tblFStmtLin_->State() == plat::dsInsert) {
    tblFStmtLin_->Cancel();
    return;
  }
  if (tblFStmtLin_->IsEmpty())
    return;
  if (Pending(*tblFStmtLin_))
    tblFStmtLin_->Cancel();
  // All three snapshots are needed, because the deletion takes the line's ranges and links along
  // with it. They must be read before DeleteFStmtLine runs.
  StatementIntoEdit();
  if (!linesSaved_)
    SnapshotLines();
  if (!accountsSaved_)
    SnapshotAccounts();
  if (!totalsSaved_)
    SnapshotTotals();
  for (kestro::TKESTROTable* table : {tblFStmtLAc_.get(), tblFStmtLTo_.get()})
    if (Pending(*table))
      table->Cancel();
  DeleteFStmtLine(main_.Database(), StmtID(), tblFStmtLin_->FieldByName("Seq")->AsInteger());
  RefreshLineTables();
}

void TfrmFinancialStmt::btnUpClick() { MoveLine(-1); }
void TfrmFinancialStmt::btnDownClick() { MoveLine(1); }

void TfrmFinancialStmt::MoveLine(int step) {
  PostPendingLine();
  plat::TDataSet& lines = *tblFStmtLin_;
  if (lines.IsEmpty() || lines.FieldByName("LineNo")->IsNull())
    return;
  const std::int32_t a = lines.FieldByName("LineNo")->AsInteger();
  // The cursor now stands on the neighbour, which is the record the first Edit below changes. An
  // unchanged LineNo means there was no row in that direction.
  lines.MoveBy(step);
  if (lines.FieldByName("LineNo")->AsInteger() == a)
    return;  // at the end already
  const std::int32_t b = lines.FieldByName("LineNo")->AsInteger();
  const std::int32_t stmtID = StmtID();
  lines.DisableControls();
  auto setLineNo = [&](std::int32_t from, std::int32_t to) {
    if (!lines.Locate("StmtID;LineNo", plat::Variant::Array({stmtID, from}), {}))
      return;
    lines.Edit();
    lines.FieldByName("LineNo")->SetAsInteger(to);
    lines.Post();
  };
  try {
    lines.Edit();
    lines.FieldByName("LineNo")->SetAsInteger(0);
    lines.Post();
    setLineNo(a, b);
    setLineNo(0, a);
    // The moved line now has number b, so the cursor returns to it and a repeated click moves the
    // same line on.
    lines.Locate("StmtID;LineNo", plat::Variant::Array({stmtID, b}), {});
  } catch (...) {
    // Controls must be enabled again on the error path too, or the grid would stay frozen.
    lines.EnableControls();
    throw;
  }
  lines.EnableControls();
}

// Without a line there is nothing to attach a range to. A line still being inserted is accepted,
// because Append fires BeforeInsert, which posts that line first.
void TfrmFinancialStmt::popAccountsNewClick() {
  if (tblFStmtLin_->IsEmpty() && tblFStmtLin_->State() != plat::dsInsert)
    return;
  tblFStmtLAc_->Append();
  grdAccounts_->setFocus();
  grdAccounts_->SetSelectedIndex(colStmtFrom);
}

void TfrmFinancialStmt::popAccountsDeleteClick() {
  // A new row is only cancelled; a stored one is deleted, and BeforeDelete takes the snapshot
  // before it goes.
  if (tblFStmtLAc_->State() == plat::dsInsert)
    tblFStmtLAc_->Cancel();
  else if (!tblFStmtLAc_->IsEmpty())
    tblFStmtLAc_->Delete();
}

// The same condition as for accounts: the link needs a line, stored or just being inserted.
void TfrmFinancialStmt::popTotalsNewClick() {
  if (tblFStmtLin_->IsEmpty() && tblFStmtLin_->State() != plat::dsInsert)
    return;
  tblFStmtLTo_->Append();
  grdTotals_->setFocus();
  grdTotals_->SetSelectedIndex(0);
}

void TfrmFinancialStmt::popTotalsDeleteClick() {
  if (tblFStmtLTo_->State() == plat::dsInsert)
    tblFStmtLTo_->Cancel();
  else if (!tblFStmtLTo_->IsEmpty())
    tblFStmtLTo_->Delete();
}

// Serves the ellipsis button, the double click and the first typed key. The row goes into edit
// only after an account was chosen, so closing the picker without a choice changes nothing and
// leaves the statement unmarked.
void TfrmFinancialStmt::gridAccountsEditButtonClick(char firstKey) {
  const char* field = grdAccounts_->SelectedIndex() == colStmtTo ? "AccountTo" : "AccountFrom";
  const std::optional<std::string> chosen =
      PickGLAccountNumber(main_, *grdAccounts_, tblFStmtLAc_->FieldByName(field)->AsString(), firstKey);
  if (!chosen)
    return;
  if (tblFStmtLAc_->State() == plat::dsBrowse) {
    if (tblFStmtLAc_->IsEmpty())
      tblFStmtLAc_->Append();
    else
      tblFStmtLAc_->Edit();
  }
  tblFStmtLAc_->FieldByName(field)->SetAsString(*chosen);
}

// Asks for the kind first, and for consent only when there are lines to lose. Declining either
// leaves everything as it was.
void TfrmFinancialStmt::btnAutoCreateClick() {
  if (!ChooseAutoStatement(*this))
    return;
  if (!tblFStmtLin_->IsEmpty() && plat::MessageDlg("AutoCreate will replace previous statement lines.",
                                                   plat::mtConfirmation, plat::mbOKCancel) != plat::mrOk)
    return;
  for (kestro::TKESTROTable* table : {tblFStmtLAc_.get(), tblFStmtLTo_.get(), tblFStmtLin_.get()})
    if (Pending(*table))
      table->Cancel();
  // The header must be in edit before its title and format are set below, and the snapshots must
  // be read before AutoCreateFStmt replaces the rows, so that Cancel can bring the old definition
  // back.
  StatementIntoEdit();
  if (!linesSaved_)
    SnapshotLines();
  if (!accountsSaved_)
    SnapshotAccounts();
  if (!totalsSaved_)
    SnapshotTotals();
  const TAutoStatement kind = AutoIncomeStatement ? TAutoStatement::IncomeStatement : TAutoStatement::BalanceSheet;
  const TFStmtHeading heading =
      AutoCreateHeading(kind, tblFStmt_->FieldByName("StmtTitle")->AsString(),
                        tblFStmt_->FieldByName("ColumnFormat")->AsString());
  tblFStmt_->FieldByName("StmtTitle")->SetAsString(heading.Title);
  tblFStmt_->FieldByName("ColumnFormat")->SetAsString(heading.Format);
  plat::TCursorGuard hourglass;
  // The returned numbers replace the counters, so lines added by hand continue after the generated
  // ones.
  const TFStmtNumbers numbers = AutoCreateFStmt(main_.Database(), StmtID(), kind);
  nextSeq_ = numbers.NextSeq;
  nextLineNo_ = numbers.NextLineNo;
  RefreshLineTables();
  grdLines_->setFocus();
  tblFStmtLin_->First();
  grdLines_->SetSelectedIndex(0);
}

// Posts the header first, so a missing title or format raises before the lines are touched. An
// unfinished link is cancelled, because its BeforePost would abort and end the method halfway.
void TfrmFinancialStmt::Store() {
  if (Pending(*tblFStmt_))
    tblFStmt_->Post();
  PostPendingLine();
  if (Pending(*tblFStmtLAc_))
    tblFStmtLAc_->Post();
  if (Pending(*tblFStmtLTo_)) {
    if (tblFStmtLTo_->FieldByName("TotalLineSeq")->IsNull())
      tblFStmtLTo_->Cancel();
    else
      tblFStmtLTo_->Post();
  }
  for (kestro::TKESTROTable* table : {tblFStmt_.get(), tblFStmtLin_.get(), tblFStmtLAc_.get(), tblFStmtLTo_.get()})
    if (table->Active())
      table->FlushBuffers();
  if (stmtPosted_)
    ShowInList();
  // What is stored now is the new starting point; the next change takes fresh snapshots.
  linesSaved_ = accountsSaved_ = totalsSaved_ = false;
}

void TfrmFinancialStmt::ShowInList() { PositionListOn("frmGLReports", "tblFStmt", "StmtID", StmtID()); }

void TfrmFinancialStmt::btnOKClick() {
  // If this raises, closing_ stays false and the window remains open with the user's input.
  Store();
  closing_ = true;
  close();
}

// Changes to lines, ranges and links put the header into edit first, so its state decides whether
// there is something to take back. Pending records are cancelled before the snapshots are written
// back.
void TfrmFinancialStmt::Abandon() {
  if (!Pending(*tblFStmt_))
    return;
  plat::TCursorGuard hourglass;
  const std::int32_t stmtID = StmtID();
  for (kestro::TKESTROTable* table : {tblFStmtLin_.get(), tblFStmtLAc_.get(), tblFStmtLTo_.get()})
    if (Pending(*table))
      table->Cancel();
  // Only kinds with their flag set have a current snapshot; the others were not changed and are
  // left alone. For a new statement the snapshots were read before its first rows were stored, so
  // they hold none of what was entered since.
  if (linesSaved_ || accountsSaved_ || totalsSaved_)
    RestoreFStmtRows(main_.Database(), stmtID, saved_, {linesSaved_, accountsSaved_, totalsSaved_});
  linesSaved_ = accountsSaved_ = totalsSaved_ = false;
  // Cancelling the header can move the master and with it the lines, so the handlers stay quiet
  // until RefreshLineTables sets the ranges again.
  WithFlag(quiet_, [&] { tblFStmt_->Cancel(); });
  RefreshLineTables();
}

void TfrmFinancialStmt::btnCancelClick() {
  Abandon();
  closing_ = true;
  close();
}

// Property rows are tested along with the header and the lines. A new statement whose header was
// never modified is dropped without a question; otherwise the user's answer decides between Store
// and Abandon.
bool TfrmFinancialStmt::FormCloseQuery() {
  const bool linePending = Pending(*tblFStmtLin_) || Pending(*tblFStmtLAc_) || Pending(*tblFStmtLTo_);
  if (!Pending(*tblFStmt_) && !linePending)
    return true;
  if (tblFStmt_->State() == plat::dsInsert && !tblFStmt_->Modified()) {
    Abandon();
    return true;
  }
  return plat::CloseQuerySaveChanges([this] { Store(); }, [this] { Abandon(); });
}

// Closing from the title bar comes here with closing_ false, while OK and Cancel have set it after
// doing their work.
void TfrmFinancialStmt::closeEvent(QCloseEvent* event) {
  plat::AnswerCloseEvent(event, closing_, [this] { return FormCloseQuery(); });
}

TfrmFinancialStmt* ShowFinancialStmt(TfrmQV7& main, std::int32_t stmtID) {
  auto* window = new TfrmFinancialStmt(main);
  try {
    if (stmtID == kNewStatement)
      window->NewStatement();
    else
      window->OpenStatement(stmtID);
  } catch (...) {
    // The window is not shown yet, so WA_DeleteOnClose would not free it. Once shown it frees
    // itself on closing, and the returned pointer is good only until then.
    delete window;
    throw;
  }
  window->show();
  return window;
}

}  // namespace qv7
