/*
 * Runs the main window, a fixed-size strip of menus and toolbar from which companies are opened
 * and commands sent out through options_.Hooks. The constructor sets up session, database and
 * widgets and ends with FormCreate(), which applies the stored settings. The first show event
 * leads to FormShow(), which opens the last company or the Welcome window. OpenCompany() and
 * CloseCompany() share one session and database, and their callers switch the module menus with
 * EnableCompanyMenus(). Closing passes through closeEvent(), which asks, saves the settings and
 * may start a backup.
 */
#include "app/shell/main/QV7Form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/shell/main/CompanyDatabaseForm.h"
#include "app/shell/main/CompanyUse.h"
#include "app/shell/main/Security.h"
#include "app/shell/main/SharedServices.h"
#include "app/shell/main/UsersForm.h"
#include "app/shell/schema/CompanyTables.h"
#include "app/shell/settings/EngineSettings.h"
#include "app/shell/settings/IniFile.h"
#include "engine/components/EngineError.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROEngine.h"
#include "engine/components/KESTROSession.h"
#include "engine/library/system/OSFiles.h"
#include "platform/data/Variant.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/report/ReportPainter.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

// OpenCompany() sets this before it tries to open, so after a failed attempt it names the company
// that failed. FormClose() stores it for the next start.
std::string CurrentDatabase;
// While this is true and no users table exists, CheckAccess() refuses every right.
bool SecurityActive = false;
// Stays 1.0 while the menus and toolbar are built; FormCreate() puts in the real factor near its
// end.
double ScreenScale = 1.0;
bool A4Paper = false;

namespace {

constexpr const char* kGeneral = "General";
constexpr const char* kCompanies = "Companies";
// AddItem() stores a menu item's command under this property, and CommandOf() reads it back.
constexpr const char* kCommandProperty = "qv7Command";
// "Purchase Orders", the longest text in the combo, has exactly 15 characters. A longer system
// name would be cut when stored and not found again at the next start.
constexpr std::size_t kSystemLength = 15;

// R(v): v scaled and rounded to the nearest whole number, ties to even.
int Scaled(double value) { return static_cast<int>(std::nearbyint(value * ScreenScale)); }

// An empty Command marks the Reports button, whose command depends on the chosen system. TextWidth
// is the width at scale 1.0; without text each button is 26 wide.
struct TButtonDef {
  const char* Name;
  const char* Hint;
  const char* Command;
  int TextWidth;
};

// The 21 toolbar buttons: hint, command and width with text.
constexpr TButtonDef kButtons[] = {
    {"btnVendors", "Vendors", "mnuVendorsClick", 80},
    {"btnAPInvoices", "Invoices", "mnuAPInvoicesClick", 80},
    {"btnCheques", "Cheques", "mnuChequesClick", 80},
    {"btnCustomers", "Customers", "mnuCustomersClick", 84},
    {"btnARInvoices", "Invoices", "mnuARInvoicesClick", 76},
    {"btnPayments", "Payments", "mnuPaymentsClick", 80},
    {"btnAccounts", "Accounts", "mnuAccountsClick", 93},
    {"btnJVs", "JVs", "mnuJVsClick", 64},
    {"btnBudget", "Budget", "mnuBudgetClick", 83},
    {"btnItems", "Items", "mnuItemsClick", 71},
    {"btnPhysicalCount", "Physical Count", "mnuPhysicalCountClick", 73},
    {"btnAdjustments", "Adjustments", "mnuAdjustmentsClick", 96},
    {"btnVendorItems", "Vendor Items", "mnuVendorItemsClick", 98},
    {"btnPurchaseOrders", "Orders", "mnuPurchaseOrdersClick", 67},
    {"btnReceipts", "Receipts", "mnuReceiptsClick", 75},
    {"btnSalesOrders", "Orders", "mnuSalesOrdersClick", 73},
    {"btnShipments", "Shipments", "mnuShipmentsClick", 83},
    {"btnMfgOrders", "Orders", "mnuMfgOrdersClick", 80},
    {"btnMfgReceipts", "Receipts", "mnuMfgReceiptsClick", 89},
    {"btnSalesHistory", "Sales History", "mnuSalesHistoryClick", 115},
    {"btnReports", "Reports", "", 80},
};

// The button names must match those in kButtons, and null fills up a set with fewer than three
// buttons.
struct TToolbarSet {
  const char* System;
  std::array<const char*, 3> Buttons;
};

// Within each set of three the text widths add up to 240, as in 93 + 64 + 83 for GL, so the
// Reports button fits right after any of them. Customers and Items belong to two sets each, so
// changing the width of either shifts both.
constexpr TToolbarSet kSets[] = {
    {"AP", {"btnVendors", "btnAPInvoices", "btnCheques"}},
    {"AR", {"btnCustomers", "btnARInvoices", "btnPayments"}},
    {"GL", {"btnAccounts", "btnJVs", "btnBudget"}},
    {"Inventory", {"btnItems", "btnPhysicalCount", "btnAdjustments"}},
    {"Purchase Orders", {"btnVendorItems", "btnPurchaseOrders", "btnReceipts"}},
    {"Sales Orders", {"btnCustomers", "btnSalesOrders", "btnShipments"}},
    {"Manufacturing", {"btnItems", "btnMfgOrders", "btnMfgReceipts"}},
    {"Sales Analysis", {"btnSalesHistory", nullptr, nullptr}},
};

// The System combo's items, in their order.
constexpr const char* kSystems[] = {"AP",           "AR",           "GL",           "Inventory", "Purchase Orders",
                                    "Sales Orders", "Manufacturing", "Sales Analysis"};

// The Reports command of each module, by the combo's text.
std::string ReportsCommandOf(const std::string& system) {
  static const std::pair<const char*, const char*> kReports[] = {
      {"AP", "mnuAPReportsClick"},
      {"AR", "mnuARReportsClick"},
      {"GL", "mnuGLReportsClick"},
      {"Inventory", "mnuInvReportsClick"},
      {"Purchase Orders", "mnuPOReportsClick"},
      {"Sales Orders", "mnuSOReportsClick"},
      {"Manufacturing", "mnuMfgReportsClick"},
      {"Sales Analysis", "mnuSalesReportsClick"},
  };
  // The text must match exactly; an unknown system gives an empty command.
  for (const auto& [module, command] : kReports)
    if (system == module)
      return command;
  return "";
}

// A shortcut stored before names were held to the company record's length
// would widen the submenu past the screen: its caption is cut there, and
// the item keeps the whole name to find the shortcut by.
QString ShortcutCaption(const std::string& name) {
  // Up to the limit the caption is the whole name; beyond it, the first kCompanyNameLength
  // characters and three dots.
  if (name.size() <= kCompanyNameLength)
    return plat::ToQString(name);
  return plat::ToQString(name.substr(0, kCompanyNameLength) + "...");
}

}  // namespace

