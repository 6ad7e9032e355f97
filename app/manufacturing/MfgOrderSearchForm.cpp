/*
 * Builds and runs the dialog that picks one manufacturing order among those On Order. A read-only,
 * filtered table feeds the grid: the number box moves its current row, the item box changes its
 * filter, and the caller takes the choice from that row through SelectedOrderID. The window is
 * kept between uses, so each showing refills the item box and drops an item filter left by the
 * last one, yet tries to stay on the same order.
 */
#include "app/manufacturing/MfgOrderSearchForm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/inventory/MaterialLines.h"
#include "app/ledger/DocumentWindow.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/PickerSupport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// Used by the constructor, cboItemChange and showEvent; the last compares the table's filter with
// this very text to tell whether an item still narrows the list.
constexpr const char* kOnOrderFilter = "OrderStatus = 2";

}  // namespace

TfrmMfgOrderSearch::TfrmMfgOrderSearch(TfrmQV7& main) : main_(main) {
  setObjectName(QStringLiteral("frmMfgOrderSearch"));
  setWindowTitle(QStringLiteral("Order"));
  setWindowFlag(Qt::Tool);
  table_ = LedgerTable(main.Database(), "tblMOrder", "MOrder.DAT");
  table_->SetIndexName("MfgOrderNo");
  AddSchemaFields(*table_, "MOrder", "OrderID;MfgOrderNo;ItemID;OrderStatus");
  OpenIfClosed(*LookUps().tblItem);
  AddLookupField(*table_, "ItemDescription", LookUps().tblItem, "ItemID", "ItemID", "ItemDescription", 40);
  table_->SetReadOnly(true);
  table_->SetFilter(kOnOrderFilter);
  table_->SetFiltered(true);
  table_->Open();
  source_ = std::make_unique<plat::TDataSource>(table_.get());

  auto* layout = new QVBoxLayout(this);
  auto* boxes = new QHBoxLayout;
  editNumber_ = new QLineEdit(this);
  editNumber_->setObjectName(QStringLiteral("editFindOrderNo"));
  editNumber_->setMaxLength(10);
  boxes->addWidget(editNumber_);
  cboItem_ = new QComboBox(this);
  cboItem_->setObjectName(QStringLiteral("cboItem"));
  cboItem_->installEventFilter(this);
  boxes->addWidget(cboItem_, 1);
  layout->addLayout(boxes);
  grid_ = AddPickGrid(this, layout, source_.get(), {{"MfgOrderNo", 64}, {"ItemDescription", 220}});
  // A partial key matches the start of a number, so typing 100 can land on 10001.
  new TIncrementalFind(editNumber_, grid_, [this](const std::string& text) {
    return table_->Locate("MfgOrderNo", plat::Variant(text), plat::loPartialKey);
  });
  connect(cboItem_, &QComboBox::activated, this,
          [this](int index) { plat::Guard([&] { cboItemChange(cboItem_->itemData(index).toInt()); }); });
  plat::PrepareWindow(this, 1.0);
}

// The grid goes first, while its source and table still exist; left to QDialog as a child, it
// would outlive both members.
TfrmMfgOrderSearch::~TfrmMfgOrderSearch() {
  delete grid_;
  table_->Close();
}

void TfrmMfgOrderSearch::PositionOnOrder(std::int32_t orderID) {
  if (!table_->Locate("OrderID", plat::Variant(orderID), {}))
    table_->First();
}

std::int32_t TfrmMfgOrderSearch::SelectedOrderID() const {
  return table_->IsEmpty() ? 0 : table_->FieldByName("OrderID")->AsInteger();
}

// Item 7 gives "(OrderStatus = 2) AND (ItemID = 7)"; 0 gives the plain status filter and leaves
// the box without a choice. Filtered stays on from the constructor, so setting the text is enough.
void TfrmMfgOrderSearch::cboItemChange(std::int32_t itemID) {
  if (itemID == 0)
    cboItem_->setCurrentIndex(-1);
  table_->SetFilter(itemID == 0 ? std::string(kOnOrderFilter)
                                : "(OrderStatus = 2) AND (ItemID = " + std::to_string(itemID) + ")");
  table_->First();
}

void TfrmMfgOrderSearch::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  plat::Guard([&] {
    // The items that have orders On Order, read again for every showing.
    auto items = DatabaseQuery(main_.Database(), {"SELECT DISTINCT I.ItemID, I.ItemDescription", "FROM MOrder O",
                                                  "INNER JOIN Item I ON I.ItemID = O.ItemID",
                                                  "WHERE O.OrderStatus = 2", "ORDER BY I.ItemDescription"});
    items->Open();
    cboItem_->clear();
    for (items->First(); !items->Eof(); items->Next())
      cboItem_->addItem(plat::ToQString(items->FieldByName("ItemDescription")->AsString()),
                        items->FieldByName("ItemID")->AsInteger());
    items->Close();
    cboItem_->setPlaceholderText(cboItem_->count() == 0 ? QStringLiteral("Item Filter") : QString());
    // Qt makes the first item added to an empty box current, so that choice is taken back. The
    // activated signal comes only from the user, so this does not run cboItemChange.
    cboItem_->setCurrentIndex(-1);
    if (table_->Filter() != kOnOrderFilter) {
      // Read before the filter widens and sought again after it; an order not found then gives way
      // to the first row.
      const std::int32_t current = SelectedOrderID();
      table_->SetFilter(kOnOrderFilter);
      PositionOnOrder(current);
    }
  });
  editNumber_->clear();
  editNumber_->setFocus();
}

// Delete in the item box clears the item filter and goes no further. Gaining the focus empties the
// number box, and that event still reaches the combo box.
bool TfrmMfgOrderSearch::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cboItem_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    plat::Guard([&] { cboItemChange(0); });
    return true;
  }
  if (watched == cboItem_ && event->type() == QEvent::FocusIn)
    editNumber_->clear();
  return QDialog::eventFilter(watched, event);
}

TfrmMfgOrderSearch& MfgOrderSearch(TfrmQV7& main) {
  return *plat::FindOrCreateWindow<TfrmMfgOrderSearch>("frmMfgOrderSearch",
                                                       [&] { return new TfrmMfgOrderSearch(main); });
}

}  // namespace qv7
