#include "app/dialogs/DownloadFile.h"

#include "services/api/HttpTransfer.h"
#include "services/system/ChildProcess.h"
#include "services/settings/Globals.h"
#include "services/system/PackageService.h"
#include "services/system/PackageSignature.h"
#include "services/system/UpgradePackage.h"
#include "services/system/Unzipper.h"
#include "services/system/Utility.h"

#include "plat/shell.h"
#include "plat/text.h"
#include "velourui/VelourHyperlink.h"
#include "velourui/VelourProgress.h"
#include "velourui/VelourUI.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr UINT WM_DOWNLOAD_PROGRESS = 101050;
constexpr UINT WM_DOWNLOAD_DONE = 101051;
constexpr int kResumeTries = 3;

std::mutex g_hooksLock;
InstallerOpener g_opener;

std::string Narrow(const std::wstring& text) { return plat::WideToUtf8(text); }

uint64_t FileSize(const std::wstring& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(Narrow(path), ec);
    return ec ? 0 : size;
}

void RemoveFile(const std::wstring& path) {
    if (!path.empty()) ::unlink(Narrow(path).c_str());
}

// Copies the file into a new one that nothing was at; false with errno set,
// EEXIST when the name is taken.
bool CopyToNew(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        errno = error;
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            if (ok) done += w;
        }
        if (!ok) break;
    }
    int error = errno;
    if (ok && ::fsync(out) != 0) ok = false, error = errno;
    if (::close(out) != 0 && ok) ok = false, error = errno;
    ::close(in);
    if (!ok) {
        ::unlink(to.c_str());
        errno = error;
    }
    return ok;
}

