// The drop source: when a drag goes on, drops or is cancelled.
#include <gtest/gtest.h>

#include "plat/clipboard.h"
#include "plat/messages.h"
#include "velourui/DropSource.h"
#include "velourui/VelourView.h"

namespace UI {
namespace {

// Runs each case against one source. Only an escape flag of exactly TRUE cancels, whatever buttons
// are held. Otherwise a missing left button drops, even with the right button held, and a held
// left button keeps the drag going.
TEST(DropSource, EscapeCancelsAndReleasingTheButtonDrops) {
    CVelourView view;
    auto* source = new CDropSource(&view, POINT{3, 4});
    struct Case {
        BOOL escape;
        DWORD keys;
        HRESULT expected;
    } cases[] = {
        {TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL},
        {TRUE, 0, DRAGDROP_S_CANCEL},
        {FALSE, 0, DRAGDROP_S_DROP},
        {FALSE, MK_RBUTTON, DRAGDROP_S_DROP},
        {FALSE, MK_LBUTTON, S_OK},
        {FALSE, MK_LBUTTON | MK_SHIFT, S_OK},
        {2, MK_LBUTTON, S_OK},  // only exactly TRUE means Escape
    };
    for (const Case& c : cases)
        EXPECT_EQ(source->QueryContinueDrag(c.escape, c.keys), c.expected) << c.escape << " " << c.keys;
    // Feedback never sets its own cursor; it asks for the default cursors.
    EXPECT_EQ(source->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);

    void* asked = nullptr;
    // Asking for IDropSource returns the same object. Any other interface is refused, and the out
    // pointer is set to null.
    EXPECT_EQ(source->QueryInterface(IID_IDropSource, &asked), S_OK);
    EXPECT_EQ(asked, static_cast<IDropSource*>(source));
    EXPECT_EQ(source->QueryInterface(IID_IDataObject, &asked), E_NOINTERFACE);
    EXPECT_EQ(asked, nullptr);
    // The successful QueryInterface added one reference, so two releases are needed to reach zero.
    EXPECT_EQ(source->Release(), 1u);
    EXPECT_EQ(source->Release(), 0u);
}

}  // namespace
}  // namespace UI
