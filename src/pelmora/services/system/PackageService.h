// The desktop's package service, PackageKit, over D-Bus: installs Debian
// packages by name (the fixed lists of the client's repairs) and a local
// package file (the client's verified upgrade). PackageKit asks the user for
// the right to install through polkit itself.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct PackageResult {
    enum Status {
        Installed,         // the transaction finished with success
        AlreadyInstalled,  // every package named is installed already: nothing to do
        Unavailable,       // no package service on the bus
        NotFound,          // a name is not known to the package sources
        Failed,            // refused (polkit), cancelled, timed out or failed
    };
    Status status = Failed;
    std::string detail;  // PackageKit's error text, when it gave one
};

// The bus the client's package service is reached on: empty for the system
// bus (the default); tests point it at a private bus.
void SetPackageServiceBus(std::string address);
std::string PackageServiceBus();

class PackageService {
public:
    // An empty address is the system bus; tests give a private bus.
    explicit PackageService(std::string busAddress = {});
    ~PackageService();
    PackageService(const PackageService&) = delete;
    PackageService& operator=(const PackageService&) = delete;

    // True when the service runs or the bus can start it.
    bool Available();
    // Resolves the names, then installs those not installed yet.
    PackageResult Install(const std::vector<std::string>& names);
    // Resolves the names, then installs those installed again from the
    // package sources: a file of theirs that was deleted comes back.
    // AlreadyInstalled here means none of them is installed.
    PackageResult Reinstall(const std::vector<std::string>& names);
    // Installs a package file given by its absolute path.
    PackageResult InstallFile(const std::string& path);

    // How long one transaction may take, including the user's answer to the
    // authentication prompt.
    void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

private:
    PackageResult Install(const std::vector<std::string>& names, bool reinstall);
    struct Connection;
    bool Connect();
    Connection* connection_ = nullptr;
    std::string address_;
    std::chrono::milliseconds timeout_ = std::chrono::minutes(30);
};
