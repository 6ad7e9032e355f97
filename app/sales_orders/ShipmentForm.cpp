/*
 * Edits one shipment header and its lines through two linked tables, beside two read-only order
 * tables that supply the facts about the order. After construction NewShipment or OpenShipment
 * settles which record the window is on. A typed order number and a pick from the search both end
 * in ChooseOrder, which moves the count, copies the order's fields and rebuilds the lines. Table
 * events carry most of the rules: a line edit first puts the header into edit and takes a
 * snapshot. The opening order, the chosen order and the snapshot together are what Abandon needs
 * to undo the entry, while Store keeps it.
 */
#include "app/sales_orders/ShipmentForm.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ledger/DocumentWindow.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PostingLines.h"
#include "app/payables/EntryBoxes.h"
#include "app/receivables/DocumentLookUps.h"
#include "app/sales_orders/SalesOrderRecord.h"
#include "app/sales_orders/SalesOrderSearchForm.h"
#include "app/shell/main/CalendarForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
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

// The message names the status found and, after the carriage return, what the user can do next.
std::string OrderStatusRefusal(const std::string& number, int status) {
  return "Order '" + number + "'" + " status is '" + SalesOrderStatusText(status) +
         "'...\rEnter a different order no. or press Esc to undo";
}

}  // namespace

