// Text, formatting and small file helpers of the client. They hold no state
// and report failure only through their result (empty, 0 or false).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

// Parameters of the command-running worker thread: built by copying the three
// values; the thread deletes it when the command has finished.
struct CommandThreadParams {
    CommandThreadParams(std::wstring commandLine, std::wstring workingDirectory, uint16_t showWindow)
        : commandLine(std::move(commandLine)), workingDirectory(std::move(workingDirectory)), showWindow(showWindow) {}
    std::wstring commandLine;
    std::wstring workingDirectory;  // empty: unchanged
    uint16_t showWindow = 0;        // 0 hides the console
};

// The system code page is UTF-8 here, so these are UTF-8 conversions. The
// narrow-to-wide forms end at the first NUL; MultiByteToWide drops a leading
// byte-order mark.
std::string WideToMultiByte(const std::wstring& text);
std::wstring MultiByteToWide(const std::string& text);
std::wstring Utf8ToWide(const char* utf8);
std::string WideToUtf8(const wchar_t* text);

// printf-style formatting with the wide conventions: %s and %c take wide
// strings and characters, %S and %C narrow ones (UTF-8), %d and %ld are 32-bit,
// %lld and %I64d 64-bit; widths and precisions of strings count characters.
std::wstring FormatString(const wchar_t* format, ...);
std::wstring FormatStringV(const wchar_t* format, va_list args);
std::wstring IntToString(int value);
std::wstring FormatDuration(int seconds);
// Narrow formatting into a caller's 24-byte buffer (terminator included).
void FormatShortText(char (&buffer)[24], const char* format, ...) __attribute__((format(printf, 2, 3)));

// Splits at every character of the separator set; empty pieces are kept.
// Appends to the vector and returns its new size.
size_t SplitString(const std::wstring& text, const std::wstring& separators, std::vector<std::wstring>& pieces);
size_t SplitStringA(const std::string& text, const std::string& separators, std::vector<std::string>& pieces);
void ReplaceAll(std::wstring& text, const std::wstring& pattern, const std::wstring& replacement);
void TrimSpaces(std::wstring& text);   // U+0020 only
void TrimSpacesA(std::string& text);   // 0x20 only
void MakeLower(std::wstring& text);    // A-Z only
bool ParseBool(const std::string& text);  // "1", "on", "true", any case

bool FileExists(const std::wstring& path);
bool IsDirectory(const std::wstring& path);
int64_t GetFileLength(const std::string& path);
// Reads the whole file; a missing file is created empty.
std::wstring ReadTextFile(const std::wstring& path);
bool AppendTextFile(const std::wstring& path, const std::wstring& text);
bool AppendTextFileUtf8(const std::wstring& path, const std::wstring& text);
// The name between the last '/' and the last '.'.
std::wstring GetFileBaseName(const std::wstring& path);
// The user's private temporary folder (mode 0700), ending in '/'.
std::wstring GetTempDirectory();
// "zh-Hans" for any Chinese locale, else "en".
std::wstring GetDefaultLanguage();
