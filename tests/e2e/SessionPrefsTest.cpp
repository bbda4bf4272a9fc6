#include "tests/e2e/SessionFixture.h"

#include "foundation/UPath.h"
#include "platform/os/TextEncoding.h"
#include "tests/prefs/RefusedWrites.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

namespace session {
namespace {

std::string PathOf(const UFileSpec& spec)
{
    char path[1024] = {};
    EXPECT_EQ(spec.GetFullPath(path, sizeof path, kPathStylePosix), 0);
    return path;
}

bool SamePlace(const Rect& a, const Rect& b)
{
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

TEST_F(SessionTest, PreferencesAndThePalettePlaceLastFromOneSessionToTheNext)
{
    peer::Server& server = Server("pxs");
    std::string dest = Folder("out");

    // The first session starts without a preferences file.
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(host().Palette(), nullptr);
    host().UpdateMenus();
    EXPECT_EQ(host().PluginMenu()->items.at(kShowPalette - 1).text, "Show Job Palette");
    Preferences([&](cxhost::DialogState& d) {
        EXPECT_EQ(d.Item(kPrefsAutoAdd).value, 0);
        Picks(kNavUserActionChoose, server.ProgramPath());
        Hit(d, kPrefsChooseServer);
        Picks(kNavUserActionChoose, dest);
        Hit(d, kPrefsChooseDest);
        host().TypeText(d.id, kPrefsResolution, "450");
        return true;
    });
    EXPECT_EQ(PendingNavAnswers(), 0u);
    ASSERT_EQ(host().ChooseMenuItem(kShowPalette), 1);
    ASSERT_NE(host().Palette(), nullptr);
    // The server chosen takes the orders at once.
    XTItemID first = PictureBox("first.tif");
    Add(first);
    ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
    EXPECT_EQ(Kinds(server), (Strings{"CONNECT", "PROCESS"}));
    EXPECT_EQ(Status(first), kJobProcessing);
    const Rect moved{120, 300, 520, 560};
    host().Palette()->bounds = moved;  // the user drags it
    // Another language reopens the palette where it was.
    host().SetLanguage(2);
    ASSERT_NE(host().Palette(), nullptr);
    EXPECT_TRUE(SamePlace(host().Palette()->bounds, moved));
    cxhost::DialogState& palette = *host().Palette();
    host().SetCheckBox(palette.id, kPaletteShowLog, 0);
    host().ItemHit(palette.id, kPaletteShowLog, 1);
    host().UnloadPlugin();

    CorvenPrefsData saved;
    ASSERT_TRUE(ReadPrefs(saved));
    EXPECT_FALSE(saved.GetLogVisible());
    ASSERT_NE(saved.GetServerAddress().GetFileSpec(), nullptr);
    EXPECT_EQ(PathOf(*saved.GetServerAddress().GetFileSpec()), server.ProgramPath());
    EXPECT_EQ(PathOf(saved.GetimTraitDestRep()), dest);
    EXPECT_EQ(saved.GetOutputResolution(), 450);
    EXPECT_TRUE(saved.GetPaletteVisible());
    EXPECT_EQ(saved.GetPaletteTop(), moved.top);
    EXPECT_EQ(saved.GetPaletteLeft(), moved.left);

    // The second session: the palette where it was, orders to that server,
    // written for that folder at that resolution.
    XTItemID box = PictureBox("a.tif");
    ASSERT_EQ(Load(), 0);
    ASSERT_NE(host().Palette(), nullptr);
    EXPECT_TRUE(SamePlace(host().Palette()->bounds, moved));
    Add(box);
    ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
    EXPECT_EQ(Kinds(server), (Strings{"CONNECT", "PROCESS", "CONNECT", "PROCESS"}));
    const auto& order = server.Requests().back().fields;
    EXPECT_EQ(order.at("RESX"), "450");
    EXPECT_EQ(order.at("PATHOUT").rfind("Images:out:", 0), 0u) << order.at("PATHOUT");
    // The order of the first session is answered in this one.
    server.Step();
    ASSERT_EQ(host().ChooseMenuItem(kUpdate), 1);
    EXPECT_EQ(Status(first), kJobDone);
    EXPECT_EQ(Status(box), kJobDone);
    // Each box takes its own order's picture.
    for (auto [id, output] : {std::pair{first, dest + "/first"}, std::pair{box, dest + "/a"}}) {
        ASSERT_NE(host().Picture(id), nullptr);
        EXPECT_EQ(host().Picture(id)->posixPath, output);
    }
    EXPECT_TRUE(server.Violations().empty());
    EXPECT_TRUE(ShownAlerts().empty());
    host().UnloadPlugin();

    // Moved, then hidden: shown again in the next session at that place.
    ASSERT_EQ(Load(), 0);
    const Rect again{200, 100, 560, 330};
    host().Palette()->bounds = again;
    ASSERT_EQ(host().ChooseMenuItem(kShowPalette), 1);
    EXPECT_EQ(host().Palette(), nullptr);
    host().UnloadPlugin();
    ASSERT_TRUE(ReadPrefs(saved));
    EXPECT_FALSE(saved.GetPaletteVisible());
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(host().Palette(), nullptr);
    ASSERT_EQ(host().ChooseMenuItem(kShowPalette), 1);
    ASSERT_NE(host().Palette(), nullptr);
    EXPECT_TRUE(SamePlace(host().Palette()->bounds, again));
    host().UnloadPlugin();

    // A place off the desktop is dropped: the host places the palette.
    ASSERT_TRUE(ReadPrefs(saved));
    saved.SetPaletteTop(3000);
    saved.SetPaletteLeft(4000);
    saved.SetPaletteBottom(3300);
    saved.SetPaletteRight(4200);
    WritePrefs(saved);
    ASSERT_EQ(Load(), 0);
    ASSERT_NE(host().Palette(), nullptr);
    const Rect& placed = host().Palette()->bounds;
    EXPECT_LT(placed.top, 768);
    EXPECT_LT(placed.left, 1024);
}

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void PutBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

const char kDamagedLine[] = "The preferences file could not be read whole: a copy is kept as "
                            "tolvarisCorvenXPress.damaged.";

size_t Count(const std::vector<std::string>& lines, const std::string& line)
{
    return size_t(std::count(lines.begin(), lines.end(), line));
}

// A preferences file cut short, or with a damaged name count, keeps what it
// holds: the session orders from its server, and the next save writes every
// setting back, a copy of the damaged file kept aside.
TEST_F(SessionTest, ADamagedPreferencesFileKeepsItsSettings)
{
    peer::Server& server = Server("pxs");
    const std::string dest = Folder("out");
    CorvenPrefsData prefs = PrefsFor(server, dest);
    prefs.SetAutoAddImages(true);
    prefs.SetOutputResolution(450);
    WritePrefs(prefs);
    const std::string whole = Bytes(fPrefsFile);
    ASSERT_GT(whole.size(), 8u);
    // The record ends with its name count, 0 here.
    const std::string hugeCount = whole.substr(0, whole.size() - 4) + std::string(4, '\xFF');
    const std::string shortByOne = whole.substr(0, whole.size() - 1);
    size_t orders = 0;
    for (const std::string& bytes : {hugeCount, shortByOne}) {
        SCOPED_TRACE(bytes.size());
        std::filesystem::remove(fPrefsFile + ".damaged");
        PutBytes(fPrefsFile, bytes);
        XTItemID box = PictureBox("a.tif");
        ASSERT_EQ(Load(), 0);
        ASSERT_NE(host().Palette(), nullptr);
        EXPECT_EQ(Count(Log(), kDamagedLine), 1u);
        Add(box);
        ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
        EXPECT_EQ(Status(box), kJobProcessing);
        orders += 2;
        ASSERT_EQ(Kinds(server).size(), orders);
        EXPECT_EQ(server.Requests().back().fields.at("RESX"), "450");
        Preferences([&](cxhost::DialogState& d) {
            EXPECT_EQ(d.Item(kPrefsAutoAdd).value, 1);
            return false;
        });
        host().UnloadPlugin();

        CorvenPrefsData saved;
        ASSERT_TRUE(ReadPrefs(saved));
        EXPECT_EQ(PathOf(*saved.GetServerAddress().GetFileSpec()), server.ProgramPath());
        EXPECT_EQ(PathOf(saved.GetimTraitDestRep()), dest);
        EXPECT_TRUE(saved.GetAutoAddImages());
        EXPECT_EQ(saved.GetOutputResolution(), 450);
        EXPECT_EQ(Bytes(fPrefsFile + ".damaged"), bytes);
        ClearShownAlerts();
    }
    EXPECT_TRUE(ShownAlerts().empty());
}

// A file that is no preferences record at all: the session runs on the
// defaults, and the file stays until the user saves preferences of his own.
TEST_F(SessionTest, APreferencesFileThatIsNoRecordStaysUntilTheUserSaves)
{
    peer::Server& server = Server("pxs");
    XTItemID box = PictureBox("a.tif");
    for (const std::string& bytes : {std::string(200, '\xA5'), std::string()}) {
        SCOPED_TRACE(bytes.size());
        std::filesystem::remove(fPrefsFile + ".damaged");
        PutBytes(fPrefsFile, bytes);
        // A session that changes nothing leaves it as it is.
        ASSERT_EQ(Load(), 0);
        EXPECT_EQ(host().Palette(), nullptr);
        ASSERT_EQ(host().ChooseMenuItem(kShowPalette), 1);
        EXPECT_EQ(Count(Log(), kDamagedLine), 1u);
        Add(box);
        // No server: the order is not sent, the record stays ready.
        QueueAlertAnswer(kAlertDefaultButton);
        host().ChooseMenuItem(kSend);
        EXPECT_EQ(Status(box), kJobReady);
        EXPECT_TRUE(Kinds(server).empty());
        Preferences([&](cxhost::DialogState& d) {
            EXPECT_EQ(d.Item(kPrefsAutoAdd).value, 0);
            return false;
        });
        host().UnloadPlugin();
        EXPECT_EQ(Bytes(fPrefsFile), bytes);
        EXPECT_EQ(Bytes(fPrefsFile + ".damaged"), bytes);

        // The user's own preferences replace it; the copy stays.
        ASSERT_EQ(Load(), 0);
        Preferences([&](cxhost::DialogState& d) {
            Check(d, kPrefsAutoAdd, true);
            return true;
        });
        host().UnloadPlugin();
        CorvenPrefsData saved;
        ASSERT_TRUE(ReadPrefs(saved));
        EXPECT_TRUE(saved.GetAutoAddImages());
        EXPECT_EQ(Bytes(fPrefsFile + ".damaged"), bytes);
        host().RemoveSlug(box, kJobRecordSlug);
        ClearShownAlerts();
    }
}

// On a volume without hard links (FAT, exFAT, many shares), a damaged
// preferences file is copied aside all the same: the OK saves without an
// alert, and so does the quit.
TEST_F(SessionTest, WithoutHardLinksADamagedPreferencesFileIsCopiedAsideAndTheSavesGoOn)
{
    const std::string bytes(200, '\xA5');
    const struct {
        const char* what;
        int link, rename;
    } volumes[] = {
        {"links refused", EPERM, 0},
        {"neither links nor the rename that keeps the target", EOPNOTSUPP, EINVAL},
    };
    for (const auto& v : volumes) {
        SCOPED_TRACE(v.what);
        std::filesystem::remove(fPrefsFile + ".damaged");
        PutBytes(fPrefsFile, bytes);
        PlacingRefused volume(v.link, v.rename);
        ASSERT_EQ(Load(), 0);
        ASSERT_EQ(host().ChooseMenuItem(kShowPalette), 1);
        EXPECT_EQ(Count(Log(), kDamagedLine), 1u);
        Preferences([&](cxhost::DialogState& d) {
            Check(d, kPrefsAutoAdd, true);
            return true;
        });
        EXPECT_TRUE(ShownAlerts().empty());
        CorvenPrefsData saved;
        ASSERT_TRUE(ReadPrefs(saved));
        EXPECT_TRUE(saved.GetAutoAddImages());
        // The palette showing is saved at the quit.
        EXPECT_FALSE(saved.GetPaletteVisible());
        host().UnloadPlugin();
        ASSERT_TRUE(ReadPrefs(saved));
        EXPECT_TRUE(saved.GetPaletteVisible());
        EXPECT_TRUE(saved.GetAutoAddImages());
        EXPECT_EQ(Bytes(fPrefsFile + ".damaged"), bytes);
        EXPECT_GT(volume.Calls(), 0);
        ClearShownAlerts();
    }
}

// Each damaged preferences file found is kept beside the copies of the
// earlier ones, and no copy is offered as a preference set, not even one of
// a file typed as a set.
TEST_F(SessionTest, CopiesOfDamagedPreferencesAreKeptApartAndNeverOfferedAsSets)
{
    peer::Server& server = Server("pxs");
    CorvenPrefsData prefs = PrefsFor(server, Folder("out"));
    prefs.SetDisplayPrefsInImageOptions(true);
    WritePrefs(prefs);
    ASSERT_EQ(CorvenWritePrefsFile(prefs, (fPrefsFolder + "/Set.cvp").c_str(), kPrefSetFileType, kCorvenCreator), 0);
    const std::string whole = Bytes(fPrefsFile);
    const struct {
        std::string bytes;
        std::string keptAs;
    } starts[] = {
        {whole.substr(0, whole.size() - 1), "tolvarisCorvenXPress.damaged"},
        {whole.substr(0, whole.size() - 4) + std::string(4, '\xFF'), "tolvarisCorvenXPress.damaged-2"},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.keptAs);
        PutBytes(fPrefsFile, start.bytes);
        FSRef ref{};
        ASSERT_EQ(FileRefMakeFromPosixPath(fPrefsFile.c_str(), &ref), noErr);
        ASSERT_EQ(FileRefSetFinderInfo(ref, kPrefSetFileType, kCorvenCreator), noErr);
        ASSERT_EQ(Load(), 0);
        EXPECT_EQ(Count(Log(), "The preferences file could not be read whole: a copy is kept as " + start.keptAs + "."),
                  1u);
        // Quitting writes the file whole again.
        host().UnloadPlugin();
    }
    for (const auto& start : starts)
        EXPECT_EQ(Bytes(fPrefsFolder + "/" + start.keptAs), start.bytes) << start.keptAs;

    XTItemID box = PictureBox("a.tif");
    ASSERT_EQ(Load(), 0);
    ClearAskedNavDialogs();
    Preferences([&](cxhost::DialogState& d) {
        Picks(kNavUserActionCancel, fPrefsFolder);
        Hit(d, kPrefsLoadSet);
        return false;
    });
    ASSERT_EQ(AskedNavDialogs().size(), 1u);
    EXPECT_EQ(AskedNavDialogs()[0].listed, Strings{"Set.cvp"});
    Add(box);
    host().QueueModalScript([&](XTDialogID id) {
        const auto& rows = host().Dialog(id)->Item(kOptionsSet).rows;
        EXPECT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows.empty() ? "" : rows.back().text, "Set.cvp");
        return false;
    });
    Tick(10);  // the palette selects the current box
    ASSERT_EQ(host().ChooseMenuItem(kEdit), 1);
    EXPECT_TRUE(ShownAlerts().empty());
}

// A save refused at OK (a full or locked Preferences folder, or a damaged
// file there that cannot be copied aside) is told at once with an alert and
// a log line; the file stays as it was and the choices hold for the session.
TEST_F(SessionTest, APreferencesSaveRefusedAtOKIsToldAndTheChoicesHold)
{
    peer::Server& server = Server("pxs");
    const std::string dest = Folder("out");
    const struct {
        const char* what;
        rlim_t limit;  // bytes a file may grow to; 0 for no limit
        bool locked;
        std::string damaged;  // what the file holds instead of the preferences
    } cases[] = {
        {"the folder is full", 64, false, ""},
        {"the folder is locked", 0, true, ""},
        {"a damaged file cannot be copied aside", 1024, false, std::string(4096, '\xA5')},
    };
    const char* unrefused = nullptr;  // the case nothing here can make
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WritePrefs(PrefsFor(server, dest));
        if (!c.damaged.empty())
            PutBytes(fPrefsFile, c.damaged);
        const std::string before = Bytes(fPrefsFile);
        {
            std::optional<FileSizeLimit> full;
            std::optional<LockedFolder> locked;
            if (c.limit) {
                ASSERT_TRUE(full.emplace(c.limit).Set());
            }
            if (c.locked && !locked.emplace(fPrefsFolder).Refuses()) {
                unrefused = c.what;
                continue;
            }
            ASSERT_EQ(Load(), 0);
            if (!host().Palette()) {
                ASSERT_EQ(host().ChooseMenuItem(kShowPalette), 1);
            }
            ClearShownAlerts();
            Preferences([&](cxhost::DialogState& d) {
                Check(d, kPrefsAutoAdd, true);
                return true;
            });
            ASSERT_EQ(ShownAlerts().size(), 1u);
            EXPECT_EQ(ShownAlerts()[0].type, AlertType::Stop);
            EXPECT_EQ(ShownAlerts()[0].message.rfind("The preferences could not be saved", 0), 0u)
                << ShownAlerts()[0].message;
            EXPECT_EQ(Count(Log(), "[-7, HandleEditPreferences, 540]"), 1u);
            EXPECT_EQ(Bytes(fPrefsFile), before);
            for (const auto& entry : std::filesystem::directory_iterator(fPrefsFolder))
                EXPECT_FALSE(CorvenIsPrefsTemporaryName(entry.path().filename().string())) << entry.path();
            Preferences([&](cxhost::DialogState& d) {
                EXPECT_EQ(d.Item(kPrefsAutoAdd).value, 1);
                return false;
            });
        }
        // The quit saves them where the folder takes the file again; a file
        // that is no record of ours stays until the user saves.
        host().UnloadPlugin();
        CorvenPrefsData saved;
        if (c.damaged.empty()) {
            ASSERT_TRUE(ReadPrefs(saved));
            EXPECT_TRUE(saved.GetAutoAddImages());
        } else {
            EXPECT_EQ(Bytes(fPrefsFile), before);
        }
        ClearShownAlerts();
    }
    if (unrefused)
        GTEST_SKIP() << unrefused << " is not tried: nothing here makes a folder refuse this user's writes";
}

