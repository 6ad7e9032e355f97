/*
 * Builds and runs a list window for order documents out of a kind record, with the differences
 * between lists left to virtual routines of the derived class. The check marks of the View menu
 * hold the state: Rebuild reads them, gets the filter from FilterOf, puts it on the table, and
 * FormShow then goes to the first row and writes the caption. The filter dialog reaches its list
 * by window name, sets the Filter mark from its choices and calls Rebuild. BuildWindow has to run
 * before all this, since it makes the marks, the source and the grid.
 */
#include "app/sales_orders/OrderList.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/ledger/SelectionBoxes.h"
#include "app/payables/PayablesListSupport.h"
#include "app/receivables/CustomerForm.h"
#include "app/receivables/DocumentLookUps.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/report/Report.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

// Outstanding wins over the view's word, and without a word ListCaption makes the whole text. Only
// a second view is worded here: "Purchase Orders" with "Work Sheets" gives "Purchase Orders (Work
// Sheets)" unfiltered and "Purchase Orders (Work Sheets, Filtered)" filtered.
std::string OrderListCaption(const std::string& base, bool outstanding, const char* view, bool filtered) {
  if (outstanding || !view)
    return ListCaption(base, outstanding, filtered);
  return base + " (" + view + (filtered ? ", Filtered)" : ")");
}

// Kind and party are kept as references and must outlive the window. The window is built
// separately in BuildWindow because that calls pure virtual hooks, which cannot reach the derived
// class from this constructor.
TOrderList::TOrderList(TfrmQV7& main, const TOrderListKind& kind, const TInvoiceParty& party,
                       std::unique_ptr<kestro::TKESTROTable> table)
    : main_(main), kind_(kind), party_(party), table_(std::move(table)) {}

void TOrderList::BuildWindow() {
  setWindowTitle(QString::fromLatin1(kind_.Caption));
  // Each entry is a pointer to a member of the look-up module, so nothing can be opened before the
  // module exists.
  if (dmLookUps)
    for (auto lookUp : kind_.LookUps)
      OpenLookUp((*dmLookUps).*lookUp);
  source_ = OpenListTable(main_, *table_);
  QVBoxLayout* layout = nullptr;
  QMenuBar* menus = AddListMenuBar(this, layout);
  QMenu* file = menus->addMenu(QStringLiteral("&File"));
  AddListCommand(this, file, {"mnuPrint", "&Print List...", [this] { mnuPrintClick(); }});
  AddFileItems(file);
  AddListCommand(this, file, {"mnuExit", "E&xit", [this] { close(); }});
  QMenu* records = menus->addMenu(QStringLiteral("&Records"));
  AddListCommands(this, records,
                  {{"mnuNew", "&New", [this] { NewClick(); }},
                   {"mnuEdit", "&Edit", [this] { EditClick(); }},
                   {"mnuDelete", "&Delete", [this] { mnuDeleteClick(); }}});
  if (kind_.CopyAndFind)
    AddListCommands(this, records,
                    {{"mnuCopy", "&Copy", [this] { CopyClick(); }},
                     {"mnuFind", "&Find...", [this] { btnFindClick(); }, QKeySequence(Qt::CTRL | Qt::Key_F)}});
  AddRecordItems(records);
  QMenu* view = menus->addMenu(QStringLiteral("&View"));
  mnuOutstanding_ = AddListCommand(
      this, view,
      {"mnuOutstanding", "&Outstanding", [this] { mnuOutstandingClick(); }, QKeySequence(Qt::CTRL | Qt::Key_O)});
  mnuOutstanding_->setCheckable(true);
  // Without a second view mnuView_ stays null; ViewChecked and ViewClick both allow for that.
  if (kind_.View) {
    mnuView_ = AddListCommand(this, view,
                              {kind_.View->Item, kind_.View->Caption, [this] { ViewClick(mnuView_, mnuOutstanding_); },
                               QKeySequence(Qt::CTRL | kind_.View->Key)});
    mnuView_->setCheckable(true);
  }
  mnuFilter_ = AddListCommand(this, view, {"mnuFilter", "&Filter...", [this] { mnuFilterClick(); }});
  mnuFilter_->setCheckable(true);
  AddSortMenu(this, view, kind_.Sorts, [this](const char* index) { Sort(index); });
  AddViewItems(view);
  AddListCommand(this, view, {"mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, QKeySequence(Qt::Key_F5)});
  const int help = kind_.HelpContext;
  AddListCommands(this, menus->addMenu(QStringLiteral("&Help")),
                  {{kind_.HelpItem, kind_.HelpCaption, [help] { Desktop().ShowHelp(help); }}});

  auto* toolbar = new QToolBar(this);
  // The caption serves twice: "New" names the button "btnNew" and finds the menu item "mnuNew"
  // that it triggers. The menus must therefore be complete before this loop, and each caption
  // needs an item of that name.
  for (const char* caption : kind_.Tools) {
    QAction* tool = toolbar->addAction(QString::fromLatin1(caption));
    tool->setObjectName(QStringLiteral("btn") + QString::fromLatin1(caption));
    connect(tool, &QAction::triggered, Item((std::string("mnu") + caption).c_str()), &QAction::trigger);
  }
  layout->addWidget(toolbar);
  grid_ = AddListGrid(this, source_.get(), kind_.Columns, [this] { EditClick(); });
  layout->addWidget(grid_);
  auto* popup = new QMenu(this);
  popup->setObjectName(QStringLiteral("PopupMenu1"));
  popup->addActions({Item("mnuNew"), Item("mnuEdit"), Item("mnuDelete")});
  // The same condition as for the Records menu, because "mnuCopy" exists only when CopyAndFind is
  // set.
  if (kind_.CopyAndFind) {
    popup->addAction(Item("mnuCopy"));
    popup->addSeparator();
  }
  AddPopupItems(popup);
  // The items are enabled each time the pop-up opens, as they depend on the row that is current
  // then.
  connect(popup, &QMenu::aboutToShow, this, [this] { plat::Guard([&] { UpdatePopup(); }); });
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The signal gives a position inside the grid while exec expects one on the screen.
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this, popup](const QPoint& at) { popup->exec(grid_->mapToGlobal(at)); });
  plat::PrepareWindow(this, 1.0);
}

