/*
 * Tests how a service reply is read. DecryptResponse turns Base64 cipher text into plain bytes,
 * and only a key of kKey's length works. ParseReplyRoot and ReplyDocument read the XML root and
 * must agree on the same texts. DecipherReply adds normalisation of the text and can take its key
 * from the settings store. ParseResultReply, ReplyInt and ReplyBool read single values. On the
 * request side, BuildApiQuery's field order and encoding, ApiRand's range and ApiRequest with no
 * servers are checked; the pelmora_test helpers build exact cipher inputs for each failure.
 */
#include "pelmora_cipher.h"
#include "pelmora_test_support.h"
#include "plat/text.h"
#include "services/api/ApiFrame.h"
#include "services/api/ReplyDocument.h"
#include "services/settings/ConfigDb.h"
#include "services/settings/Globals.h"
#include "services/api/ServerLists.h"
#include "velourui/XMLNode.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

// This is the same value that GetApiReplyKey returns when nothing is stored.
const std::string kKey = "0123456789abcdefghijklmn";

TEST(DecryptResponse, KnownVector) {
    std::string out;
    ASSERT_TRUE(DecryptResponse(out, "mcyND40vVcqQgXcD3NQgVUqhFL6JsbMX", kKey));
    EXPECT_EQ(out, "<root result=\"3\"/>");
    // Line breaks and spaces inside the Base64 text are skipped.
    out.clear();
    ASSERT_TRUE(DecryptResponse(out, "mcyND40vVcqQ\r\ngXcD3NQg VUqhFL6JsbMX\n", kKey));
    EXPECT_EQ(out, "<root result=\"3\"/>");
}

TEST(DecryptResponse, FailuresLeaveTheOutputUntouched) {
    const std::string good = pelmora_test::EncipherReply("<root result=\"0\"/>", kKey);
    struct Case {
        const char* name;
        std::string input;
        std::string key;
    };
    // "15 bytes" is not a whole number of 16-byte blocks. In "bad padding", the last byte says 9
    // but the bytes before it differ, and a zero last byte is never valid padding. Keys one
    // character short or long must also fail.
    const Case cases[] = {
        {"empty input", "", kKey},
        {"empty key", good, ""},
        {"short key", good, kKey.substr(0, 23)},
        {"long key", good, kKey + "x"},
        {"not base64 at all", "!!!!****", kKey},
        {"15 bytes", pelmora_test::Base64(std::string(15, 'x')), kKey},
        {"bad padding", pelmora_test::EncipherRawBlocks("abcdefgh\x01\x02\x03\x04\x05\x06\x07\x09", kKey), kKey},
        {"zero padding byte", pelmora_test::EncipherRawBlocks(std::string(16, '\0'), kKey), kKey},
        {"wrong key", good, "ABCDEFGHIJKLMNOPQRSTUVWX"},
    };
    for (const auto& c : cases) {
        std::string out = "untouched";
        // A wrong key almost always leaves invalid padding; if it happened to
        // be valid the plain text would still be garbage, not the reply.
        bool ok = DecryptResponse(out, c.input, c.key);
        // If a wrong key happens to yield valid padding, the case passes as long as the output is
        // not the real reply.
        if (std::string(c.name) == "wrong key" && ok) {
            EXPECT_NE(out, "<root result=\"0\"/>");
            continue;
        }
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(out, "untouched") << c.name;
    }
}

TEST(DecryptResponse, RoundTripOfLongUtf8) {
    // 5000 characters make many blocks, and the UTF-8 bytes must come through unchanged.
    std::string plain = "<root name=\"\xE4\xB8\xAD\">" + std::string(5000, 'x') + "</root>";
    std::string out;
    ASSERT_TRUE(DecryptResponse(out, pelmora_test::EncipherReply(plain, kKey), kKey));
    EXPECT_EQ(out, plain);
}

