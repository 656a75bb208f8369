// The client's package service against a stand-in PackageKit on a private
// bus, the fixed repair lists, the TUN diagnosis and the signature check.
#include "standin_packagekit.h"

#include "services/engine/EngineCodes.h"
#include "services/engine/PackageRepair.h"
#include "services/settings/Globals.h"
#include "services/system/NetSettings.h"
#include "services/system/PackageService.h"
#include "services/system/PackageSignature.h"
#include "services/system/UpgradePackage.h"

#include "pelmora_test_support.h"
#include "plat/text.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/osrng.h>
#include <cryptopp/xed25519.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using Calls = std::vector<std::string>;
const std::string kResolveFilter = std::to_string((uint64_t{1} << 18) | (uint64_t{1} << 16));

std::wstring Dir(const pelmora_test::TempFolder& folder) { return plat::Utf8ToWide(folder.Path() + "/"); }

void Program(const pelmora_test::TempFolder& folder, const std::string& name) {
    const fs::path path = folder.Path() + "/" + name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, fs::perms::owner_all);
}

class PackageServiceTest : public ::testing::Test {
protected:
    PrivateBus bus;
};

TEST_F(PackageServiceTest, ResolvesThenInstallsOnlyWhatIsMissing) {
    StandinPackageKit standin(bus.Address(), {{"shadowsocks-libev", false}, {"simple-obfs", true}});
    ASSERT_TRUE(standin.Ready());
    PackageService service(bus.Address());
    EXPECT_TRUE(service.Available());

    EXPECT_EQ(service.Install({"shadowsocks-libev", "simple-obfs"}).status, PackageResult::Installed);
    EXPECT_EQ(standin.Calls(), (Calls{"SetHints interactive=true", "Resolve " + kResolveFilter + " shadowsocks-libev,simple-obfs",
                                      "SetHints interactive=true",
                                      "InstallPackages 2 shadowsocks-libev;1.0;amd64;debian"}));
    // Now both are installed: nothing more is asked for.
    EXPECT_EQ(service.Install({"shadowsocks-libev"}).status, PackageResult::AlreadyInstalled);
    EXPECT_EQ(standin.Calls().size(), 6u);
    // A name the sources do not know installs nothing.
    EXPECT_EQ(service.Install({"shadowsocks-libev", "no-such-package"}).status, PackageResult::NotFound);
    EXPECT_EQ(standin.Calls().back(), "Resolve " + kResolveFilter + " shadowsocks-libev,no-such-package");
}

TEST_F(PackageServiceTest, ARefusalIsAFailureWithTheServicesReason) {
    StandinPackageKit standin(bus.Address(), {{"privoxy", false}});
    standin.Refuse(true);
    PackageService service(bus.Address());
    const PackageResult result = service.Install({"privoxy"});
    EXPECT_EQ(result.status, PackageResult::Failed);
    EXPECT_EQ(result.detail, "Not authorized");
    const PackageResult file = service.InstallFile("/home/u/Downloads/pelmora_2.2_amd64.deb");
    EXPECT_EQ(file.status, PackageResult::Failed);
}

TEST_F(PackageServiceTest, AFileIsHandedOverByItsAbsolutePathOnly) {
    StandinPackageKit standin(bus.Address(), {});
    PackageService service(bus.Address());
    EXPECT_EQ(service.InstallFile("/home/u/Downloads/pelmora_2.2_amd64.deb").status, PackageResult::Installed);
    EXPECT_EQ(service.InstallFile("pelmora_2.2_amd64.deb").status, PackageResult::Failed);
    EXPECT_EQ(standin.Calls(), (Calls{"SetHints interactive=true", "InstallFiles 0 /home/u/Downloads/pelmora_2.2_amd64.deb"}));
}

