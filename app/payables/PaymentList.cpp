/*
 * Builds the window that lists payments, its filter dialog, and the table and filter helpers they
 * share, with captions, fields, indexes and party taken from a kind description. The window owns
 * one table. Menu, toolbar and popup commands act on its current row, and the Outstanding and
 * Filter marks are the state from which Rebuild makes the table's filter. The dialog finds the
 * list by window name on OK, sets its Filter mark and has it rebuilt. In the other direction, the
 * list asks the dialog for filter text, and the currency row test reads the dialog's present
 * currency for the rows it judges.
 */
#include "app/payables/PaymentList.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QRadioButton>
#include <algorithm>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <tuple>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/payables/PayablesListSupport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/StandardFields.h"
#include "platform/report/Report.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

// Returns the table with its fields set up but not opened; the list's constructor opens the one it
// is given. The calculation handler keeps a reference to the kind's party, so that party must
// outlive the table.
std::unique_ptr<kestro::TKESTROTable> PaymentListTable(const kestro::TKESTRODatabase& database,
                                                       const std::string& component, const TPaymentTableKind& kind,
                                                       bool forReport) {
  auto table = LedgerTable(database, component, std::string(kind.File) + ".DAT");
  table->SetIndexName(kind.Index);
  AddSchemaFields(*table, kind.File, kind.Fields);
  const TInvoiceParty& party = *kind.Party;
  AddPartyFields(*table, party);
  table->AddField<plat::TStringField>("Periodppyyyy", plat::fkCalculated, 7)->SetAlignment(plat::taRightJustify);
  // The casts let a field of another type pass without a display format instead of failing.
  if (auto* amount = dynamic_cast<plat::TCurrencyField*>(table->FieldByName("ChequeAmount")))
    amount->SetDisplayFormat(kMoneyFormat);
  if (auto* date = dynamic_cast<plat::TDateTimeField*>(table->FieldByName(kind.DateField)))
    date->SetDisplayFormat(kListDateFormat);
  for (const char* flag : {"Reconciled", "Posted"})
    if (auto* field = dynamic_cast<plat::TBooleanField*>(table->FieldByName(flag))) {
      field->SetDisplayValues("Yes;No");
      field->SetAlignment(plat::taCenter);
    }
  // Found once: a printout calculates every row.
  plat::TField* period = table->FieldByName("GLPeriod");
  plat::TField* year = table->FieldByName("GLYear");
  plat::TField* shown = table->FieldByName("Periodppyyyy");
  // The field pointers belong to the same table that holds this handler, so they must not be kept
  // beyond it or used after its fields are rebuilt.
  table->OnCalcFields = [forReport, &party, period, year, shown](plat::TDataSet& payment) {
    CalcPartyFields(payment, party);
    std::string text;
    // In the list a payment without a period shows an empty text, while a report gets the slash
    // and year part regardless.
    if (forReport || !period->IsNull())
      text = period->AsString() + "/" + year->AsString();
    // The field holds seven characters: period 12 of 2024 gives "12/2024", which just fits, and
    // anything longer is cut.
    shown->SetAsString(text.substr(0, 7));
  };
  return table;
}

