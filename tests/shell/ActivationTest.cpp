/*
 * Checks what loading and unloading the plug-in does to the host and to the preferences file:
 * registration, callbacks, the palette's place, language changes and the source of its texts. A
 * test first prepares the host and the saved preferences, then calls Load and looks at what the
 * host recorded. Preferences have to be written before Load, since that is when the palette is
 * opened from them. Unloading writes them back, which several tests use to see what was kept.
 */
#include "ShellFixture.h"

#include "platform/os/IconServices.h"
#include "platform/os/Resources.h"

#include <fstream>
#include <vector>

namespace {

using cxhost::FourCC;

TEST_F(ShellTest, ARefusedRegistrationLeavesTheXTensionInactive)
{
    host().SetRefuseRegistration(true);
    EXPECT_EQ(Load(), 0x51000401);
    EXPECT_TRUE(host().RegisteredXTensions().empty());
    EXPECT_TRUE(host().DeclaredValues().empty());
    EXPECT_FALSE(host().SetupRan());
    EXPECT_TRUE(host().CallbackCodes().empty());
    EXPECT_EQ(host().PluginMenu(), nullptr);
    // Unloading after a refused start must not leave a preferences file behind.
    host().UnloadPlugin();
    EXPECT_FALSE(PrefsFileExists());
}

TEST_F(ShellTest, FirstStartRegistersEverythingAndSavesAHiddenPalette)
{
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(host().RegisteredXTensions(), std::vector<uint32_t>{FourCC("AXE4")});
    EXPECT_EQ(host().DeclaredValues(), std::vector<int32_t>{200});

    std::vector<int32_t> dialogCodes = host().DialogCallbackCodes();
    ASSERT_EQ(dialogCodes.size(), 3u);
    // The vectors are compared whole, so the order of registration counts too: these ten codes
    // first, then the codes of the three dialogs.
    std::vector<int32_t> expected{6, 7, 618, 5, 20, 4, 52, 44, 46, 10};
    expected.insert(expected.end(), dialogCodes.begin(), dialogCodes.end());
    EXPECT_EQ(host().CallbackCodes(), expected);
    EXPECT_NE(host().IdleRegistration(), 0);

    EXPECT_EQ(host().Palette(), nullptr);
    EXPECT_EQ(Item(1).text, "Show Job Palette");

    host().UnloadPlugin();
    CorvenPrefsData saved;
    ASSERT_TRUE(ReadPrefs(saved));
    EXPECT_FALSE(saved.GetPaletteVisible());
    EXPECT_FALSE(saved.GetLogVisible());
    // 32767 in a coordinate means that no place is known and the host is to choose one.
    EXPECT_EQ(saved.GetPaletteTop(), 32767);
    EXPECT_EQ(saved.GetPaletteLeft(), 32767);
    EXPECT_EQ(saved.GetPaletteBottom(), 32767);
    EXPECT_EQ(saved.GetPaletteRight(), 32767);
}

TEST_F(ShellTest, ASavedPlaceOpensThePaletteThereAndIsSavedAgain)
{
    CorvenPrefsData prefs = PalettePrefs(true);
    prefs.SetLogVisible(true);
    WritePrefs(prefs);
    ASSERT_EQ(Load(), 0);

    cxhost::DialogState* palette = host().Palette();
    ASSERT_NE(palette, nullptr);
    // The three dialog codes have a fixed order, and the palette's is the first.
    EXPECT_EQ(palette->callbackCode, host().DialogCallbackCodes()[0]);
    int16_t top, left, width, height;
    Location(*palette, top, left, width, height);
    EXPECT_EQ(top, 40);
    EXPECT_EQ(left, 50);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 300);
    EXPECT_EQ(Item(1).text, "Hide Job Palette");

    host().UnloadPlugin();
    ExpectSavedPalettePlace();
    CorvenPrefsData saved;
    ASSERT_TRUE(ReadPrefs(saved));
    EXPECT_TRUE(saved.GetLogVisible());
}

