#include "tests/e2e/JobFlowFixture.h"

#include "foundation/EPixelType.h"
#include "tests/pictures/PictureFixtures.h"

#include <algorithm>

namespace {

namespace fs = std::filesystem;

// Proxies of high-resolution pictures in Images:hi, with OPI accepted and
// the low-resolution files in Images:low with the extension ".lr".
class OPIFlow : public JobFlowTest {
protected:
    void SetUp() override
    {
        JobFlowTest::SetUp();
        fs::create_directories(fImages + "/hi");
        fs::create_directories(fImages + "/low");
        InstallServer();
        fPrefs.SetAcceptOPI(true);
        UFileSpec low;
        ASSERT_EQ(low.SetFullPath((fImages + "/low").c_str()), 0);
        fPrefs.SetOPI_LowResFolder(low);
        fPrefs.GetLowResXtension() = UString(".lr");
        WritePrefs(fPrefs);
        // The host places an EPS file at the size of its bounding box.
        host().SetMeasurer([](const std::string& path) -> std::optional<XTFixedRect> {
            std::ifstream in(path);
            for (std::string line; std::getline(in, line);) {
                int x0, y0, x1, y1;
                if (std::sscanf(line.c_str(), "%%%%BoundingBox: %d %d %d %d", &x0, &y0, &x1, &y1) == 4)
                    return XTFixedRect{0, 0, cxhost::Fix(y1 - y0), cxhost::Fix(x1 - x0)};
            }
            return cxhost::StandInHost::MeasureFile(path);
        });
    }
    // An EPS proxy naming Images:hi:<hiRes> (a POSIX name), which is a 600 x 400 picture
    // at 300 dpi.
    XTItemID EPSProxy(const std::string& name, const std::string& hiRes)
    {
        EXPECT_TRUE(peer::WriteTiff(fImages + "/hi/" + hiRes, 600, 400, 300));
        std::string classic = hiRes;
        std::replace(classic.begin(), classic.end(), ':', '/');
        WriteText(fImages + "/" + name,
                  "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 60 40\n"
                  "%ALDImageFileName: Images:hi:" +
                      classic + "\n%%EOF\n");
        return BoxWith(fImages + "/" + name);
    }
    // A TIFF whose link tag, or OPI image ID, names Images:hi:<hiRes>.
    XTItemID LinkedTIFF(const std::string& name, const std::string& hiRes, bool imageID = false)
    {
        EXPECT_TRUE(peer::WriteTiff(fImages + "/hi/" + hiRes, 600, 400, 300));
        TempDir dir;
        TIFFFixture f;
        f.width = 60;
        f.height = 40;
        f.xResolution = 72.0f;
        if (imageID)
            f.imageID = ToBytes("Images:hi:" + hiRes);
        else
            f.link = VelqLink({{600, 400}}, "Images:hi:" + hiRes);
        fs::copy_file(MakeTIFF(dir, name, f), fImages + "/" + name);
        RegisterPrivateTIFFTags(false);  // as unknown to the plug-in as to the host
        return BoxWith(fImages + "/" + name);
    }
    // The low-resolution file of the output the server wrote for an input.
    std::string LowResOf(const std::string& input)
    {
        for (const auto& r : fServer->Requests())
            if (r.kind == "PROCESS" && r.fields.at("PATHIN") == "Images:hi:" + input)
                return fImages + "/low/" + fs::path(r.output).filename().string() + ".lr";
        ADD_FAILURE() << "no order for " << input;
        return std::string();
    }
};

TEST_F(OPIFlow, OnlyAPresentAndFreshLowResolutionFileIsImported)
{
    enum Proxy { kEPS, kLinkTag, kImageID };
    struct Case {
        const char* hiRes;
        Proxy proxy;
        bool lowRes;  // the server leaves a low-resolution file
        int offset;   // its time against the receipt's
        bool imported;
    } cases[] = {
        {"newer.tif", kEPS, true, 10, true},     {"missing.tif", kEPS, false, 0, false},
        {"older.tif", kEPS, true, -100, false},  {"linked.tif", kLinkTag, true, 10, true},
        {"named.tif", kImageID, true, 10, true},
    };
    std::vector<XTItemID> boxes;
    for (const Case& c : cases) {
        std::string proxy = std::string("proxy-") + c.hiRes;
        boxes.push_back(c.proxy == kEPS ? EPSProxy(proxy.substr(0, proxy.size() - 4) + ".eps", c.hiRes)
                                        : LinkedTIFF(proxy, c.hiRes, c.proxy == kImageID));
        peer::Outcome o;
        if (c.lowRes) {
            o.opiFolder = fImages + "/low";
            o.opiExtension = ".lr";
            o.opiOffset = c.offset;
        }
        fServer->ScriptFor(c.hiRes, o);
    }
    Start();
    AddDocument();
    for (size_t i = 0; i < boxes.size(); ++i) {
        CV_ProcData r = Record(boxes[i]);
        EXPECT_EQ(r.GetStatus(), kJobReady) << cases[i].hiRes;
        EXPECT_EQ(Text(r.GetHiResFullPath()), std::string("Images:hi:") + cases[i].hiRes);
    }
    // The EPS proxy states no colour model: the high-resolution header gives it.
    EXPECT_EQ(Record(boxes[0]).GetResolution(), 300.0);
    EXPECT_EQ(Record(boxes[0]).GetImageColorSpace(), kModelGray);

    ASSERT_EQ(host().ChooseMenuItem(kSend), 1);
    Strings inputs;
    for (const auto& r : Orders())
        inputs.push_back(r.fields.at("PATHIN"));
    EXPECT_EQ(inputs,
              (Strings{"Images:hi:newer.tif", "Images:hi:missing.tif", "Images:hi:older.tif", "Images:hi:linked.tif",
                       "Images:hi:named.tif"}));
    fServer->Step();
    ASSERT_EQ(host().ChooseMenuItem(kUpdate), 1);

    for (size_t i = 0; i < boxes.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(Record(boxes[i]).GetStatus(), c.imported ? kJobDone : kJobProcessing) << c.hiRes;
        EXPECT_EQ(host().Imports(boxes[i]), c.imported ? 1 : 0) << c.hiRes;
        if (c.imported) {
            EXPECT_EQ(PicturePath(boxes[i]), LowResOf(c.hiRes));
            EXPECT_EQ(host().Box(boxes[i]).pictScaleH, kXTFixedOne);
        }
    }

    // The late and the stale file come right: the next update takes them.
    ASSERT_TRUE(peer::WriteTiff(LowResOf("missing.tif"), 8, 8, 72));
    SetFileTime(LowResOf("missing.tif"), std::time(nullptr) + 60);
    SetFileTime(LowResOf("older.tif"), std::time(nullptr) + 60);
    ASSERT_EQ(host().ChooseMenuItem(kUpdate), 1);
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(Record(boxes[i]).GetStatus(), kJobDone) << cases[i].hiRes;
        EXPECT_EQ(PicturePath(boxes[i]), LowResOf(cases[i].hiRes));
    }
    // The proxy comes back with a swap, and goes again.
    host().SelectRows(PaletteID(), kJobList, {0});
    ASSERT_EQ(host().ChooseMenuItem(kSwap), 1);
    EXPECT_EQ(PicturePath(boxes[0]), fImages + "/proxy-newer.eps");
    EXPECT_EQ(Record(boxes[0]).GetStatus(), kJobReady);
    host().SelectRows(PaletteID(), kJobList, {0});
    ASSERT_EQ(host().ChooseMenuItem(kSwap), 1);
    EXPECT_EQ(PicturePath(boxes[0]), LowResOf("newer.tif"));
    EXPECT_TRUE(fServer->Violations().empty());
}

