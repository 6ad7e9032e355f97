/*
 * Edits one manufacturing order with its material and resource lines. The order record waits in
 * table_ until it is stored, but its lines go to their own tables as soon as they are posted or
 * exploded from the item's bill. To make that undoable, the lines are copied before their first
 * change and RestoreLines writes the copies back. Changing the item or the quantity starts the
 * explosion through field events set in the constructor. OK stores the order first and then a line
 * still being typed.
 */
#include "app/manufacturing/MfgOrderForm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "app/inventory/ItemSearchForm.h"
#include "app/inventory/MaterialLines.h"
#include "app/ledger/DocumentWindow.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/PostingLines.h"
#include "app/manufacturing/MfgLineGrids.h"
#include "app/shell/main/CalendarForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBLookupComboBox.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

constexpr int kMfgOrderHelpContext = 781;
constexpr const char* kOrderFields =
    "OrderID;MfgOrderNo;OrderDate;RequestedReceiptDate;OrderStatus;BillofMtlPrinted;ItemID;QtyOrdered;QtyReceived;"
    "Comments;NumberOfReceipts";
// The position is OrderStatus minus 1: "On Order" stands at 1 and is stored as 2. Reordering the
// texts would change what stored orders show.
constexpr const char* kStatusTexts[] = {"Work Sheet", "On Order", "Completed", "Cancelled"};

// Counts the windows made so far, not those open now, so each gets an object name of its own, such
// as frmMfgOrder_1 and then frmMfgOrder_2.
int mfgOrderWindowCount = 0;

// A quantity in the general format of 10 significant digits.
std::string General(double value) {
  // 32 characters are enough for a sign, 10 digits, a point and an exponent. 2.50 becomes "2.5"
  // and 1000 stays "1000".
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// Finds Key in a lookup table, refreshing it once when it is not there.
bool Find(plat::TDataSet& table, const char* keyField, const plat::Variant& key) {
  // On success the table is left on the row found, and ItemIDValidate reads the item's other
  // fields from there.
  OpenIfClosed(table);
  if (table.Locate(keyField, key, 0))
    return true;
  table.Refresh();
  return table.Locate(keyField, key, 0);
}

}  // namespace

