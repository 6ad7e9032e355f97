/*
 * Edits one inventory adjustment, a header and its lines, in two linked tables while other
 * workstations may be using the same data. A line change first puts the header into editing, which
 * refuses a posted adjustment, and then takes a snapshot of the stored lines. Lines are written to
 * the table as they are entered, so Cancel has to put the snapshot back, whereas OK keeps them.
 * The flags snapshotTaken_, restoring_, saved_ and closing_ carry this state between the dataset
 * events and the buttons. Fields are built before the window, since the controls bind to their
 * data sources.
 */
#include "app/inventory/InvAdjustmentForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/inventory/ItemSearchForm.h"
#include "app/inventory/MaterialLines.h"
#include "app/ledger/DocumentWindow.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/PostingLines.h"
#include "app/shell/main/CalendarForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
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

const char* const kAdjustmentPostedMessage =
    "Posted adjustments cannot be changed...\r\rTo undo an adjustment after posting, you must \"reverse\" it "
    "(enter it again with the opposite amount).";

// Grid positions, used wherever a column is selected or compared; they must match the order in
// which BuildWindow adds the columns.
enum { colAdjQuantity = 0, colAdjItem = 1, colAdjDescription = 2 };

// Only ever counts up, so windows open together get different object names: frmInvAdjustment_1,
// frmInvAdjustment_2.
int adjustmentWindowCount = 0;

// The lookup item table's row of ItemID, read again once when missing (an
// item added by another window since).
bool FindLookUpItem(const plat::Variant& itemID) {
  // Success leaves the shared table on the item's row, which tblIAdjDetItemIDValidate then reads
  // from directly.
  kestro::TKESTROTable& items = *LookUps().tblItem;
  if (!items.Active())
    items.Open();
  if (items.Locate("ItemID", itemID, {}))
    return true;
  items.Refresh();
  return items.Locate("ItemID", itemID, {});
}

}  // namespace

// The lookup tables are opened first because the lines' lookup fields draw on them.
// WA_DeleteOnClose makes the window delete itself when closed, so a holder of the pointer must not
// use it afterwards.
TfrmInvAdjustment::TfrmInvAdjustment(TfrmQV7& main) : main_(main) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("frmInvAdjustment_%1").arg(++adjustmentWindowCount));
  setWindowTitle(QStringLiteral("Inventory Adjustment"));
  for (kestro::TKESTROTable* table : {LookUps().tblWarehse, LookUps().tblItem})
    if (!table->Active())
      table->Open();
  BuildFields();
  BuildWindow();
  // Without strict change detection both tables are read again, to show what other workstations
  // have stored.
  if (!main_.Session().StrictChangeDetection()) {
    tblIAdjust_->Refresh();
    tblIAdjDet_->Refresh();
  }
}

TfrmInvAdjustment::~TfrmInvAdjustment() {
  // Cut first, because closing the tables can raise a data change and ShowHeader would then work
  // on a window being torn down.
  dsIAdjust_->OnDataChange = nullptr;
  try {
    tblIAdjDet_->Close();
    tblIAdjust_->Close();
  } catch (...) {
    // Closing errors are ignored.
  }
  // Members are destroyed before the QWidget base would delete the children, so the controls go
  // here, while the data sources they point to still exist.
  delete grid_;
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    delete child;
}