// Takes over the table, opens it and builds the menus, toolbar, grid and popup on it. The caller's
// own file commands go between Print and Exit.
TPaymentList::TPaymentList(TfrmQV7& main, const TPaymentListKind& kind, std::unique_ptr<kestro::TKESTROTable> table,
                           std::vector<TListCommand> fileCommands)
    : main_(main), kind_(kind), table_(std::move(table)) {
  setWindowTitle(QString::fromLatin1(kind_.Caption));
  table_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  table_->Open();
  source_ = std::make_unique<plat::TDataSource>(table_.get());

  auto* layout = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  QMenu* file = menus->addMenu(QStringLiteral("&File"));
  AddListCommand(this, file, {"mnuPrint", kind_.PrintCaption, [this] { mnuPrintClick(); }});
  for (const TListCommand& command : fileCommands)
    AddListCommand(this, file, command);
  AddListCommand(this, file, {"mnuExit", "E&xit", [this] { close(); }});
  QMenu* records = menus->addMenu(QStringLiteral("&Records"));
  // These actions are kept in locals because the toolbar and the popup reuse them, so one action's
  // state shows in every place it appears.
  QAction* newItem = AddListCommand(this, records, {"mnuNew", "&New", [this] { NewClick(); }});
  QAction* editItem = AddListCommand(this, records, {"mnuEdit", "&Edit", [this] { EditClick(); }});
  QAction* deleteItem = AddListCommand(this, records, {"mnuDelete", "&Delete", [this] { DeleteClick(); }});
  QAction* findItem = AddListCommand(
      this, records, {"mnuFind", "&Find...", [this] { btnFindClick(); }, QKeySequence(Qt::CTRL | Qt::Key_F)});
  AddListCommand(this, records, {"mnuPost", "&Post...", [this] { mnuPostClick(); }});
  mnuReconciled_ = AddListCommand(this, records, {"mnuReconciled", "&Reconciled", [this] { mnuReconciledClick(); }});
  mnuReconciled_->setCheckable(true);
  QMenu* view = menus->addMenu(QStringLiteral("&View"));
  mnuOutstanding_ = AddListCommand(this, view,
                                   {"mnuOutstanding", "&Outstanding", [this] { mnuOutstandingClick(); },
                                    QKeySequence(Qt::CTRL | Qt::Key_O)});
  mnuOutstanding_->setCheckable(true);
  mnuFilter_ = AddListCommand(this, view, {"mnuFilter", "&Filter...", [this] { mnuFilterClick(); }});
  mnuFilter_->setCheckable(true);
  QMenu* sort = view->addMenu(QStringLiteral("&Sort by"));
  auto* sortGroup = new QActionGroup(this);
  for (const auto& [name, caption, index] : {std::tuple{"mnuSortDate", "&Date", kind_.DateIndex},
                                             std::tuple{"mnuSortChequeNo", kind_.NumberSort, "ChequeNo"}}) {
    // A plain copy for the lambda to capture by value; the loop's own variable ends with the
    // iteration.
    const char* indexName = index;
    QAction* item = AddListCommand(this, sort, {name, caption, [this, indexName] { Sort(indexName); }});
    item->setCheckable(true);
    // This compares pointers, not text. It holds for the date item because its index name is the
    // very pointer from the kind, so the window opens with the date sort marked.
    item->setChecked(indexName == kind_.DateIndex);
    sortGroup->addAction(item);
  }
  const std::string box = kind_.Party->Box;
  // Named strings, because the commands below take their c_str pointers, which must stay valid
  // during those calls.
  const std::string partyItemName = "mnu" + box, partyPopupName = "pop" + box;
  QAction* partyItem =
      AddListCommand(this, view, {partyItemName.c_str(), kind_.PartyItem, [this] { mnuPartyClick(); }});
  AddListCommand(this, view, {"mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, QKeySequence(Qt::Key_F5)});
  QMenu* help = menus->addMenu(QStringLiteral("&Help"));
  AddListCommand(this, help, {"mnuHelp", kind_.HelpCaption, [] {}});
  // The Reconciled marks and the party items depend on the current row, so they are brought up to
  // date just before the menu opens, as for the popup below.
  connect(records, &QMenu::aboutToShow, this, [this] { plat::Guard([&] { UpdateItems(); }); });

  QToolBar* toolbar = AddToolButtons(this, {{"New", newItem}, {"Edit", editItem}, {"Delete", deleteItem},
                                            {"Find", findItem}, {"Filter", mnuFilter_}});
  layout->addWidget(toolbar);
  grid_ = AddListGrid(this, source_.get(), kind_.Columns, [this] { EditClick(); });
  layout->addWidget(grid_);
  auto* popup = new QMenu(this);
  popup->setObjectName(QStringLiteral("PopupMenu1"));
  popup->addActions({newItem, editItem, deleteItem});
  popReconciled_ = AddListCommand(this, popup, {"popReconciled", "Reconciled", [this] { mnuReconciledClick(); }});
  popReconciled_->setCheckable(true);
  popup->addSeparator();
  QAction* popParty = popup->addAction(QString::fromLatin1(kind_.PartyPopup));
  popParty->setObjectName(QString::fromLatin1(partyPopupName.c_str()));
  // Forwards to the View menu's item, so both run the same handler, and a disabled item there does
  // nothing from here either.
  connect(popParty, &QAction::triggered, partyItem, &QAction::trigger);
  AddListCommand(this, popup, {"popPhone", "Phone", [this] { mnuPhoneClick(); }});
  AddListCommand(this, popup, {"popEMail", "E-Mail", [this] { mnuEMailClick(); }});
  connect(popup, &QMenu::aboutToShow, this, [this] { plat::Guard([&] { UpdateItems(); }); });
  // Without this policy the grid would not emit the signal that opens the popup.
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this, popup](const QPoint& at) { popup->exec(grid_->mapToGlobal(at)); });
  plat::PrepareWindow(this, 1.0);
}

