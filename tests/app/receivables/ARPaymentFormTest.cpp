// The AR payment window: a payment from entry through its checks to
// posting and its reversal, the invoice and customer refusals, the
// write-off account following the amount, the posted payment's refusal and
// Cancel putting edited and deleted lines back.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/ledger/GLAccountSearchForm.h"
#include "app/ledger/GLAccountSubSearchForm.h"
#include "app/ledger/JVPosting.h"
#include "app/receivables/ARPaymentForm.h"
#include "app/receivables/ARPaymentsPost.h"
#include "app/receivables/CustomerSearchForm.h"
#include "app/shell/main/CalendarForm.h"
#include "engine/components/KESTROTable.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/receivables/ARPaymentFixture.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::kInvoiceDay;
using qv7test::MessageOf;
using qv7test::Money;
using qv7test::TScriptedMessages;
using qv7test::TVoucher;

class ARPaymentFormTest : public qv7test::ARPaymentTest {
protected:
  // A new payment of Customer dated Days after the invoices' date.
  TfrmARPayment* NewWindow(std::int32_t customer, int days = 10) {
    auto* form = new TfrmARPayment(*window);
    form->NewPayment();
    form->tblARPmt().FieldByName("PaymentDate")->SetAsDateTime(kInvoiceDay + days);
    form->tblARPmt().FieldByName("ChequeNo")->SetAsString("Q" + std::to_string(customer % 100));
    form->SetCustomer(customer);
    return form;
  }
  TfrmARPayment* OpenWindow(std::int32_t id) {
    auto* form = new TfrmARPayment(*window);
    EXPECT_TRUE(form->OpenPayment(id));
    return form;
  }
  // The invoice chosen on a new line, filled as the drop-down does, stored.
  static std::string AddLine(TfrmARPayment* form, std::int32_t invoice) {
    return MessageOf([&] {
      form->ChooseInvoice(invoice);
      form->tblARInvPmt().Post();
    });
  }
  static void Settle() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

TEST_F(ARPaymentFormTest, ADiscountedPaymentFromEntryToPostingAndItsReversal) {
  struct {
    std::int32_t Customer;
    TVoucher Voucher;
    double JVAmount;
  } cases[] = {
      {10000, {{10, -1000.0}, {40, 980.0}, {41, 20.0}}, 1000.0},
      {10002, {{10, -1000.0}, {40, 980.0}, {41, 30.0}, {11, -10.0}}, 1010.0},  // rate 1.5
  };
  std::int32_t invoice = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Customer);
    AddPostedInvoice(++invoice, 1000.0, c.Customer, 2.0, 10);
    TfrmARPayment* form = NewWindow(c.Customer);
    EXPECT_EQ(plat::FromQString(form->windowTitle()), "Payment Cheque Q" + std::to_string(c.Customer % 100));
    EXPECT_EQ(form->tblARPmt().FieldByName("BankID")->AsInteger(), c.Customer == 10002 ? 2 : 1)
        << "the first bank of the customer's currency";
    EXPECT_EQ(AddLine(form, invoice), "");
    EXPECT_EQ(form->tblARInvPmt().FieldByName("PaymentAmount")->AsCurrency(), Money(980.0));
    EXPECT_EQ(form->tblARInvPmt().FieldByName("DiscTakenAmount")->AsCurrency(), Money(20.0));
    EXPECT_EQ(form->Total(), Money(980.0));
    const std::int32_t id = form->tblARPmt().FieldByName("PaymentID")->AsInteger();
    {
      // The empty amount is confirmed and filled; the window stays open
      // until the next OK.
      TScriptedMessages script;
      script.Answer("Cheque amount is 980.00\rIs this correct?", plat::mrYes);
      EXPECT_EQ(MessageOf([&] { form->btnOKClick(); }), "<abort>");
    }
    EXPECT_NE(form->tblARPmt().State(), plat::dsBrowse);
    EXPECT_EQ(form->tblARPmt().FieldByName("ChequeAmount")->AsCurrency(), Money(980.0));
    form->btnOKClick();
    Settle();
    EXPECT_EQ(Stored("ARPmt", "PaymentID", id, "ChequeAmount").AsCurrency(), Money(980.0));
    EXPECT_EQ(PostARPayments(Db(), {id}).Posted, 1);
    EXPECT_EQ(VoucherLines(PaymentVoucher(id)), c.Voucher);
    EXPECT_DOUBLE_EQ(Stored("JV", "JVID", PaymentVoucher(id), "JVAmount").AsDouble(), c.JVAmount);
    EXPECT_EQ(InvoiceField(invoice, "Owing"), Money(0.0));
    EXPECT_EQ(Balance(c.Customer), Money(-1000.0));
  }

  // A day late, the same invoice terms give no discount.
  AddPostedInvoice(3, 1000.0, 10000, 2.0, 10);
  TfrmARPayment* late = NewWindow(10000, 11);
  EXPECT_EQ(AddLine(late, 3), "");
  EXPECT_EQ(late->tblARInvPmt().FieldByName("PaymentAmount")->AsCurrency(), Money(1000.0));
  EXPECT_TRUE(late->tblARInvPmt().FieldByName("DiscTakenAmount")->IsNull());
  late->tblARPmt().FieldByName("ChequeAmount")->SetAsCurrency(Money(1000.0));
  late->btnOKClick();
  Settle();
  EXPECT_EQ(PostARPayments(Db(), UnpostedARPayments(Db())).Posted, 1);
  EXPECT_EQ(InvoiceField(3, "Owing"), Money(0.0));

  // Reversed: the paid invoice is offered only with Outstanding off, and
  // owes again once the reversal posts; the voucher posting carries every
  // voucher into the history, balanced.
  TfrmARPayment* reversal = NewWindow(10000);
  auto offered = [&] {
    std::vector<std::string> numbers;
    plat::TDataSet& invoices = reversal->tblARInv();
    for (invoices.First(); !invoices.Eof(); invoices.Next())
      numbers.push_back(invoices.FieldByName("InvoiceNo")->AsString());
    return numbers;
  };
  EXPECT_EQ(offered(), std::vector<std::string>{});
  reversal->mnuOutstandingClick();
  EXPECT_EQ(offered(), (std::vector<std::string>{"I1", "I3"}));
  reversal->ChooseInvoice(3);
  // Chosen inside its discount days, the line takes the discount; the
  // user pays it without.
  EXPECT_EQ(reversal->tblARInvPmt().FieldByName("DiscTakenAmount")->AsCurrency(), Money(20.0));
  reversal->FillLine(TPaymentFill::NoDiscount);
  EXPECT_TRUE(reversal->tblARInvPmt().FieldByName("DiscTakenAmount")->IsNull());
  reversal->tblARInvPmt().FieldByName("PaymentAmount")->SetAsCurrency(Money(-1000.0));
  EXPECT_EQ(MessageOf([&] { reversal->tblARInvPmt().Post(); }), "");
  reversal->tblARPmt().FieldByName("ChequeAmount")->SetAsCurrency(Money(-1000.0));
  const std::int32_t reversed = reversal->tblARPmt().FieldByName("PaymentID")->AsInteger();
  reversal->btnOKClick();
  Settle();
  EXPECT_EQ(PostARPayments(Db(), UnpostedARPayments(Db())).Posted, 1);
  EXPECT_EQ(InvoiceField(3, "Owing"), Money(1000.0));
  EXPECT_EQ(InvoiceField(3, "PaidAmount"), Money(0.0));
  EXPECT_EQ(Balance(10000), Money(-1000.0));
  EXPECT_EQ(VoucherLines(PaymentVoucher(reversed)), (TVoucher{{10, 1000.0}, {40, -1000.0}}));
  EXPECT_EQ(PostJVs(Db(), UnpostedJVs(Db())).Posted, 4);
  auto history = Table("GLHist");
  plat::Currency sum;
  int rows = 0;
  for (history->First(); !history->Eof(); history->Next(), ++rows)
    sum += history->FieldByName("Amount")->AsCurrency();
  EXPECT_EQ(rows, 3 + 4 + 2 + 2);
  EXPECT_EQ(sum, plat::Currency());
}

