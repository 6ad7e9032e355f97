// TDataSet: the dataset base that every table, query and in-memory dataset
// derives from. It owns the ring of record buffers (BufferCount + 1 of them:
// a window of buffered records around the active one, plus a landing buffer
// for fetches), drives the descendant through the buffer protocol (GetRecord
// next/prior/current and the Internal... operations), keeps the state
// machine (inactive, browse, edit, insert, ...), raises the Before/After
// events in the platform's order, and notifies its data sources.
//
// A descendant supplies: record buffers (AllocRecordBuffer/FreeRecordBuffer),
// fetching (GetRecord), positioning (InternalFirst/Last/GotoBookmark/
// SetToRecord), bookmarks in its buffers, field data (GetFieldData/
// SetFieldData), and the open/close/edit/post/cancel/delete steps. A
// descendant's destructor must Close() the dataset: by the time the base
// destructor runs, the buffer protocol is gone.
// A dataset and its fields, sources and links are used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/Component.h"
#include "platform/data/DataTypes.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/FormatSettings.h"
#include "platform/data/Stream.h"
#include "platform/data/Variant.h"

namespace plat {

class TDataSet;
class TDataSource;
class TDataLink;

using TDataSetNotifyEvent = std::function<void(TDataSet& dataSet)>;
// An error event: set action to daFail (re-raise, the default), daAbort
// (end silently) or daRetry (run the operation again).
using TDataSetErrorEvent = std::function<void(TDataSet& dataSet, EDatabaseError& e, TDataAction& action)>;
using TFilterRecordEvent = std::function<void(TDataSet& dataSet, bool& accept)>;

// Hands an exception that must not propagate (one raised inside a filter
// callback, for example) to the application; the default handler ignores
// EAbort and writes the message of anything else to standard error.
void HandleApplicationException(std::exception_ptr e);
// Installs the application's handler (the message service); returns the old one.
std::function<void(std::exception_ptr)> SetApplicationExceptionHandler(std::function<void(std::exception_ptr)> handler);

// A dataset is a component: it may be owned by a form-like component and
// carries the component name that its errors name.
class TDataSet : public TComponent {
public:
  explicit TDataSet(TComponent* owner = nullptr);
  ~TDataSet() override;
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  // Number and date settings of the dataset's fields (a copy per dataset).
  TFormatSettings& FormatSettings() { return formatSettings_; }
  const TFormatSettings& FormatSettings() const { return formatSettings_; }

  // ---- fields ----
  TFieldDefs& FieldDefs() { return fieldDefs_; }
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  TField* FindField(const std::string& name) const { return fields_.FindField(name); }
  // "Field '%s' not found" (named after the dataset) when there is none.
  TField* FieldByName(const std::string& name) const { return fields_.FieldByName(name); }
  TField* FieldByNumber(int fieldNo) const { return fields_.FieldByNumber(fieldNo); }
  // Adds a persistent field of class T (owned by the dataset) while closed.
  template <class T>
  T* AddField(const std::string& fieldName, TFieldKind kind = fkData, int size = -1) {
    auto field = std::make_unique<T>();
    T* raw = field.get();
    PrepareNewField(*raw, fieldName, kind, size);
    AddFieldObject(std::move(field));
    return raw;
  }
  // Adds a field object (owned by the dataset); returns it. Raises
  // "Duplicate field name '%s'" when the name is taken.
  TField* AddFieldObject(std::unique_ptr<TField> field);
  // Takes a field out of the dataset and returns it; needs the dataset closed.
  std::unique_ptr<TField> RemoveField(TField* field);
  // The fields named in "A;B" in order; "Field '%s' not found" otherwise.
  std::vector<TField*> GetFieldList(const std::string& names) const;
  std::vector<std::string> GetFieldNames() const;
  // Values of the named fields: one value, or an array for several names.
  Variant FieldValues(const std::string& names) const;
  void SetFieldValues(const std::string& names, const Variant& values);
  // Whether the fields were created from the field definitions at open
  // (they are then destroyed at close).
  bool DefaultFields() const { return defaultFields_; }
  // Brings FieldDefs up to date from the dataset's structure.
  void UpdateFieldDefs();

