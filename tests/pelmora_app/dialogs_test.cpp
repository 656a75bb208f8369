// The download dialog and its worker, the settings and close dialogs, and
// the network reset, headless against the local test service and a recorded
// privileged helper.
#include "app/account/AccountDialogs.h"
#include "app/browser/BrowserViews.h"
#include "app/dialogs/DownloadFile.h"
#include "app/dialogs/RouteReset.h"
#include "app/dialogs/SmallDialogs.h"
#include "app/flow/ClientCore.h"
#include "app/flow/LoginRecord.h"
#include "app/flow/ProgramIdentity.h"
#include "app/window/ClientPanels.h"
#include "app/window/MainDialog.h"
#include "client_state.h"
#include "service_fixture.h"
#include "test_service.h"
#include "shipped_resources.h"

#include "services/api/HttpTransfer.h"
#include "services/discovery/ServerDiscovery.h"
#include "services/engine/ConnectReasonText.h"
#include "services/engine/UpstreamChain.h"
#include "services/settings/ConfigDb.h"
#include "services/settings/Globals.h"
#include "services/system/NetSettings.h"
#include "services/engine/PackageRepair.h"
#include "services/system/PackageService.h"
#include "services/system/PackageSignature.h"
#include "services/system/TunNetwork.h"
#include "services/system/UpgradePackage.h"
#include "services/system/Utility.h"
#include "standin_packagekit.h"

#include "plat/user_headless.h"
#include "plat/text.h"
#include "velourui/ConfigManager.h"
#include "velourui/FontManager.h"
#include "velourui/ImageManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringManager.h"
#include "velourui/VelourCheckBox.h"
#include "velourui/VelourTextView.h"
#include "velourui/VelourComboBox.h"
#include "velourui/VelourMessageBox.h"
#include "velourui/VelourRadioButton.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourWindow.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <set>

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <type_traits>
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

// A listening socket on a free loopback port; false when none could be had
// (the socket, if made, is left in fd for its owner to close).
bool ListenOnLoopback(int& fd, int& port) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    port = ntohs(addr.sin_port);
    return true;
}

