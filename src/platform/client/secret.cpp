#include "plat/secret.h"

#include "client/secret_detail.h"
#include "client/secret_libraries.h"
#include "plat/ondemand.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr char kPrefix[] = "v1:";

// The cipher and keyring libraries load with the on-demand module.
const secret_detail::SecretLibraries* Libraries() {
    static const auto* libraries =
        static_cast<const secret_detail::SecretLibraries*>(OnDemandTable(secret_detail::kSecretLibrariesEntry));
    return libraries;
}

std::string Base64Encode(const std::string& bytes) {
    const auto* lib = Libraries();
    if (!lib) return {};
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = lib->EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

bool Base64Decode(const std::string& text, std::string& bytes) {
    const auto* lib = Libraries();
    if (!lib) return false;
    if (text.empty() || text.size() % 4 != 0) return false;
    std::string out(3 * text.size() / 4 + 1, '\0');
    int n = lib->EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return false;
    size_t size = static_cast<size_t>(n);
    // DecodeBlock counts the padding as zero bytes.
    if (text.size() >= 1 && text[text.size() - 1] == '=') --size;
    if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
    out.resize(size);
    bytes.swap(out);
    return true;
}

std::string ConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config == '/') return std::string(config) + "/Pelmora";
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.config/Pelmora";
    return {};
}

// The configuration folder, made private when it is not there yet.
bool MakeConfigFolder(const std::string& folder) {
    std::string parent = folder.substr(0, folder.rfind('/'));
    ::mkdir(parent.c_str(), 0700);
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

bool CreateKeyFile(const std::string& folder, const std::string& path, std::string& key) {
    const auto* lib = Libraries();
    if (!lib) return false;
    if (!MakeConfigFolder(folder)) return false;
    std::string bytes(kKeySize, '\0');
    if (lib->RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), kKeySize) != 1) return false;
    // Written under a private name and linked into place, so a reader never
    // sees a half-written key and two processes agree on one key.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, bytes.data(), kKeySize) == static_cast<ssize_t>(kKeySize) &&
              ::fsync(fd) == 0;
    ::close(fd);
    if (ok && ::link(temp.c_str(), path.c_str()) != 0) ok = false;
    ::unlink(temp.c_str());
    bool exists = false;
    if (ok) return secret_detail::ReadKeyFile(path, key, exists);
    // Another process may have won the race: take its key.
    return secret_detail::ReadKeyFile(path, key, exists);
}

const SecretSchema* KeySchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.pelmora.UserKey";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

std::atomic<SecretProblem> g_problem = SecretProblem::None;

enum class Keyring { Found, Missing, Unreachable };

// The keyring is only asked when a session bus is there to reach it. A
// locked keyring's unlock prompt is given a few seconds, then the answer is
// that the keyring is unreachable: the start is not held on it.
Keyring LookUpKeyringKey(std::string& key) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return Keyring::Unreachable;
    const auto* lib = Libraries();
    if (!lib) return Keyring::Unreachable;
    GCancellable* cancel = g_cancellable_new();
    std::mutex lock;
    std::condition_variable wake;
    bool answered = false;
    std::thread timer([&] {
        std::unique_lock<std::mutex> guard(lock);
        if (!wake.wait_for(guard, std::chrono::seconds(5), [&] { return answered; })) g_cancellable_cancel(cancel);
    });
    GError* error = nullptr;
    gchar* stored = lib->secret_password_lookup_sync(KeySchema(), cancel, &error, "purpose", "user-key", nullptr);
    {
        std::lock_guard<std::mutex> guard(lock);
        answered = true;
    }
    wake.notify_all();
    timer.join();
    g_object_unref(cancel);
    if (error) {
        g_error_free(error);
        if (stored) lib->secret_password_free(stored);
        return Keyring::Unreachable;
    }
    if (!stored) return Keyring::Missing;
    bool ok = secret_detail::DecodeKeyText(stored, key);
    lib->secret_password_free(stored);
    return ok ? Keyring::Found : Keyring::Missing;
}

