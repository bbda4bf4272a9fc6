/*
 * Keeps a text in a heap buffer that grows on demand, and converts it to and from C strings,
 * Pascal strings, numbers and a stored form in a stream. Setters go through Assign and appends
 * through AppendBytes; both accept bytes from the string's own buffer. The length is not stored
 * but measured by GetStrlen, because the buffer may be full with no NUL. A null buffer is a state
 * of its own, distinct from an empty text: comparisons tell the two apart, and assigning or
 * appending a null source leaves the text unchanged.
 */
#include "foundation/UString.h"

#include "foundation/UStream.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <strings.h>

namespace {

// Stands for every position outside a buffer.
char sInvalidByte = 0;

// Stored lengths above this are taken as corrupt.
constexpr uint32_t kMaxStoredLength = 0x1FFFFFE;
// A stored text is read this much at first, then in doubling steps.
constexpr unsigned long kFirstReadChunk = 64 * 1024;

bool Inside(const char* p, const char* start, unsigned long size)
{
    // std::less gives a total order even for pointers into unrelated blocks, where the built-in <
    // promises no result.
    std::less_equal<const char*> le;
    std::less<const char*> lt;
    return start && le(start, p) && lt(p, start + size);
}

// strcmp over counted texts.
int Compare(const char* a, size_t alen, const char* b, size_t blen)
{
    // memcmp compares bytes as unsigned values. When the common part is equal, the shorter text
    // sorts first: "ab" comes before "abc".
    int c = std::memcmp(a, b, alen < blen ? alen : blen);
    if (c != 0)
        return c;
    return alen < blen ? -1 : alen > blen ? 1 : 0;
}

int CompareNoCase(const char* a, size_t alen, const char* b, size_t blen)
{
    for (size_t i = 0; i < alen && i < blen; ++i) {
        // tolower takes only unsigned char values or EOF, so a char that may be negative has to be
        // cast first.
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca - cb;
    }
    return alen < blen ? -1 : alen > blen ? 1 : 0;
}

}  // namespace

UString::UString() : fText(nullptr), fCapacity(0) {}

UString::UString(unsigned long n) : fText(nullptr), fCapacity(0)
{
    Alloc(n);
}

UString::UString(const char* text) : fText(nullptr), fCapacity(0)
{
    SetCString(text);
}

UString::UString(const UString& other) : fText(nullptr), fCapacity(0)
{
    if (other.fText)
        Assign(other.fText, other.GetStrlen());
}

UString::UString(const std::string& text) : fText(nullptr), fCapacity(0)
{
    // Bytes after an embedded NUL are copied too, but GetStrlen stops at the first NUL.
    Assign(text.data(), text.size());
}

UString::UString(const std::string* text) : fText(nullptr), fCapacity(0)
{
    if (text)
        Assign(text->data(), text->size());
}

UString::~UString()
{
    std::free(fText);
}

// Ensures n zeroed bytes but drops the old text when it has to grow; Realloc is the one that keeps
// it. A large enough buffer is left as it is, contents included. The old block is freed only after
// the new one exists, so bad_alloc leaves the string intact.
void UString::Alloc(unsigned long n)
{
    if (fCapacity >= n)
        return;
    char* fresh = static_cast<char*>(std::calloc(n, 1));
    if (!fresh)
        throw std::bad_alloc();
    std::free(fText);
    fText = fresh;
    fCapacity = n;
}

void UString::Realloc(unsigned long n)
{
    if (fCapacity >= n)
        return;
    char* grown = static_cast<char*>(std::realloc(fText, n));
    if (!grown)
        throw std::bad_alloc();
    // realloc leaves the added bytes undefined. Clearing them keeps a NUL behind the old text.
    std::memset(grown + fCapacity, 0, n - fCapacity);
    fText = grown;
    fCapacity = n;
}

unsigned long UString::GetStrlen() const
{
    if (!fText || fCapacity == 0)
        return 0;
    size_t len = strnlen(fText, fCapacity);
    // With no NUL in the buffer, its last byte is given up to make room for one: 4 filled bytes
    // count as length 3.
    return len < fCapacity ? len : fCapacity - 1;
}

char* UString::GetCString(char* buf, int max) const
{
    if (!fText || !buf)
        return nullptr;
    unsigned long len = GetStrlen();
    // max counts characters without the NUL, so buf must hold max + 1 bytes. A negative max gives
    // an empty text.
    unsigned long n = max < 0 ? 0 : static_cast<unsigned long>(max);
    if (n > len)
        n = len;
    std::memcpy(buf, fText, n);
    buf[n] = 0;
    return buf;
}

