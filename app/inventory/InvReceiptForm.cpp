/*
 * Drives the entry window for one receipt through a header table and a line table linked on
 * ReceiptID, with the rules about what may change hung on their events. BuildFields makes and
 * opens the tables, BuildWindow binds boxes and grid to them, and ShowHeader fills the boxes that
 * are not data-bound. A typed order number and a picked one both end in ChooseOrder, which moves
 * the claim, copies the order's values into the header and rebuilds the lines. Claims and lines
 * reach the database before the header is saved, so claimed_, atOpening_ and the line snapshot
 * record what Store has to settle and Abandon has to take back.
 */
#include "app/inventory/InvReceiptForm.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/PostingLines.h"
#include "app/shell/main/CalendarForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/EngineError.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

const char* const kPostedMessage =
    "Posted receipts cannot be changed...\r\rTo undo a receipt after posting, you must \"reverse\" it (enter it "
    "again with the opposite amount).";

// One maker serves all receipt windows, but each window keeps the search it makes in its own
// search_.
std::function<std::unique_ptr<TPurchaseOrderSearch>(TfrmQV7&)> makeSearch;
// Only goes up, so a new window never reuses the object name of one that has closed:
// frmInvReceipt_1, frmInvReceipt_2 and so on.
int receiptWindowCount = 0;

// Opens a shared lookup table only when it is still closed; one that is already open is left
// untouched.
kestro::TKESTROTable& Opened(kestro::TKESTROTable* table) {
  if (!table->Active())
    table->Open();
  return *table;
}

}  // namespace

// Finds its fields by name, so the header's fields must have been added before the call. The date
// handler keeps a reference to main, which therefore has to outlive the header table.
void PrepareReceiptHeader(TfrmQV7& main, plat::TDataSet& header, std::initializer_list<TFieldLabel> required) {
  for (const TFieldLabel& field : required) {
    header.FieldByName(field.Field)->SetRequired(true);
    header.FieldByName(field.Field)->SetDisplayLabel(field.Label);
  }
  // The limits are set only when GLPeriod really is an integer field; with any other type the cast
  // gives null and no range applies.
  if (auto* period = dynamic_cast<plat::TIntegerField*>(header.FieldByName("GLPeriod"))) {
    period->SetMinValue(1);
    period->SetMaxValue(12);
  }
  plat::TField* date = header.FieldByName("ReceiptDate");
  if (auto* dateField = dynamic_cast<plat::TDateTimeField*>(date))
    dateField->SetDisplayFormat(kListDateFormat);
  date->OnSetText = [&main](plat::TField& field, const std::string& text) {
    if (text.find_first_of("0123456789") == std::string::npos)
      field.Clear();
    else
      field.SetAsDateTime(main.ParseDateText(text));
  };
  UseTwoDigitYear(*header.FieldByName("GLYear"));
}

void StartReceiptHeader(TfrmQV7& main, plat::TDataSet& header, const TReceiptNumbers& numbers) {
  header.FieldByName("ReceiptID")->SetAsInteger(numbers.ReceiptID);
  header.FieldByName("ReceiptNo")->SetAsString(numbers.ReceiptNo);
  // One reading of the date serves both ReceiptDate and the default period, so the two cannot
  // disagree when midnight passes in between.
  const plat::TDateTime today = plat::Today();
  header.FieldByName("ReceiptDate")->SetAsDateTime(today);
  header.FieldByName("Posted")->SetAsBoolean(false);
  const TPeriod period = DefaultPeriod(*main.tblCompany, today);
  header.FieldByName("GLPeriod")->SetAsInteger(period.Period);
  header.FieldByName("GLYear")->SetAsInteger(period.Year);
}

void RefusePostedReceipt(const plat::TDataSet& header) {
  if (header.FieldByName("Posted")->AsBoolean()) {
    plat::MessageDlg(kPostedMessage, plat::mtInformation, plat::mbOK);
    plat::Abort();
  }
}

// Tests Posted a second time once the record is in edit, which catches a receipt whose flag reads
// true only by then. Cancel has to come before Abort, because Abort leaves the handler at once and
// the record would stay in edit.
void CancelPostedEdit(plat::TDataSet& header) {
  if (header.FieldByName("Posted")->AsBoolean()) {
    header.Cancel();
    plat::Abort();
  }
}

