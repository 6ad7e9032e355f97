/*
 * Builds the vendor dialog from two constant descriptions, which tell the shared party dialog and
 * the shared contacts page which tables, fields and windows to use, and adds the pages for terms,
 * contacts and notes. The boxes are bound through source_ to the record in table_, which the
 * checks before a post and the contacts page read as well. The contacts page calls back into the
 * dialog for the vendor's identifier, its insert state and a save, because a contact row needs a
 * vendor to belong to. The lookup tables for currency and type are shared, so they are opened on
 * demand and not closed here.
 */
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
#include "app/payables/EntryBoxes.h"
#include "app/payables/PartyList.h"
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
// The fields bound on the pages below and those read in CheckBeforePost are all named here; keep
// the list in step when a box is added.
constexpr const char* kVendorFields =
    "VendorID;VendorNo;VendorName;AddressLine1;AddressLine2;City;StateProv;ZipCode;Country;Contact;Phone;Fax;EMail;"
    "WebPage;Notes;TaxNo;DefaultInvDescription;DiscPC;DiscDays;NetDays;DelayDays;CurrencyID;VendorTypeID;Suspended";

// NextNumber and NextID name the same VendCtl columns that TakeVendorNumbers passes in
// VendorRecord.cpp, so renaming a column means changing both places.
const TPartyDialogKind kVendor = {
    .Window = "frmVendor",
    .Caption = "Vendor",
    .NewCaption = "New Vendor",
    .Table = "Vendor",
    .Fields = kVendorFields,
    .KeyField = "VendorID",
    .NumberField = "VendorNo",
    .NumberLabel = "Vendor no.:",
    .NameField = "VendorName",
    .Counter = "VendCtl",
    .NextNumber = "NextVendorNo",
    .NextID = "NextVendorID",
    .Unique = "Vendor no. must be unique",
    .NoID = "Vendor ID",
    .List = "frmVendors",
    .ListTable = "tblVendor",
    .Invoices = "APInv",
    .WebPageToStore = WebPageToStore,
};

// FullName, the label field, is not among Fields: it is calculated and reaches the table through
// the AddFields callback in the constructor. The columns shown must be in Fields; ContactID and
// EMail are read but get no column.
const TOwnedRowsKind kVendorContactsPage = {
    .Table = "VContact",
    .Fields = "VendorID;ContactID;LastName;FirstName;JobTitle;BusinessPhone;EMail",
    .IndexName = "VendorIDFullName",
    .KeyField = "ContactID",
    .LabelField = "FullName",
    .Grid = "gridContacts",
    .Buttons = "Contact",
    .SaveFirst = "New vendor must be saved before entering contacts...\rSave now?",
    .Columns = {{"LastName", "Last Name"}, {"FirstName", "First Name"}, {"JobTitle", "Job Title"},
                {"BusinessPhone", "Phone"}},
};

}  // namespace

// The order of the addTab calls matters: the tab handler below and CheckBeforePost address Terms
// as page 1 and Contacts as page 2. A tab inserted before them would open the wrong tables and
// turn to the wrong page on an error.
TfrmVendor::TfrmVendor(TfrmQV7& main) : TPartyDialog(main, kVendor) {
  TdmLookUps& lookUps = LookUps();

  // Terms, etc.
  auto* terms = new QWidget(pages_);
  auto* termsLayout = new QVBoxLayout(terms);
  auto* termsBox = new QGroupBox(QStringLiteral("Terms"), terms);
  auto* termsGrid = new QGridLayout(termsBox);
  // A borrowed pointer; source_ keeps the ownership and has to outlive the boxes bound to it.
  plat::TDataSource* source = source_.get();
  AddFieldBox(termsGrid, source, "Discount %:", "DiscPC", 0)->setToolTip(QStringLiteral("Default discount %"));
  AddFieldBox(termsGrid, source, "Discount days:", "DiscDays", 1)
      ->setToolTip(QStringLiteral("Default number of days from invoice date to discount date"));
  AddFieldBox(termsGrid, source, "Net days:", "NetDays", 2)->setToolTip(QStringLiteral("Vendor's terms"));
  AddFieldBox(termsGrid, source, "Default number of days to due date:", "DelayDays", 3)
      ->setToolTip(QStringLiteral("Default number of days from invoice date to due date"));
  termsLayout->addWidget(termsBox);
  auto* other = new QGroupBox(QStringLiteral("Other"), terms);
  auto* otherGrid = new QGridLayout(other);
  AddFieldBox(otherGrid, source, "Tax no./Business no.:", "TaxNo", 0);
  AddFieldBox(otherGrid, source, "Default Description:", "DefaultInvDescription", 1)
      ->setToolTip(QStringLiteral("Default invoice description"));
  cboCurrency_ =
      AddLookupBox(otherGrid, source, "Currency:", "cboCurrency", lookUps.dsCurrency, "CurrencyID", "CurrencyName", 2);
  // The two numbers are grid row and column: 2, 2 puts this button beside the currency box in row
  // 2, and 3, 2 below puts the other beside the vendor type box in row 3.
  AddDotsButton(otherGrid, "btnCurrency", 2, 2, [this] { btnCurrencyClick(); });
  cboVendorType_ = AddLookupBox(otherGrid, source, "Vendor Type:", "cboVendorType", lookUps.dsVendType,
                                "VendorTypeID", "TypeName", 3);
  AddDotsButton(otherGrid, "btnVendorType", 3, 2, [this] { btnVendorTypeClick(); });
  termsLayout->addWidget(other);
  pages_->addTab(terms, QStringLiteral("Terms, etc."));

  // Contacts.
  contacts_ = new TOwnedRowsPage(main_, pages_, kVendorContactsPage,
                                 {.ID = [this] { return CurrentID(); },
                                  .IsNew = [this] { return table_->State() == plat::dsInsert; },
                                  .Store = [this] { Store(); },
                                  .MakeDialog =
                                      [this] {
                                        // Runs each time the page needs a dialog, so name and
                                        // identifier come from the record as it is then, not as it
                                        // was when the page was built. btnNewContactClick and
                                        // btnEditContactClick cast the result back to
                                        // TfrmVContact, so this must go on making that type.
                                        auto* dialog = new TfrmVContact(main_);
                                        dialog->OwnerName = table_->FieldByName("VendorName")->AsString();
                                        dialog->OwnerID = CurrentID();
                                        return static_cast<TRecordDialog*>(dialog);
                                      },
                                  .AddFields = [](kestro::TKESTROTable& rows) { AddContactFullName(rows); }});
  pages_->addTab(contacts_, QStringLiteral("Contacts"));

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

  // Connected after the last addTab, so adding the pages does not run it and contacts_ is set by
  // the time it does. Contact rows are read when their tab is shown. The work sits inside Guard
  // because an exception must not leave a slot into Qt's event loop.
  connect(pages_, &QTabWidget::currentChanged, this, [this](int page) {
    plat::Guard([&] {
      if (page == 1) {
        OpenIfClosed(*LookUps().tblCurrency);
        OpenIfClosed(*LookUps().tblVendType);
      } else if (page == 2) {
        contacts_->ShowRows();
      }
    });
  });
  OpenIfClosed(*lookUps.tblCurrency);
  OpenIfClosed(*lookUps.tblVendType);
  FinishLayout(kHelpContext);
}

