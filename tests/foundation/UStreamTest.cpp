/*
 * Checks the byte format, the end conditions and the errors of the memory and file streams. One
 * transfer routine serves both directions: a write stream takes the value, a read stream fills it
 * in, so a record needs a single function for saving and loading. The tests keep two kinds of
 * failure apart: running out of data is a return value of 1, while a wrong direction, a missing
 * file or a failed write throws a CMyException with a code. Byte counts are passed by reference
 * and come back as the number of bytes moved.
 */
#include "foundation/UException.h"
#include "foundation/UStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Takes a copy, since the stream's own buffer can move with the next write.
Bytes Written(const UBufferStreamWrite& w)
{
    return Bytes(w.GetBuffer(), w.GetBuffer() + w.GetLength());
}

// Returns 0 if nothing was thrown, so it suits only non-zero codes. Other exception types pass
// through and fail the test.
long ThrownCode(const std::function<void()>& f)
{
    try {
        f();
    } catch (const CMyException& e) {
        return e.GetCode();
    }
    return 0;
}

// One value of every kind, transferred by the same routine in both directions.
struct Record {
    int16_t s = 0;
    uint16_t us = 0;
    bool b = false;
    double d = 0;
    int32_t l = 0;
    uint32_t ul = 0;
    unsigned char raw[3] = {};
    unsigned char rev[3] = {};

    // The order of the calls is the format: both directions run the same lines, so a new field
    // changes the layout of the data and the lengths expected by the tests below.
    void ReadWrite(UStream& st)
    {
        st.XferShort(s);
        st.XferUnsignedShort(us);
        st.XferBool(b);
        st.XferDouble(d);
        st.XferLong(l);
        st.XferUnsignedLong(ul);
        int32_t n = 3;
        st.XferByte(raw, n);
        // The count is set again because the transfer before it may have changed it after a short
        // read.
        n = 3;
        st.XferByteReverse(rev, n);
    }
};

}  // namespace

