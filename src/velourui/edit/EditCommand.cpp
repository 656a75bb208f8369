// Edit commands and the undo and redo lists.
#include "velourui/EditCommand.h"

#include "velourui/EditObjects.h"
#include "velourui/EditViewImpl.h"
#include "velourui/RedrawLock.h"
#include "velourui/VelourScrollView.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace UI {

namespace {

// Index of the object in the content; -1 when it is not there.
int32_t IndexOf(const CVelourEditViewImpl* context, const CVelourEditObject* object) {
    // A linear search by pointer identity, so its cost grows with the content.
    const auto& objects = context->GetAllEditObject();
    auto it = std::find(objects.begin(), objects.end(), object);
    return it == objects.end() ? -1 : static_cast<int32_t>(it - objects.begin());
}

// Where the range after an anchor begins: just after it, 0 without one, and
// the end of the content when the anchor is no longer there.
int32_t IndexAfterAnchor(const CVelourEditViewImpl* context, const CVelourEditObject* anchor) {
    // With no anchor the range starts at the beginning. A vanished anchor sends reinsertion to the
    // end.
    if (anchor == nullptr) return 0;
    int32_t i = IndexOf(context, anchor);
    if (i < 0) return static_cast<int32_t>(context->GetAllEditObject().size());
    return i + 1;
}

}  // namespace

size_t EditUtf16Length(const std::wstring& text) {
    size_t n = 0;
    // Each code unit above 0xFFFF counts as two, every other as one.
    for (wchar_t c : text) n += (static_cast<uint32_t>(c) > 0xFFFF) ? 2 : 1;
    return n;
}

BOOL IsEmojiPrefix(const std::wstring& s) {
    if (s.size() != 2) return FALSE;
    return s[1] == 0x20E3 ? TRUE : FALSE;
}

// The objects in m_listObject always sit right after m_pAnchor. Removing takes that many objects
// from there, and restoring puts them back there. For example, anchor at index 4 with 3 objects
// removes 5..7 and leaves the caret at 5. The optional lock covers the whole edit when a view
// exists.
void CEditCommand::ApplyUndoRedo(CVelourEditViewImpl* context, BOOL remove) {
    if (context == nullptr || m_listObject.empty()) return;
    std::optional<CRedrawLock> lock;
    if (context->GetEditView() != nullptr) lock.emplace(context->GetEditView());
    if (remove) {
        // With the anchor gone the removal would take unrelated objects.
        if (m_pAnchor != nullptr && IndexOf(context, m_pAnchor) < 0) {
            context->Refresh();
            return;
        }
        // Taken after the anchor check, so the anchor is known to be present.
        int32_t i = IndexAfterAnchor(context, m_pAnchor);
        int32_t n = static_cast<int32_t>(m_listObject.size());
        context->RemoveRange(i, i + n - 1);
        context->SetCaretPos(i);
    } else {
        // The caret goes just past the anchor before each object is handed to InsertObject in
        // stored order.
        context->SetCaretPos(IndexAfterAnchor(context, m_pAnchor));
        for (CVelourEditObject* object : m_listObject) context->InsertObject(object);
        context->NotifyTextChange();
    }
    context->Refresh();
}

// ---- Delete. ----

CEditDeleteCommand::CEditDeleteCommand(int32_t first, int32_t last) : m_first(first), m_last(last) {}

void CEditDeleteCommand::Execute(CVelourEditViewImpl* context) {
    if (context == nullptr) return;
    if (!context->IsReadOnly()) {
        // The object before the deleted range is remembered so that undo and redo can find the
        // range again by identity, since indices shift.
        m_pAnchor = m_first > 0 ? context->GetEditObject(m_first - 1) : nullptr;
        // Objects are recorded only for an editable field. Collection stops at the first missing
        // index, while RemoveRange still gets the requested bounds.
        for (int32_t i = std::max(m_first, 0); i <= m_last; ++i) {
            CVelourEditObject* object = context->GetEditObject(i);
            if (object == nullptr) break;
            m_listObject.push_back(object);
        }
    }
    context->RemoveRange(m_first, m_last);
}

// Undoing a delete restores the objects, and redoing removes them again.
void CEditDeleteCommand::Undo(CVelourEditViewImpl* context) { ApplyUndoRedo(context, FALSE); }

