/*
 * Builds and reads the byte packets carried by WM_COPYDATA: 32-bit integers in big-endian order,
 * booleans as the integer 1 or 0, and strings as a 4-byte length of byte count plus 2, followed by
 * the UTF-8 bytes and two zero bytes. The writer fills one process-wide buffer and marks itself
 * incomplete when a write does not fit; the reader checks every read against the received size and
 * marks itself failed instead of reading past it. Sending and posting refuse incomplete packets.
 */
#include "velourui/CopyDataPacket.h"

#include "plat/debug.h"
#include "plat/ipc.h"
#include "plat/messages.h"
#include "plat/user.h"
#include "velourui/StringHelper.h"

#include <cstring>

namespace UI {

namespace {

// A full packet buffer is therefore never larger than what the transport accepts.
static_assert(COPYDATA_BUFFER_SIZE == plat::ipc::kMaxCopyDataBytes, "packet buffer and transport limit differ");

// Made before the application runs and never freed: every writer of the
// process builds its packet here.
uint8_t* const g_pPacketBuffer = new uint8_t[COPYDATA_BUFFER_SIZE];

void StoreBigEndian(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t LoadBigEndian(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

// Every writer points at the shared buffer, so a packet must be sent before another writer starts
// writing.
CCopyDataPacketOut::CCopyDataPacketOut() : m_pBuffer(g_pPacketBuffer) {}

void CCopyDataPacketOut::WriteInt(int32_t value) {
    // The sum is taken in 64 bits so that it cannot wrap past the check. A rejected write leaves
    // the position unchanged, so later, smaller writes can still land; the incomplete flag keeps
    // such a gapped packet from being sent.
    if (uint64_t{m_nPos} + 4 > COPYDATA_BUFFER_SIZE) {
        VELOUR_ASSERT(!"copydatapacket: packet buffer full");
        m_bComplete = false;
        return;
    }
    StoreBigEndian(m_pBuffer + m_nPos, static_cast<uint32_t>(value));
    m_nPos += 4;
}

void CCopyDataPacketOut::WriteBool(bool value) { WriteInt(value ? 1 : 0); }

void CCopyDataPacketOut::WriteString(const std::string& utf8) {
    const uint64_t len = utf8.size();
    // The 6 extra bytes are the length field and the two trailing zeros. Example: "ab" is stored
    // as length 4, then 'a', 'b', 0, 0, which is 8 bytes.
    if (uint64_t{m_nPos} + len + 6 > COPYDATA_BUFFER_SIZE) {
        VELOUR_ASSERT(!"copydatapacket: packet buffer full");
        m_bComplete = false;
        return;
    }
    StoreBigEndian(m_pBuffer + m_nPos, static_cast<uint32_t>(len + 2));
    if (len != 0) std::memcpy(m_pBuffer + m_nPos + 4, utf8.data(), len);
    m_pBuffer[m_nPos + 4 + len] = 0;
    m_pBuffer[m_nPos + 5 + len] = 0;
    m_nPos += static_cast<uint32_t>(len + 6);
}

void CCopyDataPacketOut::WriteString(const std::wstring& text) { WriteString(CStringHelper::UnicodeToUTF8(text)); }

// A null pointer gives size 0, so every read fails instead of touching memory.
CCopyDataPacketIn::CCopyDataPacketIn(const void* data, uint32_t size)
    : m_nSize(data != nullptr ? size : 0), m_pData(static_cast<const uint8_t*>(data)) {}

int32_t CCopyDataPacketIn::ReadInt() {
    if (uint64_t{m_nPos} + 4 > m_nSize) {
        VELOUR_ASSERT(!"copydatapacket: read past the end of the packet");
        m_bFailed = true;
        return 0;
    }
    uint32_t v = LoadBigEndian(m_pData + m_nPos);
    m_nPos += 4;
    return static_cast<int32_t>(v);
}

// Any value other than 1, including the 0 from a failed read, reads as false.
bool CCopyDataPacketIn::ReadBool() { return ReadInt() == 1; }

std::string CCopyDataPacketIn::ReadString() {
    if (uint64_t{m_nPos} + 4 > m_nSize) {
        VELOUR_ASSERT(!"copydatapacket: read past the end of the packet");
        m_bFailed = true;
        return {};
    }
    // A length with its top bit set turns negative here and is refused by the n < 2 test, as are 0
    // and 1.
    const int32_t n = static_cast<int32_t>(LoadBigEndian(m_pData + m_nPos));
    m_nPos += 4;
    if (n < 2 || uint64_t{m_nPos} + static_cast<uint64_t>(n) > m_nSize) {
        VELOUR_ASSERT(!"copydatapacket: bad string length");
        m_bFailed = true;
        return {};
    }
    // The two trailing bytes are skipped without being checked.
    std::string text(reinterpret_cast<const char*>(m_pData + m_nPos), static_cast<size_t>(n - 2));
    m_nPos += static_cast<uint32_t>(n);
    return text;
}

std::wstring CCopyDataPacketIn::ReadWString() { return CStringHelper::UTF8ToUnicode(ReadString()); }

// The send is synchronous: it returns the receiver's result, or 0 for an incomplete packet, and
// the shared buffer can be reused once it returns.
LRESULT SendCopyDataPacket(HWND hwnd, uint32_t code, const CCopyDataPacketOut& packet) {
    if (!packet.IsComplete()) return 0;
    COPYDATASTRUCT cds;
    cds.dwData = code;
    cds.cbData = packet.GetSize();
    cds.lpData = const_cast<void*>(packet.GetData());
    return ::SendMessage(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
}

bool PostCopyDataPacket(HWND hwnd, uint32_t code, const CCopyDataPacketOut& packet) {
    if (!packet.IsComplete() || !hwnd) return false;
    // A handle that IsForeignHandle does not flag gets a synchronous send with its result dropped,
    // so true means only that the window existed.
    if (!plat::ipc::IsForeignHandle(hwnd)) {
        if (!::IsWindow(hwnd)) return false;
        SendCopyDataPacket(hwnd, code, packet);
        return true;
    }
    COPYDATASTRUCT cds;
    cds.dwData = code;
    cds.cbData = packet.GetSize();
    cds.lpData = const_cast<void*>(packet.GetData());
    return plat::ipc::PostCopyData(hwnd, 0, cds);
}

}  // namespace UI
