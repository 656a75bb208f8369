// Addresses for windows of the real window system: each window gets a handle
// from the cross-process handle space, and requests for it go through the
// window system's own delivery (its thread's message loop). Stands in for the
// window system issuing such handles itself.
#pragma once

#include "plat/ipc.h"
#include "plat/user.h"

#include <map>
#include <memory>
#include <mutex>

class Aliases {
public:
    Aliases() {
        base_ = plat::ipc::WindowSystemWindows();
        plat::ipc::LocalWindows w = base_;
        w.deliverCopyData = [this](HWND alias, WPARAM wParam, const COPYDATASTRUCT& data, LRESULT& result) {
            HWND real = Real(alias);
            return real && base_.deliverCopyData(real, wParam, data, result);
        };
        w.isWindow = [this](HWND alias) {
            HWND real = Real(alias);
            return real && base_.isWindow(real);
        };
        w.getWindowRect = [this](HWND alias, RECT& rc) {
            HWND real = Real(alias);
            return real && base_.getWindowRect(real, rc);
        };
        plat::ipc::SetLocalWindows(std::move(w));
    }
    ~Aliases() { plat::ipc::SetLocalWindows(plat::ipc::WindowSystemWindows()); }

    HWND Export(HWND real) {
        HWND alias = plat::ipc::AllocateWindowHandle();
        std::lock_guard lock(mu_);
        map_[alias] = real;
        return alias;
    }

private:
    HWND Real(HWND alias) {
        std::lock_guard lock(mu_);
        auto it = map_.find(alias);
        return it == map_.end() ? HWND() : it->second;
    }

    plat::ipc::LocalWindows base_;
    std::mutex mu_;
    std::map<HWND, HWND> map_;
};
