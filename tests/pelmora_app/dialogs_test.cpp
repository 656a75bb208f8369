// The download dialog and its worker, the settings and close dialogs, and
// the network reset, headless against the local test service and a recorded
// privileged helper.
#include "app/ClientCore.h"
#include "app/DownloadFile.h"
#include "app/ProgramIdentity.h"
#include "app/RouteReset.h"
#include "app/SmallDialogs.h"
#include "service_fixture.h"

#include "services/settings/ConfigDb.h"
#include "services/settings/Globals.h"
#include "services/system/NetSettings.h"
#include "services/system/TunNetwork.h"

#include "plat/user_headless.h"
#include "plat/text.h"
#include "velourui/ConfigManager.h"
#include "velourui/FontManager.h"
#include "velourui/ImageManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringManager.h"
#include "velourui/VelourCheckBox.h"
#include "velourui/VelourComboBox.h"
#include "velourui/VelourRadioButton.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourWindow.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <zip.h>

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>

namespace {

namespace fs = std::filesystem;
using pelmora_test::ReadAll;
using pelmora_test::WriteAll;

std::wstring W(const std::string& s) { return plat::Utf8ToWide(s); }

std::string Md5Of(const std::string& bytes) {
    std::string hex;
    CryptoPP::Weak::MD5 md5;
    CryptoPP::StringSource(bytes, true, new CryptoPP::HashFilter(md5, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false)));
    return hex;
}

std::string FileMd5(const std::wstring& path) { return plat::WideToUtf8(FileMd5Hex(path)); }

// The test service's blob: byte i is i*7 mod 251.
std::string Blob(size_t size) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7) % 251);
    return out;
}

// A one-file server on loopback for a fixed body. With cutAt, the first
// answer announces the whole body but stops after cutAt bytes; a request
// with a range gets the rest with 206.
class BodyServer {
public:
    BodyServer(std::string body, size_t cutAt = std::string::npos) : body_(std::move(body)), cutAt_(cutAt) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~BodyServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/file"; }
    std::vector<std::string> Ranges() {
        std::lock_guard<std::mutex> hold(lock_);
        return ranges_;
    }

private:
    void Serve() {
        bool first = true;
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd c{client, POLLIN, 0};
                if (::poll(&c, 1, 5000) <= 0) break;
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            size_t from = 0;
            std::string range;
            if (size_t at = request.find("Range: bytes="); at != std::string::npos) {
                from = std::stoul(request.substr(at + 13));
                range = std::to_string(from);
            }
            {
                std::lock_guard<std::mutex> hold(lock_);
                ranges_.push_back(range);
            }
            std::string reply;
            if (from > 0) {
                reply = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                        std::to_string(body_.size() - 1) + "/" + std::to_string(body_.size()) +
                        "\r\nContent-Length: " + std::to_string(body_.size() - from) + "\r\nConnection: close\r\n\r\n" +
                        body_.substr(from);
            } else {
                reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) +
                        "\r\nConnection: close\r\n\r\n" +
                        (first && cutAt_ != std::string::npos ? body_.substr(0, cutAt_) : body_);
            }
            first = false;
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::shutdown(client, SHUT_RDWR);
            ::close(client);
        }
    }
    std::string body_;
    size_t cutAt_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ = false;
    std::mutex lock_;
    std::vector<std::string> ranges_;
    std::thread thread_;
};

std::string MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    for (const auto& [name, content] : files) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
        zipWriteInFileInZip(zf, content.data(), static_cast<unsigned>(content.size()));
        zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
    return ReadAll(path);
}

class DownloadTest : public pelmora_test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        ASSERT_TRUE(service.Start({}));
        fs::create_directories(temp.File("tmp"));
        savedTemp_ = g_strTempDir;
        g_strTempDir = temp.WFile("tmp/");
    }
    void TearDown() override {
        g_strTempDir = savedTemp_;
        SetInstallerVerifier(nullptr);
        SetInstallerOpener(nullptr);
        ServiceTest::TearDown();
    }
    std::wstring BlobUrl(size_t size) { return W(service.HttpBase() + "/files/blob?size=" + std::to_string(size)); }
    std::vector<std::string> TempFiles() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(temp.File("tmp"))) names.push_back(entry.path().string());
        return names;
    }

    pelmora_test::ServiceProcess service;
    std::wstring savedTemp_;
};

