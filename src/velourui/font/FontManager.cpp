/*
 * Builds and caches GDI fonts by id, from font descriptions in a resource file and from ids that
 * spell out a format themselves. Reload reads the library's copy of the file, then the
 * application's. It picks a default family and creates one font per described id. GetFont makes
 * fonts on demand for unknown ids and records them so a later Reload makes them again. A user
 * font-size setting is subtracted from each height unless the description is fixed size.
 * ChangeFontSize empties the shared measurement cache, rebuilds the fonts and tells library
 * windows to lay out again.
 */
#include "velourui/FontManager.h"
#include "velourui/VelourDialog.h"

#include <algorithm>
#include <cstring>

#include "plat/debug.h"
#include "velourui/ConfigManager.h"
#include "velourui/ResourceManager.h"
#include "velourui/StringHelper.h"
#include "velourui/XMLHelper.h"

namespace UI {

namespace {

// Set by the first GetInstance call and cleared by ReleaseInstance.
CFontManager* g_instance = nullptr;
const wchar_t kFontFile[] = L"value\\font.xml";
constexpr int64_t kMaxFontHeight = 32767;

// Font id -> text -> measured size; emptied only by a font-size change.
std::map<std::wstring, std::map<std::wstring, CSize>>& TextSizes() {
    // Allocated and never destroyed, so the cache stays usable for calls made during static
    // destruction.
    static auto* sizes = new std::map<std::wstring, std::map<std::wstring, CSize>>();
    return *sizes;
}

// An empty family is refused before the platform is asked.
bool IsAvailable(const std::wstring& family) { return !family.empty() && plat::IsFontFamilyAvailable(family); }

int32_t FontSizeChange() {
    // Starts at 0, which stays if the config leaves the value unset.
    int32_t change = 0;
    CConfigManager::GetInstance()->GetAppConfig(L"FontSizeChange", change);
    return change;
}

LOGFONTW ZeroLogFont() {
    LOGFONTW lf;
    std::memset(static_cast<void*>(&lf), 0, sizeof(lf));
    return lf;
}

}  // namespace

CFontManager* CFontManager::GetInstance() {
    // Published before Reload: reading font descriptions asks for the
    // default family.
    if (g_instance == nullptr) {
        g_instance = new CFontManager();
        g_instance->Reload();
    }
    return g_instance;
}

void CFontManager::ReleaseInstance() {
    delete g_instance;
    g_instance = nullptr;
    // The text sizes were measured with the fonts just destroyed, so they go with the instance.
    TextSizes().clear();
}

CFontManager::~CFontManager() { DeleteFonts(); }

void CFontManager::DeleteFonts() {
    for (auto& [id, font] : m_fonts) {
        if (font != nullptr) DeleteObject(font);
    }
    m_fonts.clear();
    m_logFonts.clear();
}

void CFontManager::Reload() {
    DeleteFonts();
    // Ids made from their own text are kept aside and remade after the files are read, so a reload
    // keeps every font handed out by id. The clear puts the moved-from vector into a known empty
    // state before GetFont pushes the ids back.
    const std::vector<std::wstring> literals = std::move(m_literalIds);
    m_literalIds.clear();
    // Library file first, application file second: a later description of the same id replaces the
    // earlier font, and a later Familys list sets the default family again.
    LoadFontFile(kFontFile, TRUE);
    LoadFontFile(kFontFile, FALSE);
    for (const std::wstring& id : literals) GetFont(id);
}

void CFontManager::LoadFontFile(const std::wstring& resourceId, BOOL library) {
    CXMLNode root;
    CXMLHelper::StringToNode(root, CResourceManager::GetInstance()->GetText(resourceId, library));
    for (const CXMLNode& child : root.GetChildren()) {
        if (child.GetName() == L"Familys") {
            for (const CXMLNode& candidate : child.GetChildren()) {
                // Candidates are tried in order. Each unavailable one sets the icon-title face as
                // a fallback, which a later available candidate overwrites. An empty list leaves
                // the family unchanged.
                if (IsAvailable(candidate.GetText())) {
                    m_strFontFamily = candidate.GetText();
                    break;
                }
                m_strFontFamily = plat::GetIconTitleLogFont().lfFaceName;
            }
        } else if (child.GetName() == L"Fonts") {
            for (const CXMLNode& font : child.GetChildren()) {
                std::wstring id;
                // A description without a usable Id is skipped; the rest of the list still loads.
                if (!font.GetAttribute(L"Id", id) || id.empty()) {
                    VELOUR_ASSERT(!"font without an Id");
                    continue;
                }
                CharFormat format;
                font.GetAttribute(L"Family", format.Family);
                std::wstring size;
                // Without a Size attribute the format keeps whatever size CharFormat starts with.
                if (font.GetAttribute(L"Size", size)) format.Size = CStringHelper::StringToInt(size);
                format.Bold = CStringHelper::StringToBool(font.GetAttribute(L"Bold"));
                format.Italic = CStringHelper::StringToBool(font.GetAttribute(L"Italic"));
                format.Strikeout = CStringHelper::StringToBool(font.GetAttribute(L"Strikeout"));
                format.Underline = CStringHelper::StringToBool(font.GetAttribute(L"Underline"));
                format.FixedSize = CStringHelper::StringToBool(font.GetAttribute(L"FixedSize"));
                CreateFont(id, format);
            }
        }
    }
}

void CFontManager::CreateFont(const std::wstring& id, const CharFormat& format) {
    // A family missing from the system falls back to the default family taken from the file.
    const std::wstring family = IsAvailable(format.Family) ? format.Family : m_strFontFamily;
    LOGFONTW lf = ZeroLogFont();
    // Starts from the stock GUI font, so its weight, quality and other fields not set below are
    // kept.
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
    std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), L'\0');
    // The face name is zero-filled, then at most LF_FACESIZE-1 characters are copied, so a long
    // name is cut but stays terminated.
    family.copy(lf.lfFaceName, LF_FACESIZE - 1);
    lf.lfCharSet = DEFAULT_CHARSET;
    // 64 bits, and clamped to what a font can be made at: sizes come from
    // files and settings.
    int64_t height = -int64_t{format.Size} - 3;
    // A negative height asks for that character height. Example: Size 12 with a change of 2 gives
    // -12-3-2 = -17; with FixedSize it stays -15.
    if (!format.FixedSize) height -= FontSizeChange();
    lf.lfHeight = static_cast<LONG>(std::clamp<int64_t>(height, -kMaxFontHeight, kMaxFontHeight));
    // Added to the stock weight rather than set.
    if (format.Bold) lf.lfWeight += 700;
    if (format.Italic) lf.lfItalic = 1;
    if (format.Strikeout) lf.lfStrikeOut = 1;
    if (format.Underline) lf.lfUnderline = 1;
    HFONT font = CreateFontIndirectW(&lf);
    // On failure the id keeps its previous font, if it had one.
    if (font == nullptr) return;
    auto it = m_fonts.find(id);
    // The old handle is freed before being replaced, so reloads don't leave GDI objects behind.
    if (it != m_fonts.end() && it->second != nullptr) DeleteObject(it->second);
    m_fonts[id] = font;
    m_logFonts[id] = lf;
}

