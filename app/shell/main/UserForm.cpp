/*
 * Edits one user's row through data-aware controls bound to a table the dialog owns. The
 * constructor opens the table, hooks its events and builds the pages from UserRightsPages; NewUser
 * or EditUser then picks the row, and has to be called before the dialog is of use. Check boxes
 * and the name box write to the row by themselves, while the password box is unbound and is
 * carried over only in Store. OK and the closing question both store through Store and give up
 * through Abandon, so the two ways out keep the same rules.
 */
#include "app/shell/main/UserForm.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/shell/main/QV7Form.h"
#include "app/shell/main/Security.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/EngineError.h"
#include "engine/components/KESTRODataSet.h"
#include "engine/components/KESTROSession.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

constexpr int kEngineKeyViolation = 9729;

}  // namespace

// Drives both the check boxes and the All and None buttons; a page's position here is the number
// those buttons pass on. Field must be the exact field name in the table and also forms the
// control's name, "BankRec" giving "chkBankRec". The caption may differ from it: "GL Totals" edits
// GLBalances.
const std::vector<TRightsPage>& UserRightsPages() {
  static const std::vector<TRightsPage> pages = {
      {"General",
       {{"Your Company", "YourCompany"},
        {"Banks", "Banks"},
        {"Bank Book", "BankBook"},
        {"Bank Reconciliation", "BankRec"},
        {"Currencies", "Currencies"},
        {"Pack/Repair", "PackRepair"},
        {"Import", "Import"},
        {"Security", "Security"}}},
      {"AP",
       {{"Vendors", "Vendors"},
        {"AP Invoices", "APInvoices"},
        {"AP Cheques", "APCheques"},
        {"AP Reports", "APReports"},
        {"Vendor Types", "VendorTypes"}}},
      {"AR",
       {{"Customers", "Customers"},
        {"AR Invoices", "ARInvoices"},
        {"AR Payments", "ARPayments"},
        {"AR Reports", "ARReports"},
        {"Salesmen", "Salesmen"},
        {"Customer Types", "CustomerTypes"},
        {"Taxes", "Taxes"}}},
      {"GL",
       {{"GL Accounts", "GLAccounts"},
        {"JVs", "JVs"},
        {"GL Budget", "GLBudget"},
        {"GL Reports", "GLReports"},
        {"GL Totals", "GLBalances"},
        {"GL History", "GLHistory"}}},
      {"Inventory",
       {{"Items", "Items"},
        {"Physical Count", "PhysicalCount"},
        {"Adjustments", "InvAdjustments"},
        {"Inventory Reports", "InvReports"},
        {"Item Types", "ItemTypes"},
        {"Warehouses", "Warehouses"},
        {"Inventory Totals", "InvTotals"},
        {"Inventory History", "InvHistory"}}},
      {"PO's",
       {{"Purchase Orders", "PurchaseOrders"},
        {"Purchase Receipts", "InvReceipts"},
        {"Purchase Order Reports", "POReports"},
        {"Vendor Items", "VendorItems"}}},
      {"SO's",
       {{"Sales Orders", "SalesOrders"},
        {"Shipments", "Shipments"},
        {"Sales Order Reports", "SOReports"},
        {"Carriers", "Carriers"},
        {"Price Lists", "PriceLists"},
        {"Prices", "Prices"}}},
      {"Sales Analysis", {{"Sales History", "SalesHistory"}, {"Sales Reports", "SalesReports"}}},
      {"Mfg",
       {{"Manufacturing Orders", "MfgOrders"},
        {"Manufacturing Receipts", "MfgReceipts"},
        {"Manufacturing Reports", "MfgReports"},
        {"Resources", "Resources"}}},
  };
  return pages;
}

