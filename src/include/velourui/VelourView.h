// The base of every view: for now only what message dispatch needs of it
// (identity, its class's handler table, the parent link and the registry of
// live views). The rest of the view joins this class as it is built.
#pragma once

#include "plat/types.h"
#include "velourui/VelourMsgMap.h"

#include <cstdint>
#include <string>

namespace UI {

class CVelourView {
public:
    // Stores the parent (may be null) and registers the view as live.
    explicit CVelourView(CVelourView* parent = nullptr);
    virtual ~CVelourView();

    CVelourView(const CVelourView&) = delete;
    CVelourView& operator=(const CVelourView&) = delete;

    // The class name with its leading "C".
    virtual std::wstring GetClassNameW() const { return L"CVelourView"; }
    // The handler table of the view's class; subclasses with handlers of
    // their own return theirs (VELOUR_DECLARE_MESSAGE_MAP).
    virtual CVelourMsgMap* GetMessageMap() { return &messageMap; }

    virtual void SetId(int32_t id) { m_id = id; }
    virtual int32_t GetId() const { return m_id; }

    // The owner dialog: the parent's owner, null without a parent.
    virtual CVelourView* GetOwner();
    virtual void SetParent(CVelourView* parent) { m_pParent = parent; }
    virtual CVelourView* GetParent() const { return m_pParent; }

    // Whether a pointer-sized value (a message parameter) is the address of
    // a view that exists now. Nothing is dereferenced to answer.
    static bool IsLiveView(const void* p);
    // The live view at that address, or null.
    static CVelourView* FromParam(LPARAM p);

    // Empty and without base: the root of every chain.
    static CVelourMsgMap messageMap;

protected:
    int32_t m_id = 0;
    CVelourView* m_pParent = nullptr;
};

}  // namespace UI
