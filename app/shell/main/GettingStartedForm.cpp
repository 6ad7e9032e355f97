/*
 * Drives the wizard over rows that are inserted when the window is made and posted only at the
 * end. The constructor opens the tables, inserts the pending rows and binds the edits to them
 * through data sources. btnNextClick checks the current page before GoTo shows the next, and on
 * the last page runs Finish, which adds the accounts, links the rows to them and posts everything
 * in one transaction. If that fails, Finish rebuilds the pending rows from values it saved first.
 * The destructor cancels whatever is still pending.
 */
#include "app/shell/main/GettingStartedForm.h"

#include <QDate>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <utility>
#include <vector>

#include "app/shell/main/CompanyTable.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "engine/library/system/Exception.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/Variant.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

// Finish writes the ids 1 to 6, 8, 12 and 16 into the currency, company, bank and tax rows, and
// kRetainedEarningsAccount picks 14, so renumbering an account means changing those too. The size
// is fixed: a line removed without lowering kStartingAccountCount would leave a zeroed entry that
// Finish still tries to write.
constexpr TStartingAccount kStartingAccounts[kStartingAccountCount] = {
    {1, "1006", "", 1},
    {2, "1112", "Accounts Receivable", 1},
    {3, "2032", "Accounts Payable", 2},
    {4, "4000", "Sales", 3},
    {5, "4999", "Cash Discounts", 3},
    {6, "9030", "Purchase Discounts", 4},
    {7, "1113", "Exchange on Foreign Receivables", 1},
    {8, "1200", "Inventory", 1},
    {9, "1721", "Equipment", 1},
    {10, "1821", "Accumulated Depreciation Equipment", 2},
    {11, "2034", "Exchange on Foreign Payables", 2},
    {12, "2040", "Sales Tax Payable", 2},
    {13, "2050", "Accrued Income Tax Payable", 2},
    {14, "3110", "Retained Earnings", 5},
    {15, "3111", "Salary", 4},
    {16, "5000", "Cost of Goods Sold", 4},
    {17, "5110", "Auto Supplies", 4},
    {18, "5111", "Office Supplies", 4},
    {19, "5112", "Courier", 4},
    {20, "5113", "Telephone", 4},
    {21, "5114", "Postage", 4},
    {22, "5115", "Banking Charges", 4},
    {23, "5116", "Meals and Entertainment", 4},
    {24, "5117", "Travelling", 4},
    {25, "5118", "Professional Fees", 4},
    {26, "5119", "Business Taxes and Licenses", 4},
    {27, "5120", "Charitable Donations", 4},
    {28, "5121", "Courses and Training", 4},
    {29, "5122", "Dues and Memberships", 4},
    {30, "5123", "Magazines and Books", 4},
    {31, "5124", "Promo and Gifts", 4},
    {32, "6000", "Rent on Building", 4},
    {33, "6001", "Business Use of Home", 4},
    {34, "6002", "Electricity", 4},
    {35, "6003", "Insurance", 4},
    {36, "6004", "Water", 4},
    {37, "6005", "Property Taxes", 4},
    {38, "7121", "Depreciation Equipment", 4},
    {39, "7130", "Gain/Loss Disposal of Assets", 4},
    {40, "7820", "Misc Income and Expense", 4},
    {41, "9020", "Gain/Loss Foreign Exchange", 4},
    {42, "9025", "Bad Debts", 4},
    {43, "9075", "Income Tax", 4},
};
// The account's id, not its number: entry 14 is "3110". It is the one account that Finish flags as
// retained earnings.
constexpr int kRetainedEarningsAccount = 14;

// The tables as the transaction names them, in the order Finish writes them.
const std::vector<std::string> kFinishTables = {"GLAccnt", "Currency", "Company", "Bank",
                                                "Tax",     "Warehse",  "Carrier", "PriceLst"};

plat::TField* F(kestro::TKESTROTable& table, const char* field) { return table.FieldByName(field); }