TEST_F(OPIFlow, ALowResolutionFileIsFoundUnderItsPosixName)
{
    // A classic name holding '/' is a POSIX name holding ':'.
    XTItemID box = EPSProxy("half:size.eps", "half:size.tif");
    peer::Outcome o;
    o.opiFolder = fImages + "/low";
    o.opiExtension = ".lr";
    fServer->ScriptNext(o);
    Start();
    AddDocument();
    ASSERT_EQ(Text(Record(box).GetHiResFullPath()), "Images:hi:half/size.tif");
    SendAnswerUpdate();
    EXPECT_EQ(fServer->Requests().back().word, "finish");
    EXPECT_EQ(Record(box).GetStatus(), kJobDone);
    EXPECT_EQ(PicturePath(box), fImages + "/low/half:size.lr");
}

// A proxy kept in the low-resolution folder under the name of its
// processed picture's low-resolution file, which replaces its source: the
// box names the same file before and after the update.
TEST_F(OPIFlow, TheRoadOfAProxyNamedLikeItsLowResolutionFile)
{
    fPrefs.SetReplaceSrcImg(true);
    WritePrefs(fPrefs);
    XTItemID box = EPSProxy("low/pic.tif.lr", "pic.tif");
    peer::Outcome o;
    o.opiFolder = fImages + "/low";
    o.opiExtension = ".lr";
    o.opiOffset = 10;
    fServer->ScriptFor("pic.tif", o);
    TurnAndFlip(box);
    RoadThroughAQuitWithoutSaving(box, fImages + "/low/pic.tif.lr");
    EXPECT_EQ(LowResOf("pic.tif"), fImages + "/low/pic.tif.lr");
}

// The road of a proxy whose order the server's operator stopped: the
// low-resolution file of the stop's output and the proxy swap, each at its
// own placement, and the job keeps the error of its second order.
TEST_F(OPIFlow, TheRoadOfAStoppedProxy)
{
    XTItemID box = EPSProxy("pic.eps", "pic.tif");
    TurnAndFlip(box);
    peer::Outcome o;
    o.opiFolder = fImages + "/low";
    o.opiExtension = ".lr";
    o.opiOffset = 10;
    const std::string low = fImages + "/low/pic.lr", proxy = fImages + "/pic.eps";
    RoadOfAStoppedPicture(box, o,
                          {{low, false, kJobProcessing, kJobReady},
                           {proxy, true, kJobReady, kJobProcessing},
                           {proxy, true, kJobProcessing, kJobProcessing},
                           {proxy, true, kJobError, kJobProcessing},
                           {low, false, kJobError, kJobReady},
                           {proxy, true, kJobError, kJobProcessing}});
    EXPECT_EQ(LowResOf("pic.tif"), low);
}

}  // namespace
