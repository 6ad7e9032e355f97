// Vendor items: numbering from ItemCtl (and a workstation holding it),
// "Our Item Cost", the field rules, the store checks and the unique
// vendor's number per vendor, the delete refused while an order line names
// it, Copy, the filter and the vendors list's drill-down, the report.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "app/inventory/VendorItemForm.h"
#include "app/inventory/VendorItemsForm.h"
#include "app/payables/VendorsForm.h"
#include "engine/components/KESTROTable.h"
#include "platform/report/PageModel.h"
#include "platform/ui/DBControls.h"
#include "tests/app/inventory/CalendarWays.h"
#include "tests/app/inventory/InventoryFixture.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

// Drives the vendor item dialog, its list, the filter window and the report through their click
// handlers, then reads the results from field values, message texts and stored rows. The fixture
// stores items, currencies and vendors first, and the dialog works out its cost, description and
// refusals from those rows. NewVendorItem opens a dialog with an unsaved record, and the test ends
// it with OK or Cancel followed by Settle. Values typed into one window are checked in another, so
// the order of steps inside a test matters: later counts and filters rest on what earlier steps
// stored or deleted.
class VendorItemsTest : public qv7test::InventoryTest {
protected:
  void SetUp() override {
    InventoryTest::SetUp();
    // The three currencies cover the cost rule: a foreign rate of 1.25, a rate of 1 and a rate of
    // 0. The last argument of AddVendor picks the currency, so vendor 1 has 1.25, vendor 2 has 1
    // and vendor 3 has 0.
    AddItemType(1, "Parts");
    AddItem(500, "M1", "Steel");
    AddItem(501, "M2", "Brass");
    AddCurrency(1, "Home", 1);
    AddCurrency(2, "Euro", 1.25);
    AddCurrency(3, "Old", 0);
    AddVendor(1, "V1", "Acme", 2);
    AddVendor(2, "V2", "Bolts Ltd", 1);
    AddVendor(3, "V3", "Zero Rate", 3);
  }
  // A new vendor item of Vendor for Item, the vendor's number Number.
  TfrmVendorItem* NewVendorItem(std::int32_t vendor, std::int32_t item, const std::string& number, double cost,
                                double perVendorUnit) {
    auto* dialog = new TfrmVendorItem(*window);
    // NewRecord comes before the fields are set because it starts the record and takes its
    // identifier; a test that counts numbers must count dialogs opened, not rows stored.
    dialog->NewRecord();
    plat::TDataSet& row = dialog->Table();
    row.FieldByName("VendorID")->SetAsInteger(vendor);
    // The item is set ahead of the vendor's number because choosing an item can fill in texts of
    // its own, as the description does.
    row.FieldByName("ItemID")->SetAsInteger(item);
    row.FieldByName("VItemNo")->SetAsString(number);
    row.FieldByName("VCost")->SetAsFloat(cost);
    row.FieldByName("QtyPerVItem")->SetAsFloat(perVendorUnit);
    return dialog;
  }
};

