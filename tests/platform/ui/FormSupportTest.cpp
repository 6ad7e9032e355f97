// Form helpers: one window per component name, the desktop font and the
// one-time scaling, Enter as the next control, the hourglass, popup
// placement and the save-changes question.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QDialog>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "platform/ui/FormSupport.h"
#include "tests/platform/ui/UiTestSupport.h"

using namespace plat;

namespace {

// Drives the form helpers with real widgets and checks what the user would meet: which window is
// found, its size and font, where the focus goes, the cursor and where a popup lands. The tests
// share just the application object, which the fixture fetches first because Qt needs it before a
// widget is created. Tests that depend on focus or on a window's place on the screen show that
// window active first.
class FormSupportTest : public ::testing::Test {
protected:
  QApplication& app = qv7test::TestApp();
};

TEST_F(FormSupportTest, OneWindowPerComponentName) {
  int created = 0;
  auto create = [&]() -> QWidget* {
    ++created;
    return new QWidget;
  };
  // The callback returns a window without a name. FindOrCreateWindow names it, which lets the next
  // call find it, whatever the case of the letters.
  std::unique_ptr<QWidget> first(FindOrCreateWindow<QWidget>("frmVendors", create));
  QWidget* again = FindOrCreateWindow<QWidget>("FRMVENDORS", create);
  EXPECT_EQ(again, first.get());
  EXPECT_EQ(created, 1);
  EXPECT_EQ(first->objectName(), QStringLiteral("frmVendors"));
  EXPECT_EQ(FindWindow("frmCustomers"), nullptr);
}

TEST_F(FormSupportTest, DesktopFontAndScalingOnce) {
  QWidget window;
  window.resize(400, 300);
  // A factor of 1.0 reports no scaling and does not use up the one time allowed, so the 1.25 call
  // still takes 400 x 300 to 500 x 375. Scaling once more would give a width of 625.
  EXPECT_FALSE(PrepareWindow(&window, 1.0));
  EXPECT_EQ(window.size(), QSize(400, 300));
  EXPECT_EQ(window.font(), QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  EXPECT_TRUE(PrepareWindow(&window, 1.25));
  EXPECT_EQ(window.size(), QSize(500, 375));
  EXPECT_FALSE(PrepareWindow(&window, 1.25));
  EXPECT_EQ(window.size(), QSize(500, 375));
  EXPECT_GT(ScreenScaleOf(&window), 0.0);
}

TEST_F(FormSupportTest, EnterWalksTheControlsAndStaysInAMemoAndAnOpenList) {
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* invoiceNo = new QLineEdit(&dialog);
  auto* description = new QLineEdit(&dialog);
  auto* memo = new QPlainTextEdit(&dialog);
  // Without this, Tab would be typed into the memo and could not lead out of it.
  memo->setTabChangesFocus(true);
  auto* warehouse = new QComboBox(&dialog);
  warehouse->addItems({"Main", "North", "South"});
  auto* po = new QLineEdit(&dialog);
  auto* ok = new QPushButton("&OK", &dialog);
  // A dialog hands Enter to its default button, so the helper has to take the key before that
  // happens.
  ok->setDefault(true);
  for (QWidget* w : std::initializer_list<QWidget*>{invoiceNo, description, memo, warehouse, po, ok})
    layout->addWidget(w);
  EnableEnterAsNextControl(&dialog);
  qv7test::ShowActive(&dialog);
  invoiceNo->setFocus(Qt::TabFocusReason);

  // Looks up the focus widget on each call, so an Enter goes to wherever the one before it led.
  auto enter = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); };
  enter();
  EXPECT_EQ(QApplication::focusWidget(), description);
  enter();
  EXPECT_EQ(QApplication::focusWidget(), memo);
  QTest::keyClicks(memo, "two");
  enter();
  QTest::keyClicks(memo, "lines");
  EXPECT_EQ(QApplication::focusWidget(), memo);
  EXPECT_EQ(memo->toPlainText(), QStringLiteral("two\nlines"));
  QTest::keyClick(memo, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), warehouse);

  warehouse->showPopup();
  // The open list has the keys: Down goes from Main to North, and Return picks it but leaves the
  // focus on the combo box. Only the next Enter, with the list closed, moves on.
  QTest::keyClick(warehouse->view(), Qt::Key_Down);
  QTest::keyClick(warehouse->view(), Qt::Key_Return);  // picks in the list
  EXPECT_EQ(warehouse->currentText(), QStringLiteral("North"));
  EXPECT_EQ(QApplication::focusWidget(), warehouse);
  enter();
  EXPECT_EQ(QApplication::focusWidget(), po);
  EXPECT_TRUE(dialog.isVisible()) << "Enter moved on instead of pressing OK";
  EXPECT_EQ(dialog.result(), 0);
}

