#include "app/payables/APChequesForm.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <tuple>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ListReport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/payables/APChequeForm.h"
#include "app/payables/APChequeNewForm.h"
#include "app/payables/APChequeRecord.h"
#include "app/payables/APChequesPostForm.h"
#include "app/payables/APChequesPrintForm.h"
#include "app/payables/APInvoicesForm.h"
#include "app/payables/PayablesListSupport.h"
#include "app/payables/VContactForm.h"
#include "app/payables/VendorForm.h"
#include "app/shell/main/DialogButtons.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

const char* const kUnreconciledFilter = "Reconciled <> true";

// The vendor's currency from the lookup vendor table, 0 when unknown.
std::int32_t ChequeVendorCurrency(plat::TDataSet& cheque) {
  if (!dmLookUps)
    return 0;
  kestro::TKESTROTable* vendors = dmLookUps->tblVendor;
  if (!vendors->Active())
    vendors->Open();
  plat::TField* id = cheque.FieldByName("VendorID");
  if (id->IsNull() || !vendors->Locate("VendorID", plat::Variant(id->AsInteger()), {}))
    return 0;
  return vendors->FieldByName("CurrencyID")->AsInteger();
}

}  // namespace

std::unique_ptr<kestro::TKESTROTable> APChequeListTable(const kestro::TKESTRODatabase& database,
                                                        const std::string& component, bool forReport) {
  auto table = LedgerTable(database, component, "APCheq.DAT");
  table->SetIndexName("ChequeDateChequeNoDESC");
  AddSchemaFields(*table, "APCheq",
                  "ChequeID;ChequeNo;VendorID;BankID;GLYear;GLPeriod;ChequeDate;ChequeAmount;Reconciled;Posted;Void");
  table->AddField<plat::TStringField>("VendorNo", plat::fkCalculated, 10);
  table->AddField<plat::TStringField>("VendorName", plat::fkCalculated, 40);
  table->AddField<plat::TStringField>("Phone", plat::fkCalculated, 20);
  table->AddField<plat::TStringField>("EMail", plat::fkCalculated, 40);
  table->AddField<plat::TStringField>("Periodppyyyy", plat::fkCalculated, 7)->SetAlignment(plat::taRightJustify);
  if (auto* amount = dynamic_cast<plat::TCurrencyField*>(table->FieldByName("ChequeAmount")))
    amount->SetDisplayFormat(kMoneyFormat);
  if (auto* date = dynamic_cast<plat::TDateTimeField*>(table->FieldByName("ChequeDate")))
    date->SetDisplayFormat(kListDateFormat);
  for (const char* flag : {"Reconciled", "Posted"})
    if (auto* field = dynamic_cast<plat::TBooleanField*>(table->FieldByName(flag))) {
      field->SetDisplayValues("Yes;No");
      field->SetAlignment(plat::taCenter);
    }
  plat::TField* number = table->FieldByName("ChequeNo");
  number->SetAlignment(plat::taRightJustify);
  number->OnGetText = [](plat::TField& field, std::string& text, bool) {
    if (field.IsNull())
      text = field.DataSet()->FieldByName("ChequeID")->IsNull() ? "" : "Not Printed ";
    else
      text = field.AsString().substr(0, 10);
  };
  table->OnCalcFields = [forReport](plat::TDataSet& cheque) {
    CalcPartyFields(cheque, PayablesVendor());
    plat::TField* period = cheque.FieldByName("GLPeriod");
    std::string text;
    if (forReport || !period->IsNull())
      text = period->AsString() + "/" + cheque.FieldByName("GLYear")->AsString();
    cheque.FieldByName("Periodppyyyy")->SetAsString(text.substr(0, 7));
  };
  return table;
}

std::string APChequesFilterText(std::int32_t vendorID, int printed, int posted, bool outstanding) {
  std::vector<std::string> parts;
  if (vendorID != 0)
    parts.push_back("(VendorID = " + std::to_string(vendorID) + ")");
  if (printed == 0)
    parts.push_back("(ChequeNo <> null)");
  else if (printed == 1)
    parts.push_back("(ChequeNo = null)");
  if (posted == 0)
    parts.push_back("(Posted = true)");
  else if (posted == 1)
    parts.push_back("(Posted <> true)");
  if (outstanding)
    parts.push_back("(Reconciled <> true)");
  return JoinFilterParts(parts);
}

std::string APChequesCaption(bool outstanding, bool filtered) {
  return ListCaption("AP Cheques", outstanding, filtered);
}