TEST_F(DownloadTest, ArgumentsAndDestinations) {
    EXPECT_EQ(CheckDownloadArguments(L"t", {}, 1, L"/x"), kDownloadRefused);
    EXPECT_EQ(CheckDownloadArguments(L"", {L"u"}, 1, L"/x"), kDownloadRefused);
    EXPECT_EQ(CheckDownloadArguments(L"t", {L"u"}, 3, L""), kDownloadRefused);
    EXPECT_EQ(CheckDownloadArguments(L"t", {L"u"}, 2, L""), 0);  // the installer may go to the temp folder
    EXPECT_EQ(CheckDownloadArguments(L"t", {L"u"}, 1, L"/x"), 0);

    const std::wstring tmp = temp.WFile("tmp/");
    EXPECT_EQ(DownloadDestination(1, temp.WFile("out.bin"), tmp), temp.WFile("out.bin"));
    EXPECT_EQ(DownloadDestination(2, temp.WFile("setup.exe"), tmp), temp.WFile("setup.exe"));
    struct Case {
        int mode;
        std::wstring target, folder, extension;
    } cases[] = {{2, temp.WFile("tmp"), temp.WFile("tmp/"), L".exe"},
                 {2, L"", tmp, L".exe"},
                 {3, temp.WFile("unpack"), tmp, L".zip"},
                 {5, temp.WFile("x"), tmp, L".exe"}};
    for (const Case& c : cases) {
        const std::wstring first = DownloadDestination(c.mode, c.target, tmp);
        const std::wstring second = DownloadDestination(c.mode, c.target, tmp);
        ASSERT_FALSE(first.empty()) << c.mode;
        EXPECT_EQ(first.rfind(c.folder, 0), 0u) << c.mode;
        EXPECT_TRUE(first.ends_with(c.extension)) << c.mode;
        // Each call makes a new file of its own: never one already there.
        EXPECT_NE(first, second);
        EXPECT_TRUE(fs::exists(plat::WideToUtf8(first)));
    }
    // A planted link is never followed: the name taken is a fresh one.
    const std::wstring next = DownloadDestination(3, temp.WFile("unpack"), tmp);
    fs::remove(plat::WideToUtf8(next));
    fs::create_symlink(temp.File("victim"), plat::WideToUtf8(next));
    const std::wstring taken = DownloadDestination(3, temp.WFile("unpack"), tmp);
    EXPECT_NE(taken, next);
    EXPECT_FALSE(fs::exists(temp.File("victim")));
}

TEST_F(DownloadTest, MirrorsAreTriedInOrderUntilOneAnswers) {
    const std::wstring file = temp.WFile("out.bin");
    DownloadJob job({{W(service.HttpBase() + "/files/status?code=404"), L"http://127.0.0.1:1/none", BlobUrl(70000)},
                     DOWNLOAD_FILE, file, file, L""},
                    nullptr);
    EXPECT_EQ(job.Run(), kDownloadOk);
    EXPECT_EQ(job.Attempts(), 3);
    EXPECT_EQ(ReadAll(temp.File("out.bin")), Blob(70000));

    // None answers: failure and no partial file.
    DownloadJob none({{W(service.HttpBase() + "/files/status?code=500")}, DOWNLOAD_FILE, file, file, L""}, nullptr);
    EXPECT_EQ(none.Run(), kDownloadFailed);
    EXPECT_FALSE(fs::exists(temp.File("out.bin")));
    // A folder cannot be written as a file.
    DownloadJob folder({{BlobUrl(10)}, DOWNLOAD_FILE, temp.WFile("tmp"), temp.WFile("tmp"), L""}, nullptr);
    EXPECT_EQ(folder.Run(), kDownloadFailed);
    EXPECT_TRUE(fs::is_directory(temp.File("tmp")));
}