TfrmMfgOrder::TfrmMfgOrder(TfrmQV7& main)
    : TRecordDialog(main, LedgerTable(main.Database(), "tblMOrder", "MOrder.DAT"), "OrderID") {
  setObjectName(QStringLiteral("frmMfgOrder_") + QString::number(++mfgOrderWindowCount));
  setWindowTitle(QStringLiteral("Manufacturing Order"));
  TdmLookUps& lookUps = LookUps();
  // The lookup fields added below read from these tables, so they are opened first.
  for (plat::TDataSet* table : {lookUps.tblItem, lookUps.tblResource}) {
    OpenIfClosed(*table);
    if (!main_.Session().StrictChangeDetection())
      table->Refresh();
  }
  AddSchemaFields(*table_, "MOrder", kOrderFields);
  AddLookupField(*table_, "ItemNo", lookUps.tblItem, "ItemID", "ItemID", "ItemNo", 20);
  for (const char* date : {"OrderDate", "RequestedReceiptDate"}) {
    plat::TField* field = table_->FieldByName(date);
    field->SetEditMask("!99/99/00;1;_");
    if (auto* dated = dynamic_cast<plat::TDateTimeField*>(field))
      dated->SetDisplayFormat(kListDateFormat);
  }
  table_->OnNewRecord = [this](plat::TDataSet& order) { tblMOrderNewRecord(order); };
  // Zero means the next Seq is not known. NumberLine looks it up when the first new line is
  // posted.
  table_->BeforeEdit = [this](plat::TDataSet&) { NextMtlSeq = NextResSeq = 0; };
  table_->FieldByName("ItemID")->OnValidate = [this](plat::TField& field) { ItemIDValidate(field); };
  // A new order explodes when the second of item and quantity arrives: with an item chosen and the
  // quantity still 0 nothing happens, and then entering 10 explodes the bill. Once there are
  // lines, any change of either field replaces them.
  table_->FieldByName("ItemID")->OnChange = [this](plat::TField&) {
    if (HasLines() || table_->FieldByName("QtyOrdered")->AsFloat() != 0)
      ExplodeBillOfMaterials();
  };
  table_->FieldByName("QtyOrdered")->OnChange = [this](plat::TField&) {
    ShowReceivedQuantity();
    if (HasLines() || table_->FieldByName("ItemID")->AsInteger() != 0)
      ExplodeBillOfMaterials();
  };
  table_->FieldByName("OrderStatus")->OnChange = [this](plat::TField&) { ShowReceivedQuantity(); };
  // Refused during validation, before the new number is taken into the record.
  table_->FieldByName("MfgOrderNo")->OnValidate = [this](plat::TField&) {
    if (Receipts() > 0)
      throw plat::Exception("Order no. cannot be changed... \rReceipt(s) already exist.\rPress Esc to undo");
  };
  OpenTable();

  // The header above the pages.
  auto* header = new QWidget(this);
  auto* grid = new QGridLayout(header);
  auto dbEdit = [&](const char* name, const char* field) {
    auto* box = new plat::TDBEdit(header);
    box->setObjectName(QString::fromLatin1(name));
    box->SetDataSource(source_.get());
    box->SetDataField(field);
    return box;
  };
  grid->addWidget(new QLabel(QStringLiteral("Order no."), header), 0, 0);
  editOrderNo_ = dbEdit("editMfgOrderNo", "MfgOrderNo");
  grid->addWidget(editOrderNo_, 0, 1);
  cboStatus_ = new QComboBox(header);
  cboStatus_->setObjectName(QStringLiteral("cboStatus"));
  for (const char* text : kStatusTexts)
    cboStatus_->addItem(QString::fromLatin1(text));
  // The signal activated comes only from a choice by the user. DataChanged can therefore set the
  // combo box without setting off cboStatusChange.
  connect(cboStatus_, &QComboBox::activated, this, [this](int index) { plat::Guard([&] { cboStatusChange(index); }); });
  grid->addWidget(cboStatus_, 0, 2);
  auto* printed = new plat::TDBCheckBox(header);
  printed->setObjectName(QStringLiteral("chkBillofMtlPrinted"));
  printed->setText(QStringLiteral("Bill of Materials Printed"));
  printed->SetDataSource(source_.get());
  printed->SetDataField("BillofMtlPrinted");
  grid->addWidget(printed, 0, 3);
  grid->addWidget(new QLabel(QStringLiteral("Item:"), header), 1, 0);
  editItemNo_ = new QLineEdit(header);
  editItemNo_->setObjectName(QStringLiteral("editItemNo"));
  editItemNo_->setMaxLength(20);
  // This box is not bound to a field. Its keys are handled in eventFilter, and its text is set by
  // hand from ItemNo.
  editItemNo_->installEventFilter(this);
  grid->addWidget(editItemNo_, 1, 1);
  cboItem_ = new plat::TDBLookupComboBox(header);
  cboItem_->setObjectName(QStringLiteral("cboItem"));
  cboItem_->SetListSource(lookUps.dsItem);
  cboItem_->SetKeyField("ItemID");
  cboItem_->SetListField("ItemDescription");
  cboItem_->SetDataSource(source_.get());
  cboItem_->SetDataField("ItemID");
  grid->addWidget(cboItem_, 1, 2);
  auto* items = new QPushButton(QStringLiteral("..."), header);
  items->setObjectName(QStringLiteral("btnItems"));
  connect(items, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnItemsClick(); }); });
  grid->addWidget(items, 1, 3);
  grid->addWidget(new QLabel(QStringLiteral("Quantity:"), header), 2, 0);
  editQty_ = dbEdit("editQtyOrdered", "QtyOrdered");
  grid->addWidget(editQty_, 2, 1);
  lblReceived_ = new QLabel(header);
  lblReceived_->setObjectName(QStringLiteral("lblReceived"));
  grid->addWidget(lblReceived_, 2, 2);
  const char* dates[2][3] = {{"Order Date:", "editOrderDate", "OrderDate"},
                             {"Requested Receipt:", "editRequestedReceiptDate", "RequestedReceiptDate"}};
  for (int row = 0; row < 2; ++row) {
    grid->addWidget(new QLabel(QString::fromLatin1(dates[row][0]), header), 3 + row, 0);
    editDates_[row] = dbEdit(dates[row][1], dates[row][2]);
    editDates_[row]->installEventFilter(this);
    grid->addWidget(editDates_[row], 3 + row, 1);
    auto* calendar = new QPushButton(QStringLiteral("..."), header);
    const char* field = dates[row][2];
    connect(calendar, &QPushButton::clicked, this, [this, field] { plat::Guard([&] { DateButtonClick(field); }); });
    grid->addWidget(calendar, 3 + row, 2);
  }
  grid->addWidget(new QLabel(QStringLiteral("Comments:"), header), 5, 0);
  auto* comments = new plat::TDBMemo(header);
  comments->setObjectName(QStringLiteral("memoComments"));
  comments->SetDataSource(source_.get());
  comments->SetDataField("Comments");
  grid->addWidget(comments, 5, 1, 1, 3);

  // The two pages of lines.
  mtl_ = LedgerTable(main.Database(), "tblMOrdMtl", "MOrdMtl.DAT");
  AddSchemaFields(*mtl_, "MOrdMtl", "OrderID;Seq;MaterialItemID;QtyOrdered;WastePC");
  AddLookupField(*mtl_, "MaterialItemNo", lookUps.tblItem, "MaterialItemID", "ItemID", "ItemNo", 20);
  AddLookupField(*mtl_, "MaterialItemDescription", lookUps.tblItem, "MaterialItemID", "ItemID", "ItemDescription", 40);
  res_ = LedgerTable(main.Database(), "tblMOrdRes", "MOrdRes.DAT");
  AddSchemaFields(*res_, "MOrdRes", "OrderID;Seq;ResourceID;HoursOrdered;Task");
  AddLookupField(*res_, "ResourceName", lookUps.tblResource, "ResourceID", "ResourceID", "ResourceName", 40);
  for (auto [lines, material] : {std::pair{mtl_.get(), true}, std::pair{res_.get(), false}}) {
    // OrderID has to come first so that the range in OpenLines can pick out one order; Seq then
    // sorts its lines.
    lines->SetIndexFieldNames("OrderID;Seq");
    lines->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
      main_.EditError(ds, e, action);
    };
    // Insert, edit and delete all go through LineChanging before the table is touched, so the copy
    // taken there still holds the former lines.
    lines->BeforeInsert = [this, material = material](plat::TDataSet&) { LineChanging(material); };
    lines->BeforeEdit = [this, material = material](plat::TDataSet&) { LineChanging(material); };
    lines->BeforeDelete = [this, material = material](plat::TDataSet&) { LineChanging(material); };
    // The order has its key from tblMOrderNewRecord on, so lines can be entered before the order
    // itself is stored.
    lines->OnNewRecord = [this](plat::TDataSet& line) { line.FieldByName("OrderID")->SetAsInteger(OrderID()); };
  }
  mtl_->BeforePost = [this](plat::TDataSet& line) { tblMOrdMtlBeforePost(line); };
  res_->BeforePost = [this](plat::TDataSet& line) { tblMOrdResBeforePost(line); };
  dsMtl_ = std::make_unique<plat::TDataSource>(mtl_.get());
  dsRes_ = std::make_unique<plat::TDataSource>(res_.get());
  grdMaterials_ = AddLinesPage(pages_, "Materials", "grdMaterials", dsMtl_.get(),
                               {{"MaterialItemNo", "Item no."},
                                {"MaterialItemDescription", "Description"},
                                {"QtyOrdered", "Quantity"},
                                {"WastePC", "Waste %"}});
  WireMaterialColumns(
      *grdMaterials_, [this]() -> plat::TDataSet& { return *tblMOrdMtl(); },
      [this](bool byNumber, char firstKey) { grdMaterialsEditButtonClick(byNumber, firstKey); });
  grdResources_ = AddLinesPage(pages_, "Resources", "grdResources", dsRes_.get(),
                               {{"Task", "Task"}, {"HoursOrdered", "Hours"}, {"ResourceName", "Resource"}});
  // WireLinesGrid passes unused keys to the OnKeyDown it finds on the grid, so it has to come
  // after other code that sets that handler.
  for (bool material : {true, false})
    WireLinesGrid(
        this, material ? grdMaterials_ : grdResources_,
        [this, material] { return material ? tblMOrdMtl() : tblMOrdRes(); }, material,
        [this, material] { PopupNewClick(material); }, [this, material] { PopupDeleteClick(material); });
  connect(pages_, &QTabWidget::currentChanged, this, [this](int page) {
    // Called for its effect only: the accessor opens the table of the page just shown and sets its
    // range to this order.
    plat::Guard([&] { page == 0 ? tblMOrdMtl() : tblMOrdRes(); });
  });
  // The list is looked up by name each time an order is stored. If it is not open nothing happens;
  // otherwise it is refreshed and placed on the stored order.
  OnStored = [](std::int32_t orderID) {
    if (auto* list = dynamic_cast<TModuleWindow*>(plat::FindWindow("frmMfgOrders")))
      if (plat::TDataSet* rows = list->DataSetNamed("tblMOrder")) {
        rows->Refresh();
        rows->Locate("OrderID", plat::Variant(orderID), 0);
      }
  };
  FinishLayout(kMfgOrderHelpContext);
  // The header goes in at position 0, above the pages. The cast is unchecked, so the base class's
  // layout has to exist by now and be a QVBoxLayout.
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, header);
  static_cast<QVBoxLayout*>(layout())->setStretchFactor(pages_, 1);  // a taller window gives the grids the height
}

