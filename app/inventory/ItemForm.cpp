/*
 * Builds and runs the dialog for one item: its fields, its three GL accounts and its material and
 * resource lines. The item stays in the edit buffer of table_ until it is stored, while lines are
 * posted to their own tables one by one. LineChanging therefore takes a snapshot before the first
 * change of a kind of line, and CancelLines writes it back when the user gives up. tblItemMtl and
 * tblItemRes open the lines at first need and set them to the current ItemID, so code that needs
 * rows goes through them rather than mtl_ and res_.
 */
#include "app/inventory/ItemForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>
#include <functional>
#include <tuple>

#include "app/inventory/ItemSearchForm.h"
#include "app/inventory/MaterialLines.h"
#include "app/ledger/AccountNumberBoxes.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountsForm.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/PostingLines.h"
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

constexpr int kHelpContext = 710;
// A stored item field that the form reads, writes or binds by name has to stand in this list.
// SalesGLAccount, COGSGLAccount and InventoryGLAccount are not stored; the constructor adds them
// as lookup fields.
constexpr const char* kItemFields =
    "ItemID;ItemNo;ItemDescription;SalesGLAccountID;SalesSubAccount1ID;SalesSubAccount2ID;SalesSubAccount3ID;"
    "COGSGLAccountID;COGSSubAccount1ID;COGSSubAccount2ID;COGSSubAccount3ID;InventoryGLAccountID;"
    "InventorySubAccount1ID;InventorySubAccount2ID;InventorySubAccount3ID;TaxCodes;WgtAvgCost;StandardCost;"
    "Suspended;Notes;ItemTypeID;Backorderable;UnitWgtGross;QtyProducedPerBatch;MtlResPerBatch;MinimumQty;"
    "Purchased;Sold;Manufactured;Material";
// At least two decimals and at most five, negatives in brackets: 1234.5 shows as 1,234.50 and
// -2.125 as (2.125).
constexpr const char* kCostFormat = "#,###,##0.00###;(#,###,##0.00###)";

// The three account rows: the ID field's prefix and the row's caption.
struct TAccountRow {
  const char* Prefix;  // "Sales": SalesGLAccountID, SalesSubAccount1ID..
  const char* Label;
};
// The order matters: the index is also that of cboAccounts_ and of the boxes in numbers_, and
// CheckBeforePost treats row 0, Sales, as the one that must be filled.
constexpr TAccountRow kAccountRows[3] = {
    {"Sales", "Sales GL Account"}, {"COGS", "Cost of Goods Sold GL Account"}, {"Inventory", "Inventory GL Account"}};

// Counts up and never down, so that item windows open together get different object names
// (frmItem_1, frmItem_2).
int itemWindowCount = 0;

// An ID of 0 means "none chosen" just as Null does.
bool Empty(const plat::TField* field) { return field->IsNull() || field->AsInteger() == 0; }

// Enter on to the next column, from the last to the next line (appended
// after the last), and PageDown appending a line, before the grid's own keys.
void AddItemLineKeys(plat::TDBGrid& grid, int lastColumn, std::function<plat::TDataSet&()> lines) {
  // The handler already on the grid is copied into the lambda before the assignment replaces it,
  // and gets the keys not taken here. A handler assigned after this call would have to do the
  // same.
  grid.OnKeyDown = [lastColumn, lines = std::move(lines), before = grid.OnKeyDown](
                       plat::TDBGrid& at, int& key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_PageDown) {
      key = 0;
      plat::Guard([&] { lines().Append(); });
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !(modifiers & Qt::ControlModifier)) {
      key = 0;
      const int column = at.SelectedIndex();
      // With lastColumn 3, Enter in column 2 goes to column 3, and in column 3 it passes -1, which
      // stands for the next line.
      plat::Guard([&] { LinesGridEnter(at, lines(), column < lastColumn ? column + 1 : -1); });
    } else if (before) {
      before(at, key, modifiers);
    }
  };
}

}  // namespace

