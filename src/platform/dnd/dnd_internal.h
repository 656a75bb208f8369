// Drag data inside the platform layer: the formats a drag carries, and for a
// drag of another program the formats it offers, fetched when first read.
#pragma once

#include <functional>

#include "clipboard/clipboard_internal.h"
#include "plat/dnd.h"

namespace plat {

struct DragData::Impl {
    clip::Content content;
    // Another program's drag: the (canonical) formats it offers, and how to
    // fetch one (nothing once the drag is over or the data was refused).
    std::vector<UINT> offered;
    std::function<std::optional<clip::Item>(UINT)> fetch;
    std::vector<UINT> fetched;  // asked once, whatever the answer

    bool Add(UINT format, std::optional<clip::Item> item);
    const clip::Item* Find(UINT format);
};

struct DragDataAccess {
    static DragData::Impl& Of(const DragData& data) { return *data.impl_; }
};

}  // namespace plat

namespace plat::dnd {

DropTarget* TargetOf(HWND window);

// The desktop's drag and drop (gtk_dnd.cpp). Live() is false where windows
// are not on a desktop; the rest needs it.
bool Live();
void LiveRegistered(HWND window);
DragOutcome LiveDoDragDrop(const DragData& data, DropSource& source, DWORD allowed);

}  // namespace plat::dnd
