// The full reading and writing modes, picture lines and the attachments.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/UException.h"
#include "pictures/IMG_Base.h"
#include "pictures/IMG_IRB.h"
#include "pictures/IMG_Process.h"

namespace {

// Bytes per sample of the pixel types written channel by channel.
unsigned long BytesPerSample(EPixelType type)
{
    switch (type) {
    case 0x0501:
    case 0x0801:
    case 0x0802:
    case 0x0881:
    case 0x0882:
    case 0x0A03:
    case 0x0A04:
    case 0x0A05:
    case 0x0A06:
    case 0x0A07:
    case 0x0A08:
    case 0x1881:
    case 0x2101:
    case 0x2106:
    case 0x2108:
    case 0x280A:
    case 0x8801:
    case 0x8881:
    case 0xA101:
        return 1;
    case 0x000A:
    case 0x008A:
    case 0x2901:
    case 0x2903:
    case 0x2908:
    case 0x2981:
    case 0x2A02:
    case 0x2A82:
        return 2;
    case 0x270A:
        return 4;
    // Zero makes Write refuse the type in channel mode.
    default:
        return 0;
    }
}

// Begins and ends a progress object, and answers whether it was cancelled.
class Progress {
public:
    Progress(IMG_Progress* p, long total) : fProgress(p)
    {
        if (fProgress)
            fProgress->Begin(total);
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // Ends the progress also when an exception leaves the loop before Finish is reached.
    ~Progress() { End(); }

    // Steps to the row; false when the user cancelled.
    bool Step(long row)
    {
        if (!fProgress)
            return true;
        fProgress->Step(row);
        // Remembered so that Finish can throw after the caller has left its loop.
        fCancelled = fProgress->Cancelled();
        return !fCancelled;
    }

    // Ends the progress, then throws -25 when it was cancelled.
    void Finish()
    {
        End();
        if (fCancelled)
            throw IMG_Exception(kErrStopped);
    }

private:
    void End()
    {
        // Finish and the destructor both come through here; fEnded keeps the progress object from
        // being ended twice.
        if (fProgress && !fEnded)
            fProgress->End();
        fEnded = true;
    }

    IMG_Progress* fProgress;
    bool fCancelled = false;
    bool fEnded = false;
};

// Bits of one sample of the header's lines; 0 when the header names no
// layout a line can hold (a listed pixel type must agree with its header).
int SampleBits(const IMG_Header& h)
{
    IMG_Header listed;
    listed.InitFromPixelType(h.pixelType);
    // Nonzero bits mean the pixel type is a listed one, and its own layout then has the last word.
    if (listed.bits != 0)
        return listed.bits == h.bits && listed.channels == h.channels ? h.GetBitCountPerSample() : 0;
    if (h.channels <= 0 || h.bits % h.channels != 0)
        return 0;
    // For an unlisted type, 48 bits over 3 channels give 16, while 30 bits over 3 give 10 and are
    // refused.
    int bits = h.bits / h.channels;
    return bits == 8 || bits == 16 || bits == 32 ? bits : 0;
}

// Returns a line the caller owns, with room for a full row of the header's picture. Any shortfall
// throws, so callers use the data pointer without further tests.
std::unique_ptr<IMG_Line> TakeLine(IMG_Base* image, const IMG_Header& header, int forWriting, int32_t row)
{
    if (!image)
        throw IMG_Exception(kErrNoMemory);
    int32_t width = header.width;
    std::unique_ptr<IMG_Line> line(image->GetLine(row, 0, width - 1, forWriting, 0));
    // A line shorter than the picture's rows would be overrun.
    if (!line || !line->data || line->lastColumn - line->firstColumn + 1 < width)
        throw IMG_Exception(kErrNoMemory);
    // The pixel count alone is not enough: a line with fewer channels or narrower samples could
    // still have too few bytes. When the header gives no usable sample size, this test is left
    // out.
    int bits = SampleBits(header);
    if (bits &&
        IMG_Line::ByteCount(line->lastColumn - line->firstColumn + 1, line->bitsPerSample, line->channels) <
            IMG_Line::ByteCount(width, static_cast<int8_t>(bits), static_cast<uint8_t>(header.channels)))
        throw IMG_Exception(kErrNoMemory);
    return line;
}

}  // namespace

// Copies one channel's samples out of an interleaved line and packs them together. When the
// arguments do not fit it returns without touching out, so a caller that needs defined contents
// must clear the buffer first.
void IMG_Line::GetChannelBuffer(unsigned long channel, unsigned char* out, unsigned long size)
{
    if (!data || !out || channel >= channels || lastColumn < firstColumn)
        return;
    // Both columns are inclusive: 0 to 99 makes 100 pixels.
    unsigned long pixels = static_cast<unsigned long>(lastColumn - firstColumn) + 1;
    // Rounded up to whole bytes, so a 10-bit sample takes 2.
    unsigned long bytes = static_cast<unsigned long>((bitsPerSample + 7) / 8);
    if (bitsPerSample <= 0 || pixels * bytes > size)
        return;
    // With 16-bit samples and 3 channels, channel 1 starts at byte 2 and advances 6 bytes per
    // pixel.
    const unsigned char* from = data + bytes * channel;
    for (unsigned long i = 0; i < pixels; ++i, from += bytes * channels, out += bytes)
        std::memcpy(out, from, bytes);
}

// Fills the output picture row by row: take a line, let ReadLine decode into it, put it back. A
// cancel leaves the loop and becomes an exception in Finish, so rows already put stay in the
// output.
void IMG_FileIOProcess::Read()
{
    int32_t height = fHeader->height;
    Progress progress(fProgress, height);
    for (int32_t row = 0; row < height; ++row) {
        std::unique_ptr<IMG_Line> line = TakeLine(fOutput, *fHeader, 1, row);
        ReadLine(static_cast<unsigned long>(row), line->data);
        // The line has to be put back while it is still held; the reset below releases it.
        fOutput->PutLine(line.get(), 1);
        line.reset();
        if (!progress.Step(row))
            break;
    }
    progress.Finish();
}

// Writes the input picture either as whole interleaved rows (fPlaneMode 0) or one channel after
// another (1); other modes write nothing. In channel mode each channel fetches the rows anew, so 3
// channels of 100 rows take 300 lines, with all of channel 0 first.
void IMG_FileIOProcess::Write()
{
    int32_t width = fHeader->width, height = fHeader->height;
    if (fPlaneMode == 0) {
        Progress progress(fProgress, height);
        for (int32_t row = 0; row < height; ++row) {
            std::unique_ptr<IMG_Line> line = TakeLine(fInput, *fHeader, 0, row);
            WriteLine(static_cast<unsigned long>(row), line->data);
            line.reset();
            if (!progress.Step(row))
                break;
        }
        progress.Finish();
    } else if (fPlaneMode == 1) {
        // The table names the types written by channels; each line tells
        // the size of its samples.
        if (BytesPerSample(fHeader->pixelType) == 0)
            throw IMG_Exception(kErrBadFormat);
        unsigned long columns = static_cast<unsigned long>(width > 0 ? width : 0);
        std::unique_ptr<unsigned char[]> buffer;
        unsigned long size = 0;
        int32_t channels = fHeader->channels;
        Progress progress(fProgress, static_cast<long>(channels) * height);
        bool going = true;
        for (int32_t c = 0; c < channels && going; ++c) {
            for (int32_t row = 0; row < height; ++row) {
                std::unique_ptr<IMG_Line> line = TakeLine(fInput, *fHeader, 0, row);
                unsigned long bytes =
                    line->bitsPerSample > 0 ? static_cast<unsigned long>((line->bitsPerSample + 7) / 8) : 0;
                // A line without the picture's channels has nothing to give.
                if (bytes == 0 || line->channels < channels)
                    throw IMG_Exception(kErrBadFormat);
                // The buffer is made at the first line and replaced only when a later line has
                // wider samples.
                if (!buffer || bytes * columns > size) {
                    size = bytes * columns;
                    // A width of zero still gets one byte, so the pointer is not null.
                    buffer.reset(new (std::nothrow) unsigned char[size ? size : 1]);
                    if (!buffer)
                        throw IMG_Exception(kErrNoMemory);
                }
                // GetChannelBuffer may leave the buffer untouched; clearing it keeps the previous
                // row's samples from being written again.
                std::memset(buffer.get(), 0, size);
                line->GetChannelBuffer(static_cast<unsigned long>(c), buffer.get(), bytes * columns);
                WriteChannelLine(static_cast<unsigned long>(c), static_cast<unsigned long>(row), buffer.get());
                line.reset();
                if (!progress.Step(row)) {
                    // The break leaves only the row loop; this flag stops the channel loop as
                    // well.
                    going = false;
                    break;
                }
            }
        }
        progress.Finish();
    }
}

// Stores the header's resolution in the resource block. Without a block, one is made only when
// create is set; otherwise nothing happens.
void IMG_FileIOProcess::UpdateIRBResolution(bool create)
{
    if (!fIRB) {
        if (!create)
            return;
        fIRB = new (std::nothrow) IMG_IRB;
        if (!fIRB)
            throw IMG_Exception(kErrNoMemory);
        fIRB->Init();
    }
    fIRB->SetIRBResolution(fHeader->resolution);
}

// Inverts one line in place, sized by the plane mode: an interleaved line holds a sample per
// channel and pixel, a channel line one per pixel.
void IMG_FileIOProcess::InvertLine(unsigned char* line)
{
    unsigned long samples = 0;
    if (fPlaneMode == 0)
        samples = static_cast<unsigned long>(fHeader->channels > 0 ? fHeader->channels : 0);
    else if (fPlaneMode == 1)
        samples = 1;
    samples *= static_cast<unsigned long>(fHeader->width > 0 ? fHeader->width : 0);
    if (!line)
        return;
    int bits = SampleBits(*fHeader);
    unsigned long bytes = static_cast<unsigned long>((bits + 7) / 8);
    if (bits == 0 || bytes > 4)
        throw IMG_Exception(kErrBadFormat);
    if (bits == static_cast<int>(8 * bytes)) {
        // Whole bytes: inverting every byte inverts the sample in any byte order.
        for (unsigned long i = 0; i < samples * bytes; ++i)
            line[i] = static_cast<unsigned char>(~line[i]);
        return;
    }
    // Samples narrower than their bytes (5 or 10 bits, in the machine's
    // order) are inverted within their own bits.
    auto mask = static_cast<uint16_t>((1u << bits) - 1);
    for (unsigned long i = 0; i < samples; ++i) {
        if (bytes == 1) {
            line[i] = static_cast<unsigned char>(line[i] ^ mask);
        } else {
            uint16_t v;
            // Copied through a local because a byte pointer need not be aligned for 16-bit access.
            std::memcpy(&v, line + 2 * i, 2);
            v = static_cast<uint16_t>(v ^ mask);
            std::memcpy(line + 2 * i, &v, 2);
        }
    }
}

// ---- attachments

void IMG_FileIOProcess::SetIRBInfo(long size, unsigned char* data, bool)
{
    delete fIRB;
    fIRB = new (std::nothrow) IMG_IRB;
    if (!fIRB)
        throw IMG_Exception(kErrNoMemory);
    // A new block is initialised before it takes its data, as in UpdateIRBResolution.
    fIRB->Init();
    fIRB->SetIRBData(reinterpret_cast<char*>(data), size > 0 ? static_cast<unsigned long>(size) : 0);
}

// With copy set, the profile is duplicated and freed here later; without it the caller's pointer
// is kept and stays the caller's to free, so it must remain valid while in use.
void IMG_FileIOProcess::SetICCInfo(long size, unsigned char* data, bool copy)
{
    unsigned char* kept = copy ? nullptr : data;
    if (copy && size > 0 && data) {
        kept = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
        if (!kept)
            throw IMG_Exception(kErrNoMemory);
        std::memcpy(kept, data, static_cast<size_t>(size));
    }
    // The old profile goes only after the new copy exists, so a failed allocation keeps it and
    // data may even point into it.
    if (fICCOwned)
        std::free(fICCData);
    fICCData = kept;
    fICCSize = static_cast<int32_t>(size);
    fICCOwned = copy;
}

// Unlike the ICC profile, this data is always copied, so the caller keeps its own buffer. The old
// data is freed last, for the same reason as there.
void IMG_FileIOProcess::SetEXIFInfo(unsigned long size, unsigned char* data)
{
    unsigned char* kept = nullptr;
    if (size != 0 && data) {
        kept = static_cast<unsigned char*>(std::malloc(size));
        if (!kept)
            throw IMG_Exception(kErrNoMemory);
        std::memcpy(kept, data, size);
    }
    std::free(fExifData);
    fExifData = kept;
    fExifSize = static_cast<uint32_t>(size);
}

char* IMG_FileIOProcess::LockIRBInfo()
{
    return fIRB ? fIRB->LockData() : nullptr;
}

void IMG_FileIOProcess::UnlockIRBInfo()
{
    if (fIRB)
        fIRB->UnlockData();
}

long IMG_FileIOProcess::GetIRBInfoSize()
{
    // -1 means no block at all, as distinct from the size of an existing one.
    return fIRB ? static_cast<long>(fIRB->GetDataSize()) : -1;
}

// Frees what is owned and merely forgets a borrowed ICC profile. The pointers are cleared, so a
// second call finds nothing left to free.
void IMG_FileIOProcess::ReleaseAttachments()
{
    if (fICCOwned)
        std::free(fICCData);
    fICCData = nullptr;
    fICCSize = 0;
    std::free(fExifData);
    fExifData = nullptr;
    fExifSize = 0;
    delete fIRB;
    fIRB = nullptr;
}
