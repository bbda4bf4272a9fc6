/*
 * Pins down how UString stores its text in a stream, grows its buffer, compares and converts.
 * StreamForm and ReadForm both go through ReadWrite, where the stream passed in decides the
 * direction, and WithLength builds input whose length field may disagree with its data. Much of
 * the rest turns on one distinction: a string with no buffer is a different state from one holding
 * empty text, in the stored form, in comparisons and when copying.
 */
#include "foundation/UStream.h"
#include "foundation/UString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes StreamForm(UString& s)
{
    UBufferStreamWrite w;
    EXPECT_EQ(s.ReadWrite(&w), 0);
    return Bytes(w.GetBuffer(), w.GetBuffer() + w.GetLength());
}

int ReadForm(UString& s, const Bytes& bytes)
{
    UBufferStreamRead r(bytes.data(), static_cast<long>(bytes.size()));
    return s.ReadWrite(&r);
}

// The length goes out low byte first: 300000 is 0x000493E0 and becomes E0 93 04 00. It is not
// checked against body, which lets a test claim more data than it gives.
Bytes WithLength(uint32_t n, const std::string& body)
{
    Bytes b(4 + body.size());
    for (int i = 0; i < 4; ++i)
        b[size_t(i)] = static_cast<unsigned char>(n >> (8 * i));
    std::copy(body.begin(), body.end(), b.begin() + 4);
    return b;
}

}  // namespace

