/*
 * Edits one sales order: a header record, its lines, and a ship-to list that follows the customer.
 * Most of the work hangs on dataset and field events: a new item brings its price and tax codes, a
 * stored or deleted line moves the order's amount and taxes, and a new customer brings other tax
 * rates. CachedTaxes holds the taxes already contained in OrderAmount, so it must be renewed
 * whenever the amount is, or the next change subtracts the wrong sum. The old amount and tax codes
 * of a line are noted when its change starts and consumed after it is written. CopySalesOrder
 * fills a new window through the same field events.
 */
#include "app/sales_orders/SalesOrderForm.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/inventory/ItemSearchForm.h"
#include "app/ledger/DocumentWindow.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PostingLines.h"
#include "app/payables/EntryBoxes.h"
#include "app/receivables/CustomerForm.h"
#include "app/receivables/CustomerSearchForm.h"
#include "app/receivables/DocumentLookUps.h"
#include "app/sales_orders/OrderLineKeys.h"
#include "app/shell/main/CalendarForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "app/shell/main/SharedServices.h"
#include "engine/components/EngineError.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROParams.h"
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

const TOrderKind kSalesOrderKind{"New (copied) Sales Order", "NumberOfShipments", "Shipment(s)", "frmSalesOrders",
                                 "tblSOrder", SalesOrderStatusText};

// The lookup module's tables an order dialog reads.
kestro::TKESTROTable* SOLookUp(kestro::TKESTROTable* TdmLookUps::* table) {
  // The pointer to member lets callers name a table without touching the module, which may not
  // exist; they then get null.
  return dmLookUps ? dmLookUps->*table : nullptr;
}

}  // namespace

TfrmSalesOrder::TfrmSalesOrder(TfrmQV7& main) : TOrderWindow(main, kSalesOrderKind) {
  setObjectName(QStringLiteral("frmSalesOrder"));
  // The window deletes itself when closed, so it must be created with new, and pointers to it end
  // with the close.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromLatin1(kSalesOrderCaption));
  if (dmLookUps)
    for (kestro::TKESTROTable* table : {dmLookUps->tblTax, dmLookUps->tblCustomer, dmLookUps->tblItem,
                                        dmLookUps->tblCarrier, dmLookUps->tblCurrency})
      OpenLookUp(table);
  // The order matters: the line fields are tied to the header table and its data source, which
  // BuildFields creates. Fields and events must also be in place before OpenAndBuild opens the
  // tables.
  BuildFields();
  BuildLineFields();
  tblShipto_->Open();
  OpenAndBuild([this] { BuildWindow(); });
}

TfrmSalesOrder::~TfrmSalesOrder() {
  // The tables and data sources are members, and C++ destroys them before the base class deletes
  // the child boxes and grid built on them. The release therefore belongs in this body, where both
  // still exist.
  ReleaseDocumentWindow(this, *dsSOrder_, {tblSOrdDet_.get(), tblSOrder_.get(), tblShipto_.get()}, grid_);
}

void TfrmSalesOrder::BuildFields() {
  kestro::TKESTRODatabase& db = main_.Database();
  tblSOrder_ = LedgerTable(db, "tblSOrder", "SOrder.DAT");
  AddSchemaFields(*tblSOrder_, "SOrder",
                  "OrderID;OrderNo;OrderDate;RequestedShipDate;CustomerID;ShiptoID;PurchaseOrderNo;CarrierID;"
                  "FrtPaymentMethod;OrderStatus;PkSlipPrinted;Description;OrderAmount;Tax1ID;Tax2ID;Tax1Code;"
                  "Tax2Code;Tax1Rate;Tax2Rate;TaxableAmount1;TaxableAmount2;TaxableAmount3;TaxableAmtCode1;"
                  "TaxableAmtCode2;TaxableAmtCode3;NumberOfShipments");
  plat::TField* number = SetUpOrderHeader("OrderNo", "CustomerID", "Customer", "RequestedShipDate");
  // Without this reset a new order would start with the line number and taxes of the order shown
  // before it, and the first change of customer would subtract those old taxes from its amount.
  tblSOrder_->BeforeInsert = [this](plat::TDataSet&) {
    NextSeq = 1;
    CachedTaxes = {};
  };
  tblSOrder_->OnNewRecord = [this](plat::TDataSet&) { tblSOrderNewRecord(); };
  tblSOrder_->BeforeEdit = [this](plat::TDataSet&) { tblSOrderBeforeEdit(); };
  tblSOrder_->BeforePost = [this](plat::TDataSet&) { tblSOrderBeforePost(); };
  plat::TField* customer = tblSOrder_->FieldByName("CustomerID");
  // OnValidate can refuse the new customer by raising; the follow-ups in OnChange are for a value
  // that was accepted.
  customer->OnValidate = [this](plat::TField& field) { tblSOrderCustomerIDValidate(field); };
  customer->OnChange = [this](plat::TField&) { tblSOrderCustomerIDChange(); };
  // Setting a tax ID is enough to bring its code and rate into the header.
  // tblSOrderCustomerIDChange relies on this.
  tblSOrder_->FieldByName("Tax1ID")->OnChange = [this](plat::TField&) { CopyTaxCodeAndRate(*tblSOrder_, 1); };
  tblSOrder_->FieldByName("Tax2ID")->OnChange = [this](plat::TField&) { CopyTaxCodeAndRate(*tblSOrder_, 2); };
  number->OnValidate = [this](plat::TField&) {
    if (DocumentsCounted())
      throw plat::Exception("Order no. cannot be changed... \rShipment(s) already exist.\rPress Esc to undo");
  };
  dsSOrder_ = std::make_unique<plat::TDataSource>(tblSOrder_.get());
  // This can fire while the window is still being built; UpdateHeaderView guards against that.
  dsSOrder_->OnDataChange = [this](plat::TDataSource&, plat::TField*) { UpdateHeaderView(); };

  tblShipto_ = ShiptoChoices(db);
  dsShipto_ = std::make_unique<plat::TDataSource>(tblShipto_.get());

  // An order without lines gives a null maximum, not a row count of 0.
  qryLastDetailLineNo_ = DatabaseQuery(db, {"SELECT max(Seq) FROM SOrdDet", "WHERE OrderID=:OrderID"});
}