TEST_F(PackageServiceTest, WithoutTheServiceNothingIsAskedAndTheUserGetsTheAptCommand) {
    PackageService service(bus.Address());
    EXPECT_FALSE(service.Available());
    EXPECT_EQ(service.Install({"privoxy"}).status, PackageResult::Unavailable);
    EXPECT_EQ(service.InstallFile("/tmp/x.deb").status, PackageResult::Unavailable);
    pelmora_test::TempFolder folder;
    fs::create_directories(folder.File("proxy"));
    fs::create_symlink(folder.File("usr/privoxy"), folder.File("proxy/privoxy"));
    // privoxy is not installed (whatever this machine has).
    pelmora_test::WriteAll(folder.File("status"), "");
    SetDpkgAdminDir(folder.Path());
    std::string detail;
    EXPECT_EQ(RunProgramRepair(*ProgramRepairFor(REASON_PROXY_MISSING), service, Dir(folder), detail),
              RepairOutcome::NoService);
    SetDpkgAdminDir("");
}

// The client's links to the outside programs, as the package installs them;
// their programs (under "usr/") exist only once made.
void Link(const pelmora_test::TempFolder& folder, const std::string& name) {
    const fs::path path = folder.Path() + "/" + name;
    fs::create_directories(path.parent_path());
    fs::create_symlink(folder.Path() + "/usr/" + name, path);
}

// A repair asks for exactly the fixed packages of its code, then looks for
// the programs again: only programs found count as repaired. The apt command
// is one that does the repair.
TEST_F(PackageServiceTest, ARepairInstallsTheFixedPackagesAndChecksAgain) {
    struct Case {
        int32_t code;
        std::vector<std::string> programs;
        std::string package;
    } cases[] = {
        {REASON_KERNEL_MISSING, {"obscure/ss-local", "obscure/ss-tunnel"}, "shadowsocks-libev"},
        {REASON_OBFS_MISSING, {"obscure/obfs-local"}, "simple-obfs"},
        {REASON_PROXY_MISSING, {"proxy/privoxy"}, "privoxy"},
        {REASON_OPENVPN_MISSING, {"openvpn/openvpn"}, "openvpn"},
        {REASON_UNBOUND_MISSING, {"unbound/unbound"}, "unbound"},
    };
    pelmora_test::TempFolder status;
    pelmora_test::WriteAll(status.File("status"), "");
    SetDpkgAdminDir(status.Path());
    for (const Case& c : cases) {
        const ProgramRepair* repair = ProgramRepairFor(c.code);
        ASSERT_NE(repair, nullptr) << c.code;
        EXPECT_EQ(repair->packages, std::vector<std::string>{c.package}) << c.code;

        StandinPackageKit standin(bus.Address(), {{c.package, false}});
        PackageService service(bus.Address());
        pelmora_test::TempFolder folder;
        for (const std::string& program : c.programs) Link(folder, program);
        EXPECT_EQ(AptCommand(*repair, Dir(folder), "2.1~beta"), L"sudo apt install " + plat::Utf8ToWide(c.package));
        EXPECT_EQ(MissingPrograms(*repair, Dir(folder)).size(), c.programs.size()) << c.code;
        EXPECT_TRUE(ClientFilesMissing(*repair, Dir(folder)).empty()) << c.code;
        std::string detail;
        // Installed, but the programs are still not where the engine looks.
        EXPECT_EQ(RunProgramRepair(*repair, service, Dir(folder), detail), RepairOutcome::NotRepaired) << c.code;
        EXPECT_EQ(standin.Calls().back(), "InstallPackages 2 " + c.package + ";1.0;amd64;debian") << c.code;
        for (const std::string& program : c.programs) Program(folder, "usr/" + program);
        EXPECT_TRUE(MissingPrograms(*repair, Dir(folder)).empty()) << c.code;
        EXPECT_EQ(RunProgramRepair(*repair, service, Dir(folder), detail), RepairOutcome::Repaired) << c.code;
    }
    for (int32_t code : std::initializer_list<int32_t>{REASON_TAP_DRIVER, REASON_NO_NODE, REASON_SYSTEM_PROXY, RESULT_ARREARAGE, 0})
        EXPECT_EQ(ProgramRepairFor(code), nullptr) << code;
    SetDpkgAdminDir("");
}

