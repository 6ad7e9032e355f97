// A cheque's road to the bank statement: the cheque posted and its voucher
// posted, the main window's Bank Reconciliation command opens the default
// currency's bank with the cheque's row; ticked with a deposit, reconciled,
// seen the same by a second window, brought back by Unreconcile All; the
// Source command opens the cheque.
#include <QLabel>

#include "app/ledger/BankRecForm.h"
#include "app/ledger/BanksForm.h"
#include "app/ledger/JVPosting.h"
#include "app/payables/APChequeForm.h"
#include "app/payables/APChequesPost.h"
#include "app/shell/main/ModuleCommands.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/payables/APChequeFixture.h"

namespace qv7 {
namespace {

class BankRecScenarioTest : public qv7test::APChequeTest {};

TEST_F(BankRecScenarioTest, ACheckAndADepositTickedReconciledAndBroughtBack) {
  Put("JVCtl", {{"NextJVID", 10}, {"NextJVNumber", 1001}});
  AddPosted(1, 10002, "I1", 80.0);
  Put("APCheq", {{"ChequeID", 7}, {"VendorID", 10002}, {"BankID", 1}, {"GLYear", 2026}, {"GLPeriod", 3},
                 {"ChequeNo", 512}, {"ChequeDate", plat::Variant::Date(ChequeDate())}, {"ChequeAmount", 80.0},
                 {"Reconciled", false}, {"Posted", false}, {"Void", false}});
  AddPayment(1, 7, 1, 80.0);
  EXPECT_EQ(PostAPCheques(Db(), {7}).Posted, 1);
  // A deposit of 100.00 reaches the bank through a voucher of its own.
  AddVoucher(1, 901, {{100, 100.0}, {1, -100.0}}, "AR");
  PostJVs(Db(), UnpostedJVs(Db()));
  SetCompany({{"DefaultCurrencyID", 1}});

  RunModuleCommand(*window, "mnuBankRecClick");
  auto* form = dynamic_cast<TfrmBankRec*>(plat::FindWindow("frmBankRec"));
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->BankID(), 1);
  kestro::TKESTROTable& rows = form->tblGLHist();
  ASSERT_TRUE(rows.Locate("Amount", plat::Variant(-80.0), {}));
  EXPECT_EQ(rows.FieldByName("SourceType")->AsString(), "AP Chq");
  EXPECT_EQ(rows.FieldByName("Description")->AsString(), "Cobalt Ltd (V300)");
  const std::string before = plat::FromQString(form->lblBalance()->text());
  EXPECT_EQ(before, "Balance: 20.00       Outstanding: 20.00       Adjusted Balance: 0.00");
  // The cheque's document opens from its row.
  auto* cheque = dynamic_cast<TfrmAPCheque*>(form->mnuSourceClick());
  ASSERT_NE(cheque, nullptr);
  delete cheque;
  Settle();

  form->grdGLHist()->SetSelectedIndex(0);
  char key = 'y';
  form->grdGLHistKeyPress(key);
  ASSERT_TRUE(rows.Locate("Amount", plat::Variant(100.0), {}));
  key = 'Y';
  form->grdGLHistKeyPress(key);
  const std::string ticked = "Balance: 20.00       Outstanding: 0.00       Adjusted Balance: 20.00";
  EXPECT_EQ(plat::FromQString(form->lblBalance()->text()), ticked);
  form->btnReconcileClick();
  EXPECT_TRUE(rows.IsEmpty());
  EXPECT_EQ(plat::FromQString(form->lblBalance()->text()), ticked);
  form->close();

  // The bank list's command opens a window that reads the same.
  auto& banks = List<TfrmBanks>("mnuBanksClick", "frmBanks");
  ASSERT_TRUE(banks.Table().Locate("BankID", plat::Variant(1), {}));
  banks.mnuBankRecClick();
  form = dynamic_cast<TfrmBankRec*>(plat::FindWindow("frmBankRec"));
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->BankID(), 1);
  EXPECT_TRUE(form->tblGLHist().IsEmpty());
  EXPECT_EQ(plat::FromQString(form->lblBalance()->text()), ticked);
  {
    qv7test::TScriptedMessages script;
    script.Answer("Unreconcile all previously reconciled transactions for this bank account?", plat::mrYes);
    form->mnuUnreconcileAllClick();
  }
  int listed = 0;
  for (form->tblGLHist().First(); !form->tblGLHist().Eof(); form->tblGLHist().Next(), ++listed)
    EXPECT_TRUE(form->tblGLHist().FieldByName("Reconciling")->AsBoolean());
  EXPECT_EQ(listed, 2);
}

}  // namespace
}  // namespace qv7