void TfrmSalesOrder::BuildLineFields() {
  tblSOrdDet_ = LedgerTable(main_.Database(), "tblSOrdDet", "SOrdDet.DAT");
  kestro::TKESTROTable& lines = *tblSOrdDet_;
  AddSchemaFields(lines, "SOrdDet", "OrderID;Seq;QtyOrdered;QtyShipped;Completed;ItemID;UnitPrice;TaxCodes;ItemOvDesc");
  // Calculated fields are not stored in the table; tblSOrdDetCalcFields fills them from the
  // lookups and the line.
  lines.AddField<plat::TStringField>("ItemNo", plat::fkCalculated, 20);
  lines.AddField<plat::TStringField>("ItemDescription", plat::fkCalculated, 60);
  auto* extAmount = lines.AddField<plat::TCurrencyField>("ExtAmount", plat::fkCalculated, 0);
  extAmount->SetDisplayFormat(kMoneyFormat);
  extAmount->SetEditFormat("0.00#");
  SetUpOrderLines(lines, *tblSOrder_, *dsSOrder_, "UnitPrice", "ItemID", "Item no.", "QtyShipped",
                  [this](plat::TDataSet& line) { tblSOrdDetCalcFields(line); });
  SetUpLineEvents();
  plat::TField* item = lines.FieldByName("ItemID");
  item->OnValidate = [this](plat::TField& field) {
    // Cancel must be able to put a line back as it was, even if shipments are counted or its item
    // would no longer pass the check.
    if (restoring_)
      return;
    if (DocumentsCounted())
      throw plat::Exception("Item cannot be changed... \r" + DocumentsExist());
    // The second argument tells whether the user is in the description column. The grid is tested
    // for null because this event is set before the grid is built. The callback returns the cursor
    // to the item column.
    if (LineCheck)
      CheckChosenItem(field.AsVariant(), grid_ && grid_->SelectedIndex() == colDescription,
                      [this] { grid_->SetSelectedIndex(colItem); });
  };
  item->OnChange = [this](plat::TField&) {
    // On a restore the default price and tax codes would overwrite the ones the line had.
    if (!restoring_)
      tblSOrdDetItemIDChange();
  };
  dsSOrdDet_ = std::make_unique<plat::TDataSource>(tblSOrdDet_.get());
}

