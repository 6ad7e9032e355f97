#include "app/sales_orders/OrderList.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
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

std::string OrderListCaption(const std::string& base, bool outstanding, const char* view, bool filtered) {
  if (outstanding || !view)
    return ListCaption(base, outstanding, filtered);
  return base + " (" + view + (filtered ? ", Filtered)" : ")");
}

TOrderList::TOrderList(TfrmQV7& main, const TOrderListKind& kind, const TInvoiceParty& party,
                       std::unique_ptr<kestro::TKESTROTable> table)
    : main_(main), kind_(kind), party_(party), table_(std::move(table)) {}

void TOrderList::BuildWindow() {
  setWindowTitle(QString::fromLatin1(kind_.Caption));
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
  if (kind_.CopyAndFind) {
    popup->addAction(Item("mnuCopy"));
    popup->addSeparator();
  }
  AddPopupItems(popup);
  connect(popup, &QMenu::aboutToShow, this, [this] { plat::Guard([&] { UpdatePopup(); }); });
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this, popup](const QPoint& at) { popup->exec(grid_->mapToGlobal(at)); });
  plat::PrepareWindow(this, 1.0);
}

TOrderList::~TOrderList() {
  delete grid_;
  table_->Close();
}

QAction* TOrderList::Item(const char* name) const { return findChild<QAction*>(QString::fromLatin1(name)); }

void TOrderList::AddPhoneMail(QMenu* popup) {
  AddListCommands(this, popup,
                  {{"popPhone", "Phone", [this] { DialRowParty(*table_, party_); }},
                   {"popEMail", "E-Mail", [this] { MailRowParty(*table_); }}});
}

plat::TDataSet* TOrderList::DataSetNamed(const std::string& name) {
  return name == kind_.Table ? table_.get() : nullptr;
}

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
  table_->SetFilter(filter.Text);
  table_->SetFiltered(filter.Filtered);
  FormShow();
}

void TOrderList::ViewClick(QAction* item, QAction* other) {
  // The item's own toggle already flipped its mark.
  if (item->isChecked() && other)
    other->setChecked(false);
  Rebuild();
}

void TOrderList::mnuOutstandingClick() { ViewClick(mnuOutstanding_, mnuView_); }

void TOrderList::mnuFilterClick() {
  mnuFilter_->setChecked(!mnuFilter_->isChecked());  // the dialog decides
  RunListFilter(this, kind_.FilterWindow);
}

void TOrderList::Sort(const char* indexName) {
  plat::TCursorGuard hourglass;
  SortList(*table_, indexName);
}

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
  if (!main_.Session().StrictChangeDetection())
    table_->Refresh();
  return CopyEntry(table_->FieldByName(kind_.KeyField)->AsInteger());
}

void TOrderList::mnuDeleteClick() {
  if (table_->IsEmpty())
    return;
  if (plat::MessageDlg(kind_.DeleteText + table_->FieldByName(kind_.NumberField)->AsString() + "'?",
                       plat::mtConfirmation, plat::mbOKCancel) != plat::mrOk)
    return;
  DeleteRow(table_->FieldByName(kind_.KeyField)->AsInteger());
  table_->Refresh();
}

void TOrderList::mnuPrintClick() {
  CheckPrinter(main_);
  plat::TCursorGuard hourglass;
  kestro::TKESTROTable* rows = nullptr;
  std::unique_ptr<plat::TReport> report = ListReport(
      OrderListCaption(kind_.Caption, mnuOutstanding_->isChecked(), ViewChecked() ? kind_.View->Word : nullptr, false),
      rows);
  plat::TReport* form = report.get();
  PreviewReport(std::move(report), [&] {
    SelectAsList(*rows, table_->IndexName(), table_->Filter(), table_->Filtered());
    if (kind_.SummaryWithRows)
      form->HasSummary = !rows->IsEmpty();
  });
}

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
  if (!customer->EditCustomer(rows.FieldByName("CustomerID")->AsInteger())) {
    delete customer;
    return;
  }
  customer->show();
}

std::string FilterQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text)
    quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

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

}  // namespace qv7
