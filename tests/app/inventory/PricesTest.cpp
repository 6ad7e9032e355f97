// Prices: the window's calculated price per list, the price dialog (a pair
// stored meanwhile by another user, the vanished item), the copy with its
// rounding, limits, refusals and question, and the prices report.
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>

#include "app/inventory/PriceRecord.h"
#include "app/inventory/PricesForm.h"
#include "engine/components/KESTROTable.h"
#include "platform/report/PageModel.h"
#include "platform/ui/DBControls.h"
#include "tests/app/inventory/InventoryFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

// Both database tests drive the real window and dialogs and then read the stored prices back, so
// what a dialog shows and what the table holds are checked separately. SetUp stores items and
// lists but no prices, so a test starts with no pair of list and item on record and enters what it
// needs.
class PricesTest : public qv7test::InventoryTest {
protected:
  void SetUp() override {
    InventoryTest::SetUp();
    AddItemType(1, "Parts");
    AddItemType(2, "Tools");
    AddItem(500, "M1", "Steel");
    AddItem(501, "M2", "Brass");
    AddItem(502, "M3", "Tin");
    // The hammer is the item of type 2 that lets a copy limited to Tools be told apart from a copy
    // of the whole list.
    Put("Item",
        {{"ItemID", 503}, {"ItemNo", "T1"}, {"ItemDescription", "Hammer"}, {"ItemTypeID", 2}, {"SalesGLAccountID", 1}});
    for (auto [id, name] : {std::pair{1, "Retail"}, std::pair{2, "Trade"}})
      Put("PriceLst", {{"PriceListID", id}, {"PriceListName", name}});
  }
  TfrmPrices& Prices() { return List<TfrmPrices>("mnuPricesClick", "frmPrices"); }
  // An empty result has two causes that look alike here: no row for the pair, or a row whose price
  // is empty. A test that cares about the difference has to look in the Price table itself.
  std::optional<double> P(std::int32_t list, std::int32_t item) { return PriceOf(Db(), list, item); }
  // The copy dialog with a choice, OK answered Yes to Question.
  void RunCopy(TfrmPrices& prices, const TCopyPricesChoice& choice, const std::string& question) {
    TfrmCopyPrices& dialog = prices.CopyDialog();
    dialog.show();
    // Every box is set on each run, and a key of 0 clears it, so no choice from an earlier copy
    // can slip into this one.
    ChooseKey(dialog.cboFrom(), choice.FromID);
    ChooseKey(dialog.cboTo(), choice.ToID);
    ChooseKey(dialog.cboItem(), choice.ItemID);
    ChooseKey(dialog.cboItemType(), choice.ItemTypeID);
    // QString::number writes six significant digits by default, so a change such as 12.3456789
    // would reach the box as 12.3457. Keep percentages passed to this helper short.
    dialog.editChange()->setText(QString::number(choice.Change));
    dialog.editDecimals()->setText(QString::number(choice.Decimals));
    // The answer must be queued before OK is clicked, since the question comes up inside that
    // click. Done then proves that the expected question was really asked.
    TScriptedMessages script;
    script.Answer(question, plat::mrYes);
    dialog.btnOKClick();
    EXPECT_TRUE(script.Done());
    dialog.hide();
  }
  // Index -1 means no selection. findData also returns -1 for a key that is not in the box, so a
  // mistyped id clears the box silently instead of failing here.
  static void ChooseKey(QComboBox* box, std::int32_t id) { box->setCurrentIndex(id == 0 ? -1 : box->findData(id)); }
};

