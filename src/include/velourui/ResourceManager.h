// Resources of the library's side and the application's side, read by
// resource id ("value\color.xml", "string\zh-CN\string.xml", ...).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "plat/types.h"

namespace plat {
class Image;
}

namespace UI {

// Resource packages: a 216-byte header of big-endian 32-bit numbers (magic,
// header size, index length L, data length D, reserved), the index as UTF-8
// XML, then the data area.
constexpr uint32_t VELOUR_PACKAGE_MAGIC = 0x12733721;
constexpr uint32_t VELOUR_PACKAGE_HEADER_SIZE = 216;
// Program resources of type "VELOUR" holding the two sides' packages.
constexpr uint32_t IDR_VELOUR_LIBRARY = 10000;
constexpr uint32_t IDR_VELOUR_APPLICATION = 10001;

// Where an application keeps its resources.
enum ResType : int32_t {
    ResTypeFile = 0,         // two folders under "res" beside the executable
    ResTypeFilePackage = 1,  // two package files there
    ResTypeRcPackage = 2,    // two packages among the program resources
};

// One store of resources; TRUE in library selects the library's side, FALSE
// the application's.
class CResourceLoader {
public:
    virtual ~CResourceLoader() = default;
    // Prepares one side; TRUE when it is usable.
    virtual BOOL Load(BOOL library) = 0;
    // The entry decoded from UTF-8 (up to a first zero byte; a byte-order
    // mark stays as U+FEFF); empty when the side has no such entry.
    virtual std::wstring GetText(const std::wstring& id, BOOL library) = 0;
    // The entry's bytes, not yet decoded; false when the side has no such
    // entry. An entry that is there but cannot be read gives no bytes.
    virtual bool ReadImage(const std::wstring& id, BOOL library, std::string& bytes) = 0;
    // A new image decoded from the entry (its status tells whether decoding
    // worked); null when the side has no such entry.
    std::unique_ptr<plat::Image> GetImage(const std::wstring& id, BOOL library);
};

// Loose files: <resource folder>/VelourUI/ and <resource folder>/<module>/.
class CFileResourceLoader : public CResourceLoader {
public:
    BOOL Load(BOOL library) override;
    std::wstring GetText(const std::wstring& id, BOOL library) override;
    bool ReadImage(const std::wstring& id, BOOL library, std::string& bytes) override;

    // The file of id on a side, its backslashes turned into "/"; empty when
    // id is not a plain relative path that stays inside the side's folder
    // (empty, absolute, a "." or ".." step, an empty step, a zero character).
    std::wstring GetFilePath(const std::wstring& id, BOOL library) const;

    // Largest text file read.
    static constexpr uint64_t kMaxTextSize = 64ull << 20;
    // Largest image file read.
    static constexpr uint64_t kMaxImageSize = 256ull << 20;

private:
    std::wstring m_libraryRoot;
    std::wstring m_applicationRoot;
};

// The stores that read packages: one index per side.
class CPackageResourceLoader : public CResourceLoader {
public:
    struct Header {
        uint32_t magic = 0;
        uint32_t headerSize = 0;
        uint32_t indexLength = 0;
        uint32_t dataLength = 0;
    };
    struct Entry {
        uint32_t size = 0;
        uint64_t offset = 0;  // from the start of the package
    };
    // Keys are resource ids, matched exactly.
    using Index = std::map<std::wstring, Entry>;

    std::wstring GetText(const std::wstring& id, BOOL library) override;
    bool ReadImage(const std::wstring& id, BOOL library, std::string& bytes) override;

