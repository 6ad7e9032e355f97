/*
 * Runs the invoice list windows, with their filter dialog, find dialog and printout, for whatever
 * party a TInvoiceListKind describes. InvoiceListTable prepares the table, BuildWindow opens it
 * and wires menus, toolbar, grid and popup to the same actions, and the commands pass the current
 * row's key on to the entry windows. What is shown depends on the Outstanding and Filter check
 * marks, which Rebuild and ApplyFilter turn into the table's filter. The filter dialog finds its
 * list by window name and reports back through ApplyFilter, while a printout takes over the list's
 * index and filter.
 */
#include "app/payables/InvoiceList.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/payables/VContactForm.h"
#include "app/shell/main/DialogButtons.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/DateTime.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// Comparing with <> rather than > also keeps invoices with a negative amount owing.
const char* const kInvoicesOutstandingFilter = "Owing <> 0";

}  // namespace

// The caller opens the table. Both party and today last as long as the table does: party is held
// by reference and must outlive it, and today is copied, so ages keep counting from the date given
// here even if the list stays open past midnight.
std::unique_ptr<kestro::TKESTROTable> InvoiceListTable(const kestro::TKESTRODatabase& database,
                                                       const std::string& component, const char* file,
                                                       const char* schema, const char* fields,
                                                       const TInvoiceParty& party, plat::TDateTime today) {
  auto table = LedgerTable(database, component, file);
  table->SetIndexName("InvoiceDateInvoiceNoDESC");
  AddSchemaFields(*table, schema, fields);
  AddPartyFields(*table, party);
  // Seven characters hold a two-digit period, a slash and a four-digit year, as in "12/2024"; the
  // calculation below cuts longer text to fit.
  table->AddField<plat::TStringField>("Periodppyyyy", plat::fkCalculated, 7);
  table->AddField<plat::TIntegerField>("Age", plat::fkCalculated);
  UseListFormats(*table);
  // The fields are the table's own for its life: found once, not for every
  // row an export or a printout reads.
  const TPartyFields parties(*table, party);
  plat::TField* period = table->FieldByName("Periodppyyyy");
  plat::TField* glPeriod = table->FieldByName("GLPeriod");
  plat::TField* glYear = table->FieldByName("GLYear");
  plat::TField* date = table->FieldByName("InvoiceDate");
  plat::TField* age = table->FieldByName("Age");
  // Runs for each row whose calculated fields are needed, so it works on the field pointers found
  // above and looks up no names.
  table->OnCalcFields = [=, &party](plat::TDataSet&) {
    CalcPartyFields(parties, party);
    period->SetAsString((glPeriod->AsString() + "/" + glYear->AsString()).substr(0, 7));
    // An invoice without a date gets an empty age rather than 0, which would read as dated today.
    // Otherwise the difference in days is rounded to the nearest whole day, so 29.6 gives 30, and
    // a date after today gives a negative age.
    if (date->IsNull())
      age->Clear();
    else
      age->SetAsInteger(static_cast<int>(std::lround(today - date->AsDateTime())));
  };
  return table;
}

// An ID of 0 adds no condition, and posted is 0 for posted, 1 for not posted and anything else for
// both. With partyField "VendorID", party 12, currency 0, posted 1 and outstanding set, the parts
// are "(VendorID = 12)", "(Posted <> true)" and "(Owing <> 0)".
std::string InvoicesFilterText(const char* partyField, std::int32_t partyID, std::int32_t currencyID, int posted,
                               bool outstanding) {
  std::vector<std::string> parts;
  if (partyID != 0)
    parts.push_back(std::string("(") + partyField + " = " + std::to_string(partyID) + ")");
  if (currencyID != 0)
    parts.push_back("(CurrencyID = " + std::to_string(currencyID) + ")");
  if (posted == 0)
    parts.push_back("(Posted = true)");
  else if (posted == 1)
    parts.push_back("(Posted <> true)");
  if (outstanding)
    parts.push_back("(Owing <> 0)");
  return JoinFilterParts(parts);
}

// The number is passed as text and again as a Variant holding the same string. It is not converted
// to an integer, so numbers with letters can be searched for too.
bool FindInvoice(plat::TDataSet& list, const char* partyField, std::int32_t partyID, const std::string& partyName,
                 const std::string& invoiceNo) {
  return FindListDocument(list, partyField, "InvoiceNo", "Invoice", "invoices", partyID, partyName, invoiceNo,
                          plat::Variant(invoiceNo));
}

// --- The list -----------------------------------------------------------------

