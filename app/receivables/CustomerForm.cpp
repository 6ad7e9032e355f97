/*
 * Builds the customer dialog on the general party dialog: this code adds the ship-to, terms,
 * sales, contacts and notes pages, the new customer's defaults and the checks made before saving.
 * Most boxes are bound straight to the customer record through source_, so their values need no
 * copying. Ship-to addresses and contacts live in tables of their own and are handled by two
 * TOwnedRowsPage objects, which ask this form for the owner's identifier and can have a new
 * customer stored first. Lookup tables are opened when a page first needs them, so CheckBeforePost
 * opens them itself before it searches them.
 */
#include "app/receivables/CustomerForm.h"

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/MasterList.h"
#include "app/ledger/PickerSupport.h"
#include "app/payables/EntryBoxes.h"
#include "app/payables/PartyList.h"
#include "app/payables/VendorRecord.h"
#include "app/receivables/CustomerRecord.h"
#include "app/receivables/ShiptoForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/DBLookupComboBox.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

constexpr int kHelpContext = 210;
// The customer fields this dialog works with, separated by semicolons. The boxes bound below and
// the fields read in the checks are all among them.
constexpr const char* kCustomerFields =
    "CustomerID;CustomerNo;CustomerName;AddressLine1;AddressLine2;City;StateProv;ZipCode;Country;Contact;Phone;Fax;"
    "EMail;WebPage;Tax1ID;Tax2ID;Tax1ExemptionNo;Tax2ExemptionNo;TaxNo;CurrencyID;CreditLimit;DiscPC;DiscDays;"
    "NetDays;COD;Prepayment;Suspended;PrintStatement;AllowBackorders;SalesmanID;CustomerTypeID;PriceListID;"
    "CustomerMessage;Notes";

// Tells the general party dialog which table, key, number, counter and list to work with, and
// which messages to show. WebPageToStore is the one entry that is a function and not a text.
const TPartyDialogKind kCustomer = {
    .Window = "frmCustomer",
    .Caption = "Customer",
    .NewCaption = "New Customer",
    .Table = "Customer",
    .Fields = kCustomerFields,
    .KeyField = "CustomerID",
    .NumberField = "CustomerNo",
    .NumberLabel = "Customer no.",
    .NameField = "CustomerName",
    .Counter = "CustCtl",
    .NextNumber = "NextCustomerNo",
    .NextID = "NextCustomerID",
    .Unique = "Customer no. must be unique",
    .NoID = "Customer no.",
    .List = "frmCustomers",
    .ListTable = "tblCustomer",
    .Invoices = "ARInv",
    .WebPageToStore = CustomerWebPageToStore,
};

// DefaultShipto has no column of its own but is among the fields because the grid's drawing
// handler reads it to pick the bold row.
const TOwnedRowsKind kShiptoPage = {
    .Table = "Shipto",
    .Fields = "ShiptoID;CustomerID;ShipToName;ShipToAddressLine1;ShipToAddressLine2;ShipToCity;DefaultShipto",
    .IndexName = "CustomerIDShipToName",
    .KeyField = "ShiptoID",
    .LabelField = "ShipToName",
    .Grid = "grdShipto",
    .Buttons = "Shipto",
    .SaveFirst = "New customer must be saved before entering ship-to addresses...\rSave now?",
    .Columns = {{"ShipToName", "Name"},
                {"ShipToAddressLine1", "Address Line 1"},
                {"ShipToAddressLine2", "Line 2"},
                {"ShipToCity", "City"}},
};

// EMail is loaded without a column, for the pop-up's E-Mail command. FullName, the label field, is
// not among the table's fields listed here: AddContactFullName adds it when the page sets up its
// rows.
const TOwnedRowsKind kContactsPage = {
    .Table = "CContact",
    .Fields = "CustomerID;ContactID;LastName;FirstName;JobTitle;BusinessPhone;EMail",
    .IndexName = "CustomerIDFullName",
    .KeyField = "ContactID",
    .LabelField = "FullName",
    .Grid = "grdContacts",
    .Buttons = "Contact",
    .SaveFirst = "New customer must be saved before entering contacts...\rSave now?",
    .Columns = {{"LastName", "Last Name"}, {"FirstName", "First Name"}, {"JobTitle", "Job Title"},
                {"BusinessPhone", "Phone"}},
};

