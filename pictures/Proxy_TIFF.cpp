#include "pictures/Proxy_TIFF.h"

#include <tiffio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/UException.h"
#include "foundation/UFolder.h"

namespace {

int Silent(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

}  // namespace

// The file as libtiff reads it: the factory's first block where it stands,
// and two cached windows. A header read asks for many small pieces, mostly
// the directory and the values after it, and each would cost a system call
// of its own; a window holds them in one read (at the end of the file it
// reads no further than the end).
struct TIFFSource {
    static constexpr size_t kWindow = 16384;
    static constexpr int64_t kAlign = 4096;
    struct Window {
        int64_t start = -1;
        size_t asked = 0;   // the bytes the read asked for
        size_t length = 0;  // the bytes it got: fewer only at the end of the file
        uint64_t used = 0;
        const unsigned char* bytes = nullptr;
    };
    int fd;
    bool owned;
    int64_t pos = 0;
    int64_t size = -1;
    uint64_t clock = 0;
    Window head;        // the factory's first block, not owned
    Window windows[2];  // read here, into room
    unsigned char room[2][kWindow];

    // The first bytes of the file, when already read (asked of them), are
    // read from where they are; they must outlive the source.
    TIFFSource(int d, bool o, const unsigned char* first, size_t length, size_t asked) : fd(d), owned(o)
    {
        for (int i = 0; i < 2; ++i)
            windows[i].bytes = room[i];
        if (!first)
            return;
        head.start = 0;
        head.asked = asked;
        head.length = std::min(length, asked);
        head.bytes = first;
    }

    // Whole-file reads as libtiff's own: short only at the end, -1 on error.
    static tmsize_t Read(thandle_t h, void* out, tmsize_t n)
    {
        auto* s = static_cast<TIFFSource*>(h);
        if (n < 0)
            return -1;
        auto* to = static_cast<unsigned char*>(out);
        size_t wanted = static_cast<size_t>(n), done = 0;
        while (done < wanted) {
            int64_t at = s->pos + static_cast<int64_t>(done);
            size_t left = wanted - done;
            ssize_t got;
            Window* w = s->Find(at);
            if (!w && left > kWindow) {
                got = ::pread(s->fd, to + done, left, static_cast<off_t>(at));
            } else {
                if (!w && !(w = s->Load(at)))
                    return -1;
                size_t offset = static_cast<size_t>(at - w->start);
                got = offset < w->length ? static_cast<ssize_t>(std::min(left, w->length - offset)) : 0;
                if (got > 0)
                    std::memcpy(to + done, w->bytes + offset, static_cast<size_t>(got));
                w->used = ++s->clock;
            }
            if (got < 0)
                return -1;
            if (got == 0)
                break;
            done += static_cast<size_t>(got);
        }
        s->pos += static_cast<int64_t>(done);
        return static_cast<tmsize_t>(done);
    }

    Window* Find(int64_t at)
    {
        for (Window* w : {&head, &windows[0], &windows[1]})
            if (w->start >= 0 && at >= w->start && at - w->start < static_cast<int64_t>(w->asked))
                return w;
        return nullptr;
    }

    Window* Load(int64_t at)
    {
        Window* w = windows[0].used <= windows[1].used ? &windows[0] : &windows[1];
        int64_t start = at - at % kAlign;
        ssize_t got = ::pread(fd, room[w - windows], kWindow, static_cast<off_t>(start));
        if (got < 0) {
            w->start = -1;
            return nullptr;
        }
        w->start = start;
        w->asked = kWindow;
        w->length = static_cast<size_t>(got);
        return w;
    }

    static tmsize_t Write(thandle_t, void*, tmsize_t) { return -1; }

    static toff_t Seek(thandle_t h, toff_t offset, int whence)
    {
        auto* s = static_cast<TIFFSource*>(h);
        auto o = static_cast<int64_t>(offset);
        int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : Size(h);
        if ((whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) || (o > 0 && base > INT64_MAX - o) ||
            base + o < 0)
            return static_cast<toff_t>(-1);
        s->pos = base + o;
        return static_cast<toff_t>(s->pos);
    }

    static toff_t Size(thandle_t h)
    {
        auto* s = static_cast<TIFFSource*>(h);
        struct stat st;
        if (s->size < 0 && ::fstat(s->fd, &st) == 0)
            s->size = st.st_size;
        return static_cast<toff_t>(s->size < 0 ? 0 : s->size);
    }

    static int Close(thandle_t h)
    {
        auto* s = static_cast<TIFFSource*>(h);
        if (s->owned && s->fd >= 0)
            ::close(s->fd);
        s->fd = -1;
        return 0;
    }

