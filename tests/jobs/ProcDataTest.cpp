/*
 * Pins down the stored form of the job record byte by byte, and how reading treats absent or
 * damaged data. One ReadWrite serves both directions; Encode and Decode wrap it with a write and a
 * read stream. FilledRecord and FilledBytes describe the same record twice, as values and as
 * hand-built bytes, so a change to one needs the matching change in the other and in the size list
 * of CorruptSlugs.
 */
#include "jobs/CV_ProcData.h"
#include "JobsFixture.h"

#include "foundation/UStream.h"

#include <algorithm>

namespace {

CV_ProcData FilledRecord()
{
    CV_ProcData r;
    r.SetStatus(kJobProcessing);
    r.SetProcessingOption(12);
    r.SetProfileName(UString("P"));
    // An empty text is set on purpose, because it is stored differently from a text that was never
    // set.
    r.SetPXSFullPath(UString(""));
    r.SetOutputFullPath(UString("out.tif"));
    r.SetTrackingNumber(UString("c/1"));
    r.SetImageColorSpace(1);
    r.SetWidth(640);
    r.SetHeight(480);
    r.SetProxyType(0x101);
    r.SetHiResFullPath(UString("/h.tif"));
    r.SetResolution(300.0);
    r.SetPreferencesName(UString("Set"));
    return r;
}

// The encoding of FilledRecord: the prefix and the reserved text have no
// buffer, the server path is empty with a buffer.
std::vector<uint8_t> FilledBytes()
{
    Bytes b;
    // 263 is 0x0107, stored as 07 01. An empty text with a buffer takes five bytes, a length of 1
    // and the NUL; a text without a buffer takes only the four bytes of a zero length.
    b.s16(263).s16(4).s16(12).str("P").s16(0).str("").str("out.tif").none().str("c/1");
    b.s32(1).s32(640).s32(480).s32(0x101).str("/h.tif");
    b.raw("\x00\x00\x00\x00\x00\xC0\x72\x40", 8);  // 300.0
    b.none().str("Set");
    return b.b;
}

// Takes a const reference so that a temporary record can be passed. The cast is needed because
// ReadWrite, which can also fill the record, is not const.
std::vector<uint8_t> Encode(const CV_ProcData& r)
{
    UBufferStreamWrite out;
    EXPECT_EQ(const_cast<CV_ProcData&>(r).ReadWrite(&out), 0);
    return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

int Decode(const std::vector<uint8_t>& bytes, CV_ProcData& r)
{
    UBufferStreamRead in(bytes.data(), long(bytes.size()));
    return r.ReadWrite(&in);
}

bool NoBuffer(const UString& s)
{
    return s.GetBuffer() == nullptr;
}

}  // namespace

TEST(JobRecord, GoldenBytes)
{
    EXPECT_EQ(Encode(FilledRecord()), FilledBytes());

    std::vector<uint8_t> fresh = Encode(CV_ProcData());
    // Four 2-byte numbers, eight zero lengths, four 4-byte numbers and one double: 8 + 32 + 16 + 8
    // = 64.
    ASSERT_EQ(fresh.size(), 64u);
    EXPECT_EQ(fresh[0], 0x07);
    EXPECT_EQ(fresh[1], 0x01);
    for (size_t i = 2; i < fresh.size(); ++i)
        EXPECT_EQ(fresh[i], 0) << i;
}

TEST(JobRecord, RoundTripKeepsBufferStates)
{
    CV_ProcData r;
    ASSERT_EQ(Decode(FilledBytes(), r), 0);
    EXPECT_EQ(Encode(r), FilledBytes());
    EXPECT_EQ(r.GetStatus(), kJobProcessing);
    EXPECT_EQ(r.GetProcessingOption(), 12);
    EXPECT_STREQ(r.GetOutputFullPath(), "out.tif");
    // Comparing the text alone would not tell the two states apart, so the buffer pointer is
    // checked as well.
    ASSERT_NE(r.GetPXSFullPath().GetBuffer(), nullptr);
    EXPECT_STREQ(r.GetPXSFullPath(), "");
    EXPECT_TRUE(NoBuffer(r.GetPrefix()));
    EXPECT_EQ(r.GetImageColorSpace(), 1);
    EXPECT_EQ(r.GetProxyType(), 0x101);
    EXPECT_EQ(r.GetResolution(), 300.0);
    EXPECT_STREQ(r.GetPreferencesName(), "Set");

    CV_ProcData fresh;
    ASSERT_EQ(Decode(Encode(CV_ProcData()), fresh), 0);
    EXPECT_TRUE(NoBuffer(fresh.GetProfileName()));
    EXPECT_TRUE(NoBuffer(fresh.GetTrackingNumber()));
}

TEST(JobRecord, StoredWithoutTextLeavesTheOldText)
{
    CV_ProcData target = FilledRecord();
    // A zero length skips the text, so reading into a used record mixes new numbers with old
    // texts. Read into a fresh record where no old text may remain.
    ASSERT_EQ(Decode(Encode(CV_ProcData()), target), 0);
    EXPECT_EQ(target.GetStatus(), 0);
    EXPECT_EQ(target.GetResolution(), 0.0);
    EXPECT_STREQ(target.GetOutputFullPath(), "out.tif");
    EXPECT_STREQ(target.GetTrackingNumber(), "c/1");

    CV_ProcData assigned = FilledRecord();
    // Assignment follows the same rule: a source text without a buffer leaves the target's text in
    // place, while the numbers are taken over.
    assigned = CV_ProcData();
    EXPECT_EQ(assigned.GetProcessingOption(), 0);
    EXPECT_STREQ(assigned.GetProfileName(), "P");
}

TEST(JobRecord, StatusClasses)
{
    struct Row {
        int16_t status;
        bool editable, handled;
    };
    // Among these values only 1 and 2 are editable. 3, 4 and 32 are handled without being
    // editable, and 0 and those from 33 up are neither.
    const Row rows[] = {{0, false, false},   {1, true, true},    {2, true, true},    {3, false, true},
                        {4, false, true},    {32, false, true},  {33, false, false}, {64, false, false},
                        {128, false, false}, {256, false, false}};
    for (const Row& r : rows) {
        CV_ProcData d;
        d.SetStatus(r.status);
        EXPECT_EQ(d.GetStatusEditable(), r.editable) << r.status;
        EXPECT_EQ(d.GetStatusIsHandled(), r.handled) << r.status;
    }
}

TEST(JobRecord, CorruptSlugs)
{
    const std::vector<uint8_t> good = FilledBytes();
    // Field sizes of FilledBytes: data that ends between two fields reads
    // what it holds, data that ends inside one is a failed read.
    const size_t sizes[] = {2, 2, 2, 6, 2, 5, 12, 4, 8, 4, 4, 4, 4, 11, 8, 4, 8};
    // Running sums give the field ends 0, 2, 4, 6, 12 and so on up to 90. A cut at 12 reads well;
    // a cut at 10, after the profile name's length but before its text, fails.
    std::vector<size_t> ends{0};
    for (size_t n : sizes)
        ends.push_back(ends.back() + n);
    ASSERT_EQ(ends.back(), good.size());
    for (size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
        CV_ProcData r;
        int result = Decode(part, r);
        bool between = std::find(ends.begin(), ends.end(), cut) != ends.end();
        EXPECT_EQ(result, between ? 0 : -1) << cut;
        for (const UString* s : {&r.GetProfileName(), &r.GetOutputFullPath(), &r.GetTrackingNumber(),
                                 &r.GetHiResFullPath(), &r.GetPreferencesName()}) {
            // Even after a failed read, a text that has a buffer must end within its capacity.
            if (s->GetBuffer()) {
                EXPECT_LT(s->GetStrlen(), s->GetCapacity()) << cut;
            }
        }
    }

    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
    };
    // Builds a record up to the profile name, with a length that need not match the bytes behind
    // it.
    auto withProfile = [](uint32_t n, const std::string& tail) {
        Bytes b;
        b.s16(263).s16(1).s16(2).s32(int32_t(n)).raw(tail.data(), tail.size());
        return b.b;
    };
    // A length of 0x01FFFFFF is still believed and fails because the data is shorter. From
    // 0x02000000 on no text is read and that alone is no failure; as the data ends right there,
    // the result is 0, just as for empty data.
    const Row rows[] = {
        {"length past the data", withProfile(0x01FFFFFF, "abc"), -1},
        {"length just past the data", withProfile(5, "abcd"), -1},
        {"length beyond the limit", withProfile(0x02000000, ""), 0},
        {"all ones", withProfile(0xFFFFFFFF, ""), 0},
        {"cut inside a length", {0x07, 0x01, 1, 0, 2, 0, 3, 0}, -1},
        {"empty", {}, 0},
    };
    for (const Row& r : rows) {
        CV_ProcData d;
        EXPECT_EQ(Decode(r.bytes, d), r.result) << r.what;
    }

    // A text stored without its NUL is cut before its last byte.
    CV_ProcData d;
    ASSERT_EQ(Decode(withProfile(3, "abc"), d), 0);
    EXPECT_STREQ(d.GetProfileName(), "ab");
    EXPECT_EQ(d.GetStatus(), 1);
}