// Two servers, the preferences naming the first, one picture ordered from
// it and a second one still to send.
class ServerSwitchTest : public SessionTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SessionTest::SetUp());
        fFirst = &Server("first");
        fSecond = &Server("second");
        WritePrefs(PrefsFor(*fFirst, Folder("out")));
        fA = PictureBox("a.tif");
        fB = PictureBox("b.tif");
        ASSERT_EQ(Load(), 0);
        Add(fA);
        ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
        EXPECT_EQ(Kinds(*fFirst), (Strings{"CONNECT", "PROCESS"}));
    }

    peer::Server* fFirst = nullptr;
    peer::Server* fSecond = nullptr;
    XTItemID fA = 0, fB = 0;
};

TEST_F(ServerSwitchTest, ChoosingAnotherServerDisconnectsFromTheFirst)
{
    // Chosen, then cancelled: still the first server.
    auto choose = [&](bool ok) {
        host().QueueModalScript([&, ok](XTDialogID id) {
            Picks(kNavUserActionChoose, fSecond->ProgramPath());
            Hit(*host().Dialog(id), kPrefsChooseServer);
            return ok;
        });
        ASSERT_EQ(host().ChooseMenuItem(kPreferences), 1);
    };
    choose(false);
    EXPECT_EQ(Kinds(*fFirst).size(), 2u);
    choose(true);
    EXPECT_EQ(Kinds(*fFirst), (Strings{"CONNECT", "PROCESS", "DECONNECT"}));
    EXPECT_TRUE(Kinds(*fSecond).empty());

    Add(fB);
    ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
    EXPECT_EQ(Kinds(*fSecond), (Strings{"CONNECT", "PROCESS"}));
    EXPECT_EQ(Kinds(*fFirst).size(), 3u);
    EXPECT_EQ(Status(fA), kJobProcessing);
    EXPECT_EQ(Status(fB), kJobProcessing);
    EXPECT_TRUE(fFirst->Violations().empty());
    EXPECT_TRUE(fSecond->Violations().empty());
    EXPECT_TRUE(ShownAlerts().empty());
}

