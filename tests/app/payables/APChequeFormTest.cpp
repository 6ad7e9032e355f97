// The AP cheque window and the cheque run's dialog: a run and hand-entered
// cheques from the dialog to the tables, the refusals of lines and of the
// cheque's store in their order, Void, the bank following the vendor,
// Cancel putting the lines back, and the run dialog's checks and choices.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>
#include <tuple>

#include "app/payables/APChequeForm.h"
#include "app/payables/APChequeNewForm.h"
#include "app/payables/APChequeRecord.h"
#include "app/payables/VendorSearchForm.h"
#include "app/shell/main/CalendarForm.h"
#include "engine/components/KESTROTable.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/payables/APChequeFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;
using TLineRows = std::vector<std::tuple<std::int32_t, std::int32_t, double>>;
using TChequeRows = std::map<std::int32_t, std::pair<std::int32_t, double>>;

// Drives the cheque window and the run dialog through their own handlers and, where focus or keys
// matter, through real Qt events, then compares the database tables with what was entered.
// Invoices and earlier cheques are written directly by the fixture; the forms then build on them.
// Lines reach the table as soon as they are posted, before the cheque itself is saved, so closing
// a form by Cancel is also what clears them away. The run dialog's choices outlive the dialog
// object and have to be dropped between tests.
class APChequeFormTest : public qv7test::APChequeTest {
protected:
  void TearDown() override {
    // The kept currency, period and other choices would otherwise show up in the next test's
    // dialog and change what it starts from.
    TfrmAPChequeNew::ForgetChoices();
    APChequeTest::TearDown();
  }
  // A new cheque of Vendor dated on the cheque date.
  TfrmAPCheque* NewCheque(std::int32_t vendor) {
    auto* form = new TfrmAPCheque(*window);
    form->NewCheque();
    form->tblAPCheq().FieldByName("ChequeDate")->SetAsDateTime(ChequeDate());
    form->tblAPCheq().FieldByName("GLPeriod")->SetAsInteger(3);
    // Vendor 0 leaves the cheque without one, as the void cases need. The date and period are
    // filled either way, so a test that wants them empty has to clear them or tick Void.
    if (vendor)
      form->SetVendor(vendor);
    return form;
  }
  TfrmAPCheque* OpenCheque(std::int32_t id) {
    auto* form = new TfrmAPCheque(*window);
    EXPECT_TRUE(form->OpenCheque(id));
    return form;
  }
  void Close(TfrmAPCheque* form) {
    form->btnCancelClick();
    // setText emits no editingFinished, so the text is not taken over by this call alone; callers
    // run BoxExit for the box when they need its checks and conversion.
    Settle();
  }
  // Types Text into Box and leaves it, as the user does.
  static void Type(QLineEdit* box, const char* text) { box->setText(QString::fromLatin1(text)); }
};