TfrmQV7::TfrmQV7(TMainWindowOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)), dateLocale_(plat::UserFormatSettings()) {
  setObjectName(QStringLiteral("frmQV7"));
  // Made first because the remote login below is read from it.
  settings_ = std::make_unique<TIniFile>(options_.Folders.SettingsFile);
  kestro::StartEngineComponents();
  session_ = std::make_unique<kestro::TKESTROSession>();
  session_->SetSessionName("mySession");
  session_->SetLockRetryCount(15);
  session_->SetLockWaitTime(100);
  session_->SetLockProtocol(kestro::lpPessimistic);
  session_->SetProgressSteps(20);
  // Company data must outlive a power cut, not only a killed program: every
  // commit (a post, a transaction, an SQL statement) is on the disk before
  // it returns. The engine's own default stays off.
  session_->SetForceBufferFlush(true);
  // Every start begins as local. The remote values below are set regardless and matter once
  // FormCreate() finds a RemoteHost and switches the type.
  session_->SetSessionType(kestro::stLocal);
  session_->SetRemoteEncryption(false);
  session_->SetRemoteCompression(0);
  session_->SetRemotePort(12005);
  session_->SetRemoteTrace(false);
  const TShellSecrets secrets(*settings_);
  session_->SetRemoteUser(secrets.RemoteUser());
  session_->SetRemotePassword(secrets.RemotePassword());
  session_->SetRemoteTimeout(300);
  session_->SetRemotePing(false);
  session_->SetRemotePingInterval(60);
  database_ = std::make_unique<kestro::TKESTRODatabase>();
  // The pack window and the creation of sample tables refer to this database and session by these
  // names, so a rename here must be made there too.
  database_->SetDatabaseName("myDatabase");
  database_->SetSessionName("mySession");
  database_->SetKeepTablesOpen(false);
  dsCompany_ = std::make_unique<plat::TDataSource>();
  dsCompany_->SetName("dsCompany");

  // The order matters: FormCreate() looks up menu items by name and sizes the toolbar widgets, so
  // both must have been built.
  BuildMenus();
  BuildToolbar();
  FormCreate();
}

TfrmQV7::~TfrmQV7() {
  // The label's link goes before the data source it points at, the data
  // source's dataset and the tables before the database and session.
  delete txtCompanyName_;
  txtCompanyName_ = nullptr;
  dsCompany_->SetDataSet(nullptr);
  // Cleared before the tables go, so Login(), CheckAccess() and the other methods that test
  // tblUsers find none afterwards.
  tblCompany = tblUsers = nullptr;
  OwnedTables.clear();
}

// Every item is entered in items_, where Item() finds it, and carries its help number as data.
// With an empty command nothing is connected, and the caller attaches its own handler.
QAction* TfrmQV7::AddItem(QMenu* menu, const std::string& name, const char* caption, int helpContext,
                          const std::string& command) {
  QAction* item = menu->addAction(QString::fromLatin1(caption));
  item->setObjectName(plat::ToQString(name));
  item->setData(helpContext);
  if (!command.empty()) {
    item->setProperty(kCommandProperty, plat::ToQString(command));
    connect(item, &QAction::triggered, this, [this, command] { RunCommand(command); });
  }
  items_.emplace_back(name, item);
  return item;
}

// The hook is looked up at each click, so it may be installed after the menus are built; without
// one the click does nothing. The guard keeps an exception from passing through Qt's signal code.
void TfrmQV7::RunCommand(const std::string& command) {
  if (options_.Hooks.RunCommand)
    plat::Guard([&] { options_.Hooks.RunCommand(*this, command); });
}

std::string TfrmQV7::CommandOf(const QAction* item) {
  // A null item, or one whose handler was connected directly, gives an empty string.
  return item ? plat::FromQString(item->property(kCommandProperty).toString()) : std::string();
}

