/*
 * Keeps the registered picker in an atomic pointer; PickCountry returns false until a picker is
 * registered.
 */
#include "app/CountryChoice.h"

#include <atomic>

namespace {
std::atomic<CountryPicker> g_picker{nullptr};
}

void SetCountryPicker(CountryPicker picker) { g_picker = picker; }

bool PickCountry(HWND owner, ChosenCountry& chosen) {
    const CountryPicker picker = g_picker.load();
    return picker != nullptr && picker(owner, chosen);
}
