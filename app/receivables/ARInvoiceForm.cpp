/*
 * Implements the entry window for one invoice: a header table, its lines as a linked detail table,
 * and controls bound to both. Most of the logic hangs on data set events. Starting a line change
 * puts the header into edit, remembers the line's old amount and tax letters and saves a snapshot
 * of the lines once; posting or deleting the line then corrects the header by the difference.
 * Lines reach their table at once while the header stays in edit, so giving up means restoring the
 * lines from the snapshot. CachedTaxes has to match the taxes contained in InvoiceAmount
 * throughout.
 */
#include "app/receivables/ARInvoiceForm.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/inventory/ItemSearchForm.h"
#include "app/ledger/DocumentWindow.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PostingLines.h"
#include "app/payables/EntryBoxes.h"
#include "app/receivables/CustomerForm.h"
#include "app/receivables/DocumentLookUps.h"
#include "app/receivables/CustomerSearchForm.h"
#include "app/shell/main/CalendarForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/QV7Form.h"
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
#include "platform/data/FormatSettings.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBLookupComboBox.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

const char* const kARPostedMessage =
    "Posted invoices cannot be changed...\r\rTo undo an invoice after posting, you must \"reverse\" it (enter it "
    "again with the opposite amount). You can then remove the invoice and credit if desired by entering a \"dummy\" "
    "payment for zero amount.";
const char* const kARShipmentMessage = "Invoices created by sales order shipments cannot be changed";

struct TARReadOnlyBox {
  const char* Field;
  const char* Message;
};
// BuildWindow pairs these entries by position with its captions for amount, paid and owing, so the
// order matters. The field names are what ReadOnlyKey looks up.
const TARReadOnlyBox kARReadOnlyBoxes[] = {
    {"InvoiceAmount",
     "Invoice Amount is read-only...\r\rThe invoice amount is calculated based on the item totals and any taxes."},
    {"PaidAmount",
     "Amount Paid is read-only...\r\rThe amount paid is calculated based on any payments already entered for this "
     "invoice."},
    {"Owing",
     "Amount Owing is read-only...\r\rThe amount owing is calculated as the original invoice amount minus any "
     "payments and discount taken."},
};

}  // namespace

TfrmARInvoice::TfrmARInvoice(TfrmQV7& main) : main_(main) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromLatin1(kARInvoiceCaption));
  // The shared lookup module may be absent; the window then opens without lookup texts, and every
  // later use in this class tests the pointer too.
  if (dmLookUps)
    for (kestro::TKESTROTable* table : {dmLookUps->tblTax, dmLookUps->tblCustomer, dmLookUps->tblItem,
                                        dmLookUps->tblWarehse, dmLookUps->tblCurrency})
      OpenLookUp(table);
  // The fields and data sources come first because the controls made by BuildWindow are bound to
  // them.
  BuildFields();
  BuildWindow();
  if (!main_.Session().StrictChangeDetection()) {
    tblARInv_->Refresh();
    tblARInvDet_->Refresh();
  }
}

TfrmARInvoice::~TfrmARInvoice() {
  ReleaseDocumentWindow(this, *dsARInv_, {tblARInvDet_.get(), tblARInv_.get(), tblShipto_.get()}, grid_);
}