// The grid goes first, while the data source and table it shows are still there. Left to the
// QWidget destructor it would be deleted after those members were already destroyed.
TOrderList::~TOrderList() {
  delete grid_;
  table_->Close();
}

// Finds an action by object name among the window's children; null when there is none, so callers
// must ask only for items that were added.
QAction* TOrderList::Item(const char* name) const { return findChild<QAction*>(QString::fromLatin1(name)); }

void TOrderList::AddPhoneMail(QMenu* popup) {
  AddListCommands(this, popup,
                  {{"popPhone", "Phone", [this] { DialRowParty(*table_, party_); }},
                   {"popEMail", "E-Mail", [this] { MailRowParty(*table_); }}});
}

plat::TDataSet* TOrderList::DataSetNamed(const std::string& name) {
  return name == kind_.Table ? table_.get() : nullptr;
}

// Shared by the showing of the window and by Rebuild. ViewChecked is asked before kind_.View is
// read, since that optional may be empty.
void TOrderList::FormShow() {
  table_->First();
  setWindowTitle(
      plat::ToQString(OrderListCaption(kind_.Caption, mnuOutstanding_->isChecked(),
                                       ViewChecked() ? kind_.View->Word : nullptr, mnuFilter_->isChecked())));
}

void TOrderList::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowListWindow(this, grid_, kind_.Rows, sized_, [this] {
    grid_->setFocus();
    FormShow();
  });
}

void TOrderList::Rebuild() {
  const TOrderFilter filter = FilterOf(mnuOutstanding_->isChecked(), ViewChecked(), mnuFilter_->isChecked());
  // The text is set before the switch, so filtering is never turned on here with the previous
  // text.
  table_->SetFilter(filter.Text);
  table_->SetFiltered(filter.Filtered);
  FormShow();
}

// Keeps the two views exclusive. With Outstanding ticked, a click on Quotes ticks Quotes and
// clears Outstanding, then the filter is built once for both changes; unticking a view leaves
// neither on. Other is null in a list without a second view.
void TOrderList::ViewClick(QAction* item, QAction* other) {
  // The item's own toggle already flipped its mark.
  if (item->isChecked() && other)
    other->setChecked(false);
  Rebuild();
}

void TOrderList::mnuOutstandingClick() { ViewClick(mnuOutstanding_, mnuView_); }

void TOrderList::mnuFilterClick() {
  // The click has already flipped the mark, so this puts it back to what the list shows.
  // btnOKClick sets it later from the choices, and a cancelled dialog leaves it as it was.
  mnuFilter_->setChecked(!mnuFilter_->isChecked());  // the dialog decides
  RunListFilter(this, kind_.FilterWindow);
}

