// TKESTROTable: the dataset on one engine table of its database, by name.
// It adds the table's open mode, the active index chosen by name or by key
// fields, the table's field and index definitions, key ranges, the
// master-detail link, and the operations on the table as a whole (create,
// delete, empty, lock, optimize, repair, import, export, streams). Each
// whole-table operation holds the database (SetDBFlag dbfExecuting) and
// runs on the open cursor or on a temporary one of its own.
// One thread at a time: the caller's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/KESTRODBDataSet.h"
#include "engine/components/KESTRODefs.h"
#include "engine/library/system/CleanUp.h"
#include "platform/data/DataSource.h"

namespace kestro {

class TLocaleStringList;

// The table-wide settings of CreateTable; the defaults are what the program
// passes for every company table.
struct TTableCreateParams {
  std::int32_t LocaleID = 0;
  std::uint16_t UserMajorVersion = 1;
  std::uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  std::int32_t IndexPageSize = 4096;
  std::int32_t BlobBlockSize = 512;
  std::int32_t LastAutoIncValue = -1;
  std::string TextIndexFields;  // ";"-separated
  const TLocaleStringList* TextIndexStopWords = nullptr;
  std::string TextIndexSpaceChars;
  std::string TextIndexIncludeChars;
};

// A delimited text file of ImportTable and ExportTable. Fields null: all
// fields (for an import reading the names from the first line, none).
struct TTextTransfer {
  std::string FileName;
  char Delimiter = ',';
  bool Headers = false;
  const std::vector<std::string>* Fields = nullptr;
  std::string DateFormat = "yyyy-mm-dd";
  std::string TimeFormat = "hh:nn:ss";
  char DecimalSeparator = '.';
};

// The engine's definition records as CreateTable fills them (zero-filled
// first). Index fields name FieldDefs items, or RecordID / RecordHash;
// another name raises "Field '%s' not found".
void BuildFieldDefinition(TFieldDefinition& record, const TKESTROFieldDef& definition);
void BuildIndexDefinition(TIndexDefinition& record, const TKESTROFieldDefs& fields, const std::string& name,
                          const std::string& keyFields, plat::TIndexOptions options, const std::string& descFields,
                          TIndexCompression compression, bool textIndex);

class TKESTROTable : public TKESTRODBDataSet {
public:
  explicit TKESTROTable(plat::TComponent* owner = nullptr);
  ~TKESTROTable() override;

  std::string EngineVersion() const;
  const std::string& TableName() const { return tableName_; }
  // Needs the dataset closed. "/" becomes "\"; a path puts its folder into
  // DatabaseName and keeps the file name.
  void SetTableName(const std::string& value);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  // Empty while the index was chosen by field names (and vice versa).
  std::string IndexName() const { return byFields_ ? std::string() : indexText_; }
  void SetIndexName(const std::string& value) { ChangeIndex(value, false); }
  std::string IndexFieldNames() const { return byFields_ ? indexText_ : std::string(); }
  void SetIndexFieldNames(const std::string& value) { ChangeIndex(value, !value.empty()); }
  plat::TDataSource* MasterSource() const { return masterLink_.DataSource(); }
  // "Circular data links are not allowed" when the source leads back here.
  void SetMasterSource(plat::TDataSource* source);
  const std::string& MasterFields() const { return masterLink_.FieldNames(); }
  void SetMasterFields(const std::string& names) { masterLink_.SetFieldNames(names); }
  bool StoreDefs() const { return storeDefs_; }
  void SetStoreDefs(bool value) { storeDefs_ = value; }

  // The table's own definitions with the engine's attributes. They hide the
  // platform's FieldDefs, which TDataSet::FieldDefs still reaches.
  TKESTROFieldDefs& FieldDefs() { return fieldDefs_; }
  TKESTROIndexDefs& IndexDefs() { return indexDefs_; }
  void SetFieldDefs(const TKESTROFieldDefs& value);
  void SetIndexDefs(const TKESTROIndexDefs& value);
  // Reads the index definitions from the table when they are out of date.
  void UpdateIndexDefs() { indexDefs_.Update(); }

  // ---- ranges ----
  // The leading key fields of the active index between Start and End; a
  // shorter list compares fewer fields. Goes to the first record.
  void SetRange(const std::vector<plat::Variant>& startValues, const std::vector<plat::Variant>& endValues);
  void ApplyRange();
  void CancelRange();
  void SetRangeStart() { EditKeyBuffer(kiRangeStart, true); }
  void SetRangeEnd() { EditKeyBuffer(kiRangeEnd, true); }

