/*
 * Runs the wizard as three pages stacked in one window, of which ShowPage leaves one visible;
 * btnNextClick and btnBackClick ask which page that is and step from there. Each showing passes
 * through FormShow, which resets the pages, the subaccount boxes and the period. The chosen period
 * and year live in two file-level variables: the edit boxes are parsed into them when the focus
 * leaves, and RunReport hands on the variables, not the box texts. The trial balance and general
 * ledger are built here, while statements go out through StatementSeams.
 */
#include "app/ledger/GLReportsForm.h"

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/GeneralLedgerReport.h"
#include "app/ledger/JVsForm.h"
#include "app/ledger/ReportSupport.h"
#include "app/ledger/TrialBalanceReport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

// Its functions are empty until assigned, so each call here tests first: without Design or Preview
// nothing happens, and without Validate the report goes on unchecked.
TStatementSeams StatementSeams;

namespace {

// These values index pages_, so their order is also the order in which the constructor stacks the
// pages.
enum { pageReports, pageStmts, pageOptions };
// These are row numbers of lboReports_ and must keep the order in which the constructor adds its
// items.
enum { rptGeneralLedger, rptTrialBalance, rptFinancialStatements };

// One pair serves every instance of the window. SetGLPeriod and SetGLYear store without a range
// check; typed values arrive through ReadPeriodEdit and ReadYearEdit, which do check.
int selectedPeriod = 0;
int selectedYear = 0;

// Accepts the text only when stoi consumes all of it: "12" gives 12, but "12a" stops after two of
// three characters and gives 0. Empty or overflowing text makes stoi throw, which also ends as 0.
int WholeOrZero(const std::string& text) {
  try {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    return used == text.size() ? value : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

// Clears the three dependent tables before the statement itself. Commit is reached only when every
// step went through without an exception. A StmtID that is not in "FStmt" is no error: its
// dependent rows are still removed.
void DeleteFStmt(kestro::TKESTRODatabase& database, std::int32_t stmtID) {
  kestro::TTransaction transaction(database, {"FStmt", "FStmtLin", "FStmtLAc", "FStmtLTo"});
  for (const char* name : {"FStmtLAc", "FStmtLTo", "FStmtLin"}) {
    auto rows = LedgerTable(database, std::string("tbl") + name, std::string(name) + ".DAT");
    rows->SetIndexFieldNames("StmtID");
    rows->Open();
    // Equal bounds on the StmtID index leave just this statement's rows in view, so the loop below
    // cannot reach another statement's.
    rows->SetRange({plat::Variant(stmtID)}, {plat::Variant(stmtID)});
    // Each delete shrinks the range, so the loop goes back to the first remaining row until none
    // is left, rather than stepping with Next.
    while (!rows->IsEmpty()) {
      rows->First();
      rows->Delete();
    }
    rows->Close();
  }
  auto statements = LedgerTable(database, "tblFStmt", "FStmt.DAT");
  statements->Open();
  if (statements->Locate("StmtID", plat::Variant(stmtID), {}))
    statements->Delete();
  statements->Close();
  transaction.Commit();
}

int TfrmGLReports::GLPeriod() { return selectedPeriod; }
int TfrmGLReports::GLYear() { return selectedYear; }
void TfrmGLReports::SetGLPeriod(int value) { selectedPeriod = value; }
void TfrmGLReports::SetGLYear(int value) { selectedYear = value; }

TfrmGLReports::TfrmGLReports(TfrmQV7& main) : main_(main) {
  setWindowTitle(QStringLiteral("GL Reports"));
  tblFStmt_ = LedgerTable(main_.Database(), "tblFStmt", "FStmt.DAT");
  tblFStmt_->SetIndexFieldNames("StmtTitle");
  AddSchemaFields(*tblFStmt_, "FStmt", "StmtID;StmtTitle;ColumnFormat");
  tblFStmt_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  tblFStmt_->Open();
  dsFStmt_ = std::make_unique<plat::TDataSource>(tblFStmt_.get());

  auto* layout = new QVBoxLayout(this);
  // The loop variable is a reference to the pointer, so the new widget is stored in pages_ itself.
  for (QWidget*& page : pages_) {
    page = new QWidget(this);
    layout->addWidget(page);
  }
  pages_[pageReports]->setObjectName(QStringLiteral("PanelReports"));
  pages_[pageStmts]->setObjectName(QStringLiteral("PanelStmts"));
  pages_[pageOptions]->setObjectName(QStringLiteral("PanelOptions"));

  auto* reports = new QVBoxLayout(pages_[pageReports]);
  reports->addWidget(new QLabel(QStringLiteral("Choose a report."), pages_[pageReports]));
  lboReports_ = new QListWidget(pages_[pageReports]);
  lboReports_->setObjectName(QStringLiteral("lboReports"));
  lboReports_->addItems({QStringLiteral("General Ledger"), QStringLiteral("Trial Balance"),
                         QStringLiteral("Financial Statements")});
  // The click runs inside plat::Guard because an exception must not leave a Qt slot, and
  // btnNextClick can throw, for instance on a period outside 1 to 12.
  connect(lboReports_, &QListWidget::itemDoubleClicked, this, [this] { plat::Guard([&] { btnNextClick(); }); });
  reports->addWidget(lboReports_);

  auto* stmts = new QVBoxLayout(pages_[pageStmts]);
  stmts->addWidget(new QLabel(QStringLiteral("Choose a financial statement."), pages_[pageStmts]));
  grdStmts_ = new plat::TDBGrid(pages_[pageStmts]);
  grdStmts_->setObjectName(QStringLiteral("grdStmts"));
  grdStmts_->SetOptions(plat::dgRowSelect | plat::dgAlwaysShowSelection | plat::dgColLines | plat::dgRowLines);
  grdStmts_->SetReadOnly(true);
  grdStmts_->SetDataSource(dsFStmt_.get());
  grdStmts_->AddColumn("StmtTitle").SetWidth(300);
  grdStmts_->OnDblClick = [this](plat::TDBGrid&) { btnNextClick(); };
  stmts->addWidget(grdStmts_);
  auto* stmtButtons = new QHBoxLayout;
  // Each entry yields a button and a context menu action on the grid. The action only clicks its
  // button, so both ways run the same guarded handler.
  const struct {
    const char* Name;
    const char* Caption;
    void (TfrmGLReports::*Run)();
  } maintenance[] = {{"btnNew", "Ne&w", &TfrmGLReports::btnNewClick},
                     {"btnEdit", "&Edit", &TfrmGLReports::btnEditClick},
                     {"btnDelete", "&Delete", &TfrmGLReports::btnDeleteClick}};
  grdStmts_->setContextMenuPolicy(Qt::ActionsContextMenu);
  for (const auto& item : maintenance) {
    auto* button = new QPushButton(QString::fromLatin1(item.Caption), pages_[pageStmts]);
    button->setObjectName(QString::fromLatin1(item.Name));
    connect(button, &QPushButton::clicked, this, [this, run = item.Run] { plat::Guard([&] { (this->*run)(); }); });
    stmtButtons->addWidget(button);
    // The menu text drops the shortcut mark: "Ne&w" becomes "New".
    auto* popup = new QAction(QString::fromLatin1(item.Caption).remove(u'&'), grdStmts_);
    connect(popup, &QAction::triggered, button, &QPushButton::click);
    grdStmts_->addAction(popup);
  }
  stmts->addLayout(stmtButtons);

  auto* options = new QVBoxLayout(pages_[pageOptions]);
  lblReportTitle_ = new QLabel(pages_[pageOptions]);
  lblReportTitle_->setObjectName(QStringLiteral("lblReportTitle"));
  QFont bold = font();
  bold.setBold(true);
  lblReportTitle_->setFont(bold);
  options->addWidget(lblReportTitle_);
  auto* period = new QHBoxLayout;
  period->addWidget(new QLabel(QStringLiteral("Period:"), pages_[pageOptions]));
  editGLPeriod_ = new QLineEdit(pages_[pageOptions]);
  editGLPeriod_->setObjectName(QStringLiteral("editGLPeriod"));
  editGLPeriod_->setMaxLength(2);
  editGLYear_ = new QLineEdit(pages_[pageOptions]);
  editGLYear_->setObjectName(QStringLiteral("editGLYear"));
  editGLYear_->setMaxLength(4);
  // The filter watches both boxes' focus changes: entering shows the stored value, leaving parses
  // the text.
  editGLPeriod_->installEventFilter(this);
  editGLYear_->installEventFilter(this);
  period->addWidget(editGLPeriod_);
  period->addWidget(editGLYear_);
  period->addStretch();
  options->addLayout(period);
  statementRows_ = new QWidget(pages_[pageOptions]);
  auto* rows = new QGridLayout(statementRows_);
  // Levels count from 0 here but from 1 in the labels, the object names and SubAccountID: level 0
  // is "cboSubAccount1".
  for (int level = 0; level < 3; ++level) {
    rows->addWidget(new QLabel(QStringLiteral("Subaccount %1:").arg(level + 1), statementRows_), level, 0);
    cboSubAccount_[level] = new QComboBox(statementRows_);
    cboSubAccount_[level]->setObjectName(QStringLiteral("cboSubAccount%1").arg(level + 1));
    rows->addWidget(cboSubAccount_[level], level, 1);
  }
  chkValidate_ = new QCheckBox(QStringLiteral("Validate"), statementRows_);
  chkValidate_->setObjectName(QStringLiteral("chkValidate"));
  rows->addWidget(chkValidate_, 3, 1);
  options->addWidget(statementRows_);

  const TWizardButtons buttons = AddWizardButtons(
      this, layout, [this] { btnBackClick(); }, [this] { btnNextClick(); }, [this] { close(); });
  btnBack_ = buttons.Back;
  btnNext_ = buttons.Next;
  btnCancel_ = buttons.Cancel;
  plat::PrepareWindow(this, 1.0);
}

TfrmGLReports::~TfrmGLReports() {
  // The grid goes first because it shows dsFStmt_ and tblFStmt_. As a child widget it would
  // otherwise be destroyed only in the QWidget base destructor, after those members are gone.
  delete grdStmts_;
  tblFStmt_->Close();
}

void TfrmGLReports::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  plat::Guard([&] { FormShow(); });
}

bool TfrmGLReports::eventFilter(QObject* watched, QEvent* event) {
  const bool period = watched == editGLPeriod_;
  // Leaving a box for Cancel skips the parsing, so a bad entry does not hold up closing the window
  // with a message. The event still goes on to the box, since the base class's result is returned.
  if (period || watched == editGLYear_) {
    if (event->type() == QEvent::FocusIn)
      period ? editGLPeriodEnter() : editGLYearEnter();
    else if (event->type() == QEvent::FocusOut && !btnCancel_->hasFocus())
      plat::Guard([&] { period ? ReadPeriodEdit() : ReadYearEdit(); });
  }
  return QWidget::eventFilter(watched, event);
}

// Level runs from 1 to 3. A box with nothing chosen has no valid data and gives 0.
std::int32_t TfrmGLReports::SubAccountID(int level) const {
  const QVariant id = cboSubAccount_[level - 1]->currentData();
  return id.isValid() ? id.toInt() : 0;
}

// With no current row the list reports -1, which counts here as row 0, the general ledger.
int TfrmGLReports::Report() const { return std::max(lboReports_->currentRow(), 0); }

// Only visibility changes; what was entered on the other pages stays. Next is captioned as Preview
// on the last page, where btnNextClick runs the report.
void TfrmGLReports::ShowPage(int index) {
  for (int i = 0; i < 3; ++i)
    pages_[i]->setVisible(i == index);
  btnBack_->setEnabled(index != pageReports);
  btnNext_->setText(index == pageOptions ? QStringLiteral("&Preview") : QStringLiteral("&Next >"));
}

void TfrmGLReports::FormShow() {
  ShowPage(pageReports);
  lboReports_->setCurrentRow(rptGeneralLedger);
  lboReports_->setFocus();
  // The subaccount boxes list the current subaccounts, none chosen.
  kestro::TKESTROTable* lists[] = {dmLookUps ? dmLookUps->tblGLAcSub1 : nullptr,
                                   dmLookUps ? dmLookUps->tblGLAcSub2 : nullptr,
                                   dmLookUps ? dmLookUps->tblGLAcSub3 : nullptr};
  for (int level = 0; level < 3; ++level) {
    QComboBox* box = cboSubAccount_[level];
    box->clear();
    // Without the lookup module the box simply stays empty. The walk moves the cursor of the
    // shared table itself and leaves it at the end.
    if (kestro::TKESTROTable* list = lists[level]) {
      if (!list->Active())
        list->Open();
      for (list->First(); !list->Eof(); list->Next())
        box->addItem(plat::ToQString(list->FieldByName("SubAccountName")->AsString()),
                     list->FieldByName("SubAccountID")->AsInteger());
    }
    // A combo box selects the first item added to it when it was empty, so the choice has to be
    // cleared after filling.
    box->setCurrentIndex(-1);
  }
  chkValidate_->setChecked(true);
  tblFStmt_->Refresh();
  tblFStmt_->First();
  // The period before the company's default period.
  // Today as the window's locale gives it, which tests can fix.
  TPeriod period = DefaultPeriod(*main_.tblCompany, std::trunc(main_.DateLocale().CurrentDateTime()));
  // Stepping back from the first period crosses into the year before: period 1 of 2024 becomes 0,
  // then 12 of 2023.
  if (--period.Period <= 0) {
    period.Period = 12;
    --period.Year;
  }
  selectedPeriod = period.Period;
  selectedYear = period.Year;
  editGLPeriod_->setText(QString::number(selectedPeriod));
  editGLYear_->setText(QString::number(selectedYear));
}

void TfrmGLReports::ShowOptions(bool statement, const std::string& title) {
  ShowPage(pageOptions);
  statementRows_->setVisible(statement);
  statementRows_->setEnabled(statement);
  lblReportTitle_->setText(plat::ToQString(title));
  // Focusing the box also triggers editGLPeriodEnter through the event filter, so the stored
  // period appears selected, ready to be overtyped.
  editGLPeriod_->setFocus();
}

void TfrmGLReports::btnNextClick() {
  // isVisibleTo asks whether the page would show if the window did, so the steps also work while
  // the window itself is hidden.
  if (pages_[pageReports]->isVisibleTo(this)) {
    if (Report() == rptFinancialStatements) {
      ShowPage(pageStmts);
      grdStmts_->setFocus();
    } else {
      ShowOptions(false, plat::FromQString(lboReports_->item(Report())->text()));
    }
    return;
  }
  if (pages_[pageStmts]->isVisibleTo(this)) {
    // With no statement to choose, Next stays on this page.
    if (!tblFStmt_->IsEmpty() && !tblFStmt_->FieldByName("StmtTitle")->IsNull())
      ShowOptions(true, tblFStmt_->FieldByName("StmtTitle")->AsString());
    return;
  }
  RunReport();
}

void TfrmGLReports::btnBackClick() {
  // Only a financial statement came through the statement page, so only it returns there.
  // RunReport calls this too, to step the wizard back before a preview.
  if (pages_[pageOptions]->isVisibleTo(this) && Report() == rptFinancialStatements) {
    ShowPage(pageStmts);
    grdStmts_->setFocus();
    return;
  }
  ShowPage(pageReports);
  lboReports_->setFocus();
}

void TfrmGLReports::editGLPeriodEnter() {
  editGLPeriod_->setText(QString::number(selectedPeriod));
  editGLPeriod_->selectAll();
}

void TfrmGLReports::editGLYearEnter() {
  // The last two digits are shown, 2024 as "24"; ReadYearEdit turns them back into a full year
  // through YearOfTwoDigits.
  editGLYear_->setText(QString::number(selectedYear).right(2));
  editGLYear_->selectAll();
}

// Unreadable text is rewritten as 0, which then fails the range check like 13 would. On failure
// selectedPeriod keeps the last accepted value.
void TfrmGLReports::ReadPeriodEdit() {
  const int period = WholeOrZero(plat::FromQString(editGLPeriod_->text()));
  editGLPeriod_->setText(QString::number(period));
  if (period < 1 || period > 12) {
    editGLPeriod_->setFocus();
    editGLPeriod_->selectAll();
    throw plat::Exception("Period must be between 1 and 12");
  }
  selectedPeriod = period;
}

void TfrmGLReports::ReadYearEdit() {
  const int typed = WholeOrZero(plat::FromQString(editGLYear_->text()));
  editGLYear_->setText(QString::number(typed));
  const std::optional<int> year = YearOfTwoDigits(typed);
  if (!year) {
    editGLYear_->setFocus();
    editGLYear_->selectAll();
    throw plat::Exception(kTwoDigitYearMessage);
  }
  selectedYear = *year;
  // The box shows the full year until it is next entered, when editGLYearEnter shortens it again.
  editGLYear_->setText(QString::number(selectedYear));
}

void TfrmGLReports::RunReport() {
  CheckPrinter(main_);
  // A box that still has the focus has not been parsed by the event filter, so it is read now. Its
  // exception ends the run before any report is built.
  if (editGLPeriod_->hasFocus())
    ReadPeriodEdit();
  else if (editGLYear_->hasFocus())
    ReadYearEdit();
  for (QComboBox* box : cboSubAccount_)
    box->hidePopup();
  const int report = Report();
  if (report == rptTrialBalance) {
    auto form = std::make_unique<TrptTrialBalance>(main_.Database());
    // Moving the unique_ptr hands over ownership but leaves the report object in place, so this
    // reference still names it inside the callback.
    TrptTrialBalance& shown = *form;
    btnBackClick();
    PreviewReport(std::move(form), [&] { shown.Select(selectedPeriod, selectedYear); });
    return;
  }
  if (report == rptGeneralLedger) {
    auto form = std::make_unique<TrptGeneralLedger>(main_.Database());
    // Select has to come before the emptiness test, as it opens the history table. No range is set
    // yet, so the test asks whether there is any history at all, not whether the chosen period has
    // some.
    form->Select(selectedPeriod, selectedYear);
    if (form->tblGLHist().IsEmpty()) {
      const plat::TModalResult answer = plat::MessageBox(
          "This report shows data from posted JVs (Journal Vouchers).\rWould you like to post some JVs before running "
          "this report?",
          plat::ApplicationTitle(), plat::mtConfirmation, plat::mbYesNo);
      if (answer == plat::mrYes) {
        // Releases the report, and with it its open query and table, before vouchers are posted.
        form.reset();
        RunModuleCommand(main_, "mnuJVsClick");
        // The voucher window may not have opened, in which case the cast gives null. Either way
        // the run ends here, and the user starts the report again after posting. Answering No goes
        // on to preview the report without history.
        if (auto* list = dynamic_cast<TfrmJVs*>(plat::FindWindow("frmJVs")))
          if (!list->tblJV().IsEmpty())
            list->mnuPostClick();
        return;
      }
    }
    if (!main_.Session().StrictChangeDetection())
      form->tblGLHist().Refresh();
    btnBackClick();
    PreviewReport(std::move(form), [] {});
    return;
  }
  // The statement is the grid's current row. A Validate that returns false leaves the wizard on
  // the options page.
  const std::int32_t stmtID = tblFStmt_->FieldByName("StmtID")->AsInteger();
  if (chkValidate_->isChecked() && StatementSeams.Validate && !StatementSeams.Validate(main_, stmtID))
    return;
  // Joins the names of the chosen subaccounts and skips boxes left empty: "East" at level 1 and
  // "Retail" at level 3 give "East - Retail".
  std::string caption;
  for (QComboBox* box : cboSubAccount_)
    if (box->currentData().isValid() && box->currentData().toInt() > 0)
      caption += (caption.empty() ? "" : " - ") + plat::FromQString(box->currentText());
  btnBackClick();
  if (StatementSeams.Preview)
    StatementSeams.Preview(main_, stmtID, selectedPeriod, selectedYear,
                           {SubAccountID(1), SubAccountID(2), SubAccountID(3)}, caption);
}

void TfrmGLReports::btnNewClick() {
  grdStmts_->setFocus();
  if (StatementSeams.Design)
    StatementSeams.Design(main_, -1);  // StmtID 0 is the first statement's
}

void TfrmGLReports::btnEditClick() {
  // With no statement on the row there is nothing to edit, so a new one is started.
  if (tblFStmt_->IsEmpty() || tblFStmt_->FieldByName("StmtID")->IsNull()) {
    btnNewClick();
    return;
  }
  grdStmts_->setFocus();
  if (StatementSeams.Design)
    StatementSeams.Design(main_, tblFStmt_->FieldByName("StmtID")->AsInteger());
}

void TfrmGLReports::btnDeleteClick() {
  if (tblFStmt_->IsEmpty() || tblFStmt_->FieldByName("StmtID")->IsNull())
    return;
  if (plat::MessageDlg("Delete statement '" + tblFStmt_->FieldByName("StmtTitle")->AsString() + "'?",
                       plat::mtConfirmation, plat::mbOKCancel) != plat::mrOk)
    return;
  plat::TCursorGuard hourglass;
  repaint();
  // The edit takes the statement's record lock: one being designed
  // elsewhere reports through the edit-error handler.
  tblFStmt_->Edit();
  // The edit only probes the lock and is given up at once, since DeleteFStmt deletes through
  // tables of its own.
  tblFStmt_->Cancel();
  DeleteFStmt(main_.Database(), tblFStmt_->FieldByName("StmtID")->AsInteger());
  // The rows went through other table objects, so the grid's table must reread to drop the deleted
  // statement.
  tblFStmt_->Refresh();
}

}  // namespace qv7