// Menus made through module() end up in moduleMenus_ and are switched on and off with the company.
// Companies, View and Help are not among them, so another company can be chosen when none is open.
// Some commands appear in several menus, such as mnuItemsClick with help number 710, because the
// modules share those windows.
void TfrmQV7::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("mnuFile"));
  auto submenu = [&](QMenu* parent, const char* name, const char* caption, int help) {
    QMenu* menu = parent->addMenu(QString::fromLatin1(caption));
    menu->setObjectName(QString::fromLatin1(name));
    // The action needs the name as well as the menu, since items_ holds actions and Item() returns
    // one.
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setData(help);
    items_.emplace_back(name, menu->menuAction());
    return menu;
  };
  auto module = [&](const char* name, const char* caption, int help) {
    QMenu* menu = submenu(file, name, caption, help);
    moduleMenus_.push_back(menu);
    return menu;
  };

  QMenu* ap = module("mnuAP", "A&P", 100);
  AddItem(ap, "mnuAPVendors", "&Vendors", 110, "mnuVendorsClick");
  AddItem(ap, "mnuAPInvoices", "&Invoices", 120, "mnuAPInvoicesClick");
  AddItem(ap, "mnuAPCheques", "&Cheques", 130, "mnuChequesClick");
  AddItem(submenu(ap, "mnuAPOther", "&Other", 140), "mnuAPVendorTypes", "Vendor &Types", 140, "mnuVendorTypesClick");
  ap->addSeparator();
  AddItem(ap, "mnuAPReports", "&Reports", 101, "mnuAPReportsClick");

  QMenu* ar = module("mnuAR", "A&R", 200);
  AddItem(ar, "mnuARCustomers", "&Customers", 210, "mnuCustomersClick");
  AddItem(ar, "mnuARInvoices", "&Invoices", 220, "mnuARInvoicesClick");
  AddItem(ar, "mnuARPayments", "&Payments", 230, "mnuPaymentsClick");
  QMenu* arOther = submenu(ar, "mnuAROther", "&Other", 240);
  AddItem(arOther, "mnuARSalesmen", "&Salesmen", 240, "mnuSalesmenClick");
  AddItem(arOther, "mnuARCustomerTypes", "Customer &Types", 250, "mnuCustomerTypesClick");
  AddItem(arOther, "mnuARItems", "&Items", 710, "mnuItemsClick");
  AddItem(arOther, "mnuARTaxes", "Ta&xes", 270, "mnuTaxesClick");
  ar->addSeparator();
  AddItem(ar, "mnuARReports", "&Reports", 201, "mnuARReportsClick");

  QMenu* gl = module("mnuGL", "&GL", 300);
  AddItem(gl, "mnuGLAccounts", "&Accounts", 310, "mnuAccountsClick");
  AddItem(gl, "mnuGLJVs", "&JVs", 320, "mnuJVsClick");
  AddItem(gl, "mnuGLBudget", "&Budget", 330, "mnuBudgetClick");
  gl->addSeparator();
  AddItem(gl, "mnuGLTotals", "&Totals", 340, "mnuGLTotalsClick");
  AddItem(gl, "mnuGLHistory", "&History", 350, "mnuGLHistoryClick");
  gl->addSeparator();
  AddItem(gl, "mnuGLReports", "&Reports", 301, "mnuGLReportsClick");

  QMenu* inv = module("mnuInventory", "&Inventory", 700);
  AddItem(inv, "mnuInvItems", "&Items", 710, "mnuItemsClick");
  AddItem(inv, "mnuInvPhysicalCount", "Physical &Count", 773, "mnuPhysicalCountClick");
  AddItem(inv, "mnuInvAdjustments", "&Adjustments", 730, "mnuAdjustmentsClick");
  QMenu* invOther = submenu(inv, "mnuInvOther", "&Other", 760);
  AddItem(invOther, "mnuInvItemTypes", "Item &Types", 760, "mnuItemTypesClick");
  AddItem(invOther, "mnuInvWarehouses", "&Warehouses", 770, "mnuWarehousesClick");
  inv->addSeparator();
  AddItem(inv, "mnuInvTotals", "&Totals", 740, "mnuInvTotalsClick");
  AddItem(inv, "mnuInvHistory", "&History", 750, "mnuInvHistoryClick");
  inv->addSeparator();
  AddItem(inv, "mnuInvReports", "&Reports", 701, "mnuInvReportsClick");

  QMenu* po = module("mnuPurchaseOrders", "P&urchase Orders", 771);
  AddItem(po, "mnuPOVendorItems", "Vendor &Items", 775, "mnuVendorItemsClick");
  AddItem(po, "mnuPOOrders", "&Orders", 772, "mnuPurchaseOrdersClick");
  AddItem(po, "mnuPOReceipts", "Re&ceipts", 720, "mnuReceiptsClick");
  QMenu* poOther = submenu(po, "mnuPOOther", "O&ther", 110);
  AddItem(poOther, "mnuPOVendors", "&Vendors", 110, "mnuVendorsClick");
  AddItem(poOther, "mnuPOCarriers", "&Carriers", 283, "mnuCarriersClick");
  po->addSeparator();
  AddItem(po, "mnuPOReports", "&Reports", 774, "mnuPOReportsClick");

  QMenu* so = module("mnuSalesOrders", "Sales &Orders", 280);
  AddItem(so, "mnuSOCustomers", "&Customers", 210, "mnuCustomersClick");
  AddItem(so, "mnuSOOrders", "&Orders", 281, "mnuSalesOrdersClick");
  AddItem(so, "mnuSOShipments", "&Shipments", 282, "mnuShipmentsClick");
  QMenu* soOther = submenu(so, "mnuSOOther", "O&ther", 710);
  AddItem(soOther, "mnuSOItems", "&Items", 710, "mnuItemsClick");
  AddItem(soOther, "mnuSOPriceLists", "Price &Lists", 285, "mnuPriceListsClick");
  AddItem(soOther, "mnuSOPrices", "&Prices", 286, "mnuPricesClick");
  AddItem(soOther, "mnuSOCarriers", "&Carriers", 283, "mnuCarriersClick");
  so->addSeparator();
  AddItem(so, "mnuSOReports", "&Reports", 284, "mnuSOReportsClick");

  QMenu* sa = module("mnuSalesAnalysis", "&Sales Analysis", 450);
  AddItem(sa, "mnuSAHistory", "&History", 451, "mnuSalesHistoryClick");
  sa->addSeparator();
  AddItem(sa, "mnuSAReports", "&Reports", 452, "mnuSalesReportsClick");

  QMenu* mfg = module("mnuManufacturing", "&Manufacturing", 780);
  AddItem(mfg, "mnuMfgItems", "&Items", 710, "mnuItemsClick");
  AddItem(mfg, "mnuMfgOrders", "&Orders", 781, "mnuMfgOrdersClick");
  AddItem(mfg, "mnuMfgReceipts", "Re&ceipts", 782, "mnuMfgReceiptsClick");
  AddItem(submenu(mfg, "mnuMfgOther", "O&ther", 783), "mnuMfgResources", "&Resources", 783,
          "mnuResourcesClick");
  mfg->addSeparator();
  AddItem(mfg, "mnuMfgReports", "&Reports", 784, "mnuMfgReportsClick");

  QMenu* general = module("mnuGeneral", "Ge&neral", 400);
  AddItem(general, "mnuYourCompany", "&Your Company", 410, "mnuYourCompanyClick");
  AddItem(general, "mnuBanks", "&Banks", 420, "mnuBanksClick");
  AddItem(general, "mnuBankBook", "Ban&k Book", 440, "mnuBankBookClick");
  AddItem(general, "mnuBankReconciliation", "Bank &Reconciliation", 441, "mnuBankRecClick");
  AddItem(general, "mnuCurrencies", "&Currencies", 430, "mnuCurrenciesClick");
  general->addSeparator();
  AddItem(general, "mnuPackRepair", "&Pack/Repair", 0, "mnuPackRepairClick");
  AddItem(general, "mnuImport", "&Import", 0, "mnuImportClick");
  AddItem(general, "mnuSecurity", "&Security", 470, "mnuSecurityClick");
  // Kept in a member because FormCreate() disables the whole submenu for a remote session.
  mnuBackup_ = submenu(general, "mnuBackup", "Back&up", 0);
  AddItem(mnuBackup_, "mnuBackupOptions", "&Options...", 0, "mnuBackupOptionsClick");
  AddItem(mnuBackup_, "mnuBackupNow", "&Backup...", 0, "mnuBackupClick");

  file->addSeparator();
  mnuCompanies_ = submenu(file, "mnuCompanies", "&Companies", 0);
  QAction* newCompany = AddItem(mnuCompanies_, "mnuNewCompany", "&New Company...", 0, "");
  connect(newCompany, &QAction::triggered, this, [this] { plat::Guard([&] { mnuNewCompanyClick(); }); });
  QAction* organize = AddItem(mnuCompanies_, "mnuOrganizeCompanies", "&Organize Companies...", 0, "");
  connect(organize, &QAction::triggered, this, [this] { plat::Guard([&] { mnuOrganizeCompaniesClick(); }); });
  // RebuildCompaniesMenu() appends the shortcuts at the end of this menu, so they land under this
  // separator as long as nothing is added after it.
  mnuCompanies_->addSeparator();
  file->addSeparator();
  QAction* exit = AddItem(file, "mnuExit", "E&xit", 0, "");
  connect(exit, &QAction::triggered, this, [this] { close(); });

  QMenu* view = bar->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("mnuView"));
  QAction* companyName = AddItem(view, "mnuCompanyName", "&Company Name", 0, "");
  QAction* toolbarText = AddItem(view, "mnuToolbarText", "Toolbar &Text", 0, "");
  QAction* confirmExit = AddItem(view, "mnuConfirmExit", "Confirm E&xit", 0, "");
  for (QAction* item : {companyName, toolbarText, confirmExit})
    item->setCheckable(true);
  // The item is hidden but still needed: FormCreate() sets its check from the settings, and
  // LayoutToolbar() reads it.
  toolbarText->setVisible(false);
  // The handlers toggle the check themselves, as the menu's own toggling is
  // undone first; so a click and a call from code do the same.
  const std::pair<QAction*, void (TfrmQV7::*)()> toggles[] = {{companyName, &TfrmQV7::mnuCompanyNameClick},
                                                             {toolbarText, &TfrmQV7::mnuToolbarTextClick},
                                                             {confirmExit, &TfrmQV7::mnuConfirmExitClick}};
  for (const auto& [item, handler] : toggles)
    connect(item, &QAction::triggered, this, [this, item, handler] {
      // Clicking a checked item: Qt unchecks it, this line checks it again, and the handler then
      // unchecks it and stores false.
      item->setChecked(!item->isChecked());
      plat::Guard([&] { (this->*handler)(); });
    });

  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("mnuHelp"));
  auto helpItem = [&](const char* name, const char* caption, int context) {
    QAction* item = AddItem(help, name, caption, context, "");
    // The same number is stored with the item and used to open the topic.
    connect(item, &QAction::triggered, this, [context] { plat::Guard([&] { Desktop().ShowHelp(context); }); });
  };
  helpItem("mnuHelpTopics", "&Help Topics", 0);
  helpItem("mnuTechnicalSupport", "&Technical Support", 510);
  QMenu* web = submenu(help, "mnuWeb", "QV7 &Works on the Web", 0);
  // The web pages are whoever supplies the program: their addresses come
  // from the settings file.
  auto webItem = [&](const char* name, const char* caption, const char* key) {
    QAction* item = AddItem(web, name, caption, 0, "");
    // The lambda keeps only the pointer to the key, which stays valid because the callers pass
    // string literals.
    connect(item, &QAction::triggered, this, [this, key] { plat::Guard([&] { OpenWebPage(*settings_, key); }); });
  };
  webItem("mnuHome", "QV7 Works &Home Page", "HomePage");
  webItem("mnuApplicationHome", "&QV7 Works Accounting Home", "ApplicationHome");
  webItem("mnuDownload", "D&ownload Latest Version", "Download");
  webItem("mnuCustomization", "C&ustomization", "Customization");
  webItem("mnuContact", "&Contact Us", "Contact");
  helpItem("mnuSourceCode", "&Source Code", 520);
  help->addSeparator();
  QAction* about = AddItem(help, "mnuAbout", "&About", 0, "");
  connect(about, &QAction::triggered, this, [this] {
    // Tested when the item is clicked, so the hook may be set after the menu is built.
    if (options_.Hooks.ShowAbout)
      plat::Guard([&] { options_.Hooks.ShowAbout(*this); });
  });
}

