/*
 * Edits one vendor contact on a General and a Notes page, on top of TRecordDialog, and offers
 * name, dialling and mail helpers as free functions. The constructor prepares the fields and
 * handlers, opens the table, then builds the bound controls. DataChanged renews the title and
 * enables the buttons from the current row, and CheckBeforePost demands a name. After a store,
 * open windows of the same vendor are moved to the contact. VendorID and VendorName must be set
 * before a new contact is begun.
 */
#include "app/payables/VContactForm.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/ledger/EntrySupport.h"
#include "app/shell/main/DialerForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// Indexed by the dial buttons' numbers, so the order must match the rows with a button in the
// constructor's phones table; Fax has none.
constexpr const char* kPhoneFields[] = {"BusinessPhone", "BusinessPhone2", "Cellular", "Pager", "HomePhone"};

}  // namespace

// "Ann" and "Lee" give "Ann Lee"; a single name comes back without a space, and two empty ones
// give an empty text.
std::string ContactFullName(const std::string& firstName, const std::string& lastName) {
  if (!firstName.empty() && !lastName.empty())
    return firstName + " " + lastName;
  return firstName.empty() ? lastName : firstName;
}

// The table needs FirstName and LastName fields, and its OnCalcFields handler is replaced, so a
// caller cannot keep another one there.
void AddContactFullName(plat::TDataSet& contacts) {
  contacts.AddField<plat::TStringField>("FullName", plat::fkCalculated, kFullNameLength);
  contacts.OnCalcFields = [](plat::TDataSet& ds) {
    ds.FieldByName("FullName")->SetAsString(
        ContactFullName(ds.FieldByName("FirstName")->AsString(), ds.FieldByName("LastName")->AsString()));
  };
}

// Does nothing while there is no dialer window.
void DialNumber(const std::string& name, const std::string& number) {
  if (frmDialer)
    frmDialer->Dial(name, number);
}

void OpenMail(const std::string& address) { Desktop().OpenWebPage("mailto:" + address); }

TfrmVContact::TfrmVContact(TfrmQV7& main)
    : TRecordDialog(main, LedgerTable(main.Database(), "tblVContact", "VContact.DAT"), "ContactID") {
  AddSchemaFields(*table_, "VContact",
                  "VendorID;ContactID;LastName;FirstName;JobTitle;BusinessPhone;BusinessPhoneExt;BusinessPhone2;"
                  "BusinessPhone2Ext;HomePhone;Fax;Cellular;Pager;EMail;Notes");
  AddContactFullName(*table_);
  // VendorID is read when the record is begun, not now, so one dialog can serve several vendors in
  // turn.
  table_->OnNewRecord = [this](plat::TDataSet& ds) { ds.FieldByName("VendorID")->SetAsInteger(VendorID); };
  // The vendor is taken from the stored row. A failure in one window is swallowed inside the loop,
  // so the remaining windows still get the contact.
  OnStored = [this](std::int32_t contactID) {
    const std::int32_t vendorID = table_->FieldByName("VendorID")->AsInteger();
    for (QWidget* window : QApplication::topLevelWidgets()) {
      // Ten characters are the length of "frmVendor_": "frmVendor" and "frmVendor_2" pass, while
      // "frmVendorList" is cut to "frmVendorL" and does not.
      const QString name = window->objectName().left(10);
      auto* vendor = dynamic_cast<TVendorWindow*>(window);
      if (vendor && (name == QStringLiteral("frmVendor") || name == QStringLiteral("frmVendor_")) &&
          vendor->CurrentVendorID() == vendorID) {
        try {
          vendor->LocateContact(contactID);
        } catch (...) {
          // A window that cannot show the contact keeps its row.
        }
      }
    }
  };
  OpenTable();

  auto* general = new QWidget(pages_);
  auto* grid = new QGridLayout(general);
  auto edit = [&](const char* field, int row, int column, int span = 1) {
    auto* box = new plat::TDBEdit(general);
    box->setObjectName(QStringLiteral("edit") + QString::fromLatin1(field));
    box->SetDataSource(source_.get());
    box->SetDataField(field);
    grid->addWidget(box, row, column, 1, span);
    return box;
  };
  auto label = [&](const char* text, int row, int column) {
    grid->addWidget(new QLabel(QString::fromLatin1(text), general), row, column);
  };
  auto button = [&](const char* name, int row) {
    auto* pressed = new QPushButton(QStringLiteral("..."), general);
    pressed->setObjectName(QString::fromLatin1(name));
    grid->addWidget(pressed, row, 4);
    return pressed;
  };
  label("First Name:", 0, 0);
  edit("FirstName", 0, 1);
  label("Last:", 0, 2);
  edit("LastName", 0, 3);
  label("Job Title:", 1, 0);
  edit("JobTitle", 1, 1, 3);
  const struct {
    const char* Label;
    const char* Field;
    const char* Ext;
    const char* Button;
  } phones[] = {{"Business 1:", "BusinessPhone", "BusinessPhoneExt", "btnDialBusinessPhone"},
                {"Business 2:", "BusinessPhone2", "BusinessPhone2Ext", "btnDialBusinessPhone2"},
                {"Fax:", "Fax", nullptr, nullptr},
                {"Cellular:", "Cellular", nullptr, "btnDialCellular"},
                {"Pager:", "Pager", nullptr, "btnDialPager"},
                {"Home:", "HomePhone", nullptr, "btnDialHomePhone"}};
  int row = 2;
  // Counts only rows with a button, apart from the grid row: Fax is skipped, so Cellular, the
  // fourth phone, gets dial index 2. The handler copies its index because the counter moves on.
  std::size_t dial = 0;
  for (const auto& phone : phones) {
    label(phone.Label, row, 0);
    edit(phone.Field, row, 1);
    if (phone.Ext) {
      label("Ext:", row, 2);
      edit(phone.Ext, row, 3);
    }
    if (phone.Button) {
      QPushButton* pressed = button(phone.Button, row);
      const std::size_t index = dial++;
      dial_[index] = pressed;
      connect(pressed, &QPushButton::clicked, this, [this, index] { plat::Guard([&] { btnDialClick(index); }); });
    }
    ++row;
  }
  label("E-Mail:", row, 0);
  edit("EMail", row, 1, 3);
  btnMail_ = button("btnMail", row);
  connect(btnMail_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnMailClick(); }); });
  pages_->addTab(general, QStringLiteral("General"));

  auto* notes = new QWidget(pages_);
  auto* notesLayout = new QVBoxLayout(notes);
  memoNotes_ = new plat::TDBMemo(notes);
  memoNotes_->setObjectName(QStringLiteral("memoNotes"));
  memoNotes_->SetDataSource(source_.get());
  memoNotes_->SetDataField("Notes");
  popWordWrap_ = plat::AddWordWrapPopup(memoNotes_);
  notesLayout->addWidget(memoNotes_);
  pages_->addTab(notes, QStringLiteral("Notes"));
  FinishLayout(0);
}

