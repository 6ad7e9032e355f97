// The table component: opening a named table, the active index, the table's
// definitions, ranges and master-detail. Whole-table operations are in
// KESTROTableMaintenance.cpp.
#include "engine/components/KESTROTable.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/components/ComponentMessages.h"
#include "engine/components/KESTRODatabase.h"
#include "engine/core/cursor/DataCursor.h"
#include "engine/library/system/CleanUp.h"
#include "platform/data/DataMessages.h"
#include "platform/data/DatabaseError.h"

namespace kestro {

namespace {

inline constexpr const char* kMissingTableName = "Missing table name";

// The key field names of an index definition, ";"-joined; Descending picks
// only the descending ones. A number beyond the definitions is left out.
std::string KeyFieldNames(const TIndexDefinition& d, const TKESTROFieldDefs& fields, bool descending) {
  std::string names;
  // The bound of 128 holds even if the definition states a larger count. With fields 1 "ID" and 2
  // "Name", an index on 2 then 1 whose second part is descending gives "Name;ID", and "ID" when
  // just the descending ones are asked for.
  for (int i = 0; i < d.FieldCount && i < 128; ++i) {
    if (descending && !d.DescendingFields[i])
      continue;
    // The record ID and the record hash have key numbers of their own and are named here directly,
    // without a look at the field definitions.
    const std::uint16_t n = static_cast<std::uint16_t>(d.FieldNumbers[i]);
    std::string name;
    if (n == kRecordIDKeyField)
      name = "RecordID";
    else if (n == kRecordHashKeyField)
      name = "RecordHash";
    else
      for (int k = 0; k < fields.Count(); ++k)
        if (fields[k]->FieldNo() == n)
          name = fields[k]->Name();
    if (name.empty())
      continue;
    if (!names.empty())
      names += ';';
    names += name;
  }
  return names;
}

}  // namespace

TKESTROTable::TKESTROTable(plat::TComponent* owner)
    : TKESTRODBDataSet(owner), fieldDefs_(this), indexDefs_(this), masterLink_(this) {
  // The callbacks tie the helper objects to the table: index definitions are read through
  // ReadIndexDefs, and the master link sets or cancels the detail range.
  indexDefs_.ReadFromTable = [this](TKESTROIndexDefs& defs) { ReadIndexDefs(defs); };
  masterLink_.OnMasterChange = [this] { MasterChanged(); };
  masterLink_.OnMasterDisable = [this] { MasterDisabled(); };
}

TKESTROTable::~TKESTROTable() {
  // Closing has to happen here, while the table's own members still exist; the base destructor
  // runs after they are gone. The master source is let go after that.
  DropDuringUnwind([this] { Close(); });
  masterLink_.SetDataSource(nullptr);
}

std::string TKESTROTable::EngineVersion() const { return msg::EngineVersionText; }

void TKESTROTable::CheckTableName() const {
  if (tableName_.empty())
    plat::DatabaseError(kMissingTableName, Name());
}

// ---- properties ----

void TKESTROTable::SetTableName(const std::string& value) {
  // A streamed name is taken as it stands, without splitting off a path or checking the state.
  if (Loading()) {
    tableName_ = value;
    return;
  }
  std::string name = value;
  std::replace(name.begin(), name.end(), '/', '\\');
  const std::size_t dot = name.find('.');
  const bool isPath = name.find(':') != std::string::npos || name.find('\\') != std::string::npos ||
                      (dot != std::string::npos && dot + 1 < name.size() && name[dot + 1] == '\\');
  // A plain name that does not change is accepted even on an open table. A path always goes on to
  // the inactive check, because it also sets the database.
  if (!isPath && name == tableName_)
    return;
  CheckInactive();
  // The part up to and including the last backslash becomes the database name and the rest the
  // table name. "C:/data/orders.dat" is first turned into "C:\data\orders.dat", then gives
  // "C:\data\" and "orders.dat", with the extension kept.
  if (isPath) {
    const std::size_t cut = name.rfind('\\');
    SetDatabaseName(name.substr(0, cut + 1));
    name = name.substr(cut + 1);
  }
  if (name == tableName_)
    return;
  tableName_ = name;
  // The event makes DataEvent mark the field and index definitions as out of date, as they
  // described the former table.
  DataEvent(plat::dePropertyChange, 0);
}

void TKESTROTable::SetExclusive(bool value) {
  if (value == exclusive_)
    return;
  // The cursor receives this value when it is opened, so it cannot change under an open table.
  CheckInactive();
  exclusive_ = value;
}

void TKESTROTable::SetReadOnly(bool value) {
  if (value == readOnly_)
    return;
  CheckInactive();
  readOnly_ = value;
}

void TKESTROTable::SetMasterSource(plat::TDataSource* source) {
  // A source that depends on this table would make master and detail drive each other in a circle.
  // The test comes before the change, so the old link survives a refusal. Null skips it and just
  // detaches.
  if (source && IsLinkedTo(source))
    plat::DatabaseError(plat::msg::CircularDataLink, Name());
  masterLink_.SetDataSource(source);
}

void TKESTROTable::SetFieldDefs(const TKESTROFieldDefs& value) {
  fieldDefs_.Clear();
  for (int i = 0; i < value.Count(); ++i)
    fieldDefs_.Add(value[i]->FieldNo(), value[i]->Name(), value[i]->DataType(), value[i]->Size(),
                   value[i]->Required(), value[i]->Extras());
}

void TKESTROTable::SetIndexDefs(const TKESTROIndexDefs& value) {
  indexDefs_.Clear();
  for (int i = 0; i < value.Count(); ++i)
    indexDefs_.Add(value[i]->Name(), value[i]->Fields(), value[i]->Options(), value[i]->DescFields(),
                   value[i]->Compression());
}

// readOnly_ may be the cursor's answer and not the caller's wish, since CreateDataCursor copies it
// back after opening.
bool TKESTROTable::GetCanModify() { return TKESTRODBDataSet::GetCanModify() && !readOnly_; }

void TKESTROTable::DataEvent(plat::TDataEvent event, intptr_t info) {
  // The definitions are marked as out of date and not cleared, so they stay readable until the
  // next update. This comes before the base class passes the event on.
  if (event == plat::dePropertyChange) {
    fieldDefs_.SetUpdated(false);
    indexDefs_.SetUpdated(false);
  }
  TKESTRODBDataSet::DataEvent(event, info);
}

// Changes made while the table itself loads or clears its definitions do not count. Other changes
// mark the definitions as ones to be stored.
void TKESTROTable::DefChanged(plat::TDefCollection* collection) {
  if ((collection == &fieldDefs_ || collection == &indexDefs_) && !addingDefs_ && !clearingDefs_)
    storeDefs_ = true;
}

// ---- opening ----

std::unique_ptr<TDataCursor> TKESTROTable::CreateDataCursor() {
  CheckTableName();
  // The indexes may have changed since the last opening, so the list is read again before an index
  // is resolved.
  indexDefs_.SetUpdated(false);
  std::unique_ptr<TDataCursor> cursor = OpenTemporaryCursor(true, exclusive_);
  try {
    // Takes over what the cursor reports after opening, so GetCanModify goes by the real state.
    readOnly_ = cursor->ReadOnly;
    // Cursor() is not set yet at this point. Through this member DefinitionCursor can already
    // answer with the new cursor while the index name is being resolved.
    openingCursor_ = cursor.get();
    const std::string index = ResolveIndexName(indexText_, byFields_);
    if (!index.empty())
      cursor->SetIndexName(index);
    openingCursor_ = nullptr;
  } catch (...) {
    // The pointer must be cleared on the failure path too, because the cursor it refers to is
    // destroyed when the error leaves this function.
    openingCursor_ = nullptr;
    DropDuringUnwind([&] { cursor->CloseCursor(false); });
    throw;
  }
  return cursor;
}

void TKESTROTable::AfterCursorOpened() {
  (void)ResolveIndexName(indexText_, byFields_);
  // A detail table thus starts out limited to the records of its master's current row.
  CheckMasterRange();
}

TDataCursor* TKESTROTable::DefinitionCursor() const { return Cursor() ? Cursor() : openingCursor_; }

// The text is either an index name or a list of fields, as byFields says. Field lists are looked
// up in the definitions, hence the update first. Empty text gives an empty name, for which
// CreateDataCursor selects no index.
std::string TKESTROTable::ResolveIndexName(const std::string& text, bool byFields) {
  if (text.empty())
    return {};
  UpdateIndexDefs();
  if (byFields)
    return indexDefs_.FindIndexForFields(text)->Name();
  return text;
}

// ---- the active index ----

void TKESTROTable::ChangeIndex(const std::string& text, bool byFields) {
  // The check runs even if the index turns out to be unchanged.
  if (Active())
    CheckBrowseMode();
  if (text == indexText_ && byFields == byFields_)
    return;
  if (Active()) {
    // The switch comes before the two fields are set, so if resolving or selecting fails they
    // still hold the former choice.
    SelectIndex(ResolveIndexName(text, byFields));
    indexText_ = text;
    byFields_ = byFields;
    // SelectIndex has dropped the key range, so the master's range is built again on the new index
    // before the records are fetched anew.
    CheckMasterRange();
    Resync(0);
    return;
  }
  // On a closed table the choice is just remembered, and CreateDataCursor resolves it at the next
  // opening. A wrong name is therefore not reported here.
  indexText_ = text;
  byFields_ = byFields;
}

// The order matters: the old range goes first, as its values belong to the old index's key. The
// buffers are then given up before the record layout is reloaded and are allocated again to fit
// it.
void TKESTROTable::SelectIndex(const std::string& name) {
  (void)DropKeyRange();
  UpdateCursorPos();
  Cursor()->SetIndexName(name);
  // The bookmark is the new index's key: buffers of the new size.
  const int count = BufferCount();
  ClearBuffers();
  SetBufferCount(0);
  ReloadRecordLayout();
  try {
    SetBufferCount(count);
  } catch (...) {
    // Without buffers the table cannot go on, so it is made inactive and its cursor closed before
    // the error is passed on.
    DropDuringUnwind([this] {
      SetState(plat::dsInactive);
      CloseCursor();
    });
    throw;
  }
  LoadIndexKeyFields();
}

// ---- ranges and master-detail ----

void TKESTROTable::SetRange(const std::vector<plat::Variant>& startValues, const std::vector<plat::Variant>& endValues) {
  CheckBrowseMode();
  // Both ends are stored first and take effect together in ApplyRange.
  SetKeyValues(kiRangeStart, startValues);
  SetKeyValues(kiRangeEnd, endValues);
  ApplyRange();
}

void TKESTROTable::ApplyRange() {
  CheckBrowseMode();
  // The table moves to the first record only if the range was really activated; otherwise the
  // position stays.
  if (ActivateKeyRange())
    First();
}

void TKESTROTable::CancelRange() {
  CheckBrowseMode();
  UpdateCursorPos();
  // Unlike ApplyRange, this keeps to the current position and fetches the records around it again.
  // If no range was active, nothing is fetched.
  if (DropKeyRange())
    Resync(0);
}

void TKESTROTable::CheckMasterRange() {
  if (!masterLink_.Active() || masterLink_.Fields().empty())
    return;
  // The range is activated without moving to the first record, because both callers position the
  // table themselves or are still opening it. MasterChanged goes through ApplyRange instead, which
  // does move.
  SetRangeFromMaster(masterLink_.Fields());
  (void)ActivateKeyRange();
}

void TKESTROTable::MasterChanged() {
  CheckBrowseMode();
  SetRangeFromMaster(masterLink_.Fields());
  ApplyRange();
}

void TKESTROTable::MasterDisabled() { CancelRange(); }

void TKESTROTable::DoOnNewRecord() {
  // Master field i fills key field i of the active index, so the index must have at least as many
  // key fields as the link. With a link on CustNo and an index on CustNo;OrderNo, just CustNo is
  // filled. The base class runs afterwards and finds the values in place.
  if (masterLink_.Active() && !masterLink_.Fields().empty()) {
    const std::vector<plat::TField*>& master = masterLink_.Fields();
    for (std::size_t i = 0; i < master.size(); ++i)
      IndexKeyField(static_cast<int>(i))->SetAsVariant(master[i]->AsVariant());
  }
  TKESTRODBDataSet::DoOnNewRecord();
}

void TKESTROTable::GetDetailLinkFields(std::vector<plat::TField*>& masterFields,
                                       std::vector<plat::TField*>& detailFields) {
  // Both lists are emptied first, so a table without a master returns none. The index is chosen by
  // name, else by its field list, else the primary one. All its fields are listed, so the detail
  // list can be longer than the master list.
  masterFields.clear();
  detailFields.clear();
  plat::TDataSource* source = MasterSource();
  if (!source || !source->DataSet() || MasterFields().empty())
    return;
  masterFields = source->DataSet()->GetFieldList(MasterFields());
  UpdateIndexDefs();
  TKESTROIndexDef* index = nullptr;
  if (!IndexName().empty())
    index = indexDefs_.Find(IndexName());
  else if (!IndexFieldNames().empty())
    index = indexDefs_.GetIndexForFields(IndexFieldNames(), false);
  else
    for (int i = 0; i < indexDefs_.Count() && !index; ++i)
      if (indexDefs_[i]->Options() & plat::ixPrimary)
        index = indexDefs_[i];
  if (index)
    detailFields = GetFieldList(index->Fields());
}

void TKESTROTable::SaveFiltersAndRange() {
  TKESTRODBDataSet::SaveFiltersAndRange();
  // Source and field names are remembered before the link is cleared, so that the master cannot
  // move the table until RestoreFiltersAndRange puts them back.
  savedMasterFields_ = MasterFields();
  savedMasterSource_ = MasterSource();
  masterLink_.SetFieldNames({});
  masterLink_.SetDataSource(nullptr);
}

bool TKESTROTable::RestoreFiltersAndRange() {
  const bool result = TKESTRODBDataSet::RestoreFiltersAndRange();
  // The source is set before the field names, the reverse of the clearing order. The exchange
  // empties the saved values, so no pointer to the source is kept here.
  masterLink_.SetDataSource(std::exchange(savedMasterSource_, nullptr));
  masterLink_.SetFieldNames(std::exchange(savedMasterFields_, {}));
  return result;
}

// ---- definitions from the table ----

void TKESTROTable::InitFieldDefs() {
  WithDBFlag(dbfFieldList, [&] {
    CheckTableName();
    WithCursor(false, [&](TDataCursor& cursor) { LoadFieldDefs(cursor); });
    // Set last, so a failed read leaves the definitions marked as not yet loaded.
    fieldDefs_.SetUpdated(true);
  });
}

void TKESTROTable::ClearFieldDefs() {
  // The flag keeps DefChanged from taking this clearing for a change to be stored. The guard
  // lowers it even if clearing throws.
  clearingDefs_ = true;
  struct TGuard {
    bool& flag;
    ~TGuard() { flag = false; }
  } guard{clearingDefs_};
  TKESTRODBDataSet::ClearFieldDefs();
  fieldDefs_.Clear();
}

void TKESTROTable::AppendFieldDef(const TPlatformFieldValues& values) {
  TKESTRODBDataSet::AppendFieldDef(values);
  // A field of unknown type still goes to the base class but gets no entry in the table's own
  // definitions.
  if (values.DataType == plat::ftUnknown)
    return;
  addingDefs_ = true;
  struct TGuard {
    bool& flag;
    ~TGuard() { flag = false; }
  } guard{addingDefs_};
  fieldDefs_.Add(values.FieldNo, values.Name, values.DataType, values.Size, values.Required, values.Extras);
}

void TKESTROTable::ReadIndexDefs(TKESTROIndexDefs& defs) {
  auto read = [&](TDataCursor& cursor) {
    // Filling the list from the table must not set storeDefs_. The flag is raised for the reading
    // alone and lowered on every way out.
    addingDefs_ = true;
    struct TGuard {
      bool& flag;
      ~TGuard() { flag = false; }
    } guard{addingDefs_};
    defs.Clear();
    const std::int32_t secondary = cursor.GetSecondaryIndexCount();
    // Number 0 is the primary index and the secondary ones follow from 1, hence the "<=": with two
    // secondary indexes, numbers 0, 1 and 2 are read and three definitions result.
    for (std::int32_t n = 0; n <= secondary; ++n) {
      const TIndexDefinition& d = cursor.GetIndexDef(static_cast<std::uint8_t>(n));
      plat::TIndexOptions options = n == 0 ? plat::ixPrimary : 0;
      if (d.Unique)
        options |= plat::ixUnique;
      if (d.Descending)
        options |= plat::ixDescending;
      if (d.CaseInsensitive)
        options |= plat::ixCaseInsensitive;
      TKESTROIndexDef* def = defs.Add(std::string(d.Name.View()), KeyFieldNames(d, fieldDefs_, false), 0);
      def->SetDescFields(KeyFieldNames(d, fieldDefs_, true));
      def->SetOptions(options);
      def->SetCompression(static_cast<TIndexCompression>(d.Compression));
    }
  };
  WithDBFlag(dbfIndexList, [&] {
    // Field names first: the index fields are listed by name.
    fieldDefs_.Update();
    WithCursor(false, read);
  });
}

// ---- temporary cursors ----

std::unique_ptr<TDataCursor> TKESTROTable::OpenTemporaryCursor(bool open, bool exclusive) {
  // Without a database component or an open engine directory there is nothing to open the table
  // in, and the call raises an error naming this table.
  TDataDirectory* directory = Database() ? Database()->EngineDirectory() : nullptr;
  if (!directory)
    plat::DatabaseError(msg::DatabaseClosed, Name());
  auto cursor = std::make_unique<TDataCursor>(*directory);
  cursor->SetTableName(tableName_);
  // The modes are set before OpenCursor, which needs them. With open false the caller gets a
  // prepared but closed cursor.
  cursor->Exclusive = exclusive;
  cursor->ReadOnly = readOnly_;
  if (open)
    cursor->OpenCursor();
  return cursor;
}

// Takes over ownership, so the cursor is destroyed on return whether it was open or not. Null is
// accepted.
void TKESTROTable::CloseTemporaryCursor(std::unique_ptr<TDataCursor> cursor) {
  if (cursor && cursor->IsOpen())
    cursor->CloseCursor(false);
}

}  // namespace kestro
