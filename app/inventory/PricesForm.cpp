/*
 * Shows the items with their price in one chosen price list, and edits, copies and prints those
 * prices. The grid runs over the item table, not the price table: UnitPrice is a calculated field
 * that looks up the row for the chosen list and the current item, so items without a price appear
 * too, and a changed list or price shows after the items are refreshed. Editing opens a TfrmPrice
 * on the pair of list and item, copying gathers a choice in TfrmCopyPrices and hands it to
 * CopyPrices, and TrptPrices prints from tables of its own.
 */
#include "app/inventory/PricesForm.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/inventory/InvFilterBoxes.h"
#include "app/inventory/ItemForm.h"
#include "app/inventory/ItemSearchForm.h"
#include "app/inventory/MaterialLines.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/ListReport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/PostingRun.h"
#include "app/ledger/ReportSupport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

constexpr const char* kPriceFormat = "#,###,##0.00###;(#,###,##0.00###)";
// Counts up and is never lowered, so each price dialog gets an object name of its own: frmPrice_1,
// frmPrice_2 and so on.
int priceDialogCount = 0;

}  // namespace

// Prices is captured by reference and has to outlive the handler set on items. The list is asked
// for on each calculation, not fixed here, so a refresh of items is enough to show another list.
// Each calculation also moves the cursor of prices, so no caller can count on its position. A
// closed price table, a missing row and an empty price all leave the field empty, not 0.
void AddUnitPriceField(plat::TDataSet& items, kestro::TKESTROTable& prices, std::function<std::int32_t()> priceListID) {
  auto* price = items.AddField<plat::TCurrencyField>("UnitPrice", plat::fkCalculated);
  price->SetDisplayFormat(kPriceFormat);
  items.OnCalcFields = [&prices, priceListID = std::move(priceListID)](plat::TDataSet& row) {
    plat::TField* unitPrice = row.FieldByName("UnitPrice");
    const plat::Variant key =
        plat::Variant::Array({plat::Variant(priceListID()), row.FieldByName("ItemID")->AsVariant()});
    if (prices.Active() && prices.Locate("PriceListID;ItemID", key, {}) && !prices.FieldByName("UnitPrice")->IsNull())
      unitPrice->SetAsFloat(prices.FieldByName("UnitPrice")->AsFloat());
    else
      unitPrice->Clear();
  };
}

// --- The price dialog ----------------------------------------------------------------

TfrmPrice::TfrmPrice(TfrmQV7& main)
    : TRecordDialog(main, LedgerTable(main.Database(), "tblPrice", "Price.DAT"), "ItemID") {
  setObjectName(QStringLiteral("frmPrice_") + QString::number(++priceDialogCount));
  // The lookup tables are opened first, because the two lookup fields below take the item and
  // price list names from them.
  TdmLookUps& lookUps = LookUps();
  for (plat::TDataSet* table : {lookUps.tblItem, lookUps.tblPriceLst})
    OpenIfClosed(*table);
  AddSchemaFields(*table_, "Price", "PriceListID;ItemID;UnitPrice");
  AddLookupField(*table_, "ItemDescription", lookUps.tblItem, "ItemID", "ItemID", "ItemDescription", 40);
  AddLookupField(*table_, "PriceListName", lookUps.tblPriceLst, "PriceListID", "PriceListID", "PriceListName", 30);
  // The edit format has no thousands separators and shows at least two decimals, at most five.
  if (auto* price = dynamic_cast<plat::TNumericField*>(table_->FieldByName("UnitPrice")))
    price->SetEditFormat("0.00###");
  OpenTable();
  auto* general = new QWidget(pages_);
  auto* form = new QFormLayout(general);
  const auto edit = [&](const char* label, const char* field, bool readOnly) {
    auto* box = new plat::TDBEdit(general);
    box->setObjectName(QStringLiteral("edit") + QString::fromLatin1(field));
    box->SetDataSource(source_.get());
    box->SetDataField(field);
    box->SetReadOnly(readOnly);
    form->addRow(QString::fromLatin1(label), box);
    return box;
  };
  editUnitPrice_ = edit("Unit Price:", "UnitPrice", false);
  edit("Price List:", "PriceListName", true);
  edit("Item:", "ItemDescription", true);
  pages_->addTab(general, QStringLiteral("General"));
  // Brings the list to the item just stored. The prices window is looked up by name at that
  // moment, not remembered, so nothing happens when it is not there.
  OnStored = [](std::int32_t itemID) {
    if (auto* prices = dynamic_cast<TfrmPrices*>(plat::FindWindow("frmPrices")))
      prices->tblItem().Locate("ItemID", plat::Variant(itemID), {});
  };
  FinishLayout(760);
}

