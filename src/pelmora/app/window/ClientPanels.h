// The panels of the main window: the prompt bar and its mirror in the node
// layout, the assistant's tools, the status line, the user and support
// panels, the connect controls and the progress views with the client's
// drawing views (a bar with an animation image, a step indicator, a score
// gauge).
#pragma once

#include "services/api/NodeRequests.h"

#include "velourui/VelourButton.h"
#include "velourui/VelourProgress.h"
#include "velourui/VelourRelativeLayout.h"

#include <cstdint>
#include <string>

namespace UI {
class CVelourRadioButton;
}
class CLiveChatDialog;

// The main window's view ids that the panels reach.
inline constexpr int32_t IDV_NODE_LAYOUT = 3000;
inline constexpr int32_t IDV_NODE_PROMPT = 200005;
inline constexpr int32_t IDV_NODE_PROGRESS = 200004;
inline constexpr int32_t IDV_NODE_MODE_AREA = 200003;

// ---------------------------------------------------------------------------
// Prompt bar

class CMainPromptPanel : public UI::CVelourRelativeLayout {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CMainPromptPanel(UI::CVelourView* parent = nullptr);
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override;
    void SetVisible(BOOL visible) override;
    void HandleBuildFinish() override;
    // Grown over the lower part of the home page's round button (its line of
    // state), the bar lies over it whole: its background is laid again with
    // what it draws on top.
    void DrawForeground(HDC hdc) override;

    // The node layout's mirror (looked up again if the layout was rebuilt).
    void AttachMirror();
    void ShowPrompt(const std::wstring& message, const std::wstring& action, const std::wstring& second, int32_t code,
                    const std::wstring& image);
    void OnPromptClose(UINT code, WPARAM id, LPARAM source);
    void OnPromptAction(UINT code, WPARAM id, LPARAM source);
    // The code the shown buttons carry.
    int32_t ShownCode() const;
    // Places the bar for the page now shown: over the home page whole; on
    // the nodes page its mirror alone; the service's pages end above it.
    void FollowPage();

private:
    // Sizes the bar for its whole message (shown) or back to the layout's;
    // it grows no higher than leaves the round connect button whole, the
    // rest of its words scroll.
    void FitMessage(bool shown);
    // The same for the node layout's mirror, whose lists end above it. The
    // mirror grows no higher than leaves the node list kKeptNodeRows rows;
    // the rest of its words scroll.
    void FitMirror(bool shown);
    static constexpr int32_t kKeptNodeRows = 4;

    // The message's distance from the bar's bottom: above the buttons, and
    // above the command's field as well when one is shown.
    static constexpr int32_t kMessageBottom = 30;
    static constexpr int32_t kCommandBottom = 58;
    int32_t baseHeight_ = 0;
    // The code of the prompt shown last, buttons or none.
    int32_t promptCode_ = 0;
    bool shown_ = false;  // a prompt is up, whether or not this page shows the bar
    int32_t pageHeight_ = 0;  // the service pages' height as laid out
    UI::CVelourView* image_ = nullptr;
    UI::CVelourView* action_ = nullptr;
    UI::CVelourView* second_ = nullptr;
    UI::CVelourView* message_ = nullptr;
    UI::CVelourView* words_ = nullptr;  // the scrolled list that holds the message
    UI::CVelourView* command_ = nullptr;  // one line, read-only: the command alone
    UI::CVelourView* nodeLayout_ = nullptr;
    UI::CVelourView* mirror_ = nullptr;
    int32_t mirrorBaseHeight_ = 0;
    UI::CVelourView* mirrorCommand_ = nullptr;
    UI::CVelourView* mirrorImage_ = nullptr;
    UI::CVelourView* mirrorAction_ = nullptr;
    UI::CVelourView* mirrorSecond_ = nullptr;
    UI::CVelourView* mirrorMessage_ = nullptr;
    UI::CVelourView* mirrorWords_ = nullptr;  // the scrolled list that holds the mirror's message
};

class CNodePromptPanel : public UI::CVelourRelativeLayout {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CNodePromptPanel(UI::CVelourView* parent = nullptr);
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override;

private:
    void OnClose(UINT code, WPARAM id, LPARAM source);
    void OnAction(UINT code, WPARAM id, LPARAM source);
};

