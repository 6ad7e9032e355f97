// The date-picker popup: its keys and month moves over a table of dates
// (month ends and leap years), the title and the Today button, and the
// date-field routine every entry window calls (start date, placement under
// the box kept on the screen, the date stored on OK only, focus back).
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "app/shell/main/CalendarForm.h"
#include "platform/data/DateTime.h"
#include "tests/platform/data/DataSetFixture.h"
#include "tests/platform/ui/UiTestSupport.h"

namespace qv7 {
namespace {

using plat::EncodeDate;

// Builds settings whose clock stands still, so what counts as today doesn't depend on when the
// tests run. Now captures the date by value and therefore still works after this function returns.
// Adding 0.5 puts the time at midday, which means that code using Now gets a value with a time
// part, not a bare date.
plat::TFormatSettings FixedToday(plat::TDateTime today) {
  plat::TFormatSettings locale;
  locale.ShortDateFormat = "mm/dd/yyyy";
  locale.DateSeparator = '/';
  locale.Now = [today] { return today + 0.5; };
  return locale;
}

// Unpadded text such as 2008-2-29, so a failed comparison prints a readable date. Any time part is
// dropped, so two values on the same day compare equal.
std::string Shown(plat::TDateTime date) {
  int y, m, d;
  plat::DecodeDate(date, y, m, d);
  return std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d);
}

TEST(Calendar, KeysMoveByDayWeekAndMonth) {
  qv7test::TestApp();
  TfrmCalendar calendar(FixedToday(EncodeDate(2008, 6, 15)));
  // Keys go straight to the item view inside the calendar widget, because keyClick delivers to
  // exactly the widget it is given.
  QWidget* grid = calendar.Calendar1()->findChild<QAbstractItemView*>();
  ASSERT_NE(grid, nullptr);
  const auto ctrl = Qt::ControlModifier;
  // The rows cover the leap rule (1900 has no February 29, 2000 has one) and Ctrl with Left or
  // Right, which moves a month and cuts the day to fit: January 31 becomes February 29 in 2008 and
  // 28 in 2009. Ctrl+Shift+Left still moves one day, and Ctrl+Up still moves a week, from March 1
  // back to February 23.
  struct Case {
    plat::TDateTime from;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    plat::TDateTime to;
    const char* title;
  } cases[] = {
      {EncodeDate(2008, 2, 28), Qt::Key_Right, {}, EncodeDate(2008, 2, 29), "February, 2008"},
      {EncodeDate(2009, 2, 28), Qt::Key_Right, {}, EncodeDate(2009, 3, 1), "March, 2009"},
      {EncodeDate(1900, 2, 28), Qt::Key_Right, {}, EncodeDate(1900, 3, 1), "March, 1900"},
      {EncodeDate(2000, 3, 1), Qt::Key_Left, {}, EncodeDate(2000, 2, 29), "February, 2000"},
      {EncodeDate(2008, 3, 5), Qt::Key_Up, {}, EncodeDate(2008, 2, 27), "February, 2008"},
      {EncodeDate(2008, 12, 28), Qt::Key_Down, {}, EncodeDate(2009, 1, 4), "January, 2009"},
      {EncodeDate(2008, 1, 31), Qt::Key_Right, ctrl, EncodeDate(2008, 2, 29), "February, 2008"},
      {EncodeDate(2009, 1, 31), Qt::Key_Right, ctrl, EncodeDate(2009, 2, 28), "February, 2009"},
      {EncodeDate(2008, 3, 31), Qt::Key_Left, ctrl, EncodeDate(2008, 2, 29), "February, 2008"},
      {EncodeDate(2008, 1, 15), Qt::Key_Left, ctrl, EncodeDate(2007, 12, 15), "December, 2007"},
      {EncodeDate(2008, 3, 1), Qt::Key_Left, ctrl | Qt::ShiftModifier, EncodeDate(2008, 2, 29), "February, 2008"},
      {EncodeDate(2008, 3, 1), Qt::Key_Up, ctrl, EncodeDate(2008, 2, 23), "February, 2008"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.from) + " key " + std::to_string(c.key));
    // Each row sets its own start, so a failing row does not shift the ones after it.
    calendar.SetDate(c.from);
    QTest::keyClick(grid, c.key, c.modifiers);
    EXPECT_EQ(Shown(calendar.GetDate()), Shown(c.to));
    EXPECT_EQ(qv7test::Std(calendar.lblTitle()->text()), c.title);
  }
}

