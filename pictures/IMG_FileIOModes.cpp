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
unsigned long BytesPerSample(EPixelType type) {
    switch (type) {
    case 0x0501: case 0x0801: case 0x0802: case 0x0881: case 0x0882:
    case 0x0A03: case 0x0A04: case 0x0A05: case 0x0A06: case 0x0A07: case 0x0A08:
    case 0x1881: case 0x2101: case 0x2106: case 0x2108: case 0x280A: case 0x8801: case 0x8881: case 0xA101:
        return 1;
    case 0x000A: case 0x008A: case 0x2901: case 0x2903: case 0x2908: case 0x2981: case 0x2A02: case 0x2A82:
        return 2;
    case 0x270A:
        return 4;
    default:
        return 0;
    }
}

// Begins and ends a progress object, and answers whether it was cancelled.
class Progress {
public:
    Progress(IMG_Progress* p, long total) : fProgress(p) {
        if (fProgress) fProgress->Begin(total);
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress() { End(); }

    // Steps to the row; false when the user cancelled.
    bool Step(long row) {
        if (!fProgress) return true;
        fProgress->Step(row);
        fCancelled = fProgress->Cancelled();
        return !fCancelled;
    }

    // Ends the progress, then throws -25 when it was cancelled.
    void Finish() {
        End();
        if (fCancelled) throw IMG_Exception(kErrStopped);
    }

private:
    void End() {
        if (fProgress && !fEnded) fProgress->End();
        fEnded = true;
    }

    IMG_Progress* fProgress;
    bool fCancelled = false;
    bool fEnded = false;
};

std::unique_ptr<IMG_Line> TakeLine(IMG_Base* image, int32_t row, int32_t width, int forWriting) {
    if (!image) throw IMG_Exception(kErrNoMemory);
    std::unique_ptr<IMG_Line> line(image->GetLine(row, 0, width - 1, forWriting, 0));
    // A line shorter than the picture's rows would be overrun.
    if (!line || !line->data || line->lastColumn - line->firstColumn + 1 < width)
        throw IMG_Exception(kErrNoMemory);
    return line;
}

}  // namespace

void IMG_Line::GetChannelBuffer(unsigned long channel, unsigned char* out, unsigned long size) {
    if (!data || !out || channel >= channels || lastColumn < firstColumn) return;
    unsigned long pixels = static_cast<unsigned long>(lastColumn - firstColumn) + 1;
    unsigned long bytes = static_cast<unsigned long>((bitsPerSample + 7) / 8);
    if (bitsPerSample <= 0 || pixels * bytes > size) return;
    const unsigned char* from = data + bytes * channel;
    for (unsigned long i = 0; i < pixels; ++i, from += bytes * channels, out += bytes) std::memcpy(out, from, bytes);
}

void IMG_FileIOProcess::Read() {
    int32_t width = fHeader->width, height = fHeader->height;
    Progress progress(fProgress, height);
    for (int32_t row = 0; row < height; ++row) {
        std::unique_ptr<IMG_Line> line = TakeLine(fOutput, row, width, 1);
        ReadLine(static_cast<unsigned long>(row), line->data);
        fOutput->PutLine(line.get(), 1);
        line.reset();
        if (!progress.Step(row)) break;
    }
    progress.Finish();
}

void IMG_FileIOProcess::Write() {
    int32_t width = fHeader->width, height = fHeader->height;
    if (fPlaneMode == 0) {
        Progress progress(fProgress, height);
        for (int32_t row = 0; row < height; ++row) {
            std::unique_ptr<IMG_Line> line = TakeLine(fInput, row, width, 0);
            WriteLine(static_cast<unsigned long>(row), line->data);
            line.reset();
            if (!progress.Step(row)) break;
        }
        progress.Finish();
    } else if (fPlaneMode == 1) {
        unsigned long bytes = BytesPerSample(fHeader->pixelType);
        // A pixel type without a sample size has no channel lines to write.
        if (bytes == 0) throw IMG_Exception(kErrBadFormat);
        unsigned long size = bytes * static_cast<unsigned long>(width > 0 ? width : 0);
        std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size ? size : 1]);
        if (!buffer) throw IMG_Exception(kErrNoMemory);
        int32_t channels = fHeader->channels;
        Progress progress(fProgress, static_cast<long>(channels) * height);
        bool going = true;
        for (int32_t c = 0; c < channels && going; ++c) {
            for (int32_t row = 0; row < height; ++row) {
                std::unique_ptr<IMG_Line> line = TakeLine(fInput, row, width, 0);
                std::memset(buffer.get(), 0, size);
                line->GetChannelBuffer(static_cast<unsigned long>(c), buffer.get(), size);
                WriteChannelLine(static_cast<unsigned long>(c), static_cast<unsigned long>(row), buffer.get());
                line.reset();
                if (!progress.Step(row)) {
                    going = false;
                    break;
                }
            }
        }
        progress.Finish();
    }
}