class CAssistantPanel : public UI::CVelourRelativeLayout {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CAssistantPanel(UI::CVelourView* parent = nullptr);
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override;
    void OnToolCommand(UINT code, WPARAM id, LPARAM source);
};

// The prompt's line for a code: the message, and for a missing program the
// program, the Debian package that provides it and, without a package
// service, the apt command; for the TUN device, why it cannot be made.
std::wstring PromptDetail(int32_t code, const std::wstring& message);
// The repairs behind the prompt's action: the fixed packages through the
// package service, then a check of the programs; the TUN device through the
// privileged helper. Each returns the text shown to the user afterwards.
std::wstring RepairMissingPrograms(int32_t code);
// The command that repairs by hand for a code (empty for codes without one):
// the prompt's and the repair's words end in it.
std::wstring PromptCommand(int32_t code);
std::wstring RepairTunDevice();
// What the user is told when a window cannot open because its layout, an
// installed file, is missing: the file by its whole path and the command
// that brings it back.
std::wstring MissingLayoutText(const std::wstring& layout);
// Shows that text in a box over the main window (the library calls it).
void TellMissingLayout(const std::wstring& layout);

// ---------------------------------------------------------------------------
// Status, user and support panels

class CStatusBarPanel : public UI::CVelourRelativeLayout {
public:
    explicit CStatusBarPanel(UI::CVelourView* parent = nullptr);
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override;
    void HandleBuildFinish() override;
    void SetStatusText(const std::wstring& text);

private:
    UI::CVelourView* text_ = nullptr;
};

class CUserInfoPanel : public UI::CVelourRelativeLayout {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CUserInfoPanel(UI::CVelourView* parent = nullptr);
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override;
    void HandleBuildFinish() override;
    void SetLoginState(bool signedIn);
    void ShowBilling(const BillingInfo& billing);
    void OnUserCommand(UINT code, WPARAM id, LPARAM source);
    // Whether the user command does anything now: signed out it signs in,
    // signed in it shows the account page, which only an account kept on
    // the web has.
    static bool UserCommandAvailable();

private:
    UI::CVelourView* account_ = nullptr;
    UI::CVelourView* title_ = nullptr;
    UI::CVelourView* signedInGroup_ = nullptr;
    UI::CVelourView* lastLogin_ = nullptr;
    UI::CVelourView* package_ = nullptr;
    UI::CVelourView* traffic_ = nullptr;
    UI::CVelourView* time_ = nullptr;
    UI::CVelourView* signedOutGroup_ = nullptr;
};

// The remaining time as shown: hours below one day, else days, "%.2f" and
// the unit's text.
std::wstring RemainingTimeText(int32_t seconds);
// The package's string id by billing type.
const wchar_t* PackageTextId(int32_t billingType);

class CSupportPanel : public UI::CVelourRelativeLayout {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CSupportPanel(UI::CVelourView* parent = nullptr);
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override;
    void HandleBuildFinish() override;
    void OnLiveChat(UINT code, WPARAM id, LPARAM source);
    void OnMessages(UINT code, WPARAM id, LPARAM source);
    // The live chat being shown, null when none is.
    CLiveChatDialog* OpenChat() const { return chat_; }

private:
    bool chatOpen_ = false;
    CLiveChatDialog* chat_ = nullptr;
    UI::CVelourView* chatButton_ = nullptr;
    UI::CVelourView* messagesButton_ = nullptr;
};

// ---------------------------------------------------------------------------
// Connect controls

class CChooseMode : public UI::CVelourRelativeLayout {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CChooseMode(UI::CVelourView* parent = nullptr);
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override;
    void SetVisible(BOOL visible) override;
    void SetEnable(BOOL enable) override;
    void HandleBuildFinish() override;

private:
    LRESULT OnRadioChanged(WPARAM wParam, LPARAM lParam);
    UI::CVelourView* NodeLayoutChild(int32_t id);
    UI::CVelourRadioButton* radios_[4] = {};
};