void TfrmQV7::BuildToolbar() {
  client_ = new QWidget(this);
  setCentralWidget(client_);
  bevel1_ = new QFrame(client_);
  bevel1_->setObjectName(QStringLiteral("Bevel1"));
  bevel1_->setFrameShape(QFrame::HLine);
  bevel1_->setFrameShadow(QFrame::Sunken);
  panelToolbar_ = new QWidget(client_);
  panelToolbar_->setObjectName(QStringLiteral("panelToolbar"));
  cboSystem_ = new QComboBox(panelToolbar_);
  cboSystem_->setObjectName(QStringLiteral("cboSystem"));
  cboSystem_->setToolTip(QStringLiteral("Select toolbar"));
  for (const char* system : kSystems)
    cboSystem_->addItem(QString::fromLatin1(system));
  // No system is chosen yet; FormCreate() selects the stored one.
  cboSystem_->setCurrentIndex(-1);
  // Qt sends activated only for a choice by the user, so setting the index from code does not run
  // cboSystemClick().
  connect(cboSystem_, &QComboBox::activated, this, [this] { plat::Guard([&] { cboSystemClick(); }); });
  // All 21 buttons are made once and stay; ApplyToolbarSet() decides which are visible and
  // LayoutToolbar() where they stand.
  for (const TButtonDef& def : kButtons) {
    auto* button = new QToolButton(panelToolbar_);
    button->setObjectName(QString::fromLatin1(def.Name));
    button->setAutoRaise(true);
    button->setToolTip(QString::fromLatin1(def.Hint));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Copied into a string so that the lambda owns its command text.
    const std::string command = def.Command;
    if (command.empty())
      connect(button, &QToolButton::clicked, this, [this] { plat::Guard([&] { btnReportsClick(); }); });
    else
      connect(button, &QToolButton::clicked, this, [this, command] { RunCommand(command); });
    buttons_.emplace_back(def.Name, button);
  }
  panelCompanyName_ = new QWidget(client_);
  panelCompanyName_->setObjectName(QStringLiteral("panelCompanyName"));
  auto* bevel2 = new QFrame(panelCompanyName_);
  bevel2->setObjectName(QStringLiteral("Bevel2"));
  bevel2->setFrameShape(QFrame::HLine);
  bevel2->setFrameShadow(QFrame::Sunken);
  txtCompanyName_ = new plat::TDBText(panelCompanyName_);
  txtCompanyName_->setObjectName(QStringLiteral("txtCompanyName"));
  // The data source has no dataset assigned in the constructor, so the label is bound now and gets
  // its text once a company table is attached.
  txtCompanyName_->SetDataSource(dsCompany_.get());
  txtCompanyName_->SetDataField("CompanyName");
}