void TfrmInvAdjustment::BuildFields() {
  kestro::TKESTRODatabase& db = main_.Database();
  tblIAdjust_ = LedgerTable(db, "tblIAdjust", "IAdjust.DAT");
  AddSchemaFields(*tblIAdjust_, "IAdjust", "AdjustmentID;GLYear;GLPeriod;AdjDate;AdjDescription;WarehouseID;Posted");
  const struct {
    const char *Field, *Label;
  } labels[] = {{"GLYear", "Year of Period"}, {"GLPeriod", "Period"},       {"AdjDate", "Date"},
                {"AdjDescription", "Description"}, {"WarehouseID", "Warehouse"}};
  for (const auto& field : labels) {
    tblIAdjust_->FieldByName(field.Field)->SetRequired(true);
    tblIAdjust_->FieldByName(field.Field)->SetDisplayLabel(field.Label);
  }
  if (auto* period = dynamic_cast<plat::TIntegerField*>(tblIAdjust_->FieldByName("GLPeriod"))) {
    period->SetMinValue(1);
    period->SetMaxValue(12);
  }
  UseTypedDate(*tblIAdjust_->FieldByName("AdjDate"), [this](const std::string& text) { return main_.ParseDateText(text); });
  UseTwoDigitYear(*tblIAdjust_->FieldByName("GLYear"));
  tblIAdjust_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  tblIAdjust_->OnNewRecord = [this](plat::TDataSet&) { tblIAdjustNewRecord(); };
  tblIAdjust_->BeforeEdit = [this](plat::TDataSet&) { tblIAdjustBeforeEdit(); };
  // tblIAdjustBeforeEdit judges Posted from the row as last read. Once Edit is in effect it is
  // tested again, so editing an adjustment posted elsewhere meanwhile is dropped without a further
  // message.
  tblIAdjust_->AfterEdit = [](plat::TDataSet& header) {
    if (header.FieldByName("Posted")->AsBoolean()) {
      header.Cancel();
      plat::Abort();
    }
  };
  tblIAdjust_->BeforePost = [this](plat::TDataSet&) { tblIAdjustBeforePost(); };
  tblIAdjust_->AfterPost = [this](plat::TDataSet&) { saved_ = true; };
  dsIAdjust_ = std::make_unique<plat::TDataSource>(tblIAdjust_.get());
  dsIAdjust_->OnDataChange = [this](plat::TDataSource&, plat::TField*) { ShowHeader(); };

  tblIAdjDet_ = LedgerTable(db, "tblIAdjDet", "IAdjDet.DAT");
  AddSchemaFields(*tblIAdjDet_, "IAdjDet", "AdjustmentID;Seq;ItemID;Quantity");
  AddLookupField(*tblIAdjDet_, "ItemNo", LookUps().tblItem, "ItemID", "ItemID", "ItemNo", 20);
  AddLookupField(*tblIAdjDet_, "ItemDescription", LookUps().tblItem, "ItemID", "ItemID", "ItemDescription", 50);
  tblIAdjDet_->SetIndexFieldNames("AdjustmentID;Seq");
  // Links the lines to the header: moving the header to another AdjustmentID changes the lines
  // shown, which is why the index begins with AdjustmentID.
  tblIAdjDet_->SetMasterSource(dsIAdjust_.get());
  tblIAdjDet_->SetMasterFields("AdjustmentID");
  tblIAdjDet_->OnEditError = tblIAdjust_->OnEditError;
  // Insert, edit and delete all count as the start of a change, so each must pass the posted check
  // and the snapshot.
  for (auto* event : {&tblIAdjDet_->BeforeInsert, &tblIAdjDet_->BeforeEdit, &tblIAdjDet_->BeforeDelete})
    *event = [this](plat::TDataSet&) { LineChangeStarts(); };
  tblIAdjDet_->OnNewRecord = [this](plat::TDataSet& line) {
    line.FieldByName("AdjustmentID")->SetAsInteger(tblIAdjust_->FieldByName("AdjustmentID")->AsInteger());
  };
  tblIAdjDet_->BeforePost = [this](plat::TDataSet&) { tblIAdjDetBeforePost(); };
  // Flushed after each line, as lines are stored one by one and do not wait for OK.
  tblIAdjDet_->AfterPost = [](plat::TDataSet& lines) { static_cast<kestro::TKESTROTable&>(lines).FlushBuffers(); };
  tblIAdjDet_->AfterDelete = tblIAdjDet_->AfterPost;
  tblIAdjDet_->FieldByName("ItemID")->OnValidate = [this](plat::TField& field) { tblIAdjDetItemIDValidate(field); };
  dsIAdjDet_ = std::make_unique<plat::TDataSource>(tblIAdjDet_.get());
  dsWarehouses_ = std::make_unique<plat::TDataSource>(LookUps().tblWarehse);
  tblIAdjust_->Open();
  tblIAdjDet_->Open();
}

