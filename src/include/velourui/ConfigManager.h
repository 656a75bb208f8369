// The system configuration ("value\config.xml" of the application's
// resources, read only) and the application configuration (kept in memory
// and, once a file is named, rewritten there on every change).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "plat/types.h"
#include "velourui/Utf16Less.h"

namespace UI {

class CConfigManager {
public:
    using ConfigMap = std::map<std::wstring, std::wstring, Utf16Less>;

    // Created on first use, which reads the system configuration.
    static CConfigManager* GetInstance();
    ~CConfigManager();

    void LoadSysConfig();
    // Names the application file and replaces the map by its content; a
    // missing or malformed file leaves the map empty.
    void LoadAppConfig(const std::wstring& path);
    // Rewrites the named file: root "AppConfig", one element per key.
    void SaveAppConfig();

    // Each stores the value as text and rewrites the file. Booleans are
    // "true"/"false"; numbers decimal (an unsigned 64-bit value prints as
    // the signed number of the same bits).
    void SetAppConfig(const std::wstring& key, const std::wstring& value);
    void SetAppConfig(const std::wstring& key, const wchar_t* value);
    // Narrow text would silently pick the bool form.
    void SetAppConfig(const std::wstring& key, const char* value) = delete;
    void SetAppConfig(const std::wstring& key, bool value);
    void SetAppConfig(const std::wstring& key, uint32_t value);
    void SetAppConfig(const std::wstring& key, int32_t value);
    void SetAppConfig(const std::wstring& key, uint64_t value);

    // TRUE and the value when the key is present; FALSE and value untouched
    // otherwise, so callers preset their default.
    BOOL GetAppConfig(const std::wstring& key, std::wstring& value) const;
    BOOL GetAppConfig(const std::wstring& key, bool& value) const;
    BOOL GetAppConfig(const std::wstring& key, uint32_t& value) const;
    BOOL GetAppConfig(const std::wstring& key, int32_t& value) const;
    BOOL GetAppConfig(const std::wstring& key, uint64_t& value) const;

    BOOL GetSysConfig(const std::wstring& key, std::wstring& value) const;
    BOOL GetSysConfig(const std::wstring& key, bool& value) const;
    BOOL GetSysConfig(const std::wstring& key, uint32_t& value) const;
    BOOL GetSysConfig(const std::wstring& key, int32_t& value) const;
    BOOL GetSysConfig(const std::wstring& key, uint64_t& value) const;

    CConfigManager(const CConfigManager&) = delete;
    CConfigManager& operator=(const CConfigManager&) = delete;

private:
    CConfigManager();

    std::wstring m_appConfigPath;
    ConfigMap m_appConfig;
    ConfigMap m_sysConfig;
};

}  // namespace UI