// The values a pending row holds, to put it back after a rolled-back Finish.
using TRowValues = std::vector<std::pair<std::string, plat::Variant>>;
// Takes every field in field order, ids and empty fields included, so that the row can be rebuilt
// after its table has been closed.
TRowValues ValuesOf(plat::TDataSet& table) {
  TRowValues values;
  for (int i = 0; i < table.FieldCount(); ++i)
    values.emplace_back(table.Fields().Fields(i)->FieldName(), table.Fields().Fields(i)->Value());
  return values;
}

}  // namespace

// Points at the first of kStartingAccountCount entries; there is no end marker, so callers must
// count.
const TStartingAccount* StartingAccounts() { return kStartingAccounts; }

// The wizard's own table components. Members are destroyed in reverse order, so the data sources,
// declared last, go before the tables they point at.
struct TfrmGettingStarted::TTables {
  std::unique_ptr<kestro::TKESTROTable> Company = MakeCompanyTable("tblCompany", "Company.DAT");
  std::unique_ptr<kestro::TKESTROTable> Currency = MakeCompanyTable("tblCurrency", "Currency.DAT");
  std::unique_ptr<kestro::TKESTROTable> Bank = MakeCompanyTable("tblBank", "Bank.DAT");
  std::unique_ptr<kestro::TKESTROTable> Tax = MakeCompanyTable("tblTax", "Tax.DAT");
  std::unique_ptr<kestro::TKESTROTable> GLAccnt = MakeCompanyTable("tblGLAccnt", "GLAccnt.DAT");
  std::unique_ptr<kestro::TKESTROTable> Warehse = MakeCompanyTable("tblWarehse", "Warehse.DAT");
  std::unique_ptr<kestro::TKESTROTable> Carrier = MakeCompanyTable("tblCarrier", "Carrier.DAT");
  std::unique_ptr<kestro::TKESTROTable> PriceLst = MakeCompanyTable("tblPriceLst", "PriceLst.DAT");
  plat::TDataSource dsCompany, dsCurrency, dsBank, dsTax;

  // Keeps the order of kFinishTables.
  std::vector<kestro::TKESTROTable*> All() const {
    return {GLAccnt.get(), Currency.get(), Company.get(), Bank.get(),
            Tax.get(),     Warehse.get(),  Carrier.get(), PriceLst.get()};
  }
  // Finish saves and restores the rows by their position in this list.
  std::vector<kestro::TKESTROTable*> Pending() const { return {Company.get(), Currency.get(), Bank.get(), Tax.get()}; }

  // The pending rows as FormCreate makes them.
  void InsertCompany() {
    Company->Insert();
    F(*Company, "CompanyNo")->SetAsInteger(1);
    F(*Company, "FiscalYear")->SetAsInteger(QDate::currentDate().year());
    F(*Company, "APInvPONumbers")->SetAsBoolean(false);
    F(*Company, "APInvDescriptions")->SetAsBoolean(false);
    // Names a price list that does not exist yet: Finish adds it with id 1 as "Main".
    F(*Company, "DfltPriceListID")->SetAsInteger(1);
  }
  void InsertOthers() {
    Currency->Insert();
    F(*Currency, "CurrencyID")->SetAsInteger(1);
    // Only a proposal: the bank page shows it in an edit, where it can be changed but not left
    // empty.
    F(*Currency, "CurrencyName")->SetAsString("US Dollars");
    Bank->Insert();
    F(*Bank, "BankID")->SetAsInteger(1);
    Tax->Insert();
    F(*Tax, "TaxID")->SetAsInteger(1);
  }
};

