// The library's top-level window. Every window an application shows is a
// CVelourDialog or a subclass: it owns a native window, is the root of a view
// tree built from a layout file, paints the tree into two cached bitmaps that
// the window shows, routes input to the views, runs a modal loop and offers
// the frame services and stock front-ends that a system frame would.
#pragma once

#include "plat/gdi.h"
#include "plat/types.h"
#include "velourui/Geometry.h"
#include "velourui/DropTarget.h"
#include "velourui/Types.h"
#include "velourui/VelourImage.h"
#include "velourui/VelourMsgMap.h"
#include "velourui/VelourWindow.h"

#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <vector>

struct MINMAXINFO;
struct WINDOWPOS;

namespace plat {
class Image;
}

namespace UI {

class CXMLNode;
class CVelourWndView;
class CVelourEditView;
class CVelourLoadingLayout;
class CVelourTrayIcon;
class CDialogAnimation;
class CVelourFloatLayout;

// ---- Private window messages handled by every dialog ----
constexpr UINT WM_VELOUR_TRAY_NOTIFY = 1025;
constexpr UINT WM_VELOUR_INIT_DIALOG_FINISH = 1026;
constexpr UINT WM_VELOUR_BEGIN_DO_MODAL = 1028;
constexpr UINT WM_VELOUR_END_DO_MODAL = 1029;
constexpr UINT WM_VELOUR_ACTIVE_MODAL_DIALOG = 1030;
constexpr UINT WM_VELOUR_VIEW_IMAGE = 1032;
constexpr UINT WM_VELOUR_IE_QUERY = 1033;
constexpr UINT WM_VELOUR_CEF_QUERY = 1034;
constexpr UINT WM_VELOUR_SPY_WINDOW = 11024;
constexpr UINT WM_VELOUR_ACTIVE_INSTANCE = 11025;
constexpr UINT WM_VELOUR_SPY_CLEAR = 11026;

// ---- Command ids ----
constexpr UINT IDOK = 1;
constexpr UINT IDCANCEL = 2;
constexpr UINT IDYES = 6;
constexpr UINT IDNO = 7;
constexpr UINT ID_SYSBTN_CLOSE = 110000;
constexpr UINT ID_SYSBTN_MAX = 110001;
constexpr UINT ID_SYSBTN_RESTORE = 110002;
constexpr UINT ID_SYSBTN_MIN = 110003;
constexpr UINT ID_SYSBTN_VELOUR = 110004;
constexpr UINT ID_SYSBTN_TOPMOST = 110005;
constexpr UINT ID_SYSBTN_NOTOPMOST = 110006;
constexpr UINT ID_SYSBTN_MENU = 110007;
constexpr UINT ID_SYSBTN_FEED = 110008;
constexpr UINT ID_SYSBTN_HELP = 110009;
constexpr UINT ID_TITLE_CAPTION = 110011;
constexpr UINT ID_EDIT_CUT = 11001;
constexpr UINT ID_EDIT_COPY = 11002;
constexpr UINT ID_EDIT_PASTE = 11003;
constexpr UINT ID_EDIT_DELETE = 11004;
constexpr UINT ID_EDIT_SELECT_ALL = 11005;
constexpr UINT ID_EDIT_SAVE_AS = 11006;

// The modal loop runs an idle pass at least this often while messages arrive.
constexpr DWORD MODAL_IDLE_INTERVAL = 200;

class CVelourDialog : public CVelourWindow, public CDropTarget, public CVelourImageOwner {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CVelourDialog(const std::wstring& layout = std::wstring());
    ~CVelourDialog() override;

