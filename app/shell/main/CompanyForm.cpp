/*
 * Shows and edits the single company record on four tabbed pages, with bound controls writing
 * through one data source into a table whose fields carry their own conversion and validation
 * rules. The constructor opens the shared lookup tables, builds fields, table and controls in that
 * order, and showing the window starts a new row when the table is empty. Edits stay in the
 * table's buffer until Store posts and flushes them, from OK or from the save question on closing.
 * The fiscal year is guarded apart: once vouchers, invoices or ledger history exist, typing cannot
 * move it forward, and the Year-End button does so under a flag that lifts the check.
 */
#include "app/shell/main/CompanyForm.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/ShellServices.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/library/system/CleanUp.h"
#include "engine/library/text/NumberText.h"
#include "platform/data/DataSource.h"
#include "platform/data/DateTime.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBLookupComboBox.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

namespace {

constexpr int kHelpContext = 410;

// True only while the year-end step writes the record: the fiscal-year
// check must not refuse the step's own move.
bool yearEndRunning = false;

// The table's stored fields, separated by semicolons. CreateFields looks several of them up by
// name right after adding them, so a name dropped here has to go from the label, period, year and
// account handling too. The account lookup fields are not in this list, because they are
// calculated from the ID fields and added separately.
const char* const kCompanyFields =
    "CompanyNo;CompanyName;AddressLine1;AddressLine2;AddressLine3;Phone;TaxNo;FiscalYear;DefaultPeriodYYYY;"
    "DefaultPeriodPP;WPeriodFromYYYY;WPeriodFromPP;WPeriodToYYYY;WPeriodToPP;EPeriodFromYYYY;EPeriodFromPP;"
    "EPeriodToYYYY;EPeriodToPP;DefaultCurrencyID;Notes;APInvPONumbers;APInvDescriptions;DfltSalesGLAccountID;"
    "DfltCOGSGLAccountID;DfltInventoryGLAccountID;DfltPriceListID;ARInvoiceStyle;ARInvoiceCopies;ApplicationVersion";

struct TLabelled {
  const char* Field;
  const char* Label;
};
// The year and the period of one setting are two fields with separate labels, so a message that
// quotes a label tells which half was wrong.
const TLabelled kDisplayLabels[] = {
    {"DefaultPeriodYYYY", "Default Period (year)"}, {"DefaultPeriodPP", "Default Period"},
    {"WPeriodFromYYYY", "Warn Before Period (year)"}, {"WPeriodFromPP", "Warn Before Period"},
    {"WPeriodToYYYY", "Warn After Period (year)"},  {"WPeriodToPP", "Warn After Period"},
    {"EPeriodFromYYYY", "Error Before Period (year)"}, {"EPeriodFromPP", "Error Before Period"},
    {"EPeriodToYYYY", "Error After Period (year)"}, {"EPeriodToPP", "Error After Period"},
};

// Ties together what one default GL account needs: the stored ID field, the lookup field giving
// the account number, and the names of its edit box, combo, button and label.
struct TAccountNames {
  const char* IdField;
  const char* LookupField;
  const char* Edit;
  const char* Combo;
  const char* Button;
  const char* Label;
};
// Indexed by TDefaultAccount as well as by plain loop counters up to 3, so the order of the rows
// has to match that enumeration. Swapping two rows would store, say, the sales account in the cost
// of goods sold field.
const TAccountNames kCompanyAccounts[] = {
    {"DfltSalesGLAccountID", "DfltSalesGLAccount", "editDfltSalesGLAccount", "cboDfltSalesGLAccount",
     "btnDfltSalesGLAccount", "Sales:"},
    {"DfltCOGSGLAccountID", "DfltCOGSGLAccount", "editDfltCOGSGLAccount", "cboDfltCOGSGLAccount",
     "btnDfltCOGSGLAccount", "Cost of Goods Sold:"},
    {"DfltInventoryGLAccountID", "DfltInventoryGLAccount", "editDfltInventoryGLAccount", "cboDfltInventoryGLAccount",
     "btnDfltInventoryGLAccount", "Inventory:"},
};

// The rows that test for history, in the order the check asks them.
struct THistoryTable {
  const char* Component;
  const char* TableName;
  const char* Exists;
};
// The constructor names the four history tables from these rows by index, and the fiscal-year
// check pairs its own table array with them by index. A change of order has to be made in all
// three places, or the refusal names the wrong kind of history.
const THistoryTable kHistory[] = {
    {"tblJV", "Jv.DAT", "Journal Voucher(s) exist."},
    {"tblAPInv", "APInv.DAT", "AP Invoice(s) exist."},
    {"tblARInv", "ARInv.DAT", "AR Invoice(s) exist."},
    {"tblGLHist", "GLHist.DAT", "GL History exists."},
};

// Sets a table up without opening it; the caller owns it and decides when to open. The history
// tables are made read-only, since they are merely tested for rows.
std::unique_ptr<kestro::TKESTROTable> MakeTable(const char* component, const char* tableName, bool readOnly) {
  auto table = std::make_unique<kestro::TKESTROTable>();
  table->SetName(component);
  table->SetSessionName("mySession");
  table->SetDatabaseName("myDatabase");
  table->SetTableName(tableName);
  table->SetReadOnly(readOnly);
  return table;
}

plat::TDBEdit* AddEdit(QWidget* parent, QGridLayout* grid, int row, int column, plat::TDataSource* source,
                       const char* field, const char* hint, int span = 1) {
  auto* edit = new plat::TDBEdit(parent);
  // Edit() finds the box again by this name, "edit" plus the field name, so FiscalYear becomes
  // "editFiscalYear". Changing the prefix here means changing it there.
  edit->setObjectName(QStringLiteral("edit") + QString::fromLatin1(field));
  edit->SetDataSource(source);
  edit->SetDataField(field);
  edit->setToolTip(QString::fromLatin1(hint));
  grid->addWidget(edit, row, column, 1, span);
  return edit;
}

// A lookup combo of the company row: Field takes the Key of the row chosen
// in List's rows, which show their Shown column.
plat::TDBLookupComboBox* LookupCombo(QWidget* parent, const char* name, plat::TDataSource* list, const char* key,
                                     const char* shown, plat::TDataSource* source, const char* field) {
  auto* combo = new plat::TDBLookupComboBox(parent);
  combo->setObjectName(QString::fromLatin1(name));
  combo->SetListSource(list);
  combo->SetKeyField(key);
  combo->SetListField(shown);
  combo->SetDataSource(source);
  combo->SetDataField(field);
  return combo;
}

}  // namespace

