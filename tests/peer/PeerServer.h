#pragma once
// A stand-in for the image server: it installs a server folder, takes the
// requests from its "tmp" folder, checks them strictly, and answers with
// receipts in "clients", the way a test asks. It parses with its own code;
// of the client side it uses only the Mac Roman conversion of the platform.

#include <sys/stat.h>

#include <ctime>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace peer {

struct InstallOptions {
    bool service = true;
    bool pxs2 = true;
    bool tmp = true;
    bool clients = false;
    bool configuration = true;
    std::vector<std::string> profiles = {"News", "Glossy"};
    std::vector<std::string> rgbModules = {"Warm#12", "Cool"};
    std::vector<std::string> grayModules = {"Soft#3"};
    std::string convpath;  // contents of convpath.txt, none when empty
};

// How one request is answered.
struct Outcome {
    std::string word;        // "finish", "warning", "error", "stop"; empty: as processed
    std::string message;     // empty: "OK" or the reason
    bool never = false;      // no receipt at all
    int afterSteps = 0;      // answer that many steps later
    int style = 0;           // style of the output path line: 0 classic, 1 Windows, 2 POSIX
    std::string outputPath;  // the output path line as is, when not empty
    std::string rawReceipt;  // the whole receipt as is, when not empty
    std::string lineEnd = "\n";
    time_t mtime = 0;                  // the receipt's modification time, when not 0
    bool holdLock = false;             // leave the receipt's lock in place
    bool receiptBeforeOutput = false;  // the output follows one step later
    bool copyInput = false;            // copy the input instead of a new TIFF
    std::string extension;             // added to the output file's name
    // OPI low-resolution file: written into opiFolder as the output's name
    // plus opiExtension, with the receipt's time plus opiOffset seconds.
    std::string opiFolder;
    std::string opiExtension;
    int opiOffset = 0;
};

struct Request {
    std::string name;    // the request file's name
    std::string raw;     // its bytes
    std::string client;  // header line 4
    std::string body;
    std::string kind;                           // "CONNECT", "DECONNECT", "PROCESS" or "?"
    std::map<std::string, std::string> fields;  // PROCESS keys and values
    std::vector<std::string> violations;
    std::string word;    // the answer given, empty when none yet
    std::string output;  // POSIX path of the output written
};

class Server {
public:
    explicit Server(std::string folder);

    // The folder D: D/PXS is the server's program file, D/Data its folders.
    const std::string& Folder() const { return fFolder; }
    std::string ProgramPath() const { return fFolder + "/PXS"; }
    std::string DataPath() const { return fFolder + "/Data"; }

    void Install(const InstallOptions& options = {});
    // Learns the profiles and module prefixes of an installed folder.
    void Adopt();

    // Classic volume name and the POSIX folder it stands for.
    void MapVolume(const std::string& name, const std::string& root) { fVolumes[name] = root; }

    // The next requests, in arrival order, get these outcomes; the others
    // get the one of their input's file name, or the default.
    void ScriptNext(const Outcome& outcome) { fQueue.push_back(outcome); }
    void ScriptFor(const std::string& inputName, const Outcome& outcome) { fByInput[inputName] = outcome; }
    void SetDefault(const Outcome& outcome) { fDefault = outcome; }

    // Handles every complete request in tmp and the answers due; returns
    // the requests taken in this step.
    std::vector<Request> Step();

    // The requests taken so far, in arrival order; without a history only
    // those still to be answered.
    const std::deque<Request>& Requests() const { return fRequests; }
    // Whether answered requests are kept (they are by default).
    void KeepHistory(bool keep) { fKeepHistory = keep; }
    bool Known(const std::string& client) const { return fClients.count(client) != 0; }
    // Every violation of every request so far.
    std::vector<std::string> Violations() const;

    // The header and body checks, usable on their own.
    static std::vector<std::string> CheckHeader(const std::string& raw, std::string& client, std::string& body);
    static std::vector<std::string> CheckProcess(const std::string& body, std::map<std::string, std::string>& fields);
    static bool IsRequestName(const std::string& name);

private:
    struct Pending {
        size_t request;  // its number in arrival order
        Outcome outcome;
        int wait;
        int phase;  // 0 output and receipt, 1 receipt only, 2 output only
    };

    std::string ToPosix(const std::string& path) const;
    std::string ToClassic(const std::string& posix) const;
    // Windows paths through convpath.txt, both ways; "" when no entry fits.
    std::string WindowsToClassic(const std::string& path) const;
    std::string ClassicToWindows(const std::string& classic) const;
    void LoadConvPath(const std::string& text);
    Request& At(size_t number) { return fRequests[number - fFirst]; }
    void Forget();
    void Process(size_t index);
    void Answer(Pending& p);
    void WriteOutput(Request& r, const Outcome& o, const std::string& posix);
    void WriteReceipt(const Request& r, const Outcome& o, const std::string& word, const std::string& message,
                      const std::string& line5);

    std::string fFolder;
    std::map<std::string, std::string> fVolumes;
    std::deque<Outcome> fQueue;
    std::map<std::string, Outcome> fByInput;
    Outcome fDefault;
    // A request file handled that could not be removed: its name is skipped
    // while the file under it is this one.
    struct Handled {
        dev_t device;
        ino_t node;
        struct timespec changed;
        struct timespec modified;
        off_t size;
        bool Is(const struct stat& st) const;
    };

    std::deque<Request> fRequests;
    size_t fFirst = 0;  // the number of fRequests.front()
    bool fKeepHistory = true;
    std::vector<std::string> fViolations;
    std::vector<Pending> fPending;
    std::map<std::string, Handled> fHandled;
    std::set<std::string> fClients;
    std::set<std::string> fProfiles;
    std::set<std::string> fPrefixes;
    std::vector<std::pair<std::string, std::string>> fConvPath;  // Windows side, classic side
};

// Whether a path is written in Windows form: a drive or a network name.
bool IsWindowsPath(const std::string& path);

// Writes a TIFF of width x height pixels at dpi dots per inch; false on
// failure.
bool WriteTiff(const std::string& path, int width, int height, int dpi);

}  // namespace peer
