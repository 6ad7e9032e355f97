// Table passwords: the digest is the key, and the check value in a data
// header is the digest enciphered with that key, so a password proves itself
// without the header ever holding the key.
#include "engine/core/tables/DataPassword.h"

#include "engine/core/engine/DataEngine.h"
#include "engine/core/files/DataFile.h"

namespace kestro {

TDataPassword::TDataPassword(TDataEngine& engine, std::string_view text) : text_(text.substr(0, 255)) {
  MD5DigestString(text_, digest_);
  context_ = std::make_shared<TCryptoContext>(CryptoInit(engine, digest_.data(), 16));
}

void TDataPassword::Assign(const TDataPassword& source) {
  text_ = source.text_;
  digest_ = source.digest_;
  context_ = source.context_;
}

void TDataPassword::Clear() {
  text_.clear();
  digest_ = {};
  context_.reset();
}

bool TDataPassword::Fits(TDataEngine& engine, const std::uint8_t* checkValue) const {
  return context_ && PasswordFitsCheckValue(engine, *context_, digest_, checkValue);
}

TMD5Digest TDataPassword::CheckValue(TDataEngine& engine) const {
  if (!context_)
    return {};
  return MakePasswordCheckValue(engine, *context_, digest_);
}

void TDataPassword::Encrypt(TDataEngine& engine, void* buffer, std::size_t length) const {
  if (context_)
    EncryptBuffer(engine, *context_, buffer, length);
}

void TDataPassword::Decrypt(TDataEngine& engine, void* buffer, std::size_t length) const {
  if (context_)
    DecryptBuffer(engine, *context_, buffer, length);
}

}  // namespace kestro