// An installed package whose program was deleted is installed again by apt
// through the privileged helper (PackageKit reports such a reinstall as done
// on Debian 12 and restores nothing), and the program is looked for again:
// when it is still gone, the outcome says so instead of a failed install.
TEST_F(PackageServiceTest, AnInstalledPackageMissingAProgramIsInstalledAgainByApt) {
    pelmora_test::TempFolder folder;
    pelmora_test::WriteAll(folder.File("status"), "Package: privoxy\nStatus: install ok installed\nVersion: 3.0.34-3\n\n"
                                                  "Package: openvpn\nStatus: install ok installed\nVersion: 2.6.3-1\n");
    SetDpkgAdminDir(folder.Path());
    const std::wstring savedModule = g_strModuleDir;
    g_strModuleDir = L"/usr/lib/pelmora/";
    const ProgramRepair& repair = *ProgramRepairFor(REASON_PROXY_MISSING);
    Link(folder, "proxy/privoxy");
    EXPECT_EQ(AptCommand(repair, Dir(folder), "2.1~beta"), L"sudo apt install --reinstall privoxy");
    StandinPackageKit standin(bus.Address(), {{"privoxy", true}, {"openvpn", true}});
    PackageService service(bus.Address());
    std::vector<std::vector<std::wstring>> helperRuns;
    bool aptRestores = false;
    SetNetCommandRunner([&](const std::vector<std::wstring>& command) {
        helperRuns.push_back(command);
        if (!aptRestores) return std::wstring(L"E: Failed to fetch privoxy\nerror: /usr/bin/apt-get failed\n");
        Program(folder, "usr/proxy/privoxy");
        return std::wstring(L"Setting up privoxy\nok\n");
    });
    const std::vector<std::wstring> reinstall{L"/usr/bin/pkexec", L"/usr/lib/pelmora/pelmora-net-helper", L"reinstall",
                                              L"privoxy"};
    std::string detail;
    EXPECT_EQ(RunProgramRepair(repair, service, Dir(folder), detail), RepairOutcome::StillMissing);
    EXPECT_EQ(helperRuns, std::vector<std::vector<std::wstring>>{reinstall});
    aptRestores = true;
    EXPECT_EQ(RunProgramRepair(repair, service, Dir(folder), detail), RepairOutcome::Repaired);
    EXPECT_EQ(helperRuns.size(), 2u);
    EXPECT_EQ(helperRuns.back(), reinstall);
    // PackageKit is not asked for an installed package.
    EXPECT_TRUE(standin.Calls().empty()) << standin.Calls().front();
    // A package outside the helper's fixed list is not asked for: the
    // program stays missing and the outcome says so.
    const ProgramRepair& openvpn = *ProgramRepairFor(REASON_OPENVPN_MISSING);
    Link(folder, "openvpn/openvpn");
    EXPECT_EQ(RunProgramRepair(openvpn, service, Dir(folder), detail), RepairOutcome::StillMissing);
    EXPECT_EQ(helperRuns.size(), 2u);
    SetNetCommandRunner(nullptr);
    g_strModuleDir = savedModule;
    SetDpkgAdminDir("");
}