TEST(ParseReplyRoot, CutsAfterTheLastRootEnd) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        const wchar_t* result;
    };
    // Text after the last "</root>" is cut off, or after the last '>' when there is none.
    // Character references are decoded, so "&#53;" reads as "5". A text with no '>' at all fails.
    const Case cases[] = {
        {"plain", "<root result=\"3\"/>", true, L"3"},
        {"garbage after </root>", "<root result=\"1\"></root>\x01\x02garbage<", true, L"1"},
        {"no </root>: up to last >", "<reply result=\"2\"/>trailing", true, L"2"},
        {"declaration and comment first", "<?xml version=\"1.0\"?><!-- c --><root result=\"4\"/>", true, L"4"},
        {"entities", "<root result=\"&#53;\"/>", true, L"5"},
        {"empty", "", false, nullptr},
        {"no > at all", "root result=3", false, nullptr},
        {"malformed", "<root result=\"1\"><a></root>", false, nullptr},
        {"unclosed attribute", "<root result=\"1/>", false, nullptr},
        {"text only", "hello>", false, nullptr},
    };
    for (const auto& c : cases) {
        UI::CXMLNode root;
        EXPECT_EQ(ParseReplyRoot(c.text, root), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(root.GetAttribute(L"result"), c.result) << c.name;
        }
    }
}

TEST(ReplyDocument, ReadsWhatTheElementTreeReads) {
    // The compact reader gives the parsers the same root, attributes and
    // children as the element tree, for the same texts.
    const std::string texts[] = {
        "<root result=\"3\"/>",
        "<root result=\"1\"></root>\x01\x02garbage<",
        "<reply result=\"2\"/>trailing",
        "<?xml version=\"1.0\"?><!-- c --><root result=\"4\"/>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><root name=\"\xE4\xB8\xAD\"/>",
        "<root result=\"&#53;&amp;&lt;&quot;\" b='x'><a n=\"1\"/><b/><a n=\"2\"><c/></a></root>",
        "<root><![CDATA[<x>]]>text<list><node ip=\"1.2.3.4\"/></list></root>",
        "",
        "root result=3",
        "<root result=\"1\"><a></root>",
        "<root result=\"1/>",
        "hello>",
        "<root a=\"1\" a=\"2\"/>",
    };
    // Any text one parser accepts, the other must accept too. On success, names, attributes and
    // children are compared recursively, in order.
    for (const std::string& text : texts) {
        UI::CXMLNode tree;
        ReplyDocument document;
        const bool ok = ParseReplyRoot(text, tree);
        ASSERT_EQ(document.Parse(text), ok) << text;
        if (!ok) {
            EXPECT_FALSE(document.Root()) << text;
            continue;
        }
        // A std::function is used so that the lambda can call itself on each child.
        std::function<void(const UI::CXMLNode&, const ReplyNode&)> same = [&](const UI::CXMLNode& a,
                                                                               const ReplyNode& b) {
            EXPECT_EQ(a.GetName(), b.GetName()) << text;
            for (const auto& [name, value] : a.GetAttributes()) EXPECT_EQ(b.GetAttribute(name), value) << text;
            std::wstring missing = L"kept";
            // A missing attribute returns false and clears the output string that was passed in.
            EXPECT_FALSE(b.GetAttribute(L"missing", missing));
            EXPECT_TRUE(missing.empty());
            size_t i = 0;
            for (const ReplyNode& child : b.GetChildren()) {
                ASSERT_LT(i, a.GetChildren().size()) << text;
                same(a.GetChildren()[i++], child);
            }
            EXPECT_EQ(i, a.GetChildren().size()) << text;
        };
        same(tree, document.Root());
    }
}

TEST(ReplyDocument, RefusesADocumentType) {
    // Its entities would let a small reply grow without end.
    std::string laughs = "<!DOCTYPE root [<!ENTITY a \"aaaaaaaaaa\">";
    // Each entity from b to j is defined as ten copies of the previous one, so "&j;" would expand
    // to ten to the tenth copies of "a".
    for (char c = 'b'; c <= 'j'; ++c)
        laughs += std::string("<!ENTITY ") + c + " \"" + std::string(10, '&') + "\">";
    ReplyDocument document;
    EXPECT_FALSE(document.Parse(laughs + "]><root v=\"&j;\"/>"));
    EXPECT_FALSE(document.Parse("<!DOCTYPE root><root result=\"0\"/>"));
    EXPECT_FALSE(document.Parse("<!DOCTYPE root SYSTEM \"file:///etc/passwd\"><root>&x;</root>"));
    EXPECT_TRUE(document.Parse("<root result=\"0\"/>"));
}

