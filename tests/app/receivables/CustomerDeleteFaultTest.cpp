// The customer delete under failing disks and killed processes: a failure
// at any write or flush of the file layer leaves every table file as it
// was, and a process killed while it deletes customers leaves each customer
// whole or gone, with no balance row, contact or ship-to left without it.
#include "app/receivables/CustomerRecord.h"
#include "engine/components/KESTROTable.h"
#include "tests/app/payables/OwnerRows.h"
#include "tests/app/receivables/MastersFixture.h"
#include "tests/support/FaultLoop.h"
#include "tests/support/KillHarness.h"

namespace qv7 {
namespace {

const std::vector<std::string> kCustomerTables = {"Customer", "CContact", "Shipto", "CBalance"};
const std::vector<int> kWhole = {1, 2, 2, 1};

class CustomerDeleteFaultTest : public qv7test::MastersTest {
protected:
  // A customer with two contacts, two ship-tos (ShiptoID 10 * Id and the
  // next) and a balance row, written in one transaction.
  void AddWholeCustomer(std::int32_t id) {
    kestro::TTransaction batch(Db(), kCustomerTables);
    auto customers = Table("Customer");
    customers->Append();
    customers->FieldByName("CustomerID")->SetAsInteger(id);
    customers->FieldByName("CustomerNo")->SetAsString(std::to_string(id));
    customers->FieldByName("CustomerName")->SetAsString("Customer " + std::to_string(id));
    customers->Post();
    auto contacts = Table("CContact");
    auto shiptos = Table("Shipto");
    for (int n = 0; n < 2; ++n) {
      contacts->Append();
      contacts->FieldByName("CustomerID")->SetAsInteger(id);
      contacts->FieldByName("LastName")->SetAsString(n == 0 ? "Ames" : "Bell");
      contacts->Post();
      shiptos->Append();
      shiptos->FieldByName("ShiptoID")->SetAsInteger(id * 10 + n);
      shiptos->FieldByName("CustomerID")->SetAsInteger(id);
      shiptos->FieldByName("ShipToName")->SetAsString(n == 0 ? "Dock" : "Annex");
      shiptos->Post();
    }
    auto balances = Table("CBalance");
    balances->Append();
    balances->FieldByName("CustomerID")->SetAsInteger(id);
    balances->FieldByName("Balance")->SetAsFloat(0);
    balances->Post();
    for (auto* table : {customers.get(), contacts.get(), shiptos.get(), balances.get()})
      table->Close();
    batch.Commit();
  }
  std::map<std::int32_t, std::vector<int>> RowsPerCustomer() {
    return qv7test::RowsPerOwner([&](const std::string& name) { return Table(name); }, kCustomerTables,
                                 "CustomerID");
  }
};

TEST_F(CustomerDeleteFaultTest, AFailureAtAnyWriteOrFlushChangesNoFile) {
  AddWholeCustomer(10000);
  AddWholeCustomer(10001);
  CloseAll();
  const int reported = qv7test::FailEachWrite(
      {.Folder = company,
       .Change = [&] { DeleteCustomer(Db(), 10000); },
       .Done =
           [&] {
             const auto rows = RowsPerCustomer();
             EXPECT_EQ(rows.count(10000), 0u);
             EXPECT_EQ(rows.at(10001), kWhole);
           },
       .Close = [&] { CloseAll(); },
       .Reopen = [&] { Db().Open(); }});
  EXPECT_GT(reported, 0);
  Reopen();
}

TEST_F(CustomerDeleteFaultTest, AKilledProcessLeavesEachCustomerWholeOrGone) {
  for (std::int32_t id = 10000; id < 10040; ++id)
    AddWholeCustomer(id);
  CloseAll();
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Db().Open(); };
  hooks.Round = [&](std::uint32_t round) {
    // Each round deletes a customer and makes it again, so the rounds never run out.
    const std::int32_t id = 10000 + static_cast<std::int32_t>(round % 40);
    DeleteCustomer(Db(), id);
    AddWholeCustomer(id);
  };
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Db().Open();
    for (const auto& [id, counts] : RowsPerCustomer())
      EXPECT_EQ(counts, counts[0] == 0 ? std::vector<int>(4, 0) : kWhole) << "customer " << id;
    CloseAll();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  EXPECT_GT(stats.Rounds, 0);
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the changes";
  Reopen();
}

}  // namespace
}  // namespace qv7
