// The engine's datasets: TKESTROBaseDataSet puts one engine cursor behind the
// platform's dataset and TKESTRODataSet lays out its record buffers and maps
// the platform's buffer protocol (fetching, field reads and writes, BLOB
// data, bookmarks, counts, editing and posting) onto cursor operations.
//
// Record buffer (zero-filled when allocated), four consecutive areas:
//   offset                       width             contents
//   0                            RecordSize        the engine's record image
//   RecordSize                   CalcFieldsSize    per calculated/lookup field
//                                                  a null-flag byte + value
//   RecordInfoOffset             4                 record number (int32)
//   RecordInfoOffset + 4         1                 bookmark flag (TBookmarkFlag)
//   BookmarkOffset               BookmarkSize      the active index's key (4
//                                                  bytes, the physical record
//                                                  number, in physical order)
// Key buffer: the modified flag (1 byte), the key field count (int32), then a
// record image of RecordSize bytes.
//
// A dataset and its cursor are used by one thread at a time.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/data/DataSet.h"

namespace kestro {

// Raised when a field is written outside an edit or insert.
inline constexpr const char* kTableNotEditing = "Table is not in edit or insert mode";

class TDataCursor;
class TFilter;
struct TPlatformFieldValues;

// Key buffer roles: the plain key, the range being set, the range applied
// to the cursor, and the copy taken when a key edit begins.
enum TKeyIndex { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };
inline constexpr int kKeyBufferCount = 6;
inline constexpr std::size_t kKeyBufferHeaderSize = 5;
inline constexpr std::size_t kRecordInfoSize = 5;
// Key field numbers of the pseudo-fields, as the index definition holds them.
inline constexpr std::uint16_t kRecordIDKeyField = 65535;
inline constexpr std::uint16_t kRecordHashKeyField = 65534;

class TKESTROBaseDataSet : public plat::TDataSet {
public:
  explicit TKESTROBaseDataSet(plat::TComponent* owner = nullptr);
  ~TKESTROBaseDataSet() override;

  // The engine cursor while open, else null. Owned by the dataset.
  TDataCursor* Cursor() const { return cursor_.get(); }

  // The buffer the state reads and writes; false when there is none.
  virtual bool ActiveRecordBuffer(plat::TRecordBuffer& buffer) = 0;
  // Whether field numbers are the table's rather than the cursor's (a
  // trigger's record reads the engine's table images).
  virtual bool TableFieldNumbering() const { return false; }

  // ---- BLOB data of the active buffer, in the dataset's numbering ----
  // The whole value, copied through an open of its own that is given back
  // on every path; 0 without a cursor or an active buffer.
  int GetBlobFieldData(int fieldNo, std::vector<std::uint8_t>& buffer) override;
  // A TKESTROBlobStream on the field; the caller owns it.
  std::unique_ptr<plat::TStream> CreateBlobStream(plat::TField* field, plat::TBlobStreamMode mode) override;
  void CloseBlob(plat::TField* field) override;

protected:
  // Appends a platform field definition for a converted engine definition
  // (unknown types are skipped; an auto-increment field is never required).
  virtual void AppendFieldDef(const TPlatformFieldValues& values);

  std::unique_ptr<TDataCursor> cursor_;
};

class TKESTRODataSet : public TKESTROBaseDataSet {
public:
  explicit TKESTRODataSet(plat::TComponent* owner = nullptr);
  ~TKESTRODataSet() override;

