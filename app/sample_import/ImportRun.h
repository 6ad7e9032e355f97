// The import of an earlier edition's company: the 75 tables of the open
// company emptied, the old directory's tables copied into them with the
// old layouts converted, the created ship-tos linked to the invoices and
// orders. The old directory is only read (its tables exclusive and
// read-only, in the engine's default session). The run is no transaction
// (emptying a table commits one); instead the company record's version is
// emptied before the first table is touched and "2008.6" written only after
// the last, so a company left by a stopped or killed run is refused as one
// that must be imported. No windows: the dialog and a test drive it alike.
// One thread: the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

namespace kestro {
class TKESTROTable;
}

namespace qv7 {

struct TImportCopy;

// The tables in the order they are emptied (children before parents) and
// copied (every table a conversion looks up before those that need it).
std::span<const char* const> ImportEmptyOrder();
std::span<const char* const> ImportCopyOrder();

// The warning for an old table that cannot be opened ("Item.DAT", ...).
std::string ImportWarning(const std::string& tableFile);

// What the run reports while it goes: the step in words ("Deleting
// JV.DAT"), one step of the progress per table, and the warnings (shown by
// the dialog in a message box; the run goes on after each).
struct TImportHooks {
  std::function<void(const std::string&)> Status = {};
  std::function<void()> Step = {};
  std::function<void(const std::string&)> Warning = {};
  // Between the emptying and the copy.
  std::function<void()> Copying = {};
};

class TImportRun {
public:
  // The company is reached through the session and database components of
  // those names; the old tables through the default session, in OldDirectory.
  TImportRun(std::string sessionName, std::string databaseName, std::string oldDirectory, TImportHooks hooks = {});
  ~TImportRun();
  TImportRun(const TImportRun&) = delete;
  TImportRun& operator=(const TImportRun&) = delete;

  // Empties, copies and links every table, then writes the version. A
  // failure stops the run where it is, with the company record marked as
  // not imported (also when the copy had emptied it), and is raised again.
  void Run();

  // Empties the company's table of that file name ("JV.DAT"). The company
  // record is never left empty: it keeps one row, CompanyNo 1, without a
  // version, so that the company cannot open as a fresh one meanwhile.
  void EmptyTable(const std::string& tableFile);
  // Copies the old table of that file name into the company's (emptied)
  // one, converting old layouts; an old table that cannot be opened gives
  // its warning. A duplicate key raises the duplicate-data message; other
  // failures are raised unchanged. Both tables are closed on every path.
  void ImportTable(const std::string& tableFile);
  // Gives every invoice and sales order of a customer the ship-to the copy
  // made for that customer (the last one when there are several).
  void LinkImportedShiptos();

  // Marks the company record as not imported: its version emptied, or the
  // row CompanyNo 1 without a version appended when there is none.
  void MarkNotImported();
  // Writes "2008.6" into the company record(s).
  void MarkImported();

  // Ship-to rows the copy of the old customers made.
  int ShiptoCount = 0;

  kestro::TKESTROTable& Table1() { return *table1_; }
  kestro::TKESTROTable& TableOld() { return *tableOld_; }

private:
  std::unique_ptr<kestro::TKESTROTable> CompanyComponent(const std::string& tableFile) const;
  void Copy(TImportCopy& copy);
  void CopyCompany(TImportCopy& copy);

  std::string sessionName_, databaseName_, oldDirectory_;
  TImportHooks hooks_;
  std::unique_ptr<kestro::TKESTROTable> table1_, tableOld_;
};

// The copy commits the rows it writes this many at a time.
inline constexpr int kImportRowsPerCommit = 1000;

// The first text of the message a duplicate key stops the copy with; the
// table file name follows.
inline constexpr const char* kImportDuplicate = "An error occurred while trying to import data from ";

}  // namespace qv7
