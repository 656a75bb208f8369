/*
 * Builds the query of an API call, sends it to each listed server in turn until one answers 200,
 * and turns the reply body into text and then into an XML root. A call goes through BuildApiQuery,
 * then ApiRequest, then DecipherReply, which Base64-decodes, deciphers, unpads and checks UTF-8 in
 * one buffer, then ParseReplyRoot or ParseResultReply. Two kinds of state outlive a call:
 * ApiRand's engine, which a mutex guards, and the delays that ApiRequest reports to
 * ServerDirectory. The Reply readers turn attribute text into numbers, clamping or falling back to
 * zero.
 */
#include "services/api/ApiFrame.h"

#include "ondemand/CryptoFunctions.h"

#include "plat/text.h"
#include "services/settings/ConfigDb.h"
#include "services/settings/Globals.h"
#include "services/api/ServerLists.h"
#include "services/system/Utility.h"
#include "velourui/XMLHelper.h"
#include "services/api/ReplyDocument.h"
#include "velourui/XMLNode.h"

#include <tinyxml2.h>

#include <array>
#include <charconv>
#include <chrono>
#include <climits>
#include <cwchar>
#include <mutex>
#include <random>

// Works on UTF-8 bytes, not wide characters, so a non-ASCII character becomes one escape per byte:
// "é" (C3 A9) comes out as "%C3%A9", and "a b" as "a%20b".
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
            // High nibble, then low nibble: a space, 0x20, gives hex[2] then hex[0].
            out += static_cast<wchar_t>(hex[c >> 4]);
            out += static_cast<wchar_t>(hex[c & 15]);
        }
    }
    return out;
}

int ApiRand() {
    static std::mutex lock;
    // Seeded once per process and shared by all threads, hence the lock around each draw.
    static std::mt19937 engine{std::random_device{}()};
    std::lock_guard<std::mutex> guard(lock);
    return std::uniform_int_distribution<int>(0, 32767)(engine);
}

std::wstring BuildApiQuery(const ApiFields& fields, bool commonFields) {
    std::wstring query;
    // Puts '&' only between pairs, so the query never starts or ends with one.
    auto add = [&query](const std::wstring& key, const std::wstring& value) {
        if (!query.empty()) query += L'&';
        query += key + L"=" + EncodeQueryValue(value);
    };
    // Common fields come first and "rand" last, with the caller's fields between them in their
    // given order; with commonFields false, {{"id","7"}} gives just "id=7".
    if (commonFields) {
        add(L"domain", g_strAppName);
        add(L"platform", L"1");
        add(L"version", FormatString(L"%f", 2.1));
        add(L"language", g_strLanguage);
    }
    for (const auto& [key, value] : fields) add(key, value);
    // A fresh value per query, so two identical calls still send different text.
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
        // GetBaseUrl never ends with '/', so path has to supply the slashes, as kApiPathWin does.
        std::wstring url = base + path + name + L"?" + query;
        response.status = HttpRequest(WideToMultiByte(url), response.body, HTTP_MODE_POST_QUERY, timeoutSeconds);
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Clamped so that a very long wait cannot overflow the 32-bit field.
        response.delay = static_cast<int32_t>(std::min<int64_t>(elapsed.count(), INT32_MAX));
        // Reported for every attempt, failed ones included, so a failing server's time is recorded
        // as well.
        ServerDirectory::UpdateServerDelay(base, response.delay);
        response.server = server.server;
        if (response.status == 200) return true;
        // A failed attempt is wiped so that no other server's body or name is left behind; delay
        // keeps the last attempt's time.
        response.status = 0;
        response.body.clear();
        response.server.clear();
    }
    return false;
}

// False, with output untouched, when no crypto module is available.
bool DecryptResponse(std::string& output, const std::string& input, const std::string& key) {
    const CryptoFunctions* crypto = Crypto();
    return crypto && crypto->decryptResponse(output, input, key);
}

namespace {

// Base64 decoded where it stands (the output never outgrows what it was
// read from): characters outside the alphabet are skipped, bits left over
// at the end are dropped.
void DecodeBase64InPlace(std::string& text) {
    // Built once: each alphabet byte maps to its 6-bit value and every other byte to -1, so '=',
    // spaces and line breaks are all skipped.
    static const auto table = [] {
        std::array<int8_t, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
        return t;
    }();
    size_t out = 0;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const int8_t v = table[static_cast<unsigned char>(c)];
        if (v < 0) continue;
        // Only the lowest count bits still matter; the unsigned shift drops the rest. Example
        // "TWE=": T(19) and W(22) give 12 bits, whose top 8 are 'M' with 4 left over; E(4) makes
        // 10, whose top 8 are 'a'; '=' is skipped, so the result is "Ma".
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            // Each output byte needs at least two input characters already read, so the write
            // index stays behind the read position and no unread input is overwritten.
            text[out++] = static_cast<char>((bits >> count) & 0xFF);
        }
    }
    // Fewer than 8 leftover bits are dropped here.
    text.resize(out);
}

// DES-EDE3 in ECB mode where the bytes stand, then the PKCS #7 padding
// checked and removed. False (bytes undefined) when it does not decipher.
bool DecryptInPlace(std::string& bytes, const std::string& key) {
    const size_t block = kDes3BlockBytes;
    // Ciphertext must be non-empty and a whole number of blocks.
    if (bytes.empty() || bytes.size() % block != 0) return false;
    const CryptoFunctions* crypto = Crypto();
    if (!crypto || !crypto->des3EcbDecryptInPlace(bytes, key)) return false;
    const auto pad = static_cast<unsigned char>(bytes.back());
    // A pad byte of zero or larger than a block is not PKCS #7 padding.
    if (pad == 0 || pad > block) return false;
    for (size_t i = bytes.size() - pad; i < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) != pad) return false;
    // For example, a plaintext ending 03 03 03 loses those three bytes.
    bytes.resize(bytes.size() - pad);
    return true;
}