  // ---- state ----
  bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
  void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }
  bool Modified() const { return modified_; }
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return activeRecord_ >= recordCount_; }
  bool CanModify() { return GetCanModify(); }
  bool AutoCalcFields() const { return autoCalcFields_; }
  void SetAutoCalcFields(bool value) { autoCalcFields_ = value; }
  virtual int RecordCount();
  int RecNo() { return GetRecNo(); }
  void SetRecNo(int value) { SetRecNoImpl(value); }
  // Number of record buffers in the window (the largest link's, at least 1).
  int BufferCount() const { return bufferCount_; }
  bool ControlsDisabled() const { return disableCount_ != 0; }
  // Stops notifying data sources until the matching EnableControls, which
  // then reports one change (and the state change when the state moved).
  void DisableControls();
  void EnableControls();
  int BlockReadSize() const { return blockReadSize_; }
  virtual void SetBlockReadSize(int value);

  // ---- navigation ----
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to distance records; returns how far it moved.
  int MoveBy(int distance);

  // ---- editing ----
  // Edit on an empty dataset inserts. Errors of the edit step go to OnEditError.
  void Edit();
  void Insert() { DoInsertAppend(false); }
  void Append() { DoInsertAppend(true); }
  // Stores the record. Raises "Dataset not in edit or insert mode" outside
  // those states (after asking controls for pending edits). Errors of the
  // store (the required-field check included) go to OnPostError.
  virtual void Post();
  // Abandons the edit or insert; does nothing in browse state.
  virtual void Cancel();
  // Deletes the active record (cancels an insert); "Cannot perform this
  // operation on an empty dataset" when empty. Errors go to OnDeleteError.
  void Delete();
  void Refresh();
  // Posts a modified edit, cancels an unmodified one, and lets controls
  // store their pending text first.
  void CheckBrowseMode();
  // Asks the controls to write their pending edits into the record.
  void UpdateRecord();
  // Sets every field of the edited record to null.
  void ClearFields();
  // Insert or Append, then assign the values to the fields in order
  // (Null clears, Empty leaves a field alone), then Post.
  void InsertRecord(const std::vector<Variant>& values);
  void AppendRecord(const std::vector<Variant>& values);

  // ---- bookmarks ----
  // The active record's bookmark; empty when there is no current record.
  TBookmark GetBookmark();
  // Makes the bookmarked record active (centred in the window); "Record not
  // found" when it no longer exists. An empty bookmark does nothing.
  void GotoBookmark(const TBookmark& bookmark);
  bool BookmarkAvailable();
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // -1, 0 or 1; an empty bookmark sorts after any other (1 when only the
  // first is empty, -1 when only the second is).
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // ---- searching and filtering ----
  // Makes the first record whose named fields match the values active;
  // returns whether one was found (the position stays otherwise).
  virtual bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options);
  // The values of resultFields of the first record matching the key
  // values, Null when none matches. The active record does not move.
  virtual Variant Lookup(const std::string& keyFields, const Variant& keyValues, const std::string& resultFields);
  // Whether a field value matches a search key: null matches null; with
  // partial, a string value matches a string key it begins with.
  static bool ValueMatches(const Variant& fieldValue, const Variant& key, bool caseInsensitive, bool partial);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const { return found_; }
  const std::string& Filter() const { return filterText_; }
  void SetFilter(const std::string& text) { SetFilterText(text); }
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value);
  TFilterOptions FilterOptions() const { return filterOptions_; }
  virtual void SetFilterOptions(TFilterOptions options);
  // OnFilterRecord is a property: descendants rebuild their filters when it
  // changes, so it is set through SetOnFilterRecord.
  const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
  virtual void SetOnFilterRecord(TFilterRecordEvent handler);

  // ---- links ----
  // The dataset's master source, if it has one (detail datasets).
  virtual TDataSource* DataSource() const { return nullptr; }
  // Whether following masters from source leads back to this dataset.
  bool IsLinkedTo(const TDataSource* source) const;
  // Sends a data event to the dataset's sources and their links.
  virtual void DataEvent(TDataEvent event, intptr_t info);

  // ---- field data protocol (used by the fields) ----
  // Copies the field's native value from the buffer the state selects into
  // buffer (nullptr only asks); false for null or no current record.
  virtual bool GetFieldData(TField* field, void* buffer) = 0;
  virtual bool GetFieldData(int fieldNo, void* buffer);
  // Writes the native value (nullptr = null): runs the field's validation,
  // stores, and sends the field-change event. Raises in read-only states.
  virtual void SetFieldData(TField* field, const void* buffer) = 0;
  // A stream on the BLOB field of the current record; the caller owns it.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  virtual int GetBlobFieldData(int fieldNo, std::vector<uint8_t>& buffer);
  // Closes a BLOB the field holds open in the active buffer.
  virtual void CloseBlob(TField*) {}
  // Copies the cursor's current record into buffer; false when there is none.
  virtual bool GetCurrentRecord(TRecordBuffer buffer);
  // Rebuilds the window around the cursor's record. rmExact: the record
  // must exist ("Record not found"); rmCenter: centre it in the window.
  virtual void Resync(TResyncMode mode);
  virtual bool IsSequenced() { return true; }
  virtual bool GetIsIndexField(TField*) const { return false; }
  // Reads a field in a temporary state (old value, new value, ...).
  virtual Variant GetStateFieldValue(TDataSetState state, TField* field);
  virtual void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value);
  // Marks the cursor position unknown; the next operation repositions it.
  void CursorPosChanged() { currentRecord_ = -1; }
  // Puts the cursor on the active record.
  void UpdateCursorPos();
  // The buffer of the active record (nullptr without buffers).
  TRecordBuffer ActiveBuffer() const;
  // Called by definition collections after a reported change.
  virtual void DefChanged(TDefCollection*) {}

  // ---- events ----
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

