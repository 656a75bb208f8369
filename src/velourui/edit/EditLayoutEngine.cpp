// Single-line and multi-line layout of edit objects.
#include "velourui/EditLayoutEngine.h"

#include "plat/color.h"
#include "plat/debug.h"
#include "velourui/EditObjects.h"
#include "velourui/EditViewImpl.h"
#include "velourui/PaintHelper.h"
#include "velourui/VelourScrollView.h"
#include "velourui/VelourUI.h"

#include <algorithm>

namespace UI {

namespace {

const plat::Color kHighlightColor(255, 255, 255, 0);

CVelourScrollView* ViewOf(CVelourEditViewImpl* context) {
    return context != nullptr ? context->GetEditView() : nullptr;
}

ScrollInfo InfoOf(CVelourEditViewImpl* context, BOOL vertical) {
    CVelourScrollView* view = ViewOf(context);
    return view != nullptr ? view->GetScrollInfo(vertical) : ScrollInfo{};
}

// Paints a client-sized buffer with the content drawn by draw(), shifted by
// the scroll positions, and copies it back.
template <typename F>
void DrawThroughBuffer(CVelourEditViewImpl* context, HDC hdc, F draw) {
    // Nothing is drawn for an empty client area.
    const CRect c = context->GetViewClientRect();
    if (c.IsRectEmpty()) return;
    HDC mem = ::CreateCompatibleDC(hdc);
    HBITMAP bitmap = VelourUI::CreateCompatibleBitmap(hdc, c.Width(), c.Height());
    HGDIOBJ old = ::SelectObject(mem, bitmap);
    ::BitBlt(mem, 0, 0, c.Width(), c.Height(), hdc, c.left, c.top, SRCCOPY);
    const ScrollInfo v = InfoOf(context, TRUE);
    const ScrollInfo h = InfoOf(context, FALSE);
    // The viewport shift maps content coordinates onto the buffer. For example, client left 10 and
    // h.nPos 30 give dx 40, so an object at content x 40 lands at buffer x 0 and then at screen x
    // 10.
    const int32_t dx = c.left + h.nPos;
    const int32_t dy = c.top + v.nPos;
    ::OffsetViewportOrgEx(mem, -dx, -dy, nullptr);
    draw(mem);
    ::OffsetViewportOrgEx(mem, dx, dy, nullptr);
    ::BitBlt(hdc, c.left, c.top, c.Width(), c.Height(), mem, 0, 0, SRCCOPY);
    ::SelectObject(mem, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(mem);
}

// One run of text objects sharing selection, style, colour and highlight.
struct Run {
    // The rectangle grows to the right as objects join the run. Its left edge marks where the next
    // run starts.
    CRect rect;
    std::wstring text;
    BOOL selected = FALSE;
    BOOL highlight = FALSE;
    std::wstring fontStyle;
    std::wstring fontColor;
};

// Fills the background by state, draws the text, then empties the run and moves its left edge to
// its right edge so the next run continues from there.
void PaintRun(CVelourEditViewImpl* context, HDC hdc, Run& run, UINT format) {
    if (run.text.empty()) return;
    // A selection kept by a field that has lost the keyboard is drawn
    // quietly: only the field with its window's focus shows the active
    // colours (one drawn outside any window has no focus to lose).
    CVelourScrollView* view = ViewOf(context);
    const bool active = run.selected && (view == nullptr || view->GetOwner() == nullptr || view->IsFocus());
    if (active)
        CPaintHelper::FillRect(hdc, run.rect, context->GetSelBkgColor(), 0, 15);
    else if (run.selected)
        CPaintHelper::FillRect(hdc, run.rect, L"ID_COLOR_EDIT_SEL_BKG_INACTIVE", 0, 15);
    else if (run.highlight)
        CPaintHelper::FillRect(hdc, run.rect, kHighlightColor, 0, 15);
    CPaintHelper::DrawTextW(hdc, run.rect, run.text, run.fontStyle,
                            active ? context->GetSelFontColor() : run.fontColor, format);
    run.text.clear();
    run.rect.left = run.rect.right;
}

}  // namespace

// Shifts the rectangle by the scroll positions. It returns 2 when the rectangle lies wholly inside
// the client area, 0 when it is wholly outside, and 1 when it is partly inside. For example,
// client 0..100 and rect x 90..110: at h.nPos 0 this gives 1, and at 20 (70..90) it gives 2.
// Touching edges count as partly inside.
int32_t EditVisibleState(const CRect& rect, const CRect& client, const ScrollInfo& vertical,
                         const ScrollInfo& horizontal) {
    CRect r = rect;
    r.OffsetRect(-horizontal.nPos, -vertical.nPos);
    if (r.left >= client.left && r.top >= client.top && r.right <= client.right && r.bottom <= client.bottom)
        return 2;
    if (r.right < client.left || r.bottom < client.top || client.right < r.left || client.bottom < r.top)
        return 0;
    return 1;
}

// ---- Line. ----

int32_t CEditLine::GetVisibleState(const CRect& client, const ScrollInfo& vertical,
                                   const ScrollInfo& horizontal) const {
    return EditVisibleState(m_rect, client, vertical, horizontal);
}

void CEditLine::Draw(HDC hdc) {
    Run run;
    run.rect = CRect(m_rect.left, m_rect.top, m_rect.left, m_rect.bottom);
    // DT_BOTTOM keeps text of differing heights on a line aligned to the line's bottom.
    const UINT format = DT_SINGLELINE | DT_BOTTOM;
    // Line-break objects are skipped. Any change in selection, style, colour or highlight, or an
    // object that draws itself, flushes the run so far.
    for (const auto& [object, size] : m_listObject) {
        if (object->IsNewLine()) continue;
        const int32_t width = object->GetRect().Width();
        const BOOL drawSelf = object->IsDrawSelf();
        if (drawSelf || object->IsSelected() != run.selected || object->GetFontStyle() != run.fontStyle ||
            object->GetFontColor() != run.fontColor || object->IsHighlight() != run.highlight)
            PaintRun(m_pOwner, hdc, run, format);
        // A self-drawing object is drawn in place. The empty run then skips past its width.
        if (drawSelf) {
            object->Draw(hdc);
            run.rect.left += width;
            run.rect.right = run.rect.left;
            continue;
        }
        run.selected = object->IsSelected();
        run.highlight = object->IsHighlight();
        run.fontStyle = object->GetFontStyle();
        run.fontColor = object->GetFontColor();
        run.text += object->GetShowText();
        run.rect.right += width;
    }
    PaintRun(m_pOwner, hdc, run, format);
}

// ---- Single line. ----

CEditSingleLayoutEngine::CEditSingleLayoutEngine(CVelourEditViewImpl* context) : CEditLayoutEngine(context) {}

void CEditSingleLayoutEngine::Layout() {
    const auto& objects = m_pContext->GetAllEditObject();
    if (!objects.empty()) {
        CRect r = m_pContext->GetViewClientRect();
        // Objects are placed left to right. Each is centred on the same midline: r still holds the
        // previous object's height. For example, client top 0 and height 30, then a 20-pixel
        // object gets 5..25, and a following 10-pixel object gets 5 + (20 - 10) / 2 = 10..20.
        for (CVelourEditObject* object : objects) {
            const CSize s = object->GetSize();
            r.right = r.left + s.cx;
            r.top = r.top + (r.Height() - s.cy) / 2;
            r.bottom = r.top + s.cy;
            object->SetRect(r);
            r.left = r.right;
        }
    }
    UpdateScrollRange();
}

void CEditSingleLayoutEngine::UpdateScrollRange() {
    const CRect c = m_pContext->GetViewClientRect();
    ScrollInfo h = InfoOf(m_pContext, FALSE);
    int32_t w = 0;
    for (CVelourEditObject* object : m_pContext->GetAllEditObject()) {
        const int32_t width = object->GetRect().Width();
        w += width;
        h.nLine = std::max(h.nLine, width);
    }
    h.nPage = c.Width();
    // For example, content 250 wide in a 200-pixel client gives nRange 51; content that fits gives
    // 0. nLine is the widest object.
    h.nRange = (w - c.Width() + 1 > 0) ? w - c.Width() + 1 : 0;
    h.nPos = std::min(h.nPos, h.nRange);
    UpdateVisibleObjects(h);
}

void CEditSingleLayoutEngine::UpdateVisibleObjects(const ScrollInfo& info) {
    CVelourScrollView* view = ViewOf(m_pContext);
    // The qualified call uses the base class's SetScrollInfo, not an override. The info is then
    // read back from the view so visibility uses what the view kept.
    if (view != nullptr) view->CVelourScrollView::SetScrollInfo(info, FALSE);
    const CRect c = m_pContext->GetViewClientRect();
    const ScrollInfo v = InfoOf(m_pContext, TRUE);
    const ScrollInfo h = view != nullptr ? InfoOf(m_pContext, FALSE) : info;
    m_vecVisible.clear();
    for (CVelourEditObject* object : m_pContext->GetAllEditObject())
        if (object->GetVisibleState(c, v, h) != 0) m_vecVisible.push_back(object);
}

void CEditSingleLayoutEngine::Draw(HDC hdc) {
    DrawThroughBuffer(m_pContext, hdc, [this](HDC mem) {
        // Single-line runs split only on selection changes. Style and colour come from the
        // context, not from each object.
        if (m_vecVisible.empty()) return;
        const UINT format = DT_SINGLELINE | DT_VCENTER;
        Run run;
        run.fontStyle = m_pContext->GetFontStyle();
        run.fontColor = m_pContext->GetFontColor();
        run.rect = m_vecVisible.front()->GetRect();
        run.text = m_vecVisible.front()->GetShowText();
        run.selected = m_vecVisible.front()->IsSelected();
        for (size_t i = 1; i < m_vecVisible.size(); ++i) {
            CVelourEditObject* object = m_vecVisible[i];
            if (object->IsSelected() != run.selected && !run.text.empty()) {
                PaintRun(m_pContext, mem, run, format);
                run.selected = object->IsSelected();
            }
            run.text += object->GetShowText();
            run.rect.right += object->GetRect().Width();
        }
        PaintRun(m_pContext, mem, run, format);
    });
}

void CEditSingleLayoutEngine::GetContentSize(CSize& size) {
    for (CVelourEditObject* object : m_pContext->GetAllEditObject()) {
        const CSize s = object->GetSize();
        size.cx += s.cx;
        size.cy = std::max(size.cy, s.cy);
    }
}

CRect CEditSingleLayoutEngine::GetTextRect(int32_t) { return m_pContext->GetClientRect(); }

int32_t CEditSingleLayoutEngine::GetLineFromIndex(int32_t) { return 0; }

// Returns an insertion index. Left of the area, an unscrolled field gives 0; otherwise it gives
// the first object still reaching the left edge. Right of the area, it gives the first object
// crossing the right edge, or n.
int32_t CEditSingleLayoutEngine::HitTest(const CPoint& point) {
    const CRect a = m_pContext->GetClientRect();
    const int32_t p = InfoOf(m_pContext, FALSE).nPos;
    const auto& objects = m_pContext->GetAllEditObject();
    const int32_t n = static_cast<int32_t>(objects.size());
    const int32_t x = point.x;
    if (x < a.left) {
        if (p == 0) return 0;
        for (int32_t i = 0; i < n; ++i)
            if (objects[i]->GetRect().right - p >= a.left) return i;
        return 0;
    }
    if (x > a.right) {
        for (int32_t i = 0; i < n; ++i)
            if (objects[i]->GetRect().right - p > a.right) return i;
        return n;
    }
    for (int32_t i = 0; i < n; ++i) {
        const CRect r = objects[i]->GetRect();
        // Each object's span is shifted one and two pixels left, and the right half maps to the
        // gap after the object. For example, a rect 10..20 at p 0 gives 9..18: x 15 gives 6 > 4
        // and returns i + 1, while x 12 returns i.
        const int32_t left = r.left - p - 1;
        const int32_t right = r.right - p - 2;
        if (x >= left && x <= right) return (x - left > (right - left) / 2) ? i + 1 : i;
    }
    return n;
}

int32_t CEditSingleLayoutEngine::GetLineHeight(int32_t) { return m_pContext->GetDefaultLineHeight(); }

// A single-line engine reports no lines.
int32_t CEditSingleLayoutEngine::GetLineCount() { return 0; }

// ---- Multi line. ----

CEditMultiLayoutEngine::CEditMultiLayoutEngine(CVelourEditViewImpl* context) : CEditLayoutEngine(context) {}

CEditMultiLayoutEngine::~CEditMultiLayoutEngine() {
    if (m_pContext == nullptr) return;
    // PlaceObjects handed text objects a pointer to their line's shift counter. Detaching here
    // runs before the lines holding those counters are destroyed.
    for (CVelourEditObject* object : m_pContext->GetAllEditObject()) object->DetachFromLine();
}

// Greedy wrapping. An object joins the current line if it is not a line break and still fits the
// width. Otherwise the line is closed and the object opens the next one, so a line-break object
// begins its line. For example, width 100 and objects 40, 40, 40 give lines of 80 and 40.
std::vector<CEditLine> CEditMultiLayoutEngine::BuildLines(const CRect& c) {
    std::vector<CEditLine> lines;
    const auto& objects = m_pContext->GetAllEditObject();
    if (objects.empty()) return lines;
    const int32_t defaultHeight = m_pContext->GetDefaultLineHeight();
    CEditLine line(m_pContext);
    line.m_rect = CRect(c.left, c.top, c.left, c.top);
    auto finish = [&](CEditLine& l) {
        l.m_rect.right = c.right;
        // A line that ends up empty and flat gets the default height, so a leading break still
        // occupies a row.
        if (l.m_listObject.empty() && l.m_rect.Height() == 0) l.m_rect.bottom = l.m_rect.top + defaultHeight;
        lines.push_back(std::move(l));
    };
    for (CVelourEditObject* object : objects) {
        const CSize s = object->GetSize();
        if (!object->IsNewLine() && c.Width() >= line.m_rect.Width() + s.cx) {
            line.m_listObject.emplace_back(object, s);
            line.m_rect.right += s.cx;
            line.m_rect.bottom = line.m_rect.top + std::max(line.m_rect.Height(), s.cy);
        } else {
            const size_t previous = line.m_listObject.size();
            finish(line);
            const int32_t top = line.m_rect.bottom;
            line = CEditLine(m_pContext);
            line.m_rect = CRect(c.left, top, c.left + s.cx, top + s.cy);
            // Lines of a text are mostly alike: room for one as long as the
            // last, taken once instead of grown.
            line.m_listObject.reserve(std::max<size_t>(previous, 1));
            line.m_listObject.emplace_back(object, s);
        }
    }
    if (!line.m_listObject.empty()) finish(line);
    return lines;
}

void CEditMultiLayoutEngine::PlaceObjects(std::vector<CEditLine>::iterator first,
                                          std::vector<CEditLine>::iterator last) {
    for (auto it = first; it != last; ++it) {
        // Text objects get the line's rectangle plus the shared counter, so a later vertical move
        // only adds to the counter. Views get absolute rectangles, and the line is marked so
        // ShiftLines moves them one by one.
        if (!it->m_pShift) it->m_pShift = std::make_shared<int32_t>(0);
        const int32_t* shift = it->m_pShift.get();
        it->m_hasView = FALSE;
        int32_t x = it->m_rect.left;
        for (auto& [object, size] : it->m_listObject) {
            const CRect r(x, it->m_rect.top, x + size.cx, it->m_rect.bottom);
            if (object->IsView()) {
                object->SetRect(r);
                it->m_hasView = TRUE;
            } else {
                object->SetLineRect(r, shift);
            }
            x += size.cx;
        }
    }
}

void CEditMultiLayoutEngine::ShiftLines(std::vector<CEditLine>::iterator first,
                                        std::vector<CEditLine>::iterator last, int32_t delta) {
    for (auto it = first; it != last; ++it) {
        it->m_rect.OffsetRect(0, delta);
        // A line never placed has no counter yet and is placed fully at its new position instead.
        if (!it->m_pShift) {
            PlaceObjects(it, it + 1);
            continue;
        }
        *it->m_pShift += delta;
        if (!it->m_hasView) continue;
        for (auto& entry : it->m_listObject) {
            if (!entry.first->IsView()) continue;
            CRect r = entry.first->GetRect();
            r.OffsetRect(0, delta);
            entry.first->SetRect(r);
        }
    }
}

void CEditMultiLayoutEngine::LayoutOnce() {
    const CRect area = m_pContext->GetViewClientRect();
    int32_t lo = 0, hi = 0;
    // Unless the area or default line height changed, a clean state does nothing. A dirty range
    // first tries the incremental path, and a FALSE from it falls through to a full rebuild.
    const CVelourEditViewImpl::LayoutDirty dirty = m_pContext->TakeLayoutDirty(lo, hi);
    const bool sameFrame = m_layoutLineHeight == m_pContext->GetDefaultLineHeight() && area == m_layoutArea;
    if (sameFrame && dirty == CVelourEditViewImpl::LayoutDirty::None) return;
    if (sameFrame && dirty == CVelourEditViewImpl::LayoutDirty::Range && LayoutChanged(area, lo, hi)) return;
    m_vecLine = BuildLines(area);
    m_layoutArea = area;
    m_layoutLineHeight = m_pContext->GetDefaultLineHeight();
    PlaceObjects(m_vecLine.begin(), m_vecLine.end());
    RebuildStarts();
}

// Records each line's first object index and the total laid out. For example, lines of 3, 2 and 4
// objects give starts 0, 3, 5 and a count of 9.
void CEditMultiLayoutEngine::RebuildStarts() {
    m_vecLineStart.clear();
    m_vecLineStart.reserve(m_vecLine.size());
    int32_t index = 0;
    for (const CEditLine& line : m_vecLine) {
        m_vecLineStart.push_back(index);
        index += static_cast<int32_t>(line.m_listObject.size());
    }
    m_laidOutCount = index;
}

BOOL CEditMultiLayoutEngine::LayoutChanged(const CRect& c, int32_t lo, int32_t hi) {
    const auto& objects = m_pContext->GetAllEditObject();
    const int32_t n = static_cast<int32_t>(objects.size());
    if (m_vecLine.empty() || n == 0 || m_vecLineStart.size() != m_vecLine.size()) return FALSE;
    // net is how many objects were added (positive) or removed (negative) since the last layout.
    const int32_t net = n - m_laidOutCount;
    // Start again one line before the line of the first change: that line's
    // end depends on the first object of the next.
    const auto at = std::upper_bound(m_vecLineStart.begin(), m_vecLineStart.end(), lo);
    // k is the line holding index lo, and p is the line before it. For example, starts 0, 3, 5, 9
    // with lo 10 give k 3, p 2 and i 5. Lines before p are kept untouched.
    const size_t k = at == m_vecLineStart.begin() ? 0 : static_cast<size_t>(at - m_vecLineStart.begin()) - 1;
    const size_t p = k > 0 ? k - 1 : 0;
    int32_t i = p > 0 ? m_vecLineStart[p] : 0;
    // When line p's first object no longer exists, or the change reaches it, a full rebuild is
    // needed instead.
    if (p > 0 && (i >= n || i >= lo)) return FALSE;

    const int32_t defaultHeight = m_pContext->GetDefaultLineHeight();
    std::vector<CEditLine> fresh;
    CEditLine line(m_pContext);
    CSize s;
    if (p > 0) {
        // The line after a kept one starts with the object that ended it.
        const int32_t top = m_vecLine[p - 1].m_rect.bottom;
        s = objects[i]->GetSize();
        line.m_rect = CRect(c.left, top, c.left + s.cx, top + s.cy);
        line.m_listObject.emplace_back(objects[i], s);
        ++i;
    } else {
        line.m_rect = CRect(c.left, c.top, c.left, c.top);
    }
    size_t keepFrom = m_vecLine.size();
    auto finish = [&](CEditLine& l) {
        l.m_rect.right = c.right;
        if (l.m_listObject.empty() && l.m_rect.Height() == 0) l.m_rect.bottom = l.m_rect.top + defaultHeight;
        fresh.push_back(std::move(l));
    };
    for (; i < n; ++i) {
        CVelourEditObject* object = objects[i];
        s = object->GetSize();
        // The same wrapping rule as BuildLines.
        if (!object->IsNewLine() && c.Width() >= line.m_rect.Width() + s.cx) {
            line.m_listObject.emplace_back(object, s);
            line.m_rect.right += s.cx;
            line.m_rect.bottom = line.m_rect.top + std::max(line.m_rect.Height(), s.cy);
            continue;
        }
        finish(line);
        const int32_t next = fresh.back().m_rect.bottom;
        // Only a line break at or past hi can resynchronise. For example, with net +2, a break at
        // i 12 maps to old index 10. If an old line starts at 10 with this same object, every line
        // from there on wraps as before and is only moved by the height difference.
        if (object->IsNewLine() && i >= hi) {
            // Past the change a line break starts the old lines again: the
            // same objects from here to the end, only moved.
            const int32_t old = i - net;
            const auto found = std::lower_bound(m_vecLineStart.begin() + static_cast<std::ptrdiff_t>(p),
                                                m_vecLineStart.end(), old);
            if (found != m_vecLineStart.end() && *found == old) {
                const size_t l = static_cast<size_t>(found - m_vecLineStart.begin());
                const CEditLine& oldLine = m_vecLine[l];
                if (!oldLine.m_listObject.empty() && oldLine.m_listObject.front().first == object) {
                    keepFrom = l;
                    const int32_t delta = next - oldLine.m_rect.top;
                    if (delta != 0)
                        ShiftLines(m_vecLine.begin() + static_cast<std::ptrdiff_t>(keepFrom), m_vecLine.end(), delta);
                    break;
                }
            }
        }
        line = CEditLine(m_pContext);
        line.m_rect = CRect(c.left, next, c.left + s.cx, next + s.cy);
        line.m_listObject.emplace_back(object, s);
    }
    // A partial last line is added only when no old tail was reused.
    if (keepFrom == m_vecLine.size() && !line.m_listObject.empty()) finish(line);
    PlaceObjects(fresh.begin(), fresh.end());
    // Lines swapped in place; only a change in their number moves the rest.
    const size_t replaced = keepFrom - p;
    const size_t count = fresh.size();
    const size_t same = std::min(replaced, count);
    for (size_t m = 0; m < same; ++m) std::swap(m_vecLine[p + m], fresh[m]);
    if (fresh.size() > replaced) {
        m_vecLine.insert(m_vecLine.begin() + static_cast<std::ptrdiff_t>(p + same),
                         std::make_move_iterator(fresh.begin() + static_cast<std::ptrdiff_t>(same)),
                         std::make_move_iterator(fresh.end()));
    } else if (replaced > fresh.size()) {
        m_vecLine.erase(m_vecLine.begin() + static_cast<std::ptrdiff_t>(p + same),
                        m_vecLine.begin() + static_cast<std::ptrdiff_t>(keepFrom));
    }
    // Starts before the change stay, the kept lines' move by the objects
    // added or removed, and only the fresh lines' are counted again.
    const int32_t base = p > 0 ? m_vecLineStart[p] : 0;
    const bool kept = keepFrom < m_vecLineStart.size();
    const int32_t keptObjects = kept ? m_laidOutCount - m_vecLineStart[keepFrom] : 0;
    // The kept tail's starts shift by net. Slots are then added or removed so the start vector
    // matches m_vecLine again.
    for (size_t m = keepFrom; m < m_vecLineStart.size(); ++m) m_vecLineStart[m] += net;
    if (count > replaced) {
        m_vecLineStart.insert(m_vecLineStart.begin() + static_cast<std::ptrdiff_t>(keepFrom), count - replaced, 0);
    } else if (replaced > count) {
        m_vecLineStart.erase(m_vecLineStart.begin() + static_cast<std::ptrdiff_t>(p + count),
                             m_vecLineStart.begin() + static_cast<std::ptrdiff_t>(keepFrom));
    }
    int32_t index = base;
    // The starts for the fresh lines are recounted from the start of line p.
    for (size_t m = p; m < p + count; ++m) {
        m_vecLineStart[m] = index;
        index += static_cast<int32_t>(m_vecLine[m].m_listObject.size());
    }
    m_laidOutCount = index + keptObjects;
#ifndef NDEBUG
    {
        // Debug builds recount everything from scratch and assert that the incremental result
        // matches.
        const std::vector<int32_t> starts = m_vecLineStart;
        const int32_t laidOut = m_laidOutCount;
        RebuildStarts();
        VELOUR_ASSERT(starts == m_vecLineStart && laidOut == m_laidOutCount);
    }
#endif
    return TRUE;
}

void CEditMultiLayoutEngine::Layout() {
    CVelourScrollView* view = ViewOf(m_pContext);
    // No layout happens until the view exists with a non-empty rectangle.
    if (view == nullptr || view->GetRect().IsRectEmpty()) return;
    LayoutOnce();
    UpdateScrollRange();
}

void CEditMultiLayoutEngine::UpdateScrollRange() {
    const CRect c = m_pContext->GetViewClientRect();
    const ScrollInfo old = InfoOf(m_pContext, TRUE);
    ScrollInfo v = old;
    int32_t total = 0;
    for (const CEditLine& line : m_vecLine) {
        total += line.m_rect.Height();
        v.nLine = std::max(v.nLine, line.m_rect.Height());
    }
    v.nPage = c.Height() > 0 ? c.Height() : 1;
    // For example, 500 pixels of lines in a 200-pixel client gives nRange 300. nPage never drops
    // below 1.
    v.nRange = (total - c.Height() >= 1) ? total - c.Height() : 0;
    v.nPos = std::min(v.nPos, v.nRange);
    UpdateVisibleObjects(v);
    // The bar shows or hides, which changes the width. One more pass only:
    // with lines of mixed heights a narrower width can be shorter, and the
    // bar would flip for ever.
    if ((old.nRange == 0) != (v.nRange == 0) && m_relayoutDepth == 0) {
        ++m_relayoutDepth;
        CVelourScrollView* view = ViewOf(m_pContext);
        if (view != nullptr && !view->GetRect().IsRectEmpty()) {
            LayoutOnce();
            const CRect c2 = m_pContext->GetViewClientRect();
            ScrollInfo v2 = InfoOf(m_pContext, TRUE);
            int32_t total2 = 0;
            for (const CEditLine& line : m_vecLine) {
                total2 += line.m_rect.Height();
                v2.nLine = std::max(v2.nLine, line.m_rect.Height());
            }
            v2.nPage = c2.Height() > 0 ? c2.Height() : 1;
            v2.nRange = (total2 - c2.Height() >= 1) ? total2 - c2.Height() : 0;
            // A bar that just appeared stays when the narrower text would
            // hide it again; the content may then be scrolled by nothing.
            if (v.nRange > 0 && v2.nRange == 0) v2.nRange = 1;
            v2.nPos = std::min(v2.nPos, v2.nRange);
            UpdateVisibleObjects(v2);
        }
        --m_relayoutDepth;
    }
}

void CEditMultiLayoutEngine::UpdateVisibleObjects(const ScrollInfo& info) {
    CVelourScrollView* view = ViewOf(m_pContext);
    if (view != nullptr) view->CVelourScrollView::SetScrollInfo(info, TRUE);
    const CRect c = m_pContext->GetViewClientRect();
    const ScrollInfo v = view != nullptr ? InfoOf(m_pContext, TRUE) : info;
    const ScrollInfo h = InfoOf(m_pContext, FALSE);
    m_vecVisibleLine.clear();
    // Lines stack without gaps, so only a run of them can meet the client
    // rectangle vertically: find it by halving instead of testing every line.
    const auto first = std::partition_point(m_vecLine.begin(), m_vecLine.end(), [&](const CEditLine& line) {
        return line.m_rect.bottom - v.nPos < c.top;
    });
    const auto last = std::partition_point(first, m_vecLine.end(), [&](const CEditLine& line) {
        return line.m_rect.top - v.nPos <= c.bottom;
    });
    for (auto it = first; it != last; ++it)
        if (it->GetVisibleState(c, v, h) != 0) m_vecVisibleLine.push_back(*it);
}

void CEditMultiLayoutEngine::Draw(HDC hdc) {
    DrawThroughBuffer(m_pContext, hdc, [this](HDC mem) {
        for (CEditLine& line : m_vecVisibleLine) line.Draw(mem);
    });
}

void CEditMultiLayoutEngine::GetContentSize(CSize& size) {
    if (m_pContext->GetAllEditObject().empty()) return;
    // Rewraps at the width passed in size.cx. It returns the widest line's width and adds the
    // total height to size.cy.
    const std::vector<CEditLine> lines = BuildLines(CRect(0, 0, size.cx, 0));
    int32_t widest = 0;
    int32_t height = 0;
    for (const CEditLine& line : lines) {
        int32_t width = 0;
        for (const auto& entry : line.m_listObject) width += entry.second.cx;
        widest = std::max(widest, width);
        height += line.m_rect.Height();
    }
    size.cx = widest;
    size.cy += height;
}

CRect CEditMultiLayoutEngine::GetTextRect(int32_t line) {
    if (m_vecLine.empty()) {
        CRect c = m_pContext->GetViewClientRect();
        c.bottom = c.top + GetLineHeight(0);
        return c;
    }
    const bool known = line >= 0 && line < static_cast<int32_t>(m_vecLine.size());
    VELOUR_ASSERT(known);
    if (!known) return CRect();
    return m_vecLine[line].m_rect;
}

int32_t CEditMultiLayoutEngine::GetLineFromIndex(int32_t index) {
    int32_t total = 0;
    for (size_t i = 0; i < m_vecLine.size(); ++i) {
        total += static_cast<int32_t>(m_vecLine[i].m_listObject.size());
        if (total >= index) return static_cast<int32_t>(i);
    }
    return 0;
}

// The point is clamped into the client area and scrolled vertically only. A point on a line but
// past its objects gives the index after that line's last object; a point on no line gives the
// object count.
int32_t CEditMultiLayoutEngine::HitTest(const CPoint& point) {
    const CRect a = m_pContext->GetClientRect();
    CPoint pt = point;
    pt.x = std::clamp(pt.x, a.left, std::max(a.left, a.right));
    pt.y = std::clamp(pt.y, a.top, std::max(a.top, a.bottom));
    pt.y += InfoOf(m_pContext, TRUE).nPos;
    int32_t n = 0;
    for (const CEditLine& line : m_vecLine) {
        const CRect& lr = line.m_rect;
        if (pt.x >= lr.left && pt.x < lr.right && pt.y >= lr.top && pt.y < lr.bottom) {
            int32_t k = 0;
            for (const auto& entry : line.m_listObject) {
                const CRect r = entry.first->GetRect();
                if (pt.x >= r.left && pt.x < r.right && pt.y >= lr.top && pt.y < lr.bottom) return n + k;
                ++k;
            }
            return n + k;
        }
        n += static_cast<int32_t>(line.m_listObject.size());
    }
    return static_cast<int32_t>(m_pContext->GetAllEditObject().size());
}

int32_t CEditMultiLayoutEngine::GetLineHeight(int32_t line) {
    // Out-of-range lines report the default height.
    if (line < 0 || line >= static_cast<int32_t>(m_vecLine.size())) return m_pContext->GetDefaultLineHeight();
    return m_vecLine[line].m_rect.Height();
}

int32_t CEditMultiLayoutEngine::GetLineCount() { return static_cast<int32_t>(m_vecLine.size()); }

}  // namespace UI
