#include "services/api/ApiFrame.h"

#include "plat/text.h"
#include "services/settings/ConfigDb.h"
#include "services/settings/Globals.h"
#include "services/discovery/ServerLists.h"
#include "services/system/Utility.h"
#include "velourui/XMLHelper.h"
#include "velourui/XMLNode.h"

#include <cryptopp/base64.h>
#include <cryptopp/des.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <tinyxml2.h>

#include <charconv>
#include <chrono>
#include <climits>
#include <cwchar>
#include <mutex>
#include <random>

std::wstring EncodeQueryValue(const std::wstring& value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string bytes = plat::WideToUtf8(value);
    std::wstring out;
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<wchar_t>(c);
        } else {
            out += L'%';
            out += static_cast<wchar_t>(hex[c >> 4]);
            out += static_cast<wchar_t>(hex[c & 15]);
        }
    }
    return out;
}

int ApiRand() {
    static std::mutex lock;
    static std::mt19937 engine{std::random_device{}()};
    std::lock_guard<std::mutex> guard(lock);
    return std::uniform_int_distribution<int>(0, 32767)(engine);
}

std::wstring BuildApiQuery(const ApiFields& fields, bool commonFields) {
    std::wstring query;
    auto add = [&query](const std::wstring& key, const std::wstring& value) {
        if (!query.empty()) query += L'&';
        query += key + L"=" + EncodeQueryValue(value);
    };
    if (commonFields) {
        add(L"domain", g_strAppName);
        add(L"platform", L"1");
        add(L"version", FormatString(L"%f", 2.1));
        add(L"language", g_strLanguage);
    }
    for (const auto& [key, value] : fields) add(key, value);
    if (commonFields) add(L"rand", std::to_wstring(ApiRand()));
    return query;
}

bool ApiRequest(const wchar_t* path, const std::wstring& name, const std::wstring& query, ApiResponse& response,
                int timeoutSeconds) {
    std::vector<WebServer> servers = ServerDirectory::GetServers();
    if (servers.empty()) return false;
    for (const WebServer& server : servers) {
        auto start = std::chrono::steady_clock::now();
        std::wstring base = server.GetBaseUrl();
        std::wstring url = base + path + name + L"?" + query;
        response.status = HttpRequestW(url, response.body, HTTP_MODE_POST_QUERY, timeoutSeconds);
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        response.delay = static_cast<int32_t>(std::min<int64_t>(elapsed.count(), INT32_MAX));
        ServerDirectory::UpdateServerDelay(base, response.delay);
        response.server = server.server;
        if (response.status == 200) return true;
        response.status = 0;
        response.body.clear();
        response.server.clear();
    }
    return false;
}

bool DecryptResponse(std::string& output, const std::string& input, const std::string& key) {
    if (input.empty() || key.size() != CryptoPP::DES_EDE3::DEFAULT_KEYLENGTH) return false;
    try {
        std::string cipher;
        // The decoder skips characters outside the alphabet (line breaks, spaces).
        CryptoPP::StringSource(input, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(cipher)));
        if (cipher.empty() || cipher.size() % CryptoPP::DES_EDE3::BLOCKSIZE != 0) return false;
        CryptoPP::ECB_Mode<CryptoPP::DES_EDE3>::Decryption decryption(
            reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
        std::string plain;
        CryptoPP::StringSource(cipher, true,
                               new CryptoPP::StreamTransformationFilter(
                                   decryption, new CryptoPP::StringSink(plain),
                                   CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
        output.swap(plain);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool DecipherReply(const std::wstring& body, std::string& text) {
    if (body.empty()) return false;
    return DecipherReply(body, text, GetApiReplyKey());
}

bool DecipherReply(const std::wstring& body, std::string& text, const std::string& key) {
    if (body.empty()) return false;
    std::string plain;
    if (!DecryptResponse(plain, WideToMultiByte(body), key)) return false;
    // UTF-8 to wide and back to the system code page (UTF-8): bad bytes become
    // U+FFFD and the text ends at a NUL.
    text = WideToMultiByte(plat::Utf8ToWide(plain, true));
    return true;
}

bool ParseReplyRoot(const std::string& text, UI::CXMLNode& root) {
    if (text.empty()) return false;
    size_t end = text.rfind("</root>");
    if (end != std::string::npos) {
        end += 7;
    } else {
        end = text.rfind('>');
        if (end == std::string::npos) return false;
        end += 1;
    }
    std::string document = text.substr(0, end);
    // Outside text is checked here first, so that a malformed reply is a
    // plain failure of the request.
    tinyxml2::XMLDocument check(true, tinyxml2::PRESERVE_WHITESPACE);
    if (check.Parse(document.data(), document.size()) != tinyxml2::XML_SUCCESS || !check.RootElement()) return false;
    UI::CXMLNode node;
    UI::CXMLHelper::StringToNode(node, plat::Utf8ToWide(document));
    if (node.GetName().empty()) return false;
    root = std::move(node);
    return true;
}

int ReplyInt(const std::wstring& value) {
    long long number = std::wcstoll(value.c_str(), nullptr, 10);
    if (number > INT_MAX) return INT_MAX;
    if (number < INT_MIN) return INT_MIN;
    return static_cast<int>(number);
}

bool ReplyBool(const std::wstring& value) { return ParseBool(plat::WideToUtf8(value)); }

double ReplyDouble(const std::wstring& value) {
    std::string text = plat::WideToUtf8(value);
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return 0.0;
    if (text[start] == '+') ++start;
    double number = 0.0;
    std::from_chars(text.data() + start, text.data() + text.size(), number);
    return number;
}

bool ParseResultReply(int& result, const std::string& text) {
    UI::CXMLNode root;
    if (!ParseReplyRoot(text, root)) return false;
    std::wstring value;
    if (root.GetAttribute(L"result", value)) result = ReplyInt(value);
    return true;
}