TEST_F(FormSupportTest, HourglassForTheGuardsLifetime) {
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  {
    TCursorGuard outer;
    {
      TCursorGuard inner;
      EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    // Qt stacks override cursors, so the end of the inner guard must remove its own entry and
    // leave the outer one's.
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(FormSupportTest, PopupsGoUnderTheFieldAndStayOnTheScreen) {
  struct TCase {
    QRect Anchor;
    QSize Popup;
    QPoint Expected;
  };
  const QRect screen(0, 0, 1024, 768);
  const TCase cases[] = {
      {{100, 100, 80, 20}, {200, 150}, {100, 120}},  // just below, left edges aligned
      {{950, 100, 60, 20}, {200, 150}, {824, 120}},  // pulled back from the right edge
      {{100, 700, 80, 20}, {200, 150}, {100, 618}},  // pulled up from the bottom
      {{-40, -30, 80, 20}, {200, 150}, {0, 0}},      // anchor partly off the screen
  };
  // Each axis is held on the screen by itself. 950 + 200 passes 1024, so x becomes 1024 - 200 =
  // 824; 700 + 20 + 150 passes 768, so y becomes 768 - 150 = 618, which covers the field. In the
  // last row x = -40 and y = -30 + 20 both come up to 0.
  for (const TCase& c : cases)
    EXPECT_EQ(PopupPosition(c.Anchor, c.Popup, screen), c.Expected) << c.Anchor.x() << "," << c.Anchor.y();

  QWidget window;
  auto* edit = new QLineEdit(&window);
  edit->setGeometry(10, 10, 100, 24);
  window.resize(300, 200);
  window.move(50, 50);
  qv7test::ShowActive(&window);
  QWidget popup(nullptr, Qt::Popup);
  popup.resize(120, 80);
  PlacePopupUnder(&popup, edit);
  EXPECT_EQ(popup.pos(), edit->mapToGlobal(QPoint(0, edit->height())));
  // The rectangle is in the edit's own coordinates: its left edge 30 and lower edge 0 + 12 give
  // the popup's corner.
  PlacePopupUnder(&popup, edit, QRect(30, 0, 40, 12));  // a cell of a grid
  EXPECT_EQ(popup.pos(), edit->mapToGlobal(QPoint(30, 12)));
}

TEST_F(FormSupportTest, SaveChangesQuestion) {
  qv7test::TScriptedMessages script;
  // Answers are used in the order queued, and one left over fails the test when script is
  // destroyed.
  script.Answer("Do you want to save changes?", mrCancel).Answer("Do you want to save changes?", mrNo);
  EXPECT_EQ(AskSaveChanges(), mrCancel);
  EXPECT_EQ(AskSaveChanges(), mrNo);
  const TMessageRequest& r = script.Calls()[0].Request;
  EXPECT_EQ(r.Caption, "QV7 Works Accounting");
  EXPECT_EQ(r.Type, mtWarning);
  EXPECT_EQ(r.Buttons, mbYes | mbNo | mbCancel);
}

}  // namespace
