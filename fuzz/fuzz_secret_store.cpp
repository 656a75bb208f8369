// What the secret store reads back: sealed values from the settings (opened
// under a fixed key; whatever opens must be what was sealed), the key as the
// keyring keeps it, and the key file. The first byte picks which.
#include "FuzzInput.h"

#include "client/secret_detail.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

const std::string kKey(32, 'k');

void Value(const std::string& stored) {
    std::string plain = "untouched";
    if (!plat::secret_detail::Open(stored, kKey, plain)) {
        if (plain != "untouched") abort();
        return;
    }
    // Sealing it again opens to the same bytes.
    std::string again;
    std::string back;
    if (!plat::secret_detail::Seal(plain, kKey, again) || !plat::secret_detail::Open(again, kKey, back) ||
        back != plain)
        abort();
}

void KeyText(const std::string& text) {
    std::string key;
    if (plat::secret_detail::DecodeKeyText(text, key) && key.size() != 32) abort();
}

void KeyFile(const std::string& bytes) {
    // One folder for the whole run, removed when the fuzzer ends.
    static std::string folder;
    static const std::string path = [] {
        char name[] = "/tmp/fuzz-secret-XXXXXX";
        if (!mkdtemp(name)) abort();
        folder = name;
        std::atexit([] {
            ::unlink((folder + "/user.key").c_str());
            ::rmdir(folder.c_str());
        });
        return folder + "/user.key";
    }();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) abort();
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) abort();
    ::close(fd);
    std::string key;
    bool exists = false;
    const bool ok = plat::secret_detail::ReadKeyFile(path, key, exists);
    if (!exists || ok != (bytes.size() == 32) || (ok && key != bytes)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t kind = in.Byte() % 3;
    const std::string bytes = in.Rest();
    switch (kind) {
    case 0: Value(bytes); break;
    case 1: KeyText(bytes); break;
    default: KeyFile(bytes); break;
    }
    return 0;
}
