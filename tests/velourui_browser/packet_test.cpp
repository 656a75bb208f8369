// The packet encoding: exact bytes of each field kind, reads bounded by the
// payload, and the buffer limit.

#include "velourui/CopyDataPacket.h"

#include "plat/messages.h"
#include "plat/user.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using UI::CCopyDataPacketIn;
using UI::CCopyDataPacketOut;

namespace {

// Copies exactly GetSize() bytes from GetData(), so the cases compare by value and not by the
// writer's buffer address.
std::vector<uint8_t> Bytes(const CCopyDataPacketOut& out) {
    const auto* p = static_cast<const uint8_t*>(out.GetData());
    return std::vector<uint8_t>(p, p + out.GetSize());
}

TEST(CopyDataPacketWriter, FieldsAreBigEndianAndLengthPrefixed) {
    struct Case {
        const char* name;
        void (*write)(CCopyDataPacketOut&);
        std::vector<uint8_t> bytes;
    };
    // Strings are a big-endian length, then the UTF-8 bytes, then two zero bytes, and the length
    // counts the bytes and the terminator. "abc" gives 3+2=5, an empty string gives 2, and é (2
    // bytes) plus the emoji (4 bytes) gives 6+2=8. A bool is a 4-byte int holding 0 or 1.
    const Case cases[] = {
        {"int 1", [](CCopyDataPacketOut& o) { o.WriteInt(1); }, {0, 0, 0, 1}},
        {"int -2", [](CCopyDataPacketOut& o) { o.WriteInt(-2); }, {0xff, 0xff, 0xff, 0xfe}},
        {"int 0x01020304", [](CCopyDataPacketOut& o) { o.WriteInt(0x01020304); }, {1, 2, 3, 4}},
        {"bool true", [](CCopyDataPacketOut& o) { o.WriteBool(true); }, {0, 0, 0, 1}},
        {"bool false", [](CCopyDataPacketOut& o) { o.WriteBool(false); }, {0, 0, 0, 0}},
        {"abc", [](CCopyDataPacketOut& o) { o.WriteString(std::string("abc")); }, {0, 0, 0, 5, 'a', 'b', 'c', 0, 0}},
        {"empty", [](CCopyDataPacketOut& o) { o.WriteString(std::string()); }, {0, 0, 0, 2, 0, 0}},
        {"wide", [](CCopyDataPacketOut& o) { o.WriteString(std::wstring(L"\u00e9\U0001F600")); },
         {0, 0, 0, 8, 0xc3, 0xa9, 0xf0, 0x9f, 0x98, 0x80, 0, 0}},
        {"fields in order", [](CCopyDataPacketOut& o) {
             // Fields are joined with no padding: 4 for the int, 4+1+2 for "x" and 4 for the bool
             // make 15 bytes.
             o.WriteInt(7);
             o.WriteString(std::string("x"));
             o.WriteBool(true);
         },
         {0, 0, 0, 7, 0, 0, 0, 3, 'x', 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        // A fresh writer for each case restarts at the front of the shared buffer (see the last
        // test), so no bytes from an earlier case are left in front.
        CCopyDataPacketOut out;
        c.write(out);
        EXPECT_EQ(Bytes(out), c.bytes) << c.name;
    }
}

TEST(CopyDataPacketReader, ReadsBackWhatWasWritten) {
    CCopyDataPacketOut out;
    out.WriteInt(-123456789);
    out.WriteBool(true);
    out.WriteBool(false);
    out.WriteString(std::wstring(L"Grüße \U0001F600"));
    // The embedded zero must survive, so the reader takes the string's size from the length prefix
    // and not from the terminator.
    out.WriteString(std::string("a\0b", 3));
    out.WriteInt(INT32_MIN);
    const std::vector<uint8_t> bytes = Bytes(out);

    CCopyDataPacketIn in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(in.ReadInt(), -123456789);
    EXPECT_TRUE(in.ReadBool());
    EXPECT_FALSE(in.ReadBool());
    const std::wstring text = in.ReadWString();
    EXPECT_EQ(text, L"Grüße \U0001F600");
    // Seven elements for "Grüße 😀" means the wide string holds one element per code point, so the
    // emoji is not split into a surrogate pair.
    EXPECT_EQ(text.size(), 7u);  // code points
    EXPECT_EQ(in.ReadString(), std::string("a\0b", 3));
    EXPECT_EQ(in.ReadInt(), INT32_MIN);
    // Every byte has been consumed, so no padding or trailing data was written.
    EXPECT_EQ(in.GetPos(), bytes.size());
}

TEST(CopyDataPacketReader, BoolIsTrueOnlyForOne) {
    // The words 2, 1 and 0xffffffff read as false, true and false: any value other than exactly 1
    // reads as false.
    const uint8_t bytes[] = {0, 0, 0, 2, 0, 0, 0, 1, 0xff, 0xff, 0xff, 0xff};
    CCopyDataPacketIn in(bytes, sizeof bytes);
    EXPECT_FALSE(in.ReadBool());
    EXPECT_TRUE(in.ReadBool());
    EXPECT_FALSE(in.ReadBool());
}

TEST(CopyDataPacketReader, ShortPayloadsGiveEmptyResultsAndNeverReadPastTheEnd) {
    // Each payload is copied into a block of exactly its size, so a read past
    // its end would be caught by the address sanitizer build.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool readString;
        // Where the length word itself is whole, it is consumed (position 4) even though the body
        // is refused. A word cut short leaves the position at 0.
        uint32_t posAfter;
    };
    const Case cases[] = {
        {"int from 3 bytes", {0, 0, 1}, false, 0},
        {"int from nothing", {}, false, 0},
        {"string length cut", {0, 0, 0}, true, 0},
        {"string length below 2", {0, 0, 0, 1, 'a'}, true, 4},
        {"string length 0", {0, 0, 0, 0}, true, 4},
        {"string longer than the rest", {0, 0, 0, 6, 'a', 'b', 0, 0}, true, 4},
        {"string length negative", {0x80, 0, 0, 0, 'a', 0, 0}, true, 4},
        {"string length near 4 GiB", {0xff, 0xff, 0xff, 0xfe, 0, 0}, true, 4},
    };
    for (const Case& c : cases) {
        std::unique_ptr<uint8_t[]> block(new uint8_t[c.bytes.size()]);
        std::copy(c.bytes.begin(), c.bytes.end(), block.get());
        // An empty payload is passed as nullptr with size 0.
        CCopyDataPacketIn in(c.bytes.empty() ? nullptr : block.get(), static_cast<uint32_t>(c.bytes.size()));
        if (c.readString) {
            EXPECT_EQ(in.ReadString(), "") << c.name;
        } else {
            EXPECT_EQ(in.ReadInt(), 0) << c.name;
        }
        EXPECT_EQ(in.GetPos(), c.posAfter) << c.name;
    }
}

// A reader remembers that the packet was short, so a handler can refuse it
// instead of acting on default values.
TEST(CopyDataPacketReader, AShortPacketIsMarkedFailed) {
    // The packet is 4 + (4+3+2) = 13 bytes, so the int and the string use it up exactly and only
    // the third read runs past the end.
    CCopyDataPacketOut out;
    out.WriteInt(3);
    out.WriteString(std::string("abc"));
    {
        CCopyDataPacketIn in(out.GetData(), out.GetSize());
        in.ReadInt();
        in.ReadString();
        EXPECT_FALSE(in.Failed());
        in.ReadInt();
        EXPECT_TRUE(in.Failed());
    }
    {
        // At 12 bytes the string's length word says 5 but only 4 bytes follow it, so the string is
        // refused.
        CCopyDataPacketIn in(out.GetData(), out.GetSize() - 1);  // the string cut short
        in.ReadInt();
        EXPECT_EQ(in.ReadString(), "");
        EXPECT_TRUE(in.Failed());
    }
}

TEST(CopyDataPacketReader, NullDataReadsAsEmpty) {
    // A null pointer reads as empty whatever size is given.
    CCopyDataPacketIn in(nullptr, 100);
    EXPECT_EQ(in.ReadInt(), 0);
    EXPECT_EQ(in.ReadWString(), L"");
}

TEST(CopyDataPacketWriter, APacketOfTheWholeBufferFitsAndOneByteMoreIsRefused) {
    CCopyDataPacketOut out;
    // One string filling the buffer but for the last 4 bytes, then one int.
    const std::string big(UI::COPYDATA_BUFFER_SIZE - 6 - 4, 'z');
    out.WriteString(big);
    out.WriteInt(0x11223344);
    ASSERT_EQ(out.GetSize(), UI::COPYDATA_BUFFER_SIZE);
    out.WriteInt(5);
    out.WriteBool(true);
    out.WriteString(std::string());
    EXPECT_EQ(out.GetSize(), UI::COPYDATA_BUFFER_SIZE);

    CCopyDataPacketIn in(out.GetData(), out.GetSize());
    EXPECT_EQ(in.ReadString().size(), big.size());
    EXPECT_EQ(in.ReadInt(), 0x11223344);
    // A refused write leaves no partial bytes, so the reader meets the end here and gets 0.
    EXPECT_EQ(in.ReadInt(), 0);  // the refused field is missing

    // A string one byte too long is dropped whole; a later field that fits
    // still goes in.
    CCopyDataPacketOut out2;
    // This encoding is 4 + (SIZE-5) + 2 = SIZE+1 bytes, one more than the buffer holds.
    out2.WriteString(std::string(UI::COPYDATA_BUFFER_SIZE - 5, 'y'));
    EXPECT_EQ(out2.GetSize(), 0u);
    out2.WriteInt(9);
    EXPECT_EQ(out2.GetSize(), 4u);
    // IsComplete stays false once any field has been refused, even if later fields fit.
    EXPECT_FALSE(out2.IsComplete());
    EXPECT_FALSE(out.IsComplete());
}

int g_received = 0;
// Counts each WM_COPYDATA delivery and answers 1, which is the value SendCopyDataPacket reports
// for a delivered packet.
LRESULT CountingProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_COPYDATA) return DefWindowProc(h, msg, wParam, lParam);
    ++g_received;
    return 1;
}

