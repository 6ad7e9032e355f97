// TKESTRODatabase: the component face of one engine database: a directory of
// tables, the in-memory database "Memory", or a database of a server. It
// belongs to one session component, opens its directory through that
// session's engine session and runs the engine's transactions. Transaction
// is DESIGN's RAII guard over it. One thread at a time: the caller's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/KESTROSession.h"
#include "platform/data/Component.h"

namespace kestro {

class TDataDirectory;
class TDirectoryTransaction;
class TKESTROParams;
class TKESTROQuery;

class TKESTRODatabase : public plat::TCustomConnection, public TSessionNamed {
public:
  // Belongs to Owner when that is a session component, else to the default
  // session.
  explicit TKESTRODatabase(plat::TComponent* owner = nullptr);
  ~TKESTRODatabase() override;

  std::string EngineVersion() const;
  void SetEngineVersion(const std::string&) {}
  const std::string& DatabaseName() const { return databaseName_; }
  // "\" becomes "/"; closed only; a directory path is refused for a
  // component that is not temporary; unique in the session.
  void SetDatabaseName(const std::string& value);
  const std::string& Directory() const { return directory_; }
  // "\" becomes "/", a trailing separator goes; closed only.
  void SetDirectory(const std::string& value);
  const std::string& RemoteDatabase() const { return remoteDatabase_; }
  // "\" becomes "/", leading and trailing separators go; closed only.
  void SetRemoteDatabase(const std::string& value);
  bool KeepConnection() const { return keepConnection_; }
  // Switching it off with no users closes the database.
  void SetKeepConnection(bool value);
  bool KeepTablesOpen() const { return keepTablesOpen_; }
  void SetKeepTablesOpen(bool value);
  const std::string& SessionName() const override { return sessionName_; }
  void SetSessionName(const std::string& value) override;
  TKESTROSession& Session() const { return *session_; }

  // Closes every dataset of the database, the last registered first.
  void CloseDataSets();
  // A transaction over the listed tables (all tables when empty); raises
  // 10229 when a table cannot be locked in time, and nothing is started.
  virtual void StartTransaction(const std::vector<std::string>& tables = {});
  // Commits; with ForceFlush the files are also flushed to disk.
  virtual void Commit(bool forceFlush = true);
  virtual void Rollback();
  bool InTransaction() const;
  // Opens the database and runs Sql through Query (or through a query made
  // for the call and freed after) with this component's session and
  // database names and, when given, the values of Params; returns the
  // affected-row total. Raises what the run raises. Defined with the query
  // component (engine/query), which stands above this library: a program
  // that calls it links kestro_query.
  std::int32_t Execute(const std::string& sql, TKESTROParams* params = nullptr, TKESTROQuery* query = nullptr);

  // For the session and the datasets.
  TDataDirectory* EngineDirectory() const { return engineDirectory_; }
  bool Temporary() const { return temporary_; }
  int UserCount() const { return users_; }
  // True while the component closes its datasets on the way to closed.
  bool Disconnecting() const { return disconnecting_; }
  void AddUser() { ++users_; }
  void RemoveUser() { users_ = users_ > 0 ? users_ - 1 : 0; }
  // Makes a session-made component for a dataset's database name: a
  // directory path (or, remote, the server database) becomes its target.
  void MakeTemporary(const std::string& name, bool remote);
  // Moves the component into Session's list (nothing when it is there).
  void BindSession(TKESTROSession& session);
  // Told by a session component that is being freed.
  void SessionGone(TKESTROSession& session);
  // Wraps a directory that engine code opened (trigger handling): the
  // component is connected to it, named by its database name and path.
  // Closing an attached component only lets go of the directory.
  void AttachDirectory(TDataDirectory& directory);
  bool Attached() const { return attached_; }
  static std::string NormalizeName(const std::string& name);
  // Whether a database name is a directory path (":", "/" or "\" in it).
  static bool IsDirectoryPath(const std::string& name);

protected:
  void DoConnect() override;
  void DoDisconnect() override;
  bool GetConnected() const override { return engineDirectory_ != nullptr; }
  void Loaded() override;
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

private:
  void CheckClosed() const;
  void CheckConnected() const;
  void CheckUniqueName(const std::string& name);

  TKESTROSession* session_ = nullptr;
  TDataDirectory* engineDirectory_ = nullptr;
  std::string databaseName_, directory_, remoteDatabase_, sessionName_;
  bool keepConnection_ = true;
  bool keepTablesOpen_ = false;
  bool temporary_ = false;
  bool disconnecting_ = false;
  bool attached_ = false;
  int users_ = 0;
};

// Every change that touches several tables goes through this guard: it
// starts a transaction on Database (over Tables, or all tables) and rolls it
// back when it ends without Commit; a transaction already running is joined
// and left to its owner.
class TTransaction {
public:
  explicit TTransaction(TKESTRODatabase& database, const std::vector<std::string>& tables = {});
  ~TTransaction();
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;

  // Commits with the files flushed to disk (nothing for a joined transaction).
  void Commit();

private:
  std::unique_ptr<TDirectoryTransaction> guard_;
};

}  // namespace kestro
