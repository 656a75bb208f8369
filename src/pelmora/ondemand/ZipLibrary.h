// minizip's functions, from the client's on-demand module (plat/ondemand.h).
#pragma once

#include <minizip/unzip.h>

struct ZipLibrary {
    decltype(&::unzOpen64) unzOpen64;
    decltype(&::unzClose) unzClose;
    decltype(&::unzGetGlobalInfo64) unzGetGlobalInfo64;
    decltype(&::unzGoToFirstFile) unzGoToFirstFile;
    decltype(&::unzGoToNextFile) unzGoToNextFile;
    decltype(&::unzGetCurrentFileInfo64) unzGetCurrentFileInfo64;
    decltype(&::unzOpenCurrentFile) unzOpenCurrentFile;
    decltype(&::unzReadCurrentFile) unzReadCurrentFile;
    decltype(&::unzCloseCurrentFile) unzCloseCurrentFile;
};

inline constexpr const char* kZipLibraryEntry = "pelmora_ondemand_zip_v1";

// nullptr when the module cannot be loaded.
const ZipLibrary* Zip();