TEST_F(ShellTest, APlaceOffEveryScreenIsLeftToTheHost)
{
    struct Case {
        int16_t top, left;
        bool kept;
    } cases[] = {{40, 50, true}, {800, 50, false}, {40, 1100, false}, {-5, 50, false}, {700, 1000, true}};
    // The size stays 200 by 300 and only the corner moves. A corner at 700,1000 is kept while
    // 800,50 and 40,1100 are not, and a top of -5 is refused although the palette would reach down
    // to 295.
    for (const Case& c : cases) {
        CorvenPrefsData prefs = PalettePrefs(true);
        prefs.SetPaletteTop(c.top);
        prefs.SetPaletteLeft(c.left);
        prefs.SetPaletteBottom(c.top + 300);
        prefs.SetPaletteRight(c.left + 200);
        WritePrefs(prefs);
        ASSERT_EQ(Load(), 0);
        ASSERT_NE(host().Palette(), nullptr);
        int16_t top, left, width, height;
        Location(*host().Palette(), top, left, width, height);
        // One bad coordinate drops both: for 800,50 the left edge also becomes 32767, though 50
        // alone is acceptable. The size is kept either way.
        EXPECT_EQ(top, c.kept ? c.top : 32767) << c.top << "," << c.left;
        EXPECT_EQ(left, c.kept ? c.left : 32767) << c.top << "," << c.left;
        EXPECT_EQ(width, 200);
        EXPECT_EQ(height, 300);
        host().UnloadPlugin();
    }
}

TEST_F(ShellTest, AMissingGroupFailsTheSetUp)
{
    for (uint32_t group : {FourCC("LTA\1"), FourCC("LGL\2"), FourCC("LOA\1")}) {
        host().Reset();
        host().WithholdGroup(group);
        EXPECT_EQ(Load(), 0x51000401);
        // Unlike a refused registration, which returns the same code, this failure comes after the
        // set-up has begun, yet still before a callback or the menu is registered.
        EXPECT_TRUE(host().SetupRan());
        EXPECT_TRUE(host().CallbackCodes().empty());
        EXPECT_EQ(host().PluginMenu(), nullptr);
        host().UnloadPlugin();
    }
}

TEST_F(ShellTest, ALanguageChangeReopensAShowingPaletteOnly)
{
    ASSERT_EQ(Load(), 0);
    // With no palette showing, the language change must succeed without opening one.
    EXPECT_EQ(host().SetLanguage(3), 0);
    EXPECT_EQ(host().Palette(), nullptr);
    host().UnloadPlugin();

    WritePrefs(PalettePrefs(true));
    ASSERT_EQ(Load(), 0);
    cxhost::DialogState* before = host().Palette();
    ASSERT_NE(before, nullptr);
    // The id is copied before the change, because reopening closes this dialog and creates another
    // with a new id.
    XTDialogID first = before->id;
    EXPECT_EQ(host().SetLanguage(3), 0);
    ASSERT_NE(host().Palette(), nullptr);
    EXPECT_NE(host().Palette()->id, first);
    EXPECT_FALSE(host().Dialog(first)->open);
}

TEST_F(ShellTest, TextsComeFromTheBundlesOwnResourceMap)
{
    // The host's copy of the resource file sits in a folder that is no
    // bundle; the bundle's own map names the show-palette item differently.
    std::filesystem::create_directories(fHome + "/plain");
    std::filesystem::create_directories(fHome + "/bundle");
    std::string hostCopy = fHome + "/plain/CorvenXPress.rsrc";
    std::filesystem::copy_file(CX_RESOURCE_FILE, hostCopy);
    // The map holds a single text, entry 40 of string list 20000, so a changed menu item can only
    // have come from here.
    std::vector<uint8_t> map = EncodeResourceContainer(
        {ResourceEntry{kStringListResType, 20000, EncodeStringList({{40, "Show From The Bundle"}})}});
    ASSERT_FALSE(map.empty());
    std::ofstream(fHome + "/bundle/CorvenXPress.rsrc", std::ios::binary)
        .write(reinterpret_cast<const char*>(map.data()), std::streamsize(map.size()));

    // The first load has no bundle to find and falls back on the host's copy. The second differs
    // only in the registered bundle, so the changed text is due to that alone.
    ForgetBundles();
    ASSERT_EQ(host().LoadPlugin(CX_PLUGIN_FILE, hostCopy), 0);
    EXPECT_EQ(Item(1).text, "Show Job Palette");
    host().UnloadPlugin();

    RegisterBundle("com.tolvaris.corvenxpress", (fHome + "/bundle").c_str());
    ResFileRefNum current = CurResFile();
    ASSERT_EQ(host().LoadPlugin(CX_PLUGIN_FILE, hostCopy), 0);
    // Reading the bundle's map must not leave another resource file current, as the host's own
    // lookups depend on that setting.
    EXPECT_EQ(CurResFile(), current);
    EXPECT_EQ(Item(1).text, "Show From The Bundle");
    host().UnloadPlugin();
    ForgetBundles();
}

}  // namespace