// The grids are deleted by hand because, as child widgets, they would otherwise live until the
// QWidget base is destroyed. By then the tables and data sources they show, members of this class,
// would already be gone.
TfrmMfgOrder::~TfrmMfgOrder() {
  delete grdMaterials_;
  delete grdResources_;
  grdMaterials_ = grdResources_ = nullptr;
  mtl_->Close();
  res_->Close();
}

// When EditRecord answers false, nothing else is touched. Otherwise the line counters are reset,
// since they may belong to another order, and the label and title are redrawn.
bool TfrmMfgOrder::EditOrder(std::int32_t orderID) {
  if (!EditRecord(plat::Variant(orderID)))
    return false;
  NextMtlSeq = NextResSeq = 0;
  ShowReceivedQuantity();
  DataChanged();
  return true;
}

// Each showing starts on the materials page with the lines of the current order. The height is
// fitted on the first showing only, so a later resize is kept.
void TfrmMfgOrder::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  pages_->setCurrentIndex(0);
  tblMOrdMtl();
  ShowReceivedQuantity();
  if (!fitted_) {
    fitted_ = true;
    FitListToRows(this, grdMaterials_, 9, findChild<QWidget*>(QStringLiteral("Panel1")));
  }
}

// Plain Page Down leads from the header into the grid of the current page. With a modifier, or for
// another key, the base class decides.
void TfrmMfgOrder::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_PageDown || event->modifiers() != Qt::NoModifier) {
    TRecordDialog::keyPressEvent(event);
    return;
  }
  const bool material = pages_->currentIndex() == 0;
  plat::Guard([&] {
    EnterGridAtFirstLine(material ? *grdMaterials_ : *grdResources_, material ? *tblMOrdMtl() : *tblMOrdRes());
  });
}

