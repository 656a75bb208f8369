// Clipboard round trips through a real X server. What this process places is
// read back by another X client (the probe), and what the probe places is
// read here, so every byte crosses the server.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>

#include "plat/clipboard.h"
#include "xvfb_support.h"

// posix_spawn passes this process's environment, so the probe sees the variables set in
// SetUpTestSuite and any set by the Xvfb helper.
extern char** environ;

namespace {

const HWND kMain(3);

// code stays -1 when spawning fails or when the probe does not exit normally.
struct ProbeResult {
    int code = -1;
    std::string out;
};

// stdout always goes into a pipe, and stdin comes from a pipe only when in is given. O_CLOEXEC
// keeps the other pipe ends out of the child, leaving only the dup2'd copies open there.
pid_t Spawn(const std::vector<std::string>& args, int* in, int* out) {
    int o[2], i[2];
    if (pipe2(o, O_CLOEXEC) != 0) return -1;
    if (in && pipe2(i, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, o[1], 1);
    if (in) posix_spawn_file_actions_adddup2(&fa, i[0], 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VELOUR_CLIPBOARD_PROBE));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, VELOUR_CLIPBOARD_PROBE, &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes its copy of the write end, so read reports end of file once the probe
    // exits.
    close(o[1]);
    *out = o[0];
    if (in) {
        close(i[0]);
        *in = i[1];
    }
    // Callers check for a pid below zero.
    return pid;
}

// Runs the probe to its end, serving clipboard requests meanwhile.
ProbeResult RunProbe(const std::vector<std::string>& args) {
    // The probe may ask for data this process owns. Pending GLib events are handled between short
    // polls so those requests get answered while the probe's output is collected.
    ProbeResult r;
    int out = -1;
    const pid_t pid = Spawn(args, nullptr, &out);
    if (pid < 0) return r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool eof = false;
    while (!eof && std::chrono::steady_clock::now() < deadline) {
        // This drains every pending event without blocking.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        pollfd p{out, POLLIN, 0};
        // The 5 ms wait keeps event handling going while nothing is printed.
        if (poll(&p, 1, 5) > 0) {
            char buf[4096];
            const ssize_t n = read(out, buf, sizeof buf);
            // A read of 0 means the probe closed its stdout, normally by exiting.
            if (n <= 0) eof = true;
            else r.out.append(buf, static_cast<size_t>(n));
        }
    }
    close(out);
    // After the 60 s deadline the probe is killed, so waitpid below cannot hang.
    if (!eof) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A probe that owns the clipboard until it is destroyed.
class ProbeOwner {
public:
    // The first line is read one byte at a time, waiting up to 30 s for each byte. Only "ready"
    // counts; a "not the owner" reply leaves Ready() false.
    explicit ProbeOwner(const std::vector<std::string>& args) {
        pid_ = Spawn(args, &in_, &out_);
        if (pid_ < 0) return;
        std::string line;
        char c;
        pollfd p{out_, POLLIN, 0};
        while (poll(&p, 1, 30000) > 0 && read(out_, &c, 1) == 1 && c != '\n') line += c;
        ready_ = line == "ready";
    }
    ~ProbeOwner() {
        if (pid_ < 0) return;
        // Closing the probe's stdin gives it end of file, which ends its main loop. waitpid then
        // reaps it.
        close(in_);
        close(out_);
        int status;
        waitpid(pid_, &status, 0);
    }
    bool Ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    bool ready_ = false;
};

std::vector<std::string> SplitLines(const std::string& s) {
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) {
        // Lines ending in CRLF lose the CR. A trailing newline does not produce an empty last
        // line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

class X11Clipboard : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // No accessibility bus or settings daemon for this process or the probe.
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        // One X server serves the whole suite.
        xvfb_ = new velour_test::Xvfb();
    }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }
    void SetUp() override {
        // A missing X server skips the test. Any other error from the server fails it.
        if (xvfb_->Missing()) GTEST_SKIP() << xvfb_->Error();
        ASSERT_TRUE(xvfb_->Error().empty()) << xvfb_->Error();
        ASSERT_STREQ(plat::GetClipboardBackendName(), "gtk");
    }
    void TearDown() override { plat::CloseClipboard(); }

    static velour_test::Xvfb* xvfb_;
};
velour_test::Xvfb* X11Clipboard::xvfb_ = nullptr;

UINT Xml() { return plat::RegisterClipboardFormat(L"3B7591AC4A9641888F4DDBCB4A57C07E"); }
UINT Html() { return plat::RegisterClipboardFormat(plat::kHtmlClipboardFormatName); }