TfrmGettingStarted::TfrmGettingStarted(TfrmQV7& main, QWidget* parent)
    : QDialog(parent), main_(main), tables_(std::make_unique<TTables>()) {
  setObjectName(QStringLiteral("frmGettingStarted"));
  setWindowTitle(QStringLiteral("New Company Wizard"));
  // The handler below keeps this reference, which stays good because the tables live on the heap
  // as long as tables_ does.
  TTables& t = *tables_;
  // tblCompanyNewRecord
  t.Company->OnNewRecord = [&t](plat::TDataSet&) {
    F(*t.Company, "ARInvoiceStyle")->SetAsInteger(0);
    F(*t.Company, "ARInvoiceCopies")->SetAsInteger(1);
    F(*t.Company, "ApplicationVersion")->SetAsString(kProgramVersion);
  };
  // A table must be open before a row can be inserted. If one Open raises, the constructor fails,
  // the destructor body does not run and tables_ alone frees the components.
  for (kestro::TKESTROTable* table : t.All())
    table->Open();
  t.dsCompany.SetDataSet(t.Company.get());
  t.dsCurrency.SetDataSet(t.Currency.get());
  t.dsBank.SetDataSet(t.Bank.get());
  t.dsTax.SetDataSet(t.Tax.get());
  t.InsertCompany();
  t.InsertOthers();

  auto* layout = new QVBoxLayout(this);
  pages_ = new QStackedWidget(this);
  layout->addWidget(pages_);
  // Pages must be made in the order of TPage, because Page and GoTo use the stack index as the
  // enum value: company 0, bank 1, tax 2, finish 3. A null heading gives a page without a title.
  auto page = [&](const char* name, const char* heading) {
    auto* panel = new QWidget(pages_);
    panel->setObjectName(QString::fromLatin1(name));
    auto* box = new QVBoxLayout(panel);
    if (heading) {
      auto* label = new QLabel(QString::fromLatin1(heading), panel);
      QFont bold = label->font();
      bold.setBold(true);
      label->setFont(bold);
      box->addWidget(label);
    }
    auto* form = new QFormLayout;
    box->addLayout(form);
    box->addStretch();
    pages_->addWidget(panel);
    return std::make_pair(panel, form);
  };
  auto edit = [&](std::pair<QWidget*, QFormLayout*> on, const char* label, plat::TDataSource& source, const char* field,
                  const char* hint) {
    auto* box = new plat::TDBEdit(on.first);
    // Edit finds the box again by this name, so a field may appear on one page only.
    box->setObjectName(QString::fromLatin1(field));
    box->SetDataSource(&source);
    box->SetDataField(field);
    box->setToolTip(QString::fromLatin1(hint));
    // A null label still makes a row with an empty caption, which puts the further address lines
    // under the first.
    on.second->addRow(label ? QString::fromLatin1(label) : QString(), box);
    return box;
  };
  auto company = page("PanelCompany", "Please enter your company information...");
  edit(company, "Company Name:", t.dsCompany, "CompanyName", "The name of your company");
  edit(company, "Address:", t.dsCompany, "AddressLine1", "The address of your company");
  edit(company, nullptr, t.dsCompany, "AddressLine2", "The address of your company");
  edit(company, nullptr, t.dsCompany, "AddressLine3", "The address of your company");
  edit(company, "Fiscal Year:", t.dsCompany, "FiscalYear",
       "Current Fiscal Year: the calendar year of your last fiscal period")
      ->setMaxLength(4);
  auto bank = page("PanelCurrency", "Your main bank account is...");
  // This page fills two rows, bank and currency, so its checks read both tables.
  edit(bank, "Bank Name:", t.dsBank, "BankName", "The name of your main bank account");
  edit(bank, "Currency:", t.dsCurrency, "CurrencyName", "The currency of your main bank account");
  auto tax = page("panelTax", "Sales tax you collect (if applicable)...");
  edit(tax, "Tax Name:", t.dsTax, "TaxName", "Tax Name  (example: GST or VAT)");
  edit(tax, "Rate %:", t.dsTax, "Rate", "Tax Rate %  (example: 7)");
  auto finish = page("PanelFinish", nullptr);
  for (const QString& text :
       {QStringLiteral("You have now entered all the basic information to begin using ") +
            QString::fromLatin1(kApplicationTitle) + QStringLiteral("."),
        QStringLiteral("A sample chart of accounts will now be added. You can add, modify, or delete GL accounts to "
                       "suit the needs of your company."),
        QStringLiteral("You can also add more bank accounts, currencies, and taxes.  See on-line Help.")}) {
    auto* label = new QLabel(text, finish.first);
    label->setWordWrap(true);
    finish.second->addRow(label);
  }

  auto* bar = new QHBoxLayout;
  bar->addStretch();
  auto button = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromLatin1(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    bar->addWidget(b);
    return b;
  };
  btnBack_ = button("btnBack", "< &Back");
  btnNext_ = button("btnNext", "&Next >");
  btnCancel_ = button("btnCancel", "Cancel");
  // Enter then works as Next, and as Finish on the last page, where GoTo only changes the caption
  // of the same button.
  btnNext_->setDefault(true);
  layout->addLayout(bar);
  // The page checks report by raising, and an exception must not pass through Qt's event loop, so
  // both handlers run under the guard.
  connect(btnBack_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnBackClick(); }); });
  connect(btnNext_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnNextClick(); }); });
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  plat::PrepareWindow(this, ScreenScale);
  // Puts the wizard on its first page even before it is shown; showEvent does so once more on the
  // first show.
  FormShow();
}