bool StoreKeyringKey(std::string& key) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return false;
    const auto* lib = Libraries();
    if (!lib) return false;
    std::string bytes(kKeySize, '\0');
    if (lib->RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), kKeySize) != 1) return false;
    std::string text = Base64Encode(bytes);
    GError* error = nullptr;
    gboolean saved = lib->secret_password_store_sync(KeySchema(), SECRET_COLLECTION_DEFAULT, "Pelmora user key",
                                                     text.c_str(), nullptr, &error, "purpose", "user-key", nullptr);
    if (error) {
        g_error_free(error);
        return false;
    }
    if (!saved) return false;
    key = bytes;
    return true;
}

// Marks that the key lives in the keyring: later starts ask there and never
// make a key of another kind while values sealed with it are stored. On a
// first start the folder is not there yet.
bool MarkKeyInKeyring(const std::string& folder, const std::string& marker) {
    if (!MakeConfigFolder(folder)) return false;
    int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The user's key; create: a new one may be made (to seal), else only an
// existing one is used (to open). The reason of a failure is kept.
bool UserKey(std::string& key, bool create) {
    static std::mutex lock;
    static std::string cachedFolder, cachedKey;
    std::string folder = ConfigFolder();
    if (folder.empty()) {
        g_problem = SecretProblem::NoKey;
        return false;
    }
    std::lock_guard<std::mutex> guard(lock);
    auto fail = [](SecretProblem problem) {
        g_problem = problem;
        return false;
    };
    const std::string path = folder + "/user.key", marker = folder + "/user.key.keyring";
    // The key file is read each time (a change of its mode counts at once);
    // only the keyring's answer is kept.
    bool exists = false;
    bool ok = secret_detail::ReadKeyFile(path, key, exists);
    // A key file that is there but unusable (wrong owner or mode) is never replaced.
    if (!ok && exists) {
        // Private and the user's, yet no key: cut short or overwritten.
        struct stat st {};
        const bool private_ = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                              (st.st_mode & 077) == 0;
        return fail(private_ ? SecretProblem::KeyFileDamaged : SecretProblem::KeyFileMode);
    }
    if (!ok && !cachedKey.empty() && cachedFolder == folder) {
        key = cachedKey;
        ok = true;
    }
    if (!ok) {
        const bool inKeyring = ::access(marker.c_str(), F_OK) == 0;
        const Keyring found = LookUpKeyringKey(key);
        if (found == Keyring::Found) {
            // Nothing is sealed with a key whose place is not marked.
            if (!inKeyring && !MarkKeyInKeyring(folder, marker) && create) return fail(SecretProblem::NoKey);
            ok = true;
        } else if (inKeyring && found == Keyring::Unreachable) {
            // Values sealed with the keyring's key may be stored: no other key.
            return fail(SecretProblem::KeyringUnreachable);
        } else if (!create) {
            // A keyring that stays locked (its prompt not answered) answers
            // like one without the key.
            return fail(inKeyring ? SecretProblem::KeyringUnreachable : SecretProblem::NoKey);
        } else if (found == Keyring::Missing && StoreKeyringKey(key)) {
            if (!MarkKeyInKeyring(folder, marker)) return fail(SecretProblem::NoKey);
            ok = true;
        } else if (inKeyring) {
            return fail(SecretProblem::KeyringUnreachable);
        } else {
            ok = CreateKeyFile(folder, path, key);
        }
    }
    if (!ok) return fail(SecretProblem::NoKey);
    if (!exists) {
        cachedFolder = folder;
        cachedKey = key;
    }
    g_problem = SecretProblem::None;
    return true;
}

}  // namespace

