// A stand-in for Chromium that misbehaves on purpose. The test program runs
// itself as the browser with VELOUR_FAKE_CHROMIUM set to the behaviour; it
// speaks the DevTools pipe on fds 3 (in) and 4 (out) and writes its command
// line to its standard error (the engine's log file).

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

void Put(std::string msg) {
    msg.push_back('\0');
    size_t done = 0;
    while (done < msg.size()) {
        ssize_t n = write(4, msg.data() + done, msg.size() - done);
        if (n <= 0) _exit(3);
        done += static_cast<size_t>(n);
    }
}

// The next command: its id and method, or false at the end of the input.
bool Next(int* id, std::string* method) {
    static std::string buf;
    for (;;) {
        size_t nul = buf.find('\0');
        if (nul != std::string::npos) {
            std::string msg = buf.substr(0, nul);
            buf.erase(0, nul + 1);
            std::smatch m;
            if (!std::regex_search(msg, m, std::regex("\"id\":([0-9]+)"))) continue;
            *id = std::stoi(m[1]);
            *method = std::regex_search(msg, m, std::regex("\"method\":\"([^\"]+)\"")) ? m[1].str() : "";
            if (*method == "Target.attachToTarget" && msg.find("\"targetId\":\"T1\"") == std::string::npos)
                *method = "bad attach";
            return true;
        }
        char chunk[4096];
        ssize_t n = read(3, chunk, sizeof chunk);
        if (n <= 0) return false;
        buf.append(chunk, static_cast<size_t>(n));
    }
}

void Answer(int id, const std::string& result = "{}") {
    Put("{\"id\":" + std::to_string(id) + ",\"result\":" + result + "}");
}

int Run(const std::string& mode, int argc, char** argv) {
    for (int i = 0; i < argc; ++i) std::fprintf(stderr, "%s\n", argv[i]);
    std::fflush(stderr);
    int id = 0;
    std::string method;
    while (Next(&id, &method)) {
        if (mode == "mute") continue;  // never answers
        if (method == "Browser.close") return 0;
        if (method == "Browser.getVersion") {
            Answer(id, "{\"product\":\"Fake\"}");
            if (mode == "dies") _exit(0);
            continue;
        }
        if (mode == "silent") continue;  // answers nothing after the start
        if (method == "Target.createTarget") {
            // Too long a message first (skipped by the engine), garbage, then
            // the real answer.
            std::string big = "{\"id\":" + std::to_string(id) + ",\"result\":{\"targetId\":\"BIG";
            big.reserve(big.size() + (65 << 20) + 8);
            big.append(65 << 20, 'x');
            big += "\"}}";
            Put(big);
            Put("not json at all");
            Put("[1,2,3]");
            Answer(id, "{\"targetId\":\"T1\"}");
        } else if (method == "Target.attachToTarget") {
            Answer(id, "{\"sessionId\":\"S1\"}");
        } else if (method == "bad attach") {
            Put("{\"id\":" + std::to_string(id) + ",\"error\":{\"code\":1,\"message\":\"wrong target\"}}");
        } else if (method == "Page.getNavigationHistory") {
            Answer(id, "{\"currentIndex\":1,\"entries\":[{\"id\":7,\"url\":\"about:blank\"},{\"id\":8,\"url\":\"x\"}]}");
        } else {
            Answer(id);
        }
    }
    return 0;
}

struct FakeRole {
    FakeRole() {
        const char* mode = std::getenv("VELOUR_FAKE_CHROMIUM");
        if (mode == nullptr) return;
        std::string args;
        std::FILE* f = std::fopen("/proc/self/cmdline", "rb");
        std::vector<std::string> list;
        if (f != nullptr) {
            std::string cur;
            int c;
            while ((c = std::fgetc(f)) != EOF) {
                if (c == 0) {
                    list.push_back(cur);
                    cur.clear();
                } else {
                    cur += static_cast<char>(c);
                }
            }
            std::fclose(f);
        }
        std::vector<char*> argv;
        for (auto& a : list) argv.push_back(a.data());
        _exit(Run(mode, static_cast<int>(argv.size()), argv.data()));
    }
};
const FakeRole g_fakeRole;

}  // namespace