// Pairs each year field with the text raised when its typed year is out of range. The array is
// built on the first call and lives until the program ends, so the returned reference stays valid.
// The \r in a message is a line break.
const std::array<TYearField, 6>& CompanyYearFields() {
  static const std::array<TYearField, 6> fields = {{
      {"FiscalYear", "Current Fiscal Year invalid...\rEnter year as 2 digits"},
      {"DefaultPeriodYYYY", "Default Period invalid...\rEnter year as 2 digits"},
      {"WPeriodFromYYYY", "Warn Before Period invalid...\rEnter year as 2 digits"},
      {"WPeriodToYYYY", "Warn After Period invalid...\rEnter year as 2 digits"},
      {"EPeriodFromYYYY", "Error Before Period invalid...\rEnter year as 2 digits"},
      {"EPeriodToYYYY", "Error After Period invalid...\rEnter year as 2 digits"},
  }};
  return fields;
}

// The order matters: the lookup tables are open before the fields and combos that read them, the
// fields exist before the table opens, and the controls come last. The data source's handlers are
// already set when the table opens, so a data change can arrive before there are controls to fill;
// the closing call to dsCompanyDataChange fills them once they exist.
TfrmCompany::TfrmCompany(TfrmQV7& main) : main_(main), dsCompany_(std::make_unique<plat::TDataSource>()) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("frmCompany"));
  setWindowTitle(QStringLiteral("Your Company"));
  TdmLookUps& lookUps = LookUps();
  OpenIfClosed(*lookUps.tblCurrency);
  OpenIfClosed(*lookUps.tblPriceLst);
  OpenIfClosed(*lookUps.tblGLAccnt);
  tblCompany_ = MakeTable("tblCompany", "Company.DAT", false);
  tblJV_ = MakeTable(kHistory[0].Component, kHistory[0].TableName, true);
  tblAPInv_ = MakeTable(kHistory[1].Component, kHistory[1].TableName, true);
  tblARInv_ = MakeTable(kHistory[2].Component, kHistory[2].TableName, true);
  tblGLHist_ = MakeTable(kHistory[3].Component, kHistory[3].TableName, true);
  CreateFields();
  dsCompany_->SetName("dsCompany");
  dsCompany_->SetDataSet(tblCompany_.get());
  dsCompany_->OnUpdateData = [this](plat::TDataSource&) { dsCompanyUpdateData(); };
  dsCompany_->OnDataChange = [this](plat::TDataSource&, plat::TField*) { dsCompanyDataChange(); };
  tblCompany_->Open();
  tblCompany_->OnEditError = [this](plat::TDataSet& ds, plat::EDatabaseError& e, plat::TDataAction& action) {
    main_.EditError(ds, e, action);
  };
  if (!main_.Session().StrictChangeDetection())
    tblCompany_->Refresh();
  BuildControls();
  plat::PrepareWindow(this, ScreenScale);
  plat::RestoreSizeOnDoubleClick(this, panel2_);
  plat::EnableEnterAsNextControl(this);
  dsCompanyDataChange();
}