  bool ActiveRecordBuffer(plat::TRecordBuffer& buffer) override;
  // The table's number of the record in the active buffer; 0 without one.
  std::int32_t ActiveRecordNumber();
  // Inside the database's transaction, the locks of the records (numbers as
  // ActiveRecordNumber gives them) for the rest of it, taken with one call
  // (TDataCursor::KeepRecordLocks). True when all are held; false when none
  // was taken (another holder has one, no transaction, not open), and then
  // each edit locks its record as before.
  bool KeepRecordLocks(std::span<const std::int32_t> records);
  // Inserts Count new records, record I given its values by Fill(I) through
  // the fields as after Insert: one Insert before the first and one Post
  // after the last, with their events. Each record before the last is
  // stored in between as Post stores a new record (placed by its keys, its
  // slot locked, inside the transaction under way), but without the steps
  // around the store: no events but OnNewRecord (each record starts as
  // Insert starts one), and neither the cursor nor the buffers placed
  // again, a seek of the index and a read back per record that only the
  // last needs. In a transaction the slots past the table's last are
  // locked together first (TDataCursor::KeepAppendLocks). The dataset ends
  // on the last record, as after its Post. Through a filtered or remote
  // cursor, or with CopyOnAppend, each record has an Insert and a Post of
  // its own. A failure cancels the record under way and passes on; the
  // records stored before it stay (a transaction rolls them back).
  void InsertRecords(std::size_t count, const std::function<void(std::size_t)>& fill);

  // ---- layout (valid while open) ----
  std::uint16_t RecordSize() const { return recordSize_; }
  std::uint16_t BookmarkSize() const { return bookmarkSize_; }
  std::uint16_t RecordInfoOffset() const { return recordInfoOffset_; }
  std::uint16_t BookmarkOffset() const { return bookmarkOffset_; }
  std::uint16_t RecordBufferSize() const { return recordBufferSize_; }
  // The old-value buffer (the record as read when editing began).
  const std::uint8_t* OldValueBuffer() const { return oldValueBuffer_.data(); }
  // Key buffer I (0..5) and its saved twin; null while closed.
  std::uint8_t* KeyBuffer(int i) { return keyBuffers_[i].empty() ? nullptr : keyBuffers_[i].data(); }
  std::uint8_t* SavedKeyBuffer(int i) { return savedKeyBuffers_[i].empty() ? nullptr : savedKeyBuffers_[i].data(); }
  // Zero-fills key buffer Buffer and clears its record image.
  void ClearKeyBuffer(std::uint8_t* buffer);
  // The active index's key fields (cursor field numbers, 65535 RecordID,
  // 65534 RecordHash).
  int IndexKeyFieldCount() const { return indexKeyFieldCount_; }
  std::uint16_t IndexKeyFieldNumber(int i) const { return indexKeyFields_[i]; }
  // The dataset field of key field I: "Field index out of range" outside
  // 0..count-1, "Cannot access index field '%s'" when the dataset lacks it.
  plat::TField* IndexKeyField(int i);

  bool AutoDisplayLabels() const { return autoDisplayLabels_; }
  // A new value applies the labels again (they are never reset).
  void SetAutoDisplayLabels(bool value);
  bool CopyOnAppend() const { return copyOnAppend_; }
  void SetCopyOnAppend(bool value) { copyOnAppend_ = value; }
  // The least number of records a remote cursor fetches per request.
  std::int32_t RemoteReadSize() const { return remoteReadSize_; }

  // ---- platform operations ----
  int RecordCount() override;
  // The cursor's own count whatever FilterRecordCounts says (0 without one).
  virtual int GetExactRecordCount();
  bool IsSequenced() override;
  bool GetIsIndexField(plat::TField* field) const override;
  bool GetFieldData(plat::TField* field, void* buffer) override;
  bool GetFieldData(int fieldNo, void* buffer) override;
  void SetFieldData(plat::TField* field, const void* buffer) override;
  bool GetCurrentRecord(plat::TRecordBuffer buffer) override;
  bool BookmarkValid(const plat::TBookmark& bookmark) override;
  int CompareBookmarks(const plat::TBookmark& a, const plat::TBookmark& b) override;
  void SetStateFieldValue(plat::TDataSetState state, plat::TField* field, const plat::Variant& value) override;
  void SetBlockReadSize(int value) override;

