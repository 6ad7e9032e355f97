// The remote client against the stand-in server: a whole session, requests
// checked byte for byte on the wire, replies that arrive in pieces, error
// replies, login, time-outs, reconnects and the resend rule, pings,
// callbacks, traces without secrets, and two client processes at once.
#include "engine/library/system/SafeObject.h"
#include "engine/core/sessions/RemoteClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/RemoteRequests.h"
#include "engine/library/system/SystemInfo.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/StandInServer.h"
#include "tests/support/TempDir.h"

namespace kestro {
namespace {

using qv7test::TStandInCallback;
using qv7test::TStandInOptions;
using qv7test::TStandInServer;
using qv7test::TStandInStep;
using Bytes = std::vector<std::uint8_t>;

// The lengths 5 and 11 are built into other checks: the 24-byte credential block, its expected
// bytes, and the 64-byte login request that the trace test looks for. Changing either text means
// recalculating those.
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "s3cret-pass";

// The defaults double as the "nothing was raised" result: Code 0 with Aborted false means the
// action returned normally.
struct TRaised {
  std::uint16_t Code = 0;
  std::string Text;
  TEngineErrorContext Context;
  bool Aborted = false;
};

// Runs the action and turns the two expected exception types into a value, so a test can compare
// code, text and context afterwards. An exception of another type passes through and fails the
// test.
template <typename F>
TRaised RaisedBy(F&& action) {
  TRaised raised;
  try {
    action();
  } catch (const EKESTROEngineError& e) {
    raised.Code = e.ErrorCode();
    raised.Text = e.what();
    raised.Context = e.Context();
  } catch (const plat::EAbort&) {
    raised.Aborted = true;
  }
  return raised;
}

// Copies four bytes in host order, which matches the wire only on a little-endian machine. The
// copy avoids an unaligned read, since fields such as the payload length at offset 23 are not
// aligned. The caller must make sure that at + 4 bytes exist.
std::uint32_t Load32(const Bytes& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The code follows the 16-byte signature, the 4-byte total length and the compression byte, so it
// sits at offsets 21 and 22, low byte first. On an encrypted connection these bytes must be
// deciphered first.
std::uint16_t CodeOf(const Bytes& message) { return static_cast<std::uint16_t>(message[21] | (message[22] << 8)); }

// The parameters of a plain payload.
std::vector<Bytes> ParamsOf(const Bytes& payload) {
  std::vector<Bytes> params;
  std::size_t at = 0;
  // Each parameter is a 4-byte count and that many bytes. The 18-byte commit payload gives three:
  // 4+4, 4+1 and 4+1. The counts are taken as they stand, so the payload must be complete and
  // uncompressed.
  while (at + 4 <= payload.size()) {
    const std::uint32_t n = Load32(payload, at);
    params.emplace_back(payload.begin() + static_cast<std::ptrdiff_t>(at + 4),
                        payload.begin() + static_cast<std::ptrdiff_t>(at + 4 + n));
    at += 4 + n;
  }
  return params;
}

// The payload starts at 27, after 16 + 4 + 1 + 2 + 4 header bytes. Cutting it to the length field
// leaves out the padding; for a compressed message that length is the compressed one.
Bytes PayloadOf(const Bytes& message) {
  const std::uint32_t length = Load32(message, 23);
  return Bytes(message.begin() + 27, message.begin() + 27 + length);
}

// The type chosen by the caller decides the width on the wire: std::int64_t gives 8 bytes,
// std::uint16_t gives 2. That is why the calls for numbers name the type explicitly.
template <typename T>
Bytes RemoteClientBytesOf(T value) {
  Bytes b(sizeof value);
  std::memcpy(b.data(), &value, sizeof value);
  return b;
}

// Overload resolution prefers this one to the template for a std::string. A bare literal would
// pick the template and yield the bytes of a pointer, so callers wrap literals in std::string
// first.
Bytes RemoteClientBytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

class RemoteClientTest : public ::testing::Test {
protected:
  RemoteClientTest() {
    // Two table files are all the "Sales" database needs: the server reports them as Orders and
    // Customers. Tests that count table names rely on there being exactly two.
    std::filesystem::create_directory(dir.File("sales"));
    for (const char* name : {"Orders.dat", "Customers.dat"})
      std::ofstream(dir.File("sales/") + name) << "x";
  }
  // Runs before the members are destroyed, so the sessions are freed while the server they may
  // still be connected to is alive.
  ~RemoteClientTest() override { engine->FreeAllSessions(); }

  // Directory and Databases are overwritten here, so a test sets only the behaviour it needs. A
  // failed ASSERT leaves this method but not the calling test.
  void StartServer(TStandInOptions options = {}) {
    options.Directory = dir.Path().string();
    options.Databases = {{"Sales", dir.File("sales") + "/"}};
    server = std::make_unique<TStandInServer>(std::move(options));
    ASSERT_TRUE(server->Started());
  }

  // A remote session with its client set for the stand-in (not connected).
  TRemoteClient& NewClient() {
    // The fixture's pointers move to the new session; an earlier one stays with the engine until
    // FreeAllSessions. Tests can therefore call this repeatedly to start with fresh settings.
    session = engine->CreateSession();
    client = &TRemoteClient::Install(*session);
    client->SetRemotePort(server->Port());
    client->SetRemoteUser(kUser);
    client->SetRemotePassword(kPassword);
    // Generous enough that ordinary replies never meet it; the time-out tests lower it to 1 after
    // login, so that connecting and logging in are not hurried.
    client->SetRemoteTimeout(10);
    return *client;
  }

  TRemoteClient& LoggedIn() {
    NewClient();
    session->Connect();
    session->Login();
    return *client;
  }

  // Waits (at most 5 s) until the server has logged Line: it logs what a
  // client sent without a reply a little after the client went on.
  bool WaitLogged(const std::string& line) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server->Logged(line) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Asked once more after the loop, so a line that came in just as the deadline passed still
    // counts.
    return server->Logged(line);
  }

  // Captured requests of one code (plain connections only).
  std::vector<Bytes> CapturedOf(std::uint16_t code) const {
    // The code is read straight from the captured bytes. Encryption covers offset 20 onwards, so
    // on an encrypted connection the comparison would be made on enciphered bytes.
    std::vector<Bytes> found;
    for (const Bytes& m : server->Captured())
      if (CodeOf(m) == code)
        found.push_back(m);
    return found;
  }

  // Declaration order matters: members are destroyed from the last to the first, so the server
  // goes before the directory holding its log and capture files, and the engine goes last.
  qv7test::TEngineScope engine;
  qv7test::TTempDir dir;
  std::unique_ptr<TStandInServer> server;
  // Neither pointer owns anything. Both dangle after FreeAllSessions, so loops that call it make a
  // new client before using them again.
  TDataSession* session = nullptr;
  TRemoteClient* client = nullptr;
};

// --- A whole session ---------------------------------------------------------

TEST_F(RemoteClientTest, ASessionConnectsLogsInOpensADatabaseRunsATransactionAndLogsOut) {
  StartServer();
  LoggedIn();
  EXPECT_TRUE(client->IsConnected());
  EXPECT_TRUE(client->IsLoggedIn());
  EXPECT_EQ(client->RemoteSessionID(), 1);
  EXPECT_EQ(client->ServerVersion(), 42600);
  EXPECT_EQ(client->ServerValue(), 77);
  // Sent as a request of its own after login; it appears as the third line of the log and as
  // captured[2] below.
  session->SendSessionParams();

  TDataDirectory* sales = session->OpenDataDirectory("Sales", "", true);
  std::vector<std::string> names;
  sales->GetTableNames(names);
  // The order of the listing is not part of what is checked, so it is sorted before the
  // comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Customers", "Orders"}));
  EXPECT_TRUE(sales->TableExists("Orders", false, false));
  EXPECT_FALSE(sales->TableExists("Invoices", false, false));
  sales->StartTransaction();
  EXPECT_TRUE(sales->InTransaction());
  sales->CommitTransaction({.Flush = true});
  EXPECT_FALSE(sales->InTransaction());
  session->CloseDataDirectory(sales);
  session->Logout();
  EXPECT_FALSE(client->IsConnected());
  EXPECT_FALSE(client->IsLoggedIn());

  // Logout does not wait for a reply, so the server may log it a little later. Without this wait
  // the comparison of the whole log could run one line short.
  ASSERT_TRUE(WaitLogged("1 REQUEST_LOGOUT"));
  EXPECT_EQ(server->Log(),
            (std::vector<std::string>{
                "1 REQUEST_CONNECTPARAMS client 42600", "1 REQUEST_LOGIN OK", "1 REQUEST_SESSIONPARAMS 0 0 15 100 0 20",
                "1 REQUEST_OPENDATADIR Sales keep", "1 REQUEST_GETTABLENAMES", "1 REQUEST_TABLEEXISTS Orders",
                "1 REQUEST_TABLEEXISTS Invoices", "1 REQUEST_STARTTRANS 0", "1 REQUEST_COMMITTRANS committed",
                "1 REQUEST_CLOSEDATADIR", "1 REQUEST_LOGOUT"}));

  // Byte for byte: every request is framed alike.
  const auto captured = server->Captured();
  // The captured messages run parallel to the eleven log lines, which is what makes the indexes
  // below valid: 2 is the session parameters, 3 the open, 8 the commit and 10 the logout.
  ASSERT_EQ(captured.size(), 11u);
  TMD5Digest signature;
  MD5DigestString(KESTRO_DEFAULT_SIGNATURE, signature);
  for (const Bytes& m : captured) {
    EXPECT_EQ(Bytes(m.begin(), m.begin() + 16), Bytes(signature.begin(), signature.end()));
    // The length field counts the whole message, signature and padding included.
    EXPECT_EQ(Load32(m, 16), m.size());
    EXPECT_EQ(m.size() % 8, 0u);
    // Header and payload are rounded up to a multiple of 8. The 32-byte session parameters give 27
    // + 32 = 59 and so 64; the empty logout payload gives 27 and so 32.
    EXPECT_EQ(m.size(), (27 + Load32(m, 23) + 7) / 8 * 8);
    EXPECT_EQ(m[20], 0);  // no compression configured
  }
  const Bytes& connect = captured[0];
  EXPECT_EQ(CodeOf(connect), REQUEST_CONNECTPARAMS);
  const auto connectParams = ParamsOf(PayloadOf(connect));
  ASSERT_EQ(connectParams.size(), 4u);
  EXPECT_EQ(connectParams[0], RemoteClientBytesOf<std::int64_t>(42600));
  // The encryption flag: 0 here, and 1 in the encryption test, where the client asks for an
  // enciphered connection.
  EXPECT_EQ(connectParams[1], Bytes{0});
  // Machine name and process number joined without a separator, computed here as the client must
  // have done it, since both differ from run to run.
  EXPECT_EQ(connectParams[2], RemoteClientBytesOf(GetMachineName() + std::to_string(GetOwnProcessId())));
  EXPECT_EQ(connectParams[3].size(), 4u);

  // REQUEST_SESSIONPARAMS: six values of 1, 1, 1, 2, 1 and 2 bytes.
  const Bytes expectedParams = {1, 0, 0, 0,   0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 15, 2,
                                0, 0, 0, 100, 0, 1, 0, 0, 0, 0, 2, 0, 0, 0, 20, 0};
  EXPECT_EQ(PayloadOf(captured[2]), expectedParams);
  EXPECT_EQ(captured[2].size(), 64u);
  // REQUEST_OPENDATADIR: the name, then KeepTablesOpen (server 4.17 on).
  EXPECT_EQ(PayloadOf(captured[3]), (Bytes{5, 0, 0, 0, 'S', 'a', 'l', 'e', 's', 1, 0, 0, 0, 1}));
  // REQUEST_COMMITTRANS: handle, EndTransaction, Flush.
  EXPECT_EQ(PayloadOf(captured[8]), (Bytes{4, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1}));
  // REQUEST_LOGOUT has no parameters: the shortest message.
  EXPECT_EQ(captured[10].size(), 32u);
  // With no payload the remaining 32 - 27 = 5 bytes are padding.
  EXPECT_EQ(Load32(captured[10], 23), 0u);
}

TEST_F(RemoteClientTest, OlderServersGetTheRequestsOfTheirVersion) {
  TStandInOptions options;
  // Below all three thresholds checked here, 4.06, 4.17 and 4.23, so one old version shows three
  // differences at once.
  options.ServerVersion = 40500;
  StartServer(options);
  LoggedIn();
  EXPECT_EQ(client->ServerValue(), 0);  // no value before 4.23
  TDataDirectory* sales = session->OpenDataDirectory("Sales", "", true);
  sales->StartTransaction();
  sales->RollbackTransaction();
  const auto open = CapturedOf(REQUEST_OPENDATADIR);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(ParamsOf(PayloadOf(open[0])).size(), 1u);  // no KeepTablesOpen before 4.17
  const auto start = CapturedOf(REQUEST_STARTTRANS);
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(ParamsOf(PayloadOf(start[0])).size(), 1u);  // no table list before 4.06
  // A rollback on the older version still has to reach the server and find the transaction that
  // was started there.
  EXPECT_TRUE(server->Logged("1 REQUEST_ROLLBACKTRANS rolled back"));
}

// --- Compression and encryption on the wire ------------------------------------

TEST_F(RemoteClientTest, RequestPayloadsAreCompressedByTheServersVersion) {
  // payload is the size before compression, byte the expected value at offset 20 of the message,
  // and compressed says whether the length on the wire must differ from payload.
  struct Case {
    std::int64_t version;
    std::size_t payload;
    std::uint8_t byte;
    bool compressed;
  };
  // The two versions stand on either side of a change. For 41100 the payload size decides: 10
  // bytes go out as they are, while 500 and 2000 are compressed under different bytes. For 41000
  // all three sizes are compressed and carry the configured level 6.
  const Case cases[] = {{41100, 10, 60, false}, {41100, 500, 61, true}, {41100, 2000, 6, true},
                        {41000, 10, 6, true},   {41000, 500, 6, true},  {41000, 2000, 6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.payload));
    TStandInOptions options;
    options.ServerVersion = c.version;
    StartServer(options);
    LoggedIn();
    // Set once logged in, so connecting and logging in went out under the default and the password
    // request below is the one that shows the effect.
    client->SetRemoteCompression(6);
    // A password parameter: its 4-byte count and the text.
    const std::string password(c.payload - 4, 'p');
    // For the 10-byte case the password has 6 letters: 4 count bytes and 6 text bytes make the
    // payload of 10.
    session->AddPassword(password);
    const auto sent = CapturedOf(REQUEST_ADDPASSWORD);
    ASSERT_EQ(sent.size(), 1u);
    const Bytes& m = sent[0];
    EXPECT_EQ(m[20], c.byte);
    // Tested for a difference and not for a smaller size, because a very short payload can grow
    // when it is compressed.
    EXPECT_EQ(Load32(m, 23) != c.payload, c.compressed);
    EXPECT_EQ(m.size() % 8, 0u);
    EXPECT_EQ(Load32(m, 16), (27 + Load32(m, 23) + 7) / 8 * 8);
    EXPECT_FALSE(server->Logged("1 REQUEST_ADDPASSWORD ERROR 11308"));
    EXPECT_TRUE(server->Logged("1 REQUEST_ADDPASSWORD"));
    session->Logout();
    // Sessions go first, then the server, then its files. The next round starts a server in the
    // same directory and expects exactly one captured password request, so nothing of this round
    // may remain.
    engine->FreeAllSessions();
    server.reset();
    std::filesystem::remove(dir.File("standin.log"));
    std::filesystem::remove(dir.File("standin.capture"));
  }
}

TEST_F(RemoteClientTest, EncipheredMessagesKeepTheirFramingAndLastFourBytesInClear) {
  TStandInOptions options;
  options.RequireEncryption = true;
  StartServer(options);
  NewClient();
  // The server demands encryption: a plain client is refused with its code.
  const TRaised refused = RaisedBy([&] { session->Connect(); });
  EXPECT_EQ(refused.Code, KESTRO_REMOTEENCRYPTREQ);
  EXPECT_FALSE(client->IsConnected());

  // Takes effect because the refused connect left the client unconnected; the same call during a
  // connection is ignored, as shown a few lines below.
  client->SetRemoteEncryption(true);
  session->Connect();
  session->Login();
  client->SetRemoteEncryption(false);  // ignored while connected
  EXPECT_TRUE(client->RemoteEncryption());
  // A password of 8 bytes: 27 + 12 payload bytes leave 1 byte of padding.
  session->AddPassword("abcdefgh");
  // The refused connect is logged under 0, as no session was given out for it; the accepted one
  // then becomes session 1.
  EXPECT_TRUE(server->Logged("0 REQUEST_CONNECTPARAMS REFUSED"));
  EXPECT_TRUE(server->Logged("1 REQUEST_ADDPASSWORD"));

  TMD5Digest digest;
  // The key is the 16-byte MD5 digest of the password in the engine settings, built here
  // independently of the client to decipher its message.
  MD5DigestString(engine->Settings.DefaultEncryptionPassword, digest);
  TCryptoContext key = CryptoInit(engine.Engine(), digest.data(), 16);
  const auto captured = server->Captured();
  ASSERT_EQ(captured.size(), 4u);  // refused connect, connect, login, add password
  // Index 3 counts the refused connect too, so the password request is the fourth message the
  // server captured.
  const Bytes& m = captured[3];
  ASSERT_EQ(m.size(), 40u);
  EXPECT_EQ(Load32(m, 16), 40u);  // the total length stays in clear
  // The last 4 bytes are the password's last 3 and the padding, in clear.
  EXPECT_EQ(Bytes(m.begin() + 36, m.begin() + 39), (Bytes{'f', 'g', 'h'}));
  // Deciphering works in place. The copy keeps the message as it travelled, so both forms can be
  // compared below.
  Bytes plain = m;
  // Starts at 20, behind the signature and the clear length. Of the 20 bytes handed over, the 16
  // at offsets 20 to 35 are enciphered and the last 4 come through as they were.
  DecryptBuffer(engine.Engine(), key, plain.data() + 20, 20);
  EXPECT_NE(Bytes(m.begin() + 20, m.begin() + 36), Bytes(plain.begin() + 20, plain.begin() + 36));
  EXPECT_EQ(CodeOf(plain), REQUEST_ADDPASSWORD);
  EXPECT_EQ(PayloadOf(plain), (Bytes{8, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
  // The connect requests travel plain, whatever the setting.
  EXPECT_EQ(CodeOf(captured[1]), REQUEST_CONNECTPARAMS);
  // Readable without deciphering, and its second parameter announces the encryption that the
  // messages after it use.
  EXPECT_EQ(ParamsOf(PayloadOf(captured[1]))[1], Bytes{1});
}

TEST_F(RemoteClientTest, TheCredentialBlockIsAlwaysEnciphered) {
  StartServer();
  LoggedIn();
  // Encryption of the connection is off here, so the message itself is plain and its code can be
  // read; the block inside it is enciphered on its own.
  const auto login = CapturedOf(REQUEST_LOGIN);
  ASSERT_EQ(login.size(), 1u);
  const auto params = ParamsOf(PayloadOf(login[0]));
  // The block's size as a 4-byte number, then the block itself.
  ASSERT_EQ(params.size(), 2u);
  // 2 + 5 + 11 bytes rounded up to 24.
  EXPECT_EQ(params[0], RemoteClientBytesOf<std::uint32_t>(24));
  ASSERT_EQ(params[1].size(), 24u);
  // The whole message is searched, not just the block, so a copy of the name or password anywhere
  // else in it would be found as well.
  const std::string wire(login[0].begin(), login[0].end());
  EXPECT_EQ(wire.find(kPassword), std::string::npos);
  EXPECT_EQ(wire.find(kUser), std::string::npos);

  TMD5Digest digest;
  MD5DigestString(engine->Settings.DefaultEncryptionPassword, digest);
  TCryptoContext key = CryptoInit(engine.Engine(), digest.data(), 16);
  Bytes block = params[1];
  DecryptBuffer(engine.Engine(), key, block.data(), block.size());
  // The block's layout is a count byte and the user name, then a count byte and the password: 1 +
  // 5 + 1 + 11 = 18 bytes.
  Bytes expected = {5, 'a', 'd', 'm', 'i', 'n', 11};
  for (char ch : std::string(kPassword))
    expected.push_back(static_cast<std::uint8_t>(ch));
  // Six zero bytes fill the 18 up to 24, and they are compared too.
  expected.resize(24, 0);
  EXPECT_EQ(block, expected);
}

TEST_F(RemoteClientTest, AnotherEncryptionPasswordComesFromTheEngineSettings) {
  TStandInOptions options;
  options.EncryptionPassword = "another-key";
  StartServer(options);
  // Must be in place before the client logs in, since the key for the credential block comes from
  // this setting.
  engine->Settings.DefaultEncryptionPassword = "another-key";
  NewClient();
  session->Connect();
  session->Login();  // the credential block deciphers on the server
  EXPECT_TRUE(client->IsLoggedIn());
  // A client with the other default is refused.
  engine->Settings.DefaultEncryptionPassword = TEngineSettings{}.DefaultEncryptionPassword;
  TDataSession* other = engine->CreateSession();
  TRemoteClient& second = TRemoteClient::Install(*other);
  second.SetRemotePort(server->Port());
  second.SetRemoteUser(kUser);
  second.SetRemotePassword(kPassword);
  // Connecting succeeds in spite of the different key, because connect requests travel plain. The
  // mismatch shows at login, when the server cannot make sense of the credential block.
  other->Connect();
  EXPECT_EQ(RaisedBy([&] { other->Login(); }).Code, KESTRO_REMOTEINVLOGIN);
}

// --- Replies ------------------------------------------------------------------------

TEST_F(RemoteClientTest, RepliesThatArriveByteByByteAreRead) {
  TStandInOptions options;
  // Replies are compressed as well as split, so the client has to collect all pieces before it can
  // uncompress them.
  options.ReplyCompression = 6;
  TStandInStep connect;
  connect.Code = REQUEST_CONNECTPARAMS;
  connect.SplitBytes = 1;
  connect.SplitPauseMs = 1;
  // Copied from the connect step, so the table name reply is split into single bytes in the same
  // way.
  TStandInStep names = connect;
  names.Code = REQUEST_GETTABLENAMES;
  options.Script = {connect, names};
  StartServer(options);
  NewClient();
  std::vector<std::pair<std::uint32_t, std::uint16_t>> progress;
  session->SetOnRemoteReceiveProgress(
      [&](std::uint32_t bytes, std::uint16_t percent) { progress.emplace_back(bytes, percent); });
  // Four steps over 100 percent give the 25 percent spacing checked below.
  session->SetProgressSteps(4);
  session->Connect();
  EXPECT_EQ(client->ServerVersion(), 42600);
  session->Login();
  TDataDirectory* sales = session->OpenDataDirectory("Sales", "", false);
  // Drops the progress reports of connecting, logging in and opening, leaving those of the one
  // reply under test.
  progress.clear();
  std::vector<std::string> tables;
  sales->GetTableNames(tables);
  EXPECT_EQ(tables.size(), 2u);
  // Progress from 0 to 100 in steps of at least 25 percent.
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front(), (std::pair<std::uint32_t, std::uint16_t>{0, 0}));
  EXPECT_EQ(progress.back().second, 100);
  // The first report after 0 and the closing 100 may lie closer to their neighbours, so both are
  // left out of the spacing check.
  for (std::size_t i = 2; i + 1 < progress.size(); ++i)
    EXPECT_GE(progress[i].second, progress[i - 1].second + 25);
}

TEST_F(RemoteClientTest, ErrorRepliesRaiseTheirCodeAndContextByServerVersion) {
  // The two versions straddle the point from which error replies carry line and column. The older
  // one must leave both at 0 while the other context fields still arrive.
  for (const std::int64_t version : {40800, 40900}) {
    SCOPED_TRACE(version);
    TStandInOptions options;
    options.ServerVersion = version;
    // The step strikes at the first TABLEEXISTS request. The second one, further down, gets an
    // ordinary answer and so proves that the connection is still usable.
    TStandInStep step;
    step.Code = REQUEST_TABLEEXISTS;
    step.ErrorCode = KESTRO_KEYVIOL;
    step.Error.TableName = "Orders";
    step.Error.IndexName = "ByNumber";
    step.Error.Message = "duplicate";
    step.Error.Line = 3;
    step.Error.Column = 7;
    options.Script = {step};
    StartServer(options);
    LoggedIn();
    TDataDirectory* sales = session->OpenDataDirectory("Sales", "", false);
    const TRaised raised = RaisedBy([&] { sales->TableExists("Orders", false, false); });
    EXPECT_EQ(raised.Code, KESTRO_KEYVIOL);
    EXPECT_EQ(raised.Context.RemoteHost, "127.0.0.1");
    EXPECT_EQ(raised.Context.TableName, "Orders");
    EXPECT_EQ(raised.Context.IndexName, "ByNumber");
    EXPECT_EQ(raised.Context.Message, "duplicate");
    EXPECT_EQ(raised.Context.Line, version >= 40900 ? 3u : 0u);
    EXPECT_EQ(raised.Context.Column, version >= 40900 ? 7u : 0u);
    // The connection stays: the next request goes on it.
    EXPECT_TRUE(client->IsConnected());
    EXPECT_TRUE(sales->TableExists("Orders", false, false));
    // Same order of clearing as in the compression test, so the second version starts with an
    // empty log and capture.
    engine->FreeAllSessions();
    server.reset();
    std::filesystem::remove(dir.File("standin.log"));
    std::filesystem::remove(dir.File("standin.capture"));
  }
}

TEST_F(RemoteClientTest, ConnectionErrorsCarryTheirTexts) {
  // 11280: nothing listens (a port the stand-in held and gave back).
  StartServer();
  NewClient();
  // The client has already taken over the port number, so stopping the server leaves it pointing
  // at a port where nobody answers.
  server.reset();
  TRaised raised = RaisedBy([&] { session->Connect(); });
  EXPECT_EQ(raised.Code, KESTRO_REMOTECONNECT);
  EXPECT_EQ(raised.Text,
            "KESTRO Engine Error # 11280 A connection to the database server at '127.0.0.1' cannot "
            "be established");
  // The number depends on the system, so the test asks only that one was recorded.
  EXPECT_NE(raised.Context.SocketError, 0u);
  EXPECT_FALSE(client->IsConnected());

  // 11276: a reply whose signature matches neither digest, twice (the
  // request may be sent again once).
  TStandInOptions options;
  TStandInStep bad;
  bad.Code = REQUEST_GETDBNAMES;
  bad.BadSignature = true;
  TStandInStep again = bad;
  // Occurrences count requests of the same code, so this step meets the resent request. Without it
  // the retry would succeed and no error would reach the caller.
  again.Occurrence = 2;
  options.Script = {bad, again};
  StartServer(options);
  LoggedIn();
  // Changed after login to show that the error text quotes the host as it is set now, not the
  // address first connected to.
  client->SetRemoteHost("localhost");
  std::vector<std::string> names;
  raised = RaisedBy([&] { session->GetDatabaseNames(names); });
  EXPECT_EQ(raised.Code, KESTRO_REMOTECOMMLOST);
  EXPECT_EQ(raised.Text,
            "KESTRO Engine Error # 11276 The connection to the database server at 'localhost' has "
            "been lost");
  // The reconnect line proves that the request was really tried a second time before the error was
  // passed on.
  EXPECT_TRUE(server->Logged("1 REQUEST_RECONNECT"));

  // 11287: a wrong password and no hook to ask.
  NewClient();
  client->SetRemotePassword("wrong");
  session->Connect();
  raised = RaisedBy([&] { session->Login(); });
  EXPECT_EQ(raised.Code, KESTRO_REMOTEINVLOGIN);
  EXPECT_EQ(raised.Text,
            "KESTRO Engine Error # 11287 A connection to the database server at '127.0.0.1' cannot "
            "be established, the login information provided is invalid");
  EXPECT_FALSE(client->IsConnected());
}

TEST_F(RemoteClientTest, BadLengthsAndShortParametersAreRefused) {
  TStandInOptions options;
  TStandInStep notEight;
  notEight.Code = REQUEST_GETTABLENAMES;
  // Not a multiple of 8, which every message length must be.
  notEight.BadLength = 36;
  TStandInStep tooShort = notEight;
  tooShort.Occurrence = 2;
  // A multiple of 8, but below 32, the size of a message with an empty payload.
  tooShort.BadLength = 24;
  TStandInStep huge = notEight;
  huge.Occurrence = 3;
  // A multiple of 8 again, so it gets past the rounding rule and must be refused for its size.
  huge.BadLength = 0x7FFFFFF8;
  // A progress callback whose percentage is missing.
  TStandInStep shortCallback;
  shortCallback.Code = REQUEST_TABLEEXISTS;
  // Callback 4 carries a table name and a 4-byte percentage, as the callback test sends it; here
  // the list ends after the name.
  shortCallback.Callbacks = {TStandInCallback{4, {RemoteClientBytesOf(std::string("Orders"))}}};
  options.Script = {notEight, tooShort, huge, shortCallback};
  StartServer(options);
  LoggedIn();
  TDataDirectory* sales = session->OpenDataDirectory("Sales", "", false);
  std::vector<std::string> names;
  // Each broken reply counts as a lost connection; the name list may be
  // sent again (it changes nothing), and the retry meets the next one.
  EXPECT_EQ(RaisedBy([&] { sales->GetTableNames(names); }).Code, KESTRO_REMOTECOMMLOST);
  sales->GetTableNames(names);  // the third breaks, the fourth comes whole
  EXPECT_EQ(names.size(), 2u);
  // One reconnect falls between the two attempts of the first call. The second call needs one to
  // start at all and another after the third broken reply.
  EXPECT_EQ(server->CountLogged("1 REQUEST_RECONNECT"), 3);
  // Unlike the broken lengths, this error reaches the caller at once with its own code, not as a
  // lost connection after a retry.
  const TRaised raised = RaisedBy([&] { sales->TableExists("Orders", false, false); });
  EXPECT_EQ(raised.Code, KESTRO_UNCOMPRESS);
  EXPECT_EQ(raised.Text, "KESTRO Engine Error # 15002 Error uncompressing data");
  // The rest of that reply cannot be trusted: the connection went, and the
  // next request restores it.
  EXPECT_FALSE(client->IsConnected());
  EXPECT_TRUE(sales->TableExists("Orders", false, false));
}

// --- Login ---------------------------------------------------------------------------

TEST_F(RemoteClientTest, TheLoginHookGetsThreeTries) {
  StartServer();
  NewClient();
  client->SetRemotePassword("wrong");
  int asked = 0;
  session->SetOnRemoteLogin([&](std::string& user, std::string& password, bool& goOn) {
    ++asked;
    // The hook starts from empty fields: the user and password that were just refused are not
    // handed to it.
    EXPECT_TRUE(user.empty());
    EXPECT_TRUE(password.empty());
    user = kUser;
    // The hook's first answer is wrong and its second is right. With the configured password that
    // makes two refusals before the login succeeds.
    password = asked == 2 ? kPassword : "still wrong";
    goOn = true;
  });
  session->Connect();
  session->Login();
  EXPECT_TRUE(client->IsLoggedIn());
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(server->CountLogged("1 REQUEST_LOGIN REFUSED"), 2);

  // Three refusals end it, and so does a hook that declines.
  NewClient();
  // Both hooks count in the same variable, so it is set back before the second one is used.
  asked = 0;
  session->SetOnRemoteLogin([&](std::string& user, std::string& password, bool& goOn) {
    ++asked;
    user = kUser;
    password = "wrong";
    goOn = true;
  });
  client->SetRemoteUser("");
  session->Connect();
  EXPECT_EQ(RaisedBy([&] { session->Login(); }).Code, KESTRO_REMOTEINVLOGIN);
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(client->IsConnected());

  NewClient();
  // Declining ends in the same error code as a refused login, not in a silent abort as with the
  // time-out and reconnect hooks.
  session->SetOnRemoteLogin([](std::string&, std::string&, bool& goOn) { goOn = false; });
  client->SetRemotePassword("");
  session->Connect();
  EXPECT_EQ(RaisedBy([&] { session->Login(); }).Code, KESTRO_REMOTEINVLOGIN);
  EXPECT_FALSE(client->IsLoggedIn());
}

// --- Time-outs, reconnects and the resend rule ----------------------------------------

TEST_F(RemoteClientTest, ALateReplyAsksTheTimeoutHook) {
  TStandInOptions options;
  TStandInStep late;
  late.Code = REQUEST_GETDBNAMES;
  // Longer than the 1 s time-out but shorter than two of them, so a hook that stays connected is
  // asked exactly once before the reply arrives.
  late.DelayMs = 1600;
  TStandInStep later = late;
  later.Occurrence = 2;
  TStandInStep third = late;
  third.Occurrence = 3;
  TStandInStep fourth = late;
  fourth.Occurrence = 4;
  // Four delayed replies cover three calls: the first call uses two, because it is resent, and the
  // next two calls use one each. The fifth request, in the last call, is answered promptly.
  options.Script = {late, later, third, fourth};
  StartServer(options);
  LoggedIn();
  client->SetRemoteTimeout(1);
  std::vector<std::string> names;

  // No hook: the connection is lost (twice: the request may be resent).
  EXPECT_EQ(RaisedBy([&] { session->GetDatabaseNames(names); }).Code, KESTRO_REMOTECOMMLOST);
  EXPECT_FALSE(client->IsConnected());

  // A hook that stays connected waits another time-out, and the reply comes.
  int asked = 0;
  session->SetOnRemoteTimeout([&](bool& stay) {
    ++asked;
    stay = true;
  });
  session->GetDatabaseNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"Sales"});
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(server->Logged("1 REQUEST_RECONNECT"));

  // A hook that gives up ends the request silently and drops the connection.
  session->SetOnRemoteTimeout([&](bool& stay) { stay = false; });
  EXPECT_TRUE(RaisedBy([&] { session->GetDatabaseNames(names); }).Aborted);
  EXPECT_FALSE(client->IsConnected());
  // The request after an abort reconnects on its own and gets its answer in time, so the hook that
  // gives up is not asked again.
  session->GetDatabaseNames(names);
  EXPECT_EQ(names.size(), 1u);
}

TEST_F(RemoteClientTest, AReplyThatPausesHalfWayAsksTheTimeoutHook) {
  // The reply's first 24 bytes (signature and length among them), then a
  // pause of more than the time-out before the rest.
  TStandInStep paused;
  paused.Code = REQUEST_GETDBNAMES;
  paused.SplitBytes = 24;
  // More than two time-outs long, so the hook may be asked more than once for this reply; the
  // check below therefore asks for at least one call.
  paused.SplitPauseMs = 2500;
  TStandInStep again = paused;
  // Used by the second call, in which the hook gives up. The first call does not resend and so
  // uses up just one occurrence.
  again.Occurrence = 2;
  TStandInOptions options;
  options.Script = {paused, again};
  StartServer(options);
  LoggedIn();
  client->SetRemoteTimeout(1);
  std::vector<std::string> names;

  // Staying connected reads the rest of the same reply: nothing is sent again.
  int asked = 0;
  session->SetOnRemoteTimeout([&](bool& stay) {
    ++asked;
    stay = true;
  });
  session->GetDatabaseNames(names);
  EXPECT_EQ(names, std::vector<std::string>{"Sales"});
  EXPECT_GE(asked, 1);
  // One logged request and no reconnect show that the client went on reading where it had stopped,
  // keeping the 24 bytes it already had.
  EXPECT_EQ(server->CountLogged("1 REQUEST_GETDBNAMES"), 1);
  EXPECT_FALSE(server->Logged("1 REQUEST_RECONNECT"));

  // Giving up half way ends the request silently and drops the connection.
  session->SetOnRemoteTimeout([&](bool& stay) { stay = false; });
  EXPECT_TRUE(RaisedBy([&] { session->GetDatabaseNames(names); }).Aborted);
  EXPECT_FALSE(client->IsConnected());
}

TEST_F(RemoteClientTest, AServerThatStopsReadingFailsTheSendWithinTheTimeout) {
  TStandInOptions options;
  // One MiB: ordinary requests stay far below it, and the 24 MiB database name below goes far
  // beyond it.
  options.StallLargerThan = 1 << 20;
  StartServer(options);
  LoggedIn();
  client->SetRemoteTimeout(1);
  // The request is far larger than what the socket buffers on both sides
  // hold, so the send waits for a server that reads no more.
  const std::string name(24 << 20, 'x');
  const auto start = std::chrono::steady_clock::now();
  const auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  std::vector<double> lost;
  // The hook runs between losing the connection and restoring it, so the time it notes is when the
  // first send gave up.
  session->SetOnRemoteReconnect([&](bool& goOn, bool&) {
    lost.push_back(seconds());
    goOn = true;
  });
  // Lost, reconnected and sent again (it never went out whole), lost again.
  EXPECT_EQ(RaisedBy([&] { session->OpenDataDirectory(name, "", false); }).Code, KESTRO_REMOTECOMMLOST);
  const double total = seconds();
  ASSERT_EQ(lost.size(), 1u);
  // The stalled server holds the connection 20 s: each send gave up after
  // the 1 s time-out, not when the server let go.
  EXPECT_GE(lost[0], 1.0);
  EXPECT_LT(lost[0], 6.0);
  // Measures the second attempt, from the hook's call to the final error, and so includes the
  // reconnect itself.
  EXPECT_LT(total - lost[0], 6.0);
  EXPECT_EQ(server->CountLogged("1 LARGE MESSAGE STALLED"), 2);
  EXPECT_TRUE(server->Logged("1 REQUEST_RECONNECT"));
}

TEST_F(RemoteClientTest, ALostRequestIsSentAgainAfterReconnectingOnce) {
  TStandInOptions options;
  TStandInStep drop;
  drop.Code = REQUEST_GETTABLENAMES;
  drop.DropBefore = true;
  TStandInStep second = drop;
  second.Occurrence = 2;
  TStandInStep third = drop;
  third.Occurrence = 3;
  // Three drops spread over two calls: the first call meets two of them and fails, the second
  // meets the last one and then succeeds on its resend.
  options.Script = {drop, second, third};
  StartServer(options);
  LoggedIn();
  std::vector<TTraceRecord> traces;
  // Switched on after login, so the first connect is not among the records and the counts below
  // cover just the drops and reconnects.
  client->SetRemoteTrace(true);
  session->SetOnRemoteTrace([&](const TTraceRecord& r) { traces.push_back(r); });
  int reconnects = 0;
  session->SetOnRemoteReconnect([&](bool& goOn, bool&) {
    ++reconnects;
    goOn = true;
  });
  TDataDirectory* sales = session->OpenDataDirectory("Sales", "", false);
  std::vector<std::string> names;
  // Lost once: reconnected and sent again. Lost twice: the error passes on.
  EXPECT_EQ(RaisedBy([&] { sales->GetTableNames(names); }).Code, KESTRO_REMOTECOMMLOST);
  EXPECT_EQ(reconnects, 1);
  sales->GetTableNames(names);
  EXPECT_EQ(names.size(), 2u);
  // Two more than before: the second call had to reconnect before sending, and again after the
  // third drop.
  EXPECT_EQ(reconnects, 3);
  const auto log = server->Log();
  EXPECT_EQ(
      std::vector<std::string>(log.begin() + 3, log.end()),
      (std::vector<std::string>{"1 REQUEST_GETTABLENAMES DROPPED", "1 REQUEST_RECONNECT",
                                "1 REQUEST_GETTABLENAMES DROPPED", "1 REQUEST_RECONNECT",
                                "1 REQUEST_GETTABLENAMES DROPPED", "1 REQUEST_RECONNECT", "1 REQUEST_GETTABLENAMES"}));
  // Indexed directly by the record's kind, so the array must stay larger than the highest kind
  // value.
  int kinds[5] = {};
  for (const TTraceRecord& r : traces)
    ++kinds[r.Kind];
  EXPECT_EQ(kinds[kTraceReconnect], 3);
  EXPECT_EQ(kinds[kTraceDisconnect], 3);

  // A reconnect hook that declines and asks not to be asked again.
  session->SetOnRemoteReconnect([&](bool& goOn, bool& stopAsking) {
    ++reconnects;
    goOn = false;
    stopAsking = true;
  });
  // Leaves the client without a connection, so the next request has to ask the hook about
  // reconnecting.
  client->Disconnect();
  EXPECT_TRUE(RaisedBy([&] { sales->GetTableNames(names); }).Aborted);
  EXPECT_TRUE(RaisedBy([&] { sales->GetTableNames(names); }).Aborted);
  // One more than the 3 before: the first aborted call asked the hook, the second was aborted
  // without asking because of stopAsking.
  EXPECT_EQ(reconnects, 4);
}

TEST_F(RemoteClientTest, ACommitWhoseReplyIsLostIsNotSentAgain) {
  TStandInOptions options;
  TStandInStep lost;
  lost.Code = REQUEST_COMMITTRANS;
  // The server carries out the commit and hangs up before answering. From the client's side this
  // looks the same as a commit that never arrived, which is why it must not be repeated.
  lost.DropAfter = true;
  options.Script = {lost};
  StartServer(options);
  LoggedIn();
  TDataDirectory* sales = session->OpenDataDirectory("Sales", "", false);
  sales->StartTransaction();
  EXPECT_EQ(RaisedBy([&] { sales->CommitTransaction(); }).Code, KESTRO_REMOTECOMMLOST);
  // The server committed once; here the transaction goes on until a
  // rollback ends it on both sides.
  EXPECT_TRUE(sales->InTransaction());
  EXPECT_EQ(server->CountLogged("1 REQUEST_COMMITTRANS committed"), 1);
  // Reconnects first, then finds nothing open on the server, which logs "none". The client still
  // ends its own transaction on that answer.
  sales->RollbackTransaction();
  EXPECT_FALSE(sales->InTransaction());
  const auto log = server->Log();
  EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
            (std::vector<std::string>{"1 REQUEST_COMMITTRANS committed", "1 REQUEST_COMMITTRANS DROPPED AFTER",
                                      "1 REQUEST_RECONNECT", "1 REQUEST_ROLLBACKTRANS none"}));
}

