// Text, rich-edit XML, images and file lists through the clipboard.
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat/clipboard.h"
#include "plat/dnd.h"
#include "plat/image.h"
#include "plat/text.h"
#include "velourui/ClipboardFormats.h"
#include "velourui/VelourUIHelper.h"

namespace UI {

namespace {

// At most this many names are taken from one file list.
constexpr size_t kMaxClipboardFiles = 20;

// Writes the text in one format. A zero format, or a clipboard that will not open, leaves the
// clipboard untouched, and emptyFirst drops every format already there.
void PlaceText(UINT format, const std::wstring& text, HWND owner, BOOL emptyFirst) {
    if (format == 0 || !::plat::OpenClipboard(owner)) return;
    if (emptyFirst) ::plat::EmptyClipboard();
    ::plat::SetClipboardText(format, text);
    ::plat::CloseClipboard();
}

// Returns empty when the format is zero, when the clipboard will not open, or when it holds no
// text in that format.
std::wstring ReadText(UINT format) {
    if (format == 0 || !::plat::OpenClipboard(HWND())) return {};
    std::optional<std::wstring> text = ::plat::GetClipboardText(format);
    ::plat::CloseClipboard();
    return text.value_or(std::wstring());
}

// Names are kept whole, however long: a cut name would be another file.
int32_t AppendFiles(const std::vector<std::wstring>& names, DWORD effect, std::vector<std::wstring>& files) {
    // A list whose drop effect lacks copy adds nothing; otherwise at most the first 20 names are
    // appended. The count returned is the vector's whole size, including entries the caller
    // already had.
    if ((effect & DROPEFFECT_COPY) != 0) {
        for (size_t i = 0; i < names.size() && i < kMaxClipboardFiles; ++i) files.push_back(names[i]);
    }
    return static_cast<int32_t>(files.size());
}

// Images made from the clipboard are read by their consumers during the run
// and removed when the program ends, so pasted pictures do not pile up.
class TemporaryImages {
public:
    // Paths are stored in UTF-8 for unlink, and the lock lets several threads register paths.
    void Add(const std::wstring& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paths.push_back(plat::WideToUtf8(path));
    }
    // Runs at program exit with the static instance and deletes every registered path, whether or
    // not a file was ever written there.
    ~TemporaryImages() {
        for (const std::string& path : m_paths) ::unlink(path.c_str());
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_paths;
};

// The instance is created on first use, so only runs that made an image remove anything.
TemporaryImages& MadeImages() {
    static TemporaryImages images;
    return images;
}

}  // namespace

// The format is registered once, on the first call; later calls return the stored value.
UINT CVelourUIHelper::GetHTMLClipboardFormat() {
    static const UINT format = CClipboardFormatRegistry::Register(::plat::kHtmlClipboardFormatName);
    return format;
}

UINT CVelourUIHelper::GetViewClipboardFormat() {
    static const UINT format = CClipboardFormatRegistry::Register(kViewClipboardFormatName);
    return format;
}

UINT CVelourUIHelper::GetXMLClipboardFormat() {
    static const UINT format = CClipboardFormatRegistry::Register(kXMLClipboardFormatName);
    return format;
}

void CVelourUIHelper::SetTextToClipboard(const std::wstring& text, HWND owner, BOOL emptyFirst) {
    PlaceText(CF_UNICODETEXT, text, owner, emptyFirst);
}

void CVelourUIHelper::SetXMLToClipboard(const std::wstring& text, HWND owner, BOOL emptyFirst) {
    PlaceText(GetXMLClipboardFormat(), text, owner, emptyFirst);
}

std::wstring CVelourUIHelper::GetTextFromClipboard() { return ReadText(CF_UNICODETEXT); }

std::wstring CVelourUIHelper::GetXMLFromClipboard() { return ReadText(GetXMLClipboardFormat()); }

// The clipboard is opened, and emptied if asked, before the image loads, so a file that fails to
// load leaves it emptied with nothing placed.
void CVelourUIHelper::SetImageToClipboard(const std::wstring& path, HWND owner, BOOL emptyFirst) {
    if (!::plat::OpenClipboard(owner)) return;
    if (emptyFirst) ::plat::EmptyClipboard();
    std::unique_ptr<::plat::Image> image = ::plat::Image::FromFile(path);
    HBITMAP bitmap = nullptr;
    if (image->GetLastStatus() == ::plat::Status::Ok)
        bitmap = ::CreateCompatibleBitmap(nullptr, image->GetWidth(), image->GetHeight());
    if (bitmap != nullptr) {
        HDC dc = ::CreateCompatibleDC(nullptr);
        HGDIOBJ old = ::SelectObject(dc, bitmap);
        {
            // Transparent parts arrive as white: clipboard readers ignore alpha.
            ::plat::Graphics graphics(dc);
            graphics.Clear(::plat::Color(255, 255, 255, 255));
            graphics.DrawImage(image.get(), 0, 0);
        }
        ::SelectObject(dc, old);
        ::DeleteDC(dc);
        ::plat::SetClipboardBitmap(bitmap);  // the clipboard owns it now
    }
    ::plat::CloseClipboard();
}

// The caller takes the handle: GetImagePathFromClipboard deletes it once it has been converted.
HBITMAP CVelourUIHelper::GetBitmapFromClipboard() {
    if (!::plat::OpenClipboard(HWND())) return nullptr;
    HBITMAP bitmap = ::plat::GetClipboardBitmap();
    ::plat::CloseClipboard();
    return bitmap;
}

int32_t CVelourUIHelper::GetFileFromClipboard(std::vector<std::wstring>& files) {
    if (!::plat::OpenClipboard(HWND())) return 0;
    std::optional<std::vector<std::wstring>> names = ::plat::GetClipboardFiles();
    int32_t count = 0;
    if (names) {
        // Files that were cut are the other program's to move: not taken.
        const DWORD effect = ::plat::GetClipboardDropEffect().value_or(DROPEFFECT_COPY);
        count = AppendFiles(*names, effect, files);
    }
    ::plat::CloseClipboard();
    return count;
}

// Dragged files always count as copied and are still capped at 20.
int32_t CVelourUIHelper::GetFileFromClipboard(const ::plat::DragData* drop, std::vector<std::wstring>& files) {
    if (drop == nullptr) return 0;
    std::optional<std::vector<std::wstring>> names = drop->GetFiles();
    if (!names) return 0;
    return AppendFiles(*names, DROPEFFECT_COPY, files);
}

// The bitmap branch runs second and overwrites the path, so a saved clipboard bitmap wins over a
// file listed beside HTML. Either result is returned only when IsImage accepts it; otherwise the
// result is empty.
std::wstring CVelourUIHelper::GetImagePathFromClipboard() {
    std::wstring path;
    if (::plat::IsClipboardFormatAvailable(GetHTMLClipboardFormat())) {
        // An image copied from a web page comes with its file.
        std::vector<std::wstring> files;
        // The file is taken only when exactly one is listed.
        if (GetFileFromClipboard(files) > 0 && files.size() == 1) path = files[0];
    }
    if (::plat::IsClipboardFormatAvailable(CF_BITMAP) || ::plat::IsClipboardFormatAvailable(CF_DIB)) {
        HBITMAP bitmap = GetBitmapFromClipboard();
        if (bitmap != nullptr) {
            std::unique_ptr<::plat::Image> image = ::plat::Image::FromHBITMAP(bitmap);
            ::DeleteObject(bitmap);
            const std::wstring temp = GetTempPathW();
            if (!temp.empty()) {
                // The path is registered before saving, so even a failed save is cleaned up at
                // exit.
                MadeImages().Add(temp);
                if (SaveImage(image.get(), temp)) path = temp;
            }
        }
    }
    return !path.empty() && IsImage(path) ? path : std::wstring();
}

}  // namespace UI