TfrmItem::TfrmItem(TfrmQV7& main) : TRecordDialog(main, LedgerTable(main.Database(), "tblItem", "Item.DAT"), "ItemID") {
  setObjectName(QStringLiteral("frmItem_") + QString::number(++itemWindowCount));
  setWindowTitle(QStringLiteral("Item"));
  TdmLookUps& lookUps = LookUps();
  // Fields, formats, handlers and lookup fields are set up while the table is closed; OpenTable
  // comes after all of them.
  AddSchemaFields(*table_, "Item", kItemFields);
  for (const char* cost : {"WgtAvgCost", "StandardCost"})
    if (auto* field = dynamic_cast<plat::TNumericField*>(table_->FieldByName(cost)))
      field->SetDisplayFormat(kCostFormat);
  table_->OnNewRecord = [this](plat::TDataSet& ds) { tblItemNewRecord(ds); };
  // Null and 0 pass, as they mean no account. Any other value must be in the account list, and the
  // exception keeps a wrong one from being accepted into the field.
  for (const TAccountRow& row : kAccountRows)
    table_->FieldByName(std::string(row.Prefix) + "GLAccountID")->OnValidate = [](plat::TField& field) {
      if (field.IsNull() || field.AsInteger() == 0)
        return;
      OpenIfClosed(*LookUps().tblGLAccnt);
      if (!LookUps().tblGLAccnt->Locate("GLAccountID", field.AsVariant(), 0))
        throw plat::Exception("GL Account not found");
    };
  // Without strict change detection an open list may lack what other users have added since, so it
  // is read again for each new item window.
  for (plat::TDataSet* table : {lookUps.tblItemType, lookUps.tblGLAccnt, lookUps.tblGLAcSub1, lookUps.tblGLAcSub2,
                                lookUps.tblGLAcSub3, lookUps.tblTax}) {
    OpenIfClosed(*table);
    if (!main_.Session().StrictChangeDetection())
      table->Refresh();
  }
  // For "Sales" this adds SalesGLAccount, the account number found through SalesGLAccountID, which
  // the number boxes show further down.
  for (const TAccountRow& row : kAccountRows) {
    const std::string prefix = row.Prefix;
    AddLookupField(*table_, (prefix + "GLAccount").c_str(), lookUps.tblGLAccnt, (prefix + "GLAccountID").c_str(),
                   "GLAccountID", "GLAccount", 10);
  }
  OpenTable();

  // The object name is "edit" plus the field name, and Edit() finds the box by it; both must
  // change together.
  auto edit = [&](QWidget* page, QGridLayout* layout, const char* label, const char* field, int at, int column = 0) {
    layout->addWidget(new QLabel(QString::fromLatin1(label), page), at, column);
    auto* box = new plat::TDBEdit(page);
    box->setObjectName(QStringLiteral("edit") + QString::fromLatin1(field));
    box->SetDataSource(source_.get());
    box->SetDataField(field);
    layout->addWidget(box, at, column + 1);
    return box;
  };
  auto check = [&](QWidget* page, QGridLayout* layout, const char* caption, const char* field, int at, int column,
                   const char* hint = nullptr) {
    auto* box = new plat::TDBCheckBox(page);
    box->setObjectName(QStringLiteral("chk") + QString::fromLatin1(field));
    box->setText(QString::fromLatin1(caption));
    if (hint)
      box->setToolTip(QString::fromLatin1(hint));
    box->SetDataSource(source_.get());
    box->SetDataField(field);
    layout->addWidget(box, at, column);
  };
  auto lookup = [&](QWidget* page, QGridLayout* layout, const char* name, plat::TDataSource* list, const char* key,
                    const char* shown, const char* dataField, int at, int column) {
    auto* combo = new plat::TDBLookupComboBox(page);
    combo->setObjectName(QString::fromLatin1(name));
    combo->SetListSource(list);
    combo->SetKeyField(key);
    combo->SetListField(shown);
    combo->SetDataSource(source_.get());
    combo->SetDataField(dataField);
    layout->addWidget(combo, at, column);
    return combo;
  };

  // General.
  auto* general = new QWidget(pages_);
  auto* grid = new QGridLayout(general);
  edit(general, grid, "Item no.:", "ItemNo", 0);
  edit(general, grid, "Description:", "ItemDescription", 1);
  grid->addWidget(new QLabel(QStringLiteral("Item Type:"), general), 2, 0);
  cboItemType_ = lookup(general, grid, "cboItemType", lookUps.dsItemType, "ItemTypeID", "TypeName", "ItemTypeID", 2, 1);
  auto* btnItemType = new QPushButton(QStringLiteral("..."), general);
  btnItemType->setObjectName(QStringLiteral("btnItemType"));
  connect(btnItemType, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnItemTypeClick(); }); });
  grid->addWidget(btnItemType, 2, 3);
  plat::TDBEdit* taxes = edit(general, grid, "Tax Codes:", "TaxCodes", 3);
  taxes->SetCharCase(plat::ecUpperCase);
  taxes->setToolTip(QStringLiteral("Applicable taxes.  example: PG  (PST and GST)"));
  plat::TDBEdit* average = edit(general, grid, "Wgt Avg Cost:", "WgtAvgCost", 4);
  average->SetReadOnly(true);
  auto* readOnly = new QCheckBox(QStringLiteral("Read Only"), general);
  readOnly->setObjectName(QStringLiteral("chkReadOnly"));
  // Ticked before the signal is connected, so chkReadOnlyClick does not run while the window is
  // being built. The tick matches the read-only state the average box has just been given.
  readOnly->setChecked(true);
  connect(readOnly, &QCheckBox::toggled, this, [this](bool on) { plat::Guard([&] { chkReadOnlyClick(on); }); });
  grid->addWidget(readOnly, 4, 2);
  edit(general, grid, "Standard Cost:", "StandardCost", 5);
  edit(general, grid, "Unit Weight:", "UnitWgtGross", 6);
  edit(general, grid, "Minimum Qty:", "MinimumQty", 7)
      ->setToolTip(QStringLiteral("Quantity Available report shows if quantity will fall below minimum"));
  edit(general, grid, "Qty Produced per Batch:", "QtyProducedPerBatch", 8);
  check(general, grid, "Suspended", "Suspended", 0, 2, "Check here to prevent further transactions from being entered");
  check(general, grid, "Backorderable", "Backorderable", 1, 2);
  check(general, grid, "Purchased", "Purchased", 2, 2);
  check(general, grid, "Sold", "Sold", 3, 2);
  check(general, grid, "Manufactured", "Manufactured", 5, 2);
  check(general, grid, "Material", "Material", 6, 2);
  check(general, grid, "Material and Resources per Batch", "MtlResPerBatch", 8, 2);
  pages_->addTab(general, QStringLiteral("General"));

  // GL Accounts: per account its name and three subaccounts.
  auto* accounts = new QWidget(pages_);
  auto* accountGrid = new QGridLayout(accounts);
  // The callback tells the boxes whether Cancel has the focus; it answers false while there is no
  // such button.
  numbers_ = new TAccountNumberBoxes(*table_, [this] { return btnCancel_ && btnCancel_->hasFocus(); }, this);
  plat::TDataSource* subs[3] = {lookUps.dsGLAcSub1, lookUps.dsGLAcSub2, lookUps.dsGLAcSub3};
  for (int row = 0; row < 3; ++row) {
    const std::string prefix = kAccountRows[row].Prefix;
    accountGrid->addWidget(new QLabel(QString::fromLatin1(kAccountRows[row].Label) + ':', accounts), row, 0);
    const std::string name = "cbo" + prefix + "GLAccount";
    // Box(row) counts the boxes in the order they were added, so there must be one Add per row, in
    // row order.
    numbers_->Add(accounts, (prefix + "GLAccountID").c_str(), (prefix + "GLAccount").c_str(),
                  ("edit" + prefix + "GLAccount").c_str());
    accountGrid->addWidget(numbers_->Box(static_cast<std::size_t>(row)), row, 1);
    // Bound to the same ID field as the number box beside it, so an account can be chosen by name
    // or by number.
    cboAccounts_[row] = lookup(accounts, accountGrid, name.c_str(), lookUps.dsGLAccnt, "GLAccountID", "AccountName",
                               (prefix + "GLAccountID").c_str(), row, 2);
    for (int level = 1; level <= 3; ++level) {
      const std::string field = prefix + "SubAccount" + std::to_string(level) + "ID";
      // Levels 1 to 3 go to columns 3 to 5, between the account name in 2 and the button in 6.
      auto* sub = lookup(accounts, accountGrid, ("cbo" + field).c_str(), subs[level - 1], "SubAccountID",
                         "SubAccountName", field.c_str(), row, 2 + level);
      sub->SetKeyField("SubAccountID");
    }
    auto* button = new QPushButton(QStringLiteral("..."), accounts);
    button->setObjectName(plat::ToQString("btn" + prefix + "GLAccount"));
    connect(button, &QPushButton::clicked, this, [this, row] { plat::Guard([&] { btnAccountClick(row); }); });
    accountGrid->addWidget(button, row, 6);
  }
  pages_->addTab(accounts, QStringLiteral("GL Accounts"));

  // Materials and Resources: a heading, a grid of lines and the moves.
  mtl_ = LedgerTable(main.Database(), "tblItemMtl", "ItemMtl.DAT");
  AddSchemaFields(*mtl_, "ItemMtl", "ItemID;Seq;MaterialItemID;UtopianQty;WastePC");
  // The lookup fields on the lines search these two tables, so they have to be open before a line
  // is shown. The line tables themselves stay closed until OpenLines.
  OpenIfClosed(*lookUps.tblItem);
  OpenIfClosed(*lookUps.tblResource);
  AddLookupField(*mtl_, "MaterialItemNo", lookUps.tblItem, "MaterialItemID", "ItemID", "ItemNo", 20);
  AddLookupField(*mtl_, "MaterialItemDescription", lookUps.tblItem, "MaterialItemID", "ItemID", "ItemDescription", 40);
  res_ = LedgerTable(main.Database(), "tblItemRes", "ItemRes.DAT");
  AddSchemaFields(*res_, "ItemRes", "ItemID;Seq;ResourceID;Hours;Task");
  AddLookupField(*res_, "ResourceName", lookUps.tblResource, "ResourceID", "ResourceID", "ResourceName", 40);
  for (auto [lines, material] : {std::pair{mtl_.get(), true}, std::pair{res_.get(), false}}) {
    // This index lets OpenLines set a range on ItemID alone and shows the lines in Seq order,
    // which is what MoveLine changes.
    lines->SetIndexFieldNames("ItemID;Seq");
    lines->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
      main_.EditError(ds, e, action);
    };
    // Insert, edit and delete all pass through LineChanging first, so the snapshot is read before
    // any line differs. The capture material = material makes a copy because a structured binding
    // could not be captured directly before C++20.
    lines->BeforeInsert = [this, material = material](plat::TDataSet&) { LineChanging(material); };
    lines->BeforeEdit = [this, material = material](plat::TDataSet&) { LineChanging(material); };
    lines->BeforeDelete = [this, material = material](plat::TDataSet&) { LineChanging(material); };
    // A new line gets its item here but its Seq only in BeforePost, so an abandoned line uses up
    // no number.
    lines->OnNewRecord = [this](plat::TDataSet& line) { line.FieldByName("ItemID")->SetAsInteger(ItemID()); };
  }
  mtl_->BeforePost = [this](plat::TDataSet& line) { tblItemMtlBeforePost(line); };
  res_->BeforePost = [this](plat::TDataSet& line) { tblItemResBeforePost(line); };
  dsMtl_ = std::make_unique<plat::TDataSource>(mtl_.get());
  dsRes_ = std::make_unique<plat::TDataSource>(res_.get());
  // heading is a reference to the member pointer, so the call also sets lblMaterials_ or
  // lblResources_, which UpdateLineHeadings writes to.
  auto linesPage = [&](const char* caption, const char* gridName, plat::TDataSource* source, QLabel*& heading,
                       std::initializer_list<std::tuple<const char*, const char*, int>> columns, std::function<void()> up,
                       std::function<void()> down) {
    auto* page = new QWidget(pages_);
    auto* layout = new QVBoxLayout(page);
    heading = new QLabel(page);
    layout->addWidget(heading);
    auto* lines = new plat::TDBGrid(page);
    lines->setObjectName(QString::fromLatin1(gridName));
    lines->SetDataSource(source);
    for (auto [field, title, width] : columns) {
      plat::TColumn& column = lines->AddColumn(field);
      column.SetTitle(title);
      column.SetWidth(Scaled(width));
    }
    layout->addWidget(lines);
    auto* moves = new QHBoxLayout;
    for (auto [caption, run] : {std::pair{"Move Up", up}, std::pair{"Move Down", down}}) {
      auto* pressed = new QPushButton(QString::fromLatin1(caption), page);
      connect(pressed, &QPushButton::clicked, this, [run = run] { plat::Guard(run); });
      moves->addWidget(pressed);
    }
    layout->addLayout(moves);
    pages_->addTab(page, QString::fromLatin1(caption));
    return lines;
  };
  grdMaterials_ = linesPage(
      "Materials", "grdMaterials", dsMtl_.get(), lblMaterials_,
      {{"MaterialItemNo", "Item no.", 90},
       {"MaterialItemDescription", "Description", 250},
       {"UtopianQty", "Quantity", 70},
       {"WastePC", "Waste %", 60}},
      [this] { btnMaterialsUpClick(); }, [this] { btnMaterialsDownClick(); });
  // The grid is given a function and not the table, so the lines are opened and ranged when they
  // are first needed.
  WireMaterialColumns(
      *grdMaterials_, [this]() -> plat::TDataSet& { return *tblItemMtl(); },
      [this](bool byNumber, char firstKey) { grdMaterialsEditButtonClick(byNumber, firstKey); });
  grdResources_ = linesPage(
      "Resources", "grdResources", dsRes_.get(), lblResources_,
      {{"Task", "Task", 250}, {"Hours", "Hours", 70}, {"ResourceName", "Resource", 150}},
      [this] { btnResourcesUpClick(); },
      [this] { btnResourcesDownClick(); });
  // 3 and 2 are the indexes of the last columns in the two lists above (four and three columns);
  // adding a column means raising them.
  AddItemLineKeys(*grdMaterials_, 3, [this]() -> plat::TDataSet& { return *tblItemMtl(); });
  AddItemLineKeys(*grdResources_, 2, [this]() -> plat::TDataSet& { return *tblItemRes(); });
  ReturnToFirstCellOnExit(*grdMaterials_, *mtl_);
  ReturnToFirstCellOnExit(*grdResources_, *res_);

  // Notes.
  auto* notes = new QWidget(pages_);
  auto* notesLayout = new QVBoxLayout(notes);
  auto* memo = new plat::TDBMemo(notes);
  memo->setObjectName(QStringLiteral("memoNotes"));
  memo->SetDataSource(source_.get());
  memo->SetDataField("Notes");
  notesLayout->addWidget(memo);
  pages_->addTab(notes, QStringLiteral("Notes"));

  // Page numbers follow the order of the addTab calls: General 0, GL Accounts 1, Materials 2,
  // Resources 3, Notes 4. The same numbers are used by showEvent, keyPressEvent and the checks
  // before posting, so a page put in between shifts them all.
  connect(pages_, &QTabWidget::currentChanged, this, [this](int page) {
    plat::Guard([&] {
      if (page == 2)
        tblItemMtl();
      else if (page == 3)
        tblItemRes();
    });
  });
  // When the items list is open it is read again, so that the stored item is in it, and then moved
  // to that item.
  OnStored = [this](std::int32_t itemID) {
    if (auto* list = dynamic_cast<TModuleWindow*>(plat::FindWindow("frmItems")))
      if (plat::TDataSet* rows = list->DataSetNamed("tblItem")) {
        rows->Refresh();
        rows->Locate("ItemID", plat::Variant(itemID), 0);
      }
  };
  FinishLayout(kHelpContext);
}

