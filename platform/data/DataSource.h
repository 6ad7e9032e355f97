// Data sources and data links: how controls, grids and detail datasets see a
// dataset. A TDataSource connects one dataset to any number of links and
// raises OnDataChange, OnStateChange and OnUpdateData. A TDataLink sees a
// window of BufferCount buffered records (its ActiveRecord indexes that
// window) and is told of changes through virtual methods whose defaults call
// the On... callbacks. TFieldDataLink binds one field; TMasterDataLink makes
// a detail dataset follow its master. Links and sources detach themselves
// when destroyed; a dataset detaches its sources when destroyed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/data/DataTypes.h"

namespace plat {

class TDataSet;
class TDataLink;
class TDataSource;
class TField;

using TDataChangeEvent = std::function<void(TDataSource& sender, TField* field)>;
using TDataSourceNotifyEvent = std::function<void(TDataSource& sender)>;

// A copy of a short list of sources or links, to walk while their handlers
// may detach them. A notice goes out at every record a report or a grid
// moves over, so a short list is copied in place, not on the heap.
template <typename T>
class TPointerSnapshot {
public:
  explicit TPointerSnapshot(const std::vector<T*>& list) : size_(list.size()) {
    if (size_ <= kInPlace)
      std::copy(list.begin(), list.end(), inPlace_);
    else
      heap_ = list;
  }
  T* const* begin() const { return size_ <= kInPlace ? inPlace_ : heap_.data(); }
  T* const* end() const { return begin() + size_; }

private:
  static constexpr std::size_t kInPlace = 4;
  std::size_t size_;
  T* inPlace_[kInPlace];
  std::vector<T*> heap_;
};

class TDataSource {
public:
  TDataSource() = default;
  explicit TDataSource(TDataSet* dataSet) { SetDataSet(dataSet); }
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  TDataSet* DataSet() const { return dataSet_; }
  // Connects the dataset; refuses one whose master chain leads back to this
  // source ("Circular data links are not allowed", named after the source).
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  // Whether a control's first keystroke may put the dataset into edit state.
  bool AutoEdit() const { return autoEdit_; }
  void SetAutoEdit(bool value) { autoEdit_ = value; }
  // The dataset's state as the links see it (inactive while disabled).
  TDataSetState State() const { return state_; }
  // Puts a browsing dataset into edit state when AutoEdit is set.
  void Edit();
  // Whether dataSet, following its masters, reaches this source.
  bool IsLinkedTo(const TDataSet* dataSet) const;
  int DataLinkCount() const { return static_cast<int>(links_.size()); }

  // A field changed (field set) or the record or window changed (nullptr).
  TDataChangeEvent OnDataChange;
  TDataSourceNotifyEvent OnStateChange;
  // The dataset asks controls to write pending edits (before a post).
  TDataSourceNotifyEvent OnUpdateData;

private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, intptr_t info);
  void NotifyDataLinks(TDataEvent event, intptr_t info);
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);
  void UpdateState();

  std::string name_;
  TDataSet* dataSet_ = nullptr;
  std::vector<TDataLink*> links_;
  bool enabled_ = true;
  bool autoEdit_ = true;
  TDataSetState state_ = dsInactive;
};

class TDataLink {
public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  // The source is enabled and its dataset open.
  bool Active() const { return active_; }
  // The dataset is in edit, insert or set-key state (and the link may write).
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);

  // Size of the link's window (a grid's rows); the dataset keeps at least
  // as many record buffers as its largest link asks for.
  int BufferCount() const { return bufferCount_; }
  void SetBufferCount(int value);
  // Row of the active record within the link's window (0 when inactive).
  int ActiveRecord() const;
  // Makes row `value` of the window the dataset's active record, so its
  // fields read that row; the caller restores the previous row.
  void SetActiveRecord(int value);
  // Rows the window holds now (up to BufferCount).
  int RecordCount() const;
  // Puts the dataset into edit state through the source; returns Editing.
  bool Edit();
  // Runs UpdateData under a guard against re-entry.
  void UpdateRecord();
  bool Bof() const;
  bool Eof() const;
  int MoveBy(int distance);

  // Callbacks the default handlers call.
  std::function<void()> OnActiveChanged;
  std::function<void()> OnCheckBrowseMode;
  std::function<void()> OnDataSetChanged;
  std::function<void(int distance)> OnDataSetScrolled;
  std::function<void()> OnEditingChanged;
  std::function<void()> OnLayoutChanged;
  std::function<void(TField* field)> OnRecordChanged;
  std::function<void()> OnUpdateData;
  std::function<void(TField* field, bool& handled)> OnFocusControl;

protected:
  virtual void ActiveChanged();
  virtual void CheckBrowseMode();
  // Default: OnDataSetChanged, else RecordChanged(nullptr).
  virtual void DataSetChanged();
  // The window moved by distance rows (positive: towards later records).
  // Default: OnDataSetScrolled, else DataSetChanged.
  virtual void DataSetScrolled(int distance);
  virtual void EditingChanged();
  virtual void FocusControl(TField* field, bool& handled);
  // Default: OnLayoutChanged, else DataSetChanged.
  virtual void LayoutChanged();
  virtual void RecordChanged(TField* field);
  virtual void UpdateData();

private:
  friend class TDataSource;
  friend class TDataSet;
  void DataEvent(TDataEvent event, intptr_t info);
  void SetActive(bool value);
  void SetEditing(bool value);
  void UpdateState();
  void UpdateRange();

  TDataSource* source_ = nullptr;
  int firstRecord_ = 0;
  int bufferCount_ = 1;
  bool active_ = false;
  bool editing_ = false;
  bool readOnly_ = false;
  bool updating_ = false;
};

// Binds one field of the source's dataset, for data-aware controls.
class TFieldDataLink : public TDataLink {
public:
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name);
  // The bound field while the dataset is open, else nullptr.
  TField* Field() const { return field_; }
  // Whether the field may be written now.
  bool CanModify() const;
  // The control changed its text: remember to write it in UpdateData.
  void Modified() { modified_ = true; }
  bool IsModified() const { return modified_; }
  // Throws away the control's change by reloading the value.
  void Reset() { RecordChanged(nullptr); }

  std::function<void()> OnDataChange;  // reload the control from the field
  std::function<void()> OnEditingChange;
  std::function<void()> OnUpdateData;  // write the control's value to the field
  std::function<void()> OnActiveChange;
  std::function<void()> OnFocusRequest;  // the field asked for the focus

protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void FocusControl(TField* field, bool& handled) override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;

private:
  void UpdateField();
  std::string fieldName_;
  TField* field_ = nullptr;
  bool modified_ = false;
};

// A link that belongs to a detail dataset.
class TDetailDataLink : public TDataLink {
public:
  virtual TDataSet* DetailDataSet() const { return nullptr; }
};

// The link of a detail dataset to its master source: it keeps the master's
// fields named by FieldNames and calls OnMasterChange when the master moves
// or one of those fields changes, OnMasterDisable when the master closes.
class TMasterDataLink : public TDetailDataLink {
public:
  explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}
  TDataSet* DetailDataSet() const override { return detail_; }
  const std::string& FieldNames() const { return fieldNames_; }
  void SetFieldNames(const std::string& names);
  // The master's fields named by FieldNames (empty while inactive).
  const std::vector<TField*>& Fields() const { return fields_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;

private:
  TDataSet* detail_;
  std::string fieldNames_;
  std::vector<TField*> fields_;
};

}  // namespace plat
