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
constexpr int kFindVendorNoRole = Qt::UserRole + 1;
}  // namespace

bool FindAPDocument(plat::TDataSet& list, const char* numberField, const char* word, const char* plural,
                    std::int32_t vendorID, const std::string& vendorName, const std::string& numberText,
                    const plat::Variant& number) {
  const std::string what = std::string(word) + " '" + numberText + "' not found";
  if (!numberText.empty() && vendorID != 0) {
    if (!list.Locate(std::string("VendorID;") + numberField, plat::Variant::Array({plat::Variant(vendorID), number}),
                     {}))
      throw plat::Exception(what + " for '" + vendorName + "'");
    return true;
  }
  if (!numberText.empty()) {
    if (!list.Locate(numberField, number, {}))
      throw plat::Exception(what);
    return true;
  }
  if (vendorID != 0) {
    if (!list.Locate("VendorID", plat::Variant(vendorID), {}))
      throw plat::Exception(std::string("No ") + plural + " found for '" + vendorName + "'");
    return true;
  }
  return false;
}

TAPDocumentFind::TAPDocumentFind(QWidget* list, const kestro::TKESTRODatabase& database, TAPFindKind kind)
    : QDialog(list), kind_(std::move(kind)) {
  setObjectName(QString::fromLatin1(kind_.Name));
  setWindowTitle(QString::fromLatin1(kind_.Caption));
  auto* layout = new QVBoxLayout(this);
  auto* boxes = new QGridLayout;
  editVendor_ = new QLineEdit(this);
  editVendor_->setObjectName(QStringLiteral("editVendor"));
  editVendor_->setMaxLength(10);
  cboVendor_ = new QComboBox(this);
  cboVendor_->setObjectName(QStringLiteral("cboVendor"));
  editNumber_ = new QLineEdit(this);
  editNumber_->setObjectName(QString::fromLatin1(kind_.NumberBox));
  editNumber_->setMaxLength(10);
  boxes->addWidget(new QLabel(QStringLiteral("Vendor:"), this), 0, 0);
  boxes->addWidget(editVendor_, 0, 1);
  boxes->addWidget(cboVendor_, 0, 2);
  boxes->addWidget(new QLabel(QString::fromLatin1(kind_.NumberLabel), this), 1, 0);
  boxes->addWidget(editNumber_, 1, 1);
  layout->addLayout(boxes);
  // The vendors by name, each with its number for the number box.
  auto vendors = LedgerTable(database, "tblFindVendor", "Vendor.DAT");
  vendors->Open();
  for (vendors->First(); !vendors->Eof(); vendors->Next()) {
    cboVendor_->addItem(plat::ToQString(vendors->FieldByName("VendorName")->AsString()),
                        vendors->FieldByName("VendorID")->AsInteger());
    cboVendor_->setItemData(cboVendor_->count() - 1, plat::ToQString(vendors->FieldByName("VendorNo")->AsString()),
                            kFindVendorNoRole);
  }
  vendors->Close();
  cboVendor_->model()->sort(0);
  cboVendor_->setCurrentIndex(-1);
  const TDialogButtons buttons = AddOKCancel(this, layout);
  btnCancel_ = buttons.Cancel;
  connect(buttons.OK, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(buttons.Cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(editVendor_, &QLineEdit::textEdited, this, [this] { editVendorChange(); });
  connect(cboVendor_, &QComboBox::activated, this, [this] { cboVendorChange(); });
  editVendor_->installEventFilter(this);
  cboVendor_->installEventFilter(this);
}

int TAPDocumentFind::VendorRowOfNumber(const std::string& number) const {
  return number.empty() ? -1 : cboVendor_->findData(plat::ToQString(number), kFindVendorNoRole, Qt::MatchExactly);
}

std::int32_t TAPDocumentFind::SelectedVendorID() const {
  return cboVendor_->currentIndex() < 0 ? 0 : cboVendor_->currentData().toInt();
}

void TAPDocumentFind::editVendorChange() {
  cboVendor_->setCurrentIndex(VendorRowOfNumber(plat::FromQString(editVendor_->text())));
}

void TAPDocumentFind::editVendorExit() {
  const std::string number = plat::FromQString(editVendor_->text());
  if (number.empty() || VendorRowOfNumber(number) >= 0)
    return;
  cboVendor_->setCurrentIndex(-1);
  editVendor_->setFocus();
  throw plat::Exception("Vendor no. '" + number + "' not found");
}

void TAPDocumentFind::cboVendorChange() {
  editVendor_->setText(cboVendor_->currentIndex() < 0 ? QString()
                                                      : cboVendor_->currentData(kFindVendorNoRole).toString());
}

void TAPDocumentFind::btnOKClick() {
  cboVendor_->hidePopup();
  if (!editVendor_->text().isEmpty() && SelectedVendorID() == 0) {
    editVendorChange();
    editVendorExit();
  }
  const std::string number = plat::FromQString(editNumber_->text());
  try {
    kind_.Find(SelectedVendorID(), plat::FromQString(cboVendor_->currentText()), number);
  } catch (...) {
    QLineEdit* box = number.empty() ? editVendor_ : editNumber_;
    box->setFocus();
    box->selectAll();
    throw;
  }
  accept();
}

void TAPDocumentFind::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  editVendor_->clear();
  cboVendor_->setCurrentIndex(-1);
  editNumber_->clear();
  editVendor_->setFocus();
}

bool TAPDocumentFind::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cboVendor_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    cboVendor_->setCurrentIndex(-1);
    editVendor_->clear();
    return true;
  }
  // Leaving the number box checks it, unless towards Cancel.
  if (watched == editVendor_ && event->type() == QEvent::FocusOut && QApplication::focusWidget() != btnCancel_ &&
      isVisible())
    plat::Guard([&] { editVendorExit(); });
  return QDialog::eventFilter(watched, event);
}

}  // namespace qv7
