// The AR payments list: its views and captions, the filter texts and the
// currency row test, find and its misses, the Reconciled toggle, delete,
// the printout of the list as it stands, the invoices list's Payment(s)
// view and the customers list's Payments.
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/ReportSupport.h"
#include "app/receivables/ARInvoicesForm.h"
#include "app/receivables/ARPaymentForm.h"
#include "app/receivables/ARPaymentsForm.h"
#include "app/receivables/ARPaymentsPost.h"
#include "app/receivables/CustomersForm.h"
#include "app/shell/main/DialerForm.h"
#include "platform/data/DateTime.h"
#include "platform/data/FormatSettings.h"
#include "platform/report/PageModel.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/receivables/ARPaymentFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

class ARPaymentsListTest : public qv7test::ARPaymentTest {
protected:
  TfrmARPayments& Open() { return ListOf<TfrmARPayments>("mnuPaymentsClick", "frmARPayments"); }
  static std::vector<std::int32_t> Shown(TfrmARPayments& list) {
    std::vector<std::int32_t> ids;
    plat::TDataSet& rows = list.tblARPmt();
    for (rows.First(); !rows.Eof(); rows.Next())
      ids.push_back(rows.FieldByName("PaymentID")->AsInteger());
    return ids;
  }
  void Mark(std::int32_t id, const char* flag) {
    auto table = Table("ARPmt");
    ASSERT_TRUE(table->Locate("PaymentID", plat::Variant(id), {}));
    table->Edit();
    table->FieldByName(flag)->SetAsBoolean(true);
    table->Post();
  }
};