// Defines fields and handlers, links the lines to the header and opens the tables, in that order,
// so that no event or link is missing once rows appear.
void TfrmARInvoice::BuildFields() {
  kestro::TKESTRODatabase& db = main_.Database();
  tblARInv_ = LedgerTable(db, "tblARInv", "ARInv.DAT");
  AddSchemaFields(*tblARInv_, "ARInv",
                  "ARInvoiceID;CustomerID;ShiptoID;InvoiceNo;WarehouseID;Description;InvoiceDate;InvoiceAmount;"
                  "PaidAmount;DiscTakenAmount;WriteOffAmount;Owing;DiscPC;DiscDays;NetDays;COD;Prepayment;"
                  "PurchaseOrderNo;GLPeriod;GLYear;Printed;Posted;Tax1ID;Tax2ID;Tax1Code;Tax2Code;Tax1Rate;Tax2Rate;"
                  "TaxableAmount1;TaxableAmount2;TaxableAmount3;TaxableAmtCode1;TaxableAmtCode2;TaxableAmtCode3;"
                  "SOInvoice;ExchangeRate;CurrencyID");
  struct TARLabel {
    const char* Field;
    const char* Label;
  } labels[] = {{"CustomerID", "Customer"},         {"InvoiceNo", "Invoice no."},   {"WarehouseID", "Warehouse"},
                {"InvoiceDate", "Invoice Date"},    {"InvoiceAmount", "Invoice Amount"}, {"GLPeriod", "Period"},
                {"GLYear", "Year of Period"},       {"Printed", "Printed"},         {"Posted", "Posted"}};
  for (const TARLabel& label : labels) {
    tblARInv_->FieldByName(label.Field)->SetDisplayLabel(label.Label);
    tblARInv_->FieldByName(label.Field)->SetRequired(true);
  }
  for (const char* money : {"InvoiceAmount", "PaidAmount", "Owing"})
    if (auto* amount = dynamic_cast<plat::TCurrencyField*>(tblARInv_->FieldByName(money))) {
      amount->SetDisplayFormat(kMoneyFormat);
      amount->SetEditFormat("0.00#");
    }
  if (auto* period = dynamic_cast<plat::TIntegerField*>(tblARInv_->FieldByName("GLPeriod"))) {
    period->SetMinValue(1);
    period->SetMaxValue(12);
  }
  UseTypedDate(*tblARInv_->FieldByName("InvoiceDate"),
               [this](const std::string& text) { return main_.ParseDateText(text); });
  UseTwoDigitYear(*tblARInv_->FieldByName("GLYear"));
  tblARInv_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  tblARInv_->BeforeInsert = [this](plat::TDataSet&) { tblARInvBeforeInsert(); };
  tblARInv_->OnNewRecord = [this](plat::TDataSet&) { tblARInvNewRecord(); };
  tblARInv_->BeforeEdit = [this](plat::TDataSet&) { tblARInvBeforeEdit(); };
  tblARInv_->BeforePost = [this](plat::TDataSet&) { tblARInvBeforePost(); };
  // Store reads this flag to decide whether there is a saved invoice to show in the list.
  tblARInv_->AfterPost = [this](plat::TDataSet&) { invoiceSaved_ = true; };
  plat::TField* customer = tblARInv_->FieldByName("CustomerID");
  customer->OnValidate = [this](plat::TField& field) { tblARInvCustomerIDValidate(field); };
  customer->OnChange = [this](plat::TField&) { tblARInvCustomerIDChange(); };
  tblARInv_->FieldByName("Tax1ID")->OnChange = [this](plat::TField&) { TaxIDChange(1); };
  tblARInv_->FieldByName("Tax2ID")->OnChange = [this](plat::TField&) { TaxIDChange(2); };
  // Any change of the amount brings Owing along, including the one made when another customer
  // changes the taxes.
  tblARInv_->FieldByName("InvoiceAmount")->OnChange = [this](plat::TField&) { SetARInvOwing(*tblARInv_); };
  dsARInv_ = std::make_unique<plat::TDataSource>(tblARInv_.get());
  // This can fire while the tables are being opened, before the labels exist; UpdateHeaderView
  // tests for that.
  dsARInv_->OnDataChange = [this](plat::TDataSource&, plat::TField*) { UpdateHeaderView(); };

  tblARInvDet_ = LedgerTable(db, "tblARInvDet", "ARInvDet.DAT");
  AddSchemaFields(*tblARInvDet_, "ARInvDet", "ARInvoiceID;Seq;Quantity;ItemID;UnitPrice;TaxCodes;ItemOvDesc");
  tblARInvDet_->AddField<plat::TStringField>("ItemNo", plat::fkCalculated, 20)->SetDisplayLabel("Item");
  tblARInvDet_->AddField<plat::TStringField>("ItemDescription", plat::fkCalculated, 60)
      ->SetDisplayLabel("Description");
  auto* extAmount = tblARInvDet_->AddField<plat::TCurrencyField>("ExtAmount", plat::fkCalculated, 0);
  extAmount->SetDisplayLabel("Amount");
  extAmount->SetDisplayFormat(kMoneyFormat);
  extAmount->SetEditFormat("0.00#");
  if (auto* price = dynamic_cast<plat::TCurrencyField*>(tblARInvDet_->FieldByName("UnitPrice"))) {
    price->SetDisplayFormat("#,###,##0.00###;(#,###,##0.00###)");
    price->SetEditFormat("0.00###");
  }
  tblARInvDet_->FieldByName("ItemID")->SetDisplayLabel("Item no.");
  tblARInvDet_->FieldByName("ItemOvDesc")->SetDisplayLabel("Override Description");
  // These three columns are computed for display and not stored. The amount uses the same rounding
  // as the header arithmetic, so the grid shows the cents that are actually added to the invoice.
  tblARInvDet_->OnCalcFields = [](plat::TDataSet& line) {
    const plat::Variant item = line.FieldByName("ItemID")->AsVariant();
    line.FieldByName("ItemNo")->SetAsString(LookUpText(dmLookUps ? dmLookUps->tblItem : nullptr, "ItemID", item,
                                                       "ItemNo"));
    line.FieldByName("ItemDescription")
        ->SetAsString(LookUpText(dmLookUps ? dmLookUps->tblItem : nullptr, "ItemID", item, "ItemDescription"));
    line.FieldByName("ExtAmount")
        ->SetAsVariant(
            ARLineAmount(line.FieldByName("Quantity")->AsVariant(), line.FieldByName("UnitPrice")->AsVariant()));
  };
  // The link to the header works on the leading index field, so ARInvoiceID has to come first; Seq
  // then gives the entry order.
  tblARInvDet_->SetIndexFieldNames("ARInvoiceID;Seq");
  tblARInvDet_->SetMasterSource(dsARInv_.get());
  tblARInvDet_->SetMasterFields("ARInvoiceID");
  // Copied from the header table, so it must be assigned after that handler has been set.
  tblARInvDet_->OnEditError = tblARInv_->OnEditError;
  tblARInvDet_->OnDeleteError = tblARInv_->OnEditError;
  tblARInvDet_->BeforeInsert = [this](plat::TDataSet&) { LineChangeStarts(TLineStart::Insert); };
  tblARInvDet_->BeforeEdit = [this](plat::TDataSet&) { LineChangeStarts(TLineStart::Edit); };
  tblARInvDet_->BeforeDelete = [this](plat::TDataSet&) { LineChangeStarts(TLineStart::Delete); };
  // Gives the new line its key from the header. Seq stays null until the post, so a cancelled line
  // uses up no number.
  tblARInvDet_->OnNewRecord = [this](plat::TDataSet& line) {
    line.FieldByName("ARInvoiceID")->SetAsInteger(tblARInv_->FieldByName("ARInvoiceID")->AsInteger());
  };
  tblARInvDet_->BeforePost = [this](plat::TDataSet&) { tblARInvDetBeforePost(); };
  tblARInvDet_->AfterPost = [this](plat::TDataSet&) { tblARInvDetAfterPost(); };
  tblARInvDet_->AfterDelete = [this](plat::TDataSet&) { tblARInvDetAfterDelete(); };
  plat::TField* item = tblARInvDet_->FieldByName("ItemID");
  item->OnValidate = [this](plat::TField& field) { tblARInvDetItemIDValidate(field); };
  item->OnChange = [this](plat::TField&) { tblARInvDetItemIDChange(); };
  dsARInvDet_ = std::make_unique<plat::TDataSource>(tblARInvDet_.get());

  tblShipto_ = ShiptoChoices(db);
  dsShipto_ = std::make_unique<plat::TDataSource>(tblShipto_.get());

  qryLastDetailLineNo_ = DatabaseQuery(db, {"SELECT max(Seq) FROM ARInvDet", "WHERE ARInvoiceID=:ARInvoiceID"});
  // Opened last, with the header before the lines that follow it.
  tblShipto_->Open();
  tblARInv_->Open();
  tblARInvDet_->Open();
}