TEST_F(PricesTest, CopiedPricesRoundAndTheBoxesKeepTheirLimits) {
  // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The change is applied before
  // rounding, so 3.3333 at +5 % becomes 3.499965 and then 3.5 at 3 decimals.
  const struct {
    double Source, Change;
    int Decimals;
    double Expected;
  } prices[] = {
      {10.00, 10, 2, 11.00}, {9.99, -10, 0, 9},       {2.345, 0, 2, 2.35},        {2.5, 0, 0, 3},
      {-2.5, 0, 0, -3},      {1.23456, 0, 4, 1.2346}, {1.05, 0, 1, 1.1},          {3.3333, 5, 3, 3.5},
      {100, 300, 2, 400},    {100, -90, 1, 10},       {7.77, 0.00000001, 1, 7.8},
  };
  for (const auto& c : prices)
    EXPECT_DOUBLE_EQ(CopiedPrice(c.Source, c.Change, c.Decimals), c.Expected)
        << c.Source << " " << c.Change << "% " << c.Decimals;

  const char* kChange = "Change Percentage must be between -90 and 300";
  const char* kPlaces = "Decimal Places must be between 0 and 4";
  // Both limits are inclusive, and a blank box reads as 0 instead of being refused. Decimal places
  // must also be whole: 2.5 lies within 0 to 4 and is still refused.
  const struct {
    const char* Text;
    bool Decimals;
    const char* Refusal;  // empty: accepted
    double Read;
  } boxes[] = {
      {"-90", false, "", -90}, {"300", false, "", 300},  {"300.5", false, kChange, 0}, {"-90.5", false, kChange, 0},
      {"", false, "", 0},      {"0", true, "", 0},       {"4", true, "", 4},           {"5", true, kPlaces, 0},
      {"", true, "", 0},       {"-1", true, kPlaces, 0}, {"2.5", true, kPlaces, 0},
  };
  for (const auto& c : boxes) {
    SCOPED_TRACE(c.Text);
    // No accepted row expects -1, so a reader that returned without delivering its value would be
    // noticed.
    double read = -1;
    const std::string message =
        MessageOf([&] { read = c.Decimals ? ReadDecimalsText(c.Text) : ReadChangeText(c.Text); });
    EXPECT_EQ(message, c.Refusal);
    if (!*c.Refusal) {
      EXPECT_EQ(read, c.Read);
    }
  }
  // Text that is no number fails as a conversion error, separate from the range messages above.
  EXPECT_THROW(ReadChangeText("ten"), plat::EConvertError);

  // A change as tiny as 0.00000001 counts as no change when both lists are the same. Rows that
  // stop before the last field show the default of 2 decimals, and a change of 0 drops the
  // percentage line from the question.
  const struct {
    TCopyPricesChoice Choice;
    const char* Refusal;
    const char* Question;
  } choices[] = {
      {{0, 2}, "Price List to copy from must be selected", ""},
      {{1, 0}, "Price List to copy to must be selected", ""},
      {{1, 1, 0, 0, 0.00000001}, "Change Percentage must have a value if Price List From = To", ""},
      {{1, 1, 0, 0, 5}, "", "Copy prices from A to A?\rIncrease by 5%\r2 decimal places"},
      {{1, 2, 0, 0, -12.5, 0}, "", "Copy prices from A to B?\rDecrease by 12.5%\r0 decimal places"},
      {{1, 2, 0, 0, 0, 4}, "", "Copy prices from A to B?\r4 decimal places"},
  };
  for (const auto& c : choices) {
    SCOPED_TRACE(c.Refusal);
    EXPECT_EQ(CopyPricesRefusal(c.Choice), c.Refusal);
    if (!*c.Refusal) {
      EXPECT_EQ(CopyPricesQuestion(c.Choice, "A", c.Choice.ToID == 1 ? "A" : "B"), c.Question);
    }
  }
}

