#include "app/sales_orders/SalesOrderSearchForm.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/PickerSupport.h"
#include "app/payables/SearchPicker.h"
#include "app/receivables/DocumentLookUps.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

const char* const kSearchOnOrderFilter = "OrderStatus = 2";

}  // namespace

TfrmSalesOrderSearch::TfrmSalesOrderSearch(TfrmQV7& main) : main_(main) {
  setObjectName(QStringLiteral("frmSalesOrderSearch"));
  setWindowTitle(QStringLiteral("Order"));
  if (dmLookUps)
    OpenLookUp(dmLookUps->tblCustomer);
  tblSOrder_ = LedgerTable(main_.Database(), "tblSOrder", "SOrder.DAT");
  AddSchemaFields(*tblSOrder_, "SOrder", "OrderID;OrderNo;CustomerID;OrderStatus");
  tblSOrder_->AddField<plat::TStringField>("CustomerName", plat::fkCalculated, 40);
  tblSOrder_->OnCalcFields = [](plat::TDataSet& order) {
    order.FieldByName("CustomerName")
        ->SetAsString(LookUpText(dmLookUps ? dmLookUps->tblCustomer : nullptr, "CustomerID",
                                 order.FieldByName("CustomerID")->AsVariant(), "CustomerName"));
  };
  tblSOrder_->SetIndexName("OrderNo");
  tblSOrder_->SetReadOnly(true);
  tblSOrder_->SetFilter(kSearchOnOrderFilter);
  tblSOrder_->SetFiltered(true);
  tblSOrder_->Open();
  dsSOrder_ = std::make_unique<plat::TDataSource>(tblSOrder_.get());

  auto* layout = new QVBoxLayout(this);
  editFind_ = new QLineEdit(this);
  editFind_->setObjectName(QStringLiteral("editFind"));
  editFind_->setMaxLength(10);
  editFind_->installEventFilter(this);
  layout->addWidget(editFind_);
  cboCustomer_ = new QComboBox(this);
  cboCustomer_->setObjectName(QStringLiteral("cboCustomer"));
  cboCustomer_->setToolTip(QStringLiteral("Customer Filter"));
  cboCustomer_->installEventFilter(this);
  connect(cboCustomer_, &QComboBox::activated, this, [this](int index) { cboCustomerChange(index); });
  layout->addWidget(cboCustomer_);
  grid_ = AddPickGrid(this, layout, dsSOrder_.get(), {{"OrderNo", 70}, {"CustomerName", 200}});
  grid_->Column(0).SetTitle("Order no.");
  grid_->Column(1).SetTitle("Name");
  FillCustomers();
  plat::PrepareWindow(this, 1.0);
}

TfrmSalesOrderSearch::~TfrmSalesOrderSearch() {
  delete grid_;
  tblSOrder_->Close();
}

void TfrmSalesOrderSearch::FillCustomers() {
  cboCustomer_->clear();
  cboCustomer_->addItem(QString(), 0);
  kestro::TKESTROQuery customers;
  customers.SetSessionName(main_.Database().SessionName());
  customers.SetDatabaseName(main_.Database().DatabaseName());
  customers.SetSQL({"SELECT DISTINCT C.CustomerID, C.CustomerName", "FROM SOrder O",
                    "INNER JOIN Customer C ON C.CustomerID = O.CustomerID", "WHERE O.OrderStatus = 2",
                    "ORDER BY C.CustomerName"});
  customers.Open();
  for (customers.First(); !customers.Eof(); customers.Next())
    cboCustomer_->addItem(plat::ToQString(customers.FieldByName("CustomerName")->AsString()),
                          customers.FieldByName("CustomerID")->AsInteger());
  customers.Close();
  // The hint shows only when no customer has an order On Order.
  cboCustomer_->setToolTip(cboCustomer_->count() > 1 ? QString() : QStringLiteral("Customer Filter"));
}

void TfrmSalesOrderSearch::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  plat::Guard([&] { FillCustomers(); });
  editFind_->clear();
  editFind_->setFocus();
}

void TfrmSalesOrderSearch::RefreshOrders() { tblSOrder_->Refresh(); }

void TfrmSalesOrderSearch::SetOrderID(std::int32_t orderID) {
  if (!tblSOrder_->Locate("OrderID", plat::Variant(orderID), {}))
    tblSOrder_->First();
}

std::int32_t TfrmSalesOrderSearch::GetOrderID() const {
  return tblSOrder_->IsEmpty() ? 0 : tblSOrder_->FieldByName("OrderID")->AsInteger();
}

void TfrmSalesOrderSearch::cboCustomerChange(int index) {
  const int customer = index < 0 ? 0 : cboCustomer_->itemData(index).toInt();
  tblSOrder_->SetFilter(customer == 0 ? std::string(kSearchOnOrderFilter)
                                      : "(OrderStatus = 2) AND (CustomerID = " + std::to_string(customer) + ")");
  tblSOrder_->First();
}

bool TfrmSalesOrderSearch::FindOrderNo(const std::string& text) {
  return tblSOrder_->Locate("OrderNo", plat::Variant(text), plat::loPartialKey);
}

bool TfrmSalesOrderSearch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && watched == cboCustomer_)
    editFind_->clear();
  if (event->type() != QEvent::KeyPress)
    return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (watched == cboCustomer_ && key->key() == Qt::Key_Delete) {
    cboCustomer_->setCurrentIndex(0);
    cboCustomerChange(0);
    return true;
  }
  if (watched != editFind_)
    return QDialog::eventFilter(watched, event);
  if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
    grid_->setFocus();
    QApplication::sendEvent(grid_, event);
    return true;
  }
  const QString typed = key->text();
  if (key->key() == Qt::Key_Backspace || typed.isEmpty() || typed.at(0).unicode() < 32)
    return QDialog::eventFilter(watched, event);
  if (!FindOrderNo(plat::FromQString(editFind_->text() + typed))) {
    QApplication::beep();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

TfrmSalesOrderSearch& SalesOrderSearch(TfrmQV7& main) {
  return *plat::FindOrCreateWindow<TfrmSalesOrderSearch>("frmSalesOrderSearch",
                                                         [&main] { return new TfrmSalesOrderSearch(main); });
}

void PlaceBelow(QWidget* dialog, const QWidget* box) {
  dialog->adjustSize();
  const QPoint below = box->mapToGlobal(QPoint(0, box->height()));
  dialog->move(below);
  KeepOnScreen(dialog);
}

}  // namespace qv7
