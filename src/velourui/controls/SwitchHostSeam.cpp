#include "SwitchHostSeam.h"

namespace controls_seams {

// Joins the switch animation host once it is built.
void SwitchHostShowView(UI::CVelourView*, UI::CVelourView*) {}

}  // namespace controls_seams
