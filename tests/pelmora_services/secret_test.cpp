#include "pelmora_test_support.h"
#include "plat/secret.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using pelmora_test::TempFolder;

namespace {

class SecretTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // the key-file path, deterministically
        ::setenv("XDG_CONFIG_HOME", temp.File("xdg").c_str(), 1);
    }
    TempFolder temp;
};

TEST_F(SecretTest, RoundTripWithAPrivateKeyFile) {
    std::string stored, plain;
    ASSERT_TRUE(plat::ProtectForUser("pa55\xE4\xB8\xAD", stored));
    EXPECT_EQ(stored.find("pa55"), std::string::npos);
    EXPECT_TRUE(plat::UnprotectForUser(stored, plain));
    EXPECT_EQ(plain, "pa55\xE4\xB8\xAD");

    struct stat st {};
    ASSERT_EQ(::stat(temp.File("xdg/Pelmora/user.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    // Sealing twice gives different texts (fresh nonce); both open.
    std::string again;
    ASSERT_TRUE(plat::ProtectForUser("pa55\xE4\xB8\xAD", again));
    EXPECT_NE(again, stored);
    ASSERT_TRUE(plat::ProtectForUser("", again));
    EXPECT_TRUE(plat::UnprotectForUser(again, plain));
    EXPECT_EQ(plain, "");
}

TEST_F(SecretTest, ForeignOrDamagedTextIsRefused) {
    std::string stored;
    ASSERT_TRUE(plat::ProtectForUser("secret", stored));
    // A character in the middle carries all its six bits (the one before
    // the padding may carry unused ones).
    std::string flipped = stored;
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    const std::string bad[] = {"", "secret", "v1:", "v1:!!!!", "v2:" + stored.substr(3), flipped,
                               stored.substr(0, 20)};
    for (const auto& text : bad) {
        std::string plain = "untouched";
        EXPECT_FALSE(plat::UnprotectForUser(text, plain)) << text;
        EXPECT_EQ(plain, "untouched");
    }
    // Another user's key (another configuration folder) cannot open it.
    TempFolder other;
    ::setenv("XDG_CONFIG_HOME", other.Path().c_str(), 1);
    std::string plain;
    EXPECT_FALSE(plat::UnprotectForUser(stored, plain));
}

TEST_F(SecretTest, KeyFileOthersCanReadIsNotUsed) {
    ::mkdir(temp.File("xdg").c_str(), 0700);
    ::mkdir(temp.File("xdg/Pelmora").c_str(), 0700);
    pelmora_test::WriteAll(temp.File("xdg/Pelmora/user.key"), std::string(32, 'k'));
    ::chmod(temp.File("xdg/Pelmora/user.key").c_str(), 0644);
    std::string stored;
    EXPECT_FALSE(plat::ProtectForUser("x", stored));
    EXPECT_EQ(pelmora_test::ReadAll(temp.File("xdg/Pelmora/user.key")), std::string(32, 'k'));
}

TEST_F(SecretTest, UnreachableKeyringFallsBackToTheKeyFile) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + temp.File("no-bus")).c_str(), 1);
    std::string stored, plain;
    ASSERT_TRUE(plat::ProtectForUser("x", stored));
    EXPECT_TRUE(plat::UnprotectForUser(stored, plain));
    EXPECT_EQ(plain, "x");
    struct stat st {};
    EXPECT_EQ(::stat(temp.File("xdg/Pelmora/user.key").c_str(), &st), 0);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// A stored value whose key cannot be had says why, and opening it never
// makes a key of its own: with the key in the keyring, a start without the
// keyring leaves no key file behind that would hide the keyring's key later.
TEST_F(SecretTest, AnUnusableKeySaysWhyAndOpeningMakesNoNewKey) {
    const std::string folder = temp.File("xdg/Pelmora");
    ::mkdir(temp.File("xdg").c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    struct Case {
        const char* name;
        bool keyFile644;     // a key file others can read
        bool keyInKeyring;   // the key was kept in the keyring, now unreachable
        plat::SecretProblem problem;
    };
    const Case cases[] = {
        {"key file mode", true, false, plat::SecretProblem::KeyFileMode},
        {"keyring unreachable", false, true, plat::SecretProblem::KeyringUnreachable},
        {"no key ever made", false, false, plat::SecretProblem::NoKey},
    };
    // Sealed with another key: no key here opens it.
    std::string stored;
    {
        TempFolder other;
        ::setenv("XDG_CONFIG_HOME", other.Path().c_str(), 1);
        ASSERT_TRUE(plat::ProtectForUser("secret", stored));
        ::setenv("XDG_CONFIG_HOME", temp.File("xdg").c_str(), 1);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        ::mkdir(folder.c_str(), 0700);
        if (c.keyFile644) {
            pelmora_test::WriteAll(folder + "/user.key", std::string(32, 'k'));
            ::chmod((folder + "/user.key").c_str(), 0644);
        }
        if (c.keyInKeyring) pelmora_test::WriteAll(folder + "/user.key.keyring", "");
        std::string plain = "untouched";
        EXPECT_FALSE(plat::UnprotectForUser(stored, plain));
        EXPECT_EQ(plain, "untouched");
        EXPECT_EQ(plat::LastSecretProblem(), c.problem);
        struct stat st {};
        EXPECT_EQ(::stat((folder + "/user.key").c_str(), &st) == 0, c.keyFile644);
        if (c.keyFile644) {
            EXPECT_EQ(st.st_mode & 0777, 0644u);
        }
        // Sealing anew keeps to where the key lives: no file key beside the keyring's.
        if (c.keyInKeyring) {
            std::string sealed;
            EXPECT_FALSE(plat::ProtectForUser("new", sealed));
            EXPECT_EQ(plat::LastSecretProblem(), plat::SecretProblem::KeyringUnreachable);
            EXPECT_NE(::stat((folder + "/user.key").c_str(), &st), 0);
        }
    }
}

}  // namespace
