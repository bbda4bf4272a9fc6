/*
 * Checks IMG_IRB, the reader and writer of Photoshop resource blocks, against blocks that small
 * helpers build byte by byte. A test loads such a block, runs an operation, then compares field
 * ids, field lengths or the whole bytes with worked-out values; the helpers copy the block out
 * under a lock so it can be compared later. Path tests go through ppClassPS_PathList in both
 * directions, and one starts from a JPEG segment. The last test repeats the operations while a
 * process-wide hook refuses memory, which must be taken off again before anything else allocates.
 * Several expectations in a test build on the block left by the step before, so the order of steps
 * matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "PathFixtures.h"
#include "PictureFixtures.h"
#include "foundation/UException.h"
#include "pictures/IMG_IRB.h"
#include "pictures/Proxy_JPEG.h"
#include "pictures/ppClassPS_PathList.h"

namespace {

void BE16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}

void BE32(Bytes& b, uint32_t v)
{
    BE16(b, static_cast<uint16_t>(v >> 16));
    BE16(b, static_cast<uint16_t>(v));
}

uint32_t ReadBE32(const unsigned char* p)
{
    // The bytes are widened to uint32_t before the shift, because a byte of 0x80 or more shifted
    // left by 24 as an int would not fit its sign bit.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// One field in the block format, padded as Photoshop writes it.
Bytes Field(uint16_t id, const std::string& name, const Bytes& data, const char* type = "8BIM")
{
    // Exactly four characters are taken, so the literal's terminating zero stays out of the block.
    Bytes b(type, type + 4);
    BE16(b, id);
    // The length goes into a single byte, so a name can have at most 255 characters.
    b.push_back(static_cast<unsigned char>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    // The length byte and the name are padded together to an even count: "" takes 2 bytes, "abcd"
    // takes 1 + 4 + 1 = 6, and "abcde" takes 1 + 5 = 6 with no pad.
    if ((1 + name.size()) & 1)
        b.push_back(0);
    // The recorded size leaves out the pad byte added below: 3 data bytes are recorded as 3 but
    // fill 4, so a reader has to round up to reach the next field.
    BE32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1)
        b.push_back(0);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

void Load(IMG_IRB& irb, const Bytes& b)
{
    // SetIRBData takes a non-const char pointer, hence the casts. Many callers pass a temporary
    // that is gone once their statement ends, so the tests rely on irb holding its own bytes from
    // then on.
    irb.SetIRBData(reinterpret_cast<char*>(const_cast<unsigned char*>(b.data())), b.size());
}

Bytes Block(IMG_IRB& irb)
{
    // LockData and UnlockData are paired around the copy, so no pointer into the block outlives
    // this call. A size of 0 gives an empty vector, which alone cannot tell an empty block from
    // none; tests that care look at irb.data as well.
    auto* p = reinterpret_cast<unsigned char*>(irb.LockData());
    Bytes out(p, p + irb.GetDataSize());
    irb.UnlockData();
    return out;
}

// The ids of the block's fields, in order.
std::vector<int> Ids(IMG_IRB& irb)
{
    std::vector<int> ids;
    Bytes b = Block(irb);
    IRBBuffer_t buf{b.data(), static_cast<int32_t>(b.size())};
    IMG_IRB_Field_s f;
    // FieldReadCheck moves buf past each field it accepts and returns 0 for one that does not fit.
    // On a damaged block the list therefore holds just the ids in front of the damage.
    while (buf.remaining > 0 && irb.FieldReadCheck(&f, &buf))
        ids.push_back(f.id);
    return ids;
}

// ---- fields

TEST(ResourceBlock, FieldLayout)
{
    IMG_IRB irb;
    // The total counts type 4, id 2, padded name, size 4 and padded data. With no name and 16
    // bytes that is 4 + 2 + 2 + 4 + 16 = 28; with 3 bytes of data it is 4 + 2 + 2 + 4 + 4 = 16.
    struct Case {
        Bytes field;
        long total;
    } cases[] = {
        {Field(1005, "", Bytes(16)), 28},
        {Field(1005, "abcd", Bytes(16)), 4 + 2 + 6 + 4 + 16},
        {Field(1005, "abcde", Bytes(16)), 4 + 2 + 6 + 4 + 16},
        {Field(1005, "", Bytes(3, 7)), 4 + 2 + 2 + 4 + 4},
    };
    for (Case& c : cases) {
        EXPECT_EQ(static_cast<long>(c.field.size()), c.total);
        IMG_IRB_Field_s f;
        unsigned char* cursor = c.field.data();
        EXPECT_EQ(irb.FieldRead(&f, &cursor), c.total);
        EXPECT_EQ(cursor, c.field.data() + c.total);
        EXPECT_EQ(f.id, 1005);
        IRBBuffer_t buf{c.field.data(), static_cast<int32_t>(c.field.size())};
        EXPECT_EQ(irb.FieldReadCheck(&f, &buf), c.total);
        // Every part must fit.
        for (size_t cut = 1; cut < c.field.size(); ++cut) {
            IRBBuffer_t shortBuf{c.field.data(), static_cast<int32_t>(cut)};
            EXPECT_EQ(irb.FieldReadCheck(&f, &shortBuf), 0) << cut;
        }
    }
    Bytes ok = Cat({Field(1005, "", Bytes(16)), Field(1028, "x", Bytes(5))});
    photoshopIRB_t d{static_cast<uint32_t>(ok.size()), 0, ok.data()};
    EXPECT_TRUE(irb.CheckFields(&d));
    Bytes bad = ok;
    // The last field ends with 4 size bytes and 6 data bytes, 5 plus a pad, so the seventh byte
    // from the end is the low byte of the size. It turns 5 into 64 while 6 bytes remain.
    bad[bad.size() - 7] = 0x40;  // the last size now claims more than remains
    photoshopIRB_t b{static_cast<uint32_t>(bad.size()), 0, bad.data()};
    EXPECT_FALSE(irb.CheckFields(&b));
    // A block of no bytes counts as well formed, while a null descriptor does not.
    photoshopIRB_t empty{0, 0, ok.data()};
    EXPECT_TRUE(irb.CheckFields(&empty));
    EXPECT_FALSE(irb.CheckFields(nullptr));
    Bytes wrongType = Field(1005, "", Bytes(2), "8BPS");
    photoshopIRB_t w{static_cast<uint32_t>(wrongType.size()), 0, wrongType.data()};
    EXPECT_FALSE(irb.CheckFields(&w));
}

TEST(ResourceBlock, BigEndianHelpers)
{
    char buf[4];
    IMG_IRB::WriteLongInBuffer(0x01020304, buf);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[3], 4);
    long l = 0;
    IMG_IRB::ReadLongFromBuffer(&l, buf);
    EXPECT_EQ(l, 0x01020304);
    // Writing at buf + 1 makes one of the two addresses used here odd, so the helpers must not
    // depend on alignment. The value -2 is stored as FF FE and has to come back with its sign.
    IMG_IRB::WriteShortInBuffer(-2, buf + 1);
    short s = 0;
    IMG_IRB::ReadShortFromBuffer(&s, buf + 1);
    EXPECT_EQ(s, -2);
}

TEST(ResourceBlock, GenericFieldOperations)
{
    IMG_IRB irb;
    EXPECT_EQ(irb.GetDataSize(), 0u);
    EXPECT_EQ(irb.FindField(1028), 0);
    EXPECT_EQ(irb.RemoveField(1028), 0);
    char three[3] = {1, 2, 3};
    EXPECT_EQ(irb.SetField(1028, three, 3), 1);
    Bytes b = Block(irb);
    // SetField records an odd length rounded up, unlike the Field helper: 3 bytes are recorded as
    // 4 at offset 8, after type 4, id 2 and empty name 2. The added zero is the last byte, at
    // offset 15.
    ASSERT_EQ(b.size(), 4u + 2 + 2 + 4 + 4);
    EXPECT_EQ(ReadBE32(&b[8]), 4u);
    EXPECT_EQ(b[15], 0);

    Load(irb,
         Cat({Field(1005, "r", Bytes(16)), Field(1028, "", Bytes(4, 9)), Field(1012, "", Bytes(18)),
              Field(1028, "", Bytes(2))}));
    // FindField answers the whole length of the field with its header, not its position, and 0
    // when there is no such field.
    EXPECT_EQ(irb.FindField(1012), 4 + 2 + 2 + 4 + 18);
    char out[8] = {};
    // Of the two 1028 fields the first, filled with 9, is read. The length caps the copy: 2 of its
    // 4 bytes arrive and out[2] keeps its zero.
    EXPECT_EQ(irb.GetField(1028, out, 2, false), 1);
    EXPECT_EQ(out[1], 9);
    EXPECT_EQ(out[2], 0);
    char untouched[2] = {5, 5};
    // A result of 1 does not mean the field was found: on an intact block an absent id also gives
    // 1 and leaves the buffer as it was.
    EXPECT_EQ(irb.GetField(4000, untouched, 2, false), 1);
    EXPECT_EQ(untouched[0], 5);
    // One call takes out both 1028 fields, not just the first.
    EXPECT_EQ(irb.RemoveField(1028), 1);
    EXPECT_EQ(Ids(irb), (std::vector<int>{1005, 1012}));
    EXPECT_EQ(irb.GetField(1012, out, 8, true), 1);
    EXPECT_EQ(Ids(irb), (std::vector<int>{1005}));
    irb.RemoveField(1005);
    // Removing the last field leaves a block of size 0 with data still set. Code that tests data
    // for null sees a block here, a state the IPTC test returns to.
    EXPECT_NE(irb.data, nullptr);
    EXPECT_EQ(irb.GetDataSize(), 0u);

    // Names of other fields go when names are not kept.
    Load(irb, Cat({Field(1005, "res", Bytes(16)), Field(2000, "P", Bytes(26)), Field(1028, "", Bytes(2))}));
    irb.keepAllNames = false;
    irb.RemoveField(1028);
    // With the name "res" this field took 4 + 2 + 4 + 4 + 16 = 30 bytes; with an empty name it
    // takes 28.
    EXPECT_EQ(irb.FindField(1005), 28);
    EXPECT_EQ(irb.FindField(2000), 4 + 2 + 2 + 4 + 26);
}

TEST(ResourceBlock, MalformedBlocksAreLeftAlone)
{
    Bytes good = Field(1028, "", Bytes(4, 1));
    Bytes block = Cat({good, Field(1005, "", Bytes(16))});
    block.resize(block.size() - 5);  // the second field runs past the end
    IMG_IRB irb;
    Load(irb, block);
    EXPECT_EQ(irb.FindField(1005), 0);
    // Lookup walks from the front, so the whole 1028 field before the damage is still found, while
    // the cut 1005 field counts as absent.
    EXPECT_EQ(irb.FindField(1028), static_cast<long>(good.size()));
    // Removal needs the entire block to be readable. It reports 0 and changes nothing, even though
    // the field asked for is itself whole.
    EXPECT_EQ(irb.RemoveField(1028), 0);
    EXPECT_EQ(Block(irb), block);
    // On a damaged block GetField answers 0, where an absent id in an intact block gives 1.
    EXPECT_EQ(irb.GetField(1005, nullptr, 0, false), 0);
    EXPECT_EQ(irb.GetIRBResolution(), -1);
    irb.SetIRBResolution(300L);
    EXPECT_EQ(Block(irb), block);
    // A field that cannot be removed is not handed out as removed.
    char out[4] = {};
    EXPECT_EQ(irb.GetField(1028, out, 4, true), 0);
    EXPECT_EQ(Block(irb), block);
    // Updates keep what comes before the damage.
    char iptc[2] = {4, 4};
    // Unlike RemoveField and SetIRBResolution, this update goes ahead on a damaged block and drops
    // the unreadable tail, so the new 1028 is the one field left.
    irb.UpdateIPTC(iptc, 2);
    EXPECT_EQ(Ids(irb), (std::vector<int>{1028}));
    EXPECT_EQ(irb.ExtractIPTC(nullptr, 0), 2u);

    // A field set on a damaged block can be found again.
    Load(irb, block);
    // The first four bytes, 01 00 00 00, are the resolution in 16.16 fixed point: 0x01000000 /
    // 65536 = 256, which is the 1 << 8 expected below.
    char res[16] = {1};
    EXPECT_EQ(irb.SetField(1005, res, 16), 1);
    EXPECT_EQ(Ids(irb), (std::vector<int>{1028, 1005}));
    EXPECT_EQ(irb.FindField(1005), 28);
    EXPECT_EQ(irb.GetIRBResolution(), 1 << 8);
    photoshopIRB_t d{static_cast<uint32_t>(irb.GetDataSize()), 0, reinterpret_cast<unsigned char*>(irb.LockData())};
    EXPECT_TRUE(irb.CheckFields(&d));
}

// ---- IPTC, resolution, screens

TEST(ResourceBlock, IPTC)
{
    IMG_IRB irb;
    Load(irb, Cat({Field(1028, "caption", Bytes(200, 3)), Field(1005, "", Bytes(16))}));
    // A null buffer of length 0 asks for the size alone.
    EXPECT_EQ(irb.ExtractIPTC(nullptr, 0), 200u);
    Bytes out(200, 0);
    // One byte too few copies nothing, rather than a part, and still returns the full size, so a
    // caller can allocate and ask again.
    EXPECT_EQ(irb.ExtractIPTC(reinterpret_cast<char*>(out.data()), 199), 200u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(irb.ExtractIPTC(reinterpret_cast<char*>(out.data()), 200), 200u);
    EXPECT_EQ(out[199], 3);

    char five[5] = {1, 2, 3, 4, 5};
    irb.UpdateIPTC(five, 5);
    // Replacing means removing the old field and appending the new one, which is why 1028 now
    // follows 1005.
    EXPECT_EQ(Ids(irb), (std::vector<int>{1005, 1028}));
    Bytes b = Block(irb);
    // The replacement keeps the old name.
    EXPECT_EQ(irb.FindField(1028), 4 + 2 + 8 + 4 + 6);
    EXPECT_EQ(b.back(), 0);
    EXPECT_EQ(b[b.size() - 2], 5);

    IMG_IRB only;
    // With nothing to store and no block, no block is made. After a real update, the same call
    // takes the only field away and data goes back to null, whereas RemoveField would leave an
    // empty block.
    only.UpdateIPTC(nullptr, 0);
    EXPECT_EQ(only.data, nullptr);
    only.UpdateIPTC(five, 5);
    EXPECT_EQ(only.ExtractIPTC(nullptr, 0), 6u);
    only.UpdateIPTC(nullptr, 0);
    EXPECT_EQ(only.data, nullptr);

    IMG_IRB zero;
    zero.SetField(1028, five, 1);
    // This gives a block of size 0 with data set. ExtractIPTC reports that state with an
    // exception, not with a size of 0.
    zero.RemoveField(1028);
    EXPECT_THROW(zero.ExtractIPTC(nullptr, 0), IMG_Exception);
}

TEST(ResourceBlock, Resolution)
{
    IMG_IRB irb;
    EXPECT_EQ(irb.GetIRBResolution(), -1);
    irb.SetIRBResolution(300L);
    Bytes b = Block(irb);
    ASSERT_EQ(b.size(), 28u);
    // The data starts at offset 12, after type 4, id 2, empty name 2 and size 4. Both resolutions
    // are 16.16 fixed point at d and d + 8, so 300 is stored as 300 * 65536 = 19660800.
    const unsigned char* d = &b[12];
    EXPECT_EQ(ReadBE32(d), 300u * 65536);
    EXPECT_EQ((d[4] << 8) | d[5], 1);
    EXPECT_EQ((d[6] << 8) | d[7], 2);
    EXPECT_EQ(ReadBE32(d + 8), 300u * 65536);
    EXPECT_EQ((d[14] << 8) | d[15], 2);
    EXPECT_EQ(irb.GetIRBResolution(), 300);

    // The float argument picks the overload that keeps the fraction. 72.75 * 65536 = 4767744 is a
    // whole number, so the float getter returns it exactly, while the integer getter rounds to 73.
    irb.SetIRBResolution(72.75f);
    EXPECT_EQ(irb.GetDataSize(), 28u);
    EXPECT_EQ(irb.GetIRBResolution(), 73);
    float f = 0;
    irb.GetIRBResolution(&f);
    EXPECT_EQ(f, 72.75f);
    irb.GetIRBResolution(nullptr);

    // 100000 * 65536 = 6553600000 does not fit in 32 bits, so the largest positive value is stored
    // instead of a wrapped one.
    irb.SetIRBResolution(100000L);
    EXPECT_EQ(ReadBE32(&Block(irb)[12]), 0x7FFFFFFFu);

    // A field too short to hold a resolution holds none, and is replaced.
    Load(irb, Cat({Field(1005, "", Bytes(2)), Field(1028, "", Bytes(2))}));
    EXPECT_EQ(irb.GetIRBResolution(), -1);
    irb.SetIRBResolution(150L);
    EXPECT_EQ(irb.GetIRBResolution(), 150);
    EXPECT_EQ(Ids(irb), (std::vector<int>{1028, 1005}));
}

TEST(ResourceBlock, Screens)
{
    IMG_IRB irb;
    IRB_ScreenOpt_s opt{};
    EXPECT_FALSE(irb.ExtractScreening(&opt));
    Load(irb, Cat({Field(1012, "gray", Bytes(18)), Field(1005, "", Bytes(16))}));
    // Angles and frequencies are 16.16 fixed point, so 15 << 16 stands for 15. The last two values
    // are the gray screen's, which a call for four screens does not store.
    IRB_ScreenOpt_s set{
        1, 1, {15 << 16, 75 << 16, 0, 45 << 16}, {133 << 16, 133 << 16, 133 << 16, 150 << 16}, 45 << 16, 85 << 16};
    Bytes before = Block(irb);
    // A screen count of 2 is not accepted, and the block stays byte for byte the same.
    irb.UpdateScreening(&set, 2, 1);
    EXPECT_EQ(Block(irb), before);
    irb.UpdateScreening(nullptr, 4, 1);
    irb.UpdateScreening(&set, 4, 1);
    EXPECT_EQ(Ids(irb), (std::vector<int>{1005, 1013}));
    // The new 1013 field takes the place of 1012 and inherits its name: "gray" needs 1 + 4 bytes,
    // padded to 6. The data is four screens of 18 bytes, 72 in all.
    EXPECT_EQ(irb.FindField(1013), 4 + 2 + 6 + 4 + 72);
    IRB_ScreenOpt_s got{};
    ASSERT_TRUE(irb.ExtractScreening(&got));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got.angle[i], set.angle[i]);
        EXPECT_EQ(got.frequency[i], set.frequency[i]);
    }
    EXPECT_EQ(got.grayAngle, 0);
    EXPECT_EQ(got.defaultScreens, 1);
    EXPECT_EQ(got.accurateScreens, 1);

    // For a single screen the gray values are the ones stored, so the four-ink frequencies read
    // back as 0.
    irb.UpdateScreening(&set, 1, 2);
    IRB_ScreenOpt_s gray{};
    ASSERT_TRUE(irb.ExtractScreening(&gray));
    EXPECT_EQ(gray.grayFrequency, 85 << 16);
    EXPECT_EQ(gray.frequency[3], 0);
    EXPECT_FALSE(irb.ExtractScreening(nullptr));

    // 71 bytes are one short of four screens, and the field is refused whole.
    Load(irb, Field(1013, "", Bytes(71)));
    EXPECT_FALSE(irb.ExtractScreening(&gray));
}

// ---- paths

Bytes Record(int16_t selector, std::vector<std::pair<double, double>> pts = {}, int count = 0)
{
    Bytes b;
    BE16(b, static_cast<uint16_t>(selector));
    // Selectors 0 and 3 open a closed or an open subpath and hold the number of knots that follow.
    // Other selectors with no points passed become a selector and zeros.
    if (selector == 0 || selector == 3) {
        BE16(b, static_cast<uint16_t>(count));
        b.resize(26);
        return b;
    }
    for (auto [x, y] : pts) {
        // A point is stored y first, as fixed point with 24 fraction bits: 0.5 becomes 0.5 *
        // 16777216 = 8388608. Three points fill the record exactly, 2 + 3 * 8 = 26 bytes.
        BE32(b, static_cast<uint32_t>(static_cast<int32_t>(std::lround(y * 16777216.0))));
        BE32(b, static_cast<uint32_t>(static_cast<int32_t>(std::lround(x * 16777216.0))));
    }
    b.resize(26);
    return b;
}

// A square of four corner knots with inner control points on the anchors.
Bytes SquareRecords(int16_t lengthSelector, int16_t knot)
{
    Bytes out = Record(6);
    // The count must equal the knots written below. With the leading record this makes 6 records
    // of 26 bytes, 156 in all, a figure the write tests expect too.
    Bytes len = Record(lengthSelector, {}, 4);
    out.insert(out.end(), len.begin(), len.end());
    for (auto [x, y] : std::vector<std::pair<double, double>>{{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}}) {
        Bytes k = Record(knot, {{x, y}, {x, y}, {x, y}});
        out.insert(out.end(), k.begin(), k.end());
    }
    return out;
}

ppClassPS_Curve* Line01()
{
    return Cubic({0.1, 0.1}, {0.1, 0.1}, {0.9, 0.9}, {0.9, 0.9});
}

int CurveCount(ppClassPS_Path* p)
{
    int n = 0;
    // A closed path links its last curve back to the first, an open one ends in null. Counting
    // before the comparison includes the last curve of a ring, and the break keeps the loop from
    // circling forever.
    for (ppClassPS_Curve* c = p->first; c; c = c->next) {
        ++n;
        if (c->next == p->first)
            break;
    }
    return n;
}

Bytes ClipField(const std::string& name, uint32_t flatness)
{
    // The name is not padded here, so the flatness begins right after it: at offset 8 for
    // "Outline" and at offset 7 for "Square". It is 16.16 fixed point; 0x18000 / 65536 = 1.5.
    Bytes d{static_cast<unsigned char>(name.size())};
    d.insert(d.end(), name.begin(), name.end());
    BE32(d, flatness);
    d.push_back(1);
    return Field(2999, "", d);
}

TEST(PathResources, ClosedAndOpenSubpaths)
{
    IMG_IRB irb;
    Load(irb, Cat({Field(2000, "Outline", SquareRecords(0, 2)), ClipField("Outline", 0x18000)}));
    ppClassPS_PathList list;
    ASSERT_TRUE(irb.ExtractPathList(&list));
    ASSERT_EQ(list.GetCount(), 1);
    char name[101];
    list.GetPathName(0, name, sizeof name);
    EXPECT_STREQ(name, "Outline");
    EXPECT_EQ(list.clippingPath, 0);
    EXPECT_EQ(list.currentPath, 0);
    EXPECT_FLOAT_EQ(list.flatness, 1.5f);
    ppClassPS_Path* p = list.GetPath(0);
    EXPECT_TRUE(p->IsClosed());
    EXPECT_EQ(CurveCount(p), 4);
    // A step of the stored format is 1 / 16777216, about 6e-8, so 0.9 cannot come back exactly but
    // stays within 1e-7.
    EXPECT_NEAR(p->first->lastPoint()->x, 0.9, 1e-7);

    IMG_IRB open;
    Load(open, Field(2000, "Open", SquareRecords(3, 5)));
    ppClassPS_PathList openList;
    ASSERT_TRUE(open.ExtractPathList(&openList));
    EXPECT_FALSE(openList.GetPath(0)->IsClosed());
    // Four knots bound three curves when the subpath is open; the closed square above gets a
    // fourth that joins the last knot to the first.
    EXPECT_EQ(CurveCount(openList.GetPath(0)), 3);
}

TEST(PathResources, CurrentPathAndWorkPath)
{
    IMG_IRB none;
    Load(none, Field(1005, "", Bytes(16)));
    ppClassPS_PathList empty;
    EXPECT_FALSE(none.ExtractPathList(&empty));
    EXPECT_EQ(empty.currentPath, -1);
    EXPECT_FALSE(none.ExtractPathList(nullptr));

    IMG_IRB two;
    // The 1025 field is listed under workPathName, not under the name stored with it. It comes
    // first in the block and so gets index 0, with the 2000 path at index 1 as the current one.
    std::strcpy(two.workPathName, "Work");
    Load(two, Cat({Field(1025, "ignored", SquareRecords(0, 1)), Field(2000, "B", SquareRecords(0, 1))}));
    ppClassPS_PathList list;
    ASSERT_TRUE(two.ExtractPathList(&list));
    EXPECT_EQ(list.currentPath, 1);
    EXPECT_EQ(list.clippingPath, -1);
    char name[101];
    list.GetPathName(0, name, sizeof name);
    EXPECT_STREQ(name, "Work");
}

TEST(PathResources, OddRecordsAreSafe)
{
    // Knots before any length record, a zero count, a short 2999 and a
    // record cut in half.
    Bytes records = Cat({Record(1, {{0, 0}, {0, 0}, {0, 0}}), Record(0, {}, 0), Record(9), SquareRecords(0, 1)});
    records.resize(records.size() + 13, 0xFF);
    IMG_IRB irb;
    // Braces make this one byte of value 200, a name length with no name behind it; parentheses
    // would make 200 zero bytes. The paths are still read and no clipping path is set.
    Load(irb, Cat({Field(2000, "P", records), Field(2999, "", Bytes{200})}));
    ppClassPS_PathList list;
    ASSERT_TRUE(irb.ExtractPathList(&list));
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(CurveCount(list.GetPath(0)), 4);
    EXPECT_EQ(list.clippingPath, -1);
}

TEST(PathResources, PointConversion)
{
    struct Case {
        PS_Point_s p;
        bool ok;
        int32_t h, v;
    } cases[] = {{{0.5, -0.25}, true, 1 << 23, -(1 << 22)},
                 {{16.0, 0}, false, 0, 0},
                 {{0, -16.0}, true, 0, -(16 << 24)},
                 {{-16.01, 0}, false, 0, 0},
                 // Just below zero is the last fraction below 0, not -1.
                 {{-1e-20, 0.75}, true, -1, 3 << 22}};
    for (Case& c : cases) {
        // Starting from 7, 7 shows that a refused point leaves the output alone. The accepted
        // range runs from -16 inclusive to 16 exclusive, and fractions round down, so -1e-20
        // becomes -1 and not 0.
        IMG_IRB_PhotoShop_Point_s q{7, 7};
        EXPECT_EQ(PS_Pt2PhotoShop_Pt(&c.p, &q), c.ok);
        EXPECT_EQ(q.h, c.ok ? c.h : 7);
        EXPECT_EQ(q.v, c.ok ? c.v : 7);
    }
    // The first member is v, so this is y = -0.25 and x = 0.5. Both are exact in 24 fraction bits,
    // which allows comparing with equality.
    IMG_IRB_PhotoShop_Point_s q{-(1 << 22), 1 << 23};
    PS_Point_s back{};
    ASSERT_TRUE(PhotoShop_Pt2PS_Point(&q, &back));
    EXPECT_EQ(back.x, 0.5);
    EXPECT_EQ(back.y, -0.25);
    EXPECT_FALSE(PhotoShop_Pt2PS_Point(nullptr, &back));
}

// The data of the first field with this id.
Bytes FieldData(IMG_IRB& irb, long id)
{
    // The result stays 1000 bytes long whatever the field's size. That exceeds the largest field
    // read through here, 26 + 78 + 78 = 182 bytes, so callers can index records directly but must
    // check the real length with FindField.
    Bytes out(1000, 0);
    irb.GetField(id, reinterpret_cast<char*>(out.data()), static_cast<long>(out.size()), false);
    return out;
}

std::vector<int> Selectors(const Bytes& data, size_t records)
{
    std::vector<int> s;
    for (size_t i = 0; i < records; ++i)
        s.push_back((data[26 * i] << 8) | data[26 * i + 1]);
    return s;
}

TEST(PathResources, WriteClosedAndOpen)
{
    std::vector<PS_Point_s> corners = {{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}};
    auto square = [&](bool ring) {
        std::vector<ppClassPS_Curve*> curves;
        // Four curves in a ring and three in an open run both have four knots, so both cases write
        // 156 bytes and differ in their selectors.
        size_t n = ring ? 4 : 3;
        for (size_t i = 0; i < n; ++i) {
            PS_Point_s a = corners[i], b = corners[(i + 1) % 4];
            curves.push_back(Cubic(a, a, b, b));
        }
        return Chain(curves, ring);
    };
    for (bool ring : {true, false}) {
        IMG_IRB irb;
        Load(irb, Field(1028, "keep", Bytes(4)));
        ppClassPS_PathList list;
        // A path without curves gets no field. "Square" is therefore index 1 in this list but
        // index 0 once read back, and the clipping path follows it because the 2999 field refers
        // to it by name.
        list.CreatePath("Empty", static_cast<ppClassPS_Path*>(nullptr), false);
        list.CreatePath("Square", square(ring), true);
        list.SetClippingPath(1);
        list.flatness = 2.0f;
        irb.UpdatePathList(&list);
        EXPECT_EQ(Ids(irb), (std::vector<int>{1028, 2000, 2999}));
        EXPECT_EQ(irb.FindField(2000), 4 + 2 + 8 + 4 + 156);
        Bytes d = FieldData(irb, 2000);
        if (ring)
            EXPECT_EQ(Selectors(d, 6), (std::vector<int>{6, 0, 2, 2, 2, 2}));
        else
            EXPECT_EQ(Selectors(d, 6), (std::vector<int>{6, 3, 5, 5, 5, 5}));
        // The length record is the second one, at offset 26; its count follows the 2-byte
        // selector, at offset 28.
        EXPECT_EQ((d[28] << 8) | d[29], 4);
        Bytes clip = FieldData(irb, 2999);
        EXPECT_EQ(clip[0], 6);
        EXPECT_EQ(std::string(clip.begin() + 1, clip.begin() + 7), "Square");
        EXPECT_EQ(ReadBE32(&clip[7]), 0x20000u);

        ppClassPS_PathList back;
        ASSERT_TRUE(irb.ExtractPathList(&back));
        ASSERT_EQ(back.GetCount(), 1);
        EXPECT_EQ(back.clippingPath, 0);
        EXPECT_FLOAT_EQ(back.flatness, 2.0f);
        ppClassPS_Path* p = back.GetPath(0);
        EXPECT_EQ(p->IsClosed(), ring);
        EXPECT_EQ(CurveCount(p), ring ? 4 : 3);
        ppClassPS_Curve* c = p->first;
        // The loop is bounded by the number of curves, because in a ring next never becomes null.
        for (size_t i = 0; i < (ring ? 4u : 3u); ++i, c = c->next) {
            EXPECT_NEAR(c->firstPoint()->x, corners[i].x, 1e-7);
            EXPECT_NEAR(c->lastPoint()->y, corners[(i + 1) % 4].y, 1e-7);
        }
    }
}

TEST(PathResources, WriteKnotKindsAndPaths)
{
    // A smooth knot at (0.5, 0.5) between control points on a sloped line,
    // then a corner whose control points lie on a horizontal line.
    ppClassPS_Curve* a = Cubic({0.5, 0.5}, {0.6, 0.6}, {0.4, 0.8}, {0.2, 0.8});
    // At (0.5, 0.5) the control points (0.4, 0.4) and (0.6, 0.6) lie on one sloped line through
    // the knot, which gives selector 1. At (0.2, 0.8) they are (0.4, 0.8) and (0.1, 0.8), on a
    // horizontal line, and the knot is written as a corner, selector 2.
    ppClassPS_Curve* b = Cubic({0.2, 0.8}, {0.1, 0.8}, {0.4, 0.4}, {0.5, 0.5});
    ppClassPS_PathList list;
    list.CreatePath("Smooth", Chain({a, b}, true), true);
    list.SetClippingPath(-1);
    // A second, open subpath.
    auto* open = new ppClassPS_Path(Cubic({0.9, 0.5}, {0.9, 0.5}, {0.5, 0.5}, {0.5, 0.5}));
    open->recurse = 0;
    list.GetPath(0)->next = open;
    IMG_IRB irb;
    irb.UpdatePathList(&list);
    EXPECT_EQ(Ids(irb), (std::vector<int>{2000}));
    Bytes d = FieldData(irb, 2000);
    EXPECT_EQ(Selectors(d, 7), (std::vector<int>{6, 0, 1, 2, 3, 5, 5}));
    EXPECT_EQ(irb.FindField(2000), 4 + 2 + 8 + 4 + 26 + 78 + 78);
    // Record 5 is the first knot of the open subpath. Skipping the selector (2), the first point
    // (8) and the anchor's y (4) reaches its x: 0.9 * 16777216 = 15099494.4, rounded down.
    EXPECT_EQ(ReadBE32(&d[26 * 5 + 2 + 12]), 15099494u);  // x = 0.9

    ppClassPS_PathList empty;
    empty.CreatePath("E", static_cast<ppClassPS_Path*>(nullptr), true);
    empty.SetClippingPath(0);
    // A list with nothing to write removes the path field already there. It was the only field, so
    // the block itself goes and data becomes null.
    irb.UpdatePathList(&empty);
    EXPECT_EQ(irb.data, nullptr);
    irb.UpdatePathList(nullptr);
}

// A path the format cannot hold is refused whole: no point is written as
// another one, no subpath joins its neighbour, and the block stays as it was.
TEST(PathResources, PathsTheFormatCannotHoldAreRefused)
{
    auto withPath = [](ppClassPS_PathList& list, ppClassPS_Curve* curves) {
        // A path that can be written comes before the bad one, so a writer that stored paths as it
        // went would leave a trace the comparison catches.
        list.CreatePath("Good", Line01(), false);
        auto* p = new ppClassPS_Path(curves);
        list.AddPath(p, "Bad", false, true);
    };
    // n joined curves along a circle; a ring ends where it starts.
    auto tooLong = [](int n, bool ring) {
        std::vector<ppClassPS_Curve*> curves;
        auto at = [&](int i) {
            // The angle ends at 6 radians, short of a full turn of about 6.28, so an open run
            // never meets its start. A ring's last curve must instead end on at(0) itself, since
            // at(n) is a different point.
            double a = 6.0 * i / n;
            return PS_Point_s{0.5 + 0.4 * std::cos(a), 0.5 + 0.4 * std::sin(a)};
        };
        for (int i = 0; i < n; ++i) {
            PS_Point_s from = at(i), to = ring && i == n - 1 ? at(0) : at(i + 1);
            curves.push_back(Cubic(from, from, to, to));
        }
        return Chain(curves, ring);
    };
    // The first three have a coordinate outside -16 to 16 or none at all. The last two need 65536
    // knots each, the open one because it has one knot more than curves, while the 16-bit count
    // ends at 65535.
    struct Case {
        const char* what;
        ppClassPS_Curve* curves;
    } cases[] = {
        {"far point", Cubic({0.1, 0.1}, {20, 0.5}, {0.5, 0.5}, {0.5, 0.5})},
        {"below range", Cubic({0.1, -16.5}, {0.1, 0.5}, {0.5, 0.5}, {0.5, 0.5})},
        {"not a number", Cubic({0.1, 0.1}, {std::nan(""), 0.5}, {0.5, 0.5}, {0.5, 0.5})},
        {"65,536 knots", tooLong(65536, true)},
        {"65,535 open curves", tooLong(65535, false)},
    };
    for (const Case& c : cases) {
        IMG_IRB irb;
        Load(irb, Cat({Field(1028, "keep", Bytes(4)), Field(2000, "Old", SquareRecords(0, 2))}));
        Bytes before = Block(irb);
        ppClassPS_PathList list;
        withPath(list, c.curves);
        try {
            irb.UpdatePathList(&list);
            ADD_FAILURE() << c.what;
        } catch (const IMG_Exception& e) {
            EXPECT_EQ(e.GetCode(), kErrOutOfRange) << c.what;
        }
        EXPECT_EQ(Block(irb), before) << c.what;
        // The refusal must not leave a newly made block behind where there was none.
        IMG_IRB none;
        EXPECT_THROW(none.UpdatePathList(&list), IMG_Exception);
        EXPECT_EQ(none.data, nullptr);
    }
    // Turned with the picture's own pixel rectangle, the points leave the
    // format's range.
    ppClassPS_PathList turned;
    turned.CreatePath("Turned", Line01(), true);
    imRect_s pixels{0, 0, 640, 480};
    turned.Rotate90(pixels, true);
    IMG_IRB keep;
    Load(keep, Field(1028, "", Bytes(2)));
    EXPECT_THROW(keep.UpdatePathList(&turned), IMG_Exception);
    EXPECT_EQ(Ids(keep), (std::vector<int>{1028}));

    // The longest subpaths the count holds are written and read back whole.
    for (bool ring : {true, false}) {
        ppClassPS_PathList list;
        list.CreatePath("Long", tooLong(ring ? 65535 : 65534, ring), false);
        // A second path shows that the reader finds the field after the long one, as it would not
        // if the count or the size had wrapped.
        list.CreatePath("Next", Line01(), false);
        IMG_IRB irb;
        irb.UpdatePathList(&list);
        ppClassPS_PathList back;
        ASSERT_TRUE(irb.ExtractPathList(&back));
        ASSERT_EQ(back.GetCount(), 2);
        EXPECT_EQ(CurveCount(back.GetPath(0)), ring ? 65535 : 65534);
        EXPECT_EQ(CurveCount(back.GetPath(1)), 1);
    }
}

// The resources of a JPEG's APP13 segment, as the JPEG reader captures
// them, become the picture's resource block.
TEST(PathResources, FromAJPEGsPhotoshopSegment)
{
    Bytes segment = ToBytes("Photoshop 3.0");
    segment.push_back(0);
    Append(segment,
           Cat({Field(1005, "", Bytes(16)), Field(2000, "Outline", SquareRecords(0, 2)), ClipField("Outline", 0)}));
    JPEGFixture fixture;
    fixture.markers = {{0xED, segment}};
    TempDir dir;
    auto read = ReadWith<Proxy_JPEG>(MakeJPEG(dir, "clip.jpg", fixture));
    ASSERT_EQ(read.code, 0);
    ASSERT_GT(GetSizeIRB(), 0);
    // The captured segment is reached through free functions, not through the reader, so it has to
    // be handed to the reader before its resources can be asked for paths. FreeIRBHeader comes
    // last, after the final use.
    read.reader->SetIRBInfo(GetSizeIRB(), GetPtrIRB(), true);
    ppClassPS_PathList list;
    ASSERT_TRUE(read.reader->GetIRB()->ExtractPathList(&list));
    EXPECT_EQ(list.clippingPath, 0);
    EXPECT_TRUE(list.GetPath(0)->IsClosed());
    FreeIRBHeader();
}

// ---- memory running short

// Lets the next `gAllocations` allocations of the memory stand-in succeed
// and fails the others, for the life of the object.
int gAllocations;
bool Refuse(size_t)
{
    // The old value is compared and then lowered: with 2 allowed, the calls see 2, 1 and 0, so the
    // third is refused and so is every later one. The requested size plays no part.
    return gAllocations-- <= 0;
}
// The hook comes off in the destructor, so an exception from the operation cannot leave it in
// place. Copying is ruled out because the first copy destroyed would lift the shortage early.
struct ShortOfMemory {
    explicit ShortOfMemory(int allowed)
    {
        gAllocations = allowed;
        SetMemoryFailureHook(Refuse);
    }
    ShortOfMemory(const ShortOfMemory&) = delete;
    ShortOfMemory& operator=(const ShortOfMemory&) = delete;
    ~ShortOfMemory() { SetMemoryFailureHook(nullptr); }
};

// Each operation, with memory failing at each of its allocations in turn:
// -2 and the block as it was, until it has what it needs and does what it
// does with all the memory it wants.
TEST(ResourceBlock, MemoryRunningShort)
{
    // Each operation finds something to work on here. The 1005 field is too short to hold a
    // resolution, so SetIRBResolution has to replace it.
    Bytes block =
        Cat({Field(1005, "", Bytes(2)), Field(1028, "caption", Bytes(6, 3)),
             Field(2000, "Outline", SquareRecords(0, 2)), ClipField("Outline", 0x10000), Field(1012, "", Bytes(18))});
    char bytes[5] = {1, 2, 3, 4, 5};
    IRB_ScreenOpt_s screens{};
    struct Op {
        const char* name;
        void (*run)(IMG_IRB&, char*, IRB_ScreenOpt_s*);
    } ops[] = {
        {"SetField", [](IMG_IRB& irb, char* b, IRB_ScreenOpt_s*) { irb.SetField(1028, b, 5); }},
        {"RemoveField", [](IMG_IRB& irb, char*, IRB_ScreenOpt_s*) { irb.RemoveField(1012); }},
        {"GetField", [](IMG_IRB& irb, char* b, IRB_ScreenOpt_s*) { irb.GetField(1028, b, 5, true); }},
        {"FindField", [](IMG_IRB& irb, char*, IRB_ScreenOpt_s*) { irb.FindField(1012); }},
        {"UpdateIPTC", [](IMG_IRB& irb, char* b, IRB_ScreenOpt_s*) { irb.UpdateIPTC(b, 5); }},
        {"ExtractIPTC", [](IMG_IRB& irb, char* b, IRB_ScreenOpt_s*) { irb.ExtractIPTC(b, 5); }},
        {"SetIRBResolution", [](IMG_IRB& irb, char*, IRB_ScreenOpt_s*) { irb.SetIRBResolution(300L); }},
        {"UpdateScreening", [](IMG_IRB& irb, char*, IRB_ScreenOpt_s* o) { irb.UpdateScreening(o, 4, 1); }},
        {"ExtractScreening", [](IMG_IRB& irb, char*, IRB_ScreenOpt_s* o) { irb.ExtractScreening(o); }},
        {"UpdatePathList",
         [](IMG_IRB& irb, char*, IRB_ScreenOpt_s*) {
             ppClassPS_PathList list;
             list.CreatePath("New", Line01(), true);
             list.SetClippingPath(0);
             irb.UpdatePathList(&list);
         }},
        {"ExtractPathList",
         [](IMG_IRB& irb, char*, IRB_ScreenOpt_s*) {
             ppClassPS_PathList list;
             // With a block loaded, a call that returns normally must report success and yield the
             // one path. A logic_error is thrown because the caller catches it separately from
             // memory failures; without a block, false is the right answer.
             bool read = irb.ExtractPathList(&list);
             // A block's paths are read whole or not at all.
             if (irb.data && (!read || list.GetCount() != 1))
                 throw std::logic_error("half read");
         }},
    };
    for (const Op& op : ops) {
        for (bool withBlock : {true, false}) {
            // A run with all the memory it wants supplies the expected bytes, so no result has to
            // be spelled out for each operation.
            IMG_IRB reference;
            if (withBlock)
                Load(reference, block);
            op.run(reference, bytes, &screens);
            Bytes expected = Block(reference);
            bool hadBlock = reference.data != nullptr;
            // The budget grows by one until the operation succeeds, so each allocation gets its
            // turn to be the first to fail. An operation that allocates nothing passes at 0; the
            // limit of 100 keeps the loop finite.
            for (int allowed = 0; allowed < 100; ++allowed) {
                IMG_IRB irb;
                if (withBlock)
                    Load(irb, block);
                bool failed = false;
                try {
                    // This object lives inside the try block, so it is destroyed before a handler
                    // runs, and the checks below have memory again. Load is done before it and
                    // does not use up the budget.
                    ShortOfMemory shortOfMemory(allowed);
                    op.run(irb, bytes, &screens);
                } catch (const IMG_Exception& e) {
                    EXPECT_EQ(e.GetCode(), kErrNoMemory) << op.name;
                    failed = true;
                } catch (const std::bad_alloc&) {
                    ADD_FAILURE() << op.name << " lets std::bad_alloc escape";
                    break;
                } catch (const std::logic_error&) {
                    ADD_FAILURE() << op.name << " read half the paths and succeeded";
                }
                if (!failed) {
                    EXPECT_EQ(Block(irb), expected) << op.name;
                    EXPECT_EQ(irb.data != nullptr, hadBlock) << op.name;
                    break;
                }
                EXPECT_EQ(Block(irb), withBlock ? block : Bytes()) << op.name << " " << allowed;
                // No block and an empty block both copy out as no bytes, so the pointer is checked
                // separately.
                EXPECT_EQ(irb.data != nullptr, withBlock) << op.name << " " << allowed;
            }
        }
    }
}

}  // namespace