void CEditDeleteCommand::Redo(CVelourEditViewImpl* context) { ApplyUndoRedo(context, TRUE); }

// ---- Insert. ----

void CEditInsertCommand::Execute(CVelourEditViewImpl* context) {
    if (context == nullptr || context->IsReadOnly()) return;
    // A selection is deleted first. That step is reversed separately in Undo and Redo.
    if (context->IsSelected()) {
        context->Delete();
        m_deletedSelection = TRUE;
    }
    int32_t caret = context->GetCaretPos();
    // The anchor is read after the selection delete, so it reflects the content the inserted
    // objects will follow.
    m_pAnchor = caret > 0 ? context->GetEditObject(caret - 1) : nullptr;
}

void CEditInsertCommand::InsertOne(CVelourEditViewImpl* context, CVelourEditObject* object) {
    context->InsertObject(object);
    // Objects inserted while read-only are not recorded, so undo has nothing of theirs to remove.
    if (!context->IsReadOnly()) m_listObject.push_back(object);
}

// The inserted objects go first and the selection delete is stepped back after, the reverse of
// Execute's order. Redo replays the same steps in forward order.
void CEditInsertCommand::Undo(CVelourEditViewImpl* context) {
    ApplyUndoRedo(context, TRUE);
    if (m_deletedSelection && context != nullptr) context->Undo();
}

void CEditInsertCommand::Redo(CVelourEditViewImpl* context) {
    if (m_deletedSelection && context != nullptr) context->Redo();
    ApplyUndoRedo(context, FALSE);
}

CEditInsertTextCommand::CEditInsertTextCommand(std::wstring text, BOOL highlight, const std::wstring& fontStyle,
                                               const std::wstring& fontColor)
    : m_text(std::move(text)), m_fontStyle(fontStyle), m_fontColor(fontColor), m_highlight(highlight) {
    // Normalised where it stands: the result is never longer.
    size_t out = 0;
    // CR and CRLF both become one LF, written over the same buffer; out never passes i. For
    // example, "a\r\nb\rc" becomes "a\nb\nc".
    for (size_t i = 0; i < m_text.size(); ++i) {
        if (m_text[i] == L'\r') {
            m_text[out++] = L'\n';
            if (i + 1 < m_text.size() && m_text[i + 1] == L'\n') ++i;
        } else {
            m_text[out++] = m_text[i];
        }
    }
    m_text.resize(out);
}

void CEditInsertTextCommand::Execute(CVelourEditViewImpl* context) {
    if (context == nullptr) return;
    CEditInsertCommand::Execute(context);
    // The limit counts UTF-16 units but never cuts a character in two.
    const uint32_t limit = static_cast<uint32_t>(context->GetLimit());
    // A limit of 0 means no limit.
    if (limit != 0) {
        const size_t have = EditUtf16Length(context->GetText());
        if (have + EditUtf16Length(m_text) > limit) {
            // Whole characters are kept while they fit. For example, limit 10, existing 8 and
            // "abcd" gives room 2 and keeps "ab"; room 0 or less keeps nothing.
            int64_t room = static_cast<int64_t>(limit) - static_cast<int64_t>(have);
            size_t keep = 0;
            int64_t used = 0;
            while (keep < m_text.size()) {
                int64_t unit = static_cast<uint32_t>(m_text[keep]) > 0xFFFF ? 2 : 1;
                if (used + unit > room) break;
                used += unit;
                ++keep;
            }
            m_text.resize(room > 0 ? keep : 0);
        }
    }
    context->ReserveObjects(m_text.size());
    if (!context->IsReadOnly()) m_listObject.reserve(m_listObject.size() + m_text.size());
    size_t pos = 0;
    while (pos < m_text.size()) {
        const wchar_t u = m_text[pos];
        CVelourEditObject* object = nullptr;
        size_t taken = 1;
        // Each character becomes its own object: line breaks and tabs get dedicated types, and
        // tabs are sized at once.
        if (u == L'\n') {
            object = new CEditNewLineObject(context);
        } else if (u == L'\t') {
            object = new CEditTabKeyObject(context);
            object->UpdateSize();
        } else {
            std::wstring piece(1, u);
            // A two-character pair accepted by IsEmojiPrefix becomes one text object, and both
            // characters are consumed.
            if (pos + 1 < m_text.size() && IsEmojiPrefix(m_text.substr(pos, 2))) {
                piece = m_text.substr(pos, 2);
                taken = 2;
            }
            object = new CEditTextObject(context, piece, m_highlight, m_fontStyle, m_fontColor);
        }
        InsertOne(context, object);
        pos += taken;
    }
    // The text is dropped after execution; redo works only from m_listObject.
    m_text.clear();
    context->NotifyTextChange();
}