// A server chosen in the dialog that is gone at OK: the one it replaces is
// disconnected, and the next send says that no server can be reached
// instead of ordering from the old one.
TEST_F(ServerSwitchTest, AChosenServerGoneAtOKStopsTheOrdersToTheOldOne)
{
    Preferences([&](cxhost::DialogState& d) {
        Picks(kNavUserActionChoose, fSecond->ProgramPath());
        Hit(d, kPrefsChooseServer);
        std::filesystem::remove_all(fHome + "/second");
        return true;
    });
    EXPECT_EQ(Kinds(*fFirst), (Strings{"CONNECT", "PROCESS", "DECONNECT"}));

    Add(fB);
    QueueAlertAnswer(kAlertDefaultButton);
    host().ChooseMenuItem(kSend);
    EXPECT_EQ(ShownAlerts().size(), 1u);
    EXPECT_EQ(Status(fB), kJobReady);
    EXPECT_EQ(Kinds(*fFirst).size(), 3u);
    EXPECT_TRUE(fFirst->Violations().empty());
}

TEST_F(SessionTest, APreferenceSetChosenForOnePictureSteersItsOrder)
{
    peer::Server& server = Server("pxs");
    WritePrefs(PrefsFor(server, Folder("out")));
    std::string special = Folder("special");
    XTItemID a = PictureBox("a.tif");
    XTItemID b = PictureBox("b.tif");
    ASSERT_EQ(Load(), 0);

    // A set with its own destination, saved from the dialog; the base
    // preferences keep theirs.
    ClearAskedNavDialogs();
    Preferences([&](cxhost::DialogState& d) {
        Check(d, kPrefsSetsInOptions, true);
        Picks(kNavUserActionChoose, special);
        Hit(d, kPrefsChooseDest);
        host().TypeText(d.id, kPrefsResolution, "600");
        Picks(kNavUserActionSaveAs, fPrefsFolder, "Special.cvp");
        Hit(d, kPrefsSaveSet);
        Picks(kNavUserActionChoose, fImages + "/out");
        Hit(d, kPrefsChooseDest);
        host().TypeText(d.id, kPrefsResolution, "150");
        return true;
    });
    ASSERT_TRUE(std::filesystem::exists(fPrefsFolder + "/Special.cvp"));

    Add(a);
    Add(b);
    host().QueueModalScript([&](XTDialogID id) {
        cxhost::DialogState& d = *host().Dialog(id);
        const auto& rows = d.Item(kOptionsSet).rows;
        EXPECT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows.empty() ? "" : rows.back().text, "Special.cvp");
        host().SelectRows(id, kOptionsSet, {2});
        EXPECT_EQ(host().ItemHit(id, kOptionsSet, 21), 1);
        return true;
    });
    Tick(10);  // the palette selects the current box
    ASSERT_EQ(host().ChooseMenuItem(kEdit), 1);

    // Sends b's order; its output folder from the request.
    auto sendB = [&]() -> std::string {
        SetStatus(a, kJobDone);
        host().ChooseMenuItem(kSend);
        EXPECT_EQ(Status(b), kJobProcessing);
        server.Step();
        const peer::Request& last = server.Requests().back();
        EXPECT_EQ(last.kind, "PROCESS");
        EXPECT_TRUE(last.violations.empty());
        std::string out = last.fields.count("PATHOUT") ? last.fields.at("PATHOUT") : "";
        std::string res = last.fields.count("RESX") ? last.fields.at("RESX") : "";
        return out.substr(0, out.rfind(':') + 1) + " " + res;
    };
    SetStatus(a, kJobReady);
    host().ChooseMenuItem(kSend);
    server.Step();
    std::map<std::string, std::string> outs;
    for (const auto& r : server.Requests())
        if (r.kind == "PROCESS")
            outs[r.fields.at("PATHIN")] = r.fields.at("PATHOUT") + " " + r.fields.at("RESX");
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_EQ(outs["Images:a.tif"].rfind("Images:out:", 0), 0u) << outs["Images:a.tif"];
    EXPECT_EQ(outs["Images:a.tif"].substr(outs["Images:a.tif"].rfind(' ')), " 150");
    EXPECT_EQ(outs["Images:b.tif"].rfind("Images:special:", 0), 0u) << outs["Images:b.tif"];
    EXPECT_EQ(outs["Images:b.tif"].substr(outs["Images:b.tif"].rfind(' ')), " 600");

    // A set that cannot be read, or is gone: the base preferences hold, and
    // the picture keeps its choice.
    {
        std::ofstream out(fPrefsFolder + "/Special.cvp", std::ios::binary | std::ios::trunc);
        out << "not a set";
    }
    SetStatus(b, kJobReady);
    EXPECT_EQ(sendB(), "Images:out: 150");
    std::filesystem::remove(fPrefsFolder + "/Special.cvp");
    SetStatus(b, kJobReady);
    EXPECT_EQ(sendB(), "Images:out: 150");
    CV_ProcData record;
    ASSERT_EQ(CV_DataAccessor(CV_PageItemRef(b)).ReadData(record), 0);
    EXPECT_STREQ(record.GetPreferencesName().GetBuffer(), "Special.cvp");
    EXPECT_TRUE(ShownAlerts().empty());
}

