#include "ActionsFixture.h"

#include "actions/ActionSupport.h"
#include "actions/CV_ActionAddItems.h"
#include "actions/CV_ActionSendOrders.h"
#include "actions/CV_ActionUndoRedoItems.h"
#include "actions/CV_ActionUpdateItems.h"
#include "actions/CV_KeptReceipts.h"
#include "jobs/LogMessages.h"
#include "tests/server/SyncSpy.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;
using cxhost::Fix;

class UpdateItems : public ActionsTest {
protected:
    void SetUp() override
    {
        ActionsTest::SetUp();
        StartServer();
    }
    // A picture of 100 x 50 points, added and sent.
    XTItemID Sent(const std::string& name, double offsetX = 10, double offsetY = 10)
    {
        XTItemID box = Box(Tiff(name), 200, 100, offsetX, offsetY);
        CV_ActionAddItemsParams add;
        Run<CV_ActionAddItems>(add, List({box}));
        CV_ActionSendOrdersParams send;
        Run<CV_ActionSendOrders>(send, List({box}));
        EXPECT_EQ(Record(box).GetStatus(), kJobProcessing);
        return box;
    }
    void Update(const CV_PageItemRefList& items, bool notify = false, bool updateClip = true, bool forceClip = false)
    {
        CV_ActionUpdateItemsParams p;
        p.SetNotifyErrors(notify);
        p.SetUpdateClipWhenImporting(updateClip);
        p.SetForceClipWhenImporting(forceClip);
        Run<CV_ActionUpdateItems>(p, items);
    }
    void UndoRedo(const CV_PageItemRefList& items, bool updateClip = true, bool forceClip = false)
    {
        CV_ActionUndoRedoItemsParams p;
        p.SetUpdateClipWhenImporting(updateClip);
        p.SetForceClipWhenImporting(forceClip);
        Run<CV_ActionUndoRedoItems>(p, items);
    }
    // Processed pictures measure 100 x 50 points when imported.
    static void FixedImportSize()
    {
        host().SetMeasurer([](const std::string&) {
            return std::optional<XTFixedRect>(XTFixedRect{0, 0, Fix(50), Fix(100)});
        });
    }
    // A picture placed at half scale, sent, answered and updated.
    XTItemID UpdatedAtHalfScale(const std::string& name = "a.tif")
    {
        XTItemID box = Sent(name, 10, 10);
        host().Box(box).pictScaleH = host().Box(box).pictScaleV = Fix(0.5);
        fServer->Step();
        FixedImportSize();
        Update(List({box}));
        return box;
    }
    static std::string Tracking(XTItemID box) { return TextOf(Record(box).GetTrackingNumber()); }
    // Where the kept receipts stand when the box is next undone or updated:
    // kept, gone since (another user's Library, past their time), or never
    // kept (the Library refused them at the update).
    enum class Kept { kPresent, kGone, kRefused };
    static const char* Name(Kept k) { return k == Kept::kPresent ? "kept" : k == Kept::kGone ? "gone" : "refused"; }
    static void DropKeptReceipts()
    {
        for (const auto& e : fs::directory_iterator(CV_KeptReceipts::Folder()))
            fs::remove_all(e.path());
    }
    // An update whose receipt is kept as k says.
    void UpdateKept(const CV_PageItemRefList& items, Kept k, bool notify = false)
    {
        SyncSpy::FailFiles(k == Kept::kRefused);
        Update(items, notify);
        SyncSpy::Reset();
        if (k == Kept::kGone)
            DropKeptReceipts();
    }
    // Placed at half scale, turned and flipped.
    static void TurnAndFlip(XTItemID box)
    {
        XTBoxRecord& b = host().Box(box);
        b.pictScaleH = b.pictScaleV = Fix(0.5);
        b.pictAngle = Fix(30);
        b.flipH = 1;
    }
    static void ExpectPlacement(XTItemID box, bool user, const std::string& what)
    {
        const XTBoxRecord& b = host().Box(box);
        EXPECT_EQ(b.pictScaleH, user ? Fix(0.5) : Fix(1)) << what;
        EXPECT_EQ(b.pictAngle, user ? Fix(30) : 0) << what;
        EXPECT_EQ(b.flipH, user ? 1 : 0) << what;
    }
    // A picture placed by TurnAndFlip, sent, and answered: ready for its
    // update. Without a word the server answers as it finds.
    XTItemID SentAndAnswered(const std::string& name, const std::string& word = "", const std::string& message = "")
    {
        host().SetMeasurer(nullptr);
        if (!word.empty()) {
            peer::Outcome o;
            o.word = word;
            o.message = message;
            fServer->ScriptNext(o);
        }
        XTItemID box = Sent(name, 10, 10);
        TurnAndFlip(box);
        fServer->Step();
        FixedImportSize();
        return box;
    }
    // The processed picture of "<stem>.tif", as the preferences name it.
    std::string ProcessedOf(const std::string& name) const
    {
        return prefs().GetReplaceSrcImg() ? PicturePath(name) : OutFolder() + "/" + name.substr(0, name.size() - 4);
    }
    // The host takes one record write of the step and refuses the rest.
    static void OneWriteTaken(const std::function<void()>& step)
    {
        ClearLog();
        host().SetSlugFailure(5, 0, 1);
        step();
        host().SetSlugFailure(0);
    }
    size_t Orders()
    {
        fServer->Step();
        return size_t(std::count_if(fServer->Requests().begin(), fServer->Requests().end(),
                                    [](const peer::Request& r) { return r.kind == "PROCESS"; }));
    }
    struct Swap {
        std::string picture;  // in the box afterwards
        int16_t job, undo;
        double scale;
    };
    // Runs undo-redo once per swap; the box swaps between the two pictures,
    // both placed 10 points into it.
    void ExpectSwaps(XTItemID box, const std::string& original, const std::string& processed,
                     std::initializer_list<Swap> swaps)
    {
        for (const Swap& s : swaps) {
            UndoRedo(List({box}));
            EXPECT_EQ(host().Picture(box)->posixPath, s.picture);
            EXPECT_EQ(Record(box).GetStatus(), s.job);
            CV_UndoData u = Undo(box);
            EXPECT_EQ(u.GetStatus(), s.undo);
            EXPECT_EQ(host().Box(box).pictScaleH, Fix(s.scale)) << s.picture;
            EXPECT_NEAR(Offset(host().Box(box).pictOffsetH), 10, 1e-4);
            std::string other;
            u.GetImageFSpec().GetFullPath(other, 2);
            EXPECT_EQ(other, s.picture == original ? processed : original);
        }
    }
    static double Offset(XTFixed f) { return f / 65536.0; }
    // "<stem><n>.tif"
    static std::string Numbered(const char* stem, unsigned n)
    {
        std::string name = stem;
        name += std::to_string(n);
        name += ".tif";
        return name;
    }
    // A box as the saved document holds it; put back, it is the box a host
    // reopens after quitting without saving.
    struct SavedBox {
        XTItemID box;
        std::vector<uint8_t> job;
        std::optional<std::vector<uint8_t>> undo;
        cxhost::PictureState picture;
        XTBoxRecord placement;
        explicit SavedBox(XTItemID id)
            : box(id), job(*host().Slug(id, kJobRecordSlug)), undo(host().Slug(id, kUndoRecordSlug)),
              picture(*host().Picture(id)), placement(host().Box(id))
        {
        }
        void Reopen() const
        {
            host().PutSlug(box, kJobRecordSlug, job);
            if (undo)
                host().PutSlug(box, kUndoRecordSlug, *undo);
            *host().Picture(box) = picture;
            host().Box(box) = placement;
        }
    };
};

