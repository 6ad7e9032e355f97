// AR invoices against a second workstation (a forked child with its own
// engine): a posting run by it between the posting dialog and its OK posts
// nothing twice; invoices it holds locked end the print run at its lock with
// Cancel only, nothing printed or marked; and rows it holds or deletes
// between the print and the marking are named, the others still marked.
#include <QLabel>
#include <map>

#include "app/receivables/ARInvoicesPost.h"
#include "app/receivables/ARInvoicesPostForm.h"
#include "app/receivables/ARInvoicesPrintForm.h"
#include "app/shell/main/QV7Form.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/core/sessions/DataSession.h"
#include "tests/app/receivables/ARPostingFixture.h"
#include "tests/platform/report/RecordingPrinter.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TableTestSupport.h"

namespace qv7 {
namespace {

using qv7test::TScriptedMessages;

// Another workstation on table ARInv of Path: holds the table locked
// (Record 0) or the Record-th row (in the table's order) locked, until it
// is killed.
std::unique_ptr<qv7test::TChildProcess> HoldARInvElsewhere(const std::string& path, int record) {
  return std::make_unique<qv7test::TChildProcess>([path, record] {
    try {
      kestro::TDataEngine& engine = qv7test::ChildEngine(false);
      qv7test::UseShortLockWaits(engine.Settings);
      kestro::TDataSession* session = engine.CreateSession();
      auto* cursor = new kestro::TDataCursor(*session->OpenDataDirectory("Other", path, false));  // kept until exit
      cursor->SetTableName("ARInv");
      cursor->OpenCursor();
      if (record == 0) {
        cursor->LockTable();
        return 'S';
      }
      std::vector<std::uint8_t> buffer = cursor->NewRecordBuffer();
      cursor->SetToBegin();
      for (int i = 0; i < record; ++i)
        if (cursor->GetNextRecord(buffer.data()) != 0)
          return 'N';
      cursor->GetCurRecord(buffer.data(), true);
      return 'S';
    } catch (...) {
      return 'X';
    }
  });
}

// Scripted answers that, on the question text Trigger, first run Action
// (what another workstation does while the question is open).
class TMessagesWithHook : public TScriptedMessages {
public:
  TMessagesWithHook(std::string trigger, std::function<void()> action)
      : trigger_(std::move(trigger)), action_(std::move(action)) {}
  plat::TModalResult MessageBox(const plat::TMessageRequest& request) override {
    if (request.Text == trigger_ && action_)
      std::exchange(action_, nullptr)();
    return TScriptedMessages::MessageBox(request);
  }

private:
  std::string trigger_;
  std::function<void()> action_;
};

class AROtherStationTest : public qv7test::ARPostingTest {
protected:
  void SetUp() override {
    ARPostingTest::SetUp();
    TfrmARInvoicesPrint::NewPrinter = [this](const std::string& name) {
      return std::make_unique<qv7test::TRecordingPrinter>(jobs, name, 1);
    };
  }
  void TearDown() override {
    TfrmARInvoicesPrint::NewPrinter = nullptr;
    ARPostingTest::TearDown();
  }
  bool Printed(std::int32_t id) { return Stored("ARInv", "ARInvoiceID", id, "Printed").AsBoolean(); }
  // A print dialog shown over the selection (one invoice when Id is given).
  std::unique_ptr<TfrmARInvoicesPrint> PrintDialog(std::int32_t id = 0) {
    auto dialog = std::make_unique<TfrmARInvoicesPrint>(*window);
    if (id != 0)
      dialog->SetWhereLine("WHERE I.ARInvoiceID = " + std::to_string(id));
    dialog->FormShow();
    return dialog;
  }
  static void AnswerOneCopy(TScriptedMessages& script) {
    plat::TPrintDialogRequest choice;
    choice.Copies = 1;
    script.AnswerPrint(choice);
  }

