/*
 * Builds the button row once: the plain version only makes and places the buttons, and the guarded
 * version reuses it and adds the connections.
 */
#include "app/shell/main/DialogButtons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

#include "platform/ui/Messages.h"

namespace qv7 {

TDialogButtons AddOKCancel(QDialog* dialog, QBoxLayout* layout) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  // Without this, Cancel would take over the Enter key while it has the focus, as push buttons in
  // a dialog do by default.
  cancel->setAutoDefault(false);
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  return {ok, cancel};
}

TDialogButtons AddOkCancelBar(QDialog& dialog, QBoxLayout& layout, std::function<void()> onOK) {
  const TDialogButtons buttons = AddOKCancel(&dialog, &layout);
  QObject::connect(buttons.OK, &QPushButton::clicked, &dialog, [onOK = std::move(onOK)] { plat::Guard(onOK); });
  QObject::connect(buttons.Cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  return buttons;
}

}  // namespace qv7
