// The desktop around the program: file, folder and colour dialogs, opening
// addresses and files with the desktop's handler, icons of files and file
// types, the user's special folders and a private temporary folder.
//
// Dialogs go through a provider: the desktop's (GTK 3) by default, a cancel-
// everything one when there is no display, or one a test installs
// (plat/shell_scripted.h).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/gdi.h"
#include "plat/types.h"

namespace plat {

// ---------------------------------------------------------------------------
// Dialogs

// One entry of a file dialog's type list. The pattern holds one or more
// wildcards separated by ";" ("*.jpg;*.jpeg"), matched without regard to
// case; "*.*" stands for every file. An item with a "/" is a content type
// ("application/x-executable"): files of that type or a subtype match, as
// the desktop tells them by their content.
struct FileFilter {
    std::wstring label;
    std::wstring pattern;
};

struct OpenFileDialogRequest {
    HWND owner;
    std::wstring title;
    std::vector<FileFilter> filters;
    bool multiple = false;  // more than one file may be chosen
};

struct SaveFileDialogRequest {
    HWND owner;
    std::wstring title;
    std::wstring folder;    // where the dialog starts; empty: the desktop's choice
    std::wstring fileName;  // the name proposed, without a folder
    std::vector<FileFilter> filters;
    size_t filter = 0;  // index of the filter shown first
    // Called when the user picks another filter, with its index and the name
    // typed so far; returns the name to show instead (or the same one).
    std::function<std::wstring(size_t filter, const std::wstring& name)> onFilterChange;
};

struct SaveFileDialogResult {
    std::wstring path;  // full path as chosen (the dialog confirmed overwriting)
    size_t filter = 0;  // index of the filter selected at the end
};

struct FolderDialogRequest {
    HWND owner;
    std::wstring title;
    std::wstring initialFolder;  // empty: the desktop's choice
};

struct ColorDialogRequest {
    HWND owner;
    std::wstring title;
    std::optional<COLORREF> initial;  // none: nothing preselected
    // The screen point of the dialog's top-left corner (kept on the
    // monitor); none: centred over the owner.
    std::optional<POINT> at;
    // Colours offered beside the chooser (the program keeps them for the run).
    std::array<COLORREF, 16> customColors{};
    // Where the provider puts the custom colours as the user left them, so
    // the program keeps them; null: nowhere.
    std::array<COLORREF, 16>* editedCustomColors = nullptr;
};

// Every function shows one modal dialog and returns nothing on cancel.
class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    // Full paths of existing files.
    virtual std::optional<std::vector<std::wstring>> OpenFiles(const OpenFileDialogRequest& request) = 0;
    virtual std::optional<SaveFileDialogResult> SaveFile(const SaveFileDialogRequest& request) = 0;
    // The full path of an existing folder.
    virtual std::optional<std::wstring> BrowseFolder(const FolderDialogRequest& request) = 0;
    // The colour chosen (alpha byte 0).
    virtual std::optional<COLORREF> ChooseColor(const ColorDialogRequest& request) = 0;
};

// The provider in use.
DialogProvider& GetDialogProvider();
// Installs a provider (the caller keeps it alive); null goes back to the
// default one.
void SetDialogProvider(DialogProvider* provider);
// Lets the window layer name the GtkWindow or GdkWindow (as void*) of an owner
// handle, so that dialogs sit on top of and centred over their owner. Without it, or
// when it returns null, dialogs are centred on the screen.
void SetDialogOwnerResolver(void* (*resolve)(HWND owner));

// ---------------------------------------------------------------------------
// Opening with the desktop's handler. No shell is involved and nothing else
// is tried: the result says whether a handler was started.

// Any address with a scheme ("https://...", "mailto:..."): callers decide
// which schemes they allow.
bool LaunchDefaultForUri(std::wstring_view uri);
// An existing file or folder, by its full path.
bool LaunchDefaultForFile(std::wstring_view path);

// ---------------------------------------------------------------------------
// Icons

// Names of the desktop's icons for a path, most specific first: for an
// existing file or folder what the file system says, otherwise what its
// name's type says. Empty when nothing is known.
std::vector<std::wstring> GetFileIconNames(std::wstring_view path);
// The icon of a path as a size x size 32-bit DIB section (premultiplied),
// owned by the caller. An existing ".ico" file is its own icon, a desktop
// entry has the icon it names (its program's); anything the
// icon theme lacks gets a plain drawn page (or folder). Null only for a size
// outside 1..256.
HBITMAP GetFileIcon(std::wstring_view path, int32_t size);
// The same for a file type, by extension ("txt" or ".txt").
HBITMAP GetFileTypeIcon(std::wstring_view extension, int32_t size);

// ---------------------------------------------------------------------------
// Folders

enum class SpecialFolder {
    Home,
    Desktop,
    Documents,
    Downloads,
    Pictures,
    Music,
    Videos,
    Config,  // $XDG_CONFIG_HOME
    Data,    // $XDG_DATA_HOME
    Cache,   // $XDG_CACHE_HOME
};
// The folder's full path without a trailing "/"; empty when the desktop does
// not name one.
std::wstring GetSpecialFolder(SpecialFolder folder);

// This process's private temporary folder with a trailing "/": made on first
// use with mkdtemp under $TMPDIR (else /tmp), mode 0700, so names inside it
// cannot be foreseen or taken by anyone else. Empty when it cannot be made.
// Removed when the process exits, if it is empty by then.
std::wstring GetUserTempFolder();
// A new empty file (mode 0600) in that folder with a name nobody could
// foresee, ending in the suffix; its full path, or empty on failure.
std::wstring CreateTempFile(std::wstring_view suffix = {});
// A new folder (mode 0700) in it; its full path without a trailing "/", or
// empty on failure.
std::wstring CreateTempFolder();

}  // namespace plat
