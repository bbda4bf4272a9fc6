/*
 * Tests conversion between Mac Roman, UTF-8 and UTF-16, through both the string functions and
 * those that fill a caller's buffer. ICU supplies decomposed text independently of the code under
 * test, to show that accents written as separate marks still reach the single Mac Roman byte. The
 * remaining tests fix table entries, error codes and surrogate pairs.
 */
#include "platform/os/TextEncoding.h"

#include <gtest/gtest.h>
#include <unicode/unorm2.h>

namespace {

// The decomposed form (NFD) of UTF-8 text, made by ICU.
std::string Decomposed(const std::string& utf8)
{
    // ICU writes into a buffer of fixed size, so it is made generous and then cut to the length
    // returned; one too small would show up as a failure in err.
    std::u16string units, out(utf8.size() * 4 + 8, u'\0');
    EXPECT_EQ(UTF8ToUTF16(utf8, units), noErr);
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&err);
    int32_t n = unorm2_normalize(nfd, reinterpret_cast<const UChar*>(units.data()), int32_t(units.size()),
                                 reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &err);
    EXPECT_FALSE(U_FAILURE(err));
    out.resize(size_t(n));
    std::string r;
    EXPECT_EQ(UTF16ToUTF8(out, r), noErr);
    return r;
}

}  // namespace

TEST(TextEncoding, EveryMacRomanByteRoundTripsThroughUnicode)
{
    for (int b = 0; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        std::string utf8, back;
        ASSERT_EQ(MacRomanToUTF8(one, utf8), noErr) << b;
        ASSERT_EQ(UTF8ToMacRoman(utf8, back), noErr) << b;
        EXPECT_EQ(back, one) << b;
    }
}

TEST(TextEncoding, DecomposedTextHasTheClassicFormOfItsComposedForm)
{
    // Every Mac Roman byte comes back from its composed and its decomposed
    // Unicode form; the way back to Unicode is the composed form.
    int decomposable = 0;
    for (int b = 0; b < 256; ++b) {
        std::string one(1, static_cast<char>(b)), composed, back;
        ASSERT_EQ(MacRomanToUTF8(one, composed), noErr) << b;
        std::string decomposed = Decomposed(composed);
        // Adds one for each byte whose character has a separate decomposed form.
        decomposable += decomposed != composed;
        ASSERT_EQ(UTF8ToMacRoman(decomposed, back), noErr) << b;
        EXPECT_EQ(back, one) << b;
        std::u16string units, again;
        ASSERT_EQ(UTF8ToUTF16(composed, units), noErr);
        ASSERT_TRUE(ComposeUnicode(units, again));
        // Text that is already composed must pass through unchanged.
        EXPECT_EQ(again, units) << b;
    }
    // Guards against an empty proof: if decomposing changed nothing, the loop above would pass
    // without testing composition.
    EXPECT_GE(decomposable, 50);
    // The last input is split into pieces because a hex escape takes every hex digit after it:
    // "\x83e" would be read as one escape.
    struct Case {
        const char* utf8;
        const char* mac;
    } cases[] = {
        {"Cafe\xCC\x81.tif", "Caf\x8E.tif"},
        {"A\xCC\x8Angstro\xCC\x88m", "\x81ngstr\x9Am"},
        {"n\xCC\x83"
         "e\xCC\x81"
         "e\xCC\x80",
         "\x96\x8E\x8F"},
    };
    for (auto& c : cases) {
        std::string mac;
        ASSERT_EQ(UTF8ToMacRoman(c.utf8, mac), noErr) << c.utf8;
        EXPECT_EQ(mac, c.mac);
    }
    char out[4];
    size_t n = 0;
    EXPECT_EQ(UnicodeToText(u"e\u0301", 2, out, sizeof out, &n), noErr);
    EXPECT_EQ(n, 1u);
    EXPECT_STREQ(out, "\x8E");
    // The one byte would fit, but the terminating null needs room as well.
    EXPECT_EQ(UnicodeToText(u"e\u0301", 2, out, 1, &n), kTextBufferFullErr);
}

TEST(TextEncoding, TableEntries)
{
    struct Case {
        unsigned char mac;
        char16_t unicode;
    } cases[] = {
        {0x41, u'A'},   {0x80, 0x00C4}, {0x8E, 0x00E9}, {0xA5, 0x2022}, {0xCA, 0x00A0},
        {0xD2, 0x201C}, {0xDB, 0x20AC}, {0xDE, 0xFB01}, {0xF0, 0xF8FF}, {0xFF, 0x02C7},
    };
    for (auto& c : cases) {
        EXPECT_EQ(MacRomanToUnicodeChar(c.mac), c.unicode) << int(c.mac);
        unsigned char back = 0;
        // Checked in both directions, since a round trip alone would not notice two entries
        // swapped in both tables.
        EXPECT_TRUE(UnicodeCharToMacRoman(c.unicode, &back));
        EXPECT_EQ(back, c.mac);
    }
    std::string utf8;
    ASSERT_EQ(MacRomanToUTF8("caf\x8E", utf8), noErr);
    EXPECT_EQ(utf8, "caf\xC3\xA9");
}

TEST(TextEncoding, FailuresAreReported)
{
    std::string mac;
    std::u16string units;
    struct Case {
        const char* utf8;
        OSStatus toMac;
    } cases[] = {
        {"\xE6\x97\xA5", kTextUnmappableErr},  // a character Mac Roman lacks
        {"q\xCC\x81", kTextUnmappableErr},     // an accent no Mac Roman letter has
        {"\xC3", kTextMalformedErr},           // cut short
        {"\xC0\xAF", kTextMalformedErr},       // overlong
        {"\xED\xA0\x80", kTextMalformedErr},   // an encoded surrogate
        {"\xFF", kTextMalformedErr},
    };
    for (auto& c : cases) {
        // Filled beforehand to show that a failed conversion leaves the output alone.
        mac = "kept";
        EXPECT_EQ(UTF8ToMacRoman(c.utf8, mac), c.toMac) << c.utf8;
        EXPECT_EQ(mac, "kept");
    }
    // A high surrogate followed by an ordinary letter. The array has no terminator, hence the
    // explicit length below.
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    std::string utf8;
    EXPECT_EQ(UTF16ToUTF8(std::u16string_view(lone, 3), utf8), kTextMalformedErr);

    char small[3];
    // Two characters of two UTF-8 bytes each need 4 bytes, and there are 3.
    EXPECT_EQ(UnicodeToUTF8(u"\u00E9\u00E9", 2, small, sizeof small, nullptr), kTextBufferFullErr);
    // Three bytes of text fill the buffer exactly and leave no room for the terminator.
    EXPECT_EQ(UnicodeToText(u"abc", 3, small, sizeof small, nullptr), kTextBufferFullErr);
    char16_t two[2];
    EXPECT_EQ(TextToUnicode("abc", 3, two, 2, nullptr), kTextBufferFullErr);
}

TEST(TextEncoding, SupplementaryCharactersUseSurrogatePairs)
{
    std::u16string units;
    ASSERT_EQ(UTF8ToUTF16("\xF0\x9F\x98\x80", units), noErr);
    ASSERT_EQ(units.size(), 2u);
    // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, are added to 0xD800 and its lower
    // ten, 0x200, to 0xDC00.
    EXPECT_EQ(units[0], 0xD83D);
    EXPECT_EQ(units[1], 0xDE00);
    std::string back;
    ASSERT_EQ(UTF16ToUTF8(units, back), noErr);
    EXPECT_EQ(back, "\xF0\x9F\x98\x80");
}
