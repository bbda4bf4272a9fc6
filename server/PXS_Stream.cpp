#include "server/PXS_Stream.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/UException.h"
#include "foundation/UPath.h"

int PXS_Stream::ReadInt(const char* text, int& value)
{
    int v = 0;
    if (!text || !PXS_Lines::ParseInt(text, nullptr, v))
        return -1;
    value = v;
    return 0;
}

PXS_FileStream::~PXS_FileStream()
{
    Close();
}

void PXS_FileStream::Open(const char* path, const char* mode)
{
    Close();
    fEnded = false;
    // A file read is only ever a regular file: a pipe in its place would
    // block, a device would feed the reader without end.
    if (path && mode && mode[0] == 'r' && !std::strchr(mode, '+'))
        fFile = OpenRegularFile(path);
    else
        fFile = (path && mode) ? std::fopen(path, mode) : nullptr;
    if (!fFile)
        throw IMG_Exception(kErrCannotOpen);
}

bool PXS_FileStream::isOK()
{
    return fFile && !fEnded && !std::feof(fFile) && !std::ferror(fFile);
}

int PXS_FileStream::Close()
{
    if (!fFile)
        return 0;
    int result = std::fclose(fFile);
    fFile = nullptr;
    return result;
}

void PXS_Lines::AfterCR(FILE* f)
{
    int d = std::getc(f);
    if (d != '\n' && d != EOF)
        std::ungetc(d, f);
}

void PXS_Lines::SkipRest(FILE* f)
{
    int c;
    while ((c = std::getc(f)) != EOF && c != '\n')
        if (c == '\r') {
            AfterCR(f);
            return;
        }
}

namespace {

// Consumes one line end (LF, CR or CRLF) if the next character starts one.
void SkipLineEnd(FILE* f)
{
    int c = std::getc(f);
    if (c == '\r')
        PXS_Lines::AfterCR(f);
    else if (c != '\n' && c != EOF)
        std::ungetc(c, f);
}

}  // namespace

int PXS_FileStream::ReadLine(char* buf, unsigned long max)
{
    if (!buf)
        return -1;
    buf[0] = 0;
    if (!fFile || fEnded)
        return -1;
    unsigned long n = 0;
    bool nul = false;
    for (;;) {
        if (n >= max) {
            // A line end right after the last character that fits belongs to
            // this line, not to an empty one after it.
            SkipLineEnd(fFile);
            break;
        }
        int c = std::getc(fFile);
        if (c == EOF) {
            if (n == 0) {
                buf[0] = 0;
                return -1;
            }
            break;
        }
        if (c == '\n')
            break;
        if (c == '\r') {
            PXS_Lines::AfterCR(fFile);
            break;
        }
        if (c == '#') {
            int d = std::getc(fFile);
            if (d == '#') {
                PXS_Lines::SkipRest(fFile);
                if (n > 0)
                    break;
                continue;  // a comment-only line is not a line
            }
            buf[n++] = '#';
            if (d != EOF)
                std::ungetc(d, fFile);
            continue;
        }
        nul = nul || c == 0;
        buf[n++] = static_cast<char>(c);
    }
    // A text file holds no NUL: the input ends at such a line, as at the end
    // of the file.
    if (nul) {
        fEnded = true;
        buf[0] = 0;
        return -1;
    }
    buf[n] = 0;
    return 0;
}

namespace PXS_Lines {

bool ParseInt(const char* text, const char** end, int& value)
{
    const char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char* q = p;
    if (*q == '+' || *q == '-')
        ++q;
    if (!std::isdigit(static_cast<unsigned char>(*q)))
        return false;
    errno = 0;
    char* stop = nullptr;
    long v = std::strtol(p, &stop, 10);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    if (end)
        *end = stop;
    return true;
}

bool ReadHeader(PXS_Stream* stream, int& status)
{
    char line[kPXS_LineMax + 1];
    status = stream->ReadLine(line, kPXS_LineMax);
    return status == 0 && std::strcmp(line, "????") == 0;
}

int Skip(PXS_Stream* stream, int n)
{
    char line[kPXS_LineMax + 1];
    for (int i = 0; i < n; ++i) {
        int r = stream->ReadLine(line, kPXS_LineMax);
        if (r != 0)
            return r;
    }
    return 0;
}

int Line(PXS_Stream* stream, char* buf)
{
    return stream->ReadLine(buf, kPXS_LineMax);
}

int Number(PXS_Stream* stream, int& value)
{
    char line[kPXS_LineMax + 1];
    int r = stream->ReadLine(line, kPXS_LineMax);
    if (r != 0)
        return r;
    return stream->ReadInt(line, value);
}

}  // namespace PXS_Lines
