/*
 * Checks both directions between a host box record and the placement values of its picture, after
 * testing the fixed-point conversion by itself. The fixture builds one box with one picture; tests
 * then alter the record or the picture, and Place reads the outcome through GetImagePlacement. The
 * last test goes the other way: it writes with Transform, then looks at the raw record and at
 * Place. Host rectangles are given as top, left, bottom, right.
 */
#include "jobs/CV_ImageItem.h"
#include "JobsFixture.h"

#include <cmath>
#include <limits>

using namespace cxhost;

TEST(FixedPoint, Conversions)
{
    // The low 16 bits are the fraction: -32768 / 65536 is -0.5, and 0x28000 / 65536 is 2.5.
    EXPECT_EQ(ConvToDouble(kUnitLength, 0, -32768), -0.5);
    EXPECT_EQ(ConvToDouble(kUnitLength, 0, 0x28000), 2.5);
    struct Row {
        double v;
        int32_t fixed;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Besides exact values, the rows cover half of the smallest step, which becomes 0, and input
    // that does not fit: values too large or infinite stop at INT32_MAX or INT32_MIN, and NaN
    // becomes 0.
    const Row rows[] = {
        {-1.5, -98304},       {0.5, 0x8000},         {-4.0, int32_t(0xFFFC0000u)}, {30.0, 0x1E0000},  {12.0, 0xC0000},
        {1.0 / 65536 / 2, 0}, {-32768.0, INT32_MIN}, {32767.5, 0x7FFF8000},        {std::nan(""), 0}, {inf, INT32_MAX},
        {-inf, INT32_MIN},    {1e9, INT32_MAX},      {-40000.0, INT32_MIN},
    };
    for (const Row& r : rows)
        EXPECT_EQ(DoubleToFixed(kUnitLength, r.v), r.fixed) << r.v;
}

// The box is 200 wide and 100 high, the picture 100 wide and 50 high, set in by 10 and 20. The
// expected numbers in the tests start from these.
class Placement : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        doc = host().NewDocument();
        host().AddSpread(doc);
        box = host().AddItem(doc, 1, kPictureBox);
        XTBoxRecord& b = host().Box(box);
        b.shapeKind = kXTShapeRect;
        b.bounds = XTFixedRect{0, 0, Fix(100), Fix(200)};
        b.pictOffsetH = Fix(10);
        b.pictOffsetV = Fix(20);
        host().PlacePicture(box, "/pics/p.tif", XTFixedRect{0, 0, Fix(50), Fix(100)});
    }

    struct Result {
        int rc;
        UImageTransformation t;
        RectDouble crop;
        RectBool anchors;
        CV_PageItem::UBoxTransformation bt;
    };
    Result Place()
    {
        Result r{};
        r.rc = CV_ImageItem(box).GetImagePlacement(&r.t, r.crop, r.anchors, &r.bt);
        return r;
    }

    XTDocID doc = -1;
    XTItemID box = 0;
};

TEST_F(Placement, PlainPicture)
{
    Result r = Place();
    ASSERT_EQ(r.rc, 0);
    // The crop is the box seen from the picture's corner: left 0 - 10, top 0 - 20, right 200 - 10
    // = 190, bottom 100 - 20 = 80.
    EXPECT_DOUBLE_EQ(r.crop.left, -10);
    EXPECT_DOUBLE_EQ(r.crop.top, -20);
    EXPECT_DOUBLE_EQ(r.crop.right, 190);
    EXPECT_DOUBLE_EQ(r.crop.bottom, 80);
    EXPECT_TRUE(r.anchors.left && r.anchors.top);
    EXPECT_FALSE(r.anchors.right || r.anchors.bottom);
    EXPECT_EQ(r.t.left, 0);
    EXPECT_EQ(r.t.top, 0);
    EXPECT_EQ(r.t.right, 100);
    EXPECT_EQ(r.t.bottom, 50);
    EXPECT_EQ(r.t.scaleX, 1.0);
    EXPECT_EQ(r.t.offsetX, 10);
    EXPECT_EQ(r.t.offsetY, 20);
    EXPECT_EQ(r.bt.right, 200);
    EXPECT_EQ(r.bt.bottom, 100);
    EXPECT_EQ(r.bt.scaleX, 1.0);
    EXPECT_EQ(host().LiveBoxCopies(), 0);
}

