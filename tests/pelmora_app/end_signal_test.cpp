// The end signal while a connection is being made: the client's main window
// and core with their own signal watcher (PelmoraHeldStart), while the service
// holds the connect request, and while the engine starts, its first report to
// the window past the "is the program ending?" look and sent only once the
// window thread has taken the end's command. The client ends, and the service
// hears that the connection is free; the bound only catches a hang.
#include "pelmora_test_support.h"
#include "service_fixture.h"

#include "services/api/HttpTransfer.h"
#include "velourui/XMLNode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <curl/curl.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const std::string kHeldStartBin = std::string(VELOUR_BINARY_DIR) + "/bin/";

class EndSignalWhileStarting : public pelmora_test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (::access((kHeldStartBin + "PelmoraHeldStart").c_str(), X_OK) != 0)
            GTEST_SKIP() << "PelmoraHeldStart is not built";
        ASSERT_TRUE(service.Start({}));
        // The service sets the connection up: its answer names a node.
        const std::string xml = "<root result=\"0\"><confuse obfProt=\"1\" method=\"aes-256-gcm\" "
                                "obfSecret=\"node-secret\" protocol=\"origin\" obfs=\"plain\"/></root>";
        char* escaped = curl_easy_escape(nullptr, xml.c_str(), static_cast<int>(xml.size()));
        std::string body;
        ASSERT_EQ(HttpRequest(service.HttpBase() + "/_test/reply?name=MakeConnect&xml=" + escaped, body,
                              HTTP_MODE_POST_QUERY, 10),
                  200);
        curl_free(escaped);
    }
    void TearDown() override {
        if (client_ > 0) {
            ::kill(client_, SIGKILL);
            ::waitpid(client_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        ServiceTest::TearDown();
    }

    void StartClient() {
        for (const char* folder : {"home", "runtime", "xdg-config"}) {
            std::filesystem::create_directories(temp.File(folder));
            ::chmod(temp.File(folder).c_str(), 0700);
        }
        std::vector<std::string> env = {"VELOUR_BACKEND=headless", "LANG=C", "PATH=/usr/bin:/bin",
                                        "HOME=" + temp.File("home"), "XDG_RUNTIME_DIR=" + temp.File("runtime"),
                                        "XDG_CONFIG_HOME=" + temp.File("xdg-config"), "GSETTINGS_BACKEND=keyfile"};
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH"})
            if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = kHeldStartBin + "PelmoraHeldStart", db = temp.File("client.db"),
                    api = service.HttpBase();
        char* argv[] = {program.data(), db.data(), api.data(), nullptr};
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const std::string log = temp.File("client.log");
        client_ = ::fork();
        if (client_ == 0) {
            const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ::dup2(out[1], 1);
            ::dup2(err, 2);
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        ASSERT_GT(client_, 0);
    }

    // True once the client printed the line (bounded).
    bool WaitForLine(const std::string& line) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (text.find(line + "\n") == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[256];
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0) return false;
            text.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

    // Asks the client to end and waits for it: it ends at once, says why,
    // and the service has heard that the connection is free.
    void EndAndCheck() {
        ::kill(client_, SIGTERM);
        const int status = WaitForEnd();
        ASSERT_NE(status, -1) << "still running 25 s after SIGTERM\n" << Log();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << Log();
        EXPECT_NE(Log().find("ended: asked to end (a signal)"), std::string::npos) << Log();
        UI::CXMLNode request;
        EXPECT_TRUE(service.Last("FreeConnect", request)) << "the service was not told\n" << Log();
    }

    // The client's exit status, or -1 while it still runs after the bound.
    int WaitForEnd() {
        return pelmora_test::WaitForChildEnd(client_, 25s);
    }

    std::string Log() { return "client's error output:\n" + pelmora_test::ReadAll(temp.File("client.log")); }

    pelmora_test::ServiceProcess service;
    pid_t client_ = -1;
    int out_ = -1;
};

TEST_F(EndSignalWhileStarting, EndsAndFreesTheConnectionWhileTheStartsReportWaitsForTheWindow) {
    StartClient();
    ASSERT_TRUE(WaitForLine("held")) << "the engine's start was never reached\n" << Log();
    EndAndCheck();
}

TEST_F(EndSignalWhileStarting, EndsAndFreesTheConnectionWhileTheServiceHoldsTheConnectRequest) {
    ASSERT_TRUE(service.Control("holdOne=MakeConnect"));
    StartClient();
    bool held = false;
    for (int i = 0; i < 6000 && !(held = service.Held("MakeConnect") == 1); ++i) ::usleep(10000);
    ASSERT_TRUE(held) << "the connect request never came\n" << Log();
    EndAndCheck();
    ASSERT_TRUE(service.Control("release=MakeConnect"));
}

}  // namespace