// A one-file server on loopback for a fixed body. With cutAt, the first
// answer announces the whole body but stops after cutAt bytes; a request
// with a range gets the rest with 206.
class BodyServer {
public:
    BodyServer(std::string body, size_t cutAt = std::string::npos) : body_(std::move(body)), cutAt_(cutAt) {
        if (!ListenOnLoopback(fd_, port_)) return;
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

class DownloadTest : public pelmora_app_test::ClientServiceTest {
protected:
    void SetUp() override {
        ClientServiceTest::SetUp();
        // Every server here answers, but a machine busy with parallel builds
        // can hold its first byte past the fixture's short limit for silent
        // ones, which would send a job on to its next mirror or drop a
        // signature: the limit as shipped.
        SetKeyValue(ConfigKey::HttpLowSpeedTime, std::to_wstring(ConfigDefault::HttpLowSpeedTime));
        ASSERT_TRUE(service.Start({}));
        fs::create_directories(temp.File("tmp"));
        savedTemp_ = g_strTempDir;
        g_strTempDir = temp.WFile("tmp/");
        // dpkg's record of the client's package, which an upgrade is checked
        // against and must change.
        WriteAll(temp.File("status"), "Package: pelmora\nStatus: install ok installed\nVersion: 2.1~beta\n");
        SetDpkgAdminDir(temp.Path());
    }
    void TearDown() override {
        g_strTempDir = savedTemp_;
        SetDpkgAdminDir("");
        SetInstallerOpener(nullptr);
        ServiceTest::TearDown();
    }
    std::wstring BlobUrl(size_t size) { return W(service.HttpBase() + "/files/blob?size=" + std::to_string(size)); }
    // A file the service publishes with its signature under /download/,
    // posted as the request's body (of any size).
    std::wstring Publish(const std::string& name, const std::string& content) {
        const std::string file = temp.File("publish.tmp");
        WriteAll(file, content);
        const std::string command = "curl -fsS -o /dev/null -H 'Content-Type: application/octet-stream' --data-binary '@" +
                                    file + "' '" + service.HttpBase() + "/_test/file?name=" + name + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        fs::remove(file);
        return W(service.HttpBase() + "/download/" + name);
    }
    // A Debian package built for the test, published with its signature.
    std::wstring PublishPackage(const std::string& name, const std::string& version, const std::string& arch,
                                size_t payloadBytes = 0) {
        const std::string deb = pelmora_test::MakeDebianPackage(temp.Path(), name, version, arch, payloadBytes);
        EXPECT_FALSE(deb.empty());
        return Publish(fs::path(deb).filename().string(), ReadAll(deb));
    }
    static std::string Arch() { return MachineArchitecture(); }
    // What dpkg would record after installing the package file.
    void RecordInstalled(const std::wstring& path) {
        DebFields fields;
        ASSERT_TRUE(ReadDebFields(plat::WideToUtf8(path), fields));
        WriteAll(temp.File("status"), "Package: " + fields.package + "\nStatus: install ok installed\nVersion: " +
                                          fields.version + "\n");
    }
    std::wstring SignedBlob(size_t size, const char* damage = "") {
        return W(service.HttpBase() + "/download/blob?size=" + std::to_string(size) + "&damage=" + damage);
    }
    const std::string key = pelmora_service::TestSigningKey();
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
    struct Case {
        int mode;
        std::wstring target, folder, extension;
    } cases[] = {{2, temp.WFile("tmp"), temp.WFile("tmp/"), L".deb"},
                 {2, L"", tmp, L".deb"},
                 // A file named for the user's folder is fetched privately first.
                 {2, temp.WFile("setup.deb"), tmp, L".deb"},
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
                     DOWNLOAD_FILE, file, file, L"", {}, {}},
                    nullptr);
    EXPECT_EQ(job.Run(), kDownloadOk);
    EXPECT_EQ(job.Attempts(), 3);
    EXPECT_EQ(ReadAll(temp.File("out.bin")), Blob(70000));

    // None answers: failure and no partial file.
    DownloadJob none({{W(service.HttpBase() + "/files/status?code=500")}, DOWNLOAD_FILE, file, file, L"", {}, {}}, nullptr);
    EXPECT_EQ(none.Run(), kDownloadFailed);
    EXPECT_FALSE(fs::exists(temp.File("out.bin")));
    // A folder cannot be written as a file.
    DownloadJob folder({{BlobUrl(10)}, DOWNLOAD_FILE, temp.WFile("tmp"), temp.WFile("tmp"), L"", {}, {}}, nullptr);
    EXPECT_EQ(folder.Run(), kDownloadFailed);
    EXPECT_TRUE(fs::is_directory(temp.File("tmp")));
}

TEST_F(DownloadTest, ABrokenTransferResumesToTheSameBytes) {
    const std::string body = Blob(300000);
    BodyServer server(body, 120000);
    const std::wstring file = temp.WFile("out.bin");
    std::vector<int> percents;
    DownloadJob job({{W(server.Url())}, DOWNLOAD_FILE, file, file, L"", {}, {}}, [&](int p) { percents.push_back(p); });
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
    int attemptsAtCancel = 0;
    // The first mirror is served here, so that the cancel meets a transfer
    // under way; should it fail by itself all the same, the cancel meets the
    // next one's transfer, and what counts is that none starts after it.
    BodyServer first(Blob(8 << 20));
    DownloadJob job({{W(first.Url()), BlobUrl(10), BlobUrl(20)}, DOWNLOAD_FILE, file, file, L"", {}, {}}, [&](int) {
        if (attemptsAtCancel == 0) attemptsAtCancel = self->Attempts();
        self->Cancel();
    });
    self = &job;
    EXPECT_EQ(job.Run(), kDownloadFailed);
    EXPECT_GT(attemptsAtCancel, 0);
    EXPECT_EQ(job.Attempts(), attemptsAtCancel);  // neither a resume nor the next mirror is tried
    EXPECT_FALSE(fs::exists(temp.File("out.bin")));
}

TEST_F(DownloadTest, APackageIsUnpackedOnlyWhenSignedAndItsZipDeleted) {
    const std::string zip = MakeZip(temp.File("p.zip"), {{"bin/tool", "#!/bin/sh\n"}, {"readme", "hello"}});
    const std::wstring url = Publish("p.zip", zip);
    const std::wstring target = temp.WFile("app");
    // No signature published: never unpacked, nothing left.
    DownloadJob unsigned_({{url + L"?damage=nosig"}, DOWNLOAD_PACKAGE, target,
                           DownloadDestination(3, target, g_strTempDir), L"", {}, {}},
                          nullptr, key);
    EXPECT_EQ(unsigned_.Run(), kDownloadFailed);
    EXPECT_EQ(unsigned_.FailureReason(), L"no signature was published for the file");
    EXPECT_FALSE(fs::exists(temp.File("app")));
    EXPECT_TRUE(TempFiles().empty());

    DownloadJob job({{url}, DOWNLOAD_PACKAGE, target, DownloadDestination(3, target, g_strTempDir), L"", {}, {}}, nullptr, key);
    EXPECT_EQ(job.Run(), kDownloadOk);
    EXPECT_EQ(ReadAll(temp.File("app/bin/tool")), "#!/bin/sh\n");
    EXPECT_EQ(ReadAll(temp.File("app/readme")), "hello");
    EXPECT_TRUE(TempFiles().empty());

    // Signed but not a zip: failure, and the download is deleted all the same.
    DownloadJob bad({{SignedBlob(1000)}, DOWNLOAD_PACKAGE, target, DownloadDestination(3, target, g_strTempDir), L"", {}, {}},
                    nullptr, key);
    EXPECT_EQ(bad.Run(), kDownloadFailed);
    EXPECT_TRUE(TempFiles().empty());
    // The target is a file: nothing is unpacked over it.
    WriteAll(temp.File("afile"), "x");
    DownloadJob onFile({{url}, DOWNLOAD_PACKAGE, temp.WFile("afile"),
                        DownloadDestination(3, temp.WFile("afile"), g_strTempDir), L"", {}, {}},
                       nullptr, key);
    EXPECT_EQ(onFile.Run(), kDownloadFailed);
    EXPECT_EQ(ReadAll(temp.File("afile")), "x");
}

// Only an installer whose signature verifies with the trusted key is handed
// on; every other one is deleted with a reason for the user.
TEST_F(DownloadTest, AnInstallerIsOpenedOnlyWhenItsSignatureVerifies) {
    std::vector<std::wstring> opened;
    SetInstallerOpener([&](const std::wstring& path, std::wstring&) {
        opened.push_back(path);
        RecordInstalled(path);
        return true;
    });
    const std::wstring target = temp.WFile("pelmora_2.2.deb");
    const std::wstring url = PublishPackage("pelmora", "2.2", Arch());
    const std::string published = ReadAll(temp.File("pelmora_2.2_" + Arch() + ".deb"));
    const std::string otherKey = "W/g2juTwxOPBPxOcvncBhJvsCyg8eR1nRimr5jEauQw=";
    struct Case {
        const char* damage;
        std::string key;
        const wchar_t* reason;  // empty: accepted
    } cases[] = {
        {"", key, L""},
        {"flip", key, L"the signature does not match the file"},
        {"truncate", key, L"the signature does not match the file"},
        {"nosig", key, L"no signature was published for the file"},
        {"sigdown", key, L"its signature could not be fetched: the mirror answered with HTTP status 503"},
        {"otherkey", key, L"the signature does not match the file"},
        {"", otherKey, L"the signature does not match the file"},  // the client trusts another key
        {"", "not a key", L"the verifying key is not a valid Ed25519 key"},
    };
    for (const Case& c : cases) {
        opened.clear();
        DownloadJob job({{url + W(std::string("?damage=") + c.damage)}, DOWNLOAD_INSTALLER, target, target, L"", "2.2",
                         "2.1~beta"},
                        nullptr, c.key);
        const bool good = std::wstring(c.reason).empty();
        EXPECT_EQ(job.Run(), good ? kDownloadOk : kDownloadFailed) << c.damage << " " << c.key;
        EXPECT_EQ(job.FailureReason(), c.reason) << c.damage << " " << c.key;
        // Only a signature that could not be fetched is worth another try.
        EXPECT_EQ(job.SignatureUnfetched(), std::string(c.damage) == "sigdown") << c.damage;
        EXPECT_EQ(opened.size(), good ? 1u : 0u) << c.damage;
        EXPECT_EQ(fs::exists(plat::WideToUtf8(target)), good) << c.damage << ": nothing is left behind";
        if (good) {
            EXPECT_EQ(ReadAll(plat::WideToUtf8(target)), published);
        }
        fs::remove(plat::WideToUtf8(target));
    }
    // A file of any other kind is never run: the default opener takes only a
    // Debian package.
    SetInstallerOpener(nullptr);
    const std::wstring script = temp.WFile("setup.sh");
    DownloadJob other({{SignedBlob(100)}, DOWNLOAD_INSTALLER, script, script, L"", "2.2", "2.1~beta"}, nullptr, key);
    EXPECT_EQ(other.Run(), kDownloadFailed);
    EXPECT_EQ(other.FailureReason(), L"not a Debian package");
    EXPECT_FALSE(fs::exists(plat::WideToUtf8(script)));
}

// A correctly signed package is the upgrade only when it is the client's
// own, for this machine, newer than the installed one and the version the
// service announced: a replayed old release or another package is refused
// with its reason and deleted, never installed.
TEST_F(DownloadTest, OnlyTheClientsNewerAnnouncedPackageIsInstalled) {
    std::vector<std::wstring> opened;
    SetInstallerOpener([&](const std::wstring& path, std::wstring&) {
        opened.push_back(path);
        RecordInstalled(path);
        return true;
    });
    const std::string other = Arch() == "arm64" ? "amd64" : "arm64";
    struct Case {
        std::string name, version, arch, announced;
        std::string reason;  // empty: installed
    } cases[] = {
        {"pelmora", "2.2", Arch(), "2.2", ""},
        {"pelmora", "2.2~beta", Arch(), "2.2", ""},
        {"hello", "2.2", Arch(), "2.2", "it is not the client's package (hello)"},
        {"pelmora", "2.0", Arch(), "2.0", "its version 2.0 is not newer than the installed 2.1~beta"},
        {"pelmora", "2.1~beta", Arch(), "2.1", "its version 2.1~beta is not newer than the installed 2.1~beta"},
        {"pelmora", "2.2", other, "2.2", "it is for another architecture (" + other + ", this machine is " + Arch() + ")"},
        {"pelmora", "2.3", Arch(), "2.2", "its version 2.3 is not the announced 2.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.version + " " + c.arch);
        opened.clear();
        const std::wstring target = temp.WFile("upgrade.deb");
        DownloadJob job({{PublishPackage(c.name, c.version, c.arch)}, DOWNLOAD_INSTALLER, target, target, L"",
                         c.announced, "2.1~beta"},
                        nullptr, key);
        EXPECT_EQ(job.Run(), c.reason.empty() ? kDownloadOk : kDownloadFailed);
        EXPECT_EQ(plat::WideToUtf8(job.FailureReason()), c.reason);
        EXPECT_EQ(opened.size(), c.reason.empty() ? 1u : 0u);
        EXPECT_EQ(fs::exists(plat::WideToUtf8(target)), c.reason.empty()) << "a refused file is deleted";
        fs::remove(plat::WideToUtf8(target));
    }
}

// The outcome of a verified upgrade is told as it is: a refusal by the
// package service keeps the file for the user (with the reason), and a
// "success" counts only when dpkg then has the new version.
TEST_F(DownloadTest, AVerifiedUpgradeCountsAsInstalledOnlyWhenDpkgHasIt) {
    PrivateBus bus;
    SetPackageServiceBus(bus.Address());
    // As large as the client's real package.
    const std::wstring url = PublishPackage("pelmora", "2.2", Arch(), 6 << 20);
    ASSERT_GT(fs::file_size(temp.File("pelmora_2.2_" + Arch() + ".deb")), 6u << 20);
    StandinPackageKit standin(bus.Address(), {});
    struct Case {
        bool refuse, recorded;
        const wchar_t* reason;  // empty: installed
    } cases[] = {
        {true, false, L"Not authorized"},
        {false, false, L"the package service reported success, but version 2.2 is not installed"},
        {false, true, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::WideToUtf8(c.reason));
        standin.Refuse(c.refuse);
        standin.RecordInstallsIn(c.recorded ? temp.File("status") : "");
        const std::wstring target = temp.WFile("pelmora-upgrade.deb");
        DownloadJob job({{url}, DOWNLOAD_INSTALLER, target, target, L"", "2.2", ""}, nullptr, key);
        const bool good = std::wstring(c.reason).empty();
        EXPECT_EQ(job.Run(), good ? kDownloadOk : kDownloadFailed);
        EXPECT_EQ(job.FailureReason(), c.reason);
        EXPECT_EQ(job.InstallFailed(), !good);
        EXPECT_EQ(standin.Calls().back(), "InstallFiles 0 " + plat::WideToUtf8(target));
        // Verified, so kept either way: installed, or for the user to install.
        EXPECT_TRUE(fs::exists(plat::WideToUtf8(target)));
        EXPECT_EQ(InstalledPackageVersion("pelmora"), good ? "2.2" : "2.1~beta");
        if (good) {
            EXPECT_EQ(job.UpgradeVersion(), "2.2");
        }
        fs::remove(plat::WideToUtf8(target));
    }
    SetPackageServiceBus("");
}

TEST(UpgradeFile, IsThePackagesOwnPlainNameOrAFixedOne) {
    struct Case {
        const wchar_t* url;
        const wchar_t* name;
    } cases[] = {
        {L"https://s.example/download/pelmora_2.2_amd64.deb", L"pelmora_2.2_amd64.deb"},
        {L"https://s.example/download/pelmora_2.2+b1_amd64.deb?mirror=2", L"pelmora_2.2+b1_amd64.deb"},
        {L"https://s.example/download/Pelmora.exe", L"pelmora-upgrade.deb"},
        {L"https://s.example/download/..%2F..%2F.bashrc.deb", L"pelmora-upgrade.deb"},
        {L"https://s.example/download/.hidden.deb", L"pelmora-upgrade.deb"},
        {L"https://s.example/a b.deb", L"pelmora-upgrade.deb"},
        {L"https://s.example", L"pelmora-upgrade.deb"},
    };
    for (const Case& c : cases) EXPECT_EQ(UpgradeFileName(c.url), c.name) << plat::WideToUtf8(c.url);
}

// ---------------------------------------------------------------------------
// The dialogs on the shipped layouts, headless.

class DialogTest : public DownloadTest {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        pelmora_test::UseShippedResources(temp);
    }
    void TearDown() override {
        pelmora_test::LeaveShippedResources();
        DownloadTest::TearDown();
    }
    static void Reload() { pelmora_test::ReloadResources(); }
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

// What the user reads when the upgrade is not installed: a file that came
// and was refused is never called a failed download, and a reason's own
// full stop is not doubled.
TEST_F(DialogTest, UpgradeFailureTextsSayWhatHappened) {
    const std::wstring refused = UpgradeFailureText(L"the signature does not match the file", false, L"");
    EXPECT_EQ(refused.find(UI::VelourUI::GetString(L"IDS_DOWN_VERSION_FAILED")), std::wstring::npos)
        << plat::WideToUtf8(refused);
    EXPECT_NE(refused.find(L"downloaded, but refused"), std::wstring::npos) << plat::WideToUtf8(refused);
    EXPECT_NE(refused.find(L"the signature does not match the file."), std::wstring::npos);

    EXPECT_EQ(UpgradeFailureText(L"", false, L""), UI::VelourUI::GetString(L"IDS_DOWN_VERSION_FAILED"));

    const std::wstring kept = UpgradeFailureText(L"Failed to obtain authentication.", true, L"/home/u/p.deb");
    EXPECT_EQ(kept.find(L".."), std::wstring::npos) << plat::WideToUtf8(kept);
    EXPECT_NE(kept.find(L"Failed to obtain authentication."), std::wstring::npos) << plat::WideToUtf8(kept);
    EXPECT_NE(kept.find(L"sudo apt install /home/u/p.deb"), std::wstring::npos) << plat::WideToUtf8(kept);
    // The box sets the command apart from the words, whole.
    std::wstring words;
    ASSERT_TRUE(WordsBeforeCommand(kept, UpgradeCommand(L"/home/u/p.deb"), words)) << plat::WideToUtf8(kept);
    EXPECT_EQ(UpgradeCommand(L"/home/u/p.deb"), L"sudo apt install /home/u/p.deb");
    EXPECT_NE(words.find(L"saved as /home/u/p.deb."), std::wstring::npos) << plat::WideToUtf8(words);
    EXPECT_EQ(words.find(L"sudo"), std::wstring::npos) << plat::WideToUtf8(words);
}

// The help for setting the proxy by hand names the port the client's proxy
// is on, the usual one too (no other text names that).
TEST_F(DialogTest, TheProxyHelpNamesThePort) {
    for (int32_t port : {1080, 1081}) {
        Scripted<CProxySetHelp> help(port);
        std::wstring step;
        help.script = [&](Scripted<CProxySetHelp>& d) {
            step = d.GetChildById(4)->GetText();
            d.EndDialog(1);
        };
        help.DoModal(HWND{});
        EXPECT_NE(step.find(std::to_wstring(port)), std::wstring::npos) << plat::WideToUtf8(step);
        EXPECT_EQ(step.find(L"the client names"), std::wstring::npos) << plat::WideToUtf8(step);
    }
}

std::vector<std::wstring> g_missingLayouts;

// A window whose installed layout is gone is not left unsaid: the library
// hands its name on, and the user reads the whole path and the command that
// brings it back.
TEST_F(DialogTest, AMissingLayoutIsNamedWithItsRepair) {
    g_missingLayouts.clear();
    UI::CVelourDialog::SetLayoutMissingHandler([](const std::wstring& layout) { g_missingLayouts.push_back(layout); });
    UI::CVelourDialog gone(L"GoneDialog.xml");
    EXPECT_EQ(gone.DoModal(HWND{}), UI::IDCANCEL);
    UI::CVelourDialog::SetLayoutMissingHandler(nullptr);
    EXPECT_EQ(g_missingLayouts, std::vector<std::wstring>{L"GoneDialog.xml"});

    const std::wstring text = MissingLayoutText(L"AboutDialog.xml");
    const std::wstring path = UI::CResourceManager::GetResourceFolder() + UI::VelourUI::GetModuleName() +
                              L"/layout/AboutDialog.xml";
    EXPECT_NE(text.find(L"The installed file " + path + L" is missing"), std::wstring::npos) << plat::WideToUtf8(text);
    EXPECT_NE(text.find(L"sudo apt install --reinstall"), std::wstring::npos) << plat::WideToUtf8(text);
}

// A server that answers with the head of a long file and then holds the
// transfer until it ends.
class StallServer {
public:
    StallServer() {
        if (!ListenOnLoopback(fd_, port_)) return;
        thread_ = std::thread([this] {
            std::vector<int> clients;
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0) continue;
                const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) continue;
                clients.push_back(client);
                const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n" + std::string(4096, 'x');
                ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
            }
            for (int client : clients) ::close(client);
        });
    }
    ~StallServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    std::wstring Url() const { return W("http://127.0.0.1:" + std::to_string(port_) + "/file"); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// The window's close (Alt+F4, the desktop's) acts as its close button while
// the transfer runs: it asks; No lets the download go on to its end, Yes
// stops it, and the stop is the user's, not a failure, with no file left.
TEST_F(DialogTest, TheWindowsCloseAsksAndAYesStopsTheDownload) {
    StallServer stall;
    Scripted<CDownloadFile> dialog(HWND{});
    dialog.script = [&](Scripted<CDownloadFile>& d) { ::PostMessage(d.GetHWND(), WM_CLOSE, 0, 0); };
    // The first question is answered No; the user closes the window again
    // while the transfer still runs, and answers Yes.
    std::vector<UINT> answers{UI::IDNO, UI::IDYES};
    size_t asked = 0;
    bool closedAgain = false;
    plat::headless::SetIdleHook([&] {
        bool boxShown = false;
        for (HWND hwnd : plat::EnumTopLevelWindows())
            if (dynamic_cast<UI::CVelourMessageBox*>(UI::CVelourWindow::FromHandle(hwnd)) && ::IsWindowVisible(hwnd)) {
                boxShown = true;
                if (asked < answers.size()) ::PostMessage(hwnd, WM_COMMAND, answers[asked++], 0);
            }
        if (!boxShown && asked == 1 && !closedAgain && dialog.GetHWND() && dialog.Busy()) {
            closedAgain = true;
            ::PostMessage(dialog.GetHWND(), WM_CLOSE, 0, 0);
        }
    });
    const int result = dialog.DownloadFiles(L"Blob", {stall.Url()}, DOWNLOAD_FILE, temp.WFile("stalled.bin"), L"", L"",
                                            L"", L"", L"");
    plat::headless::SetIdleHook(nullptr);
    EXPECT_EQ(asked, 2u) << "the window's close asked nothing";
    EXPECT_EQ(result, kDownloadFailed);
    EXPECT_TRUE(dialog.Stopped()) << "the user's Yes did not stop the transfer";
    EXPECT_FALSE(fs::exists(temp.File("stalled.bin")));
}

TEST_F(DialogTest, DownloadDialogEndsFromItsWorker) {
    Scripted<CDownloadFile> dialog(HWND{});
    std::wstring progressText;
    dialog.script = [&](Scripted<CDownloadFile>& d) { progressText = d.GetChildById(200002)->GetText(); };
    const int result = dialog.DownloadFiles(L"Blob", {BlobUrl(200000)}, DOWNLOAD_FILE, temp.WFile("d.bin"), L"",
                                            L"Tools", L"", L"", L"");
    EXPECT_EQ(result, kDownloadOk);
    EXPECT_EQ(ReadAll(temp.File("d.bin")), Blob(200000));
    EXPECT_FALSE(dialog.Busy());
    EXPECT_FALSE(dialog.Stopped());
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

// The upgrade offered under the name of a file the user keeps in the
// download folder: a refused one leaves the user's file as it was, an
// accepted one goes beside it under a name of its own.
TEST_F(DialogTest, AnUpgradeNeverReplacesOrDeletesTheUsersFile) {
    SetKeyValue(kPackageVerifyKeySetting, plat::Utf8ToWide(key));
    std::vector<std::wstring> opened;
    SetInstallerOpener([&](const std::wstring& path, std::wstring&) {
        opened.push_back(path);
        RecordInstalled(path);
        return true;
    });
    const std::string name = "pelmora_2.2_" + Arch() + ".deb";
    const std::wstring url = PublishPackage("pelmora", "2.2", Arch());
    const std::string published = ReadAll(temp.File(name));
    // The private folder beside the download folder, and on a file system of
    // its own (the runtime folder is in memory).
    pelmora_test::TempFolder memory("/dev/shm");
    for (const std::string& folder : {temp.File("tmp"), memory.Path()}) {
        SCOPED_TRACE(folder);
        struct stat here {}, there {};
        if (::stat(folder.c_str(), &here) != 0 || ::stat(temp.Path().c_str(), &there) != 0 ||
            (folder == memory.Path() && here.st_dev == there.st_dev))
            continue;
        g_strTempDir = plat::Utf8ToWide(folder + "/");
        const std::string downloads = temp.File("Downloads");
        fs::remove_all(downloads);
        fs::create_directories(downloads);
        const std::string users = downloads + "/" + name;
        WriteAll(users, "the user's own package");
        opened.clear();
        WriteAll(temp.File("status"), "Package: pelmora\nStatus: install ok installed\nVersion: 2.1~beta\n");

        CDownloadFile refused(HWND{});
        refused.SetAnnouncedVersion(L"2.2");
        EXPECT_EQ(refused.DownloadFile(L"Upgrade", url + L"?damage=flip", L"", W(users), L"", L"", L"", L"", L""),
                  kDownloadFailed);
        EXPECT_EQ(refused.FailureReason(), L"the signature does not match the file");
        EXPECT_EQ(ReadAll(users), "the user's own package");
        EXPECT_TRUE(opened.empty());
        EXPECT_TRUE(fs::is_empty(folder)) << "the refused file is gone";

        CDownloadFile accepted(HWND{});
        accepted.SetAnnouncedVersion(L"2.2");
        EXPECT_EQ(accepted.DownloadFile(L"Upgrade", url, L"", W(users), L"", L"", L"", L"", L""), kDownloadOk)
            << plat::WideToUtf8(accepted.FailureReason());
        const std::string beside = downloads + "/pelmora_2.2_" + Arch() + "-2.deb";
        EXPECT_EQ(ReadAll(users), "the user's own package");
        EXPECT_EQ(ReadAll(beside), published);
        EXPECT_EQ(opened, std::vector<std::wstring>{W(beside)});
        EXPECT_EQ(accepted.Destination(), W(beside));
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

// The upgrade the service offers at start, answered Yes in its box as the
// user does, while the desktop's download folder is missing, refuses every
// write (root's too) or cannot be made: the verified package is never deleted
// nor called refused. A missing folder is made; otherwise the package is kept
// in the client's data folder, installed from there, and the box says where.
class UpgradeOfferTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        SetKeyValue(L"ResolverListUrl", L"");
        SetKeyValue(L"DefaultApiServer", W(service.HttpBase()));
        SetKeyValue(kPackageVerifyKeySetting, plat::Utf8ToWide(key));
        savedData_ = g_strDataDir;
        g_strDataDir = temp.WFile("data/");
        fs::create_directories(temp.File("data"));
    }
    void TearDown() override {
        plat::headless::SetIdleHook(nullptr);
        CMainDialog::RestartAfterExit(false);
        UI::VelourUI::SetMainWnd(nullptr);
        g_strDataDir = savedData_;
        fs::remove(temp.File("xdg/user-dirs.dirs"));
        g_reload_user_special_dirs_cache();
        SetPackageServiceBus("");
        DialogTest::TearDown();
    }
    // The desktop's download folder, as xdg-user-dirs names it.
    void DownloadFolderIs(const std::string& folder) {
        fs::create_directories(temp.File("xdg"));
        WriteAll(temp.File("xdg/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"" + folder + "\"\n");
        g_reload_user_special_dirs_cache();
    }
    void Announce(const std::wstring& url) {
        const std::string xml = "<root result=\"0\" version=\"2.2\" force=\"0\" url=\"" + plat::WideToUtf8(url) + "\"/>";
        gchar* escaped = g_uri_escape_string(xml.c_str(), nullptr, FALSE);
        std::string body;
        EXPECT_EQ(HttpRequest(service.HttpBase() + "/_test/reply?name=Upgrade&xml=" + escaped, body,
                              HTTP_MODE_POST_QUERY, 10),
                  200);
        g_free(escaped);
    }
    struct Outcome {
        std::wstring words, command;
    };
    // Runs the client's main window as the client does; its start-up offers
    // the upgrade, which is answered by a click on Yes. The box that ends the
    // upgrade is read and closed, and the client asked to end (Exit) when
    // the upgrade did not end it.
    Outcome OfferAnsweredYes() {
        Outcome outcome;
        bool asked = false, told = false, late = false;
        std::set<HWND> seen;
        CMainDialog main;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        plat::headless::SetIdleHook([&] {
            // Bounded only to catch a hang: everything is closed.
            late = late || std::chrono::steady_clock::now() > until;
            for (const auto& [hwnd, window] : UI::CVelourWindow::s_mapWndHost) {
                auto* box = dynamic_cast<UI::CVelourMessageBox*>(window);
                if (box == nullptr || !::IsWindow(hwnd) || !::IsWindowVisible(hwnd) || seen.count(hwnd) != 0)
                    continue;
                if (!box->IsInitDialogFinish()) {
                    ::PostThreadMessage(::GetCurrentThreadId(), WM_NULL, 0, 0);
                    continue;
                }
                seen.insert(hwnd);
                const std::wstring text = box->GetChildById(UI::CVelourMessageBox::ID_TEXT)->GetText();
                if (!asked && !late && text == UI::VelourUI::GetString(L"IDS_ASK_UPGRADE")) {
                    asked = true;
                    UI::CVelourView* yes = box->GetChildById(6);
                    RECT frame{};
                    ::GetWindowRect(hwnd, &frame);
                    const UI::CRect r = yes->GetRect();
                    plat::headless::Click(plat::headless::Button::Left, frame.left + r.left + r.Width() / 2,
                                          frame.top + r.top + r.Height() / 2);
                    continue;
                }
                if (!late) {
                    outcome.words = text;
                    if (UI::CVelourView* field = box->GetChildById(UI::CVelourMessageBox::ID_EDIT);
                        field && field->IsVisible())
                        outcome.command = field->GetText();
                    told = true;
                }
                ::PostMessage(hwnd, WM_CLOSE, 0, 0);
            }
            if ((told || late) && ::IsWindow(main.GetHWND()) && seen.count(main.GetHWND()) == 0) {
                // Once the box is gone, as the user's Exit.
                bool boxUp = false;
                for (const auto& [hwnd, window] : UI::CVelourWindow::s_mapWndHost)
                    boxUp = boxUp || (dynamic_cast<UI::CVelourMessageBox*>(window) && ::IsWindow(hwnd));
                if (!boxUp) {
                    seen.insert(main.GetHWND());
                    ::PostMessage(main.GetHWND(), WM_COMMAND, 100, 0);
                }
            }
        });
        UI::VelourUI::SetMainWnd(&main);
        main.DoModal(nullptr);
        UI::VelourUI::SetMainWnd(nullptr);
        // The quit the window's end posts is for the program's own loop,
        // which a test has none of.
        for (MSG m; ::PeekMessage(&m, HWND(), 0, 0, PM_REMOVE);)
            if (m.message != WM_QUIT) ::DispatchMessage(&m);
        plat::headless::SetIdleHook(nullptr);
        EXPECT_FALSE(late) << "the upgrade did not end in time";
        EXPECT_TRUE(asked);
        EXPECT_TRUE(told) << "no box ended the upgrade";
        return outcome;
    }
    std::wstring savedData_;
};

TEST_F(UpgradeOfferTest, AVerifiedUpgradeIsKeptAndToldWhereWhenTheDownloadFolderCannotTakeIt) {
    PrivateBus bus;
    SetPackageServiceBus(bus.Address());
    StandinPackageKit standin(bus.Address(), {});
    const std::string name = "pelmora_2.2_" + Arch() + ".deb";
    Announce(PublishPackage("pelmora", "2.2", Arch()));
    const std::string published = ReadAll(temp.File(name));
    WriteAll(temp.File("plain-file"), "not a folder");
    const std::string kept = temp.File("data/download/" + name);
    std::string installed = plat::WideToUtf8(UI::VelourUI::GetString(L"IDS_UPGRADE_INSTALLED"));
    installed.replace(installed.find("%s"), 2, "2.2");
    enum class Folder { Missing, ReadOnly, CannotBeMade };
    struct Case {
        const char* name;
        Folder folder;
        bool installs;
    } cases[] = {
        {"missing", Folder::Missing, true},
        {"read-only", Folder::ReadOnly, true},
        {"cannot be made", Folder::CannotBeMade, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(temp.File("status"), "Package: pelmora\nStatus: install ok installed\nVersion: 2.1~beta\n");
        standin.RecordInstallsIn(temp.File("status"));
        standin.Refuse(!c.installs);
        fs::remove_all(temp.File("data/download"));
        fs::remove_all(temp.File("home"));
        std::string folder = temp.File("home/Downloads");
        std::string why;
        std::unique_ptr<pelmora_test::WriteLock> lock;
        if (c.folder == Folder::ReadOnly) {
            fs::create_directories(folder);
            if (::geteuid() == 0) {
                // Root writes past the mode bits, not past the immutable flag.
                lock = std::make_unique<pelmora_test::WriteLock>(std::vector<std::string>{folder});
                if (!lock->Ok()) {
                    ADD_FAILURE() << "the immutable flag could not be set on " << folder;
                    continue;
                }
                why = std::strerror(EPERM);
            } else {
                ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
                why = std::strerror(EACCES);
            }
        } else if (c.folder == Folder::CannotBeMade) {
            folder = temp.File("plain-file/Downloads");
            why = std::strerror(ENOTDIR);
        }
        DownloadFolderIs(folder);
        const Outcome outcome = OfferAnsweredYes();
        lock.reset();
        const std::string words = plat::WideToUtf8(outcome.words);
        EXPECT_EQ(words.find("refused"), std::string::npos) << words;
        EXPECT_EQ(InstalledPackageVersion("pelmora"), c.installs ? "2.2" : "2.1~beta");
        if (c.folder == Folder::Missing) {
            // Made as the desktop makes it, and the package in it.
            struct stat st {};
            if (::stat(folder.c_str(), &st) != 0) {
                ADD_FAILURE() << folder << " was not made";
                continue;
            }
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            const mode_t mask = ::umask(0);
            ::umask(mask);
            EXPECT_EQ(st.st_mode & 0777, 0755 & ~mask);
            EXPECT_EQ(ReadAll(folder + "/" + name), published);
            EXPECT_FALSE(fs::exists(kept));
            EXPECT_EQ(words, installed);
            continue;
        }
        // Kept in the client's data folder, and said so with the reason.
        EXPECT_EQ(ReadAll(kept), published);
        EXPECT_FALSE(fs::exists(folder + "/" + name));
        const std::string elsewhere =
            plat::WideToUtf8(FormatValues(L"IDS_UPGRADE_KEPT_ELSEWHERE", {W(folder), W(why), W(kept)}));
        EXPECT_NE(words.find(elsewhere), std::string::npos) << words;
        if (c.installs) {
            EXPECT_EQ(words.rfind(installed + " ", 0), 0u) << words;
        } else {
            // Not installed: the command installs it from where it is.
            EXPECT_EQ(outcome.command, UpgradeCommand(W(kept)));
        }
        if (c.folder == Folder::ReadOnly) ::chmod(folder.c_str(), 0755);
    }
}

// The upgrade, answered Yes in its box as the user does, while the client's
// private folder that it is fetched into is full (a small package, which
// fails only when its last bytes go out, and one larger than the room left)
// or takes no new file: the box says which file or folder could not be
// written and the system's reason, and nothing is installed.
TEST_F(UpgradeOfferTest, ADownloadWhoseFileCannotBeWrittenSaysWhereAndWhy) {
    PrivateBus bus;
    SetPackageServiceBus(bus.Address());
    StandinPackageKit standin(bus.Address(), {});
    DownloadFolderIs(temp.File("home/Downloads"));
    const std::string privateFolder = temp.File("tmp");  // the fixture's g_strTempDir
    struct Case {
        const char* name;
        size_t payload;
        bool full;
    } cases[] = {
        {"full, a small package", 0, true},
        {"full, a large package", 512 * 1024, true},
        {"taking no new file", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(temp.File("status"), "Package: pelmora\nStatus: install ok installed\nVersion: 2.1~beta\n");
        standin.RecordInstallsIn(temp.File("status"));
        Announce(PublishPackage("pelmora", "2.2", Arch(), c.payload));
        std::unique_ptr<pelmora_test::FullDisk> disk;
        std::unique_ptr<pelmora_test::WriteLock> lock;
        std::string why;
        if (c.full) {
            disk = std::make_unique<pelmora_test::FullDisk>(privateFolder);
            if (!disk->Ok()) GTEST_SKIP() << "mounting a small file system needs root";
            ASSERT_TRUE(disk->Fill());
            why = std::strerror(ENOSPC);
        } else if (::geteuid() == 0) {
            // Root writes past the mode bits, not past the immutable flag.
            lock = std::make_unique<pelmora_test::WriteLock>(std::vector<std::string>{privateFolder});
            ASSERT_TRUE(lock->Ok()) << "the immutable flag could not be set on " << privateFolder;
            why = std::strerror(EPERM);
        } else {
            ASSERT_EQ(::chmod(privateFolder.c_str(), 0555), 0);
            why = std::strerror(EACCES);
        }
        const Outcome outcome = OfferAnsweredYes();
        disk.reset();
        lock.reset();
        ::chmod(privateFolder.c_str(), 0700);
        const std::string words = plat::WideToUtf8(outcome.words);
        EXPECT_NE(words.find(privateFolder), std::string::npos) << words;
        EXPECT_NE(words.find(why), std::string::npos) << words;
        EXPECT_EQ(words.find("refused"), std::string::npos) << words;
        EXPECT_EQ(InstalledPackageVersion("pelmora"), "2.1~beta");
        EXPECT_FALSE(fs::exists(temp.File("home/Downloads/pelmora_2.2_" + Arch() + ".deb")));
    }
}

TEST_F(DialogTest, SettingsSaveTheObfuscationMode) {
    g_nObscureMode = 1;
    Scripted<CSettingDialog> dialog;
    size_t options = 0;
    int shown = -1;
    std::vector<std::wstring> drivers;
    bool driverChoosable = true;
    dialog.script = [&](Scripted<CSettingDialog>& d) {
        auto* list = dynamic_cast<UI::CVelourComboBox*>(d.GetChildById(100003));
        ASSERT_NE(list, nullptr);
        options = list->GetContent().size();
        shown = list->GetCurSel();
        // The network driver is only said: its one entry, greyed.
        auto* drive = dynamic_cast<UI::CVelourComboBox*>(d.GetChildById(100006));
        ASSERT_NE(drive, nullptr);
        drivers = drive->GetContent();
        if (drive->GetCurSel() != 0) drivers.clear();
        driverChoosable = drive->IsEnable() != FALSE;
        list->SetCurSel(2);
        Command(d, 100007);
    };
    EXPECT_EQ(dialog.DoModal(HWND{}), 1);
    EXPECT_EQ(options, 3u);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(drivers, SplitOptions(UI::VelourUI::GetString(L"IDS_DRIVE_MODE_OPT")));
    EXPECT_EQ(drivers.size(), 1u);
    EXPECT_FALSE(driverChoosable);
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

TEST_F(DialogTest, AboutShowsItsLinesAndTheEnginesVersions) {
    SetKeyValue(kSupportEmailKey, L"help@example.org");
    // The engines' programs are linked beside the built client.
    const std::wstring savedModule = g_strModuleDir;
    g_strModuleDir = W(std::string(VELOUR_BINARY_DIR) + "/bin/");
    // This machine's dpkg database, not the fixture's record of the client.
    SetDpkgAdminDir("");
    Scripted<CAboutDialog> dialog;
    std::vector<std::wstring> lines;
    dialog.script = [&](Scripted<CAboutDialog>& d) {
        for (int32_t id = 101; id <= 105; ++id) lines.push_back(d.GetChildById(id)->GetText());
        d.EndDialog(1);
    };
    dialog.DoModal(HWND{});
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], L"Version: V2.1 Beta");
    EXPECT_EQ(lines[1], L"Released: 2019-10-05");
    EXPECT_EQ(lines[2], L"E-mail: help@example.org");
    EXPECT_EQ(lines[3], std::wstring(L"Home page: ") + kHomePage);
    // The engines' programs beside the client are Debian's.
    EXPECT_EQ(lines[4], L"Engines: " + EngineVersionsText(g_strModuleDir));
    for (const wchar_t* package : {L"Engines: shadowsocks-libev ", L", simple-obfs ", L", privoxy "})
        EXPECT_NE(lines[4].find(package), std::wstring::npos) << plat::WideToUtf8(lines[4]);
    g_strModuleDir = savedModule;
    SetDpkgAdminDir(temp.Path());
}

// ---------------------------------------------------------------------------
// Panels and progress views

TEST(ScoreGauge, BandsDigitsAndCells) {
    struct Case {
        int32_t score;
        int band, digits;
    } cases[] = {{0, 0, 1}, {9, 0, 1}, {10, 0, 2}, {59, 0, 2}, {60, 1, 2},
                 {79, 1, 2}, {80, 2, 2}, {99, 2, 2}, {100, 2, 3}};
    const RECT rect{0, 0, 120, 120};
    for (const Case& c : cases) {
        const ScoreLayout layout = LayOutScore(c.score, rect);
        EXPECT_EQ(layout.band, c.band) << c.score;
        EXPECT_EQ(layout.digits, c.digits) << c.score;
        EXPECT_EQ(layout.sweep, c.score * 360 / 100) << c.score;
        EXPECT_EQ(layout.firstLeft, (104 - c.digits * 11) / 2 + 8 + 2) << c.score;
        EXPECT_EQ(layout.top, (104 - 15) / 2 + 8 + 1) << c.score;
    }
}

// The panels on a small layout of their own (no main window: the node
// layout's mirrors are absent and skipped).
class PanelTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        fs::remove(temp.File("res/" + plat::WideToUtf8(UI::CResourceManager::GetModuleName())));
        const std::string app = temp.File("res/" + plat::WideToUtf8(UI::CResourceManager::GetModuleName()));
        fs::create_directories(app + "/layout");
        for (const char* dir : {"image", "string", "value"})
            fs::create_directory_symlink(std::string(VELOUR_SOURCE_DIR) + "/res/Pelmora/" + dir, app + "/" + dir);
        // The panels as the main window's layout declares them.
        std::string main = ReadAll(std::string(VELOUR_SOURCE_DIR) + "/res/Pelmora/layout/MainDialog.xml");
        WriteAll(app + "/layout/MainDialog.xml", main);
        Reload();
        UI::VelourUI::SetAppConfig(L"StringLanguage", L"en");
        dialog = new UI::CVelourDialog(L"MainDialog.xml");
        ASSERT_TRUE(dialog->Create(HWND(), WS_POPUP));
        Pump();
    }
    void TearDown() override {
        if (dialog && ::IsWindow(dialog->GetHWND())) ::DestroyWindow(dialog->GetHWND());
        Pump();
        DialogTest::TearDown();
    }
    static void Pump() {
        MSG m;
        while (::PeekMessage(&m, HWND(), 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&m);
            ::DispatchMessage(&m);
        }
    }
    template <class T>
    T* View(int32_t id) {
        return dynamic_cast<T*>(dialog->GetChildById(id));
    }
    UI::CVelourDialog* dialog = nullptr;
};

TEST_F(PanelTest, PromptShowsOnlyTheButtonsWithTextAndTheirCode) {
    auto* prompt = View<CMainPromptPanel>(2012);
    ASSERT_NE(prompt, nullptr);
    prompt->ShowPrompt(L"No node", L"Reload", L"", REASON_NO_NODE, L"info.png");
    EXPECT_TRUE(prompt->IsVisible());
    UI::CVelourView* action = prompt->GetChildById(100003);
    UI::CVelourView* second = prompt->GetChildById(100002);
    EXPECT_TRUE(action->IsVisible());
    EXPECT_FALSE(second->IsVisible());
    EXPECT_EQ(action->GetChildById(100001)->GetText(), L"Reload");
    EXPECT_EQ(action->GetLongAttribute(L"Code"), REASON_NO_NODE);
    EXPECT_EQ(prompt->GetChildById(100004)->GetText(), L"No node");
    // The next prompt replaces texts and codes.
    prompt->ShowPrompt(L"Arrears", L"", L"Close", RESULT_ARREARAGE, L"info.png");
    EXPECT_FALSE(action->IsVisible());
    EXPECT_TRUE(second->IsVisible());
    EXPECT_EQ(second->GetLongAttribute(L"Code"), RESULT_ARREARAGE);
    // Closing in whole-system mode hides it and shows the mode chooser.
    g_bGlobalProxy = true;
    dialog->GetChildById(2009)->SetVisible(FALSE);
    prompt->OnPromptClose(0, 0, 0);
    EXPECT_FALSE(prompt->IsVisible());
    EXPECT_TRUE(dialog->GetChildById(2009)->IsVisible());
}

// A status that does not fit the bar ends in an ellipsis, with the whole
// line as its tip; one that fits is shown as it is.
TEST_F(PanelTest, AStatusTooLongForTheBarEndsInAnEllipsis) {
    auto* bar = View<CStatusBarPanel>(2016);
    ASSERT_NE(bar, nullptr);
    auto* text = dynamic_cast<UI::CVelourTextView*>(bar->GetChildById(120603));
    ASSERT_NE(text, nullptr);
    const std::wstring slow = UI::VelourUI::GetString(L"IDS_SERVICE_SLOW");
    // As narrow as the bar is beside the main window's buttons.
    UI::CRect narrow = text->GetRect();
    narrow.right = narrow.left + 120;
    text->SetRect(narrow);
    bar->SetStatusText(slow);
    const std::wstring shown = text->GetShowText();
    EXPECT_LT(shown.size(), slow.size()) << plat::WideToUtf8(shown);
    EXPECT_TRUE(shown.ends_with(L"...")) << plat::WideToUtf8(shown);
    EXPECT_EQ(text->GetTips(), slow);
    bar->SetStatusText(L"Ready");
    EXPECT_EQ(text->GetShowText(), L"Ready");
}

// The account's problems open the account dialogs or the live chat, then
// the prompt closes.
TEST_F(PanelTest, AccountPromptsOpenTheirDialogs) {
    const std::string layouts = temp.File("res/" + plat::WideToUtf8(UI::CResourceManager::GetModuleName()) + "/layout/");
    for (const char* name : {"SetPwdDialog.xml", "BindPhone.xml", "LiveChatDialog.xml"})
        WriteAll(layouts + name, ReadAll(std::string(VELOUR_SOURCE_DIR) + "/res/Pelmora/layout/" + name));
    auto* prompt = View<CMainPromptPanel>(2012);
    auto* support = View<CSupportPanel>(2014);
    ASSERT_TRUE(prompt && support);
    // The dialogs of a class that are open now.
    auto openDialogs = [](auto* sample) {
        using T = std::remove_pointer_t<decltype(sample)>;
        std::vector<T*> found;
        for (HWND hwnd : plat::EnumTopLevelWindows())
            if (auto* dialog = dynamic_cast<T*>(UI::CVelourWindow::FromHandle(hwnd)))
                if (::IsWindowVisible(hwnd)) found.push_back(dialog);
        return found;
    };
    struct Case {
        int32_t code;
        const char* dialog;
    } cases[] = {{RESULT_OCCUPIED, "password"},
                 {RESULT_UNVERIFIED_PHONE, "phone"},
                 {RESULT_ACCOUNT_ABNORMAL, "chat"},
                 {RESULT_DISABLED, "chat"}};
    g_bGlobalProxy = true;
    for (const Case& c : cases) {
        prompt->ShowPrompt(L"Account", L"Fix", L"", c.code, L"info.png");
        UI::CVelourView* action = prompt->GetChildById(100003);
        std::string seen;
        size_t chatsAfterSecondClick = 0;
        plat::headless::SetIdleHook([&] {
            if (!seen.empty()) return;
            UI::CVelourDialog* shown = nullptr;
            if (auto d = openDialogs(static_cast<CSetPwdDialog*>(nullptr)); !d.empty()) {
                seen = "password";
                shown = d.front();
            } else if (auto d = openDialogs(static_cast<CBindPhoneDlg*>(nullptr)); !d.empty()) {
                seen = "phone";
                shown = d.front();
            } else if (auto d = openDialogs(static_cast<CLiveChatDialog*>(nullptr)); !d.empty()) {
                seen = "chat";
                shown = d.front();
                EXPECT_EQ(support->OpenChat(), d.front());
                // A second click only brings the open chat to the front.
                support->OnLiveChat(0, 120401, 0);
                chatsAfterSecondClick = openDialogs(static_cast<CLiveChatDialog*>(nullptr)).size();
            }
            if (shown) ::PostMessage(shown->GetHWND(), WM_CLOSE, 0, 0);
        });
        prompt->OnPromptAction(0, 100003, reinterpret_cast<LPARAM>(action));
        plat::headless::SetIdleHook(nullptr);
        EXPECT_EQ(seen, c.dialog) << c.code;
        EXPECT_FALSE(prompt->IsVisible()) << c.code;
        if (seen == "chat") {
            EXPECT_EQ(chatsAfterSecondClick, 1u);
            EXPECT_EQ(support->OpenChat(), nullptr);
        }
    }
}

// A missing program's prompt names it and its Debian package; the repair
// asks the package service for exactly that package and looks again. Without
// the service the prompt gives the apt command instead.
TEST_F(PanelTest, AMissingProgramIsInstalledThroughThePackageService) {
    PrivateBus bus;
    SetPackageServiceBus(bus.Address());
    const std::wstring savedModule = g_strModuleDir;
    g_strModuleDir = temp.WFile("program/");
    // The installed client's links to the outside programs, whose programs
    // are gone.
    for (const char* program : {"obscure/ss-local", "obscure/ss-tunnel", "proxy/privoxy"}) {
        fs::create_directories(fs::path(temp.File("program/") + program).parent_path());
        fs::create_symlink(temp.File("usr/") + program, temp.File("program/") + program);
    }
    // The message, the program, its package and the command, in full.
    std::wstring line = PromptDetail(REASON_KERNEL_MISSING, L"a program of the client is missing");
    EXPECT_EQ(line, L"a program of the client is missing. Program: ss-local, ss-tunnel (Debian package "
                    L"shadowsocks-libev). Install it with: sudo apt install shadowsocks-libev");
    // The client's own file: only its package file brings it back. Where
    // that file is in none of the user's folders, the command alone would
    // fail: the user reads where it was looked for and where to put it.
    {
        const std::string file = "pelmora_2.1~beta_" + Arch() + ".deb";
        std::vector<std::wstring> folders = ClientPackageFolders();
        std::erase(folders, std::wstring());
        ASSERT_GE(folders.size(), 2u);
        ASSERT_TRUE(FindClientPackageFile(file, folders).empty()) << "a package file lies in the user's folders";
        std::wstring looked;
        for (const std::wstring& folder : folders) looked += (looked.empty() ? L"" : L", ") + folder;
        EXPECT_EQ(PromptDetail(REASON_SSTAP_MISSING, L"tun2socks is missing."),
                  L"tun2socks is missing. The client's own file tun2socks is missing: only the client's package "
                  L"brings it back, installed again from its file (no package source has it): " +
                      plat::Utf8ToWide(file) + L" was found in none of " + looked +
                      L". Download that file (this very version) into " + folders.front() +
                      L" again, then run: sudo apt install --reinstall " + folders.front() + L"/" +
                      plat::Utf8ToWide(file));
    }
    {
        StandinPackageKit standin(bus.Address(), {{"privoxy", false}});
        line = PromptDetail(REASON_PROXY_MISSING, L"The proxy is missing.");
        EXPECT_EQ(line, L"The proxy is missing. Program: privoxy (Debian package privoxy). "
                        L"Install it with: sudo apt install privoxy");
        // Installed, but still not found where the engine looks.
        EXPECT_EQ(RepairMissingPrograms(REASON_PROXY_MISSING),
                  L"privoxy could not be installed. Install it with: sudo apt install privoxy");
        EXPECT_EQ(standin.Calls().back(), "InstallPackages 2 privoxy;1.0;amd64;debian");
        fs::create_directories(temp.File("usr/proxy"));
        WriteAll(temp.File("usr/proxy/privoxy"), "#!/bin/sh\n");
        fs::permissions(temp.File("usr/proxy/privoxy"), fs::perms::owner_all);
        EXPECT_EQ(RepairMissingPrograms(REASON_PROXY_MISSING), L"privoxy is installed; connect again.");
        for (const std::string& call : standin.Calls()) EXPECT_EQ(call.find("shadowsocks"), std::string::npos);
    }
    EXPECT_EQ(RepairMissingPrograms(REASON_PROXY_MISSING),
              L"The desktop's package service (PackageKit) is not available. Install it with: sudo apt install privoxy");
    EXPECT_EQ(RepairMissingPrograms(REASON_NO_NODE), L"");
    // Installed, yet its program is gone, and apt's reinstall through the
    // helper did not bring it back: the truth and the command, not a failed
    // install.
    fs::remove(temp.File("usr/proxy/privoxy"));
    WriteAll(temp.File("status"), "Package: pelmora\nStatus: install ok installed\nVersion: 2.1~beta\n\n"
                                  "Package: privoxy\nStatus: install ok installed\nVersion: 3.0.34-3\n");
    std::vector<std::wstring> helper;
    SetNetCommandRunner([&helper](const std::vector<std::wstring>& command) {
        helper = command;
        return std::wstring(L"E: Unable to fetch some archives\nerror: /usr/bin/apt-get failed\n");
    });
    EXPECT_EQ(RepairMissingPrograms(REASON_PROXY_MISSING),
              L"privoxy is missing although privoxy is installed; reinstall it with: sudo apt install --reinstall privoxy");
    SetNetCommandRunner(nullptr);
    ASSERT_EQ(helper.size(), 4u);
    EXPECT_EQ(helper[2], L"reinstall");
    EXPECT_EQ(helper[3], L"privoxy");
    g_strModuleDir = savedModule;
    SetPackageServiceBus("");
}

// A program of the connection that is there but does not come up is named
// in the prompt with why.
TEST_F(PanelTest, AProgramThatDidNotStartIsNamedWithWhy) {
    auto failure = [](ProgramFailure::Kind kind, const std::wstring& program, int error, int status,
                      const std::wstring& lastLine, int32_t port, int waitedMs) {
        ProgramFailure f;
        f.kind = kind;
        f.program = program;
        f.error = error;
        f.status = status;
        f.lastLine = lastLine;
        f.port = port;
        f.waitedMs = waitedMs;
        return f;
    };
    const std::wstring socks = L"/usr/lib/pelmora/obscure/ss-local";
    struct Case {
        ProgramFailure failure;
        const wchar_t* line;
    } cases[] = {
        {failure(ProgramFailure::CannotRun, socks, EACCES, 0, L"", 0, 0),
         L"a program of the connection did not start. /usr/lib/pelmora/obscure/ss-local is not executable."},
        {failure(ProgramFailure::CannotRun, socks, ENOEXEC, 0, L"", 0, 0),
         L"a program of the connection did not start. /usr/lib/pelmora/obscure/ss-local cannot be run: Exec format "
         L"error."},
        {failure(ProgramFailure::Exited, socks, 0, 3, L"bad config: invalid method", 0, 0),
         L"a program of the connection did not start. /usr/lib/pelmora/obscure/ss-local exited at once with status 3: "
         L"bad config: invalid method"},
        {failure(ProgramFailure::Exited, socks, 0, 1, L"", 0, 0),
         L"a program of the connection did not start. /usr/lib/pelmora/obscure/ss-local exited at once with status 1 "
         L"and said nothing."},
        {failure(ProgramFailure::PortTaken, socks, 0, 1, L"", 8010, 0),
         L"a program of the connection did not start. /usr/lib/pelmora/obscure/ss-local could not listen on port "
         L"8010: another program uses it."},
        {failure(ProgramFailure::NoPort, socks, 0, 0, L"", 1080, 5000),
         L"a program of the connection did not start. /usr/lib/pelmora/obscure/ss-local did not open port 1080 "
         L"within 5 seconds."},
    };
    const std::wstring message = UI::VelourUI::GetString(GetConnectReasonText(REASON_PROGRAM_FAILED).message.c_str());
    for (const Case& c : cases) {
        SetProgramFailure(c.failure);
        EXPECT_EQ(PromptDetail(REASON_PROGRAM_FAILED, message), c.line);
    }
    // The obfuscation client's failure keeps its own text and action, with why.
    SetProgramFailure(failure(ProgramFailure::Exited, L"/usr/lib/pelmora/obscure/obfs-local", 0, 2, L"unknown obfs", 0, 0));
    EXPECT_EQ(PromptDetail(REASON_OBFS_FAILED, L"the obfuscation failed"),
              L"the obfuscation failed. /usr/lib/pelmora/obscure/obfs-local exited at once with status 2: unknown obfs");
    SetProgramFailure(ProgramFailure());
    EXPECT_EQ(PromptDetail(REASON_OBFS_FAILED, L"the obfuscation failed"), L"the obfuscation failed");
    // Ended while the connection ran: not "at once", a signal by its name,
    // and an output closed without an end seen has no status to give.
    struct Running {
        int status, signal;
        const wchar_t* lastLine;
        const wchar_t* line;
    } running[] = {
        {7, 0, L"listener lost", L"a program of the connection was ended. /usr/lib/pelmora/obscure/ss-local ended with "
                                 L"status 7: listener lost"},
        {0, 0, L"", L"a program of the connection was ended. /usr/lib/pelmora/obscure/ss-local ended with status 0 and "
                    L"said nothing."},
        {137, 9, L"", L"a program of the connection was ended. /usr/lib/pelmora/obscure/ss-local was ended by signal 9 "
                      L"(SIGKILL)."},
        {-1, 0, L"", L"a program of the connection was ended. /usr/lib/pelmora/obscure/ss-local closed its output and "
                     L"was stopped."},
    };
    const std::wstring ended = UI::VelourUI::GetString(GetConnectReasonText(REASON_PROCESS_KILLED).message.c_str());
    for (const Running& r : running) {
        ProgramFailure f = failure(ProgramFailure::Exited, socks, 0, r.status, r.lastLine, 0, 0);
        f.signal = r.signal;
        f.whileRunning = true;
        SetProgramFailure(f);
        EXPECT_EQ(PromptDetail(REASON_PROCESS_KILLED, ended), r.line);
    }
    // A signal at once is named the same way.
    ProgramFailure killed = failure(ProgramFailure::Exited, socks, 0, 143, L"", 0, 0);
    killed.signal = SIGTERM;
    SetProgramFailure(killed);
    EXPECT_EQ(PromptDetail(REASON_PROGRAM_FAILED, message),
              L"a program of the connection did not start. /usr/lib/pelmora/obscure/ss-local was ended by signal 15 "
              L"(SIGTERM).");
    SetProgramFailure(ProgramFailure());
    EXPECT_EQ(PromptDetail(REASON_PROCESS_KILLED, ended), ended);
}

// A missing auto-config template is named by its whole path, with the
// client's own package as its repair; the bar stays on "Connected".
TEST_F(PanelTest, AMissingAutoConfigTemplateIsNamedWithItsRepair) {
    const std::wstring savedModule = g_strModuleDir;
    g_strModuleDir = temp.WFile("program/");
    fs::create_directories(temp.File("program/proxy"));
    const ConnectReasonText ids = GetConnectReasonText(REASON_PAC_MISSING);
    EXPECT_EQ(ids.prefix, L"IDS_CONNECTED");
    EXPECT_EQ(ids.action, L"IDS_APP_RELOAD");
    const std::wstring line = PromptDetail(REASON_PAC_MISSING, UI::VelourUI::GetString(ids.message.c_str()));
    EXPECT_EQ(line.find(L"could not be set"), std::wstring::npos) << plat::WideToUtf8(line);
    EXPECT_NE(line.find(L"the installed file " + temp.WFile("program/proxy/proxy.pac") + L" is missing"),
              std::wstring::npos)
        << plat::WideToUtf8(line);
    EXPECT_NE(line.find(L"sudo apt install --reinstall"), std::wstring::npos) << plat::WideToUtf8(line);
    // Emptied, it is named as such, with the same repair.
    WriteAll(temp.File("program/proxy/proxy.pac"), "");
    const std::wstring empty =
        PromptDetail(REASON_PAC_EMPTY, UI::VelourUI::GetString(GetConnectReasonText(REASON_PAC_EMPTY).message.c_str()));
    EXPECT_NE(empty.find(L"the installed file " + temp.WFile("program/proxy/proxy.pac") + L" is empty"),
              std::wstring::npos)
        << plat::WideToUtf8(empty);
    EXPECT_NE(empty.find(L"sudo apt install --reinstall"), std::wstring::npos) << plat::WideToUtf8(empty);
    // It is there, only empty: nothing calls it missing.
    EXPECT_EQ(empty.find(L"missing"), std::wstring::npos) << plat::WideToUtf8(empty);
    // Once it is back, the repair has nothing to say about it.
    WriteAll(temp.File("program/proxy/proxy.pac"), "function FindProxyForURL(u, h) { return \"__PROXY__\"; }");
    EXPECT_TRUE(MissingPrograms(*ProgramRepairFor(REASON_PAC_MISSING), g_strModuleDir).empty());
    g_strModuleDir = savedModule;
}

// The TUN repair asks the privileged helper for the client's device and says
// why when it cannot be made.
TEST_F(PanelTest, TheTunDeviceIsMadeThroughTheHelper) {
    const std::wstring savedModule = g_strModuleDir;
    const std::string savedNet = GetNetSystemSources().sysClassNet;
    g_strModuleDir = L"/opt/pelmora/";
    GetNetSystemSources().sysClassNet = temp.File("net");
    std::vector<std::vector<std::wstring>> commands;
    bool grant = true;
    SetNetCommandRunner([&](const std::vector<std::wstring>& command) -> std::wstring {
        commands.push_back(command);
        if (!grant) return L"";
        fs::create_directories(temp.File("net/pelmora0"));
        WriteAll(temp.File("net/pelmora0/tun_flags"), "0x1001\n");
        WriteAll(temp.File("net/pelmora0/owner"), std::to_string(::getuid()) + "\n");
        return L"ok\n";
    });
    EXPECT_EQ(RepairTunDevice(), L"The network device is ready; connect again.");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], (std::vector<std::wstring>{L"/usr/bin/pkexec", L"/opt/pelmora/pelmora-net-helper",
                                                      L"tun-add", L"pelmora0"}));
    // Refused: the reason of this machine, never the success text.
    grant = false;
    fs::remove_all(temp.File("net/pelmora0"));
    const std::wstring refused = RepairTunDevice();
    EXPECT_NE(refused, L"The network device is ready; connect again.");
    EXPECT_FALSE(refused.empty());
    EXPECT_EQ(commands.size(), 2u);
    SetNetCommandRunner(nullptr);
    GetNetSystemSources().sysClassNet = savedNet;
    g_strModuleDir = savedModule;
}