TEST(Calendar, MonthButtonsKeepTheDayOrTakeTheMonthsLast) {
  qv7test::TestApp();
  TfrmCalendar calendar(FixedToday(EncodeDate(2008, 6, 15)));
  // The day is cut only when the target month is too short: May 31 goes back to April 30, while
  // December 31 goes forward to January 31 of the next year.
  struct Case {
    plat::TDateTime from;
    bool next;
    plat::TDateTime to;
  } cases[] = {
      {EncodeDate(2008, 1, 31), true, EncodeDate(2008, 2, 29)},
      {EncodeDate(2009, 1, 31), true, EncodeDate(2009, 2, 28)},
      {EncodeDate(2008, 12, 31), true, EncodeDate(2009, 1, 31)},
      {EncodeDate(2008, 5, 31), false, EncodeDate(2008, 4, 30)},
      {EncodeDate(2008, 1, 10), false, EncodeDate(2007, 12, 10)},
  };
  for (const Case& c : cases) {
    calendar.SetDate(c.from);
    // The buttons are found by object name, so renaming them in the form breaks this lookup at run
    // time, not at compile time.
    if (c.next)
      calendar.findChild<QPushButton*>("btnNextMonth")->click();
    else
      calendar.findChild<QPushButton*>("btnPrevMonth")->click();
    EXPECT_EQ(Shown(calendar.GetDate()), Shown(c.to)) << Shown(c.from);
  }
}

TEST(Calendar, TodayAndADayClickCloseWithOK) {
  qv7test::TestApp();
  TfrmCalendar calendar(FixedToday(EncodeDate(2008, 6, 15)));
  // Starts away from today, so the final date can only come from the button.
  calendar.SetDate(EncodeDate(2007, 3, 3));
  // Queued before exec, which blocks in its own event loop; the zero timer fires once that loop
  // runs.
  QTimer::singleShot(0, &calendar, [&] {
    EXPECT_EQ(qv7test::Std(calendar.btnToday()->text()), "Today: 06/15/2008");
    calendar.btnToday()->click();
  });
  EXPECT_EQ(calendar.exec(), QDialog::Accepted);
  EXPECT_EQ(Shown(calendar.GetDate()), "2008-6-15");

  QTimer::singleShot(0, &calendar, [&] {
    // Emitting the signal by hand does not move the widget's selection as a real click would, so
    // the date is set first.
    calendar.SetDate(EncodeDate(2008, 6, 20));
    emit calendar.Calendar1()->clicked(QDate(2008, 6, 20));
  });
  EXPECT_EQ(calendar.exec(), QDialog::Accepted);
  EXPECT_EQ(Shown(calendar.GetDate()), "2008-6-20");
}

// A window with a date box, and the calendar answered from inside its loop.
class DateFieldTest : public ::testing::Test {
protected:
  // The margins keep the box away from the window's corner, so a placement that ignored its offset
  // would show. Events are processed at the end so that the layout has placed the box before a
  // test reads its position.
  void SetUp() override {
    qv7test::DefineInvoice(invoices);
    qv7test::FillInvoice(invoices, 1);
    window.setGeometry(100, 120, 400, 300);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(30, 40, 0, 0);
    box = new QLineEdit(&window);
    box->setText("01/01/2008");
    layout->addWidget(box);
    layout->addStretch();
    window.show();
    QApplication::processEvents();
  }
  // Runs the routine; Answer acts on the popup while it is shown.
  bool Run(const std::function<void()>& answer) {
    // The popup's state is copied before the answer runs, since the answer may change the date or
    // close the popup. Each answer has to end in accept or reject, otherwise the routine's loop
    // would not return.
    QTimer::singleShot(0, &calendar, [&] {
      shownAt = calendar.pos();
      shownTitle = calendar.windowTitle();
      shownDate = calendar.GetDate();
      answer();
    });
    return EditDateField(calendar, *invoices.FieldByName("InvDate"), box, "Invoice Date");
  }