// The edits are deleted by hand because members are destroyed before the QDialog base deletes its
// child widgets: left to Qt, the edits would outlive the data sources and tables they are bound
// to.
TfrmGettingStarted::~TfrmGettingStarted() {
  // Closing discards the pending rows; the controls let go of the tables first.
  for (QWidget* child : findChildren<plat::TDBEdit*>())
    delete child;
  for (kestro::TKESTROTable* table : tables_->All()) {
    // Each table has its own try, so one that fails does not keep the others from closing, and no
    // exception leaves the destructor, which would end the program.
    try {
      if (table->Active() && table->State() != plat::dsBrowse)
        table->Cancel();
      table->Close();
    } catch (...) {
      // A table that cannot close now is closed with its component.
    }
  }
}

void TfrmGettingStarted::SetCompanyName(const std::string& name) {
  // Goes into the pending row only, so the user can still change it on the first page.
  F(*tables_->Company, "CompanyName")->SetAsString(name);
}

TfrmGettingStarted::TPage TfrmGettingStarted::Page() const { return static_cast<TPage>(pages_->currentIndex()); }

plat::TDBEdit* TfrmGettingStarted::Edit(const std::string& field) const {
  // Null for a name that no page uses.
  return findChild<plat::TDBEdit*>(plat::ToQString(field));
}

void TfrmGettingStarted::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Qt sends further show events, for example when a minimised window is restored, and those must
  // not throw the user back to the first page.
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TfrmGettingStarted::FormShow() {
  GoTo(pgCompany, Edit("CompanyName"));
  btnBack_->setEnabled(false);
}

// Checks nothing and leaves btnBack alone: callers run the page's checks first and switch Back on
// when leaving the first page and off when returning to it.
void TfrmGettingStarted::GoTo(TPage page, QWidget* focus) {
  pages_->setCurrentIndex(page);
  btnNext_->setText(page == pgFinish ? QStringLiteral("&Finish") : QStringLiteral("&Next >"));
  if (focus)
    focus->setFocus();
}

void TfrmGettingStarted::FocusField(const std::string& field) {
  if (plat::TDBEdit* edit = Edit(field))
    edit->setFocus();
}

