/*
 * Finds out whether an account or subaccount is still referred to, and gives the reason to show
 * when it is. Lists of table, field and reason drive the checks, and Holds looks up each pair in a
 * table that it opens on first use. The open tables are shared by all checks until the object is
 * destroyed, so Refresh is the way to have them read again.
 */
#include "app/ledger/GLAccountChecks.h"

#include <utility>

#include "app/ledger/EntrySupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"

namespace qv7 {

namespace {

struct TReference {
  const char* Table;
  const char* Field;  // "%" stands for the subaccount level
  const char* Reason;
};

// Only the sales account of an item is checked: an account used as an
// item's cost-of-goods or inventory account can go.
const TReference kAccountReferences[] = {
    {"GLActual", "GLAccountID", "GL Totals data exists for this account"},
    {"GLBudget", "GLAccountID", "Budget data exists for this account"},
    {"GLHist", "GLAccountID", "GL History exists for this account"},
    {"JVDet", "GLAccountID", "JV(s) exist for this account"},
    {"APInvDet", "GLAccountID", "AP Invoice(s) exist for this account"},
    {"ARInvPmt", "WriteOffGLAccountID", "AR Payment(s) exist for this account"},
    {"Item", "SalesGLAccountID", "Item(s) exist for this account"},
    {"Tax", "TaxGLAccountID", "Tax(s) exist for this account"},
    {"Currency", "DfltWriteOffGLAccountID", "Currency(s) exist for this account"},
    {"Currency", "APGLAccountID", "Currency(s) exist for this account"},
    {"Currency", "GainLossExchangeGLAccntID", "Currency(s) exist for this account"},
    {"Currency", "APDiscGLAccountID", "Currency(s) exist for this account"},
    {"Currency", "ARGLAccountID", "Currency(s) exist for this account"},
    {"Currency", "ARDiscGLAccountID", "Currency(s) exist for this account"},
    {"Bank", "BankGLAccountID", "Bank(s) exist for this account"},
};

// These are fields of the company record passed to AccountInUse, so they are compared directly and
// not through Holds.
const std::pair<const char*, const char*> kCompanyAccounts[] = {
    {"DfltSalesGLAccountID", "Your Company uses this account (Default Sales GL Account)"},
    {"DfltCOGSGLAccountID", "Your Company uses this account (Default Cost of Goods Sold GL Account)"},
    {"DfltInventoryGLAccountID", "Your Company uses this account (Default Inventory GL Account)"},
};

const TReference kSubAccountReferences[] = {
    {"GLActual", "SubAccount%ID", "GL Totals data exists for this subaccount"},
    {"GLBudget", "SubAccount%ID", "Budget data exists for this subaccount"},
    {"GLHist", "SubAccount%ID", "GL History exists for this subaccount"},
    {"JVDet", "SubAccount%ID", "JV(s) exist for this subaccount"},
    {"APInvDet", "SubAccount%ID", "AP Invoice(s) exist for this subaccount"},
    {"ARInvPmt", "WriteOffSubAccount%ID", "AR Payment(s) exist for this subaccount"},
    {"Item", "InventorySubAccount%ID", "Item(s) exist for this subaccount"},
    {"Item", "COGSSubAccount%ID", "Item(s) exist for this subaccount"},
    {"Item", "SalesSubAccount%ID", "Item(s) exist for this subaccount"},
};

}  // namespace

TGLAccountChecks::TGLAccountChecks(const kestro::TKESTRODatabase& database) : database_(database) {}

TGLAccountChecks::~TGLAccountChecks() {
  for (auto& [name, table] : tables_)
    table->Close();
}

// Tables are kept by name, so the six Currency checks share one open table. The look-up moves that
// table's cursor, and nothing here relies on where it stood.
bool TGLAccountChecks::Holds(const std::string& table, const std::string& field, std::int32_t id) {
  std::unique_ptr<kestro::TKESTROTable>& open = tables_[table];
  if (!open) {
    open = LedgerTable(database_, "tbl" + table, table + ".DAT");
    open->SetReadOnly(true);
    open->Open();
  }
  return open->Locate(field, plat::Variant(id), {});
}

void TGLAccountChecks::OpenTables() {
  // Each look-up made once on the identifier no row holds, so the first
  // real check finds its indexes read.
  for (const TReference& reference : kAccountReferences)
    Holds(reference.Table, reference.Field, 0);
  // Level 1 stands for all three: the levels use the same tables and differ only in the field
  // searched.
  SubAccountInUse(1, 0);
}

// Stops at the first match, so the order of the lists decides which reason is shown when several
// apply. An empty result means no listed reference was found.
std::string TGLAccountChecks::AccountInUse(std::int32_t glAccountID, const plat::TDataSet& company) {
  for (const TReference& reference : kAccountReferences)
    if (Holds(reference.Table, reference.Field, glAccountID))
      return reference.Reason;
  // With no company row there is nothing to compare, and the defaults are skipped.
  for (const auto& [field, reason] : kCompanyAccounts)
    if (!company.IsEmpty() && company.FieldByName(field)->AsInteger() == glAccountID)
      return reason;
  return {};
}

std::string TGLAccountChecks::SubAccountInUse(int level, std::int32_t subAccountID) {
  for (const TReference& reference : kSubAccountReferences) {
    std::string field = reference.Field;
    // Level 2 turns "WriteOffSubAccount%ID" into "WriteOffSubAccount2ID". Every entry in the list
    // must contain the "%", because replace throws when find returns no position.
    field.replace(field.find('%'), 1, std::to_string(level));
    if (Holds(reference.Table, field, subAccountID))
      return reference.Reason;
  }
  return {};
}

// Covers only the tables opened so far; one opened later is read at that time.
void TGLAccountChecks::Refresh() {
  for (auto& [name, table] : tables_)
    table->Refresh();
}

// The carriage return puts the reason on a second line: label 1000 gives "Unable to delete
// '1000'..." and the reason below it.
std::string UnableToDelete(const std::string& label, const std::string& reason) {
  return "Unable to delete '" + label + "'...\r" + reason;
}

}  // namespace qv7
