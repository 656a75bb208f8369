// The desktop's open and save dialogs with the library's conventions. Each
// class is a plain value: construct it, call DoModal with the owner window
// (1 when something was chosen, 2 when not), then read the result.
//
// A filter list is a multi-string: pairs of NUL-terminated texts (the label,
// then patterns separated by ";"), ended by an empty text.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "plat/types.h"

namespace UI {

class CVelourFileDialog {
public:
    // Extensions come without dot or star ("png"); none offers all files.
    CVelourFileDialog(const std::wstring& title, const std::list<std::wstring>& extensions, UINT maxCount,
                      int spare);
    // The filter list is used as it stands; the caller keeps it alive.
    CVelourFileDialog(const std::wstring& title, wchar_t* filter, UINT maxCount, int spare);

    // Appends the chosen paths (earlier results stay). 1 when files were
    // chosen or too many were, 2 when nothing was.
    int DoModal(HWND owner);
    const std::list<std::wstring>& GetFile() const { return m_listFile; }
    // Nonzero when more than the maximum were chosen: the list is then empty.
    int GetOverLimit() const { return m_overLimit; }
    // The filter list DoModal shows, as a multi-string.
    const wchar_t* GetFilter() const;

private:
    std::wstring m_title;
    const wchar_t* m_filter;
    std::wstring m_extensionFilter;
    uint32_t m_maxCount;
    std::list<std::wstring> m_listFile;
    [[maybe_unused]] int32_t m_spare;
    int32_t m_overLimit = 0;
};

class CVelourSaveAsDialog {
public:
    CVelourSaveAsDialog(const std::wstring& suggestedName, wchar_t* filter);
    int DoModal(HWND owner);
    // The chosen path; empty after a cancel.
    std::wstring GetFile() const { return m_file; }

private:
    std::wstring m_file;
    const wchar_t* m_filter;
};

class CVelourPicSaveAsDialog {
public:
    explicit CVelourPicSaveAsDialog(const std::wstring& sourcePath);
    // Offers PNG, BMP, JPEG and GIF, the source's own kind first.
    int DoModal(HWND owner);
    std::wstring GetFile() const { return m_file; }

private:
    std::wstring m_file;
};

}  // namespace UI