    // ---- Overrides of the view and window ----
    void InitAttribute(const CXMLNode& node) override;
    void SetMinWidth(int32_t width) override;
    int32_t GetMinWidth() const override;
    void SetMinHeight(int32_t height) override;
    int32_t GetMinHeight() const override;
    void SetRect(const CRect& rect) override;
    CRect GetClientRect() const override;
    CVelourDialog* GetOwner() override;
    void SetDrag(const std::vector<UINT>& formats) override;
    HDC GetBkgDC() override;
    HDC GetMemDC() override;
    void DeleteAllChild() override;
    CVelourView* HitTest(const CPoint& point) override;
    void HandleChildDelete(CVelourView* view) override;
    void DrawBackground(HDC hdc) override;
    void DrawForeground(HDC hdc) override;
    void RedrawView(BOOL update) override;
    BOOL OnPreMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnIdle() override;
    CRect GetAreoRect() override;
    void HandleVelourChange() override;
    void HandleFontSizeChange() override;

    // ---- Added operations ----
    virtual void OnInitDialog();
    virtual void OnInitDialogPos();
    virtual void OnInitDialogShow();
    virtual void OnEndDialog();
    virtual void InitAnimationAttribute(const CXMLNode& node);
    virtual void SetMenuHWND(HWND hwnd) { m_hMenuWnd = hwnd; }
    virtual void EndDialog(int code);
    virtual void HandleTrayMouseEnter(const CPoint& point);
    virtual void HandleTrayMouseHover(const CPoint& point);
    virtual void HandleTrayMouseLeave(const CPoint& point);
    virtual void HandleEscKeyDown(BOOL& handled);
    virtual void HandleReturnKeyDown(BOOL& handled);
    virtual void HandleTabKeyDown(BOOL& handled);
    virtual BOOL HandleEndDialog();
    virtual void DrawBkgTheme(HDC hdc);
    virtual void DrawBkgColor(HDC hdc);
    // The dialog's own image or colour, under its views' backgrounds.
    void DrawBkgOwnColor(HDC hdc);
    virtual void DrawBkgShadow(HDC hdc);
    virtual void DrawBkgBorder(HDC hdc);

    // ---- Creation and the modal loop ----
    BOOL Create(HWND parent, DWORD style);
    int DoModal(HWND parent);
    // Told the name of a layout that a dialog could not be made without (an
    // installed file gone), on the thread that tried: the program says so to
    // its user. Null: only the error output hears of it.
    using LayoutMissingHandler = void (*)(const std::wstring& layout);
    static void SetLayoutMissingHandler(LayoutMissingHandler handler);
    BOOL IsDialogAnimationPlaying();
    BOOL IsInitDialogFinish() const { return m_bInitDialogFinish; }
    // Called by the font and velour managers after a change: every live
    // library window handles it.
    static void ChangeFontSize();
    static void ChangeVelour();

    // ---- Accessors ----
    int32_t GetTitleHeight() const { return m_nTitleHeight; }
    void SetTitleHeight(int32_t height) { m_nTitleHeight = height; }
    int32_t GetThemeHeight() const { return m_nThemeHeight; }
    void SetThemeHeight(int32_t height) { m_nThemeHeight = height; }
    int32_t GetDialogRadius() const { return m_nDialogRadius; }
    void SetDialogRadius(int32_t radius) { m_nDialogRadius = radius; }
    int32_t GetDefaultWidth() const { return m_nDefaultWidth; }
    void SetDefaultWidth(int32_t width) { m_nDefaultWidth = width; }
    int32_t GetDefaultHeight() const { return m_nDefaultHeight; }
    void SetDefaultHeight(int32_t height) { m_nDefaultHeight = height; }
    void SetResize(BOOL resize) { m_bResize = resize; }
    void SetAllowMove(BOOL allow) { m_bAllowMove = allow; }
    HWND GetParentHWND() const { return m_hParentWnd; }
    HWND GetMenuHWND() const { return m_hMenuWnd; }
    std::wstring GetTrayMenu() const { return m_strTrayMenu; }
    CVelourView* GetFocusView() const { return m_pFocusView; }
    CVelourView* GetMenuPopupView() const { return m_pMenuPopupView; }
    void SetMenuPopupView(CVelourView* view) { m_pMenuPopupView = view; }
    UpdateUIList* GetUpdateUI() { return &m_listUpdateUI; }
    BLENDFUNCTION& GetBlendFunction() { return m_blendFunction; }