TEST_F(Placement, Table)
{
    struct Row {
        const char* what;
        void (*setup)(XTBoxRecord&, PictureState&);
        double cropLeft, cropTop, cropRight, cropBottom;
        bool left, top, right, bottom;
        double scaleX;
    };
    // Flipping moves the crop by the picture's width, -10 + 100 = 90 on the left. Turning by 90
    // degrees moves the top by the same 100, to 80. A skew of 45 degrees moves the left by the
    // height, 50 * tan 45, to 40. A shape kind that is not known falls back to a box 7200 by 7200,
    // so its right edge is 7200 - 10 = 7190.
    const Row rows[] = {
        {"flip H", [](XTBoxRecord& b, PictureState&) { b.flipH = 1; }, 90, -20, 290, 80, true, true, false, false, 1},
        {"90 degrees", [](XTBoxRecord& b, PictureState&) { b.pictAngle = Fix(90); }, -10, 80, 190, 180, true, true,
         false, false, 1},
        {"skew 45", [](XTBoxRecord& b, PictureState&) { b.pictSkew = Fix(45); }, 40, -20, 240, 80, true, true, false,
         false, 1},
        {"right anchor",
         [](XTBoxRecord& b, PictureState& p) {
             // The picture now runs from 5 to 255 in a box 200 wide: its left edge lies inside and
             // its right edge is cut off, so the anchor moves to the right.
             b.pictOffsetH = Fix(5);
             p.bounds.right = Fix(250);
         },
         -5, -20, 195, 80, false, true, true, false, 1},
        {"nearly flush stays left",
         [](XTBoxRecord& b, PictureState& p) {
             // A gap of 0.005 still counts as flush, so the left anchor stays although the right
             // edge is cut off as in the row before.
             b.pictOffsetH = Fix(0.005);
             p.bounds.right = Fix(250);
         },
         -0.005, -20, 199.995, 80, true, true, false, false, 1},
        {"bottom anchor",
         [](XTBoxRecord& b, PictureState& p) {
             b.pictOffsetV = Fix(5);
             p.bounds.bottom = Fix(150);
         },
         -10, -5, 190, 95, true, false, false, true, 1},
        {"aux scale",
         [](XTBoxRecord& b, PictureState& p) {
             // The two scales multiply: 2 * 0.25 = 0.5.
             b.pictScaleH = Fix(2);
             p.auxScaleX = Fix(0.25);
         },
         -10, -20, 190, 80, true, true, false, false, 0.5},
        {"unknown shape", [](XTBoxRecord& b, PictureState&) { b.shapeKind = 3; }, -10, -20, 7190, 7180, true, true,
         false, false, 1},
    };
    for (const Row& r : rows) {
        // The test framework has already run SetUp once. Running it again resets the host, so no
        // row inherits the changes of the row before.
        SetUp();
        r.setup(host().Box(box), *host().Picture(box));
        Result res = Place();
        ASSERT_EQ(res.rc, 0) << r.what;
        // 0.005 has no exact fixed-point form, so the crop is compared with a tolerance.
        EXPECT_NEAR(res.crop.left, r.cropLeft, 1e-4) << r.what;
        EXPECT_NEAR(res.crop.top, r.cropTop, 1e-4) << r.what;
        EXPECT_NEAR(res.crop.right, r.cropRight, 1e-4) << r.what;
        EXPECT_NEAR(res.crop.bottom, r.cropBottom, 1e-4) << r.what;
        EXPECT_EQ(res.anchors.left, r.left) << r.what;
        EXPECT_EQ(res.anchors.top, r.top) << r.what;
        EXPECT_EQ(res.anchors.right, r.right) << r.what;
        EXPECT_EQ(res.anchors.bottom, r.bottom) << r.what;
        EXPECT_DOUBLE_EQ(res.t.scaleX, r.scaleX) << r.what;
    }
}