TEST_F(DownloadTest, ABrokenTransferResumesToTheSameBytes) {
    const std::string body = Blob(300000);
    BodyServer server(body, 120000);
    const std::wstring file = temp.WFile("out.bin");
    std::vector<int> percents;
    DownloadJob job({{W(server.Url())}, DOWNLOAD_FILE, file, file, L""}, [&](int p) { percents.push_back(p); });
    EXPECT_EQ(job.Run(), kDownloadOk);
    const std::vector<std::string> ranges = server.Ranges();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], "");
    EXPECT_EQ(ranges[1], "120000");
    EXPECT_EQ(FileMd5(file), Md5Of(body));
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
}

TEST_F(DownloadTest, ACancelStopsTheTransferAndLeavesNoFile) {
    const std::wstring file = temp.WFile("out.bin");
    DownloadJob* self = nullptr;
    DownloadJob job({{BlobUrl(20 << 20), BlobUrl(10)}, DOWNLOAD_FILE, file, file, L""}, [&](int) { self->Cancel(); });
    self = &job;
    EXPECT_EQ(job.Run(), kDownloadFailed);
    EXPECT_EQ(job.Attempts(), 1);  // the next mirror is not tried
    EXPECT_FALSE(fs::exists(temp.File("out.bin")));
}

TEST_F(DownloadTest, APackageIsUnpackedAndItsZipDeleted) {
    const std::string zip = MakeZip(temp.File("p.zip"), {{"bin/tool", "#!/bin/sh\n"}, {"readme", "hello"}});
    BodyServer server(zip);
    const std::wstring target = temp.WFile("app");
    // Without a check the package is never unpacked.
    DownloadJob unchecked({{W(server.Url())}, DOWNLOAD_PACKAGE, target, DownloadDestination(3, target, g_strTempDir), L""},
                          nullptr);
    EXPECT_EQ(unchecked.Run(), kDownloadFailed);
    EXPECT_FALSE(fs::exists(temp.File("app")));
    EXPECT_TRUE(TempFiles().empty());
    const std::string digest = Md5Of(zip);
    SetInstallerVerifier([&](const std::wstring& path) { return FileMd5(path) == digest; });
    const std::wstring destination = DownloadDestination(3, target, g_strTempDir);
    DownloadJob job({{W(server.Url())}, DOWNLOAD_PACKAGE, target, destination, L""}, nullptr);
    EXPECT_EQ(job.Run(), kDownloadOk);
    EXPECT_EQ(ReadAll(temp.File("app/bin/tool")), "#!/bin/sh\n");
    EXPECT_EQ(ReadAll(temp.File("app/readme")), "hello");
    EXPECT_TRUE(TempFiles().empty());

    // Not a zip: failure, and the download is deleted all the same.
    SetInstallerVerifier([](const std::wstring&) { return true; });
    const std::wstring again = DownloadDestination(3, target, g_strTempDir);
    DownloadJob bad({{BlobUrl(1000)}, DOWNLOAD_PACKAGE, target, again, L""}, nullptr);
    EXPECT_EQ(bad.Run(), kDownloadFailed);
    EXPECT_TRUE(TempFiles().empty());
    // The target is a file: nothing is unpacked over it.
    WriteAll(temp.File("afile"), "x");
    const std::wstring third = DownloadDestination(3, temp.WFile("afile"), g_strTempDir);
    DownloadJob onFile({{W(server.Url())}, DOWNLOAD_PACKAGE, temp.WFile("afile"), third, L""}, nullptr);
    EXPECT_EQ(onFile.Run(), kDownloadFailed);
    EXPECT_EQ(ReadAll(temp.File("afile")), "x");
}

