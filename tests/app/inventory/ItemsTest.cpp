// The item dialog: numbering from ItemCtl, the store checks in their order,
// the line checks, the lazy Seq of new lines, Move Up and Down, Cancel
// putting every line back, the material picker and the items report; the
// copy of an item with its lines.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "app/inventory/ItemForm.h"
#include "app/inventory/ItemRecord.h"
#include "app/inventory/ItemSearchForm.h"
#include "app/inventory/ItemTypeForm.h"
#include "app/inventory/ItemTypesForm.h"
#include "app/inventory/ItemsFilterForm.h"
#include "app/inventory/ItemsReport.h"
#include "app/inventory/VendorItemSearchForm.h"
#include "app/inventory/WarehousesForm.h"
#include "app/ledger/GLAccountsForm.h"
#include "app/ledger/PickerSupport.h"
#include "engine/components/KESTROTable.h"
#include "platform/report/PageModel.h"
#include "platform/ui/DBGrid.h"
#include "tests/app/inventory/InventoryFixture.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using qv7test::MessageOf;
using qv7test::TScriptedMessages;

// Works on the item dialog in two ways: through its fields, line tables and button handlers, and
// through rows written directly to the tables to set a scene. Results are read back from the
// tables, where posted lines appear before the item itself is confirmed with OK.
class ItemsTest : public qv7test::InventoryTest {
protected:
  void SetUp() override {
    InventoryTest::SetUp();
    // Accounts 1 to 3 get the numbers 4001 to 4003 and the names Account 1 to Account 3, which the
    // tests use to tell id, number and name apart.
    for (int id = 1; id <= 3; ++id)
      AddAccount(id, std::to_string(4000 + id), "Account " + std::to_string(id));
    AddItemType(1, "Parts");
    Put("ItemCtl", {{"NextItemNo", 1001}, {"NextItemID", 10000}});
  }
  // Returns a dialog that has what OK asks for: NewRecord takes the number and id from ItemCtl,
  // and the description, type and sales account are set here. The caller has to end the dialog, by
  // OK, Cancel or otherwise.
  TfrmItem* NewItem(const std::string& description) {
    auto* dialog = new TfrmItem(*window);
    dialog->NewRecord();
    plat::TDataSet& row = dialog->Table();
    row.FieldByName("ItemDescription")->SetAsString(description);
    row.FieldByName("ItemTypeID")->SetAsInteger(1);
    row.FieldByName("SalesGLAccountID")->SetAsInteger(1);
    return dialog;
  }
  TfrmItem* OpenItem(std::int32_t id) {
    auto* dialog = new TfrmItem(*window);
    EXPECT_TRUE(dialog->EditItem(id));
    // With 0 in both counters, the dialog works out the next Seq from the stored lines when the
    // first new line needs one.
    dialog->NextMtlSeq = dialog->NextResSeq = 0;
    return dialog;
  }
  // Goes through the dialog's own table, so the line checks run and the dialog gives the Seq.
  // AddMtl, by contrast, writes a finished row behind the dialog's back.
  void AddLine(plat::TDataSet& lines, std::int32_t material, double quantity) {
    lines.Append();
    lines.FieldByName("MaterialItemID")->SetAsInteger(material);
    lines.FieldByName("UtopianQty")->SetAsFloat(quantity);
    lines.Post();
  }
  void AddMtl(std::int32_t item, std::int32_t seq, std::int32_t material) {
    // The quantity equals the Seq, so the line with Seq 5 has 5.0.
    Put("ItemMtl", {{"ItemID", item}, {"Seq", seq}, {"MaterialItemID", material}, {"UtopianQty", 1.0 * seq}});
  }
  // Item 600 "Frame" with one line of material 500 "Steel", shown on its
  // materials page with the grid focused.
  TfrmItem* FrameOnItsMaterials() {
    AddItem(500, "M1", "Steel");
    AddItem(600, "P1", "Frame");
    AddMtl(600, 1, 500);
    TfrmItem* dialog = OpenItem(600);
    dialog->show();
    // The pages are General at 0, accounts at 1, materials at 2 and resources at 3.
    dialog->PageControl1()->setCurrentIndex(2);
    dialog->grdMaterials()->setFocus();
    return dialog;
  }
  std::vector<std::int32_t> Seqs(std::int32_t item) {
    std::vector<std::int32_t> seqs;
    for (const TItemMtlRecord& line : ReadItemMtl(Db(), item))
      seqs.push_back(line.Seq);
    return seqs;
  }
};

