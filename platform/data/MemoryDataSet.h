// TMemoryDataSet: a dataset that keeps its records in memory, built on the
// full buffer protocol of TDataSet. Its structure comes from FieldDefs (or,
// when those are empty, from its persistent data fields); records survive
// Close/Open until the structure changes. It orders records by
// IndexFieldNames, follows a master source (MasterSource/MasterFields
// matched to DetailFields, by default the leading IndexFieldNames), filters
// with Filter text and OnFilterRecord, and offers Locate, Lookup, bookmarks,
// RecNo and BLOB streams. Meant for tests and small lookup lists; one thread.
//
// Record buffer layout (offsets in bytes):
//   0                    data area, one slot per field definition: a null
//                        byte (1 = value present) then the native value
//                        (BLOB slots hold only the null byte; the bytes live
//                        beside the buffer)
//   RecordSize           calculated-field area (CalcFieldsSize bytes)
//   + CalcFieldsSize     record info: int32 position in the ordered set,
//                        uint8 bookmark flag
//   + 5                  bookmark: int32 record id (never reused)
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"

namespace plat {

class TFilterExpression;

class TMemoryDataSet : public TDataSet {
public:
  TMemoryDataSet();
  ~TMemoryDataSet() override;

  // Opens the dataset (its structure is FieldDefs); kept for the platform's name.
  void CreateDataSet() { Open(); }
  // Removes every record; an open dataset goes to its (empty) first record.
  void EmptyDataSet();

  // Field names separated by ";" that order the records (empty: insertion order).
  const std::string& IndexFieldNames() const { return indexFieldNames_; }
  void SetIndexFieldNames(const std::string& names);
  // Master-detail: the detail shows the records whose DetailFields equal the
  // master's MasterFields. Setting a source that leads back to this dataset
  // raises "Circular data links are not allowed".
  TDataSource* MasterSource() const { return masterLink_.DataSource(); }
  void SetMasterSource(TDataSource* source);
  const std::string& MasterFields() const { return masterLink_.FieldNames(); }
  void SetMasterFields(const std::string& names);
  const std::string& DetailFields() const { return detailFields_; }
  void SetDetailFields(const std::string& names);
  TDataSource* DataSource() const override { return masterLink_.DataSource(); }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);

  int RecordCount() override;
  bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) override;
  Variant Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  bool GetFieldData(TField* field, void* buffer) override;
  using TDataSet::GetFieldData;
  void SetFieldData(TField* field, const void* buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  bool GetCurrentRecord(TRecordBuffer buffer) override;
  void SetFiltered(bool value) override;
  void SetFilterOptions(TFilterOptions options) override;
  void SetOnFilterRecord(TFilterRecordEvent handler) override;
  void DefChanged(TDefCollection* collection) override;

  // Number of GetRecord calls so far (tests check that windows are fetched
  // once, not per row).
  int FetchCount() const { return fetchCount_; }

protected:
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  void GetBookmarkData(TRecordBuffer buffer, TBookmark& data) override;
  void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  int GetRecordSize() override { return recordSize_; }
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalCancel() override;
  void InternalClose() override;
  void InternalDelete() override;
  void InternalEdit() override;
  void InternalFirst() override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void InternalInitFieldDefs() override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalInsert() override;
  void InternalLast() override;
  void InternalOpen() override;
  void InternalPost() override;
  void InternalRefresh() override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  bool IsCursorOpen() const override { return open_; }
  void ClearCalcFields(TRecordBuffer buffer) override;
  bool GetCanModify() override { return !readOnly_; }
  int GetRecNo() override;
  void SetRecNoImpl(int value) override;
  void SetFilterText(const std::string& text) override;
  void DoOnNewRecord() override;
  // FindFirst/FindNext/...: searches with Filter and OnFilterRecord applied
  // even while Filtered is off.
  bool FindRecord(bool restart, bool goForward) override;

private:
  struct TSlot {
    int offset = 0;      // null byte; the value follows
    int size = 0;        // bytes of the native value (0 for BLOBs)
    int blobIndex = -1;  // index among the record's BLOBs
    TFieldType type = ftUnknown;
    int fieldNo = 0;
    std::string name;
  };
  struct TRecord {
    int32_t id = 0;
    std::vector<uint8_t> data;
    std::vector<std::string> blobs;
  };
  class TMemoryBlobStream;

  const TSlot* SlotFor(int fieldNo) const;
  const TSlot* SlotByName(const std::string& name) const;
  TRecordBuffer ActiveRecordBuffer();
  void RecordToBuffer(const TRecord& record, TRecordBuffer buffer);
  void BufferToRecord(TRecordBuffer buffer, TRecord& record);
  Variant SlotValue(const TRecord& record, const TSlot& slot) const;
  int32_t BufferId(TRecordBuffer buffer) const;
  int RecordIndexOfId(int32_t id) const;
  int ViewIndexOfId(int32_t id) const;
  void RebuildView();
  bool InRange(const TRecord& record) const;
  // Whether the record in buffer passes Filter and OnFilterRecord.
  bool AcceptBuffer(TRecordBuffer buffer);
  // Index in the view of the first record matching, or -1.
  int LocateRecord(const std::string& keyFields, const Variant& keyValues, TLocateOptions options);
  // The master moved or changed a key: re-range and go first, but only when
  // the key differs from the applied one (a master merely entering edit
  // state leaves the detail where it is).
  void MasterChanged();
  void MasterDisabled();
  Variant CurrentMasterKey() const;
  void PostBuffer(TRecordBuffer buffer, bool append);
  void ApplyAutoInc(TRecordBuffer buffer);

  std::vector<TSlot> slots_;
  std::vector<TRecord> records_;
  std::vector<int> view_;  // indexes into records_, ordered and master-ranged
  int pos_ = -1;           // cursor: -1 before the first, view_.size() after the last
  int32_t nextId_ = 0;
  int64_t nextAutoInc_ = 0;
  int recordSize_ = 0;
  int infoOffset_ = 0;
  int bookmarkOffset_ = 0;
  int bufferSize_ = 0;
  int blobCount_ = 0;
  bool open_ = false;
  bool readOnly_ = false;
  bool structureChanged_ = false;
  std::unordered_map<TRecordBuffer, std::vector<std::string>> bufferBlobs_;
  TRecordBuffer filterBuffer_ = nullptr;
  TRecordBuffer filterTarget_ = nullptr;
  TRecordBuffer oldBuffer_ = nullptr;
  bool oldValid_ = false;
  bool findFilter_ = false;  // filters apply during FindRecord though Filtered is off
  std::string indexFieldNames_;
  std::string detailFields_;
  std::vector<int> slotOfFieldNo_;  // field number -> index in slots_, -1 for none
  bool rangeApplied_ = false;
  Variant appliedKey_;  // master values the view is restricted to
  TMasterDataLink masterLink_;
  std::unique_ptr<TFilterExpression> filterExpr_;
  int fetchCount_ = 0;
};

}  // namespace plat
