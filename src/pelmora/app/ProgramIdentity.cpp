// Computes a program file's lower-case MD5 hex digest by streaming it in 64 KiB chunks, reports no
// version data, and turns the desktop's icon for a file into a one-image ICO file.
// ExtractProgramIcon chains the icon steps: GetShellIcon yields a 32-bit bitmap, SaveIconFile
// reads its pixels, encodes them with EncodeIconFile and writes them through a temporary file, and
// the bitmap is deleted afterwards. The macro must precede the Crypto++ includes, which otherwise
// withhold the Weak namespace that holds MD5.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include "app/ProgramIdentity.h"

#include "services/system/Utility.h"

#include "plat/shell.h"
#include "plat/text.h"

#include <cryptopp/hex.h>
#include <cryptopp/md5.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// Little-endian: low byte first, as the ICO and bitmap headers need.
void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// Low half first, so 0x12345678 becomes the bytes 78 56 34 12.
void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

}  // namespace

std::wstring FileMd5Hex(const std::wstring& path) {
    if (path.empty() || !FileExists(path) || IsDirectory(path)) return {};
    std::ifstream in(plat::WideToUtf8(path), std::ios::binary);
    if (!in) return {};
    CryptoPP::Weak::MD5 md5;
    char buffer[65536];
    // The last short read sets eof but still reports its bytes through gcount, so the tail of the
    // file is hashed before the loop stops.
    while (in) {
        in.read(buffer, sizeof(buffer));
        if (in.gcount() > 0) md5.Update(reinterpret_cast<const CryptoPP::byte*>(buffer), static_cast<size_t>(in.gcount()));
    }
    // Only bad() marks a real read error; eof and fail are the normal end of the loop.
    if (in.bad()) return {};
    CryptoPP::byte digest[CryptoPP::Weak::MD5::DIGESTSIZE];
    md5.Final(digest);
    std::string hex;
    CryptoPP::HexEncoder encoder(new CryptoPP::StringSink(hex), false);
    encoder.Put(digest, sizeof(digest));
    encoder.MessageEnd();
    std::wstring text = plat::Utf8ToWide(hex);
    MakeLower(text);
    return text;
}

bool ReadVersionInfo(const std::wstring&, ProgramVersionInfo&) { return false; }

std::wstring GetFixedFileVersion(const std::wstring&) { return {}; }

bool GetShellIcon(const std::wstring& path, int32_t size, HBITMAP& icon) {
    icon = nullptr;
    // Other sizes are refused before the desktop is asked, and the bitmap stays null.
    if (size != 16 && size != 32 && size != 48 && size != 256) return false;
    icon = plat::GetFileIcon(path, size);
    return icon != nullptr;
}

std::vector<uint8_t> EncodeIconFile(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride) {
    std::vector<uint8_t> out;
    // The stride must hold four bytes per pixel, and the size stops at 256 because the directory
    // entry keeps each side in one byte.
    if (pixels == nullptr || width <= 0 || height <= 0 || width > 256 || height > 256 || stride < width * 4)
        return out;
    const uint32_t headerSize = 40;
    const uint32_t colourSize = static_cast<uint32_t>(width) * 4 * static_cast<uint32_t>(height);
    // Mask rows are padded to whole 32-bit words: width 48 gives (48+31)/32 = 2 words, 8 bytes a
    // row, so 384 bytes for 48 rows.
    const uint32_t maskStride = ((static_cast<uint32_t>(width) + 31) / 32) * 4;
    const uint32_t maskSize = maskStride * static_cast<uint32_t>(height);
    // Directory and its one entry.
    Put16(out, 0);
    // Type 1 (icon) and one image.
    Put16(out, 1);
    Put16(out, 1);
    out.push_back(static_cast<uint8_t>(width & 0xFF));  // 256 is written as 0
    out.push_back(static_cast<uint8_t>(height & 0xFF));
    out.push_back(0);
    out.push_back(0);
    Put16(out, 1);
    Put16(out, 32);
    // Image bytes: for 48 by 48, 40 + 9216 + 384 = 9640.
    Put32(out, headerSize + colourSize + maskSize);
    // The image starts after the 6-byte directory header and its 16-byte entry.
    Put32(out, 22);
    // The colour image's header, its height doubled for the mask.
    Put32(out, headerSize);
    Put32(out, static_cast<uint32_t>(width));
    Put32(out, static_cast<uint32_t>(height) * 2);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);  // BI_RGB
    Put32(out, colourSize);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    // Colour rows bottom-up, alpha no longer premultiplied.
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + x * 4;
            const uint8_t a = p[3];
            for (int c = 0; c < 3; ++c)
                out.push_back(a == 0 ? 0 : static_cast<uint8_t>(std::min(255, (p[c] * 255 + a / 2) / a)));
            out.push_back(a);
        }
    }
    // The mask: a set bit is a transparent pixel.
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
        std::vector<uint8_t> bits(maskStride, 0);
        for (int32_t x = 0; x < width; ++x)
            if (row[x * 4 + 3] == 0) bits[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), bits.begin(), bits.end());
    }
    return out;
}

bool SaveIconFile(HBITMAP icon, const std::wstring& path) {
    if (icon == nullptr || path.empty()) return false;
    BITMAP info;
    if (::GetObject(icon, sizeof(info), &info) == 0 || info.bmBits == nullptr || info.bmBitsPixel != 32)
        return false;
    const std::vector<uint8_t> bytes = EncodeIconFile(static_cast<const uint8_t*>(info.bmBits), info.bmWidth,
                                                      std::abs(info.bmHeight), info.bmWidthBytes);
    if (bytes.empty()) return false;
    // Write errors are detected: a file is in place only when complete.
    const std::string target = plat::WideToUtf8(path);
    const std::string temp = target + ".part";
    FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    // A failed write, close or rename removes the temporary file, so the target keeps whatever it
    // held before.
    if (!written || !closed || std::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool ExtractProgramIcon(const std::wstring& programPath, const std::wstring& iconPath, int32_t size) {
    if (programPath.empty() || iconPath.empty()) return false;
    // File names are case-sensitive here: the same path is the same text.
    std::error_code ec;
    // The error_code overload keeps equivalent from throwing when the icon file does not exist
    // yet; it then reports false and the text compare decides.
    if (programPath == iconPath ||
        std::filesystem::equivalent(plat::WideToUtf8(programPath), plat::WideToUtf8(iconPath), ec))
        return false;
    if (!FileExists(programPath) || IsDirectory(programPath)) return false;
    HBITMAP icon = nullptr;
    if (!GetShellIcon(programPath, size, icon)) return false;
    const bool saved = SaveIconFile(icon, iconPath);
    ::DeleteObject(icon);
    return saved;
}
