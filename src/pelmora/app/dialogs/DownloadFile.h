// The modal progress dialog through which the client fetches its own files:
// the upgrade installer and replacement packages. The transfer runs on a
// worker (DownloadJob) that hands its progress and its end to the dialog's
// window as posted messages; only the window thread touches the views and
// ends the dialog.
#pragma once

#include "plat/user.h"
#include "velourui/VelourDialog.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// What happens after a successful download.
enum DownloadMode : int32_t {
    DOWNLOAD_FILE = 1,       // saved under the target path
    DOWNLOAD_INSTALLER = 2,  // saved, checked and opened
    DOWNLOAD_PACKAGE = 3,    // a zip unpacked into the target folder, then deleted
};

// Results of the dialog.
inline constexpr int kDownloadOk = 1;
inline constexpr int kDownloadNoWindow = 2;
inline constexpr int kDownloadRefused = 3;
inline constexpr int kDownloadFailed = 7;

// 3 when the arguments are refused (no URL, no title, or no target outside
// mode 2), else 0.
int CheckDownloadArguments(const std::wstring& title, const std::vector<std::wstring>& urls, int32_t mode,
                           const std::wstring& target);

// The file the download is written to. Mode 1: the target. Otherwise, in the
// target folder (mode 2 with an existing folder) or the private temporary
// folder: a new file named by the tick count with ".zip" (mode 3), ".deb"
// (mode 2) or ".exe", created exclusively so that nothing already there is
// followed or replaced. A mode-2 target that is not a folder names the file
// the download becomes once accepted (DownloadJob). Empty when no file can be
// made; then folder and reason, when given, have where and the system's reason.
std::wstring DownloadDestination(int32_t mode, const std::wstring& target, const std::wstring& tempDir,
                                 std::wstring* folder = nullptr, std::wstring* reason = nullptr);

// Opens a verified installer; the default hands a Debian package to the
// desktop's package service and refuses anything else. False with a reason
// for the user.
using InstallerOpener = std::function<bool(const std::wstring& path, std::wstring& reason)>;
void SetInstallerOpener(InstallerOpener opener);

// The file an upgrade is saved as in the folder: the package's own name from
// the URL's path when it is a plain Debian package name, else a fixed one.
std::wstring UpgradeFileName(const std::wstring& url);
// What the user is told when the upgrade did not come to be installed: the
// transfer failed (when its file could not be written: which, and the
// system's reason), the downloaded file was refused (reason), or it was
// verified but not installed (installFailed: kept as destination, with the
// command that installs it).
std::wstring UpgradeFailureText(const std::wstring& reason, bool installFailed, const std::wstring& destination,
                                const std::wstring& unwrittenFile = {}, const std::wstring& unwrittenReason = {});
// The command that installs the kept file by hand (the text above ends in it).
std::wstring UpgradeCommand(const std::wstring& destination);
// The reason given when there is no package service to install with.
inline constexpr const wchar_t* kNoPackageService = L"no package service";

// Unpacks the zip into the folder; false when the archive cannot be opened,
// the folder is a file, or an entry fails.
bool UnzipPackage(const std::wstring& zip, const std::wstring& folder);

// The worker's part: ends the listed programs of this client, tries the
// mirrors in order (a transfer that breaks off after some bytes continues
// where it stopped, from the same mirror, a few times), then acts by mode.
// An installer (mode 2) or a package (mode 3) is opened or unpacked only
// when the detached signature published beside it, fetched from the same
// mirror, verifies with the verifying key; an installer only when it is the
// client's upgrade besides (UpgradeRefusal); otherwise it is deleted. An
// accepted installer fetched privately for a target file is moved there
// before it is opened, or beside it ("<name>-2.deb", ...) where the name is
// taken; its folder is made when missing, and where it cannot take the file
// the verified installer is kept in the keep folder (or where it was fetched)
// and installed from there. A failed or cancelled download leaves no partial
// file behind.
class DownloadJob {
public:
    struct Setup {
        std::vector<std::wstring> urls;
        int32_t mode = DOWNLOAD_INSTALLER;
        std::wstring target;
        std::wstring destination;
        std::wstring killList;
        // An installer is the client's upgrade: the version the service
        // announced, and the installed one it must be newer than (empty:
        // dpkg's record of the client's package, else this program's own).
        std::string announcedVersion;
        std::string installedVersion;
    };
    // percent 0-100, or -1 while the total is unknown.
    using ProgressFunction = std::function<void(int percent)>;

