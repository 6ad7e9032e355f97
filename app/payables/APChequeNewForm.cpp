/*
 * Gathers the choices for a new cheque or a cheque run and, in batch mode, carries the run out
 * when OK is pressed. The choices live in file-wide state rather than in the dialog, so a new
 * dialog object starts from what the last one left until ForgetChoices clears them. Showing the
 * dialog copies that state for Cancel and then fills the controls from it. The text boxes write
 * back through the event filter when they lose the focus, while the mode, currency and vendor are
 * read at OK. The period and the bank are checked before RunCheques writes anything, and its
 * callbacks drive the progress bar.
 */
#include "app/payables/APChequeNewForm.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/SelectionBoxes.h"
#include "app/payables/APChequeRecord.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// The dialog's choices, kept for the open company across its uses, and the
// copy taken when it is shown, which Cancel puts back.
struct TChequeNewChoices {
  // False until the first dialog after ForgetChoices, or after the start, has filled in its
  // defaults; once true it keeps later dialogs from overwriting the user's choices.
  bool Made = false;
  bool AutoCreate = true;
  // 0 stands for no choice; with no vendor chosen the run is not limited to one.
  std::int32_t CurrencyID = 0, VendorID = 0;
  plat::TDateTime DueDate = 0, ChequeDate = 0;
  int Period = 0, Year = 0;
};
TChequeNewChoices gChequeNewChoices, gChequeNewShown;

}  // namespace

// Clears Made as well, so the next dialog built takes new defaults from the open company. The
// constructor alone sets those defaults, so a dialog object built earlier would show empty dates
// and a zero period.
void TfrmAPChequeNew::ForgetChoices() { gChequeNewChoices = {}; }

TfrmAPChequeNew::TfrmAPChequeNew(TfrmQV7& main) : main_(main) {
  setObjectName(QStringLiteral("frmAPChequeNew"));
  setWindowTitle(QStringLiteral("New Cheque(s) Selection"));
  if (!gChequeNewChoices.Made) {
    gChequeNewChoices.Made = true;
    // Both dates and the period come from one reading of the day, so they agree even around
    // midnight.
    const plat::TDateTime today = plat::Today();
    gChequeNewChoices.DueDate = gChequeNewChoices.ChequeDate = today;
    const TPeriod period = DefaultPeriod(*main_.tblCompany, today);
    gChequeNewChoices.Period = period.Period;
    gChequeNewChoices.Year = period.Year;
  }
  auto* layout = new QVBoxLayout(this);
  auto* mode = new QGroupBox(QStringLiteral("Auto/Manual"), this);
  auto* modes = new QHBoxLayout(mode);
  optAutoCreate_ = new QRadioButton(QStringLiteral("AutoCreate Batch"), mode);
  optAutoCreate_->setObjectName(QStringLiteral("optAutoCreate"));
  optSingleCheque_ = new QRadioButton(QStringLiteral("Single Cheque"), mode);
  optSingleCheque_->setObjectName(QStringLiteral("optSingleCheque"));
  modes->addWidget(optAutoCreate_);
  modes->addWidget(optSingleCheque_);
  layout->addWidget(mode);
  // One signal is enough: the two buttons share a parent and exclude each other, so changing from
  // AutoCreate to Single Cheque toggles this one off.
  connect(optAutoCreate_, &QRadioButton::toggled, this, [this] { ModeChanged(); });

  auto* selection = new QGroupBox(QStringLiteral("AutoCreate Selection"), this);
  selection_ = selection;
  auto* form = new QFormLayout(selection);
  cboCurrency_ = new QComboBox(selection);
  cboCurrency_->setObjectName(QStringLiteral("cboCurrency"));
  form->addRow(QStringLiteral("Currency:"), cboCurrency_);
  cboVendor_ = new QComboBox(selection);
  cboVendor_->setObjectName(QStringLiteral("cboVendor"));
  cboVendor_->installEventFilter(this);
  form->addRow(QStringLiteral("Vendor:"), cboVendor_);
  auto box = [&](const char* name, const char* caption, bool calendar = false) {
    auto* edit = new QLineEdit(selection);
    edit->setObjectName(QString::fromLatin1(name));
    // Without the filter the box would still take text, but nothing would read it into the choices
    // when it is left.
    edit->installEventFilter(this);
    if (!calendar) {
      form->addRow(QString::fromLatin1(caption), edit);
      return edit;
    }
    auto* row = new QHBoxLayout;
    row->addWidget(edit);
    auto* button = new QPushButton(QStringLiteral("..."), selection);
    // Dropping the first four letters turns editDueDate into btnDueDate, so a calendar box's name
    // has to begin with "edit".
    button->setObjectName(QStringLiteral("btn") + QString::fromLatin1(name).mid(4));
    // A click leaves the focus in the date box, where DateButtonClick can still find text that was
    // typed and not yet read.
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QPushButton::clicked, this, [this, edit] { plat::Guard([&] { DateButtonClick(edit); }); });
    row->addWidget(button);
    form->addRow(QString::fromLatin1(caption), row);
    return edit;
  };
  editDueDate_ = box("editDueDate", "Due Date:", true);
  editChequeDate_ = box("editChequeDate", "Cheque Date:", true);
  editGLPeriod_ = box("editGLPeriod", "Period:");
  editGLYear_ = box("editGLYear", "Year:");
  layout->addWidget(selection);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("ProgressBar1"));
  progress_->hide();
  layout->addWidget(progress_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  // Enter in a text box presses OK without moving the focus, which is why btnOKClick has to read
  // the focused box itself.
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  connect(ok, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(cancel, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnCancelClick(); }); });
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // Without the lookup tables both boxes stay empty and their keys read as 0.
  if (dmLookUps) {
    FillKeyedBox(cboCurrency_, dmLookUps->tblCurrency, "CurrencyID", "CurrencyName");
    FillKeyedBox(cboVendor_, dmLookUps->tblVendor, "VendorID", "VendorName");
  }
  plat::PrepareWindow(this, ScreenScale);
}