void SetPurchaseOrderSearch(std::function<std::unique_ptr<TPurchaseOrderSearch>(TfrmQV7&)> make) {
  makeSearch = std::move(make);
}

// The order of the steps counts. The lookup tables are opened first because the lines' calculated
// fields locate records in them as soon as lines are read, and BuildWindow needs the data sources
// that BuildFields makes.
TfrmInvReceipt::TfrmInvReceipt(TfrmQV7& main) : main_(main) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("frmInvReceipt_%1").arg(++receiptWindowCount));
  setWindowTitle(QStringLiteral("Inventory Receipt"));
  TdmLookUps& lookUps = LookUps();
  for (kestro::TKESTROTable* table :
       {lookUps.tblVendor, lookUps.tblVendItem, lookUps.tblWarehse, lookUps.tblPOrdDet, lookUps.tblPOrder})
    Opened(table);
  lookUps.tblPOrder->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  BuildFields();
  BuildWindow();
  // With strict change detection off, the tables are re-read explicitly so that the window starts
  // from what other workstations have stored.
  if (!main_.Session().StrictChangeDetection())
    for (kestro::TKESTROTable* table : {lookUps.tblPOrdDet, lookUps.tblPOrder, tblIReceipt_.get(), tblIRecDet_.get()})
      table->Refresh();
}

// Lets go of the data source, tables and grid while they all still exist; the unique_ptr members
// are destroyed only after this body. The lines are passed before the header they depend on.
TfrmInvReceipt::~TfrmInvReceipt() {
  ReleaseDocumentWindow(this, *dsIReceipt_, {tblIRecDet_.get(), tblIReceipt_.get()}, grid_);
}

