// The other process of the cross-process tests. Commands:
//   serve             two windows answering copy-data; prints "ready <hwnd> <hwnd2>"
//   shm-check NAME N  opens the block, checks the writer's pattern, writes its own
//   lock NAME         tries the instance lock once; exit 0 acquired, 1 held, 2 failed
//   hold NAME         takes the instance lock and keeps it
//   post-stop HWND    posts to HWND (whose process does not answer), then
//                     stops serving; prints "stopped <ms> <threads before
//                     any handle> <threads after the stop>"
// Every command that keeps running ends when its standard input closes.
#include "mini_loop.h"

#include "plat/ipc.h"
#include "plat/text.h"

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {


// Ends the loop (and so the process, normally) when standard input closes.
void QuitOnStdinClose(MiniLoop& loop) {
    std::thread([&loop] {
        char c;
        while (read(0, &c, 1) > 0) {
        }
        loop.Quit();
    }).detach();
}

uint32_t ReadU32(const COPYDATASTRUCT& d) {
    if (d.cbData < 4) return 0;
    const auto* p = static_cast<const uint8_t*>(d.lpData);
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

int Serve() {
    MiniLoop loop;
    loop.Install();
    std::vector<uint32_t> sequence;
    LRESULT callbackResult = 0;
    HWND second = loop.AddWindow(RECT{0, 0, 1, 1}, [](HWND, WPARAM, const COPYDATASTRUCT&) -> LRESULT { return 2; });
    HWND main = loop.AddWindow(RECT{10, 20, 330, 260}, [&](HWND self, WPARAM wParam, const COPYDATASTRUCT& d) -> LRESULT {
        const auto* bytes = static_cast<const uint8_t*>(d.lpData);
        switch (d.dwData) {
            case 1: return d.cbData;
            case 2: {
                LRESULT sum = 0;
                for (DWORD i = 0; i < d.cbData; ++i) sum += bytes[i];
                return sum;
            }
            case 3: return -1234567890123;
            case 4: return plat::ipc::GetCopyDataSender(&d);
            case 5: return static_cast<LRESULT>(wParam);
            case 6: {
                // Numbered packets: each must be the next one.
                uint32_t seq = ReadU32(d);
                sequence.push_back(seq);
                bool inOrder = seq == sequence.size();
                return inOrder ? static_cast<LRESULT>(seq) : -static_cast<LRESULT>(seq);
            }
            case 7: {
                // Sends back to the caller's window before answering.
                static const char text[] = "nested";
                COPYDATASTRUCT out;
                out.dwData = 100;
                out.cbData = sizeof text - 1;
                out.lpData = const_cast<char*>(text);
                LRESULT r = 0;
                if (!plat::ipc::SendCopyData(HWND(ReadU32(d)), self.id, out, &r)) return -1;
                callbackResult = r;
                return 1000 + r;
            }
            case 8: loop.RemoveWindow(second); return 1;
            case 9: {
                // The broadcasts of the name in the payload: count, last wParam, last lParam.
                std::wstring name = plat::Utf8ToWide(std::string_view(static_cast<const char*>(d.lpData), d.cbData));
                LRESULT count = 0;
                LRESULT last = 0;
                for (auto& [n, w, l] : loop.Broadcasts()) {
                    if (n != name) continue;
                    ++count;
                    last = static_cast<LRESULT>(w) * 1000 + l;
                }
                return count * 1000000 + last;
            }
            default: return 0;
        }
    });
    std::printf("ready %u %u\n", main.id, second.id);
    std::fflush(stdout);
    QuitOnStdinClose(loop);
    loop.Run();
    return 0;
}

uint8_t WriterByte(size_t i) { return static_cast<uint8_t>(i * 7 + 3); }
uint8_t ReaderByte(size_t i) { return static_cast<uint8_t>(i * 5 + 1); }

int ShmCheck(const char* name, size_t size) {
    auto shm = plat::ipc::SharedMemory::Open(name, size);
    if (!shm.valid()) return 3;
    auto* p = static_cast<uint8_t*>(shm.data());
    for (size_t i = 0; i < size; ++i) {
        if (p[i] != WriterByte(i)) return 4;
    }
    for (size_t i = 0; i < size; ++i) p[i] = ReaderByte(i);
    return 0;
}

int Lock(const char* name, bool hold) {
    plat::ipc::InstanceLock lock;
    auto state = lock.Acquire(plat::Utf8ToWide(name));
    int code = state == plat::ipc::InstanceLock::State::Acquired ? 0 : state == plat::ipc::InstanceLock::State::HeldElsewhere ? 1 : 2;
    if (!hold) return code;
    std::printf("%s\n", code == 0 ? "held" : "busy");
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    return code;
}

size_t ThreadCount() {
    size_t count = 0;
    DIR* d = opendir("/proc/self/task");
    while (dirent* e = d ? readdir(d) : nullptr)
        if (e->d_name[0] != '.') ++count;
    if (d) closedir(d);
    return count;
}

int PostThenStop(uint32_t target) {
    const size_t before = ThreadCount();
    plat::ipc::AllocateWindowHandle();  // claims the slot: the listener runs
    uint8_t bytes[4] = {1, 2, 3, 4};
    COPYDATASTRUCT data;
    data.dwData = 7;
    data.cbData = sizeof bytes;
    data.lpData = bytes;
    if (!plat::ipc::PostCopyData(HWND(target), 0, data)) return 2;
    // The feeding thread waits for the reply by now (the test sees its
    // packet before it lets this go on).
    char c;
    if (read(0, &c, 1) != 1) return 3;
    auto start = std::chrono::steady_clock::now();
    plat::ipc::StopServing();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("stopped %lld %zu %zu\n", static_cast<long long>(ms), before, ThreadCount());
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) return Serve();
    if (argc >= 3 && std::strcmp(argv[1], "post-stop") == 0)
        return PostThenStop(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    if (argc >= 4 && std::strcmp(argv[1], "shm-check") == 0) return ShmCheck(argv[2], std::strtoull(argv[3], nullptr, 10));
    if (argc >= 3 && std::strcmp(argv[1], "lock") == 0) return Lock(argv[2], false);
    if (argc >= 3 && std::strcmp(argv[1], "hold") == 0) return Lock(argv[2], true);
    std::fprintf(stderr, "usage: ipc_peer serve | shm-check NAME SIZE | lock NAME | hold NAME\n");
    return 64;
}
