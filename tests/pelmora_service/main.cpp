// PelmoraTestService: the local test service as a program. Prints
// "PelmoraTestService http=<port> https=<port> signing-key=<base64>" once it
// listens (https=0 without a certificate; the key verifies its packages) and serves until SIGINT/SIGTERM, or until its
// standard input closes when started with --exit-on-stdin-eof.
#include "test_service.h"

#include "services/settings/ConfigDb.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Prints the accepted options to stderr and returns 2, the exit code for a bad command line.
int Usage() {
    std::fprintf(stderr,
                 "usage: PelmoraTestService [--host ADDR] [--key KEY24] [--cert PEM --cert-key PEM]\n"
                 "       [--behaviour normal|slow|fail|silent] [--slow-ms N]\n"
                 "       [--reply enciphered|clear|badbase64|badpadding|notxml|trailing]\n"
                 "       [--exit-on-stdin-eof]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    pelmora_service::Options options;
    options.key = ConfigDefault::ApiReplyKey;
    bool watchStdin = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument as the option's value and moves i past it; fails when the option
        // is the last argument.
        auto value = [&](std::string& target) {
            if (i + 1 >= argc) return false;
            target = argv[++i];
            return true;
        };
        std::string text;
        bool ok = true;
        // --key must be exactly 24 characters, --slow-ms must not be negative, and --behaviour and
        // --reply go through parsers that set ok. An option missing its value falls through to the
        // final else and fails.
        if (arg == "--host") ok = value(options.host);
        else if (arg == "--key") ok = value(options.key) && options.key.size() == 24;
        else if (arg == "--cert") ok = value(options.certFile);
        else if (arg == "--cert-key") ok = value(options.keyFile);
        else if (arg == "--behaviour" && value(text)) options.behaviour = pelmora_service::ParseBehaviour(text, ok);
        else if (arg == "--slow-ms" && value(text)) ok = (options.slowMs = std::atoi(text.c_str())) >= 0;
        else if (arg == "--reply" && value(text)) options.reply = pelmora_service::ParseReplyForm(text, ok);
        else if (arg == "--exit-on-stdin-eof") watchStdin = true;
        else ok = false;
        if (!ok) return Usage();
    }
    // A certificate without its key, or a key without its certificate, is a usage error.
    if (options.certFile.empty() != options.keyFile.empty()) return Usage();

    // Signals are taken by sigwait below, never by the serving threads.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Blocked before the service starts any thread, because threads inherit the mask when they are
    // created.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A write to a closed connection then returns an error instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    pelmora_service::TestService service(options);
    if (!service.Start()) {
        std::fprintf(stderr, "PelmoraTestService: cannot listen on %s\n", options.host.c_str());
        return 1;
    }
    std::printf("PelmoraTestService http=%d https=%d signing-key=%s\n", service.HttpPort(), service.HttpsPort(),
                pelmora_service::TestSigningKey().c_str());
    // Flushed at once, since stdout to a pipe is fully buffered and a reader waiting for this line
    // would otherwise not see it.
    std::fflush(stdout);

    if (watchStdin) {
        // Reads until end of file or an error, then sends SIGTERM to this process so that sigwait
        // returns as it does for any other stop signal.
        std::thread([] {
            char buffer[256];
            while (::read(0, buffer, sizeof buffer) > 0) {
            }
            ::kill(::getpid(), SIGTERM);
        }).detach();
    }
    int received = 0;
    // Returns on the first of SIGINT, SIGTERM or SIGHUP; the service is then stopped and the
    // program exits with 0.
    sigwait(&signals, &received);
    service.Stop();
    return 0;
}
