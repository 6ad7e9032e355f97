// What the lock file and the shared open tables ask of the database directory
// and the session above them. TDataDirectory and TDataSession implement these
// interfaces; tests use small fakes. Calls come from the session's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestro {

class TDataDirectoryLocks;
class TDataPassword;
class TKeptMasterJournal;

// The session a directory belongs to: its lock timing, change detection and
// flush settings, and its table passwords.
class TSessionContext {
public:
  virtual ~TSessionContext() = default;

  // A remote session opens no files and takes no locks here: the server does.
  virtual bool IsRemote() const = 0;
  // Retries (so LockRetryCount + 1 tries) and the wait between them in
  // milliseconds, for record locks, the table lock and semaphores.
  virtual std::uint8_t LockRetryCount() const = 0;
  virtual std::uint16_t LockWaitTime() const = 0;
  virtual bool StrictChangeDetection() const = 0;
  virtual bool ForceBufferFlush() const = 0;

  // The session password with exactly this text (case-sensitive), or null.
  // The session owns it.
  virtual TDataPassword* FindPassword(std::string_view text) = 0;
  // The session password whose key deciphers the 16 stored bytes into its
  // own digest, or null. The session owns it.
  virtual TDataPassword* FindPasswordByDigest(const std::uint8_t* stored) = 0;
  // Adds a password to the session's list (nothing when it is there).
  virtual void AddPassword(std::string_view text) = 0;
  // The application's password hook: whether to look again (it normally
  // adds a password first). False without a hook.
  virtual bool AskPassword() = 0;
  // The session's folder for its own files (ending in '/'), where a
  // transaction that outgrows the cache keeps its changed blocks; empty:
  // the system's temporary folder.
  virtual std::string SpillDirectory() const { return {}; }
};

// One open database directory of a session.
class TDirectoryContext {
public:
  virtual ~TDirectoryContext() = default;

  // The directory path ending in '/', empty for "Memory" without a path.
  virtual std::string GetPath() const = 0;
  // The in-memory database: every file lives in the memory registry.
  virtual bool IsMemory() const = 0;
  // The name error texts give the database.
  virtual std::string GetDatabaseName() const = 0;
  // The directory's table names (data files without extension) in the order
  // the directory lists them. Clears Names first.
  virtual void GetTableNames(std::vector<std::string>& names) = 0;
  // Table files stay open when their last user closes them.
  virtual bool KeepTablesOpen() const = 0;
  // The running transaction names its tables (restricted) rather than
  // taking the whole directory.
  virtual bool RestrictedTransaction() const = 0;
  // The directory's lock file; null in a remote session.
  virtual TDataDirectoryLocks* Locks() = 0;
  virtual TSessionContext& Session() = 0;
  // The master journal its commits over several tables keep from one to
  // the next; null: each makes its own.
  virtual TKeptMasterJournal* KeptMaster() { return nullptr; }
};

}  // namespace kestro
