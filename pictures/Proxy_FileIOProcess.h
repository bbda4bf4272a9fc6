#pragma once
// Header-only picture readers. Each reader opens its file, reads what it
// needs, closes the file and keeps its findings: the picture's header, the
// high-resolution path a proxy names, a processing option embedded in the
// file, and a proxy type.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "pictures/IMG_Process.h"

// Proxy types: the kind, plus 0x1 when a high-resolution path is known and
// 0x10 for an OPI proxy.
enum : int32_t {
    kProxyTIFF = 0x100,
    kProxyTIFFLinked = 0x101,
    kProxyTIFFOPI = 0x111,
    kProxyEPS = 0x200,
    kProxyEPSOPI = 0x211,
    kProxyJPEG = 0x400,
    kProxyPCD = 0x800,
    kProxyHasPath = 0x1,
    kProxyIsOPI = 0x10,
};

// The longest high-resolution path a reader delivers: the add action takes it
// into a 512-byte buffer. A longer one would arrive cut, so it names nothing.
constexpr size_t kHiResPathMax = 511;

class Proxy_FileIOProcess : public IMG_FileIOProcess {
public:
    Proxy_FileIOProcess() = default;
    ~Proxy_FileIOProcess() override;

    // The reader of the first kind that reads the file's header, or null.
    // The OPI readers are tried only with allowOPI. The file is closed when
    // the reader is returned; the caller deletes it.
    static Proxy_FileIOProcess* Instanciate(const char* path, const char* mode, bool allowOPI);

    void WriteHeader() override;
    void ReadHeader() override;
    void ReadLine(unsigned long row, unsigned char* data) override;
    void WriteLine(unsigned long row, unsigned char* data) override;
    void StartReading() override;
    void StartWriting() override;
    void StopReading() override;
    void StopWriting() override;

    // Copies the high-resolution path (at most size - 1 characters); leaves
    // out untouched when the file names none.
    virtual void GetHiResPath(char* out, int size);
    virtual IMG_Header* GetHiResHeader() { return fHiResHeader; }
    virtual int GetProxyType() { return fProxyType; }
    virtual int GetEmbeddedProcessOption() { return fProcessOption; }

protected:
    // The header the reader fills, created on first use.
    IMG_Header* HiResHeader();
    // Takes a path found in the file; a path holding a control character
    // could end a line of a request text, so it is refused (-11).
    void AdoptHiResPath(char* path);

    // Opens a picture file read-only: a classic path is converted first, and
    // only a regular file is opened (never a FIFO or a device). Throws -4.
    static int OpenPictureDescriptor(const char* path);
    // The reader's own descriptor of its file, positioned at its start: a
    // copy of the factory's when the factory opened the file, else opened.
    int OpenDescriptor();
    FILE* OpenFile();
    // The factory's descriptor of the file, -1 outside the factory; it stays
    // the factory's.
    int SharedDescriptor() const { return fSharedFD; }
    // The file's first bytes as the factory read them (none outside it);
    // fewer than kSharedHeadAsked only at the end of the file.
    static constexpr size_t kSharedHeadAsked = 4096;
    size_t SharedHead(const unsigned char** bytes) const
    {
        *bytes = fSharedHead;
        return fSharedHeadLength;
    }

    char* fHiResPath = nullptr;
    IMG_Header* fHiResHeader = nullptr;
    int32_t fProcessOption = -1;
    int32_t fProxyType = 0;

private:
    // A header read as the factory runs it; false when the reader failed.
    static bool Attempt(Proxy_FileIOProcess* reader, const char* path, int fd, const unsigned char* head,
                        size_t headLength);
    // Lends the factory's descriptor and first bytes; -1 and none take them back.
    void Share(int fd, const unsigned char* head, size_t headLength)
    {
        fSharedFD = fd;
        fSharedHead = head;
        fSharedHeadLength = headLength;
    }

    int fSharedFD = -1;  // the factory's, not owned
    const unsigned char* fSharedHead = nullptr;
    size_t fSharedHeadLength = 0;
};

// True when text holds a byte below 0x20 or 0x7F.
bool HasControlCharacter(const char* text);