TfrmItem::~TfrmItem() {
  // The grids show the tables closed below, so they go first. A deleted child also leaves its Qt
  // parent, so the pages do not delete it again.
  delete grdMaterials_;
  delete grdResources_;
  grdMaterials_ = grdResources_ = nullptr;
  mtl_->Close();
  res_->Close();
}

void TfrmItem::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!fitted_) {
    fitted_ = true;
    // Laid out on the materials page without opening its lines.
    const QSignalBlocker quiet(pages_);
    pages_->setCurrentIndex(2);
    layout()->activate();
    FitListToRows(this, grdMaterials_, 12, findChild<QWidget*>(QStringLiteral("Panel1")));
  }
  // Each later show starts on General with the item number too; the fitting above is done once.
  pages_->setCurrentIndex(0);
  if (plat::TDBEdit* number = Edit("ItemNo"))
    number->setFocus();
  UpdateLineHeadings();
}

void TfrmItem::keyPressEvent(QKeyEvent* event) {
  const int page = pages_->currentIndex();
  // A plain PageDown on the Materials or Resources page that reaches the window enters that page's
  // grid; all other keys take the usual way.
  if (event->key() != Qt::Key_PageDown || event->modifiers() != Qt::NoModifier || (page != 2 && page != 3)) {
    QWidget::keyPressEvent(event);
    return;
  }
  plat::Guard([&] {
    if (page == 2)
      EnterGridAtFirstLine(*grdMaterials_, *tblItemMtl());
    else
      EnterGridAtFirstLine(*grdResources_, *tblItemRes());
  });
}