// Leaves the dialog on the existing price row, or on a new one with both halves of the key filled
// in. The new row is not stored until it is posted, so the user has just the price to type.
void TfrmPrice::OpenPrice(std::int32_t priceListID, std::int32_t itemID) {
  if (table_->Locate("PriceListID;ItemID", plat::Variant::Array({plat::Variant(priceListID), plat::Variant(itemID)}),
                     {}))
    return;
  table_->Insert();
  table_->FieldByName("PriceListID")->SetAsInteger(priceListID);
  table_->FieldByName("ItemID")->SetAsInteger(itemID);
}

// The item or the list may have been deleted by someone else while the dialog was open. Without
// strict change detection the lookup tables could still show the deleted row, so they are re-read
// before the search. The exception stops the post, and the focus is set first so that the user
// lands back in the price box.
void TfrmPrice::CheckBeforePost() {
  TdmLookUps& lookUps = LookUps();
  if (!main_.Session().StrictChangeDetection())
    for (plat::TDataSet* table : {lookUps.tblItem, lookUps.tblPriceLst})
      table->Refresh();
  if (!lookUps.tblItem->Locate("ItemID", table_->FieldByName("ItemID")->AsVariant(), {})) {
    editUnitPrice_->setFocus();
    throw plat::Exception("Item no longer exists");
  }
  if (!lookUps.tblPriceLst->Locate("PriceListID", table_->FieldByName("PriceListID")->AsVariant(), {})) {
    editUnitPrice_->setFocus();
    throw plat::Exception("Price List no longer exists");
  }
}

// Runs when another user has added the same list and item first. The typed price is given up and
// the dialog moves to the stored row, so that its price can be seen before it is changed.
void TfrmPrice::DuplicateKey() {
  editUnitPrice_->setFocus();
  // The key has to be read before Cancel, which discards the new row and its field values.
  const plat::Variant key = plat::Variant::Array(
      {table_->FieldByName("PriceListID")->AsVariant(), table_->FieldByName("ItemID")->AsVariant()});
  table_->Cancel();
  table_->Refresh();
  table_->Locate("PriceListID;ItemID", key, {});
  plat::MessageDlg(
      "A price record you are trying to add for this item /price list has already been created since beginning this "
      "edit.\rData has now been refreshed.",
      plat::mtWarning, plat::mbOK);
  // Ends the post by the silent exception, as the user has already been told.
  plat::Abort();
}

void TfrmPrice::DataChanged() {
  setWindowTitle(plat::ToQString("Price: " + table_->FieldByName("ItemDescription")->AsString() + " - " +
                                 table_->FieldByName("PriceListName")->AsString()));
}

// --- The prices window ----------------------------------------------------------------

