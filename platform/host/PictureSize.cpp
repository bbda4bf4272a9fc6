// The default way the stand-in host learns a picture's size: the pixel size
// and resolution from a TIFF or JPEG header, as points.
#include "platform/host/StandInHost.h"
#include "platform/os/Files.h"

#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <tiffio.h>

namespace cxhost {
namespace {

// Turns a pixel size into points: 600 pixels at 300 dpi give 600 * 72 / 300 = 144. Height goes
// before width in the rectangle.
std::optional<XTFixedRect> Points(double w, double h, double xdpi, double ydpi)
{
    if (w <= 0 || h <= 0)
        return std::nullopt;
    // Written as a negated test so that NaN also falls back to 72. The vertical value then falls
    // back to the horizontal one, so this order matters.
    if (!(xdpi > 0))
        xdpi = 72;
    if (!(ydpi > 0))
        ydpi = xdpi;
    double wp = w * 72.0 / xdpi, hp = h * 72.0 / ydpi;
    if (wp >= 32767 || hp >= 32767)
        return std::nullopt;
    return XTFixedRect{0, 0, Fix(hp), Fix(wp)};
}

std::optional<XTFixedRect> TiffSize(int fd, const std::string& path)
{
    // libtiff's handlers are global to the process, so both are put back before the one return at
    // the end.
    TIFFErrorHandler oldErr = TIFFSetErrorHandler(nullptr);
    TIFFErrorHandler oldWarn = TIFFSetWarningHandler(nullptr);
    std::optional<XTFixedRect> r;
    // libtiff closes what it was given: a copy of the descriptor.
    int own = dup(fd);
    TIFF* t = own >= 0 ? TIFFFdOpen(own, path.c_str(), "r") : nullptr;
    // A failed TIFFFdOpen leaves the descriptor open, so the copy is closed here; after success
    // TIFFClose does it.
    if (!t && own >= 0)
        close(own);
    if (t) {
        // A missing tag leaves its zero: no width or height makes Points refuse, no resolution
        // makes it use 72 dpi.
        uint32_t w = 0, h = 0;
        float xres = 0, yres = 0;
        uint16_t unit = RESUNIT_INCH;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres);
        TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
        // 100 dots per centimetre become 254 dpi; a file without a unit gets 0 and so 72 dpi.
        double k = unit == RESUNIT_CENTIMETER ? 2.54 : unit == RESUNIT_NONE ? 0.0 : 1.0;
        r = Points(w, h, xres * k, yres * k);
        TIFFClose(t);
    }
    TIFFSetErrorHandler(oldErr);
    TIFFSetWarningHandler(oldWarn);
    return r;
}

// mgr must stay the first member, because JpegExit casts the library's pointer to it back to
// JpegError.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg does not expect error_exit to return, and its default ends the process; this jumps back
// into JpegHeader instead.
void JpegExit(j_common_ptr c)
{
    std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
}

void JpegQuiet(j_common_ptr) {}

// Keeps no objects with destructors in this frame, since longjmp would skip them. out is filled
// only on success.
bool JpegHeader(FILE* f, double* out)
{
    jpeg_decompress_struct d;
    JpegError err;
    d.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegExit;
    err.mgr.output_message = JpegQuiet;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    double k = d.density_unit == 2 ? 2.54 : 1.0;
    // With any other density unit the two densities give only a pixel aspect ratio, so the
    // resolution is passed on as 0.
    bool known = d.density_unit == 1 || d.density_unit == 2;
    out[0] = d.image_width;
    out[1] = d.image_height;
    out[2] = known ? d.X_density * k : 0;
    out[3] = known ? d.Y_density * k : 0;
    jpeg_destroy_decompress(&d);
    return true;
}

std::optional<XTFixedRect> JpegSize(FILE* f)
{
    double v[4] = {};
    bool ok = JpegHeader(f, v);
    return ok ? Points(v[0], v[1], v[2], v[3]) : std::nullopt;
}

}  // namespace

std::optional<XTFixedRect> StandInHost::MeasureFile(const std::string& posixPath)
{
    unsigned char magic[4] = {};
    // A picture is a regular file: a pipe in its place must not block the host.
    FILE* f = OpenRegularFile(posixPath.c_str());
    if (!f)
        return std::nullopt;
    size_t n = std::fread(magic, 1, sizeof magic, f);
    std::optional<XTFixedRect> r;
    // jpeg_stdio_src reads from the current position, so the header must be rewound; if that
    // fails, n = 0 rules out both formats.
    if (std::fseek(f, 0, SEEK_SET) != 0)
        n = 0;
    if (n >= 4 && ((magic[0] == 'I' && magic[1] == 'I') || (magic[0] == 'M' && magic[1] == 'M')))
        r = TiffSize(fileno(f), posixPath);
    else if (n >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
        r = JpegSize(f);
    std::fclose(f);
    return r;
}

}  // namespace cxhost