QLineEdit* TfrmItem::AccountBox(int row) const { return numbers_->Box(static_cast<std::size_t>(row)); }

void TfrmItem::editAccountExit(int row) { numbers_->Exit(static_cast<std::size_t>(row)); }

void TfrmItem::btnAccountClick(int row) {
  ShowGLAccounts(main_, table_->FieldByName(std::string(kAccountRows[row].Prefix) + "GLAccountID")->AsInteger());
}

plat::TDBEdit* TfrmItem::Edit(const char* field) const {
  return findChild<plat::TDBEdit*>(QStringLiteral("edit") + QString::fromLatin1(field));
}

std::int32_t TfrmItem::ItemID() const { return table_->FieldByName("ItemID")->AsInteger(); }

// Can be called at any time and as often as needed. The range is set again at each call because
// the item's ID may have changed since the last one. While a line is in edit neither Refresh nor
// SetRange runs, since both would move the table away from under the pending change.
void TfrmItem::OpenLines(kestro::TKESTROTable& lines) {
  if (!lines.Active()) {
    lines.Open();
    for (plat::TDataSet* lookup : {LookUps().tblItem, LookUps().tblResource})
      if (!main_.Session().StrictChangeDetection())
        lookup->Refresh();
  }
  if (!main_.Session().StrictChangeDetection() && !InEdit(lines))
    lines.Refresh();
  const std::int32_t itemID = ItemID();
  if (!InEdit(lines))
    lines.SetRange({plat::Variant(itemID)}, {plat::Variant(itemID)});
}

