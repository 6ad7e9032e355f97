/*
 * Lists the chart's accounts with their yearly amounts and lets the user sort, filter, search and
 * refresh them. The statement is kept as a vector of lines in the list window; the sort and the
 * filter dialog each replace one line through Reopen, and the query takes the lines over in
 * BeforeOpen. The filter dialog and the list find each other by window name, so each copes with
 * the other being absent. ShowAccountRowsList is the way in: it checks access, drops the earlier
 * filter, reopens the query and places the cursor.
 */
#include "app/ledger/AccountRowsList.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/FrozenColumnsGrid.h"
#include "app/ledger/GLAccountSearchForm.h"
#include "app/ledger/GLAccountTypes.h"
#include "app/ledger/GLHistoryForm.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/ledger/SelectionBoxes.h"
#include "app/shell/main/DialogButtons.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

// The position of each element matters: callers overwrite sql[10] and sql[11] by index, so a line
// added or removed above them would make the filter and the sort replace the wrong text. The outer
// joins keep an account that has no rows in the table or no subaccounts. WHERE 1=1 holds the
// filter's place until one is set.
std::vector<std::string> AccountRowsQueryLines(const std::string& alias, const std::string& table) {
  const std::string& a = alias;
  return {"SELECT g.GLAccountID, g.GLAccount, g.AccountName, g.AccountType,",
          a + ".*,",
          "s1.SubAccount as SubAccount1, s1.SubAccountName as SubAccount1Name,",
          "s2.SubAccount as SubAccount2, s2.SubAccountName as SubAccount2Name,",
          "s3.SubAccount as SubAccount3, s3.SubAccountName as SubAccount3Name",
          "FROM GLAccnt g",
          "LEFT OUTER JOIN " + table + " " + a + " on g.GLAccountID = " + a + ".GLAccountID",
          "LEFT OUTER JOIN GLAcSub1 s1 on " + a + ".SubAccount1ID = s1.SubAccountID",
          "LEFT OUTER JOIN GLAcSub2 s2 on " + a + ".SubAccount2ID = s2.SubAccountID",
          "LEFT OUTER JOIN GLAcSub3 s3 on " + a + ".SubAccount3ID = s3.SubAccountID",
          "WHERE 1=1",
          AccountRowsOrder(alias, false)};
}

// The year comes last in both orders, so the years of one account and subaccount combination stand
// together in sequence. The alias must be the one used in the query lines.
std::string AccountRowsOrder(const std::string& alias, bool byName) {
  return byName ? "ORDER BY g.AccountName, s1.SubAccountName, s2.SubAccountName, s3.SubAccountName, " + alias +
                      ".GLYear"
                : "ORDER BY g.GLAccount, s1.SubAccount, s2.SubAccount, s3.SubAccount, " + alias + ".GLYear";
}

// The combo index counts from 0 and the stored type from 1, so index 2 gives "(AccountType = 3)".
// An index outside 0 to 4, such as the -1 of an empty combo, gives no condition. The single
// character sum works only while the types stay within one digit.
std::string AccountTypeCondition(int type) {
  if (type < 0 || type >= 5)
    return {};
  std::string text = "(AccountType = ";
  text += static_cast<char>('1' + type);
  return text + ")";
}

// Type 0 with year 1998 gives "WHERE (AccountType = 1) AND (GLYear = 1998)"; the year alone gives
// "WHERE (GLYear = 1998)". A year condition also drops accounts without rows, because their GLYear
// is null and matches no number.
std::string AccountRowsWhere(int type, std::optional<int> year) {
  std::string text = AccountTypeCondition(type);
  if (year) {
    if (!text.empty())
      text += " AND ";
    text += "(GLYear = " + std::to_string(*year) + ")";
  }
  return text.empty() ? text : "WHERE " + text;
}

