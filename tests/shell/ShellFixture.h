#pragma once
// The plug-in loaded into the stand-in host, with a home folder of its own,
// and the preferences file it reads and writes there.

#include "jobs/CV_DataAccessor.h"
#include "jobs/CV_ProcData.h"
#include "jobs/XTHost.h"
#include "platform/host/StandInHost.h"
#include "platform/os/Alerts.h"
#include "platform/os/Events.h"
#include "platform/os/Files.h"
#include "prefs/CorvenPrefsData.h"
#include "prefs/CorvenPrefsFile.h"
#include "tests/shell/PluginHostSetup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <stdlib.h>

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string prefsFolder;
        ASSERT_NO_FATAL_FAILURE(BeginPluginHost("/tmp/shell-home-XXXXXX", fHome, prefsFolder));
        fPrefsFile = prefsFolder + "/" + CorvenPrefsData::kPrefsFileName;
    }
    void TearDown() override
    {
        host().UnloadPlugin();
        EXPECT_FALSE(cxhost::StandInHost::LibraryMapped(CX_PLUGIN_FILE));
        EndPluginHost();
        std::filesystem::remove_all(fHome);
    }

    static cxhost::StandInHost& host() { return cxhost::StandInHost::Get(); }

    int32_t Load() { return host().LoadPlugin(CX_PLUGIN_FILE, CX_RESOURCE_FILE); }

    // Preferences with the palette at 40,50 - 340,250, as a user left it.
    static CorvenPrefsData PalettePrefs(bool visible)
    {
        CorvenPrefsData p;
        p.SetPaletteTop(40);
        p.SetPaletteLeft(50);
        p.SetPaletteBottom(340);
        p.SetPaletteRight(250);
        p.SetPaletteVisible(visible);
        return p;
    }
    void WritePrefs(CorvenPrefsData prefs)
    {
        ASSERT_EQ(CorvenWritePrefsFile(prefs, fPrefsFile.c_str(), kPrefsFileType, kCorvenCreator), 0);
    }
    bool ReadPrefs(CorvenPrefsData& prefs) { return CorvenReadPrefsFile(prefs, fPrefsFile.c_str()) == 0; }
    // The saved preferences hold the place of PalettePrefs, showing.
    void ExpectSavedPalettePlace()
    {
        CorvenPrefsData saved;
        ASSERT_TRUE(ReadPrefs(saved));
        EXPECT_EQ(saved.GetPaletteTop(), 40);
        EXPECT_EQ(saved.GetPaletteLeft(), 50);
        EXPECT_EQ(saved.GetPaletteBottom(), 340);
        EXPECT_EQ(saved.GetPaletteRight(), 250);
        EXPECT_TRUE(saved.GetPaletteVisible());
    }
    bool PrefsFileExists() const { return std::filesystem::exists(fPrefsFile); }

    // The palette location record handed to the host with the palette.
    static void Location(const cxhost::DialogState& palette, int16_t& top, int16_t& left, int16_t& width,
                         int16_t& height)
    {
        auto h = reinterpret_cast<Handle>(palette.user);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(GetHandleSize(h), 12);
        std::memcpy(&top, *h + 2, 2);
        std::memcpy(&left, *h + 4, 2);
        std::memcpy(&width, *h + 6, 2);
        std::memcpy(&height, *h + 8, 2);
    }

    // The plug-in's menu item at a position, from 1.
    static const cxhost::MenuItemState& Item(int position)
    {
        const cxhost::MenuState* m = host().PluginMenu();
        EXPECT_NE(m, nullptr);
        return m->items.at(size_t(position - 1));
    }

    std::string fHome;
    std::string fPrefsFile;
};

// Mac key codes of the function keys.
enum : uint8_t { kF1 = 0x7A, kF2 = 0x78, kF3 = 0x63, kF4 = 0x76, kF5 = 0x60, kF6 = 0x61 };

#include "tests/peer/PeerServer.h"
#include "tests/shell/JobRecordProbe.h"

#include <memory>
#include <vector>

// A document with picture boxes on a volume "Images", and a stand-in image
// server that the preferences name.
class JobShellTest : public ShellTest, public JobRecordProbe {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        fImages = fHome + "/images";
        std::filesystem::create_directories(fImages + "/out");
        VolumeResetTable();
        ASSERT_EQ(VolumeMount("Images", fImages.c_str()), noErr);
        fDoc = host().NewDocument();
        host().AddSpread(fDoc);
        host().SetCurrentDocument(fDoc);
    }

    // A box holding a new RGB TIFF of that name.
    XTItemID PictureBox(const std::string& name)
    {
        std::string path = fImages + "/" + name;
        EXPECT_TRUE(peer::WriteTiff(path, 60, 40, 72));
        XTItemID id = host().AddItem(fDoc, 1, cxhost::kPictureBox);
        host().Box(id).bounds = XTFixedRect{0, 0, cxhost::Fix(40), cxhost::Fix(60)};
        auto bounds = cxhost::StandInHost::MeasureFile(path);
        host().PlacePicture(id, path, bounds ? *bounds : XTFixedRect{0, 0, cxhost::Fix(40), cxhost::Fix(60)});
        return id;
    }

    // Installs the server and writes preferences that name it, with the
    // palette showing.
    void InstallServer(const peer::InstallOptions& options = {})
    {
        fServer = std::make_unique<peer::Server>(fHome + "/server");
        fServer->Install(options);
        fServer->MapVolume("Images", fImages);
        CorvenPrefsData prefs = PalettePrefs(true);
        UFileSpec program;
        ASSERT_EQ(program.SetFullPath(fServer->ProgramPath().c_str()), 0);
        UServerAddress address;
        address.SetFileSpec(&program);
        prefs.SetServerAddress(address);
        UFileSpec out;
        ASSERT_EQ(out.SetFullPath((fImages + "/out").c_str()), 0);
        prefs.SetimTraitDestRep(out);
        fPrefs = prefs;
        WritePrefs(prefs);
    }

    // The kinds of the requests the server took so far.
    std::vector<std::string> RequestKinds()
    {
        fServer->Step();
        std::vector<std::string> kinds;
        for (const auto& r : fServer->Requests())
            kinds.push_back(r.kind);
        return kinds;
    }

    // Command numbers of the menu items, by position from 1.
    static uint16_t Command(int position) { return Item(position).command; }

    std::string fImages;
    XTDocID fDoc = -1;
    std::unique_ptr<peer::Server> fServer;
    CorvenPrefsData fPrefs;
};

// The shell with the palette of the user interface, whose timer drives the
// periodic task; skipped in a build without it.
class PaletteShellTest : public JobShellTest {
protected:
    void SetUp() override
    {
        JobShellTest::SetUp();
#if !__has_include("ui/CV_InstallUI.h")
        GTEST_SKIP() << "built without the palette";
#endif
    }
};

// Alerts shown, by message text.
inline std::vector<std::string> AlertMessages()
{
    std::vector<std::string> out;
    for (const auto& a : ShownAlerts())
        out.push_back(a.message);
    return out;
}