TfrmUser::TfrmUser(TfrmQV7& main, std::unique_ptr<plat::TDataSet> table)
    : main_(main), table_(std::move(table)), dsUser_(std::make_unique<plat::TDataSource>()) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("User"));
  table_->SetName("tblUsers");
  if (!table_->Active())
    table_->Open();
  table_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  // A new user holds no right until one is ticked.
  table_->OnNewRecord = [](plat::TDataSet& ds) {
    for (const TRight& right : kRights)
      ds.FieldByName(right.Name)->SetAsBoolean(false);
  };
  if (!main_.Session().StrictChangeDetection())
    table_->Refresh();
  dsUser_->SetName("dsUser");
  dsUser_->SetDataSet(table_.get());
  // Runs on moves and edits of the row, so the title follows the name without the buttons having
  // to set it.
  dsUser_->OnDataChange = [this](plat::TDataSource&, plat::TField*) { UpdateCaption(); };

  auto* layout = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("PageControl1"));
  layout->addWidget(pages_);
  const std::vector<TRightsPage>& rightsPages = UserRightsPages();
  for (int index = 0; index < static_cast<int>(rightsPages.size()); ++index) {
    const TRightsPage& page = rightsPages[static_cast<std::size_t>(index)];
    auto* sheet = new QWidget(pages_);
    auto* sheetLayout = new QVBoxLayout(sheet);
    // The name and password boxes exist once, on the first page; the other pages hold rights only.
    if (index == 0) {
      auto* names = new QGridLayout;
      names->addWidget(new QLabel(QStringLiteral("User Name:"), sheet), 0, 0);
      editUserName_ = new plat::TDBEdit(sheet);
      editUserName_->setObjectName(QStringLiteral("editUserName"));
      editUserName_->SetDataSource(dsUser_.get());
      editUserName_->SetDataField("UserName");
      names->addWidget(editUserName_, 0, 1);
      names->addWidget(new QLabel(QStringLiteral("Password:"), sheet), 1, 0);
      editPassword_ = new QLineEdit(sheet);
      editPassword_->setObjectName(QStringLiteral("editPassword"));
      editPassword_->setEchoMode(QLineEdit::Password);
      editPassword_->setMaxLength(30);
      editPassword_->setValidator(new plat::TWin1252Validator(editPassword_));
      // Typing a password is a change of the row like any other.
      connect(editPassword_, &QLineEdit::textEdited, this, [this] {
        plat::Guard([&] {
          if (table_->State() == plat::dsBrowse)
            table_->Edit();
          UpdateCaption();
        });
      });
      names->addWidget(editPassword_, 1, 1);
      sheetLayout->addLayout(names);
    }
    auto* group = new QGroupBox(QStringLiteral("Allow access to"), sheet);
    auto* groupLayout = new QGridLayout(group);
    int row = 0;
    for (const TRightBox& right : page.Boxes) {
      auto* box = new plat::TDBCheckBox(group);
      box->setObjectName(QString::fromLatin1("chk") + QString::fromLatin1(right.Field));
      box->setText(QString::fromLatin1(right.Caption));
      box->SetDataSource(dsUser_.get());
      box->SetDataField(right.Field);
      groupLayout->addWidget(box, row++, 0);
      // Kept so that CheckBox can find a control by its field name.
      boxes_.emplace_back(right.Field, box);
    }
    auto* all = new QPushButton(QStringLiteral("&All"), group);
    auto* none = new QPushButton(QStringLiteral("&None"), group);
    all->setObjectName(QStringLiteral("btnAll%1").arg(index));
    none->setObjectName(QStringLiteral("btnNone%1").arg(index));
    // The index is captured by value, since the loop variable is gone by the time the button is
    // clicked.
    connect(all, &QPushButton::clicked, this, [this, index] { plat::Guard([&] { btnAllClick(index); }); });
    connect(none, &QPushButton::clicked, this, [this, index] { plat::Guard([&] { btnNoneClick(index); }); });
    groupLayout->addWidget(all, 0, 1);
    groupLayout->addWidget(none, 1, 1);
    sheetLayout->addWidget(group);
    pages_->addTab(sheet, QString::fromLatin1(page.Caption));
  }
  auto* bar = new QHBoxLayout;
  bar->addStretch();
  auto* ok = new QPushButton(QStringLiteral("&OK"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  connect(ok, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(cancel, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnCancelClick(); }); });
  bar->addWidget(ok);
  bar->addWidget(cancel);
  layout->addLayout(bar);
  plat::PrepareWindow(this, ScreenScale);
  plat::EnableEnterAsNextControl(this);
  UpdateCaption();
}

