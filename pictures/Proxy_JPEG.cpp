/*
 * Reads a JPEG's header through libjpeg and keeps the contents of its APP1, APP2 and APP13
 * segments. StartReading chooses the descriptor and calls ReadFacts, where the library pulls bytes
 * through PictureSource and calls the get_app functions as it meets their markers; the facts then
 * become an IMG_Header. The captures live in file-level variables shared by the whole process, so
 * only one read may run at a time, and a caller must use them before the next read drops them.
 * Library errors leave by a longjmp back into ReadFacts.
 */
#include "pictures/Proxy_JPEG.h"

#include <unistd.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <utility>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "foundation/UException.h"
#include "platform/os/Handles.h"

namespace {

unsigned char* gExifInfo = nullptr;
uint32_t gExifInfoSize = 0;
uint32_t gExifInfoCapacity = 0;
bool gExifInfoErr = false;
unsigned char* gDataICC = nullptr;
int32_t gSizeICC = 0;
// Number of the last ICC chunk accepted; the next must be one higher. gTotSeq is the chunk count
// announced by the first.
int gSeqNo = 0;
int gTotSeq = 0;
bool gErrorICC = false;
unsigned char* gDataIRB = nullptr;
uint32_t gSizeIRB = 0;
uint32_t gIRBCapacity = 0;
bool gIRBStopped = false;
// A capture's size stays a positive 32-bit count.
uint32_t gCaptureLimit = 0x7FFFFFFF;

// The system's own messages, after the library's.
enum { kMsgICCCorrupt = 1000, kMsgICCIdentifier = 1001 };
// Indexed by message code minus kMsgICCCorrupt, so the order must follow the enum: 1000 gives the
// first text, 1001 the second.
const char* const kAddonMessages[] = {
    "ICC Datas are corrupt, file is probably dammaged, skeeping ICC informations.",
    "Identifier ICC_PROFILE is invalid, file seems to be dammaged.",
    nullptr,
};

struct my_error_mgr {
    // Must stay the first member: my_error_exit casts the library's jpeg_error_mgr pointer back to
    // the whole struct.
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// The file as the library's stdio source hands it over (buffers of 4096
// bytes; at the end of the file a warning and a fake end marker, again at
// every call), read by position from a descriptor, the first bytes from the
// factory's read when there is one. The first fill that finds the end is
// noted: a capture stops there.
struct PictureSource {
    static constexpr size_t kBuffer = 4096;
    // Must stay first, because Source casts cinfo->src back to PictureSource.
    jpeg_source_mgr pub;
    int fd;
    int64_t pos;
    const unsigned char* head;
    size_t headLength;
    bool startOfFile;
    bool atEnd;
    JOCTET buffer[kBuffer];
};

PictureSource* Source(j_decompress_ptr cinfo)
{
    return reinterpret_cast<PictureSource*>(cinfo->src);
}

void InitSource(j_decompress_ptr cinfo)
{
    Source(cinfo)->startOfFile = true;
}

boolean FillSource(j_decompress_ptr cinfo)
{
    PictureSource* src = Source(cinfo);
    const JOCTET* next = src->buffer;
    size_t n = 0;
    // Inside the lent first bytes the library reads them in place, without a copy. With 4096 of
    // them the first fill moves pos to 4096 and the next one is a pread from there.
    if (src->pos >= 0 && static_cast<uint64_t>(src->pos) < src->headLength) {
        next = src->head + src->pos;
        n = src->headLength - static_cast<size_t>(src->pos);
    } else {
        ssize_t got = ::pread(src->fd, src->buffer, PictureSource::kBuffer, static_cast<off_t>(src->pos));
        // A read error counts as the end of the file, like a read of 0 bytes.
        n = got > 0 ? static_cast<size_t>(got) : 0;
    }
    if (n == 0) {
        // An empty file is an error, not a warning; ERREXIT jumps out and does not come back.
        if (src->startOfFile)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        next = src->buffer;
        n = 2;
        src->atEnd = true;
    } else {
        src->pos += static_cast<int64_t>(n);
    }
    src->pub.next_input_byte = next;
    src->pub.bytes_in_buffer = n;
    src->startOfFile = false;
    return TRUE;
}

// The stdio source's skip, without asking for more past the end of the
// file: the fake end marker is left for the marker reader.
void SkipSource(j_decompress_ptr cinfo, long n)
{
    jpeg_source_mgr* src = cinfo->src;
    if (n <= 0)
        return;
    // With 100 bytes buffered, a skip of 5000 leaves 4900, then 804 after a full fill of 4096, and
    // ends 804 bytes into the fill after that.
    while (n > static_cast<long>(src->bytes_in_buffer)) {
        n -= static_cast<long>(src->bytes_in_buffer);
        FillSource(cinfo);
        if (Source(cinfo)->atEnd)
            return;
    }
    src->next_input_byte += n;
    src->bytes_in_buffer -= static_cast<size_t>(n);
}

void TermSource(j_decompress_ptr) {}

// More input for a capture; false at the end of the file (a cut segment).
bool Refill(j_decompress_ptr cinfo)
{
    // At the end of the file the fill still succeeds, with the two fake marker bytes; without the
    // atEnd test they would be captured as segment data.
    return (*cinfo->src->fill_input_buffer)(cinfo) && !Source(cinfo)->atEnd;
}

// The library requires that error_exit never returns. The jump runs no destructors, so the
// functions it can cross must not hold C++ objects that need one.
void my_error_exit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<my_error_mgr*>(cinfo->err)->jump, 1);
}

