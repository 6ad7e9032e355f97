/*
 * Runs the purchase order entry window: a header record, its lines in a grid and the rules that
 * tie them together. The constructor builds the header fields, then the line fields that hang on
 * them, then opens the tables and builds the controls. Edits from boxes, pickers and keys end in
 * field assignments, whose OnValidate and OnChange handlers refuse bad values and refresh the
 * display. Posting a line keeps OrderAmount in step, and posting the header checks vendor,
 * warehouse, carrier and lines again. The base window drives storing, cancelling and copying
 * through the overrides near the end.
 */
#include "app/purchase_orders/PurchaseOrderForm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/inventory/VendorItemSearchForm.h"
#include "app/ledger/DocumentWindow.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PostingLines.h"
#include "app/payables/EntryBoxes.h"
#include "app/payables/PartyList.h"
#include "app/payables/VendorRecord.h"
#include "app/payables/VendorSearchForm.h"
#include "app/receivables/DocumentLookUps.h"
#include "app/sales_orders/OrderLineKeys.h"
#include "app/shell/main/CalendarForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/DateTime.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBLookupComboBox.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

const TOrderKind kPurchaseOrderKind{"New (copied) Purchase Order", "NumberOfReceipts", "Receipt(s)",
                                    "frmPurchaseOrders", "tblPOrder", PurchaseOrderStatusText};

// Takes a pointer to member so that callers can name a lookup table without touching dmLookUps,
// which may be null; they then get null back.
kestro::TKESTROTable* POLookUp(kestro::TKESTROTable* TdmLookUps::* table) {
  return dmLookUps ? dmLookUps->*table : nullptr;
}

// The vendor item's row in the lookup module, current; null when none.
plat::TDataSet* VendorItemRow(const plat::Variant& vItemID) {
  // The result is the shared lookup table itself, so it stays on this item only until something
  // moves that table again. Read the fields before another lookup in it.
  return LocateLookUp(POLookUp(&TdmLookUps::tblVendItem), "VItemID", vItemID) ? dmLookUps->tblVendItem : nullptr;
}

}  // namespace