TfrmAPCheques::TfrmAPCheques(TfrmQV7& main) : main_(main) {
  setWindowTitle(QStringLiteral("AP Cheques"));
  tblAPCheq_ = APChequeListTable(main_.Database(), "tblAPCheq", false);
  tblAPCheq_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  // The currency of the filter dialog is a row test: a void cheque (no
  // vendor) never matches, and a failing test shows the row.
  tblAPCheq_->SetOnFilterRecord([](plat::TDataSet& cheque, bool& accept) {
    try {
      auto* filter = dynamic_cast<TfrmAPChequesFilter*>(plat::FindWindow("frmAPChequesFilter"));
      if (filter && filter->GetCurrencyID() > 0)
        accept = ChequeVendorCurrency(cheque) == filter->GetCurrencyID();
    } catch (...) {
      accept = true;
    }
  });
  tblAPCheq_->Open();
  dsAPCheq_ = std::make_unique<plat::TDataSource>(tblAPCheq_.get());

  auto* layout = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  QMenu* file = menus->addMenu(QStringLiteral("&File"));
  AddListCommands(this, file,
                  {{"mnuPrint", "&Print List...", [this] { mnuPrintClick(); }},
                   {"mnuPrintCheques", "Print &Cheques...", [this] { mnuPrintChequesClick(); }},
                   {"mnuExit", "E&xit", [this] { close(); }}});
  QMenu* records = menus->addMenu(QStringLiteral("&Records"));
  QAction* newItem = AddListCommand(this, records, {"mnuNew", "&New", [this] { mnuNewClick(); }});
  QAction* editItem = AddListCommand(this, records, {"mnuEdit", "&Edit", [this] { mnuEditClick(); }});
  QAction* deleteItem = AddListCommand(this, records, {"mnuDelete", "&Delete", [this] { mnuDeleteClick(); }});
  QAction* findItem =
      AddListCommand(this, records, {"mnuFind", "&Find...", [this] { btnFindClick(); }, QKeySequence(Qt::CTRL | Qt::Key_F)});
  AddListCommand(this, records, {"mnuPost", "&Post...", [this] { mnuPostClick(); }});
  mnuReconciled_ = AddListCommand(this, records, {"mnuReconciled", "&Reconciled", [this] { mnuReconciledClick(); }});
  mnuReconciled_->setCheckable(true);
  QMenu* view = menus->addMenu(QStringLiteral("&View"));
  mnuOutstanding_ = AddListCommand(
      this, view, {"mnuOutstanding", "&Outstanding", [this] { mnuOutstandingClick(); }, QKeySequence(Qt::CTRL | Qt::Key_O)});
  mnuOutstanding_->setCheckable(true);
  mnuFilter_ = AddListCommand(this, view, {"mnuFilter", "&Filter...", [this] { mnuFilterClick(); }});
  mnuFilter_->setCheckable(true);
  QMenu* sort = view->addMenu(QStringLiteral("&Sort by"));
  auto* sortGroup = new QActionGroup(this);
  for (const auto& [name, caption, index] : {std::tuple{"mnuSortDate", "&Date", "ChequeDateChequeNoDESC"},
                                             std::tuple{"mnuSortChequeNo", "&Cheque no.", "ChequeNo"}}) {
    const char* indexName = index;
    QAction* item = AddListCommand(this, sort, {name, caption, [this, indexName] { Sort(indexName); }});
    item->setCheckable(true);
    item->setChecked(std::string(indexName) == "ChequeDateChequeNoDESC");
    sortGroup->addAction(item);
  }
  QAction* vendorItem = AddListCommand(this, view, {"mnuVendor", "&Vendor", [this] { mnuVendorClick(); }});
  AddListCommand(this, view, {"mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, QKeySequence(Qt::Key_F5)});
  QMenu* help = menus->addMenu(QStringLiteral("&Help"));
  AddListCommand(this, help, {"mnuHelp", "AP Cheques &Help", [] {}});
  connect(records, &QMenu::aboutToShow, this, [this] { plat::Guard([&] { UpdateItems(); }); });

  QToolBar* toolbar = AddToolButtons(this, {{"New", newItem}, {"Edit", editItem}, {"Delete", deleteItem},
                                            {"Find", findItem}, {"Filter", mnuFilter_}});
  layout->addWidget(toolbar);
  grid_ = AddListGrid(this, dsAPCheq_.get(),
                      {{"ChequeDate", "Date", 65},
                       {"ChequeNo", "Cheque no.", 70},
                       {"ChequeAmount", "Amount", 80},
                       {"VendorNo", "Vendor no.", 65},
                       {"VendorName", "Name", 180},
                       {"Periodppyyyy", "Period", 50},
                       {"Posted", "Posted", 45},
                       {"Reconciled", "Reconciled", 60}},
                      [this] { mnuEditClick(); });
  layout->addWidget(grid_);
  auto* popup = new QMenu(this);
  popup->setObjectName(QStringLiteral("PopupMenu1"));
  popup->addActions({newItem, editItem, deleteItem});
  popReconciled_ = AddListCommand(this, popup, {"popReconciled", "Reconciled", [this] { mnuReconciledClick(); }});
  popReconciled_->setCheckable(true);
  popup->addSeparator();
  QAction* popVendor = popup->addAction(QStringLiteral("Vendor"));
  popVendor->setObjectName(QStringLiteral("popVendor"));
  connect(popVendor, &QAction::triggered, vendorItem, &QAction::trigger);
  AddListCommand(this, popup, {"popPhone", "Phone", [this] { mnuPhoneClick(); }});
  AddListCommand(this, popup, {"popEMail", "E-Mail", [this] { mnuEMailClick(); }});
  connect(popup, &QMenu::aboutToShow, this, [this] { plat::Guard([&] { UpdateItems(); }); });
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this, popup](const QPoint& at) { popup->exec(grid_->mapToGlobal(at)); });
  plat::PrepareWindow(this, 1.0);
}

