/*
 * Turns typed values into little-endian bytes and back, over memory blocks or C files. The Xfer
 * methods of the two directional bases build or take apart the bytes and hand them to the virtual
 * Read or Write, which a concrete stream supplies for its own medium. Counts travel by reference:
 * the caller passes the bytes wanted and gets back the bytes moved, so the variable must be set
 * again before the next call. The memory streams move a cursor inside a block, while the file
 * streams rely on the position the FILE keeps.
 */
#include "foundation/UStream.h"

#include "foundation/UException.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

// Reads up to size bytes of a little-endian integer. The bytes that arrive
// replace the low-order bytes of v; the others keep their value.
template <typename T>
int ReadInteger(UStream& s, T& v)
{
    unsigned char bytes[sizeof(T)];
    int32_t n = sizeof(T);
    // Read lowers n to the bytes that arrived, so the loop below touches only those.
    int result = s.Read(bytes, n);
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(v);
    for (int32_t i = 0; i < n; ++i) {
        // Clears byte i of the value, then fills it. With v at 0x11223344 and only AA BB arriving,
        // v becomes 0x1122BBAA.
        u = static_cast<U>(u & ~(static_cast<U>(0xFF) << (8 * i)));
        u = static_cast<U>(u | (static_cast<U>(bytes[i]) << (8 * i)));
    }
    v = static_cast<T>(u);
    return result;
}

// Shifting the value, not copying its memory, makes the result independent of the host's byte
// order: the short 0x1234 leaves as 34 12.
template <typename T>
int WriteInteger(UStream& s, T v)
{
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(v);
    unsigned char bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<unsigned char>(u >> (8 * i));
    int32_t n = sizeof(T);
    return s.Write(bytes, n);
}

// Moves p[n-1] down to p[0] one byte at a time, stopping at the first byte
// that does not move.
template <typename Move>
int TransferReversed(unsigned char* p, int32_t& n, Move move)
{
    // n is needed for the start index, so the count is kept apart until the exit. A read puts the
    // first byte that arrives into p[n-1]. With n zero or negative nothing moves, n becomes 0 and
    // the result is 0.
    int32_t moved = 0;
    for (int32_t i = n - 1; i >= 0; --i) {
        // Set again on each pass, because move overwrites it with its own count.
        int32_t one = 1;
        int result = move(p + i, one);
        if (result != 0) {
            n = moved;
            return result;
        }
        ++moved;
    }
    n = moved;
    return 0;
}

// Resolves a SetPos request against a block of the given size. The offset is
// taken as signed; false when the result would leave [0, size].
bool NewPosition(unsigned long offset, int whence, long cursor, long size, long& pos)
{
    long off = static_cast<long>(offset);
    long base;
    switch (whence) {
    case 0:
        base = 0;
        break;
    case 1:
        base = cursor;
        break;
    case 2:
        base = size;
        // Offsets from the end count backwards: with size 100 and offset 10, off is -10 and pos
        // becomes 90.
        off = -off;
        break;
    default:
        // An unknown whence succeeds and leaves the cursor where it is.
        pos = cursor;
        return true;
    }
    // Checked before the addition, so base + off stays in range. From cursor 30 in a block of 100,
    // off may run from -30 to 70; landing exactly on size is allowed.
    if (off < -base || off > size - base)
        return false;
    pos = base + off;
    return true;
}

}  // namespace

// Reading side

int UStreamRead::XferShort(int16_t& v)
{
    return ReadInteger(*this, v);
}
int UStreamRead::XferUnsignedShort(uint16_t& v)
{
    return ReadInteger(*this, v);
}
int UStreamRead::XferLong(int32_t& v)
{
    return ReadInteger(*this, v);
}
int UStreamRead::XferUnsignedLong(uint32_t& v)
{
    return ReadInteger(*this, v);
}

int UStreamRead::XferBool(bool& v)
{
    unsigned char b = 0;
    int32_t n = 1;
    int result = Read(&b, n);
    // When no byte arrives, v keeps its value.
    if (n == 1)
        v = b != 0;
    return result;
}

int UStreamRead::XferDouble(double& v)
{
    uint64_t bits = 0;
    int result = ReadInteger(*this, bits);
    // Unlike an integer, a double is replaced only when all 8 bytes arrive, since a mix of old and
    // new bits would give an unrelated number.
    if (result == 0)
        std::memcpy(&v, &bits, sizeof v);
    return result;
}

int UStreamRead::XferByte(unsigned char* p, int32_t& n)
{
    return Read(p, n);
}

int UStreamRead::XferByteReverse(unsigned char* p, int32_t& n)
{
    return TransferReversed(p, n, [this](unsigned char* b, int32_t& one) { return Read(b, one); });
}

int UStreamRead::Write(const unsigned char*, int32_t&)
{
    throw IMG_Exception(kErrWrongParameter, true, 0);
}

