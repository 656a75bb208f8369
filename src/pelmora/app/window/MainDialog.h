// The client's main window: the views of "MainDialog.xml", the tray icon and
// menus, and the window side of the flow (ClientCore).
#pragma once

#include "velourui/VelourMessageBox.h"
#include <atomic>

#include "app/flow/ClientCore.h"
#include "app/flow/MainWindow.h"
#include "app/nodes/NodeLayout.h"

#include "plat/user.h"
#include "velourui/VelourDialog.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CMainDialog : public UI::CVelourDialog, public ClientView, public NodeViewHost, public MainWindow {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    // After an upgrade: the program starts again, the new version, once this
    // one has ended (the entry asks).
    static void RestartAfterExit(bool restart);
    static bool RestartRequested();
    CMainDialog();
    ~CMainDialog() override;

    void OnInitDialog() override;
    // The prompt bar lies over the pages beneath it: where it is, it takes
    // the pointer (its words, its command's field, its buttons).
    UI::CVelourView* HitTest(const UI::CPoint& point) override;
    BOOL HandleEndDialog() override;
    // The window has no Cancel: Escape ends nothing here (nor does Return,
    // with no OK button).
    void HandleEscKeyDown(BOOL& handled) override;
    BOOL OnPreMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    // MainWindow
    ClientCore& Core() override { return *core_; }
    void SelectTab(int32_t id) override;
    UI::CVelourView* MainView(int32_t id) override { return GetChildById(id); }
    void RedrawMain() override { RedrawView(TRUE); }
    int MainMessageBox(const std::wstring& text, const std::wstring& caption, UINT type) override;
    void MainCommandBox(const std::wstring& text, const std::wstring& caption, const std::wstring& command) override;

    // ClientView (and MainWindow)
    bool RunOnWindow(std::function<void()> call, bool wait) override;
    void SetStatusText(const std::wstring& text) override;
    void ShowBrief(const std::wstring& image, const std::wstring& status, const std::wstring& name) override;
    void ShowConnection(Connection::State state, int32_t progress) override;
    void ShowPrompt(const std::wstring& line, const std::wstring& action, const std::wstring& second,
                    int32_t code) override;
    void HidePrompt() override;
    void ShowBalloon(const std::wstring& text, const std::wstring& title) override;
    void SetSignedIn(bool signedIn) override;
    void ShowBilling(const BillingInfo& billing) override;
    int AskBalance(const std::wstring& text) override;
    void PromptActivation(const std::wstring& account) override;
    void OpenPackagePage() override;
    void NetworkFailed() override;
    void UpgradeChecked(const UpgradeInfo* info) override;

    // ---- node views ----
    void ShowNodeDelay(const std::wstring& ip, int32_t delay) override;
    void NodeListLoading() override;
    void NodeListLoaded() override;
    std::wstring ChooserGroupCode() override;
    bool SelectConnectNode(std::unique_ptr<ServerNode>& node, std::unique_ptr<ServerNode>& bridge) override;
    // NodeViewHost
    void SetPacMode(bool on) override { core_->SetPacMode(on); }
    void SetTunEngine(bool on) override { core_->SetTunEngine(on); }
    bool EnsureSignedIn() override;
    bool ConnectIdle() override;
    bool ShowsConnected() override { return connection_ == Connection::State::Connected; }
    void ConnectTo(const ServerNode& node) override;
    void OpenPurchasePage() override { OpenPackagePage(); }
    PingSink MainPingSink() override { return core_->WindowPingSink(); }
    bool PingGroupAndWait(const std::wstring& code) override { return core_->PingGroupAndWait(code); }
    CNetNodeLayout* NodeLayout() { return nodeLayout_; }
    CChooseNode* NodeChooser() { return nodeChooser_; }

    // The connection state line that the run script and tests read.
    int ConnectDisplay() const { return connectDisplay_; }
    // Why the window ended, for the program's last word; empty when nothing
    // asked it to end (it was never made, or went some other way).
    const std::string& EndCause() const { return endCause_; }
    bool WindowMade() const { return windowMade_; }