TfrmShipment::TfrmShipment(TfrmQV7& main) : main_(main) {
  setObjectName(QStringLiteral("frmShipment"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("New Shipment"));
  // The look-up tables come first because the calculated line fields and the header labels read
  // customers, items and warehouses. dmLookUps may be null, so each later use tests it too.
  if (dmLookUps)
    for (kestro::TKESTROTable* table :
         {dmLookUps->tblCustomer, dmLookUps->tblItem, dmLookUps->tblCarrier, dmLookUps->tblWarehse})
      OpenLookUp(table);
  BuildFields();
  // The order tables open before the lines, whose calculated fields look rows up in them, and the
  // header opens before the lines it is master of.
  tblSOrder_->Open();
  tblSOrdDet_->Open();
  tblShipment_->Open();
  tblShipDet_->Open();
  BuildWindow();
  // Without strict change detection the session is not relied on to notice changes, so header and
  // lines are read again once before the user sees them.
  if (!main_.Session().StrictChangeDetection()) {
    tblShipment_->Refresh();
    tblShipDet_->Refresh();
  }
}

TfrmShipment::~TfrmShipment() {
  // Closing the tables can still notify the source, and UpdateHeaderView would then read fields of
  // a table that is going away.
  dsShipment_->OnDataChange = nullptr;
  // Lines close before their master, and the order tables go last because the line calculations
  // read them. A failing close is swallowed: an exception leaving a destructor would end the
  // program, and the remaining tables still have to close.
  for (kestro::TKESTROTable* table : {tblShipDet_.get(), tblShipment_.get(), tblSOrdDet_.get(), tblSOrder_.get()})
    try {
      table->Close();
    } catch (...) {
    }
  // The controls are deleted here, while the data sources and tables still exist. Left to the
  // QWidget destructor they would go after the members, still pointing at sources already
  // destroyed.
  delete grid_;
  // Direct children only: deleting a child deletes its own children, so a recursive list would
  // hold pointers that are already gone.
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    delete child;
}

// Creates the four tables with their fields, limits and event handlers but opens none of them; the
// constructor does that once everything is attached.
void TfrmShipment::BuildFields() {
  kestro::TKESTRODatabase& db = main_.Database();
  tblSOrder_ = LedgerTable(db, "tblSOrderShip", "SOrder.DAT");
  tblSOrder_->SetIndexFieldNames("OrderID");
  // This window only reads orders here. The shipment count is changed through MoveShipmentCount on
  // the database, which is why ChooseOrder refreshes this table afterwards.
  tblSOrder_->SetReadOnly(true);
  tblSOrdDet_ = LedgerTable(db, "tblSOrdDetShip", "SOrdDet.DAT");
  // The index matches the OrderID and Seq pair by which tblShipDetCalcFields finds the order line.
  tblSOrdDet_->SetIndexFieldNames("OrderID;Seq");
  tblSOrdDet_->SetReadOnly(true);

  tblShipment_ = LedgerTable(db, "tblShipment", "Shipment.DAT");
  kestro::TKESTROTable& shipment = *tblShipment_;
  AddSchemaFields(shipment, "Shipment",
                  "ShipmentID;OrderID;OrderNo;CustomerID;InvoiceNo;ShippedDate;WarehouseID;CarrierID;"
                  "FrtPaymentMethod;Description;GLPeriod;GLYear;Posted;BillOfLadingPrinted");
  struct TShipLabel {
    const char* Field;
    const char* Label;
  } labels[] = {{"OrderNo", "Order no."},   {"ShippedDate", "Date"},          {"WarehouseID", "Warehouse"},
                {"GLPeriod", "Period"},     {"GLYear", "Year of Period"},     {"Posted", "Posted"}};
  // Each field in this list gets a label and also becomes required, so adding a row here makes the
  // field mandatory.
  for (const TShipLabel& label : labels) {
    shipment.FieldByName(label.Field)->SetDisplayLabel(label.Label);
    shipment.FieldByName(label.Field)->SetRequired(true);
  }
  // Labelled but not required: ChooseOrder stores null when the order names no carrier.
  shipment.FieldByName("CarrierID")->SetDisplayLabel("Carrier");
  // Periods 1 and 12 are accepted, 0 and 13 are not. Were the field of another type, the cast
  // would give null and no limits would be set.
  if (auto* period = dynamic_cast<plat::TIntegerField*>(shipment.FieldByName("GLPeriod"))) {
    period->SetMinValue(1);
    period->SetMaxValue(12);
  }
  UseTypedDate(*shipment.FieldByName("ShippedDate"),
               [this](const std::string& text) { return main_.ParseDateText(text); });
  UseTwoDigitYear(*shipment.FieldByName("GLYear"));
  shipment.OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  shipment.OnNewRecord = [this](plat::TDataSet&) { tblShipmentNewRecord(); };
  shipment.BeforeEdit = [this](plat::TDataSet&) { tblShipmentBeforeEdit(); };
  shipment.BeforePost = [this](plat::TDataSet&) { tblShipmentBeforePost(); };
  // Remembers that the header was stored at least once, which is what lets Store move the shipment
  // list to this record.
  shipment.AfterPost = [this](plat::TDataSet&) { shipmentSaved_ = true; };
  shipment.FieldByName("OrderNo")->OnValidate = [this](plat::TField& field) { tblShipmentOrderNoValidate(field); };
  dsShipment_ = std::make_unique<plat::TDataSource>(tblShipment_.get());
  // Also fires while the tables are being opened, before the labels exist; UpdateHeaderView
  // returns early then.
  dsShipment_->OnDataChange = [this](plat::TDataSource&, plat::TField*) { UpdateHeaderView(); };

  tblShipDet_ = LedgerTable(db, "tblShipDet", "ShipDet.DAT");
  kestro::TKESTROTable& lines = *tblShipDet_;
  AddSchemaFields(lines, "ShipDet", "ShipmentID;Seq;OrderID;QtyShipped;UnitPrice;ItemOvDesc;LotNo");
  lines.AddField<plat::TStringField>("ItemNo", plat::fkCalculated, 20);
  lines.AddField<plat::TStringField>("ItemDescription", plat::fkCalculated, 60);
  lines.AddField<plat::TFloatField>("QtyOnOrder", plat::fkCalculated, 0);
  if (auto* price = dynamic_cast<plat::TCurrencyField*>(lines.FieldByName("UnitPrice"))) {
    // At least two and at most five decimals: 1234.5 shows as 1,234.50, 1.23456 in full and -2.5
    // as (2.50). The edit format drops the grouping and the brackets, so the user edits 1234.50.
    price->SetDisplayFormat("#,###,##0.00###;(#,###,##0.00###)");
    price->SetEditFormat("0.00###");
  }
  lines.OnCalcFields = [this](plat::TDataSet& line) { tblShipDetCalcFields(line); };
  // The index starts with the master field, so the table shows just the lines of the current
  // header, in Seq order.
  lines.SetIndexFieldNames("ShipmentID;Seq");
  lines.SetMasterSource(dsShipment_.get());
  lines.SetMasterFields("ShipmentID");
  lines.OnEditError = shipment.OnEditError;
  // Lines come from the order only.
  lines.BeforeInsert = [](plat::TDataSet&) { plat::Abort(); };
  // BuildShipmentLines is handed the database and not this table, so these two refusals do not
  // stand in the way of rebuilding the lines.
  lines.BeforeDelete = [](plat::TDataSet&) { plat::Abort(); };
  lines.BeforeEdit = [this](plat::TDataSet&) {
    // Edits made while Abandon puts the old lines back must not count as user changes: they would
    // put the header into edit again and take a fresh snapshot.
    if (restoring_)
      return;
    // The order matters. On a posted shipment the header's BeforeEdit aborts here, so the line
    // stays unchanged and no snapshot is taken. The snapshot then reads the stored lines before
    // this edit alters them.
    HeaderIntoEdit();
    TakeSnapshot();
  };
  // Each line is flushed as it is posted, so a finished line does not wait in the buffers until
  // the window closes.
  lines.AfterPost = [this](plat::TDataSet&) { tblShipDet_->FlushBuffers(); };
  dsShipDet_ = std::make_unique<plat::TDataSource>(tblShipDet_.get());
}

// Lays out the controls on the data sources made by BuildFields, which therefore has to run first.
void TfrmShipment::BuildWindow() {
  auto* layout = new QVBoxLayout(this);
  auto* header = new QGridLayout;
  plat::TDataSource* source = dsShipment_.get();
  header->addWidget(new QLabel(QStringLiteral("Customer:"), this), 0, 0);
  txtCustomer_ = new QLabel(this);
  txtCustomer_->setObjectName(QStringLiteral("txtCustomer"));
  header->addWidget(txtCustomer_, 0, 1, 1, 3);
  editOrderNo_ = AddFieldBox(header, source, "Order no.:", "OrderNo", 1);
  AddDotsButton(header, "btnOrderNo", 1, 2, [this] { btnOrderNoClick(); });
  lblPosted_ = new QLabel(QStringLiteral("POSTED"), this);
  lblPosted_->setObjectName(QStringLiteral("lblPosted"));
  header->addWidget(lblPosted_, 1, 3);
  editShippedDate_ = AddFieldBox(header, source, "Date:", "ShippedDate", 2);
  AddDotsButton(header, "btnShippedDate", 2, 2, [this] { btnShippedDateClick(); });
  lblInvoiceNo_ = new QLabel(this);
  lblInvoiceNo_->setObjectName(QStringLiteral("lblInvoiceNo"));
  header->addWidget(lblInvoiceNo_, 2, 3);
  editGLPeriod_ = AddFieldBox(header, source, "Period:", "GLPeriod", 3);
  editGLPeriod_->setMaxLength(2);
  AddFieldBox(header, source, nullptr, "GLYear", 3, 2);
  header->addWidget(new QLabel(QStringLiteral("Ship-to:"), this), 4, 0);
  txtShipto_ = new QLabel(this);
  txtShipto_->setObjectName(QStringLiteral("txtShipto"));
  header->addWidget(txtShipto_, 4, 1, 1, 3);
  txtShipToAddress_ = new QLabel(this);
  txtShipToAddress_->setObjectName(QStringLiteral("txtShipToAddress"));
  header->addWidget(txtShipToAddress_, 5, 1, 1, 3);
  header->addWidget(new QLabel(QStringLiteral("Address:"), this), 6, 0);
  txtAddress_ = new QLabel(this);
  txtAddress_->setObjectName(QStringLiteral("txtAddress"));
  header->addWidget(txtAddress_, 6, 1, 1, 3);
  cboWarehouse_ = AddLookupBox(header, source, "Warehouse:", "cboWarehouse",
                               dmLookUps ? dmLookUps->dsWarehse : nullptr, "WarehouseID", "WarehouseName", 7);
  AddFieldBox(header, source, "Description:", "Description", 8, 1, 3);
  AddLookupBox(header, source, "Carrier:", "cboCarrier", dmLookUps ? dmLookUps->dsCarrier : nullptr, "CarrierID",
               "CarrierName", 9);
  header->addWidget(new QLabel(QStringLiteral("Freight:"), this), 10, 0);
  cboFrtPaymentMethod_ = new QComboBox(this);
  cboFrtPaymentMethod_->setObjectName(QStringLiteral("cboFrtPaymentMethod"));
  // The methods are added in number order, so list index and stored method differ by one: method 3
  // sits at index 2. UpdateHeaderView subtracts the one and cboFrtPaymentMethodChange adds it
  // back.
  for (int method = 1; method <= 4; ++method)
    cboFrtPaymentMethod_->addItem(plat::ToQString(FreightText(method)));
  // The activated signal comes from a choice by the user and not from setCurrentIndex. With a
  // signal that fires on both, merely showing a record in UpdateHeaderView would put the header
  // into edit.
  QObject::connect(cboFrtPaymentMethod_, &QComboBox::activated, this,
                   [this](int index) { plat::Guard([&] { cboFrtPaymentMethodChange(index); }); });
  header->addWidget(cboFrtPaymentMethod_, 10, 1);
  auto* printed = new plat::TDBCheckBox(this);
  printed->setObjectName(QStringLiteral("chkBillOfLadingPrinted"));
  printed->setText(QStringLiteral("Bill of Lading Printed"));
  printed->SetDataSource(source);
  printed->SetDataField("BillOfLadingPrinted");
  header->addWidget(printed, 10, 2, 1, 2);
  layout->addLayout(header);
  // Page Down from any header box goes into the lines.
  for (QWidget* box : findChildren<QWidget*>())
    if (box->focusPolicy() != Qt::NoFocus)
      box->installEventFilter(this);

  // Created after the loop above, so the grid does not get the event filter and keeps its own
  // handling of Page Down.
  grid_ = new plat::TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  grid_->SetDataSource(dsShipDet_.get());
  struct TShipGridColumn {
    const char* Field;
    const char* Title;
    int Width;
    bool ReadOnly;
  } columns[] = {{"QtyShipped", "Qty Shipped", 60, false},     {"QtyOnOrder", "Qty on Order", 60, true},
                 {"ItemNo", "Item no.", 80, true},              {"ItemDescription", "Description", 200, true},
                 {"LotNo", "Lot no.", 60, false},               {"UnitPrice", "Unit Price", 80, false},
                 {"ItemOvDesc", "Override Description", 200, false}};
  // The columns must stay in the order of the colQtyShipped to colOverride enum, because
  // GridKeyDown compares the grid's selected index with those values. The read-only columns are
  // the calculated ones, which have nowhere to store typed text.
  for (const TShipGridColumn& column : columns) {
    plat::TColumn& added = grid_->AddColumn(column.Field);
    added.SetTitle(column.Title);
    // Adding 0.5 before the cast rounds to the nearest pixel: at a scale of 1.33 a width of 60
    // gives 79.8 and becomes 80, not 79.
    added.SetWidth(static_cast<int>(column.Width * ScreenScale + 0.5));
    added.SetReadOnly(column.ReadOnly);
  }
  grid_->OnKeyDown = [this](plat::TDBGrid&, int& key, Qt::KeyboardModifiers modifiers) { GridKeyDown(key, modifiers); };
  ReturnToFirstCellOnExit(*grid_, *tblShipDet_);
  grid_->SizeToRows(5);
  layout->addWidget(grid_);
  // The returned button is kept because tblShipmentOrderNoValidate asks whether it has the focus.
  btnCancel_ = AddDocumentFoot(this, layout, [this] { btnOKClick(); }, [this] { btnCancelClick(); },
                             {.Help = [] { Desktop().ShowHelp(kShipmentHelpContext); }});
  // Data changes raised while the tables opened were ignored for want of labels, so the header is
  // filled once by hand.
  UpdateHeaderView();
}

// Fills the parts of the header that are not bound to a field by a data control, working them out
// from the current shipment each time. Its look-ups move the current record of the shared customer
// table and of tblSOrder_.
void TfrmShipment::UpdateHeaderView() {
  if (!lblPosted_)
    return;  // the tables open before the window is laid out
  plat::TDataSet& shipment = *tblShipment_;
  const bool posted = shipment.FieldByName("Posted")->AsBoolean();
  lblPosted_->setVisible(posted);
  const std::string invoice = shipment.FieldByName("InvoiceNo")->AsString();
  lblInvoiceNo_->setVisible(!invoice.empty());
  lblInvoiceNo_->setText(QStringLiteral("Invoice no.: ") + plat::ToQString(invoice));
  const plat::Variant customerID = shipment.FieldByName("CustomerID")->AsVariant();
  const bool found = LocateLookUp(dmLookUps ? dmLookUps->tblCustomer : nullptr, "CustomerID", customerID);
  txtCustomer_->setText(found ? plat::ToQString(dmLookUps->tblCustomer->FieldByName("CustomerNo")->AsString() + "  " +
                                                dmLookUps->tblCustomer->FieldByName("CustomerName")->AsString())
                              : QString());
  txtAddress_->setText(found ? plat::ToQString(dmLookUps->tblCustomer->FieldByName("Address")->AsString()) : QString());
  // "Same" when the order names no ship-to with a name or an address.
  std::string shipto, shiptoAddress;
  const plat::Variant orderID = shipment.FieldByName("OrderID")->AsVariant();
  // The ship-to is reached through the order, as the shipment stores none: the order gives the
  // ShiptoID, which is then sought among the ship-tos of the order's own customer. If a step finds
  // nothing, both texts stay empty.
  if (!orderID.IsNullOrEmpty() && tblSOrder_->Locate("OrderID", orderID, {})) {
    const plat::Variant shiptoID = tblSOrder_->FieldByName("ShiptoID")->AsVariant();
    if (!shiptoID.IsNullOrEmpty()) {
      // The ship-to table is opened for this one look-up and closed again, so it reflects what is
      // stored at each update.
      auto shiptos = ShiptoChoices(main_.Database());
      shiptos->Open();
      RestrictShiptos(*shiptos, tblSOrder_->FieldByName("CustomerID")->AsVariant());
      if (shiptos->Locate("ShiptoID", shiptoID, {})) {
        shipto = shiptos->FieldByName("ShipToName")->AsString();
        shiptoAddress = shiptos->FieldByName("ShiptoAddress")->AsString();
      }
      shiptos->Close();
    }
  }
  // A ship-to with an address but no name leaves this label blank, and the address appears in the
  // label below it.
  txtShipto_->setText(plat::ToQString(shipto.empty() && shiptoAddress.empty() ? std::string("Same") : shipto));
  txtShipToAddress_->setText(plat::ToQString(shiptoAddress));
  const int freight = shipment.FieldByName("FrtPaymentMethod")->AsInteger();
  // Stored methods 1 to 4 become list index 0 to 3. An empty field reads as 0 and gives -1, which
  // shows no selection.
  cboFrtPaymentMethod_->setCurrentIndex(freight >= 1 && freight <= 4 ? freight - 1 : -1);
  const std::string number = shipment.FieldByName("OrderNo")->AsString();
  // A new record keeps its general title until an order is taken. An existing record without an
  // order number leaves the title as it was.
  if (shipment.State() == plat::dsInsert && orderID.IsNullOrEmpty())
    setWindowTitle(QStringLiteral("New Shipment"));
  else if (!number.empty())
    setWindowTitle(QStringLiteral("Shipment of Order ") + plat::ToQString(number));
}

// The starting values are filled in by tblShipmentNewRecord, which the table calls for the new
// record.
void TfrmShipment::NewShipment() { StartDocument(*tblShipment_); }

bool TfrmShipment::OpenShipment(std::int32_t id) {
  if (!tblShipment_->Locate("ShipmentID", plat::Variant(id), {}))
    return false;
  // Both start out equal, so Abandon sees no moved count until another order is chosen.
  openingOrderID_ = chosenOrderID_ = tblShipment_->FieldByName("OrderID")->AsInteger();
  UpdateHeaderView();
  return true;
}

// Gives a new shipment its identifier and defaults. The identifier is taken now and not on
// posting, because BuildShipmentLines stores lines under it while the header is still being
// entered.
void TfrmShipment::tblShipmentNewRecord() {
  plat::TDataSet& shipment = *tblShipment_;
  shipment.FieldByName("ShipmentID")->SetAsInteger(TakeShipmentID(main_.Database()));
  const plat::TDateTime today = plat::Today();
  shipment.FieldByName("ShippedDate")->SetAsDateTime(today);
  shipment.FieldByName("Posted")->SetAsBoolean(false);
  shipment.FieldByName("BillOfLadingPrinted")->SetAsBoolean(false);
  const TPeriod period = DefaultPeriod(*main_.tblCompany, today);
  shipment.FieldByName("GLPeriod")->SetAsInteger(period.Period);
  shipment.FieldByName("GLYear")->SetAsInteger(period.Year);
  if (dmLookUps) {
    plat::TDataSet& warehouses = OpenLookUp(dmLookUps->tblWarehse);
    // The first warehouse in the look-up serves as the default. With no warehouses the field stays
    // empty, and being required it has to be filled before the header can be stored.
    warehouses.First();
    if (!warehouses.IsEmpty())
      shipment.FieldByName("WarehouseID")->SetAsInteger(warehouses.FieldByName("WarehouseID")->AsInteger());
  }
  // Zero stands for no order, so choosing the first order passes 0 to MoveShipmentCount as the
  // order to take the count from.
  openingOrderID_ = chosenOrderID_ = 0;
}

// The one place where a posted shipment is refused. HeaderIntoEdit goes through Edit, so the Abort
// raised here also stops line edits, taking an order from the search and freight changes.
void TfrmShipment::tblShipmentBeforeEdit() {
  if (tblShipment_->FieldByName("Posted")->AsBoolean()) {
    plat::MessageDlg(kPostedShipmentMessage, plat::mtInformation, plat::mbOK);
    plat::Abort();
  }
}

// Only a browsing header is put into edit; one being inserted or already edited is left alone, so
// callers may call this before every change.
void TfrmShipment::HeaderIntoEdit() {
  if (tblShipment_->State() == plat::dsBrowse)
    tblShipment_->Edit();
}

// The first call wins, so the snapshot keeps the lines as they were stored before this window
// changed any. A later call must not replace it with altered lines. Even when no lines are stored
// the optional then has a value, which tells Abandon and FormCloseQuery that lines were touched.
void TfrmShipment::TakeSnapshot() {
  if (snapshot_)
    return;
  snapshot_ = StoredShipDetLines(main_.Database(), tblShipment_->FieldByName("ShipmentID")->AsInteger());
}

// Runs when OrderNo is assigned, whether typed or set by code, and takes the order as part of the
// check. It does nothing while TakeOrder fills in the number of an order already taken, or when
// the focus has gone to Cancel, where an unfinished number should not hold the user back.
void TfrmShipment::tblShipmentOrderNoValidate(plat::TField& field) {
  if (taking_ || btnCancel_->hasFocus())
    return;
  const std::string number = field.AsString();
  tblSOrder_->Refresh();
  // A second table is used to search by number, so tblSOrder_ can keep the OrderID index that the
  // other look-ups use.
  auto orders = LedgerTable(main_.Database(), "tblSOrderByNo", "SOrder.DAT");
  orders->SetIndexName("OrderNo");
  orders->Open();
  if (!orders->Locate("OrderNo", plat::Variant(number), {}))
    throw plat::Exception("Order not found");
  const int status = orders->FieldByName("OrderStatus")->AsInteger();
  // An order in another status cannot be shipped. The exception rejects the typed value, so the
  // field does not take on the number.
  if (status != soOnOrder)
    throw plat::Exception(OrderStatusRefusal(number, status));
  // Called last, once number and status have passed, because it changes stored counts and lines
  // and not just this window.
  ChooseOrder(*orders);
}

// Takes the order Order stands on: the count moves over (refused whole when
// either order is held elsewhere), the order's fields are copied and the
// lines built again.
void TfrmShipment::ChooseOrder(plat::TDataSet& order) {
  const std::int32_t orderID = order.FieldByName("OrderID")->AsInteger();
  // The lines are built again: a quantity being typed goes with them.
  if (tblShipDet_->State() != plat::dsBrowse)
    tblShipDet_->Cancel();
  // Comes before any header field is set: if it throws, chosenOrderID_ still names the order that
  // holds the count. Going from order 12 to 15 passes 12 and 15 and then remembers 15. If the
  // window opened on 12, Abandon later hands both to CancelShipmentEntry.
  MoveShipmentCount(main_.Database(), chosenOrderID_, orderID);
  chosenOrderID_ = orderID;
  plat::TDataSet& shipment = *tblShipment_;
  shipment.FieldByName("CustomerID")->SetAsVariant(order.FieldByName("CustomerID")->AsVariant());
  const plat::Variant carrier = order.FieldByName("CarrierID")->AsVariant();
  // A carrier that is empty or below 1 becomes null, so 0 is stored as no carrier while 3 is kept.
  shipment.FieldByName("CarrierID")
      ->SetAsVariant(carrier.IsNullOrEmpty() || carrier.AsInteger() < 1 ? plat::Variant::Null() : carrier);
  shipment.FieldByName("FrtPaymentMethod")->SetAsVariant(order.FieldByName("FrtPaymentMethod")->AsVariant());
  shipment.FieldByName("Description")->SetAsVariant(order.FieldByName("Description")->AsVariant());
  shipment.FieldByName("OrderID")->SetAsInteger(orderID);
  // Has to precede BuildShipmentLines, which replaces the stored lines that the snapshot must
  // preserve.
  TakeSnapshot();
  BuildShipmentLines(main_.Database(), shipment.FieldByName("ShipmentID")->AsInteger(), orderID);
  // Count and lines were changed through the database, so these tables still hold older rows. The
  // order tables are refreshed before the lines, whose calculated fields read them.
  tblSOrder_->Refresh();
  tblSOrdDet_->Refresh();
  tblShipDet_->Refresh();
  tblShipDet_->First();
  UpdateHeaderView();
}

void TfrmShipment::TakeOrder(std::int32_t orderID) {
  if (orderID == 0)
    return;  // an empty search list chose nothing
  // Tried first so that a posted shipment is refused before any count moves or any line is
  // rebuilt.
  HeaderIntoEdit();
  tblSOrder_->Refresh();
  if (!tblSOrder_->Locate("OrderID", plat::Variant(orderID), {}))
    throw plat::Exception("Order not found");
  ChooseOrder(*tblSOrder_);
  // The order is already taken, so setting its number must not run the validation, which would
  // choose the order a second time. The flag is cleared on failure as well; left set, it would let
  // later typed numbers through unchecked.
  taking_ = true;
  try {
    tblShipment_->FieldByName("OrderNo")->SetAsString(tblSOrder_->FieldByName("OrderNo")->AsString());
  } catch (...) {
    taking_ = false;
    throw;
  }
  taking_ = false;
}

void TfrmShipment::btnOrderNoClick() {
  TfrmSalesOrderSearch& search = SalesOrderSearch(main_);
  // Without strict change detection the search's list is refreshed by hand, so that it offers
  // current orders.
  if (!main_.Session().StrictChangeDetection())
    search.RefreshOrders();
  search.SetOrderID(tblShipment_->FieldByName("OrderID")->AsInteger());
  PlaceBelow(&search, editOrderNo_);
  if (search.exec() == QDialog::Accepted)
    TakeOrder(search.GetOrderID());
}

void TfrmShipment::btnShippedDateClick() {
  TfrmCalendar calendar(main_.DateLocale(), this);
  EditDateField(calendar, *tblShipment_->FieldByName("ShippedDate"), editShippedDate_, "Shipped Date");
}

// Steers Enter and Back-tab through the lines; setting key to 0 keeps the grid from acting on the
// key as well. Ctrl+Enter is left to the grid.
void TfrmShipment::GridKeyDown(int& key, Qt::KeyboardModifiers modifiers) {
  const int column = grid_->SelectedIndex();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(modifiers & Qt::ControlModifier)) {
    key = 0;
    // The typed columns in turn: from the first four on to the lot, then
    // the price and the override, from the last to the next line.
    const int next = column < colLotNo ? colLotNo : column < colOverride ? column + 1 : -1;
    // A next value of -1 asks for the following line. It is passed on only while the table is not
    // at its end.
    if (next >= 0 || !tblShipDet_->Eof())
      LinesGridEnter(*grid_, *tblShipDet_, next);
  } else if (key == Qt::Key_Backtab && column == colQtyShipped) {
    // A line being edited is stored before the step back is tried, so its checks run while it is
    // still the current line.
    if (InEdit(*tblShipDet_))
      tblShipDet_->Post();
    if (tblShipDet_->IsEmpty() || tblShipDet_->MoveBy(-1) == 0) {
      key = 0;
      grid_->SetEditorMode(false);
      cboFrtPaymentMethod_->setFocus();
    } else {
      tblShipDet_->MoveBy(1);
    }
  }
}

