/*
 * Keeps two flat key-to-text maps, each read from an XML root whose child elements are name/text
 * pairs. The system map comes from the "value\\config.xml" resource when GetInstance first runs.
 * The application map comes from a file given to LoadAppConfig, and is written back to that file
 * on every SetAppConfig. Typed getters parse the stored text on each read; typed setters store the
 * value's text form. g_instance is set by the constructor and cleared only by the destructor of
 * that same object.
 */
#include "velourui/ConfigManager.h"

#include "velourui/ResourceManager.h"
#include "velourui/StringHelper.h"
#include "velourui/XMLHelper.h"

namespace UI {

namespace {

CConfigManager* g_instance = nullptr;

void ReadEntries(const CXMLNode& root, CConfigManager::ConfigMap& map) {
    // Only direct children are read. A repeated element name overwrites the earlier entry.
    for (const CXMLNode& child : root.GetChildren()) map[child.GetName()] = child.GetText();
}

// The pointer points into the map and stays valid only until the map is changed.
const std::wstring* Find(const CConfigManager::ConfigMap& map, const std::wstring& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// Each Get returns FALSE for a missing key and then leaves value untouched.
BOOL Get(const CConfigManager::ConfigMap& map, const std::wstring& key, std::wstring& value) {
    const std::wstring* text = Find(map, key);
    if (text == nullptr) return FALSE;
    value = *text;
    return TRUE;
}

BOOL Get(const CConfigManager::ConfigMap& map, const std::wstring& key, bool& value) {
    const std::wstring* text = Find(map, key);
    if (text == nullptr) return FALSE;
    value = CStringHelper::StringToBool(*text) != FALSE;
    return TRUE;
}

// A value of 4294967295 written by the uint32_t setter is stored as that decimal text, and reads
// back as 0xFFFFFFFF.
BOOL Get(const CConfigManager::ConfigMap& map, const std::wstring& key, uint32_t& value) {
    const std::wstring* text = Find(map, key);
    if (text == nullptr) return FALSE;
    // Stored zero-extended, so values from 2^31 up need the 64-bit reader;
    // the low 32 bits are the value.
    value = static_cast<uint32_t>(CStringHelper::StringToInt64(*text));
    return TRUE;
}

BOOL Get(const CConfigManager::ConfigMap& map, const std::wstring& key, int32_t& value) {
    const std::wstring* text = Find(map, key);
    if (text == nullptr) return FALSE;
    // Signed 32-bit values go through the 32-bit reader.
    value = CStringHelper::StringToLong(*text);
    return TRUE;
}

BOOL Get(const CConfigManager::ConfigMap& map, const std::wstring& key, uint64_t& value) {
    const std::wstring* text = Find(map, key);
    if (text == nullptr) return FALSE;
    // The uint64_t setter stores values from 2^63 up as negative text, for example 2^64-1 as "-1".
    // Casting the signed result back gives the same bits, as long as the helpers parse what they
    // print.
    value = static_cast<uint64_t>(CStringHelper::StringToInt64(*text));
    return TRUE;
}

}  // namespace

// Constructing any instance makes it the one GetInstance returns.
CConfigManager::CConfigManager() { g_instance = this; }

CConfigManager::~CConfigManager() {
    if (g_instance == this) g_instance = nullptr;
}

CConfigManager* CConfigManager::GetInstance() {
    // Made and loaded on the first call. Nothing here deletes it, so it lives for the rest of the
    // run.
    if (g_instance == nullptr) {
        new CConfigManager();  // the constructor sets the instance
        g_instance->LoadSysConfig();
    }
    return g_instance;
}

void CConfigManager::LoadSysConfig() {
    // The application's side only: the library ships no system configuration.
    const std::wstring text = CResourceManager::GetInstance()->GetText(L"value\\config.xml", FALSE);
    CXMLNode root;
    // The parse result is not checked; ReadEntries reads whatever children root ends up holding.
    CXMLHelper::StringToNode(root, text);
    ReadEntries(root, m_sysConfig);
}

void CConfigManager::LoadAppConfig(const std::wstring& path) {
    // The path is remembered even if the file fails to load, so a later SetAppConfig writes a new
    // file there. The old entries are dropped first.
    m_appConfigPath = path;
    m_appConfig.clear();
    CXMLNode root;
    if (CXMLHelper::FileToNode(root, path)) ReadEntries(root, m_appConfig);
}

void CConfigManager::SaveAppConfig() {
    // Without a path, settings live only in memory.
    if (m_appConfigPath.empty()) return;
    CXMLNode root;
    root.SetName(L"AppConfig");
    for (const auto& [key, value] : m_appConfig) root.AddChild(key, value);
    CXMLHelper::NodeToFile(root, m_appConfigPath);
}

void CConfigManager::SetAppConfig(const std::wstring& key, const std::wstring& value) {
    // Every single set rewrites the whole file from the map.
    m_appConfig[key] = value;
    SaveAppConfig();
}

void CConfigManager::SetAppConfig(const std::wstring& key, const wchar_t* value) {
    // A null pointer is stored as an empty value.
    SetAppConfig(key, std::wstring(value != nullptr ? value : L""));
}

void CConfigManager::SetAppConfig(const std::wstring& key, bool value) {
    SetAppConfig(key, CStringHelper::BoolToString(value));
}

void CConfigManager::SetAppConfig(const std::wstring& key, uint32_t value) {
    // Widening to int64_t before printing keeps values from 2^31 up non-negative.
    SetAppConfig(key, CStringHelper::IntToString(static_cast<int64_t>(value)));
}

void CConfigManager::SetAppConfig(const std::wstring& key, int32_t value) {
    SetAppConfig(key, CStringHelper::IntToString(static_cast<int64_t>(value)));
}

void CConfigManager::SetAppConfig(const std::wstring& key, uint64_t value) {
    SetAppConfig(key, CStringHelper::IntToString(static_cast<int64_t>(value)));
}

BOOL CConfigManager::GetAppConfig(const std::wstring& key, std::wstring& value) const { return Get(m_appConfig, key, value); }
BOOL CConfigManager::GetAppConfig(const std::wstring& key, bool& value) const { return Get(m_appConfig, key, value); }
BOOL CConfigManager::GetAppConfig(const std::wstring& key, uint32_t& value) const { return Get(m_appConfig, key, value); }
BOOL CConfigManager::GetAppConfig(const std::wstring& key, int32_t& value) const { return Get(m_appConfig, key, value); }
BOOL CConfigManager::GetAppConfig(const std::wstring& key, uint64_t& value) const { return Get(m_appConfig, key, value); }

BOOL CConfigManager::GetSysConfig(const std::wstring& key, std::wstring& value) const { return Get(m_sysConfig, key, value); }
BOOL CConfigManager::GetSysConfig(const std::wstring& key, bool& value) const { return Get(m_sysConfig, key, value); }
BOOL CConfigManager::GetSysConfig(const std::wstring& key, uint32_t& value) const { return Get(m_sysConfig, key, value); }
BOOL CConfigManager::GetSysConfig(const std::wstring& key, int32_t& value) const { return Get(m_sysConfig, key, value); }
BOOL CConfigManager::GetSysConfig(const std::wstring& key, uint64_t& value) const { return Get(m_sysConfig, key, value); }

}  // namespace UI