// Fields, index, links and events are all in place before either table is opened at the end, so
// the first rows read already go through them.
void TfrmInvReceipt::BuildFields() {
  kestro::TKESTRODatabase& db = main_.Database();
  tblIReceipt_ = LedgerTable(db, "tblIReceipt", "IReceipt.DAT");
  AddSchemaFields(*tblIReceipt_, "IReceipt",
                  "ReceiptID;ReceiptNo;GLYear;GLPeriod;ReceiptDate;OrderID;PurchaseOrderNo;VendorID;WarehouseID;Posted");
  PrepareReceiptHeader(main_, *tblIReceipt_,
                       {{"ReceiptID", "ReceiptID"}, {"ReceiptNo", "Receipt no."}, {"GLYear", "Year of Period"},
                        {"GLPeriod", "Period"}, {"ReceiptDate", "Date"}, {"PurchaseOrderNo", "Order no."},
                        {"WarehouseID", "Warehouse"}, {"Posted", "Posted"}});
  // Typing a number runs the whole order choice from validation. It is skipped while ChooseOrder
  // writes the number itself, which would start the choice again, and while Cancel has the focus,
  // so that a half-typed number cannot raise an error in the way of cancelling. btnCancel_ is null
  // until BuildWindow has run and is tested for that.
  tblIReceipt_->FieldByName("PurchaseOrderNo")->OnValidate = [this](plat::TField& field) {
    if (!choosing_ && !(btnCancel_ && btnCancel_->hasFocus()))
      EnterOrderNumber(field.AsString());
  };
  tblIReceipt_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  tblIReceipt_->OnNewRecord = [this](plat::TDataSet&) { tblIReceiptNewRecord(); };
  tblIReceipt_->BeforeEdit = [this](plat::TDataSet&) { tblIReceiptBeforeEdit(); };
  tblIReceipt_->AfterEdit = CancelPostedEdit;
  tblIReceipt_->BeforePost = [this](plat::TDataSet&) { tblIReceiptBeforePost(); };
  // Never reset: once the header has been posted in this window, each later Store reports to
  // OnStored as well, while a Store without any post reports nothing.
  tblIReceipt_->AfterPost = [this](plat::TDataSet&) { saved_ = true; };
  dsIReceipt_ = std::make_unique<plat::TDataSource>(tblIReceipt_.get());
  dsIReceipt_->OnDataChange = [this](plat::TDataSource&, plat::TField*) { ShowHeader(); };

  tblIRecDet_ = LedgerTable(db, "tblIRecDet", "IRecDet.DAT");
  AddSchemaFields(*tblIRecDet_, "IRecDet", "ReceiptID;Seq;OrderID;QtyReceived;UnitCost;ItemOvDesc;LotNo");
  // These three are not stored with the line; tblIRecDetCalcFields fills them from the order's
  // line and the vendor's item.
  tblIRecDet_->AddField<plat::TFloatField>("QtyOnOrder", plat::fkCalculated);
  tblIRecDet_->AddField<plat::TStringField>("VItemNo", plat::fkCalculated, 20);
  tblIRecDet_->AddField<plat::TStringField>("VItemDescription", plat::fkCalculated, 40);
  // Shows at least two decimals and up to five: 1234.5 reads 1,234.50 and 0.12345 stays 0.12345.
  // The part after the semicolon puts negative costs in parentheses.
  if (auto* cost = dynamic_cast<plat::TCurrencyField*>(tblIRecDet_->FieldByName("UnitCost"))) {
    cost->SetDisplayFormat("#,###,##0.00###;(#,###,##0.00###)");
    cost->SetEditFormat("0.00###");
  }
  // ReceiptID leads the index because the master link selects on it; Seq then keeps the lines in
  // sequence within the receipt.
  tblIRecDet_->SetIndexFieldNames("ReceiptID;Seq");
  tblIRecDet_->SetMasterSource(dsIReceipt_.get());
  tblIRecDet_->SetMasterFields("ReceiptID");
  // Copies the header's handler, so that one must be assigned before this line.
  tblIRecDet_->OnEditError = tblIReceipt_->OnEditError;
  tblIRecDet_->OnCalcFields = [this](plat::TDataSet&) { tblIRecDetCalcFields(); };
  // Users never add or delete lines: they are the order's.
  tblIRecDet_->BeforeInsert = [](plat::TDataSet&) { plat::Abort(); };
  // These two refusals act on this table object only. RebuildReceiptLines and CancelReceiptChanges
  // work through the database instead and can still replace the lines.
  tblIRecDet_->BeforeDelete = [](plat::TDataSet&) { plat::Abort(); };
  // A change to a line puts the header into edit as well, so the whole receipt counts as changed,
  // and a posted one is refused by the header's BeforeEdit before the line opens. The snapshot is
  // taken once, ahead of the first change, and holds until Store or Abandon clears the flag.
  tblIRecDet_->BeforeEdit = [this](plat::TDataSet&) {
    HeaderIntoEdit();
    if (!snapshotTaken_)
      SnapshotReceiptLines();
  };
  // Lines are written one by one while the header may still be unsaved, which is why cancelling
  // needs a snapshot to put them back.
  tblIRecDet_->AfterPost = [](plat::TDataSet& lines) { static_cast<kestro::TKESTROTable&>(lines).FlushBuffers(); };
  dsIRecDet_ = std::make_unique<plat::TDataSource>(tblIRecDet_.get());
  // The header opens first, since the lines follow its current ReceiptID.
  tblIReceipt_->Open();
  tblIRecDet_->Open();
}

