/*
 * Holds what the document windows share: the row of buttons at the foot, closing, date keys, and
 * storing or abandoning a header with its lines. The functions work on a header and a lines
 * dataset passed in by the caller, and their states decide what happens. A document starts with
 * StartDocument, its lines enter edit through LineIntoEdit, and it ends in StoreDocument or
 * AbandonDocument. Closing goes through DocumentMayClose, which asks only when there is something
 * to lose. Errors are passed on after the focus or state has been put right.
 */
#include "app/ledger/DocumentWindow.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

#include "app/ledger/EntrySupport.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/EngineError.h"
#include "engine/components/KESTRODataSet.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROParams.h"
#include "engine/components/KESTROTable.h"
#include "engine/query/KESTROQuery.h"
#include "platform/data/DataSet.h"
#include "platform/data/DateTime.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/DateTime.h"
#include "platform/data/Field.h"
#include "platform/ui/FormSupport.h"
#include "platform/ui/Messages.h"

namespace qv7 {

TDocumentOpeners DocumentOpeners;

// Compares the top-level windows before and after the call. A window that already existed, even
// hidden, is not returned when open merely shows it again; the result is then null.
QWidget* WindowOpenedBy(const std::function<void()>& open) {
  const QWidgetList before = QApplication::topLevelWidgets();
  open();
  for (QWidget* window : QApplication::topLevelWidgets())
    if (!before.contains(window) && window->isVisible())
      return window;
  return nullptr;
}

QPushButton* AddDocumentFoot(QWidget* window, QBoxLayout* layout, std::function<void()> ok,
                             std::function<void()> cancel) {
  return AddDocumentFoot(window, layout, std::move(ok), std::move(cancel), TDocumentFootStyle{});
}

QPushButton* AddDocumentFoot(QWidget* window, QBoxLayout* layout, std::function<void()> ok,
                             std::function<void()> cancel, const TDocumentFootStyle& style) {
  // The bottom panel: a double click on it restores the first-show size
  // where the window remembers one.
  QWidget* panel = nullptr;
  QHBoxLayout* foot = nullptr;
  if (style.OnPanel) {
    panel = new QWidget(window);
    panel->setObjectName(QStringLiteral("Panel1"));
    foot = new QHBoxLayout(panel);
    foot->setContentsMargins(0, 0, 0, 0);
  } else {
    foot = new QHBoxLayout;
  }
  if (style.Leading)
    foot->addWidget(style.Leading, 1);
  else
    foot->addStretch(1);
  QPushButton* cancelButton = nullptr;
  // The handlers are moved into this local array and copied into each connection, since the array
  // ends with the function. A button without a handler, such as Help with none given, is still
  // added but does nothing.
  struct {
    const char* Name;
    const char* Caption;
    std::function<void()> Click;
  } buttons[] = {
      {"btnOK", "&OK", std::move(ok)}, {"btnCancel", "&Cancel", std::move(cancel)}, {"btnHelp", "&Help", style.Help}};
  for (auto& button : buttons) {
    // Skips the leading "&", so "&OK" becomes "OK"; this relies on every caption in the array
    // starting with it.
    const char* caption = style.Accelerators ? button.Caption : button.Caption + 1;
    auto* added = new QPushButton(QString::fromLatin1(caption), panel ? panel : window);
    added->setObjectName(QString::fromLatin1(button.Name));
    if (button.Click)
      QObject::connect(added, &QPushButton::clicked, window,
                       [click = button.Click] { plat::Guard([&] { click(); }); });
    foot->addWidget(added);
    // Cancel is recognised by its place in the array, so it must stay second.
    if (&button == &buttons[1])
      cancelButton = added;
  }
  if (panel)
    layout->addWidget(panel);
  else
    layout->addLayout(foot);
  plat::PrepareWindow(window, ScreenScale);
  plat::EnableEnterAsNextControl(window);
  return cancelButton;
}

// The flag is set only after Store returns: if it raises, the window stays open and closing_ is
// unchanged.
void TDocumentWindow::btnOKClick() {
  Store();
  closing_ = true;
  close();
}

void TDocumentWindow::btnCancelClick() {
  Abandon();
  closing_ = true;
  close();
}

void TDocumentWindow::closeEvent(QCloseEvent* event) {
  plat::AnswerCloseEvent(event, closing_, [this] { return FormCloseQuery(); });
}

// The order matters. The header's handler goes first, so that closing the tables cannot call back
// into a window being taken down. A table that fails to close does not keep the others from being
// closed.
void ReleaseDocumentWindow(QWidget* window, plat::TDataSource& header,
                           std::initializer_list<kestro::TKESTROTable*> tables, QWidget* grid) {
  header.OnDataChange = nullptr;
  for (kestro::TKESTROTable* table : tables)
    try {
      table->Close();
    } catch (...) {
    }
  // The grid goes before the child list is taken, so it cannot be deleted twice. Only direct
  // children are listed, because each deletes its own children with it.
  delete grid;
  for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    delete child;
}

// With neither header nor line in edit the window closes without asking. A new header that was
// never touched, with no line changed or pending, is abandoned silently. Otherwise the user is
// asked, and the answer leads to store or abandon.
bool DocumentMayClose(plat::TDataSet& header, plat::TDataSet& lines, bool linesChanged,
                      const std::function<void()>& store, const std::function<void()>& abandon) {
  const bool linePending = InEdit(lines);
  if (!InEdit(header) && !linePending)
    return true;
  if (header.State() == plat::dsInsert && !header.Modified() && !linesChanged && !linePending) {
    abandon();
    return true;
  }
  return plat::CloseQuerySaveChanges(store, abandon);
}

// Insert can raise after the header has already entered insert state; the half-started record is
// cancelled so that the caller finds no pending header.
void StartDocument(plat::TDataSet& header) {
  try {
    header.Insert();
  } catch (...) {
    if (header.State() == plat::dsInsert)
      header.Cancel();
    throw;
  }
}

// A line already in edit or insert is left as it is. With no lines there is no row to edit, so one
// is appended.
void LineIntoEdit(plat::TDataSet& lines) {
  if (lines.State() != plat::dsBrowse)
    return;
  if (lines.IsEmpty())
    lines.Append();
  else
    lines.Edit();
}

namespace {

// The date keys' one rule: Ctrl+Enter runs Pick; Key_Plus and Key_Minus
// move Date a day (from today when empty) after IntoEdit.
bool StepOrPickDate(int key, Qt::KeyboardModifiers modifiers, plat::TField& date,
                    const std::function<void()>& intoEdit, const std::function<void()>& pick) {
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (modifiers & Qt::ControlModifier)) {
    pick();
    return true;
  }
  if (key != Qt::Key_Plus && key != Qt::Key_Minus)
    return false;
  // The starting date is read before intoEdit runs. An empty date counts from today, so "+" gives
  // tomorrow and "-" yesterday.
  const plat::TDateTime from = date.IsNull() ? plat::Today() : date.AsDateTime();
  intoEdit();
  date.SetAsDateTime(from + (key == Qt::Key_Plus ? 1 : -1));
  return true;
}

}  // namespace