TEST_F(UpdateItems, ProcessedPictureReplacesTheOldOne)
{
    XTItemID box = Sent("a.tif");
    std::string original = PicturePath("a.tif");
    XTBoxRecord& b = host().Box(box);
    b.pictScaleH = b.pictScaleV = Fix(0.5);
    b.pictAngle = Fix(30);
    b.flipH = 1;
    fServer->Step();
    FixedImportSize();
    std::string id = Tracking(box);
    Update(List({box}));

    CV_ProcData r = Record(box);
    EXPECT_EQ(r.GetStatus(), kJobDone);
    EXPECT_EQ(host().Imports(box), 1);
    EXPECT_EQ(host().Picture(box)->posixPath, OutFolder() + "/a");
    EXPECT_EQ(b.pictScaleH, Fix(1));
    EXPECT_EQ(b.pictScaleV, Fix(1));
    EXPECT_EQ(b.pictAngle, 0);
    EXPECT_EQ(b.pictSkew, 0);
    EXPECT_EQ(b.flipH, 0);
    ASSERT_TRUE(host().LastClip(box));
    EXPECT_EQ(host().LastClip(box)->value, 1);

    CV_UndoData u = Undo(box);
    EXPECT_EQ(u.GetStatus(), kJobReady);
    std::string kept;
    ASSERT_EQ(u.GetImageFSpec().GetFullPath(kept, 2), 0);
    EXPECT_EQ(kept, original);
    EXPECT_DOUBLE_EQ(u.GetOldTransformation().scaleX, 0.5);
    EXPECT_TRUE(u.GetOldTransformation().flipH);
    EXPECT_DOUBLE_EQ(u.GetNewTransformation().scaleX, 1.0);
    EXPECT_DOUBLE_EQ(u.GetNewTransformation().angle, 0.0);
    EXPECT_TRUE(Log().empty());

    // The receipt was confirmed: gone from the server's folder, kept aside
    // for a document that lost the update.
    EXPECT_FALSE(fs::exists(fServer->DataPath() + "/clients/" + id));
    r.SetStatus(kJobProcessing);
    Store(box, r);
    Update(List({box}), true);
    EXPECT_EQ(Record(box).GetStatus(), kJobDone);
    EXPECT_TRUE(Log().empty());
}

// The processed picture sits where the old one was anchored in its box.
TEST_F(UpdateItems, AnchoredPlacement)
{
    struct Row {
        double x, y;  // old offsets
        double newX, newY;
    };
    const Row rows[] = {
        {10, 10, 10, 10},
        {-20, 10, 0, 10},
        {10, -20, 10, 0},
        {150, 80, 100 + kAnchorOverhang, 50 + kAnchorOverhang},
    };
    int n = 0;
    for (const Row& r : rows) {
        host().SetMeasurer(nullptr);
        XTItemID box = Sent(Numbered("p", n++), r.x, r.y);
        fServer->Step();
        FixedImportSize();
        Update(List({box}));
        ASSERT_EQ(Record(box).GetStatus(), kJobDone);
        EXPECT_NEAR(Offset(host().Box(box).pictOffsetH), r.newX, 1e-4) << r.x << "," << r.y;
        EXPECT_NEAR(Offset(host().Box(box).pictOffsetV), r.newY, 1e-4) << r.x << "," << r.y;
        EXPECT_NEAR(Undo(box).GetNewTransformation().offsetX, r.newX, 1e-9);
    }
}

TEST_F(UpdateItems, ReceiptWords)
{
    struct Row {
        const char* word;
        int16_t status;
        bool imported;
        bool logged;
    };
    const Row rows[] = {
        {"finish", kJobDone, true, false},
        {"warning", kJobProcessedWarning, true, true},
        {"error", kJobError, false, true},
        {"stop", kJobProcessing, true, true},
    };
    FixedImportSize();
    for (const Row& r : rows) {
        ClearLog();
        peer::Outcome o;
        o.word = r.word;
        o.message = std::string("server says ") + r.word;
        fServer->ScriptNext(o);
        XTItemID box = Sent(std::string(r.word) + ".tif");
        fServer->Step();
        int marks = host().ChangedMarks(fDoc);
        Update(List({box}));
        EXPECT_EQ(Record(box).GetStatus(), r.status) << r.word;
        EXPECT_EQ(host().Imports(box), r.imported ? 1 : 0) << r.word;
        EXPECT_EQ(Undo(box).GetStatus(), r.imported ? kJobReady : kJobNone) << r.word;
        EXPECT_EQ(Log().size(), r.logged ? 1u : 0u) << r.word;
        if (r.logged) {
            EXPECT_EQ(Log()[0], o.message);
        }
        EXPECT_EQ(host().ChangedMarks(fDoc), marks + 1) << r.word;
        // Confirmed: a second update finds nothing to do.
        ClearLog();
        Update(List({box}));
        EXPECT_TRUE(Log().empty()) << r.word;
        EXPECT_EQ(host().Imports(box), r.imported ? 1 : 0) << r.word;
    }
}

// A receipt that cannot be kept aside on a failing disk stays at the server
// for the next update of a document that was not saved.
TEST_F(UpdateItems, AReceiptNotKeptAsideIsNotConfirmed)
{
    XTItemID box = Sent("a.tif");
    fServer->Step();
    FixedImportSize();
    const std::string id = Tracking(box);
    SyncSpy::FailFiles(true);
    Update(List({box}));
    SyncSpy::Reset();
    EXPECT_EQ(Record(box).GetStatus(), kJobDone);
    EXPECT_TRUE(fs::exists(fServer->DataPath() + "/clients/" + id));
    std::string kept;
    CV_KeptReceipts::Order order;
    EXPECT_FALSE(CV_KeptReceipts::Find(id, kept, order));
    EXPECT_TRUE(fs::is_empty(CV_KeptReceipts::Folder()));
}

TEST_F(UpdateItems, NoReceiptYet)
{
    XTItemID box = Sent("a.tif");
    Update(List({box}));
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(sRedraws, 0);
    Update(List({box}), true);
    EXPECT_EQ(Log(), std::vector<std::string>{"[2, " + Tracking(box) + ", CV_ActionUpdateItems, 147]"});
    EXPECT_EQ(Record(box).GetStatus(), kJobProcessing);
    EXPECT_EQ(host().ChangedMarks(fDoc), 2);
}

// An undecodable receipt is logged at every update, even a quiet one.
// A tracking number from the document names a receipt of the clients
// folder or nothing: a file elsewhere is neither read nor deleted.
TEST_F(UpdateItems, TrackingNumberOutsideTheClientsFolder)
{
    XTItemID box = Sent("a.tif");
    std::ofstream(fServer->DataPath() + "/secret") << "RXQP\n0\nR\nfinish\nOK\nWork:out:a\n";
    CV_ProcData r = Record(box);
    r.SetTrackingNumber(UString("../secret"));
    Store(box, r);
    Update(List({box}), true);
    EXPECT_TRUE(fs::exists(fServer->DataPath() + "/secret"));
    EXPECT_EQ(Record(box).GetStatus(), kJobProcessing);
    EXPECT_EQ(host().Imports(box), 0);
    EXPECT_EQ(Log(), std::vector<std::string>{"[-3, ../secret, CV_ActionUpdateItems, 147]"});
}

