// The remote message form and its readers: request names, the resend table,
// compression bytes, and a seeded fuzz of the reply readers, from decoded
// payloads up to whole replies on a socket, which must end in an engine
// error and never read or write outside a buffer.
#include "engine/core/sessions/RemoteMessage.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"
#include "engine/core/sessions/RemoteClient.h"
#include "engine/core/sessions/RemoteRequests.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/StandInServer.h"

namespace kestro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the client's handling of remote messages in three layers: request tables and length and
// compression arithmetic against fixed values, then the reply readers on decoded messages, then a
// session connecting over a loopback socket. Both fuzz tests build a valid message with
// StandInMessage, pass it through Damaged and hand it to the reading code, where an engine error
// is an accepted end and any other exception escapes and fails the test. Their generators have
// fixed seeds, so each run draws the same numbers. Both also count successes, since a fuzz whose
// messages were all refused at the start would prove little.
TEST(RemoteRequestsTest, NamesAndTheResendTable) {
  EXPECT_EQ(TDataEngine::GetRequestName(0), "REQUEST_CONNECTPARAMS");
  EXPECT_EQ(TDataEngine::GetRequestName(20), "REQUEST_LOGIN");
  EXPECT_EQ(TDataEngine::GetRequestName(780), "REQUEST_CALLBACKRESPONSE");
  EXPECT_EQ(TDataEngine::GetRequestName(1251), "REQUEST_PROCEDURE");
  EXPECT_EQ(TDataEngine::GetRequestName(1360), "REQUEST_DELETERECORDBLOCK");
  // A number without a request gives an empty name rather than an error, both in a gap between
  // requests (2) and just past 1360.
  EXPECT_EQ(TDataEngine::GetRequestName(2), "");
  EXPECT_EQ(TDataEngine::GetRequestName(1361), "");
  // Requests that change the server never run twice; reads may, and so may
  // the cursor requests that carry the client's position. A current-record
  // read may lock the record, so it does not.
  for (std::uint16_t code :
       {REQUEST_COMMITTRANS, REQUEST_STARTTRANS, REQUEST_APPENDRECORD, REQUEST_MODIFYRECORD, REQUEST_DELETERECORD,
        REQUEST_OPENDATADIR, REQUEST_LOGIN, REQUEST_GETCURRECORD, REQUEST_EXECUTESTMT, REQUEST_ADDRECORDBLOCK})
    EXPECT_FALSE(IsResendableRequest(code)) << code;
  for (std::uint16_t code : {REQUEST_GETTABLENAMES, REQUEST_TABLEEXISTS, REQUEST_GETDBNAMES, REQUEST_ROLLBACKTRANS,
                             REQUEST_SESSIONPARAMS, REQUEST_GETDATETIME, REQUEST_GETNEXTRECORD, REQUEST_FIND,
                             REQUEST_SETRANGE, REQUEST_READNEXTRECORDBLOCK})
    EXPECT_TRUE(IsResendableRequest(code)) << code;
}

TEST(RemoteMessageTest, CompressionBytesAndLengths) {
  struct Case {
    std::uint8_t configured;
    std::int64_t version;
    std::size_t length;
    std::uint8_t used;
    std::uint8_t byte;
  };
  // With version 41100 the length picks the level: 16 bytes go uncompressed, 17 to 1024 use level
  // 1, and 2000 uses the configured 6. With 41000 even 10 bytes use the configured level. A
  // configured 0 stays 0 at a length that would otherwise get level 1.
  const Case cases[] = {{6, 41100, 10, 0, 60},  {6, 41100, 16, 0, 60},   {6, 41100, 17, 1, 61},
                        {6, 41100, 500, 1, 61}, {6, 41100, 1024, 1, 61}, {6, 41100, 2000, 6, 6},
                        {6, 41000, 10, 6, 6},   {0, 41100, 500, 0, 0},   {1, 41100, 10, 0, 10}};
  for (const Case& c : cases) {
    const std::uint8_t used = MessageCompressionLevel(c.configured, c.version, c.length);
    EXPECT_EQ(used, c.used) << int(c.configured) << " " << c.length;
    // When the two levels differ the byte holds both, as configured * 10 + used: 6 and 1 give 61,
    // 1 and 0 give 10. When they are equal it is the plain level. The last digit is the used level
    // in both forms, which is what the reverse function has to return.
    EXPECT_EQ(MessageCompressionByte(used, c.configured), c.byte);
    EXPECT_EQ(MessageCompressionLevelOf(c.byte), c.used);
  }
  // The results fit 27 bytes ahead of the payload and a total rounded up to a multiple of 8: 27 +
  // 5 is exactly 32, while 27 + 6 = 33 goes up to 40.
  EXPECT_EQ(MessageTotalLength(0), 32u);
  EXPECT_EQ(MessageTotalLength(5), 32u);
  EXPECT_EQ(MessageTotalLength(6), 40u);
  // 24 is a multiple of 8 but below the smallest message of 32; 31, 33 and 36 are not multiples;
  // 0x7FFFFFF8 is one, but far too large to accept as a length.
  for (std::uint32_t length : {0u, 24u, 31u, 36u, 33u, 0x7FFFFFF8u})
    EXPECT_FALSE(IsValidTotalLength(length)) << length;
  EXPECT_TRUE(IsValidTotalLength(32));
}

