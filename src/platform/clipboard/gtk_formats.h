// Formats as X11 selection targets, for the clipboard and for drag and drop:
// what a content offers, how a request for one target is answered, which
// target to ask another program for, and how its answer is checked.
//
// Text is the usual text targets, images the image targets, files
// "text/uri-list" (and "x-special/gnome-copied-files", whose first line,
// "copy" or "cut", carries the drop effect), "HTML Format" "text/html", and
// every other registered format a target of its own name.
//
// Internal: included only by sources that use GTK already.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "clipboard_internal.h"

namespace plat::clip {

// Infos of the target lists; registered formats use their own number
// (0xC000 and up).
enum : guint { kInfoText = 1, kInfoImage = 2, kInfoUris = 3, kInfoGnomeFiles = 4 };

inline constexpr char kUriListTarget[] = "text/uri-list";
inline constexpr char kGnomeFilesTarget[] = "x-special/gnome-copied-files";
inline constexpr char kHtmlTarget[] = "text/html";
inline constexpr char kFormatTargetPrefix[] = "application/x-velour-format.";

std::string AtomName(GdkAtom atom);

// The clipboard's targets for a content (the caller frees the list).
GtkTargetList* ClipboardTargets(const Content& content);
// A drag's targets: the names plat::DragTargetsOf gives, in that order.
GtkTargetList* DragTargets(const Content& content);
// Answers a request for a target of those lists.
void FillSelection(const Content& content, GtkSelectionData* sel, guint info);

// Whether another program's targets carry a (canonical) format.
bool Offers(const std::vector<GdkAtom>& targets, UINT format);
// The formats they carry that this process knows, the common ones first.
std::vector<UINT> OfferedFormats(const std::vector<GdkAtom>& targets);
// The target to ask for a format's data; GDK_NONE when none carries it.
GdkAtom TargetFor(const std::vector<GdkAtom>& targets, UINT format);
// A format's item from what the target answered (type and bit size as the
// owner gave them). Nothing when the data is too large, an image is too
// large or broken, or the bytes do not fit the format. File lists keep only
// local file: addresses.
std::optional<Item> ItemFromTarget(UINT format, GdkAtom target, GdkAtom type, int bits, const uint8_t* data,
                                   size_t size);

// What another program answered for one target.
struct Received {
    GdkAtom type = GDK_NONE;
    int bits = 8;
    std::vector<uint8_t> bytes;  // 32-bit items as 4 little-endian bytes each
};
// Asks a selection's owner for a target and runs the main loop until the
// data is in, the owner refused, or it went quiet for a while. Nothing
// larger than kMaxDataBytes is taken: a transfer in parts is given up as
// soon as it announces or reaches more. Each request has a window of its
// own, so a transfer given up on cannot mix into the next.
std::optional<Received> ConvertSelection(GdkAtom selection, GdkAtom target, guint32 time);

// A local file's path, or nothing for other addresses.
std::optional<std::wstring> FromUri(const std::string& uri);

}  // namespace plat::clip
