// The standard initial Blowfish P-array and S-boxes (hex digits of pi).
// Internal to the crypto folder.
#pragma once

#include <cstdint>

namespace kestro {

extern const std::uint32_t BlowfishInitialP[18];
extern const std::uint32_t BlowfishInitialS[4][256];

}  // namespace kestro
