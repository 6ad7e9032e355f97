/*
 * Runs the entry window for one manufacturing receipt: a header record with material and resource
 * lines tied to it by ReceiptID. Choosing an order moves the receipt's count from one order to
 * another, fills the header from the order and rebuilds both sets of lines in the database, all
 * before the user confirms. To be able to take this back, the window keeps a copy of each line set
 * from before its first change, the order held at opening and the order counted now. Store makes
 * the changes final and drops the copies, while Abandon hands them to CancelMfgReceiptChanges.
 * NewReceipt or OpenReceipt has to run first, since they set that starting point.
 */
#include "app/manufacturing/MfgReceiptForm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/inventory/InvReceiptForm.h"
#include "app/inventory/MaterialLines.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PostingLines.h"
#include "app/manufacturing/MfgLineGrids.h"
#include "app/payables/SearchPicker.h"
#include "app/manufacturing/MfgOrderSearchForm.h"
#include "app/shell/main/CalendarForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBLookupComboBox.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// Goes up with each window and never down, so the object names stay distinct even after earlier
// windows have closed: frmMfgReceipt_1, frmMfgReceipt_2 and so on.
int mfgReceiptWindowCount = 0;

// Finds Key in a lookup table, refreshed once when it is not there.
bool FoundInLookUp(plat::TDataSet& table, const char* keyField, const plat::Variant& key) {
  OpenIfClosed(table);
  if (table.Locate(keyField, key, {}))
    return true;
  // A first miss may only mean that the table has not yet seen a record added elsewhere, so a key
  // counts as gone only after a second miss on fresh data.
  table.Refresh();
  return table.Locate(keyField, key, {});
}

}  // namespace

// The order of the steps matters: the lookup tables are opened before the fields that refer to
// them, and BuildFields creates the data sources that the controls in BuildWindow are bound to.
TfrmMfgReceipt::TfrmMfgReceipt(TfrmQV7& main) : main_(main) {
  // Qt deletes the window when it closes, so it has to be created with new and must not be used
  // after closing.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("frmMfgReceipt_%1").arg(++mfgReceiptWindowCount));
  setWindowTitle(QStringLiteral("Manufacturing Receipt"));
  TdmLookUps& lookUps = LookUps();
  for (plat::TDataSet* table : {lookUps.tblItem, lookUps.tblWarehse, lookUps.tblResource, lookUps.tblMOrder})
    OpenIfClosed(*table);
  lookUps.tblMOrder->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  BuildFields();
  BuildWindow();
  // Tables are re-read by hand only while the session's strict change detection is off. The same
  // test stands before the refreshes in EnterOrderNumber and btnMfgOrderNoClick.
  if (!main_.Session().StrictChangeDetection())
    for (kestro::TKESTROTable* table : {lookUps.tblMOrder, tblMReceipt_.get(), mtl_.get(), res_.get()})
      table->Refresh();
}

// The resource grid goes first because ReleaseDocumentWindow takes just one grid, the materials
// one, and the resource table must not be released while a grid still shows it.
TfrmMfgReceipt::~TfrmMfgReceipt() {
  delete grdResources_;
  grdResources_ = nullptr;
  ReleaseDocumentWindow(this, *dsMReceipt_, {res_.get(), mtl_.get(), tblMReceipt_.get()}, grdMaterials_);
}

