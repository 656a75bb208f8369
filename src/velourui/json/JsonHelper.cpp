/*
 * Converts between jsoncpp's Json::Value and the UI's JsonValue and JsonObject, turning names and
 * strings between UTF-8 and wide text. StringToObject parses text with comments allowed and a
 * depth limit, and replaces an object's members only when the root parses as an object.
 * ObjectToString and ValueToString go the other way through ToJson and Print. Exceptions from the
 * reader or the writers are caught and leave the object unchanged or give an empty string.
 */
#include "velourui/JsonHelper.h"

#include <json/json.h>

#include <memory>
#include <sstream>

#include "plat/debug.h"
#include "plat/text.h"

namespace UI {

namespace {
std::wstring FromUtf8(const std::string& text) { return plat::Utf8ToWide(text, true); }
std::string ToUtf8(const std::wstring& text) { return plat::WideToUtf8(text, true); }
}  // namespace

JsonValue CJsonHelper::FromJson(const Json::Value& value) {
    // Order matters: a whole number that fits int32 becomes TypeInt, one above INT32_MAX up to
    // UINT32_MAX becomes TypeUInt, and any larger whole number, such as 5000000000, falls through
    // to a double. TypeInt64 is never produced here.
    if (value.isBool()) return JsonValue(value.asBool());
    if (value.isInt()) return JsonValue(static_cast<int32_t>(value.asInt()));
    if (value.isUInt()) return JsonValue(static_cast<uint32_t>(value.asUInt()));
    if (value.isNumeric()) return JsonValue(value.asDouble());
    if (value.isString()) return JsonValue(FromUtf8(value.asString()));
    if (value.isObject()) {
        JsonObject object;
        for (const std::string& name : value.getMemberNames()) object.SetValue(FromUtf8(name), FromJson(value[name]));
        return JsonValue(object);
    }
    if (value.isArray()) {
        std::vector<JsonValue> items;
        items.reserve(value.size());
        for (const Json::Value& item : value) items.push_back(FromJson(item));
        return JsonValue(items);
    }
    // Null, and anything else unmatched, gives a default JsonValue.
    return JsonValue();
}

void CJsonHelper::ToJson(const JsonValue& value, Json::Value& out) {
    switch (value.GetType()) {
    // Each JsonValue type maps to the matching jsoncpp constructor; anything else, such as null,
    // becomes a Json null.
    case JsonValue::TypeInt: out = Json::Value(static_cast<Json::Int>(value.GetInt())); break;
    case JsonValue::TypeUInt: out = Json::Value(static_cast<Json::UInt>(value.GetUInt())); break;
    case JsonValue::TypeInt64: out = Json::Value(static_cast<Json::Int64>(value.GetInt64())); break;
    case JsonValue::TypeBool: out = Json::Value(value.GetBool()); break;
    case JsonValue::TypeDouble: out = Json::Value(value.GetDouble()); break;
    case JsonValue::TypeString: out = Json::Value(ToUtf8(value.GetString())); break;
    case JsonValue::TypeArray:
        out = Json::Value(Json::arrayValue);
        // append returns the new element, which the recursive call fills in place.
        for (const JsonValue& item : value.GetArray()) ToJson(item, out.append(Json::Value()));
        break;
    case JsonValue::TypeObject: ToJson(value.GetObject(), out); break;
    default: out = Json::Value(); break;
    }
}

void CJsonHelper::ToJson(const JsonObject& object, Json::Value& out) {
    // Starts from null: an object without members stays null.
    out = Json::Value();
    for (const auto& [name, value] : object.GetValueMap()) ToJson(value, out[ToUtf8(name)]);
}

void CJsonHelper::StringToObject(JsonObject& object, const std::wstring& text) {
    try {
        const std::string utf8 = ToUtf8(text);
        Json::CharReaderBuilder builder;
        builder["allowComments"] = true;
        builder["collectComments"] = true;
        // The reader counts the root too.
        builder["stackLimit"] = kMaxDepth + 1;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value root;
        std::string errors;
        // A parse failure or a non-object root returns with the object untouched.
        if (!reader->parse(utf8.data(), utf8.data() + utf8.size(), &root, &errors)) return;
        if (!root.isObject()) return;
        // Replaces the whole member map rather than merging into it.
        object.GetValueMap() = FromJson(root).GetObject().GetValueMap();
    } catch (...) {
        // Too deep or otherwise refused by the reader: the object stays.
    }
}

std::wstring CJsonHelper::Print(const Json::Value& value, bool styled) {
    // The classic writers: the styled one indents, the fast one writes one line.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (styled) {
        Json::StyledWriter writer;
        return FromUtf8(writer.write(value));
    }
    Json::FastWriter writer;
    return FromUtf8(writer.write(value));
#pragma GCC diagnostic pop
}

std::wstring CJsonHelper::ObjectToString(const JsonObject& object, bool styled) {
    try {
        Json::Value value;
        ToJson(object, value);
        return Print(value, styled);
    } catch (...) {
        // Asserts, then returns an empty string so that callers still get text.
        VELOUR_ASSERT(!"exception while printing JSON");
        return std::wstring();
    }
}

std::wstring CJsonHelper::ValueToString(const JsonValue& value, bool styled) {
    try {
        Json::Value out;
        ToJson(value, out);
        return Print(out, styled);
    } catch (...) {
        VELOUR_ASSERT(!"exception while printing JSON");
        return std::wstring();
    }
}

}  // namespace UI
