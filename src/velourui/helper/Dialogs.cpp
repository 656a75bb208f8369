// The colour, open, save, save-image and folder dialogs, with the library's
// filter and extension rules; the dialogs themselves come from the desktop
// layer's provider.
#include <array>

#include "plat/color.h"
#include "plat/debug.h"
#include "plat/shell.h"
#include "velourui/StringManager.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {

// Kept for the whole run, all white at start.
std::array<COLORREF, 16>& CustomColors() {
    // The lambda runs once, on the first call, and fills all 16 slots.
    static std::array<COLORREF, 16> colors = [] {
        std::array<COLORREF, 16> c{};
        c.fill(RGB(255, 255, 255));
        return c;
    }();
    return colors;
}

// Copies label and pattern pairs in order; nothing after the first empty label reaches the dialog.
std::vector<plat::FileFilter> ToPlatform(const std::vector<CVelourUIHelper::FileFilter>& filters) {
    std::vector<plat::FileFilter> out;
    for (const auto& f : filters) {
        if (f.label.empty()) break;  // an empty label ends the list
        out.push_back(plat::FileFilter{f.label, f.pattern});
    }
    return out;
}

bool IsFolder(const std::wstring& path) {
    BOOL folder = FALSE;
    // Unreadable entries count as folders: they are skipped.
    return !CVelourUIHelper::FindFile(path, folder) || folder;
}

// The default path's folder and name for the dialog, and the extension the
// first filter stands for.
void FillSaveRequest(const std::wstring& defaultPath, HWND owner, plat::SaveFileDialogRequest& request) {
    // Default path "/d/report.txt" gives folder "/d" and file name "report.txt"; a path with no
    // separator gives an empty folder.
    request.owner = owner;
    request.folder = CVelourUIHelper::GetFileDirectory(defaultPath);
    request.fileName = CVelourUIHelper::GetFileName(defaultPath);
}

// Filter 0 is the first one offered. When it was chosen and the path's extension differs, that
// extension is appended, so default "a.txt" and a typed "notes" give "notes.txt". Cancel or an
// empty path returns empty.
std::wstring RunSave(const plat::SaveFileDialogRequest& request, const std::wstring& firstFilterExt) {
    std::optional<plat::SaveFileDialogResult> result = plat::GetDialogProvider().SaveFile(request);
    if (!result || result->path.empty()) return {};
    std::wstring path = result->path;
    if (result->filter == 0 && !firstFilterExt.empty() && CVelourUIHelper::GetFileExt(path) != firstFilterExt)
        path += L"." + firstFilterExt;
    return path;
}

// The extension a save-image filter stands for: its label's text after the
// one "." it holds, without trailing ")"; "bmp Files(*.bmp)" gives "bmp".
std::wstring ExtensionOfLabel(const std::wstring& label) {
    // Labels with two or more dots give empty, as a label listing two patterns would; the
    // save-image labels built below hold only one.
    const size_t dot = label.find(L'.');
    if (dot == std::wstring::npos || label.find(L'.', dot + 1) != std::wstring::npos) return {};
    std::wstring ext = label.substr(dot + 1);
    while (!ext.empty() && ext.back() == L')') ext.pop_back();
    return ext;
}

}  // namespace

std::vector<CVelourUIHelper::FileFilter> CVelourUIHelper::GetAllFilesFilter() {
    return {{L"所有文件(*.*)", L"*.*"}};
}

// The first entry covers every pattern of the entries after it.
std::vector<CVelourUIHelper::FileFilter> CVelourUIHelper::GetImageFilesFilter() {
    return {
        {L"图片文件(*.bmp;*.jpg;*.jpeg;*.gif;*.tif;*.tiff;*.png;*.ico)",
         L"*.bmp;*.jpg;*.jpeg;*.gif;*.tif;*.tiff;*.png;*.ico"},
        {L"位图文件(*.bmp)", L"*.bmp"},
        {L"jpeg 文件(*.jpg;*.jpeg)", L"*.jpg;*.jpeg"},
        {L"gif 文件(*.gif)", L"*.gif"},
        {L"tiff 文件(*.tif;*.tiff)", L"*.tif;*.tiff"},
        {L"png 文件(*.png)", L"*.png"},
        {L"图标文件(*.ico)", L"*.ico"},
    };
}

// Returns FALSE on cancel and leaves color as it was; a chosen colour comes back fully opaque. The
// custom colours go in as a copy and come back through the pointer.
BOOL CVelourUIHelper::ChooseColor(HWND owner, plat::Color& color, DWORD flags, const CPoint* at) {
    plat::ColorDialogRequest request;
    request.owner = owner;
    request.title = CStringManager::GetInstance()->GetString(L"IDS_CHOOSE_COLOR_TITLE");
    request.customColors = CustomColors();
    if (at != nullptr) request.at = POINT{at->x, at->y};
    // The colours the user defined in the dialog are kept for the next one.
    request.editedCustomColors = &CustomColors();
    // Black is never preselected.
    if (color.GetR() != 0 || color.GetG() != 0 || color.GetB() != 0) request.initial = color.ToCOLORREF();
    std::optional<COLORREF> chosen = plat::GetDialogProvider().ChooseColor(request);
    if (!chosen) return FALSE;
    color = plat::Color(255, GetRValue(*chosen), GetGValue(*chosen), GetBValue(*chosen));
    return TRUE;
}

