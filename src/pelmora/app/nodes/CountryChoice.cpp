/*
 * Holds the process-wide country chooser as an atomic function pointer, defaulting to the
 * CCountrySelector dialog; PickCountry calls whichever one is set.
 */
#include "app/nodes/CountryChoice.h"

#include "app/nodes/CountrySelector.h"

#include <atomic>

namespace {

// The country picker dialog, the default chooser.
bool RunCountrySelector(HWND owner, ChosenCountry& chosen) {
    CCountrySelector selector;
    // Cancelling, or ending with no selection, gives false and leaves chosen untouched.
    if (selector.DoModal(owner) != 1 || selector.GetSelected() == nullptr) return false;
    chosen.isoCode = selector.GetSelected()->isoCode;
    chosen.dialCode = selector.GetSelected()->dialCode;
    return true;
}

std::atomic<CountryPicker> g_picker{&RunCountrySelector};

}  // namespace

void SetCountryPicker(CountryPicker picker) { g_picker = picker != nullptr ? picker : &RunCountrySelector; }

bool PickCountry(HWND owner, ChosenCountry& chosen) { return g_picker.load()(owner, chosen); }
