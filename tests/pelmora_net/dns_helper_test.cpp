// The privileged helper's fixed operations, the client's command lines for
// it, and the helper program refusing bad requests (it is never run through
// pkexec here, and never with a request it would carry out).
#include "services/system/NetHelperCommand.h"
#include "services/system/NetSettings.h"

#include "services/system/ChildProcess.h"
#include "services/settings/Globals.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace {

using Args = std::vector<std::string>;

// Each case pairs a whole argument list, operation name first, with whether ParseRequest must
// accept it. The accepted forms are dns-static with a family, an interface and one or two
// addresses of that family, dns-dhcp with one interface, and reinstall with one of three packages.
// The refused cases cover case changes, wrong counts, the wrong family, a scoped address, embedded
// spaces or separators, a leading dash, a path and a 21-character name.
TEST(HelperRequest, AcceptsOnlyTheFixedOperations) {
    struct Case {
        Args args;
        bool ok;
    } cases[] = {
        {{"dns-static", "ipv4", "eth0", "1.1.1.1"}, true},
        {{"dns-static", "ipv4", "eth0", "1.1.1.1", "8.8.4.4"}, true},
        {{"dns-static", "ipv6", "wlp3s0", "2001:db8::1", "::1"}, true},
        {{"dns-dhcp", "br-1a2b"}, true},
        {{}, false},
        {{"route-add", "eth0"}, false},
        {{"DNS-STATIC", "ipv4", "eth0", "1.1.1.1"}, false},
        {{"dns-static", "ip", "eth0", "1.1.1.1"}, false},
        {{"dns-static", "ipv4", "eth0"}, false},
        {{"dns-static", "ipv4", "eth0", "1.1.1.1", "1.0.0.1", "9.9.9.9"}, false},
        {{"dns-static", "ipv4", "eth0", "2001:db8::1"}, false},        // wrong family
        {{"dns-static", "ipv6", "eth0", "1.1.1.1"}, false},
        {{"dns-static", "ipv6", "eth0", "fe80::1%eth0"}, false},
        {{"dns-static", "ipv4", "eth0", "1.1.1.1 --flag"}, false},
        {{"dns-static", "ipv4", "eth0", "1.1.1"}, false},
        {{"dns-static", "ipv4", "eth0", "1.1.1.256"}, false},
        {{"dns-static", "ipv4", "eth0", ""}, false},
        {{"dns-static", "ipv4", "-eth0", "1.1.1.1"}, false},          // would read as an option
        {{"dns-static", "ipv4", "eth0;reboot", "1.1.1.1"}, false},
        {{"dns-static", "ipv4", "../../etc", "1.1.1.1"}, false},
        {{"dns-static", "ipv4", "averyveryverylongname", "1.1.1.1"}, false},
        {{"dns-dhcp"}, false},
        {{"dns-dhcp", "eth0", "1.1.1.1"}, false},
        {{"dns-dhcp", "eth 0"}, false},
        // Only the engines' packages that the client depends on.
        {{"reinstall", "shadowsocks-libev"}, true},
        {{"reinstall", "simple-obfs"}, true},
        {{"reinstall", "privoxy"}, true},
        {{"reinstall"}, false},
        {{"reinstall", "pelmora"}, false},
        {{"reinstall", "openssh-server"}, false},
        {{"reinstall", "privoxy", "openssh-server"}, false},
        {{"reinstall", "privoxy openssh-server"}, false},
        {{"reinstall", "-oAPT::Get::AllowUnauthenticated=1"}, false},
        {{"reinstall", "./privoxy.deb"}, false},
    };
    // The bracketed form makes an empty argument or one containing a space visible in a failure
    // message; for example {"dns-dhcp", "eth 0"} prints as [dns-dhcp][eth 0].
    for (const Case& c : cases) {
        nethelper::Request r;
        std::string error;
        std::string shown;
        for (const std::string& a : c.args) shown += "[" + a + "]";
        EXPECT_EQ(nethelper::ParseRequest(c.args, r, error), c.ok) << shown;
        // Every refused request must leave a reason in error; the text of error is not checked for
        // accepted ones.
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << shown;
        }
    }
}

