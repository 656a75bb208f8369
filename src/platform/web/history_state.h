// A browser's back/forward state: its history as Chromium tells it, without
// the blank page the browser was made with, and what was last reported to
// the browser's owner.
#pragma once

#include <jsoncpp/json/value.h>

namespace plat::web {

class HistoryState {
public:
    // The entry of the blank page the target was made with: the first
    // address shown is the first entry, as in a browser made with it.
    void SetBlankEntry(const Json::Value& entryId) { blankEntry_ = entryId; }

    // Page.getNavigationHistory's result as the view sees it: its entries
    // and the index of the current one (-1: none). False when malformed.
    bool Read(const Json::Value& result, int* current, Json::Value* entries) const {
        const Json::Value& all = result["entries"];
        if (!all.isArray()) return false;
        const int at = result["currentIndex"].asInt();
        *entries = Json::Value(Json::arrayValue);
        *current = -1;
        for (Json::ArrayIndex i = 0; i < all.size(); ++i) {
            if (all[i]["id"] == blankEntry_) continue;
            if (static_cast<int>(i) <= at) *current = static_cast<int>(entries->size());
            entries->append(all[i]);
        }
        return true;
    }

    // Takes a new answer of Chromium's: false when it was malformed.
    bool Take(const Json::Value& result) {
        int current = -1;
        Json::Value entries;
        if (!Read(result, &current, &entries)) return false;
        back_ = current > 0;
        forward_ = current >= 0 && current + 1 < static_cast<int>(entries.size());
        return true;
    }

    // Whether the ends or the loading differ from what was last reported;
    // if so, the new state counts as reported.
    bool Changed(bool loading) {
        if (back_ == reportedBack_ && forward_ == reportedForward_ && loading == reportedLoading_) return false;
        reportedBack_ = back_;
        reportedForward_ = forward_;
        reportedLoading_ = loading;
        return true;
    }
    bool back() const { return back_; }
    bool forward() const { return forward_; }

private:
    Json::Value blankEntry_;
    bool back_ = false;
    bool forward_ = false;
    bool reportedBack_ = false;
    bool reportedForward_ = false;
    bool reportedLoading_ = false;
};

}  // namespace plat::web