// The master-list buttons: the right and caption of the access check, the
// list and its table component, the customer's field.
struct TMasterButton {
  const char* Button;
  const char* Right;
  const char* Caption;
  const char* Window;
  const char* Table;
  const char* Key;
  const char* Field;
};
// Both tax buttons open the same list by the same key, TaxID, and differ only in the customer
// field they start from. In the other rows key and field have the same name.
const TMasterButton kMasterButtons[] = {
    {"btnCurrency", "Currencies", "", "frmCurrencies", "tblCurrency", "CurrencyID", "CurrencyID"},
    {"btnTax1", "Taxes", "", "frmTaxes", "tblTax", "TaxID", "Tax1ID"},
    {"btnTax2", "Taxes", "", "frmTaxes", "tblTax", "TaxID", "Tax2ID"},
    {"btnSalesman", "Salesmen", "", "frmSalesmen", "tblSalesman", "SalesmanID", "SalesmanID"},
    {"btnCustomerType", "CustomerTypes", "Customer Types", "frmCusTypes", "tblCusType", "CustomerTypeID",
     "CustomerTypeID"},
    {"btnPriceList", "PriceLists", "Price Lists", "frmPriceLists", "tblPriceLst", "PriceListID", "PriceListID"},
};

// Raises Message with Page in front and Box focused.
[[noreturn]] void Refuse(QTabWidget* pages, int page, QWidget* box, const std::string& message) {
  // The page is brought forward before the focus is set, since a box on a hidden page could not
  // show it. The box may be null, and then only the page changes. The exception stops the save
  // that was under way.
  pages->setCurrentIndex(page);
  if (box)
    box->setFocus();
  throw plat::Exception(message);
}

}  // namespace