// Writing side

int UStreamWrite::XferShort(int16_t& v)
{
    return WriteInteger(*this, v);
}
int UStreamWrite::XferUnsignedShort(uint16_t& v)
{
    return WriteInteger(*this, v);
}
int UStreamWrite::XferLong(int32_t& v)
{
    return WriteInteger(*this, v);
}
int UStreamWrite::XferUnsignedLong(uint32_t& v)
{
    return WriteInteger(*this, v);
}

int UStreamWrite::XferBool(bool& v)
{
    unsigned char b = v ? 1 : 0;
    int32_t n = 1;
    return Write(&b, n);
}

int UStreamWrite::XferDouble(double& v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return WriteInteger(*this, bits);
}

int UStreamWrite::XferByte(unsigned char* p, int32_t& n)
{
    return Write(p, n);
}

int UStreamWrite::XferByteReverse(unsigned char* p, int32_t& n)
{
    return TransferReversed(p, n, [this](unsigned char* b, int32_t& one) { return Write(b, one); });
}

int UStreamWrite::Read(unsigned char*, int32_t&)
{
    throw IMG_Exception(kErrWrongParameter, true, 0);
}

// Memory read stream

UBufferStreamRead::UBufferStreamRead() : fStart(nullptr), fCursor(nullptr), fLength(0) {}

UBufferStreamRead::UBufferStreamRead(const unsigned char* block, long length)
    : fStart(block), fCursor(block), fLength(0)
{
    // A null block or a length of zero or less leaves fLength at 0, which GetStatus reports as 3.
    // Longer blocks are clamped because the length is kept in 32 bits.
    if (block && length > 0)
        fLength = length > INT32_MAX ? INT32_MAX : static_cast<int32_t>(length);
}

int UBufferStreamRead::GetStatus()
{
    if (!fStart || fLength == 0)
        return 3;
    return GetPos() >= fLength ? 1 : 0;
}

long UBufferStreamRead::GetPos()
{
    return fCursor - fStart;
}

int UBufferStreamRead::SetPos(unsigned long offset, int whence)
{
    long pos;
    if (!NewPosition(offset, whence, GetPos(), fLength, pos))
        return -1;
    fCursor = fStart + pos;
    return 0;
}

int UBufferStreamRead::Read(unsigned char* p, int32_t& n)
{
    long left = fLength - GetPos();
    // A null p or a negative n copies nothing. The result is still judged against the original n,
    // so a negative n returns 1 and a zero n returns 0.
    int32_t want = n < 0 || !p ? 0 : n;
    // With 4 bytes left and n at 10, 4 are copied, n becomes 4 and the result is 1.
    int32_t k = want < left ? want : static_cast<int32_t>(left);
    if (k > 0) {
        std::memcpy(p, fCursor, static_cast<size_t>(k));
        fCursor += k;
    }
    int result = k == n ? 0 : 1;
    n = k;
    return result;
}

long UBufferStreamRead::GetLength()
{
    return fLength;
}

// Memory write stream

UBufferStreamWrite::UBufferStreamWrite() : fStart(nullptr), fCursor(nullptr), fCapacity(0), fOwnsBuffer(false) {}

// Ownership follows the pointer, not the capacity: a non-null buffer is freed by the destructor
// even when its capacity is taken as 0.
UBufferStreamWrite::UBufferStreamWrite(unsigned char* buffer, int32_t capacity)
    : fStart(buffer), fCursor(buffer), fCapacity(buffer && capacity > 0 ? capacity : 0), fOwnsBuffer(buffer != nullptr)
{
}

UBufferStreamWrite::~UBufferStreamWrite()
{
    if (fOwnsBuffer)
        std::free(fStart);
}

int UBufferStreamWrite::GetStatus()
{
    if (!fStart || fCapacity == 0)
        return 3;
    return GetPos() >= fCapacity ? 1 : 0;
}

long UBufferStreamWrite::GetPos()
{
    return fCursor - fStart;
}

long UBufferStreamWrite::GetLength() const
{
    return fCursor - fStart;
}

int UBufferStreamWrite::SetPos(unsigned long offset, int whence)
{
    long pos;
    // The limit is the capacity, not the bytes written, so the cursor may move past them. Moving
    // it back also lowers GetLength, which is the cursor's offset.
    if (!NewPosition(offset, whence, GetPos(), fCapacity, pos))
        return -1;
    fCursor = fStart + pos;
    return 0;
}

