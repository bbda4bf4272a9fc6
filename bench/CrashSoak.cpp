// The crash soak. Each round makes a job of N pictures in a folder of its own
// (pictures, stand-in image server, user home) and kills a child process at a
// random moment of one command: sending the orders, updating from the
// receipts, or saving the preferences. The child is then started again over
// what the killed one left on disk (the document as saved at its last mark,
// the server's folders, the user's Library folder) and the job is run to its
// end. Counted: pictures left in processing, pictures in error, orders the
// server took twice for one picture, temporary files and locks left.
//
// The shared rounds do the same with two workstations (two machines, each
// its own user home and document) sending into and updating from one server
// folder at the same time, each killed at a moment of its own.
//
// usage: crash_soak WORK [kills per command] [pictures]

#include "actions/CV_ActionAddItems.h"
#include "actions/CV_ActionSendOrders.h"
#include "actions/CV_ActionUpdateItems.h"
#include "actions/CV_KeptReceipts.h"
#include "jobs/CV_DataAccessor.h"
#include "jobs/CV_UndoDataAccessor.h"
#include "jobs/XTHost.h"
#include "platform/host/StandInHost.h"
#include "platform/os/Files.h"
#include "platform/os/Machine.h"
#include "prefs/CV_Xpress.h"
#include "prefs/CorvenPrefsData.h"
#include "prefs/CorvenPrefsFile.h"
#include "server/PXS_EndPoint.h"
#include "tests/peer/PeerServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using cxhost::StandInHost;