// Prices of Retail entered in the window, copied into Trade at +10 % (2
// decimals) and then at -10 % (0 decimals), by item and by type, and
// printed; a list copied into itself rises once.
TEST_F(PricesTest, EnterCopyAndPrintPrices) {
  TfrmPrices& prices = Prices();
  prices.SetPriceListID(1);
  for (auto [item, price] : {std::pair{500, 10.0}, std::pair{501, 9.99}, std::pair{503, 2.345}}) {
    // The edit works on the current row of the item table, so the row has to be located before the
    // dialog opens.
    ASSERT_TRUE(prices.tblItem().Locate("ItemID", plat::Variant(item), {}));
    TfrmPrice* dialog = prices.mnuEditClick();
    ASSERT_NE(dialog, nullptr);
    // No price exists yet for the pair, so the dialog starts a new record instead of editing one.
    EXPECT_EQ(dialog->Table().State(), plat::dsInsert);
    dialog->Table().FieldByName("UnitPrice")->SetAsFloat(price);
    dialog->btnOKClick();
    Settle();
  }
  EXPECT_EQ(P(1, 503), 2.345) << "prices are stored as typed";
  ASSERT_TRUE(prices.tblItem().Locate("ItemID", plat::Variant(501), {}));
  EXPECT_EQ(prices.tblItem().FieldByName("UnitPrice")->AsFloat(), 9.99);
  EXPECT_EQ(prices.tblItem().FieldByName("UnitPrice")->DisplayText(), "9.99");
  // Tin has a Trade price but none in Retail: the copy empties it.
  Put("Price", {{"PriceListID", 2}, {"ItemID", 502}, {"UnitPrice", 4.0}});

  RunCopy(prices, {1, 2, 0, 0, 10, 2}, "Copy prices from Retail to Trade?\rIncrease by 10%\r2 decimal places");
  // Traced from Retail: 10 gives 11, 9.99 gives 10.989 and so 10.99, and 2.345 gives 2.5795 and so
  // 2.58. Rounding 2.345 first would have led to 2.585 instead.
  EXPECT_EQ(P(2, 500), 11.0);
  EXPECT_EQ(P(2, 501), 10.99);
  EXPECT_EQ(P(2, 503), 2.58);
  EXPECT_EQ(P(2, 502), std::nullopt);
  // The empty result above would also fit a deleted row, so the pair is looked up directly.
  auto trade = Table("Price");
  EXPECT_TRUE(trade->Locate("PriceListID;ItemID", plat::Variant::Array({plat::Variant(2), plat::Variant(502)}), {}))
      << "the emptied row stays";

  // Only the type Tools at -10 % and 0 decimals: only the hammer changes.
  RunCopy(prices, {1, 2, 0, 2, -10, 0}, "Copy prices from Retail to Trade?\rDecrease by 10%\r0 decimal places");
  EXPECT_EQ(P(2, 503), 2);
  EXPECT_EQ(P(2, 500), 11.0);
  // One item, -10 % at 0 decimals: 9.99 gives 9 (8.991 rounds up).
  RunCopy(prices, {1, 2, 501, 0, -10, 0}, "Copy prices from Retail to Trade?\rDecrease by 10%\r0 decimal places");
  // This also shows that the source is Retail and not the price already in Trade: 10.99 less 10 %
  // is 9.891, which would round to 10.
  EXPECT_EQ(P(2, 501), 9);
  EXPECT_EQ(P(2, 500), 11.0);
  // Into itself at +5 %: once.
  RunCopy(prices, {2, 2, 0, 0, 5, 2}, "Copy prices from Trade to Trade?\rIncrease by 5%\r2 decimal places");
  // A second pass over the same row would turn 11.55 into 12.13.
  EXPECT_EQ(P(2, 500), 11.55);
  EXPECT_EQ(P(2, 501), 9.45);

  // The report of Trade leaves out the items without a price there.
  prices.SetPriceListID(2);
  TrptPrices report(Db(), 2, "Price List: Trade");
  report.Select("ItemNo", "", false);
  plat::TFixedTextMetrics metrics;
  const std::vector<std::string> texts = report.Layout(metrics).Pages.at(0).Texts();
  for (const char* text :
       {"Prices", "Price List: Trade", "Item no.", "Unit Price", "Steel", "11.55", "Brass", "9.45", "Hammer", "2.10"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
  // Tin still has its row in Trade, so the report must go by the empty price and not by a missing
  // row.
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "Tin"), texts.end());

  // A choice that selects nothing closes with Cancel and changes nothing.
  {
    TfrmCopyPrices& dialog = prices.CopyDialog();
    dialog.show();
    ChooseKey(dialog.cboFrom(), 1);
    ChooseKey(dialog.cboTo(), 2);
    ChooseKey(dialog.cboItem(), 0);
    ChooseKey(dialog.cboItemType(), 2);
    Put("ItemType", {{"ItemTypeID", 3}, {"TypeName", "Empty"}, {"Inventory", true}, {"CostingMethod", 1}});
  }
  // Type 3 was just added and has no items. With a change of 0, a copy that wrongly ignored the
  // type would put steel back to the Retail price of 10, which the check on 11.55 would catch.
  TCopyPricesChoice none{1, 2, 0, 3, 0, 2};
  EXPECT_EQ(CopyPrices(Db(), none), 0);
  EXPECT_EQ(P(2, 500), 11.55);

  // The copy is refused while a price dialog is open.
  TfrmPrice* open = prices.mnuEditClick();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(MessageOf([&] { prices.CopyDialog().btnOKClick(); }),
            "A conflicting program is running...\rPlease close 'Price' form");
  open->btnCancelClick();
  Settle();
}

