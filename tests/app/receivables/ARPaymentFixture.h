// A company for the AR payment tests: the AR posting company
// (ARPostingFixture.h) with a bank (account 40) per currency, discounts
// allowed (41) and a default write-off account (42) on currencies 1 and 4,
// subaccount 1 "E" (7), customer 10002 in currency 4 (rate 1.5), posted
// invoices and payments written as the entry window stores them, and
// readers of what a payment posting wrote.
#pragma once

#include <string>
#include <vector>

#include "app/receivables/ARPmtRecord.h"
#include "tests/app/receivables/ARPostingFixture.h"

namespace qv7test {

inline const plat::TDateTime kInvoiceDay = plat::EncodeDate(2026, 3, 2);

// One application line as a test writes it.
struct TPmtLine {
  TPmtLine(std::int32_t invoice, std::optional<double> payment, std::optional<double> discount = {},
           std::optional<double> writeOff = {}, std::optional<std::int32_t> account = {}, std::int32_t seq = 0)
      : Invoice(invoice), Payment(payment), Discount(discount), WriteOff(writeOff), Account(account), Seq(seq) {}
  std::int32_t Invoice = 0;
  std::optional<double> Payment;
  std::optional<double> Discount;
  std::optional<double> WriteOff;
  std::optional<std::int32_t> Account;
  std::int32_t Seq = 0;  // 0: the line's place, from 1
};

class ARPaymentTest : public ARPostingTest {
protected:
  void SetUp() override {
    ARPostingTest::SetUp();
    AddAccount(40, "1000", "Bank", 1);
    AddAccount(41, "4900", "Discounts allowed", 4);
    AddAccount(42, "6900", "Bad debts", 4);
    AddSub(1, 7, "E", "East");
    for (int currency : {1, 4})
      Update("Currency", "CurrencyID", currency, {{"ARDiscGLAccountID", 41}, {"DfltWriteOffGLAccountID", 42}});
    PutRow("Bank", 1, {{"BankName", "Main"}, {"CurrencyID", 1}, {"BankGLAccountID", 40}});
    PutRow("Bank", 2, {{"BankName", "Cape"}, {"CurrencyID", 4}, {"BankGLAccountID", 40}});
    PutRow("Customer", 10002,
           {{"CustomerNo", "1003"}, {"CustomerName", "Cape Rand"}, {"CurrencyID", 4}, {"Suspended", false}});
  }

  // A posted invoice "I<id>" of Customer dated 2 March 2026 in 3/2026,
  // owing all of Amount.
  void AddPostedInvoice(std::int32_t id, double amount, std::int32_t customer = 10000, double discPC = 0,
                        int discDays = 0) {
    Put("ARInv", {{"ARInvoiceID", id},
                  {"CustomerID", customer},
                  {"InvoiceNo", "I" + std::to_string(id)},
                  {"InvoiceDate", plat::Variant::Date(kInvoiceDay)},
                  {"GLYear", 2026},
                  {"GLPeriod", 3},
                  {"InvoiceAmount", amount},
                  {"PaidAmount", 0.0},
                  {"DiscTakenAmount", 0.0},
                  {"WriteOffAmount", 0.0},
                  {"Owing", amount},
                  {"DiscPC", discPC},
                  {"DiscDays", discDays},
                  {"Printed", true},
                  {"Posted", true}});
  }

  // An unposted payment of Customer on Bank in 3/2026 with its lines.
  void AddPayment(std::int32_t id, const std::string& chequeNo, double amount, const std::vector<TPmtLine>& lines,
                  std::int32_t customer = 10000, std::int32_t bank = 1,
                  plat::TDateTime date = plat::EncodeDate(2026, 3, 12)) {
    Put("ARPmt", {{"PaymentID", id},
                  {"ChequeNo", chequeNo},
                  {"CustomerID", customer},
                  {"BankID", bank},
                  {"GLYear", 2026},
                  {"GLPeriod", 3},
                  {"PaymentDate", plat::Variant::Date(date)},
                  {"ChequeAmount", amount},
                  {"Posted", false},
                  {"Reconciled", false}});
    auto table = Table("ARInvPmt");
    std::int32_t seq = 0;
    for (const TPmtLine& line : lines) {
      ++seq;
      qv7::TARInvPmtRecord record;
      record.ARInvoiceID = line.Invoice;
      record.PaymentID = id;
      record.Seq = line.Seq != 0 ? line.Seq : seq;
      auto money = [](const std::optional<double>& value) {
        return value ? plat::Variant(Money(*value)) : plat::Variant::Null();
      };
      record.PaymentAmount = money(line.Payment);
      record.DiscTakenAmount = money(line.Discount);
      record.WriteOffAmount = money(line.WriteOff);
      record.WriteOffGLAccountID = line.Account ? plat::Variant(*line.Account) : plat::Variant::Null();
      qv7::AppendPaymentLine(*table, record);
    }
    table->Close();
  }

  bool PaymentPosted(std::int32_t id) { return Stored("ARPmt", "PaymentID", id, "Posted").AsBoolean(); }
  std::int32_t PaymentVoucher(std::int32_t id) { return VoucherOfDocument("PaymentID", id); }
  plat::Currency InvoiceField(std::int32_t id, const char* field) {
    return Stored("ARInv", "ARInvoiceID", id, field).AsCurrency();
  }
};

}  // namespace qv7test