// Sees the events of the header boxes that can take the focus. Returning true keeps the event from
// the box itself.
bool TfrmShipment::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_PageDown) {
    plat::Guard([&] { EnterGridAtFirstLine(*grid_, *tblShipDet_); });
    return true;
  }
  if (watched == editShippedDate_) {
    if (event->type() == QEvent::MouseButtonDblClick) {
      plat::Guard([&] { btnShippedDateClick(); });
      return true;
    }
    if (DocumentDateKey(event, *tblShipment_->FieldByName("ShippedDate"), [this] { HeaderIntoEdit(); },
                        [this] { btnShippedDateClick(); }))
      return true;
  }
  // The list offers just the four methods, so Delete is how the user returns to none. The cleared
  // field then shows as no selection.
  if (watched == cboFrtPaymentMethod_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    plat::Guard([&] {
      HeaderIntoEdit();
      tblShipment_->FieldByName("FrtPaymentMethod")->Clear();
    });
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmShipment::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Fitting happens on the first showing only, so hiding the window and showing it again keeps the
  // size the user gave it.
  if (!fitted_) {
    fitted_ = true;
    FitListToRows(this, grid_, 5, findChild<QWidget*>(QStringLiteral("Panel1")));
  }
}

void TfrmShipment::cboFrtPaymentMethodChange(int index) {
  HeaderIntoEdit();
  tblShipment_->FieldByName("FrtPaymentMethod")->SetAsInteger(index + 1);
}

