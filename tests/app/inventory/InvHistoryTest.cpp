// The inventory history inquiry: rows of every type newest period first,
// the filter text from the dialog (only whole numbers reach it), the
// printout and the export following the filter, the Source drill-downs
// with their rights and a purged source, and the history of one item and
// warehouse as the totals open it.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <filesystem>
#include <fstream>

#include "app/inventory/AdjustmentPosting.h"
#include "app/inventory/InvAdjustmentForm.h"
#include "app/inventory/InvHistoryForm.h"
#include "app/inventory/InvReceiptForm.h"
#include "app/ledger/DocumentWindow.h"
#include "app/ledger/TextExport.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/QV7Form.h"
#include "platform/report/PageModel.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"
#include "tests/app/inventory/AdjustmentFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

// In the item, warehouse and type places 0 means no restriction, while year and period are
// optional because 0 is a year the dialog accepts. Each part that is set adds one parenthesised
// term, joined by AND in a fixed order, so type 3 with year 2008 gives two terms.
TEST(InvHistoryFilterText, PartsInOrder) {
  const struct {
    std::int32_t Item, Warehouse;
    int Type;
    std::optional<int> Year, Period;
    const char* Text;
  } cases[] = {{0, 0, 0, std::nullopt, std::nullopt, ""},
               {0, 0, 3, 2008, std::nullopt, "(TransType = 3) AND (GLYear = 2008)"},
               {10001, 2, 0, std::nullopt, std::nullopt, "(ItemID = 10001) AND (WarehouseID = 2)"},
               {0, 0, 0, std::nullopt, 12, "(GLPeriod = 12)"},
               {7, 1, 5, 2026, 1,
                "(ItemID = 7) AND (WarehouseID = 1) AND (TransType = 5) AND (GLYear = 2026) AND (GLPeriod = 1)"}};
  for (const auto& c : cases) {
    TInvHistorySelection selection{c.Item, c.Warehouse, c.Type, c.Year, c.Period};
    EXPECT_EQ(InvHistoryFilterText(selection), c.Text);
    // Any() must agree with the text: it is true exactly when at least one term was written, which
    // the first character of the expected text tells.
    EXPECT_EQ(selection.Any(), *c.Text != 0);
  }
}