TEST_F(UpdateItems, MalformedReceipt)
{
    peer::Outcome o;
    o.rawReceipt = "RXQP\n0\nR\nFinish\nOK\nWork:out:a\n";
    fServer->ScriptNext(o);
    XTItemID box = Sent("a.tif");
    fServer->Step();
    Update(List({box}));
    Update(List({box}));
    EXPECT_EQ(Log(), (std::vector<std::string>{"[-1, CV_ActionUpdateItems, 466]", "[-1, CV_ActionUpdateItems, 466]"}));
    EXPECT_EQ(Record(box).GetStatus(), kJobProcessing);
    EXPECT_EQ(host().Imports(box), 0);
}

TEST_F(UpdateItems, OutputThatCannotBeFound)
{
    peer::Outcome o;
    o.outputPath = "Work:out:elsewhere";
    fServer->ScriptNext(o);
    XTItemID box = Sent("a.tif");
    fServer->Step();
    Update(List({box}));
    EXPECT_EQ(Log(), std::vector<std::string>{"[-1, CV_ActionUpdateItems, 433] "});
    EXPECT_EQ(sRedraws, 0);
    EXPECT_EQ(Record(box).GetStatus(), kJobProcessing);
}

// A failed import keeps the receipt; the next update imports from it.
TEST_F(UpdateItems, FailingImportIsTriedAgain)
{
    XTItemID box = Sent("a.tif");
    fServer->Step();
    host().SetMeasurer([](const std::string&) { return std::optional<XTFixedRect>(); });
    Update(List({box}));
    EXPECT_TRUE(Log().empty());
    Update(List({box}), true);
    EXPECT_EQ(Log(), std::vector<std::string>{"[-1, " + OutFolder() + "/a]"});
    CV_ProcData r = Record(box);
    EXPECT_EQ(r.GetStatus(), kJobProcessing);
    EXPECT_FALSE(host().Slug(box, kUndoRecordSlug) && Undo(box).GetStatus() != 0);

    FixedImportSize();
    Update(List({box}));
    EXPECT_EQ(Record(box).GetStatus(), kJobDone);
    EXPECT_EQ(host().Picture(box)->posixPath, OutFolder() + "/a");
}

TEST_F(UpdateItems, StopsAtTheFirstPictureNoLongerInProcessing)
{
    XTItemID a = Sent("a.tif"), b = Sent("b.tif"), c = Sent("c.tif");
    fServer->Step();
    FixedImportSize();
    Update(List({b}));
    ASSERT_EQ(Record(b).GetStatus(), kJobDone);
    Update(List({a, b, c}));
    EXPECT_EQ(Record(a).GetStatus(), kJobDone);
    EXPECT_EQ(Record(c).GetStatus(), kJobProcessing);
    Update(List({c}));
    EXPECT_EQ(Record(c).GetStatus(), kJobDone);
}

// With OPI the box gets the low-resolution file of the processed picture.
TEST_F(UpdateItems, OPILowResolutionFile)
{
    fs::create_directories(Root() + "/opi");
    prefs().SetAcceptOPI(true);
    prefs().SetOPI_LowResFolder(SpecOf(Root() + "/opi"));
    prefs().GetLowResXtension() = ".low";
    struct Row {
        const char* name;
        int offset;  // seconds of the low-resolution file after the receipt
        bool imported;
    };
    const Row rows[] = {{"new.tif", 5, true}, {"same.tif", 0, true}, {"old.tif", -5, false}};
    for (const Row& r : rows) {
        peer::Outcome o;
        o.opiFolder = Root() + "/opi";
        o.opiExtension = ".low";
        o.opiOffset = r.offset;
        o.mtime = 1700000000;
        fServer->ScriptNext(o);
        XTItemID box = Sent(r.name);
        fServer->Step();
        ClearLog();
        Update(List({box}));
        EXPECT_EQ(Record(box).GetStatus(), r.imported ? kJobDone : kJobProcessing) << r.name;
        if (r.imported) {
            std::string low = Root() + "/opi/" + std::string(r.name).substr(0, std::string(r.name).find('.')) + ".low";
            EXPECT_EQ(host().Picture(box)->posixPath, low);
        } else {
            EXPECT_TRUE(Log().empty());
            Update(List({box}), true);
            EXPECT_EQ(Log(), std::vector<std::string>{"[-1, CV_ActionUpdateItems, 433] "});
        }
    }
}

// The low-resolution file's name comes from the server and must stay in the
// OPI folder.
TEST_F(UpdateItems, OPINameFromTheReceiptStaysInItsFolder)
{
    fs::create_directories(Root() + "/opi");
    prefs().SetAcceptOPI(true);
    prefs().SetOPI_LowResFolder(SpecOf(Root() + "/opi"));
    std::ofstream(Root() + "/secret") << "x";
    int n = 0;
    for (const char* line5 : {"Work:out:..", "nothing", "Work:a/../../secret"}) {
        peer::Outcome o;
        o.outputPath = line5;
        fServer->ScriptNext(o);
        XTItemID box = Sent(Numbered("a", n++));
        fServer->Step();
        Update(List({box}));
        EXPECT_EQ(Record(box).GetStatus(), kJobProcessing) << line5;
        EXPECT_EQ(host().Imports(box), 0) << line5;
    }
}

TEST_F(UpdateItems, UndoAndRedo)
{
    XTItemID box = UpdatedAtHalfScale();
    ASSERT_EQ(Record(box).GetStatus(), kJobDone);
    const std::string processed = OutFolder() + "/a";
    const std::string original = PicturePath("a.tif");
    ExpectSwaps(box, original, processed,
                {{original, kJobReady, kJobDone, 0.5},
                 {processed, kJobDone, kJobReady, 1.0},
                 {original, kJobReady, kJobDone, 0.5}});
}

// A picture ordered again after an undo whose order failed: the swaps still
// give each picture its own placement.
TEST_F(UpdateItems, UndoAndRedoAfterAFailedNewOrder)
{
    XTItemID box = UpdatedAtHalfScale();
    UndoRedo(List({box}));
    ASSERT_EQ(Record(box).GetStatus(), kJobReady);

    peer::Outcome o;
    o.word = "error";
    fServer->ScriptNext(o);
    CV_ActionSendOrdersParams send;
    Run<CV_ActionSendOrders>(send, List({box}));
    fServer->Step();
    Update(List({box}));
    ASSERT_EQ(Record(box).GetStatus(), kJobError);

    ExpectSwaps(box, PicturePath("a.tif"), OutFolder() + "/a",
                {{OutFolder() + "/a", kJobDone, kJobError, 1.0},
                 {PicturePath("a.tif"), kJobError, kJobDone, 0.5},
                 {OutFolder() + "/a", kJobDone, kJobError, 1.0}});
}