// A reinstall is apt-get's, non-interactive, keeping changed configuration.
TEST(HelperRequest, AReinstallRunsAptGetForThatPackageAlone) {
    nethelper::Request r;
    std::string error;
    ASSERT_TRUE(nethelper::ParseRequest({"reinstall", "simple-obfs"}, r, error));
    // RequestArguments rebuilds the argument list from the parsed fields, so a parsed reinstall
    // gives back the same two arguments.
    EXPECT_EQ(nethelper::RequestArguments(r), (Args{"reinstall", "simple-obfs"}));
    EXPECT_FALSE(nethelper::NeedsExistingInterface(r.operation));
    // The result is a list of argument vectors with the package last; here the list holds a single
    // apt-get command.
    EXPECT_EQ(nethelper::SystemCommands(r),
              (std::vector<Args>{{"/usr/bin/apt-get", "install", "--reinstall", "--yes", "--quiet", "-o",
                                  "Dpkg::Options::=--force-confdef", "-o", "Dpkg::Options::=--force-confold",
                                  "simple-obfs"}}));
    // Setting a package outside the allowed set directly on the parsed request makes both
    // SystemCommands and RequestArguments empty. A request altered after ParseRequest therefore
    // yields nothing to run or pass on.
    r.package = "openssh-server";
    EXPECT_TRUE(nethelper::SystemCommands(r).empty());
    EXPECT_TRUE(nethelper::RequestArguments(r).empty());
}

TEST(HelperRequest, SystemCommandIsAnArgumentVectorWithAnAbsoluteProgram) {
    nethelper::Request r;
    std::string error;
    ASSERT_TRUE(nethelper::ParseRequest({"dns-static", "ipv4", "eth0", "1.1.1.1", "8.8.4.4"}, r, error));
    // The family is kept in the request arguments but not passed to resolvectl, which gets only
    // the interface and the addresses in their given order.
    EXPECT_EQ(nethelper::SystemCommand(r), (Args{"/usr/bin/resolvectl", "dns", "eth0", "1.1.1.1", "8.8.4.4"}));
    EXPECT_EQ(nethelper::RequestArguments(r), (Args{"dns-static", "ipv4", "eth0", "1.1.1.1", "8.8.4.4"}));
    // The same Request is parsed again, and the dns-dhcp command carries none of the earlier
    // addresses, so each parse replaces the whole request.
    ASSERT_TRUE(nethelper::ParseRequest({"dns-dhcp", "eth0"}, r, error));
    EXPECT_EQ(nethelper::SystemCommand(r), (Args{"/usr/bin/resolvectl", "revert", "eth0"}));
}

