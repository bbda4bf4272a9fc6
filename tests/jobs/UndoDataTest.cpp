/*
 * Follows the undo record from its bytes to its storage on a picture box. Records are compared
 * with hand-built bytes, decoded from cut or false data, handed to CV_ImageItem::Transform, and
 * finally written and read back through CV_UndoDataAccessor. A failed read gives -7 here, and an
 * item that holds no record gives -8.
 */
#include "jobs/CV_ImageItem.h"
#include "jobs/CV_ProcData.h"
#include "jobs/CV_UndoDataAccessor.h"
#include "JobsFixture.h"

#include "foundation/UStream.h"

#include <cmath>
#include <fstream>
#include <unistd.h>

using namespace cxhost;

namespace {

// Takes 52 bytes: a leading 256 in two bytes, six doubles and two flag bytes. The bounds are left
// out, as they are in the record itself.
Bytes& Transformation(Bytes& b, const UImageTransformation& t)
{
    b.s16(256).f64(t.angle).f64(t.skew).f64(t.scaleX).f64(t.scaleY).f64(t.offsetX).f64(t.offsetY);
    return b.u8(t.flipH).u8(t.flipV);
}

std::vector<uint8_t> Encode(const CV_UndoData& r)
{
    UBufferStreamWrite out;
    EXPECT_EQ(const_cast<CV_UndoData&>(r).ReadWrite(&out), 0);
    return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

int Decode(const std::vector<uint8_t>& bytes, CV_UndoData& r)
{
    UBufferStreamRead in(bytes.data(), long(bytes.size()));
    return r.ReadWrite(&in);
}

// The six stored numbers all differ, so two swapped fields would show up. left and right are set
// only to prove that they are not stored.
UImageTransformation Placed()
{
    UImageTransformation t = UImageTransformation::SIdentityTransform;
    t.angle = 30;
    t.skew = -5;
    t.scaleX = 0.5;
    t.scaleY = 0.25;
    t.offsetX = 12;
    t.offsetY = -4;
    t.flipV = true;
    t.left = 1;
    t.right = 99;
    return t;
}

// Makes a real, empty file for each test, so that the file spec in the record names something that
// exists. Only the path is needed, hence the descriptor is closed at once.
class UndoRecord : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        char tmpl[] = "/tmp/cx-undo-XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        file = tmpl;
    }
    void TearDown() override
    {
        unlink(file.c_str());
        HostTest::TearDown();
    }
    std::string file;
};

}  // namespace

TEST_F(UndoRecord, GoldenBytes)
{
    Bytes fresh;
    fresh.s16(256).s16(0).s32(0);
    Transformation(fresh, UImageTransformation::SIdentityTransform);
    Transformation(fresh, UImageTransformation::SIdentityTransform);
    // Leading value, status, zero file length and two transformations: 2 + 2 + 4 + 52 + 52 = 112.
    ASSERT_EQ(fresh.b.size(), 112u);
    EXPECT_EQ(Encode(CV_UndoData()), fresh.b);

    CV_UndoData r;
    r.SetStatus(kJobReady);
    UFileSpec spec;
    ASSERT_EQ(spec.SetFullPath(file.c_str()), 0);
    r.SetImageFSpec(spec);
    r.SetOldTransformation(Placed());
    Bytes filled;
    // The status 1 is kJobReady, and only the old placement is filled, so swapping the two
    // transformations would change the bytes.
    filled.s16(256).s16(1).str(file);
    Transformation(filled, Placed());
    Transformation(filled, UImageTransformation::SIdentityTransform);
    EXPECT_EQ(Encode(r), filled.b);

    CV_UndoData back;
    ASSERT_EQ(Decode(filled.b, back), 0);
    EXPECT_EQ(back.GetStatus(), 1);
    std::string path;
    ASSERT_EQ(back.GetImageFSpec().GetFullPath(path, 2), 0);
    EXPECT_EQ(path, file);
    EXPECT_EQ(back.GetOldTransformation().angle, 30);
    EXPECT_TRUE(back.GetOldTransformation().flipV);
    EXPECT_EQ(back.GetOldTransformation().offsetY, -4);
    // Bounds are not stored: the target keeps its own.
    EXPECT_EQ(back.GetOldTransformation().right, 0);

    // A fresh record read into a filled one keeps its file, takes the rest.
    ASSERT_EQ(Decode(fresh.b, back), 0);
    EXPECT_EQ(back.GetStatus(), 0);
    ASSERT_EQ(back.GetImageFSpec().GetFullPath(path, 2), 0);
    EXPECT_EQ(path, file);
    EXPECT_EQ(back.GetOldTransformation().angle, 0);
    // The fresh record stores the identity placement, so the scale comes back as 1 and not as 0.
    EXPECT_EQ(back.GetOldTransformation().scaleX, 1);
}