TEST_F(APChequeFormTest, ARunAHandWrittenChequeAVoidChequeAndACancelledChange) {
  SetCompany({{"DefaultCurrencyID", 1}});
  AddPosted(1, 10000, "A1", 100.0, 2.0, ChequeDate());       // on its discount date: 98
  AddPosted(2, 10002, "C1", 300.0, 6.0, ChequeDate() - 1);   // a day past it: 300
  AddPosted(3, 10002, "C2", 50.0);
  // Cheque identifiers in this test follow from this 0: the run takes 0 and 1, the hand-written
  // cheque 2 and the void one 3.
  Put("APChqCtl", {{"NextChequeID", 0}});  // the first cheque takes 0
  {
    TfrmAPChequeNew dialog(*window);
    dialog.FormShow();
    EXPECT_EQ(dialog.GetCurrencyID(), 1);  // the company's default currency
    Type(dialog.editDueDate(), "03/20/2026");
    Type(dialog.editChequeDate(), "03/20/2026");
    Type(dialog.editGLPeriod(), "3");
    Type(dialog.editGLYear(), "26");
    for (QLineEdit* box : {dialog.editDueDate(), dialog.editChequeDate(), dialog.editGLPeriod(), dialog.editGLYear()})
      dialog.BoxExit(box);
    TScriptedMessages script;
    script.Answer("2 cheque(s) were created.", plat::mrOk);
    dialog.btnOKClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  // One cheque per vendor: 100 - 2 = 98 for the first, and 300 + 50 = 350 for the second, whose
  // discount of 6 had lapsed the day before.
  EXPECT_EQ(Cheques(), (TChequeRows{{0, {10000, 98.0}}, {1, {10002, 350.0}}}));
  EXPECT_EQ(Lines(0), (TLineRows{{1, 1, 98.0}}));
  EXPECT_EQ(Lines(1), (TLineRows{{2, 1, 300.0}, {3, 2, 50.0}}));
  EXPECT_EQ(Stored("APCheq", "ChequeID", 1, "GLPeriod").AsInteger(), 3);
  EXPECT_EQ(Stored("APCheq", "ChequeID", 1, "GLYear").AsInteger(), 2026);

  // A hand-written cheque for a third vendor, printed by hand.
  AddVendor(10003, "V400", "Delta Co", 1);
  // These invoices are added after the run, so it could not have paid them and they are still free
  // for the hand-written cheque.
  AddPosted(4, 10003, "D1", 40.0);
  AddPosted(5, 10003, "D2", 60.0);
  TfrmAPCheque* form = NewCheque(10003);
  EXPECT_EQ(plat::FromQString(form->windowTitle()), "Cheque (Not Printed)");
  EXPECT_EQ(form->tblAPCheq().FieldByName("BankID")->AsInteger(), 1);
  form->tblAPCheq().FieldByName("ChequeNo")->SetAsInteger(5001);
  form->AddLine(5);
  form->AddLine(4);
  form->btnOKClick();
  Settle();
  EXPECT_EQ(Cheques().at(2), std::make_pair(10003, 100.0));
  // Seq follows the order of entry and not the invoice number: 5 was added first and gets 1.
  EXPECT_EQ(Lines(2), (TLineRows{{5, 1, 60.0}, {4, 2, 40.0}}));
  EXPECT_EQ(Stored("APCheq", "ChequeID", 2, "ChequeNo").AsInteger(), 5001);

  // A spoiled form saved void.
  form = NewCheque(0);
  EXPECT_EQ(plat::FromQString(form->windowTitle()), "New Cheque");
  // Void is ticked before the number and bank are set. Ticking it empties the date and period that
  // NewCheque filled, which the null checks below rely on.
  form->chkVoidClick(true);
  form->tblAPCheq().FieldByName("ChequeNo")->SetAsInteger(5002);
  form->tblAPCheq().FieldByName("BankID")->SetAsInteger(1);
  form->btnOKClick();
  Settle();
  EXPECT_TRUE(Stored("APCheq", "ChequeID", 3, "Void").AsBoolean());
  EXPECT_TRUE(Stored("APCheq", "ChequeID", 3, "ChequeDate").IsNull());
  EXPECT_TRUE(Stored("APCheq", "ChequeID", 3, "GLPeriod").IsNull());
  EXPECT_TRUE(Stored("APCheq", "ChequeID", 3, "VendorID").IsNull());

  // The run's second cheque changed (a line added, one paid less, one
  // deleted), then cancelled: its lines and amount as they were.
  AddPosted(6, 10002, "C3", 10.0);
  form = OpenCheque(1);
  form->AddLine(6);
  plat::TDataSet& lines = form->tblAPInvChq();
  ASSERT_TRUE(lines.Locate("APInvoiceID", plat::Variant(2), {}));
  lines.Edit();
  lines.FieldByName("PaymentAmount")->SetAsFloat(120.0);
  lines.Post();
  ASSERT_TRUE(lines.Locate("APInvoiceID", plat::Variant(3), {}));
  lines.Delete();
  // The amount follows each change of a line: 350 + 10 = 360 with invoice 6, 180 once invoice 2
  // drops from 300 to 120, and 130 after the line of 50 is deleted.
  EXPECT_EQ(form->tblAPCheq().FieldByName("ChequeAmount")->AsFloat(), 130.0);
  // The changes are already in the table although OK was never pressed, so Cancel has to write the
  // old lines back and not merely forget the edits. Deleting Seq 2 does not renumber Seq 3.
  EXPECT_EQ(Lines(1), (TLineRows{{2, 1, 120.0}, {6, 3, 10.0}}));
  form->btnCancelClick();
  Settle();
  EXPECT_EQ(Lines(1), (TLineRows{{2, 1, 300.0}, {3, 2, 50.0}}));
  EXPECT_EQ(Cheques().at(1), std::make_pair(10002, 350.0));
}

TEST_F(APChequeFormTest, LinesAreRefusedWhatTheyMayNotPay) {
  AddPosted(1, 10000, "A1", 100.0, 2.0, ChequeDate());
  // With the discount already taken, the 2.0 is not deducted a second time: the line is proposed
  // at 98, not 96.
  AddPosted(2, 10000, "A2", 98.0, 2.0, ChequeDate(), true);  // discount taken: due 98, proposed 98
  AddPosted(3, 10000, "CN", -30.0);                           // a credit note
  AddPosted(4, 10000, "A4", 80.0);
  AddPosted(5, 10000, "A5", 20.0, plat::Variant(), ChequeDate() + 2);  // a null discount
  AddInvoice(6, 10000, "U6", 10.0, {{100, 10.0}});                     // not posted
  // Invoice 4 is fully on another unposted cheque; half of it on a posted one.
  AddCheque(90, 10000, 80.0);
  AddPayment(4, 90, 1, 80.0);
  // This posted payment is on invoice 1, and 98 is still accepted for that invoice below. The
  // unposted 80 on cheque 90 does count, and uses up the whole due of invoice 4.
  AddCheque(91, 10000, 40.0, true);
  AddPayment(1, 91, 1, 40.0);
  TfrmAPCheque* form = NewCheque(10000);
  plat::TDataSet& lines = form->tblAPInvChq();
  // The rows run in order on one cheque and build on each other: an accepted line stays, so the
  // second row finds invoice 2 already there. For a credit note the limit is mirrored: with -30
  // due, -30.01 is refused and -30 passes.
  struct TCase {
    const char* What;
    std::int32_t Invoice;
    std::optional<double> Payment;  // the proposed one when absent
    const char* Message;
  } cases[] = {
      {"the discount taken, paid at what is owed", 2, {}, ""},
      {"a second line on the same invoice", 2, {}, "Invoice 'A2' is already on this cheque"},
      {"an unposted invoice", 6, {}, "Invoice 'U6' has not been posted"},
      {"more than the discounted due", 1, 98.01, kPaymentExceedsDue},
      {"up to the due, a posted cheque's payment not deducted", 1, 98.0, ""},
      {"an invoice already paid in full on another unposted cheque", 4, 0.01, kPaymentExceedsDue},
      {"nothing on it, which the one-sided test allows", 4, 0.0, ""},
      {"a null discount paid at what is owed", 5, {}, ""},
      {"a credit note below its due", 3, -30.01, kPaymentExceedsDue},
      {"a credit note at its due", 3, -30.0, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string message = MessageOf([&] {
      lines.Append();
      lines.FieldByName("APInvoiceID")->SetAsInteger(c.Invoice);
      // Choosing the invoice proposes a payment, so an explicit one is set afterwards. With none
      // given the proposal itself is posted, which is how 98 and 20 come to be stored.
      if (c.Payment)
        lines.FieldByName("PaymentAmount")->SetAsFloat(*c.Payment);
      lines.Post();
    });
    EXPECT_EQ(message, c.Message);
    // A refusal may come on choosing the invoice or on Post, and either can leave the new row
    // pending. It is dropped here so that the next row's Append starts from browse state.
    if (lines.State() != plat::dsBrowse)
      lines.Cancel();
  }
  // Refused rows use up no number: the five accepted lines are numbered 1 to 5 in the order they
  // were accepted.
  EXPECT_EQ(Lines(form->tblAPCheq().FieldByName("ChequeID")->AsInteger()),
            (TLineRows{{2, 1, 98.0}, {1, 2, 98.0}, {4, 3, 0.0}, {5, 4, 20.0}, {3, 5, -30.0}}));
  EXPECT_EQ(form->tblAPCheq().FieldByName("ChequeAmount")->AsFloat(), 98.0 + 98.0 + 20.0 - 30.0);
  // A line chosen again on its own line is accepted.
  ASSERT_TRUE(lines.Locate("APInvoiceID", plat::Variant(2), {}));
  // The duplicate check must leave out the line being edited, or choosing the same invoice again
  // would be refused as already on the cheque.
  lines.Edit();
  EXPECT_EQ(MessageOf([&] { lines.FieldByName("APInvoiceID")->SetAsInteger(2); }), "");
  lines.Cancel();
  form->btnOKClick();
  Settle();
}

TEST_F(APChequeFormTest, TheInvoiceColumnOffersOnlyTheVendorsInvoicesStillOwing) {
  AddPosted(1, 10000, "A1", 100.0);
  AddPosted(2, 10000, "A2", 0.0);  // paid
  AddPosted(3, 10002, "B3", 50.0);  // another vendor's
  AddPosted(4, 10000, "A4", 25.0);
  TfrmAPCheque* form = NewCheque(10000);
  form->show();
  auto* grid = form->findChild<plat::TDBGrid*>(QStringLiteral("DBGrid1"));
  ASSERT_NE(grid, nullptr);
  // Opens the first column's editor on the current line, reads its choices and closes it again, so
  // that each call sees a list made for the line then current. If the editor is no combo box the
  // result is empty and the comparison fails without a crash.
  auto offered = [&] {
    grid->SetSelectedIndex(0);
    grid->SetEditorMode(true);
    auto* combo = qobject_cast<QComboBox*>(grid->Editor());
    std::vector<std::string> items;
    for (int i = 0; combo && i < combo->count(); ++i)
      items.push_back(combo->itemText(i).toStdString());
    grid->SetEditorMode(false);
    return items;
  };
  // The editor opens on a line.
  plat::TDataSet& lines = form->tblAPInvChq();
  lines.Append();
  lines.FieldByName("APInvoiceID")->SetAsInteger(1);
  lines.Post();
  EXPECT_EQ(offered(), (std::vector<std::string>{"A1", "A4"}));
  Close(form);

  // A line on an invoice paid meanwhile keeps it on offer while the line
  // is current, and only then.
  AddCheque(7, 10000, 125.0);
  // Invoice 2 owes nothing, so it is on offer here solely because this line names it.
  AddPayment(2, 7, 1, 0.0);
  AddPayment(4, 7, 2, 25.0);
  form = OpenCheque(7);
  form->show();
  grid = form->findChild<plat::TDBGrid*>(QStringLiteral("DBGrid1"));
  plat::TDataSet& paid = form->tblAPInvChq();
  const struct {
    std::int32_t Seq;
    std::vector<std::string> Offered;
  } moves[] = {{1, {"A1", "A2", "A4"}}, {2, {"A1", "A4"}}, {1, {"A1", "A2", "A4"}}};
  for (const auto& move : moves) {
    ASSERT_TRUE(paid.Locate("Seq", plat::Variant(move.Seq), {}));
    EXPECT_EQ(offered(), move.Offered) << "line " << move.Seq;
  }
  // Opening and closing the editor must neither add a line nor delete one.
  EXPECT_EQ(paid.RecordCount(), 2) << "the lines stay";
  Close(form);
}

// Entering the grid selects its first column; leaving it goes back to the
// first line and column.
TEST_F(APChequeFormTest, EnteringTheGridSelectsTheFirstColumnAndLeavingReturnsToTheFirstCell) {
  AddPosted(1, 10000, "A1", 100.0);
  AddPosted(4, 10000, "A4", 25.0);
  AddCheque(7, 10000, 125.0);
  AddPayment(1, 7, 1, 100.0);
  AddPayment(4, 7, 2, 25.0);
  TfrmAPCheque* form = OpenCheque(7);
  form->show();
  // Qt gives keyboard focus to widgets of the active window, so without this and the event
  // processing the grid's enter and leave handling might not run.
  form->activateWindow();
  QApplication::processEvents();
  plat::TDBGrid& grid = *form->DBGrid1();
  QWidget* header = form->findChild<QLineEdit*>(QStringLiteral("editChequeNo"));
  ASSERT_NE(header, nullptr);
  // Focus is parked outside the grid first, so that the later setFocus on the grid is a real entry
  // and fires its handling.
  header->setFocus();
  QApplication::processEvents();
  // Column 6 is chosen while the grid is not focused; finding column 0 afterwards can then only
  // come from entering it.
  grid.SetSelectedIndex(6);
  grid.View()->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(grid.View()->hasFocus());
  EXPECT_EQ(grid.SelectedIndex(), 0);
  form->tblAPInvChq().Last();
  grid.SetSelectedIndex(6);
  header->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(grid.SelectedIndex(), 0);
  EXPECT_EQ(form->tblAPInvChq().FieldByName("Seq")->AsInteger(), 1);
  Close(form);
}

TEST_F(APChequeFormTest, TheChequesStoreChecksInOrder) {
  AddPosted(1, 10000, "A1", 100.0);
  AddPosted(2, 10000, "CN", -30.0);
  AddPosted(3, 10001, "E1", 70.0, plat::Variant(), {}, false, 2);
  // Each row changes one thing on a cheque that has no lines yet. Unchanged, such a cheque is
  // refused with "Invoices have not been entered", so any other header message shows that its
  // check runs before the one for lines.
  struct TCase {
    const char* What;
    std::function<void(TfrmAPCheque&)> Change;
    const char* Message;
  } cases[] = {
      {"no vendor", [](TfrmAPCheque& f) { f.tblAPCheq().FieldByName("VendorID")->Clear(); },
       "Field 'Vendor' must have a value"},
      {"a bank gone", [](TfrmAPCheque& f) { f.tblAPCheq().FieldByName("BankID")->SetAsInteger(9); },
       "Bank no longer exists"},
      {"a bank of another currency", [](TfrmAPCheque& f) { f.tblAPCheq().FieldByName("BankID")->SetAsInteger(2); },
       "Bank must be same currency as vendor"},
      {"no date", [](TfrmAPCheque& f) { f.tblAPCheq().FieldByName("ChequeDate")->Clear(); },
       "Field 'Cheque Date' must have a value"},
      {"no year", [](TfrmAPCheque& f) { f.tblAPCheq().FieldByName("GLYear")->Clear(); },
       "Field 'Year of Period' must have a value"},
      {"a year before the fiscal year", [](TfrmAPCheque& f) { f.tblAPCheq().FieldByName("GLYear")->SetAsInteger(2025); },
       "GL Period is prior to current fiscal year \ras defined by \"Your Company\""},
      {"no period", [](TfrmAPCheque& f) { f.tblAPCheq().FieldByName("GLPeriod")->Clear(); },
       "Field 'Period' must have a value"},
      {"no lines", [](TfrmAPCheque&) {}, "Invoices have not been entered"},
      {"a credit note alone", [](TfrmAPCheque& f) { f.AddLine(2); }, "Cheque Amount cannot be less than zero"},
      {"the only line deleted", [](TfrmAPCheque& f) {
         f.AddLine(1);
         f.tblAPInvChq().Delete();
         // With its last line gone the amount goes back to null and not to 0, as on a cheque that
         // never had a line.
         EXPECT_TRUE(f.tblAPCheq().FieldByName("ChequeAmount")->IsNull());
       },
       "Invoices have not been entered"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TfrmAPCheque* form = NewCheque(10000);
    c.Change(*form);
    EXPECT_EQ(MessageOf([&] { form->btnOKClick(); }), c.Message);
    Close(form);
  }
  // The credit note's line was in the table when its cheque was refused; Close took it out again.
  EXPECT_EQ(Count("APCheq"), 0);
  EXPECT_EQ(Count("APInvChq"), 0);

  // Void: each thing a void cheque must not carry, in order.
  struct TVoid {
    const char* What;
    std::function<void(TfrmAPCheque&)> Change;
    const char* Message;
  } voids[] = {
      {"lines", [](TfrmAPCheque& f) { f.AddLine(1); }, "Invoices must not be entered if \"Void\" selected"},
      {"a vendor", [](TfrmAPCheque& f) { f.SetVendor(10000); }, "Vendor must not be entered if \"Void\" selected"},
      {"no number", [](TfrmAPCheque& f) { f.tblAPCheq().FieldByName("ChequeNo")->Clear(); },
       "Cheque no. must be entered if \"Void\" selected"},
      {"a date", [](TfrmAPCheque& f) { f.tblAPCheq().FieldByName("ChequeDate")->SetAsDateTime(ChequeDate()); },
       "Cheque Date must not be entered if \"Void\" selected"},
      {"a period", [](TfrmAPCheque& f) { f.tblAPCheq().FieldByName("GLPeriod")->SetAsInteger(3); },
       "GL Period must not be entered if \"Void\" selected"},
  };
  for (const TVoid& c : voids) {
    SCOPED_TRACE(c.What);
    // Compares the addresses of the messages, which match for the first row alone. That row needs
    // a vendor, since its invoice belongs to one; the others start without.
    TfrmAPCheque* form = NewCheque(c.Message == voids[0].Message ? 10000 : 0);
    if (c.Message == voids[0].Message)
      c.Change(*form);  // lines before Void: the vendor stays with them
    // In the other rows the change comes after Void, the number and the bank are set. Done
    // earlier, the added date or period would be emptied by the tick, and the cleared number would
    // be filled again.
    form->chkVoidClick(true);
    form->tblAPCheq().FieldByName("ChequeNo")->SetAsInteger(7001);
    form->tblAPCheq().FieldByName("BankID")->SetAsInteger(1);
    if (c.Message != voids[0].Message)
      c.Change(*form);
    EXPECT_EQ(MessageOf([&] { form->btnOKClick(); }), c.Message);
    Close(form);
  }
  // Unticking Void gives back today and the company's default period.
  SetCompany({{"DefaultPeriodPP", 4}, {"DefaultPeriodYYYY", 2026}});
  TfrmAPCheque* form = NewCheque(0);
  form->chkVoidClick(true);
  form->chkVoidClick(false);
  EXPECT_EQ(form->tblAPCheq().FieldByName("ChequeDate")->AsDateTime(), plat::Today());
  EXPECT_EQ(form->tblAPCheq().FieldByName("GLPeriod")->AsInteger(), 4);
  // The bank follows the vendor's currency; the vendor stays while lines do.
  form->SetVendor(10001);
  EXPECT_EQ(form->tblAPCheq().FieldByName("BankID")->AsInteger(), 2);
  form->SetVendor(10000);
  EXPECT_EQ(form->tblAPCheq().FieldByName("BankID")->AsInteger(), 1);
  form->AddLine(1);
  EXPECT_EQ(MessageOf([&] { form->SetVendor(10002); }), "Vendor cannot be changed unless invoices are removed first");
  Close(form);
  EXPECT_EQ(Count("APInvChq"), 0);

  // A key typed in the amount says why it cannot be typed.
  form = NewCheque(0);
  {
    TScriptedMessages script;
    script.Answer(kAmountReadOnly, plat::mrOk);
    // The script must exist before the key is sent, because the message is shown and answered
    // within keyClick.
    QTest::keyClick(form->editChequeAmount(), Qt::Key_5);
  }
  EXPECT_TRUE(form->tblAPCheq().FieldByName("ChequeAmount")->IsNull());
  Close(form);

  // A posted cheque cannot be changed.
  AddCheque(40, 10000, 10.0, true);
  form = OpenCheque(40);
  {
    TScriptedMessages script;
    script.Answer("Posted cheques cannot be changed...\r\rTo undo a cheque after posting, you must re-enter the "
                  "invoice(s), and adjust the bank and expense accounts by GL Journal Voucher.",
                  plat::mrOk);
    // The refusal comes on entering edit state, before a field can change: the user sees the
    // message, and the abort then ends the edit.
    EXPECT_EQ(MessageOf([&] { form->tblAPCheq().Edit(); }), "<abort>");
  }
  Close(form);
}

TEST_F(APChequeFormTest, TheRunDialogChecksBeforeWritingAndKeepsItsChoices) {
  AddPosted(1, 10000, "A1", 100.0);
  TfrmAPChequeNew dialog(*window);
  dialog.FormShow();
  dialog.SetCurrencyID(3);  // no bank has it
  Type(dialog.editDueDate(), "03/20/2026");
  dialog.BoxExit(dialog.editDueDate());
  Type(dialog.editGLPeriod(), "3");
  dialog.BoxExit(dialog.editGLPeriod());
  EXPECT_EQ(MessageOf([&] { dialog.btnOKClick(); }), "No bank found for selected currency");
  dialog.SetCurrencyID(0);
  EXPECT_EQ(MessageOf([&] { dialog.btnOKClick(); }), "No bank found for selected currency");
  // Years typed as two digits; the period from 1 to 12.
  struct TYear {
    const char* Typed;
    int Year;
    const char* Message;
  } years[] = {{"0", 2000, ""}, {"49", 2049, ""}, {"50", 1950, ""}, {"100", 1950, "Period invalid...\rEnter year as 2 digits"}};
  for (const TYear& y : years) {
    SCOPED_TRACE(y.Typed);
    Type(dialog.editGLYear(), y.Typed);
    // Currency 3 has no bank and keeps the run from ever writing here. A year that passes, such as
    // 2049, ends at the bank message, while 2000 and 1950 stop at the fiscal year, which shows
    // that the period is checked before the bank.
    dialog.SetCurrencyID(3);
    // Both calls share one MessageOf, so a refusal on leaving the box is what gets reported and OK
    // is then not reached.
    const std::string message = MessageOf([&] {
      dialog.BoxExit(dialog.editGLYear());
      dialog.btnOKClick();
    });
    if (*y.Message)
      EXPECT_EQ(message, y.Message);
    else if (y.Year < 2026)
      EXPECT_EQ(message, "GL Period is prior to current fiscal year \ras defined by \"Your Company\"");
    else
      EXPECT_EQ(message, "No bank found for selected currency");
  }
  Type(dialog.editGLPeriod(), "13");
  EXPECT_EQ(MessageOf([&] { dialog.BoxExit(dialog.editGLPeriod()); }), "Period must be between 1 and 12");
  Type(dialog.editGLPeriod(), "x");
  EXPECT_EQ(MessageOf([&] { dialog.BoxExit(dialog.editGLPeriod()); }), "Period must be between 1 and 12");
  // Text that is no number leaves 0 in the box, so a valid period has to be typed again before the
  // run can go on.
  EXPECT_EQ(plat::FromQString(dialog.editGLPeriod()->text()), "0");
  Type(dialog.editGLPeriod(), "3");
  dialog.BoxExit(dialog.editGLPeriod());
  Type(dialog.editGLYear(), "26");
  dialog.BoxExit(dialog.editGLYear());
  // Outside the expected range: Cancel aborts silently.
  SetCompany({{"WPeriodFromYYYY", 2026}, {"WPeriodFromPP", 6}});
  dialog.SetCurrencyID(1);
  {
    TScriptedMessages script;
    script.Answer("GL Period is not within expected range \ras defined by \"Your Company\".", plat::mrCancel);
    EXPECT_EQ(MessageOf([&] { dialog.btnOKClick(); }), "<abort>");
  }
  // Zeros switch the range question off again; the next OK goes through with period 3 without
  // being asked.
  SetCompany({{"WPeriodFromYYYY", 0}, {"WPeriodFromPP", 0}});
  // No invoice due by the date: none made, the dialog cancelled.
  Type(dialog.editDueDate(), "03/19/2026");
  // The invoice falls due on March 20, one day after this limit, so the run finds nothing to pay.
  dialog.BoxExit(dialog.editDueDate());
  {
    TScriptedMessages script;
    script.Answer("0 cheque(s) were created.", plat::mrOk);
    dialog.btnOKClick();
  }
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(Count("APCheq"), 0);
  // The choices stay for the next use; Cancel puts back those shown.
  {
    // A new dialog object shows the earlier choices, so they are kept outside the dialog. The year
    // appears with four digits here because its box does not have the focus.
    TfrmAPChequeNew again(*window);
    again.FormShow();
    EXPECT_EQ(again.GetCurrencyID(), 1);
    EXPECT_EQ(plat::FromQString(again.editGLYear()->text()), "2026");
    again.SetCurrencyID(2);
    again.optSingleCheque()->setChecked(true);
    again.btnCancelClick();
    EXPECT_EQ(again.GetCurrencyID(), 1);
    EXPECT_TRUE(again.optAutoCreate()->isChecked());
    again.optSingleCheque()->setChecked(true);
    // With a single cheque chosen, OK accepts the dialog but writes no cheque, as the count below
    // confirms.
    again.btnOKClick();
    EXPECT_EQ(again.result(), QDialog::Accepted);
  }
  EXPECT_EQ(Count("APCheq"), 0);
}

// The cheque date's keys, button and double click (the calendar's OK sets
// the date); a click in the vendor box opens the vendor search.
TEST_F(APChequeFormTest, TheDateBoxKeysAndCalendar) {
  TfrmAPCheque* form = NewCheque(10000);
  form->show();
  auto* date = form->findChild<QLineEdit*>(QStringLiteral("editChequeDate"));
  ASSERT_NE(date, nullptr);
  plat::TField* chequeDate = form->tblAPCheq().FieldByName("ChequeDate");
  // Three days forward and one back: March 20 becomes March 22, which is where the calendar starts
  // in the first round below.
  QTest::keyClicks(date, QStringLiteral("++-+"));
  EXPECT_EQ(chequeDate->AsDateTime(), ChequeDate() + 2);
  const struct {
    const char* How;
    // Serves both as the selector of the way to open the calendar and as the days added to the
    // cheque date.
    int Day;
  } ways[] = {{"Ctrl+Enter", 3}, {"button", 4}, {"double click", 5}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.How);
    QString caption;
    // The handler is registered before the calendar is opened, since the modal dialog holds up the
    // triggering call until something closes it.
    qv7test::OnNextModal<TfrmCalendar>([&](TfrmCalendar& calendar) {
      caption = calendar.windowTitle();
      // The calendar starts from the date in the field, so each round begins where the last one
      // ended: days 2, 3 and 4 after the cheque date.
      EXPECT_EQ(calendar.GetDate(), chequeDate->AsDateTime());
      calendar.SetDate(ChequeDate() + way.Day);
      calendar.accept();
    });
    if (way.Day == 3)
      QTest::keyClick(date, Qt::Key_Return, Qt::ControlModifier);
    else if (way.Day == 4)
      form->findChild<QPushButton*>(QStringLiteral("btnChequeDate"))->click();
    else
      QTest::mouseDClick(date, Qt::LeftButton);
    EXPECT_EQ(caption, QStringLiteral("Cheque Date"));
    EXPECT_EQ(chequeDate->AsDateTime(), ChequeDate() + way.Day);
  }
  // A click in the vendor box opens the vendor search.
  QString search;
  qv7test::OnNextModal<TfrmVendorSearch>([&](TfrmVendorSearch& picker) {
    search = picker.windowTitle();
    picker.reject();
  });
  QTest::mouseClick(form->editVendorNo(), Qt::LeftButton);
  EXPECT_EQ(search, QStringLiteral("Vendor"));
  Close(form);
}

// The run dialog's date boxes: their buttons, Ctrl+Enter and "+"/"-"; the
// run takes the dates so chosen.
TEST_F(APChequeFormTest, TheRunDialogsCalendarsAndDateKeys) {
  AddPosted(1, 10000, "A1", 100.0);
  TfrmAPChequeNew dialog(*window);
  dialog.show();
  for (QLineEdit* box : {dialog.editDueDate(), dialog.editChequeDate()}) {
    const bool due = box == dialog.editDueDate();
    SCOPED_TRACE(due ? "due" : "cheque");
    const QString caption = due ? QStringLiteral("Due Date") : QStringLiteral("Cheque Date");
    QString shown;
    qv7test::OnNextModal<TfrmCalendar>([&](TfrmCalendar& calendar) {
      shown = calendar.windowTitle();
      calendar.SetDate(ChequeDate() + 5);
      calendar.accept();
    });
    dialog.findChild<QPushButton*>(due ? QStringLiteral("btnDueDate") : QStringLiteral("btnChequeDate"))->click();
    EXPECT_EQ(shown, caption);
    // Ctrl+Enter starts on the box's date; Cancel keeps it.
    plat::TDateTime started = 0;
    qv7test::OnNextModal<TfrmCalendar>([&](TfrmCalendar& calendar) {
      shown = calendar.windowTitle();
      started = calendar.GetDate();
      calendar.reject();
    });
    QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(shown, caption);
    EXPECT_EQ(started, ChequeDate() + 5);
    // Two days back from March 25 gives March 23, which BoxExit then writes out in the display
    // format.
    QTest::keyClicks(box, QStringLiteral("--"));
    dialog.BoxExit(box);
    EXPECT_EQ(plat::FromQString(box->text()), "23 Mar 26");
  }
  dialog.SetCurrencyID(1);
  Type(dialog.editGLPeriod(), "3");
  dialog.BoxExit(dialog.editGLPeriod());
  Type(dialog.editGLYear(), "26");
  dialog.BoxExit(dialog.editGLYear());
  {
    TScriptedMessages script;
    script.Answer("1 cheque(s) were created.", plat::mrOk);
    dialog.btnOKClick();
  }
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The cheque carries March 23 from its own box, and the same date as due limit still takes in
  // the invoice due on March 20.
  EXPECT_EQ(Stored("APCheq", "ChequeID", 0, "ChequeDate").AsDateTime(), ChequeDate() + 3);
}

// Enter pressed while the year box still has the focus: the run takes the
// year just typed, whose exit has not run.
TEST_F(APChequeFormTest, OKFromTheYearBoxUsesTheYearJustTyped) {
  // Both rounds use this invoice: the first run is refused and leaves it owing, so the second can
  // pay it.
  AddPosted(1, 10000, "A1", 100.0);
  const struct {
    // The second round shows 25, the year refused in the first: a typed year is kept as a choice
    // even when the run it was meant for fails.
    const char* Shown;  // on entering the box: the last year chosen, two digits
    const char* Typed;
    const char* Message;  // the run's answer
    int StoredYear;       // of the cheque made; 0 for none
  } cases[] = {{"26", "25", "GL Period is prior to current fiscal year \ras defined by \"Your Company\"", 0},
               {"25", "26", "1 cheque(s) were created.", 2026}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    TfrmAPChequeNew dialog(*window);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    dialog.SetCurrencyID(1);
    Type(dialog.editGLPeriod(), "3");
    dialog.BoxExit(dialog.editGLPeriod());
    // Tab focus makes a line edit select its whole text, so the keys typed next replace the shown
    // year and are not added to it.
    dialog.editGLYear()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(dialog.editGLYear()->hasFocus());
    EXPECT_EQ(plat::FromQString(dialog.editGLYear()->text()), c.Shown);
    QTest::keyClicks(dialog.editGLYear(), QString::fromLatin1(c.Typed));
    {
      TScriptedMessages script;
      // The refusal arrives as a message to be answered, since Return goes through Qt's event
      // handling; tests that call btnOKClick directly get it from MessageOf.
      script.Answer(c.Message, plat::mrOk);
      // The focus stays in the year box, so nothing but the OK handling itself can take over the
      // typed year. If it were missed, the first round would run with 2026 and make a cheque.
      QTest::keyClick(dialog.editGLYear(), Qt::Key_Return);
    }
    EXPECT_EQ(dialog.result(), c.StoredYear ? QDialog::Accepted : QDialog::Rejected);
    if (c.StoredYear)
      EXPECT_EQ(Stored("APCheq", "ChequeID", 0, "GLYear").AsInteger(), c.StoredYear);
    else
      EXPECT_EQ(Count("APCheq"), 0);
    dialog.hide();
  }
}

}  // namespace
}  // namespace qv7