// Seeds eight history rows over two items and two warehouses. The tests reach the windows through
// the menu command and the module window lookup.
class InvHistoryTest : public qv7test::AdjustmentTest {
protected:
  void SetUp() override {
    AdjustmentTest::SetUp();
    AddItemType(1, "Parts");
    AddWarehouse(1, W(1));
    AddWarehouse(2, W(2));
    // The quotes in the description are there for the export, which has to double them.
    AddItem(500, "I500", "Steel \"Bar\"");
    AddItem(501, "I501", "Iron");
    // Posting this adjustment writes the three type 1 rows of 2/2026, all in warehouse 1. The -2
    // of item 501 is the only row that item has there.
    AddAdjustment(1, 1, "Count", {{1, 500, 5}, {2, 500, -5}, {3, 501, -2}}, false, 2026, 2);
    EXPECT_EQ(PostAdjustments(Db(), {1}), 1);
    // These are the documents the drill-downs look for. No AR invoice 44 is added, so the sale row
    // below points at a source that cannot be found.
    Put("IReceipt", {{"ReceiptID", 7}, {"ReceiptNo", "1007"}, {"GLYear", 2026}, {"GLPeriod", 3}, {"Posted", true}});
    Put("MReceipt", {{"ReceiptID", 9}, {"ReceiptNo", "M9"}, {"GLYear", 2026}, {"GLPeriod", 3}, {"Posted", true}});
    // Adds a row for item 500, in warehouse 2 unless told otherwise. The source argument names the
    // column that takes the document's id. The date is 46100 plus the period, so period 3 gives
    // the 46103 the export lines expect.
    auto hist = [&](int type, int period, double quantity, const char* source, std::int32_t id, const char* text,
                    std::int32_t warehouse = 2) {
      Put("IHist", {{"ItemID", 500}, {"WarehouseID", warehouse}, {"GLYear", 2026}, {"GLPeriod", period},
                    {"TransType", type}, {"TransDate", plat::Variant::Date(46100 + period)}, {"Quantity", quantity},
                    {source, id}, {"TransDescription", text}});
    };
    hist(3, 3, 12.5, "ReceiptID", 7, "Receipt: 1007   PO: P1");
    // The one row of 2025 and the one with a unit cost. It shares type 3 with the receipt above
    // but differs in year and item, so a filter that drops a term would let it through.
    Put("IHist", {{"ItemID", 501}, {"WarehouseID", 2}, {"GLYear", 2025}, {"GLPeriod", 12}, {"TransType", 3},
                  {"TransDate", plat::Variant::Date(46000)}, {"Quantity", 1.0}, {"UnitCost", 2.125},
                  {"ReceiptID", 7}, {"TransDescription", "Receipt: 1007"}});
    // Types 4 and 5 keep their id in ReceiptID just as type 3 does, so the type decides whether it
    // means a purchase or a manufacturing receipt.
    hist(4, 3, 2, "ReceiptID", 9, "Receipt: M9");
    hist(5, 3, 1, "ReceiptID", 9, "Receipt: M9");
    hist(2, 1, 4, "ARInvoiceID", 44, "Invoice 44");
    lookUps = std::make_unique<TdmLookUps>();
  }
  void TearDown() override {
    // The windows go before the lookup tables their fields read.
    qv7test::DeleteWindowsNamed(QStringLiteral("frm"), window.get());
    // The order is the reverse of SetUp: windows, then lookup tables, then the base fixture.
    lookUps.reset();
    AdjustmentTest::TearDown();
  }
  TfrmInvHistory& History() {
    RunModuleCommand(*window, "mnuInvHistoryClick");
    auto* history = dynamic_cast<TfrmInvHistory*>(plat::FindWindow("frmInvHistory"));
    EXPECT_NE(history, nullptr);
    return *history;
  }
  // This has to be the same dialog the history window uses, since the test later reads back from
  // it what ShowInvHistory put there.
  TfrmInvHistoryFilter& Filter() {
    auto* filter = dynamic_cast<TfrmInvHistoryFilter*>(FindOrCreateModuleWindow("frmInvHistoryFilter"));
    EXPECT_NE(filter, nullptr);
    return *filter;
  }
  std::unique_ptr<TdmLookUps> lookUps;
};