void TfrmSalesOrder::BuildWindow() {
  auto* layout = new QVBoxLayout(this);
  auto* header = new QGridLayout;
  plat::TDataSource* source = dsSOrder_.get();
  AddNumberRow(header, source, "OrderNo", "chkPkSlipPrinted", "Pk Slip Printed", "PkSlipPrinted",
               {"Quote", "On Order", "Completed", "Cancelled"});

  // The number box's Enter is its own: to the PO box once a customer is shown.
  editCustomerNo_ = AddOrderPartyRow(this, header, source, 1, "Customer:", "editCustomerNo", "cboCustomer",
                                     dmLookUps ? dmLookUps->dsCustomer : nullptr, "CustomerID",
                                     "CustomerName;CustomerNo", "btnCustomer", [this] { btnCustomerClick(); });
  editPurchaseOrderNo_ = AddFieldBox(header, source, "PO:", "PurchaseOrderNo", 2);
  editPurchaseOrderNo_->setToolTip(QStringLiteral("Purchase Order no."));
  txtAddress_ = new QLabel(this);
  txtAddress_->setObjectName(QStringLiteral("txtAddress"));
  header->addWidget(txtAddress_, 3, 1, 1, 3);
  cboShipto_ = AddLookupBox(header, source, "Ship-to:", "cboShipto", dsShipto_.get(), "ShiptoID",
                            "ShipToName;ShipToAddressLine1", 4);
  AddDotsButton(header, "btnShipto", 4, 2, [this] { btnShiptoClick(); });
  lblShiptoSame_ = new QLabel(QStringLiteral("Same"), this);
  lblShiptoSame_->setObjectName(QStringLiteral("lblShiptoSame"));
  header->addWidget(lblShiptoSame_, 4, 3);
  txtShipToAddress_ = new QLabel(this);
  txtShipToAddress_->setObjectName(QStringLiteral("txtShipToAddress"));
  header->addWidget(txtShipToAddress_, 5, 1, 1, 3);
  plat::TDBEdit* amount = AddFieldBox(header, source, "Amount:", "OrderAmount", 6);
  // The amount is kept by the line and customer events, so it can't be typed. Click focus leaves
  // it out of the Tab order but still lets its text be selected.
  amount->setReadOnly(true);
  amount->setFocusPolicy(Qt::ClickFocus);
  txtCurrencyName_ = new QLabel(this);
  txtCurrencyName_->setObjectName(QStringLiteral("txtCurrencyName"));
  header->addWidget(txtCurrencyName_, 6, 2);
  editOrderDate_ = AddFieldBox(header, source, "Date:", "OrderDate", 7);
  AddDotsButton(header, "btnOrderDate", 7, 2, [this] { btnOrderDateClick(); });
  editRequestedShipDate_ = AddFieldBox(header, source, "Req. Ship:", "RequestedShipDate", 8);
  AddDotsButton(header, "btnRequestedShipDate", 8, 2, [this] { btnRequestedShipDateClick(); });
  // The filter gives eventFilter the date keys before the boxes handle them.
  for (QWidget* date : {static_cast<QWidget*>(editOrderDate_), static_cast<QWidget*>(editRequestedShipDate_)})
    date->installEventFilter(this);
  cboCarrier_ = AddLookupBox(header, source, "Carrier:", "cboCarrier", dmLookUps ? dmLookUps->dsCarrier : nullptr,
                             "CarrierID", "CarrierName", 9);
  AddFieldBox(header, source, "Description:", "Description", 10, 1, 3);
  cboFrtPaymentMethod_ = AddOrderFreightRow(this, header, 11, [this](int index) { cboFrtPaymentMethodChange(index); });
  layout->addLayout(header);

  // The positions must match the column enum: QtyOrdered is 0, ItemNo 1, ItemDescription 2 and
  // Completed 8. The key handling compares column numbers, so a column moved here sends Enter and
  // the item search to the wrong place.
  AddLineGrid(layout, dsSOrdDet_.get(),
              {{"QtyOrdered", "Quantity", 60},
               {"ItemNo", "Item", 80},
               {"ItemDescription", "Description", 200},
               {"UnitPrice", "Unit Price", 80},
               {"ExtAmount", "Amount", 80},
               {"ItemOvDesc", "Override Description", 200},
               {"QtyShipped", "Qty Shipped", 60},
               {"QtyOnBackorder", "Qty on B/O", 60},
               {"Completed", "Completed", 60}});

  // Created late on purpose of order: UpdateHeaderView takes a non-null lblTaxes_ as the sign that
  // the boxes it writes to exist.
  lblTaxes_ = new QLabel(this);
  lblTaxes_->setObjectName(QStringLiteral("lblTaxes"));
  layout->addWidget(lblTaxes_);
  // Kept because LineBeforePost checks whether this button has the focus.
  btnCancel_ = AddDocumentFoot(this, layout, [this] { btnOKClick(); }, [this] { btnCancelClick(); },
                             {.Help = [] { Desktop().ShowHelp(kSalesOrderHelpContext); }});
  // Refreshes asked for before the tax label existed returned at once, so the header is shown
  // here.
  UpdateHeaderView();
}