void IMG_FileIOProcess::UpdateIRBResolution(bool create) {
    if (!fIRB) {
        if (!create) return;
        fIRB = new (std::nothrow) IMG_IRB;
        if (!fIRB) throw IMG_Exception(kErrNoMemory);
        fIRB->Init();
    }
    fIRB->SetIRBResolution(fHeader->resolution);
}

void IMG_FileIOProcess::InvertLine(unsigned char* line) {
    unsigned long count = 0;
    if (fPlaneMode == 0) count = static_cast<unsigned long>(fHeader->channels) * static_cast<uint32_t>(fHeader->width);
    else if (fPlaneMode == 1) count = static_cast<uint32_t>(fHeader->width);
    if (!line) return;
    switch (fHeader->bits) {
    case 8:
    case 24:
    case 32:
        for (unsigned long i = 0; i < count; ++i) line[i] = static_cast<unsigned char>(~line[i]);
        break;
    case 16:
    case 48:
    case 64:
        // Inverting both bytes of a 16-bit value inverts it in any byte order.
        for (unsigned long i = 0; i < 2 * count; ++i) line[i] = static_cast<unsigned char>(~line[i]);
        break;
    default:
        throw IMG_Exception(kErrBadFormat);
    }
}

// ---- attachments

void IMG_FileIOProcess::SetIRBInfo(long size, unsigned char* data, bool) {
    delete fIRB;
    fIRB = new (std::nothrow) IMG_IRB;
    if (!fIRB) throw IMG_Exception(kErrNoMemory);
    fIRB->Init();
    fIRB->SetIRBData(reinterpret_cast<char*>(data), size > 0 ? static_cast<unsigned long>(size) : 0);
}

void IMG_FileIOProcess::SetICCInfo(long size, unsigned char* data, bool copy) {
    unsigned char* kept = copy ? nullptr : data;
    if (copy && size > 0 && data) {
        kept = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
        if (!kept) throw IMG_Exception(kErrNoMemory);
        std::memcpy(kept, data, static_cast<size_t>(size));
    }
    if (fICCOwned) std::free(fICCData);
    fICCData = kept;
    fICCSize = static_cast<int32_t>(size);
    fICCOwned = copy;
}

void IMG_FileIOProcess::SetEXIFInfo(unsigned long size, unsigned char* data) {
    unsigned char* kept = nullptr;
    if (size != 0 && data) {
        kept = static_cast<unsigned char*>(std::malloc(size));
        if (!kept) throw IMG_Exception(kErrNoMemory);
        std::memcpy(kept, data, size);
    }
    std::free(fExifData);
    fExifData = kept;
    fExifSize = static_cast<uint32_t>(size);
}

char* IMG_FileIOProcess::LockIRBInfo() {
    return fIRB ? fIRB->LockData() : nullptr;
}

void IMG_FileIOProcess::UnlockIRBInfo() {
    if (fIRB) fIRB->UnlockData();
}

long IMG_FileIOProcess::GetIRBInfoSize() {
    return fIRB ? static_cast<long>(fIRB->GetDataSize()) : -1;
}

void IMG_FileIOProcess::ReleaseAttachments() {
    if (fICCOwned) std::free(fICCData);
    fICCData = nullptr;
    fICCSize = 0;
    std::free(fExifData);
    fExifData = nullptr;
    fExifSize = 0;
    delete fIRB;
    fIRB = nullptr;
}