  // ---- the table as a whole ----
  void CreateTable(const TTableCreateParams& params = {});
  void DeleteTable();
  void EmptyTable();
  void LockTable();
  void UnlockTable();
  void OptimizeTable(const std::string& indexName = {}, bool noBackup = false);
  // True when the engine found nothing wrong.
  bool RepairTable(bool forceIndexRebuild = false);
  bool VerifyTable();
  // Copies the records this table shows into NewTableName of Destination
  // (a database directory, "Memory", or "" for this table's database).
  void CopyTable(const std::string& destination, const std::string& newTableName, bool copyIndexes = true);
  bool TableExists();
  void ImportTable(const TTextTransfer& file);
  void ExportTable(const TTextTransfer& file);
  void LoadFromStream(plat::TStream& stream);
  void SaveToStream(plat::TStream& stream);

  // ---- platform overrides ----
  plat::TDataSource* DataSource() const override { return masterLink_.DataSource(); }
  void DataEvent(plat::TDataEvent event, intptr_t info) override;
  void DefChanged(plat::TDefCollection* collection) override;
  void SaveFiltersAndRange() override;
  bool RestoreFiltersAndRange() override;
  void GetDetailLinkFields(std::vector<plat::TField*>& masterFields,
                           std::vector<plat::TField*>& detailFields) override;

  std::function<void(plat::TDataSet& sender, std::int32_t cause, const std::string& contextInfo, bool& continueOn,
                     bool& stopAsking)>
      OnDataLost;

protected:
  std::unique_ptr<TDataCursor> CreateDataCursor() override;
  void AfterCursorOpened() override;
  bool GetCanModify() override;
  void DoOnNewRecord() override;
  void InitFieldDefs() override;
  void AppendFieldDef(const TPlatformFieldValues& values) override;
  void ClearFieldDefs() override;

private:
  void ChangeIndex(const std::string& text, bool byFields);
  std::string ResolveIndexName(const std::string& text, bool byFields);
  void SelectIndex(const std::string& name);
  void CheckMasterRange();
  void MasterChanged();
  void MasterDisabled();
  void ReadIndexDefs(TKESTROIndexDefs& defs);
  // The open cursor, or one being opened; null otherwise.
  TDataCursor* DefinitionCursor() const;
  // A new cursor on the table with its ReadOnly (the own one while opening).
  std::unique_ptr<TDataCursor> OpenTemporaryCursor(bool open, bool exclusive);
  void CloseTemporaryCursor(std::unique_ptr<TDataCursor> cursor);
  // Runs Body on the open cursor or on a temporary one.
  template <typename F>
  void WithCursor(bool exclusive, F&& body);
  void SetRelays(TDataCursor& cursor);
  void CheckTableName() const;

  TKESTROFieldDefs fieldDefs_;
  TKESTROIndexDefs indexDefs_;
  plat::TMasterDataLink masterLink_;
  std::string tableName_;
  std::string indexText_;
  bool byFields_ = false;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool storeDefs_ = false;
  bool addingDefs_ = false;
  bool clearingDefs_ = false;
  TDataCursor* openingCursor_ = nullptr;
  // The events the engine's callbacks raise during the running operation.
  const std::function<void(plat::TDataSet&, std::uint16_t)>* activeProgress_ = nullptr;
  const std::function<void(plat::TDataSet&, const std::string&, std::uint16_t)>* activeSteppedProgress_ = nullptr;
  const std::function<void(plat::TDataSet&, const std::string&)>* activeLog_ = nullptr;
  plat::TDataSource* savedMasterSource_ = nullptr;
  std::string savedMasterFields_;
};

// Defined here for both source files of the component; the cursor's type is
// complete where it is used.
template <typename F>
void TKESTROTable::WithCursor(bool exclusive, F&& body) {
  if (TDataCursor* own = DefinitionCursor()) {
    body(*own);
    return;
  }
  std::unique_ptr<TDataCursor> temporary = OpenTemporaryCursor(true, exclusive);
  try {
    body(*temporary);
  } catch (...) {
    DropDuringUnwind([&] { CloseTemporaryCursor(std::move(temporary)); });
    throw;
  }
  CloseTemporaryCursor(std::move(temporary));
}

}  // namespace kestro