void TfrmGettingStarted::btnNextClick() {
  // What is being typed goes into its field first.
  btnNext_->setFocus();
  TTables& t = *tables_;
  // The checks below read the fields, not the edits, so the typed text must be in the rows by now.
  // A table that is only browsing has no row to take it.
  for (kestro::TKESTROTable* table : t.Pending())
    if (table->State() == plat::dsInsert || table->State() == plat::dsEdit)
      table->UpdateRecord();
  // The focus moves first, since nothing after the throw runs. Each GoTo below comes after its
  // page's checks, so a failure leaves the page unchanged.
  auto fail = [&](const std::string& field, const std::string& text) {
    FocusField(field);
    throw kestro::Exception(text);
  };
  switch (Page()) {
    case pgCompany: {
      if (F(*t.Company, "CompanyName")->AsString().empty())
        fail("CompanyName", "Field 'Company Name' must have a value");
      plat::TField* year = F(*t.Company, "FiscalYear");
      // An emptied year is refused before it is read as a number. Both limits are allowed: 1990
      // and 2050 pass, 1989 and 2051 fail.
      if (year->IsNull() || year->AsInteger() < 1990 || year->AsInteger() > 2050)
        fail("FiscalYear", "Fiscal Year must be between 1990 and 2050");
      GoTo(pgBank, Edit("BankName"));
      btnBack_->setEnabled(true);
      break;
    }
    case pgBank:
      if (F(*t.Bank, "BankName")->AsString().empty())
        fail("BankName", "Field 'Bank Name' must have a value");
      if (F(*t.Currency, "CurrencyName")->AsString().empty())
        fail("CurrencyName", "Field 'Currency Name' must have a value");
      GoTo(pgTax, Edit("TaxName"));
      break;
    case pgTax: {
      plat::TField* rate = F(*t.Tax, "Rate");
      // A rate of 0 counts as no rate. Name and rate must be given together or both left out:
      // "GST" with 7 passes and so does an empty page, while "GST" with 0 asks for the rate and 7
      // without a name asks for the name. Finish can therefore decide on the tax row by the name
      // alone.
      const bool hasRate = !rate->IsNull() && rate->AsFloat() != 0;
      const bool hasName = !F(*t.Tax, "TaxName")->AsString().empty();
      if (hasRate && !hasName)
        fail("TaxName", "Field 'Tax Name' must have a value (if rate entered)");
      if (hasName && !hasRate)
        fail("Rate", "Field 'Rate' must have a value (if tax name entered)");
      GoTo(pgFinish, btnNext_);
      break;
    }
    case pgFinish:
      Finish();
      break;
  }
}

// Goes back without any check, since the values stay in the pending rows and the checks run again
// on the way forward.
void TfrmGettingStarted::btnBackClick() {
  switch (Page()) {
    case pgFinish:
      GoTo(pgTax, Edit("TaxName"));
      break;
    case pgTax:
      GoTo(pgBank, Edit("BankName"));
      break;
    case pgBank:
      GoTo(pgCompany, Edit("CompanyName"));
      btnBack_->setEnabled(false);
      break;
    case pgCompany:
      break;
  }
}