// The length of the text up to its first NUL when all of it is well-formed
// UTF-8 (scalar values in their shortest form); npos when some is not.
size_t CleanUtf8Length(const std::string& text) {
    // Reads bytes as unsigned, so comparisons such as b < 0x80 hold whatever the signedness of
    // char.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        // A NUL ends the text early; the caller then cuts the text to this length.
        if (b == 0) return i;
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t len = 0;
        uint32_t c = 0;
        uint32_t min = 0;
        // The lead byte gives the sequence length, its payload bits and the smallest code point
        // that length may carry; a stray continuation byte or a lead of 0xF8 and above falls to
        // npos.
        if ((b & 0xE0) == 0xC0) { len = 2; c = b & 0x1F; min = 0x80; }
        else if ((b & 0xF0) == 0xE0) { len = 3; c = b & 0x0F; min = 0x800; }
        else if ((b & 0xF8) == 0xF0) { len = 4; c = b & 0x07; min = 0x10000; }
        else return std::string::npos;
        // A sequence cut off by the end of the text counts as malformed.
        if (i + len > n) return std::string::npos;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return std::string::npos;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past U+10FFFF and
        // surrogates; C3 A9 passes as 3<<6 | 0x29 = 0xE9.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::string::npos;
        i += len;
    }
    return n;
}

}  // namespace

bool DecipherReply(std::string&& body, std::string& text, const std::string& key) {
    // Key length is checked before any work is done.
    if (body.empty() || key.size() != kDes3KeyBytes) return false;
    std::string bytes = std::move(body);
    // A moved-from string is valid but unspecified; clearing it makes the promised empty state
    // hold.
    body.clear();
    DecodeBase64InPlace(bytes);
    if (!DecryptInPlace(bytes, key)) return false;
    // Bad bytes become U+FFFD and the text ends at a NUL; well-formed text,
    // the usual case, stays where it is.
    const size_t clean = CleanUtf8Length(bytes);
    // Only text that fails the check pays for the conversion to wide and back.
    if (clean == std::string::npos) bytes = WideToMultiByte(plat::Utf8ToWide(bytes, true));
    else bytes.resize(clean);
    text = std::move(bytes);
    return true;
}

// Both keyless forms refuse an empty body before fetching the configured key.
bool DecipherReply(std::string&& body, std::string& text) {
    if (body.empty()) return false;
    return DecipherReply(std::move(body), text, GetApiReplyKey());
}

bool DecipherReply(const std::string& body, std::string& text) {
    if (body.empty()) return false;
    return DecipherReply(std::string(body), text, GetApiReplyKey());
}

bool DecipherReply(const std::string& body, std::string& text, const std::string& key) {
    return DecipherReply(std::string(body), text, key);
}

bool DecipherReply(const std::wstring& body, std::string& text) {
    if (body.empty()) return false;
    return DecipherReply(WideToMultiByte(body), text, GetApiReplyKey());
}

bool DecipherReply(const std::wstring& body, std::string& text, const std::string& key) {
    return DecipherReply(WideToMultiByte(body), text, key);
}

bool ParseReplyRoot(const std::string& text, UI::CXMLNode& root) {
    if (text.empty()) return false;
    const size_t end = ReplyDocumentEnd(text);
    if (end == std::string::npos) return false;
    // Text after the document's end is cut away before either parser sees it.
    std::string document = text.substr(0, end);
    // Outside text is checked here first, so that a malformed reply is a
    // plain failure of the request.
    tinyxml2::XMLDocument check(true, tinyxml2::PRESERVE_WHITESPACE);
    // Parsed with whitespace kept, as a check only; this document is then discarded.
    if (check.Parse(document.data(), document.size()) != tinyxml2::XML_SUCCESS || !check.RootElement()) return false;
    UI::CXMLNode node;
    // CXMLNode is built from wide text, so the UTF-8 is widened here.
    UI::CXMLHelper::StringToNode(node, plat::Utf8ToWide(document));
    // A node without a name counts as a failed conversion; root is assigned only on success, so it
    // keeps its old value on every false return.
    if (node.GetName().empty()) return false;
    root = std::move(node);
    return true;
}

// wcstoll skips leading whitespace and stops at the first non-digit: "42abc" gives 42, "abc" gives
// 0, and "99999999999" clamps to INT_MAX.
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
    // from_chars accepts neither leading whitespace nor '+', hence both are skipped here; it reads
    // a '-' itself.
    if (text[start] == '+') ++start;
    double number = 0.0;
    // When there is no number, or it is out of range, from_chars leaves number unchanged, so "abc"
    // and "1e999" both give 0.0.
    std::from_chars(text.data() + start, text.data() + text.size(), number);
    return number;
}

bool ParseResultReply(int& result, const std::string& text) {
    ReplyDocument document;
    if (!document.Parse(text)) return false;
    const ReplyNode root = document.Root();
    std::wstring value;
    // A missing result attribute leaves result as it was and still returns true; only a reply that
    // does not parse gives false.
    if (root.GetAttribute(L"result", value)) result = ReplyInt(value);
    return true;
}
