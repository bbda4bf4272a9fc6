#pragma once
// Pictures made in the tests: TIFFs through libtiff, JPEGs through libjpeg,
// everything else as plain bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

Bytes ToBytes(const std::string& text);
void Append(Bytes& to, const Bytes& more);
void AppendBE32(Bytes& to, uint32_t v);
void AppendLE32(Bytes& to, uint32_t v);

// A folder under /tmp, removed with its files.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Path(const std::string& name) const { return fPath + "/" + name; }
    std::string Write(const std::string& name, const Bytes& bytes) const;
    std::string Write(const std::string& name, const std::string& text) const { return Write(name, ToBytes(text)); }

private:
    std::string fPath;
};

struct TIFFFixture {
    bool bigEndian = false;
    uint32_t width = 4, height = 2;
    uint16_t samples = 3, bits = 8, photometric = 2;
    bool writeSamples = true;
    std::optional<float> xResolution;
    std::optional<uint16_t> unit;
    std::optional<Bytes> link, option, imageID;
    std::optional<std::string> description, model;
};

// Writes a TIFF; the private tags are registered through a tag extender.
std::string MakeTIFF(const TempDir& dir, const std::string& name, const TIFFFixture& fixture);
// Registers the private tags with libtiff, or leaves them unknown to it as
// they are in the host.
void RegisterPrivateTIFFTags(bool on);

// A link tag block: "VELQ", pairs of sizes, then the path.
Bytes VelqLink(const std::vector<std::pair<int32_t, int32_t>>& sizes, const std::string& path);
// An option tag block: "VELQ", the code, then the text.
Bytes VelqOption(int8_t code, const std::string& text);

struct JPEGMarker {
    int code;
    Bytes data;
};

struct JPEGFixture {
    uint32_t width = 16, height = 8;
    int colorSpace = 2;  // J_COLOR_SPACE of the input: 1 gray, 2 RGB, 4 CMYK
    bool ycck = false;
    bool jfif = true;
    int densityUnit = 1;
    uint16_t density = 72;
    std::vector<JPEGMarker> markers;
    int quality = 90;
    bool noise = false;
};

Bytes MakeJPEGBytes(const JPEGFixture& fixture);
std::string MakeJPEG(const TempDir& dir, const std::string& name, const JPEGFixture& fixture);
// An APP2 chunk of an ICC profile.
Bytes ICCChunk(int number, int count, const Bytes& data);

// A binary EPS: the 30-byte header, then the PostScript text.
Bytes BinaryEPS(const std::string& postscript, uint32_t tiffOffset, bool withLength);

// Entries in /proc/self/fd.
int OpenDescriptorCount();

#include <memory>

#include "foundation/UException.h"
#include "pictures/IMG_Process.h"

// A reader run as the factory runs it: the exception's code, 0 on success.
template <class R>
struct ReadOutcome {
    long code = 0;
    std::unique_ptr<R> reader;
};

template <class R, class... Args>
ReadOutcome<R> ReadWith(const std::string& path, Args... args)
{
    ReadOutcome<R> out{0, std::make_unique<R>(args...)};
    out.reader->SetFileName(path.c_str());
    out.reader->SetMode(IMG_FileIOProcess::kModeHeaderOnly);
    try {
        out.reader->Start();
        out.reader->Run();
        out.reader->Stop();
    } catch (const IMG_Exception& e) {
        out.code = e.GetCode();
        out.reader->Stop();
    }
    return out;
}
