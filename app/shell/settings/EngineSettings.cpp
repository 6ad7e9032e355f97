#include "app/shell/settings/EngineSettings.h"

#include "engine/components/KESTROEngine.h"

namespace qv7 {

void ApplyProgramEngineSettings(kestro::TKESTROEngine& engine) {
  engine.SetFilterRecordCounts(false);
  engine.SetMaxTableIndexBufferSize(kEngineIndexBufferSize);
}

}  // namespace qv7
