/*
 * Runs the document walk, the page item wrappers, the box collectors and the slug accessors
 * against the host that the HostTest fixture supplies. Tests build documents through host(), then
 * read them back through the CV_ classes and compare item ids. Job records travel as a CV_ProcData
 * written by a CV_DataAccessor into an item's slug, and the collectors pick boxes by the status
 * found there. One test swaps in its own host function table and has to put the fixture's table
 * back before it ends.
 */
#include "jobs/BoxCollectors.h"
#include "jobs/CV_DataAccessor.h"
#include "jobs/CV_ImageItem.h"
#include "JobsFixture.h"

#include "foundation/UStream.h"

#include <stdexcept>
#include <vector>

using namespace cxhost;

namespace {

// The walk passes user through untyped, so the caller must hand in a std::vector<int32_t>; the ids
// land in it in the order visited.
void Collect(CV_PageItemRef item, void* user)
{
    static_cast<std::vector<int32_t>*>(user)->push_back(item.GetNativeID());
}

std::vector<int32_t> Ids(const CV_PageItemRefList& l)
{
    std::vector<int32_t> v;
    for (int i = 0; i < l.GetNumberOfItems(); ++i)
        v.push_back(l.GetItem(i)->GetNativeID());
    return v;
}

// ASSERT_EQ leaves only this helper, and needs it to return void. The calling test is marked
// failed but carries on.
void WriteStatus(XTItemID id, int16_t status)
{
    CV_ProcData r;
    r.SetStatus(status);
    CV_DataAccessor a;
    a.SetItemRef(id);
    ASSERT_EQ(a.WriteData(r), 0);
}

// A host that reports a member count of its own beside a handle of two ids.
int16_t gReportedCount = 0;
// The handle holds 8 bytes whatever the count says. The count comes from a global because a
// function in the host's table has no parameter for test data.
Handle TwoMembers(XTItemID, int16_t* count)
{
    const int32_t ids[2] = {11, 12};
    *count = gReportedCount;
    return NewHandleFromBytes(ids, sizeof ids);
}
uint8_t AlwaysGroup(XTItemID)
{
    return 1;
}

}  // namespace

class Documents : public HostTest {};

TEST_F(Documents, WalkKeepsSpreadOrderAndSkipsChainEnds)
{
    XTDocID doc = host().NewDocument();
    host().AddSpread(doc);
    host().AddSpread(doc);  // empty
    host().AddSpread(doc);
    // Spread 2 stays empty between two filled ones. The member added to c must not appear below,
    // as the walk reports top-level items and leaves opening groups to the callback.
    XTItemID a = host().AddItem(doc, 1, kPictureBox);
    XTItemID b = host().AddItem(doc, 1, kTextBox);
    XTItemID c = host().AddItem(doc, 3, kGroupItem);
    host().AddMember(c, kPictureBox);

    std::vector<int32_t> seen;
    EXPECT_EQ(CV_Document(CV_DocumentRef(doc)).IterateBoxes(Collect, &seen), 0);
    EXPECT_EQ(seen, (std::vector<int32_t>{a, b, c}));
    EXPECT_EQ(CV_Document(CV_DocumentRef(doc)).GetNumSpreads(), 3);

    seen.clear();
    // A null document gives -1 without calling the callback.
    EXPECT_EQ(CV_Document(CV_DocumentRef()).IterateBoxes(Collect, &seen), -1);
    EXPECT_TRUE(seen.empty());

    // On a single item the same method hands the callback that item itself.
    CV_PageItem(a).IterateBoxes(Collect, &seen);
    EXPECT_EQ(seen, std::vector<int32_t>{a});
    EXPECT_EQ(CV_Document::GetCurrentDocumentID(), doc);

    const XTDocumentFns& docs = *XTHost().documents;
    EXPECT_EQ(docs.markChanged(docs.docHandle(doc), kXTDocChanged), 0);
    EXPECT_EQ(host().ChangedMarks(doc), 1);
    EXPECT_EQ(host().LastChangedValue(doc), kXTDocChanged);

    host().SetCurrentDocument(-1);
    EXPECT_EQ(CV_Document::GetCurrentDocumentID(), -1);
    EXPECT_EQ(CV_Document::GetCurrentDocument(), nullptr);
}