TInvoiceList::TInvoiceList(TfrmQV7& main, const TInvoiceListKind& kind, std::unique_ptr<kestro::TKESTROTable> table)
    : main_(main), kind_(kind), table_(std::move(table)) {}

// Must run before the other methods are used, since it creates the grid and the check items they
// read. The error handler is set and the table opened before the data source and grid are
// attached.
void TInvoiceList::BuildWindow() {
  setWindowTitle(QString::fromLatin1(kind_.Caption));
  table_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  table_->Open();
  source_ = std::make_unique<plat::TDataSource>(table_.get());

  auto* layout = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  fileMenu_ = menus->addMenu(QStringLiteral("&File"));
  QMenu* records = menus->addMenu(QStringLiteral("&Records"));
  QAction* newItem = AddItem(records, "mnuNew", "&New", [this] { mnuNewClick(); });
  QAction* editItem = AddItem(records, "mnuEdit", "&Edit", [this] { mnuEditClick(); });
  QAction* deleteItem = AddItem(records, "mnuDelete", "&Delete", [this] { mnuDeleteClick(); });
  QAction* copyItem = AddItem(records, "mnuCopy", "&Copy", [this] { mnuCopyClick(); });
  QAction* findItem =
      AddItem(records, "mnuFind", "&Find...", [this] { btnFindClick(); }, QKeySequence(Qt::CTRL | Qt::Key_F));
  AddItem(records, "mnuPost", "&Post...", [this] { mnuPostClick(); });
  QMenu* view = menus->addMenu(QStringLiteral("&View"));
  mnuOutstanding_ = AddItem(view, "mnuOutstanding", "&Outstanding", [this] { mnuOutstandingClick(); },
                            QKeySequence(Qt::CTRL | Qt::Key_O));
  // Qt flips a checkable action before it emits triggered, so the click handler already reads the
  // new state.
  mnuOutstanding_->setCheckable(true);
  mnuFilter_ = AddItem(view, "mnuFilter", "&Filter...", [this] { mnuFilterClick(); });
  mnuFilter_->setCheckable(true);
  QMenu* sort = view->addMenu(QStringLiteral("&Sort by"));
  auto* sortGroup = new QActionGroup(this);
  for (const TInvoiceSort& by : kind_.Sorts) {
    // The lambda keeps this pointer and not a copy of the text, so the index names in the kind
    // must live as long as the window.
    const char* indexName = by.Index;
    QAction* item = AddItem(sort, by.Item, by.Caption, [this, indexName] { Sort(indexName); });
    item->setCheckable(true);
    // This only sets the check mark and sorts nothing, so the first entry of Sorts has to name the
    // index the table starts with.
    item->setChecked(&by == &kind_.Sorts.front());
    sortGroup->addAction(item);
  }
  QAction* partyItem = AddItem(view, "mnuParty", kind_.PartyItem, [this] { mnuPartyClick(); });
  // Replaces the name given by AddItem with one built from the party's Box, so the item is found
  // under a different name in each kind of list.
  partyItem->setObjectName(QStringLiteral("mnu") + QString::fromLatin1(kind_.Party->Box));
  AddItem(view, "mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, QKeySequence(Qt::Key_F5));
  QMenu* help = menus->addMenu(QStringLiteral("&Help"));
  AddItem(help, "mnuHelp", kind_.HelpCaption, [] {});

  // The toolbar and the popup reuse the menu's actions, so a change to an action's check mark or
  // enabled state shows in all of them.
  QToolBar* toolbar = AddToolButtons(this, {{"New", newItem}, {"Edit", editItem}, {"Delete", deleteItem},
                                            {"Find", findItem}, {"Filter", mnuFilter_}, {"Copy", copyItem}});
  layout->addWidget(toolbar);
  grid_ = AddListGrid(this, source_.get(), kind_.Columns, [this] { mnuEditClick(); });
  // The capture takes the grid's earlier handler before the assignment replaces it. Codes up to
  // 27, such as Enter (13) and Escape (27), still go there, as does every key when TypeToFind is
  // off. The unsigned cast matters for accented letters: 0xE9 is 233, but as a signed char it
  // would be -23 and pass for a control key.
  grid_->OnKeyPress = [this, enter = grid_->OnKeyPress](plat::TDBGrid& grid, char& key) {
    if (!kind_.TypeToFind || static_cast<unsigned char>(key) <= 27) {
      if (enter)
        enter(grid, key);
      return;
    }
    // The character is copied first because key is a reference and is then zeroed to mark it as
    // used.
    const char typed = key;
    key = 0;
    plat::Guard([&] { btnFindClick(typed); });
  };
  layout->addWidget(grid_);
  popup_ = new QMenu(this);
  popup_->setObjectName(QStringLiteral("PopupMenu1"));
  popup_->addActions({newItem, editItem, deleteItem, copyItem});
  popup_->addSeparator();
  QAction* popParty = popup_->addAction(QString::fromLatin1(kind_.PartyPopup));
  popParty->setObjectName(QStringLiteral("pop") + QString::fromLatin1(kind_.Party->Box));
  // Forwards to the menu item, so both ways of opening the party run the same code.
  connect(popParty, &QAction::triggered, partyItem, &QAction::trigger);
  AddItem(popup_, "popPhone", "Phone", [this] { mnuPhoneClick(); });
  AddItem(popup_, "popEMail", "E-Mail", [this] { mnuEMailClick(); });
  // The items depend on the current row, so they are brought up to date each time the popup is
  // about to open.
  connect(popup_, &QMenu::aboutToShow, this, [this] { plat::Guard([&] { UpdatePopup(); }); });
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { popup_->exec(grid_->mapToGlobal(at)); });
  plat::PrepareWindow(this, 1.0);
}