TEST_F(VendorItemsTest, NumbersCostsRulesAndStoreChecks) {
  TScriptedMessages script;
  TfrmVendorItem* first = NewVendorItem(1, 500, "A-1", 12.00, 12);
  plat::TDataSet& row = first->Table();
  // Nothing but the five fields of NewVendorItem was set, so these are the defaults of a new
  // record: the first number, preference 3, not suspended, and today as the date of the cost.
  EXPECT_EQ(row.FieldByName("VItemID")->AsInteger(), 1);
  EXPECT_EQ(row.FieldByName("Preference")->AsInteger(), 3);
  EXPECT_FALSE(row.FieldByName("Suspended")->AsBoolean());
  EXPECT_EQ(row.FieldByName("VItemDescription")->AsString(), "Steel") << "our description stands in";
  EXPECT_EQ(row.FieldByName("VCostDate")->AsDateTime(), plat::Today());
  EXPECT_EQ(row.FieldByName("Cost")->DisplayText(), "1.25") << "12.00 at 1.25 per 12";
  // A rate of 1 or 0 is the home currency; no units per vendor unit: no cost.
  for (auto [vendor, perUnit, cost] : {std::tuple{2, 12.0, "1.00"}, std::tuple{3, 12.0, "1.00"},
                                       std::tuple{1, 7.0, "2.1429"}, std::tuple{1, 0.0, ""}}) {
    // The cost stays 12.00 while vendor and units change. Vendors 2 and 3 both give 12.00 / 12 =
    // 1.00, vendor 1 with 7 units gives 12.00 * 1.25 / 7 = 2.1429, and zero units give an empty
    // text instead of a division by zero.
    row.FieldByName("VendorID")->SetAsInteger(vendor);
    row.FieldByName("QtyPerVItem")->SetAsFloat(perUnit);
    EXPECT_EQ(row.FieldByName("Cost")->DisplayText(), cost) << vendor << " " << perUnit;
  }
  // The last round of the loop left zero units in the record, which is what OK refuses here.
  EXPECT_EQ(MessageOf([&] { first->btnOKClick(); }), "Field 'Quantity per Vendor's Item' must be greater than zero");
  row.FieldByName("VCost")->Clear();
  EXPECT_TRUE(row.FieldByName("VCostDate")->IsNull()) << "clearing the cost clears its date";
  // Puts cost, vendor and units back to valid values, so that in the checks below the one spoiled
  // field is the sole reason for a refusal.
  row.FieldByName("VCost")->SetAsFloat(12);
  row.FieldByName("VendorID")->SetAsInteger(1);
  row.FieldByName("QtyPerVItem")->SetAsFloat(12);
  // The checks in their order, each refusal's text.
  const struct {
    const char* Field;
    plat::Variant Value;
    const char* Refusal;
  } checks[] = {
      {"ItemID", plat::Variant(), "Field 'Item' must have a value"},
      {"ItemID", plat::Variant(999), "Item no longer exists"},
      {"VendorID", plat::Variant(), "Field 'Vendor' must have a value"},
      {"VendorID", plat::Variant(999), "Vendor no longer exists"},
      {"VItemNo", plat::Variant(), "Field 'Vendor's Item no.' must have a value"},
      {"VItemDescription", plat::Variant(), "Field 'Description' must have a value"},
  };
  for (const auto& check : checks) {
    SCOPED_TRACE(check.Refusal);
    // Changing the item can overwrite the number and the description, so both are saved with the
    // field under check. They are put back after it, since restoring the item may change them once
    // more.
    const plat::Variant kept = row.FieldByName(check.Field)->AsVariant();
    const plat::Variant keptNumber = row.FieldByName("VItemNo")->AsVariant();
    const plat::Variant keptDescription = row.FieldByName("VItemDescription")->AsVariant();
    // An empty Variant clears the field, while 999 is an identifier with no stored row. The two
    // give different refusals: a missing value and a record that no longer exists.
    row.FieldByName(check.Field)->SetAsVariant(check.Value);
    EXPECT_EQ(MessageOf([&] { first->btnOKClick(); }), check.Refusal);
    row.FieldByName(check.Field)->SetAsVariant(kept);
    row.FieldByName("VItemNo")->SetAsVariant(keptNumber);
    row.FieldByName("VItemDescription")->SetAsVariant(keptDescription);
  }
  // "+" and "-" on the preference (a text that is no number counts as 2
  // or 4) and on the cost date.
  const struct {
    const char* Shown;
    int Step, Expected;
  } steps[] = {{"5", 1, 6}, {"1", -1, 1}, {"99", 1, 99}, {"x", 1, 3}, {"x", -1, 3}};
  for (const auto& step : steps) {
    // The text goes into the edit box, not the field, because the step starts from what is shown.
    // The result stays within 1 and 99: stepping down from 1 gives 1, up from 99 gives 99. The
    // text "x" gives 3 both ways, as 2 + 1 and as 4 - 1.
    first->Edit("Preference")->setText(QString::fromLatin1(step.Shown));
    first->StepPreference(step.Step);
    EXPECT_EQ(row.FieldByName("Preference")->AsInteger(), step.Expected) << step.Shown << " " << step.Step;
  }
  row.FieldByName("VCostDate")->Clear();
  // An empty date counts as today, so one step up gives tomorrow and the step back gives today.
  first->StepCostDate(1);
  EXPECT_EQ(row.FieldByName("VCostDate")->AsDateTime(), plat::Today() + 1);
  first->StepCostDate(-1);
  EXPECT_EQ(row.FieldByName("VCostDate")->AsDateTime(), plat::Today());
  // The same dialog that was refused several times is now stored, which shows that a refusal
  // leaves the record open for correction.
  first->btnOKClick();
  Settle();
  EXPECT_EQ(Stored("VendItem", "VItemID", 1, "VItemNo").AsString(), "A-1");

  // The vendor's number once per vendor; another vendor may use it.
  TfrmVendorItem* same = NewVendorItem(1, 501, "A-1", 1, 1);
  // The number 2 is taken on opening, before OK. The item differs from the first row's, so vendor
  // and vendor's number alone decide the refusal.
  EXPECT_EQ(same->Table().FieldByName("VItemID")->AsInteger(), 2);
  EXPECT_EQ(MessageOf([&] { same->btnOKClick(); }), "Vendor's Item no. already exists for this vendor");
  same->btnCancelClick();
  TfrmVendorItem* other = NewVendorItem(2, 501, "A-1", 1, 1);
  other->btnOKClick();
  Settle();
  // The two rows are the first one and vendor 2's; the cancelled dialog left none.
  EXPECT_EQ(Count("VendItem"), 2);
}

