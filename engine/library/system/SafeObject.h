// The base of engine objects handed out as handles (directories, cursors,
// BLOB buffers, SQL statements): a live object carries the engine's default
// signature, and IsValid tells a live handle from null, a foreign pointer or
// a destroyed object without reading freed memory.
#pragma once

namespace kestro {

// The engine's default signature text: ten characters, the same in every
// copy of the engine. Live engine objects carry it, and the engine object's
// EngineSignature setting starts as it; that setting's MD5 digest marks table
// files, streams, compressed copies and remote messages, so every copy of
// the engine must use the same text to read the others' files.
inline constexpr char KESTRO_DEFAULT_SIGNATURE[] = "KESTRO-QV7";
static_assert(sizeof(KESTRO_DEFAULT_SIGNATURE) == 11, "ten characters");

class TSafeObject {
public:
  TSafeObject();
  virtual ~TSafeObject();
  TSafeObject(const TSafeObject&) = delete;
  TSafeObject& operator=(const TSafeObject&) = delete;

  // True when Object is a live engine object: not null, not destroyed, and
  // carrying the default signature. Thread-safe.
  static bool IsValid(const TSafeObject* object);

private:
  // A length byte and up to ten characters; the length is 0 once destroyed.
  unsigned char Signature[11];
};

}  // namespace kestro