// Replaces the library's default, which prints to stderr: the text is formatted and then dropped.
void output_message(j_common_ptr cinfo)
{
    char buffer[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, buffer);
}

// Level -1 marks a warning for the library, which counts it and lets the read go on.
void Warn(j_decompress_ptr cinfo, int code)
{
    cinfo->err->msg_code = code;
    (*cinfo->err->emit_message)(reinterpret_cast<j_common_ptr>(cinfo), -1);
}

// These reads fail at the end of the file, where the segment is cut.
bool ReadByte(j_decompress_ptr cinfo, unsigned* out)
{
    jpeg_source_mgr* src = cinfo->src;
    if (src->bytes_in_buffer == 0 && !Refill(cinfo))
        return false;
    --src->bytes_in_buffer;
    *out = *src->next_input_byte++;
    return true;
}

bool ReadLength(j_decompress_ptr cinfo, long* length)
{
    unsigned hi, lo;
    // The high byte comes first: 0x01 0x0E is 270, that is 268 bytes of content after the length
    // itself.
    if (!ReadByte(cinfo, &hi) || !ReadByte(cinfo, &lo))
        return false;
    *length = static_cast<long>((hi << 8) | lo);
    // A segment length counts its own two bytes.
    if (*length < 2)
        ERREXIT(cinfo, JERR_BAD_LENGTH);
    return true;
}

// Copies across buffer refills. On false, out may be partly filled, so callers add to a capture's
// size only after success.
bool ReadBytes(j_decompress_ptr cinfo, unsigned char* out, long n)
{
    jpeg_source_mgr* src = cinfo->src;
    while (n > 0) {
        if (src->bytes_in_buffer == 0 && !Refill(cinfo))
            return false;
        size_t chunk = src->bytes_in_buffer < static_cast<size_t>(n) ? src->bytes_in_buffer : static_cast<size_t>(n);
        std::memcpy(out, src->next_input_byte, chunk);
        src->next_input_byte += chunk;
        src->bytes_in_buffer -= chunk;
        out += chunk;
        n -= static_cast<long>(chunk);
    }
    return true;
}

void Skip(j_decompress_ptr cinfo, long n)
{
    if (n > 0)
        (*cinfo->src->skip_input_data)(cinfo, n);
}

// Room for needed bytes, grown geometrically: a file may hold many segments.
bool Reserve(unsigned char** data, uint32_t* capacity, uint64_t needed)
{
    if (needed <= *capacity)
        return true;
    uint64_t grown = *capacity ? *capacity : 4096;
    // With a capacity of 4096 and 10000 bytes needed, this goes through 8192 to 16384.
    while (grown < needed)
        grown *= 2;
    if (grown > 0x80000000u)
        grown = needed;
    if (MemoryAllocationFails(static_cast<size_t>(grown)))
        return false;
    // A failed realloc leaves the old block alone, and data and capacity are changed only on
    // success, so the capture so far stays valid.
    auto* p = static_cast<unsigned char*>(std::realloc(*data, static_cast<size_t>(grown)));
    if (!p)
        return false;
    *data = p;
    *capacity = static_cast<uint32_t>(grown);
    return true;
}