// mkdir -p: each missing folder made with the mode (less the umask); false
// with errno set.
bool MakeFolders(const std::string& folder, mode_t mode) {
    if (folder.empty()) {
        errno = ENOENT;
        return false;
    }
    size_t at = 0;
    do {
        at = folder.find('/', at + 1);
        const std::string part = folder.substr(0, at);
        struct stat st {};
        if (::stat(part.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            errno = ENOTDIR;
            return false;
        }
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    } while (at != std::string::npos);
    return true;
}

// Moves an accepted download to the name the user's folder is to have, or,
// where that is taken, to the first free "<name>-N.deb" beside it: a file of
// the user's is never replaced. The path it now has, or empty with errno set.
std::wstring PlaceAccepted(const std::wstring& from, const std::wstring& wanted) {
    const std::string source = Narrow(from), target = Narrow(wanted);
    const size_t dot = target.rfind('.');
    const bool extension = dot != std::string::npos && dot > target.rfind('/');
    const std::string stem = extension ? target.substr(0, dot) : target, tail = extension ? target.substr(dot) : "";
    for (int n = 1; n < 100; ++n) {
        const std::string path = n == 1 ? target : stem + "-" + std::to_string(n) + tail;
        if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
            return plat::Utf8ToWide(path);
        if (errno == EEXIST) continue;
        // Another file system (the private folder is in memory), or one
        // without that kind of rename: a copy made under a new name.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS) return {};
        if (CopyToNew(source, path)) {
            ::unlink(source.c_str());
            return plat::Utf8ToWide(path);
        }
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

// The progress line: the text's first "%s" takes the name and its first "%d"
// the percent; nothing else in the text is read as a format.
std::wstring ProgressText(const std::wstring& name, int percent) {
    std::wstring text = UI::VelourUI::GetString(L"IDS_DOWNLOADING");
    if (size_t at = text.find(L"%s"); at != std::wstring::npos) text.replace(at, 2, name);
    if (size_t at = text.find(L"%d"); at != std::wstring::npos) {
        if (percent >= 0) text.replace(at, 2, std::to_wstring(percent));
        else text.replace(at, 2, L"...");
    }
    return percent >= 0 ? text + L"%" : text;
}

// A Debian package goes to the desktop's package service; nothing else is
// run.
bool InstallPackageFile(const std::wstring& path, std::wstring& reason) {
    if (!path.ends_with(L".deb")) {
        reason = L"not a Debian package";
        return false;
    }
    PackageService service(PackageServiceBus());
    const PackageResult result = service.InstallFile(Narrow(path));
    if (result.status == PackageResult::Installed) return true;
    reason = result.status == PackageResult::Unavailable ? kNoPackageService : plat::Utf8ToWide(result.detail);
    if (reason.empty()) reason = L"the package service did not install it";
    return false;
}

}  // namespace

void SetInstallerOpener(InstallerOpener opener) {
    std::lock_guard<std::mutex> hold(g_hooksLock);
    g_opener = std::move(opener);
}

int CheckDownloadArguments(const std::wstring& title, const std::vector<std::wstring>& urls, int32_t mode,
                           const std::wstring& target) {
    if (urls.empty() || title.empty()) return kDownloadRefused;
    if (mode != DOWNLOAD_INSTALLER && target.empty()) return kDownloadRefused;
    return 0;
}

std::wstring DownloadDestination(int32_t mode, const std::wstring& target, const std::wstring& tempDir,
                                 std::wstring* folderOut, std::wstring* reasonOut) {
    if (mode == DOWNLOAD_FILE) return target;
    // An installer named for the user's folder is fetched privately first:
    // a file refused must never be one the user had under that name.
    std::wstring folder = (mode == DOWNLOAD_INSTALLER && IsDirectory(target)) ? target : tempDir;
    if (!IsDirectory(folder)) return folder;
    if (!folder.empty() && folder.back() != L'/' && folder.back() != L'\\') folder += L'/';
    // The installers here are Debian packages.
    const wchar_t* extension = mode == DOWNLOAD_PACKAGE ? L".zip" : mode == DOWNLOAD_INSTALLER ? L".deb" : L".exe";
    // A fresh file of our own: never one that exists or a link planted there.
    DWORD ticks = GetTickCount();
    for (int tries = 0; tries < 1000; ++tries, ++ticks) {
        std::wstring path = folder + std::to_wstring(ticks) + extension;
        int fd = ::open(Narrow(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) break;
    }
    const int error = errno;
    if (folderOut) *folderOut = folder.size() > 1 && folder.back() == L'/' ? folder.substr(0, folder.size() - 1) : folder;
    if (reasonOut) *reasonOut = plat::Utf8ToWide(std::strerror(error));
    return {};
}

std::wstring UpgradeFileName(const std::wstring& url) {
    const size_t scheme = url.find(L"://");
    const size_t from = scheme == std::wstring::npos ? 0 : scheme + 3;
    const size_t end = url.find_first_of(L"?#", from);
    const std::wstring path = url.substr(from, end == std::wstring::npos ? std::wstring::npos : end - from);
    const size_t slash = path.rfind(L'/');
    const std::wstring name = slash == std::wstring::npos ? L"" : path.substr(slash + 1);
    // Letters, digits and "._+~-", never a hidden file: no name from the
    // service can climb out of the folder or hide there.
    bool plain = name.size() > 4 && name.size() <= 128 && name.ends_with(L".deb") && name[0] != L'.';
    for (wchar_t c : name)
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
              std::wstring_view(L"._+~-").find(c) != std::wstring_view::npos))
            plain = false;
    return plain ? name : L"pelmora-upgrade.deb";
}

std::wstring UpgradeCommand(const std::wstring& destination) { return L"sudo apt install " + destination; }

std::wstring UpgradeFailureText(const std::wstring& given, bool installFailed, const std::wstring& destination,
                                const std::wstring& unwrittenFile, const std::wstring& unwrittenReason) {
    // The texts end the reason themselves (the package service's own words
    // may end in a full stop).
    std::wstring reason = given;
    while (!reason.empty() && (reason.back() == L'.' || reason.back() == L' ' || reason.back() == L'\n'))
        reason.pop_back();
    auto fill = [](std::wstring format, std::initializer_list<std::wstring> values) {
        size_t at = 0;
        for (const std::wstring& value : values) {
            if ((at = format.find(L"%s", at)) == std::wstring::npos) break;
            format.replace(at, 2, value);
            at += value.size();
        }
        return format;
    };
    if (installFailed) {
        // Verified and kept: what happened, where the file is, the command.
        std::wstring text = reason == kNoPackageService
                                ? std::wstring()
                                : fill(UI::VelourUI::GetString(L"IDS_UPGRADE_NOT_INSTALLED"), {reason}) + L" ";
        return text + fill(UI::VelourUI::GetString(L"IDS_UPGRADE_BY_HAND"), {destination, UpgradeCommand(destination)});
    }
    // A refused file was downloaded: it is not called a failed download.
    if (!reason.empty()) return fill(UI::VelourUI::GetString(L"IDS_DOWNLOAD_REFUSED"), {reason});
    // Its file could not be written: where, and the system's reason.
    if (!unwrittenFile.empty())
        return fill(UI::VelourUI::GetString(L"IDS_DOWN_VERSION_NOT_WRITTEN"), {unwrittenFile, unwrittenReason});
    return UI::VelourUI::GetString(L"IDS_DOWN_VERSION_FAILED");
}

bool UnzipPackage(const std::wstring& zip, const std::wstring& folder) {
    CUnzipper unzipper;
    if (!unzipper.Open(Narrow(zip))) return false;
    const std::string target = Narrow(folder);
    std::error_code ec;
    if (std::filesystem::exists(target, ec) && !std::filesystem::is_directory(target, ec)) return false;
    unzipper.destination = target;
    if (!CUnzipper::CreateFolder(target)) return false;
    return unzipper.UnzipTo(target);
}

DownloadJob::DownloadJob(Setup setup, ProgressFunction progress, std::string verifyKey)
    : setup_(std::move(setup)), verifyKey_(std::move(verifyKey)), progress_(std::move(progress)) {}

int DownloadJob::OnProgress(void* context, double total, double downloaded, double, double) {
    auto* job = static_cast<DownloadJob*>(context);
    if (job == nullptr) return 0;
    if (job->cancelled_) return 1;
    if (downloaded <= 0) return 0;
    // An unknown total shows a running transfer without a figure.
    int percent = total > 0 ? static_cast<int>(downloaded * 100 / total) : -1;
    if (percent > 100) percent = 100;
    if (percent != job->lastPercent_) {
        job->lastPercent_ = percent;
        if (job->progress_) job->progress_(percent);
    }
    return 0;
}

bool DownloadJob::Fetch() {
    DownloadProgress progress{&DownloadJob::OnProgress, this};
    for (const std::wstring& url : setup_.urls) {
        bool resume = false;
        uint64_t had = 0;
        for (int tries = 0; tries <= kResumeTries; ++tries) {
            if (cancelled_) return false;
            ++attempts_;
            int fileError = 0;
            const int status = HttpDownloadW(setup_.destination, &progress, resume, HTTP_MODE_GET, url, &fileError);
            if (fileError != 0) {
                // The file cannot take it: no other try or mirror helps.
                unwrittenFile_ = setup_.destination;
                unwrittenReason_ = plat::Utf8ToWide(std::strerror(fileError));
                return false;
            }
            if (status == 200 || (resume && status == 206)) {
                fetchedUrl_ = url;
                return !cancelled_;
            }
            // Broken off after some bytes: continue from there on this mirror.
            const uint64_t now = FileSize(setup_.destination);
            if (status != 0 || now <= had) break;
            had = now;
            resume = true;
        }
    }
    return false;
}

bool DownloadJob::CheckSignature() {
    // The signature comes from the mirror that served the file.
    std::string signature;
    const int status = HttpRequest(Narrow(SignatureUrl(fetchedUrl_)), signature, HTTP_MODE_GET, 30);
    // Only the mirror's "not there" says that no signature was published;
    // no answer or a server error says nothing about the file.
    if (status != 200 && status != 404 && status != 410) {
        signatureUnfetched_ = true;
        failure_ = status == 0 ? L"its signature could not be fetched: the mirror did not answer"
                               : L"its signature could not be fetched: the mirror answered with HTTP status " +
                                     std::to_wstring(status);
        return false;
    }
    if (status != 200 || signature.size() > kMaxSignatureBytes) signature.clear();
    const std::string key = verifyKey_.empty() ? PackageVerifyKey() : verifyKey_;
    const SignatureCheck check = VerifyFileSignature(Narrow(setup_.destination), signature, key);
    if (check == SignatureCheck::Valid) return true;
    failure_ = plat::Utf8ToWide(SignatureCheckText(check));
    return false;
}

bool DownloadJob::CheckUpgrade() {
    DebFields fields;
    if (!ReadDebFields(Narrow(setup_.destination), fields)) {
        failure_ = L"not a Debian package";
        return false;
    }
    std::string installed = setup_.installedVersion;
    if (installed.empty()) installed = InstalledPackageVersion(kClientPackage);
    if (installed.empty()) installed = PELMORA_PACKAGE_VERSION;
    const std::string refusal = UpgradeRefusal(fields, MachineArchitecture(), installed, setup_.announcedVersion);
    if (refusal.empty()) {
        upgradeVersion_ = fields.version;
        return true;
    }
    failure_ = plat::Utf8ToWide(refusal);
    return false;
}

int DownloadJob::Run() {
    failure_.clear();
    unwrittenFile_.clear();
    unwrittenReason_.clear();
    signatureUnfetched_ = false;
    upgradeVersion_.clear();
    unwritableFolder_.clear();
    unwritableReason_.clear();
    installFailed_ = false;
    if (!setup_.killList.empty()) KillProcesses(setup_.killList);
    if (setup_.destination.empty() || !Fetch()) {
        RemoveFile(setup_.destination);
        return kDownloadFailed;
    }
    InstallerOpener opener;
    {
        std::lock_guard<std::mutex> hold(g_hooksLock);
        opener = g_opener;
    }
    // Code that will run (an installer, or a package of programs) must pass
    // the check first; a file that does not is deleted.
    const bool runnable = setup_.mode == DOWNLOAD_INSTALLER || setup_.mode == DOWNLOAD_PACKAGE;
    if (runnable && (cancelled_ || !CheckSignature())) {
        RemoveFile(setup_.destination);
        return kDownloadFailed;
    }
    if (setup_.mode == DOWNLOAD_INSTALLER && !CheckUpgrade()) {
        RemoveFile(setup_.destination);
        return kDownloadFailed;
    }
    // Accepted: now it may go to the user's folder, beside whatever is there;
    // a missing download folder is made as the desktop makes it.
    if (setup_.mode == DOWNLOAD_INSTALLER && !setup_.target.empty() && setup_.target != setup_.destination &&
        !IsDirectory(setup_.target)) {
        const std::filesystem::path wanted(Narrow(setup_.target));
        const std::string folder = wanted.parent_path().string();
        std::wstring placed;
        if (MakeFolders(folder, 0755)) placed = PlaceAccepted(setup_.destination, setup_.target);
        if (placed.empty()) {
            // A verified upgrade is not thrown away for want of a place: it
            // is kept where it can still be installed from, and that is said.
            const int error = errno;
            unwritableFolder_ = plat::Utf8ToWide(folder);
            unwritableReason_ = plat::Utf8ToWide(std::strerror(error));
            const std::string keep = Narrow(keepFolder_);
            if (!keep.empty() && MakeFolders(keep, 0700))
                placed = PlaceAccepted(setup_.destination,
                                       plat::Utf8ToWide((std::filesystem::path(keep) / wanted.filename()).string()));
        }
        if (!placed.empty()) setup_.destination = placed;
    }
    bool ok = true;
    if (setup_.mode == DOWNLOAD_INSTALLER) {
        ok = opener ? opener(setup_.destination, failure_) : InstallPackageFile(setup_.destination, failure_);
        // The package service's word is not enough (it has reported success
        // while another apt held the lock): dpkg must have the new version.
        if (ok && InstalledPackageVersion(kClientPackage) != upgradeVersion_) {
            ok = false;
            failure_ = L"the package service reported success, but version " + plat::Utf8ToWide(upgradeVersion_) +
                       L" is not installed";
        }
        // The verified file stays for the user to install by hand.
        installFailed_ = !ok;
        if (ok) failure_.clear();
    } else if (setup_.mode == DOWNLOAD_PACKAGE) {
        ok = UnzipPackage(setup_.destination, setup_.target);
        RemoveFile(setup_.destination);
    }
    return ok ? kDownloadOk : kDownloadFailed;
}

VELOUR_BEGIN_MESSAGE_MAP(CDownloadFile, UI::CVelourDialog)
    messageMap.AddHandle(WM_CLOSE, &CDownloadFile::OnClose);
    messageMap.AddHandle(WM_DOWNLOAD_PROGRESS, &CDownloadFile::OnProgressMessage);
    messageMap.AddHandle(WM_DOWNLOAD_DONE, &CDownloadFile::OnDoneMessage);
    messageMap.AddCommandHandle(200005, &CDownloadFile::OnCloseButton);
VELOUR_END_MESSAGE_MAP()

CDownloadFile::CDownloadFile(HWND parent) : UI::CVelourDialog(L"DownloadDialog.xml"), parent_(parent) {}

CDownloadFile::~CDownloadFile() {
    if (job_) job_->Cancel();
    if (worker_.joinable()) worker_.join();
}

int CDownloadFile::DownloadFiles(const std::wstring& title, const std::vector<std::wstring>& urls, int32_t mode,
                                 const std::wstring& target, const std::wstring& killList,
                                 const std::wstring& caption, const std::wstring&, const std::wstring&,
                                 const std::wstring& image) {
    if (CheckDownloadArguments(title, urls, mode, target) != 0) return kDownloadRefused;
    title_ = title;
    urls_ = urls;
    mode_ = mode;
    target_ = target;
    killList_ = killList;
    caption_ = caption;
    image_ = image;
    showDetails_ = true;
    destination_ = DownloadDestination(mode, target, g_strTempDir, &destinationFolder_, &destinationReason_);
    const int result = DoModal(parent_);
    if (worker_.joinable()) worker_.join();
    return result;
}

int CDownloadFile::DownloadFile(const std::wstring& title, const std::wstring& url, const std::wstring&,
                                const std::wstring& target, const std::wstring& killList,
                                const std::wstring& caption, const std::wstring& unused1,
                                const std::wstring& unused2, const std::wstring& image) {
    return DownloadFiles(title, {url}, DOWNLOAD_INSTALLER, target, killList, caption, unused1, unused2, image);
}

void CDownloadFile::OnInitDialog() {
    UI::CVelourDialog::OnInitDialog();
    // The first line names the caption; without one (the client's own
    // downloads give none) the title, as every later line does, rather than
    // a blank name.
    if (UI::CVelourView* text = GetChildById(200002))
        text->SetText(ProgressText(caption_.empty() ? title_ : caption_, 0));
    if (UI::CVelourView* picture = GetChildById(100001); picture && !image_.empty()) picture->SetImage(image_);
    if (UI::CVelourView* line = GetChildById(100002); line && !caption_.empty()) line->SetText(caption_);
    if (UI::CVelourView* view = GetChildById(200003)) view->SetVisible(showDetails_);
    if (UI::CVelourView* view = GetChildById(200004)) {
        view->SetVisible(showDetails_);
        if (auto* link = dynamic_cast<UI::CVelourHyperlink*>(view); link && !urls_.empty()) {
            link->SetUrl(urls_.front());
            link->SetText(urls_.front());
        }
    }
    const HWND hwnd = GetHWND();
    DownloadJob::Setup setup{urls_, mode_, target_, destination_, killList_, plat::WideToUtf8(announcedVersion_), {}};
    // The worker hands over only numbers: the newest percent (one message
    // in flight at a time) and its end code.
    job_ = std::make_shared<DownloadJob>(std::move(setup), [this, hwnd](int percent) {
        if (pendingPercent_.exchange(percent) == -2) ::PostMessage(hwnd, WM_DOWNLOAD_PROGRESS, 0, 0);
    });
    // The client's own data folder, which its user can write.
    if (!g_strDataDir.empty()) job_->SetKeepFolder(g_strDataDir + L"download");
    worker_ = std::thread([this, hwnd, job = job_] {
        const int result = job->Run();
        destination_ = job->Destination();
        failure_ = job->FailureReason();
        // No file could be made for it: that is why it failed.
        unwrittenFile_ = destination_.empty() ? destinationFolder_ : job->UnwrittenFile();
        unwrittenReason_ = destination_.empty() ? destinationReason_ : job->UnwrittenReason();
        installFailed_ = job->InstallFailed();
        signatureUnfetched_ = job->SignatureUnfetched();
        upgradeVersion_ = job->UpgradeVersion();
        unwritableFolder_ = job->UnwritableFolder();
        unwritableReason_ = job->UnwritableReason();
        busy_ = false;
        ::PostMessage(hwnd, WM_DOWNLOAD_DONE, static_cast<WPARAM>(result), 0);
    });
}

void CDownloadFile::ShowPercent(int percent) {
    auto* bar = dynamic_cast<UI::CVelourProgress*>(GetChildById(200001));
    if (bar != nullptr && percent >= 0) {
        const uint64_t range = bar->GetRange();
        bar->SetPos(std::min<uint64_t>(static_cast<uint64_t>(percent), range));
        bar->RedrawView(TRUE);
    }
    if (UI::CVelourView* text = GetChildById(200002)) {
        text->SetText(ProgressText(title_, percent));
        text->RedrawView(TRUE);
    }
}

LRESULT CDownloadFile::OnProgressMessage(WPARAM, LPARAM) {
    const int percent = pendingPercent_.exchange(-2);
    if (percent != -2) ShowPercent(percent);
    return 0;
}

LRESULT CDownloadFile::OnDoneMessage(WPARAM wParam, LPARAM) {
    if (worker_.joinable()) worker_.join();
    EndDialog(static_cast<int>(wParam));
    return 0;
}

void CDownloadFile::OnClose(BOOL& handled) {
    // Alt+F4 or the desktop's close acts as the close button while the
    // transfer runs: it asks, and a Yes stops it. Afterwards the worker's
    // end, with its result, is already on its way.
    handled = TRUE;
    if (busy_) HandleEndDialog();
}

void CDownloadFile::OnCloseButton(UINT, WPARAM, LPARAM) { HandleEndDialog(); }

BOOL CDownloadFile::HandleEndDialog() {
    if (busy_) {
        // The transfer can be stopped: the worker then ends the dialog.
        int check = 0;
        std::wstring edit, tips;
        const UINT answer = MsgBox(UI::VelourUI::GetString(L"IDS_WAIT_PROMPT"),
                                   UI::VelourUI::GetString(L"IDS_WARM_PROMPT"), 4, L"", L"", L"", check, edit, tips,
                                   0, 0);
        if (answer == 6 && job_) job_->Cancel();
        return FALSE;
    }
    return UI::CVelourDialog::HandleEndDialog();
}
