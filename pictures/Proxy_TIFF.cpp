#include "pictures/Proxy_TIFF.h"

#include <tiffio.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/UException.h"
#include "foundation/UFolder.h"

namespace {

int Silent(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

uint32_t BigEndian32(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

bool HasSignature(const unsigned char* data, uint32_t count) {
    return count >= 4 && std::memcmp(data, "VELQ", 4) == 0;
}

// A private or unregistered tag: a count and a pointer to its bytes.
bool GetBlock(TIFF* tif, uint32_t tag, const unsigned char** data, uint32_t* count) {
    uint32_t n = 0;
    void* p = nullptr;
    if (!TIFFGetField(tif, tag, &n, &p) || !p) return false;
    *data = static_cast<const unsigned char*>(p);
    *count = n;
    return true;
}

void CopyText(char* out, size_t size, const void* text, size_t length) {
    if (length > size - 1) length = size - 1;
    std::memcpy(out, text, length);
    out[length] = '\0';
}

}  // namespace

Proxy_TIFF::~Proxy_TIFF() {
    StopReading();
}

void Proxy_TIFF::StopReading() {
    if (fTIFF) TIFFClose(fTIFF);
    fTIFF = nullptr;
}

void Proxy_TIFF::StartReading() {
    int fd = OpenPictureDescriptor(fFileName);
    // Messages are silenced for this handle only; "m" keeps the file
    // unmapped, so a file cut short while open cannot fault the process.
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) {
        ::close(fd);
        throw IMG_Exception(kErrNoMemory);
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, Silent, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Silent, nullptr);
    fTIFF = TIFFFdOpenExt(fd, fFileName, "rm", options);
    TIFFOpenOptionsFree(options);
    if (!fTIFF) {
        ::close(fd);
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
        if (width > INT32_MAX || height > INT32_MAX) throw IMG_Exception(kErrBadFormat);
        h->width = static_cast<int32_t>(width);
        h->height = static_cast<int32_t>(height);
        ReadResolution(h);
        ReadPixelType(h);
        fProxyType = kProxyTIFF;
    }
    ReadOption();
}

void Proxy_TIFF::ReadResolution(IMG_Header* h) {
    float x = 0;
    if (TIFFGetField(fTIFF, TIFFTAG_XRESOLUTION, &x)) h->resolution = x;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetField(fTIFF, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit == RESUNIT_CENTIMETER) h->resolution *= 2.54f;
}

void Proxy_TIFF::ReadPixelType(IMG_Header* h) {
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
    case PHOTOMETRIC_MINISBLACK: model = kModelGray; break;
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR: model = kModelRGB; break;
    case PHOTOMETRIC_PALETTE: model = kModelPalette; break;
    case PHOTOMETRIC_SEPARATED: model = kModelCMYK; break;
    case PHOTOMETRIC_CIELAB: model = kModelLab; break;
    default:
        StopReading();
        throw IMG_Exception(kErrBadFormat);
    }
    h->SetPixelType(h->bits, h->channels, model);
}

bool Proxy_TIFF::ReadLink(IMG_Header* h, const unsigned char* data, uint32_t count) {
    // Every length comes from the file: check each before using it.
    if (!HasSignature(data, count) || count < 12) throw IMG_Exception(kErrBadFormat);
    uint64_t pairs = BigEndian32(data + 8);
    uint64_t pathAt = 16 + 8 * pairs;
    if (count < pathAt) throw IMG_Exception(kErrBadFormat);
    uint64_t length = BigEndian32(data + 12 + 8 * pairs);
    if (count < pathAt + length) throw IMG_Exception(kErrBadFormat);
    // A link without a path names no picture: the tag counts as absent, as
    // it does with a path too long to be delivered whole.
    if (length == 0 || length > kHiResPathMax) return false;

    int32_t maxWidth = 0, maxHeight = 0;
    for (uint64_t i = 0; i < pairs; ++i) {
        auto w = static_cast<int32_t>(BigEndian32(data + 12 + 8 * i));
        auto ht = static_cast<int32_t>(BigEndian32(data + 16 + 8 * i));
        if (w > maxWidth) maxWidth = w;
        if (ht > maxHeight) maxHeight = ht;
    }
    h->width = maxWidth;
    h->height = maxHeight;
    ReadResolution(h);
    uint32_t ownWidth = 0;
    TIFFGetField(fTIFF, TIFFTAG_IMAGEWIDTH, &ownWidth);
    if (ownWidth) h->resolution *= static_cast<float>(maxWidth) / static_cast<float>(ownWidth);
    ReadPixelType(h);

    // A NUL inside the path would cut it: refused like the other controls.
    if (std::memchr(data + pathAt, 0, length)) throw IMG_Exception(kErrBadFormat);
    char* path = static_cast<char*>(std::malloc(length + 1));
    if (!path) throw IMG_Exception(kErrNoMemory);
    std::memcpy(path, data + pathAt, length);
    path[length] = '\0';
    AdoptHiResPath(path);
    fProxyType = kProxyTIFFLinked;
    return true;
}

bool Proxy_TIFF::ReadImageID(IMG_Header* h, const unsigned char* data, uint32_t count) {
    // The whole text, so that a path too long to be delivered is seen as
    // such rather than cut.
    std::string id(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), count));
    std::vector<char> found(id.size() + 1);
    ExtractFullPathFromString(id.c_str(), found.data(), static_cast<int>(found.size()));
    // Not a full path, or too long: the TIFF is read as a plain one.
    size_t length = std::strlen(found.data());
    if (length == 0 || length > kHiResPathMax) return false;
    ReadResolution(h);
    ReadPixelType(h);
    char* path = static_cast<char*>(std::malloc(length + 1));
    if (!path) throw IMG_Exception(kErrNoMemory);
    std::memcpy(path, found.data(), length + 1);
    AdoptHiResPath(path);
    fProxyType = kProxyTIFFOPI;
    return true;
}

void Proxy_TIFF::ReadOption() {
    char text[256] = "";
    const unsigned char* data = nullptr;
    uint32_t count = 0;
    if (GetBlock(fTIFF, kTagVelqOption, &data, &count)) {
        if (!HasSignature(data, count) || count < 8) throw IMG_Exception(kErrBadFormat);
        auto code = static_cast<int8_t>(data[6]);
        uint32_t length = data[7];
        if (count < 8 + length) throw IMG_Exception(kErrBadFormat);
        if (length > 0) {
            char chars[256];
            CopyText(chars, sizeof chars, data + 8, length);
            if (chars[0] - '0' == code)
                CopyText(text, sizeof text, chars, std::strlen(chars));
            else
                if (std::snprintf(text, sizeof text, "%hd %s", static_cast<short>(code), chars) < 0) text[0] = '\0';
        }
    } else {
        char* value = nullptr;
        if (TIFFGetField(fTIFF, TIFFTAG_IMAGEDESCRIPTION, &value) && value)
            CopyText(text, sizeof text, value, strnlen(value, sizeof text));
        value = nullptr;
        if (TIFFGetField(fTIFF, TIFFTAG_MODEL, &value) && value)
            CopyText(text, sizeof text, value, strnlen(value, sizeof text));
    }
    if (text[0] >= '0' && text[0] <= '9') fProcessOption = text[0] - '0';
}
