#include "app/ledger/CurrenciesReport.h"

#include "app/ledger/ListReport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/query/KESTROQuery.h"

namespace qv7 {

TrptCurrencies::TrptCurrencies(const kestro::TKESTRODatabase& database)
    : query_(std::make_unique<kestro::TKESTROQuery>()) {
  query_->SetName("qryCurrency");
  query_->SetSessionName(database.SessionName());
  query_->SetDatabaseName(database.DatabaseName());
  query_->SetSQL({"SELECT * FROM Currency", "ORDER BY CurrencyName"});
  LayOutListReport(*this, "Currencies", query_.get(),
                   {{"Name", "CurrencyName", 0, 200}, {"Exchange Rate", "ExchangeRate", 210, 120}});
}

TrptCurrencies::~TrptCurrencies() { query_->Close(); }

void TrptCurrencies::Select() { query_->Open(); }

}  // namespace qv7