void TfrmInvAdjustment::BuildWindow() {
  auto* layout = new QVBoxLayout(this);
  auto* header = new QGridLayout;
  auto edit = [&](plat::TDBEdit*& box, const char* name, const char* field) {
    box = new plat::TDBEdit(this);
    box->setObjectName(QString::fromLatin1(name));
    box->SetDataSource(dsIAdjust_.get());
    box->SetDataField(field);
  };
  auto button = [&](const char* name, const char* text) {
    auto* made = new QToolButton(this);
    made->setObjectName(QString::fromLatin1(name));
    made->setText(QString::fromLatin1(text));
    return made;
  };
  cboWarehouse_ = new plat::TDBLookupComboBox(this);
  cboWarehouse_->setObjectName(QStringLiteral("cboWarehouse"));
  cboWarehouse_->SetDataSource(dsIAdjust_.get());
  cboWarehouse_->SetDataField("WarehouseID");
  cboWarehouse_->SetListSource(dsWarehouses_.get());
  cboWarehouse_->SetKeyField("WarehouseID");
  cboWarehouse_->SetListField("WarehouseName");
  QToolButton* warehouses = button("btnWarehouse", "Warehouses");
  connect(warehouses, &QToolButton::clicked, this, [this] { plat::Guard([&] { btnWarehouseClick(); }); });
  edit(editAdjDescription_, "editAdjDescription", "AdjDescription");
  edit(editAdjDate_, "editAdjDate", "AdjDate");
  edit(editGLPeriod_, "editGLPeriod", "GLPeriod");
  editGLPeriod_->setMaxLength(2);
  edit(editGLYear_, "editGLYear", "GLYear");
  QToolButton* calendar = button("btnAdjDate", "...");
  connect(calendar, &QToolButton::clicked, this, [this] {
    plat::Guard([&] {
      if (frmCalendar)
        EditDateField(*frmCalendar, *tblIAdjust_->FieldByName("AdjDate"), editAdjDate_, "Adjustment Date");
    });
  });
  header->addWidget(new QLabel(QStringLiteral("Warehouse:"), this), 0, 0);
  header->addWidget(cboWarehouse_, 0, 1);
  header->addWidget(warehouses, 0, 2);
  lblPosted_ = new QLabel(QStringLiteral("POSTED"), this);
  lblPosted_->setObjectName(QStringLiteral("lblPosted"));
  lblPosted_->setStyleSheet(QStringLiteral("color: red"));
  header->addWidget(lblPosted_, 0, 3);
  header->addWidget(new QLabel(QStringLiteral("Description:"), this), 1, 0);
  header->addWidget(editAdjDescription_, 1, 1, 1, 3);
  header->addWidget(new QLabel(QStringLiteral("Date:"), this), 2, 0);
  header->addWidget(editAdjDate_, 2, 1);
  header->addWidget(calendar, 2, 2);
  header->addWidget(new QLabel(QStringLiteral("Period:"), this), 3, 0);
  auto* period = new QHBoxLayout;
  period->addWidget(editGLPeriod_);
  period->addWidget(editGLYear_);
  header->addLayout(period, 3, 1);
  layout->addLayout(header);

  grid_ = new plat::TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  grid_->SetDataSource(dsIAdjDet_.get());
  const struct {
    const char *Field, *Title;
    int Width;
  } columns[] = {{"Quantity", "Quantity", 70}, {"ItemNo", "Item no.", 90}, {"ItemDescription", "Description", 250}};
  for (const auto& column : columns) {
    plat::TColumn& added = grid_->AddColumn(column.Field);
    added.SetTitle(column.Title);
    added.SetWidth(Scaled(column.Width));
  }
  WireMaterialColumns(
      *grid_, [this]() -> plat::TDataSet& { return *tblIAdjDet_; },
      [this](bool byNumber, char key) { PickLineItem(byNumber, key); }, colAdjItem, "ItemID");
  for (int column : {colAdjItem, colAdjDescription})
    grid_->Column(column).SetButtonEditor(true);
  // Takes over the handler already set on the grid and runs it first; key is a reference, so
  // setting it to 0 marks the key as used.
  grid_->OnKeyDown = [this, inner = grid_->OnKeyDown](plat::TDBGrid& at, int& key, Qt::KeyboardModifiers modifiers) {
    if (inner)
      inner(at, key, modifiers);
    // The item columns go into editing on any key but Tab, so the ellipsis shows.
    const int selected = at.SelectedIndex();
    if (key != 0 && key != Qt::Key_Tab && key != Qt::Key_Backtab &&
        (selected == colAdjItem || selected == colAdjDescription))
      at.SetEditorMode(true);
    // Backtab out of the first cell of the first line leaves the grid for the description box;
    // elsewhere it is not taken here.
    if (key == Qt::Key_Backtab && at.SelectedIndex() == 0 && tblIAdjDet_->Bof()) {
      key = 0;
      editAdjDescription_->setFocus();
    } else if (key == Qt::Key_PageDown) {
      key = 0;
      plat::Guard([&] { tblIAdjDet_->Append(); });
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(modifiers & Qt::ControlModifier)) {
      key = 0;
      // Enter moves right: column 0 passes 1, column 1 passes 2, and the last column passes -1 as
      // there is none to its right. Ctrl+Enter is not taken here.
      const int column = at.SelectedIndex();
      plat::Guard([&] { LinesGridEnter(at, *tblIAdjDet_, column < colAdjDescription ? column + 1 : -1); });
    }
  };
  grid_->SizeToRows(10);
  layout->addWidget(grid_, 1);
  popup_ = new QMenu(grid_);
  popup_->setObjectName(QStringLiteral("PopupMenu1"));
  QAction* newLine = popup_->addAction(QStringLiteral("New"));
  newLine->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
  connect(newLine, &QAction::triggered, this, [this] { plat::Guard([&] { PopupNewClick(); }); });
  QAction* deleteLine = popup_->addAction(QStringLiteral("Delete"));
  deleteLine->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
  connect(deleteLine, &QAction::triggered, this, [this] { PopupDeleteClick(); });
  // Adding the actions to the grid as well makes their shortcuts work without the menu being open.
  // The shortcuts also reach a posted adjustment, where the line events refuse the change.
  grid_->addActions({newLine, deleteLine});
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (!tblIAdjust_->FieldByName("Posted")->AsBoolean())
      popup_->popup(grid_->mapToGlobal(at));
  });

  // The Cancel button is kept because tblIAdjDetBeforePost asks whether it has the focus.
  btnCancel_ = AddDocumentFoot(this, layout, [this] { btnOKClick(); }, [this] { btnCancelClick(); });
  panel_ = findChild<QWidget*>(QStringLiteral("Panel1"));
  // Data changes raised while the tables opened came before the labels existed, and ShowHeader
  // passed over them, so the header is shown once here.
  ShowHeader();
}