TEST(HelperRequest, TunOperationsTakeOnlyTheClientsDevicesAndCheckedAddresses) {
    struct Case {
        Args args;
        bool ok;
    } cases[] = {
        {{"tun-add", "pelmora0"}, true},
        {{"tun-add", "pelmora12"}, true},
        {{"tun-up", "pelmora0", "198.18.0.2", "198.18.0.0/15"}, true},
        {{"tun-up", "pelmora0", "198.18.0.2", "198.18.0.0/15", "10.1.2.3/32"}, true},
        {{"tun-down", "pelmora0"}, true},
        {{"dns-dhcp", "pelmora0"}, true},
        {{"tun-add"}, false},
        {{"tun-add", "pelmora0", "1000"}, false},  // the owner is never an argument
        {{"tun-add", "eth0"}, false},               // not the client's device
        {{"tun-add", "pelmora"}, false},
        {{"tun-add", "pelmora123"}, false},
        {{"tun-add", "pelmora0x"}, false},
        {{"tun-add", "Pelmora0"}, false},
        {{"tun-down", "eth0"}, false},
        {{"tun-down", "pelmora0", "198.18.0.0/15"}, false},
        {{"tun-up", "eth0", "198.18.0.2", "198.18.0.0/15"}, false},
        {{"tun-up", "pelmora0", "198.18.0.2"}, false},  // no network
        {{"tun-up", "pelmora0", "198.18.0.0/15", "198.18.0.2"}, false},
        {{"tun-up", "pelmora0", "198.18.0.2;reboot", "198.18.0.0/15"}, false},
        {{"tun-up", "pelmora0", "::1", "198.18.0.0/15"}, false},
        {{"tun-up", "pelmora0", "198.18.0.2", "198.18.0.0"}, false},
        {{"tun-up", "pelmora0", "198.18.0.2", "198.18.0.1/15"}, false},  // host bits set
        {{"tun-up", "pelmora0", "198.18.0.2", "0.0.0.0/0"}, false},
        {{"tun-up", "pelmora0", "198.18.0.2", "198.18.0.0/33"}, false},
        {{"tun-up", "pelmora0", "198.18.0.2", "198.18.0.0/015"}, false},
        {{"tun-up", "pelmora0", "198.18.0.2", "198.18.0.0/-1"}, false},
        {{"tun-up", "pelmora0", "198.18.0.2", "198.18.0.0/15 via 1.2.3.4"}, false},
        {{"tun-up", "pelmora0", "198.18.0.2", "2001:db8::/32"}, false},
        {{"tun-up", "pelmora0", "198.18.0.2", "10.0.0.0/8", "10.1.0.0/16", "10.2.0.0/16", "10.3.0.0/16",
          "10.4.0.0/16", "10.5.0.0/16", "10.6.0.0/16", "10.7.0.0/16", "10.8.0.0/16"},
         false},  // nine networks
    };
    for (const Case& c : cases) {
        nethelper::Request r;
        std::string error;
        std::string shown;
        for (const std::string& a : c.args) shown += "[" + a + "]";
        EXPECT_EQ(nethelper::ParseRequest(c.args, r, error), c.ok) << shown;
        // For accepted requests the round trip is exact: RequestArguments returns the very list
        // that was parsed.
        if (c.ok) {
            EXPECT_EQ(nethelper::RequestArguments(r), c.args) << shown;
        } else {
            EXPECT_FALSE(error.empty()) << shown;
        }
    }
    // IsUserId takes plain decimal with no sign, space, exponent or leading zero. The largest
    // value accepted is 4294967294; 4294967295 and anything longer are refused.
    EXPECT_TRUE(nethelper::IsUserId("0"));
    EXPECT_TRUE(nethelper::IsUserId("4294967294"));
    for (const char* bad : {"", "-1", "01", "4294967295", "99999999999", "1000 ", "1e3"})
        EXPECT_FALSE(nethelper::IsUserId(bad)) << bad;
}

TEST(HelperRequest, TunOperationsRunIpAndResolvectlInOrder) {
    using Commands = std::vector<Args>;
    nethelper::Request r;
    std::string error;
    // The owner is never parsed from the arguments, so after a tun-add parse ownerUid is still
    // empty and SystemCommands gives nothing.
    ASSERT_TRUE(nethelper::ParseRequest({"tun-add", "pelmora0"}, r, error));
    EXPECT_TRUE(nethelper::SystemCommands(r).empty());  // no owner: nothing runs
    // Once the owner is set on the request, the device is created for that user and then brought
    // up, in that order.
    r.ownerUid = "1000";
    EXPECT_EQ(nethelper::SystemCommands(r),
              (Commands{{"/usr/bin/ip", "tuntap", "add", "dev", "pelmora0", "mode", "tun", "user", "1000"},
                        {"/usr/bin/ip", "link", "set", "dev", "pelmora0", "up"}}));
    EXPECT_FALSE(nethelper::NeedsExistingInterface(r.operation));
    // Of the three tun operations, only tun-down reports RunsEveryCommand.
    EXPECT_FALSE(nethelper::RunsEveryCommand(r.operation));
    // tun-up brings the link up, then adds one route replace per network in the given order, then
    // sets the device's DNS server and the "~." domain last.
    ASSERT_TRUE(nethelper::ParseRequest({"tun-up", "pelmora0", "198.18.0.2", "198.18.0.0/15", "10.9.0.0/16"}, r, error));
    EXPECT_EQ(nethelper::SystemCommands(r),
              (Commands{{"/usr/bin/ip", "link", "set", "dev", "pelmora0", "up"},
                        {"/usr/bin/ip", "route", "replace", "198.18.0.0/15", "dev", "pelmora0"},
                        {"/usr/bin/ip", "route", "replace", "10.9.0.0/16", "dev", "pelmora0"},
                        {"/usr/bin/resolvectl", "dns", "pelmora0", "198.18.0.2"},
                        {"/usr/bin/resolvectl", "domain", "pelmora0", "~."}}));
    EXPECT_TRUE(nethelper::NeedsExistingInterface(r.operation));
    EXPECT_FALSE(nethelper::RunsEveryCommand(r.operation));
    // tun-down flushes the device's routes before reverting its DNS settings.
    ASSERT_TRUE(nethelper::ParseRequest({"tun-down", "pelmora0"}, r, error));
    EXPECT_EQ(nethelper::SystemCommands(r), (Commands{{"/usr/bin/ip", "route", "flush", "dev", "pelmora0"},
                                                      {"/usr/bin/resolvectl", "revert", "pelmora0"}}));
    EXPECT_TRUE(nethelper::RunsEveryCommand(r.operation));  // puts back as much as it can
}

