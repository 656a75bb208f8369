// Where the animation group reaches the switch animation host.
#pragma once

namespace UI {
class CVelourView;
}

namespace controls_seams {

// Switches the host to the page with its animation; nothing when the host
// is not a switch animation host.
void SwitchHostShowView(UI::CVelourView* host, UI::CVelourView* page);

}  // namespace controls_seams