namespace secret_detail {

// The key file: a regular file of exactly 32 bytes, ours, unreadable to others.
bool ReadKeyFile(const std::string& path, std::string& key, bool& exists) {
    exists = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    exists = true;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 &&
              st.st_size == static_cast<off_t>(kKeySize);
    std::string bytes(kKeySize, '\0');
    if (ok) ok = ::read(fd, bytes.data(), kKeySize) == static_cast<ssize_t>(kKeySize);
    ::close(fd);
    if (ok) key = bytes;
    return ok;
}

bool DecodeKeyText(const std::string& text, std::string& key) {
    std::string bytes;
    if (!Base64Decode(text, bytes) || bytes.size() != kKeySize) return false;
    key = bytes;
    return true;
}

bool Seal(const std::string& plain, const std::string& key, std::string& stored) {
    const auto* lib = Libraries();
    if (!lib) return false;
    if (key.size() != kKeySize) return false;
    std::string sealed(kNonceSize + plain.size() + kTagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    if (lib->RAND_bytes(out, kNonceSize) != 1) return false;
    EVP_CIPHER_CTX* ctx = lib->EVP_CIPHER_CTX_new();
    if (!ctx) return false;
    int len = 0;
    bool ok = lib->EVP_EncryptInit_ex(ctx, lib->EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              lib->EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
              lib->EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), out) == 1;
    // The version prefix is authenticated as associated data.
    ok = ok && lib->EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kPrefix),
                                 static_cast<int>(std::strlen(kPrefix))) == 1;
    ok = ok && lib->EVP_EncryptUpdate(ctx, out + kNonceSize, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                                 static_cast<int>(plain.size())) == 1;
    ok = ok && lib->EVP_EncryptFinal_ex(ctx, out + kNonceSize + len, &len) == 1;
    ok = ok && lib->EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, out + kNonceSize + plain.size()) == 1;
    lib->EVP_CIPHER_CTX_free(ctx);
    if (!ok) return false;
    stored = kPrefix + Base64Encode(sealed);
    return true;
}

bool Open(const std::string& stored, const std::string& key, std::string& plain) {
    const auto* lib = Libraries();
    if (!lib) return false;
    size_t prefix = std::strlen(kPrefix);
    if (key.size() != kKeySize || stored.compare(0, prefix, kPrefix) != 0) return false;
    std::string sealed;
    if (!Base64Decode(stored.substr(prefix), sealed) || sealed.size() < kNonceSize + kTagSize) return false;
    size_t size = sealed.size() - kNonceSize - kTagSize;
    auto* in = reinterpret_cast<unsigned char*>(sealed.data());
    std::string out(size, '\0');
    EVP_CIPHER_CTX* ctx = lib->EVP_CIPHER_CTX_new();
    if (!ctx) return false;
    int len = 0;
    bool ok = lib->EVP_DecryptInit_ex(ctx, lib->EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              lib->EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
              lib->EVP_DecryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()), in) == 1;
    ok = ok && lib->EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(kPrefix),
                                 static_cast<int>(prefix)) == 1;
    ok = ok && lib->EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, in + kNonceSize,
                                 static_cast<int>(size)) == 1;
    ok = ok && lib->EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, in + kNonceSize + size) == 1;
    ok = ok && lib->EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &len) == 1;
    lib->EVP_CIPHER_CTX_free(ctx);
    if (!ok) return false;
    plain.swap(out);
    return true;
}

}  // namespace secret_detail

SecretProblem LastSecretProblem() { return g_problem.load(); }

bool ProtectForUser(const std::string& plain, std::string& stored) {
    std::string key;
    return UserKey(key, true) && secret_detail::Seal(plain, key, stored);
}

bool UnprotectForUser(const std::string& stored, std::string& plain) {
    // Text that cannot be ours is refused before any key is fetched.
    size_t prefix = std::strlen(kPrefix);
    if (stored.compare(0, prefix, kPrefix) != 0) return false;
    std::string sealed;
    if (!Base64Decode(stored.substr(prefix), sealed) || sealed.size() < kNonceSize + kTagSize) return false;
    std::string key;
    return UserKey(key, false) && secret_detail::Open(stored, key, plain);
}

}  // namespace plat
