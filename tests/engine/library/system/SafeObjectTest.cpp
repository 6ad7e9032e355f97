// Handles of engine objects: live, destroyed, foreign and null.
#include "engine/library/system/SafeObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace kestro {
namespace {

class TCursorLike : public TSafeObject {
public:
  int Rows = 0;
};

TEST(SafeObject, LiveDestroyedNullAndForeignHandles) {
  // The engine's default signature, which table files carry as a digest.
  EXPECT_STREQ(KESTRO_DEFAULT_SIGNATURE, "KESTRO-QV7");
  EXPECT_FALSE(TSafeObject::IsValid(nullptr));
  auto* cursor = new TCursorLike;
  const TSafeObject* handle = cursor;
  EXPECT_TRUE(TSafeObject::IsValid(handle));
  delete cursor;
  EXPECT_FALSE(TSafeObject::IsValid(handle));  // the freed memory is not read
  // Memory that merely looks like an engine object is not one.
  alignas(TCursorLike) unsigned char fake[sizeof(TCursorLike)];
  std::memset(fake, 0, sizeof fake);
  EXPECT_FALSE(TSafeObject::IsValid(reinterpret_cast<const TSafeObject*>(fake)));
  std::unique_ptr<TCursorLike> a(new TCursorLike), b(new TCursorLike);
  EXPECT_TRUE(TSafeObject::IsValid(a.get()));
  b.reset();
  EXPECT_TRUE(TSafeObject::IsValid(a.get()));
}

}  // namespace
}  // namespace kestro
