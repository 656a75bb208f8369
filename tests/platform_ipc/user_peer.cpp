// The other process of the tests through the real window system: one window
// on the main thread's message loop, one on a second thread. Prints
// "ready <handle>"; ends when its standard input closes.

#include "plat/ipc.h"
#include "plat/text.h"
#include "plat/user.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace plat;

namespace {

// These private message numbers sit above WM_USER and are handled by CALLBACK_Main.
constexpr UINT kLocalSeq = WM_USER + 1;
constexpr UINT kBlock = WM_USER + 2;
constexpr UINT kStopServing = WM_USER + 3;

HWND g_main;
HWND g_other;
UINT g_activate = 0;
LRESULT g_broadcasts = 0;
bool g_inModal = false;
bool g_endModal = false;
bool g_inSend = false;
std::mutex g_mu;
std::condition_variable g_cv;
bool g_release = false;

// These are only touched on the main thread through CALLBACK_Main, so they have no lock.
std::vector<uint32_t> g_copySeq;
std::vector<uint32_t> g_localSeq;
std::thread g_localSender;
size_t g_localCount = 0;
// Set as a request from another process starts its way to a window.
std::atomic<bool> g_delivering{false};

// Reads four bytes as a big-endian number. A payload shorter than four bytes gives 0.
uint32_t ReadU32(const COPYDATASTRUCT* d) {
    if (d->cbData < 4) return 0;
    const auto* p = static_cast<const uint8_t*>(d->lpData);
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// True when v holds 1, 2, …, size in that order; an empty vector counts as in order.
bool InOrder(const std::vector<uint32_t>& v) {
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != i + 1) return false;
    return true;
}

LRESULT OnCopyData(HWND h, WPARAM wParam, const COPYDATASTRUCT* d) {
    if (d == nullptr) return 0;
    switch (d->dwData) {
        case 1: return d->cbData;
        case 4: return ipc::GetCopyDataSender(d);
        case 6:
            g_copySeq.push_back(ReadU32(d));
            // Returns the count so far, so the test's i-th packet expects i as its answer.
            return static_cast<LRESULT>(g_copySeq.size());
        case 7: {
            static const char text[] = "nested";
            COPYDATASTRUCT out;
            out.dwData = 100;
            out.cbData = sizeof text - 1;
            out.lpData = const_cast<char*>(text);
            LRESULT r = 0;
            // Sends to the window named in the payload with no timeout and answers 1000 plus its
            // reply. With the test's window, dwData 100 gives 100 - 23 = 77, so the answer is
            // 1077.
            if (!SendMessageTimeout(HWND(ReadU32(d)), WM_COPYDATA, g_main.id, reinterpret_cast<LPARAM>(&out),
                                    0xFFFFFFFFu, &r))
                return -1;
            return 1000 + r;
        }
        case 9: return g_broadcasts;
        case 30: {
            // Two sends back to the caller, one after the other.
            COPYDATASTRUCT out;
            out.dwData = 100;
            out.cbData = 1;
            out.lpData = const_cast<char*>("a");
            LRESULT r1 = 0, r2 = 0;
            // The first reply comes from the test's CALLBACK_Chatty, which asks this window with
            // code 1 "xyz" and gets 3. The second reply is its default 7, so the answer is 3 *
            // 1000 + 7 = 3007.
            if (!ipc::SendCopyData(HWND(ReadU32(d)), g_main.id, out, &r1)) return -1;
            out.dwData = 101;
            // The second through the window system's own send.
            r2 = SendMessage(HWND(ReadU32(d)), WM_COPYDATA, g_main.id, reinterpret_cast<LPARAM>(&out));
            // A zero result from SendMessage is treated as a failed send.
            if (r2 == 0) return -2;
            return r1 * 1000 + r2;
        }
        case 11: {
            // Another thread of this process sends numbered messages meanwhile.
            uint32_t n = ReadU32(d);
            // g_localCount is set before the sender starts, so case 12 knows how many messages to
            // wait for.
            g_localCount = n;
            g_localSender = std::thread([n] {
                for (uint32_t i = 1; i <= n; ++i) SendMessage(g_main, kLocalSeq, i, 0);
            });
            return 1;
        }
        case 12:
            // Its last messages may still be on their way: serve them while
            // waiting (joining right away would leave them unserved for ever).
            while (g_localSeq.size() < g_localCount) {
                MSG m;
                PeekMessage(&m, HWND(), 0, 0, PM_NOREMOVE);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Joining is safe only after all n sends have been handled, since each SendMessage
            // waits for this thread.
            g_localSender.join();
            if (!InOrder(g_copySeq) || !InOrder(g_localSeq)) return -1;
            // For example, 100 packets and 100 local messages give 100100.
            return static_cast<LRESULT>(g_copySeq.size() * 1000 + g_localSeq.size());
        case 20: {
            // A modal loop inside the handler.
            g_inModal = true;
            MSG m;
            // Case 21 sets g_endModal and posts WM_NULL so this GetMessage returns and the loop
            // sees the flag. Case 24 reports g_inModal from inside it.
            while (!g_endModal && GetMessage(&m, HWND(), 0, 0) > 0) {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
            g_inModal = false;
            return 20;
        }
        case 21:
            g_endModal = true;
            PostMessage(g_main, WM_NULL, 0, 0);
            return 21;
        case 22: {
            // Inside a send to another thread of this process.
            g_inSend = true;
            // kBlock waits on g_cv until case 23 releases it, then returns 100, so this answers
            // 122.
            LRESULT r = SendMessage(g_other, kBlock, 0, 0);
            g_inSend = false;
            return 22 + r;
        }
        case 23: {
            std::lock_guard lock(g_mu);
            g_release = true;
            g_cv.notify_all();
            return 23;
        }
        case 40:
            // The main thread stops serving as soon as the next request is
            // on its way to this window, without returning to its loop.
            g_delivering = false;
            PostMessage(g_main, kStopServing, 0, 0);
            return 40;
        case 24: return g_inModal ? 1 : 0;
        case 25: return g_inSend ? 1 : 0;
        default: return 0;
    }
}

LRESULT CALLBACK_Main(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COPYDATA) return OnCopyData(h, wParam, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    if (msg == kStopServing) {
        // Waits up to 20 seconds for a request to start its way here, then stops serving while it
        // is in flight. The test reads "stopped" afterwards.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!g_delivering && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        ipc::StopServing();
        std::printf("stopped\n");
        std::fflush(stdout);
        return 0;
    }
    if (msg == kLocalSeq) {
        g_localSeq.push_back(static_cast<uint32_t>(wParam));
        return 0;
    }
    if (g_activate != 0 && msg == g_activate) {
        // The millions count broadcasts, and the lower part keeps the last wParam * 1000 + lParam.
        // For example, a first broadcast of 5, 7 gives 1005007.
        g_broadcasts = g_broadcasts / 1000000 * 1000000 + 1000000 + static_cast<LRESULT>(wParam) * 1000 + lParam;
        return 0;
    }
    if (msg == WM_DESTROY) {
        // Ends this thread's GetMessage loop; in main, that leads to closing the other window.
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(h, msg, wParam, lParam);
}

LRESULT CALLBACK_Other(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kBlock) {
        std::unique_lock lock(g_mu);
        // This holds the other thread, while the main thread waits inside its SendMessage from
        // case 22.
        g_cv.wait(lock, [] { return g_release; });
        return 100;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProc(h, msg, wParam, lParam);
}

}  // namespace

int main() {
    WNDCLASSEX c;
    c.lpfnWndProc = &CALLBACK_Main;
    c.lpszClassName = L"IpcPeerMain";
    RegisterClassEx(&c);
    c.lpfnWndProc = &CALLBACK_Other;
    c.lpszClassName = L"IpcPeerOther";
    RegisterClassEx(&c);
    // The test broadcasts under the same name, so this number matches the message it sends.
    g_activate = RegisterWindowMessage(L"{D48CAS9da3-4925-4543F1Sb-E89F92-23U42KSTP}");
    ipc::LocalWindows windows = ipc::WindowSystemWindows();
    // The window system's delivery is wrapped so g_delivering is set before each request from
    // another process is handed on.
    windows.deliverCopyData = [real = windows.deliverCopyData](HWND target, WPARAM wParam,
                                                               const COPYDATASTRUCT& data, LRESULT& result) {
        g_delivering = true;
        return real(target, wParam, data, result);
    };
    ipc::SetLocalWindows(std::move(windows));
    g_main = CreateWindowEx(0, L"IpcPeerMain", L"", WS_POPUP, 10, 20, 320, 240, HWND());

    std::atomic<bool> otherReady{false};
    // g_other is owned by a second thread, so kBlock from case 22 is a send between threads.
    std::thread other([&] {
        g_other = CreateWindowEx(0, L"IpcPeerOther", L"", WS_POPUP, 0, 0, 1, 1, HWND());
        otherReady = true;
        MSG m;
        while (GetMessage(&m, HWND(), 0, 0) > 0) DispatchMessage(&m);
    });
    while (!otherReady) std::this_thread::yield();

    std::printf("ready %u\n", g_main.id);
    std::fflush(stdout);
    // When standard input closes, this thread closes the main window, which ends the loop below.
    std::thread([] {
        char ch;
        while (read(0, &ch, 1) > 0) {
        }
        PostMessage(g_main, WM_CLOSE, 0, 0);
    }).detach();

    MSG m;
    while (GetMessage(&m, HWND(), 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    // After the main loop ends, the other thread's window is closed so its loop ends and the join
    // returns.
    PostMessage(g_other, WM_CLOSE, 0, 0);
    other.join();
    return 0;
}
