/*
 * Builds the sample pictures and byte blocks that picture tests read: TIFF and JPEG files, private
 * tag contents, ICC chunks and EPS headers. The fixture structs select the properties, libtiff or
 * libjpeg does the encoding, and files go into a TempDir that removes them when it is destroyed.
 * The byte helpers append to a growing buffer, so the order of the calls is the layout of the
 * block. Private TIFF tags depend on a process-wide registration, which MakeTIFF switches on and
 * leaves on.
 */
#include "PictureFixtures.h"

#include <dirent.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>

Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

void Append(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

void AppendBE32(Bytes& to, uint32_t v)
{
    // Starts with the top byte: 0x01020304 is appended as 01 02 03 04. AppendLE32 below runs the
    // shifts the other way.
    for (int s = 24; s >= 0; s -= 8)
        to.push_back(static_cast<unsigned char>(v >> s));
}

void AppendLE32(Bytes& to, uint32_t v)
{
    for (int s = 0; s <= 24; s += 8)
        to.push_back(static_cast<unsigned char>(v >> s));
}

TempDir::TempDir()
{
    // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char templ[] = "/tmp/cx-pictures-XXXXXX";
    if (!mkdtemp(templ))
        throw std::runtime_error("mkdtemp");
    fPath = templ;
}

TempDir::~TempDir()
{
    // rmdir needs an empty directory, so the files directly inside are unlinked first. Errors are
    // ignored, as a destructor should not throw.
    if (DIR* d = opendir(fPath.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                unlink(Path(e->d_name).c_str());
        closedir(d);
    }
    rmdir(fPath.c_str());
}

std::string TempDir::Write(const std::string& name, const Bytes& bytes) const
{
    std::string path = Path(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("fopen " + path);
    // An empty vector may return a null data pointer, so fwrite is skipped and an empty file
    // remains.
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

namespace {

// The extender that was installed before ours. RegisterPrivateTags calls it so that its tags stay
// known.
TIFFExtendProc gParentExtender = nullptr;

void RegisterPrivateTags(TIFF* tif)
{
    // TIFF_VARIABLE2 together with the pass-count flag makes libtiff expect a 32-bit count before
    // the data pointer, which is what SetBlock passes.
    static const TIFFFieldInfo kFields[] = {
        {32781, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_ASCII, FIELD_CUSTOM, 1, 1, const_cast<char*>("OPIImageID")},
        {37459, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_UNDEFINED, FIELD_CUSTOM, 1, 1, const_cast<char*>("VelqOption")},
        {37462, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_UNDEFINED, FIELD_CUSTOM, 1, 1, const_cast<char*>("VelqLink")},
    };
    TIFFMergeFieldInfo(tif, kFields, 3);
    if (gParentExtender)
        gParentExtender(tif);
}

void SetBlock(TIFF* tif, uint32_t tag, const Bytes& b)
{
    TIFFSetField(tif, tag, static_cast<uint32_t>(b.size()), b.data());
}

}  // namespace

namespace {
bool gRegistered = false;
}

void RegisterPrivateTIFFTags(bool on)
{
    // Registering twice would store our own function as the parent, and it would then call itself
    // without end.
    if (on == gRegistered)
        return;
    if (on)
        gParentExtender = TIFFSetTagExtender(RegisterPrivateTags);
    else
        TIFFSetTagExtender(gParentExtender);
    gRegistered = on;
}

std::string MakeTIFF(const TempDir& dir, const std::string& name, const TIFFFixture& s)
{
    // libtiff runs the extender while it opens a file, so the tags have to be registered before
    // TIFFOpen.
    RegisterPrivateTIFFTags(true);
    std::string path = dir.Path(name);
    TIFF* tif = TIFFOpen(path.c_str(), s.bigEndian ? "wb" : "wl");
    if (!tif)
        throw std::runtime_error("TIFFOpen " + path);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
    // When the tag is left out, readers assume one sample, and the strip size below is computed to
    // match.
    if (s.writeSamples)
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.height);
    if (s.photometric == PHOTOMETRIC_PALETTE) {
        // A colour map has one entry for each pixel value, 2 to the power of bits, so 256 for 8
        // bits.
        std::vector<uint16_t> map(size_t{1} << s.bits, 0);
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    if (s.xResolution) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, *s.xResolution);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, *s.xResolution);
    }
    if (s.unit)
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, *s.unit);
    if (s.description)
        TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, s.description->c_str());
    if (s.model)
        TIFFSetField(tif, TIFFTAG_MODEL, s.model->c_str());
    if (s.link)
        SetBlock(tif, 37462, *s.link);
    if (s.option)
        SetBlock(tif, 37459, *s.option);
    if (s.imageID) {
        Bytes text = *s.imageID;  // ASCII values end in a NUL
        text.push_back(0);
        SetBlock(tif, 32781, text);
    }
    uint32_t samples = s.writeSamples ? s.samples : 1;
    // Each row is rounded up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2 bytes. One
    // strip holds all rows.
    size_t size = (size_t{s.width} * samples * s.bits + 7) / 8 * s.height;
    Bytes strip(size, 0x80);
    if (TIFFWriteEncodedStrip(tif, 0, strip.data(), static_cast<tmsize_t>(size)) < 0) {
        // Closes the file before throwing, since the handle has no owner that would do it.
        TIFFClose(tif);
        throw std::runtime_error("TIFFWriteEncodedStrip " + path);
    }
    TIFFClose(tif);
    return path;
}