// A server and a destination folder away at start (a volume not mounted):
// the session has no server, and the saves of that session, OK in the
// preferences and quitting, keep both named. Once they are back, the next
// session orders from that server.
TEST_F(SessionTest, AServerAwayAtStartStaysNamedInThePreferences)
{
    peer::Server& server = Server("pxs");
    const std::string dest = Folder("out");
    WritePrefs(PrefsFor(server, dest));
    const std::string program = server.ProgramPath(), stored = Bytes(fPrefsFile);
    std::filesystem::rename(fHome + "/pxs", fHome + "/pxs-away");
    std::filesystem::rename(dest, dest + "-away");
    XTItemID a = PictureBox("a.tif");

    ASSERT_EQ(Load(), 0);
    Add(a);
    QueueAlertAnswer(kAlertDefaultButton);
    host().ChooseMenuItem(kSend);
    EXPECT_EQ(ShownAlerts().size(), 1u);
    EXPECT_EQ(Status(a), kJobReady);
    Preferences([&](cxhost::DialogState& d) {
        EXPECT_EQ(d.Item(kPrefsServerPath).text, "????");
        host().TypeText(d.id, kPrefsResolution, "450");
        return true;
    });
    EXPECT_NE(Bytes(fPrefsFile), stored);
    host().UnloadPlugin();
    const std::string saved = Bytes(fPrefsFile);
    EXPECT_NE(saved.find(program + '\0'), std::string::npos);
    EXPECT_NE(saved.find(dest + '\0'), std::string::npos);

    std::filesystem::rename(fHome + "/pxs-away", fHome + "/pxs");
    std::filesystem::rename(dest + "-away", dest);
    CorvenPrefsData prefs;
    ASSERT_TRUE(ReadPrefs(prefs));
    EXPECT_EQ(PathOf(*prefs.GetServerAddress().GetFileSpec()), program);
    EXPECT_EQ(PathOf(prefs.GetimTraitDestRep()), dest);
    EXPECT_EQ(prefs.GetOutputResolution(), 450);
    ASSERT_EQ(Load(), 0);
    ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
    EXPECT_EQ(Kinds(server), (Strings{"CONNECT", "PROCESS"}));
    EXPECT_EQ(Status(a), kJobProcessing);
    const auto& order = server.Requests().back().fields;
    EXPECT_EQ(order.at("PATHOUT").rfind("Images:out:", 0), 0u) << order.at("PATHOUT");
    EXPECT_EQ(ShownAlerts().size(), 1u);
    EXPECT_TRUE(server.Violations().empty());
}

