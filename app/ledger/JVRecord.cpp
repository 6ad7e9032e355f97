/*
 * Takes voucher numbers from the counter table and writes, copies, deletes and restores vouchers
 * as one header row plus its lines. CopyJV, DeleteJV and RestoreJVLines open their own tables,
 * refresh them, and do their writes between the construction of a transaction and its Commit, so
 * leaving early by an exception undoes the lot. AppendPostingVoucher instead works on tables
 * handed in by a posting run and opens no transaction itself. Lines are reached through a range on
 * one JVID, which has to be on while rows are read or deleted and is cancelled before new ones are
 * appended.
 */
#include "app/ledger/JVRecord.h"

#include <memory>

#include "engine/components/KESTRODatabase.h"
#include "engine/components/KESTROTable.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/ui/Messages.h"

namespace qv7 {

namespace {

// The tables a change of an existing voucher writes; DeleteJV and RestoreJVLines open their
// transactions over both. CopyJV lists its own because it also writes the counter.
const std::vector<std::string> kVoucherTables = {"JV", "JVDet"};

std::unique_ptr<kestro::TKESTROTable> OpenHeaders(const kestro::TKESTRODatabase& database) {
  auto headers = LedgerTable(database, "tblJV", "JV.DAT");
  headers->Open();
  return headers;
}

// The lines of one voucher, in Seq order.
std::unique_ptr<kestro::TKESTROTable> OpenLines(const kestro::TKESTRODatabase& database, std::int32_t jvid) {
  auto lines = LedgerTable(database, "tblJVDet", "JVDet.DAT");
  lines->SetIndexFieldNames("JVID;Seq");
  lines->Open();
  // The range gives just the first field of the "JVID;Seq" index, so lines of this voucher are
  // inside it whatever their Seq.
  lines->SetRange({plat::Variant(jvid)}, {plat::Variant(jvid)});
  return lines;
}

std::string NumberOf(plat::TDataSet& header) { return header.FieldByName("JVNumber")->AsString(); }

}  // namespace

TJVNumbers StepJVCounter(plat::TDataSet& counter) {
  TJVNumbers numbers;
  plat::TField* nextID = counter.FieldByName("NextJVID");
  plat::TField* nextNumber = counter.FieldByName("NextJVNumber");
  numbers.JVID = nextID->AsInteger();
  nextID->SetAsInteger(numbers.JVID + 1);
  numbers.JVNumber = nextNumber->AsInteger();
  // A stored 10,000,000 is still handed out and leaves 10,000,001 behind; the next call finds that
  // outside the range, hands out 1001 and stores 1002. A counter still at 0 starts at 1001 the
  // same way. JVID has no such wrap.
  if (numbers.JVNumber < kFirstJVNumber || numbers.JVNumber > kLastJVNumber)
    numbers.JVNumber = kFirstJVNumber;
  nextNumber->SetAsInteger(numbers.JVNumber + 1);
  return numbers;
}

void AddPostingLine(TJVDetRecords& lines, std::int32_t seq, std::int32_t glAccount, plat::Currency glAmount) {
  TJVDetRecord added;
  added.Seq = seq;
  added.GLAccountID = glAccount;
  added.GLAmount = glAmount;
  lines.push_back(added);
}

// The amount is added to what JVAmount already holds, so the voucher has to come in with zero.
// Lines of 100.00, 15.00 and -115.00 give a JVAmount of 115.00 and a returned sum of zero.
plat::Currency TotalPostingLines(TPostingVoucher& voucher, const TJVDetRecords& lines) {
  plat::Currency sum;
  for (const TJVDetRecord& line : lines) {
    sum += line.GLAmount;
    if (line.GLAmount > plat::Currency())
      voucher.JVAmount += line.GLAmount;
  }
  return sum;
}

std::int32_t AppendPostingVoucher(const TVoucherTables& tables, const TPostingVoucher& voucher,
                                  const TJVDetRecords& lines) {
  plat::TDataSet& counter = tables.Counter;
  plat::TDataSet& headers = tables.Headers;
  if (counter.IsEmpty())
    counter.Append();
  else
    counter.Edit();
  plat::TField* nextID = counter.FieldByName("NextJVID");
  plat::TField* nextNumber = counter.FieldByName("NextJVNumber");
  const std::int32_t jvid = nextID->AsInteger();
  nextID->SetAsInteger(jvid + 1);
  std::int32_t number = nextNumber->AsInteger();
  if (number < kFirstJVNumber || number > kLastJVNumber)
    number = kFirstJVNumber;
  // The counter may point at a number this period already uses. With the counter at 1005 and 1005
  // and 1006 taken in the period, the voucher gets 1007 and the counter is left at 1008. The
  // search moves the cursor of Numbered and leaves Headers alone.
  while (tables.Numbered.Locate("GLYear;GLPeriod;JVNumber",
                         plat::Variant::Array({voucher.Period.Year, voucher.Period.Period, number}), {}))
    ++number;
  nextNumber->SetAsInteger(number + 1);
  counter.Post();

  headers.Append();
  headers.FieldByName("JVID")->SetAsInteger(jvid);
  headers.FieldByName("GLYear")->SetAsInteger(voucher.Period.Year);
  headers.FieldByName("GLPeriod")->SetAsInteger(voucher.Period.Period);
  headers.FieldByName("JVNumber")->SetAsInteger(number);
  headers.FieldByName("Source")->SetAsString(voucher.Source);
  headers.FieldByName("TransType")->SetAsString(voucher.TransType);
  headers.FieldByName("TransDate")->SetAsDateTime(voucher.TransDate);
  headers.FieldByName("TransDescription")->SetAsString(voucher.Description);
  headers.FieldByName(voucher.PartyField)->SetAsInteger(voucher.PartyID);
  headers.FieldByName(voucher.DocumentField)->SetAsInteger(voucher.DocumentID);
  headers.FieldByName("JVAmount")->SetAsCurrency(voucher.JVAmount);
  headers.FieldByName("Posted")->SetAsBoolean(false);
  headers.FieldByName("AutoReverse")->SetAsBoolean(false);
  headers.Post();
  // Each line is taken by value because its JVID is filled in here; the caller's list stays as it
  // was.
  for (TJVDetRecord line : lines) {
    line.JVID = jvid;
    AppendLine(tables.Lines, "JVID", line);
  }
  return jvid;
}

TJVNumbers TakeJVNumbers(const kestro::TKESTRODatabase& database) {
  TJVNumbers numbers;
  TakeFromCounter(database, "JVCtl", [&](plat::TDataSet& counter) { numbers = StepJVCounter(counter); });
  return numbers;
}

TJVCopy CopyJV(kestro::TKESTRODatabase& database, std::int32_t sourceJVID, TPeriod period, plat::TDateTime today) {
  auto headers = OpenHeaders(database);
  if (!headers->Locate("JVID", plat::Variant(sourceJVID), {}))
    plat::DatabaseError("JV not found");
  if (headers->FieldByName("Source")->AsString() != "GL")
    throw plat::Exception("Unable to copy JV '" + NumberOf(*headers) + "'...\rIts source is not GL");
  // The source's values go into locals first, because the Append below moves this same table
  // component off the source row.
  const std::string description = headers->FieldByName("TransDescription")->AsString();
  const plat::Currency amount = headers->FieldByName("JVAmount")->AsCurrency();
  const bool autoReverse = headers->FieldByName("AutoReverse")->AsBoolean();
  auto lines = OpenLines(database, sourceJVID);
  lines->Refresh();
  const TJVDetRecords source = ReadLines(*lines, "JVID");

  TJVCopy copy;
  kestro::TTransaction transaction(database, {"JV", "JVDet", "JVCtl"});
  // Taken inside the transaction that also covers "JVCtl", so a copy that fails gives its numbers
  // back.
  const TJVNumbers numbers = TakeJVNumbers(database);
  copy.JVID = numbers.JVID;
  copy.JVNumber = numbers.JVNumber;
  copy.JVAmount = amount;
  headers->Append();
  headers->FieldByName("JVID")->SetAsInteger(numbers.JVID);
  headers->FieldByName("JVNumber")->SetAsInteger(numbers.JVNumber);
  headers->FieldByName("GLYear")->SetAsInteger(period.Year);
  headers->FieldByName("GLPeriod")->SetAsInteger(period.Period);
  headers->FieldByName("TransDate")->SetAsDateTime(today);
  headers->FieldByName("Source")->SetAsString("GL");
  headers->FieldByName("TransType")->SetAsString("JV");
  headers->FieldByName("Posted")->SetAsBoolean(false);
  headers->FieldByName("AutoReverse")->SetAsBoolean(autoReverse);
  headers->FieldByName("TransDescription")->SetAsString(description);
  headers->FieldByName("JVAmount")->SetAsCurrency(amount);
  headers->Post();
  // The range still stands on the source voucher, and the new lines carry another JVID, so it is
  // lifted before they are appended.
  lines->CancelRange();
  for (TJVDetRecord line : source) {
    line.JVID = numbers.JVID;
    AppendLine(*lines, "JVID", line);
    // The lines were read in Seq order, so the last one assigned is the highest: 1, 2, 5 leaves 5.
    copy.LastSeq = line.Seq;
  }
  transaction.Commit();
  return copy;
}

void DeleteJV(kestro::TKESTRODatabase& database, std::int32_t jvid) {
  auto headers = OpenHeaders(database);
  if (!headers->Locate("JVID", plat::Variant(jvid), {}))
    return;
  const std::string number = NumberOf(*headers);
  if (headers->FieldByName("Source")->AsString() != "GL")
    throw plat::Exception("Unable to delete JV '" + number + "'...\rIts source is not GL");
  headers->Edit();  // locks the row before Posted is read
  if (headers->FieldByName("Posted")->AsBoolean()) {
    // Gives up the edit, and with it the row lock, before raising; nothing in the row was changed.
    headers->Cancel();
    throw plat::Exception("Unable to delete JV '" + number +
                          "'...\rIt has already been posted.\r(Posted JVs can be unposted from the \"Edit\" screen).");
  }
  // The edit served just to read Posted under the lock, so it is dropped without writing.
  headers->Cancel();
  auto lines = OpenLines(database, jvid);
  kestro::TTransaction transaction(database, kVoucherTables);
  // Rereads the lines inside the transaction, so that lines added since the table was opened are
  // deleted too.
  lines->Refresh();
  DeleteRows(*lines);
  // The header is looked up afresh, since the row may have gone in the meantime; then there is
  // simply no header left to delete.
  headers->Refresh();
  if (headers->Locate("JVID", plat::Variant(jvid), {}))
    headers->Delete();
  transaction.Commit();
}

void AskDeleteJV(kestro::TKESTRODatabase& database, std::int32_t jvid) {
  auto headers = OpenHeaders(database);
  if (!headers->Locate("JVID", plat::Variant(jvid), {}))
    return;
  const std::string number = NumberOf(*headers);
  // Closed before the question, so this routine keeps no table open while the user thinks.
  // DeleteJV opens its own and makes its checks again, as the voucher may change while the
  // question stands.
  headers->Close();
  if (plat::MessageDlg("Delete JV '" + number + "'?", plat::mtConfirmation, plat::mbOKCancel) != plat::mrOk)
    plat::Abort();
  DeleteJV(database, jvid);
}

void RestoreJVLines(kestro::TKESTRODatabase& database, std::int32_t jvid, const TJVDetRecords& snapshot) {
  auto lines = OpenLines(database, jvid);
  kestro::TTransaction transaction(database, kVoucherTables);
  lines->Refresh();
  // The range must still be on here: DeleteRows is given nothing but the table, so the range is
  // what confines it to this voucher.
  DeleteRows(*lines);
  lines->CancelRange();
  // Unlike in CopyJV, entries are appended with the JVID they already hold; the jvid argument just
  // selects the rows to delete. Snapshot therefore has to come from this same voucher.
  for (const TJVDetRecord& line : snapshot)
    if (line.Seq != 0)
      AppendLine(*lines, "JVID", line);
  transaction.Commit();
}

}  // namespace qv7