TEST_F(ARPaymentsListTest, ViewsFiltersFindReconciledDeleteAndThePrintout) {
  const struct {
    std::int32_t Customer;
    int Posted;
    bool Outstanding;
    const char* Text;
  } filters[] = {
      {10000, 0, true, "(CustomerID = 10000) AND (Posted = true) AND (Reconciled <> true)"},
      {0, 1, false, "(Posted <> true)"},
      {0, 2, true, "(Reconciled <> true)"},
      {0, 2, false, ""},
  };
  for (const auto& f : filters)
    EXPECT_EQ(ARPaymentsFilterText(f.Customer, f.Posted, f.Outstanding), f.Text);

  AddPostedInvoice(1, 500.0);
  AddPostedInvoice(2, 300.0, 10001);
  AddPayment(1, "C1", 100.0, {{1, 100.0}}, 10000, 1, plat::EncodeDate(2026, 3, 10));
  AddPayment(2, "C2", 50.0, {{2, 50.0}}, 10001, 1, plat::EncodeDate(2026, 3, 11));  // Euros
  AddPayment(3, "C3", 25.0, {{1, 25.0}}, 10000, 1, plat::EncodeDate(2026, 3, 12));
  Mark(2, "Reconciled");
  Mark(3, "Posted");
  TfrmARPayments& list = Open();
  EXPECT_EQ(plat::FromQString(list.windowTitle()), "AR Payments");
  EXPECT_EQ(Shown(list), (std::vector<std::int32_t>{3, 2, 1})) << "newest first";
  plat::TDataSet& rows = list.tblARPmt();
  EXPECT_EQ(rows.FieldByName("Periodppyyyy")->AsString(), "3/2026");
  EXPECT_EQ(rows.FieldByName("Posted")->DisplayText(), "No");

  // Outstanding hides the reconciled payment.
  list.mnuOutstanding()->setChecked(true);
  list.mnuOutstandingClick();
  EXPECT_EQ(plat::FromQString(list.windowTitle()), "AR Payments (Outstanding)");
  EXPECT_EQ(rows.Filter(), "Reconciled <> true");
  EXPECT_EQ(Shown(list), (std::vector<std::int32_t>{3, 1}));
  auto* filter = dynamic_cast<TfrmARPaymentsFilter*>(FindOrCreateModuleWindow("frmARPaymentsFilter"));
  ASSERT_NE(filter, nullptr);
  filter->SetPostedChoice(1);
  filter->btnOKClick();
  EXPECT_EQ(plat::FromQString(list.windowTitle()), "AR Payments (Outstanding, Filtered)");
  EXPECT_EQ(rows.Filter(), "(Posted <> true) AND (Reconciled <> true)");
  EXPECT_EQ(Shown(list), (std::vector<std::int32_t>{1}));

  // The printout of the filtered, outstanding list carries its rows.
  {
    TrptARPayments report(Db(), "AR Payments (Outstanding)");
    report.tblARPmt().SetOnFilterRecord(rows.OnFilterRecord());
    SelectAsList(report.tblARPmt(), list.tblARPmt().IndexName(), rows.Filter(), rows.Filtered());
    report.HasSummary = !report.tblARPmt().IsEmpty();
    plat::TFixedTextMetrics metrics;
    const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
    EXPECT_NE(page.FindText("AR Payments (Outstanding)"), nullptr);
    EXPECT_EQ(page.Texts("Detail"),
              (std::vector<std::string>{"1001", "Ames Foods", "C1", "100.00", "10 Mar 26", "3/2026", "No", "No"}));
    EXPECT_EQ(page.Texts("Summary"), (std::vector<std::string>{"Report Total:", "100.00"}));
  }

  // A currency alone is a row test with no text: the customers of Euros.
  list.mnuOutstanding()->setChecked(false);
  filter->btnResetClick();
  filter->SetCurrencyID(2);
  filter->btnOKClick();
  EXPECT_TRUE(list.mnuFilter()->isChecked());
  EXPECT_EQ(rows.Filter(), "");
  EXPECT_EQ(Shown(list), (std::vector<std::int32_t>{2}));
  filter->btnResetClick();
  filter->btnOKClick();
  EXPECT_FALSE(list.mnuFilter()->isChecked());
  EXPECT_EQ(Shown(list).size(), 3u);

  // Find: a cheque of another customer is not found for this one.
  TfrmARPaymentsFind find(list, Db());
  EXPECT_EQ(plat::FromQString(find.windowTitle()), "Find Payment");
  struct {
    const char* Customer;
    const char* Cheque;
    const char* Message;
    std::int32_t Found;
  } finds[] = {
      {"", "C3", "", 3},
      {"1001", "C2", "Cheque 'C2' not found for 'Ames Foods'", 0},
      {"1002", "", "", 2},
      {"1003", "", "No cheques found for 'Cape Rand'", 0},
      {"", "C9", "Cheque 'C9' not found", 0},
  };
  for (const auto& f : finds) {
    SCOPED_TRACE(f.Message);
    find.editCustomer()->setText(QString::fromLatin1(f.Customer));
    find.editPartyChange();
    find.editCheque()->setText(QString::fromLatin1(f.Cheque));
    EXPECT_EQ(MessageOf([&] { find.btnOKClick(); }), f.Message);
    if (f.Found) {
      EXPECT_EQ(rows.FieldByName("PaymentID")->AsInteger(), f.Found);
    }
  }

  // Reconciled toggles on a posted payment too; a posted payment is not
  // deleted, an unposted one goes with its lines.
  ASSERT_TRUE(rows.Locate("PaymentID", plat::Variant(3), {}));
  list.mnuReconciledClick();
  EXPECT_TRUE(Stored("ARPmt", "PaymentID", 3, "Reconciled").AsBoolean());
  EXPECT_TRUE(list.mnuReconciled()->isChecked());
  {
    TScriptedMessages script;
    script.Answer("Delete cheque 'C3'?", plat::mrOk);
    EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }), "Unable to delete cheque 'C3'...\rIt has already been posted");
  }
  ASSERT_TRUE(rows.Locate("PaymentID", plat::Variant(1), {}));
  {
    TScriptedMessages script;
    script.Answer("Delete cheque 'C1'?", plat::mrOk);
    list.mnuDeleteClick();
  }
  EXPECT_EQ(Shown(list), (std::vector<std::int32_t>{3, 2}));
  EXPECT_TRUE(PaymentLines(Db(), 1).empty());

  // Edit opens the payment's window on it.
  ASSERT_TRUE(rows.Locate("PaymentID", plat::Variant(2), {}));
  TfrmARPayment* entry = list.mnuEditClick();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->tblARPmt().FieldByName("PaymentID")->AsInteger(), 2);
  delete entry;
  // Closing with the unposted payment waiting offers its posting.
  {
    TScriptedMessages script;
    QTimer::singleShot(0, [] {
      if (auto* dialog = QApplication::activeModalWidget())
        dialog->close();
    });
    list.close();
  }
  EXPECT_FALSE(list.isVisible());
}

