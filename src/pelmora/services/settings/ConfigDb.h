// The client's settings database (g_strConfigDbPath): the typed key/value
// store and the app box rows. Every operation opens its own connection, binds
// every value as a parameter and reports failure only through its result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Keys of the key/value table.
namespace ConfigKey {
inline constexpr const wchar_t* Account = L"Account";
inline constexpr const wchar_t* Password = L"Password";  // protected
inline constexpr const wchar_t* PhoneNum = L"PhoneNum";
inline constexpr const wchar_t* Session = L"Session";
inline constexpr const wchar_t* Version = L"Version";
inline constexpr const wchar_t* VpnAccount = L"VpnAccount";
inline constexpr const wchar_t* VpnPassword = L"VpnPassword";  // protected
inline constexpr const wchar_t* LoginResult = L"LoginResult";
inline constexpr const wchar_t* LastLoginIP = L"LastLoginIP";
inline constexpr const wchar_t* LastLoginTime = L"LastLoginTime";
inline constexpr const wchar_t* IsoCode = L"IsoCode";
inline constexpr const wchar_t* TelCode = L"TelCode";
inline constexpr const wchar_t* ManagedWeb = L"ManagedWeb";
inline constexpr const wchar_t* LoginTime = L"LoginTime";
inline constexpr const wchar_t* RouteMode = L"RouteMode";
inline constexpr const wchar_t* GlobalProxy = L"GlobalProxy";
inline constexpr const wchar_t* ObscureMode = L"ObscureMode";
inline constexpr const wchar_t* PromptVersionTime = L"PromptVersionTime";
inline constexpr const wchar_t* PrimaryDns = L"PrimaryDns";
inline constexpr const wchar_t* SecondDns = L"SecondDns";
inline constexpr const wchar_t* DhcpDns = L"DhcpDns";
inline constexpr const wchar_t* CloseChooseID = L"CloseChooseID";
inline constexpr const wchar_t* OnCloseExit = L"OnCloseExit";
inline constexpr const wchar_t* RemembePwd = L"RemembePwd";
inline constexpr const wchar_t* UpdateWebServerTime = L"UpdateWebServerTime";
inline constexpr const wchar_t* CheckWebServerSpan = L"CheckWebServerSpan";

// Client configuration of the service connection.
inline constexpr const wchar_t* ApiReplyKey = L"ApiReplyKey";                // 24 characters
inline constexpr const wchar_t* HttpCaBundle = L"HttpCaBundle";              // PEM file; empty: system store
inline constexpr const wchar_t* HttpConnectTimeout = L"HttpConnectTimeout";  // seconds
inline constexpr const wchar_t* HttpLowSpeedTime = L"HttpLowSpeedTime";      // seconds below the limit
inline constexpr const wchar_t* HttpLowSpeedLimit = L"HttpLowSpeedLimit";    // bytes per second
}  // namespace ConfigKey

// Defaults of the typed getters.
namespace ConfigDefault {
inline constexpr bool GlobalProxy = true;
inline constexpr int ObscureMode = 1;
inline constexpr const wchar_t* PrimaryDns = L"8.8.8.8";
inline constexpr const wchar_t* SecondDns = L"8.8.4.4";
inline constexpr int CheckWebServerSpan = 7;
inline constexpr const char* ApiReplyKey = "0123456789abcdefghijklmn";
inline constexpr int HttpConnectTimeout = 10;
inline constexpr int HttpLowSpeedTime = 30;
inline constexpr int HttpLowSpeedLimit = 1;
}  // namespace ConfigDefault

