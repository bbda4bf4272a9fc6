#pragma once
// A user's job from start to end: the plug-in in the stand-in host with its
// palette showing, a document of picture boxes on the volume "Images" and
// the stand-in image server, driven through the menu, the palette, the
// alerts and the modal dialogs only.

#include "tests/shell/ShellFixture.h"

#include "jobs/CV_UndoDataAccessor.h"
#include "jobs/ProcessCodes.h"
#include "tests/actions/SavedDocument.h"

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <functional>
#include <utility>

class JobFlowTest : public PaletteShellTest {
protected:
    // Menu positions, from 1.
    enum : int16_t {
        kAddSelected = 2,
        kEdit = 3,
        kRemove = 4,
        kAddDocument = 5,
        kSend = 8,
        kSendSelected = 9,
        kUpdate = 10,
        kSwap = 11,
    };
    // Palette items.
    static constexpr int16_t kJobList = 5, kLogList = 6, kSendButton = 9, kRemoveButton = 10;

    using Strings = std::vector<std::string>;

    // Loads the plug-in with the palette showing.
    void Start()
    {
        ASSERT_EQ(Load(), 0);
        ASSERT_NE(host().Palette(), nullptr);
    }
    XTDialogID PaletteID() { return host().Palette()->id; }

    // A box on a spread holding the picture file at path, placed at its own
    // size inside a box of 60 x 40 points.
    XTItemID BoxWith(const std::string& path, int16_t spread = 1)
    {
        return Fill(host().AddItem(fDoc, spread, cxhost::kPictureBox), path);
    }
    XTItemID Fill(XTItemID id, const std::string& path)
    {
        host().Box(id).bounds = XTFixedRect{0, 0, cxhost::Fix(40), cxhost::Fix(60)};
        auto bounds = cxhost::StandInHost::MeasureFile(path);
        host().PlacePicture(id, path, bounds ? *bounds : XTFixedRect{0, 0, cxhost::Fix(40), cxhost::Fix(60)});
        return id;
    }
    static void WriteText(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }

    // "Add Document Pictures to Job…", all of them.
    void AddDocument()
    {
        QueueAlertAnswer(kAlertDefaultButton);
        ASSERT_EQ(host().ChooseMenuItem(kAddDocument), 1);
    }
    // Sends, lets the server answer, updates.
    void SendAnswerUpdate()
    {
        ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
        fServer->Step();
        fServer->Step();
        ASSERT_EQ(host().ChooseMenuItem(kUpdate), 1);
    }

