#pragma once
// The system text encoding (Mac Roman) and its conversions to and from
// Unicode. Counts are in bytes for 8-bit text and in units for UTF-16; the
// 8-bit outputs are NUL-terminated and `max` includes the NUL.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/os/OSTypes.h"

enum : OSStatus {
    kTextUnmappableErr = -8738,  // a character with no form in the target encoding
    kTextMalformedErr = -8739,   // bytes that are not valid in the source encoding
    kTextBufferFullErr = -8740,  // the output does not fit
};

// One Mac Roman byte as a Unicode character; every byte has one.
char16_t MacRomanToUnicodeChar(unsigned char c);
// The Mac Roman byte of a Unicode character; false when there is none.
bool UnicodeCharToMacRoman(char16_t u, unsigned char* out);

// Mac Roman to UTF-16: fails only when the units do not fit in `maxUnits`.
OSStatus TextToUnicode(const char* text, size_t length, char16_t* out, size_t maxUnits, size_t* outUnits);
// The composed form (NFC) of UTF-16 text; false when it cannot be made.
bool ComposeUnicode(std::u16string_view units, std::u16string& out);
// UTF-16 to Mac Roman, composed first: a letter and its combining accent
// give the accented letter.
OSStatus UnicodeToText(const char16_t* units, size_t count, char* out, size_t max, size_t* outLength);
// UTF-16 to UTF-8; a lone surrogate is malformed.
OSStatus UnicodeToUTF8(const char16_t* units, size_t count, char* out, size_t max, size_t* outLength);
// UTF-8 to UTF-16.
OSStatus UTF8ToUnicode(const char* text, size_t length, char16_t* out, size_t maxUnits, size_t* outUnits);

// Whole-string forms.
OSStatus MacRomanToUTF8(std::string_view text, std::string& out);
OSStatus UTF8ToMacRoman(std::string_view text, std::string& out);
OSStatus UTF8ToUTF16(std::string_view text, std::u16string& out);
OSStatus UTF16ToUTF8(std::u16string_view units, std::string& out);