// Appends the content of each APP1 segment to one buffer, whatever its identifier. FALSE tells the
// library that input is short: jpeg_read_header then returns JPEG_SUSPENDED, and ReadFacts reports
// failure.
boolean get_app01(j_decompress_ptr cinfo)
{
    long length;
    if (!ReadLength(cinfo, &length))
        return FALSE;
    long n = length - 2;
    if (n == 0)
        return TRUE;
    // Past the limit the read ends without a header.
    uint64_t needed = uint64_t{gExifInfoSize} + static_cast<uint64_t>(n);
    if (needed > gCaptureLimit || !Reserve(&gExifInfo, &gExifInfoCapacity, needed))
        return FALSE;
    if (!ReadBytes(cinfo, gExifInfo + gExifInfoSize, n))
        return FALSE;
    gExifInfoSize = static_cast<uint32_t>(needed);
    return TRUE;
}

// Gives up the profile but not the picture: gErrorICC makes get_app02 skip the APP2 segments that
// follow. The caller still has to skip what is left of the current one.
void AbandonICC(j_decompress_ptr cinfo, int message)
{
    std::free(gDataICC);
    gDataICC = nullptr;
    gSizeICC = 0;
    Warn(cinfo, message);
    gErrorICC = true;
}

boolean get_app02(j_decompress_ptr cinfo)
{
    long length;
    if (!ReadLength(cinfo, &length))
        return FALSE;
    long remaining = length - 2;
    if (gErrorICC) {
        Skip(cinfo, remaining);
        return TRUE;
    }
    if (remaining < 14) {
        AbandonICC(cinfo, kMsgICCCorrupt);
        Skip(cinfo, remaining);
        return TRUE;
    }
    // Twelve identifier bytes including the terminating zero, then the chunk number and the chunk
    // count.
    unsigned char head[14];
    if (!ReadBytes(cinfo, head, 14))
        return FALSE;
    remaining = length - 16;
    int number = head[12];
    if (!gDataICC)
        gTotSeq = head[13];
    // Chunks must come in order from 1: of three, 1, 2, 3 are taken, while 1 followed by 3
    // abandons the profile.
    if (number <= gTotSeq && number == gSeqNo + 1) {
        gSeqNo = number;
        if (std::memcmp(head, "ICC_PROFILE", 12) == 0) {
            // The extra byte keeps the size above zero, since realloc to zero may free the block;
            // an empty first chunk thus still leaves gDataICC set.
            auto* grown =
                static_cast<unsigned char*>(std::realloc(gDataICC, static_cast<size_t>(gSizeICC + remaining) + 1));
            if (!grown) {
                AbandonICC(cinfo, kMsgICCCorrupt);
            } else {
                gDataICC = grown;
                if (!ReadBytes(cinfo, gDataICC + gSizeICC, remaining))
                    return FALSE;
                // The chunk number is one byte and must rise by one, so at most 255 chunks of
                // 65519 bytes add up here, 16707345 in all, which fits the signed size.
                gSizeICC += static_cast<int32_t>(remaining);
                // The chunk is consumed, so the Skip below does nothing; on the other paths it
                // steps over the rest of the segment.
                remaining = 0;
            }
        } else {
            AbandonICC(cinfo, kMsgICCIdentifier);
        }
    } else {
        AbandonICC(cinfo, kMsgICCCorrupt);
    }
    Skip(cinfo, remaining);
    return TRUE;
}

