/*
 * Converts text between Mac Roman, UTF-16 and UTF-8, with UTF-16 as the middle step between the
 * two byte encodings. The pointer-based functions write into a caller's buffer and return a
 * status; the string versions size a buffer for the worst case, call them, and replace the output
 * only on success. Conversion to Mac Roman composes the text first through ICU, since the table
 * maps single units. The functions that produce bytes into a buffer end them with a zero that the
 * reported length leaves out, while those that produce UTF-16 add no terminator.
 */
#include "platform/os/TextEncoding.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include <unicode/unorm2.h>

namespace {

// Unicode of the bytes 0x80 to 0xFF; the lower half is ASCII.
const char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 0x80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 0x88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 0x90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 0x98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // 0xA0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // 0xA8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // 0xB0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // 0xB8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // 0xC0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // 0xC8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // 0xD0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // 0xD8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // 0xE0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // 0xE8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // 0xF0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // 0xF8
};

// Decodes one code point from UTF-8; 0 on a malformed sequence.
size_t DecodeUTF8(const unsigned char* s, size_t n, char32_t* cp)
{
    if (n == 0)
        return 0;
    unsigned char c = s[0];
    size_t len;
    char32_t v;
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    // The lead bytes 0xC0 and 0xC1 are left out because they could only start overlong forms of
    // ASCII; the last range stops at 0xF4 because higher leads would pass 0x10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        v = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        v = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        v = c & 0x07;
    } else
        return 0;
    // A sequence cut off by the end of the input is malformed, and the continuation bytes below
    // are not read past n.
    if (n < len)
        return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        v = (v << 6) | (s[i] & 0x3F);
    }
    // Rejects values that a shorter sequence could hold, values past the Unicode range, and
    // surrogates. For example, E0 80 80 decodes to 0, below 0x800, and ED A0 80 decodes to 0xD800;
    // both return 0.
    if ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *cp = v;
    return len;
}

}  // namespace

char16_t MacRomanToUnicodeChar(unsigned char c)
{
    return c < 0x80 ? char16_t(c) : kMacRomanHigh[c - 0x80];
}

bool UnicodeCharToMacRoman(char16_t u, unsigned char* out)
{
    if (u < 0x80) {
        *out = static_cast<unsigned char>(u);
        return true;
    }
    // A linear search through the upper half, with the index giving the byte: 0x20AC is at index
    // 0x5B, so it becomes 0xDB. When nothing matches, *out is left unchanged.
    for (int i = 0; i < 128; ++i) {
        if (kMacRomanHigh[i] == u) {
            *out = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

OSStatus TextToUnicode(const char* text, size_t length, char16_t* out, size_t maxUnits, size_t* outUnits)
{
    // Each byte becomes exactly one unit, so this single check covers the whole loop and a refused
    // call writes nothing.
    if (length > maxUnits)
        return kTextBufferFullErr;
    for (size_t i = 0; i < length; ++i)
        out[i] = MacRomanToUnicodeChar(static_cast<unsigned char>(text[i]));
    if (outUnits)
        *outUnits = length;
    return noErr;
}

namespace {

// Nothing below the combining marks composes or changes in composing.
bool IsComposedAlready(std::u16string_view units)
{
    return std::all_of(units.begin(), units.end(), [](char16_t u) { return u < 0x300; });
}

}  // namespace

bool ComposeUnicode(std::u16string_view units, std::u16string& out)
{
    // The common case returns here without calling ICU.
    if (IsComposedAlready(units)) {
        out.assign(units);
        return true;
    }
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&err);
    // The length limit keeps the int32_t sizes passed to ICU, including the 8 spare units below,
    // from overflowing.
    if (U_FAILURE(err) || units.size() > size_t(INT32_MAX) / 4)
        return false;
    const auto* src = reinterpret_cast<const UChar*>(units.data());
    const int32_t length = static_cast<int32_t>(units.size());
    std::u16string r(units.size() + 8, u'\0');
    int32_t n = unorm2_normalize(nfc, src, length, reinterpret_cast<UChar*>(r.data()), int32_t(r.size()), &err);
    // Some characters grow under composition, so the first guess can be too small. ICU then
    // returns the length needed, and the second call uses exactly that. The error has to be reset
    // first, because ICU functions do nothing when they are given a failing code. The missing room
    // for a terminator is only a warning, which U_FAILURE does not count.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        err = U_ZERO_ERROR;
        r.assign(size_t(n), u'\0');
        n = unorm2_normalize(nfc, src, length, reinterpret_cast<UChar*>(r.data()), n, &err);
    }
    if (U_FAILURE(err))
        return false;
    r.resize(size_t(n));
    out = std::move(r);
    return true;
}

OSStatus UnicodeToText(const char16_t* units, size_t count, char* out, size_t max, size_t* outLength)
{
    // Mac Roman holds only composed letters: a name written decomposed (a
    // letter and a combining accent) is composed first.
    std::u16string_view text(units, count);
    // Declared outside the block because `text` may become a view of it and is used until the end
    // of the function.
    std::u16string composed;
    if (!IsComposedAlready(text)) {
        if (!ComposeUnicode(text, composed))
            return kTextMalformedErr;
        text = composed;
    }
    // Room is needed for the closing zero. The test for max == 0 must come first, as max - 1 would
    // wrap to a huge value.
    if (max == 0 || text.size() > max - 1)
        return kTextBufferFullErr;
    // The letter 0x65 followed by the accent 0x301 has become 0xE9 by now and is written as the
    // byte 0x8E. On an unmappable unit the bytes before it stay in `out`, without a terminator,
    // and outLength is not set.
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c;
        if (!UnicodeCharToMacRoman(text[i], &c))
            return kTextUnmappableErr;
        out[i] = static_cast<char>(c);
    }
    out[text.size()] = 0;
    if (outLength)
        *outLength = text.size();
    return noErr;
}

