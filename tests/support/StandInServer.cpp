// The stand-in server: listening socket, forked child, one thread per
// connection, sessions kept across reconnects, the requests it serves over
// its local engine, and the script of faults. Its own framing code reads
// what the client sends, so the client's framing is checked against it.
#include "tests/support/StandInServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "engine/core/cursor/DataCursor.h"
#include "engine/core/engine/EngineCrypto.h"
#include "engine/core/engine/EngineServices.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/maintenance/TableCreation.h"
#include "engine/core/sessions/DataSession.h"
#include "engine/core/sessions/RemoteClient.h"
#include "engine/core/sessions/RemoteRequests.h"
#include "engine/core/tables/DataDirectory.h"
#include "engine/core/tables/DataTable.h"
#include "engine/library/crypto/MD5.h"
#include "engine/library/expression/ExpressionWire.h"
#include "engine/library/system/ByteStream.h"
#include "engine/library/text/Strings.h"
#include "engine/sql/DataQuery.h"
#include "engine/sql/QueryStatement.h"
#include "tests/support/ChildProcess.h"

namespace qv7test {

using namespace kestro;

namespace {

// Header code of a message the server sends on its own while a request is still being served.
// Kinds that want an answer get one under REQUEST_CALLBACKRESPONSE, read on the spot by
// SendCallbacks or Callback and not by Serve's loop.
constexpr std::uint16_t kCallbackCode = 11284;

// Both files lie in the options' Directory. The child appends to them and the test process reads
// them back through Log and Captured, so the two sides must build the same path.
std::string LogPath(const std::string& directory) { return directory + "/standin.log"; }
std::string CapturePath(const std::string& directory) { return directory + "/standin.capture"; }

// The fields of a message are not aligned (the payload length sits at offset 23), so they are
// copied with memcpy and not read through a cast pointer. The byte order is the host's, which both
// ends share on one machine.
void Put32(std::uint8_t* at, std::uint32_t v) { std::memcpy(at, &v, 4); }
std::uint32_t Get32(const std::uint8_t* at) {
  std::uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

// What the log line of the cursor request being served adds (per serving thread).
thread_local std::string cursorLogDetail;
// The connection of the request being served, for callbacks a local
// operation asks for on the way (the data-lost questions of an index build).
thread_local void* servingConnection = nullptr;

// recv may hand over fewer bytes than asked for, so the loop goes on until count is reached. An
// interrupted call is repeated; 0 (the peer closed) and any other error give false, and a part
// already read is of no use to the caller.
bool ReadAll(int fd, std::uint8_t* into, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n = recv(fd, into + got, count - got, 0);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it SIGPIPE would
// end the whole child process, not just this connection.
bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t count) {
  std::size_t sent = 0;
  while (sent < count) {
    const ssize_t n = send(fd, bytes + sent, count - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Appends one parameter: a 4-byte length, then the bytes. A 16-bit value 3 becomes 02 00 00 00 03
// 00 on a little-endian host; an empty parameter is four zero bytes and still counts as one when
// the reader takes its turn.
void Param(std::vector<std::uint8_t>& payload, const void* bytes, std::size_t count) {
  const std::size_t at = payload.size();
  payload.resize(at + 4 + count);
  Put32(payload.data() + at, static_cast<std::uint32_t>(count));
  // With a count of 0 the pointer may be null (the data() of an empty vector), and memcpy must not
  // be given null even for no bytes.
  if (count)
    std::memcpy(payload.data() + at + 4, bytes, count);
}
// The width on the wire is sizeof(T), so callers spell T out: a bare 0 would go out as a 4-byte
// int. The reading side, like TParams::Value, takes a value only at its exact size.
template <typename T>
void ParamValue(std::vector<std::uint8_t>& payload, T value) {
  Param(payload, &value, sizeof value);
}
void ParamText(std::vector<std::uint8_t>& payload, const std::string& text) {
  Param(payload, text.data(), text.size());
}

// Reads the parameters of a request; a malformed one throws.
struct TParams {
  // A reference, not a copy: the payload must stay alive and unchanged as long as the reader is in
  // use.
  const std::vector<std::uint8_t>& Payload;
  // Stays at or below Payload.size(), because Next moves it only after checking the length. The
  // subtractions in Next rely on that, as they are unsigned.
  std::size_t Position = 0;

  // Takes the parameter at Position. In a 10-byte payload whose first length is 6, the check
  // compares 6 with 10 - 0 - 4 = 6, returns bytes 4 to 9 and leaves Position at 10; one more call
  // finds 0 bytes left and throws. The length is compared with what is left and not added to
  // Position first, so a huge length cannot wrap around.
  std::vector<std::uint8_t> Next() {
    if (Payload.size() - Position < 4)
      throw std::runtime_error("short request");
    const std::uint32_t count = Get32(Payload.data() + Position);
    if (count > Payload.size() - Position - 4)
      throw std::runtime_error("short request");
    std::vector<std::uint8_t> bytes(Payload.begin() + static_cast<std::ptrdiff_t>(Position + 4),
                                    Payload.begin() + static_cast<std::ptrdiff_t>(Position + 4 + count));
    Position += 4 + count;
    return bytes;
  }
  std::string Text() {
    const auto bytes = Next();
    return std::string(bytes.begin(), bytes.end());
  }
  // Throws unless the parameter has exactly the size of T. The std::runtime_error travels up to
  // Handle, which answers it with KESTRO_REMOTEINVREQUEST.
  template <typename T>
  T Value() {
    const auto bytes = Next();
    if (bytes.size() != sizeof(T))
      throw std::runtime_error("bad value size");
    T value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
  }
};

}  // namespace

// The parameters carry no names, so their order is the format: adding or moving one here changes
// the reply of nearly every cursor request. The caller places this block among its own parameters.
void AppendStandInCursorState(std::vector<std::uint8_t>& reply, TDataCursor& cursor) {
  ParamValue<std::int32_t>(reply, cursor.GetRecNo());
  ParamValue<std::int32_t>(reply, cursor.GetPhysicalRecNo());
  ParamValue<std::int32_t>(reply, cursor.GetRecordCount());
  ParamValue<std::int32_t>(reply, cursor.GetRecordSlotCount());
  ParamValue<std::int32_t>(reply, cursor.GetLastAutoInc());
  ParamValue<double>(reply, cursor.GetLastUpdated() + 693594.0);
  ParamValue<std::int32_t>(reply, cursor.GetTableRecordCount());
  // The buffer has room for the largest key, but only GetKeyLength() bytes go out. The same length
  // is demanded when the client sends the key back to Reposition.
  std::uint8_t key[kKeyBufferSize] = {};
  cursor.GetCurrentKey(key);
  Param(reply, key, cursor.GetKeyLength());
  ParamValue<std::uint8_t>(reply, cursor.Bof() ? 1 : 0);
  ParamValue<std::uint8_t>(reply, cursor.Eof() ? 1 : 0);
}

// Writes a table's description as one run of parameters without a separate count before the field
// or index definitions. The order is fixed: two flags, data header, password, fields, index
// header, index definitions, text index, BLOB header.
void AppendStandInTableState(std::vector<std::uint8_t>& reply, TDataTable& table, std::int64_t serverVersion) {
  ParamValue<std::uint8_t>(reply, table.ReadOnly ? 1 : 0);
  ParamValue<std::uint8_t>(reply, table.NoLocking() ? 1 : 0);
  Param(reply, table.DataFile().HeaderImage(), kFileHeaderSize);
  // For a lower version the parameter is left out altogether and not sent empty, since an extra
  // one would shift those behind it.
  if (serverVersion >= kRemotePasswordVersion)
    ParamText(reply, table.GetTablePassword());
  for (std::int32_t n = 1; n <= table.DataFile().GetFieldCount(); ++n)
    Param(reply, table.DataFile().GetFieldDefinition(n), sizeof(TFieldDefinition));
  Param(reply, table.IndexFile().HeaderImage(), kFileHeaderSize);
  // The bound is inclusive because slot 0 comes on top of the secondary indexes. With two
  // secondary indexes slots 0, 1 and 2 go out here, and the text index follows from its own fixed
  // slot, so four definitions in all.
  for (std::int32_t i = 0; i <= table.IndexFile().GetSecondaryCount(); ++i)
    Param(reply, &table.IndexFile().GetIndexDefinition(i), sizeof(TIndexDefinition));
  Param(reply, &table.IndexFile().GetIndexDefinition(kTextIndexSlot), sizeof(TIndexDefinition));
  Param(reply, table.BlobFile().HeaderImage(), kFileHeaderSize);
}

namespace {

// What outlives a connection: login state, directories, cursors, filters and statements. It is
// held by shared_ptr in sessions_ and by the connection using it, so REQUEST_RECONNECT can pick it
// up after the socket is gone. ClientText and ClientValue are kept from the connect request and
// must be repeated on reconnecting.
struct TServerSession {
  std::int32_t Id = 0;
  std::string ClientText;
  std::int32_t ClientValue = 0;
  bool LoggedIn = false;
  TDataSession* Session = nullptr;
  std::map<std::int32_t, TDataDirectory*> Directories;
  // Starts at 1 because REQUEST_OPENDATADIR uses 0 for "no handle yet" while it looks for one.
  std::int32_t NextHandle = 1;
  // One local cursor per remote cursor handle.
  std::map<std::int32_t, std::unique_ptr<TDataCursor>> Cursors;
  // One counter serves cursors, statements and result cursors. A cursor created first gets 100, a
  // statement 101 and that statement's result 102, so a handle cannot stand in both Cursors and
  // Results and CursorOf has no ambiguity.
  std::int32_t NextCursor = 100;
  // The filters of each cursor handle by filter handle.
  std::map<std::int32_t, std::map<std::int32_t, TFilter*>> Filters;
  // One local statement per remote statement handle.
  std::map<std::int32_t, std::unique_ptr<TQueryStatement>> Statements;
  // The result cursor of each prepared SELECT under a cursor handle of its
  // own (the statement owns the cursor), by statement handle.
  struct TResult {
    // Cursor and Statement are borrowed pointers. An entry has to go through DropResult before its
    // statement is prepared again or erased, or CursorOf could hand out a cursor that no longer
    // exists.
    std::int32_t Handle = 0;
    TDataCursor* Cursor = nullptr;
    TQueryStatement* Statement = nullptr;
  };
  std::map<std::int32_t, TResult> Results;
  // Held by Run for the whole of a request after the connection has its session. Two connections
  // on one session, such as an old one and its successor after a reconnect, therefore take turns
  // with the cursors and maps.
  std::recursive_mutex Use;
};

// The server proper, living in the child process. Its threads are detached and hold a pointer to
// it, so the object must not be destroyed while the process runs, and the options it refers to
// must stay in place as long.
class TServer {
public:
  TServer(const TStandInOptions& options, int listener) : options_(options), listener_(listener) {}

  // Sets up the engine and the key, then starts accepting. The accept thread comes last so that no
  // connection can meet a missing engine_ or key_. Start itself returns at once, which lets the
  // child report that it is ready.
  void Start() {
    engine_ = new TDataEngine();
    SetDataEngine(engine_);
    if (options_.Clock)
      engine_->Settings.Clock = options_.Clock;
    // Statements evaluate through the engine's services.
    static TEngineExpressionServices services;
    // The services are registered by address, so they must outlive this call; hence the static
    // object.
    SetExpressionServices(&services);
    engine_->Activate(engine_->Settings.LockFileName);
    TMD5Digest digest;
    MD5DigestString(options_.EncryptionPassword, digest);
    // The key is the 16-byte MD5 digest of the encryption password. key_ is written here, before a
    // second thread exists, and afterwards only copied, so it needs no lock.
    key_ = CryptoInit(*engine_, digest.data(), 16);
    std::thread([this] { AcceptLoop(); }).detach();
  }

private:
  // The state of one socket, a local of the Serve call that handles it. servingConnection points
  // at it while a request runs, which is how hooks deep in a local operation find the client to
  // ask.
  struct TConnection {
    int Fd = -1;
    // Covers both directions. Handle changes it only after the reply to a connect or reconnect
    // request has gone out.
    bool Encrypted = false;
    // The cipher's chaining register changes as it runs, so each serving
    // thread decrypts with its own copy.
    TCryptoContext Key;
    // Null until REQUEST_CONNECTPARAMS or REQUEST_RECONNECT succeeds; log lines use session number
    // 0 until then.
    std::shared_ptr<TServerSession> Session;
  };

  // An interrupted accept, or a client that gave up while queued, concerns that one call and the
  // loop goes on. Another failure ends accepting, while connections already being served continue
  // in their own threads.
  void AcceptLoop() {
    for (;;) {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED)
          continue;
        return;
      }
      // Small messages leave at once. With the default delay, a short piece of a scripted split
      // would wait for the acknowledgement of the piece before it, and the pauses the script sets
      // would be blurred.
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      std::thread([this, fd] { Serve(fd); }).detach();
    }
  }

  // Builds "session NAME detail". An empty detail adds no trailing blank, which matters because
  // CountLogged compares whole lines.
  void WriteLog(std::int32_t session, std::uint16_t code, const std::string& detail) {
    std::string line = std::to_string(session) + " " + TDataEngine::GetRequestName(code);
    if (!detail.empty())
      line += " " + detail;
    WriteLine(line);
  }

  // Opens, appends and closes for each line, so the test process sees it at once and nothing is
  // left in a buffer when the child is killed. The newline is added before the single write, and
  // the lock keeps lines of different threads apart.
  void WriteLine(std::string line) {
    std::lock_guard<std::mutex> lock(logLock_);
    line += "\n";
    const int fd = open(LogPath(options_.Directory).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      (void)!write(fd, line.data(), line.size());
      close(fd);
    }
  }

  // Appends one record: session number, length, then the message as it came from the socket.
  // Captured reads the same 8-byte head. ReadMessage calls this before checking the signature and
  // decrypting, so refused messages are recorded too, and encrypted ones stay encrypted.
  void Capture(std::int32_t session, const std::vector<std::uint8_t>& raw) {
    std::lock_guard<std::mutex> lock(logLock_);
    const int fd = open(CapturePath(options_.Directory).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
      return;
    std::uint8_t head[8];
    Put32(head, static_cast<std::uint32_t>(session));
    Put32(head + 4, static_cast<std::uint32_t>(raw.size()));
    (void)!write(fd, head, 8);
    (void)!write(fd, raw.data(), raw.size());
    close(fd);
  }

  // Reads one message; false when the connection ends or breaks the form.
  bool ReadMessage(TConnection& c, std::uint16_t& code, std::vector<std::uint8_t>& payload) {
    // A message is a 16-byte signature, its total length (4 bytes), a compression byte, a 2-byte
    // code, the payload length (4), the payload and padding. The first 20 bytes are enough to
    // learn how much is still to come.
    std::vector<std::uint8_t> raw(20);
    if (!ReadAll(c.Fd, raw.data(), 20))
      return false;
    const std::uint32_t total = Get32(raw.data() + 16);
    // 32 is the smallest frame: 27 bytes of header rounded up to a multiple of 8. The lower bound
    // also keeps total - 20 and total - 27 from wrapping, and the upper one of 64 MiB is checked
    // before memory is taken for the rest.
    if (total < 32 || total % 8 != 0 || total > (64u << 20))
      return false;
    // Happens once in the server's life: droppedLarge_ lets the client's next attempt through. The
    // body is left unread and the false return makes Serve close the socket.
    if (options_.DropLargerThan && total > options_.DropLargerThan) {
      std::lock_guard<std::mutex> lock(scriptLock_);
      if (!droppedLarge_) {
        droppedLarge_ = true;
        // WriteLine takes logLock_ while scriptLock_ is held. Nothing takes the two in the
        // opposite order, and it must stay so, or two threads could wait for each other.
        WriteLine(std::to_string(c.Session ? c.Session->Id : 0) + " LARGE MESSAGE DROPPED");
        return false;
      }
    }
    // Unlike the drop above this strikes each large message. The body is not read, so a client
    // still sending can get stuck once the socket buffers are full, and its timeout has to end the
    // wait.
    if (options_.StallLargerThan && total > options_.StallLargerThan) {
      WriteLine(std::to_string(c.Session ? c.Session->Id : 0) + " LARGE MESSAGE STALLED");
      // Waits until the client closes its side, for at most 20 seconds unless a signal interrupts
      // and the wait starts anew. The connection ends either way.
      pollfd hangUp{c.Fd, POLLRDHUP, 0};
      while (poll(&hangUp, 1, 20000) < 0 && errno == EINTR) {
      }
      return false;
    }
    // Growing the vector keeps the 20 bytes already read, so raw becomes the complete message with
    // offsets counted from its start.
    raw.resize(total);
    if (!ReadAll(c.Fd, raw.data() + 20, total - 20))
      return false;
    Capture(c.Session ? c.Session->Id : 0, raw);
    // The signature lies outside the encrypted part, so it can be compared before decrypting. A
    // mismatch closes the connection without a reply.
    if (std::memcmp(raw.data(), engine_->SignatureDigest().data(), 16) != 0)
      return false;
    // Decryption starts at byte 20: the signature and the total length travel in clear, because
    // the length is needed before the rest can be read.
    if (c.Encrypted)
      DecryptBuffer(*engine_, c.Key, raw.data() + 20, total - 20);
    code = static_cast<std::uint16_t>(raw[21] | (raw[22] << 8));
    const std::uint32_t length = Get32(raw.data() + 23);
    // The payload may be shorter than the room behind the header, the rest being padding: 10 bytes
    // give 27 + 10 = 37, padded to 40, and the last 3 are ignored. A length beyond the frame is
    // refused.
    if (length > total - 27)
      return false;
    payload.assign(raw.begin() + 27, raw.begin() + 27 + length);
    // From 10 upwards just the last digit counts, so 16 is read as 6 and 10 as 0, which means not
    // compressed. Here it matters only whether the result is 0.
    const std::uint8_t level = raw[20] < 10 ? raw[20] : raw[20] % 10;
    if (level > 0 && length > 0) {
      std::vector<std::uint8_t> plain;
      Decompress(*engine_, payload.data(), payload.size(), plain, 64u << 20);
      payload = std::move(plain);
    }
    return true;
  }

  // Encrypts with a fresh copy of key_, so each message starts from the same cipher state whatever
  // was sent before, and threads framing at the same time do not disturb one another.
  std::vector<std::uint8_t> Frame(const TConnection& c, std::uint16_t code, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> key = key_;
    return StandInMessage(*engine_, code, payload, c.Encrypted ? &key : nullptr, options_.ReplyCompression);
  }

  // Takes the message by value because the scripted faults change it. Both faults hit the first 20
  // bytes, which are not encrypted, so they reach the client just as set here. Without a step the
  // message goes out whole.
  bool Send(TConnection& c, std::vector<std::uint8_t> message, const TStandInStep* step) {
    if (step && step->BadSignature)
      message[3] ^= 0x5A;
    if (step && step->BadLength)
      Put32(message.data() + 16, step->BadLength);
    if (!step || step->SplitBytes == 0)
      return WriteAll(c.Fd, message.data(), message.size());
    // With SplitBytes 10, a 32-byte message leaves as 10, 10, 10 and 2 bytes. The pause comes
    // before each piece but the first, so it does not delay the start of the reply.
    for (std::size_t at = 0; at < message.size(); at += step->SplitBytes) {
      if (at > 0 && step->SplitPauseMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(step->SplitPauseMs));
      const std::size_t piece = std::min<std::size_t>(step->SplitBytes, message.size() - at);
      if (!WriteAll(c.Fd, message.data() + at, piece))
        return false;
    }
    return true;
  }

  // The payload of a failed request: eight texts in fixed order, empty ones included, then line
  // and column from version 40900 on. The error code is not repeated here, as it travels in the
  // frame's header. RecordErrors appends the same block to its callback.
  std::vector<std::uint8_t> ErrorPayload(std::uint16_t, const TEngineErrorContext& e) {
    std::vector<std::uint8_t> payload;
    for (const std::string* text : {&e.UserName, &e.DatabaseName, &e.TableName, &e.FieldName, &e.IndexName, &e.Message,
                                    &e.ProcedureName, &e.EventName})
      ParamText(payload, *text);
    if (options_.ServerVersion >= 40900) {
      ParamValue<std::int32_t>(payload, static_cast<std::int32_t>(e.Line));
      ParamValue<std::int32_t>(payload, static_cast<std::int32_t>(e.Column));
    }
    return payload;
  }

  // Counts requests per code over all connections, starting at 1, so a step with Occurrence 2 hits
  // the second such request even if it arrives on a new connection. Callback answers are not
  // counted, as they do not pass through Handle. The pointer leads into options_.Script, which
  // does not change while the server runs.
  const TStandInStep* StepFor(std::uint16_t code) {
    std::lock_guard<std::mutex> lock(scriptLock_);
    const int seen = ++occurrences_[code];
    for (const TStandInStep& step : options_.Script)
      if (step.Code == code && step.Occurrence == seen)
        return &step;
    return nullptr;
  }

  // Serves one connection until it ends. An exception while reading, such as from a payload that
  // does not decompress, is treated like a broken connection. The session stays in sessions_
  // afterwards, ready for a reconnect.
  void Serve(int fd) {
    TConnection c;
    c.Fd = fd;
    c.Key = key_;
    for (;;) {
      std::uint16_t code = 0;
      std::vector<std::uint8_t> payload;
      bool ok = false;
      try {
        ok = ReadMessage(c, code, payload);
      } catch (...) {
      }
      if (!ok)
        break;
      if (!Handle(c, code, payload))
        break;
    }
    // The one place that closes the socket: ReadMessage, Send and Handle just return false to get
    // here.
    close(fd);
  }

  // Serves one request; false ends the connection.
  bool Handle(TConnection& c, std::uint16_t code, const std::vector<std::uint8_t>& payload) {
    // The step decides how far the request gets: DropBefore ends the connection before the work,
    // ErrorCode answers without doing it, DropAfter does the work but loses the reply. Delay and
    // scripted callbacks come between the work and the reply.
    const TStandInStep* step = StepFor(code);
    const std::int32_t id = c.Session ? c.Session->Id : 0;
    if (step && step->DropBefore) {
      WriteLog(id, code, "DROPPED");
      return false;
    }
    std::vector<std::uint8_t> reply;
    std::uint16_t replyCode = 0;
    // Run turns these two off for requests that get no reply or end the connection, and asks for a
    // change of encryption through encryptAfter.
    bool answer = true;
    bool keepOpen = true;
    bool encryptAfter = c.Encrypted;
    if (step && step->ErrorCode) {
      replyCode = step->ErrorCode;
      reply = ErrorPayload(replyCode, step->Error);
      WriteLog(id, code, "ERROR " + std::to_string(replyCode));
    } else {
      // An engine error keeps its code and context; another std::exception, such as those TParams
      // throws, becomes KESTRO_REMOTEINVREQUEST with empty texts. ErrorPayload replaces whatever
      // Run had already put into reply, so the client does not get half an answer in front of the
      // error.
      try {
        servingConnection = &c;
        Run(c, code, payload, reply, replyCode, answer, keepOpen, encryptAfter);
      } catch (const EKESTROEngineError& error) {
        replyCode = error.ErrorCode();
        reply = ErrorPayload(replyCode, error.Context());
        WriteLog(c.Session ? c.Session->Id : 0, code, "ERROR " + std::to_string(replyCode));
      } catch (const std::exception& error) {
        replyCode = KESTRO_REMOTEINVREQUEST;
        reply = ErrorPayload(replyCode, {});
        WriteLog(c.Session ? c.Session->Id : 0, code, "ERROR " + std::to_string(replyCode));
      }
    }
    // The request has taken effect here, but the client cannot know. Together with DropBefore this
    // gives tests both cases a client faces when a connection breaks before the answer.
    if (step && step->DropAfter) {
      WriteLog(c.Session ? c.Session->Id : 0, code, "DROPPED AFTER");
      return false;
    }
    if (step && step->DelayMs)
      std::this_thread::sleep_for(std::chrono::milliseconds(step->DelayMs));
    if (step && !SendCallbacks(c, *step))
      return false;
    if (answer && !Send(c, Frame(c, replyCode, reply), step))
      return false;
    // Set only after the reply is out. On a new connection the answer to the connect request thus
    // travels in clear, and encryption starts with the request that follows.
    c.Encrypted = encryptAfter;
    return keepOpen;
  }

  // Sends the step's callbacks ahead of the reply. For kinds 0, 1, 3, 6, 7 and 8 it waits for the
  // client's answer before going on; the others are sent without waiting.
  bool SendCallbacks(TConnection& c, const TStandInStep& step) {
    for (const TStandInCallback& callback : step.Callbacks) {
      std::vector<std::uint8_t> payload;
      ParamValue<std::uint16_t>(payload, callback.Kind);
      for (const auto& param : callback.Params)
        Param(payload, param.data(), param.size());
      if (!Send(c, Frame(c, kCallbackCode, payload), nullptr))
        return false;
      // Kind 3, a statement's query progress, is answered with its abort byte.
      if (callback.Kind != 0 && callback.Kind != 7 && callback.Kind != 1 && callback.Kind != 3 && callback.Kind != 6 &&
          callback.Kind != 8)
        continue;
      std::uint16_t code = 0;
      std::vector<std::uint8_t> response;
      // The answer has to be read here. Left in the socket, it would be taken by Serve as the next
      // request.
      if (!ReadMessage(c, code, response))
        return false;
      // The answer's 1-byte parameters, separated by blanks.
      std::ostringstream answer;
      TParams params{response};
      // A message with another code is not an error: the log line carries its name and a question
      // mark, which a test can look for. A proper answer with the bytes 1 and 0 is logged as "1
      // 0".
      if (code != REQUEST_CALLBACKRESPONSE)
        answer << '?';
      for (int n = 0; code == REQUEST_CALLBACKRESPONSE && params.Position < response.size(); ++n)
        answer << (n ? " " : "") << int(params.Value<std::uint8_t>());
      WriteLog(c.Session ? c.Session->Id : 0, code, answer.str());
    }
    return true;
  }

  // Returns a shared_ptr copy, so the session stays alive after the lock is released. An unknown
  // number gives null.
  std::shared_ptr<TServerSession> FindSession(std::int32_t id) {
    std::lock_guard<std::mutex> lock(sessionsLock_);
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second;
  }

  // Names are compared as file names are. RaiseError does not return, which is why nothing follows
  // it; the context carries the name asked for, so the client's error can show it.
  std::string DatabasePath(const std::string& name) {
    for (const auto& [db, path] : options_.Databases)
      if (CompareFileNames(db, name) == 0)
        return path;
    TEngineErrorContext context;
    context.DatabaseName = name;
    engine_->RaiseError(KESTRO_REMOTENODB, context);
  }

  // Handles belong to the session, so one from another session is either unknown here or means a
  // different directory. An unknown handle raises an error and no null is returned.
  TDataDirectory* Directory(TServerSession& s, std::int32_t handle) {
    auto it = s.Directories.find(handle);
    if (it == s.Directories.end())
      engine_->RaiseError(KESTRO_REMOTEINVREQUEST);
    return it->second;
  }

  // Works in three stages: connect and reconnect need no session, login, logout and ping need a
  // session but no login, and the rest needs both. Results go back through the reference
  // parameters. A refusal sets replyCode, while an error is thrown for Handle to turn into a
  // reply.
  void Run(TConnection& c, std::uint16_t code, const std::vector<std::uint8_t>& payload,
           std::vector<std::uint8_t>& reply, std::uint16_t& replyCode, bool& answer, bool& keepOpen,
           bool& encryptAfter) {
    TParams p{payload};
    if (code == REQUEST_CONNECTPARAMS) {
      const auto version = p.Value<std::int64_t>();
      const bool encrypted = p.Value<std::uint8_t>() != 0;
      auto session = std::make_shared<TServerSession>();
      session->ClientText = p.Text();
      session->ClientValue = p.Value<std::int32_t>();
      // Refused before a session is made, so c.Session stays null and the log shows session 0. The
      // connection remains open and the client may send another connect request on it.
      if (options_.RequireEncryption && !encrypted) {
        replyCode = KESTRO_REMOTEENCRYPTREQ;
        WriteLog(0, code, "REFUSED");
        return;
      }
      {
        // The lock covers taking the number, creating the engine session and entering it in the
        // map, so clients connecting at the same time get different numbers and do not create
        // sessions at once.
        std::lock_guard<std::mutex> lock(sessionsLock_);
        session->Id = nextSession_++;
        session->Session = engine_->CreateSession();
        // Result tables of the session's statements go to its own folder.
        const std::string privateDir = options_.Directory + "/standin-priv-" + std::to_string(session->Id) + "/";
        std::filesystem::create_directories(privateDir);
        session->Session->SetPrivateDir(privateDir);
        sessions_[session->Id] = session;
      }
      c.Session = session;
      encryptAfter = encrypted;
      ParamValue<std::int32_t>(reply, session->Id);
      ParamValue<std::int64_t>(reply, options_.ServerVersion);
      if (options_.ServerVersion >= 42300)
        ParamValue<std::int32_t>(reply, options_.ServerValue);
      ParamText(reply, "stand-in");
      WriteLog(session->Id, code, "client " + std::to_string(version) + (encrypted ? " encrypted" : ""));
      return;
    }
    if (code == REQUEST_RECONNECT) {
      // The client's version is not used here but has to be taken off the payload to reach the
      // parameters behind it.
      p.Value<std::int64_t>();
      const auto sessionId = p.Value<std::int32_t>();
      const bool encrypted = p.Value<std::uint8_t>() != 0;
      const std::string text = p.Text();
      const auto value = p.Value<std::int32_t>();
      auto session = FindSession(sessionId);
      // The session number is not enough: text and value must be those given at connect time. A
      // match brings back the session with its cursors and login, so no new REQUEST_LOGIN is
      // needed. A mismatch gets the same code as an unknown number.
      if (!session || session->ClientText != text || session->ClientValue != value) {
        replyCode = KESTRO_REMOTEUNKNOWN;
        WriteLog(sessionId, code, "REFUSED");
        return;
      }
      c.Session = session;
      encryptAfter = encrypted;
      WriteLog(sessionId, code, "");
      return;
    }
    if (!c.Session)
      engine_->RaiseError(KESTRO_REMOTEINVREQUEST);
    TServerSession& s = *c.Session;
    // Taken before the login state is looked at. Callbacks sent while a request runs are answered
    // on this same thread, so waiting for one does not need the lock a second time.
    std::lock_guard<std::recursive_mutex> use(s.Use);
    switch (code) {
      case REQUEST_LOGIN: {
        // The login comes as a size and a block that is encrypted by itself, whether or not the
        // connection is. The block holds a length byte and the user, a length byte and the
        // password, then padding to a multiple of 8. The empty block is refused because its first
        // byte is read below.
        const auto size = p.Value<std::uint32_t>();
        std::vector<std::uint8_t> block = p.Next();
        if (block.size() != size || size % 8 != 0 || size == 0)
          engine_->RaiseError(KESTRO_REMOTEINVREQUEST);
        DecryptBuffer(*engine_, c.Key, block.data(), block.size());
        const std::size_t userLength = block[0];
        // Checks the two lengths before the texts are cut out. User "usr" and password "pw" fill 7
        // of 8 bytes: 1 + 3 < 8 lets the password's length be read at index 4, and 2 + 3 + 2 = 7
        // fits. If a length points outside the block, no text is built and the login is refused.
        bool fits = 1 + userLength < block.size();
        const std::size_t passwordLength = fits ? block[1 + userLength] : 0;
        fits = fits && 2 + userLength + passwordLength <= block.size();
        const bool valid = fits && std::string(block.begin() + 1, block.begin() + 1 + userLength) == options_.User &&
                           std::string(block.begin() + 2 + userLength,
                                       block.begin() + 2 + userLength + passwordLength) == options_.Password;
        // A failed login also ends an earlier successful one on the same session.
        s.LoggedIn = valid;
        replyCode = valid ? 0 : KESTRO_REMOTEINVLOGIN;
        WriteLog(s.Id, code, valid ? "OK" : "REFUSED");
        return;
      }
      case REQUEST_LOGOUT:
        // A logout gets no reply and ends the connection. The session stays in sessions_, but a
        // client that reconnects to it has to log in again.
        answer = false;
        keepOpen = false;
        WriteLog(s.Id, code, "");
        s.LoggedIn = false;
        return;
      case REQUEST_PING:
        // A client must not wait for an answer to a ping; the log line is its only trace. It is
        // accepted before login as well.
        answer = false;
        WriteLog(s.Id, code, "");
        return;
      default:
        break;
    }
    if (!s.LoggedIn) {
      TEngineErrorContext context;
      engine_->RaiseError(KESTRO_REMOTENOTAUTH, context);
    }
    TDataSession& session = *s.Session;
    switch (code) {
      case REQUEST_SESSIONPARAMS: {
        // The six values are read before the first is applied, so a short or malformed request
        // leaves the session's settings as they were.
        const auto flush = p.Value<std::uint8_t>();
        const auto strict = p.Value<std::uint8_t>();
        const auto retries = p.Value<std::uint8_t>();
        const auto wait = p.Value<std::uint16_t>();
        const auto protocol = p.Value<std::uint8_t>();
        const auto steps = p.Value<std::uint16_t>();
        session.SetForceBufferFlush(flush != 0);
        session.SetStrictChangeDetection(strict != 0);
        session.SetLockRetryCount(retries);
        session.SetLockWaitTime(wait);
        session.SetLockProtocol(static_cast<TLockProtocol>(protocol));
        session.SetProgressSteps(steps);
        std::ostringstream detail;
        detail << int(flush) << ' ' << int(strict) << ' ' << int(retries) << ' ' << wait << ' ' << int(protocol) << ' '
               << steps;
        WriteLog(s.Id, code, detail.str());
        return;
      }
      case REQUEST_ADDPASSWORD:
        session.AddPassword(p.Text());
        break;
      case REQUEST_DELPASSWORD:
        session.DeletePassword(p.Text());
        break;
      case REQUEST_DELALLPASSWORDS:
        session.DeleteAllPasswords();
        break;
      case REQUEST_STARTSERVER:
        // The stand-in accepts connections from the start; the request is
        // only logged.
        break;
      case REQUEST_GETDBNAMES:
        ParamValue<std::int32_t>(reply, static_cast<std::int32_t>(options_.Databases.size()));
        for (const auto& [name, path] : options_.Databases)
          ParamText(reply, name);
        break;
      case REQUEST_OPENDATADIR: {
        const std::string name = p.Text();
        // A version below 41700 has no such parameter; it must not be read then, as the payload
        // has already ended.
        const bool keep = options_.ServerVersion >= 41700 ? p.Value<std::uint8_t>() != 0 : false;
        TDataDirectory* directory = session.OpenDataDirectory(name, DatabasePath(name), keep);
        std::int32_t handle = 0;
        // Opening a database again can give the directory object already in the map. It is looked
        // up by pointer, so the client gets its old handle back and no second one for the same
        // directory.
        for (const auto& [h, d] : s.Directories)
          if (d == directory)
            handle = h;
        if (handle == 0) {
          handle = s.NextHandle++;
          s.Directories[handle] = directory;
        }
        ParamValue<std::int32_t>(reply, handle);
        ParamValue<std::uint8_t>(reply, directory->IsReadOnly() ? 1 : 0);
        WriteLog(s.Id, code, name + (keep ? " keep" : ""));
        return;
      }
      case REQUEST_CLOSEDATADIR: {
        const auto handle = p.Value<std::int32_t>();
        TDataDirectory* directory = Directory(s, handle);
        // The reference count is asked for before closing, since the object may be gone
        // afterwards. A directory opened twice keeps its handle after the first close and loses it
        // with the second.
        const bool last = directory->RefCount() <= 1;
        session.CloseDataDirectory(directory);
        if (last)
          s.Directories.erase(handle);
        break;
      }
      case REQUEST_GETTABLENAMES: {
        std::vector<std::string> names;
        Directory(s, p.Value<std::int32_t>())->GetTableNames(names);
        ParamValue<std::int32_t>(reply, static_cast<std::int32_t>(names.size()));
        for (const std::string& name : names)
          ParamText(reply, name);
        break;
      }
      case REQUEST_TABLEEXISTS: {
        TDataDirectory* directory = Directory(s, p.Value<std::int32_t>());
        const std::string name = p.Text();
        ParamValue<std::uint8_t>(reply, directory->TableExists(name, false, false) ? 1 : 0);
        WriteLog(s.Id, code, name);
        return;
      }
      case REQUEST_STARTTRANS: {
        TDataDirectory* directory = Directory(s, p.Value<std::int32_t>());
        std::vector<std::string> tables;
        if (options_.ServerVersion >= 40600) {
          const auto count = p.Value<std::int32_t>();
          for (std::int32_t i = 0; i < count; ++i)
            tables.push_back(p.Text());
        }
        // An empty list is handed on as null, so a newer client that names no tables and an older
        // one that cannot name them have the same effect.
        directory->StartTransaction(tables.empty() ? nullptr : &tables);
        WriteLog(s.Id, code, std::to_string(tables.size()));
        return;
      }
      case REQUEST_COMMITTRANS: {
        TDataDirectory* directory = Directory(s, p.Value<std::int32_t>());
        const bool end = p.Value<std::uint8_t>() != 0;
        const bool flush = p.Value<std::uint8_t>() != 0;
        // Asked before the commit, which can end the transaction, so the log tells a real commit
        // ("committed") from one without a transaction ("none"). The rollback below does likewise.
        const bool was = directory->InTransaction();
        directory->CommitTransaction({.Flush = flush, .EndTransaction = end});
        WriteLog(s.Id, code, was ? "committed" : "none");
        return;
      }
      case REQUEST_ROLLBACKTRANS: {
        TDataDirectory* directory = Directory(s, p.Value<std::int32_t>());
        const bool was = directory->InTransaction();
        directory->RollbackTransaction();
        WriteLog(s.Id, code, was ? "rolled back" : "none");
        return;
      }
      case REQUEST_CREATESTMT:
      case REQUEST_PREPARESTMT:
      case REQUEST_EXECUTESTMT:
      case REQUEST_FREESTMT:
        // Clears what an earlier request on this thread left, so it cannot show up in this line.
        // The log is written after the work: a request that throws has just the ERROR line written
        // by Handle.
        cursorLogDetail.clear();
        RunStatement(s, code, p, reply);
        WriteLog(s.Id, code, cursorLogDetail);
        return;
      default:
        cursorLogDetail.clear();
        if (!RunCursor(s, code, p, reply))
          engine_->RaiseError(KESTRO_REMOTEINVREQUEST);
        WriteLog(s.Id, code, cursorLogDetail);
        return;
    }
    // Reached by the cases that end in break and have no detail to log. A case that returns has
    // written its own line, so a new case must do one or the other, not both.
    WriteLog(s.Id, code, "");
  }

  TQueryStatement& StatementOf(TServerSession& s, std::int32_t handle) {
    auto it = s.Statements.find(handle);
    if (it == s.Statements.end())
      engine_->RaiseError(KESTRO_REMOTEINVREQUEST);
    return *it->second;
  }

  // The statement requests over a local statement per handle; the
  // statement's callbacks go to the client when it asked for them.
  void RunStatement(TServerSession& s, std::uint16_t code, TParams& p, std::vector<std::uint8_t>& reply) {
    const std::int64_t version = options_.ServerVersion;
    if (code == REQUEST_CREATESTMT) {
      TDataDirectory* directory = Directory(s, p.Value<std::int32_t>());
      const std::int32_t handle = s.NextCursor++;
      s.Statements[handle] = std::make_unique<TQueryStatement>(*directory);
      ParamValue<std::int32_t>(reply, handle);
      return;
    }
    const std::int32_t handle = p.Value<std::int32_t>();
    TQueryStatement& statement = StatementOf(s, handle);
    if (code == REQUEST_FREESTMT) {
      // The result entry goes first, because it points at a cursor the statement owns.
      DropResult(s, handle);
      s.Statements.erase(handle);
      return;
    }
    if (code == REQUEST_PREPARESTMT) {
      // Preparing again invalidates the old result's handle and its filters; a SELECT gets a new
      // handle from AppendResult.
      DropResult(s, handle);
      const auto length = p.Value<std::int32_t>();
      const std::string text = p.Text();
      // The length arrives twice, as a parameter of its own and as the text's prefix, and the two
      // must agree. The negative case is tested first, as the cast would turn it into a huge
      // number.
      if (length < 0 || text.size() != static_cast<std::size_t>(length))
        throw std::runtime_error("bad statement text");
      statement.RequestLive = p.Value<std::uint8_t>() != 0;
      statement.SetMaxRowCount(p.Value<std::int32_t>());
      std::int32_t line = 1, column = 1;
      if (version >= 40900) {
        line = p.Value<std::int32_t>();
        column = p.Value<std::int32_t>();
      }
      statement.Prepare(text, line, column);
      ParamValue<std::uint8_t>(reply, statement.StatementKind);
      ParamValue<std::uint8_t>(reply, statement.LiveResult ? 1 : 0);
      ParamValue<std::uint8_t>(reply, statement.BorrowedResult ? 1 : 0);
      ParamValue<std::uint8_t>(reply, statement.SelectAll ? 1 : 0);
      // Strictly above, so a server of version 40300 itself leaves the count out. The name behind
      // it starts at 40100 inclusive and goes out for statements other than SELECT; a SELECT has
      // its result's description in that place.
      if (version > 40300)
        ParamValue<std::int32_t>(reply, statement.ParamCount);
      if (statement.StatementKind != skSelect && version >= 40100)
        ParamText(reply, statement.TableName);
      if (statement.StatementKind == skSelect)
        AppendResult(s, handle, statement, reply);
      cursorLogDetail = "kind " + std::to_string(statement.StatementKind) + " line " + std::to_string(line) +
                        " column " + std::to_string(column);
      return;
    }
    // REQUEST_EXECUTESTMT: the parameters laid out in one value buffer, a
    // BLOB's value pointing at its bytes.
    const auto count = p.Value<std::uint16_t>();
    // Sized once and not grown later, because pointers holds addresses of its elements until
    // Execute is done.
    std::vector<TFieldDefinition> definitions(count);
    std::vector<const TFieldDefinition*> pointers;
    std::size_t size = 0;
    for (TFieldDefinition& d : definitions) {
      const std::vector<std::uint8_t> bytes = p.Next();
      if (bytes.size() != sizeof(TFieldDefinition))
        throw std::runtime_error("bad definition");
      std::memcpy(&d, bytes.data(), sizeof d);
      // Finds the end of the furthest value. A definition with Offset 10 and ValueSize 4 needs 10
      // + 4 + 1 + 16 = 31 bytes. The extra 16 leave room for what a BLOB gets behind its first
      // byte: a 4-byte length and a pointer.
      size = std::max<std::size_t>(size, static_cast<std::size_t>(d.Offset) + d.ValueSize + 1 + 16);
      pointers.push_back(&d);
    }
    std::vector<std::uint8_t> values(size, 0);
    // Holds the BLOB contents until Execute has returned, since the value buffer contains raw
    // pointers into them. It has its full size from the start, so the elements do not move.
    std::vector<std::vector<std::uint8_t>> blobs(count);
    for (std::uint16_t i = 0; i < count; ++i) {
      const TFieldDefinition& d = definitions[i];
      const std::vector<std::uint8_t> value = p.Next();
      // A value is one byte longer than ValueSize, the byte at Offset coming before the data. The
      // check also keeps the copy inside the room reckoned above.
      if (value.size() != static_cast<std::size_t>(d.ValueSize) + 1)
        throw std::runtime_error("bad value");
      std::memcpy(values.data() + d.Offset, value.data(), value.size());
      if (d.DataType != dtBlob)
        continue;
      blobs[i] = p.Next();
      const auto length = static_cast<std::uint32_t>(blobs[i].size());
      const std::uint8_t* bytes = blobs[i].data();
      // Behind the first byte the BLOB's value is overwritten with its length and then the address
      // of its bytes. At Offset 10 with 8-byte pointers, the length takes bytes 11 to 14 and the
      // pointer 15 to 22.
      std::memcpy(values.data() + d.Offset + 1, &length, sizeof length);
      std::memcpy(values.data() + d.Offset + 1 + sizeof length, &bytes, sizeof bytes);
    }
    // The flag is read only if the version has it: with an older one the && stops before Value,
    // and the next byte on the wire is already the progress flag.
    const bool plan = version >= 41100 && p.Value<std::uint8_t>() != 0;
    const bool progress = p.Value<std::uint8_t>() != 0;
    const bool dataLost = p.Value<std::uint8_t>() != 0;
    const bool log = p.Value<std::uint8_t>() != 0;
    // Chooses the progress callback: row statements use kind 3, whose answer can stop them, and
    // the others kind 2, which is sent without waiting.
    const bool rowKind = statement.StatementKind >= skSelect && statement.StatementKind <= skDelete;
    // The statement object lives on between executions, so hooks set for an earlier run must be
    // taken off, or they would call a client that has not asked this time.
    statement.OnProgress = nullptr;
    statement.OnStepProgress = nullptr;
    statement.OnLog = nullptr;
    statement.OnDataLost = nullptr;
    if (progress) {
      statement.OnProgress = [this, rowKind](std::int32_t percent) {
        auto payload = CallbackPayload(rowKind ? 3 : 2);
        ParamValue<std::uint16_t>(payload, static_cast<std::uint16_t>(percent));
        if (!rowKind) {
          Callback(payload, nullptr);
          return true;
        }
        ParamValue<std::uint8_t>(payload, 0);
        std::vector<std::uint8_t> response;
        Callback(payload, &response);
        TParams answer{response};
        // The answer is an abort byte while the hook returns whether to go on, hence the
        // comparison with 0.
        return answer.Value<std::uint8_t>() == 0;
      };
      statement.OnStepProgress = [this](const std::string& step, std::int32_t percent) {
        auto payload = CallbackPayload(4);
        ParamText(payload, step);
        ParamValue<std::uint16_t>(payload, static_cast<std::uint16_t>(percent));
        Callback(payload, nullptr);
        return true;
      };
    }
    if (log)
      statement.OnLog = [this](const std::string& message) {
        auto payload = CallbackPayload(5);
        ParamText(payload, message);
        Callback(payload, nullptr);
      };
    if (dataLost)
      statement.OnDataLost = [this](std::int32_t cause, const std::string& name, bool& stopAsking,
                                    bool& continueOn) { AskDataLost(cause, name, stopAsking, continueOn); };
    TExecuteParams params;
    params.Count = count;
    params.Definitions = pointers.data();
    params.Values = values.data();
    // The client drops the filters it put on the result: so does the server.
    const auto found = s.Results.find(handle);
    if (found != s.Results.end()) {
      std::map<std::int32_t, TFilter*>& filters = s.Filters[found->second.Handle];
      // A filter is dropped only if the cursor still lists it, as the map may hold pointers the
      // cursor has given up. The break is needed because dropping changes the list the loop is
      // indexing.
      for (const auto& [filterHandle, filter] : filters)
        for (std::size_t i = 0; i < found->second.Cursor->FilterCount(); ++i)
          if (found->second.Cursor->FilterAt(i) == filter) {
            found->second.Cursor->DropFilter(filter);
            break;
          }
      filters.clear();
    }
    TDataCursor* result = nullptr;
    std::string planText;
    statement.Execute(result, params, plan, planText);
    ParamValue<double>(reply, statement.ExecutionTime);
    ParamValue<std::int32_t>(reply, statement.RowsAffected);
    if (plan) {
      ParamValue<std::int32_t>(reply, static_cast<std::int32_t>(planText.size()));
      ParamText(reply, planText);
    }
    // Describes the cursor registered at prepare time, the one whose handle the client holds, and
    // not the pointer Execute filled in.
    if (statement.StatementKind == skSelect && found != s.Results.end())
      AppendStandInCursorState(reply, *found->second.Cursor);
    if (statement.StatementKind == skStartTransaction && version >= 40600) {
      const std::vector<TDataTable*>& tables = statement.Directory().TransactionTables();
      ParamValue<std::int32_t>(reply, static_cast<std::int32_t>(tables.size()));
      for (const TDataTable* table : tables)
        ParamText(reply, table->GetName());
    }
    cursorLogDetail = "rows " + std::to_string(statement.RowsAffected);
  }

  // Looks among the session's own cursors first and then among the statement results, so the
  // cursor requests work on both kinds alike. An unknown handle raises an error.
  TDataCursor& CursorOf(TServerSession& s, std::int32_t handle) {
    auto it = s.Cursors.find(handle);
    if (it != s.Cursors.end())
      return *it->second;
    if (const TServerSession::TResult* result = ResultOf(s, handle))
      return *result->Cursor;
    engine_->RaiseError(KESTRO_REMOTEINVREQUEST);
  }

  // Results is keyed by statement handle, so finding one by cursor handle takes a walk through the
  // map. The returned pointer is good until DropResult removes the entry. Null means the handle is
  // not a result's.
  static const TServerSession::TResult* ResultOf(TServerSession& s, std::int32_t cursorHandle) {
    for (const auto& [statement, result] : s.Results)
      if (result.Handle == cursorHandle)
        return &result;
    return nullptr;
  }

  // Forgets the handle and its filters but leaves the cursor alone, which is the statement's. The
  // filters go first, as their key is in the entry being erased. Without a result nothing happens.
  static void DropResult(TServerSession& s, std::int32_t statementHandle) {
    const auto it = s.Results.find(statementHandle);
    if (it == s.Results.end())
      return;
    s.Filters.erase(it->second.Handle);
    s.Results.erase(it);
  }

  // The result part of a SELECT's prepare reply: a live result's database
  // name [and directory handle from 4.24], then the cursor's description.
  void AppendResult(TServerSession& s, std::int32_t statementHandle, TQueryStatement& statement,
                    std::vector<std::uint8_t>& reply) {
    TDataCursor* cursor = statement.GetResultCursor();
    if (!cursor)
      throw std::runtime_error("no result cursor");
    if (statement.LiveResult) {
      TDataDirectory& directory = cursor->Directory();
      ParamText(reply, directory.GetName());
      if (options_.ServerVersion >= 42400) {
        // 0 stays if this session has no handle for the directory the cursor lives in.
        std::int32_t directoryHandle = 0;
        for (const auto& [h, d] : s.Directories)
          if (d == &directory)
            directoryHandle = h;
        ParamValue<std::int32_t>(reply, directoryHandle);
      }
    }
    const std::int32_t handle = s.NextCursor++;
    // From here on CursorOf finds the result under its new handle, though the client has yet to
    // send REQUEST_OPENCURSOR for it.
    s.Results[statementHandle] = {handle, cursor, &statement};
    ParamValue<std::int32_t>(reply, handle);
    ParamText(reply, cursor->GetTableName());
    for (const bool flag : {cursor->Exclusive, cursor->TemporaryFiles, cursor->ResultTable, cursor->SourceTable})
      ParamValue<std::uint8_t>(reply, flag ? 1 : 0);
  }

  // The open of a result cursor the statement keeps open: its states and,
  // for a live result with chosen columns, the field list with the
  // expressions of the computed columns.
  void AppendOpenedResult(const TServerSession::TResult& result, std::vector<std::uint8_t>& reply) {
    TDataCursor& cursor = *result.Cursor;
    // The table's description is sent when this is the table's single open, or when exactly one of
    // ResultTable and SourceTable is set. In the other cases the reply starts directly with the
    // cursor state.
    if (cursor.ResultTable != cursor.SourceTable || cursor.Table()->TableOpenCount() == 1)
      AppendStandInTableState(reply, *cursor.Table(), options_.ServerVersion);
    AppendStandInCursorState(reply, cursor);
    ParamValue<std::uint8_t>(reply, cursor.GetIndexNumber());
    if (!result.Statement->LiveResult || result.Statement->SelectAll)
      return;
    const std::int32_t count = cursor.GetFieldCount();
    ParamValue<std::int16_t>(reply, static_cast<std::int16_t>(count));
    for (std::int32_t n = 1; n <= count; ++n) {
      // Works on a copy because Expression is cleared for the wire; the cursor's own definition
      // must keep it. A computed column's expression follows as a tree, with its size sent once
      // more in front.
      TFieldDefinition d = *cursor.GetFieldDefinition(n);
      d.Expression = 0;
      Param(reply, &d, sizeof d);
      if (!d.Computed)
        continue;
      std::vector<std::uint8_t> tree;
      const std::int32_t size =
          WriteExpressionTree(cursor.GetCalcExpression(n), tree,
                              options_.ServerVersion <= 40500 ? TWireKinds::Older : TWireKinds::Current);
      ParamValue<std::int32_t>(reply, size);
      Param(reply, tree.data(), tree.size());
    }
  }

  // Places the cursor where the client stands: key, BOF, EOF.
  static void Reposition(TDataCursor& cursor, TParams& p) {
    // The three position parameters are read and the key's size checked even when a flag makes the
    // key unnecessary, so the next read starts at the right place. BOF wins when both flags are
    // set, as on an empty table.
    const std::vector<std::uint8_t> key = p.Next();
    const bool bof = p.Value<std::uint8_t>() != 0;
    const bool eof = p.Value<std::uint8_t>() != 0;
    if (key.size() != cursor.GetKeyLength())
      throw std::runtime_error("bad key");
    if (bof)
      cursor.SetToBegin();
    else if (eof)
      cursor.SetToEnd();
    else
      cursor.SetToBookmark(key.data(), true);
  }

  // A record as the client sends it, in a buffer with room for the
  // calculated columns of a result's field list.
  static std::vector<std::uint8_t> RecordParam(TParams& p, const TDataCursor& cursor) {
    // The client must send exactly the stored record size; the buffer is then lengthened with
    // zeros to the cursor's buffer size, so cursor methods that work on the whole buffer stay
    // inside it.
    std::vector<std::uint8_t> record = p.Next();
    if (record.size() != static_cast<std::size_t>(cursor.GetRecordSize()))
      throw std::runtime_error("bad record");
    record.resize(static_cast<std::size_t>(cursor.GetRecordBufferSize()));
    return record;
  }

  // The stored record of Buffer: the client computes calculated columns itself.
  static void RecordReply(std::vector<std::uint8_t>& reply, const std::vector<std::uint8_t>& buffer,
                          const TDataCursor& cursor) {
    Param(reply, buffer.data(), std::min(buffer.size(), static_cast<std::size_t>(cursor.GetRecordSize())));
  }

  // The cursor requests; false for a code that is none of them.
  bool RunCursor(TServerSession& s, std::uint16_t code, TParams& p, std::vector<std::uint8_t>& reply) {
    // Handled apart because its first parameter is a directory handle, while the requests below
    // start with a cursor handle.
    if (code == REQUEST_CREATECURSOR) {
      TDataDirectory* directory = Directory(s, p.Value<std::int32_t>());
      const std::int32_t handle = s.NextCursor++;
      s.Cursors[handle] = std::make_unique<TDataCursor>(*directory);
      ParamValue<std::int32_t>(reply, handle);
      return true;
    }
    // Sorts out foreign codes before a parameter is read. A new cursor request has to be listed
    // here, or in IsEditRequest or IsTaskRequest, or Run refuses it even if a case for it exists
    // further down.
    switch (code) {
      case REQUEST_FREECURSOR:
      case REQUEST_OPENCURSOR:
      case REQUEST_CLOSECURSOR:
      case REQUEST_REFRESH:
      case REQUEST_TEXTINDEXPARAMS:
      case REQUEST_GETDATAHEADER:
      case REQUEST_SETINDEXNAME:
      case REQUEST_SETTOBEGIN:
      case REQUEST_SETTOEND:
      case REQUEST_SETTORECNO:
      case REQUEST_GETCURRECORD:
      case REQUEST_CLONECURRECORD:
      case REQUEST_GETNEXTRECORD:
      case REQUEST_GETPRIORRECORD:
      case REQUEST_SETTOBOOKMARK:
      case REQUEST_FIND:
      case REQUEST_LOCATE:
      case REQUEST_SETRANGE:
      case REQUEST_RESETRANGE:
        break;
      default:
        if (!IsEditRequest(code) && !IsTaskRequest(code))
          return false;
        break;
    }
    const std::int32_t handle = p.Value<std::int32_t>();
    if (code == REQUEST_FREECURSOR) {
      // Called for its error alone: an unknown handle is refused. A result's handle passes, but
      // Cursors does not hold it, so the statement keeps its cursor.
      CursorOf(s, handle);
      s.Cursors.erase(handle);
      s.Filters.erase(handle);
      return true;
    }
    TDataCursor& cursor = CursorOf(s, handle);
    if (code == REQUEST_OPENCURSOR) {
      if (const TServerSession::TResult* result = ResultOf(s, handle)) {
        // A statement's result is open already: the client learns its state.
        AppendOpenedResult(*result, reply);
        return true;
      }
    }
    // Opening is included because it closes the cursor first. A statement's result has already
    // returned above, so opening it leaves its filters in place.
    if (code == REQUEST_CLOSECURSOR || code == REQUEST_OPENCURSOR)
      s.Filters.erase(handle);  // closing frees the cursor's filters
    if (IsTaskRequest(code))
      return RunTask(cursor, s.Filters[handle], code, p, reply);
    if (IsEditRequest(code))
      return RunEdit(cursor, code, p, reply);
    // A fresh zero-filled buffer with room for the calculated columns, one per call.
    const auto record = [&] { return std::vector<std::uint8_t>(static_cast<std::size_t>(cursor.GetRecordBufferSize())); };
    switch (code) {
      case REQUEST_OPENCURSOR: {
        // A close the client gave up on is made good here.
        cursor.CloseCursor(false);
        cursor.SetTableName(p.Text());
        cursor.Exclusive = p.Value<std::uint8_t>() != 0;
        cursor.ReadOnly = p.Value<std::uint8_t>() != 0;
        cursor.OpenCursor();
        // Only the first open of a table sends its description; a further cursor on the same table
        // gets just its own state.
        if (cursor.Table()->TableOpenCount() == 1)
          AppendStandInTableState(reply, *cursor.Table(), options_.ServerVersion);
        AppendStandInCursorState(reply, cursor);
        ParamValue<std::uint8_t>(reply, cursor.GetIndexNumber());
        return true;
      }
      case REQUEST_CLOSECURSOR:
        cursor.CloseCursor(false);
        return true;
      case REQUEST_TEXTINDEXPARAMS: {
        const TLocaleStringList& words = cursor.GetStopWords();
        ParamValue<std::int32_t>(reply, words.Count());
        for (int i = 0; i < words.Count(); ++i)
          ParamText(reply, words[i]);
        ParamText(reply, CharSetToString(cursor.GetSpaceChars()));
        ParamText(reply, CharSetToString(cursor.GetIncludeChars()));
        return true;
      }
      case REQUEST_GETDATAHEADER: {
        cursor.SetTableName(p.Text());
        std::uint8_t header[kFileHeaderSize];
        cursor.ReadDataHeader(header);
        Param(reply, header, kFileHeaderSize);
        ParamText(reply, "");
        return true;
      }
      case REQUEST_SETTOBEGIN:
        cursor.SetToBegin();
        break;
      case REQUEST_SETTOEND:
        cursor.SetToEnd();
        break;
      case REQUEST_SETTORECNO:
        cursor.SetToRecNo(p.Value<std::int32_t>());
        break;
      case REQUEST_SETTOBOOKMARK: {
        const std::vector<std::uint8_t> bookmark = p.Next();
        const bool trust = p.Value<std::uint8_t>() != 0;
        const bool skip = p.Value<std::uint8_t>() != 0;
        // The bookmark is handed on as a bare pointer, so its size is checked against the key
        // length first.
        if (bookmark.size() != cursor.GetKeyLength())
          throw std::runtime_error("bad bookmark");
        ParamValue<std::uint8_t>(reply, cursor.SetToBookmark(bookmark.data(), trust, skip) ? 1 : 0);
        break;
      }
      default: {
        // These requests begin with the client's position. The server's cursor may stand
        // elsewhere: a block read can leave it several records ahead of a client still working
        // through the block. Without this step a read or search would start from the wrong record.
        Reposition(cursor, p);
        switch (code) {
          case REQUEST_REFRESH:
            cursor.Refresh();
            break;
          case REQUEST_SETINDEXNAME:
            cursor.SetIndexName(p.Text());
            break;
          case REQUEST_RESETRANGE:
            cursor.ResetRange();
            break;
          case REQUEST_GETCURRECORD: {
            std::vector<std::uint8_t> given = RecordParam(p, cursor);
            const bool lock = p.Value<std::uint8_t>() != 0;
            const std::uint16_t result = cursor.GetCurRecord(given.data(), lock);
            ParamValue<std::uint16_t>(reply, result);
            AppendStandInCursorState(reply, cursor);
            RecordReply(reply, given, cursor);
            return true;
          }
          case REQUEST_CLONECURRECORD: {
            std::vector<std::uint8_t> clone = record();
            const std::uint16_t result = cursor.CloneCurRecord(clone.data());
            // For each BLOB field whose first byte is set, the copy CloneCurRecord opened is freed
            // and the nine bytes at the field's offset are taken from the current record, so the
            // reply refers to no handle that exists only here.
            if (result == 0) {
              // The client opens the BLOBs itself: it gets the stored
              // references, not the handles of copies made here.
              std::vector<std::uint8_t> current = record();
              cursor.GetCurRecord(current.data());
              for (std::int32_t n = 1; n <= cursor.GetFieldCount(); ++n) {
                const TFieldDefinition* d = cursor.GetFieldDefinition(n);
                if (!d || d->DataType != dtBlob || clone[d->Offset] == 0)
                  continue;
                cursor.FreeBlob(n, clone.data(), false);
                std::memcpy(clone.data() + d->Offset, current.data() + d->Offset, 9);
              }
            }
            ParamValue<std::uint16_t>(reply, result);
            AppendStandInCursorState(reply, cursor);
            RecordReply(reply, clone, cursor);
            return true;
          }
          case REQUEST_GETNEXTRECORD:
          case REQUEST_GETPRIORRECORD: {
            // A count of 0 or less still reads one record, so the reply has at least one group of
            // parameters.
            const std::int32_t count = std::max<std::int32_t>(1, p.Value<std::int32_t>());
            cursorLogDetail = std::to_string(count);  // the block size asked for
            std::vector<std::uint8_t> buffer = record();
            // Each pass adds a result code, the cursor state and a record. With 2 records left and
            // a count of 5 the reply has three groups, the last with a nonzero code and an empty
            // parameter in the record's place. That keeps the groups alike, and the reader stops
            // at the nonzero code.
            for (std::int32_t i = 0; i < count; ++i) {
              const std::uint16_t result = code == REQUEST_GETNEXTRECORD ? cursor.GetNextRecord(buffer.data())
                                                                         : cursor.GetPriorRecord(buffer.data());
              ParamValue<std::uint16_t>(reply, result);
              AppendStandInCursorState(reply, cursor);
              if (result == 0)
                RecordReply(reply, buffer, cursor);
              else
                Param(reply, buffer.data(), 0);
              if (result != 0)
                break;
            }
            return true;
          }
          case REQUEST_FIND: {
            const std::vector<std::uint8_t> key = p.Next();
            const auto fields = p.Value<std::int32_t>();
            const bool nearest = p.Value<std::uint8_t>() != 0;
            const auto partial = p.Value<std::uint16_t>();
            const bool wanted = p.Value<std::uint8_t>() != 0;
            if (key.size() != cursor.GetKeyLength())
              throw std::runtime_error("bad key");
            std::vector<std::uint8_t> found = record();
            // The record buffer is passed only when the client wants the record, and the reply
            // then ends with it. Otherwise the cursor merely moves and the reply ends with its
            // state.
            const bool hit = cursor.Find(true, key.data(), wanted ? found.data() : nullptr, partial, nearest, fields);
            ParamValue<std::uint8_t>(reply, hit ? 1 : 0);
            AppendStandInCursorState(reply, cursor);
            if (wanted)
              RecordReply(reply, found, cursor);
            return true;
          }
          case REQUEST_LOCATE: {
            const auto count = p.Value<std::int16_t>();
            const std::vector<std::uint8_t> numbers = p.Next();
            const std::vector<std::uint8_t> values = RecordParam(p, cursor);
            const bool caseInsensitive = p.Value<std::uint8_t>() != 0;
            const auto partial = p.Value<std::uint16_t>();
            const bool wanted = p.Value<std::uint8_t>() != 0;
            // The list of field numbers comes at full length, two bytes for each of
            // kLocateFieldSlots, however few are in use; count tells how many are valid. Both are
            // checked before the copy into the fixed array.
            if (numbers.size() != 2 * kLocateFieldSlots || count < 0 || count > kLocateFieldSlots)
              throw std::runtime_error("bad fields");
            std::int16_t fields[kLocateFieldSlots];
            std::memcpy(fields, numbers.data(), numbers.size());
            std::vector<std::uint8_t> found = record();
            const bool hit =
                cursor.Locate(count, fields, wanted ? found.data() : nullptr, partial, caseInsensitive, values.data());
            ParamValue<std::uint8_t>(reply, hit ? 1 : 0);
            AppendStandInCursorState(reply, cursor);
            if (wanted)
              RecordReply(reply, found, cursor);
            return true;
          }
          case REQUEST_SETRANGE: {
            const std::vector<std::uint8_t> start = p.Next();
            const auto startFields = p.Value<std::int32_t>();
            const std::vector<std::uint8_t> end = p.Next();
            const auto endFields = p.Value<std::int32_t>();
            if (start.size() != cursor.GetKeyLength() || end.size() != cursor.GetKeyLength())
              throw std::runtime_error("bad key");
            cursor.SetRange(true, start.data(), startFields, end.data(), endFields);
            break;
          }
          default:
            break;
        }
      }
    }
    // Requests that leave the switch with break end their reply with the cursor's new state. Those
    // that place the state elsewhere, or send none, return from inside.
    AppendStandInCursorState(reply, cursor);
    return true;
  }

  // The settings CREATETABLE and ALTERTABLE share, from the locale to the
  // text-index parameters; StopWords holds the list the options point to.
  static TCreateTableOptions ReadTableSettings(TParams& p, TLocaleStringList& stopWords) {
    // Parameters are read in the order of the wire, which the statements below must keep. The
    // caller has to keep stopWords alive until the table operation is over.
    TCreateTableOptions options;
    options.LocaleId = p.Value<std::int32_t>();
    options.UserMajorVersion = p.Value<std::int16_t>();
    options.UserMinorVersion = p.Value<std::uint16_t>();
    options.Encrypted = p.Value<std::uint8_t>() != 0;
    options.Password = p.Text();
    options.Description = p.Text();
    options.IndexPageSize = p.Value<std::int32_t>();
    options.BlobBlockSize = p.Value<std::int32_t>();
    options.LastAutoInc = p.Value<std::int32_t>();
    const auto words = p.Value<std::int32_t>();
    for (std::int32_t i = 0; i < words; ++i)
      stopWords.Add(p.Text());
    // A negative count means that no list was sent, and the option keeps its default. A count of 0
    // is different: it sets an empty list.
    if (words >= 0)
      options.StopWords = &stopWords;
    options.SpaceChars = StringToCharSet(p.Text());
    options.IncludeChars = StringToCharSet(p.Text());
    return options;
  }

  struct TDefinitions {
    std::vector<TFieldDefinition> Fields;
    // Has a place for each slot up to the text index, so that index sits at its fixed position.
    // Slots between the last secondary index and the text slot keep their default contents.
    std::vector<TIndexDefinition> Indexes = std::vector<TIndexDefinition>(kTextIndexSlot + 1);
    std::int32_t IndexCount = 0;
  };

  // Copies a definition byte for byte, so client and server must share the structure's layout; the
  // size check catches a difference in length.
  template <typename T>
  static void ReadDefinition(TParams& p, T& d) {
    const std::vector<std::uint8_t> bytes = p.Next();
    if (bytes.size() != sizeof d)
      throw std::runtime_error("bad definition");
    std::memcpy(static_cast<void*>(&d), bytes.data(), sizeof d);
  }

  static TDefinitions ReadDefinitions(TParams& p) {
    TDefinitions defs;
    const auto fieldCount = p.Value<std::int16_t>();
    if (fieldCount < 0)
      throw std::runtime_error("bad field count");
    defs.Fields.resize(static_cast<std::size_t>(fieldCount));
    for (TFieldDefinition& f : defs.Fields)
      ReadDefinition(p, f);
    defs.IndexCount = p.Value<std::uint8_t>();
    // Slots 0 to IndexCount are filled next, so the count must stay below the text slot or it
    // would be overwritten. A count of 2 reads slots 0, 1 and 2 and then the text index, four
    // definitions.
    if (defs.IndexCount >= kTextIndexSlot)
      throw std::runtime_error("bad index count");
    for (std::int32_t i = 0; i <= defs.IndexCount; ++i)
      ReadDefinition(p, defs.Indexes[static_cast<std::size_t>(i)]);
    ReadDefinition(p, defs.Indexes[kTextIndexSlot]);
    return defs;
  }

  // The cursor counts as exclusive while a table operation runs on it: the
  // client checked its own cursor.
  class TExclusiveRun {
  public:
    explicit TExclusiveRun(TDataCursor& cursor) : cursor_(cursor), was_(cursor.Exclusive) { cursor.Exclusive = true; }
    // Runs also when the operation throws, so a failed one does not leave the cursor marked
    // exclusive.
    ~TExclusiveRun() { cursor_.Exclusive = was_; }
    TExclusiveRun(const TExclusiveRun&) = delete;
    TExclusiveRun& operator=(const TExclusiveRun&) = delete;

  private:
    TDataCursor& cursor_;
    bool was_;
  };

  // Sends a callback (Payload starts with its kind) to the client of the
  // request being served; with Response it waits for the client's
  // REQUEST_CALLBACKRESPONSE, logged with its bytes, and returns it there.
  void Callback(const std::vector<std::uint8_t>& payload, std::vector<std::uint8_t>* response) {
    // Set by Handle for the thread before it runs the request. A hook therefore has to fire on the
    // serving thread; on another one the pointer is null and this throws.
    auto* c = static_cast<TConnection*>(servingConnection);
    if (!c)
      throw std::runtime_error("no connection");
    if (!Send(*c, Frame(*c, kCallbackCode, payload), nullptr))
      throw std::runtime_error("callback not sent");
    if (!response)
      return;
    std::uint16_t code = 0;
    // The answer must be the next message on the connection. A closed connection or another code
    // throws, which breaks off the local operation that asked.
    if (!ReadMessage(*c, code, *response) || code != REQUEST_CALLBACKRESPONSE)
      throw std::runtime_error("no callback answer");
    std::ostringstream answer;
    TParams params{*response};
    for (int n = 0; params.Position < response->size(); ++n)
      answer << (n ? " " : "") << int(params.Value<std::uint8_t>());
    WriteLog(c->Session ? c->Session->Id : 0, code, answer.str());
  }

  // Starts a callback's payload with its 2-byte kind; the caller appends what that kind carries.
  static std::vector<std::uint8_t> CallbackPayload(std::uint16_t kind) {
    std::vector<std::uint8_t> payload;
    ParamValue<std::uint16_t>(payload, kind);
    return payload;
  }

  // The hooks of a local operation that the client asked to hear from:
  // progress (kind 2), steps (4), log lines (5), data-lost questions (6) and
  // the record errors of a stream load (8). Removed when the run ends.
  class THooks {
  public:
    THooks(TServer& server, TDataCursor& cursor) : server_(server), cursor_(cursor) {}
    // The hooks point to this object, while the cursor lives on in the session. Taking them off
    // here, also after an exception, keeps a later operation from calling into an object that is
    // gone.
    ~THooks() {
      cursor_.SetProgressCallback(nullptr, {});
      cursor_.SetSteppedProgressCallback(nullptr, {});
      cursor_.SetLogCallback(nullptr, {});
      cursor_.SetDataLostCallback(nullptr, {});
      cursor_.SetStreamRecordErrorCallback(nullptr, {});
    }
    THooks(const THooks&) = delete;
    THooks& operator=(const THooks&) = delete;

    void Progress() {
      cursor_.SetProgressCallback(nullptr, [this](void*, std::int32_t percent) {
        auto payload = CallbackPayload(2);
        // The percentage goes out as 4 bytes here, but as 2 bytes in the progress callbacks of
        // RunStatement. The receiver checks sizes by type, so the two must not be mixed up.
        ParamValue<std::int32_t>(payload, percent);
        server_.Callback(payload, nullptr);
        return true;
      });
    }
    void Steps() {
      cursor_.SetSteppedProgressCallback(nullptr, [this](void*, const std::string& step, std::int32_t percent) {
        auto payload = CallbackPayload(4);
        ParamText(payload, step);
        ParamValue<std::int32_t>(payload, percent);
        server_.Callback(payload, nullptr);
        return true;
      });
    }
    void Log() {
      cursor_.SetLogCallback(nullptr, [this](void*, const std::string& message) {
        auto payload = CallbackPayload(5);
        ParamText(payload, message);
        server_.Callback(payload, nullptr);
      });
    }
    void DataLost() {
      cursor_.SetDataLostCallback(nullptr, [this](void*, std::int32_t cause, const std::string& name,
                                                  bool& stopAsking, bool& continueOn) {
        server_.AskDataLost(cause, name, stopAsking, continueOn);
      });
    }
    void RecordErrors() {
      cursor_.SetStreamRecordErrorCallback(nullptr, [this](void*, const TStreamRecordError& error,
                                                           std::uint8_t& action) {
        // Both record images have the cursor's stored record size, which error itself does not
        // tell.
        const auto size = static_cast<std::size_t>(cursor_.GetRecordSize());
        auto payload = CallbackPayload(8);
        Param(payload, error.Record, size);
        Param(payload, error.CurrentRecord, size);
        ParamValue<std::int32_t>(payload, error.RecordNumber);
        ParamValue<std::uint8_t>(payload, error.Kind);
        if (server_.options_.ServerVersion >= 41900)
          ParamValue<std::uint8_t>(payload, error.Retrying ? 1 : 0);
        TEngineErrorContext context;
        // Only an engine error carries a context. With another exception, or none, the texts go
        // out empty but are still present.
        if (const auto* raised = dynamic_cast<const EKESTROEngineError*>(error.Error))
          context = raised->Context();
        const auto texts = server_.ErrorPayload(0, context);
        // The texts are already in parameter form, so the bytes are joined on as they are;
        // wrapping them with Param would make them one single parameter.
        payload.insert(payload.end(), texts.begin(), texts.end());
        std::vector<std::uint8_t> response;
        server_.Callback(payload, &response);
        TParams answer{response};
        // The answer's first byte goes straight back to the load as the action to take for this
        // record.
        action = answer.Value<std::uint8_t>();
      });
    }

  private:
    TServer& server_;
    TDataCursor& cursor_;
  };

  // RunCursor uses this to tell task requests apart before it reads a handle, so the list has to
  // match the cases of RunTask. The same holds for IsEditRequest and RunEdit.
  static bool IsTaskRequest(std::uint16_t code) {
    switch (code) {
      case REQUEST_ADDEXPRFILTER:
      case REQUEST_ADDCALLBACKFILTER:
      case REQUEST_DROPFILTER:
      case REQUEST_ACTIVATEFILTER:
      case REQUEST_DEACTIVATEFILTER:
      case REQUEST_IMPORTTABLE:
      case REQUEST_EXPORTTABLE:
      case REQUEST_SAVETOSTREAM:
      case REQUEST_LOADFROMSTREAM:
      case REQUEST_OPTIMIZETABLE:
      case REQUEST_COPYTABLE:
      case REQUEST_REPAIRTABLE:
      case REQUEST_ALTERTABLE:
      case REQUEST_UPGRADETABLE:
        return true;
      default:
        return false;
    }
  }

  // A filter handle of the cursor (0: every filter, null).
  TFilter* FilterOf(std::map<std::int32_t, TFilter*>& filters, std::int32_t handle) {
    if (handle == 0)
      return nullptr;
    auto it = filters.find(handle);
    if (it == filters.end())
      engine_->RaiseError(KESTRO_NOSUCHFILTER);
    return it->second;
  }

  // Asks the client whether a record passes its callback filter (kind 1).
  bool AskFilter(const std::uint8_t* record, std::int32_t size, std::int32_t number) {
    // Runs inside the cursor's own filtering, with a full round trip to the client for each record
    // asked about. An answer of 0 keeps the record out.
    auto payload = CallbackPayload(1);
    Param(payload, record, static_cast<std::size_t>(size));
    ParamValue<std::int32_t>(payload, number);
    std::vector<std::uint8_t> response;
    Callback(payload, &response);
    TParams answer{response};
    return answer.Value<std::uint8_t>() != 0;
  }

  // Filters, text transfers, streams and table maintenance over the local
  // cursor; Filters are the cursor handle's.
  bool RunTask(TDataCursor& cursor, std::map<std::int32_t, TFilter*>& filters, std::uint16_t code, TParams& p,
               std::vector<std::uint8_t>& reply) {
    const std::int64_t version = options_.ServerVersion;
    // Made first but installing nothing yet: a hook is set only where the client asked for it. It
    // lasts until the request returns, whichever way.
    THooks hooks(*this, cursor);
    auto flag = [&p] { return p.Value<std::uint8_t>() != 0; };
    switch (code) {
      case REQUEST_ADDEXPRFILTER:
      case REQUEST_ADDCALLBACKFILTER: {
        std::vector<std::uint8_t> tree;
        if (code == REQUEST_ADDEXPRFILTER) {
          const auto size = p.Value<std::int32_t>();
          tree = p.Next();
          if (size < 0 || tree.size() != static_cast<std::size_t>(size))
            throw std::runtime_error("bad tree size");
          p.Value<std::uint8_t>();  // owns-tree: the server always owns its copy
        }
        TFilterOptions how;
        how.Dependent = flag();
        // Below version 41100 a spare byte stands between the two flags. It has to be taken off
        // the payload, and must be 0.
        if (version < 41100 && p.Value<std::uint8_t>() != 0)
          throw std::runtime_error("bad filler byte");
        how.EstimateCosts = flag();
        TFilter* filter = nullptr;
        if (code == REQUEST_ADDEXPRFILTER) {
          TExpToken* root = nullptr;
          ReadExpressionTree(tree.data(), tree.size(), root, version <= 40500 ? TWireKinds::Older : TWireKinds::Current);
          filter = cursor.AddFilter(nullptr, {}, root, nullptr, how);
        } else {
          filter = cursor.AddFilter(
              nullptr, {}, nullptr,
              [this](void*, std::int32_t size, const std::uint8_t* record, std::int32_t number) {
                return AskFilter(record, size, number);
              },
              how);
        }
        // Handles are drawn from one counter for all sessions. Since it starts above 0, the handle
        // 0 stays free to mean the whole set in FilterOf.
        const std::int32_t handle = nextFilter_++;
        filters[handle] = filter;
        ParamValue<std::int32_t>(reply, handle);
        if (code == REQUEST_ADDEXPRFILTER)
          ParamValue<std::uint8_t>(reply, filter->OptimizeLevel);
        cursorLogDetail = "level " + std::to_string(filter->OptimizeLevel);
        return true;
      }
      case REQUEST_DROPFILTER:
      case REQUEST_ACTIVATEFILTER:
      case REQUEST_DEACTIVATEFILTER: {
        Reposition(cursor, p);
        const auto handle = p.Value<std::int32_t>();
        TFilter* filter = FilterOf(filters, handle);
        if (code == REQUEST_DROPFILTER) {
          cursor.DropFilter(filter);
          // The map must follow the cursor: after dropping one filter its entry goes, and after
          // dropping the whole set (null) the map is emptied, so no pointer to a dropped filter is
          // left.
          if (filter)
            filters.erase(handle);
          else
            filters.clear();
        } else if (code == REQUEST_ACTIVATEFILTER) {
          cursor.ActivateFilter(filter);
          if (version >= 40600)
            ParamValue<double>(reply, cursor.LastFilterBuildTime());
        } else {
          cursor.DeactivateFilter(filter);
        }
        // Logs the record count after the change, so a test can see from the log what the filter
        // did.
        cursorLogDetail = std::to_string(cursor.GetRecordCount());
        break;
      }
      case REQUEST_IMPORTTABLE:
      case REQUEST_EXPORTTABLE: {
        Reposition(cursor, p);
        const std::string fileName = p.Text();
        TTextFileFormat format;
        format.Delimiter = p.Value<char>();
        const auto count = p.Value<std::int16_t>();
        if (count < 0)
          throw std::runtime_error("bad field count");
        // Sized at once, because fields points at its elements. A skipped column keeps its place
        // as null: three columns with FieldNo 0 in the middle give the first, null and the third,
        // so column positions still match the text file.
        std::vector<TFieldDefinition> defs(static_cast<std::size_t>(count));
        std::vector<const TFieldDefinition*> fields;
        for (TFieldDefinition& d : defs) {
          ReadDefinition(p, d);
          // A column the client skips comes as zeros.
          fields.push_back(d.FieldNo == 0 ? nullptr : &d);
        }
        format.DateFormat = p.Text();
        format.TimeFormat = p.Text();
        format.DecimalSeparator = p.Value<char>();
        format.Headers = flag();
        format.ProgressWanted = flag();
        if (format.ProgressWanted)
          hooks.Progress();
        const std::int32_t done = code == REQUEST_IMPORTTABLE ? cursor.ImportTable(fileName, fields, format)
                                                              : cursor.ExportTable(fileName, fields, format);
        cursorLogDetail = std::to_string(done);
        break;
      }
      case REQUEST_SAVETOSTREAM: {
        Reposition(cursor, p);
        // A client of a version below 41700 sends no mode, and 0 stands in for it.
        const std::uint8_t mode = version >= 41700 ? p.Value<std::uint8_t>() : 0;
        const bool progress = flag();
        if (progress)
          hooks.Progress();
        TMemoryByteStream stream;
        cursor.SaveToStream(stream, mode, progress);
        // The size goes out twice, as its own parameter and as the prefix of the bytes, the form
        // REQUEST_LOADFROMSTREAM expects on the way in.
        ParamValue<std::int32_t>(reply, static_cast<std::int32_t>(stream.Bytes().size()));
        Param(reply, stream.Bytes().data(), stream.Bytes().size());
        cursorLogDetail = "mode " + std::to_string(mode);
        break;
      }
      case REQUEST_LOADFROMSTREAM: {
        Reposition(cursor, p);
        const auto size = p.Value<std::int32_t>();
        const std::vector<std::uint8_t> bytes = p.Next();
        if (size < 0 || bytes.size() != static_cast<std::size_t>(size))
          throw std::runtime_error("bad stream size");
        TStreamLoadOptions how;
        // Mode and the ask flag exist from 41700 on, with the progress flag between them. For an
        // older client they keep the defaults of TStreamLoadOptions.
        if (version >= 41700)
          how.Mode = p.Value<std::uint8_t>();
        how.ProgressWanted = flag();
        if (version >= 41700)
          how.AskOnRecordErrors = flag();
        if (how.ProgressWanted)
          hooks.Progress();
        if (how.AskOnRecordErrors)
          hooks.RecordErrors();
        cursor.LoadFromStream(bytes.data(), static_cast<std::int64_t>(bytes.size()), how);
        cursorLogDetail = "mode " + std::to_string(how.Mode) + (how.AskOnRecordErrors ? " ask" : "");
        break;
      }
      case REQUEST_OPTIMIZETABLE: {
        cursor.SetTableName(p.Text());
        const std::string index = p.Text();
        const bool noBackup = flag();
        const bool progress = flag();
        if (progress)
          hooks.Progress();
        // Set after the parameters are read and undone on return. Like repair, alter and upgrade,
        // this request replies without the cursor state, while the cases ending in break append
        // it.
        TExclusiveRun exclusive(cursor);
        cursorLogDetail = std::to_string(cursor.OptimizeTable(index, noBackup, progress));
        return true;
      }
      case REQUEST_COPYTABLE: {
        const std::string destination = p.Text();
        const std::string name = p.Text();
        const bool indexes = flag();
        const bool progress = flag();
        if (progress)
          hooks.Progress();
        cursor.CopyTable(destination, name, indexes, progress);
        break;
      }
      case REQUEST_REPAIRTABLE: {
        cursor.SetTableName(p.Text());
        TRepairOptions how;
        how.VerifyOnly = flag();
        how.AdoptBlobBlocks = flag();
        how.ProgressWanted = flag();
        how.LogWanted = flag();
        how.ForceIndexRebuild = flag();
        if (how.ProgressWanted)
          hooks.Steps();
        if (how.LogWanted)
          hooks.Log();
        TExclusiveRun exclusive(cursor);
        const bool sound = cursor.RepairTable(how);
        ParamValue<std::uint8_t>(reply, sound ? 1 : 0);
        cursorLogDetail = sound ? "sound" : "faults";
        return true;
      }
      case REQUEST_ALTERTABLE: {
        cursor.SetTableName(p.Text());
        // Declared ahead of the options, which point to it, so it is still there when they are
        // used and destroyed.
        TLocaleStringList stopWords;
        TAlterTableOptions how;
        how.Table = ReadTableSettings(p, stopWords);
        how.NoBackup = flag();
        how.ProgressWanted = flag();
        how.DataLostWanted = flag();
        // The definitions are read completely before a hook is set or the table altered, so a
        // malformed request leaves the table's structure as it was.
        TDefinitions defs = ReadDefinitions(p);
        if (how.ProgressWanted)
          hooks.Progress();
        if (how.DataLostWanted)
          hooks.DataLost();
        TExclusiveRun exclusive(cursor);
        cursor.AlterTable(how, static_cast<std::int32_t>(defs.Fields.size()), defs.Fields.data(), defs.IndexCount,
                          defs.Indexes.data());
        return true;
      }
      case REQUEST_UPGRADETABLE: {
        cursor.SetTableName(p.Text());
        const bool progress = flag();
        const bool log = flag();
        if (progress)
          hooks.Steps();
        if (log)
          hooks.Log();
        TExclusiveRun exclusive(cursor);
        cursor.UpgradeTable(progress, log);
        return true;
      }
      default:
        return false;
    }
    AppendStandInCursorState(reply, cursor);
    return true;
  }

  static bool IsEditRequest(std::uint16_t code) {
    switch (code) {
      case REQUEST_APPENDRECORD:
      case REQUEST_MODIFYRECORD:
      case REQUEST_DELETERECORD:
      case REQUEST_CANCELRECORD:
      case REQUEST_FLUSHBUFFERS:
      case REQUEST_FLUSHOSBUFFERS:
      case REQUEST_LOCKTABLE:
      case REQUEST_UNLOCKTABLE:
      case REQUEST_UNLOCKRECORD:
      case REQUEST_LOCKSEMAPHORE:
      case REQUEST_UNLOCKSEMAPHORE:
      case REQUEST_OPENBLOB:
      case REQUEST_FREEBLOB:
      case REQUEST_FREEALLBLOBS:
      case REQUEST_ADDPRIMARYINDEX:
      case REQUEST_ADDSECONDARYINDEX:
      case REQUEST_DELETEINDEX:
      case REQUEST_DELETEALLINDEXES:
      case REQUEST_CREATETABLE:
      case REQUEST_DELETETABLE:
      case REQUEST_RENAMETABLE:
      case REQUEST_EMPTYTABLE:
        return true;
      default:
        return false;
    }
  }

  // The changed BLOBs of a post: each server handle's buffer takes the
  // value sent (its length item must match its bytes).
  void ReadChangedBlobs(TDataCursor& cursor, TParams& p) {
    const auto count = p.Value<std::int32_t>();
    if (count < 0 || count > 128)
      throw std::runtime_error("bad BLOB count");
    for (std::int32_t i = 0; i < count; ++i) {
      const auto handle = p.Value<std::int32_t>();
      const bool freeOnRelease = p.Value<std::uint8_t>() != 0;
      const auto length = p.Value<std::uint32_t>();
      std::vector<std::uint8_t> bytes;
      // An empty BLOB comes without a contents parameter. Reading one regardless would swallow the
      // next BLOB's handle.
      if (length > 0)
        bytes = p.Next();
      if (bytes.size() != length)
        throw std::runtime_error("bad BLOB length");
      std::size_t index = 0;
      // The search fills in index too, which is not needed here. A handle the cursor does not have
      // open is refused, but BLOBs handled earlier in the loop keep their new contents.
      TBlobBuffer* blob = cursor.FindOpenBlob(handle, index);
      if (!blob)
        engine_->RaiseError(KESTRO_INVALIDBLOBHANDLE);
      blob->FreeOnRelease = freeOnRelease;
      blob->AssignContents(std::move(bytes));
      // Marks the buffer as changed after its contents are replaced, as an edit through the
      // cursor's own methods would not happen here.
      blob->Changed = true;
    }
  }

  // Two capital digits per byte without separators: the bytes 1 and 175 give "01AF".
  static std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
      text.push_back(digits[b >> 4]);
      text.push_back(digits[b & 15]);
    }
    return text;
  }

  // Asks the client the data-lost question of a local index build through
  // callback 6 and takes its answer.
  void AskDataLost(std::int32_t cause, const std::string& name, bool& stopAsking, bool& continueOn) {
    // With no client to ask, the two answers stay as the caller set them.
    if (!servingConnection)
      return;
    auto payload = CallbackPayload(6);
    ParamValue<std::uint8_t>(payload, static_cast<std::uint8_t>(cause));
    ParamText(payload, name);
    // On the wire continueOn comes before stopAsking, in the question and in the answer, although
    // the parameters of this method stand the other way round.
    ParamValue<std::uint8_t>(payload, continueOn ? 1 : 0);
    ParamValue<std::uint8_t>(payload, stopAsking ? 1 : 0);
    std::vector<std::uint8_t> response;
    Callback(payload, &response);
    TParams answer{response};
    continueOn = answer.Value<std::uint8_t>() != 0;
    stopAsking = answer.Value<std::uint8_t>() != 0;
  }

  // Record posts, BLOBs, locks, flushes, indexes and table operations.
  bool RunEdit(TDataCursor& cursor, std::uint16_t code, TParams& p, std::vector<std::uint8_t>& reply) {
    switch (code) {
      case REQUEST_APPENDRECORD: {
        Reposition(cursor, p);
        std::vector<std::uint8_t> record = RecordParam(p, cursor);
        TAppendOptions how;
        how.ResyncAfter = p.Value<std::uint8_t>() != 0;
        // The record refers to its BLOBs by handle, so their contents must be in place before the
        // post below.
        ReadChangedBlobs(cursor, p);
        cursor.AppendRecord(record.data(), how);
        break;
      }
      case REQUEST_MODIFYRECORD: {
        Reposition(cursor, p);
        std::vector<std::uint8_t> record = RecordParam(p, cursor);
        TModifyOptions how;
        how.UnlockAfter = p.Value<std::uint8_t>() != 0;
        how.ResyncAfter = p.Value<std::uint8_t>() != 0;
        ReadChangedBlobs(cursor, p);
        cursor.ModifyRecord(record.data(), how);
        break;
      }
      case REQUEST_DELETERECORD: {
        Reposition(cursor, p);
        const std::vector<std::uint8_t> record = RecordParam(p, cursor);
        cursor.DeleteRecord(record.data(), p.Value<std::uint8_t>() != 0);
        break;
      }
      case REQUEST_CANCELRECORD:
        cursor.CancelRecord();
        return true;
      case REQUEST_FLUSHBUFFERS: {
        TCursorFlush how;
        how.Force = p.Value<std::uint8_t>() != 0;
        how.Trim = p.Value<std::uint8_t>() != 0;
        how.DataChanged = p.Value<std::uint8_t>() != 0;
        how.IndexChanged = p.Value<std::uint8_t>() != 0;
        how.BlobChanged = p.Value<std::uint8_t>() != 0;
        cursor.FlushBuffers(how);
        return true;
      }
      case REQUEST_FLUSHOSBUFFERS:
        cursor.FlushOSBuffers();
        return true;
      case REQUEST_LOCKTABLE:
        cursor.LockTable();
        break;
      case REQUEST_UNLOCKTABLE:
        cursor.UnlockTable();
        return true;
      case REQUEST_UNLOCKRECORD:
        Reposition(cursor, p);
        cursor.UnlockRecord(p.Value<std::int32_t>());
        return true;
      case REQUEST_LOCKSEMAPHORE:
      case REQUEST_UNLOCKSEMAPHORE: {
        const auto n = p.Value<std::int32_t>();
        const bool done = code == REQUEST_LOCKSEMAPHORE ? cursor.LockSemaphore(n) : cursor.UnlockSemaphore(n);
        ParamValue<std::uint8_t>(reply, done ? 1 : 0);
        return true;
      }
      case REQUEST_OPENBLOB: {
        const auto field = p.Value<std::int16_t>();
        std::vector<std::uint8_t> record = RecordParam(p, cursor);
        const auto mode = p.Value<std::uint8_t>();
        TBlobOpen how;
        how.TableField = p.Value<std::uint8_t>() != 0;
        how.FreeOnRelease = p.Value<std::uint8_t>() != 0;
        // OpenBlob gets the record buffer writable, and the reply returns the record as it is
        // after the call. The size follows, and the contents only if there are some, the same rule
        // ReadChangedBlobs applies to what the client sends.
        const std::uint32_t size = cursor.OpenBlob(field, record.data(), mode, how);
        std::vector<std::uint8_t> value(size);
        if (size > 0)
          cursor.GetBlob(field, record.data(), 0, value.data(), size, how.TableField);
        RecordReply(reply, record, cursor);
        ParamValue<std::uint32_t>(reply, size);
        if (size > 0)
          Param(reply, value.data(), value.size());
        cursorLogDetail = std::to_string(size);
        return true;
      }
      case REQUEST_FREEBLOB: {
        const auto field = p.Value<std::int16_t>();
        std::vector<std::uint8_t> record = RecordParam(p, cursor);
        const bool tableField = p.Value<std::uint8_t>() != 0;
        cursor.FreeBlob(field, record.data(), tableField, p.Value<std::uint8_t>());
        return true;
      }
      case REQUEST_FREEALLBLOBS:
        cursor.FreeAllBlobs(p.Value<std::uint8_t>() != 0, false);
        return true;
      case REQUEST_ADDPRIMARYINDEX:
      case REQUEST_ADDSECONDARYINDEX: {
        Reposition(cursor, p);
        const std::vector<std::uint8_t> bytes = p.Next();
        if (bytes.size() != sizeof(TIndexDefinition))
          throw std::runtime_error("bad index definition");
        TIndexDefinition d;
        std::memcpy(&d, bytes.data(), sizeof d);
        std::vector<std::uint8_t> options{p.Value<std::uint8_t>()};
        // The second option byte is optional and recognised by bytes being left over. Leaving it
        // out and sending 0 have the same effect on the index, but the log tells them apart:
        // "options 05" against "options 0500".
        if (p.Position < p.Payload.size())
          options.push_back(p.Value<std::uint8_t>());
        cursorLogDetail = "options " + Hex(options);
        cursor.SetDataLostCallback(nullptr, [this](void*, std::int32_t cause, const std::string& name,
                                                   bool& stopAsking, bool& continueOn) {
          AskDataLost(cause, name, stopAsking, continueOn);
        });
        const std::uint8_t second = options.size() > 1 ? options[1] : 0;
        // The hook belongs to this one build, so it is taken off on both ways out; the exception
        // then goes on to Handle, which builds the error reply.
        try {
          if (code == REQUEST_ADDPRIMARYINDEX)
            cursor.AddPrimaryIndex(d, false, options[0], second);
          else
            cursor.AddSecondaryIndex(d, false, options[0], second);
        } catch (...) {
          cursor.SetDataLostCallback(nullptr, {});
          throw;
        }
        cursor.SetDataLostCallback(nullptr, {});
        break;
      }
      case REQUEST_DELETEINDEX:
        Reposition(cursor, p);
        cursor.DeleteIndex(p.Text());
        break;
      case REQUEST_DELETEALLINDEXES:
        Reposition(cursor, p);
        cursor.DeleteAllIndexes();
        break;
      case REQUEST_CREATETABLE: {
        cursor.SetTableName(p.Text());
        cursor.TemporaryFiles = p.Value<std::uint8_t>() != 0;
        TLocaleStringList stopWords;
        TCreateTableOptions options = ReadTableSettings(p, stopWords);
        // This flag stands between the shared settings and the definitions, so it cannot be read
        // earlier or later.
        options.Overwrite = p.Value<std::uint8_t>() != 0;
        TDefinitions defs = ReadDefinitions(p);
        TExclusiveRun exclusive(cursor);
        cursor.CreateTable(options, static_cast<std::int32_t>(defs.Fields.size()), defs.Fields.data(), defs.IndexCount,
                           defs.Indexes.data());
        return true;
      }
      case REQUEST_DELETETABLE:
        cursor.SetTableName(p.Text());
        cursor.DeleteTable();
        return true;
      case REQUEST_RENAMETABLE: {
        cursor.SetTableName(p.Text());
        // The old name was read by the statement before, the new one here. Two statements fix the
        // order, which two reads among the arguments of one call would not.
        cursor.RenameTable(p.Text());
        return true;
      }
      case REQUEST_EMPTYTABLE:
        cursor.EmptyTable();
        break;
      default:
        return false;
    }
    AppendStandInCursorState(reply, cursor);
    return true;
  }

  const TStandInOptions& options_;
  int listener_;
  TDataEngine* engine_ = nullptr;
  TCryptoContext key_;
  // Guards the writing of both the log and the capture file.
  std::mutex logLock_;
  // Guards occurrences_ and droppedLarge_, which the connections share.
  std::mutex scriptLock_;
  std::map<std::uint16_t, int> occurrences_;
  bool droppedLarge_ = false;
  // Guards the map and nextSession_. What is inside a session is guarded by its own Use.
  std::mutex sessionsLock_;
  std::map<std::int32_t, std::shared_ptr<TServerSession>> sessions_;
  std::int32_t nextSession_ = 1;
  // Atomic because sessions add filters at the same time, each holding just its own lock.
  std::atomic<std::int32_t> nextFilter_{900};
};

// A file that does not exist gives an empty vector, so Captured returns no messages if none has
// arrived yet.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// Builds a complete frame in the layout ReadMessage takes apart. With a null key it stays in
// clear. A key that is given is changed by the encryption, so a caller that wants to start from
// the same state again passes a copy.
std::vector<std::uint8_t> StandInMessage(TDataEngine& engine, std::uint16_t code,
                                         const std::vector<std::uint8_t>& payload, std::vector<std::uint8_t>* key,
                                         std::uint8_t compression) {
  std::vector<std::uint8_t> body = payload;
  std::uint8_t level = 0;
  // Payloads of up to 16 bytes go uncompressed whatever the setting, and the level byte is then 0,
  // so the reader knows which form it has.
  if (compression > 0 && payload.size() > 16) {
    Compress(engine, payload.data(), payload.size(), compression, body);
    level = compression;
  }
  // Rounds header and body up to a multiple of 8: a 10-byte body gives (27 + 10 + 7) / 8 = 5, so
  // 40 bytes, and an empty one 32, the minimum ReadMessage accepts.
  const std::uint32_t total = static_cast<std::uint32_t>((27 + body.size() + 7) / 8 * 8);
  // Filled with 0xEE, so the padding holds a visible value and not zeros; a reader that runs past
  // the payload length will notice.
  std::vector<std::uint8_t> message(total, 0xEE);
  std::memcpy(message.data(), engine.SignatureDigest().data(), 16);
  Put32(message.data() + 16, total);
  message[20] = level;
  message[21] = static_cast<std::uint8_t>(code);
  message[22] = static_cast<std::uint8_t>(code >> 8);
  // The length of the body as sent, so after compression, and without the padding.
  Put32(message.data() + 23, static_cast<std::uint32_t>(body.size()));
  if (!body.empty())
    std::memcpy(message.data() + 27, body.data(), body.size());
  if (key)
    EncryptBuffer(engine, *key, message.data() + 20, total - 20);
  return message;
}

// The socket is bound and listening before the child is started, so the port is known here and a
// client connecting early waits in the queue. If a step fails the constructor returns without a
// child, and started_ is not set.
TStandInServer::TStandInServer(TStandInOptions options) : options_(std::move(options)) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0)
    return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free one, so several servers can run side by side. getsockname
  // then tells which it was.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listener);
    return;
  }
  port_ = ntohs(address.sin_port);
  const TStandInOptions& kept = options_;
  child_ = std::make_unique<TChildProcess>([&kept, listener] {
    // Lives as long as the child: the child never returns from its body's
    // caller, it waits until it is killed.
    auto* server = new TServer(kept, listener);
    // The answer is given after Start has returned, so started_ is true only once the engine is up
    // and the accept thread launched.
    server->Start();
    return 'R';
  });
  // The child has its own copy of the listening socket. If this one stayed open, the port would go
  // on taking connections after the child has ended, and a client would hang instead of being
  // refused.
  close(listener);
  started_ = child_->Answer() == 'R';
}

