// The six kinds of edit object: measuring, drawing, mouse and text forms.
#include "velourui/EditObjects.h"

#include "plat/color.h"
#include "plat/image.h"
#include "plat/messages.h"
#include "plat/user.h"
#include "velourui/EditViewImpl.h"
#include "velourui/PaintHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourEditListView.h"
#include "velourui/VelourEditView.h"
#include "velourui/VelourImage.h"
#include "velourui/VelourScrollView.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

namespace UI {

namespace {

constexpr int32_t kMaxImageSide = 200;
// Selection colour behind a selected image or view inside a larger selection.
const plat::Color kSelectionColor(255, 51, 153, 255);
const plat::Color kOutlineColor(255, 0, 0, 0);

CVelourDialog* OwnerOf(const CVelourEditViewImpl* context) {
    if (context == nullptr || context->GetEditView() == nullptr) return nullptr;
    return context->GetEditView()->GetOwner();
}

std::wstring SelectedMask() {
    std::wstring mask;
    VelourUI::GetSysConfig(L"SelectedMask", mask);
    return mask;
}

// Each colour channel c becomes 1 - c; alpha unchanged.
plat::ImageAttributes InvertingAttributes() {
    plat::ColorMatrix m;
    m.m[0][0] = -1;
    m.m[1][1] = -1;
    m.m[2][2] = -1;
    m.m[4][0] = 1;
    m.m[4][1] = 1;
    m.m[4][2] = 1;
    plat::ImageAttributes attributes;
    attributes.SetColorMatrix(m);
    return attributes;
}

}  // namespace

// ---- Where objects live. ----

namespace {

// Blocks of objects of one size, each aligned to its own size so that an
// object's block is found from its address. An emptied block goes back to
// the system, except the last one with room of its size, which typing
// would otherwise take and give back on every key.
class EditObjectPool {
public:
    static EditObjectPool& Get() {
        static EditObjectPool* pool = new EditObjectPool();  // objects may go after static destructors
        return *pool;
    }

    void* Take(size_t size) {
        const size_t slot = SlotSize(size);
        if (slot > kLargestSlot) return ::operator new(size);
        std::lock_guard<std::mutex> lock(m_mutex);
        Block*& first = m_withRoom[slot / kSlotAlign];
        if (first == nullptr) {
            // A second block of a size means a long text: it is taken in
            // large pages, one fault for the block instead of hundreds. A
            // short text's block keeps small pages and costs what it uses.
            Block* block = NewBlock(slot, m_blocks[slot / kSlotAlign] > 0);
            if (block == nullptr) throw std::bad_alloc();
            ++m_blocks[slot / kSlotAlign];
            List(block);
        }
        Block* block = first;
        void* object;
        if (block->free != nullptr) {
            object = block->free;
            block->free = *static_cast<void**>(object);
        } else {
            object = reinterpret_cast<char*>(block) + block->used;
            block->used += slot;
        }
        ++block->live;
        if (block->free == nullptr && block->used + slot > kBlockSize) Unlist(block);
        return object;
    }

    void Give(void* object, size_t size) {
        if (object == nullptr) return;
        const size_t slot = SlotSize(size);
        if (slot > kLargestSlot) {
            ::operator delete(object);
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        Block* block = reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(object) & ~(kBlockSize - 1));
        *static_cast<void**>(object) = block->free;
        block->free = object;
        --block->live;
        if (!block->listed) List(block);
        if (block->live == 0 && (block->previous != nullptr || block->next != nullptr)) {
            Unlist(block);
            --m_blocks[slot / kSlotAlign];
            ::munmap(block, kBlockSize);
        }
    }

private:
    static constexpr size_t kBlockSize = size_t(1) << 21;
    static constexpr size_t kSlotAlign = sizeof(void*);
    static constexpr size_t kLargestSlot = 512;

    struct Block {
        size_t slot;
        size_t used;  // bytes cut from the block's start, this header included
        size_t live = 0;
        void* free = nullptr;  // objects given back, linked through their first bytes
        Block* previous = nullptr;
        Block* next = nullptr;  // among the blocks of its size with room
        bool listed = false;
    };
    static constexpr size_t kHeader = (sizeof(Block) + 63) / 64 * 64;

    static size_t SlotSize(size_t size) { return (std::max<size_t>(size, sizeof(void*)) + kSlotAlign - 1) / kSlotAlign * kSlotAlign; }