// The activation prompt's action asks whether to send the mail again, then
// the prompt closes (it never just shows itself again).
TEST_F(PanelTest, TheActivationPromptOffersTheMail) {
    auto* prompt = View<CMainPromptPanel>(2012);
    ASSERT_NE(prompt, nullptr);
    g_bGlobalProxy = true;
    prompt->ShowPrompt(L"Not activated", L"Send again", L"", RESULT_NOT_ACTIVATED, L"info.png");
    int boxes = 0;
    plat::headless::SetIdleHook([&] {
        for (HWND hwnd : plat::EnumTopLevelWindows())
            if (dynamic_cast<UI::CVelourMessageBox*>(UI::CVelourWindow::FromHandle(hwnd)) && ::IsWindowVisible(hwnd)) {
                ++boxes;
                ::PostMessage(hwnd, WM_CLOSE, 0, 0);
            }
    });
    UI::CVelourView* action = prompt->GetChildById(100003);
    prompt->OnPromptAction(0, 100003, reinterpret_cast<LPARAM>(action));
    plat::headless::SetIdleHook(nullptr);
    EXPECT_GE(boxes, 1);
    EXPECT_FALSE(prompt->IsVisible());
}

// The main window without its start-up: the views of its layout only.
class QuietMainDialog : public CMainDialog {
public:
    void OnInitDialog() override { UI::CVelourDialog::OnInitDialog(); }
    using CMainDialog::ShowSettingsProblem;
};

