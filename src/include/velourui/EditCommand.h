// Every change to an edit view's content is a command: it remembers the
// objects it inserted or removed and the object before them, so that undo
// and redo move the very same objects out of and back into the content.
#pragma once

#include "plat/types.h"

#include <list>
#include <string>
#include <vector>

namespace UI {

class CVelourEditViewImpl;
class CVelourEditObject;
class CVelourView;

class CEditCommand {
public:
    CEditCommand() = default;
    virtual ~CEditCommand() = default;

    CEditCommand(const CEditCommand&) = delete;
    CEditCommand& operator=(const CEditCommand&) = delete;

    // ---- Virtual operations, in slot order. ----
    virtual void Execute(CVelourEditViewImpl* context) = 0;
    virtual void Undo(CVelourEditViewImpl* context) = 0;
    virtual void Redo(CVelourEditViewImpl* context) = 0;

    const std::vector<CVelourEditObject*>& GetObjects() const { return m_listObject; }
    CVelourEditObject* GetAnchor() const { return m_pAnchor; }

protected:
    // The shared body of undo and redo: removes the objects after the anchor
    // (remove TRUE) or puts them back after it (FALSE).
    void ApplyUndoRedo(CVelourEditViewImpl* context, BOOL remove);

    std::vector<CVelourEditObject*> m_listObject;
    CVelourEditObject* m_pAnchor = nullptr;
};

// Removes the objects first .. last (inclusive).
class CEditDeleteCommand : public CEditCommand {
public:
    CEditDeleteCommand(int32_t first, int32_t last);

    void Execute(CVelourEditViewImpl* context) override;
    void Undo(CVelourEditViewImpl* context) override;
    void Redo(CVelourEditViewImpl* context) override;

private:
    int32_t m_first;
    int32_t m_last;
};

// The first step of every insertion: an existing selection is deleted (its
// delete command lies just under this one on the undo list).
class CEditInsertCommand : public CEditCommand {
public:
    CEditInsertCommand() = default;

    void Execute(CVelourEditViewImpl* context) override;
    void Undo(CVelourEditViewImpl* context) override;
    void Redo(CVelourEditViewImpl* context) override;

protected:
    // Inserts at the caret and records the object unless read-only.
    void InsertOne(CVelourEditViewImpl* context, CVelourEditObject* object);

    BOOL m_deletedSelection = FALSE;
};

class CEditInsertTextCommand : public CEditInsertCommand {
public:
    // Line breaks are normalised here: CR LF and lone CR become LF. The
    // text is taken over, not copied: a paste may be megabytes.
    CEditInsertTextCommand(std::wstring text, BOOL highlight, const std::wstring& fontStyle,
                           const std::wstring& fontColor);

    void Execute(CVelourEditViewImpl* context) override;

    const std::wstring& GetText() const { return m_text; }

private:
    std::wstring m_text;
    std::wstring m_fontStyle;
    std::wstring m_fontColor;
    BOOL m_highlight;
};

class CEditInsertHyperlinkCommand : public CEditInsertCommand {
public:
    CEditInsertHyperlinkCommand(const std::wstring& text, UINT id, BOOL highlight, const std::wstring& fontStyle,
                                const std::wstring& fontColor);

    void Execute(CVelourEditViewImpl* context) override;

private:
    std::wstring m_text;
    std::wstring m_fontStyle;
    std::wstring m_fontColor;
    UINT m_id;
    BOOL m_highlight;
};

class CEditInsertImageCommand : public CEditInsertCommand {
public:
    CEditInsertImageCommand(const std::wstring& path, BOOL clickable);

    void Execute(CVelourEditViewImpl* context) override;

private:
    std::wstring m_path;
    BOOL m_clickable;
};

class CEditInsertViewCommand : public CEditInsertCommand {
public:
    explicit CEditInsertViewCommand(CVelourView* view);

    void Execute(CVelourEditViewImpl* context) override;

private:
    CVelourView* m_pView;
};

class CEditInsertNewLineCommand : public CEditInsertCommand {
public:
    CEditInsertNewLineCommand() = default;

    void Execute(CVelourEditViewImpl* context) override;
};

// A character and the one after it that make one object: a character
// followed by the combining enclosing keycap U+20E3. (Characters outside
// the basic plane are single code points here and always one object.)
BOOL IsEmojiPrefix(const std::wstring& s);

// Length of a text in UTF-16 units, the unit the edit limit counts in.
size_t EditUtf16Length(const std::wstring& text);

class CEditCommandManager {
public:
    explicit CEditCommandManager(CVelourEditViewImpl* context);
    ~CEditCommandManager();

    CEditCommandManager(const CEditCommandManager&) = delete;
    CEditCommandManager& operator=(const CEditCommandManager&) = delete;

    // Runs the command and takes it over: it goes on the undo list and the
    // redo list is emptied.
    void Execute(CEditCommand* command);
    void Undo();
    void Redo();
    void ClearUndo();
    void ClearRedo();
    void Clear();

    size_t GetUndoCount() const { return m_listUndo.size(); }
    size_t GetRedoCount() const { return m_listRedo.size(); }

private:
    CVelourEditViewImpl* m_pContext;
    std::list<CEditCommand*> m_listRedo;
    std::list<CEditCommand*> m_listUndo;
};

}  // namespace UI