TfrmCustomer::TfrmCustomer(TfrmQV7& main) : TPartyDialog(main, kCustomer) {
  TdmLookUps& lookUps = LookUps();
  plat::TDataSource* source = source_.get();

  // Ship-to and contacts: the owner is this customer.
  auto owner = [this](auto make, std::function<void(kestro::TKESTROTable&)> addFields) {
    return TOwnedRowsOwner{.ID = [this] { return CurrentCustomerID(); },
                           .IsNew = [this] { return table_->State() == plat::dsInsert; },
                           .Store = [this] { Store(); },
                           .MakeDialog = make,
                           .AddFields = std::move(addFields)};
  };
  // Each dialog is given the customer's name and identifier before it is handed over, as a ship-to
  // record has to belong to an owner.
  shiptos_ = new TOwnedRowsPage(main_, pages_, kShiptoPage, owner([this]() -> TRecordDialog* {
                                  auto* dialog = new TfrmShipto(main_);
                                  dialog->OwnerCustomerName = Text("CustomerName");
                                  dialog->OwnerCustomerID = CurrentCustomerID();
                                  return dialog;
                                }, {}));
  // The default ship-to stands out in bold.
  shiptos_->Grid()->OnDrawColumnCell = [this](plat::TDBGrid& grid, plat::TGridCellCanvas& canvas, const QRect& rect,
                                              int dataCol, plat::TColumn& column, unsigned state) {
    // The flag comes from the ship-to record and not from the column being drawn, so every cell of
    // the default row turns bold. The font is set before the default drawing, which then uses it.
    canvas.Font.setBold(tblShipto().FieldByName("DefaultShipto")->AsBoolean());
    grid.DefaultDrawColumnCell(canvas, rect, dataCol, column, state);
  };
  // Page numbers such as pgShipto and pgTerms are used as tab indexes, so the order in which tabs
  // are added here must agree with them.
  pages_->addTab(shiptos_, QStringLiteral("Ship-to"));

  // Terms, etc.
  auto* terms = new QWidget(pages_);
  auto* termsLayout = new QVBoxLayout(terms);
  auto* termsBox = new QGroupBox(QStringLiteral("Terms"), terms);
  auto* termsGrid = new QGridLayout(termsBox);
  AddFieldBox(termsGrid, source, "Discount %:", "DiscPC", 0)
      ->setToolTip(QStringLiteral("Discount % for prompt payment"));
  AddFieldBox(termsGrid, source, "Discount days:", "DiscDays", 1)
      ->setToolTip(QStringLiteral("Number of days from invoice date during which time discount allowed"));
  AddFieldBox(termsGrid, source, "Net days:", "NetDays", 2);
  AddFieldBox(termsGrid, source, "Credit Limit:", "CreditLimit", 3);
  // The four boxes above fill rows 0 to 3, so the check boxes go on from row 4.
  int row = 4;
  for (auto [label, field, name, hint] : {std::tuple{"C.O.D.:", "COD", "chkCOD", "Cash On Delivery"},
                                          std::tuple{"Prepayment:", "Prepayment", "chkPrepayment", ""}}) {
    auto* check = new plat::TDBCheckBox(termsBox);
    check->setObjectName(QString::fromLatin1(name));
    check->setText(QString::fromLatin1(label));
    check->setToolTip(QString::fromLatin1(hint));
    check->SetDataSource(source);
    check->SetDataField(field);
    termsGrid->addWidget(check, row++, 1);
  }
  termsLayout->addWidget(termsBox);
  auto* other = new QGroupBox(QStringLiteral("Other"), terms);
  auto* otherGrid = new QGridLayout(other);
  AddLookupBox(otherGrid, source, "Currency:", "cboCurrency", lookUps.dsCurrency, "CurrencyID", "CurrencyName", 0);
  // The button's name is also the key into kMasterButtons. A name spelled differently there would
  // leave the button doing nothing.
  AddDotsButton(otherGrid, "btnCurrency", 0, 2, [this] { MasterListClick("btnCurrency"); });
  AddFieldBox(otherGrid, source, "Message:", "CustomerMessage", 1)
      ->setToolTip(QStringLiteral("Message to print on invoices and statements"));
  auto* statement = new plat::TDBCheckBox(other);
  statement->setObjectName(QStringLiteral("chkPrintStatement"));
  statement->setText(QStringLiteral("Print Stmt:"));
  statement->SetDataSource(source);
  statement->SetDataField("PrintStatement");
  otherGrid->addWidget(statement, 2, 1);
  termsLayout->addWidget(other);
  pages_->addTab(terms, QStringLiteral("Terms, etc."));

  // Sales.
  auto* sales = new QWidget(pages_);
  auto* salesLayout = new QVBoxLayout(sales);
  auto* taxes = new QGroupBox(QStringLiteral("Taxes"), sales);
  auto* taxGrid = new QGridLayout(taxes);
  // The tax boxes name the lookup key separately because the customer's field is Tax1ID or Tax2ID,
  // while the tax table calls its key TaxID. The other lookup boxes need no such argument, as both
  // sides share one name.
  AddLookupBox(taxGrid, source, "Tax 1:", "cboTax1", lookUps.dsTax, "Tax1ID", "TaxName", 0, "TaxID");
  AddDotsButton(taxGrid, "btnTax1", 0, 2, [this] { MasterListClick("btnTax1"); });
  AddFieldBox(taxGrid, source, "Exemption no.:", "Tax1ExemptionNo", 0, 4);
  AddLookupBox(taxGrid, source, "Tax 2:", "cboTax2", lookUps.dsTax, "Tax2ID", "TaxName", 1, "TaxID");
  AddDotsButton(taxGrid, "btnTax2", 1, 2, [this] { MasterListClick("btnTax2"); });
  AddFieldBox(taxGrid, source, "Exemption no.:", "Tax2ExemptionNo", 1, 4);
  AddFieldBox(taxGrid, source, "Tax no./Business no.:", "TaxNo", 2);
  salesLayout->addWidget(taxes);
  auto* masters = new QGroupBox(QStringLiteral("Other"), sales);
  auto* masterGrid = new QGridLayout(masters);
  AddLookupBox(masterGrid, source, "Salesman:", "cboSalesman", lookUps.dsSalesman, "SalesmanID", "FullName", 0);
  AddDotsButton(masterGrid, "btnSalesman", 0, 2, [this] { MasterListClick("btnSalesman"); });
  AddLookupBox(masterGrid, source, "Customer Type:", "cboCustomerType", lookUps.dsCusType, "CustomerTypeID",
               "TypeName", 1);
  AddDotsButton(masterGrid, "btnCustomerType", 1, 2, [this] { MasterListClick("btnCustomerType"); });
  AddLookupBox(masterGrid, source, "Price List:", "cboPriceList", lookUps.dsPriceLst, "PriceListID", "PriceListName",
               2);
  AddDotsButton(masterGrid, "btnPriceList", 2, 2, [this] { MasterListClick("btnPriceList"); });
  auto* backorders = new plat::TDBCheckBox(masters);
  backorders->setObjectName(QStringLiteral("chkAllowBackorders"));
  backorders->setText(QStringLiteral("Allow Backorders:"));
  backorders->SetDataSource(source);
  backorders->SetDataField("AllowBackorders");
  masterGrid->addWidget(backorders, 3, 1);
  salesLayout->addWidget(masters);
  pages_->addTab(sales, QStringLiteral("Sales"));

  // Contacts, with Phone and E-Mail in the grid's pop-up.
  contacts_ = new TOwnedRowsPage(main_, pages_, kContactsPage,
                                 owner([this]() -> TRecordDialog* {
                                   auto* dialog = new TfrmCContact(main_);
                                   dialog->OwnerName = Text("CustomerName");
                                   dialog->OwnerID = CurrentCustomerID();
                                   return dialog;
                                 },
                                       [](kestro::TKESTROTable& rows) { AddContactFullName(rows); }));
  // Widths of their own, scaled: the dialog's width is fitted to them.
  for (auto [column, width] : {std::pair{0, 110}, std::pair{1, 110}, std::pair{2, 140}, std::pair{3, 110}})
    contacts_->Grid()->Column(column).SetWidth(Scaled(width));
  // With this policy a right click raises customContextMenuRequested, which is connected below to
  // open the pop-up.
  contacts_->Grid()->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* popup = new QMenu(contacts_);
  AddListCommands(contacts_, popup,
                  {{"popNewContact", "New", [this] { btnNewContactClick(); }},
                   {"popEditContact", "Edit", [this] { btnEditContactClick(); }},
                   {"popDeleteContact", "Delete", [this] { btnDeleteContactClick(); }},
                   {"popContactPhone", "Phone", [this] { popContactPhoneClick(); }},
                   {"popContactEMail", "E-Mail", [this] { popContactEMailClick(); }}});
  // Set each time the menu opens, because the current contact may have changed. Phone needs a
  // business phone and E-Mail an address; with no contact at all both are disabled, and the fields
  // are not read.
  connect(popup, &QMenu::aboutToShow, this, [this] {
    const bool row = !tblCContact().IsEmpty();
    findChild<QAction*>(QStringLiteral("popContactPhone"))
        ->setEnabled(row && !tblCContact().FieldByName("BusinessPhone")->AsString().empty());
    findChild<QAction*>(QStringLiteral("popContactEMail"))
        ->setEnabled(row && !tblCContact().FieldByName("EMail")->AsString().empty());
  });
  // The signal gives the point within the grid, whereas the menu wants a position on the screen.
  connect(contacts_->Grid(), &QWidget::customContextMenuRequested, this,
          [this, popup](const QPoint& at) { popup->exec(contacts_->Grid()->mapToGlobal(at)); });
  pages_->addTab(contacts_, QStringLiteral("Contacts"));

  AddNotesPage(pages_, source, "Notes");

  // Connected after all the tabs are in place, so adding them does not set off PageControl1Change
  // and open tables early.
  connect(pages_, &QTabWidget::currentChanged, this,
          [this](int page) { plat::Guard([&] { PageControl1Change(page); }); });
  FinishLayout(kHelpContext);
}