// The start-up's "Network problem" verdict while the settings notice is
// still open waits for the notice to close, so that it never hides it.
TEST_F(PanelTest, TheNetworkVerdictWaitsForTheSettingsNotice) {
    auto* main = new QuietMainDialog;
    ASSERT_TRUE(main->Create(HWND(), WS_POPUP));
    Pump();
    const HWND mainHwnd = main->GetHWND();
    // The verdict comes while the notice waits for the user; after it, each
    // time the loop waits, the types of the boxes on screen are noted and the
    // boxes closed.
    bool verdictSent = false;
    std::vector<std::vector<UINT>> seen;
    plat::headless::SetIdleHook([&] {
        if (!verdictSent) {
            verdictSent = true;
            main->NetworkFailed();
            return;
        }
        std::vector<UINT> open;
        for (HWND hwnd : plat::EnumTopLevelWindows())
            if (auto* box = dynamic_cast<UI::CVelourMessageBox*>(UI::CVelourWindow::FromHandle(hwnd)))
                if (::IsWindowVisible(hwnd)) {
                    open.push_back(box->GetType());
                    ::PostMessage(hwnd, WM_CLOSE, 0, 0);
                }
        std::sort(open.begin(), open.end());
        if (!open.empty() && (seen.empty() || seen.back() != open)) seen.push_back(open);
    });
    main->ShowSettingsProblem(L"The settings file is in use.");
    Pump();
    plat::headless::SetIdleHook(nullptr);
    // The notice (OK only, type 0) alone, then the verdict (try again or end,
    // type 4) alone.
    EXPECT_EQ(seen, (std::vector<std::vector<UINT>>{{0u}, {4u}}));
    // The verdict's close ended the client.
    if (::IsWindow(mainHwnd)) ::DestroyWindow(mainHwnd);
    Pump();
}

