// A company for the AP invoice tests: the payables' company with accounts
// 1 (payables), 5 (gain/loss), 100 and 200, the home currency 1 (no rate),
// currency 2 at 1.25 and currency 3 at 1.5 (both with gain/loss account 5),
// vendors 10000 and 10001, and invoices written as the entry window stores
// them. Headless; messages scripted by each test.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/payables/APInvoiceForm.h"
#include "tests/app/payables/PayablesFixture.h"

namespace qv7test {

// The fault loops of the AP invoice changes fail every third write or
// flush by default, every one with QV7_AP_ALL_FAULTS set.
inline std::uint64_t APFaultStride() { return std::getenv("QV7_AP_ALL_FAULTS") ? 1 : 3; }

// One distribution line: account and amount.
using TInvLine = std::pair<std::int32_t, double>;

class APInvoiceTest : public PayablesTest {
protected:
  void SetUp() override {
    PayablesTest::SetUp();
    AddAccount(1, "2000", "Payables", 2);
    AddAccount(5, "7900", "Exchange", 4);
    AddAccount(100, "5100", "Supplies", 4);
    AddAccount(200, "5200", "Freight", 4);
    AddRatedCurrency(1, "Dollars", 0, 0);
    AddRatedCurrency(2, "Euros", 1.25, 5);
    AddRatedCurrency(3, "Pounds", 1.5, 5);
    AddVendor(10000, "V100", "Acme Supply", 1);
    AddVendor(10001, "V200", "Bolt \"Best\" Co", 2);
  }

  void AddRatedCurrency(std::int32_t id, const std::string& name, double rate, std::int32_t gainLoss) {
    Put("Currency", {{"CurrencyID", id}, {"CurrencyName", name}, {"ExchangeRate", rate}, {"APGLAccountID", 1},
                     {"APDiscGLAccountID", 1}, {"ARGLAccountID", 1}, {"ARDiscGLAccountID", 1},
                     {"GainLossExchangeGLAccntID", gainLoss}});
  }

  // An unposted invoice of period 3/2026 dated 1 March 2026, its lines Seq
  // 1, 2, ... (or the given Seqs), owing its amount.
  void AddInvoice(std::int32_t id, std::int32_t vendor, const std::string& number, double amount,
                  const std::vector<TInvLine>& lines, plat::Variant currency = 1, int period = 3,
                  std::vector<std::int32_t> seqs = {}) {
    Put("APInv", {{"APInvoiceID", id}, {"VendorID", vendor}, {"InvoiceNo", number},
                  {"Description", "Invoice " + number}, {"InvoiceDate", plat::Variant::Date(InvoiceDate())},
                  {"DueDate", plat::Variant::Date(InvoiceDate() + 30)}, {"InvoiceAmount", amount},
                  {"PaidAmount", 0.0}, {"Owing", amount}, {"GLPeriod", period}, {"GLYear", 2026},
                  {"Posted", false}, {"DiscountTaken", false}, {"CurrencyID", currency}});
    auto table = Table("APInvDet");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      table->Append();
      table->FieldByName("APInvoiceID")->SetAsInteger(id);
      table->FieldByName("Seq")->SetAsInteger(seqs.empty() ? static_cast<std::int32_t>(i + 1) : seqs[i]);
      table->FieldByName("GLAccountID")->SetAsInteger(lines[i].first);
      table->FieldByName("GLAmount")->SetAsFloat(lines[i].second);
      table->Post();
    }
    table->Close();
  }

  // Vendor 10000 offers 2 % within 10 days, due in 30, described "Supplies".
  void GiveDiscountTerms() {
    auto vendors = Table("Vendor");
    vendors->Locate("VendorID", plat::Variant(10000), {});
    vendors->Edit();
    vendors->FieldByName("DiscPC")->SetAsFloat(2.0);
    vendors->FieldByName("DiscDays")->SetAsInteger(10);
    vendors->FieldByName("DelayDays")->SetAsInteger(30);
    vendors->FieldByName("DefaultInvDescription")->SetAsString("Supplies");
    vendors->Post();
    vendors->Close();
  }
  // A distribution line typed into an entry window.
  static void AddLine(qv7::TfrmAPInvoice& form, std::int32_t account, double amount) {
    plat::TDataSet& lines = form.tblAPInvDet();
    lines.Append();
    lines.FieldByName("GLAccountID")->SetAsInteger(account);
    lines.FieldByName("GLAmount")->SetAsFloat(amount);
    lines.Post();
  }

  static plat::TDateTime InvoiceDate() { return plat::EncodeDate(2026, 3, 1); }

  // The stored lines of an invoice in Seq order.
  qv7::TJVDetRecords InvoiceLines(std::int32_t id) {
    auto table = Table("APInvDet");
    table->SetIndexFieldNames("APInvoiceID;Seq");
    table->SetRange({plat::Variant(id)}, {plat::Variant(id)});
    qv7::TJVDetRecords lines = qv7::ReadLines(*table, "APInvoiceID");
    table->Close();
    return lines;
  }

  // The JVID of the voucher of an invoice, 0 when it has none.
  std::int32_t VoucherOf(std::int32_t invoice) { return VoucherOfDocument("APInvoiceID", invoice); }

  void CloseAll() {
    Company().Close();
    Db().CloseDataSets();
    Db().Close();
  }
  void Reopen() {
    Db().Open();
    Company().Open();
  }
};

}  // namespace qv7test