OSStatus UnicodeToUTF8(const char16_t* units, size_t count, char* out, size_t max, size_t* outLength)
{
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        char32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= count || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return kTextMalformedErr;
            // Joins a surrogate pair; the ++i consumes the low half. For D83D DE00 this is 0x10000
            // + (0x3D << 10) + 0x200 = 0x1F600. A half without its partner is malformed.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return kTextMalformedErr;
        }
        unsigned char b[4];
        size_t len;
        if (cp < 0x80) {
            b[0] = static_cast<unsigned char>(cp);
            len = 1;
        } else if (cp < 0x800) {
            b[0] = 0xC0 | (cp >> 6);
            b[1] = 0x80 | (cp & 0x3F);
            len = 2;
        } else if (cp < 0x10000) {
            // For 0x20AC the three bytes are E2 82 AC.
            b[0] = 0xE0 | (cp >> 12);
            b[1] = 0x80 | ((cp >> 6) & 0x3F);
            b[2] = 0x80 | (cp & 0x3F);
            len = 3;
        } else {
            b[0] = 0xF0 | (cp >> 18);
            b[1] = 0x80 | ((cp >> 12) & 0x3F);
            b[2] = 0x80 | ((cp >> 6) & 0x3F);
            b[3] = 0x80 | (cp & 0x3F);
            len = 4;
        }
        // The extra 1 keeps a place for the closing zero, so the write after the loop fits once at
        // least one character has been stored.
        if (n + len + 1 > max)
            return kTextBufferFullErr;
        memcpy(out + n, b, len);
        n += len;
    }
    // Matters for empty input, where the loop and its check did not run.
    if (max == 0)
        return kTextBufferFullErr;
    out[n] = 0;
    if (outLength)
        *outLength = n;
    return noErr;
}

OSStatus UTF8ToUnicode(const char* text, size_t length, char16_t* out, size_t maxUnits, size_t* outUnits)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t n = 0;
    // DecodeUTF8 returns at least 1 on success, so i advances on each pass and the loop ends.
    for (size_t i = 0; i < length;) {
        char32_t cp;
        size_t used = DecodeUTF8(s + i, length - i, &cp);
        if (used == 0)
            return kTextMalformedErr;
        i += used;
        if (cp >= 0x10000) {
            if (n + 2 > maxUnits)
                return kTextBufferFullErr;
            // Splits the value into a surrogate pair. 0x10437 leaves 0x437, whose upper part 1
            // gives D801 and lower part 0x37 gives DC37. The check for two free units comes first,
            // so no half pair is written.
            cp -= 0x10000;
            out[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            out[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            if (n + 1 > maxUnits)
                return kTextBufferFullErr;
            out[n++] = static_cast<char16_t>(cp);
        }
    }
    if (outUnits)
        *outUnits = n;
    return noErr;
}

OSStatus MacRomanToUTF8(std::string_view text, std::string& out)
{
    std::u16string units(text.size(), u'\0');
    // The status can be ignored: the buffer has one unit per byte, which is the only thing
    // TextToUnicode checks.
    TextToUnicode(text.data(), text.size(), units.data(), units.size(), nullptr);
    return UTF16ToUTF8(units, out);
}

OSStatus UTF8ToMacRoman(std::string_view text, std::string& out)
{
    std::u16string units;
    OSStatus st = UTF8ToUTF16(text, units);
    if (st != noErr)
        return st;
    // Composing at most triples the text.
    std::string r(units.size() * 3 + 1, '\0');
    size_t n = 0;
    st = UnicodeToText(units.data(), units.size(), r.data(), r.size(), &n);
    if (st != noErr)
        return st;
    r.resize(n);
    out = std::move(r);
    return noErr;
}

OSStatus UTF8ToUTF16(std::string_view text, std::u16string& out)
{
    // UTF-8 does not produce more units than it has bytes: ASCII gives one for one, and a
    // four-byte sequence gives two.
    std::u16string r(text.size(), u'\0');
    size_t n = 0;
    OSStatus st = UTF8ToUnicode(text.data(), text.size(), r.data(), r.size(), &n);
    if (st != noErr)
        return st;
    r.resize(n);
    out = std::move(r);
    return noErr;
}

OSStatus UTF16ToUTF8(std::u16string_view units, std::string& out)
{
    // A single unit takes at most 3 bytes and a surrogate pair takes 4 for its two units, so three
    // per unit is enough; the 1 is for the closing zero. The resize below cuts off that zero and
    // the unused space.
    std::string r(units.size() * 3 + 1, '\0');
    size_t n = 0;
    OSStatus st = UnicodeToUTF8(units.data(), units.size(), r.data(), r.size(), &n);
    if (st != noErr)
        return st;
    r.resize(n);
    out = std::move(r);
    return noErr;
}
