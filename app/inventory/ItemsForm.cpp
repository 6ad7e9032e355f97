/*
 * Runs the items list window: sorting, filtering, finding, deleting, copying and printing, and the
 * ways from the selected item to its totals, history, prices and the products made with it.
 * Commands on one item take it from the current row of table_. Delete must first pass
 * TItemDeleteChecks, which are prepared while the window is idle. Copy fills a new TfrmItem,
 * stores the lines at once and leaves the item itself to the user to store or cancel. The
 * where-used windows stand on their own, and the list closes them when it closes.
 */
#include "app/inventory/ItemsForm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/inventory/InvHistoryForm.h"
#include "app/inventory/InvTotalsForm.h"
#include "app/inventory/ItemDelete.h"
#include "app/inventory/ItemForm.h"
#include "app/inventory/ItemSearchForm.h"
#include "app/inventory/ItemsMtlResReport.h"
#include "app/inventory/ItemsReport.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountChecks.h"
#include "app/ledger/ReportSupport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// Two to five decimals with thousands separators, negatives in parentheses: 1234.5 shows as
// 1,234.50 and -0.125 as (0.125).
constexpr const char* kItemsCostFormat = "#,###,##0.00###;(#,###,##0.00###)";
// The constructor of the where-used window builds names from this and closeEvent matches it as a
// prefix, so both must go on using the same text.
constexpr const char* kWhereUsedName = "frmMaterialProducts";

// Every field of an item the copy carries over (all but ItemID and ItemNo).
constexpr const char* kCopiedItemFields[] = {"ItemDescription",
                                             "TaxCodes",
                                             "Suspended",
                                             "Notes",
                                             "ItemTypeID",
                                             "SalesGLAccountID",
                                             "SalesSubAccount1ID",
                                             "SalesSubAccount2ID",
                                             "SalesSubAccount3ID",
                                             "COGSGLAccountID",
                                             "COGSSubAccount1ID",
                                             "COGSSubAccount2ID",
                                             "COGSSubAccount3ID",
                                             "InventoryGLAccountID",
                                             "InventorySubAccount1ID",
                                             "InventorySubAccount2ID",
                                             "InventorySubAccount3ID",
                                             "WgtAvgCost",
                                             "StandardCost",
                                             "Backorderable",
                                             "UnitWgtGross",
                                             "QtyProducedPerBatch",
                                             "MtlResPerBatch",
                                             "MinimumQty",
                                             "Purchased",
                                             "Sold",
                                             "Manufactured",
                                             "Material"};

// Counts the where-used windows made so far, not those open, so a name does not come back after
// its window has closed. The first has the plain name, the second ends in _1.
int whereUsedCount = 0;

// The handlers a user's line edits run, detached while the copy stores its
// lines and put back after it (also after a failure).
class TDetachedLineHandlers {
public:
  // Each exchange saves a handler and clears it in one step, so the destructor puts back exactly
  // what was set, an empty handler included.
  explicit TDetachedLineHandlers(plat::TDataSet& lines)
      : lines_(lines),
        beforeInsert_(std::exchange(lines.BeforeInsert, nullptr)),
        beforeEdit_(std::exchange(lines.BeforeEdit, nullptr)),
        beforePost_(std::exchange(lines.BeforePost, nullptr)) {
    lines_.DisableControls();
  }
  ~TDetachedLineHandlers() {
    lines_.BeforeInsert = std::move(beforeInsert_);
    lines_.BeforeEdit = std::move(beforeEdit_);
    lines_.BeforePost = std::move(beforePost_);
    lines_.EnableControls();
  }
  // A copy would put the handlers back and enable the controls a second time.
  TDetachedLineHandlers(const TDetachedLineHandlers&) = delete;
  TDetachedLineHandlers& operator=(const TDetachedLineHandlers&) = delete;

private:
  plat::TDataSet& lines_;
  std::function<void(plat::TDataSet&)> beforeInsert_, beforeEdit_, beforePost_;
};

