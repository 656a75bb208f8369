/*
 * Exercises the JSON layer end to end: text goes through CJsonHelper::StringToObject into a
 * JsonObject, the local Member helper reads single entries of its value map, and ObjectToString
 * and ValueToString turn objects and values back into text. The parsing tests cover each value
 * kind, which numeric type a number gets, text that must be refused without touching the target,
 * the nesting limit kMaxDepth, comments, and UTF-16 text with escapes and surrogates. The access
 * tests pin down the typed getters' coercions and refusals and that a key's first setter wins. The
 * printing tests check both print styles and that their output parses back to the same values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plat/text.h"
#include "velourui/JsonHelper.h"
#include "velourui/JsonValue.h"

namespace {

using UI::CJsonHelper;
using UI::JsonObject;
using UI::JsonValue;

// Parses into a fresh, empty object, so a refused text yields an object with no members and every
// Member lookup on it falls back to the default value.
JsonObject Parse(const std::wstring& text) {
    JsonObject object;
    CJsonHelper::StringToObject(object, text);
    return object;
}

// Returns the entry for name, or a shared default-constructed JsonValue when the key is absent;
// the fallback is a function-local static, so the returned reference stays valid after the call. A
// missing key and a stored null can look alike through this helper, which is why MapsEveryKind
// also counts the key for g.
const JsonValue& Member(const JsonObject& object, const std::wstring& name) {
    static const JsonValue none;
    const auto it = object.GetValueMap().find(name);
    return it == object.GetValueMap().end() ? none : it->second;
}

// An object with exactly one member, keep = "me"; a refused parse must leave it like that, while
// an accepted one replaces the whole map.
JsonObject Sentinel() {
    JsonObject object;
    object.SetString(L"keep", L"me");
    return object;
}

// Builds {"a":...} with depth - 1 opening and closing brackets around the number 1; the root
// object counts as the first level, so Nested(3, '[', ']') gives {"a":[[1]]}, three levels in all.
std::wstring Nested(int depth, wchar_t open, wchar_t close) {
    return L"{\"a\":" + std::wstring(depth - 1, open) + L"1" + std::wstring(depth - 1, close) + L"}";
}

// --- Parsing ---

TEST(JsonParse, MapsEveryKind) {
    const JsonObject o = Parse(L"{\"a\":1,\"b\":\"x\",\"c\":true,\"d\":2.5,\"e\":[1,\"y\"],\"f\":{},\"g\":null}");
    EXPECT_EQ(Member(o, L"a").GetType(), JsonValue::TypeInt);
    EXPECT_EQ(Member(o, L"a").GetInt(), 1);
    EXPECT_EQ(Member(o, L"b").GetType(), JsonValue::TypeString);
    EXPECT_EQ(Member(o, L"b").GetString(), L"x");
    EXPECT_EQ(Member(o, L"c").GetType(), JsonValue::TypeBool);
    EXPECT_TRUE(Member(o, L"c").GetBool());
    EXPECT_EQ(Member(o, L"d").GetType(), JsonValue::TypeDouble);
    EXPECT_EQ(Member(o, L"d").GetDouble(), 2.5);
    const JsonValue& e = Member(o, L"e");
    ASSERT_EQ(e.GetType(), JsonValue::TypeArray);
    ASSERT_EQ(e.GetArray().size(), 2u);
    EXPECT_EQ(e.GetArray()[0].GetType(), JsonValue::TypeInt);
    EXPECT_EQ(e.GetArray()[1].GetString(), L"y");
    EXPECT_EQ(Member(o, L"f").GetType(), JsonValue::TypeObject);
    EXPECT_TRUE(Member(o, L"f").GetObject().GetValueMap().empty());
    // Counting the key shows that null is stored as a member rather than dropped and only seen
    // through Member's fallback.
    ASSERT_EQ(o.GetValueMap().count(L"g"), 1u);
    EXPECT_EQ(Member(o, L"g").GetType(), JsonValue::TypeNull);
}

TEST(JsonParse, NumberKinds) {
    struct Case {
        const wchar_t* text;
        int32_t type;
    };
    // A zero fraction such as 3.0 still gives TypeInt; 2147483647 is the largest TypeInt and one
    // more becomes TypeUInt; 4294967295 is the largest TypeUInt and one more, like anything below
    // -2147483648 or any huge integer, becomes TypeDouble.
    const Case cases[] = {
        {L"3.0", JsonValue::TypeInt},
        {L"-1", JsonValue::TypeInt},
        {L"2147483647", JsonValue::TypeInt},
        {L"2147483648", JsonValue::TypeUInt},
        {L"4294967295", JsonValue::TypeUInt},
        {L"4294967296", JsonValue::TypeDouble},
        {L"-2147483649", JsonValue::TypeDouble},
        {L"1e308", JsonValue::TypeDouble},
        {L"123456789012345678901234567890", JsonValue::TypeDouble},
        {L"-9223372036854775809", JsonValue::TypeDouble},
    };
    for (const Case& c : cases) {
        const JsonObject o = Parse(std::wstring(L"{\"n\":") + c.text + L"}");
        EXPECT_EQ(Member(o, L"n").GetType(), c.type) << c.text;
    }
    EXPECT_EQ(Member(Parse(L"{\"n\":3.0}"), L"n").GetInt(), 3);
    // The largest TypeUInt reads back intact through GetUInt.
    EXPECT_EQ(Member(Parse(L"{\"n\":4294967295}"), L"n").GetUInt(), 4294967295u);
}

TEST(JsonParse, RefusedTextLeavesObjectUnchanged) {
    // Each text must be refused: empty text, a top-level array, string, number or null, broken
    // syntax, a lone high surrogate escape, numbers outside the double range, nesting one level
    // past kMaxDepth in arrays or objects, and a million unclosed brackets.
    std::vector<std::wstring> cases = {
        L"", L"[1,2]", L"{bad", L"\"text\"", L"42", L"null", L"{\"a\":}", L"{\"a\" 1}",
        L"{\"a\":\"\\ud800\"}",  // a lone high surrogate escape
        L"{\"n\":1e400}",          // beyond the double range
        L"{\"n\":-1e400}",
        Nested(CJsonHelper::kMaxDepth + 1, L'[', L']'),
        Nested(CJsonHelper::kMaxDepth + 1, L'{', L'}'),
        L"{\"a\":" + std::wstring(1000000, L'[') ,  // never closed, far too deep
    };
    for (const std::wstring& text : cases) {
        // Each case starts from a fresh sentinel, so one refused parse cannot hide a change made
        // by another.
        JsonObject object = Sentinel();
        CJsonHelper::StringToObject(object, text);
        // Only the first 40 characters go into the failure message, which keeps the
        // million-bracket case short.
        ASSERT_EQ(object.GetValueMap().size(), 1u) << plat::WideToUtf8(text.substr(0, 40));
        EXPECT_EQ(Member(object, L"keep").GetString(), L"me") << plat::WideToUtf8(text.substr(0, 40));
    }
}

// Exactly kMaxDepth levels must still parse; the walk below follows the first element of each
// nested array and counts levels until it reaches the number.
TEST(JsonParse, NestingUpToLimitIsAccepted) {
    const JsonObject o = Parse(Nested(CJsonHelper::kMaxDepth, L'[', L']'));
    const JsonValue* v = &Member(o, L"a");
    int depth = 1;  // the root object
    while (v->GetType() == JsonValue::TypeArray) {
        ++depth;
        v = &v->GetArray().front();
    }
    EXPECT_EQ(depth, CJsonHelper::kMaxDepth);
    EXPECT_EQ(v->GetInt(), 1);
}

TEST(JsonParse, ReplacesWholeMapAndAllowsComments) {
    JsonObject object = Sentinel();
    CJsonHelper::StringToObject(object, L"// note\n{\"key\":\"q\", /* inline */ \"data\":{\"x\":1}}");
    // An accepted parse replaces the sentinel's member instead of merging with it, and the line
    // and block comments are skipped.
    EXPECT_EQ(object.GetValueMap().count(L"keep"), 0u);
    std::wstring key;
    EXPECT_TRUE(object.GetString(L"key", key));
    EXPECT_EQ(key, L"q");
}