// An account not yet activated: a balloon and the question whether to mail
// the activation again, and no line in the prompt bar.
TEST_F(PanelTest, CodeThreeAsksAboutTheActivationMailWithoutAPromptLine) {
    auto* main = new QuietMainDialog;
    ASSERT_TRUE(main->Create(HWND(), WS_POPUP));
    Pump();
    auto* prompt = dynamic_cast<CMainPromptPanel*>(main->GetChildById(2012));
    ASSERT_NE(prompt, nullptr);
    prompt->SetVisible(FALSE);
    {
        std::lock_guard<std::mutex> guard(LoginInfoLock());
        g_loginInfo.Account = L"newcomer@example.org";
    }
    std::vector<UINT> boxes;
    plat::headless::SetIdleHook([&] {
        for (HWND hwnd : plat::EnumTopLevelWindows())
            if (auto* box = dynamic_cast<UI::CVelourMessageBox*>(UI::CVelourWindow::FromHandle(hwnd)))
                if (::IsWindowVisible(hwnd)) {
                    boxes.push_back(box->GetType());
                    ::PostMessage(hwnd, WM_CLOSE, 0, 0);
                }
    });
    main->Core().ConnectReasonText(RESULT_NOT_ACTIVATED);
    plat::headless::SetIdleHook(nullptr);
    // The question with its two buttons (send again, ignore).
    ASSERT_EQ(boxes, std::vector<UINT>{4});
    EXPECT_FALSE(prompt->IsVisible());
    EXPECT_NE(prompt->GetChildById(100004)->GetText(), UI::VelourUI::GetString(L"IDS_ACCOUNT_ACTIVED"));
    ::DestroyWindow(main->GetHWND());
    Pump();
    {
        std::lock_guard<std::mutex> guard(LoginInfoLock());
        g_loginInfo.Account.clear();
    }
}

