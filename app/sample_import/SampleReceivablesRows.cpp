// The receivables and sales of the sample company: customer types, price
// lists and prices, carriers, salesmen (there is no number 2), taxes and
// customers by set, twelve posted invoices with their lines and the
// customers' balances, three sales orders (completed, on order, a quote),
// the shipment of the completed one, and the counters above every row.
// Invoices carry their customer's taxes, currency and terms.
#include "app/sample_import/SampleRows.h"

namespace qv7 {

namespace {

using enum TAnchor;
using enum TDateFrom;

// clang-format off
const char* const kCusTypeColumns[] = {"CustomerTypeID", "TypeName"};
// Customers point here through CustomerTypeID. The sample uses types 1 and 3; no customer is of
// type 2, and the cash customer 10005 has no type at all.
const TSampleValue kCusTypeRows[][2] = {
    {I(1), T("General")},
    {I(2), T("Government")},
    {I(3), T("Wholesaler")},
};
// clang-format on

// clang-format off
const char* const kPriceLstColumns[] = {"PriceListID", "PriceListName"};
// Every sample customer is on list 1, so list 2 is not reached through a customer. Its prices
// still occur: invoice 4, the special price sale, bills items 3 and 4 at 21.86 and 18.63, which
// are the prices of list 2.
const TSampleValue kPriceLstRows[][2] = {
    {I(1), T("Main")},
    {I(2), T("Preferred Customer")},
};
// clang-format on

// clang-format off
const char* const kPriceColumns[] = {"PriceListID", "ItemID", "UnitPrice"};
// Both lists price items 1 to 10 in the home currency. List 2 is 85 percent of list 1 rounded to
// the cent, as 20.22 x 0.85 = 17.187 gives 17.19, except for item 7, which stands at 10.42 where
// the rule would give 10.41. Recomputing the list would therefore change a price. Invoice lines
// hold copies of these prices, so an edit here does not reach them.
const TSampleValue kPriceRows[][3] = {
    {I(1), I(1), F(20.22)},
    {I(1), I(2), F(19.5)},
    {I(1), I(3), F(25.72)},
    {I(1), I(4), F(21.92)},
    {I(1), I(5), F(12.17)},
    {I(1), I(6), F(11.12)},
    {I(1), I(7), F(12.25)},
    {I(1), I(8), F(11.29)},
    {I(1), I(9), F(12.7)},
    {I(1), I(10), F(10.72)},
    {I(2), I(1), F(17.19)},
    {I(2), I(2), F(16.58)},
    {I(2), I(3), F(21.86)},
    {I(2), I(4), F(18.63)},
    {I(2), I(5), F(10.34)},
    {I(2), I(6), F(9.45)},
    {I(2), I(7), F(10.42)},
    {I(2), I(8), F(9.6)},
    {I(2), I(9), F(10.8)},
    {I(2), I(10), F(9.11)},
};
// clang-format on

// clang-format off
const char* const kCarrierColumns[] = {"CarrierID", "CarrierName"};
// Sales orders, the shipment and the purchase orders all refer to these by CarrierID, so an ID
// cannot be changed or dropped here without changing the rows of the payables as well.
const TSampleValue kCarrierRows[][2] = {
    {I(1), T("Pick-up")},
    {I(2), T("Alpine Freight Co.")},
    {I(3), T("Intercity Express")},
};
// clang-format on

// There is no salesman 2.
// clang-format off
const char* const kSalesmanColumns[] = {
    "SalesmanID", "LastName", "FirstName", "JobTitle", "BusinessPhone", "BusinessPhoneExt", "BusinessPhone2",
    "BusinessPhone2Ext", "HomePhone", "Fax", "Cellular", "Pager", "EMail", "Notes",
};
// Customers refer to IDs 1, 3 and 4, so the gap must not be closed by renumbering. Salesman 1 is a
// house account with a last name and nothing else. Salesman 4 is also vendor 10000, but no column
// joins the two: they share just the name and the phone number, which have to be kept alike by
// hand.
const TSampleValue kSalesmanRows[][14] = {
    {I(1), T("House Account"), Null(), Null(), Null(), Null(), Null(), Null(), Null(), Null(), Null(),
     Null(), Null(), T("")},
    {I(3), T("Easterly"), T("Pat"), T("Eastern Sales Manager"), T("(604) 555-0103"), Null(), Null(), Null(),
     Null(), Null(), Null(), Null(), T("peasterly@sampledata.example"), T("")},
    {I(4), T("Westwood"), T("Lee"), T("Western Sales Manager"), T("555-5000"), Null(), Null(), Null(),
     Null(), Null(), Null(), Null(), T("lwestwood@sampledata.example"), T("")},
};
// clang-format on

// clang-format off
const char* const kTaxColumns[] = {"TaxID", "TaxName", "Rate", "TaxCode", "TaxDescription", "TaxGLAccountID"};
// Rate is a percentage, so 7 on a net amount of 976 gives 68.32. TaxCode is the letter looked for
// in the TaxCodes of an invoice or order line and in the codes of the taxable buckets. Accounts 19
// and 20 are the ones that AP invoices 6 and 5 clear when the tax is paid over. No customer is
// charged tax 3, though the lines carry its letter.
const TSampleValue kTaxRows[][6] = {
    {I(1), T("GST", "Tax1"), F(7), T("G"), T("GST", "Tax1 (GST)"), I(19)},
    {I(2), T("PST", "Tax2"), F(7), T("P"), T("PST", "Tax2"), I(20)},
    {I(3), T("HST", "Tax3"), F(15), T("H"), T("HST", "Tax3"), I(21)},
};
// clang-format on

// "Miscellaneous Cash" buys cash on delivery and has no invoices.
// clang-format off
const char* const kCustomerColumns[] = {
    "CustomerID", "CustomerNo", "CustomerName", "AddressLine1", "AddressLine2", "City", "StateProv", "ZipCode",
    "Country", "Contact", "Phone", "Fax", "EMail", "WebPage", "Tax1ID", "Tax2ID", "Tax1ExemptionNo",
    "Tax2ExemptionNo", "TaxNo", "CurrencyID", "CreditLimit", "DiscPC", "DiscDays", "NetDays", "COD", "Prepayment",
    "Suspended", "PrintStatement", "AllowBackorders", "SalesmanID", "CustomerTypeID", "PriceListID",
    "CustomerMessage", "Notes",
};
// A null tax ID means the tax is not charged: 10001 pays only the first, and the two foreign
// customers, 10002 and 10017, pay neither. Those two also have currencies of their own, 2 and 3,
// and their invoices and balances are kept in them. CustomerNo runs 8999 below CustomerID, except
// for the cash customer, whose number is 0. Customer 10001 is the only one with a credit limit,
// 5000, and its balance of 15361.09 is above it.
const TSampleValue kCustomerRows[][34] = {
    {I(10000), T("1001"), T("Better Foods Canada Ltd.", "Better Foods Corp."), T("899 Fraser Way"), Null(),
     T("Richmond"), T("BC", "ZZ"), T("V7W 8X9", "12345"), CanadianOnly("Canada"), T("Anne Baker"),
     T("(604) 555-0110"), Null(), T("orders@betterfoods.example.ca", "orders@betterfoods.example.com"),
     T("www.betterfoods.example.ca", "www.betterfoods.example.com"), I(1), I(2), Null(), Null(), Null(),
     I(1), Null(), Null(), Null(), I(30), B(false), B(false), B(false), B(true), B(true), I(1), I(1), I(1),
     T(""), T("")},
    {I(10001), T("1002"), T("Real Canadian Foods Ltd.", "Quality Foods Inc."),
     T("567 South Western", "567 South Western Road"), Null(), T("Calgary", "Stepford"), T("AB", "AR"),
     T("T1U 2V3", "55023"), CanadianOnly("Canada"), T("Carl Dunn"), T("(403) 555-0111"), Null(),
     T("orders@qualityfoods.example.ca", "orders@qualityfoods.example.com"),
     T("www.qualityfoods.example.ca", "www.qualityfoods.example.com"), I(1), Null(), Null(), Null(), Null(),
     I(1), F(5000), Null(), Null(), I(30), B(false), B(false), B(false), B(true), B(true), I(3), I(3), I(1),
     T(""), T("")},
    {I(10002), T("1003"), T("American Superstores Inc.", "Znadro Superstoret AG"),
     T("21 - 789 Central Blvd", "21 - 789 Znadrostrasse"), Null(), T("Houston", "Znadro"), T("TX", "AA"),
     T("58-85796"), T("USA", "Znadroland"), T("Eva Foster"), T("(713) 555-0112"), Null(), Null(), Null(),
     Null(), Null(), Null(), Null(), Null(), I(2), Null(), F(2), I(10), I(30), B(false), B(false), B(false),
     B(true), B(true), I(1), I(1), I(1), T(""), T("")},
    {I(10003), T("1004"), T("Canuck Foodmart Ltd.", "Lucky Foodmart Inc."), T("545 Clearwater Way"), Null(),
     T("Abbotsford", "Samplecity"), T("BC", "ZZ"), T("V1W 2X3", "54321"), CanadianOnly("Canada"),
     T("Gus Hill"), T("(604) 555-0113"), T("(604) 555-0143"),
     T("orders@luckyfoodmart.example.ca", "orders@luckyfoodmart.example.com"),
     T("www.luckyfoodmart.example.ca", "www.luckyfoodmart.example.com"), I(1), I(2), Null(), Null(), Null(),
     I(1), Null(), Null(), Null(), I(30), B(false), B(false), B(false), B(true), B(true), I(4), I(3), I(1),
     T(""), T("")},
    {I(10004), T("1005"), T("Eskimo Foods (1867) Ltd.", "Cool Foods (1867) Ltd."), T("555 Marketplace"),
     Null(), T("Maple Ridge", "Samplecity"), T("BC", "ZZ"), T("V5W 6X7", "90210"), CanadianOnly("Canada"),
     T("Ida Jones"), T("(604) 555-0114"), Null(),
     T("orders@coolfoods.example.ca", "orders@coolfoods.example.com"),
     T("www.coolfoods.example.ca", "www.coolfoods.example.com"), I(1), I(2), Null(), Null(), Null(), I(1),
     Null(), Null(), Null(), I(30), B(false), B(false), B(false), B(true), B(true), I(3), I(1), I(1), T(""),
     T("")},
    {I(10005), T("0"), T("Miscellaneous Cash"), Null(), Null(), Null(), Null(), Null(), Null(), Null(),
     Null(), Null(), Null(), Null(), I(1), I(2), Null(), Null(), Null(), I(1), Null(), Null(), Null(),
     Null(), B(true), B(false), B(false), B(false), B(false), Null(), Null(), I(1), T(""), T("")},
    {I(10017), T("1018"), T("British Food Stores Ltd.", "Foreign Food Stores Ltd."), T("1235 Kings Road"),
     T("Chelsea", "Seachel"), T("London", "Metropolis"), Null(), T("SW3"), T("UK", "Foreignland"),
     T("Kate"), Null(), Null(), Null(), Null(), Null(), Null(), Null(), Null(), Null(), I(3), Null(),
     Null(), Null(), I(30), B(false), B(false), B(false), B(true), B(true), I(1), I(3), I(1), T(""), T("")},
};
// clang-format on

// clang-format off
const char* const kCustCtlColumns[] = {"NextCustomerNo", "NextCustomerID"};
// The counters follow the highest customer, number 1018 with ID 10017, and not the count of rows.
// There are only seven customers, with a gap after 10005, so a value worked out from the count
// would be far too low.
const TSampleValue kCustCtlRows[][2] = {
    {I(1019), I(10018)},
};
// clang-format on

// Each invoice's net amount stands in all three taxable buckets (every line
// is taxed "PGH"); a home-currency invoice has the rate 0.
// clang-format off
const char* const kARInvColumns[] = {
    "ARInvoiceID", "CustomerID", "ShiptoID", "InvoiceNo", "WarehouseID", "Description", "InvoiceDate",
    "InvoiceAmount", "PaidAmount", "DiscTakenAmount", "WriteOffAmount", "Owing", "DiscPC", "DiscDays", "NetDays",
    "COD", "Prepayment", "PurchaseOrderNo", "GLPeriod", "GLYear", "Printed", "Posted", "Tax1ID", "Tax2ID",
    "Tax1Code", "Tax2Code", "Tax1Rate", "Tax2Rate", "TaxableAmount1", "TaxableAmount2", "TaxableAmount3",
    "TaxableAmtCode1", "TaxableAmtCode2", "TaxableAmtCode3", "SOInvoice", "ExchangeRate", "CurrencyID",
};
// InvoiceAmount is the net amount plus each tax rounded to the cent on its own. For invoice 5, 7
// percent of 5822.5 is 407.575, so two taxes of 407.58 make 6637.66; rounding their sum instead
// would give 6637.65. The buckets are in the order P, G, H, while Tax1 is G and Tax2 is P, so Tax1
// is figured on TaxableAmount2 and Tax2 on TaxableAmount1. Here a tax not charged has ID 0, a null
// code and rate 0, where the customer row has null.
const TSampleValue kARInvRows[][37] = {
    {I(0), I(10000), Null(), T("10251"), I(1), T("Jam"), D(DayOfPriorMonth, 4), F(1112.64), Null(), Null(),
     Null(), F(1112.64), F(0), I(0), I(30), B(false), B(false), T("25779"), A(PriorMonth),
     A(PriorMonthYear), B(true), B(true), I(1), I(2), T("G"), T("P"), F(7), F(7), F(976), F(976), F(976),
     T("P"), T("G"), T("H"), B(true), F(0), I(1)},
    {I(1), I(10002), Null(), T("10252"), I(1), T("Salad dressing"), D(DayOfPriorMonth, 7), F(1279.1),
     Null(), Null(), Null(), F(1279.1), F(2), I(10), I(30), B(false), B(false), T("Eva"), A(PriorMonth),
     A(PriorMonthYear), B(true), B(true), I(0), I(0), Null(), Null(), F(0), F(0), F(1279.1), F(1279.1),
     F(1279.1), T("P"), T("G"), T("H"), B(true), F(1.47), I(2)},
    {I(2), I(10017), Null(), T("10253"), I(2), T("Condiments"), D(DayOfPriorMonth, 12), F(2297), Null(),
     Null(), Null(), F(2297), F(0), I(0), I(0), B(false), B(false), T("7820-1"), A(PriorMonth),
     A(PriorMonthYear), B(true), B(true), I(0), I(0), Null(), Null(), F(0), F(0), F(2297), F(2297), F(2297),
     T("P"), T("G"), T("H"), B(true), F(2.34), I(3)},
    {I(3), I(10004), Null(), T("10254"), I(1), T("Creamy Caesar"), D(DayOfPriorMonth, 15), F(9056.16),
     Null(), Null(), Null(), F(9056.16), F(0), I(0), I(30), B(false), B(false), Null(), A(PriorMonth),
     A(PriorMonthYear), B(true), B(true), I(1), I(2), T("G"), T("P"), F(7), F(7), F(7944), F(7944), F(7944),
     T("P"), T("G"), T("H"), B(true), F(0), I(1)},
    {I(4), I(10001), Null(), T("10255"), I(2), T("Salad dressing - special price"), D(DayOfPriorMonth, 24),
     F(12997.29), Null(), Null(), Null(), F(12997.29), F(0), I(0), I(30), B(false), B(false), Null(),
     A(PriorMonth), A(PriorMonthYear), B(true), B(true), I(1), I(0), T("G"), Null(), F(7), F(0), F(12147),
     F(12147), F(12147), T("P"), T("G"), T("H"), B(true), F(0), I(1)},
    {I(5), I(10003), Null(), T("10256"), I(1), T("Jam"), D(DayOfCurrentMonth, 1), F(6637.66), Null(),
     Null(), Null(), F(6637.66), F(0), I(0), I(30), B(false), B(false), Null(), A(CurrentMonth),
     A(CurrentYear), B(true), B(true), I(1), I(2), T("G"), T("P"), F(7), F(7), F(5822.5), F(5822.5),
     F(5822.5), T("P"), T("G"), T("H"), B(true), F(0), I(1)},
    {I(6), I(10000), Null(), T("10257"), I(1), T("Salad dressing"), D(DayOfCurrentMonth, 2), F(10192.18),
     Null(), Null(), Null(), F(10192.18), F(0), I(0), I(30), B(false), B(false), Null(), A(CurrentMonth),
     A(CurrentYear), B(true), B(true), I(1), I(2), T("G"), T("P"), F(7), F(7), F(8940.5), F(8940.5),
     F(8940.5), T("P"), T("G"), T("H"), B(true), F(0), I(1)},
    {I(7), I(10001), Null(), T("10258"), I(2), T("Caesar salad dressing (buy 10 get one free)"),
     D(DayOfCurrentMonth, 2), F(2163.54), Null(), Null(), Null(), F(2163.54), F(0), I(0), I(30), B(false),
     B(false), Null(), A(CurrentMonth), A(CurrentYear), B(true), B(true), I(1), I(0), T("G"), Null(), F(7),
     F(0), F(2022), F(2022), F(2022), T("P"), T("G"), T("H"), B(true), F(0), I(1)},
    {I(8), I(10004), Null(), T("10259"), I(1), T("Jam"), D(DayOfCurrentMonth, 2), F(2776.53), Null(),
     Null(), Null(), F(2776.53), F(0), I(0), I(30), B(false), B(false), Null(), A(CurrentMonth),
     A(CurrentYear), B(true), B(true), I(1), I(2), T("G"), T("P"), F(7), F(7), F(2435.55), F(2435.55),
     F(2435.55), T("P"), T("G"), T("H"), B(true), F(0), I(1)},
    {I(9), I(10003), Null(), T("10260"), I(1), T("Salad dressing"), D(DayOfCurrentMonth, 2), F(2489.76),
     Null(), Null(), Null(), F(2489.76), F(0), I(0), I(30), B(false), B(false), Null(), A(CurrentMonth),
     A(CurrentYear), B(true), B(true), I(1), I(2), T("G"), T("P"), F(7), F(7), F(2184), F(2184), F(2184),
     T("P"), T("G"), T("H"), B(true), F(0), I(1)},
    {I(10), I(10002), Null(), T("10261"), I(2), T("Salad dressing and jam"), D(DayOfCurrentMonth, 3),
     F(383.72), Null(), Null(), Null(), F(383.72), F(2), I(10), I(30), B(false), B(false), Null(),
     A(CurrentMonth), A(CurrentYear), B(true), B(true), I(0), I(0), Null(), Null(), F(0), F(0), F(383.72),
     F(383.72), F(383.72), T("P"), T("G"), T("H"), B(true), F(1.5), I(2)},
    {I(11), I(10001), Null(), T("10262"), I(1), T("Jam"), D(DayOfCurrentMonth, 3), F(200.26), Null(),
     Null(), Null(), F(200.26), F(0), I(0), I(30), B(false), B(false), Null(), A(CurrentMonth),
     A(CurrentYear), B(true), B(true), I(1), I(0), T("G"), Null(), F(7), F(0), F(187.16), F(187.16),
     F(187.16), T("P"), T("G"), T("H"), B(true), F(0), I(1)},
};
// clang-format on

// The lines of invoice 0 carry Seq 2 and 3.
// clang-format off
const char* const kARInvDetColumns[] = {
    "ARInvoiceID", "Seq", "Quantity", "ItemID", "UnitPrice", "TaxCodes", "ItemOvDesc", "UnitCost",
};
// Quantity times UnitPrice, summed over an invoice's lines, must give its taxable amount: 50 x
// 12.17 + 30 x 12.25 = 976 for invoice 0. The free goods of invoice 7 are a second line of the
// same item, 10 at price 0 beside the 100 paid for. Invoices 2 and 10 bill the prices of list 1
// divided by the exchange rate: item 1 on invoice 10 is 20.22 / 1.5 = 13.48. Invoice 0 cannot be
// matched to its order by Seq, because the order's lines are 1 and 2.
const TSampleValue kARInvDetRows[][8] = {
    {I(0), I(2), F(50), I(5), F(12.17), T("PGH"), Null(), Null()},
    {I(0), I(3), F(30), I(7), F(12.25), T("PGH"), Null(), Null()},
    {I(1), I(1), F(60), I(1), F(13.55), T("PGH"), Null(), Null()},
    {I(1), I(2), F(20), I(4), F(14.69), T("PGH"), Null(), Null()},
    {I(1), I(3), F(10), I(3), F(17.23), T("PGH"), Null(), Null()},
    {I(2), I(1), F(100), I(3), F(10.99), T("PGH"), Null(), Null()},
    {I(2), I(2), F(100), I(6), F(4.75), T("PGH"), Null(), Null()},
    {I(2), I(3), F(150), I(8), F(4.82), T("PGH"), Null(), Null()},
    {I(3), I(1), F(200), I(1), F(20.22), T("PGH"), Null(), Null()},
    {I(3), I(2), F(200), I(2), F(19.5), T("PGH"), Null(), Null()},
    {I(4), I(1), F(300), I(3), F(21.86), T("PGH"), Null(), Null()},
    {I(4), I(2), F(300), I(4), F(18.63), T("PGH"), Null(), Null()},
    {I(5), I(1), F(250), I(5), F(12.17), T("PGH"), Null(), Null()},
    {I(5), I(2), F(250), I(6), F(11.12), T("PGH"), Null(), Null()},
    {I(6), I(1), F(125), I(2), F(19.5), T("PGH"), Null(), Null()},
    {I(6), I(2), F(125), I(3), F(25.72), T("PGH"), Null(), Null()},
    {I(6), I(3), F(150), I(4), F(21.92), T("PGH"), Null(), Null()},
    {I(7), I(1), F(100), I(1), F(20.22), T("PGH"), Null(), Null()},
    {I(7), I(2), F(10), I(1), F(0), T("PGH"), Null(), Null()},
    {I(8), I(1), F(85), I(5), F(12.17), T("PGH"), Null(), Null()},
    {I(8), I(2), F(85), I(9), F(12.7), T("PGH"), Null(), Null()},
    {I(8), I(3), F(30), I(10), F(10.72), T("PGH"), Null(), Null()},
    {I(9), I(1), F(25), I(1), F(20.22), T("PGH"), Null(), Null()},
    {I(9), I(2), F(25), I(2), F(19.5), T("PGH"), Null(), Null()},
    {I(9), I(3), F(25), I(3), F(25.72), T("PGH"), Null(), Null()},
    {I(9), I(4), F(25), I(4), F(21.92), T("PGH"), Null(), Null()},
    {I(10), I(1), F(5), I(1), F(13.48), T("PGH"), Null(), Null()},
    {I(10), I(2), F(5), I(2), F(13), T("PGH"), Null(), Null()},
    {I(10), I(3), F(3), I(3), F(17.15), T("PGH"), Null(), Null()},
    {I(10), I(4), F(3), I(4), F(14.61), T("PGH"), Null(), Null()},
    {I(10), I(5), F(4), I(5), F(8.11), T("PGH"), Null(), Null()},
    {I(10), I(6), F(4), I(6), F(7.41), T("PGH"), Null(), Null()},
    {I(10), I(7), F(3), I(7), F(8.17), T("PGH"), Null(), Null()},
    {I(10), I(8), F(3), I(8), F(7.53), T("PGH"), Null(), Null()},
    {I(10), I(9), F(3), I(9), F(8.47), T("PGH"), Null(), Null()},
    {I(10), I(10), F(3), I(10), F(7.15), T("PGH"), Null(), Null()},
    {I(11), I(1), F(4), I(7), F(12.25), T("PGH"), Null(), Null()},
    {I(11), I(2), F(4), I(9), F(12.7), T("PGH"), Null(), Null()},
    {I(11), I(3), F(4), I(10), F(10.72), T("PGH"), Null(), Null()},
    {I(11), I(4), F(4), I(6), F(11.12), T("PGH"), Null(), Null()},
};
// clang-format on

// clang-format off
const char* const kCBalanceColumns[] = {"CustomerID", "Balance"};
const TSampleValue kCBalanceRows[][2] = {
    {I(10000), F(11304.82)},
    {I(10001), F(15361.09)},
    {I(10002), F(1662.82)},
    {I(10003), F(9127.42)},
    {I(10004), F(11832.69)},
    {I(10017), F(2297)},
};
// clang-format on

// clang-format off
const char* const kARInvCtlColumns[] = {
    "NextInvoiceID", "NextInvoiceNo", "NextOrderID", "NextOrderNo", "NextShipmentID",
};
// One row holds the counters of three series. Invoices and shipments start at ID 0, so twelve
// invoices make the next ID 12 and one shipment makes the next 1, while orders start at 1 and
// three of them make the next 4. The printed numbers go their own way, 10263 after invoice 10262
// and 10004 after order 10003. A shipment has an ID counter but no number of its own.
const TSampleValue kARInvCtlRows[][5] = {
    {I(12), I(10263), I(4), I(10004), I(1)},
};
// clang-format on

// Order 2's freight line is taxed "GH" only: its "P" bucket is 25 lower.
// clang-format off
const char* const kSOrderColumns[] = {
    "OrderID", "OrderNo", "OrderDate", "RequestedShipDate", "CustomerID", "ShiptoID", "PurchaseOrderNo",
    "CarrierID", "FrtPaymentMethod", "OrderStatus", "PkSlipPrinted", "Description", "OrderAmount", "Tax1ID",
    "Tax2ID", "Tax1Code", "Tax2Code", "Tax1Rate", "Tax2Rate", "TaxableAmount1", "TaxableAmount2", "TaxableAmount3",
    "TaxableAmtCode1", "TaxableAmtCode2", "TaxableAmtCode3", "NumberOfShipments",
};
const TSampleValue kSOrderRows[][26] = {
    {I(1), T("10001"), D(DayOfPriorMonth, 2), D(DayOfPriorMonth, 4), I(10000), Null(), T("25779"), I(1),
     I(4), I(3), B(true), T("Jam"), F(1112.64), I(1), I(2), T("G"), T("P"), F(7), F(7), F(976), F(976),
     F(976), T("P"), T("G"), T("H"), I(1)},
    {I(2), T("10002"), D(DayOfCurrentMonth, 1), D(Today, 0), I(10001), Null(), T("Carl"), I(2), I(2), I(2),
     B(true), T("Jam and salad dressing"), F(810.1), I(1), I(0), T("G"), Null(), F(7), F(0), F(732.1),
     F(757.1), F(757.1), T("P"), T("G"), T("H"), Null()},
    {I(3), T("10003"), D(Today, 0), D(Today, 20), I(10002), Null(), Null(), I(3), I(1), I(1), B(false),
     T("Jam and salad dressing"), F(2543.5), I(0), I(0), Null(), Null(), F(0), F(0), F(2543.5), F(2543.5),
     F(2543.5), T("P"), T("G"), T("H"), Null()},
};
// clang-format on

// clang-format off
const char* const kSOrdDetColumns[] = {
    "OrderID", "Seq", "QtyOrdered", "QtyShipped", "Completed", "ItemID", "UnitPrice", "TaxCodes", "ItemOvDesc",
};
// The lines carry what the header totals: order 3 is 75 x 13.55 + 75 x 14.69 + 50 x 8.51 = 2543.5.
// A line counts toward a taxable bucket only if TaxCodes holds that bucket's letter. The freight
// line uses item 10003, which lies outside the priced items 1 to 10, so its 25 stands only here.
// QtyShipped is null while nothing has gone out; on order 1 it equals QtyOrdered.
const TSampleValue kSOrdDetRows[][9] = {
    {I(1), I(1), F(50), F(50), B(false), I(5), F(12.17), T("PGH"), Null()},
    {I(1), I(2), F(30), F(30), B(false), I(7), F(12.25), T("PGH"), Null()},
    {I(2), I(1), F(15), Null(), B(false), I(1), F(20.22), T("PGH"), Null()},
    {I(2), I(2), F(40), Null(), B(false), I(10), F(10.72), T("PGH"), Null()},
    {I(2), I(3), F(1), Null(), B(false), I(10003), F(25), T("GH"), Null()},
    {I(3), I(1), F(75), Null(), B(false), I(1), F(13.55), T("PGH"), Null()},
    {I(3), I(2), F(75), Null(), B(false), I(4), F(14.69), T("PGH"), Null()},
    {I(3), I(3), F(50), Null(), B(false), I(9), F(8.51), T("PGH"), Null()},
};
// clang-format on

// clang-format off
const char* const kShipmentColumns[] = {
    "ShipmentID", "OrderID", "OrderNo", "CustomerID", "InvoiceNo", "ShippedDate", "WarehouseID", "CarrierID",
    "FrtPaymentMethod", "Description", "GLPeriod", "GLYear", "Posted", "BillOfLadingPrinted",
};
// This row ties order 1 to invoice 0, but through the printed number 10251 and not through
// ARInvoiceID, so renumbering the invoice means changing it here too. ShippedDate is the order's
// requested date and also the invoice date, the 4th of last month, and the period is taken from
// that same month. Customer, carrier, payment method and description repeat the order's values.
const TSampleValue kShipmentRows[][14] = {
    {I(0), I(1), T("10001"), I(10000), T("10251"), D(DayOfPriorMonth, 4), I(1), I(1), I(4), T("Jam"),
     A(PriorMonth), A(PriorMonthYear), B(true), B(true)},
};
// clang-format on

// clang-format off
const char* const kShipDetColumns[] = {
    "ShipmentID", "Seq", "OrderID", "QtyShipped", "UnitPrice", "ItemOvDesc", "LotNo",
};
// These lines have no item column. What was shipped is found through OrderID and Seq in
// kSOrdDetRows, where Seq 1 of order 1 is item 5, so the Seq values of the two tables must stay in
// step. Quantity and price equal the order line's, as order 1 went out in full.
const TSampleValue kShipDetRows[][7] = {
    {I(0), I(1), I(1), F(50), F(12.17), Null(), Null()},
    {I(0), I(2), I(1), F(30), F(12.25), Null(), Null()},
};
// clang-format on

const TSampleTable kReceivablesTables[] = {
    RowsOf("CusType", kCusTypeColumns, kCusTypeRows),    RowsOf("PriceLst", kPriceLstColumns, kPriceLstRows),
    RowsOf("Price", kPriceColumns, kPriceRows),          RowsOf("Carrier", kCarrierColumns, kCarrierRows),
    RowsOf("Salesman", kSalesmanColumns, kSalesmanRows), RowsOf("Tax", kTaxColumns, kTaxRows),
    RowsOf("Customer", kCustomerColumns, kCustomerRows), RowsOf("CustCtl", kCustCtlColumns, kCustCtlRows),
    RowsOf("ARInv", kARInvColumns, kARInvRows),          RowsOf("ARInvDet", kARInvDetColumns, kARInvDetRows),
    RowsOf("CBalance", kCBalanceColumns, kCBalanceRows), RowsOf("ARInvCtl", kARInvCtlColumns, kARInvCtlRows),
    RowsOf("SOrder", kSOrderColumns, kSOrderRows),       RowsOf("SOrdDet", kSOrdDetColumns, kSOrdDetRows),
    RowsOf("Shipment", kShipmentColumns, kShipmentRows), RowsOf("ShipDet", kShipDetColumns, kShipDetRows),
};

}  // namespace

// Returns a view, not a copy, of an array that lives as long as the program. Tables that others
// refer to, such as types, prices, carriers, salesmen and taxes, stand ahead of the customers, and
// the customers ahead of their invoices and orders. Keep a new table behind those its rows point
// to.
std::span<const TSampleTable> SampleReceivablesTables() { return kReceivablesTables; }

}  // namespace qv7
