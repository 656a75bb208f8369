// The engine tests' stand-in for the main window: it records every state an
// engine sends or posts.
#pragma once

#include "services/engine/EngineCodes.h"
#include "services/system/NetSettings.h"
#include "pelmora_test_support.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace engine_test {

struct Event {
    bool sent;
    int32_t state;
    int32_t reason;
    bool operator==(const Event& o) const { return sent == o.sent && state == o.state && reason == o.reason; }
};
inline std::ostream& operator<<(std::ostream& out, const Event& e) {
    return out << (e.sent ? "send(" : "post(") << e.state << "," << e.reason << ")";
}

class RecordingSink : public EngineEventSink {
public:
    void Send(int32_t state, int32_t reason) override { Add({true, state, reason}); }
    void Post(int32_t state, int32_t reason) override { Add({false, state, reason}); }
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    bool WaitFor(const Event& e, int ms = 5000) {
        for (int i = 0; i < ms / 20; ++i) {
            for (const Event& x : Events())
                if (x == e) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }

private:
    void Add(const Event& e) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(e);
    }
    std::mutex mutex_;
    std::vector<Event> events_;
};

// The desktop's proxy settings of this test program: GSettings' keyfile
// backend in a folder of its own, never the user's. True once set.
inline bool UseTestProxySettings() {
    static std::unique_ptr<pelmora_test::TempFolder> folder = [] {
        auto f = std::make_unique<pelmora_test::TempFolder>();
        ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
        ::setenv("XDG_CONFIG_HOME", f->Path().c_str(), 1);
        return f;
    }();
    return folder != nullptr;
}

// Shell text that runs the stand-in listener with the script's arguments: it
// listens on the port they name, as the real program would.
inline std::string ListenCommand() {
    return "'" ENGINE_STANDIN_LISTENER "' \"$@\"";
}

// Tests run side by side and every engine starts from the same first ports:
// a table that shows those as taken sends each test to ports of its own,
// while the system's own tables still count.
inline void SpreadEnginePorts(const std::string& tablePath) {
    pelmora_test::WriteAll(tablePath,
                           "  sl  local_address rem_address   st\n"
                           "   0: 0100007F:1F40 00000000:0000 0A\n"   // 8000
                           "   1: 0100007F:1F4A 00000000:0000 0A\n"   // 8010
                           "   2: 0100007F:1F4B 00000000:0000 0A\n"   // 8011
                           "   3: 0100007F:0438 00000000:0000 0A\n");  // 1080
    GetNetSystemSources().tcpTables = {"/proc/net/tcp", "/proc/net/tcp6", tablePath};
}

inline bool Alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

}  // namespace engine_test
