/*
 * The whole palette is driven from outside, as a host would do it: it is opened, gets item hits,
 * timer calls and dialog messages, and is closed. The effects are read from the dialog items, the
 * job records in the document, the alerts shown and the place remembered at closing. The palette
 * keeps part of its state in globals, such as whether the log is visible, which tests set or check
 * directly. An answer to an alert has to be queued before the event that brings the alert up.
 */
#include "tests/ui/PaletteFixture.h"

#include "foundation/EPixelType.h"

#include "platform/os/Alerts.h"
#include "tests/pictures/PictureFixtures.h"

using cxhost::DialogItem;
using cxhost::DialogState;
using cxhost::Element;

namespace {

// Nothing is added to the fixture; the class gives these tests a suite name of their own.
class JobPalette : public PaletteFixture {};

}  // namespace

TEST_F(JobPalette, OpeningDeclaresPlacesAndFillsThePalette)
{
    // Set before opening, so the check box must come up ticked and the log filled with the line
    // that was added earlier.
    gLogVisible = true;
    Picture(kJobReady);
    AddLogMessage("first line");
    DialogState& d = OpenPalette();
    EXPECT_EQ(d.resourceID, 20000);
    EXPECT_TRUE(gPaletteShowing);
    for (int16_t item = 1; item <= 4; ++item) {
        EXPECT_EQ(d.Item(item).kind, DialogItem::kStaticText);
        EXPECT_EQ(d.Item(item).declared, std::vector<int64_t>{1});
        // The column titles are ten apart: items 1 to 4 show the texts 470, 480, 490 and 500.
        EXPECT_EQ(d.Item(item).text, Localized(int16_t(460 + 10 * item)));
    }
    EXPECT_EQ(d.Item(5).declared, (std::vector<int64_t>{0xC000000B, 0, 0}));
    EXPECT_EQ(d.Item(6).declared, (std::vector<int64_t>{0xC000000A, 0, 0}));
    EXPECT_EQ(d.Item(7).kind, DialogItem::kButton);
    EXPECT_EQ(d.Item(7).declared, std::vector<int64_t>{2});
    EXPECT_EQ(d.Item(7).title, Localized(510));
    EXPECT_EQ(d.Item(7).value, 1);
    EXPECT_EQ(d.Item(5).setup, (std::vector<int32_t>{-2, 3, 0}));
    for (int16_t item = 8; item <= 10; ++item) {
        const DialogItem& b = d.Item(item);
        EXPECT_EQ(b.declared, (std::vector<int64_t>{0, 138, 0}));
        ASSERT_EQ(b.content.size(), 1u);
        EXPECT_EQ(b.content[0].kind, Element::kResourceID);
        // Each picture button has its own resource: items 8, 9 and 10 use 134, 135 and 136.
        EXPECT_EQ(b.content[0].resourceID, 126 + item);
        EXPECT_EQ(b.content[0].tag, 0x30000000u);
        EXPECT_EQ(b.contentValue, 0x42);
    }
    EXPECT_EQ(d.timerPeriod, 500);
    EXPECT_NE(d.timer, 0);
    EXPECT_EQ(d.Item(5).rows.size(), 1u);
    ASSERT_EQ(d.Item(6).rows.size(), 1u);
    EXPECT_EQ(d.Item(6).rows[0].content[0].text, "first line");
}

TEST_F(JobPalette, SavedPlace)
{
    struct Case {
        int16_t top, left;
        bool applied;
    };
    // One saved coordinate is enough for the place to be used. The other one is then taken as it
    // is, marker value included; the host chooses the place when both are missing.
    const Case cases[] = {
        {kNoSavedPlace, kNoSavedPlace, false}, {40, kNoSavedPlace, true}, {kNoSavedPlace, 50, true}, {40, 50, true}};
    for (const Case& c : cases) {
        // The order is top, left, width, height. It is set anew for each case because closing the
        // palette stores its current place over it.
        SetPaletteLocation({c.top, c.left, 200, 300});
        DialogState& d = OpenPalette();
        if (c.applied) {
            EXPECT_EQ(d.bounds.top, c.top);
            EXPECT_EQ(d.bounds.left, c.left);
            // With top 40 and height 300 the bottom is 340. The cast keeps the sum in the 16 bits
            // of a coordinate, also when the marker value is part of it.
            EXPECT_EQ(d.bounds.bottom, int16_t(c.top + 300));
            EXPECT_EQ(d.bounds.right, int16_t(c.left + 200));
        } else {
            EXPECT_EQ(d.bounds.top, 100);  // where the host puts it
        }
        host().CloseDialog(d.id);
        EXPECT_FALSE(gPaletteShowing);
        PaletteLocation loc = GetPaletteLocation();
        EXPECT_EQ(loc.top, d.bounds.top);
        EXPECT_EQ(loc.width, int16_t(d.bounds.right - d.bounds.left));
    }
}

