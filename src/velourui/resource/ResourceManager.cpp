/*
 * Loads UI text and images from one of three sources, chosen by ResType: loose files under a
 * resource folder, .res package files, or packages embedded in the program. Each source has a
 * library side named VelourUI and an application side named after the module. A package starts
 * with four big-endian 32-bit fields (magic, header size, index length, data length), followed by
 * an XML index of Id, Size and Offset entries and then the data. CResourceManager is created on
 * first use; changing the folder or the type rebuilds its loader and drops every cached image.
 * Image lookups try the application side, then the library side, then an optional user image
 * folder.
 */
#include "velourui/ResourceManager.h"

#include <sys/stat.h>

#include <filesystem>
#include <new>

#include "common/FileUtil.h"
#include "plat/debug.h"
#include "plat/image.h"
#include "plat/program_resources.h"
#include "plat/text.h"
#include "velourui/StringHelper.h"
#include "velourui/VelourUI.h"
#include "velourui/XMLHelper.h"

namespace UI {

namespace {

// Set by SetResourceFolder; empty means "res" beside the executable.
std::wstring& FolderOverride() {
    // A function-local static is built on first use, so it is ready whenever it is called, even
    // during static initialisation.
    static std::wstring folder;
    return folder;
}

ResType& CurrentResType() {
    static ResType type = ResTypeFile;
    return type;
}

std::wstring& UserImageFolder() {
    static std::wstring folder;
    return folder;
}

// The file of a relative name below a folder; empty when a step would leave
// it (an empty step, "." or "..").
std::wstring FileBelow(const std::wstring& folder, const std::wstring& name) {
    // Backslashes and slashes both split steps and become '/'. For example, "icons\a.png" gives
    // folder + "icons/a.png", while "../x", "/x", "a//b", a trailing separator and an empty name
    // all give an empty string. The loop runs while start <= size, so the last step, after the
    // final separator, is checked too.
    std::wstring relative;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of(L"\\/", start);
        if (end == std::wstring::npos) end = name.size();
        const std::wstring_view step(name.data() + start, end - start);
        if (step.empty() || step == L"." || step == L".." || step.find(L'\0') != std::wstring_view::npos)
            return std::wstring();
        if (!relative.empty()) relative.push_back(L'/');
        relative.append(step);
        start = end + 1;
    }
    return folder + relative;
}

CResourceManager*& Instance() {
    static CResourceManager* instance = nullptr;
    return instance;
}

// Most significant byte first: the bytes 00 00 01 02 give 258.
uint32_t BigEndian32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

std::unique_ptr<plat::Image> DecodeImage(const std::string& bytes) {
    return plat::Image::FromMemory(bytes.data(), bytes.size());
}

}  // namespace

// ---- Folders ----

BOOL CFileResourceLoader::Load(BOOL /*library*/) {
    // Only builds the two roots and returns TRUE; whether the folders exist shows up later, when a
    // file is read.
    const std::wstring folder = CResourceManager::GetResourceFolder();
    m_libraryRoot = folder + L"VelourUI/";
    m_applicationRoot = folder + CResourceManager::GetModuleName() + L"/";
    return TRUE;
}

// Applies the same step rules as FileBelow, so "image\a.png" becomes root + "image/a.png". An
// empty id or any rejected step gives an empty path.
std::wstring CFileResourceLoader::GetFilePath(const std::wstring& id, BOOL library) const {
    if (id.empty()) return std::wstring();
    std::wstring relative;
    relative.reserve(id.size());
    size_t start = 0;
    while (start <= id.size()) {
        size_t end = id.find_first_of(L"\\/", start);
        if (end == std::wstring::npos) end = id.size();
        const std::wstring_view step(id.data() + start, end - start);
        // An empty step also catches a leading separator (an absolute path).
        if (step.empty() || step == L"." || step == L".." || step.find(L'\0') != std::wstring_view::npos) {
            return std::wstring();
        }
        if (!relative.empty()) relative.push_back(L'/');
        relative.append(step);
        start = end + 1;
    }
    return (library ? m_libraryRoot : m_applicationRoot) + relative;
}

