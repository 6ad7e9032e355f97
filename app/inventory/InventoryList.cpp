/*
 * Runs the show and close steps of a list window whose derived class makes the table, source and
 * grid. FormShow uses grid_ and table_ unchecked, so both must exist before the first show.
 */
#include "app/inventory/InventoryList.h"

#include <QAction>

#include "app/ledger/MasterList.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/ui/DBGrid.h"

namespace qv7 {

TInventoryList::TInventoryList(const char* component, const char* caption, int lines)
    : component_(component), caption_(caption), lines_(lines) {
  setWindowTitle(QString::fromLatin1(caption));
}

TInventoryList::~TInventoryList() {
  // The grid goes before the source and table it shows.
  delete grid_;
  // Null when a derived constructor threw before making it.
  if (table_)
    table_->Close();
}

plat::TDataSet* TInventoryList::DataSetNamed(const std::string& name) {
  return name == component_ ? table_.get() : nullptr;
}

void TInventoryList::FormShow() {
  grid_->setFocus();
  if (table_->Active())
    table_->First();
  // Built from caption_ each time, so that "(Filtered)" is not appended twice.
  const QString caption = QString::fromLatin1(caption_);
  setWindowTitle(mnuFilter_ && mnuFilter_->isChecked() ? caption + QStringLiteral(" (Filtered)") : caption);
}

void TInventoryList::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowListWindow(this, grid_, lines_, sized_, [this] { FormShow(); });
}

}  // namespace qv7