HFONT CFontManager::GetFont(const std::wstring& id) {
    auto it = m_fonts.find(id);
    if (it != m_fonts.end()) return it->second;
    m_literalIds.push_back(id);
    // An id with no description is parsed as a format written in the id itself, and is recorded so
    // that Reload rebuilds it.
    CreateFont(id, CStringHelper::StringToCharFormat(id));
    // A failed font is remembered as null until the next Reload.
    return m_fonts.emplace(id, nullptr).first->second;
}

LOGFONTW CFontManager::GetLogFont(const std::wstring& id) const {
    const auto it = m_logFonts.find(id);
    if (it != m_logFonts.end()) return it->second;
    VELOUR_ASSERT(!"no font for this id");
    // A missing id asserts and yields an all-zero LOGFONTW; GetLogFont never creates a font.
    return ZeroLogFont();
}

void CFontManager::ChangeFontSize() {
    // Cached sizes were measured with the old fonts, so they are dropped before the rebuild.
    TextSizes().clear();
    Reload();
    // Every library window measures and lays out again with the new sizes.
    CVelourDialog::ChangeFontSize();
}

CSize CFontManager::MeasureText(HDC hdc, const std::wstring& text, const std::wstring& id) {
    // Sizes are cached per font id and text, not per device context: the first context a text is
    // measured with decides its size for all later callers.
    auto& sizes = TextSizes()[id];
    const auto it = sizes.find(text);
    if (it != sizes.end()) return it->second;
    // Without a context, a screen-compatible memory DC is made only for this measurement and
    // deleted afterwards.
    HDC dc = hdc != nullptr ? hdc : CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetFont(id));
    RECT rc{0, 0, 10000, 10000};
    // DT_CALCRECT only computes the bounding rect, starting from 10000 by 10000; DT_NOPREFIX keeps
    // ampersands literal.
    DrawTextW(dc, text.c_str(), static_cast<int32_t>(text.size()), &rc, DT_NOPREFIX | DT_CALCRECT);
    if (old != nullptr) SelectObject(dc, old);
    if (dc != hdc) DeleteDC(dc);
    const CSize size(rc.right - rc.left, rc.bottom - rc.top);
    sizes[text] = size;
    return size;
}

}  // namespace UI
