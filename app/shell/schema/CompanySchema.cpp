// The definitions of the company tables. Table, column and index names are
// kept letter for letter, irregular ones included (GLAccnt, Warehse,
// ShiptoID beside ShipToName): the modules bind them by name.
#include "app/shell/schema/CompanySchema.h"

#include <algorithm>
#include <cctype>

namespace qv7 {

using namespace plat;

namespace {

// Each column entry gives the name, the field type, a size that is nonzero only for ftString, and
// a final flag, false throughout this table. ChequeNo is an integer here, while ARPmt keeps its
// ChequeNo as an eight-character string, so comparing the two needs a conversion.
const TSchemaColumn kAPCheqColumns[] = {
    {"ChequeID", ftInteger, 0, false}, {"ChequeNo", ftInteger, 0, false},      {"VendorID", ftInteger, 0, false},
    {"BankID", ftInteger, 0, false},   {"GLYear", ftSmallint, 0, false},       {"GLPeriod", ftSmallint, 0, false},
    {"ChequeDate", ftDate, 0, false},  {"ChequeAmount", ftCurrency, 0, false}, {"Reconciled", ftBoolean, 0, false},
    {"Posted", ftBoolean, 0, false},   {"Void", ftBoolean, 0, false},
};
// An index entry gives a name, the key columns joined by semicolons, option bits and the columns
// sorted descending. Column order matters: VendorID;ChequeNo groups by vendor and sorts by number
// inside each group. ChequeNo alone is not unique, so number 100 may occur twice, for example
// under two BankID values; only ChequeID identifies a row.
const TSchemaIndex kAPCheqIndexes[] = {
    {"", "ChequeID", ixPrimary | ixUnique, ""},
    {"ChequeNo", "ChequeNo", 0, ""},
    {"VendorIDChequeNo", "VendorID;ChequeNo", 0, ""},
    {"BankID", "BankID", 0, ""},
    {"VendorID", "VendorID", 0, ""},
    {"Posted", "Posted", 0, ""},
    {"Reconciled", "Reconciled", 0, ""},
    {"ChequeDateChequeNoDESC", "ChequeDate;ChequeNo", ixDescending, "ChequeDate;ChequeNo"},
    {"GLYear", "GLYear", 0, ""},
    {"GLPeriod", "GLPeriod", 0, ""},
};
// This table has no index list, so kTables pairs it with {} and no key limits it to one row. Its
// counter has the same integer type as APCheq.ChequeID; keep the two in step.
const TSchemaColumn kAPChqCtlColumns[] = {
    {"NextChequeID", ftInteger, 0, false},
};
// APInvoiceID is the integer by which APInvDet, APInvChq, JV and GLHist point back at a row;
// InvoiceNo is text and may hold letters. PaidAmount, DiscountAmount and Owing are stored side by
// side, and nothing in the schema recomputes one when another changes.
const TSchemaColumn kAPInvColumns[] = {
    {"APInvoiceID", ftInteger, 0, false}, {"VendorID", ftInteger, 0, false},
    {"InvoiceNo", ftString, 10, false},   {"Description", ftString, 50, false},
    {"InvoiceDate", ftDate, 0, false},    {"DueDate", ftDate, 0, false},
    {"DiscountDate", ftDate, 0, false},   {"InvoiceAmount", ftCurrency, 0, false},
    {"PaidAmount", ftCurrency, 0, false}, {"DiscountAmount", ftCurrency, 0, false},
    {"DiscPC", ftFloat, 0, false},        {"DiscountTaken", ftBoolean, 0, false},
    {"Owing", ftCurrency, 0, false},      {"PurchaseOrderNo", ftString, 10, false},
    {"GLPeriod", ftSmallint, 0, false},   {"GLYear", ftSmallint, 0, false},
    {"Posted", ftBoolean, 0, false},      {"CurrencyID", ftInteger, 0, false},
};
// InvoiceNo is unique only within a vendor: vendors 7 and 8 may both have invoice A100, but vendor
// 7 cannot have it twice. A search by InvoiceNo alone can therefore find several rows.
const TSchemaIndex kAPInvIndexes[] = {
    {"", "APInvoiceID", ixPrimary | ixUnique, ""},
    {"VendorIDInvoiceNo", "VendorID;InvoiceNo", ixUnique, ""},
    {"InvoiceNo", "InvoiceNo", 0, ""},
    {"VendorID", "VendorID", 0, ""},
    {"Posted", "Posted", 0, ""},
    {"InvoiceDateInvoiceNoDESC", "InvoiceDate;InvoiceNo", ixDescending, "InvoiceDate;InvoiceNo"},
    {"DueDate", "DueDate", 0, ""},
    {"Owing", "Owing", 0, ""},
    {"CurrencyID", "CurrencyID", 0, ""},
};
// Links invoices and cheques many to many. One cheque that covers two invoices takes two rows,
// each with its own PaymentAmount.
const TSchemaColumn kAPInvChqColumns[] = {
    {"APInvoiceID", ftInteger, 0, false},
    {"ChequeID", ftInteger, 0, false},
    {"Seq", ftInteger, 0, false},
    {"PaymentAmount", ftCurrency, 0, false},
};
// The pair is the key, so a cheque is listed at most once against an invoice, whatever its Seq.
// ChequeIDSeq reads the other way, from a cheque to its invoices in Seq order, and does not stop
// two rows from sharing a Seq.
const TSchemaIndex kAPInvChqIndexes[] = {
    {"", "APInvoiceID;ChequeID", ixPrimary | ixUnique, ""},
    {"ChequeIDSeq", "ChequeID;Seq", 0, ""},
    {"ChequeID", "ChequeID", 0, ""},
};
const TSchemaColumn kAPInvCtlColumns[] = {
    {"NextInvoiceID", ftInteger, 0, false},
};
// An account is named by four separate integers, GLAccountID and three sub-account IDs. JVDet,
// GLHist, GLActual and GLBudget use the same four names, so a change to the set has to reach them
// all.
const TSchemaColumn kAPInvDetColumns[] = {
    {"APInvoiceID", ftInteger, 0, false},   {"Seq", ftInteger, 0, false},
    {"GLAccountID", ftInteger, 0, false},   {"SubAccount1ID", ftInteger, 0, false},
    {"SubAccount2ID", ftInteger, 0, false}, {"SubAccount3ID", ftInteger, 0, false},
    {"GLAmount", ftCurrency, 0, false},
};
// Seq needs to be unique only inside one invoice: (11, 1) and (12, 1) can coexist, a second (11,
// 1) cannot. The account indexes find rows across invoices, which the primary key cannot do
// because it leads with APInvoiceID.
const TSchemaIndex kAPInvDetIndexes[] = {
    {"", "APInvoiceID;Seq", ixPrimary | ixUnique, ""}, {"GLAccountID", "GLAccountID", 0, ""},
    {"SubAccount1ID", "SubAccount1ID", 0, ""},         {"SubAccount2ID", "SubAccount2ID", 0, ""},
    {"SubAccount3ID", "SubAccount3ID", 0, ""},
};
// The row carries Tax1Code and Tax1Rate beside Tax1ID, and likewise for the second tax, so a later
// change to Tax.Rate does not by itself alter a stored invoice. The three taxable amounts are
// paired by number with three one-character codes: TaxableAmount2 goes with TaxableAmtCode2.
const TSchemaColumn kARInvColumns[] = {
    {"ARInvoiceID", ftInteger, 0, false},
    {"CustomerID", ftInteger, 0, false},
    {"ShiptoID", ftInteger, 0, false},
    {"InvoiceNo", ftString, 10, false},
    {"WarehouseID", ftInteger, 0, false},
    {"Description", ftString, 60, false},
    {"InvoiceDate", ftDate, 0, false},
    {"InvoiceAmount", ftCurrency, 0, false},
    {"PaidAmount", ftCurrency, 0, false},
    {"DiscTakenAmount", ftCurrency, 0, false},
    {"WriteOffAmount", ftCurrency, 0, false},
    {"Owing", ftCurrency, 0, false},
    {"DiscPC", ftFloat, 0, false},
    {"DiscDays", ftSmallint, 0, false},
    {"NetDays", ftSmallint, 0, false},
    {"COD", ftBoolean, 0, false},
    {"Prepayment", ftBoolean, 0, false},
    {"PurchaseOrderNo", ftString, 10, false},
    {"GLPeriod", ftSmallint, 0, false},
    {"GLYear", ftSmallint, 0, false},
    {"Printed", ftBoolean, 0, false},
    {"Posted", ftBoolean, 0, false},
    {"Tax1ID", ftInteger, 0, false},
    {"Tax2ID", ftInteger, 0, false},
    {"Tax1Code", ftString, 1, false},
    {"Tax2Code", ftString, 1, false},
    {"Tax1Rate", ftFloat, 0, false},
    {"Tax2Rate", ftFloat, 0, false},
    {"TaxableAmount1", ftCurrency, 0, false},
    {"TaxableAmount2", ftCurrency, 0, false},
    {"TaxableAmount3", ftCurrency, 0, false},
    {"TaxableAmtCode1", ftString, 1, false},
    {"TaxableAmtCode2", ftString, 1, false},
    {"TaxableAmtCode3", ftString, 1, false},
    {"SOInvoice", ftBoolean, 0, false},
    {"ExchangeRate", ftFloat, 0, false},
    {"CurrencyID", ftInteger, 0, false},
};
// Unlike APInv, InvoiceNo is unique by itself here, across all customers. CustomerIDInvoiceNo
// therefore needs no unique option; it serves to list one customer's invoices in number order.
const TSchemaIndex kARInvIndexes[] = {
    {"", "ARInvoiceID", ixPrimary | ixUnique, ""},
    {"CustomerIDInvoiceNo", "CustomerID;InvoiceNo", 0, ""},
    {"InvoiceNo", "InvoiceNo", ixUnique, ""},
    {"CustomerID", "CustomerID", 0, ""},
    {"GLYear", "GLYear", 0, ""},
    {"GLPeriod", "GLPeriod", 0, ""},
    {"Posted", "Posted", 0, ""},
    {"Printed", "Printed", 0, ""},
    {"InvoiceDateInvoiceNoDESC", "InvoiceDate;InvoiceNo", ixDescending, "InvoiceDate;InvoiceNo"},
    {"Owing", "Owing", 0, ""},
    {"CurrencyID", "CurrencyID", 0, ""},
};
// The NextInvoiceNo and NextOrderNo counters are integers, while ARInv.InvoiceNo and
// SOrder.OrderNo are ten-character strings, so a number has to be turned into text. The largest
// 32-bit value, 2147483647, has exactly ten digits and still fits.
const TSchemaColumn kARInvCtlColumns[] = {
    {"NextInvoiceID", ftInteger, 0, false},  {"NextInvoiceNo", ftInteger, 0, false},
    {"NextOrderID", ftInteger, 0, false},    {"NextOrderNo", ftInteger, 0, false},
    {"NextShipmentID", ftInteger, 0, false},
};
// UnitPrice and UnitCost are kept on the line, so a later change in Price or Item does not by
// itself alter it. TaxCodes holds up to three characters, while a Tax.TaxCode is one character
// long.
const TSchemaColumn kARInvDetColumns[] = {
    {"ARInvoiceID", ftInteger, 0, false}, {"Seq", ftInteger, 0, false},        {"Quantity", ftFloat, 0, false},
    {"ItemID", ftInteger, 0, false},      {"UnitPrice", ftCurrency, 0, false}, {"TaxCodes", ftString, 3, false},
    {"ItemOvDesc", ftString, 40, false},  {"UnitCost", ftCurrency, 0, false},
};
// Only Seq must differ within an invoice, so the same item may stand on several of its lines. The
// ItemID index finds an item's lines across invoices.
const TSchemaIndex kARInvDetIndexes[] = {
    {"", "ARInvoiceID;Seq", ixPrimary | ixUnique, ""},
    {"ItemID", "ItemID", 0, ""},
};
// Payment, discount and write-off have separate amounts, so an invoice of 100 can be settled as
// 95, 3 and 2 in one row. The write-off names its own account through four IDs.
const TSchemaColumn kARInvPmtColumns[] = {
    {"ARInvoiceID", ftInteger, 0, false},
    {"PaymentID", ftInteger, 0, false},
    {"Seq", ftInteger, 0, false},
    {"PaymentAmount", ftCurrency, 0, false},
    {"DiscTakenAmount", ftCurrency, 0, false},
    {"WriteOffAmount", ftCurrency, 0, false},
    {"WriteOffGLAccountID", ftInteger, 0, false},
    {"WriteOffSubAccount1ID", ftInteger, 0, false},
    {"WriteOffSubAccount2ID", ftInteger, 0, false},
    {"WriteOffSubAccount3ID", ftInteger, 0, false},
};
// A payment can be applied to a given invoice in one row only; a further amount from the same
// PaymentID has to go into that row. PaymentIDSeq lists the invoices of one payment.
const TSchemaIndex kARInvPmtIndexes[] = {
    {"", "ARInvoiceID;PaymentID", ixPrimary | ixUnique, ""},
    {"PaymentIDSeq", "PaymentID;Seq", 0, ""},
    {"WriteOffGLAccountID", "WriteOffGLAccountID", 0, ""},
    {"WriteOffSubAccount1ID", "WriteOffSubAccount1ID", 0, ""},
    {"WriteOffSubAccount2ID", "WriteOffSubAccount2ID", 0, ""},
    {"WriteOffSubAccount3ID", "WriteOffSubAccount3ID", 0, ""},
    {"PaymentID", "PaymentID", 0, ""},
};
// As text, ChequeNo keeps leading zeros and letters: 0012 and 12 are different values here.
const TSchemaColumn kARPmtColumns[] = {
    {"PaymentID", ftInteger, 0, false},  {"ChequeNo", ftString, 8, false},       {"CustomerID", ftInteger, 0, false},
    {"BankID", ftInteger, 0, false},     {"GLYear", ftSmallint, 0, false},       {"GLPeriod", ftSmallint, 0, false},
    {"PaymentDate", ftDate, 0, false},   {"ChequeAmount", ftCurrency, 0, false}, {"Posted", ftBoolean, 0, false},
    {"Reconciled", ftBoolean, 0, false},
};
// ChequeNo is not unique, even for one customer. PaymentDateChequeNoDESC puts the latest date
// first and, within a date, sorts ChequeNo downward as text, so 9 comes before 10.
const TSchemaIndex kARPmtIndexes[] = {
    {"", "PaymentID", ixPrimary | ixUnique, ""},
    {"ChequeNo", "ChequeNo", 0, ""},
    {"CustomerIDChequeNo", "CustomerID;ChequeNo", 0, ""},
    {"BankID", "BankID", 0, ""},
    {"CustomerID", "CustomerID", 0, ""},
    {"Posted", "Posted", 0, ""},
    {"Reconciled", "Reconciled", 0, ""},
    {"PaymentDateChequeNoDESC", "PaymentDate;ChequeNo", ixDescending, "PaymentDate;ChequeNo"},
    {"GLYear", "GLYear", 0, ""},
    {"GLPeriod", "GLPeriod", 0, ""},
};
const TSchemaColumn kARPmtCtlColumns[] = {
    {"NextPaymentID", ftInteger, 0, false},
};
const TSchemaColumn kBankColumns[] = {
    {"BankID", ftInteger, 0, false},
    {"BankName", ftString, 40, false},
    {"BankGLAccountID", ftInteger, 0, false},
    {"CurrencyID", ftInteger, 0, false},
};
// BankName1 is unique without regard to case: Main and MAIN cannot both be stored. A
// case-insensitive index on a single column is named after the column with a 1 added, while a
// case-sensitive secondary one on a single column bears the plain column name. Keep to this when
// adding an index.
const TSchemaIndex kBankIndexes[] = {
    {"", "BankID", ixPrimary | ixUnique, ""},
    {"BankName1", "BankName", ixUnique | ixCaseInsensitive, ""},
    {"CurrencyID", "CurrencyID", 0, ""},
    {"BankGLAccountID", "BankGLAccountID", 0, ""},
};
const TSchemaColumn kCarrierColumns[] = {
    {"CarrierID", ftInteger, 0, false},
    {"CarrierName", ftString, 20, false},
};
const TSchemaIndex kCarrierIndexes[] = {
    {"", "CarrierID", ixPrimary | ixUnique, ""},
    {"CarrierName1", "CarrierName", ixUnique | ixCaseInsensitive, ""},
};
// The balance lives apart from Customer, so updating it does not write the customer's own row.
// CustomerID is the whole key, which allows one balance per customer.
const TSchemaColumn kCBalanceColumns[] = {
    {"CustomerID", ftInteger, 0, false},
    {"Balance", ftCurrency, 0, false},
};
const TSchemaIndex kCBalanceIndexes[] = {
    {"", "CustomerID", ixPrimary | ixUnique, ""},
};
// ContactID is an ftAutoInc column: the table assigns it on insert, so code should not supply it.
// Other tables here take their integer keys from counters such as CustCtl.NextCustomerID.
const TSchemaColumn kCContactColumns[] = {
    {"CustomerID", ftInteger, 0, false},
    {"ContactID", ftAutoInc, 0, false},
    {"LastName", ftString, 30, false},
    {"FirstName", ftString, 30, false},
    {"JobTitle", ftString, 40, false},
    {"BusinessPhone", ftString, 20, false},
    {"BusinessPhoneExt", ftString, 10, false},
    {"BusinessPhone2", ftString, 20, false},
    {"BusinessPhone2Ext", ftString, 10, false},
    {"HomePhone", ftString, 20, false},
    {"Fax", ftString, 20, false},
    {"Cellular", ftString, 20, false},
    {"Pager", ftString, 20, false},
    {"EMail", ftString, 40, false},
    {"Notes", ftMemo, 0, false},
};
// Neither name index is unique, so equal names are allowed even under one customer. FirstName
// decides the order only between equal last names.
const TSchemaIndex kCContactIndexes[] = {
    {"", "CustomerID;ContactID", ixPrimary | ixUnique, ""},
    {"FullName", "LastName;FirstName", ixCaseInsensitive, ""},
    {"CustomerIDFullName", "CustomerID;LastName;FirstName", ixCaseInsensitive, ""},
};
// The columns ending in YYYY and PP form pairs, and a bound has meaning only as a pair. A range
// from period 11 of one year to period 2 of the next is in order although 11 is greater than 2, so
// compare the year first and the period second.
const TSchemaColumn kCompanyColumns[] = {
    {"CompanyNo", ftSmallint, 0, false},
    {"CompanyName", ftString, 40, false},
    {"FiscalYear", ftSmallint, 0, false},
    {"DefaultPeriodYYYY", ftSmallint, 0, false},
    {"DefaultPeriodPP", ftSmallint, 0, false},
    {"WPeriodFromYYYY", ftSmallint, 0, false},
    {"WPeriodFromPP", ftSmallint, 0, false},
    {"WPeriodToYYYY", ftSmallint, 0, false},
    {"WPeriodToPP", ftSmallint, 0, false},
    {"EPeriodFromYYYY", ftSmallint, 0, false},
    {"EPeriodFromPP", ftSmallint, 0, false},
    {"EPeriodToYYYY", ftSmallint, 0, false},
    {"EPeriodToPP", ftSmallint, 0, false},
    {"DefaultCurrencyID", ftInteger, 0, false},
    {"Notes", ftMemo, 0, false},
    {"APInvPONumbers", ftBoolean, 0, false},
    {"APInvDescriptions", ftBoolean, 0, false},
    {"DfltSalesGLAccountID", ftInteger, 0, false},
    {"DfltCOGSGLAccountID", ftInteger, 0, false},
    {"DfltInventoryGLAccountID", ftInteger, 0, false},
    {"DfltPriceListID", ftInteger, 0, false},
    {"AddressLine1", ftString, 35, false},
    {"AddressLine2", ftString, 35, false},
    {"AddressLine3", ftString, 35, false},
    {"Phone", ftString, 20, false},
    {"TaxNo", ftString, 35, false},
    {"ARInvoiceMessage", ftString, 120, false},
    {"ARInvoiceStyle", ftSmallint, 0, false},
    {"ARInvoiceCopies", ftSmallint, 0, false},
    {"ApplicationVersion", ftString, 8, false},
    {"BackupOnExit", ftSmallint, 0, false},
};
const TSchemaIndex kCompanyIndexes[] = {
    {"", "CompanyNo", ixPrimary | ixUnique, ""},
};
// Accounts are set per currency, so an invoice's CurrencyID leads to the accounts for its amounts.
// The final flag is true for the name and for the AP and AR accounts with their discount accounts,
// but not for the gain/loss and write-off accounts.
const TSchemaColumn kCurrencyColumns[] = {
    {"CurrencyID", ftInteger, 0, false},
    {"CurrencyName", ftString, 20, true},
    {"ExchangeRate", ftFloat, 0, false},
    {"GainLossExchangeGLAccntID", ftInteger, 0, false},
    {"APGLAccountID", ftInteger, 0, true},
    {"APDiscGLAccountID", ftInteger, 0, true},
    {"ARGLAccountID", ftInteger, 0, true},
    {"ARDiscGLAccountID", ftInteger, 0, true},
    {"DfltWriteOffGLAccountID", ftInteger, 0, false},
};
// Every account column has its own index, which lets the currencies that use a given account be
// found quickly. GainLossExchangeGLAccntID is spelled with Accnt in both name and key; the other
// account columns here say Account.
const TSchemaIndex kCurrencyIndexes[] = {
    {"", "CurrencyID", ixPrimary | ixUnique, ""},
    {"CurrencyName1", "CurrencyName", ixUnique | ixCaseInsensitive, ""},
    {"DfltWriteOffGLAccountID", "DfltWriteOffGLAccountID", 0, ""},
    {"ARDiscGLAccountID", "ARDiscGLAccountID", 0, ""},
    {"ARGLAccountID", "ARGLAccountID", 0, ""},
    {"APDiscGLAccountID", "APDiscGLAccountID", 0, ""},
    {"APGLAccountID", "APGLAccountID", 0, ""},
    {"GainLossExchangeGLAccntID", "GainLossExchangeGLAccntID", 0, ""},
};
// Two separate counters are needed because CustomerNo is text of ten characters and CustomerID an
// integer key. Advancing one does not advance the other.
const TSchemaColumn kCustCtlColumns[] = {
    {"NextCustomerNo", ftInteger, 0, false},
    {"NextCustomerID", ftInteger, 0, false},
};
// DiscPC, DiscDays, NetDays, COD and Prepayment have the same names and types in ARInv, so the
// terms can be copied to an invoice column by column. Change such a column in both tables or a
// copy may no longer fit.
const TSchemaColumn kCustomerColumns[] = {
    {"CustomerID", ftInteger, 0, false},
    {"CustomerNo", ftString, 10, false},
    {"CustomerName", ftString, 40, false},
    {"AddressLine1", ftString, 35, false},
    {"AddressLine2", ftString, 35, false},
    {"City", ftString, 35, false},
    {"StateProv", ftString, 20, false},
    {"ZipCode", ftString, 10, false},
    {"Country", ftString, 20, false},
    {"Contact", ftString, 40, false},
    {"Phone", ftString, 20, false},
    {"Fax", ftString, 20, false},
    {"EMail", ftString, 40, false},
    {"WebPage", ftString, 30, false},
    {"Tax1ID", ftInteger, 0, false},
    {"Tax2ID", ftInteger, 0, false},
    {"Tax1ExemptionNo", ftString, 13, false},
    {"Tax2ExemptionNo", ftString, 13, false},
    {"TaxNo", ftString, 12, false},
    {"CurrencyID", ftInteger, 0, false},
    {"CreditLimit", ftCurrency, 0, false},
    {"DiscPC", ftFloat, 0, false},
    {"DiscDays", ftSmallint, 0, false},
    {"NetDays", ftSmallint, 0, false},
    {"COD", ftBoolean, 0, false},
    {"Prepayment", ftBoolean, 0, false},
    {"Suspended", ftBoolean, 0, false},
    {"PrintStatement", ftBoolean, 0, false},
    {"AllowBackorders", ftBoolean, 0, false},
    {"SalesmanID", ftInteger, 0, false},
    {"CustomerTypeID", ftInteger, 0, false},
    {"PriceListID", ftInteger, 0, false},
    {"CustomerMessage", ftMemo, 0, false},
    {"Notes", ftMemo, 0, false},
};
// CustomerNo is unique but case-sensitive, so a1 and A1 are two customers. CustomerName1 ignores
// case but is not unique, so two customers may share a name and a search by name may need a
// choice.
const TSchemaIndex kCustomerIndexes[] = {
    {"", "CustomerID", ixPrimary | ixUnique, ""},
    {"CustomerNo", "CustomerNo", ixUnique, ""},
    {"CustomerName1", "CustomerName", ixCaseInsensitive, ""},
    {"CustomerTypeID", "CustomerTypeID", 0, ""},
    {"PriceListID", "PriceListID", 0, ""},
    {"SalesmanID", "SalesmanID", 0, ""},
    {"CurrencyID", "CurrencyID", 0, ""},
};
// The text column is called TypeName, as in VendType and ItemType, so a query that joins two of
// these tables must qualify it.
const TSchemaColumn kCusTypeColumns[] = {
    {"CustomerTypeID", ftInteger, 0, false},
    {"TypeName", ftString, 40, false},
};
const TSchemaIndex kCusTypeIndexes[] = {
    {"", "CustomerTypeID", ixPrimary | ixUnique, ""},
    {"TypeName1", "TypeName", ixUnique | ixCaseInsensitive, ""},
};
const TSchemaColumn kFStmtColumns[] = {
    {"StmtID", ftInteger, 0, true},
    {"StmtTitle", ftString, 40, true},
    {"ColumnFormat", ftString, 40, true},
};
// Two statements may bear the same title; StmtID tells them apart.
const TSchemaIndex kFStmtIndexes[] = {
    {"", "StmtID", ixPrimary | ixUnique, ""},
    {"StmtTitle1", "StmtTitle", ixCaseInsensitive, ""},
};
const TSchemaColumn kFStmtCtlColumns[] = {
    {"NextStmtID", ftInteger, 0, false},
};
// The bounds are ten-character strings like GLAccnt.GLAccount, and so compare as text: the range
// 1000 to 1999 also takes in an account 15, because its second character lies between 0 and 9.
// AccountTo is the only column here without the final flag.
const TSchemaColumn kFStmtLAcColumns[] = {
    {"StmtID", ftInteger, 0, true},
    {"Seq", ftInteger, 0, true},
    {"AccountFrom", ftString, 10, true},
    {"AccountTo", ftString, 10, false},
};
// With AccountFrom in the key, a statement line can have many ranges as long as each starts at a
// different account. AccountTo is not checked, so ranges may overlap.
const TSchemaIndex kFStmtLAcIndexes[] = {
    {"", "StmtID;Seq;AccountFrom", ixPrimary | ixUnique, ""},
};
// Seq identifies the line and LineNo is a separate number, so lines can be renumbered without
// touching the FStmtLAc and FStmtLTo rows, which refer to Seq.
const TSchemaColumn kFStmtLinColumns[] = {
    {"StmtID", ftInteger, 0, true},       {"Seq", ftInteger, 0, false},     {"LineNo", ftInteger, 0, false},
    {"LineHeading", ftString, 40, false}, {"LineType", ftString, 14, true},
};
const TSchemaIndex kFStmtLinIndexes[] = {
    {"", "StmtID;Seq", ixPrimary | ixUnique, ""},
    {"StmtIDLineNo", "StmtID;LineNo", 0, ""},
};
// Joins a line to a total line of the same statement; both are given by Seq. SeqEntered is
// ftAutoInc and so keeps the order in which the links were added.
const TSchemaColumn kFStmtLToColumns[] = {
    {"StmtID", ftInteger, 0, true},
    {"Seq", ftInteger, 0, true},
    {"TotalLineSeq", ftInteger, 0, true},
    {"SeqEntered", ftAutoInc, 0, false},
};
// A line may go into several totals, but into each only once: (1, 4, 9) and (1, 4, 12) can
// coexist. StmtIDTotalLineSeq answers the reverse question, which lines belong to a total.
// SeqEntered1 is an ordinary case-sensitive index in spite of its 1.
const TSchemaIndex kFStmtLToIndexes[] = {
    {"", "StmtID;Seq;TotalLineSeq", ixPrimary | ixUnique, ""},
    {"StmtIDTotalLineSeq", "StmtID;TotalLineSeq", 0, ""},
    {"SeqEntered1", "StmtID;Seq;SeqEntered", 0, ""},
};
// Other tables store GLAccountID, not the ten-character GLAccount, so an account can be given
// another code without rewriting its history. The ranges in FStmtLAc do hold the code and would
// not follow.
const TSchemaColumn kGLAccntColumns[] = {
    {"GLAccountID", ftInteger, 0, false}, {"GLAccount", ftString, 10, true},
    {"AccountName", ftString, 50, true},  {"Notes", ftMemo, 0, false},
    {"AccountType", ftSmallint, 0, true}, {"RetainedEarnings", ftBoolean, 0, false},
    {"Suspended", ftBoolean, 0, false},
};
const TSchemaIndex kGLAccntIndexes[] = {
    {"", "GLAccountID", ixPrimary | ixUnique, ""},
    {"AccountName1", "AccountName", ixUnique | ixCaseInsensitive, ""},
    {"GLAccount", "GLAccount", ixUnique, ""},
    {"AccountType", "AccountType", 0, ""},
};
// GLAcSub1, GLAcSub2 and GLAcSub3 are alike column for column and index for index; change them
// together. Their IDs are independent, so SubAccountID 3 here has nothing to do with ID 3 in
// GLAcSub2, and code must keep track of which level an ID belongs to.
const TSchemaColumn kGLAcSub1Columns[] = {
    {"SubAccountID", ftInteger, 0, false},
    {"SubAccount", ftString, 5, true},
    {"SubAccountName", ftString, 12, true},
    {"Suspended", ftBoolean, 0, false},
};
const TSchemaIndex kGLAcSub1Indexes[] = {
    {"", "SubAccountID", ixPrimary | ixUnique, ""},
    {"SubAccountName1", "SubAccountName", ixUnique | ixCaseInsensitive, ""},
    {"SubAccount", "SubAccount", ixUnique, ""},
};
const TSchemaColumn kGLAcSub2Columns[] = {
    {"SubAccountID", ftInteger, 0, false},
    {"SubAccount", ftString, 5, true},
    {"SubAccountName", ftString, 12, true},
    {"Suspended", ftBoolean, 0, false},
};
const TSchemaIndex kGLAcSub2Indexes[] = {
    {"", "SubAccountID", ixPrimary | ixUnique, ""},
    {"SubAccountName1", "SubAccountName", ixUnique | ixCaseInsensitive, ""},
    {"SubAccount", "SubAccount", ixUnique, ""},
};
const TSchemaColumn kGLAcSub3Columns[] = {
    {"SubAccountID", ftInteger, 0, false},
    {"SubAccount", ftString, 5, true},
    {"SubAccountName", ftString, 12, true},
    {"Suspended", ftBoolean, 0, false},
};
const TSchemaIndex kGLAcSub3Indexes[] = {
    {"", "SubAccountID", ixPrimary | ixUnique, ""},
    {"SubAccountName1", "SubAccountName", ixUnique | ixCaseInsensitive, ""},
    {"SubAccount", "SubAccount", ixUnique, ""},
};
// One row holds a whole year: an opening balance and twelve numbered amounts. A thirteenth amount
// would need a new column here and in GLBudget, which has the same layout so that code can treat
// both tables alike.
const TSchemaColumn kGLActualColumns[] = {
    {"GLAccountID", ftInteger, 0, true},    {"SubAccount1ID", ftInteger, 0, false},
    {"SubAccount2ID", ftInteger, 0, false}, {"SubAccount3ID", ftInteger, 0, false},
    {"GLYear", ftSmallint, 0, true},        {"ActualBudget", ftString, 1, true},
    {"OpeningBal", ftCurrency, 0, false},   {"Amount1", ftCurrency, 0, false},
    {"Amount2", ftCurrency, 0, false},      {"Amount3", ftCurrency, 0, false},
    {"Amount4", ftCurrency, 0, false},      {"Amount5", ftCurrency, 0, false},
    {"Amount6", ftCurrency, 0, false},      {"Amount7", ftCurrency, 0, false},
    {"Amount8", ftCurrency, 0, false},      {"Amount9", ftCurrency, 0, false},
    {"Amount10", ftCurrency, 0, false},     {"Amount11", ftCurrency, 0, false},
    {"Amount12", ftCurrency, 0, false},
};
// The key takes the account, all three sub-accounts and the year, but not ActualBudget. So one
// combination has a single row in this table whatever that column says, and a budget for the same
// combination has to live in GLBudget.
const TSchemaIndex kGLActualIndexes[] = {
    {"", "GLAccountID;SubAccount1ID;SubAccount2ID;SubAccount3ID;GLYear", ixPrimary | ixUnique, ""},
    {"GLAccountID", "GLAccountID", 0, ""},
    {"SubAccount1ID", "SubAccount1ID", 0, ""},
    {"SubAccount2ID", "SubAccount2ID", 0, ""},
    {"SubAccount3ID", "SubAccount3ID", 0, ""},
    {"GLAccountIDYear", "GLAccountID;GLYear", 0, ""},
};
// Repeats GLActual exactly, the ActualBudget column included. The separate table lets the same
// account, sub-accounts and year appear once in each.
const TSchemaColumn kGLBudgetColumns[] = {
    {"GLAccountID", ftInteger, 0, true},    {"SubAccount1ID", ftInteger, 0, false},
    {"SubAccount2ID", ftInteger, 0, false}, {"SubAccount3ID", ftInteger, 0, false},
    {"GLYear", ftSmallint, 0, true},        {"ActualBudget", ftString, 1, true},
    {"OpeningBal", ftCurrency, 0, false},   {"Amount1", ftCurrency, 0, false},
    {"Amount2", ftCurrency, 0, false},      {"Amount3", ftCurrency, 0, false},
    {"Amount4", ftCurrency, 0, false},      {"Amount5", ftCurrency, 0, false},
    {"Amount6", ftCurrency, 0, false},      {"Amount7", ftCurrency, 0, false},
    {"Amount8", ftCurrency, 0, false},      {"Amount9", ftCurrency, 0, false},
    {"Amount10", ftCurrency, 0, false},     {"Amount11", ftCurrency, 0, false},
    {"Amount12", ftCurrency, 0, false},
};
const TSchemaIndex kGLBudgetIndexes[] = {
    {"", "GLAccountID;SubAccount1ID;SubAccount2ID;SubAccount3ID;GLYear", ixPrimary | ixUnique, ""},
    {"GLAccountID", "GLAccountID", 0, ""},
    {"SubAccount1ID", "SubAccount1ID", 0, ""},
    {"SubAccount2ID", "SubAccount2ID", 0, ""},
    {"SubAccount3ID", "SubAccount3ID", 0, ""},
    {"GLAccountIDYear", "GLAccountID;GLYear", 0, ""},
};
// A row brings together columns of a JV header, such as Source, TransType, JVNumber and TransDate,
// and the account IDs of a JVDet line. Source has two characters and TransType three in both JV
// and GLHist; keep the widths equal, or a copied value may be cut short.
const TSchemaColumn kGLHistColumns[] = {
    {"GLHistID", ftAutoInc, 0, false},
    {"GLAccountID", ftInteger, 0, true},
    {"SubAccount1ID", ftInteger, 0, false},
    {"SubAccount2ID", ftInteger, 0, false},
    {"SubAccount3ID", ftInteger, 0, false},
    {"GLYear", ftSmallint, 0, true},
    {"GLPeriod", ftSmallint, 0, true},
    {"Source", ftString, 2, true},
    {"TransType", ftString, 3, false},
    {"JVNumber", ftInteger, 0, true},
    {"TransDate", ftDate, 0, true},
    {"Amount", ftCurrency, 0, true},
    {"TransDescription", ftString, 60, false},
    {"VendorID", ftInteger, 0, false},
    {"APInvoiceID", ftInteger, 0, false},
    {"ChequeID", ftInteger, 0, false},
    {"CustomerID", ftInteger, 0, false},
    {"ARInvoiceID", ftInteger, 0, false},
    {"PaymentID", ftInteger, 0, false},
    {"JVID", ftInteger, 0, false},
    {"Reconciled", ftBoolean, 0, false},
    {"Reconciling", ftBoolean, 0, false},
};
// The two descending indexes end in GLHistID. It is the primary key, so rows with equal period,
// date and JVNumber still have a fixed order instead of an arbitrary one.
// GLAccountIDPeriodSourceJV names the sub-accounts before the period, so it gives a period order
// only inside one account and sub-account combination.
const TSchemaIndex kGLHistIndexes[] = {
    {"", "GLHistID", ixPrimary | ixUnique, ""},
    {"GLAccountIDPeriodSourceJV",
     "GLAccountID;SubAccount1ID;SubAccount2ID;SubAccount3ID;GLYear;GLPeriod;Source;TransType;JVNumber", 0, ""},
    {"PeriodDateJVDESC", "GLYear;GLPeriod;TransDate;JVNumber;GLHistID", ixDescending,
     "GLYear;GLPeriod;TransDate;JVNumber;GLHistID"},
    {"GLAccntIDPeriodDateJVDESC", "GLAccountID;GLYear;GLPeriod;TransDate;JVNumber;GLHistID", ixDescending,
     "GLAccountID;GLYear;GLPeriod;TransDate;JVNumber;GLHistID"},
    {"GLPeriod", "GLPeriod", 0, ""},
    {"GLYear", "GLYear", 0, ""},
    {"GLAccountID", "GLAccountID", 0, ""},
    {"SubAccount1ID", "SubAccount1ID", 0, ""},
    {"SubAccount2ID", "SubAccount2ID", 0, ""},
    {"SubAccount3ID", "SubAccount3ID", 0, ""},
    {"JVID", "JVID", 0, ""},
    {"Source", "Source", 0, ""},
    {"TransType", "TransType", 0, ""},
    {"TransDate", "TransDate", 0, ""},
    {"Reconciled", "Reconciled", 0, ""},
    {"Reconciling", "Reconciling", 0, ""},
};
// The line gives item and quantity only; the warehouse, period and date stand once in the IAdjust
// header with the same AdjustmentID.
const TSchemaColumn kIAdjDetColumns[] = {
    {"AdjustmentID", ftInteger, 0, false},
    {"Seq", ftInteger, 0, false},
    {"ItemID", ftInteger, 0, false},
    {"Quantity", ftFloat, 0, false},
};
const TSchemaIndex kIAdjDetIndexes[] = {
    {"", "AdjustmentID;Seq", ixPrimary | ixUnique, ""},
    {"ItemID", "ItemID", 0, ""},
};
const TSchemaColumn kIAdjustColumns[] = {
    {"AdjustmentID", ftInteger, 0, false},   {"GLYear", ftSmallint, 0, false},
    {"GLPeriod", ftSmallint, 0, false},      {"AdjDate", ftDate, 0, false},
    {"AdjDescription", ftString, 50, false}, {"WarehouseID", ftInteger, 0, false},
    {"Posted", ftBoolean, 0, false},
};
// AdjustmentID closes the descending key, so several adjustments of one day keep a definite order,
// the highest ID first.
const TSchemaIndex kIAdjustIndexes[] = {
    {"", "AdjustmentID", ixPrimary | ixUnique, ""},
    {"PeriodDateDESC", "GLYear;GLPeriod;AdjDate;AdjustmentID", ixDescending, "GLYear;GLPeriod;AdjDate;AdjustmentID"},
    {"WarehouseID", "WarehouseID", 0, ""},
    {"Posted", "Posted", 0, ""},
};
// Stock is kept per item and warehouse. QtyShippedNotYetUpd stands apart from QtyOnHand, so both
// columns have to be read to take it into account.
const TSchemaColumn kIBalanceColumns[] = {
    {"ItemID", ftInteger, 0, false},
    {"WarehouseID", ftInteger, 0, false},
    {"QtyOnHand", ftFloat, 0, false},
    {"QtyShippedNotYetUpd", ftFloat, 0, false},
};
// An item has at most one row per warehouse, and its total stock is the sum over its rows: 40 in
// warehouse 1 and 25 in warehouse 2 make 65.
const TSchemaIndex kIBalanceIndexes[] = {
    {"", "ItemID;WarehouseID", ixPrimary | ixUnique, ""},
    {"ItemID", "ItemID", 0, ""},
    {"WarehouseID", "WarehouseID", 0, ""},
};
// Both quantities are stored, so a difference stays readable after IBalance has moved on: 100 by
// the system and 97 counted is 3 short. The key is ICountID alone, so an item can be counted many
// times in one warehouse.
const TSchemaColumn kICountColumns[] = {
    {"ICountID", ftAutoInc, 0, false}, {"ItemID", ftInteger, 0, false},        {"WarehouseID", ftInteger, 0, false},
    {"CountDate", ftDate, 0, false},   {"SystemQtyOnHand", ftFloat, 0, false}, {"PhysicalQtyOnHand", ftFloat, 0, false},
};
const TSchemaIndex kICountIndexes[] = {
    {"", "ICountID", ixPrimary | ixUnique, ""},
    {"ItemID", "ItemID", 0, ""},
    {"WarehouseID", "WarehouseID", 0, ""},
};
// TransType is a smallint here but a three-character string in GLHist and JV, so the same field
// name must not be bound to one type for all of them.
const TSchemaColumn kIHistColumns[] = {
    {"IHistID", ftAutoInc, 0, false},     {"ItemID", ftInteger, 0, false},
    {"WarehouseID", ftInteger, 0, false}, {"GLYear", ftSmallint, 0, false},
    {"GLPeriod", ftSmallint, 0, false},   {"TransType", ftSmallint, 0, false},
    {"TransDate", ftDate, 0, false},      {"Quantity", ftFloat, 0, false},
    {"UnitCost", ftCurrency, 0, false},   {"TransDescription", ftString, 50, false},
    {"ReceiptID", ftInteger, 0, false},   {"AdjustmentID", ftInteger, 0, false},
    {"ARInvoiceID", ftInteger, 0, false},
};
// The two item indexes differ by WarehouseID: one runs through an item's movements in period order
// over all warehouses, the other within one warehouse. PeriodDateDESC ends in the key IHistID to
// settle equal dates.
const TSchemaIndex kIHistIndexes[] = {
    {"", "IHistID", ixPrimary | ixUnique, ""},
    {"ItemIDPeriodDate", "ItemID;GLYear;GLPeriod;TransDate", 0, ""},
    {"ItemIDWhseIDPeriodDate", "ItemID;WarehouseID;GLYear;GLPeriod;TransDate", 0, ""},
    {"PeriodDateDESC", "GLYear;GLPeriod;TransDate;IHistID", ixDescending, "GLYear;GLPeriod;TransDate;IHistID"},
    {"GLPeriod", "GLPeriod", 0, ""},
    {"GLYear", "GLYear", 0, ""},
    {"ItemID", "ItemID", 0, ""},
    {"WarehouseID", "WarehouseID", 0, ""},
    {"TransType", "TransType", 0, ""},
};
// The line has no item column; the item must be reached through OrderID and the lines of the
// purchase order. ItemOvDesc and UnitCost have the types of the same columns in POrdDet.
const TSchemaColumn kIRecDetColumns[] = {
    {"ReceiptID", ftInteger, 0, false}, {"Seq", ftInteger, 0, false},       {"OrderID", ftInteger, 0, false},
    {"QtyReceived", ftFloat, 0, false}, {"UnitCost", ftCurrency, 0, false}, {"ItemOvDesc", ftString, 40, false},
    {"LotNo", ftString, 10, false},
};
const TSchemaIndex kIRecDetIndexes[] = {
    {"", "ReceiptID;Seq", ixPrimary | ixUnique, ""},
};
const TSchemaColumn kIReceiptColumns[] = {
    {"ReceiptID", ftInteger, 0, false},       {"ReceiptNo", ftString, 10, false}, {"GLYear", ftSmallint, 0, false},
    {"GLPeriod", ftSmallint, 0, false},       {"ReceiptDate", ftDate, 0, false},  {"OrderID", ftInteger, 0, false},
    {"PurchaseOrderNo", ftString, 10, false}, {"VendorID", ftInteger, 0, false},  {"WarehouseID", ftInteger, 0, false},
    {"Posted", ftBoolean, 0, false},
};
// PurchaseOrderNo is unique in POrder but not here, so one order can be received in several
// deliveries. ReceiptNo may repeat too; ReceiptID is the only unique value.
const TSchemaIndex kIReceiptIndexes[] = {
    {"", "ReceiptID", ixPrimary | ixUnique, ""},
    {"OrderID", "OrderID", 0, ""},
    {"PurchaseOrderNo", "PurchaseOrderNo", 0, ""},
    {"ReceiptNo", "ReceiptNo", 0, ""},
    {"VendorID", "VendorID", 0, ""},
    {"WarehouseID", "WarehouseID", 0, ""},
    {"Posted", "Posted", 0, ""},
    {"ReceiptDateReceiptNoDESC", "ReceiptDate;ReceiptNo", ixDescending, "ReceiptDate;ReceiptNo"},
};
// Sales, cost of goods and inventory each have an account with three sub-accounts, twelve IDs in
// all; only SalesGLAccountID among them has the final flag set. Purchased, Sold, Manufactured and
// Material are independent booleans, so an item can be several of these at once.
const TSchemaColumn kItemColumns[] = {
    {"ItemID", ftInteger, 0, false},
    {"ItemNo", ftString, 20, true},
    {"ItemDescription", ftString, 40, true},
    {"SalesGLAccountID", ftInteger, 0, true},
    {"SalesSubAccount1ID", ftInteger, 0, false},
    {"SalesSubAccount2ID", ftInteger, 0, false},
    {"SalesSubAccount3ID", ftInteger, 0, false},
    {"COGSGLAccountID", ftInteger, 0, false},
    {"COGSSubAccount1ID", ftInteger, 0, false},
    {"COGSSubAccount2ID", ftInteger, 0, false},
    {"COGSSubAccount3ID", ftInteger, 0, false},
    {"InventoryGLAccountID", ftInteger, 0, false},
    {"InventorySubAccount1ID", ftInteger, 0, false},
    {"InventorySubAccount2ID", ftInteger, 0, false},
    {"InventorySubAccount3ID", ftInteger, 0, false},
    {"TaxCodes", ftString, 3, false},
    {"WgtAvgCost", ftCurrency, 0, false},
    {"StandardCost", ftCurrency, 0, false},
    {"Suspended", ftBoolean, 0, false},
    {"Notes", ftMemo, 0, false},
    {"ItemTypeID", ftInteger, 0, false},
    {"Backorderable", ftBoolean, 0, false},
    {"UnitWgtGross", ftFloat, 0, false},
    {"QtyProducedPerBatch", ftFloat, 0, false},
    {"MtlResPerBatch", ftBoolean, 0, false},
    {"MinimumQty", ftFloat, 0, false},
    {"Purchased", ftBoolean, 0, false},
    {"Sold", ftBoolean, 0, false},
    {"Manufactured", ftBoolean, 0, false},
    {"Material", ftBoolean, 0, false},
};
// ItemNo and ItemDescription must each be unique, the description without regard to case. A copied
// item therefore needs both changed before it can be stored.
const TSchemaIndex kItemIndexes[] = {
    {"", "ItemID", ixPrimary | ixUnique, ""},
    {"ItemDescription1", "ItemDescription", ixUnique | ixCaseInsensitive, ""},
    {"ItemTypeID", "ItemTypeID", 0, ""},
    {"InventoryGLAccountID", "InventoryGLAccountID", 0, ""},
    {"InventorySubAccount1ID", "InventorySubAccount1ID", 0, ""},
    {"InventorySubAccount2ID", "InventorySubAccount2ID", 0, ""},
    {"InventorySubAccount3ID", "InventorySubAccount3ID", 0, ""},
    {"COGSGLAccountID", "COGSGLAccountID", 0, ""},
    {"COGSSubAccount1ID", "COGSSubAccount1ID", 0, ""},
    {"COGSSubAccount2ID", "COGSSubAccount2ID", 0, ""},
    {"COGSSubAccount3ID", "COGSSubAccount3ID", 0, ""},
    {"SalesGLAccountID", "SalesGLAccountID", 0, ""},
    {"SalesSubAccount1ID", "SalesSubAccount1ID", 0, ""},
    {"SalesSubAccount2ID", "SalesSubAccount2ID", 0, ""},
    {"SalesSubAccount3ID", "SalesSubAccount3ID", 0, ""},
    {"ItemNo", "ItemNo", ixUnique, ""},
    {"Purchased", "Purchased", 0, ""},
    {"Sold", "Sold", 0, ""},
    {"Manufactured", "Manufactured", 0, ""},
    {"Material", "Material", 0, ""},
};
// Twelve counters for different tables share this table. IDs and Nos advance separately: the IDs
// are integer keys, while numbers such as PurchaseOrderNo or ReceiptNo are stored as text in their
// own tables.
const TSchemaColumn kItemCtlColumns[] = {
    {"NextItemNo", ftInteger, 0, false},          {"NextItemID", ftInteger, 0, false},
    {"NextInvAdjustmentID", ftInteger, 0, false}, {"NextInvReceiptID", ftInteger, 0, false},
    {"NextInvReceiptNo", ftInteger, 0, false},    {"NextPurchaseOrderID", ftInteger, 0, false},
    {"NextPurchaseOrderNo", ftInteger, 0, false}, {"NextVItemID", ftInteger, 0, false},
    {"NextMfgOrderID", ftInteger, 0, false},      {"NextMfgOrderNo", ftInteger, 0, false},
    {"NextMfgReceiptID", ftInteger, 0, false},    {"NextMfgReceiptNo", ftInteger, 0, false},
};
// ItemID is the item made and MaterialItemID an item used up in it; both are IDs of Item. A
// material may itself have rows here, so the structure can be several levels deep and code that
// follows it needs guarding against cycles.
const TSchemaColumn kItemMtlColumns[] = {
    {"ItemID", ftInteger, 0, false},   {"Seq", ftInteger, 0, false},   {"MaterialItemID", ftInteger, 0, false},
    {"UtopianQty", ftFloat, 0, false}, {"WastePC", ftFloat, 0, false},
};
const TSchemaIndex kItemMtlIndexes[] = {
    {"", "ItemID;Seq", ixPrimary | ixUnique, ""},
    {"MaterialItemID", "MaterialItemID", 0, ""},
};
// Hours per ResourceID for making an item. The same Task width of 40 returns in MOrdRes and
// MRecRes, so the text passes unshortened from item to order to receipt.
const TSchemaColumn kItemResColumns[] = {
    {"ItemID", ftInteger, 0, false}, {"Seq", ftInteger, 0, false},  {"ResourceID", ftInteger, 0, false},
    {"Hours", ftFloat, 0, false},    {"Task", ftString, 40, false},
};
const TSchemaIndex kItemResIndexes[] = {
    {"", "ItemID;Seq", ixPrimary | ixUnique, ""},
    {"ResourceID", "ResourceID", 0, ""},
};
// CostingMethod and Inventory are set on the type, so a change here affects every item with this
// ItemTypeID.
const TSchemaColumn kItemTypeColumns[] = {
    {"ItemTypeID", ftInteger, 0, false},
    {"TypeName", ftString, 40, false},
    {"Inventory", ftBoolean, 0, false},
    {"CostingMethod", ftSmallint, 0, false},
};
const TSchemaIndex kItemTypeIndexes[] = {
    {"", "ItemTypeID", ixPrimary | ixUnique, ""},
    {"TypeName1", "TypeName", ixUnique | ixCaseInsensitive, ""},
};
// The columns from VendorID to PaymentID can point to the document behind the entry, and GLHist
// has the same six with the same types. JVAmount belongs to the header; the amounts per account
// are JVDet.GLAmount.
const TSchemaColumn kJVColumns[] = {
    {"JVID", ftInteger, 0, false},        {"GLYear", ftSmallint, 0, false},
    {"GLPeriod", ftSmallint, 0, false},   {"JVNumber", ftInteger, 0, false},
    {"Source", ftString, 2, false},       {"TransType", ftString, 3, false},
    {"TransDate", ftDate, 0, false},      {"TransDescription", ftString, 60, false},
    {"VendorID", ftInteger, 0, false},    {"APInvoiceID", ftInteger, 0, false},
    {"ChequeID", ftInteger, 0, false},    {"CustomerID", ftInteger, 0, false},
    {"ARInvoiceID", ftInteger, 0, false}, {"PaymentID", ftInteger, 0, false},
    {"JVAmount", ftCurrency, 0, false},   {"Posted", ftBoolean, 0, false},
    {"AutoReverse", ftBoolean, 0, false},
};
// JVNumber is unique only within a year and period: number 12 may stand in periods 3 and 4 but not
// twice in period 3. Code that looks for a number must give the period too. The descending twin
// has the same key without the unique option, since the first index already enforces it.
const TSchemaIndex kJVIndexes[] = {
    {"", "JVID", ixPrimary | ixUnique, ""},
    {"Source", "Source", 0, ""},
    {"TransType", "TransType", 0, ""},
    {"JVNumber", "JVNumber", 0, ""},
    {"Posted", "Posted", 0, ""},
    {"PeriodJVNumber", "GLYear;GLPeriod;JVNumber", ixUnique, ""},
    {"PeriodJVNumberDESC", "GLYear;GLPeriod;JVNumber", ixDescending, "GLYear;GLPeriod;JVNumber"},
};
const TSchemaColumn kJVCtlColumns[] = {
    {"NextJVID", ftInteger, 0, false},
    {"NextJVNumber", ftInteger, 0, false},
};
// Holds the account side of an entry; date, period and source are only in JV under the same JVID.
const TSchemaColumn kJVDetColumns[] = {
    {"JVID", ftInteger, 0, false},          {"Seq", ftInteger, 0, false},
    {"GLAccountID", ftInteger, 0, false},   {"SubAccount1ID", ftInteger, 0, false},
    {"SubAccount2ID", ftInteger, 0, false}, {"SubAccount3ID", ftInteger, 0, false},
    {"GLAmount", ftCurrency, 0, false},
};
const TSchemaIndex kJVDetIndexes[] = {
    {"", "JVID;Seq", ixPrimary | ixUnique, ""}, {"GLAccountID", "GLAccountID", 0, ""},
    {"SubAccount1ID", "SubAccount1ID", 0, ""},  {"SubAccount2ID", "SubAccount2ID", 0, ""},
    {"SubAccount3ID", "SubAccount3ID", 0, ""},
};
// A single graphic column without a key: rows here cannot be told apart by any ID.
const TSchemaColumn kLogoColumns[] = {
    {"Logo", ftGraphic, 0, false},
};
// An order makes one item, so ItemID and QtyOrdered stand in the header, unlike SOrder and POrder,
// which put them in detail tables. QtyReceived beside QtyOrdered shows the remainder: 50 ordered
// and 20 received leaves 30.
const TSchemaColumn kMOrderColumns[] = {
    {"OrderID", ftInteger, 0, false},
    {"MfgOrderNo", ftString, 10, false},
    {"OrderDate", ftDate, 0, false},
    {"RequestedReceiptDate", ftDate, 0, false},
    {"OrderStatus", ftSmallint, 0, false},
    {"BillofMtlPrinted", ftBoolean, 0, false},
    {"ItemID", ftInteger, 0, false},
    {"QtyOrdered", ftFloat, 0, false},
    {"QtyReceived", ftFloat, 0, false},
    {"Comments", ftMemo, 0, false},
    {"NumberOfReceipts", ftSmallint, 0, false},
};
const TSchemaIndex kMOrderIndexes[] = {
    {"", "OrderID", ixPrimary | ixUnique, ""},
    {"MfgOrderNo", "MfgOrderNo", ixUnique, ""},
    {"OrderStatus", "OrderStatus", 0, ""},
    {"RequestedReceiptDate", "RequestedReceiptDate", 0, ""},
    {"OrderDateMfgOrderNoDESC", "OrderDate;MfgOrderNo", ixDescending, "OrderDate;MfgOrderNo"},
    {"BillofMtlPrinted", "BillofMtlPrinted", 0, ""},
};
// The order has material lines of its own, separate from ItemMtl, so a later change to the item's
// list does not by itself change an order already written.
const TSchemaColumn kMOrdMtlColumns[] = {
    {"OrderID", ftInteger, 0, false},  {"Seq", ftInteger, 0, false},   {"MaterialItemID", ftInteger, 0, false},
    {"QtyOrdered", ftFloat, 0, false}, {"WastePC", ftFloat, 0, false},
};
const TSchemaIndex kMOrdMtlIndexes[] = {
    {"", "OrderID;Seq", ixPrimary | ixUnique, ""},
    {"MaterialItemID", "MaterialItemID", 0, ""},
};
const TSchemaColumn kMOrdResColumns[] = {
    {"OrderID", ftInteger, 0, false},    {"Seq", ftInteger, 0, false},  {"ResourceID", ftInteger, 0, false},
    {"HoursOrdered", ftFloat, 0, false}, {"Task", ftString, 40, false},
};
const TSchemaIndex kMOrdResIndexes[] = {
    {"", "OrderID;Seq", ixPrimary | ixUnique, ""},
    {"ResourceID", "ResourceID", 0, ""},
};
// OrderID here belongs to MOrder, as the MfgOrderNo beside it shows; in IReceipt the same name
// goes with a purchase order. Equal OrderID values in the two receipt tables are unrelated.
const TSchemaColumn kMReceiptColumns[] = {
    {"ReceiptID", ftInteger, 0, false},  {"ReceiptNo", ftString, 10, false}, {"GLYear", ftSmallint, 0, false},
    {"GLPeriod", ftSmallint, 0, false},  {"ReceiptDate", ftDate, 0, false},  {"OrderID", ftInteger, 0, false},
    {"MfgOrderNo", ftString, 10, false}, {"ItemID", ftInteger, 0, false},    {"WarehouseID", ftInteger, 0, false},
    {"QtyReceived", ftFloat, 0, false},  {"Posted", ftBoolean, 0, false},
};
// MfgOrderNo is not unique here, though it is in MOrder, so one order can come in over several
// receipts.
const TSchemaIndex kMReceiptIndexes[] = {
    {"", "ReceiptID", ixPrimary | ixUnique, ""},
    {"OrderID", "OrderID", 0, ""},
    {"MfgOrderNo", "MfgOrderNo", 0, ""},
    {"ReceiptNo", "ReceiptNo", 0, ""},
    {"ItemID", "ItemID", 0, ""},
    {"WarehouseID", "WarehouseID", 0, ""},
    {"ReceiptDateReceiptNoDESC", "ReceiptDate;ReceiptNo", ixDescending, "ReceiptDate;ReceiptNo"},
    {"ReceiptDate", "ReceiptDate", 0, ""},
    {"Posted", "Posted", 0, ""},
};
// Completes the chain of planned, ordered and used quantities: ItemMtl.UtopianQty,
// MOrdMtl.QtyOrdered and QtyUsed. Comparing actual with planned use means joining over OrderID in
// MReceipt.
const TSchemaColumn kMRecMtlColumns[] = {
    {"ReceiptID", ftInteger, 0, false},
    {"Seq", ftInteger, 0, false},
    {"MaterialItemID", ftInteger, 0, false},
    {"QtyUsed", ftFloat, 0, false},
};
const TSchemaIndex kMRecMtlIndexes[] = {
    {"", "ReceiptID;Seq", ixPrimary | ixUnique, ""},
    {"MaterialItemID", "MaterialItemID", 0, ""},
};
const TSchemaColumn kMRecResColumns[] = {
    {"ReceiptID", ftInteger, 0, false}, {"Seq", ftInteger, 0, false},  {"ResourceID", ftInteger, 0, false},
    {"HoursUsed", ftFloat, 0, false},   {"Task", ftString, 40, false},
};
const TSchemaIndex kMRecResIndexes[] = {
    {"", "ReceiptID;Seq", ixPrimary | ixUnique, ""},
    {"ResourceID", "ResourceID", 0, ""},
};
// Lines name the vendor's item by VItemID, not ItemID; VendItem leads from there to the stock item
// and its QtyPerVItem. Five ordered at twelve per vendor item come to 60 stock units.
const TSchemaColumn kPOrdDetColumns[] = {
    {"OrderID", ftInteger, 0, false},   {"Seq", ftInteger, 0, false},        {"QtyOrdered", ftFloat, 0, false},
    {"QtyReceived", ftFloat, 0, false}, {"Completed", ftBoolean, 0, false},  {"VItemID", ftInteger, 0, false},
    {"UnitCost", ftCurrency, 0, false}, {"ItemOvDesc", ftString, 40, false},
};
const TSchemaIndex kPOrdDetIndexes[] = {
    {"", "OrderID;Seq", ixPrimary | ixUnique, ""},
    {"VItemID", "VItemID", 0, ""},
};
const TSchemaColumn kPOrderColumns[] = {
    {"OrderID", ftInteger, 0, false},           {"PurchaseOrderNo", ftString, 10, false},
    {"OrderedBy", ftString, 10, false},         {"OrderDate", ftDate, 0, false},
    {"RequestedReceiptDate", ftDate, 0, false}, {"VendorID", ftInteger, 0, false},
    {"WarehouseID", ftInteger, 0, false},       {"CarrierID", ftInteger, 0, false},
    {"FrtPaymentMethod", ftSmallint, 0, false}, {"OrderStatus", ftSmallint, 0, false},
    {"Printed", ftBoolean, 0, false},           {"Comments", ftMemo, 0, false},
    {"OrderAmount", ftCurrency, 0, false},      {"NumberOfReceipts", ftSmallint, 0, false},
};
// PurchaseOrderNo is text, so within one OrderDate the descending index puts 99 before 100.
const TSchemaIndex kPOrderIndexes[] = {
    {"", "OrderID", ixPrimary | ixUnique, ""},
    {"PurchaseOrderNo", "PurchaseOrderNo", ixUnique, ""},
    {"VendorID", "VendorID", 0, ""},
    {"WarehouseID", "WarehouseID", 0, ""},
    {"CarrierID", "CarrierID", 0, ""},
    {"OrderStatus", "OrderStatus", 0, ""},
    {"RequestedReceiptDate", "RequestedReceiptDate", 0, ""},
    {"OrderDatePOrderNoDESC", "OrderDate;PurchaseOrderNo", ixDescending, "OrderDate;PurchaseOrderNo"},
    {"Printed", "Printed", 0, ""},
};
const TSchemaColumn kPriceColumns[] = {
    {"PriceListID", ftInteger, 0, false},
    {"ItemID", ftInteger, 0, false},
    {"UnitPrice", ftCurrency, 0, false},
};
// An item has at most one price per list, and a missing row means that the list has no price for
// it. The ItemID index finds the item's prices over all lists.
const TSchemaIndex kPriceIndexes[] = {
    {"", "PriceListID;ItemID", ixPrimary | ixUnique, ""},
    {"ItemID", "ItemID", 0, ""},
};
const TSchemaColumn kPriceLstColumns[] = {
    {"PriceListID", ftInteger, 0, false},
    {"PriceListName", ftString, 30, false},
};
const TSchemaIndex kPriceLstIndexes[] = {
    {"", "PriceListID", ixPrimary | ixUnique, ""},
    {"PriceListName1", "PriceListName", ixUnique | ixCaseInsensitive, ""},
};
const TSchemaColumn kResourceColumns[] = {
    {"ResourceID", ftInteger, 0, false},
    {"ResourceName", ftString, 40, false},
    {"StandardCostHr", ftCurrency, 0, false},
};
const TSchemaIndex kResourceIndexes[] = {
    {"", "ResourceID", ixPrimary | ixUnique, ""},
    {"ResourceName1", "ResourceName", ixUnique | ixCaseInsensitive, ""},
};
// From LastName to Notes the columns match CContact and VContact in name, type and size, but
// SalesmanID is a plain integer, not an ftAutoInc like ContactID there.
const TSchemaColumn kSalesmanColumns[] = {
    {"SalesmanID", ftInteger, 0, false},     {"LastName", ftString, 30, false},
    {"FirstName", ftString, 30, false},      {"JobTitle", ftString, 40, false},
    {"BusinessPhone", ftString, 20, false},  {"BusinessPhoneExt", ftString, 10, false},
    {"BusinessPhone2", ftString, 20, false}, {"BusinessPhone2Ext", ftString, 10, false},
    {"HomePhone", ftString, 20, false},      {"Fax", ftString, 20, false},
    {"Cellular", ftString, 20, false},       {"Pager", ftString, 20, false},
    {"EMail", ftString, 40, false},          {"Notes", ftMemo, 0, false},
};
// Unlike the contact tables, first and last name together must be unique here, ignoring case, so
// two salesmen of the same name need some difference in spelling.
const TSchemaIndex kSalesmanIndexes[] = {
    {"", "SalesmanID", ixPrimary | ixUnique, ""},
    {"FullName", "LastName;FirstName", ixUnique | ixCaseInsensitive, ""},
};
// As with IRecDet, the line has no item column; OrderID leads to the sales order whose SOrdDet
// lines carry the ItemID.
const TSchemaColumn kShipDetColumns[] = {
    {"ShipmentID", ftInteger, 0, false}, {"Seq", ftInteger, 0, false},        {"OrderID", ftInteger, 0, false},
    {"QtyShipped", ftFloat, 0, false},   {"UnitPrice", ftCurrency, 0, false}, {"ItemOvDesc", ftString, 40, false},
    {"LotNo", ftString, 10, false},
};
const TSchemaIndex kShipDetIndexes[] = {
    {"", "ShipmentID;Seq", ixPrimary | ixUnique, ""},
};
// The invoice is noted by its text InvoiceNo, not by ARInvoiceID, so a join to ARInv goes through
// the unique InvoiceNo index there. Renumbering an invoice would break that link.
const TSchemaColumn kShipmentColumns[] = {
    {"ShipmentID", ftInteger, 0, false},
    {"OrderID", ftInteger, 0, false},
    {"OrderNo", ftString, 10, false},
    {"CustomerID", ftInteger, 0, false},
    {"InvoiceNo", ftString, 10, false},
    {"ShippedDate", ftDate, 0, false},
    {"WarehouseID", ftInteger, 0, false},
    {"CarrierID", ftInteger, 0, false},
    {"FrtPaymentMethod", ftSmallint, 0, false},
    {"Description", ftString, 60, false},
    {"GLPeriod", ftSmallint, 0, false},
    {"GLYear", ftSmallint, 0, false},
    {"Posted", ftBoolean, 0, false},
    {"BillOfLadingPrinted", ftBoolean, 0, false},
};
const TSchemaIndex kShipmentIndexes[] = {
    {"", "ShipmentID", ixPrimary | ixUnique, ""},
    {"OrderID", "OrderID", 0, ""},
    {"OrderNo", "OrderNo", 0, ""},
    {"CustomerID", "CustomerID", 0, ""},
    {"WarehouseID", "WarehouseID", 0, ""},
    {"CarrierID", "CarrierID", 0, ""},
    {"InvoiceNo", "InvoiceNo", 0, ""},
    {"ShippedDateOrderNoDESC", "ShippedDate;OrderNo", ixDescending, "ShippedDate;OrderNo"},
    {"Posted", "Posted", 0, ""},
    {"BillOfLadingPrinted", "BillOfLadingPrinted", 0, ""},
};
// DefaultShipto is a plain boolean on each address. No index limits a customer to one default, so
// code that sets it on one address has to clear it on the others.
const TSchemaColumn kShiptoColumns[] = {
    {"ShiptoID", ftInteger, 0, false},           {"CustomerID", ftInteger, 0, false},
    {"ShipToName", ftString, 40, false},         {"ShipToAddressLine1", ftString, 35, false},
    {"ShipToAddressLine2", ftString, 35, false}, {"ShipToCity", ftString, 35, false},
    {"ShipToStateProv", ftString, 20, false},    {"ShipToZipCode", ftString, 10, false},
    {"ShipToCountry", ftString, 20, false},      {"DefaultShipto", ftBoolean, 0, false},
};
const TSchemaIndex kShiptoIndexes[] = {
    {"", "ShiptoID", ixPrimary | ixUnique, ""},
    {"CustomerID", "CustomerID", 0, ""},
    {"CustomerIDShipToName", "CustomerID;ShipToName", ixCaseInsensitive, ""},
};
// QtyOrdered, QtyShipped and Completed are stored separately, so a line can be closed with less
// shipped than ordered, such as 8 of 10.
const TSchemaColumn kSOrdDetColumns[] = {
    {"OrderID", ftInteger, 0, false},    {"Seq", ftInteger, 0, false},       {"QtyOrdered", ftFloat, 0, false},
    {"QtyShipped", ftFloat, 0, false},   {"Completed", ftBoolean, 0, false}, {"ItemID", ftInteger, 0, false},
    {"UnitPrice", ftCurrency, 0, false}, {"TaxCodes", ftString, 3, false},   {"ItemOvDesc", ftString, 40, false},
};
const TSchemaIndex kSOrdDetIndexes[] = {
    {"", "OrderID;Seq", ixPrimary | ixUnique, ""},
    {"ItemID", "ItemID", 0, ""},
};
// The tax and taxable amount columns repeat those of ARInv with the same names and types, as does
// the 60-character Description. An order can thus be carried over to an invoice column by column;
// alter them in both tables.
const TSchemaColumn kSOrderColumns[] = {
    {"OrderID", ftInteger, 0, false},
    {"OrderNo", ftString, 10, false},
    {"OrderDate", ftDate, 0, false},
    {"RequestedShipDate", ftDate, 0, false},
    {"CustomerID", ftInteger, 0, false},
    {"ShiptoID", ftInteger, 0, false},
    {"PurchaseOrderNo", ftString, 10, false},
    {"CarrierID", ftInteger, 0, false},
    {"FrtPaymentMethod", ftSmallint, 0, false},
    {"OrderStatus", ftSmallint, 0, false},
    {"PkSlipPrinted", ftBoolean, 0, false},
    {"Description", ftString, 60, false},
    {"OrderAmount", ftCurrency, 0, false},
    {"Tax1ID", ftInteger, 0, false},
    {"Tax2ID", ftInteger, 0, false},
    {"Tax1Code", ftString, 1, false},
    {"Tax2Code", ftString, 1, false},
    {"Tax1Rate", ftFloat, 0, false},
    {"Tax2Rate", ftFloat, 0, false},
    {"TaxableAmount1", ftCurrency, 0, false},
    {"TaxableAmount2", ftCurrency, 0, false},
    {"TaxableAmount3", ftCurrency, 0, false},
    {"TaxableAmtCode1", ftString, 1, false},
    {"TaxableAmtCode2", ftString, 1, false},
    {"TaxableAmtCode3", ftString, 1, false},
    {"NumberOfShipments", ftSmallint, 0, false},
};
const TSchemaIndex kSOrderIndexes[] = {
    {"", "OrderID", ixPrimary | ixUnique, ""},
    {"OrderNo", "OrderNo", ixUnique, ""},
    {"CustomerID", "CustomerID", 0, ""},
    {"CarrierID", "CarrierID", 0, ""},
    {"OrderStatus", "OrderStatus", 0, ""},
    {"RequestedShipDate", "RequestedShipDate", 0, ""},
    {"OrderDateOrderNoDESC", "OrderDate;OrderNo", ixDescending, "OrderDate;OrderNo"},
    {"PkSlipPrinted", "PkSlipPrinted", 0, ""},
};
// TaxCode is one character long, the width of Tax1Code and Tax2Code in ARInv and SOrder. It has no
// unique index, so two taxes may use the same code.
const TSchemaColumn kTaxColumns[] = {
    {"TaxID", ftInteger, 0, false}, {"TaxName", ftString, 20, true},        {"Rate", ftFloat, 0, true},
    {"TaxCode", ftString, 1, true}, {"TaxDescription", ftString, 20, true}, {"TaxGLAccountID", ftInteger, 0, true},
};
const TSchemaIndex kTaxIndexes[] = {
    {"", "TaxID", ixPrimary | ixUnique, ""},
    {"TaxName1", "TaxName", ixUnique | ixCaseInsensitive, ""},
    {"TaxGLAccountID", "TaxGLAccountID", 0, ""},
};
// Every right is its own boolean column, not a bit in a mask. A new right therefore needs a new
// column here, and existing company tables must gain it before code can bind the field by name.
const TSchemaColumn kUsersColumns[] = {
    {"UserName", ftString, 30, false},
    {"Password", ftString, 30, false},
    {"Security", ftBoolean, 0, false},
    {"YourCompany", ftBoolean, 0, false},
    {"Banks", ftBoolean, 0, false},
    {"BankBook", ftBoolean, 0, false},
    {"BankRec", ftBoolean, 0, false},
    {"Currencies", ftBoolean, 0, false},
    {"PackRepair", ftBoolean, 0, false},
    {"Import", ftBoolean, 0, false},
    {"Vendors", ftBoolean, 0, false},
    {"APInvoices", ftBoolean, 0, false},
    {"APCheques", ftBoolean, 0, false},
    {"VendorTypes", ftBoolean, 0, false},
    {"APReports", ftBoolean, 0, false},
    {"Customers", ftBoolean, 0, false},
    {"ARInvoices", ftBoolean, 0, false},
    {"ARPayments", ftBoolean, 0, false},
    {"Salesmen", ftBoolean, 0, false},
    {"CustomerTypes", ftBoolean, 0, false},
    {"Items", ftBoolean, 0, false},
    {"PriceLists", ftBoolean, 0, false},
    {"Prices", ftBoolean, 0, false},
    {"Taxes", ftBoolean, 0, false},
    {"ARReports", ftBoolean, 0, false},
    {"GLAccounts", ftBoolean, 0, false},
    {"JVs", ftBoolean, 0, false},
    {"GLBudget", ftBoolean, 0, false},
    {"GLBalances", ftBoolean, 0, false},
    {"GLHistory", ftBoolean, 0, false},
    {"GLReports", ftBoolean, 0, false},
    {"ItemTypes", ftBoolean, 0, false},
    {"Warehouses", ftBoolean, 0, false},
    {"PhysicalCount", ftBoolean, 0, false},
    {"InvAdjustments", ftBoolean, 0, false},
    {"InvTotals", ftBoolean, 0, false},
    {"InvHistory", ftBoolean, 0, false},
    {"InvReports", ftBoolean, 0, false},
    {"SalesHistory", ftBoolean, 0, false},
    {"SalesReports", ftBoolean, 0, false},
    {"SalesOrders", ftBoolean, 0, false},
    {"Shipments", ftBoolean, 0, false},
    {"Carriers", ftBoolean, 0, false},
    {"SOReports", ftBoolean, 0, false},
    {"PurchaseOrders", ftBoolean, 0, false},
    {"InvReceipts", ftBoolean, 0, false},
    {"POReports", ftBoolean, 0, false},
    {"VendorItems", ftBoolean, 0, false},
    {"MfgOrders", ftBoolean, 0, false},
    {"MfgReceipts", ftBoolean, 0, false},
    {"Resources", ftBoolean, 0, false},
    {"MfgReports", ftBoolean, 0, false},
};
// UserName is the key itself, with no separate integer ID, so renaming a user changes the key and
// code that kept the old name no longer finds the row.
const TSchemaIndex kUsersIndexes[] = {
    {"", "UserName", ixPrimary | ixUnique, ""},
};
const TSchemaColumn kVBalanceColumns[] = {
    {"VendorID", ftInteger, 0, false},
    {"Balance", ftCurrency, 0, false},
};
const TSchemaIndex kVBalanceIndexes[] = {
    {"", "VendorID", ixPrimary | ixUnique, ""},
};
// Mirrors CContact with VendorID in place of CustomerID; code for one should suit the other if the
// owner column is passed in.
const TSchemaColumn kVContactColumns[] = {
    {"VendorID", ftInteger, 0, false},
    {"ContactID", ftAutoInc, 0, false},
    {"LastName", ftString, 30, false},
    {"FirstName", ftString, 30, false},
    {"JobTitle", ftString, 40, false},
    {"BusinessPhone", ftString, 20, false},
    {"BusinessPhoneExt", ftString, 10, false},
    {"BusinessPhone2", ftString, 20, false},
    {"BusinessPhone2Ext", ftString, 10, false},
    {"HomePhone", ftString, 20, false},
    {"Fax", ftString, 20, false},
    {"Cellular", ftString, 20, false},
    {"Pager", ftString, 20, false},
    {"EMail", ftString, 40, false},
    {"Notes", ftMemo, 0, false},
};
const TSchemaIndex kVContactIndexes[] = {
    {"", "VendorID;ContactID", ixPrimary | ixUnique, ""},
    {"FullName", "LastName;FirstName", ixCaseInsensitive, ""},
    {"VendorIDFullName", "VendorID;LastName;FirstName", ixCaseInsensitive, ""},
};
const TSchemaColumn kVendCtlColumns[] = {
    {"NextVendorNo", ftInteger, 0, false},
    {"NextVendorID", ftInteger, 0, false},
};
// Ties a vendor's item to one of our items. Several rows may share an ItemID, for example two
// vendors of the same part, and Preference can rank them.
const TSchemaColumn kVendItemColumns[] = {
    {"VItemID", ftInteger, 0, false},   {"VItemNo", ftString, 20, false},   {"VItemDescription", ftString, 40, false},
    {"VCost", ftCurrency, 0, false},    {"VCostDate", ftDate, 0, false},    {"VendorID", ftInteger, 0, false},
    {"ItemID", ftInteger, 0, false},    {"QtyPerVItem", ftFloat, 0, false}, {"Preference", ftSmallint, 0, false},
    {"Suspended", ftBoolean, 0, false}, {"Notes", ftMemo, 0, false},
};
// VItemNo is unique only per vendor: two vendors may both use X5. VItemNo1 ignores case but
// VendorIDVItemNo does not, so x5 and X5 are two numbers for one vendor.
const TSchemaIndex kVendItemIndexes[] = {
    {"", "VItemID", ixPrimary | ixUnique, ""},
    {"VItemNo1", "VItemNo", ixCaseInsensitive, ""},
    {"VItemDescription1", "VItemDescription", ixCaseInsensitive, ""},
    {"VendorID", "VendorID", 0, ""},
    {"ItemID", "ItemID", 0, ""},
    {"Preference", "Preference", 0, ""},
    {"VendorIDVItemNo", "VendorID;VItemNo", ixUnique, ""},
};
// DefaultInvDescription has 40 characters and APInv.Description 50, so the default always fits.
// DiscPC has the same type in both tables, but APInv stores a DiscountDate and DueDate where this
// table has numbers of days.
const TSchemaColumn kVendorColumns[] = {
    {"VendorID", ftInteger, 0, false},
    {"VendorNo", ftString, 10, false},
    {"VendorName", ftString, 40, false},
    {"AddressLine1", ftString, 35, false},
    {"AddressLine2", ftString, 35, false},
    {"City", ftString, 35, false},
    {"StateProv", ftString, 20, false},
    {"ZipCode", ftString, 10, false},
    {"Country", ftString, 20, false},
    {"Contact", ftString, 40, false},
    {"Phone", ftString, 20, false},
    {"Fax", ftString, 20, false},
    {"EMail", ftString, 40, false},
    {"WebPage", ftString, 30, false},
    {"Notes", ftMemo, 0, false},
    {"TaxNo", ftString, 12, false},
    {"DefaultInvDescription", ftString, 40, false},
    {"DiscPC", ftFloat, 0, false},
    {"DiscDays", ftSmallint, 0, false},
    {"NetDays", ftSmallint, 0, false},
    {"DelayDays", ftSmallint, 0, false},
    {"CurrencyID", ftInteger, 0, false},
    {"VendorTypeID", ftInteger, 0, false},
    {"Suspended", ftBoolean, 0, false},
};
// VendorNo is unique and case-sensitive; VendorName1 ignores case and allows duplicates, the same
// pattern as in Customer.
const TSchemaIndex kVendorIndexes[] = {
    {"", "VendorID", ixPrimary | ixUnique, ""},
    {"VendorNo", "VendorNo", ixUnique, ""},
    {"VendorName1", "VendorName", ixCaseInsensitive, ""},
    {"CurrencyID", "CurrencyID", 0, ""},
    {"VendorTypeID", "VendorTypeID", 0, ""},
};
const TSchemaColumn kVendTypeColumns[] = {
    {"VendorTypeID", ftInteger, 0, false},
    {"TypeName", ftString, 40, false},
};
const TSchemaIndex kVendTypeIndexes[] = {
    {"", "VendorTypeID", ixPrimary | ixUnique, ""},
    {"TypeName1", "TypeName", ixUnique | ixCaseInsensitive, ""},
};
const TSchemaColumn kWarehseColumns[] = {
    {"WarehouseID", ftInteger, 0, false},    {"WarehouseName", ftString, 20, false},
    {"WHAddressLine1", ftString, 35, false}, {"WHAddressLine2", ftString, 35, false},
    {"WHAddressLine3", ftString, 35, false}, {"WHAddressLine4", ftString, 35, false},
};
const TSchemaIndex kWarehseIndexes[] = {
    {"", "WarehouseID", ixPrimary | ixUnique, ""},
    {"WarehouseName1", "WarehouseName", ixUnique | ixCaseInsensitive, ""},
};

// The master list that binds each table name to its columns and indexes. The lists are passed as
// whole arrays, so a column added above needs no count changed here, but a new table stays unknown
// to both lookups until it has a row. The {} marks the ten tables without indexes. Rows are sorted
// by name ignoring case, for readers only: the search is linear. No name exceeds eight characters.
const TSchemaTable kTables[] = {
    {"APCheq", kAPCheqColumns, kAPCheqIndexes},
    {"APChqCtl", kAPChqCtlColumns, {}},
    {"APInv", kAPInvColumns, kAPInvIndexes},
    {"APInvChq", kAPInvChqColumns, kAPInvChqIndexes},
    {"APInvCtl", kAPInvCtlColumns, {}},
    {"APInvDet", kAPInvDetColumns, kAPInvDetIndexes},
    {"ARInv", kARInvColumns, kARInvIndexes},
    {"ARInvCtl", kARInvCtlColumns, {}},
    {"ARInvDet", kARInvDetColumns, kARInvDetIndexes},
    {"ARInvPmt", kARInvPmtColumns, kARInvPmtIndexes},
    {"ARPmt", kARPmtColumns, kARPmtIndexes},
    {"ARPmtCtl", kARPmtCtlColumns, {}},
    {"Bank", kBankColumns, kBankIndexes},
    {"Carrier", kCarrierColumns, kCarrierIndexes},
    {"CBalance", kCBalanceColumns, kCBalanceIndexes},
    {"CContact", kCContactColumns, kCContactIndexes},
    {"Company", kCompanyColumns, kCompanyIndexes},
    {"Currency", kCurrencyColumns, kCurrencyIndexes},
    {"CustCtl", kCustCtlColumns, {}},
    {"Customer", kCustomerColumns, kCustomerIndexes},
    {"CusType", kCusTypeColumns, kCusTypeIndexes},
    {"FStmt", kFStmtColumns, kFStmtIndexes},
    {"FStmtCtl", kFStmtCtlColumns, {}},
    {"FStmtLAc", kFStmtLAcColumns, kFStmtLAcIndexes},
    {"FStmtLin", kFStmtLinColumns, kFStmtLinIndexes},
    {"FStmtLTo", kFStmtLToColumns, kFStmtLToIndexes},
    {"GLAccnt", kGLAccntColumns, kGLAccntIndexes},
    {"GLAcSub1", kGLAcSub1Columns, kGLAcSub1Indexes},
    {"GLAcSub2", kGLAcSub2Columns, kGLAcSub2Indexes},
    {"GLAcSub3", kGLAcSub3Columns, kGLAcSub3Indexes},
    {"GLActual", kGLActualColumns, kGLActualIndexes},
    {"GLBudget", kGLBudgetColumns, kGLBudgetIndexes},
    {"GLHist", kGLHistColumns, kGLHistIndexes},
    {"IAdjDet", kIAdjDetColumns, kIAdjDetIndexes},
    {"IAdjust", kIAdjustColumns, kIAdjustIndexes},
    {"IBalance", kIBalanceColumns, kIBalanceIndexes},
    {"ICount", kICountColumns, kICountIndexes},
    {"IHist", kIHistColumns, kIHistIndexes},
    {"IRecDet", kIRecDetColumns, kIRecDetIndexes},
    {"IReceipt", kIReceiptColumns, kIReceiptIndexes},
    {"Item", kItemColumns, kItemIndexes},
    {"ItemCtl", kItemCtlColumns, {}},
    {"ItemMtl", kItemMtlColumns, kItemMtlIndexes},
    {"ItemRes", kItemResColumns, kItemResIndexes},
    {"ItemType", kItemTypeColumns, kItemTypeIndexes},
    {"JV", kJVColumns, kJVIndexes},
    {"JVCtl", kJVCtlColumns, {}},
    {"JVDet", kJVDetColumns, kJVDetIndexes},
    {"Logo", kLogoColumns, {}},
    {"MOrder", kMOrderColumns, kMOrderIndexes},
    {"MOrdMtl", kMOrdMtlColumns, kMOrdMtlIndexes},
    {"MOrdRes", kMOrdResColumns, kMOrdResIndexes},
    {"MReceipt", kMReceiptColumns, kMReceiptIndexes},
    {"MRecMtl", kMRecMtlColumns, kMRecMtlIndexes},
    {"MRecRes", kMRecResColumns, kMRecResIndexes},
    {"POrdDet", kPOrdDetColumns, kPOrdDetIndexes},
    {"POrder", kPOrderColumns, kPOrderIndexes},
    {"Price", kPriceColumns, kPriceIndexes},
    {"PriceLst", kPriceLstColumns, kPriceLstIndexes},
    {"Resource", kResourceColumns, kResourceIndexes},
    {"Salesman", kSalesmanColumns, kSalesmanIndexes},
    {"ShipDet", kShipDetColumns, kShipDetIndexes},
    {"Shipment", kShipmentColumns, kShipmentIndexes},
    {"Shipto", kShiptoColumns, kShiptoIndexes},
    {"SOrdDet", kSOrdDetColumns, kSOrdDetIndexes},
    {"SOrder", kSOrderColumns, kSOrderIndexes},
    {"Tax", kTaxColumns, kTaxIndexes},
    {"Users", kUsersColumns, kUsersIndexes},
    {"VBalance", kVBalanceColumns, kVBalanceIndexes},
    {"VContact", kVContactColumns, kVContactIndexes},
    {"VendCtl", kVendCtlColumns, {}},
    {"VendItem", kVendItemColumns, kVendItemIndexes},
    {"Vendor", kVendorColumns, kVendorIndexes},
    {"VendType", kVendTypeColumns, kVendTypeIndexes},
    {"Warehse", kWarehseColumns, kWarehseIndexes},
};

// Compares without regard to case for FindCompanyTable, so apinv finds APInv. Column and index
// lookups do not use it and stay case-sensitive.
bool SameTextNoCase(std::string_view a, std::string_view b) {
  // The size test must come first: std::equal is given only the start of b and would read past its
  // end if b were shorter. APInv and APInvChq already differ here, 5 against 8.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for negative values other than EOF, and a plain char above
           // 127 may be negative, hence the cast to unsigned char.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Matches the exact spelling: in Shipto, ShiptoID is found but ShipToID is not. The pointer refers
// to the entry in the table's own list, so callers neither free nor change it.
const TSchemaColumn* TSchemaTable::FindColumn(std::string_view name) const {
  for (const TSchemaColumn& column : Columns)
    if (name == column.Name)
      return &column;
  // A null result means that the table has no such column; callers must test it before use.
  return nullptr;
}

// Searches by index name, not by key columns: in Bank, BankName1 is found, while BankName, the
// name of the column, gives null. Case counts here as well.
const TSchemaIndex* TSchemaTable::FindIndex(std::string_view name) const {
  for (const TSchemaIndex& index : Indexes)
    if (name == index.Name)
      return &index;
  return nullptr;
}

// Memo and graphic columns are the two types that count. Logo qualifies by its graphic and
// Customer by its two memos, while SOrder, having neither, gives false.
bool TSchemaTable::HasBlobFile() const {
  return std::any_of(Columns.begin(), Columns.end(),
                     [](const TSchemaColumn& c) { return c.Type == ftMemo || c.Type == ftGraphic; });
}

// The span views the constant array, which lives as long as the program, so it may be kept. Its
// order is that of kTables.
std::span<const TSchemaTable> CompanyTables() { return kTables; }

// Accepts a name in any case, such as GLACCNT for GLAccnt, and returns the entry with its proper
// spelling. An unknown or abbreviated name gives null; there is no partial match.
const TSchemaTable* FindCompanyTable(std::string_view name) {
  // The first match wins, so two rows whose names differed only in case would hide the second one.
  for (const TSchemaTable& table : kTables)
    if (SameTextNoCase(name, table.Name))
      return &table;
  return nullptr;
}

}  // namespace qv7
