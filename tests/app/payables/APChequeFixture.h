// A company for the AP cheque tests: the AP invoices' company with the bank
// 1 "Main" of currency 1 on account 100 and the bank 2 "Euro Bank" of
// currency 2 on account 200, a third vendor 10002 of currency 1, and posted
// invoices written as the invoice posting leaves them. Headless; messages
// scripted by each test.
#pragma once

#include <map>
#include <optional>

#include "app/payables/APChequeRecord.h"
#include "tests/app/payables/APInvoiceFixture.h"

namespace qv7test {

class APChequeTest : public APInvoiceTest {
protected:
  void SetUp() override {
    APInvoiceTest::SetUp();
    Put("Bank", {{"BankID", 1}, {"BankName", "Main"}, {"CurrencyID", 1}, {"BankGLAccountID", 100}});
    Put("Bank", {{"BankID", 2}, {"BankName", "Euro Bank"}, {"CurrencyID", 2}, {"BankGLAccountID", 200}});
    AddVendor(10002, "V300", "Cobalt Ltd", 1);
  }

  static plat::TDateTime ChequeDate() { return plat::EncodeDate(2026, 3, 20); }

  // A posted invoice owing Owing, due on the cheque date, with Discount (a
  // null one when absent) until DiscountDate.
  void AddPosted(std::int32_t id, std::int32_t vendor, const std::string& number, double owing,
                 plat::Variant discount = plat::Variant(), std::optional<plat::TDateTime> discountDate = {},
                 bool taken = false, std::int32_t currency = 1) {
    Put("APInv", {{"APInvoiceID", id}, {"VendorID", vendor}, {"InvoiceNo", number},
                  {"InvoiceDate", plat::Variant::Date(InvoiceDate())}, {"DueDate", plat::Variant::Date(ChequeDate())},
                  {"DiscountDate", discountDate ? plat::Variant::Date(*discountDate) : plat::Variant()},
                  {"InvoiceAmount", owing}, {"PaidAmount", 0.0}, {"DiscountAmount", discount},
                  {"DiscountTaken", taken}, {"Owing", owing}, {"GLPeriod", 3}, {"GLYear", 2026}, {"Posted", true},
                  {"CurrencyID", currency}});
  }
  void AddCheque(std::int32_t id, std::int32_t vendor, double amount, bool posted = false, bool isVoid = false,
                 std::int32_t bank = 1) {
    Put("APCheq", {{"ChequeID", id}, {"VendorID", vendor}, {"BankID", bank}, {"GLYear", 2026}, {"GLPeriod", 3},
                   {"ChequeDate", plat::Variant::Date(ChequeDate())}, {"ChequeAmount", amount},
                   {"Reconciled", false}, {"Posted", posted}, {"Void", isVoid}});
  }
  void AddPayment(std::int32_t invoice, std::int32_t cheque, std::int32_t seq, double amount) {
    Put("APInvChq", {{"APInvoiceID", invoice}, {"ChequeID", cheque}, {"Seq", seq}, {"PaymentAmount", amount}});
  }

  qv7::TChequeRunChoice Choice(std::int32_t currency = 1, std::int32_t vendor = 0) {
    return {currency, vendor, ChequeDate(), ChequeDate(), {2026, 3}};
  }

  // Every cheque: ChequeID -> (VendorID, ChequeAmount).
  std::map<std::int32_t, std::pair<std::int32_t, double>> Cheques() {
    std::map<std::int32_t, std::pair<std::int32_t, double>> cheques;
    auto table = Table("APCheq");
    for (table->First(); !table->Eof(); table->Next())
      cheques[table->FieldByName("ChequeID")->AsInteger()] = {table->FieldByName("VendorID")->AsInteger(),
                                                               table->FieldByName("ChequeAmount")->AsFloat()};
    table->Close();
    return cheques;
  }
  // The lines of a cheque: (invoice, Seq, payment).
  std::vector<std::tuple<std::int32_t, std::int32_t, double>> Lines(std::int32_t cheque) {
    std::vector<std::tuple<std::int32_t, std::int32_t, double>> lines;
    for (const qv7::TAPInvChqRecord& line : qv7::ChequeLines(Db(), cheque))
      lines.emplace_back(line.APInvoiceID, line.Seq, line.PaymentAmount.ToDouble());
    return lines;
  }
};

}  // namespace qv7test
