// A company for the AR invoice posting and list tests: the AR invoice
// company (ARInvoiceFixture.h) with the accounts, currencies and stocked
// items a posting needs, and readers of what a posting wrote.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/app/receivables/ARInvoiceFixture.h"

namespace qv7test {

inline const plat::TDateTime kPostingDay = plat::EncodeDate(2026, 3, 20);
using TVoucher = std::vector<std::pair<std::int32_t, double>>;

// Accounts: 10 receivables, 11 exchange, 20 cost of goods, 21 inventory,
// 30 sales (1 takes the taxes). Currency 4 at 1.5. Items 510 (stocked,
// average 4.00, all accounts), 511 (not stocked), 512 (stocked at a standard
// 2.50, all accounts); 500 is stocked without accounts.
class ARPostingTest : public ARInvoiceTest {
protected:
  void SetUp() override {
    ARInvoiceTest::SetUp();
    AddAccount(10, "1200", "Receivables", 1);
    AddAccount(11, "7900", "Exchange", 4);
    AddAccount(20, "5000", "Cost of goods", 4);
    AddAccount(21, "1300", "Inventory", 1);
    AddAccount(30, "4100", "Product sales", 3);
    for (int currency : {1, 2, 3})
      Update("Currency", "CurrencyID", currency, {{"ARGLAccountID", 10}, {"GainLossExchangeGLAccntID", 11}});
    PutRow("Currency", 4,
           {{"CurrencyName", "Rand"}, {"ExchangeRate", 1.5}, {"ARGLAccountID", 10}, {"GainLossExchangeGLAccntID", 11}});
    PutRow("ItemType", 2, {{"TypeName", "Service"}, {"Inventory", false}, {"CostingMethod", 1}});
    PutRow("ItemType", 3, {{"TypeName", "Standard"}, {"Inventory", true}, {"CostingMethod", 2}});
    const TRow accounts = {{"SalesGLAccountID", 30}, {"COGSGLAccountID", 20}, {"InventoryGLAccountID", 21}};
    auto item = [&](int id, int type, double average, double standard) {
      TRow row = accounts;
      row.insert(row.end(), {{"ItemNo", "B-" + std::to_string(id)},
                             {"ItemTypeID", type},
                             {"WgtAvgCost", average},
                             {"StandardCost", standard},
                             {"Sold", true},
                             {"Suspended", false}});
      PutRow("Item", id, row);
    };
    item(510, 1, 4.0, 9.0);
    item(511, 2, 0.0, 0.0);
    item(512, 3, 7.0, 2.5);
  }

  void Update(const std::string& table, const std::string& key, std::int32_t id, const TRow& values) {
    auto rows = Table(table);
    ASSERT_TRUE(rows->Locate(key, plat::Variant(id), {}));
    rows->Edit();
    for (const auto& [name, value] : values)
      rows->FieldByName(name)->SetAsVariant(value);
    rows->Post();
    rows->Close();
  }

  // A printed invoice of customer 10000 in 3/2026, warehouse 1.
  void AddPrinted(std::int32_t id, const std::vector<TARLine>& lines,
                  std::vector<std::pair<std::string, plat::Variant>> more = {}) {
    more.insert(more.begin(), {"Printed", true});
    AddARInvoice(id, std::to_string(20000 + id), lines, more);
  }

  // A list's posting with its offer (PostAndOffer), run by Mary without the
  // right "JVs": OK is pressed in the posting dialog TDialog, and the
  // voucher posting is refused her. What PostAndOffer returned.
  template <typename TDialog>
  bool PostAsMaryWithoutJVs(const std::function<bool()>& postAndOffer) {
    LogInMary("JVs", false);
    const bool wasActive = qv7::SecurityActive;
    qv7::SecurityActive = true;
    QTimer::singleShot(0, [] {
      if (auto* dialog = dynamic_cast<TDialog*>(QApplication::activeModalWidget()))
        dialog->btnOKClick();
    });
    bool result = false;
    {
      TScriptedMessages script;
      script.Answer("Mary is not allowed access to JVs.", plat::mrOk);
      result = postAndOffer();
    }
    qv7::SecurityActive = wasActive;
    return result;
  }

  bool Posted(std::int32_t id) { return Stored("ARInv", "ARInvoiceID", id, "Posted").AsBoolean(); }
  std::int32_t VoucherOf(std::int32_t id) { return VoucherOfDocument("ARInvoiceID", id); }
  plat::Currency Balance(std::int32_t customer) {
    return Stored("CBalance", "CustomerID", customer, "Balance").AsCurrency();
  }
  double OnHand(std::int32_t item, std::int32_t warehouse, const char* field = "QtyOnHand") {
    auto rows = Table("IBalance");
    const bool found =
        rows->Locate("ItemID;WarehouseID", plat::Variant::Array({plat::Variant(item), plat::Variant(warehouse)}), {});
    const double quantity = found ? rows->FieldByName(field)->AsFloat() : -999;
    rows->Close();
    return quantity;
  }
  // The inventory history rows of an invoice: item -> quantity.
  std::map<std::int32_t, double> SalesOf(std::int32_t id) {
    std::map<std::int32_t, double> sales;
    auto rows = Table("IHist");
    for (rows->First(); !rows->Eof(); rows->Next())
      if (rows->FieldByName("ARInvoiceID")->AsInteger() == id) {
        EXPECT_EQ(rows->FieldByName("TransType")->AsInteger(), 2);
        EXPECT_TRUE(rows->FieldByName("UnitCost")->IsNull());
        EXPECT_EQ(rows->FieldByName("TransDescription")->AsString(), "AR Invoice: " + std::to_string(20000 + id));
        sales[rows->FieldByName("ItemID")->AsInteger()] += rows->FieldByName("Quantity")->AsFloat();
      }
    rows->Close();
    return sales;
  }
  plat::Variant LineCost(std::int32_t id, std::int32_t seq) {
    auto rows = Table("ARInvDet");
    const bool found =
        rows->Locate("ARInvoiceID;Seq", plat::Variant::Array({plat::Variant(id), plat::Variant(seq)}), {});
    const plat::Variant cost = found ? rows->FieldByName("UnitCost")->AsVariant() : plat::Variant();
    rows->Close();
    return cost;
  }
};

}  // namespace qv7test
