// The seam to the country picker: the dialogs that need a dialling code ask
// through here, and the picker registers itself at start. Without one, a
// choice changes nothing.
#pragma once

#include "plat/user.h"

#include <string>

struct ChosenCountry {
    std::wstring isoCode;   // two capital letters
    std::wstring dialCode;  // "00" and the country's code
};

// Runs the picker modal over the owner (may be null); true when the user chose
// a country, copied into the out record.
using CountryPicker = bool (*)(HWND owner, ChosenCountry& chosen);

void SetCountryPicker(CountryPicker picker);
bool PickCountry(HWND owner, ChosenCountry& chosen);