// The grid goes first because it shows rows through the data source and table. Left to Qt, it
// would be deleted as a child in the base destructor, after those members are already gone.
TPaymentList::~TPaymentList() {
  delete grid_;
  table_->Close();
}

// Answers for the kind's table name alone; any other name gives null.
plat::TDataSet* TPaymentList::DataSetNamed(const std::string& name) {
  return name == kind_.Table ? table_.get() : nullptr;
}

// Also run by Rebuild and RefreshShown, so both of these end on the first row with the caption
// matching the two marks.
void TPaymentList::FormShow() {
  grid_->setFocus();
  table_->First();
  setWindowTitle(plat::ToQString(ListCaption(kind_.Caption, mnuOutstanding_->isChecked(), mnuFilter_->isChecked())));
}

void TPaymentList::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowListWindow(this, grid_, 12, sized_, [this] { FormShow(); });
}

// Turns the two marks into the table's filter. With Filter marked, the dialog supplies the text
// and is told whether to include the outstanding condition. With Outstanding alone the text is
// "Reconciled <> true", and with neither the text is empty and filtering is off.
void TPaymentList::Rebuild() {
  const bool outstanding = mnuOutstanding_->isChecked();
  std::string text;
  bool on = false;
  if (mnuFilter_->isChecked()) {
    if (auto* filter = dynamic_cast<TPaymentsFilter*>(FindOrCreateModuleWindow(kind_.FilterWindow)))
      text = filter->FilterText(outstanding);
    on = true;  // a currency alone filters by the row test
  } else if (outstanding) {
    text = "Reconciled <> true";
    on = true;
  }
  table_->SetFilter(text);
  // The currency row test reads the filter dialog: switching the filter off
  // and on again builds it anew with the dialog's present currency.
  table_->SetFiltered(false);
  table_->SetFiltered(on);
  FormShow();
}

// Takes over the window: it is shown when start succeeds and deleted when start returns false or
// throws. The refusal is raised inside the try so that both failures pass through the same
// clean-up and reach the caller.
void TPaymentList::ShowEntryWindow(QWidget* window, const std::function<bool()>& start, const char* missing) {
  plat::TCursorGuard hourglass;
  try {
    if (!start())
      plat::DatabaseError(missing);
  } catch (...) {
    delete window;
    throw;
  }
  window->show();
}

void TPaymentList::RefreshShown() {
  table_->Refresh();
  FormShow();
}

void TPaymentList::mnuOutstandingClick() { Rebuild(); }