    // ---- Registration by the views of the tree ----
    void AddWndView(CVelourWndView* view);
    void AddEditView(CVelourEditView* view);
    void AddUpdateUI(CVelourView* view, CVelourView* target);

    // ---- Input routing ----
    void SetFocusView(CVelourView* view);
    void SetKillFocusView(CVelourView* view) { m_pKillFocusView = view; }
    // The window's reference-counted mouse capture and the capture view
    // (null: the dialog keeps the capture itself).
    void SetCapture(CVelourView* view);
    void ReleaseCapture();
    void SetImeInfo(const CPoint& point, LOGFONTW font);
    static bool IsKeyDown(int virtualKey);
    // This dialog's visible float layouts, by z-order and then by the time
    // each was last shown, lowest and oldest first.
    std::vector<CVelourFloatLayout*> GetVisibleFloatLayouts();

    // ---- Painting ----
    void ResetCacheImage();

    // ---- Frame services ----
    void SetSysButton(const std::wstring& buttons);
    void SetTitleCaption(const std::wstring& text);
    void SetTitleIcon(int32_t iconId);
    void SetTrayMenu(const std::wstring& menu);
    void ModifyTrayIcon(const std::wstring& tip, HICON icon);
    void FlashTrayIcon(BOOL flash);
    BOOL IsTrayIconFlashing();
    void ShowLoading(const std::wstring& text, const CRect& rect);
    void ShowLoading(CVelourView* button, const CRect& rect);
    void HideLoading();
    CVelourImage* LoadImageW(const std::wstring& path, const CSize& size, CImageObject* observer, BOOL share);
    CVelourImage* LoadImageW(plat::Image* image, const CSize& size, CImageObject* observer);
    void ReleaseImage(CVelourImage* image, CImageObject* observer);
    void SetImageTimer(CVelourImage* image, uint32_t time) override;
    void KillImageTimer(CVelourImage* image) override;
    void HandleImageTimer();
    void ShakeWindow(int cycles);

    // ---- Front-ends ----
    UINT MsgBox(const std::wstring& text, const std::wstring& caption, UINT type, const std::wstring& button1,
                const std::wstring& button2, const std::wstring& checkText, int& checkState,
                std::wstring& editText, std::wstring& editTips, int showEdit, int32_t editLimit);
    UINT MsgBoxModeless(const std::wstring& text, const std::wstring& caption, UINT type,
                        const std::wstring& button1, const std::wstring& button2, const std::wstring& checkText,
                        int checkState, UINT notifyId, int32_t notifyValue);
    int Alert(const std::wstring& text, const std::wstring& caption, const std::wstring& button);
    int Confirm(const std::wstring& text, const std::wstring& caption, const std::wstring& yesText,
                const std::wstring& noText);
    int Prompt(std::wstring& editText, std::wstring& editTips, const std::wstring& text, const std::wstring& caption,
               const std::wstring& button1, const std::wstring& button2, int32_t editLimit);
    int ActionSheet(const std::list<std::wstring>& items, const std::wstring& caption,
                    const std::wstring& buttonText);
    void Toast(const std::wstring& text, int iconIndex, int showSeconds, int delaySeconds);
    void ViewImage(const std::vector<std::wstring>& paths, const std::wstring& current);
    HWND PopupMenu(const std::wstring& menu, const CPoint& point, const CSize& size, CVelourView* owner,
                   PopupDirection direction);
    HWND PopupMenu(const CXMLNode& menu, const CPoint& point, const CSize& size, CVelourView* owner,
                   PopupDirection direction);
    void ShowToolTips(const std::wstring& text);
    void HideToolTips();
    void ShowVelourTips(const CPoint& point, const std::wstring& layout);
    void HideVelourTips();

