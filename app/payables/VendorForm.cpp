#include "app/payables/VendorForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/MasterList.h"
#include "app/payables/VendorRecord.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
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

constexpr int kHelpContext = 110;
constexpr const char* kVendorFields =
    "VendorID;VendorNo;VendorName;AddressLine1;AddressLine2;City;StateProv;ZipCode;Country;Contact;Phone;Fax;EMail;"
    "WebPage;Notes;TaxNo;DefaultInvDescription;DiscPC;DiscDays;NetDays;DelayDays;CurrencyID;VendorTypeID;Suspended";

int windowCount = 0;

TdmLookUps& LookUps() {
  if (!dmLookUps)
    throw std::logic_error("The vendor window needs the lookup data module");
  return *dmLookUps;
}

void OpenIfClosed(plat::TDataSet& table) {
  if (!table.Active())
    table.Open();
}

}  // namespace

TfrmVendor::TfrmVendor(TfrmQV7& main)
    : TRecordDialog(main, LedgerTable(main.Database(), "tblVendor", "Vendor.DAT"), "VendorID") {
  setObjectName(QStringLiteral("frmVendor_") + QString::number(++windowCount));
  setWindowTitle(QStringLiteral("Vendor"));
  AddSchemaFields(*table_, "Vendor", kVendorFields);
  table_->OnNewRecord = [this](plat::TDataSet& ds) { tblVendorNewRecord(ds); };
  table_->BeforeEdit = [this](plat::TDataSet& ds) { currencyBeforeEdit_ = ds.FieldByName("CurrencyID")->AsVariant(); };
  table_->FieldByName("CurrencyID")->OnValidate = [this](plat::TField& field) { CurrencyValidate(field); };
  table_->FieldByName("WebPage")->OnSetText = [](plat::TField& field, const std::string& text) {
    if (text.empty())
      field.Clear();
    else
      field.SetAsString(WebPageToStore(text));
  };
  OnStored = [this](std::int32_t vendorID) {
    if (auto* list = dynamic_cast<TModuleWindow*>(plat::FindWindow("frmVendors")))
      if (plat::TDataSet* rows = list->DataSetNamed("tblVendor")) {
        rows->Refresh();
        rows->Locate("VendorID", plat::Variant(vendorID), 0);
      }
  };
  OpenTable();
  contacts_ = LedgerTable(main.Database(), "tblVContact", "VContact.DAT");
  AddSchemaFields(*contacts_, "VContact", "VendorID;ContactID;LastName;FirstName;JobTitle;BusinessPhone;EMail");
  AddContactFullName(*contacts_);
  contacts_->SetIndexName("VendorIDFullName");
  contacts_->OnDeleteError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  dsContacts_ = std::make_unique<plat::TDataSource>(contacts_.get());
  TdmLookUps& lookUps = LookUps();

  // Address.
  auto* address = new QWidget(pages_);
  auto* grid = new QGridLayout(address);
  int row = 0;
  auto edit = [&](QWidget* page, QGridLayout* layout, const char* label, const char* field, int at, int column = 1,
                  int span = 1) {
    if (label)
      layout->addWidget(new QLabel(QString::fromLatin1(label), page), at, column - 1);
    auto* box = new plat::TDBEdit(page);
    box->setObjectName(QStringLiteral("edit") + QString::fromLatin1(field));
    box->SetDataSource(source_.get());
    box->SetDataField(field);
    layout->addWidget(box, at, column, 1, span);
    return box;
  };
  auto button = [&](QWidget* page, QGridLayout* layout, const char* name, int at, int column) {
    auto* pressed = new QPushButton(QStringLiteral("..."), page);
    pressed->setObjectName(QString::fromLatin1(name));
    layout->addWidget(pressed, at, column);
    return pressed;
  };
  edit(address, grid, "Vendor no.:", "VendorNo", row++);
  edit(address, grid, "Name:", "VendorName", row++, 1, 3);
  edit(address, grid, "Address:", "AddressLine1", row++, 1, 3);
  edit(address, grid, nullptr, "AddressLine2", row++, 1, 3);
  edit(address, grid, "City", "City", row, 1);
  edit(address, grid, "State/Province/County", "StateProv", row++, 3);
  edit(address, grid, "Zip code", "ZipCode", row, 1)->SetCharCase(plat::ecUpperCase);
  edit(address, grid, "Country", "Country", row++, 3);
  edit(address, grid, "Phone:", "Phone", row, 1);
  btnDial_ = button(address, grid, "btnDial", row++, 2);
  edit(address, grid, "Fax:", "Fax", row++, 1);
  edit(address, grid, "Contact:", "Contact", row++, 1, 3);
  edit(address, grid, "E-Mail:", "EMail", row, 1);
  btnMail_ = button(address, grid, "btnMail", row++, 2);
  edit(address, grid, "Web Page:", "WebPage", row, 1);
  btnWebPage_ = button(address, grid, "btnWebPage", row++, 2);
  auto* suspended = new plat::TDBCheckBox(address);
  suspended->setObjectName(QStringLiteral("chkSuspended"));
  suspended->setText(QStringLiteral("Suspended"));
  suspended->setToolTip(QStringLiteral("Check here to prevent further invoices from being entered"));
  suspended->SetDataSource(source_.get());
  suspended->SetDataField("Suspended");
  grid->addWidget(suspended, row++, 1);
  pages_->addTab(address, QStringLiteral("Address"));

  // Terms, etc.
  auto* terms = new QWidget(pages_);
  auto* termsLayout = new QVBoxLayout(terms);
  auto* termsBox = new QGroupBox(QStringLiteral("Terms"), terms);
  auto* termsGrid = new QGridLayout(termsBox);
  edit(termsBox, termsGrid, "Discount %:", "DiscPC", 0)->setToolTip(QStringLiteral("Default discount %"));
  edit(termsBox, termsGrid, "Discount days:", "DiscDays", 1)
      ->setToolTip(QStringLiteral("Default number of days from invoice date to discount date"));
  edit(termsBox, termsGrid, "Net days:", "NetDays", 2)->setToolTip(QStringLiteral("Vendor's terms"));
  edit(termsBox, termsGrid, "Default number of days to due date:", "DelayDays", 3)
      ->setToolTip(QStringLiteral("Default number of days from invoice date to due date"));
  termsLayout->addWidget(termsBox);
  auto* other = new QGroupBox(QStringLiteral("Other"), terms);
  auto* otherGrid = new QGridLayout(other);
  edit(other, otherGrid, "Tax no./Business no.:", "TaxNo", 0);
  edit(other, otherGrid, "Default Description:", "DefaultInvDescription", 1)
      ->setToolTip(QStringLiteral("Default invoice description"));
  auto lookup = [&](const char* label, const char* name, plat::TDataSource* list, const char* key, const char* shown,
                    int at) {
    otherGrid->addWidget(new QLabel(QString::fromLatin1(label), other), at, 0);
    auto* combo = new plat::TDBLookupComboBox(other);
    combo->setObjectName(QString::fromLatin1(name));
    combo->SetListSource(list);
    combo->SetKeyField(key);
    combo->SetListField(shown);
    combo->SetDataSource(source_.get());
    combo->SetDataField(key);
    otherGrid->addWidget(combo, at, 1);
    return combo;
  };
  cboCurrency_ = lookup("Currency:", "cboCurrency", lookUps.dsCurrency, "CurrencyID", "CurrencyName", 2);
  QPushButton* btnCurrency = button(other, otherGrid, "btnCurrency", 2, 2);
  cboVendorType_ = lookup("Vendor Type:", "cboVendorType", lookUps.dsVendType, "VendorTypeID", "TypeName", 3);
  QPushButton* btnVendorType = button(other, otherGrid, "btnVendorType", 3, 2);
  termsLayout->addWidget(other);
  pages_->addTab(terms, QStringLiteral("Terms, etc."));

  // Contacts.
  auto* contactsPage = new QWidget(pages_);
  auto* contactsLayout = new QVBoxLayout(contactsPage);
  gridContacts_ = new plat::TDBGrid(contactsPage);
  gridContacts_->setObjectName(QStringLiteral("gridContacts"));
  gridContacts_->SetOptions(plat::dgTitles | plat::dgColLines | plat::dgRowLines | plat::dgRowSelect |
                            plat::dgAlwaysShowSelection);
  gridContacts_->SetReadOnly(true);
  gridContacts_->SetDataSource(dsContacts_.get());
  for (auto [field, title] : {std::pair{"LastName", "Last Name"}, std::pair{"FirstName", "First Name"},
                              std::pair{"JobTitle", "Job Title"}, std::pair{"BusinessPhone", "Phone"}})
    gridContacts_->AddColumn(field).SetTitle(title);
  gridContacts_->OnDblClick = [this](plat::TDBGrid&) { btnEditContactClick(); };
  contactsLayout->addWidget(gridContacts_);
  auto* contactButtons = new QHBoxLayout;
  for (auto [name, caption, run] :
       {std::tuple<const char*, const char*, std::function<void()>>{"btnNewContact", "&New",
                                                                    [this] { btnNewContactClick(); }},
        {"btnEditContact", "&Edit", [this] { btnEditContactClick(); }},
        {"btnDeleteContact", "&Delete", [this] { btnDeleteContactClick(); }}}) {
    auto* pressed = new QPushButton(QString::fromLatin1(caption), contactsPage);
    pressed->setObjectName(QString::fromLatin1(name));
    connect(pressed, &QPushButton::clicked, this, [run] { plat::Guard(run); });
    contactButtons->addWidget(pressed);
  }
  contactsLayout->addLayout(contactButtons);
  pages_->addTab(contactsPage, QStringLiteral("Contacts"));

  // Notes.
  auto* notes = new QWidget(pages_);
  auto* notesLayout = new QVBoxLayout(notes);
  auto* memo = new plat::TDBMemo(notes);
  memo->setObjectName(QStringLiteral("memoNotes"));
  memo->SetDataSource(source_.get());
  memo->SetDataField("Notes");
  plat::AddWordWrapPopup(memo);
  notesLayout->addWidget(memo);
  pages_->addTab(notes, QStringLiteral("Notes"));

  connect(btnDial_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnDialClick(); }); });
  connect(btnMail_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnMailClick(); }); });
  connect(btnWebPage_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnWebPageClick(); }); });
  connect(btnCurrency, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnCurrencyClick(); }); });
  connect(btnVendorType, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnVendorTypeClick(); }); });
  connect(pages_, &QTabWidget::currentChanged, this, [this](int page) {
    plat::Guard([&] {
      if (page == 1) {
        OpenIfClosed(*LookUps().tblCurrency);
        OpenIfClosed(*LookUps().tblVendType);
      } else if (page == 2) {
        ShowContacts();
      }
    });
  });
  OpenIfClosed(*lookUps.tblCurrency);
  OpenIfClosed(*lookUps.tblVendType);
  FinishLayout(kHelpContext);
}