int UBufferStreamWrite::Write(const unsigned char* p, int32_t& n)
{
    if (n <= 0 || !p) {
        int result = n == 0 ? 0 : 1;
        n = 0;
        return result;
    }
    long written = GetPos();
    if (n > fCapacity - written) {
        // The source may lie in this very buffer, which is about to move.
        long inside = -1;
        if (fStart && p >= fStart && p < fStart + fCapacity)
            inside = p - fStart;
        // Written + n rounded up to 1024, within 32 bits.
        int64_t need = static_cast<int64_t>(written) + n;
        // For example, 1000 bytes written and 100 more need 1100, which rounds up to 2048.
        int64_t capacity = (need + 1023) / 1024 * 1024;
        if (capacity > INT32_MAX)
            throw IMG_Exception(kErrWrongParameter, true, 0);
        unsigned char* grown;
        if (fOwnsBuffer) {
            // On failure realloc leaves the old block valid, and no field has changed yet, so the
            // stream keeps its contents when the exception is thrown.
            grown = static_cast<unsigned char*>(std::realloc(fStart, static_cast<size_t>(capacity)));
        } else {
            grown = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(capacity)));
            if (grown && written > 0)
                std::memcpy(grown, fStart, static_cast<size_t>(written));
        }
        if (!grown)
            throw IMG_Exception(kErrWrongParameter, true, 0);
        // Clears the added part, so that a cursor later moved forward over it leaves zeros there
        // and not stray heap bytes.
        std::memset(grown + fCapacity, 0, static_cast<size_t>(capacity - fCapacity));
        fStart = grown;
        fCursor = grown + written;
        fCapacity = static_cast<int32_t>(capacity);
        fOwnsBuffer = true;
        // The old address of the source is gone after the move; its offset still holds in the new
        // block.
        if (inside >= 0)
            p = fStart + inside;
    }
    // memmove, because a source inside this buffer may overlap the destination.
    std::memmove(fCursor, p, static_cast<size_t>(n));
    fCursor += n;
    return 0;
}

// File read stream

int UFileStreamRead::GetStatus()
{
    if (!fFile)
        return 3;
    // feof turns true only after a read has tried to go past the end. Reading exactly the last
    // byte still gives 0, whereas the memory stream reports 1 at once.
    return std::feof(fFile) ? 1 : 0;
}

long UFileStreamRead::GetPos()
{
    return fFile ? std::ftell(fFile) : -1;
}

int UFileStreamRead::SetPos(unsigned long offset, int whence)
{
    return fFile ? std::fseek(fFile, static_cast<long>(offset), whence) : -1;
}

int UFileStreamRead::Read(unsigned char* p, int32_t& n)
{
    if (!fFile || !p)
        throw IMG_Exception(kErrNoFile, true, 0);
    int32_t want = n < 0 ? 0 : n;
    size_t got = want > 0 ? std::fread(p, 1, static_cast<size_t>(want), fFile) : 0;
    int result = static_cast<int32_t>(got) == n ? 0 : 1;
    n = static_cast<int32_t>(got);
    return result;
}

long UFileStreamRead::GetLength()
{
    if (!fFile)
        return 0;
    // Measures by seeking to the end and back, so a file that cannot seek gives 0. A successful
    // fseek also clears the end-of-file flag that GetStatus looks at.
    long here = std::ftell(fFile);
    if (here < 0 || std::fseek(fFile, 0, SEEK_END) != 0)
        return 0;
    long length = std::ftell(fFile);
    std::fseek(fFile, here, SEEK_SET);
    return length < 0 ? 0 : length;
}

// File write stream

int UFileStreamWrite::GetStatus()
{
    if (!fFile)
        return 3;
    return std::feof(fFile) ? 1 : 0;
}

long UFileStreamWrite::GetPos()
{
    return fFile ? std::ftell(fFile) : -1;
}

int UFileStreamWrite::SetPos(unsigned long offset, int whence)
{
    return fFile ? std::fseek(fFile, static_cast<long>(offset), whence) : -1;
}

int UFileStreamWrite::Write(const unsigned char* p, int32_t& n)
{
    if (!fFile)
        throw IMG_Exception(kErrWriteFailed, true, 0);
    // Tested before p, so an empty write with a null source succeeds.
    if (n <= 0) {
        int result = n == 0 ? 0 : 1;
        n = 0;
        return result;
    }
    if (!p)
        throw IMG_Exception(kErrWriteFailed, true, 0);
    size_t put = std::fwrite(p, 1, static_cast<size_t>(n), fFile);
    int32_t requested = n;
    // Stored before the throw, so the catcher can still see how many bytes were accepted.
    n = static_cast<int32_t>(put);
    if (n < requested)
        throw IMG_Exception(kErrWriteFailed, true, 0);
    return 0;
}

int UFileStreamWrite::Flush()
{
    if (!fFile)
        return kErrWriteFailed;
    // ferror also catches an earlier failed write, even when fflush has nothing left to push.
    if (std::fflush(fFile) != 0 || std::ferror(fFile))
        return kErrWriteFailed;
    struct stat st;
    int fd = fileno(fFile);
    // Pipes and terminals do not support fsync and would report an error, so only regular files
    // are synced.
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fsync(fd) != 0)
        return kErrWriteFailed;
    return 0;
}