void TfrmARInvoice::BuildWindow() {
  auto* layout = new QVBoxLayout(this);
  auto* header = new QGridLayout;
  plat::TDataSource* source = dsARInv_.get();
  editInvoiceNo_ = AddFieldBox(header, source, "Invoice no.:", "InvoiceNo", 0);
  auto* printed = new plat::TDBCheckBox(this);
  printed->setObjectName(QStringLiteral("chkPrinted"));
  printed->setText(QStringLiteral("Printed"));
  printed->SetDataSource(source);
  printed->SetDataField("Printed");
  header->addWidget(printed, 0, 2);
  lblPosted_ = new QLabel(QStringLiteral("POSTED"), this);
  lblPosted_->setObjectName(QStringLiteral("lblPosted"));
  lblPosted_->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
  header->addWidget(lblPosted_, 0, 3);

  header->addWidget(new QLabel(QStringLiteral("Customer:"), this), 1, 0);
  // A plain box without a data field: typing in it leads through the event filter to the customer
  // search, and the chosen identifier is what gets stored.
  editCustomerNo_ = new QLineEdit(this);
  editCustomerNo_->setObjectName(QStringLiteral("editCustomerNo"));
  editCustomerNo_->setMaxLength(10);
  editCustomerNo_->installEventFilter(this);
  header->addWidget(editCustomerNo_, 1, 1);
  plat::TDataSource* customers = dmLookUps ? dmLookUps->dsCustomer : nullptr;
  auto* cboCustomer = AddLookupBox(header, source, nullptr, "cboCustomer", customers, "CustomerID",
                                   "CustomerName;CustomerNo", 1);
  header->addWidget(cboCustomer, 1, 2);
  AddDotsButton(header, "btnCustomer", 1, 3, [this] { btnCustomerClick(); });
  txtAddress_ = new QLabel(this);
  txtAddress_->setObjectName(QStringLiteral("txtAddress"));
  header->addWidget(txtAddress_, 2, 1, 1, 3);

  auto* shipto = AddLookupBox(header, source, "Ship-to:", "cboShipto", dsShipto_.get(), "ShiptoID",
                              "ShipToName;ShipToAddressLine1", 3);
  cboShipto_ = shipto;
  AddDotsButton(header, "btnShipto", 3, 2, [this] { btnShiptoClick(); });
  lblShiptoSame_ = new QLabel(QStringLiteral("Same"), this);
  lblShiptoSame_->setObjectName(QStringLiteral("lblShiptoSame"));
  header->addWidget(lblShiptoSame_, 3, 3);
  txtShipToAddress_ = new QLabel(this);
  txtShipToAddress_->setObjectName(QStringLiteral("txtShipToAddress"));
  header->addWidget(txtShipToAddress_, 4, 1, 1, 3);

  int row = 5;
  for (const TARReadOnlyBox& box : kARReadOnlyBoxes) {
    static const char* const captions[] = {"Amount:", "Paid:", "Owing:"};
    // The pointer difference is the entry's index, which picks the caption. The three boxes fill
    // rows 5 to 7, and the date follows on row 8.
    plat::TDBEdit* edit = AddFieldBox(header, source, captions[&box - kARReadOnlyBoxes], box.Field, row++);
    edit->setReadOnly(true);
    // Click focus takes the box out of the Tab order, yet a user can still click into it, and
    // typing there then brings up the explanation.
    edit->setFocusPolicy(Qt::ClickFocus);
    edit->installEventFilter(this);
  }
  txtCurrencyName_ = new QLabel(this);
  txtCurrencyName_->setObjectName(QStringLiteral("txtCurrencyName"));
  header->addWidget(txtCurrencyName_, 5, 2);
  editInvoiceDate_ = AddFieldBox(header, source, "Date:", "InvoiceDate", row, 1);
  editInvoiceDate_->installEventFilter(this);
  AddDotsButton(header, "btnInvoiceDate", row, 2, [this] { btnInvoiceDateClick(); });
  ++row;
  editGLPeriod_ = AddFieldBox(header, source, "Period:", "GLPeriod", row, 1);
  editGLPeriod_->setMaxLength(2);
  AddFieldBox(header, source, nullptr, "GLYear", row, 2);
  ++row;
  txtTerms_ = new QLabel(this);
  txtTerms_->setObjectName(QStringLiteral("txtTerms"));
  header->addWidget(txtTerms_, row++, 1, 1, 3);
  AddFieldBox(header, source, "PO:", "PurchaseOrderNo", row++)->setToolTip(QStringLiteral("Purchase Order no."));
  AddFieldBox(header, source, "Description:", "Description", row++, 1, 3);
  cboWarehouse_ = AddLookupBox(header, source, "Warehouse:", "cboWarehouse",
                               dmLookUps ? dmLookUps->dsWarehse : nullptr, "WarehouseID", "WarehouseName", row++);
  layout->addLayout(header);

  grid_ = new plat::TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  grid_->SetDataSource(dsARInvDet_.get());
  // The order must agree with the col constants, because a column's position is compared with them
  // here and SelectedIndex is compared with them in the key handling.
  struct TARGridColumn {
    const char* Field;
    const char* Title;
    int Width;
  } columns[] = {{"Quantity", "Quantity", 60},         {"ItemNo", "Item", 80},
                 {"ItemDescription", "Description", 200}, {"UnitPrice", "Unit Price", 80},
                 {"ExtAmount", "Amount", 80},          {"ItemOvDesc", "Override Description", 200}};
  for (const TARGridColumn& column : columns) {
    plat::TColumn& added = grid_->AddColumn(column.Field);
    added.SetTitle(column.Title);
    // Adding 0.5 before the cast rounds to the nearest pixel instead of cutting off.
    added.SetWidth(static_cast<int>(column.Width * ScreenScale + 0.5));
    if (&column - columns == colItem || &column - columns == colDescription)
      added.SetButtonStyle(plat::cbsEllipsis);
  }
  // The item number and description are calculated columns and can't be typed into, so a button or
  // double click there opens the item search; other columns ignore it.
  auto pick = [this](plat::TDBGrid&) {
    if (grid_->SelectedIndex() == colItem || grid_->SelectedIndex() == colDescription)
      PickLineItem(0);
  };
  grid_->OnEditButtonClick = pick;
  grid_->OnDblClick = pick;
  // A typed character starts the item search with that character. Codes up to 27 are control keys
  // such as Enter and Esc and pass through; the cast keeps characters above 127 from counting as
  // negative.
  grid_->OnKeyPress = [this](plat::TDBGrid&, char& key) {
    if ((grid_->SelectedIndex() == colItem || grid_->SelectedIndex() == colDescription) &&
        static_cast<unsigned char>(key) > 27) {
      const char typed = key;
      // Cleared before the search opens, so the grid doesn't also take the character as input.
      key = 0;
      PickLineItem(typed);
    }
  };
  grid_->OnKeyDown = [this](plat::TDBGrid&, int& key, Qt::KeyboardModifiers modifiers) { GridKeyDown(key, modifiers); };
  grid_->SizeToRows(5);
  layout->addWidget(grid_);

  lblTaxes_ = new QLabel(this);
  lblTaxes_->setObjectName(QStringLiteral("lblTaxes"));
  layout->addWidget(lblTaxes_);
  // The returned Cancel button is kept because tblARInvDetBeforePost asks whether it has the
  // focus.
  btnCancel_ = AddDocumentFoot(this, layout, [this] { btnOKClick(); }, [this] { btnCancelClick(); });
  // The grid's pop-up, off for a posted invoice.
  popup_ = new QMenu(grid_);
  popup_->setObjectName(QStringLiteral("PopupMenu1"));
  QAction* newLine = popup_->addAction(QStringLiteral("New"));
  newLine->setObjectName(QStringLiteral("popNew"));
  newLine->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
  // Starting a line can raise, for example on a shipment invoice, and Qt doesn't support
  // exceptions leaving a slot, hence the Guard.
  connect(newLine, &QAction::triggered, this, [this] { plat::Guard([&] { PopupNewClick(); }); });
  QAction* deleteLine = popup_->addAction(QStringLiteral("Delete"));
  deleteLine->setObjectName(QStringLiteral("popDelete"));
  deleteLine->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
  connect(deleteLine, &QAction::triggered, this, [this] { plat::Guard([&] { PopupDeleteClick(); }); });
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (!tblARInv_->FieldByName("Posted")->AsBoolean())
      popup_->exec(grid_->mapToGlobal(at));
  });
  // Sets the initial state, now that the labels and the grid exist.
  UpdateHeaderView();
}

