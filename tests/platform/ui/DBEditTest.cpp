// The edit box on an invoice header: display and edit forms of money, typed
// text through OnSetText, Windows-1252 characters in and out, refusals
// (foreign characters, read-only, wrong characters for a number), length,
// masks, character case, the write on the post's update event and a value
// OnValidate refuses.
#include <gtest/gtest.h>

#include <QVBoxLayout>

#include "platform/ui/DBControls.h"
#include "tests/platform/ui/UiTestSupport.h"

using namespace plat;
using qv7test::Std;
using qv7test::TypeText;

namespace {

class DBEditTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&window);
    for (const char* name : {"InvoiceNo", "Description", "InvoiceAmount"}) {
      auto* edit = new TDBEdit(&window);
      edit->SetDataSource(&h.src);
      edit->SetDataField(name);
      layout->addWidget(edit);
      edits.push_back(edit);
    }
    qv7test::ShowActive(&window);
  }
  TDBEdit* Edit(int i) { return edits[static_cast<size_t>(i)]; }
  // Focuses the box and selects its text, as a user tabbing into it.
  void Enter(TDBEdit* edit) {
    edit->setFocus(Qt::TabFocusReason);
    edit->selectAll();
  }

  QApplication& app = qv7test::TestApp();
  qv7test::TScriptedMessages script;
  qv7test::TInvoiceHeader h;
  QWidget window;
  std::vector<TDBEdit*> edits;
};

TEST_F(DBEditTest, MoneyShowsDisplayFormWhileBrowsingAndEditFormWhileEditing) {
  TDBEdit* amount = Edit(2);
  std::vector<std::string> setTexts;
  h.Field("InvoiceAmount")->OnSetText = [&](TField& f, const std::string& text) {
    setTexts.push_back(text);
    f.SetAsString(text);
  };
  EXPECT_EQ(Std(amount->text()), "1,234.50");
  EXPECT_TRUE(amount->alignment() & Qt::AlignRight);

  Enter(amount);
  EXPECT_EQ(Std(amount->text()), "1234.50");
  EXPECT_EQ(h.ds.State(), dsBrowse);

  TypeText(amount, "99.5");
  EXPECT_EQ(h.ds.State(), dsEdit);
  EXPECT_EQ(Std(amount->text()), "99.5");
  QTest::keyClick(amount, Qt::Key_Tab);  // leaving writes the text
  ASSERT_EQ(setTexts, std::vector<std::string>{"99.5"});
  EXPECT_EQ(h.Field("InvoiceAmount")->AsFloat(), 99.5);
  EXPECT_EQ(Std(amount->text()), "99.50");

  // Back in the box while the record is edited: the edit form again.
  Enter(amount);
  EXPECT_EQ(Std(amount->text()), "99.50");
  // Letters do not go into a number.
  TypeText(amount, "x");
  EXPECT_EQ(Std(amount->text()), "99.50");
}

TEST_F(DBEditTest, AccentsAndEuroRoundTripAndForeignCharactersAreRefused) {
  TDBEdit* desc = Edit(1);
  Enter(desc);
  TypeText(desc, QString::fromUtf8("Ā"));  // refused before editing starts
  EXPECT_EQ(h.ds.State(), dsBrowse);
  EXPECT_EQ(Std(desc->text()), "Spring order");

  TypeText(desc, QString::fromUtf8("café 5€Ā中"));
  EXPECT_EQ(desc->text(), QString::fromUtf8("café 5€"));
  h.ds.Post();  // the post asks the box for its pending text
  EXPECT_EQ(h.Field("Description")->AsString(), "caf\xE9 5\x80");

  h.ds.Next();
  h.ds.First();
  EXPECT_EQ(desc->text(), QString::fromUtf8("café 5€"));
}

TEST_F(DBEditTest, ReadOnlyControlOrFieldTakesNoKeys) {
  TDBEdit* desc = Edit(1);
  desc->SetReadOnly(true);
  Enter(desc);
  TypeText(desc, "abc");
  EXPECT_EQ(h.ds.State(), dsBrowse);
  EXPECT_EQ(Std(desc->text()), "Spring order");

  desc->SetReadOnly(false);
  h.Field("Description")->SetReadOnly(true);
  Enter(desc);
  TypeText(desc, "abc");
  EXPECT_EQ(h.ds.State(), dsBrowse);
  EXPECT_EQ(Std(desc->text()), "Spring order");
}

TEST_F(DBEditTest, LengthComesFromTheFieldAndCaseFromTheBox) {
  TDBEdit* no = Edit(0);
  EXPECT_EQ(no->maxLength(), 10);
  no->SetCharCase(ecUpperCase);
  Enter(no);
  TypeText(no, QString::fromUtf8("inv-éabcdefgh"));
  EXPECT_EQ(no->text(), QString::fromUtf8("INV-ÉABCDE"));
  QTest::keyClick(no, Qt::Key_Tab);
  EXPECT_EQ(h.Field("InvoiceNo")->AsString(),
            "INV-\xC9"
            "ABCDE");
}

TEST_F(DBEditTest, MaskShapesTheTextAndDecidesOnLiterals) {
  struct TCase {
    const char* Mask;
    const char* Stored;
  };
  for (TCase c : {TCase{"!99/99/00;1;_", "12/31/25"}, TCase{"!99/99/00;0;_", "123125"}}) {
    SCOPED_TRACE(c.Mask);
    h.ds.Edit();
    h.Field("Description")->Clear();
    h.ds.Post();
    h.Field("Description")->SetEditMask(c.Mask);
    TDBEdit* desc = Edit(1);
    Enter(desc);
    QTest::keyClick(desc, Qt::Key_Home);
    TypeText(desc, "123125");
    EXPECT_EQ(Std(desc->displayText()), "12/31/25");
    h.ds.Post();
    EXPECT_EQ(h.Field("Description")->AsString(), c.Stored);
    QTest::keyClick(desc, Qt::Key_Tab);
    EXPECT_TRUE(desc->inputMask().isEmpty()) << "the mask only applies while editing";
  }
}

TEST_F(DBEditTest, RefusedValueIsShownAndTheFocusComesBack) {
  TDBEdit* desc = Edit(1);
  h.Field("Description")->OnValidate = [](TField& f) {
    if (f.AsString() == "bad")
      throw EDatabaseError("Description is wrong");
  };
  script.Answer("Description is wrong", mrOk);
  Enter(desc);
  TypeText(desc, "bad");
  QTest::keyClick(desc, Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), desc);
  EXPECT_EQ(Std(desc->text()), "bad");
  EXPECT_EQ(h.Field("Description")->AsString(), "Spring order");
  ASSERT_EQ(script.Calls().size(), 1u);
  EXPECT_EQ(script.Calls()[0].Request.Type, mtError);
  EXPECT_EQ(script.Calls()[0].Request.Caption, "QV7 Works Accounting");

  // Escape undoes the typing.
  QTest::keyClick(desc, Qt::Key_Escape);
  EXPECT_EQ(Std(desc->text()), "Spring order");
  EXPECT_FALSE(desc->DataLink().IsModified());
}

}  // namespace