// The fields are declared here in advance, which lets the calculated ones stand beside those of
// the statement. The names must match the columns and aliases that AccountRowsQueryLines selects,
// such as SubAccount1 and SubAccount1Name.
std::unique_ptr<kestro::TKESTROQuery> AccountRowsQuery(const kestro::TKESTRODatabase& database,
                                                       const std::string& component) {
  auto query = LedgerQuery(database, component);
  AddSchemaFields(*query, "GLAccnt", "GLAccountID;GLAccount;AccountName;AccountType");
  AddSchemaFields(*query, "GLActual",
                  "SubAccount1ID;SubAccount2ID;SubAccount3ID;GLYear;OpeningBal;Amount1;Amount2;Amount3;Amount4;"
                  "Amount5;Amount6;Amount7;Amount8;Amount9;Amount10;Amount11;Amount12");
  for (int level = 1; level <= 3; ++level) {
    query->AddField<plat::TStringField>("SubAccount" + std::to_string(level), plat::fkData, 5);
    query->AddField<plat::TStringField>("SubAccount" + std::to_string(level) + "Name", plat::fkData, 12);
  }
  query->AddField<plat::TStringField>("GLAccountwSubs", plat::fkCalculated, 28);
  query->AddField<plat::TStringField>("AccountNamewSubs", plat::fkCalculated, 89);
  query->AddField<plat::TStringField>("AccountTypeName", plat::fkCalculated, 13);
  for (const char* name : {"OpeningBal", "Amount1", "Amount2", "Amount3", "Amount4", "Amount5", "Amount6", "Amount7",
                           "Amount8", "Amount9", "Amount10", "Amount11", "Amount12"})
    if (auto* money = dynamic_cast<plat::TCurrencyField*>(query->FieldByName(name)))
      money->SetDisplayFormat(kSignedMoneyFormat);
  // Runs for a row whenever its calculated fields are needed. The two joined texts are cut to 28
  // and 89 characters, the sizes their fields were declared with above, so those numbers must
  // change together.
  query->OnCalcFields = [](plat::TDataSet& row) {
    row.FieldByName("GLAccountwSubs")->SetAsString(AccountTextOf(row).substr(0, 28));
    row.FieldByName("AccountNamewSubs")->SetAsString(AccountNameTextOf(row).substr(0, 89));
    row.FieldByName("AccountTypeName")->SetAsString(AccountTypeName(row.FieldByName("AccountType")->AsInteger()));
  };
  return query;
}

// --- The list -----------------------------------------------------------------------

TAccountRowsList::TAccountRowsList(TfrmQV7& main, const char* caption, const char* table, const char* alias,
                                   const char* filterWindow)
    : main_(main), caption_(caption), alias_(alias), filterWindow_(filterWindow) {
  setWindowTitle(QString::fromLatin1(caption));
  query_ = AccountRowsQuery(main_.Database(), "qryGLAccnt");
  sql_ = AccountRowsQueryLines(alias, table);
  // The lines are the window's: the openers and the filter change them
  // while the query is closed, and each opening takes them as they are.
  query_->BeforeOpen = [this](plat::TDataSet&) { query_->SetSQL(sql_); };
  source_ = std::make_unique<plat::TDataSource>(query_.get());
}

TAccountRowsList::~TAccountRowsList() {
  // The grid is a child widget, which the QWidget base would delete only after the members source_
  // and query_ were gone. Deleting it first means it never outlives the data source it was given.
  delete grid_;
  query_->Close();
}

