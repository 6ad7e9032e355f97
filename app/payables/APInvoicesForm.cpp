#include "app/payables/APInvoicesForm.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QVBoxLayout>
#include <QApplication>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ListReport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/payables/APFindForm.h"
#include "app/payables/APInvRecord.h"
#include "app/payables/APInvoiceForm.h"
#include "app/payables/APInvoicesPostForm.h"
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
#include "platform/data/DateTime.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

const char* const kOutstandingFilter = "Owing <> 0";

}  // namespace

void CalcVendorFields(plat::TDataSet& invoice) {
  std::string number, name, phone, mail;
  if (dmLookUps) {
    kestro::TKESTROTable* vendors = dmLookUps->tblVendor;
    if (!vendors->Active())
      vendors->Open();
    plat::TField* id = invoice.FieldByName("VendorID");
    if (!id->IsNull() && vendors->Locate("VendorID", plat::Variant(id->AsInteger()), {})) {
      number = vendors->FieldByName("VendorNo")->AsString();
      name = vendors->FieldByName("VendorName")->AsString();
      phone = vendors->FieldByName("Phone")->AsString();
      mail = vendors->FieldByName("EMail")->AsString();
    }
  }
  invoice.FieldByName("VendorNo")->SetAsString(number);
  invoice.FieldByName("VendorName")->SetAsString(name);
  invoice.FieldByName("Phone")->SetAsString(phone);
  invoice.FieldByName("EMail")->SetAsString(mail.substr(0, 40));
}


std::unique_ptr<kestro::TKESTROTable> APInvoiceListTable(const kestro::TKESTRODatabase& database,
                                                         const std::string& component, plat::TDateTime today) {
  auto table = LedgerTable(database, component, "APInv.DAT");
  table->SetIndexName("InvoiceDateInvoiceNoDESC");
  AddSchemaFields(*table, "APInv",
                  "APInvoiceID;VendorID;InvoiceNo;Description;InvoiceDate;DueDate;DiscountDate;InvoiceAmount;"
                  "PaidAmount;DiscountAmount;DiscPC;DiscountTaken;Owing;PurchaseOrderNo;GLPeriod;GLYear;Posted;"
                  "CurrencyID");
  table->AddField<plat::TStringField>("VendorNo", plat::fkCalculated, 10);
  table->AddField<plat::TStringField>("VendorName", plat::fkCalculated, 40);
  table->AddField<plat::TStringField>("Phone", plat::fkCalculated, 20);
  table->AddField<plat::TStringField>("EMail", plat::fkCalculated, 40);
  table->AddField<plat::TStringField>("Periodppyyyy", plat::fkCalculated, 7);
  table->AddField<plat::TIntegerField>("Age", plat::fkCalculated);
  for (const char* money : {"InvoiceAmount", "Owing", "PaidAmount", "DiscountAmount"})
    if (auto* amount = dynamic_cast<plat::TCurrencyField*>(table->FieldByName(money)))
      amount->SetDisplayFormat(kMoneyFormat);
  for (const char* date : {"InvoiceDate", "DueDate"})
    if (auto* field = dynamic_cast<plat::TDateTimeField*>(table->FieldByName(date)))
      field->SetDisplayFormat(kListDateFormat);
  if (auto* posted = dynamic_cast<plat::TBooleanField*>(table->FieldByName("Posted")))
    posted->SetDisplayValues("Yes;No");
  table->OnCalcFields = [today](plat::TDataSet& invoice) {
    CalcVendorFields(invoice);
    invoice.FieldByName("Periodppyyyy")
        ->SetAsString(
            (invoice.FieldByName("GLPeriod")->AsString() + "/" + invoice.FieldByName("GLYear")->AsString()).substr(0, 7));
    plat::TField* date = invoice.FieldByName("InvoiceDate");
    if (date->IsNull())
      invoice.FieldByName("Age")->Clear();
    else
      invoice.FieldByName("Age")->SetAsInteger(static_cast<int>(std::lround(today - date->AsDateTime())));
  };
  return table;
}

