// A table password: its text, its MD5 digest (the table key) and the cipher
// context made from that digest. The session keeps the passwords it was given;
// a shared open table holds a copy of the one that fits it. Copies share the
// cipher context, so a context lives as long as any password that uses it.
//
// Threads: a password belongs to one session and is used from its thread
// (the context carries the cipher's chaining state while a buffer passes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/engine/EngineCrypto.h"
#include "engine/library/crypto/MD5.h"

namespace kestro {

class TDataEngine;

class TDataPassword {
public:
  // No password: empty text, no context.
  TDataPassword() = default;
  // Text (cut to 255 bytes), its digest and a new cipher context keyed with
  // the digest. Exceptions of the cipher hook pass on.
  TDataPassword(TDataEngine& engine, std::string_view text);

  const std::string& Text() const { return text_; }
  const TMD5Digest& Digest() const { return digest_; }
  bool IsEmpty() const { return !context_; }
  // The cipher context; null for no password.
  TCryptoContext* Context() const { return context_.get(); }

  // Becomes a copy of Source: text, digest and the shared context.
  void Assign(const TDataPassword& source);
  void Clear();

  // Whether CheckValue (16 bytes from a data header) was made from this
  // password: it deciphers into this password's digest. False for no
  // password.
  bool Fits(TDataEngine& engine, const std::uint8_t* checkValue) const;
  // The check value a new encrypted table stores: the digest enciphered with
  // this password's own key.
  TMD5Digest CheckValue(TDataEngine& engine) const;

  // Encipher / decipher Length bytes in place (whole 8-byte blocks; the
  // chain starts afresh for every buffer). Nothing without a password.
  void Encrypt(TDataEngine& engine, void* buffer, std::size_t length) const;
  void Decrypt(TDataEngine& engine, void* buffer, std::size_t length) const;

private:
  std::string text_;
  TMD5Digest digest_{};
  std::shared_ptr<TCryptoContext> context_;
};

}  // namespace kestro
