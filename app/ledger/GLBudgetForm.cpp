/*
 * Lists budget rows, edits one in a dialog and prints the list. The list reads through its query
 * and hands a row's five-part key to the dialog, which works on a table of its own and, once
 * saved, sends the key back so the list can reopen on that row. In the dialog the table row holds
 * the truth: typed amounts move the track bars, dragged bars write amounts, and both conversions
 * depend on the scale and on the account's normal side, looked up in the shared chart. NewBudget
 * or OpenBudget must run before the dialog is shown, since they choose the row and the scale.
 */
#include "app/ledger/GLBudgetForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

#include "app/ledger/DocumentWindow.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/FrozenColumnsGrid.h"
#include "app/ledger/GLAccountsForm.h"
#include "app/ledger/GLBalancesForm.h"
#include "app/ledger/ListReport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/RecordDialog.h"
#include "app/ledger/ReportSupport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/EngineError.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBLookupComboBox.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// The field order here must match the order in which BudgetKeyOf collects the values, because
// Locate pairs names and values by position.
constexpr const char* kBudgetKey = "GLAccountID;SubAccount1ID;SubAccount2ID;SubAccount3ID;GLYear";
// The index is shared by Amounts(), amounts_, bars_ and TrackBarChange: 0 is the opening balance,
// 1 to 12 are the periods.
const char* const kBudgetAmountFields[] = {"OpeningBal", "Amount1", "Amount2", "Amount3",  "Amount4",
                                           "Amount5",    "Amount6", "Amount7", "Amount8",  "Amount9",
                                           "Amount10",   "Amount11", "Amount12"};

// A value of the account in the shared chart, read again once when missing.
plat::Variant BudgetChartValue(std::int32_t glAccountID, const char* result) {
  // Without the lookup module the result is null, which DebitNormal takes as credit-normal and
  // Save as an account that does not exist.
  if (!dmLookUps)
    return {};
  kestro::TKESTROTable& chart = *dmLookUps->tblGLAccnt;
  if (!chart.Active())
    chart.Open();
  plat::Variant found = chart.Lookup("GLAccountID", plat::Variant(glAccountID), result);
  // A field that is really empty looks the same as a missing account here, so it too costs one
  // Refresh before null or empty is returned.
  if (found.IsNullOrEmpty()) {
    chart.Refresh();
    found = chart.Lookup("GLAccountID", plat::Variant(glAccountID), result);
  }
  return found;
}

// Null subaccounts stay null in the key, so a budget kept on the account alone is looked for with
// nulls and not with zeros.
std::array<plat::Variant, 5> BudgetKeyOf(plat::TDataSet& row) {
  std::array<plat::Variant, 5> key;
  std::size_t i = 0;
  for (const char* field : {"GLAccountID", "SubAccount1ID", "SubAccount2ID", "SubAccount3ID", "GLYear"})
    key[i++] = row.FieldByName(field)->AsVariant();
  return key;
}

plat::Variant BudgetKeyValue(const std::array<plat::Variant, 5>& key) {
  return plat::Variant::Array(std::vector<plat::Variant>(key.begin(), key.end()));
}

}  // namespace

bool BudgetDebitNormal(int accountType) { return accountType == 1 || accountType == 4; }

// Amounts of the wrong sign never raise the scale, because largest starts at zero. For a
// credit-normal account -3,000 counts as 3,000, gives m = 4,500 and so the scale 10,000; thirteen
// zeros give 2,000, so the result is never zero.
plat::Currency BudgetScale(const std::array<plat::Currency, 13>& amounts, bool debitNormal) {
  plat::Currency largest;
  for (const plat::Currency& amount : amounts)
    largest = std::max(largest, debitNormal ? amount : -amount);
  const plat::Currency m = largest * 1.5L;
  // The comparison is strict: m of exactly 4,000 goes on to 10,000. The largest amount therefore
  // stays below two thirds of its bar and leaves room to drag it higher.
  for (const std::int64_t step : {2000, 4000, 10000, 20000, 40000, 100000})
    if (m < plat::Currency::FromInteger(step))
      return plat::Currency::FromInteger(step);
  // Whole-number division of the scaled values drops the remainder before 1 is added. A largest
  // amount of 100,000 gives m = 150,000, then 1 + 1 = 2 and the scale 200,000; an m of exactly
  // 200,000 gives 300,000.
  return plat::Currency::FromInteger((m.Scaled() / plat::Currency::FromInteger(100000).Scaled() + 1) * 100000);
}

