/*
 * Carries the GL totals of one fiscal year into the opening balances of the next, and supplies the
 * dialog that starts this. CloseFiscalYear locks the table, runs its checks, reads the whole year
 * into memory and only then writes, one PutOpening per row and a last one for retained earnings.
 * It reports through optional callbacks, so it knows nothing of widgets. The dialog closes on
 * success or on EYearEndRefused, while other exceptions leave btnOKClick and reach the Guard
 * around it.
 */
#include "app/ledger/YearEndForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>
#include <vector>

#include "app/ledger/DocumentWindow.h"
#include "app/ledger/JVPosting.h"
#include "app/ledger/PostingRun.h"
#include "app/shell/main/CompanyForm.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROParams.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/Field.h"
#include "platform/data/Variant.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// The position in this array is also the position in Subs, when reading, comparing and appending
// alike.
const char* const kYearEndSubFields[] = {"SubAccount1ID", "SubAccount2ID", "SubAccount3ID"};

// The unposted documents of the year, in the order they are counted.
const struct {
  // Only the SELECT part: CloseFiscalYear adds one WHERE for all of them, so a table listed here
  // needs the columns Posted and GLYear.
  const char* Count;
  const char* Refusal;
} kYearEndUnposted[] = {
    {"SELECT COUNT(*) FROM JV", "Unable to run year-end...\rUnposted JVs exist for year to be closed"},
    {"SELECT COUNT(*) FROM APInv", "Unable to run year-end...\rUnposted AP invoices exist for year to be closed"},
    {"SELECT COUNT(*) FROM APCheq", "Unable to run year-end...\rUnposted AP cheques exist for year to be closed"},
    {"SELECT COUNT(*) FROM ARInv", "Unable to run year-end...\rUnposted AR invoices exist for year to be closed"},
    {"SELECT COUNT(*) FROM ARPmt", "Unable to run year-end...\rUnposted AR payments exist for year to be closed"},
};

// One FY totals row as it is carried: its key and the next year's opening.
struct TCarriedRow {
  std::int32_t GLAccountID = 0;
  std::array<plat::Variant, 3> Subs;
  // Stays 0 for revenue, expense and retained earnings rows, whose closing balances are summed
  // separately.
  plat::Currency Opening;
};

// Sets the opening balance of the next year's row of the key, inserting
// the row when it is missing and the opening is not 0 (or InsertZero).
// Actual is on its "GLAccountIDYear" index: the account's rows of the year
// are found by a range, their subaccounts compared.
void PutOpening(kestro::TKESTROTable& actual, std::int32_t account, const std::array<plat::Variant, 3>& subs,
                int year, plat::Currency opening, bool insertZero) {
  // Equal start and end keys narrow the table to one account and year. This relies on the caller
  // having selected the index first.
  actual.SetRange({plat::Variant(account), plat::Variant(year)}, {plat::Variant(account), plat::Variant(year)});
  bool found = false;
  for (actual.First(); !actual.Eof() && !found; actual.Next()) {
    // A row counts as matching until one of its levels differs.
    found = true;
    for (std::size_t level = 0; level < 3 && found; ++level) {
      const plat::TField* sub = actual.FieldByName(kYearEndSubFields[level]);
      // A null subaccount matches only a null or empty key, so an account's row without
      // subaccounts is not confused with one that has them.
      found = sub->IsNull() ? subs[level].IsNullOrEmpty()
                            : !subs[level].IsNullOrEmpty() && sub->AsInteger() == subs[level].AsInteger();
    }
    // Leaving here skips the loop's Next, so the cursor is still on the matching row for the Edit
    // below.
    if (found)
      break;
  }
  if (found) {
    actual.Edit();
  } else {
    // Only a missing row is skipped at 0. An existing row is still set to 0, which replaces an
    // opening balance left by an earlier run.
    if (opening == plat::Currency() && !insertZero)
      return;
    actual.Append();
    actual.FieldByName("GLAccountID")->SetAsInteger(account);
    for (std::size_t level = 0; level < 3; ++level)
      actual.FieldByName(kYearEndSubFields[level])->SetAsVariant(subs[level]);
    actual.FieldByName("GLYear")->SetAsInteger(year);
    actual.FieldByName("ActualBudget")->SetAsString("A");
  }
  // The balance is set, not added, so closing the same year again does not count it twice.
  actual.FieldByName("OpeningBal")->SetAsCurrency(opening);
  actual.Post();
}

}  // namespace