// Stores Source's lines (ItemMtl or ItemRes rows of one item, in Seq order)
// under NewID in Target; the last Seq copied, 0 for none.
std::int32_t CopyItemLines(plat::TDataSet& source, plat::TDataSet& target, std::int32_t newID) {
  std::int32_t last = 0;
  for (source.First(); !source.Eof(); source.Next()) {
    target.Append();
    for (int i = 0; i < source.Fields().Count(); ++i) {
      const plat::TField* from = source.Fields()[i];
      // Only fields stored in the table are carried over; calculated and lookup fields are derived
      // and not stored.
      if (from->FieldKind() != plat::fkData)
        continue;
      // A field that Target does not have is passed over, so the two tables may differ in the
      // fields they define.
      if (plat::TField* to = target.FindField(from->FieldName()))
        to->SetAsVariant(from->AsVariant());
    }
    // Replaces the source's ItemID, which the loop has just copied. Before the loop it would be
    // overwritten and the line stored under the old item.
    target.FieldByName("ItemID")->SetAsInteger(newID);
    target.Post();
    // Rows come in rising Seq, so the value kept from the last one is the highest.
    last = source.FieldByName("Seq")->AsInteger();
  }
  target.First();
  return last;
}

}  // namespace

TfrmItems::TfrmItems(TfrmQV7& main)
    : TMasterList(main, "Items", LedgerTable(main.Database(), "tblItem", "Item.DAT"), "ItemID", "tblItem") {
  table_->SetIndexName("ItemNo");
  // The list has just the fields it shows or needs for its commands, which is why mnuCopyClick
  // reads the source item through a table of its own.
  AddSchemaFields(*table_, "Item", "ItemID;ItemNo;ItemDescription;WgtAvgCost;StandardCost;ItemTypeID;Suspended");
  for (const char* cost : {"WgtAvgCost", "StandardCost"})
    if (auto* field = dynamic_cast<plat::TNumericField*>(table_->FieldByName(cost)))
      field->SetDisplayFormat(kItemsCostFormat);
  BuildWindow({{"ItemNo", "Item no.", 90},
               {"ItemDescription", "Description", 250},
               {"WgtAvgCost", "Wgt Avg Cost", 90},
               {"StandardCost", "Standard Cost", 90}},
              "Items &Help", 710);
  // The filter dialog finds this window by the name frmItems, so renaming it here alone would
  // leave OK in that dialog without effect.
  setObjectName(QStringLiteral("frmItems"));

  auto* exit = findChild<QAction*>(QStringLiteral("mnuExit"));
  findChild<QAction*>(QStringLiteral("mnuPrint"))->setText(QStringLiteral("&Print List - Summary..."));
  // insertAction places an action before the given one, so the two print commands land ahead of
  // Exit in the order written.
  for (const TListCommand& print :
       {TListCommand{"mnuPrintMtlRes", "Print List - &Materials and Resources...",
                     [this] { mnuPrintMtlResClick(false); }},
        TListCommand{"mnuPrintItemMtlRes", "Print Selected &Item - Materials and Resources...",
                     [this] { mnuPrintMtlResClick(true); }}})
    file_->insertAction(exit, AddListCommand(this, file_, print));
  QMenu* sort =
      AddCopyFindFilterSort([this] { mnuCopyClick(); }, [this] { mnuFindClick(); }, [this] { mnuFilterClick(); });
  auto* refresh = findChild<QAction*>(QStringLiteral("mnuRefresh"));
  mnuSortItemNo_ = AddListCommand(this, sort, {"mnuSortItemNo", "&Item no.", [this] { SortBy(false); }});
  mnuSortDescription_ = AddListCommand(this, sort, {"mnuSortDescription", "&Description", [this] { SortBy(true); }});
  // An action group is exclusive unless told otherwise, so ticking one order clears the other.
  auto* sortGroup = new QActionGroup(this);
  for (QAction* item : {mnuSortItemNo_, mnuSortDescription_}) {
    item->setCheckable(true);
    sortGroup->addAction(item);
  }
  // Agrees with the index ItemNo set on the table at the start.
  mnuSortItemNo_->setChecked(true);
  for (const TListCommand& command : {TListCommand{"mnuTotals", "&Totals", [this] { mnuTotalsClick(); }},
                                      TListCommand{"mnuHistory", "&History", [this] { mnuHistoryClick(); }},
                                      TListCommand{"mnuPrices", "&Prices", [this] { mnuPricesClick(); }},
                                      TListCommand{"mnuProducts", "Pr&oduct(s)", [this] { mnuProductsClick(); }}})
    view_->insertAction(refresh, AddListCommand(this, view_, command));
  AddListToolButtons(this, tools_,
                     {{"Copy", "mnuCopy"},
                      {"Filter", "mnuFilter"},
                      {"Find", "mnuFind"},
                      {"Totals", "mnuTotals"},
                      {"History", "mnuHistory"},
                      {"Prices", "mnuPrices"}});
  auto* popup = new QMenu(this);
  popup->setObjectName(QStringLiteral("PopupMenu1"));
  // The popup shares the menu's own actions, with their state and handlers. They are looked up by
  // name, so this must follow the code that creates them.
  for (const char* item :
       {"mnuNew", "mnuEdit", "mnuDelete", "mnuCopy", "mnuTotals", "mnuHistory", "mnuPrices", "mnuProducts"})
    popup->addAction(findChild<QAction*>(QString::fromLatin1(item)));
  AddListCommand(this, popup, {"popPrintItemMtlRes", "Print Item - Materials and Resources...", [this] {
                                 mnuPrintMtlResClick(true);
                               }});
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this, popup](const QPoint& at) { popup->exec(grid_->mapToGlobal(at)); });
}

