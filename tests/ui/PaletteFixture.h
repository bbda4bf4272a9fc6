#pragma once
// The stand-in host handed to the XTension with the palette's and the
// dialogs' callbacks registered as set-up would, the shell's globals as at
// activation, a home of its own for the preferences folder, and helpers that
// put pictures with job records into a document.

#include "jobs/CV_DataAccessor.h"
#include "jobs/CV_ProcData.h"
#include "jobs/LogMessages.h"
#include "jobs/XTHost.h"
#include "platform/host/StandInHost.h"
#include "platform/os/IconServices.h"
#include "prefs/CV_Xpress.h"
#include "prefs/CorvenPrefsData.h"
#include "shell/XTShell.h"
#include "tests/ui/UiFixture.h"
#include "ui/ImageOptionsDialog.h"
#include "ui/JobList.h"
#include "ui/JobPalette.h"
#include "ui/PreferencesDialog.h"
#include "ui/CV_InstallUI.h"

#include <cstring>

class PaletteFixture : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        host().Reset();
        host().ResetUI();
        XTSetHostServices(host().Services());
        SetUserHomeRoot(Dir("home").c_str());
        FSRef prefsFolder{};
        ASSERT_EQ(FindUserFolder(kPreferencesFolderType, true, &prefsFolder), noErr);
        CorvenPrefsData::ForgetPrefsFolder();
        delete CV_Xpress::SInstance;
        CV_Xpress::SInstance = nullptr;
        CV_InstallUI();
        xtfloatexamplewapcbcode = host().AddCallback(0, floatexamplewap);
        xtPreferencesWAPCBcode = host().AddCallback(0, preferenceswap);
        xtImageOptionsWAPCBcode = host().AddCallback(0, WAPImageOptions);
        gMyXtResFnum = fRes;
        gFullVersion = 0x06000000;
        gPaletteShowing = gLogVisible = gImportFileDialogShowing = gPaletteNeedUpdate = false;
        gUpdateAutomatically = gAutoAddImages = gImportedNewImage = false;
        gPaletteZoomedOut = 0;
        gPaletteUserRect = Rect{};
        gPaletteDialogID = 0;
        gPaletteLocHndl = NewHandle(kPaletteLocSize);
        SetPaletteLocation({kNoSavedPlace, kNoSavedPlace, 0, 0});
        ClearLog();
        fDoc = host().NewDocument();
        host().AddSpread(fDoc);
        host().SetCurrentDocument(fDoc);
    }
    void TearDown() override
    {
        if (cxhost::DialogState* p = host().Palette())
            host().CloseDialog(p->id);
        FreeJobListTable();
        host().ResetUI();
        DisposeHandle(gPaletteLocHndl);
        gPaletteLocHndl = nullptr;
        delete CV_Xpress::SInstance;
        CV_Xpress::SInstance = nullptr;
        CorvenPrefsData::ForgetPrefsFolder();
        SetUserHomeRoot(nullptr);
        ForgetBundles();
        ClearLog();
        EXPECT_EQ(LiveIconRefs(), 0);
        EXPECT_EQ(host().LiveStrings(), 0);
        host().Reset();
        XTSetHostServices(nullptr);
        UiFixture::TearDown();
    }

    static cxhost::StandInHost& host() { return cxhost::StandInHost::Get(); }

    // Opens the palette as the shell does; its dialog.
    cxhost::DialogState& OpenPalette()
    {
        EXPECT_EQ(XTHost().dialogs->openPalette(xtfloatexamplewapcbcode, gPaletteLocHndl, &gPaletteDialogID), 0);
        cxhost::DialogState* d = host().Dialog(gPaletteDialogID);
        EXPECT_NE(d, nullptr);
        return *d;
    }
    // The palette made the host's current dialog, as the shell does before
    // it calls the list operations.
    struct PaletteCurrent {
        XTDialogID previous = 0;
        PaletteCurrent() { EXPECT_EQ(XTHost().dialogs->makeCurrent(gPaletteDialogID, &previous), 0); }
        ~PaletteCurrent() { XTHost().dialogs->restoreCurrent(previous); }
    };
    cxhost::DialogItem& Item(int16_t item) { return host().Dialog(gPaletteDialogID)->Item(item); }

    // A picture box on page `page` with a job record, or without one when
    // status is 0.
    XTItemID Picture(int16_t status, int16_t page = 1, int32_t model = 1, int16_t option = 10,
                     const std::string& output = "out.tif")
    {
        XTItemID id = host().AddItem(fDoc, 1, cxhost::kPictureBox);
        host().SetPageInfo(id, XTPageInfo{page, page, 0});
        host().SetContentKind(id, kXTContentPicture);
        if (status) {
            CV_ProcData record;
            record.SetStatus(status);
            record.SetImageColorSpace(model);
            record.SetProcessingOption(option);
            record.SetOutputFullPath(UString(output.c_str()));
            WriteRecord(id, record);
        }
        return id;
    }
    static void WriteRecord(XTItemID id, const CV_ProcData& record)
    {
        EXPECT_EQ(CV_DataAccessor(CV_PageItemRef(id)).WriteData(record), 0);
    }
    static CV_ProcData ReadRecord(XTItemID id)
    {
        CV_ProcData record;
        EXPECT_EQ(CV_DataAccessor(CV_PageItemRef(id)).ReadData(record), 0);
        return record;
    }

    // The items shown in the picture list, row by row.
    std::vector<XTItemID> Rows()
    {
        std::vector<XTItemID> ids;
        for (int32_t r = 0; r < int32_t(Item(5).rows.size()); ++r)
            ids.push_back(r < gTabBoxSize ? gTabBox[r] : 0);
        return ids;
    }
    void Select(const std::vector<int32_t>& rows) { host().SelectRows(gPaletteDialogID, 5, rows); }

    XTDocID fDoc = -1;
};