plat::TDBEdit* TfrmVContact::Edit(const char* field) const {
  return findChild<plat::TDBEdit*>(QStringLiteral("edit") + QString::fromLatin1(field));
}

bool TfrmVContact::EditContact(std::int32_t contactID) { return EditRecord(plat::Variant(contactID)); }

void TfrmVContact::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  pages_->setCurrentIndex(0);
  if (plat::TDBEdit* first = Edit("FirstName"))
    first->setFocus();
}

void TfrmVContact::DataChanged() {
  // The table is opened before the controls are made. The mail button is created after the dial
  // buttons, so once it is there they are too.
  if (!btnMail_)
    return;
  const std::string fullName = table_->FieldByName("FullName")->AsString();
  // "New Contact" stands only while the row has neither an identifier nor a name; a new row with
  // the name "Ann Lee" is already titled by it.
  if (table_->FieldByName("ContactID")->AsInteger() != 0 || !fullName.empty())
    setWindowTitle(plat::ToQString(fullName + " at " + VendorName));
  else
    setWindowTitle(plat::ToQString("New Contact at " + VendorName));
  for (std::size_t i = 0; i < dial_.size(); ++i)
    dial_[i]->setEnabled(!table_->FieldByName(kPhoneFields[i])->AsString().empty());
  btnMail_->setEnabled(!table_->FieldByName("EMail")->AsString().empty());
}

// Either name is enough; the post is refused only when both are empty.
void TfrmVContact::CheckBeforePost() {
  Required(table_->FieldByName("FirstName")->AsString().empty() && table_->FieldByName("LastName")->AsString().empty(),
           0, Edit("FirstName"), "Contact Name");
}

void TfrmVContact::DuplicateKey() { throw plat::Exception("Contact must be unique"); }

// Phone is an index into kPhoneFields, so 4 dials HomePhone. The extension is not passed on.
void TfrmVContact::btnDialClick(std::size_t phone) {
  DialNumber(table_->FieldByName("FullName")->AsString(), table_->FieldByName(kPhoneFields[phone])->AsString());
}

void TfrmVContact::btnMailClick() { OpenMail(table_->FieldByName("EMail")->AsString()); }

void TfrmVContact::popWordWrapClick() { popWordWrap_->trigger(); }

}  // namespace qv7
