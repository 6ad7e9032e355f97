/*
 * Keeps salesmen and customer types, each with a list, an entry dialog and a report built on the
 * shared master classes. Customer types add little beyond a name and a delete rule. Salesmen can
 * also be phoned or mailed, from the list's popup or from the dialog, and both ways end in the
 * same two helpers, which read the number or address from the table's current row. A table of
 * phone rows drives the dialog's layout and its button states, and one function forms the full
 * name wherever it is shown, checked or dialed.
 */
#include "app/receivables/SalesmenForm.h"

#include <QAction>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/shell/main/DialerForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/FormSupport.h"

namespace qv7 {

namespace {

// Shared by the list and the dialog. The list shows only four of these fields, but its popup also
// reads EMail from its own table, so that field must stay here.
constexpr const char* kSalesmanFields =
    "SalesmanID;LastName;FirstName;JobTitle;BusinessPhone;BusinessPhoneExt;BusinessPhone2;BusinessPhone2Ext;"
    "HomePhone;Fax;Cellular;Pager;EMail;Notes";

const TMasterListKind kSalesmen = {"Salesmen",
                                   "Salesman",
                                   "tblSalesman",
                                   "FullName",
                                   "SalesmanID",
                                   kSalesmanFields,
                                   "Salesmen &Help",
                                   240,
                                   {{"LastName", "Last Name", 120},
                                    {"FirstName", "First Name", 120},
                                    {"JobTitle", "Job Title", 140},
                                    {"BusinessPhone", "Phone", 110}}};

const TMasterDialogKind kSalesman = {"Salesman",
                                     "New Salesman",
                                     "Salesman",
                                     "tblSalesman",
                                     "SalesmanID",
                                     kSalesmanFields,
                                     "Salesman Name must be unique",
                                     240};

const TMasterListKind kCusTypes = {"Customer Types",
                                   "CusType",
                                   "tblCusType",
                                   "TypeName1",
                                   "CustomerTypeID",
                                   "CustomerTypeID;TypeName",
                                   "Customer Types &Help",
                                   250,
                                   {{"TypeName", "Name", 240}}};

const TMasterDialogKind kCusType = {
    "Customer Type",           "New Customer Type",       "CusType", "tblCusType", "CustomerTypeID",
    "CustomerTypeID;TypeName", "Type Name must be unique", 250};

// Does nothing when the number is empty or no dialer form exists, so callers need not test for
// either.
void DialNumber(const plat::TDataSet& salesman, const char* field) {
  const std::string number = salesman.FieldByName(field)->AsString();
  if (frmDialer && !number.empty())
    frmDialer->Dial(SalesmanFullName(salesman), number);
}

// An empty address is ignored. Otherwise the desktop is handed a mailto link, so the message is
// written in whatever program handles such links.
void MailTo(const plat::TDataSet& salesman) {
  const std::string address = salesman.FieldByName("EMail")->AsString();
  if (!address.empty())
    Desktop().OpenWebPage("mailto:" + address);
}

// The dial buttons of the dialog: the field each dials and its box's label.
struct TPhoneRow {
  // Also the tail of the object names: BusinessPhone gives the box editBusinessPhone and the
  // button btnDialBusinessPhone.
  const char* Field;
  const char* Label;
  const char* ExtField;  // empty: no extension box
  // False leaves the row without a Dial button, as for Fax.
  bool Dials;
};
// The order here is the order of the rows on the page.
constexpr TPhoneRow kPhoneRows[] = {{"BusinessPhone", "Business 1:", "BusinessPhoneExt", true},
                                    {"BusinessPhone2", "Business 2:", "BusinessPhone2Ext", true},
                                    {"Fax", "Fax:", "", false},
                                    {"Cellular", "Cellular:", "", true},
                                    {"Pager", "Pager:", "", true},
                                    {"HomePhone", "Home:", "", true}};

}  // namespace

// With first name Ann and last name Lee the result is "Ann Lee"; with only Lee set it is "Lee",
// because joining with an empty string adds nothing and no blank is put in. Both empty gives an
// empty string, which the dialog's required check relies on. The result is cut to kFullNameLength
// bytes, and a shorter name passes whole.
std::string SalesmanFullName(const plat::TDataSet& salesman) {
  const std::string first = salesman.FieldByName("FirstName")->AsString();
  const std::string last = salesman.FieldByName("LastName")->AsString();
  return (!first.empty() && !last.empty() ? first + " " + last : first + last).substr(0, kFullNameLength);
}

// ---- salesmen ----

TfrmSalesmen::TfrmSalesmen(TfrmQV7& main) : TMasterKindList(main, kSalesmen) {
  // Must come before the two AddPopupItem calls, since it builds the popup they add to.
  BuildWindow();
  QAction* phone = AddPopupItem("popPhone", "Phone", [this] { popPhoneClick(); });
  QAction* mail = AddPopupItem("popEMail", "E-Mail", [this] { popEMailClick(); });
  // The items' states are worked out each time the popup is about to open, so they follow the
  // current row without the list having to track cursor moves. IsEmpty is tested first so that no
  // field is read without a row.
  connect(PopupMenu(), &QMenu::aboutToShow, this, [this, phone, mail] {
    phone->setEnabled(!table_->IsEmpty() && !table_->FieldByName("BusinessPhone")->AsString().empty());
    mail->setEnabled(!table_->IsEmpty() && !table_->FieldByName("EMail")->AsString().empty());
  });
}

TfrmSalesmen::~TfrmSalesmen() = default;

TMasterDialog* TfrmSalesmen::MakeDialog() { return new TfrmSalesman(main_); }

std::unique_ptr<plat::TReport> TfrmSalesmen::MakeReport() { return std::make_unique<TrptSalesmen>(main_.Database()); }

// The question comes before the reference check, so a refusal is seen only after the user has
// confirmed. For Ann Lee it reads "Unable to delete 'Ann Lee'..." and, on the next line, the
// reason given here.
void TfrmSalesmen::tblSalesmanBeforeDelete() {
  const std::string name = SalesmanFullName(*table_);
  ConfirmDelete(name);
  RefuseWhileHeld(name, "Customer", "SalesmanID", table_->FieldByName("SalesmanID")->AsInteger(),
                  "Customer(s) exist for this salesman");
}

void TfrmSalesmen::popPhoneClick() {
  if (!table_->IsEmpty())
    DialNumber(*table_, "BusinessPhone");
}

void TfrmSalesmen::popEMailClick() {
  if (!table_->IsEmpty())
    MailTo(*table_);
}

TfrmSalesman::TfrmSalesman(TfrmQV7& main) : TMasterDialog(main, kSalesman) {
  QFormLayout* form = AddPage("General");
  editFirstName_ = AddEdit(form, "editFirstName", "First Name:", "FirstName");
  AddEdit(form, "editLastName", "Last:", "LastName");
  AddEdit(form, "editJobTitle", "Job Title:", "JobTitle");
  // The page itself is not returned by AddPage, so it is taken from the first edit, to parent the
  // boxes and buttons made by hand below.
  QWidget* page = editFirstName_->parentWidget();
  for (const TPhoneRow& row : kPhoneRows) {
    auto* line = new QHBoxLayout;
    line->addWidget(MakeEdit(page, (std::string("edit") + row.Field).c_str(), row.Field), 1);
    // Tests the first character: an empty ExtField starts with the terminating zero, so no
    // extension box is made.
    if (*row.ExtField) {
      line->addWidget(MakeEdit(page, (std::string("edit") + row.ExtField).c_str(), row.ExtField));
    }
    if (row.Dials) {
      auto* dial = new QPushButton(QStringLiteral("Dial"), page);
      dial->setObjectName(QString::fromLatin1("btnDial") + QString::fromLatin1(row.Field));
      // The field name is captured as a pointer by value. It points to a string literal, so it
      // stays valid after the loop and for the life of the button.
      connect(dial, &QPushButton::clicked, this, [this, field = row.Field] { plat::Guard([&] { Dial(field); }); });
      line->addWidget(dial);
    }
    form->addRow(QString::fromLatin1(row.Label), line);
  }
  auto* mailLine = new QHBoxLayout;
  plat::TDBEdit* mail = MakeEdit(page, "editEMail", "EMail");
  auto* btnEMail = new QPushButton(QStringLiteral("Mail"), page);
  btnEMail->setObjectName(QStringLiteral("btnEMail"));
  connect(btnEMail, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnEMailClick(); }); });
  mailLine->addWidget(mail, 1);
  mailLine->addWidget(btnEMail);
  form->addRow(QStringLiteral("E-Mail:"), mailLine);
  auto* notesPage = new QWidget(pages_);
  auto* notesLayout = new QVBoxLayout(notesPage);
  auto* memoNotes = new plat::TDBMemo(notesPage);
  memoNotes->setObjectName(QStringLiteral("memoNotes"));
  // The memo is not made by MakeEdit, so its name, data source and field are set by hand.
  memoNotes->SetDataSource(source_.get());
  memoNotes->SetDataField("Notes");
  plat::AddWordWrapPopup(memoNotes);
  notesLayout->addWidget(memoNotes);
  pages_->addTab(notesPage, QStringLiteral("Notes"));
  FinishLayout(editFirstName_);
  // Sets the buttons' first states. It has to follow their creation, because DataChanged finds
  // them by object name and passes over those it does not find.
  DataChanged();
}

