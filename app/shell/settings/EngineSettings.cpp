#include "app/shell/settings/EngineSettings.h"

#include <malloc.h>

#include "engine/components/KESTROEngine.h"

namespace qv7 {

void ApplyProgramEngineSettings(kestro::TKESTROEngine& engine) {
  engine.SetFilterRecordCounts(false);
  engine.SetMaxTableIndexBufferSize(kEngineIndexBufferSize);
}

void ApplyProgramMemorySettings() {
  // Blocks up to 32 MiB come from the heap (the allocator's own ceiling for
  // its moving threshold), and up to 64 MiB free at its top stays there.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

}  // namespace qv7