TfrmPurchaseOrder::TfrmPurchaseOrder(TfrmQV7& main) : TOrderWindow(main, kPurchaseOrderKind) {
  setObjectName(QStringLiteral("frmPurchaseOrder"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromLatin1(kPurchaseOrderCaption));
  if (dmLookUps)
    for (kestro::TKESTROTable* table :
         {dmLookUps->tblVendor, dmLookUps->tblVendItem, dmLookUps->tblWarehse, dmLookUps->tblCarrier})
      OpenLookUp(table);
  // BuildLineFields uses the header table and data source made by BuildFields, so the order is
  // fixed. The window comes last because its controls bind to both data sources.
  BuildFields();
  BuildLineFields();
  OpenAndBuild([this] { BuildWindow(); });
}

// Child widgets are deleted by the QWidget base after this class's own members, so the data-bound
// controls would outlive the tables and sources. The release runs in the body, while tables, data
// source and grid all still exist.
TfrmPurchaseOrder::~TfrmPurchaseOrder() {
  ReleaseDocumentWindow(this, *dsPOrder_, {tblPOrdDet_.get(), tblPOrder_.get()}, grid_);
}

void TfrmPurchaseOrder::BuildFields() {
  kestro::TKESTRODatabase& db = main_.Database();
  tblPOrder_ = LedgerTable(db, "tblPOrder", "POrder.DAT");
  AddSchemaFields(*tblPOrder_, "POrder",
                  "OrderID;PurchaseOrderNo;OrderedBy;OrderDate;RequestedReceiptDate;VendorID;WarehouseID;CarrierID;"
                  "FrtPaymentMethod;OrderStatus;Printed;Comments;OrderAmount;NumberOfReceipts");
  plat::TField* number = SetUpOrderHeader("PurchaseOrderNo", "VendorID", "Vendor", "RequestedReceiptDate");
  plat::TField* warehouse = tblPOrder_->FieldByName("WarehouseID");
  warehouse->SetDisplayLabel("Warehouse");
  warehouse->SetRequired(true);
  tblPOrder_->BeforeInsert = [this](plat::TDataSet&) { NextSeq = 1; };
  tblPOrder_->OnNewRecord = [this](plat::TDataSet&) { tblPOrderNewRecord(); };
  tblPOrder_->BeforeEdit = [this](plat::TDataSet&) {
    NextSeq = NextSeqAfterLast(*qryLastDetailLineNo_, "OrderID", tblPOrder_->FieldByName("OrderID")->AsInteger());
  };
  tblPOrder_->BeforePost = [this](plat::TDataSet&) { tblPOrderBeforePost(); };
  tblPOrder_->FieldByName("VendorID")->OnValidate = [this](plat::TField& field) { tblPOrderVendorIDValidate(field); };
  tblPOrder_->FieldByName("VendorID")->OnChange = [this](plat::TField&) { UpdateHeaderView(); };
  // Once receipts are counted against the order its number and warehouse are frozen, as the vendor
  // and the line items are in their own handlers.
  number->OnValidate = [this](plat::TField&) {
    if (DocumentsCounted())
      throw plat::Exception("Order no. cannot be changed... \rReceipt(s) already exist.\rPress Esc to undo");
  };
  warehouse->OnValidate = [this](plat::TField&) {
    if (DocumentsCounted())
      throw plat::Exception("Warehouse cannot be changed... \r" + DocumentsExist());
  };
  dsPOrder_ = std::make_unique<plat::TDataSource>(tblPOrder_.get());
  dsPOrder_->OnDataChange = [this](plat::TDataSource&, plat::TField*) { UpdateHeaderView(); };
  qryLastDetailLineNo_ = DatabaseQuery(db, {"SELECT max(Seq) FROM POrdDet", "WHERE OrderID=:OrderID"});
}

void TfrmPurchaseOrder::BuildLineFields() {
  tblPOrdDet_ = LedgerTable(main_.Database(), "tblPOrdDet", "POrdDet.DAT");
  kestro::TKESTROTable& lines = *tblPOrdDet_;
  AddSchemaFields(lines, "POrdDet", "OrderID;Seq;QtyOrdered;QtyReceived;Completed;VItemID;UnitCost;ItemOvDesc");
  lines.AddField<plat::TStringField>("VItemNo", plat::fkCalculated, 20);
  lines.AddField<plat::TStringField>("VItemDescription", plat::fkCalculated, 60);
  auto* extAmount = lines.AddField<plat::TCurrencyField>("ExtAmount", plat::fkCalculated, 0);
  extAmount->SetDisplayFormat(kMoneyFormat);
  SetUpOrderLines(lines, *tblPOrder_, *dsPOrder_, "UnitCost", "VItemID", "Vendor's Item no.", "QtyReceived",
                  [this](plat::TDataSet& line) { tblPOrdDetCalcFields(line); });
  SetUpLineEvents();
  plat::TField* item = lines.FieldByName("VItemID");
  item->OnValidate = [this](plat::TField& field) { tblPOrdDetVItemIDValidate(field); };
  // A new item brings its own cost: 0.03125 becomes 312.5, rounds to 313 and is stored as 0.0313.
  // An item that is not found, or has no cost, empties Unit Cost so that the former item's cost
  // cannot stay on the line.
  item->OnChange = [this](plat::TField& field) {
    if (LineRulesOff())
      return;
    // The cost to four decimals, halves away from zero.
    plat::TDataSet* row = VendorItemRow(field.AsVariant());
    plat::TField* cost = tblPOrdDet_->FieldByName("UnitCost");
    if (!row || row->FieldByName("VCost")->IsNull())
      cost->Clear();
    else
      cost->SetAsCurrency(plat::Currency::FromDouble(
          static_cast<double>(main_.RoundHalfAway(row->FieldByName("VCost")->AsFloat() * 10000.0L) / 10000.0L)));
  };
  dsPOrdDet_ = std::make_unique<plat::TDataSource>(tblPOrdDet_.get());
}

void TfrmPurchaseOrder::BuildWindow() {
  auto* layout = new QVBoxLayout(this);
  auto* header = new QGridLayout;
  plat::TDataSource* source = dsPOrder_.get();
  AddNumberRow(header, source, "PurchaseOrderNo", "chkPrinted", "Printed", "Printed",
               {"Work Sheet", "On Order", "Completed", "Cancelled"});

  editVendorNo_ = AddOrderPartyRow(this, header, source, 1, "Vendor:", "editVendorNo", "cboVendor",
                                   dmLookUps ? dmLookUps->dsVendor : nullptr, "VendorID", "VendorName;VendorNo",
                                   "btnVendor", [this] { btnVendorClick(); });
  txtAddress_ = new QLabel(this);
  txtAddress_->setObjectName(QStringLiteral("txtAddress"));
  header->addWidget(txtAddress_, 2, 1, 1, 3);
  plat::TDBEdit* amount = AddFieldBox(header, source, "Amount:", "OrderAmount", 3);
  // The amount is a running total kept by LineAfterPost and LineAfterDelete, so it cannot be typed
  // in; ClickFocus also keeps Tab from stopping on it.
  amount->setReadOnly(true);
  amount->setFocusPolicy(Qt::ClickFocus);
  editOrderDate_ = AddFieldBox(header, source, "Date:", "OrderDate", 4);
  AddDotsButton(header, "btnOrderDate", 4, 2, [this] {
    TfrmCalendar calendar(main_.DateLocale(), this);
    EditDateField(calendar, *tblPOrder_->FieldByName("OrderDate"), editOrderDate_, "Order Date");
  });
  editRequestedReceiptDate_ = AddFieldBox(header, source, "Requested Receipt:", "RequestedReceiptDate", 5);
  AddDotsButton(header, "btnRequestedReceiptDate", 5, 2, [this] {
    TfrmCalendar calendar(main_.DateLocale(), this);
    EditDateField(calendar, *tblPOrder_->FieldByName("RequestedReceiptDate"), editRequestedReceiptDate_,
                  "Requested Receipt Date");
  });
  for (QWidget* date : {static_cast<QWidget*>(editOrderDate_), static_cast<QWidget*>(editRequestedReceiptDate_)})
    date->installEventFilter(this);
  AddFieldBox(header, source, "Ordered by:", "OrderedBy", 6);
  auto* comments = new plat::TDBMemo(this);
  comments->setObjectName(QStringLiteral("memoComments"));
  comments->SetDataSource(source);
  comments->SetDataField("Comments");
  comments->setMaximumHeight(60);
  header->addWidget(new QLabel(QStringLiteral("Comments:"), this), 7, 0);
  header->addWidget(comments, 7, 1, 1, 3);
  cboWarehouse_ = AddLookupBox(header, source, "Warehouse:", "cboWarehouse",
                               dmLookUps ? dmLookUps->dsWarehse : nullptr, "WarehouseID", "WarehouseName", 8);
  cboCarrier_ = AddLookupBox(header, source, "Carrier:", "cboCarrier", dmLookUps ? dmLookUps->dsCarrier : nullptr,
                             "CarrierID", "CarrierName", 9);
  cboFrtPaymentMethod_ = AddOrderFreightRow(this, header, 10, [this](int index) { cboFrtPaymentMethodChange(index); });
  layout->addLayout(header);

  // GridKeyDown and PickLineItem compare the grid's selected index with the col constants, so a
  // column moved or added here needs those constants changed as well.
  AddLineGrid(layout, dsPOrdDet_.get(),
              {{"QtyOrdered", "Quantity", 60},
               {"VItemNo", "Vendor's Item no.", 100},
               {"VItemDescription", "Description", 200},
               {"UnitCost", "Unit Cost", 80},
               {"ExtAmount", "Amount", 80},
               {"ItemOvDesc", "Override Description", 200},
               {"QtyReceived", "Qty Received", 60},
               {"QtyOnBackorder", "Qty on B/O", 60},
               {"Completed", "Completed", 60}});
  btnCancel_ = AddDocumentFoot(this, layout, [this] { btnOKClick(); }, [this] { btnCancelClick(); },
                               {.Help = [] { Desktop().ShowHelp(kPurchaseOrderHelpContext); }});
  UpdateHeaderView();
}

// Works from the header's current row as well as the line: receipts, status and postedDocument_
// all bear on the backorder. OpenOrder therefore settles postedDocument_ before it refreshes the
// lines.
void TfrmPurchaseOrder::tblPOrdDetCalcFields(plat::TDataSet& line) {
  ShowLineItem(line, POLookUp(&TdmLookUps::tblVendItem), "VItemID", "VItemNo", "VItemDescription", "UnitCost");
  plat::TDataSet& order = *tblPOrder_;
  TPOLineFacts facts;
  facts.NumberOfReceipts = order.FieldByName("NumberOfReceipts")->AsInteger();
  facts.OrderStatus = order.FieldByName("OrderStatus")->AsInteger();
  facts.Completed = line.FieldByName("Completed")->AsBoolean();
  facts.QtyOrdered = line.FieldByName("QtyOrdered")->AsFloat();
  facts.QtyReceived = line.FieldByName("QtyReceived")->AsFloat();
  ShowBackorder(line, POQtyOnBackorder(facts, postedDocument_));
}

// Setting key to 0 swallows it. GridEditKey gets the first say; after that plain Enter walks the
// columns and other keys go to the Tab handling.
void TfrmPurchaseOrder::GridKeyDown(int& key, Qt::KeyboardModifiers modifiers) {
  const int column = grid_->SelectedIndex();
  const bool control = modifiers & Qt::ControlModifier;
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (GridEditKey(key, modifiers, "VItemID"))
    return;
  if (enter && control && (column == colItem || column == colDescription)) {
    key = 0;
  } else if (enter) {
    key = 0;
    // The line's last column: Unit Cost (Override Description when
    // maximized), or Completed once receipts exist.
    const bool receipts = DocumentsCounted();
    const int last = receipts ? colCompleted : isMaximized() ? colOverride : colUnitCost;
    // Columns where Enter should not stop are stepped over. With receipts, Enter on Unit Cost goes
    // straight to Completed; maximized without receipts, it goes from Unit Cost past Amount to
    // Override Description; otherwise Unit Cost is the end and gives -1.
    int next = column + 1;
    if (column >= last)
      next = -1;
    else if (receipts && column > colDescription)
      next = colCompleted;
    else if (isMaximized() && column == colUnitCost)
      next = colOverride;
    LinesGridEnter(*grid_, *tblPOrdDet_, next);
  } else {
    OrderLineTabKey(*grid_, *tblPOrdDet_, key, !isMaximized() && !DocumentsCounted(), colUnitCost,
                    cboFrtPaymentMethod_);
  }
}

// The order of the tests matters. Keys for the whole window come first, then the vendor box, which
// is offered events other than key presses too. Only after the keyPress test may the event be cast
// to QKeyEvent.
bool TfrmPurchaseOrder::eventFilter(QObject* watched, QEvent* event) {
  if (OrderWindowKey(watched, event))
    return true;
  const bool keyPress = event->type() == QEvent::KeyPress;
  if (watched == editVendorNo_)
    if (const std::optional<bool> taken = CustomerBoxEvent(
            event, *tblPOrder_, [this](char key) { editVendorNoKey(key); }, [this] { UpdateHeaderView(); },
            "VendorID"))
      return *taken;
  if (!keyPress)
    return QWidget::eventFilter(watched, event);
  if (PartyBoxEnter(watched, event, editVendorNo_, editOrderDate_))
    return true;
  auto* key = static_cast<QKeyEvent*>(event);
  const QString text = key->text();
  const bool ctrlEnter =
      (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier);
  if (watched == editOrderDate_ || watched == editRequestedReceiptDate_) {
    const char* field = watched == editOrderDate_ ? "OrderDate" : "RequestedReceiptDate";
    if (ctrlEnter) {
      plat::Guard([&] {
        TfrmCalendar calendar(main_.DateLocale(), this);
        EditDateField(calendar, *tblPOrder_->FieldByName(field), static_cast<QWidget*>(watched),
                      watched == editOrderDate_ ? "Order Date" : "Requested Receipt Date");
      });
      return true;
    }
    if (text == QStringLiteral("+") || text == QStringLiteral("-")) {
      plat::Guard([&] {
        HeaderIntoEdit();
        plat::TField* date = tblPOrder_->FieldByName(field);
        // An empty date counts from today, so + on an empty box gives tomorrow. The key is taken
        // either way, which keeps the sign itself out of the box.
        const plat::TDateTime from = date->IsNull() ? plat::Today() : date->AsDateTime();
        date->SetAsDateTime(from + (text == QStringLiteral("+") ? 1 : -1));
      });
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmPurchaseOrder::editVendorNoKey(char key) {
  TfrmVendorSearch& search = VendorSearch(main_);
  search.ForEntryBox(this, editVendorNo_, "Vendor", editVendorNo_->hasFocus() || key != 0, true,
                     tblPOrder_->FieldByName("VendorID")->AsInteger(), key);
  if (const std::optional<std::int32_t> chosen = search.Pick())
    SetVendor(*chosen);
}

// Assigning the field runs tblPOrderVendorIDValidate, which can throw, and then UpdateHeaderView.
// The header has to be in edit state first.
void TfrmPurchaseOrder::SetVendor(std::int32_t vendorID) {
  HeaderIntoEdit();
  tblPOrder_->FieldByName("VendorID")->SetAsInteger(vendorID);
}

// The picker is restricted to the order's vendor when there is one. Both branches set filter and
// title, because the window may still carry those of an earlier call.
void TfrmPurchaseOrder::PickLineItem(char firstKey) {
  TfrmVendorItemSearch& search = VendorItemSearch(main_);
  const bool byDescription = grid_->SelectedIndex() == colDescription;
  const plat::Variant vendor = tblPOrder_->FieldByName("VendorID")->AsVariant();
  search.setWindowFlags(Qt::Tool);
  search.RestrictVendorID = vendor.IsNullOrEmpty() ? 0 : vendor.AsInteger();
  if (search.RestrictVendorID > 0) {
    search.SetBaseFilter("VendorID = " + std::to_string(search.RestrictVendorID));
    search.setWindowTitle(QStringLiteral("Vendor Items - ") +
                          plat::ToQString(LookUpText(POLookUp(&TdmLookUps::tblVendor), "VendorID", vendor, "VendorName")));
  } else {
    search.SetBaseFilter("");
    search.setWindowTitle(QStringLiteral("Vendor Items"));
  }
  search.SetIndex(byDescription ? "VItemDescription1" : "VItemNo1");
  search.PositionOnVendorItem(tblPOrdDet_->FieldByName("VItemID")->AsInteger());
  // The cast keeps characters above 127 positive where char is signed: code 200 would otherwise
  // read as -56 and be dropped. Codes up to 27, such as Enter's 13, pass on no first key.
  search.FirstKey = static_cast<unsigned char>(firstKey) > 27 ? firstKey : 0;
  search.adjustSize();
  grid_->PlacePopupUnderCell(&search, grid_->SelectedIndex(), grid_->Row());
  if (const std::optional<std::int32_t> chosen = search.Pick()) {
    // Set before the assignment, because tblPOrdDetVItemIDValidate reads it while SetLineItem runs
    // to choose its message for a suspended item.
    pickedByDescription_ = byDescription;
    SetLineItem(*chosen);
  }
}

void TfrmPurchaseOrder::SetLineItem(std::int32_t vItemID) {
  LineIntoEdit(*tblPOrdDet_);
  tblPOrdDet_->FieldByName("VItemID")->SetAsInteger(vItemID);
  pickedByDescription_ = false;
  // With no vendor on the order yet, the chosen item's vendor becomes the order's, through the
  // same checks as a picked vendor.
  if (tblPOrder_->FieldByName("VendorID")->IsNull())
    if (plat::TDataSet* row = VendorItemRow(plat::Variant(vItemID)))
      SetVendor(row->FieldByName("VendorID")->AsInteger());
}

void TfrmPurchaseOrder::NewOrder() { StartDocument(*tblPOrder_); }

// Returns false when no order has this identifier. postedDocument_ is set ahead of the line
// refresh because the calculated backorder reads it; the other way round the lines would be worked
// out with the previous order's flag.
bool TfrmPurchaseOrder::OpenOrder(std::int32_t id) {
  if (!tblPOrder_->Locate("OrderID", plat::Variant(id), {}))
    return false;
  postedDocument_ = OrderHasPostedReceipt(main_.Database(), id);
  storedVendorID_ = tblPOrder_->FieldByName("VendorID")->AsVariant();
  tblPOrdDet_->Refresh();
  UpdateHeaderView();
  return true;
}

// Data events can arrive before the window is built or the table is open, so both are tested
// first.
void TfrmPurchaseOrder::UpdateHeaderView() {
  if (!txtAddress_ || !tblPOrder_->Active())
    return;
  plat::TDataSet& order = *tblPOrder_;
  const plat::Variant vendor = order.FieldByName("VendorID")->AsVariant();
  const bool found = !vendor.IsNullOrEmpty() && LocateLookUpVendor(vendor.AsInteger());
  // Left alone while it has the focus, so a refresh does not overwrite what the user is typing.
  if (!editVendorNo_->hasFocus())
    editVendorNo_->setText(found ? plat::ToQString(dmLookUps->tblVendor->FieldByName("VendorNo")->AsString())
                                 : QString());
  txtAddress_->setVisible(!vendor.IsNullOrEmpty());
  if (found) {
    plat::TDataSet& row = *dmLookUps->tblVendor;
    std::string address = row.FieldByName("AddressLine1")->AsString();
    // Empty parts are skipped and the break goes in only after some text, so "A", "", "B" give two
    // lines and an empty first line leaves no blank at the top.
    for (const std::string& line : VendorAddressBlock(row))
      if (!line.empty())
        address += (address.empty() ? "" : "\n") + line;
    txtAddress_->setText(plat::ToQString(address));
  } else {
    txtAddress_->clear();
  }
  ShowStatusAndFreight();
  ShowDocumentCaption(this, order, "PurchaseOrderNo", "New (copied) Purchase Order", "New Purchase Order",
                      "Purchase Order ", "VendorID");
}

// The identifier and number are taken when the record is started, not when it is stored, so lines
// can refer to OrderID at once; CopyPurchaseOrder depends on that. The status starts as on order,
// and receipt is requested for the next day.
void TfrmPurchaseOrder::tblPOrderNewRecord() {
  plat::TDataSet& order = *tblPOrder_;
  const TPOrderNumbers numbers = TakePurchaseOrderNumbers(main_.Database());
  order.FieldByName("OrderID")->SetAsInteger(numbers.OrderID);
  order.FieldByName("PurchaseOrderNo")->SetAsString(numbers.PurchaseOrderNo);
  const plat::TDateTime today = plat::Today();
  order.FieldByName("OrderDate")->SetAsDateTime(today);
  order.FieldByName("RequestedReceiptDate")->SetAsDateTime(today + 1);
  order.FieldByName("OrderStatus")->SetAsInteger(osOnOrder);
  order.FieldByName("Printed")->SetAsBoolean(false);
  // The first warehouse by name.
  if (kestro::TKESTROTable* warehouses = POLookUp(&TdmLookUps::tblWarehse)) {
    plat::TDataSet& list = OpenLookUp(warehouses);
    list.First();
    if (!list.Eof())
      order.FieldByName("WarehouseID")->SetAsInteger(list.FieldByName("WarehouseID")->AsInteger());
  }
  NextSeq = 1;
  postedDocument_ = false;
  storedVendorID_ = plat::Variant::Null();
}

// Receipts freeze the vendor, and that test comes before the one for an empty value, so clearing
// the box is refused too. The Esc hint is added only when the box shows a number other than the
// stored vendor's. A suspended vendor is refused when chosen, while tblPOrderBeforePost asks only
// that the vendor exists, so a later suspension does not block an existing order there.
void TfrmPurchaseOrder::tblPOrderVendorIDValidate(plat::TField& field) {
  if (DocumentsCounted()) {
    editVendorNo_->setFocus();
    const std::string shown = plat::FromQString(editVendorNo_->text());
    const std::string stored =
        LookUpText(POLookUp(&TdmLookUps::tblVendor), "VendorID", storedVendorID_, "VendorNo");
    throw plat::Exception("Vendor cannot be changed... \r" + DocumentsExist() +
                          (shown != stored ? "\rPress Esc to reset" : ""));
  }
  if (field.IsNull())
    return;
  if (!LocateLookUpVendor(field.AsInteger()))
    throw plat::Exception("Vendor not found");
  plat::TDataSet& vendor = *dmLookUps->tblVendor;
  if (vendor.FieldByName("Suspended")->AsBoolean())
    throw plat::Exception("Vendor '" + vendor.FieldByName("VendorNo")->AsString() + ": " +
                          vendor.FieldByName("VendorName")->AsString() + "' has been suspended");
}

// Restoring comes first, so stored lines can be put back even when receipts exist. Empty and zero
// pass here because LineBeforePost demands a known item when the line is posted.
void TfrmPurchaseOrder::tblPOrdDetVItemIDValidate(plat::TField& field) {
  if (restoring_)
    return;
  if (DocumentsCounted())
    throw plat::Exception("Vendor Item cannot be changed... \r" + DocumentsExist());
  if (!LineHandlers || field.IsNull() || field.AsInteger() == 0)
    return;
  plat::TDataSet* row = VendorItemRow(field.AsVariant());
  if (!row)
    throw plat::Exception("Vendor Item not found...\rPress Esc or enter a different item no");
  if (!row->FieldByName("Suspended")->AsBoolean())
    return;
  // Chosen by its description, the message names the item and the number
  // column gets the focus.
  if (!pickedByDescription_)
    throw plat::Exception("Vendor Item has been suspended");
  FocusColumn(colItem);
  throw plat::Exception("Vendor Item '" + row->FieldByName("VItemNo")->AsString() + ": " +
                        row->FieldByName("VItemDescription")->AsString() + "' has been suspended");
}

// A failure moves the focus to the control at fault and throws, which stops the post. Lines are
// refreshed first so the emptiness test sees the stored rows. Carrier alone may be empty; vendor
// and warehouse must be found.
void TfrmPurchaseOrder::tblPOrderBeforePost() {
  plat::TDataSet& order = *tblPOrder_;
  tblPOrdDet_->Refresh();
  if (tblPOrdDet_->IsEmpty()) {
    grid_->setFocus();
    throw plat::Exception("Vendor Items have not been entered");
  }
  const plat::Variant vendor = order.FieldByName("VendorID")->AsVariant();
  if (!LocateLookUpVendor(vendor.AsInteger())) {
    editVendorNo_->setFocus();
    throw plat::Exception("Vendor no longer exists");
  }
  const plat::Variant warehouse = order.FieldByName("WarehouseID")->AsVariant();
  if (warehouse.IsNullOrEmpty() || !LocateLookUp(POLookUp(&TdmLookUps::tblWarehse), "WarehouseID", warehouse)) {
    cboWarehouse_->setFocus();
    throw plat::Exception("Warehouse no longer exists");
  }
  const plat::Variant carrier = order.FieldByName("CarrierID")->AsVariant();
  if (!carrier.IsNullOrEmpty() && !LocateLookUp(POLookUp(&TdmLookUps::tblCarrier), "CarrierID", carrier)) {
    cboCarrier_->setFocus();
    throw plat::Exception("Carrier no longer exists");
  }
  // An order goes to one vendor: every line's item must be that vendor's.
  if (kestro::TKESTROTable* items = POLookUp(&TdmLookUps::tblVendItem)) {
    // LineBeforePost checks a line against the vendor of that moment; the vendor can change
    // afterwards, so the lines are checked once more. The rethrow keeps the original message.
    try {
      CheckOrderVendorItems(main_.Database(), OpenLookUp(items), order.FieldByName("OrderID")->AsInteger(),
                            vendor.AsInteger());
    } catch (...) {
      grid_->setFocus();
      throw;
    }
  }
}

kestro::TKESTROTable& TfrmPurchaseOrder::Header() const { return *tblPOrder_; }

kestro::TKESTROTable& TfrmPurchaseOrder::Lines() const { return *tblPOrdDet_; }

void TfrmPurchaseOrder::ReadSnapshot() {
  snapshot_ = SnapshotLines(main_.Session().StrictChangeDetection(), *tblPOrdDet_, ReadPOrdDetLines);
}

void TfrmPurchaseOrder::RestoreLines(std::int32_t id) { RestorePOrdDetLines(main_.Database(), id, snapshot_); }

bool TfrmPurchaseOrder::PostedDocumentExists(std::int32_t id) const {
  return OrderHasPostedReceipt(main_.Database(), id);
}

plat::Currency TfrmPurchaseOrder::LineAmount(const plat::TDataSet& line) const {
  return ARLineMoney(line.FieldByName("QtyOrdered")->AsVariant(), line.FieldByName("UnitCost")->AsVariant());
}

void TfrmPurchaseOrder::LineBeforePost() {
  if (LineRulesOff())
    return;
  plat::TDataSet& line = *tblPOrdDet_;
  // With the focus on Cancel the post is dropped before the checks, so an unfinished line does not
  // bring up their messages.
  if (btnCancel_->hasFocus())
    plat::Abort();
  const plat::Variant item = line.FieldByName("VItemID")->AsVariant();
  if (item.IsNullOrEmpty()) {
    FocusColumn(colItem);
    throw plat::Exception("Field 'Vendor's Item no.' must have a value...\rMake changes or press Esc to undo");
  }
  plat::TDataSet* row = VendorItemRow(item);
  if (!row) {
    FocusColumn(colItem);
    throw plat::Exception("Vendor Item not found...\rMake changes or press Esc to undo");
  }
  // The order goes to its vendor alone: another vendor's item is refused.
  const plat::Variant vendor = tblPOrder_->FieldByName("VendorID")->AsVariant();
  if (!vendor.IsNullOrEmpty() && row->FieldByName("VendorID")->AsInteger() != vendor.AsInteger()) {
    FocusColumn(colItem);
    throw plat::Exception(OtherVendorItemMessage(row->FieldByName("VItemNo")->AsString()));
  }
  // Numbered last, so a line refused above uses up no number; a stored line keeps the Seq it has.
  if (line.FieldByName("Seq")->IsNull())
    line.FieldByName("Seq")->SetAsInteger(NextSeq++);
}

// Adjusts the total by the difference instead of adding up the lines: at 100.00, a line going from
// 20.00 to 35.00 gives 115.00. oldLineAmount_ is then zeroed so that the next line does not
// subtract it.
void TfrmPurchaseOrder::LineAfterPost() {
  if (!LineWritten())
    return;
  plat::TField* amount = tblPOrder_->FieldByName("OrderAmount");
  amount->SetAsCurrency(amount->AsCurrency() - oldLineAmount_ + LineAmount(*tblPOrdDet_));
  oldLineAmount_ = plat::Currency();
}

void TfrmPurchaseOrder::LineAfterDelete() {
  if (!LineWritten())
    return;
  plat::TField* amount = tblPOrder_->FieldByName("OrderAmount");
  amount->SetAsCurrency(amount->AsCurrency() - oldLineAmount_);
  oldLineAmount_ = plat::Currency();
  // Without lines the amount becomes empty, not 0.00.
  if (tblPOrdDet_->IsEmpty())
    amount->Clear();
}

// An empty vendor gets its own message here, ahead of the existence test in tblPOrderBeforePost.
void TfrmPurchaseOrder::CheckBeforeStore() {
  if (InEdit(*tblPOrder_) && tblPOrder_->FieldByName("VendorID")->IsNull()) {
    editVendorNo_->setFocus();
    throw plat::Exception("Field 'Vendor' must have a value");
  }
}

// Copying needs QtyReceived writable, because CopyPurchaseOrder clears it on each line; afterwards
// it is read-only again. Line handlers are off for the same time, and the lines end on the first
// row.
void TfrmPurchaseOrder::Copying(bool on) {
  LineHandlers = !on;
  tblPOrdDet_->FieldByName("QtyReceived")->SetReadOnly(!on);
  if (!on)
    tblPOrdDet_->First();
}

void TfrmPurchaseOrder::btnVendorClick() {
  plat::TField* vendor = tblPOrder_->FieldByName("VendorID");
  ShowListOnRow(main_, "mnuVendorsClick", "frmVendors", "VendorID", vendor->IsNull() ? 0 : vendor->AsInteger());
}

// Opens a new order filled from a stored one, or returns null if the source is gone, before any
// window is made. A work sheet copies as a work sheet; other statuses, such as completed, become
// on order. Receipt count and printed mark are not copied, and lines start with nothing received.
TfrmPurchaseOrder* CopyPurchaseOrder(TfrmQV7& main, std::int32_t sourceID) {
  kestro::TKESTRODatabase& db = main.Database();
  auto source = LedgerTable(db, "tblPOrderCopy", "POrder.DAT");
  source->SetReadOnly(true);
  source->Open();
  if (!source->Locate("OrderID", plat::Variant(sourceID), {}))
    return nullptr;
  const TPOrdDetRecords lines = StoredPOrdDetLines(db, sourceID);
  plat::TCursorGuard hourglass;
  auto* form = new TfrmPurchaseOrder(main);
  plat::TDataSet& order = form->tblPOrder();
  plat::TDataSet& details = form->tblPOrdDet();
  form->FillCopy([&](std::int32_t& nextSeq) {
    form->NewOrder();
    order.FieldByName("OrderStatus")
        ->SetAsInteger(source->FieldByName("OrderStatus")->AsInteger() == osWorkSheet ? osWorkSheet : osOnOrder);
    for (const char* field : {"OrderedBy", "VendorID", "WarehouseID", "CarrierID", "FrtPaymentMethod", "Comments",
                              "OrderAmount"})
      order.FieldByName(field)->SetAsVariant(source->FieldByName(field)->AsVariant());
    const std::int32_t id = order.FieldByName("OrderID")->AsInteger();
    for (const TPOrdDetRecord& line : lines) {
      details.Append();
      details.FieldByName("OrderID")->SetAsInteger(id);
      details.FieldByName("Seq")->SetAsInteger(line.Seq);
      details.FieldByName("QtyOrdered")->SetAsVariant(line.QtyOrdered);
      details.FieldByName("VItemID")->SetAsVariant(line.VItemID);
      details.FieldByName("UnitCost")->SetAsVariant(line.UnitCost);
      details.FieldByName("ItemOvDesc")->SetAsVariant(line.ItemOvDesc);
      details.FieldByName("QtyReceived")->Clear();
      details.FieldByName("Completed")->SetAsBoolean(false);
      details.Post();
      // Leaves the number after the last copied line: with Seq 1, 2 and 5 the next one is 6.
      nextSeq = line.Seq + 1;
    }
  });
  return form;
}

}  // namespace qv7
