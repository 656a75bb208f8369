// The edit context's rich-edit XML, clipboard and drag of a selection.
#include "velourui/EditViewImpl.h"

#include "plat/clipboard.h"
#include "plat/user.h"
#include "velourui/DropTarget.h"
#include "velourui/EditCommand.h"
#include "velourui/EditLayoutEngine.h"
#include "velourui/EditObjects.h"
#include "velourui/PaintHelper.h"
#include "velourui/VelourDialog.h"
#include "velourui/VelourEditView.h"
#include "velourui/VelourFileDialog.h"
#include "velourui/VelourUI.h"
#include "velourui/VelourUIHelper.h"
#include "velourui/XMLNode.h"

#include <algorithm>

namespace UI {

namespace {

constexpr wchar_t kRootName[] = L"VelourEditViewXML";
// Rich-edit XML from the clipboard is outside input: larger texts are
// refused whole rather than turned into millions of objects.
constexpr size_t kMaxXmlLength = 1u << 20;

// A line break is written as backslash-n; a backslash itself as two, so that
// a text holding a backslash followed by n comes back as it went.
std::wstring EscapeRun(const std::wstring& text) {
    // Example: the two characters backslash and n are written as three characters, backslash
    // backslash n, which UnescapeRun turns back into backslash and n.
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (c == L'\n')
            out += L"\\n";
        else if (c == L'\\')
            out += L"\\\\";
        else
            out.push_back(c);
    }
    return out;
}

std::wstring UnescapeRun(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash followed by anything other than n or a backslash, or at the very end, is
        // kept as it is.
        if (text[i] == L'\\' && i + 1 < text.size() && (text[i + 1] == L'n' || text[i + 1] == L'\\')) {
            out.push_back(text[i + 1] == L'n' ? L'\n' : L'\\');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The root of a rich-edit document; FALSE for anything else, for nested
// elements and for oversized text.
BOOL ParseEditXML(const std::wstring& xml, CXMLNode& root) {
    if (xml.empty() || xml.size() > kMaxXmlLength) return FALSE;
    // The parser's return value is not checked; the root-name test below decides whether the text
    // is accepted.
    VelourUI::StringToNode(root, xml);
    if (root.GetName() != kRootName) return FALSE;
    // Only one level is allowed: any child that has children of its own rejects the whole
    // document.
    for (const CXMLNode& child : root.GetChildren())
        if (!child.GetChildren().empty()) return FALSE;
    return TRUE;
}

}  // namespace

// ---- Rich-edit XML. ----

std::wstring CVelourEditViewImpl::ToXML(int32_t first, int32_t last) const {
    // The range is clamped to the object list; when first >= last the result is an empty root.
    first = std::max(first, 0);
    last = std::min(last, static_cast<int32_t>(m_vecObject.size()));
    CXMLNode root;
    root.SetName(kRootName);
    std::wstring runs;
    // Adjacent objects that are neither images nor views merge into a single Text child, written
    // with GetText only, so a link keeps its text but not its id.
    auto flush = [&] {
        if (!runs.empty()) root.AddChild(L"Text", runs);
        runs.clear();
    };
    for (int32_t i = first; i < last; ++i) {
        const CVelourEditObject* object = m_vecObject[i];
        if (object->IsImage()) {
            flush();
            root.AddChild(L"Image", object->GetText());
        } else if (object->IsView()) {
            flush();
            // An embedded view is written as an element named after its class, holding its text; a
            // view object with no view writes nothing.
            if (CVelourView* view = static_cast<const CEditViewObject*>(object)->GetView())
                root.AddChild(view->GetClassNameW(), view->GetText());
        } else {
            runs += EscapeRun(object->GetText());
        }
    }
    flush();
    std::wstring text;
    VelourUI::NodeToString(root, text);
    return text;
}

std::wstring CVelourEditViewImpl::GetXML() const {
    // An empty edit gives an empty string, not an empty root element.
    if (m_vecObject.empty()) return L"";
    return ToXML(0, static_cast<int32_t>(m_vecObject.size()));
}

BOOL CVelourEditViewImpl::InsertXML(const std::wstring& xml) {
    CXMLNode root;
    // A root with no children inserts nothing and returns FALSE.
    if (!ParseEditXML(xml, root) || root.GetChildren().empty()) return FALSE;
    CVelourEditView* view = GetEditViewObject();
    for (const CXMLNode& child : root.GetChildren()) {
        if (child.GetName() == L"Text") {
            // Each text run goes through the command manager; without one the run is skipped.
            if (m_pCommandManager != nullptr)
                m_pCommandManager->Execute(new CEditInsertTextCommand(UnescapeRun(child.GetText()), FALSE, L"", L""));
        } else if (child.GetName() == L"Image") {
            // Images are inserted only in rich edit; otherwise the child is dropped.
            if (m_richEdit && m_pCommandManager != nullptr)
                m_pCommandManager->Execute(new CEditInsertImageCommand(child.GetText(), FALSE));
        } else if (view != nullptr) {
            // Any other element name goes to the front-end view, whose base HandlePasteView does
            // nothing.
            view->HandlePasteView(child);
        }
    }
    // AfterChange runs once for the whole paste, and TRUE is returned even if every child was
    // skipped.
    AfterChange();
    return TRUE;
}

BOOL CVelourEditViewImpl::InsertXML(const std::wstring& xml, int32_t index) {
    // Moves the caret first, because InsertXML inserts at the caret.
    SetCaretIndex(index);
    return InsertXML(xml);
}

BOOL CVelourEditViewImpl::AppendXML(const std::wstring& xml) {
    return InsertXML(xml, static_cast<int32_t>(m_vecObject.size()));
}

BOOL CVelourEditViewImpl::HasInsertableXML(const std::wstring& xml) const {
    CXMLNode root;
    if (!ParseEditXML(xml, root)) return FALSE;
    for (const CXMLNode& child : root.GetChildren()) {
        if (child.GetName() == L"Text") {
            if (!child.GetText().empty()) return TRUE;
        } else if (m_richEdit) {
            return TRUE;
        }
    }
    // This also covers a root with no children.
    return FALSE;
}

// ---- Clipboard. ----

void CVelourEditViewImpl::Copy() {
    // A password never leaves its field.
    if (!IsSelected() || IsPassword()) return;
    int32_t first = 0, last = 0;
    GetSel(first, last);
    // Used as the owner window for the clipboard calls.
    const HWND owner = OwnerWindow();
    const std::wstring image = GetImageInRange(first, last);
    // When GetImageInRange yields a path, the image goes on the clipboard in place of the plain
    // text.
    if (!image.empty()) {
        VelourUI::SetImageToClipboard(image, owner, TRUE);
    } else {
        const std::wstring text = GetTextInRange(first, last);
        std::wstring crlf;
        crlf.reserve(text.size());
        // Line feeds become CR LF for other programs: "a\nb" becomes "a\r\nb".
        for (wchar_t c : text) {
            if (c == L'\n') crlf.push_back(L'\r');
            crlf.push_back(c);
        }
        VelourUI::SetTextToClipboard(crlf, owner, TRUE);
    }
    // The rich XML of the range is always added beside the text or image.
    VelourUI::SetXMLToClipboard(ToXML(first, last), owner, FALSE);
}

void CVelourEditViewImpl::Cut() {
    if (!IsSelected() || IsPassword()) return;
    // Copies through the front-end view when there is one, then deletes the selection.
    if (CVelourEditView* view = GetEditViewObject())
        view->Copy();
    else
        Copy();
    Delete();
}

void CVelourEditViewImpl::Paste() {
    if (IsViewReadOnly()) return;
    if (m_richEdit) {
        std::vector<std::wstring> files;
        // In rich edit, files on the clipboard come before XML, images and text.
        if (VelourUI::GetFileFromClipboard(nullptr, files) > 0) {
            std::vector<std::wstring> existing;
            for (const std::wstring& f : files)
                if (CVelourUIHelper::IsFileExist(f)) existing.push_back(f);
            CVelourEditView* view = GetEditViewObject();
            if (existing.size() == 1 && files.size() > existing.size() && VelourUI::IsImage(existing[0])) {
                if (view != nullptr)
                    view->InsertImage(existing[0], FALSE);
                else
                    InsertImage(existing[0], FALSE);
            } else if (m_pView != nullptr && m_pView->GetOwner() != nullptr) {
                ::PostMessage(OwnerWindow(), WM_VELOUR_DROP_FILES, 0, reinterpret_cast<LPARAM>(m_pView));
            }
            // Once files were found, nothing else on the clipboard is tried.
            return;
        }
        // The order is XML first, then an image path, then plain text. A view that is not rich
        // goes straight to plain text.
        const std::wstring xml = VelourUI::GetXMLFromClipboard();
        // XML that holds nothing to insert (a run of blanks reads empty)
        // falls through to the plain text beside it.
        if (!xml.empty() && HasInsertableXML(xml)) {
            InsertXML(xml);
            return;
        }
        const std::wstring image = VelourUI::GetImagePathFromClipboard();
        if (!image.empty()) {
            if (CVelourEditView* view = GetEditViewObject())
                view->InsertImage(image, FALSE);
            else
                InsertImage(image, FALSE);
            return;
        }
    }
    const std::wstring text = VelourUI::GetTextFromClipboard();
    if (!text.empty()) InsertText(text, FALSE, L"", L"");
}

BOOL CVelourEditViewImpl::IsPasteEnable() {
    std::vector<std::wstring> files;
    // Files count here even for a view that is not rich.
    if (VelourUI::GetFileFromClipboard(nullptr, files) > 0) return TRUE;
    // Availability is asked without making an image file: the edit menu
    // asks every time it opens.
    if (m_richEdit && (::plat::IsClipboardFormatAvailable(CF_BITMAP) || ::plat::IsClipboardFormatAvailable(CF_DIB)))
        return TRUE;
    const std::wstring xml = VelourUI::GetXMLFromClipboard();
    // With no XML on the clipboard, plain text decides.
    if (xml.empty()) return VelourUI::GetTextFromClipboard().empty() ? FALSE : TRUE;
    CXMLNode root;
    if (!ParseEditXML(xml, root) || root.GetChildren().empty()) return FALSE;
    // Rich edit accepts any valid root that has children; otherwise there must be at least one
    // Text child.
    if (m_richEdit) return TRUE;
    for (const CXMLNode& child : root.GetChildren())
        if (child.GetName() == L"Text") return TRUE;
    return FALSE;
}

void CVelourEditViewImpl::SaveAs() {
    const std::wstring path = GetSelectedImage();
    if (path.empty()) return;
    CVelourPicSaveAsDialog dialog(path);
    // Anything other than a result of 1, or an empty file name, ends the call without saving.
    if (dialog.DoModal(OwnerWindow()) != 1 || dialog.GetFile().empty()) return;
    std::wstring failure;
    if (VelourUI::SaveAsImage(path, dialog.GetFile(), &failure)) return;
    CVelourDialog* owner = m_pView != nullptr ? m_pView->GetOwner() : nullptr;
    if (owner == nullptr) return;
    int checkState = 0;
    std::wstring editText, editTips;
    // When saving fails, the failure text is shown in a message box from the owner dialog.
    owner->MsgBox(failure, L"", 0, L"", L"", L"", checkState, editText, editTips, 0, 0);
}

// ---- Drag of a selection. ----

CRect CVelourEditViewImpl::GetDropSourceRect() {
    CRect bounds;
    if (m_pView == nullptr) return bounds;
    const ScrollInfo v = m_pView->GetScrollInfo(TRUE);
    const ScrollInfo h = m_pView->GetScrollInfo(FALSE);
    const CRect client = m_pView->GetClientRect();
    // Bounds start as the first visible selected object's rectangle and then grow to a union; with
    // none, the result is an empty CRect.
    bool any = false;
    for (const CVelourEditObject* object : m_vecObject) {
        if (!object->IsSelected() || object->GetVisibleState(client, v, h) == 0) continue;
        CRect r = object->GetRect();
        // Moved into view coordinates. Example: content rect top 300 with vertical scroll 250
        // gives top 50.
        r.OffsetRect(-h.nPos, -v.nPos);
        if (!any) {
            bounds = r;
            any = true;
        } else {
            bounds.left = std::min(bounds.left, r.left);
            bounds.top = std::min(bounds.top, r.top);
            bounds.right = std::max(bounds.right, r.right);
            bounds.bottom = std::max(bounds.bottom, r.bottom);
        }
    }
    return bounds;
}

void CVelourEditViewImpl::DrawDropSource(HDC hdc) {
    if (m_pView == nullptr) return;
    const ScrollInfo v = m_pView->GetScrollInfo(TRUE);
    const ScrollInfo h = m_pView->GetScrollInfo(FALSE);
    const CRect client = m_pView->GetClientRect();
    for (CVelourEditObject* object : m_vecObject) {
        if (!object->IsSelected() || object->GetVisibleState(client, v, h) == 0) continue;
        // Each visible selected object gets a highlight fill and is then drawn over it.
        CPaintHelper::FillRect(hdc, object->GetRect(), plat::Color(255, 51, 153, 255), 0, 15);
        object->Draw(hdc);
    }
}

// The caret follows the drop point; the index is not snapped to a caret stop.
void CVelourEditViewImpl::HandleDragMouseMove(const CPoint& point) { SetCaretPos(GetIndexFromPoint(point)); }

}  // namespace UI
