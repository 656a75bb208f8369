// Copy-data packets in both directions: a packet from the other process read
// field by field in any order, and every packet written reads back the same.
#include "FuzzInput.h"

#include "velourui/CopyDataPacket.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The first bytes choose the reads; the rest is the packet.
void ReadPacket(fuzz::Input& in) {
    // Byte() % 32 allows up to 31 scripted reads; each script byte picks one of four read kinds by
    // op % 4, so byte 6 means ReadString.
    std::vector<uint8_t> script;
    for (uint8_t n = in.Byte() % 32; n > 0; --n) script.push_back(in.Byte());
    const std::string packet = in.Rest();
    UI::CCopyDataPacketIn reader(packet.data(), static_cast<uint32_t>(packet.size()));
    for (uint8_t op : script) {
        switch (op % 4) {
            case 0: reader.ReadInt(); break;
            case 1: reader.ReadBool(); break;
            case 2: reader.ReadString(); break;
            default: reader.ReadWString(); break;
        }
        // Reads past the end are expected here; the check holds that whatever a read does, the
        // position never moves past the packet's size.
        if (reader.GetPos() > reader.GetSize()) abort();
    }
}

void RoundTrip(fuzz::Input& in) {
    struct Field {
        int kind;
        int32_t number;
        std::string text;
    };
    std::vector<Field> fields;
    UI::CCopyDataPacketOut out;
    while (!in.empty() && fields.size() < 64) {
        // Byte() % 3 picks the field kind, so 7 gives a bool; the 64-field cap bounds the packet
        // for long inputs.
        Field f{in.Byte() % 3, 0, {}};
        if (f.kind == 0) {
            f.number = static_cast<int32_t>(in.U32());
            out.WriteInt(f.number);
        } else if (f.kind == 1) {
            f.number = in.Byte() & 1;
            out.WriteBool(f.number != 0);
        } else {
            // Text() stops at a NUL, so the written string never holds one and must read back byte
            // for byte.
            f.text = in.Text();
            out.WriteString(f.text);
        }
        fields.push_back(f);
    }
    UI::CCopyDataPacketIn reader(out.GetData(), out.GetSize());
    for (const Field& f : fields) {
        if (f.kind == 0 && reader.ReadInt() != f.number) abort();
        if (f.kind == 1 && reader.ReadBool() != (f.number != 0)) abort();
        if (f.kind == 2 && reader.ReadString() != f.text) abort();
    }
    // Reading every field back must land exactly on the packet's end.
    if (reader.GetPos() != reader.GetSize()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    if (in.Byte() & 1)
        RoundTrip(in);
    else
        ReadPacket(in);
    return 0;
}
