#pragma once
// A fresh host with one document, picture files, a preferences folder of its
// own, a stand-in image server, and the XTension state, for every test.

#include "actions/CV_Action.h"
#include "actions/CV_ActionHooks.h"
#include "jobs/CV_DataAccessor.h"
#include "jobs/CV_UndoDataAccessor.h"
#include "jobs/XTHost.h"
#include "platform/host/StandInHost.h"
#include "prefs/CV_Xpress.h"
#include "tests/peer/PeerServer.h"
#include "tests/pictures/PictureFixtures.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class ActionsTest : public ::testing::Test {
public:
    static CV_PageItemRefList List(std::initializer_list<XTItemID> ids);
    static int sRedraws;

protected:
    void SetUp() override;
    void TearDown() override;

    static cxhost::StandInHost& host() { return cxhost::StandInHost::Get(); }
    static CorvenPrefsData& prefs() { return CV_Xpress::Instance()->GetPrefs(); }

    // Pictures, in the folder of the volume "Images".
    std::string Tiff(const std::string& name, uint16_t samples = 3, uint16_t photometric = 2, uint32_t width = 100,
                     uint32_t height = 50, float dpi = 72);
    std::string Jpeg(const std::string& name, int colorSpace = 2);
    std::string PicturePath(const std::string& name) const { return fPictures.Path(name); }

    // A picture box of the given bounds (points) holding the picture at
    // posixPath, placed at the offset.
    XTItemID Box(const std::string& posixPath, double width = 200, double height = 100, double offsetX = 10,
                 double offsetY = 20);

    template <class A, class P>
    void Run(P& params, const CV_PageItemRefList& items)
    {
        CV_PageItemRefList copy = items;
        params.SetList(copy);
        params.SetCurDoc(CV_DocumentRef(fDoc));
        A action;
        action.SetParameters(&params);
        action.Do();
    }

    static bool HasRecord(XTItemID id);
    static CV_ProcData Record(XTItemID id);
    static CV_UndoData Undo(XTItemID id);
    static void Store(XTItemID id, const CV_ProcData& record);
    static std::vector<std::string> Log();

    // The image server, installed and connected; the destination folder of
    // the preferences is Work:out.
    void StartServer(const peer::InstallOptions& options = {});
    // Names the installed server in the preferences and connects to it.
    void ConnectServer();
    std::string OutFolder() const { return fRoot + "/out"; }
    std::string Root() const { return fRoot; }

    XTDocID fDoc = -1;
    std::string fRoot;
    TempDir fPictures;
    std::unique_ptr<peer::Server> fServer;
};

// Sets a UFileSpec from a POSIX path, failing the test when it names nothing.
UFileSpec SpecOf(const std::string& posixPath);