std::string APInvoicesFilterText(std::int32_t vendorID, std::int32_t currencyID, int posted, bool outstanding) {
  std::vector<std::string> parts;
  if (vendorID != 0)
    parts.push_back("(VendorID = " + std::to_string(vendorID) + ")");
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

std::string APInvoicesCaption(bool outstanding, bool filtered) {
  return ListCaption("AP Invoices", outstanding, filtered);
}

const std::vector<TExportColumn>& APInvoiceExportColumns() {
  static const std::vector<TExportColumn> columns = {
      {"GLYear", "GLYear", TExportValue::Number},           {"Period", "GLPeriod", TExportValue::Number},
      {"Date", "InvoiceDate", TExportValue::Date},          {"Age", "Age", TExportValue::Number},
      {"Due", "DueDate", TExportValue::Date},               {"Vendor no.", "VendorNo", TExportValue::Text},
      {"Name", "VendorName", TExportValue::Text},           {"Invoice no.", "InvoiceNo", TExportValue::Text},
      {"Description", "Description", TExportValue::Text},   {"Amount", "InvoiceAmount", TExportValue::Number},
      {"Owing", "Owing", TExportValue::Number},             {"Posted", "Posted", TExportValue::YesNo}};
  return columns;
}

bool FindAPInvoice(plat::TDataSet& list, std::int32_t vendorID, const std::string& vendorName,
                   const std::string& invoiceNo) {
  return FindAPDocument(list, "InvoiceNo", "Invoice", "invoices", vendorID, vendorName, invoiceNo,
                        plat::Variant(invoiceNo));
}

TfrmAPInvoices::TfrmAPInvoices(TfrmQV7& main) : main_(main) {
  setWindowTitle(QStringLiteral("AP Invoices"));
  tblAPInv_ = APInvoiceListTable(main_.Database(), "tblAPInv", plat::Today());
  tblAPInv_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  tblAPInv_->Open();
  dsAPInv_ = std::make_unique<plat::TDataSource>(tblAPInv_.get());

  auto* layout = new QVBoxLayout(this);
  auto* menus = new QMenuBar(this);
  layout->setMenuBar(menus);
  QMenu* file = menus->addMenu(QStringLiteral("&File"));
  AddItem(file, "mnuPrint", "&Print...", [this] { mnuPrintClick(); });
  AddItem(file, "mnuExport", "&Export...", [this] { mnuExportClick(); });
  AddItem(file, "mnuExit", "E&xit", [this] { close(); });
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
  mnuOutstanding_->setCheckable(true);
  mnuFilter_ = AddItem(view, "mnuFilter", "&Filter...", [this] { mnuFilterClick(); });
  mnuFilter_->setCheckable(true);
  QMenu* sort = view->addMenu(QStringLiteral("&Sort by"));
  auto* sortGroup = new QActionGroup(this);
  for (const auto& [name, caption, index] :
       {std::tuple{"mnuSortInvoiceDate", "Invoice &Date", "InvoiceDateInvoiceNoDESC"},
        std::tuple{"mnuSortDueDate", "D&ue Date", "DueDate"}, std::tuple{"mnuSortInvoiceNo", "&Invoice no.", "InvoiceNo"}}) {
    const char* indexName = index;
    QAction* item = AddItem(sort, name, caption, [this, indexName] { Sort(indexName); });
    item->setCheckable(true);
    item->setChecked(std::string(indexName) == "InvoiceDateInvoiceNoDESC");
    sortGroup->addAction(item);
  }
  QAction* vendorItem = AddItem(view, "mnuVendor", "&Vendor", [this] { mnuVendorClick(); });
  AddItem(view, "mnuRefresh", "&Refresh", [this] { mnuRefreshClick(); }, QKeySequence(Qt::Key_F5));
  QMenu* help = menus->addMenu(QStringLiteral("&Help"));
  AddItem(help, "mnuHelp", "AP Invoices &Help", [] {});

  QToolBar* toolbar = AddToolButtons(this, {{"New", newItem}, {"Edit", editItem}, {"Delete", deleteItem},
                                            {"Find", findItem}, {"Filter", mnuFilter_}, {"Copy", copyItem}});
  layout->addWidget(toolbar);
  grid_ = new plat::TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  grid_->SetOptions(plat::dgTitles | plat::dgIndicator | plat::dgColLines | plat::dgRowLines | plat::dgRowSelect |
                    plat::dgAlwaysShowSelection | plat::dgConfirmDelete);
  grid_->SetReadOnly(true);
  grid_->SetDataSource(dsAPInv_.get());
  const struct {
    const char* Field;
    const char* Title;
    int Width;
  } columns[] = {{"InvoiceDate", "Date", 65},  {"Age", "Age", 35},          {"VendorNo", "Vendor no.", 65},
                 {"VendorName", "Name", 160},  {"InvoiceNo", "Invoice no.", 70}, {"InvoiceAmount", "Amount", 80},
                 {"Owing", "Owing", 80},       {"DueDate", "Due", 65},      {"Periodppyyyy", "Period", 50},
                 {"Posted", "Posted", 45},     {"Description", "Description", 200}};
  for (const auto& column : columns) {
    plat::TColumn& added = grid_->AddColumn(column.Field);
    added.SetTitle(column.Title);
    added.SetWidth(Scaled(column.Width));
  }
  grid_->OnDblClick = [this](plat::TDBGrid&) { mnuEditClick(); };
  grid_->OnKeyPress = [this](plat::TDBGrid&, char& key) {
    if (key == '\r') {
      key = 0;
      plat::Guard([&] { mnuEditClick(); });
    }
  };
  layout->addWidget(grid_);
  auto* popup = new QMenu(this);
  popup->setObjectName(QStringLiteral("PopupMenu1"));
  popup->addActions({newItem, editItem, deleteItem, copyItem});
  popup->addSeparator();
  QAction* popVendor = popup->addAction(QStringLiteral("Vendor"));
  popVendor->setObjectName(QStringLiteral("popVendor"));
  connect(popVendor, &QAction::triggered, vendorItem, &QAction::trigger);
  AddItem(popup, "popPhone", "Phone", [this] { mnuPhoneClick(); });
  AddItem(popup, "popEMail", "E-Mail", [this] { mnuEMailClick(); });
  connect(popup, &QMenu::aboutToShow, this, [this] { plat::Guard([&] { UpdatePopup(); }); });
  grid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_, &QWidget::customContextMenuRequested, this,
          [this, popup](const QPoint& at) { popup->exec(grid_->mapToGlobal(at)); });
  plat::PrepareWindow(this, 1.0);
}

