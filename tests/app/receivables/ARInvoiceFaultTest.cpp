// Cancel's restore of an invoice's lines under failing disks and killed
// processes: a failure at any write or flush leaves every table file as it
// was (and the dialog open in its edit, with the error), and a process
// killed while it edits and cancels invoices leaves each invoice's lines
// whole, never half put back.
#include "app/receivables/ARInvoiceForm.h"
#include "engine/library/system/FaultFileLayer.h"
#include "tests/app/receivables/ARInvoiceFixture.h"
#include "tests/support/FaultLoop.h"
#include "tests/support/KillHarness.h"

namespace qv7 {
namespace {

class ARInvoiceFaultTest : public qv7test::ARInvoiceTest {
protected:
  // Invoice ID with three lines (Seq 1, 2, 5) as stored by the dialog.
  void AddThreeLineInvoice(std::int32_t id) {
    AddARInvoice(id, std::to_string(10000 + id),
                 {{1, 1, 500, 10.0, "GP"}, {2, 2, 501, 12.5, "X"}, {5, 3, 503, 7.25, "G"}});
  }
  // What an edit stores before its Cancel: every line's quantity raised
  // by 10, and two more lines, Seq 6 and 7.
  void EditEveryLine(std::int32_t id) {
    auto lines = Table("ARInvDet");
    lines->SetIndexFieldNames("ARInvoiceID;Seq");
    lines->SetRange({plat::Variant(id)}, {plat::Variant(id)});
    for (lines->First(); !lines->Eof(); lines->Next()) {
      lines->Edit();
      lines->FieldByName("Quantity")->SetAsFloat(lines->FieldByName("Quantity")->AsFloat() + 10);
      lines->Post();
    }
    lines->CancelRange();
    for (std::int32_t seq : {6, 7}) {
      lines->Append();
      lines->FieldByName("ARInvoiceID")->SetAsInteger(id);
      lines->FieldByName("Seq")->SetAsInteger(seq);
      lines->FieldByName("Quantity")->SetAsFloat(seq);
      lines->FieldByName("ItemID")->SetAsInteger(503);
      lines->FieldByName("UnitPrice")->SetAsFloat(1.0);
      lines->FieldByName("TaxCodes")->SetAsString("G");
      lines->Post();
    }
    lines->Close();
  }
};

TEST_F(ARInvoiceFaultTest, AFailureAtAnyWriteOrFlushOfTheRestoreChangesNoFile) {
  AddThreeLineInvoice(7);
  AddThreeLineInvoice(8);
  const TARInvDetRecords stored = StoredARInvLines(Db(), 7);
  EditEveryLine(7);
  {
    // The dialog's Cancel meeting the first failing write stays open, the
    // header still in edit, and shows nothing but the error.
    TfrmARInvoice* form = new TfrmARInvoice(*window);
    form->setObjectName(QStringLiteral("frmARInvoice"));
    ASSERT_TRUE(form->OpenInvoice(7));
    form->tblARInvDet().Last();
    form->tblARInvDet().Delete();  // the snapshot: the three and the two
    kestro::TFaultFileLayer faults;
    {
      kestro::TScopedOSFileLayer scope(faults);
      faults.FailCall(kestro::OS_CALL_WRITE | kestro::OS_CALL_FLUSH, 1);
      EXPECT_NE(qv7test::MessageOf([&] { form->btnCancelClick(); }), "");
    }
    EXPECT_EQ(form->tblARInv().State(), plat::dsEdit);
    EXPECT_EQ(StoredARInvLines(Db(), 7).size(), 4u) << "the failed restore changed nothing";
    EXPECT_NE(StoredARInvLines(Db(), 7)[0], stored[0]);
    delete form;
  }
  CloseAll();
  const int reported = qv7test::FailEachWrite(
      {.Folder = company,
       .Change = [&] { RestoreARInvLines(Db(), 7, stored); },
       .Done =
           [&] {
             EXPECT_EQ(StoredARInvLines(Db(), 7), stored);
             EXPECT_EQ(StoredARInvLines(Db(), 8).size(), 3u);
           },
       .Close = [&] { CloseAll(); },
       .Reopen = [&] { Db().Open(); }});
  EXPECT_GT(reported, 0);
  Reopen();
}

TEST_F(ARInvoiceFaultTest, AKilledProcessLeavesEachInvoicesLinesWhole) {
  constexpr std::int32_t kInvoices = 6;
  for (std::int32_t id = 1; id <= kInvoices; ++id)
    AddThreeLineInvoice(id);
  std::map<std::int32_t, TARInvDetRecords> stored, edited;
  for (std::int32_t id = 1; id <= kInvoices; ++id) {
    stored[id] = StoredARInvLines(Db(), id);
    kestro::TTransaction edit(Db(), {"ARInvDet"});  // rolled back as it ends
    EditEveryLine(id);
    edited[id] = StoredARInvLines(Db(), id);
  }
  CloseAll();
  qv7test::TKillHooks hooks;
  hooks.SetUp = [&] { Db().Open(); };
  hooks.Round = [&](std::uint32_t round) {
    // An edit changes every line and adds two (as one step here, so that
    // what a kill leaves is either before or after it), then its Cancel
    // puts the stored three back.
    const std::int32_t id = 1 + static_cast<std::int32_t>(round % kInvoices);
    kestro::TTransaction edit(Db(), {"ARInvDet"});
    EditEveryLine(id);
    edit.Commit();
    RestoreARInvLines(Db(), id, stored[id]);
  };
  int editsLeft = 0;
  hooks.Judge = [&](const qv7test::TKillStats&) {
    Db().Open();
    for (std::int32_t id = 1; id <= kInvoices; ++id) {
      TARInvDetRecords lines = StoredARInvLines(Db(), id);
      if (lines == edited[id]) {
        // Killed with the dialog still open, before its Cancel: the lines
        // it had stored stay, as they would for another user to see; they
        // are removed as the next Cancel would.
        ++editsLeft;
        RestoreARInvLines(Db(), id, stored[id]);
        lines = StoredARInvLines(Db(), id);
      }
      EXPECT_EQ(lines, stored[id]) << "invoice " << id;
      EXPECT_EQ(BrokenRules(id), "") << "invoice " << id;
    }
    CloseAll();
  };
  const qv7test::TKillStats stats = qv7test::RunKilledChildren({}, hooks);
  EXPECT_GT(stats.Rounds, 0);
  EXPECT_GT(stats.InsideARound, 0) << "kills must come inside the changes";
  Reopen();
}

}  // namespace
}  // namespace qv7