void TfrmInvAdjustment::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!fitted_) {
    fitted_ = true;
    FitListToRows(this, grid_, 10, panel_);
  }
}

void TfrmInvAdjustment::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_PageDown || event->modifiers() != Qt::NoModifier) {
    QWidget::keyPressEvent(event);
    return;
  }
  plat::Guard([&] { EnterGridAtFirstLine(*grid_, *tblIAdjDet_); });
}

void TfrmInvAdjustment::ShowHeader() {
  if (!lblPosted_ || !tblIAdjust_->Active())
    return;
  plat::TDataSet& header = *tblIAdjust_;
  lblPosted_->setVisible(header.FieldByName("Posted")->AsBoolean());
  const std::string description = header.FieldByName("AdjDescription")->AsString();
  setWindowTitle(header.State() == plat::dsInsert && description.empty() ? QStringLiteral("New Inventory Adjustment")
                                                                          : plat::ToQString(description));
}

void TfrmInvAdjustment::NewAdjustment() {
  // Set here because inserting a header does not pass through tblIAdjustBeforeEdit, which finds
  // the next number for an existing adjustment.
  NextLineSeq = 1;
  StartDocument(*tblIAdjust_);
}

bool TfrmInvAdjustment::OpenAdjustment(std::int32_t adjustmentID) {
  return tblIAdjust_->Locate("AdjustmentID", plat::Variant(adjustmentID), {});
}

// The number is taken at once and not when the header is posted, because the lines entered before
// that already carry it. Year and period start as the company's default for today's date.
void TfrmInvAdjustment::tblIAdjustNewRecord() {
  plat::TDataSet& header = *tblIAdjust_;
  header.FieldByName("AdjustmentID")->SetAsInteger(TakeAdjustmentID(main_.Database()));
  const plat::TDateTime today = plat::Today();
  header.FieldByName("AdjDate")->SetAsDateTime(today);
  header.FieldByName("Posted")->SetAsBoolean(false);
  const TPeriod period = DefaultPeriod(*main_.tblCompany, today);
  header.FieldByName("GLPeriod")->SetAsInteger(period.Period);
  header.FieldByName("GLYear")->SetAsInteger(period.Year);
}

