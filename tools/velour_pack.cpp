// velour_pack <folder> <package.res>
//
// Packs every regular file under <folder> into one resource package: a
// 216-byte header (big-endian magic 0x12733721, header size 216, index length,
// data length, 200 reserved zero bytes), the index as UTF-8 XML (one element
// per entry with Id, Size and Offset, the offset counted from the start of the
// data area), then the files' bytes back to back. Ids are the paths relative
// to <folder> with "\" between steps, as programs name their resources
// ("value\color.xml"). Symbolic links and other special files are left out.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMagic = 0x12733721;
constexpr uint32_t kHeaderSize = 216;

struct File {
    std::string id;
    fs::path path;
    uint64_t size = 0;
};

std::string EscapeXml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

void PutBigEndian(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

int Fail(const std::string& message) {
    std::cerr << "velour_pack: " << message << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: velour_pack <folder> <package.res>\n";
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path output = argv[2];
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return Fail(root.string() + " is not a folder");
    const fs::path outputAbs = fs::weakly_canonical(output, ec);

    std::vector<File> files;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        if (entry.is_symlink(ec) || !entry.is_regular_file(ec)) continue;
        if (fs::weakly_canonical(entry.path(), ec) == outputAbs) continue;  // packing into the folder itself
        File file;
        file.path = entry.path();
        file.size = entry.file_size(ec);
        if (ec) return Fail("cannot read the size of " + file.path.string());
        if (file.size > UINT32_MAX) return Fail(file.path.string() + " is larger than 4 GiB");
        for (const fs::path& step : fs::relative(entry.path(), root)) {
            if (!file.id.empty()) file.id.push_back('\\');
            file.id += step.string();
        }
        files.push_back(std::move(file));
    }
    if (ec) return Fail("cannot list " + root.string() + ": " + ec.message());
    if (files.empty()) return Fail(root.string() + " holds no files");
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.id < b.id; });

    std::string index = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Package>\n";
    uint64_t offset = 0;
    for (const File& file : files) {
        index += "<Entry Id=\"" + EscapeXml(file.id) + "\" Size=\"" + std::to_string(file.size) + "\" Offset=\"" +
                 std::to_string(offset) + "\"/>\n";
        offset += file.size;
    }
    index += "</Package>\n";
    if (offset > UINT32_MAX || index.size() > UINT32_MAX - kHeaderSize) return Fail("the package would exceed 4 GiB");

    unsigned char header[kHeaderSize] = {};
    PutBigEndian(header, kMagic);
    PutBigEndian(header + 4, kHeaderSize);
    PutBigEndian(header + 8, static_cast<uint32_t>(index.size()));
    PutBigEndian(header + 12, static_cast<uint32_t>(offset));

    // Written beside the target and renamed over it, so a failed run leaves
    // no half package behind.
    const fs::path temp = output.string() + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return Fail("cannot write " + temp.string());
        out.write(reinterpret_cast<const char*>(header), sizeof(header));
        out.write(index.data(), static_cast<std::streamsize>(index.size()));
        for (const File& file : files) {
            std::ifstream in(file.path, std::ios::binary);
            std::vector<char> bytes(file.size);
            if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) ||
                static_cast<uint64_t>(in.gcount()) != file.size) {
                out.close();
                fs::remove(temp, ec);
                return Fail("cannot read " + file.path.string());
            }
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temp, ec);
            return Fail("cannot write " + temp.string());
        }
    }
    fs::rename(temp, output, ec);
    if (ec) {
        fs::remove(temp, ec);
        return Fail("cannot replace " + output.string());
    }
    return 0;
}
