// The stand-in database server for remote tests: a child process that
// listens on 127.0.0.1 only and serves any number of client connections at
// once, each on its own thread, over a local engine of its own. It speaks
// the server side of the remote protocol for connecting, reconnecting (the
// session id, client text and client value must match), login, logout and
// ping (the last two unanswered), session parameters and passwords, the
// server start (only logged), database names, directories and
// transactions, and the cursor requests
// (create, open, navigation, bookmarks, find, locate, ranges, refresh,
// text-index parameters, data header, record posts with their BLOBs, BLOB
// opens and frees, flushes, table and record locks, semaphores, indexes,
// table creation, deletion, renaming and emptying, filters, text import and
// export, streams, optimize, copy, repair, alter and upgrade) over one local cursor
// per handle, placed on the key, BOF and EOF each request carries, with the
// filters of each handle, and statements (create, prepare, execute, free)
// over one local statement per handle. Callback filters ask the client through callback
// 1; progress (2), steps (4), log lines (5), data-lost questions (6) and
// stream record errors (8) go to the client when it asked for them. Locks
// are held by each client's own session; an index build asks its data-lost
// questions through callback 6. BLOB opens log the value's size, index
// requests their option bytes in hex ("options 0709"). A script makes it misbehave
// on chosen requests: delays, split replies, drops before or after the
// request runs, bad signatures or lengths, error replies and callbacks; and
// on large messages: a drop, or a stall that reads no more.
//
// It writes what it served to a log (one line per request, never a secret)
// and every raw request to a capture file, both read by the test. Create it
// before the test opens local directories or starts threads (it forks).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/EngineError.h"
#include "engine/core/engine/DataEngine.h"

namespace kestro {
class TDataCursor;
class TDataTable;
}  // namespace kestro

namespace qv7test {

class TChildProcess;

// A server callback sent ahead of a reply: the kind, then its parameters.
// Kinds 0, 1, 3, 6, 7 and 8 wait for the client's REQUEST_CALLBACKRESPONSE,
// logged as "<session> REQUEST_CALLBACKRESPONSE <bytes>".
struct TStandInCallback {
  std::uint16_t Kind = 0;
  std::vector<std::vector<std::uint8_t>> Params;
};

// What the stand-in does to one request: the Occurrence-th request of Code
// since the server started, over all connections.
struct TStandInStep {
  std::uint16_t Code = 0;
  int Occurrence = 1;
  std::uint32_t DelayMs = 0;       // before the reply
  std::uint32_t SplitBytes = 0;    // the reply goes in pieces of this size
  std::uint32_t SplitPauseMs = 0;  // between the pieces
  bool DropBefore = false;         // close the connection; the request does not run
  bool DropAfter = false;          // the request runs; close without a reply
  bool BadSignature = false;       // the reply's signature is damaged
  std::uint32_t BadLength = 0;     // when set, the reply's total length field
  std::uint16_t ErrorCode = 0;     // reply with this error instead of running
  kestro::TEngineErrorContext Error;
  std::vector<TStandInCallback> Callbacks;
};

struct TStandInOptions {
  std::int64_t ServerVersion = 42600;
  std::int32_t ServerValue = 77;
  bool RequireEncryption = false;
  std::string EncryptionPassword = kestro::TEngineSettings{}.DefaultEncryptionPassword;
  std::string User = "admin";
  std::string Password = "s3cret-pass";
  // Database names and their directories.
  std::vector<std::pair<std::string, std::string>> Databases;
  // Replies with more than 16 bytes of payload are compressed at this level.
  std::uint8_t ReplyCompression = 0;
  // Once: a message announcing more than this many bytes makes the server
  // close the connection before it reads the rest (0: never).
  std::uint32_t DropLargerThan = 0;
  // Every time: a message announcing more than this many bytes makes the
  // server stop reading that connection and leave it open, for 20 seconds
  // or until the client hangs up (0: never).
  std::uint32_t StallLargerThan = 0;
  std::vector<TStandInStep> Script;
  // When set, the clock of the server's engine (the times in its logs).
  kestro::TNowFunction Clock;
  // Where the log and the capture go (a test's temporary directory).
  std::string Directory;
};

class TStandInServer {
public:
  // Listens on 127.0.0.1 at a free port and forks the server.
  explicit TStandInServer(TStandInOptions options);
  // Kills the server.
  ~TStandInServer();
  TStandInServer(const TStandInServer&) = delete;
  TStandInServer& operator=(const TStandInServer&) = delete;

  std::uint16_t Port() const { return port_; }
  bool Started() const { return started_; }
  // Lines "<session id> <request name>[ <detail>]" in the order served.
  std::vector<std::string> Log() const;
  // Whether some log line equals Line.
  bool Logged(const std::string& line) const;
  // How many log lines equal Line.
  int CountLogged(const std::string& line) const;
  // Every request as it arrived on the wire (enciphered when it was).
  std::vector<std::vector<std::uint8_t>> Captured() const;
  // Kills the server now.
  void Stop();
  // A new session of Engine with a remote client for this server (the
  // options' user and password, a 10-second timeout), connected and
  // logged in.
  kestro::TDataSession& LoggedInSession(kestro::TDataEngine& engine) const;

private:
  TStandInOptions options_;
  std::uint16_t port_ = 0;
  bool started_ = false;
  std::unique_ptr<TChildProcess> child_;
};

// The table state (read-only flags, headers, password from 4.16, field and
// index definitions) and the cursor state as the stand-in's cursor replies
// carry them, appended to Reply as parameters.
void AppendStandInTableState(std::vector<std::uint8_t>& reply, kestro::TDataTable& table, std::int64_t serverVersion);
void AppendStandInCursorState(std::vector<std::uint8_t>& reply, kestro::TDataCursor& cursor);

// The parameters of the requests of Code the server captured (plain ones
// only: not enciphered, not compressed), one list per request.
std::vector<std::vector<std::vector<std::uint8_t>>> SentParams(const TStandInServer& server, std::uint16_t code);

// Builds a message as the server would (for tests that feed a client
// crafted bytes): Payload framed under Code, compressed at Compression when
// it holds more than 16 bytes, enciphered with the context when Key is given.
std::vector<std::uint8_t> StandInMessage(kestro::TDataEngine& engine, std::uint16_t code,
                                         const std::vector<std::uint8_t>& payload,
                                         std::vector<std::uint8_t>* key = nullptr, std::uint8_t compression = 0);

}  // namespace qv7test