void TfrmMfgOrder::PopupNewClick(bool material) {
  AppendLineInGrid(material ? *grdMaterials_ : *grdResources_, material ? *tblMOrdMtl() : *tblMOrdRes());
}

void TfrmMfgOrder::PopupDeleteClick(bool material) { DeleteCurrentLine(material ? *tblMOrdMtl() : *tblMOrdRes()); }

std::int32_t TfrmMfgOrder::OrderID() const { return table_->FieldByName("OrderID")->AsInteger(); }

int TfrmMfgOrder::Receipts() const { return table_->FieldByName("NumberOfReceipts")->AsInteger(); }

void TfrmMfgOrder::tblMOrderNewRecord(plat::TDataSet& order) {
  // No retry: another workstation holding ItemCtl stops the new order here.
  const TMfgOrderNumbers numbers = TakeMfgOrderNumbers(main_.Database());
  // The key is needed at once, because lines are written under it while the order record is still
  // unposted.
  order.FieldByName("OrderID")->SetAsInteger(numbers.OrderID);
  order.FieldByName("MfgOrderNo")->SetAsString(numbers.MfgOrderNo);
  const plat::TDateTime today = plat::Today();
  order.FieldByName("OrderDate")->SetAsDateTime(today);
  order.FieldByName("RequestedReceiptDate")->SetAsDateTime(today + 1);
  // Status 2 is "On Order", the second entry of kStatusTexts.
  order.FieldByName("OrderStatus")->SetAsInteger(2);
  order.FieldByName("BillofMtlPrinted")->SetAsBoolean(false);
  // A new order has no lines yet, so numbering starts at 1 without asking the tables.
  NextMtlSeq = NextResSeq = 1;
}

// Runs before ItemID takes a new value, whether that comes from the combo box, the search or the
// Delete key. An exception refuses the value, and the explosion in OnChange does not run.
void TfrmMfgOrder::ItemIDValidate(plat::TField& field) {
  const std::string current = table_->FieldByName("ItemNo")->AsString();
  if (Receipts() > 0) {
    editItemNo_->setText(plat::ToQString(current));
    throw plat::Exception("Item cannot be changed... \rReceipt(s) already exist");
  }
  // Emptying the item is allowed while editing; CheckBeforePost is what stops an order without one
  // from being stored.
  if (field.IsNull() || field.AsInteger() == 0)
    return;
  TdmLookUps& lookUps = LookUps();
  if (!main_.Session().StrictChangeDetection())
    lookUps.tblItem->Refresh();
  if (!Find(*lookUps.tblItem, "ItemID", field.AsVariant()))
    throw plat::Exception("Item not found");
  const std::string label =
      lookUps.tblItem->FieldByName("ItemNo")->AsString() + ": " + lookUps.tblItem->FieldByName("ItemDescription")->AsString();
  if (lookUps.tblItem->FieldByName("Suspended")->AsBoolean())
    throw plat::Exception("Item '" + label + "'" + " has been suspended");
  OpenIfClosed(*lookUps.tblItemMtl);
  if (!main_.Session().StrictChangeDetection())
    lookUps.tblItemMtl->Refresh();
  // A single row is enough to show that the item has materials. An item without them is not an
  // error, as they can be typed in here, so the user is asked and Cancel refuses the item through
  // Abort.
  if (!lookUps.tblItemMtl->Locate("ItemID", field.AsVariant(), 0)) {
    editItemNo_->setText(plat::ToQString(current));
    if (plat::MessageDlg("No default materials have been specified for '" + label + "'" + "." + "\r\r" +
                             "Choose OK if you want to specify the materials here." + "\r" +
                             "Choose Cancel if you selected this item by mistake.",
                         plat::mtConfirmation, plat::mbOKCancel) != plat::mrOk)
      plat::Abort();
  }
}