TEST_F(ARPaymentFormTest, RefusalsOfLinesCustomerAndHeaderAndAPostedPayment) {
  AddPostedInvoice(1, 500.0);
  AddPostedInvoice(2, 300.0);
  Put("ARInv", {{"ARInvoiceID", 3}, {"CustomerID", 10000}, {"InvoiceNo", "U3"}, {"Owing", 5.0}, {"Posted", false}});
  TfrmARPayment* form = NewWindow(10000);
  EXPECT_EQ(AddLine(form, 1), "");
  struct {
    std::int32_t Invoice;
    const char* Message;
  } refused[] = {{1, "Invoice 'I1' is already on this payment"}, {3, "Invoice 'U3' has not been posted"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Message);
    EXPECT_EQ(AddLine(form, c.Invoice), c.Message);
    form->tblARInvPmt().Cancel();
  }
  EXPECT_EQ(MessageOf([&] { form->SetCustomer(10001); }),
            "Customer cannot be changed unless invoices are removed first");

  // A write-off typed fills the currency's default account; cleared, it
  // clears the account.
  EXPECT_EQ(AddLine(form, 2), "");
  plat::TDataSet& lines = form->tblARInvPmt();
  lines.Edit();
  lines.FieldByName("PaymentAmount")->SetAsCurrency(Money(290.0));
  lines.FieldByName("WriteOffAmount")->SetAsCurrency(Money(10.0));
  EXPECT_EQ(lines.FieldByName("WriteOffGLAccountID")->AsInteger(), 42);
  EXPECT_EQ(lines.FieldByName("AccountNamewSubs")->AsString(), "Bad debts");
  lines.FieldByName("WriteOffSubAccount1ID")->SetAsInteger(7);
  lines.FieldByName("WriteOffAmount")->Clear();
  EXPECT_TRUE(lines.FieldByName("WriteOffGLAccountID")->IsNull());
  EXPECT_TRUE(lines.FieldByName("WriteOffSubAccount1ID")->IsNull());
  lines.FieldByName("WriteOffAmount")->SetAsCurrency(Money(10.0));
  EXPECT_EQ(MessageOf([&] { lines.Post(); }), "");
  EXPECT_EQ(form->Total(), Money(790.0));

  // The cheque amount against the lines, then stored.
  form->tblARPmt().FieldByName("ChequeAmount")->SetAsCurrency(Money(800.0));
  EXPECT_EQ(MessageOf([&] { form->tblARPmt().Post(); }),
            "Amount does not match the total of the invoice payments (Payment column): 790.00\rIf the amount 800.00 "
            "is correct, increase the invoice payment(s) by 10.00");
  form->tblARPmt().FieldByName("ChequeAmount")->SetAsCurrency(Money(790.0));
  form->tblARPmt().FieldByName("BankID")->Clear();
  EXPECT_EQ(MessageOf([&] { form->tblARPmt().Post(); }), "Field 'Bank' must have a value");
  form->tblARPmt().FieldByName("BankID")->SetAsInteger(2);
  EXPECT_EQ(MessageOf([&] { form->tblARPmt().Post(); }), "Bank must be same currency as customer");
  form->tblARPmt().FieldByName("BankID")->SetAsInteger(1);
  const std::int32_t id = form->tblARPmt().FieldByName("PaymentID")->AsInteger();
  form->btnOKClick();
  Settle();
  EXPECT_EQ(PostARPayments(Db(), {id}).Posted, 1);

  // Posted: no change begins.
  form = OpenWindow(id);
  EXPECT_FALSE(form->lblPosted()->isHidden());
  {
    TScriptedMessages script;
    script.Answer(kPostedPaymentMessage, plat::mrOk);
    EXPECT_EQ(MessageOf([&] { form->tblARPmt().Edit(); }), "<abort>");
  }
  EXPECT_EQ(form->tblARPmt().State(), plat::dsBrowse);
  form->btnCancelClick();
  Settle();
  EXPECT_EQ(MessageOf([&] { DeleteARPayment(Db(), id); }),
            "Unable to delete cheque 'Q0'...\rIt has already been posted");
}

