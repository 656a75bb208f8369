/*
 * Installs Debian packages by name or from a local file through PackageKit on D-Bus, using GDBus.
 * Every request goes through RunTransaction, which creates a transaction object, subscribes to its
 * signals on a private main context, calls one method and spins that context until Finished
 * arrives or the deadline fires. OnSignal collects the Package, ErrorCode and Finished signals
 * into an Outcome, and Finish turns that Outcome into a PackageResult. An install by name runs two
 * transactions: Resolve maps the names to package ids, then InstallPackages installs the chosen
 * ids. Connect opens the connection on first use and the object keeps it for its whole life.
 */
#include "services/system/PackageService.h"

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <mutex>

namespace {

// The bus name also serves as the interface of the main object, for example for CreateTransaction.
constexpr const char* kName = "org.freedesktop.PackageKit";
constexpr const char* kPath = "/org/freedesktop/PackageKit";
constexpr const char* kTransaction = "org.freedesktop.PackageKit.Transaction";

// PackageKit's enumerations, as bit numbers of its filter and flag fields.
constexpr uint64_t Bit(int n) { return uint64_t{1} << n; }
// Bit(18) | Bit(16) gives 262144 + 65536 = 327680, which Resolve receives as its filter.
constexpr uint64_t kFilterArch = Bit(18);
constexpr uint64_t kFilterNewest = Bit(16);
constexpr uint64_t kFlagOnlyTrusted = Bit(1);
constexpr uint64_t kFlagAllowReinstall = Bit(4);
// These are compared with the info of a Package signal, the exit of Finished and the code of
// ErrorCode.
constexpr uint32_t kInfoInstalled = 1;
constexpr uint32_t kExitSuccess = 1;
constexpr uint32_t kErrorPackageNotFound = 8;

// OnSignal fills this while RunTransaction spins the context, and finished ends that loop; a
// second Package signal for the same id overwrites its info.
struct Outcome {
    bool finished = false;
    uint32_t exit = 0;
    uint32_t error = 0;
    std::string errorText;
    std::map<std::string, uint32_t> packages;  // id -> info
};

// Each branch checks the signal's name and parameter type before g_variant_get, so a signal with
// another shape is ignored rather than misread.
void OnSignal(GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* parameters,
              gpointer data) {
    auto* outcome = static_cast<Outcome*>(data);
    if (g_strcmp0(signal, "Package") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uss)"))) {
        guint32 info = 0;
        const char* id = nullptr;
        g_variant_get(parameters, "(u&s&s)", &info, &id, nullptr);
        // The '&s' strings are borrowed from parameters, so the id is copied into a std::string
        // key before the callback returns.
        outcome->packages[id] = info;
    } else if (g_strcmp0(signal, "ErrorCode") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        const char* details = nullptr;
        g_variant_get(parameters, "(u&s)", &outcome->error, &details);
        outcome->errorText = details ? details : "";
    } else if (g_strcmp0(signal, "Finished") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        // The second field of Finished is read into nothing and dropped.
        g_variant_get(parameters, "(uu)", &outcome->exit, nullptr);
        outcome->finished = true;
    }
}

