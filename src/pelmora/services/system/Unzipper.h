// Unpacks the zip packages of the client's tools into a folder. Paths are
// narrow strings in the system code page (UTF-8).
//
// Archives come from the network, so every entry is checked before anything
// is written: names that climb out of the target folder ("..", absolute
// paths), symbolic-link entries, sizes that do not match the data and
// archives that unpack to more than the configured bounds are refused, and
// the unpacking stops there with failure. Each file is written under a
// temporary name and renamed into place only when complete, so a failed entry
// never leaves a partial file under its real name.
#pragma once

#include <cstdint>
#include <string>

struct ZipEntryInfo {
    std::string name;     // path inside the archive, '\' turned into '/'
    std::string comment;
    uint32_t version = 0;
    uint32_t versionNeeded = 0;
    uint32_t flags = 0;
    uint32_t method = 0;
    uint32_t dosDate = 0;  // date in the high 16 bits, time in the low 16 bits, local time
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint32_t internalAttributes = 0;
    uint32_t externalAttributes = 0;
    uint8_t folder = 0;  // 1 when the name ends with '/'
};

class CUnzipper {
public:
    // Bounds of one unpacking, against archives that expand without limit.
    static constexpr uint64_t kDefaultMaxTotalBytes = 1ull << 30;  // 1 GiB
    static constexpr uint32_t kDefaultMaxEntries = 65535;

    CUnzipper();
    virtual ~CUnzipper();
    CUnzipper(const CUnzipper&) = delete;
    CUnzipper& operator=(const CUnzipper&) = delete;

    // Opens the archive (closing any earlier one); on success the default
    // destination becomes the path without everything from its last '.'.
    bool Open(const std::string& archivePath);
    // True when the archive was walked to its end. A single entry that cannot
    // be written does not stop the walk; an unsafe or damaged entry does, and
    // makes the result false.
    bool UnzipTo(const std::string& folder);
    // True when the folder exists as a folder or was created with its missing
    // parents.
    static bool CreateFolder(const std::string& path);

    void SetLimits(uint64_t maxTotalBytes, uint32_t maxEntries) {
        m_maxTotalBytes = maxTotalBytes;
        m_maxEntries = maxEntries;
    }

    // The default destination folder; callers may replace it before unpacking.
    std::string destination;

private:
    enum class EntryResult { Written, Failed, Refused };

    void CloseArchive();
    bool ReadEntryInfo(ZipEntryInfo& info);
    EntryResult ExtractEntry(const std::string& folder, uint64_t& totalBytes);

    void* m_archive = nullptr;  // minizip's unzFile
    uint64_t m_entrySize = 0;   // 64-bit size of the current entry
    uint64_t m_maxTotalBytes = kDefaultMaxTotalBytes;
    uint32_t m_maxEntries = kDefaultMaxEntries;
};