TEST_F(UpdateItems, UndoPassesOverWhatItCannotSwap)
{
    FixedImportSize();
    XTItemID moved = Sent("m.tif");
    XTItemID resent = Sent("r.tif");
    fServer->Step();
    Update(List({moved, resent}));
    XTItemID fresh = Box(Tiff("f.tif"));
    CV_ActionAddItemsParams add;
    Run<CV_ActionAddItems>(add, List({fresh}));
    XTItemID bare = Box(Tiff("b.tif"));

    fs::remove(PicturePath("m.tif"));
    // Undone, then ordered again: it waits for its new receipt.
    UndoRedo(List({resent}));
    CV_ProcData r = Record(resent);
    ASSERT_EQ(r.GetStatus(), kJobReady);
    r.SetStatus(kJobProcessing);
    Store(resent, r);
    int marks = host().ChangedMarks(fDoc);
    int imports = host().Imports(moved) + host().Imports(resent);
    UndoRedo(List({moved, resent, fresh, bare}));

    EXPECT_EQ(host().Imports(moved) + host().Imports(resent), imports);
    EXPECT_EQ(Record(moved).GetStatus(), kJobDone);
    EXPECT_EQ(Undo(moved).GetStatus(), kJobReady);
    EXPECT_EQ(Record(resent).GetStatus(), kJobProcessing);
    EXPECT_EQ(Undo(fresh).GetStatus(), kJobNone);
    EXPECT_EQ(host().ChangedMarks(fDoc), marks);
}

// The clipping options reach every re-import: the box keeps its own
// clipping, takes the picture's clipping path, or is left alone.
TEST_F(UpdateItems, ClippingOptions)
{
    struct Row {
        bool update, force;
        int16_t value;  // -1: no clipping update
    };
    const Row rows[] = {{true, false, 1}, {true, true, 0}, {false, false, -1}, {false, true, -1}};
    FixedImportSize();
    int n = 0;
    for (const Row& r : rows) {
        XTItemID box = Sent(Numbered("c", n++));
        fServer->Step();
        Update(List({box}), false, r.update, r.force);
        ASSERT_EQ(Record(box).GetStatus(), kJobDone);
        auto clip = host().LastClip(box);
        EXPECT_EQ(clip ? clip->value : -1, r.value) << r.update << r.force;
        UndoRedo(List({box}), true, !r.force);
        clip = host().LastClip(box);
        ASSERT_TRUE(clip.has_value());
        EXPECT_EQ(clip->value, r.force ? 1 : 0) << r.update << r.force;
    }
}

// A picture path longer than 255 bytes in UTF-8 still goes into the undo
// record, so that undo can bring the picture back.
TEST_F(UpdateItems, UndoOfAPictureWithALongPath)
{
    std::string folder = Root();
    for (int i = 0; i < 10; ++i)
        folder += "/" + std::string(20, 'a' + i) + "\xC3\xA9\xC3\xA9";
    fs::create_directories(folder);
    std::string picture = folder + "/long.tif";
    fs::copy_file(Tiff("long.tif"), picture);
    ASSERT_GT(picture.size(), 255u);
    fs::remove(PicturePath("long.tif"));

    XTItemID box = Box(picture, 200, 100, 10, 10);
    CV_ActionAddItemsParams add;
    Run<CV_ActionAddItems>(add, List({box}));
    CV_ActionSendOrdersParams send;
    Run<CV_ActionSendOrders>(send, List({box}));
    fServer->Step();
    FixedImportSize();
    Update(List({box}));
    ASSERT_EQ(Record(box).GetStatus(), kJobDone);
    CV_UndoData u = Undo(box);
    EXPECT_EQ(u.GetStatus(), kJobReady);
    UndoRedo(List({box}));
    EXPECT_EQ(host().Picture(box)->posixPath, picture);
    EXPECT_EQ(Record(box).GetStatus(), kJobReady);
}

// A record the host refuses to store: the box gets its picture and placement
// back, the records stay as they were, the receipt stays for the next update,
// and the log says so.
TEST_F(UpdateItems, RecordsTheHostRefusesToStore)
{
    struct Row {
        const char* word;
        uint32_t slug;  // the slug the host refuses
        bool imports;
    };
    const Row rows[] = {
        {"finish", kJobRecordSlug, true},
        {"finish", kUndoRecordSlug, true},
        {"warning", kJobRecordSlug, true},
        {"error", kJobRecordSlug, false},
    };
    FixedImportSize();
    int n = 0;
    for (const Row& r : rows) {
        ClearLog();
        peer::Outcome o;
        o.word = r.word;
        fServer->ScriptNext(o);
        std::string name = Numbered("w", n++);
        XTItemID box = Sent(name);
        host().Box(box).pictScaleH = Fix(0.5);
        fServer->Step();
        std::string receipt = fServer->DataPath() + "/clients/" + Tracking(box);
        ASSERT_TRUE(fs::exists(receipt));
        host().SetSlugFailure(5, r.slug);
        Update(List({box}));
        host().SetSlugFailure(0);

        const std::string what = std::string(r.word) + " " + std::to_string(r.slug);
        EXPECT_EQ(Record(box).GetStatus(), kJobProcessing) << what;
        EXPECT_EQ(Undo(box).GetStatus(), kJobNone) << what;
        EXPECT_EQ(host().Picture(box)->posixPath, PicturePath(name)) << what;
        EXPECT_EQ(host().Box(box).pictScaleH, Fix(0.5)) << what;
        EXPECT_EQ(host().Imports(box), r.imports ? 2 : 0) << what;
        ASSERT_FALSE(Log().empty()) << what;
        EXPECT_EQ(Log()[0], "[-5, CV_ActionUpdateItems, 470]") << what;
        EXPECT_TRUE(fs::exists(receipt)) << what;

        Update(List({box}));
        EXPECT_NE(Record(box).GetStatus(), kJobProcessing) << what;
        EXPECT_EQ(Undo(box).GetStatus(), r.imports ? kJobReady : kJobNone) << what;
        EXPECT_FALSE(fs::exists(receipt)) << what;
    }
}

// Undo and redo whose records the host refuses: the box keeps its picture
// and placement, both records stay, the log says so.
TEST_F(UpdateItems, SwapsTheHostRefusesToStore)
{
    FixedImportSize();
    for (uint32_t slug : {kJobRecordSlug, kUndoRecordSlug}) {
        ClearLog();
        XTItemID box = Sent(Numbered("s", slug & 0xFF));
        host().Box(box).pictScaleH = Fix(0.5);
        fServer->Step();
        Update(List({box}));
        ASSERT_EQ(Record(box).GetStatus(), kJobDone);
        const std::string processed = host().Picture(box)->posixPath;
        host().SetSlugFailure(5, slug);
        UndoRedo(List({box}));
        host().SetSlugFailure(0);
        EXPECT_EQ(host().Picture(box)->posixPath, processed) << slug;
        EXPECT_EQ(host().Box(box).pictScaleH, Fix(1)) << slug;
        EXPECT_EQ(Record(box).GetStatus(), kJobDone) << slug;
        EXPECT_EQ(Undo(box).GetStatus(), kJobReady) << slug;
        std::string other;
        Undo(box).GetImageFSpec().GetFullPath(other, 2);
        EXPECT_NE(other, processed) << slug;
        EXPECT_EQ(Log(), std::vector<std::string>{"[-5, CV_ActionUndoRedoItems, 310]"}) << slug;
        UndoRedo(List({box}));
        EXPECT_EQ(Record(box).GetStatus(), kJobReady) << slug;
        EXPECT_EQ(host().Box(box).pictScaleH, Fix(0.5)) << slug;
    }
}