bool DocumentDateKey(QEvent* event, plat::TField& date, const std::function<void()>& intoEdit,
                     const std::function<void()>& pick) {
  if (event->type() != QEvent::KeyPress)
    return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // "+" and "-" count as typed, from the main keys or the keypad.
  const QString text = key->text();
  // The typed text is looked at before the key code, so a "+" made with Shift on another key still
  // counts.
  const int code = text == QStringLiteral("+") ? Qt::Key_Plus : text == QStringLiteral("-") ? Qt::Key_Minus : key->key();
  const bool ctrlEnter = (code == Qt::Key_Return || code == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier);
  // Lets through just the keys StepOrPickDate acts on, which is why its result can be ignored
  // below.
  if (!ctrlEnter && code != Qt::Key_Plus && code != Qt::Key_Minus)
    return false;
  plat::Guard([&] { StepOrPickDate(code, key->modifiers(), date, intoEdit, pick); });
  return true;
}

namespace {

// Only a key violation is turned into the caller's message about the number; other engine errors
// pass unchanged. With reveal the box is made visible before it gets the focus, so the user sees
// which number to change.
void PostNumberedHeader(plat::TDataSet& header, QWidget* numberBox, const std::string& uniqueMessage, bool reveal) {
  try {
    header.Post();
  } catch (const kestro::EKESTROEngineError& e) {
    if (e.ErrorCode() != kEngineKeyViolation)
      throw;
    if (reveal)
      numberBox->setVisible(true);
    numberBox->setFocus();
    throw plat::Exception(uniqueMessage);
  }
}

}  // namespace

