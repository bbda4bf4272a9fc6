// A picture read whole from outside bytes, then written back by lines and
// by channels, with the input's tail as its resource block.
//   byte 0: width - 1 (low 6 bits), byte 1: height - 1 (low 6 bits),
//   byte 2: pixel type (index), byte 3: row at which the user cancels,
//   byte 4: length of the resource block taken from the end; then the rows.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/UException.h"
#include "pictures/IMG_Base.h"
#include "pictures/IMG_IRB.h"
#include "pictures/IMG_Process.h"

namespace {

const EPixelType kTypes[] = {0x2101, 0x2901, 0x0802, 0x2A82, 0x280A, 0x000A, 0x270A,
                             0x008A, 0x0010, 0x0501, 0x0801, 0x0A04, 0x0882};

// Reader and writer in one: reading deals out the raw bytes row by row, writing only adds up one
// byte of each line it is given.
class ByteFormat : public IMG_FileIOProcess {
public:
    ByteFormat(const uint8_t* data, size_t size) : fData(data), fSize(size) {}
    void WriteHeader() override {}
    void ReadHeader() override {}
    void ReadLine(unsigned long, unsigned char* data) override
    {
        size_t n = RowBytes();
        // A file that ends before the picture does.
        if (fSize - fUsed < n)
            throw IMG_Exception(kErrBadFormat);
        // fUsed grows only once the check has passed, so fSize - fUsed cannot wrap. With 10 bytes
        // and 4-byte rows, two rows are served and the third throws with 2 bytes left.
        std::memcpy(data, fData + fUsed, n);
        fUsed += n;
    }
    // Takes the line's last byte by this class's own count, so a line shorter than RowBytes()
    // would be read past its end.
    void WriteLine(unsigned long, unsigned char* data) override { fSum += data[RowBytes() ? RowBytes() - 1 : 0]; }
    void WriteChannelLine(unsigned long, unsigned long, unsigned char* data) override { fSum += data[0]; }
    void StartReading() override {}
    void StartWriting() override {}
    void StopReading() override {}
    void StopWriting() override {}

    // A count of 0 stands for the header's own number of channels.
    size_t RowBytes(uint8_t channels = 0) const
    {
        return IMG_Line::ByteCount(fHeader->width, static_cast<int8_t>(fHeader->GetBitCountPerSample()),
                                   channels ? channels : static_cast<uint8_t>(fHeader->channels));
    }

private:
    const uint8_t* fData;
    size_t fSize;
    size_t fUsed = 0;
    unsigned fSum = 0;
};

class Allocator : public IMG_ImageAllocator {
public:
    std::unique_ptr<IMG_MemoryImage> image;
    // The allocator owns the image and hands out a bare pointer; a second call would destroy the
    // first image.
    IMG_Base* NewImage(IMG_Header* h) override
    {
        image = std::make_unique<IMG_MemoryImage>(h->width, h->height, static_cast<int8_t>(h->GetBitCountPerSample()),
                                                  static_cast<uint8_t>(h->channels), h);
        return image.get();
    }
};

class Cancel : public IMG_Progress {
public:
    explicit Cancel(long at) : fAt(at) {}
    void Begin(long) override {}
    void Step(long row) override { fRow = row; }
    void End() override {}
    bool Cancelled() override { return fRow == fAt; }

private:
    long fAt;
    // No row yet: fAt comes from a byte, 0 to 255, so -1 cancels nothing before the first Step.
    long fRow = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    // The block is cut to what follows the 5 leading bytes: with 15 bytes in all and byte 4 at
    // 200, it takes 10 and the rows get none.
    size_t irbSize = data[4] < size - 5 ? data[4] : size - 5;
    const uint8_t* rows = data + 5;
    size_t rowBytes = size - 5 - irbSize;
    Cancel cancel(data[3]);
    Allocator alloc;
    ByteFormat reader(rows, rowBytes);
    IMG_Header* h = reader.GetHeader();
    h->InitFromPixelType(kTypes[data[2] % (sizeof kTypes / sizeof kTypes[0])]);
    // 0 to 63 plus 1, so neither side is ever 0; a byte of 64 gives width 1.
    h->width = (data[0] & 63) + 1;
    h->height = (data[1] & 63) + 1;
    h->resolution = static_cast<float>(data[3]) * 3.5f;
    reader.SetImageAllocator(&alloc);
    reader.SetProgress(&cancel);
    reader.SetMode(IMG_FileIOProcess::kModeRead);
    try {
        reader.SetIRBInfo(static_cast<long>(irbSize), const_cast<uint8_t*>(data + size - irbSize), true);
        reader.UpdateIRBResolution(true);
        reader.Run();
    } catch (const IMG_Exception&) {
    }
    // An exception before the allocation leaves nothing to write; one after it leaves an image,
    // which is written as it stands.
    if (!alloc.image)
        return 0;
    for (int32_t plane : {0, 1}) {
        ByteFormat writer(nullptr, 0);
        writer.SetInput(alloc.image.get());
        writer.SetPlaneMode(plane);
        writer.SetProgress(&cancel);
        writer.SetMode(IMG_FileIOProcess::kModeWrite);
        // The try is inside the loop, so a throw for plane 0 still lets plane 1 run.
        try {
            writer.Run();
            // A line exactly as long as the imaging layer's own.
            std::vector<unsigned char> line(writer.RowBytes(plane == 1 ? 1 : 0));
            if (!line.empty())
                writer.InvertLine(line.data());
        } catch (const IMG_Exception&) {
        }
    }
    return 0;
}