TEST_F(ItemsTest, ItemNumbersComeFromItemCtl) {
  const struct {
    // The item number is used as it stands from 1001 to 10000000. Below or above that it starts
    // again at 1001: 1000 and 10000001 both give 1001 and leave 1002. An id of 0 starts at 10000,
    // but another id such as 7 is taken as it is.
    int NextItemNo, NextItemID;
    const char* ItemNo;
    int ItemID;
    int NextNo, NextID;  // what ItemCtl holds after
  } cases[] = {
      {0, 0, "1001", 10000, 1002, 10001},
      {1000, 7, "1001", 7, 1002, 8},
      {10000001, 10051, "1001", 10051, 1002, 10052},
      {1001, 20000, "1001", 20000, 1002, 20001},
      {10000000, 10050, "10000000", 10050, 10000001, 10051},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ItemNo);
    // ItemCtl must hold a single row, as the check below reads its first one.
    Empty("ItemCtl");
    Put("ItemCtl", {{"NextItemNo", c.NextItemNo}, {"NextItemID", c.NextItemID}});
    const std::optional<TItemNumbers> numbers = TakeItemNumbers(Db());
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers->ItemNo, c.ItemNo);
    EXPECT_EQ(numbers->ItemID, c.ItemID);
    auto control = Table("ItemCtl");
    EXPECT_EQ(control->FieldByName("NextItemNo")->AsInteger(), c.NextNo);
    EXPECT_EQ(control->FieldByName("NextItemID")->AsInteger(), c.NextID);
  }
  // A new item in the dialog: numbered, its defaults and the company's accounts.
  Empty("ItemCtl");
  // ItemCtl has no row now, and the numbering starts at 1001 and 10000 as it does for zeros. A
  // default account of 0 means none and must arrive as null, not as account 0.
  SetCompany({{"DfltSalesGLAccountID", 2}, {"DfltCOGSGLAccountID", 0}, {"DfltInventoryGLAccountID", 3}});
  auto* dialog = new TfrmItem(*window);
  dialog->NewRecord();
  plat::TDataSet& row = dialog->Table();
  EXPECT_EQ(row.FieldByName("ItemNo")->AsString(), "1001");
  EXPECT_EQ(row.FieldByName("ItemID")->AsInteger(), 10000);
  EXPECT_EQ(row.FieldByName("SalesGLAccountID")->AsInteger(), 2);
  EXPECT_TRUE(row.FieldByName("COGSGLAccountID")->IsNull());
  EXPECT_EQ(row.FieldByName("InventoryGLAccountID")->AsInteger(), 3);
  EXPECT_TRUE(row.FieldByName("ItemTypeID")->IsNull());
  for (const char* on : {"Backorderable", "Purchased", "Sold", "Manufactured", "Material"})
    EXPECT_TRUE(row.FieldByName(on)->AsBoolean()) << on;
  EXPECT_FALSE(row.FieldByName("Suspended")->AsBoolean());
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("New Item"));
  dialog->btnCancelClick();
  Settle();
}

// Another workstation holds ItemCtl through all 150 tries: the new item has
// no number, and OK refuses it and stores nothing.
TEST_F(ItemsTest, AnItemWhoseNumberingFailedIsNotStored) {
  // The lock is held until the reset below, so the numbering in NewRecord and the first two clicks
  // on OK all fail.
  auto other = OtherWorkstationOn("ItemCtl");
  TfrmItem* dialog = NewItem("Bolt");
  EXPECT_TRUE(dialog->Table().FieldByName("ItemNo")->IsNull());
  EXPECT_TRUE(dialog->Table().FieldByName("ItemID")->IsNull());
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "Field 'Item no.' must have a value");
  dialog->Table().FieldByName("ItemNo")->SetAsString("77");
  // A typed number does not help while ItemID is still empty, and the message is the same as for a
  // missing number.
  EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), "Field 'Item no.' must have a value");
  EXPECT_EQ(Count("Item"), 0);
  other.reset();
  // With the lock gone, OK takes the numbers it could not get before: the id becomes 10000 while
  // the typed 77 is kept as the item number.
  dialog->btnOKClick();
  Settle();
  EXPECT_EQ(Stored("Item", "ItemID", 10000, "ItemNo").AsString(), "77");
}

TEST_F(ItemsTest, StoreChecksRunInOrder) {
  // P is the one tax code that exists, so P passes below and G does not.
  Put("Tax", {{"TaxID", 1},
              {"TaxName", "PST"},
              {"Rate", 7.0},
              {"TaxCode", "P"},
              {"TaxDescription", "PST"},
              {"TaxGLAccountID", 1}});
  TfrmItem* dialog = NewItem("");
  plat::TDataSet& row = dialog->Table();
  // NewItem fills these two, and here they have to start empty to bring up their messages.
  row.FieldByName("ItemTypeID")->Clear();
  row.FieldByName("SalesGLAccountID")->Clear();
  const struct {
    // Each step mends what the step before complained about and leaves or brings in one new fault.
    // The messages thus show the order of the checks, and a new check needs a step at its own
    // place.
    std::function<void()> Before;
    const char* Message;
  } steps[] =
      {
          {[&] { row.FieldByName("ItemNo")->Clear(); }, "Field 'Item no.' must have a value"},
          {[&] { row.FieldByName("ItemNo")->SetAsString("B1"); }, "Field 'Description' must have a value"},
          {[&] { row.FieldByName("ItemDescription")->SetAsString("Bolt"); }, "Field 'Item Type' must have a value"},
          {[&] { row.FieldByName("ItemTypeID")->SetAsInteger(1); }, "Field 'Sales GL Account' must have a value"},
          {[&] {
    row.FieldByName("SalesGLAccountID")->SetAsInteger(1);
    row.FieldByName("InventoryGLAccountID")->SetAsInteger(3);
           },
           "Field 'Cost of Goods Sold GL Account' must have a value if 'Inventory GL Account' entered"},
          {[&] {
    // The same pair the other way round: neither of the two accounts may stand without the other.
    row.FieldByName("InventoryGLAccountID")->Clear();
    row.FieldByName("COGSGLAccountID")->SetAsInteger(2);
           },
           "Field 'Inventory GL Account' must have a value if 'Cost of Goods Sold GL Account' entered"},
    {[&] {
    // Both accounts are set from here on. Type 9 does not exist, so the field has a value and it
    // is the lookup that fails.
    row.FieldByName("InventoryGLAccountID")->SetAsInteger(3);
    row.FieldByName("ItemTypeID")->SetAsInteger(9);
     },
     "Item Type no longer exists"},
      {[&] {
    row.FieldByName("ItemTypeID")->SetAsInteger(1);
    row.FieldByName("SalesSubAccount2ID")->SetAsInteger(5);
       },
       "Subaccount 2 no longer exists"},
      {[&] {
    row.FieldByName("SalesSubAccount2ID")->Clear();
    // The codes are looked up letter by letter: P is found and the message names G alone.
    row.FieldByName("TaxCodes")->SetAsString("PG");
       },
       "Tax Code 'G' does not exist on any taxes"},
      };
  for (const auto& step : steps) {
    step.Before();
    EXPECT_EQ(MessageOf([&] { dialog->btnOKClick(); }), step.Message);
  }
  // An unknown account is refused when the field is set and does not wait for OK.
  EXPECT_EQ(MessageOf([&] { row.FieldByName("COGSGLAccountID")->SetAsInteger(99); }), "GL Account not found");
  EXPECT_EQ(Count("Item"), 0);
  row.FieldByName("TaxCodes")->SetAsString("P");
  dialog->btnOKClick();
  Settle();
  EXPECT_EQ(Stored("Item", "ItemID", 10000, "ItemNo").AsString(), "B1");
  // Neither COGS nor inventory account passes; a duplicate description does not.
  TfrmItem* other = NewItem("BOLT");
  // BOLT clashes with the stored Bolt, so descriptions are compared without regard to case.
  EXPECT_EQ(MessageOf([&] { other->btnOKClick(); }), "Item no. and Description must be unique");
  other->Table().FieldByName("ItemDescription")->SetAsString("Nut");
  other->btnOKClick();
  Settle();
  EXPECT_EQ(Count("Item"), 2);
}

