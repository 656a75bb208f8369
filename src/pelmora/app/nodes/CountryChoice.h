// The country picker as the dialogs that need a dialling code reach it: the
// picker dialog by default, or the chooser a test sets (its answer without a modal loop).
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

// Null puts the picker dialog back.
void SetCountryPicker(CountryPicker picker);
bool PickCountry(HWND owner, ChosenCountry& chosen);
