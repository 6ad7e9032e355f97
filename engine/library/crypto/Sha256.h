// SHA-256 (FIPS 180-4), HMAC-SHA256 (RFC 2104) and PBKDF2-HMAC-SHA256
// (RFC 8018): what the program's stored passwords are derived with.
// Stateless functions; safe from several threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kestro {

using TSha256Digest = std::array<std::uint8_t, 32>;

// Incremental SHA-256.
class TSha256 {
public:
  TSha256();
  void Update(const void* data, std::size_t count);
  // The digest of everything added; the object is then spent.
  TSha256Digest Final();

private:
  void Block(const std::uint8_t* block);
  std::uint32_t state_[8];
  std::uint64_t length_ = 0;  // bytes added
  std::uint8_t buffer_[64];
  std::size_t used_ = 0;
};

TSha256Digest Sha256(std::string_view data);
TSha256Digest HmacSha256(std::string_view key, std::string_view data);
// Length bytes derived from Password and Salt by Iterations rounds (at least 1).
std::vector<std::uint8_t> Pbkdf2HmacSha256(std::string_view password, std::string_view salt, std::uint32_t iterations,
                                           std::size_t length);

}  // namespace kestro