// Turns the amount to its normal sign first, so -2,500 on a credit-normal account at scale 10,000
// gives 2500, while +2,500 there gives 0.
int TrackBarPosition(plat::Currency amount, plat::Currency scale, bool debitNormal) {
  const plat::Currency normal = debitNormal ? amount : -amount;
  if (normal < plat::Currency())
    return 0;
  if (normal > scale)
    return 10000;
  // Reached with a zero scale only when the amount is zero too; it keeps the division below from
  // dividing by zero.
  if (scale <= plat::Currency())
    return 0;
  return static_cast<int>(std::nearbyint(normal.ToLongDouble() * 10000.0L / scale.ToLongDouble()));
}

// The reverse of TrackBarPosition, but only as fine as the bar's steps: at scale 10,000 one step
// is 1.00, at 2,000 it is 0.20. Position 2500 at scale 4,000 gives 1,000, or -1,000 for a
// credit-normal account.
plat::Currency AmountViaTrackBar(int position, plat::Currency scale, bool debitNormal) {
  const plat::Currency amount = plat::Currency::FromDouble(position * scale.ToLongDouble() / 10000.0L);
  return debitNormal ? amount : -amount;
}

// --- The list -----------------------------------------------------------------------

TfrmGLBudget::TfrmGLBudget(TfrmQV7& main)
    : TAccountRowsList(main, "GL Budget", "GLBudget", "b", "frmGLBudgetFilter") {
  // This table serves deletion only. It stays closed until the first delete and is then kept open
  // until the window is destroyed; the rows on show come from query_.
  tblGLBudget_ = LedgerTable(main_.Database(), "tblGLBudget", "GLBudget.DAT");
  tblGLBudget_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  BuildWindow("Amount", 330, "GL Budget &Help");
  AddListCommands(this, file_,
                  {{"mnuPrint", "&Print...", [this] { mnuPrintClick(); }}, {"mnuExit", "E&xit", [this] { close(); }}});
  QAction* newItem = AddListCommand(this, records_, {"mnuNew", "&New", [this] { mnuNewClick(); }});
  QAction* editItem = AddListCommand(this, records_, {"mnuEdit", "&Edit", [this] { mnuEditClick(); }});
  QAction* deleteItem = AddListCommand(this, records_, {"mnuDelete", "&Delete", [this] { mnuDeleteClick(); }});
  QAction* totals = AddListCommand(this, view_, {"mnuTotals", "&Totals", [this] { mnuTotalsClick(); }});
  // These two items are not created in this constructor but found by object name, so they must
  // exist before the loops below connect to them.
  QAction* history = findChild<QAction*>(QStringLiteral("mnuHistory"));
  QAction* find = findChild<QAction*>(QStringLiteral("mnuFind"));
  for (const auto& [caption, item] : {std::pair{"New", newItem}, std::pair{"Edit", editItem},
                                      std::pair{"Delete", deleteItem}, std::pair{"Filter", mnuFilter_},
                                      std::pair{"Find", find}}) {
    QAction* tool = tools_->addAction(QString::fromLatin1(caption));
    tool->setObjectName(QStringLiteral("btn") + QString::fromLatin1(caption));
    // Buttons and popup entries trigger the menu item instead of calling the method, so each
    // command has a single path.
    connect(tool, &QAction::triggered, item, &QAction::trigger);
  }
  for (const auto& [caption, item] : {std::pair{"New", newItem}, std::pair{"Edit", editItem},
                                      std::pair{"Delete", deleteItem}, std::pair{"Totals", totals},
                                      std::pair{"History", history}}) {
    auto* popup = new QAction(QString::fromLatin1(caption), grid_);
    connect(popup, &QAction::triggered, item, &QAction::trigger);
    grid_->addAction(popup);
  }
}

