/*
 * Lists the currencies straight from their table, edits them through the currency dialog and
 * previews their report. A delete is confirmed first and then refused by exception if a bank,
 * vendor or customer still refers to the currency.
 */
#include "app/ledger/CurrenciesForm.h"

#include "app/ledger/CurrenciesReport.h"
#include "app/ledger/CurrencyForm.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountChecks.h"
#include "app/ledger/RecordDialog.h"
#include "app/ledger/ReportSupport.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/Field.h"

namespace qv7 {

// Stops at the first table with a matching row: a currency used by vendors and customers is
// reported for its vendors only.
std::string CurrencyInUse(const kestro::TKESTRODatabase& database, std::int32_t currencyID) {
  const struct {
    const char* Table;
    const char* Reason;
  } references[] = {{"Bank", "Bank(s) exist for this currency"},
                    {"Vendor", "Vendor(s) exist for this currency"},
                    {"Customer", "Customer(s) exist for this currency"}};
  for (const auto& reference : references)
    if (!RowsWith(database, reference.Table, "CurrencyID", currencyID)->IsEmpty())
      return reference.Reason;
  return {};
}

TfrmCurrencies::TfrmCurrencies(TfrmQV7& main)
    : TMasterList(main, "Currencies", LedgerTable(main.Database(), "tblCurrency", "Currency.DAT"), "CurrencyID",
                  "tblCurrency") {
  table_->SetIndexName("CurrencyName1");
  BuildWindow({{"CurrencyName", "Name", 160}, {"ExchangeRate", "Exchange Rate", 100}}, "Currencies &Help", 430);
}

TRecordDialog* TfrmCurrencies::NewDialog() { return new TfrmCurrency(main_); }

void TfrmCurrencies::tblCurrencyBeforeDelete() {
  const std::string name = table_->FieldByName("CurrencyName")->AsString();
  ConfirmDelete(name);
  // The reason is looked up only after the confirmation, and an empty one lets the delete go on.
  const std::string reason = CurrencyInUse(main_.Database(), table_->FieldByName("CurrencyID")->AsInteger());
  if (!reason.empty())
    throw plat::Exception(UnableToDelete(name, reason));
}

void TfrmCurrencies::mnuPrintClick() {
  CheckPrinter(main_);
  auto report = std::make_unique<TrptCurrencies>(main_.Database());
  // Select runs through this reference because the pointer is null once moved into PreviewReport.
  TrptCurrencies& form = *report;
  PreviewReport(std::move(report), [&] { form.Select(); });
}

}  // namespace qv7
