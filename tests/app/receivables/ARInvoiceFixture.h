// A company for the AR invoice tests: the masters' company with taxes G
// (5 %), P (7 %), X and Y, the home currency 1 (no rate), currency 2 at
// 1.25 and currency 3 at 1.0000005, price list 1, warehouses 1 and 2, sold
// items 500 (letters GP, 10.00), 501 (X), 502 (Y), 503 (G) and a suspended
// 504, customers 10000 (Tax1 G, Tax2 P, 2 % 10 net 30, a default ship-to)
// and 10001 (an exemption number for Tax1, currency 2). Invoices and lines
// are written as the entry dialog stores them. Headless; messages scripted
// by each test.
#pragma once

#include <string>
#include <vector>

#include "app/receivables/ARInvRecord.h"
#include "engine/components/KESTROTable.h"
#include "tests/app/receivables/MastersFixture.h"

namespace qv7test {

inline plat::Currency Money(double value) { return plat::Currency::FromDouble(value); }

// One stored line: Seq, quantity, item, unit price and letters.
struct TARLine {
  std::int32_t Seq = 0;
  double Quantity = 0;
  std::int32_t Item = 0;
  double Price = 0;
  std::string Codes;
};

class ARInvoiceTest : public MastersTest {
protected:
  void SetUp() override {
    MastersTest::SetUp();
    SetCompany({{"DefaultPeriodPP", 3}, {"DefaultPeriodYYYY", 2026}});
    AddAccount(1, "4000", "Sales", 3);
    struct {
      int Id;
      const char* Code;
      double Rate;
    } taxes[] = {{1, "G", 5.0}, {2, "P", 7.0}, {3, "X", 1.0}, {4, "Y", 2.0}};
    for (const auto& tax : taxes)
      PutRow("Tax", tax.Id,
             {{"TaxName", std::string("Tax ") + tax.Code}, {"TaxCode", tax.Code}, {"Rate", tax.Rate},
              {"TaxDescription", std::string(tax.Code) + "ST"}, {"TaxGLAccountID", 1}});
    PutRow("Currency", 1, {{"CurrencyName", "Dollars"}, {"ExchangeRate", 0.0}});
    PutRow("Currency", 2, {{"CurrencyName", "Euros"}, {"ExchangeRate", 1.25}});
    PutRow("Currency", 3, {{"CurrencyName", "Pounds"}, {"ExchangeRate", 1.0000005}});
    PutRow("PriceLst", 1, {{"PriceListName", "Retail"}});
    PutRow("Warehse", 1, {{"WarehouseName", "Main"}});
    PutRow("Warehse", 2, {{"WarehouseName", "Annex"}});
    PutRow("ItemType", 1, {{"TypeName", "Goods"}, {"Inventory", true}, {"CostingMethod", 1}});
    struct {
      int Id;
      const char* Number;
      const char* Codes;
      bool Suspended;
    } items[] = {{500, "A-1", "GP", false}, {501, "A-2", "X", false}, {502, "A-3", "Y", false},
                 {503, "A-4", "G", false},  {504, "A-5", "G", true}};
    for (const auto& item : items) {
      PutRow("Item", item.Id,
             {{"ItemNo", item.Number}, {"ItemDescription", std::string("Item ") + item.Number},
              {"ItemTypeID", 1}, {"TaxCodes", item.Codes}, {"Sold", true}, {"Suspended", item.Suspended}});
      Put("Price", {{"PriceListID", 1}, {"ItemID", item.Id}, {"UnitPrice", 10.0}});
    }
    PutRow("Customer", 10000,
           {{"CustomerNo", "1001"}, {"CustomerName", "Ames Foods"}, {"Tax1ID", 1}, {"Tax2ID", 2},
            {"Tax1ExemptionNo", ""}, {"Tax2ExemptionNo", ""}, {"PriceListID", 1}, {"CurrencyID", 1},
            {"DiscPC", 2.0}, {"DiscDays", 10}, {"NetDays", 30}, {"Suspended", false}});
    PutRow("Customer", 10001,
           {{"CustomerNo", "1002"}, {"CustomerName", "Bell Euro"}, {"Tax1ID", 1}, {"Tax2ID", 2},
            {"Tax1ExemptionNo", "EX-1"}, {"Tax2ExemptionNo", ""}, {"PriceListID", 1}, {"CurrencyID", 2},
            {"NetDays", 15}, {"Suspended", false}});
    PutRow("Shipto", 70, {{"CustomerID", 10000}, {"ShipToName", "Annex"}, {"DefaultShipto", false}});
    PutRow("Shipto", 71, {{"CustomerID", 10000}, {"ShipToName", "Dock"}, {"DefaultShipto", true}});
  }

