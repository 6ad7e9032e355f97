// The bank list frmBanks: every bank in name order with its currency, New
// and Edit through the bank dialog, the delete checks of what is drawn on or
// deposited to a bank, the list's report, and the bank book and bank
// reconciliation opened on the current bank. One per open company, hidden
// when closed. GUI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/ledger/MasterList.h"

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

class TfrmBanks : public TMasterList {
public:
  explicit TfrmBanks(TfrmQV7& main);

  void mnuPrintClick() override;
  void mnuRefreshClick() override;
  // The bank book / bank reconciliation on the current bank (the default
  // currency's bank when the list is empty).
  void mnuBankBookClick();
  void mnuBankRecClick();
  // The confirmation, then the checks in order; raises the refusal.
  void tblBankBeforeDelete();

protected:
  TRecordDialog* NewDialog() override;
  void BeforeDelete() override { tblBankBeforeDelete(); }
};

// Why a bank may not be deleted ("AP cheque(s) exist for this bank"), or
// empty: AP cheques before AR payments, one indexed look-up each.
std::string BankInUse(const kestro::TKESTRODatabase& database, std::int32_t bankID);

// Opens a bank window (the bank book "frmBankBook", the reconciliation
// "frmBankRec") as the commands do: the right check (Caption names the
// area), the window found or made, SetBankID with Bank or, without one,
// SetDefaultBankID, then shown. Nothing after a refused right or an
// unregistered window.
void ShowBankWindow(TfrmQV7& main, const char* right, const char* caption, const char* window,
                    std::optional<std::int32_t> bank);

}  // namespace qv7