TEST(Strings, StreamFormWritten)
{
    UString none;
    UString empty("");
    UString ab("ab");
    // The stored length counts the closing NUL, so "ab" is 3. That leaves 0 to mean no buffer,
    // while empty text is 1 and its NUL.
    EXPECT_EQ(StreamForm(none), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(StreamForm(empty), (Bytes{1, 0, 0, 0, 0}));
    EXPECT_EQ(StreamForm(ab), (Bytes{3, 0, 0, 0, 'a', 'b', 0}));

    // A buffer full to its last byte still goes out terminated.
    UString full(3ul);
    // The terminator's place is filled too. The text length stops at capacity minus one, and the
    // third x goes out as 0.
    full[0] = full[1] = full[2] = 'x';
    EXPECT_EQ(full.GetStrlen(), 2u);
    EXPECT_EQ(StreamForm(full), (Bytes{3, 0, 0, 0, 'x', 'x', 0}));
}

TEST(Strings, StreamFormRead)
{
    struct Case {
        const char* name;
        Bytes bytes;
        bool hasBuffer;
        const char* text;
    };
    const std::string nul(1, '\0');
    // N counts the terminator, so N bytes carry at most N-1 characters: 3 over "abc" gives "ab",
    // while 12 over "abc" runs out of data and keeps all three.
    const Case cases[] = {
        {"no buffer keeps the old text", WithLength(0, ""), true, "old text"},
        {"too long keeps the old text", WithLength(0x02000000, "abc"), true, "old text"},
        {"N=1 is empty with a buffer", WithLength(1, nul), true, ""},
        {"text and NUL", WithLength(3, "ab" + nul), true, "ab"},
        {"no NUL is cut to N-1", WithLength(3, "abc"), true, "ab"},
        {"short block reads what it holds", WithLength(12, "abc"), true, "abc"},
        {"short block into the old buffer", WithLength(6, "ab"), true, "ab"},
        {"length cut short", Bytes{3, 0}, true, "old text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UString s("old text");
        EXPECT_EQ(ReadForm(s, c.bytes), 0);
        ASSERT_EQ(s.GetBuffer() != nullptr, c.hasBuffer);
        EXPECT_STREQ(s.GetBuffer(), c.text);
        EXPECT_LT(s.GetStrlen(), s.GetCapacity());
    }

    UString fresh;
    EXPECT_EQ(ReadForm(fresh, WithLength(0, "")), 0);
    EXPECT_EQ(fresh.GetBuffer(), nullptr);
}

// The memory taken must follow the data that arrives, not the length claimed: 0x01FFFFFF over one
// byte may leave at most 64 KiB, and 300000 over 150000 bytes at most twice the data.
TEST(Strings, StoredLengthIsBoundedByTheData)
{
    // Lengths up to the largest taken, over data that ends early or not.
    struct Case {
        const char* name;
        uint32_t n;
        size_t body;
    };
    const Case cases[] = {
        {"largest length, one byte", 0x01FFFFFF, 1},
        {"in the second step", 300000, 150000},
        {"whole over several steps", 200001, 200001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body(c.body, 'x');
        // A whole body ends in the NUL its length counts. A cut one ends in 'y', so losing the
        // last byte would show in the comparison.
        body.back() = c.body == c.n ? '\0' : 'y';
        Bytes bytes = WithLength(c.n, body);
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::rewind(f);
        UFileStreamRead file(f);
        UString fromFile("old");
        EXPECT_EQ(fromFile.ReadWrite(&file), 0);
        std::fclose(f);
        UString fromBlock("old");
        EXPECT_EQ(ReadForm(fromBlock, bytes), 0);
        for (UString* s : {&fromFile, &fromBlock}) {
            EXPECT_EQ(std::string(s->GetBuffer()), c.body == c.n ? body.substr(0, c.body - 1) : body);
            EXPECT_LE(s->GetCapacity(), std::max<unsigned long>(2 * c.body, 64 * 1024));
            EXPECT_LT(s->GetStrlen(), s->GetCapacity());
        }
    }
}

TEST(Strings, StreamFormRoundTrip)
{
    for (const char* text : {"", "a", "Macintosh HD:Images:photo.tif"}) {
        UString in(text);
        Bytes form = StreamForm(in);
        UString out;
        EXPECT_EQ(ReadForm(out, form), 0);
        // No buffer and empty text compare unequal, so this also fails if "" comes back without a
        // buffer.
        EXPECT_TRUE(out == in) << text;
    }
}

TEST(Strings, StreamExceptionGivesMinusOne)
{
    UString s("kept");
    UFileStreamRead noFile;
    EXPECT_EQ(s.ReadWrite(&noFile), -1);
    UFileStreamWrite noFileOut;
    EXPECT_EQ(s.ReadWrite(&noFileOut), -1);
    EXPECT_STREQ(s.GetBuffer(), "kept");
}

TEST(Strings, NoBufferAndEmptyAreDifferentStates)
{
    UString none;
    UString empty("");
    UString x("x");

    // Assigning from a string without a buffer leaves the target's text alone, whereas copy
    // construction takes over the missing buffer.
    x = none;
    EXPECT_STREQ(x.GetBuffer(), "x");
    UString copy(none);
    EXPECT_EQ(copy.GetBuffer(), nullptr);
    EXPECT_TRUE(copy == none);
    EXPECT_FALSE(copy == x);
    EXPECT_TRUE(empty != none);
    EXPECT_FALSE(empty == none);
    EXPECT_TRUE(none == static_cast<const char*>(nullptr));
    EXPECT_FALSE(empty == static_cast<const char*>(nullptr));
    EXPECT_TRUE(empty == "");
    EXPECT_TRUE(none != "");
    EXPECT_FALSE(none != static_cast<const char*>(nullptr));

    char buf[4] = {'?', '?', '?', '?'};
    EXPECT_EQ(none.GetCString(buf, 3), nullptr);
    unsigned char pbuf[4] = {9, 9, 9, 9};
    EXPECT_EQ(none.GetPString(pbuf, 4), nullptr);
    EXPECT_EQ(buf[0], '?');
    EXPECT_EQ(pbuf[0], 9);
}

TEST(Strings, Comparisons)
{
    UString a("abc");
    UString b("abd");
    UString none;
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a < "b");
    EXPECT_TRUE(a > "ab");
    // Ordering against a string without a buffer is false both ways round, so that result does not
    // mean the two are equal.
    EXPECT_FALSE(a < none);
    EXPECT_FALSE(none < a);
    EXPECT_FALSE(none > a);
    EXPECT_FALSE(a < static_cast<const char*>(nullptr));
    EXPECT_TRUE(a == "abc");
    EXPECT_TRUE("abc" == a);
    EXPECT_TRUE(a != b);

    EXPECT_EQ(a.Stricmp("ABC"), 0);
    EXPECT_LT(a.Stricmp("ABD"), 0);
    EXPECT_EQ(none.Stricmp(nullptr), 0);
    // One missing text gives 1 whichever side it is on, so the sign cannot order such strings.
    EXPECT_EQ(none.Stricmp("a"), 1);
    EXPECT_EQ(a.Stricmp(nullptr), 1);
}

TEST(Strings, CopiesOut)
{
    UString s("abcdef");
    char buf[6];
    std::memset(buf, '#', sizeof buf);
    // The limit leaves out the terminator: 3 writes "abc" and a NUL at index 3, so the buffer
    // needs one byte more than the limit.
    EXPECT_EQ(s.GetCString(buf, 3), buf);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[4], '#');
    EXPECT_STREQ(s.GetCString(buf, -1), "");

    UString longText(std::string(300, 'p'));
    unsigned char p[256];
    // Here the size includes the length byte, so 255 leaves room for 254 characters.
    longText.GetPString(p, 255);
    EXPECT_EQ(p[0], 254);
    EXPECT_EQ(p[254], 'p');
    UString ab("ab");
    ab.GetPString(p, 255);
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(std::memcmp(p + 1, "ab", 2), 0);
    ab.GetPString(p, 0);
    EXPECT_EQ(p[0], 0);
}

TEST(Strings, ExactGrowth)
{
    UString s(4ul);
    s.SetCString("abc");
    EXPECT_EQ(s.GetCapacity(), 4u);
    // Growing takes both text lengths plus two: 3 + 2 + 2 = 7, and for the string without a buffer
    // below, 0 + 2 + 2 = 4. A copy takes its length plus one, 5 + 1 = 6.
    s.Append("de");
    EXPECT_EQ(s.GetCapacity(), 7u);
    EXPECT_STREQ(s.GetBuffer(), "abcde");

    UString copy(s);
    EXPECT_EQ(copy.GetCapacity(), 6u);

    // Never shrinks; Alloc drops the text, Realloc keeps it.
    s.SetCString("a");
    EXPECT_EQ(s.GetCapacity(), 7u);
    s.Realloc(20);
    EXPECT_EQ(s.GetCapacity(), 20u);
    EXPECT_STREQ(s.GetBuffer(), "a");
    // 10 fits in the 20 already held, so the text stays; 30 does not, and the text goes with the
    // old buffer.
    s.Alloc(10);
    EXPECT_STREQ(s.GetBuffer(), "a");
    s.Alloc(30);
    EXPECT_EQ(s.GetCapacity(), 30u);
    EXPECT_STREQ(s.GetBuffer(), "");

    UString none;
    none.Append("xy");
    EXPECT_EQ(none.GetCapacity(), 4u);
    EXPECT_STREQ(none.GetBuffer(), "xy");
    UString target("q");
    target.Append(UString());
    target.Append(static_cast<const char*>(nullptr));
    EXPECT_STREQ(target.GetBuffer(), "q");
}

// The source lies inside the buffer being changed, so releasing or overwriting that buffer before
// the copy is done would spoil the source. Offset 8 of "abcdeabcde" is "de".
TEST(Strings, OwnTextAsSource)
{
    UString s("abcde");
    s.Append(s);
    EXPECT_STREQ(s.GetBuffer(), "abcdeabcde");
    s.Append(s.GetBuffer() + 8);
    EXPECT_STREQ(s.GetBuffer(), "abcdeabcdede");
    s = s;
    EXPECT_STREQ(s.GetBuffer(), "abcdeabcdede");
    s.SetCString(s.GetBuffer() + 5);
    EXPECT_STREQ(s.GetBuffer(), "abcdede");
    s = s.GetBuffer() + 1;
    EXPECT_STREQ(s.GetBuffer(), "bcdede");
}

TEST(Strings, NumbersAppended)
{
    UString s("n=");
    s.Append(int32_t(-42));
    EXPECT_STREQ(s.GetBuffer(), "n=-42");
    s.Append(1.5, " %.2f");
    EXPECT_STREQ(s.GetBuffer(), "n=-42 1.50");
    UString wide;
    // The format asks for 40 characters, but a number's text is cut to 30.
    wide.Append(1.0, "%040.1f");
    EXPECT_EQ(wide.GetStrlen(), 30u);
}

TEST(Strings, PascalStringsAndTruncate)
{
    const unsigned char p[] = {3, 'a', 'b', 'c', 'z'};
    UString s;
    s.SetPString(p);
    EXPECT_STREQ(s.GetBuffer(), "abc");
    EXPECT_EQ(s.Truncate(1), s.GetBuffer());
    EXPECT_STREQ(s.GetBuffer(), "a");
    s.Truncate(100);
    s.Truncate(-1);
    EXPECT_STREQ(s.GetBuffer(), "a");
}

TEST(Strings, InvalidPositionsShareOneByte)
{
    UString s("ab");
    EXPECT_EQ(&s[0], s.GetBuffer());
    // Position 2 is the terminator and still valid. Past it, and below 0, both strings hand out
    // one shared byte, so a value written there shows through the other string too.
    EXPECT_EQ(&s[2], s.GetBuffer() + 2);
    EXPECT_EQ(&s[3], &s[-1]);
    UString none;
    EXPECT_EQ(&none[0], &s[3]);
}

TEST(Strings, ChangeExtension)
{
    struct Case {
        const char* text;
        const char* ext;
        const char* result;
    };
    // The dot is added when ext lacks it, a null ext strips the extension, and the cut falls at
    // the last dot: "a.b.tif" becomes "a.b.cvp".
    const Case cases[] = {
        {"photo.tif", ".cvp", "photo.cvp"}, {"photo.tif", "cvp", "photo.cvp"}, {"photo", "cvp", "photo.cvp"},
        {"photo", ".cvp", "photo.cvp"},     {"photo.tif", nullptr, "photo"},   {"photo", nullptr, "photo"},
        {"a.b.tif", ".cvp", "a.b.cvp"},     {"dir.x/photo", "cvp", "dir.cvp"},
    };
    for (const auto& c : cases) {
        UString s(c.text);
        s.ChangeExtension(c.ext);
        EXPECT_STREQ(s.GetBuffer(), c.result) << c.text << " + " << (c.ext ? c.ext : "null");
    }
    UString none;
    none.ChangeExtension("cvp");
    EXPECT_STREQ(none.GetBuffer(), ".cvp");
}

TEST(Strings, FourChars)
{
    EXPECT_EQ(UString::FourCharsToUnsignedLong(nullptr), 0x3F3F3F3Fu);
    EXPECT_EQ(UString::FourCharsToUnsignedLong(""), 0x3F3F3F3Fu);
    EXPECT_EQ(UString::FourCharsToUnsignedLong("ab"), 0x61623F3Fu);
    EXPECT_EQ(UString::FourCharsToUnsignedLong("RED3xyz"), 0x52454433u);
    // Where char is signed, 0xE9 is negative; widened without going through unsigned char, its
    // sign bits would spoil the neighbouring bytes.
    EXPECT_EQ(UString::FourCharsToUnsignedLong("\xE9"), 0xE93F3F3Fu);
}

TEST(Strings, StandardStrings)
{
    std::string text = "std";
    EXPECT_STREQ(UString(text).GetBuffer(), "std");
    EXPECT_STREQ(UString(&text).GetBuffer(), "std");
    EXPECT_EQ(UString(static_cast<const std::string*>(nullptr)).GetBuffer(), nullptr);
}