// Sets up fields, events and the master link while the tables are still closed, then opens them.
// Several handlers use controls that BuildWindow makes later, which is why some of them test for
// null.
void TfrmMfgReceipt::BuildFields() {
  kestro::TKESTRODatabase& db = main_.Database();
  TdmLookUps& lookUps = LookUps();
  tblMReceipt_ = LedgerTable(db, "tblMReceipt", "MReceipt.DAT");
  AddSchemaFields(*tblMReceipt_, "MReceipt",
                  "ReceiptID;ReceiptNo;GLYear;GLPeriod;ReceiptDate;OrderID;MfgOrderNo;ItemID;WarehouseID;QtyReceived;"
                  "Posted");
  PrepareReceiptHeader(main_, *tblMReceipt_,
                       {{"ReceiptNo", "Receipt no."}, {"GLYear", "Year of Period"}, {"GLPeriod", "Period"},
                        {"ReceiptDate", "Date"}, {"MfgOrderNo", "Order no."}, {"WarehouseID", "Warehouse"},
                        {"QtyReceived", "Quantity Received"}, {"Posted", "Posted"}});
  tblMReceipt_->FieldByName("ReceiptDate")->SetEditMask("!99/99/00;1;_");
  AddLookupField(*tblMReceipt_, "ItemNo", lookUps.tblItem, "ItemID", "ItemID", "ItemNo", 20);
  AddLookupField(*tblMReceipt_, "ItemDescription", lookUps.tblItem, "ItemID", "ItemID", "ItemDescription", 40);
  // A typed number is resolved by EnterOrderNumber, whose exceptions reject the input. choosing_
  // keeps the number that ChooseOrder itself writes from starting a second choice, and the focus
  // test lets the user reach Cancel with a wrong number in the box. btnCancel_ is still null until
  // the window is built.
  tblMReceipt_->FieldByName("MfgOrderNo")->OnValidate = [this](plat::TField& field) {
    if (!choosing_ && !(btnCancel_ && btnCancel_->hasFocus()))
      EnterOrderNumber(field.AsString());
  };
  // A new quantity means new line quantities, so the lines are built again from the order.
  // ChooseOrder sets building_ to hold this back while it writes the quantity, and a receipt with
  // neither order nor lines has nothing to rebuild.
  tblMReceipt_->FieldByName("QtyReceived")->OnChange = [this](plat::TField&) {
    if (!building_ && (tblMReceipt_->FieldByName("OrderID")->AsInteger() != 0 || !mtl_->IsEmpty() || !res_->IsEmpty()))
      BuildLinesFromOrder();
  };
  tblMReceipt_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  tblMReceipt_->OnNewRecord = [this](plat::TDataSet&) { tblMReceiptNewRecord(); };
  tblMReceipt_->BeforeEdit = [this](plat::TDataSet&) { tblMReceiptBeforeEdit(); };
  tblMReceipt_->AfterEdit = CancelPostedEdit;
  tblMReceipt_->BeforePost = [this](plat::TDataSet&) { tblMReceiptBeforePost(); };
  // Store calls OnStored only after this has been set, so listeners do not hear of a receipt whose
  // header was never written.
  tblMReceipt_->AfterPost = [this](plat::TDataSet&) { saved_ = true; };
  dsMReceipt_ = std::make_unique<plat::TDataSource>(tblMReceipt_.get());
  dsMReceipt_->OnDataChange = [this](plat::TDataSource&, plat::TField*) { ShowHeader(); };

  mtl_ = LedgerTable(db, "tblMRecMtl", "MRecMtl.DAT");
  AddSchemaFields(*mtl_, "MRecMtl", "ReceiptID;Seq;MaterialItemID;QtyUsed");
  AddLookupField(*mtl_, "MaterialItemNo", lookUps.tblItem, "MaterialItemID", "ItemID", "ItemNo", 20);
  AddLookupField(*mtl_, "MaterialItemDescription", lookUps.tblItem, "MaterialItemID", "ItemID", "ItemDescription", 40);
  res_ = LedgerTable(db, "tblMRecRes", "MRecRes.DAT");
  AddSchemaFields(*res_, "MRecRes", "ReceiptID;Seq;ResourceID;HoursUsed;Task");
  AddLookupField(*res_, "ResourceName", lookUps.tblResource, "ResourceID", "ResourceID", "ResourceName", 40);
  for (auto [lines, material] : {std::pair{mtl_.get(), true}, std::pair{res_.get(), false}}) {
    // The index starts with the master field, so the tables show just the lines of the current
    // receipt, in Seq order.
    lines->SetIndexFieldNames("ReceiptID;Seq");
    lines->SetMasterSource(dsMReceipt_.get());
    lines->SetMasterFields("ReceiptID");
    lines->OnEditError = tblMReceipt_->OnEditError;
    // The init capture is needed because C++17 does not allow a lambda to capture a structured
    // binding by its plain name.
    lines->BeforeInsert = [this, material = material](plat::TDataSet&) { LineChanging(material); };
    lines->BeforeEdit = [this, material = material](plat::TDataSet&) { LineChanging(material); };
    lines->BeforeDelete = [this, material = material](plat::TDataSet&) { LineChanging(material); };
    lines->OnNewRecord = [this](plat::TDataSet& line) { line.FieldByName("ReceiptID")->SetAsInteger(ReceiptID()); };
  }
  // Moving the focus to Cancel can make the grid post the line being typed; the abort stops that
  // before a check can complain. The Seq is taken after the check, so a refused line does not use
  // up a number.
  mtl_->BeforePost = [this](plat::TDataSet& line) {
    if (btnCancel_->hasFocus())
      plat::Abort();
    CheckMaterialLine(line, *grdMaterials_, *LookUps().tblItem, "QtyUsed");
    NumberLine(line, nextMtlSeq_, "MRecMtl");
  };
  res_->BeforePost = [this](plat::TDataSet& line) {
    if (btnCancel_->hasFocus())
      plat::Abort();
    CheckResourceLine(line, *grdResources_, *LookUps().tblResource, "HoursUsed");
    NumberLine(line, nextResSeq_, "MRecRes");
  };
  dsMtl_ = std::make_unique<plat::TDataSource>(mtl_.get());
  dsRes_ = std::make_unique<plat::TDataSource>(res_.get());
  // The header opens first because the lines take their ReceiptID range from its current record.
  tblMReceipt_->Open();
  mtl_->Open();
  res_->Open();
}