  // An unposted invoice of customer 10000 (G 5 %, P 7 %) in period
  // 3/2026 with its lines, its buckets, amount and owing as the rules make
  // them.
  void AddARInvoice(std::int32_t id, const std::string& number, const std::vector<TARLine>& lines,
                    const std::vector<std::pair<std::string, plat::Variant>>& more = {}) {
    auto table = Table("ARInv");
    table->Append();
    std::vector<std::pair<std::string, plat::Variant>> values = {
        {"ARInvoiceID", id},       {"CustomerID", 10000},      {"InvoiceNo", number},
        {"WarehouseID", 1},        {"InvoiceDate", plat::Variant::Date(plat::EncodeDate(2026, 3, 2))},
        {"PaidAmount", 0.0},       {"DiscTakenAmount", 0.0},   {"WriteOffAmount", 0.0},
        {"GLPeriod", 3},           {"GLYear", 2026},           {"Printed", false},
        {"Posted", false},         {"Tax1ID", 1},              {"Tax2ID", 2},
        {"Tax1Code", "G"},         {"Tax2Code", "P"},          {"Tax1Rate", 5.0},
        {"Tax2Rate", 7.0},         {"CurrencyID", 1},          {"InvoiceAmount", 0.0}};
    values.insert(values.end(), more.begin(), more.end());
    for (const auto& [name, value] : values)
      table->FieldByName(name)->SetAsVariant(value);
    qv7::TARTaxes taxes;
    for (const TARLine& line : lines) {
      const plat::Currency amount =
          qv7::ARLineAmount(plat::Variant(line.Quantity), plat::Variant(plat::Currency::FromDouble(line.Price)))
              .AsCurrency();
      taxes = qv7::ApplyARLineChange(*table, {{}, {}, amount, line.Codes}, taxes, qv7::TFourthLetter::Refuse);
    }
    table->Post();
    table->Close();
    auto details = Table("ARInvDet");
    for (const TARLine& line : lines) {
      details->Append();
      details->FieldByName("ARInvoiceID")->SetAsInteger(id);
      details->FieldByName("Seq")->SetAsInteger(line.Seq);
      details->FieldByName("Quantity")->SetAsFloat(line.Quantity);
      details->FieldByName("ItemID")->SetAsInteger(line.Item);
      details->FieldByName("UnitPrice")->SetAsFloat(line.Price);
      details->FieldByName("TaxCodes")->SetAsString(line.Codes);
      details->Post();
    }
    details->Close();
  }

  // The rules every stored invoice keeps: its buckets are the sums of its
  // lines per letter, its amount the lines plus the two taxes, its owing
  // the amount less what was paid. Empty when all hold, else what broke.
  std::string BrokenRules(std::int32_t id) {
    auto invoices = Table("ARInv");
    if (!invoices->Locate("ARInvoiceID", plat::Variant(id), {}))
      return "no invoice";
    const qv7::TARInvDetRecords lines = qv7::StoredARInvLines(Db(), id);
    qv7::TTaxBuckets expected;
    plat::Currency sum;
    for (const qv7::TARInvDetRecord& line : lines) {
      const plat::Currency amount = qv7::ARLineAmount(line.Quantity, line.UnitPrice).AsCurrency();
      sum += amount;
      qv7::MoveLineThroughBuckets(expected, {{}, {}, amount, line.TaxCodes.AsString()}, qv7::TFourthLetter::Refuse);
    }
    const qv7::TTaxBuckets stored = qv7::TTaxBuckets::Read(*invoices);
    std::string broken;
    for (std::size_t i = 0; i < 3; ++i)
      if (stored.Code[i] != expected.Code[i] ||
          (!stored.Code[i].empty() && stored.AmountOf(i) != expected.AmountOf(i)))
        broken += "bucket " + std::to_string(i + 1) + "; ";
    const qv7::TARTaxes taxes = qv7::TaxesOf(*invoices, stored);
    const plat::Currency amount = invoices->FieldByName("InvoiceAmount")->AsCurrency();
    if (amount != sum + taxes.Sum())
      broken += "amount; ";
    if (invoices->FieldByName("Owing")->AsCurrency() !=
        amount - invoices->FieldByName("PaidAmount")->AsCurrency() -
            invoices->FieldByName("DiscTakenAmount")->AsCurrency() -
            invoices->FieldByName("WriteOffAmount")->AsCurrency())
      broken += "owing; ";
    return broken;
  }
};

}  // namespace qv7test
