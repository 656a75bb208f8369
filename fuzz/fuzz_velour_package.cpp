// Velour export files (".vlsk") read and their pictures put into a folder.
#include "FuzzFiles.h"

#include "velourui/VelourPackage.h"
#include "velourui/StringHelper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader takes a path, so the raw input is written to a scratch file first.
    const std::string path = fuzz::WriteScratch("v.vlsk", std::string(reinterpret_cast<const char*>(data), size));
    // Emptied on each run so pictures from an earlier input are not left in the output folder.
    fuzz::ClearScratch("velours");
    const std::wstring folder = UI::CStringHelper::UTF8ToUnicode(fuzz::ScratchFolder() + "/velours/");
    std::wstring name, id;
    int32_t x = 0, y = 0;
    uint32_t color = 0;
    // The result and outputs are ignored.
    UI::VelourPackage_Read(UI::CStringHelper::UTF8ToUnicode(path), folder, name, id, x, y, color);
    return 0;
}
