// The printed documents of a sales order, started from the orders list:
// the quote (or, with the proforma switch, the proforma invoice) of one
// order, and picking slips, either of every unprinted On Order order in
// order number order or of one order. A confirmed run of new slips sets
// PkSlipPrinted; reprints ask nothing. GUI thread only.
#pragma once

#include <cstdint>

namespace qv7 {

class TfrmQV7;

// The quote or proforma invoice of order OrderID, printed after the
// printer dialog; changes nothing.
void PrintQuote(TfrmQV7& main, std::int32_t orderID, bool proforma);
// Picking slips: OrderID 0 for the batch, else that order's. True when the
// run ended OK (the list then re-reads).
bool PrintPickingSlips(TfrmQV7& main, std::int32_t orderID);

}  // namespace qv7
