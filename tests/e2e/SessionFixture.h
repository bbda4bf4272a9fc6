#pragma once
// Whole sessions with the plug-in: it is loaded into the stand-in host with a
// home folder of its own, pictures on a volume "Images", stand-in image
// servers in the home folder, and the user's answers to alerts, file dialogs
// and modal dialogs scripted. Results are looked at where the user or the
// server would see them.

#include "jobs/CV_DataAccessor.h"
#include "jobs/CV_ProcData.h"
#include "jobs/XTHost.h"
#include "platform/host/StandInHost.h"
#include "platform/os/Alerts.h"
#include "platform/os/Events.h"
#include "platform/os/Files.h"
#include "platform/os/NavServices.h"
#include "platform/os/QuickDraw.h"
#include "prefs/CorvenPrefsData.h"
#include "prefs/CorvenPrefsFile.h"
#include "tests/peer/PeerServer.h"
#include "tests/shell/JobRecordProbe.h"
#include "tests/shell/PluginHostSetup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

namespace session {

// Menu positions, from 1.
enum Menu : int16_t {
    kShowPalette = 1,
    kAddSelected = 2,
    kEdit = 3,
    kAddDocument = 5,
    kSend = 8,
    kUpdate = 10,
    kPreferences = 13,
};

// Mac key codes of the function keys.
enum : uint8_t { kF1 = 0x7A, kF2 = 0x78, kF3 = 0x63, kF4 = 0x76, kF5 = 0x60 };

// Items of the preferences dialog.
enum : int16_t {
    kPrefsSaveSet = 3,
    kPrefsLoadSet = 4,
    kPrefsChooseServer = 12,
    kPrefsServerPath = 13,
    kPrefsResolution = 18,
    kPrefsChooseDest = 20,
    kPrefsAutoAdd = 26,
    kPrefsAutoUpdate = 27,
    kPrefsTimeOut = 30,
    kPrefsSetsInOptions = 42,
};

// Items of the palette and of the image-options dialog.
enum : int16_t { kPaletteList = 5, kPaletteLog = 6, kPaletteShowLog = 7, kOptionsSet = 4 };

class SessionTest : public ::testing::Test, public JobRecordProbe {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(BeginPluginHost("/tmp/session-XXXXXX", fHome, fPrefsFolder));
        fPrefsFile = fPrefsFolder + "/" + CorvenPrefsData::kPrefsFileName;
        fImages = fHome + "/images";
        std::filesystem::create_directories(fImages);
        VolumeResetTable();
        ASSERT_EQ(VolumeMount("Images", fImages.c_str()), noErr);
        fDoc = host().NewDocument();
        host().AddSpread(fDoc);
        host().SetCurrentDocument(fDoc);
    }
    void TearDown() override
    {
        host().UnloadPlugin();
        EndPluginHost();
        fServers.clear();
        std::filesystem::remove_all(fHome);
    }

    static cxhost::StandInHost& host() { return cxhost::StandInHost::Get(); }
    int32_t Load() { return host().LoadPlugin(CX_PLUGIN_FILE, CX_RESOURCE_FILE); }

    // A folder of the pictures' volume, made when missing.
    std::string Folder(const std::string& name)
    {
        std::string p = fImages + "/" + name;
        std::filesystem::create_directories(p);
        return p;
    }

    // An installed server in the home folder, knowing the pictures' volume.
    peer::Server& Server(const std::string& name, const peer::InstallOptions& options = {})
    {
        auto& s = fServers[name];
        s = std::make_unique<peer::Server>(fHome + "/" + name);
        s->Install(options);
        s->MapVolume("Images", fImages);
        return *s;
    }