    // Reserves twice the size and keeps the aligned half.
    static Block* NewBlock(size_t slot, bool largePages) {
        void* area = ::mmap(nullptr, 2 * kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area == MAP_FAILED) return nullptr;
        const uintptr_t start = reinterpret_cast<uintptr_t>(area);
        const uintptr_t aligned = (start + kBlockSize - 1) & ~(kBlockSize - 1);
        if (aligned > start) ::munmap(area, aligned - start);
        const uintptr_t end = start + 2 * kBlockSize;
        if (end > aligned + kBlockSize) ::munmap(reinterpret_cast<void*>(aligned + kBlockSize), end - aligned - kBlockSize);
        if (largePages) ::madvise(reinterpret_cast<void*>(aligned), kBlockSize, MADV_HUGEPAGE);
        Block* block = new (reinterpret_cast<void*>(aligned)) Block();
        block->slot = slot;
        block->used = kHeader;
        return block;
    }

    void List(Block* block) {
        Block*& first = m_withRoom[block->slot / kSlotAlign];
        block->previous = nullptr;
        block->next = first;
        if (first != nullptr) first->previous = block;
        first = block;
        block->listed = true;
    }

    void Unlist(Block* block) {
        Block*& first = m_withRoom[block->slot / kSlotAlign];
        if (block->previous != nullptr) block->previous->next = block->next;
        else first = block->next;
        if (block->next != nullptr) block->next->previous = block->previous;
        block->previous = block->next = nullptr;
        block->listed = false;
    }

