#pragma once
// Line-by-line text input of the server's configuration files, and the base
// of the records read from them.

#include <cstdint>
#include <cstdio>

class PXS_Stream {
public:
    virtual ~PXS_Stream() = default;
    // Throws IMG_Exception(-4) when the file cannot be opened; a read opens
    // only a regular file.
    virtual void Open(const char* path, const char* mode) = 0;
    virtual bool isOK() = 0;
    virtual int Close() = 0;
    // buf holds at least max + 1 bytes. 0, or -1 at the end of the input with
    // nothing stored; a line holding a NUL byte ends the input.
    virtual int ReadLine(char* buf, unsigned long max) = 0;
    // Decimal integer at the start of text: 0, or -1 with value unchanged.
    virtual int ReadInt(const char* text, int& value);
};

class PXS_FileStream : public PXS_Stream {
public:
    PXS_FileStream() = default;
    PXS_FileStream(const PXS_FileStream&) = delete;
    PXS_FileStream& operator=(const PXS_FileStream&) = delete;
    ~PXS_FileStream() override;

    void Open(const char* path, const char* mode) override;
    bool isOK() override;
    int Close() override;
    int ReadLine(char* buf, unsigned long max) override;

private:
    FILE* fFile = nullptr;
    bool fEnded = false;
};

class PXS_ConfigurationData {
public:
    virtual ~PXS_ConfigurationData() = default;
    virtual int Read(PXS_Stream* stream) = 0;
    virtual int Write(PXS_Stream* stream) = 0;
    virtual int16_t GetInternalVersionNumber() = 0;
    virtual int16_t GetDataVersionNumber() { return fDataVersion; }
    virtual void SetDataVersionNumber(int16_t version) { fDataVersion = version; }

protected:
    PXS_ConfigurationData() = default;
    PXS_ConfigurationData(const PXS_ConfigurationData&) = default;
    PXS_ConfigurationData& operator=(const PXS_ConfigurationData&) = default;

    int16_t fDataVersion = 0;
};

// Longest line of a configuration file; line buffers hold one more byte.
inline constexpr unsigned long kPXS_LineMax = 256;

// Shared by the line-counting readers.
namespace PXS_Lines {
// Reads the first line of a file or section: true when it is exactly "????".
// status gets the read's result.
bool ReadHeader(PXS_Stream* stream, int& status);
// Reads and drops n lines; the first failing read's code, else 0.
int Skip(PXS_Stream* stream, int n);
// Reads one line into buf (kPXS_LineMax + 1 bytes).
int Line(PXS_Stream* stream, char* buf);
// Reads one line holding a number.
int Number(PXS_Stream* stream, int& value);
// Parses a decimal int at the start of text (leading blanks allowed, as
// scanf does); false when there is none or it is out of range.
bool ParseInt(const char* text, const char** end, int& value);
// After a carriage return: consumes a line feed that follows it.
void AfterCR(FILE* file);
// Skips the rest of a line through its line end or the end of the file.
void SkipRest(FILE* file);
}  // namespace PXS_Lines
