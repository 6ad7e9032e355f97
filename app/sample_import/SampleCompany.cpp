// The sample company's builder: the table order, one transaction around it,
// and the main window's side of it.
#include "app/sample_import/SampleCompany.h"

#include <algorithm>
#include <vector>

#include "app/sample_import/ImportForm.h"
#include "app/sample_import/SampleRows.h"
#include "app/shell/main/CompanyDatabaseForm.h"
#include "app/shell/main/QV7Form.h"
#include "app/shell/main/UserLocale.h"
#include "app/shell/schema/CompanySchema.h"
#include "engine/components/KESTRODatabase.h"
#include "platform/data/DataSet.h"
#include "platform/ui/FormSupport.h"

namespace qv7 {

namespace {

// The company tables the sample leaves empty: no users, no posted ledger
// history or totals, no payments or cheques, no ship-to addresses, contacts
// or subaccounts, no count and no logo.
const char* const kTablesLeftEmpty[] = {
    "APCheq",   "APChqCtl", "APInvChq", "ARInvPmt", "ARPmt", "ARPmtCtl", "CContact", "GLAcSub1", "GLAcSub2",
    "GLAcSub3", "GLActual", "GLHist",   "ICount",   "Logo",  "Shipto",   "Users",    "VContact",
};

// The other 58 in the schema's order, which is the order they are filled in.
std::vector<TSampleTable> MakeSampleTables() {
  const std::span<const TSampleTable> parts[] = {
      SampleLedgerTables(),   SampleItemTables(),      SampleManufacturingTables(), SampleReceivablesTables(),
      SamplePayablesTables(), SampleInventoryTables(), SampleJournalTables()};
  std::vector<TSampleTable> tables;
  for (const TSchemaTable& schema : CompanyTables()) {
    const std::string_view name = schema.Name;
    if (std::find(std::begin(kTablesLeftEmpty), std::end(kTablesLeftEmpty), name) != std::end(kTablesLeftEmpty))
      continue;
    TSampleTable table;
    table.Name = schema.Name;
    for (std::span<const TSampleTable> part : parts)
      for (const TSampleTable& filled : part)
        if (name == filled.Name)
          table = filled;
    // The main window holds the company record open.
    table.Shared = name == "Company";
    tables.push_back(table);
  }
  return tables;
}

}  // namespace

std::span<const TSampleTable> SampleTables() {
  static const std::vector<TSampleTable> tables = MakeSampleTables();
  return tables;
}

void BuildSampleCompany(kestro::TKESTRODatabase& database, const TSampleBuild& build) {
  // The transaction takes in the tables that get rows: each table it holds
  // is locked at the start and flushed at the commit, so an empty one would
  // only cost.
  std::vector<const TSampleTable*> filled;
  std::vector<std::string> names;
  for (const TSampleTable& table : SampleTables())
    if (table.Rows > 0) {
      filled.push_back(&table);
      names.emplace_back(table.Name);
    }
  database.Open();
  kestro::TTransaction transaction(database, names);
  for (const TSampleTable* table : filled)
    AppendSampleRows(database, *table, build);
  transaction.Commit();
}

void FillSampleCompany(TfrmQV7& main) {
  plat::TCursorGuard hourglass;
  TSampleBuild build;
  build.Anchors = SampleAnchors(main.DateLocale().CurrentDateTime());
  build.Canada = SampleSetName(UserLocaleCountry()) == kCanadaSet;
  BuildSampleCompany(main.Database(), build);
  if (main.tblCompany && main.tblCompany->Active())
    main.tblCompany->Refresh();
}

void StartSampleImport(TfrmQV7& main) {
  SetSampleCompanyFiller(FillSampleCompany);
  RegisterImportWindow(main);
}

}  // namespace qv7