TfrmCompany::~TfrmCompany() {
  // The controls' links go before the data source they point at, and the
  // source's handlers before the controls they fill.
  dsCompany_->OnDataChange = nullptr;
  dsCompany_->OnUpdateData = nullptr;
  // Only direct children are listed because deleting a widget also deletes the widgets inside it;
  // a recursive list would hold pointers already freed by the time the loop reached them.
  for (QObject* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    delete child;
  tblCompany_->Close();
}

// Gives the fields their rules before the table is opened. Range limits, two-digit years, account
// checks and lookups sit on the fields rather than the controls, so they hold whichever control or
// method writes the value.
void TfrmCompany::CreateFields() {
  plat::TDataSet& table = *tblCompany_;
  AddSchemaFields(table, "Company", kCompanyFields);
  table.FieldByName("CompanyName")->SetRequired(true);
  table.FieldByName("CompanyName")->SetDisplayLabel("Company Name");
  table.FieldByName("FiscalYear")->SetRequired(true);
  for (const TLabelled& labelled : kDisplayLabels)
    table.FieldByName(labelled.Field)->SetDisplayLabel(labelled.Label);
  for (const char* period : {"DefaultPeriodPP", "WPeriodFromPP", "WPeriodToPP", "EPeriodFromPP", "EPeriodToPP"}) {
    auto* field = static_cast<plat::TIntegerField*>(table.FieldByName(period));
    field->SetMinValue(1);
    field->SetMaxValue(12);
  }
  for (const TYearField& year : CompanyYearFields()) {
    plat::TField* field = table.FieldByName(year.Field);
    // Stored with four digits, shown so, edited with the last two.
    field->OnGetText = [](plat::TField& sender, std::string& text, bool displayText) {
      if (sender.IsNull()) {
        text.clear();
        return;
      }
      text = std::to_string(sender.AsInteger());
      if (!displayText)
        text = text.size() > 2 ? text.substr(2, 2) : text;
    };
    const std::string message = year.Message;
    // Turns typed text into a four-digit year with the century split at 50: "24" gives 2024, "49"
    // gives 2049, "50" gives 1950 and "99" gives 1999. Empty text clears the field, and a full
    // year such as "2024" is refused because it exceeds 99. Code that calls SetAsInteger passes
    // the four-digit year itself.
    field->OnSetText = [message](plat::TField& sender, const std::string& text) {
      if (text.empty()) {
        sender.Clear();
        return;
      }
      const int value = kestro::StrToInt(text);
      if (value < 0 || value > 99)
        throw kestro::Exception(message);
      sender.SetAsInteger(value < 50 ? 2000 + value : 1900 + value);
    };
  }
  table.FieldByName("FiscalYear")->OnValidate = [this](plat::TField& field) { tblCompanyFiscalYearValidate(field); };
  for (const TAccountNames& account : kCompanyAccounts) {
    table.FieldByName(account.IdField)->OnValidate = [this](plat::TField& field) { ValidateAccount(field); };
    // Shows the account number of the chart row whose GLAccountID equals the stored ID. The
    // account boxes take their text from this field, and their maximum length of 10 matches its
    // size.
    auto* lookup = table.AddField<plat::TStringField>(account.LookupField, plat::fkLookup, 10);
    lookup->SetLookupDataSet(LookUps().tblGLAccnt);
    lookup->SetKeyFields(account.IdField);
    lookup->SetLookupKeyFields("GLAccountID");
    lookup->SetLookupResultField("GLAccount");
  }
  // Runs for every new row, before FormShow adds its own starting values such as the company
  // number and the fiscal year.
  table.OnNewRecord = [](plat::TDataSet& dataSet) {
    dataSet.FieldByName("ARInvoiceStyle")->SetAsInteger(0);
    dataSet.FieldByName("ARInvoiceCopies")->SetAsInteger(1);
    dataSet.FieldByName("ApplicationVersion")->SetAsString(kProgramVersion);
  };
  table.BeforeEdit = [this](plat::TDataSet& dataSet) {
    // Keeps the year as it stood when editing began, which is what the fiscal-year check compares
    // against. Without it, a year typed twice in one edit could be measured against the first
    // attempt.
    savedFiscalYear_ = dataSet.FieldByName("FiscalYear")->AsInteger();
  };
}

// Builds the pages and the button bar and binds the controls to the data source. The slots run
// their handlers through plat::Guard, because the handlers can raise and Qt does not support
// exceptions leaving a slot.
void TfrmCompany::BuildControls() {
  TdmLookUps& lookUps = LookUps();
  plat::TDataSource* source = dsCompany_.get();
  auto* layout = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("PageControl1"));
  pages_->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 70px; }"));
  layout->addWidget(pages_, 1);

  // General.
  auto* general = new QWidget(pages_);
  auto* grid = new QGridLayout(general);
  int row = 0;
  // Places its label in the current value of row, captured by reference. It therefore has to be
  // called before the statement that advances row, or the label lands one line below its field.
  auto label = [&](const char* text) { grid->addWidget(new QLabel(QString::fromLatin1(text), general), row, 0); };
  label("Company Name:");
  AddEdit(general, grid, row++, 1, source, "CompanyName", "The name of your company", 3);
  label("Address:");
  for (const char* line : {"AddressLine1", "AddressLine2", "AddressLine3"})
    AddEdit(general, grid, row++, 1, source, line, "The address of your company", 3);
  label("Phone:");
  AddEdit(general, grid, row++, 1, source, "Phone", "The phone number of your company", 3);
  label("Tax/Business no.:");
  AddEdit(general, grid, row++, 1, source, "TaxNo", "The tax/business number of your company", 3);
  label("Fiscal Year:");
  AddEdit(general, grid, row, 1, source, "FiscalYear",
          "Current Fiscal Year: the calendar year of your last fiscal period");
  btnYearEnd_ = new QPushButton(QStringLiteral("Year-End..."), general);
  btnYearEnd_->setObjectName(QStringLiteral("btnYearEnd"));
  btnYearEnd_->setToolTip(QStringLiteral("Year-End..."));
  grid->addWidget(btnYearEnd_, row++, 2);
  struct TPeriodRow {
    const char* Label;
    const char* Period;
    const char* Year;
    const char* Hint;
  } periods[] = {
      {"Default Period:", "DefaultPeriodPP", "DefaultPeriodYYYY", "Default period for new transactions (see Help)"},
      {"Warn if before:", "WPeriodFromPP", "WPeriodFromYYYY",
       "Enable warning message to prevent keypunch errors (see Help)"},
      {"Warn if after:", "WPeriodToPP", "WPeriodToYYYY", "Enable warning message to prevent keypunch errors (see Help)"},
      {"Error if before:", "EPeriodFromPP", "EPeriodFromYYYY",
       "Set allowed period range to prevent keypunch errors (see Help)"},
      {"Error if after:", "EPeriodToPP", "EPeriodToYYYY",
       "Set allowed period range to prevent keypunch errors (see Help)"},
  };
  // The period edit leaves row alone and the year edit advances it, which puts both on the label's
  // line.
  for (const TPeriodRow& period : periods) {
    label(period.Label);
    AddEdit(general, grid, row, 1, source, period.Period, period.Hint);
    AddEdit(general, grid, row++, 2, source, period.Year, period.Hint);
  }
  label("Default Currency:");
  cboCurrency_ =
      LookupCombo(general, "cboCurrency", lookUps.dsCurrency, "CurrencyID", "CurrencyName", source, "DefaultCurrencyID");
  cboCurrency_->setToolTip(QStringLiteral("The currency of your main bank account"));
  grid->addWidget(cboCurrency_, row, 1, 1, 2);
  auto* btnCurrency = new QPushButton(QStringLiteral("..."), general);
  btnCurrency->setObjectName(QStringLiteral("btnCurrency"));
  grid->addWidget(btnCurrency, row++, 3);
  pages_->addTab(general, QStringLiteral("General"));

  // AP options.
  auto* apOptions = new QWidget(pages_);
  auto* apLayout = new QVBoxLayout(apOptions);
  auto* optional = new QGroupBox(QStringLiteral("Optional Entry Fields"), apOptions);
  auto* optionalLayout = new QVBoxLayout(optional);
  struct TOption {
    const char* Caption;
    const char* Field;
    const char* Hint;
  } options[] = {{"Purchase Order", "APInvPONumbers", "Allow entry of \"Purchase Order\" field on AP invoices"},
                 {"Invoice Description", "APInvDescriptions", "Allow entry of \"Description\" field on AP invoices"}};
  for (const TOption& option : options) {
    auto* box = new plat::TDBCheckBox(optional);
    box->setObjectName(QStringLiteral("chk") + QString::fromLatin1(option.Field));
    box->setText(QString::fromLatin1(option.Caption));
    box->setToolTip(QString::fromLatin1(option.Hint));
    box->SetDataSource(source);
    box->SetDataField(option.Field);
    optionalLayout->addWidget(box);
  }
  apLayout->addWidget(optional);
  apLayout->addStretch();
  pages_->addTab(apOptions, QStringLiteral("AP Options"));

  // AR options.
  auto* arOptions = new QWidget(pages_);
  auto* arLayout = new QVBoxLayout(arOptions);
  auto* accounts = new QGroupBox(QStringLiteral("Default GL Accounts"), arOptions);
  auto* accountGrid = new QGridLayout(accounts);
  for (int i = 0; i < 3; ++i) {
    const TAccountNames& names = kCompanyAccounts[i];
    accountGrid->addWidget(new QLabel(QString::fromLatin1(names.Label), accounts), i, 0);
    // A plain line edit, not a bound one: the user types an account number while the record stores
    // the account's ID. The event filter translates between the two when the box loses focus; the
    // combo beside it is bound to the ID directly.
    auto* box = new QLineEdit(accounts);
    box->setObjectName(QString::fromLatin1(names.Edit));
    box->setMaxLength(10);
    box->installEventFilter(this);
    accountBoxes_[static_cast<std::size_t>(i)] = box;
    accountGrid->addWidget(box, i, 1);
    auto* combo = LookupCombo(accounts, names.Combo, lookUps.dsGLAccnt, "GLAccountID", "AccountName", source,
                              names.IdField);
    accountCombos_[static_cast<std::size_t>(i)] = combo;
    accountGrid->addWidget(combo, i, 2);
    auto* button = new QPushButton(QStringLiteral("..."), accounts);
    button->setObjectName(QString::fromLatin1(names.Button));
    accountGrid->addWidget(button, i, 3);
    const auto account = static_cast<TDefaultAccount>(i);
    connect(button, &QPushButton::clicked, this, [this, account] { plat::Guard([&] { btnDfltGLAccountClick(account); }); });
  }
  arLayout->addWidget(accounts);
  auto* defaults = new QGroupBox(QStringLiteral("New Customer Defaults"), arOptions);
  auto* defaultsLayout = new QHBoxLayout(defaults);
  defaultsLayout->addWidget(new QLabel(QStringLiteral("Price List:"), defaults));
  cboPriceList_ = LookupCombo(defaults, "cboPriceList", lookUps.dsPriceLst, "PriceListID", "PriceListName", source,
                              "DfltPriceListID");
  defaultsLayout->addWidget(cboPriceList_, 1);
  auto* btnPriceList = new QPushButton(QStringLiteral("..."), defaults);
  btnPriceList->setObjectName(QStringLiteral("btnPriceList"));
  defaultsLayout->addWidget(btnPriceList);
  arLayout->addWidget(defaults);
  arLayout->addStretch();
  pages_->addTab(arOptions, QStringLiteral("AR Options"));

  // Notes.
  auto* notes = new QWidget(pages_);
  auto* notesLayout = new QVBoxLayout(notes);
  memoNotes_ = new plat::TDBMemo(notes);
  memoNotes_->setObjectName(QStringLiteral("memoNotes"));
  memoNotes_->SetDataSource(source);
  memoNotes_->SetDataField("Notes");
  // The popup's action is kept so that popWordWrapClick can trigger the same switch from code.
  popWordWrap_ = plat::AddWordWrapPopup(memoNotes_);
  notesLayout->addWidget(memoNotes_);
  pages_->addTab(notes, QStringLiteral("Notes"));

  // The buttons.
  panel2_ = new QWidget(this);
  panel2_->setObjectName(QStringLiteral("Panel2"));
  auto* bar = new QHBoxLayout(panel2_);
  bar->addStretch();
  auto* ok = new QPushButton(QStringLiteral("&OK"), panel2_);
  ok->setObjectName(QStringLiteral("btnOK"));
  btnCancel_ = new QPushButton(QStringLiteral("&Cancel"), panel2_);
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));
  auto* help = new QPushButton(QStringLiteral("&Help"), panel2_);
  help->setObjectName(QStringLiteral("btnHelp"));
  bar->addWidget(ok);
  bar->addWidget(btnCancel_);
  bar->addWidget(help);
  layout->addWidget(panel2_);

  connect(ok, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnOKClick(); }); });
  connect(btnCancel_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnCancelClick(); }); });
  connect(help, &QPushButton::clicked, this, [] { plat::Guard([] { Desktop().ShowHelp(kHelpContext); }); });
  connect(btnYearEnd_, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnYearEndClick(); }); });
  connect(btnCurrency, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnCurrencyClick(); }); });
  connect(btnPriceList, &QPushButton::clicked, this, [this] { plat::Guard([&] { btnPriceListClick(); }); });
}

