/*
 * Works on stored adjustments directly in the tables, leaving the datasets of an open window
 * alone. Line work goes through a table ranged to one AdjustmentID, so reading, numbering and
 * deleting see just that adjustment's rows. A window reads the lines before the first change and
 * hands them back to be restored on Cancel; deletion checks the header first and then removes
 * lines and header together.
 */
#include "app/inventory/AdjustmentRecord.h"

#include <memory>

#include "app/ledger/EntrySupport.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/ui/Messages.h"

namespace qv7 {

namespace {

std::unique_ptr<kestro::TKESTROTable> OpenAdjustmentTable(const kestro::TKESTRODatabase& database,
                                                          const char* component, const char* file,
                                                          const char* index) {
  auto table = LedgerTable(database, component, file);
  table->SetIndexFieldNames(index);
  table->Open();
  return table;
}

// The lines of one adjustment, in Seq order.
std::unique_ptr<kestro::TKESTROTable> OpenAdjustmentLines(const kestro::TKESTRODatabase& database,
                                                          std::int32_t adjustmentID) {
  auto lines = OpenAdjustmentTable(database, "tblIAdjDet", "IAdjDet.DAT", "AdjustmentID;Seq");
  lines->SetRange({plat::Variant(adjustmentID)}, {plat::Variant(adjustmentID)});
  return lines;
}

// Deletes until the set is empty, with no call to Next, because Delete leaves the cursor on a
// remaining row. The caller must have set the range first: without one this would empty the whole
// table.
void DeleteAdjustmentRows(plat::TDataSet& rows) {
  rows.First();
  while (!rows.IsEmpty())
    rows.Delete();
}

}  // namespace

// Hands out the current counter value and stores the next: with 41 in the counter the caller gets
// 41 and 42 is stored.
std::int32_t TakeAdjustmentID(const kestro::TKESTRODatabase& database) {
  std::int32_t id = 0;
  TakeFromCounter(database, "ItemCtl", [&](plat::TDataSet& counter) {
    plat::TField* next = counter.FieldByName("NextInvAdjustmentID");
    id = next->AsInteger();
    next->SetAsInteger(id + 1);
  });
  return id;
}

std::int32_t NextAdjustmentLineNo(const kestro::TKESTRODatabase& database, std::int32_t adjustmentID) {
  auto lines = OpenAdjustmentLines(database, adjustmentID);
  lines->Last();
  // Eof and Bof together mean an empty range. The highest Seq counts, not the number of lines: Seq
  // 1, 2 and 5 give 6, so a gap is not filled.
  return lines->Eof() && lines->Bof() ? 1 : lines->FieldByName("Seq")->AsInteger() + 1;
}

TIAdjDetRecords ReadAdjustmentLines(const kestro::TKESTRODatabase& database, std::int32_t adjustmentID) {
  auto lines = OpenAdjustmentLines(database, adjustmentID);
  TIAdjDetRecords records;
  for (lines->First(); !lines->Eof(); lines->Next())
    records.push_back({lines->FieldByName("AdjustmentID")->AsInteger(), lines->FieldByName("Seq")->AsInteger(),
                       lines->FieldByName("ItemID")->AsInteger(), lines->FieldByName("Quantity")->AsFloat()});
  return records;
}

void RestoreAdjustmentLines(kestro::TKESTRODatabase& database, std::int32_t adjustmentID,
                            const TIAdjDetRecords& snapshot) {
  auto lines = OpenAdjustmentLines(database, adjustmentID);
  kestro::TTransaction transaction(database, {"IAdjDet"});
  DeleteAdjustmentRows(*lines);
  // Lifted only after the deletion, which relies on the range to spare other adjustments' lines.
  lines->CancelRange();
  for (const TIAdjDetRecord& line : snapshot) {
    if (line.Seq == 0)
      continue;
    lines->Append();
    lines->FieldByName("AdjustmentID")->SetAsInteger(line.AdjustmentID);
    lines->FieldByName("Seq")->SetAsInteger(line.Seq);
    lines->FieldByName("ItemID")->SetAsInteger(line.ItemID);
    lines->FieldByName("Quantity")->SetAsFloat(line.Quantity);
    lines->Post();
  }
  transaction.Commit();
}

void DeleteAdjustment(kestro::TKESTRODatabase& database, std::int32_t adjustmentID) {
  auto headers = OpenAdjustmentTable(database, "tblIAdjust", "IAdjust.DAT", "AdjustmentID");
  if (!headers->Locate("AdjustmentID", plat::Variant(adjustmentID), {}))
    return;
  headers->Edit();  // locks the row before Posted is read
  const std::string description = headers->FieldByName("AdjDescription")->AsString();
  const bool posted = headers->FieldByName("Posted")->AsBoolean();
  // Edit was used just for its lock and the reading of Posted; Cancel ends it without changing the
  // row.
  headers->Cancel();
  if (posted)
    throw plat::Exception("Unable to delete adjustment '" + description + "'...\rIt has already been posted");
  auto lines = OpenAdjustmentLines(database, adjustmentID);
  kestro::TTransaction transaction(database, {"IAdjDet", "IAdjust"});
  DeleteAdjustmentRows(*lines);
  // Located again because the header may have gone since the first look; the lines are deleted
  // either way.
  if (headers->Locate("AdjustmentID", plat::Variant(adjustmentID), {}))
    headers->Delete();
  transaction.Commit();
}

void AskDeleteAdjustment(kestro::TKESTRODatabase& database, std::int32_t adjustmentID) {
  auto headers = OpenAdjustmentTable(database, "tblIAdjust", "IAdjust.DAT", "AdjustmentID");
  if (!headers->Locate("AdjustmentID", plat::Variant(adjustmentID), {}))
    return;
  const std::string description = headers->FieldByName("AdjDescription")->AsString();
  // Closed before the question, so that this table does not stay open while the user decides;
  // DeleteAdjustment looks the row up and tests Posted again afterwards.
  headers->Close();
  if (plat::MessageDlg("Delete adjustment '" + description + "'?", plat::mtConfirmation, plat::mbOKCancel) !=
      plat::mrOk)
    plat::Abort();
  DeleteAdjustment(database, adjustmentID);
}

}  // namespace qv7