kestro::TKESTROTable* TfrmItem::tblItemMtl() {
  OpenLines(*mtl_);
  return mtl_.get();
}

kestro::TKESTROTable* TfrmItem::tblItemRes() {
  OpenLines(*res_);
  return res_.get();
}

void TfrmItem::tblItemNewRecord(plat::TDataSet& item) {
  // When no numbers can be taken, ItemNo and ItemID stay Null and the window still opens;
  // CheckBeforePost tries again.
  if (const std::optional<TItemNumbers> numbers = TakeItemNumbers(main_.Database())) {
    item.FieldByName("ItemNo")->SetAsString(numbers->ItemNo);
    item.FieldByName("ItemID")->SetAsInteger(numbers->ItemID);
  }
  for (const char* off : {"Suspended", "MtlResPerBatch"})
    item.FieldByName(off)->SetAsBoolean(false);
  for (const char* on : {"Backorderable", "Purchased", "Sold", "Manufactured", "Material"})
    item.FieldByName(on)->SetAsBoolean(true);
  // The company's default accounts, such as DfltSalesGLAccountID, fill the three rows; a default
  // of 0 leaves its account empty.
  if (main_.tblCompany && main_.tblCompany->Active() && !main_.tblCompany->IsEmpty())
    for (const TAccountRow& row : kAccountRows) {
      const std::string prefix = row.Prefix;
      const std::int32_t account = main_.tblCompany->FieldByName("Dflt" + prefix + "GLAccountID")->AsInteger();
      if (account != 0)
        item.FieldByName(prefix + "GLAccountID")->SetAsInteger(account);
    }
}