// Works out the display values of one line. The back order depends on the line, the order's status
// and shipment count, the customer and the item, so these are gathered as plain facts and
// QtyOnBackorder decides.
void TfrmSalesOrder::tblSOrdDetCalcFields(plat::TDataSet& line) {
  const plat::Variant item = line.FieldByName("ItemID")->AsVariant();
  kestro::TKESTROTable* items = SOLookUp(&TdmLookUps::tblItem);
  ShowLineItem(line, items, "ItemID", "ItemNo", "ItemDescription", "UnitPrice");
  plat::TDataSet& order = *tblSOrder_;
  TOrderLineFacts facts;
  facts.NumberOfShipments = order.FieldByName("NumberOfShipments")->AsInteger();
  facts.OrderStatus = order.FieldByName("OrderStatus")->AsInteger();
  facts.Completed = line.FieldByName("Completed")->AsBoolean();
  const plat::Variant allow = OpenLookUp(SOLookUp(&TdmLookUps::tblCustomer))
                                  .Lookup("CustomerID", order.FieldByName("CustomerID")->AsVariant(), "AllowBackorders");
  // A customer not found, or one with an empty flag, counts as not allowing back orders. The
  // item's flag below is treated the same way.
  facts.AllowBackorders = !allow.IsNullOrEmpty() && allow.AsBoolean();
  if (items && !item.IsNullOrEmpty()) {
    const plat::Variant flag = OpenLookUp(items).Lookup("ItemID", item, "Backorderable");
    facts.Backorderable = !flag.IsNullOrEmpty() && flag.AsBoolean();
  }
  facts.QtyOrdered = line.FieldByName("QtyOrdered")->AsFloat();
  facts.QtyShipped = line.FieldByName("QtyShipped")->AsFloat();
  // The posted state is a flag set when the order is opened or started, so that calculating a line
  // doesn't need a query of its own.
  ShowBackorder(line, QtyOnBackorder(facts, postedDocument_));
}

void TfrmSalesOrder::GridKeyDown(int& key, Qt::KeyboardModifiers modifiers) {
  const int column = grid_->SelectedIndex();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (GridEditKey(key, modifiers, "ItemID"))
    return;
  if (enter) {
    // Clearing the key marks it as taken, so the grid doesn't also act on Enter.
    key = 0;
    // The line's last column: Unit Price (Override Description when
    // maximized), or Completed once shipments exist.
    const int last = DocumentsCounted() ? colCompleted : isMaximized() ? colOverride : colUnitPrice;
    // -1 means the line has no further column. In a normal window without shipments, Enter goes
    // from Quantity through Item and Description to Unit Price and then ends the line. With
    // shipments it jumps from Unit Price to Completed and ends there. Maximized with shipments, it
    // goes from Unit Price to Override Description, then to Completed.
    int next = column + 1;
    if (column >= last)
      next = -1;
    else if (isMaximized() && column == colUnitPrice)
      next = colOverride;
    else if (column >= colUnitPrice)
      next = colCompleted;
    LinesGridEnter(*grid_, *tblSOrdDet_, next);
  } else {
    // The flag is true just in the case where Unit Price is the line's last column: not maximized
    // and no shipments counted.
    OrderLineTabKey(*grid_, *tblSOrdDet_, key, !isMaximized() && !DocumentsCounted(), colUnitPrice,
                    cboFrtPaymentMethod_);
  }
}