// Checks the header before it is stored, in the order period, lines, customer, warehouse. The
// first failure puts the focus where it can be corrected and throws, which stops the post.
void TfrmShipment::tblShipmentBeforePost() {
  plat::TDataSet& shipment = *tblShipment_;
  if (shipment.FieldByName("Posted")->AsBoolean())
    return;
  const TPeriod period{shipment.FieldByName("GLYear")->AsInteger(), shipment.FieldByName("GLPeriod")->AsInteger()};
  try {
    CheckEntryPeriod(*main_.tblCompany, period);
  } catch (...) {
    editGLPeriod_->setFocus();
    throw;
  }
  // The lines are read again so that the test for emptiness goes by what is stored.
  tblShipDet_->Refresh();
  if (tblShipDet_->IsEmpty()) {
    grid_->setFocus();
    throw plat::Exception("Items have not been entered");
  }
  // The customer comes only from the order, so the focus goes to the order number: another order
  // is the way to another customer.
  if (!LocateLookUp(dmLookUps ? dmLookUps->tblCustomer : nullptr, "CustomerID",
                    shipment.FieldByName("CustomerID")->AsVariant())) {
    editOrderNo_->setFocus();
    throw plat::Exception("Customer no longer exists");
  }
  if (!LocateLookUp(dmLookUps ? dmLookUps->tblWarehse : nullptr, "WarehouseID",
                    shipment.FieldByName("WarehouseID")->AsVariant())) {
    cboWarehouse_->setFocus();
    throw plat::Exception("Warehouse no longer exists");
  }
}

