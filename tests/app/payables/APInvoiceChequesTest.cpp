// The cheques of an AP invoice, opened from the AP invoices list: which
// cheques it lists and how, several windows at once closed with the list,
// and the message for an invoice without payments.
#include <QAction>
#include <QApplication>
#include <algorithm>

#include "app/payables/APInvoiceChequesForm.h"
#include "app/payables/APInvoicesForm.h"
#include "engine/query/KESTROQuery.h"
#include "platform/ui/DBGrid.h"
#include "tests/app/payables/APChequeFixture.h"

namespace qv7 {
namespace {

using qv7test::TScriptedMessages;

// Builds posted invoices, numbered cheques and payment lines in the tables, then drives the AP
// invoices list to open the cheque windows and compares their rows as displayed text. A test
// stores its data first, calls OpenOn to put the list on one invoice, and then clicks, because the
// window opened depends on the list's current row. Listed reads a window back in a fixed order, so
// expectations do not rest on the query's own order.
class APInvoiceChequesTest : public qv7test::APChequeTest {
protected:
  // The cheque is stored first and then found again by its ID to receive its number, written
  // straight to the table even when it is posted. A failed ASSERT here leaves only this helper;
  // the calling test carries on.
  void AddNumberedCheque(std::int32_t id, std::int32_t number, double amount, bool posted) {
    AddCheque(id, 10000, amount, posted);
    auto table = Table("APCheq");
    ASSERT_TRUE(table->Locate("ChequeID", plat::Variant(id), {}));
    table->Edit();
    table->FieldByName("ChequeNo")->SetAsInteger(number);
    table->Post();
    table->Close();
  }
  // Every row the window lists: number, date, payment, cheque total, as shown.
  static std::vector<std::vector<std::string>> Listed(TfrmAPInvoiceCheques& view) {
    std::vector<std::vector<std::string>> rows;
    plat::TDataSet& query = view.qryAPInvChq();
    for (query.First(); !query.Eof(); query.Next()) {
      std::vector<std::string> row;
      for (const char* field : {"ChequeNo", "ChequeDate", "PaymentAmount", "ChequeAmount"})
        row.push_back(query.FieldByName(field)->DisplayText());
      rows.push_back(row);
    }
    // Rows compare as text, column by column from the cheque number. That matches numeric order
    // only while the numbers have equal length: "1001" comes before "1002", but "999" would come
    // after both.
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  TfrmAPInvoices& OpenOn(std::int32_t invoice) {
    auto& list = List<TfrmAPInvoices>("mnuAPInvoicesClick", "frmAPInvoices");
    list.mnuOutstanding()->trigger();  // every invoice, paid ones too
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(list.tblAPInv().Locate("APInvoiceID", plat::Variant(invoice), {}));
    return list;
  }
};

TEST_F(APInvoiceChequesTest, ListsTheChequesPaidOnTheCurrentInvoiceOnlyAndClosesThemWithTheList) {
  AddPosted(1, 10000, "P-1", 500.0);
  AddPosted(2, 10000, "P-2", 300.0);
  AddNumberedCheque(7, 1001, 250.0, true);
  AddNumberedCheque(8, 1002, 1234.5, false);
  // Each cheque is split over both invoices: 200 + 50 = 250 and 300 + 934.5 = 1234.5. The Payment
  // column therefore differs between the two windows while Cheque Total stays the same.
  AddPayment(1, 7, 1, 200.0);
  AddPayment(2, 7, 2, 50.0);
  AddPayment(1, 8, 1, 300.0);
  AddPayment(2, 8, 2, 934.5);

  TfrmAPInvoices& list = OpenOn(1);
  TfrmAPInvoiceCheques* first = list.mnuChequesClick();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->objectName().toStdString(), "frmAPInvoiceCheques");
  EXPECT_EQ(first->windowTitle().toStdString(), "Cheque(s) for invoice P-1");
  EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(first->isModal());
  std::vector<std::string> titles;
  for (int i = 0; i < first->DBGrid1()->ColumnCount(); ++i)
    titles.push_back(first->DBGrid1()->Column(i).Title());
  EXPECT_EQ(titles, (std::vector<std::string>{"Cheque no.", "Date", "Payment", "Cheque Total"}));
  EXPECT_EQ(Listed(*first), (std::vector<std::vector<std::string>>{{"1001", "20 Mar 26", "200.00", "250.00"},
                                                                   {"1002", "20 Mar 26", "300.00", "1,234.50"}}));

  // The pop-up's item opens a second window beside the first, on the other
  // invoice.
  ASSERT_TRUE(list.tblAPInv().Locate("APInvoiceID", plat::Variant(2), {}));
  auto* popCheques = list.findChild<QAction*>("popCheques");
  ASSERT_NE(popCheques, nullptr);
  popCheques->trigger();
  // The first window is still open under the plain name, so the second is found under the name
  // with the suffix _1.
  auto* second = dynamic_cast<TfrmAPInvoiceCheques*>(plat::FindWindow("frmAPInvoiceCheques_1"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->windowTitle().toStdString(), "Cheque(s) for invoice P-2");
  EXPECT_EQ(Listed(*second), (std::vector<std::vector<std::string>>{{"1001", "20 Mar 26", "50.00", "250.00"},
                                                                    {"1002", "20 Mar 26", "934.50", "1,234.50"}}));

  // Closing the list closes every such window (nothing waits to be posted).
  list.close();
  Settle();
  EXPECT_EQ(plat::FindWindow("frmAPInvoiceCheques"), nullptr);
  EXPECT_EQ(plat::FindWindow("frmAPInvoiceCheques_1"), nullptr);
}

TEST_F(APInvoiceChequesTest, AnInvoiceWithoutPaymentsGetsTheMessageAndNoWindow) {
  AddPosted(1, 10000, "P-1", 500.0);
  AddPosted(2, 10000, "P-2", 300.0);
  // This cheque pays only P-1, so payments do exist, and the message for P-2 shows that the check
  // looks at the current invoice alone.
  AddNumberedCheque(7, 1001, 500.0, true);
  AddPayment(1, 7, 1, 500.0);
  TfrmAPInvoices& list = OpenOn(2);
  {
    TScriptedMessages script;
    script.Answer("No payments exist for invoice 'P-2'.", plat::mrOk);
    EXPECT_EQ(list.mnuChequesClick(), nullptr);
  }
  Settle();
  EXPECT_EQ(plat::FindWindow("frmAPInvoiceCheques"), nullptr);
}

}  // namespace
}  // namespace qv7
