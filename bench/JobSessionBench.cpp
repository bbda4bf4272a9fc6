// A document of N picture boxes run through the plug-in as a user does: the
// plug-in loaded into the stand-in host, the menu's commands chosen, the
// stand-in image server answering. Each step is timed at N boxes; the
// counter "us_per_box" gives its cost per box.
//
//   bench_job_session                             N = 3,000 and 30,000
//   CX_BENCH_LARGE=1 bench_job_session            N = 3,000, 30,000 and 100,000
//   CX_BENCH_BOXES=3000,60000 bench_job_session   N = 3,000 and 60,000 only
//
// The document's folder (pictures, outputs, the server's folders) is made in
// CX_BENCH_DIR; by default in /dev/shm when there is one, else /tmp. A memory
// file system leaves out what a disk's journal and folders of 100,000 files
// add to every file call.
//
// The steps of one N run in order on one document: add the document's
// pictures, rebuild the palette with no, half and every row selected, send,
// an update tick with every picture in processing and no receipt yet, then
// (the server having answered) update. A receipt poll of a missing receipt
// is timed against a stat of the same path.
#include "jobs/CV_DataAccessor.h"
#include "jobs/CV_ProcData.h"
#include "jobs/XTHost.h"
#include "platform/host/StandInHost.h"
#include "platform/os/Alerts.h"
#include "platform/os/Events.h"
#include "platform/os/Files.h"
#include "platform/os/QuickDraw.h"
#include "prefs/CorvenPrefsData.h"
#include "prefs/CorvenPrefsFile.h"
#include "server/PXS_EndPoint.h"
#include "tests/peer/PeerServer.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using cxhost::StandInHost;