TfrmAPCheques::~TfrmAPCheques() {
  delete grid_;
  tblAPCheq_->Close();
}

plat::TDataSet* TfrmAPCheques::DataSetNamed(const std::string& name) {
  return name == "tblAPCheq" ? tblAPCheq_.get() : nullptr;
}

void TfrmAPCheques::FormShow() {
  grid_->setFocus();
  tblAPCheq_->First();
  setWindowTitle(plat::ToQString(APChequesCaption(mnuOutstanding_->isChecked(), mnuFilter_->isChecked())));
}

void TfrmAPCheques::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  ShowListWindow(this, grid_, 12, sized_, [this] { FormShow(); });
}

void TfrmAPCheques::Rebuild() {
  const bool outstanding = mnuOutstanding_->isChecked();
  std::string text;
  bool on = false;
  if (mnuFilter_->isChecked()) {
    if (auto* filter = dynamic_cast<TfrmAPChequesFilter*>(FindOrCreateModuleWindow("frmAPChequesFilter")))
      text = filter->FilterText(outstanding);
    on = true;  // a currency alone filters by the row test
  } else if (outstanding) {
    text = kUnreconciledFilter;
    on = true;
  }
  tblAPCheq_->SetFilter(text);
  // The currency row test reads the filter dialog: switching the filter off
  // and on again builds it anew with the dialog's present currency.
  tblAPCheq_->SetFiltered(false);
  tblAPCheq_->SetFiltered(on);
  FormShow();
}

void TfrmAPCheques::mnuOutstandingClick() { Rebuild(); }

void TfrmAPCheques::mnuFilterClick() {
  mnuFilter_->setChecked(!mnuFilter_->isChecked());  // the dialog decides
  RunListFilter(this, "frmAPChequesFilter");
}

void TfrmAPCheques::Sort(const char* indexName) { SortList(*tblAPCheq_, indexName); }

void TfrmAPCheques::mnuRefreshClick() {
  if (dmLookUps && !main_.Session().StrictChangeDetection() && dmLookUps->tblVendor->Active())
    dmLookUps->tblVendor->Refresh();
  tblAPCheq_->Refresh();
}

TfrmAPCheque* TfrmAPCheques::OpenEntry(std::int32_t chequeID) {
  return OpenListEntry<TfrmAPCheque>(main_, [chequeID](TfrmAPCheque& window) {
    if (chequeID == 0)
      window.NewCheque();
    else if (!window.OpenCheque(chequeID))
      plat::DatabaseError("Cheque not found");
  });
}

TfrmAPCheque* TfrmAPCheques::mnuNewClick() {
  if (!chequeNew_)
    chequeNew_ = new TfrmAPChequeNew(main_);
  CentreOn(chequeNew_, this);
  if (chequeNew_->exec() != QDialog::Accepted)
    return nullptr;
  if (chequeNew_->optSingleCheque()->isChecked())
    return OpenEntry(0);
  tblAPCheq_->Refresh();
  tblAPCheq_->First();
  return nullptr;
}

TfrmAPCheque* TfrmAPCheques::mnuEditClick() {
  if (tblAPCheq_->IsEmpty())
    return mnuNewClick();
  plat::TField* id = tblAPCheq_->FieldByName("ChequeID");
  return id->IsNull() ? nullptr : OpenEntry(id->AsInteger());
}

