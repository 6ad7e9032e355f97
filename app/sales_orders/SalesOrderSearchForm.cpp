/*
 * Lets the user pick one order from a read-only table that is filtered to a single status. The
 * grid, the find box and the party box all act on that one table: PartyChange rewrites its filter,
 * FindOrderNo moves its current row, and GetOrderID reads the row they leave selected. Keys meant
 * for the two boxes pass through eventFilter first, so a digit that matches no order never reaches
 * the find box. Each show refills the party box and resets the filter, but tries to stay on the
 * same order.
 */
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
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// The same status test stands in PartySql and in PartyChange; all three must agree, or the box
// offers parties whose choice leaves the grid empty.
const char* const kSearchOnOrderFilter = "OrderStatus = 2";

const TOrderSearchKind kSalesOrderSearch = {
    "frmSalesOrderSearch", "tblSOrder", "SOrder.DAT", "SOrder", "OrderNo", "CustomerID", "CustomerName",
    &TdmLookUps::tblCustomer, "cboCustomer", "Customer Filter",
    {"SELECT DISTINCT C.CustomerID, C.CustomerName", "FROM SOrder O",
     "INNER JOIN Customer C ON C.CustomerID = O.CustomerID", "WHERE O.OrderStatus = 2", "ORDER BY C.CustomerName"},
    70, 200};

}  // namespace

// The kind is kept by reference, here and in the calculated-field handler, so it must outlive the
// dialog; kSalesOrderSearch does, being a namespace constant. Fields, handler, index and filter
// are set before Open.
TOrderSearch::TOrderSearch(TfrmQV7& main, const TOrderSearchKind& kind) : main_(main), kind_(kind) {
  setObjectName(QString::fromLatin1(kind.Name));
  setWindowTitle(QStringLiteral("Order"));
  kestro::TKESTROTable* parties = dmLookUps ? dmLookUps->*kind.PartyLookUp : nullptr;
  if (parties)
    OpenLookUp(parties);
  orders_ = LedgerTable(main_.Database(), kind.Component, kind.File);
  AddSchemaFields(*orders_, kind.Schema,
                  std::string("OrderID;") + kind.NumberField + ";" + kind.PartyField + ";OrderStatus");
  orders_->AddField<plat::TStringField>(kind.PartyName, plat::fkCalculated, 40);
  orders_->OnCalcFields = [parties, &kind](plat::TDataSet& order) {
    order.FieldByName(kind.PartyName)
        ->SetAsString(LookUpText(parties, kind.PartyField, order.FieldByName(kind.PartyField)->AsVariant(),
                                 kind.PartyName));
  };
  orders_->SetIndexName(kind.NumberField);
  orders_->SetReadOnly(true);
  orders_->SetFilter(kSearchOnOrderFilter);
  orders_->SetFiltered(true);
  orders_->Open();
  source_ = std::make_unique<plat::TDataSource>(orders_.get());

  auto* layout = new QVBoxLayout(this);
  editFind_ = new QLineEdit(this);
  editFind_->setObjectName(QStringLiteral("editFind"));
  editFind_->setMaxLength(10);
  editFind_->installEventFilter(this);
  layout->addWidget(editFind_);
  cboParty_ = new QComboBox(this);
  cboParty_->setObjectName(QString::fromLatin1(kind.PartyBox));
  cboParty_->setToolTip(QString::fromLatin1(kind.Hint));
  cboParty_->installEventFilter(this);
  // QComboBox sends activated only for a user's choice, not for setCurrentIndex or a refill, so
  // code that changes the box must call PartyChange itself.
  connect(cboParty_, &QComboBox::activated, this, [this](int index) { PartyChange(index); });
  layout->addWidget(cboParty_);
  grid_ = AddPickGrid(this, layout, source_.get(),
                      {{kind.NumberField, kind.NumberWidth}, {kind.PartyName, kind.NameWidth}});
  if (kind.FindWidth > 0)
    editFind_->setFixedWidth(Scaled(kind.FindWidth));
  if (kind.PartyWidth > 0)
    cboParty_->setFixedWidth(Scaled(kind.PartyWidth));
  grid_->Column(0).SetTitle("Order no.");
  grid_->Column(1).SetTitle("Name");
  FillParties();
  plat::PrepareWindow(this, 1.0);
}

TOrderSearch::~TOrderSearch() {
  // The grid goes first because it reads through source_ and orders_. Left to Qt, it would be
  // deleted with the dialog's children, after those members are already destroyed.
  delete grid_;
  orders_->Close();
}