TEST_F(ItemsTest, AccountNumbersTypedAndTheAccountButton) {
  AddItem(20, "A20", "Axle");
  TfrmItem* dialog = OpenItem(20);
  dialog->show();
  dialog->PageControl1()->setCurrentIndex(1);
  plat::TDataSet& row = dialog->Table();
  // Box 0 is the sales account, box 1 cost of goods sold and box 2 inventory. The account button
  // uses the same index.
  QLineEdit* sales = dialog->AccountBox(0);
  QLineEdit* cogs = dialog->AccountBox(1);
  EXPECT_EQ(sales->text(), QStringLiteral("4001"));
  EXPECT_EQ(cogs->text(), QString());
  // An unknown number: the message, the row untouched; Esc puts the number back.
  sales->setText(QStringLiteral("77"));
  // Calls the exit handler directly, as if the focus had left the box.
  EXPECT_EQ(MessageOf([&] { dialog->editAccountExit(0); }),
            "GL Account '77' not found...\rEnter a different account number or press Esc to undo");
  // A refused number must not put the item into edit, or closing would ask about changes nobody
  // made.
  EXPECT_EQ(row.State(), plat::dsBrowse);
  QTest::keyClick(sales, Qt::Key_Escape);
  EXPECT_EQ(sales->text(), QStringLiteral("4001"));
  // A known number sets the account and puts the item into edit; empty clears it.
  cogs->setText(QStringLiteral("4002"));
  dialog->editAccountExit(1);
  EXPECT_EQ(row.State(), plat::dsEdit);
  EXPECT_EQ(row.FieldByName("COGSGLAccountID")->AsInteger(), 2);
  EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("cboCOGSGLAccount"))->currentText(),
            QStringLiteral("Account 2"));
  // Choosing by name shows the number too.
  row.FieldByName("InventoryGLAccountID")->SetAsInteger(3);
  // The number box follows the field, so it changes when the account is set by other means than
  // typing.
  EXPECT_EQ(dialog->AccountBox(2)->text(), QStringLiteral("4003"));
  cogs->setText(QString());
  dialog->editAccountExit(1);
  // An emptied box stores null, not account 0.
  EXPECT_TRUE(row.FieldByName("COGSGLAccountID")->IsNull());
  // The button opens the chart on the row's account.
  dialog->btnAccountClick(2);
  auto* chart = dynamic_cast<TfrmGLAccounts*>(plat::FindWindow("frmGLAccounts"));
  ASSERT_NE(chart, nullptr);
  EXPECT_TRUE(chart->isVisible());
  EXPECT_EQ(chart->tblGLAccnt().FieldByName("GLAccountID")->AsInteger(), 3);
  chart->close();
  // Drops the edits made above, so that closing does not stop at the question whether to save
  // them.
  row.Cancel();
  dialog->close();
  Settle();
}