TEST_F(InvHistoryTest, FilterPrintExportAndTheHistoryOfOneItem) {
  TfrmInvHistory& history = History();
  kestro::TKESTROTable& rows = history.tblIHist();
  EXPECT_EQ(Column(rows, "Periodppyyyy"),
            (std::vector<std::string>{"3/2026", "3/2026", "3/2026", "2/2026", "2/2026", "2/2026", "1/2026", "12/2025"}));
  // Within 3/2026 the rows come in the reverse of the order SetUp added them: 5, 4, 3. The export
  // lines further down rely on this order.
  EXPECT_EQ(Column(rows, "TransTypeText"),
            (std::vector<std::string>{"Usage", "Mfg Receipt", "PO Receipt", "Adjust", "Adjust", "Adjust", "Sale",
                                      "PO Receipt"}));

  // Type "PO Receipts" and year 2026, period "All".
  TfrmInvHistoryFilter& filter = Filter();
  filter.show();
  // The list position is not the type number: position 2 stands for type 3 in the filter text.
  filter.cboTransType()->setCurrentIndex(2);
  // The year counts only while its "All" box is unchecked. The period's box stays checked, so no
  // GLPeriod term appears.
  filter.chkYearAll()->setChecked(false);
  filter.editYear()->setText("2026");
  filter.btnOKClick();
  EXPECT_EQ(rows.Filter(), "(TransType = 3) AND (GLYear = 2026)");
  EXPECT_TRUE(rows.Filtered());
  EXPECT_EQ(plat::FromQString(history.windowTitle()), "Inventory History (Filtered)");
  EXPECT_EQ(Column(rows, "TransDescription"), std::vector<std::string>{"Receipt: 1007   PO: P1"});

  // Only whole numbers within the boxes' bounds reach the filter.
  const struct {
    // Two texts would change the meaning of the filter if they were pasted into it; the other two
    // lie just outside the bounds, 2051 above 2050 and 0 below 1.
    bool Year;
    const char *Text, *Message;
  } boxes[] = {{true, "2008) OR (1=1", "Year must be a whole number from 0 to 2050"},
               {true, "2051", "Year must be a whole number from 0 to 2050"},
               {false, "1) OR (1=1", "Period must be a whole number from 1 to 12"},
               {false, "0", "Period must be a whole number from 1 to 12"}};
  for (const auto& box : boxes) {
    filter.show();
    QLineEdit* edit = box.Year ? filter.editYear() : filter.editPeriod();
    (box.Year ? filter.chkYearAll() : filter.chkPeriodAll())->setChecked(false);
    edit->setText(box.Text);
    EXPECT_EQ(MessageOf([&] { filter.btnOKClick(); }), box.Message) << box.Text;
    // A refused OK must leave the filter already in force untouched, so the boxes are checked
    // before anything is applied.
    EXPECT_EQ(rows.Filter(), "(TransType = 3) AND (GLYear = 2026)") << box.Text;
    // Cancel drops the refused text, so that it cannot raise its own message in the next round.
    filter.btnCancelClick();
  }
  // Cancel put the dialog back as it was.
  EXPECT_EQ(plat::FromQString(filter.editYear()->text()), "2026");
  EXPECT_TRUE(filter.chkPeriodAll()->isChecked());
  // An unknown item number keeps the dialog open.
  filter.show();
  filter.editItem()->setText("ZZZ");
  EXPECT_EQ(MessageOf([&] { filter.btnOKClick(); }), "Item no. 'ZZZ' not found");
  filter.btnCancelClick();

  // Item I500 in warehouse 2 of 2026: printed and exported as filtered.
  filter.show();
  // Reset also clears the type chosen earlier, which is why the new filter has no TransType term.
  filter.btnResetClick();
  filter.editItem()->setText("I500");
  filter.SetWarehouseID(2);
  filter.chkYearAll()->setChecked(false);
  filter.editYear()->setText("2026");
  filter.btnOKClick();
  EXPECT_EQ(rows.Filter(), "(ItemID = 500) AND (WarehouseID = 2) AND (GLYear = 2026)");
  // Four of the eight rows remain: types 5, 4, 3 and 2. The adjustment's rows are in warehouse 1,
  // and the 2025 row belongs to item 501.
  EXPECT_EQ(Column(rows, "Quantity").size(), 4u);
  {
    TrptInvHistory report(Db());
    report.Select(rows.Filter(), rows.Filtered());
    plat::TFixedTextMetrics metrics;
    const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
    EXPECT_NE(page.FindText("Inventory History"), nullptr);
    // Each printed row has nine texts, so four rows give 36.
    EXPECT_EQ(page.Texts("Detail").size(), 4u * 9u);
    EXPECT_NE(page.FindText("Receipt: 1007   PO: P1"), nullptr);
  }
  const std::string txt = (std::filesystem::path(company) / ".." / "InventoryHistory.txt").string();
  const std::string xls = (std::filesystem::path(company) / ".." / "InventoryHistory.xls").string();
  // The same command writes both layouts: the .txt name gives commas and the .xls name gives tabs,
  // with the same quoting.
  for (const std::string& file : {txt, xls}) {
    TScriptedMessages script;
    script.AnswerFile(qv7test::TCallKind::SaveFile, file);
    history.mnuExportClick();
  }
  const std::vector<std::string> lines = qv7test::ReadBackLines(txt);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "GLYear,Period,Date,Item no.,Description,Type,Quantity,Unit Cost,Warehouse,Transaction Description");
  // The embedded quotes are doubled, the type stands without quotes, and a missing unit cost
  // leaves an empty place between two commas.
  EXPECT_EQ(lines[1], "2026,3," + ExportDate(46103) + ",\"I500\",\"Steel \"\"Bar\"\"\",Usage,1,,\"W2\",\"Receipt: M9\"");
  EXPECT_EQ(lines[3], "2026,3," + ExportDate(46103) +
                          ",\"I500\",\"Steel \"\"Bar\"\"\",PO Receipt,12.5,,\"W2\",\"Receipt: 1007   PO: P1\"");
  const std::vector<std::string> tabbed = qv7test::ReadBackLines(xls);
  ASSERT_EQ(tabbed.size(), 5u);
  EXPECT_EQ(tabbed[4], "2026\t1\t" + ExportDate(46101) + "\t\"I500\"\t\"Steel \"\"Bar\"\"\"\tSale\t4\t\t\"W2\"\t\"Invoice 44\"");
  std::filesystem::remove(txt);
  std::filesystem::remove(xls);

  // The whole history again from the menu; then the totals' way in: that
  // item and warehouse only, the filter dialog holding them.
  RunModuleCommand(*window, "mnuInvHistoryClick");
  // The menu command on a window already open clears its filter and keeps the window, so the
  // references taken above still hold.
  EXPECT_FALSE(rows.Filtered());
  EXPECT_EQ(plat::FromQString(history.windowTitle()), "Inventory History");
  ASSERT_EQ(ShowInvHistory(*window, 501, "I501", 1), &history);
  EXPECT_EQ(rows.Filter(), "(ItemID = 501) AND (WarehouseID = 1)");
  EXPECT_EQ(plat::FromQString(history.windowTitle()), "Inventory History (Filtered)");
  // Only the adjustment's third line fits; the other row of item 501 is in warehouse 2.
  EXPECT_EQ(Column(rows, "Quantity"), std::vector<std::string>{"-2"});
  EXPECT_EQ(filter.GetItemID(), 501);
  EXPECT_EQ(filter.GetWarehouseID(), 1);
  EXPECT_EQ(plat::FromQString(filter.editItem()->text()), "I501");
  // A row without a unit cost shows blank rather than 0.
  EXPECT_EQ(Column(rows, "UnitCost"), std::vector<std::string>{""});
}