TEST_F(RemoteClientTest, ARollbackTheServerDidNotConfirmKeepsTheTransaction) {
  TStandInOptions options;
  TStandInStep lost;
  lost.Code = REQUEST_ROLLBACKTRANS;
  lost.DropBefore = true;
  TStandInStep again = lost;
  // Uses up the one permitted resend, so the first rollback fails for the caller; the next call is
  // the third occurrence and is answered.
  again.Occurrence = 2;
  options.Script = {lost, again};
  StartServer(options);
  LoggedIn();
  TDataDirectory* sales = session->OpenDataDirectory("Sales", "", false);
  sales->StartTransaction();
  // Lost twice (a rollback may be sent again once): both sides stay in the
  // transaction, and the next rollback ends it on both.
  EXPECT_EQ(RaisedBy([&] { sales->RollbackTransaction(); }).Code, KESTRO_REMOTECOMMLOST);
  EXPECT_TRUE(sales->InTransaction());
  sales->RollbackTransaction();
  EXPECT_FALSE(sales->InTransaction());
  // "rolled back" rather than "none" shows that the server had kept the transaction through the
  // lost connections.
  EXPECT_TRUE(server->Logged("1 REQUEST_ROLLBACKTRANS rolled back"));
}

TEST_F(RemoteClientTest, ARequestThatDidNotGoOutWholeIsSentAgain) {
  TStandInOptions options;
  // A message over one MiB makes the server hang up while the client is still sending. The resent
  // message is answered, which gives the error checked below.
  options.DropLargerThan = 1 << 20;
  StartServer(options);
  LoggedIn();
  // Opening a database is not safe to repeat once the server has it, but
  // this one never arrived whole: the server hung up after its length.
  const std::string name(24 << 20, 'x');
  // This code can come only from a server that received the name and found no such database, so it
  // proves that the second sending arrived whole.
  EXPECT_EQ(RaisedBy([&] { session->OpenDataDirectory(name, "", false); }).Code, KESTRO_REMOTENODB);
  const auto log = server->Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[2], "1 LARGE MESSAGE DROPPED");
  EXPECT_EQ(log[3], "1 REQUEST_RECONNECT");
}

