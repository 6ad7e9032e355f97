/*
 * Lets the user pick a day from a month grid and writes it into a data field. EditDateField drives
 * one run: it sets the starting date, places the popup, runs it modally and stores the result. The
 * grid's selected date is the only record of the choice; buttons and arrow keys change it through
 * SetDate, and ShowDate then brings the page and the title into line. Dates cross between Qt and
 * the data layer as day counts, converted by the two helpers at the top.
 */
#include "app/shell/main/CalendarForm.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "app/shell/main/QV7Form.h"
#include "platform/data/DataSet.h"
#include "platform/data/DateTime.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/TextBoundary.h"

namespace qv7 {

TfrmCalendar* frmCalendar = nullptr;

namespace {

// Day zero of TDateTime, whose whole part counts days: 2 is 1 January 1900 and 45292 is 1 January
// 2024.
const QDate kDateBase(1899, 12, 30);

// The floor drops the time of day: 45292.75, 18:00 on 1 January 2024, gives the same date as
// 45292.
QDate ToQDate(plat::TDateTime value) { return kDateBase.addDays(static_cast<qint64>(std::floor(value))); }
plat::TDateTime FromQDate(QDate date) { return static_cast<plat::TDateTime>(kDateBase.daysTo(date)); }

}  // namespace

TfrmCalendar::TfrmCalendar(const plat::TFormatSettings& locale, QWidget* parent)
    : QDialog(parent, Qt::Tool), locale_(locale) {
  setObjectName(QStringLiteral("frmCalendar"));
  auto* layout = new QVBoxLayout(this);
  auto* titleBar = new QHBoxLayout;
  auto* prev = new QPushButton(QStringLiteral("<"), this);
  prev->setObjectName(QStringLiteral("btnPrevMonth"));
  auto* next = new QPushButton(QStringLiteral(">"), this);
  next->setObjectName(QStringLiteral("btnNextMonth"));
  lblTitle_ = new QLabel(this);
  lblTitle_->setObjectName(QStringLiteral("lblTitle"));
  lblTitle_->setAlignment(Qt::AlignCenter);
  titleBar->addWidget(prev);
  titleBar->addWidget(lblTitle_, 1);
  titleBar->addWidget(next);
  layout->addLayout(titleBar);
  calendar_ = new QCalendarWidget(this);
  calendar_->setObjectName(QStringLiteral("Calendar1"));
  calendar_->setFirstDayOfWeek(Qt::Sunday);
  calendar_->setGridVisible(false);
  // The form's own row with the title and the two month buttons takes the place of Qt's navigation
  // bar.
  calendar_->setNavigationBarVisible(false);
  calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  layout->addWidget(calendar_);
  btnToday_ = new QPushButton(this);
  btnToday_->setObjectName(QStringLiteral("btnToday"));
  layout->addWidget(btnToday_);
  // OK and Cancel are there for Enter and Esc only.
  auto* ok = new QPushButton(QStringLiteral("&OK"), this);
  ok->setObjectName(QStringLiteral("btnOK"));
  ok->setDefault(true);
  ok->hide();
  auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  cancel->hide();
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(prev, &QPushButton::clicked, this, [this] { btnPrevMonthClick(); });
  connect(next, &QPushButton::clicked, this, [this] { btnNextMonthClick(); });
  connect(btnToday_, &QPushButton::clicked, this, [this] { btnTodayClick(); });
  // Keeps title and page in step when the grid itself changes the selection.
  connect(calendar_, &QCalendarWidget::selectionChanged, this, [this] { ShowDate(calendar_->selectedDate()); });
  connect(calendar_, &QCalendarWidget::clicked, this, [this](QDate) { accept(); });
  connect(calendar_, &QCalendarWidget::activated, this, [this](QDate) { accept(); });
  plat::PrepareWindow(this, ScreenScale);
  // The title, the grid and the Today button share the form's font.
  for (QWidget* child : {static_cast<QWidget*>(lblTitle_), static_cast<QWidget*>(calendar_),
                         static_cast<QWidget*>(btnToday_)})
    child->setFont(font());
  // The form sees the keys before any of its controls.
  for (QWidget* child : findChildren<QWidget*>())
    child->installEventFilter(this);
  // The grid starts with a date already selected and sends no signal for it, so the title is
  // filled here.
  ShowDate(calendar_->selectedDate());
}

TfrmCalendar::~TfrmCalendar() {
  // Another calendar may be the global one; only the object it points to may clear it.
  if (frmCalendar == this)
    frmCalendar = nullptr;
}

void TfrmCalendar::SetDate(plat::TDateTime date) {
  calendar_->setSelectedDate(ToQDate(date));
  // selectionChanged is sent only when the date differs. This call also brings the page back when
  // the same date is set again while another month is shown.
  ShowDate(calendar_->selectedDate());
}

plat::TDateTime TfrmCalendar::GetDate() const { return FromQDate(calendar_->selectedDate()); }

void TfrmCalendar::ShowDate(QDate date) {
  calendar_->setCurrentPage(date.year(), date.month());
  lblTitle_->setText(plat::ToQString(plat::FormatDateTime("mmmm, yyyy", FromQDate(date), locale_)));
}

plat::TDateTime TfrmCalendar::Today() const { return std::floor(locale_.CurrentDateTime()); }

// addMonths keeps the day where the month has it and otherwise takes the last one: 31 March goes
// back to 28 or 29 February, and the next step forward gives 28 or 29 March, not 31.
void TfrmCalendar::btnPrevMonthClick() { SetDate(FromQDate(calendar_->selectedDate().addMonths(-1))); }
void TfrmCalendar::btnNextMonthClick() { SetDate(FromQDate(calendar_->selectedDate().addMonths(1))); }

void TfrmCalendar::btnTodayClick() {
  SetDate(FromQDate(today_));
  accept();
}

void TfrmCalendar::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Read again at each show, so a calendar object kept past midnight offers the new day. The
  // button's text and the date it picks come from this one reading and cannot differ.
  const plat::TDateTime today = Today();
  today_ = ToQDate(today);
  btnToday_->setText(plat::ToQString("Today: " + plat::DateToStr(today, locale_)));
}