TEST_F(ARPaymentsListTest, TheInvoicesListShowsAnInvoicesPaymentsAndTheCustomersListItsPayments) {
  AddPostedInvoice(1, 500.0);
  AddPostedInvoice(2, 300.0);
  AddPayment(1, "C1", 100.0, {{1, 100.0}});
  AddPayment(2, "C2", 250.0, {{2, 50.0}, {1, 200.0}}, 10000, 1, plat::EncodeDate(2026, 3, 14));
  EXPECT_TRUE(ShowARInvoicePayments(*window, nullptr, 1));
  auto* view = dynamic_cast<TfrmARInvoicePayments*>(plat::FindWindow("frmARInvoicePayments"));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(plat::FromQString(view->windowTitle()), "Payment(s) for invoice I1");
  std::vector<std::tuple<std::string, std::string, std::string>> shown;
  plat::TDataSet& payments = view->qryARInvPmt();
  for (payments.First(); !payments.Eof(); payments.Next())
    shown.emplace_back(payments.FieldByName("ChequeNo")->AsString(),
                       payments.FieldByName("PaymentAmount")->DisplayText(),
                       payments.FieldByName("ChequeAmount")->DisplayText());
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::tuple<std::string, std::string, std::string>>{{"C1", "100.00", "100.00"},
                                                                                    {"C2", "200.00", "250.00"}}));
  EXPECT_TRUE(ShowARInvoicePayments(*window, nullptr, 2));
  EXPECT_NE(plat::FindWindow("frmARInvoicePayments_1"), nullptr) << "a second view beside the first";
  AddPostedInvoice(3, 10.0);
  EXPECT_FALSE(ShowARInvoicePayments(*window, nullptr, 3));

  // The customers list opens the payments of its customer.
  TfrmCustomers& customers = ListOf<TfrmCustomers>("mnuCustomersClick", "frmCustomers");
  ASSERT_TRUE(customers.Table().Locate("CustomerID", plat::Variant(10000), {}));
  customers.DrillDown("mnuPayments");
  auto* list = dynamic_cast<TfrmARPayments*>(plat::FindWindow("frmARPayments"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->tblARPmt().Filter(), "(CustomerID = 10000)");
  EXPECT_EQ(Shown(*list), (std::vector<std::int32_t>{2, 1}));
  auto* filter = dynamic_cast<TfrmARPaymentsFilter*>(plat::FindWindow("frmARPaymentsFilter"));
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->GetCustomerID(), 10000);
}