TEST_F(Documents, WalkEndsAtTheLargestSpreadCount)
{
    // The host counts spreads in 16 bits: the walk must end at 32,767.
    XTDocID doc = host().NewDocument();
    for (int i = 0; i < 32767; ++i)
        host().AddSpread(doc);
    // One more spread would overflow the signed 16-bit count, so the host throws instead of
    // wrapping.
    EXPECT_THROW(host().AddSpread(doc), std::length_error);
    XTItemID first = host().AddItem(doc, 1, kPictureBox);
    // An item in the very last spread proves the walk gets there. A 16-bit counter looping while
    // it is at most 32,767 could never pass its limit and would not end.
    XTItemID last = host().AddItem(doc, 32767, kPictureBox);

    std::vector<int32_t> seen;
    EXPECT_EQ(CV_Document(CV_DocumentRef(doc)).IterateBoxes(Collect, &seen), 0);
    EXPECT_EQ(seen, (std::vector<int32_t>{first, last}));
    EXPECT_EQ(CV_Document(CV_DocumentRef(doc)).GetNumSpreads(), 32767);
}

TEST_F(Documents, EveryGroupIsNeeded)
{
    // This copies the table of pointers, so clearing one entry leaves the fixture's own table
    // intact.
    XTHostServices services = *host().Services();
    EXPECT_TRUE(XTHostServicesComplete(&services));
    services.slugs = nullptr;
    EXPECT_FALSE(XTHostServicesComplete(&services));
    EXPECT_FALSE(XTHostServicesComplete(nullptr));
}

TEST_F(Documents, KindsMembersAndPages)
{
    XTDocID doc = host().NewDocument();
    host().AddSpread(doc);
    XTItemID pict = host().AddItem(doc, 1, kPictureBox);
    // Both kind bits are set, and the third kind must win over the group in GetType.
    XTItemID third = host().AddItem(doc, 1, kThirdKind | kGroupItem);
    XTItemID text = host().AddItem(doc, 1, kTextBox);
    XTItemID group = host().AddItem(doc, 1, kGroupItem);
    XTItemID m1 = host().AddMember(group, kPictureBox);
    XTItemID m2 = host().AddMember(group, kTextBox);

    EXPECT_EQ(CV_PageItem(pict).GetType(), kItemPicture);
    EXPECT_EQ(CV_PageItem(third).GetType(), kItemThirdKind);
    EXPECT_EQ(CV_PageItem(text).GetType(), kItemOther);
    EXPECT_EQ(CV_PageItem(group).GetType(), kItemGroup);
    EXPECT_EQ(CV_PageItem(CV_PageItemRef(0)).GetType(), kItemOther);

    CV_PageItem g(group);
    ASSERT_EQ(g.GetNumChild(), 2);
    EXPECT_EQ(g.GetChildID(0).GetNativeID(), m1);
    EXPECT_EQ(g.GetChildID(1).GetNativeID(), m2);
    // An index outside 0 to count minus 1 gives an item with id -1, and so does asking an item
    // that is no group.
    EXPECT_EQ(g.GetChildID(-1).GetNativeID(), -1);
    EXPECT_EQ(g.GetChildID(2).GetNativeID(), -1);
    EXPECT_EQ(CV_PageItem(text).GetChildID(0).GetNativeID(), -1);
    EXPECT_EQ(CV_PageItem(text).GetNumChild(), 0);

    // A picture box wrapper asks the host nothing.
    CV_ImageItem img(group);
    EXPECT_EQ(img.GetType(), kItemPicture);
    EXPECT_EQ(img.GetNumChild(), 0);
    EXPECT_EQ(img.GetChildID(0).GetNativeID(), -1);

    // For a section the page number is the first field negated, 3 to -3; with kind 0 it is the
    // second field as it stands, 7.
    host().SetPageInfo(pict, XTPageInfo{3, 7, kXTPageKindSection});
    EXPECT_EQ(CV_PageItem(pict).GetPageNumber(), -3);
    host().SetPageInfo(pict, XTPageInfo{3, 7, 0});
    EXPECT_EQ(CV_PageItem(pict).GetPageNumber(), 7);
}