void TfrmQV7::FormCreate() {
  // The window is prepared at scale 1.0 because its geometry is worked out later by
  // SetScreenScale().
  plat::PrepareWindow(this, 1.0);
  txtCompanyName_->setFont(font());
  plat::SetApplicationTitle(kApplicationTitle);
  setWindowTitle(QString::fromLatin1(kApplicationTitle) + QStringLiteral(" with Manufacturing"));
  Item("mnuAbout")->setText(QStringLiteral("&About ") + QString::fromLatin1(kApplicationTitle));
  // Qt hides a visible window when its flags change, so this belongs before the first showing. The
  // flags leave out the maximise button, in keeping with the fixed size.
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);

  TIniFile& ini = *settings_;
  const std::string sampleFolder = options_.Folders.ProgramFolder + "Data";
  // A missing or empty "Sample Data" entry is written back at every start, so the list read by
  // RebuildCompaniesMenu() below holds at least this one.
  if (ini.ReadString(kCompanies, kSampleCompany, "").empty())
    ini.WriteString(kCompanies, kSampleCompany, sampleFolder);
  // When the settings have no entry, the company name and the toolbar text are on and the exit
  // question is off.
  Item("mnuCompanyName")->setChecked(ini.ReadBool(kGeneral, "ViewCompanyName", true));
  panelCompanyName_->setVisible(Item("mnuCompanyName")->isChecked());
  Item("mnuToolbarText")->setChecked(ini.ReadBool(kGeneral, "ToolbarText", true));
  Item("mnuConfirmExit")->setChecked(ini.ReadBool(kGeneral, "ViewConfirmExit", false));
  selectedSystem_ = ini.ReadString(kGeneral, "System", "Sales Orders").substr(0, kSystemLength);
  // A stored name that the combo does not know gives index -1. The combo text is then empty, and
  // ApplyToolbarSet() leaves the buttons' visibility as it is.
  cboSystem_->setCurrentIndex(cboSystem_->findText(plat::ToQString(selectedSystem_), Qt::MatchExactly));
  ApplyToolbarSet();
  const std::vector<std::string>& args = options_.Arguments;
  // The first command-line argument wins over the stored database; an empty one counts as not
  // given.
  CurrentDatabase = !args.empty() && !args[0].empty() ? args[0] : ini.ReadString(kGeneral, "Database", "");
  const std::string remoteHost = ini.ReadString(kGeneral, "RemoteHost", "");

  // FormShow() later counts the items made here to choose between the last company and the Welcome
  // window.
  RebuildCompaniesMenu();

  // The private folder of temporary tables: the program's own per process,
  // or the one the command line names (made when missing, unchecked).
  std::string privateDir = options_.Folders.PrivateFolder;
  if (args.size() > 1 && !args[1].empty()) {
    privateDir = args[1];
    std::error_code ignored;
    std::filesystem::create_directory(privateDir, ignored);
  }
  session_->SetPrivateDir(privateDir);
  // A RemoteHost entry alone makes the session remote. From then on remote_ also skips the checks
  // on local folders and the backup at exit.
  if (!remoteHost.empty()) {
    remote_ = true;
    session_->SetSessionType(kestro::stRemote);
    session_->SetRemoteHost(remoteHost);
    mnuBackup_->menuAction()->setEnabled(false);
  }

  ApplyProgramMemorySettings();
  ApplyProgramEngineSettings(*kestro::Engine());

  // Has to follow the menu checks set above, since the layout reads both the toolbar text and the
  // company name item.
  SetScreenScale(plat::ScreenScaleOf(this));

  A4Paper = false;
  try {
    if (options_.Printer && options_.Printer->HasDefaultPrinter())
      A4Paper = options_.Printer->DefaultPaperIsA4();
  } catch (...) {
    // A printer that cannot answer leaves A4Paper false, unreported.
    A4Paper = false;
  }
}

// The combo is placed before LayoutToolbar() because the first button starts at its right edge. At
// a scale of 1.25 the toolbar height is 26 * 1.25 = 32.5, which Scaled() rounds to the even 32.
void TfrmQV7::SetScreenScale(double scale) {
  ScreenScale = scale;
  // The width of 10000, here and for the toolbar, holds only until ApplyClientHeight() fixes the
  // real one.
  bevel1_->setGeometry(0, 0, 10000, 2);
  panelToolbar_->setGeometry(0, 2, 10000, Scaled(26));
  cboSystem_->setGeometry(Scaled(4), Scaled(2), Scaled(120), cboSystem_->sizeHint().height());
  // A first width only; LayoutToolbar() sets the final one when it knows where the Reports button
  // ends.
  SizeClient(static_cast<int>(236 * ScreenScale));
  LayoutToolbar();
}

void TfrmQV7::SizeClient(int width) {
  clientWidth_ = width;
  ApplyClientHeight();
}

// At scale 1.0 the toolbar's 26 and the line's 2 give a height of 28, and the company name adds 22
// for a total of 50. The result depends on the menu check, so the check has to be changed before
// this is called.
void TfrmQV7::ApplyClientHeight() {
  int height = panelToolbar_->height() + bevel1_->height();
  const bool named = Item("mnuCompanyName")->isChecked();
  const int nameLine = static_cast<int>(22 * ScreenScale);
  // The name panel is placed even when it is hidden, so showing it needs no layout of its own.
  panelCompanyName_->setGeometry(0, height, clientWidth_, nameLine);
  panelCompanyName_->findChild<QFrame*>(QStringLiteral("Bevel2"))->setGeometry(0, 0, clientWidth_, 2);
  txtCompanyName_->move(4, 4);
  if (named)
    height += nameLine;
  client_->setFixedSize(clientWidth_, height);
  bevel1_->setFixedWidth(clientWidth_);
  panelToolbar_->setFixedWidth(clientWidth_);
  // The menu bar lies outside the client widget, so its height is added for the whole window.
  setFixedSize(clientWidth_, height + menuBar()->sizeHint().height());
  // The window goes back to the top left corner of the screen at every change of size.
  move(0, 0);
}

QSize TfrmQV7::ClientSize() const { return client_->size(); }

// Returns null for an unknown name. Most callers here use the result without testing it, so their
// names must match those given in BuildMenus().
QAction* TfrmQV7::Item(const std::string& name) const {
  for (const auto& [itemName, item] : items_)
    if (itemName == name)
      return item;
  return nullptr;
}

// Null for an unknown name; LayoutToolbar() relies on every name it uses being in kButtons.
QToolButton* TfrmQV7::Button(const std::string& name) const {
  for (const auto& [buttonName, button] : buttons_)
    if (buttonName == name)
      return button;
  return nullptr;
}

// The system combo is left alone, so the toolbar set can still be changed with no company open.
void TfrmQV7::EnableCompanyMenus(bool on) {
  for (QMenu* menu : moduleMenus_)
    menu->menuAction()->setEnabled(on);
  for (const auto& entry : buttons_)
    entry.second->setEnabled(on);
}

void TfrmQV7::RebuildCompaniesMenu() {
  for (QAction* item : companyShortcutItems_) {
    mnuCompanies_->removeAction(item);
    delete item;
  }
  companyShortcutItems_.clear();
  // It pointed at one of the actions just deleted.
  moreItem_ = nullptr;
  std::vector<std::string> names = settings_->ReadSection(kCompanies);
  // A stable sort keeps names that compare equal in the order in which the settings file gave
  // them.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return plat::CompareText1252(a, b, true) < 0;
  });
  // Five names are shown, and a sixth entry, if there is one, becomes "More...". Eight shortcuts
  // give five names and More; exactly five give no More; with six, the last is reached only
  // through More.
  for (std::size_t position = 0; position < names.size() && position <= 5; ++position) {
    const bool more = position == 5;
    auto* item = new QAction(more ? QStringLiteral("&More...") : ShortcutCaption(names[position]), this);
    // The data holds the whole name because the caption may be cut; mnuSelectCompany() looks the
    // shortcut up by it.
    if (!more)
      item->setData(plat::ToQString(names[position]));
    mnuCompanies_->addAction(item);
    companyShortcutItems_.push_back(item);
    if (more)
      moreItem_ = item;
    connect(item, &QAction::triggered, this, [this, item] { plat::Guard([&] { mnuSelectCompany(item); }); });
  }
}