// Handles the grid's keys from the most specific to the most general; a key dealt with here is set
// to 0 so that the grid doesn't act on it as well. The order counts: the Enter cases for special
// columns must come before the general step to the next column.
void TfrmARInvoice::GridKeyDown(int& key, Qt::KeyboardModifiers modifiers) {
  const int column = grid_->SelectedIndex();
  const bool itemColumn = column == colItem || column == colDescription;
  // Delete empties the stored ItemID, since the column itself is calculated. Clearing it also runs
  // tblARInvDetItemIDChange, which sets price and tax letters anew.
  if (key == Qt::Key_Delete && itemColumn && !(modifiers & Qt::ControlModifier)) {
    key = 0;
    if (tblARInvDet_->State() == plat::dsBrowse)
      tblARInvDet_->Edit();
    tblARInvDet_->FieldByName("ItemID")->Clear();
    return;
  }
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && itemColumn && (modifiers & Qt::ControlModifier)) {
    key = 0;
    return;
  }
  if (key == Qt::Key_Insert && (modifiers & Qt::ControlModifier)) {
    key = 0;
    PopupNewClick();
    return;
  }
  if (key == Qt::Key_Delete && (modifiers & Qt::ControlModifier)) {
    key = 0;
    PopupDeleteClick();
    return;
  }
  if (key == Qt::Key_PageDown) {
    key = 0;
    tblARInvDet_->Append();
    FocusColumn(colQuantity);
    return;
  }
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  const bool maximized = isMaximized();
  // In a normal window a line ends at the unit price, in a maximized one at the override
  // description. Enter on the unit price therefore goes to the next line in the first case and to
  // the override in the second.
  const bool toNextLine = (enter && !maximized && column >= colUnitPrice) ||
                          (enter && maximized && column == colOverride) ||
                          (key == Qt::Key_Tab && !maximized && column == colUnitPrice);
  if (toNextLine) {
    key = 0;
    // The line is posted before moving. If the post is refused it raises, and the cursor stays on
    // the line to be corrected.
    if (InEdit(*tblARInvDet_))
      tblARInvDet_->Post();
    tblARInvDet_->Next();
    // Moving past the last line opens a new one, so lines can be entered one after another without
    // leaving the keyboard.
    if (tblARInvDet_->Eof())
      tblARInvDet_->Append();
    FocusColumn(colQuantity);
    return;
  }
  if (enter) {
    key = 0;
    // From the unit price the step skips the calculated amount, which can't be edited.
    FocusColumn(maximized && column == colUnitPrice ? colOverride : column + 1);
    return;
  }
  if (key == Qt::Key_Backtab && !maximized && column == colQuantity) {
    key = 0;
    // Going back from the first column of a new line throws that line away.
    if (tblARInvDet_->State() == plat::dsInsert) {
      tblARInvDet_->Cancel();
      FocusColumn(colUnitPrice);
      return;
    }
    // There is nothing above the first line, so the focus leaves the grid for the last header box.
    if (tblARInvDet_->Bof() || tblARInvDet_->IsEmpty()) {
      cboWarehouse_->setFocus();
      return;
    }
    // As on the way forward, an unfinished change is posted before the cursor moves to the line
    // above.
    if (InEdit(*tblARInvDet_))
      tblARInvDet_->Post();
    tblARInvDet_->Prior();
    FocusColumn(colUnitPrice);
  }
}

