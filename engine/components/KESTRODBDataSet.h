// TKESTRODBDataSet: the dataset that names its database and session. It
// holds the database component open exactly while some reason needs it:
// each reason is a bit of SetDBFlag; the first bit set opens the database
// through the session (a directory path gets a temporary component), the
// last bit cleared gives it back. One thread at a time: the caller's.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "engine/components/KESTRODataSet.h"
#include "engine/components/KESTROSession.h"
#include "engine/library/system/CleanUp.h"

namespace kestro {

class TKESTRODatabase;

// The reasons a dataset holds its database (bits of SetDBFlag).
enum TDBFlag {
  dbfOpened = 0,     // the dataset is open
  dbfPrepared = 1,   // a query is prepared
  dbfExecuting = 3,  // a table operation runs
  dbfFieldList = 4,  // field definitions are read from the table
  dbfIndexList = 5,  // index definitions are read from the table
  dbfProvider = 6,   // a provider transaction or statement runs
};

class TKESTRODBDataSet : public TKESTRODataSet, public TSessionNamed {
public:
  using TKESTRODataSet::TKESTRODataSet;
  ~TKESTRODBDataSet() override;

  const std::string& DatabaseName() const { return databaseName_; }
  // "\" becomes "/". A new name needs the dataset closed (the platform's
  // closed-dataset error) and no database held ("Cannot perform this
  // operation on an open database").
  void SetDatabaseName(const std::string& value);
  const std::string& SessionName() const override { return sessionName_; }
  // A new name needs the dataset closed.
  void SetSessionName(const std::string& value) override;

  // The database component while any flag is set, else null.
  TKESTRODatabase* Database() const { return database_; }
  std::uint16_t DBFlags() const { return dbFlags_; }
  // Sets or clears reason Bit (0..15; others are ignored and answer false);
  // returns whether it was set before. Setting the first bit opens the
  // database (its open errors pass on and no bit is set); clearing the last
  // gives it back.
  virtual bool SetDBFlag(int bit, bool value);
  // Runs Body with reason Bit held; the reason is given back afterwards
  // (also on error) unless it was held before. Returns Body's result.
  template <typename F>
  auto WithDBFlag(int bit, F&& body) {
    const bool held = SetDBFlag(bit, true);
    auto release = [&] {
      if (!held)
        SetDBFlag(bit, false);
    };
    try {
      if constexpr (std::is_void_v<decltype(body())>) {
        body();
        release();
      } else {
        auto result = body();
        release();
        return result;
      }
    } catch (...) {
      DropDuringUnwind(release);
      throw;
    }
  }
  // The platform's Close (a query also unprepares).
  virtual void CloseDataSet() { Close(); }

protected:
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  // A query drops its prepared statement before a name changes.
  virtual void UnprepareForNameChange() {}

private:
  void BindSessionForDatabase();
  std::uint16_t dbFlags_ = 0;
  TKESTRODatabase* database_ = nullptr;
  std::string databaseName_;
  std::string sessionName_;
};

}  // namespace kestro