TYearEndOutcome CloseFiscalYear(kestro::TKESTRODatabase& database, int fiscalYear, const TYearEndProgress& progress) {
  auto stage = [&](const char* text) {
    if (progress.Stage)
      progress.Stage(text);
  };
  TPostingRun run(database);
  // The lock is taken before the checks and held until the writing is done, so the totals read
  // below stay those that are carried.
  kestro::TKESTROTable& actual = run.OpenLocked("tblGLActual", "GLActual.DAT", kLockGLActualQuestion);
  stage("Checking data...");
  // The first count of 1 or more ends the run, so the user is told of one kind of document at a
  // time.
  for (const auto& unposted : kYearEndUnposted) {
    auto count = DatabaseQuery(database, {unposted.Count, "WHERE (Posted = false) and (GLYear=:GLYear)"});
    count->Params().ParamByName("GLYear").SetAsInteger(fiscalYear);
    count->Open();
    if (count->Fields()[0]->AsInteger() >= 1)
      throw EYearEndRefused(unposted.Refusal);
  }
  auto retEarnings = DatabaseQuery(
      database, {"SELECT GLAccountID FROM GLAccnt", "WHERE (AccountType = 5) AND (RetainedEarnings = True)"});
  retEarnings->Open();
  // Exactly one account must qualify, because the year's whole income goes to a single row.
  if (retEarnings->IsEmpty())
    throw EYearEndRefused(
        "Unable to run year-end...\rNo retained earnings account found.\r\rPlease set up a GL Account of type "
        "\"Equity\" with \"Retained Earnings\" selected");
  if (retEarnings->RecordCount() > 1)
    throw EYearEndRefused(
        "Unable to run year-end...\rMultiple retained earnings accounts found.\r\rThere must be only one GL Account "
        "of type \"Equity\" with \"Retained Earnings\" selected");
  const std::int32_t retainedAccount = retEarnings->FieldByName("GLAccountID")->AsInteger();

  stage("GL: Carry forward balances, etc.");
  auto qryGLActual =
      DatabaseQuery(database, {"SELECT A.*, G.AccountType, G.RetainedEarnings FROM GLActual A",
                               "INNER JOIN GLAccnt G ON A.GLAccountID = G.GLAccountID", "WHERE GLYear=:GLYear"});
  qryGLActual->Params().ParamByName("GLYear").SetAsInteger(fiscalYear);
  qryGLActual->Open();
  // A year without totals is not a refusal: the run is finished normally and the outcome tells the
  // caller.
  if (qryGLActual->IsEmpty()) {
    run.Finish();
    return TYearEndOutcome::NoTotals;
  }
  // Read whole before writing: the opening balances are sums of the year's
  // own rows in the four-decimal money type, empty amounts as 0.
  std::vector<TCarriedRow> rows;
  plat::Currency retained, income;
  std::array<plat::TField*, 12> amounts{};
  for (int period = 1; period <= 12; ++period)
    amounts[period - 1] = qryGLActual->FieldByName("Amount" + std::to_string(period));
  plat::TField* openingField = qryGLActual->FieldByName("OpeningBal");
  for (qryGLActual->First(); !qryGLActual->Eof(); qryGLActual->Next()) {
    // The closing balance is the opening plus all twelve periods: an opening of 100 and amounts
    // totalling 250 close at 350.
    plat::Currency closing = openingField->AsCurrency();
    for (plat::TField* amount : amounts)
      closing += amount->AsCurrency();
    TCarriedRow row;
    row.GLAccountID = qryGLActual->FieldByName("GLAccountID")->AsInteger();
    for (std::size_t level = 0; level < 3; ++level)
      row.Subs[level] = qryGLActual->FieldByName(kYearEndSubFields[level])->AsVariant();
    const int type = qryGLActual->FieldByName("AccountType")->AsInteger();
    // These types go into income and the flagged equity account into retained, leaving the row's
    // own Opening at 0. The row is still kept, so that an existing row of the next year is reset.
    if (type == 3 || type == 4)
      income += closing;
    else if (type == 5 && qryGLActual->FieldByName("RetainedEarnings")->AsBoolean())
      retained += closing;
    else
      row.Opening = closing;
    rows.push_back(std::move(row));
  }
  qryGLActual->Close();
  if (progress.Started)
    progress.Started(static_cast<int>(rows.size()));
  {
    // If a write throws, the block is left before Commit, so none of the openings are kept.
    kestro::TTransaction transaction(database, {"GLActual"});
    actual.SetIndexName("GLAccountIDYear");
    for (const TCarriedRow& row : rows) {
      PutOpening(actual, row.GLAccountID, row.Subs, fiscalYear + 1, row.Opening, false);
      if (progress.Step)
        progress.Step();
    }
    // This has to follow the loop, which sets a retained earnings row of the same key to 0.
    // Retained 1000 and income 250 open the account at 1250. The empty subaccounts address its row
    // without any, and true creates that row even for a sum of 0.
    PutOpening(actual, retainedAccount, {}, fiscalYear + 1, retained + income, true);
    transaction.Commit();
  }
  run.Finish();
  return TYearEndOutcome::CarriedForward;
}