void TfrmARInvoice::ReadOnlyKey(const std::string& field) {
  for (const TARReadOnlyBox& box : kARReadOnlyBoxes)
    if (field == box.Field)
      plat::MessageDlg(box.Message, plat::mtInformation, plat::mbOK);
}

bool TfrmARInvoice::eventFilter(QObject* watched, QEvent* event) {
  // An empty result means that the event wasn't dealt with, and the checks below go on; otherwise
  // the value says whether to swallow it.
  if (watched == editCustomerNo_)
    if (const std::optional<bool> taken = CustomerBoxEvent(
            event, *tblARInv_, [this](char key) { editCustomerNoKey(key); }, [this] { UpdateHeaderView(); }))
      return *taken;
  if (event->type() != QEvent::KeyPress)
    return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (watched == editInvoiceDate_) {
    if (DocumentDateKey(
            *key, *tblARInv_->FieldByName("InvoiceDate"), [this] { HeaderIntoEdit(); },
            [this] { btnInvoiceDateClick(); }))
      return true;
    return QWidget::eventFilter(watched, event);
  }
  // The date box has returned by now, so the bound edits that get here are the three read-only
  // ones. Tab and Enter pass so the user can leave; any other key shows the explanation and is
  // swallowed.
  if (auto* box = dynamic_cast<plat::TDBEdit*>(watched)) {
    const bool navigation = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
                            key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!navigation) {
      plat::Guard([&] { ReadOnlyKey(box->DataField()); });
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmARInvoice::editCustomerNoKey(char key) {
  if (tblARInv_->FieldByName("Posted")->AsBoolean())
    return;
  // No choice gives an empty result, and the invoice isn't even put into edit then.
  if (const std::optional<std::int32_t> chosen = PickDocumentCustomer(
          main_, this, editCustomerNo_, tblARInv_->FieldByName("CustomerID")->AsInteger(), key))
    SetCustomer(*chosen);
}

void TfrmARInvoice::SetCustomer(std::int32_t customerID) {
  HeaderIntoEdit();
  // Setting the field does the real work: its validation checks the customer, and its change
  // handler copies terms and taxes and corrects the amount.
  tblARInv_->FieldByName("CustomerID")->SetAsInteger(customerID);
}

void TfrmARInvoice::PickLineItem(char firstKey) {
  if (const std::optional<std::int32_t> chosen =
          PickSoldItem(main_, *grid_, grid_->SelectedIndex() == colDescription,
                       tblARInvDet_->FieldByName("ItemID")->AsInteger(), firstKey))
    SetLineItem(*chosen);
}

void TfrmARInvoice::SetLineItem(std::int32_t itemID) {
  // The line must be in edit before the field can be set; the price and tax letters follow from
  // the field's change handler.
  LineIntoEdit(*tblARInvDet_);
  tblARInvDet_->FieldByName("ItemID")->SetAsInteger(itemID);
}

void TfrmARInvoice::PopupNewClick() {
  tblARInvDet_->Append();
  FocusColumn(colQuantity);
}

void TfrmARInvoice::PopupDeleteClick() {
  // A null key means that there is no line under the cursor to delete.
  if (!tblARInvDet_->FieldByName("ARInvoiceID")->IsNull())
    tblARInvDet_->Delete();
}

void TfrmARInvoice::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A show event comes again whenever the window is shown anew, and fitting it each time would
  // undo the user's own size.
  if (!fitted_) {
    fitted_ = true;
    FitListToRows(this, grid_, 5, findChild<QWidget*>(QStringLiteral("Panel1")));
  }
}

void TfrmARInvoice::NewInvoice() { StartDocument(*tblARInv_); }

bool TfrmARInvoice::OpenInvoice(std::int32_t id) {
  if (!tblARInv_->Locate("ARInvoiceID", plat::Variant(id), {}))
    return false;
  // The ship-to choices are narrowed before the header is drawn, since the ship-to address is
  // looked up among them.
  FilterShiptos(tblARInv_->FieldByName("CustomerID")->AsVariant());
  ShowInvoiceTaxes();
  UpdateHeaderView();
  return true;
}

void TfrmARInvoice::ShowInvoiceTaxes() {
  // Sets the starting value for later differences: these are the taxes already contained in the
  // stored InvoiceAmount, and the next line change subtracts exactly them.
  CachedTaxes = TaxesOf(*tblARInv_, TTaxBuckets::Read(*tblARInv_));
  RebuildTaxesLabel();
}

void TfrmARInvoice::RebuildTaxesLabel() {
  lblTaxes_->setText(plat::ToQString(TaxesLabelText(*tblARInv_, CachedTaxes)));
}

void TfrmARInvoice::UpdateHeaderView() {
  // Data events arrive while the window is still being built or the table is closed, when there
  // are no labels to fill or no row to read.
  if (!lblPosted_ || !tblARInv_->Active())
    return;
  plat::TDataSet& invoice = *tblARInv_;
  const bool posted = invoice.FieldByName("Posted")->AsBoolean();
  lblPosted_->setVisible(posted);
  editCustomerNo_->setReadOnly(posted);
  grid_->setContextMenuPolicy(posted ? Qt::NoContextMenu : Qt::DefaultContextMenu);
  if (ShowDocumentCustomer(invoice, *tblShipto_,
                           {editCustomerNo_, txtAddress_, txtShipToAddress_, lblShiptoSame_, txtTerms_}))
    txtTerms_->setText(plat::ToQString(ARTermsText(invoice)));
  txtCurrencyName_->setText(plat::ToQString(LookUpText(dmLookUps ? dmLookUps->tblCurrency : nullptr, "CurrencyID",
                                                       invoice.FieldByName("CurrencyID")->AsVariant(),
                                                       "CurrencyName")));
  ShowDocumentCaption(this, invoice, "InvoiceNo", "New (copied) Invoice", "New Invoice", "Invoice ");
}

void TfrmARInvoice::FilterShiptos(const plat::Variant& customerID) {
  // Remembered so that tblARInvCustomerIDChange can tell FollowCustomerShiptos whose addresses the
  // list holds.
  shownCustomerID_ = customerID;
  RestrictShiptos(*tblShipto_, customerID);
}

void TfrmARInvoice::tblARInvBeforeInsert() {
  // A new invoice has no lines and no taxes yet, so numbering starts at 1 and nothing is
  // subtracted on the first change.
  NextLineSeq = 1;
  CachedTaxes = {};
}

void TfrmARInvoice::tblARInvNewRecord() {
  plat::TDataSet& invoice = *tblARInv_;
  if (LineCheck) {  // a copy gives its own numbers
    // The numbers are used up as soon as the record is started; cancelling the invoice leaves a
    // gap.
    const TARInvNumbers numbers = TakeARInvoiceNumbers(main_.Database());
    invoice.FieldByName("ARInvoiceID")->SetAsInteger(numbers.ARInvoiceID);
    invoice.FieldByName("InvoiceNo")->SetAsString(numbers.InvoiceNo);
  }
  const plat::TDateTime today = plat::Today();
  invoice.FieldByName("InvoiceDate")->SetAsDateTime(today);
  invoice.FieldByName("Printed")->SetAsBoolean(false);
  invoice.FieldByName("Posted")->SetAsBoolean(false);
  const TPeriod period = DefaultPeriod(*main_.tblCompany, today);
  invoice.FieldByName("GLPeriod")->SetAsInteger(period.Period);
  invoice.FieldByName("GLYear")->SetAsInteger(period.Year);
  if (dmLookUps) {
    // The first warehouse is a proposal the user can change; without any, the field stays null and
    // tblARInvBeforePost asks for one.
    plat::TDataSet& warehouses = OpenLookUp(dmLookUps->tblWarehse);
    warehouses.First();
    if (!warehouses.IsEmpty())
      invoice.FieldByName("WarehouseID")->SetAsInteger(warehouses.FieldByName("WarehouseID")->AsInteger());
  }
  // No customer is chosen yet, so the ship-to list is restricted to none.
  FilterShiptos(plat::Variant::Null());
}

// Guards the lines too, because LineChangeStarts puts the header into edit before any line change.
// A posted invoice shows its message here and then stops silently; a shipment invoice is refused
// by an exception.
void TfrmARInvoice::tblARInvBeforeEdit() {
  plat::TDataSet& invoice = *tblARInv_;
  if (invoice.FieldByName("Posted")->AsBoolean()) {
    plat::MessageDlg(kARPostedMessage, plat::mtInformation, plat::mbOK);
    plat::Abort();
  }
  if (invoice.FieldByName("SOInvoice")->AsBoolean())
    throw plat::Exception(kARShipmentMessage);
  // Numbering goes on from the highest stored Seq and not from the count of lines, which would
  // repeat a number after a deletion.
  NextLineSeq = NextSeqAfterLast(*qryLastDetailLineNo_, "ARInvoiceID", invoice.FieldByName("ARInvoiceID")->AsInteger());
}

void TfrmARInvoice::tblARInvCustomerIDValidate(plat::TField& field) { CheckChosenCustomer(field.AsVariant()); }

void TfrmARInvoice::tblARInvCustomerIDChange() {
  plat::TDataSet& invoice = *tblARInv_;
  const plat::Variant customerID = invoice.FieldByName("CustomerID")->AsVariant();
  const char* const copied[] = {"DiscPC", "DiscDays", "NetDays", "COD", "Prepayment", "CurrencyID"};
  if (LocateLookUp(dmLookUps ? dmLookUps->tblCustomer : nullptr, "CustomerID", customerID)) {
    plat::TDataSet& customer = *dmLookUps->tblCustomer;
    for (int tax = 1; tax <= 2; ++tax) {
      // The tax's own change handler freezes its code and rate, which
      // reads the lookup module's tax table, not the customer's row.
      invoice.FieldByName("Tax" + std::to_string(tax) + "ID")->SetAsVariant(CustomerTaxID(customerID, tax));
      // Found again after each tax, so that the terms and the currency below are read from this
      // customer's row.
      LocateLookUp(dmLookUps->tblCustomer, "CustomerID", customerID);
    }
    for (const char* field : copied)
      invoice.FieldByName(field)->SetAsVariant(customer.FieldByName(field)->AsVariant());
  } else {
    // With no customer found the old one's terms and taxes must not linger, so all copied fields
    // are emptied.
    for (const char* field : {"Tax1ID", "Tax2ID"})
      invoice.FieldByName(field)->Clear();
    for (const char* field : copied)
      invoice.FieldByName(field)->Clear();
  }
  FollowCustomerShiptos(invoice, *tblShipto_, shownCustomerID_);
  const TARTaxes taxes = TaxesOf(invoice, TTaxBuckets::Read(invoice));
  // An amount that is still null with no difference in taxes stays null, so choosing a customer on
  // an empty invoice doesn't turn it into 0.
  if (taxes.Sum() != CachedTaxes.Sum() || !invoice.FieldByName("InvoiceAmount")->IsNull()) {
    plat::TField* amount = invoice.FieldByName("InvoiceAmount");
    // The line total is untouched and only the tax part is exchanged: 107.00 with 7.00 tax becomes
    // 100.00 for a customer without taxes. CachedTaxes may be replaced only after this, since it
    // is the part being taken out.
    amount->SetAsCurrency(amount->AsCurrency() - CachedTaxes.Sum() + taxes.Sum());
  }
  CachedTaxes = taxes;
  RebuildTaxesLabel();
  UpdateHeaderView();
}

void TfrmARInvoice::TaxIDChange(int tax) { CopyTaxCodeAndRate(*tblARInv_, tax); }

void TfrmARInvoice::tblARInvBeforePost() {
  plat::TDataSet& invoice = *tblARInv_;
  // A posted invoice passes without these checks.
  if (invoice.FieldByName("Posted")->AsBoolean())
    return;
  if (invoice.FieldByName("CustomerID")->IsNull()) {
    // The focus moves before the exception is raised, so the user is already in the box to fill
    // when the message closes.
    editCustomerNo_->setFocus();
    throw plat::Exception("Field 'Customer' must have a value");
  }
  CheckDocumentPeriod(*main_.tblCompany, invoice, editGLPeriod_);
  CheckDocumentParts(invoice, *tblARInvDet_, *tblShipto_, grid_, editCustomerNo_, cboShipto_);
  if (!LocateLookUp(dmLookUps ? dmLookUps->tblWarehse : nullptr, "WarehouseID",
                    invoice.FieldByName("WarehouseID")->AsVariant())) {
    cboWarehouse_->setFocus();
    throw plat::Exception("Warehouse no longer exists");
  }
}

void TfrmARInvoice::HeaderIntoEdit() {
  // A header already in edit or insert is left as it is; a second Edit must not disturb changes in
  // progress.
  if (tblARInv_->State() == plat::dsBrowse)
    tblARInv_->Edit();
}

void TfrmARInvoice::LineChangeStarts(TLineStart start) {
  // While Cancel is undoing the lines, their events must neither touch the header nor overwrite
  // the snapshot.
  if (restoring_)
    return;
  // Comes first because the header may refuse the edit, and then the line change must not start
  // either.
  HeaderIntoEdit();
  plat::TDataSet& line = *tblARInvDet_;
  if (start == TLineStart::Insert) {
    oldLineAmount_ = plat::Currency();
    oldLineTaxCodes_.clear();
  } else if (start == TLineStart::Edit || line.State() != plat::dsEdit) {
    // A delete that interrupts an edit skips this and keeps the values taken when the edit began.
    // A stored line of 2 at 5.00 being changed to 3 has put 10.00 into the invoice, so 10.00 has
    // to come out, not the unsaved 15.00.
    oldLineAmount_ = ARLineMoney(line.FieldByName("Quantity")->AsVariant(), line.FieldByName("UnitPrice")->AsVariant());
    oldLineTaxCodes_ = line.FieldByName("TaxCodes")->AsString();
  }
  // Taken once, before the first change of any line, so that it shows the lines as they were when
  // the user started.
  if (!snapshotTaken_)
    SaveDetailSnapshot();
  // Tried out while the line still exists, so a refusal stops the deletion instead of leaving the
  // header out of step with the lines.
  if (start == TLineStart::Delete)
    CheckARLineChange(*tblARInv_, {oldLineAmount_, oldLineTaxCodes_, {}, {}});
}

// Joins the old values kept since LineChangeStarts with those now in the line. It is called both
// before and after the post, so the old values must not be reset in between.
TARLineChange TfrmARInvoice::PendingLineChange() const {
  plat::TDataSet& line = *tblARInvDet_;
  return {oldLineAmount_, oldLineTaxCodes_,
          ARLineMoney(line.FieldByName("Quantity")->AsVariant(), line.FieldByName("UnitPrice")->AsVariant()),
          line.FieldByName("TaxCodes")->AsString()};
}

void TfrmARInvoice::SaveDetailSnapshot() {
  // Also read on closing and on Cancel, where it tells that lines may have been changed and have
  // to be put back.
  snapshotTaken_ = true;
  snapshot_.clear();
  snapshot_ = SnapshotLines(main_.Session().StrictChangeDetection(), *tblARInvDet_, ReadARInvLines);
}

void TfrmARInvoice::FocusColumn(int column) {
  grid_->setFocus();
  grid_->SetSelectedIndex(column);
}

void TfrmARInvoice::tblARInvDetBeforePost() {
  plat::TDataSet& line = *tblARInvDet_;
  // Clicking Cancel takes the focus from the grid, which can post the current line; stopping here
  // keeps an abandoned line from being written.
  if (btnCancel_->hasFocus())
    plat::Abort();
  if (LineCheck) {
    CheckLineItem(line, [this] { FocusColumn(colItem); });
  }
  // Refused before the line is written, so the line, the buckets and the
  // amount stay as they were.
  CheckARLineChange(*tblARInv_, PendingLineChange());
  // An edited line keeps its Seq, and just a new one draws a number: the first line of a new
  // invoice gets 1, the second 2.
  if (line.FieldByName("Seq")->IsNull())
    line.FieldByName("Seq")->SetAsInteger(NextLineSeq++);
}

void TfrmARInvoice::tblARInvDetAfterPost() {
  // The line is written out at once, although the header is still in edit.
  tblARInvDet_->FlushBuffers();
  if (restoring_)
    return;
  // The header follows only after the line is stored. The same change passed CheckARLineChange
  // before the post, so a fourth tax letter has already been refused by now.
  CachedTaxes = ApplyARLineChange(*tblARInv_, PendingLineChange(), CachedTaxes, TFourthLetter::Refuse);
  // The old part is used up; left in place it could be subtracted a second time.
  oldLineAmount_ = plat::Currency();
  oldLineTaxCodes_.clear();
  RebuildTaxesLabel();
}

void TfrmARInvoice::tblARInvDetAfterDelete() {
  tblARInvDet_->FlushBuffers();
  if (restoring_)
    return;
  plat::TDataSet& invoice = *tblARInv_;
  // A deleted line has an old part and no new one, so its amount and letters are simply taken out.
  CachedTaxes = ApplyARLineChange(invoice, {oldLineAmount_, oldLineTaxCodes_, {}, {}}, CachedTaxes,
                                  TFourthLetter::Refuse);
  oldLineAmount_ = plat::Currency();
  oldLineTaxCodes_.clear();
  // With the last line gone the header is reset outright instead of trusting the subtractions to
  // end at nothing: the amount becomes null, the buckets are free again and the cached taxes
  // return to 0 to match.
  if (tblARInvDet_->IsEmpty()) {
    invoice.FieldByName("InvoiceAmount")->Clear();
    TTaxBuckets().Write(invoice);
    CachedTaxes = {};
  }
  RebuildTaxesLabel();
}

void TfrmARInvoice::tblARInvDetItemIDValidate(plat::TField& field) {
  CheckChosenItem(field.AsVariant(), grid_->SelectedIndex() == colDescription,
                  [this] { grid_->SetSelectedIndex(colItem); });
}

void TfrmARInvoice::tblARInvDetItemIDChange() {
  plat::TDataSet& line = *tblARInvDet_;
  const plat::Variant itemID = line.FieldByName("ItemID")->AsVariant();
  // Price and tax letters are copied into the line, so they can differ from the item afterwards.
  // The invoice amount doesn't move until the line is posted.
  line.FieldByName("UnitPrice")
      ->SetAsVariant(DefaultItemPrice(tblARInv_->FieldByName("CustomerID")->AsVariant(),
                                      tblARInv_->FieldByName("CurrencyID")->AsVariant(), itemID));
  line.FieldByName("TaxCodes")->SetAsString(LookUpText(dmLookUps ? dmLookUps->tblItem : nullptr, "ItemID", itemID,
                                                       "TaxCodes"));
}

void TfrmARInvoice::Store() {
  StoreDocument(*tblARInv_, *tblARInvDet_, editInvoiceNo_, "Invoice no. must be unique");
  // The list is moved to this invoice only if the header has been posted at least once in this
  // window; otherwise there may be no such row to find.
  if (invoiceSaved_)
    PositionListOn("frmARInvoices", "tblARInv", "ARInvoiceID", tblARInv_->FieldByName("ARInvoiceID")->AsInteger());
}

void TfrmARInvoice::Abandon() {
  // Read before AbandonDocument runs, because giving up the header's edit can move or remove the
  // row that holds the identifier.
  const std::int32_t id = tblARInv_->FieldByName("ARInvoiceID")->AsInteger();
  // The restore is handed over as a callback that uses a table of its own, and restoring_ keeps
  // this window's line handlers out of it.
  AbandonDocument(*tblARInv_, *tblARInvDet_, snapshotTaken_, restoring_,
                  [&] { RestoreARInvLines(main_.Database(), id, snapshot_); });
}

bool TfrmARInvoice::FormCloseQuery() {
  // Saving and giving up are passed in as callbacks, so closing the window takes the same two
  // paths as the OK and Cancel buttons.
  return DocumentMayClose(*tblARInv_, *tblARInvDet_, snapshotTaken_, [this] { Store(); }, [this] { Abandon(); });
}

void TfrmARInvoice::btnInvoiceDateClick() {
  // Stops before the calendar opens, as a posted invoice couldn't take the chosen date anyway.
  if (tblARInv_->FieldByName("Posted")->AsBoolean())
    return;
  TfrmCalendar calendar(main_.DateLocale(), this);
  EditDateField(calendar, *tblARInv_->FieldByName("InvoiceDate"), editInvoiceDate_, "Invoice Date");
}

void TfrmARInvoice::btnCustomerClick() { ShowCustomerInList(main_, tblARInv_->FieldByName("CustomerID")->AsVariant()); }

void TfrmARInvoice::btnShiptoClick() { EditCustomerShiptos(main_, tblARInv_->FieldByName("CustomerID")->AsVariant()); }

TfrmARInvoice* ShowARInvoice(TfrmQV7& main, std::int32_t id) {
  auto* window = new TfrmARInvoice(main);
  window->setObjectName(QStringLiteral("frmARInvoice%1").arg(id));
  // A window that was never shown gets no close event to delete it, so it is deleted here and the
  // caller gets null. A shown window deletes itself on closing, so the returned pointer must not
  // be used after that.
  if (!window->OpenInvoice(id)) {
    delete window;
    return nullptr;
  }
  window->show();
  return window;
}

}  // namespace qv7
