/*
 * Keeps an image's pixels in one block and hands them out as separate copies. GetLine copies a
 * span of a row into a new line, the caller works on that copy, and PutLine copies it back to the
 * row and columns the line carries. ByteCount sizes both sides, so a line and its span in the
 * image have the same length.
 */
#include "platform/imaging/Imaging.h"

#include <cstring>
#include <new>

IMG_Line::IMG_Line(int32_t first, int32_t last, int8_t bits, uint8_t ch)
    : firstColumn(first), lastColumn(last), bitsPerSample(bits), channels(ch)
{
    unsigned long n = last >= first ? ByteCount(last - first + 1, bits, ch) : 0;
    // At least one byte is allocated, so null data means that memory ran out, not that the line is
    // empty.
    data = new (std::nothrow) unsigned char[n ? n : 1]();
}

IMG_Line::~IMG_Line()
{
    delete[] data;
}

unsigned long IMG_Line::ByteCount(int32_t pixels, int8_t bits, uint8_t ch)
{
    if (pixels <= 0 || bits <= 0)
        return 0;
    // Samples take whole bytes: 10 pixels of 3 channels at 12 bits need 10 * 3 * 2 = 60 bytes.
    return static_cast<unsigned long>(pixels) * ch * static_cast<unsigned long>((bits + 7) / 8);
}

IMG_MemoryImage::IMG_MemoryImage(int32_t w, int32_t h, int8_t bits, uint8_t ch, IMG_Header* header)
    : IMG_Base(w, h), fBits(bits), fChannels(ch), fHeader(header), fRowBytes(IMG_Line::ByteCount(w, bits, ch)),
      fPixels(h > 0 ? fRowBytes * static_cast<unsigned long>(h) : 0)
{
}

IMG_Line* IMG_MemoryImage::GetLine(int32_t row, int32_t first, int32_t last, int forWriting, int)
{
    if (row < 0 || row >= height || first < 0 || last >= width || first > last)
        return nullptr;
    auto* line = new (std::nothrow) IMG_Line(first, last, fBits, fChannels);
    if (!line || !line->data) {
        delete line;
        return nullptr;
    }
    unsigned long offset = IMG_Line::ByteCount(first, fBits, fChannels);
    unsigned long n = IMG_Line::ByteCount(last - first + 1, fBits, fChannels);
    if (n)
        std::memcpy(line->data, Row(row) + offset, n);
    (void)forWriting;
    line->row = row;
    return line;
}

void IMG_MemoryImage::PutLine(IMG_Line* line, int)
{
    if (!line || !line->data || line->row < 0 || line->row >= height || line->firstColumn < 0 ||
        line->lastColumn >= width || line->firstColumn > line->lastColumn || line->bitsPerSample != fBits ||
        line->channels != fChannels)
        return;
    unsigned long offset = IMG_Line::ByteCount(line->firstColumn, fBits, fChannels);
    unsigned long n = IMG_Line::ByteCount(line->lastColumn - line->firstColumn + 1, fBits, fChannels);
    if (n)
        std::memcpy(Row(line->row) + offset, line->data, n);
}
