// The sample company's AR invoices as the invoice dialog meets them: each
// invoice's buckets and taxes, recomputed from its lines by the record's
// rules, equal the stored ones, and the next invoice takes 12 and "10263"
// (the dialog's numbering).
#include <gtest/gtest.h>

#include "app/ledger/EntrySupport.h"
#include "app/receivables/ARInvRecord.h"
#include "tests/app/sample_import/SampleFixture.h"

namespace qv7 {
namespace {

class SampleARInvoicesTest : public qv7test::TSampleBuilds {};

TEST_F(SampleARInvoicesTest, EveryInvoiceKeepsTheBucketRulesAndTheNextTakes10263) {
  const std::string folder = dir.File("Company");
  qv7test::fs::create_directories(folder);
  qv7test::TSampleFolder company(folder, "ARInvoices");
  company.CreateTables();
  company.Build(qv7test::BuildOn(2025, 2, 10, true));
  kestro::TKESTRODatabase& db = company.Database();
  int invoices = 0;
  auto headers = LedgerTable(db, "tblSampleARInv", "ARInv.DAT");
  headers->Open();
  for (headers->First(); !headers->Eof(); headers->Next(), ++invoices) {
    SCOPED_TRACE("invoice " + headers->FieldByName("InvoiceNo")->AsString());
    TTaxBuckets recomputed;
    plat::Currency lines;
    for (const TARInvDetRecord& line : StoredARInvLines(db, headers->FieldByName("ARInvoiceID")->AsInteger())) {
      const plat::Currency amount = ARLineAmount(line.Quantity, line.UnitPrice).AsCurrency();
      lines += amount;
      EXPECT_TRUE(MoveLineThroughBuckets(recomputed, {{}, {}, amount, line.TaxCodes.AsString()},
                                         TFourthLetter::Refuse));
    }
    const TTaxBuckets stored = TTaxBuckets::Read(*headers);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(stored.Code[i], recomputed.Code[i]) << "bucket " << i + 1;
      EXPECT_EQ(stored.AmountOf(i), recomputed.AmountOf(i)) << "bucket " << i + 1;
    }
    EXPECT_EQ(headers->FieldByName("InvoiceAmount")->AsCurrency(), lines + TaxesOf(*headers, stored).Sum());
  }
  headers->Close();
  EXPECT_GT(invoices, 1);
  const TARInvNumbers next = TakeARInvoiceNumbers(db);
  EXPECT_EQ(next.ARInvoiceID, 12);
  EXPECT_EQ(next.InvoiceNo, "10263");
}

}  // namespace
}  // namespace qv7