TEST_F(ARPaymentFormTest, CancelPutsEditedAndDeletedLinesBack) {
  for (std::int32_t id = 1; id <= 4; ++id)
    AddPostedInvoice(id, 100.0 * id);
  AddPayment(5, "C5", 600.0, {{1, 100.0}, {2, 190.0, {}, 10.0, 42}, {3, 300.0}});
  const TARInvPmtRecords stored = PaymentLines(Db(), 5);
  TfrmARPayment* form = OpenWindow(5);
  plat::TDataSet& lines = form->tblARInvPmt();
  for (std::int32_t seq : {1, 2}) {
    ASSERT_TRUE(lines.Locate("Seq", plat::Variant(seq), {}));
    lines.Edit();
    lines.FieldByName("PaymentAmount")->SetAsCurrency(Money(1.0));
    lines.FieldByName("WriteOffAmount")->Clear();
    lines.Post();
  }
  ASSERT_TRUE(lines.Locate("Seq", plat::Variant(3), {}));
  form->mnuDeleteClick();
  EXPECT_EQ(AddLine(form, 4), "");
  EXPECT_EQ(form->Total(), Money(600.0 - 99.0 - 189.0 - 300.0 + 400.0));
  EXPECT_EQ(PaymentLines(Db(), 5).size(), 3u);
  EXPECT_NE(PaymentLines(Db(), 5), stored);
  form->btnCancelClick();
  Settle();
  EXPECT_EQ(PaymentLines(Db(), 5), stored);
}

