// What every document entry window (a header with lines stored as they are
// entered) shares about its end: the foot with OK, Cancel and Help, the
// closing question, and Cancel's undo, which puts the lines back as they
// were at the first change before it drops the header's change. GUI thread
// only.
#pragma once

#include <QWidget>

class QEvent;
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/DataSet.h"
#include "platform/ui/FormSupport.h"

class QBoxLayout;
class QKeyEvent;
class QPushButton;

namespace kestro {
class TKESTRODataSet;
class TKESTRODatabase;
class TKESTROQuery;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TDataSet;
class TDataSource;
class TField;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

// The openers of one stored document by its identifier, for the windows
// that drill down to it from a lower module (GL history, bank
// reconciliation, inventory and sales history). The module owning the
// document fills its entry at start-up; an empty entry opens nothing.
struct TDocumentOpeners {
  // An AR invoice's entry dialog, its taxes loaded before anything is
  // typed; nothing opens when the invoice is not there.
  std::function<void(TfrmQV7& main, std::int32_t arInvoiceID)> ARInvoice;
  // An AR payment's window on PaymentID; nothing opens when it is not there.
  std::function<void(TfrmQV7& main, std::int32_t paymentID)> ARPayment;
  // An AP invoice's and an AP cheque's entry window, shown modeless.
  std::function<void(TfrmQV7& main, std::int32_t apInvoiceID)> APInvoice;
  std::function<void(TfrmQV7& main, std::int32_t chequeID)> APCheque;
  // A manufacturing receipt's window on its ReceiptID, shown modeless.
  std::function<void(TfrmQV7& main, std::int32_t receiptID)> MfgReceipt;
};
extern TDocumentOpeners DocumentOpeners;
// Runs Open (an opener above) and answers the visible top-level window it
// made, or null when it made none.
QWidget* WindowOpenedBy(const std::function<void()>& open);

// Adds the foot "&OK", "&Cancel", "&Help" (btnOK, btnCancel, btnHelp), on
// the bottom panel "Panel1", to Layout, OK and Cancel running their handlers guarded (a raised message is
// shown), then prepares Window (scaled, Enter moving to the next control).
// Returns the Cancel button, whose focus a line's store looks at.
QPushButton* AddDocumentFoot(QWidget* window, QBoxLayout* layout, std::function<void()> ok,
                             std::function<void()> cancel);

// How a window's foot differs from the one above: captions without their
// accelerators ("OK", "Cancel", "Help"), the buttons straight in a row of
// Layout with no panel, a widget standing stretched at the left in place of
// the blank, and Help's action (guarded like OK's).
struct TDocumentFootStyle {
  bool Accelerators = true;
  bool OnPanel = true;
  QWidget* Leading = nullptr;
  std::function<void()> Help;
};
QPushButton* AddDocumentFoot(QWidget* window, QBoxLayout* layout, std::function<void()> ok,
                             std::function<void()> cancel, const TDocumentFootStyle& style);

// The base of the document entry windows: OK stores and closes, Cancel
// undoes and closes, and any other close asks FormCloseQuery first. An
// error raised by Store or Abandon keeps the window open. GUI thread only.
class TDocumentWindow : public QWidget {
public:
  void btnOKClick();
  void btnCancelClick();
  // Whether the window may close now (for a close that is neither OK nor
  // Cancel); it may store or abandon on the way.
  virtual bool FormCloseQuery() = 0;

protected:
  virtual void Store() = 0;
  virtual void Abandon() = 0;
  void closeEvent(QCloseEvent* event) override;

private:
  bool closing_ = false;
};

// A document window's end, from its destructor: Header no longer tells the
// window of changes, Tables close in the order given (an error is ignored:
// a closing window has nobody to tell), Grid goes before the data sources
// its columns point at, then the window's other direct children.
void ReleaseDocumentWindow(QWidget* window, plat::TDataSource& header,
                           std::initializer_list<kestro::TKESTROTable*> tables, QWidget* grid);

// Posts Header when it is being edited; a duplicate number (engine error
// 9729) focuses NumberBox and raises UniqueMessage; any other error
// propagates.
void PostDocumentHeader(plat::TDataSet& header, QWidget* numberBox, const std::string& uniqueMessage);
// The end of a store: a line still in edit is stored, then both tables'
// buffers are flushed.
void FlushDocument(kestro::TKESTRODataSet& header, kestro::TKESTRODataSet& lines);

// A query component on Database with SQL (a document's last line number:
// "SELECT max(Seq) ..." with the document's key as its one parameter);
// closed, owned by the caller.
std::unique_ptr<kestro::TKESTROQuery> DatabaseQuery(const kestro::TKESTRODatabase& database,
                                                    const std::vector<std::string>& sql);
// The lines of a document as they were before its first change, for
// Cancel to put back: Lines re-read first unless the session already sees
// others' changes (StrictChanges) or a line is being edited, then Read
// (Lines) under the hourglass; empty when there are none.
template <class TRead>
auto SnapshotLines(bool strictChanges, plat::TDataSet& lines, TRead read) -> decltype(read(lines)) {
  if (!strictChanges && lines.State() == plat::dsBrowse)
    lines.Refresh();
  if (lines.IsEmpty())
    return {};
  plat::TCursorGuard hourglass;
  return read(lines);
}

// The store's check of a document's period (GLYear, GLPeriod) against
// Company's open periods (CheckEntryPeriod); a refusal focuses PeriodBox
// and propagates.
void CheckDocumentPeriod(const plat::TDataSet& company, const plat::TDataSet& document, QWidget* periodBox);

// The number after the last line of document ID (parameter Key of Query):
// 1 when it has none. The query is closed again.
std::int32_t NextSeqAfterLast(kestro::TKESTROQuery& query, const char* key, std::int32_t id);

// Whether the window may close: at once when neither Header nor Lines is
// being edited; a new document nobody changed (no line either) is abandoned
// silently; otherwise "Do you want to save changes?" runs Store (Yes) or
// Abandon (No), and Cancel keeps the window open.
bool DocumentMayClose(plat::TDataSet& header, plat::TDataSet& lines, bool linesChanged,
                      const std::function<void()>& store, const std::function<void()>& abandon);

// The keys of a document's date box by key code: Key_Plus and Key_Minus
// move Field a day forward or back (an empty date from today), Header put
// into edit first; Ctrl+Enter runs Calendar. True when the key was taken.
bool DocumentDateKey(plat::TDataSet& header, const char* field, int key, Qt::KeyboardModifiers modifiers,
                     const std::function<void()>& calendar);

// A new document: Header inserted (its numbering runs in its new-record
// handler); a failure cancels the insert and is raised.
void StartDocument(plat::TDataSet& header);
// A line about to take a value from a picker: the current line edited, or
// a new one when there is none; a line already in edit stays.
void LineIntoEdit(plat::TDataSet& lines);

// The keys of a document's date box, given its key press Event: Ctrl+Enter
// runs Pick (the calendar); "+" and "-" move Date a day on or back (from
// today when empty) after IntoEdit. Both guarded. True when Event was one.
bool DocumentDateKey(QEvent* event, plat::TField& date, const std::function<void()>& intoEdit,
                     const std::function<void()>& pick);

// OK's store: a pending line is stored (cancelled when unchanged) and the
// header stored; a duplicate number (engine error 9729) shows and focuses
// NumberBox and raises UniqueMessage ("Invoice no. must be unique"); any
// other error propagates. Then a line still pending is stored and both
// tables' buffers are flushed.
void StoreDocument(kestro::TKESTRODataSet& header, kestro::TKESTRODataSet& lines, QWidget* numberBox,
                   const std::string& uniqueMessage);

// Cancel's undo: nothing unless Header is being edited; else, under the
// hourglass, the pending line is cancelled, RestoreLines runs when the lines
// were changed (Restoring true meanwhile, also when it raises: its error
// leaves the header in edit), the header's change is cancelled and the
// lines are read again.
void AbandonDocument(plat::TDataSet& header, plat::TDataSet& lines, bool linesChanged, bool& restoring,
                     const std::function<void()>& restoreLines);

}  // namespace qv7