// Searches the nested pages as well, since findChild is recursive by default. The result is null
// when no edit of that name was built, and the callers here use it untested, so the fields they
// name must keep their edits.
plat::TDBEdit* TfrmCompany::Edit(const std::string& field) const {
  return findChild<plat::TDBEdit*>(plat::ToQString("edit" + field));
}

// Hands out the company table under its one known name and null for any other, so a caller has to
// test the result.
plat::TDataSet* TfrmCompany::DataSetNamed(const std::string& name) {
  return name == "tblCompany" ? tblCompany_.get() : nullptr;
}

// Runs at each show event, so a window shown again returns to the first page. The test for insert
// state keeps a second show from starting another row over the one being entered.
void TfrmCompany::FormShow() {
  pages_->setCurrentIndex(0);
  Edit("CompanyName")->setFocus();
  if (tblCompany_->IsEmpty() && tblCompany_->State() != plat::dsInsert) {
    const plat::TDateTime today = main_.DateLocale().CurrentDateTime();
    int year = 0, month = 0, day = 0;
    // The floor drops the time of day, leaving the whole day number to be split into year, month
    // and day; the year alone is used, as the proposed fiscal year.
    plat::DecodeDate(std::floor(today), year, month, day);
    // Set before the insert because the new row's FiscalYear is written a few lines on.
    // savedFiscalYear_ is taken only when an existing row goes into edit, so for a new row there
    // is no earlier year to compare with and the check has to stand aside.
    insertedRow_ = true;
    tblCompany_->Insert();
    tblCompany_->FieldByName("CompanyNo")->SetAsInteger(1);
    tblCompany_->FieldByName("FiscalYear")->SetAsInteger(year);
    tblCompany_->FieldByName("APInvPONumbers")->SetAsBoolean(false);
    tblCompany_->FieldByName("APInvDescriptions")->SetAsBoolean(false);
  }
}

