// Header reads in one process, as the add action makes them: each file goes
// through the reader factory. "make DIR N" writes N mixed TIFF and JPEG
// pictures of several sizes and colour models; "read FILE..." reads each
// header and prints how many were read and how many refused.

#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pictures/Proxy_FileIOProcess.h"
#include "tests/pictures/PictureFixtures.h"

namespace {

// Writes an 8-bit, chunky picture one row at a time. False means the file could not be opened or a
// row was not written; the first bad row ends the loop, and the file is closed either way.
bool WriteTIFF(const std::string& path, uint32_t width, uint32_t height, uint16_t samples, uint16_t photometric,
               bool bigEndian, float resolution)
{
    // In libtiff's mode string the second letter fixes the byte order, b for big-endian and l for
    // little-endian, whatever the machine's own order.
    TIFF* tif = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // With 0 libtiff picks the rows per strip from the size of a row, so width, bits, samples and
    // planar layout must be set before this.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, resolution);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, resolution);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "bench");
    // One byte per sample: a 320-pixel row of 3 samples takes 960 bytes.
    std::vector<unsigned char> row(size_t{width} * samples);
    bool ok = true;
    for (uint32_t y = 0; y < height && ok; ++y) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<unsigned char>(i * 3 + y);
        ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

int Make(const char* dir, int count)
{
    static const uint32_t kSizes[][2] = {{320, 240}, {640, 480}, {1024, 768}, {200, 1200}, {1600, 1200}};
    for (int i = 0; i < count; ++i) {
        // Formats alternate by 2 and sizes by 5, which share no factor, so ten pictures in a row
        // cover every size in both formats.
        const uint32_t* size = kSizes[i % 5];
        char name[64];
        bool ok;
        if (i % 2 == 0) {
            std::snprintf(name, sizeof name, "/p%04d.tif", i);
            static const uint16_t kModels[][2] = {
                {3, PHOTOMETRIC_RGB}, {1, PHOTOMETRIC_MINISBLACK}, {4, PHOTOMETRIC_SEPARATED}};
            // i / 2 numbers the TIFFs: i = 0, 2, 4 take RGB, grey and separated, and i = 6 starts
            // again.
            const uint16_t* model = kModels[(i / 2) % 3];
            // Every second TIFF (i = 0, 4, 8) is big-endian.
            ok = WriteTIFF(dir + std::string(name), size[0], size[1], model[0], model[1], i % 4 == 0,
                           static_cast<float>(150 + i % 300));
        } else {
            std::snprintf(name, sizeof name, "/p%04d.jpg", i);
            JPEGFixture s;
            s.width = size[0];
            s.height = size[1];
            // i = 1, 3, 5 give 2, 1, 4, and i = 7 gives 2 again.
            s.colorSpace = (i / 2) % 3 == 1 ? 1 : (i / 2) % 3 == 2 ? 4 : 2;
            s.density = static_cast<uint16_t>(72 + i % 300);
            s.quality = 85;
            Bytes b = MakeJPEGBytes(s);
            FILE* f = std::fopen((dir + std::string(name)).c_str(), "wb");
            ok = f && std::fwrite(b.data(), 1, b.size(), f) == b.size();
            // Closing flushes buffered bytes, so a late write error can first show here. fclose
            // stands left of && so that it runs even after a short write.
            if (f)
                ok = std::fclose(f) == 0 && ok;
        }
        // The first failure ends the run; pictures already written stay. name starts with the
        // slash, so dir and name print as one path.
        if (!ok) {
            std::fprintf(stderr, "cannot write %s%s\n", dir, name);
            return 1;
        }
    }
    return 0;
}

int Read(int count, char** paths)
{
    int read = 0, refused = 0;
    for (int i = 0; i < count; ++i) {
        // The reader is destroyed at the end of each pass, before the next file's is made.
        std::unique_ptr<Proxy_FileIOProcess> reader(Proxy_FileIOProcess::Instanciate(paths[i], "r", true));
        // A null reader and a reader without a header both count as refused.
        if (reader && reader->GetHiResHeader())
            ++read;
        else
            ++refused;
    }
    std::printf("%d read, %d refused\n", read, refused);
    // Refused files show only in the printed counts, not in the exit status.
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "make") == 0)
        return Make(argv[2], std::atoi(argv[3]));
    // "read" with no files is accepted and prints two zeros.
    if (argc >= 2 && std::strcmp(argv[1], "read") == 0)
        return Read(argc - 2, argv + 2);
    std::fprintf(stderr, "usage: %s make DIR N | read FILE...\n", argv[0]);
    return 2;
}