TfrmPrices::TfrmPrices(TfrmQV7& main) : main_(main) {
  setObjectName(QStringLiteral("frmPrices"));
  setWindowTitle(QStringLiteral("Prices"));
  TdmLookUps& lookUps = LookUps();
  for (plat::TDataSet* table : {lookUps.tblPrice, lookUps.tblPriceLst})
    OpenIfClosed(*table);
  items_ = LedgerTable(main_.Database(), "tblItem", "Item.DAT");
  items_->SetReadOnly(true);
  // Matches the sort entry checked further down, so that the menu and the grid agree from the
  // start.
  items_->SetIndexName("ItemNo");
  AddSchemaFields(*items_, "Item", "ItemID;ItemNo;ItemDescription;Suspended;ItemTypeID");
  AddUnitPriceField(*items_, *lookUps.tblPrice, [this] { return PriceListID(); });
  items_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  // Opening may already calculate UnitPrice while the price list box has not been made;
  // PriceListID answers 0 until then.
  items_->Open();
  source_ = std::make_unique<plat::TDataSource>(items_.get());

  auto* layout = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  AddListCommands(this, menus->addMenu(QStringLiteral("&File")),
                  {{"mnuPrint", "&Print...", [this] { mnuPrintClick(); }}, {"mnuExit", "E&xit", [this] { close(); }}});
  AddListCommands(this, menus->addMenu(QStringLiteral("&Records")),
                  {{"mnuEdit", "&Edit", [this] { mnuEditClick(); }},
                   {"mnuCopy", "&Copy", [this] { mnuCopyClick(); }},
                   {"mnuFind", "&Find...", [this] { mnuFindClick(); }, Qt::CTRL | Qt::Key_F}});
  QMenu* view = menus->addMenu(QStringLiteral("&View"));
  AddListCommand(this, view, {"mnuFilter", "&Filter...", [this] { mnuFilterClick(); }})->setCheckable(true);
  QMenu* sort = view->addMenu(QStringLiteral("&Sort by"));
  mnuSortItemNo_ = AddListCommand(this, sort, {"mnuSortItemNo", "&Item no.", [this] { SortBy(false); }});
  mnuSortDescription_ = AddListCommand(this, sort, {"mnuSortDescription", "&Description", [this] { SortBy(true); }});
  // An action group is exclusive by default, so checking one sort order unchecks the other.
  auto* group = new QActionGroup(this);
  for (QAction* item : {mnuSortItemNo_, mnuSortDescription_}) {
    item->setCheckable(true);
    group->addAction(item);
  }
  mnuSortItemNo_->setChecked(true);
  AddListCommands(this, view,
                  {{"mnuItem", "&Item", [this] { mnuItemClick(); }},
                   {"mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, Qt::Key_F5}});
  AddListCommands(this, menus->addMenu(QStringLiteral("&Help")),
                  {{"mnuHelp", "Prices &Help", [] { Desktop().ShowHelp(286); }}});

  auto* tools = new QToolBar(this);
  tools->setObjectName(QStringLiteral("ToolBar1"));
  AddListToolButtons(this, tools,
                     {{"Edit", "mnuEdit"}, {"Filter", "mnuFilter"}, {"Find", "mnuFind"}, {"Copy", "mnuCopy"}});
  tools->addWidget(new QLabel(QStringLiteral(" Price List: "), tools));
  cboPriceList_ = new QComboBox(tools);
  cboPriceList_->setObjectName(QStringLiteral("cboPriceList"));
  tools->addWidget(cboPriceList_);
  // The activated signal comes from a choice by the user, not from code that sets the box.
  // FillPriceLists can therefore refill it without a refresh, while SetPriceListID has to refresh
  // by itself.
  connect(cboPriceList_, &QComboBox::activated, this, [this] {
    plat::Guard([&] {
      mnuRefreshClick();
      grid_->setFocus();
    });
  });
  QAction* lists = tools->addAction(QStringLiteral("..."));
  lists->setObjectName(QStringLiteral("btnPriceList"));
  connect(lists, &QAction::triggered, this, [this] { plat::Guard([&] { btnPriceListClick(); }); });
  layout->addWidget(tools);

  grid_ = AddListGrid(
      this, source_.get(),
      {{"ItemNo", "Item no.", 90}, {"ItemDescription", "Description", 250}, {"UnitPrice", "Unit Price", 90}},
      [this] { mnuEditClick(); });
  AddListGridKeys(
      grid_, [this] { mnuEditClick(); }, [this](char typed) { mnuFindClick(typed); });
  grid_->setContextMenuPolicy(Qt::ActionsContextMenu);
  // The popup entries trigger the menu actions, found by object name, so the menus have to be
  // built before this loop.
  for (const auto& [caption, item] : {std::pair{"Edit", "mnuEdit"}, std::pair{"Item", "mnuItem"}}) {
    auto* popup = new QAction(QString::fromLatin1(caption), grid_);
    connect(popup, &QAction::triggered, findChild<QAction*>(QString::fromLatin1(item)), &QAction::trigger);
    grid_->addAction(popup);
  }
  layout->addWidget(grid_);
  FillPriceLists();
  plat::PrepareWindow(this, 1.0);
}

// The grid goes first because it shows items_ through source_. Left to the base class, it would be
// deleted after both of these members were gone.
TfrmPrices::~TfrmPrices() {
  delete grid_;
  items_->Close();
}

plat::TDataSet* TfrmPrices::DataSetNamed(const std::string& name) { return name == "tblItem" ? items_.get() : nullptr; }

// Refilling would lose the choice, so the key is read before and chosen again afterwards.
void TfrmPrices::FillPriceLists() {
  const std::int32_t chosen = PriceListID();
  FillKeyedBox(cboPriceList_, LookUps().tblPriceLst, "PriceListID", "PriceListName");
  ChooseKeyInBox(cboPriceList_, chosen);
}

std::int32_t TfrmPrices::PriceListID() const { return cboPriceList_ ? KeyOfBox(cboPriceList_) : 0; }

void TfrmPrices::SetPriceListID(std::int32_t priceListID) {
  ChooseKeyInBox(cboPriceList_, priceListID);
  mnuRefreshClick();
}

void TfrmPrices::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowListWindow(this, grid_, 12, sized_, [this] { FormShow(); });
}

// Each run goes back to the company's default price list, whatever was chosen before: a
// DfltPriceListID of 3 selects list 3, while 0 or no open company record selects the first list,
// or none when the box is empty.
void TfrmPrices::FormShow() {
  if (!main_.Session().StrictChangeDetection())
    LookUps().tblPriceLst->Refresh();
  FillPriceLists();
  std::int32_t chosen = 0;
  if (main_.tblCompany && main_.tblCompany->Active() && !main_.tblCompany->IsEmpty())
    chosen = main_.tblCompany->FieldByName("DfltPriceListID")->AsInteger();
  if (chosen > 0)
    ChooseKeyInBox(cboPriceList_, chosen);
  else
    cboPriceList_->setCurrentIndex(cboPriceList_->count() > 0 ? 0 : -1);
  // Comes after the list is chosen, since the unit prices are calculated for the list in the box
  // at that time.
  items_->Refresh();
  grid_->setFocus();
  items_->First();
  auto* filter = findChild<QAction*>(QStringLiteral("mnuFilter"));
  setWindowTitle(filter && filter->isChecked() ? QStringLiteral("Prices (Filtered)") : QStringLiteral("Prices"));
}

// Answers null when there is no item to edit. A list is required because it is half of the key of
// the price row; without one a new row would be stored under list 0.
TfrmPrice* TfrmPrices::mnuEditClick() {
  if (items_->IsEmpty())
    return nullptr;
  if (PriceListID() == 0)
    throw plat::Exception("You must select a price list before you can edit a price");
  const std::int32_t itemID = items_->FieldByName("ItemID")->AsInteger();
  const std::int32_t list = PriceListID();
  auto* dialog = OpenListEntry<TfrmPrice>(main_, [&](TfrmPrice& price) { price.OpenPrice(list, itemID); });
  dialog->editUnitPrice()->setFocus();
  return dialog;
}

// Looks for a dialog made earlier and makes one only when there is none. The window is its parent
// and owns it, so its choices last from one opening to the next.
TfrmCopyPrices& TfrmPrices::CopyDialog() {
  auto* dialog = findChild<TfrmCopyPrices*>();
  return dialog ? *dialog : *new TfrmCopyPrices(main_, this);
}

void TfrmPrices::mnuCopyClick() {
  TfrmCopyPrices& dialog = CopyDialog();
  // Prices in a list other than the one shown do not affect the grid, so a refresh is needed only
  // when the target is the list in the box.
  if (dialog.exec() == QDialog::Accepted && dialog.Choice().ToID == PriceListID())
    mnuRefreshClick();
}

void TfrmPrices::mnuFindClick(char firstKey) { FindItemInList(main_, this, *items_, firstKey); }

void TfrmPrices::mnuFilterClick() { RunListFilter(this, "frmPricesFilter"); }

// The printout follows this order, because mnuPrintClick passes on the index name of items_.
void TfrmPrices::SortBy(bool byDescription) {
  SortList(*items_, byDescription ? "ItemDescription1" : "ItemNo",
           byDescription ? mnuSortDescription_ : mnuSortItemNo_);
}

void TfrmPrices::mnuItemClick() {
  if (items_->IsEmpty() || !main_.CheckAccess("Items", ""))
    return;
  const std::int32_t itemID = items_->FieldByName("ItemID")->AsInteger();
  // The window is made before it is known whether the item can be opened. When EditItem refuses,
  // it has not been shown yet and is deleted here.
  auto* item = new TfrmItem(main_);
  if (!item->EditItem(itemID)) {
    delete item;
    return;
  }
  item->show();
}

// With no list chosen an empty variant is passed, not 0, so that no key is searched for.
void TfrmPrices::btnPriceListClick() {
  const std::int32_t list = PriceListID();
  ShowListOn(main_, "PriceLists", "Price Lists", "frmPriceLists", "tblPriceLst", "PriceListID",
             list != 0 ? plat::Variant(list) : plat::Variant());
}

// The price table is re-read before the items, because refreshing the items recalculates UnitPrice
// from it; the other way round the grid would show the old prices.
void TfrmPrices::mnuRefreshClick() {
  if (!main_.Session().StrictChangeDetection())
    LookUps().tblPrice->Refresh();
  items_->Refresh();
}

void TfrmPrices::mnuPrintClick() {
  if (PriceListID() == 0)
    throw plat::Exception("You must select a price list before you can print prices");
  CheckPrinter(main_);
  auto report = std::make_unique<TrptPrices>(main_.Database(), PriceListID(),
                                             "Price List: " + plat::FromQString(cboPriceList_->currentText()));
  // Taken before the pointer is moved away. Moving a unique_ptr leaves the report itself where it
  // is, so the reference stays good for the call to Select.
  TrptPrices& form = *report;
  PreviewReport(std::move(report), [&] { form.Select(items_->IndexName(), items_->Filter(), items_->Filtered()); });
}

// --- The copy prices dialog ----------------------------------------------------------

TfrmCopyPrices::TfrmCopyPrices(TfrmQV7& main, QWidget* parent) : QDialog(parent), main_(main) {
  setObjectName(QStringLiteral("frmCopyPrices"));
  setWindowTitle(QStringLiteral("Copy Prices"));
  auto* layout = new QVBoxLayout(this);
  auto* lists = new QGroupBox(QStringLiteral("Price List"), this);
  auto* listForm = new QFormLayout(lists);
  // The event filter on the boxes is what makes the Delete key clear a choice.
  const auto combo = [this](const char* name) {
    auto* box = new QComboBox(this);
    box->setObjectName(QString::fromLatin1(name));
    box->installEventFilter(this);
    return box;
  };
  listForm->addRow(QStringLiteral("From:"), cboFrom_ = combo("cboFrom"));
  listForm->addRow(QStringLiteral("To:"), cboTo_ = combo("cboTo"));
  layout->addWidget(lists);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Item:"), cboItem_ = combo("cboItem"));
  form->addRow(QStringLiteral("Item Type:"), cboItemType_ = combo("cboItemType"));
  editChange_ = new QLineEdit(QStringLiteral("0"), this);
  editChange_->setObjectName(QStringLiteral("editChange"));
  editDecimals_ = new QLineEdit(QStringLiteral("2"), this);
  editDecimals_->setObjectName(QStringLiteral("editDecimals"));
  for (QLineEdit* box : {editChange_, editDecimals_})
    box->installEventFilter(this);
  form->addRow(QStringLiteral("Change %:"), editChange_);
  form->addRow(QStringLiteral("Decimal places:"), editDecimals_);
  layout->addLayout(form);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("ProgressBar1"));
  layout->addWidget(progress_);
  // An item and an item type exclude each other, so choosing one clears the other. Setting the
  // index from code does not send activated, so the two handlers cannot set each other off.
  connect(cboItem_, &QComboBox::activated, this, [this] { cboItemType_->setCurrentIndex(-1); });
  connect(cboItemType_, &QComboBox::activated, this, [this] { cboItem_->setCurrentIndex(-1); });
  auto* bar = new QHBoxLayout;
  bar->addStretch();
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  connect(cancel, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnCancelClick(); }); });
  bar->addWidget(ok);
  bar->addWidget(cancel);
  layout->addLayout(bar);
  Fill();
  plat::PrepareWindow(this, 1.0);
}

