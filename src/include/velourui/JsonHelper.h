// Conversions between JSON text and the library's JSON values (jsoncpp).
#pragma once

#include <cstdint>
#include <string>

#include "velourui/JsonValue.h"

namespace Json {
class Value;
}

namespace UI {

class CJsonHelper {
public:
    CJsonHelper() = delete;

    // Deepest nesting of arrays and objects accepted from outside text.
    static constexpr int32_t kMaxDepth = 200;

    // Replaces the object's members by those of the text when it is a JSON
    // object; anything else (bad syntax, another root, too deep) leaves the
    // object as it was.
    static void StringToObject(JsonObject& object, const std::wstring& text);
    // Indented output when styled, else one line. An empty object prints null.
    static std::wstring ObjectToString(const JsonObject& object, bool styled);
    static std::wstring ValueToString(const JsonValue& value, bool styled);

private:
    static JsonValue FromJson(const Json::Value& value);
    static void ToJson(const JsonValue& value, Json::Value& out);
    static void ToJson(const JsonObject& object, Json::Value& out);
    static std::wstring Print(const Json::Value& value, bool styled);
};

}  // namespace UI
