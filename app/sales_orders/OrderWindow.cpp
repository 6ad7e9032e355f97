#include "app/sales_orders/OrderWindow.h"

#include <QShowEvent>
#include <QVBoxLayout>

#include "app/ledger/MasterList.h"
#include "app/ledger/PostingLines.h"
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

void TOrderWindow::AddLineGrid(QVBoxLayout* layout, plat::TDataSource* source, plat::TDataSet& lines,
                               std::initializer_list<TOrderLineColumn> columns) {
  grid_ = new plat::TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  grid_->SetDataSource(source);
  SetUpOrderLineGrid(
      *grid_, columns, 1, 2, {4, 6, 7}, 8, [this] { PickLineItem(0); }, [this](char& key) { GridKeyPress(key); },
      [this](int& key, Qt::KeyboardModifiers modifiers) { GridKeyDown(key, modifiers); });
  ReturnToFirstCellOnExit(*grid_, lines);
  grid_->SizeToRows(5);
  layout->addWidget(grid_);
}

void TOrderWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!fitted_) {
    fitted_ = true;
    FitListToRows(this, grid_, 5, findChild<QWidget*>(QStringLiteral("Panel1")));
  }
}

}  // namespace qv7
