// Data sources, data links, field links and master links. A link's window
// is firstRecord_ .. firstRecord_ + BufferCount - 1 in its dataset's buffer
// ring; it is kept around the active record as the dataset scrolls.
#include "platform/data/DataSource.h"

#include <algorithm>

#include "platform/data/DataMessages.h"
#include "platform/data/DataSet.h"

namespace plat {

// ---- TDataSource ----

TDataSource::~TDataSource() {
  // Links outlive the source: tell them, so field links drop their fields.
  std::vector<TDataLink*> links = links_;
  // Each link loses its source_ before its state is refreshed, so it reads dsInactive and closes
  // itself, and its own destructor will not call back into this source.
  links_.clear();
  for (TDataLink* link : links) {
    link->source_ = nullptr;
    link->UpdateState();
  }
  if (dataSet_)
    dataSet_->RemoveDataSource(this);
  dataSet_ = nullptr;
}

// Climbs the master chain: dataset, its master source, that source's dataset, and so on. It ends
// at a dataset with no master source or a source with no dataset. If detail D takes its master
// from this source, IsLinkedTo(D) is true at the first step, while null gives false.
bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
  while (dataSet) {
    TDataSource* source = dataSet->DataSource();
    if (!source)
      break;
    if (source == this)
      return true;
    dataSet = source->DataSet();
  }
  return false;
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_)
    return;
  // The check runs before anything is changed, and DatabaseError throws, so a refused dataset
  // leaves the old connection in place. Null passes the check, which is how a source is
  // disconnected.
  if (IsLinkedTo(dataSet))
    DatabaseError(msg::CircularDataLink, name_);
  if (dataSet_)
    dataSet_->RemoveDataSource(this);
  dataSet_ = dataSet;
  if (dataSet_)
    dataSet_->AddDataSource(this);
  UpdateState();
}

void TDataSource::SetEnabled(bool value) {
  if (enabled_ == value)
    return;
  enabled_ = value;
  UpdateState();
}

void TDataSource::Edit() {
  // state_ is dsInactive while the source is disabled, so a disabled source does not start an
  // edit.
  if (autoEdit_ && state_ == dsBrowse && dataSet_)
    dataSet_->Edit();
}

void TDataSource::UpdateState() {
  TDataSetState value = enabled_ && dataSet_ ? dataSet_->State() : dsInactive;
  if (state_ == value)
    return;
  TDataSetState prior = state_;
  // Stored before the links are told, because they work out their own active and editing flags
  // from State().
  state_ = value;
  NotifyDataLinks(deUpdateState, 0);
  if (OnStateChange)
    OnStateChange(*this);
  // Leaving dsInactive means there is a record to show for the first time, so listeners also get a
  // data change. Other transitions, such as dsBrowse to dsEdit, raise only the state change.
  if (prior == dsInactive && OnDataChange)
    OnDataChange(*this, nullptr);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  // Handled ahead of the enabled test, since UpdateState allows for a disabled source itself by
  // computing dsInactive.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!enabled_)
    return;
  NotifyDataLinks(event, info);
  switch (event) {
    case deFieldChange:
      if (OnDataChange)
        OnDataChange(*this, reinterpret_cast<TField*>(info));
      break;
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (OnDataChange)
        OnDataChange(*this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData)
        OnUpdateData(*this);
      break;
    default:
      break;
  }
}

void TDataSource::NotifyDataLinks(TDataEvent event, intptr_t info) {
  // Multi-row links (grids) first, so single-field controls see a settled window.
  const TPointerSnapshot<TDataLink> links(links_);
  for (TDataLink* link : links)
    if (link->bufferCount_ > 1 && std::find(links_.begin(), links_.end(), link) != links_.end())
      link->DataEvent(event, info);
  for (TDataLink* link : links)
    if (link->bufferCount_ <= 1 && std::find(links_.begin(), links_.end(), link) != links_.end())
      link->DataEvent(event, info);
}

void TDataSource::AddDataLink(TDataLink* link) {
  // The link has to be in the list before the dataset recounts, or its window size would be left
  // out of the buffer count.
  links_.push_back(link);
  if (dataSet_)
    dataSet_->UpdateBufferCount();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  if (dataSet_)
    dataSet_->UpdateBufferCount();
}

// ---- TDataLink ----

TDataLink::~TDataLink() {
  // Only detaches, without UpdateState: the derived part is already destroyed here, so its
  // overrides could no longer be reached.
  if (source_)
    source_->RemoveDataLink(this);
  source_ = nullptr;
}

TDataSet* TDataLink::DataSet() const { return source_ ? source_->DataSet() : nullptr; }

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == source_)
    return;
  // Leaving the old source is completed first: with source_ null the link turns inactive and its
  // handlers run. Moving between two open sources therefore raises ActiveChanged twice, once off
  // and once on.
  if (source_) {
    source_->RemoveDataLink(this);
    source_ = nullptr;
    UpdateState();
  }
  if (source) {
    source_ = source;
    source->AddDataLink(this);
    UpdateState();
  }
}