TInvoiceList::~TInvoiceList() {
  // The grid reads the table through source_. Left to Qt it would be deleted by the base class
  // destructor, after the members source_ and table_ are gone, so it has to go first.
  delete grid_;
  table_->Close();
}

QAction* TInvoiceList::AddItem(QMenu* menu, const char* name, const char* caption, std::function<void()> run,
                               const QKeySequence& keys) {
  return AddListCommand(this, menu, {name, caption, std::move(run), keys});
}

// Answers only to the table name of this kind of list; any other name gives null.
plat::TDataSet* TInvoiceList::DataSetNamed(const std::string& name) {
  return name == kind_.Table ? table_.get() : nullptr;
}

// Also called after each filter change, not just on showing: the list goes back to its first row
// and the caption follows the two check marks.
void TInvoiceList::FormShow() {
  grid_->setFocus();
  table_->First();
  setWindowTitle(plat::ToQString(ListCaption(kind_.Caption, mnuOutstanding_->isChecked(), mnuFilter_->isChecked())));
}

void TInvoiceList::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowListWindow(this, grid_, 11, sized_, [this] { FormShow(); });
}

// With Filter checked the text comes from the dialog's current choices, which take in the
// outstanding condition. With only Outstanding checked the fixed condition is used, and with
// neither the text stays empty and filtering is switched off.
void TInvoiceList::Rebuild() {
  const bool outstanding = mnuOutstanding_->isChecked();
  std::string text;
  if (mnuFilter_->isChecked()) {
    if (auto* filter = dynamic_cast<TInvoicesFilter*>(FindOrCreateModuleWindow(kind_.FilterWindow)))
      text = filter->FilterText(outstanding);
  } else if (outstanding) {
    text = kInvoicesOutstandingFilter;
  }
  table_->SetFilter(text);
  table_->SetFiltered(!text.empty());
  FormShow();
}

void TInvoiceList::mnuOutstandingClick() {
  plat::TCursorGuard hourglass;
  Rebuild();
}

// The text from the dialog already contains the outstanding condition when that item is checked.
// When the dialog clears its filter, the text is ignored and the Outstanding check mark alone
// decides.
void TInvoiceList::ApplyFilter(bool filtered, const std::string& text) {
  mnuFilter_->setChecked(filtered);
  const std::string view = filtered ? text : (mnuOutstanding_->isChecked() ? kInvoicesOutstandingFilter : "");
  table_->SetFilter(view);
  table_->SetFiltered(!view.empty());
  FormShow();
}

void TInvoiceList::mnuFilterClick() {
  // The click has already flipped the check mark, so this puts it back. It then changes only if OK
  // calls ApplyFilter, and Cancel leaves it matching the filter in force. setChecked does not emit
  // triggered, so this handler is not entered again.
  mnuFilter_->setChecked(!mnuFilter_->isChecked());  // the dialog decides
  RunListFilter(this, kind_.FilterWindow);
}

void TInvoiceList::Sort(const char* indexName) { SortList(*table_, indexName); }

void TInvoiceList::mnuRefreshClick() {
  // The party table is refreshed first, so that what the rows take from it is current. That step
  // is skipped when the kind has no lookup, the session uses strict change detection or the lookup
  // is closed; the invoice table is refreshed in each case.
  kestro::TKESTROTable* parties = kind_.Party->LookUp ? kind_.Party->LookUp() : nullptr;
  if (parties && !main_.Session().StrictChangeDetection() && parties->Active())
    parties->Refresh();
  table_->Refresh();
}

QWidget* TInvoiceList::mnuNewClick() {
  plat::TCursorGuard hourglass;
  return NewEntry();
}

