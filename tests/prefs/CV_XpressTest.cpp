/*
 * Tests how CV_Xpress moves between servers, with peer::Server objects standing in for real ones
 * in a temporary folder. Each test first points a state at the old server, then changes the
 * address, closes the connection or copies the state. The effect is read from two sides: the
 * requests a peer reports from Step(), and the address, connection status and job profile count
 * held by the state. The old server is installed with two profiles and the new one with one, so
 * the count alone tells whose parameters are loaded. The last test covers the shared CV_Xpress
 * instance.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

#include "prefs/CV_Xpress.h"
#include "server/PXS_ClientProtocol.h"
#include "server/PXS_EndPoint.h"
#include "tests/peer/PeerConfig.h"
#include "tests/peer/PeerServer.h"

namespace {

UServerAddress AddressOf(const std::string& path)
{
    UFileSpec spec;
    spec.SetFullPath(path.c_str(), 0);
    UServerAddress address;
    address.SetFileSpec(&spec);
    return address;
}

std::string ServerOf(CorvenPXSData& data)
{
    // One byte more than the 512 passed below, all zero, so the text stays terminated even if all
    // 512 bytes are filled, and is empty if nothing is written.
    char path[513] = {};
    data.GetPXSEndPoint()->GetServerAddress(path, 512);
    return path;
}

std::vector<std::string> Kinds(const std::vector<peer::Request>& requests)
{
    std::vector<std::string> kinds;
    for (const peer::Request& r : requests)
        kinds.push_back(r.kind);
    return kinds;
}

peer::InstallOptions WithProfiles(std::vector<std::string> profiles)
{
    peer::InstallOptions options;
    options.profiles = std::move(profiles);
    return options;
}

// A folder of its own for the servers of one test.
std::string MakeRoot()
{
    // mkdtemp replaces the X characters in place, so the template must be a writable array and not
    // a string literal. A failure gives an empty string, which SetUp refuses.
    char tmpl[] = "/tmp/prefs-servers-XXXXXX";
    return mkdtemp(tmpl) ? std::string(tmpl) : std::string();
}

class ServerState : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checked before anything is installed: with an empty root the servers would be placed at
        // /old and /new.
        ASSERT_FALSE(fRoot.empty());
        fOld.Install(WithProfiles({"News", "Glossy"}));
        fNew.Install(WithProfiles({"Only"}));
    }
    void TearDown() override { std::filesystem::remove_all(fRoot); }

    // The state pointed at the old server, its end point in the given state.
    void ConnectToOld(CV_Xpress& state, int connection)
    {
        // Steps must run in this order: set the address, connect, then let the peer answer. With
        // connection 0 nothing is sent; with 1 the CONNECT request is written but not yet served;
        // with 2 the peer has served it. A failed ASSERT here leaves only this helper, and the
        // calling test goes on.
        UServerAddress old = AddressOf(fOld.ProgramPath());
        ASSERT_EQ(state.SetPXSAddress(old), 0);
        state.GetPrefs().SetServerAddress(old);
        PXS_EndPoint* endPoint = state.GetPXSData().GetPXSEndPoint();
        if (connection > 0) {
            ASSERT_EQ(endPoint->Connect(&old), 0);
        }
        if (connection > 1) {
            // Step() both serves the waiting request and reports it, so this CONNECT will not show
            // up again in a later Step() of the test.
            EXPECT_EQ(Kinds(fOld.Step()), std::vector<std::string>{"CONNECT"});
        }
        ASSERT_EQ(endPoint->GetStatus(false), connection);
    }

    // Must stay declared before the two servers: members are initialized in declaration order, and
    // both build their paths from it.
    std::string fRoot = MakeRoot();
    peer::Server fOld{fRoot + "/old"};
    peer::Server fNew{fRoot + "/new"};
};

// Leaving a connected server tells it so, in its own tmp folder.
TEST_F(ServerState, ANewServerDisconnectsTheOldOneWhenConnected)
{
    struct Case {
        int connection;
        std::vector<std::string> oldSees;
    };
    // With status 1 the CONNECT was still waiting when the address changed, so one Step() finds it
    // and the DECONNECT together, in that order. With status 2 the helper already took the
    // CONNECT, so only DECONNECT is left.
    const Case cases[] = {
        {0, {}},
        {1, {"CONNECT", "DECONNECT"}},
        {2, {"DECONNECT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        CV_Xpress state;
        ConnectToOld(state, c.connection);
        UServerAddress next = AddressOf(fNew.ProgramPath());
        ASSERT_EQ(state.SetPXSAddress(next), 0);
        EXPECT_EQ(Kinds(fOld.Step()), c.oldSees);
        // Changing the address does not connect to the new server: it receives no request, and the
        // status below is back to 0.
        EXPECT_TRUE(fNew.Step().empty());
        EXPECT_EQ(ServerOf(state.GetPXSData()), fNew.ProgramPath());
        EXPECT_EQ(state.GetPXSData().GetPXSEndPoint()->GetStatus(false), 0);
        EXPECT_EQ(state.GetPXSData().GetPXSCurparameters()->GetNumJobProfiles(), 1);
        EXPECT_TRUE(fOld.Violations().empty());
    }
}

TEST_F(ServerState, TheSameServerIsReloadedWithoutDisconnecting)
{
    CV_Xpress state;
    ConnectToOld(state, 2);
    peer::CurparamSpec more;
    more.profiles = {"News", "Glossy", "Matte"};
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before SetPXSAddress reads it.
    std::ofstream(fOld.DataPath() + "/curparam.txt") << peer::Curparam(more);

    UServerAddress same = AddressOf(fOld.ProgramPath());
    ASSERT_EQ(state.SetPXSAddress(same), 0);
    EXPECT_TRUE(fOld.Step().empty());
    // The status drops to 0 although the server was sent no DECONNECT, and the count of 3 shows
    // that the rewritten parameters were read.
    EXPECT_EQ(state.GetPXSData().GetPXSEndPoint()->GetStatus(false), 0);
    EXPECT_EQ(state.GetPXSData().GetPXSCurparameters()->GetNumJobProfiles(), 3);
}

TEST_F(ServerState, AnUnreachableServerChangesNothing)
{
    peer::Server noTmp(fRoot + "/notmp");
    peer::InstallOptions options;
    options.tmp = false;
    noTmp.Install(options);
    // Two ways to be unreachable: an installed server without its tmp folder, and an address that
    // names nothing.
    const std::vector<UServerAddress> unreachable = {AddressOf(noTmp.ProgramPath()), UServerAddress()};
    for (const UServerAddress& address : unreachable) {
        CV_Xpress state;
        ConnectToOld(state, 2);
        UServerAddress target = address;
        EXPECT_EQ(state.SetPXSAddress(target), -1);
        // A refused change must come before any effect: no DECONNECT is sent, and address, status
        // 2 and both profiles stay.
        EXPECT_TRUE(fOld.Step().empty());
        EXPECT_EQ(ServerOf(state.GetPXSData()), fOld.ProgramPath());
        EXPECT_EQ(state.GetPXSData().GetPXSEndPoint()->GetStatus(false), 2);
        EXPECT_EQ(state.GetPXSData().GetPXSCurparameters()->GetNumJobProfiles(), 2);
    }
}

TEST_F(ServerState, ParametersThatCannotBeReadStayThoseOfTheOldServer)
{
    peer::Server bare(fRoot + "/bare");
    peer::InstallOptions options;
    options.configuration = false;
    bare.Install(options);
    CV_Xpress state;
    ConnectToOld(state, 0);
    UServerAddress target = AddressOf(bare.ProgramPath());
    // Missing parameters do not make the change fail. The address moves to the new server while
    // the two profiles of the old one stay loaded.
    ASSERT_EQ(state.SetPXSAddress(target), 0);
    EXPECT_EQ(ServerOf(state.GetPXSData()), bare.ProgramPath());
    EXPECT_EQ(state.GetPXSData().GetPXSCurparameters()->GetNumJobProfiles(), 2);
}

TEST_F(ServerState, ClosingAConnectionThatIsNotOpenWritesNothing)
{
    CV_Xpress state;
    // Closing gives -1 both before any server is set and, below, with a server set but no
    // connection made.
    EXPECT_EQ(state.CloseConnexion(), -1);
    ConnectToOld(state, 0);
    EXPECT_EQ(state.CloseConnexion(), -1);
    EXPECT_TRUE(fOld.Step().empty());
}

TEST_F(ServerState, CopiesOfTheServerStateOwnTheirObjects)
{
    CV_Xpress state;
    ConnectToOld(state, 2);
    CorvenPXSData copy = state.GetPXSData();
    // Distinct pointers matter because each copy is destroyed on its own; the values behind them,
    // down to status 2, must still be equal.
    EXPECT_NE(copy.GetPXSEndPoint(), state.GetPXSData().GetPXSEndPoint());
    EXPECT_NE(copy.GetPXSCurparameters(), state.GetPXSData().GetPXSCurparameters());
    EXPECT_EQ(ServerOf(copy), fOld.ProgramPath());
    EXPECT_EQ(copy.GetPXSEndPoint()->GetStatus(false), 2);
    EXPECT_EQ(copy.GetPXSCurparameters()->GetNumJobProfiles(), 2);

    CorvenPXSData other;
    other = copy;
    // Self-assignment must leave the owned objects intact; the checks after SetPXSData would show
    // a loss.
    other = other;
    state.SetPXSData(other);
    EXPECT_EQ(ServerOf(state.GetPXSData()), fOld.ProgramPath());
    EXPECT_EQ(state.GetPXSData().GetPXSCurparameters()->GetNumJobProfiles(), 2);
}

TEST(XpressInstance, IsMadeOnceUntilDeleted)
{
    CV_Xpress* first = CV_Xpress::Instance();
    EXPECT_EQ(CV_Xpress::Instance(), first);
    EXPECT_TRUE(first->GetResourceOptions().GetForceClippingOnImportImage());
    EXPECT_TRUE(first->GetResourceOptions().GetUpdateClippingOnImportImage());
    EXPECT_EQ(first->ReadOptionsResources(7), 0);
    delete CV_Xpress::SInstance;
    // delete leaves the static pointer as it was, so it is cleared by hand; otherwise it would
    // still point at the freed object.
    CV_Xpress::SInstance = nullptr;
}

}  // namespace