// --- Ping -------------------------------------------------------------------------------

TEST_F(RemoteClientTest, PingingKeepsOneThreadAndSendsUnansweredPings) {
  StartServer();
  NewClient();
  client->SetRemotePingInterval(1);
  client->SetRemotePing(true);
  EXPECT_EQ(TRemoteClient::RunningPingThreads(), 0);  // not before login
  session->Connect();
  session->Login();
  EXPECT_EQ(TRemoteClient::RunningPingThreads(), 1);
  // Changing the interval while pinging must adjust the running thread and not start a second one,
  // which the count below confirms.
  client->SetRemotePingInterval(2);
  client->SetRemotePingInterval(1);
  EXPECT_EQ(TRemoteClient::RunningPingThreads(), 1);
  // Requests and pings share the connection.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<std::string> names;
  // Requests go out about every 100 ms while a ping falls due every second, so the two meet on one
  // connection. The loop ends at the first logged ping or after 10 s.
  while (!server->Logged("1 REQUEST_PING") && std::chrono::steady_clock::now() < deadline) {
    session->GetDatabaseNames(names);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(server->Logged("1 REQUEST_PING"));
  EXPECT_EQ(names.size(), 1u);
  session->Logout();
  // Checked right after Logout without waiting, so Logout must not return before the ping thread
  // has ended. The count covers all clients in the process, not just this one.
  EXPECT_EQ(TRemoteClient::RunningPingThreads(), 0);
}

// --- Callbacks ---------------------------------------------------------------------------

TEST_F(RemoteClientTest, ServerCallbacksAreAnsweredOrHandedToTheDirectory) {
  TStandInOptions options;
  TStandInStep step;
  step.Code = REQUEST_COMMITTRANS;
  // The server sends these before the reply to the commit, so the client has to handle all four
  // while it waits. Kinds 0 and 7 ask a question and get an answer; kinds 4 and 5 just pass on a
  // percentage or a message.
  step.Callbacks = {
      TStandInCallback{0, {}},
      TStandInCallback{7, {RemoteClientBytesOf(std::string("Packing")), RemoteClientBytesOf<std::uint16_t>(40), Bytes{0}}},
      TStandInCallback{4, {RemoteClientBytesOf(std::string("Orders")), RemoteClientBytesOf<std::int32_t>(55)}},
      TStandInCallback{5, {RemoteClientBytesOf(std::string("Orders verified"))}},
  };
  options.Script = {step};
  StartServer(options);
  LoggedIn();
  int passwordAsked = 0;
  session->SetOnPassword([&](bool& tryAgain) {
    ++passwordAsked;
    tryAgain = true;
  });
  std::string status;
  session->SetOnRemoteProcedureProgress([&](const std::string& s, std::uint16_t percent, bool& abort) {
    status = s + " " + std::to_string(percent);
    abort = true;
  });
  TDataDirectory* sales = session->OpenDataDirectory("Sales", "", false);
  std::vector<std::string> seen;
  // Callbacks 4 and 5 are handed to the directory whose request is running, so its hooks are set
  // on the directory and not on the session.
  sales->SetProgressHook(
      [&](const std::string& name, std::int32_t percent) { seen.push_back(name + " " + std::to_string(percent)); });
  sales->SetMessageHook([&](const std::string& message) { seen.push_back(message); });
  sales->StartTransaction();
  sales->CommitTransaction();
  EXPECT_EQ(passwordAsked, 1);
  EXPECT_EQ(status, "Packing 40");
  EXPECT_EQ(seen, (std::vector<std::string>{"Orders 55", "Orders verified"}));
  // Two responses for four callbacks: tryAgain and abort were both set to true and went back as 1,
  // while the progress and message callbacks got no response.
  EXPECT_EQ(server->CountLogged("1 REQUEST_CALLBACKRESPONSE 1"), 2);
  // The reply to the commit was still read after the callbacks, so the transaction ended as usual.
  EXPECT_FALSE(sales->InTransaction());
}

// --- Traces ---------------------------------------------------------------------------------

TEST_F(RemoteClientTest, TracesAndErrorsHoldNoSecret) {
  TStandInOptions options;
  TStandInStep error;
  // The request that carries a password is made to fail, so the secret has a chance to show up in
  // an error text or its context as well as in a trace.
  error.Code = REQUEST_ADDPASSWORD;
  error.ErrorCode = KESTRO_INVALIDPASSWORD;
  options.Script = {error};
  StartServer(options);
  NewClient();
  client->SetRemoteEncryption(true);
  client->SetRemoteTrace(true);
  std::vector<TTraceRecord> traces;
  // Set before connecting, so the records begin with the connect that is checked below.
  session->SetOnRemoteTrace([&](const TTraceRecord& r) { traces.push_back(r); });
  session->Connect();
  session->Login();
  const TRaised raised = RaisedBy([&] { session->AddPassword("table-secret"); });
  EXPECT_EQ(raised.Code, KESTRO_INVALIDPASSWORD);
  session->Logout();

  // All readable output is joined into one string: error text, error context, trace fields and
  // server log. One search per secret then covers them all; a new text field in the trace record
  // should be added here.
  std::string everything = raised.Text;
  for (const std::string* text : {&raised.Context.UserName, &raised.Context.Message, &raised.Context.TableName})
    everything += *text;
  bool sawLogin = false;
  for (const TTraceRecord& r : traces) {
    everything += r.RemoteHost + r.RemoteAddress + r.RemoteService + r.RemoteUser + r.RequestName + r.ReplyName;
    // The login request is 64 bytes: parameters of 4 + 4 and 4 + 24 make 36, and 27 + 36 = 63 is
    // rounded up. Finding it shows that the login was traced, so the searches below are not
    // passing on missing records.
    sawLogin = sawLogin || (r.Kind == kTraceRequestSent && r.RequestName == "REQUEST_LOGIN" && r.RequestSize == 64);
  }
  for (const std::string& line : server->Log())
    everything += line;
  EXPECT_TRUE(sawLogin);
  EXPECT_EQ(everything.find(kPassword), std::string::npos);
  EXPECT_EQ(everything.find("table-secret"), std::string::npos);
  EXPECT_EQ(everything.find(engine->Settings.DefaultEncryptionPassword), std::string::npos);
  // Every step of the connection was traced, replies with their code names.
  ASSERT_GE(traces.size(), 6u);
  EXPECT_EQ(traces.front().Kind, kTraceConnect);
  EXPECT_EQ(traces.back().Kind, kTraceDisconnect);
  const auto refused = std::find_if(traces.begin(), traces.end(),
                                    [](const TTraceRecord& r) { return r.ReplyCode == KESTRO_INVALIDPASSWORD; });
  // Stops the test here if there is no such record, since the lines below dereference the
  // iterator.
  ASSERT_NE(refused, traces.end());
  EXPECT_EQ(refused->ReplyName, "KESTRO_INVALIDPASSWORD");
  EXPECT_EQ(refused->RemoteUser, kUser);
  EXPECT_EQ(refused->RemoteEncryption, 1);
}

// --- Two processes --------------------------------------------------------------------------

TEST_F(RemoteClientTest, TwoClientProcessesShareOneStandIn) {
  StartServer();
  // Copied into the lambda by value, so the client processes use nothing of this fixture, whose
  // engine and server belong to the parent.
  const std::uint16_t port = server->Port();
  // Runs in a child process and reports through a single character: Y for success, N for a wrong
  // table count, E for an exception. Checks that fail in the child would not show in the parent's
  // test result.
  const auto story = [port] {
    try {
      TDataEngine& engine = *GetDataEngine();
      TDataSession* session = engine.CreateSession();
      TRemoteClient& client = TRemoteClient::Install(*session);
      client.SetRemotePort(port);
      client.SetRemoteUser(kUser);
      client.SetRemotePassword(kPassword);
      client.SetRemoteTimeout(20);
      session->Connect();
      session->Login();
      TDataDirectory* sales = session->OpenDataDirectory("Sales", "", false);
      // Repeated so that the two processes have time to overlap, and each answer is checked in
      // case replies reach the wrong client.
      for (int i = 0; i < 20; ++i) {
        std::vector<std::string> names;
        sales->GetTableNames(names);
        if (names.size() != 2)
          return 'N';
      }
      sales->StartTransaction();
      sales->RollbackTransaction();
      session->CloseDataDirectory(sales);
      session->Logout();
      return 'Y';
    } catch (...) {
      return 'E';
    }
  };
  // Both processes are started before either answer is awaited; waiting for the first one here
  // would run them one after the other.
  qv7test::TChildProcess first(story);
  qv7test::TChildProcess second(story);
  EXPECT_EQ(first.Answer(), 'Y');
  EXPECT_EQ(second.Answer(), 'Y');
  // The server numbers sessions in order of arrival, so either process may be 1. Both run the same
  // story, so the counts hold whichever came first.
  EXPECT_EQ(server->CountLogged("1 REQUEST_GETTABLENAMES"), 20);
  EXPECT_EQ(server->CountLogged("2 REQUEST_GETTABLENAMES"), 20);
  EXPECT_TRUE(WaitLogged("1 REQUEST_LOGOUT"));
  EXPECT_TRUE(WaitLogged("2 REQUEST_LOGOUT"));
}

}  // namespace
}  // namespace kestro
