// What the cross-process tests share: a runtime folder per test process,
// peer processes, and a short way to send copy-data.
#pragma once

#include "plat/ipc.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace harness {


namespace fs = std::filesystem;
using plat::ipc::InstanceLock;
using plat::ipc::SharedMemory;

inline std::string g_tempDir;

// One temporary folder per test process: the runtime folder and TMPDIR.
class TempRuntime : public ::testing::Environment {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/velour-ipc-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        g_tempDir = tmpl;
        setenv("XDG_RUNTIME_DIR", tmpl, 1);
        setenv("TMPDIR", tmpl, 1);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(g_tempDir, ec);
    }
};
inline const auto* const g_env = ::testing::AddGlobalTestEnvironment(new TempRuntime);

// A running ipc_peer with a pipe to its standard input (closing it ends the
// peer) and one from its standard output.
class Peer {
public:
    explicit Peer(std::vector<std::string> args, const char* program = IPC_PEER_PATH) {
        int in[2];
        int out[2];
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, program, &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~Peer() {
        if (pid_ > 0) Kill();
        if (stdin_ >= 0) close(stdin_);
        close(stdout_);
    }

    std::string ReadLine() {
        std::string line;
        for (;;) {
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0) return line;
            char c;
            if (read(stdout_, &c, 1) != 1 || c == '\n') return line;
            line += c;
        }
    }

    // One byte on its input.
    bool Say(char c) { return write(stdin_, &c, 1) == 1; }

    // Closes its input and waits for its exit code.
    int Finish() {
        close(stdin_);
        stdin_ = -1;
        return Reap();
    }
    void Kill() {
        kill(pid_, SIGKILL);
        Reap();
    }
    pid_t pid() const { return pid_; }

private:
    int Reap() {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
};


struct SendOutcome {
    bool ok;
    LRESULT result;
};

inline SendOutcome Send(HWND target, DWORD_PTR code, const std::string& bytes, WPARAM wParam = 0) {
    COPYDATASTRUCT cds;
    cds.dwData = code;
    cds.cbData = static_cast<DWORD>(bytes.size());
    cds.lpData = bytes.empty() ? nullptr : const_cast<char*>(bytes.data());
    LRESULT result = 12345;
    bool ok = plat::ipc::SendCopyData(target, wParam, cds, &result);
    return {ok, result};
}

inline std::string U32(uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

}  // namespace harness
