/*
 * Wraps the helper's file dialogs behind a modal interface: each DoModal runs a helper and returns
 * 1 when something was chosen and 2 otherwise. Filters are kept as double-null-terminated label
 * and pattern strings, and are split into pairs only when a dialog runs.
 */
#include "velourui/VelourFileDialog.h"

#include <algorithm>
#include <vector>

#include "plat/debug.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {

// All files, in the system's form.
const wchar_t kAllFiles[] = L"所有文件(*.*)\0*.*\0";

// The (label, pattern) pairs of a multi-string; a label without a pattern
// ends the list too.
std::vector<CVelourUIHelper::FileFilter> ParseFilter(const wchar_t* filter) {
    std::vector<CVelourUIHelper::FileFilter> out;
    if (filter == nullptr) return out;
    for (;;) {
        std::wstring label(filter);
        if (label.empty()) break;
        // Steps past the label's terminator. "Images\0*.png\0\0" yields one pair and then stops at
        // the empty label.
        filter += label.size() + 1;
        std::wstring pattern(filter);
        if (pattern.empty()) break;
        filter += pattern.size() + 1;
        out.push_back({std::move(label), std::move(pattern)});
    }
    return out;
}

}  // namespace

CVelourFileDialog::CVelourFileDialog(const std::wstring& title, const std::list<std::wstring>& extensions,
                                     UINT maxCount, int spare)
    : m_title(title), m_filter(kAllFiles), m_maxCount(maxCount), m_spare(spare) {
    if (extensions.empty()) return;
    std::wstring patterns;
    for (const std::wstring& ext : extensions) patterns += L"*." + ext + L";";
    // Drops the trailing ';', so {png, jpg} gives "*.png;*.jpg".
    patterns.pop_back();
    // One pair whose label and pattern are both the joined patterns.
    m_extensionFilter = patterns;
    m_extensionFilter.push_back(L'\0');
    m_extensionFilter += patterns;
    // The terminator c_str adds after this one ends the multi-string.
    m_extensionFilter.push_back(L'\0');
}

CVelourFileDialog::CVelourFileDialog(const std::wstring& title, wchar_t* filter, UINT maxCount, int spare)
    : m_title(title), m_filter(filter), m_maxCount(maxCount), m_spare(spare) {}

const wchar_t* CVelourFileDialog::GetFilter() const {
    // An extension filter built by the first constructor takes precedence over m_filter.
    return m_extensionFilter.empty() ? m_filter : m_extensionFilter.c_str();
}

int CVelourFileDialog::DoModal(HWND owner) {
    VELOUR_ASSERT(m_maxCount != 0);
    // A zero count becomes 1, and counts above INT32_MAX are cut down to it.
    const int32_t maxCount = static_cast<int32_t>(std::clamp<uint32_t>(m_maxCount, 1, INT32_MAX));
    // The current list seeds the dialog and is then replaced by what it returns.
    std::vector<std::wstring> files(m_listFile.begin(), m_listFile.end());
    m_overLimit = CVelourUIHelper::OpenFileDialog(m_title, ParseFilter(GetFilter()), maxCount, owner, files) ? 1 : 0;
    m_listFile.assign(files.begin(), files.end());
    // Returns 2 only when nothing was chosen and the limit was not exceeded.
    return m_listFile.empty() && !m_overLimit ? 2 : 1;
}

CVelourSaveAsDialog::CVelourSaveAsDialog(const std::wstring& suggestedName, wchar_t* filter)
    : m_file(suggestedName), m_filter(filter) {}

int CVelourSaveAsDialog::DoModal(HWND owner) {
    m_file = CVelourUIHelper::SaveAsDialog(m_file, ParseFilter(m_filter), owner);
    return m_file.empty() ? 2 : 1;
}

CVelourPicSaveAsDialog::CVelourPicSaveAsDialog(const std::wstring& sourcePath) : m_file(sourcePath) {}

int CVelourPicSaveAsDialog::DoModal(HWND owner) {
    // Whether the source is a GIF is passed on to the picture save dialog.
    const BOOL animated = CVelourUIHelper::IsGifImage(m_file);
    m_file = CVelourUIHelper::PicSaveAsDialog(m_file, owner, animated);
    return m_file.empty() ? 2 : 1;
}

}  // namespace UI