TfrmGLBudget::~TfrmGLBudget() { tblGLBudget_->Close(); }

// Starts the new budget on the current row's account, or on none (0) when the list is closed or
// empty.
TfrmGLBudgetAccount* TfrmGLBudget::mnuNewClick() {
  plat::TCursorGuard hourglass;
  const std::int32_t account =
      query_->Active() && !query_->IsEmpty() ? query_->FieldByName("GLAccountID")->AsInteger() : 0;
  auto* dialog = new TfrmGLBudgetAccount(main_);
  dialog->NewBudget(account);
  dialog->show();
  return dialog;
}

TfrmGLBudgetAccount* TfrmGLBudget::mnuEditClick() {
  if (!query_->Active() || query_->IsEmpty() || query_->FieldByName("GLAccountID")->IsNull())
    return nullptr;
  // A row without a year is an account that has no budget yet, so editing it means starting a new
  // one for that account.
  if (query_->FieldByName("GLYear")->IsNull())
    return mnuNewClick();
  plat::TCursorGuard hourglass;
  auto* dialog = new TfrmGLBudgetAccount(main_);
  if (!dialog->OpenBudget(BudgetKeyOf(*query_))) {
    // The dialog was never shown, so WA_DeleteOnClose cannot free it and it is deleted by hand.
    // This happens when the budget has gone since the list was read.
    delete dialog;
    return nullptr;
  }
  dialog->show();
  return dialog;
}

void TfrmGLBudget::mnuDeleteClick() {
  if (!query_->Active() || query_->IsEmpty() || query_->FieldByName("GLYear")->IsNull())
    return;
  // The key is copied before anything else runs, since both the search and the choice of refresh
  // at the end depend on it.
  const std::array<plat::Variant, 5> key = BudgetKeyOf(*query_);
  if (!tblGLBudget_->Active())
    tblGLBudget_->Open();
  if (tblGLBudget_->Locate(kBudgetKey, BudgetKeyValue(key), {})) {
    if (plat::MessageDlg("Delete " + query_->FieldByName("GLYear")->AsString() + " budget for '" +
                             query_->FieldByName("GLAccountwSubs")->AsString() + ": " +
                             query_->FieldByName("AccountNamewSubs")->AsString() + "'?",
                         plat::mtConfirmation, plat::mbOKCancel) != plat::mrOk)
      return;
    tblGLBudget_->Delete();
    tblGLBudget_->FlushBuffers();
  }
  // Also reached when Locate found nothing, so a row that was already gone leaves the list as
  // well. Answering Cancel returned earlier and leaves the list as it was.
  key[0].IsNull() ? Reopen() : mnuRefreshClick();
}

void TfrmGLBudget::mnuTotalsClick() {
  if (!query_->Active() || query_->IsEmpty())
    return;
  ShowGLTotals(main_, query_->FieldByName("GLAccountID")->AsInteger());
}

void TfrmGLBudget::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptGLBudget>(main_.Database());
  // The plain pointer is taken before std::move empties report; the callback needs it to run the
  // list's current statement on the report's own query.
  TrptGLBudget* form = report.get();
  PreviewReport(std::move(report), [&] { form->Select(sql_); });
}

// Reopen stands outside the try, so a failure to read the list is still reported; only a failed
// search is swallowed, and the list then stays where Reopen left it.
void TfrmGLBudget::ShowBudget(const std::array<plat::Variant, 5>& key) {
  Reopen();
  try {
    query_->Locate(kBudgetKey, BudgetKeyValue(key), {});
  } catch (...) {
    // Finding the saved row is a courtesy.
  }
}

