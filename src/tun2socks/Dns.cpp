/*
 * Reads and writes raw DNS messages in wire format, using big-endian fields and byte offsets from
 * the 12-byte header. ParseDnsQuery fills a DnsQuestion, and BuildDnsAnswer copies the query bytes
 * up to questionEnd to form its reply. ParseDnsAnswerAddresses pulls IPv4 addresses from an
 * upstream reply whose id matches. FakeAddressPool keeps two maps, name to address and address to
 * name, under one mutex, and recycles addresses from its range in a circle.
 */
#include "Dns.h"

#include <algorithm>

namespace t2s {

namespace {
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, uint16_t(v >> 16));
    Put16(out, uint16_t(v));
}
}  // namespace

bool ParseDnsQuery(const uint8_t* data, size_t size, DnsQuestion& question) {
    if (size < 12) return false;
    uint16_t flags = Get16(data + 2);
    // A query (QR clear) of the standard kind, one question, nothing else.
    if ((flags & 0x8000) || ((flags >> 11) & 0xF) != 0) return false;
    // Requires exactly one question and no answer or authority records; the additional count at
    // offset 10 is not checked, so a query carrying extra records still passes.
    if (Get16(data + 4) != 1 || Get16(data + 6) != 0 || Get16(data + 8) != 0) return false;
    question.id = Get16(data);
    question.name.clear();
    size_t at = 12;
    while (true) {
        if (at >= size) return false;
        uint8_t length = data[at++];
        if (length == 0) break;
        // Lengths above 63 include compression pointers (0xC0 and up), so a compressed question
        // name is refused here.
        if (length > 63 || at + length > size) return false;
        if (!question.name.empty()) question.name += '.';
        for (size_t i = 0; i < length; ++i) {
            char c = char(data[at + i]);
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            // Host names only: the name becomes the proxy's target.
            bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
            if (!ok) return false;
            question.name += c;
        }
        at += length;
        if (question.name.size() > 253) return false;
    }
    // Type and class follow the name's zero byte; questionEnd marks where BuildDnsAnswer stops
    // copying.
    if (at + 4 > size) return false;
    question.type = Get16(data + at);
    question.klass = Get16(data + at + 2);
    question.questionEnd = at + 4;
    return true;
}

std::vector<uint8_t> BuildDnsAnswer(const uint8_t* query, const DnsQuestion& question, uint32_t address,
                                    uint32_t ttl) {
    // A zero address maps to an empty list, which yields a no-error reply with no records.
    return BuildDnsAnswer(query, question, address ? std::vector<uint32_t>{address} : std::vector<uint32_t>{}, ttl);
}

std::vector<uint8_t> BuildDnsAnswer(const uint8_t* query, const DnsQuestion& question,
                                    const std::vector<uint32_t>& addresses, uint32_t ttl) {
    // The header and question are copied from the query, so the id, the question count of 1 and
    // the question itself come back as asked.
    std::vector<uint8_t> out(query, query + question.questionEnd);
    uint16_t flags = Get16(query + 2);
    // Answer, recursion desired copied, recursion available, no error.
    uint16_t answerFlags = uint16_t(0x8000 | (flags & 0x0100) | 0x0080);
    out[2] = uint8_t(answerFlags >> 8);
    out[3] = uint8_t(answerFlags);
    // At most 32 records are written; each takes 16 bytes, so 3 addresses add 48 bytes after the
    // question.
    size_t count = std::min<size_t>(addresses.size(), 32);
    out[6] = uint8_t(count >> 8);
    out[7] = uint8_t(count);
    // Authority and additional counts are zeroed because only answer records are appended.
    out[8] = out[9] = out[10] = out[11] = 0;
    for (size_t i = 0; i < count; ++i) {
        // 0xC00C is a compression pointer to offset 12, where the copied question name starts.
        Put16(out, 0xC00C);  // the question's name
        Put16(out, kDnsTypeA);
        Put16(out, 1);
        Put32(out, ttl);
        Put16(out, 4);
        Put32(out, addresses[i]);
    }
    return out;
}

namespace {

// Moves past a name (labels, ending in a zero or a compression pointer).
bool SkipName(const uint8_t* data, size_t size, size_t& at) {
    // The 128-label cap bounds the loop on malformed input; a pointer ends the name after its two
    // bytes without being followed.
    for (int labels = 0; labels < 128; ++labels) {
        if (at >= size) return false;
        uint8_t length = data[at];
        if ((length & 0xC0) == 0xC0) {
            if (at + 2 > size) return false;
            at += 2;
            return true;
        }
        // Label-type bits 01 and 10 are not handled and fail the parse.
        if (length & 0xC0) return false;
        ++at;
        if (length == 0) return true;
        if (at + length > size) return false;
        at += length;
    }
    return false;
}

}  // namespace

bool ParseDnsAnswerAddresses(const uint8_t* data, size_t size, uint16_t id, std::vector<uint32_t>& addresses) {
    addresses.clear();
    // A reply whose id differs from the query's is refused before anything else is read.
    if (size < 12 || Get16(data) != id) return false;
    uint16_t flags = Get16(data + 2);
    // An answer (QR set), not truncated, no error.
    if (!(flags & 0x8000) || (flags & 0x0200) || (flags & 0x000F) != 0) return false;
    size_t questions = Get16(data + 4), answers = Get16(data + 6);
    size_t at = 12;
    // Each question is a name followed by four bytes of type and class.
    for (size_t i = 0; i < questions; ++i) {
        if (!SkipName(data, size, at) || at + 4 > size) return false;
        at += 4;
    }
    for (size_t i = 0; i < answers; ++i) {
        // Each record has a name, then ten fixed bytes (type, class, TTL, data length), then its
        // data; the length read here lets records of other types, such as CNAME, be stepped over.
        if (!SkipName(data, size, at) || at + 10 > size) return false;
        uint16_t type = Get16(data + at), klass = Get16(data + at + 2), length = Get16(data + at + 8);
        at += 10;
        if (at + length > size) return false;
        if (type == kDnsTypeA && klass == 1) {
            // An IN A record whose data is not four bytes fails the whole reply instead of being
            // skipped.
            if (length != 4) return false;
            addresses.push_back(uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 |
                                data[at + 3]);
        }
        at += length;
    }
    // Authority and additional sections are not read, and true can come with an empty address
    // list.
    return true;
}

// A name already given an address keeps it. A new name takes next_, which moves on and wraps from
// last_ back to first_. With a range of three, names a, b, c, d get first, first+1, first+2 and
// then first again, and a is forgotten.
uint32_t FakeAddressPool::AddressFor(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = byName_.find(name);
    if (found != byName_.end()) return found->second;
    uint32_t address = next_;
    next_ = next_ == last_ ? first_ : next_ + 1;
    auto old = byAddress_.find(address);
    // The reused address drops its previous name from both maps, so NameOf gives the new owner and
    // the old name gets a fresh address if asked again.
    if (old != byAddress_.end()) {
        byName_.erase(old->second);
        byAddress_.erase(old);
    }
    byName_[name] = address;
    byAddress_[address] = name;
    return address;
}

// Locks the same mutex as AddressFor, so a lookup never sees the two maps half updated.
std::string FakeAddressPool::NameOf(uint32_t address) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = byAddress_.find(address);
    return found == byAddress_.end() ? std::string() : found->second;
}

}  // namespace t2s