void TDataLink::SetReadOnly(bool value) {
  if (readOnly_ == value)
    return;
  readOnly_ = value;
  UpdateState();
}

// Activity is settled before editing, so when a dataset opens, a field link has looked up its
// field before EditingChanged is raised for the new state. A read-only link stays out of editing
// whatever the state.
void TDataLink::UpdateState() {
  TDataSetState s = source_ ? source_->State() : dsInactive;
  SetActive(s != dsInactive);
  SetEditing((s == dsEdit || s == dsInsert || s == dsSetKey) && !readOnly_);
}

void TDataLink::SetActive(bool value) {
  if (active_ == value)
    return;
  active_ = value;
  // The window is placed before ActiveChanged, so handlers can already use ActiveRecord and
  // RecordCount. Closing resets it, and the next opening starts from row 0.
  if (value)
    UpdateRange();
  else
    firstRecord_ = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (editing_ == value)
    return;
  editing_ = value;
  EditingChanged();
}

void TDataLink::SetBufferCount(int value) {
  if (value < 1)
    value = 1;
  if (bufferCount_ == value)
    return;
  bufferCount_ = value;
  // The dataset adjusts its buffers first, because UpdateRange works from the record count and
  // active record that result.
  if (TDataSet* ds = DataSet())
    ds->UpdateBufferCount();
  if (active_)
    UpdateRange();
}

// Moves the window as little as possible so that it holds the active record and, where it can,
// stays full. With 10 records, active record 7 and 4 rows, firstRecord_ must lie in 4..6, so 0
// becomes 4 and 5 stays.
void TDataLink::UpdateRange() {
  TDataSet* ds = DataSet();
  if (!ds)
    return;
  int minFirst = std::max(0, ds->activeRecord_ - bufferCount_ + 1);
  int maxFirst = std::min(std::max(0, ds->recordCount_ - bufferCount_), ds->activeRecord_);
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires.
  firstRecord_ = std::clamp(firstRecord_, minFirst, std::max(minFirst, maxFirst));
}

int TDataLink::ActiveRecord() const {
  TDataSet* ds = DataSet();
  // In dsSetKey the link shows a single row of key values, so the row is 0 here and RecordCount
  // gives 1.
  if (!active_ || !ds || source_->State() == dsSetKey)
    return 0;
  return ds->activeRecord_ - firstRecord_;
}

void TDataLink::SetActiveRecord(int value) {
  TDataSet* ds = DataSet();
  if (!active_ || !ds || source_->State() == dsSetKey)
    return;
  // Turns a window row into a buffer index: row 2 with firstRecord_ 3 is buffer 5. An index
  // outside the buffers is ignored without an error.
  int index = value + firstRecord_;
  if (index >= 0 && index < static_cast<int>(ds->buffers_.size()))
    ds->activeRecord_ = index;
}

int TDataLink::RecordCount() const {
  TDataSet* ds = DataSet();
  if (!active_ || !ds)
    return 0;
  if (source_->State() == dsSetKey)
    return 1;
  // Counts the records from the window's start, up to its size: 3 records in a window of 5 rows
  // starting at 0 give 3.
  return std::clamp(ds->recordCount_ - firstRecord_, 0, bufferCount_);
}

bool TDataLink::Edit() {
  if (!readOnly_ && !editing_ && source_)
    source_->Edit();
  // The source's Edit returns nothing; editing_ is updated by the state event that comes back
  // through UpdateState, so the result tells whether the edit really began.
  return editing_;
}

void TDataLink::UpdateRecord() {
  // While this is set, DataEvent holds back RecordChanged, so a field written by UpdateData does
  // not reload the control in the middle of the write. It is cleared on an exception too, or the
  // link would stay deaf to later changes.
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

bool TDataLink::Bof() const { return DataSet() ? DataSet()->Bof() : true; }
bool TDataLink::Eof() const { return DataSet() ? DataSet()->Eof() : true; }
int TDataLink::MoveBy(int distance) { return DataSet() ? DataSet()->MoveBy(distance) : 0; }

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  // Zero info closes the link whatever the source's state; nonzero info takes the state from the
  // source again.
  if (event == deDisabledStateChange) {
    if (info)
      UpdateState();
    else
      SetActive(false);
    return;
  }
  if (!active_)
    return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_)
        RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      // The scroll's info moves the window along with the buffers, and UpdateRange then corrects
      // it. The handler gets only that correction: with 5 records, 3 rows, firstRecord_ 2, active
      // record 4 and info -1, the start goes to 1 and back to 2, so the distance is 1.
      int shift = event == deDataSetScroll ? static_cast<int>(info) : 0;
      firstRecord_ += shift;
      int before = firstRecord_;
      UpdateRange();
      if (event == deDataSetChange)
        DataSetChanged();
      else if (event == deDataSetScroll)
        DataSetScrolled(firstRecord_ - before);
      else
        LayoutChanged();
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl: {
      auto* request = reinterpret_cast<TFocusRequest*>(info);
      // The request is shared by the links, so once one sets Handled the later ones leave it
      // alone.
      if (request && !request->Handled)
        FocusControl(request->Field, request->Handled);
      break;
    }
    default:
      break;
  }
}