  // ---- filters, Locate, Lookup ----
  // Each setter rebuilds the engine filter only when what it filters on
  // changed; an open filtered dataset then goes to its first record.
  void SetFiltered(bool value) override;
  void SetFilterText(const std::string& text) override;
  void SetFilterOptions(plat::TFilterOptions options) override;
  void SetOnFilterRecord(plat::TFilterRecordEvent handler) override;
  bool FindRecord(bool restart, bool goForward) override;
  // Through the engine: a matching index, else a scan.
  bool Locate(const std::string& keyFields, const plat::Variant& keyValues, plat::TLocateOptions options) override;
  // The current record stays where it is.
  plat::Variant Lookup(const std::string& keyFields, const plat::Variant& keyValues,
                       const std::string& resultFields) override;
  // The engine filters behind Filter and OnFilterRecord (null when none).
  TFilter* ExpressionFilter() const { return exprFilter_; }
  TFilter* CallbackFilter() const { return funcFilter_; }

  // ---- key buffers and ranges ----
  // Fills key buffer KeyIndex with Values for the leading key fields.
  // "No fields defined for the current index" without key fields.
  void SetKeyValues(TKeyIndex keyIndex, const std::vector<plat::Variant>& values);
  // Range start and end := the master fields' values on the leading key fields.
  void SetRangeFromMaster(const std::vector<plat::TField*>& masterFields);
  // Applies the range buffers to the cursor; false (no engine call) when
  // they equal the applied ones byte for byte.
  bool ActivateKeyRange();
  // Drops the cursor's range; false when there was none.
  bool DropKeyRange();
  // Enters the set-key state on key buffer KeyIndex (cleared with Clear);
  // Post keeps the values, Cancel restores the buffer.
  void EditKeyBuffer(TKeyIndex keyIndex, bool clear);
  void PostKeyBuffer(bool commit);
  void Post() override;
  void Cancel() override;

  // Filter-and-range state: saved aside (and switched off in the cursor),
  // cleared through the setters, and put back.
  virtual void SaveFiltersAndRange();
  virtual bool ClearFiltersAndRange();
  virtual bool RestoreFiltersAndRange();
  // Forces the table to disk: the engine's buffers (an exclusive table
  // outside a transaction only) and then the operating system's. Raises the
  // closed-dataset error when inactive.
  void FlushBuffers();

  // ---- operation events (raised by table maintenance) ----
  std::function<void(plat::TDataSet& sender, std::uint16_t percentDone)> OnIndexProgress, OnCopyProgress,
      OnOptimizeProgress, OnAlterProgress, OnImportProgress, OnExportProgress, OnLoadFromStreamProgress,
      OnSaveToStreamProgress;
  // Stepped progress: the step under way and its percent done.
  std::function<void(plat::TDataSet& sender, const std::string& step, std::uint16_t percentDone)> OnVerifyProgress,
      OnRepairProgress, OnUpgradeProgress;
  std::function<void(plat::TDataSet& sender, const std::string& logMessage)> OnVerifyLog, OnRepairLog, OnUpgradeLog;

protected:
  // ---- new virtual operations ----
  // The cursor of the descendant, opened; null when it cannot make one.
  virtual std::unique_ptr<TDataCursor> CreateDataCursor();
  // Closes and frees the cursor (a live query result stays with its statement).
  virtual void ReleaseDataCursor();
  // Whether the cursor is the live result of an SQL statement.
  virtual bool IsLiveResult() const { return false; }
  virtual void ClearFieldDefs();
  virtual void AfterCursorOpened() {}
  virtual void ApplyDisplayLabels();
  virtual void ApplyFieldOrigins();
  // Reads the active index's key fields and computes the buffer layout.
  void LoadIndexKeyFields();
  void ComputeBufferLayout();
  // After a change of the active index: the record and bookmark sizes read
  // again and the layout recomputed (the caller reallocates the buffers).
  void ReloadRecordLayout();
  // Rebuilds the platform's field definitions from Cursor.
  void LoadFieldDefs(TDataCursor& cursor);