TEST_F(Placement, ShapeDataAndMissingPicture)
{
    XTBoxRecord& b = host().Box(box);
    b.shapeKind = kXTShapePolygon;
    Bytes shape;
    // After one leading word come top 1, left 2, bottom 41 and right 82, 20 bytes in total. The
    // box width becomes 82 - 2 = 80.
    shape.s32(0).s32(Fix(1)).s32(Fix(2)).s32(Fix(41)).s32(Fix(82));
    host().SetShapeData(box, shape.b);
    Result r = Place();
    EXPECT_EQ(r.bt.top, 1);
    EXPECT_EQ(r.bt.left, 2);
    EXPECT_EQ(r.bt.bottom, 41);
    EXPECT_EQ(r.bt.right, 82);
    EXPECT_DOUBLE_EQ(r.crop.right, 80 - 10);

    shape.b.resize(19);  // too short for the four values
    host().SetShapeData(box, shape.b);
    EXPECT_EQ(Place().bt.right, 7200);

    host().RemovePicture(box);
    r = Place();
    // A box without a picture is no error: the call succeeds and reports scales of 0.
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.t.scaleX, 0);
    EXPECT_EQ(r.t.scaleY, 0);
    EXPECT_EQ(r.t.right, 0);

    // The 7 shows that a failing call leaves the output alone.
    int32_t out = 7;
    EXPECT_EQ(XTGetPictureXScale(box, &out), 4);
    EXPECT_EQ(out, 7);
    host().PlacePicture(box, "/pics/p.tif", XTFixedRect{});
    EXPECT_EQ(XTGetPictureAuxYScale(box, nullptr), 5);
    EXPECT_EQ(XTGetPictureYScale(box, &out), 0);
    EXPECT_EQ(out, kXTFixedOne);

    // When the host cannot supply a box copy, reading and writing a placement both report -1.
    host().SetBoxCopyFails(true);
    EXPECT_EQ(Place().rc, -1);
    UImageTransformation t = UImageTransformation::SIdentityTransform;
    EXPECT_EQ(CV_ImageItem(box).Transform(&t), -1);
}

TEST_F(Placement, TransformLeavesThePlacementInTheBox)
{
    // With no box current beforehand, the values can reach this box only through the item that
    // CV_ImageItem was given.
    host().SetCurrentBox(0);
    UImageTransformation t = UImageTransformation::SIdentityTransform;
    t.scaleX = t.scaleY = 0.5;
    t.angle = 30;
    t.skew = -10;
    t.offsetX = 12;
    t.offsetY = -4;
    t.flipV = true;
    ASSERT_EQ(CV_ImageItem(box).Transform(&t), 0);

    const XTBoxRecord& b = host().Box(box);
    // Each value is multiplied by 65536: 0.5 gives 0x8000, 30 gives 0x1E0000 and -4 gives
    // 0xFFFC0000.
    EXPECT_EQ(b.pictScaleH, 0x8000);
    EXPECT_EQ(b.pictScaleV, 0x8000);
    EXPECT_EQ(b.pictAngle, 0x1E0000);
    EXPECT_EQ(b.pictSkew, -0xA0000);
    EXPECT_EQ(b.pictOffsetH, 0xC0000);
    EXPECT_EQ(b.pictOffsetV, int32_t(0xFFFC0000u));
    EXPECT_EQ(b.flipH, 0);
    EXPECT_EQ(b.flipV, 1);
    EXPECT_EQ(host().Refreshes(box), 1);

    Result r = Place();
    EXPECT_DOUBLE_EQ(r.t.scaleX, 0.5);
    EXPECT_DOUBLE_EQ(r.t.angle, 30);
    EXPECT_DOUBLE_EQ(r.t.offsetY, -4);
    EXPECT_TRUE(r.t.flipV);
    EXPECT_FALSE(r.t.flipH);
}