void TfrmInvReceipt::BuildWindow() {
  auto* layout = new QVBoxLayout(this);
  auto* header = new QGridLayout;
  // Makes a box bound to a header field, unlike the helper below, whose plain boxes take no input
  // or focus and are filled by ShowHeader alone.
  auto edit = [&](plat::TDBEdit*& box, const char* name, const char* field) {
    box = new plat::TDBEdit(this);
    box->setObjectName(QString::fromLatin1(name));
    box->SetDataSource(dsIReceipt_.get());
    box->SetDataField(field);
  };
  auto shown = [&](QLineEdit*& box, const char* name) {
    box = new QLineEdit(this);
    box->setObjectName(QString::fromLatin1(name));
    box->setReadOnly(true);
    box->setFocusPolicy(Qt::NoFocus);
  };
  edit(editPurchaseOrderNo_, "editPurchaseOrderNo", "PurchaseOrderNo");
  edit(editReceiptNo_, "editReceiptNo", "ReceiptNo");
  edit(editReceiptDate_, "editReceiptDate", "ReceiptDate");
  edit(editGLPeriod_, "editGLPeriod", "GLPeriod");
  editGLPeriod_->setMaxLength(2);
  edit(editGLYear_, "editGLYear", "GLYear");
  shown(editVendorNo_, "editVendorNo");
  shown(editVendorName_, "editVendorName");
  shown(editWarehouseName_, "editWarehouseName");
  auto* search = new QToolButton(this);
  search->setObjectName(QStringLiteral("btnPurchaseOrderNo"));
  search->setText(QStringLiteral("..."));
  // Choosing an order can throw, and Qt does not support exceptions leaving a slot, so the handler
  // runs inside Guard.
  connect(search, &QToolButton::clicked, this, [this] { plat::Guard([&] { btnPurchaseOrderNoClick(); }); });
  auto* calendar = new QToolButton(this);
  calendar->setObjectName(QStringLiteral("btnReceiptDate"));
  calendar->setText(QStringLiteral("..."));
  connect(calendar, &QToolButton::clicked, this, [this] {
    plat::Guard([&] {
      if (frmCalendar)
        EditDateField(*frmCalendar, *tblIReceipt_->FieldByName("ReceiptDate"), editReceiptDate_, "Receipt Date");
    });
  });
  header->addWidget(new QLabel(QStringLiteral("Order no.:"), this), 0, 0);
  header->addWidget(editPurchaseOrderNo_, 0, 1);
  header->addWidget(search, 0, 2);
  header->addWidget(new QLabel(QStringLiteral("Receipt no.:"), this), 0, 3);
  header->addWidget(editReceiptNo_, 0, 4);
  lblPosted_ = new QLabel(QStringLiteral("POSTED"), this);
  lblPosted_->setObjectName(QStringLiteral("lblPosted"));
  lblPosted_->setStyleSheet(QStringLiteral("color: red"));
  header->addWidget(lblPosted_, 0, 5);
  header->addWidget(new QLabel(QStringLiteral("Vendor:"), this), 1, 0);
  header->addWidget(editVendorNo_, 1, 1);
  header->addWidget(editVendorName_, 1, 3, 1, 3);
  txtAddress_ = new QLabel(this);
  txtAddress_->setObjectName(QStringLiteral("txtAddress"));
  header->addWidget(txtAddress_, 2, 1, 1, 5);
  header->addWidget(new QLabel(QStringLiteral("Warehouse:"), this), 3, 0);
  header->addWidget(editWarehouseName_, 3, 1, 1, 2);
  header->addWidget(new QLabel(QStringLiteral("Date:"), this), 4, 0);
  header->addWidget(editReceiptDate_, 4, 1);
  header->addWidget(calendar, 4, 2);
  header->addWidget(new QLabel(QStringLiteral("Period:"), this), 4, 3);
  auto* period = new QHBoxLayout;
  period->addWidget(editGLPeriod_);
  period->addWidget(editGLYear_);
  header->addLayout(period, 4, 4);
  layout->addLayout(header);

  grid_ = new plat::TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  grid_->SetDataSource(dsIRecDet_.get());
  // The order counts: DBGrid1KeyDown addresses columns by position, with LotNo at 4 and ItemOvDesc
  // at 6, so moving or adding a column here means adjusting its enum.
  const struct {
    const char* Field;
    const char* Title;
    int Width;
    bool ReadOnly;
  } columns[] = {{"QtyReceived", "Qty Received", 80, false},     {"QtyOnOrder", "Qty on Order", 80, true},
                 {"VItemNo", "Vendor's Item no.", 110, true},   {"VItemDescription", "Description", 200, true},
                 {"LotNo", "Lot no.", 70, false},                {"UnitCost", "Unit Cost", 80, false},
                 {"ItemOvDesc", "Override Description", 200, false}};
  for (const auto& column : columns) {
    plat::TColumn& added = grid_->AddColumn(column.Field);
    added.SetTitle(column.Title);
    added.SetWidth(Scaled(column.Width));
    added.SetReadOnly(column.ReadOnly);
  }
  grid_->OnKeyDown = [this](plat::TDBGrid&, int& key, Qt::KeyboardModifiers modifiers) {
    DBGrid1KeyDown(key, modifiers);
  };
  grid_->SizeToRows(9);
  layout->addWidget(grid_, 1);

  TDocumentFootStyle foot;
  foot.Accelerators = false;
  btnCancel_ = AddDocumentFoot(
      this, layout, [this] { btnOKClick(); }, [this] { btnCancelClick(); }, foot);
  // Data changes during BuildFields came before these boxes existed and were ignored, so the boxes
  // are filled once here.
  ShowHeader();
}

