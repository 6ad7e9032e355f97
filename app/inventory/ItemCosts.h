// The four-decimal costs that the bill-of-materials report and the vendor
// items compute, rounded with ties to even (as the stored costs were), and a
// material line's unit and extended cost.
#pragma once

#include <cmath>
#include <optional>

namespace qv7 {

// Value rounded to four decimals, halves to even.
inline double RoundCostEven(double value) { return std::nearbyint(value * 10000.0) / 10000.0; }

// The extended cost of a material line: unit cost × the quantity grossed up
// for its waste (UtopianQty / (1 − WastePC / 100); 0 when all is waste).
inline double MaterialExtendedCost(double unitCost, double utopianQty, double wastePC) {
  const double kept = 1 - wastePC / 100;
  return RoundCostEven(unitCost * (kept != 0 ? utopianQty / kept : 0));
}

// "Our Item Cost" of a vendor item: the vendor's cost at the currency's rate
// (a rate of 0 or 1 is the home currency) per one of our units; empty when
// QtyPerVItem is not above 0.
inline std::optional<double> OurItemCost(double vendorCost, double exchangeRate, double qtyPerVItem) {
  if (!(qtyPerVItem > 0))
    return std::nullopt;
  const double cost = exchangeRate != 0 && exchangeRate != 1 ? vendorCost * exchangeRate : vendorCost;
  return RoundCostEven(cost / qtyPerVItem);
}

}  // namespace qv7
