// Small readers of what reaches the client from outside: the engine
// programs' output cut into lines (in reads of any size, UTF-8 of any kind)
// and ICMP echo replies from either kind of socket. The first byte picks
// which.
#include "FuzzInput.h"

#include "plat/net.h"
#include "plat/text.h"
#include "services/system/ChildProcess.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Whether the text ends inside a UTF-8 sequence that is well-formed so far.
bool EndsMidCharacter(const std::string& text) {
    for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto b = static_cast<unsigned char>(text[text.size() - back]);
        if ((b & 0xC0) == 0x80) continue;
        const size_t length = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
        return length > back;
    }
    return false;
}

void OutputLines(fuzz::Input& in) {
    const size_t maxPiece = 4 + in.Byte() % 64;
    // Read sizes, then the output; a zero size stands for a quiet spell.
    std::vector<uint8_t> reads;
    for (uint8_t n = in.Byte() % 16; n > 0; --n) reads.push_back(in.Byte());
    const std::string output = in.Rest();
    OutputSplitter splitter(maxPiece);
    std::vector<std::string> pieces;
    size_t at = 0;
    size_t next = 0;
    while (at < output.size()) {
        const uint8_t step = reads.empty() ? 255 : reads[next++ % reads.size()];
        // A quiet spell, then at least one byte.
        if (step == 0) splitter.Flush(pieces, false);
        const size_t size = std::min<size_t>(std::max<uint8_t>(step, 1), output.size() - at);
        splitter.Append(output.data() + at, size, pieces);
        at += size;
    }
    splitter.Flush(pieces, true);
    std::string joined;
    for (const std::string& piece : pieces) {
        if (piece.empty() || piece.size() > maxPiece) abort();
        joined += piece;
        // No piece stops inside a character whose bytes follow in the output.
        if (joined.size() < output.size() && EndsMidCharacter(piece) &&
            (static_cast<unsigned char>(output[joined.size()]) & 0xC0) == 0x80)
            abort();
        (void)plat::Utf8ToWide(piece);
    }
    if (joined != output || !splitter.Empty()) abort();
}

void EchoReply(fuzz::Input& in) {
    const auto kind = in.Byte() % 2 ? plat::IcmpSocketKind::Raw : plat::IcmpSocketKind::Unprivileged;
    const std::string bytes = in.Rest();
    uint16_t identifier = 0;
    uint16_t sequence = 0;
    (void)plat::ReadEchoReply(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kind, identifier,
                              sequence);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    if (in.Byte() % 2 == 0) OutputLines(in);
    else EchoReply(in);
    return 0;
}