TEST(JsonParse, TextIsUtf8BothWays) {
    // Escapes and raw characters, an astral one included.
    const JsonObject o = Parse(L"{\"\u540D\":\"\\u00e9\U0001F600\\ud83d\\ude00\"}");
    EXPECT_EQ(Member(o, L"\u540D").GetString(), L"\u00E9\U0001F600\U0001F600");
    // A lone low surrogate escape has no character: it is replaced.
    const JsonObject bad = Parse(L"{\"s\":\"a\\udc00b\"}");
    const std::wstring s = Member(bad, L"s").GetString();
    EXPECT_EQ(s.front(), L'a');
    EXPECT_EQ(s.back(), L'b');
    // Only the two ends and the kind of replacement are fixed, not how many units it takes, so
    // every unit between a and b is checked to be U+FFFD.
    for (wchar_t c : s.substr(1, s.size() - 2)) EXPECT_EQ(c, 0xFFFD);
}

// --- Getters and setters ---

TEST(JsonObjectAccess, CoercionAndRefusals) {
    JsonObject o;
    o.SetString(L"n", L"42");
    o.SetInt(L"i", -1);
    o.SetDouble(L"d", 1.5);
    o.SetString(L"big", L"4294967295");
    o.SetInt64(L"wide", 0x1234567887654321LL);

    // A string holding digits reads as an int, yet the same string is refused as a double, and the
    // refused read leaves d at 7.
    int32_t i = 0;
    EXPECT_TRUE(o.GetInt(L"n", i));
    EXPECT_EQ(i, 42);
    double d = 7;
    EXPECT_FALSE(o.GetDouble(L"n", d));
    EXPECT_EQ(d, 7);
    EXPECT_TRUE(o.GetDouble(L"d", d));
    EXPECT_EQ(d, 1.5);

    bool b = true;
    EXPECT_FALSE(o.GetBool(L"i", b));  // an int is not a boolean
    EXPECT_TRUE(b);
    int32_t untouched = 5;
    // A double is not read as an int, and a missing key is refused the same way; neither writes to
    // the output.
    EXPECT_FALSE(o.GetInt(L"d", untouched));
    EXPECT_FALSE(o.GetInt(L"missing", untouched));
    EXPECT_EQ(untouched, 5);

    uint32_t u = 0;
    // -1 read as unsigned keeps its bits, giving 0xFFFFFFFF, and the string "4294967295" reads as
    // the largest uint32.
    EXPECT_TRUE(o.GetUInt(L"i", u));
    EXPECT_EQ(u, 0xFFFFFFFFu);
    EXPECT_TRUE(o.GetUInt(L"big", u));
    EXPECT_EQ(u, 4294967295u);
    int64_t w = 0;
    EXPECT_TRUE(o.GetInt64(L"i", w));
    EXPECT_EQ(w, -1);
    // GetInt on a 64-bit value keeps only its low 32 bits, here 0x87654321 taken as a signed int.
    EXPECT_TRUE(o.GetInt(L"wide", i));
    EXPECT_EQ(i, static_cast<int32_t>(0x87654321u));

    std::wstring text;
    // String, object and array reads refuse values of another kind.
    EXPECT_FALSE(o.GetString(L"i", text));
    JsonObject sub;
    EXPECT_FALSE(o.GetObject(L"n", sub));
    std::vector<JsonValue> list;
    EXPECT_FALSE(o.GetArray(L"n", list));
}

