// DOM names of the window system's virtual-key codes, for the key events
// handed to Chromium (pages read event.key and event.code).
#pragma once

#include <cstdint>
#include <string>

namespace plat::web {

struct KeyNames {
    std::string key;
    std::string code;
};

// Empty names for codes without a fixed meaning.
KeyNames NamesOfVirtualKey(int32_t vk, bool shift);

}  // namespace plat::web