void TfrmItem::LookUpCheck(bool missing, int page, QWidget* box, const std::string& message) {
  if (!missing)
    return;
  // The page is turned first, since a control on a hidden page cannot take the focus. The
  // exception then ends the check with the user at the faulty entry.
  pages_->setCurrentIndex(page);
  if (box)
    box->setFocus();
  throw plat::Exception(message);
}

// Looks at the entered values first and searches the lists after, from the first page's fields on.
// It relies on Required to throw: the use of numbers at the end is valid only because a failed
// Required does not return.
void TfrmItem::CheckBeforePost() {
  const plat::TDataSet& item = *table_;
  plat::TDBEdit* number = Edit("ItemNo");
  Required(item.FieldByName("ItemNo")->AsString().empty(), 0, number, "Item no.");
  Required(item.FieldByName("ItemDescription")->AsString().empty(), 0, Edit("ItemDescription"), "Description");
  Required(Empty(item.FieldByName("ItemTypeID")), 0, cboItemType_, "Item Type");
  Required(Empty(item.FieldByName("SalesGLAccountID")), 1, cboAccounts_[0], "Sales GL Account");
  // These two accounts go together: both filled or both empty. Whichever is missing gets the
  // focus.
  const bool cogs = !Empty(item.FieldByName("COGSGLAccountID"));
  const bool inventory = !Empty(item.FieldByName("InventoryGLAccountID"));
  Required(inventory && !cogs, 1, cboAccounts_[1],
           "Field 'Cost of Goods Sold GL Account' must have a value if 'Inventory GL Account' entered");
  Required(cogs && !inventory, 1, cboAccounts_[2],
           "Field 'Inventory GL Account' must have a value if 'Cost of Goods Sold GL Account' entered");

  TdmLookUps& lookUps = LookUps();
  // Accounts, types or taxes may have been deleted by others while the window was open, so the
  // lists are read again before the searches.
  if (!main_.Session().StrictChangeDetection())
    for (plat::TDataSet* table : {lookUps.tblItemType, lookUps.tblGLAccnt, lookUps.tblGLAcSub1, lookUps.tblGLAcSub2,
                                  lookUps.tblGLAcSub3, lookUps.tblTax})
      table->Refresh();
  LookUpCheck(!lookUps.tblItemType->Locate("ItemTypeID", item.FieldByName("ItemTypeID")->AsVariant(), 0), 0,
              cboItemType_, "Item Type no longer exists");
  kestro::TKESTROTable* subs[3] = {lookUps.tblGLAcSub1, lookUps.tblGLAcSub2, lookUps.tblGLAcSub3};
  for (int row = 0; row < 3; ++row) {
    const std::string prefix = kAccountRows[row].Prefix;
    const plat::TField* account = item.FieldByName(prefix + "GLAccountID");
    // An empty cost or inventory account is allowed, and its subaccounts are then not checked
    // either. Sales is past the required check by now, so row 0 is searched in any case.
    if (row > 0 && Empty(account))
      continue;
    LookUpCheck(!lookUps.tblGLAccnt->Locate("GLAccountID", account->AsVariant(), 0), 1, cboAccounts_[row],
                "GL Account no longer exists");
    for (int level = 1; level <= 3; ++level) {
      const plat::TField* sub = item.FieldByName(prefix + "SubAccount" + std::to_string(level) + "ID");
      LookUpCheck(!Empty(sub) && !subs[level - 1]->Locate("SubAccountID", sub->AsVariant(), 0), 1, cboAccounts_[row],
                  "Subaccount " + std::to_string(level) + " no longer exists");
    }
  }
  // Each character is a tax code of its own: "PG" looks up P and then G, and blanks are skipped.
  for (char letter : item.FieldByName("TaxCodes")->AsString())
    if (letter != ' ')
      LookUpCheck(!lookUps.tblTax->Locate("TaxCode", plat::Variant(std::string(1, letter)), 0), 0, Edit("TaxCodes"),
                  std::string("Tax Code '") + letter + "'" + " does not exist on any taxes");
  // An item whose numbering failed has no identifier of its own: one typed
  // number is not enough to store it.
  if (table_->FieldByName("ItemID")->IsNull()) {
    const std::optional<TItemNumbers> numbers = TakeItemNumbers(main_.Database());
    Required(!numbers, 0, number, "Item no.");
    // Only the ID is taken from the new numbers; the item number the user typed stays.
    table_->FieldByName("ItemID")->SetAsInteger(numbers->ItemID);
  }
}