// Returns null for a field without a button, such as Fax, so callers must test the result.
QPushButton* TfrmSalesman::DialButton(const char* field) const {
  return findChild<QPushButton*>(QString::fromLatin1("btnDial") + QString::fromLatin1(field));
}

std::string TfrmSalesman::RowName() const { return SalesmanFullName(*table_); }

// A button is enabled only while its own field has text, so clearing a number or the address
// disables it.
void TfrmSalesman::DataChanged() {
  for (const TPhoneRow& row : kPhoneRows)
    if (QPushButton* dial = DialButton(row.Field))
      dial->setEnabled(!Text(row.Field).empty());
  if (auto* mail = findChild<QPushButton*>(QStringLiteral("btnEMail")))
    mail->setEnabled(!Text("EMail").empty());
}

void TfrmSalesman::Dial(const char* field) { DialNumber(*table_, field); }

void TfrmSalesman::btnEMailClick() { MailTo(*table_); }

// Either name alone is enough, since the full name is empty only when both are. The first name box
// stands for the pair in the check.
void TfrmSalesman::CheckBeforeStore() { Required(RowName().empty(), editFirstName_, "Salesman Name"); }

// The report sorts by the last and first names run together and upper-cased,
// which can differ from the list's order by last name, then first name.
TrptSalesmen::TrptSalesmen(const kestro::TKESTRODatabase& database)
    : TMasterReport(database, "Salesmen",
                    {"SELECT S.*, UPPER(LastName + FirstName) UpperFullName FROM Salesman S", "ORDER BY UpperFullName"},
                    {{"Name", "", 0, 160, false, false, [](plat::TDataSet& rows) { return SalesmanFullName(rows); }},
                     {"Job Title", "JobTitle", 165, 130},
                     {"Phone", "BusinessPhone", 300, 100},
                     {"Ext.", "BusinessPhoneExt", 405, 45},
                     {"Notes", "Notes", 455, 260, false, true}}) {}