TfrmGLBudgetFilter::TfrmGLBudgetFilter(TfrmQV7& main) : TAccountRowsFilter(main, "GL Budget Filter", "frmGLBudget") {}

// --- The budget dialog --------------------------------------------------------------

TfrmGLBudgetAccount::TfrmGLBudgetAccount(TfrmQV7& main) : main_(main) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Budget"));
  table_ = LedgerTable(main_.Database(), "tblGLBudget", "GLBudget.DAT");
  // The fields are made before the table opens, so that the labels, formats and handlers below
  // have something to attach to.
  AddSchemaFields(*table_, "GLBudget",
                  "GLAccountID;SubAccount1ID;SubAccount2ID;SubAccount3ID;GLYear;ActualBudget;OpeningBal;Amount1;"
                  "Amount2;Amount3;Amount4;Amount5;Amount6;Amount7;Amount8;Amount9;Amount10;Amount11;Amount12");
  table_->FieldByName("GLYear")->SetDisplayLabel("Year");
  UseTwoDigitYear(*table_->FieldByName("GLYear"), "Year invalid...\rEnter year as 2 digits");
  table_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  for (int n = 0; n < 13; ++n) {
    plat::TField* field = table_->FieldByName(kBudgetAmountFields[n]);
    if (auto* money = dynamic_cast<plat::TCurrencyField*>(field)) {
      money->SetDisplayFormat(kSignedMoneyFormat);
      money->SetEditFormat("0.00#");
    }
    field->OnChange = [this, n](plat::TField& changed) {
      // While the user drags a bar, barMoving_ stops the new amount from setting the same bar
      // again. The null test covers changes that come before the bars are built, and the blocker
      // keeps setValue from being taken for a drag.
      if (!barMoving_ && bars_[static_cast<std::size_t>(n)]) {
        const QSignalBlocker quiet(bars_[static_cast<std::size_t>(n)]);
        bars_[static_cast<std::size_t>(n)]->setValue(TrackBarPosition(changed.AsCurrency(), scale_, DebitNormal()));
      }
    };
  }
  // A different account may have the other normal side, so all the bars are set again while the
  // amounts keep their signs. At scale 10,000 an amount of +500 stands at 500 for an asset account
  // and drops to 0 for a revenue account.
  table_->FieldByName("GLAccountID")->OnChange = [this](plat::TField&) {
    MoveBars();
    UpdateCaption();
  };
  table_->FieldByName("GLYear")->OnChange = [this](plat::TField&) { UpdateCaption(); };
  table_->OnNewRecord = [this](plat::TDataSet& row) {
    // Set on each new row because the dialog has no control for this field.
    row.FieldByName("ActualBudget")->SetAsString("B");
    if (newAccount_ != 0)
      row.FieldByName("GLAccountID")->SetAsInteger(newAccount_);
  };
  table_->Open();
  source_ = std::make_unique<plat::TDataSource>(table_.get());

  auto* layout = new QVBoxLayout(this);
  auto* head = new QFormLayout;
  editGLAccount_ = new QLineEdit(this);
  editGLAccount_->setObjectName(QStringLiteral("editGLAccount"));
  editGLAccount_->setMaxLength(10);
  connect(editGLAccount_, &QLineEdit::editingFinished, this, [this] { plat::Guard([&] { editGLAccountExit(); }); });
  editGLAccount_->installEventFilter(this);
  editGLAccount_->setProperty("enterStaysInside", true);  // its own Enter below
  auto* accountRow = new QHBoxLayout;
  accountRow->addWidget(editGLAccount_);
  if (dmLookUps) {
    for (kestro::TKESTROTable* list :
         {dmLookUps->tblGLAccnt, dmLookUps->tblGLAcSub1, dmLookUps->tblGLAcSub2, dmLookUps->tblGLAcSub3})
      if (!list->Active())
        list->Open();
    auto* cboAccount = new plat::TDBLookupComboBox(this);
    cboAccount->setObjectName(QStringLiteral("cboGLAccount"));
    cboAccount->SetListSource(dmLookUps->dsGLAccnt);
    cboAccount->SetKeyField("GLAccountID");
    cboAccount->SetListField("AccountName");
    cboAccount->SetDataSource(source_.get());
    cboAccount->SetDataField("GLAccountID");
    accountRow->addWidget(cboAccount);
  }
  auto* chart = new QPushButton(QStringLiteral("..."), this);
  chart->setObjectName(QStringLiteral("btnGLAccount"));
  // Without focus of its own the button does not pull it from the number box, so a half-typed
  // number is not checked by the click. The chart opens on the row's account, not on the typed
  // text.
  chart->setFocusPolicy(Qt::NoFocus);
  connect(chart, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnGLAccountClick(); }); });
  accountRow->addWidget(chart);
  head->addRow(QStringLiteral("Account:"), accountRow);
  if (dmLookUps) {
    plat::TDataSource* lists[] = {dmLookUps->dsGLAcSub1, dmLookUps->dsGLAcSub2, dmLookUps->dsGLAcSub3};
    for (int level = 1; level <= 3; ++level) {
      auto* cboSub = new plat::TDBLookupComboBox(this);
      cboSub->setObjectName(QStringLiteral("cboSubAccount%1").arg(level));
      cboSub->SetListSource(lists[level - 1]);
      cboSub->SetKeyField("SubAccountID");
      cboSub->SetListField("SubAccountName;SubAccount");
      cboSub->SetDataSource(source_.get());
      cboSub->SetDataField("SubAccount" + std::to_string(level) + "ID");
      head->addRow(QStringLiteral("Sub %1:").arg(level), cboSub);
    }
  }
  editYear_ = new plat::TDBEdit(this);
  editYear_->setObjectName(QStringLiteral("editYear"));
  editYear_->SetDataSource(source_.get());
  editYear_->SetDataField("GLYear");
  head->addRow(QStringLiteral("Year:"), editYear_);
  layout->addLayout(head);
  auto* amounts = new QGridLayout;
  for (int n = 0; n < 13; ++n) {
    amounts->addWidget(
        new QLabel(n == 0 ? QStringLiteral("Opening Bal:") : QStringLiteral("Period %1:").arg(n), this), n, 0);
    auto* edit = new plat::TDBEdit(this);
    edit->setObjectName(QString::fromLatin1(kBudgetAmountFields[n]));
    edit->SetDataSource(source_.get());
    edit->SetDataField(kBudgetAmountFields[n]);
    amounts->addWidget(edit, n, 1);
    auto* bar = new QSlider(Qt::Horizontal, this);
    bar->setRange(0, 10000);
    bar->setFocusPolicy(Qt::ClickFocus);
    connect(bar, &QSlider::valueChanged, this, [this, n, bar](int position) {
      // Only a bar the user has clicked into may write to the row. Positions set by the program
      // also come with signals blocked, so showing a budget does not put it into edit.
      if (bar->hasFocus())
        plat::Guard([&] { TrackBarChange(n, position); });
    });
    amounts->addWidget(bar, n, 2);
    amounts_[static_cast<std::size_t>(n)] = edit;
    bars_[static_cast<std::size_t>(n)] = bar;
  }
  layout->addLayout(amounts);
  AddDocumentFoot(this, layout, [this] { btnOKClick(); }, [this] { btnCancelClick(); });
}