std::wstring CFileResourceLoader::GetText(const std::wstring& id, BOOL library) {
    const std::wstring path = GetFilePath(id, library);
    if (path.empty()) return std::wstring();
    std::string bytes;
    // A file that is missing, unreadable or larger than kMaxTextSize gives empty text, the same as
    // an unknown id.
    if (!detail::ReadWholeFile(plat::WideToUtf8(path, true), kMaxTextSize, bytes)) return std::wstring();
    return plat::Utf8ToWide(bytes, true);
}

// Shared by all the loaders: a false ReadImage means no image, while true with empty bytes still
// goes to DecodeImage.
std::unique_ptr<plat::Image> CResourceLoader::GetImage(const std::wstring& id, BOOL library) {
    std::string bytes;
    if (!ReadImage(id, library, bytes)) return nullptr;
    return DecodeImage(bytes);
}

bool CFileResourceLoader::ReadImage(const std::wstring& id, BOOL library, std::string& bytes) {
    bytes.clear();
    const std::wstring path = GetFilePath(id, library);
    if (path.empty()) return false;
    const std::string file = plat::WideToUtf8(path, true);
    std::error_code ec;
    // Only a missing file returns false, which lets the manager go on to the library side.
    if (!std::filesystem::exists(file, ec)) return false;
    // A file that exists but cannot be read (a folder, too large) gives an
    // image in error state, like one that cannot be decoded.
    if (!detail::ReadWholeFile(file, kMaxImageSize, bytes)) bytes.clear();
    return true;
}

// ---- Packages ----

CPackageResourceLoader::Header CPackageResourceLoader::DecodeHeader(const unsigned char* bytes) {
    // The caller must supply at least the sixteen bytes read here.
    Header header;
    header.magic = BigEndian32(bytes);
    header.headerSize = BigEndian32(bytes + 4);
    header.indexLength = BigEndian32(bytes + 8);
    header.dataLength = BigEndian32(bytes + 12);
    return header;
}

BOOL CPackageResourceLoader::CheckHeader(const Header& header, uint64_t totalSize) {
    // The sum is taken in 64 bits, so the 32-bit fields cannot wrap. Index 100 and data 5000 need
    // a package of exactly headerSize + 5100 bytes.
    return header.magic == VELOUR_PACKAGE_MAGIC && header.headerSize == VELOUR_PACKAGE_HEADER_SIZE &&
           totalSize == uint64_t{header.headerSize} + header.indexLength + header.dataLength;
}

// Offsets in the index count from the start of the data, and base is added so that each entry
// holds an absolute position. Entries with a negative or over-32-bit size or offset are skipped,
// and a repeated Id keeps the last entry.
void CPackageResourceLoader::ParseIndex(const std::wstring& text, uint64_t base, Index& index) {
    CXMLNode root;
    CXMLHelper::StringToNode(root, text);
    for (const CXMLNode& child : root.GetChildren()) {
        const int64_t size = CStringHelper::StringToInt64(child.GetAttribute(L"Size"));
        const int64_t offset = CStringHelper::StringToInt64(child.GetAttribute(L"Offset"));
        if (size < 0 || size > UINT32_MAX || offset < 0 || offset > UINT32_MAX) continue;
        index[child.GetAttribute(L"Id")] = Entry{static_cast<uint32_t>(size), base + static_cast<uint64_t>(offset)};
    }
}

bool CPackageResourceLoader::FindEntry(const std::wstring& id, BOOL library, Entry& entry) const {
    const Index& index = library ? m_libraryIndex : m_applicationIndex;
    const auto it = index.find(id);
    if (it == index.end()) return false;
    // An entry reaching past the package is absent (64 bits: no wrap-around).
    const uint64_t total = library ? m_librarySize : m_applicationSize;
    if (it->second.offset > total || it->second.size > total - it->second.offset) return false;
    entry = it->second;
    return true;
}