Bytes VelqLink(const std::vector<std::pair<int32_t, int32_t>>& sizes, const std::string& path)
{
    // Layout: the four letters, a zero word, the number of sizes, the width and height pairs, the
    // path length and the path, with numbers big-endian. One size and a 5-character path take 4 +
    // 4 + 4 + 8 + 4 + 5 = 29 bytes.
    Bytes b = ToBytes("VELQ");
    AppendBE32(b, 0);
    AppendBE32(b, static_cast<uint32_t>(sizes.size()));
    for (auto [w, h] : sizes) {
        AppendBE32(b, static_cast<uint32_t>(w));
        AppendBE32(b, static_cast<uint32_t>(h));
    }
    AppendBE32(b, static_cast<uint32_t>(path.size()));
    Append(b, ToBytes(path));
    return b;
}

Bytes VelqOption(int8_t code, const std::string& text)
{
    Bytes b = ToBytes("VELQ");
    b.push_back(0);
    b.push_back(0);
    b.push_back(static_cast<unsigned char>(code));
    // The length is a single byte, so it matches the text up to 255 characters.
    b.push_back(static_cast<unsigned char>(text.size()));
    Append(b, ToBytes(text));
    return b;
}

Bytes MakeJPEGBytes(const JPEGFixture& s)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The standard error manager ends the process on a fatal error, so no failure return is
    // checked here.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = s.width;
    c.image_height = s.height;
    c.in_color_space = static_cast<J_COLOR_SPACE>(s.colorSpace);
    c.input_components = s.colorSpace == JCS_GRAYSCALE ? 1 : s.colorSpace == JCS_CMYK ? 4 : 3;
    // Needs the input colour space set above and overwrites the other parameters, so colour,
    // quality and density are set after it.
    jpeg_set_defaults(&c);
    if (s.ycck)
        jpeg_set_colorspace(&c, JCS_YCCK);
    jpeg_set_quality(&c, s.quality, TRUE);
    c.write_JFIF_header = s.jfif;
    c.density_unit = static_cast<UINT8>(s.densityUnit);
    c.X_density = s.density;
    c.Y_density = s.density;
    jpeg_start_compress(&c, TRUE);
    // libjpeg accepts extra markers between the start of compression and the first scanline.
    for (const JPEGMarker& m : s.markers)
        jpeg_write_marker(&c, m.code, m.data.data(), static_cast<unsigned>(m.data.size()));
    Bytes row(size_t{s.width} * static_cast<size_t>(c.input_components), 0x80);
    // A fixed seed makes the noise, and so the file, the same on each run. Noise compresses
    // poorly, which gives larger files.
    uint32_t seed = 12345;
    while (c.next_scanline < c.image_height) {
        if (s.noise)
            for (auto& b : row)
                b = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 24);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    // The buffer was allocated by the memory destination and belongs to the caller, so it is
    // copied and then freed.
    Bytes bytes(out, out + outSize);
    jpeg_destroy_compress(&c);
    std::free(out);
    return bytes;
}

std::string MakeJPEG(const TempDir& dir, const std::string& name, const JPEGFixture& fixture)
{
    return dir.Write(name, MakeJPEGBytes(fixture));
}

Bytes ICCChunk(int number, int count, const Bytes& data)
{
    // The explicit length of 12 keeps the NUL that ends the identifier. With number and count the
    // data starts at byte 14.
    Bytes b = ToBytes(std::string("ICC_PROFILE\0", 12));
    b.push_back(static_cast<unsigned char>(number));
    b.push_back(static_cast<unsigned char>(count));
    Append(b, data);
    return b;
}

Bytes BinaryEPS(const std::string& postscript, uint32_t tiffOffset, bool withLength)
{
    Bytes b = {0xC5, 0xD0, 0xD3, 0xC6};
    // The PostScript offset equals the header size: 4 bytes, six 4-byte numbers and 2 closing
    // bytes make 30.
    AppendLE32(b, 30);
    AppendLE32(b, withLength ? static_cast<uint32_t>(postscript.size()) : 0);
    AppendLE32(b, 0);
    AppendLE32(b, 0);
    AppendLE32(b, tiffOffset);
    AppendLE32(b, 0);
    b.push_back(0xFF);
    b.push_back(0xFF);
    Append(b, ToBytes(postscript));
    return b;
}

int OpenDescriptorCount()
{
    int n = 0;
    // The open directory has a descriptor of its own that is counted too. It adds the same one to
    // each call, so compare two counts and don't rely on a single one.
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n;
}