    // ---- Message handlers ----
    // Creation, the modal loop and the window's size.
    void OnClose(BOOL& handled);
    void OnDestroy(BOOL& handled);
    void OnNcDestroy(BOOL& handled);
    void OnSize(WPARAM type, CSize size, BOOL& handled);
    void OnSizing(WPARAM edge, LPARAM rect, BOOL& handled);
    void OnGetMinMaxInfo(LPARAM info, BOOL& handled);
    void OnWindowPosChanged(LPARAM pos, BOOL& handled);
    LRESULT OnDisplayChange(BOOL& handled);
    LRESULT OnInitDialogFinish(WPARAM wParam, LPARAM lParam);
    LRESULT OnBeginDoModal(WPARAM wParam, LPARAM lParam);
    LRESULT OnEndDoModal(WPARAM wParam, LPARAM lParam);
    void OnOK(UINT code, WPARAM id, LPARAM source);
    void OnCancel(UINT code, WPARAM id, LPARAM source);
    // Input.
    void OnLButtonDown(WPARAM flags, CPoint point, BOOL& handled);
    void OnLButtonUp(WPARAM flags, CPoint point, BOOL& handled);
    void OnLButtonDblClk(WPARAM flags, CPoint point, BOOL& handled);
    void OnRButtonDown(WPARAM flags, CPoint point, BOOL& handled);
    void OnRButtonUp(WPARAM flags, CPoint point, BOOL& handled);
    void OnMouseMove(WPARAM flags, CPoint point, BOOL& handled);
    void OnMouseHover(WPARAM flags, CPoint point, BOOL& handled);
    void OnMouseLeave(BOOL& handled);
    // delta: the signed wheel delta in the low 16 bits.
    LRESULT OnMouseWheel(UINT flags, UINT delta, CPoint point, BOOL& handled);
    void OnKeyDown(UINT key, UINT repeat, UINT flags, BOOL& handled);
    void OnKeyUp(UINT key, UINT repeat, UINT flags, BOOL& handled);
    void OnChar(UINT key, UINT repeat, UINT flags, BOOL& handled);
    void OnSysKeyDown(UINT key, UINT repeat, UINT flags, BOOL& handled);
    void OnSysKeyUp(UINT key, UINT repeat, UINT flags, BOOL& handled);
    void OnSetFocus(WPARAM window, BOOL& handled);
    void OnKillFocus(BOOL& handled);
    LRESULT OnImeStartComposition(WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnImeEndComposition(WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnImeComposition(WPARAM wParam, LPARAM lParam, BOOL& handled);
    LRESULT OnNcHitTest(CPoint point, BOOL& handled);
    void OnNcLButtonDown(WPARAM hitCode, CPoint point, BOOL& handled);
    LRESULT OnSetCursor(WPARAM window, UINT hitCode, UINT mouseMessage, BOOL& handled);
    LRESULT OnActiveModalDialog(WPARAM wParam, LPARAM lParam);
    // Painting.
    void OnPaint(HDC hdc, BOOL& handled);
    void OnEraseBkgnd(BOOL& handled);
    // Frame services.
    LRESULT OnSyetemTray(WPARAM wParam, LPARAM lParam);
    LRESULT OnFastTimer(WPARAM wParam, LPARAM lParam);
    void OnBtnClickedClose(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedMax(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedRestore(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedMin(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedVelour(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedTopMost(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedNoTopMost(UINT code, WPARAM id, LPARAM source);
    void OnBtnClickedMenu(UINT code, WPARAM id, LPARAM source);
    // Front-ends. WM_COPYDATA: wParam the sender's window, lParam the
    // COPYDATASTRUCT.
    LRESULT OnCopyData(WPARAM sender, LPARAM data, BOOL& handled);
    LRESULT OnCefQueryMessage(WPARAM wParam, LPARAM lParam);
    LRESULT OnIEQueryMessage(WPARAM wParam, LPARAM lParam);
    LRESULT OnSpyWindow(WPARAM wParam, LPARAM lParam);
    LRESULT OnSpyClear(WPARAM wParam, LPARAM lParam);
    LRESULT OnActiveInstance(WPARAM wParam, LPARAM lParam);
    LRESULT OnViewImage(WPARAM wParam, LPARAM lParam);
    void OnCommandCut(UINT code, WPARAM id, LPARAM source);
    void OnCommandCopy(UINT code, WPARAM id, LPARAM source);
    void OnCommandPaste(UINT code, WPARAM id, LPARAM source);
    void OnCommandDelete(UINT code, WPARAM id, LPARAM source);
    void OnCommandSelectAll(UINT code, WPARAM id, LPARAM source);
    void OnCommandSaveAs(UINT code, WPARAM id, LPARAM source);
    void OnUpdateCommandCut(CVelourView* item);
    void OnUpdateCommandCopy(CVelourView* item);
    void OnUpdateCommandPaste(CVelourView* item);
    void OnUpdateCommandDelete(CVelourView* item);
    void OnUpdateCommandSaveAs(CVelourView* item);

protected:
    // Switches the one maximize/restore button to the window's state (every
    // WM_SIZE that arranges the tree).
    void UpdateMaxRestoreButton();
    // Starts the shared images' timer on the main dialog's window.
    void StartImageTimer();
    // Gives a shown loading overlay with a fixed rect that rect again.
    void ReapplyLoadingRect();
    // Frees the two cached bitmaps and their DCs.
    void FreeCaches();
    // A popup that is not maximised draws a shadow around its client rect.
    BOOL HasShadow() const;
    // The notification-area icon: taken off the notification area, deleted.
    void RemoveTrayIcon();
    void DeleteTrayIcon();

    HDC m_hMemDC = nullptr;
    HBITMAP m_hMemBitmap = nullptr;
    HBITMAP m_hBkgBitmap = nullptr;
    HDC m_hBkgDC = nullptr;
    HWND m_hToolTipsWnd;
    HWND m_hVelourTipsWnd;
    HWND m_hCapsLockTipsWnd;
    HWND m_hModalChildWnd;
    HWND m_hMenuWnd;
    int m_nEndCode = 0;
    int32_t m_nTitleHeight = 30;
    int32_t m_nThemeHeight = 0;
    int32_t m_nDialogRadius = 0;
    BOOL m_bInitDialogFinish = FALSE;
    BOOL m_bResize = FALSE;
    BOOL m_bModal = FALSE;
    LOGFONTW m_imeFont{};
    CPoint m_imePoint;
    std::list<CVelourWndView*> m_listWndView;
    std::list<CVelourEditView*> m_listEditView;
    UpdateUIList m_listUpdateUI;
    std::set<CVelourImage*> m_setImage;
    CVelourLoadingLayout* m_pLoadingLayout = nullptr;
    CVelourView* m_pBrowserMouseView = nullptr;
    CVelourView* m_pMenuPopupView = nullptr;
    CVelourView* m_pCaptureView = nullptr;
    CVelourView* m_pFocusView = nullptr;
    CVelourView* m_pKillFocusView = nullptr;
    BLENDFUNCTION m_blendFunction{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    std::wstring m_strLayout;
    std::wstring m_strTrayMenu;
    UINT_PTR m_nImageTimerId = 0;
    int m_nPendingEndCode = 0;
    int32_t m_nDefaultWidth = 0;
    int32_t m_nDefaultHeight = 0;
    int32_t m_nMinWidth = 0;
    int32_t m_nMinHeight = 0;
    BOOL m_bAllowMove = TRUE;
    CVelourTrayIcon* m_pTrayIcon = nullptr;
    CDialogAnimation* m_pDialogAnimation = nullptr;

};

// The idle pass of the modal loops: every library window's OnIdle, in the
// order of their handles.
void IdleAllWindows();
// Offers the message to every library window in the same order; TRUE when
// one of them consumed it.
BOOL PreTranslateAllWindows(MSG* msg);
// Messages after which the modal loop runs an idle pass.
BOOL IsIdleTriggerMessage(const MSG& msg);
// The modifier flags of the browser views' key and mouse events.
int BrowserKeyModifiers(WPARAM wParam, LPARAM lParam);
int BrowserMouseModifiers(WPARAM wParam);

}  // namespace UI