void TDataLink::ActiveChanged() {
  if (OnActiveChanged)
    OnActiveChanged();
}

void TDataLink::CheckBrowseMode() {
  if (OnCheckBrowseMode)
    OnCheckBrowseMode();
}

void TDataLink::DataSetChanged() {
  if (OnDataSetChanged)
    OnDataSetChanged();
  else
    RecordChanged(nullptr);
}

// Without handlers a scroll falls through DataSetChanged to RecordChanged(nullptr), which is how a
// one-field link reloads when the active record moves.
void TDataLink::DataSetScrolled(int distance) {
  if (OnDataSetScrolled)
    OnDataSetScrolled(distance);
  else
    DataSetChanged();
}

void TDataLink::EditingChanged() {
  if (OnEditingChanged)
    OnEditingChanged();
}

void TDataLink::FocusControl(TField* field, bool& handled) {
  if (OnFocusControl)
    OnFocusControl(field, handled);
}

void TDataLink::LayoutChanged() {
  if (OnLayoutChanged)
    OnLayoutChanged();
  else
    DataSetChanged();
}

void TDataLink::RecordChanged(TField* field) {
  if (OnRecordChanged)
    OnRecordChanged(field);
}

void TDataLink::UpdateData() {
  if (OnUpdateData)
    OnUpdateData();
}

// ---- TFieldDataLink ----

void TFieldDataLink::SetFieldName(const std::string& name) {
  if (fieldName_ == name)
    return;
  fieldName_ = name;
  UpdateField();
}

// An inactive link or an empty name gives null, so the field pointer is dropped when the dataset
// closes. A new binding is stored before the handlers run, so that they read the new field.
void TFieldDataLink::UpdateField() {
  TField* field = nullptr;
  if (Active() && !fieldName_.empty())
    field = DataSet()->FieldByName(fieldName_);
  if (field != field_) {
    field_ = field;
    EditingChanged();
    RecordChanged(nullptr);
  }
}

bool TFieldDataLink::CanModify() const { return !ReadOnly() && field_ && field_->CanModify(); }

void TFieldDataLink::ActiveChanged() {
  UpdateField();
  if (OnActiveChange)
    OnActiveChange();
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange)
    OnEditingChange();
}

void TFieldDataLink::FocusControl(TField* field, bool& handled) {
  // Without OnFocusRequest the request stays unhandled and another link may take it.
  if (field && field == field_ && OnFocusRequest) {
    OnFocusRequest();
    handled = true;
  }
}

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::RecordChanged(TField* field) {
  if (field == nullptr || field == field_) {
    if (OnDataChange)
      OnDataChange();
    // Cleared after the reload, since a handler that sets the control's text may itself call
    // Modified.
    modified_ = false;
  }
}

void TFieldDataLink::UpdateData() {
  if (!modified_)
    return;
  // If the handler throws, modified_ stays set and the user's change is still pending for the next
  // attempt.
  if (field_ && OnUpdateData)
    OnUpdateData();
  modified_ = false;
}

// ---- TMasterDataLink ----

void TMasterDataLink::SetFieldNames(const std::string& names) {
  if (fieldNames_ == names)
    return;
  fieldNames_ = names;
  ActiveChanged();
}

// Looks the master fields up again, then tells an open detail: a change if there are fields to
// follow, a disable if the master is inactive or the list is empty. A closed detail is not told.
void TMasterDataLink::ActiveChanged() {
  fields_.clear();
  if (Active()) {
    try {
      fields_ = DataSet()->GetFieldList(fieldNames_);
    } catch (...) {
      fields_.clear();
      throw;
    }
  }
  if (detail_ && detail_->Active()) {
    if (Active() && !fields_.empty()) {
      if (OnMasterChange)
        OnMasterChange();
    } else if (OnMasterDisable) {
      OnMasterDisable();
    }
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_ && detail_->Active())
    detail_->CheckBrowseMode();
}

// A layout change may replace field objects, so the stored pointers are fetched again.
void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

void TMasterDataLink::RecordChanged(TField* field) {
  if (!DataSource() || DataSource()->State() == dsSetKey || !detail_ || !detail_->Active() || fields_.empty())
    return;
  // Null stands for the whole record. A change to a field outside fields_ cannot affect which
  // detail rows belong to the master, so it is ignored.
  if (field == nullptr || std::find(fields_.begin(), fields_.end(), field) != fields_.end())
    if (OnMasterChange)
      OnMasterChange();
}

}  // namespace plat
