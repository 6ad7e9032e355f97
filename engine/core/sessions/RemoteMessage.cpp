// Building and reading remote messages (layout in RemoteMessage.h).
#include "engine/core/sessions/RemoteMessage.h"

#include <algorithm>

#include "engine/core/engine/DataEngine.h"
#include "engine/core/engine/EngineErrors.h"

namespace kestro {

namespace {

// Turns request parameters into one wire message, and a received message back into a readable
// reply. On the way out, parameters are appended to a plain payload, which BuildMessage
// compresses, frames with header and padding, and enciphers last. Decode undoes these steps in
// reverse and leaves the plain payload in the reply. The read methods then walk it from position_,
// so parameters come out in the order they were appended.
constexpr std::int64_t kSmallPayloadVersion = 41100;  // 4.11
constexpr std::size_t kUncompressedLimit = 16;
constexpr std::size_t kLevelOneLimit = 1024;

// Copies bytewise because targets such as header offset 23 are unaligned; the bytes land in the
// machine's own order, which matches the wire on a little-endian one.
void Store32(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, 4); }

}  // namespace

// Adding 7 and clearing the low three bits rounds up: 5 payload bytes give 32, 6 give 40.
std::uint32_t MessageTotalLength(std::uint32_t payloadLength) {
  return (static_cast<std::uint32_t>(kMessageHeaderSize) + payloadLength + 7u) & ~7u;
}

bool IsValidTotalLength(std::uint32_t totalLength) {
  return totalLength >= kMinMessageLength && totalLength % 8 == 0 && totalLength <= kMaxMessageLength;
}

std::uint8_t MessageCompressionLevel(std::uint8_t configured, std::int64_t serverVersion, std::size_t length) {
  // Level 0 must leave first, or the size rule below would turn compression on for payloads of 17
  // to 1024 bytes.
  if (configured == 0 || serverVersion < kSmallPayloadVersion)
    return configured;
  if (length <= kUncompressedLimit)
    return 0;
  if (length <= kLevelOneLimit)
    return 1;
  return configured;
}

// With level 6 configured, a payload sent at level 1 is marked 61, an uncompressed one 60 and one
// at level 6 plain 6; the last digit is the level used.
std::uint8_t MessageCompressionByte(std::uint8_t used, std::uint8_t configured) {
  return used == configured ? used : static_cast<std::uint8_t>(used + 10 * configured);
}

std::uint8_t MessageCompressionLevelOf(std::uint8_t byte) { return byte < 10 ? byte : byte % 10; }

void AppendMessageParam(std::vector<std::uint8_t>& payload, const void* bytes, std::uint32_t count) {
  const std::size_t at = payload.size();
  payload.resize(at + 4 + count);
  Store32(payload.data() + at, count);
  if (count > 0)
    std::memcpy(payload.data() + at + 4, bytes, count);
}

void BuildMessage(TDataEngine& engine, std::uint16_t code, const std::vector<std::uint8_t>& payload,
                  std::uint8_t configuredLevel, std::int64_t serverVersion, TCryptoContext* key,
                  std::vector<std::uint8_t>& message, TRemoteHeader& header) {
  const std::uint8_t used = MessageCompressionLevel(configuredLevel, serverVersion, payload.size());
  std::vector<std::uint8_t> compressed;
  const std::vector<std::uint8_t>* body = &payload;
  // An empty payload skips the compressor though the header may still name a level; Decode allows
  // for this by testing the length too.
  if (used > 0 && !payload.empty()) {
    Compress(engine, payload.data(), payload.size(), used, compressed);
    body = &compressed;
  }
  const auto payloadLength = static_cast<std::uint32_t>(body->size());
  const std::uint32_t total = MessageTotalLength(payloadLength);

  std::uint8_t* h = header.Bytes.data();
  std::memcpy(h, engine.SignatureDigest().data(), kMessageSignatureSize);
  Store32(h + kMessageLengthOffset, total);
  h[kMessageCompressionOffset] = MessageCompressionByte(used, configuredLevel);
  h[kMessageCodeOffset] = static_cast<std::uint8_t>(code);
  h[kMessageCodeOffset + 1] = static_cast<std::uint8_t>(code >> 8);
  Store32(h + kMessagePayloadLengthOffset, payloadLength);

  message.assign(total, 0);
  std::memcpy(message.data(), h, kMessageHeaderSize);
  if (payloadLength > 0)
    std::memcpy(message.data() + kMessageHeaderSize, body->data(), payloadLength);
  // Only the copy in message is enciphered, so the caller's header stays plain.
  if (key)
    EncryptBuffer(engine, *key, message.data() + kMessageCompressionOffset, total - kMessageCompressionOffset);
}

