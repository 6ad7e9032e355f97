#include "app/sales_orders/OrderWindow.h"

#include <QShowEvent>

#include "app/ledger/MasterList.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/ui/DBGrid.h"

namespace qv7 {

TOrderWindow::TOrderWindow(TfrmQV7& main, const char* copiedCaption) : main_(main), copiedCaption_(copiedCaption) {}

void TOrderWindow::HeaderIntoEdit() {
  if (Header().State() == plat::dsBrowse)
    Header().Edit();
}

void TOrderWindow::cboFrtPaymentMethodChange(int index) {
  HeaderIntoEdit();
  Header().FieldByName("FrtPaymentMethod")->SetAsInteger(index + 1);
}

void TOrderWindow::CopyFinished(std::int32_t nextSeq) {
  NextSeq = nextSeq;
  snapshotTaken_ = true;
  ClearSnapshot();
  setWindowTitle(QString::fromLatin1(copiedCaption_));
}

void TOrderWindow::FocusColumn(int column) {
  grid_->setFocus();
  grid_->SetSelectedIndex(column);
}

void TOrderWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!fitted_) {
    fitted_ = true;
    FitListToRows(this, grid_, 5, findChild<QWidget*>(QStringLiteral("Panel1")));
  }
}

}  // namespace qv7
