/*
 * Fills, checks and edits the account part of posting lines shown in a grid. AddPostingLineFields
 * hooks the calculated texts and the field checks onto the table, and AddPostingColumns lays out
 * the grid in the order of TPostingColumn. From then on the key handlers turn the selected column
 * into a level (0 the account, 1 to 3 a subaccount, 4 the name) and set or clear the matching ID
 * field, which runs its OnValidate check. BeforePostingLinePost checks the line once more as a
 * whole. The lookups and checks share the tables of dmLookUps, and without that module they are
 * skipped.
 */
#include "app/ledger/PostingLines.h"

#include <QWidget>
#include <array>
#include <optional>
#include <string>

#include "app/ledger/EntrySupport.h"
#include "app/ledger/GLAccountSearchForm.h"
#include "app/ledger/GLAccountSubSearchForm.h"
#include "app/shell/main/LookUpsData.h"
#include "app/shell/main/ModuleCommands.h"
#include "app/shell/main/QV7Form.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSource.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/StandardFields.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/FormSupport.h"

namespace qv7 {

namespace {

// Opens a lookup table on its first use and leaves it open for the lookups that follow.
plat::TDataSet& LinesLookUp(kestro::TKESTROTable* table) {
  if (!table->Active())
    table->Open();
  return *table;
}

// A null ID, a row that isn't found and an empty result all come back as an empty text, so the
// calculated fields show blank instead of raising.
std::string LookupText(kestro::TKESTROTable* table, const char* key, plat::TField* id, const char* result) {
  if (id->IsNull())
    return {};
  const plat::Variant value = LinesLookUp(table).Lookup(key, plat::Variant(id->AsInteger()), result);
  return value.IsNullOrEmpty() ? std::string() : value.AsString();
}

std::array<kestro::TKESTROTable*, 3> SubLists() {
  return {dmLookUps->tblGLAcSub1, dmLookUps->tblGLAcSub2, dmLookUps->tblGLAcSub3};
}

// Runs for each calculation of a line: the codes go straight into their fields, while the names
// are collected for AccountNamewSubs.
void CalcPostingLine(plat::TDataSet& line) {
  if (!dmLookUps)
    return;
  line.FieldByName("GLAccount")
      ->SetAsString(LookupText(dmLookUps->tblGLAccnt, "GLAccountID", line.FieldByName("GLAccountID"), "GLAccount"));
  const std::string name =
      LookupText(dmLookUps->tblGLAccnt, "GLAccountID", line.FieldByName("GLAccountID"), "AccountName");
  const auto lists = SubLists();
  std::array<std::string, 3> names;
  for (int level = 1; level <= 3; ++level) {
    plat::TField* id = line.FieldByName("SubAccount" + std::to_string(level) + "ID");
    line.FieldByName("SubAccount" + std::to_string(level))
        ->SetAsString(LookupText(lists[level - 1], "SubAccountID", id, "SubAccount"));
    // Levels count from 1 and the arrays from 0, so Sub3 reads lists[2] and fills names[2].
    names[static_cast<std::size_t>(level - 1)] = LookupText(lists[level - 1], "SubAccountID", id, "SubAccountName");
  }
  // The cut to 100 matches the size AddPostingLineFields gives this field.
  line.FieldByName("AccountNamewSubs")->SetAsString(AccountNamewSubs(name, names).substr(0, 100));
}

// Null and 0 both count as no account given and pass, so that a field can be emptied;
// CheckPostingLine refuses a null account when the line is stored.
void ValidateAccount(plat::TField& field, const std::string& notFound) {
  if (field.IsNull() || field.AsInteger() == 0 || !dmLookUps)
    return;
  plat::TDataSet& accounts = LinesLookUp(dmLookUps->tblGLAccnt);
  const plat::Variant id(field.AsInteger());
  // Read ahead of the existence test but judged after it, so a missing account gets the not found
  // message and not the one about suspension.
  const plat::Variant suspended = accounts.Lookup("GLAccountID", id, "Suspended");
  if (accounts.Lookup("GLAccountID", id, "GLAccountID").IsNullOrEmpty())
    throw plat::Exception(notFound);
  if (!suspended.IsNull() && suspended.AsBoolean())
    throw plat::Exception("GL Account has been suspended");
}

// Level must be 1 to 3, as it picks the list at level - 1. Otherwise the rules are those of
// ValidateAccount: null and 0 pass, then a missing row is reported before a suspended one.
void ValidateSubAccount(int level, plat::TField& field) {
  if (field.IsNull() || field.AsInteger() == 0 || !dmLookUps)
    return;
  plat::TDataSet& subs = LinesLookUp(SubLists()[level - 1]);
  const plat::Variant id(field.AsInteger());
  const plat::Variant suspended = subs.Lookup("SubAccountID", id, "Suspended");
  if (subs.Lookup("SubAccountID", id, "SubAccountID").IsNullOrEmpty())
    throw plat::Exception("Subaccount not found...\rSelect a different subaccount or press Esc to undo");
  if (!suspended.IsNull() && suspended.AsBoolean())
    throw plat::Exception("Subaccount has been suspended");
}

// The prefix goes in front of the whole name: "WriteOff" gives "WriteOffGLAccountID", an empty
// prefix plain "GLAccountID".
std::string AccountField(TAccountColumns columns) { return std::string(columns.Prefix) + "GLAccountID"; }

std::string SubField(TAccountColumns columns, int level) {
  return std::string(columns.Prefix) + "SubAccount" + std::to_string(level) + "ID";
}

// Five columns in a row count: with First at 1 these are 1 to 5, so the amount in column 0 is left
// to ordinary typing.
bool IsAccountColumn(int column, TAccountColumns columns) {
  return column >= columns.First && column <= columns.First + 4;
}

}  // namespace

void AddPostingLineFields(kestro::TKESTROTable& lines, const char* amountFormat) {
  lines.AddField<plat::TStringField>("GLAccount", plat::fkCalculated, 10)->SetDisplayLabel("GL Account");
  for (int level = 1; level <= 3; ++level)
    lines.AddField<plat::TStringField>("SubAccount" + std::to_string(level), plat::fkCalculated, 5)
        ->SetDisplayLabel("Sub" + std::to_string(level));
  lines.AddField<plat::TStringField>("AccountNamewSubs", plat::fkCalculated, 100)->SetDisplayLabel("Name");
  // When GLAmount is not a currency field the cast gives null and the label and formats are left
  // alone.
  if (auto* amount = dynamic_cast<plat::TCurrencyField*>(lines.FieldByName("GLAmount"))) {
    amount->SetDisplayLabel("Amount");
    amount->SetDisplayFormat(amountFormat);
    amount->SetEditFormat("0.00#");
  }
  lines.OnCalcFields = [](plat::TDataSet& line) { CalcPostingLine(line); };
  // The empty braces mean the default columns, hence the fields without a prefix.
  CheckAccountsAsSet(lines, {}, "GL Account not found...\rSelect a different account or press Esc to undo");
}

void CheckAccountsAsSet(plat::TDataSet& lines, TAccountColumns columns, const char* accountNotFound) {
  // Copied into a string that the handler holds by value, since the handler runs long after this
  // call has returned.
  const std::string notFound = accountNotFound;
  lines.FieldByName(AccountField(columns))->OnValidate = [notFound](plat::TField& field) {
    ValidateAccount(field, notFound);
  };
  for (int level = 1; level <= 3; ++level)
    lines.FieldByName(SubField(columns, level))->OnValidate = [level](plat::TField& field) {
      ValidateSubAccount(level, field);
    };
}

// Tests existence only; suspension is tested when a field is set. A 0 that the field checks let
// through is looked up here like any other ID.
void CheckPostingLine(plat::TDataSet& line, const std::function<void(int column)>& focus) {
  const char* const tail = "...\rMake changes or press Esc to undo";
  if (line.FieldByName("GLAccountID")->IsNull()) {
    // The column is focused before the raise, because nothing after the throw would run.
    focus(colGLAccount);
    throw plat::Exception(std::string("Field 'GL Account' must have a value") + tail);
  }
  if (!dmLookUps)
    return;
  if (LinesLookUp(dmLookUps->tblGLAccnt)
          .Lookup("GLAccountID", plat::Variant(line.FieldByName("GLAccountID")->AsInteger()), "GLAccountID")
          .IsNullOrEmpty()) {
    focus(colGLAccount);
    throw plat::Exception(std::string("GL Account not found") + tail);
  }
  const auto lists = SubLists();
  for (int level = 1; level <= 3; ++level) {
    plat::TField* sub = line.FieldByName("SubAccount" + std::to_string(level) + "ID");
    if (!sub->IsNull() &&
        LinesLookUp(lists[level - 1]).Lookup("SubAccountID", plat::Variant(sub->AsInteger()), "SubAccountID").IsNullOrEmpty()) {
      // Relies on the order of TPostingColumn: level 2 gives 1 + 2 = 3, which is colSub2.
      focus(colGLAccount + level);
      throw plat::Exception("Subaccount " + std::to_string(level) + " not found" + tail);
    }
  }
}

void BeforePostingLinePost(plat::TDataSet& line, const QWidget* cancel, const std::function<void(int column)>& focus,
                           std::int32_t& nextSeq) {
  // Comes before the check, so that a user leaving through Cancel isn't stopped by a message about
  // a half-filled line.
  if (cancel && cancel->hasFocus())
    plat::Abort();
  CheckPostingLine(line, focus);
  // Numbered only after the check has passed, so a refused line uses up no number. A line that
  // already has its Seq keeps it when it is stored again.
  if (line.FieldByName("Seq")->IsNull())
    line.FieldByName("Seq")->SetAsInteger(nextSeq++);
}

void PositionListOn(const char* window, const char* table, const char* keyField, std::int32_t id) {
  try {
    if (auto* list = dynamic_cast<TModuleWindow*>(plat::FindWindow(window)))
      if (plat::TDataSet* rows = list->DataSetNamed(table)) {
        // Re-read first, as the row just stored may not be in the list's rows yet and Locate would
        // miss it.
        rows->Refresh();
        rows->Locate(keyField, plat::Variant(id), {});
      }
  } catch (...) {
    // Finding the row in the list is a courtesy.
  }
}

void AddPostingColumns(plat::TDBGrid& grid, plat::TDataSource* lines) {
  grid.SetDataSource(lines);
  // The order must stay that of TPostingColumn, since the handlers tell the columns apart by
  // SelectedIndex alone.
  struct TGridColumn {
    const char* Field;
    const char* Title;
    int Width;
  } columns[] = {{"GLAmount", "Amount", 90},   {"GLAccount", "GL Account", 70}, {"SubAccount1", "Sub1", 40},
                 {"SubAccount2", "Sub2", 40}, {"SubAccount3", "Sub3", 40},     {"AccountNamewSubs", "Name", 260}};
  for (const TGridColumn& column : columns) {
    plat::TColumn& added = grid.AddColumn(column.Field);
    added.SetTitle(column.Title);
    // Adding 0.5 before the cast rounds to the nearest pixel: 70 at a scale of 1.25 is 87.5 and
    // becomes 88.
    added.SetWidth(static_cast<int>(column.Width * ScreenScale + 0.5));
    if (std::string(column.Field) != "GLAmount")
      added.SetButtonStyle(plat::cbsEllipsis);
  }
}

void PickForPostingLine(TfrmQV7& main, plat::TDBGrid& grid, plat::TDataSet& line, char firstKey,
                        TAccountColumns columns) {
  const int column = grid.SelectedIndex();
  if (!IsAccountColumn(column, columns))
    return;
  const int level = column - columns.First;
  // The account and name columns both choose the account; the flag level == 4 tells the picker
  // which of them was used.
  if (level == 0 || level == 4) {
    const std::int32_t current = line.FieldByName(AccountField(columns))->AsInteger();
    const std::optional<std::int32_t> chosen = PickGLAccount(main, grid, level == 4, current, firstKey);
    if (!chosen)
      return;
    // Only a browsing line is put into edit, and only after a choice, so a cancelled picker leaves
    // the line unchanged. A line being inserted or edited stays in its state.
    if (line.State() == plat::dsBrowse)
      line.Edit();
    line.FieldByName(AccountField(columns))->SetAsInteger(*chosen);
    return;
  }
  plat::TField* sub = line.FieldByName(SubField(columns, level));
  const std::optional<std::int32_t> current =
      sub->IsNull() ? std::nullopt : std::optional<std::int32_t>(sub->AsInteger());
  // The result is an optional within an optional: the outer one empty means nothing was chosen,
  // the inner one empty means the subaccount is to be cleared.
  const auto chosen = PickSubAccount(main, grid, level, current, firstKey);
  if (!chosen)
    return;
  if (line.State() == plat::dsBrowse)
    line.Edit();
  if (*chosen)
    sub->SetAsInteger(**chosen);
  else
    sub->Clear();
}

void PostingGridKeyPress(TfrmQV7& main, plat::TDBGrid& grid, plat::TDataSet& lines, char& key,
                         TAccountColumns columns) {
  if (!IsAccountColumn(grid.SelectedIndex(), columns))
    return;
  // Leaves Esc (27) and the control keys below it, such as Backspace and Tab, to the grid. The
  // cast keeps characters above 127 from counting as negative where char is signed.
  if (static_cast<unsigned char>(key) > 27) {
    // Kept before the key is zeroed, as the picker starts with it.
    const char typed = key;
    key = 0;
    plat::Guard([&] { PickForPostingLine(main, grid, lines, typed, columns); });
  } else if (key == '\n') {
    key = 0;  // Ctrl+Enter
  }
}

void ClearAccountColumn(plat::TDBGrid& grid, plat::TDataSet& lines, int& key, TAccountColumns columns) {
  const int column = grid.SelectedIndex();
  // An empty grid has nothing to clear unless its first line is being entered, which is why the
  // state is tested too.
  if (key != Qt::Key_Delete || !IsAccountColumn(column, columns) || (lines.IsEmpty() && lines.State() == plat::dsBrowse))
    return;
  // Zeroed ahead of the edit, so the key counts as taken even when the edit is refused.
  key = 0;
  const int level = column - columns.First;
  plat::Guard([&] {
    if (lines.State() == plat::dsBrowse)
      lines.Edit();
    if (level == 0 || level == 4)
      lines.FieldByName(AccountField(columns))->Clear();
    // Level 2 clears only SubAccount2ID, level 4 all three, and level 0 none, so clearing the
    // account alone keeps its subaccounts.
    for (int sub = 1; sub <= 3; ++sub)
      if (level == 4 || level == sub)
        lines.FieldByName(SubField(columns, sub))->Clear();
  });
}

void LinesGridEnter(plat::TDBGrid& grid, plat::TDataSet& lines, int next) {
  if (grid.EditorMode())
    grid.SetEditorMode(false);
  if (next >= 0) {
    grid.SetSelectedIndex(next);
    return;
  }
  // Stored before moving on: when the store raises, the cursor stays on the line with the error.
  if (lines.State() != plat::dsBrowse)
    lines.Post();
  lines.Next();
  // Next past the last line sets Eof, and that is what brings the new line.
  if (lines.Eof())
    lines.Append();
  grid.SetSelectedIndex(0);
}

void EnterGridAtFirstLine(plat::TDBGrid& grid, plat::TDataSet& lines) {
  grid.setFocus();
  lines.First();
  grid.SetSelectedIndex(0);
}

void ReturnToFirstCellOnExit(plat::TDBGrid& grid, plat::TDataSet& lines) {
  // The handler holds lines by reference, so the table must outlive the grid's use of it.
  grid.OnExit = [&lines](plat::TDBGrid& left) {
    left.SetEditorMode(false);
    if (lines.State() == plat::dsBrowse && lines.Active())
      lines.First();
    // Outside the condition, so the column goes back to the first even while a line is being
    // entered; only the row stays.
    left.SetSelectedIndex(0);
  };
}

void PostingGridKeyDown(plat::TDBGrid& grid, plat::TDataSet& lines, int& key, Qt::KeyboardModifiers modifiers) {
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // Returns with the key untouched; PostingGridKeyPress deals with the '\n' of Ctrl+Enter.
    if (modifiers & Qt::ControlModifier)
      return;
    key = 0;
    plat::Guard([&] {
      const int column = grid.SelectedIndex();
      // Columns 0 to 4 move one to the right; from the name column, 5, the -1 sends LinesGridEnter
      // to the next line.
      LinesGridEnter(grid, lines, column < colName ? column + 1 : -1);
    });
    return;
  }
  if (key == Qt::Key_PageDown) {
    key = 0;
    plat::Guard([&] { lines.Append(); });
    return;
  }
  ClearAccountColumn(grid, lines, key);
}

}  // namespace qv7