    // The four numbers of the header's first 16 bytes.
    static Header DecodeHeader(const unsigned char* bytes);
    // Magic, header size 216, and a total size that is exactly header, index
    // and data (summed in 64 bits, so no sum can wrap onto the real size).
    static BOOL CheckHeader(const Header& header, uint64_t totalSize);
    // Each child of the index's root: Id, Size and Offset (counted from
    // base); a later Id replaces an earlier one. Numbers that do not fit 32
    // unsigned bits leave the entry out.
    static void ParseIndex(const std::wstring& text, uint64_t base, Index& index);

protected:
    // Reads the entry's bytes; false when they lie outside the package or
    // cannot be read.
    virtual bool ReadEntry(BOOL library, const Entry& entry, std::string& bytes) = 0;
    bool FindEntry(const std::wstring& id, BOOL library, Entry& entry) const;
    // Checks the header and parses the index of a side's package, given its
    // first 216 bytes, its size and a reader of its bytes.
    BOOL LoadIndex(BOOL library, const unsigned char* header, uint64_t totalSize,
                   bool (*read)(void* context, uint64_t offset, uint32_t size, std::string& bytes), void* context);

    Index m_libraryIndex;
    Index m_applicationIndex;
    uint64_t m_librarySize = 0;
    uint64_t m_applicationSize = 0;
};

// "<resource folder>/VelourUI.res" and "<resource folder>/<module>.res".
class CFilePackageResourceLoader : public CPackageResourceLoader {
public:
    ~CFilePackageResourceLoader() override;
    BOOL Load(BOOL library) override;

protected:
    bool ReadEntry(BOOL library, const Entry& entry, std::string& bytes) override;

private:
    static bool ReadAt(void* file, uint64_t offset, uint32_t size, std::string& bytes);

    FILE* m_libraryFile = nullptr;
    FILE* m_applicationFile = nullptr;
};

// Packages embedded in the program as resources "VELOUR" 10000 and 10001.
class CRcPackageResourceLoader : public CPackageResourceLoader {
public:
    BOOL Load(BOOL library) override;

protected:
    bool ReadEntry(BOOL library, const Entry& entry, std::string& bytes) override;

private:
    const unsigned char* m_libraryData = nullptr;
    const unsigned char* m_applicationData = nullptr;
};

// The process-wide reader of resources; created on first use.
class CResourceManager {
public:
    static CResourceManager* GetInstance();

    // The folder holding the two sides' folders (and packages); by default
    // "res" beside the executable. Setting it re-prepares the loader and
    // forgets the cached images (no image handed out may be used after it).
    static void SetResourceFolder(const std::wstring& folder);
    // With a trailing "/".
    static std::wstring GetResourceFolder();
    // Names the application's side; the executable's file title by default.
    static std::wstring GetModuleName();
    // The application's choice of store; until the application object
    // answers, ResTypeFile. Setting it re-prepares the loader like
    // SetResourceFolder.
    static void SetResType(ResType type);
    static ResType GetResType();
    // A folder of images the application writes at run time (the user's
    // data folder; empty: none). An image that neither side has is read
    // from it, "image\" + name being the file folder + name; such an image
    // is cached once found, its miss is not.
    static void SetUserImageFolder(const std::wstring& folder);
    // Where the resource id is looked for with the current store, the
    // application's side first, as text for messages.
    static std::wstring DescribeSearch(const std::wstring& id);

    // The text of id on the library's side (TRUE) or the application's (FALSE);
    // empty when that side lacks it. Never cached.
    std::wstring GetText(const std::wstring& id, BOOL library);
    // The image "image\" + name, from the application's side when it has
    // it, else from the library's; null when neither has it. Cached for the
    // run, misses included: a name gives the same pointer every time. The
    // cache owns the images.
    plat::Image* GetImage(const std::wstring& name);
    // The width and height of GetImage(name)'s image (0 x 0 for none, or
    // one that does not decode). Read from the file's header where that
    // tells exactly, so that laying out pictures does not decode them
    // before they are drawn.
    void GetImageSize(const std::wstring& name, int32_t& width, int32_t& height);

    CResourceManager(const CResourceManager&) = delete;
    CResourceManager& operator=(const CResourceManager&) = delete;

private:
    CResourceManager();
    ~CResourceManager();
    void Init();

    std::unique_ptr<CResourceLoader> m_loader;
    std::map<std::wstring, std::unique_ptr<plat::Image>> m_images;
};

}  // namespace UI