void TfrmCompany::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
}

// Tells whether the table holds a row now. A table already open is refreshed first, so rows added
// since it was opened count, and stays open; a closed one is opened for the test and closed again.
bool TfrmCompany::HasRows(kestro::TKESTROTable& table) {
  const bool wasOpen = table.Active();
  if (wasOpen)
    table.Refresh();
  else
    table.Open();
  table.First();
  const bool rows = !table.IsEmpty();
  if (!wasOpen)
    table.Close();
  return rows;
}

// Refuses a later year once history exists. With 2024 saved, typing "25" arrives as 2025 and the
// history tables are asked in turn; the first with a row supplies the reason. The same or an
// earlier year passes without touching those tables. The check is skipped while Cancel has the
// focus, so a refusal cannot hold up leaving the window.
void TfrmCompany::tblCompanyFiscalYearValidate(plat::TField& field) {
  if (btnCancel_->hasFocus() || yearEndRunning || insertedRow_)
    return;
  if (field.AsInteger() <= savedFiscalYear_)
    return;
  kestro::TKESTROTable* tables[] = {tblJV_.get(), tblAPInv_.get(), tblARInv_.get(), tblGLHist_.get()};
  for (std::size_t i = 0; i < std::size(tables); ++i)
    if (HasRows(*tables[i]))
      throw kestro::Exception(std::string("Fiscal Year cannot be changed forward by typing here...\r") +
                              kHistory[i].Exists + "\rPress Esc to undo.\rUse the Year-End button to move the year forward");
}