  std::vector<qv7test::TRecordingPrinter::TJob> jobs;
};

TEST_F(AROtherStationTest, AnotherWorkstationPostingBetweenTheDialogAndItsOKLeavesEachInvoicePostedOnce) {
  Put("IBalance", {{"ItemID", 510}, {"WarehouseID", 1}, {"QtyOnHand", 10.0}});
  AddPrinted(1, {{1, 2, 510, 10.0, "G"}});
  AddPrinted(2, {{1, 1, 511, 20.0, ""}});
  TfrmARInvoicesPost dialog(*window);
  ASSERT_EQ(plat::FromQString(dialog.lblRecordCount()->text()), "2 printed invoice(s) to be posted");
  // The other workstation reads the same selection and posts it first.
  CloseAll();
  {
    qv7test::TChildProcess other([&] {
      try {
        Db().Open();
        return PostARInvoices(Db(), PrintedUnpostedARInvoices(Db()), qv7test::kPostingDay).Posted == 2 ? 'S' : 'N';
      } catch (...) {
        return 'X';
      }
    });
    ASSERT_EQ(other.Answer(), 'S');
  }
  Reopen();
  dialog.btnOKClick();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  EXPECT_EQ(Count("JV"), 2);
  EXPECT_NE(VoucherOf(1), VoucherOf(2));
  EXPECT_EQ(Count("IHist"), 1);
  EXPECT_EQ(SalesOf(1), (std::map<std::int32_t, double>{{510, 2.0}}));
  EXPECT_EQ(Balance(10000), qv7test::Money(21.0 + 20.0));
  EXPECT_DOUBLE_EQ(OnHand(510, 1), 8.0);
}

TEST_F(AROtherStationTest, InvoicesLockedElsewhereEndThePrintRunAtItsLockWithCancelOnlyAndWriteNothing) {
  AddARInvoice(1, "9001", {{1, 1, 511, 10.0, ""}});
  AddARInvoice(2, "9002", {{1, 1, 511, 5.0, ""}});
  struct TCase {
    std::int32_t Print;  // 0: every unprinted invoice
    int HeldRecord;      // 0: the table
    const char* Message;
  } cases[] = {
      {0, 0, "Unable to lock Invoices table... this table is being updated by another job."},
      {1, 1, "Unable to lock Invoice... this invoice is being updated by another job."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    Company().Close();
    Db().CloseDataSets();
    auto child = HoldARInvElsewhere(company, c.HeldRecord);
    ASSERT_EQ(child->Answer(), 'S');
    Company().Open();
    std::unique_ptr<TfrmARInvoicesPrint> dialog = PrintDialog(c.Print);
    {
      TScriptedMessages script;
      AnswerOneCopy(script);
      script.Answer(c.Message, plat::mrCancel);
      EXPECT_ANY_THROW(dialog->btnOKClick());
      ASSERT_EQ(script.Calls().size(), 2u);
      EXPECT_EQ(script.Calls()[1].Request.Type, plat::mtError);
      EXPECT_EQ(script.Calls()[1].Request.Buttons, plat::mbCancel);
    }
    EXPECT_EQ(dialog->ModalResult, plat::mrCancel);
    dialog.reset();
    child.reset();
    EXPECT_TRUE(jobs.empty()) << "nothing printed";
    EXPECT_FALSE(Printed(1));
    EXPECT_FALSE(Printed(2));
  }
}

TEST_F(AROtherStationTest, RowsHeldOrDeletedElsewhereBeforeTheMarkingAreNamedAndTheOthersMarked) {
  AddARInvoice(1, "9001", {{1, 1, 511, 10.0, ""}});
  AddARInvoice(2, "9002", {{1, 1, 511, 5.0, ""}});
  AddARInvoice(3, "9003", {{1, 1, 511, 7.0, ""}});
  std::unique_ptr<TfrmARInvoicesPrint> dialog = PrintDialog();
  ASSERT_EQ(dialog->InvoicesToPrint(), 3);
  std::unique_ptr<qv7test::TChildProcess> child;
  // While "Did invoice(s) print OK?" is open, the run's lock released:
  // another workstation edits invoice 9003 and deletes 9002.
  TMessagesWithHook script("Did invoice(s) print OK?", [&] {
    child = HoldARInvElsewhere(company, 3);
    ASSERT_EQ(child->Answer(), 'S');
    RemoveRow("ARInv", 2);
  });
  AnswerOneCopy(script);
  script.Answer("Did invoice(s) print OK?", plat::mrYes)
      .Answer("Invoice 9002 was not updated (to printed) because it has been deleted by another user.", plat::mrOk)
      .Answer("Invoice 9003 was not updated (to printed).\rProbably because it was being updated by another user.\r\r"
              "Please reprint this invoice if necessary or check the printed checkbox on the invoice.",
              plat::mrOk);
  dialog->btnOKClick();
  EXPECT_TRUE(script.Done());
  for (std::size_t call : {2u, 3u}) {
    ASSERT_GT(script.Calls().size(), call);
    EXPECT_EQ(script.Calls()[call].Request.Type, plat::mtInformation);
    EXPECT_EQ(script.Calls()[call].Request.Buttons, plat::mbOK);
  }
  EXPECT_EQ(dialog->ModalResult, plat::mrOk);
  dialog.reset();
  child.reset();
  EXPECT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(Printed(1));
  EXPECT_FALSE(Printed(3));
}

}  // namespace
}  // namespace qv7
