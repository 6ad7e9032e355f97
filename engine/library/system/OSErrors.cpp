// The thread's last OS error and the one errno-to-engine-code table.
#include "engine/library/system/OSErrors.h"

#include <cerrno>

namespace kestro {

namespace {
thread_local int lastOSError = 0;
}

int GetLastOSError() { return lastOSError; }

void SetLastOSError(int errorNumber) { lastOSError = errorNumber; }

std::uint16_t TranslateOSErrorCode(int errorNumber) {
  switch (errorNumber) {
    case ENOENT:
    case ENOTDIR:
      return KESTRO_OSENOENT;
    case EMFILE:
    case ENFILE:
      return KESTRO_OSEMFILE;
    // Denied access, a file held open by another handle (the layer reports
    // a sharing conflict as EACCES), a name that exists already, media that
    // cannot be written.
    case EACCES:
    case EPERM:
    case EEXIST:
    case ENOTEMPTY:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case EROFS:
      return KESTRO_OSEACCES;
    case EBADF:
      return KESTRO_OSEBADF;
    case ENOMEM:
      return KESTRO_OSENOMEM;
    case ENODEV:
    case ENXIO:
      return KESTRO_OSENODEV;
    case EXDEV:
      return KESTRO_OSENOTSAM;
    default:
      return KESTRO_OSUNKNOWN;
  }
}

std::uint16_t TranslateOSError() { return TranslateOSErrorCode(lastOSError); }

}  // namespace kestro
