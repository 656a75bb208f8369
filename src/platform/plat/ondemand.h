// The client's on-demand module: libPelmoraOnDemand.so beside the program
// holds what talks to the outside libraries that the first window does not
// need (transfers, mail, zip, crypto, the keyring), so that they load at
// their first use and not before the window shows.
#pragma once

namespace plat {

// The table that the module's entry of that name returns; nullptr when the
// module or the entry cannot be had (said on stderr). Thread-safe.
const void* OnDemandTable(const char* entry);
// True once the module has been loaded.
bool OnDemandLoaded();

}  // namespace plat