TEST_F(X11Clipboard, TextAndRegisteredFormatsReachAnotherClient) {
    const std::string html = "<b>bold</b>";
    ASSERT_TRUE(plat::OpenClipboard(kMain));
    ASSERT_TRUE(plat::EmptyClipboard());
    // The probe reads back this text as UTF-8, including the four-byte character.
    ASSERT_TRUE(plat::SetClipboardText(CF_UNICODETEXT, L"caf\u00e9 \U0001F600"));
    ASSERT_TRUE(plat::SetClipboardText(Xml(), L"<p>x</p>"));
    ASSERT_TRUE(plat::SetClipboardData(Html(), html.data(), html.size()));
    ASSERT_TRUE(plat::CloseClipboard());
    EXPECT_EQ(plat::GetClipboardOwner(), kMain);

    ProbeResult text = RunProbe({"text"});
    EXPECT_EQ(text.code, 0);
    EXPECT_EQ(text.out, "caf\xC3\xA9 \xF0\x9F\x98\x80");
    ProbeResult got = RunProbe({"target", "text/html"});
    EXPECT_EQ(got.code, 0);
    EXPECT_EQ(got.out, html);
    // A registered name is offered under the target application/x-velour-format. followed by that
    // name. The HTML format is offered as text/html.
    got = RunProbe({"target", "application/x-velour-format.3B7591AC4A9641888F4DDBCB4A57C07E"});
    EXPECT_EQ(got.code, 0);
    EXPECT_EQ(got.out, "<p>x</p>");
    ProbeResult targets = RunProbe({"targets"});
    const std::vector<std::string> names = SplitLines(targets.out);
    for (const char* want : {"UTF8_STRING", "text/plain;charset=utf-8", "text/html"})
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want << " in\n" << targets.out;
    // No files were placed, so no URI list may be offered.
    EXPECT_EQ(std::find(names.begin(), names.end(), "text/uri-list"), names.end());
}

TEST_F(X11Clipboard, FilesGoOutAsUriListsWithTheEffect) {
    ASSERT_TRUE(plat::OpenClipboard(kMain));
    ASSERT_TRUE(plat::EmptyClipboard());
    ASSERT_TRUE(plat::SetClipboardFiles({L"/tmp/a b.txt", L"/tmp/\u4e2d.png"}, DROPEFFECT_MOVE));
    ASSERT_TRUE(plat::CloseClipboard());
    ProbeResult gnome = RunProbe({"target", "x-special/gnome-copied-files"});
    EXPECT_EQ(gnome.code, 0);
    // DROPEFFECT_MOVE is written as "cut" on the first line. Paths become percent-encoded file
    // URIs, joined by newlines with no trailing one.
    EXPECT_EQ(gnome.out, "cut\nfile:///tmp/a%20b.txt\nfile:///tmp/%E4%B8%AD.png");
    ProbeResult uris = RunProbe({"target", "text/uri-list"});
    EXPECT_EQ(SplitLines(uris.out), (std::vector<std::string>{"file:///tmp/a%20b.txt", "file:///tmp/%E4%B8%AD.png"}));
}

TEST_F(X11Clipboard, ImageReachesAnotherClient) {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = 2;
    info.bmiHeader.biHeight = -2;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
    ASSERT_NE(bmp, nullptr);
    // BGRA premultiplied: opaque red, opaque green, half-transparent blue, clear.
    const uint32_t px[4] = {0xFFFF0000u, 0xFF00FF00u, 0x80000080u, 0};
    BITMAP bm;
    GetObject(bmp, sizeof bm, &bm);
    // Each row copies two 4-byte pixels, starting at its own stride offset.
    for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(bm.bmBits) + y * bm.bmWidthBytes, px + 2 * y, 8);
    ASSERT_TRUE(plat::OpenClipboard(kMain));
    ASSERT_TRUE(plat::EmptyClipboard());
    ASSERT_TRUE(plat::SetClipboardBitmap(bmp));
    ASSERT_TRUE(plat::CloseClipboard());
    ProbeResult image = RunProbe({"image"});
    EXPECT_EQ(image.code, 0);
    // The probe prints unpremultiplied RGBA. For example, 0x80000080 has alpha 0x80 and blue 0x80,
    // which becomes blue 0xFF at alpha 0x80, printed as 0000FF80.
    EXPECT_EQ(SplitLines(image.out), (std::vector<std::string>{"2 2", "FF0000FF", "00FF00FF", "0000FF80", "00000000"}));
}