std::int32_t TfrmAPChequeNew::GetCurrencyID() const {
  return cboCurrency_->currentIndex() < 0 ? 0 : cboCurrency_->currentData().toInt();
}
std::int32_t TfrmAPChequeNew::GetVendorID() const {
  return cboVendor_->currentIndex() < 0 ? 0 : cboVendor_->currentData().toInt();
}
void TfrmAPChequeNew::SetCurrencyID(std::int32_t id) {
  // findData gives -1 for a key that is not in the list, so an unknown currency empties the box.
  // The choice is read back from the box and is then kept as 0.
  cboCurrency_->setCurrentIndex(id == 0 ? -1 : cboCurrency_->findData(id));
  gChequeNewChoices.CurrencyID = GetCurrencyID();
}
void TfrmAPChequeNew::SetVendorID(std::int32_t id) {
  cboVendor_->setCurrentIndex(id == 0 ? -1 : cboVendor_->findData(id));
  gChequeNewChoices.VendorID = GetVendorID();
}

void TfrmAPChequeNew::ModeChanged() { selection_->setEnabled(optAutoCreate_->isChecked()); }

void TfrmAPChequeNew::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  plat::Guard([&] { FormShow(); });
}

void TfrmAPChequeNew::FormShow() {
  progress_->setValue(0);
  progress_->hide();
  TChequeNewChoices& choices = gChequeNewChoices;
  const std::int32_t fallback = main_.tblCompany->FieldByName("DefaultCurrencyID")->AsInteger();
  if (choices.CurrencyID == 0 && fallback > 0)
    choices.CurrencyID = fallback;
  // The copy is taken after the company's default currency is filled in, so Cancel puts back that
  // default and not an empty currency.
  gChequeNewShown = choices;
  ShowChoices();
}

