/*
 * Builds the main window's company and users tables and fills the window's hooks with lambdas that
 * work on them. The window owns both tables, while the hooks hold plain pointers to them, so the
 * hooks may run only as long as the window keeps its OwnedTables. The open and repair hooks both
 * report through StateOf whether a company row exists and which version it carries.
 */
#include "app/shell/main/CompanyTable.h"

#include <memory>

#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"

namespace qv7 {

std::unique_ptr<kestro::TKESTROTable> MakeCompanyTable(const std::string& component, const std::string& tableName) {
  auto table = std::make_unique<kestro::TKESTROTable>();
  table->SetName(component);
  table->SetSessionName("mySession");
  table->SetDatabaseName("myDatabase");
  table->SetTableName(tableName);
  return table;
}

namespace {

// The table must be open. Without a row, ApplicationVersion keeps its default, so callers should
// look at HasRow first.
TCompanyTableState StateOf(plat::TDataSet& company) {
  TCompanyTableState state;
  company.First();
  state.HasRow = !company.IsEmpty();
  if (state.HasRow)
    state.ApplicationVersion = company.FieldByName("ApplicationVersion")->AsString();
  return state;
}

}  // namespace

void InstallCompanyTables(TfrmQV7& window) {
  auto company = MakeCompanyTable("tblCompany", "Company.DAT");
  auto users = MakeCompanyTable("tblUsers", "Users.DAT");
  // Taken before the unique_ptrs are moved into OwnedTables below, after which company and users
  // are null. The table objects themselves do not move, so these pointers stay valid for the
  // lambdas.
  kestro::TKESTROTable* companyTable = company.get();
  kestro::TKESTROTable* usersTable = users.get();
  window.tblCompany = companyTable;
  window.tblUsers = usersTable;
  window.dsCompany().SetDataSet(companyTable);
  window.OwnedTables.push_back(std::move(company));
  window.OwnedTables.push_back(std::move(users));
  usersTable->BeforeDelete = [&window](plat::TDataSet&) { window.tblUsersBeforeDelete(); };
  companyTable->OnEditError = [&window](plat::TDataSet& dataSet, plat::EDatabaseError& e, plat::TDataAction& action) {
    window.EditError(dataSet, e, action);
  };
  // Each call makes a separate, closed table that the caller owns, so its cursor and state are
  // independent of tblUsers.
  window.NewUsersTable = [] { return std::unique_ptr<plat::TDataSet>(MakeCompanyTable("tblUser", "Users.DAT")); };

  TShellHooks& hooks = window.Hooks();
  hooks.OpenCompanyTable = [companyTable](TfrmQV7&) {
    // Closing first makes this work as a reopen too, whatever state the table was left in.
    companyTable->Close();
    companyTable->Open();
    return StateOf(*companyTable);
  };
  hooks.RepairCompanyTable = [companyTable](TfrmQV7&) {
    // The answer only says whether the table was sound; what the repair
    // could not mend shows when the table opens.
    companyTable->Close();
    // The repair runs between Close and Open, so the state returned describes the repaired table.
    companyTable->RepairTable(false);
    companyTable->Open();
    return StateOf(*companyTable);
  };
  // The record a lost one leaves behind: what a new company record holds,
  // with the name that asks for it to be entered again.
  hooks.ReplaceLostCompanyRow = [companyTable](TfrmQV7&) {
    // Append starts a new row that is stored only by Post, so all the fields must be set before
    // it.
    companyTable->Append();
    companyTable->FieldByName("CompanyNo")->SetAsInteger(1);
    companyTable->FieldByName("CompanyName")->SetAsString(kLostCompanyName);
    companyTable->FieldByName("FiscalYear")->SetAsInteger(kLostCompanyYear);
    companyTable->FieldByName("APInvPONumbers")->SetAsBoolean(false);
    companyTable->FieldByName("APInvDescriptions")->SetAsBoolean(false);
    companyTable->FieldByName("ARInvoiceStyle")->SetAsInteger(0);
    companyTable->FieldByName("ARInvoiceCopies")->SetAsInteger(1);
    companyTable->FieldByName("ApplicationVersion")->SetAsString(kProgramVersion);
    companyTable->Post();
    companyTable->Refresh();
  };
  // The components stay alive after this; OpenCompanyTable can open the company table again.
  hooks.CloseCompanyTables = [companyTable, usersTable](TfrmQV7&) {
    usersTable->Close();
    companyTable->Close();
  };
}

}  // namespace qv7
