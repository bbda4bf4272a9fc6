// Writes the palette's status icons into the bundle's resources folder:
//   MakeStatusIcons FOLDER
// Each is an icon family with a 16 by 16 picture ("is32", run-length
// coded per channel) and its mask ("s8mk"): a square in the status's colour.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct StatusIcon {
    const char* name;
    uint8_t red, green, blue;
};

const StatusIcon kIcons[] = {
    {"CV_Ready", 0x30, 0x90, 0x30}, {"CV_ReadyWarning", 0xC0, 0xB0, 0x20}, {"CV_Processing", 0x30, 0x60, 0xD0},
    {"CV_Done", 0x10, 0x50, 0x10},  {"CV_Error", 0xD0, 0x20, 0x20},        {"CV_ProcWarning", 0xE0, 0x80, 0x10},
};

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

void PutElement(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(type[i]));
    Put32(out, uint32_t(8 + data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

std::vector<uint8_t> Family(const StatusIcon& icon)
{
    // 256 pixels of one value per channel: runs of 130 and 126 (a run of n
    // is the byte 0x80 + n - 3 and the value).
    std::vector<uint8_t> picture;
    for (uint8_t value : {icon.red, icon.green, icon.blue})
        for (uint8_t byte : {uint8_t(0x80 + 130 - 3), value, uint8_t(0x80 + 126 - 3), value})
            picture.push_back(byte);
    std::vector<uint8_t> body;
    PutElement(body, "is32", picture);
    PutElement(body, "s8mk", std::vector<uint8_t>(256, 0xFF));
    std::vector<uint8_t> family;
    PutElement(family, "icns", body);
    return family;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    for (const StatusIcon& icon : kIcons) {
        std::string path = std::string(argv[1]) + "/" + icon.name + ".icns";
        std::vector<uint8_t> bytes = Family(icon);
        std::string temp = path + ".tmp";
        FILE* f = std::fopen(temp.c_str(), "wb");
        bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (f && std::fclose(f) != 0)
            ok = false;
        if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
            std::remove(temp.c_str());
            std::fprintf(stderr, "%s: cannot write\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