void TfrmInvAdjustment::tblIAdjustBeforeEdit() {
  if (tblIAdjust_->FieldByName("Posted")->AsBoolean()) {
    plat::MessageDlg(kAdjustmentPostedMessage, plat::mtInformation, plat::mbOK);
    plat::Abort();
  }
  NextLineSeq = NextAdjustmentLineNo(main_.Database(), tblIAdjust_->FieldByName("AdjustmentID")->AsInteger());
}

// Each failed check puts the focus where the correction is needed and then raises, which stops the
// post. The last check means that lines have to be entered before the header can be stored.
void TfrmInvAdjustment::tblIAdjustBeforePost() {
  plat::TDataSet& header = *tblIAdjust_;
  if (header.FieldByName("Posted")->AsBoolean())
    return;
  try {
    CheckEntryPeriod(*main_.tblCompany,
                     {header.FieldByName("GLYear")->AsInteger(), header.FieldByName("GLPeriod")->AsInteger()});
  } catch (...) {
    editGLPeriod_->setFocus();
    throw;
  }
  // Another workstation may have deleted the warehouse since it was chosen.
  kestro::TKESTROTable& warehouses = *LookUps().tblWarehse;
  if (!main_.Session().StrictChangeDetection())
    warehouses.Refresh();
  // A missing warehouse passes here and is left to the field's Required setting.
  const plat::TField* warehouse = header.FieldByName("WarehouseID");
  if (!warehouse->IsNull() && !warehouses.Locate("WarehouseID", warehouse->AsVariant(), {})) {
    cboWarehouse_->setFocus();
    throw plat::Exception("Warehouse no longer exists");
  }
  if (tblIAdjDet_->IsEmpty()) {
    grid_->setFocus();
    throw plat::Exception("Quantities have not been entered");
  }
}

// The order matters: Edit raises for a posted adjustment, so neither snapshot nor line change
// follows. The snapshot is taken once, before the first change, so it holds the lines as Cancel
// must put them back. While restoring_ is set, line events pass without doing either.
void TfrmInvAdjustment::LineChangeStarts() {
  if (restoring_)
    return;
  if (tblIAdjust_->State() == plat::dsBrowse)
    tblIAdjust_->Edit();
  if (!snapshotTaken_)
    SnapshotAdjustmentLines();
}

void TfrmInvAdjustment::SnapshotAdjustmentLines() {
  snapshotTaken_ = true;
  snapshot_ = ReadAdjustmentLines(main_.Database(), tblIAdjust_->FieldByName("AdjustmentID")->AsInteger());
}

void TfrmInvAdjustment::tblIAdjDetBeforePost() {
  plat::TDataSet& line = *tblIAdjDet_;
  // Clicking Cancel takes the focus from the grid, which can post the current line; aborting keeps
  // a half-entered line from being stored or complained about.
  if (btnCancel_->hasFocus())
    plat::Abort();
  const plat::TField* item = line.FieldByName("ItemID");
  if (item->IsNull() || !FindLookUpItem(item->AsVariant())) {
    grid_->setFocus();
    grid_->SetSelectedIndex(colAdjItem);
    throw plat::Exception(std::string(item->IsNull() ? "Field 'Item no.' must have a value" : "Item not found") +
                          "...\rMake changes or press Esc to undo");
  }
  // Numbered last, so a line refused above uses up no number; an edited line already has its Seq
  // and keeps it.
  if (line.FieldByName("Seq")->IsNull())
    line.FieldByName("Seq")->SetAsInteger(NextLineSeq++);
}

// An empty item passes, as tblIAdjDetBeforePost catches it. In the description column only a
// suspended item is refused, with a move to the item number column; an unknown one passes there
// and is also left to tblIAdjDetBeforePost. The other columns refuse both at once.
void TfrmInvAdjustment::tblIAdjDetItemIDValidate(plat::TField& field) {
  if (restoring_ || field.IsNull() || field.AsInteger() == 0)
    return;
  // Looked up by the identifier just chosen, whichever column chose it.
  const bool found = FindLookUpItem(field.AsVariant());
  plat::TDataSet& item = *LookUps().tblItem;
  if (grid_->SelectedIndex() == colAdjDescription) {
    if (found && item.FieldByName("Suspended")->AsBoolean()) {
      grid_->SetSelectedIndex(colAdjItem);
      throw plat::Exception("Item '" + item.FieldByName("ItemNo")->AsString() + ": " +
                            item.FieldByName("ItemDescription")->AsString() + "' has been suspended");
    }
    return;
  }
  if (!found)
    throw plat::Exception("Item not found...\rPress Esc or enter a different item no");
  if (item.FieldByName("Suspended")->AsBoolean())
    throw plat::Exception("Item has been suspended");
}