void TfrmItem::DuplicateKey() {
  pages_->setCurrentIndex(0);
  Edit("ItemNo")->setFocus();
  throw plat::Exception("Item no. and Description must be unique");
}

void TfrmItem::DataChanged() {
  // lblResources_ is made after numbers_ and lblMaterials_, so while it is null the window is
  // still being built and there is nothing to update.
  if (!lblResources_)
    return;
  const std::string description = table_->FieldByName("ItemDescription")->AsString();
  setWindowTitle(table_->State() == plat::dsInsert && description.empty() ? QStringLiteral("New Item")
                                                                          : plat::ToQString(description));
  numbers_->Refresh();
  UpdateLineHeadings();
}

void TfrmItem::UpdateLineHeadings() {
  // With the box ticked and a batch of 12 the heading ends in "1 batch (12):", otherwise in "1
  // unit:".
  if (table_->FieldByName("MtlResPerBatch")->AsBoolean()) {
    const QString batch = QStringLiteral("1 batch (") +
                          plat::ToQString(table_->FieldByName("QtyProducedPerBatch")->AsString()) +
                          QStringLiteral("):");
    lblMaterials_->setText(QStringLiteral("Material required to produce ") + batch);
    lblResources_->setText(QStringLiteral("Labour and equipment required to produce ") + batch);
  } else {
    lblMaterials_->setText(QStringLiteral("Material required to produce 1 unit:"));
    lblResources_->setText(QStringLiteral("Labour and equipment required to produce 1 unit:"));
  }
}

void TfrmItem::btnItemTypeClick() {
  ShowListOn(main_, "ItemTypes", "Item Types", "frmItemTypes", "tblItemType", "ItemTypeID",
             table_->FieldByName("ItemTypeID")->AsVariant());
}

void TfrmItem::chkReadOnlyClick(bool readOnly) {
  plat::TDBEdit* average = Edit("WgtAvgCost");
  average->SetReadOnly(readOnly);
  if (!readOnly)
    average->setFocus();
}

// Runs before a line is inserted, edited or deleted. Putting the item itself in edit makes a
// change of lines alone count as a change of the item, so closing asks whether to save it.
void TfrmItem::LineChanging(bool material) {
  if (table_->State() == plat::dsBrowse)
    table_->Edit();
  bool& taken = material ? MtlSnapshotTaken : ResSnapshotTaken;
  // One snapshot per kind of line, taken at the first change; a second would record lines already
  // altered and Cancel would restore those.
  if (taken)
    return;
  if (material)
    MtlSnapshot = ReadItemMtl(main_.Database(), ItemID());
  else
    ResSnapshot = ReadItemRes(main_.Database(), ItemID());
  taken = true;
}

// Gives a new line its place and leaves a numbered one alone. A next of 0 means not fetched yet:
// if NextLineSeq answers 4, this line gets 4 and the following one 5 without asking again.
void TfrmItem::NumberLine(plat::TDataSet& line, std::int32_t& next, const char* table) {
  if (!line.FieldByName("Seq")->IsNull())
    return;
  if (next == 0)
    next = NextLineSeq(main_.Database(), table, ItemID());
  line.FieldByName("Seq")->SetAsInteger(next++);
}

void TfrmItem::tblItemMtlBeforePost(plat::TDataSet& line) {
  // Clicking Cancel takes the focus from the grid, which may try to post the unfinished line.
  // Abort stops that without a message, so the user is not asked to correct a line being thrown
  // away.
  if (btnCancel_->hasFocus())
    plat::Abort();
  CheckMaterialLine(line, *grdMaterials_, *LookUps().tblItem, "UtopianQty");
  NumberLine(line, NextMtlSeq, "ItemMtl");
}

