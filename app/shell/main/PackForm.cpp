/*
 * Repairs and compacts the company's tables one after another while nobody else uses them. OK runs
 * btnOKClick(), which checks for exclusive use, releases the other forms, lets RunTables() do the
 * work and then reopens the company table. The names of mended tables gather in a vector owned by
 * btnOKClick(), so they can still be reported when a later table ends the run with an error.
 */
#include "app/shell/main/PackForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/shell/main/CompanyUse.h"
#include "app/shell/main/DialogButtons.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "engine/library/system/CleanUp.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"

namespace qv7 {

namespace {

// The names go to SetTableName() in this order. The array's length also sets the progress range,
// so a name added here lengthens the bar by itself.
constexpr const char* kTableOrder[] = {
    "JVDet.DAT",    "JV.DAT",       "JVCtl.DAT",    "APInvChq.DAT", "APInvDet.DAT", "APInv.DAT",    "APInvCtl.DAT",
    "APCheq.DAT",   "APChqCtl.DAT", "ARInvPmt.DAT", "ARInvDet.DAT", "ARInv.DAT",    "ARInvCtl.DAT", "ARPmt.DAT",
    "ARPmtCtl.DAT", "VBalance.DAT", "VContact.DAT", "Vendor.DAT",   "VendCtl.DAT",  "VendType.DAT", "CBalance.DAT",
    "CContact.DAT", "Customer.DAT", "Shipto.DAT",   "CustCtl.DAT",  "Salesman.DAT", "CusType.DAT",  "Bank.DAT",
    "Company.DAT",  "Currency.DAT", "Item.DAT",     "ItemCtl.DAT",  "ItemType.DAT", "Tax.DAT",      "GLActual.DAT",
    "GLBudget.DAT", "GLHist.DAT",   "GLAccnt.DAT",  "GLAcSub1.DAT", "GLAcSub2.DAT", "GLAcSub3.DAT", "FStmtLAc.DAT",
    "FStmtLTo.DAT", "FStmtLin.DAT", "FStmt.DAT",    "FStmtCtl.DAT", "Users.DAT",    "Warehse.DAT",  "IBalance.DAT",
    "ICount.DAT",   "IHist.DAT",    "IReceipt.DAT", "IRecDet.DAT",  "IAdjust.DAT",  "IAdjDet.DAT",  "Shipment.DAT",
    "ShipDet.DAT",  "SOrder.DAT",   "SOrdDet.DAT",  "Carrier.DAT",  "Price.DAT",    "PriceLst.DAT", "POrder.DAT",
    "POrdDet.DAT",  "VendItem.DAT", "Logo.DAT",     "ItemMtl.DAT",  "ItemRes.DAT",  "Resource.DAT", "MOrder.DAT",
    "MOrdMtl.DAT",  "MOrdRes.DAT",  "MReceipt.DAT", "MRecMtl.DAT",  "MRecRes.DAT",
};

// One step at the start and one per table.
constexpr int kProgressMax = static_cast<int>(std::size(kTableOrder)) + 1;

}  // namespace

std::span<const char* const> PackTableOrder() { return kTableOrder; }

TfrmPack::TfrmPack(TfrmQV7& main, QWidget* parent)
    : QDialog(parent), main_(main), table_(std::make_unique<kestro::TKESTROTable>()) {
  setWindowTitle(QStringLiteral("Pack/Repair Tables"));
  table_->SetName("Table1");
  // This name and the next must be those TfrmQV7 gives its session_ and database_, since the table
  // is tied to both by name.
  table_->SetSessionName("mySession");
  table_->SetDatabaseName("myDatabase");
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(QStringLiteral("Compact data and re-index"), this);
  heading->setObjectName(QStringLiteral("Label1"));
  layout->addWidget(heading);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("ProgressBar1"));
  bar_->setRange(0, kProgressMax);
  bar_->setValue(0);
  layout->addWidget(bar_);
  const TDialogButtons buttons = AddOKCancel(this, layout);
  ok_ = buttons.OK;
  cancel_ = buttons.Cancel;
  // OK ends the window whatever the run did: its result is set by the
  // button before the run starts.
  connect(ok_, &QPushButton::clicked, this, [this] {
    plat::Guard([&] { btnOKClick(); });
    accept();
  });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  plat::PrepareWindow(this, ScreenScale);
}

// Defined here because the header only forward-declares TKESTROTable, and unique_ptr needs the
// complete type to delete it.
TfrmPack::~TfrmPack() = default;

void TfrmPack::btnOKClick() {
  kestro::TKESTROTable& company = CompanyTableOf(main_);
  // Stands before the try block: when it throws, nothing has been closed yet and there is nothing
  // to reopen.
  TestCompanyExclusive(main_);
  std::vector<std::string> repaired;
  try {
    ReleaseOtherForms(main_, {.Keep = this, .Shared = {"frmPreview"}});
    DeleteReleased();
    RunTables(repaired);
  } catch (...) {
    // Reopening and reporting run in separate wrappers, so the report does not depend on the
    // reopening; the throw after them passes on the error that ended the run.
    kestro::DropDuringUnwind([&] { company.Open(); });
    kestro::DropDuringUnwind([&] { ReportRepaired(repaired); });
    throw;
  }
  company.Open();
  ReportRepaired(repaired);
}

// With JV.DAT and Bank.DAT mended, the middle of the message reads "JV.DAT, Bank.DAT"; an empty
// list shows no message.
void TfrmPack::ReportRepaired(const std::vector<std::string>& tables) {
  if (tables.empty())
    return;
  std::string names;
  for (const std::string& table : tables)
    names += (names.empty() ? "" : ", ") + table;
  plat::MessageBox(std::string(kRepairedTables) + names + kRepairedBackups, kApplicationTitle, plat::mtWarning,
                   plat::mbOK);
}

// Names are added to the caller's vector rather than returned, because a return value would be
// lost when a table throws.
void TfrmPack::RunTables(std::vector<std::string>& repaired) {
  kestro::TKESTROSession& session = main_.Session();
  // The open data sets are closed before the session, so no table of the company is in use by this
  // program when the repairs start.
  if (session.GetDatabaseCount() > 0)
    session.GetDatabase(0)->CloseDataSets();
  session.Close();
  repaint();
  plat::TCursorGuard hourglass;
  bar_->setRange(0, kProgressMax);
  // The first step stands for the closed session; 75 tables then add one each, which ends exactly
  // at the maximum of 76.
  bar_->setValue(1);
  for (const char* name : kTableOrder) {
    plat::TCursorGuard tableHourglass;
    table_->SetTableName(name);
    // A table the repair had to mend keeps the files it had before the
    // compaction as backup copies, and is named at the end.
    const bool sound = table_->RepairTable(false);
    if (!sound)
      repaired.push_back(name);
    table_->OptimizeTable("", sound);
    // Reached only when both steps for the table succeeded; an exception from either leaves the
    // loop, and the tables after it stay as they were.
    bar_->setValue(bar_->value() + 1);
  }
}

void RegisterPackWindow(TfrmQV7& main) {
  // The window is made without a parent, and the lambda holds main by reference, so main must
  // outlive the registration.
  RegisterWindow("frmPack", [&main] { return new TfrmPack(main); });
}

}  // namespace qv7