    // verifyKey: base64 Ed25519 key that signatures must verify with; the
    // setting's (or the built-in one) when empty.
    DownloadJob(Setup setup, ProgressFunction progress, std::string verifyKey = {});
    // 1 on success, 7 on failure or cancel.
    int Run();
    // Where an accepted installer goes when the target's folder cannot take
    // it (made when missing); none: it stays where it was fetched.
    void SetKeepFolder(std::wstring folder) { keepFolder_ = std::move(folder); }
    // Any thread: stops the transfer at its next progress call.
    void Cancel() { cancelled_ = true; }
    bool Cancelled() const { return cancelled_; }
    // The number of transfers started (tests).
    int Attempts() const { return attempts_; }
    // Why the last run failed, for the user; empty after a success, a cancel
    // or a failed transfer.
    const std::wstring& FailureReason() const { return failure_; }
    // The file the transfer could not write, and the system's reason;
    // empty otherwise.
    const std::wstring& UnwrittenFile() const { return unwrittenFile_; }
    const std::wstring& UnwrittenReason() const { return unwrittenReason_; }
    // The installer was verified but not installed (the package service
    // refused or failed, or dpkg does not have the new version after its
    // "success"): the file is kept for the user to install by hand.
    bool InstallFailed() const { return installFailed_; }
    // The file came but its signature could not be fetched (no answer, a
    // server error): a later try may well succeed.
    bool SignatureUnfetched() const { return signatureUnfetched_; }
    // Where the file is after the run (the accepted installer's place).
    const std::wstring& Destination() const { return setup_.destination; }
    // The version of the installed upgrade after a success.
    const std::string& UpgradeVersion() const { return upgradeVersion_; }
    // The target's folder that could not take the accepted installer, and
    // why; empty when it went there.
    const std::wstring& UnwritableFolder() const { return unwritableFolder_; }
    const std::wstring& UnwritableReason() const { return unwritableReason_; }

private:
    static int OnProgress(void* context, double total, double downloaded, double, double);
    bool Fetch();
    bool CheckSignature();
    bool CheckUpgrade();
    Setup setup_;
    std::string verifyKey_;
    std::wstring fetchedUrl_;
    std::wstring failure_;
    std::wstring unwrittenFile_, unwrittenReason_;
    std::string upgradeVersion_;
    std::wstring keepFolder_;
    std::wstring unwritableFolder_, unwritableReason_;
    bool installFailed_ = false;
    bool signatureUnfetched_ = false;
    ProgressFunction progress_;
    std::atomic<bool> cancelled_ = false;
    int lastPercent_ = -2;
    int attempts_ = 0;
};

class CDownloadFile : public UI::CVelourDialog {
    VELOUR_DECLARE_MESSAGE_MAP()
public:
    explicit CDownloadFile(HWND parent);
    ~CDownloadFile() override;

    int DownloadFiles(const std::wstring& title, const std::vector<std::wstring>& urls, int32_t mode,
                      const std::wstring& target, const std::wstring& killList, const std::wstring& caption,
                      const std::wstring& unused1, const std::wstring& unused2, const std::wstring& image);
    int DownloadFile(const std::wstring& title, const std::wstring& url, const std::wstring& unused,
                     const std::wstring& target, const std::wstring& killList, const std::wstring& caption,
                     const std::wstring& unused1, const std::wstring& unused2, const std::wstring& image);

    void OnInitDialog() override;
    BOOL HandleEndDialog() override;

    bool Busy() const { return busy_; }
    // The user stopped the transfer (the close button or the window's close,
    // then Yes): no failure to report.
    bool Stopped() const { return job_ != nullptr && job_->Cancelled(); }
    // Why the download was refused (the signature check, the package
    // service), empty otherwise; read after the dialog ended.
    const std::wstring& FailureReason() const { return failure_; }
    // The file (or folder) the transfer could not write or make, and the
    // system's reason; empty when that was not why it failed.
    const std::wstring& UnwrittenFile() const { return unwrittenFile_; }
    const std::wstring& UnwrittenReason() const { return unwrittenReason_; }
    const std::wstring& Destination() const { return destination_; }
    bool InstallFailed() const { return installFailed_; }
    bool SignatureUnfetched() const { return signatureUnfetched_; }
    const std::string& UpgradeVersion() const { return upgradeVersion_; }
    const std::wstring& UnwritableFolder() const { return unwritableFolder_; }
    const std::wstring& UnwritableReason() const { return unwritableReason_; }
    // The version the service announced for the upgrade (mode 2), which the
    // package must carry.
    void SetAnnouncedVersion(const std::wstring& version) { announcedVersion_ = version; }

private:
    void OnClose(BOOL& handled);
    LRESULT OnProgressMessage(WPARAM wParam, LPARAM lParam);
    LRESULT OnDoneMessage(WPARAM wParam, LPARAM lParam);
    void OnCloseButton(UINT code, WPARAM id, LPARAM source);
    void ShowPercent(int percent);

    HWND parent_ = nullptr;
    int32_t mode_ = DOWNLOAD_INSTALLER;
    std::wstring caption_;
    std::wstring title_;
    bool showDetails_ = false;
    std::wstring image_;
    std::wstring killList_;
    std::wstring announcedVersion_;
    std::wstring destination_;
    std::wstring target_;
    std::vector<std::wstring> urls_;
    std::atomic<bool> busy_ = true;
    std::atomic<int> pendingPercent_ = -2;
    std::shared_ptr<DownloadJob> job_;
    std::wstring failure_;
    std::wstring unwrittenFile_, unwrittenReason_;
    std::wstring destinationFolder_, destinationReason_;
    bool installFailed_ = false;
    bool signatureUnfetched_ = false;
    std::string upgradeVersion_;
    std::wstring unwritableFolder_, unwritableReason_;
    std::thread worker_;
};