// Uses the accessors rather than mtl_ and res_, so both tables are open and limited to this order
// before they are tested.
bool TfrmMfgOrder::HasLines() {
  return !tblMOrdMtl()->IsEmpty() || !tblMOrdRes()->IsEmpty();
}

// Replaces the order's lines, hand-typed ones included, while the order record is still being
// edited. The copies have to be taken first, because afterwards the former lines can no longer be
// read from the tables.
void TfrmMfgOrder::ExplodeBillOfMaterials() {
  SaveMaterialLines();
  SaveResourceLines();
  plat::TCursorGuard hourglass;
  // A line being typed would come back with a Seq the explosion gave away.
  for (kestro::TKESTROTable* lines : {mtl_.get(), res_.get()})
    if (lines->Active() && InEdit(*lines))
      lines->Cancel();
  const std::int32_t itemID = table_->FieldByName("ItemID")->AsInteger();
  const double quantity = table_->FieldByName("QtyOrdered")->AsFloat();
  TdmLookUps& lookUps = LookUps();
  // Without an item, or with quantity 0, the bill stays empty and no default lines are read.
  TExplosionBill bill;
  if (itemID != 0 && quantity != 0)
    bill = ReadExplosionBill(*lookUps.tblItem, *lookUps.tblItemMtl, *lookUps.tblItemRes, itemID,
                             !main_.Session().StrictChangeDetection());
  const TOrderLines lines = ExplodedLines(OrderID(), itemID, quantity, bill.Rule, bill.Materials, bill.Resources);
  // One transaction: a failure leaves the order's lines as they were.
  ReplaceOrderLines(main_.Database(), LineTables(), OrderID(), lines.Materials, lines.Resources);
  // Numbering continues behind the exploded lines: 3 materials make the next Seq 4, and none makes
  // it 1.
  NextMtlSeq = static_cast<std::int32_t>(lines.Materials.size()) + 1;
  NextResSeq = static_cast<std::int32_t>(lines.Resources.size()) + 1;
  for (kestro::TKESTROTable* shown : {mtl_.get(), res_.get()})
    if (shown->Active()) {
      // The lines were replaced through the separate tables of LineTables(), so the ones shown in
      // the grids have to be read again.
      shown->Refresh();
      shown->First();
    }
}

// A second set of table components, made on first use and kept, so that lines can be read and
// replaced without going through the grids' tables and the events set on them.
TOrderLineTables& TfrmMfgOrder::LineTables() {
  if (!lineTables_)
    lineTables_ = std::make_unique<TOrderLineTables>(main_.Database());
  return *lineTables_;
}

// Only the first call copies. A later one would take lines that have already changed, and Cancel
// would then bring those back. The flag is needed because an empty copy is valid too: it means the
// order had no lines.
void TfrmMfgOrder::SaveMaterialLines() {
  if (MtlCopyTaken)
    return;
  MtlCopy = ReadOrderMtl(LineTables(), OrderID());
  MtlCopyTaken = true;
}

void TfrmMfgOrder::SaveResourceLines() {
  if (ResCopyTaken)
    return;
  ResCopy = ReadOrderRes(LineTables(), OrderID());
  ResCopyTaken = true;
}

void TfrmMfgOrder::ShowReceivedQuantity() {
  // The field events can call this before the label has been made.
  if (!lblReceived_)
    return;
  const double received = table_->FieldByName("QtyReceived")->AsFloat();
  if (received == 0) {
    lblReceived_->clear();
    return;
  }
  std::string text = General(received) + " received";
  if (table_->FieldByName("OrderStatus")->AsInteger() == 2) {
    // With 10 ordered and 4 received the label reads "4 received, 6 on order". If 12 were
    // received, the rest is shown as 0 and not as -2.
    const double left = table_->FieldByName("QtyOrdered")->AsFloat() - received;
    text += ", " + General(left < 0 ? 0 : left) + " on order";
  }
  lblReceived_->setText(plat::ToQString(text));
}