// The invoices list's views share the tables the list keeps: a later view
// reuses a closed view's tables and still shows what was written since, and
// views open at once each have their own.
TEST_F(ARPaymentsListTest, TheInvoicesListsViewsReuseItsKeptTablesAndShowWhatIsWrittenSince) {
  AddPostedInvoice(1, 500.0);
  AddPostedInvoice(2, 300.0);
  TfrmARInvoices& invoices = ListOf<TfrmARInvoices>("mnuARInvoicesClick", "frmARInvoices");
  QCoreApplication::processEvents();
  const std::shared_ptr<TARInvoicePaymentTables> kept = KeptInvoicePaymentTables(&invoices);
  EXPECT_EQ(kept->Free(), 1u) << "a pair opened once the list was shown and idle";
  AddPayment(1, "C1", 100.0, {{1, 100.0}});
  auto cheques = [](TfrmARInvoicePayments& view) {
    std::vector<std::pair<std::string, std::string>> shown;
    plat::TDataSet& rows = view.qryARInvPmt();
    for (rows.First(); !rows.Eof(); rows.Next())
      shown.emplace_back(rows.FieldByName("ChequeNo")->AsString(), rows.FieldByName("PaymentAmount")->DisplayText());
    std::sort(shown.begin(), shown.end());
    return shown;
  };
  auto show = [&](std::int32_t invoice) -> TfrmARInvoicePayments* {
    if (!invoices.Table().Locate("ARInvoiceID", plat::Variant(invoice), {}) ||
        !ShowARInvoicePayments(*window, &invoices, invoice))
      return nullptr;
    TfrmARInvoicePayments* newest = nullptr;
    for (auto* view : invoices.findChildren<TfrmARInvoicePayments*>())
      if (view->isVisible())
        newest = view;
    return newest;
  };

  TfrmARInvoicePayments* first = show(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(kept->Free(), 0u) << "the first view takes the pair opened while idle";
  EXPECT_EQ(cheques(*first), (std::vector<std::pair<std::string, std::string>>{{"C1", "100.00"}}));
  EXPECT_EQ(plat::FromQString(first->windowTitle()), "Payment(s) for invoice I1");
  plat::TDataSet* firstRows = &first->qryARInvPmt();
  delete first;
  EXPECT_EQ(show(2), nullptr) << "invoice 2 has no payment yet";

  AddPayment(2, "C2", 250.0, {{2, 50.0}, {1, 200.0}});
  TfrmARInvoicePayments* second = show(2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(&second->qryARInvPmt(), firstRows) << "the closed view's tables, kept";
  EXPECT_EQ(plat::FromQString(second->windowTitle()), "Payment(s) for invoice I2");
  EXPECT_EQ(cheques(*second), (std::vector<std::pair<std::string, std::string>>{{"C2", "50.00"}}));
  TfrmARInvoicePayments* third = show(1);
  ASSERT_NE(third, nullptr);
  EXPECT_NE(&third->qryARInvPmt(), &second->qryARInvPmt());
  EXPECT_EQ(cheques(*third), (std::vector<std::pair<std::string, std::string>>{{"C1", "100.00"}, {"C2", "200.00"}}));
  EXPECT_EQ(cheques(*second), (std::vector<std::pair<std::string, std::string>>{{"C2", "50.00"}}));
  // The tables the list holds for its views do not stand in a posting's way.
  TfrmARInvoicePayments* held = show(2);
  ASSERT_NE(held, nullptr);
  delete held;
  ASSERT_EQ(kept->Free(), 1u);
  EXPECT_EQ(PostARPayments(Db(), UnpostedARPayments(Db())).Posted, 2);
  invoices.close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(invoices.findChildren<TfrmARInvoicePayments*>().empty()) << "closing the list closes its views";
}

// Phone dials the row's customer through the program's dialer, and is
// offered only for a customer with a phone.
TEST_F(ARPaymentsListTest, PhoneDialsTheRowsCustomer) {
  Update("Customer", "CustomerID", 10000, {{"Phone", "555-0100"}});
  Update("Customer", "CustomerID", 10002, {{"Phone", ""}});
  AddPostedInvoice(1, 500.0);
  AddPostedInvoice(2, 300.0, 10002);
  AddPayment(1, "C1", 100.0, {{1, 100.0}});
  AddPayment(2, "C2", 300.0, {{2, 300.0}}, 10002, 2);
  TfrmDialer dialer(window->Settings());
  frmDialer = &dialer;
  TfrmARPayments& list = Open();
  auto* phone = list.findChild<QAction*>(QStringLiteral("popPhone"));
  ASSERT_NE(phone, nullptr);
  // The items are set as a menu opens.
  auto offered = [&](std::int32_t payment) {
    EXPECT_TRUE(list.tblARPmt().Locate("PaymentID", plat::Variant(payment), {}));
    for (QMenu* menu : list.findChildren<QMenu*>())
      emit menu->aboutToShow();
    return phone->isEnabled();
  };
  EXPECT_FALSE(offered(2));
  EXPECT_TRUE(offered(1));
  QString shown;
  qv7test::OnNextModal<TfrmDialer>([&](TfrmDialer& modal) {
    shown = modal.Label1()->text();
    modal.reject();
  });
  phone->trigger();
  EXPECT_EQ(shown, QStringLiteral("Phone 'Ames Foods'\nat 555-0100"));
}

}  // namespace
}  // namespace qv7