// A picture kept in processing by a "stop" receipt swaps like a processed
// one, each picture with its own placement, also where the output replaces
// its source, whether or not its receipt is kept; reading the receipt again
// changes nothing.
TEST_F(UpdateItems, UndoAndRedoOfAStoppedPicture)
{
    int n = 0;
    for (bool replace : {false, true}) {
        for (Kept kept : {Kept::kPresent, Kept::kGone, Kept::kRefused}) {
            const std::string what = std::string(replace ? "replaced " : "") + Name(kept);
            prefs().SetReplaceSrcImg(replace);
            const std::string name = Numbered("s", n++);
            XTItemID box = SentAndAnswered(name, "stop");
            // Unturned: both pictures stand 10 points into the box.
            host().Box(box).pictAngle = 0;
            host().Box(box).flipH = 0;
            UpdateKept(List({box}), kept);
            ASSERT_EQ(Record(box).GetStatus(), kJobProcessing) << what;
            ASSERT_EQ(Undo(box).GetStatus(), kJobReady) << what;
            const std::string original = PicturePath(name);
            const std::string processed = ProcessedOf(name);
            ASSERT_EQ(host().Picture(box)->posixPath, processed) << what;
            ASSERT_EQ(host().Box(box).pictScaleH, Fix(1)) << what;
            ExpectSwaps(box, original, processed,
                        {{original, kJobReady, kJobProcessing, 0.5},
                         {processed, kJobProcessing, kJobReady, 1.0},
                         {original, kJobReady, kJobProcessing, 0.5},
                         {processed, kJobProcessing, kJobReady, 1.0}});
            int imports = host().Imports(box);
            ClearLog();
            Update(List({box}), true);
            EXPECT_EQ(host().Imports(box), imports) << what;
            EXPECT_EQ(Record(box).GetStatus(), kJobProcessing) << what;
            EXPECT_EQ(Undo(box).GetStatus(), kJobReady) << what;
            EXPECT_TRUE(Log().empty() || (kept == Kept::kGone && Log().size() == 1)) << what;
        }
    }
}

// A stopped picture undone, ordered again, and that order ended in error:
// the swaps go on between the stop's output at the update's placement and
// the original at the user's, the job keeps its error, and no swap leaves
// the box in processing with nothing to wait for.
TEST_F(UpdateItems, AStoppedPictureOrderedAgainThatEndedInError)
{
    int n = 0;
    for (bool replace : {false, true}) {
        for (Kept kept : {Kept::kPresent, Kept::kGone}) {
            const std::string what = std::string(replace ? "replaced " : "") + Name(kept);
            prefs().SetReplaceSrcImg(replace);
            const std::string name = Numbered("e", n++);
            XTItemID box = SentAndAnswered(name, "stop");
            UpdateKept(List({box}), kept);
            const std::string original = PicturePath(name);
            const std::string processed = host().Picture(box)->posixPath;
            UndoRedo(List({box}));
            ASSERT_EQ(Record(box).GetStatus(), kJobReady) << what;
            ASSERT_EQ(Undo(box).GetStatus(), kJobProcessing) << what;
            ExpectPlacement(box, true, what);

            peer::Outcome error;
            error.word = "error";
            error.message = "output exists";
            fServer->ScriptNext(error);
            const size_t orders = Orders();
            CV_ActionSendOrdersParams send;
            Run<CV_ActionSendOrders>(send, List({box}));
            ASSERT_EQ(Orders(), orders + 1) << what;
            fServer->Step();
            UpdateKept(List({box}), kept);
            ASSERT_EQ(Record(box).GetStatus(), kJobError) << what;
            ASSERT_EQ(Undo(box).GetStatus(), kJobProcessing) << what;

            struct Step {
                const std::string& picture;
                bool user;
                int16_t job, undo;
            };
            const Step steps[] = {
                {processed, false, kJobError, kJobReady},
                {original, true, kJobError, kJobProcessing},
                {processed, false, kJobError, kJobReady},
                {original, true, kJobError, kJobProcessing},
            };
            for (const Step& st : steps) {
                UndoRedo(List({box}));
                const int imports = host().Imports(box);
                Update(List({box}));
                const std::string at = what + " " + st.picture + (st.user ? " user" : " update");
                EXPECT_EQ(host().Imports(box), imports) << at;
                EXPECT_EQ(host().Picture(box)->posixPath, st.picture) << at;
                ExpectPlacement(box, st.user, at);
                EXPECT_EQ(Record(box).GetStatus(), st.job) << at;
                EXPECT_EQ(Undo(box).GetStatus(), st.undo) << at;
            }
            EXPECT_EQ(Orders(), orders + 1) << what;
            host().SetMeasurer(nullptr);
        }
    }
}

// An update of a "stop" whose job record and put-back the host refused
// leaves the original at the user's placement: undo leaves it, the next
// update re-imports the stop's output once, at 100 %, and after that
// nothing more, whether or not the receipt is kept.
TEST_F(UpdateItems, AStoppedPictureWhoseUpdateWasHalfWritten)
{
    int n = 0;
    for (bool replace : {false, true}) {
        for (Kept kept : {Kept::kPresent, Kept::kGone, Kept::kRefused}) {
            const std::string what = std::string(replace ? "replaced " : "") + Name(kept);
            prefs().SetReplaceSrcImg(replace);
            const std::string name = Numbered("h", n++);
            XTItemID box = SentAndAnswered(name, "stop", "stopped");
            const std::string original = PicturePath(name);
            OneWriteTaken([&] { Update(List({box})); });
            ASSERT_EQ(Log(),
                      (std::vector<std::string>{"[-5, CV_ActionUpdateItems, 472]", "[-5, CV_ActionUpdateItems, 470]",
                                                "stopped"}))
                << what;
            ASSERT_EQ(host().Picture(box)->posixPath, original) << what;
            ExpectPlacement(box, true, what + " put back");
            int imports = host().Imports(box);
            UndoRedo(List({box}));
            EXPECT_EQ(host().Imports(box), imports) << what;
            EXPECT_EQ(Record(box).GetStatus(), kJobProcessing) << what;

            ClearLog();
            UpdateKept(List({box}), kept);
            EXPECT_EQ(host().Imports(box), imports + 1) << what;
            EXPECT_EQ(host().Picture(box)->posixPath, ProcessedOf(name)) << what;
            ExpectPlacement(box, false, what + " updated");
            EXPECT_EQ(Log(), std::vector<std::string>{"stopped"}) << what;
            EXPECT_DOUBLE_EQ(Undo(box).GetOldTransformation().scaleX, 0.5) << what;

            ClearLog();
            Update(List({box}));
            EXPECT_EQ(host().Imports(box), imports + 1) << what;
            EXPECT_TRUE(Log().empty()) << what;
            UndoRedo(List({box}));
            EXPECT_EQ(host().Picture(box)->posixPath, original) << what;
            ExpectPlacement(box, true, what + " undone");
            EXPECT_EQ(Record(box).GetStatus(), kJobReady) << what;
            UndoRedo(List({box}));
            ExpectPlacement(box, false, what + " redone");
            EXPECT_EQ(Record(box).GetStatus(), kJobProcessing) << what;
            host().SetMeasurer(nullptr);
        }
    }
}

