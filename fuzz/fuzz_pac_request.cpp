// Requests to the local auto-config server, arriving in pieces.
#include "FuzzInput.h"

#include "services/engine/PacServer.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    // The first byte cuts the request where the first read ends.
    const size_t cut = in.Byte();
    const std::string bytes = in.Rest();
    PacRequest request;
    int status = CPacServer::STATUS_BAD_REQUEST;
    for (size_t at = 0; at < bytes.size();) {
        const size_t n = at == 0 ? std::min(cut + 1, bytes.size()) : bytes.size() - at;
        request.received.append(bytes, at, n);
        at += n;
        status = CPacServer::ParseRequest(request);
        if (status != CPacServer::STATUS_BAD_REQUEST || request.malformed) break;
    }
    if (status < 0 || status >= CPacServer::STATUS_COUNT) abort();
    if (request.headerSize > CPacServer::kMaxHeaderBytes + 4) abort();
    // A body is counted, never kept.
    if (request.remaining < -1) abort();
    return 0;
}
