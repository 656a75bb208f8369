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

// The address of the last Page.navigate read.
std::string g_url;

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
            if (*method == "Page.navigate")
                g_url = std::regex_search(msg, m, std::regex("\"url\":\"([^\"]*)\"")) ? m[1].str() : "";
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

// The events of a session's page.
void Event(const std::string& method, const std::string& params) {
    Put("{\"method\":\"" + method + "\",\"params\":" + params + ",\"sessionId\":\"S1\"}");
}

// Mode "navigations": the page's first address loads at once; when the host
// has asked for two more, the page's events and the two answers come in the
// order VELOUR_FAKE_NAVIGATIONS names (words separated by spaces), then a
// window-open of "done" marks the end:
//   start       the main frame started loading
//   stop        the main frame stopped loading
//   substop     a sub-frame stopped loading
//   commitN     the main frame's document of navigation N (2 or 3) came
//   errorpageN  the error page of navigation N came in its place
//   answerN     navigation N answers with its loader
//   abortN      navigation N answers as aborted
//   failN       navigation N answers with a connection error
void PlayNavigations(const std::vector<int>& asked) {
    const char* order = std::getenv("VELOUR_FAKE_NAVIGATIONS");
    std::string words = order != nullptr ? order : "";
    size_t at = 0;
    while (at < words.size()) {
        size_t end = words.find(' ', at);
        if (end == std::string::npos) end = words.size();
        const std::string w = words.substr(at, end - at);
        at = end + 1;
        if (w.empty()) continue;
        const char n = w.back();
        const std::string loader = std::string("\"L") + n + "\"";
        const int id = n == '2' ? asked[1] : asked[2];
        if (w == "start") {
            Event("Page.frameStartedLoading", "{\"frameId\":\"T1\"}");
        } else if (w == "stop") {
            Event("Page.frameStoppedLoading", "{\"frameId\":\"T1\"}");
        } else if (w == "substop") {
            Event("Page.frameStoppedLoading", "{\"frameId\":\"SUB\"}");
        } else if (w.rfind("errorpage", 0) == 0) {
            Event("Page.frameNavigated", "{\"frame\":{\"id\":\"T1\",\"loaderId\":" + loader +
                                             ",\"unreachableUrl\":\"http://127.0.0.1:1/\"}}");
        } else if (w.rfind("commit", 0) == 0) {
            Event("Page.frameNavigated", "{\"frame\":{\"id\":\"T1\",\"loaderId\":" + loader + "}}");
        } else if (w.rfind("answer", 0) == 0) {
            Answer(id, "{\"frameId\":\"T1\",\"loaderId\":" + loader + "}");
        } else if (w.rfind("abort", 0) == 0) {
            Answer(id, "{\"frameId\":\"T1\",\"loaderId\":" + loader + ",\"errorText\":\"net::ERR_ABORTED\"}");
        } else if (w.rfind("fail", 0) == 0) {
            Answer(id, "{\"frameId\":\"T1\",\"loaderId\":" + loader +
                           ",\"errorText\":\"net::ERR_CONNECTION_REFUSED\"}");
        }
    }
    Event("Page.windowOpen", "{\"url\":\"done\"}");
}

// Mode "retake": the page's first address loads at once. The first ask for
// "two" is taken over by a navigation of the page's own (aborted); the next
// one loads. An ask for "stay" is taken over likewise, but asks before the
// page is left; once answered it is aborted and "stayed" is opened. Any
// other address opens itself, a second ask for "stay" "retook stay".
void PlayRetake(int id, std::string* dialogFor) {
    static int twos = 0;
    static int stays = 0;
    const std::string aborted = "{\"frameId\":\"T1\",\"loaderId\":\"LX\",\"errorText\":\"net::ERR_ABORTED\"}";
    const std::string requested = "{\"frameId\":\"T1\",\"reason\":\"anchorClick\",\"url\":\"page\"}";
    if (g_url == "one" || (g_url == "two" && twos++ > 0)) {
        const std::string loader = g_url == "one" ? "\"L1\"" : "\"L2\"";
        Answer(id, "{\"frameId\":\"T1\",\"loaderId\":" + loader + "}");
        Event("Page.frameStartedLoading", "{\"frameId\":\"T1\"}");
        Event("Page.frameNavigated", "{\"frame\":{\"id\":\"T1\",\"loaderId\":" + loader + "}}");
        Event("Page.frameStoppedLoading", "{\"frameId\":\"T1\"}");
        Event("Page.windowOpen", "{\"url\":\"loaded " + g_url + "\"}");
    } else if (g_url == "two") {
        Event("Page.frameStartedLoading", "{\"frameId\":\"T1\"}");
        Event("Page.frameRequestedNavigation", requested);
        Answer(id, aborted);
    } else if (g_url == "stay" && stays++ == 0) {
        Event("Page.frameStartedLoading", "{\"frameId\":\"T1\"}");
        Event("Page.frameRequestedNavigation", requested);
        Event("Page.javascriptDialogOpening", "{\"type\":\"beforeunload\",\"message\":\"\",\"url\":\"http://a/\"}");
        *dialogFor = std::to_string(id);
    } else {
        Event("Page.windowOpen", "{\"url\":\"" + std::string(g_url == "stay" ? "retook stay" : g_url) + "\"}");
    }
}