TfrmItems::~TfrmItems() { checks_.reset(); }

TRecordDialog* TfrmItems::NewDialog() { return new TfrmItem(main_); }

std::string TfrmItems::Label() const {
  return table_->FieldByName("ItemNo")->AsString() + ": " + table_->FieldByName("ItemDescription")->AsString();
}

// The first idle moment after showing prepares the delete checks, so a later Delete finds their
// tables open. Showing the window again keeps the checks it has, and a Delete that comes earlier
// makes them itself.
void TfrmItems::showEvent(QShowEvent* event) {
  TMasterList::showEvent(event);
  PrepareWhenIdle(this, [this] {
    if (checks_)
      return;
    checks_ = std::make_unique<TItemDeleteChecks>(main_.Database());
    // No item has ID 0: every check runs, opening its tables.
    static_cast<void>(checks_->ItemInUse(0));
  });
}

// Returns when the item may be deleted and throws, with the reason, when something still uses it.
void TfrmItems::tblItemBeforeDelete() {
  const std::string label = Label();
  ConfirmDelete(label);
  // Redraws at once, because the checks that follow keep the event loop from doing it.
  repaint();
  // Checks made earlier may hold rows read before another workstation's change, so they are
  // refreshed unless the session detects changes strictly. New ones have just opened their tables.
  if (!checks_)
    checks_ = std::make_unique<TItemDeleteChecks>(main_.Database());
  else if (!main_.Session().StrictChangeDetection())
    checks_->Refresh();
  const std::string reason = checks_->ItemInUse(table_->FieldByName("ItemID")->AsInteger());
  if (!reason.empty())
    throw plat::Exception(UnableToDelete(label, reason));
}

// The test stops the delete by throwing. DeleteItem works on the database and not through table_,
// so the list must be refreshed to lose the row.
void TfrmItems::mnuDeleteClick() {
  if (table_->IsEmpty())
    return;
  tblItemBeforeDelete();
  DeleteItem(main_.Database(), table_->FieldByName("ItemID")->AsInteger());
  table_->Refresh();
}