TEST_F(Documents, Collectors)
{
    // One document: loose boxes in every status, a group of two pictures and a
    // text box, nested groups, a third-kind group, no record, a broken record.
    XTDocID doc = host().NewDocument();
    host().AddSpread(doc);
    host().AddSpread(doc);
    XTItemID ready = host().AddItem(doc, 1, kPictureBox);
    XTItemID warned = host().AddItem(doc, 1, kPictureBox);
    XTItemID processing = host().AddItem(doc, 1, kPictureBox);
    XTItemID done = host().AddItem(doc, 1, kPictureBox);
    XTItemID removed = host().AddItem(doc, 1, kPictureBox);
    XTItemID bare = host().AddItem(doc, 1, kPictureBox);
    XTItemID broken = host().AddItem(doc, 1, kPictureBox);
    host().AddItem(doc, 1, kTextBox);
    XTItemID group = host().AddItem(doc, 2, kGroupItem);
    XTItemID g1 = host().AddMember(group, kPictureBox);
    host().AddMember(group, kTextBox);
    XTItemID g2 = host().AddMember(group, kPictureBox);
    // The picture lies two groups deep, so a collector that opened one level would miss it.
    XTItemID outer = host().AddItem(doc, 2, kGroupItem);
    XTItemID inner = host().AddMember(outer, kGroupItem);
    XTItemID deep = host().AddMember(inner, kPictureBox);
    XTItemID odd = host().AddItem(doc, 2, kThirdKind | kGroupItem);
    XTItemID oddMember = host().AddMember(odd, kPictureBox);

    WriteStatus(ready, kJobReady);
    WriteStatus(warned, kJobReadyWarning);
    WriteStatus(processing, kJobProcessing);
    WriteStatus(done, kJobDone);
    WriteStatus(removed, kJobRemoved);
    // Status 1, then a text longer than the data.
    host().PutSlug(broken, FourCC("AXE2"), {0x07, 0x01, 1, 0, 0, 0, 9, 9, 0, 0, 0x61});
    WriteStatus(g1, kJobProcessing);
    WriteStatus(g2, kJobReady);
    WriteStatus(deep, kJobProcessing);
    WriteStatus(oddMember, kJobReady);

    struct Row {
        const char* name;
        BoxCallback collector;
        std::vector<int32_t> expected;
    };
    // The walk delivers top-level items, so the collectors open groups themselves and list members
    // at the group's place. Sending takes ready and ready with a warning, updating takes
    // processing. Boxes with no record or a broken one appear under "all" alone. The member of the
    // third-kind group is ready, yet it is listed under "all" and not under "send".
    const Row rows[] = {
        {"all", ListBoxImages, {ready, warned, processing, done, removed, bare, broken, g1, g2, deep, oddMember}},
        {"send", ListBoxImagesReadyToSend, {ready, warned, g2}},
        {"update", ListBoxImagesReadyToUpdate, {processing, g1, deep}},
    };
    for (const Row& r : rows) {
        CV_PageItemRefList list;
        ASSERT_EQ(CV_Document(CV_DocumentRef(doc)).IterateBoxes(r.collector, &list), 0);
        EXPECT_EQ(Ids(list), r.expected) << r.name;
    }

    // A box met twice is listed twice.
    CV_PageItemRefList twice;
    ListBoxImages(group, &twice);
    ListBoxImages(group, &twice);
    EXPECT_EQ(Ids(twice), (std::vector<int32_t>{g1, g2, g1, g2}));
}