void TPaymentList::mnuFilterClick() {
  // Qt has already flipped the checkable item when the click arrives, so this puts the mark back.
  // OK in the dialog then sets it from the choices made, and Cancel leaves it as it was.
  mnuFilter_->setChecked(!mnuFilter_->isChecked());  // the dialog decides
  if (auto* filter = dynamic_cast<QDialog*>(FindOrCreateModuleWindow(kind_.FilterWindow))) {
    CentreOn(filter, this);
    filter->exec();
  }
}

void TPaymentList::Sort(const char* indexName) {
  table_->SetIndexName(indexName);
  table_->First();
}

// The party look-up is refreshed before the payments, and only if it exists, is open and the
// session does not use strict change detection. Unlike RefreshShown, this does not itself move to
// the first row.
void TPaymentList::mnuRefreshClick() {
  kestro::TKESTROTable* parties = kind_.Party->LookUp();
  if (parties && !main_.Session().StrictChangeDetection() && parties->Active())
    parties->Refresh();
  table_->Refresh();
}

void TPaymentList::mnuReconciledClick() {
  if (table_->IsEmpty() || table_->FieldByName(kind_.KeyField)->IsNull())
    return;
  ToggleReconciledRow(table_->FieldByName(kind_.KeyField)->AsInteger());
  // The toggle is asked for by key, not made as an edit of this table, so the list is read again.
  // The marks are then set from the row, because a click flips just the item that was clicked.
  table_->Refresh();
  UpdateItems();
}

void TPaymentList::UpdateItems() {
  // The empty check comes first so that no field is read without a row.
  const bool reconciled = !table_->IsEmpty() && table_->FieldByName("Reconciled")->AsBoolean();
  mnuReconciled_->setChecked(reconciled);
  popReconciled_->setChecked(reconciled);
  EnablePartyItems(this, *table_, *kind_.Party);
}

// The result of PostAndOffer picks the refresh: true also covers the party look-up, false reads
// just the payments again. Closing the window makes the same call with false.
void TPaymentList::mnuPostClick() {
  if (PostAndOffer(true))
    mnuRefreshClick();
  else
    table_->Refresh();
}

void TPaymentList::mnuPrintClick() {
  CheckPrinter(main_);
  const std::string title = kind_.Caption + std::string(mnuOutstanding_->isChecked() ? " (Outstanding)" : "");
  auto [report, printed] = MakeReport(title);
  // Plain pointers are taken before the report is moved away, since the report variable is empty
  // after that and the callback still needs both.
  kestro::TKESTROTable* rows = printed;
  plat::TReport* form = report.get();
  // The callback captures locals by reference, so it has to run before this method returns. It
  // gives the printed rows the list's row test, index and filter, so the printout holds the same
  // selection in the same order; the summary is decided last because it depends on the rows left.
  PreviewReport(std::move(report), [&] {
    rows->SetOnFilterRecord(table_->OnFilterRecord());
    SelectAsList(*rows, table_->IndexName(), table_->Filter(), table_->Filtered());
    form->HasSummary = !rows->IsEmpty();
  });
}

void TPaymentList::btnFindClick() {
  QDialog* find = FindDialog();
  CentreOn(find, this);
  find->exec();
}

void TPaymentList::mnuPartyClick() {
  ShowRowParty(main_, *table_, *kind_.Party, kind_.PartyRight, [this](std::int32_t id) { OpenParty(id); });
}

void TPaymentList::mnuPhoneClick() { DialRowParty(*table_, *kind_.Party); }

void TPaymentList::mnuEMailClick() { MailRowParty(*table_); }

void TPaymentList::FormClose() { PostAndOffer(false); }

void TPaymentList::closeEvent(QCloseEvent* event) {
  plat::Guard([&] { FormClose(); });
  // The window closes whatever PostAndOffer returned.
  event->accept();
}

// --- Filter ------------------------------------------------------------------