bool TfrmCalendar::MoveByKey(int key, Qt::KeyboardModifiers modifiers) {
  // Ctrl alone turns the day keys into month keys; Ctrl with Shift does not.
  const bool monthly = (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier;
  // Modifiers matter for Left and Right only. From 31 January, Right gives 1 February and
  // Ctrl+Right the last day of February, while Down moves a week with or without Ctrl.
  QDate date = calendar_->selectedDate();
  switch (key) {
    case Qt::Key_Left:
      date = monthly ? date.addMonths(-1) : date.addDays(-1);
      break;
    case Qt::Key_Right:
      date = monthly ? date.addMonths(1) : date.addDays(1);
      break;
    case Qt::Key_Up:
      date = date.addDays(-7);
      break;
    case Qt::Key_Down:
      date = date.addDays(7);
      break;
    default:
      return false;
  }
  SetDate(FromQDate(date));
  return true;
}

bool TfrmCalendar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Returning true swallows the key, so the focused grid or button does not act on it a second
    // time.
    if (MoveByKey(key->key(), key->modifiers()))
      return true;
  }
  return QDialog::eventFilter(watched, event);
}

QPoint CalendarPosition(QWidget* editBox) {
  QWidget* window = editBox->window();
  const QPoint inClient = editBox->mapTo(window, QPoint(0, 0));
  // The window's frame less its client area is its caption and border.
  const QRect frame = window->frameGeometry();
  const QRect client = window->geometry();
  // With a frame at top 100, 630 high around a client area of 600, and a 20 high box at y 50, this
  // gives 100 + 30 + 50 + 20 - 3 = 197.
  const int top = frame.top() + (frame.height() - client.height()) + inClient.y() + editBox->height() - 3;
  const int left = frame.left() + inClient.x() + 4;
  return {left, top};
}

bool EditDateField(TfrmCalendar& calendar, plat::TField& field, QWidget* editBox, const std::string& caption) {
  calendar.setWindowTitle(plat::ToQString(caption));
  calendar.SetDate(field.IsNull() ? calendar.Today() : field.AsDateTime());
  // The size must be settled before it is read for the placement below.
  calendar.adjustSize();
  const QPoint wanted = CalendarPosition(editBox);
  QScreen* screen = editBox->screen() ? editBox->screen() : QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(wanted, calendar.frameGeometry().size());
  // QRect's right and bottom are the last pixel inside, hence the + 1 below: with right 1919 and a
  // width of 250, a wanted x of 1800 becomes 1670.
  const QSize size = calendar.frameGeometry().size();
  // Moved up or left only, where the popup would leave the screen.
  calendar.move(std::min(wanted.x(), available.right() + 1 - size.width()),
                std::min(wanted.y(), available.bottom() + 1 - size.height()));
  bool stored = false;
  // A destructor does this so that the box gets its focus back after OK, after Cancel and when
  // storing raises.
  struct TFocusBack {
    QWidget* box;
    ~TFocusBack() {
      box->setFocus();
      if (auto* line = qobject_cast<QLineEdit*>(box))
        line->selectAll();
    }
  } focusBack{editBox};
  if (calendar.exec() == QDialog::Accepted) {
    plat::TDataSet* dataSet = field.DataSet();
    // A record already being edited or inserted keeps its state.
    if (dataSet && dataSet->State() != plat::dsEdit && dataSet->State() != plat::dsInsert)
      dataSet->Edit();
    // GetDate is a whole day, so OK drops a time of day the field held, even if the date was not
    // changed.
    field.SetAsDateTime(calendar.GetDate());
    stored = true;
  }
  return stored;
}

}  // namespace qv7