// Records the helper command lines instead of running them.
class HelperCommands : public ::testing::Test {
protected:
    // The fixture overwrites process-wide globals, so the module folder is saved here and restored
    // in TearDown for the tests that follow.
    void SetUp() override {
        savedModuleDir_ = g_strModuleDir;
        g_strModuleDir = L"/opt/pelmora/";
        g_strGatewayInterface = L"eth0";
        // The runner records each wide argument vector and returns reply_ as if it were the
        // helper's output, so a test changes reply_ to act out the helper's answers.
        SetNetCommandRunner([this](const std::vector<std::wstring>& command) {
            commands_.push_back(command);
            return reply_;
        });
    }
    // The runner captures this, so it is removed before the fixture's members go away; otherwise a
    // later call would reach a destroyed commands_.
    void TearDown() override {
        SetNetCommandRunner(nullptr);
        g_strModuleDir = savedModuleDir_;
        g_strGatewayInterface.clear();
    }

    std::vector<std::vector<std::wstring>> commands_;
    std::wstring reply_ = L"ok\n";
    std::wstring savedModuleDir_;
};

// The first argument picks the family: true gives ipv4 and false gives ipv6. An empty second
// server is left out rather than passed as an empty argument.
TEST_F(HelperCommands, StaticDnsRunsOneHelperCommand) {
    EXPECT_TRUE(SetInterfaceStaticDns(true, L"1.1.1.1", L"8.8.4.4"));
    EXPECT_TRUE(SetInterfaceStaticDns(true, L"9.9.9.9", L""));
    EXPECT_TRUE(SetInterfaceStaticDns(false, L"2001:db8::53", L""));
    ASSERT_EQ(commands_.size(), 3u);
    // The helper is named by appending pelmora-net-helper to g_strModuleDir and is run through
    // /usr/bin/pkexec, followed by the same arguments the helper parses.
    EXPECT_EQ(commands_[0], (std::vector<std::wstring>{L"/usr/bin/pkexec", L"/opt/pelmora/pelmora-net-helper",
                                                       L"dns-static", L"ipv4", L"eth0", L"1.1.1.1", L"8.8.4.4"}));
    EXPECT_EQ(commands_[1], (std::vector<std::wstring>{L"/usr/bin/pkexec", L"/opt/pelmora/pelmora-net-helper",
                                                       L"dns-static", L"ipv4", L"eth0", L"9.9.9.9"}));
    EXPECT_EQ(commands_[2][3], L"ipv6");
}

// The values are checked on the client side before anything runs. That covers an empty first
// server, quote or space injection, an IPv6 address under the IPv4 flag, a bad or empty gateway
// interface and an empty module folder; the empty commands_ at the end shows none of these reached
// the runner.
TEST_F(HelperCommands, NothingRunsForMissingOrBadValues) {
    EXPECT_FALSE(SetInterfaceStaticDns(true, L"", L"8.8.4.4"));
    EXPECT_FALSE(SetInterfaceStaticDns(true, L"1.1.1.1\" & reboot", L""));
    EXPECT_FALSE(SetInterfaceStaticDns(true, L"1.1.1.1", L"8.8.4.4 source=dhcp"));
    EXPECT_FALSE(SetInterfaceStaticDns(true, L"2001:db8::1", L""));
    g_strGatewayInterface = L"eth0\" name=\"x";
    EXPECT_FALSE(SetInterfaceStaticDns(true, L"1.1.1.1", L""));
    EXPECT_FALSE(SetInterfaceDhcpDns());
    g_strGatewayInterface.clear();
    EXPECT_FALSE(SetInterfaceStaticDns(true, L"1.1.1.1", L""));
    EXPECT_FALSE(SetInterfaceDhcpDns());
    g_strGatewayInterface = L"eth0";
    g_strModuleDir.clear();  // no program folder: no helper to name
    EXPECT_FALSE(SetInterfaceDhcpDns());
    EXPECT_TRUE(commands_.empty());
}

