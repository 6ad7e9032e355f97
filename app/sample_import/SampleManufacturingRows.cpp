// The manufacturing of the sample company: three orders, their material
// and resource lines the explosion of the item's bill for the quantity
// ordered (written out here as constants), and the posted receipt of order
// 1 with the materials and hours it recorded, which differ from the
// order's standard. Dates from the build's anchors and today.
#include "app/sample_import/SampleRows.h"

namespace qv7 {

namespace {

using enum TAnchor;
using enum TDateFrom;

// clang-format off
const char* const kMOrderColumns[] = {
    "OrderID", "MfgOrderNo", "OrderDate", "RequestedReceiptDate", "OrderStatus", "BillofMtlPrinted", "ItemID",
    "QtyOrdered", "QtyReceived", "Comments", "NumberOfReceipts",
};
// Order 1 is the one with a receipt, so its QtyReceived of 101 must agree with kMReceiptRows, one
// more than the 100 ordered. Orders 2 and 3 keep QtyReceived and NumberOfReceipts null, not zero,
// until something is received.
const TSampleValue kMOrderRows[][11] = {
    {I(1), T("10001"), D(DayOfPriorMonth, 22), D(DayOfCurrentMonth, 1), I(3), B(true), I(1), F(100), F(101),
     T(""), I(1)},
    {I(2), T("10002"), D(DayOfCurrentMonth, 1), D(Today, 1), I(2), B(true), I(2), F(200), Null(), T(""),
     Null()},
    {I(3), T("10003"), D(Today, 0), D(Today, 1), I(2), B(false), I(3), F(100), Null(), T(""), Null()},
};
// clang-format on

// clang-format off
const char* const kMOrdMtlColumns[] = {"OrderID", "Seq", "MaterialItemID", "QtyOrdered", "WastePC"};
const TSampleValue kMOrdMtlRows[][5] = {
    {I(1), I(1), I(33), F(150), F(5)},
    {I(1), I(2), I(31), F(350), F(5)},
    {I(1), I(3), I(32), F(20), F(5)},
    {I(1), I(4), I(28), F(7), F(5)},
    {I(1), I(5), I(30), F(12), F(5)},
    {I(1), I(6), I(34), F(10), F(5)},
    {I(1), I(7), I(29), F(10), F(5)},
    {I(1), I(8), I(21), F(1), F(5)},
    {I(1), I(9), I(22), F(1), F(5)},
    {I(1), I(10), I(92), F(2400), F(3)},
    {I(1), I(11), I(96), F(2.4), F(3)},
    {I(1), I(12), I(94), F(2.4), F(3)},
    {I(1), I(13), I(91), F(100), F(3)},
    {I(2), I(1), I(33), F(300), F(5)},
    {I(2), I(2), I(31), F(700), F(5)},
    {I(2), I(3), I(32), F(40), F(5)},
    {I(2), I(4), I(28), F(14), F(5)},
    {I(2), I(5), I(30), F(24), F(5)},
    {I(2), I(6), I(34), F(20), F(5)},
    {I(2), I(7), I(29), F(20), F(5)},
    {I(2), I(8), I(21), F(2), F(5)},
    {I(2), I(9), I(22), F(2), F(5)},
    {I(2), I(10), I(93), F(2400), F(3)},
    {I(2), I(11), I(97), F(2.4), F(3)},
    {I(2), I(12), I(94), F(2.4), F(3)},
    {I(2), I(13), I(91), F(200), F(3)},
    {I(3), I(1), I(26), F(510), F(5)},
    {I(3), I(2), I(25), F(70), F(5)},
    {I(3), I(3), I(35), F(10), F(5)},
    {I(3), I(4), I(36), F(10), F(5)},
    {I(3), I(5), I(37), F(10), F(5)},
    {I(3), I(6), I(21), F(1), F(5)},
    {I(3), I(7), I(22), F(1), F(5)},
    {I(3), I(8), I(93), F(1200), F(3)},
    {I(3), I(9), I(98), F(1.2), F(3)},
    {I(3), I(10), I(94), F(1.2), F(3)},
    {I(3), I(11), I(91), F(100), F(3)},
};
// clang-format on

// clang-format off
const char* const kMOrdResColumns[] = {"OrderID", "Seq", "ResourceID", "HoursOrdered", "Task"};
// Resource 1 comes twice in each order, so Seq or Task is needed to tell its lines apart. Its
// hours equal those of the untitled line before it, as 1.75 with resource 5 in order 1. Hours
// don't simply scale: order 2 doubles the mixing from 1 to 2, but packaging goes from 1.75 to 2.5.
const TSampleValue kMOrdResRows[][5] = {
    {I(1), I(1), I(3), F(1), T("")},
    {I(1), I(2), I(1), F(1), T("Mixing")},
    {I(1), I(3), I(5), F(1.75), T("")},
    {I(1), I(4), I(1), F(1.75), T("Packaging")},
    {I(1), I(5), I(2), F(0.25), T("Supervision")},
    {I(2), I(1), I(3), F(2), T("")},
    {I(2), I(2), I(1), F(2), T("Mixing")},
    {I(2), I(3), I(5), F(2.5), T("")},
    {I(2), I(4), I(1), F(2.5), T("Packaging")},
    {I(2), I(5), I(2), F(0.5), T("Supervision")},
    {I(3), I(1), I(3), F(0.75), T("")},
    {I(3), I(2), I(1), F(0.75), T("Mixing")},
    {I(3), I(3), I(5), F(1.25), T("")},
    {I(3), I(4), I(1), F(1.25), T("Packaging")},
    {I(3), I(5), I(2), F(0.25), T("Supervision")},
};
// clang-format on

// clang-format off
const char* const kMReceiptColumns[] = {
    "ReceiptID", "ReceiptNo", "GLYear", "GLPeriod", "ReceiptDate", "OrderID", "MfgOrderNo", "ItemID",
    "WarehouseID", "QtyReceived", "Posted",
};
// GLYear and GLPeriod use the same month as ReceiptDate, so the period stays right as the dates
// move. MfgOrderNo and ItemID repeat order 1 and must change with it.
const TSampleValue kMReceiptRows[][11] = {
    {I(1), T("1001"), A(CurrentYear), A(CurrentMonth), D(DayOfCurrentMonth, 1), I(1), T("10001"), I(1),
     I(1), F(101), B(true)},
};
// clang-format on

// What the receipt recorded, not what its entry would propose.
// clang-format off
const char* const kMRecMtlColumns[] = {"ReceiptID", "Seq", "MaterialItemID", "QtyUsed"};
// Seq and item match order 1's thirteen lines in kMOrdMtlRows, which lets use be compared with
// standard line by line: 162 against 150 on Seq 1, but an even 12 on Seq 5.
const TSampleValue kMRecMtlRows[][4] = {
    {I(1), I(1), I(33), F(162)},
    {I(1), I(2), I(31), F(370)},
    {I(1), I(3), I(32), F(22)},
    {I(1), I(4), I(28), F(8)},
    {I(1), I(5), I(30), F(12)},
    {I(1), I(6), I(34), F(11)},
    {I(1), I(7), I(29), F(10)},
    {I(1), I(8), I(21), F(1)},
    {I(1), I(9), I(22), F(1)},
    {I(1), I(10), I(92), F(2460)},
    {I(1), I(11), I(96), F(2.532)},
    {I(1), I(12), I(94), F(2.431)},
    {I(1), I(13), I(91), F(102)},
};
// clang-format on

// clang-format off
const char* const kMRecResColumns[] = {"ReceiptID", "Seq", "ResourceID", "HoursUsed", "Task"};
// Mixing ran to 1.08 hours against 1 and supervision to 0.33 against 0.25, while packaging kept
// its 1.75. Seq follows kMOrdResRows.
const TSampleValue kMRecResRows[][5] = {
    {I(1), I(1), I(3), F(1.08), T("")},
    {I(1), I(2), I(1), F(1.08), T("Mixing")},
    {I(1), I(3), I(5), F(1.75), T("")},
    {I(1), I(4), I(1), F(1.75), T("Packaging")},
    {I(1), I(5), I(2), F(0.33), T("Supervision")},
};
// clang-format on

const TSampleTable kManufacturingTables[] = {
    RowsOf("MOrder", kMOrderColumns, kMOrderRows),    RowsOf("MOrdMtl", kMOrdMtlColumns, kMOrdMtlRows),
    RowsOf("MOrdRes", kMOrdResColumns, kMOrdResRows), RowsOf("MReceipt", kMReceiptColumns, kMReceiptRows),
    RowsOf("MRecMtl", kMRecMtlColumns, kMRecMtlRows), RowsOf("MRecRes", kMRecResColumns, kMRecResRows),
};

}  // namespace

// The span owns nothing; it stays valid because the array has static storage. Headers are listed
// before their lines, and orders before the receipt made from them.
std::span<const TSampleTable> SampleManufacturingTables() { return kManufacturingTables; }

}  // namespace qv7