TfrmCustomer::~TfrmCustomer() = default;

void TfrmCustomer::showEvent(QShowEvent* event) {
  TPartyDialog::showEvent(event);
  if (fitted_)
    return;
  // The fitting is done at the first showing only, so a size the user has chosen since is kept
  // when the dialog is shown again.
  fitted_ = true;
  // The contacts page is hidden behind the address page: laid out at the
  // address page's size, its grid tells how many pixels a row more or less
  // takes. Fifteen contact rows, or fourteen when fifteen leave the address
  // page more than 35 pixels of blank below its web page box.
  QWidget* address = pages_->widget(pgAddress);
  plat::TDBGrid* grid = contacts_->Grid();
  contacts_->ensurePolished();  // its buttons' heights as shown
  contacts_->layout()->invalidate();
  // Lays out, measures and resizes until the grid fits, in at most four passes. Several may be
  // needed because a new width can add or remove the horizontal scroll bar, which changes the
  // height that the same number of rows takes.
  auto fitTo = [&](int rows) {
    for (int pass = 0; pass < 4; ++pass) {
      contacts_->setGeometry(address->geometry());
      contacts_->layout()->setGeometry(QRect(QPoint(), address->size()));
      grid->layout()->setGeometry(grid->contentsRect());  // the view's width decides the horizontal scroll bar
      // The width fits the contacts' columns.
      int columns = 0;
      for (int c = 0; c < grid->ColumnCount(); ++c)
        if (grid->Column(c).Visible())
          columns += grid->Column(c).Width();
      // Counts only growth: columns of 470 in a view 420 wide with a frame of 1 lack 470 - 418 =
      // 52 pixels. Columns that already fit give 0 and never make the dialog narrower.
      const int wider = std::max(0, columns - (grid->View()->width() - 2 * grid->View()->frameWidth()));
      if (wider == 0 && grid->height() == grid->HeightForRows(rows))
        return;
      // The dialog changes by the grid's difference: a grid of 200 that needs 240 makes the window
      // 40 higher.
      resize(width() + wider, height() - grid->height() + grid->HeightForRows(rows));
    }
  };
  fitTo(15);
  QWidget* webPage = Edit("WebPage");
  // Measures from the bottom edge of the web page box to the end of the page. With a page 400 high
  // and the box ending at 350, the blank is 50, more than 35, so one row is given up.
  if (address->height() - webPage->mapTo(address, QPoint(0, webPage->height())).y() > 35)
    fitTo(14);
  plat::RestoreSizeOnDoubleClick(this, findChild<QWidget*>(QStringLiteral("Panel1")));
}