class COnekeyConnect : public UI::CVelourButton {
public:
    explicit COnekeyConnect(UI::CVelourView* parent = nullptr);
    ~COnekeyConnect() override;
    static UI::CVelourView* Create(UI::CVelourView* parent);
    void HandleTimer(uint32_t id) override;
    std::wstring GetClassNameW() const override;
    void HandleBuildFinish() override;
    // The disc lighter under the pointer and darker while pressed, the texts
    // over it as they are.
    void DrawForeground(HDC hdc) override;

    void SetDisplayState(int state);
    int GetDisplayState() const { return state_; }
    int ElapsedSeconds() const { return elapsed_; }

private:
    UI::CVelourView* title_ = nullptr;
    UI::CVelourView* time_ = nullptr;
    UI::CVelourView* description_ = nullptr;
    UI::CVelourView* image_ = nullptr;
    int state_ = 0;
    int elapsed_ = 0;
};

class CMainProgress : public UI::CVelourRelativeLayout {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CMainProgress(UI::CVelourView* parent = nullptr);
    static UI::CVelourView* Create(UI::CVelourView* parent);
    void HandleTimer(uint32_t id) override;
    std::wstring GetClassNameW() const override;
    void SetVisible(BOOL visible) override;
    void HandleBuildFinish() override;

    // Engine states 1-5 of a connection attempt.
    void ShowEngineState(int32_t state);
    void OnStopConnect(UINT code, WPARAM id, LPARAM source);
    // The panel's bar position (tests).
    uint64_t BarPos() const;

private:
    void AttachMirror();
    void SetBars(uint64_t pos, bool raiseOnly);
    UI::CVelourView* stop_ = nullptr;
    UI::CVelourProgress* bar_ = nullptr;
    UI::CVelourView* step_ = nullptr;
    UI::CVelourView* mirror_ = nullptr;
    UI::CVelourProgress* mirrorBar_ = nullptr;
    UI::CVelourView* mirrorStep_ = nullptr;
    int32_t state_ = 0;
};

class CNodeProgress : public UI::CVelourRelativeLayout {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CNodeProgress(UI::CVelourView* parent = nullptr);
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override;

private:
    void OnStop(UINT code, WPARAM id, LPARAM source);
};

// ---------------------------------------------------------------------------
// Drawing views

class CVelourProgressEx : public UI::CVelourProgress {
public:
    explicit CVelourProgressEx(UI::CVelourView* parent = nullptr);
    static UI::CVelourView* Create(UI::CVelourView* parent);
    void HandleTimer(uint32_t id) override;
    std::wstring GetClassNameW() const override;
    void InitAttribute(const UI::CXMLNode& node) override;
    void DrawForeground(HDC hdc) override;

    int32_t GetOffset() const { return offset_; }
    void SetOffset(int32_t offset) { offset_ = offset; }
    int32_t GetInterval() const { return interval_; }

protected:
    int32_t step_ = 10;
    int32_t offset_ = 0;
    int32_t interval_ = 50;
    std::wstring animationImage_;
};

class CProgRotateView : public CVelourProgressEx {
public:
    explicit CProgRotateView(UI::CVelourView* parent = nullptr);
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override;
    void DrawForeground(HDC hdc) override;
    // -1: finished; 0-360: running, the mark turning by the step every
    // interval while the view is shown.
    void SetAngle(int32_t angle);
    // Holds the mark where it is (the view is hidden); Turn starts it again
    // when the step is still running.
    void StopTurning();
    void Turn();
    bool IsTurning() const { return turning_; }

private:
    bool success_ = true;
    bool turning_ = false;
};

// The gauge's band and digits for a score (0-100).
struct ScoreLayout {
    int band;  // 0 red, 1 yellow, 2 green
    int digits;
    int32_t firstLeft, top;  // the first digit cell
    int32_t sweep;           // degrees of the pie
};
ScoreLayout LayOutScore(int32_t score, const RECT& rect);

class CScoreView : public CVelourProgressEx {
public:
    explicit CScoreView(UI::CVelourView* parent = nullptr);
    static UI::CVelourView* Create(UI::CVelourView* parent);
    std::wstring GetClassNameW() const override;
    void DrawForeground(HDC hdc) override;
};