protected:
  // ---- the buffer protocol, overridden by descendants ----
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, TBookmark& data);
  virtual void SetBookmarkData(TRecordBuffer buffer, const TBookmark& data);
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer);
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag);
  // Fetches into buffer; with doCheck, failures raise instead of returning grError.
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  virtual int GetRecordSize() { return 0; }
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append);
  virtual void InternalCancel() {}
  virtual void InternalClose() = 0;
  virtual void InternalDelete();
  virtual void InternalEdit() {}
  virtual void InternalFirst() = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark);
  // Called inside a catch block for exceptions that must not propagate.
  virtual void InternalHandleException();
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalInitRecord(TRecordBuffer) {}
  virtual void InternalInsert() {}
  virtual void InternalLast() = 0;
  virtual void InternalOpen() = 0;
  // The base step checks required fields; descendants call it first.
  virtual void InternalPost();
  virtual void InternalRefresh() {}
  virtual void InternalSetToRecord(TRecordBuffer buffer);
  virtual bool IsCursorOpen() const = 0;
  virtual void ClearCalcFields(TRecordBuffer) {}
  virtual bool GetCanModify() { return true; }
  virtual int GetRecNo() { return -1; }
  virtual void SetRecNoImpl(int) {}
  virtual int GetNextRecords();
  virtual int GetPriorRecords();
  virtual bool GetNextRecord();
  virtual bool GetPriorRecord();
  virtual bool FindRecord(bool restart, bool goForward);
  virtual void SetFilterText(const std::string& text);
  // Opening: InfoQuery only reads the structure (field definitions).
  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();
  // Fresh buffer for Insert/Append: InternalInitRecord, clear calculated
  // fields, bookmark flag inserted.
  virtual void InitRecord(TRecordBuffer buffer);
  // A new field of the platform's class for the type (nullptr if none).
  virtual std::unique_ptr<TField> CreateFieldForType(TFieldType type);
  virtual void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields);

  // Event wrappers; descendants extend them (a table copies master keys in
  // DoOnNewRecord before the handler runs).
  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
  virtual void DoAfterRefresh() { Fire(AfterRefresh); }
  virtual void DoOnCalcFields() { Fire(OnCalcFields); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }

  // ---- helpers for descendants ----
  TRecordBuffer Buffer(int index) const { return buffers_[index]; }
  // Records held in the window (0..BufferCount).
  int BufferedRecordCount() const { return recordCount_; }
  int ActiveRecord() const { return activeRecord_; }
  int CurrentRecord() const { return currentRecord_; }
  // The first buffer not holding a window record (the landing buffer).
  TRecordBuffer TempBuffer() const { return buffers_.empty() ? nullptr : buffers_[recordCount_]; }
  TRecordBuffer CalcBuffer() const { return calcBuffer_; }
  // Bytes of the calculated-field area: per calculated or lookup field one
  // null-flag byte and its DataSize.
  int CalcFieldsSize() const { return calcFieldsSize_; }
  // Reads / writes a calculated or lookup field in a calculated-field area.
  bool GetCalcFieldData(const TField* field, const uint8_t* calcArea, void* buffer) const;
  void SetCalcFieldData(const TField* field, uint8_t* calcArea, const void* buffer);
  void SetState(TDataSetState value);
  // Switches the state without notifying anyone; returns the previous one.
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  void SetModified(bool value) { modified_ = value; }
  void SetBof(bool value) { bof_ = value; }
  void SetEof(bool value) { eof_ = value; }
  void SetFound(bool value) { found_ = value; }
  void CheckActive() const;    // "Cannot perform this operation on a closed dataset"
  void CheckInactive() const;  // "Cannot perform this operation on an open dataset"
  void CheckCanModify();       // "Cannot modify a read-only dataset"
  // Runs an edit/post/delete step with the error event's fail/abort/retry.
  void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& errorEvent);
  // Field lifecycle: create from definitions, bind to the structure, destroy.
  void CreateFields();
  virtual void BindFields(bool binding);
  void DestroyFields();
  // Runs the info query when closed, else reads the definitions.
  virtual void InitFieldDefs();
  // Computes the calculated and lookup fields of buffer in the calc state.
  void GetCalcFields(TRecordBuffer buffer);
  virtual void CalculateFields(TRecordBuffer buffer);
  void FreeFieldBuffers();
  void ClearBuffers();
  void ActivateBuffers();
  // The fields that the required check must see filled.
  virtual void CheckRequiredFields();
  // Moves the buffer pointer at curIndex to newIndex, shifting those between.
  void MoveBuffer(int curIndex, int newIndex);
  // Resizes the window (0 frees all buffers).
  void SetBufferCount(int value);
  // Recomputes the window size from the links.
  void UpdateBufferCount();