TEST_F(InvHistoryTest, SourceOpensEachDocumentWithItsRight) {
  TfrmInvHistory& history = History();
  kestro::TKESTROTable& rows = history.tblIHist();
  std::vector<std::int32_t> manufactured;
  // The openers are shared by the whole program, so the old one is kept and put back. The
  // replacement records ids in a local vector and must not outlive this test.
  const auto before = DocumentOpeners.MfgReceipt;
  DocumentOpeners.MfgReceipt = [&manufactured](TfrmQV7&, std::int32_t id) { manufactured.push_back(id); };
  // Types 4 and 5 of one manufacturing receipt both open it.
  for (int type : {4, 5}) {
    ASSERT_TRUE(rows.Locate("TransType", plat::Variant(type), {}));
    history.mnuSourceClick();
  }
  EXPECT_EQ(manufactured, (std::vector<std::int32_t>{9, 9}));
  DocumentOpeners.MfgReceipt = before;

  // Any of the three type 1 rows will do, since they all come from adjustment 1.
  ASSERT_TRUE(rows.Locate("TransType", plat::Variant(1), {}));
  auto* adjustment = dynamic_cast<TfrmInvAdjustment*>(history.mnuSourceClick());
  ASSERT_NE(adjustment, nullptr);
  EXPECT_EQ(adjustment->tblIAdjust().FieldByName("AdjustmentID")->AsInteger(), 1);
  EXPECT_TRUE(adjustment->lblPosted()->isVisible());
  EXPECT_EQ(plat::FromQString(adjustment->windowTitle()), "Count");

  // The AR invoice is gone: nothing opens.
  ASSERT_TRUE(rows.Locate("TransType", plat::Variant(2), {}));
  {
    TScriptedMessages script;
    // The message quotes the row's own description, and the caller gets a null window.
    script.Answer("Source not found for 'Invoice 44'...\rIt may have been purged.", plat::mrOk);
    EXPECT_EQ(history.mnuSourceClick(), nullptr);
  }

  // A receipt's row: refused without "InvReceipts", no window; opened with it.
  ASSERT_TRUE(rows.Locate("TransType", plat::Variant(3), {}));
  {
    // The right is refused only while this object lives, so the same row opens its receipt after
    // the block.
    qv7test::TRefusedRight refused(*window, "InvReceipts", {"InvHistory", "InvAdjustments"});
    TScriptedMessages script;
    script.Answer("Mary is not allowed access to Inventory Receipts.", plat::mrOk);
    EXPECT_EQ(history.mnuSourceClick(), nullptr);
    EXPECT_EQ(plat::FindWindow("frmInvReceipt_1"), nullptr);
  }
  auto* receipt = dynamic_cast<TfrmInvReceipt*>(history.mnuSourceClick());
  ASSERT_NE(receipt, nullptr);
  // Both type 3 rows carry receipt 7, so the result does not depend on which one Locate stopped
  // at.
  EXPECT_EQ(receipt->tblIReceipt().FieldByName("ReceiptID")->AsInteger(), 7);
}

}  // namespace
}  // namespace qv7