void TfrmQV7::mnuSelectCompany(QAction* item) {
  // The More item is known by itself, not by its caption: a shortcut may be
  // named "More...".
  if (item == moreItem_) {
    plat::TCursorGuard hourglass;
    if (options_.Hooks.ShowSelectCompany)
      options_.Hooks.ShowSelectCompany(*this);
    return;
  }
  const std::string name = plat::FromQString(item->data().toString());
  const std::string value = settings_->ReadString(kCompanies, name, "");
  // Sample data that is not on disk yet is offered for creation instead of ending in an error.
  // This applies only locally, as a remote folder cannot be tested, and the current company stays
  // as it is.
  if (!remote_ && name == kSampleCompany &&
      (value.empty() || !kestro::FileExistsOnDisk(value + "/company.DAT"))) {
    if (options_.Hooks.ShowCompanyDatabase)
      options_.Hooks.ShowCompanyDatabase(*this, "Create Sample Data", kSampleCompany,
                                         options_.Folders.ProgramFolder + "Data");
    return;
  }
  // Login is asked only after the company has opened, and a missing hook counts as a successful
  // login. If either step fails, the module menus are turned off.
  if (OpenCompany(name, value) && (!options_.Hooks.Login || options_.Hooks.Login(*this))) {
    EnableCompanyMenus(true);
    // A company table without its record leads to the wizard, which receives the shortcut's name.
    if (!companyHasRow_ && options_.Hooks.ShowNewCompanyWizard)
      options_.Hooks.ShowNewCompanyWizard(*this, name);
  } else {
    EnableCompanyMenus(false);
  }
}

void TfrmQV7::mnuNewCompanyClick() {
  // The menu is rebuilt only when the hook returns true; without a hook the click does nothing.
  if (options_.Hooks.ShowCompanyDatabase &&
      options_.Hooks.ShowCompanyDatabase(*this, "Add New Company", std::string(), std::string()))
    RebuildCompaniesMenu();
}

void TfrmQV7::mnuOrganizeCompaniesClick() {
  if (options_.Hooks.ShowOrganizeCompanies && options_.Hooks.ShowOrganizeCompanies(*this))
    RebuildCompaniesMenu();
}

void TfrmQV7::ApplyToolbarSet() {
  // Works from the combo's text, so the text has to be set before the call.
  const std::string system = plat::FromQString(cboSystem_->currentText());
  const TToolbarSet* set = nullptr;
  for (const TToolbarSet& candidate : kSets)
    if (system == candidate.System)
      set = &candidate;
  if (!set)
    return;
  for (const auto& [name, button] : buttons_) {
    // Choosing GL leaves Accounts, JVs, Budget and Reports visible. The test for null comes first
    // because a string must not be compared with a null pointer.
    const bool shown = name == "btnReports" ||
                       std::any_of(set->Buttons.begin(), set->Buttons.end(),
                                   [&](const char* member) { return member && name == member; });
    button->setVisible(shown);
  }
}

void TfrmQV7::cboSystemClick() {
  ApplyToolbarSet();
  // Kept in memory only; FormClose() writes it to the settings.
  selectedSystem_ = plat::FromQString(cboSystem_->currentText()).substr(0, kSystemLength);
}

void TfrmQV7::btnReportsClick() {
  const std::string system = plat::FromQString(cboSystem_->currentText());
  // With no system selected there is no module whose reports could be opened.
  if (!system.empty())
    RunCommand(ReportsCommandOf(system));
}

// Sizes every button, visible or not, then places them from left to right and fits the window's
// width to the result. Hidden sets are laid out too, so a change of system only has to switch
// visibility.
void TfrmQV7::LayoutToolbar() {
  setUpdatesEnabled(false);
  // Painting is held back while the buttons move; the destructor turns it on again on every way
  // out, an exception included.
  struct TResume {
    QWidget* Window;
    ~TResume() { Window->setUpdatesEnabled(true); }
  } resume{this};
  const bool withText = Item("mnuToolbarText")->isChecked();
  for (const TButtonDef& def : kButtons) {
    QToolButton* button = Button(def.Name);
    const int width = Scaled(withText ? def.TextWidth : 26);
    button->resize(width, Scaled(26));
    if (withText) {
      // "Physical Count" is too long for that button's width, so its text is shortened. The
      // tooltip is dropped in this mode because the text already says it.
      button->setText(QString::fromLatin1(std::string(def.Name) == "btnPhysicalCount" ? "Count" : def.Hint));
      button->setToolTip(QString());
    } else {
      button->setText(QString());
      button->setToolTip(QString::fromLatin1(def.Hint));
    }
  }
  // At scale 1.0 this is 4 + 4 + 120 = 128.
  const int x0 = Scaled(4) + cboSystem_->x() + cboSystem_->width();
  auto place = [&](const char* name, int left) { Button(name)->move(left, 0); };
  // Reads the position and width of the previous button, so that one must have been sized and
  // placed already; the calls below keep this order.
  auto after = [&](const char* name, const char* previous) {
    QToolButton* p = Button(previous);
    place(name, p->x() + p->width());
  };
  // The GL set is placed first because it fixes where Reports goes. With text at scale 1.0,
  // Accounts starts at 128, JVs at 221, Budget at 285 and Reports at 368.
  place("btnAccounts", x0);
  after("btnJVs", "btnAccounts");
  after("btnBudget", "btnJVs");
  after("btnReports", "btnBudget");
  // Other sets start at the same left edge and overlap GL, which does not show because only one
  // set is visible at a time.
  for (const char* first : {"btnCustomers", "btnVendors", "btnItems", "btnVendorItems"})
    place(first, x0);
  after("btnARInvoices", "btnCustomers");
  after("btnPayments", "btnARInvoices");
  after("btnSalesOrders", "btnCustomers");
  after("btnShipments", "btnSalesOrders");
  after("btnAPInvoices", "btnVendors");
  after("btnCheques", "btnAPInvoices");
  after("btnPhysicalCount", "btnItems");
  after("btnAdjustments", "btnPhysicalCount");
  after("btnMfgOrders", "btnItems");
  after("btnMfgReceipts", "btnMfgOrders");
  after("btnPurchaseOrders", "btnVendorItems");
  after("btnReceipts", "btnPurchaseOrders");
  QToolButton* reports = Button("btnReports");
  // Sales Analysis has a single button, set directly to the left of Reports: 368 - 115 = 253.
  place("btnSalesHistory", reports->x() - Button("btnSalesHistory")->width());
  // With text the width is 4 + 368 + 80 = 452 at scale 1.0. Without text, three buttons of 26 put
  // Reports at 206, and 206 + 26 + 4 gives the same 236 as the fixed value.
  SizeClient(withText ? Scaled(4) + reports->x() + reports->width() : Scaled(236));
}