// A row still in edit is cancelled before the table closes, so destroying the dialog drops unsaved
// changes instead of posting them.
TfrmGLBudgetAccount::~TfrmGLBudgetAccount() {
  if (table_->Active() && InEdit(*table_))
    table_->Cancel();
  table_->Close();
}

// Looks in the chart at every call, as the account can change during entry. No account, or one the
// chart lacks, counts as credit-normal.
bool TfrmGLBudgetAccount::DebitNormal() const {
  plat::TField* account = table_->FieldByName("GLAccountID");
  if (account->IsNull())
    return false;
  const plat::Variant type = BudgetChartValue(account->AsInteger(), "AccountType");
  return !type.IsNullOrEmpty() && BudgetDebitNormal(type.AsInteger());
}

std::array<plat::Currency, 13> TfrmGLBudgetAccount::Amounts() const {
  std::array<plat::Currency, 13> values;
  for (int n = 0; n < 13; ++n)
    values[static_cast<std::size_t>(n)] = table_->FieldByName(kBudgetAmountFields[n])->AsCurrency();
  return values;
}

// Runs once for each budget, from NewBudget or OpenBudget. The scale then stays fixed, so an
// amount typed beyond it leaves its bar at the right end while the row keeps the full amount.
void TfrmGLBudgetAccount::ChooseScale(bool inserting) {
  scale_ = inserting ? plat::Currency::FromInteger(10000) : BudgetScale(Amounts(), DebitNormal());
  MoveBars();
}