unsigned char* UString::GetPString(unsigned char* buf, unsigned char max) const
{
    if (!fText || !buf)
        return nullptr;
    unsigned long len = GetStrlen();
    // Here max is the size of the whole buffer, length byte included: 32 allows 31 characters. The
    // length byte is written even when max is 0. No NUL is added.
    unsigned long n = max == 0 ? 0 : max - 1u;
    if (n > len)
        n = len;
    buf[0] = static_cast<unsigned char>(n);
    std::memcpy(buf + 1, fText, n);
    return buf;
}

char& UString::operator[](int i)
{
    // The cast turns a negative index into a huge one, so a single comparison rejects both ends.
    // The limit is the capacity, so bytes behind the text can be reached too.
    if (fText && static_cast<unsigned long>(static_cast<unsigned int>(i)) < fCapacity)
        return fText[i];
    return sInvalidByte;
}

// The C length of a text; one inside this buffer ends at the buffer's end.
unsigned long UString::LengthOf(const char* text) const
{
    // strlen could run past a buffer that has no NUL, so the search stops at its end.
    if (Inside(text, fText, fCapacity))
        return strnlen(text, static_cast<size_t>(fText + fCapacity - text));
    return std::strlen(text);
}

// Sets the text to the given bytes, which may lie in this string's buffer.
void UString::Assign(const char* bytes, unsigned long length)
{
    if (fCapacity < length + 1) {
        char* fresh = static_cast<char*>(std::calloc(length + 1, 1));
        if (!fresh)
            throw std::bad_alloc();
        // Copied before the old buffer is freed, because bytes may point into it.
        std::memcpy(fresh, bytes, length);
        std::free(fText);
        fText = fresh;
        fCapacity = length + 1;
        return;
    }
    // The buffer is reused at its present capacity. memmove copes with a source that overlaps it,
    // such as the tail of this same text.
    std::memmove(fText, bytes, length);
    fText[length] = 0;
}

UString& UString::SetCString(const char* text)
{
    if (!text)
        return *this;
    size_t len = LengthOf(text);
    Assign(text, len);
    return *this;
}

UString& UString::SetPString(const unsigned char* p)
{
    if (!p)
        return *this;
    // The first byte is the length: 3 'a' 'b' 'c' sets "abc".
    Assign(reinterpret_cast<const char*>(p + 1), p[0]);
    return *this;
}

UString& UString::operator=(const char* text)
{
    return SetCString(text);
}

UString& UString::operator=(const UString& other)
{
    if (this != &other && other.fText)
        Assign(other.fText, other.GetStrlen());
    return *this;
}

char* UString::Truncate(int n)
{
    // A negative n becomes a huge value and, like one at or past the capacity, changes nothing.
    // The capacity stays the same after a cut.
    if (fText && fCapacity > static_cast<unsigned long>(static_cast<unsigned int>(n)))
        fText[n] = 0;
    return fText;
}

// Adds the bytes after the text, growing to exactly length + text length + 2.
void UString::AppendBytes(const char* bytes, unsigned long length)
{
    unsigned long current = GetStrlen();
    // "abc" plus "de" needs 2 + 3 + 2 = 7 bytes.
    unsigned long need = length + current + 2;
    if (fCapacity < need) {
        bool inside = Inside(bytes, fText, fCapacity);
        // Realloc may move the block, so a source inside it is remembered by offset and found
        // again afterwards.
        long offset = inside ? bytes - fText : 0;
        Realloc(need);
        if (inside)
            bytes = fText + offset;
    }
    // Appending a string to itself works because the length was measured before this copy
    // overwrites the old NUL.
    std::memmove(fText + current, bytes, length);
    fText[current + length] = 0;
}

UString& UString::Append(const char* text)
{
    if (!text)
        return *this;
    size_t len = LengthOf(text);
    AppendBytes(text, len);
    return *this;
}

UString& UString::Append(const UString& other)
{
    if (other.fText)
        AppendBytes(other.fText, other.GetStrlen());
    return *this;
}

UString& UString::Append(const int32_t& value)
{
    // The longest value, -2147483648, takes 11 characters and a NUL.
    char text[16];
    std::snprintf(text, sizeof text, "%" PRId32, value);
    return Append(text);
}

UString& UString::Append(double value, const char* format)
{
    if (!format)
        return *this;
    char text[31];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::snprintf(text, sizeof text, format, value);
#pragma GCC diagnostic pop
    if (n < 0)
        return *this;
    return Append(text);
}

bool UString::operator==(const UString& other) const
{
    // Two null strings are equal, but a null one differs from an empty one.
    if (!fText || !other.fText)
        return !fText && !other.fText;
    return Compare(fText, GetStrlen(), other.fText, other.GetStrlen()) == 0;
}

bool UString::operator!=(const UString& other) const
{
    return !(*this == other);
}

bool UString::operator==(const char* text) const
{
    if (!fText || !text)
        return !fText && !text;
    return Compare(fText, GetStrlen(), text, std::strlen(text)) == 0;
}