// Returns the shown dialog with the copy, or nullptr when the list is empty or the item no longer
// exists. The fields go into the dialog's new record, which is not posted here, while the
// bill-of-materials and resource lines are stored at once under the new ItemID.
TfrmItem* TfrmItems::mnuCopyClick() {
  if (table_->IsEmpty())
    return nullptr;
  plat::TCursorGuard hourglass;
  const std::int32_t sourceID = table_->FieldByName("ItemID")->AsInteger();
  // A second table finds the source item regardless of the list's filter and leaves the list's
  // cursor where it is.
  auto source = LedgerTable(main_.Database(), "tblItem", "Item.DAT");
  source->SetReadOnly(true);
  source->Open();
  if (!main_.Session().StrictChangeDetection())
    source->Refresh();
  // The item may have been deleted since the list last read it. No dialog exists yet, so there is
  // nothing to undo.
  if (!source->Locate("ItemID", plat::Variant(sourceID), {}))
    return nullptr;
  auto* form = new TfrmItem(main_);
  try {
    plat::TDataSet& item = form->Table();
    kestro::TKESTROTable& mtl = *form->tblItemMtl();
    kestro::TKESTROTable& res = *form->tblItemRes();
    item.DisableControls();
    // Enables the controls again however the block is left. On an exception this happens before
    // the handler below runs, so btnCancelClick already works with enabled controls.
    struct TEnable {
      plat::TDataSet& Set;
      ~TEnable() { Set.EnableControls(); }
    } enable{item};
    // Must come before the copying, which writes into the new record. ItemID and ItemNo are not
    // among the copied fields and keep what the new record gave them.
    form->NewRecord();
    for (const char* name : kCopiedItemFields) {
      const plat::TField* from = source->FieldByName(name);
      plat::TField* to = item.FieldByName(name);
      // An empty flag in the source arrives as a definite true or false; the variant would carry
      // the emptiness over.
      if (from->DataType() == plat::ftBoolean)
        to->SetAsBoolean(from->AsBoolean());
      else
        to->SetAsVariant(from->AsVariant());
    }
    const std::int32_t newID = item.FieldByName("ItemID")->AsInteger();
    // The new item's (empty) line ranges, then its lines stored at once.
    for (kestro::TKESTROTable* lines : {&mtl, &res})
      lines->SetRange({plat::Variant(newID)}, {plat::Variant(newID)});
    std::int32_t lastMtl = 0, lastRes = 0;
    // Both kinds of line take the same path: the dialog's table, the place for its last Seq, and
    // the name that gives, for ItemMtl, the table tblItemMtl and the file ItemMtl.DAT.
    for (auto [lines, last, name] : {std::tuple{&mtl, &lastMtl, "ItemMtl"}, std::tuple{&res, &lastRes, "ItemRes"}}) {
      auto from = LedgerTable(main_.Database(), std::string("tbl") + name, std::string(name) + ".DAT");
      from->SetReadOnly(true);
      // ItemID in front lets the range below pick one item's lines, and Seq behind it gives the
      // order CopyItemLines depends on.
      from->SetIndexFieldNames("ItemID;Seq");
      from->Open();
      if (!main_.Session().StrictChangeDetection())
        from->Refresh();
      from->SetRange({plat::Variant(sourceID)}, {plat::Variant(sourceID)});
      // Lives for one pass of the loop, so the first table has its handlers back before the second
      // is copied.
      TDetachedLineHandlers detached(*lines);
      *last = CopyItemLines(*from, *lines, newID);
      from->Close();
    }
    form->NextMtlSeq = lastMtl + 1;
    form->NextResSeq = lastRes + 1;
    // Cancel in the item dialog deletes the stored copies.
    form->MtlSnapshot.clear();
    form->ResSnapshot.clear();
    // Empty and taken together say that the item had no lines to begin with; an empty list alone
    // could also be a snapshot not yet made.
    form->MtlSnapshotTaken = form->ResSnapshotTaken = true;
  } catch (...) {
    // The dialog's own cancel runs under Guard, so that a second failure there neither skips the
    // delete nor replaces the exception passed on.
    plat::Guard([&] { form->btnCancelClick(); });
    delete form;
    throw;
  }
  form->show();
  // Set last, so that neither the new record nor the showing can put another caption over it.
  form->setWindowTitle(QStringLiteral("New (copied) Item"));
  return form;
}