    // The texts of a palette list's rows, pieces joined by " | ".
    Strings Rows(int16_t item)
    {
        Strings out;
        for (const auto& row : host().Palette()->Item(item).rows) {
            std::string text;
            for (const auto& e : row.content)
                if (e.kind == cxhost::Element::kText && !e.text.empty())
                    text += (text.empty() ? "" : " | ") + e.text;
            out.push_back(text);
        }
        return out;
    }
    // The output names the job list shows, in order.
    Strings ListedNames()
    {
        Strings out;
        for (const auto& row : host().Palette()->Item(kJobList).rows) {
            int texts = 0;
            for (const auto& e : row.content)
                if (e.kind == cxhost::Element::kText && ++texts == 2)
                    out.push_back(e.text);
        }
        return out;
    }
    bool LogHas(const std::string& part)
    {
        for (const auto& line : Rows(kLogList))
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    // The process requests the server took, in arrival order.
    std::vector<peer::Request> Orders()
    {
        fServer->Step();
        std::vector<peer::Request> out;
        for (const auto& r : fServer->Requests())
            if (r.kind == "PROCESS")
                out.push_back(r);
        return out;
    }
    static std::string InputName(const peer::Request& r)
    {
        const std::string& in = r.fields.at("PATHIN");
        return in.substr(in.find_last_of(":/") + 1);
    }
    // The file names of the PATHIN lines of the orders.
    Strings OrderedInputs()
    {
        Strings out;
        for (const auto& r : Orders())
            out.push_back(InputName(r));
        return out;
    }

    static CV_ProcData Record(XTItemID id)
    {
        CV_ProcData r;
        EXPECT_EQ(CV_DataAccessor(CV_PageItemRef(id)).ReadData(r), 0);
        return r;
    }
    static std::string Text(const UString& s) { return s.GetBuffer() ? s.GetBuffer() : ""; }
    std::string PicturePath(XTItemID id)
    {
        const cxhost::PictureState* p = host().Picture(id);
        return p ? p->posixPath : std::string();
    }
    static void SetFileTime(const std::string& path, time_t t)
    {
        struct utimbuf times {
            t, t
        };
        ASSERT_EQ(::utime(path.c_str(), &times), 0);
    }

    static CV_UndoData UndoOf(XTItemID id)
    {
        CV_UndoData u;
        EXPECT_EQ(CV_UndoDataAccessor(CV_PageItemRef(id)).ReadData(u), 0);
        return u;
    }
    // Places the picture of a box at half scale, turned 30 degrees and
    // flipped.
    void TurnAndFlip(XTItemID box)
    {
        XTBoxRecord& b = host().Box(box);
        b.pictScaleH = b.pictScaleV = cxhost::Fix(0.5);
        b.pictAngle = cxhost::Fix(30);
        b.flipH = 1;
    }
    void ExpectPlacement(XTItemID box, bool turned, const std::string& what)
    {
        const XTBoxRecord& b = host().Box(box);
        EXPECT_EQ(b.pictScaleH, turned ? cxhost::Fix(0.5) : kXTFixedOne) << what;
        EXPECT_EQ(b.pictAngle, turned ? cxhost::Fix(30) : 0) << what;
        EXPECT_EQ(b.flipH, turned ? 1 : 0) << what;
    }
    // The road of the document's one picture, placed by TurnAndFlip: added,
    // sent, answered and updated; the update lost by a quit without saving
    // and brought back from the kept receipt; then undone and redone twice,
    // each picture with its own placement and status.
    void RoadThroughAQuitWithoutSaving(XTItemID box, const std::string& original)
    {
        Start();
        AddDocument();
        ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
        fServer->Step();
        fServer->Step();
        SavedDocument saved(fDoc, {box});
        saved.Stop();
        ASSERT_EQ(host().ChooseMenuItem(kUpdate), 1);
        ASSERT_EQ(Record(box).GetStatus(), kJobDone);
        const std::string processed = PicturePath(box);
        ExpectPlacement(box, false, "updated");
        host().UnloadPlugin();

        saved.Reopen();
        ASSERT_EQ(Record(box).GetStatus(), kJobProcessing);
        ExpectPlacement(box, true, "reopened");
        Start();
        ASSERT_EQ(host().ChooseMenuItem(kUpdate), 1);
        EXPECT_EQ(Record(box).GetStatus(), kJobDone);
        EXPECT_EQ(UndoOf(box).GetStatus(), kJobReady);
        EXPECT_EQ(PicturePath(box), processed);
        ExpectPlacement(box, false, "updated again");
        for (int i = 0; i < 2; ++i) {
            host().SelectRows(PaletteID(), kJobList, {0});
            ASSERT_EQ(host().ChooseMenuItem(kSwap), 1);
            EXPECT_EQ(PicturePath(box), original);
            EXPECT_EQ(Record(box).GetStatus(), kJobReady);
            ExpectPlacement(box, true, "undone");
            host().SelectRows(PaletteID(), kJobList, {0});
            ASSERT_EQ(host().ChooseMenuItem(kSwap), 1);
            EXPECT_EQ(PicturePath(box), processed);
            EXPECT_EQ(Record(box).GetStatus(), kJobDone);
            ExpectPlacement(box, false, "redone");
        }
        EXPECT_TRUE(fServer->Violations().empty());
    }

    // One box's state after a step of a road.
    struct BoxState {
        std::string picture;
        bool user;  // at the user's placement, else at the update's
        int16_t job, undo;
    };
    void ExpectBox(XTItemID box, const BoxState& s, const std::string& what)
    {
        EXPECT_EQ(PicturePath(box), s.picture) << what;
        ExpectPlacement(box, s.user, what);
        EXPECT_EQ(Record(box).GetStatus(), s.job) << what;
        EXPECT_EQ(UndoOf(box).GetStatus(), s.undo) << what;
    }
    // The road of the document's one picture, placed by TurnAndFlip, that
    // the server's operator stopped: updated, undone, ordered again, that
    // order ended in error, updated, then undone twice. `answer` is how the
    // server answers besides its word. After every step the periodic update
    // runs, and the box is as `states` says, one per step; the server took
    // each order once. The preferences are written with the automatic
    // update on.
    void RoadOfAStoppedPicture(XTItemID box, const peer::Outcome& answer, const std::vector<BoxState>& states)
    {
        peer::Outcome stop = answer, error = answer;
        stop.word = "stop";
        stop.message = "stopped by the operator";
        error.word = "error";
        error.message = "output exists";
        fServer->ScriptNext(stop);
        fServer->ScriptNext(error);
        fPrefs.SetUpdateBoxesAutomatically(true);
        fPrefs.SetUpdateTimeOut(1);
        WritePrefs(fPrefs);
        Start();
        AddDocument();
        uint32_t ticks = 1000;
        auto swap = [&] {
            host().SelectRows(PaletteID(), kJobList, {0});
            ASSERT_EQ(host().ChooseMenuItem(kSwap), 1);
        };
        const std::pair<const char*, std::function<void()>> steps[] = {
            {"stop", [&] { SendAnswerUpdate(); }},
            {"undo", swap},
            {"send", [&] { ASSERT_EQ(host().ChooseMenuItem(kSend), 1); }},
            {"error",
             [&] {
                 fServer->Step();
                 fServer->Step();
                 ASSERT_EQ(host().ChooseMenuItem(kUpdate), 1);
             }},
            {"undo again", swap},
            {"undo once more", swap},
        };
        ASSERT_EQ(states.size(), std::size(steps));
        for (size_t i = 0; i < states.size(); ++i) {
            steps[i].second();
            const int imports = host().Imports(box);
            HoldTickCount(ticks += 100000);
            ASSERT_EQ(host().FirePaletteTimer(), 1);
            EXPECT_EQ(host().Imports(box), imports) << steps[i].first;
            ExpectBox(box, states[i], steps[i].first);
        }
        // Each order once: the second only where the undo made the job
        // ready again.
        const Strings inputs = OrderedInputs();
        EXPECT_EQ(inputs.size(), states[1].job == kJobReady ? 2u : 1u);
        EXPECT_EQ(std::count(inputs.begin(), inputs.end(), inputs.front()), std::ptrdiff_t(inputs.size()));
        EXPECT_TRUE(fServer->Violations().empty());
    }
};