void TfrmInvReceipt::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Without this flag each further show would fit the window again and undo a size the user had
  // given it.
  if (!fitted_) {
    fitted_ = true;
    FitListToRows(this, grid_, 9, findChild<QWidget*>(QStringLiteral("Panel1")));
  }
}

void TfrmInvReceipt::DBGrid1KeyDown(int& key, Qt::KeyboardModifiers modifiers) {
  enum { colLotNo = 4, colLast = 6 };
  const int column = grid_->SelectedIndex();
  // Taken only on the first line; further down, Shift+Tab in the first column keeps the grid's own
  // handling.
  if (key == Qt::Key_Backtab && column == 0 && tblIRecDet_->Bof()) {
    key = 0;
    editGLYear_->setFocus();
  } else if (key == Qt::Key_PageDown) {
    key = 0;
    plat::Guard([&] { tblIRecDet_->Append(); });
  } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(modifiers & Qt::ControlModifier)) {
    key = 0;
    plat::Guard([&] {
      // Columns 0 to 3 lead to 4, column 4 to 5 and column 5 to 6; column 6 passes -1, which asks
      // for the next line. Ctrl+Enter was excluded above and keeps its key for the grid.
      LinesGridEnter(*grid_, *tblIRecDet_, column < colLotNo ? colLotNo : column < colLast ? column + 1 : -1);
    });
  }
}

// Qt hands a key to the window when the focused box has not taken it, which is how Page Down
// arrives here from the header. With any modifier held it goes on to the base class.
void TfrmInvReceipt::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_PageDown || event->modifiers() != Qt::NoModifier) {
    QWidget::keyPressEvent(event);
    return;
  }
  plat::Guard([&] { EnterGridAtFirstLine(*grid_, *tblIRecDet_); });
}

void TfrmInvReceipt::ShowHeader() {
  // Header changes can arrive while the window is still being built, when the label is null, or
  // while the table is closed; both cases leave here.
  if (!lblPosted_ || !tblIReceipt_->Active())
    return;
  plat::TDataSet& header = *tblIReceipt_;
  lblPosted_->setVisible(header.FieldByName("Posted")->AsBoolean());
  TdmLookUps& lookUps = LookUps();
  const plat::TField* vendor = header.FieldByName("VendorID");
  // Moves the shared vendor table to this receipt's vendor, and the reads below depend on that
  // position. A null or unknown VendorID leaves all the vendor boxes empty.
  const bool hasVendor = !vendor->IsNull() && lookUps.tblVendor->Locate("VendorID", vendor->AsVariant(), {});
  editVendorNo_->setText(hasVendor ? plat::ToQString(lookUps.tblVendor->FieldByName("VendorNo")->AsString())
                                   : QString());
  editVendorName_->setText(hasVendor ? plat::ToQString(lookUps.tblVendor->FieldByName("VendorName")->AsString())
                                     : QString());
  // The address is looked up with FindField because its absence is allowed for: null gives an
  // empty text.
  plat::TField* address = hasVendor ? lookUps.tblVendor->FindField("Address") : nullptr;
  txtAddress_->setText(address ? plat::ToQString(address->AsString()) : QString());
  txtAddress_->setVisible(hasVendor);
  const plat::TField* warehouse = header.FieldByName("WarehouseID");
  editWarehouseName_->setText(
      !warehouse->IsNull() && lookUps.tblWarehse->Locate("WarehouseID", warehouse->AsVariant(), {})
          ? plat::ToQString(lookUps.tblWarehse->FieldByName("WarehouseName")->AsString())
          : QString());
  const std::string number = header.FieldByName("ReceiptNo")->AsString();
  // A new receipt keeps the "New" title until it has both a number and an order. With number 1042
  // and OrderID 0 it is still new; once an order is chosen the title becomes "Receipt 1042".
  if (header.State() == plat::dsInsert && (number.empty() || header.FieldByName("OrderID")->AsInteger() == 0))
    setWindowTitle(QStringLiteral("New Inventory Receipt"));
  else
    setWindowTitle(QStringLiteral("Receipt ") + plat::ToQString(number));
}