// The index and size are reset first, so a failed load leaves that side empty. The read callback
// hides whether the package is a file or memory, and the index is read from right after the
// header.
BOOL CPackageResourceLoader::LoadIndex(BOOL library, const unsigned char* headerBytes, uint64_t totalSize,
                                       bool (*read)(void*, uint64_t, uint32_t, std::string&), void* context) {
    Index& index = library ? m_libraryIndex : m_applicationIndex;
    index.clear();
    (library ? m_librarySize : m_applicationSize) = 0;
    const Header header = DecodeHeader(headerBytes);
    if (!CheckHeader(header, totalSize)) return FALSE;
    std::string bytes;
    if (!read(context, header.headerSize, header.indexLength, bytes)) return FALSE;
    const std::wstring text = plat::Utf8ToWide(bytes, true);
    if (text.empty()) return FALSE;
    ParseIndex(text, uint64_t{header.headerSize} + header.indexLength, index);
    (library ? m_librarySize : m_applicationSize) = totalSize;
    return TRUE;
}

// An unknown id gives empty text quietly; only an entry that is listed but cannot be read asserts.
std::wstring CPackageResourceLoader::GetText(const std::wstring& id, BOOL library) {
    Entry entry;
    std::string bytes;
    if (!FindEntry(id, library, entry)) return std::wstring();
    if (!ReadEntry(library, entry, bytes)) {
        VELOUR_ASSERT(!"package entry cannot be read");
        return std::wstring();
    }
    return plat::Utf8ToWide(bytes, true);
}

bool CPackageResourceLoader::ReadImage(const std::wstring& id, BOOL library, std::string& bytes) {
    bytes.clear();
    Entry entry;
    if (!FindEntry(id, library, entry)) return false;
    if (!ReadEntry(library, entry, bytes)) {
        VELOUR_ASSERT(!"package entry cannot be read");
        bytes.clear();
        return false;
    }
    return true;
}

CFilePackageResourceLoader::~CFilePackageResourceLoader() {
    if (m_libraryFile != nullptr) std::fclose(m_libraryFile);
    if (m_applicationFile != nullptr) std::fclose(m_applicationFile);
}

