// The AP cheques list: its column texts, views and captions, the filter
// texts and the currency row test, find, the delete of a cheque with its
// lines (refused when posted, under a failing disk changing nothing), the
// reconciled toggle, Edit, the vendors list's drill-down, the printed list,
// the vendor's phone and mail, and a print run with nothing to print.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/ledger/JVsPostForm.h"
#include "app/payables/APChequeForm.h"
#include "app/payables/APChequeNewForm.h"
#include "app/payables/APChequesPostForm.h"
#include "app/payables/APChequeRecord.h"
#include "app/payables/APChequesForm.h"
#include "app/payables/APChequesPrintForm.h"
#include "app/payables/VendorsForm.h"
#include "app/shell/main/DialerForm.h"
#include "app/shell/main/PreviewForm.h"
#include "app/shell/main/SharedServices.h"
#include "platform/report/PageModel.h"
#include "tests/app/payables/APChequeFixture.h"
#include "tests/app/shell/main/RecordedDesktop.h"
#include "tests/platform/report/RecordingPrinter.h"
#include "tests/support/FaultLoop.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

class APChequesListTest : public qv7test::APChequeTest {
protected:
  TfrmAPCheques& Open() { return List<TfrmAPCheques>("mnuChequesClick", "frmAPCheques"); }
  // The ChequeIDs the list shows, in its order.
  static std::vector<std::int32_t> Shown(TfrmAPCheques& list) {
    std::vector<std::int32_t> ids;
    plat::TDataSet& rows = list.tblAPCheq();
    for (rows.First(); !rows.Eof(); rows.Next())
      ids.push_back(rows.FieldByName("ChequeID")->AsInteger());
    return ids;
  }
  void Number(std::int32_t cheque, std::int32_t number, bool reconciled = false) {
    auto table = Table("APCheq");
    ASSERT_TRUE(table->Locate("ChequeID", plat::Variant(cheque), {}));
    table->Edit();
    table->FieldByName("ChequeNo")->SetAsInteger(number);
    table->FieldByName("Reconciled")->SetAsBoolean(reconciled);
    table->Post();
  }
};

