// Whether a downloaded, signature-checked Debian package is the client's
// upgrade: only the client's own package, for this machine, newer than the
// installed one by dpkg's ordering and of the version the service announced.
// A signature proves where a file came from, not that it is this upgrade: an
// older signed release (a rollback) or another signed package must not be
// installed in its place.
#pragma once

#include <string>
#include <vector>

// The client's package name.
inline constexpr const char* kClientPackage = "pelmora";

// dpkg's ordering of two versions ([epoch:]upstream[-revision]): negative,
// zero or positive, as dpkg --compare-versions decides.
int CompareDebianVersions(const std::string& a, const std::string& b);

struct DebFields {
    std::string package, version, architecture;
};
// The fields of a package file's control part (dpkg-deb); false when the
// file is not a Debian package.
bool ReadDebFields(const std::string& path, DebFields& fields);
// dpkg's architecture of this machine ("amd64").
std::string MachineArchitecture();
// The dpkg database that the queries below ask, through dpkg-query (dpkg's
// own files are its business): empty for dpkg's own; tests give a folder of
// theirs holding a "status" file and "info/*.list" file lists.
void SetDpkgAdminDir(std::string folder);
// dpkg-query run with the arguments against that database (or the one
// given); its output, errors included; "" when it could not be run.
std::string RunDpkgQuery(const std::vector<std::string>& arguments);
std::string RunDpkgQuery(const std::vector<std::string>& arguments, const std::string& adminDir);
// The version of an installed package; empty when it is not installed.
std::string InstalledPackageVersion(const std::string& package);
std::string InstalledPackageVersion(const std::string& package, const std::string& adminDir);

// Why the package is not the upgrade, for the user; empty when it is.
// installed: the installed client's version; announced: what the service
// offered ("2.2" names 2.2 and its pre-releases such as 2.2~beta).
std::string UpgradeRefusal(const DebFields& fields, const std::string& architecture, const std::string& installed,
                           const std::string& announced);