bool TfrmSalesOrder::eventFilter(QObject* watched, QEvent* event) {
  // The keys that belong to the whole window come first, so a box can't use them up.
  if (OrderWindowKey(watched, event))
    return true;
  const bool keyPress = event->type() == QEvent::KeyPress;
  // This stands before the key press test because the helper is given the number box's other
  // events too. An empty result means it left the event alone and the checks below go on; a value
  // is the filter's final answer.
  if (watched == editCustomerNo_)
    if (const std::optional<bool> taken = CustomerBoxEvent(
            event, *tblSOrder_, [this](char key) { editCustomerNoKey(key); }, [this] { UpdateHeaderView(); }))
      return *taken;
  if (!keyPress)
    return QWidget::eventFilter(watched, event);
  if (PartyBoxEnter(watched, event, editCustomerNo_, editPurchaseOrderNo_))
    return true;
  // Both date boxes share one handler. The flag is captured by value and picks the matching field
  // and calendar.
  if (watched == editOrderDate_ || watched == editRequestedShipDate_) {
    const bool ordered = watched == editOrderDate_;
    if (DocumentDateKey(
            event, *tblSOrder_->FieldByName(ordered ? "OrderDate" : "RequestedShipDate"), [this] { HeaderIntoEdit(); },
            [this, ordered] { ordered ? btnOrderDateClick() : btnRequestedShipDateClick(); }))
      return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmSalesOrder::editCustomerNoKey(char key) {
  // An empty result means nothing was picked, and the order keeps its customer.
  if (const std::optional<std::int32_t> chosen = PickDocumentCustomer(
          main_, this, editCustomerNo_, tblSOrder_->FieldByName("CustomerID")->AsInteger(), key))
    SetCustomer(*chosen);
}

void TfrmSalesOrder::SetCustomer(std::int32_t customerID) {
  // The header must be in edit before a field is assigned. The assignment then runs the customer's
  // validation and, if accepted, the change of taxes and ship-to list.
  HeaderIntoEdit();
  tblSOrder_->FieldByName("CustomerID")->SetAsInteger(customerID);
}

void TfrmSalesOrder::PickLineItem(char firstKey) {
  if (const std::optional<std::int32_t> chosen =
          PickSoldItem(main_, *grid_, grid_->SelectedIndex() == colDescription,
                       tblSOrdDet_->FieldByName("ItemID")->AsInteger(), firstKey))
    SetLineItem(*chosen);
}

// As with the customer, the assignment does the rest: the item is checked, then its default price
// and tax codes are filled in. A refusal reaches the caller as an exception.
void TfrmSalesOrder::SetLineItem(std::int32_t itemID) {
  LineIntoEdit(*tblSOrdDet_);
  tblSOrdDet_->FieldByName("ItemID")->SetAsInteger(itemID);
}

void TfrmSalesOrder::NewOrder() { StartDocument(*tblSOrder_); }

bool TfrmSalesOrder::OpenOrder(std::int32_t id) {
  // False means no stored order has this ID; the lines and the view are then not refreshed.
  if (!tblSOrder_->Locate("OrderID", plat::Variant(id), {}))
    return false;
  FilterShiptos(tblSOrder_->FieldByName("CustomerID")->AsVariant());
  // Set before the lines are read again, because their back order quantities are calculated from
  // it.
  postedDocument_ = qv7::HasPostedShipment(main_.Database(), id);
  tblSOrdDet_->Refresh();
  ShowOrderTaxes();
  UpdateHeaderView();
  return true;
}

// Computes the taxes from the taxable amounts stored in the header, without going through the
// lines. This sets the starting point from which later line and customer changes are reckoned, so
// it has to run whenever another order is opened.
void TfrmSalesOrder::ShowOrderTaxes() {
  CachedTaxes = TaxesOf(*tblSOrder_, TTaxBuckets::Read(*tblSOrder_));
  lblTaxes_->setText(plat::ToQString(TaxesLabelText(*tblSOrder_, CachedTaxes)));
}

void TfrmSalesOrder::UpdateHeaderView() {
  // Data changes arrive before the boxes exist and while the table is closed; in both cases there
  // is nothing to show.
  if (!lblTaxes_ || !tblSOrder_->Active())
    return;
  plat::TDataSet& order = *tblSOrder_;
  // Cleared first, so an order without a customer doesn't keep the currency name of the one
  // before.
  txtCurrencyName_->clear();
  if (plat::TDataSet* customer =
          ShowDocumentCustomer(order, *tblShipto_, {editCustomerNo_, txtAddress_, txtShipToAddress_, lblShiptoSame_})) {
    const plat::Variant currency = customer->FieldByName("CurrencyID")->AsVariant();
    txtCurrencyName_->setText(
        plat::ToQString(LookUpText(SOLookUp(&TdmLookUps::tblCurrency), "CurrencyID", currency, "CurrencyName")));
  }
  ShowStatusAndFreight();
  ShowDocumentCaption(this, order, "OrderNo", "New (copied) Sales Order", "New Sales Order", "Sales Order ");
}

void TfrmSalesOrder::FilterShiptos(const plat::Variant& customerID) {
  // Remembers whose ship-tos are listed. The customer's validation uses it to find the stored
  // customer number, and the customer's change passes it to FollowCustomerShiptos.
  shownCustomerID_ = customerID;
  RestrictShiptos(*tblShipto_, customerID);
}

void TfrmSalesOrder::tblSOrderNewRecord() {
  plat::TDataSet& order = *tblSOrder_;
  // The numbers are taken when the order is started, not when it is stored, since lines need the
  // OrderID while the order is still being entered.
  const TSOrderNumbers numbers = TakeSalesOrderNumbers(main_.Database());
  order.FieldByName("OrderID")->SetAsInteger(numbers.OrderID);
  order.FieldByName("OrderNo")->SetAsString(numbers.OrderNo);
  const plat::TDateTime today = plat::Today();
  order.FieldByName("OrderDate")->SetAsDateTime(today);
  order.FieldByName("RequestedShipDate")->SetAsDateTime(today);
  order.FieldByName("OrderStatus")->SetAsInteger(soOnOrder);
  order.FieldByName("PkSlipPrinted")->SetAsBoolean(false);
  NextSeq = 1;
  postedDocument_ = false;
  // No customer is chosen yet, so the list is restricted to the null customer until one is.
  FilterShiptos(plat::Variant::Null());
}

void TfrmSalesOrder::tblSOrderBeforeEdit() {
  NextSeq = NextSeqAfterLast(*qryLastDetailLineNo_, "OrderID", tblSOrder_->FieldByName("OrderID")->AsInteger());
}

void TfrmSalesOrder::tblSOrderCustomerIDValidate(plat::TField& field) {
  if (DocumentsCounted()) {
    const std::string shown = plat::FromQString(editCustomerNo_->text());
    // The ship-to list follows the order's customer, so it names it.
    const std::string stored =
        LookUpText(SOLookUp(&TdmLookUps::tblCustomer), "CustomerID", shownCustomerID_, "CustomerNo");
    // The Esc hint is added when the box shows something other than the stored customer's number,
    // that is, when there is typing to undo.
    throw plat::Exception("Customer cannot be changed... \r" + DocumentsExist() +
                          (shown != stored ? "\rPress Esc to reset" : ""));
  }
  CheckChosenCustomer(field.AsVariant());
}

void TfrmSalesOrder::tblSOrderCustomerIDChange() {
  plat::TDataSet& order = *tblSOrder_;
  const plat::Variant customerID = order.FieldByName("CustomerID")->AsVariant();
  // The tax IDs go first. Their change events copy the codes and rates into the header, and
  // TaxesOf below reads the header; in the other order the taxes would come out at the former
  // customer's rates.
  for (int tax = 1; tax <= 2; ++tax)
    order.FieldByName("Tax" + std::to_string(tax) + "ID")->SetAsVariant(CustomerTaxID(customerID, tax));
  FollowCustomerShiptos(order, *tblShipto_, shownCustomerID_);
  const TARTaxes taxes = TaxesOf(order, TTaxBuckets::Read(order));
  // Swaps the old taxes in the amount for the new ones. With an amount of 110.00 holding 10.00 of
  // tax, and 7.00 under the new customer, the result is 107.00. When the sums are equal the amount
  // isn't assigned, so an empty amount stays empty.
  if (taxes.Sum() != CachedTaxes.Sum()) {
    plat::TField* amount = order.FieldByName("OrderAmount");
    amount->SetAsCurrency(amount->AsCurrency() - CachedTaxes.Sum() + taxes.Sum());
  }
  // Renewed even when the sums are equal, since the two taxes behind the same sum may differ.
  CachedTaxes = taxes;
  lblTaxes_->setText(plat::ToQString(TaxesLabelText(order, CachedTaxes)));
  UpdateHeaderView();
}

void TfrmSalesOrder::tblSOrderBeforePost() {
  plat::TDataSet& order = *tblSOrder_;
  if (order.FieldByName("CustomerID")->IsNull()) {
    // The focus moves before the exception, which ends the post, so the user lands in the box that
    // needs a value.
    editCustomerNo_->setFocus();
    throw plat::Exception("Field 'Customer' must have a value");
  }
  CheckDocumentParts(order, *tblSOrdDet_, *tblShipto_, grid_, editCustomerNo_, cboShipto_);
  const plat::Variant carrier = order.FieldByName("CarrierID")->AsVariant();
  // An order may have no carrier. One that is set must still be found, as it can be deleted while
  // the order is open.
  if (!carrier.IsNullOrEmpty() && !LocateLookUp(SOLookUp(&TdmLookUps::tblCarrier), "CarrierID", carrier)) {
    cboCarrier_->setFocus();
    throw plat::Exception("Carrier no longer exists");
  }
}

kestro::TKESTROTable& TfrmSalesOrder::Header() const { return *tblSOrder_; }

kestro::TKESTROTable& TfrmSalesOrder::Lines() const { return *tblSOrdDet_; }

void TfrmSalesOrder::ReadSnapshot() {
  snapshot_ = SnapshotLines(main_.Session().StrictChangeDetection(), *tblSOrdDet_, ReadSOrdDetLines);
}

void TfrmSalesOrder::RestoreLines(std::int32_t id) { RestoreSOrdDetLines(main_.Database(), id, snapshot_); }

bool TfrmSalesOrder::PostedDocumentExists(std::int32_t id) const {
  // Asks the database at each call, unlike postedDocument_, which keeps an earlier answer.
  return qv7::HasPostedShipment(main_.Database(), id);
}

plat::Currency TfrmSalesOrder::LineAmount(const plat::TDataSet& line) const {
  // The amount follows the quantity ordered, not the quantity shipped, so shipping doesn't change
  // the order's total.
  return ARLineMoney(line.FieldByName("QtyOrdered")->AsVariant(), line.FieldByName("UnitPrice")->AsVariant());
}

void TfrmSalesOrder::NoteOldLine(bool inserting) {
  // A new line has no earlier tax codes to take back; leftovers from the last line would be
  // subtracted from the wrong buckets.
  if (inserting)
    oldLineTaxCodes_.clear();
  else
    oldLineTaxCodes_ = tblSOrdDet_->FieldByName("TaxCodes")->AsString();
}

void TfrmSalesOrder::LineChangeStarts(TLineStart start) {
  // The base goes first: it can refuse the change, and it notes the old amount that the check
  // below needs.
  TOrderWindow::LineChangeStarts(start);
  // A delete is a change to nothing, so the new half is an empty amount and no tax codes. Checking
  // here refuses it while the line still exists.
  if (start == TLineStart::Delete && !restoring_)
    CheckOrderLineChange(*tblSOrder_, {oldLineAmount_, oldLineTaxCodes_, {}, {}});
}

// Pairs the line as it was at the start of the change with the line as it is now. Changing 2 at
// 5.00 to 3 at 5.00 gives 10.00 and 15.00, so the order grows by 5.00 before tax. It must be
// called while the line is still the current one and before the old values are cleared.
TARLineChange TfrmSalesOrder::PendingLineChange() const {
  plat::TDataSet& line = *tblSOrdDet_;
  return {oldLineAmount_, oldLineTaxCodes_, LineAmount(line), line.FieldByName("TaxCodes")->AsString()};
}

void TfrmSalesOrder::LineBeforePost() {
  if (restoring_)
    return;
  plat::TDataSet& line = *tblSOrdDet_;
  // Moving to Cancel with a line in edit can make the grid store that line. The abort stops this,
  // since Cancel is about to discard the change.
  if (btnCancel_->hasFocus())
    plat::Abort();
  if (LineCheck) {
    CheckLineItem(line, [this] { FocusColumn(colItem); });
    // Only a line without a number gets one. With NextSeq at 4 the line becomes 4 and the next
    // will be 5; an edited line keeps its number. A copy runs with LineCheck off and sets Seq
    // itself.
    if (line.FieldByName("Seq")->IsNull())
      line.FieldByName("Seq")->SetAsInteger(NextSeq++);
  }
  // Refused before the line is written, so the line, the buckets and the
  // amount stay as they were.
  CheckOrderLineChange(*tblSOrder_, PendingLineChange());
}

void TfrmSalesOrder::LineAfterPost() {
  if (!LineWritten())
    return;
  // Must come before the two clears below, because the pending change is built from the old
  // values. The returned taxes become the new starting point.
  CachedTaxes = ApplyOrderLineChange(*tblSOrder_, PendingLineChange(), CachedTaxes);
  // Cleared so that this change can't be counted a second time.
  oldLineAmount_ = plat::Currency();
  oldLineTaxCodes_.clear();
  lblTaxes_->setText(plat::ToQString(TaxesLabelText(*tblSOrder_, CachedTaxes)));
}

void TfrmSalesOrder::LineAfterDelete() {
  if (!LineWritten())
    return;
  plat::TDataSet& order = *tblSOrder_;
  // The current row is already another line or none, so PendingLineChange can't be used here. The
  // deleted line is described by its noted amount and codes alone.
  CachedTaxes = ApplyOrderLineChange(order, {oldLineAmount_, oldLineTaxCodes_, {}, {}}, CachedTaxes);
  oldLineAmount_ = plat::Currency();
  oldLineTaxCodes_.clear();
  // With the last line gone the amount becomes empty, not 0, and the buckets and cached taxes
  // start afresh, so no remainder of earlier sums is carried on.
  if (tblSOrdDet_->IsEmpty()) {
    order.FieldByName("OrderAmount")->Clear();
    TTaxBuckets().Write(order);
    CachedTaxes = {};
  }
  lblTaxes_->setText(plat::ToQString(TaxesLabelText(order, CachedTaxes)));
}

void TfrmSalesOrder::tblSOrdDetItemIDChange() {
  plat::TDataSet& line = *tblSOrdDet_;
  const plat::Variant itemID = line.FieldByName("ItemID")->AsVariant();
  const plat::Variant customerID = tblSOrder_->FieldByName("CustomerID")->AsVariant();
  const plat::Variant currency =
      OpenLookUp(SOLookUp(&TdmLookUps::tblCustomer)).Lookup("CustomerID", customerID, "CurrencyID");
  // Choosing an item replaces the price the line had, including a typed one. The price depends on
  // the customer and the customer's currency as well as on the item.
  line.FieldByName("UnitPrice")->SetAsVariant(DefaultItemPrice(customerID, currency, itemID));
  // The codes are copied into the line, so LineAfterPost and NoteOldLine can read them there
  // without the item.
  line.FieldByName("TaxCodes")->SetAsString(LookUpText(SOLookUp(&TdmLookUps::tblItem), "ItemID", itemID, "TaxCodes"));
}

// While a copy fills the window the item checks and the automatic numbering are off: the lines
// bring their own items and numbers.
void TfrmSalesOrder::Copying(bool on) { LineCheck = !on; }

void TfrmSalesOrder::btnOrderDateClick() {
  TfrmCalendar calendar(main_.DateLocale(), this);
  EditDateField(calendar, *tblSOrder_->FieldByName("OrderDate"), editOrderDate_, "Order Date");
}

void TfrmSalesOrder::btnRequestedShipDateClick() {
  TfrmCalendar calendar(main_.DateLocale(), this);
  EditDateField(calendar, *tblSOrder_->FieldByName("RequestedShipDate"), editRequestedShipDate_,
                "Requested Ship Date");
}

void TfrmSalesOrder::btnCustomerClick() { ShowCustomerInList(main_, tblSOrder_->FieldByName("CustomerID")->AsVariant()); }

void TfrmSalesOrder::btnShiptoClick() { EditCustomerShiptos(main_, tblSOrder_->FieldByName("CustomerID")->AsVariant()); }

// Returns null when the source order is not found. Otherwise the result is a window that deletes
// itself when closed, so the caller must not delete it.
TfrmSalesOrder* CopySalesOrder(TfrmQV7& main, std::int32_t sourceID) {
  kestro::TKESTRODatabase& db = main.Database();
  // A separate read-only table keeps the source record in place while the window's own table moves
  // to the new order.
  auto source = LedgerTable(db, "tblSOrderCopy", "SOrder.DAT");
  source->SetReadOnly(true);
  source->Open();
  if (!source->Locate("OrderID", plat::Variant(sourceID), {}))
    return nullptr;
  // The lines are read into memory before the window is made, so the loop below doesn't depend on
  // a cursor over the table it appends to.
  const TSOrdDetRecords lines = StoredSOrdDetLines(db, sourceID);
  plat::TCursorGuard hourglass;
  auto* form = new TfrmSalesOrder(main);
  form->setObjectName(QStringLiteral("frmSalesOrder"));
  plat::TDataSet& order = form->tblSOrder();
  plat::TDataSet& details = form->tblSOrdDet();
  form->FillCopy([&](std::int32_t& nextSeq) {
    form->NewOrder();
    // A quote is copied as a quote; any other status, Completed and Cancelled included, becomes On
    // Order.
    order.FieldByName("OrderStatus")
        ->SetAsInteger(source->FieldByName("OrderStatus")->AsInteger() == soQuote ? soQuote : soOnOrder);
    // The customer comes before the ship-to because its change event restricts the ship-to list
    // and may touch the choice; the source's ship-to is then set on top.
    order.FieldByName("CustomerID")->SetAsVariant(source->FieldByName("CustomerID")->AsVariant());
    // The order number, the dates and the shipment count are not copied, so the new order keeps
    // its own.
    for (const char* field : {"ShiptoID", "PurchaseOrderNo", "CarrierID", "FrtPaymentMethod", "Description"})
      order.FieldByName(field)->SetAsVariant(source->FieldByName(field)->AsVariant());
    const std::int32_t id = order.FieldByName("OrderID")->AsInteger();
    for (const TSOrdDetRecord& line : lines) {
      details.Append();
      details.FieldByName("OrderID")->SetAsInteger(id);
      details.FieldByName("Seq")->SetAsInteger(line.Seq);
      details.FieldByName("QtyOrdered")->SetAsVariant(line.QtyOrdered);
      // This assignment fills UnitPrice with today's default and TaxCodes with the item's current
      // codes. That is why the price is read and compared only afterwards.
      details.FieldByName("ItemID")->SetAsVariant(line.ItemID);
      const plat::Variant price = details.FieldByName("UnitPrice")->AsVariant();
      // Two empty prices are the same, and one empty price differs from any set one. The amounts
      // are compared only when both are present.
      const bool samePrice = price.IsNullOrEmpty() == line.UnitPrice.IsNullOrEmpty() &&
                             (price.IsNullOrEmpty() || price.AsCurrency() == line.UnitPrice.AsCurrency());
      if (!samePrice) {
        std::string question(1, '\'');
        question += LookUpText(dmLookUps ? dmLookUps->tblItem : nullptr, "ItemID", line.ItemID, "ItemDescription");
        question += "' default price is not same as original order price.\rUse default price?";
        // With a default of 12.50 and an original price of 10.00, Yes leaves 12.50 in the line.
        // Any other answer, closing the box included, puts back 10.00.
        if (plat::MessageDlg(question, plat::mtConfirmation, plat::mbYesNo) != plat::mrYes)
          details.FieldByName("UnitPrice")->SetAsVariant(line.UnitPrice);
      }
      details.FieldByName("ItemOvDesc")->SetAsVariant(line.ItemOvDesc);
      // QtyShipped and Completed are left out of the copy, since nothing has been shipped on the
      // new order.
      details.Post();
      // Set after each stored line, so if a later one raises, the number still follows the last
      // line that was stored. After a line with Seq 6 it is 7.
      nextSeq = line.Seq + 1;
    }
  });
  return form;
}

}  // namespace qv7
