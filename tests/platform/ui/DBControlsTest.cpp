// The other field controls on the invoice header: the self-sizing label,
// the check box, the radio group, the memo, the combo box with a pick list
// and the image; each follows the record, writes what the user chose and
// refuses changes to a read-only control.
#include <gtest/gtest.h>

#include <QImage>
#include <QVBoxLayout>

#include "platform/ui/DBControls.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/TempDir.h"

using namespace plat;
using qv7test::Std;
using qv7test::TypeText;

namespace {

// Each test gets its own invoice header data set and shown window. Add binds a control to one
// field of that header, and the test then drives one side, by clicks and keys on the control or by
// setting the field, and checks the other side together with the data set's state. Several tests
// never call Edit before the first input, because the control itself must start the edit.
class DBControlsTest : public ::testing::Test {
protected:
  void SetUp() override {
    layout = new QVBoxLayout(&window);
    qv7test::ShowActive(&window);
  }
  template <class T>
  T* Add(const char* field) {
    // The window is the parent and deletes the control, so tests never do.
    auto* control = new T(&window);
    control->SetDataSource(&h.src);
    control->SetDataField(field);
    layout->addWidget(control);
    // The window was already shown in SetUp, and a child created afterwards is not visible at once
    // without its own show.
    control->show();
    return control;
  }

