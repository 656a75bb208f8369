// JSON values with wide-string names and texts, so that applications never
// see the JSON library.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "velourui/Utf16Less.h"

namespace UI {

class JsonValue;

// A JSON object: members ordered by name, one value per name. Setters keep
// the first value set for a name; getters return false (out untouched) for a
// missing name or a type they do not accept.
class JsonObject {
public:
    using ValueMap = std::map<std::wstring, JsonValue, Utf16Less>;

    ValueMap& GetValueMap() { return m_values; }
    const ValueMap& GetValueMap() const { return m_values; }

    void SetInt(const std::wstring& name, int32_t value);
    void SetUInt(const std::wstring& name, uint32_t value);
    void SetInt64(const std::wstring& name, int64_t value);
    void SetBool(const std::wstring& name, bool value);
    void SetDouble(const std::wstring& name, double value);
    void SetString(const std::wstring& name, const std::wstring& value);
    void SetString(const std::wstring& name, const wchar_t* value);
    void SetObject(const std::wstring& name, const JsonObject& value);
    void SetArray(const std::wstring& name, const std::vector<JsonValue>& value);
    void SetValue(const std::wstring& name, const JsonValue& value);

    bool GetValue(const std::wstring& name, JsonValue& value) const;
    // int, uint, int64 and string members, coerced.
    bool GetInt(const std::wstring& name, int32_t& value) const;
    bool GetUInt(const std::wstring& name, uint32_t& value) const;
    bool GetInt64(const std::wstring& name, int64_t& value) const;
    // bool and string members ("true" only is true).
    bool GetBool(const std::wstring& name, bool& value) const;
    bool GetDouble(const std::wstring& name, double& value) const;
    bool GetString(const std::wstring& name, std::wstring& value) const;
    bool GetObject(const std::wstring& name, JsonObject& value) const;
    bool GetArray(const std::wstring& name, std::vector<JsonValue>& value) const;

private:
    ValueMap m_values;
};

// A JSON value: every kind stored side by side, the tag says which is valid.
class JsonValue {
public:
    enum : int32_t {
        TypeNull = 0,
        TypeInt = 1,
        TypeUInt = 2,
        TypeInt64 = 3,
        TypeBool = 4,
        TypeDouble = 5,
        TypeString = 6,
        TypeArray = 7,
        TypeObject = 8,
    };

    JsonValue() = default;
    explicit JsonValue(int32_t value) : m_int(value), m_type(TypeInt) {}
    explicit JsonValue(uint32_t value) : m_uint(value), m_type(TypeUInt) {}
    explicit JsonValue(int64_t value) : m_int64(value), m_type(TypeInt64) {}
    explicit JsonValue(bool value) : m_bool(value), m_type(TypeBool) {}
    explicit JsonValue(double value) : m_double(value), m_type(TypeDouble) {}
    explicit JsonValue(const std::wstring& value) : m_string(value), m_type(TypeString) {}
    // Without it a literal would pick the bool form.
    explicit JsonValue(const wchar_t* value) : m_string(value ? value : L""), m_type(TypeString) {}
    // Narrow text would silently become the bool true.
    JsonValue(const char*) = delete;
    explicit JsonValue(const std::vector<JsonValue>& value) : m_array(value), m_type(TypeArray) {}
    explicit JsonValue(const JsonObject& value) : m_object(value), m_type(TypeObject) {}

    int32_t GetType() const { return m_type; }

    // Coercing getters; a tag they do not accept is a debug assertion and 0.
    int32_t GetInt() const;
    uint32_t GetUInt() const;
    int64_t GetInt64() const;
    bool GetBool() const;
    // The members themselves, whatever the tag.
    double GetDouble() const { return m_double; }
    std::wstring& GetString() { return m_string; }
    const std::wstring& GetString() const { return m_string; }
    JsonObject& GetObject() { return m_object; }
    const JsonObject& GetObject() const { return m_object; }
    std::vector<JsonValue>& GetArray() { return m_array; }
    const std::vector<JsonValue>& GetArray() const { return m_array; }

private:
    bool m_bool = false;
    int32_t m_int = 0;
    uint32_t m_uint = 0;
    int64_t m_int64 = 0;
    double m_double = 0.0;
    std::wstring m_string;
    JsonObject m_object;
    std::vector<JsonValue> m_array;
    int32_t m_type = TypeNull;
};

}  // namespace UI
