/*
 * Gives each action test a world of its own: a host with one document, a root folder under /tmp
 * with the home and output folders, two mounted volumes and a new CV_Xpress instance. A test
 * writes a picture file, places it in a box, runs an action through Run and reads back the records
 * and the log. The host, CV_Xpress, the volume table and the log are shared by the whole process,
 * so SetUp resets them before a test uses them. A test that needs the server calls StartServer,
 * which builds on the folders and volumes SetUp made.
 */
#include "ActionsFixture.h"

#include "jobs/LogMessages.h"
#include "platform/os/Files.h"
#include "prefs/CorvenPrefsData.h"
#include "server/PXS_EndPoint.h"
#include "server/PXS_ResolvePath.h"

#include <filesystem>

#include <stdlib.h>

namespace fs = std::filesystem;

int ActionsTest::sRedraws = 0;

namespace {

void CountRedraw(void*)
{
    ++ActionsTest::sRedraws;
}

std::string FolderOf(const TempDir& dir)
{
    // The name x is asked for only to be cut off again with its slash: /tmp/a/x gives /tmp/a.
    std::string p = dir.Path("x");
    return p.substr(0, p.size() - 2);
}

}  // namespace

UFileSpec SpecOf(const std::string& posixPath)
{
    UFileSpec spec;
    EXPECT_EQ(spec.SetFullPath(posixPath.c_str()), 0) << posixPath;
    return spec;
}

void ActionsTest::SetUp()
{
    host().Reset();
    XTSetHostServices(host().Services());
    fDoc = host().NewDocument();
    host().AddSpread(fDoc);
    host().SetCurrentDocument(fDoc);

    char tmpl[] = "/tmp/cx-actions-XXXXXX";
    // mkdtemp fills in the X's of tmpl in place, so fRoot can be copied from it only after the
    // call.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fRoot = tmpl;
    fs::create_directories(fRoot + "/home");
    fs::create_directories(OutFolder());
    // Set before the preferences folder is looked up and CV_Xpress is made, so that both find this
    // test's home.
    SetUserHomeRoot((fRoot + "/home").c_str());
    FSRef folder{};
    ASSERT_EQ(FindUserFolder(kPreferencesFolderType, true, &folder), noErr);
    CorvenPrefsData::ForgetPrefsFolder();

    // Deleting a null instance does nothing, so this holds for the first test as well as for one
    // that follows another.
    delete CV_Xpress::SInstance;
    CV_Xpress::SInstance = nullptr;
    CV_Xpress::Instance();
    prefs().SetimTraitDestRep(SpecOf(OutFolder()));

    VolumeResetTable();
    ASSERT_EQ(VolumeMount("Images", FolderOf(fPictures).c_str()), noErr);
    ASSERT_EQ(VolumeMount("Work", fRoot.c_str()), noErr);
    PXS_EndPointFile::ClearReceiptCache();
    ClearLog();
    sRedraws = 0;
    CV_SetRedrawLogFunction(CountRedraw);
    CV_SetImageOptionsDialogFunction(nullptr);
}

void ActionsTest::TearDown()
{
    // Counted while the host services are still set: a file, string or box copy that an action did
    // not give back fails its test here.
    EXPECT_EQ(host().LiveFiles(), 0);
    EXPECT_EQ(host().LiveStrings(), 0);
    EXPECT_EQ(host().LiveBoxCopies(), 0);
    XTSetHostServices(nullptr);
    delete CV_Xpress::SInstance;
    CV_Xpress::SInstance = nullptr;
    fServer.reset();
    VolumeResetTable();
    SetUserHomeRoot(nullptr);
    CorvenPrefsData::ForgetPrefsFolder();
    PXS_EndPointFile::ClearReceiptCache();
    SConvPathList.clear();
    CV_SetRedrawLogFunction(nullptr);
    CV_SetImageOptionsDialogFunction(nullptr);
    ClearLog();
    std::error_code ec;
    // With an error code, a folder that cannot be removed does not throw out of TearDown.
    fs::remove_all(fRoot, ec);
}