TEST(DecipherReply, AHandedOverBodyGivesTheSameTextAndIsEmptied) {
    const std::string plains[] = {
        "<root result=\"0\"/>",
        "<root a=\"\xE4\xB8\xAD\xF0\x9F\x98\x80\"/>",
        "<root a=\"bad \xC3\x28 \xED\xA0\x80 \xF4\x90\x80\x80 \xC0\xAF\"/>",  // each bad byte: U+FFFD
        std::string("<root/>\0after", 13),                                   // ends at the NUL
        std::string(100000, 'x'),
    };
    for (const std::string& plain : plains) {
        const std::string body = pelmora_test::EncipherReply(plain, kKey);
        std::string decrypted;
        ASSERT_TRUE(DecryptResponse(decrypted, body, kKey));
        // The expected text is the decrypted bytes sent through wide text and back with the
        // replacement flag on. Each invalid byte sequence becomes U+FFFD, and the text stops at
        // the first NUL.
        const std::string expected = plat::WideToUtf8(plat::Utf8ToWide(decrypted, true), true);
        std::string handed = body;
        std::string text;
        ASSERT_TRUE(DecipherReply(std::move(handed), text, kKey));
        EXPECT_EQ(text, expected);
        // The rvalue overload takes the body's buffer and leaves the caller's string empty.
        EXPECT_TRUE(handed.empty());
        std::string copied;
        ASSERT_TRUE(DecipherReply(body, copied, kKey));
        EXPECT_EQ(copied, expected);
        // With line breaks and spaces, as the service may send it.
        std::string spaced = body;
        // Breaks are inserted after every 76 characters. Each insert adds 2 characters, so the
        // next break goes 78 further on: at 76, then at 154.
        for (size_t at = 76; at < spaced.size(); at += 78) spaced.insert(at, "\r\n");
        ASSERT_TRUE(DecipherReply(std::move(spaced), text, kKey));
        EXPECT_EQ(text, expected);
    }
    std::string text = "untouched";
    // The bad inputs are empty text, a partial block, zero padding and non-Base64 text. Each must
    // fail and leave the output text as it was.
    for (std::string bad : {std::string(), pelmora_test::Base64(std::string(15, 'x')),
                            pelmora_test::EncipherRawBlocks(std::string(16, '\0'), kKey), std::string("!!!!")}) {
        EXPECT_FALSE(DecipherReply(std::move(bad), text, kKey));
        EXPECT_EQ(text, "untouched");
    }
}

TEST(ParseResultReply, ResultCodes) {
    int result = -7;
    EXPECT_TRUE(ParseResultReply(result, "<root result=\"0\"/>"));
    EXPECT_EQ(result, 0);
    // Leading spaces and trailing junk are ignored, so " 39x" gives 39.
    EXPECT_TRUE(ParseResultReply(result, "<root result=\" 39x\"/>"));
    EXPECT_EQ(result, 39);
    result = -7;
    EXPECT_TRUE(ParseResultReply(result, "<root/>"));
    EXPECT_EQ(result, -7);  // absent: left as it was
    EXPECT_FALSE(ParseResultReply(result, "not xml"));
    EXPECT_EQ(result, -7);
}

TEST(ReplyValues, IntegersAndBooleans) {
    EXPECT_EQ(ReplyInt(L"  -12abc"), -12);
    EXPECT_EQ(ReplyInt(L"abc"), 0);
    EXPECT_EQ(ReplyInt(L"+7"), 7);
    EXPECT_TRUE(ReplyBool(L"ON"));
    // "ON" counts as true regardless of case, but "yes" does not count.
    EXPECT_FALSE(ReplyBool(L"yes"));
}

TEST(DecipherReply, UsesTheConfiguredKey) {
    pelmora_test::TempFolder temp;
    g_strConfigDbPath = temp.WFile("config.db");
    std::wstring body = L"mcyND40vVcqQgXcD3NQgVUqhFL6JsbMX";
    std::string text;
    // With no key stored, the default key deciphers the known vector.
    ASSERT_TRUE(DecipherReply(body, text));  // default key
    EXPECT_EQ(text, "<root result=\"3\"/>");
    SetKeyValue(ConfigKey::ApiReplyKey, L"ABCDEFGHIJKLMNOPQRSTUVWX");
    // Once a different key is stored, the old body must not decipher to the same reply.
    EXPECT_FALSE(DecipherReply(body, text) && text == "<root result=\"3\"/>");
    body = plat::Utf8ToWide(pelmora_test::EncipherReply("<root a=\"\xE4\xB8\xAD\"/>", "ABCDEFGHIJKLMNOPQRSTUVWX"));
    ASSERT_TRUE(DecipherReply(body, text));
    EXPECT_EQ(text, "<root a=\"\xE4\xB8\xAD\"/>");
    // A reply sent in clear is refused, not parsed as it stands.
    EXPECT_FALSE(DecipherReply(L"<root result=\"0\"/>", text));
    EXPECT_FALSE(DecipherReply(L"", text));
    g_strConfigDbPath.clear();
}

