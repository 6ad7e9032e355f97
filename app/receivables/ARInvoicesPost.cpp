/*
 * Turns printed invoices into ledger entries in two steps: PlanARInvoice works out an invoice's
 * voucher lines and stock movements in memory, then PostARInvoices writes them as one document.
 * Debits are positive and credits negative throughout, and a plan whose lines do not sum to zero
 * raises before anything of that invoice is written. The selection is read without locks, so each
 * invoice is checked again once the run holds them. Planning and writing share the run's table
 * cursors, which is why ranges are cancelled and rows located again between the steps.
 */
#include "app/receivables/ARInvoicesPost.h"

#include <optional>
#include <string>

#include "app/inventory/InventoryLedger.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/JVRecord.h"
#include "app/payables/APInvoicesPost.h"
#include "app/receivables/ARInvRecord.h"
#include "app/receivables/ARInvoiceForm.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/FormatSettings.h"

namespace qv7 {

namespace {

// Covers the tables written for one invoice. A new write in that step needs its table added here
// to be rolled back with the rest.
const std::vector<std::string> kARPostingTables = {"JVCtl", "JV",       "JVDet", "ARInv",
                                                   "ARInvDet", "CBalance", "IHist", "IBalance"};

// A stocked line as the inventory ledger and the line's UnitCost take it.
struct TARStockedLine {
  // Together with the invoice's ID, finds the detail line again when its UnitCost is written.
  std::int32_t Seq = 0;
  std::int32_t ItemID = 0;
  double Quantity = 0;
  plat::Currency UnitCost;
};

// One invoice's effects as worked out, under the run's locks, before any is
// written.
struct TARInvoicePlan {
  std::int32_t ARInvoiceID = 0;
  std::int32_t CustomerID = 0;
  std::string InvoiceNo;
  plat::Currency InvoiceAmount;
  TPeriod Period;
  // Stays 0 when the invoice has no currency or its currency row is not found; the amounts are
  // then left unconverted.
  double Rate = 0;
  bool SOInvoice = false;
  std::int32_t WarehouseID = 0;
  // Dates the stock movements, whereas the voucher carries the day of the run.
  plat::Variant InvoiceDate;
  TJVDetRecords Lines;
  plat::Currency JVAmount;  // the sum of the positive lines
  std::vector<TARStockedLine> Stocked;
};

// The tables the plan reads.
struct TARPlanTables {
  // References to the run's own tables, so planning moves their cursors.
  kestro::TKESTROTable& Lines;
  kestro::TKESTROTable& Items;
  kestro::TKESTROTable& ItemTypes;
  kestro::TKESTROTable& Currencies;
  kestro::TKESTROTable& Taxes;
};

// Keeps a missing subaccount distinct from one with the number 0.
std::optional<std::int32_t> ARPostingSub(plat::TDataSet& row, const std::string& field) {
  const plat::TField* sub = row.FieldByName(field);
  if (sub->IsNull())
    return std::nullopt;
  return sub->AsInteger();
}

// A voucher line on the account (and subaccounts) Prefix names in Row
// ("Sales": SalesGLAccountID, SalesSubAccount1ID..3ID); no row reads as
// account 0 without subaccounts.
TJVDetRecord ARPostingLine(plat::TDataSet* row, const std::string& prefix, plat::Currency amount) {
  TJVDetRecord line;
  // The amount is set even without a row: a line on account 0 still counts towards the voucher's
  // balance.
  line.GLAmount = amount;
  if (!row)
    return line;
  line.GLAccountID = row->FieldByName(prefix + "GLAccountID")->AsInteger();
  for (int i = 0; i < 3; ++i)
    line.SubAccountID[static_cast<std::size_t>(i)] = ARPostingSub(*row, prefix + "SubAccount" + std::to_string(i + 1) + "ID");
  return line;
}

TJVDetRecord ARAccountLine(std::int32_t account, plat::Currency amount) {
  TJVDetRecord line;
  line.GLAccountID = account;
  line.GLAmount = amount;
  return line;
}

// The account of Field in the row of Table whose KeyField holds the invoice's
// KeyField; 0 when there is none.
std::int32_t ARLookUpAccount(kestro::TKESTROTable& table, const char* keyField, plat::TDataSet& invoice,
                             const char* invoiceField, const char* field) {
  // A result of 0 does not drop the amount; the caller still adds its line, on account 0.
  const plat::TField* key = invoice.FieldByName(invoiceField);
  if (key->IsNull() || !table.Locate(keyField, plat::Variant(key->AsInteger()), {}))
    return 0;
  return table.FieldByName(field)->AsInteger();
}

// Builds the plan from the invoice's current row without writing. Sales and taxes are credited
// through the rate, the receivables line takes the invoice amount as stored, and the exchange line
// closes the gap between them.
TARInvoicePlan PlanARInvoice(plat::TDataSet& invoice, TARPlanTables& t) {
  TARInvoicePlan plan;
  plan.ARInvoiceID = invoice.FieldByName("ARInvoiceID")->AsInteger();
  plan.CustomerID = invoice.FieldByName("CustomerID")->AsInteger();
  plan.InvoiceNo = invoice.FieldByName("InvoiceNo")->AsString();
  plan.InvoiceAmount = invoice.FieldByName("InvoiceAmount")->AsCurrency();
  plan.Period = {invoice.FieldByName("GLYear")->AsInteger(), invoice.FieldByName("GLPeriod")->AsInteger()};
  plan.SOInvoice = invoice.FieldByName("SOInvoice")->AsBoolean();
  plan.WarehouseID = invoice.FieldByName("WarehouseID")->AsInteger();
  plan.InvoiceDate = invoice.FieldByName("InvoiceDate")->AsVariant();
  std::int32_t receivables = 0, gainLoss = 0;
  const plat::TField* currencyID = invoice.FieldByName("CurrencyID");
  if (!currencyID->IsNull() && t.Currencies.Locate("CurrencyID", plat::Variant(currencyID->AsInteger()), {})) {
    plan.Rate = t.Currencies.FieldByName("ExchangeRate")->AsFloat();
    receivables = t.Currencies.FieldByName("ARGLAccountID")->AsInteger();
    gainLoss = t.Currencies.FieldByName("GainLossExchangeGLAccntID")->AsInteger();
  }
  // Rates 0 and 1 both mean no conversion, so no difference arises.
  const bool convert = plan.Rate != 0 && plan.Rate != 1;
  plat::Currency difference;
  // A credit (sales, taxes) converted at the rate; the difference kept for
  // the exchange line.
  auto credit = [&](plat::Currency amount) {
    // At rate 1.5 an amount of 100.00 gives a credit of -150.00 and adds 50.00 to the difference;
    // with the receivables line of 100.00 the three sum to zero. The difference is taken from the
    // rounded credit, so rounding cannot unbalance the voucher.
    if (!convert)
      return -amount;
    const plat::Currency converted = ARRound2(static_cast<long double>(plan.Rate) * (-amount).ToLongDouble());
    difference += -converted - amount;
    return converted;
  };

  // The range gives only the leading key, so it relies on the "ARInvoiceID;Seq" index chosen when
  // the table was opened.
  t.Lines.SetRange({plat::Variant(plan.ARInvoiceID)}, {plat::Variant(plan.ARInvoiceID)});
  for (t.Lines.First(); !t.Lines.Eof(); t.Lines.Next()) {
    const plat::TField* itemID = t.Lines.FieldByName("ItemID");
    const double quantity = t.Lines.FieldByName("Quantity")->AsFloat();
    const plat::Currency extension =
        ARLineAmount(t.Lines.FieldByName("Quantity")->AsVariant(), t.Lines.FieldByName("UnitPrice")->AsVariant())
            .AsCurrency();
    // Leaves Items on the line's item; the code below reads accounts and cost from that row.
    const bool itemFound = !itemID->IsNull() && t.Items.Locate("ItemID", plat::Variant(itemID->AsInteger()), {});
    plan.Lines.push_back(ARPostingLine(itemFound ? &t.Items : nullptr, "Sales", credit(extension)));
    // Lines without an item, or whose type is not marked Inventory, end with their sales line.
    if (!itemFound || t.Items.FieldByName("ItemTypeID")->IsNull() ||
        !t.ItemTypes.Locate("ItemTypeID", plat::Variant(t.Items.FieldByName("ItemTypeID")->AsInteger()), {}) ||
        !t.ItemTypes.FieldByName("Inventory")->AsBoolean())
      continue;
    TARStockedLine stocked;
    stocked.Seq = t.Lines.FieldByName("Seq")->AsInteger();
    stocked.ItemID = itemID->AsInteger();
    stocked.Quantity = quantity;
    // Costing method 1 takes the weighted average cost, any other value the standard cost.
    stocked.UnitCost = t.Items.FieldByName(t.ItemTypes.FieldByName("CostingMethod")->AsInteger() == 1
                                               ? "WgtAvgCost"
                                               : "StandardCost")
                           ->AsCurrency();
    // Added before the account check, so an item lacking either account still moves stock and gets
    // its UnitCost, only without cost lines.
    plan.Stocked.push_back(stocked);
    if (t.Items.FieldByName("COGSGLAccountID")->AsInteger() == 0 ||
        t.Items.FieldByName("InventoryGLAccountID")->AsInteger() == 0)
      continue;
    // Cost is not converted at the invoice's rate. 3 units at 4.25 give 12.75 to cost of goods and
    // -12.75 to inventory; a negative quantity reverses both. The pair cancels out and cannot
    // affect the balance.
    const plat::Currency cost = ARRound2(static_cast<long double>(quantity) * stocked.UnitCost.ToLongDouble());
    if (cost == plat::Currency())
      continue;
    plan.Lines.push_back(ARPostingLine(&t.Items, "COGS", cost));
    plan.Lines.push_back(ARPostingLine(&t.Items, "Inventory", -cost));
  }
  // Lifted because the posting step locates lines in this same table.
  t.Lines.CancelRange();

  const TARTaxes taxes = TaxesOf(invoice, TTaxBuckets::Read(invoice));
  for (const auto& [tax, field] : {std::pair{taxes.Tax1, "Tax1ID"}, std::pair{taxes.Tax2, "Tax2ID"}})
    if (tax != plat::Currency())
      plan.Lines.push_back(ARAccountLine(ARLookUpAccount(t.Taxes, "TaxID", invoice, field, "TaxGLAccountID"),
                                         credit(tax)));
  // The exchange line must follow the taxes, since each call of credit may still add to the
  // difference.
  plan.Lines.push_back(ARAccountLine(receivables, plan.InvoiceAmount));
  if (difference != plat::Currency())
    plan.Lines.push_back(ARAccountLine(gainLoss, difference));

  plat::Currency sum;
  std::int32_t seq = 0;
  // Numbers the lines from 1 and totals the debits. A sale of 100.00 with tax of 5.00 and cost of
  // 40.00 has debits of 105.00 and 40.00, so JVAmount is 145.00 while the sum is zero.
  for (TJVDetRecord& line : plan.Lines) {
    line.Seq = ++seq;
    sum += line.GLAmount;
    if (line.GLAmount > plat::Currency())
      plan.JVAmount += line.GLAmount;
  }
  // The stored amount is meant to be the lines and taxes; a voucher that
  // does not balance would put the ledger out by the difference.
  if (sum != plat::Currency())
    throw plat::Exception("Unable to post invoice '" + plan.InvoiceNo + "'...\rIts journal voucher does not balance (out by " +
                          plat::CurrToStr(sum, plat::UserFormatSettings()) + ")");
  return plan;
}

}  // namespace

std::vector<std::int32_t> PrintedUnpostedARInvoices(const kestro::TKESTRODatabase& database) {
  auto invoices = LedgerTable(database, "tblARInvSelect", "ARInv.DAT");
  invoices->Open();
  std::vector<std::int32_t> ids;
  // The field pointers are fetched once and follow the cursor from row to row.
  plat::TField* posted = invoices->FieldByName("Posted");
  plat::TField* printed = invoices->FieldByName("Printed");
  plat::TField* id = invoices->FieldByName("ARInvoiceID");
  for (invoices->First(); !invoices->Eof(); invoices->Next())
    if (!posted->AsBoolean() && printed->AsBoolean())
      ids.push_back(id->AsInteger());
  invoices->Close();
  return ids;
}

TARInvPostingResult PostARInvoices(kestro::TKESTRODatabase& database, const std::vector<std::int32_t>& ids,
                                   plat::TDateTime today, const TPostingProgress& progress) {
  TARInvPostingResult result;
  // An empty selection returns before the window check and before any lock is taken.
  if (ids.empty())
    return result;
  RefuseWhileWindowOpen("frmARInvoice", kARInvoiceCaption);
  TPostingRun run(database);
  run.Progress = progress;
  // Keep this order of locking: runs that took the tables in different orders could each hold what
  // the other waits for.
  kestro::TKESTROTable& counter = run.OpenExclusive("tblJVCtl", "JVCtl.DAT", kJVControlQuestion);
  kestro::TKESTROTable& invoices = run.OpenLocked("tblARInv", "ARInv.DAT", kLockInvoicesQuestion);
  kestro::TKESTROTable& balances = run.OpenLocked("tblCBalance", "CBalance.DAT", kLockCBalanceQuestion);
  kestro::TKESTROTable& stock = run.OpenLocked("tblIBalance", "IBalance.DAT", kLockIBalanceQuestion);
  run.LocksTaken();
  invoices.SetIndexFieldNames("ARInvoiceID");
  balances.SetIndexFieldNames("CustomerID");
  stock.SetIndexFieldNames("ItemID;WarehouseID");
  kestro::TKESTROTable& currencies = run.Open("tblCurrency", "Currency.DAT", "CurrencyID");
  kestro::TKESTROTable& taxes = run.Open("tblTax", "Tax.DAT", "TaxID");
  kestro::TKESTROTable& itemTypes = run.Open("tblItemType", "ItemType.DAT", "ItemTypeID");
  kestro::TKESTROTable& items = run.Open("tblItem", "Item.DAT", "ItemID");
  kestro::TKESTROTable& lines = run.Open("tblARInvDet", "ARInvDet.DAT", "ARInvoiceID;Seq");
  kestro::TKESTROTable& headers = run.Open("tblJV", "JV.DAT");
  // A second handle on JV.DAT, ordered by period and voucher number, has its own position, so
  // searching it does not move the handle the headers use.
  kestro::TKESTROTable& numbered = run.Open("tblJV2", "JV.DAT");
  numbered.SetIndexName("PeriodJVNumber");
  kestro::TKESTROTable& voucherLines = run.Open("tblJVDet", "JVDet.DAT");
  kestro::TKESTROTable& history = run.Open("tblIHist", "IHist.DAT");
  TInventoryLedger ledger(history, stock, nullptr);
  TARPlanTables planTables{lines, items, itemTypes, currencies, taxes};

  for (const std::int32_t id : ids) {
    // The selection was read before the locks: another workstation may
    // have posted, unmarked or deleted an invoice of it since.
    if (!invoices.Locate("ARInvoiceID", plat::Variant(id), {}) || invoices.FieldByName("Posted")->AsBoolean() ||
        !invoices.FieldByName("Printed")->AsBoolean()) {
      // Skipped invoices still advance the progress. An ID given twice ends here the second time,
      // as it is posted by then: {7, 7} gives one posted and one skipped.
      ++result.Skipped;
      if (progress.Step)
        progress.Step();
      continue;
    }
    // Planned outside the document, so an unbalanced invoice stops the run with none of its own
    // writes begun.
    const TARInvoicePlan plan = PlanARInvoice(invoices, planTables);
    run.Document(kARPostingTables, [&] {
      if (!invoices.Locate("ARInvoiceID", plat::Variant(id), {}))
        plat::DatabaseError("Invoice not found");
      invoices.Edit();
      invoices.FieldByName("Posted")->SetAsBoolean(true);
      invoices.FieldByName("ExchangeRate")->SetAsFloat(plan.Rate);
      invoices.Post();
      // Raised by the same unconverted amount that the voucher's receivables line carries.
      AddToBalance(balances, "CustomerID", plan.CustomerID, plan.InvoiceAmount);

      AppendPostingVoucher({counter, numbered, headers, voucherLines},
                           {.Period = plan.Period, .Source = "AR", .TransType = "Inv", .TransDate = today,
                            .Description = "AR Invoice " + plan.InvoiceNo, .PartyField = "CustomerID",
                            .PartyID = plan.CustomerID, .DocumentField = "ARInvoiceID", .DocumentID = plan.ARInvoiceID,
                            .JVAmount = plan.JVAmount},
                           plan.Lines);

      for (const TARStockedLine& line : plan.Stocked) {
        // A detail line no longer found is passed over; its sale is still written below.
        if (lines.Locate("ARInvoiceID;Seq", plat::Variant::Array({plat::Variant(id), plat::Variant(line.Seq)}), {})) {
          lines.Edit();
          lines.FieldByName("UnitCost")->SetAsCurrency(line.UnitCost);
          lines.Post();
        }
      }
      for (const TARStockedLine& line : plan.Stocked) {
        TInvMovement sale;
        sale.ItemID = line.ItemID;
        sale.WarehouseID = plan.WarehouseID;
        sale.Period = plan.Period;
        sale.TransType = ittSale;
        sale.TransDate = plan.InvoiceDate;
        sale.Quantity = line.Quantity;
        sale.Description = "AR Invoice: " + plan.InvoiceNo;
        sale.SourceID = plan.ARInvoiceID;
        ledger.Write(sale);
        // For these invoices the quantity also leaves QtyShippedNotYetUpd: a line of 5 lowers it
        // by 5.
        if (plan.SOInvoice)
          ledger.MoveBalance(line.ItemID, plan.WarehouseID, "QtyShippedNotYetUpd", -line.Quantity);
      }
    });
    // Reached only when the whole document went through; an error leaves the loop, and later
    // invoices are not tried.
    ++result.Posted;
  }
  run.Finish();
  return result;
}

}  // namespace qv7