// Insert takes the receipt numbers through OnNewRecord and can fail, so the claim fields are reset
// only after it has succeeded. Zero stands for no order.
void TfrmInvReceipt::NewReceipt() {
  tblIReceipt_->Insert();
  atOpening_ = claimed_ = 0;
}

bool TfrmInvReceipt::OpenReceipt(std::int32_t receiptID) {
  if (!tblIReceipt_->Locate("ReceiptID", plat::Variant(receiptID), {}))
    return false;
  // The stored order already counts this receipt, so it is taken as claimed from the start and
  // choosing it again moves no claim.
  atOpening_ = claimed_ = tblIReceipt_->FieldByName("OrderID")->AsInteger();
  return true;
}

// The numbers are taken when the record is started, not when it is saved, so ReceiptID is known in
// time for RebuildLines to write lines under a header that is not stored yet.
void TfrmInvReceipt::tblIReceiptNewRecord() {
  StartReceiptHeader(main_, *tblIReceipt_, TakeReceiptNumbers(main_.Database()));
}

void TfrmInvReceipt::tblIReceiptBeforeEdit() { RefusePostedReceipt(*tblIReceipt_); }

// Runs at each post of the header. For an unposted receipt the period is checked first, then that
// there is at least one line; a throw from either keeps the header from being stored.
void TfrmInvReceipt::tblIReceiptBeforePost() {
  if (tblIReceipt_->FieldByName("Posted")->AsBoolean())
    return;
  CheckDocumentPeriod(*main_.tblCompany, *tblIReceipt_, editGLPeriod_);
  if (tblIRecDet_->IsEmpty()) {
    grid_->setFocus();
    throw plat::Exception("Items have not been entered");
  }
}

// A header already in edit or insert stays as it is. On a posted receipt Edit runs into
// RefusePostedReceipt, whose abort also ends the caller's work.
void TfrmInvReceipt::HeaderIntoEdit() {
  if (tblIReceipt_->State() == plat::dsBrowse)
    tblIReceipt_->Edit();
}

// Both refusals come before ChooseOrder, so an unknown number or an unsuitable status touches
// neither the claim nor the lines. The Locate also leaves the order table on the record that
// ChooseOrder reads.
void TfrmInvReceipt::EnterOrderNumber(const std::string& number) {
  kestro::TKESTROTable& orders = *LookUps().tblPOrder;
  if (!orders.Locate("PurchaseOrderNo", plat::Variant(number), {}))
    throw plat::Exception("Order not found");
  const std::string refusal = OrderStatusRefusal(number, orders.FieldByName("OrderStatus")->AsInteger());
  if (!refusal.empty())
    throw plat::Exception(refusal);
  ChooseOrder(orders.FieldByName("OrderID")->AsInteger());
}

void TfrmInvReceipt::btnPurchaseOrderNoClick() {
  if (!makeSearch)
    return;
  // Made at the first click and kept for this window's later ones.
  if (!search_)
    search_ = makeSearch(main_);
  if (!main_.Session().StrictChangeDetection())
    search_->Refresh();
  search_->PositionOnOrder(tblIReceipt_->FieldByName("OrderID")->AsInteger());
  if (!search_->ShowModalBelow(editPurchaseOrderNo_))
    return;
  // Has to come before ChooseOrder, which moves the claim before it asks for edit itself: a posted
  // receipt is refused here while the claim is still untouched.
  HeaderIntoEdit();
  const std::int32_t orderID = search_->SelectedOrderID();
  // ChooseOrder copies from the current record of the order table, so the picked order must be
  // found there first.
  if (!LookUps().tblPOrder->Locate("OrderID", plat::Variant(orderID), {}))
    throw plat::Exception("Order not found");
  ChooseOrder(orderID);
}