// Returns TRUE only when more non-folder files were collected than maxCount allows, and then
// clears files, including anything it held before. A single choice is appended as is, folder or
// not, and like every other outcome returns FALSE.
BOOL CVelourUIHelper::OpenFileDialog(const std::wstring& titleId, const std::vector<FileFilter>& filters,
                                     int32_t maxCount, HWND owner, std::vector<std::wstring>& files) {
    VELOUR_ASSERT(maxCount >= 1);
    // Counts below 1 are treated as 1, which gives a single-choice dialog.
    if (maxCount < 1) maxCount = 1;
    plat::OpenFileDialogRequest request;
    request.owner = owner;
    request.title = CStringManager::GetInstance()->GetString(titleId).substr(0, 255);
    request.filters = ToPlatform(filters);
    request.multiple = maxCount > 1;
    std::optional<std::vector<std::wstring>> chosen = plat::GetDialogProvider().OpenFiles(request);
    // Cancel or an empty choice adds nothing.
    if (!chosen || chosen->empty()) return FALSE;
    if (chosen->size() == 1) {
        files.push_back(chosen->front());
        return FALSE;
    }
    for (const std::wstring& path : *chosen) {
        if (IsFolder(path)) continue;
        files.push_back(path);
        // The size includes entries the caller passed in: with maxCount 2 and three files chosen
        // into an empty vector, the third file clears the list.
        if (files.size() > static_cast<size_t>(maxCount)) {
            files.clear();
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CVelourUIHelper::OpenAllFileDialog(const std::wstring& titleId, int32_t maxCount, HWND owner,
                                        std::vector<std::wstring>& files) {
    return OpenFileDialog(titleId, GetAllFilesFilter(), maxCount, owner, files);
}

BOOL CVelourUIHelper::OpenImageFileDialog(const std::wstring& titleId, int32_t maxCount, HWND owner,
                                          std::vector<std::wstring>& files) {
    return OpenFileDialog(titleId, GetImageFilesFilter(), maxCount, owner, files);
}

std::wstring CVelourUIHelper::SaveAsDialog(const std::wstring& defaultPath, const std::vector<FileFilter>& filters,
                                           HWND owner) {
    plat::SaveFileDialogRequest request;
    FillSaveRequest(defaultPath, owner, request);
    request.filters = ToPlatform(filters);
    return RunSave(request, GetFileExt(defaultPath));
}

// The default path's own type is offered first, so RunSave appends it when that filter is kept:
// "log.txt" offers "txt Files(*.txt)" and then all files. Without an extension, only all files is
// offered and nothing is appended.
std::wstring CVelourUIHelper::SaveFileDialog(const std::wstring& defaultPath, HWND owner) {
    const std::wstring ext = GetFileExt(defaultPath);
    std::vector<FileFilter> filters;
    if (!ext.empty()) filters.push_back({ext + L" Files(*." + ext + L")", L"*." + ext});
    for (const FileFilter& f : GetAllFilesFilter()) filters.push_back(f);
    return SaveAsDialog(defaultPath, filters, owner);
}

std::wstring CVelourUIHelper::PicSaveAsDialog(const std::wstring& source, HWND owner, BOOL animated) {
    // The picture's own kind is offered first.
    static const wchar_t* const kStill[] = {L"png", L"bmp", L"jpg", L"gif"};
    static const wchar_t* const kAnimated[] = {L"gif", L"bmp", L"jpg", L"png"};
    const wchar_t* const* kinds = animated ? kAnimated : kStill;
    std::vector<FileFilter> filters;
    for (int i = 0; i < 4; ++i) {
        const std::wstring ext = kinds[i];
        filters.push_back({ext + L" Files(*." + ext + L")", L"*." + ext});
    }
    plat::SaveFileDialogRequest request;
    request.owner = owner;
    request.fileName = GetFileTitle(source) + (animated ? L".gif" : L".png");
    request.filters = ToPlatform(filters);
    // A new file type renames the proposed file to match it.
    request.onFilterChange = [filters](size_t index, const std::wstring& name) {
        // Switching from "photo.png" to the bmp filter renames the file "photo.bmp". An index out
        // of range, an empty name or a label without exactly one dot leaves the name unchanged.
        if (index >= filters.size()) return name;
        const std::wstring ext = ExtensionOfLabel(filters[index].label);
        if (ext.empty() || name.empty()) return name;
        return GetFileTitle(name) + L"." + ext;
    };
    std::optional<plat::SaveFileDialogResult> result = plat::GetDialogProvider().SaveFile(request);
    if (!result || result->path.empty()) return {};
    std::wstring path = result->path;
    // Filter indexes 0 to 3 map onto kinds, and the chosen kind's extension is appended when
    // missing: "photo" with the jpg filter gives "photo.jpg".
    if (result->filter < 4) {
        const std::wstring wanted = kinds[result->filter];
        if (GetFileExt(path) != wanted) path += L"." + wanted;
    }
    return path;
}

// Returns empty on cancel. Trailing separators are stripped, then one "/" is added when trailing
// is set, so "/home/u/" becomes "/home/u" or "/home/u/".
std::wstring CVelourUIHelper::BrowseFolder(HWND owner, const std::wstring& title, const std::wstring& initialFolder,
                                           BOOL trailing) {
    plat::FolderDialogRequest request;
    request.owner = owner;
    request.title = title;
    request.initialFolder = initialFolder;
    std::optional<std::wstring> chosen = plat::GetDialogProvider().BrowseFolder(request);
    if (!chosen || chosen->empty()) return {};
    std::wstring path = *chosen;
    // This is checked before stripping, since stripping empties a root made only of slashes.
    const bool rooted = path.front() == L'/';
    while (!path.empty() && (path.back() == L'/' || path.back() == L'\\')) path.pop_back();
    // The root keeps its "/": an empty text would read as cancel.
    if (path.empty()) return rooted ? std::wstring(L"/") : std::wstring();
    if (trailing) path += L"/";
    return path;
}

}  // namespace UI