void TfrmAPCheques::mnuDeleteClick() {
  if (tblAPCheq_->IsEmpty() || tblAPCheq_->FieldByName("ChequeID")->IsNull())
    return;
  AskDeleteAPCheque(main_.Database(), tblAPCheq_->FieldByName("ChequeID")->AsInteger(),
                    tblAPCheq_->FieldByName("VendorName")->AsString());
  tblAPCheq_->Refresh();
}

void TfrmAPCheques::mnuReconciledClick() {
  if (tblAPCheq_->IsEmpty() || tblAPCheq_->FieldByName("ChequeID")->IsNull())
    return;
  ToggleReconciled(main_.Database(), tblAPCheq_->FieldByName("ChequeID")->AsInteger());
  tblAPCheq_->Refresh();
  UpdateItems();
}

void TfrmAPCheques::UpdateItems() {
  const bool row = !tblAPCheq_->IsEmpty();
  const bool reconciled = row && tblAPCheq_->FieldByName("Reconciled")->AsBoolean();
  mnuReconciled_->setChecked(reconciled);
  popReconciled_->setChecked(reconciled);
  EnablePartyItems(this, *tblAPCheq_, PayablesVendor());
}

void TfrmAPCheques::mnuPostClick() {
  if (PostAPChequesAndOffer(main_, this, true))
    mnuRefreshClick();
  else
    tblAPCheq_->Refresh();
}

void TfrmAPCheques::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptAPCheques>(
      main_.Database(), mnuOutstanding_->isChecked() ? "AP Cheques (Outstanding)" : "AP Cheques");
  TrptAPCheques* form = report.get();
  PreviewReport(std::move(report), [&] {
    form->tblAPCheq().SetOnFilterRecord(tblAPCheq_->OnFilterRecord());
    SelectAsList(form->tblAPCheq(), tblAPCheq_->IndexName(), tblAPCheq_->Filter(), tblAPCheq_->Filtered());
    form->HasSummary = !form->tblAPCheq().IsEmpty();
  });
}

void TfrmAPCheques::mnuPrintChequesClick() {
  CheckPrinter(main_);
  TfrmAPChequesPrint dialog(main_, this);
  CentreOn(&dialog, this);
  if (dialog.exec() == QDialog::Accepted)
    mnuRefreshClick();
}

void TfrmAPCheques::btnFindClick() {
  RunListFind<TfrmAPChequesFind>(this, [this] { return new TfrmAPChequesFind(*this, main_.Database()); });
}

void TfrmAPCheques::mnuVendorClick() { ShowRowVendor(main_, *tblAPCheq_); }

void TfrmAPCheques::mnuPhoneClick() { DialRowParty(*tblAPCheq_, PayablesVendor()); }

void TfrmAPCheques::mnuEMailClick() { MailRowParty(*tblAPCheq_); }

void TfrmAPCheques::FormClose() { PostAPChequesAndOffer(main_, this, false); }

void TfrmAPCheques::closeEvent(QCloseEvent* event) {
  plat::Guard([&] { FormClose(); });
  event->accept();
}

// --- Find --------------------------------------------------------------------

TfrmAPChequesFind::TfrmAPChequesFind(TfrmAPCheques& list, const kestro::TKESTRODatabase& database)
    : TVendorNamedFind(&list, database, PayablesVendor(),
                      {"frmAPChequesFind", "Find Cheque", "Cheque no.:", "editCheque",
                       [&list](std::int32_t vendorID, const std::string& vendorName, const std::string& number) {
                         bool numeric = !number.empty();
                         std::int64_t value = 0;
                         for (char c : number) {
                           numeric = numeric && c >= '0' && c <= '9' && value < 1000000000;
                           value = value * 10 + (c - '0');
                         }
                         // A text that is no number matches no cheque.
                         const plat::Variant key = numeric ? plat::Variant(static_cast<std::int32_t>(value))
                                                           : plat::Variant(std::int32_t{-1});
                         FindListDocument(list.tblAPCheq(), "VendorID", "ChequeNo", "Cheque", "cheques", vendorID, vendorName,
                                        number, key);
                       }}) {}

// --- Filter ------------------------------------------------------------------