// The five tables; every operation first runs the statement of the table it uses.
namespace ConfigSchema {
inline constexpr const char* KeyValue =
    "CREATE TABLE IF NOT EXISTS key_value(keyName VARCHAR(256) PRIMARY KEY, keyValue TEXT)";
inline constexpr const char* AppBox =
    "CREATE TABLE IF NOT EXISTS [app_box]([id] VARCHAR(32) NOT NULL UNIQUE, [fileName] TEXT, [filePath] TEXT, "
    "[fileVersion] TEXT, [fileDescription] TEXT, [internalName] TEXT, [legalTradeMarks] TEXT, "
    "[originalFileName] TEXT, [productName] TEXT, [productVersion] TEXT, [companyName] TEXT, [comments] TEXT, "
    "[createdTime] BIGINT DEFAULT 0)";
inline constexpr const char* WebServer =
    "CREATE TABLE IF NOT EXISTS web_server(id INTEGER PRIMARY KEY AUTOINCREMENT, server VARCHAR(1024), "
    "useSSL INTEGER, http_port INTEGER, https_port INTEGER, context VARCHAR(256), delay INTEGER)";
inline constexpr const char* WebDomain =
    "CREATE TABLE IF NOT EXISTS web_domain(id INTEGER PRIMARY KEY AUTOINCREMENT, url VARCHAR(1024), delay INTEGER)";
// The password column holds the mailbox password protected for the user.
inline constexpr const char* MailServer =
    "CREATE TABLE IF NOT EXISTS mail_server(id INTEGER PRIMARY KEY AUTOINCREMENT, protocal VARCHAR(8), "
    "host VARCHAR(8), port INTEGER, useSSL INTEGER, account VARCHAR(256), password VARCHAR(256))";
}  // namespace ConfigSchema

struct AppBoxRecord {
    std::wstring id;  // 32 lower-case hexadecimal digits
    std::wstring fileName;
    std::wstring filePath;
    std::wstring fileVersion;
    std::wstring fileDescription;
    std::wstring internalName;
    std::wstring legalTradeMarks;
    std::wstring originalFileName;
    std::wstring productName;
    std::wstring productVersion;
    std::wstring companyName;
    std::wstring comments;
    int64_t createdTime = 0;  // seconds since 1970
};

// What the start-up check found of the settings database.
struct ConfigDbState {
    enum class Kind { Ok, Damaged, Unwritable, InUse };
    Kind kind = Kind::Ok;
    // Damaged: where the damaged file was moved (empty when it could not be);
    // the next use starts a fresh file.
    std::wstring keptAs;
    // Unwritable: the folder, or the file itself, that refuses writes.
    std::wstring place;
    // The system's or the database's words.
    std::wstring reason;
};
// Run before anything reads the settings. A file that is not a database or
// whose check finds damage is moved aside, with its journals, under a dated
// name beside it ("config.db.damaged-20240131-235959"); a folder or file
// that cannot be written is named. A file that another program holds locked
// is left alone and told as in use: every read would wait for it. The
// check waits up to inUseWaitMs for such a lock to go.
ConfigDbState CheckConfigDb(int inUseWaitMs = 500);
// Told of every failed write of the store (key/value, app box rows), on the
// writing thread: the database file and the reason. None by default.
void SetConfigWriteFailureHandler(std::function<void(const std::wstring& file, const std::wstring& reason)> handler);

// The stored text; empty when absent; the fallback only when the database
// cannot be used.
std::wstring GetKeyValue(const std::wstring& key, const std::wstring& fallback);
int GetKeyValueInt(const std::wstring& key, int defaultValue);
bool GetKeyValueBool(const std::wstring& key, bool defaultValue);
int64_t GetKeyValueInt64(const std::wstring& key);
bool SetKeyValue(const std::wstring& key, const std::wstring& value);
bool SetKeyValueBool(const std::wstring& key, bool value);
bool SetKeyValueInt(const std::wstring& key, int64_t value);
bool HasKeyValue(const std::wstring& key);
bool LoadRouteMode();

// Values protected for the current user (the login record's passwords): the
// table never holds them in clear. A value that cannot be unprotected reads
// as empty.
bool SetKeyValueProtected(const std::wstring& key, const std::wstring& value);
std::wstring GetKeyValueProtected(const std::wstring& key);

bool LoadAppBoxRecords(std::vector<AppBoxRecord>& records, const std::wstring& id);
bool InsertAppBoxRecord(const AppBoxRecord& record);
bool DeleteAppBoxRecord(const std::wstring& id);

// The client's connection configuration, read in one go with its defaults.
struct TransferSettings {
    std::string caBundle;  // empty: the system's trusted authorities
    int connectTimeout = ConfigDefault::HttpConnectTimeout;
    int lowSpeedTime = ConfigDefault::HttpLowSpeedTime;
    int lowSpeedLimit = ConfigDefault::HttpLowSpeedLimit;
};
TransferSettings LoadTransferSettings();
std::string GetApiReplyKey();