TfrmYearEnd::TfrmYearEnd(TfrmQV7& main, QWidget* parent) : QDialog(parent), main_(main) {
  setWindowTitle(QStringLiteral("Year-End"));
  auto* layout = new QVBoxLayout(this);
  lblProcess_ = new QLabel(this);
  lblProcess_->setObjectName(QStringLiteral("lblProcess"));
  layout->addWidget(lblProcess_);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("ProgressBar1"));
  progress_->setValue(0);
  layout->addWidget(progress_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // Guard takes the exceptions btnOKClick lets through, such as a cancelled lock, and the dialog
  // stays open for another try.
  connect(ok, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  plat::PrepareWindow(this, 1.0);
}

int TfrmYearEnd::FiscalYear() const {
  // The company window's record holds the year it saved before opening us.
  if (auto* company = dynamic_cast<TfrmCompany*>(plat::FindWindow("frmCompany")))
    return company->tblCompany().FieldByName("FiscalYear")->AsInteger();
  return main_.tblCompany->FieldByName("FiscalYear")->AsInteger();
}

void TfrmYearEnd::btnOKClick() {
  const int fiscalYear = FiscalYear();
  TYearEndProgress progress;
  progress.Stage = [this](const std::string& text) {
    lblProcess_->setText(plat::ToQString(text));
    // The run blocks the event loop, so the label is repainted from here. User input is held back,
    // or a click on OK could start a second run inside the first.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  progress.Started = [this](int rows) {
    // One step follows each row, so the bar is full after the last one; the closing retained
    // earnings write has no step.
    progress_->setMaximum(rows);
    progress_->setValue(0);
  };
  progress.Step = [this] { progress_->setValue(progress_->value() + 1); };
  try {
    // The guard ends with the try block, so the hourglass is gone before a refusal is shown.
    plat::TCursorGuard hourglass;
    CloseFiscalYear(main_.Database(), fiscalYear, progress);
  } catch (const EYearEndRefused&) {
    plat::ShowException(std::current_exception());
    reject();
    return;
  }
  // Reached for both outcomes, so a year without totals also closes the dialog as accepted.
  accept();
}

}  // namespace qv7