void TfrmQV7::mnuCompanyNameClick() {
  QAction* item = Item("mnuCompanyName");
  item->setChecked(!item->isChecked());
  panelCompanyName_->setVisible(item->isChecked());
  settings_->WriteBool(kGeneral, "ViewCompanyName", item->isChecked());
  // Comes after the check has changed, since the height is worked out from it.
  ApplyClientHeight();
}

void TfrmQV7::mnuToolbarTextClick() {
  QAction* item = Item("mnuToolbarText");
  item->setChecked(!item->isChecked());
  // Reads the new check to choose between text and narrow buttons, and resizes the window to
  // match.
  LayoutToolbar();
  settings_->WriteBool(kGeneral, "ToolbarText", item->isChecked());
}

void TfrmQV7::mnuConfirmExitClick() {
  QAction* item = Item("mnuConfirmExit");
  item->setChecked(!item->isChecked());
  settings_->WriteBool(kGeneral, "ViewConfirmExit", item->isChecked());
}

void TfrmQV7::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_)
    return;
  // Set before FormShow() runs, as the dialogs opened there can lead to further show events.
  shown_ = true;
  plat::Guard([&] { FormShow(); });
}

void TfrmQV7::closeEvent(QCloseEvent* event) {
  if (closeHandlerDetached_) {
    event->accept();
    return;
  }
  bool close = false;
  // FormClose() runs only when the first question allows it, so nothing is saved for a refused
  // close. An exception leaves close false, and the window stays open.
  plat::Guard([&] { close = FormCloseQuery() && FormClose(); });
  if (close)
    event->accept();
  else
    event->ignore();
}

void TfrmQV7::FormShow() {
  auto hideSplash = [&] {
    if (options_.Hooks.HideSplash)
      options_.Hooks.HideSplash();
  };
  // Only "Sample Data" registered, or no company known: the Welcome window.
  if (companyShortcutItems_.size() != 1 && !CurrentDatabase.empty()) {
    // Only the folder is known here, so the name is empty and an error message mentions just the
    // database.
    const bool opened = OpenCompany("", CurrentDatabase);
    // Hidden whether or not the company opened, and before the login dialog, so it does not cover
    // it.
    hideSplash();
    if (!opened) {
      EnableCompanyMenus(false);
      return;
    }
    if (options_.Hooks.Login && !options_.Hooks.Login(*this)) {
      EnableCompanyMenus(false);
      return;
    }
    if (!companyHasRow_ && options_.Hooks.ShowNewCompanyWizard) {
      plat::TCursorGuard hourglass;
      options_.Hooks.ShowNewCompanyWizard(*this, std::string());
    }
    return;
  }
  hideSplash();
  if (!options_.Hooks.ShowWelcome) {
    // With no Welcome window to ask, the program goes straight to the sample company.
    OpenSampleCompany();
    return;
  }
  if (!options_.Hooks.ShowWelcome(*this)) {
    // Cancel ends the program without writing settings or a backup.
    closeHandlerDetached_ = true;
    // closeEvent() sees the flag and accepts at once, so FormClose() with its settings and backup
    // is passed over.
    close();
  }
}

// Creates the sample tables when the folder has no company.DAT, then opens the result like any
// other company. An empty folder entry creates nothing and ends in OpenCompany()'s own error
// message.
void TfrmQV7::OpenSampleCompany() {
  const std::string folder = settings_->ReadString(kCompanies, kSampleCompany, "");
  if (!remote_ && !folder.empty() && kestro::FindFileNoCase(folder + "/company.DAT").empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // The database component is shared, so the company now open is closed before the folder is
    // changed.
    if (session_->Active())
      CloseCompany();
    database_->SetDirectory(folder);
    plat::TCursorGuard hourglass;
    CreateAllTables({"mySession", "myDatabase"});
  }
  // The menus are enabled only when both the opening and the login succeed; login is not asked
  // after a failed open.
  const bool usable = OpenCompany(kSampleCompany, folder) && (!options_.Hooks.Login || options_.Hooks.Login(*this));
  EnableCompanyMenus(usable);
}

bool TfrmQV7::FormCloseQuery() {
  QWidget* users = plat::FindWindow("frmUsers");
  if (!users || !users->isVisible())
    return true;
  // The Security window's own check: its user dialogs close first.
  if (auto* security = dynamic_cast<TfrmUsers*>(users))
    return security->FormCloseQuery();
  // Without the hook, closing is allowed; with it, the hook's answer decides.
  return !(options_.Hooks.CanExitSecurity && !options_.Hooks.CanExitSecurity(*this));
}

// The question comes first, so answering No saves nothing. An empty CurrentDatabase is not
// written, which keeps the last stored company, and the backup is left to local sessions.
bool TfrmQV7::FormClose() {
  if (Item("mnuConfirmExit")->isChecked() &&
      plat::MessageDlg("Close application?", plat::mtConfirmation, plat::mbYesNo) != plat::mrYes)
    return false;
  if (!CurrentDatabase.empty())
    settings_->WriteString(kGeneral, "Database", CurrentDatabase);
  settings_->WriteString(kGeneral, "System", selectedSystem_);
  if (!remote_ && options_.Hooks.BackupOnExit)
    options_.Hooks.BackupOnExit(*this);
  return true;
}

void TfrmQV7::ShowError(const std::string& text) {
  plat::MessageBox(text, kApplicationTitle, plat::mtError, plat::mbOK);
}