TfrmAPChequesFilter::TfrmAPChequesFilter(TfrmQV7& main) {
  setObjectName(QStringLiteral("frmAPChequesFilter"));
  setWindowTitle(QStringLiteral("AP Cheques Filter"));
  auto* layout = new QVBoxLayout(this);
  const TFilterBoxes boxes = AddCurrencyPartyBoxes(this, layout, main.Database(), PayablesVendor());
  cboCurrency_ = boxes.Currency;
  cboVendor_ = boxes.Party;
  cboCurrency_->installEventFilter(this);
  cboVendor_->installEventFilter(this);
  AddYesNoAllGroup(this, layout, "Printed", printed_, {"optPrintedYes", "optPrintedNo", "optPrintedAll"});
  AddYesNoAllGroup(this, layout, "Posted", posted_, {"optPostedYes", "optPostedNo", "optPostedAll"});
  AddFilterButtons(
      this, layout, [this] { btnResetClick(); }, [this] { btnOKClick(); }, [this] { btnCancelClick(); });
}

std::int32_t TfrmAPChequesFilter::GetVendorID() const { return cboVendor_->currentData().toInt(); }
std::int32_t TfrmAPChequesFilter::GetCurrencyID() const { return cboCurrency_->currentData().toInt(); }
void TfrmAPChequesFilter::SetVendorID(std::int32_t id) {
  cboVendor_->setCurrentIndex(std::max(0, cboVendor_->findData(id)));
}
void TfrmAPChequesFilter::SetCurrencyID(std::int32_t id) {
  cboCurrency_->setCurrentIndex(std::max(0, cboCurrency_->findData(id)));
}
int TfrmAPChequesFilter::PrintedChoice() const {
  return printed_[0]->isChecked() ? 0 : printed_[1]->isChecked() ? 1 : 2;
}
int TfrmAPChequesFilter::PostedChoice() const { return posted_[0]->isChecked() ? 0 : posted_[1]->isChecked() ? 1 : 2; }
void TfrmAPChequesFilter::SetChoices(int printed, int posted) {
  printed_[std::clamp(printed, 0, 2)]->setChecked(true);
  posted_[std::clamp(posted, 0, 2)]->setChecked(true);
}

std::string TfrmAPChequesFilter::FilterText(bool outstanding) const {
  return APChequesFilterText(GetVendorID(), PrintedChoice(), PostedChoice(), outstanding);
}

bool TfrmAPChequesFilter::Chosen() const {
  return GetCurrencyID() != 0 || GetVendorID() != 0 || PrintedChoice() != 2 || PostedChoice() != 2;
}

void TfrmAPChequesFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  savedVendor_ = GetVendorID();
  savedCurrency_ = GetCurrencyID();
  savedPrinted_ = PrintedChoice();
  savedPosted_ = PostedChoice();
}

bool TfrmAPChequesFilter::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == cboVendor_ || watched == cboCurrency_) && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    static_cast<QComboBox*>(watched)->setCurrentIndex(0);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmAPChequesFilter::btnResetClick() {
  cboCurrency_->setCurrentIndex(0);
  cboVendor_->setCurrentIndex(0);
  SetChoices(2, 2);
  if (isVisible())
    cboVendor_->setFocus();
}

void TfrmAPChequesFilter::btnOKClick() {
  if (auto* list = dynamic_cast<TfrmAPCheques*>(plat::FindWindow("frmAPCheques"))) {
    list->mnuFilter()->setChecked(Chosen());
    list->Rebuild();
    list->tblAPCheq().Refresh();
    list->FormShow();
  }
  cboVendor_->setFocus();
  accept();
}

void TfrmAPChequesFilter::btnCancelClick() {
  SetVendorID(savedVendor_);
  SetCurrencyID(savedCurrency_);
  SetChoices(savedPrinted_, savedPosted_);
  cboVendor_->setFocus();
  reject();
}

// --- The printout ---------------------------------------------------------------

TrptAPCheques::TrptAPCheques(const kestro::TKESTRODatabase& database, const std::string& title)
    : table_(APChequeListTable(database, "tblAPCheq", true)) {
  table_->SetReadOnly(true);
  LayOutListReport(*this, title.c_str(), table_.get(),
                   {{"Date", "ChequeDate", 0, 60},
                    {"Cheque no.", "ChequeNo", 62, 65},
                    {"Amount", "ChequeAmount", 129, 80},
                    {"Vendor no.", "VendorNo", 211, 60},
                    {"Name", "VendorName", 273, 180},
                    {"Period", "Periodppyyyy", 455, 50},
                    {"Posted", "Posted", 507, 45},
                    {"Reconciled", "Reconciled", 554, 60}});
  Title = title;
  HasSummary = true;
  AddReportTotals(*this, table_.get(), "Report Total:", 40, 85, {{"ChequeAmount", 129}}, kMoneyFormat);
}

TrptAPCheques::~TrptAPCheques() { table_->Close(); }

}  // namespace qv7