// The claim moves first; the header then takes the order's vendor,
// warehouse and number, and the lines are rebuilt (also for the same order).
void TfrmInvReceipt::ChooseOrder(std::int32_t orderID) {
  kestro::TKESTROTable& orders = *LookUps().tblPOrder;
  // With claimed_ at 7, choosing 7 again skips this block, while choosing 9 moves the claim from 7
  // to 9. claimed_ changes only after the move has returned, so a failed move leaves it naming the
  // old order. The move may leave the table on another record, hence the new Locate.
  if (orderID != claimed_) {
    MoveOrderClaim(orders, claimed_, orderID);
    claimed_ = orderID;
    orders.Locate("OrderID", plat::Variant(orderID), {});
  }
  HeaderIntoEdit();
  plat::TDataSet& header = *tblIReceipt_;
  header.FieldByName("VendorID")->SetAsVariant(orders.FieldByName("VendorID")->AsVariant());
  header.FieldByName("WarehouseID")->SetAsVariant(orders.FieldByName("WarehouseID")->AsVariant());
  const std::string number = orders.FieldByName("PurchaseOrderNo")->AsString();
  // A typed number is already in the field while it is being validated, so it is written only when
  // it differs, as after a pick.
  if (header.FieldByName("PurchaseOrderNo")->AsString() != number) {
    // Keeps the field's OnValidate from calling EnterOrderNumber and entering this method again.
    // The flag is cleared on the exception path too, since left on it would switch off the check
    // of typed numbers.
    choosing_ = true;
    try {
      header.FieldByName("PurchaseOrderNo")->SetAsString(number);
    } catch (...) {
      choosing_ = false;
      throw;
    }
    choosing_ = false;
  }
  // Must be set before RebuildLines, which reads the order back from the header.
  header.FieldByName("OrderID")->SetAsInteger(orderID);
  RebuildLines();
  ShowHeader();
}

void TfrmInvReceipt::RebuildLines() {
  // Has to precede the rebuild, which replaces the lines in the database; taken later, the
  // snapshot would hold the new lines instead of the old ones.
  if (!snapshotTaken_)
    SnapshotReceiptLines();
  if (!main_.Session().StrictChangeDetection())
    LookUps().tblPOrdDet->Refresh();
  RebuildReceiptLines(main_.Database(), tblIReceipt_->FieldByName("ReceiptID")->AsInteger(),
                      tblIReceipt_->FieldByName("OrderID")->AsInteger());
  // The lines were changed behind this open table, so it is re-read before the grid goes to the
  // first line.
  tblIRecDet_->Refresh();
  tblIRecDet_->First();
}

// snapshot_ counts only while snapshotTaken_ is set; Store and Abandon clear the flag and leave
// the old list in place.
void TfrmInvReceipt::SnapshotReceiptLines() {
  snapshotTaken_ = true;
  if (!main_.Session().StrictChangeDetection())
    tblIRecDet_->Refresh();
  snapshot_ = ReadReceiptLines(main_.Database(), tblIReceipt_->FieldByName("ReceiptID")->AsInteger());
}