TStandInServer::~TStandInServer() { Stop(); }

// Ends the child by releasing its owner. A second call, or the destructor after an explicit Stop,
// finds nothing to release. Log and Captured still work, as they read files.
void TStandInServer::Stop() { child_.reset(); }

// Port, user, password and timeout are set before Connect, and Login needs the connection. The
// session is created by the given engine and returned by reference, so the caller does not delete
// it through this object.
TDataSession& TStandInServer::LoggedInSession(TDataEngine& engine) const {
  TDataSession& session = *engine.CreateSession();
  TRemoteClient& client = TRemoteClient::Install(session);
  client.SetRemotePort(port_);
  client.SetRemoteUser(options_.User);
  client.SetRemotePassword(options_.Password);
  client.SetRemoteTimeout(10);
  session.Connect();
  session.Login();
  return session;
}

// Reads the file anew on each call, so lines the child has added since the last call are included.
// No file means no lines.
std::vector<std::string> TStandInServer::Log() const {
  std::vector<std::string> lines;
  std::ifstream in(LogPath(options_.Directory));
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

bool TStandInServer::Logged(const std::string& line) const { return CountLogged(line) > 0; }

// Compares whole lines, so the text must include the session number and the detail, as in "1 NAME
// OK"; a part of a line does not count.
int TStandInServer::CountLogged(const std::string& line) const {
  int count = 0;
  for (const std::string& logged : Log())
    count += logged == line ? 1 : 0;
  return count;
}

// Reads the records Capture wrote: a 40-byte message takes 48 bytes, 8 for session number and
// length. A record cut short at the end, as when the child is just writing it, is left out.
std::vector<std::vector<std::uint8_t>> TStandInServer::Captured() const {
  const std::vector<std::uint8_t> bytes = ReadFile(CapturePath(options_.Directory));
  std::vector<std::vector<std::uint8_t>> messages;
  std::size_t at = 0;
  while (bytes.size() - at >= 8) {
    const std::uint32_t length = Get32(bytes.data() + at + 4);
    if (bytes.size() - at - 8 < length)
      break;
    messages.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    at += 8 + length;
  }
  return messages;
}

// Takes the parameters of each captured request with this code, in order of arrival. It reads code
// and payload straight from the raw message, so it applies to connections without encryption and
// to payloads sent uncompressed.
std::vector<std::vector<std::vector<std::uint8_t>>> SentParams(const TStandInServer& server, std::uint16_t code) {
  std::vector<std::vector<std::vector<std::uint8_t>>> requests;
  for (const auto& m : server.Captured()) {
    if ((m[21] | (m[22] << 8)) != code)
      continue;
    const std::uint32_t length = Get32(m.data() + 23);
    std::vector<std::vector<std::uint8_t>> params;
    // Goes on to the end of the payload and not of the message, or the padding would be read as
    // another parameter.
    for (std::size_t at = 27; at + 4 <= 27 + std::size_t{length};) {
      const std::uint32_t n = Get32(m.data() + at);
      // A length that runs past the message ends the list there; the parameters found before it
      // are still returned.
      if (n > m.size() - at - 4)
        break;
      params.emplace_back(m.begin() + static_cast<std::ptrdiff_t>(at + 4),
                          m.begin() + static_cast<std::ptrdiff_t>(at + 4 + n));
      at += 4 + n;
    }
    requests.push_back(std::move(params));
  }
  return requests;
}

}  // namespace qv7test
