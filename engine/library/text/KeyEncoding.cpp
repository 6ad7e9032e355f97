// The header scrambler of old table files (the rest of the key routines are
// inline in the header).
#include "engine/library/text/KeyEncoding.h"

namespace kestro {

void ScrambleBuffer(void* buffer, std::uint16_t count, std::uint8_t a, std::uint8_t b) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  for (std::uint16_t i = 0; i < count; ++i) {
    p[i] = static_cast<std::uint8_t>(p[i] ^ a ^ b);
    ++a;
    --b;
  }
}

}  // namespace kestro
