#include "app/manufacturing/ManufacturingStartup.h"

#include "app/manufacturing/ResourcesForm.h"
#include "app/shell/main/ModuleCommands.h"

namespace qv7 {

void StartManufacturing(TfrmQV7& main) {
  RegisterWindow("frmResources", [&main] { return new TfrmResources(main); });
}

}  // namespace qv7
