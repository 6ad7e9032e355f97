// The remote message form shared by requests and replies: building a message
// from its parameters, and decoding and reading a received one. Everything a
// reader takes from the wire is checked against what arrived; no length it
// reads lets it look or write past a buffer.
//
// Message layout (integers little-endian):
//   offset  width  field
//   0       16     signature digest (MD5 of the engine's signature)
//   16      4      total length: 27 + payload length, rounded up to 8
//   20      1      compression: the level used when it equals the configured
//                  level, else used level + 10 x configured level
//   21      2      request code, or reply code (0 success, 11284 callback,
//                  else an engine error code)
//   23      4      payload length (after compression)
//   27      n      payload: parameters, each an int32 count and its bytes
//   27 + n  ...    padding up to the total length (contents undefined)
// When enciphered, bytes 20 to the total length are, in whole 8-byte blocks
// from offset 20; the last 4 bytes of every message stay in clear. The
// signature and the total length always travel in clear.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine/EngineCrypto.h"
#include "engine/library/crypto/MD5.h"

namespace kestro {

class TDataEngine;

inline constexpr std::size_t kMessageHeaderSize = 27;
inline constexpr std::size_t kMessageSignatureSize = 16;
inline constexpr std::size_t kMessageLengthOffset = 16;
inline constexpr std::size_t kMessageCompressionOffset = 20;
inline constexpr std::size_t kMessageCodeOffset = 21;
inline constexpr std::size_t kMessagePayloadLengthOffset = 23;
// The shortest message: a header and its padding.
inline constexpr std::uint32_t kMinMessageLength = 32;
// Messages and decompressed payloads are refused beyond this size, so a
// damaged or hostile length cannot make the reader allocate without bound.
inline constexpr std::uint32_t kMaxMessageLength = 0x40000000u;
// Sends and receives move at most this many bytes at a time; request
// buffers grow and shrink in steps of this size.
inline constexpr std::size_t kMessageChunk = 65536;

// The 27-byte header as it travels, before encipherment.
struct TRemoteHeader {
  std::array<std::uint8_t, kMessageHeaderSize> Bytes{};

  std::uint32_t TotalLength() const { return Load32(kMessageLengthOffset); }
  std::uint8_t CompressionByte() const { return Bytes[kMessageCompressionOffset]; }
  std::uint16_t Code() const {
    return static_cast<std::uint16_t>(Bytes[kMessageCodeOffset] | (Bytes[kMessageCodeOffset + 1] << 8));
  }
  std::uint32_t PayloadLength() const { return Load32(kMessagePayloadLengthOffset); }

private:
  std::uint32_t Load32(std::size_t offset) const {
    std::uint32_t value;
    std::memcpy(&value, Bytes.data() + offset, 4);
    return value;
  }
};

// The total length of a message with PayloadLength bytes of payload.
std::uint32_t MessageTotalLength(std::uint32_t payloadLength);
// True for a total length a reader accepts: at least 32, a multiple of 8,
// at most kMaxMessageLength.
bool IsValidTotalLength(std::uint32_t totalLength);

// The level a payload of Length bytes is compressed at, for the configured
// level (0 none) and the server's version: from 4.11, 0 up to 16 bytes and at
// most 1 up to 1024 bytes.
std::uint8_t MessageCompressionLevel(std::uint8_t configured, std::int64_t serverVersion, std::size_t length);
// The compression byte of the header for the used and configured levels.
std::uint8_t MessageCompressionByte(std::uint8_t used, std::uint8_t configured);
// The level a reader takes from a compression byte.
std::uint8_t MessageCompressionLevelOf(std::uint8_t byte);

// Appends one parameter (its int32 count and its bytes) to Payload.
void AppendMessageParam(std::vector<std::uint8_t>& payload, const void* bytes, std::uint32_t count);

// Builds a whole message of Code from a plain Payload into Message
// (replaced): compressed as configured, then enciphered with Key unless Key
// is null. Header receives the plain header. Errors of the compression and
// cipher hooks pass on (15001 for compression).
void BuildMessage(TDataEngine& engine, std::uint16_t code, const std::vector<std::uint8_t>& payload,
                  std::uint8_t configuredLevel, std::int64_t serverVersion, TCryptoContext* key,
                  std::vector<std::uint8_t>& message, TRemoteHeader& header);

// A received message: its plain header and payload, and a read position.
// Readers raise 15002 (KESTRO_UNCOMPRESS) when the payload ends before the
// parameter they read, or when a parameter does not fit the room given;
// nothing is written past the room.
class TRemoteReply {
public:
  explicit TRemoteReply(TDataEngine& engine) : engine_(&engine) {}

  // Decodes TotalLength bytes of Raw (the whole message as received,
  // consumed): deciphers from offset 20 with Key unless Key is null, checks
  // the lengths, decompresses. Raises 15002 for a length that does not hold
  // together or a payload that does not decompress. The read position goes
  // to the first parameter.
  void Decode(std::vector<std::uint8_t>& raw, TCryptoContext* key);
  // Forgets the message.
  void Clear();

  const TRemoteHeader& Header() const { return header_; }
  std::uint16_t Code() const { return header_.Code(); }
  const std::vector<std::uint8_t>& Payload() const { return payload_; }
  std::size_t Position() const { return position_; }
  bool AtEnd() const { return position_ >= payload_.size(); }

  // Reads the next parameter into Buffer (at most Room bytes) and returns
  // its length.
  std::uint32_t ReadParam(void* buffer, std::uint32_t room);
  // Reads the next parameter as text of any length.
  std::string ReadText();
  // Reads the next parameter, which must be exactly sizeof(T) bytes.
  template <typename T>
  T ReadValue() {
    T value{};
    ReadExact(&value, sizeof value);
    return value;
  }
  void ReadExact(void* buffer, std::uint32_t size);

private:
  // The count of the next parameter, checked against what remains.
  std::uint32_t NextCount();

  TDataEngine* engine_;
  TRemoteHeader header_;
  std::vector<std::uint8_t> payload_;
  std::size_t position_ = 0;
};

}  // namespace kestro