void TfrmGLBudgetAccount::MoveBars() {
  // Looked up once for all thirteen bars, because each call searches the chart.
  const bool debitNormal = DebitNormal();
  const std::array<plat::Currency, 13> values = Amounts();
  for (std::size_t n = 0; n < 13; ++n) {
    if (!bars_[n])
      continue;
    const QSignalBlocker quiet(bars_[n]);
    bars_[n]->setValue(TrackBarPosition(values[n], scale_, debitNormal));
  }
}

void TfrmGLBudgetAccount::UpdateCaption() {
  plat::TField* year = table_->FieldByName("GLYear");
  plat::TField* account = table_->FieldByName("GLAccountID");
  std::string caption = year->IsNull() ? "Budget" : year->AsString() + " Budget";
  if (!account->IsNull()) {
    const plat::Variant name = BudgetChartValue(account->AsInteger(), "AccountName");
    caption += ": " + (name.IsNullOrEmpty() ? std::string() : name.AsString());
  }
  // While the user is in the number box its text is left alone; otherwise a change of year or
  // account would overwrite what is being typed.
  if (editGLAccount_ && !editGLAccount_->hasFocus())
    ShowAccountNumber();
  setWindowTitle(plat::ToQString(caption));
}

void TfrmGLBudgetAccount::ShowAccountNumber() {
  plat::TField* account = table_->FieldByName("GLAccountID");
  const plat::Variant number =
      account->IsNull() ? plat::Variant() : BudgetChartValue(account->AsInteger(), "GLAccount");
  editGLAccount_->setText(plat::ToQString(number.IsNullOrEmpty() ? std::string() : number.AsString()));
}