TEST_F(DownloadTest, AnInstallerRunsOnlyWhenItsCheckPasses) {
    std::vector<std::wstring> opened;
    SetInstallerOpener([&](const std::wstring& path) {
        opened.push_back(path);
        return true;
    });
    const std::wstring target = temp.WFile("setup.exe");
    // No check configured: deleted, never opened.
    DownloadJob unchecked({{BlobUrl(5000)}, DOWNLOAD_INSTALLER, target, target, L""}, nullptr);
    EXPECT_EQ(unchecked.Run(), kDownloadFailed);
    EXPECT_FALSE(fs::exists(temp.File("setup.exe")));
    EXPECT_TRUE(opened.empty());

    std::string digest = Md5Of(Blob(5000));
    SetInstallerVerifier([&](const std::wstring& path) { return FileMd5(path) == digest; });
    DownloadJob checked({{BlobUrl(5000)}, DOWNLOAD_INSTALLER, target, target, L""}, nullptr);
    EXPECT_EQ(checked.Run(), kDownloadOk);
    EXPECT_EQ(opened, std::vector<std::wstring>{target});

    digest = "other";
    DownloadJob refused({{BlobUrl(5000)}, DOWNLOAD_INSTALLER, target, target, L""}, nullptr);
    EXPECT_EQ(refused.Run(), kDownloadFailed);
    EXPECT_FALSE(fs::exists(temp.File("setup.exe")));
    EXPECT_EQ(opened.size(), 1u);
}

// ---------------------------------------------------------------------------
// The dialogs on the shipped layouts, headless.

class DialogTest : public DownloadTest {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        WNDCLASSEX cls;
        if (!::GetClassInfoEx(L"VelourDialog", &cls)) {
            cls = WNDCLASSEX{};
            cls.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
            cls.lpfnWndProc = &UI::CVelourWindow::StaticWindowProc;
            cls.lpszClassName = L"VelourDialog";
            ::RegisterClassEx(&cls);
        }
        plat::headless::SetAutoAdvanceClock(true);
        fs::create_directories(temp.File("res"));
        fs::create_directory_symlink(std::string(VELOUR_SOURCE_DIR) + "/res/VelourUI", temp.File("res/VelourUI"));
        fs::create_directory_symlink(std::string(VELOUR_SOURCE_DIR) + "/res/Pelmora",
                                     temp.File("res/" + plat::WideToUtf8(UI::CResourceManager::GetModuleName())));
        UI::CResourceManager::SetResourceFolder(temp.WFile("res"));
        Reload();
        UI::VelourUI::SetAppConfig(L"StringLanguage", L"en");
    }
    void TearDown() override {
        UI::CResourceManager::SetResourceFolder(L"");
        Reload();
        DownloadTest::TearDown();
    }
    static void Reload() {
        UI::CResourceManager::SetResourceFolder(UI::CResourceManager::GetResourceFolder());
        UI::CImageManager::ReleaseInstance();
        UI::CStringManager::ReleaseInstance();
        UI::CFontManager::ReleaseInstance();
        UI::CConfigManager::GetInstance()->LoadSysConfig();
    }
};

// Runs a script once the dialog is up, from its own message queue.
template <class Dialog>
class Scripted : public Dialog {
public:
    using Dialog::Dialog;
    std::function<void(Scripted&)> script;
    void OnInitDialog() override {
        Dialog::OnInitDialog();
        if (script) script(*this);
    }
};

void Command(UI::CVelourDialog& dialog, int32_t id) {
    ::PostMessage(dialog.GetHWND(), WM_COMMAND, static_cast<WPARAM>(id),
                  reinterpret_cast<LPARAM>(dialog.GetChildById(id)));
}

TEST_F(DialogTest, DownloadDialogEndsFromItsWorkerAndIgnoresTheSystemClose) {
    Scripted<CDownloadFile> dialog(HWND{});
    std::wstring progressText;
    dialog.script = [&](Scripted<CDownloadFile>& d) {
        ::PostMessage(d.GetHWND(), WM_CLOSE, 0, 0);
        progressText = d.GetChildById(200002)->GetText();
    };
    const int result = dialog.DownloadFiles(L"Blob", {BlobUrl(200000)}, DOWNLOAD_FILE, temp.WFile("d.bin"), L"",
                                            L"Tools", L"", L"", L"");
    EXPECT_EQ(result, kDownloadOk);
    EXPECT_EQ(ReadAll(temp.File("d.bin")), Blob(200000));
    EXPECT_FALSE(dialog.Busy());
    EXPECT_NE(progressText.find(L"Tools"), std::wstring::npos) << plat::WideToUtf8(progressText);

    // Refused arguments show nothing.
    CDownloadFile refused(HWND{});
    EXPECT_EQ(refused.DownloadFiles(L"", {BlobUrl(1)}, DOWNLOAD_FILE, temp.WFile("x"), L"", L"", L"", L"", L""),
              kDownloadRefused);
    // A failed download ends with 7.
    CDownloadFile failing(HWND{});
    EXPECT_EQ(failing.DownloadFiles(L"Blob", {W(service.HttpBase() + "/files/status?code=404")}, DOWNLOAD_FILE,
                                    temp.WFile("y"), L"", L"", L"", L"", L""),
              kDownloadFailed);
}