TEST_F(JobPalette, WithoutALocationTheHostPlacesThePalette)
{
    // Opened directly through the host's table with a null location, and the ID goes into the
    // palette's global. The palette must take a missing location as leave to stay where the host
    // put it.
    ASSERT_EQ(XTHost().dialogs->openPalette(xtfloatexamplewapcbcode, nullptr, &gPaletteDialogID), 0);
    DialogState* d = host().Dialog(gPaletteDialogID);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->bounds.top, 100);
    EXPECT_GT(d->bounds.bottom, d->bounds.top);
    host().CloseDialog(d->id);
}

TEST_F(JobPalette, LogCheckBoxLaysOutAndSetsTheButtons)
{
    XTItemID ready = Picture(kJobReady);
    (void)ready;
    DialogState& d = OpenPalette();
    // Item rectangles count from the palette's own corner, so the bounds are moved to 0, 0 before
    // they are compared.
    const Rect content{0, 0, int16_t(d.bounds.bottom - d.bounds.top), int16_t(d.bounds.right - d.bounds.left)};
    // The box is ticked first and the hit sent second, because the palette goes by the state of
    // the box when the hit arrives.
    host().SetCheckBox(d.id, 7, 1);
    host().ItemHit(d.id, 7, 1);
    EXPECT_TRUE(gLogVisible);
    EXPECT_EQ(d.Item(6).state, kXTItemEnabled);
    EXPECT_EQ(d.Item(5).rect.bottom, content.bottom - 150);
    EXPECT_EQ(d.Item(6).rect.top, content.bottom - 150 + 2);
    // Clearing the log goes with the log being visible, while the buttons of items 9 and 10 go
    // with a selection in the list.
    EXPECT_EQ(d.Item(8).state, kXTItemEnabled);
    EXPECT_EQ(d.Item(9).state, kXTItemDisabled);  // nothing selected
    ASSERT_FALSE(d.invalidated.empty());
    EXPECT_EQ(d.invalidated.back().bottom, content.bottom);

    size_t invalidations = d.invalidated.size();
    host().SetCheckBox(d.id, 7, 0);
    host().ItemHit(d.id, 7, 1);
    EXPECT_FALSE(gLogVisible);
    EXPECT_EQ(d.Item(6).state, kXTItemHidden);
    EXPECT_EQ(d.Item(5).rect.bottom, content.bottom - 21);
    EXPECT_EQ(d.Item(8).state, kXTItemDisabled);
    // Hiding the log asks for no further redraw of the palette, whereas showing it does.
    EXPECT_EQ(d.invalidated.size(), invalidations);

    // A selection enables send and remove.
    Select({0});
    EXPECT_EQ(host().ItemHit(d.id, 5, 21), 1);
    EXPECT_EQ(d.Item(9).state, kXTItemEnabled);
    EXPECT_EQ(d.Item(10).state, kXTItemEnabled);
    // Another event on the list, a selection in the log and an unknown item are all answered with
    // 0, that is, not handled.
    EXPECT_EQ(host().ItemHit(d.id, 5, 3), 0);
    EXPECT_EQ(host().ItemHit(d.id, 6, 21), 0);
    EXPECT_EQ(host().ItemHit(d.id, 11, 1), 0);
}

TEST_F(JobPalette, ButtonsActOnPressOnly)
{
    XTItemID a = Picture(kJobReady);
    XTItemID b = Picture(kJobReady);
    gLogVisible = true;
    AddLogMessage("a line");
    DialogState& d = OpenPalette();
    Select({1});
    // A button sends other events than the press, which is 1. None of these may clear the log or
    // take the selected picture out of the job.
    for (int32_t sub : {0, 21, 22}) {
        host().ItemHit(d.id, 8, sub);
        host().ItemHit(d.id, 10, sub);
    }
    EXPECT_EQ(GetNumLogLines(), 1);
    EXPECT_EQ(Rows(), (std::vector<XTItemID>{a, b}));

    host().ItemHit(d.id, 10, 1);
    // Removing marks the record and rebuilds the list. The picture itself stays in the document,
    // so its record can still be read.
    EXPECT_EQ(ReadRecord(b).GetStatus(), kJobRemoved);
    EXPECT_EQ(Rows(), std::vector<XTItemID>{a});
    host().ItemHit(d.id, 8, 1);
    EXPECT_EQ(GetNumLogLines(), 0);
    EXPECT_TRUE(d.Item(6).rows.empty());
}

