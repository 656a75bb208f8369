// Resources of the library's side and the application's side, read by
// resource id ("value\color.xml", "string\zh-CN\string.xml", ...).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plat/types.h"

namespace UI {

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
};

// Loose files: <resource folder>/VelourUI/ and <resource folder>/<module>/.
class CFileResourceLoader : public CResourceLoader {
public:
    BOOL Load(BOOL library) override;
    std::wstring GetText(const std::wstring& id, BOOL library) override;

    // The file of id on a side, its backslashes turned into "/"; empty when
    // id is not a plain relative path that stays inside the side's folder
    // (empty, absolute, a "." or ".." step, an empty step, a zero character).
    std::wstring GetFilePath(const std::wstring& id, BOOL library) const;

    // Largest text file read.
    static constexpr uint64_t kMaxTextSize = 64ull << 20;

private:
    std::wstring m_libraryRoot;
    std::wstring m_applicationRoot;
};

// The process-wide reader of resources; created on first use.
class CResourceManager {
public:
    static CResourceManager* GetInstance();

    // The folder holding the two sides' folders (and packages); by default
    // "res" beside the executable. Setting it re-prepares the loader.
    static void SetResourceFolder(const std::wstring& folder);
    // With a trailing "/".
    static std::wstring GetResourceFolder();
    // Names the application's side; the executable's file title by default.
    static std::wstring GetModuleName();

    // The text of id on the library's side (TRUE) or the application's (FALSE);
    // empty when that side lacks it. Never cached.
    std::wstring GetText(const std::wstring& id, BOOL library);

    CResourceManager(const CResourceManager&) = delete;
    CResourceManager& operator=(const CResourceManager&) = delete;

private:
    CResourceManager() = default;
    void Init();

    std::unique_ptr<CResourceLoader> m_loader;
};

}  // namespace UI
