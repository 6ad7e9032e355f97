// The data of a master list as its window opens it (vendors, customers):
// the balance table, the master in name order with the balance looked up by
// identifier, and one screen (12 rows) read; and the same list shown again
// on its kept tables, re-read as Refresh does. Milliseconds; BalanceSum
// keeps the reads from being optimised away.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "app/ledger/EntrySupport.h"
#include "app/shell/main/LookUpsData.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"
#include "platform/data/StandardFields.h"

namespace qv7bench {

struct TListKind {
  const char* Table;     // "Vendor"
  const char* Index;     // "VendorName1"
  const char* Fields;    // the list's fields
  const char* Balances;  // "VBalance"
  const char* Key;       // "VendorID"
};

class TOpenedList {
public:
  TOpenedList(kestro::TKESTRODatabase& db, const TListKind& kind) {
    balances_ = qv7::LedgerTable(db, std::string("tbl") + kind.Balances, std::string(kind.Balances) + ".DAT");
    balances_->SetReadOnly(true);
    rows_ = qv7::LedgerTable(db, std::string("tbl") + kind.Table, std::string(kind.Table) + ".DAT");
    rows_->SetIndexName(kind.Index);
    qv7::AddSchemaFields(*rows_, kind.Table, kind.Fields);
    auto* balance = rows_->AddField<plat::TCurrencyField>("Balance", plat::fkLookup);
    balance->SetLookupDataSet(balances_.get());
    balance->SetKeyFields(kind.Key);
    balance->SetLookupKeyFields(kind.Key);
    balance->SetLookupResultField("Balance");
  }
  ~TOpenedList() {
    rows_->Close();
    balances_->Close();
  }
  // Opens both tables (or re-reads them when open) and reads a screen.
  double Show(double& balanceSum) {
    const auto start = std::chrono::steady_clock::now();
    if (!balances_->Active()) {
      balances_->Open();
      rows_->Open();
    } else {
      balances_->Refresh();
      rows_->Refresh();
    }
    balanceSum = 0;
    int row = 0;
    for (rows_->First(); !rows_->Eof() && row < 12; rows_->Next(), ++row)
      balanceSum += rows_->FieldByName("Balance")->AsFloat();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }

private:
  std::unique_ptr<kestro::TKESTROTable> balances_, rows_;
};

}  // namespace qv7bench