// Works out the columns that are not stored in the line: the item's number and description and the
// quantity still on order. Each look-up that fails leaves the matching facts at their defaults,
// and an item that is not found gives empty texts.
void TfrmShipment::tblShipDetCalcFields(plat::TDataSet& line) {
  const plat::Variant orderID = line.FieldByName("OrderID")->AsVariant();
  const plat::Variant seq = line.FieldByName("Seq")->AsVariant();
  TShipLineFacts facts;
  plat::Variant item;
  if (!orderID.IsNullOrEmpty() && tblSOrdDet_->Locate("OrderID;Seq", plat::Variant::Array({orderID, seq}), {})) {
    item = tblSOrdDet_->FieldByName("ItemID")->AsVariant();
    facts.Completed = tblSOrdDet_->FieldByName("Completed")->AsBoolean();
    facts.QtyOrdered = tblSOrdDet_->FieldByName("QtyOrdered")->AsFloat();
    facts.QtyShipped = tblSOrdDet_->FieldByName("QtyShipped")->AsFloat();
  }
  if (!orderID.IsNullOrEmpty() && tblSOrder_->Locate("OrderID", orderID, {})) {
    facts.OrderStatus = tblSOrder_->FieldByName("OrderStatus")->AsInteger();
    // The customer must be found before AllowBackorders is read, since otherwise the look-up table
    // stands on some other customer.
    facts.AllowBackorders =
        LocateLookUp(dmLookUps ? dmLookUps->tblCustomer : nullptr, "CustomerID",
                     tblSOrder_->FieldByName("CustomerID")->AsVariant()) &&
        dmLookUps->tblCustomer->FieldByName("AllowBackorders")->AsBoolean();
  }
  const bool itemFound = LocateLookUp(dmLookUps ? dmLookUps->tblItem : nullptr, "ItemID", item);
  facts.Backorderable = itemFound && dmLookUps->tblItem->FieldByName("Backorderable")->AsBoolean();
  line.FieldByName("ItemNo")->SetAsString(itemFound ? dmLookUps->tblItem->FieldByName("ItemNo")->AsString() : "");
  line.FieldByName("ItemDescription")
      ->SetAsString(itemFound ? dmLookUps->tblItem->FieldByName("ItemDescription")->AsString() : "");
  // ShipQtyOnOrder is told whether the shipment is posted because posting adds this line's
  // quantity to the order line's QtyShipped. With 10 ordered and 4 shipped here, the order line
  // shows 0 shipped before posting and 4 after it, though the shipment line reads 4 both times.
  line.FieldByName("QtyOnOrder")
      ->SetAsFloat(ShipQtyOnOrder(facts, line.FieldByName("QtyShipped")->AsFloat(),
                                  tblShipment_->FieldByName("Posted")->AsBoolean()));
}