TEST_F(UndoRecord, CorruptSlugs)
{
    CV_UndoData r;
    UFileSpec spec;
    ASSERT_EQ(spec.SetFullPath(file.c_str()), 0);
    r.SetImageFSpec(spec);
    r.SetNewTransformation(Placed());
    std::vector<uint8_t> good = Encode(r);
    for (size_t cut = 0; cut < good.size(); ++cut) {
        CV_UndoData d;
        int result = Decode(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)), d);
        // Over all cuts only one of these two results is asked for; the exact result for the first
        // two fields is checked below.
        EXPECT_TRUE(result == 0 || result == -7) << cut;
    }
    // Data that ends inside the version or the status is a failed read.
    for (size_t cut : {1u, 3u}) {
        CV_UndoData d;
        // The 9 set beforehand shows that a failed read leaves the old status in place.
        d.SetStatus(9);
        EXPECT_EQ(Decode(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)), d), -7) << cut;
        EXPECT_EQ(d.GetStatus(), 9) << cut;
    }

    Bytes huge;
    // The length claims 256001 bytes and four follow. The read still succeeds, and the status,
    // which comes before the length, is taken over. The smaller claim of 200000 below ends the
    // same way.
    huge.s16(256).s16(1).s32(256001).raw("/tmp", 4);
    CV_UndoData d;
    EXPECT_EQ(Decode(huge.b, d), 0);
    EXPECT_EQ(d.GetStatus(), 1);

    Bytes past;
    past.s16(256).s16(1).s32(200000).raw("/tmp", 4);
    EXPECT_EQ(Decode(past.b, d), 0);

    // Stored placements that are no numbers reach the box as defined values.
    UImageTransformation bad = Placed();
    // These follow the limits of the fixed-point conversion: NaN gives 0, 1e300 stops at INT32_MAX
    // and minus infinity at INT32_MIN.
    bad.angle = std::nan("");
    bad.scaleX = 1e300;
    bad.offsetX = -INFINITY;
    CV_UndoData odd;
    odd.SetOldTransformation(bad);
    CV_UndoData back;
    ASSERT_EQ(Decode(Encode(odd), back), 0);
    XTDocID doc = host().NewDocument();
    host().AddSpread(doc);
    XTItemID box = host().AddItem(doc, 1, kPictureBox);
    ASSERT_EQ(CV_ImageItem(box).Transform(&back.GetOldTransformation()), 0);
    EXPECT_EQ(host().Box(box).pictAngle, 0);
    EXPECT_EQ(host().Box(box).pictScaleH, INT32_MAX);
    EXPECT_EQ(host().Box(box).pictOffsetH, INT32_MIN);
}

TEST_F(UndoRecord, Accessor)
{
    XTDocID doc = host().NewDocument();
    host().AddSpread(doc);
    XTItemID box = host().AddItem(doc, 1, kPictureBox);

    CV_UndoDataAccessor a;
    a.SetItemRef(box);
    CV_UndoData none;
    none.SetStatus(9);
    // An item without a stored record is reported by the result alone; the caller's record keeps
    // its status of 9.
    EXPECT_EQ(a.ReadData(none), -8);
    EXPECT_EQ(none.GetStatus(), 9);

    CV_UndoData r;
    r.SetStatus(kJobDone);
    r.SetNewTransformation(Placed());
    ASSERT_EQ(a.WriteData(r), 0);
    // No file was set, so the size is that of a fresh record; placement values do not change it.
    // The data sits under AXED, and nothing may appear under AXE2.
    EXPECT_EQ(host().Slug(box, FourCC("AXED"))->size(), 112u);
    EXPECT_FALSE(host().Slug(box, FourCC("AXE2")));

    // A second accessor shows that the data comes from the box and not from something the first
    // one remembered.
    CV_UndoDataAccessor b;
    b.SetItemRef(box);
    CV_UndoData back;
    ASSERT_EQ(b.ReadData(back), 0);
    EXPECT_EQ(back.GetStatus(), kJobDone);
    EXPECT_EQ(back.GetNewTransformation().scaleY, 0.25);
}
