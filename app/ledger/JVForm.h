// The journal voucher window frmJV: one voucher's header (period, year,
// date, number, auto-reverse, description) and its lines in a grid, each a
// signed amount on an account with up to three subaccounts picked from the
// account pickers. Lines are saved as they are left; the totals are kept as
// they change; the header's save runs the period and balance checks. Cancel
// puts the lines back as they were at the first change, in one transaction.
// Modeless, one per voucher, freed when it closes. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/ledger/DocumentWindow.h"
#include "app/ledger/EntrySupport.h"
#include "app/ledger/PostingLines.h"
#include "platform/data/Variant.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace kestro {
class TKESTROQuery;
class TKESTROTable;
}  // namespace kestro
namespace plat {
class TDBCheckBox;
class TDBEdit;
class TDBGrid;
class TDataSource;
class TField;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

class TfrmJV : public TDocumentWindow {
public:
  explicit TfrmJV(TfrmQV7& main);
  ~TfrmJV() override;

  // A new voucher (its numbers taken from "JVCtl"); raises the engine's
  // error, inserting nothing, when another workstation holds "JVCtl".
  void NewVoucher();
  // Goes to the voucher; false when it is not there.
  bool OpenVoucher(std::int32_t jvid);
  // Shows the copy CopyJV made: in edit, Cancel removes it again.
  void OpenCopy(std::int32_t jvid);

  void SnapshotJVLines();
  // Asks "Unpost this JV?" and on Yes unposts the voucher (UnpostJV); the
  // window stays on it, now unposted and editable.
  void btnUnpostClick();
  // Whether the window may close (the save question).
  bool FormCloseQuery() override;
  // The grid's ellipsis, double click and typed key: the picker of the
  // current column, started with FirstKey.
  void DBGrid1EditButtonClick(char firstKey = 0);
  // The grid's keys: Enter to the next column (from the last to the next
  // line, appended after the last), PageDown appends, Delete clears the
  // account or subaccount of its column, Shift+Tab on the first cell goes
  // back to the description. Key becomes 0 when taken.
  void DBGrid1KeyDown(int& key, Qt::KeyboardModifiers modifiers);
  // Set while the voucher posting unposts this voucher.
  bool Unposting = false;

  plat::Currency DebitTotal() const { return debits_; }
  plat::Currency CreditTotal() const { return credits_; }
  std::int32_t NextLineSeq() const { return nextLineSeq_; }
  bool Saved() const { return saved_; }
  const TJVDetRecords& Snapshot() const { return snapshot_; }

  kestro::TKESTROTable& tblJV() const { return *tblJV_; }
  kestro::TKESTROTable& tblJVDet() const { return *tblJVDet_; }
  plat::TDBGrid* DBGrid1() const { return grid_; }
  QLabel* lblTotals() const { return lblTotals_; }
  QLabel* lblPosted() const { return lblPosted_; }
  QPushButton* btnUnpost() const { return btnUnpost_; }
  QPushButton* btnCancel() const { return btnCancel_; }
  plat::TDBEdit* editGLPeriod() const { return editGLPeriod_; }
  plat::TDBEdit* editGLYear() const { return editGLYear_; }
  plat::TDBEdit* editJVNumber() const { return editJVNumber_; }
  plat::TDBEdit* editTransDescription() const { return editTransDescription_; }
  plat::TDBEdit* editTransDate() const { return editTransDate_; }

  // "Debits: " + debits + "   Credits: " + credits, and "   Diff: " + the
  // negated sum when they do not cancel.
  static std::string TotalsText(plat::Currency debits, plat::Currency credits);

  // The date field's keys: '+' and '-' move the date a day (from today when
  // empty); Ctrl+Enter opens the calendar. True when the key was taken.
  bool editTransDateKey(int key, Qt::KeyboardModifiers modifiers);
  void btnTransDateClick();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildFields();
  void BuildWindow();
  void ShowTotals();
  void UpdateCaption();
  void HeaderIntoEdit();
  // The header's and the lines' events.
  void tblJVBeforeInsert();
  void tblJVNewRecord();
  void tblJVBeforeEdit();
  void tblJVAfterEdit();
  void tblJVBeforePost();
  enum class TLineChange { Insert, Edit, Delete };
  void LineChangeStarts(TLineChange change);
  void tblJVDetBeforePost();
  void tblJVDetAfterPost();
  void tblJVDetAfterDelete();
  void FocusColumn(int column);
  void AddToTotals(plat::Currency amount, int sign);

  // Positions the voucher list on this voucher (errors ignored).
  void ShowInList();
  // OK and Cancel without the closing.
  void Store() override;
  void Abandon() override;

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> tblJV_, tblJVDet_;
  std::unique_ptr<kestro::TKESTROQuery> qryLastDetailLineNo_;
  std::unique_ptr<plat::TDataSource> dsJV_, dsJVDet_;
  plat::TDBGrid* grid_ = nullptr;
  plat::TDBEdit *editGLPeriod_ = nullptr, *editGLYear_ = nullptr, *editTransDate_ = nullptr,
                *editJVNumber_ = nullptr, *editTransDescription_ = nullptr;
  plat::TDBCheckBox* chkAutoReverse_ = nullptr;
  QToolButton* btnTransDate_ = nullptr;
  QLabel* lblTotals_ = nullptr;
  QLabel* lblPosted_ = nullptr;
  QPushButton* btnUnpost_ = nullptr;
  QPushButton* btnCancel_ = nullptr;

  plat::Currency debits_, credits_;  // credits are negative
  plat::Currency previousAmount_;
  std::int32_t nextLineSeq_ = 1;
  bool saved_ = false;
  bool snapshotTaken_ = false;
  bool copied_ = false;
  TJVDetRecords snapshot_;
};

// Opens the entry window of a copy of the voucher SourceJVID (CopyJV): the
// copy is shown unsaved-looking ("New (copied) Journal Voucher"); OK keeps
// it, Cancel removes it. Returns the window, shown; raises what the copy
// raises (no window then).
TfrmJV* ShowCopiedJV(TfrmQV7& main, std::int32_t sourceJVID);

}  // namespace qv7