TfrmVendor::~TfrmVendor() {
  delete gridContacts_;
  gridContacts_ = nullptr;
  contacts_->Close();
}

void TfrmVendor::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  pages_->setCurrentIndex(0);
  if (plat::TDBEdit* number = Edit("VendorNo"))
    number->setFocus();
}

plat::TDBEdit* TfrmVendor::Edit(const char* field) const {
  return findChild<plat::TDBEdit*>(QStringLiteral("edit") + QString::fromLatin1(field));
}

std::int32_t TfrmVendor::CurrentVendorID() const { return table_->FieldByName("VendorID")->AsInteger(); }

void TfrmVendor::ShowContacts() {
  if (!contacts_->Active())
    contacts_->Open();
  if (!main_.Session().StrictChangeDetection())
    contacts_->Refresh();
  const std::int32_t vendorID = CurrentVendorID();
  contacts_->SetRange({plat::Variant(vendorID)}, {plat::Variant(vendorID)});
  contactsOf_ = vendorID;
}

void TfrmVendor::LocateContact(std::int32_t contactID) {
  ShowContacts();
  contacts_->Locate("ContactID", plat::Variant(contactID), 0);
}

void TfrmVendor::tblVendorNewRecord(plat::TDataSet& vendor) {
  if (const std::optional<TVendorNumbers> numbers = TakeVendorNumbers(main_.Database())) {
    vendor.FieldByName("VendorNo")->SetAsString(numbers->VendorNo);
    vendor.FieldByName("VendorID")->SetAsInteger(numbers->VendorID);
  }
  if (main_.tblCompany && main_.tblCompany->Active() && !main_.tblCompany->IsEmpty()) {
    const std::int32_t currency = main_.tblCompany->FieldByName("DefaultCurrencyID")->AsInteger();
    if (currency > 0)
      vendor.FieldByName("CurrencyID")->SetAsInteger(currency);
  }
  vendor.FieldByName("Suspended")->SetAsBoolean(false);
}