protected:
    // A notice about the settings store. The boxes the start-up opens meanwhile
    // wait until it is closed, so that none hides it.
    void ShowSettingsProblem(const std::wstring& text);
    // The notice that the file is held, open while it is.
    void ShowSettingsHeld(const std::wstring& text);

private:
    LRESULT OnRunCall(WPARAM wParam, LPARAM lParam);
    LRESULT OnOpenPurchase(WPARAM wParam, LPARAM lParam);
    LRESULT OnEngineStateMessage(WPARAM wParam, LPARAM lParam);
    LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    LRESULT OnActivateInstance(WPARAM wParam, LPARAM lParam);
    LRESULT OnQueryEndSession(WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnEndSession(WPARAM wParam, LPARAM lParam);
    void OnMenuCommand(UINT code, WPARAM id, LPARAM source);
    void OnUpdateUserCommand(UI::CVelourView* item);
    void OnConnectButton(UINT code, WPARAM id, LPARAM source);
    void OnTabCommand(UINT code, WPARAM id, LPARAM source);
    void OnNcDestroyClient(BOOL& handled);
    void OnCloseButton(UINT code, WPARAM id, LPARAM source);
    void OnCloseRequest(BOOL& handled);
    void SetViewText(int32_t id, const std::wstring& text);
    void SetViewVisible(int32_t id, bool visible);
    // The views under the prompt (the mode chooser, the progress) as the
    // shown connection has them; nothing while the prompt covers them.
    void ShowConnectionArea();
    void ExitProgram(const char* cause);
    // Whether a tray holds the window's icon, where the user finds it again.
    bool InTray() const;
    // Out of sight but within reach: hidden in the tray where one holds the
    // icon, else minimised.
    void PutAway();
    // Connect commands of the node layout's menu.
    void ConnectCheckedNode();
    void ConnectThroughBridge();
    // The start-up's part that reads the settings: at once, or once the
    // settings file that another program held at start is free.
    void StartOnSettings();
    static void RetrySettings(HWND hwnd, UINT, UINT_PTR, DWORD);

    std::unique_ptr<ClientCore> core_;
    HWND hwnd_ = nullptr;
    HICON trayIcon_ = nullptr;
    bool trayAdded_ = false;
    bool signedIn_ = false;
    bool autoConnectDone_ = false;
    // The connection as last shown, which every view of it reads.
    Connection::State connection_ = Connection::State::Idle;
    int32_t progress_ = 0;
    int32_t progressShown_ = 0;
    int connectDisplay_ = 0;
    int32_t promptCode_ = 0;
    // A failed settings write is told once a run.
    std::atomic<bool> settingsProblemShown_{false};
    bool settingsNoticeOpen_ = false;
    // Another program held the settings file at start: nothing reads it (a
    // read would wait on the window thread) until the retry finds it free,
    // which also closes the notice that says so.
    bool settingsHeld_ = false;
    UI::CVelourMessageBox* heldNotice_ = nullptr;
    std::vector<std::function<void()>> afterSettingsNotice_;
    CNetNodeLayout* nodeLayout_ = nullptr;
    CChooseNode* nodeChooser_ = nullptr;
    std::string endCause_;
    // What asked the window to close, for the end's words.
    enum class CloseAsk { None, Button, Display };
    CloseAsk closeAsk_ = CloseAsk::None;
    bool windowMade_ = false;
};

// What the user is told of a settings database that the start-up found
// damaged or unwritable (empty when it is fine), and of a failed write.
struct ConfigDbState;
std::wstring SettingsProblemText(const ConfigDbState& state);
std::wstring SettingsWriteFailedText(const std::wstring& file, const std::wstring& reason);

// A request to end the program (from the signal thread). Before the main
// window exists it is kept, and the window takes it once it is up; false
// when no window is coming (nothing has started).
bool RequestProgramEnd();
