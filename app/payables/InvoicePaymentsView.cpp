/*
 * Fills a dialog made by the caller with a grid above a Cancel button, and gives such dialogs
 * object names that do not clash; closing deletes the dialog and the grid with it, so neither
 * pointer may be used after that.
 */
#include "app/payables/InvoicePaymentsView.h"

#include <QKeySequence>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

plat::TDBGrid* BuildInvoicePaymentsView(QDialog* view, plat::TDataSource* source,
                                        const std::vector<TListColumn>& columns) {
  view->setAttribute(Qt::WA_DeleteOnClose);
  auto* layout = new QVBoxLayout(view);
  plat::TDBGrid* grid = AddListGrid(view, source, columns, [] {});
  layout->addWidget(grid);
  auto* cancel = new QPushButton(QStringLiteral("&Cancel"), view);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  cancel->setShortcut(QKeySequence(Qt::Key_Escape));
  QObject::connect(cancel, &QPushButton::clicked, view, &QDialog::close);
  layout->addWidget(cancel);
  plat::PrepareWindow(view, 1.0);
  FitListToRows(view, grid, 3);
  return grid;
}

void NameBesideOthers(QWidget* view, const char* name) {
  QString taken = QString::fromLatin1(name);
  // With Name and Name_1 open the loop stops at Name_2; a suffix is free again once its window is
  // gone.
  for (int n = 1; plat::FindWindow(plat::FromQString(taken)); ++n)
    taken = QString::fromLatin1(name) + QStringLiteral("_%1").arg(n);
  view->setObjectName(taken);
}

}  // namespace qv7