TEST_F(DialogTest, SettingsSaveTheObfuscationMode) {
    g_nObscureMode = 1;
    Scripted<CSettingDialog> dialog;
    size_t options = 0;
    int shown = -1;
    dialog.script = [&](Scripted<CSettingDialog>& d) {
        auto* list = dynamic_cast<UI::CVelourComboBox*>(d.GetChildById(100003));
        ASSERT_NE(list, nullptr);
        options = list->GetContent().size();
        shown = list->GetCurSel();
        list->SetCurSel(2);
        Command(d, 100007);
    };
    EXPECT_EQ(dialog.DoModal(HWND{}), 1);
    EXPECT_EQ(options, 3u);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(GetKeyValue(kObscureModeKey, L""), L"2");
    EXPECT_EQ(g_nObscureMode, 2);

    // Saving without a change stores the current mode again.
    SetKeyValue(kObscureModeKey, L"");
    Scripted<CSettingDialog> again;
    again.script = [&](Scripted<CSettingDialog>& d) { Command(d, 100007); };
    EXPECT_EQ(again.DoModal(HWND{}), 1);
    EXPECT_EQ(GetKeyValue(kObscureModeKey, L""), L"2");
    g_nObscureMode = 1;
}

TEST_F(DialogTest, CloseChoiceIsRememberedOnlyWhenAsked) {
    struct Case {
        bool exit, remember;
        int32_t command;
        int result;
        std::wstring closeExit, chooseId;
    } cases[] = {
        {true, true, 100008, 6, L"1", L"100005"},
        {true, false, 100008, 6, L"", L"100005"},
        {false, true, 100008, 7, L"0", L"100004"},
        {true, false, 100009, 2 /* IDCANCEL */, L"", L"100005"},
    };
    for (const Case& c : cases) {
        SetKeyValue(kOnCloseExitKey, L"");
        SetKeyValue(kCloseChooseIdKey, L"");
        Scripted<CCloseDialog> dialog;
        dialog.script = [&](Scripted<CCloseDialog>& d) {
            auto* group = dynamic_cast<UI::CVelourRadioGroup*>(d.GetChildById(100003));
            auto* radio = dynamic_cast<UI::CVelourRadioButton*>(d.GetChildById(c.exit ? 100005 : 100004));
            auto* remember = dynamic_cast<UI::CVelourCheckBox*>(d.GetChildById(100007));
            ASSERT_TRUE(group && radio && remember);
            group->SetChecked(radio);
            remember->SetChecked(c.remember);
            Command(d, c.command);
        };
        EXPECT_EQ(dialog.DoModal(HWND{}), c.result) << c.command << c.exit << c.remember;
        EXPECT_EQ(GetKeyValue(kOnCloseExitKey, L""), c.closeExit) << c.command << c.exit << c.remember;
        EXPECT_EQ(GetKeyValue(kCloseChooseIdKey, L""), c.chooseId) << c.command << c.exit << c.remember;
    }
    // The last choice is preselected next time.
    SetKeyValue(kCloseChooseIdKey, L"100005");
    Scripted<CCloseDialog> dialog;
    bool exitChecked = false;
    dialog.script = [&](Scripted<CCloseDialog>& d) {
        exitChecked = dynamic_cast<UI::CVelourRadioButton*>(d.GetChildById(100005))->IsChecked();
        Command(d, 100009);
    };
    dialog.DoModal(HWND{});
    EXPECT_TRUE(exitChecked);
}