// ---- customer types ----

TfrmCusTypes::TfrmCusTypes(TfrmQV7& main) : TMasterKindList(main, kCusTypes) { BuildWindow(); }

TfrmCusTypes::~TfrmCusTypes() = default;

TMasterDialog* TfrmCusTypes::MakeDialog() { return new TfrmCusType(main_); }

std::unique_ptr<plat::TReport> TfrmCusTypes::MakeReport() { return std::make_unique<TrptCusTypes>(main_.Database()); }

// Same order as for salesmen: the question first, then the refusal while a customer row holds this
// type's identifier.
void TfrmCusTypes::tblCusTypeBeforeDelete() {
  const std::string name = table_->FieldByName("TypeName")->AsString();
  ConfirmDelete(name);
  RefuseWhileHeld(name, "Customer", "CustomerTypeID", table_->FieldByName("CustomerTypeID")->AsInteger(),
                  "Customer(s) exist for this customer type");
}

// The required name check comes from TNameDialog, which uses "Type Name" in its message.
TfrmCusType::TfrmCusType(TfrmQV7& main) : TNameDialog(main, kCusType, "TypeName", "Type Name") {}

TrptCusTypes::TrptCusTypes(const kestro::TKESTRODatabase& database)
    : TMasterReport(database, "Customer Types", {"SELECT * FROM CusType", "ORDER BY TypeName"},
                    {{"Name", "TypeName", 0, 300}}) {}

}  // namespace qv7