// A missing program's prompt offers its repair by what it does (it installs
// the program again), never as a restart.
TEST_F(PanelTest, AMissingProgramsPromptOffersTheRepair) {
    auto* main = new QuietMainDialog;
    ASSERT_TRUE(main->Create(HWND(), WS_POPUP));
    Pump();
    auto* prompt = dynamic_cast<CMainPromptPanel*>(main->GetChildById(2012));
    ASSERT_NE(prompt, nullptr);
    for (int32_t code : {REASON_KERNEL_MISSING, REASON_PROXY_MISSING, REASON_OBFS_MISSING, REASON_SSTAP_MISSING}) {
        main->Core().ConnectReasonText(code);
        UI::CVelourView* action = prompt->GetChildById(100003);
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->IsVisible()) << code;
        EXPECT_EQ(action->GetChildById(100001)->GetText(), L"Repair") << code;
        EXPECT_EQ(action->GetLongAttribute(L"Code"), code);
    }
    ::DestroyWindow(main->GetHWND());
    Pump();
}

// A request to end while the repair's box waits for the user ends the
// program: the main window and its panels go, and the repair, once its box
// is gone, touches none of them.
TEST_F(PanelTest, TheProgramMayEndWhileTheRepairsBoxIsOpen) {
    PrivateBus bus;
    SetPackageServiceBus(bus.Address());
    const std::wstring savedModule = g_strModuleDir;
    g_strModuleDir = temp.WFile("program/");
    fs::create_directories(temp.File("program/proxy"));
    fs::create_symlink(temp.File("usr/proxy/privoxy"), temp.File("program/proxy/privoxy"));
    auto* main = new QuietMainDialog;
    ASSERT_TRUE(main->Create(HWND(), WS_POPUP));
    Pump();
    const HWND mainHwnd = main->GetHWND();
    auto* prompt = dynamic_cast<CMainPromptPanel*>(main->GetChildById(2012));
    ASSERT_NE(prompt, nullptr);
    prompt->ShowPrompt(L"The proxy is missing.", L"Repair", L"", REASON_PROXY_MISSING, L"info.png");
    bool asked = false;
    plat::headless::SetIdleHook([&] {
        if (asked) return;
        for (HWND hwnd : plat::EnumTopLevelWindows())
            if (dynamic_cast<UI::CVelourMessageBox*>(UI::CVelourWindow::FromHandle(hwnd)) && ::IsWindowVisible(hwnd)) {
                // What a request to end (SIGTERM) posts.
                ::PostMessage(mainHwnd, WM_COMMAND, 100, 0);
                asked = true;
            }
    });
    prompt->OnPromptAction(0, 100003, reinterpret_cast<LPARAM>(prompt->GetChildById(100003)));
    plat::headless::SetIdleHook(nullptr);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(::IsWindow(mainHwnd));
    Pump();
    g_strModuleDir = savedModule;
    SetPackageServiceBus("");
}