TEST_F(X11Clipboard, FilesOfAnotherClientArriveWithTheirEffect) {
    struct Case {
        const char* effect;
        std::optional<DWORD> want;
    } cases[] = {{"copy", DROPEFFECT_COPY}, {"cut", DROPEFFECT_MOVE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        ProbeOwner owner({"own-files", c.effect, "file:///srv/one.txt", "file:///srv/two%20words.png",
                          "http://example.com/not-a-file", "file://otherhost/remote.txt"});
        ASSERT_TRUE(owner.Ready());
        EXPECT_TRUE(plat::IsClipboardFormatAvailable(CF_HDROP));
        // Only a file list is offered, so no text is reported. The owner is HWND() because another
        // client holds the clipboard.
        EXPECT_FALSE(plat::IsClipboardFormatAvailable(CF_UNICODETEXT));
        EXPECT_EQ(plat::GetClipboardOwner(), HWND());
        ASSERT_TRUE(plat::OpenClipboard(HWND()));
        // Only local files come through.
        EXPECT_EQ(plat::GetClipboardFiles(), (std::vector<std::wstring>{L"/srv/one.txt", L"/srv/two words.png"}));
        EXPECT_EQ(plat::GetClipboardDropEffect(), c.want);
        ASSERT_TRUE(plat::CloseClipboard());
    }
}

TEST_F(X11Clipboard, OtherClientsFormatsArriveChecked) {
    {
        // A bare URI list: CRLF lines, a comment, no drop effect offered.
        ProbeOwner owner({"own-target", "text/uri-list", "# comment\\r\\nfile:///a/x.txt\\r\\nfile:///b/y%20z\\r\\n"});
        ASSERT_TRUE(owner.Ready());
        ASSERT_TRUE(plat::OpenClipboard(HWND()));
        EXPECT_EQ(plat::GetClipboardFiles(), (std::vector<std::wstring>{L"/a/x.txt", L"/b/y z"}));
        // With only a URI list offered, there is no drop effect.
        EXPECT_EQ(plat::GetClipboardDropEffect(), std::nullopt);
        ASSERT_TRUE(plat::CloseClipboard());
    }
    {
        ProbeOwner owner({"own-target", "text/html", "<i>x</i>"});
        ASSERT_TRUE(owner.Ready());
        // The text/html target maps back to the registered HTML format.
        EXPECT_TRUE(plat::IsClipboardFormatAvailable(Html()));
        EXPECT_FALSE(plat::IsClipboardFormatAvailable(CF_HDROP));
        ASSERT_TRUE(plat::OpenClipboard(HWND()));
        EXPECT_EQ(plat::GetClipboardData(Html()), (std::vector<uint8_t>{'<', 'i', '>', 'x', '<', '/', 'i', '>'}));
        ASSERT_TRUE(plat::CloseClipboard());
    }
    {
        // A payload naming an object crosses the server as it is; it
        // resolves because this process made it, and stops once the object
        // is forgotten.
        int view = 0;
        const std::vector<uint8_t> mine = plat::MakeLocalObjectPayload(&view);
        const UINT viewFormat = plat::RegisterClipboardFormat(L"20E4088A92C4421e9F338680C623884D");
        std::string escaped;
        // Each byte goes out as a three-digit octal escape, since argv cannot carry NUL; for
        // example, 0 becomes \000 and 255 becomes \377.
        for (uint8_t b : mine) {
            char oct[8];
            std::snprintf(oct, sizeof oct, "\\%03o", b);
            escaped += oct;
        }
        ProbeOwner owner({"own-target", "application/x-velour-format.20E4088A92C4421e9F338680C623884D", escaped});
        ASSERT_TRUE(owner.Ready());
        ASSERT_TRUE(plat::OpenClipboard(HWND()));
        std::optional<std::vector<uint8_t>> got = plat::GetClipboardData(viewFormat);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, mine) << "the bytes arrive as they were";
        EXPECT_EQ(plat::ResolveLocalObjectPayload(*got), &view) << "made here, so it resolves";
        ASSERT_TRUE(plat::CloseClipboard());
        plat::ForgetLocalObject(&view);
        // The same bytes stop resolving once the object is forgotten.
        EXPECT_EQ(plat::ResolveLocalObjectPayload(*got), nullptr);
    }
    {
        ProbeOwner owner({"own-image"});
        ASSERT_TRUE(owner.Ready());
        EXPECT_TRUE(plat::IsClipboardFormatAvailable(CF_BITMAP));
        ASSERT_TRUE(plat::OpenClipboard(HWND()));
        HBITMAP bmp = plat::GetClipboardBitmap();
        // The bitmap obtained before closing stays usable after the close.
        ASSERT_TRUE(plat::CloseClipboard());
        ASSERT_NE(bmp, nullptr);
        BITMAP bm;
        ASSERT_EQ(GetObject(bmp, sizeof bm, &bm), static_cast<int32_t>(sizeof bm));
        EXPECT_EQ(bm.bmWidth, 2);
        EXPECT_EQ(bm.bmHeight, 1);
        uint32_t px[2];
        std::memcpy(px, bm.bmBits, sizeof px);
        // The probe's blue at alpha 0x80 arrives premultiplied, with blue 0x80, so the pixel reads
        // 0x80000080.
        EXPECT_EQ(px[0], 0xFFFF0000u);  // premultiplied BGRA in memory
        EXPECT_EQ(px[1], 0x80000080u);
        DeleteObject(bmp);
    }
}