// Runs in the constructor and again at each show, since the dialog is kept and items or lists may
// have changed in between. Each box keeps its key across the refill.
void TfrmCopyPrices::Fill() {
  TdmLookUps& lookUps = LookUps();
  for (auto [box, table, key, name] : {std::tuple{cboFrom_, lookUps.tblPriceLst, "PriceListID", "PriceListName"},
                                       std::tuple{cboTo_, lookUps.tblPriceLst, "PriceListID", "PriceListName"},
                                       std::tuple{cboItem_, lookUps.tblItem, "ItemID", "ItemDescription"},
                                       std::tuple{cboItemType_, lookUps.tblItemType, "ItemTypeID", "TypeName"}}) {
    const std::int32_t chosen = KeyOfBox(box);
    OpenIfClosed(*table);
    if (!main_.Session().StrictChangeDetection())
      table->Refresh();
    FillKeyedBox(box, table, key, name);
    ChooseKeyInBox(box, chosen);
  }
}

void TfrmCopyPrices::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Fill();
  // Taken after Fill, so it holds the choices as they stand in the refreshed boxes; btnCancelClick
  // goes back to them.
  saved_ = {KeyOfBox(cboFrom_), KeyOfBox(cboTo_), KeyOfBox(cboItem_), KeyOfBox(cboItemType_), change_, decimals_};
  progress_->setValue(0);
}