TEST_F(APChequesListTest, ViewsCaptionsFiltersFindDeleteAndReconciled) {
  const struct {
    std::int32_t Vendor;
    int Printed, Posted;
    bool Outstanding;
    const char* Text;
  } filters[] = {
      {10000, 0, 1, true, "(VendorID = 10000) AND (ChequeNo <> null) AND (Posted <> true) AND (Reconciled <> true)"},
      {0, 1, 0, false, "(ChequeNo = null) AND (Posted = true)"},
      {0, 2, 2, false, ""},
  };
  for (const auto& f : filters)
    EXPECT_EQ(APChequesFilterText(f.Vendor, f.Printed, f.Posted, f.Outstanding), f.Text);
  EXPECT_EQ(APChequesCaption(true, true), "AP Cheques (Outstanding, Filtered)");
  EXPECT_EQ(APChequesCaption(false, true), "AP Cheques (Filtered)");

  AddPosted(1, 10000, "I1", 100.0);
  AddCheque(1, 10000, 100.0);  // Acme, not printed
  AddPayment(1, 1, 1, 100.0);
  AddCheque(2, 10001, 20.0, true);  // Bolt (Euros), posted
  Number(2, 600, true);
  AddCheque(3, 10002, 30.0);  // Cobalt, printed
  Number(3, 601);
  Put("APCheq", {{"ChequeID", 4}, {"BankID", 1}, {"ChequeNo", 602}, {"ChequeAmount", 0.0}, {"Void", true},
                 {"Posted", true}, {"Reconciled", false}, {"ChequeDate", plat::Variant::Date(ChequeDate())}});
  TfrmAPCheques& list = Open();
  EXPECT_EQ(list.windowTitle().toStdString(), "AP Cheques");
  plat::TDataSet& rows = list.tblAPCheq();
  ASSERT_TRUE(rows.Locate("ChequeID", plat::Variant(1), {}));
  EXPECT_EQ(rows.FieldByName("ChequeNo")->DisplayText(), "Not Printed ");
  EXPECT_EQ(rows.FieldByName("Periodppyyyy")->AsString(), "3/2026");
  ASSERT_TRUE(rows.Locate("ChequeID", plat::Variant(4), {}));
  EXPECT_EQ(rows.FieldByName("ChequeNo")->DisplayText(), "602");
  EXPECT_EQ(rows.FieldByName("Periodppyyyy")->AsString(), "");  // a void cheque has no period

  // Outstanding hides the reconciled cheque; with the filter both show in
  // the caption.
  list.mnuOutstanding()->setChecked(true);
  list.mnuOutstandingClick();
  EXPECT_EQ(list.windowTitle().toStdString(), "AP Cheques (Outstanding)");
  EXPECT_EQ(rows.Filter(), "Reconciled <> true");
  EXPECT_EQ(Shown(list), (std::vector<std::int32_t>{4, 3, 1}));  // newest, then highest number
  auto* filter = dynamic_cast<TfrmAPChequesFilter*>(FindOrCreateModuleWindow("frmAPChequesFilter"));
  ASSERT_NE(filter, nullptr);
  filter->SetChoices(0, 2);
  filter->btnOKClick();
  EXPECT_EQ(list.windowTitle().toStdString(), "AP Cheques (Outstanding, Filtered)");
  EXPECT_EQ(rows.Filter(), "(ChequeNo <> null) AND (Reconciled <> true)");
  EXPECT_EQ(Shown(list), (std::vector<std::int32_t>{4, 3}));
  // A currency alone is a row test: the vendors of Dollars, never a void cheque.
  list.mnuOutstanding()->setChecked(false);
  filter->btnResetClick();
  filter->SetCurrencyID(1);
  filter->btnOKClick();
  EXPECT_EQ(list.windowTitle().toStdString(), "AP Cheques (Filtered)");
  EXPECT_EQ(rows.Filter(), "");
  EXPECT_EQ(Shown(list).size(), 2u);
  for (const std::int32_t id : Shown(list))
    EXPECT_TRUE(id == 1 || id == 3) << id;
  filter->SetCurrencyID(2);
  filter->btnOKClick();
  EXPECT_EQ(Shown(list), (std::vector<std::int32_t>{2}));
  filter->btnResetClick();
  filter->btnOKClick();
  EXPECT_FALSE(list.mnuFilter()->isChecked());
  EXPECT_EQ(Shown(list).size(), 4u);

  // Find: by number, by vendor, and the misses.
  list.Sort("ChequeNo");
  TfrmAPChequesFind find(list, Db());
  EXPECT_EQ(find.windowTitle().toStdString(), "Find Cheque");
  find.editCheque()->setText("601");
  find.btnOKClick();
  EXPECT_EQ(rows.FieldByName("ChequeID")->AsInteger(), 3);
  find.editVendor()->setText("V100");
  find.editVendorChange();
  EXPECT_EQ(MessageOf([&] { find.btnOKClick(); }), "Cheque '601' not found for 'Acme Supply'");
  find.editCheque()->clear();
  find.btnOKClick();
  EXPECT_EQ(rows.FieldByName("ChequeID")->AsInteger(), 1);
  find.editVendor()->clear();
  find.cboVendor()->setCurrentIndex(-1);
  find.editCheque()->setText("999");
  EXPECT_EQ(MessageOf([&] { find.btnOKClick(); }), "Cheque '999' not found");
  find.editCheque()->setText("x");
  EXPECT_EQ(MessageOf([&] { find.btnOKClick(); }), "Cheque 'x' not found");

  // The reconciled mark toggles on posted cheques too, and the items show it.
  ASSERT_TRUE(rows.Locate("ChequeID", plat::Variant(2), {}));
  list.UpdateItems();
  EXPECT_TRUE(list.mnuReconciled()->isChecked());
  list.mnuReconciledClick();
  EXPECT_FALSE(Stored("APCheq", "ChequeID", 2, "Reconciled").AsBoolean());
  EXPECT_FALSE(list.mnuReconciled()->isChecked());

  // Delete asks by the vendor's name or the number; posted ones are refused.
  {
    TScriptedMessages script;
    script.Answer("Delete cheque '600'?", plat::mrOk);
    EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }), "Unable to delete cheque '600'...\rIt has already been posted");
  }
  ASSERT_TRUE(rows.Locate("ChequeID", plat::Variant(1), {}));
  {
    TScriptedMessages script;
    script.Answer("Delete cheque for 'Acme Supply'?", plat::mrCancel);
    EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }), "<abort>");
  }
  EXPECT_EQ(Count("APCheq"), 4);
  {
    TScriptedMessages script;
    script.Answer("Delete cheque for 'Acme Supply'?", plat::mrOk);
    list.mnuDeleteClick();
  }
  EXPECT_EQ(Count("APCheq"), 3);
  EXPECT_TRUE(Lines(1).empty());

  // Edit opens the cheque's window on it.
  ASSERT_TRUE(rows.Locate("ChequeID", plat::Variant(3), {}));
  TfrmAPCheque* entry = list.mnuEditClick();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->tblAPCheq().FieldByName("ChequeID")->AsInteger(), 3);
  delete entry;
  // With nothing printed and unposted waiting, closing asks nothing.
  {
    auto cheques = Table("APCheq");
    ASSERT_TRUE(cheques->Locate("ChequeID", plat::Variant(3), {}));
    cheques->Edit();
    cheques->FieldByName("Posted")->SetAsBoolean(true);
    cheques->Post();
  }
  TScriptedMessages none;
  list.close();
  EXPECT_FALSE(list.isVisible());
}

