// The sample company's rows, by the part of the business they lay down.
// Each list holds the filled tables of its part; a table that no list holds
// stays empty. Static, read-only.
#pragma once

#include <span>

#include "app/sample_import/SampleLoader.h"

namespace qv7 {

// The company record, currencies, banks, chart of accounts, budgets and the
// two financial statement layouts.
std::span<const TSampleTable> SampleLedgerTables();
// Item types, warehouses, resources, items, bills of materials, resource
// lines and the item counters.
std::span<const TSampleTable> SampleItemTables();
// Manufacturing orders with their lines and the posted receipt.
std::span<const TSampleTable> SampleManufacturingTables();
// Customers and what they buy: types, price lists, carriers, salesmen,
// taxes, invoices, balances, sales orders, the shipment and the counters.
std::span<const TSampleTable> SampleReceivablesTables();
// Vendors and what they are owed, vendor items and the purchase orders.
std::span<const TSampleTable> SamplePayablesTables();
// Adjustments, the purchase receipt, the inventory history and balances.
std::span<const TSampleTable> SampleInventoryTables();
// The unposted journal vouchers with their lines and counters.
std::span<const TSampleTable> SampleJournalTables();

}  // namespace qv7