  // Members are constructed in declaration order, and Qt aborts if a QWidget is created without a
  // QApplication, so this must stay above window and calendar.
  QApplication& app = qv7test::TestApp();  // before the widgets below
  plat::TMemoryDataSet invoices;
  QWidget window;
  QLineEdit* box = nullptr;
  TfrmCalendar calendar{FixedToday(EncodeDate(2008, 6, 15))};
  QPoint shownAt;
  QString shownTitle;
  plat::TDateTime shownDate = 0;
};

TEST_F(DateFieldTest, OKStoresTheDateInEditModeAndCancelLeavesTheField) {
  EXPECT_TRUE(Run([&] {
    calendar.SetDate(EncodeDate(2008, 2, 29));
    calendar.accept();
  }));
  EXPECT_EQ(shownTitle, "Invoice Date");
  EXPECT_EQ(Shown(shownDate), "2008-1-1") << "starts on the field's date";
  // OK leaves the record in edit mode with the new date unposted; saving it is left to the caller.
  EXPECT_EQ(invoices.State(), plat::dsEdit);
  EXPECT_EQ(Shown(invoices.FieldByName("InvDate")->AsDateTime()), "2008-2-29");
  EXPECT_EQ(box->selectedText(), box->text()) << "the box's text is selected";
  // Drops the pending edit, so the second half starts from browse state.
  invoices.Cancel();

  invoices.Edit();
  invoices.FieldByName("InvDate")->Clear();
  invoices.Post();
  EXPECT_FALSE(Run([&] {
    calendar.SetDate(EncodeDate(2001, 1, 1));
    calendar.reject();
  }));
  EXPECT_EQ(Shown(shownDate), "2008-6-15") << "an empty field starts on today";
  // Still browsing: a cancelled popup must not put the record into edit mode.
  EXPECT_EQ(invoices.State(), plat::dsBrowse);
  EXPECT_TRUE(invoices.FieldByName("InvDate")->IsNull());
}

TEST_F(DateFieldTest, ThePopupOpensUnderTheBoxAndStaysOnTheScreen) {
  const QRect frame = window.frameGeometry();
  const QPoint inClient = box->mapTo(&window, QPoint(0, 0));
  // Four pixels right of the box's left edge and three above its bottom. Frame height less client
  // height stands for the title bar. With no frame and the window at 100, 120, the margins of 30
  // and 40 give x = 134 and y = 157 plus the box height.
  const QPoint expected(frame.left() + inClient.x() + 4,
                        frame.top() + frame.height() - window.geometry().height() + inClient.y() + box->height() - 3);
  Run([&] { calendar.reject(); });
  EXPECT_EQ(shownAt, expected);

  // Near the screen's bottom right corner it moves up and left to fit.
  const QRect screen = window.screen()->availableGeometry();
  // Leaves about 60 pixels to the right and below, too few for the popup at its normal place.
  window.move(screen.right() - 60, screen.bottom() - 60);
  QApplication::processEvents();
  Run([&] { calendar.reject(); });
  const QSize size = calendar.frameGeometry().size();
  // QRect::right() is the last pixel inside, left + width - 1, hence the + 1: on a screen 1920
  // wide starting at 0 it is 1919, and a popup flush with the edge ends at 1920.
  EXPECT_EQ(shownAt.x() + size.width(), screen.right() + 1);
  EXPECT_EQ(shownAt.y() + size.height(), screen.bottom() + 1);
}

}  // namespace
}  // namespace qv7
