#pragma once
// Typed streams. A record has one ReadWrite routine for both directions: it asks
// IsWriting() and moves each field through the Xfer operations. The encoding is
// little-endian with no tags or padding: short 2 bytes, long 4, double 8
// (binary64), bool 1.
//
// Transfers return 0 when every requested byte moved and 1 when fewer did; the
// count is set to the bytes moved. End of data is never an exception.

#include <cstdint>
#include <cstdio>

class UStream {
public:
    virtual ~UStream() = default;

    // 0 ready, 1 at the end (memory write: buffer full), 3 nothing to work on.
    virtual int GetStatus() = 0;
    virtual bool IsWriting() = 0;
    virtual bool IsReading() = 0;

    virtual int XferShort(int16_t& v) = 0;
    virtual int XferUnsignedShort(uint16_t& v) = 0;
    virtual int XferBool(bool& v) = 0;
    virtual int XferDouble(double& v) = 0;
    virtual int XferLong(int32_t& v) = 0;
    virtual int XferUnsignedLong(uint32_t& v) = 0;
    virtual int XferByte(unsigned char* p, int32_t& n) = 0;
    virtual int XferByteReverse(unsigned char* p, int32_t& n) = 0;

    virtual long GetPos() = 0;
    // whence 0: from the start, 1: from the cursor, 2: back from the end.
    // The offset is taken as a signed value, so a negative one moves back.
    virtual int SetPos(unsigned long offset, int whence) = 0;

    virtual int Write(const unsigned char* p, int32_t& n) = 0;
    virtual int Read(unsigned char* p, int32_t& n) = 0;
};

class UStreamRead : public UStream {
public:
    bool IsWriting() override { return false; }
    bool IsReading() override { return true; }

    int XferShort(int16_t& v) override;
    int XferUnsignedShort(uint16_t& v) override;
    int XferBool(bool& v) override;
    int XferDouble(double& v) override;
    int XferLong(int32_t& v) override;
    int XferUnsignedLong(uint32_t& v) override;
    int XferByte(unsigned char* p, int32_t& n) override;
    int XferByteReverse(unsigned char* p, int32_t& n) override;

    // Throws IMG_Exception(-1).
    int Write(const unsigned char* p, int32_t& n) override;

    virtual long GetLength() = 0;
};

class UStreamWrite : public UStream {
public:
    bool IsWriting() override { return true; }
    bool IsReading() override { return false; }

    int XferShort(int16_t& v) override;
    int XferUnsignedShort(uint16_t& v) override;
    int XferBool(bool& v) override;
    int XferDouble(double& v) override;
    int XferLong(int32_t& v) override;
    int XferUnsignedLong(uint32_t& v) override;
    int XferByte(unsigned char* p, int32_t& n) override;
    int XferByteReverse(unsigned char* p, int32_t& n) override;

    // Throws IMG_Exception(-1).
    int Read(unsigned char* p, int32_t& n) override;
};

// Reads a caller's block, which it does not own.
class UBufferStreamRead : public UStreamRead {
public:
    UBufferStreamRead();
    UBufferStreamRead(const unsigned char* block, long length);
    ~UBufferStreamRead() override = default;

    int GetStatus() override;
    long GetPos() override;
    // Returns 0, or -1 without moving when the position would leave the block.
    int SetPos(unsigned long offset, int whence) override;
    int Read(unsigned char* p, int32_t& n) override;
    long GetLength() override;

private:
    const unsigned char* fStart;
    const unsigned char* fCursor;
    int32_t fLength;
};

// Writes into a buffer of its own that grows in steps of 1024 bytes.
class UBufferStreamWrite : public UStreamWrite {
public:
    UBufferStreamWrite();
    // Adopts a malloc'ed buffer of the given capacity; the stream frees it.
    UBufferStreamWrite(unsigned char* buffer, int32_t capacity);
    ~UBufferStreamWrite() override;
    UBufferStreamWrite(const UBufferStreamWrite&) = delete;
    UBufferStreamWrite& operator=(const UBufferStreamWrite&) = delete;

    int GetStatus() override;
    long GetPos() override;
    // As for the read stream, with the capacity in place of the length.
    int SetPos(unsigned long offset, int whence) override;
    // Throws IMG_Exception(-1) when the buffer cannot grow.
    int Write(const unsigned char* p, int32_t& n) override;

    // Bytes written so far (the cursor's offset) and where they start. The
    // stream keeps the buffer: copy the bytes before destroying it.
    long GetLength() const;
    const unsigned char* GetBuffer() const { return fStart; }
    int32_t GetCapacity() const { return fCapacity; }

private:
    unsigned char* fStart;
    unsigned char* fCursor;
    int32_t fCapacity;
    bool fOwnsBuffer;
};

// Reads an open file, which it neither owns nor closes.
class UFileStreamRead : public UStreamRead {
public:
    UFileStreamRead() : fFile(nullptr) {}
    explicit UFileStreamRead(FILE* f) : fFile(f) {}

    int GetStatus() override;
    long GetPos() override;
    int SetPos(unsigned long offset, int whence) override;
    // Throws IMG_Exception(-8) without a file or with a null destination.
    int Read(unsigned char* p, int32_t& n) override;
    long GetLength() override;

private:
    FILE* fFile;
};

// Writes an open file, which it neither owns nor closes.
class UFileStreamWrite : public UStreamWrite {
public:
    UFileStreamWrite() : fFile(nullptr) {}
    explicit UFileStreamWrite(FILE* f) : fFile(f) {}

    int GetStatus() override;
    long GetPos() override;
    int SetPos(unsigned long offset, int whence) override;
    // Throws IMG_Exception(-7) without a file or when fewer bytes were written.
    int Write(const unsigned char* p, int32_t& n) override;

    // Pushes buffered bytes to the file and, for a regular file, to the disk.
    // 0 when every byte written so far has reached it, -7 otherwise (no file,
    // an earlier error on the file, or a failed flush or sync). Buffered
    // writes can fail only here, so a writer checks it before closing.
    int Flush();

private:
    FILE* fFile;
};