void TAccountRowsList::BuildWindow(const char* amountPrefix, int helpContext, const char* helpCaption) {
  auto* layout = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  file_ = menus->addMenu(QStringLiteral("&File"));
  records_ = menus->addMenu(QStringLiteral("&Records"));
  AddListCommand(this, records_, {"mnuFind", "&Find...", [this] { mnuFindClick(); }, QKeySequence(Qt::CTRL | Qt::Key_F)});
  view_ = menus->addMenu(QStringLiteral("&View"));
  mnuFilter_ = AddListCommand(this, view_, {"mnuFilter", "&Filter...", [this] { mnuFilterClick(); }});
  mnuFilter_->setCheckable(true);
  QMenu* sort = view_->addMenu(QStringLiteral("&Sort by"));
  mnuSortAccountno_ = AddListCommand(this, sort, {"mnuSortAccountno", "&Account no.", [this] { mnuSortClick(false); }});
  mnuSortName_ = AddListCommand(this, sort, {"mnuSortName", "&Name", [this] { mnuSortClick(true); }});
  // The group makes the two sort items exclusive, so checking one unchecks the other here and in
  // mnuSortClick.
  auto* sortGroup = new QActionGroup(this);
  for (QAction* item : {mnuSortAccountno_, mnuSortName_}) {
    item->setCheckable(true);
    sortGroup->addAction(item);
  }
  mnuSortAccountno_->setChecked(true);
  AddListCommand(this, view_, {"mnuHistory", "&History", [this] { mnuHistoryClick(); }});
  AddListCommand(this, view_, {"mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, Qt::Key_F5});
  AddListCommands(this, menus->addMenu(QStringLiteral("&Help")),
                  {{"mnuHelp", helpCaption, [helpContext] { Desktop().ShowHelp(helpContext); }}});
  tools_ = new QToolBar(this);
  tools_->setObjectName(QStringLiteral("ToolBar1"));
  layout->addWidget(tools_);

  grid_ = new TmyDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  grid_->SetOptions(plat::dgTitles | plat::dgColLines | plat::dgRowLines | plat::dgTabs | plat::dgRowSelect |
                    plat::dgAlwaysShowSelection | plat::dgColumnResize);
  grid_->SetReadOnly(true);
  grid_->SetDataSource(source_.get());
  struct TAccountRowsColumn {
    std::string Field, Title;
    int Width;
  };
  std::vector<TAccountRowsColumn> columns = {{"GLAccountID", "", 0},
                                             {"GLAccountwSubs", "Account no.", 80},
                                             {"AccountNamewSubs", "Name", 180},
                                             {"GLYear", "Year", 35},
                                             {"OpeningBal", "Opening Balance", 85}};
  // The period number is appended to the prefix: with the prefix "Amount", period 3 shows the
  // field Amount3 under the title "Period 3". That makes 17 columns with the five above.
  for (int period = 1; period <= 12; ++period)
    columns.push_back({amountPrefix + std::to_string(period), "Period " + std::to_string(period), 80});
  // Collects the scaled column widths, from which the window's width is set below so that the
  // columns fit side by side.
  int width = 0;
  for (const TAccountRowsColumn& column : columns) {
    plat::TColumn& added = grid_->AddColumn(column.Field);
    added.SetTitle(column.Title);
    added.SetWidth(Scaled(column.Width));
    width += Scaled(column.Width);
  }
  grid_->OnDblClick = [this](plat::TDBGrid&) { GridEnter(); };
  grid_->OnKeyPress = [this](plat::TDBGrid&, char& key) {
    // The character is copied because key is set to 0 before the command runs, and the search
    // still needs it.
    const char typed = key;
    if (typed == '\r') {
      key = 0;
      // Enter acts like a double click. Other characters above code 27 open the search with that
      // character already typed, while Esc (27) and lower control codes are left to the grid. The
      // cast to unsigned matters where char is signed: an accented letter would otherwise be
      // negative and fail the test.
      plat::Guard([&] { GridEnter(); });
    } else if (static_cast<unsigned char>(typed) > 27) {
      key = 0;
      plat::Guard([&] { mnuFindClick(typed); });
    }
  };
  grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
  layout->addWidget(grid_);
  resize(width + static_cast<int>(columns.size()) + Scaled(16) + 4, height());
  plat::PrepareWindow(this, 1.0);
}

// Knows the single name "qryGLAccnt", as SqlOf does; another name gives null. The pointer stays
// owned by the list.
plat::TDataSet* TAccountRowsList::DataSetNamed(const std::string& name) {
  return name == "qryGLAccnt" ? query_.get() : nullptr;
}

std::vector<std::string>* TAccountRowsList::SqlOf(const std::string& name) {
  return name == "qryGLAccnt" ? &sql_ : nullptr;
}

// Besides the first show, this runs after a filter is applied and when an already visible list is
// opened again. It moves to the first row, so a caller that wants a certain account must locate it
// afterwards.
void TAccountRowsList::FormShow() {
  grid_->setFocus();
  if (query_->Active())
    query_->First();
  setWindowTitle(QString::fromLatin1(caption_) +
                 (mnuFilter_->isChecked() ? QStringLiteral(" (Filtered)") : QString()));
}

void TAccountRowsList::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The height is fitted to the rows on the first show alone; later shows keep the size the user
  // has given the window.
  if (!sized_) {
    sized_ = true;
    FitListToRows(this, grid_, width() == 1400 ? 12 : 11, tools_);
  }
  plat::Guard([&] { FormShow(); });
}

// The query is closed before the lines change, and Open copies them into the query through
// BeforeOpen. A change stays in sql_ for later openings too, even if this Open throws. Without a
// change the same statement is simply run again.
void TAccountRowsList::Reopen(const std::function<void(std::vector<std::string>&)>& change) {
  plat::TCursorGuard hourglass;
  query_->Close();
  if (change)
    change(sql_);
  query_->Open();
}

void TAccountRowsList::mnuFilterClick() {
  auto* filter = dynamic_cast<QDialog*>(FindOrCreateModuleWindow(filterWindow_));
  if (!filter)
    return;
  CentreOn(filter, this);
  filter->exec();
}

void TAccountRowsList::mnuSortClick(bool byName) {
  Reopen([&](std::vector<std::string>& sql) { sql[11] = AccountRowsOrder(alias_, byName); });
  (byName ? mnuSortName_ : mnuSortAccountno_)->setChecked(true);
}

void TAccountRowsList::mnuRefreshClick() {
  // The bookmark has to be taken before Reopen closes the query. A closed or empty query has no
  // row to return to, so the mark stays empty and the jump is skipped.
  const plat::TBookmark mark = query_->Active() && !query_->IsEmpty() ? query_->GetBookmark() : plat::TBookmark();
  Reopen();
  try {
    if (!mark.empty())
      query_->GotoBookmark(mark);
  } catch (...) {
    // The row may be gone; the list stays on its first row.
  }
}

// A closed query answers false without a search. With several years or subaccounts the account has
// several rows, and the key alone does not tell them apart.
bool TAccountRowsList::LocateAccount(std::int32_t glAccountID) {
  return query_->Active() && query_->Locate("GLAccountID", plat::Variant(glAccountID), {});
}

void TAccountRowsList::mnuFindClick(char firstKey) {
  TfrmGLAccountSearch& picker = GLAccountSearch(main_);
  picker.setWindowTitle(QStringLiteral("Find Account"));
  CentreOn(&picker, this);
  std::string base;
  auto* filter = dynamic_cast<TAccountRowsFilter*>(plat::FindWindow(filterWindow_));
  // The type is read from the dialog only while the filter item is checked, as a reset dialog or
  // an unfiltered list must not narrow the picker. The year is not passed on, so the picker can
  // offer an account that the list's year filter hides; choosing it ends in the "not found in
  // list" message below.
  if (mnuFilter_->isChecked() && filter && filter->cboAccountType()->currentIndex() >= 0)
    base = AccountTypeCondition(filter->cboAccountType()->currentIndex());
  picker.SetBaseFilter(base);
  picker.SetIndex("AccountName1");
  picker.tblGLAccnt().First();
  picker.FirstKey = firstKey;
  if (picker.exec() != QDialog::Accepted)
    return;
  const std::int32_t id = picker.SelectedGLAccountID();
  // An ID of 0 means no account was chosen and leaves the list where it is.
  if (id != 0 && !LocateAccount(id)) {
    std::string text = "'";
    text += picker.tblGLAccnt().FieldByName("AccountName")->AsString();
    throw plat::Exception(text + "' not found in list");
  }
}

void TAccountRowsList::mnuHistoryClick() {
  if (!query_->Active() || query_->IsEmpty())
    return;
  // An account without rows has a null year, passed on as no year rather than as 0.
  plat::TField* year = query_->FieldByName("GLYear");
  ShowGLHistory(main_, query_->FieldByName("GLAccountID")->AsInteger(),
                query_->FieldByName("GLAccount")->AsString(),
                year->IsNull() ? std::nullopt : std::optional<int>(year->AsInteger()));
}

// --- The filter dialog --------------------------------------------------------------

TAccountRowsFilter::TAccountRowsFilter(TfrmQV7& main, const char* caption, const char* listWindow)
    : main_(main), listWindow_(listWindow) {
  setWindowTitle(QString::fromLatin1(caption));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QGridLayout;
  cboAccountType_ = AddAccountTypeRow(this, fields, 0);
  const TAllNumberBox year = AddAllNumberRow(
      this, fields, 1, "Year:", "editYear", "chkYearAll", [this](bool up) { UpDownYearClick(up); },
      [this] { return QString::number(FiscalYear()); });
  editYear_ = year.Edit;
  chkYearAll_ = year.All;
  layout->addLayout(fields);
  AddFilterButtons(
      this, layout, [this] { btnResetClick(); }, [this] { btnOKClick(); }, [this] { btnCancelClick(); });
}

// A stored fiscal year below 1 is replaced by 1997, so the text handed to the year row is a
// positive number.
int TAccountRowsFilter::FiscalYear() const {
  const int year = main_.tblCompany->FieldByName("FiscalYear")->AsInteger();
  return year < 1 ? 1997 : year;
}

void TAccountRowsFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Both texts are empty only before the dialog has been used, and then the year box starts as
  // All. The three values saved next are what btnCancelClick restores, so they must be taken after
  // this default is set.
  if (savedYear_.isEmpty() && editYear_->text().isEmpty())
    editYear_->setText(QString::fromLatin1(kAllText));
  savedType_ = cboAccountType_->currentIndex();
  savedAll_ = chkYearAll_->isChecked();
  savedYear_ = editYear_->text();
}