// Handles two things: Delete clears a list choice, and the two number boxes are loaded on entry
// and read on exit.
bool TfrmCopyPrices::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    // Delete in From clears the item, in To the item type (as it always has).
    if (watched == cboItem_ || watched == cboFrom_)
      cboItem_->setCurrentIndex(-1);
    if (watched == cboItemType_ || watched == cboTo_)
      cboItemType_->setCurrentIndex(-1);
    // For the lists the key ends here. In the number boxes Delete has to go on, as it is ordinary
    // text editing there.
    if (watched != editChange_ && watched != editDecimals_)
      return true;
  }
  if (watched == editChange_ || watched == editDecimals_) {
    auto* box = static_cast<QLineEdit*>(watched);
    // On entry the box is filled from the stored number, not from what it last displayed, and
    // selected so that typing replaces it.
    if (event->type() == QEvent::FocusIn) {
      box->setText(box == editChange_ ? plat::ToQString(plat::FloatToStr(change_, plat::UserFormatSettings()))
                                      : QString::number(decimals_));
      box->selectAll();
    } else if (event->type() == QEvent::FocusOut &&
               static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason) {
      // Reached when the focus moves within the window. A switch to another window is left out
      // above, so that half-typed text is not checked and no error appears then. Guard is needed
      // because an exception must not escape from a Qt event handler.
      plat::Guard([&] { box == editChange_ ? editChangeExit() : editDecimalsExit(); });
    }
  }
  return QDialog::eventFilter(watched, event);
}