    // Preferences that name a server and a destination folder.
    CorvenPrefsData PrefsFor(const peer::Server& server, const std::string& dest, bool paletteShowing = true)
    {
        CorvenPrefsData p;
        UFileSpec program, out;
        EXPECT_EQ(program.SetFullPath(server.ProgramPath().c_str()), 0);
        EXPECT_EQ(out.SetFullPath(dest.c_str()), 0);
        UServerAddress address;
        address.SetFileSpec(&program);
        p.SetServerAddress(address);
        p.SetimTraitDestRep(out);
        p.SetPaletteVisible(paletteShowing);
        p.SetPaletteTop(40);
        p.SetPaletteLeft(50);
        p.SetPaletteBottom(340);
        p.SetPaletteRight(250);
        return p;
    }
    void WritePrefs(CorvenPrefsData prefs)
    {
        ASSERT_EQ(CorvenWritePrefsFile(prefs, fPrefsFile.c_str(), kPrefsFileType, kCorvenCreator), 0);
    }
    bool ReadPrefs(CorvenPrefsData& prefs) { return CorvenReadPrefsFile(prefs, fPrefsFile.c_str()) == 0; }

    // A box holding a new RGB TIFF of that name.
    XTItemID PictureBox(const std::string& name)
    {
        std::string path = fImages + "/" + name;
        EXPECT_TRUE(peer::WriteTiff(path, 60, 40, 72));
        XTItemID id = host().AddItem(fDoc, 1, cxhost::kPictureBox);
        host().Box(id).bounds = XTFixedRect{0, 0, cxhost::Fix(40), cxhost::Fix(60)};
        host().PlacePicture(id, path, XTFixedRect{0, 0, cxhost::Fix(40), cxhost::Fix(60)});
        return id;
    }
    // The user makes a box current and adds it by its hot key.
    void Add(XTItemID box)
    {
        host().SetCurrentBox(box);
        ASSERT_TRUE(host().PressKey(kF2, cmdKey));
        ASSERT_EQ(Status(box), kJobReady);
    }

    // Runs the preferences dialog by its hot key; the script acts in it and
    // answers OK (true) or cancel.
    void Preferences(std::function<bool(cxhost::DialogState&)> script)
    {
        size_t runs = host().ModalRuns().size();
        host().QueueModalScript([script](XTDialogID id) { return script(*host().Dialog(id)); });
        ASSERT_TRUE(host().PressKey(kF5, cmdKey));
        ASSERT_EQ(host().ModalRuns().size(), runs + 1);
    }
    static void Hit(cxhost::DialogState& d, int16_t item) { EXPECT_EQ(host().ItemHit(d.id, item, 1), 1) << item; }
    static void Check(cxhost::DialogState& d, int16_t item, bool on)
    {
        host().SetCheckBox(d.id, item, on ? 1 : 0);
        host().ItemHit(d.id, item, 1);
    }
    // The user picks a file or folder in the next file dialog.
    static void Picks(int32_t action, const std::string& posixPath, const std::string& name = "")
    {
        NavAnswer a;
        a.action = action;
        a.posixPath = posixPath;
        a.saveName = name;
        QueueNavAnswer(a);
    }

    // One palette timer message at a tick count; how many dialogs got it.
    static int Tick(uint32_t ticks)
    {
        HoldTickCount(ticks);
        return host().FirePaletteTimer();
    }

    // The last text of each line of the palette's log.
    static std::vector<std::string> Log()
    {
        std::vector<std::string> out;
        if (cxhost::DialogState* p = host().Palette())
            for (const auto& row : p->Item(kPaletteLog).rows)
                out.push_back(row.content.empty() ? row.text : row.content.back().text);
        return out;
    }

    // The kinds of the requests a server took so far.
    static std::vector<std::string> Kinds(peer::Server& server)
    {
        server.Step();
        std::vector<std::string> kinds;
        for (const auto& r : server.Requests())
            kinds.push_back(r.kind);
        return kinds;
    }

    std::string fHome;
    std::string fPrefsFolder;
    std::string fPrefsFile;
    std::string fImages;
    XTDocID fDoc = -1;
    std::map<std::string, std::unique_ptr<peer::Server>> fServers;
};

using Strings = std::vector<std::string>;

}  // namespace session
