// The ledger's master data of the sample company: the company record, three
// currencies and their banks, the chart of 72 accounts (identifiers 1 to 74
// without 6 and 25; "2001", "5128" and "9075" came last), sixteen budgets
// for the current year, and the two statement layouts, an income statement
// against the budget and a balance sheet against the previous year. The
// generic set differs only in texts: the company's name and address, the
// currency and bank names, and the currency and tax names inside account
// names (RegionalAccountName).
#include "app/sample_import/SampleRows.h"

namespace qv7 {

namespace {

using enum TAnchor;

// Holds the sample company's ledger tables as constant data: each table is an array of column
// names beside an array of rows whose values stand in the same order. The values are only
// descriptions; SampleVariant turns them into real ones when AppendSampleRows loads a table, so
// one set of rows serves both data sets. kLedgerTables pairs names with rows, and
// SampleLedgerTables hands the list out. Rows refer to one another by literal GLAccountID,
// CurrencyID and StmtID values, and the statement ranges by account number, so a changed number
// must be changed wherever it is used.
const char* const kCompanyColumns[] = {
    "CompanyNo",       "CompanyName",       "FiscalYear",           "DefaultPeriodYYYY",   "DefaultPeriodPP",
    "WPeriodFromYYYY", "WPeriodFromPP",     "WPeriodToYYYY",        "WPeriodToPP",         "EPeriodFromYYYY",
    "EPeriodFromPP",   "EPeriodToYYYY",     "EPeriodToPP",          "DefaultCurrencyID",   "Notes",
    "APInvPONumbers",  "APInvDescriptions", "DfltSalesGLAccountID", "DfltCOGSGLAccountID", "DfltInventoryGLAccountID",
    "DfltPriceListID", "AddressLine1",      "AddressLine2",         "AddressLine3",        "Phone",
    "TaxNo",           "ARInvoiceMessage",  "ARInvoiceStyle",       "ARInvoiceCopies",     "ApplicationVersion",
    "BackupOnExit",
};
// The fiscal year is the year of the set-up voucher's period; no default
// period and no warning or error ranges. BackupOnExit 2: "Never".
const TSampleValue kCompanyRows[][31] = {
    {I(1),
     T("Sample Data (Canadian)", "Sample Data"),
     A(SecondPriorMonthYear),
     Null(),
     Null(),
     Null(),
     Null(),
     Null(),
     Null(),
     Null(),
     Null(),
     Null(),
     Null(),
     I(1),
     T(""),
     B(true),
     B(true),
     I(34),
     I(38),
     I(14),
     I(1),
     T("12345 Sample Street"),
     T("Vancouver, BC", "Samplecity, ZZ 12345"),
     T("Canada  V6E 1V1", "Sampleland"),
     T("(604) 555-1234"),
     T("BN 123456789"),
     Null(),
     I(0),
     I(1),
     T("2008.6"),
     I(2)},
};

// The six account columns hold GLAccountID values from kGLAccntRows, not account numbers. For US
// Dollars, 66 is account 9020 (exchange gain and loss), 26 is 2120 (payables), 70 is 9031
// (purchase discounts), 7 is 1120 (receivables) and 36 is 4920 (cash discounts). Each currency has
// accounts of its own and shares none with the other two, so a further currency needs its accounts
// added to the chart first.
const char* const kCurrencyColumns[] = {
    "CurrencyID",        "CurrencyName",  "ExchangeRate",      "GainLossExchangeGLAccntID", "APGLAccountID",
    "APDiscGLAccountID", "ARGLAccountID", "ARDiscGLAccountID", "DfltWriteOffGLAccountID",
};
// The home currency has neither rate nor gain/loss account; a currency's
// write-offs go to its cash-discount account.
const TSampleValue kCurrencyRows[][9] = {
    {I(1), T("Canadian Dollars", "Domestic Currency"), Null(), Null(), I(23), I(69), I(4), I(35), I(35)},
    {I(2), T("US Dollars", "Foreign Currency 1"), F(1.5), I(66), I(26), I(70), I(7), I(36), I(36)},
    {I(3), T("British Pounds", "Foreign Currency 2"), F(2.2), I(67), I(29), I(71), I(10), I(37), I(37)},
};

// BankGLAccountID is a GLAccountID of kGLAccntRows and CurrencyID one of kCurrencyRows. RowsOf
// takes one width for the names and the rows, so a column added here without widening the row type
// to match does not compile.
const char* const kBankColumns[] = {"BankID", "BankName", "BankGLAccountID", "CurrencyID"};
// Bank, account and currency have equal numbers in each row because the chart opens with three
// bank accounts in the order of the currencies: bank 2 is kept in account 2, number 1006, and in
// currency 2. They are still separate references, and a second bank in an existing currency would
// break the pattern without harm.
const TSampleValue kBankRows[][4] = {
    {I(1), T("Bank - Canadian", "Bank - Domestic"), I(1), I(1)},
    {I(2), T("Bank - US", "Bank - Foreign 1"), I(2), I(2)},
    {I(3), T("Bank - Pounds Sterling", "Bank - Foreign 2"), I(3), I(3)},
};

// GLAccountID and GLAccount are both used as references: the company, currency, bank and budget
// rows use the identifier, the statement ranges the number. Changing either means following its
// own users. Every number has four digits, so text order and numeric order agree, which keeps
// ranges such as 5111 to 5114 clear. Names pass through RegionalAccountName for the generic set:
// "Accounts Payable - USD" becomes "Accounts Payable - Foreign 1". Just one account, 3110, is
// marked as retained earnings. The type does not follow from the number: 3111, Salary, stands
// beside it but is an expense.
const char* const kGLAccntColumns[] = {"GLAccountID", "GLAccount",        "AccountName", "Notes",
                                       "AccountType", "RetainedEarnings", "Suspended"};
// Account types: 1 asset, 2 liability, 3 revenue, 4 expense, 5 equity.
const TSampleValue kGLAccntRows[][7] = {
    {I(1), T("1005"), Account("Bank - CAD"), T(""), I(1), B(false), B(false)},
    {I(2), T("1006"), Account("Bank - USD"), T(""), I(1), B(false), B(false)},
    {I(3), T("1007"), Account("Bank - GBP"), T(""), I(1), B(false), B(false)},
    {I(4), T("1110"), Account("Accounts Receivable - CAD"), T(""), I(1), B(false), B(false)},
    {I(5), T("1111"), Account("Accounts Receivable Journal - CAD"), T(""), I(1), B(false), B(false)},
    {I(7), T("1120"), Account("Accounts Receivable - USD"), T(""), I(1), B(false), B(false)},
    {I(8), T("1121"), Account("Accounts Receivable Journal - USD"), T(""), I(1), B(false), B(false)},
    {I(9), T("1122"), Account("Exchange on Foreign Receivables - USD"), T(""), I(1), B(false), B(false)},
    {I(10), T("1130"), Account("Accounts Receivable - GBP"), T(""), I(1), B(false), B(false)},
    {I(11), T("1131"), Account("Accounts Receivable Journal - GBP"), T(""), I(1), B(false), B(false)},
    {I(12), T("1132"), Account("Exchange on Foreign Receivables - GBP"), T(""), I(1), B(false), B(false)},
    {I(13), T("1195"), Account("GST Receivable"), T(""), I(1), B(false), B(false)},
    {I(14), T("1200"), Account("Inventory"), T(""), I(1), B(false), B(false)},
    {I(15), T("1721"), Account("Computer Equipment"), T(""), I(1), B(false), B(false)},
    {I(16), T("1722"), Account("Furniture and Fixtures"), T(""), I(1), B(false), B(false)},
    {I(17), T("1821"), Account("Accumulated Depreciation Computer Equipment"), T(""), I(2), B(false), B(false)},
    {I(18), T("1822"), Account("Accumulated Depreciation Furniture and Fixtures"), T(""), I(2), B(false), B(false)},
    {I(19), T("2040"), Account("GST Payable"), T(""), I(2), B(false), B(false)},
    {I(20), T("2041"), Account("PST Payable"), T(""), I(2), B(false), B(false)},
    {I(21), T("2042"), Account("HST Payable"), T(""), I(2), B(false), B(false)},
    {I(22), T("2050"), Account("Accrued Income Tax Payable"), T(""), I(2), B(false), B(false)},
    {I(23), T("2110"), Account("Accounts Payable - CAD"), T(""), I(2), B(false), B(false)},
    {I(24), T("2111"), Account("Accounts Payable Journal - CAD"), T(""), I(2), B(false), B(false)},
    {I(26), T("2120"), Account("Accounts Payable - USD"), T(""), I(2), B(false), B(false)},
    {I(27), T("2121"), Account("Accounts Payable Journal - USD"), T(""), I(2), B(false), B(false)},
    {I(28), T("2122"), Account("Exchange on Foreign Payables - USD"), T(""), I(2), B(false), B(false)},
    {I(29), T("2130"), Account("Accounts Payable - GBP"), T(""), I(2), B(false), B(false)},
    {I(30), T("2131"), Account("Accounts Payable Journal - GBP"), T(""), I(2), B(false), B(false)},
    {I(31), T("2132"), Account("Exchange on Foreign Payables - GBP"), T(""), I(2), B(false), B(false)},
    {I(32), T("3110"), Account("Retained Earnings"), T(""), I(5), B(true), B(false)},
    {I(33), T("3111"), Account("Salary"), T(""), I(4), B(false), B(false)},
    {I(34), T("4000"), Account("Sales"), T(""), I(3), B(false), B(false)},
    {I(35), T("4910"), Account("Cash Discounts - CAD"), T(""), I(3), B(false), B(false)},
    {I(36), T("4920"), Account("Cash Discounts - USD"), T(""), I(3), B(false), B(false)},
    {I(37), T("4930"), Account("Cash Discounts - GBP"), T(""), I(3), B(false), B(false)},
    {I(38), T("5000"), Account("Cost of Goods Sold"), T(""), I(4), B(false), B(false)},
    {I(39), T("5110"), Account("Auto Supplies"), T(""), I(4), B(false), B(false)},
    {I(40), T("5111"), Account("Office Supplies"), T(""), I(4), B(false), B(false)},
    {I(41), T("5112"), Account("Courier"), T(""), I(4), B(false), B(false)},
    {I(42), T("5113"), Account("Telephone - Line Charge"), T(""), I(4), B(false), B(false)},
    {I(43), T("5114"), Account("Postage"), T(""), I(4), B(false), B(false)},
    {I(44), T("5115"), Account("Banking Charges"), T(""), I(4), B(false), B(false)},
    {I(45), T("5116"), Account("Meals and Entertainment"), T(""), I(4), B(false), B(false)},
    {I(46), T("5117"), Account("Travelling"), T(""), I(4), B(false), B(false)},
    {I(47), T("5118"), Account("Professional Fees"), T(""), I(4), B(false), B(false)},
    {I(48), T("5119"), Account("Business Taxes and Licenses"), T(""), I(4), B(false), B(false)},
    {I(49), T("5120"), Account("Charitable Donations"), T(""), I(4), B(false), B(false)},
    {I(50), T("5121"), Account("Courses and Training"), T(""), I(4), B(false), B(false)},
    {I(51), T("5122"), Account("Dues and Memberships"), T(""), I(4), B(false), B(false)},
    {I(52), T("5123"), Account("Magazines and Books"), T(""), I(4), B(false), B(false)},
    {I(53), T("5124"), Account("Promo and Gifts"), T(""), I(4), B(false), B(false)},
    {I(54), T("5125"), Account("Telephone - Long Distance Charges"), T(""), I(4), B(false), B(false)},
    {I(55), T("5126"), Account("Advertising - Yellow Pages"), T(""), I(4), B(false), B(false)},
    {I(56), T("5127"), Account("Small Tools"), T(""), I(4), B(false), B(false)},
    {I(57), T("6000"), Account("Rent on Building"), T(""), I(4), B(false), B(false)},
    {I(58), T("6002"), Account("Electricity"), T(""), I(4), B(false), B(false)},
    {I(59), T("6003"), Account("Insurance"), T(""), I(4), B(false), B(false)},
    {I(60), T("6004"), Account("Water"), T(""), I(4), B(false), B(false)},
    {I(61), T("6005"), Account("Property Taxes"), T(""), I(4), B(false), B(false)},
    {I(62), T("7121"), Account("Depreciation Computer Equipment"), T(""), I(4), B(false), B(false)},
    {I(63), T("7122"), Account("Depreciation Furniture and Fixtures"), T(""), I(4), B(false), B(false)},
    {I(64), T("7820"), Account("Misc Income and Expense"), T(""), I(4), B(false), B(false)},
    {I(65), T("8000"), Account("Management Compensation"), T(""), I(4), B(false), B(false)},
    {I(66), T("9020"), Account("Gain/Loss Foreign Exchange - USD"), T(""), I(4), B(false), B(false)},
    {I(67), T("9021"), Account("Gain/Loss Foreign Exchange - GBP"), T(""), I(4), B(false), B(false)},
    {I(68), T("9025"), Account("Bad Debts"), T(""), I(4), B(false), B(false)},
    {I(69), T("9030"), Account("Purchase Discounts - CAD"), T(""), I(4), B(false), B(false)},
    {I(70), T("9031"), Account("Purchase Discounts - USD"), T(""), I(4), B(false), B(false)},
    {I(71), T("9032"), Account("Purchase Discounts - GBP"), T(""), I(4), B(false), B(false)},
    {I(72), T("2001"), Account("Revenue Collected in Advance"), T(""), I(2), B(false), B(false)},
    {I(73), T("5128"), Account("Freight"), T(""), I(4), B(false), B(false)},
    {I(74), T("9075"), Account("Income Tax"), T(""), I(4), B(false), B(false)},
};

// The budget year is the current year, while the company's fiscal year is that of the second prior
// month: a build in January 2025 gives budgets for 2025 and fiscal year 2024. Per month the rows
// come to 80000 sales, 45000 cost of goods, 23955 operating expenses and 1750 tax, a profit of
// 9295. A row written with fewer than nineteen values still compiles; the rest become default
// values of kind Nil, which are appended unassigned, so count the twelve amounts after an edit.
const char* const kGLBudgetColumns[] = {
    "GLAccountID", "SubAccount1ID", "SubAccount2ID", "SubAccount3ID", "GLYear",   "ActualBudget", "OpeningBal",
    "Amount1",     "Amount2",       "Amount3",       "Amount4",       "Amount5",  "Amount6",      "Amount7",
    "Amount8",     "Amount9",       "Amount10",      "Amount11",      "Amount12",
};
// The same amount in every period of the current year; debits positive.
const TSampleValue kGLBudgetRows[][19] = {
    {I(33), Null(), Null(), Null(), A(CurrentYear), T("B"), Null(), F(20200), F(20200), F(20200), F(20200), F(20200),
     F(20200), F(20200), F(20200), F(20200), F(20200), F(20200), F(20200)},
    {I(34), Null(), Null(), Null(), A(CurrentYear), T("B"), Null(), F(-80000), F(-80000), F(-80000), F(-80000),
     F(-80000), F(-80000), F(-80000), F(-80000), F(-80000), F(-80000), F(-80000), F(-80000)},
    {I(38), Null(), Null(), Null(), A(CurrentYear), T("B"), Null(), F(45000), F(45000), F(45000), F(45000), F(45000),
     F(45000), F(45000), F(45000), F(45000), F(45000), F(45000), F(45000)},
    {I(39), Null(), Null(), Null(), A(CurrentYear), T("B"), Null(), F(250), F(250), F(250), F(250), F(250), F(250),
     F(250), F(250), F(250), F(250), F(250), F(250)},
    {I(40), Null(), Null(), Null(), A(CurrentYear), T("B"), Null(), F(300), F(300), F(300), F(300), F(300), F(300),
     F(300), F(300), F(300), F(300), F(300), F(300)},
    {I(41), Null(), Null(), Null(), A(CurrentYear), T("B"), Null(), F(250), F(250), F(250), F(250), F(250), F(250),
     F(250), F(250), F(250), F(250), F(250), F(250)},
    {I(42), Null(), Null(), Null(), A(CurrentYear), T("B"), Null(), F(400), F(400), F(400), F(400), F(400), F(400),
     F(400), F(400), F(400), F(400), F(400), F(400)},
    {I(43), Null(), Null(), Null(), A(CurrentYear), T("B"), Null(), F(160), F(160), F(160), F(160), F(160), F(160),
     F(160), F(160), F(160), F(160), F(160), F(160)},
    {I(44), Null(), Null(), Null(), A(CurrentYear), T("B"), Null(), F(100), F(100), F(100), F(100), F(100), F(100),
     F(100), F(100), F(100), F(100), F(100), F(100)},
    {I(54), Null(), Null(), Null(), A(CurrentYear), T("B"), Null(), F(300), F(300), F(300), F(300), F(300), F(300),
     F(300), F(300), F(300), F(300), F(300), F(300)},
    {I(55), Null(), Null(), Null(), A(CurrentYear), T("B"), Null(), F(150), F(150), F(150), F(150), F(150), F(150),
     F(150), F(150), F(150), F(150), F(150), F(150)},
    {I(57), Null(), Null(), Null(), A(CurrentYear), T("B"), Null(), F(1500), F(1500), F(1500), F(1500), F(1500),
     F(1500), F(1500), F(1500), F(1500), F(1500), F(1500), F(1500)},
    {I(58), Null(), Null(), Null(), A(CurrentYear), T("B"), Null(), F(120), F(120), F(120), F(120), F(120), F(120),
     F(120), F(120), F(120), F(120), F(120), F(120)},
    {I(62), Null(), Null(), Null(), A(CurrentYear), T("B"), Null(), F(100), F(100), F(100), F(100), F(100), F(100),
     F(100), F(100), F(100), F(100), F(100), F(100)},
    {I(63), Null(), Null(), Null(), A(CurrentYear), T("B"), Null(), F(125), F(125), F(125), F(125), F(125), F(125),
     F(125), F(125), F(125), F(125), F(125), F(125)},
    {I(74), Null(), Null(), Null(), A(CurrentYear), T("B"), Null(), F(1750), F(1750), F(1750), F(1750), F(1750),
     F(1750), F(1750), F(1750), F(1750), F(1750), F(1750), F(1750)},
};

// StmtID ties the statement tables together: the range, line and total rows all begin with it, and
// with Seq it picks out one line. Seq alone is not enough, since both statements use the same
// numbers: Seq 4 is Gross Sales in statement 0 and Inventory in statement 1.
const char* const kFStmtColumns[] = {"StmtID", "StmtTitle", "ColumnFormat"};
// Statement 0 is a real statement, so a zero StmtID does not mean "none". Titles and formats use
// the one-text form of T, which gives both data sets the same words. A further statement is not
// complete with a row here; it also needs its lines, account ranges and total links in the three
// tables below.
const TSampleValue kFStmtRows[][3] = {
    {I(0), T("Income Statement"), T("Net Change: Compare budget")},
    {I(1), T("Balance Sheet"), T("Balance: Compare year")},
};

// A table of one column and one row, kept apart from the statements. Its value is a literal that
// is not worked out from kFStmtRows, so look at it again when statements are added.
const char* const kFStmtCtlColumns[] = {"NextStmtID"};
// The value lies above both identifiers in use, 0 and 1; number 2 is not used. The outer braces
// list the rows and the inner ones hold the row's single value.
const TSampleValue kFStmtCtlRows[][1] = {{I(3)}};

// The account ranges of the detail lines, by statement, line (Seq) and
// first account; a null end is the one account.
const char* const kFStmtLAcColumns[] = {"StmtID", "Seq", "AccountFrom", "AccountTo"};
// Accounts are given by number, as text. A line may have several ranges, whose accounts add up:
// Office Expenses, Seq 8, takes 5111 to 5114 and 5125, budgeted at 300 + 250 + 400 + 160 + 300 =
// 1410 a month. Each account from 3111 up falls in exactly one range of statement 0, and each
// account of the chart in exactly one of statement 1; a new account must keep this or the totals
// go wrong. Equity runs from 3110 to 9999, so revenue and expenses not yet closed count as equity.
const TSampleValue kFStmtLAcRows[][4] = {
    {I(0), I(4), T("4000"), T("4999")},  {I(0), I(5), T("5000"), Null()},     {I(0), I(8), T("5111"), T("5114")},
    {I(0), I(8), T("5125"), Null()},     {I(0), I(9), T("5115"), Null()},     {I(0), I(9), T("5118"), T("5124")},
    {I(0), I(9), T("9025"), Null()},     {I(0), I(10), T("5126"), Null()},    {I(0), I(11), T("6000"), Null()},
    {I(0), I(12), T("6002"), T("6005")}, {I(0), I(13), T("7121"), T("7122")}, {I(0), I(14), T("9020"), T("9021")},
    {I(0), I(15), T("7820"), Null()},    {I(0), I(16), T("3111"), Null()},    {I(0), I(16), T("8000"), Null()},
    {I(0), I(20), T("5110"), Null()},    {I(0), I(21), T("5116"), Null()},    {I(0), I(22), T("5117"), Null()},
    {I(0), I(23), T("5127"), Null()},    {I(0), I(24), T("9030"), T("9032")}, {I(0), I(25), T("5128"), Null()},
    {I(0), I(26), T("9075"), Null()},    {I(1), I(2), T("1005"), T("1007")},  {I(1), I(3), T("1110"), T("1140")},
    {I(1), I(4), T("1200"), T("1210")},  {I(1), I(7), T("1721"), T("1722")},  {I(1), I(8), T("1821"), T("1822")},
    {I(1), I(18), T("2110"), T("2140")}, {I(1), I(19), T("2050"), Null()},    {I(1), I(22), T("3110"), T("9999")},
    {I(1), I(25), T("2001"), Null()},    {I(1), I(26), T("1195"), Null()},    {I(1), I(27), T("2040"), T("2042")},
};

// The lines by statement and Seq; LineNo is the printed order. A blank line
// is a heading without text.
const char* const kFStmtLinColumns[] = {"StmtID", "Seq", "LineNo", "LineHeading", "LineType"};
const TSampleValue kFStmtLinRows[][5] = {
    {I(0), I(2), I(6), Null(), T("Heading")},
    {I(0), I(3), I(7), T("Operating Expenses"), T("Heading")},
    {I(0), I(4), I(3), T("  Gross Sales"), T("Detail Revenue")},
    {I(0), I(5), I(4), T("  Less: Cost of Goods Sold"), T("Detail Revenue")},
    {I(0), I(6), I(5), T("Net Sales"), T("Total Revenue")},
    {I(0), I(7), I(2), T("Sales"), T("Heading")},
    {I(0), I(8), I(17), T("  Office Expenses"), T("Detail")},
    {I(0), I(9), I(13), T("  Management & Administration"), T("Detail")},
    {I(0), I(10), I(8), T("  Advertising"), T("Detail")},
    {I(0), I(11), I(19), T("  Rent on Building"), T("Detail")},
    {I(0), I(12), I(22), T("  Utilities"), T("Detail")},
    {I(0), I(13), I(10), T("  Depreciation"), T("Detail")},
    {I(0), I(14), I(12), T("  Gain/Loss Foreign Exchange"), T("Detail")},
    {I(0), I(15), I(16), T("  Misc Income and Expense"), T("Detail")},
    {I(0), I(16), I(14), T("  Salary"), T("Detail")},
    {I(0), I(17), I(23), T("Total Operating Expenses"), T("Total")},
    {I(0), I(18), I(24), Null(), T("Heading")},
    {I(0), I(19), I(25), T("Income Before Tax"), T("Total Revenue")},
    {I(0), I(20), I(9), T("  Auto Supplies"), T("Detail")},
    {I(0), I(21), I(15), T("  Meals & Entertainment"), T("Detail")},
    {I(0), I(22), I(21), T("  Travelling"), T("Detail")},
    {I(0), I(23), I(20), T("  Small Tools"), T("Detail")},
    {I(0), I(24), I(18), T("  Purchase Discounts"), T("Detail")},
    {I(0), I(25), I(11), T("  Freight"), T("Detail")},
    {I(0), I(26), I(26), T("  Income Tax"), T("Detail")},
    {I(0), I(27), I(27), T("Net Income"), T("Total Revenue")},
    {I(1), I(1), I(3), T("Current Assets"), T("Heading")},
    {I(1), I(2), I(4), T("  Banks"), T("Detail")},
    {I(1), I(3), I(5), T("  Accounts Receivable"), T("Detail")},
    {I(1), I(4), I(7), T("  Inventory"), T("Detail")},
    {I(1), I(5), I(8), T("Total Current Assets"), T("Total")},
    {I(1), I(6), I(9), Null(), T("Heading")},
    {I(1), I(7), I(10), T("Fixed Assets"), T("Detail")},
    {I(1), I(8), I(11), T("  Less: Accum Depreciation"), T("Detail")},
    {I(1), I(9), I(13), T("Total Fixed Assets"), T("Total")},
    {I(1), I(11), I(14), T("Total Assets"), T("Total")},
    {I(1), I(12), I(1), T("ASSETS"), T("Heading")},
    {I(1), I(14), I(15), Null(), T("Heading")},
    {I(1), I(15), I(17), T("LIABILITIES & EQUITY"), T("Heading")},
    {I(1), I(16), I(16), Null(), T("Heading")},
    {I(1), I(17), I(18), T("Liabilities"), T("Heading")},
    {I(1), I(18), I(19), T("  Accounts Payable"), T("Detail")},
    {I(1), I(19), I(21), T("  Income Tax Payable"), T("Detail")},
    {I(1), I(20), I(24), T("Total Liabilities"), T("Total")},
    {I(1), I(21), I(25), Null(), T("Heading")},
    {I(1), I(22), I(26), T("Total Equity"), T("Detail")},
    {I(1), I(24), I(27), T("Total Liabilities & Equity"), T("Total")},
    {I(1), I(25), I(22), T("  Revenue Collected in Advance"), T("Detail")},
    {I(1), I(26), I(6), T("  Sales Tax Receivable"), T("Detail")},
    {I(1), I(27), I(20), T("  Sales Tax Payable"), T("Detail")},
};

// Each line added into a total line of its statement; SeqEntered is the
// engine's, numbering the links in the order they were entered.
const char* const kFStmtLToColumns[] = {"StmtID", "Seq", "TotalLineSeq", "SeqEntered"};
const TSampleValue kFStmtLToRows[][4] = {
    {I(0), I(4), I(6), NoValue()},   {I(0), I(4), I(19), NoValue()},  {I(0), I(4), I(27), NoValue()},
    {I(0), I(5), I(6), NoValue()},   {I(0), I(5), I(19), NoValue()},  {I(0), I(5), I(27), NoValue()},
    {I(0), I(8), I(17), NoValue()},  {I(0), I(8), I(19), NoValue()},  {I(0), I(8), I(27), NoValue()},
    {I(0), I(9), I(17), NoValue()},  {I(0), I(9), I(19), NoValue()},  {I(0), I(9), I(27), NoValue()},
    {I(0), I(10), I(17), NoValue()}, {I(0), I(10), I(19), NoValue()}, {I(0), I(10), I(27), NoValue()},
    {I(0), I(11), I(17), NoValue()}, {I(0), I(11), I(19), NoValue()}, {I(0), I(11), I(27), NoValue()},
    {I(0), I(12), I(17), NoValue()}, {I(0), I(12), I(19), NoValue()}, {I(0), I(12), I(27), NoValue()},
    {I(0), I(13), I(17), NoValue()}, {I(0), I(13), I(19), NoValue()}, {I(0), I(13), I(27), NoValue()},
    {I(0), I(14), I(17), NoValue()}, {I(0), I(14), I(19), NoValue()}, {I(0), I(14), I(27), NoValue()},
    {I(0), I(15), I(17), NoValue()}, {I(0), I(15), I(19), NoValue()}, {I(0), I(15), I(27), NoValue()},
    {I(0), I(16), I(17), NoValue()}, {I(0), I(16), I(19), NoValue()}, {I(0), I(16), I(27), NoValue()},
    {I(0), I(20), I(17), NoValue()}, {I(0), I(20), I(19), NoValue()}, {I(0), I(20), I(27), NoValue()},
    {I(0), I(21), I(17), NoValue()}, {I(0), I(21), I(19), NoValue()}, {I(0), I(21), I(27), NoValue()},
    {I(0), I(22), I(17), NoValue()}, {I(0), I(22), I(19), NoValue()}, {I(0), I(22), I(27), NoValue()},
    {I(0), I(23), I(17), NoValue()}, {I(0), I(23), I(19), NoValue()}, {I(0), I(23), I(27), NoValue()},
    {I(0), I(24), I(17), NoValue()}, {I(0), I(24), I(19), NoValue()}, {I(0), I(24), I(27), NoValue()},
    {I(0), I(25), I(17), NoValue()}, {I(0), I(25), I(19), NoValue()}, {I(0), I(25), I(27), NoValue()},
    {I(0), I(26), I(27), NoValue()}, {I(1), I(2), I(5), NoValue()},   {I(1), I(2), I(11), NoValue()},
    {I(1), I(3), I(5), NoValue()},   {I(1), I(3), I(11), NoValue()},  {I(1), I(4), I(5), NoValue()},
    {I(1), I(4), I(11), NoValue()},  {I(1), I(7), I(9), NoValue()},   {I(1), I(7), I(11), NoValue()},
    {I(1), I(8), I(9), NoValue()},   {I(1), I(8), I(11), NoValue()},  {I(1), I(18), I(20), NoValue()},
    {I(1), I(18), I(24), NoValue()}, {I(1), I(19), I(20), NoValue()}, {I(1), I(19), I(24), NoValue()},
    {I(1), I(22), I(24), NoValue()}, {I(1), I(25), I(20), NoValue()}, {I(1), I(25), I(24), NoValue()},
    {I(1), I(26), I(5), NoValue()},  {I(1), I(26), I(11), NoValue()}, {I(1), I(27), I(20), NoValue()},
    {I(1), I(27), I(24), NoValue()},
};

// RowsOf deduces the number of rows from each array, so added rows need no change here, but a new
// table is loaded only once it has an entry. The loader appends by position and uses the column
// names just for their count, so a row's order must match the stored table even where the names
// look right. The list is in order of name, not of dependency: Bank comes before the Currency and
// GLAccnt rows it refers to. Only Company is marked shared, which keeps the loader from asking for
// exclusive use of it.
const TSampleTable kLedgerTables[] = {
    RowsOf("Bank", kBankColumns, kBankRows),
    RowsOf("Company", kCompanyColumns, kCompanyRows, true),
    RowsOf("Currency", kCurrencyColumns, kCurrencyRows),
    RowsOf("FStmt", kFStmtColumns, kFStmtRows),
    RowsOf("FStmtCtl", kFStmtCtlColumns, kFStmtCtlRows),
    RowsOf("FStmtLAc", kFStmtLAcColumns, kFStmtLAcRows),
    RowsOf("FStmtLin", kFStmtLinColumns, kFStmtLinRows),
    RowsOf("FStmtLTo", kFStmtLToColumns, kFStmtLToRows),
    RowsOf("GLAccnt", kGLAccntColumns, kGLAccntRows),
    RowsOf("GLBudget", kGLBudgetColumns, kGLBudgetRows),
};

}  // namespace

// The span points at static data, so it stays valid for the whole run and the caller neither frees
// nor copies anything. The tables still hold unresolved values; a caller passes each one to
// AppendSampleRows together with the build that resolves them.
std::span<const TSampleTable> SampleLedgerTables() { return kLedgerTables; }

}  // namespace qv7