namespace {

StandInHost& host()
{
    return StandInHost::Get();
}

// ---- The document on disk, as a host that saves at every mark keeps it ----

void PutBytes(std::string& out, const void* p, size_t n)
{
    out.append(static_cast<const char*>(p), n);
}
void PutBlob(std::string& out, const std::string& s)
{
    uint32_t n = uint32_t(s.size());
    PutBytes(out, &n, sizeof n);
    out += s;
}
bool GetBytes(const std::string& in, size_t& at, void* p, size_t n)
{
    if (in.size() - at < n)
        return false;
    std::memcpy(p, in.data() + at, n);
    at += n;
    return true;
}
bool GetBlob(const std::string& in, size_t& at, std::string& s)
{
    uint32_t n = 0;
    if (!GetBytes(in, at, &n, sizeof n) || in.size() - at < n)
        return false;
    s.assign(in, at, n);
    at += n;
    return true;
}

std::string SlugText(XTItemID id, uint32_t slug)
{
    auto bytes = host().Slug(id, slug);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

void SaveDocument(const std::string& path, const std::vector<XTItemID>& boxes)
{
    std::string out;
    uint32_t n = uint32_t(boxes.size());
    PutBytes(out, &n, sizeof n);
    for (XTItemID id : boxes) {
        PutBlob(out, SlugText(id, kJobRecordSlug));
        PutBlob(out, SlugText(id, kUndoRecordSlug));
        const cxhost::PictureState* p = host().Picture(id);
        PutBlob(out, p ? p->posixPath : std::string());
        cxhost::PictureState state = p ? *p : cxhost::PictureState{};
        PutBytes(out, &state.bounds, sizeof state.bounds);
        PutBytes(out, &state.auxScaleX, sizeof state.auxScaleX);
        PutBytes(out, &state.auxScaleY, sizeof state.auxScaleY);
        XTBoxRecord record = host().Box(id);
        record.shape = nullptr;
        PutBytes(out, &record, sizeof record);
    }
    std::string temporary = path + ".saving";
    {
        std::ofstream f(temporary, std::ios::binary | std::ios::trunc);
        f << out;
    }
    fs::rename(temporary, path);
}

void Restore(XTItemID id, uint32_t slug, const std::string& bytes)
{
    if (bytes.empty())
        host().RemoveSlug(id, slug);
    else
        host().PutSlug(id, slug, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// A new document holding the saved boxes; their ids are those of the saving
// process, made in the same order.
std::vector<XTItemID> OpenDocument(const std::string& path, XTDocID doc)
{
    std::ifstream f(path, std::ios::binary);
    std::string in((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t at = 0;
    uint32_t n = 0;
    std::vector<XTItemID> boxes;
    if (!GetBytes(in, at, &n, sizeof n))
        return boxes;
    for (uint32_t i = 0; i < n; ++i) {
        std::string job, undo, picture;
        cxhost::PictureState state;
        XTBoxRecord record{};
        if (!GetBlob(in, at, job) || !GetBlob(in, at, undo) || !GetBlob(in, at, picture) ||
            !GetBytes(in, at, &state.bounds, sizeof state.bounds) ||
            !GetBytes(in, at, &state.auxScaleX, sizeof state.auxScaleX) ||
            !GetBytes(in, at, &state.auxScaleY, sizeof state.auxScaleY) || !GetBytes(in, at, &record, sizeof record))
            break;
        XTItemID id = host().AddItem(doc, 1, cxhost::kPictureBox);
        Restore(id, kJobRecordSlug, job);
        Restore(id, kUndoRecordSlug, undo);
        if (!picture.empty()) {
            host().PlacePicture(id, picture, state.bounds);
            *host().Picture(id) = state;
            host().Picture(id)->posixPath = picture;
        }
        host().Box(id) = record;
        boxes.push_back(id);
    }
    return boxes;
}

// ---- One round's folders ----

struct Round {
    std::string dir;
    std::string machine;  // of a shared round: "A" or "B"
    std::string Home() const { return dir + "/home" + machine; }
    std::string Images() const { return dir + "/images"; }
    std::string Picture(int i) const { return Images() + "/p" + machine + std::to_string(i) + ".tif"; }
    std::string Out() const { return dir + "/out"; }
    std::string Server() const { return dir + "/server"; }
    std::string Document() const { return dir + "/document" + machine; }
    std::string PrefsFile() const { return Home() + "/Library/Preferences/" + CorvenPrefsData::kPrefsFileName; }
    Round On(const char* m) const { return Round{dir, m}; }
};

// ---- The child: one command over the saved document ----

int16_t StatusOf(XTItemID id)
{
    CV_ProcData r;
    return CV_DataAccessor(CV_PageItemRef(id)).ReadData(r) == 0 ? r.GetStatus() : int16_t(-1);
}

// The restarted job runs a minute after the kill.
bool gLater = false;

void StartPlugin(const Round& round)
{
    // Each process its own name suffix, as hosts started at other times get.
    PXS_Clock clock;
    clock.random = [] { return int(::getpid() % 1000); };
    if (gLater)
        clock.now = [] { return std::time(nullptr) + 60; };
    PXS_EndPointFile::SetClock(clock);
    // The workstations of a shared round share this host's name.
    if (!round.machine.empty()) {
        MachineIdentity m{ThisMachine().host, "workstation-" + round.machine};
        SetThisMachine(&m);
    }
    host().Reset();
    XTSetHostServices(host().Services());
    SetUserHomeRoot(round.Home().c_str());
    FSRef folder{};
    FindUserFolder(kPreferencesFolderType, true, &folder);
    CorvenPrefsData::ForgetPrefsFolder();
    VolumeResetTable();
    VolumeMount("Images", round.Images().c_str());
    VolumeMount("Work", round.dir.c_str());
    CV_Xpress::Instance();
    UFileSpec out, program;
    out.SetFullPath(round.Out().c_str());
    CV_Xpress::Instance()->GetPrefs().SetimTraitDestRep(out);
    program.SetFullPath((round.Server() + "/PXS").c_str());
    UServerAddress address;
    address.SetFileSpec(&program);
    CV_Xpress::Instance()->SetPXSAddress(address);
    CV_Xpress::Instance()->GetPrefs().SetServerAddress(address);
    CV_Xpress::Instance()->GetPXSData().GetPXSEndPoint()->Connect(&address);
}

template <class A, class P>
void RunAction(CV_PageItemRefList& list, XTDocID doc)
{
    P params;
    params.SetList(list);
    params.SetCurDoc(CV_DocumentRef(doc));
    A action;
    action.SetParameters(&params);
    action.Do();
}

int Child(const Round& round, const std::string& command, int pictures)
{
    StartPlugin(round);
    if (command == "prefs" || command == "prefs-once") {
        // Saves the preferences over and over, as deactivation does; once
        // for the save after a restart.
        CorvenPrefsData& prefs = CV_Xpress::Instance()->GetPrefs();
        for (int i = 0; i < (command == "prefs" ? 1000000 : 1); ++i) {
            prefs.SetOutputResolution(100 + i % 500);
            if (CorvenWritePrefsFile(prefs, round.PrefsFile().c_str(), kPrefsFileType, kCorvenCreator) != 0)
                return 3;
        }
        // A process killed while it connected left its request locked in
        // tmp: the next send or update clears it, here the restart does.
        if (command == "prefs-once")
            CV_KeptReceipts::HoldBackAbandonedRequests(CV_Xpress::Instance()->GetPXSData().GetPXSEndPoint());
        return 0;
    }
    XTDocID doc = host().NewDocument();
    host().AddSpread(doc);
    host().SetCurrentDocument(doc);
    std::vector<XTItemID> boxes;
    if (command == "new") {
        for (int i = 0; i < pictures; ++i) {
            std::string path = round.Picture(i);
            XTItemID id = host().AddItem(doc, 1, cxhost::kPictureBox);
            host().Box(id).bounds = XTFixedRect{0, 0, cxhost::Fix(40), cxhost::Fix(60)};
            host().PlacePicture(id, path, XTFixedRect{0, 0, cxhost::Fix(40), cxhost::Fix(60)});
            boxes.push_back(id);
        }
    } else {
        boxes = OpenDocument(round.Document(), doc);
    }
    host().SetChangedObserver([&](XTDocID) { SaveDocument(round.Document(), boxes); });
    CV_PageItemRefList list;
    for (XTItemID id : boxes) {
        int16_t s = StatusOf(id);
        if (command == "new" || (command == "send" && s == kJobReady) || (command == "update" && s == kJobProcessing))
            list.AddAfterLastItem(CV_PageItemRef(id));
    }
    if (command == "new")
        RunAction<CV_ActionAddItems, CV_ActionAddItemsParams>(list, doc);
    else if (command == "send")
        RunAction<CV_ActionSendOrders, CV_ActionSendOrdersParams>(list, doc);
    else if (command == "update")
        RunAction<CV_ActionUpdateItems, CV_ActionUpdateItemsParams>(list, doc);
    return 0;
}

// ---- The parent ----

// A minute passes for the files of the server's tmp folder, whose ages are
// read on its own clock: the restarted job comes a minute after the kill.
void AMinuteLater(const Round& round)
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(round.Server() + "/Data/tmp", ec)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0)
            continue;
        const struct timespec times[2] = {{st.st_atime - 60, 0}, {st.st_mtime - 60, 0}};
        ::utimensat(AT_FDCWD, e.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

// Runs children at once, each to its end or killed after its milliseconds
// (negative: never); the number killed while running. took: how long the
// last ended, in milliseconds.
int RunChildren(const std::vector<Round>& rounds, const std::string& command, int pictures,
                const std::vector<double>& killAfterMs, double* took)
{
    std::fflush(nullptr);
    auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> pids;
    for (const Round& round : rounds) {
        pid_t pid = ::fork();
        if (pid == 0) {
            int r = Child(round, command, pictures);
            std::fflush(nullptr);
            ::_exit(r);
        }
        pids.push_back(pid);
    }
    int killed = 0;
    std::vector<bool> running(pids.size(), true);
    for (size_t left = pids.size(); left > 0;) {
        double ran = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        for (size_t i = 0; i < pids.size(); ++i) {
            if (!running[i])
                continue;
            int status = 0;
            if (::waitpid(pids[i], &status, WNOHANG) == pids[i]) {
                running[i] = false;
                --left;
            } else if (killAfterMs[i] >= 0 && ran >= killAfterMs[i]) {
                ::kill(pids[i], SIGKILL);
                ::waitpid(pids[i], &status, 0);
                killed += WIFSIGNALED(status) ? 1 : 0;
                running[i] = false;
                --left;
            }
        }
        if (left > 0)
            ::usleep(100);
    }
    if (took)
        *took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return killed;
}

bool RunChild(const Round& round, const std::string& command, int pictures, double killAfterMs, double* took)
{
    return RunChildren({round}, command, pictures, {killAfterMs}, took) > 0;
}

struct Tally {
    int rounds = 0, kills = 0, stuck = 0, errors = 0, duplicates = 0, temporary = 0, unreadablePrefs = 0;
};

// Pictures of the saved document by status, in a child (the parent keeps no
// host of its own).
std::map<int16_t, int> Statuses(const Round& round)
{
    std::string file = round.dir + "/statuses";
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        host().Reset();
        XTSetHostServices(host().Services());
        XTDocID doc = host().NewDocument();
        host().AddSpread(doc);
        std::ofstream out(file);
        for (XTItemID id : OpenDocument(round.Document(), doc))
            out << StatusOf(id) << "\n";
        out.close();
        ::_exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    std::map<int16_t, int> counts;
    std::ifstream in(file);
    for (int s; in >> s;)
        ++counts[int16_t(s)];
    return counts;
}

// What is left in the server's tmp folder: the server took every complete
// request, so anything left is litter.
int TmpFiles(const Round& round)
{
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(round.Server() + "/Data/tmp", ec)) {
        (void)e;
        ++n;
    }
    return n;
}

// Temporary files in a workstation's home, and a document save cut short.
int HomeTemporaries(const Round& round)
{
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(round.Home(), ec)) {
        std::string name = e.path().filename().string();
        if (name.find(".tmp") != std::string::npos || CorvenIsPrefsTemporaryName(name) ||
            (name[0] == '.' && name.find(".XXXXXX") == std::string::npos &&
             name.find(CorvenPrefsData::kPrefsFileName) != std::string::npos))
            ++n;
    }
    if (fs::exists(round.Document() + ".saving"))
        ++n;
    return n;
}

int TemporaryFiles(const Round& round)
{
    return TmpFiles(round) + HomeTemporaries(round);
}

// Pictures left in processing or ready, and in error, of a document.
void CountStatuses(const Round& round, Tally& tally)
{
    std::map<int16_t, int> statuses = Statuses(round);
    if (std::getenv("CX_SOAK_VERBOSE"))
        for (const auto& [st, n] : statuses)
            std::printf("%s status %d: %d\n", round.Document().c_str(), st, n);
    tally.stuck += statuses[kJobProcessing] + statuses[kJobReady];
    tally.errors += statuses[kJobError];
}

// Orders the server took more than once for one picture.
int DuplicateOrders(peer::Server& server)
{
    std::map<std::string, int> orders;
    for (const peer::Request& r : server.Requests())
        if (r.kind == "PROCESS")
            ++orders[r.fields.at("PATHIN")];
    int duplicates = 0;
    for (const auto& [input, n] : orders)
        duplicates += n - 1;
    return duplicates;
}

void Report(const char* what, const Tally& t)
{
    std::printf("%-8s rounds %3d  kills %3d  stuck %d  in error %d  duplicate orders %d  temporary files %d", what,
                t.rounds, t.kills, t.stuck, t.errors, t.duplicates, t.temporary);
    if (std::strcmp(what, "prefs") == 0)
        std::printf("  unreadable preferences %d", t.unreadablePrefs);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: crash_soak WORK [kills per command] [pictures]\n");
        return 2;
    }
    const std::string work = argv[1];
    const int kills = argc > 2 ? std::atoi(argv[2]) : 20;
    const int pictures = argc > 3 ? std::atoi(argv[3]) : 200;
    std::mt19937 random(unsigned(std::random_device{}()));
    int total = 0;
    int roundNumber = 0;
    for (const std::string command : {"send", "update", "prefs"}) {
        Tally tally;
        double duration = -1;  // of one whole run of the command, measured in the first round
        while (tally.kills < kills) {
            Round round{work + "/" + command + std::to_string(roundNumber++), ""};
            const bool job = command != "prefs";
            fs::create_directories(round.Images());
            fs::create_directories(round.Out());
            fs::create_directories(round.Home());
            for (int i = 0; job && i < pictures; ++i)
                peer::WriteTiff(round.Images() + "/p" + std::to_string(i) + ".tif", 60, 40, 72);
            peer::Server server(round.Server());
            server.Install();
            server.MapVolume("Images", round.Images());
            server.MapVolume("Work", round.dir);
            server.Step();
            if (job)
                RunChild(round, "new", pictures, -1, nullptr);
            if (command == "update") {
                RunChild(round, "send", pictures, -1, nullptr);
                server.Step();
                server.Step();
            }
            if (command == "prefs" && duration < 0)
                duration = 50;
            std::uniform_real_distribution<double> when(0, duration < 0 ? 0 : duration);
            double took = 0;
            bool killed = RunChild(round, command, pictures, duration < 0 ? -1 : when(random), &took);
            if (duration < 0) {
                duration = took;
                continue;  // calibration round
            }
            ++tally.rounds;
            if (killed)
                ++tally.kills;
            // The job run to its end after the restart.
            gLater = true;
            AMinuteLater(round);
            if (job) {
                // Sent, then updated as the automatic update does, a few
                // times over.
                server.Step();
                RunChild(round, "send", pictures, -1, nullptr);
                for (int i = 0; i < 3; ++i) {
                    server.Step();
                    server.Step();
                    RunChild(round, "update", pictures, -1, nullptr);
                }
                server.Step();
            } else {
                RunChild(round, "prefs-once", pictures, -1, nullptr);
                server.Step();
            }
            if (!job) {
                CorvenPrefsData p;
                if (CorvenReadPrefsFile(p, round.PrefsFile().c_str()) != 0)
                    ++tally.unreadablePrefs;
                tally.temporary += TemporaryFiles(round);
            } else {
                CountStatuses(round, tally);
                tally.duplicates += DuplicateOrders(server);
                tally.temporary += TemporaryFiles(round);
            }
            gLater = false;
            std::error_code ec;
            if (!std::getenv("CX_SOAK_KEEP"))
                fs::remove_all(round.dir, ec);
        }
        Report(command.c_str(), tally);
        total += tally.stuck + tally.errors + tally.duplicates + tally.temporary + tally.unreadablePrefs;
    }
    // Two workstations on one server folder, each killed at a moment of its
    // own while the other runs.
    for (const std::string command : {"send", "update"}) {
        Tally tally;
        double duration = -1;
        const std::vector<double> never = {-1, -1};
        while (tally.kills < kills) {
            Round round{work + "/shared-" + command + std::to_string(roundNumber++), ""};
            const std::vector<Round> both = {round.On("A"), round.On("B")};
            fs::create_directories(round.Images());
            fs::create_directories(round.Out());
            for (const Round& r : both) {
                fs::create_directories(r.Home());
                for (int i = 0; i < pictures; ++i)
                    peer::WriteTiff(r.Picture(i), 60, 40, 72);
            }
            peer::Server server(round.Server());
            server.Install();
            server.MapVolume("Images", round.Images());
            server.MapVolume("Work", round.dir);
            server.Step();
            RunChildren(both, "new", pictures, never, nullptr);
            if (command == "update") {
                RunChildren(both, "send", pictures, never, nullptr);
                server.Step();
                server.Step();
            }
            std::uniform_real_distribution<double> when(0, duration < 0 ? 0 : duration);
            double took = 0;
            std::vector<double> killAt = never;
            if (duration >= 0)
                killAt = {when(random), when(random)};
            int killed = RunChildren(both, command, pictures, killAt, &took);
            if (duration < 0) {
                duration = took;
                continue;  // calibration round
            }
            ++tally.rounds;
            tally.kills += killed;
            gLater = true;
            AMinuteLater(round);
            server.Step();
            // Each workstation starts again while the other one is still
            // down: the one that is up looks the tmp folder over first.
            for (const Round& r : {both[1], both[0]})
                RunChild(r, "send", pictures, -1, nullptr);
            for (int i = 0; i < 3; ++i) {
                server.Step();
                server.Step();
                RunChildren(both, "update", pictures, never, nullptr);
            }
            server.Step();
            for (const Round& r : both) {
                CountStatuses(r, tally);
                tally.temporary += HomeTemporaries(r);
            }
            tally.duplicates += DuplicateOrders(server);
            tally.temporary += TmpFiles(round);
            gLater = false;
            std::error_code ec;
            if (!std::getenv("CX_SOAK_KEEP"))
                fs::remove_all(round.dir, ec);
        }
        Report(("shared " + command).c_str(), tally);
        total += tally.stuck + tally.errors + tally.duplicates + tally.temporary;
    }
    return total == 0 ? 0 : 1;
}
