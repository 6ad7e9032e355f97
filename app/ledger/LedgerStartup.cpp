#include "app/ledger/LedgerStartup.h"

namespace qv7 {

void StartLedger(TfrmQV7&) {}

}  // namespace qv7