TEST_F(ItemsTest, LineChecksAndTheSeqOfNewLines) {
  AddItem(500, "M1", "Steel");
  AddItem(600, "P1", "Frame");
  // The gap between 2 and 5 shows whether a new line is numbered after the highest Seq or by the
  // number of lines.
  for (int seq : {1, 2, 5})
    AddMtl(600, seq, 500);
  Put("Resource", {{"ResourceID", 1}, {"ResourceName", "Welder"}});
  TfrmItem* dialog = OpenItem(600);
  plat::TDataSet& lines = *dialog->tblItemMtl();
  const struct {
    // A value left out here is a field never set on the new line, which is not the same as 0.
    std::optional<std::int32_t> Material;
    // Waste is valid from 0 to 50 with both ends included: 0 and 50 are stored, -0.01 and 50.01
    // are refused, and no waste at all is accepted.
    std::optional<double> Quantity, Waste;
    const char* Message;  // empty: stored
  } cases[] = {
      {std::nullopt, 1, 0, "Field 'Item no.' must have a value...\rMake changes or press Esc to undo"},
      {77, 1, 0, "Item not found...\rMake changes or press Esc to undo"},
      {500, std::nullopt, 0, "Field 'Quantity' must have a value...\rMake changes or press Esc to undo"},
      {500, 1, -0.01,
       "Field 'Waste %' must not be less than zero or greater than 50...\rMake changes or press Esc to undo"},
      {500, 1, 50.01,
       "Field 'Waste %' must not be less than zero or greater than 50...\rMake changes or press Esc to undo"},
      {500, 1, 0, ""},
      {500, 1, 50, ""},
      {500, 1, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    lines.Append();
    if (c.Material)
      lines.FieldByName("MaterialItemID")->SetAsInteger(*c.Material);
    if (c.Quantity)
      lines.FieldByName("UtopianQty")->SetAsFloat(*c.Quantity);
    if (c.Waste)
      lines.FieldByName("WastePC")->SetAsFloat(*c.Waste);
    EXPECT_EQ(MessageOf([&] { lines.Post(); }), c.Message);
    // A refused Post leaves the line in insert state, and it has to be cancelled before the next
    // case can append its own.
    if (!std::string(c.Message).empty())
      lines.Cancel();
  }
  // Lines 1, 2, 5: the first new line takes 6.
  EXPECT_EQ(Seqs(600), (std::vector<std::int32_t>{1, 2, 5, 6, 7, 8}));
  // Storing a line puts the item itself into edit, and so OK and Cancel have something to keep or
  // undo even if no field of the item was changed.
  EXPECT_EQ(dialog->Table().State(), plat::dsEdit);

  plat::TDataSet& resources = *dialog->tblItemRes();
  const struct {
    // The first case lacks the hours and the second the resource. In the third the resource is
    // given but does not exist.
    std::optional<double> Hours;
    std::optional<std::int32_t> Resource;
    const char* Message;
  } resourceCases[] = {
      {std::nullopt, 1, "Field 'Hours' must have a value...\rMake changes or press Esc to undo"},
      {2, std::nullopt, "Field 'Resource' must have a value...\rMake changes or press Esc to undo"},
      {2, 9, "Resource not found...\rMake changes or press Esc to undo"},
      {2, 1, ""},
  };
  for (const auto& c : resourceCases) {
    SCOPED_TRACE(c.Message);
    resources.Append();
    if (c.Hours)
      resources.FieldByName("Hours")->SetAsFloat(*c.Hours);
    if (c.Resource)
      resources.FieldByName("ResourceID")->SetAsInteger(*c.Resource);
    EXPECT_EQ(MessageOf([&] { resources.Post(); }), c.Message);
    if (!std::string(c.Message).empty())
      resources.Cancel();
  }
  // The three refused lines before it used up no Seq.
  EXPECT_EQ(ReadItemRes(Db(), 600).at(0).Seq, 1);
  dialog->btnOKClick();
  Settle();
}

TEST_F(ItemsTest, MovesSwapSeqAndStopAtTheEnds) {
  AddItem(500, "M1", "Steel");
  AddItem(501, "M2", "Brass");
  AddItem(502, "M3", "Tin");
  AddItem(600, "P1", "Frame");
  AddMtl(600, 1, 500);
  AddMtl(600, 2, 501);
  // Seq 5 and not 3: a move exchanges the two Seq values, so the set 1, 2, 5 has to survive every
  // move below.
  AddMtl(600, 5, 502);
  TfrmItem* dialog = OpenItem(600);
  kestro::TKESTROTable& lines = *dialog->tblItemMtl();
  // Reads the stored rows and not the grid's table, since a move is written to the database at
  // once.
  auto materials = [&] {
    std::vector<std::pair<std::int32_t, std::int32_t>> read;
    for (const TItemMtlRecord& line : ReadItemMtl(Db(), 600))
      read.emplace_back(line.Seq, line.MaterialItemID);
    return read;
  };
  const auto before = materials();
  lines.First();
  // The first line cannot go up nor the last line down. Both clicks must leave the rows alone.
  dialog->btnMaterialsUpClick();
  lines.Last();
  dialog->btnMaterialsDownClick();
  EXPECT_EQ(materials(), before);
  // The last line up: it takes Seq 2 and the cursor stays on it.
  lines.Last();
  dialog->btnMaterialsUpClick();
  // Tin had Seq 5 and Brass 2. They have changed places, and the numbers 1, 2 and 5 are all still
  // in use.
  EXPECT_EQ(materials(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 500}, {2, 502}, {5, 501}}));
  EXPECT_EQ(lines.FieldByName("MaterialItemID")->AsInteger(), 502);
  lines.First();
  dialog->btnMaterialsDownClick();
  EXPECT_EQ(materials(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 502}, {2, 500}, {5, 501}}));
  // The cursor goes along with the moved line, so that a second click moves the same line again.
  EXPECT_EQ(lines.FieldByName("MaterialItemID")->AsInteger(), 500);
  // Cancel puts the lines back as they were before the first move.
  dialog->btnCancelClick();
  Settle();
  // Compared with the rows read before the first move: Cancel undoes both moves, not just the last
  // one.
  EXPECT_EQ(materials(), before);
}

TEST_F(ItemsTest, ClosingAfterALineChangeAsksAndNoPutsTheLinesBack) {
  AddItem(500, "M1", "Steel");
  AddItem(600, "P1", "Frame");
  AddMtl(600, 1, 500);
  // A new item without changes closes without a question.
  TfrmItem* fresh = new TfrmItem(*window);
  fresh->NewRecord();
  // No answer has been scripted, as no question is expected here.
  EXPECT_TRUE(fresh->FormCloseQuery());
  delete fresh;
  TfrmItem* dialog = OpenItem(600);
  AddLine(*dialog->tblItemMtl(), 500, 3);
  // The new line is in the table before the item is saved, so No at the question below has to take
  // it out again.
  EXPECT_EQ(Seqs(600), (std::vector<std::int32_t>{1, 2}));
  {
    TScriptedMessages script;
    script.Answer("Do you want to save changes?", plat::mrCancel);
    // Cancel keeps the dialog open and its changes in place, which lets the same dialog be asked a
    // second time.
    EXPECT_FALSE(dialog->FormCloseQuery());
    script.Answer("Do you want to save changes?", plat::mrNo);
    EXPECT_TRUE(dialog->FormCloseQuery());
  }
  EXPECT_EQ(Seqs(600), std::vector<std::int32_t>{1});
  delete dialog;
}

