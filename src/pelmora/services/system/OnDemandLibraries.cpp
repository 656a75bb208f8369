// The tables of the client's on-demand module, fetched once each.
#include "ondemand/CryptoFunctions.h"
#include "ondemand/CurlLibrary.h"
#include "ondemand/ZipLibrary.h"

#include "plat/ondemand.h"

namespace {

// Casts the untyped table that plat::OnDemandTable returns for an entry to its known type.
template <class Table>
const Table* Fetch(const char* entry) {
    return static_cast<const Table*>(plat::OnDemandTable(entry));
}

}  // namespace

const CurlLibrary* Curl() {
    // A function-local static: the table is fetched on the first call only, and a null result is
    // kept too.
    static const CurlLibrary* table = Fetch<CurlLibrary>(kCurlLibraryEntry);
    return table;
}

const ZipLibrary* Zip() {
    static const ZipLibrary* table = Fetch<ZipLibrary>(kZipLibraryEntry);
    return table;
}

const CryptoFunctions* Crypto() {
    static const CryptoFunctions* table = Fetch<CryptoFunctions>(kCryptoFunctionsEntry);
    return table;
}

void ReleaseCurl() {
    // Returns before Curl() is reached, so no table is fetched just to clean up.
    if (!plat::OnDemandLoaded()) return;
    if (const CurlLibrary* curl = Curl()) curl->global_cleanup();
}
