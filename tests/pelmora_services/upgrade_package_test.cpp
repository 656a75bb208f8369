/*
 * Checks what an upgrade package must pass before it is used. CompareDebianVersions must order
 * versions exactly as the installed dpkg tool does. UpgradeRefusal gives an empty string only for
 * the client's package built for this machine, newer than the installed version and equal to the
 * announced one; any other package gets a reason text. ReadDebFields takes the package, version
 * and architecture from a .deb file, and InstalledPackageVersion reads the installed version from
 * dpkg status records in a given folder.
 */
#include "pelmora_test_support.h"
#include "services/system/UpgradePackage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using pelmora_test::MakeDebianPackage;
using pelmora_test::TempFolder;
using pelmora_test::WriteAll;

namespace {

// Asks dpkg whether the lt, eq or gt relation holds, where exit 0 means yes, and maps the answer
// to -1, 0 or 1; 99 means no relation held and never equals a Sign value.
int DpkgCompare(const std::string& a, const std::string& b) {
    for (const auto& [op, result] : {std::pair{"lt", -1}, std::pair{"eq", 0}, std::pair{"gt", 1}})
        if (std::system(("dpkg --compare-versions '" + a + "' " + op + " '" + b + "'").c_str()) == 0) return result;
    return 99;
}

// Turns any comparison result into -1, 0 or 1, so only the sign is checked against dpkg.
int Sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

// dpkg's own ordering is the oracle.
TEST(DebianVersions, OrderAsDpkgDoes) {
    // The pairs cover tildes sorting before anything, even the end of the string; numeric parts
    // compared as numbers (2.10 > 2.9, 2.01 = 2.1); epochs; revisions; and one equal pair.
    const std::pair<const char*, const char*> pairs[] = {
        {"2.1~beta", "2.1"},   {"2.1", "2.2~beta"},    {"2.2~beta", "2.2~beta1"}, {"2.2~beta", "2.2~rc"},
        {"2.10", "2.9"},       {"2.01", "2.1"},        {"1:1.0", "2.2"},          {"2.2-1", "2.2"},
        {"2.2-1", "2.2-10"},   {"2.2+b1", "2.2"},      {"2.2a", "2.2"},           {"2.2", "2.2.0"},
        {"2.2~~", "2.2~"},     {"0:2.2", "2.2"},       {"2.2-1~bpo1", "2.2-1"},   {"2.1~beta", "2.1~beta"},
    };
    for (const auto& [a, b] : pairs) {
        EXPECT_EQ(Sign(CompareDebianVersions(a, b)), DpkgCompare(a, b)) << a << " vs " << b;
        // Each pair is checked in both orders, so a comparison that is not symmetric also fails.
        EXPECT_EQ(Sign(CompareDebianVersions(b, a)), DpkgCompare(b, a)) << b << " vs " << a;
    }
}

TEST(UpgradeRefusal, OnlyTheClientsNewerAnnouncedPackageForThisMachine) {
    struct Case {
        DebFields fields;
        const char* installed;
        const char* announced;
        const char* refusal;  // start of the reason; empty: accepted
    } cases[] = {
        {{"pelmora", "2.2", "amd64"}, "2.1~beta", "2.2", ""},
        {{"pelmora", "2.2~beta", "amd64"}, "2.1~beta", "2.2", ""},
        {{"pelmora", "2.2-1", "amd64"}, "2.1~beta", "2.2", ""},
        {{"pelmora", "2.1", "amd64"}, "2.1~beta", "2.1", ""},  // the release after its beta
        {{"hello", "2.2", "amd64"}, "2.1~beta", "2.2", "it is not the client's package (hello)"},
        {{"pelmora", "2.2", "arm64"}, "2.1~beta", "2.2", "it is for another architecture (arm64"},
        {{"pelmora", "2.2", "all"}, "2.1~beta", "2.2", "it is for another architecture (all"},
        {{"pelmora", "2.1~beta", "amd64"}, "2.2", "2.1", "its version 2.1~beta is not newer than the installed 2.2"},
        {{"pelmora", "2.1~beta", "amd64"}, "2.1~beta", "2.1", "its version 2.1~beta is not newer"},
        {{"pelmora", "2.3", "amd64"}, "2.1~beta", "2.2", "its version 2.3 is not the announced 2.2"},
        {{"pelmora", "2.2", "amd64"}, "2.1~beta", "", "its version 2.2 is not the announced (none)"},
        {{"pelmora", "2.2 evil", "amd64"}, "2.1~beta", "2.2", "its version is not a Debian version"},
    };
    for (const Case& c : cases) {
        // The machine architecture is fixed at amd64, so both arm64 and all are refused.
        const std::string refusal = UpgradeRefusal(c.fields, "amd64", c.installed, c.announced);
        const std::string want = c.refusal;
        // An accepted package must give exactly the empty string, while a refusal only has to
        // begin with the expected text.
        if (want.empty()) EXPECT_EQ(refusal, "") << c.fields.package << " " << c.fields.version;
        else EXPECT_EQ(refusal.rfind(want, 0), 0u) << refusal;
    }
}

TEST(UpgradeRefusal, ReadsThePackageFileAndDpkgsRecords) {
    TempFolder folder;
    // The package is built for arm64, so the fields read back come from the file and not from the
    // machine.
    const std::string deb = MakeDebianPackage(folder.Path(), "pelmora", "2.2", "arm64");
    ASSERT_FALSE(deb.empty());
    DebFields fields;
    ASSERT_TRUE(ReadDebFields(deb, fields));
    EXPECT_EQ(fields.package, "pelmora");
    EXPECT_EQ(fields.version, "2.2");
    EXPECT_EQ(fields.architecture, "arm64");
    // The file starts like an ar archive but holds no package, so reading it fails just as for a
    // missing file.
    WriteAll(folder.File("not.deb"), "!<arch>\nnot really");
    EXPECT_FALSE(ReadDebFields(folder.File("not.deb"), fields));
    EXPECT_FALSE(ReadDebFields(folder.File("missing.deb"), fields));
    EXPECT_FALSE(MachineArchitecture().empty());

    // Stanzas are separated by blank lines; a package whose Status is not "install ok installed"
    // has no installed version, and the continued Description line must not break parsing.
    WriteAll(folder.File("status"),
             "Package: removed\nStatus: deinstall ok config-files\nVersion: 2.0\n\n"
             "Package: hello\nStatus: install ok installed\nVersion: 2.10-3\nDescription: x\n more\n\n"
             "Package: pelmora\nStatus: install ok installed\nArchitecture: amd64\nVersion: 2.1~beta\n");
    EXPECT_EQ(InstalledPackageVersion("pelmora", folder.Path()), "2.1~beta");
    EXPECT_EQ(InstalledPackageVersion("hello", folder.Path()), "2.10-3");
    EXPECT_EQ(InstalledPackageVersion("removed", folder.Path()), "");
    EXPECT_EQ(InstalledPackageVersion("absent", folder.Path()), "");
    // Words that dpkg-query would take for an option or a pattern name no package.
    for (const char* name : {"--admindir=/", "pel*", "-h", ""}) EXPECT_EQ(InstalledPackageVersion(name, folder.Path()), "") << name;
}
