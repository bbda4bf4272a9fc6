/*
 * Checks what PXS_ClientProtocol gets from a server's configuration files through an endpoint: the
 * whole parameter set, a single job profile and the path conversion table. Each test installs a
 * peer server in a temporary folder, and most then remove or replace files under its data path
 * before they load. SConvPathList and the volume table outlive a single test, so the tests that
 * fill them also empty them at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "foundation/UException.h"
#include "platform/os/Files.h"
#include "server/PXS_ClientProtocol.h"
#include "server/PXS_ResolvePath.h"
#include "tests/peer/PeerServer.h"
#include "tests/server/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The members are built in this order because the server's path lies inside `dir`; destruction
// runs the other way, so the folder goes last. Install must come before IsAccessible, which is
// given the path of the installed program. The check is an EXPECT because a fatal ASSERT cannot be
// used in a constructor.
struct Installed {
    TempDir dir;
    peer::Server server{dir / "srv"};
    PXS_EndPointFile ep;
    explicit Installed(const peer::InstallOptions& o = {})
    {
        server.Install(o);
        EXPECT_EQ(ep.IsAccessible(server.ProgramPath().c_str()), 0);
    }
};

}  // namespace

// Names and options are counted differently: Glossy is name 1 but options element 2, since element
// 0 is the default. Two profiles thus give three elements, and index 3 as well as -1 gives null.
TEST(PXS_ClientProtocol, ParametersOfAnInstalledServer)
{
    Installed s;
    auto set = PXS_ClientProtocol::GetPXS_Parameters(&s.ep);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->GetNumJobProfiles(), 2);
    char name[32] = "";
    set->GetJobProfileName(1, name);
    EXPECT_STREQ(name, "Glossy");
    EXPECT_EQ(set->GetNumModulesRGB(), 2);
    set->GetModuleRGBPrefix(0, name);
    EXPECT_STREQ(name, "Warm");
    // Element 0 is the default profile, then the profiles in order.
    char module[257] = "";
    set->GetJobProfileOptions(0)->GetColorCorrectionOptions()->GetCorrectionModule(1, module);
    EXPECT_STREQ(module, "Warm#12");
    EXPECT_EQ(set->GetJobProfileOptions(1)->GetColorCorrectionOptions()->GetProcessCode(1), 1);
    EXPECT_EQ(set->GetJobProfileOptions(2)->GetColorCorrectionOptions()->GetProcessCode(1), 2);
    EXPECT_EQ(set->GetJobProfileOptions(1)->GetFileOptions()->GetOutputFormat(10), 1);
    EXPECT_EQ(set->GetJobProfileOptions(2)->GetFileOptions()->GetOutputFormat(10), 4);
    EXPECT_EQ(set->GetJobProfileOptions(3), nullptr);
    EXPECT_EQ(set->GetJobProfileOptions(-1), nullptr);

    // A set made with 0 lacks even the default element. Assignment has to work in both directions:
    // it brings the three elements over from `set`, and assigning the empty set must drop them
    // again along with the profile count.
    PXS_Parameters copy(0);
    EXPECT_EQ(copy.GetJobProfileOptions(0), nullptr);
    copy = *set;
    EXPECT_EQ(copy.GetJobProfileOptions(2)->GetFileOptions()->GetOutputFormat(10), 4);
    PXS_Parameters none(0);
    copy = none;
    EXPECT_EQ(copy.GetJobProfileOptions(0), nullptr);
    EXPECT_EQ(copy.GetNumJobProfiles(), 0);
}

TEST(PXS_ClientProtocol, MissingFiles)
{
    Installed s;
    // The number of elements comes from the names in curparam.txt, so it stays 3 without the
    // folder; element 2 is there but gives format 0. Asking for a profile by name is stricter and
    // returns null.
    fs::remove_all(s.server.DataPath() + "/profiles");
    auto set = PXS_ClientProtocol::GetPXS_Parameters(&s.ep);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetNumProfileOptions(), 3);
    EXPECT_EQ(set->GetJobProfileOptions(2)->GetFileOptions()->GetOutputFormat(10), 0);
    EXPECT_EQ(PXS_ClientProtocol::GetPXS_JobProfileOptions(&s.ep, "News"), nullptr);
    // A null name means the default profile, which does not come from the profiles folder. It does
    // need fileopt.txt, as the removal further down shows.
    EXPECT_NE(PXS_ClientProtocol::GetPXS_JobProfileOptions(&s.ep, nullptr), nullptr);

    fs::remove(s.server.DataPath() + "/curparam.txt");
    EXPECT_EQ(PXS_ClientProtocol::GetPXS_Parameters(&s.ep), nullptr);
    EXPECT_EQ(PXS_ClientProtocol::GetPXS_CurparamData(&s.ep), nullptr);
    fs::remove(s.server.DataPath() + "/fileopt.txt");
    EXPECT_EQ(PXS_ClientProtocol::GetPXS_JobProfileOptions(&s.ep, nullptr), nullptr);

    // A null endpoint throws, while a missing file gives a null result; callers have to handle the
    // two separately.
    EXPECT_THROW(PXS_ClientProtocol::GetPXS_Parameters(nullptr), IMG_Exception);
    EXPECT_THROW(PXS_ClientProtocol::GetPXS_JobProfileOptions(nullptr, "x"), IMG_Exception);
    EXPECT_THROW(PXS_ClientProtocol::ResolvePath(nullptr, nullptr, 0), IMG_Exception);
}

TEST(PXS_ClientProtocol, ProfileNamesStayInTheProfilesFolder)
{
    Installed s;
    s.dir.Write("srv/Data/fileopt.txt", "");
    // These names lead to the parent folder, to the profiles folder itself or into a subfolder.
    // None of them is a plain file name in that folder.
    for (const char* name : {"../fileopt.txt", "", ".", "..", "a/b"})
        EXPECT_EQ(PXS_ClientProtocol::GetPXS_JobProfileOptions(&s.ep, name), nullptr) << name;
}

TEST(PXS_ClientProtocol, BadCountsGiveNoParameters)
{
    Installed s;
    // The last count is the largest 32-bit int. In ConfigTest the reader throws IMG_Exception on
    // these same bytes; here the caller must get null and no exception.
    s.dir.Write("srv/Data/curparam.txt", "????\n2\n258\nx\n2147483647\n");
    EXPECT_EQ(PXS_ClientProtocol::GetPXS_Parameters(&s.ep), nullptr);
}

TEST(PXS_ClientProtocol, FilesThatAreNotRegularFilesAreNotRead)
{
    // A pipe in place of any configuration file must not block, a device
    // must not feed a load without end; each counts as a missing file.
    const char* files[] = {"curparam.txt", "ccoopt.txt", "fileopt.txt", "profiles/Glossy", "convpath.txt"};
    for (const char* file : files) {
        for (bool pipe : {true, false}) {
            peer::InstallOptions o;
            o.convpath = "\"/a\" \"A:\"\n";
            Installed s(o);
            std::string path = s.server.DataPath() + "/" + file;
            fs::remove(path);
            ASSERT_EQ(pipe ? mkfifo(path.c_str(), 0600) : symlink("/dev/zero", path.c_str()), 0) << file;
            // The known entry tells the outcomes apart: it survives when convpath.txt is not read,
            // and the "/a" pair takes its place when it is.
            SConvPathList = {{"kept", "kept"}};
            PXS_ClientProtocol::InitConvPath(&s.ep);
            auto set = PXS_ClientProtocol::GetPXS_Parameters(&s.ep);
            SCOPED_TRACE(std::string(file) + (pipe ? " pipe" : " device"));
            if (std::string(file) == "convpath.txt") {
                ASSERT_EQ(SConvPathList.size(), 1u);
                EXPECT_EQ(SConvPathList[0].first, "kept");
            } else {
                EXPECT_EQ(SConvPathList.size(), 1u);
                EXPECT_EQ(SConvPathList[0].first, "/a");
            }
            if (std::string(file) == "curparam.txt") {
                EXPECT_EQ(set, nullptr);
                // Without curparam.txt there is no set, so the checks below do not apply.
                continue;
            }
            ASSERT_NE(set, nullptr);
            EXPECT_EQ(set->GetNumJobProfiles(), 2);
            // True for ccoopt.txt and fileopt.txt. Losing either one empties the default profile's
            // module name, even though only one of them can hold it.
            bool defaults = std::string(file) != "convpath.txt" && std::string(file) != "profiles/Glossy";
            // The default profile reads from ccoopt.txt and fileopt.txt.
            char module[257] = "";
            set->GetJobProfileOptions(0)->GetColorCorrectionOptions()->GetCorrectionModule(1, module);
            EXPECT_EQ(std::string(module), defaults ? "" : "Warm#12");
            EXPECT_EQ(set->GetJobProfileOptions(1)->GetFileOptions()->GetOutputFormat(10), 1);
            // Only the profile whose own file was replaced falls back to 0; element 1 keeps its
            // format 1 whichever file is lost.
            int glossy = std::string(file) == "profiles/Glossy" ? 0 : 4;
            EXPECT_EQ(set->GetJobProfileOptions(2)->GetFileOptions()->GetOutputFormat(10), glossy);
        }
    }
    SConvPathList.clear();
}

TEST(PXS_ClientProtocol, ConversionTableAndResolve)
{
    peer::InstallOptions o;
    // Unescaped, the line reads "\\PXS\Out\" "Images:", a server prefix and the volume that stands
    // for it.
    o.convpath = "\"\\\\PXS\\Out\\\" \"Images:\"\n";
    Installed s(o);
    fs::create_directories(s.dir / "images");
    s.dir.Write("images/r.tif", "x");
    // Drops volumes an earlier test may have left, so that Images is the one mounted just below.
    VolumeResetTable();
    ASSERT_EQ(VolumeMount("Images", (s.dir / "images").c_str()), noErr);
    PXS_ClientProtocol::InitConvPath(&s.ep);
    ASSERT_EQ(SConvPathList.size(), 1u);
    // The prefix is written in lower case here and must still match. The result replaces the text
    // in this buffer, so the buffer needs room for the longer local path.
    char path[513] = "\\\\pxs\\out\\r.tif";
    EXPECT_EQ(PXS_ClientProtocol::ResolvePath(&s.ep, path, 1), 0);
    EXPECT_EQ(std::string(path), s.dir / "images/r.tif");
    // Without convpath.txt the table stays.
    fs::remove(s.server.DataPath() + "/convpath.txt");
    PXS_ClientProtocol::InitConvPath(&s.ep);
    EXPECT_EQ(SConvPathList.size(), 1u);
    PXS_EndPointFile empty;
    char rel[513] = "..\\r.tif";
    EXPECT_EQ(PXS_ClientProtocol::ResolvePath(&empty, rel, 1), -1);
    SConvPathList.clear();
    VolumeResetTable();
}
