// A remote handler for tests that feed a cursor crafted replies: each
// request is answered with the next scripted payload (an empty success when
// none is left), read by the real reply reader; and a damager of replies.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "engine/core/sessions/DataSession.h"
#include "engine/core/sessions/RemoteMessage.h"
#include "tests/support/StandInServer.h"

namespace qv7test {

// Answers each request with the next scripted payload.
class TScriptedRemote final : public kestro::TRemoteHandler {
public:
  TScriptedRemote(kestro::TDataEngine& engine, std::int64_t version) : engine_(engine), reply_(engine), version_(version) {}

  std::deque<std::vector<std::uint8_t>> Replies;

  bool IsConnected() const override { return true; }
  bool IsLoggedIn() const override { return true; }
  std::string GetRemoteHostText() const override { return "scripted"; }
  std::int64_t ServerVersion() const override { return version_; }
  void Connect() override {}
  void Login() override {}
  void Logout() override {}
  void RestoreConnection() override {}
  void CheckConnected() override {}
  void SetRequestCode(std::uint16_t code) override {
    header_[21] = static_cast<std::uint8_t>(code);
    header_[22] = static_cast<std::uint8_t>(code >> 8);
  }
  void BeginRequest() override {}
  void WriteRequestParam(const void*, std::uint32_t) override {}
  void FinishRequest() override {}
  void SendAndReceive(const TCallbackHandler&) override {
    std::vector<std::uint8_t> payload;
    if (!Replies.empty()) {
      payload = std::move(Replies.front());
      Replies.pop_front();
    }
    std::vector<std::uint8_t> raw = StandInMessage(engine_, 0, payload);
    reply_.Decode(raw, nullptr);
  }
  std::uint16_t GetReplyCode() const override { return reply_.Code(); }
  void CheckReply() override {}
  std::uint32_t ReadReplyParam(void* buffer, std::uint32_t room) override { return reply_.ReadParam(buffer, room); }
  std::string ReadReplyText() override { return reply_.ReadText(); }
  const std::uint8_t* LastRequestHeader() const override { return header_; }
  void AnswerCallback(std::initializer_list<std::uint8_t>) override {}
  void CopyReply(std::uint8_t* header, std::vector<std::uint8_t>& payload) const override {
    std::memcpy(header, reply_.Header().Bytes.data(), kestro::kMessageHeaderSize);
    payload = reply_.Payload();
  }
  void SendSessionParams() override {}
  void AddPassword(std::string_view) override {}
  void DeletePassword(std::string_view) override {}
  void DeleteAllPasswords() override {}
  void GetDatabaseNames(std::vector<std::string>&) override {}
  void StartServer() override {}
  kestro::TRemoteDirectoryInfo OpenDataDirectory(std::string_view, bool) override { return {1, false}; }
  void CloseDataDirectory(kestro::TDataDirectory&) override {}
  void GetTableNames(kestro::TDataDirectory&, std::vector<std::string>&) override {}
  bool TableExists(kestro::TDataDirectory&, std::string_view) override { return true; }
  void StartTransaction(kestro::TDataDirectory&, const std::vector<std::string>*) override {}
  void CommitTransaction(kestro::TDataDirectory&, bool, bool) override {}
  void RollbackTransaction(kestro::TDataDirectory&) override {}

private:
  kestro::TDataEngine& engine_;
  kestro::TRemoteReply reply_;
  std::int64_t version_;
  std::uint8_t header_[kestro::kMessageHeaderSize] = {};
};

// Damages a reply: cuts it, lengthens one parameter, or changes bytes.
inline std::vector<std::uint8_t> Damaged(const std::vector<std::uint8_t>& payload, std::mt19937& random) {
  std::vector<std::uint8_t> damaged = payload;
  switch (random() % 3) {
    case 0:
      damaged.resize(random() % payload.size());
      break;
    case 1: {
      // Walk to a parameter and give it more bytes than it should have.
      std::vector<std::size_t> starts;
      for (std::size_t at = 0; at + 4 <= damaged.size();) {
        starts.push_back(at);
        std::uint32_t n;
        std::memcpy(&n, damaged.data() + at, 4);
        at += 4 + n;
      }
      const std::size_t at = starts[random() % starts.size()];
      std::uint32_t n;
      std::memcpy(&n, damaged.data() + at, 4);
      const std::uint32_t more = 1 + random() % 8;
      n += more;
      std::memcpy(damaged.data() + at, &n, 4);
      damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at + 4), more, std::uint8_t(0x5A));
      break;
    }
    default:
      for (int i = 0, flips = 1 + static_cast<int>(random() % 6); i < flips; ++i)
        damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
      break;
  }
  return damaged;
}

// Runs a remote story 300 times, each time with the sound replies but one,
// the one Pick(random) names, Damaged. Run takes the replies, plays the
// story and gives its error code (0: it read them). Every failure must be a
// code Allowed takes; returns how many runs failed (a good fuzz fails most).
template <typename TPick, typename TRun, typename TAllowed>
int RunWithDamagedReplies(const std::vector<std::vector<std::uint8_t>>& sound, std::uint32_t seed, TPick pick,
                          TRun run, TAllowed allowed) {
  std::mt19937 random(seed);
  int failed = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::vector<std::uint8_t>> replies = sound;
    const std::size_t at = pick(random);
    replies[at] = Damaged(replies[at], random);
    const std::uint16_t code = run(replies);
    if (code != 0) {
      EXPECT_TRUE(allowed(code)) << "round " << round << " reply " << at << ": " << code;
      if (!allowed(code))
        return failed;
      ++failed;
    }
  }
  return failed;
}

}  // namespace qv7test
