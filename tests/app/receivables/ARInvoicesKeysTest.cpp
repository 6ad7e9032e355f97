// The AR invoices list's keys: Delete in a filter drop-down empties that
// box alone, and a printable key typed in the grid opens Find with it in
// the customer number box, the customer of that number chosen.
#include <QComboBox>
#include <QLineEdit>
#include <QtTest/QTest>

#include "app/receivables/ARInvoicesForm.h"
#include "platform/ui/DBGrid.h"
#include "tests/app/receivables/ARPostingFixture.h"

namespace qv7 {
namespace {

class ARInvoicesKeysTest : public qv7test::ARPostingTest {};

TEST_F(ARInvoicesKeysTest, DeleteEmptiesAFilterBoxAndAKeyTypedInTheGridOpensFindWithIt) {
  AddARInvoice(1, "5001", {{1, 1, 511, 10.0, ""}});
  Update("Customer", "CustomerID", 10001, {{"CustomerNo", "7"}});
  auto& list = ListOf<TfrmARInvoices>("mnuARInvoicesClick", "frmARInvoices");
  auto* filter = dynamic_cast<TfrmARInvoicesFilter*>(FindOrCreateModuleWindow("frmARInvoicesFilter"));
  ASSERT_NE(filter, nullptr);
  struct TBox {
    const char* Name;
    std::int32_t (TfrmARInvoicesFilter::*Cleared)() const;
    std::int32_t (TfrmARInvoicesFilter::*Kept)() const;
  } boxes[] = {{"cboCustomer", &TfrmARInvoicesFilter::SelectedPartyID, &TfrmARInvoicesFilter::SelectedCurrencyID},
               {"cboCurrency", &TfrmARInvoicesFilter::SelectedCurrencyID, &TfrmARInvoicesFilter::SelectedPartyID}};
  for (const TBox& b : boxes) {
    SCOPED_TRACE(b.Name);
    filter->SetCustomerID(10000);
    filter->SetCurrencyID(1);
    auto* box = filter->findChild<QComboBox*>(QString::fromLatin1(b.Name));
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Delete);
    EXPECT_EQ((filter->*b.Cleared)(), 0);
    EXPECT_NE((filter->*b.Kept)(), 0) << "the other box keeps its choice";
  }

  auto* grid = list.findChild<plat::TDBGrid*>(QStringLiteral("DBGrid1"));
  ASSERT_NE(grid, nullptr);
  std::string typed;
  std::int32_t chosen = -1;
  qv7test::OnNextModal<TInvoicesFind>([&](TInvoicesFind& find) {
    typed = plat::FromQString(find.editParty()->text());
    chosen = find.SelectedPartyID();
    find.editParty()->clear();
    find.reject();
  });
  qv7test::TScriptedMessages none;
  QTest::keyClick(grid->View(), '7');
  EXPECT_EQ(typed, "7");
  EXPECT_EQ(chosen, 10001);
  EXPECT_TRUE(none.Calls().empty());
}

}  // namespace
}  // namespace qv7