// A set saved under a name with accents is a file of that name, offered in
// the image-options dialog under it, and steers the order of the picture
// that chose it.
TEST_F(SessionTest, ASetNamedWithAccentsIsFoundAgain)
{
    peer::Server& server = Server("pxs");
    WritePrefs(PrefsFor(server, Folder("out")));
    const std::string special = Folder("special");
    const std::string name = "R\xC3\xA9glages \xC3\xA9t\xC3\xA9.cvp";  // as typed, UTF-8
    std::string system;
    ASSERT_EQ(UTF8ToMacRoman(name, system), noErr);
    XTItemID a = PictureBox("a.tif");
    ASSERT_EQ(Load(), 0);
    Preferences([&](cxhost::DialogState& d) {
        Check(d, kPrefsSetsInOptions, true);
        Picks(kNavUserActionChoose, special);
        Hit(d, kPrefsChooseDest);
        Picks(kNavUserActionSaveAs, fPrefsFolder, name);
        Hit(d, kPrefsSaveSet);
        Picks(kNavUserActionChoose, fImages + "/out");
        Hit(d, kPrefsChooseDest);
        return true;
    });
    ASSERT_TRUE(std::filesystem::exists(fPrefsFolder + "/" + name));

    Add(a);
    host().QueueModalScript([&](XTDialogID id) {
        cxhost::DialogState& d = *host().Dialog(id);
        const auto& rows = d.Item(kOptionsSet).rows;
        EXPECT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows.empty() ? "" : rows.back().text, system);
        host().SelectRows(id, kOptionsSet, {2});
        EXPECT_EQ(host().ItemHit(id, kOptionsSet, 21), 1);
        return true;
    });
    Tick(10);  // the palette selects the current box
    ASSERT_EQ(host().ChooseMenuItem(kEdit), 1);
    ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
    server.Step();
    ASSERT_FALSE(server.Requests().empty());
    const peer::Request& order = server.Requests().back();
    ASSERT_EQ(order.kind, "PROCESS");
    EXPECT_EQ(order.fields.at("PATHOUT").rfind("Images:special:", 0), 0u) << order.fields.at("PATHOUT");
    EXPECT_TRUE(ShownAlerts().empty());
}

}  // namespace
}  // namespace session