// ---------------------------------------------------------------------------
// Reading

void TRemoteReply::Clear() {
  header_ = {};
  payload_.clear();
  position_ = 0;
}

void TRemoteReply::Decode(std::vector<std::uint8_t>& raw, TCryptoContext* key) {
  Clear();
  if (raw.size() < kMinMessageLength)
    engine_->RaiseError(KESTRO_UNCOMPRESS);
  std::uint32_t total;
  std::memcpy(&total, raw.data() + kMessageLengthOffset, 4);
  if (!IsValidTotalLength(total) || total != raw.size())
    engine_->RaiseError(KESTRO_UNCOMPRESS);
  if (key)
    DecryptBuffer(*engine_, *key, raw.data() + kMessageCompressionOffset, total - kMessageCompressionOffset);
  std::memcpy(header_.Bytes.data(), raw.data(), kMessageHeaderSize);
  const std::uint32_t payloadLength = header_.PayloadLength();
  // This length may have been enciphered, so it can be tested only now; total is at least 32, so
  // the subtraction cannot wrap.
  if (payloadLength > total - kMessageHeaderSize)
    engine_->RaiseError(KESTRO_UNCOMPRESS);
  const std::uint8_t* body = raw.data() + kMessageHeaderSize;
  if (MessageCompressionLevelOf(header_.CompressionByte()) > 0 && payloadLength > 0) {
    Decompress(*engine_, body, payloadLength, payload_, kMaxMessageLength);
    // The header now gives the decompressed size, matching payload_, while its total length and
    // compression byte keep their received values.
    Store32(header_.Bytes.data() + kMessagePayloadLengthOffset, static_cast<std::uint32_t>(payload_.size()));
  } else {
    // Cuts off the padding, then the header, so raw's own buffer can become the payload.
    raw.resize(kMessageHeaderSize + payloadLength);
    raw.erase(raw.begin(), raw.begin() + kMessageHeaderSize);
    payload_ = std::move(raw);
  }
  raw.clear();
  position_ = 0;
}

// Leaves position_ alone, so a rejected parameter is not skipped. With 10 bytes left, a count of
// up to 6 passes.
std::uint32_t TRemoteReply::NextCount() {
  const std::size_t left = payload_.size() - std::min(position_, payload_.size());
  if (left < 4)
    engine_->RaiseError(KESTRO_UNCOMPRESS);
  std::uint32_t count;
  std::memcpy(&count, payload_.data() + position_, 4);
  if (count > left - 4)
    engine_->RaiseError(KESTRO_UNCOMPRESS);
  return count;
}

std::uint32_t TRemoteReply::ReadParam(void* buffer, std::uint32_t room) {
  const std::uint32_t count = NextCount();
  if (count > room)
    engine_->RaiseError(KESTRO_UNCOMPRESS);
  if (count > 0)
    std::memcpy(buffer, payload_.data() + position_ + 4, count);
  position_ += 4 + count;
  return count;
}

// A shorter parameter is refused as well, unlike in ReadParam, so ReadValue never returns a partly
// filled value.
void TRemoteReply::ReadExact(void* buffer, std::uint32_t size) {
  const std::uint32_t count = NextCount();
  if (count != size)
    engine_->RaiseError(KESTRO_UNCOMPRESS);
  if (count > 0)
    std::memcpy(buffer, payload_.data() + position_ + 4, count);
  position_ += 4 + count;
}

std::string TRemoteReply::ReadText() {
  const std::uint32_t count = NextCount();
  std::string text(reinterpret_cast<const char*>(payload_.data() + position_ + 4), count);
  position_ += 4 + count;
  return text;
}

}  // namespace kestro
