// The payables and purchasing of the sample company: vendor types, the ten
// vendors by set (the first is salesman 4 handing in expense reports), their
// balances, the vendor items of the two suppliers, twelve posted and unpaid
// AP invoices with their distribution lines, and the three purchase orders
// with their lines. Four invoice numbers are the month and year of their
// period and a letter.
#include "app/sample_import/SampleRows.h"

namespace qv7 {

namespace {

using enum TAnchor;
using enum TDateFrom;

// clang-format off
const char* const kVendTypeColumns[] = {
    "VendorTypeID", "TypeName",
};
// Vendors point here through VendorTypeID. Type 2 marks the two suppliers of stock, 10005 and
// 10007; the other eight vendors are type 1, the courier included, so type 3 has no vendor.
const TSampleValue kVendTypeRows[][2] = {
    {I(1), T("Admin")},
    {I(2), T("Inventory")},
    {I(3), T("Shipping")},
};
// clang-format on

// clang-format off
const char* const kVendorColumns[] = {
    "VendorID", "VendorNo", "VendorName", "AddressLine1", "AddressLine2", "City", "StateProv", "ZipCode", "Country",
    "Contact", "Phone", "Fax", "EMail", "WebPage", "Notes", "TaxNo", "DefaultInvDescription", "DiscPC", "DiscDays",
    "NetDays", "DelayDays", "CurrencyID", "VendorTypeID", "Suspended",
};
// Where T has two texts, the first belongs to the Canadian set and the second to the other. The
// tax collectors' street shows the care this needs: it is AddressLine2 in the Canadian set but
// moves up to AddressLine1 in the other. DelayDays decides the due dates in kAPInvRows, not
// NetDays, so a change to it means changing those dates too. Vendor 10005 alone has a discount,
// and its delay of 7 days falls inside the 10 discount days. VendorNo runs 8999 below VendorID
// throughout.
const TSampleValue kVendorRows[][24] = {
    {I(10000), T("1001"), T("Lee Westwood (salesman)"), T("1130 Discovery Way"), Null(),
     T("Vancouver", "Samplecity"), T("BC", "ZZ"), T("V1W 2X3", "10205"), CanadianOnly("Canada"), T("Lee"),
     T("555-5000"), T("555-5000"), Null(), Null(), T(""), Null(), T("Expense report"), Null(), Null(), Null(),
     Null(), I(1), I(1), B(false)},
    {I(10001), T("1002"), T("Building Management Inc."), T("895 Oak Court"), Null(), T("Vancouver", "Samplecity"),
     T("BC", "ZZ"), T("V6W 7X8", "10222"), CanadianOnly("Canada"), T("Mr. Harmon"), T("555-8965"), Null(), Null(),
     Null(), T(""), Null(), T("Rent"), Null(), Null(), Null(), Null(), I(1), I(1), B(false)},
    {I(10002), T("1003"), T("Hydro Electric Company"), T("123 Powerhouse St."), Null(), T("Whonnock", "Samplecity"),
     T("BC", "ZZ"), T("V1P 3X9", "10321"), CanadianOnly("Canada"), Null(), T("555-7846"), Null(), Null(), Null(),
     T(""), Null(), T("Electricity"), Null(), Null(), I(15), I(10), I(1), I(1), B(false)},
    {I(10003), T("1004"), T("Fast Courier"), T("500 N.Derwent Way"), Null(), T("Friendlyville", "Stepford"),
     T("ON", "AR"), T("R3X 1N7", "55521"), CanadianOnly("Canada"), T("Dana"), T("1(800) 555-6789"), Null(), Null(),
     Null(), T(""), Null(), T("Courier"), Null(), Null(), I(10), I(5), I(1), I(1), B(false)},
    {I(10004), T("1005"), T("Office Stuff Inc."), T("5000 Lougheed Hwy"), Null(), T("Coquitlam"), T("BC", "ZZ"),
     T("V3C 1B9", "23456"), CanadianOnly("Canada"), T("Robin"), T("1(800) 555-8963"), Null(),
     T("orders@officestuff.example"), T("www.officestuff.example"), T(""), Null(), T("Office supplies"), Null(),
     Null(), I(30), I(25), I(1), I(1), B(false)},
    {I(10005), T("1006"), T("USA Packaging Materials Inc.", "Znadro Supply AG"),
     T("456 United Way", "456 Znadrobergade"), Null(), T("Seattle", "Znadro"), T("WA", "AA"),
     T("92140", "58-73295"), T("USA", "Znadroland"), T("Morgan Ellis", "Morgan"), T("1(205) 555-7891"),
     T("1(205) 555-2345"), T("sales@packsupply.example"), T("www.packsupply.example"), T(""), Null(),
     T("Inventory"), F(2), I(10), I(30), I(7), I(2), I(2), B(false)},
    {I(10006), T("1007"), T("BC Tel", "ZZ Tel"), T("Box 6767"), Null(), T("Vancouver", "Samplecity"), T("BC", "ZZ"),
     T("V6B 4L6", "12330"), CanadianOnly("Canada"), Null(), T("555-4567"), Null(), Null(), Null(), T(""), Null(),
     T("Telephone"), Null(), Null(), I(25), I(20), I(1), I(1), B(false)},
    {I(10007), T("1008"), T("Canadian Food Ingredients Ltd.", "Sunshine Food Supply Inc."), T("23888 River Road"),
     Null(), T("Maple Ridge"), T("BC", "ZZ"), T("V1W 3B7", "14700"), CanadianOnly("Canada"), T("Terry"),
     T("555-7298"), Null(), Null(), Null(), T(""), Null(), T("Inventory"), Null(), Null(), I(30), I(25), I(1), I(2),
     B(false)},
    {I(10008), T("1009"), T("Receiver General - GST", "Tax collector for Tax1"),
     T("GST Interim Processing Centre", "25 Nicholas Street"), CanadianOnly("25 Nicholas Street"),
     T("Ottawa", "Stepford"), T("ON", "AR"), T("K1A 1J8", "45941"), CanadianOnly("Canada"), Null(), Null(), Null(),
     Null(), Null(), T(""), Null(), T("Sales tax (GST)", "Sales tax (Tax1)"), Null(), Null(), I(30), I(21), I(1),
     I(1), B(false)},
    {I(10009), T("1010"), T("Minister of Finance - PST", "Tax collector for Tax2"),
     T("The Commissioner", "561 Main Street"), CanadianOnly("Parliament Buildings"), T("Victoria"), T("BC", "ZZ"),
     T("V8V 2M1", "10405"), CanadianOnly("Canada"), Null(), Null(), Null(), Null(), Null(), T(""), Null(),
     T("Sales tax (PST)", "Sales tax (Tax2)"), Null(), Null(), I(15), I(5), I(1), I(1), B(false)},
};
// clang-format on

// clang-format off
const char* const kVendCtlColumns[] = {
    "NextVendorNo", "NextVendorID",
};
// Both counters stand one above the last vendor, number 1010 with ID 10009. A vendor added to
// kVendorRows must raise both, or the next one entered would be given a number or ID already in
// use.
const TSampleValue kVendCtlRows[][2] = {
    {I(1011), I(10010)},
};
// clang-format on

// Fixed values: the tax collectors owe more than their one invoice each.
// clang-format off
const char* const kVBalanceColumns[] = {
    "VendorID", "Balance",
};
// For the other eight vendors the balance is the sum of Owing over their rows in kAPInvRows, so a
// changed invoice amount must be carried here by hand. Vendor 10006 has two invoices: 1027.20 +
// 1003.13 = 2030.33. Vendor 10001 has two rents of 1500, which make 3000. The balance of vendor
// 10005 is in its own currency, 2, like its invoice.
const TSampleValue kVBalanceRows[][2] = {
    {I(10000), F(455.07)},
    {I(10001), F(3000)},
    {I(10002), F(133.75)},
    {I(10003), F(251.85)},
    {I(10004), F(627.45)},
    {I(10005), F(6267.6)},
    {I(10006), F(2030.33)},
    {I(10007), F(2604.38)},
    {I(10008), F(4034.58)},
    {I(10009), F(3127.43)},
};
// clang-format on

// clang-format off
const char* const kVendItemColumns[] = {
    "VItemID", "VItemNo", "VItemDescription", "VCost", "VCostDate", "VendorID", "ItemID", "QtyPerVItem",
    "Preference", "Suspended", "Notes",
};
// VCost is the price of one vendor item, and QtyPerVItem says how many stock units that holds, so
// costs compare only after dividing. For item 29 the 20 L drum costs 166.6 / 20 = 8.33 a litre,
// the 15 L drum 8.40 and the 10 L drum 8.45, and Preference ranks them 1, 2 and 3 in that order.
// Item 30 follows the same pattern. An item with a single source has Preference 3. Caps, lids and
// labels are priced by the thousand with QtyPerVItem 1, so their stock unit is itself a thousand.
const TSampleValue kVendItemRows[][11] = {
    {I(1), T("WS59/3700"), T("Worcestershire Sauce (L)"), F(3.67), D(DayOfCurrentMonth, 1), I(10007), I(28), F(1),
     I(3), B(false), T("")},
    {I(2), T("AP60/3720"), T("Anchovy Paste (20L drum)"), F(166.6), D(DayOfCurrentMonth, 1), I(10007), I(29), F(20),
     I(1), B(false), T("")},
    {I(3), T("DM61/3730"), T("Dijon Mustard (30L drum)"), F(193.5), D(DayOfCurrentMonth, 1), I(10007), I(30), F(30),
     I(1), B(false), T("")},
    {I(4), T("Y023600"), T("Non-Fat Plain Yogurt (L)"), F(0.9), D(DayOfCurrentMonth, 1), I(10007), I(31), F(1),
     I(3), B(false), T("")},
    {I(5), T("EY75560"), T("Egg Yolk (L)"), F(2.36), D(DayOfCurrentMonth, 1), I(10007), I(32), F(1), I(3), B(false),
     T("")},
    {I(6), T("PC97100"), T("Non-Fat Grated Parmesan Cheese (Kg)"), F(4.7), D(DayOfPriorMonth, 2), I(10007), I(33),
     F(1), I(3), B(false), T("")},
    {I(7), T("97-6821"), T("Box"), F(0.17), D(DayOfPriorMonth, 25), I(10005), I(91), F(1), I(3), B(false), T("")},
    {I(8), T("981J250"), T("Jar 250 ml"), F(0.03), D(DayOfPriorMonth, 25), I(10005), I(92), F(1), I(3), B(false),
     T("")},
    {I(9), T("981J500"), T("Jar 500 ml"), F(0.07), D(DayOfPriorMonth, 25), I(10005), I(93), F(1), I(3), B(false),
     T("")},
    {I(10), T("97-5501-2P"), T("Plastic cap (1000)"), F(12.4), D(DayOfPriorMonth, 25), I(10005), I(94), F(1), I(3),
     B(false), T("")},
    {I(11), T("97-5321-3M"), T("Metal lid (1000)"), F(15.68), D(DayOfPriorMonth, 25), I(10005), I(95), F(1), I(3),
     B(false), T("")},
    {I(12), T("1065-250C"), T("Creamy Caesar - label 250 ml (1000)"), F(10.18), D(DayOfPriorMonth, 25), I(10005),
     I(96), F(1), I(3), B(false), T("")},
    {I(13), T("1065-500C"), T("Creamy Caesar - label 500 ml (1000)"), F(10.18), D(DayOfPriorMonth, 25), I(10005),
     I(97), F(1), I(3), B(false), T("")},
    {I(14), T("1065-500I"), T("Italian Herb - label 500 ml (1000)"), F(10.18), D(DayOfPriorMonth, 25), I(10005),
     I(98), F(1), I(3), B(false), T("")},
    {I(15), T("1065-250F"), T("French Vinaigrette - label 250 ml (1000)"), F(10.18), D(DayOfPriorMonth, 25),
     I(10005), I(99), F(1), I(3), B(false), T("")},
    {I(16), T("AP60/3710"), T("Anchovy Paste (10L drum)"), F(84.5), D(DayOfCurrentMonth, 1), I(10007), I(29), F(10),
     I(3), B(false), T("")},
    {I(17), T("AP60/3715"), T("Anchovy Paste (15L drum)"), F(126), D(DayOfCurrentMonth, 1), I(10007), I(29), F(15),
     I(2), B(false), T("")},
    {I(18), T("DM61/3712"), T("Dijon Mustard (12.5L drum)"), F(81.5), D(DayOfCurrentMonth, 1), I(10007), I(30),
     F(12.5), I(3), B(false), T("")},
    {I(19), T("DM61/3725"), T("Dijon Mustard (25L drum)"), F(162), D(DayOfCurrentMonth, 1), I(10007), I(30), F(25),
     I(2), B(false), T("")},
};
// clang-format on

// clang-format off
const char* const kAPInvCtlColumns[] = {
    "NextInvoiceID",
};
// Invoice IDs start at 0, so the twelve rows of kAPInvRows end at 11 and 12 is the next free one.
// It happens to equal the row count only because the IDs have no gaps.
const TSampleValue kAPInvCtlRows[][1] = {
    {I(12)},
};
// clang-format on

// clang-format off
const char* const kAPInvColumns[] = {
    "APInvoiceID", "VendorID", "InvoiceNo", "Description", "InvoiceDate", "DueDate", "DiscountDate",
    "InvoiceAmount", "PaidAmount", "DiscountAmount", "DiscPC", "DiscountTaken", "Owing", "PurchaseOrderNo",
    "GLPeriod", "GLYear", "Posted", "CurrencyID",
};
// DueDate is InvoiceDate plus the vendor's DelayDays: invoice 2 is dated the 10th and vendor 10003
// delays 5 days, so it falls due on the 15th. A vendor with no DelayDays is due on the invoice
// date itself, as the rent is. Last month's invoices take their year from PriorMonthYear, not
// CurrentYear, since in January the month before belongs to the year before. Nothing is paid yet,
// so Owing equals InvoiceAmount and the payment columns are null. Invoice 10 is the only one in
// currency 2.
const TSampleValue kAPInvRows[][18] = {
    {I(0), I(10001), PeriodText("", nullptr, PriorMonth, "", "R"), T("Rent"), D(DayOfPriorMonth, 1),
     D(DayOfPriorMonth, 1), Null(), F(1500), Null(), Null(), Null(), Null(), F(1500), Null(), A(PriorMonth),
     A(PriorMonthYear), B(true), I(1)},
    {I(1), I(10006), T("1126001"), T("Telephone"), D(DayOfPriorMonth, 8), D(DayOfPriorMonth, 28), Null(), F(1027.2),
     Null(), Null(), Null(), Null(), F(1027.2), Null(), A(PriorMonth), A(PriorMonthYear), B(true), I(1)},
    {I(2), I(10003), T("77203"), T("Courier"), D(DayOfPriorMonth, 10), D(DayOfPriorMonth, 15), Null(), F(251.85),
     Null(), Null(), Null(), Null(), F(251.85), Null(), A(PriorMonth), A(PriorMonthYear), B(true), I(1)},
    {I(3), I(10002), T("298220"), T("Electricity"), D(DayOfPriorMonth, 10), D(DayOfPriorMonth, 20), Null(),
     F(133.75), Null(), Null(), Null(), Null(), F(133.75), Null(), A(PriorMonth), A(PriorMonthYear), B(true), I(1)},
    {I(4), I(10000), T("103"), T("Expense report"), D(EndOfPriorMonth, 0), D(EndOfPriorMonth, 0), Null(), F(455.07),
     Null(), Null(), Null(), Null(), F(455.07), Null(), A(PriorMonth), A(PriorMonthYear), B(true), I(1)},
    {I(5), I(10009), PeriodText("", nullptr, PriorMonth, "", "P"), T("Sales tax (PST)", "Sales tax (Tax2)"),
     D(EndOfPriorMonth, 0), D(DayOfCurrentMonth, 5), Null(), F(624.4), Null(), Null(), Null(), Null(), F(624.4),
     Null(), A(PriorMonth), A(PriorMonthYear), B(true), I(1)},
    {I(6), I(10008), PeriodText("", nullptr, PriorMonth, "", "G"), T("Sales tax (GST)", "Sales tax (Tax1)"),
     D(EndOfPriorMonth, 0), D(DayOfCurrentMonth, 21), Null(), F(1352.49), Null(), Null(), Null(), Null(),
     F(1352.49), Null(), A(PriorMonth), A(PriorMonthYear), B(true), I(1)},
    {I(7), I(10001), PeriodText("", nullptr, CurrentMonth, "", "R"), T("Rent"), D(DayOfCurrentMonth, 1),
     D(DayOfCurrentMonth, 1), Null(), F(1500), Null(), Null(), Null(), Null(), F(1500), Null(), A(CurrentMonth),
     A(CurrentYear), B(true), I(1)},
    {I(8), I(10004), T("30205"), T("Office supplies"), D(DayOfCurrentMonth, 2), D(DayOfCurrentMonth, 27), Null(),
     F(627.45), Null(), Null(), Null(), Null(), F(627.45), Null(), A(CurrentMonth), A(CurrentYear), B(true), I(1)},
    {I(9), I(10007), T("88350"), T("Inventory"), D(DayOfCurrentMonth, 1), D(DayOfCurrentMonth, 26), Null(),
     F(2604.38), Null(), Null(), Null(), Null(), F(2604.38), T("10001"), A(CurrentMonth), A(CurrentYear), B(true),
     I(1)},
    {I(10), I(10005), T("300229"), T("Inventory"), D(DayOfCurrentMonth, 1), D(DayOfCurrentMonth, 8), Null(),
     F(6267.6), Null(), Null(), Null(), Null(), F(6267.6), T("1508"), A(CurrentMonth), A(CurrentYear), B(true), I(2)},
    {I(11), I(10006), T("1207231"), T("Telephone"), D(DayOfCurrentMonth, 8), D(DayOfCurrentMonth, 28), Null(),
     F(1003.13), Null(), Null(), Null(), Null(), F(1003.13), Null(), A(CurrentMonth), A(CurrentYear), B(true), I(1)},
};
// clang-format on

// clang-format off
const char* const kAPInvDetColumns[] = {
    "APInvoiceID", "Seq", "GLAccountID", "SubAccount1ID", "SubAccount2ID", "SubAccount3ID", "GLAmount",
};
// The lines of an invoice must add up to its InvoiceAmount. Account 13 takes the 7 percent tax on
// a purchase, rounded to the cent: invoice 4 has 229 + 112 + 84.3 = 425.3, tax 29.77, total
// 455.07. Invoice 6 pays over last month's tax. Its 1474.69 on account 19 is the tax charged on
// that month's sales, and the -122.2 on account 13 takes back what invoices 1 to 4 paid: 67.2 +
// 16.48 + 8.75 + 29.77. The 624.4 of invoice 5 is the second tax on the same month's sales.
const TSampleValue kAPInvDetRows[][7] = {
    {I(0), I(1), I(57), Null(), Null(), Null(), F(1500)},
    {I(1), I(1), I(42), Null(), Null(), Null(), F(450)},
    {I(1), I(2), I(54), Null(), Null(), Null(), F(310)},
    {I(1), I(3), I(55), Null(), Null(), Null(), F(200)},
    {I(1), I(4), I(13), Null(), Null(), Null(), F(67.2)},
    {I(2), I(1), I(41), Null(), Null(), Null(), F(235.37)},
    {I(2), I(2), I(13), Null(), Null(), Null(), F(16.48)},
    {I(3), I(1), I(58), Null(), Null(), Null(), F(125)},
    {I(3), I(2), I(13), Null(), Null(), Null(), F(8.75)},
    {I(4), I(1), I(39), Null(), Null(), Null(), F(229)},
    {I(4), I(2), I(43), Null(), Null(), Null(), F(112)},
    {I(4), I(3), I(45), Null(), Null(), Null(), F(84.3)},
    {I(4), I(4), I(13), Null(), Null(), Null(), F(29.77)},
    {I(5), I(1), I(20), Null(), Null(), Null(), F(624.4)},
    {I(6), I(1), I(13), Null(), Null(), Null(), F(-122.2)},
    {I(6), I(2), I(19), Null(), Null(), Null(), F(1474.69)},
    {I(7), I(1), I(57), Null(), Null(), Null(), F(1500)},
    {I(8), I(1), I(40), Null(), Null(), Null(), F(586.4)},
    {I(8), I(2), I(13), Null(), Null(), Null(), F(41.05)},
    {I(9), I(1), I(14), Null(), Null(), Null(), F(2434)},
    {I(9), I(2), I(13), Null(), Null(), Null(), F(170.38)},
    {I(10), I(1), I(14), Null(), Null(), Null(), F(6267.6)},
    {I(11), I(1), I(42), Null(), Null(), Null(), F(450)},
    {I(11), I(2), I(54), Null(), Null(), Null(), F(287.5)},
    {I(11), I(3), I(55), Null(), Null(), Null(), F(200)},
    {I(11), I(4), I(13), Null(), Null(), Null(), F(65.63)},
};
// clang-format on

// Order 10001 is received in full and billed by AP invoice 9; 10002 and
// 10003 await delivery.
// clang-format off
const char* const kPOrderColumns[] = {
    "OrderID", "PurchaseOrderNo", "OrderedBy", "OrderDate", "RequestedReceiptDate", "VendorID", "WarehouseID",
    "CarrierID", "FrtPaymentMethod", "OrderStatus", "Printed", "Comments", "OrderAmount", "NumberOfReceipts",
};
// OrderAmount is the sum of quantity times UnitCost over the order's lines, before tax: order 1 is
// 350 x 0.9 + 400 x 2.36 + 250 x 4.7 = 2434, and AP invoice 9 adds 170.38 of tax to that. Status 3
// goes with the received order and status 2 with the two still open. These numbers are a series of
// their own; manufacturing and sales orders also start at 10001, so a number means nothing without
// its table.
const TSampleValue kPOrderRows[][14] = {
    {I(1), T("10001"), T("Sam"), D(DayOfPriorMonth, 2), D(DayOfCurrentMonth, 1), I(10007), I(1), I(1), I(4), I(3),
     B(true), Null(), F(2434), I(1)},
    {I(2), T("10002"), T("Alex"), D(DayOfPriorMonth, 25), D(DayOfCurrentMonth, 1), I(10005), I(1), I(3), I(1), I(2),
     B(true), T("Please ensure all items glow in the dark, thanks."), F(497.24), Null()},
    {I(3), T("10003"), T("Jordan"), D(DayOfCurrentMonth, 1), D(Today, 0), I(10007), I(1), I(2), I(2), I(2), B(true),
     Null(), F(952.3), Null()},
};
// clang-format on

// clang-format off
const char* const kPOrdDetColumns[] = {
    "OrderID", "Seq", "QtyOrdered", "QtyReceived", "Completed", "VItemID", "UnitCost", "ItemOvDesc",
};
// Lines name a vendor item, not a stock item, so quantities are in the vendor's units: 2 of
// VItemID 2 are two 20 L drums, 40 litres of item 29. Each vendor item must belong to the vendor
// of its order, 10007 for orders 1 and 3 and 10005 for order 2. UnitCost repeats VCost from
// kVendItemRows, so a new cost there needs the lines and the OrderAmount changed as well.
// QtyReceived is null, not zero, on lines still awaited.
const TSampleValue kPOrdDetRows[][8] = {
    {I(1), I(1), F(350), F(350), Null(), I(4), F(0.9), Null()},
    {I(1), I(2), F(400), F(400), Null(), I(5), F(2.36), Null()},
    {I(1), I(3), F(250), F(250), Null(), I(6), F(4.7), Null()},
    {I(2), I(1), F(500), Null(), Null(), I(7), F(0.17), Null()},
    {I(2), I(2), F(500), Null(), Null(), I(8), F(0.03), Null()},
    {I(2), I(3), F(500), Null(), Null(), I(9), F(0.07), Null()},
    {I(2), I(4), F(10), Null(), Null(), I(10), F(12.4), Null()},
    {I(2), I(5), F(10), Null(), Null(), I(11), F(15.68), Null()},
    {I(2), I(6), F(2), Null(), Null(), I(12), F(10.18), Null()},
    {I(2), I(7), F(2), Null(), Null(), I(13), F(10.18), Null()},
    {I(2), I(8), F(2), Null(), Null(), I(14), F(10.18), Null()},
    {I(2), I(9), F(2), Null(), Null(), I(15), F(10.18), Null()},
    {I(3), I(1), F(40), Null(), Null(), I(1), F(3.67), Null()},
    {I(3), I(2), F(2), Null(), Null(), I(2), F(166.6), Null()},
    {I(3), I(3), F(1), Null(), Null(), I(3), F(193.5), Null()},
    {I(3), I(4), F(100), Null(), Null(), I(4), F(0.9), Null()},
    {I(3), I(5), F(80), Null(), Null(), I(5), F(2.36), Null()},
};
// clang-format on

}  // namespace

// The table list is built on the first call and kept for the rest of the run. C++ makes the
// initialization of a local static happen once, even when several threads call at the same time,
// and later calls return a view of the same list.
std::span<const TSampleTable> SamplePayablesTables() {
  // Each entry pairs a table name with its column names and rows, and a value is matched to its
  // column by position alone. Swapping two names in a column list without swapping the values in
  // each row would put data into the wrong field. Vendors come before their balances, items,
  // invoices and orders, and headers before their detail lines.
  static const TSampleTable tables[] = {
      RowsOf("VendType", kVendTypeColumns, kVendTypeRows), RowsOf("Vendor", kVendorColumns, kVendorRows),
      RowsOf("VendCtl", kVendCtlColumns, kVendCtlRows),    RowsOf("VBalance", kVBalanceColumns, kVBalanceRows),
      RowsOf("VendItem", kVendItemColumns, kVendItemRows), RowsOf("APInvCtl", kAPInvCtlColumns, kAPInvCtlRows),
      RowsOf("APInv", kAPInvColumns, kAPInvRows),          RowsOf("APInvDet", kAPInvDetColumns, kAPInvDetRows),
      RowsOf("POrder", kPOrderColumns, kPOrderRows),       RowsOf("POrdDet", kPOrdDetColumns, kPOrdDetRows),
  };
  // The array converts to a span of its ten entries, so the length follows when a table is added.
  // The span only points at them, which is why the array must be static: a plain local would be
  // gone when the caller reads it.
  return tables;
}

}  // namespace qv7