    static int Map(thandle_t, void**, toff_t*) { return 0; }
    static void Unmap(thandle_t, void*, toff_t) {}
};

namespace {

uint32_t BigEndian32(const unsigned char* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

bool HasSignature(const unsigned char* data, uint32_t count)
{
    return count >= 4 && std::memcmp(data, "VELQ", 4) == 0;
}

// A private or unregistered tag: a count and a pointer to its bytes.
bool GetBlock(TIFF* tif, uint32_t tag, const unsigned char** data, uint32_t* count)
{
    uint32_t n = 0;
    void* p = nullptr;
    if (!TIFFGetField(tif, tag, &n, &p) || !p)
        return false;
    *data = static_cast<const unsigned char*>(p);
    *count = n;
    return true;
}

void CopyText(char* out, size_t size, const void* text, size_t length)
{
    if (length > size - 1)
        length = size - 1;
    std::memcpy(out, text, length);
    out[length] = '\0';
}

}  // namespace

Proxy_TIFF::~Proxy_TIFF()
{
    StopReading();
}

void Proxy_TIFF::StopReading()
{
    if (fTIFF)
        TIFFClose(fTIFF);
    fTIFF = nullptr;
    delete fSource;
    fSource = nullptr;
}

void Proxy_TIFF::StartReading()
{
    // The factory's descriptor and first block are read where they stand,
    // without a copy; the factory stops the reader before it drops them.
    bool shared = SharedDescriptor() >= 0;
    int fd = shared ? SharedDescriptor() : OpenDescriptor();
    const unsigned char* head = nullptr;
    size_t headLength = SharedHead(&head);
    fSource = new (std::nothrow) TIFFSource(fd, !shared, head, headLength, kSharedHeadAsked);
    // Messages are silenced for this handle only; "m" keeps the file
    // unmapped, so a file cut short while open cannot fault the process; "c"
    // leaves a single strip whole (no strip is ever read here).
    TIFFOpenOptions* options = fSource ? TIFFOpenOptionsAlloc() : nullptr;
    if (!options) {
        if (!shared)
            ::close(fd);
        delete fSource;
        fSource = nullptr;
        throw IMG_Exception(kErrNoMemory);
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, Silent, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Silent, nullptr);
    fTIFF = TIFFClientOpenExt(fFileName, "rmc", fSource, TIFFSource::Read, TIFFSource::Write, TIFFSource::Seek,
                              TIFFSource::Close, TIFFSource::Size, TIFFSource::Map, TIFFSource::Unmap, options);
    TIFFOpenOptionsFree(options);
    if (!fTIFF) {
        // A failed open leaves the source to its owner.
        TIFFSource::Close(fSource);
        delete fSource;
        fSource = nullptr;
        throw IMG_Exception(kErrCannotOpen);
    }

    IMG_Header* h = HiResHeader();
    const unsigned char* data = nullptr;
    uint32_t count = 0;
    bool linked = GetBlock(fTIFF, kTagVelqLink, &data, &count) && ReadLink(h, data, count);
    if (!linked && !(GetBlock(fTIFF, kTagOPIImageID, &data, &count) && ReadImageID(h, data, count))) {
        uint32_t width = 0, height = 0;
        TIFFGetField(fTIFF, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(fTIFF, TIFFTAG_IMAGELENGTH, &height);
        // Sizes the header cannot hold would turn negative.
        if (width > INT32_MAX || height > INT32_MAX)
            throw IMG_Exception(kErrBadFormat);
        h->width = static_cast<int32_t>(width);
        h->height = static_cast<int32_t>(height);
        ReadResolution(h);
        ReadPixelType(h);
        fProxyType = kProxyTIFF;
    }
    ReadOption();
}

void Proxy_TIFF::ReadResolution(IMG_Header* h)
{
    float x = 0;
    if (TIFFGetField(fTIFF, TIFFTAG_XRESOLUTION, &x))
        h->resolution = x;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetField(fTIFF, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit == RESUNIT_CENTIMETER)
        h->resolution *= 2.54f;
}

void Proxy_TIFF::ReadPixelType(IMG_Header* h)
{
    // Both have defaults in the format: a gray TIFF may leave them out.
    uint16_t samples = 0, bits = 0;
    TIFFGetFieldDefaulted(fTIFF, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(fTIFF, TIFFTAG_BITSPERSAMPLE, &bits);
    h->channels = static_cast<int16_t>(samples);
    h->bits = static_cast<int16_t>(bits);
    uint16_t photometric = 0xFFFF;
    TIFFGetField(fTIFF, TIFFTAG_PHOTOMETRIC, &photometric);
    int model;
    switch (static_cast<int16_t>(photometric)) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        model = kModelGray;
        break;
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR:
        model = kModelRGB;
        break;
    case PHOTOMETRIC_PALETTE:
        model = kModelPalette;
        break;
    case PHOTOMETRIC_SEPARATED:
        model = kModelCMYK;
        break;
    case PHOTOMETRIC_CIELAB:
        model = kModelLab;
        break;
    default:
        StopReading();
        throw IMG_Exception(kErrBadFormat);
    }
    h->SetPixelType(h->bits, h->channels, model);
}

bool Proxy_TIFF::ReadLink(IMG_Header* h, const unsigned char* data, uint32_t count)
{
    // Every length comes from the file: check each before using it.
    if (!HasSignature(data, count) || count < 12)
        throw IMG_Exception(kErrBadFormat);
    uint64_t pairs = BigEndian32(data + 8);
    uint64_t pathAt = 16 + 8 * pairs;
    if (count < pathAt)
        throw IMG_Exception(kErrBadFormat);
    uint64_t length = BigEndian32(data + 12 + 8 * pairs);
    if (count < pathAt + length)
        throw IMG_Exception(kErrBadFormat);
    // A link without a path names no picture: the tag counts as absent, as
    // it does with a path too long to be delivered whole.
    if (length == 0 || length > kHiResPathMax)
        return false;

    int32_t maxWidth = 0, maxHeight = 0;
    for (uint64_t i = 0; i < pairs; ++i) {
        auto w = static_cast<int32_t>(BigEndian32(data + 12 + 8 * i));
        auto ht = static_cast<int32_t>(BigEndian32(data + 16 + 8 * i));
        if (w > maxWidth)
            maxWidth = w;
        if (ht > maxHeight)
            maxHeight = ht;
    }
    h->width = maxWidth;
    h->height = maxHeight;
    ReadResolution(h);
    uint32_t ownWidth = 0;
    TIFFGetField(fTIFF, TIFFTAG_IMAGEWIDTH, &ownWidth);
    if (ownWidth)
        h->resolution *= static_cast<float>(maxWidth) / static_cast<float>(ownWidth);
    ReadPixelType(h);

    // A NUL inside the path would cut it: refused like the other controls.
    if (std::memchr(data + pathAt, 0, length))
        throw IMG_Exception(kErrBadFormat);
    char* path = static_cast<char*>(std::malloc(length + 1));
    if (!path)
        throw IMG_Exception(kErrNoMemory);
    std::memcpy(path, data + pathAt, length);
    path[length] = '\0';
    AdoptHiResPath(path);
    fProxyType = kProxyTIFFLinked;
    return true;
}

bool Proxy_TIFF::ReadImageID(IMG_Header* h, const unsigned char* data, uint32_t count)
{
    // The whole text, so that a path too long to be delivered is seen as
    // such rather than cut.
    std::string id(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), count));
    std::vector<char> found(id.size() + 1);
    ExtractFullPathFromString(id.c_str(), found.data(), static_cast<int>(found.size()));
    // Not a full path, or too long: the TIFF is read as a plain one.
    size_t length = std::strlen(found.data());
    if (length == 0 || length > kHiResPathMax)
        return false;
    ReadResolution(h);
    ReadPixelType(h);
    char* path = static_cast<char*>(std::malloc(length + 1));
    if (!path)
        throw IMG_Exception(kErrNoMemory);
    std::memcpy(path, found.data(), length + 1);
    AdoptHiResPath(path);
    fProxyType = kProxyTIFFOPI;
    return true;
}

void Proxy_TIFF::ReadOption()
{
    char text[256] = "";
    const unsigned char* data = nullptr;
    uint32_t count = 0;
    if (GetBlock(fTIFF, kTagVelqOption, &data, &count)) {
        if (!HasSignature(data, count) || count < 8)
            throw IMG_Exception(kErrBadFormat);
        auto code = static_cast<int8_t>(data[6]);
        uint32_t length = data[7];
        if (count < 8 + length)
            throw IMG_Exception(kErrBadFormat);
        if (length > 0) {
            char chars[256];
            CopyText(chars, sizeof chars, data + 8, length);
            if (chars[0] - '0' == code)
                CopyText(text, sizeof text, chars, std::strlen(chars));
            else if (std::snprintf(text, sizeof text, "%hd %s", static_cast<short>(code), chars) < 0)
                text[0] = '\0';
        }
    } else {
        char* value = nullptr;
        if (TIFFGetField(fTIFF, TIFFTAG_IMAGEDESCRIPTION, &value) && value)
            CopyText(text, sizeof text, value, strnlen(value, sizeof text));
        value = nullptr;
        if (TIFFGetField(fTIFF, TIFFTAG_MODEL, &value) && value)
            CopyText(text, sizeof text, value, strnlen(value, sizeof text));
    }
    if (text[0] >= '0' && text[0] <= '9')
        fProcessOption = text[0] - '0';
}