void TfrmMfgOrder::cboStatusChange(int index) {
  // Receipts rule out "Work Sheet" (0) and "Cancelled" (3). The combo box already shows the
  // refused choice, so DataChanged sets it back to the record's status before the message appears.
  if (Receipts() > 0 && (index == 0 || index == 3)) {
    DataChanged();
    plat::MessageBox(std::string("Cannot change status to '") + kStatusTexts[index] + "'" + "..." + "\r" +
                         "Receipt(s) exist for this order",
                     plat::ApplicationTitle(), plat::mtError, plat::mbOK);
    return;
  }
  // A field can be set only while the record is being edited or inserted.
  if (table_->State() == plat::dsBrowse)
    table_->Edit();
  table_->FieldByName("OrderStatus")->SetAsInteger(index + 1);
}

void TfrmMfgOrder::DataChanged() {
  // As with the received label, a call can come before the header controls exist.
  if (!cboStatus_)
    return;
  const std::string number = table_->FieldByName("MfgOrderNo")->AsString();
  const bool unnamed = number.empty() || table_->FieldByName("ItemID")->AsInteger() == 0;
  setWindowTitle(table_->State() == plat::dsInsert && unnamed
                     ? QStringLiteral("New Manufacturing Order")
                     : QStringLiteral("Manufacturing Order ") + plat::ToQString(number));
  const int status = table_->FieldByName("OrderStatus")->AsInteger();
  // A status outside 1 to 4, such as the 0 of an empty field, leaves the combo box without a
  // selection.
  cboStatus_->setCurrentIndex(status >= 1 && status <= 4 ? status - 1 : -1);
  // The text is not changed while the user is in the box; the FocusOut branch of eventFilter
  // brings it up to date on leaving.
  if (!editItemNo_->hasFocus())
    editItemNo_->setText(plat::ToQString(table_->FieldByName("ItemNo")->AsString()));
}

// The first check that fails stops the store, and the focus shows the user where, so the order of
// the checks is the order in which problems are reported.
void TfrmMfgOrder::CheckBeforePost() {
  const plat::TField* item = table_->FieldByName("ItemID");
  Required(item->IsNull() || item->AsInteger() == 0, 0, editItemNo_, "Item");
  // The item was valid when it was chosen but may have been deleted since, so it is looked up
  // again.
  if (!Find(*LookUps().tblItem, "ItemID", item->AsVariant())) {
    editItemNo_->setFocus();
    throw plat::Exception("Item no longer exists");
  }
  // Written as "not greater" so that a value that is not a number fails as well as zero and
  // negative quantities.
  if (!(table_->FieldByName("QtyOrdered")->AsFloat() > 0)) {
    editQty_->setFocus();
    throw plat::Exception("Field 'Quantity' must be greater than zero");
  }
  // Only materials are required. An order without resource lines passes.
  if (tblMOrdMtl()->IsEmpty()) {
    pages_->setCurrentIndex(0);
    grdMaterials_->setFocus();
    throw plat::Exception("Items have not been entered");
  }
  // The required order number: the field's own check.
  Required(table_->FieldByName("MfgOrderNo")->AsString().empty(), 0, editOrderNo_, "Order no.");
}

void TfrmMfgOrder::DuplicateKey() {
  editOrderNo_->setFocus();
  throw plat::Exception("Order no. must be unique");
}

// Brings a line table to the current order. The range is set again on each call, because the
// window can move to another order while the table stays open.
void TfrmMfgOrder::OpenLines(kestro::TKESTROTable& lines) {
  if (!lines.Active())
    lines.Open();
  // A line being typed is left as it is, since a refresh or a new range would disturb it. The
  // range set before it was begun still applies.
  if (InEdit(lines))
    return;
  if (!main_.Session().StrictChangeDetection())
    lines.Refresh();
  const std::int32_t orderID = OrderID();
  // Both ends hold only the first index field, so order 57 gives the rows 57;1, 57;2 and so on.
  lines.SetRange({plat::Variant(orderID)}, {plat::Variant(orderID)});
}

// For callers that need the lines of the current order. Code that must not open a closed table,
// such as LinesEditing, looks at mtl_ directly.
kestro::TKESTROTable* TfrmMfgOrder::tblMOrdMtl() {
  OpenLines(*mtl_);
  return mtl_.get();
}

kestro::TKESTROTable* TfrmMfgOrder::tblMOrdRes() {
  OpenLines(*res_);
  return res_.get();
}

void TfrmMfgOrder::LineChanging(bool material) {
  // Putting the order into edit makes a change to its lines alone count as unsaved, so closing the
  // window asks about it. It also resets the line counters through BeforeEdit.
  if (table_->State() == plat::dsBrowse)
    table_->Edit();
  material ? SaveMaterialLines() : SaveResourceLines();
}