void TfrmVendor::CurrencyValidate(plat::TField& field) {
  if (table_->State() != plat::dsEdit)
    return;
  if (!field.IsNull() && field.AsVariant() == currencyBeforeEdit_)
    return;
  if (VendorInvoiceCount(main_.Database(), table_->FieldByName("VendorID")->AsInteger()) > 0)
    throw plat::Exception("Currency cannot be changed... \rInvoice(s) already exist");
}

void TfrmVendor::DataChanged() {
  if (!btnWebPage_)
    return;
  const std::string name = table_->FieldByName("VendorName")->AsString();
  if (table_->State() == plat::dsInsert)
    setWindowTitle(name.empty() ? QStringLiteral("New Vendor") : plat::ToQString(name));
  else
    setWindowTitle(plat::ToQString(name));
  btnDial_->setEnabled(!table_->FieldByName("Phone")->AsString().empty());
  btnMail_->setEnabled(!table_->FieldByName("EMail")->AsString().empty());
  btnWebPage_->setEnabled(!table_->FieldByName("WebPage")->AsString().empty());
  if (contactsOf_ != -1 && contactsOf_ != CurrentVendorID())
    ShowContacts();
}

void TfrmVendor::CheckBeforePost() {
  auto* number = Edit("VendorNo");
  Required(table_->FieldByName("VendorNo")->AsString().empty(), 0, number, "Vendor no.");
  Required(table_->FieldByName("VendorName")->AsString().empty(), 0, Edit("VendorName"), "Vendor Name");
  TdmLookUps& lookUps = LookUps();
  OpenIfClosed(*lookUps.tblCurrency);
  OpenIfClosed(*lookUps.tblVendType);
  plat::TField* currency = table_->FieldByName("CurrencyID");
  Required(currency->IsNull() || currency->AsInteger() == 0, 1, cboCurrency_, "Currency");
  if (!main_.Session().StrictChangeDetection()) {
    lookUps.tblCurrency->Refresh();
    lookUps.tblVendType->Refresh();
  }
  if (!lookUps.tblCurrency->Locate("CurrencyID", currency->AsVariant(), 0)) {
    pages_->setCurrentIndex(1);
    cboCurrency_->setFocus();
    throw plat::Exception("Currency no longer exists");
  }
  plat::TField* type = table_->FieldByName("VendorTypeID");
  if (type->AsInteger() != 0 && !lookUps.tblVendType->Locate("VendorTypeID", type->AsVariant(), 0)) {
    pages_->setCurrentIndex(1);
    cboVendorType_->setFocus();
    throw plat::Exception("Vendor Type no longer exists");
  }
  // A vendor whose numbering failed has no identifier of its own: one typed
  // number is not enough to store it.
  if (table_->FieldByName("VendorID")->IsNull()) {
    const std::optional<TVendorNumbers> numbers = TakeVendorNumbers(main_.Database());
    if (!numbers) {
      pages_->setCurrentIndex(0);
      number->setFocus();
      throw plat::Exception("Field 'Vendor ID' must have a value");
    }
    table_->FieldByName("VendorID")->SetAsInteger(numbers->VendorID);
  }
}