TEST_F(APChequesListTest, TheVendorsListShowsItsCheques) {
  AddCheque(1, 10000, 1.0);
  AddCheque(2, 10001, 2.0);
  TfrmVendors& vendors = List<TfrmVendors>("mnuVendorsClick", "frmVendors");
  ASSERT_TRUE(vendors.Table().Locate("VendorID", plat::Variant(10001), {}));
  vendors.DrillDown("mnuCheques");
  auto* list = dynamic_cast<TfrmAPCheques*>(plat::FindWindow("frmAPCheques"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->tblAPCheq().Filter(), "(VendorID = 10001)");
  EXPECT_EQ(Shown(*list), (std::vector<std::int32_t>{2}));
  EXPECT_EQ(list->windowTitle().toStdString(), "AP Cheques (Filtered)");
  // Its filter shows the vendor it narrows to, so a later change keeps it.
  auto* filter = dynamic_cast<TfrmAPChequesFilter*>(plat::FindWindow("frmAPChequesFilter"));
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->GetVendorID(), 10001);
  // The cheque window's vendor button brings the vendors list back
  // unfiltered, on the cheque's vendor.
  vendors.Table().SetFilter("(VendorID = 10001)");
  vendors.Table().SetFiltered(true);
  ASSERT_TRUE(list->tblAPCheq().Locate("ChequeID", plat::Variant(2), {}));
  TfrmAPCheque* entry = list->mnuEditClick();
  ASSERT_NE(entry, nullptr);
  entry->SetVendor(10000);
  entry->findChild<QPushButton*>(QStringLiteral("btnVendor"))->click();
  EXPECT_FALSE(vendors.Table().Filtered());
  EXPECT_EQ(vendors.Table().FieldByName("VendorID")->AsInteger(), 10000);
  entry->tblAPCheq().Cancel();
  delete entry;
}

TEST_F(APChequesListTest, NewOpensTheRunDialogAndPostOffersTheVoucherPosting) {
  TfrmAPCheques& list = Open();
  // New, Single Cheque: a new cheque's window.
  qv7test::OnNextModal<TfrmAPChequeNew>([](TfrmAPChequeNew& dialog) {
    dialog.optSingleCheque()->setChecked(true);
    dialog.btnOKClick();
  });
  TfrmAPCheque* entry = list.mnuNewClick();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->tblAPCheq().State(), plat::dsInsert);
  entry->tblAPCheq().Cancel();
  delete entry;
  // Post: the printed cheque posted, then the voucher posting offered and run.
  AddPosted(1, 10000, "I1", 40.0);
  AddCheque(1, 10000, 40.0);
  AddPayment(1, 1, 1, 40.0);
  {
    auto cheques = Table("APCheq");
    ASSERT_TRUE(cheques->Locate("ChequeID", plat::Variant(1), {}));
    cheques->Edit();
    cheques->FieldByName("ChequeNo")->SetAsInteger(77);
    cheques->Post();
  }
  list.mnuRefreshClick();
  qv7test::OnNextModal<TfrmAPChequesPost>([](TfrmAPChequesPost& dialog) {
    EXPECT_EQ(dialog.ChequesToPost(), 1);
    qv7test::OnNextModal<TfrmJVsPost>([](TfrmJVsPost& offer) { offer.btnOKClick(); });
    dialog.btnOKClick();
  });
  list.mnuPostClick();
  EXPECT_TRUE(Stored("APCheq", "ChequeID", 1, "Posted").AsBoolean());
  EXPECT_EQ(Count("GLHist"), 2);
  ASSERT_TRUE(list.tblAPCheq().Locate("ChequeID", plat::Variant(1), {}));
  EXPECT_EQ(list.tblAPCheq().FieldByName("Posted")->DisplayText(), "Yes");
  // Closing with a printed cheque waiting offers its posting.
  AddCheque(2, 10001, 5.0);
  {
    auto cheques = Table("APCheq");
    ASSERT_TRUE(cheques->Locate("ChequeID", plat::Variant(2), {}));
    cheques->Edit();
    cheques->FieldByName("ChequeNo")->SetAsInteger(78);
    cheques->Post();
  }
  bool offered = false;
  qv7test::OnNextModal<TfrmAPChequesPost>([&offered](TfrmAPChequesPost& dialog) {
    offered = dialog.ChequesToPost() == 1;
    dialog.reject();
  });
  list.close();
  EXPECT_TRUE(offered);
  EXPECT_FALSE(Stored("APCheq", "ChequeID", 2, "Posted").AsBoolean());
}