TfrmAPInvoices::~TfrmAPInvoices() {
  delete grid_;
  tblAPInv_->Close();
}

QAction* TfrmAPInvoices::AddItem(QMenu* menu, const char* name, const char* caption, std::function<void()> run,
                                 const QKeySequence& keys) {
  QAction* item = menu->addAction(QString::fromLatin1(caption));
  item->setObjectName(QString::fromLatin1(name));
  item->setShortcut(keys);
  connect(item, &QAction::triggered, this, [run = std::move(run)] { plat::Guard(run); });
  return item;
}

plat::TDataSet* TfrmAPInvoices::DataSetNamed(const std::string& name) {
  return name == "tblAPInv" ? tblAPInv_.get() : nullptr;
}

void TfrmAPInvoices::FormShow() {
  grid_->setFocus();
  tblAPInv_->First();
  setWindowTitle(plat::ToQString(APInvoicesCaption(mnuOutstanding_->isChecked(), mnuFilter_->isChecked())));
}

void TfrmAPInvoices::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!sized_) {
    sized_ = true;
    FitListToRows(this, grid_, 11);
  }
  plat::Guard([&] { FormShow(); });
}

void TfrmAPInvoices::Rebuild() {
  const bool outstanding = mnuOutstanding_->isChecked();
  std::string text;
  if (mnuFilter_->isChecked()) {
    if (auto* filter = dynamic_cast<TfrmAPInvoicesFilter*>(FindOrCreateModuleWindow("frmAPInvoicesFilter")))
      text = filter->FilterText(outstanding);
  } else if (outstanding) {
    text = kOutstandingFilter;
  }
  tblAPInv_->SetFilter(text);
  tblAPInv_->SetFiltered(!text.empty());
  FormShow();
}