TEST_F(ItemsTest, EnterPastTheLastColumnAndPageDownAppendALine) {
  TfrmItem* dialog = FrameOnItsMaterials();
  plat::TDBGrid* grid = dialog->grdMaterials();
  kestro::TKESTROTable& lines = *dialog->tblItemMtl();
  // Column 3 is the last one. Enter in column 2 just moves on to it, and only the next Enter
  // starts a new line.
  grid->SetSelectedIndex(2);
  QTest::keyClick(grid->View(), Qt::Key_Return);
  EXPECT_EQ(grid->SelectedIndex(), 3);
  EXPECT_EQ(lines.State(), plat::dsBrowse);
  QTest::keyClick(grid->View(), Qt::Key_Return);
  EXPECT_EQ(lines.State(), plat::dsInsert);
  EXPECT_EQ(grid->SelectedIndex(), 0);
  // The Seq is given when the line is posted, so a line that is abandoned takes no number.
  EXPECT_TRUE(lines.FieldByName("Seq")->IsNull());
  lines.Cancel();
  lines.First();
  // The frame has a single line, so its first line is also its last, and Page Down there appends.
  QTest::keyClick(grid->View(), Qt::Key_PageDown);
  EXPECT_EQ(lines.State(), plat::dsInsert);
  lines.Cancel();
  dialog->PageControl1()->setCurrentIndex(3);
  dialog->grdResources()->setFocus();
  QTest::keyClick(dialog->grdResources()->View(), Qt::Key_PageDown);
  EXPECT_EQ(dialog->tblItemRes()->State(), plat::dsInsert);
  // The new line belongs to the item from the moment it is appended, before any field is filled
  // in.
  EXPECT_EQ(dialog->tblItemRes()->FieldByName("ItemID")->AsInteger(), 600);
  dialog->btnCancelClick();
  Settle();
  EXPECT_EQ(ReadItemMtl(Db(), 600).size(), 1u);
}

TEST_F(ItemsTest, LineFeedsPageDownAndLeavingTheLineGrids) {
  AddItem(500, "M1", "Steel");
  AddItem(600, "P1", "Frame");
  AddMtl(600, 1, 500);
  AddMtl(600, 2, 500);
  TfrmItem* dialog = OpenItem(600);
  // Needs an active window, because the checks below depend on focus really moving between the
  // grid and a button.
  qv7test::ShowActive(dialog);
  dialog->PageControl1()->setCurrentIndex(2);
  plat::TDBGrid* grid = dialog->grdMaterials();
  kestro::TKESTROTable& lines = *dialog->tblItemMtl();
  grid->setFocus();
  // Ctrl+Enter in either item column leaves the picker shut and the line alone.
  for (int column : {0, 1}) {
    grid->SetSelectedIndex(column);
    bool picked = false;
    // If the picker did open, it would wait for the user inside keyClick. This timer then closes
    // it, so the test fails and does not hang.
    QTimer::singleShot(0, [&] {
      if (ItemSearch(*window).isVisible()) {
        picked = true;
        ItemSearch(*window).reject();
      }
    });
    QTest::keyClick(grid->View(), Qt::Key_Return, Qt::ControlModifier);
    // Lets the timer run now if the picker stayed shut. It refers to the local flag, which is gone
    // after this pass of the loop.
    QApplication::processEvents();
    EXPECT_FALSE(picked) << column;
    EXPECT_EQ(lines.State(), plat::dsBrowse) << column;
  }
  // Leaving the grid takes it back to its first line and column.
  lines.Last();
  grid->SetSelectedIndex(2);
  // The text alone may not single out the button, so the search also asks for the one that shares
  // the grid's parent.
  QPushButton* moveUp = nullptr;
  for (QPushButton* button : dialog->findChildren<QPushButton*>())
    if (button->text() == QStringLiteral("Move Up") && button->parentWidget() == grid->parentWidget())
      moveUp = button;
  ASSERT_NE(moveUp, nullptr);
  moveUp->setFocus();
  EXPECT_EQ(lines.FieldByName("Seq")->AsInteger(), 1);
  EXPECT_EQ(grid->SelectedIndex(), 0);
  // Page Down outside the grid goes to its first line without a new one.
  lines.Last();
  grid->SetSelectedIndex(2);
  // From outside the grid the key only brings the user to its first line. To append, it has to be
  // pressed inside the grid.
  QTest::keyClick(moveUp, Qt::Key_PageDown);
  EXPECT_EQ(QApplication::focusWidget(), grid->View());
  EXPECT_EQ(lines.FieldByName("Seq")->AsInteger(), 1);
  EXPECT_EQ(grid->SelectedIndex(), 0);
  EXPECT_EQ(lines.State(), plat::dsBrowse);
  // On the General page it does nothing.
  dialog->PageControl1()->setCurrentIndex(0);
  QTest::keyClick(dialog->Edit("ItemNo"), Qt::Key_PageDown);
  EXPECT_EQ(dialog->PageControl1()->currentIndex(), 0);
  EXPECT_EQ(lines.State(), plat::dsBrowse);
  dialog->btnCancelClick();
  Settle();
  EXPECT_EQ(Seqs(600), (std::vector<std::int32_t>{1, 2}));
}

TEST_F(ItemsTest, TheFirstShowFitsTwelveMaterialLinesWithoutOpeningThem) {
  AddItem(600, "P1", "Frame");
  TfrmItem* dialog = OpenItem(600);
  dialog->show();
  EXPECT_EQ(dialog->PageControl1()->currentIndex(), 0);
  // Shows that laying out the grid at the first show does not need the lines to be read.
  EXPECT_FALSE(dialog->grdMaterials()->DataSource()->DataSet()->Active()) << "the lines open with their page";
  dialog->PageControl1()->setCurrentIndex(2);
  QApplication::processEvents();
  // The height can be checked only after the page has been shown and the pending events have run.
  EXPECT_EQ(dialog->grdMaterials()->height(), dialog->grdMaterials()->HeightForRows(12));
  EXPECT_TRUE(qv7test::PanelRestoresSize(dialog, dialog->findChild<QWidget*>(QStringLiteral("Panel1"))));
  dialog->close();
  Settle();
}