void TfrmGettingStarted::Finish() {
  TTables& t = *tables_;
  // The typed facts, kept so that a failed Finish can offer them again.
  std::vector<TRowValues> pending;
  // Saved before the account ids are filled in, so a second try starts from the user's values and
  // sets the ids afresh.
  for (kestro::TKESTROTable* table : t.Pending())
    pending.push_back(ValuesOf(*table));
  const std::string bankName = F(*t.Bank, "BankName")->AsString();
  const bool withTax = !F(*t.Tax, "TaxName")->AsString().empty();
  try {
    plat::TCursorGuard hourglass;
    // Declared inside the try so that it is already destroyed, and the files rolled back, when the
    // handler below reopens the tables.
    kestro::TTransaction transaction(main_.Database(), kFinishTables);
    for (const TStartingAccount& account : kStartingAccounts) {
      t.GLAccnt->Append();
      F(*t.GLAccnt, "GLAccountID")->SetAsInteger(account.Id);
      F(*t.GLAccnt, "GLAccount")->SetAsString(account.Number);
      // A bank entered as "Main Bank" gives account "1006" that name.
      F(*t.GLAccnt, "AccountName")->SetAsString(account.Id == 1 ? bankName : std::string(account.Name));
      F(*t.GLAccnt, "AccountType")->SetAsInteger(account.Type);
      F(*t.GLAccnt, "RetainedEarnings")->SetAsBoolean(account.Id == kRetainedEarningsAccount);
      F(*t.GLAccnt, "Suspended")->SetAsBoolean(false);
      t.GLAccnt->Post();
    }
    const int currencyId = F(*t.Currency, "CurrencyID")->AsInteger();
    // Ids from kStartingAccounts: 3 Accounts Payable, 6 Purchase Discounts, 2 Accounts Receivable,
    // and 5 Cash Discounts for both the receivables discount and the write-offs.
    F(*t.Currency, "APGLAccountID")->SetAsInteger(3);
    F(*t.Currency, "APDiscGLAccountID")->SetAsInteger(6);
    F(*t.Currency, "ARGLAccountID")->SetAsInteger(2);
    F(*t.Currency, "ARDiscGLAccountID")->SetAsInteger(5);
    F(*t.Currency, "DfltWriteOffGLAccountID")->SetAsInteger(5);
    t.Currency->Post();
    // Again ids from the chart: 4 Sales, 16 Cost of Goods Sold, 8 Inventory.
    F(*t.Company, "DfltSalesGLAccountID")->SetAsInteger(4);
    F(*t.Company, "DfltCOGSGLAccountID")->SetAsInteger(16);
    F(*t.Company, "DfltInventoryGLAccountID")->SetAsInteger(8);
    F(*t.Company, "DefaultCurrencyID")->SetAsInteger(currencyId);
    t.Company->Post();
    F(*t.Bank, "BankGLAccountID")->SetAsInteger(1);
    F(*t.Bank, "CurrencyID")->SetAsInteger(currencyId);
    t.Bank->Post();
    if (withTax) {
      F(*t.Tax, "TaxCode")->SetAsString("T");
      F(*t.Tax, "TaxDescription")->SetAsString(F(*t.Tax, "TaxName")->AsString());
      // Account 12 is Sales Tax Payable.
      F(*t.Tax, "TaxGLAccountID")->SetAsInteger(12);
      t.Tax->Post();
    }
    // Adds one row with id 1 to a table that has no wizard page. For the price list the id must
    // stay 1, since the company row already names it as the default.
    auto single = [](kestro::TKESTROTable& table, const char* idField, const char* nameField, const char* name) {
      table.Append();
      F(table, idField)->SetAsInteger(1);
      F(table, nameField)->SetAsString(name);
      table.Post();
    };
    single(*t.Warehse, "WarehouseID", "WarehouseName", "Our Warehouse");
    single(*t.Carrier, "CarrierID", "CarrierName", "Pick-up");
    single(*t.PriceLst, "PriceListID", "PriceListName", "Main");
    transaction.Commit();
  } catch (...) {
    // The transaction is rolled back: the tables read their rows again and
    // the pending rows come back with what was typed.
    // What fails here is secondary; the caller sees Finish's own error.
    plat::Guard([&] {
      // A row still being added or edited is dropped before its table is closed.
      for (kestro::TKESTROTable* table : t.All())
        if (table->State() != plat::dsBrowse)
          table->Cancel();
      // Reopened: each table starts again from the rolled-back files.
      for (kestro::TKESTROTable* table : t.All()) {
        table->Close();
        table->Open();
      }
      // Pending gives the same order as when the values were saved, so index i pairs each table
      // with its own row. The saved values are set after Insert and so replace any defaults, ids
      // included; InsertCompany is not needed again.
      for (std::size_t i = 0; i < pending.size(); ++i) {
        kestro::TKESTROTable& table = *t.Pending()[i];
        table.Insert();
        for (const auto& [field, value] : pending[i])
          F(table, field.c_str())->SetValue(value);
      }
    });
    throw;
  }
  // Without a tax name the row was never posted. It is dropped only after the commit: had Finish
  // failed, the user could still go back and fill it in.
  if (!withTax)
    t.Tax->Cancel();
  // The main window has its own component on the company table, which must read again to show the
  // row posted here.
  if (main_.tblCompany && main_.tblCompany->Active())
    main_.tblCompany->Refresh();
  // Set before the flushes, so the result already reads Accepted if one of them raises; the rows
  // are committed by then.
  setResult(QDialog::Accepted);
  for (kestro::TKESTROTable* table : t.All())
    if (table->Active())
      table->FlushBuffers();
  accept();
}

}  // namespace qv7