TEST(RemoteMessageTest, ReadersStayInsideTheReplyAndTheirRoom) {
  qv7test::TEngineScope engine;
  Bytes payload;
  AppendMessageParam(payload, "abcdef", 6);
  const std::uint32_t four = 4;
  AppendMessageParam(payload, &four, 4);
  Bytes message = qv7test::StandInMessage(engine.Engine(), 0, payload);
  TRemoteReply reply(engine.Engine());
  reply.Decode(message, nullptr);
  // The dashes are a marker: a reader that copied part of the six bytes before refusing would
  // change them.
  char room[4] = {'-', '-', '-', '-'};
  // Longer than its room: 15002, nothing written.
  try {
    reply.ReadParam(room, sizeof room);
    FAIL() << "no error";
  } catch (const EKESTROEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KESTRO_UNCOMPRESS);
  }
  EXPECT_EQ(std::string(room, 4), "----");
  // A fixed-size value of another length: 15002.
  try {
    reply.ReadValue<std::uint16_t>();
    FAIL() << "no error";
  } catch (const EKESTROEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KESTRO_UNCOMPRESS);
  }
  // Both refused reads must have left the position alone, so the first parameter is still there to
  // be read whole.
  EXPECT_EQ(reply.ReadText(), "abcdef");
  EXPECT_EQ(reply.ReadValue<std::uint32_t>(), 4u);
  // Past the end: 15002.
  try {
    reply.ReadText();
    FAIL() << "no error";
  } catch (const EKESTROEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KESTRO_UNCOMPRESS);
  }
}

// Damages a valid message at random: flipped bytes, lengths set to edge
// values, cuts and growths.
Bytes Damaged(std::mt19937& random, Bytes message) {
  // One to four damages are applied in turn, each to what the one before left, so the message may
  // already be empty or shorter than its header here.
  const int damages = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < damages; ++i) {
    switch (random() % 6) {
      case 0:
        // An empty message would make the modulo below divide by zero. The mask is 1 to 255, never
        // 0, so the chosen byte really changes.
        if (!message.empty())
          message[random() % message.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
        break;
      case 1: {
        const std::uint32_t values[] = {0, 1, 27, 28, 31, 0x7FFFFFFF, 0xFFFFFFFF, static_cast<std::uint32_t>(random())};
        const std::uint32_t value = values[random() % 8];
        if (message.size() >= 27)
          std::memcpy(message.data() + 23, &value, 4);
        break;
      }
      case 2:
        // The new size runs from 0 to the present one, so a cut can empty the message or leave it
        // whole.
        message.resize(random() % (message.size() + 1));
        break;
      case 3:
        message.resize(message.size() + random() % 64, static_cast<std::uint8_t>(random()));
        break;
      case 4:
        // A parameter count far beyond the message.
        if (message.size() >= 31) {
          // Keeps the four bytes written inside the message: with 31 bytes the only place is 27,
          // and in general the last one is size - 4.
          const std::size_t at = 27 + random() % (message.size() - 30);
          const std::uint32_t count = 0x7FFFFFF0u + random() % 16;
          std::memcpy(message.data() + at, &count, 4);
        }
        break;
      default:
        if (message.size() > 20)
          message[20] = static_cast<std::uint8_t>(random() % 100);
        break;
    }
  }
  return message;
}

Bytes RandomPayload(std::mt19937& random) {
  Bytes payload;
  // Zero to five parameters of 0 to 39 bytes, so empty payloads and empty values are covered too.
  const int params = static_cast<int>(random() % 6);
  for (int i = 0; i < params; ++i) {
    Bytes value(random() % 40);
    for (auto& b : value)
      b = static_cast<std::uint8_t>(random());
    AppendMessageParam(payload, value.data(), static_cast<std::uint32_t>(value.size()));
  }
  return payload;
}