void TfrmAPInvoices::mnuOutstandingClick() {
  mnuOutstanding_->setChecked(mnuOutstanding_->isChecked());
  Rebuild();
}

void TfrmAPInvoices::ApplyFilter(bool filtered, const std::string& text) {
  mnuFilter_->setChecked(filtered);
  const std::string view = filtered ? text : (mnuOutstanding_->isChecked() ? kOutstandingFilter : "");
  tblAPInv_->SetFilter(view);
  tblAPInv_->SetFiltered(!view.empty());
  FormShow();
}

void TfrmAPInvoices::mnuFilterClick() {
  mnuFilter_->setChecked(!mnuFilter_->isChecked());  // the dialog decides
  if (auto* filter = dynamic_cast<TfrmAPInvoicesFilter*>(FindOrCreateModuleWindow("frmAPInvoicesFilter"))) {
    CentreOn(filter, this);
    filter->exec();
  }
}

void TfrmAPInvoices::Sort(const char* indexName) {
  tblAPInv_->SetIndexName(indexName);
  tblAPInv_->First();
}

void TfrmAPInvoices::mnuRefreshClick() {
  if (dmLookUps && !main_.Session().StrictChangeDetection() && dmLookUps->tblVendor->Active())
    dmLookUps->tblVendor->Refresh();
  tblAPInv_->Refresh();
}

TfrmAPInvoice* TfrmAPInvoices::OpenEntry(const std::function<void(TfrmAPInvoice&)>& prepare) {
  plat::TCursorGuard hourglass;
  auto* window = new TfrmAPInvoice(main_);
  try {
    prepare(*window);
  } catch (...) {
    delete window;
    throw;
  }
  window->setObjectName(
      QStringLiteral("frmAPInvoice%1").arg(window->tblAPInv().FieldByName("APInvoiceID")->AsInteger()));
  window->show();
  return window;
}

TfrmAPInvoice* TfrmAPInvoices::mnuNewClick() {
  return OpenEntry([](TfrmAPInvoice& window) { window.NewInvoice(); });
}

TfrmAPInvoice* TfrmAPInvoices::mnuEditClick() {
  if (tblAPInv_->IsEmpty())
    return mnuNewClick();
  const std::int32_t id = tblAPInv_->FieldByName("APInvoiceID")->AsInteger();
  return OpenEntry([id](TfrmAPInvoice& window) {
    if (!window.OpenInvoice(id))
      plat::DatabaseError("Invoice not found");
  });
}

TfrmAPInvoice* TfrmAPInvoices::mnuCopyClick() {
  if (tblAPInv_->IsEmpty())
    return nullptr;
  if (!main_.Session().StrictChangeDetection())
    tblAPInv_->Refresh();
  return ShowCopiedAPInvoice(main_, tblAPInv_->FieldByName("APInvoiceID")->AsInteger());
}

void TfrmAPInvoices::mnuDeleteClick() {
  if (tblAPInv_->IsEmpty())
    return;
  AskDeleteAPInvoice(main_.Database(), tblAPInv_->FieldByName("APInvoiceID")->AsInteger());
  tblAPInv_->Refresh();
}

void TfrmAPInvoices::mnuPostClick() {
  if (PostAPInvoicesAndOffer(main_, this, true))
    mnuRefreshClick();
}