// The first item is blank and carries 0, which PartyChange reads as no party. Column 0 of PartySql
// must be the identifier and column 1 the name.
void TOrderSearch::FillParties() {
  cboParty_->clear();
  cboParty_->addItem(QString(), 0);
  kestro::TKESTROQuery parties;
  parties.SetSessionName(main_.Database().SessionName());
  parties.SetDatabaseName(main_.Database().DatabaseName());
  parties.SetSQL(kind_.PartySql);
  parties.Open();
  for (parties.First(); !parties.Eof(); parties.Next())
    cboParty_->addItem(plat::ToQString(parties.Fields()[1]->AsString()), parties.Fields()[0]->AsInteger());
  parties.Close();
  // The hint shows only when no party has an open order.
  cboParty_->setToolTip(cboParty_->count() > 1 ? QString() : QString::fromLatin1(kind_.Hint));
}

void TOrderSearch::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  plat::Guard([&] {
    FillParties();
    // The selected order is read before the filter changes, since that can move the row;
    // SetOrderID then returns to it, or to the first order if it has left the list.
    const std::int32_t current = GetOrderID();
    orders_->SetFilter(kSearchOnOrderFilter);
    SetOrderID(current);
  });
  editFind_->clear();
  editFind_->setFocus();
}

void TOrderSearch::RefreshOrders() { orders_->Refresh(); }

void TOrderSearch::SetOrderID(std::int32_t orderID) {
  if (!orders_->Locate("OrderID", plat::Variant(orderID), {}))
    orders_->First();
}

std::int32_t TOrderSearch::GetOrderID() const {
  return orders_->IsEmpty() ? 0 : orders_->FieldByName("OrderID")->AsInteger();
}

// Party 17 gives "(OrderStatus = 2) AND (CustomerID = 17)"; the blank item or a negative index
// gives the status test alone.
void TOrderSearch::PartyChange(int index) {
  const int party = index < 0 ? 0 : cboParty_->itemData(index).toInt();
  orders_->SetFilter(party == 0 ? std::string(kSearchOnOrderFilter)
                                : "(OrderStatus = 2) AND (" + std::string(kind_.PartyField) + " = " +
                                      std::to_string(party) + ")");
  orders_->First();
}

bool TOrderSearch::FindOrderNo(const std::string& text) {
  return orders_->Locate(kind_.NumberField, plat::Variant(text), plat::loPartialKey);
}

// Returning true swallows the key; anything passed to QDialog::eventFilter goes on to the box as
// usual.
bool TOrderSearch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && watched == cboParty_)
    editFind_->clear();
  if (event->type() != QEvent::KeyPress)
    return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (watched == cboParty_ && key->key() == Qt::Key_Delete) {
    cboParty_->setCurrentIndex(0);
    PartyChange(0);
    return true;
  }
  if (watched != editFind_)
    return QDialog::eventFilter(watched, event);
  // The grid receives the very key press that moved the focus, so the first press already moves
  // the row.
  if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
    grid_->setFocus();
    QApplication::sendEvent(grid_, event);
    return true;
  }
  // Backspace and keys without printable text skip the test below, as they add nothing to the
  // number.
  const QString typed = key->text();
  if (key->key() == Qt::Key_Backspace || typed.isEmpty() || typed.at(0).unicode() < 32)
    return QDialog::eventFilter(watched, event);
  // The test runs before the box takes the key: with "10" in the box, typing 4 looks for a number
  // beginning "104". A hit also moves the grid to that order; a miss beeps and the box keeps "10".
  if (!FindOrderNo(plat::FromQString(editFind_->text() + typed))) {
    QApplication::beep();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

TfrmSalesOrderSearch::TfrmSalesOrderSearch(TfrmQV7& main) : TOrderSearch(main, kSalesOrderSearch) {}

// The name must equal kSalesOrderSearch.Name, which the constructor sets as the object name.
TfrmSalesOrderSearch& SalesOrderSearch(TfrmQV7& main) {
  return *plat::FindOrCreateWindow<TfrmSalesOrderSearch>("frmSalesOrderSearch",
                                                         [&main] { return new TfrmSalesOrderSearch(main); });
}

void PlaceBelow(QWidget* dialog, const QWidget* box) {
  // The size is settled first, so that KeepOnScreen judges the final rectangle.
  dialog->adjustSize();
  const QPoint below = box->mapToGlobal(QPoint(0, box->height()));
  dialog->move(below);
  KeepOnScreen(dialog);
}

}  // namespace qv7