void TfrmItem::tblItemResBeforePost(plat::TDataSet& line) {
  if (btnCancel_->hasFocus())
    plat::Abort();
  CheckResourceLine(line, *grdResources_, *LookUps().tblResource, "Hours");
  NumberLine(line, NextResSeq, "ItemRes");
}

void TfrmItem::MoveLine(kestro::TKESTROTable& lines, int step) {
  OpenLines(lines);
  // Posting first gives a new line its Seq, without which it could not be swapped.
  if (InEdit(lines))
    lines.Post();
  if (lines.IsEmpty() || lines.FieldByName("Seq")->IsNull())
    return;
  const std::int32_t a = lines.FieldByName("Seq")->AsInteger();
  if (step < 0)
    lines.Prior();
  else
    lines.Next();
  const std::int32_t b = lines.FieldByName("Seq")->AsInteger();
  // On the first or last line Prior or Next stays put, so both numbers are equal and nothing
  // moves.
  if (b == a)
    return;
  // Keeps the grid from following the swap step by step; the controls are enabled again on the
  // failure path too, or the grid would stay frozen.
  lines.DisableControls();
  try {
    SwapLineSeq(lines, ItemID(), a, b);
  } catch (...) {
    lines.EnableControls();
    throw;
  }
  lines.EnableControls();
}

void TfrmItem::grdMaterialsEditButtonClick(bool byNumber, char firstKey) {
  PickMaterial(main_, this, *grdMaterials_, *tblItemMtl(), "(Material = true)", byNumber, firstKey);
}

// Drops a line still in edit, then writes back the lines as they were before the first change. A
// kind of line that was never changed is passed as nullopt.
void TfrmItem::CancelLines() {
  for (kestro::TKESTROTable* lines : {mtl_.get(), res_.get()})
    if (lines->Active() && InEdit(*lines))
      lines->Cancel();
  if (!MtlSnapshotTaken && !ResSnapshotTaken)
    return;
  const std::optional<TItemMtlRecords> materials =
      MtlSnapshotTaken ? std::optional<TItemMtlRecords>(MtlSnapshot) : std::nullopt;
  const std::optional<TItemResRecords> resources =
      ResSnapshotTaken ? std::optional<TItemResRecords>(ResSnapshot) : std::nullopt;
  RestoreItemLines(main_.Database(), ItemID(), materials, resources);
  // Cleared so that a later change takes a new snapshot. The open line tables are then read again
  // because the restore went through the database.
  MtlSnapshotTaken = ResSnapshotTaken = false;
  for (kestro::TKESTROTable* lines : {mtl_.get(), res_.get()})
    if (lines->Active())
      lines->Refresh();
}

void TfrmItem::btnOKClick() {
  // The item goes first: when its checks throw, the pending line is not posted and the window
  // stays open.
  if (Store())
    ItemPosted = true;
  for (kestro::TKESTROTable* lines : {mtl_.get(), res_.get()})
    if (lines->Active() && InEdit(*lines))
      lines->Post();
  // Has the engine write out what it still buffers for the item and its lines before the dialog
  // finishes.
  for (kestro::TKESTROTable* table : {table_.get(), mtl_.get(), res_.get()})
    if (table->Active())
      table->FlushBuffers();
  TRecordDialog::btnOKClick();
}

void TfrmItem::btnCancelClick() {
  const bool linesEditing = (mtl_->Active() && InEdit(*mtl_)) || (res_->Active() && InEdit(*res_));
  // A changed line has already put the item in edit through LineChanging, so this test also covers
  // lines that were posted.
  if (Editing() || linesEditing) {
    CancelLines();
  }
  TRecordDialog::btnCancelClick();
}

// Closes without a question when nothing was changed, otherwise offers to save, discard or stay.
bool TfrmItem::FormCloseQuery() {
  const bool linesEditing = (mtl_->Active() && InEdit(*mtl_)) || (res_->Active() && InEdit(*res_));
  const plat::TDataSetState state = table_->State();
  if (!linesEditing) {
    if (state == plat::dsInsert && !MtlSnapshotTaken && !ResSnapshotTaken) {
      // Brings text still sitting in a control into the record, so that Modified takes it into
      // account. A new item left untouched is then dropped silently.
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
      ItemPosted = true;
    for (kestro::TKESTROTable* lines : {mtl_.get(), res_.get()})
      if (lines->Active() && InEdit(*lines))
        lines->Post();
      },
      [this] {
    // The lines come first: CancelLines reads ItemID() from the current record, which a cancelled
    // insert no longer has.
    CancelLines();
    table_->Cancel();
  });
}

}  // namespace qv7
