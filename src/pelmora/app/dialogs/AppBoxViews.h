// The app box page of the main window: program tiles, the add tile, the
// loading view shown while programs are added, and the brief panel that
// shows the selected program (or the node of the connection).
#pragma once

#include "app/flow/AppBox.h"

#include "velourui/TimerListener.h"
#include "velourui/VelourButton.h"
#include "velourui/VelourFloatLayout.h"
#include "velourui/VelourListItem.h"
#include "velourui/VelourMsgMap.h"
#include "velourui/VelourRelativeLayout.h"

#include <atomic>
#include <memory>
#include <thread>

class CAppAddButton : public UI::CVelourListItem {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CAppAddButton(UI::CVelourView* parent);
    ~CAppAddButton() override;
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override { return L"CAppAddButton"; }
    void HandleLButtonUp(const UI::CPoint& point) override;
    void HandleLButtonDblClk(const UI::CPoint& point, BOOL& handled) override;

    bool LoadAppBox();
    void OnAddClicked();

private:
    // What an add's thread shares with the tile, which may go first (with
    // the window): the thread only reaches the tile on the window thread,
    // while alive holds.
    struct AddState {
        std::atomic<bool> adding{false};
        bool alive = true;  // window thread
    };
    static void AddAppsThread(CAppAddButton* self, std::shared_ptr<AddState> state, std::vector<std::wstring> paths);
    void ShowAddedTiles(const std::vector<AppBoxRecord>& records);
    static void FinishLoading();

    std::vector<std::wstring> pendingPaths_;
    std::shared_ptr<AddState> state_ = std::make_shared<AddState>();
};

class CAppBoxButton : public UI::CVelourListItem {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CAppBoxButton(UI::CVelourView* parent);
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override { return L"CAppBoxButton"; }
    void HandleBuildFinish() override;
    void HandleMouseEnter() override;
    void HandleMouseLeave() override;
    void HandleLButtonUp(const UI::CPoint& point) override;
    void HandleLButtonDblClk(const UI::CPoint& point, BOOL& handled) override;

    void SelectApp();
    void DeleteApp(UINT code = 0, WPARAM id = 0, LPARAM source = 0);
    AppBoxRecord* Record() const { return reinterpret_cast<AppBoxRecord*>(GetAttribute()); }

private:
    bool InDeleteArea(const UI::CPoint& point);
    UI::CVelourView* hover_ = nullptr;
    UI::CVelourView* delete_ = nullptr;
};

class CAppDelButton : public UI::CVelourButton {
public:
    explicit CAppDelButton(UI::CVelourView* parent);
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override { return L"CAppDelButton"; }
};

class CAppBoxLoading : public UI::CVelourFloatLayout {
public:
    explicit CAppBoxLoading(UI::CVelourView* parent);
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override { return L"CAppBoxLoading"; }
    void HandleBuildFinish() override;
    void HandleTimer(uint32_t id) override;
    void StartLoading();
    void StopLoading();
};

class CAppBriefPanel : public UI::CVelourRelativeLayout {
public:
    explicit CAppBriefPanel(UI::CVelourView* parent);
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override { return L"CAppBriefPanel"; }
    void SetStatusText(const std::wstring& text);
    void SetApp(const std::wstring& image, const std::wstring& name);
};