TEST_F(JobPalette, DoubleClickOffersToReaddProcessedPictures)
{
    struct Case {
        const char* what;
        std::vector<int16_t> statuses;
        int16_t message;  // 0: no alert
    };
    // A processed picture brings up the question, and one with an error changes its text from 670
    // to 690. Ready pictures don't count, so a selection of nothing else asks no question.
    const Case cases[] = {
        {"ready only", {kJobReady, kJobReadyWarning}, 0},
        {"done only", {kJobDone, kJobProcessedWarning, kJobReady}, 670},
        {"done and error", {kJobDone, kJobError}, 690},
    };
    for (const Case& c : cases) {
        // Each case starts with an empty host, so the document has to be made again before
        // pictures can be added.
        host().Reset();
        fDoc = host().NewDocument();
        host().AddSpread(fDoc);
        std::vector<XTItemID> ids;
        std::vector<int32_t> rows;
        for (int16_t s : c.statuses) {
            ids.push_back(Picture(s));
            rows.push_back(int32_t(rows.size()));
        }
        DialogState& d = OpenPalette();
        Select(rows);
        ClearShownAlerts();
        // Queued for each case, although the first one shows no alert. The unused answer is
        // cleared at the end of the loop so that it can't answer the next case.
        QueueAlertAnswer(kAlertCancelButton);
        size_t runs = host().ModalRuns().size();
        EXPECT_EQ(host().ItemHit(d.id, 5, 22), 1) << c.what;
        if (c.message) {
            ASSERT_EQ(ShownAlerts().size(), 1u) << c.what;
            EXPECT_EQ(ShownAlerts()[0].type, AlertType::Note);
            EXPECT_EQ(ShownAlerts()[0].message, Localized(c.message));
            EXPECT_EQ(ShownAlerts()[0].defaultText, Localized(10));
            EXPECT_EQ(ShownAlerts()[0].cancelText, Localized(20));
        } else {
            EXPECT_TRUE(ShownAlerts().empty()) << c.what;
        }
        // Cancel must leave the records as they were, including those of the ready pictures.
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(ReadRecord(ids[i]).GetStatus(), c.statuses[i]) << c.what;
        // The edit action ran on the whole selection: one dialog per colour
        // model of its ready pictures.
        bool anyReady = std::count(c.statuses.begin(), c.statuses.end(), kJobReady) +
                std::count(c.statuses.begin(), c.statuses.end(), kJobReadyWarning) >
            0;
        // Cancelling the question doesn't stop the editing. In the second case the one ready
        // picture still gets its dialog; in the third none is ready and no dialog opens.
        EXPECT_EQ(host().ModalRuns().size(), runs + (anyReady ? 1 : 0)) << c.what;
        if (anyReady) {
            EXPECT_EQ(host().ModalRuns().back().callbackCode, xtImageOptionsWAPCBcode);
        }
        host().CloseDialog(d.id);
        ClearAlertAnswers();
    }
}

TEST_F(JobPalette, AcceptedReaddGivesProcessedPicturesNewRecordsFromTheirFiles)
{
    TempDir pictures;
    TIFFFixture tiff;
    tiff.xResolution = 300;
    tiff.unit = 2;
    std::string file = MakeTIFF(pictures, "placed.tif", tiff);
    // Both records say CMYK while the file is read as RGB. The RGB found afterwards can therefore
    // come from the file alone and not from the old record.
    XTItemID done = Picture(kJobDone, 1, kModelCMYK, 20);
    XTItemID error = Picture(kJobError, 1, kModelCMYK, 20);
    for (XTItemID id : {done, error}) {
        host().PlacePicture(id, file, XTFixedRect{0, 0, cxhost::Fix(2), cxhost::Fix(4)});
        CV_ProcData record = ReadRecord(id);
        // A tracking number belongs to the finished job; the new record must start without one.
        record.SetTrackingNumber(UString("client/123"));
        WriteRecord(id, record);
    }
    DialogState& d = OpenPalette();
    Select({0, 1});
    QueueAlertAnswer(kAlertDefaultButton);
    EXPECT_EQ(host().ItemHit(d.id, 5, 22), 1);
    // One question covers both pictures, although one is done and the other has an error.
    ASSERT_EQ(ShownAlerts().size(), 1u);
    for (XTItemID id : {done, error}) {
        CV_ProcData record = ReadRecord(id);
        EXPECT_EQ(record.GetStatus(), kJobReady);
        EXPECT_EQ(record.GetImageColorSpace(), kModelRGB);
        EXPECT_EQ(record.GetTrackingNumber().GetStrlen(), 0u);
    }
    // The pictures, now ready, are edited in one dialog.
    ASSERT_EQ(host().ModalRuns().size(), 1u);
    EXPECT_EQ(host().ModalRuns()[0].callbackCode, xtImageOptionsWAPCBcode);
}