// Offsets above INT64_MAX are refused, because off_t is signed. The buffer is filled apart from
// bytes, so on any failure, including allocation, bytes keeps its old content. A short read fails.
bool CFilePackageResourceLoader::ReadAt(void* file, uint64_t offset, uint32_t size, std::string& bytes) {
    FILE* f = static_cast<FILE*>(file);
    if (f == nullptr || offset > static_cast<uint64_t>(INT64_MAX)) return false;
    if (::fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    std::string data;
    try {
        data.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (size != 0 && std::fread(data.data(), 1, size, f) != size) return false;
    bytes = std::move(data);
    return true;
}

// Reloading first closes the old file and clears the old index. The path is the resource folder
// plus the side's name and ".res".
BOOL CFilePackageResourceLoader::Load(BOOL library) {
    FILE*& file = library ? m_libraryFile : m_applicationFile;
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
    (library ? m_libraryIndex : m_applicationIndex).clear();
    const std::wstring name = library ? std::wstring(L"VelourUI") : CResourceManager::GetModuleName();
    const std::string path = plat::WideToUtf8(CResourceManager::GetResourceFolder() + name + L".res", true);
    // Only regular files: a FIFO or device would block or never end.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return FALSE;
    file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) return FALSE;
    // The opened file is checked again with fstat, since the path may name a different file by the
    // time fopen runs.
    if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return FALSE;
    unsigned char header[VELOUR_PACKAGE_HEADER_SIZE];
    if (std::fread(header, 1, sizeof(header), file) != sizeof(header)) return FALSE;
    // The total size comes from fstat and must match the header exactly.
    return LoadIndex(library, header, static_cast<uint64_t>(st.st_size), &ReadAt, file);
}

bool CFilePackageResourceLoader::ReadEntry(BOOL library, const Entry& entry, std::string& bytes) {
    return ReadAt(library ? m_libraryFile : m_applicationFile, entry.offset, entry.size, bytes);
}

namespace {

// A view over bytes the loader does not own.
struct MemoryPackage {
    const unsigned char* data;
    size_t size;
};

bool ReadMemory(void* context, uint64_t offset, uint32_t size, std::string& bytes) {
    const auto* package = static_cast<const MemoryPackage*>(context);
    // Checks offset first, so size - offset cannot wrap around.
    if (offset > package->size || size > package->size - offset) return false;
    bytes.assign(reinterpret_cast<const char*>(package->data) + offset, size);
    return true;
}

}  // namespace

// The embedded bytes are not copied; the loader keeps only a pointer to them. Anything shorter
// than a header is refused before DecodeHeader reads it.
BOOL CRcPackageResourceLoader::Load(BOOL library) {
    const unsigned char*& data = library ? m_libraryData : m_applicationData;
    data = nullptr;
    (library ? m_libraryIndex : m_applicationIndex).clear();
    size_t size = 0;
    const unsigned char* found =
        plat::FindProgramResource("VELOUR", library ? IDR_VELOUR_LIBRARY : IDR_VELOUR_APPLICATION, size);
    if (found == nullptr || size < VELOUR_PACKAGE_HEADER_SIZE) return FALSE;
    data = found;
    MemoryPackage package{found, size};
    // package lives on the stack, which is enough because LoadIndex uses it only during this call.
    return LoadIndex(library, found, size, &ReadMemory, &package);
}

bool CRcPackageResourceLoader::ReadEntry(BOOL library, const Entry& entry, std::string& bytes) {
    const unsigned char* data = library ? m_libraryData : m_applicationData;
    if (data == nullptr) return false;
    // The view is rebuilt from the size that LoadIndex stored when it succeeded.
    MemoryPackage package{data, static_cast<size_t>(library ? m_librarySize : m_applicationSize)};
    return ReadMemory(&package, entry.offset, entry.size, bytes);
}

// ---- The manager ----

CResourceManager::CResourceManager() = default;
CResourceManager::~CResourceManager() = default;

// The first call creates the manager and loads both sides.
CResourceManager* CResourceManager::GetInstance() {
    CResourceManager*& instance = Instance();
    if (instance == nullptr) {
        instance = new CResourceManager();
        instance->Init();
    }
    return instance;
}

// The cache is cleared because its images came from the previous loader. The results of Load are
// ignored: a side that fails simply finds nothing. An unknown type leaves no loader, so GetText
// returns empty and image lookups can only reach the user folder.
void CResourceManager::Init() {
    m_images.clear();
    switch (CurrentResType()) {
    case ResTypeFile: m_loader = std::make_unique<CFileResourceLoader>(); break;
    case ResTypeFilePackage: m_loader = std::make_unique<CFilePackageResourceLoader>(); break;
    case ResTypeRcPackage: m_loader = std::make_unique<CRcPackageResourceLoader>(); break;
    default:
        VELOUR_ASSERT(!"unknown resource type");
        m_loader.reset();
        return;
    }
    m_loader->Load(TRUE);
    m_loader->Load(FALSE);
}

// A trailing '/' is added so that names can be appended directly; an empty folder brings back the
// default. An existing manager is rebuilt, so the new folder takes effect at once.
void CResourceManager::SetResourceFolder(const std::wstring& folder) {
    std::wstring value = folder;
    if (!value.empty() && value.back() != L'/') value.push_back(L'/');
    FolderOverride() = value;
    if (Instance() != nullptr) Instance()->Init();
}

std::wstring CResourceManager::GetResourceFolder() {
    const std::wstring& folder = FolderOverride();
    return folder.empty() ? detail::ProgramDirectory() + L"res/" : folder;
}

std::wstring CResourceManager::GetModuleName() { return VelourUI::GetModuleName(); }

void CResourceManager::SetResType(ResType type) {
    CurrentResType() = type;
    if (Instance() != nullptr) Instance()->Init();
}

ResType CResourceManager::GetResType() { return CurrentResType(); }

// Unlike the resource folder, this does not rebuild the manager, so images already cached stay as
// they are.
void CResourceManager::SetUserImageFolder(const std::wstring& folder) {
    std::wstring value = folder;
    if (!value.empty() && value.back() != L'/') value.push_back(L'/');
    UserImageFolder() = value;
}

// Builds a readable list of the places an id is looked for. For files with module App it reads
// like ".../res/App/image/a.png and .../res/VelourUI/image/a.png".
std::wstring CResourceManager::DescribeSearch(const std::wstring& id) {
    const std::wstring folder = GetResourceFolder();
    std::wstring path = id;
    for (wchar_t& c : path) {
        if (c == L'\\') c = L'/';
    }
    switch (GetResType()) {
    case ResTypeFilePackage:
        return L"\"" + id + L"\" in " + folder + GetModuleName() + L".res and " + folder + L"VelourUI.res";
    case ResTypeRcPackage:
        return L"\"" + id + L"\" in the packages embedded in the program";
    default:
        return folder + GetModuleName() + L"/" + path + L" and " + folder + L"VelourUI/" + path;
    }
}

std::wstring CResourceManager::GetText(const std::wstring& id, BOOL library) {
    return m_loader ? m_loader->GetText(id, library) : std::wstring();
}

// Returns an image owned by the cache, valid until Init clears it. The lookup key is "image\" plus
// the name; id is a copy of it, so the map never keys on the reused buffer.
plat::Image* CResourceManager::GetImage(const std::wstring& name) {
    if (name.empty()) {
        VELOUR_ASSERT(!"empty image name");
        return nullptr;
    }
    // Asked for every picture drawn: the key is built in a kept buffer.
    thread_local std::wstring key;
    key.assign(L"image\\").append(name);
    auto it = m_images.find(key);
    if (it == m_images.end()) {
        const std::wstring id = key;
        std::unique_ptr<plat::Image> image;
        if (m_loader) {
            // The application side wins over the library side when both have the image.
            image = m_loader->GetImage(id, FALSE);
            if (!image) image = m_loader->GetImage(id, TRUE);
        }
        if (!image && !UserImageFolder().empty()) {
            // Written at run time: a miss now may be there later.
            const std::wstring file = FileBelow(UserImageFolder(), name);
            std::string bytes;
            if (file.empty() || !detail::ReadWholeFile(plat::WideToUtf8(file, true), CFileResourceLoader::kMaxImageSize, bytes))
                return nullptr;
            image = DecodeImage(bytes);
        }
        // Caches null too, when no user folder is set, so a missing image is not searched for
        // again until the next Init.
        it = m_images.emplace(id, std::move(image)).first;
    }
    return it->second.get();
}

// Sizes are 0 for an empty name and whenever no image is found.
void CResourceManager::GetImageSize(const std::wstring& name, int32_t& width, int32_t& height) {
    width = height = 0;
    if (name.empty()) return;
    std::wstring id = L"image\\" + name;
    const plat::Image* image = nullptr;
    if (auto it = m_images.find(id); it != m_images.end()) {
        image = it->second.get();
    } else {
        std::string bytes;
        // ReadImage clears bytes first, so the library attempt never sees leftovers from the
        // application attempt.
        if (m_loader && (m_loader->ReadImage(id, FALSE, bytes) || m_loader->ReadImage(id, TRUE, bytes))) {
            // When the size can be read from the bytes alone, nothing is decoded or cached.
            if (plat::ReadImageSize(bytes.data(), bytes.size(), &width, &height)) return;
            // Only decoding tells: decode once, for the drawing to come too.
            image = m_images.emplace(std::move(id), DecodeImage(bytes)).first->second.get();
        } else {
            // The user's folder changes while running: its image is cached
            // as it is now, so that the size and the drawing agree.
            image = GetImage(name);
        }
    }
    if (image != nullptr) {
        width = image->GetWidth();
        height = image->GetHeight();
    }
}

}  // namespace UI
