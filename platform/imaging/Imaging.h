#pragma once
// The imaging layer: an image is a grid of pixels handed out one picture
// line at a time; an allocator makes the image for a picture header; a
// progress object follows a long operation and can be cancelled.

#include <cstddef>
#include <cstdint>
#include <vector>

class IMG_Header;  // the picture library's header

// One row, or part of one, of an image: interleaved samples from the first
// to the last column. The line owns its data.
class IMG_Line {
public:
    IMG_Line(int32_t firstColumn, int32_t lastColumn, int8_t bitsPerSample, uint8_t channels);
    IMG_Line(const IMG_Line&) = delete;
    IMG_Line& operator=(const IMG_Line&) = delete;
    virtual ~IMG_Line();

    // Bytes of one line: pixels times channels times bytes per sample.
    static unsigned long ByteCount(int32_t pixels, int8_t bitsPerSample, uint8_t channels);

    // Copies one channel of the line into out (from the picture library).
    void GetChannelBuffer(unsigned long channel, unsigned char* out, unsigned long size);

    unsigned char* data = nullptr;
    int32_t firstColumn;
    int32_t lastColumn;
    int8_t bitsPerSample;
    uint8_t channels;
    // The image row the line was taken from, -1 for none.
    int32_t row = -1;
};

class IMG_Base {
public:
    IMG_Base() = default;
    IMG_Base(int32_t w, int32_t h) : width(w), height(h) {}
    IMG_Base(const IMG_Base&) = delete;
    IMG_Base& operator=(const IMG_Base&) = delete;
    virtual ~IMG_Base() = default;

    // A new line holding the image's pixels of that row and columns; null
    // when the row or columns are outside the image, memory is short or the
    // image holds no pixels. The caller deletes it, after PutLine when it
    // wrote into it.
    virtual IMG_Line* GetLine(int32_t, int32_t, int32_t, int, int) { return nullptr; }
    // Stores the line's pixels back into the image.
    virtual void PutLine(IMG_Line*, int) {}
    virtual IMG_Header* GetHeader() = 0;

    int32_t width = 0;
    int32_t height = 0;
};

// An image held in memory. Its header is the owner's.
class IMG_MemoryImage : public IMG_Base {
public:
    IMG_MemoryImage(int32_t w, int32_t h, int8_t bitsPerSample, uint8_t channels, IMG_Header* header);

    IMG_Line* GetLine(int32_t row, int32_t first, int32_t last, int forWriting, int) override;
    void PutLine(IMG_Line* line, int) override;
    IMG_Header* GetHeader() override { return fHeader; }

    unsigned char* Row(int32_t row) { return fPixels.data() + static_cast<size_t>(row) * fRowBytes; }
    unsigned long RowBytes() const { return fRowBytes; }

private:
    int8_t fBits;
    uint8_t fChannels;
    IMG_Header* fHeader;
    unsigned long fRowBytes;
    std::vector<unsigned char> fPixels;
};

class IMG_ImageAllocator {
public:
    virtual ~IMG_ImageAllocator() = default;
    virtual IMG_Base* NewImage(IMG_Header* header) = 0;
};

class IMG_Progress {
public:
    virtual ~IMG_Progress() = default;
    virtual void Begin(long total) = 0;
    virtual void Step(long current) = 0;
    virtual void End() = 0;
    virtual bool Cancelled() = 0;
};