// A line that already has a Seq keeps it, so editing never renumbers. If next is 0 and the look-up
// answers 5, this line gets 5 and the next new one 6. A numbered line that is then given up leaves
// a gap.
void TfrmMfgOrder::NumberLine(plat::TDataSet& line, std::int32_t& next, const char* table) {
  if (!line.FieldByName("Seq")->IsNull())
    return;
  if (next == 0)
    next = NextOrderLineSeq(main_.Database(), table, OrderID());
  line.FieldByName("Seq")->SetAsInteger(next++);
}

void TfrmMfgOrder::tblMOrdMtlBeforePost(plat::TDataSet& line) {
  // Moving from the grid to the Cancel button can try to post the line. Aborting keeps a
  // half-typed line from being checked or stored on the way out.
  if (btnCancel_->hasFocus())
    plat::Abort();
  CheckMaterialLine(line, *grdMaterials_, *LookUps().tblItem, "QtyOrdered");
  NumberLine(line, NextMtlSeq, "MOrdMtl");
}

void TfrmMfgOrder::tblMOrdResBeforePost(plat::TDataSet& line) {
  if (btnCancel_->hasFocus())
    plat::Abort();
  CheckResourceLine(line, *grdResources_, *LookUps().tblResource, "HoursOrdered");
  NumberLine(line, NextResSeq, "MOrdRes");
}

void TfrmMfgOrder::ItemSearchClick(bool byNumber, char firstKey) {
  TfrmItemSearch& picker = ItemSearch(main_);
  const std::int32_t current = table_->FieldByName("ItemID")->AsInteger();
  picker.ForEntryBox(this, editItemNo_, "Manufactured Item", byNumber, true, current, firstKey);
  picker.SetBaseFilter("Manufactured = true");
  picker.PositionOnItem(current);
  // Without a choice the order is not even put into edit. Setting ItemID runs ItemIDValidate and
  // then, if there are lines or a quantity, the explosion.
  if (const std::optional<std::int32_t> chosen = picker.Pick()) {
    if (table_->State() == plat::dsBrowse)
      table_->Edit();
    table_->FieldByName("ItemID")->SetAsInteger(*chosen);
  }
}

void TfrmMfgOrder::grdMaterialsEditButtonClick(bool byNumber, char firstKey) {
  PickMaterial(main_, this, *grdMaterials_, *tblMOrdMtl(), "Material = true", byNumber, firstKey);
}

void TfrmMfgOrder::btnItemsClick() {
  ShowListOn(main_, "Items", "Items", "frmItems", "tblItem", "ItemID", table_->FieldByName("ItemID")->AsVariant());
}

void TfrmMfgOrder::DateButtonClick(const char* field) {
  if (!frmCalendar)
    return;
  const bool order = std::string(field) == "OrderDate";
  EditDateField(*frmCalendar, *table_->FieldByName(field), editDates_[order ? 0 : 1],
                order ? "Order Date" : "Requested Receipt Date");
}

// Only the sign of days counts: it selects the plus or minus key that DocumentDateKey is given, so
// 5 steps no further than 1.
void TfrmMfgOrder::StepDate(const char* field, int days) {
  DocumentDateKey(*table_, field, days > 0 ? Qt::Key_Plus : Qt::Key_Minus, Qt::NoModifier, [] {});
}

// Handles the keys of the two date boxes and the item box. A key marked as taken is kept from the
// box; the rest goes on to the normal handling.
bool TfrmMfgOrder::eventFilter(QObject* watched, QEvent* event) {
  bool taken = false;
  if (event->type() == QEvent::KeyPress) {
    auto* press = static_cast<QKeyEvent*>(event);
    const int key = press->key();
    const bool ctrlEnter =
        (key == Qt::Key_Return || key == Qt::Key_Enter) && (press->modifiers() & Qt::ControlModifier);
    for (int row = 0; row < 2; ++row)
      if (watched == editDates_[row]) {
        const char* field = row == 0 ? "OrderDate" : "RequestedReceiptDate";
        if (ctrlEnter || key == Qt::Key_Plus || key == Qt::Key_Minus) {
          taken = true;
          plat::Guard([&] { ctrlEnter ? DateButtonClick(field) : StepDate(field, key == Qt::Key_Plus ? 1 : -1); });
        }
      }
    // Typing does not edit the item number directly: a printable key opens the search with that
    // character. The item changes only through ItemID, so its checks cannot be bypassed from here.
    if (watched == editItemNo_) {
      const QString text = press->text();
      if (ctrlEnter) {
        taken = true;
        plat::Guard([&] { ItemSearchClick(true); });
      } else if (key == Qt::Key_Delete) {
        taken = true;
        plat::Guard([&] {
          if (table_->State() == plat::dsBrowse)
            table_->Edit();
          // Clearing the field fires its events, so an order that has lines is exploded again with
          // no item.
          table_->FieldByName("ItemID")->Clear();
        });
      } else if (key == Qt::Key_Escape) {
        taken = true;
        editItemNo_->setText(plat::ToQString(table_->FieldByName("ItemNo")->AsString()));
      } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !editItemNo_->text().isEmpty()) {
        // Enter moves on only when a number is shown. In an empty box it falls through, as its
        // text is a control character that the next test leaves out.
        taken = true;
        editQty_->setFocus();
      } else if (text.size() == 1 && text[0].unicode() > 31 && text[0].unicode() < 256) {
        // Codes 32 to 255 fit into one char. Control characters such as Tab (9), and keys without
        // text such as the arrows, pass through.
        taken = true;
        const char first = static_cast<char>(text[0].unicode());
        plat::Guard([&] { ItemSearchClick(true, first); });
      }
    }
  } else if (watched == editItemNo_ && event->type() == QEvent::MouseButtonRelease) {
    plat::Guard([&] { ItemSearchClick(editItemNo_->hasFocus()); });
  } else if (watched == editItemNo_ && event->type() == QEvent::FocusOut) {
    // Whatever the box shows, leaving it brings back the number of the item the order has.
    editItemNo_->setText(plat::ToQString(table_->FieldByName("ItemNo")->AsString()));
  }
  return taken || QWidget::eventFilter(watched, event);
}