// A stopped picture whose box the user gave back its original by hand is
// left so by every later update, the receipt's message is not logged again,
// and undo still brings the user's placement back.
TEST_F(UpdateItems, AStoppedPicturePutBackByHandStays)
{
    int n = 0;
    for (bool replace : {false, true}) {
        for (Kept kept : {Kept::kPresent, Kept::kRefused}) {
            const std::string what = std::string(replace ? "replaced " : "") + Name(kept);
            prefs().SetReplaceSrcImg(replace);
            const std::string name = Numbered("u", n++);
            XTItemID box = SentAndAnswered(name, "stop");
            UpdateKept(List({box}), kept);
            ASSERT_EQ(host().Imports(box), 1) << what;
            // The host's own import: the picture at 100 %, in the box's corner.
            const std::string original = PicturePath(name);
            host().PlacePicture(box, original, XTFixedRect{0, 0, Fix(50), Fix(100)});
            host().Box(box).pictOffsetH = host().Box(box).pictOffsetV = 0;
            for (int i = 0; i < 2; ++i) {
                ClearLog();
                Update(List({box}), true);
                EXPECT_EQ(host().Imports(box), 1) << what;
                EXPECT_EQ(host().Picture(box)->posixPath, original) << what;
                EXPECT_EQ(host().Box(box).pictOffsetH, 0) << what;
                EXPECT_TRUE(Log().empty()) << what;
            }
            UndoRedo(List({box}));
            EXPECT_EQ(host().Picture(box)->posixPath, original) << what;
            ExpectPlacement(box, true, what);
            EXPECT_EQ(Record(box).GetStatus(), kJobReady) << what;
            host().SetMeasurer(nullptr);
        }
    }
}

// A redo whose job record the host refused leaves the processed picture in
// a box whose job reads ready: it is not ordered as it stands, which would
// order the original at the update's placement, but once a swap has set its
// records right, with the user's placement.
TEST_F(UpdateItems, NoOrderAfterAHalfWrittenRedoUntilASwap)
{
    int n = 0;
    for (bool replace : {false, true}) {
        const std::string what = replace ? "replaced" : "own name";
        prefs().SetReplaceSrcImg(replace);
        XTItemID box = SentAndAnswered(Numbered("o", n++));
        Update(List({box}));
        UndoRedo(List({box}));
        OneWriteTaken([&] { UndoRedo(List({box})); });
        ASSERT_EQ(Record(box).GetStatus(), kJobReady) << what;
        ASSERT_EQ(Undo(box).GetStatus(), kJobReady) << what;
        ExpectPlacement(box, false, what);

        const size_t orders = Orders();
        ClearLog();
        CV_ActionSendOrdersParams send;
        Run<CV_ActionSendOrders>(send, List({box}));
        EXPECT_EQ(Orders(), orders) << what;
        EXPECT_EQ(Record(box).GetStatus(), kJobReady) << what;
        EXPECT_EQ(Log(), std::vector<std::string>{"[-1, CV_ActionSendOrders, 262]"}) << what;

        UndoRedo(List({box}));
        ExpectPlacement(box, true, what);
        Run<CV_ActionSendOrders>(send, List({box}));
        ASSERT_EQ(Orders(), orders + 1) << what;
        const peer::Request& r = fServer->Requests().back();
        EXPECT_EQ(r.fields.at("SCALEX"), "0.500000") << what;
        EXPECT_EQ(r.fields.at("ANGLE"), "30.000000") << what;
        EXPECT_EQ(r.fields.at("FLIPGD"), "1") << what;
        EXPECT_EQ(Record(box).GetStatus(), kJobProcessing) << what;
        host().SetMeasurer(nullptr);
    }
}

// A message line longer than a line may be is cut and the receipt read on;
// a receipt that still cannot be read is logged at every update, the quiet
// ones included.
TEST_F(UpdateItems, ReceiptsWithOverlongLines)
{
    FixedImportSize();
    peer::Outcome longMessage;
    longMessage.rawReceipt = "RXQP\n0\nR\nwarning\n" + std::string(600, 'm') + "\nWork:out:a\n";
    fServer->ScriptNext(longMessage);
    XTItemID a = Sent("a.tif");
    peer::Outcome longPath;
    longPath.rawReceipt = "RXQP\n0\nR\nfinish\nOK\nWork:out:" + std::string(600, 'p') + "\n";
    fServer->ScriptNext(longPath);
    XTItemID b = Sent("b.tif");
    fServer->Step();

    Update(List({a}));
    EXPECT_EQ(Record(a).GetStatus(), kJobProcessedWarning);
    EXPECT_EQ(Log(), std::vector<std::string>{std::string(255, 'm')});
    ClearLog();
    Update(List({b}));
    Update(List({b}));
    EXPECT_EQ(Log(), (std::vector<std::string>{"[-6, CV_ActionUpdateItems, 466]", "[-6, CV_ActionUpdateItems, 466]"}));
    EXPECT_EQ(Record(b).GetStatus(), kJobProcessing);
    EXPECT_EQ(host().Imports(b), 0);
}

// A kept receipt answers its own order only, and the box only as it was when
// the receipt was first applied: not a picture that got the same number
// later, not once its time is past, not a box whose picture the user changed
// after a "stop".
TEST_F(UpdateItems, KeptReceiptsAnswerOnlyTheirOrder)
{
    peer::Outcome o;
    o.word = "stop";
    fServer->ScriptNext(o);
    XTItemID stopped = UpdatedAtHalfScale();
    ASSERT_EQ(Record(stopped).GetStatus(), kJobProcessing);
    ASSERT_EQ(host().Picture(stopped)->posixPath, OutFolder() + "/a");
    const std::string id = Tracking(stopped);
    const std::string mine = Tiff("mine.tif");
    host().PlacePicture(stopped, mine, XTFixedRect{0, 0, Fix(50), Fix(100)});
    Update(List({stopped}), true);
    EXPECT_EQ(host().Picture(stopped)->posixPath, mine);

    // Another picture whose order got the same number.
    XTItemID other = Sent("b.tif");
    CV_ProcData r = Record(other);
    r.SetTrackingNumber(UString(id.c_str()));
    Store(other, r);
    Update(List({other}), true);
    EXPECT_EQ(host().Picture(other)->posixPath, PicturePath("b.tif"));
    EXPECT_EQ(Record(other).GetStatus(), kJobProcessing);

    // A finished order whose update the document lost: its kept receipt
    // brings it back while the number cannot have come back, not after.
    XTItemID box = Sent("c.tif");
    fServer->Step();
    const SavedBox saved(box);
    Update(List({box}));
    ASSERT_EQ(Record(box).GetStatus(), kJobDone);
    saved.Reopen();
    Update(List({box}));
    EXPECT_EQ(Record(box).GetStatus(), kJobDone);
    EXPECT_EQ(host().Picture(box)->posixPath, OutFolder() + "/c");
    // The same number and picture for another order: another output name,
    // or another input.
    for (bool output : {true, false}) {
        saved.Reopen();
        CV_ProcData changed = Record(box);
        if (output)
            changed.SetOutputFullPath(UString("other"));
        else
            changed.SetHiResFullPath(UString("Images:other.tif"));
        Store(box, changed);
        Update(List({box}));
        EXPECT_EQ(Record(box).GetStatus(), kJobProcessing) << output;
        EXPECT_EQ(host().Picture(box)->posixPath, PicturePath("c.tif")) << output;
    }
    saved.Reopen();
    const std::string kept = CV_KeptReceipts::Folder() + "/" + Tracking(box).replace(Tracking(box).find('/'), 1, "_");
    const time_t monthAgo = time(nullptr) - 28 * 24 * 3600;
    const struct timespec times[2] = {{monthAgo, 0}, {monthAgo, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, kept.c_str(), times, 0), 0);
    Update(List({box}));
    EXPECT_EQ(Record(box).GetStatus(), kJobProcessing);
    EXPECT_EQ(host().Picture(box)->posixPath, PicturePath("c.tif"));
}