// The client's own files (tun2socks, its links to the outside programs) come
// back only with the client's package, from its file: no package source has
// it, so the package service is never asked.
TEST_F(PackageServiceTest, TheClientsOwnFilesNeedItsPackageFile) {
    StandinPackageKit standin(bus.Address(), {{"pelmora", true}, {"shadowsocks-libev", true}});
    PackageService service(bus.Address());
    pelmora_test::TempFolder folder;
    const std::wstring fromFile =
        L"sudo apt install --reinstall " +
        ClientPackageFile("pelmora_2.1~beta_" + MachineArchitecture() + ".deb", ClientPackageFolders());
    // A whole path: the command works from any folder.
    EXPECT_EQ(fromFile.find(L"sudo apt install --reinstall /"), 0u) << plat::WideToUtf8(fromFile);
    const ProgramRepair& tun = *ProgramRepairFor(REASON_SSTAP_MISSING);
    EXPECT_EQ(ClientFilesMissing(tun, Dir(folder)), std::vector<std::wstring>{L"proxy/tun2socks"});
    EXPECT_EQ(AptCommand(tun, Dir(folder), "2.1~beta"), fromFile);
    std::string detail;
    EXPECT_EQ(RunProgramRepair(tun, service, Dir(folder), detail), RepairOutcome::ClientPackage);
    // The link to ss-local is gone (ss-tunnel's is there).
    const ProgramRepair& kernel = *ProgramRepairFor(REASON_KERNEL_MISSING);
    Link(folder, "obscure/ss-tunnel");
    EXPECT_EQ(ClientFilesMissing(kernel, Dir(folder)), std::vector<std::wstring>{L"obscure/ss-local"});
    EXPECT_EQ(AptCommand(kernel, Dir(folder), "2.1~beta"), fromFile);
    EXPECT_EQ(RunProgramRepair(kernel, service, Dir(folder), detail), RepairOutcome::ClientPackage);
    EXPECT_TRUE(standin.Calls().empty());
}

// The client's package file is named where it is, else where the client
// saves its packages.
TEST(ClientPackageFile, IsTheFirstFolderThatHoldsItElseTheFirstFolder) {
    pelmora_test::TempFolder folder;
    const std::wstring downloads = plat::Utf8ToWide(folder.File("Downloads"));
    const std::wstring home = plat::Utf8ToWide(folder.File("home"));
    std::filesystem::create_directories(folder.File("Downloads"));
    std::filesystem::create_directories(folder.File("home"));
    EXPECT_EQ(ClientPackageFile("pelmora_2.2_amd64.deb", {downloads, home}), downloads + L"/pelmora_2.2_amd64.deb");
    EXPECT_EQ(FindClientPackageFile("pelmora_2.2_amd64.deb", {downloads, home}), L"");
    pelmora_test::WriteAll(folder.File("home/pelmora_2.2_amd64.deb"), "!<arch>\n");
    EXPECT_EQ(ClientPackageFile("pelmora_2.2_amd64.deb", {downloads, home}), home + L"/pelmora_2.2_amd64.deb");
    EXPECT_EQ(FindClientPackageFile("pelmora_2.2_amd64.deb", {downloads, home}), home + L"/pelmora_2.2_amd64.deb");
}

TEST(TunDiagnosis, SaysWhyTheDeviceCannotBeMade) {
    pelmora_test::TempFolder folder;
    const std::string root = folder.Path();
    TunPaths paths{root + "/dev/net/tun", root + "/sys/module/tun", root + "/modules"};
    fs::create_directories(root + "/modules/kernel/drivers/net");
    // No device node, no module of the running kernel.
    EXPECT_EQ(DiagnoseTun(paths), TunProblem::ModuleMissing);
    // The module is a file of the kernel, or built in: not loaded.
    std::ofstream(root + "/modules/modules.builtin") << "kernel/drivers/net/tun.ko\n";
    EXPECT_EQ(DiagnoseTun(paths), TunProblem::NotLoaded);
    fs::remove(root + "/modules/modules.builtin");
    std::ofstream(root + "/modules/kernel/drivers/net/tun.ko.xz") << "";
    EXPECT_EQ(DiagnoseTun(paths), TunProblem::NotLoaded);
    // Loaded, and still no node.
    fs::create_directories(paths.loadedModule);
    EXPECT_EQ(DiagnoseTun(paths), TunProblem::NoDeviceNode);
    // A node that opens: the interface itself could not be made.
    fs::create_directories(root + "/dev/net");
    std::ofstream(paths.device) << "";
    EXPECT_EQ(DiagnoseTun(paths), TunProblem::None);
    if (::geteuid() != 0) {
        fs::permissions(paths.device, fs::perms::none);
        EXPECT_EQ(DiagnoseTun(paths), TunProblem::Permission);
    }
}