TEST_F(APChequesListTest, AFailureAtAnyWriteOfADeleteChangesNoFile) {
  AddCheque(1, 10000, 30.0);
  AddPayment(1, 1, 1, 10.0);
  AddPayment(2, 1, 2, 20.0);
  CloseAll();
  const int reported = qv7test::FailEachWrite({.Folder = company,
                                               .Change = [&] { DeleteAPCheque(Db(), 1); },
                                               .Done =
                                                   [&] {
                                                     EXPECT_EQ(Count("APCheq"), 0);
                                                     EXPECT_TRUE(Lines(1).empty());
                                                   },
                                               .Close = [&] { CloseAll(); },
                                               .Reopen = [&] { Reopen(); }});
  EXPECT_GT(reported, 0);
  Reopen();
}

// With a printer to preview on.
class APChequesPrintedListTest : public APChequesListTest {
protected:
  void SetUp() override {
    printer = &defaultPrinter;
    APChequesListTest::SetUp();
  }
  qv7test::TFakePrinterInfo defaultPrinter;
};

TEST_F(APChequesPrintedListTest, PrintListPhoneMailAndAnEmptyChequeRun) {
  AddCheque(1, 10000, 12.5);
  AddCheque(2, 10001, 7.25);
  Number(2, 300, true);
  {
    auto vendors = Table("Vendor");
    ASSERT_TRUE(vendors->Locate("VendorID", plat::Variant(10000), {}));
    vendors->Edit();
    vendors->FieldByName("Phone")->SetAsString("555-0100");
    vendors->FieldByName("EMail")->SetAsString("pay@acme.example");
    vendors->Post();
  }
  TfrmAPCheques& list = Open();
  list.tblAPCheq().Refresh();
  list.mnuOutstanding()->setChecked(true);
  list.mnuOutstandingClick();
  ASSERT_EQ(Shown(list), (std::vector<std::int32_t>{1}));

  // The printout is the list as it stands, titled by its view.
  list.mnuPrintClick();
  auto* preview = dynamic_cast<TfrmPreview*>(plat::FindWindow("frmPreview"));
  ASSERT_NE(preview, nullptr);
  const plat::TReportPage page = preview->QuickReport()->Model().Pages.at(0);
  delete preview;
  EXPECT_NE(page.FindText("AP Cheques (Outstanding)"), nullptr);
  EXPECT_EQ(page.Texts("Summary"), (std::vector<std::string>{"Report Total:", "12.50"}));

  // Phone and E-Mail reach the row's vendor, and only when it has them.
  ASSERT_TRUE(list.tblAPCheq().Locate("ChequeID", plat::Variant(1), {}));
  TfrmDialer sharedDialer(window->Settings());  // the program makes it at start
  frmDialer = &sharedDialer;
  std::string dialled;
  qv7test::OnNextModal<TfrmDialer>([&](TfrmDialer& dialer) {
    dialled = dialer.Label1()->text().toStdString();
    dialer.reject();
  });
  list.mnuPhoneClick();
  EXPECT_EQ(dialled, "Phone 'Acme Supply'\nat 555-0100");
  {
    qv7test::TRecordedDesktop desktop;
    list.mnuEMailClick();
    EXPECT_EQ(desktop.Addresses, (std::vector<std::string>{"mailto:pay@acme.example"}));
  }
  list.mnuOutstanding()->setChecked(false);
  list.mnuOutstandingClick();
  ASSERT_TRUE(list.tblAPCheq().Locate("ChequeID", plat::Variant(2), {}));
  {
    qv7test::TRecordedDesktop desktop;
    list.mnuEMailClick();
    EXPECT_TRUE(desktop.Addresses.empty());
  }

  // Nothing unprinted at the chosen bank: OK closes the run with Cancel and
  // asks nothing.
  TfrmAPChequesPrint dialog(*window);
  dialog.cboBank()->setCurrentIndex(dialog.cboBank()->findText(QStringLiteral("Euro Bank")));
  dialog.cboBankClick();
  EXPECT_EQ(dialog.lblRecordCount()->text().toStdString(), "0 cheque(s) to be printed");
  TScriptedMessages script;
  dialog.btnOKClick();
  EXPECT_TRUE(script.Calls().empty());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_TRUE(Stored("APCheq", "ChequeID", 1, "ChequeNo").IsNull());
}

}  // namespace
}  // namespace qv7
