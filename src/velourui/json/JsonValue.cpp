#include "velourui/JsonValue.h"

#include <cwctype>
#include <limits>

#include "plat/debug.h"

namespace UI {

namespace {

// Decimal text as the C runtime reads it: leading white space, a sign,
// digits up to the first other character; clamped to the 64-bit range.
int64_t ParseInt64(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    uint64_t magnitude = 0;
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
    bool overflow = false;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - L'0');
        if (overflow || magnitude > (limit - digit) / 10) {
            overflow = true;
            continue;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (overflow) return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

int32_t ParseInt(const std::wstring& text) {
    const int64_t v = ParseInt64(text);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

int32_t JsonValue::GetInt() const {
    switch (m_type) {
    case TypeInt: return m_int;
    case TypeUInt: return static_cast<int32_t>(m_uint);
    case TypeInt64: return static_cast<int32_t>(static_cast<uint32_t>(m_int64));
    case TypeString: return ParseInt(m_string);
    default: VELOUR_ASSERT(!"JSON value is not a number"); return 0;
    }
}

uint32_t JsonValue::GetUInt() const {
    switch (m_type) {
    case TypeInt: return static_cast<uint32_t>(m_int);
    case TypeUInt: return m_uint;
    case TypeInt64: return static_cast<uint32_t>(m_int64);
    // Read through 64 bits, so texts up to 4294967295 keep their value
    // instead of stopping at the signed 32-bit limit.
    case TypeString: return static_cast<uint32_t>(ParseInt64(m_string));
    default: VELOUR_ASSERT(!"JSON value is not a number"); return 0;
    }
}

int64_t JsonValue::GetInt64() const {
    switch (m_type) {
    case TypeInt: return m_int;
    case TypeUInt: return m_uint;
    case TypeInt64: return m_int64;
    case TypeString: return ParseInt64(m_string);
    default: VELOUR_ASSERT(!"JSON value is not a number"); return 0;
    }
}

bool JsonValue::GetBool() const {
    switch (m_type) {
    case TypeBool: return m_bool;
    case TypeString: return m_string == L"true";
    default: VELOUR_ASSERT(!"JSON value is not a boolean"); return false;
    }
}

void JsonObject::SetInt(const std::wstring& name, int32_t value) { SetValue(name, JsonValue(value)); }
void JsonObject::SetUInt(const std::wstring& name, uint32_t value) { SetValue(name, JsonValue(value)); }
void JsonObject::SetInt64(const std::wstring& name, int64_t value) { SetValue(name, JsonValue(value)); }
void JsonObject::SetBool(const std::wstring& name, bool value) { SetValue(name, JsonValue(value)); }
void JsonObject::SetDouble(const std::wstring& name, double value) { SetValue(name, JsonValue(value)); }
void JsonObject::SetString(const std::wstring& name, const std::wstring& value) { SetValue(name, JsonValue(value)); }
void JsonObject::SetString(const std::wstring& name, const wchar_t* value) { SetValue(name, JsonValue(value)); }
void JsonObject::SetObject(const std::wstring& name, const JsonObject& value) { SetValue(name, JsonValue(value)); }
void JsonObject::SetArray(const std::wstring& name, const std::vector<JsonValue>& value) { SetValue(name, JsonValue(value)); }
// A plain insert: the first value set for a name stays.
void JsonObject::SetValue(const std::wstring& name, const JsonValue& value) { m_values.insert({name, value}); }

namespace {
const JsonValue* Find(const JsonObject::ValueMap& values, const std::wstring& name) {
    const auto it = values.find(name);
    return it == values.end() ? nullptr : &it->second;
}

bool IsNumberOrText(const JsonValue* v) {
    return v != nullptr && (v->GetType() == JsonValue::TypeInt || v->GetType() == JsonValue::TypeUInt ||
                            v->GetType() == JsonValue::TypeInt64 || v->GetType() == JsonValue::TypeString);
}
}  // namespace

bool JsonObject::GetValue(const std::wstring& name, JsonValue& value) const {
    const JsonValue* v = Find(m_values, name);
    if (v == nullptr) return false;
    value = *v;
    return true;
}

bool JsonObject::GetInt(const std::wstring& name, int32_t& value) const {
    const JsonValue* v = Find(m_values, name);
    if (!IsNumberOrText(v)) return false;
    value = v->GetInt();
    return true;
}

bool JsonObject::GetUInt(const std::wstring& name, uint32_t& value) const {
    const JsonValue* v = Find(m_values, name);
    if (!IsNumberOrText(v)) return false;
    value = v->GetUInt();
    return true;
}

bool JsonObject::GetInt64(const std::wstring& name, int64_t& value) const {
    const JsonValue* v = Find(m_values, name);
    if (!IsNumberOrText(v)) return false;
    value = v->GetInt64();
    return true;
}

bool JsonObject::GetBool(const std::wstring& name, bool& value) const {
    const JsonValue* v = Find(m_values, name);
    if (v == nullptr || (v->GetType() != JsonValue::TypeBool && v->GetType() != JsonValue::TypeString)) return false;
    value = v->GetBool();
    return true;
}

bool JsonObject::GetDouble(const std::wstring& name, double& value) const {
    const JsonValue* v = Find(m_values, name);
    if (v == nullptr || v->GetType() != JsonValue::TypeDouble) return false;
    value = v->GetDouble();
    return true;
}

bool JsonObject::GetString(const std::wstring& name, std::wstring& value) const {
    const JsonValue* v = Find(m_values, name);
    if (v == nullptr || v->GetType() != JsonValue::TypeString) return false;
    value = v->GetString();
    return true;
}

bool JsonObject::GetObject(const std::wstring& name, JsonObject& value) const {
    const JsonValue* v = Find(m_values, name);
    if (v == nullptr || v->GetType() != JsonValue::TypeObject) return false;
    value = v->GetObject();
    return true;
}

bool JsonObject::GetArray(const std::wstring& name, std::vector<JsonValue>& value) const {
    const JsonValue* v = Find(m_values, name);
    if (v == nullptr || v->GetType() != JsonValue::TypeArray) return false;
    value = v->GetArray();
    return true;
}

}  // namespace UI
