/*
 * Runs the client end point against a peer server that shares nothing with it but files in a
 * temporary folder. A test sends orders, lets the server work by calling Step, then fetches each
 * receipt, resolves its output path and may confirm it. Outcomes scripted beforehand make the
 * server warn, hold a lock, answer early or write an odd receipt. The last two tests start the
 * peer as a program of its own, so there the client has to wait for another process instead of
 * stepping the server.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/os/Files.h"
#include "server/PXS_ClientProtocol.h"
#include "server/PXS_CorvendaProtocol.h"
#include "server/PXS_ResolvePath.h"
#include "tests/peer/OrderText.h"
#include "tests/peer/PeerServer.h"
#include "tests/server/TempDir.h"

extern char** environ;

namespace fs = std::filesystem;
using Receipt = PXS_CorvendaProtocol::CorvenReceipt;

namespace {

// A server installed in a temporary folder, a volume "Images" that both
// sides see, and a client end point.
struct Link {
    // Members are built in this order and destroyed in reverse, so the folder is there before the
    // server and the image path are set up inside it, and it goes last.
    TempDir dir;
    peer::Server server{dir / "srv"};
    std::string images = dir / "images";
    PXS_EndPointFile ep;
    explicit Link(const peer::InstallOptions& o = {})
    {
        server.Install(o);
        fs::create_directories(images + "/out");
        std::ofstream(images + "/in.tif") << "picture";
        // The volume table and the receipt cache belong to the process and not to one Link, so
        // they are cleared before and after each use.
        VolumeResetTable();
        EXPECT_EQ(VolumeMount("Images", images.c_str()), noErr);
        server.MapVolume("Images", images);
        PXS_EndPointFile::ClearReceiptCache();
    }
    ~Link()
    {
        VolumeResetTable();
        PXS_EndPointFile::ClearReceiptCache();
        // A path table loaded by one test would otherwise still apply in the next.
        SConvPathList.clear();
    }
    // Sends an order that turns Images:in.tif into out, with the fields in change altered, and
    // returns the id that the end point wrote into the buffer. The part of the id before the slash
    // names the client.
    std::string Send(const std::string& out, const std::map<std::string, std::string>& change = {})
    {
        char id[512] = "";
        EXPECT_EQ(ep.SendWithID(id, peer::OrderText("Images:in.tif", out, change).c_str(), 1024), 0);
        return id;
    }
    // The receipt of id, decoded: the receive result.
    int Fetch(const std::string& id, Receipt& r)
    {
        // r is filled only when a receipt arrives. With ENOENT, for none there, or -5, for a
        // locked one, it keeps its earlier content. A receipt that does not decode fails the test
        // here, so a case that expects this must call the end point directly.
        char text[1024];
        long len = sizeof text;
        int result = ep.ReceiveDataWithID(id.c_str(), text, len);
        if (result == 0) {
            EXPECT_EQ(PXS_CorvendaProtocol::DecodeReceipt(text, 1024, &r), 0) << text;
        }
        return result;
    }
    // Send must not leave a lock file behind in the server's tmp folder once it has returned.
    bool NoLocks() const
    {
        for (const auto& e : fs::directory_iterator(server.DataPath() + "/tmp"))
            if (e.path().extension() == ".lock")
                return false;
        return true;
    }
};

}  // namespace

TEST(Link, ConnectSendReceiveConfirm)
{
    Link l;
    ASSERT_EQ(l.ep.Connect(l.server.ProgramPath().c_str()), 0);
    // The status stays at 1 until the server has run a step and dealt with the new client; then it
    // is 2.
    EXPECT_EQ(l.ep.GetStatus(true), 1);
    l.server.Step();
    EXPECT_EQ(l.ep.GetStatus(true), 2);

    peer::Outcome warn;
    warn.word = "warning";
    warn.message = "Profile adjusted";
    peer::Outcome posix;
    posix.style = 2;
    // Outcomes are used up in the order of the requests: a plain one for a, the warning for b,
    // style 2 for c. The fourth order has no script and is turned down because of its own
    // PROCESSOPT.
    l.server.ScriptNext({});
    l.server.ScriptNext(warn);
    l.server.ScriptNext(posix);
    std::string a = l.Send("Images:out:a");
    std::string b = l.Send("Images:out:b");
    std::string c = l.Send("Images:out:c");
    std::string d = l.Send("Images:out:d", {{"PROCESSOPT", "-1"}});
    EXPECT_TRUE(l.NoLocks());
    Receipt r;
    EXPECT_EQ(l.Fetch(a, r), ENOENT);

    auto taken = l.server.Step();
    EXPECT_EQ(taken.size(), 4u);
    // The text after << is evaluated only when the check fails, so an empty list is not indexed.
    EXPECT_TRUE(l.server.Violations().empty()) << l.server.Violations()[0];
    struct Expect {
        std::string id;
        int status;
        std::string message;
        int style;
    };
    // A warning is reported as -1 but still has an output. Status -2 means that nothing was
    // produced, so the path check below leaves that order out.
    const Expect expected[] = {
        {a, 0, "OK", 0}, {b, -1, "Profile adjusted", 0}, {c, 0, "OK", 2}, {d, -2, "no process", 0}};
    for (const auto& e : expected) {
        ASSERT_EQ(l.Fetch(e.id, r), 0);
        EXPECT_EQ(r.status, e.status) << e.id;
        EXPECT_EQ(std::string(r.message), e.message);
        EXPECT_EQ(r.pathStyle, e.style);
        EXPECT_GT(r.receiptTime, 0);
        if (e.status != -2) {
            char path[513];
            // ResolvePath rewrites its buffer in place, so it gets a copy and the receipt keeps
            // the path as the server wrote it.
            std::strcpy(path, r.outputPath);
            ASSERT_EQ(PXS_ClientProtocol::ResolvePath(&l.ep, path, r.pathStyle), 0) << r.outputPath;
            EXPECT_TRUE(fs::exists(path));
            EXPECT_EQ(fs::path(path).parent_path(), fs::path(l.images + "/out"));
        }
        EXPECT_EQ(l.ep.ConfirmReceipt(e.id.c_str()), 0);
        // Confirming ends the life of a receipt: the same id then finds nothing.
        EXPECT_EQ(l.Fetch(e.id, r), ENOENT);
    }

    ASSERT_EQ(l.ep.Disconnect(), 0);
    l.server.Step();
    EXPECT_EQ(l.server.Requests().back().kind, "DECONNECT");
    EXPECT_FALSE(l.server.Known(a.substr(0, a.find('/'))));
    EXPECT_TRUE(l.server.Violations().empty());
}

TEST(Link, LocksLateOutputsAndOddReceipts)
{
    Link l;
    // No Connect is made in this test; IsAccessible is enough for the orders that follow.
    ASSERT_EQ(l.ep.IsAccessible(l.server.ProgramPath().c_str()), 0);
    peer::Outcome held;
    held.holdLock = true;
    peer::Outcome late;
    late.receiptBeforeOutput = true;
    peer::Outcome four;
    four.rawReceipt = "RXQP\r\n2\r\nx\r\nfinish\r\n";
    peer::Outcome capital;
    capital.word = "Finish";
    l.server.ScriptNext(held);
    l.server.ScriptNext(late);
    l.server.ScriptNext(four);
    l.server.ScriptNext(capital);
    std::string a = l.Send("Images:out:a");
    std::string b = l.Send("Images:out:b");
    std::string c = l.Send("Images:out:c");
    std::string d = l.Send("Images:out:d");
    l.server.Step();

    Receipt r;
    // While the lock file lies beside the receipt the result is -5. Removing that file is enough
    // for the same call to succeed.
    EXPECT_EQ(l.Fetch(a, r), -5);
    fs::remove(l.server.DataPath() + "/clients/" + a + ".lock");
    EXPECT_EQ(l.Fetch(a, r), 0);

    // The receipt came before its picture: the path does not resolve yet,
    // and the cached receipt is served again once it is there.
    ASSERT_EQ(l.Fetch(b, r), 0);
    char path[513];
    std::strcpy(path, r.outputPath);
    EXPECT_EQ(PXS_ClientProtocol::ResolvePath(&l.ep, path, r.pathStyle), -1);
    l.server.Step();
    ASSERT_EQ(l.Fetch(b, r), 0);
    std::strcpy(path, r.outputPath);
    EXPECT_EQ(PXS_ClientProtocol::ResolvePath(&l.ep, path, r.pathStyle), 0);

    // Four lines: the two times appended take the places of the message and
    // the path, and such a path names nothing.
    ASSERT_EQ(l.Fetch(c, r), 0);
    EXPECT_EQ(r.pathStyle, 2);
    EXPECT_EQ(r.status, 0);
    // Turning the text into a number and back without loss proves that a plain number stands where
    // the message belongs.
    EXPECT_EQ(std::to_string(std::atoll(r.message)), std::string(r.message));
    EXPECT_EQ(r.receiptTime, 0);
    std::strcpy(path, r.outputPath);
    EXPECT_EQ(PXS_ClientProtocol::ResolvePath(&l.ep, path, r.pathStyle), -1);
    char text[1024];
    long len = sizeof text;
    ASSERT_EQ(l.ep.ReceiveDataWithID(d.c_str(), text, len), 0);
    // The receipt does arrive, but the word Finish with a capital letter is not accepted.
    EXPECT_EQ(PXS_CorvendaProtocol::DecodeReceipt(text, 1024, &r), -1);
}

TEST(Link, WindowsOutputPathThroughTheTable)
{
    peer::InstallOptions o;
    // Unescaped, the line pairs the prefix \\PXS\Images with the volume path Images: in quotes.
    o.convpath = "\"\\\\PXS\\Images\" \"Images:\"\n";
    Link l(o);
    ASSERT_EQ(l.ep.IsAccessible(l.server.ProgramPath().c_str()), 0);
    // The table is loaded through the end point, so this has to follow the call that finds the
    // server.
    PXS_ClientProtocol::InitConvPath(&l.ep);
    peer::Outcome win;
    win.style = 1;
    // Lower case on purpose: the entry is written \\PXS\Images and must match all the same, after
    // which the rest, \out\w, becomes /out/w in the mounted folder.
    win.outputPath = "\\\\pxs\\images\\out\\w";
    l.server.ScriptNext(win);
    std::string id = l.Send("Images:out:w");
    l.server.Step();
    Receipt r;
    ASSERT_EQ(l.Fetch(id, r), 0);
    char path[513];
    std::strcpy(path, r.outputPath);
    ASSERT_EQ(PXS_ClientProtocol::ResolvePath(&l.ep, path, r.pathStyle), 0);
    EXPECT_EQ(std::string(path), l.images + "/out/w");

    // An input known by its Windows name, answered in Windows form.
    peer::Outcome windows;
    windows.style = 1;
    l.server.ScriptNext(windows);
    // Only the input path is replaced. The output is still ordered as Images:out:w2 and comes back
    // in Windows form, so the table is needed to resolve it.
    id = l.Send("Images:out:w2", {{"PATHIN", "\\\\PXS\\Images\\in.tif"}});
    l.server.Step();
    EXPECT_TRUE(l.server.Violations().empty());
    ASSERT_EQ(l.Fetch(id, r), 0);
    EXPECT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(r.pathStyle, 1);
    std::strcpy(path, r.outputPath);
    ASSERT_EQ(PXS_ClientProtocol::ResolvePath(&l.ep, path, r.pathStyle), 0) << r.outputPath;
    EXPECT_EQ(std::string(path), l.images + "/out/w2");
}

TEST(Link, PeerAsASecondProcess)
{
    Link l;
    std::string volume = "Images=" + l.images;
    std::string folder = l.server.Folder();
    // argv holds bare pointers, so the volume and folder texts are kept in local strings until the
    // process has been started. The list must end with a null pointer.
    const char* argv[] = {CX_PEER_PROGRAM, "serve", folder.c_str(), "--volume", volume.c_str(), "--interval", "5",
                          "--exit-after",  "3",     "--timeout",    "60",       nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, CX_PEER_PROGRAM, nullptr, nullptr, const_cast<char**>(argv), environ), 0);

    // One limit of 30 seconds covers all the waits together, so a peer that stays silent shows up
    // as failed checks.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto waitFor = [&](auto done) {
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The condition runs once more after the loop, so it has to be repeatable: a Fetch that
        // has succeeded must succeed a second time.
        return done();
    };
    ASSERT_EQ(l.ep.Connect(l.server.ProgramPath().c_str()), 0);
    EXPECT_TRUE(waitFor([&] { return l.ep.GetStatus(true) == 2; }));
    std::vector<std::string> ids;
    for (const char* out : {"Images:out:p1", "Images:out:p2", "Images:out:p3"})
        ids.push_back(l.Send(out));
    for (const auto& id : ids) {
        Receipt r;
        EXPECT_TRUE(waitFor([&] { return l.Fetch(id, r) == 0; })) << id;
        EXPECT_EQ(r.status, 0) << id;
        char path[513];
        std::strcpy(path, r.outputPath);
        EXPECT_EQ(PXS_ClientProtocol::ResolvePath(&l.ep, path, r.pathStyle), 0);
        EXPECT_EQ(l.ep.ConfirmReceipt(id.c_str()), 0);
    }
    int status = -1;
    // This wait has no limit of its own; it relies on the peer ending by itself under the
    // --exit-after and --timeout arguments.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);  // no request broke the protocol
}

TEST(Link, ProgramInstallsAServerFolder)
{
    TempDir dir;
    std::string folder = dir / "srv";
    const char* argv[] = {CX_PEER_PROGRAM, "install", folder.c_str(), "--clients", nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, CX_PEER_PROGRAM, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int status = -1;
    // The installer must have finished before the folder is used.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    PXS_EndPointFile ep;
    ASSERT_EQ(ep.Connect((folder + "/PXS").c_str()), 0);
    // No server is running here, so a status of 2 right after Connect can come only from what the
    // install command left on disk.
    EXPECT_EQ(ep.GetStatus(true), 2);
    auto set = PXS_ClientProtocol::GetPXS_Parameters(&ep);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetNumJobProfiles(), 2);
}
