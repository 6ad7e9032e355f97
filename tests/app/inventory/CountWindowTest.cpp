// The physical count through its windows: the command opens the count
// window, a start over an existing count warns and Cancel keeps it,
// quantities typed in the grid with its Enter rules, the filter dialog
// (counted or not, "Variances Only" row by row), find and the printout, and
// the apply dialog with its period boxes, its question and the adjustment
// posting it offers, only to a user with the adjustments right.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include "app/inventory/AdjustmentPosting.h"
#include "app/inventory/InvAdjustmentsPostForm.h"
#include "app/inventory/InvReportsForm.h"
#include "app/inventory/PhysicalCountForm.h"
#include "app/shell/main/QV7Form.h"
#include "platform/report/PageModel.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/inventory/CalendarWays.h"
#include "tests/app/inventory/CountFixture.h"

namespace qv7 {
namespace {

using qv7test::TScriptedMessages;

class CountWindowTest : public qv7test::CountTest {
protected:
  void SetUp() override {
    CountTest::SetUp();
    AddCountCompany();
  }
  TfrmPhysicalCount* OpenCount() {
    RunModuleCommand(*window, "mnuPhysicalCountClick");
    return dynamic_cast<TfrmPhysicalCount*>(plat::FindWindow("frmPhysicalCount"));
  }
  static void Choose(QComboBox* box, std::int32_t id) { box->setCurrentIndex(box->findData(id)); }
  // Starts a count of Warehouse through the dialog.
  static bool StartThroughDialog(TfrmPhysicalCount& count, std::int32_t warehouse) {
    qv7test::OnNextModal<TfrmStartCount>([warehouse](TfrmStartCount& dialog) {
      Choose(dialog.cboWarehouse(), warehouse);
      plat::Guard([&] { dialog.btnOKClick(); });
      if (dialog.isVisible())
        dialog.reject();
    });
    return count.mnuStartCountClick();
  }
  // Applies every warehouse's variances in period 4 of 2026 (typed "26"),
  // posting the adjustments when the posting dialog shows.
  // With RefuseFirst, OK is first pressed on a period of 0.
  static bool ApplyThroughDialog(TfrmPhysicalCount& count, bool refuseFirst = false) {
    qv7test::OnNextModal<TfrmApplyVariances>([refuseFirst](TfrmApplyVariances& dialog) {
      dialog.Date = 46096;  // 15 March 2026
      // The boxes are read by focus: the dialog must be the active window
      // even when a loaded machine was slow to make it so.
      dialog.activateWindow();
      QApplication::processEvents();
      dialog.editGLPeriod()->setFocus();
      if (refuseFirst) {
        dialog.editGLPeriod()->setText("0");
        plat::Guard([&] { dialog.btnOKClick(); });  // reads the focused box first
      }
      dialog.editGLPeriod()->setText("4");
      dialog.editGLYear()->setFocus();
      dialog.editGLYear()->setText("26");
      qv7test::OnNextModal<TfrmInvAdjustmentsPost>([](TfrmInvAdjustmentsPost& post) { post.btnOKClick(); });
      plat::Guard([&] { dialog.btnOKClick(); });
      if (dialog.isVisible())
        dialog.reject();
    });
    return count.mnuApplyVariancesClick();
  }
};

TEST(PhysicalCountFilterText, WarehouseAndCountedParts) {
  const struct {
    std::int32_t Warehouse;
    TCountedChoice Counted;
    const char* Text;
  } cases[] = {{3, TCountedChoice::Yes, "(WarehouseID = 3) AND (PhysicalQtyOnHand <> null)"},
               {0, TCountedChoice::No, "(PhysicalQtyOnHand = null)"},
               {3, TCountedChoice::All, "(WarehouseID = 3)"},
               {0, TCountedChoice::All, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(PhysicalCountFilterText(c.Warehouse, c.Counted), c.Text);
}

TEST_F(CountWindowTest, StartTypeFilterApplyAndPost) {
  TfrmPhysicalCount* count = OpenCount();
  ASSERT_NE(count, nullptr);
  EXPECT_TRUE(count->isVisible());
  EXPECT_EQ(plat::FromQString(count->windowTitle()), "Physical Count");
  kestro::TKESTROTable& rows = count->tblICount();
  ASSERT_TRUE(StartThroughDialog(*count, 2));
  ASSERT_TRUE(StartThroughDialog(*count, 1));
  EXPECT_EQ(Column(rows, "ItemNo"), (std::vector<std::string>{"I500", "I502", "I500", "I502"}));
  EXPECT_EQ(Column(rows, "WarehouseName"), (std::vector<std::string>{"East", "East", "North", "North"}));
  EXPECT_EQ(Column(rows, "Variance"), (std::vector<std::string>{"-10", "-7", "-4", "0"}));
  {
    // Declining the warning changes nothing.
    TScriptedMessages script;
    script.Answer("Count already exists for warehouse 'East'...\rIt will be deleted and a new count started if you "
                  "continue.",
                  plat::mrCancel);
    EXPECT_FALSE(StartThroughDialog(*count, 2));
    EXPECT_EQ(script.Calls().at(0).Request.Caption, "Warning");
  }
  EXPECT_EQ(rows.RecordCount(), 4);

  // Typed in the grid: Enter from the left goes to "Physical Qty", from
  // there to the next row.
  rows.First();
  count->DBGrid1()->SetSelectedIndex(0);
  count->GridEnter();
  EXPECT_EQ(count->DBGrid1()->SelectedIndex(), 5);
  rows.Edit();
  rows.FieldByName("PhysicalQtyOnHand")->SetAsFloat(12.3456);
  count->GridEnter();
  EXPECT_EQ(rows.FieldByName("ItemNo")->AsString(), "I502");
  EXPECT_EQ(Row("ICount", "ICountID", {plat::Variant(1)}, "PhysicalQtyOnHand").AsDouble(), 12.3456);

  // Uncounted rows only: a typed row leaves the view on Enter.
  auto* filter = dynamic_cast<TfrmPhysicalCountFilter*>(FindOrCreateModuleWindow("frmPhysicalCountFilter"));
  ASSERT_NE(filter, nullptr);
  filter->optCounted(TCountedChoice::No)->setChecked(true);
  filter->btnOKClick();
  EXPECT_EQ(rows.Filter(), "(PhysicalQtyOnHand = null)");
  EXPECT_EQ(plat::FromQString(count->windowTitle()), "Physical Count (Filtered)");
  EXPECT_EQ(Column(rows, "ItemID"), (std::vector<std::string>{"502", "500", "502"}));
  ASSERT_TRUE(rows.Locate("ItemID;WarehouseID", plat::Variant::Array({500, 1}), {}));
  count->DBGrid1()->SetSelectedIndex(5);
  rows.Edit();
  rows.FieldByName("PhysicalQtyOnHand")->SetAsFloat(3);
  count->GridEnter();
  EXPECT_EQ(Column(rows, "ItemID"), (std::vector<std::string>{"502", "502"}));

  // "Variances Only" hides rows row by row, also with no text filter; so
  // does the printout of the filtered window.
  filter->btnResetClick();
  filter->chkVariancesOnly()->setChecked(true);
  filter->btnOKClick();
  EXPECT_TRUE(rows.Filtered());
  EXPECT_EQ(rows.Filter(), "");
  EXPECT_EQ(Column(rows, "Variance"), (std::vector<std::string>{"2.3456", "-7", "-1"}));
  {
    TrptPhysicalCount report(Db());
    report.Select(rows.Filter(), true, true);
    plat::TFixedTextMetrics metrics;
    const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
    EXPECT_NE(page.FindText("Physical Count"), nullptr);
    const std::vector<std::string> texts = page.Texts("Detail");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "-7"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "0"), 0) << "the zero variance of 502 in North is hidden";
  }
  filter->btnResetClick();
  filter->btnOKClick();
  EXPECT_FALSE(rows.Filtered());
  EXPECT_FALSE(count->mnuFilter()->isChecked());

  // Apply in period 4 of 2026: the period box refuses 0 first, then the
  // question, then the posting dialog offered and OK'd.
  {
    TScriptedMessages script;
    script.Answer("Period must be between 1 and 12", plat::mrOk);
    script.Answer("Apply variances for period 4/2026?", plat::mrYes);
    count->show();
    ASSERT_TRUE(ApplyThroughDialog(*count, true));
  }
  EXPECT_EQ(Adjustments(), (std::vector<TWrittenAdjustment>{{0, 2, {{500, 2.346}, {502, -7}}}, {1, 1, {{500, -1}}}}));
  EXPECT_TRUE(AdjustmentPosted(0));
  EXPECT_TRUE(AdjustmentPosted(1));
  EXPECT_DOUBLE_EQ(OnHand(500, 2), 12.346);
  EXPECT_DOUBLE_EQ(OnHand(502, 2), 0);
  EXPECT_DOUBLE_EQ(OnHand(500, 1), 3);
  EXPECT_EQ(rows.RecordCount(), 0);
  EXPECT_EQ(AdjustmentHistory(0).at(0).Period, 4);

  // East's reports of period 4: the summary shows the count under
  // "Adjust", the detail's running balance ends at the new stock and the
  // valuation values it.
  {
    auto items = Table("Item");
    ASSERT_TRUE(items->Locate("ItemID", plat::Variant(500), {}));
    items->Edit();
    items->FieldByName("WgtAvgCost")->SetAsFloat(2);
    items->Post();
  }
  auto printed = [&](int report, const char* band) {
    TInvReportChoice choice;
    choice.Report = report;
    choice.WarehouseID = 2;
    choice.WarehouseName = "East";
    choice.Period = 4;
    choice.Year = 2026;
    std::unique_ptr<TInvQueryReport> form = MakeInvReport(Db(), choice);
    form->Select();
    plat::TFixedTextMetrics metrics;
    return form->Layout(metrics).Pages.at(0).Texts(band);
  };
  EXPECT_EQ(printed(10, "Detail"), (std::vector<std::string>{"I500", "Steel", "10", "0", "2.346", "0", "0", "12.346",
                                                             "I502", "Iron", "7", "0", "-7", "0", "0", "0"}));
  EXPECT_EQ(printed(6, "QRSubDetail1"),
            (std::vector<std::string>{"15 Mar 26", "Physical Count", "Adjust", "2.346", "12.346", "15 Mar 26",
                                      "Physical Count", "Adjust", "-7", "0"}));
  EXPECT_EQ(printed(0, "Summary"), (std::vector<std::string>{"Report Total:", "24.69"}));
}

TEST_F(CountWindowTest, WithoutTheAdjustmentsRightNoPostingIsOffered) {
  TfrmPhysicalCount* count = OpenCount();
  ASSERT_NE(count, nullptr);
  {
    // Applying without a count, then for a warehouse without one.
    TScriptedMessages script;
    script.Answer("No count exists...\rYou must start a count before you can apply the variances", plat::mrOk);
    qv7test::OnNextModal<TfrmApplyVariances>([](TfrmApplyVariances& dialog) {
      plat::Guard([&] { dialog.btnOKClick(); });
      if (dialog.isVisible())
        dialog.reject();
    });
    EXPECT_FALSE(count->mnuApplyVariancesClick());
  }
  ASSERT_TRUE(StartThroughDialog(*count, 2));
  {
    TScriptedMessages script;
    script.Answer("Count does not exist for warehouse 'North'", plat::mrOk);
    qv7test::OnNextModal<TfrmApplyVariances>([](TfrmApplyVariances& dialog) {
      Choose(dialog.cboWarehouse(), 1);
      plat::Guard([&] { dialog.btnOKClick(); });
      if (dialog.isVisible())
        dialog.reject();
    });
    EXPECT_FALSE(count->mnuApplyVariancesClick());
  }
  {
    // Deleting a count with no rows in scope says so; the window re-reads.
    TScriptedMessages script;
    script.Answer("0 count record(s) were deleted.", plat::mrOk);
    qv7test::OnNextModal<TfrmDeleteCount>([](TfrmDeleteCount& dialog) {
      Choose(dialog.cboWarehouse(), 1);
      plat::Guard([&] { dialog.btnOKClick(); });
    });
    EXPECT_TRUE(count->mnuDeleteCountClick());
  }
  EXPECT_EQ(CountRows().size(), 2u);
  qv7test::TRefusedRight refused(*window, "InvAdjustments", {"PhysicalCount"});
  {
    TScriptedMessages script;
    script.Answer("Apply variances for period 4/2026?", plat::mrYes);
    script.Answer("Mary is not allowed access to Inventory Adjustments.", plat::mrOk);
    EXPECT_TRUE(ApplyThroughDialog(*count));
  }
  // The adjustment waits unposted; nothing showed the posting dialog.
  EXPECT_EQ(Adjustments().size(), 1u);
  EXPECT_FALSE(AdjustmentPosted(0));
  EXPECT_DOUBLE_EQ(OnHand(500, 2), 10);
}

// The apply dialog's date takes the calendar from its button, Ctrl+Enter
// and a double click, starting on the date shown; Cancel there keeps it.
TEST_F(CountWindowTest, TheApplyDateTakesTheCalendar) {
  TfrmApplyVariances dialog(*window);
  dialog.show();
  dialog.activateWindow();
  QApplication::processEvents();
  dialog.Date = plat::EncodeDate(2026, 3, 15);
  qv7test::ExpectCalendarWays(
      {{"button", [&] { dialog.findChild<QPushButton*>(QStringLiteral("btnDate"))->click(); }, 20},
       {"Ctrl+Enter", [&] { QTest::keyClick(dialog.editDate(), Qt::Key_Return, Qt::ControlModifier); }, 21},
       {"double click", [&] { QTest::mouseDClick(dialog.editDate(), Qt::LeftButton); }, 0}},
      QStringLiteral("Adjustment Date"), [&] { return dialog.Date; },
      [&] { EXPECT_EQ(dialog.editDate()->text(), plat::ToQString(plat::DateToStr(dialog.Date, window->DateLocale()))); });
}

}  // namespace
}  // namespace qv7