TEST_F(X11Clipboard, LargeDataOfAnotherClientArrivesInPartsUpToTheBound) {
    const UINT big = plat::RegisterClipboardFormat(L"Big");
    struct Case {
        size_t size;
        bool arrives;
    } cases[] = {
        {300000, true},               // more than one part
        {(64u << 20) + 1, false},     // one byte over: refused when announced
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ProbeOwner owner({"own-repeat", "application/x-velour-format.Big", std::to_string(c.size)});
        ASSERT_TRUE(owner.Ready());
        ASSERT_TRUE(plat::OpenClipboard(HWND()));
        // The oversized format is still listed as available; only reading it fails.
        EXPECT_TRUE(plat::IsClipboardFormatAvailable(big));
        std::optional<std::vector<uint8_t>> got = plat::GetClipboardData(big);
        ASSERT_TRUE(plat::CloseClipboard());
        ASSERT_EQ(got.has_value(), c.arrives);
        if (got) {
            EXPECT_EQ(got->size(), c.size);
            // Every byte of the data must be 'r', so no part was lost or repeated.
            EXPECT_EQ(std::count(got->begin(), got->end(), 'r'), static_cast<ptrdiff_t>(c.size));
        }
    }
}

TEST_F(X11Clipboard, OwnershipPassesBothWays) {
    ASSERT_TRUE(plat::OpenClipboard(kMain));
    ASSERT_TRUE(plat::EmptyClipboard());
    ASSERT_TRUE(plat::SetClipboardText(CF_UNICODETEXT, L"mine"));
    ASSERT_TRUE(plat::CloseClipboard());
    {
        ProbeOwner owner({"own-text", "theirs"});
        ASSERT_TRUE(owner.Ready());
        // The probe owning the clipboard leaves this process without an owner window.
        EXPECT_EQ(plat::GetClipboardOwner(), HWND()) << "another client took it";
        ASSERT_TRUE(plat::OpenClipboard(kMain));
        EXPECT_EQ(plat::GetClipboardText(CF_UNICODETEXT), L"theirs");
        // Adding a format keeps the other client's text.
        ASSERT_TRUE(plat::SetClipboardText(Xml(), L"<x/>"));
        ASSERT_TRUE(plat::CloseClipboard());
        // Unlike adding on the headless backend, adding here makes kMain the owner. After the
        // probe exits, this process still serves both the probe's text and the new format.
        EXPECT_EQ(plat::GetClipboardOwner(), kMain);
    }
    ProbeResult text = RunProbe({"text"});
    EXPECT_EQ(text.out, "theirs");
    ProbeResult xml = RunProbe({"target", "application/x-velour-format.3B7591AC4A9641888F4DDBCB4A57C07E"});
    EXPECT_EQ(xml.out, "<x/>");

    // Emptying takes the clipboard away from the other client.
    {
        ProbeOwner owner({"own-text", "again"});
        ASSERT_TRUE(owner.Ready());
        ASSERT_TRUE(plat::OpenClipboard(kMain));
        ASSERT_TRUE(plat::EmptyClipboard());
        ASSERT_TRUE(plat::CloseClipboard());
        // Emptying takes the text away even though the probe still runs.
        EXPECT_FALSE(plat::IsClipboardFormatAvailable(CF_UNICODETEXT));
    }
    // Exit code 2 means the probe found no text on the clipboard.
    EXPECT_EQ(RunProbe({"text"}).code, 2);
}

}  // namespace