// Raising here stops the update before the record is written. The General page is brought to the
// front first, because a box on a hidden page cannot take the focus visibly.
void TfrmCompany::dsCompanyUpdateData() {
  if (tblCompany_->FieldByName("CompanyName")->AsString().empty()) {
    pages_->setCurrentIndex(0);
    Edit("CompanyName")->setFocus();
    throw kestro::Exception("Field 'Company Name' must have a value");
  }
  const int year = tblCompany_->FieldByName("FiscalYear")->AsInteger();
  // Catches what the two-digit entry lets through: "50" to "88" become 1950 to 1988 and are
  // refused here, while "89" gives 1989 and passes.
  if (year < 1989 || year > 2050) {
    pages_->setCurrentIndex(0);
    Edit("FiscalYear")->setFocus();
    throw kestro::Exception("Fiscal Year must be between 1989 and 2050");
  }
}

// Refills the unbound account boxes from their lookup fields, so a choice made in a combo also
// changes the number beside it. Calls that come before the Year-End button is built, or while the
// table is closed, do nothing.
void TfrmCompany::dsCompanyDataChange() {
  if (!btnYearEnd_ || !tblCompany_->Active())
    return;
  for (std::size_t i = 0; i < 3; ++i)
    accountBoxes_[i]->setText(plat::ToQString(tblCompany_->FieldByName(kCompanyAccounts[i].LookupField)->AsString()));
  // Year-end computes the new year as the old one plus 1, so it needs a year to start from; an
  // empty or zero year disables the button.
  btnYearEnd_->setEnabled(tblCompany_->FieldByName("FiscalYear")->AsInteger() > 0);
}

// An empty account is allowed, as the defaults are optional. Any other ID must be found in the
// chart of accounts, whichever control it came from.
void TfrmCompany::ValidateAccount(plat::TField& field) {
  if (field.IsNull())
    return;
  if (LookUps().tblGLAccnt->Lookup("GLAccountID", field.AsVariant(), "GLAccountID").IsNull())
    throw kestro::Exception("GL Account not found");
}

// A row being inserted already accepts values, so only a row in another state is put into edit.
void TfrmCompany::EditUnlessInserting() {
  if (tblCompany_->State() != plat::dsInsert)
    tblCompany_->Edit();
}

// Turns a typed account number into the stored ID. Text equal to the current number returns early,
// so merely tabbing through a box does not put the record into edit. Emptied text clears the ID.
// An unknown number raises with the focus back in the box and the record unchanged, because the
// search comes before the edit.
void TfrmCompany::editDfltGLAccountExit(TDefaultAccount account) {
  QLineEdit* box = accountBoxes_[account];
  const TAccountNames& names = kCompanyAccounts[account];
  const std::string typed = plat::FromQString(box->text());
  if (btnCancel_->hasFocus() || typed == tblCompany_->FieldByName(names.LookupField)->AsString())
    return;
  if (typed.empty()) {
    EditUnlessInserting();
    tblCompany_->FieldByName(names.IdField)->Clear();
    return;
  }
  kestro::TKESTROTable& accounts = *LookUps().tblGLAccnt;
  if (!accounts.Locate("GLAccount", plat::Variant(typed), 0)) {
    box->setFocus();
    throw kestro::Exception("GL Account '" + typed + "'" + " not found...\r" +
                            "Enter a different account number or press Esc to undo");
  }
  EditUnlessInserting();
  // Locate has moved the shared chart table to the matching row, so the ID read here belongs to
  // the number typed. Nothing that moves that table may come between the two.
  tblCompany_->FieldByName(names.IdField)->SetAsInteger(accounts.FieldByName("GLAccountID")->AsInteger());
}