void TfrmAPInvoices::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptAPInvoices>(
      main_.Database(), mnuOutstanding_->isChecked() ? "AP Invoices (Outstanding)" : "AP Invoices");
  TrptAPInvoices* form = report.get();
  PreviewReport(std::move(report), [&] {
    SelectAsList(form->tblAPInv(), tblAPInv_->IndexName(), tblAPInv_->Filter(), tblAPInv_->Filtered());
    form->HasSummary = !form->tblAPInv().IsEmpty();
  });
}

void TfrmAPInvoices::btnFindClick() {
  auto* find = findChild<TfrmAPInvoicesFind*>();
  if (!find)
    find = new TfrmAPInvoicesFind(*this, main_.Database());
  CentreOn(find, this);
  find->exec();
}

void TfrmAPInvoices::UpdatePopup() { EnableVendorItems(this, *tblAPInv_); }

void TfrmAPInvoices::mnuVendorClick() { ShowRowVendor(main_, *tblAPInv_); }

void TfrmAPInvoices::mnuPhoneClick() { DialRowVendor(*tblAPInv_); }

void TfrmAPInvoices::mnuEMailClick() { MailRowVendor(*tblAPInv_); }

void TfrmAPInvoices::mnuExportClick() { ExportRows(*tblAPInv_, APInvoiceExportColumns(), "APInvoices"); }

void TfrmAPInvoices::FormClose() {
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->objectName() == "frmAPInvoiceCheques" || window->objectName().startsWith("frmAPInvoiceCheques_"))
      window->close();
  PostAPInvoicesAndOffer(main_, this, false);
}

void TfrmAPInvoices::closeEvent(QCloseEvent* event) {
  plat::Guard([&] { FormClose(); });
  event->accept();
}