// QWidget's own destructor would delete the children only after the members, dsUser_ among them,
// were destroyed. Direct children are enough, as each takes its own children with it.
TfrmUser::~TfrmUser() {
  // The controls' links go before the data source they point at.
  for (QObject* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    delete child;
  if (table_)
    table_->Close();
}

void TfrmUser::NewUser() { table_->Insert(); }

bool TfrmUser::EditUser(const std::string& userName) { return table_->Locate("UserName", plat::Variant(userName), 0); }

// Answers null for a field that no page lists.
plat::TDBCheckBox* TfrmUser::CheckBox(const std::string& field) const {
  for (const auto& [name, box] : boxes_)
    if (name == field)
      return box;
  return nullptr;
}

// Only a row in browse needs Edit; a new row is already open for changes and must stay an insert.
// The values stay in the row until Store posts them, so Cancel undoes them. Page 7 sets
// SalesHistory and SalesReports; a page outside 0 to 8 raises from at().
void TfrmUser::SetRights(int page, bool value) {
  if (table_->State() == plat::dsBrowse)
    table_->Edit();
  for (const TRightBox& right : UserRightsPages().at(static_cast<std::size_t>(page)).Boxes)
    table_->FieldByName(right.Field)->SetAsBoolean(value);
}

void TfrmUser::btnAllClick(int page) { SetRights(page, true); }
void TfrmUser::btnNoneClick(int page) { SetRights(page, false); }

void TfrmUser::UpdateCaption() {
  // The data source can report a change before the name box is built; the constructor calls this
  // again at its end to make up for it.
  if (!editUserName_ || !table_->Active())
    return;
  const std::string name = table_->FieldByName("UserName")->AsString();
  // "New User" stands only while both the name and the password box are empty.
  setWindowTitle(name.empty() && editPassword_->text().isEmpty() ? QStringLiteral("New User") : plat::ToQString(name));
}

// Looks at the field and not at the box, so UpdateRecord has to run first to bring the typed name
// into the row.
void TfrmUser::dsUserUpdateData() {
  if (table_->FieldByName("UserName")->AsString().empty()) {
    editUserName_->setFocus();
    throw kestro::Exception("Field 'User Name' must have a value");
  }
}

void TfrmUser::btnOKClick() {
  Store();
  // Set only after Store has succeeded: if Store raises, the dialog stays open and a later close
  // still asks about the changes. Once set, it tells closeEvent that the matter is settled.
  closing_ = true;
  close();
}

// A row in browse has nothing to store, so OK then merely closes. Otherwise the order matters:
// controls into the row, name check, password key, post, and only then the clean-up and the call
// to OnStored.
void TfrmUser::Store() {
  const plat::TDataSetState state = table_->State();
  if (state == plat::dsEdit || state == plat::dsInsert) {
    table_->UpdateRecord();
    dsUserUpdateData();
    const std::string typed = plat::FromQString(editPassword_->text());
    // An empty box leaves the Password field untouched, which is how an existing password survives
    // an edit of the rights.
    if (!typed.empty())
      table_->FieldByName("Password")->SetAsString(HashPassword(typed));
    try {
      table_->Post();
    } catch (const kestro::EKESTROEngineError& e) {
      // Only a taken name gets its own wording; other engine errors pass on unchanged.
      if (e.ErrorCode() != kEngineKeyViolation)
        throw;
      editUserName_->setFocus();
      throw kestro::Exception("User already exists");
    }
    // Comes after Post on purpose: when the post fails the typed password is still in the box, and
    // the next OK uses it again.
    editPassword_->clear();
    // Flushing exists only on the engine's own datasets; with another kind of table the cast gives
    // null and Post alone has to do.
    if (auto* engineTable = dynamic_cast<kestro::TKESTRODataSet*>(table_.get()))
      engineTable->FlushBuffers();
    const std::string name = table_->FieldByName("UserName")->AsString();
    if (OnStored) {
      try {
        OnStored(name);
      } catch (...) {
        // Finding the user in the list is a courtesy; the row is stored.
      }
    }
  }
}

void TfrmUser::btnCancelClick() {
  Abandon();
  closing_ = true;
  close();
}

// The typed password is not part of the row, so Cancel does not remove it; left in the box it
// would count as a change.
void TfrmUser::Abandon() {
  table_->Cancel();
  editPassword_->clear();
}

bool TfrmUser::FormCloseQuery() {
  const plat::TDataSetState state = table_->State();
  if (state == plat::dsInsert) {
    // Brings text still in the controls into the row, so that Modified takes it into account. A
    // new row without changes or a typed password is then dropped without a question.
    table_->UpdateRecord();
    if (!table_->Modified() && editPassword_->text().isEmpty()) {
      table_->Cancel();
      return true;
    }
  } else if (state != plat::dsEdit) {
    return true;
  }
  // Reached by a row in edit, even if no value differs, and by a new row with content. Store may
  // raise here as it does under OK.
  return plat::CloseQuerySaveChanges([this] { Store(); }, [this] { Abandon(); });
}

void TfrmUser::closeEvent(QCloseEvent* event) {
  plat::AnswerCloseEvent(event, closing_, [this] { return FormCloseQuery(); });
}

void TfrmUser::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The name box is on the first page, so that page must be in front before the box can take the
  // focus.
  pages_->setCurrentIndex(0);
  editUserName_->setFocus();
}

}  // namespace qv7