// Setting a key that already exists changes nothing, whatever the new type: the first value, 1,
// stays.
TEST(JsonObjectAccess, FirstSetWins) {
    JsonObject o;
    o.SetInt(L"k", 1);
    o.SetInt(L"k", 2);
    o.SetString(L"k", L"three");
    int32_t k = 0;
    EXPECT_TRUE(o.GetInt(L"k", k));
    EXPECT_EQ(k, 1);
}

TEST(JsonValueAccess, StringCoercionsAndLiterals) {
    // String coercion skips leading blanks and stops at the first non-digit; a number past the
    // int32 range clamps to INT32_MAX for GetInt but reads whole through GetInt64, and only the
    // exact lowercase "true" reads as true.
    EXPECT_EQ(JsonValue(L"  -42abc").GetInt(), -42);
    EXPECT_EQ(JsonValue(L"99999999999").GetInt(), 2147483647);
    EXPECT_EQ(JsonValue(L"99999999999").GetInt64(), 99999999999LL);
    EXPECT_TRUE(JsonValue(L"true").GetBool());
    EXPECT_FALSE(JsonValue(L"True").GetBool());
    // A literal is a string, not a boolean.
    EXPECT_EQ(JsonValue(L"x").GetType(), JsonValue::TypeString);
    // An unsigned 0x80000000 read as int keeps its bits and becomes INT32_MIN, while widening to
    // int64 keeps the sign of an int and the full value of a uint.
    EXPECT_EQ(JsonValue(static_cast<uint32_t>(0x80000000u)).GetInt(), INT32_MIN);
    EXPECT_EQ(JsonValue(int32_t{-2}).GetInt64(), -2);
    EXPECT_EQ(JsonValue(uint32_t{0xFFFFFFFFu}).GetInt64(), 0xFFFFFFFFLL);
}