QWidget* TInvoiceList::mnuEditClick() {
  // On an empty list there is no key to edit, so the command, and with it the grid's own open
  // action, starts a new invoice.
  if (table_->IsEmpty())
    return mnuNewClick();
  plat::TCursorGuard hourglass;
  return EditEntry(table_->FieldByName(kind_.KeyField)->AsInteger());
}

QWidget* TInvoiceList::mnuCopyClick() {
  if (table_->IsEmpty())
    return nullptr;
  // The key is read after this refresh, so the copy is made from the row the table stands on then.
  if (!main_.Session().StrictChangeDetection())
    table_->Refresh();
  return CopyEntry(table_->FieldByName(kind_.KeyField)->AsInteger());
}

void TInvoiceList::mnuDeleteClick() {
  if (table_->IsEmpty())
    return;
  DeleteInvoice(table_->FieldByName(kind_.KeyField)->AsInteger());
  // Runs whatever DeleteInvoice did, as its outcome is not reported here.
  table_->Refresh();
}

void TInvoiceList::mnuPostClick() {
  // True marks a call from the menu; FormClose passes false. The list is reread only when the call
  // returns true.
  if (PostAndOffer(true))
    mnuRefreshClick();
}

void TInvoiceList::PreviewList(std::unique_ptr<plat::TReport> report, kestro::TKESTROTable& rows) {
  // The plain pointer is taken first because report is null after the move. The callback holds
  // form and rows by reference, so it must run before PreviewReport returns.
  plat::TReport* form = report.get();
  PreviewReport(std::move(report), [&] {
    SelectAsList(rows, table_->IndexName(), table_->Filter(), table_->Filtered());
    // Decided after the list's filter has been applied to rows, so a list with nothing in it
    // prints no totals.
    form->HasSummary = !rows.IsEmpty();
  });
}

void TInvoiceList::btnFindClick(char firstKey) {
  // The dialog is made on first use and found again as a child of this window, so there is one for
  // each list.
  auto* find = findChild<TInvoicesFind*>();
  if (!find)
    find = new TInvoicesFind(*this, main_.Database());
  // A key typed in the grid becomes the start of the party search, and the change handler is
  // called directly so that the box acts on it at once. From the menu firstKey is 0 and the text
  // is left as it was.
  if (firstKey != 0) {
    find->editParty()->setText(plat::ToQString(std::string(1, firstKey)));
    find->editPartyChange();
  }
  RunListDialog(find, this);
}

void TInvoiceList::UpdatePopup() { EnablePartyItems(this, *table_, *kind_.Party); }

void TInvoiceList::mnuPartyClick() {
  ShowRowParty(main_, *table_, *kind_.Party, kind_.PartyRight, [this](std::int32_t id) { OpenParty(id); });
}

void TInvoiceList::mnuPhoneClick() { DialRowParty(*table_, *kind_.Party); }

void TInvoiceList::mnuEMailClick() { MailRowParty(*table_); }

void TInvoiceList::FormClose() {
  const QString payments = QString::fromLatin1(kind_.PaymentsWindow);
  // Matches the payments window's name itself or that name followed by "_" and more: for "Pay" it
  // closes "Pay" and "Pay_2" but not "Payroll". This comes before the offer to post.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->objectName() == payments || window->objectName().startsWith(payments + "_"))
      window->close();
  PostAndOffer(false);
}

void TInvoiceList::closeEvent(QCloseEvent* event) {
  plat::Guard([&] { FormClose(); });
  // FormClose returns nothing and so cannot keep the window open; the event is accepted once it
  // has run.
  event->accept();
}

// --- Filter -----------------------------------------------------------------------

TInvoicesFilter::TInvoicesFilter(TfrmQV7& main, const char* caption, const char* list, const TInvoiceParty& party)
    : main_(main), list_(list), party_(party) {
  setWindowTitle(QString::fromLatin1(caption));
  auto* layout = new QVBoxLayout(this);
  const TFilterBoxes boxes = AddCurrencyPartyBoxes(this, layout, main_.Database(), party);
  cboCurrency_ = boxes.Currency;
  cboParty_ = boxes.Party;
  AddYesNoAllGroup(this, layout, "Posted", posted_);
  AddFilterButtons(
      this, layout, [this] { btnResetClick(); }, [this] { btnOKClick(); }, [this] { btnCancelClick(); });
}

