// JSON text into the library's values and back.
#include "velourui/JsonHelper.h"
#include "velourui/StringHelper.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    UI::JsonObject object;
    // Whatever the first parse leaves in the object is printed with the true flag and parsed
    // again, so the printer's own output also goes through the parser.
    UI::CJsonHelper::StringToObject(object, UI::CStringHelper::UTF8ToUnicode(text));
    const std::wstring printed = UI::CJsonHelper::ObjectToString(object, true);
    UI::JsonObject again;
    UI::CJsonHelper::StringToObject(again, printed);
    UI::CJsonHelper::ObjectToString(again, false);
    return 0;
}