// Handles two events of the account boxes. Escape puts back the number the record holds and is
// swallowed, so it does not also act on the window. Losing focus stores the entry, and that event
// still goes on to the box, which needs it for its own focus handling.
bool TfrmCompany::eventFilter(QObject* watched, QEvent* event) {
  for (std::size_t i = 0; i < 3; ++i) {
    if (watched != accountBoxes_[i])
      continue;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      accountBoxes_[i]->setText(plat::ToQString(tblCompany_->FieldByName(kCompanyAccounts[i].LookupField)->AsString()));
      return true;
    }
    if (event->type() == QEvent::FocusOut)
      plat::Guard([&] { editDfltGLAccountExit(static_cast<TDefaultAccount>(i)); });
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmCompany::popWordWrapClick() { popWordWrap_->trigger(); }

// Opens a list window positioned on the record's current choice. Access is checked before the
// window is looked for or created, so a refusal leaves nothing behind. With an empty key, or one
// no longer in the list, the first row is selected.
void TfrmCompany::OpenListWindow(const char* right, const char* caption, const char* window, const char* table,
                                 const char* keyField, const plat::TField* key) {
  QWidget* list = nullptr;
  {
    plat::TCursorGuard hourglass;
    if (!main_.CheckAccess(right, caption))
      return;
    list = FindOrCreateModuleWindow(window);
    if (!list)
      return;
    ShowModuleWindow(list);
  }
  auto* module = dynamic_cast<TModuleWindow*>(list);
  plat::TDataSet* rows = module ? module->DataSetNamed(table) : nullptr;
  if (rows && (key->IsNull() || !rows->Locate(keyField, key->AsVariant(), 0)))
    rows->First();
}

void TfrmCompany::btnCurrencyClick() {
  OpenListWindow("Currencies", "", "frmCurrencies", "tblCurrency", "CurrencyID",
                 tblCompany_->FieldByName("DefaultCurrencyID"));
}

void TfrmCompany::btnPriceListClick() {
  OpenListWindow("PriceLists", "Price Lists", "frmPriceLists", "tblPriceLst", "PriceListID",
                 tblCompany_->FieldByName("DfltPriceListID"));
}

// Does by hand what OpenListWindow does for the other lists, because the chart may be narrowed by
// a subaccount, a filter window or the table's own filter. Each is lifted before the search, since
// Locate finds only rows the filter lets through and the current account could otherwise be
// missed.
void TfrmCompany::btnDfltGLAccountClick(TDefaultAccount account) {
  {
    plat::TCursorGuard hourglass;
    if (!main_.CheckAccess("GLAccounts", "GL Accounts"))
      return;
  }
  // The chart itself, unfiltered, before it is shown.
  if (QWidget* existing = plat::FindWindow("frmGLAccounts")) {
    auto* combo = existing->findChild<QComboBox*>(QStringLiteral("cboSubaccount"));
    if (auto* module = dynamic_cast<TModuleWindow*>(existing); module && combo && combo->currentIndex() > 0) {
      combo->setCurrentIndex(0);
      module->cboSubaccountChange();
    }
  }
  QWidget* list = FindOrCreateModuleWindow("frmGLAccounts");
  if (!list)
    return;
  // A reset that fails does not keep the chart from showing; it is reported
  // once the chart is up.
  kestro::TFirstError errors;
  if (auto* filter = dynamic_cast<TModuleWindow*>(plat::FindWindow("frmGLAccountsFilter")))
    errors.Run([&] { filter->btnResetClick(); });
  if (auto* item = list->findChild<QAction*>(QStringLiteral("mnuFilter")))
    item->setChecked(false);
  auto* module = dynamic_cast<TModuleWindow*>(list);
  plat::TDataSet* rows = module ? module->DataSetNamed("tblGLAccnt") : nullptr;
  if (rows)
    rows->SetFiltered(false);
  ShowModuleWindow(list);
  const plat::TField* key = tblCompany_->FieldByName(kCompanyAccounts[account].IdField);
  if (rows && (key->IsNull() || !rows->Locate("GLAccountID", key->AsVariant(), 0)))
    rows->First();
  // Raises what the filter reset reported, after the chart is shown and positioned.
  errors.Rethrow();
}

// Runs the year-end dialog, then offers to move the company record to the next year. Pending edits
// have to be posted first, and answering no stops the whole step. Answering no to the later
// question keeps the old year open but does not undo what the dialog did.
void TfrmCompany::btnYearEndClick() {
  if (tblCompany_->State() == plat::dsEdit) {
    if (plat::MessageDlg("Changes must be saved before year-end can proceed...\rSave now?", plat::mtConfirmation,
                         plat::mbYesNo) != plat::mrYes)
      return;
    tblCompany_->Post();
    tblCompany_->FlushBuffers();
  }
  // A QPointer turns null if the window deletes itself while it runs, so the delete after exec
  // frees it once at most; deleting null does nothing.
  QPointer<QWidget> window;
  {
    plat::TCursorGuard hourglass;
    window = FindOrCreateModuleWindow("frmYearEnd");
  }
  auto* dialog = qobject_cast<QDialog*>(window.data());
  if (!dialog) {
    delete window.data();
    return;
  }
  const int result = dialog->exec();
  delete window.data();
  if (result != QDialog::Accepted)
    return;
  Edit("CompanyName")->setFocus();
  const int year = tblCompany_->FieldByName("FiscalYear")->AsInteger();
  const std::string fy = std::to_string(year);
  if (plat::MessageDlg("Year End: Permanently close " + fy + "?\r\r" +
                           "GL balances have been carried forward, etc. so you can now print financial statements for " +
                           std::to_string(year + 1) + ".  " + "You can leave " + fy +
                           " open if there will be more transactions.",
                       plat::mtConfirmation, plat::mbYesNo) != plat::mrYes)
    return;
  // The destructor clears the flag on every way out, exceptions included. Left set, it would
  // switch the fiscal-year check off for later typing, since the flag is shared by the whole file
  // and not kept per window.
  struct TYearEndFlag {
    TYearEndFlag() { yearEndRunning = true; }
    ~TYearEndFlag() { yearEndRunning = false; }
  } flag;
  tblCompany_->Edit();
  const int newYear = year + 1;
  auto field = [this](const char* name) { return tblCompany_->FieldByName(name); };
  field("FiscalYear")->SetAsInteger(newYear);
  // A default period left empty stays empty; one in use moves to period 1 of the new year. With
  // 2024 closed, a default of 12/2024 becomes 1/2025. The four warning and error limits below are
  // set to period 1 of the new year in any case.
  if (field("DefaultPeriodYYYY")->AsInteger() > 0)
    field("DefaultPeriodYYYY")->SetAsInteger(newYear);
  if (field("DefaultPeriodPP")->AsInteger() > 0)
    field("DefaultPeriodPP")->SetAsInteger(1);
  for (const char* range : {"WPeriodFrom", "WPeriodTo", "EPeriodFrom", "EPeriodTo"}) {
    field((std::string(range) + "YYYY").c_str())->SetAsInteger(newYear);
    field((std::string(range) + "PP").c_str())->SetAsInteger(1);
  }
  // Edit() has just saved the old year as the base for comparison. Raising it lets the new year be
  // typed again in this same edit without a refusal. The changes are still unposted here; Store
  // writes them when the user confirms.
  savedFiscalYear_ = newYear;
}

// Posts and flushes a pending edit or insert, and does nothing in other states. insertedRow_ is
// cleared only after a successful post, so from then on the fiscal-year check applies to the row.
// The main window's own company table is refreshed last so that it picks up the new values.
void TfrmCompany::Store() {
  const plat::TDataSetState state = tblCompany_->State();
  if (state != plat::dsEdit && state != plat::dsInsert)
    return;
  tblCompany_->Post();
  insertedRow_ = false;
  tblCompany_->FlushBuffers();
  if (main_.tblCompany && main_.tblCompany->Active())
    main_.tblCompany->Refresh();
}

// If Store raises, closing_ is not set and the window stays open with the entry intact.
void TfrmCompany::btnOKClick() {
  Store();
  closing_ = true;
  close();
}

// Drops the pending changes before closing, so the close has nothing left to ask about.
void TfrmCompany::btnCancelClick() {
  tblCompany_->Cancel();
  closing_ = true;
  close();
}

// Decides whether the window may close by a route other than the OK and Cancel buttons. An insert
// the table does not count as modified is dropped without a question; other pending changes are
// offered for saving, with Store and Cancel as the two outcomes.
bool TfrmCompany::FormCloseQuery() {
  const plat::TDataSetState state = tblCompany_->State();
  if (state != plat::dsEdit && state != plat::dsInsert)
    return true;
  if (state == plat::dsInsert && !tblCompany_->Modified()) {
    tblCompany_->Cancel();
    return true;
  }
  return plat::CloseQuerySaveChanges([this] { Store(); }, [this] { tblCompany_->Cancel(); });
}

void TfrmCompany::closeEvent(QCloseEvent* event) {
  plat::AnswerCloseEvent(event, closing_, [this] { return FormCloseQuery(); });
}

// Registers a factory, so no window is made until one is asked for. The window frees itself on
// closing, as the constructor sets WA_DeleteOnClose. The factory holds main by reference, so main
// has to outlive the registration.
void RegisterCompanyWindow(TfrmQV7& main) {
  RegisterWindow("frmCompany", [&main]() -> QWidget* { return new TfrmCompany(main); });
}

}  // namespace qv7