bool TAccountRowsFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cboAccountType_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    // Index -1 means no type, for which AccountTypeCondition gives no condition. Returning true
    // keeps the Delete key from the combo itself.
    cboAccountType_->setCurrentIndex(-1);
    return true;
  }
  // A year box left blank or with spaces alone becomes All, and the check box follows so that both
  // say the same. The event still goes on to the base class.
  if (watched == editYear_ && event->type() == QEvent::FocusOut && editYear_->text().trimmed().isEmpty()) {
    editYear_->setText(QString::fromLatin1(kAllText));
    chkYearAll_->setChecked(true);
  }
  return QDialog::eventFilter(watched, event);
}

// Resets the dialog's controls but not the list, which changes only when OK reopens it or
// ShowAccountRowsList clears its line. The focus is moved only when the dialog is visible, because
// the opener also calls this while it is hidden.
void TAccountRowsFilter::btnResetClick() {
  cboAccountType_->setCurrentIndex(-1);
  chkYearAll_->setChecked(true);
  editYear_->setText(QString::fromLatin1(kAllText));
  if (isVisible())
    cboAccountType_->setFocus();
}

void TAccountRowsFilter::UpDownYearClick(bool up) {
  const int fiscal = main_.tblCompany->FieldByName("FiscalYear")->AsInteger();
  // The year steps within 0 to 2050, the same limits btnOKClick reads with, so stepping cannot
  // reach a year that OK refuses. A company year that is not positive is passed as 0.
  StepAllNumberBox({editYear_, chkYearAll_}, 0, 2050, fiscal > 0 ? fiscal : 0, up);
}

