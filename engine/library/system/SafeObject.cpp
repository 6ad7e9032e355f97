// Live engine objects are kept in a set, so a handle is checked without
// touching memory that may have been freed; the signature is then checked
// as the object holds it.
#include "engine/library/system/SafeObject.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

namespace kestro {

namespace {

struct TLiveObjects {
  std::mutex mutex;
  std::unordered_set<const TSafeObject*> objects;
};

// Never destroyed, so objects that outlive static destruction stay safe.
TLiveObjects& Live() {
  static auto* live = new TLiveObjects;
  return *live;
}

constexpr std::size_t kSignatureLength = sizeof(KESTRO_DEFAULT_SIGNATURE) - 1;

}  // namespace

TSafeObject::TSafeObject() {
  Signature[0] = static_cast<unsigned char>(kSignatureLength);
  std::memcpy(Signature + 1, KESTRO_DEFAULT_SIGNATURE, kSignatureLength);
  std::lock_guard<std::mutex> guard(Live().mutex);
  Live().objects.insert(this);
}

TSafeObject::~TSafeObject() {
  std::lock_guard<std::mutex> guard(Live().mutex);
  Live().objects.erase(this);
  Signature[0] = 0;
}

bool TSafeObject::IsValid(const TSafeObject* object) {
  if (!object)
    return false;
  std::lock_guard<std::mutex> guard(Live().mutex);
  if (Live().objects.count(object) == 0)
    return false;
  return object->Signature[0] == kSignatureLength &&
         std::memcmp(object->Signature + 1, KESTRO_DEFAULT_SIGNATURE, kSignatureLength) == 0;
}

}  // namespace kestro
