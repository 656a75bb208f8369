// Resource packages: the header, the index and each entry read through it.
#include "plat/image.h"
#include "velourui/ResourceManager.h"

#include <cstring>
#include <string>

namespace {

// A package held in memory, read as the file and program-resource loaders do.
class MemoryPackage : public UI::CPackageResourceLoader {
public:
    explicit MemoryPackage(std::string bytes) : bytes_(std::move(bytes)) {}
    BOOL Load(BOOL library) override {
        unsigned char header[216] = {};
        std::memcpy(header, bytes_.data(), std::min(bytes_.size(), sizeof header));
        return LoadIndex(library, header, bytes_.size(), &MemoryPackage::Read, this);
    }
    const Index& Entries() const { return m_applicationIndex; }

protected:
    bool ReadEntry(BOOL, const Entry& entry, std::string& bytes) override {
        return Read(this, entry.offset, entry.size, bytes);
    }

private:
    static bool Read(void* context, uint64_t offset, uint32_t size, std::string& bytes) {
        const std::string& all = static_cast<MemoryPackage*>(context)->bytes_;
        if (offset > all.size() || size > all.size() - offset) return false;
        bytes.assign(all, offset, size);
        return true;
    }
    std::string bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryPackage package(std::string(reinterpret_cast<const char*>(data), size));
    if (!package.Load(FALSE)) return 0;
    // Every entry the index names is read as text and as a picture.
    for (const auto& [id, entry] : package.Entries()) {
        package.GetText(id, FALSE);
        package.GetImage(id, FALSE);
    }
    return 0;
}