TEST_F(JobPalette, DoubleClickWithoutSelection)
{
    Picture(kJobDone);
    DialogState& d = OpenPalette();
    // The double click counts as handled, but the processed picture is not selected, so there is
    // nothing to ask or to edit.
    EXPECT_EQ(host().ItemHit(d.id, 5, 22), 1);
    EXPECT_TRUE(ShownAlerts().empty());
    EXPECT_TRUE(host().ModalRuns().empty());
}

TEST_F(JobPalette, TimerWaitsForTheImportToEnd)
{
    DialogState& d = OpenPalette();
    int refreshes = d.Item(5).refreshes;
    // A new front document makes the periodic task rebuild the list.
    XTDocID other = host().NewDocument();
    host().AddSpread(other);
    host().SetCurrentDocument(other);
    // While this flag is set, the timer call is answered with 1 but must not rebuild the list,
    // even though the front document has changed.
    gImportFileDialogShowing = true;
    EXPECT_EQ(host().FirePaletteTimer(), 1);
    EXPECT_EQ(d.Item(5).refreshes, refreshes);
    // This message ends the wait by clearing the flag. The change of document is still pending, so
    // the next timer call rebuilds the list.
    EXPECT_EQ(host().SendDialogMessage(d.id, 0x08000007), 0);
    EXPECT_FALSE(gImportFileDialogShowing);
    host().FirePaletteTimer();
    EXPECT_GT(d.Item(5).refreshes, refreshes);
}

TEST_F(JobPalette, SizeChangesAndTheRememberedPlace)
{
    DialogState& d = OpenPalette();
    const Rect before = d.bounds;
    int16_t minimum[2] = {0, 0};
    // The palette writes its minimum size through the pointer passed as the parameter, which is
    // why the array goes in as an integer.
    EXPECT_EQ(host().SendDialogMessage(d.id, 13, 0, reinterpret_cast<intptr_t>(minimum)), 1);
    EXPECT_EQ(minimum[0], 90);
    EXPECT_EQ(minimum[1], 120);
    // The new height is 50, below the minimum of 90. The palette records the collapse and keeps
    // the bounds from before it as the user's own.
    d.bounds = Rect{100, 100, 150, 250};  // collapsed by the host
    EXPECT_EQ(host().SendDialogMessage(d.id, 16), 1);
    EXPECT_EQ(gPaletteZoomedOut, 1);
    EXPECT_EQ(gPaletteUserRect.bottom, before.bottom);

    // Closed while the host reports the palette showing: the place before
    // the collapse is kept.
    host().SetAppStateFlag(true);
    host().CloseDialog(d.id);
    EXPECT_TRUE(gPaletteShowing);
    PaletteLocation loc = GetPaletteLocation();
    // The height stored is that of the user's rectangle, not the 50 of the collapsed palette.
    EXPECT_EQ(loc.height, before.bottom - before.top);

    // Reopened while still collapsed: the first resize restores the place.
    host().SetAppStateFlag(false);
    DialogState& again = OpenPalette();
    again.bounds = Rect{100, 100, 150, 250};
    // The collapsed state outlives the closing. The first size message after reopening puts the
    // old bounds back and is answered with 0, not 1.
    EXPECT_EQ(host().SendDialogMessage(again.id, 16), 0);
    EXPECT_EQ(again.bounds.bottom, before.bottom);

    // A change made by dragging is no collapse; the current bounds are kept.
    host().SendDialogMessage(again.id, 13, 0, reinterpret_cast<intptr_t>(minimum));
    // Message 14 comes between 13 and 16 this time. That marks the change as the user's, so the
    // new bounds stay and the collapsed state ends.
    EXPECT_EQ(host().SendDialogMessage(again.id, 14), 0);
    again.bounds = Rect{100, 100, 500, 400};
    EXPECT_EQ(host().SendDialogMessage(again.id, 16), 1);
    EXPECT_EQ(gPaletteZoomedOut, 0);
    host().CloseDialog(again.id);
    // 500 - 100 = 400: the dragged size is what is remembered now.
    EXPECT_EQ(GetPaletteLocation().height, 400);
}