void TfrmCustomer::ShowShiptoPage() {
  pages_->setCurrentIndex(pgShipto);
  shiptos_->Grid()->setFocus();
  // Called directly because setCurrentIndex sends no signal when the ship-to page is already in
  // front, and the rows would then not be loaded.
  PageControl1Change(pgShipto);
}

// Opens or loads what the chosen page shows, so a dialog closed after a look at the address page
// has not opened the other tables. It does not turn the page itself, which lets CheckBeforePost
// use it just to open the sales tables.
void TfrmCustomer::PageControl1Change(int page) {
  TdmLookUps& lookUps = LookUps();
  if (page == pgShipto) {
    shiptos_->ShowRows();
  } else if (page == pgTerms) {
    OpenIfClosed(*lookUps.tblCurrency);
  } else if (page == pgSales) {
    for (plat::TDataSet* table : {lookUps.tblSalesman, lookUps.tblCusType, lookUps.tblPriceLst, lookUps.tblTax})
      OpenIfClosed(*table);
  } else if (page == pgContacts) {
    contacts_->ShowRows();
  }
}

// Gives null when no lookup box has that name, which Refuse allows for.
plat::TDBLookupComboBox* TfrmCustomer::Lookup(const char* name) const {
  return findChild<plat::TDBLookupComboBox*>(QString::fromLatin1(name));
}

// Any table name other than "Shipto" is taken to mean the contacts.
void TfrmCustomer::LocateRow(const std::string& table, std::int32_t id) {
  (table == "Shipto" ? shiptos_ : contacts_)->LocateRow(id);
}

void TfrmCustomer::NewDefaults(plat::TDataSet& customer) {
  // The default price list is read only when the company table exists, is open and holds a record.
  // Otherwise the customer starts without one.
  if (main_.tblCompany && main_.tblCompany->Active() && !main_.tblCompany->IsEmpty()) {
    const std::int32_t priceList = main_.tblCompany->FieldByName("DfltPriceListID")->AsInteger();
    // A default of 0 or less means none is set, so the field is left untouched.
    if (priceList > 0)
      customer.FieldByName("PriceListID")->SetAsInteger(priceList);
  }
  // The four flags are given a definite value, so that a new record does not leave them null. With
  // PrintStatement true a new customer is included in the AR statements from the start.
  for (const char* field : {"COD", "Prepayment"})
    customer.FieldByName(field)->SetAsBoolean(false);
  for (const char* field : {"PrintStatement", "AllowBackorders"})
    customer.FieldByName(field)->SetAsBoolean(true);
}

void TfrmCustomer::DataChanged() {
  TPartyDialog::DataChanged();
  // The base class can report a change while the constructor is still building the pages.
  // contacts_ is created after shiptos_, so once it is set both pages exist.
  if (!contacts_)
    return;
  shiptos_->OwnerChanged();
  contacts_->OwnerChanged();
}

