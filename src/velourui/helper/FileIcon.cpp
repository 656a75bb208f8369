// Icons of files and file types turned into PNG files for display.
#include <memory>

#include "plat/image.h"
#include "plat/shell.h"
#include "velourui/FileTypeIcon.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {
int32_t IconSize(BOOL large) { return large ? 32 : 16; }
}  // namespace

// Frees the held bitmap unless Detach has taken it.
CFileTypeIcon::~CFileTypeIcon() {
    if (m_icon != nullptr) ::DeleteObject(m_icon);
}

// Returns -1 only for an empty extension and 0 otherwise, even when no icon is found. A found icon
// replaces the held one, while a missing one keeps it. "txt" and ".txt" ask for the same type.
int32_t CFileTypeIcon::ExtractFileTypeIcon(const std::wstring& extension, BOOL large) {
    if (extension.empty()) return -1;
    const std::wstring type = extension.front() == L'.' ? extension : L"." + extension;
    HBITMAP icon = plat::GetFileTypeIcon(type, IconSize(large));
    if (icon != nullptr) {
        if (m_icon != nullptr) ::DeleteObject(m_icon);
        m_icon = icon;
    }
    return 0;
}

// An empty type asks for the desktop's generic icon; GenFileIcon deletes it after use.
HBITMAP CFileTypeIcon::GetShellIcon(BOOL large) { return plat::GetFileTypeIcon(L"", IconSize(large)); }

// Hands ownership to the caller, so the destructor then frees nothing.
HBITMAP CFileTypeIcon::Detach() {
    HBITMAP icon = m_icon;
    m_icon = nullptr;
    return icon;
}

BOOL CVelourUIHelper::SaveIconAsPng(HBITMAP icon, const std::wstring& pngPath) {
    if (icon == nullptr) return FALSE;
    // The desktop's icons carry real alpha: nothing to rebuild.
    std::unique_ptr<plat::Image> image = plat::Image::FromHBITMAP(icon);
    if (image->GetLastStatus() != plat::Status::Ok) return FALSE;
    return SavePngImage(image.get(), pngPath);
}

// Tries the file's own icon, then its extension's, then the generic one. Returns FALSE when none
// is found or the PNG is not saved, and deletes a found icon whether or not it was saved.
BOOL CVelourUIHelper::GenFileIcon(const std::wstring& path, const std::wstring& pngPath, BOOL large) {
    HBITMAP icon = nullptr;
    BOOL folder = FALSE;
    if (FindFile(path, folder)) icon = plat::GetFileIcon(path, IconSize(large));
    if (icon == nullptr) {
        // A file that is not there is shown by its type.
        CFileTypeIcon typeIcon;
        typeIcon.ExtractFileTypeIcon(GetFileExt(path), large);
        icon = typeIcon.Detach();
        if (icon == nullptr) icon = CFileTypeIcon::GetShellIcon(large);
    }
    if (icon == nullptr) return FALSE;
    const BOOL saved = SaveIconAsPng(icon, pngPath);
    ::DeleteObject(icon);
    return saved;
}

}  // namespace UI