// Returning G_SOURCE_REMOVE makes the deadline fire at most once.
gboolean OnDeadline(gpointer data) {
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

// Gives an empty string for a null error and frees a non-null one, so the caller must not touch
// the error afterwards.
std::string TakeError(GError* error) {
    std::string text = error ? error->message : "";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

namespace {
std::mutex g_busLock;
// Guarded by g_busLock, and PackageServiceBus returns a copy, so no caller holds a reference into
// it.
std::string g_bus;
}  // namespace

void SetPackageServiceBus(std::string address) {
    std::lock_guard<std::mutex> hold(g_busLock);
    g_bus = std::move(address);
}

std::string PackageServiceBus() {
    std::lock_guard<std::mutex> hold(g_busLock);
    return g_bus;
}

struct PackageService::Connection {
    GDBusConnection* bus = nullptr;
};

// Only stores the address; nothing touches the bus until Connect.
PackageService::PackageService(std::string busAddress) : address_(std::move(busAddress)) {}

PackageService::~PackageService() {
    if (connection_) {
        if (connection_->bus) g_object_unref(connection_->bus);
        delete connection_;
    }
}

// connection_ is created even when the bus cannot be reached, so a failed connect is remembered
// and is not retried for this object. An empty address shares the system bus; any other address
// gets a private message-bus connection. The error text is dropped.
bool PackageService::Connect() {
    if (connection_) return connection_->bus != nullptr;
    connection_ = new Connection;
    GError* error = nullptr;
    if (address_.empty()) {
        connection_->bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    } else {
        connection_->bus = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
    }
    if (error) g_error_free(error);
    return connection_->bus != nullptr;
}

bool PackageService::Available() {
    if (!Connect()) return false;
    // PackageKit is started by the bus on its first call: a name that can be
    // activated counts as well as a running one.
    for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
        // NameHasOwner takes the name and answers (b); ListActivatableNames takes no arguments and
        // answers (as). Each call may take up to 5 s, and a failed call moves on to the next
        // method.
        const bool owner = g_strcmp0(method, "NameHasOwner") == 0;
        GVariant* reply = g_dbus_connection_call_sync(
            connection_->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
            owner ? g_variant_new("(s)", kName) : nullptr, owner ? G_VARIANT_TYPE("(b)") : G_VARIANT_TYPE("(as)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply) continue;
        bool found = false;
        if (owner) {
            gboolean has = FALSE;
            g_variant_get(reply, "(b)", &has);
            found = has;
        } else {
            GVariantIter* names = nullptr;
            const char* name = nullptr;
            g_variant_get(reply, "(as)", &names);
            // Scans every name; once found is true it stays true.
            while (g_variant_iter_next(names, "&s", &name))
                if (g_strcmp0(name, kName) == 0) found = true;
            g_variant_iter_free(names);
        }
        g_variant_unref(reply);
        if (found) return true;
    }
    return false;
}

namespace {

// One PackageKit transaction: created, given the interactive hint, asked
// one method, followed to its Finished signal or the deadline.
bool RunTransaction(GDBusConnection* bus, const char* method, GVariant* parameters, std::chrono::milliseconds timeout,
                    Outcome& outcome, std::string& failure) {
    // Sinks the floating reference so parameters stays alive until one of the two unrefs below,
    // whether or not the method is ever called.
    g_variant_ref_sink(parameters);
    GError* error = nullptr;
    // Each setup call may take 25 s; the run of the transaction itself is bounded by timeout.
    GVariant* created = g_dbus_connection_call_sync(bus, kName, kPath, kName, "CreateTransaction", nullptr,
                                                    G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 25000, nullptr,
                                                    &error);
    if (!created) {
        failure = TakeError(error);
        g_variant_unref(parameters);
        return false;
    }
    const char* path = nullptr;
    g_variant_get(created, "(&o)", &path);
    // The '&o' path is borrowed from created, so it is copied before created is released.
    const std::string transaction = path;
    g_variant_unref(created);

    // Signals are delivered to this thread's own context, followed below.
    GMainContext* context = g_main_context_new();
    // GDBus delivers signals on the thread-default context current at subscribe time, so pushing
    // first routes them to this private context, which is spun below.
    g_main_context_push_thread_default(context);
    // Subscribing before the method starts means no Finished can be missed. The filter takes only
    // signals from kName on this transaction's object path.
    const guint subscription = g_dbus_connection_signal_subscribe(bus, kName, kTransaction, nullptr,
                                                                  transaction.c_str(), nullptr,
                                                                  G_DBUS_SIGNAL_FLAGS_NONE, OnSignal, &outcome,
                                                                  nullptr);
    GVariant* hints = g_dbus_connection_call_sync(bus, kName, transaction.c_str(), kTransaction, "SetHints",
                                                  g_variant_new_parsed("(['interactive=true'],)"), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 25000, nullptr, nullptr);
    // A failed SetHints is ignored and the transaction still runs.
    if (hints) g_variant_unref(hints);
    GVariant* started = g_dbus_connection_call_sync(bus, kName, transaction.c_str(), kTransaction, method,
                                                    parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 25000, nullptr,
                                                    &error);
    g_variant_unref(parameters);
    bool ok = started != nullptr;
    if (started) {
        g_variant_unref(started);
        bool late = false;
        // The deadline is in milliseconds; the default 30 minutes is 1800000.
        GSource* deadline = g_timeout_source_new(static_cast<guint>(timeout.count()));
        g_source_set_callback(deadline, OnDeadline, &late, nullptr);
        g_source_attach(deadline, context);
        while (!outcome.finished && !late) g_main_context_iteration(context, TRUE);
        // Destroying the source keeps OnDeadline from writing to the local late once this function
        // has returned.
        g_source_destroy(deadline);
        g_source_unref(deadline);
        if (!outcome.finished) {
            failure = "the package service did not finish in time";
            ok = false;
        }
    } else {
        failure = TakeError(error);
    }
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    // Drain what is queued for the subscription before the context goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return ok;
}

// If the transaction did not run, the result stays Failed and carries the failure text. An exit of
// kExitSuccess gives Installed. Otherwise an ErrorCode of 8 gives NotFound and any other code
// gives Failed; when no ErrorCode came, error is still 0, so the result is Failed with empty text.
PackageResult Finish(bool ran, const Outcome& outcome, const std::string& failure) {
    PackageResult result;
    if (!ran) {
        result.detail = failure;
        return result;
    }
    if (outcome.exit == kExitSuccess) {
        result.status = PackageResult::Installed;
        return result;
    }
    result.status = outcome.error == kErrorPackageNotFound ? PackageResult::NotFound : PackageResult::Failed;
    result.detail = outcome.errorText;
    return result;
}

// Returns a floating variant, which the '@as' of g_variant_new consumes.
GVariant* StringArray(const std::vector<std::string>& items) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const std::string& item : items) g_variant_builder_add(&builder, "s", item.c_str());
    return g_variant_builder_end(&builder);
}

}  // namespace

PackageResult PackageService::Install(const std::vector<std::string>& names) { return Install(names, false); }

PackageResult PackageService::Reinstall(const std::vector<std::string>& names) { return Install(names, true); }

// An empty list reports AlreadyInstalled without contacting the bus. A missing connection or
// service reports Unavailable.
PackageResult PackageService::Install(const std::vector<std::string>& names, bool reinstall) {
    PackageResult result;
    if (names.empty() || !Connect() || !Available()) {
        result.status = names.empty() ? PackageResult::AlreadyInstalled : PackageResult::Unavailable;
        return result;
    }
    Outcome resolved;
    std::string failure;
    const bool ran = RunTransaction(connection_->bus, "Resolve",
                                    g_variant_new("(t@as)", kFilterArch | kFilterNewest, StringArray(names)), timeout_,
                                    resolved, failure);
    // A failed Resolve is reported through Finish, so an unknown-package error there comes back as
    // NotFound.
    if (!ran || resolved.exit != kExitSuccess) return Finish(ran, resolved, failure);
    // Every name must be known; those installed already are left alone.
    std::vector<std::string> ids;
    size_t known = 0;
    for (const std::string& name : names) {
        bool found = false;
        for (const auto& [id, info] : resolved.packages) {
            // An id is matched by the name followed by ';'. For "curl", "curl;7;amd64;x" matches
            // but "curl-dev;7;amd64;x" does not.
            if (id.compare(0, name.size() + 1, name + ";") != 0) continue;
            found = true;
            // A reinstall takes the installed package, an install the others.
            if ((info == kInfoInstalled) == reinstall) ids.push_back(id);
        }
        // known counts the names that matched at least one id, so one unknown name makes known
        // smaller than names.size().
        known += found ? 1 : 0;
    }
    if (known != names.size()) {
        result.status = PackageResult::NotFound;
        return result;
    }
    // For Install this means every match is installed already; for Reinstall it means none is
    // installed.
    if (ids.empty()) {
        result.status = PackageResult::AlreadyInstalled;
        return result;
    }
    Outcome installed;
    // Only trusted packages are allowed in both cases; reinstalling is allowed only for Reinstall.
    const uint64_t flags = kFlagOnlyTrusted | (reinstall ? kFlagAllowReinstall : 0);
    const bool done = RunTransaction(connection_->bus, "InstallPackages",
                                     g_variant_new("(t@as)", flags, StringArray(ids)), timeout_, installed, failure);
    return Finish(done, installed, failure);
}

PackageResult PackageService::InstallFile(const std::string& path) {
    PackageResult result;
    // An empty or relative path returns the default Failed, with no detail, before the bus is
    // touched.
    if (path.empty() || path[0] != '/') return result;
    if (!Connect() || !Available()) {
        result.status = PackageResult::Unavailable;
        return result;
    }
    // Not "only trusted": the file is checked against the client's own
    // signature, which the package sources know nothing of, so PackageKit
    // asks for the stronger right to install it.
    Outcome installed;
    std::string failure;
    // The flags are 0, so the only-trusted flag is not set.
    const bool done = RunTransaction(connection_->bus, "InstallFiles",
                                     g_variant_new("(t@as)", uint64_t{0}, StringArray({path})), timeout_, installed,
                                     failure);
    return Finish(done, installed, failure);
}