    std::mutex m_mutex;
    Block* m_withRoom[kLargestSlot / kSlotAlign + 1] = {};
    size_t m_blocks[kLargestSlot / kSlotAlign + 1] = {};
};

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define VELOUR_EDIT_OBJECTS_ONE_BY_ONE 1  // the sanitizer watches each object's life
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELOUR_EDIT_OBJECTS_ONE_BY_ONE 1
#endif
#endif

#ifdef VELOUR_EDIT_OBJECTS_ONE_BY_ONE
void* CVelourEditObject::operator new(size_t size) { return ::operator new(size); }
void CVelourEditObject::operator delete(void* object, size_t) noexcept { ::operator delete(object); }
#else
void* CVelourEditObject::operator new(size_t size) { return EditObjectPool::Get().Take(size); }
void CVelourEditObject::operator delete(void* object, size_t size) noexcept {
    EditObjectPool::Get().Give(object, size);
}
#endif

// ---- Base. ----

CVelourEditObject::CVelourEditObject(CVelourEditViewImpl* context) : m_pContext(context) {
    if (m_pContext != nullptr) m_pContext->AddEditObject(this);
}

CVelourEditObject::~CVelourEditObject() = default;

void CVelourEditObject::Draw(HDC) {}
void CVelourEditObject::HandleSetCursor(BOOL&) {}
void CVelourEditObject::HandleLButtonDown(int32_t, int32_t, BOOL&) {}
void CVelourEditObject::HandleLButtonUp(int32_t, int32_t) {}

void CVelourEditObject::HandleLButtonDblClk(int32_t, int32_t) {
    if (m_pContext != nullptr) m_pContext->SelectAll();
}

void CVelourEditObject::SetRect(const CRect& rect) {
    m_rect = rect;
    m_pLineShift = nullptr;
}
CSize CVelourEditObject::GetSize() { return m_size; }
void CVelourEditObject::UpdateSize() {}
BOOL CVelourEditObject::IsNewLine() const { return FALSE; }
BOOL CVelourEditObject::IsHighlight() const { return FALSE; }
BOOL CVelourEditObject::IsDrawSelf() const { return FALSE; }
BOOL CVelourEditObject::IsImage() const { return FALSE; }
BOOL CVelourEditObject::IsView() const { return FALSE; }

std::wstring CVelourEditObject::GetFontStyle() const {
    return m_pContext != nullptr ? m_pContext->GetFontStyle() : std::wstring();
}

std::wstring CVelourEditObject::GetFontColor() const {
    return m_pContext != nullptr ? m_pContext->GetFontColor() : std::wstring();
}

std::wstring CVelourEditObject::GetText() const { return L" "; }
std::wstring CVelourEditObject::GetShowText() const { return GetText(); }

CVelourView* CVelourEditObject::GetEditView() const {
    return m_pContext != nullptr ? m_pContext->GetEditView() : nullptr;
}

int32_t CVelourEditObject::GetVisibleState(const CRect& client, const ScrollInfo& vertical,
                                           const ScrollInfo& horizontal) const {
    CRect r = GetRect();
    r.OffsetRect(-horizontal.nPos, -vertical.nPos);
    if (r.left >= client.left && r.top >= client.top && r.right <= client.right && r.bottom <= client.bottom)
        return 2;
    if (r.right < client.left || r.bottom < client.top || client.right < r.left || client.bottom < r.top)
        return 0;
    return 1;
}

// ---- Text. ----

namespace {

// The one copy of a pair of font style and colour ids, kept for the
// process's life (ids come from a skin's short list); null when both are
// empty.
const CEditTextObject::Ids* KeptIds(const std::wstring& style, const std::wstring& color) {
    if (style.empty() && color.empty()) return nullptr;
    static std::mutex mutex;
    // Objects may go after static destructors.
    static auto* ids = new std::map<std::pair<std::wstring, std::wstring>, CEditTextObject::Ids>();
    std::lock_guard<std::mutex> lock(mutex);
    auto [at, added] = ids->try_emplace(std::make_pair(style, color));
    if (added) at->second = CEditTextObject::Ids{style, color};
    return &at->second;
}

constexpr wchar_t kKeycapMark = 0x20E3;

// Texts of character objects that are not one character.
std::mutex& ApartMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}
std::map<const CEditTextObject*, std::wstring>& ApartTexts() {
    // Objects may go after static destructors.
    static auto* texts = new std::map<const CEditTextObject*, std::wstring>();
    return *texts;
}

}  // namespace

CEditTextObject::CEditTextObject(CVelourEditViewImpl* context, const std::wstring& text, BOOL highlight,
                                 const std::wstring& fontStyle, const std::wstring& fontColor)
    : CVelourEditObject(context), m_highlight(highlight != FALSE), m_pIds(KeptIds(fontStyle, fontColor)) {
    if (text.size() == 1) {
        m_form = Form::One;
        m_char = text[0];
    } else if (text.size() == 2 && text[1] == kKeycapMark) {
        m_form = Form::Keycap;
        m_char = text[0];
    } else if (!text.empty()) {
        m_form = Form::Apart;
        std::lock_guard<std::mutex> lock(ApartMutex());
        ApartTexts()[this] = text;
    }
    CEditTextObject::UpdateSize();
}

CEditTextObject::~CEditTextObject() {
    if (m_form != Form::Apart) return;
    std::lock_guard<std::mutex> lock(ApartMutex());
    ApartTexts().erase(this);
}

void CEditTextObject::Draw(HDC) {}

void CEditTextObject::UpdateSize() {
    if (m_pContext != nullptr && FontStyleId() == nullptr) {
        m_size = m_pContext->MesureText(GetShowText());
        return;
    }
    m_size = VelourUI::MesureSize(RECT{}, GetShowText(), GetFontStyle(), FALSE);
}

BOOL CEditTextObject::IsHighlight() const { return m_highlight; }

std::wstring CEditTextObject::GetFontStyle() const {
    const std::wstring* id = FontStyleId();
    return id == nullptr ? CVelourEditObject::GetFontStyle() : *id;
}

std::wstring CEditTextObject::GetFontColor() const {
    const std::wstring* id = FontColorId();
    return id == nullptr ? CVelourEditObject::GetFontColor() : *id;
}

std::wstring CEditTextObject::GetText() const {
    switch (m_form) {
        case Form::Empty: return std::wstring();
        case Form::One: return std::wstring(1, m_char);
        case Form::Keycap: return std::wstring{m_char, kKeycapMark};
        case Form::Apart: break;
    }
    std::lock_guard<std::mutex> lock(ApartMutex());
    return ApartTexts().at(this);
}

std::wstring CEditTextObject::GetShowText() const {
    if (m_pContext != nullptr && m_pContext->IsPassword()) return L"*";
    return CEditTextObject::GetText();
}

// ---- Link. ----

CEditHyperlinkObject::CEditHyperlinkObject(CVelourEditViewImpl* context, const std::wstring& text,
                                           const std::wstring& url, UINT commandId, BOOL highlight,
                                           const std::wstring& fontStyle, const std::wstring& fontColor)
    : CEditTextObject(context, text, highlight, fontStyle, fontColor), m_url(url), m_commandId(commandId) {}

void CEditHyperlinkObject::Draw(HDC) {}

void CEditHyperlinkObject::HandleSetCursor(BOOL& handled) {
    ::SetCursor(::LoadCursor(nullptr, IDC_HAND));
    handled = TRUE;
}

void CEditHyperlinkObject::HandleLButtonDown(int32_t, int32_t, BOOL&) {
    if (m_pContext != nullptr) m_pContext->SetPressedHyperlink(this);
}

void CEditHyperlinkObject::HandleLButtonUp(int32_t, int32_t) {
    if (m_pContext == nullptr || m_pContext->GetPressedHyperlink() != this) return;
    if (m_commandId == 0) {
        VelourUI::OpenURL(m_url);
        return;
    }
    if (CVelourDialog* owner = OwnerOf(m_pContext))
        owner->PostMessageW(WM_COMMAND, static_cast<WPARAM>(m_commandId),
                            reinterpret_cast<LPARAM>(m_pContext->GetEditView()));
}

void CEditHyperlinkObject::UpdateSize() {
    m_size = VelourUI::MesureSize(RECT{}, GetShowText(), GetFontStyle(), FALSE);
}

std::wstring CEditHyperlinkObject::GetFontStyle() const {
    if (const std::wstring* id = FontStyleId()) return *id;
    return m_pContext != nullptr ? m_pContext->GetLinkFontStyle() : std::wstring();
}

std::wstring CEditHyperlinkObject::GetFontColor() const {
    if (const std::wstring* id = FontColorId()) return *id;
    return m_pContext != nullptr ? m_pContext->GetLinkFontColor() : std::wstring();
}

// ---- Tab. ----

CEditTabKeyObject::CEditTabKeyObject(CVelourEditViewImpl* context)
    : CEditTextObject(context, L"\t", FALSE, L"", L"") {}

void CEditTabKeyObject::Draw(HDC) {}

void CEditTabKeyObject::UpdateSize() { CEditTextObject::UpdateSize(); }

BOOL CEditTabKeyObject::IsHighlight() const { return FALSE; }
std::wstring CEditTabKeyObject::GetText() const { return L"\t"; }
std::wstring CEditTabKeyObject::GetShowText() const { return L"    "; }

// ---- Line break. ----

CEditNewLineObject::CEditNewLineObject(CVelourEditViewImpl* context) : CVelourEditObject(context) {}

CSize CEditNewLineObject::GetSize() {
    return CSize(0, m_pContext != nullptr ? m_pContext->GetDefaultLineHeight() : 0);
}

BOOL CEditNewLineObject::IsNewLine() const { return TRUE; }
std::wstring CEditNewLineObject::GetText() const { return L"\n"; }

// ---- Image. ----

CEditImageObject::CEditImageObject(CVelourEditViewImpl* context, const std::wstring& path, BOOL clickable)
    : CVelourEditObject(context), m_clickable(clickable), m_path(path) {
    CVelourDialog* owner = OwnerOf(m_pContext);
    if (owner == nullptr) return;
    const CSize maxSize(kMaxImageSide, kMaxImageSide);
    if (!path.empty() && CVelourUIHelper::IsFileExist(path)) {
        m_pImage = owner->LoadImageW(path, maxSize, this, TRUE);
    } else {
        plat::Image* image = path.empty() ? nullptr : VelourUI::GetImage(path);
        if (image == nullptr) image = VelourUI::GetImage(L"Error.png");
        if (image != nullptr) m_pImage = owner->LoadImageW(image, maxSize, this);
    }
    if (m_pImage != nullptr) {
        m_size = m_pImage->GetImageSize();
        m_pImage->Play();
    }
}

CEditImageObject::~CEditImageObject() {
    if (m_pImage == nullptr) return;
    if (CVelourDialog* owner = OwnerOf(m_pContext)) owner->ReleaseImage(m_pImage, this);
    m_pImage = nullptr;
}

void CEditImageObject::Draw(HDC hdc) {
    if (m_pImage == nullptr) return;
    CRect r = GetRect();
    r.top = r.bottom - m_pImage->GetImageSize().cy;
    const std::wstring mask = SelectedMask();
    if (!mask.empty()) {
        m_pImage->Draw(hdc, r);
        if (m_selected) VelourUI::DrawImage(hdc, r, mask, 0, FALSE, FALSE);
        return;
    }
    if (!m_selected) {
        m_pImage->Draw(hdc, r);
        return;
    }
    if (m_pContext != nullptr && m_pContext->GetSelCount() != 1) {
        CPaintHelper::FillRect(hdc, r, kSelectionColor, 0, 15);
        const plat::ImageAttributes inverting = InvertingAttributes();
        m_pImage->Draw(hdc, r, &inverting);
    } else {
        m_pImage->Draw(hdc, r);
        CPaintHelper::DrawRect(hdc, r, kOutlineColor, 0, 15);
    }
}

void CEditImageObject::HandleSetCursor(BOOL& handled) {
    handled = TRUE;
    // The library ships no cursor of its own for a clickable image: the
    // system's hand says it can be clicked.
    ::SetCursor(::LoadCursor(nullptr, m_clickable ? IDC_HAND : IDC_ARROW));
}

void CEditImageObject::HandleLButtonDown(int32_t x, int32_t y, BOOL&) {
    if (m_clickable) HandleLButtonDblClk(x, y);
}

void CEditImageObject::HandleLButtonDblClk(int32_t, int32_t) {
    CVelourView* view = GetEditView();
    CVelourDialog* owner = OwnerOf(m_pContext);
    if (view == nullptr || owner == nullptr) return;
    // Inside an edit list view the viewer pages through the images of all
    // its rows, as a chat shows them; else through this view's own.
    CVelourEditListView* editList = nullptr;
    for (CVelourView* v = view->GetParent(); v != nullptr && v != static_cast<CVelourView*>(owner);
         v = v->GetParent()) {
        if (v->IsEditListView()) {
            editList = dynamic_cast<CVelourEditListView*>(v);
            break;
        }
    }
    std::vector<std::wstring> paths;
    if (editList != nullptr) {
        std::list<std::wstring> all;
        editList->GetAllImage(all);
        paths.assign(all.begin(), all.end());
    } else {
        std::map<int32_t, std::wstring> images;
        m_pContext->GetAllImage(images);
        for (const auto& [index, path] : images) paths.push_back(path);
    }
    owner->ViewImage(paths, m_path);
}

BOOL CEditImageObject::IsDrawSelf() const { return TRUE; }
BOOL CEditImageObject::IsImage() const { return TRUE; }
std::wstring CEditImageObject::GetText() const { return m_path; }

BOOL CEditImageObject::IsImageVisible() {
    CVelourView* view = GetEditView();
    return (m_visible && m_onScreen && view != nullptr && view->IsVisible()) ? TRUE : FALSE;
}

void CEditImageObject::ResetVisibleState() {
    CVelourView* view = GetEditView();
    if (view == nullptr) return;
    CRect visible;
    const CPoint offset = view->GetScrollOffset(visible);
    CRect r = GetRect();
    r.OffsetRect(-offset.x, -offset.y);
    m_onScreen = (r.bottom >= visible.top && r.top <= visible.bottom) ? TRUE : FALSE;
}

namespace {

// The view that paints the area of `view`: a view that hands its repaint to
// its parent, or sits in a container that repaints all its children (a list
// row), is painted by that ancestor. Null when the repaint goes to a floating
// parent or to the whole dialog.
CVelourView* PaintingView(CVelourView* view) {
    CVelourView* owner = view->GetOwner();
    CVelourView* v = view;
    while (v != nullptr && v != owner) {
        if (v->GetFloatParent() != nullptr || v->IsRedrawOwner()) return nullptr;
        if (v->IsRedrawParent()) {
            v = v->GetParent();
            continue;
        }
        CVelourView* up = nullptr;
        for (CVelourView* a = v->GetParent(); a != nullptr && a != owner; a = a->GetParent()) {
            if (a->IsRedrawAllChild()) {
                up = a;
                break;
            }
            if (a->IsHandleMouseWheel()) break;
        }
        if (up == nullptr) return v;
        v = up;
    }
    return nullptr;
}

// Paints `area` of the frame (window coordinates) as a full repaint of
// `painter` would, touching nothing else: the dialog's background, then the
// painter's layers clipped to the area.
void PaintArea(HDC frame, CVelourView* painter, const CRect& area) {
    if (HDC background = painter->GetBkgDC())
        ::BitBlt(frame, area.left, area.top, area.Width(), area.Height(), background, area.left, area.top, SRCCOPY);
    CPoint offset;
    if (CVelourView* parent = painter->GetParent()) {
        CRect unused;
        offset = parent->GetScrollOffset(unused);
    }
    HDC mem = ::CreateCompatibleDC(frame);
    HBITMAP bitmap = VelourUI::CreateCompatibleBitmap(frame, area.Width(), area.Height());
    if (mem != nullptr && bitmap != nullptr) {
        HGDIOBJ old = ::SelectObject(mem, bitmap);
        ::BitBlt(mem, 0, 0, area.Width(), area.Height(), frame, area.left, area.top, SRCCOPY);
        POINT origin{};
        ::SetViewportOrgEx(mem, -(area.left + offset.x), -(area.top + offset.y), &origin);
        // A scrolling view paints its scrolled background with its content.
        if (painter->IsHandleMouseWheel() && dynamic_cast<CVelourScrollView*>(painter) != nullptr)
            painter->DrawBackground(mem);
        painter->DrawForeground(mem);
        ::SetViewportOrgEx(mem, origin.x, origin.y, nullptr);
        ::BitBlt(frame, area.left, area.top, area.Width(), area.Height(), mem, 0, 0, SRCCOPY);
        ::SelectObject(mem, old);
    }
    if (bitmap != nullptr) ::DeleteObject(bitmap);
    if (mem != nullptr) ::DeleteDC(mem);
}

}  // namespace

void CEditImageObject::RedrawImageObject() {
    CVelourView* view = GetEditView();
    CVelourDialog* owner = OwnerOf(m_pContext);
    if (view == nullptr || owner == nullptr || m_pImage == nullptr) return;
    const auto intersect = [](const CRect& a, const CRect& b) {
        return CRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom));
    };
    // Where the object shows: moved by the scrolling around the view (a
    // chat list) and by the view's own, seen through both clients.
    CRect bounds = view->GetRect();
    CPoint offset;
    if (CVelourView* parent = view->GetParent()) offset = parent->GetScrollOffset(bounds);
    CRect at = view->GetRect();
    at.OffsetRect(-offset.x, -offset.y);
    CRect client = view->GetClientRect();
    client.OffsetRect(-offset.x, -offset.y);
    const CRect visible = intersect(client, bounds);
    offset.x += view->GetScrollInfo(FALSE).nPos;
    offset.y += view->GetScrollInfo(TRUE).nPos;
    CRect shifted = GetRect();
    shifted.OffsetRect(-offset.x, -offset.y);
    const CRect v = intersect(shifted, visible);
    if (v.IsRectEmpty()) return;
    auto* editView = dynamic_cast<CVelourEditView*>(view);
    CVelourView* painter = PaintingView(view);
    if (painter == view && editView != nullptr && editView->IsRedrawEditView()) {
        view->RedrawView(TRUE);
        return;
    }
    if (painter == nullptr) {
        view->RedrawView(TRUE);
        return;
    }
    if (owner->IsDialogAnimationPlaying() || view->IsLockRedraw()) return;
    HDC frame = view->GetMemDC();
    if (frame == nullptr) return;
    if (painter != view) {
        // The view sits in a container that paints under it (a list row):
        // the area is painted as the container paints it, this frame and the
        // caret included. A view that asks to be repainted whole gets its
        // own area, not the container's.
        const bool whole = editView != nullptr && editView->IsRedrawEditView();
        const CRect area = whole ? intersect(at, bounds) : v;
        if (!area.IsRectEmpty()) PaintArea(frame, painter, area);
        return;
    }

    // The background under the image: the dialog's, then the edit view's
    // own painted background over it, as a full paint lays them.
    if (HDC background = view->GetBkgDC())
        ::BitBlt(frame, v.left, v.top, v.Width(), v.Height(), background, v.left, v.top, SRCCOPY);
    if (HDC editBackground = editView != nullptr ? editView->GetEditBkgDC() : nullptr) {
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        ::AlphaBlend(frame, v.left, v.top, v.Width(), v.Height(), editBackground, v.left - at.left, v.top - at.top,
                     v.Width(), v.Height(), blend);
    }

    // The image drawn off screen over a copy of its area, and only the
    // visible part copied back.
    const CRect r = GetRect();
    HDC mem = ::CreateCompatibleDC(frame);
    HBITMAP bitmap = VelourUI::CreateCompatibleBitmap(frame, r.Width(), r.Height());
    if (mem != nullptr && bitmap != nullptr) {
        HGDIOBJ old = ::SelectObject(mem, bitmap);
        ::BitBlt(mem, 0, 0, r.Width(), r.Height(), frame, shifted.left, shifted.top, SRCCOPY);
        POINT origin{};
        ::SetViewportOrgEx(mem, -r.left, -r.top, &origin);
        Draw(mem);
        ::SetViewportOrgEx(mem, origin.x, origin.y, nullptr);
        ::BitBlt(frame, v.left, v.top, v.Width(), v.Height(), mem, v.left - shifted.left, v.top - shifted.top,
                 SRCCOPY);
        ::SelectObject(mem, old);
    }
    if (bitmap != nullptr) ::DeleteObject(bitmap);
    if (mem != nullptr) ::DeleteDC(mem);
    if (m_pContext != nullptr) m_pContext->RedrawCaretOver(this);
}