// Integers and doubles are stored low byte first. Reading starts from the expected bytes and not
// from what was just written, so a mistake made the same way in both directions cannot cancel
// itself out.
TEST(Streams, GoldenBytesOfEveryTransfer)
{
    struct Case {
        const char* name;
        std::function<void(UStream&)> write;
        Bytes bytes;
        std::function<bool(UStream&)> readsBack;
    };
    const Case cases[] = {
        {"short -2",
         [](UStream& s) {
             int16_t v = -2;
             s.XferShort(v);
         },
         {0xFE, 0xFF},
         [](UStream& s) {
             int16_t v = 0;
             s.XferShort(v);
             return v == -2;
         }},
        {"unsigned short",
         [](UStream& s) {
             uint16_t v = 0xABCD;
             s.XferUnsignedShort(v);
         },
         {0xCD, 0xAB},
         [](UStream& s) {
             uint16_t v = 0;
             s.XferUnsignedShort(v);
             return v == 0xABCD;
         }},
        {"long",
         [](UStream& s) {
             int32_t v = 0x01020304;
             s.XferLong(v);
         },
         {0x04, 0x03, 0x02, 0x01},
         [](UStream& s) {
             int32_t v = 0;
             s.XferLong(v);
             return v == 0x01020304;
         }},
        {"long -2",
         [](UStream& s) {
             int32_t v = -2;
             s.XferLong(v);
         },
         {0xFE, 0xFF, 0xFF, 0xFF},
         [](UStream& s) {
             int32_t v = 0;
             s.XferLong(v);
             return v == -2;
         }},
        {"unsigned long",
         [](UStream& s) {
             uint32_t v = 0xDEADBEEF;
             s.XferUnsignedLong(v);
         },
         {0xEF, 0xBE, 0xAD, 0xDE},
         [](UStream& s) {
             uint32_t v = 0;
             s.XferUnsignedLong(v);
             return v == 0xDEADBEEF;
         }},
        {"bool true",
         [](UStream& s) {
             bool v = true;
             s.XferBool(v);
         },
         {0x01},
         [](UStream& s) {
             bool v = false;
             s.XferBool(v);
             return v;
         }},
        {"bool false",
         [](UStream& s) {
             bool v = false;
             s.XferBool(v);
         },
         {0x00},
         [](UStream& s) {
             // The variable starts at the opposite value, so a read that does nothing fails.
             bool v = true;
             s.XferBool(v);
             return !v;
         }},
        {"double 1.0",
         [](UStream& s) {
             double v = 1.0;
             s.XferDouble(v);
         },
         {0, 0, 0, 0, 0, 0, 0xF0, 0x3F},
         [](UStream& s) {
             double v = 0;
             s.XferDouble(v);
             return v == 1.0;
         }},
        {"double -2.5",
         [](UStream& s) {
             // -2.5 is 0xC004000000000000 as an IEEE double, so the six zero bytes come first,
             // then 04 and C0.
             double v = -2.5;
             s.XferDouble(v);
         },
         {0, 0, 0, 0, 0, 0, 0x04, 0xC0},
         [](UStream& s) {
             double v = 0;
             s.XferDouble(v);
             return v == -2.5;
         }},
        {"bytes",
         [](UStream& s) {
             unsigned char p[] = {1, 2, 3};
             int32_t n = 3;
             s.XferByte(p, n);
         },
         {1, 2, 3},
         [](UStream& s) {
             unsigned char p[3] = {};
             int32_t n = 3;
             s.XferByte(p, n);
             return p[0] == 1 && p[2] == 3;
         }},
        {"bytes reversed",
         [](UStream& s) {
             // Writing goes from the last byte to the first. Reading fills the array from its end,
             // so the round trip gives back 1, 2, 3.
             unsigned char p[] = {1, 2, 3};
             int32_t n = 3;
             s.XferByteReverse(p, n);
         },
         {3, 2, 1},
         [](UStream& s) {
             unsigned char p[3] = {};
             int32_t n = 3;
             s.XferByteReverse(p, n);
             return p[0] == 1 && p[1] == 2 && p[2] == 3 && n == 3;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UBufferStreamWrite w;
        c.write(w);
        EXPECT_EQ(Written(w), c.bytes);
        UBufferStreamRead r(c.bytes.data(), static_cast<long>(c.bytes.size()));
        EXPECT_TRUE(c.readsBack(r));
        // All bytes are used up, and a memory stream reports that at once with status 1.
        EXPECT_EQ(r.GetStatus(), 1);
    }
}

TEST(Streams, RecordRoundTripHasNoPadding)
{
    Record in;
    // The values would show a wrong width or sign: 65000 is too large for a signed short, -70000
    // needs more than 16 bits, and 4000000000 is above the signed 32-bit range.
    in.s = -300;
    in.us = 65000;
    in.b = true;
    in.d = 3.25;
    in.l = -70000;
    in.ul = 4000000000u;
    std::memcpy(in.raw, "xyz", 3);
    std::memcpy(in.rev, "abc", 3);
    UBufferStreamWrite w;
    in.ReadWrite(w);
    // The sum is 27 bytes, whatever padding the compiler puts into the struct in memory.
    ASSERT_EQ(w.GetLength(), 2 + 2 + 1 + 8 + 4 + 4 + 3 + 3);

    Bytes bytes = Written(w);
    UBufferStreamRead r(bytes.data(), static_cast<long>(bytes.size()));
    Record out;
    out.ReadWrite(r);
    EXPECT_EQ(out.s, in.s);
    EXPECT_EQ(out.us, in.us);
    EXPECT_EQ(out.b, in.b);
    EXPECT_EQ(out.d, in.d);
    EXPECT_EQ(out.l, in.l);
    EXPECT_EQ(out.ul, in.ul);
    EXPECT_EQ(std::memcmp(out.raw, "xyz", 3), 0);
    EXPECT_EQ(std::memcmp(out.rev, "abc", 3), 0);
    // Reading must end exactly at the last byte; a leftover would mean the two directions
    // disagree.
    EXPECT_EQ(r.GetPos(), r.GetLength());
}

TEST(Streams, AnyNonZeroByteReadsAsTrue)
{
    const unsigned char bytes[] = {0x07};
    UBufferStreamRead r(bytes, 1);
    bool v = false;
    EXPECT_EQ(r.XferBool(v), 0);
    EXPECT_TRUE(v);
}

// An integer takes the bytes that are there. 11 and 22 replace the two low bytes of 0xAABBCCDD,
// the high half stays, and the result is 0xAABB2211 with a return value of 1.
TEST(Streams, ShortReadsFillLowBytesAndKeepTheRest)
{
    const unsigned char bytes[] = {0x11, 0x22};
    UBufferStreamRead r(bytes, 2);
    uint32_t v = 0xAABBCCDD;
    EXPECT_EQ(r.XferUnsignedLong(v), 1);
    EXPECT_EQ(v, 0xAABB2211u);

    // Nothing is left now, so the value keeps its 5 and the count below comes back as 0.
    int32_t l = 5;
    EXPECT_EQ(r.XferLong(l), 1);
    EXPECT_EQ(l, 5);
    unsigned char buf[4] = {9, 9, 9, 9};
    int32_t n = 4;
    EXPECT_EQ(r.Read(buf, n), 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(buf[0], 9);
}

// Unlike the integers, a double is taken whole or not at all: seven of its eight bytes must not
// alter it. The seven bytes are consumed all the same, which is why the bool after it finds
// nothing.
TEST(Streams, IncompleteBoolAndDoubleKeepTheirValue)
{
    const unsigned char bytes[] = {0, 0, 0, 0, 0, 0, 0xF0};
    UBufferStreamRead r(bytes, sizeof bytes);
    double d = 7.5;
    EXPECT_EQ(r.XferDouble(d), 1);
    EXPECT_EQ(d, 7.5);
    bool b = true;
    EXPECT_EQ(r.XferBool(b), 1);
    EXPECT_TRUE(b);
}

// The array is filled from its end with the bytes that exist: 1, 2, 3 go to p[4], p[3], p[2]. The
// front stays as it was, and n tells that 3 of 5 were moved.
TEST(Streams, ShortReverseTransferCountsWhatMoved)
{
    const unsigned char bytes[] = {1, 2, 3};
    UBufferStreamRead r(bytes, 3);
    unsigned char p[5] = {};
    int32_t n = 5;
    EXPECT_EQ(r.XferByteReverse(p, n), 1);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(p[4], 1);
    EXPECT_EQ(p[3], 2);
    EXPECT_EQ(p[2], 3);
    EXPECT_EQ(p[1], 0);
}

// Status 3 means there is nothing to work with, 0 that there is data or room left, and 1 that the
// end is reached.
TEST(Streams, Status)
{
    const unsigned char bytes[] = {1, 2};
    EXPECT_EQ(UBufferStreamRead().GetStatus(), 3);
    EXPECT_EQ(UBufferStreamRead(nullptr, 2).GetStatus(), 3);
    EXPECT_EQ(UBufferStreamRead(bytes, 0).GetStatus(), 3);
    UBufferStreamRead r(bytes, 2);
    EXPECT_EQ(r.GetStatus(), 0);
    // No start value is needed: both bytes are there, so the read sets the whole short before it
    // is written below.
    int16_t v;
    r.XferShort(v);
    EXPECT_EQ(r.GetStatus(), 1);

    UBufferStreamWrite w;
    EXPECT_EQ(w.GetStatus(), 3);
    w.XferShort(v);
    EXPECT_EQ(w.GetStatus(), 0);
    // The short took 2 bytes of the first 1024, so 1022 more fill the buffer exactly.
    std::vector<unsigned char> fill(1022);
    int32_t n = 1022;
    w.Write(fill.data(), n);
    EXPECT_EQ(w.GetStatus(), 1);

    EXPECT_EQ(UFileStreamRead().GetStatus(), 3);
    EXPECT_EQ(UFileStreamWrite().GetStatus(), 3);
}

TEST(Streams, WrongDirectionAndMissingFileThrow)
{
    unsigned char b[4] = {};
    EXPECT_EQ(ThrownCode([&] {
                  UBufferStreamWrite w;
                  int32_t n = 1;
                  w.Read(b, n);
              }),
              -1);
    EXPECT_EQ(ThrownCode([&] {
                  UBufferStreamRead r(b, 4);
                  int32_t n = 1;
                  r.Write(b, n);
              }),
              -1);
    EXPECT_EQ(ThrownCode([&] {
                  UFileStreamRead r;
                  int32_t v = 0;
                  r.XferLong(v);
              }),
              -8);
    // The file is valid here but the target is null, which gives the same code as a missing file.
    // The inner handler closes the file and throws again so that ThrownCode still sees the
    // exception.
    EXPECT_EQ(ThrownCode([&] {
                  FILE* f = std::tmpfile();
                  UFileStreamRead r(f);
                  int32_t n = 1;
                  try {
                      r.Read(nullptr, n);
                  } catch (...) {
                      std::fclose(f);
                      throw;
                  }
              }),
              -8);
    EXPECT_EQ(ThrownCode([&] {
                  UFileStreamWrite w;
                  int16_t v = 1;
                  w.XferShort(v);
              }),
              -7);
}

// The FILE is open for reading only, so stdio refuses the write itself and the error shows at
// once, without a flush.
TEST(Streams, FileWriteOnReadOnlyFileThrows)
{
    FILE* f = std::fopen("/dev/null", "r");
    ASSERT_NE(f, nullptr);
    UFileStreamWrite w(f);
    int32_t v = 1;
    EXPECT_EQ(ThrownCode([&] { w.XferLong(v); }), -7);
    std::fclose(f);
}

TEST(Streams, MemoryWriteGrowsInStepsOf1024)
{
    UBufferStreamWrite w;
    unsigned char one = 0x5A;
    int32_t n = 1;
    EXPECT_EQ(w.Write(&one, n), 0);
    EXPECT_EQ(w.GetCapacity(), 1024);

    std::vector<unsigned char> more(1024);
    for (size_t i = 0; i < more.size(); ++i)
        more[i] = static_cast<unsigned char>(i);
    // 1 + 1023 is exactly 1024 and must not grow the buffer; the single byte after it does.
    n = 1023;
    w.Write(more.data(), n);
    EXPECT_EQ(w.GetCapacity(), 1024);
    n = 1;
    w.Write(more.data() + 1023, n);
    EXPECT_EQ(w.GetCapacity(), 2048);
    ASSERT_EQ(w.GetLength(), 1025);
    EXPECT_EQ(w.GetBuffer()[0], 0x5A);
    EXPECT_EQ(std::memcmp(w.GetBuffer() + 1, more.data(), 1024), 0);

    // The source may be the stream's own bytes while the buffer moves.
    n = 1025;
    // The length goes from 1025 to 2050, more than 2048, so the buffer grows while it is also the
    // source. Freeing the old block before copying from it would break this.
    w.Write(w.GetBuffer(), n);
    ASSERT_EQ(w.GetLength(), 2050);
    EXPECT_EQ(w.GetCapacity(), 3072);
    EXPECT_EQ(std::memcmp(w.GetBuffer(), w.GetBuffer() + 1025, 1025), 0);
}

TEST(Streams, AdoptedBufferIsOwnedAndGrown)
{
    // The stream takes over the block, so the test does not free it.
    auto* buffer = static_cast<unsigned char*>(std::malloc(4));
    UBufferStreamWrite w(buffer, 4);
    int32_t v = 0x04030201;
    w.XferLong(v);
    EXPECT_EQ(w.GetCapacity(), 4);
    EXPECT_EQ(w.GetStatus(), 1);
    bool b = true;
    w.XferBool(b);
    // The fifth byte does not fit. The new capacity is 1024, a multiple of the step, and not 4 +
    // 1024.
    EXPECT_EQ(w.GetCapacity(), 1024);
    EXPECT_EQ(Written(w), (Bytes{1, 2, 3, 4, 1}));
}

// 2 + INT32_MAX is beyond a signed 32-bit length. The check has to come before any copying,
// because b holds only two bytes, and the stream must keep its old length.
TEST(Streams, GrowthBeyond32BitsThrows)
{
    UBufferStreamWrite w;
    unsigned char b[2] = {1, 2};
    int32_t n = 2;
    w.Write(b, n);
    n = INT32_MAX;
    EXPECT_EQ(ThrownCode([&] { w.Write(b, n); }), -1);
    EXPECT_EQ(w.GetLength(), 2);
}

// Each case starts at position 5 of 10. The offset is unsigned, but for whence 1 a wrapped -5
// works as a step back to 0. For whence 2 it counts back from the end, so 4 gives 6. Position 10,
// just behind the last byte, is allowed; a target outside returns -1 and leaves the position
// alone. An unknown whence returns 0 and moves nothing.
TEST(Streams, MemorySetPosStaysInsideTheBlock)
{
    const unsigned char bytes[10] = {};
    struct Case {
        long from;
        unsigned long offset;
        int whence;
        int result;
        long pos;
    };
    const Case cases[] = {
        {5, 3, 0, 0, 3},
        {5, 10, 0, 0, 10},
        {5, 11, 0, -1, 5},
        {5, 2, 1, 0, 7},
        {5, static_cast<unsigned long>(-5L), 1, 0, 0},
        {5, static_cast<unsigned long>(-6L), 1, -1, 5},
        {5, 6, 1, -1, 5},
        {5, 4, 2, 0, 6},
        {5, 0, 2, 0, 10},
        {5, 11, 2, -1, 5},
        {5, 3, 7, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " whence " << c.whence);
        UBufferStreamRead r(bytes, 10);
        ASSERT_EQ(r.SetPos(static_cast<unsigned long>(c.from), 0), 0);
        EXPECT_EQ(r.SetPos(c.offset, c.whence), c.result);
        EXPECT_EQ(r.GetPos(), c.pos);
    }
}

TEST(Streams, FileRoundTripAndLength)
{
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    Record in;
    in.l = 123456;
    in.d = -0.5;
    {
        // The write stream ends with this block, yet the file is used further on: it stays open
        // and the test closes it.
        UFileStreamWrite w(f);
        in.ReadWrite(w);
        EXPECT_EQ(w.Flush(), 0);
        EXPECT_EQ(w.GetPos(), 27);
    }
    std::rewind(f);
    UFileStreamRead r(f);
    EXPECT_EQ(r.GetLength(), 27);
    // Finding the length must not move the read position.
    EXPECT_EQ(r.GetPos(), 0);
    Record out;
    out.ReadWrite(r);
    EXPECT_EQ(out.l, 123456);
    EXPECT_EQ(out.d, -0.5);
    // A file stream learns of the end only when a read goes past it, so the status is still 0 with
    // all 27 bytes read. The failed short then sets it to 1. A memory stream would report 1
    // already here.
    EXPECT_EQ(r.GetStatus(), 0);
    int16_t extra = 9;
    EXPECT_EQ(r.XferShort(extra), 1);
    EXPECT_EQ(extra, 9);
    EXPECT_EQ(r.GetStatus(), 1);
    EXPECT_EQ(r.SetPos(4, 0), 0);
    EXPECT_EQ(r.GetPos(), 4);
    std::fclose(f);
}

// A write can succeed into the stdio buffer and fail only when the data goes to the device, so
// callers have to check Flush to know that their data was accepted. /dev/full refuses all data and
// makes this repeatable; where it does not exist, the test is skipped.
TEST(Streams, FlushReportsBufferedWriteFailure)
{
    EXPECT_EQ(UFileStreamWrite().Flush(), -7);
    FILE* f = std::fopen("/dev/full", "w");
    if (!f)
        GTEST_SKIP() << "no /dev/full";
    UFileStreamWrite w(f);
    int32_t v = 1;
    EXPECT_EQ(w.XferLong(v), 0);  // still in the stdio buffer
    EXPECT_EQ(w.Flush(), -7);
    std::fclose(f);
}