namespace {

// The user's settings and the same with "." grouping and "," decimals.
std::vector<plat::TFormatSettings> MoneyTextSettings() {
  plat::TFormatSettings european = plat::UserFormatSettings();
  european.ThousandSeparator = '.';
  european.DecimalSeparator = ',';
  return {plat::UserFormatSettings(), european};
}

}  // namespace

// The printout's quick money text is the pattern routine's text, rounding
// at the half thousandth both ways, grouping, negatives in parentheses, the
// user's separators, and values it leaves to the routine.
TEST(ARPaymentsPrintoutTexts, TheQuickMoneyTextIsThePatternsText) {
  using qv7::kMoneyFormat;
  using qv7::MoneyFormatText;
  std::vector<double> values = {0,         -0.0,       0.0004,      0.0005,         -0.0004,       -0.0005,
                                0.001,     0.01,       1.0005,      1.0015,         1.0025,        -1.0005,
                                999.9995,  1000,       -1000,       999999.9995,    1234567.891,   -1234567.8915,
                                0.1 + 0.2, 123.456789, 99999999999.9999, 1e11,      1e12,          -5e14,
                                1e300,     12345.6785, 10000000,    -0.0104,        0.0096,        2.675};
  for (int i = -300000; i <= 300000; i += 7)
    values.push_back(i / 10000.0);
  for (std::int64_t i = 1; i < 100000000000000; i = i * 13 + 7)
    values.push_back(static_cast<double>(i) / 10000.0);
  for (const plat::TFormatSettings& settings : MoneyTextSettings())
    for (double value : values)
      ASSERT_EQ(MoneyFormatText(value, settings), plat::FormatFloat(kMoneyFormat, value, settings))
          << "value " << value << " decimal separator " << settings.DecimalSeparator;
}

// The same for money values: the pattern routine's text of the amount,
// at the half thousandth both ways and at the ends of the quick range.
TEST(ARPaymentsPrintoutTexts, TheQuickMoneyTextOfAnAmountIsThePatternsText) {
  using qv7::kMoneyFormat;
  using qv7::MoneyFormatText;
  std::vector<std::int64_t> scaled = {0,       4,         5,         -4,        -5,         15,
                                      -15,     10005,     -10005,    9999995,   -9999995,   10000000,
                                      999999999999999, -999999999999999, 1000000000000000, -1000000000000000,
                                      INT64_MAX, INT64_MIN + 1};
  for (std::int64_t i = -300000; i <= 300000; i += 7)
    scaled.push_back(i);
  for (std::int64_t i = 1; i < 700000000000000000; i = i * 13 + 7)
    scaled.push_back(-i);
  for (const plat::TFormatSettings& settings : MoneyTextSettings())
    for (std::int64_t value : scaled) {
      const plat::Currency amount = plat::Currency::FromScaled(value);
      ASSERT_EQ(MoneyFormatText(amount, settings), plat::FormatCurr(kMoneyFormat, amount, settings))
          << "scaled " << value << " decimal separator " << settings.DecimalSeparator;
    }
}

// A report's per-day date texts are the formatter's for the day, whatever
// order the days come in, the time of day left out, a day far off the
// others included; the rising, falling and far paths of the day table.
TEST(ARPaymentsPrintoutTexts, TheDayTextsAreTheFormattersTextOfTheDay) {
  const double start = plat::EncodeDate(2026, 3, 1);
  std::vector<double> dates = {start + 0.75, start, start - 1,     start + 400, start - 900.5,
                               start + 40000, -3.25, 0,            1,           start + 400.9};
  for (int day = 0; day < 3000; ++day)
    dates.push_back(start - 2000 + (day * 7919) % 3000 + (day % 4) * 0.25);
  for (int day = 0; day < 200; ++day)
    dates.push_back(start - 5000 - day);
  qv7::TReportDateTexts texts;
  for (int pass = 0; pass < 2; ++pass)
    for (double date : dates)
      ASSERT_EQ(texts.Text(date),
                plat::FormatDateTime(qv7::kListDateFormat, std::trunc(date), plat::UserFormatSettings()))
          << date << " pass " << pass;
}