// ---------------------------------------------------------------------------
// The signature check

std::string Base64(const CryptoPP::byte* data, size_t size) {
    std::string text;
    CryptoPP::StringSource(data, size, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
    return text;
}

struct KeyPair {
    CryptoPP::ed25519::Signer signer;
    std::string publicKey;
    KeyPair() {
        CryptoPP::AutoSeededRandomPool rng;
        signer = CryptoPP::ed25519::Signer(rng);
        const auto& key = static_cast<const CryptoPP::ed25519PrivateKey&>(signer.GetPrivateKey());
        publicKey = Base64(key.GetPublicKeyBytePtr(), 32);
    }
    std::string Sign(const std::string& data) const {
        std::string signature(64, '\0');
        signer.SignMessage(CryptoPP::NullRNG(), reinterpret_cast<const CryptoPP::byte*>(data.data()), data.size(),
                           reinterpret_cast<CryptoPP::byte*>(signature.data()));
        return signature;
    }
};

TEST(PackageSignature, OnlyTheIntactFileWithTheTrustedKeyVerifies) {
    const KeyPair service, other;
    std::string data(300000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
    const std::string signature = service.Sign(data);
    std::string flipped = data;
    flipped[123456] ^= 0x40;
    pelmora_test::TempFolder folder;
    const std::string file = folder.Path() + "/pelmora.deb";
    std::ofstream(file, std::ios::binary) << data;

    EXPECT_EQ(VerifySignature(data, signature, service.publicKey), SignatureCheck::Valid);
    EXPECT_EQ(VerifyFileSignature(file, signature, service.publicKey), SignatureCheck::Valid);
    EXPECT_EQ(VerifySignature(flipped, signature, service.publicKey), SignatureCheck::Mismatch);
    EXPECT_EQ(VerifySignature(data.substr(0, data.size() - 1), signature, service.publicKey), SignatureCheck::Mismatch);
    EXPECT_EQ(VerifySignature(data, signature, other.publicKey), SignatureCheck::Mismatch);
    EXPECT_EQ(VerifySignature(data, other.Sign(data), service.publicKey), SignatureCheck::Mismatch);
    EXPECT_EQ(VerifySignature(data, "", service.publicKey), SignatureCheck::NoSignature);
    EXPECT_EQ(VerifySignature(data, signature.substr(0, 63), service.publicKey), SignatureCheck::BadSignature);
    EXPECT_EQ(VerifySignature(data, signature, "c2hvcnQ="), SignatureCheck::BadKey);
    EXPECT_EQ(VerifySignature(data, signature, ""), SignatureCheck::BadKey);
    EXPECT_EQ(VerifyFileSignature(folder.Path() + "/none.deb", signature, service.publicKey), SignatureCheck::Unreadable);
    // The built-in key is a well-formed key.
    EXPECT_EQ(VerifySignature(data, signature, kPackageVerifyKeyDefault), SignatureCheck::Mismatch);
}

TEST(PackageSignature, TheSignatureLivesBesideTheFile) {
    EXPECT_EQ(SignatureUrl(L"https://h.example/download/p.deb"), L"https://h.example/download/p.deb.sig");
    EXPECT_EQ(SignatureUrl(L"http://h:8/blob?size=10&x=y"), L"http://h:8/blob.sig?size=10&x=y");
    EXPECT_EQ(SignatureUrl(L"http://h/p.deb#top"), L"http://h/p.deb.sig#top");
}

}  // namespace
