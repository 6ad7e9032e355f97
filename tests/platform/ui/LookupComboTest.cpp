// The lookup combo box on an invoice's customer: it shows the customer's
// name for the key, offers the customers in columns, sets the key and moves
// the customer list when one is chosen, and clears the key on Delete.
#include <gtest/gtest.h>

#include <QTreeView>
#include <QVBoxLayout>

#include "platform/ui/DBLookupComboBox.h"
#include "tests/platform/ui/UiTestSupport.h"

using namespace plat;
using qv7test::Std;

namespace {

// Tests a lookup combo box between two datasets: the invoice row whose CustomerID it edits and the
// customer list it reads names from. SetUp fills the list, hooks the key field's events to record
// validations and changes, then binds and focuses the combo box. The tests go both ways: they set
// the field and read the combo box, or send keys and clicks and read the field, the dataset's
// state and the list's current row.
class LookupComboTest : public ::testing::Test {
protected:
  void SetUp() override {
    customers.SetName("tblCustomer");
    customers.FieldDefs().Add("CustomerID", ftInteger);
    customers.FieldDefs().Add("CustomerNo", ftString, 10);
    customers.FieldDefs().Add("CustomerName", ftString, 30);
    customers.Open();
    customers.AppendRecord({5, "C005", "Acme"});
    customers.AppendRecord({7, "C007", "Bolt Works"});
    customers.AppendRecord({9, "C009", "Caf\xE9 Ltd"});
    // Starts the list on customer 5, the key the invoice row also holds, so a later move to 7 or 9
    // shows.
    customers.First();
    customerSrc.SetDataSet(&customers);

    // Keeps the value the field shows during validation, so a test can tell what the handler saw
    // from what the field ended with.
    h.Field("CustomerID")->OnValidate = [this](TField& f) { validated.push_back(f.AsVariant()); };
    h.Field("CustomerID")->OnChange = [this](TField&) { ++changes; };

    auto* layout = new QVBoxLayout(&window);
    combo = new TDBLookupComboBox(&window);
    combo->SetDataSource(&h.src);
    combo->SetDataField("CustomerID");
    combo->SetListSource(&customerSrc);
    combo->SetKeyField("CustomerID");
    combo->SetListField("CustomerName;CustomerNo");
    layout->addWidget(combo);
    qv7test::ShowActive(&window);
    combo->setFocus(Qt::TabFocusReason);
  }

  QApplication& app = qv7test::TestApp();
  // A message box that a test has not queued an answer for fails that test.
  qv7test::TScriptedMessages script;
  qv7test::TInvoiceHeader h;
  TMemoryDataSet customers;
  TDataSource customerSrc;
  // Declared after the datasets and their sources, so it is destroyed before them and takes the
  // combo box, its child, along while they still exist.
  QWidget window;
  TDBLookupComboBox* combo = nullptr;
  std::vector<Variant> validated;
  int changes = 0;
};

TEST_F(LookupComboTest, ShowsTheListFieldOfTheKeyAndOffersColumns) {
  EXPECT_EQ(Std(combo->currentText()), "Acme");
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->model()->columnCount(), 2);
  EXPECT_EQ(Std(combo->model()->index(2, 0).data().toString()), "Caf\xE9 Ltd");
  EXPECT_EQ(Std(combo->model()->index(2, 1).data().toString()), "C009");
  EXPECT_EQ(customers.FieldByName("CustomerID")->AsInteger(), 5) << "reading the list keeps its row";

  h.ds.Edit();
  h.Field("CustomerID")->SetAsInteger(42);  // not in the list
  // No row has key 42, so nothing is selected; the name of customer 5 must not stay on show.
  EXPECT_EQ(combo->currentIndex(), -1);
  h.Field("CustomerID")->SetAsInteger(9);
  EXPECT_EQ(Std(combo->currentText()), "Caf\xE9 Ltd");
}

TEST_F(LookupComboTest, ChoosingSetsTheKeyAndMovesTheList) {
  // With the list closed, Down chooses the next row at once, from customer 5 to 7.
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(h.ds.State(), dsEdit);
  EXPECT_EQ(h.Field("CustomerID")->AsInteger(), 7);
  EXPECT_EQ(customers.FieldByName("CustomerID")->AsInteger(), 7);
  EXPECT_EQ(Std(combo->currentText()), "Bolt Works");

  // From the dropped-down list.
  combo->showPopup();
  EXPECT_TRUE(combo->ListVisible());
  auto* view = combo->view();
  // An item view gets its mouse events through the viewport, and visualRect is in the viewport's
  // coordinates. Row 2 is customer 9.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(2, 0)).center());
  EXPECT_FALSE(combo->ListVisible());
  EXPECT_EQ(h.Field("CustomerID")->AsInteger(), 9);
  EXPECT_EQ(customers.FieldByName("CustomerNo")->AsString(), "C009");
  // From 5 to 7 and from 7 to 9: one change per choice, so moving the customer list does not set
  // the key a second time.
  EXPECT_EQ(changes, 2);
  ASSERT_EQ(validated.size(), 2u);
  EXPECT_EQ(validated[1].AsInteger(), 9);
}

TEST_F(LookupComboTest, DeleteClearsTheKeyUnlessReadOnly) {
  combo->SetReadOnly(true);
  QTest::keyClick(combo, Qt::Key_Delete);
  EXPECT_EQ(h.ds.State(), dsBrowse);
  EXPECT_EQ(h.Field("CustomerID")->AsInteger(), 5);

  combo->SetReadOnly(false);
  QTest::keyClick(combo, Qt::Key_Delete);
  EXPECT_EQ(h.ds.State(), dsEdit);
  EXPECT_TRUE(h.Field("CustomerID")->IsNull());
  EXPECT_EQ(combo->currentIndex(), -1);
  // The single entry comes from the second Delete; the read-only one never reached validation.
  ASSERT_EQ(validated.size(), 1u);
  EXPECT_TRUE(validated[0].IsNull()) << "OnValidate saw the cleared key";
}

TEST_F(LookupComboTest, RefusedKeyIsShownAndLeavesTheField) {
  // Replaces the recording handler from SetUp, so validated stays empty in this test.
  h.Field("CustomerID")->OnValidate = [](TField& f) {
    if (f.AsInteger() == 7)
      throw EDatabaseError("Customer 'C007: Bolt Works' has been suspended");
  };
  // Down tries key 7, the handler throws, and its text has to arrive as a message box, since an
  // unused answer fails the test. The field keeps 5 and the combo box shows Acme again.
  script.Answer("Customer 'C007: Bolt Works' has been suspended", mrOk);
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(h.Field("CustomerID")->AsInteger(), 5);
  EXPECT_EQ(Std(combo->currentText()), "Acme");
}

}  // namespace