TEST_F(Documents, AccessorsAndSlugs)
{
    XTDocID doc = host().NewDocument();
    host().AddSpread(doc);
    XTItemID one = host().AddItem(doc, 1, kPictureBox);
    XTItemID two = host().AddItem(doc, 1, kPictureBox);

    CV_DataAccessor a;
    a.SetItemRef(one);
    CV_ProcData untouched;
    untouched.SetStatus(kJobDone);
    untouched.SetPrefix(UString("keep"));
    // The box has no slug yet: the read fails with -8 and must leave the caller's record as it
    // was.
    EXPECT_EQ(a.ReadData(untouched), -8);
    EXPECT_EQ(untouched.GetStatus(), kJobDone);
    EXPECT_STREQ(untouched.GetPrefix(), "keep");

    // Record A to one, then B (no texts) to two through the same accessor.
    CV_ProcData recA;
    recA.SetStatus(kJobReady);
    recA.SetPrefix(UString("pre"));
    recA.SetOutputFullPath(UString("a.tif"));
    ASSERT_EQ(a.WriteData(recA), 0);
    // Record A now sits inside the accessor as well, so writing B through it would show up any
    // text of A that leaked into B's slug.
    a.SetData(recA);
    CV_ProcData recB;
    recB.SetStatus(kJobProcessing);
    a.SetItemRef(two);
    ASSERT_EQ(a.WriteData(recB), 0);

    UBufferStreamWrite enc;
    recB.ReadWrite(&enc);
    ASSERT_TRUE(host().Slug(two, FourCC("AXE2")));
    // The slug is exactly as long as B's own stream form, with nothing left over from A.
    EXPECT_EQ(host().Slug(two, FourCC("AXE2"))->size(), size_t(enc.GetLength()));

    CV_DataAccessor reader;
    reader.SetItemRef(two);
    CV_ProcData back;
    ASSERT_EQ(reader.ReadData(back), 0);
    EXPECT_EQ(back.GetStatus(), kJobProcessing);
    // Texts that were never set come back with no buffer, not as empty strings.
    EXPECT_EQ(back.GetPrefix().GetBuffer(), nullptr);
    EXPECT_EQ(back.GetOutputFullPath().GetBuffer(), nullptr);
    reader.SetItemRef(one);
    CV_ProcData backA;
    ASSERT_EQ(reader.ReadData(backA), 0);
    EXPECT_STREQ(backA.GetOutputFullPath(), "a.tif");

    // Item 0 is the current box.
    host().SetCurrentBox(two);
    CV_DataAccessor current;
    current.SetItemRef(CV_PageItemRef(0));
    CV_ProcData cur;
    ASSERT_EQ(current.ReadData(cur), 0);
    EXPECT_EQ(cur.GetStatus(), kJobProcessing);
    cur.SetStatus(kJobDone);
    ASSERT_EQ(current.WriteData(cur), 0);
    CV_ProcData after;
    // Reading by the real id shows that the write through item 0 reached this box.
    reader.SetItemRef(two);
    ASSERT_EQ(reader.ReadData(after), 0);
    EXPECT_EQ(after.GetStatus(), kJobDone);

    // A refused set keeps the old slug and reports the converted host code.
    std::vector<uint8_t> before = *host().Slug(two, FourCC("AXE2"));
    host().SetSlugFailure(5);
    EXPECT_LT(reader.WriteData(recA), 0);
    EXPECT_EQ(*host().Slug(two, FourCC("AXE2")), before);
    host().SetSlugFailure(0);

    // The slug handed out is a copy: changing it changes nothing in the box.
    Handle h = getslug(two, kSlugsItem, FourCC("AXE2"));
    ASSERT_NE(h, nullptr);
    (*h)[2] = 0x55;
    DisposeHandle(h);
    EXPECT_EQ(*host().Slug(two, FourCC("AXE2")), before);
}

