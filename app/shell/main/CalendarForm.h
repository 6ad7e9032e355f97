// The date-picker popup frmCalendar that the date fields of every entry and
// filter window open (by a button or a double-click), and the one routine
// those windows call to run it for a field: caption, starting date, placed
// under the edit box and kept on the screen, the chosen date stored on OK,
// the box focused with its text selected. GUI thread only.
#pragma once

#include <QDate>
#include <QDialog>
#include <string>

#include "platform/data/FormatSettings.h"

class QCalendarWidget;
class QLabel;
class QPushButton;

namespace plat {
class TField;
}

namespace qv7 {

class TfrmCalendar : public QDialog {
public:
  // Locale: the short date of the Today button, the month names of the
  // title and (through its Now) today's date. Copied.
  explicit TfrmCalendar(const plat::TFormatSettings& locale, QWidget* parent = nullptr);
  ~TfrmCalendar() override;

  // Sets the date shown (the time of day is dropped).
  void SetDate(plat::TDateTime date);
  // The date chosen, at midnight.
  plat::TDateTime GetDate() const;
  // Today's date by the locale's clock.
  plat::TDateTime Today() const;

  void btnPrevMonthClick();
  void btnNextMonthClick();
  // Today's date (as kept when shown), and closes with OK.
  void btnTodayClick();

  QLabel* lblTitle() const { return lblTitle_; }
  QCalendarWidget* Calendar1() const { return calendar_; }
  QPushButton* btnToday() const { return btnToday_; }
  // The date the window took as today when it was last shown.
  QDate TodayKept() const { return today_; }

protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ShowDate(QDate date);
  // The keys the popup answers itself; false for keys the grid should get.
  bool MoveByKey(int key, Qt::KeyboardModifiers modifiers);

  plat::TFormatSettings locale_;
  QDate today_;
  QLabel* lblTitle_ = nullptr;
  QCalendarWidget* calendar_ = nullptr;
  QPushButton* btnToday_ = nullptr;
};

// The one calendar of the program (made by the program block); null without one.
extern TfrmCalendar* frmCalendar;

// The calling protocol of a date field: Calendar's caption becomes Caption
// (the field's name, "Invoice Date"); it starts on the field's date, or on
// today when the field is empty; it is placed under EditBox (moved up or
// left where it would leave the screen) and shown modally. On OK the record
// goes into edit mode and the field takes the chosen date. In any case
// EditBox gets the focus with its text selected. Returns whether a date was
// stored. Raises what putting the record into edit mode or storing raises.
bool EditDateField(TfrmCalendar& calendar, plat::TField& field, QWidget* editBox, const std::string& caption);

// Where the popup goes for an edit box: its top left corner, in global
// coordinates, before being kept on the screen.
QPoint CalendarPosition(QWidget* editBox);

}  // namespace qv7
