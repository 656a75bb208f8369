// What the user is told about a connection code (a reason of the client's or
// a result of the service, one number space): the string ids of the prompt
// line, its two actions and its prefix word, and whether a tray balloon comes
// first. Resolving the ids and showing them is the main window's.
#pragma once

#include <cstdint>
#include <string>

struct ConnectReasonText {
    std::wstring message;  // empty for the activation case
    std::wstring action;   // empty: no first action
    std::wstring second = L"IDS_IGNORE_PROMPT";
    std::wstring prefix = L"IDS_DISCONNECTED";
    bool balloon = false;
    // RESULT_NOT_ACTIVATED: no prompt line; the activation balloon
    // (IDS_INFO_ACTIVE_ACCOUNT with the account) and the activation prompt.
    bool activation = false;
};

// The separator between prefix and message.
inline constexpr const wchar_t* kConnectReasonSeparatorId = L"IDS_COMMA_SYMBOL";

// The ids for a code; a code without texts of its own gets the connect
// failure text with a balloon.
ConnectReasonText GetConnectReasonText(int32_t code);

// The prompt line from resolved texts: prefix, separator, message.
std::wstring ComposeConnectReasonLine(const std::wstring& prefix, const std::wstring& separator,
                                      const std::wstring& message);

// Two sentences as one line: the first gets its full stop (the language's
// own after a CJK letter) unless it ends in one already.
std::wstring JoinSentences(const std::wstring& first, const std::wstring& second);

// A text that ends in a command for the user to run: the words before the
// command, which is shown apart from them, whole on a line of its own. False
// (words untouched) when the text does not end in it.
bool WordsBeforeCommand(const std::wstring& text, const std::wstring& command, std::wstring& words);