// Needs the data sources from BuildFields. Most boxes are bound to header fields, but the item
// number box is a plain edit that ShowHeader fills.
void TfrmMfgReceipt::BuildWindow() {
  TdmLookUps& lookUps = LookUps();
  auto* layout = new QVBoxLayout(this);
  auto* header = new QGridLayout;
  auto edit = [&](plat::TDBEdit*& box, const char* name, const char* field) {
    box = new plat::TDBEdit(this);
    box->setObjectName(QString::fromLatin1(name));
    box->SetDataSource(dsMReceipt_.get());
    box->SetDataField(field);
  };
  auto button = [&](const char* name, std::function<void()> click) {
    auto* pick = new QToolButton(this);
    pick->setObjectName(QString::fromLatin1(name));
    pick->setText(QStringLiteral("..."));
    connect(pick, &QToolButton::clicked, this, [click] { plat::Guard(click); });
    return pick;
  };
  edit(editMfgOrderNo_, "editMfgOrderNo", "MfgOrderNo");
  edit(editReceiptNo_, "editReceiptNo", "ReceiptNo");
  plat::TDBEdit *quantity = nullptr, *year = nullptr;
  edit(quantity, "editQtyReceived", "QtyReceived");
  edit(editReceiptDate_, "editReceiptDate", "ReceiptDate");
  edit(editGLPeriod_, "editGLPeriod", "GLPeriod");
  editGLPeriod_->setMaxLength(2);
  edit(year, "editGLYear", "GLYear");
  editItemNo_ = new QLineEdit(this);
  editItemNo_->setObjectName(QStringLiteral("editItemNo"));
  editItemNo_->setReadOnly(true);
  // The item comes from the chosen order and cannot be typed, so the Tab key passes over this box.
  editItemNo_->setFocusPolicy(Qt::NoFocus);
  auto* description = new plat::TDBEdit(this);
  description->setObjectName(QStringLiteral("editItemDescription"));
  description->SetDataSource(dsMReceipt_.get());
  description->SetDataField("ItemDescription");
  description->setReadOnly(true);
  description->setFocusPolicy(Qt::NoFocus);
  auto* warehouse = new plat::TDBLookupComboBox(this);
  warehouse->setObjectName(QStringLiteral("cboWarehouse"));
  warehouse->SetListSource(lookUps.dsWarehse);
  warehouse->SetKeyField("WarehouseID");
  warehouse->SetListField("WarehouseName");
  warehouse->SetDataSource(dsMReceipt_.get());
  warehouse->SetDataField("WarehouseID");
  cboWarehouse_ = warehouse;
  // These three boxes have keys of their own, handled in eventFilter.
  for (QWidget* box : {static_cast<QWidget*>(editMfgOrderNo_), static_cast<QWidget*>(editReceiptDate_), cboWarehouse_})
    box->installEventFilter(this);
  header->addWidget(new QLabel(QStringLiteral("Order no.:"), this), 0, 0);
  header->addWidget(editMfgOrderNo_, 0, 1);
  header->addWidget(button("btnMfgOrderNo", [this] { btnMfgOrderNoClick(); }), 0, 2);
  header->addWidget(new QLabel(QStringLiteral("Receipt no.:"), this), 0, 3);
  header->addWidget(editReceiptNo_, 0, 4);
  lblPosted_ = new QLabel(QStringLiteral("POSTED"), this);
  lblPosted_->setObjectName(QStringLiteral("lblPosted"));
  lblPosted_->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
  header->addWidget(lblPosted_, 0, 5);
  header->addWidget(new QLabel(QStringLiteral("Item:"), this), 1, 0);
  header->addWidget(editItemNo_, 1, 1);
  header->addWidget(description, 1, 3, 1, 3);
  header->addWidget(new QLabel(QStringLiteral("Quantity:"), this), 2, 0);
  header->addWidget(quantity, 2, 1);
  header->addWidget(new QLabel(QStringLiteral("Warehouse:"), this), 2, 3);
  header->addWidget(warehouse, 2, 4, 1, 2);
  header->addWidget(new QLabel(QStringLiteral("Date:"), this), 3, 0);
  header->addWidget(editReceiptDate_, 3, 1);
  header->addWidget(button("btnReceiptDate",
                           [this] {
                             if (frmCalendar)
                               EditDateField(*frmCalendar, *tblMReceipt_->FieldByName("ReceiptDate"), editReceiptDate_,
                                             "Receipt Date");
                           }),
                    3, 2);
  header->addWidget(new QLabel(QStringLiteral("Period:"), this), 3, 3);
  auto* period = new QHBoxLayout;
  period->addWidget(editGLPeriod_);
  period->addWidget(year);
  header->addLayout(period, 3, 4);
  layout->addLayout(header);

  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("PageControl1"));
  grdMaterials_ = AddLinesPage(pages_, "Materials", "grdMaterials", dsMtl_.get(),
                               {{"MaterialItemNo", "Item no."},
                                {"MaterialItemDescription", "Description"},
                                {"QtyUsed", "Qty Used"}});
  WireMaterialColumns(
      *grdMaterials_, [this]() -> plat::TDataSet& { return *mtl_; },
      [this](bool byNumber, char firstKey) {
        // The filter offers only items whose Material flag is set.
        PickMaterial(main_, this, *grdMaterials_, *mtl_, "(Material = true)", byNumber, firstKey);
      });
  grdResources_ = AddLinesPage(pages_, "Resources", "grdResources", dsRes_.get(),
                               {{"Task", "Task"}, {"HoursUsed", "Hours"}, {"ResourceName", "Resource"}});
  // The last function tells the grid whether its lines may change. It reads Posted when called
  // rather than now, because the receipt to be shown is not loaded until after the window is
  // built.
  for (bool material : {true, false})
    WireLinesGrid(
        this, material ? grdMaterials_ : grdResources_,
        [this, material] { return material ? mtl_.get() : res_.get(); }, material,
        [this, material] { PopupNewClick(material); }, [this, material] { PopupDeleteClick(material); },
        [this] { return !tblMReceipt_->FieldByName("Posted")->AsBoolean(); });
  layout->addWidget(pages_, 1);

  TDocumentFootStyle foot;
  btnCancel_ = AddDocumentFoot(
      this, layout, [this] { btnOKClick(); }, [this] { btnCancelClick(); }, foot);
  // Earlier data changes found no label and were skipped by ShowHeader, so the finished controls
  // are filled here once.
  ShowHeader();
}