void TfrmAPChequeNew::ShowChoices() {
  const TChequeNewChoices& choices = gChequeNewChoices;
  (choices.AutoCreate ? optAutoCreate_ : optSingleCheque_)->setChecked(true);
  // Called outright because setChecked signals only a change. In a new dialog neither button is
  // checked, so choosing Single Cheque does not toggle optAutoCreate_, and the selection group
  // would stay enabled.
  ModeChanged();
  cboCurrency_->setCurrentIndex(choices.CurrencyID == 0 ? -1 : cboCurrency_->findData(choices.CurrencyID));
  cboVendor_->setCurrentIndex(choices.VendorID == 0 ? -1 : cboVendor_->findData(choices.VendorID));
  const plat::TFormatSettings& locale = main_.DateLocale();
  editDueDate_->setText(plat::ToQString(plat::FormatDateTime(kListDateFormat, choices.DueDate, locale)));
  editChequeDate_->setText(plat::ToQString(plat::FormatDateTime(kListDateFormat, choices.ChequeDate, locale)));
  editGLPeriod_->setText(QString::number(choices.Period));
  editGLYear_->setText(QString::number(choices.Year));
}

// Reads a box as its exit does.
void TfrmAPChequeNew::BoxExit(QLineEdit* box) {
  TChequeNewChoices& choices = gChequeNewChoices;
  const plat::TFormatSettings& locale = main_.DateLocale();
  if (box == editDueDate_ || box == editChequeDate_) {
    // A reference into the kept choices: the parse stores the date there, and the box is then
    // rewritten from it so that text and choice agree.
    plat::TDateTime& date = box == editDueDate_ ? choices.DueDate : choices.ChequeDate;
    ParseDateEdit(date, box, locale);
    box->setText(plat::ToQString(plat::FormatDateTime(kListDateFormat, date, locale)));
  } else if (box == editGLPeriod_) {
    ParsePeriodEdit(choices.Period, box);
  } else if (box == editGLYear_) {
    ParseYearEdit(choices.Year, box);
    // Undoes the two-digit form the box was given on entry, showing the parsed year in full.
    box->setText(QString::number(choices.Year));
  }
}

void TfrmAPChequeNew::DateButtonClick(QLineEdit* box) {
  const bool due = box == editDueDate_;
  plat::TDateTime& date = due ? gChequeNewChoices.DueDate : gChequeNewChoices.ChequeDate;
  // A date typed and not yet left counts; the box keeps its text for the
  // exit that follows.
  if (box->hasFocus())
    ParseDateEdit(date, box, main_.DateLocale());
  PickSelectionDate(date, box, due ? "Due Date" : "Cheque Date", main_.DateLocale());
}

