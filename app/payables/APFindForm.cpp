/*
 * Finds a document in a list by party, by number or by both. FindListDocument does the search on a
 * dataset; TDocumentFind is the dialog that collects the input and hands it to the kind's Find
 * callback, closing only if that raises nothing. Its party number box and party combo mirror each
 * other. Both handlers hang on signals that only user input sends, so one updating the other's
 * control does not set off a loop.
 */
#include "app/payables/APFindForm.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/shell/main/DialogButtons.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {
// A second data slot per combo row: the default user role holds the party's key, this one its
// number as text.
constexpr int kFindPartyNoRole = Qt::UserRole + 1;
}  // namespace

// Number and party together must match the same row; either alone is searched by itself.
// numberText decides whether a number was given and appears in the message, while number is the
// value searched for, so the caller has to keep the two in step. The result is false only when
// neither was given, and then the list is not moved.
bool FindListDocument(plat::TDataSet& list, const char* partyField, const char* numberField, const char* word,
                      const char* plural, std::int32_t partyID, const std::string& partyName,
                      const std::string& numberText, const plat::Variant& number) {
  // Word "Cheque" and number 105 give "Cheque '105' not found".
  const std::string what = std::string(word) + " '" + numberText + "' not found";
  if (!numberText.empty() && partyID != 0) {
    if (!list.Locate(std::string(partyField) + ";" + numberField,
                     plat::Variant::Array({plat::Variant(partyID), number}), {}))
      throw plat::Exception(what + " for '" + partyName + "'");
    return true;
  }
  if (!numberText.empty()) {
    if (!list.Locate(numberField, number, {}))
      throw plat::Exception(what);
    return true;
  }
  if (partyID != 0) {
    if (!list.Locate(partyField, plat::Variant(partyID), {}))
      throw plat::Exception(std::string("No ") + plural + " found for '" + partyName + "'");
    return true;
  }
  return false;
}

