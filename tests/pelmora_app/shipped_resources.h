// The client's views on the shipped resources of the source tree, headless.
#pragma once

#include "service_fixture.h"

namespace pelmora_test {

// Drops what the resource managers hold, so the next read uses the folder set now.
void ReloadResources();
// Links res/VelourUI and res/Pelmora of the source tree into the folder and
// reads them, in English, with the dialog class registered.
void UseShippedResources(TempFolder& temp);
// Back to no resource folder.
void LeaveShippedResources();

}  // namespace pelmora_test