// What the user reads of a settings store that could not be used.
TEST_F(PanelTest, SettingsProblemsSayWhatHappenedAndWhere) {
    ConfigDbState state;
    EXPECT_EQ(SettingsProblemText(state), L"");
    state.kind = ConfigDbState::Kind::Unwritable;
    state.place = L"/home/user/.local/share/Pelmora/config";
    state.reason = L"Permission denied";
    std::wstring text = SettingsProblemText(state);
    EXPECT_NE(text.find(state.place), std::wstring::npos) << plat::WideToUtf8(text);
    EXPECT_NE(text.find(L"Permission denied"), std::wstring::npos) << plat::WideToUtf8(text);
    state.kind = ConfigDbState::Kind::Damaged;
    state.keptAs = L"/cfg/config.db.damaged-20261214-221500";
    state.reason = L"file is not a database";
    text = SettingsProblemText(state);
    EXPECT_NE(text.find(L"could not be read"), std::wstring::npos) << plat::WideToUtf8(text);
    EXPECT_NE(text.find(state.keptAs), std::wstring::npos) << plat::WideToUtf8(text);
    EXPECT_NE(SettingsWriteFailedText(L"/cfg/config.db", L"disk full").find(L"/cfg/config.db"), std::wstring::npos);
    state = ConfigDbState();
    state.kind = ConfigDbState::Kind::InUse;
    state.place = L"/cfg/config.db";
    text = SettingsProblemText(state);
    EXPECT_NE(text.find(L"in use by another program"), std::wstring::npos) << plat::WideToUtf8(text);
    EXPECT_NE(text.find(state.place), std::wstring::npos) << plat::WideToUtf8(text);
}

// Signed in with a managed web account, the user command shows the account
// page in the client's own browser window; without the flag nothing opens.
TEST_F(PanelTest, TheAccountPageOpensInTheClientsOwnBrowser) {
    const std::string layouts = temp.File("res/" + plat::WideToUtf8(UI::CResourceManager::GetModuleName()) + "/layout/");
    WriteAll(layouts + "BrowserDialog.xml", ReadAll(std::string(VELOUR_SOURCE_DIR) + "/res/Pelmora/layout/BrowserDialog.xml"));
    const std::vector<WebDomain> saved = ServerDirectory::GetDomains(false);
    const std::wstring base = W(service.HttpBase());
    ServerDirectory::SetDomains({{base, 10}});
    auto* user = View<CUserInfoPanel>(2013);
    ASSERT_NE(user, nullptr);
    for (bool managed : {true, false}) {
        LoginInfo record;
        record.Account = L"tester";
        record.Password = L"secret";
        record.LoginResult = 0;
        record.ManagedWeb = managed;
        {
            std::lock_guard<std::mutex> guard(LoginInfoLock());
            g_loginInfo = record;
        }
        std::vector<std::wstring> shown;
        plat::headless::SetIdleHook([&] {
            for (HWND hwnd : plat::EnumTopLevelWindows())
                if (auto* dialog = dynamic_cast<CBrowserDialog*>(UI::CVelourWindow::FromHandle(hwnd));
                    dialog && ::IsWindowVisible(hwnd)) {
                    auto* view = dynamic_cast<UI::CVelourCefView*>(dialog->GetChildById(100001));
                    shown.push_back(view ? view->GetURL() : L"<no view>");
                    ::PostMessage(hwnd, WM_CLOSE, 0, 0);
                }
        });
        user->OnUserCommand(0, 120201, 0);
        plat::headless::SetIdleHook(nullptr);
        if (!managed) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front().rfind(base + L"/", 0), 0u) << shown.front();
        EXPECT_NE(shown.front().find(L"GoTo=AutoLogin"), std::wstring::npos) << shown.front();
    }
    {
        std::lock_guard<std::mutex> guard(LoginInfoLock());
        g_loginInfo = LoginInfo();
    }
    ServerDirectory::SetDomains(saved);
}

// The menu's Home and Help pages sign in from their addresses: they open in
// the client's own browser window, Home with rand=0.
TEST_F(PanelTest, SignedInPagesOpenInTheClientsOwnBrowser) {
    const std::string layouts = temp.File("res/" + plat::WideToUtf8(UI::CResourceManager::GetModuleName()) + "/layout/");
    WriteAll(layouts + "BrowserDialog.xml", ReadAll(std::string(VELOUR_SOURCE_DIR) + "/res/Pelmora/layout/BrowserDialog.xml"));
    const std::vector<WebDomain> saved = ServerDirectory::GetDomains(false);
    const std::wstring base = W(service.HttpBase());
    {
        std::lock_guard<std::mutex> guard(LoginInfoLock());
        g_loginInfo.Account = L"tester";
        g_loginInfo.Password = L"secret";
    }
    std::vector<std::wstring> shown;
    plat::headless::SetIdleHook([&] {
        for (HWND hwnd : plat::EnumTopLevelWindows())
            if (auto* dialog = dynamic_cast<CBrowserDialog*>(UI::CVelourWindow::FromHandle(hwnd));
                dialog && ::IsWindowVisible(hwnd)) {
                auto* view = dynamic_cast<UI::CVelourCefView*>(dialog->GetChildById(100001));
                shown.push_back(view ? view->GetURL() : L"<no view>");
                ::PostMessage(hwnd, WM_CLOSE, 0, 0);
            }
    });
    // No web domain known: nothing to open.
    ServerDirectory::SetDomains({});
    EXPECT_FALSE(OpenSignedInPageWindow(L"Home", HWND()));
    ServerDirectory::SetDomains({{base, 10}});
    EXPECT_TRUE(OpenSignedInPageWindow(L"Home", HWND()));
    EXPECT_TRUE(OpenSignedInPageWindow(L"Help", HWND()));
    plat::headless::SetIdleHook(nullptr);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].rfind(base + L"/", 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find(L"GoTo=Home&"), std::wstring::npos) << shown[0];
    EXPECT_NE(shown[0].find(L"&rand=0"), std::wstring::npos) << shown[0];
    EXPECT_NE(shown[1].find(L"GoTo=Help&"), std::wstring::npos) << shown[1];
    {
        std::lock_guard<std::mutex> guard(LoginInfoLock());
        g_loginInfo = LoginInfo();
    }
    ServerDirectory::SetDomains(saved);
}

TEST_F(PanelTest, OneKeyButtonFollowsTheConnection) {
    auto* button = View<COnekeyConnect>(2008);
    ASSERT_NE(button, nullptr);
    UI::CVelourView* title = button->GetChildById(100001);
    UI::CVelourView* time = button->GetChildById(100002);
    struct Case {
        int state;
        std::wstring title;
        bool timeShown;
    } cases[] = {{1, L"IDS_ONE_KEY_CONNECTING", false},
                 {3, L"IDS_ONE_KEY_CONNECTED", true},
                 {2, L"IDS_ONE_KEY_DISCONNECTING", false},
                 {0, L"IDS_ONE_KEY_MAKE_CONNECT", false}};
    for (const Case& c : cases) {
        button->SetDisplayState(c.state);
        EXPECT_EQ(title->GetText(), UI::VelourUI::GetString(c.title.c_str())) << c.state;
        EXPECT_EQ(time->IsVisible() != FALSE, c.timeShown) << c.state;
        EXPECT_EQ(button->GetDisplayState(), c.state);
    }
    // Connected, the time counts up each tick; a new state starts it over.
    button->SetDisplayState(3);
    button->HandleTimer(2);
    button->HandleTimer(2);
    EXPECT_EQ(button->ElapsedSeconds(), 2);
    EXPECT_EQ(time->GetText(), FormatDuration(1));
    button->SetDisplayState(0);
    EXPECT_EQ(button->ElapsedSeconds(), 0);
    EXPECT_EQ(time->GetText(), FormatDuration(0));
}

TEST_F(PanelTest, ProgressRisesWithTheStatesAndTheTimerStopsAtItsCap) {
    auto* progress = View<CMainProgress>(2011);
    ASSERT_NE(progress, nullptr);
    progress->ShowEngineState(1);
    EXPECT_EQ(progress->BarPos(), 0u);
    auto* first = dynamic_cast<CProgRotateView*>(progress->GetChildById(100004));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetOffset(), 0);
    // Thirty ticks in state 1, then state 4 raises the bar to 60.
    for (int i = 0; i < 30; ++i) progress->HandleTimer(1);
    EXPECT_EQ(progress->BarPos(), 30u);
    progress->ShowEngineState(4);
    EXPECT_EQ(progress->BarPos(), 60u);
    EXPECT_EQ(first->GetOffset(), -1);  // the step current before finishes
    auto* fourth = dynamic_cast<CProgRotateView*>(progress->GetChildById(100007));
    EXPECT_EQ(fourth->GetOffset(), 0);
    progress->ShowEngineState(5);
    EXPECT_EQ(fourth->GetOffset(), -1);
    // A new attempt starts the bar over; the timer caps state 4 at 96 and a
    // later step never lowers the bar.
    progress->ShowEngineState(1);
    progress->ShowEngineState(4);
    for (int i = 0; i < 200; ++i) progress->HandleTimer(1);
    EXPECT_EQ(progress->BarPos(), 96u);
    progress->ShowEngineState(3);
    EXPECT_EQ(progress->BarPos(), 96u);
    progress->ShowEngineState(5);
    progress->HandleTimer(1);
    EXPECT_EQ(progress->BarPos(), 100u);
}

TEST_F(PanelTest, UserPanelStatesAndBillingTexts) {
    auto* user = View<CUserInfoPanel>(2013);
    ASSERT_NE(user, nullptr);
    user->SetLoginState(true);
    EXPECT_TRUE(user->GetChildById(120101)->IsVisible());
    EXPECT_FALSE(user->GetChildById(120300)->IsVisible());
    EXPECT_EQ(user->GetChildById(120211)->GetText(), L"Signed in");
    struct Case {
        int32_t seconds;
        std::wstring text;
        int32_t type;
        std::wstring package;
    } cases[] = {{86399, L"24.00", 1, L"Traffic plan"},
                 {86400, L"1.00", 2, L"Time plan"},
                 {0, L"0.00", 0, L"Free plan"},
                 {3600, L"1.00", 3, L"Free plan"}};
    for (const Case& c : cases) {
        BillingInfo billing;
        billing.result = 0;
        billing.traffic = 1536;
        billing.duration = c.seconds;
        billing.billingType = c.type;
        user->ShowBilling(billing);
        const std::wstring unit = UI::VelourUI::GetString(c.seconds < 86400 ? L"IDS_HOUR" : L"IDS_DAY");
        EXPECT_EQ(user->GetChildById(120106)->GetText(), c.text + unit) << c.seconds;
        EXPECT_EQ(user->GetChildById(120104)->GetText(), c.package) << c.type;
        EXPECT_EQ(user->GetChildById(120105)->GetText(), FormatByteSize(1536));
    }
    user->SetLoginState(false);
    EXPECT_FALSE(user->GetChildById(120101)->IsVisible());
    EXPECT_TRUE(user->GetChildById(120300)->IsVisible());
    // The billing texts stay until the next check.
    EXPECT_EQ(user->GetChildById(120104)->GetText(), L"Free plan");
}