// Checks the folder, closes the current company, then opens the new one and compares its version.
// Failures from the folder checks or the opening are shown here and returned as false, so callers
// only need to set the menus. One engine error leads to an attempted repair instead.
bool TfrmQV7::OpenCompany(const std::string& companyName, const std::string& directory) {
  auto companyPart = [&](const std::string& folder) {
    return companyName.empty() ? "Error opening database '" + folder + "'..."
                               : "Error opening company '" + companyName + "', database '" + folder + "'...";
  };
  // A remote database is not a folder on this machine, so these tests apply to local sessions
  // only. A failure here comes before the current company is closed and leaves it open.
  if (!remote_) {
    std::error_code ignored;
    if (directory.empty() || !std::filesystem::is_directory(directory, ignored)) {
      ShowError(companyPart(directory) + "\rThe specified directory does not exist.");
      return false;
    }
    // The search ignores case, so a file stored as Company.DAT is found on a file system that
    // tells cases apart.
    if (kestro::FindFileNoCase(directory + "/company.DAT").empty()) {
      ShowError(companyPart(directory) + "\rThe specified directory does not contain a database.");
      return false;
    }
  }
  // Stands outside the try block: when a form refuses to close, the exception goes on to the
  // caller and CurrentDatabase still names the old company.
  if (session_->Active())
    CloseCompany();

  try {
    CurrentDatabase = directory;
    if (remote_)
      database_->SetRemoteDatabase(CurrentDatabase);
    else
      database_->SetDirectory(CurrentDatabase);
    if (!options_.Hooks.OpenCompanyTable)
      throw kestro::Exception("The company table cannot be opened by this build.");
    const TCompanyTableState state = options_.Hooks.OpenCompanyTable(*this);
    companyHasRow_ = state.HasRow;
    // A table without a row has no version to compare and passes as open; the caller then offers
    // the wizard.
    if (state.HasRow && state.ApplicationVersion != kProgramVersion) {
      ShowError("Database '" + CurrentDatabase + "' was created by a previous version...\r\r" +
                "Data entered to a previous version must be imported so as to be compatible with the new "
                "version.\rPlease see readme.txt for instructions.");
      return false;
    }
    return true;
  } catch (const kestro::EKESTROEngineError& e) {
    // This is the only code that leads to a repair. Any other engine error is shown, and the
    // attempt ends.
    if (e.ErrorCode() != 8961) {
      ShowError(companyPart(CurrentDatabase) + "\r\r" + e.Message());
      return false;
    }
    plat::MessageBox(companyPart(CurrentDatabase) + "\r\r" + e.Message() + "\r\rThe program will now attempt to repair it.",
                     kApplicationTitle, plat::mtWarning, plat::mbOK);
    // A repair or a replacement row that fails is a failed open; nothing
    // of it escapes to the caller.
    try {
      if (!options_.Hooks.RepairCompanyTable)
        throw kestro::Exception("The company table cannot be repaired by this build.");
      const TCompanyTableState state = options_.Hooks.RepairCompanyTable(*this);
      // A repair can succeed and still leave the table without its record, so the record is then
      // replaced through a hook.
      if (!state.HasRow) {
        if (!options_.Hooks.ReplaceLostCompanyRow)
          throw kestro::Exception("The company record cannot be replaced by this build.");
        options_.Hooks.ReplaceLostCompanyRow(*this);
      }
      // True in both cases, as the row either survived or was replaced, so the callers do not
      // start the wizard.
      companyHasRow_ = true;
      return true;
    } catch (const std::exception& repair) {
      ShowError(companyPart(CurrentDatabase) + "\r\r" + repair.what());
      return false;
    }
  } catch (const std::exception& e) {
    ShowError(companyPart(CurrentDatabase) + "\r\r" + e.what());
    return false;
  }
}

// Closes every form that belongs to the company, then its tables and the session. It throws if a
// form stays open, and in that case the tables and the session have not been touched.
void TfrmQV7::CloseCompany() {
  // The forms that outlive a company change; the shared ones are closed
  // when visible but never freed. Qt's helper windows (the selector's popup
  // among them) belong to their widgets and are left alone.
  static const char* const kSurvivors[] = {"frmQV7", "frmCompanyDatabase", "frmOrganizeCompanies", "frmSelectCompany",
                                           "frmWelcome"};
  auto survives = [](const QWidget* window) {
    return std::any_of(std::begin(kSurvivors), std::end(kSurvivors), [&](const char* name) {
      return window->objectName().compare(QString::fromLatin1(name), Qt::CaseInsensitive) == 0;
    });
  };
  // Built afresh for each pass, because closing windows and running events in between can change
  // which ones exist. Qt's own helper windows are left out by IsForm().
  auto forms = [&] {
    QWidgetList list;
    for (QWidget* window : QApplication::topLevelWidgets())
      if (IsForm(window) && !survives(window))
        list.push_front(window);
    return list;
  };
  for (QWidget* window : forms())
    if (window->isVisible())
      window->close();
  // Lets the events caused by closing run before the second pass checks what is still visible.
  QApplication::processEvents();
  for (QWidget* window : forms()) {
    if (window->isVisible())
      throw kestro::Exception("All forms must be closed before changing to another company");
    // Hidden forms are freed here, except the program's own shared ones and the preview, which
    // deletes itself when it closes.
    if (!IsProgramForm(window) && window->objectName().compare(QStringLiteral("frmPreview"), Qt::CaseInsensitive) != 0)
      window->deleteLater();
  }
  // Goes from the inside out: the shell's tables, then whatever data sets are still open, then the
  // session.
  if (options_.Hooks.CloseCompanyTables)
    options_.Hooks.CloseCompanyTables(*this);
  if (session_->GetDatabaseCount() > 0)
    session_->GetDatabase(0)->CloseDataSets();
  session_->Close();
}

// The qv7:: prefix selects the free function; without it this method would call itself. The same
// goes for the short methods that follow.
long double TfrmQV7::RoundHalfAway(long double x) const { return qv7::RoundHalfAway(x); }

plat::TDateTime TfrmQV7::ParseDateText(const std::string& text) const { return qv7::ParseDateText(text, dateLocale_); }

bool TfrmQV7::PrinterAvailable() const { return qv7::PrinterAvailable(options_.Printer); }

void TfrmQV7::EditError(plat::TDataSet& dataSet, plat::EDatabaseError& e, plat::TDataAction& action) {
  qv7::EditError(dataSet, e, action);
}

bool TfrmQV7::Login() {
  // A company with no users table has no security, so the login passes and the rights check lets
  // everything through.
  if (!tblUsers) {
    SecurityActive = false;
    return true;
  }
  return TSecurity(*tblUsers, CurrentUserName).Login();
}

bool TfrmQV7::CheckAccess(const std::string& right, const std::string& caption) {
  if (!tblUsers)
    return !SecurityActive;
  // Rights are read afresh at each check: another workstation may have
  // changed them since the table last read its rows.
  if (SecurityActive && tblUsers->Active() && tblUsers->State() == plat::dsBrowse)
    tblUsers->Refresh();
  return TSecurity(*tblUsers, CurrentUserName).CheckAccess(right, caption);
}

// Without a users table there is nothing to check, and leaving is allowed.
bool TfrmQV7::CanExitSecurity() { return !tblUsers || TSecurity(*tblUsers, CurrentUserName).CanExitSecurity(); }

// Does nothing when no users table is set, as after the destructor has cleared the pointer.
void TfrmQV7::tblUsersBeforeDelete() {
  if (tblUsers)
    TSecurity(*tblUsers, CurrentUserName).BeforeDelete();
}

}  // namespace qv7