TEST_F(Documents, SlugCollectionKinds)
{
    XTDocID doc = host().NewDocument();
    host().AddSpread(doc);
    XTItemID box = host().AddItem(doc, 1, kPictureBox);
    host().SetCurrentBox(box);
    const XTSlugFns& slugs = *XTHost().slugs;
    struct Row {
        long id;
        short kind;
        XTSlugCollection expected;
    };
    // For the item kinds, id 0 means the current box, set above. The document kind gives the same
    // collection whatever the id, and the page kind takes the id as a page, where 0 gives null.
    // Kinds 5 and -1 are unknown and give null too.
    const Row rows[] = {
        {box, kSlugsItem, slugs.itemSlugs(box, kXTItemSlugsMain)},
        {0, kSlugsItem, slugs.itemSlugs(box, kXTItemSlugsMain)},
        {box, kSlugsItemSecond, slugs.itemSlugs(box, kXTItemSlugsSecond)},
        {0, kSlugsItemSecondAlt, slugs.itemSlugs(box, kXTItemSlugsSecond)},
        {box, kSlugsItemThird, slugs.itemSlugs(box, kXTItemSlugsThird)},
        {box, kSlugsDocument, slugs.documentSlugs()},
        {2, kSlugsPage, slugs.pageSlugs(2)},
        {0, kSlugsPage, nullptr},
        {box, 5, nullptr},
        {box, -1, nullptr},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(GetSlugCollection(r.id, r.kind), r.expected) << r.kind << " " << r.id;
    }
    // Without this the rows above would also pass if both kinds shared one collection.
    EXPECT_NE(slugs.itemSlugs(box, kXTItemSlugsMain), slugs.itemSlugs(box, kXTItemSlugsSecond));
    EXPECT_NE(slugs.documentSlugs(), nullptr);

    // Each collection keeps its own slugs.
    Handle h = NewHandleFromBytes("ab", 2);
    EXPECT_EQ(setslug(box, kSlugsDocument, FourCC("AXE2"), h), 0);
    // The slug still reads back two bytes after this, so setslug must have kept a copy and h stays
    // the caller's to dispose of.
    DisposeHandle(h);
    EXPECT_EQ(getslug(box, kSlugsItem, FourCC("AXE2")), nullptr);
    Handle back = getslug(box, kSlugsDocument, FourCC("AXE2"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(GetHandleSize(back), 2);
    DisposeHandle(back);
}

TEST_F(Documents, MemberCountsNeverPassTheHandle)
{
    // Two functions are replaced in a copy of the item table. Item 7 below is never added to the
    // host, so its group flag and members come from these replacements.
    XTItemFns items = *host().Services()->items;
    items.groupMembers = TwoMembers;
    items.isGroup = AlwaysGroup;
    XTHostServices services = *host().Services();
    services.items = &items;
    XTSetHostServices(&services);
    struct Row {
        int16_t reported;
        int count;
    };
    // The handle has room for 8 / 4 = 2 ids. A reported 5 is held to 2, -1 falls back to 2, and 1
    // is believed. The ids are 11 and 12, so the last child is 10 plus the count.
    for (const Row& r : {Row{5, 2}, Row{-1, 2}, Row{1, 1}}) {
        gReportedCount = r.reported;
        CV_PageItem g(CV_PageItemRef(7));
        EXPECT_EQ(g.GetNumChild(), r.count) << r.reported;
        EXPECT_EQ(g.GetChildID(r.count - 1).GetNativeID(), 10 + r.count) << r.reported;
        EXPECT_EQ(g.GetChildID(r.count).GetNativeID(), -1) << r.reported;
    }
    // The installed table points at locals of this test, so it must be replaced before they go.
    // The checks above are EXPECTs, which let control reach this line after a failure.
    XTSetHostServices(host().Services());
}
