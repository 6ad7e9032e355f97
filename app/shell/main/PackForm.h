// The Pack/Repair window frmPack: once no other workstation has the company
// and no other form is open, it closes the session, then repairs and
// compacts (in primary-index order, the old files dropped) each of the 75
// company tables in a fixed order, stepping a progress bar of 76. A table
// the repair had to mend keeps its files from before the compaction as
// backup copies (.dbk, .ibk, .bbk), and such tables are named in one message
// after the run. The run stops at the first table that fails; the company
// table is open again on every path. GUI thread only.
#pragma once

#include <QDialog>
#include <memory>
#include <span>
#include <string>
#include <vector>

class QProgressBar;
class QPushButton;

namespace kestro {
class TKESTROTable;
}

namespace qv7 {

class TfrmQV7;

// The message naming the tables a run repaired: the first text, the table
// names joined by ", ", the second text.
inline constexpr const char* kRepairedTables = "Pack/Repair found damage in these tables and repaired them:\r";
inline constexpr const char* kRepairedBackups =
    "\r\rThe files they had before compacting are kept beside them as backup copies (.dbk, .ibk, .bbk).";

// The tables in the order of a run, as file names given to the table
// component.
std::span<const char* const> PackTableOrder();

class TfrmPack : public QDialog {
public:
  explicit TfrmPack(TfrmQV7& main, QWidget* parent = nullptr);
  ~TfrmPack() override;

  // The run. Raises "No one else can be using " + the application title or
  // "All forms must be closed before running this option" before anything
  // changed, or the first table's error after the tables before it were
  // done; the company table is open again in every case, and the tables
  // the repair mended are named (also before a table's error).
  void btnOKClick();

  QProgressBar* ProgressBar1() const { return bar_; }
  kestro::TKESTROTable& Table1() const { return *table_; }
  QPushButton* btnOK() const { return ok_; }
  QPushButton* btnCancel() const { return cancel_; }

private:
  void RunTables(std::vector<std::string>& repaired);
  void ReportRepaired(const std::vector<std::string>& tables);

  TfrmQV7& main_;
  std::unique_ptr<kestro::TKESTROTable> table_;
  QProgressBar* bar_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// Registers the window for the General menu's Pack/Repair command.
void RegisterPackWindow(TfrmQV7& main);

}  // namespace qv7