TfrmVendor::~TfrmVendor() = default;

// The table name is ignored, since contacts are the only owned rows this class lists.
void TfrmVendor::LocateRow(const std::string&, std::int32_t id) { contacts_->LocateRow(id); }

void TfrmVendor::DataChanged() {
  TPartyDialog::DataChanged();
  // Null until the constructor has made the contacts page; a data change that arrives earlier has
  // no page to tell.
  if (contacts_)
    contacts_->OwnerChanged();
}

// The first failed check decides the message: number, name, currency, then vendor type. The two
// text checks come first because they need no lookup table.
void TfrmVendor::CheckBeforePost() {
  auto* number = Edit("VendorNo");
  Required(table_->FieldByName("VendorNo")->AsString().empty(), 0, number, "Vendor no.");
  Required(table_->FieldByName("VendorName")->AsString().empty(), 0, Edit("VendorName"), "Vendor Name");
  TdmLookUps& lookUps = LookUps();
  OpenIfClosed(*lookUps.tblCurrency);
  OpenIfClosed(*lookUps.tblVendType);
  plat::TField* currency = table_->FieldByName("CurrencyID");
  // An identifier of 0 counts as no currency, just like null. The 1 is the page that holds the
  // box, as the 0 above is for number and name.
  Required(currency->IsNull() || currency->AsInteger() == 0, 1, cboCurrency_, "Currency");
  // Without strict change detection the lookup tables may still show rows that another workstation
  // has deleted, so they are re-read before the searches below rely on them.
  if (!main_.Session().StrictChangeDetection()) {
    lookUps.tblCurrency->Refresh();
    lookUps.tblVendType->Refresh();
  }
  if (!lookUps.tblCurrency->Locate("CurrencyID", currency->AsVariant(), 0)) {
    // The page is turned first, because a box on a hidden tab cannot take the focus at once.
    pages_->setCurrentIndex(1);
    cboCurrency_->setFocus();
    throw plat::Exception("Currency no longer exists");
  }
  plat::TField* type = table_->FieldByName("VendorTypeID");
  // The vendor type is optional: 0 passes without a search, while 7, say, must still be found in
  // tblVendType.
  if (type->AsInteger() != 0 && !lookUps.tblVendType->Locate("VendorTypeID", type->AsVariant(), 0)) {
    pages_->setCurrentIndex(1);
    cboVendorType_->setFocus();
    throw plat::Exception("Vendor Type no longer exists");
  }
  // A vendor whose numbering failed has no identifier of its own: one typed
  // number is not enough to store it.
  NumberIfNeeded();
}

// The cast holds because MakeDialog creates nothing but TfrmVContact; a null result stays null.
TfrmVContact* TfrmVendor::btnNewContactClick() { return static_cast<TfrmVContact*>(contacts_->btnNewClick()); }

TfrmVContact* TfrmVendor::btnEditContactClick() { return static_cast<TfrmVContact*>(contacts_->btnEditClick()); }

void TfrmVendor::btnDeleteContactClick() { contacts_->btnDeleteClick(); }

void TfrmVendor::btnCurrencyClick() {
  ShowListOn(main_, "Currencies", "", "frmCurrencies", "tblCurrency", "CurrencyID",
             table_->FieldByName("CurrencyID")->AsVariant());
}

void TfrmVendor::btnVendorTypeClick() {
  ShowListOn(main_, "VendorTypes", "Vendor Types", "frmVendorTypes", "tblVendType", "VendorTypeID",
             table_->FieldByName("VendorTypeID")->AsVariant());
}

}  // namespace qv7
