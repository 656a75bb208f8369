// Drag and drop: the data a drag carries, drop-target registration, and the
// drag loop of the headless backend, driven by queued input.
#include "plat/dnd.h"

#include <algorithm>
#include <deque>
#include <map>
#include <string>

#include "dnd_internal.h"
#include "plat/text.h"
#include "plat/user.h"

namespace plat {

using clip::Item;

// Canonicalizes the format first. A missing item (the builder gave nothing) reports false. A
// format already present keeps its first data and still reports true, so a second SetText for the
// same format changes nothing.
bool DragData::Impl::Add(UINT format, std::optional<Item> item) {
    if (!item) return false;
    format = clip::Canonical(format);
    if (content.Find(format)) return true;  // the first data of a format stays
    content.Put(format, std::move(*item));
    return true;
}

// The local content is looked at first. Another program's data is fetched only when fetch is set,
// the format is offered and it has not been asked for before. The pointer returned is into content
// after the Put.
const Item* DragData::Impl::Find(UINT format) {
    format = clip::Canonical(format);
    if (const Item* item = content.Find(format)) return item;
    if (!fetch || std::find(offered.begin(), offered.end(), format) == offered.end() ||
        std::find(fetched.begin(), fetched.end(), format) != fetched.end())
        return nullptr;
    // Recorded before fetch runs, so a failed read is never retried, and Has reports false for it
    // from then on.
    fetched.push_back(format);
    std::optional<Item> item = fetch(format);
    if (!item) return nullptr;
    content.Put(format, std::move(*item));
    return content.Find(format);
}

DragData::DragData() : impl_(std::make_unique<Impl>()) {}
DragData::~DragData() = default;
// Deep copy: offered, fetched and the fetch function travel with the data, so a copy can still
// read another program's formats.
DragData::DragData(const DragData& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
DragData& DragData::operator=(const DragData& other) {
    if (this != &other) *impl_ = *other.impl_;
    return *this;
}

bool DragData::SetText(UINT format, std::wstring_view text) { return impl_->Add(format, clip::TextItem(format, text)); }

bool DragData::SetData(UINT format, const void* data, size_t size) {
    return impl_->Add(format, clip::BytesItem(format, data, size));
}

bool DragData::SetBitmap(HBITMAP bitmap) { return impl_->Add(CF_BITMAP, clip::BitmapItem(bitmap)); }

bool DragData::SetFiles(const std::vector<std::wstring>& paths) {
    return impl_->Add(CF_HDROP, clip::FilesItem(paths));
}

// For another program's drag, the formats are listed in offered order, minus those whose read
// failed. Otherwise they come in the order content.items holds them.
std::vector<UINT> DragData::Formats() const {
    std::vector<UINT> formats;
    if (impl_->fetch) {
        for (UINT f : impl_->offered)
            if (Has(f)) formats.push_back(f);
        return formats;
    }
    for (const auto& [f, item] : impl_->content.items) formats.push_back(f);
    return formats;
}

bool DragData::Has(UINT format) const {
    // Another program's formats count as there until a read fails.
    format = clip::Canonical(format);
    if (impl_->content.Find(format)) return true;
    const auto& o = impl_->offered;
    const auto& f = impl_->fetched;
    return impl_->fetch && std::find(o.begin(), o.end(), format) != o.end() &&
           std::find(f.begin(), f.end(), format) == f.end();
}

std::optional<std::wstring> DragData::GetText(UINT format) const {
    const Item* item = impl_->Find(format);
    return item ? clip::TextOf(format, *item) : std::nullopt;
}

std::optional<std::vector<uint8_t>> DragData::GetData(UINT format) const {
    // Only registered formats are handed out as raw bytes; standard formats return nothing here
    // even when present.
    if (!clip::IsRegistered(format)) return std::nullopt;
    const Item* item = impl_->Find(format);
    if (!item) return std::nullopt;
    return item->bytes;
}

HBITMAP DragData::GetBitmap() const {
    const Item* item = impl_->Find(CF_BITMAP);
    return item ? clip::BitmapOf(*item) : nullptr;
}

std::optional<std::vector<std::wstring>> DragData::GetFiles() const {
    const Item* item = impl_->Find(CF_HDROP);
    if (!item) return std::nullopt;
    return item->files;
}

namespace {

std::map<HWND, DropTarget*>& Targets() {
    static auto* targets = new std::map<HWND, DropTarget*>();  // lives until exit
    return *targets;
}

std::deque<headless::DragInput>& Input() {
    static auto* input = new std::deque<headless::DragInput>();
    return *input;
}

}  // namespace

namespace dnd {

DropTarget* TargetOf(HWND window) {
    if (!window) return nullptr;
    auto it = Targets().find(window);
    return it == Targets().end() ? nullptr : it->second;
}

}  // namespace dnd

// Fails for a null window or target, or a window already registered; a second registration never
// replaces the first. The desktop backend is also told, so the window becomes XDND-aware.
BOOL RegisterDragDrop(HWND window, DropTarget* target) {
    if (!window || !target) return FALSE;
    if (!Targets().emplace(window, target).second) return FALSE;
    if (dnd::Live()) dnd::LiveRegistered(window);
    return TRUE;
}

// FALSE when the window had no target.
BOOL RevokeDragDrop(HWND window) { return Targets().erase(window) ? TRUE : FALSE; }

// The desktop backend runs its own loop. Otherwise only the headless backend drives a drag, from
// queued input; any other backend returns the default outcome at once.
DragOutcome DoDragDrop(const DragData& data, DropSource& source, DWORD allowed) {
    if (dnd::Live()) return dnd::LiveDoDragDrop(data, source, allowed);
    DragOutcome outcome;
    if (std::string(GetBackendName()) != "headless") return outcome;
    HWND over;
    DropTarget* target = nullptr;
    DWORD effect = DROPEFFECT_NONE;
    // A target revoked during the drag may be gone: it hears nothing more.
    auto registered = [&] { return target && dnd::TargetOf(over) == target; };
    auto leave = [&] {
        if (registered()) target->DragLeave();
        target = nullptr;
        effect = DROPEFFECT_NONE;
    };
    std::deque<headless::DragInput>& input = Input();
    while (!input.empty()) {
        // Copied before the pop, since front() would dangle after it.
        const headless::DragInput step = input.front();
        input.pop_front();
        switch (source.QueryContinueDrag(step.escape, step.keyState)) {
        case DropSource::Step::Cancel:
            leave();
            outcome.result = DragResult::Cancelled;
            return outcome;
        case DropSource::Step::Drop:
            outcome.result = DragResult::Dropped;
            // A drop reaches the target only if it is still registered and its last answer allowed
            // something; otherwise it hears DragLeave. The answer is masked by allowed: COPY|MOVE
            // against allowed COPY gives COPY.
            if (registered() && effect != DROPEFFECT_NONE) {
                outcome.effect = target->Drop(data, step.keyState, step.screen, allowed) & allowed;
                target = nullptr;
            } else {
                leave();
            }
            return outcome;
        case DropSource::Step::Continue:
            break;
        }
        // Targets can register and revoke during the drag: look again each step.
        DropTarget* now = dnd::TargetOf(step.over);
        // A new window or a different target means leave, then enter. Leave resets the effect, so
        // with no target under the point the effect stays DROPEFFECT_NONE.
        if (step.over != over || now != target) {
            leave();
            over = step.over;
            target = now;
            if (target) effect = target->DragEnter(data, step.keyState, step.screen, allowed) & allowed;
        } else if (target) {
            effect = target->DragOver(step.keyState, step.screen, allowed) & allowed;
        }
        // Feedback is given every step, even over no target.
        source.GiveFeedback(effect);
    }
    // The queue ran dry before the source chose Drop or Cancel.
    leave();  // the hand went away without dropping
    outcome.result = DragResult::Cancelled;
    return outcome;
}

// The order of names is the order the drag offers them. The drop-effect format and unregistered
// formats give an empty list, so they are never offered in a drag.
std::vector<std::string> DragTargetsOf(UINT format) {
    format = clip::Canonical(format);
    if (format == CF_UNICODETEXT) return {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};
    if (format == CF_BITMAP) return {"image/png"};
    if (format == CF_HDROP) return {"text/uri-list"};
    if (format == clip::HtmlFormat()) return {"text/html"};
    if (format == clip::DropEffectFormat() || !clip::IsRegistered(format)) return {};
    return {"application/x-velour-format." + WideToUtf8(GetClipboardFormatName(format))};
}

}  // namespace plat

namespace plat::headless {

// Steps append after any still queued. The next headless DoDragDrop consumes them, and steps left
// after its drop or cancel wait for the drag after it.
void QueueDragInput(std::vector<DragInput> steps) {
    for (DragInput& s : steps) Input().push_back(s);
}

}  // namespace plat::headless
