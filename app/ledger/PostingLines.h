// What the entry windows whose lines post to GL accounts share (journal
// vouchers, AP invoices and the later documents): the lines' calculated
// account texts, the checks of an account or subaccount as it is set and of
// a line before it is stored, the grid's columns "Amount", "GL Account",
// "Sub1" to "Sub3" and "Name" with the account and subaccount pickers, and
// its keys. The lines are a table with GLAccountID, SubAccount1ID to
// SubAccount3ID and GLAmount. GUI thread only.
#pragma once

#include <Qt>
#include <cstdint>
#include <functional>

class QWidget;

namespace kestro {
class TKESTROTable;
}
namespace plat {
class TDataSet;
class TDBGrid;
class TDataSource;
}  // namespace plat

namespace qv7 {

class TfrmQV7;

// The grid's columns.
enum TPostingColumn { colAmount, colGLAccount, colSub1, colSub2, colSub3, colName };

// Where a grid's account columns sit: the account at First, Sub1 to Sub3
// after it, then the name; they set the line's Prefix + "GLAccountID" and
// Prefix + "SubAccount<n>ID" ("WriteOff" for a payment's write-off).
struct TAccountColumns {
  int First = colGLAccount;
  const char* Prefix = "";
};

// Adds the calculated fields GLAccount, SubAccount1 to SubAccount3 and
// AccountNamewSubs to the closed Lines, formats GLAmount with
// AmountFormat, and hooks the account checks and the calculation.
void AddPostingLineFields(kestro::TKESTROTable& lines, const char* amountFormat);
// The checks before a line is stored: an account is given and exists, each
// set subaccount exists in its list; a failure focuses its column (Focus)
// and raises its message ("...\rMake changes or press Esc to undo").
void CheckPostingLine(plat::TDataSet& line, const std::function<void(int column)>& focus);
// A line's store as the entry windows run it: abandoned silently while
// Cancel has the focus (Cancel), then CheckPostingLine, then a line
// without Seq takes NextSeq, which rises.
void BeforePostingLinePost(plat::TDataSet& line, const QWidget* cancel, const std::function<void(int column)>& focus,
                           std::int32_t& nextSeq);
// After a store: the list window Window, when open, re-reads its table
// Table and goes to the row whose KeyField holds ID; failures are ignored
// (finding the row is a courtesy).
void PositionListOn(const char* window, const char* table, const char* keyField, std::int32_t id);
// The six columns on Lines' data source.
void AddPostingColumns(plat::TDBGrid& grid, plat::TDataSource* lines);

// The checks of an account and subaccount as they are set on Lines' fields
// (named as Columns names them): one missing from its list or suspended is
// refused; AccountNotFound is the missing account's message.
void CheckAccountsAsSet(plat::TDataSet& lines, TAccountColumns columns, const char* accountNotFound);

// The grid's ellipsis, double click and typed key: the picker of the
// current column (nothing outside Columns), started with FirstKey; the
// choice is set on the line.
void PickForPostingLine(TfrmQV7& main, plat::TDBGrid& grid, plat::TDataSet& lines, char firstKey = 0,
                        TAccountColumns columns = {});
// The grid's typed characters: a printable one in an account column opens
// its picker with it; Ctrl+Enter is swallowed there. Key becomes 0 when
// taken.
void PostingGridKeyPress(TfrmQV7& main, plat::TDBGrid& grid, plat::TDataSet& lines, char& key,
                         TAccountColumns columns = {});
// Delete in an account column clears its account or subaccount (all four
// in the name column). Key becomes 0 when taken.
void ClearAccountColumn(plat::TDBGrid& grid, plat::TDataSet& lines, int& key, TAccountColumns columns = {});
// Enter in a grid of lines: on to column Next of the line, or, with Next
// below 0, to the first column of the next line, a line appended after the
// last (which the lines' insert guard may refuse). An open cell editor
// closes first.
void LinesGridEnter(plat::TDBGrid& grid, plat::TDataSet& lines, int next);
// Page Down outside a grid of lines: the grid focused on its first line
// and first column.
void EnterGridAtFirstLine(plat::TDBGrid& grid, plat::TDataSet& lines);
// Leaving a grid of lines hides its cell editor and takes it back to the
// first column of the first line (a line still being entered stays put).
void ReturnToFirstCellOnExit(plat::TDBGrid& grid, plat::TDataSet& lines);
// Enter to the next column (from the last to the first of the next line,
// appended after the last), PageDown appends, Delete clears the account or
// subaccount of its column (all four in the name column). Key becomes 0
// when taken.
void PostingGridKeyDown(plat::TDBGrid& grid, plat::TDataSet& lines, int& key, Qt::KeyboardModifiers modifiers);

}  // namespace qv7
