/*
 * Narrows the chart by account type and suspended state, building a filter expression from the
 * widgets and applying it to the list's own table. The dialog outlives each use, so the widgets
 * themselves hold the current choices: showEvent saves them on opening, and Cancel puts them back.
 * Reset changes only the widgets; the list follows when OK is pressed.
 */
#include "app/ledger/GLAccountsFilterForm.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/ledger/GLAccountTypes.h"
#include "app/ledger/GLAccountsForm.h"
#include "app/ledger/MasterList.h"
#include "engine/components/KESTROTable.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

TfrmGLAccountsFilter::TfrmGLAccountsFilter(TfrmGLAccounts& list) : list_(list) {
  setWindowTitle(QStringLiteral("GL Accounts Filter"));
  auto* layout = new QVBoxLayout(this);
  cboType_ = new QComboBox(this);
  cboType_->setObjectName(QStringLiteral("cboAccountType"));
  // FilterText takes the item index plus one as the type number, so the items must stay in the
  // order of AccountTypeNames.
  for (const std::string& name : AccountTypeNames())
    cboType_->addItem(plat::ToQString(name));
  cboType_->installEventFilter(this);
  layout->addWidget(cboType_);
  auto* suspended = new QGroupBox(QStringLiteral("Suspended"), this);
  auto* options = new QHBoxLayout(suspended);
  yes_ = new QRadioButton(QStringLiteral("Yes"), suspended);
  yes_->setObjectName(QStringLiteral("optSuspendedYes"));
  no_ = new QRadioButton(QStringLiteral("No"), suspended);
  no_->setObjectName(QStringLiteral("optSuspendedNo"));
  all_ = new QRadioButton(QStringLiteral("All"), suspended);
  all_->setObjectName(QStringLiteral("optSuspendedAll"));
  options->addWidget(yes_);
  options->addWidget(no_);
  options->addWidget(all_);
  layout->addWidget(suspended);
  auto* bar = new QHBoxLayout;
  auto* reset = new QPushButton(QStringLiteral("&Reset"), this);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  connect(reset, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnResetClick(); }); });
  connect(ok, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(cancel, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnCancelClick(); }); });
  bar->addWidget(reset);
  bar->addStretch();
  bar->addWidget(ok);
  bar->addWidget(cancel);
  layout->addLayout(bar);
  btnResetClick();
}

void TfrmGLAccountsFilter::btnResetClick() {
  cboType_->setCurrentIndex(-1);
  all_->setChecked(true);
  // The constructor also comes through here, before the dialog is on screen, and then leaves the
  // focus alone.
  if (cboType_->isVisible())
    cboType_->setFocus();
}

std::string TfrmGLAccountsFilter::FilterText() const {
  std::string text;
  // Index -1 means no type and adds no condition. Picking "Revenue" (index 2) with No gives
  // "(AccountType = 3) AND (Suspended <> true)".
  if (cboType_->currentIndex() >= 0)
    text = "(AccountType = " + std::to_string(cboType_->currentIndex() + 1) + ")";
  if (yes_->isChecked() || no_->isChecked()) {
    if (!text.empty())
      text += " AND ";
    text += yes_->isChecked() ? "(Suspended = true)" : "(Suspended <> true)";
  }
  return text;
}

void TfrmGLAccountsFilter::btnOKClick() {
  // The filter goes first, because FormShow takes the window title from the tick of mnuFilter and
  // moves to the first row of the filtered table.
  FilterList(list_.tblGLAccnt(), FilterText(), list_.mnuFilter());
  list_.FormShow();
  cboType_->setFocus();
  accept();
}

void TfrmGLAccountsFilter::btnCancelClick() {
  cboType_->setCurrentIndex(savedType_);
  // One of these three calls passes true, and the auto-exclusive radio buttons then clear the
  // other two.
  yes_->setChecked(savedYes_);
  no_->setChecked(savedNo_);
  all_->setChecked(!savedYes_ && !savedNo_);
  reject();
}

void TfrmGLAccountsFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  savedType_ = cboType_->currentIndex();
  savedYes_ = yes_->isChecked();
  savedNo_ = no_->isChecked();
}

bool TfrmGLAccountsFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cboType_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    // Delete is the keyboard's way back to "no type"; returning true keeps the key from the combo
    // box.
    cboType_->setCurrentIndex(-1);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace qv7