TEST_F(DialogTest, AboutShowsItsFourLines) {
    SetKeyValue(kSupportEmailKey, L"help@example.org");
    Scripted<CAboutDialog> dialog;
    std::vector<std::wstring> lines;
    dialog.script = [&](Scripted<CAboutDialog>& d) {
        for (int32_t id = 101; id <= 104; ++id) lines.push_back(d.GetChildById(id)->GetText());
        d.EndDialog(1);
    };
    dialog.DoModal(HWND{});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], L"Version: V2.1 Beta");
    EXPECT_EQ(lines[1], L"Released: 2019-10-05");
    EXPECT_EQ(lines[2], L"E-mail: help@example.org");
    EXPECT_EQ(lines[3], std::wstring(L"Home page: ") + kHomePage);
}

// ---------------------------------------------------------------------------
// The network reset through the recorded helper.

class NetworkReset : public pelmora_test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        saved_ = {g_strModuleDir, g_strGatewayInterface};
        savedSources_ = GetNetSystemSources();
        g_strModuleDir = temp.WFile("app/");
        g_strGatewayInterface = L"eth0";
        fs::create_directories(temp.File("app"));
        fs::create_directories(temp.File("sys/pelmora0"));
        GetNetSystemSources().sysClassNet = temp.File("sys");
        SetNetCommandRunner([this](const std::vector<std::wstring>& command) {
            std::vector<std::string> args;
            for (size_t i = 2; i < command.size(); ++i) args.push_back(plat::WideToUtf8(command[i]));
            calls.push_back(args);
            return !args.empty() && args[0] == failing ? std::wstring(L"error\n") : std::wstring(L"ok\n");
        });
    }
    void TearDown() override {
        SetNetCommandRunner(nullptr);
        GetNetSystemSources() = savedSources_;
        g_strModuleDir = saved_[0];
        g_strGatewayInterface = saved_[1];
        ServiceTest::TearDown();
    }
    std::vector<std::vector<std::string>> calls;
    std::string failing;
    std::vector<std::wstring> saved_;
    NetSystemSources savedSources_;
};

TEST_F(NetworkReset, PutsBackOnlyWhatTheClientChanged) {
    // Nothing of the client's is left: nothing runs.
    EXPECT_TRUE(ResetClientNetwork().empty());
    EXPECT_TRUE(calls.empty());

    // The device's routes and the interface DNS that the client set.
    WriteAll(GetTunNetworkRecordPath(), "device pelmora0\n");
    SetKeyValueBool(kDnsChangedKey, true);
    SetKeyValueBool(ConfigKey::DhcpDns, false);
    SetKeyValue(ConfigKey::PrimaryDns, L"192.168.1.1");
    SetKeyValue(ConfigKey::SecondDns, L"");
    EXPECT_TRUE(ResetClientNetwork().empty());
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"tun-down", "pelmora0"},
                                                            {"dns-static", "ipv4", "eth0", "192.168.1.1"}}));
    EXPECT_FALSE(fs::exists(GetTunNetworkRecordPath()));
    EXPECT_FALSE(GetKeyValueBool(kDnsChangedKey, true));
}

TEST_F(NetworkReset, SaysWhatCouldNotBePutBackAndKeepsGoing) {
    WriteAll(GetTunNetworkRecordPath(), "device pelmora0\n");
    SetKeyValueBool(kDnsChangedKey, true);
    SetKeyValueBool(ConfigKey::DhcpDns, true);
    failing = "tun-down";
    EXPECT_EQ(ResetClientNetwork(), std::vector<std::wstring>{L"IDS_RESET_STEP_TUN"});
    // The DNS step still ran after the failed one.
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"tun-down", "pelmora0"}, {"dns-dhcp", "eth0"}}));
    EXPECT_TRUE(fs::exists(GetTunNetworkRecordPath()));  // kept for the next try

    calls.clear();
    failing = "dns-dhcp";
    SetKeyValueBool(kDnsChangedKey, true);
    EXPECT_EQ(ResetClientNetwork(), (std::vector<std::wstring>{L"IDS_RESET_STEP_DNS"}));
    EXPECT_TRUE(GetKeyValueBool(kDnsChangedKey, false));  // still the client's to put back
}

}  // namespace
