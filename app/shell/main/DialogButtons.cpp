#include "app/shell/main/DialogButtons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

#include "platform/ui/Messages.h"

namespace qv7 {

TOkCancel AddOkCancelBar(QDialog& dialog, QBoxLayout& layout, std::function<void()> onOK) {
  TOkCancel buttons;
  auto* bar = new QHBoxLayout;
  bar->addStretch();
  buttons.OK = new QPushButton(QStringLiteral("OK"), &dialog);
  buttons.OK->setObjectName(QStringLiteral("btnOK"));
  buttons.OK->setDefault(true);
  buttons.Cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
  buttons.Cancel->setObjectName(QStringLiteral("btnCancel"));
  buttons.Cancel->setAutoDefault(false);
  bar->addWidget(buttons.OK);
  bar->addWidget(buttons.Cancel);
  layout.addLayout(bar);
  QObject::connect(buttons.OK, &QPushButton::clicked, &dialog, [onOK = std::move(onOK)] { plat::Guard(onOK); });
  QObject::connect(buttons.Cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  return buttons;
}

}  // namespace qv7