void TAccountRowsFilter::btnOKClick() {
  // Only a whole number reaches the statement's WHERE line; anything else is
  // refused here, before the query is touched.
  std::optional<int> year;
  if (!chkYearAll_->isChecked()) {
    year = ReadFilterNumberBox(editYear_, 0, 2050, "Year");
    // No number from the box counts as All; the controls are set to match the statement, which
    // then gets no year condition.
    if (!year) {
      chkYearAll_->setChecked(true);
      editYear_->setText(QString::fromLatin1(kAllText));
    }
  }
  const std::string where = AccountRowsWhere(cboAccountType_->currentIndex(), year);
  if (auto* list = dynamic_cast<TAccountRowsList*>(plat::FindWindow(listWindow_))) {
    // The check mark is set before FormShow, which reads it to add " (Filtered)" to the title.
    // With neither type nor year the line is empty, the mark goes off and the list shows
    // everything again.
    list->mnuFilter()->setChecked(!where.empty());
    list->Reopen([&](std::vector<std::string>& sql) { sql[10] = where; });
    list->FormShow();
  }
  cboAccountType_->setFocus();
  accept();
}

// Puts back the values saved when the dialog was shown. The list needs no undoing, since nothing
// reaches it before OK.
void TAccountRowsFilter::btnCancelClick() {
  cboAccountType_->setCurrentIndex(savedType_);
  chkYearAll_->setChecked(savedAll_);
  editYear_->setText(savedYear_);
  reject();
}

// --- Opening ------------------------------------------------------------------------

TAccountRowsList* ShowAccountRowsList(TfrmQV7& main, const char* right, const char* caption, const char* window,
                                      const char* filterWindow, std::int32_t glAccountID) {
  // Access is checked before a window is looked up or created, so a refusal leaves everything as
  // it was.
  if (!main.CheckAccess(right, caption))
    return nullptr;
  plat::TCursorGuard hourglass;
  auto* list = dynamic_cast<TAccountRowsList*>(FindOrCreateModuleWindow(window));
  if (!list)
    return nullptr;
  if (auto* filter = dynamic_cast<TModuleWindow*>(plat::FindWindow(filterWindow)))
    plat::Guard([&] { filter->btnResetClick(); });
  list->mnuFilter()->setChecked(false);
  list->Reopen([](std::vector<std::string>& sql) { sql[10].clear(); });
  if (list->isMinimized())
    list->showNormal();
  // Showing a window that is already visible sends no show event, so FormShow is called here by
  // hand. For a hidden list, show() below reaches it through showEvent.
  if (list->isVisible())
    list->FormShow();
  list->show();
  list->raise();
  // This must follow show(), because FormShow goes to the first row and would undo the jump.
  if (!list->LocateAccount(glAccountID))
    list->qryGLAccnt().First();
  return list;
}

}  // namespace qv7
