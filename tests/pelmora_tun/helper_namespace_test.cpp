// The privileged helper run for real, as root, inside a network namespace
// that each test process makes for itself: it makes the client's TUN device,
// routes networks through it and takes them away again, and refuses bad
// requests without touching anything. Nothing outside the namespace changes.
#include "services/system/NetHelperCommand.h"

#include "program_run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using tun_test::Ip;
using tun_test::Result;
using tun_test::Run;

Result Helper(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), NET_HELPER_PROGRAM);
    return Run(args, env);
}

// Everything the helper may change: links, addresses and every route.
std::string NetworkState() {
    return Ip({"-o", "link", "show"}).output + Ip({"-o", "addr", "show"}).output +
           Ip({"-4", "route", "show", "table", "all"}).output + Ip({"-6", "route", "show", "table", "all"}).output;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    std::string text = out.str();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

class HelperNamespaceTest : public ::testing::Test {
protected:
    void TearDown() override { ::umount2("/sys", MNT_DETACH); }
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "running the helper for real needs root";
        if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
            GTEST_SKIP() << "this machine forbids new network namespaces: " << std::strerror(errno);
        // /sys shows the namespace of whoever mounted it: a private one of ours.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0)
            GTEST_SKIP() << "cannot mount a sysfs of the namespace: " << std::strerror(errno);
        if (::access("/dev/net/tun", R_OK | W_OK) != 0) GTEST_SKIP() << "this machine has no /dev/net/tun";
        if (::access("/usr/bin/ip", X_OK) != 0) GTEST_SKIP() << "/usr/bin/ip is missing (iproute2)";
        ASSERT_EQ(Ip({"link", "set", "lo", "up"}).status, 0);
        // The machine's own way out, standing in for its network card.
        ASSERT_EQ(Ip({"tuntap", "add", "dev", "uplink0", "mode", "tun"}).status, 0);
        ASSERT_EQ(Ip({"addr", "add", "10.77.0.1/24", "dev", "uplink0"}).status, 0);
        ASSERT_EQ(Ip({"link", "set", "uplink0", "up"}).status, 0);
        ASSERT_EQ(Ip({"route", "add", "default", "dev", "uplink0"}).status, 0);
    }
};

TEST_F(HelperNamespaceTest, TunAddMakesTheDeviceForThePkexecCallerOnly) {
    std::string before = NetworkState();
    // Not started through pkexec, or with an owner that is no user id.
    for (std::vector<std::string> env : {std::vector<std::string>{}, {"PKEXEC_UID=12 13"}, {"PKEXEC_UID=-1"},
                                         {"PKEXEC_UID=4242;reboot"}}) {
        Result r = Helper({"tun-add", "pelmora0"}, env);
        EXPECT_FALSE(r.Succeeded()) << r.output;
        EXPECT_EQ(NetworkState(), before);
    }
    Result r = Helper({"tun-add", "pelmora0"}, {"PKEXEC_UID=4242"});
    ASSERT_TRUE(r.Succeeded()) << r.output;
    EXPECT_EQ(::access("/sys/class/net/pelmora0/tun_flags", F_OK), 0);
    EXPECT_EQ(ReadText("/sys/class/net/pelmora0/owner"), "4242");
    int flags = std::stoi(ReadText("/sys/class/net/pelmora0/flags"), nullptr, 16);
    EXPECT_TRUE(flags & 1) << "the device is up";
}

TEST_F(HelperNamespaceTest, TunUpRoutesThroughTheDeviceAndTunDownPutsEverythingBack) {
    ASSERT_TRUE(Helper({"tun-add", "pelmora0"}, {"PKEXEC_UID=0"}).Succeeded());
    std::string before = NetworkState();
    Result up = Helper({"tun-up", "pelmora0", "198.18.0.2", "198.18.0.0/15", "10.200.0.0/16"});
    std::string routes = Ip({"-4", "route", "show", "dev", "pelmora0"}).output;
    EXPECT_NE(routes.find("198.18.0.0/15"), std::string::npos) << routes;
    EXPECT_NE(routes.find("10.200.0.0/16"), std::string::npos) << routes;
    // The default route stays where it was.
    EXPECT_NE(Ip({"-4", "route", "show", "default"}).output.find("uplink0"), std::string::npos);
    if (::access("/usr/bin/resolvectl", X_OK) == 0) {
        EXPECT_TRUE(up.Succeeded()) << up.output;
    } else {
        // Without the resolver service the DNS step cannot be done, and the
        // helper says so instead of reporting success.
        EXPECT_FALSE(up.Succeeded());
        EXPECT_NE(up.output.find("resolvectl is not available"), std::string::npos) << up.output;
    }
    Result down = Helper({"tun-down", "pelmora0"});
    EXPECT_EQ(Ip({"-4", "route", "show", "dev", "pelmora0"}).output, "");
    EXPECT_EQ(NetworkState(), before);
    if (::access("/usr/bin/resolvectl", X_OK) == 0) {
        EXPECT_TRUE(down.Succeeded()) << down.output;
    }
}

TEST_F(HelperNamespaceTest, BadRequestsChangeNothing) {
    ASSERT_TRUE(Helper({"tun-add", "pelmora0"}, {"PKEXEC_UID=0"}).Succeeded());
    std::string before = NetworkState();
    const std::vector<std::vector<std::string>> bad = {
        {"tun-up", "uplink0", "198.18.0.2", "198.18.0.0/15"},  // not the client's device
        {"tun-up", "pelmora1", "198.18.0.2", "198.18.0.0/15"},  // no such device
        {"tun-up", "pelmora0", "198.18.0.2"},
        {"tun-up", "pelmora0", "198.18.0.2;reboot", "198.18.0.0/15"},
        {"tun-up", "pelmora0", "198.18.0.2", "198.18.0.0/33"},
        {"tun-up", "pelmora0", "198.18.0.2", "198.18.0.0"},
        {"tun-up", "pelmora0", "198.18.0.2", "-net"},
        {"tun-up", "pelmora0", "198.18.0.2", "198.18.0.0/15", "198.18.0.0/15 dev uplink0"},
        {"tun-down", "uplink0"},
        {"tun-down", "lo"},
        {"tun-down", "pelmora0", "extra"},
        {"tun-add", "../pelmora0"},
        {"tun-add", "pelmora0", "--user=0"},
        {"route-flush"},
        {},
    };
    for (const auto& args : bad) {
        std::string shown;
        for (const auto& a : args) shown += "[" + a + "]";
        Result r = Helper(args, {"PKEXEC_UID=0"});
        EXPECT_FALSE(r.Succeeded()) << shown << r.output;
        EXPECT_NE(r.status, 0) << shown;
        EXPECT_EQ(NetworkState(), before) << shown;
    }
}

}  // namespace