// Success is read from the reply: an "ok" line counts even after other output and with CR LF line
// ends, while an error line or an empty reply counts as failure.
TEST_F(HelperCommands, DhcpAndTheHelpersAnswer) {
    EXPECT_TRUE(SetInterfaceDhcpDns());
    ASSERT_EQ(commands_.size(), 1u);
    EXPECT_EQ(commands_[0], (std::vector<std::wstring>{L"/usr/bin/pkexec", L"/opt/pelmora/pelmora-net-helper",
                                                       L"dns-dhcp", L"eth0"}));
    reply_ = L"error: /usr/bin/resolvectl failed\n";
    EXPECT_FALSE(SetInterfaceDhcpDns());
    reply_ = L"";  // pkexec refused or not installed
    EXPECT_FALSE(SetInterfaceStaticDns(true, L"1.1.1.1", L""));
    reply_ = L"some output\r\nok\r\n";
    EXPECT_TRUE(SetInterfaceStaticDns(true, L"1.1.1.1", L""));
}

// The helper program itself, run without privileges and only with requests
// that it must refuse before doing anything.
TEST(HelperProgram, RefusesBadRequests) {
    // The empty wide literal next to the macro's narrow string makes the joined path a wide
    // string.
    std::wstring helper = L"" VELOUR_BINARY_DIR "/bin/pelmora-net-helper";
    std::vector<std::vector<std::wstring>> requests = {
        {helper},
        {helper, L"route-add", L"0.0.0.0/0"},
        {helper, L"dns-static", L"ipv4", L"eth0", L"1.1.1.1;reboot"},
        {helper, L"dns-dhcp", L"-h"},
        {helper, L"dns-dhcp", L"nosuchif0"},  // valid form, but no such interface
        {helper, L"tun-up", L"eth0", L"198.18.0.2", L"10.0.0.0/8"},
        {helper, L"tun-up", L"pelmora0", L"198.18.0.2", L"10.0.0.1/8"},
        {helper, L"tun-up", L"pelmora97", L"198.18.0.2", L"198.18.0.0/15"},  // no such device
        {helper, L"tun-down", L"pelmora"},
        {helper, L"tun-add", L"pelmora97"},  // not started through pkexec
        {helper, L"reinstall", L"pelmora"},
    };
    // Without pkexec's record of the caller there is no owner for a device.
    ::unsetenv("PKEXEC_UID");
    // Each request must produce an "error: " message and no "ok"; only the output's size is
    // printed on failure, not its text.
    for (const auto& r : requests) {
        std::wstring output = RunCommandCaptureOutput(r, L"", 10000);
        EXPECT_NE(output.find(L"error: "), std::wstring::npos) << output.size();
        EXPECT_EQ(output.find(L"ok"), std::wstring::npos);
    }
    // A device that is gone took its routes and DNS settings with it: taking
    // it down leaves nothing to do but the IPv6 block, when there is one.
    EXPECT_NE(RunCommandCaptureOutput({helper, L"tun-down", L"pelmora97"}, L"", 10000).find(L"ok"), std::wstring::npos);
    ::setenv("PKEXEC_UID", "1000x", 1);  // not a user id
    std::wstring output = RunCommandCaptureOutput({helper, L"tun-add", L"pelmora97"}, L"", 10000);
    EXPECT_NE(output.find(L"error: not started through pkexec"), std::wstring::npos);
    ::unsetenv("PKEXEC_UID");
}

}  // namespace