// --- Printing ---

TEST(JsonPrint, EmptyObjectPrintsNull) {
    // An object with no members prints as null followed by a newline in both styles, not as an
    // empty pair of braces.
    EXPECT_EQ(CJsonHelper::ObjectToString(JsonObject(), false), L"null\n");
    EXPECT_EQ(CJsonHelper::ObjectToString(JsonObject(), true), L"null\n");
}

TEST(JsonPrint, RoundTripFastAndStyled) {
    JsonObject inner;
    inner.SetBool(L"t", true);
    JsonObject o;
    o.SetInt(L"i", -7);
    o.SetUInt(L"u", 4000000000u);
    o.SetInt64(L"w", -5000000000LL);
    o.SetDouble(L"d", 0.25);
    o.SetString(L"s", L"q\"\u540D\U0001F600");
    o.SetArray(L"a", {JsonValue(int32_t{1}), JsonValue(L"y")});
    o.SetObject(L"o", inner);

    const std::wstring fast = CJsonHelper::ObjectToString(o, false);
    // The fast style puts everything on one line: its only newline is the last character.
    EXPECT_EQ(fast.find(L'\n'), fast.size() - 1) << "one line";
    const std::wstring styled = CJsonHelper::ObjectToString(o, true);
    // The styled form breaks lines; with seven members and a nested object it must hold more than
    // five newlines.
    EXPECT_GT(std::count(styled.begin(), styled.end(), L'\n'), 5);

    // Both texts must parse back to the same values.
    for (const std::wstring& text : {fast, styled}) {
        const JsonObject back = Parse(text);
        int32_t i = 0;
        uint32_t u = 0;
        double d = 0, w = 0;
        std::wstring s;
        EXPECT_TRUE(back.GetInt(L"i", i));
        EXPECT_EQ(i, -7);
        EXPECT_TRUE(back.GetUInt(L"u", u));
        EXPECT_EQ(u, 4000000000u);
        EXPECT_TRUE(back.GetDouble(L"w", w));  // parsing never makes int64
        // -5000000000 is below the int32 range, so it comes back as TypeDouble, as NumberKinds
        // shows, and is read through GetDouble.
        EXPECT_EQ(w, -5000000000.0);
        EXPECT_TRUE(back.GetDouble(L"d", d));
        EXPECT_EQ(d, 0.25);
        EXPECT_TRUE(back.GetString(L"s", s));
        // The quote is escaped on output and the non-ASCII characters survive the round trip.
        EXPECT_EQ(s, L"q\"\u540D\U0001F600");
        JsonObject in;
        bool t = false;
        EXPECT_TRUE(back.GetObject(L"o", in));
        EXPECT_TRUE(in.GetBool(L"t", t));
        EXPECT_TRUE(t);
    }
}

TEST(JsonPrint, ValuesOfEveryKind) {
    // A default value prints as null, an int64 prints in full, and an empty object inside an array
    // prints as null, just as at the top level.
    EXPECT_EQ(CJsonHelper::ValueToString(JsonValue(), false), L"null\n");
    EXPECT_EQ(CJsonHelper::ValueToString(JsonValue(true), false), L"true\n");
    EXPECT_EQ(CJsonHelper::ValueToString(JsonValue(int64_t{-5000000000LL}), false), L"-5000000000\n");
    EXPECT_EQ(CJsonHelper::ValueToString(JsonValue(std::vector<JsonValue>{JsonValue(int32_t{1}), JsonValue(JsonObject())}), false),
              L"[1,null]\n");
}

}  // namespace