// A packet missing a field would reach the receiver with default values in
// its place (an empty url, a zero rectangle): it is not sent at all.
TEST(CopyDataPacketWriter, APacketWithAFieldThatDidNotFitIsNotSent) {
    WNDCLASSEX c;
    c.lpfnWndProc = &CountingProc;
    c.lpszClassName = L"PacketTestReceiver";
    RegisterClassEx(&c);
    HWND target = CreateWindowEx(0, L"PacketTestReceiver", L"", WS_POPUP, 0, 0, 10, 10, HWND());
    g_received = 0;
    {
        CCopyDataPacketOut ok;
        ok.WriteInt(1);
        ok.WriteString(std::string("fits"));
        EXPECT_TRUE(ok.IsComplete());
        EXPECT_EQ(UI::SendCopyDataPacket(target, UI::CEFCMD_LOAD_URL, ok), 1);
    }
    {
        CCopyDataPacketOut cut;
        cut.WriteInt(1);
        // A string of SIZE bytes needs SIZE+6, so the packet is incomplete and SendCopyDataPacket
        // returns 0 without delivering it.
        cut.WriteString(std::string(UI::COPYDATA_BUFFER_SIZE, 'u'));
        EXPECT_EQ(UI::SendCopyDataPacket(target, UI::CEFCMD_LOAD_URL, cut), 0);
    }
    // Only the complete packet reached the window.
    EXPECT_EQ(g_received, 1);
    DestroyWindow(target);
}

TEST(CopyDataPacketWriter, EveryWriterStartsAtTheBeginningOfTheSharedBuffer) {
    CCopyDataPacketOut first;
    first.WriteInt(1);
    CCopyDataPacketOut second;
    EXPECT_EQ(second.GetSize(), 0u);
    // The writers share one buffer, and constructing a writer resets the write position to 0.
    EXPECT_EQ(second.GetData(), first.GetData());
}

}  // namespace
