/*
 * Shows the banks in a master list and leads from a bank to its dialog, report, bank book and
 * reconciliation. The constructor gives TMasterList a bank table whose currency name is looked up
 * in the shared currency table, so a refresh rereads that table first. A delete passes a
 * confirmation and then the reference checks, and an exception is what refuses it. Both bank
 * commands take the current row's BankID and share one routine for opening the window.
 */
#include "app/ledger/BanksForm.h"

#include <QMenu>

#include "app/ledger/BankForm.h"
#include "app/ledger/BanksReport.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountChecks.h"
#include "app/ledger/RecordDialog.h"
#include "app/ledger/ReportSupport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROSession.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/Messages.h"

namespace qv7 {

namespace {

// The currency table must be open for the looked-up name, so it is opened here if nobody has done
// so. Without the lookup module the table simply has no CurrencyName field.
std::unique_ptr<kestro::TKESTROTable> BankListTable(TfrmQV7& main) {
  auto table = LedgerTable(main.Database(), "tblBank", "Bank.DAT");
  AddSchemaFields(*table, "Bank", "BankID;BankName;BankGLAccountID;CurrencyID");
  if (dmLookUps) {
    if (!dmLookUps->tblCurrency->Active())
      dmLookUps->tblCurrency->Open();
    // Nothing is stored in this field: a bank with CurrencyID 2 shows the CurrencyName of the
    // currency row whose CurrencyID is 2.
    auto* name = table->AddField<plat::TStringField>("CurrencyName", plat::fkLookup, 20);
    name->SetLookupDataSet(dmLookUps->tblCurrency);
    name->SetKeyFields("CurrencyID");
    name->SetLookupKeyFields("CurrencyID");
    name->SetLookupResultField("CurrencyName");
  }
  table->SetIndexName("BankName1");
  return table;
}

}  // namespace

// The first table with a matching row decides, so a bank with both cheques and payments is
// reported for its cheques.
std::string BankInUse(const kestro::TKESTRODatabase& database, std::int32_t bankID) {
  const struct {
    const char* Table;
    const char* Reason;
  } references[] = {{"APCheq", "AP cheque(s) exist for this bank"}, {"ARPmt", "AR payment(s) exist for this bank"}};
  for (const auto& reference : references)
    if (!RowsWith(database, reference.Table, "BankID", bankID)->IsEmpty())
      return reference.Reason;
  return {};
}

void ShowBankWindow(TfrmQV7& main, const char* right, const char* caption, const char* window,
                    std::optional<std::int32_t> bank) {
  if (!main.CheckAccess(right, caption))
    return;
  QWidget* found = FindOrCreateModuleWindow(window);
  if (!found)
    return;
  // The bank is set before the window is shown. A window that is no TModuleWindow is still shown,
  // but gets no bank.
  if (auto* module = dynamic_cast<TModuleWindow*>(found)) {
    if (bank)
      module->SetBankID(*bank);
    else
      module->SetDefaultBankID();
  }
  ShowModuleWindow(found);
}

TfrmBanks::TfrmBanks(TfrmQV7& main)
    : TMasterList(main, "Banks", BankListTable(main), "BankID", "tblBank") {
  BuildWindow({{"BankName", "Name", 200}, {"CurrencyName", "Currency", 120}}, "Banks &Help", 420);
  records_->addSeparator();
  AddListCommands(this, records_,
                  {{"mnuBankBook", "&Bank Book", [this] { mnuBankBookClick(); }},
                   {"mnuBankRec", "Bank Re&conciliation", [this] { mnuBankRecClick(); }}});
}

TRecordDialog* TfrmBanks::NewDialog() { return new TfrmBank(main_); }

void TfrmBanks::tblBankBeforeDelete() {
  const std::string name = table_->FieldByName("BankName")->AsString();
  // ConfirmDelete returns nothing, so only an exception from it can stop the delete before the
  // look-ups run.
  ConfirmDelete(name);
  const std::string reason = BankInUse(main_.Database(), table_->FieldByName("BankID")->AsInteger());
  if (!reason.empty())
    throw plat::Exception(UnableToDelete(name, reason));
}

void TfrmBanks::mnuRefreshClick() {
  if (dmLookUps && !main_.Session().StrictChangeDetection() && dmLookUps->tblCurrency->Active())
    dmLookUps->tblCurrency->Refresh();
  table_->Refresh();
}

void TfrmBanks::mnuBankBookClick() {
  std::optional<std::int32_t> bank;
  if (!table_->IsEmpty())
    bank = table_->FieldByName("BankID")->AsInteger();
  ShowBankWindow(main_, "BankBook", "Bank Book", "frmBankBook", bank);
}

// The reconciliation window comes with the period-end work; until it is
// registered the command stops after its right check.
void TfrmBanks::mnuBankRecClick() {
  std::optional<std::int32_t> bank;
  if (!table_->IsEmpty())
    bank = table_->FieldByName("BankID")->AsInteger();
  ShowBankWindow(main_, "BankRec", "Bank Reconciliation", "frmBankRec", bank);
}

void TfrmBanks::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptBanks>(main_.Database());
  // The reference is taken before the move, which leaves the pointer null while the report itself
  // lives on.
  TrptBanks& form = *report;
  PreviewReport(std::move(report), [&] { form.Select(); });
}

}  // namespace qv7