TDocumentFind::TDocumentFind(QWidget* list, const kestro::TKESTRODatabase& database, const TInvoiceParty& party,
                             TDocumentFindKind kind)
    : QDialog(list), party_(party), kind_(std::move(kind)) {
  const QString box = QString::fromLatin1(party_.Box);
  // Name may be null, and the dialog then gets no object name.
  if (kind_.Name)
    setObjectName(QString::fromLatin1(kind_.Name));
  setWindowTitle(QString::fromLatin1(kind_.Caption));
  auto* layout = new QVBoxLayout(this);
  auto* boxes = new QGridLayout;
  editParty_ = new QLineEdit(this);
  editParty_->setObjectName(QStringLiteral("edit") + box);
  editParty_->setMaxLength(10);
  cboParty_ = new QComboBox(this);
  cboParty_->setObjectName(QStringLiteral("cbo") + box);
  editNumber_ = new QLineEdit(this);
  editNumber_->setObjectName(QString::fromLatin1(kind_.NumberBox));
  editNumber_->setMaxLength(10);
  boxes->addWidget(new QLabel(QString::fromLatin1(party_.Label), this), 0, 0);
  boxes->addWidget(editParty_, 0, 1);
  boxes->addWidget(cboParty_, 0, 2);
  boxes->addWidget(new QLabel(QString::fromLatin1(kind_.NumberLabel), this), 1, 0);
  boxes->addWidget(editNumber_, 1, 1);
  layout->addLayout(boxes);
  // The parties by name, each with its number for the number box.
  auto parties = LedgerTable(database, "tblFindParty", party_.File);
  parties->Open();
  for (parties->First(); !parties->Eof(); parties->Next()) {
    cboParty_->addItem(plat::ToQString(parties->FieldByName(party_.NameField)->AsString()),
                        parties->FieldByName(party_.KeyField)->AsInteger());
    cboParty_->setItemData(cboParty_->count() - 1,
                            plat::ToQString(parties->FieldByName(party_.NumberField)->AsString()), kFindPartyNoRole);
  }
  parties->Close();
  // Sorting carries each row's key and number along with its name, which is why they are stored in
  // the items and not in a separate list. Filling an empty combo selects its first row, so the
  // selection is cleared afterwards.
  cboParty_->model()->sort(0);
  cboParty_->setCurrentIndex(-1);
  const TDialogButtons buttons = AddOKCancel(this, layout);
  btnCancel_ = buttons.Cancel;
  connect(buttons.OK, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(buttons.Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(editParty_, &QLineEdit::textEdited, this, [this] { editPartyChange(); });
  connect(cboParty_, &QComboBox::activated, this, [this] { cboPartyChange(); });
  editParty_->installEventFilter(this);
  cboParty_->installEventFilter(this);
}

// An empty number gives -1 at once, or it would match a party stored without a number. The match
// is on the whole text: 12 does not pick 120.
int TDocumentFind::PartyRowOfNumber(const std::string& number) const {
  return number.empty() ? -1 : cboParty_->findData(plat::ToQString(number), kFindPartyNoRole, Qt::MatchExactly);
}

// 0 means no party chosen, the same value FindListDocument takes as no party.
std::int32_t TDocumentFind::SelectedPartyID() const {
  return cboParty_->currentIndex() < 0 ? 0 : cboParty_->currentData().toInt();
}

// Runs on each edit, so a half-typed number simply clears the combo; the complaint waits for
// editPartyExit.
void TDocumentFind::editPartyChange() {
  cboParty_->setCurrentIndex(PartyRowOfNumber(plat::FromQString(editParty_->text())));
}

// An empty box is allowed, since the party is optional. Otherwise the focus returns and the text
// is selected before the error is raised, ready to be overtyped.
void TDocumentFind::editPartyExit() {
  const std::string number = plat::FromQString(editParty_->text());
  if (number.empty() || PartyRowOfNumber(number) >= 0)
    return;
  cboParty_->setCurrentIndex(-1);
  editParty_->setFocus();
  editParty_->selectAll();
  throw plat::Exception(party_.NumberText + number + "' not found");
}

void TDocumentFind::cboPartyChange() {
  editParty_->setText(cboParty_->currentIndex() < 0 ? QString()
                                                      : cboParty_->currentData(kFindPartyNoRole).toString());
}

void TDocumentFind::btnOKClick() {
  cboParty_->hidePopup();
  // OK can be pressed while a typed number has no party. It is looked up once more, and if that
  // fails editPartyExit raises and the search never starts.
  if (!editParty_->text().isEmpty() && SelectedPartyID() == 0) {
    editPartyChange();
    editPartyExit();
  }
  const std::string number = plat::FromQString(editNumber_->text());
  try {
    kind_.Find(SelectedPartyID(), plat::FromQString(cboParty_->currentText()), number);
  } catch (...) {
    // Without a document number the failure can only concern the party, so that box gets the
    // focus; otherwise the number box does.
    QLineEdit* box = number.empty() ? editParty_ : editNumber_;
    box->setFocus();
    box->selectAll();
    throw;
  }
  accept();
}

// Empties the boxes whenever the dialog is hidden, so showing it again starts blank. btnOKClick
// has read its values before accept() leads here.
void TDocumentFind::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  editParty_->clear();
  cboParty_->setCurrentIndex(-1);
  editNumber_->clear();
  editParty_->setFocus();
}

bool TDocumentFind::eventFilter(QObject* watched, QEvent* event) {
  // Delete in the combo is the way back to no party; returning true keeps the key from the combo
  // itself.
  if (watched == cboParty_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    cboParty_->setCurrentIndex(-1);
    editParty_->clear();
    return true;
  }
  // Leaving the number box checks it, unless towards Cancel.
  if (watched == editParty_ && event->type() == QEvent::FocusOut && QApplication::focusWidget() != btnCancel_ &&
      isVisible())
    plat::Guard([&] { editPartyExit(); });
  return QDialog::eventFilter(watched, event);
}

}  // namespace qv7
