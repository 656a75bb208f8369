// GSettings on its keyfile store in a folder of the test's own: set before
// anything in the process touches GSettings, which reads both once.
// PELMORA_TEST_GSETTINGS_BACKEND names another store for a run that wants one.
#pragma once

#include "pelmora_test_support.h"
#include "plat/net.h"

#include <cstdlib>
#include <memory>

namespace pelmora_test {

inline TempFolder* KeyfileSettingsFolder() {
    static std::unique_ptr<TempFolder> folder = [] {
        auto f = std::make_unique<TempFolder>();
        const char* other = std::getenv("PELMORA_TEST_GSETTINGS_BACKEND");
        ::setenv("GSETTINGS_BACKEND", other ? other : "keyfile", 1);
        ::setenv("XDG_CONFIG_HOME", f->Path().c_str(), 1);
        return f;
    }();
    return folder.get();
}

// A manual proxy for both web schemes, as a user sets one.
inline plat::SystemProxySettings ManualProxy(const std::string& host, int32_t port) {
    plat::SystemProxySettings s;
    s.mode = "manual";
    s.httpHost = s.httpsHost = host;
    s.httpPort = s.httpsPort = port;
    return s;
}

}  // namespace pelmora_test
