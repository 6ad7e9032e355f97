// The current record of a trigger or edit-error event. TKESTRORecord is the
// object an engine cursor keeps for its events (made on the first one, freed
// with the cursor); its TKESTRORecordDataSet shows the one record the engine
// is inserting, updating or deleting, straight from the engine's record
// images, and in a before-trigger lets the handler change the record that
// the engine then writes. Neither allocates a record buffer of its own.
// Used only on the thread of the engine operation that fired the event.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/components/KESTRODataSet.h"
#include "engine/core/tables/DataDirectory.h"

namespace kestro {

class TKESTRORecordDataSet : public TKESTROBaseDataSet {
public:
  explicit TKESTRORecordDataSet(plat::TComponent* owner = nullptr);
  // Closes the dataset; the cursor is the engine's and stays.
  ~TKESTRORecordDataSet() override;

  // Stores the record the dataset shows: Cursor (not owned), the engine's
  // number of the record (-1 before it is stored), whether fields are
  // numbered as in the table, and the two engine images it reads (Old in
  // the old-value state) and writes (Current). Nothing is copied.
  void SetRecord(TDataCursor& cursor, std::int32_t recordNumber, bool tableNumbering, std::uint8_t* oldRecord,
                 std::uint8_t* currentRecord);

  bool TableFieldNumbering() const override { return tableNumbering_; }
  // The old image in the old-value state, else the current one.
  bool ActiveRecordBuffer(plat::TRecordBuffer& buffer) override;
  // 0 before the record, 1 on it, 2 after it.
  std::int32_t Position() const { return position_; }
  int IndexKeyFieldCount() const { return keyFieldCount_; }

  // ---- platform operations ----
  int RecordCount() override { return 1; }
  bool GetFieldData(plat::TField* field, void* buffer) override;
  // Only in the edit, insert and set-key states, into the current image.
  void SetFieldData(plat::TField* field, const void* buffer) override;
  // Writes in the old-value state are ignored.
  void SetStateFieldValue(plat::TDataSetState state, plat::TField* field, const plat::Variant& value) override;
  bool GetIsIndexField(plat::TField* field) const override;

protected:
  // Every buffer the platform asks for is the current image; none is freed.
  plat::TRecordBuffer AllocRecordBuffer() override { return current_; }
  void FreeRecordBuffer(plat::TRecordBuffer& buffer) override { buffer = nullptr; }
  plat::TGetResult GetRecord(plat::TRecordBuffer buffer, plat::TGetMode mode, bool doCheck) override;
  int GetRecordSize() override;
  int GetRecNo() override { return recordNumber_; }
  bool GetCanModify() override { return true; }
  bool IsCursorOpen() const override { return cursor_ != nullptr; }
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  void InternalFirst() override { position_ = 0; }
  void InternalLast() override { position_ = 2; }
  void InternalRefresh() override { position_ = 1; }
  // The engine stores, keeps and deletes the record: none of these does.
  void InternalPost() override {}
  void InternalDelete() override {}
  void InternalAddRecord(plat::TRecordBuffer, bool) override {}
  void InternalInitRecord(plat::TRecordBuffer) override {}
  void InternalGotoBookmark(const plat::TBookmark&) override {}
  void InternalSetToRecord(plat::TRecordBuffer) override {}
  void GetBookmarkData(plat::TRecordBuffer, plat::TBookmark& data) override { data.clear(); }
  void SetBookmarkData(plat::TRecordBuffer, const plat::TBookmark&) override {}

private:
  void LoadKeyFields();

  bool tableNumbering_ = false;
  std::int32_t position_ = 0;
  int keyFieldCount_ = 0;
  std::uint16_t keyFields_[128] = {};
  std::int32_t recordNumber_ = -1;
  std::uint8_t* current_ = nullptr;
  std::uint8_t* old_ = nullptr;
};

class TKESTRORecord : public TDatasetObject {
public:
  TKESTRORecord();
  ~TKESTRORecord() override;
  TKESTRORecord(const TKESTRORecord&) = delete;
  TKESTRORecord& operator=(const TKESTRORecord&) = delete;

  // Owned by the record, freed with it.
  TKESTRORecordDataSet& RecordDataSet() const { return *dataSet_; }

  // Stores the five values in the record dataset, then refreshes it when it
  // is open and opens it otherwise.
  void BindRecord(TDataCursor& cursor, std::int32_t recordNumber, bool tableNumbering, std::uint8_t* oldRecord,
                  std::uint8_t* currentRecord);
  // The record dataset enters the edit state.
  void BeginRecordEdit();
  // In the edit state only: posts when a field was changed, else cancels.
  // Neither touches the engine: the changes are in its image already.
  void EndRecordEdit();
  bool IsRecordEditing() const;

private:
  std::unique_ptr<TKESTRORecordDataSet> dataSet_;
};

}  // namespace kestro