void TfrmItems::mnuFindClick(char firstKey) { FindItemInList(main_, this, *table_, firstKey); }

void TfrmItems::mnuFilterClick() { RunListFilter(this, "frmItemsFilter"); }

// Index and menu item are chosen by the same flag, so the tick tells the order in use.
void TfrmItems::SortBy(bool byDescription) {
  SortList(*table_, byDescription ? "ItemDescription1" : "ItemNo",
           byDescription ? mnuSortDescription_ : mnuSortItemNo_);
}

void TfrmItems::mnuTotalsClick() {
  if (!table_->IsEmpty())
    ShowInvTotalsOfItem(main_, table_->FieldByName("ItemID")->AsInteger(), table_->FieldByName("ItemNo")->AsString());
}

// Opens the inventory totals narrowed to one item, and does nothing when access is refused or the
// window cannot be made. The item is also entered in the totals' filter dialog, so that the dialog
// agrees with what the window shows.
void ShowInvTotalsOfItem(TfrmQV7& main, std::int32_t itemID, const std::string& itemNo) {
  if (!main.CheckAccess("InvTotals", "Inventory Totals"))
    return;
  plat::TCursorGuard hourglass;
  auto* totals = dynamic_cast<TfrmInvTotals*>(FindOrCreateModuleWindow("frmInvTotals"));
  if (!totals)
    return;
  auto* filter = dynamic_cast<TfrmInvTotalsFilter*>(plat::FindWindow("frmInvTotalsFilter"));
  // A filter dialog already in use may hold other choices, so it is reset before it gets this
  // item; one just made needs no reset.
  if (filter)
    plat::Guard([&] { filter->btnResetClick(); });
  else
    filter = dynamic_cast<TfrmInvTotalsFilter*>(FindOrCreateModuleWindow("frmInvTotalsFilter"));
  if (filter) {
    filter->SetItemID(itemID);
    filter->editItem()->setText(plat::ToQString(itemNo));
  }
  // Without a filter dialog the item passed in is used directly. The condition is set before the
  // window is shown.
  totals->SetWhere(InvTotalsWhere(filter ? filter->GetItemID() : itemID, 0));
  ShowModuleWindow(totals);
}

void TfrmItems::mnuHistoryClick() {
  if (!table_->IsEmpty())
    ShowInvHistory(main_, table_->FieldByName("ItemID")->AsInteger(), table_->FieldByName("ItemNo")->AsString(), 0);
}

// Opens the prices window on the item selected here. It goes to its first row instead when this
// list is empty, which the null variant stands for, or when its own rows lack the item. If the
// window did not open, nothing more happens.
void TfrmItems::mnuPricesClick() {
  const plat::Variant itemID = table_->IsEmpty() ? plat::Variant() : table_->FieldByName("ItemID")->AsVariant();
  RunModuleCommand(main_, "mnuPricesClick");
  auto* prices = dynamic_cast<TModuleWindow*>(plat::FindWindow("frmPrices"));
  if (plat::TDataSet* rows = prices ? prices->DataSetNamed("tblItem") : nullptr)
    if (itemID.IsNull() || !rows->Locate("ItemID", itemID, {}))
      rows->First();
}

// Returns the where-used window, or nullptr when the list is empty or no product uses the item.
// The window owns the query, so it must be made before the answer is known, and is deleted unshown
// when there are no rows.
QWidget* TfrmItems::mnuProductsClick() {
  if (table_->IsEmpty())
    return nullptr;
  auto* products = new TfrmMaterialProducts(main_, table_->FieldByName("ItemID")->AsInteger(),
                                            table_->FieldByName("ItemDescription")->AsString());
  if (products->Query().IsEmpty()) {
    delete products;
    plat::MessageDlg("No products use material '" + Label() + "'.", plat::mtInformation, plat::mbOK);
    return nullptr;
  }
  // Just below the selected row, right of its number, kept on the screen.
  grid_->PlacePopupUnderCell(products, 1, grid_->Row());
  products->show();
  return products;
}