TEST_F(PricesTest, ThePriceDialogMeetsAPairStoredMeanwhileAndAVanishedItem) {
  TScriptedMessages script;
  TfrmPrices& prices = Prices();
  prices.SetPriceListID(2);
  ASSERT_TRUE(prices.tblItem().Locate("ItemID", plat::Variant(500), {}));
  TfrmPrice* dialog = prices.mnuEditClick();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Price: Steel - Trade"));
  dialog->Table().FieldByName("UnitPrice")->SetAsFloat(5);
  // The competing row is stored after the dialog has begun its insert; the conflict then surfaces
  // at OK.
  Put("Price", {{"PriceListID", 2}, {"ItemID", 500}, {"UnitPrice", 6.0}});
  script.Answer(
      "A price record you are trying to add for this item /price list has already been created since beginning this "
      "edit.\rData has now been refreshed.",
      plat::mrOk);
  // The explanation is shown as a message box, which the script answers, so the click itself ends
  // in a silent abort with no error text.
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "<abort>");
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
  // The typed 5 is given up: the dialog now shows the other user's 6, and the stored price is
  // untouched.
  EXPECT_EQ(dialog->Table().FieldByName("UnitPrice")->AsFloat(), 6.0);
  EXPECT_EQ(P(2, 500), 6.0);
  dialog->btnCancelClick();
  Settle();

  // Cancel of a new price leaves no row; an item gone meanwhile is refused.
  ASSERT_TRUE(prices.tblItem().Locate("ItemID", plat::Variant(501), {}));
  dialog = prices.mnuEditClick();
  dialog->btnCancelClick();
  Settle();
  EXPECT_EQ(P(2, 501), std::nullopt);
  dialog = prices.mnuEditClick();
  dialog->Table().FieldByName("UnitPrice")->SetAsFloat(1);
  {
    // The item is deleted while its price is still being entered, so the check for it has to
    // happen at OK and not just when the dialog opens.
    auto items = Table("Item");
    ASSERT_TRUE(items->Locate("ItemID", plat::Variant(501), {}));
    items->Delete();
  }
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "Item no longer exists");
  dialog->btnCancelClick();
  Settle();
  EXPECT_EQ(P(2, 501), std::nullopt);

  // Without a list chosen there is nothing to edit or print.
  prices.cboPriceList()->setCurrentIndex(-1);
  EXPECT_EQ(MessageOf([&] { prices.mnuEditClick(); }), "You must select a price list before you can edit a price");
  EXPECT_EQ(MessageOf([&] { prices.mnuPrintClick(); }), "You must select a price list before you can print prices");
}

}  // namespace
}  // namespace qv7
