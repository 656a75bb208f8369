/*
 * Defines the process-wide values; only the app name, language and route mode have defaults, and
 * the rest start empty.
 */
#include "services/settings/Globals.h"

std::wstring g_strAppName = L"Pelmora";
std::wstring g_strTempDir;
std::wstring g_strModuleDir;
std::wstring g_strDataDir;
std::wstring g_strLanguage = L"en";
std::wstring g_strConfigDbPath;
int g_nRouteMode = 2;