bool UString::operator!=(const char* text) const
{
    return !(*this == text);
}

bool UString::operator<(const UString& other) const
{
    // A null side makes both < and > false, although the strings may be unequal.
    if (!fText || !other.fText)
        return false;
    return Compare(fText, GetStrlen(), other.fText, other.GetStrlen()) < 0;
}

bool UString::operator>(const UString& other) const
{
    if (!fText || !other.fText)
        return false;
    return Compare(fText, GetStrlen(), other.fText, other.GetStrlen()) > 0;
}

bool UString::operator<(const char* text) const
{
    if (!fText || !text)
        return false;
    return Compare(fText, GetStrlen(), text, std::strlen(text)) < 0;
}

bool UString::operator>(const char* text) const
{
    if (!fText || !text)
        return false;
    return Compare(fText, GetStrlen(), text, std::strlen(text)) > 0;
}

int UString::Stricmp(const char* text) const
{
    // A null on one side gives 1 whichever side it is, so the sign says nothing about order there.
    if (!fText || !text)
        return (!fText && !text) ? 0 : 1;
    return CompareNoCase(fText, GetStrlen(), text, std::strlen(text));
}

void UString::ChangeExtension(const char* ext)
{
    bool dotFound = false;
    if (fText) {
        unsigned long len = GetStrlen();
        for (unsigned long i = len; i-- > 0;) {
            if (fText[i] == '.') {
                dotFound = true;
                // The dot is kept only when ext brings none. For "a.txt", ".doc" cuts to "a" and
                // "doc" cuts to "a.", and both end as "a.doc". A null ext removes the dot and what
                // follows.
                fText[(!ext || ext[0] == '.') ? i : i + 1] = 0;
                break;
            }
        }
    }
    if (!dotFound && ext && ext[0] != '.')
        Append(".");
    Append(ext);
}

uint32_t UString::FourCharsToUnsignedLong(const char* text)
{
    // The first character lands in the highest byte and missing ones become '?', so "ab" gives
    // 0x61623F3F. A null text counts as four missing characters.
    if (!text)
        return 0x3F3F3F3F;
    size_t len = strnlen(text, 4);
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        unsigned char c = i < len ? static_cast<unsigned char>(text[i]) : '?';
        value = (value << 8) | c;
    }
    return value;
}

// The stored form is a 32-bit count that includes the NUL, then the bytes: "abc" is 04 00 00 00 61
// 62 63 00. A null string is stored as a count of 0. Exceptions, such as a failed allocation, end
// here as -1.
int UString::ReadWrite(UStream* s)
{
    if (!s)
        return -1;
    try {
        if (s->IsWriting()) {
            if (!fText || fCapacity == 0) {
                uint32_t zero = 0;
                s->XferUnsignedLong(zero);
                return 0;
            }
            // The text, then an explicit NUL: the buffer may be full to its end.
            unsigned long len = GetStrlen();
            uint32_t n = static_cast<uint32_t>(len + 1);
            s->XferUnsignedLong(n);
            int32_t count = static_cast<int32_t>(len);
            s->XferByte(reinterpret_cast<unsigned char*>(fText), count);
            unsigned char nul = 0;
            count = 1;
            s->XferByte(&nul, count);
            return 0;
        }
        uint32_t n = 0;
        // A count of 0 wraps to 0xFFFFFFFF and is turned away by the same test as an oversized
        // one. In both cases the current text stays and the result is 0.
        if (s->XferUnsignedLong(n) != 0 || n - 1 > kMaxStoredLength)
            return 0;
        // The buffer grows with the bytes that arrive, so a damaged length
        // costs no more than the data the stream holds.
        unsigned long want = n < kFirstReadChunk ? n : kFirstReadChunk;
        unsigned long got = 0;
        Alloc(want);
        for (;;) {
            int32_t count = static_cast<int32_t>(want - got);
            s->XferByte(reinterpret_cast<unsigned char*>(fText + got), count);
            if (count > 0)
                got += static_cast<unsigned long>(count);
            // A short chunk means the data has ended; otherwise the loop stops once all n bytes
            // are in.
            if (got < want || want == n)
                break;
            // Doubles without passing n: for n = 200000 the steps are 65536, 131072 and 200000.
            want = n - want < want ? n : 2 * want;
            Realloc(want);
        }
        // Data that ends early leaves no old bytes behind the part read, and
        // a text stored without its NUL is cut to N - 1 bytes.
        if (got < n) {
            // The buffer may have stopped growing before n, so the clearing ends at whichever
            // comes first.
            unsigned long end = fCapacity < n ? fCapacity : n;
            std::memset(fText + got, 0, end - got);
        } else {
            fText[n - 1] = 0;
        }
        return 0;
    } catch (...) {
        return -1;
    }
}
