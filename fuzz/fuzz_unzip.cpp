// Zip archives of the client's tools, unpacked into a scratch folder: nothing
// may land outside it.
#include "FuzzFiles.h"

#include "services/system/Unzipper.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string archive = fuzz::WriteScratch("a.zip", std::string(reinterpret_cast<const char*>(data), size));
    fuzz::ClearScratch("out");
    fuzz::ClearScratch("escaped");
    {
        CUnzipper unzipper;
        unzipper.SetLimits(1u << 20, 64);
        if (unzipper.Open(archive)) unzipper.UnzipTo(fuzz::ScratchFolder() + "/out/");
    }
    // A sibling of the target folder is the first place a climbing name reaches.
    if (std::filesystem::exists(fuzz::ScratchFolder() + "/escaped")) abort();
    return 0;
}
