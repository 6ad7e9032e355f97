// The currency list frmCurrencies: every currency in name order with New,
// Edit and Delete through the currency dialog, the delete checks of what
// still deals in a currency, and the list's report. One per open company,
// hidden when closed. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "app/ledger/MasterList.h"

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

class TfrmCurrencies : public TMasterList {
public:
  explicit TfrmCurrencies(TfrmQV7& main);

  void mnuPrintClick() override;
  // The confirmation, then the checks in order; raises the refusal.
  void tblCurrencyBeforeDelete();

protected:
  TRecordDialog* NewDialog() override;
  void BeforeDelete() override { tblCurrencyBeforeDelete(); }
};

// Why a currency may not be deleted ("Vendor(s) exist for this currency"),
// or empty: banks, vendors and customers in that order, one indexed look-up
// each.
std::string CurrencyInUse(const kestro::TKESTRODatabase& database, std::int32_t currencyID);

}  // namespace qv7
