// Prices per price list apart from their windows: the copy of one list's
// prices into another (or the same) list, raised or lowered by a percentage
// and rounded to 0..4 decimals, with the checks of its boxes and its
// question. The copy takes the Price table locked and writes every price in
// one transaction: a failure part-way changes no price, so a rerun of a
// list into itself never raises a price twice. Any thread that owns the
// database's session (the lock question goes through the message service).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kestro {
class TKESTRODatabase;
}

namespace qv7 {

inline constexpr const char* kPriceLockQuestion =
    "Unable to lock Price table... this table is being updated by another job.";

// What the copy dialog chose. An item (ItemID) or an item type narrows the
// copy; with neither every item is copied, suspended ones too.
struct TCopyPricesChoice {
  std::int32_t FromID = 0, ToID = 0;  // price lists; 0: none chosen
  std::int32_t ItemID = 0;
  std::int32_t ItemTypeID = 0;
  double Change = 0;  // percent, -90..300
  int Decimals = 2;   // 0..4
};

// Whether Change counts as a change at all (beyond 1e-7 either way).
bool PriceChangeGiven(double change);

// The new price of source price Source: round(Source × (100 + Change) / 100)
// at Decimals places, halves away from zero, in the operand orders the
// prices have always been computed in (so that results match to the cent).
double CopiedPrice(double source, double change, int decimals);

// The boxes as typed (empty reads "0"): the change must be a number from
// -90 to 300, the decimal places a whole number from 0 to 4; raises
// "Change Percentage must be between -90 and 300" / "Decimal Places must be
// between 0 and 4", or the conversion error for text that is no number.
double ReadChangeText(const std::string& text);
int ReadDecimalsText(const std::string& text);

// The refusal of a choice before the question, empty when it may run:
// "Price List to copy from must be selected", "Price List to copy to must
// be selected", "Change Percentage must have a value if Price List From = To".
std::string CopyPricesRefusal(const TCopyPricesChoice& choice);

// The question asked before the copy ("Copy prices from A to B?\rIncrease
// by 10%\r2 decimal places").
std::string CopyPricesQuestion(const TCopyPricesChoice& choice, const std::string& fromName,
                               const std::string& toName);

// Runs the copy: Price opened and locked (Retry or Cancel asked while
// another job holds it; Cancel raises the lock error), Started called once
// locked, then the items of the choice read with their From price and, in
// one transaction over "Price", each To price set (emptied when the From
// price is empty, a row added only for a From price), Step after each item.
// Answers how many items the choice selected (0: nothing was done). Raises
// what the engine raises; then no price has changed. Price is flushed,
// unlocked and closed in every case.
int CopyPrices(kestro::TKESTRODatabase& database, const TCopyPricesChoice& choice,
               const std::function<void()>& started = {}, const std::function<void()>& step = {});

// The price of an item in a list; nullopt when there is no row or its price
// is empty.
std::optional<double> PriceOf(const kestro::TKESTRODatabase& database, std::int32_t priceListID,
                              std::int32_t itemID);

}  // namespace qv7