  // ---- the platform's buffer protocol ----
  plat::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(plat::TRecordBuffer& buffer) override;
  void GetBookmarkData(plat::TRecordBuffer buffer, plat::TBookmark& data) override;
  void SetBookmarkData(plat::TRecordBuffer buffer, const plat::TBookmark& data) override;
  plat::TBookmarkFlag GetBookmarkFlag(plat::TRecordBuffer buffer) override;
  void SetBookmarkFlag(plat::TRecordBuffer buffer, plat::TBookmarkFlag flag) override;
  plat::TGetResult GetRecord(plat::TRecordBuffer buffer, plat::TGetMode mode, bool doCheck) override;
  int GetRecordSize() override { return recordSize_; }
  void InternalAddRecord(plat::TRecordBuffer buffer, bool append) override;
  void InternalCancel() override;
  void InternalClose() override;
  void InternalDelete() override;
  void InternalEdit() override;
  void InternalFirst() override;
  void InternalGotoBookmark(const plat::TBookmark& bookmark) override;
  void InternalInitFieldDefs() override;
  void InternalInitRecord(plat::TRecordBuffer buffer) override;
  void InternalLast() override;
  void InternalOpen() override;
  void InternalPost() override;
  void InternalRefresh() override;
  void InternalSetToRecord(plat::TRecordBuffer buffer) override;
  bool IsCursorOpen() const override { return cursor_ != nullptr; }
  void ClearCalcFields(plat::TRecordBuffer buffer) override;
  bool GetCanModify() override { return canModify_; }
  int GetRecNo() override;
  void SetRecNoImpl(int value) override;
  int GetNextRecords() override;
  int GetPriorRecords() override;
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  void InitRecord(plat::TRecordBuffer buffer) override;
  void DoBeforeClose() override;
  void DoOnNewRecord() override;

  // The record number stored in a buffer's record-info block.
  std::int32_t BufferRecNo(const std::uint8_t* buffer) const;
  void SetBufferRecNo(std::uint8_t* buffer, std::int32_t recNo) const;
  // The record under test while a filter callback or Locate runs; null
  // otherwise.
  plat::TRecordBuffer filterBuffer_ = nullptr;
  // The key buffer being edited in the set-key state.
  std::uint8_t* currentKeyBuffer_ = nullptr;

private:
  bool CursorHasActiveFilters() const;
  TFilter* BuildExpressionFilter(const std::string& text, plat::TFilterOptions options);
  TFilter* BuildCallbackFilter();
  void ReplaceFilter(TFilter*& handle, TFilter* replacement);
  void ActivateFilters();
  void SuspendFilters();
  bool FilterRecord(const std::uint8_t* record);
  bool LocateRecord(const std::string& keyFields, const plat::Variant& keyValues, plat::TLocateOptions options);
  // Resyncs on the cursor's record; false when it vanished meanwhile (8709).
  bool ResyncOnCursorRecord();
  // Runs a fetch with the cursor's per-request count raised to the window.
  int WithBlockSize(const std::function<int()>& fetch);
  void AllocDataBuffers();
  void FreeDataBuffers();

  std::uint16_t indexKeyFields_[128] = {};
  int indexKeyFieldCount_ = 0;
  bool canModify_ = false;
  std::vector<std::uint8_t> oldValueBuffer_;
  std::vector<std::uint8_t> keyBuffers_[kKeyBufferCount];
  std::vector<std::uint8_t> savedKeyBuffers_[kKeyBufferCount];
  std::uint16_t recordSize_ = 0;
  std::uint16_t bookmarkSize_ = 0;
  std::uint16_t recordInfoOffset_ = 0;
  std::uint16_t bookmarkOffset_ = 0;
  std::uint16_t recordBufferSize_ = 0;
  bool autoDisplayLabels_ = false;
  bool copyOnAppend_ = false;
  std::int32_t remoteReadSize_ = 1;
  TFilter* exprFilter_ = nullptr;
  TFilter* funcFilter_ = nullptr;
  bool findFilter_ = false;
  struct TSavedFilters {
    bool Filtered = false, FindFilter = false;
    std::string Text;
    plat::TFilterOptions Options = 0;
    plat::TFilterRecordEvent Handler;
    TFilter* Expression = nullptr;
    TFilter* Callback = nullptr;
  } saved_;
};

}  // namespace kestro