void TfrmMfgReceipt::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Qt sends a show event each time the window appears; the flag limits the fitting to the first,
  // so a size chosen by the user later is kept.
  if (!fitted_) {
    fitted_ = true;
    FitListToRows(this, grdMaterials_, 9, findChild<QWidget*>(QStringLiteral("Panel1")));
  }
}

void TfrmMfgReceipt::keyPressEvent(QKeyEvent* event) {
  // Plain Page Down jumps from the header into the first line of the visible page. With a modifier
  // such as Ctrl, the key keeps its usual meaning.
  if (event->key() != Qt::Key_PageDown || event->modifiers() != Qt::NoModifier) {
    QWidget::keyPressEvent(event);
    return;
  }
  // Page 0 is Materials because BuildWindow adds it first; changing the order of the pages would
  // send the key to the wrong grid.
  const bool material = pages_->currentIndex() == 0;
  plat::Guard([&] { EnterGridAtFirstLine(material ? *grdMaterials_ : *grdResources_, material ? *mtl_ : *res_); });
}

// Returning true swallows the key, and returning false or calling the base class lets the box have
// it. Only key presses are looked at.
bool TfrmMfgReceipt::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress)
    return QWidget::eventFilter(watched, event);
  auto* press = static_cast<QKeyEvent*>(event);
  const int key = press->key();
  const bool ctrlEnter = (key == Qt::Key_Return || key == Qt::Key_Enter) && (press->modifiers() & Qt::ControlModifier);
  if (watched == editMfgOrderNo_ && ctrlEnter) {
    try {
      btnMfgOrderNoClick();
    } catch (const std::exception&) {
      // The pick from the keyboard fails quietly.
    }
    return true;
  }
  if (watched == editReceiptDate_) {
    // Stays false unless DocumentDateKey reports that it used the key, so ordinary typing still
    // reaches the date box.
    bool taken = false;
    plat::Guard([&] {
      taken = DocumentDateKey(*tblMReceipt_, "ReceiptDate", key, press->modifiers(), [this] {
        if (frmCalendar)
          EditDateField(*frmCalendar, *tblMReceipt_->FieldByName("ReceiptDate"), editReceiptDate_, "Receipt Date");
      });
    });
    return taken;
  }
  if (watched == cboWarehouse_ && key == Qt::Key_Delete) {
    plat::Guard([&] {
      // A field can be written only while its record is in edit or insert state, so the header is
      // put there before the warehouse is cleared.
      HeaderIntoEdit();
      tblMReceipt_->FieldByName("WarehouseID")->Clear();
    });
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

std::int32_t TfrmMfgReceipt::ReceiptID() const { return tblMReceipt_->FieldByName("ReceiptID")->AsInteger(); }

void TfrmMfgReceipt::ShowHeader() {
  // Data changes arrive as soon as the tables open, before the label exists, and also when the
  // table is closed; both cases have nothing to show.
  if (!lblPosted_ || !tblMReceipt_->Active())
    return;
  plat::TDataSet& header = *tblMReceipt_;
  lblPosted_->setVisible(header.FieldByName("Posted")->AsBoolean());
  editItemNo_->setText(plat::ToQString(header.FieldByName("ItemNo")->AsString()));
  const std::string number = header.FieldByName("ReceiptNo")->AsString();
  // A new receipt keeps the "New" title until it has both a number and an order. With ReceiptNo
  // 1007 and OrderID 0 it is still "New Manufacturing Receipt"; once ChooseOrder has set the order
  // it becomes "Receipt 1007".
  if (header.State() == plat::dsInsert && (number.empty() || header.FieldByName("OrderID")->AsInteger() == 0))
    setWindowTitle(QStringLiteral("New Manufacturing Receipt"));
  else
    setWindowTitle(QStringLiteral("Receipt ") + plat::ToQString(number));
}

void TfrmMfgReceipt::NewReceipt() {
  StartDocument(*tblMReceipt_);
  // Zero means that no order counts this receipt yet. It is set after StartDocument, so it also
  // replaces the values of a receipt shown before.
  atOpening_ = counted_ = 0;
}

bool TfrmMfgReceipt::OpenReceipt(std::int32_t receiptID) {
  if (!tblMReceipt_->Locate("ReceiptID", plat::Variant(receiptID), {}))
    return false;
  // Equal values mean that the count has not moved, which Abandon relies on to see that there is
  // nothing to undo.
  atOpening_ = counted_ = tblMReceipt_->FieldByName("OrderID")->AsInteger();
  ShowHeader();
  return true;
}

void TfrmMfgReceipt::tblMReceiptNewRecord() {
  // No retry: another workstation holding ItemCtl stops the new receipt here.
  StartReceiptHeader(main_, *tblMReceipt_, TakeMfgReceiptNumbers(main_.Database()));
  plat::TDataSet& header = *tblMReceipt_;
  kestro::TKESTROTable& warehouses = *LookUps().tblWarehse;
  // The default warehouse is the first one in the table's current order; with no warehouses the
  // field stays as it is.
  warehouses.First();
  if (!warehouses.Eof())
    header.FieldByName("WarehouseID")->SetAsInteger(warehouses.FieldByName("WarehouseID")->AsInteger());
  // A receipt just created has no lines, so numbering can start at 1 without asking the database.
  nextMtlSeq_ = nextResSeq_ = 1;
}

// Zero marks the next Seq as unknown, and NumberLine then looks up the last one in use. The
// refusal comes first, so a posted receipt never gets that far.
void TfrmMfgReceipt::tblMReceiptBeforeEdit() {
  RefusePostedReceipt(*tblMReceipt_);
  nextMtlSeq_ = nextResSeq_ = 0;
}

void TfrmMfgReceipt::tblMReceiptBeforePost() {
  plat::TDataSet& header = *tblMReceipt_;
  if (header.FieldByName("Posted")->AsBoolean())
    return;
  CheckDocumentPeriod(*main_.tblCompany, header, editGLPeriod_);
  // The item may have been deleted since the order was chosen. The focus goes to the order number
  // because choosing an order is the only way to change the item.
  if (!FoundInLookUp(*LookUps().tblItem, "ItemID", header.FieldByName("ItemID")->AsVariant())) {
    editMfgOrderNo_->setFocus();
    throw plat::Exception("Item no longer exists");
  }
  if (!FoundInLookUp(*LookUps().tblWarehse, "WarehouseID", header.FieldByName("WarehouseID")->AsVariant()))
    throw plat::Exception("Warehouse no longer exists");
  // At least one material line is required, while resource lines may be missing. The page is
  // switched before the focus is set, as a grid on a hidden page cannot take it.
  if (mtl_->IsEmpty()) {
    pages_->setCurrentIndex(0);
    grdMaterials_->setFocus();
    throw plat::Exception("Items have not been entered");
  }
}

// Acts only from browse state, so an insert or edit in progress is left alone. Edit runs
// tblMReceiptBeforeEdit, which extends the check for posted receipts to line changes and the
// warehouse key.
void TfrmMfgReceipt::HeaderIntoEdit() {
  if (tblMReceipt_->State() == plat::dsBrowse)
    tblMReceipt_->Edit();
}

// Runs before a line is inserted, edited or deleted. Putting the header into edit makes
// FormCloseQuery notice the change even after the line itself has been posted, and the copy has to
// be taken while the stored lines are still untouched.
void TfrmMfgReceipt::LineChanging(bool material) {
  HeaderIntoEdit();
  material ? SaveMaterialLines() : SaveResourceLines();
}

// An edited line keeps the Seq it has. The counter is passed by reference, so the database is
// asked at most once until the counter is set back to zero.
void TfrmMfgReceipt::NumberLine(plat::TDataSet& line, std::int32_t& next, const char* table) {
  if (!line.FieldByName("Seq")->IsNull() && line.FieldByName("Seq")->AsInteger() != 0)
    return;
  if (next == 0) {
    auto last = DatabaseQuery(main_.Database(),
                              {std::string("SELECT max(Seq) FROM ") + table, "WHERE ReceiptID=:ReceiptID"});
    next = NextSeqAfterLast(*last, "ReceiptID", ReceiptID());
  }
  // With next at 4 the line gets Seq 4 and the following one will get 5.
  line.FieldByName("Seq")->SetAsInteger(next++);
}

// Only the first call reads the lines; a later one would copy lines already changed and lose the
// state to return to. A flag is used rather than a test for an empty copy, since a receipt without
// lines is a valid starting state.
void TfrmMfgReceipt::SaveMaterialLines() {
  if (mtlCopyTaken_)
    return;
  mtlCopy_ = ReadMfgReceiptMtl(main_.Database(), ReceiptID());
  mtlCopyTaken_ = true;
}

// Has its own flag, so that a change to materials alone does not cause the resource lines to be
// written back.
void TfrmMfgReceipt::SaveResourceLines() {
  if (resCopyTaken_)
    return;
  resCopy_ = ReadMfgReceiptRes(main_.Database(), ReceiptID());
  resCopyTaken_ = true;
}

void TfrmMfgReceipt::PopupNewClick(bool material) {
  AppendLineInGrid(material ? *grdMaterials_ : *grdResources_, material ? *mtl_ : *res_);
}

void TfrmMfgReceipt::PopupDeleteClick(bool material) { DeleteCurrentLine(material ? *mtl_ : *res_); }

// Turns a typed number into an order. The status is checked here because ChooseOrder does not look
// at it; an empty refusal text means the order may be used.
void TfrmMfgReceipt::EnterOrderNumber(const std::string& number) {
  kestro::TKESTROTable& orders = *LookUps().tblMOrder;
  if (!main_.Session().StrictChangeDetection())
    orders.Refresh();
  if (!orders.Locate("MfgOrderNo", plat::Variant(number), {}))
    throw plat::Exception("Order not found");
  const std::string refusal = OrderStatusRefusal(number, orders.FieldByName("OrderStatus")->AsInteger());
  if (!refusal.empty())
    throw plat::Exception(refusal);
  ChooseOrder(orders.FieldByName("OrderID")->AsInteger());
}

void TfrmMfgReceipt::btnMfgOrderNoClick() {
  TfrmMfgOrderSearch& search = MfgOrderSearch(main_);
  if (!main_.Session().StrictChangeDetection())
    search.tblMOrder().Refresh();
  // Opens the search on the order already chosen, with 0 passed when there is none yet.
  search.PositionOnOrder(tblMReceipt_->FieldByName("OrderID")->AsInteger());
  const QPoint below = editMfgOrderNo_->mapToGlobal(QPoint(0, editMfgOrderNo_->height()));
  search.move(below);
  KeepOnScreen(&search);
  // Accepting the dialog without a selected order counts as cancelling, and the receipt stays as
  // it was.
  if (search.exec() != QDialog::Accepted || search.SelectedOrderID() == 0)
    return;
  ChooseOrder(search.SelectedOrderID());
}

// The count moves first (a refusal leaves the receipt on its order); the
// header then takes the order's item, number and the quantity still due,
// and the lines are rebuilt (also for the same order).
void TfrmMfgReceipt::ChooseOrder(std::int32_t orderID) {
  HeaderIntoEdit();
  kestro::TKESTROTable& orders = *LookUps().tblMOrder;
  // Choosing the order already counted skips the move, but the rest still runs, which gives the
  // user a way to reset the quantity and lines.
  if (orderID != counted_) {
    MoveMfgOrderCount(main_.Database(), counted_, orderID);
    // Recorded straight after the move, so that if a later step throws, Abandon still knows which
    // order to take the count from.
    counted_ = orderID;
    orders.Refresh();
  } else if (!main_.Session().StrictChangeDetection()) {
    orders.Refresh();
  }
  if (!orders.Locate("OrderID", plat::Variant(orderID), {}))
    throw plat::Exception("Order not found");
  plat::TDataSet& header = *tblMReceipt_;
  header.FieldByName("ItemID")->SetAsInteger(orders.FieldByName("ItemID")->AsInteger());
  const std::string number = orders.FieldByName("MfgOrderNo")->AsString();
  const double due =
      MfgReceiptDefaultQty(orders.FieldByName("QtyOrdered")->AsFloat(), orders.FieldByName("QtyReceived")->AsFloat());
  // Writing the number would fire its OnValidate and start another choice, and writing the
  // quantity would fire OnChange and build the lines too early. The flags hold both back until the
  // header is complete.
  choosing_ = building_ = true;
  try {
    // When the number was typed, this runs inside that field's own validation and the value
    // already matches, so the field is not written again.
    if (header.FieldByName("MfgOrderNo")->AsString() != number)
      header.FieldByName("MfgOrderNo")->SetAsString(number);
    header.FieldByName("OrderID")->SetAsInteger(orderID);
    header.FieldByName("QtyReceived")->SetAsFloat(due);
  } catch (...) {
    // Without this reset, a failed write would leave both handlers switched off and later typing
    // would be ignored.
    choosing_ = building_ = false;
    throw;
  }
  choosing_ = building_ = false;
  BuildLinesFromOrder();
  ShowHeader();
}

// Replaces the lines in the database for the header's present order and quantity. The copies are
// taken first, as the build overwrites what they must preserve.
void TfrmMfgReceipt::BuildLinesFromOrder() {
  SaveMaterialLines();
  SaveResourceLines();
  plat::TCursorGuard hourglass;
  // A line being typed would come back with a Seq the build gave away.
  for (kestro::TKESTROTable* lines : {mtl_.get(), res_.get()})
    if (InEdit(*lines))
      lines->Cancel();
  const std::int32_t orderID = tblMReceipt_->FieldByName("OrderID")->AsInteger();
  // The qualifier is needed because the member of the same name hides the free function, which
  // does the actual work.
  qv7::BuildLinesFromOrder(main_.Database(), ReceiptID(), orderID,
                           tblMReceipt_->FieldByName("QtyReceived")->AsFloat());
  // Relies on the build numbering the lines from 1 without gaps: five lines built means the next
  // one typed gets Seq 6.
  nextMtlSeq_ = static_cast<std::int32_t>(ReadMfgReceiptMtl(main_.Database(), ReceiptID()).size()) + 1;
  nextResSeq_ = static_cast<std::int32_t>(ReadMfgReceiptRes(main_.Database(), ReceiptID()).size()) + 1;
  // The build wrote past these two tables, so they must be re-read before the grids can show the
  // new lines.
  for (kestro::TKESTROTable* lines : {mtl_.get(), res_.get()}) {
    lines->Refresh();
    lines->First();
  }
}

bool TfrmMfgReceipt::LinesEditing() const { return InEdit(*mtl_) || InEdit(*res_); }

// Lines are posted before the header because the header's check requires a material line. If a
// post throws, the copies and atOpening_ are still unchanged and Abandon can undo everything.
void TfrmMfgReceipt::Store() {
  for (kestro::TKESTROTable* lines : {mtl_.get(), res_.get()})
    if (InEdit(*lines))
      lines->Post();
  PostDocumentHeader(*tblMReceipt_, editReceiptNo_, "Receipt no. must be unique");
  for (kestro::TKESTROTable* table : {tblMReceipt_.get(), mtl_.get(), res_.get(), LookUps().tblMOrder})
    table->FlushBuffers();
  // What is stored now becomes the state that a later Abandon returns to, and new copies will be
  // taken at the next change.
  atOpening_ = counted_;
  mtlCopyTaken_ = resCopyTaken_ = false;
  if (saved_ && OnStored)
    OnStored(ReceiptID());
}

void TfrmMfgReceipt::Abandon() {
  // Read before anything is cancelled, since the header's state decides at the end whether it
  // needs a Cancel of its own.
  const bool pending = InEdit(*tblMReceipt_);
  if (!pending && counted_ == atOpening_ && !LinesEditing())
    return;
  plat::TCursorGuard hourglass;
  for (kestro::TKESTROTable* lines : {mtl_.get(), res_.get()})
    if (InEdit(*lines))
      lines->Cancel();
  // An empty optional says that a line set was never touched and needs no restoring; an empty copy
  // says that it had no lines at the start.
  CancelMfgReceiptChanges(main_.Database(), ReceiptID(), atOpening_, counted_,
                          mtlCopyTaken_ ? std::optional<TMRecMtlRecords>(mtlCopy_) : std::nullopt,
                          resCopyTaken_ ? std::optional<TMRecResRecords>(resCopy_) : std::nullopt);
  counted_ = atOpening_;
  mtlCopyTaken_ = resCopyTaken_ = false;
  // Comes after the undo, because ReceiptID() reads the current record and cancelling an insert
  // would take the new receipt's ID away.
  if (pending)
    tblMReceipt_->Cancel();
  for (kestro::TKESTROTable* table : {mtl_.get(), res_.get(), LookUps().tblMOrder})
    table->Refresh();
}

bool TfrmMfgReceipt::FormCloseQuery() {
  const bool headerPending = InEdit(*tblMReceipt_);
  const bool linePending = LinesEditing();
  if (!headerPending && !linePending)
    return true;
  // A new receipt with no order, no line being edited and no copies taken has changed nothing
  // beyond its own header, so it is dropped without a question.
  if (tblMReceipt_->State() == plat::dsInsert && counted_ == 0 && !linePending && !mtlCopyTaken_ && !resCopyTaken_) {
    Abandon();
    return true;
  }
  return plat::CloseQuerySaveChanges([this] { Store(); }, [this] { Abandon(); });
}

// Does nothing visible when the receipt is not found. The window is then deleted by hand, as it
// was never shown and so will not be closed; otherwise it deletes itself on closing.
void ShowMfgReceipt(TfrmQV7& main, std::int32_t receiptID) {
  auto* window = new TfrmMfgReceipt(main);
  if (!window->OpenReceipt(receiptID)) {
    delete window;
    return;
  }
  window->show();
}

}  // namespace qv7