// A host that takes one record and refuses the rest, the put-back included:
// the log says which record was left changed, and no later command strands
// the order, loses the original or gives a picture the other's placement.
TEST_F(UpdateItems, WritesRefusedTwice)
{
    for (bool replace : {false, true}) {
        FixedImportSize();
        prefs().SetReplaceSrcImg(replace);
        const std::string name = replace ? "replaced.tif" : "twice.tif";
        XTItemID box = Sent(name);
        host().Box(box).pictScaleH = host().Box(box).pictScaleV = Fix(0.5);
        const std::string original = PicturePath(name);
        const std::string processed = replace ? original : OutFolder() + "/twice";
        ClearLog();
        fServer->Step();
        auto oneWriteTaken = OneWriteTaken;
        auto other = [&] {
            std::string path;
            Undo(box).GetImageFSpec().GetFullPath(path, 2);
            return path;
        };

        // The update: the undo record taken, the job record refused. The box
        // gets its original back; undo leaves it; the next update applies the
        // receipt.
        oneWriteTaken([&] { Update(List({box})); });
        EXPECT_EQ(Log(),
                  (std::vector<std::string>{"[-5, CV_ActionUpdateItems, 472]", "[-5, CV_ActionUpdateItems, 470]"}));
        EXPECT_EQ(Record(box).GetStatus(), kJobProcessing);
        EXPECT_EQ(host().Picture(box)->posixPath, original);
        EXPECT_EQ(host().Box(box).pictScaleH, Fix(0.5));
        const int putBack = host().Imports(box);
        UndoRedo(List({box}));
        EXPECT_EQ(Record(box).GetStatus(), kJobProcessing);
        EXPECT_EQ(host().Picture(box)->posixPath, original);
        EXPECT_EQ(host().Imports(box), putBack);
        Update(List({box}));
        EXPECT_EQ(Record(box).GetStatus(), kJobDone);
        EXPECT_EQ(host().Picture(box)->posixPath, processed);
        EXPECT_EQ(host().Imports(box), putBack + 1);
        EXPECT_EQ(host().Box(box).pictScaleH, Fix(1));
        EXPECT_EQ(other(), original);
        EXPECT_DOUBLE_EQ(Undo(box).GetOldTransformation().scaleX, 0.5);

        // Undo: the undo record taken, the job record refused. The box keeps
        // the picture swapped in, so that the undo record still names the
        // other; the next swaps give each picture its own placement, and the
        // job record comes to say which picture the box holds.
        oneWriteTaken([&] { UndoRedo(List({box})); });
        EXPECT_EQ(Log(),
                  (std::vector<std::string>{"[-5, CV_ActionUndoRedoItems, 312]", "[-5, CV_ActionUndoRedoItems, 310]"}));
        EXPECT_EQ(host().Picture(box)->posixPath, original);
        EXPECT_EQ(host().Box(box).pictScaleH, Fix(0.5));
        EXPECT_EQ(other(), processed);
        ExpectSwaps(box, original, processed,
                    {{processed, kJobDone, kJobReady, 1.0},
                     {original, kJobReady, kJobDone, 0.5},
                     {processed, kJobDone, kJobReady, 1.0}});
        // The same after a redo whose job record was refused.
        UndoRedo(List({box}));
        oneWriteTaken([&] { UndoRedo(List({box})); });
        EXPECT_EQ(Log().size(), 2u);
        EXPECT_EQ(host().Picture(box)->posixPath, processed);
        EXPECT_EQ(host().Box(box).pictScaleH, Fix(1));
        ExpectSwaps(box, original, processed,
                    {{original, kJobReady, kJobDone, 0.5}, {processed, kJobDone, kJobReady, 1.0}});

        // Adding again: the undo record emptied, the job record refused. The
        // add did not take, and undoes nothing; taken the second time, the
        // picture is ordered again, and undo leaves it in processing until
        // its receipt brings the new output.
        CV_ActionAddItemsParams add;
        add.SetForceAdd(true);
        oneWriteTaken([&] { Run<CV_ActionAddItems>(add, List({box})); });
        EXPECT_EQ(Log(), (std::vector<std::string>{"[-5, CV_ActionAddItems, 131]", "[-5, CV_ActionAddItems, 130]"}));
        EXPECT_EQ(Undo(box).GetStatus(), kJobNone);
        if (Record(box).GetStatus() != kJobReady)
            Run<CV_ActionAddItems>(add, List({box}));
        ASSERT_EQ(Record(box).GetStatus(), kJobReady);
        CV_ActionSendOrdersParams send;
        Run<CV_ActionSendOrders>(send, List({box}));
        ASSERT_EQ(Record(box).GetStatus(), kJobProcessing);
        const int imports = host().Imports(box);
        UndoRedo(List({box}));
        EXPECT_EQ(Record(box).GetStatus(), kJobProcessing);
        EXPECT_EQ(host().Imports(box), imports);
        fServer->Step();
        Update(List({box}));
        EXPECT_EQ(Record(box).GetStatus(), kJobDone);
        EXPECT_EQ(host().Imports(box), imports + 1);
        EXPECT_EQ(Undo(box).GetStatus(), kJobReady);

        // Removing: the undo record emptied, the job record refused. Undo
        // brings nothing back.
        CV_ActionAddItemsParams remove;
        remove.SetRemove(true);
        oneWriteTaken([&] { Run<CV_ActionAddItems>(remove, List({box})); });
        EXPECT_EQ(Log().size(), 2u);
        const int16_t left = Record(box).GetStatus();
        UndoRedo(List({box}));
        EXPECT_EQ(Record(box).GetStatus(), left);
        EXPECT_EQ(host().Imports(box), imports + 1);
        Run<CV_ActionAddItems>(remove, List({box}));
        EXPECT_EQ(Record(box).GetStatus(), kJobRemoved);
        UndoRedo(List({box}));
        EXPECT_EQ(Record(box).GetStatus(), kJobRemoved);
    }
}