// Each entry carries its ID as item data. An entry without data, or no current entry, gives 0,
// which the filter text takes as no condition.
std::int32_t TInvoicesFilter::SelectedPartyID() const { return cboParty_->currentData().toInt(); }
std::int32_t TInvoicesFilter::SelectedCurrencyID() const { return cboCurrency_->currentData().toInt(); }
// findData gives -1 for an ID that is not in the box, and max turns that into 0, the first entry.
// The currency box below does the same.
void TInvoicesFilter::SetPartyID(std::int32_t id) { cboParty_->setCurrentIndex(std::max(0, cboParty_->findData(id))); }
void TInvoicesFilter::SetCurrencyID(std::int32_t id) {
  cboCurrency_->setCurrentIndex(std::max(0, cboCurrency_->findData(id)));
}
// The choice is 0 for yes, 1 for no and 2 for all, in the order InvoicesFilterText expects. The
// setter clamps, so 5 selects all and -1 selects yes.
int TInvoicesFilter::PostedChoice() const { return posted_[0]->isChecked() ? 0 : posted_[1]->isChecked() ? 1 : 2; }
void TInvoicesFilter::SetPostedChoice(int choice) { posted_[std::clamp(choice, 0, 2)]->setChecked(true); }

std::string TInvoicesFilter::FilterText(bool outstanding) const {
  return InvoicesFilterText(party_.KeyField, SelectedPartyID(), SelectedCurrencyID(), PostedChoice(), outstanding);
}

// Remembers the choices on each showing, which is what btnCancelClick goes back to.
void TInvoicesFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  savedParty_ = SelectedPartyID();
  savedCurrency_ = SelectedCurrencyID();
  savedPosted_ = PostedChoice();
}

void TInvoicesFilter::btnResetClick() {
  cboCurrency_->setCurrentIndex(0);
  cboParty_->setCurrentIndex(0);
  posted_[2]->setChecked(true);
  // Only the boxes are reset here, and the list follows on OK. Focus is moved only while the
  // dialog is on screen, so a reset can also be made while it is hidden.
  if (isVisible())
    cboParty_->setFocus();
}

void TInvoicesFilter::btnOKClick() {
  // If no list window of that name is open, nothing is applied but the dialog still closes and
  // keeps its choices. With no party, no currency and all postings chosen, the list is told that
  // it is unfiltered.
  if (auto* list = dynamic_cast<TInvoiceList*>(plat::FindWindow(list_))) {
    const bool none = SelectedPartyID() == 0 && SelectedCurrencyID() == 0 && PostedChoice() == 2;
    list->ApplyFilter(!none, FilterText(list->mnuOutstanding()->isChecked()));
  }
  // Puts the focus back on the party box, so the next showing starts there and not on the OK
  // button.
  cboParty_->setFocus();
  accept();
}

// The dialog object is kept between showings, so changes have to be undone here; otherwise Rebuild
// would later read choices that were never confirmed.
void TInvoicesFilter::btnCancelClick() {
  SetPartyID(savedParty_);
  SetCurrencyID(savedCurrency_);
  SetPostedChoice(savedPosted_);
  reject();
}

// --- Find -----------------------------------------------------------------------

TInvoicesFind::TInvoicesFind(TInvoiceList& list, const kestro::TKESTRODatabase& database)
    : TDocumentFind(&list, database, *list.Kind().Party,
                    {nullptr, "Find Invoice", "Invoice no.:", "editInvoice",
                     [&list](std::int32_t partyID, const std::string& partyName, const std::string& number) {
                       // The callback refers to the list, which owns the dialog as its child, and
                       // searches with the list's own party field.
                       FindInvoice(list.Table(), list.Kind().Party->KeyField, partyID, partyName, number);
                     }}) {
  // Built from the list's name, so the find dialogs of two lists can be told apart: "ListA" gives
  // "ListAFind".
  setObjectName(list.objectName() + QStringLiteral("Find"));
}

// --- The printout -----------------------------------------------------------------

TInvoicesReport::TInvoicesReport(std::unique_ptr<kestro::TKESTROTable> table, const std::string& title,
                                 std::initializer_list<TReportColumn> columns, double amountLeft, double owingLeft)
    : table_(std::move(table)) {
  LayOutListReport(*this, title.c_str(), table_.get(), columns);
  Title = title;
  HasSummary = true;
  // The totals use the left positions of their columns, so both must be given as in the column
  // layout. The caption position follows the amount column: an amountLeft of 400 gives 307.
  AddReportTotals(*this, table_.get(), "Report Totals:", amountLeft - 93, 90,
                  {{"InvoiceAmount", amountLeft}, {"Owing", owingLeft}}, kMoneyFormat);
}

// The report owns its table and closes it before the members are freed.
TInvoicesReport::~TInvoicesReport() { table_->Close(); }

}  // namespace qv7