CEditInsertHyperlinkCommand::CEditInsertHyperlinkCommand(const std::wstring& text, UINT id, BOOL highlight,
                                                         const std::wstring& fontStyle,
                                                         const std::wstring& fontColor)
    : m_text(text), m_fontStyle(fontStyle), m_fontColor(fontColor), m_id(id), m_highlight(highlight) {}

void CEditInsertHyperlinkCommand::Execute(CVelourEditViewImpl* context) {
    if (context == nullptr) return;
    CEditInsertCommand::Execute(context);
    // One object per character, each also carrying the full text and the id.
    for (wchar_t c : m_text)
        InsertOne(context, new CEditHyperlinkObject(context, std::wstring(1, c), m_text, m_id, m_highlight,
                                                    m_fontStyle, m_fontColor));
    context->NotifyTextChange();
}

CEditInsertImageCommand::CEditInsertImageCommand(const std::wstring& path, BOOL clickable)
    : m_path(path), m_clickable(clickable) {}

void CEditInsertImageCommand::Execute(CVelourEditViewImpl* context) {
    if (context == nullptr) return;
    CEditInsertCommand::Execute(context);
    InsertOne(context, new CEditImageObject(context, m_path, m_clickable));
    context->NotifyTextChange();
}

CEditInsertViewCommand::CEditInsertViewCommand(CVelourView* view) : m_pView(view) {}

void CEditInsertViewCommand::Execute(CVelourEditViewImpl* context) {
    if (context == nullptr) return;
    CEditInsertCommand::Execute(context);
    InsertOne(context, new CEditViewObject(context, m_pView));
    // The view pointer is cleared once it has been given to the new object, so the command no
    // longer refers to it.
    m_pView = nullptr;
    context->NotifyTextChange();
}

void CEditInsertNewLineCommand::Execute(CVelourEditViewImpl* context) {
    if (context == nullptr) return;
    CEditInsertCommand::Execute(context);
    InsertOne(context, new CEditNewLineObject(context));
    context->NotifyTextChange();
}

// ---- Manager. ----

CEditCommandManager::CEditCommandManager(CVelourEditViewImpl* context) : m_pContext(context) {}

CEditCommandManager::~CEditCommandManager() { Clear(); }

// A new command is executed and recorded, then the redo list is dropped, because those commands
// followed the state just replaced.
void CEditCommandManager::Execute(CEditCommand* command) {
    if (command == nullptr) return;
    command->Execute(m_pContext);
    m_listUndo.push_back(command);
    ClearRedo();
}

// Undo and redo move one command between the two lists, so each command lives in exactly one of
// them. The manager deletes them in Clear.
void CEditCommandManager::Undo() {
    if (m_listUndo.empty()) return;
    CEditCommand* command = m_listUndo.back();
    m_listUndo.pop_back();
    command->Undo(m_pContext);
    m_listRedo.push_back(command);
}

void CEditCommandManager::Redo() {
    if (m_listRedo.empty()) return;
    CEditCommand* command = m_listRedo.back();
    m_listRedo.pop_back();
    command->Redo(m_pContext);
    m_listUndo.push_back(command);
}

void CEditCommandManager::ClearUndo() {
    std::list<CEditCommand*> drop;
    // The member list is emptied before any command is deleted, so nothing reaches a half-cleared
    // list.
    drop.swap(m_listUndo);
    for (CEditCommand* c : drop) delete c;
}

void CEditCommandManager::ClearRedo() {
    std::list<CEditCommand*> drop;
    drop.swap(m_listRedo);
    for (CEditCommand* c : drop) delete c;
}

void CEditCommandManager::Clear() {
    ClearUndo();
    ClearRedo();
}

}  // namespace UI