TEST_F(ItemsTest, TheAccountButtonNeedsTheGLAccountsRight) {
  AddItem(20, "A20", "Axle");
  TfrmItem* dialog = OpenItem(20);
  dialog->show();
  {
    // Takes away the right to the chart for this block only. The same click afterwards, with the
    // right back, has to open it.
    qv7test::TRefusedRight refused(*window, "GLAccounts", {"Items"});
    TScriptedMessages script;
    script.Answer("Mary is not allowed access to GL Accounts.", plat::mrOk);
    dialog->btnAccountClick(0);
    EXPECT_EQ(plat::FindWindow("frmGLAccounts"), nullptr);
  }
  dialog->btnAccountClick(0);
  auto* chart = dynamic_cast<TfrmGLAccounts*>(plat::FindWindow("frmGLAccounts"));
  ASSERT_NE(chart, nullptr);
  // Button 0 belongs to the sales account, which is account 1 for an item made by AddItem.
  EXPECT_EQ(chart->tblGLAccnt().FieldByName("GLAccountID")->AsInteger(), 1);
  chart->close();
  dialog->close();
  Settle();
}

TEST_F(ItemsTest, KeysInTheMaterialColumnsPickAndClearTheMaterial) {
  AddItem(501, "N1", "Brass");
  TfrmItem* dialog = FrameOnItsMaterials();
  plat::TDBGrid* grid = dialog->grdMaterials();
  kestro::TKESTROTable& lines = *dialog->tblItemMtl();
  grid->SetSelectedIndex(0);
  QString shown;
  // Set up before the key is sent, because keyClick does not return until the picker is closed.
  // What the picker shows must therefore be read in here.
  QTimer::singleShot(0, [&] {
    shown = ItemSearch(*window).NumberBox()->text();
    ItemSearch(*window).accept();
  });
  QTest::keyClick(grid->View(), 'N');
  // The key that opened the picker is passed on as the start of the number. N1 is the one that
  // fits it, so accepting picks item 501.
  EXPECT_EQ(shown, QStringLiteral("N"));
  EXPECT_EQ(lines.FieldByName("MaterialItemID")->AsInteger(), 501);
  // Posted so that the Delete key starts from a line in browse state and its own change into edit
  // can be seen.
  lines.Post();
  QTest::keyClick(grid->View(), Qt::Key_Delete);
  EXPECT_TRUE(lines.FieldByName("MaterialItemID")->IsNull());
  EXPECT_EQ(lines.State(), plat::dsEdit);
  dialog->btnCancelClick();
  Settle();
  // Brass had already been stored in the line, and Cancel still brings Steel back.
  EXPECT_EQ(ReadItemMtl(Db(), 600).at(0).MaterialItemID, 500);
}

TEST_F(ItemsTest, HeadingsFollowTheBatchAndTheTypeButtonShowsTheType) {
  AddItemType(2, "Goods");
  TfrmItem* dialog = NewItem("Frame");
  dialog->Table().FieldByName("ItemTypeID")->SetAsInteger(2);
  dialog->btnItemTypeClick();
  auto* types = dynamic_cast<TfrmItemTypes*>(plat::FindWindow("frmItemTypes"));
  ASSERT_NE(types, nullptr);
  EXPECT_TRUE(types->isVisible());
  // The list opens on the type of the item, 2, and not on its first row.
  EXPECT_EQ(types->Table().FieldByName("TypeName")->AsString(), "Goods");
  EXPECT_EQ(dialog->lblMaterials()->text(), QStringLiteral("Material required to produce 1 unit:"));
  dialog->Table().FieldByName("QtyProducedPerBatch")->SetAsFloat(12);
  dialog->Table().FieldByName("MtlResPerBatch")->SetAsBoolean(true);
  // The heading changes as soon as the fields do, with no need to store the item. The batch size
  // appears in brackets only when the quantities are per batch.
  EXPECT_EQ(dialog->lblMaterials()->text(), QStringLiteral("Material required to produce 1 batch (12):"));
  EXPECT_EQ(dialog->lblResources()->text(), QStringLiteral("Labour and equipment required to produce 1 batch (12):"));
  dialog->btnCancelClick();
  Settle();
}

TEST_F(ItemsTest, ThePickerOffersMaterialsOnlyAndSearchesNumbersAsTyped) {
  AddItemType(2, "Goods");
  AddItem(500, "ab1", "Steel");
  AddItem(501, "AB2", "steel rod");
  // Paint is not a material, so the base filter set below keeps it out.
  AddItem(502, "AB3", "Paint", false);
  TfrmItemSearch& picker = ItemSearch(*window);
  // The picker is one shared window. Filters or a vendor set by one caller stay until the next one
  // sets its own.
  EXPECT_EQ(&ItemSearch(*window), &picker);
  QWidget caller, box;
  picker.ForEntryBox(&caller, &box, "Material Item", true, true, 0, 0);
  picker.SetBaseFilter("(Material = true)");
  auto listed = [&] {
    std::vector<std::int32_t> ids;
    for (picker.Table().First(); !picker.Table().Eof(); picker.Table().Next())
      ids.push_back(picker.Table().FieldByName("ItemID")->AsInteger());
    return ids;
  };
  // Upper case sorts before lower case, so AB2 comes ahead of ab1.
  EXPECT_EQ(listed(), (std::vector<std::int32_t>{501, 500}));
  picker.cboTypeChange(2);
  EXPECT_TRUE(listed().empty());
  // Dropping the type must leave the base filter in force: Paint is still missing.
  picker.cboTypeChange(std::nullopt);
  EXPECT_EQ(listed(), (std::vector<std::int32_t>{501, 500}));
  int beeps = 0;
  // The beep is a global hook and counts into a local variable here, so it has to be put back
  // before the test returns.
  PickerBeep = [&] { ++beeps; };
  QTest::keyClicks(picker.NumberBox(), "a");
  EXPECT_EQ(picker.SelectedItemID(), 500);
  QTest::keyClicks(picker.NumberBox(), "B");
  EXPECT_EQ(beeps, 1);  // "aB" matches nothing: numbers are compared as typed
  // Names are matched without regard to case, unlike numbers. The count of beeps stays at 1, so
  // each letter typed found a match.
  QTest::keyClicks(picker.NameBox(), "STEEL R");
  EXPECT_EQ(picker.SelectedItemID(), 501);
  EXPECT_EQ(beeps, 1);
  PickerBeep = [] { QApplication::beep(); };
}