private:
  friend class TDataSource;
  friend class TDataLink;
  friend class TField;
  friend class TFields;
  friend class TFieldDef;

  void Fire(const TDataSetNotifyEvent& event) {
    if (event)
      event(*this);
  }
  void PrepareNewField(TField& field, const std::string& fieldName, TFieldKind kind, int size);
  void DoInternalOpen();
  void OpenCursorComplete();
  void DoInsertAppend(bool append);
  void SetCurrentRecord(int index);
  void UpdateCalcFields();
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void SetBufListSize(int value);
  // The window invariants of the file comment (checked by asserts).
  bool BufferWindowHolds() const;

  TFormatSettings formatSettings_;
  TFieldDefs fieldDefs_;
  TFields fields_;
  std::vector<TDataSource*> dataSources_;
  std::vector<TRecordBuffer> buffers_;
  int bufferCount_ = 0;
  int recordCount_ = 0;
  int activeRecord_ = 0;
  int currentRecord_ = -1;
  TRecordBuffer calcBuffer_ = nullptr;
  int calcFieldsSize_ = 0;
  TDataSetState state_ = dsInactive;
  TDataSetState disableState_ = dsInactive;
  TDataEvent enableEvent_ = deDataSetChange;
  int disableCount_ = 0;
  int blockReadSize_ = 0;
  bool bof_ = true, eof_ = true;
  bool modified_ = false;
  bool found_ = false;
  bool defaultFields_ = false;
  bool internalOpenComplete_ = false;
  bool autoCalcFields_ = true;
  bool filtered_ = false;
  std::string filterText_;
  TFilterOptions filterOptions_ = 0;
  TFilterRecordEvent onFilterRecord_;
};

// True while the data set holds an edit or an insert.
inline bool InEdit(const TDataSet& dataSet) { return dataSet.State() == dsEdit || dataSet.State() == dsInsert; }

inline void OpenIfClosed(TDataSet& dataSet) {
  if (!dataSet.Active())
    dataSet.Open();
}

}  // namespace plat