// Another workstation holds ItemCtl through every try: the dialog opens
// without an identifier and OK stores nothing.
TEST_F(VendorItemsTest, AVendorItemWithoutItsNumberIsNotStored) {
  // The holder stays in scope to the end of the test, so the table is still held when OK is
  // pressed. The other fields are valid, which leaves the missing identifier as the reason for the
  // refusal.
  auto holder = OtherWorkstationOn("ItemCtl");
  TfrmVendorItem* dialog = NewVendorItem(1, 500, "A-1", 5, 1);
  EXPECT_TRUE(dialog->Table().FieldByName("VItemID")->IsNull());
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "Field 'Vendor Item ID' must have a value");
  dialog->btnCancelClick();
  Settle();
  EXPECT_EQ(Count("VendItem"), 0);
}

TEST_F(VendorItemsTest, ListDeleteCopyFilterDrillDownAndReport) {
  // The next number is 10, away from the stored 1 and 2, so the copy's number can only have come
  // from ItemCtl.
  Put("ItemCtl", {{"NextVItemID", 10}});
  Put("VendItem", {{"VItemID", 1},
                   {"VItemNo", "A-1"},
                   {"VItemDescription", "Steel bar"},
                   {"VendorID", 1},
                   {"ItemID", 500},
                   {"QtyPerVItem", 12.0},
                   {"VCost", 12.0},
                   {"VCostDate", plat::EncodeDate(2026, 3, 4)},
                   {"Preference", 2},
                   {"Suspended", false}});
  Put("VendItem", {{"VItemID", 2},
                   {"VItemNo", "B-9"},
                   {"VItemDescription", "Brass rod"},
                   {"VendorID", 2},
                   {"ItemID", 501},
                   {"QtyPerVItem", 1.0},
                   {"VCost", 3.0},
                   {"Preference", 3},
                   {"Suspended", true}});
  // This order line names vendor item 1 and not 2, which decides which of the two deletes below
  // goes through.
  Put("POrdDet", {{"OrderID", 1}, {"Seq", 1}, {"VItemID", 1}});
  TScriptedMessages script;
  auto& list = List<TfrmVendorItems>("mnuVendorItemsClick", "frmVendorItems");
  EXPECT_EQ(list.windowTitle(), QStringLiteral("Vendor Items"));
  // Row 1 was stored first, so finding "Brass rod" on top shows sorting by description and not by
  // identifier.
  list.Table().First();
  EXPECT_EQ(list.Table().FieldByName("VItemDescription")->AsString(), "Brass rod") << "by description";

  // Delete and Copy act on the list's current row, hence the Locate before them. The question is
  // answered OK in advance, so the refusal comes from the order line and not from the user.
  ASSERT_TRUE(list.Table().Locate("VItemID", plat::Variant(1), {}));
  script.Answer("Delete 'A-1: Steel bar'?", plat::mrOk);
  EXPECT_EQ(MessageOf([&] { list.mnuDeleteClick(); }),
            "Unable to delete 'A-1: Steel bar'...\rPurchase Order(s) exist for this item");

  // Copy: a new number, the source's description and date, our number.
  TfrmVendorItem* copy = list.mnuCopyClick();
  ASSERT_NE(copy, nullptr);
  plat::TDataSet& row = copy->Table();
  EXPECT_EQ(copy->windowTitle(), QStringLiteral("New (copied) Vendor Item"));
  EXPECT_EQ(row.FieldByName("VItemID")->AsInteger(), 10);
  EXPECT_EQ(row.FieldByName("VItemDescription")->AsString(), "Steel bar");
  // The copy takes our item number M1 in place of A-1. A second A-1 for one vendor is refused at
  // OK, so this lets the copy be stored as it stands.
  EXPECT_EQ(row.FieldByName("VItemNo")->AsString(), "M1");
  EXPECT_EQ(row.FieldByName("VCostDate")->AsDateTime(), plat::EncodeDate(2026, 3, 4));
  EXPECT_EQ(row.FieldByName("Preference")->AsInteger(), 2);
  copy->btnOKClick();
  Settle();
  // Rows 1, 2 and 10. Deleting row 2 below brings the count to two and leaves vendor 2 with no
  // items, which the drill-down relies on.
  EXPECT_EQ(Count("VendItem"), 3);

  ASSERT_TRUE(list.Table().Locate("VItemID", plat::Variant(2), {}));
  script.Answer("Delete 'B-9: Brass rod'?", plat::mrOk);
  list.mnuDeleteClick();
  EXPECT_EQ(Count("VendItem"), 2);

  // The filter's parts in the order item, vendor, suspended.
  auto* filter = dynamic_cast<TfrmVendorItemsFilter*>(FindOrCreateModuleWindow("frmVendorItemsFilter"));
  ASSERT_NE(filter, nullptr);
  // The pair is item, then vendor. A part without a value adds no condition, so the second choice
  // gives the suspended test alone, with no AND.
  filter->SetChoice({500, 1}, TSuspendedChoice::No);
  EXPECT_EQ(filter->FilterText(), "(ItemID = 500) AND (VendorID = 1) AND (Suspended = false)");
  filter->SetChoice({std::nullopt, std::nullopt}, TSuspendedChoice::Yes);
  EXPECT_EQ(filter->FilterText(), "(Suspended = true)");
  filter->btnResetClick();

  // The vendors list opens this list on one vendor.
  auto& vendors = List<TfrmVendors>("mnuVendorsClick", "frmVendors");
  ASSERT_TRUE(vendors.Table().Locate("VendorID", plat::Variant(2), {}));
  // The drill-down works on the list window already open, so the reference taken earlier sees the
  // new filter. It also enters the vendor in the filter window, keeping the two in step.
  vendors.DrillDown("mnuVendorItems");
  EXPECT_EQ(list.Table().Filter(), "(VendorID = 2)");
  EXPECT_TRUE(list.Table().Filtered());
  EXPECT_EQ(list.windowTitle(), QStringLiteral("Vendor Items (Filtered)"));
  EXPECT_EQ(filter->GetVendorID(), 2);
  EXPECT_TRUE(list.Table().IsEmpty()) << "vendor 2's item was deleted";

  // The list is still filtered to vendor 2 and empty, yet the report shows Acme's row: it reads
  // the database under its own selection.
  TrptVendorItems report(Db());
  report.Select("VItemDescription1", "", false);
  plat::TFixedTextMetrics metrics;
  const std::vector<std::string> texts = report.Layout(metrics).Pages.at(0).Texts();
  // The texts are compared whole, not as parts of longer ones. The 1.25 is our cost, 12.00 * 1.25
  // / 12.
  for (const char* text :
       {"Vendor Items", "Vendor's Item no.", "Pref", "Acme", "A-1", "Steel bar", "04 Mar 26", "M1", "Steel", "1.25"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
}

// The dialog's keys: Enter from a filled item box goes to the vendor box and
// from a filled vendor box to the vendor's number; the cost date shows in
// the list's form and takes the calendar from its button, Ctrl+Enter and a
// double click.
TEST_F(VendorItemsTest, EnterJumpsAndTheCostDateCalendar) {
  TScriptedMessages script;
  TfrmVendorItem* dialog = NewVendorItem(1, 500, "A-1", 12.00, 12);
  // Qt gives a widget the keyboard focus only in the active window, so the dialog is shown and
  // activated before the focus checks.
  dialog->show();
  QApplication::setActiveWindow(dialog);
  dialog->editItemNo()->setFocus();
  QTest::keyClick(dialog->editItemNo(), Qt::Key_Return);
  EXPECT_EQ(dialog->focusWidget(), dialog->editVendorNo());
  QTest::keyClick(dialog->editVendorNo(), Qt::Key_Return);
  EXPECT_EQ(dialog->focusWidget(), dialog->Edit("VItemNo"));
  // Clearing the field empties the item box too, so the same key now takes the other path.
  dialog->Table().FieldByName("ItemID")->Clear();
  dialog->editItemNo()->setFocus();
  QTest::keyClick(dialog->editItemNo(), Qt::Key_Return);
  EXPECT_NE(dialog->focusWidget(), dialog->editVendorNo()) << "an empty box does not jump";
  EXPECT_NE(dialog->focusWidget(), dialog->editItemNo()) << "but goes on";

  plat::TField* date = dialog->Table().FieldByName("VCostDate");
  date->SetAsDateTime(plat::EncodeDate(2026, 3, 4));
  EXPECT_EQ(dialog->Edit("VCostDate")->text(), QStringLiteral("04 Mar 26"));
  // The last function expects the focus in the cost date box, also for the button, where it could
  // otherwise stay on what was clicked.
  qv7test::ExpectCalendarWays(
      {{"button", [&] { dialog->findChild<QPushButton*>(QStringLiteral("btnCostDate"))->click(); }, 20},
       {"Ctrl+Enter", [&] { QTest::keyClick(dialog->Edit("VCostDate"), Qt::Key_Return, Qt::ControlModifier); }, 21},
       {"double click", [&] { QTest::mouseDClick(dialog->Edit("VCostDate"), Qt::LeftButton); }, 0}},
      QStringLiteral("Cost Date"), [&] { return date->AsDateTime(); },
      [&] { EXPECT_EQ(dialog->focusWidget(), dialog->Edit("VCostDate")); });
  dialog->btnCancelClick();
  Settle();
}

// The filter's item number: typing it chooses the item, an unknown one is
// refused at OK with the filter untouched, Cancel puts the number back.
TEST_F(VendorItemsTest, TheFilterTakesATypedItemNumber) {
  TScriptedMessages script;
  auto& list = List<TfrmVendorItems>("mnuVendorItemsClick", "frmVendorItems");
  auto* filter = dynamic_cast<TfrmVendorItemsFilter*>(FindOrCreateModuleWindow("frmVendorItemsFilter"));
  ASSERT_NE(filter, nullptr);
  filter->show();
  // The number goes in as key strokes, and the description box follows without leaving the edit:
  // once "M2" is complete, item 501 is chosen and "Brass" shows.
  QTest::keyClicks(filter->editItem(), "M2");
  EXPECT_EQ(filter->Box(0)->currentText(), QStringLiteral("Brass"));
  filter->btnOKClick();
  EXPECT_EQ(list.Table().Filter(), "(ItemID = 501)");
  EXPECT_TRUE(list.Table().Filtered());

  filter->show();
  EXPECT_EQ(filter->editItem()->text(), QStringLiteral("M2"));
  // Without the clear, the new keys would join the "M2" still in the box.
  filter->editItem()->clear();
  QTest::keyClicks(filter->editItem(), "M9");
  // The unknown number drops the earlier choice at once, so OK has no old item to fall back on.
  // The refusal keeps the window open and the list's filter as it was.
  EXPECT_EQ(filter->Box(0)->currentIndex(), -1);
  EXPECT_EQ(MessageOf([&] { filter->btnOKClick(); }), "Item no. 'M9' not found");
  EXPECT_TRUE(filter->isVisible());
  EXPECT_EQ(list.Table().Filter(), "(ItemID = 501)");
  filter->btnCancelClick();
  EXPECT_EQ(filter->editItem()->text(), QStringLiteral("M2")) << "Cancel puts the shown number back";
  // Cancel restores the chosen item along with its text; otherwise the box would show M2 with
  // nothing selected behind it.
  EXPECT_EQ(filter->Selected(0), std::optional<std::int32_t>(501));

  filter->show();
  // Reset empties the window's choices, and OK with nothing chosen then turns the list's filter
  // off.
  filter->btnResetClick();
  EXPECT_TRUE(filter->editItem()->text().isEmpty());
  filter->btnOKClick();
  EXPECT_FALSE(list.Table().Filtered());
}

}  // namespace
}  // namespace qv7
