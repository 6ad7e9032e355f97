// The year-end frmYearEnd: carries the GL actual totals of the fiscal year
// into the opening balances of the next (balance-sheet rows keep their
// closing balance, revenue and expense rows open at 0, their sum and the
// old retained earnings open the one retained earnings account). The run
// is a plain routine apart from the modal dialog, so that tests and killed
// children run it without windows. It writes only "GLActual", all of it in
// one transaction: a failure leaves no opening balance half carried. GUI
// thread only.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "app/shell/main/ModuleCommands.h"
#include "platform/data/DatabaseError.h"

class QLabel;
class QProgressBar;

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

class TfrmQV7;

// A refusal of the checks (unposted documents of the year, no or several
// retained earnings accounts): nothing was written.
class EYearEndRefused : public plat::Exception {
public:
  using plat::Exception::Exception;
};

// What a dialog follows of the run: the label text of each stage, the row
// count once the rows are read, a step after each row.
struct TYearEndProgress {
  std::function<void(const std::string&)> Stage;
  std::function<void(int rows)> Started;
  std::function<void()> Step;
};

enum class TYearEndOutcome { CarriedForward, NoTotals };

// Closes FiscalYear into FiscalYear + 1: locks "GLActual" (asking Retry or
// Cancel while another job holds it; Cancel raises the lock error), counts
// the year's unposted vouchers, AP invoices, AP cheques, AR invoices and AR
// payments in that order and the retained earnings accounts under the
// lock, raising EYearEndRefused with the first refusal; then writes the
// next year's opening balances in one transaction. Flushes, unlocks and
// closes the table whatever happened. Raises the engine's errors (nothing
// written).
TYearEndOutcome CloseFiscalYear(kestro::TKESTRODatabase& database, int fiscalYear,
                                const TYearEndProgress& progress = {});

class TfrmYearEnd : public QDialog, public TModuleWindow {
public:
  explicit TfrmYearEnd(TfrmQV7& main, QWidget* parent = nullptr);

  // Runs the year-end for the fiscal year of the company window that
  // opened the dialog: OK after a run or with no totals, Cancel after a
  // refusal (shown first); a lock cancelled or an engine error is shown and
  // the dialog stays open.
  void btnOKClick();

  QLabel* lblProcess() const { return lblProcess_; }
  QProgressBar* ProgressBar1() const { return progress_; }

private:
  int FiscalYear() const;

  TfrmQV7& main_;
  QLabel* lblProcess_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

}  // namespace qv7