TEST(RemoteMessageTest, FuzzedRepliesEndInEngineErrorsOnly) {
  qv7test::TEngineScope engine;
  std::mt19937 random(20261212);
  TMD5Digest digest;
  MD5DigestString("tarnishquay", digest);
  TCryptoContext key = CryptoInit(engine.Engine(), digest.data(), 16);
  int decoded = 0;
  for (int round = 0; round < 3000; ++round) {
    const Bytes payload = RandomPayload(random);
    const bool encrypted = random() % 2 == 0;
    // StandInMessage takes the key by non-const pointer. A copy for it, and another for Decode,
    // lets both start from the same state in every round.
    Bytes keyBytes = key;
    Bytes message = qv7test::StandInMessage(engine.Engine(), static_cast<std::uint16_t>(random() % 12000), payload,
                                            encrypted ? &keyBytes : nullptr, static_cast<std::uint8_t>(random() % 3));
    message = Damaged(random, std::move(message));
    TRemoteReply reply(engine.Engine());
    try {
      TCryptoContext context = key;
      reply.Decode(message, encrypted ? &context : nullptr);
      ++decoded;
      // Read whatever is there, in random shapes, until the reader refuses.
      for (int read = 0; read < 16; ++read) {
        std::uint8_t room[24];
        switch (random() % 4) {
          case 0:
            // The room offered is 0 to 23 bytes and values reach 39, so both fitting and oversized
            // values occur.
            reply.ReadParam(room, static_cast<std::uint32_t>(random() % sizeof room));
            break;
          case 1:
            reply.ReadText();
            break;
          case 2:
            reply.ReadValue<std::int32_t>();
            break;
          default:
            reply.ReadValue<std::uint8_t>();
            break;
        }
      }
    } catch (const EKESTROEngineError& e) {
      // The message's own number varies from 0 to 11999, yet neither Decode nor the readers may
      // raise anything but this code.
      EXPECT_EQ(e.ErrorCode(), KESTRO_UNCOMPRESS);
    }
  }
  EXPECT_GT(decoded, 100);
}

// Serves one connection with the given bytes, then closes it.
class TOneShotServer {
public:
  TOneShotServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port lets the system pick a free one at bind; getsockname then reads back which
    // it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Listening starts before any Serve thread runs, so a client that connects ahead of accept
    // waits in the queue instead of being refused.
    listen(listener_, 4);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~TOneShotServer() { close(listener_); }

  std::uint16_t Port() const { return port_; }
  // Accepts one client, reads its request header, answers Reply and hangs up.
  std::thread Serve(Bytes reply) {
    // The thread uses the listener through this, so it must be joined before the server is
    // destroyed.
    return std::thread([this, reply = std::move(reply)] {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0)
        return;
      std::uint8_t head[64];
      (void)!recv(fd, head, sizeof head, 0);
      (void)!send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      // Ends only the sending side: the client reads the reply and then end of stream. The recv
      // after it waits for the client to send more or close, as closing with unread input could
      // reset the connection and lose the reply.
      shutdown(fd, SHUT_WR);
      (void)!recv(fd, head, sizeof head, 0);
      close(fd);
    });
  }

private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
};

TEST(RemoteMessageTest, FuzzedConnectRepliesOnTheWireEndInEngineErrorsOnly) {
  qv7test::TEngineScope engine;
  std::mt19937 random(4242);
  TOneShotServer server;
  int connected = 0;
  for (int round = 0; round < 150; ++round) {
    Bytes payload;
    const std::int32_t id = 5;
    const std::int64_t version = 42600;
    const std::int32_t value = 1;
    AppendMessageParam(payload, &id, 4);
    AppendMessageParam(payload, &version, 8);
    AppendMessageParam(payload, &value, 4);
    AppendMessageParam(payload, "server", 6);
    Bytes reply = Damaged(random, qv7test::StandInMessage(engine.Engine(), 0, payload));
    std::thread serving = server.Serve(reply);
    TDataSession* session = engine->CreateSession();
    TRemoteClient& client = TRemoteClient::Install(*session);
    client.SetRemotePort(server.Port());
    client.SetRemoteTimeout(2);
    try {
      session->Connect();
      ++connected;
    } catch (const EKESTROEngineError&) {
      // Lost, short, or refused with whatever code the damage left: the
      // connection is closed either way. Any other exception fails the test.
      EXPECT_FALSE(client.IsConnected());
    }
    // Must come before the join: after a successful connect the serving thread can still be
    // waiting in its second recv for the client's side to close.
    engine->FreeSession(session);
    serving.join();
  }
  EXPECT_GT(connected, 0);
}

}  // namespace
}  // namespace kestro