void TfrmVendor::DuplicateKey() {
  pages_->setCurrentIndex(0);
  Edit("VendorNo")->setFocus();
  throw plat::Exception("Vendor no. must be unique");
}

TfrmVContact* TfrmVendor::btnNewContactClick() {
  gridContacts_->setFocus();
  if (table_->State() == plat::dsInsert) {
    if (plat::MessageDlg("New vendor must be saved before entering contacts...\rSave now?", plat::mtConfirmation,
                         plat::mbYesNo) != plat::mrYes)
      plat::Abort();
    Store();
  }
  auto* dialog = new TfrmVContact(main_);
  dialog->VendorName = table_->FieldByName("VendorName")->AsString();
  dialog->VendorID = CurrentVendorID();
  dialog->NewRecord();
  dialog->show();
  return dialog;
}

TfrmVContact* TfrmVendor::btnEditContactClick() {
  ShowContacts();
  if (contacts_->IsEmpty())
    return btnNewContactClick();
  auto* dialog = new TfrmVContact(main_);
  dialog->VendorName = table_->FieldByName("VendorName")->AsString();
  if (!dialog->EditContact(contacts_->FieldByName("ContactID")->AsInteger())) {
    delete dialog;
    contacts_->Refresh();
    return nullptr;
  }
  dialog->show();
  return dialog;
}

void TfrmVendor::btnDeleteContactClick() {
  ShowContacts();
  if (contacts_->IsEmpty())
    return;
  ConfirmDelete(contacts_->FieldByName("FullName")->AsString());
  contacts_->Delete();
  contacts_->FlushBuffers();
}

void TfrmVendor::btnDialClick() {
  DialNumber(table_->FieldByName("VendorName")->AsString(), table_->FieldByName("Phone")->AsString());
}

void TfrmVendor::btnMailClick() { OpenMail(table_->FieldByName("EMail")->AsString()); }

void TfrmVendor::btnWebPageClick() {
  Desktop().OpenWebPage(WebPageAddress(table_->FieldByName("WebPage")->AsString()));
}

void TfrmVendor::btnCurrencyClick() {
  ShowListOn(main_, "Currencies", "", "frmCurrencies", "tblCurrency", "CurrencyID",
             table_->FieldByName("CurrencyID")->AsVariant());
}

void TfrmVendor::btnVendorTypeClick() {
  ShowListOn(main_, "VendorTypes", "Vendor Types", "frmVendorTypes", "tblVendType", "VendorTypeID",
             table_->FieldByName("VendorTypeID")->AsVariant());
}

}  // namespace qv7