namespace {

// Positions of the plug-in's menu items.
enum : int16_t { kAddDocument = 5, kRedrawPalette = 7, kSendOrders = 8, kUpdate = 10 };
constexpr int16_t kPaletteList = 5;
constexpr uint32_t kTicksPerSecond = 60;

StandInHost& Host()
{
    return StandInHost::Get();
}

// A new folder in CX_BENCH_DIR, /dev/shm or /tmp.
std::string NewFolder(const char* prefix)
{
    const char* base = std::getenv("CX_BENCH_DIR");
    std::error_code ec;
    if (!base || !*base)
        base = fs::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
    std::string tmpl = std::string(base) + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp");
    return tmpl;
}

// One document of N boxes with the plug-in loaded, in a folder of its own.
class Session {
public:
    explicit Session(int boxes) : fBoxes(boxes)
    {
        fRoot = NewFolder("cx-bench-session");
        std::string images = fRoot + "/images";
        fs::create_directories(images + "/out");
        fs::create_directories(fRoot + "/home");
        SetUserHomeRoot((fRoot + "/home").c_str());
        CorvenPrefsData::ForgetPrefsFolder();
        FSRef prefsFolder{};
        char prefsPath[1024] = {};
        if (FindUserFolder(kPreferencesFolderType, true, &prefsFolder) != noErr ||
            FileRefGetPosixPath(prefsFolder, prefsPath, sizeof prefsPath) != noErr)
            throw std::runtime_error("preferences folder");
        VolumeResetTable();
        VolumeMount("Images", images.c_str());
        SetScreens({Rect{0, 0, 768, 1024}});

        fServer = std::make_unique<peer::Server>(fRoot + "/server");
        fServer->Install();
        fServer->MapVolume("Images", images);
        CorvenPrefsData prefs;
        UFileSpec program, out;
        program.SetFullPath(fServer->ProgramPath().c_str());
        out.SetFullPath((images + "/out").c_str());
        UServerAddress address;
        address.SetFileSpec(&program);
        prefs.SetServerAddress(address);
        prefs.SetimTraitDestRep(out);
        prefs.SetPaletteVisible(true);
        prefs.SetPaletteTop(40);
        prefs.SetPaletteLeft(50);
        prefs.SetPaletteBottom(640);
        prefs.SetPaletteRight(450);
        prefs.SetUpdateBoxesAutomatically(true);
        prefs.SetUpdateTimeOut(1);
        std::string prefsFile = std::string(prefsPath) + "/" + CorvenPrefsData::kPrefsFileName;
        if (CorvenWritePrefsFile(prefs, prefsFile.c_str(), kPrefsFileType, kCorvenCreator) != 0)
            throw std::runtime_error("preferences file");

        StandInHost& host = Host();
        host.Reset();
        host.SetHostVersion(0x06000000);
        host.SetRefuseRegistration(false);
        host.SetAppStateFlag(false);
        XTSetHostServices(host.Services());
        ClearShownAlerts();
        ClearAlertAnswers();
        ReleaseTickCount();
        fDoc = host.NewDocument();
        host.SetCurrentDocument(fDoc);
        // One picture, under a name of its own for every box (a file system
        // allows some 65,000 links to a file).
        std::string first;
        std::optional<XTFixedRect> bounds;
        int16_t spread = 0;
        for (int i = 0; i < boxes; ++i) {
            std::string path = images + "/p" + std::to_string(i) + ".tif";
            if (i % 10000 == 0) {
                first = path;
                if (!peer::WriteTiff(first, 40, 30, 72) || !(bounds = StandInHost::MeasureFile(first)))
                    throw std::runtime_error("picture");
            } else {
                fs::create_hard_link(first, path);
            }
            if (i % 100 == 0)
                spread = host.AddSpread(fDoc);
            XTItemID id = host.AddItem(fDoc, spread, cxhost::kPictureBox);
            host.Box(id).bounds = XTFixedRect{0, 0, cxhost::Fix(30), cxhost::Fix(40)};
            host.PlacePicture(id, path, *bounds);
            fIds.push_back(id);
        }
        if (host.LoadPlugin(CX_PLUGIN_FILE, CX_RESOURCE_FILE) != 0 || !host.Palette())
            throw std::runtime_error("plug-in");
    }
    ~Session()
    {
        Host().UnloadPlugin();
        XTSetHostServices(nullptr);
        ReleaseTickCount();
        CorvenPrefsData::ForgetPrefsFolder();
        SetUserHomeRoot(nullptr);
        VolumeResetTable();
        fServer.reset();
        std::error_code ec;
        fs::remove_all(fRoot, ec);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int Boxes() const { return fBoxes; }
    peer::Server& Server() { return *fServer; }
    const std::string& Root() const { return fRoot; }

    static bool Choose(int16_t position)
    {
        ClearShownAlerts();
        return Host().ChooseMenuItem(position) == 1;
    }
    // Selects every step-th row of the palette's list (0: none).
    static void SelectRows(int step)
    {
        cxhost::DialogState* palette = Host().Palette();
        std::vector<int32_t> rows;
        int32_t count = int32_t(palette->Item(kPaletteList).rows.size());
        for (int32_t r = 0; step > 0 && r < count; r += step)
            rows.push_back(r);
        Host().SelectRows(palette->id, kPaletteList, rows);
    }
    static size_t Rows() { return Host().Palette()->Item(kPaletteList).rows.size(); }
    // The next palette timer message, past the update's time-out.
    void Tick()
    {
        fTicks += 2 * kTicksPerSecond;
        HoldTickCount(fTicks);
        Host().FirePaletteTimer();
    }
    // How many boxes hold a record of that status.
    int Count(int16_t status) const
    {
        int n = 0;
        for (XTItemID id : fIds) {
            CV_ProcData r;
            if (CV_DataAccessor(CV_PageItemRef(id)).ReadData(r) == 0 && r.GetStatus() == status)
                ++n;
        }
        return n;
    }

private:
    int fBoxes;
    std::string fRoot;
    XTDocID fDoc = -1;
    std::vector<XTItemID> fIds;
    std::unique_ptr<peer::Server> fServer;
    uint32_t fTicks = 10000;
};

std::unique_ptr<Session> gSession;

// The session of the step's N; null (the step skipped) when its earlier
// steps did not run.
Session* SessionOf(benchmark::State& state)
{
    if (!gSession || gSession->Boxes() != int(state.range(0))) {
        state.SkipWithError("the earlier steps of this size did not run");
        return nullptr;
    }
    return gSession.get();
}

void PerBox(benchmark::State& state, double seconds, int64_t times)
{
    state.counters["us_per_box"] = seconds * 1e6 / double(times) / double(state.range(0));
}

template <class F>
double Timed(F f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A session that a filtered run leaves goes at exit before the stand-in
// host's and the plug-in's own state, which were made after gSession.
void DropSession()
{
    gSession.reset();
}

void BM_Add(benchmark::State& state)
{
    gSession.reset();
    gSession = std::make_unique<Session>(int(state.range(0)));
    std::atexit(DropSession);
    double seconds = 0;
    for (auto _ : state) {
        QueueAlertAnswer(kAlertDefaultButton);  // every picture of the document
        seconds += Timed([] { Session::Choose(kAddDocument); });
    }
    if (Session::Rows() != size_t(state.range(0)))
        state.SkipWithError("not every picture was added");
    PerBox(state, seconds, 1);
}

void Rebuild(benchmark::State& state, int step)
{
    if (!SessionOf(state))
        return;
    Session::SelectRows(step);
    double seconds = 0;
    for (auto _ : state)
        seconds += Timed([] { Session::Choose(kRedrawPalette); });
    PerBox(state, seconds, int64_t(state.iterations()));
}
void BM_RebuildNone(benchmark::State& state)
{
    Rebuild(state, 0);
}
void BM_RebuildHalf(benchmark::State& state)
{
    Rebuild(state, 2);
}
void BM_RebuildAll(benchmark::State& state)
{
    Rebuild(state, 1);
}

// Times a menu command run once, which leaves every picture in `status`.
void ChooseOnce(benchmark::State& state, Session& s, int16_t position, int16_t status, const char* failure)
{
    double seconds = 0;
    for (auto _ : state)
        seconds += Timed([position] { Session::Choose(position); });
    if (s.Count(status) != s.Boxes())
        state.SkipWithError(failure);
    PerBox(state, seconds, 1);
}

void BM_Send(benchmark::State& state)
{
    Session* session = SessionOf(state);
    if (!session)
        return;
    Session::SelectRows(0);
    ChooseOnce(state, *session, kSendOrders, kJobProcessing, "not every picture was sent");
}

void BM_UpdateTick(benchmark::State& state)
{
    Session* session = SessionOf(state);
    if (!session)
        return;
    Session& s = *session;
    double seconds = 0;
    for (auto _ : state)
        seconds += Timed([&] { s.Tick(); });
    PerBox(state, seconds, int64_t(state.iterations()));
}

void BM_Update(benchmark::State& state)
{
    Session* session = SessionOf(state);
    if (!session)
        return;
    Session& s = *session;
    s.Server().KeepHistory(false);
    s.Server().Step();  // takes the orders
    s.Server().Step();  // and answers them
    ChooseOnce(state, s, kUpdate, kJobDone, "not every picture was updated");
    gSession.reset();
}

// A receipt that is not there yet against a stat of its path.
struct MissingReceipt {
    std::string root;
    PXS_EndPointFile endPoint;
    std::string path;
    MissingReceipt()
    {
        root = NewFolder("cx-bench-receipt");
        peer::Server server(root + "/server");
        server.Install();
        fs::create_directories(server.DataPath() + "/clients/18123456.123");
        if (endPoint.IsAccessible(server.ProgramPath().c_str()) != 0)
            throw std::runtime_error("end point");
        path = server.DataPath() + "/clients/18123456.123/18123457.123";
    }
    ~MissingReceipt()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void BM_ReceiptPollMissing(benchmark::State& state)
{
    MissingReceipt m;
    char text[1024];
    for (auto _ : state) {
        long length = sizeof text;
        benchmark::DoNotOptimize(m.endPoint.ReceiveDataWithID("18123456.123/18123457.123", text, length));
    }
}

void BM_StatMissing(benchmark::State& state)
{
    MissingReceipt m;
    struct stat st;
    for (auto _ : state)
        benchmark::DoNotOptimize(::stat(m.path.c_str(), &st));
}

// The sizes CX_BENCH_BOXES lists, comma-separated; none when it is unset.
std::vector<int> ListedSizes()
{
    std::vector<int> sizes;
    const char* text = std::getenv("CX_BENCH_BOXES");
    while (text && *text) {
        char* end = nullptr;
        long n = std::strtol(text, &end, 10);
        if (end == text || n < 1 || n > 1000000 || (*end && *end != ',')) {
            std::fprintf(stderr, "CX_BENCH_BOXES: a list of box counts from 1 to 1000000, as 3000,60000\n");
            std::exit(2);
        }
        sizes.push_back(int(n));
        text = *end ? end + 1 : end;
    }
    return sizes;
}

void RegisterAll()
{
    std::vector<int> sizes = ListedSizes();
    if (sizes.empty()) {
        sizes = {3000, 30000};
        const char* large = std::getenv("CX_BENCH_LARGE");
        if (large && *large && *large != '0')
            sizes.push_back(100000);
    }
    for (int n : sizes) {
        // Steps that can be repeated run until about 100,000 boxes are done.
        int repeat = n >= 100000 ? 1 : 100000 / n;
        auto once = [n](benchmark::internal::Benchmark* b) {
            b->Arg(n)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
        };
        auto again = [n, repeat](benchmark::internal::Benchmark* b) {
            b->Arg(n)->Iterations(repeat)->Unit(benchmark::kMillisecond)->UseRealTime();
        };
        once(benchmark::RegisterBenchmark("Add", BM_Add));
        again(benchmark::RegisterBenchmark("RebuildNone", BM_RebuildNone));
        again(benchmark::RegisterBenchmark("RebuildHalf", BM_RebuildHalf));
        again(benchmark::RegisterBenchmark("RebuildAll", BM_RebuildAll));
        once(benchmark::RegisterBenchmark("Send", BM_Send));
        again(benchmark::RegisterBenchmark("UpdateTick", BM_UpdateTick));
        once(benchmark::RegisterBenchmark("Update", BM_Update));
    }
    benchmark::RegisterBenchmark("ReceiptPollMissing", BM_ReceiptPollMissing);
    benchmark::RegisterBenchmark("StatMissing", BM_StatMissing);
}

const bool gRegistered = (RegisterAll(), true);

}  // namespace
