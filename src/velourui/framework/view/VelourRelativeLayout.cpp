/*
 * Places each child from relative rules, which tie its edges to siblings or to the parent's client
 * rect, with -1 marking an edge no rule set. GetRelativeRect turns a child's rules into such a
 * rect. SetRect then fills the unset edges from the child's layout size, centring on any axis
 * where both edges are unset, and passes the finished rect down to the child.
 */
#include "velourui/VelourRelativeLayout.h"

#include "plat/debug.h"
#include "velourui/VelourFactory.h"

namespace UI {

namespace {
struct Registration {
    Registration() {
        CVelourFactory::GetInstance()->Register("CVelourRelativeLayout", &CVelourRelativeLayout::Create);
    }
} s_registration;

// Halves toward zero, as the centring rules ask.
int32_t Centre(int64_t low, int64_t high, int64_t size) {
    // Summed in 64 bits so large coordinates cannot overflow. Example: Centre(0, 101, 20) = 81 / 2
    // = 40, and Centre(-5, 0, 2) = -7 / 2 = -3.
    return static_cast<int32_t>((low + high - size) / 2);
}
}  // namespace

CVelourRelativeLayout::CVelourRelativeLayout(CVelourView* parent) : CVelourLayout(parent) {}

CVelourView* CVelourRelativeLayout::Create(CVelourView* parent) {
    return new CVelourRelativeLayout(parent);
}

std::wstring CVelourRelativeLayout::GetClassNameW() const { return L"CVelourRelativeLayout"; }

void CVelourRelativeLayout::SetRect(const CRect& rect) {
    CVelourView::SetRect(rect);
    // By index: a child's SetRect may change the list under the walk.
    ViewList& children = GetAllChild();
    // Sibling rules read the sibling's current rect. A sibling earlier in the list is already
    // placed in this pass; a later one still has its previous rect.
    for (size_t i = 0; i < children.size(); ++i) {
        CVelourView* child = children[i];
        const CRect client = GetClientRect();
        // A child that fills both axes takes the whole client rect and its rules are not read.
        if (child->GetLayoutWidth() == FillParent && child->GetLayoutHeight() == FillParent) {
            child->SetRect(client);
            continue;
        }
        CRect r = GetRelativeRect(child);
        // -1 is the unset mark, so an edge that a rule puts at exactly -1 is also treated as unset
        // and recomputed.
        if (r.left == -1 || r.top == -1 || r.right == -1 || r.bottom == -1) {
            CSize size;
            // A width or height known from two set edges is passed in, and GetLayoutSize may
            // replace it.
            if (r.left != -1 && r.right != -1)
                size.cx = r.right - r.left;
            if (r.top != -1 && r.bottom != -1)
                size.cy = r.bottom - r.top;
            child->GetLayoutSize(size);
            // Example: client 0..200 and width 50 with no horizontal rule gives left = Centre(0,
            // 200, 50) = 75 and right = 125. With only left = 10 set, right becomes 60.
            if (r.left == -1 && r.right == -1) {
                r.left = Centre(client.left, client.right, size.cx);
                r.right = r.left + size.cx;
            } else if (r.left == -1) {
                r.left = r.right - size.cx;
            } else if (r.right == -1) {
                r.right = r.left + size.cx;
            }
            if (r.top == -1 && r.bottom == -1) {
                r.top = Centre(client.top, client.bottom, size.cy);
                r.bottom = r.top + size.cy;
            } else if (r.top == -1) {
                r.top = r.bottom - size.cy;
            } else if (r.bottom == -1) {
                r.bottom = r.top + size.cy;
            }
        }
        child->SetRect(r);
    }
}

CRect CVelourRelativeLayout::GetRelativeRect(CVelourView* child) {
    CRect r(-1, -1, -1, -1);
    if (!child)
        return r;
    CVelourView* parent = child->GetParent();
    if (!parent) {
        VELOUR_ASSERT(false);
        return r;
    }
    const CRect client = parent->GetClientRect();
    for (const auto& [kind, rule] : child->GetLayoutRelative()) {
        const auto [id, offset] = rule;
        // Kinds up to AlignBottomOf are sibling rules and need a nonzero id; parent rules need id
        // 0. A mismatched rule asserts and is skipped. A later rule that sets an edge overwrites
        // an earlier one.
        const bool siblingKind = kind <= RelativeRuleType::AlignBottomOf;
        if (siblingKind != (id != 0)) {
            VELOUR_ASSERT(!"relative rule does not fit its id");
            continue;
        }
        if (siblingKind) {
            // GetChildById searches every level below the parent, not only direct children.
            CVelourView* sibling = parent->GetChildById(id);
            if (!sibling) {
                VELOUR_ASSERT(!"relative rule names no view");
                continue;
            }
            const CRect s = sibling->GetRect();
            switch (kind) {
                // To-rules put the edge offset beyond the sibling's facing edge. Align-rules add
                // offset to the sibling's same edge.
                case RelativeRuleType::ToLeftOf: r.right = s.left - offset; break;
                case RelativeRuleType::ToTopOf: r.bottom = s.top - offset; break;
                case RelativeRuleType::ToRightOf: r.left = s.right + offset; break;
                case RelativeRuleType::ToBottomOf: r.top = s.bottom + offset; break;
                case RelativeRuleType::AlignLeftOf: r.left = s.left + offset; break;
                case RelativeRuleType::AlignTopOf: r.top = s.top + offset; break;
                case RelativeRuleType::AlignRightOf: r.right = s.right + offset; break;
                case RelativeRuleType::AlignBottomOf: r.bottom = s.bottom + offset; break;
                default: break;
            }
            continue;
        }
        switch (kind) {
            // Parent offsets count inward from the client rect, so right and bottom subtract.
            case RelativeRuleType::AlignParentLeft: r.left = client.left + offset; break;
            case RelativeRuleType::AlignParentTop: r.top = client.top + offset; break;
            case RelativeRuleType::AlignParentRight: r.right = client.right - offset; break;
            case RelativeRuleType::AlignParentBottom: r.bottom = client.bottom - offset; break;
            // The centre rules set both edges on their axis from the child's layout size, then
            // shift them by offset.
            case RelativeRuleType::AlignParentHorizontalCenter: {
                CSize size;
                child->GetLayoutSize(size);
                r.left = Centre(client.left, client.right, size.cx) + offset;
                r.right = r.left + size.cx;
                break;
            }
            case RelativeRuleType::AlignParentVerticalCenter: {
                CSize size;
                child->GetLayoutSize(size);
                r.top = Centre(client.top, client.bottom, size.cy) + offset;
                r.bottom = r.top + size.cy;
                break;
            }
            default: break;
        }
    }
    return r;
}

}  // namespace UI