void TfrmInvAdjustment::PickLineItem(bool byNumber, char key) {
  if (tblIAdjust_->FieldByName("Posted")->AsBoolean())
    return;
  PickMaterial(main_, this, *grid_, *tblIAdjDet_, "", byNumber, key, "Item", "ItemID");
}

void TfrmInvAdjustment::PopupNewClick() {
  tblIAdjDet_->Append();
  grid_->SetSelectedIndex(colAdjQuantity);
}

void TfrmInvAdjustment::PopupDeleteClick() {
  try {
    // Delete sets off BeforeDelete and with it the posted check; the message has been shown by
    // then, so the Abort that follows can be swallowed.
    if (!tblIAdjDet_->IsEmpty())
      tblIAdjDet_->Delete();
  } catch (...) {
    // A refused delete leaves the line as it was.
  }
}

void TfrmInvAdjustment::btnWarehouseClick() {
  if (!main_.CheckAccess("Warehouses", ""))
    return;
  QWidget* list = FindOrCreateModuleWindow("frmWarehouses");
  if (!list)
    return;
  ShowModuleWindow(list);
  if (auto* module = dynamic_cast<TModuleWindow*>(list))
    if (plat::TDataSet* table = module->DataSetNamed("tblWarehse"))
      if (!table->Locate("WarehouseID", tblIAdjust_->FieldByName("WarehouseID")->AsVariant(), {}))
        table->First();
}

void TfrmInvAdjustment::btnOKClick() {
  // Raises if the entry is refused; closing_ is then not set and the window stays open.
  Store();
  closing_ = true;
  close();
}

// saved_ is set by the header's AfterPost, so the caller and the list are told only if a header
// was stored. Dropping the snapshot makes the stored lines the new state: a later change takes a
// fresh one.
void TfrmInvAdjustment::Store() {
  StoreDocument(*tblIAdjust_, *tblIAdjDet_, editAdjDate_, "AdjustmentID already exists");
  snapshotTaken_ = false;
  if (saved_ && OnStored)
    OnStored(tblIAdjust_->FieldByName("AdjustmentID")->AsInteger());
  if (saved_)
    PositionListOn("frmInvAdjustments", "tblIAdjust", "AdjustmentID",
                   tblIAdjust_->FieldByName("AdjustmentID")->AsInteger());
}

void TfrmInvAdjustment::btnCancelClick() {
  Abandon();
  closing_ = true;
  close();
}

void TfrmInvAdjustment::Abandon() {
  // Read first, since abandoning a new header can take the table off its row before the restore
  // needs the number.
  const std::int32_t id = tblIAdjust_->FieldByName("AdjustmentID")->AsInteger();
  AbandonDocument(*tblIAdjust_, *tblIAdjDet_, snapshotTaken_, restoring_,
                  [&] { RestoreAdjustmentLines(main_.Database(), id, snapshot_); });
  snapshotTaken_ = false;
}

// Hands the decision the same Store and Abandon that the buttons use, so closing the window
// another way follows the same rules.
bool TfrmInvAdjustment::FormCloseQuery() {
  return DocumentMayClose(*tblIAdjust_, *tblIAdjDet_, snapshotTaken_, [this] { Store(); }, [this] { Abandon(); });
}

void TfrmInvAdjustment::closeEvent(QCloseEvent* event) {
  plat::AnswerCloseEvent(event, closing_, [this] { return FormCloseQuery(); });
}

TfrmInvAdjustment* ShowInvAdjustment(TfrmQV7& main, std::int32_t adjustmentID) {
  plat::TCursorGuard hourglass;
  auto* window = new TfrmInvAdjustment(main);
  // An adjustment that is no longer there gives no window and a null answer, which callers must
  // expect.
  if (!window->OpenAdjustment(adjustmentID)) {
    delete window;
    return nullptr;
  }
  window->show();
  return window;
}

}  // namespace qv7