// Missing values are refused first, then choices whose master record is gone, and the customer is
// numbered last. A refusal on the way therefore uses up no number. Each refusal leads the user to
// the page and box concerned.
void TfrmCustomer::CheckBeforePost() {
  plat::TDBEdit* number = Edit("CustomerNo");
  Required(Text("CustomerNo").empty(), pgAddress, number, "Customer no.");
  Required(Text("CustomerName").empty(), pgAddress, Edit("CustomerName"), "Customer Name");
  TdmLookUps& lookUps = LookUps();
  // The Terms page may never have been shown, in which case its currency table is still closed.
  OpenIfClosed(*lookUps.tblCurrency);
  plat::TField* currency = table_->FieldByName("CurrencyID");
  // A currency of 0 counts as missing, the same as null.
  Required(currency->IsNull() || currency->AsInteger() == 0, pgTerms, Lookup("cboCurrency"), "Currency");
  PageControl1Change(pgSales);
  // Without strict change detection the open tables may still show rows that another user has
  // deleted, and the searches below would find them. They are therefore read again first.
  if (!main_.Session().StrictChangeDetection())
    for (plat::TDataSet* table : {lookUps.tblSalesman, lookUps.tblCusType, lookUps.tblPriceLst, lookUps.tblCurrency})
      table->Refresh();
  const struct {
    const char* Field;
    plat::TDataSet* Table;
    const char* Box;
    const char* Message;
  } masters[] = {
      {"SalesmanID", lookUps.tblSalesman, "cboSalesman", "Salesman no longer exists"},
      {"CustomerTypeID", lookUps.tblCusType, "cboCustomerType", "Customer Type no longer exists"},
      {"PriceListID", lookUps.tblPriceLst, "cboPriceList", "Price List no longer exists"},
  };
  for (const auto& master : masters) {
    plat::TField* field = table_->FieldByName(master.Field);
    // Null and 0 both mean nothing was chosen, which is allowed for these three. One name serves
    // for the customer's field and the master's key, as the two are called the same. A successful
    // search also moves the lookup table to the record found.
    if (!field->IsNull() && field->AsInteger() != 0 && !master.Table->Locate(master.Field, field->AsVariant(), 0))
      Refuse(pages_, pgSales, Lookup(master.Box), master.Message);
  }
  // The currency is checked apart from the others because it is required and its box is on the
  // Terms page.
  if (!lookUps.tblCurrency->Locate("CurrencyID", currency->AsVariant(), 0))
    Refuse(pages_, pgTerms, Lookup("cboCurrency"), "Currency no longer exists");
  // A customer whose numbering failed has no identifier of its own: it is
  // numbered now, or refused as if its number were missing.
  NumberIfNeeded();
}

// The casts here and below hold because each page gets its dialogs from the maker given in the
// constructor: TfrmShipto for the ship-to page, TfrmCContact for the contacts. A null result stays
// null.
TfrmShipto* TfrmCustomer::btnNewShiptoClick() { return static_cast<TfrmShipto*>(shiptos_->btnNewClick()); }
TfrmShipto* TfrmCustomer::btnEditShiptoClick() { return static_cast<TfrmShipto*>(shiptos_->btnEditClick()); }
void TfrmCustomer::btnDeleteShiptoClick() { shiptos_->btnDeleteClick(); }
TfrmCContact* TfrmCustomer::btnNewContactClick() { return static_cast<TfrmCContact*>(contacts_->btnNewClick()); }
TfrmCContact* TfrmCustomer::btnEditContactClick() { return static_cast<TfrmCContact*>(contacts_->btnEditClick()); }
void TfrmCustomer::btnDeleteContactClick() { contacts_->btnDeleteClick(); }

void TfrmCustomer::popContactPhoneClick() {
  // Without a contact there is no current row to read a name or number from, so nothing is
  // dialled.
  if (!tblCContact().IsEmpty())
    DialNumber(tblCContact().FieldByName("FullName")->AsString(),
               tblCContact().FieldByName("BusinessPhone")->AsString());
}

void TfrmCustomer::popContactEMailClick() {
  if (!tblCContact().IsEmpty())
    OpenMail(tblCContact().FieldByName("EMail")->AsString());
}

// Finds the button's row in kMasterButtons and opens that list on the record the customer now
// refers to, so "btnTax2" opens the taxes at the value of Tax2ID. A name not in the table does
// nothing.
void TfrmCustomer::MasterListClick(const std::string& button) {
  for (const TMasterButton& master : kMasterButtons)
    if (button == master.Button)
      ShowListOn(main_, master.Right, master.Caption, master.Window, master.Table, master.Key,
                 table_->FieldByName(master.Field)->AsVariant());
}

}  // namespace qv7