TPaymentsFilter::TPaymentsFilter(TfrmQV7& main, const char* name, const char* caption, const char* list,
                                 const TInvoiceParty& party, const std::vector<TYesNoAllChoice>& groups)
    : list_(list) {
  setObjectName(QString::fromLatin1(name));
  setWindowTitle(QString::fromLatin1(caption));
  auto* layout = new QVBoxLayout(this);
  const TFilterBoxes boxes = AddCurrencyPartyBoxes(this, layout, main.Database(), party);
  cboCurrency_ = boxes.Currency;
  cboParty_ = boxes.Party;
  cboCurrency_->installEventFilter(this);
  cboParty_->installEventFilter(this);
  // Sized once before the loop, because pointers into its elements are handed out there and a
  // later growth could move them.
  groups_.resize(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i)
    AddYesNoAllGroup(this, layout, groups[i].Title, groups_[i].data(), groups[i].Names);
  // Choice 2 is the one that does not narrow the list, so it is the starting value for Cancel too.
  savedChoices_.assign(groups.size(), 2);
  AddFilterButtons(
      this, layout, [this] { btnResetClick(); }, [this] { btnOKClick(); }, [this] { btnCancelClick(); });
}

// An entry without data reads as 0, which the rest of the code takes as no party or no currency
// chosen.
std::int32_t TPaymentsFilter::PartyID() const { return cboParty_->currentData().toInt(); }
std::int32_t TPaymentsFilter::GetCurrencyID() const { return cboCurrency_->currentData().toInt(); }
// findData gives -1 for an unknown identifier; the max turns that into entry 0, the same entry
// Reset selects.
void TPaymentsFilter::SetParty(std::int32_t id) { cboParty_->setCurrentIndex(std::max(0, cboParty_->findData(id))); }
void TPaymentsFilter::SetCurrencyID(std::int32_t id) {
  cboCurrency_->setCurrentIndex(std::max(0, cboCurrency_->findData(id)));
}
// With neither of the first two buttons checked the answer is 2, even if the third is not checked
// either. A group number out of range throws.
int TPaymentsFilter::Choice(std::size_t group) const {
  const auto& radios = groups_.at(group);
  return radios[0]->isChecked() ? 0 : radios[1]->isChecked() ? 1 : 2;
}
void TPaymentsFilter::SetChoice(std::size_t group, int choice) {
  // The clamp keeps a stray value on an existing button: 5 becomes 2 and -1 becomes 0.
  groups_.at(group)[static_cast<std::size_t>(std::clamp(choice, 0, 2))]->setChecked(true);
}

// Decides the list's Filter mark on OK, so confirming a dialog with nothing chosen switches the
// filter off.
bool TPaymentsFilter::Chosen() const {
  bool chosen = GetCurrencyID() != 0 || PartyID() != 0;
  for (std::size_t i = 0; i < groups_.size(); ++i)
    chosen = chosen || Choice(i) != 2;
  return chosen;
}

// Notes the choices at every showing, as the state Cancel goes back to.
void TPaymentsFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  savedParty_ = PartyID();
  savedCurrency_ = GetCurrencyID();
  for (std::size_t i = 0; i < groups_.size(); ++i)
    savedChoices_[i] = Choice(i);
}

// Delete in either combo selects its first entry, and returning true keeps the key from the combo
// itself.
bool TPaymentsFilter::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == cboParty_ || watched == cboCurrency_) && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    static_cast<QComboBox*>(watched)->setCurrentIndex(0);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// Changes the boxes but not the list, which follows on OK. Focus is moved only while the dialog is
// visible, so it can also be reset when hidden.
void TPaymentsFilter::btnResetClick() {
  cboCurrency_->setCurrentIndex(0);
  cboParty_->setCurrentIndex(0);
  for (std::size_t i = 0; i < groups_.size(); ++i)
    SetChoice(i, 2);
  if (isVisible())
    cboParty_->setFocus();
}

void TPaymentsFilter::btnOKClick() {
  if (auto* list = dynamic_cast<TPaymentList*>(plat::FindWindow(list_))) {
    // The mark must be set before Rebuild, which reads it. Setting it from code does not emit
    // triggered, so it does not count as a click on the item.
    list->mnuFilter()->setChecked(Chosen());
    list->Rebuild();
    list->RefreshShown();
  }
  cboParty_->setFocus();
  accept();
}