std::string ActionsTest::Tiff(const std::string& name, uint16_t samples, uint16_t photometric, uint32_t width,
                              uint32_t height, float dpi)
{
    TIFFFixture f;
    f.samples = samples;
    f.photometric = photometric;
    f.width = width;
    f.height = height;
    f.xResolution = dpi;
    // In TIFF a resolution unit of 2 is the inch, which makes xResolution dots per inch.
    f.unit = 2;
    return MakeTIFF(fPictures, name, f);
}

std::string ActionsTest::Jpeg(const std::string& name, int colorSpace)
{
    JPEGFixture f;
    f.colorSpace = colorSpace;
    return MakeJPEG(fPictures, name, f);
}

XTItemID ActionsTest::Box(const std::string& posixPath, double width, double height, double offsetX, double offsetY)
{
    using cxhost::Fix;
    XTItemID id = host().AddItem(fDoc, 1, cxhost::kPictureBox);
    XTBoxRecord& b = host().Box(id);
    // The order is top, left, bottom, right: the default box of 200 by 100 becomes {0, 0, 100,
    // 200}.
    b.bounds = XTFixedRect{0, 0, Fix(height), Fix(width)};
    b.pictOffsetH = Fix(offsetX);
    b.pictOffsetV = Fix(offsetY);
    auto bounds = cxhost::StandInHost::MeasureFile(posixPath);
    // A file that cannot be measured is still placed, as a picture 100 wide and 50 high.
    host().PlacePicture(id, posixPath, bounds ? *bounds : XTFixedRect{0, 0, Fix(50), Fix(100)});
    return id;
}

CV_PageItemRefList ActionsTest::List(std::initializer_list<XTItemID> ids)
{
    CV_PageItemRefList list;
    for (XTItemID id : ids)
        list.AddAfterLastItem(CV_PageItemRef(id));
    return list;
}

bool ActionsTest::HasRecord(XTItemID id)
{
    return host().Slug(id, kJobRecordSlug).has_value();
}

CV_ProcData ActionsTest::Record(XTItemID id)
{
    CV_ProcData r;
    // ASSERT needs a void function, so a failed read is only noted and the test goes on with r as
    // the read left it.
    EXPECT_EQ(CV_DataAccessor(id).ReadData(r), 0) << "item " << id;
    return r;
}

CV_UndoData ActionsTest::Undo(XTItemID id)
{
    CV_UndoData u;
    EXPECT_EQ(CV_UndoDataAccessor(id).ReadData(u), 0) << "item " << id;
    return u;
}

void ActionsTest::Store(XTItemID id, const CV_ProcData& record)
{
    ASSERT_EQ(CV_DataAccessor(id).WriteData(record), 0);
}

std::vector<std::string> ActionsTest::Log()
{
    std::vector<std::string> lines;
    for (int i = 0; i < GetNumLogLines(); ++i)
        lines.push_back(GetLogLine(i));
    return lines;
}

void ActionsTest::StartServer(const peer::InstallOptions& options)
{
    fServer = std::make_unique<peer::Server>(fRoot + "/srv");
    fServer->Install(options);
    // The server gets the same names for the same folders as SetUp mounted, so Images:p.tif means
    // one file on both sides.
    fServer->MapVolume("Images", FolderOf(fPictures));
    fServer->MapVolume("Work", fRoot);
    ASSERT_NO_FATAL_FAILURE(ConnectServer());
    fServer->Step();
}

void ActionsTest::ConnectServer()
{
    UServerAddress address;
    UFileSpec program = SpecOf(fServer->ProgramPath());
    address.SetFileSpec(&program);
    // The address goes to three places: CV_Xpress, its preferences and the end point. A new
    // CV_Xpress instance needs this call again.
    ASSERT_EQ(CV_Xpress::Instance()->SetPXSAddress(address), 0);
    prefs().SetServerAddress(address);
    ASSERT_EQ(CV_Xpress::Instance()->GetPXSData().GetPXSEndPoint()->Connect(&address), 0);
}