// Where the processed picture replaces its source, the box holds the same
// path before and after an update; undo and redo still swap placement and
// status, as where the output has a name of its own.
TEST_F(UpdateItems, UndoAndRedoWhereTheOutputReplacesTheSource)
{
    int n = 0;
    for (bool replace : {false, true}) {
        for (Kept kept : {Kept::kPresent, Kept::kGone, Kept::kRefused}) {
            const std::string what = std::string(replace ? "replaced " : "") + Name(kept);
            prefs().SetReplaceSrcImg(replace);
            const std::string name = Numbered("n", n++);
            XTItemID box = Sent(name, 10, 10);
            host().Box(box).pictScaleH = host().Box(box).pictScaleV = Fix(0.5);
            fServer->Step();
            FixedImportSize();
            UpdateKept(List({box}), kept);
            ASSERT_EQ(Record(box).GetStatus(), kJobDone) << what;
            const std::string original = PicturePath(name);
            const std::string processed = ProcessedOf(name);
            ASSERT_EQ(host().Picture(box)->posixPath, processed) << what;
            ExpectSwaps(box, original, processed,
                        {{original, kJobReady, kJobDone, 0.5},
                         {processed, kJobDone, kJobReady, 1.0},
                         {original, kJobReady, kJobDone, 0.5},
                         {processed, kJobDone, kJobReady, 1.0}});
            host().SetMeasurer(nullptr);
        }
    }
}

// An update whose job record, undo put-back and picture put-back all failed
// leaves the processed picture at 100 % beside a ready undo record: the next
// update stores the job record only, and undo still finds the user's
// placement, also where the box names the same path before and after.
TEST_F(UpdateItems, AnUpdateLeftInTheBoxIsNotImportedAgain)
{
    int n = 0;
    for (bool replace : {false, true}) {
        const std::string what = replace ? "replaced" : "own name";
        prefs().SetReplaceSrcImg(replace);
        const std::string name = Numbered("l", n++);
        XTItemID box = SentAndAnswered(name);
        // The picture put back cannot be measured: its import fails.
        int measured = 0;
        host().SetMeasurer([&measured](const std::string&) {
            return ++measured == 1 ? std::optional<XTFixedRect>(XTFixedRect{0, 0, Fix(50), Fix(100)}) : std::nullopt;
        });
        OneWriteTaken([&] { Update(List({box})); });
        ASSERT_EQ(Log().size(), 3u) << what;
        ASSERT_EQ(Record(box).GetStatus(), kJobProcessing) << what;
        ExpectPlacement(box, false, what);
        FixedImportSize();
        const int imports = host().Imports(box);
        Update(List({box}));
        EXPECT_EQ(Record(box).GetStatus(), kJobDone) << what;
        EXPECT_EQ(host().Imports(box), imports) << what;
        UndoRedo(List({box}));
        EXPECT_EQ(host().Picture(box)->posixPath, PicturePath(name)) << what;
        ExpectPlacement(box, true, what);
        host().SetMeasurer(nullptr);
    }
}

// A swap whose job record the host refused, of a picture done with warning
// and of one whose new order ended in error, each way: the next swaps give
// each picture its own placement.
TEST_F(UpdateItems, HalfWrittenSwapsOfAWarningAndAnError)
{
    struct Row {
        const char* word;  // the answer the box was updated from
        bool redo;         // the half-written swap is a redo
        std::initializer_list<Swap> after;
    };
    const std::string original = "<original>", processed = "<processed>";
    const Row rows[] = {
        {"warning",
         false,
         {{processed, kJobProcessedWarning, kJobReady, 1.0}, {original, kJobReady, kJobProcessedWarning, 0.5}}},
        {"warning", true, {{original, kJobReady, kJobDone, 0.5}, {processed, kJobDone, kJobReady, 1.0}}},
        {"error", true, {{original, kJobError, kJobDone, 0.5}, {processed, kJobDone, kJobError, 1.0}}},
        {"error", false, {{processed, kJobDone, kJobReady, 1.0}, {original, kJobReady, kJobDone, 0.5}}},
    };
    int n = 0;
    for (const Row& r : rows) {
        const std::string what = std::string(r.word) + (r.redo ? " redo" : " undo");
        host().SetMeasurer(nullptr);
        peer::Outcome o;
        o.word = r.word == std::string("warning") ? "warning" : "finish";
        fServer->ScriptNext(o);
        const std::string name = Numbered("w", n++);
        XTItemID box = Sent(name, 10, 10);
        host().Box(box).pictScaleH = host().Box(box).pictScaleV = Fix(0.5);
        fServer->Step();
        FixedImportSize();
        Update(List({box}));
        const std::string processedPath = host().Picture(box)->posixPath;
        if (r.word == std::string("error")) {
            // Undone, ordered again, and the order ended in error: the box
            // holds the original, the undo record the processed picture.
            UndoRedo(List({box}));
            peer::Outcome error;
            error.word = "error";
            fServer->ScriptNext(error);
            CV_ActionSendOrdersParams send;
            Run<CV_ActionSendOrders>(send, List({box}));
            fServer->Step();
            Update(List({box}));
            ASSERT_EQ(Record(box).GetStatus(), kJobError) << what;
            // The redo swaps back to the processed picture first.
            if (!r.redo)
                UndoRedo(List({box}));
        } else if (r.redo) {
            UndoRedo(List({box}));
        }
        OneWriteTaken([&] { UndoRedo(List({box})); });
        ASSERT_EQ(Log().size(), 2u) << what;
        ASSERT_EQ(Record(box).GetStatus(), Undo(box).GetStatus()) << what;
        std::vector<Swap> swaps;
        for (const Swap& s : r.after)
            swaps.push_back({s.picture == original ? PicturePath(name) : processedPath, s.job, s.undo, s.scale});
        for (const Swap& s : swaps)
            ExpectSwaps(box, PicturePath(name), processedPath, {s});
        host().SetMeasurer(nullptr);
    }
}

// An update the document lost (the host quit without saving): the reopened
// box, in processing at its old placement, takes the kept receipt and comes
// back processed at 100 %, unturned and unflipped, with its undo record.
TEST_F(UpdateItems, AKeptReceiptIsAppliedAgainWhereTheOutputReplacesTheSource)
{
    int n = 0;
    for (bool replace : {false, true}) {
        for (const char* word : {"finish", "warning"}) {
            prefs().SetReplaceSrcImg(replace);
            peer::Outcome o;
            o.word = word;
            fServer->ScriptNext(o);
            XTItemID box = Sent(Numbered("k", n++));
            XTBoxRecord& b = host().Box(box);
            b.pictScaleH = b.pictScaleV = Fix(0.5);
            b.pictAngle = Fix(30);
            b.flipH = 1;
            fServer->Step();
            const SavedBox saved(box);
            FixedImportSize();
            Update(List({box}));
            const int16_t done = Record(box).GetStatus();
            ASSERT_NE(done, kJobProcessing) << word;
            const std::string processed = host().Picture(box)->posixPath;

            saved.Reopen();
            int imports = host().Imports(box);
            Update(List({box}));
            const std::string what = std::string(word) + (replace ? " replaced" : "");
            EXPECT_EQ(Record(box).GetStatus(), done) << what;
            EXPECT_EQ(host().Imports(box), imports + 1) << what;
            EXPECT_EQ(host().Picture(box)->posixPath, processed) << what;
            EXPECT_EQ(b.pictScaleH, Fix(1)) << what;
            EXPECT_EQ(b.pictAngle, 0) << what;
            EXPECT_EQ(b.flipH, 0) << what;
            CV_UndoData u = Undo(box);
            EXPECT_EQ(u.GetStatus(), kJobReady) << what;
            EXPECT_DOUBLE_EQ(u.GetOldTransformation().scaleX, 0.5) << what;
            EXPECT_TRUE(u.GetOldTransformation().flipH) << what;
            host().SetMeasurer(nullptr);
        }
    }
}