// Finds the order's line by OrderID and Seq, the pair it shares with the receipt's line, and from
// there the vendor's item. Each Locate moves the current record of a shared lookup table.
void TfrmInvReceipt::tblIRecDetCalcFields() {
  plat::TDataSet& line = *tblIRecDet_;
  TdmLookUps& lookUps = LookUps();
  const plat::Variant order = line.FieldByName("OrderID")->AsVariant();
  const bool found = lookUps.tblPOrdDet->Locate(
      "OrderID;Seq", plat::Variant::Array({order, line.FieldByName("Seq")->AsVariant()}), {});
  std::string number, description;
  double onOrder = 0;
  if (found) {
    plat::TDataSet& orderLine = *lookUps.tblPOrdDet;
    if (lookUps.tblVendItem->Locate("VItemID", orderLine.FieldByName("VItemID")->AsVariant(), {})) {
      number = lookUps.tblVendItem->FieldByName("VItemNo")->AsString();
      description = lookUps.tblVendItem->FieldByName("VItemDescription")->AsString();
    }
    // An order that cannot be found counts as status 0.
    const int status = lookUps.tblPOrder->Locate("OrderID", order, {})
                           ? lookUps.tblPOrder->FieldByName("OrderStatus")->AsInteger()
                           : 0;
    onOrder = QtyOnOrder(status, orderLine.FieldByName("Completed")->AsBoolean(),
                         orderLine.FieldByName("QtyOrdered")->AsFloat(), orderLine.FieldByName("QtyReceived")->AsFloat(),
                         line.FieldByName("QtyReceived")->AsFloat(), tblIReceipt_->FieldByName("Posted")->AsBoolean());
  }
  // Set in every case, so a line without a matching order line shows empty texts and 0.
  line.FieldByName("VItemNo")->SetAsString(number);
  line.FieldByName("VItemDescription")->SetAsString(description);
  line.FieldByName("QtyOnOrder")->SetAsFloat(onOrder);
}

// Posting the header comes first because it can throw, for instance on a receipt number already in
// use. Nothing below happens then, and the claim and snapshot remain for Abandon. After success
// the claimed order becomes the new starting point, and the next change takes a new snapshot.
void TfrmInvReceipt::Store() {
  PostDocumentHeader(*tblIReceipt_, editReceiptNo_, "Receipt no. must be unique");
  FlushDocument(*tblIReceipt_, *tblIRecDet_);
  LookUps().tblPOrder->FlushBuffers();
  atOpening_ = claimed_;
  snapshotTaken_ = false;
  if (saved_ && OnStored)
    OnStored(tblIReceipt_->FieldByName("ReceiptID")->AsInteger());
}

// Cancelling the header alone would not do, as claim and lines are already in the database.
// CancelReceiptChanges takes those back, then the header's own edit is dropped and the open tables
// are re-read.
void TfrmInvReceipt::Abandon() {
  const bool pending = InEdit(*tblIReceipt_);
  const std::int32_t current = tblIReceipt_->FieldByName("OrderID")->AsInteger();
  // A changed line puts the header into edit too, so this one test covers the lines as well.
  if (!pending && current == atOpening_)
    return;
  plat::TCursorGuard hourglass;
  if (InEdit(*tblIRecDet_))
    tblIRecDet_->Cancel();
  // Empty here means that no lines were touched, which differs from a snapshot without lines: that
  // one says the receipt had none at the first change.
  std::optional<TIRecDetRecords> restore;
  if (pending && snapshotTaken_)
    restore = snapshot_;
  // Must run before the header's Cancel, because ReceiptID is read from the record in edit, and
  // for a new receipt Cancel discards that record.
  CancelReceiptChanges(main_.Database(), tblIReceipt_->FieldByName("ReceiptID")->AsInteger(), atOpening_, current,
                       restore);
  claimed_ = atOpening_;
  snapshotTaken_ = false;
  if (pending)
    tblIReceipt_->Cancel();
  tblIRecDet_->Refresh();
  LookUps().tblPOrder->Refresh();
}

// An unchanged receipt closes without a question. So does a new one with no order chosen and no
// line in edit, which is abandoned together with anything typed in its other boxes. Otherwise the
// user is asked, with Store and Abandon as the two ways to settle it.
bool TfrmInvReceipt::FormCloseQuery() {
  const bool headerPending = InEdit(*tblIReceipt_);
  const bool linePending = InEdit(*tblIRecDet_);
  if (!headerPending && !linePending)
    return true;
  if (tblIReceipt_->State() == plat::dsInsert && tblIReceipt_->FieldByName("OrderID")->AsInteger() == 0 &&
      !linePending) {
    Abandon();
    return true;
  }
  return plat::CloseQuerySaveChanges([this] { Store(); }, [this] { Abandon(); });
}

}  // namespace qv7