// Joins the APP13 segments into one run of resources. The first is kept from its "8BIM" signature
// on, later ones without their "Photoshop 3.0" header. Running out of room only ends the capture,
// unlike in get_app01, where it ends the read.
boolean get_app13(j_decompress_ptr cinfo)
{
    long length;
    if (!ReadLength(cinfo, &length))
        return FALSE;
    long n = length - 2;
    if (n < 1)
        return TRUE;
    // A capture stopped at its limit or by memory running short takes no
    // more segments: it never has gaps.
    if (gIRBStopped) {
        Skip(cinfo, n);
        return TRUE;
    }
    auto* data = MemoryAllocationFails(static_cast<size_t>(n))
        ? nullptr
        : static_cast<unsigned char*>(std::malloc(static_cast<size_t>(n)));
    if (!data) {
        // Step over the segment, or its bytes would be scanned for markers.
        gIRBStopped = true;
        Skip(cinfo, n);
        return TRUE;
    }
    // Until data is freed, nothing called here may take the error exit, as the jump would leak the
    // block.
    if (!ReadBytes(cinfo, data, n)) {
        std::free(data);
        return FALSE;
    }
    const unsigned char* from = data;
    long size = n;
    if (!gDataIRB) {
        long match = -1;
        for (long i = 0;; ++i) {
            // Past the first byte, a signature counts only with at least 13 bytes from it to the
            // end: with n = 40 the last place tried is 27.
            if (i > 0 && n - i < 13)
                break;
            if (n - i >= 4 && std::memcmp(data + i, "8BIM", 4) == 0) {
                match = i;
                break;
            }
            if (n - i < 4)
                break;
        }
        if (match >= 0) {
            from = data + match;
            size = n - match;
        } else {
            // Without a signature, only the first 12 bytes at most are kept.
            size = n < 12 ? n : 12;
        }
    } else if (n >= 14 && std::memcmp(data, "Photoshop 3.0", 14) == 0) {
        from += 14;
        size -= 14;
    }
    // One spare byte after the resources.
    uint64_t needed = uint64_t{gSizeIRB} + static_cast<uint64_t>(size);
    if (needed > gCaptureLimit || !Reserve(&gDataIRB, &gIRBCapacity, needed + 1)) {
        // This segment is dropped whole; the ones already captured stay.
        gIRBStopped = true;
    } else {
        std::memcpy(gDataIRB + gSizeIRB, from, static_cast<size_t>(size));
        gSizeIRB = static_cast<uint32_t>(needed);
    }
    std::free(data);
    return TRUE;
}

// The library's header read, with the captures of the previous read dropped.
int ReadJPEGHeader(j_decompress_ptr cinfo, boolean requireImage)
{
    FreeIRBHeader();
    InitICCHeader();
    FreeExifInfo();
    return jpeg_read_header(cinfo, requireImage);
}

struct JPEGFacts {
    int colorSpace;
    int components;
    uint32_t width, height;
    bool jfif;
    int densityUnit;
    unsigned xDensity;
};

// All library work happens here, in plain C style: the error exit jumps back
// into this frame, so nothing here may own a resource with a destructor.
bool ReadFacts(int fd, const unsigned char* head, size_t headLength, JPEGFacts* facts)
{
    jpeg_decompress_struct cinfo;
    my_error_mgr jerr;
    PictureSource source;
    // Zeroed first, so that jpeg_destroy_decompress finds no memory manager to release if an error
    // strikes during creation.
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = my_error_exit;
    jerr.pub.output_message = output_message;
    jerr.pub.addon_message_table = kAddonMessages;
    jerr.pub.first_addon_message = kMsgICCCorrupt;
    jerr.pub.last_addon_message = kMsgICCIdentifier;
    // Has to come before the first library call that can raise an error; my_error_exit returns
    // here with 1.
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // Creation clears the struct except for the error manager, so err is set before it, and the
    // source and marker processors after it.
    jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
    jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 1, get_app01);
    jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 2, get_app02);
    jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 13, get_app13);
    source.pub.init_source = InitSource;
    source.pub.fill_input_buffer = FillSource;
    source.pub.skip_input_data = SkipSource;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = TermSource;
    // An empty buffer makes the library's first read call FillSource.
    source.pub.bytes_in_buffer = 0;
    source.pub.next_input_byte = nullptr;
    source.fd = fd;
    source.pos = 0;
    source.head = head;
    source.headLength = head ? headLength : 0;
    source.startOfFile = true;
    source.atEnd = false;
    cinfo.src = &source.pub;
    // With FALSE, a file holding only tables returns its own code instead of raising an error; it
    // is not JPEG_HEADER_OK, so it fails here as well.
    bool ok = ReadJPEGHeader(&cinfo, FALSE) == JPEG_HEADER_OK;
    if (ok) {
        facts->colorSpace = cinfo.jpeg_color_space;
        facts->components = cinfo.num_components;
        facts->width = cinfo.image_width;
        facts->height = cinfo.image_height;
        facts->jfif = cinfo.saw_JFIF_marker;
        facts->densityUnit = cinfo.density_unit;
        facts->xDensity = cinfo.X_density;
    }
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

// A capture's size is only ever cut: never past what its buffer holds.
template <class Size, class Wanted>
void ShrinkCapture(Size& held, Wanted size)
{
    // The std::cmp functions compare by value across signedness: with 500 held, 200 is taken,
    // while 600 and -1 are ignored. A plain comparison would turn -1 into a huge unsigned number.
    if (std::cmp_greater_equal(size, 0) && std::cmp_less_equal(size, held))
        held = static_cast<Size>(size);
}

}  // namespace