TfrmAPInvoicesFilter::TfrmAPInvoicesFilter(TfrmQV7& main) : main_(main) {
  setWindowTitle(QStringLiteral("AP Invoices Filter"));
  auto* layout = new QVBoxLayout(this);
  auto* boxes = new QGridLayout;
  cboCurrency_ = new QComboBox(this);
  cboCurrency_->setObjectName(QStringLiteral("cboCurrency"));
  cboVendor_ = new QComboBox(this);
  cboVendor_->setObjectName(QStringLiteral("cboVendor"));
  FillKeyCombo(cboCurrency_, main_.Database(), "Currency.DAT", "CurrencyID", "CurrencyName");
  FillKeyCombo(cboVendor_, main_.Database(), "Vendor.DAT", "VendorID", "VendorName");
  boxes->addWidget(new QLabel(QStringLiteral("Currency:"), this), 0, 0);
  boxes->addWidget(cboCurrency_, 0, 1);
  boxes->addWidget(new QLabel(QStringLiteral("Vendor:"), this), 1, 0);
  boxes->addWidget(cboVendor_, 1, 1);
  layout->addLayout(boxes);
  auto* group = new QGroupBox(QStringLiteral("Posted"), this);
  auto* radios = new QHBoxLayout(group);
  const char* captions[] = {"Yes", "No", "All"};
  for (int i = 0; i < 3; ++i) {
    posted_[i] = new QRadioButton(QString::fromLatin1(captions[i]), group);
    radios->addWidget(posted_[i]);
  }
  posted_[2]->setChecked(true);
  layout->addWidget(group);
  auto* reset = new QPushButton(QStringLiteral("&Reset"), this);
  connect(reset, &QPushButton::clicked, this, [this] { btnResetClick(); });
  layout->addWidget(reset);
  const TDialogButtons buttons = AddOKCancel(this, layout);
  connect(buttons.OK, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(buttons.Cancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

std::int32_t TfrmAPInvoicesFilter::SelectedVendorID() const { return cboVendor_->currentData().toInt(); }
std::int32_t TfrmAPInvoicesFilter::SelectedCurrencyID() const { return cboCurrency_->currentData().toInt(); }
void TfrmAPInvoicesFilter::SetVendorID(std::int32_t id) { cboVendor_->setCurrentIndex(std::max(0, cboVendor_->findData(id))); }
void TfrmAPInvoicesFilter::SetCurrencyID(std::int32_t id) {
  cboCurrency_->setCurrentIndex(std::max(0, cboCurrency_->findData(id)));
}
int TfrmAPInvoicesFilter::PostedChoice() const { return posted_[0]->isChecked() ? 0 : posted_[1]->isChecked() ? 1 : 2; }
void TfrmAPInvoicesFilter::SetPostedChoice(int choice) { posted_[std::clamp(choice, 0, 2)]->setChecked(true); }

std::string TfrmAPInvoicesFilter::FilterText(bool outstanding) const {
  return APInvoicesFilterText(SelectedVendorID(), SelectedCurrencyID(), PostedChoice(), outstanding);
}

void TfrmAPInvoicesFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  savedVendor_ = SelectedVendorID();
  savedCurrency_ = SelectedCurrencyID();
  savedPosted_ = PostedChoice();
}

void TfrmAPInvoicesFilter::btnResetClick() {
  cboCurrency_->setCurrentIndex(0);
  cboVendor_->setCurrentIndex(0);
  posted_[2]->setChecked(true);
}

void TfrmAPInvoicesFilter::btnOKClick() {
  auto* list = dynamic_cast<TfrmAPInvoices*>(plat::FindWindow("frmAPInvoices"));
  if (list) {
    const bool none = SelectedVendorID() == 0 && SelectedCurrencyID() == 0 && PostedChoice() == 2;
    list->ApplyFilter(!none, FilterText(list->mnuOutstanding()->isChecked()));
  }
  cboVendor_->setFocus();
  accept();
}

void TfrmAPInvoicesFilter::btnCancelClick() {
  SetVendorID(savedVendor_);
  SetCurrencyID(savedCurrency_);
  SetPostedChoice(savedPosted_);
  reject();
}

// --- Find -----------------------------------------------------------------------

TfrmAPInvoicesFind::TfrmAPInvoicesFind(TfrmAPInvoices& list, const kestro::TKESTRODatabase& database)
    : TAPDocumentFind(&list, database,
                      {"frmAPInvoicesFind", "Find Invoice", "Invoice no.:", "editInvoice",
                       [&list](std::int32_t vendorID, const std::string& vendorName, const std::string& number) {
                         FindAPInvoice(list.tblAPInv(), vendorID, vendorName, number);
                       }}) {}

// --- The printout -----------------------------------------------------------------

TrptAPInvoices::TrptAPInvoices(const kestro::TKESTRODatabase& database, const std::string& title)
    : table_(APInvoiceListTable(database, "tblAPInv", plat::Today())) {
  LayOutListReport(*this, title.c_str(), table_.get(),
                   {{"Date", "InvoiceDate", 0, 60},
                    {"Vendor no.", "VendorNo", 62, 60},
                    {"Name", "VendorName", 124, 150},
                    {"Invoice no.", "InvoiceNo", 276, 65},
                    {"Amount", "InvoiceAmount", 343, 80},
                    {"Owing", "Owing", 425, 80},
                    {"Due", "DueDate", 507, 60},
                    {"Period", "Periodppyyyy", 569, 50},
                    {"Posted", "Posted", 621, 40}});
  Title = title;
  HasSummary = true;
  Summary.Height = 20;
  Summary.Add<plat::TReportLabel>(250, 2, 90, 16, "Report Totals:");
  for (const auto& [field, left] : {std::pair{"InvoiceAmount", 343.0}, std::pair{"Owing", 425.0}}) {
    auto* sum = Summary.Add<plat::TReportExpression>(left, 2, 80, 16);
    sum->Function = plat::TReportExpression::Sum;
    sum->DataSet = table_.get();
    sum->FieldName = field;
    sum->Mask = kMoneyFormat;
  }
}

TrptAPInvoices::~TrptAPInvoices() { table_->Close(); }

}  // namespace qv7