void TOrderList::Sort(const char* indexName) {
  plat::TCursorGuard hourglass;
  SortList(*table_, indexName);
}

// The look-ups are read again only when they are open and strict change detection is off; the
// list's own table is refreshed in either case.
void TOrderList::mnuRefreshClick() {
  if (dmLookUps && !main_.Session().StrictChangeDetection())
    for (auto lookUp : kind_.LookUps)
      if (((*dmLookUps).*lookUp)->Active())
        ((*dmLookUps).*lookUp)->Refresh();
  table_->Refresh();
}

QWidget* TOrderList::NewClick() { return OpenEntry(std::nullopt); }

QWidget* TOrderList::EditClick() {
  if (table_->IsEmpty())
    return NewClick();
  return OpenEntry(table_->FieldByName(kind_.KeyField)->AsInteger());
}

QWidget* TOrderList::CopyClick() {
  if (table_->IsEmpty())
    return nullptr;
  // Refreshed before the key is read, so the copy starts from the row as it now stands in the
  // table.
  if (!main_.Session().StrictChangeDetection())
    table_->Refresh();
  return CopyEntry(table_->FieldByName(kind_.KeyField)->AsInteger());
}

void TOrderList::mnuDeleteClick() {
  if (table_->IsEmpty())
    return;
  // DeleteText ends with the opening quote and the closing one is added here: "Delete order '" and
  // number 1042 ask "Delete order '1042'?".
  if (plat::MessageDlg(kind_.DeleteText + table_->FieldByName(kind_.NumberField)->AsString() + "'?",
                       plat::mtConfirmation, plat::mbOKCancel) != plat::mrOk)
    return;
  DeleteRow(table_->FieldByName(kind_.KeyField)->AsInteger());
  // DeleteRow is given only an identifier, not this table, so the rows are read again afterwards.
  table_->Refresh();
}

void TOrderList::mnuPrintClick() {
  CheckPrinter(main_);
  plat::TCursorGuard hourglass;
  kestro::TKESTROTable* rows = nullptr;
  // The title is built with the filter mark off, so it names the view but not the filter, though
  // the filter is applied to the printed rows below.
  std::unique_ptr<plat::TReport> report = ListReport(
      OrderListCaption(kind_.Caption, mnuOutstanding_->isChecked(), ViewChecked() ? kind_.View->Word : nullptr, false),
      rows);
  // Kept because the report is moved away in the next call while the callback still has to set
  // HasSummary. The callback holds these locals by reference, so it must run before this method
  // returns.
  plat::TReport* form = report.get();
  PreviewReport(std::move(report), [&] {
    SelectAsList(*rows, table_->IndexName(), table_->Filter(), table_->Filtered());
    // Decided only after SelectAsList, since whether there are rows depends on the filter just
    // applied.
    if (kind_.SummaryWithRows)
      form->HasSummary = !rows->IsEmpty();
  });
}

// Expects both items to exist, so a list's AddPopupItems must have called AddPhoneMail unless the
// list overrides this. On an empty list no field is read and both are disabled.
void TOrderList::UpdatePopup() {
  const bool row = !table_->IsEmpty();
  auto has = [&](const char* field) { return row && !table_->FieldByName(field)->AsString().empty(); };
  Item("popPhone")->setEnabled(has("Phone"));
  Item("popEMail")->setEnabled(has("EMail"));
}

void ShowRowCustomer(TfrmQV7& main, plat::TDataSet& rows) {
  if (rows.IsEmpty() || rows.FieldByName("CustomerID")->IsNull() || !main.CheckAccess("Customers", ""))
    return;
  auto* customer = new TfrmCustomer(main);
  customer->setObjectName(QStringLiteral("frmCustomer"));
  // When the customer cannot be opened the window is deleted here, never having been shown.
  if (!customer->EditCustomer(rows.FieldByName("CustomerID")->AsInteger())) {
    delete customer;
    return;
  }
  customer->show();
}

// Doubles each apostrophe so that it does not end the value early: Joe's becomes 'Joe''s'. Empty
// text gives just the pair of quotes.
std::string FilterQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text)
    quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// Sets the filter straight on the table instead of going through Rebuild, so the view marks and