TEST_F(ItemsTest, TheItemsFilterNoShowsOnlyItemsNotSuspended) {
  AddItemType(2, "Goods");
  AddItem(500, "M1", "Steel");
  // The last argument makes Brass suspended, and Steel is then the only item the No filter may
  // show.
  AddItem(501, "M2", "Brass", true, true);
  TfrmItemsFilter filter;
  filter.SetChoice(std::nullopt, TSuspendedChoice::No);
  EXPECT_EQ(filter.FilterText(), "(Suspended = false)");
  TrptItems report(Db());
  report.Select("ItemNo", filter.FilterText(), true);
  std::vector<std::int32_t> shown;
  for (report.tblItem().First(); !report.tblItem().Eof(); report.tblItem().Next())
    shown.push_back(report.tblItem().FieldByName("ItemID")->AsInteger());
  EXPECT_EQ(shown, std::vector<std::int32_t>{500});
  filter.SetChoice(2, TSuspendedChoice::Yes);
  EXPECT_EQ(filter.FilterText(), "(ItemTypeID = 2) AND (Suspended = true)");
  filter.btnResetClick();
  EXPECT_EQ(filter.FilterText(), "");
}

TEST_F(ItemsTest, TheVendorItemPickerKeepsItsVendorAfterTheItemIsCleared) {
  AddItem(500, "M1", "Steel");
  AddItem(501, "M2", "Brass");
  const struct {
    // Vendor 7 has two items and vendor 8 one. Item 500 is supplied by both, so a filter that lost
    // the vendor would also list row 3.
    std::int32_t VItemID, Vendor, Item;
    const char* Number;
  } rows[] = {{1, 7, 500, "v-10"}, {2, 7, 501, "V-11"}, {3, 8, 500, "X-1"}};
  for (const auto& row : rows)
    Put("VendItem", {{"VItemID", row.VItemID},
                     {"VItemNo", row.Number},
                     {"VItemDescription", row.Number},
                     {"VendorID", row.Vendor},
                     {"ItemID", row.Item}});
  TfrmVendorItemSearch& picker = VendorItemSearch(*window);
  QWidget caller, box;
  picker.ForEntryBox(&caller, &box, "Vendor Items - Acme", true, true, 0, 0);
  picker.RestrictVendorID = 7;
  // In this picker the choice is an item, not a type. Calling it after the vendor is set makes the
  // new restriction take effect.
  picker.cboTypeChange(std::nullopt);
  auto listed = [&] {
    std::vector<std::int32_t> ids;
    for (picker.Table().First(); !picker.Table().Eof(); picker.Table().Next())
      ids.push_back(picker.Table().FieldByName("VItemID")->AsInteger());
    return ids;
  };
  EXPECT_EQ(listed(), (std::vector<std::int32_t>{1, 2}));
  picker.cboTypeChange(501);
  EXPECT_EQ(listed(), (std::vector<std::int32_t>{2}));
  // Clearing the item must bring back both rows of vendor 7 and not the one of vendor 8.
  picker.cboTypeChange(std::nullopt);
  EXPECT_EQ(listed(), (std::vector<std::int32_t>{1, 2}));
  // The vendor's numbers are found ignoring case.
  QTest::keyClicks(picker.NumberBox(), "v-11");
  EXPECT_EQ(picker.SelectedVItemID(), 2);

  const struct {
    const char* Base;
    std::int32_t Vendor;
    std::optional<std::int32_t> Item;
    const char* Text;
  } texts[] = {
      {"(Suspended = false)", 7, 3, "(Suspended = false) AND (VendorID = 7) AND (ItemID = 3)"},
      {"(Suspended = false)", 0, 3, "(Suspended = false) AND (ItemID = 3)"},
      {"(Suspended = false)", 7, std::nullopt, "(Suspended = false) AND (VendorID = 7)"},
      {"(Suspended = false)", 0, std::nullopt, "(Suspended = false)"},
      {"", 7, 3, "(VendorID = 7) AND (ItemID = 3)"},
      {"", 0, 3, "ItemID = 3"},
      {"", 7, std::nullopt, "VendorID = 7"},
      {"", 0, std::nullopt, ""},
  };
  // Vendor 0 stands for no vendor, and a missing item adds no condition. Conditions that are
  // joined by AND each have brackets, while a vendor or item condition standing alone has none.
  for (const auto& c : texts)
    EXPECT_EQ(VendorItemFilterText(c.Base, c.Vendor, c.Item), c.Text);
}