// Serves the vendor box and the four text boxes. Returning true consumes the event; focus events
// fall through to the end, so Qt still handles them.
bool TfrmAPChequeNew::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<QLineEdit*>(watched);
  const plat::TFormatSettings& locale = main_.DateLocale();
  const bool dateBox = box && (box == editDueDate_ || box == editChequeDate_);
  if (dateBox && event->type() == QEvent::MouseButtonDblClick) {
    plat::Guard([&] { DateButtonClick(box); });
    return true;
  }
  if (box && event->type() == QEvent::FocusIn) {
    // Entering a box swaps the displayed text for one that is quick to type over: a date in its
    // DateToStr form, a year as two digits, so 2005 becomes 05. The new text is selected, and the
    // first key replaces it.
    TChequeNewChoices& choices = gChequeNewChoices;
    if (box == editDueDate_ || box == editChequeDate_)
      box->setText(plat::ToQString(
          plat::DateToStr(box == editDueDate_ ? choices.DueDate : choices.ChequeDate, locale)));
    else if (box == editGLYear_)
      box->setText(QStringLiteral("%1").arg(choices.Year % 100, 2, 10, QLatin1Char('0')));
    box->selectAll();
  } else if (box && event->type() == QEvent::FocusOut) {
    if (box != readByOK_)
      plat::Guard([&] { BoxExit(box); });
  } else if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == cboVendor_ && key->key() == Qt::Key_Delete) {
      SetVendorID(0);
      return true;
    }
    // Key_Return is the main Enter key and Key_Enter the keypad's; both open the calendar.
    if (dateBox && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & Qt::ControlModifier)) {
      plat::Guard([&] { DateButtonClick(box); });
      return true;
    }
    // Plus and minus move the kept date by one day and are consumed, so the sign does not end up
    // in the text. A date of 0 or less starts from today, so plus then gives tomorrow.
    if (dateBox && (key->text() == "+" || key->text() == "-")) {
      plat::Guard([&] {
        plat::TDateTime& date = box == editDueDate_ ? gChequeNewChoices.DueDate : gChequeNewChoices.ChequeDate;
        if (date <= 0)
          date = plat::Today();
        date += key->text() == "+" ? 1 : -1;
        box->setText(plat::ToQString(plat::DateToStr(date, locale)));
        box->selectAll();
      });
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmAPChequeNew::btnOKClick() {
  TChequeNewChoices& choices = gChequeNewChoices;
  // The focused box's exit has not run yet.
  struct TReadByOK {
    // Refers to readByOK_ itself, so the destructor clears the mark on every way out, exceptions
    // included. A mark left behind would make later exits of that box go unread.
    QLineEdit*& Box;
    ~TReadByOK() { Box = nullptr; }
  } readByOK{readByOK_};
  for (QLineEdit* box : {editDueDate_, editChequeDate_, editGLPeriod_, editGLYear_})
    if (box->hasFocus()) {
      // The box is read before it is marked, so a refusal that throws leaves no mark.
      BoxExit(box);
      readByOK_ = box;
    }
  choices.AutoCreate = optAutoCreate_->isChecked();
  choices.CurrencyID = GetCurrencyID();
  choices.VendorID = GetVendorID();
  // A single cheque needs neither the period nor the bank, so it is answered before both checks.
  if (!choices.AutoCreate) {
    optSingleCheque_->setFocus();
    accept();
    return;
  }
  // Moves the focus while the box is still marked as read. It comes before the checks, so that the
  // missing bank can then put the focus on the currency box.
  optAutoCreate_->setFocus();
  CheckRunPeriod(*main_.tblCompany, choices.Year, choices.Period, editGLPeriod_, editGLYear_);
  const std::int32_t bank = BankOfCurrency(main_.Database(), choices.CurrencyID);
  if (bank == 0) {
    cboCurrency_->setFocus();
    throw plat::Exception("No bank found for selected currency");
  }
  TChequeRunResult result;
  auto report = [&] {
    plat::MessageDlg(std::to_string(result.Cheques) + " cheque(s) were created.", plat::mtInformation, plat::mbOK);
  };
  try {
    // Lives inside the try block, so it is gone before either message box opens.
    plat::TCursorGuard hourglass;
    TPostingProgress progress;
    // RunCheques steps once for each invoice, those of skipped vendors included, so the bar ends
    // full at the invoice count set below.
    progress.Step = [this] { progress_->setValue(progress_->value() + 1); };
    const TChequeRunChoice run{choices.CurrencyID, choices.VendorID, choices.DueDate, choices.ChequeDate,
                               {choices.Year, choices.Period}};
    // Called only when invoices were selected, before any cheque is written; with none the bar
    // stays hidden.
    result = RunCheques(main_.Database(), run, bank, progress, [this](int invoices) {
      progress_->setMaximum(invoices);
      progress_->setValue(0);
      progress_->show();
    });
  } catch (...) {
    report();
    throw;
  }
  report();
  // Found says that invoices were selected, not that a cheque was written: if each vendor's total
  // is below zero, the dialog reports 0 cheques and still accepts.
  if (result.Found)
    accept();
  else
    reject();
}

void TfrmAPChequeNew::btnCancelClick() {
  // The boxes have already written their edits into the kept choices, so the whole copy from
  // FormShow is put back before the controls are refilled.
  gChequeNewChoices = gChequeNewShown;
  ShowChoices();
  (gChequeNewChoices.AutoCreate ? optAutoCreate_ : optSingleCheque_)->setFocus();
  reject();
}

}  // namespace qv7
