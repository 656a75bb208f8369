#include "app/window/EndSignals.h"

#include "app/window/MainDialog.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>

void EndSignalWatcher::Start() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    signalFd_ = ::signalfd(-1, &signals, SFD_CLOEXEC);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (signalFd_ < 0 || stopFd_ < 0) {
        // The signals keep their default: they end the client at once.
        std::fprintf(stderr, "Pelmora: the end signals cannot be watched (%s); they will end the client without "
                             "putting its settings back.\n",
                     std::strerror(errno));
        Close();
        return;
    }
    // Every thread started from here on inherits the mask.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        thread_ = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        Close();
    }
}

void EndSignalWatcher::StopAndJoin() {
    if (thread_.joinable()) {
        ::eventfd_write(stopFd_, 1);
        thread_.join();
    }
    Close();
}

void EndSignalWatcher::Close() {
    if (signalFd_ >= 0) ::close(signalFd_);
    if (stopFd_ >= 0) ::close(stopFd_);
    signalFd_ = stopFd_ = -1;
}

bool EndSignalWatcher::WaitStop(int timeoutMs) {
    pollfd stop = {stopFd_, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&stop, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready == 0;
}

void EndSignalWatcher::Loop() {
    for (;;) {
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[1].revents) return;
        signalfd_siginfo info;
        if (::read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        const int received = static_cast<int>(info.ssi_signo);
        std::fprintf(stderr, "Pelmora: asked to end (%s).\n", strsignal(received));
        // Nothing started yet: nothing to put back.
        if (!RequestProgramEnd()) std::_Exit(128 + received);
        // The engines are stopped and everything is back by now. A
        // window thread held up by another process (a browser host still
        // starting) does not hold the end for longer than this.
        if (!WaitStop(1000)) return;
        std::fflush(nullptr);
        std::_Exit(0);
    }
}