// An item type and a warehouse, then an item made with three materials
// chosen in the picker and two resources; reopened, a line added, one
// moved and one deleted, then cancelled: every line as before; the report.
TEST_F(ItemsTest, ScenarioFromTypeToItemWithLinesCancelAndReport) {
  // Clears the type made in SetUp. The one entered in the dialog then gets id 1, which NewItem
  // relies on.
  Empty("ItemType");
  TScriptedMessages script;
  auto& types = List<TfrmItemTypes>("mnuItemTypesClick", "frmItemTypes");
  auto* type = static_cast<TfrmItemType*>(types.mnuNewClick());
  type->Table().FieldByName("TypeName")->SetAsString("Assemblies");
  type->btnOKClick();
  auto& warehouses = List<TfrmWarehouses>("mnuWarehousesClick", "frmWarehouses");
  auto* warehouse = static_cast<TfrmWarehouse*>(warehouses.mnuNewClick());
  warehouse->Table().FieldByName("WarehouseName")->SetAsString("Main");
  warehouse->btnOKClick();
  Settle();
  EXPECT_EQ(Stored("Warehse", "WarehouseID", 1, "WarehouseName").AsString(), "Main");
  AddItem(500, "M1", "Steel");
  AddItem(501, "M2", "Brass");
  AddItem(502, "M3", "Tin");
  Put("Resource", {{"ResourceID", 1}, {"ResourceName", "Welder"}});
  Put("Resource", {{"ResourceID", 2}, {"ResourceName", "Press"}});
  Empty("ItemCtl");
  // Numbers well away from the ids used so far, so 2001 and 20000 can only have come from this
  // row.
  Put("ItemCtl", {{"NextItemNo", 2001}, {"NextItemID", 20000}});

  TfrmItem* dialog = NewItem("Frame");
  dialog->Table().FieldByName("StandardCost")->SetAsFloat(1234.5);
  dialog->Table().FieldByName("WgtAvgCost")->SetAsFloat(-2.12345);
  kestro::TKESTROTable& lines = *dialog->tblItemMtl();
  for (std::int32_t material : {502, 500, 501}) {
    // Queued before the edit button is pressed, since the picker holds up that call until it is
    // accepted. The new line must be appended first, as the picker fills in the current line.
    QTimer::singleShot(0, [&, material] {
      ItemSearch(*window).PositionOnItem(material);
      ItemSearch(*window).accept();
    });
    lines.Append();
    dialog->grdMaterialsEditButtonClick(true);
    lines.FieldByName("UtopianQty")->SetAsFloat(2);
    lines.Post();
  }
  plat::TDataSet& resources = *dialog->tblItemRes();
  for (std::int32_t resource : {2, 1}) {
    resources.Append();
    resources.FieldByName("Task")->SetAsString("Task");
    resources.FieldByName("Hours")->SetAsFloat(1.5);
    resources.FieldByName("ResourceID")->SetAsInteger(resource);
    resources.Post();
  }
  dialog->btnOKClick();
  Settle();
  EXPECT_EQ(Stored("Item", "ItemID", 20000, "ItemNo").AsString(), "2001");
  const TItemMtlRecords materials = ReadItemMtl(Db(), 20000);
  const TItemResRecords tasks = ReadItemRes(Db(), 20000);
  ASSERT_EQ(materials.size(), 3u);
  // The lines stand in the order they were entered, 502 first, and not in the order of their item
  // ids.
  EXPECT_EQ(materials[0].MaterialItemID, 502);
  EXPECT_EQ(materials[2].Seq, 3);
  ASSERT_EQ(tasks.size(), 2u);

  TfrmItem* again = OpenItem(20000);
  kestro::TKESTROTable& reopened = *again->tblItemMtl();
  // The stored lines have Seq 1 to 3, so this one gets 4. It is also the line deleted below, being
  // the last.
  AddLine(reopened, 500, 4);
  reopened.First();
  again->btnMaterialsDownClick();
  reopened.Last();
  reopened.Delete();
  again->tblItemRes()->First();
  again->tblItemRes()->Delete();
  // Makes sure the moves and deletes did reach the table. Otherwise the comparison after Cancel
  // would hold without anything having been put back.
  EXPECT_NE(ReadItemMtl(Db(), 20000), materials);
  again->btnCancelClick();
  Settle();
  EXPECT_EQ(ReadItemMtl(Db(), 20000), materials);
  EXPECT_EQ(ReadItemRes(Db(), 20000), tasks);

  TrptItems report(Db());
  report.Select("ItemNo", "", false);
  plat::TFixedTextMetrics metrics;
  const plat::TReportPage& page = report.Layout(metrics).Pages.at(0);
  // Costs are printed with a thousands separator, and a negative one in brackets without a sign:
  // -2.12345 becomes (2.12345), with its five decimals kept.
  for (const char* text : {"Items", "Item no.", "Wgt Av Cost", "Stnd Cost", "2001", "Frame", "1,234.50", "(2.12345)"})
    EXPECT_NE(page.FindText(text), nullptr) << text;
}

TEST_F(ItemsTest, ACopyTakesEveryFieldAndLineUnderANewNumber) {
  AddItem(500, "M1", "Steel");
  AddItem(600, "P1", "Frame");
  AddMtl(600, 1, 500);
  AddMtl(600, 4, 500);
  Put("ItemRes", {{"ItemID", 600}, {"Seq", 2}, {"ResourceID", 1}, {"Hours", 3.0}, {"Task", "Weld"}});
  // Copies straight in the database without a dialog. The caller gives the new description,
  // because two items may not share one.
  const std::int32_t copy = CopyItem(Db(), 600, "Frame (copy)");
  EXPECT_EQ(copy, 10000);
  EXPECT_EQ(Stored("Item", "ItemID", copy, "ItemNo").AsString(), "1001");
  EXPECT_EQ(Stored("Item", "ItemID", copy, "SalesGLAccountID").AsInteger(), 1);
  // The lines keep their Seq values, with the gap from 1 to 4.
  EXPECT_EQ(Seqs(copy), (std::vector<std::int32_t>{1, 4}));
  EXPECT_EQ(ReadItemRes(Db(), copy).at(0).Task, "Weld");
  EXPECT_EQ(Seqs(600), (std::vector<std::int32_t>{1, 4}));
}

}  // namespace
}  // namespace qv7