  // Declared first, since Qt needs the application object before the window member is built.
  QApplication& app = qv7test::TestApp();
  qv7test::TScriptedMessages script;
  qv7test::TInvoiceHeader h;
  // Declared after h, so it is destroyed first and its child controls go while their data source
  // still exists.
  QWidget window;
  QVBoxLayout* layout = nullptr;
};

TEST_F(DBControlsTest, LabelShowsDisplayTextAndSizesItself) {
  auto* label = Add<TDBText>("InvoiceAmount");
  EXPECT_EQ(Std(label->text()), "1,234.50");
  int narrow = label->width();
  h.ds.Edit();
  h.Field("InvoiceAmount")->SetAsFloat(-98765432.125);
  EXPECT_EQ(Std(label->text()), "(98,765,432.125)");
  EXPECT_GT(label->width(), narrow);
  // Plain text: markup in a stored text is shown, not interpreted.
  auto* desc = Add<TDBText>("Description");
  // No new Edit is needed, as the one above is still open.
  h.Field("Description")->SetAsString("<b>bold</b>");
  EXPECT_EQ(desc->textFormat(), Qt::PlainText);
  EXPECT_EQ(Std(desc->text()), "<b>bold</b>");
}

TEST_F(DBControlsTest, CheckBoxWritesBooleanAndTextValuesAndRespectsReadOnly) {
  auto* printed = Add<TDBCheckBox>("Printed");
  EXPECT_EQ(printed->checkState(), Qt::Unchecked);
  printed->click();
  EXPECT_EQ(h.ds.State(), dsEdit);
  EXPECT_TRUE(h.Field("Printed")->AsBoolean());
  EXPECT_EQ(printed->checkState(), Qt::Checked);
  // Null is a third state, and the click after it goes to checked, not to unchecked.
  h.Field("Printed")->Clear();
  EXPECT_EQ(printed->checkState(), Qt::PartiallyChecked);  // null is grey
  printed->click();
  EXPECT_TRUE(h.Field("Printed")->AsBoolean());

  // A text field with its own values; the first item is written, any item reads.
  auto* terms = Add<TDBCheckBox>("Terms");
  terms->SetValueChecked("Y;y");
  terms->SetValueUnchecked("N");
  EXPECT_EQ(terms->checkState(), Qt::Unchecked);
  // "y" matches the second item of "Y;y", so the box is checked and the next click writes "N". "?"
  // is in neither list and shows grey.
  h.Field("Terms")->SetAsString("y");
  EXPECT_EQ(terms->checkState(), Qt::Checked);
  terms->click();
  EXPECT_EQ(h.Field("Terms")->AsString(), "N");
  h.Field("Terms")->SetAsString("?");
  EXPECT_EQ(terms->checkState(), Qt::PartiallyChecked);

  // Posting returns to browse, so the state check below proves that the refused click started no
  // edit.
  h.ds.Post();
  printed->SetReadOnly(true);
  printed->click();
  EXPECT_EQ(h.ds.State(), dsBrowse);
  EXPECT_TRUE(h.Field("Printed")->AsBoolean());
  EXPECT_EQ(printed->checkState(), Qt::Checked);
}

TEST_F(DBControlsTest, RadioGroupMapsButtonsToValuesThroughText) {
  std::vector<std::string> setTexts;
  // The handler has to store the text itself. SetAsString does not come back through OnSetText, or
  // this would recurse.
  h.Field("Terms")->OnSetText = [&](TField& f, const std::string& text) {
    setTexts.push_back(text);
    f.SetAsString(text);
  };
  auto* terms = Add<TDBRadioGroup>("Terms");
  // Items and values pair by position: button 2, "Prepaid", writes "P".
  terms->SetItems({"Net 30", "COD", "Prepaid"});
  terms->SetValues({"N", "C", "P"});
  EXPECT_EQ(terms->ItemIndex(), 0);
  terms->Button(2)->click();
  EXPECT_EQ(setTexts, std::vector<std::string>{"P"});
  EXPECT_EQ(h.Field("Terms")->AsString(), "P");
  EXPECT_EQ(terms->ItemIndex(), 2);
  h.Field("Terms")->SetAsString("X");  // no button for it
  EXPECT_EQ(terms->ItemIndex(), -1);
  // Cancel drops both the clicked "P" and the assigned "X", so the group returns to button 0.
  h.ds.Cancel();
  EXPECT_EQ(terms->ItemIndex(), 0);

  terms->SetReadOnly(true);
  terms->Button(1)->click();
  EXPECT_EQ(terms->ItemIndex(), 0);
  EXPECT_EQ(h.ds.State(), dsBrowse);
}

TEST_F(DBControlsTest, MemoKeepsEnterAndStoresWindowsLineBreaks) {
  auto* notes = Add<TDBMemo>("Notes");
  notes->setFocus(Qt::TabFocusReason);
  TypeText(notes, QString::fromUtf8("Deliver to rear"));
  QTest::keyClick(notes, Qt::Key_Return);
  // Windows-1252 has no omega, so that character is dropped while typing; the euro sign is kept.
  TypeText(notes, QString::fromUtf8("Façade €Ω"));
  EXPECT_EQ(QApplication::focusWidget(), notes);
  EXPECT_EQ(notes->toPlainText(), QString::fromUtf8("Deliver to rear\nFaçade €"));
  h.ds.Post();
  // The literal is split because a hex escape takes every hex digit that follows, and "ade" would
  // be read as part of \xE7.
  EXPECT_EQ(h.Field("Notes")->AsString(),
            "Deliver to rear\r\nFa\xE7"
            "ade \x80");
  h.ds.Edit();
  h.Field("Notes")->SetAsString("one\r\ntwo");
  EXPECT_EQ(notes->toPlainText(), QStringLiteral("one\ntwo"));
}

TEST_F(DBControlsTest, ComboWritesPickedAndTypedTextThroughText) {
  auto* terms = Add<TDBComboBox>("Description");
  terms->SetItems({"Spring order", "Summer order", "Autumn order"});
  EXPECT_EQ(Std(terms->currentText()), "Spring order");
  EXPECT_EQ(terms->currentIndex(), 0);
  terms->setFocus(Qt::TabFocusReason);
  QTest::keyClick(terms, Qt::Key_Down);  // picks the next item
  EXPECT_EQ(h.ds.State(), dsEdit);
  EXPECT_EQ(h.Field("Description")->AsString(), "Summer order");

  // With everything selected, typing replaces "Summer order" instead of adding to it.
  terms->lineEdit()->selectAll();
  TypeText(terms, QString::fromUtf8("Hiver été中"));
  EXPECT_EQ(terms->currentText(), QString::fromUtf8("Hiver été"));
  h.ds.Post();
  EXPECT_EQ(h.Field("Description")->AsString(), "Hiver \xE9t\xE9");
}

TEST_F(DBControlsTest, ImageLoadsAFileIntoTheGraphicFieldAndShowsItStretched) {
  qv7test::TTempDir dir;
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString(dir.File("logo.png"))));
  std::string notPicture = dir.File("notes.txt");
  {
    // The inner block closes the file, so its text is on disk before the control reads it.
    QFile text(QString::fromStdString(notPicture));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
  }

  auto* logo = Add<TDBImage>("Logo");
  logo->resize(200, 100);
  EXPECT_TRUE(logo->Stretch());
  EXPECT_TRUE(logo->pixmap().isNull());
  // A file that is no picture must fail before the edit starts, leaving the data set in browse.
  EXPECT_THROW(logo->LoadFromFile(notPicture), Exception);
  EXPECT_EQ(h.ds.State(), dsBrowse);

  logo->LoadFromFile(dir.File("logo.png"));
  EXPECT_EQ(h.ds.State(), dsEdit);
  EXPECT_FALSE(h.Field("Logo")->IsNull());
  h.ds.Post();
  ASSERT_FALSE(logo->pixmap().isNull());
  // The pixmap keeps the picture's own 40 by 20 size in a 200 by 100 control; only the drawing is
  // scaled.
  EXPECT_EQ(logo->pixmap().size(), QSize(40, 20));
  EXPECT_TRUE(logo->hasScaledContents());
  // The stored bytes are the file's: another image control reads them back.
  auto* copy = Add<TDBImage>("Logo");
  // PNG is lossless, so the colour can be compared exactly.
  EXPECT_EQ(copy->pixmap().toImage().pixelColor(5, 5), QColor(Qt::red));
}

}  // namespace