// Returning true keeps the key from the box and the window. Esc puts back the number of the row's
// account. Enter only moves the focus, and leaving the box is what runs editGLAccountExit;
// Ctrl+Enter is passed on.
bool TfrmGLBudgetAccount::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editGLAccount_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      ShowAccountNumber();
      editGLAccount_->selectAll();
      return true;
    }
    // Enter moves on; a typed number goes to the year, past the lists.
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter && !(key->modifiers() & Qt::ControlModifier)) {
      if (editGLAccount_->text().trimmed().isEmpty())
        focusNextChild();
      else
        editYear_->setFocus();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmGLBudgetAccount::btnGLAccountClick() {
  plat::TField* account = table_->FieldByName("GLAccountID");
  ShowGLAccounts(main_, account->IsNull() ? 0 : account->AsInteger());
}

void TfrmGLBudgetAccount::NewBudget(std::int32_t glAccountID) {
  // Must be set before Append, because OnNewRecord reads it while the row is being created.
  newAccount_ = glAccountID;
  table_->Append();
  ChooseScale(true);
  UpdateCaption();
}

// On false the table has no budget to show and neither scale nor caption is set, so the caller
// must discard the dialog.
bool TfrmGLBudgetAccount::OpenBudget(const std::array<plat::Variant, 5>& key) {
  if (!table_->Locate(kBudgetKey, BudgetKeyValue(key), {}))
    return false;
  setObjectName(QStringLiteral("frmGLBudgetAccount"));
  ChooseScale(false);
  UpdateCaption();
  return true;
}

void TfrmGLBudgetAccount::TrackBarChange(int n, int position) {
  if (!InEdit(*table_))
    table_->Edit();
  barMoving_ = true;
  try {
    table_->FieldByName(kBudgetAmountFields[n])->SetAsCurrency(AmountViaTrackBar(position, scale_, DebitNormal()));
  } catch (...) {
    // Without this reset a failed write would leave the flag on, and typed amounts would no longer
    // move their bars.
    barMoving_ = false;
    throw;
  }
  barMoving_ = false;
}

void TfrmGLBudgetAccount::editGLAccountExit() {
  const std::string text = plat::FromQString(editGLAccount_->text().trimmed());
  plat::TField* account = table_->FieldByName("GLAccountID");
  const plat::Variant current =
      account->IsNull() ? plat::Variant() : BudgetChartValue(account->AsInteger(), "GLAccount");
  // Leaving the box with the number unchanged ends here, so merely passing through does not put
  // the row into edit.
  if (text == (current.IsNullOrEmpty() ? std::string() : current.AsString()))
    return;
  if (!InEdit(*table_))
    table_->Edit();
  if (text.empty()) {
    account->Clear();
    return;
  }
  plat::Variant id;
  if (dmLookUps)
    id = dmLookUps->tblGLAccnt->Lookup("GLAccount", plat::Variant(text), "GLAccountID");
  if (id.IsNullOrEmpty()) {
    // The focus goes back before the message is raised, so the user lands on the wrong number; the
    // row still has its former account.
    editGLAccount_->setFocus();
    throw plat::Exception("Account no. '" + text + "' not found...\rEnter a different account number or press Esc to undo");
  }
  // Setting the field fires its OnChange, which moves the bars and renews the caption.
  account->SetAsInteger(id.AsInteger());
}

void TfrmGLBudgetAccount::btnOKClick() {
  if (InEdit(*table_))
    Save();
  // Set only after Save has returned. When a check throws, the dialog stays open with the row in
  // edit, and a later close still asks.
  closing_ = true;
  close();
}

void TfrmGLBudgetAccount::closeEvent(QCloseEvent* event) {
  plat::AnswerCloseEvent(event, closing_, [this] { return RecordMayClose(*table_, [this] { Save(); }); });
}

// The checks run in a fixed order: account, subaccounts, signs, year, then the post. Each failure
// moves the focus or names the field and throws, so nothing is written until all have passed.
void TfrmGLBudgetAccount::Save() {
  plat::TField* account = table_->FieldByName("GLAccountID");
  if (account->IsNull()) {
    editGLAccount_->setFocus();
    throw plat::Exception("Field 'Account' must have a value");
  }
  // Asks for the ID by the ID itself, purely to see whether the account is still in the chart.
  if (BudgetChartValue(account->AsInteger(), "GLAccountID").IsNullOrEmpty()) {
    editGLAccount_->setFocus();
    throw plat::Exception("GL Account no longer exists");
  }
  for (int level = 1; level <= 3 && dmLookUps; ++level) {
    plat::TField* sub = table_->FieldByName("SubAccount" + std::to_string(level) + "ID");
    kestro::TKESTROTable* list =
        level == 1 ? dmLookUps->tblGLAcSub1 : level == 2 ? dmLookUps->tblGLAcSub2 : dmLookUps->tblGLAcSub3;
    if (!list->Active())
      list->Open();
    if (!sub->IsNull() && list->Lookup("SubAccountID", plat::Variant(sub->AsInteger()), "SubAccountID").IsNullOrEmpty())
      throw plat::Exception("Subaccount " + std::to_string(level) + " no longer exists");
  }
  const bool debitNormal = DebitNormal();
  const std::array<plat::Currency, 13> values = Amounts();
  for (std::size_t n = 0; n < 13; ++n) {
    // Zero is right for both sides. For an expense account -50 is questioned, for a revenue
    // account +50.
    const bool wrong = debitNormal ? values[n] < plat::Currency() : values[n] > plat::Currency();
    if (!wrong)
      continue;
    const char* warning = debitNormal ? "Assets and expenses are normally debits...\rYou have entered a credit."
                                      : "Revenues, liabilities, and equity are normally credits (entered as "
                                        "minus)...\rYou have entered a debit.";
    if (plat::MessageBox(warning, "Warning", plat::mtWarning, plat::mbOKCancel, plat::mbCancel) != plat::mrOk) {
      amounts_[n]->setFocus();
      plat::Abort();
    }
    // One OK covers the whole budget: after the first wrong sign the remaining amounts are not
    // questioned.
    break;
  }
  if (table_->FieldByName("GLYear")->IsNull()) {
    editYear_->setFocus();
    throw plat::Exception("Field 'Year' must have a value");
  }
  try {
    table_->Post();
  } catch (const kestro::EKESTROEngineError& e) {
    // Only a duplicate key gets the friendlier message, as account, subaccounts and year must be
    // unique together; any other engine error goes on unchanged.
    if (e.ErrorCode() != kEngineKeyViolation)
      throw;
    editGLAccount_->setFocus();
    throw plat::Exception("Budget for this account and year already exists");
  }
  table_->FlushBuffers();
  // The list may not be open, in which case the cast gives null and nothing is refreshed. The key
  // is read after the post, so it holds the values as saved.
  if (auto* list = dynamic_cast<TfrmGLBudget*>(plat::FindWindow("frmGLBudget")))
    list->ShowBudget(BudgetKeyOf(*table_));
}

// Drops the edit before closing, so that the close finds no changes to ask about.
void TfrmGLBudgetAccount::btnCancelClick() {
  if (InEdit(*table_))
    CancelRecord(*table_);
  closing_ = true;
  close();
}

// --- The printout -------------------------------------------------------------------

TrptGLBudget::TrptGLBudget(const kestro::TKESTRODatabase& database)
    : query_(AccountRowsQuery(database, "qryGLAccnt")) {
  // Each column starts 2 units after the one before it ends, and the last ends at 984 + 62 = 1046,
  // so widening one means moving all those to its right.
  LayOutListReport(*this, "GL Budget", query_.get(),
                   {{"Account no.", "GLAccountwSubs", 0, 70},
                    {"Name", "AccountNamewSubs", 72, 110},
                    {"Year", "GLYear", 184, 30, false, true},
                    {"Opening Bal.", "OpeningBal", 216, 62, false, true},
                    {"Period 1", "Amount1", 280, 62, false, true},
                    {"Period 2", "Amount2", 344, 62, false, true},
                    {"Period 3", "Amount3", 408, 62, false, true},
                    {"Period 4", "Amount4", 472, 62, false, true},
                    {"Period 5", "Amount5", 536, 62, false, true},
                    {"Period 6", "Amount6", 600, 62, false, true},
                    {"Period 7", "Amount7", 664, 62, false, true},
                    {"Period 8", "Amount8", 728, 62, false, true},
                    {"Period 9", "Amount9", 792, 62, false, true},
                    {"Period 10", "Amount10", 856, 62, false, true},
                    {"Period 11", "Amount11", 920, 62, false, true},
                    {"Period 12", "Amount12", 984, 62, false, true}});
  std::swap(Paper.Width, Paper.Height);  // landscape
}

TrptGLBudget::~TrptGLBudget() { query_->Close(); }

// Closes the query before its statement is replaced, so the same report can be run again with
// another one.
void TrptGLBudget::Select(const std::vector<std::string>& sql) {
  query_->Close();
  query_->SetSQL(sql);
  query_->Open();
}

}  // namespace qv7