void PostDocumentHeader(plat::TDataSet& header, QWidget* numberBox, const std::string& uniqueMessage) {
  if (InEdit(header))
    PostNumberedHeader(header, numberBox, uniqueMessage, false);
}

// Posts a pending line but never the header, so a caller that wants a header stored posts it
// first.
void FlushDocument(kestro::TKESTRODataSet& header, kestro::TKESTRODataSet& lines) {
  if (InEdit(lines))
    lines.Post();
  header.FlushBuffers();
  lines.FlushBuffers();
}

// The query comes back closed, so parameters can still be set before it is opened.
std::unique_ptr<kestro::TKESTROQuery> DatabaseQuery(const kestro::TKESTRODatabase& database,
                                                    const std::vector<std::string>& sql) {
  auto query = std::make_unique<kestro::TKESTROQuery>();
  query->SetSessionName(database.SessionName());
  query->SetDatabaseName(database.DatabaseName());
  query->SetSQL(sql);
  return query;
}

// The query's first column must hold the last number used: null gives 1, and 7 gives 8. Closing
// first lets the same query serve again with another id, even if an earlier call failed while it
// was open.
std::int32_t NextSeqAfterLast(kestro::TKESTROQuery& query, const char* key, std::int32_t id) {
  query.Close();
  query.Params().ParamByName(key).SetAsInteger(id);
  query.Open();
  plat::TField* last = query.Fields()[0];
  const std::int32_t next = last->IsNull() ? 1 : last->AsInteger() + 1;
  query.Close();
  return next;
}

// The error goes on to the caller unchanged; the focus is moved first so that the user lands on
// the period.
void CheckDocumentPeriod(const plat::TDataSet& company, const plat::TDataSet& document, QWidget* periodBox) {
  const TPeriod period{document.FieldByName("GLYear")->AsInteger(), document.FieldByName("GLPeriod")->AsInteger()};
  try {
    CheckEntryPeriod(company, period);
  } catch (...) {
    periodBox->setFocus();
    throw;
  }
}

void StoreDocument(kestro::TKESTRODataSet& header, kestro::TKESTRODataSet& lines, QWidget* numberBox,
                   const std::string& uniqueMessage) {
  if (InEdit(header)) {
    // The line is settled before the header, so if its post fails the header is still in edit. An
    // untouched line is cancelled, which keeps a blank one from being stored.
    if (InEdit(lines)) {
      if (lines.Modified())
        lines.Post();
      else
        lines.Cancel();
    }
    PostNumberedHeader(header, numberBox, uniqueMessage, true);
  }
  FlushDocument(header, lines);
}

// Does nothing unless the header is in edit. The lines are put back before the header is
// cancelled, so a failed restore leaves the header in edit.
void AbandonDocument(plat::TDataSet& header, plat::TDataSet& lines, bool linesChanged, bool& restoring,
                     const std::function<void()>& restoreLines) {
  if (!InEdit(header))
    return;
  plat::TCursorGuard hourglass;
  lines.Cancel();
  if (linesChanged) {
    // Raised only while restoreLines runs, so the caller's code can tell those line changes apart,
    // and lowered again on failure too.
    restoring = true;
    try {
      restoreLines();
    } catch (...) {
      restoring = false;
      throw;
    }
    restoring = false;
  }
  header.Cancel();
  lines.Refresh();
}

// Takes a key code instead of an event, so the caller must already have turned "+" and "-" into
// Key_Plus and Key_Minus.
bool DocumentDateKey(plat::TDataSet& header, const char* field, int key, Qt::KeyboardModifiers modifiers,
                     const std::function<void()>& calendar) {
  return StepOrPickDate(
      key, modifiers, *header.FieldByName(field),
      [&header] {
        // A header already in edit or insert keeps its state; only a browsed one is put into edit.
        if (header.State() == plat::dsBrowse)
          header.Edit();
      },
      calendar);
}

}  // namespace qv7