// What a view's foreground paints on a blank size x size bitmap.
std::vector<uint32_t> PaintForeground(UI::CVelourView& view, int size) {
    view.SetRect(UI::CRect(0, 0, size, size));
    BITMAPINFO info{};
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;
    void* bits = nullptr;
    HDC dc = ::CreateCompatibleDC(nullptr);
    HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    ::SelectClipRgn(dc, nullptr);
    view.DrawForeground(dc);
    std::vector<uint32_t> pixels(static_cast<const uint32_t*>(bits),
                                 static_cast<const uint32_t*>(bits) + static_cast<size_t>(size) * size);
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    return pixels;
}

// Within a few steps of the colour in each channel (smoothed edges).
bool Near(uint32_t pixel, uint32_t colour) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((colour >> shift) & 0xFF)) > 24)
            return false;
    return true;
}

// The score gauge's digits: the band's digit strip, centred.
TEST_F(PanelTest, ScoreGaugePixels) {
    const auto draw = [](int32_t score) {
        CScoreView view;
        view.SetRange(100);
        view.SetPos(static_cast<uint64_t>(score));
        return PaintForeground(view, 120);
    };
    // Whether the band's colour appears in the columns [left, right) of
    // the digit row.
    const auto inCells = [](const std::vector<uint32_t>& p, int left, int right, uint32_t colour) {
        for (int y = 53; y < 68; ++y)
            for (int x = left; x < right; ++x)
                if ((p[static_cast<size_t>(y) * 120 + x] & 0x00FFFFFF) == colour) return true;
        return false;
    };
    const uint32_t green = 0x2FA84F, red = 0xD93C3C, yellow = 0xE0A020;
    // 100: three green digits from x = 45; 65: two yellow from x = 50;
    // 7: one red digit at x = 56, nothing in the cells beside it.
    const std::vector<uint32_t> full = draw(100);
    EXPECT_TRUE(inCells(full, 45, 56, green));
    EXPECT_TRUE(inCells(full, 67, 78, green));
    EXPECT_FALSE(inCells(full, 45, 78, red));
    const std::vector<uint32_t> middle = draw(65);
    EXPECT_TRUE(inCells(middle, 50, 61, yellow));
    EXPECT_TRUE(inCells(middle, 61, 72, yellow));
    const std::vector<uint32_t> low = draw(7);
    EXPECT_TRUE(inCells(low, 56, 67, red));
    EXPECT_FALSE(inCells(low, 40, 55, red));
    EXPECT_FALSE(inCells(low, 68, 80, red));
}

// The Package, Ticket and Mobile tabs open the service's pages, by name, in
// the window's own browser views; other tabs open nothing.
TEST_F(PanelTest, TabPagesOpenTheServicesPagesInTheirViews) {
    const std::vector<WebDomain> saved = ServerDirectory::GetDomains(false);
    const std::wstring base = W(service.HttpBase());
    ServerDirectory::SetDomains({{base, 10}});
    struct Case {
        int32_t tab, view;
        const wchar_t* page;
    } cases[] = {{1003, 4001, L"Package"}, {1004, 5001, L"Ticket"}, {1005, 6001, L"Mobile"}};
    for (const Case& c : cases) {
        auto* view = View<CCefBrowser>(c.view);
        ASSERT_NE(view, nullptr) << c.view;
        ASSERT_TRUE(OpenTabPage(dialog, c.tab));
        EXPECT_EQ(view->PageName(), c.page);
        EXPECT_EQ(view->GetURL(), view->PageUrl());
        EXPECT_EQ(view->PageUrl().rfind(base + L"/", 0), 0u) << view->PageUrl();
        EXPECT_NE(view->PageUrl().find(std::wstring(L"GoTo=") + c.page), std::wstring::npos) << view->PageUrl();
    }
    // The second Package in a row is the purchase window's, not a reload.
    const std::wstring loaded = View<CCefBrowser>(4001)->GetURL();
    ASSERT_TRUE(OpenTabPage(dialog, 1003));
    EXPECT_TRUE(View<CCefBrowser>(4001)->PageName().empty());
    EXPECT_EQ(View<CCefBrowser>(4001)->GetURL(), loaded);
    MSG m;
    while (::PeekMessage(&m, HWND(), WM_CLIENT_OPEN_PURCHASE, WM_CLIENT_OPEN_PURCHASE, PM_REMOVE)) {
    }
    for (int32_t tab : {1001, 1002, 1006}) EXPECT_FALSE(OpenTabPage(dialog, tab)) << tab;
    EXPECT_FALSE(OpenTabPage(nullptr, 1003));
    ServerDirectory::SetDomains(saved);
}

// The mode radios show which modes are chosen, also while the chooser is
// locked during a connection: the chosen radio's picture is the blue one,
// the other the grey one, enabled or not.
TEST_F(PanelTest, ModeRadiosShowTheChoiceAlsoWhileLocked) {
    auto* chooser = View<CChooseMode>(2009);
    ASSERT_NE(chooser, nullptr);
    const uint32_t chosen = 0x2F7DE1, plain = 0xD8DDE6;
    for (BOOL enabled : {TRUE, FALSE}) {
        chooser->SetEnable(enabled);
        struct Case {
            int32_t id;
            bool checked;
        } cases[] = {{100013, true}, {100014, false}, {100015, true}, {100016, false}};
        for (const Case& c : cases) {
            auto* radio = dynamic_cast<UI::CVelourRadioButton*>(chooser->GetChildById(c.id));
            ASSERT_NE(radio, nullptr) << c.id;
            ASSERT_EQ(radio->IsChecked() != FALSE, c.checked) << c.id;
            const std::vector<uint32_t> p = PaintForeground(*radio, 26);
            // The middle of the top edge.
            EXPECT_TRUE(Near(p[13], c.checked ? chosen : plain)) << c.id << (enabled ? " enabled" : " locked");
        }
    }
    chooser->SetEnable(TRUE);
}

// The gauge's ring: a pie of the band's picture that ends at the top and
// grows clockwise towards it, seen at the four diagonals of the ring (radius
// 46 about the centre, between the face and the rim).
TEST_F(PanelTest, ScoreGaugePieEndsAtTheTopAndSweepsTheScore) {
    const uint32_t green = 0x2FA84F, red = 0xD93C3C, blue = 0x2172D6;  // the yellow band is the blue button's picture
    const int kTopRight = 0, kBottomRight = 1, kBottomLeft = 2, kTopLeft = 3;
    const int points[4][2] = {{92, 27}, {92, 92}, {27, 92}, {27, 27}};
    struct Case {
        int32_t score;
        uint32_t colour;
        std::vector<int> filled;  // the diagonals inside the pie
        std::vector<int> empty;
    } cases[] = {
        {0, red, {}, {kTopRight, kBottomRight, kBottomLeft, kTopLeft}},
        {25, red, {kTopLeft}, {kTopRight, kBottomRight, kBottomLeft}},
        {50, red, {kBottomLeft, kTopLeft}, {kTopRight, kBottomRight}},
        // The blue picture is round: only its lower right lies under the ring here.
        {65, blue, {kBottomRight}, {kTopRight}},
        {100, green, {kTopRight, kBottomRight, kBottomLeft, kTopLeft}, {}},
    };
    for (const Case& c : cases) {
        CScoreView view;
        view.SetRange(100);
        view.SetPos(static_cast<uint64_t>(c.score));
        const std::vector<uint32_t> p = PaintForeground(view, 120);
        for (int i : c.filled)
            EXPECT_TRUE(Near(p[points[i][1] * 120 + points[i][0]], c.colour)) << c.score << " diagonal " << i;
        for (int i : c.empty)
            EXPECT_FALSE(Near(p[points[i][1] * 120 + points[i][0]], c.colour)) << c.score << " diagonal " << i;
    }
}

// The step indicator: finished shows the success mark; running turns the
// mark about the centre by its angle.
TEST_F(PanelTest, StepIndicatorTurnsItsMarkByTheAngle) {
    const uint32_t mark = 0x2F7DE1, success = 0x2FA84F;
    // ProgNow.png's arc covers (12, 3) upright; turned, that point moves round.
    struct Case {
        int32_t angle;
        int x, y;            // a pixel of the mark
        int emptyX, emptyY;  // where the upright mark was
    } cases[] = {{0, 12, 3, 12, 20}, {90, 20, 12, 12, 3}, {180, 12, 20, 12, 3}, {270, 3, 12, 12, 3}, {360, 12, 3, 12, 20}};
    for (const Case& c : cases) {
        CProgRotateView view;
        view.SetAngle(c.angle);
        const std::vector<uint32_t> p = PaintForeground(view, 24);
        EXPECT_TRUE(Near(p[c.y * 24 + c.x], mark)) << c.angle;
        EXPECT_FALSE(Near(p[c.emptyY * 24 + c.emptyX], mark)) << c.angle;
        view.StopTurning();
    }
    CProgRotateView done;
    done.SetAngle(-1);
    const std::vector<uint32_t> p = PaintForeground(done, 24);
    EXPECT_TRUE(Near(p[18 * 24 + 5], success) || Near(p[12 * 24 + 4], success));
    EXPECT_FALSE(Near(p[3 * 24 + 12], mark));
}

// The running step turns on its timer while the progress view is shown;
// a finished step stands still.
TEST_F(PanelTest, TheRunningStepTurnsOnItsTimer) {
    auto* progress = View<CMainProgress>(2011);
    ASSERT_NE(progress, nullptr);
    auto* first = dynamic_cast<CProgRotateView*>(progress->GetChildById(100004));
    auto* second = dynamic_cast<CProgRotateView*>(progress->GetChildById(100005));
    ASSERT_TRUE(first && second);
    const auto tick = [](int times) {
        for (int i = 0; i < times; ++i) {
            plat::headless::AdvanceClock(static_cast<uint32_t>(60));
            Pump();
        }
    };
    progress->ShowEngineState(1);
    progress->SetVisible(TRUE);
    EXPECT_TRUE(first->IsTurning());
    tick(5);
    EXPECT_GT(first->GetOffset(), 0);
    EXPECT_EQ(first->GetOffset() % 10, 0);
    progress->ShowEngineState(2);
    EXPECT_FALSE(first->IsTurning());
    const int32_t secondBefore = second->GetOffset();
    tick(5);
    EXPECT_EQ(first->GetOffset(), -1);
    EXPECT_GT(second->GetOffset(), secondBefore);
    // Hidden, nothing turns; shown again, the running step goes on.
    progress->SetVisible(FALSE);
    EXPECT_FALSE(second->IsTurning());
    const int32_t held = second->GetOffset();
    tick(5);
    EXPECT_EQ(second->GetOffset(), held);
    progress->SetVisible(TRUE);
    EXPECT_TRUE(second->IsTurning());
    // The next attempt starts with no step marked finished.
    progress->ShowEngineState(1);
    EXPECT_EQ(first->GetOffset(), 0);
    EXPECT_TRUE(first->IsTurning());
    EXPECT_EQ(second->GetOffset(), 0);
    EXPECT_FALSE(second->IsTurning());
    progress->SetVisible(FALSE);
}

// ---------------------------------------------------------------------------
// The network reset through the recorded helper.

class NetworkReset : public pelmora_app_test::ClientServiceTest {
protected:
    void SetUp() override {
        ClientServiceTest::SetUp();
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