// The Active tests come first so that asking does not open a table whose page was never shown.
bool TfrmMfgOrder::LinesEditing() const {
  return (mtl_->Active() && InEdit(*mtl_)) || (res_->Active() && InEdit(*res_));
}

// Post runs the BeforePost checks and numbering, so a faulty line throws from here and stops the
// caller.
void TfrmMfgOrder::PostPendingLines() {
  for (kestro::TKESTROTable* lines : {mtl_.get(), res_.get()})
    if (lines->Active() && InEdit(*lines))
      lines->Post();
}

void TfrmMfgOrder::RestoreLines() {
  plat::TCursorGuard hourglass;
  // A line still being typed is dropped first, so that it is not left pending over the restored
  // rows.
  for (kestro::TKESTROTable* lines : {mtl_.get(), res_.get()})
    if (lines->Active() && InEdit(*lines))
      lines->Cancel();
  // No copy means that no stored line was changed, so there is nothing to write back.
  if (!MtlCopyTaken && !ResCopyTaken)
    return;
  // A kind of line that was not copied was not changed either and is passed as nullopt. An empty
  // copy is passed as such, so lines added to an order that had none are removed.
  ReplaceOrderLines(main_.Database(), LineTables(), OrderID(),
                    MtlCopyTaken ? std::optional<TMOrdMtlRecords>(MtlCopy) : std::nullopt,
                    ResCopyTaken ? std::optional<TMOrdResRecords>(ResCopy) : std::nullopt);
  // Cleared only after the replacement has succeeded. The next change then takes a fresh copy.
  MtlCopyTaken = ResCopyTaken = false;
  for (kestro::TKESTROTable* lines : {mtl_.get(), res_.get()})
    if (lines->Active())
      lines->Refresh();
}

void TfrmMfgOrder::btnOKClick() {
  // The order goes first: if storing it throws, the pending lines are not posted and the window
  // stays as it was.
  if (Store())
    HeaderPosted = true;
  PostPendingLines();
  for (kestro::TKESTROTable* table : {table_.get(), mtl_.get(), res_.get()})
    if (table->Active())
      table->FlushBuffers();
  TRecordDialog::btnOKClick();
}

// The lines are restored before the base class cancels, because RestoreLines still needs the
// OrderID of the current record.
void TfrmMfgOrder::btnCancelClick() {
  if (Editing() || LinesEditing())
    RestoreLines();
  TRecordDialog::btnCancelClick();
}

// Closes without a question if nothing is being edited, or if a new order was begun but left
// untouched. A line still being typed leads to the question whatever state the order is in.
bool TfrmMfgOrder::FormCloseQuery() {
  const plat::TDataSetState state = table_->State();
  if (!LinesEditing()) {
    if (state == plat::dsInsert && !MtlCopyTaken && !ResCopyTaken) {
      // Moves text still sitting in a control into the record; otherwise Modified could miss what
      // was typed last.
      table_->UpdateRecord();
      if (!table_->Modified()) {
        table_->Cancel();
        return true;
      }
    } else if (state != plat::dsEdit && state != plat::dsInsert) {
      return true;
    }
  }
  return plat::CloseQuerySaveChanges(
      [this] {
        if (Store())
          HeaderPosted = true;
        PostPendingLines();
      },
      [this] {
        // RestoreLines has to come before Cancel: cancelling a new order discards the record that
        // OrderID() reads, and its lines could then no longer be found.
        RestoreLines();
        table_->Cancel();
      });
}

}  // namespace qv7