TEST_F(ARPaymentFormTest, DateBoxKeysAndPageDownToTheGrid) {
  AddPostedInvoice(1, 500.0);
  TfrmARPayment* form = NewWindow(10000);
  EXPECT_EQ(AddLine(form, 1), "");
  auto* date = form->findChild<QLineEdit*>(QStringLiteral("editPaymentDate"));
  ASSERT_NE(date, nullptr);
  plat::TField* paymentDate = form->tblARPmt().FieldByName("PaymentDate");
  const struct {
    const char* Keys;
    int Day;
  } steps[] = {{"+", 11}, {"--", 9}};
  for (const auto& step : steps) {
    QTest::keyClicks(date, QString::fromLatin1(step.Keys));
    EXPECT_EQ(paymentDate->AsDateTime(), kInvoiceDay + step.Day) << step.Keys;
  }
  // Ctrl+Enter runs the calendar, whose OK sets the date.
  QString caption;
  qv7test::OnNextModal<TfrmCalendar>([&](TfrmCalendar& calendar) {
    caption = calendar.windowTitle();
    calendar.SetDate(kInvoiceDay + 20);
    calendar.accept();
  });
  QTest::keyClick(date, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(caption, QStringLiteral("Payment Date"));
  EXPECT_EQ(paymentDate->AsDateTime(), kInvoiceDay + 20);

  // Page Down outside the grid goes to its first line and column.
  plat::TDBGrid& grid = *form->DBGrid1();
  form->tblARInvPmt().Last();
  grid.SetSelectedIndex(colPmtPayment);
  QTest::keyClick(form->findChild<QLineEdit*>(QStringLiteral("editChequeNo")), Qt::Key_PageDown);
  EXPECT_EQ(grid.SelectedIndex(), colPmtInvoice);
  EXPECT_EQ(form->tblARInvPmt().FieldByName("Seq")->AsInteger(), 1);
  EXPECT_EQ(form->tblARInvPmt().State(), plat::dsBrowse) << "no line appended";
  form->btnCancelClick();
  Settle();
}

// The write-off account's cells: a typed key opens the account search
// with it, a suspended choice is refused, the subaccount columns open their
// own search, Delete clears a column's account or all four from the name,
// and a posted payment opens no picker.
TEST_F(ARPaymentFormTest, TheWriteOffAccountCellsPickAndDeleteClears) {
  AddPostedInvoice(1, 500.0);
  AddAccount(43, "6950", "Old debts", 4);
  Update("GLAccnt", "GLAccountID", 43, {{"Suspended", true}});
  AddPayment(5, "C5", 400.0, {{1, 400.0, {}, 100.0, 42}});
  TfrmARPayment* form = OpenWindow(5);
  form->show();
  form->activateWindow();
  QApplication::processEvents();
  plat::TDBGrid& grid = *form->DBGrid1();
  plat::TDataSet& line = form->tblARInvPmt();
  line.First();
  grid.setFocus();
  auto pickAccount = [&](const char* typed, std::int32_t chosen) {
    std::string started;
    QTimer::singleShot(0, [&] {
      TfrmGLAccountSearch& search = GLAccountSearch(*window);
      started = plat::FromQString(search.editFindGLAccount()->text());
      EXPECT_TRUE(search.tblGLAccnt().Locate("GLAccountID", plat::Variant(chosen), {}));
      search.accept();
    });
    QTest::keyClicks(grid.View(), QString::fromLatin1(typed));
    return started;
  };
  grid.SetSelectedIndex(colPmtAccount);
  EXPECT_EQ(pickAccount("4", 41), "4");
  EXPECT_EQ(line.FieldByName("WriteOffGLAccountID")->AsInteger(), 41);
  EXPECT_EQ(line.FieldByName("WriteOffGLAccount")->AsString(), "4900");
  {
    TScriptedMessages script;
    script.Answer("GL Account has been suspended", plat::mrOk);
    pickAccount("6", 43);
  }
  EXPECT_EQ(line.FieldByName("WriteOffGLAccountID")->AsInteger(), 41);

  grid.SetSelectedIndex(colPmtSub1);
  QString caption;
  QTimer::singleShot(0, [&] {
    TfrmGLAccountSubSearch& search = GLAccountSubSearch(*window);
    caption = search.windowTitle();
    QTest::keyClicks(search.editFindSubAccount(), "E");
    search.accept();
  });
  form->PickWriteOffAccount(0);
  EXPECT_EQ(caption, QStringLiteral("GL Subaccount 1"));
  EXPECT_EQ(line.FieldByName("WriteOffSubAccount1ID")->AsInteger(), 7);
  EXPECT_EQ(line.FieldByName("AccountNamewSubs")->AsString(), "Discounts allowed - East");

  // Delete on a subaccount clears it alone; on the name, all four.
  QTest::keyClick(grid.View(), Qt::Key_Delete);
  EXPECT_TRUE(line.FieldByName("WriteOffSubAccount1ID")->IsNull());
  EXPECT_EQ(line.FieldByName("WriteOffGLAccountID")->AsInteger(), 41);
  line.FieldByName("WriteOffSubAccount1ID")->SetAsInteger(7);
  grid.SetSelectedIndex(colPmtName);
  QTest::keyClick(grid.View(), Qt::Key_Delete);
  EXPECT_TRUE(line.FieldByName("WriteOffGLAccountID")->IsNull());
  EXPECT_TRUE(line.FieldByName("WriteOffSubAccount1ID")->IsNull());
  // Delete outside the account columns leaves the line's amounts.
  grid.SetSelectedIndex(colPmtWriteOff);
  QTest::keyClick(grid.View(), Qt::Key_Delete);
  EXPECT_EQ(line.FieldByName("WriteOffAmount")->AsCurrency(), Money(100.0));
  line.Cancel();
  form->btnCancelClick();
  Settle();

  // A posted payment's cells open nothing.
  Update("ARPmt", "PaymentID", 5, {{"Posted", true}});
  form = OpenWindow(5);
  form->show();
  form->tblARInvPmt().First();
  form->DBGrid1()->SetSelectedIndex(colPmtAccount);
  bool opened = false;
  QTimer::singleShot(0, [&] {
    if (QApplication::activeModalWidget()) {
      opened = true;
      QApplication::activeModalWidget()->close();
    }
  });
  form->PickWriteOffAccount('6');
  EXPECT_FALSE(opened);
  EXPECT_EQ(form->tblARInvPmt().FieldByName("WriteOffGLAccountID")->AsInteger(), 42);
  form->btnCancelClick();
  Settle();
}

// The date's button runs the calendar; leaving the grid takes it back to
// its first line and column, and Shift+Tab there goes to the year; a
// click in the customer box opens the search.
TEST_F(ARPaymentFormTest, TheDateButtonAndLeavingTheGrid) {
  for (std::int32_t id = 1; id <= 2; ++id)
    AddPostedInvoice(id, 100.0 * id);
  AddPayment(5, "C5", 300.0, {{1, 100.0}, {2, 200.0}});
  TfrmARPayment* form = OpenWindow(5);
  form->show();
  form->activateWindow();
  QApplication::processEvents();
  QString caption;
  qv7test::OnNextModal<TfrmCalendar>([&](TfrmCalendar& calendar) {
    caption = calendar.windowTitle();
    calendar.SetDate(kInvoiceDay + 5);
    calendar.accept();
  });
  auto* button = form->findChild<QPushButton*>(QStringLiteral("btnPaymentDate"));
  ASSERT_NE(button, nullptr);
  button->click();
  EXPECT_EQ(caption, QStringLiteral("Payment Date"));
  EXPECT_EQ(form->tblARPmt().FieldByName("PaymentDate")->AsDateTime(), kInvoiceDay + 5);
  // A click in the customer box opens the customer search.
  QString search;
  qv7test::OnNextModal<TfrmCustomerSearch>([&](TfrmCustomerSearch& picker) {
    search = picker.windowTitle();
    picker.reject();
  });
  QTest::mouseClick(form->editCustomerNo(), Qt::LeftButton);
  EXPECT_EQ(search, QStringLiteral("Customer"));

  plat::TDBGrid& grid = *form->DBGrid1();
  form->activateWindow();
  QApplication::processEvents();
  grid.View()->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(grid.View()->hasFocus());
  form->tblARInvPmt().Last();
  grid.SetSelectedIndex(colPmtPayment);
  form->findChild<QLineEdit*>(QStringLiteral("editChequeNo"))->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(grid.SelectedIndex(), colPmtInvoice);
  EXPECT_EQ(form->tblARInvPmt().FieldByName("Seq")->AsInteger(), 1);
  // Shift+Tab on the first line's invoice goes back to the year.
  grid.View()->setFocus();
  QApplication::processEvents();
  QTest::keyClick(grid.View(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(form->findChild<QWidget*>(QStringLiteral("editGLYear"))->hasFocus());
  form->btnCancelClick();
  Settle();
}

}  // namespace
}  // namespace qv7