// The where-used windows have no parent and would stay open after the list. Matching the start of
// the name also finds the numbered ones, such as frmMaterialProducts_2.
void TfrmItems::closeEvent(QCloseEvent* event) {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->objectName().startsWith(QString::fromLatin1(kWhereUsedName)))
      window->close();
  TMasterList::closeEvent(event);
}

void TfrmItems::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptItems>(main_.Database());
  TrptItems& form = *report;
  // Index and filter are those of the list at this moment, so the print has the same rows in the
  // same order.
  PreviewReport(std::move(report), [&] { form.Select(table_->IndexName(), table_->Filter(), table_->Filtered()); });
}

// Serves both print commands: true prints the selected item alone, false the list as sorted and
// filtered. An empty list stops only the first, which needs a row.
void TfrmItems::mnuPrintMtlResClick(bool selectedItem) {
  if (selectedItem && table_->IsEmpty())
    return;
  CheckPrinter(main_);
  auto report = std::make_unique<TrptItemsMtlRes>(main_.Database());
  TrptItemsMtlRes& form = *report;
  const std::int32_t itemID = selectedItem ? table_->FieldByName("ItemID")->AsInteger() : 0;
  // The lambda refers to local variables of this method, so it may run only until PreviewReport
  // returns.
  PreviewReport(std::move(report), [&] {
    if (selectedItem)
      form.SelectItem(itemID);
    else
      form.Select(table_->IndexName(), table_->Filter(), table_->Filtered());
  });
}

// --- The where-used window ---------------------------------------------------------

TfrmMaterialProducts::TfrmMaterialProducts(TfrmQV7& main, std::int32_t materialID, const std::string& description)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
  // Nothing owns the window, so closing it also deletes it. The one mnuProductsClick finds empty
  // is never shown or closed and is deleted there by hand.
  setAttribute(Qt::WA_DeleteOnClose);
  const int number = whereUsedCount++;
  setObjectName(number == 0 ? QString::fromLatin1(kWhereUsedName)
                            : QString::fromLatin1(kWhereUsedName) + QStringLiteral("_") + QString::number(number));
  setWindowTitle(QStringLiteral("Product(s) using ") + plat::ToQString(description));
  query_ = LedgerQuery(main.Database(), "qryProducts");
  // In ItemMtl the product is ItemID and its ingredient MaterialItemID. The query therefore
  // selects by the ingredient and joins Item for the product's number and description.
  query_->SetSQL({"SELECT I.ItemNo, I.ItemDescription", "FROM ItemMtl M", "INNER JOIN Item I ON I.ItemID = M.ItemID",
                  "WHERE M.MaterialItemID = :ItemID", "ORDER BY I.ItemNo"});
  query_->Params().ParamByName("ItemID").SetAsInteger(materialID);
  query_->Open();
  source_ = std::make_unique<plat::TDataSource>(query_.get());
  auto* layout = new QVBoxLayout(this);
  grid_ =
      AddListGrid(this, source_.get(), {{"ItemNo", "Item no.", 90}, {"ItemDescription", "Description", 250}}, [] {});
  layout->addWidget(grid_);
  auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  // A plain QWidget, unlike a QDialog, does not close on Escape by itself.
  cancel->setShortcut(Qt::Key_Escape);
  connect(cancel, &QPushButton::clicked, this, &QWidget::close);
  layout->addWidget(cancel);
  plat::PrepareWindow(this, 1.0);
  FitListToRows(this, grid_, 6, cancel);
}

TfrmMaterialProducts::~TfrmMaterialProducts() {
  // The grid reads the query through source_, so it must go first. Left to Qt it would be deleted
  // with the other children in the base destructor, after source_ and query_ are already gone.
  delete grid_;
  query_->Close();
}

}  // namespace qv7