// Mode "frames": a page of 2 x 2 pixels whose screencast frames stop as
// Chromium's capture sometimes stops them, with the change last sent never
// shown. The first screencast sends a red and at once a green frame, the
// second (the host's start anew) a blue one, the third a white one; any
// later one is reported as a window-open of "again".
void PlayScreencast(int count) {
    static const char* const kPngs[] = {
        "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGP4z8AARAwQCgAf7gP9i18U1AAAAABJRU5ErkJggg==",
        "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAD0lEQVR4nGNg+M8AQhAKABvyA/1tVLjHAAAAAElFTkSuQmCC",
        "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAD0lEQVR4nGNgYPgPRmAKABf2A/1+6zfzAAAAAElFTkSuQmCC",
        "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAADklEQVR4nGP4DwYMEAoAU7oL9ZisIGcAAAAASUVORK5CYII=",
    };
    static int frame = 0;
    auto send = [](int png) {
        Event("Page.screencastFrame", "{\"data\":\"" + std::string(kPngs[png]) + "\",\"metadata\":{},\"sessionId\":" +
                                          std::to_string(++frame) + "}");
    };
    if (count == 1) {
        send(0);
        send(1);
    } else if (count <= 3) {
        send(count);
    } else {
        Event("Page.windowOpen", "{\"url\":\"again\"}");
    }
}

int Run(const std::string& mode, int argc, char** argv) {
    for (int i = 0; i < argc; ++i) std::fprintf(stderr, "%s\n", argv[i]);
    std::fflush(stderr);
    // As Chromium without user namespaces and without its setuid sandbox.
    if (mode == "nosandbox") {
        std::fprintf(stderr, "[1:1:FATAL:zygote_host_impl_linux.cc(127)] No usable sandbox! Update your kernel or "
                             "see https://chromium.googlesource.com/chromium/src/+/main/docs/linux/suid_sandbox_development.md\n");
        return 1;
    }
    int id = 0;
    std::string method;
    std::vector<int> asked;  // the ids of the Page.navigate commands
    std::string dialogFor;   // the navigation waiting for the leave question
    int screencasts = 0;     // Page.startScreencast commands read
    while (Next(&id, &method)) {
        if (mode == "mute") continue;  // never answers
        if (method == "Browser.close") return 0;
        if (method == "Browser.getVersion") {
            Answer(id, "{\"product\":\"Fake\"}");
            if (mode == "dies") _exit(0);
            continue;
        }
        if (mode == "silent") continue;  // answers nothing after the start
        if (mode == "retake" && method == "Page.navigate") {
            PlayRetake(id, &dialogFor);
        } else if (mode == "retake" && method == "Page.handleJavaScriptDialog" && !dialogFor.empty()) {
            Answer(id);
            Event("Page.javascriptDialogClosed", "{\"result\":false,\"userInput\":\"\"}");
            Answer(std::stoi(dialogFor),
                   "{\"frameId\":\"T1\",\"loaderId\":\"LX\",\"errorText\":\"net::ERR_ABORTED\"}");
            dialogFor.clear();
            Event("Page.frameStoppedLoading", "{\"frameId\":\"T1\"}");
            Event("Page.windowOpen", "{\"url\":\"stayed\"}");
        } else if (mode == "frames" && method == "Page.startScreencast") {
            Answer(id);
            PlayScreencast(++screencasts);
        } else if ((mode == "navigations" || mode == "retake" || mode == "frames") && method == "Target.createTarget") {
            Answer(id, "{\"targetId\":\"T1\"}");
        } else if (mode == "navigations" && method == "Page.navigate") {
            asked.push_back(id);
            if (asked.size() == 1) {
                Answer(id, "{\"frameId\":\"T1\",\"loaderId\":\"L1\"}");
                Event("Page.frameStartedLoading", "{\"frameId\":\"T1\"}");
                Event("Page.frameNavigated", "{\"frame\":{\"id\":\"T1\",\"loaderId\":\"L1\"}}");
                Event("Page.frameStoppedLoading", "{\"frameId\":\"T1\"}");
                Event("Page.windowOpen", "{\"url\":\"first\"}");
            } else if (asked.size() == 3) {
                PlayNavigations(asked);
            }
        } else if (method == "Target.createTarget") {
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
