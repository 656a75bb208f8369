// Process-wide values of the client. The entry writes them once on the main
// thread before any worker exists; afterwards they are only read.
#pragma once

#include <string>

extern std::wstring g_strAppName;       // "Pelmora"
extern std::wstring g_strTempDir;       // private temporary folder, ends in '/'
extern std::wstring g_strModuleDir;     // folder of the executable, ends in '/'
extern std::wstring g_strDataDir;       // where the client writes, ends in '/'
extern std::wstring g_strLanguage;      // "zh-Hans" or "en"
extern std::wstring g_strConfigDbPath;  // the settings database

// The route mode of the node chooser; starts at 2 (see LoadRouteMode).
extern int g_nRouteMode;