// the dialog's choices are neither read nor changed; the next Rebuild replaces this filter. A
// window that does not know the table name is still shown, only without the filter.
void ShowListFiltered(QWidget* list, const char* table, const std::string& filter) {
  if (auto* mark = list->findChild<QAction*>(QStringLiteral("mnuFilter")))
    mark->setChecked(true);
  if (auto* module = dynamic_cast<TModuleWindow*>(list))
    if (plat::TDataSet* rows = module->DataSetNamed(table)) {
      rows->SetFilter(filter);
      rows->SetFiltered(true);
    }
  ShowModuleWindow(list);
}

// The list's name is kept as a pointer and must outlive the dialog. The order of the boxes fixes
// the index used by Chosen, Choose and saved_.
TOrderListFilter::TOrderListFilter(TfrmQV7& main, const char* caption, const char* list,
                                   std::initializer_list<TOrderFilterBox> boxes, bool orderNoBox)
    : list_(list) {
  setWindowTitle(QString::fromLatin1(caption));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  int row = 0;
  for (const TOrderFilterBox& spec : boxes) {
    auto* box = new QComboBox(this);
    box->setObjectName(QString::fromLatin1(spec.Name));
    FillKeyCombo(box, main.Database(), spec.Table, spec.Key, spec.Shown);
    box->installEventFilter(this);
    grid->addWidget(new QLabel(QString::fromLatin1(spec.Label), this), row, 0);
    grid->addWidget(box, row++, 1);
    boxes_.push_back(box);
  }
  // Sized once here because showEvent and btnCancelClick index it without a check.
  saved_.assign(boxes_.size(), 0);
  if (orderNoBox) {
    editOrderNo_ = new QLineEdit(this);
    editOrderNo_->setObjectName(QStringLiteral("editOrderNo"));
    editOrderNo_->setMaxLength(10);
    grid->addWidget(new QLabel(QStringLiteral("Order no.:"), this), row, 0);
    grid->addWidget(editOrderNo_, row, 1);
  }
  layout->addLayout(grid);
  AddFilterButtons(
      this, layout, [this] { btnResetClick(); }, [this] { btnOKClick(); }, [this] { btnCancelClick(); });
}

// A box with nothing current has invalid data, which converts to 0 and so counts as no choice.
std::int32_t TOrderListFilter::Chosen(std::size_t box) const { return boxes_.at(box)->currentData().toInt(); }

void TOrderListFilter::Choose(std::size_t box, std::int32_t id) {
  // findData returns -1 for an identifier no longer listed; the maximum turns that into index 0,
  // the empty choice.
  boxes_.at(box)->setCurrentIndex(std::max(0, boxes_.at(box)->findData(id)));
}

void TOrderListFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  for (std::size_t box = 0; box < boxes_.size(); ++box)
    saved_[box] = Chosen(box);
  if (editOrderNo_)
    savedOrderNo_ = plat::FromQString(editOrderNo_->text());
}

bool TOrderListFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    // The cast relies on the constructor installing this filter on the drop-downs only. The order
    // number box is left out, so Delete edits its text as usual.
    static_cast<QComboBox*>(watched)->setCurrentIndex(0);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Changes only the dialog: the list follows at OK, and Cancel can still bring back the values
// saved at the showing.
void TOrderListFilter::btnResetClick() {
  for (QComboBox* box : boxes_)
    box->setCurrentIndex(0);
  if (editOrderNo_)
    editOrderNo_->clear();
  if (FocusFirstOnReset && isVisible() && !boxes_.empty())
    boxes_.front()->setFocus();
}

void TOrderListFilter::btnOKClick() {
  // When the list window is not found the dialog simply closes, keeping its choices.
  if (auto* list = dynamic_cast<TOrderList*>(plat::FindWindow(list_))) {
    bool chosen = editOrderNo_ && !editOrderNo_->text().isEmpty();
    for (std::size_t box = 0; box < boxes_.size(); ++box)
      chosen = chosen || Chosen(box) != 0;
    // The mark must be set before Rebuild, which reads it. With every box at 0 and no order number
    // it is cleared, so OK on an empty dialog removes the filter.
    list->mnuFilter()->setChecked(chosen);
    list->Rebuild();
  }
  accept();
}

void TOrderListFilter::btnCancelClick() {
  for (std::size_t box = 0; box < boxes_.size(); ++box)
    Choose(box, saved_[box]);
  if (editOrderNo_)
    editOrderNo_->setText(plat::ToQString(savedOrderNo_));
  reject();
}

}  // namespace qv7