// A failed conversion throws before the assignment, so change_ keeps its last good value; the
// focus goes back with the text selected for retyping. On success the box is rewritten from the
// number, so an empty box becomes "0".
void TfrmCopyPrices::editChangeExit() {
  try {
    change_ = ReadChangeText(plat::FromQString(editChange_->text().trimmed()));
  } catch (...) {
    editChange_->setFocus();
    editChange_->selectAll();
    throw;
  }
  editChange_->setText(plat::ToQString(plat::FloatToStr(change_, plat::UserFormatSettings())));
}

// Works as editChangeExit does, with whole numbers from 0 to 4; spaces alone are trimmed to an
// empty text and read as 0.
void TfrmCopyPrices::editDecimalsExit() {
  try {
    decimals_ = ReadDecimalsText(plat::FromQString(editDecimals_->text().trimmed()));
  } catch (...) {
    editDecimals_->setFocus();
    editDecimals_->selectAll();
    throw;
  }
  editDecimals_->setText(QString::number(decimals_));
}

TCopyPricesChoice TfrmCopyPrices::Choice() const {
  // The values are assigned by position, so their order has to follow the fields of
  // TCopyPricesChoice.
  return {KeyOfBox(cboFrom_), KeyOfBox(cboTo_), KeyOfBox(cboItem_), KeyOfBox(cboItemType_), change_, decimals_};
}