// ---- Embedded view. ----

CEditViewObject::CEditViewObject(CVelourEditViewImpl* context, CVelourView* view)
    : CVelourEditObject(context), m_pView(view) {
    if (m_pView == nullptr) return;
    CVelourView* editView = GetEditView();
    // The object is the view's only owner: never in a child list.
    if (CVelourView* parent = m_pView->GetParent()) parent->RemoveChild(m_pView);
    m_pView->SetParent(editView);
    CSize size;
    m_pView->GetLayoutSize(size);
    m_size = size;
}

CEditViewObject::~CEditViewObject() {
    delete m_pView;
    m_pView = nullptr;
}

void CEditViewObject::Draw(HDC hdc) {
    if (m_pView == nullptr) return;
    const CRect r = m_pView->GetRect();
    const std::wstring mask = SelectedMask();
    const BOOL inverted = m_selected && mask.empty() && m_pContext != nullptr && m_pContext->GetSelCount() > 1;
    if (!inverted) m_pView->DrawForeground(hdc);
    if (!m_selected) return;
    if (!mask.empty()) {
        VelourUI::DrawImage(hdc, r, mask, 0, FALSE, FALSE);
    } else if (m_pContext != nullptr && m_pContext->GetSelCount() == 1) {
        CPaintHelper::DrawRect(hdc, r, kOutlineColor, 0, 15);
    } else if (inverted) {
        // Part of a larger selection: the view inverted on the selection
        // colour. Render it off screen first, then through the matrix.
        CPaintHelper::FillRect(hdc, r, kSelectionColor, 0, 15);
        if (r.IsRectEmpty()) return;
        HDC mem = ::CreateCompatibleDC(hdc);
        HBITMAP bitmap = VelourUI::CreateCompatibleBitmap(hdc, r.Width(), r.Height());
        HGDIOBJ old = ::SelectObject(mem, bitmap);
        ::OffsetViewportOrgEx(mem, -r.left, -r.top, nullptr);
        m_pView->DrawForeground(mem);
        ::OffsetViewportOrgEx(mem, r.left, r.top, nullptr);
        ::SelectObject(mem, old);
        ::DeleteDC(mem);
        std::unique_ptr<plat::Image> image = plat::Image::FromHBITMAP(bitmap);
        ::DeleteObject(bitmap);
        const plat::ImageAttributes inverting = InvertingAttributes();
        plat::Graphics graphics(hdc);
        graphics.DrawImage(image.get(), plat::Rect{r.left, r.top, r.Width(), r.Height()}, 0, 0, r.Width(),
                           r.Height(), &inverting);
    }
}

void CEditViewObject::HandleLButtonDblClk(int32_t, int32_t) {}

void CEditViewObject::SetRect(const CRect& rect) {
    if (m_pView != nullptr)
        m_pView->SetRect(CRect(rect.left, rect.bottom - m_size.cy, rect.right, rect.bottom));
    CVelourEditObject::SetRect(rect);
}

BOOL CEditViewObject::IsDrawSelf() const { return TRUE; }
BOOL CEditViewObject::IsView() const { return TRUE; }
std::wstring CEditViewObject::GetText() const { return m_pView != nullptr ? m_pView->GetText() : std::wstring(); }

}  // namespace UI
