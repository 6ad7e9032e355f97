/*
 * Runs a receipt list window from the captions, sorts and columns of a TReceiptListKind, leaving
 * entry, deletion, posting and printing to virtual methods of the derived class. The commands
 * share table_, which the grid shows through source_. The tick of mnuFilter_ follows the table's
 * filter, and FormShow builds the caption from that tick. BuildWindow has to run before the window
 * is used, since it makes the grid and the actions.
 */
#include "app/inventory/ReceiptList.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/inventory/InvReceiptsForm.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/payables/PayablesListSupport.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/report/Report.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

// The kind is kept by reference and must outlive the window. BuildWindow is separate because it
// calls virtual methods, which a base constructor can't dispatch to the derived class.
TReceiptList::TReceiptList(TfrmQV7& main, const TReceiptListKind& kind, std::unique_ptr<kestro::TKESTROTable> table)
    : main_(main), kind_(kind), table_(std::move(table)) {}

void TReceiptList::BuildWindow() {
  setWindowTitle(QString::fromLatin1(kind_.Caption));
  source_ = OpenListTable(main_, *table_);
  QVBoxLayout* layout = nullptr;
  QMenuBar* menus = AddListMenuBar(this, layout);
  AddListCommands(this, menus->addMenu(QStringLiteral("&File")),
                  {{"mnuPrint", "&Print...", [this] { mnuPrintClick(); }}, {"mnuExit", "E&xit", [this] { close(); }}});
  AddListCommands(this, menus->addMenu(QStringLiteral("&Records")),
                  {{"mnuNew", "&New", [this] { NewClick(); }},
                   {"mnuEdit", "&Edit", [this] { EditClick(); }},
                   {"mnuDelete", "&Delete", [this] { mnuDeleteClick(); }},
                   {"mnuFind", "&Find...", [this] { btnFindClick(); }, QKeySequence(Qt::CTRL | Qt::Key_F)},
                   {"mnuPost", "&Post...", [this] { mnuPostClick(); }}});
  QMenu* view = menus->addMenu(QStringLiteral("&View"));
  mnuFilter_ = AddListCommand(this, view, {"mnuFilter", "&Filter...", [this] { mnuFilterClick(); }});
  mnuFilter_->setCheckable(true);
  AddSortMenu(this, view, kind_.Sorts, [this](const char* index) { Sort(index); });
  AddViewItems(view);
  AddListCommand(this, view, {"mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, QKeySequence(Qt::Key_F5)});
  AddListCommand(this, menus->addMenu(QStringLiteral("&Help")), {"mnuHelp", kind_.HelpCaption, [] {}});
  // Item finds actions by object name, so the menus must be filled before the tool buttons and the
  // pop-up.
  layout->addWidget(AddToolButtons(this, {{"New", Item("mnuNew")},
                                          {"Edit", Item("mnuEdit")},
                                          {"Delete", Item("mnuDelete")},
                                          {"Filter", mnuFilter_},
                                          {"Find", Item("mnuFind")}}));

  int width = 0;
  grid_ = AddListGrid(this, source_.get(), kind_.Columns, [this] { EditClick(); }, &width);
  AddPopupItems(
      AddListPopup(this, grid_, {{"New", Item("mnuNew")}, {"Edit", Item("mnuEdit")}, {"Delete", Item("mnuDelete")}}));
  layout->addWidget(grid_);
  resize(width + 7 + Scaled(16) + 4, height());
  plat::PrepareWindow(this, 1.0);
}

TReceiptList::~TReceiptList() {
  // The grid goes first: as a child widget it would otherwise be deleted by QWidget's destructor,
  // after source_ and table_ are gone.
  delete grid_;
  table_->Close();
}

QAction* TReceiptList::Item(const char* name) const { return findChild<QAction*>(QString::fromLatin1(name)); }

plat::TDataSet* TReceiptList::DataSetNamed(const std::string& name) {
  return name == kind_.Table ? table_.get() : nullptr;
}

void TReceiptList::FormShow() {
  grid_->setFocus();
  table_->First();
  setWindowTitle(plat::ToQString(ListCaption(kind_.Caption, false, mnuFilter_->isChecked())));
}

void TReceiptList::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowListWindow(this, grid_, kind_.Rows, sized_, [this] { FormShow(); });
}

QWidget* TReceiptList::NewClick() { return OpenEntry(std::nullopt); }

QWidget* TReceiptList::EditClick() {
  // An empty list has no ReceiptID to open, so Edit starts a new receipt.
  if (table_->FieldByName("ReceiptID")->IsNull())
    return NewClick();
  return OpenEntry(table_->FieldByName("ReceiptID")->AsInteger());
}

void TReceiptList::mnuDeleteClick() {
  if (table_->IsEmpty())
    return;
  DeleteRow(table_->FieldByName("ReceiptID")->AsInteger());
  table_->Refresh();
  // The lookup module may be absent or its order table closed; neither is refreshed then.
  if (dmLookUps && ((*dmLookUps).*kind_.Orders)->Active())
    ((*dmLookUps).*kind_.Orders)->Refresh();
}

void TReceiptList::Sort(const char* indexName) {
  QAction* checked = nullptr;
  // Names are compared as strings, since equal literals may have different addresses. Without a
  // match, checked stays null.
  for (const TListSort& by : kind_.Sorts)
    if (std::string(by.Index) == indexName)
      checked = Item(by.Name);
  SortList(*table_, indexName, checked);
}

void TReceiptList::mnuRefreshClick() {
  // Strict change detection skips the lookups here, but the list itself is read again either way.
  if (dmLookUps && !main_.Session().StrictChangeDetection())
    for (auto lookUp : kind_.LookUps)
      if (((*dmLookUps).*lookUp)->Active())
        ((*dmLookUps).*lookUp)->Refresh();
  table_->Refresh();
}

void TReceiptList::mnuPostClick() {
  if (Post())
    mnuRefreshClick();
}

void TReceiptList::mnuFilterClick() {
  RunListFilter(this, kind_.FilterWindow);
  // Qt flips a checkable action's tick on each click, so the tick is set again from the table.
  mnuFilter_->setChecked(table_->Filtered());
}

void TReceiptList::ApplyFilter(const std::string& text) {
  // The filter comes before FormShow, which reads the tick for the caption and goes to the first
  // row.
  FilterList(*table_, text, mnuFilter_);
  FormShow();
}

void TReceiptList::btnFindClick() {
  RunListFind<TfrmInvReceiptsFind>(this, [this] { return new TfrmInvReceiptsFind(this, *table_); });
}

void TReceiptList::mnuPrintClick() {
  CheckPrinter(main_);
  kestro::TKESTROTable* rows = nullptr;
  std::unique_ptr<plat::TReport> report = ListReport(rows);
  // Gives the report's own table the list's index and filter, so the printout matches the screen.
  PreviewReport(std::move(report), [&] { SelectAsList(*rows, table_->IndexName(), table_->Filter(), table_->Filtered()); });
}

void TReceiptList::FormClose() { mnuPostClick(); }

// The close is accepted whatever Post answers, so declining to post doesn't keep the window open.
void TReceiptList::closeEvent(QCloseEvent* event) {
  plat::Guard([&] { FormClose(); });
  event->accept();
}

}  // namespace qv7