// The capacity must be reset along with the pointer, or Reserve would report room in a buffer that
// is gone. Pointers from GetExifInfoPtr are invalid afterwards.
void FreeExifInfo()
{
    std::free(gExifInfo);
    gExifInfo = nullptr;
    gExifInfoSize = 0;
    gExifInfoCapacity = 0;
    gExifInfoErr = false;
}

void FreeIRBHeader()
{
    std::free(gDataIRB);
    gDataIRB = nullptr;
    gSizeIRB = 0;
    gIRBCapacity = 0;
    gIRBStopped = false;
}

// Besides freeing the profile, this sets the sequence back so that chunk 1 is expected next, and
// lifts the stop set by AbandonICC.
void InitICCHeader()
{
    std::free(gDataICC);
    gDataICC = nullptr;
    gSeqNo = 0;
    gTotSeq = 0;
    gErrorICC = false;
    gSizeICC = 0;
}

// The buffer stays owned here: callers must not free it, nor use it after FreeIRBHeader or the
// next header read. Null when nothing was captured.
unsigned char* GetPtrIRB()
{
    return gDataIRB;
}
int32_t GetSizeIRB()
{
    return static_cast<int32_t>(gSizeIRB);
}
void SetSizeIRB(int32_t size)
{
    ShrinkCapture(gSizeIRB, size);
}
unsigned char* GetPtrICC()
{
    return gDataICC;
}
int32_t GetSizeICC()
{
    return gSizeICC;
}
void SetSizeICC(int32_t size)
{
    ShrinkCapture(gSizeICC, size);
}
unsigned char* GetExifInfoPtr()
{
    return gExifInfo;
}
uint32_t GetExifInfoSize()
{
    return gExifInfoSize;
}
void SetExifInfoSize(uint32_t size)
{
    ShrinkCapture(gExifInfoSize, size);
}

Proxy_JPEG::~Proxy_JPEG()
{
    StopReading();
}

// Closes only a descriptor this reader opened, never the lent one. Resetting both fields makes a
// second call harmless, as when the destructor follows an explicit call.
void Proxy_JPEG::StopReading()
{
    if (fOwned && fFD >= 0)
        ::close(fFD);
    fFD = -1;
    fOwned = false;
}

// When this throws, a descriptor opened here stays in fFD until StopReading or the destructor
// closes it.
void Proxy_JPEG::StartReading()
{
    // The factory's descriptor is read where it stands, without a copy.
    fOwned = SharedDescriptor() < 0;
    fFD = fOwned ? OpenDescriptor() : SharedDescriptor();
    const unsigned char* head = nullptr;
    size_t headLength = SharedHead(&head);
    JPEGFacts facts{};
    if (!ReadFacts(fFD, head, headLength, &facts))
        throw IMG_Exception(kErrBadFormat);
    IMG_Header* h = HiResHeader();
    int model;
    // The file's own colour space decides: YCbCr is an encoding of RGB and YCCK one of CMYK, so
    // each pair shares a model. Other spaces are refused.
    switch (facts.colorSpace) {
    case JCS_GRAYSCALE:
        model = kModelGray;
        break;
    case JCS_RGB:
    case JCS_YCbCr:
        model = kModelRGB;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        model = kModelCMYK;
        break;
    default:
        throw IMG_Exception(kErrBadFormat);
    }
    h->channels = static_cast<int16_t>(facts.components);
    h->resolution = 72.0f;
    h->width = static_cast<int32_t>(facts.width);
    h->height = static_cast<int32_t>(facts.height);
    h->SetPixelType(8, facts.components, model);
    // Unit 0 gives only a pixel aspect ratio, so 72 stays. Unit 2 is dots per centimetre: 118
    // becomes about 299.7 per inch, while 5 becomes 12.7, not above 16, and is ignored.
    if (facts.jfif && facts.densityUnit != 0) {
        float d = static_cast<float>(facts.xDensity);
        if (facts.densityUnit == 2)
            d *= 2.54f;
        if (d > 16.0f)
            h->resolution = d;
    }
    fProxyType = kProxyJPEG;
}

void SetCaptureLimit(uint32_t bytes)
{
    // Capped so that the APP1 and APP13 sizes fit a signed 32-bit value, as the cast in GetSizeIRB
    // needs.
    gCaptureLimit = bytes < 0x7FFFFFFF ? bytes : 0x7FFFFFFF;
}