// Closes only once Store has returned. If storing is refused the exception passes through,
// closing_ stays false and the window remains open for correction.
void TfrmShipment::btnOKClick() {
  Store();
  closing_ = true;
  close();
}

void TfrmShipment::Store() {
  StoreDocument(*tblShipment_, *tblShipDet_, editOrderNo_, "Key already exists");
  tblSOrder_->FlushBuffers();
  // The list is moved only if the header was really posted from this window; otherwise there is
  // nothing new to point at.
  if (shipmentSaved_)
    PositionListOn("frmShipments", "tblShipment", "ShipmentID", tblShipment_->FieldByName("ShipmentID")->AsInteger());
}

void TfrmShipment::btnCancelClick() {
  Abandon();
  closing_ = true;
  close();
}

void TfrmShipment::Abandon() {
  // Read first, because abandoning a new shipment cancels the record that holds the identifier.
  const std::int32_t id = tblShipment_->FieldByName("ShipmentID")->AsInteger();
  const bool moved = chosenOrderID_ != openingOrderID_;
  // There is something to put back when lines were touched or the count moved to another order.
  // Otherwise no stored data needs restoring. The restoring_ flag goes along so that the line
  // events can tell restoring from typing.
  AbandonDocument(*tblShipment_, *tblShipDet_, snapshot_.has_value() || moved, restoring_, [&] {
    CancelShipmentEntry(main_.Database(), id, openingOrderID_, chosenOrderID_, snapshot_);
  });
  // With both orders equal again and no snapshot, a second call finds nothing left to undo.
  chosenOrderID_ = openingOrderID_;
  snapshot_.reset();
}

// The snapshot is passed along because lines are stored as they are left: both tables may be idle
// although the entry has already changed stored data.
bool TfrmShipment::FormCloseQuery() {
  return DocumentMayClose(*tblShipment_, *tblShipDet_, snapshot_.has_value(), [this] { Store(); },
                          [this] { Abandon(); });
}

void TfrmShipment::closeEvent(QCloseEvent* event) {
  plat::AnswerCloseEvent(event, closing_, [this] { return FormCloseQuery(); });
}

}  // namespace qv7