// Splits a query on '&' and each pair on its first '='. A pair with no '=' gets an empty value,
// and a repeated key keeps its last value. For example, "a=1&b" gives a="1" and b="", in the order
// a, b.
std::map<std::wstring, std::wstring> ParseQuery(const std::wstring& query, std::vector<std::wstring>* order) {
    std::map<std::wstring, std::wstring> out;
    size_t start = 0;
    // The condition start <= size still parses the empty pair after a trailing '&'.
    while (start <= query.size()) {
        size_t amp = query.find(L'&', start);
        std::wstring pair = query.substr(start, amp == std::wstring::npos ? std::wstring::npos : amp - start);
        size_t eq = pair.find(L'=');
        std::wstring key = pair.substr(0, eq);
        if (order) order->push_back(key);
        out[key] = eq == std::wstring::npos ? L"" : pair.substr(eq + 1);
        if (amp == std::wstring::npos) break;
        start = amp + 1;
    }
    return out;
}

// With the common fields on, domain, platform, version and language come first and rand comes
// last. Values are percent-encoded: reserved characters, a space as %20 and non-ASCII as its UTF-8
// bytes. Without the common fields, only the given pairs appear, in the order given.
TEST(BuildApiQuery, CommonFieldsFirstRandLastValuesEncoded) {
    g_strLanguage = L"zh-Hans";
    std::vector<std::wstring> order;
    std::wstring query =
        BuildApiQuery({{L"account", L"a&b=c?d+e%f g\u4E2D"}, {L"password", L""}}, true);
    auto fields = ParseQuery(query, &order);
    EXPECT_EQ(order, (std::vector<std::wstring>{L"domain", L"platform", L"version", L"language", L"account",
                                                L"password", L"rand"}));
    EXPECT_EQ(fields[L"domain"], L"Pelmora");
    EXPECT_EQ(fields[L"platform"], L"1");
    EXPECT_EQ(fields[L"version"], L"2.100000");
    EXPECT_EQ(fields[L"language"], L"zh-Hans");
    EXPECT_EQ(fields[L"account"], L"a%26b%3Dc%3Fd%2Be%25f%20g%E4%B8%AD");
    EXPECT_EQ(fields[L"password"], L"");
    int rand = std::stoi(fields[L"rand"]);
    EXPECT_GE(rand, 0);
    EXPECT_LE(rand, 32767);
    EXPECT_EQ(BuildApiQuery({{L"remote", L"1.2.3.4"}, {L"hosts", L"5.6.7.8 "}}, false),
              L"remote=1.2.3.4&hosts=5.6.7.8%20");
    // Puts the global back to "en" after this test changed it.
    g_strLanguage = L"en";
}

TEST(ApiRand, StaysInRange) {
    int low = 32767, high = 0;
    for (int i = 0; i < 20000; ++i) {
        int r = ApiRand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
        low = std::min(low, r);
        high = std::max(high, r);
    }
    // If the values are spread evenly, 20000 draws all missing the lowest 1000 values (or the
    // highest 1000) is vanishingly unlikely, so these bounds catch a generator stuck in a narrow
    // range.
    EXPECT_LT(low, 1000);
    EXPECT_GT(high, 31767);
}

TEST(ApiRequest, EmptyServerListSendsNothing) {
    // With no servers there is nowhere to send the request. The call fails, and the response reads
    // status 0 and delay -1.
    ServerDirectory::SetServers({});
    ApiResponse response;
    EXPECT_FALSE(ApiRequest(kApiPathWin, L"GetLocation", BuildApiQuery({}), response));
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.delay, -1);
}

}  // namespace
