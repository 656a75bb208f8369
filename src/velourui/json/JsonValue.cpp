/*
 * Gives JsonValue its numeric and boolean accessors and JsonObject its typed setters and getters
 * over a name-to-value map. The accessors convert between integer widths and parse text with
 * CStringHelper; for types they cannot read, they assert and return 0 or false. Each JsonObject
 * getter looks the name up and checks the stored type first. When the name is missing or the type
 * does not fit, it returns false and leaves the output untouched; all setters go through SetValue.
 */
#include "velourui/JsonValue.h"

#include "plat/debug.h"
#include "velourui/StringHelper.h"

namespace UI {

int32_t JsonValue::GetInt() const {
    switch (m_type) {
    case TypeInt: return m_int;
    case TypeUInt: return static_cast<int32_t>(m_uint);
    // Keeps the low 32 bits: 4294967297 gives 1.
    case TypeInt64: return static_cast<int32_t>(static_cast<uint32_t>(m_int64));
    case TypeString: return CStringHelper::StringToInt(m_string);
    default: VELOUR_ASSERT(!"JSON value is not a number"); return 0;
    }
}

uint32_t JsonValue::GetUInt() const {
    switch (m_type) {
    // Negative values wrap: -1 becomes 4294967295.
    case TypeInt: return static_cast<uint32_t>(m_int);
    case TypeUInt: return m_uint;
    case TypeInt64: return static_cast<uint32_t>(m_int64);
    // Read through 64 bits, so texts up to 4294967295 keep their value
    // instead of stopping at the signed 32-bit limit.
    case TypeString: return static_cast<uint32_t>(CStringHelper::StringToInt64(m_string));
    default: VELOUR_ASSERT(!"JSON value is not a number"); return 0;
    }
}

int64_t JsonValue::GetInt64() const {
    switch (m_type) {
    case TypeInt: return m_int;
    // Zero-extended, so 4294967295 stays positive.
    case TypeUInt: return m_uint;
    case TypeInt64: return m_int64;
    case TypeString: return CStringHelper::StringToInt64(m_string);
    default: VELOUR_ASSERT(!"JSON value is not a number"); return 0;
    }
}

bool JsonValue::GetBool() const {
    switch (m_type) {
    case TypeBool: return m_bool;
    // Text goes through CStringHelper::StringToBool, and any nonzero BOOL counts as true.
    case TypeString: return CStringHelper::StringToBool(m_string) != FALSE;
    default: VELOUR_ASSERT(!"JSON value is not a boolean"); return false;
    }
}

// Like SetValue, none of these setters replaces a value already set under the name.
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
    // The pointer refers into the map, and each getter uses it before anything can change the map.
    return it == values.end() ? nullptr : &it->second;
}

// Guards the integer getters so the assert in GetInt and its siblings cannot fire through them.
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
    // A double is refused here, even one holding a whole value, since IsNumberOrText leaves
    // TypeDouble out.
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
    // Text is accepted too and parsed by JsonValue::GetBool.
    if (v == nullptr || (v->GetType() != JsonValue::TypeBool && v->GetType() != JsonValue::TypeString)) return false;
    value = v->GetBool();
    return true;
}

bool JsonObject::GetDouble(const std::wstring& name, double& value) const {
    const JsonValue* v = Find(m_values, name);
    // Only TypeDouble matches: a whole number such as 3, which CJsonHelper::FromJson stores as
    // TypeInt, makes this return false.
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