void TfrmCopyPrices::btnOKClick() {
  // The copy needs the Price table locked, so it does not start while a price is open for editing.
  RefuseWhileWindowOpen("frmPrice", "Price");
  // Enter presses the default button without moving the focus, so the boxes may not have been read
  // yet. Bad text throws here, before anything is asked.
  editChangeExit();
  editDecimalsExit();
  const TCopyPricesChoice choice = Choice();
  const std::string refusal = CopyPricesRefusal(choice);
  // The focus follows the order of the tests in CopyPricesRefusal, so it lands on the box the
  // message is about; the last case is the missing change.
  if (!refusal.empty()) {
    (choice.FromID == 0 ? cboFrom_ : choice.ToID == 0 ? cboTo_ : static_cast<QWidget*>(editChange_))->setFocus();
    throw plat::Exception(refusal);
  }
  // Any answer but Yes leaves the dialog open with its choices.
  if (plat::MessageDlg(CopyPricesQuestion(choice, plat::FromQString(cboFrom_->currentText()),
                                          plat::FromQString(cboTo_->currentText())),
                       plat::mtConfirmation, plat::mbYesNo) != plat::mrYes)
    return;
  // Tells a failure before the lock from one after it. Before it the dialog stays open for another
  // try; after it the dialog closes as accepted, which lets mnuCopyClick refresh the list shown.
  bool locked = false;
  int selected = 0;
  try {
    plat::TCursorGuard hourglass;
    selected = CopyPrices(
        main_.Database(), choice,
        [&] {
      locked = true;
      progress_->setValue(0);
        },
        [&] { progress_->setValue(progress_->value() + 1); });
  } catch (...) {
    // Once the table was locked the run is over, failed or not.
    if (locked)
      done(QDialog::Accepted);
    throw;
  }
  // With no item selected nothing was written, so the dialog closes as rejected and the caller
  // skips its refresh.
  done(selected > 0 ? QDialog::Accepted : QDialog::Rejected);
}

// The same dialog is used again next time, so a cancelled choice would otherwise still stand in
// the four lists.
void TfrmCopyPrices::btnCancelClick() {
  editChange_->setText(QStringLiteral("0"));
  ChooseKeyInBox(cboFrom_, saved_.From);
  ChooseKeyInBox(cboTo_, saved_.To);
  ChooseKeyInBox(cboItem_, saved_.Item);
  ChooseKeyInBox(cboItemType_, saved_.ItemType);
  change_ = saved_.Change;
  decimals_ = saved_.Decimals;
  reject();
}

// --- The report ---------------------------------------------------------------------

TrptPrices::TrptPrices(const kestro::TKESTRODatabase& database, std::int32_t priceListID, const std::string& selection)
    : priceListID_(priceListID) {
  items_ = LedgerTable(database, "tblItem", "Item.DAT");
  items_->SetReadOnly(true);
  prices_ = LedgerTable(database, "tblPrice", "Price.DAT");
  prices_->SetReadOnly(true);
  // Opened before any item is read, because the price handler leaves UnitPrice empty while this
  // table is closed.
  prices_->Open();
  AddSchemaFields(*items_, "Item", "ItemID;ItemNo;ItemDescription;Suspended;ItemTypeID");
  // The list is fixed when the report is made, so choosing another one in the window does not
  // change a report already open.
  AddUnitPriceField(*items_, *prices_, [this] { return priceListID_; });
  LayOutListReport(*this, "Prices", items_.get(),
                   {{"Item no.", "ItemNo", 0, 90},
                    {"Description", "ItemDescription", 95, 300},
                    {"Unit Price", "UnitPrice", 400, 100, false, true}});
  // The label starts at the old bottom edge of the title band, which then grows by 20 to hold it.
  // The text is captured by value because the parameter is a reference that may not outlive the
  // constructor.
  ComputedLabel(TitleBand, 0, TitleBand.Height, 400, [selection] { return selection; });
  TitleBand.Height += 20;
  // Leaves out items without a price in this list, which the grid does show; a price of 0 is still
  // printed.
  Detail.BeforePrint = [this](plat::TReportBand&, bool& print) { print = !items_->FieldByName("UnitPrice")->IsNull(); };
}

// The items are closed first, as their calculated price reads from prices_.
TrptPrices::~TrptPrices() {
  items_->Close();
  prices_->Close();
}

void TrptPrices::Select(const std::string& indexName, const std::string& filter, bool filtered) {
  SelectReportRows(*items_, indexName, filter, filtered);
}

}  // namespace qv7