// Puts back what showEvent noted; the list is not touched, since choices reach it through OK.
void TPaymentsFilter::btnCancelClick() {
  SetParty(savedParty_);
  SetCurrencyID(savedCurrency_);
  for (std::size_t i = 0; i < groups_.size(); ++i)
    SetChoice(i, savedChoices_[i]);
  cboParty_->setFocus();
  reject();
}

// Makes a row test that looks up the dialog anew for each row, so it follows the currency chosen
// at that moment. The window name and party are kept by pointer and reference and must outlive the
// test.
std::function<void(plat::TDataSet&, bool&)> PaymentCurrencyTest(const char* filterWindow,
                                                                 const TInvoiceParty& party) {
  return [filterWindow, &party](plat::TDataSet& payment, bool& accept) {
    try {
      auto* filter = dynamic_cast<TPaymentsFilter*>(plat::FindWindow(filterWindow));
      if (!filter || filter->GetCurrencyID() <= 0)
        return;
      // Stays 0 when the payment has no party or the party is not found. As the chosen currency is
      // above 0 here, such a payment is dropped: with currency 3 chosen, only payments whose party
      // has currency 3 pass.
      std::int32_t currency = 0;
      kestro::TKESTROTable* parties = party.LookUp();
      const plat::TField* id = payment.FieldByName(party.KeyField);
      if (parties) {
        if (!parties->Active())
          parties->Open();
        // Locate moves the current row of the shared party look-up, so code using that table
        // cannot count on its position after filtering.
        if (!id->IsNull() && parties->Locate(party.KeyField, plat::Variant(id->AsInteger()), {}))
          currency = parties->FieldByName("CurrencyID")->AsInteger();
      }
      accept = currency == filter->GetCurrencyID();
    } catch (...) {
      // A row whose test fails with an exception is kept rather than hidden.
      accept = true;
    }
  };
}

std::string PaymentsFilterText(const char* partyKey, std::int32_t partyID,
                               std::initializer_list<std::pair<int, std::pair<const char*, const char*>>> choices,
                               bool outstanding) {
  // Collects one condition per narrowing choice. Key "VendorID" with party 12, one choice of 0 and
  // outstanding set give "(VendorID = 12)", that choice's first text and "(Reconciled <> true)".
  // Party 0 and choice 2 add nothing.
  std::vector<std::string> parts;
  if (partyID != 0)
    parts.push_back("(" + std::string(partyKey) + " = " + std::to_string(partyID) + ")");
  for (const auto& [choice, texts] : choices)
    if (choice == 0)
      parts.push_back(texts.first);
    else if (choice == 1)
      parts.push_back(texts.second);
  if (outstanding)
    parts.push_back("(Reconciled <> true)");
  return JoinFilterParts(parts);
}

// Flips the mark through a table of its own, found by key, and returns the new value. A key that
// is not there raises the given message before anything is edited.
bool TogglePaymentReconciled(kestro::TKESTRODatabase& database, const char* file, const char* key, std::int32_t id,
                             const char* missing) {
  const std::string name = file;
  // The component is named after the file without its extension: "Sample.DAT" gives "tblSample".
  auto rows = LedgerTable(database, "tbl" + name.substr(0, name.find('.')), name);
  rows->Open();
  if (!rows->Locate(key, plat::Variant(id), {}))
    plat::DatabaseError(missing);
  rows->Edit();
  plat::TField* reconciled = rows->FieldByName("Reconciled");
  const bool mark = !reconciled->AsBoolean();
  reconciled->SetAsBoolean(mark);
  rows->Post();
  // Flushed after the post so that the change is out of this table's buffers before the caller
  // refreshes its own.
  rows->FlushBuffers();
  return mark;
}

}  // namespace qv7
