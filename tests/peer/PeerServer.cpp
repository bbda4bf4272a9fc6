/*
 * Plays the image server for tests, exchanging files with a client through the tmp and clients
 * folders. Install or Adopt first sets the known profiles, prefixes and path conversions. Each
 * Step then takes the complete request files, checks them, lets Process queue a Pending entry with
 * a chosen outcome, and has Answer write output and receipt for the entries that are due. Requests
 * are addressed by a running index that stays valid when Forget drops old ones, because fFirst
 * counts those dropped.
 */
#include "tests/peer/PeerServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/os/Files.h"
#include "platform/os/TextEncoding.h"
#include "tests/peer/PeerConfig.h"

namespace fs = std::filesystem;

namespace peer {

namespace {

// What the file holds; nothing for a file that cannot be read (a folder).
std::string ReadFile(const std::string& path)
{
    // A missing file gives an empty string too, so callers cannot tell it from an empty one.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Closes before testing the stream, so that a failure while flushing the last bytes also counts.
bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    return static_cast<bool>(out);
}

// Order numbers have a '.' whatever the locale; a text that is no number reads 0.
template <typename T>
T Number(const std::string& text)
{
    // Only the leading part has to be a number: "12ab" reads 12. A leading space or plus sign, or
    // a value out of range, gives 0.
    T v = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), v).ec != std::errc())
        return 0;
    return v;
}

// Sets access and modification time alike, in whole seconds.
void SetTime(const std::string& path, time_t t)
{
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Cuts a module name at its first '#': "Warm#2" gives "Warm", and a name without '#' stays whole.
std::string Prefix(const std::string& module)
{
    return module.substr(0, module.find('#'));
}

// Selects the test CheckProcess applies to the value behind a key. Real demands exactly six
// decimals, Flag only 0 or 1, Fixed one given text.
enum class Kind { Fixed, Text, Real, Int, Flag };

// The prefix includes the colon and space, so what follows it is the bare value. An empty fixed
// text marks a line that consists of the key alone.
struct Key {
    const char* prefix;
    Kind kind;
    size_t max;  // Text: longest value; Fixed: unused
    const char* fixed;
};

// The lines of an order, in their order.
const Key kKeys[] = {
    {"PROCESS", Kind::Fixed, 0, ""},
    {"PATHIN: ", Kind::Text, 512, nullptr},
    {"PATHOUT: ", Kind::Text, 512, nullptr},
    {"HUNITS: ", Kind::Fixed, 0, "inch"},
    {"VUNITS: ", Kind::Fixed, 0, "inch"},
    {"TOP: ", Kind::Real, 0, nullptr},
    {"LEFT: ", Kind::Real, 0, nullptr},
    {"WIDTH: ", Kind::Real, 0, nullptr},
    {"HEIGHT: ", Kind::Real, 0, nullptr},
    {"SCALEX: ", Kind::Real, 0, nullptr},
    {"SCALEY: ", Kind::Real, 0, nullptr},
    {"RESX: ", Kind::Int, 0, nullptr},
    {"RESY: ", Kind::Int, 0, nullptr},
    {"ANGLE: ", Kind::Real, 0, nullptr},
    {"PREFIX: ", Kind::Text, 5, nullptr},
    {"PROCESSOPT: ", Kind::Int, 0, nullptr},
    {"FLIPGD: ", Kind::Flag, 0, nullptr},
    {"FLIPHB: ", Kind::Flag, 0, nullptr},
    {"SKEWH: ", Kind::Real, 0, nullptr},
    {"OVERWRITE: ", Kind::Flag, 0, nullptr},
    {"PROFILE: ", Kind::Text, 31, nullptr},
    {"DOCROP: ", Kind::Fixed, 0, "1"},
    {"DEL_SRC_IMAGE: ", Kind::Flag, 0, nullptr},
};

// "PATHIN: " gives "PATHIN"; PROCESS has no colon and comes back whole. These names are the keys
// of Request::fields.
std::string KeyName(const Key& k)
{
    std::string p = k.prefix;
    return p.substr(0, p.find(':'));
}

}  // namespace

// The whole name must match, so "00000001.12" passes while "00000001.12.lock" or a name with a
// slash does not. Names are joined into paths below on the strength of this test.
bool Server::IsRequestName(const std::string& name)
{
    static const std::regex re("[0-9]{8}\\.[0-9]{1,3}");
    return std::regex_match(name, re);
}

// Splits six header lines off and hands the rest over as the body, byte for byte. When a line is
// missing, the body is emptied and client keeps the value the caller gave it.
std::vector<std::string> Server::CheckHeader(const std::string& raw, std::string& client, std::string& body)
{
    std::vector<std::string> v;
    std::vector<std::string> lines;
    size_t pos = 0;
    for (int i = 0; i < 6; ++i) {
        size_t end = raw.find('\n', pos);
        if (end == std::string::npos) {
            v.push_back("header: line " + std::to_string(i + 1) + " missing");
            body.clear();
            return v;
        }
        // Only the line feed is cut off, so a carriage return stays in the line and makes the
        // comparisons below fail.
        lines.push_back(raw.substr(pos, end - pos));
        pos = end + 1;
    }
    body = raw.substr(pos);
    client = lines[3];
    // The shape adds up to 3+1+3+1+2+1+8+1+4 = 24 characters, with a one-digit day padded by a
    // space or a zero. Only the shape is tested, not the ranges of the numbers.
    static const std::regex stamp("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");
    if (lines[0] != "RXQP")
        v.push_back("header: line 1 is not RXQP");
    if (lines[1] != "0")
        v.push_back("header: line 2 is not 0");
    if (lines[2] != "256")
        v.push_back("header: line 3 is not 256");
    if (!IsRequestName(client))
        v.push_back("header: bad client name '" + client + "'");
    if (lines[4].size() != 24 || !std::regex_match(lines[4], stamp))
        v.push_back("header: bad time '" + lines[4] + "'");
    if (lines[5] != "Corvenda Xpress")
        v.push_back("header: line 6 is not the product line");
    return v;
}

// Looks at the lines twice: first for repeated keys wherever they stand, then for the right key
// and value at each position. Problems are collected instead of stopping at the first, and Answer
// later reports the first one.
std::vector<std::string> Server::CheckProcess(const std::string& body, std::map<std::string, std::string>& fields)
{
    static const std::regex real("-?[0-9]+\\.[0-9]{6}");
    static const std::regex integer("-?[0-9]+");
    std::vector<std::string> v;
    if (body.size() > 1023)
        v.push_back("body longer than 1023 bytes");
    if (body.empty() || body.back() != '\n')
        v.push_back("body does not end with a line feed");
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < body.size()) {
        // A last line without a line feed still counts as a line; its missing end was reported
        // above.
        size_t end = body.find('\n', pos);
        if (end == std::string::npos)
            end = body.size();
        lines.push_back(body.substr(pos, end - pos));
        pos = end + 1;
    }
    constexpr size_t n = sizeof kKeys / sizeof kKeys[0];
    if (lines.size() != n)
        v.push_back("body has " + std::to_string(lines.size()) + " lines, not 23");
    // Every line names one key; a key seen twice means an injected line.
    std::map<std::string, int> seen;
    for (const auto& line : lines) {
        for (const auto& k : kKeys) {
            std::string p = k.prefix;
            // A key without a value must be the entire line, whereas the others need only start
            // it.
            bool bare = k.kind == Kind::Fixed && !k.fixed[0];
            if (bare ? line == p : line.compare(0, p.size(), p) == 0) {
                // Testing for exactly 2 reports a key once, however often it is repeated.
                if (++seen[KeyName(k)] == 2)
                    v.push_back("duplicate key " + KeyName(k));
                break;
            }
        }
    }
    // Position decides which key is expected, so one extra line near the top makes the lines after
    // it fail as well.
    for (size_t i = 0; i < n && i < lines.size(); ++i) {
        const Key& k = kKeys[i];
        const std::string& line = lines[i];
        std::string p = k.prefix;
        if (i == 0) {
            if (line != "PROCESS")
                v.push_back("line 1 is not PROCESS");
            continue;
        }
        if (line.compare(0, p.size(), p) != 0) {
            v.push_back("line " + std::to_string(i + 1) + " is not " + KeyName(k));
            continue;
        }
        std::string value = line.substr(p.size());
        // Stored before the value is tested, because Process and Answer read the fields of faulty
        // orders too.
        fields[KeyName(k)] = value;
        bool ok = true;
        switch (k.kind) {
        case Kind::Fixed:
            ok = value == k.fixed;
            break;
        case Kind::Text:
            ok = value.size() <= k.max && value.find('\r') == std::string::npos;
            break;
        case Kind::Real:
            ok = std::regex_match(value, real);
            break;
        case Kind::Int:
            ok = std::regex_match(value, integer);
            break;
        case Kind::Flag:
            ok = value == "0" || value == "1";
            break;
        }
        if (!ok)
            v.push_back("bad " + KeyName(k) + " '" + value + "'");
    }
    // A key that was not found reads as 0 and so passes the range tests; its absence is already
    // reported by the pass above.
    auto num = [&](const char* key) { return fields.count(key) ? Number<double>(fields[key]) : 0.0; };
    // The two are compared as text, so "100" and "0100" count as different.
    if (fields.count("RESX") && fields.count("RESY") && fields["RESX"] != fields["RESY"])
        v.push_back("RESX differs from RESY");
    if (num("ANGLE") < -90.0 || num("ANGLE") > 90.0)
        v.push_back("ANGLE outside [-90, 90]");
    if (num("SCALEX") < 0.0 || num("SCALEY") < 0.0)
        v.push_back("negative scale");
    // The lookup creates an empty entry for a missing path, so missing and empty paths are
    // reported alike.
    if (fields["PATHIN"].empty() || fields["PATHOUT"].empty())
        v.push_back("empty path");
    return v;
}

Server::Server(std::string folder) : fFolder(std::move(folder)) {}

// Lays out the server's folders and files as the options ask. What the server knows is set from
// the options even when no configuration is written, so orders can still be judged.
void Server::Install(const InstallOptions& o)
{
    std::string data = DataPath();
    fs::create_directories(fFolder);
    WriteFile(ProgramPath(), "");
    fs::create_directories(data);
    if (o.service)
        fs::create_directories(data + "/service");
    if (o.service && o.pxs2)
        fs::create_directories(data + "/service/pxs2");
    if (o.tmp)
        fs::create_directories(data + "/tmp");
    if (o.clients)
        fs::create_directories(data + "/clients");
    fProfiles = std::set<std::string>(o.profiles.begin(), o.profiles.end());
    fPrefixes.clear();
    // RGB and gray modules share one set, since an order names a prefix without saying which list
    // it comes from.
    for (const auto* list : {&o.rgbModules, &o.grayModules})
        for (const auto& m : *list)
            fPrefixes.insert(Prefix(m));
    if (o.configuration) {
        CurparamSpec c;
        c.style = 2;
        c.version = 258;
        c.rgbModules = o.rgbModules;
        c.grayModules = o.grayModules;
        c.profiles = o.profiles;
        WriteFile(data + "/curparam.txt", Curparam(c));
        // The first module of each list becomes the chosen one, or an empty line if the list is
        // empty.
        WriteFile(data + "/ccoopt.txt",
                  Ccoopt({260,
                          {0, 0, 0},
                          {o.rgbModules.empty() ? "" : o.rgbModules[0], o.grayModules.empty() ? "" : o.grayModules[0],
                           "", ""}}));
        WriteFile(data + "/fileopt.txt", Fileopt({260, {0, 0, 0}, 1}));
        fs::create_directories(data + "/profiles");
        int k = 0;
        for (const auto& p : o.profiles) {
            ++k;
            // The counter makes the files differ: the first profile gets formats 1, 0, 1 and the
            // second 4, 0, 1, and the counter itself is the middle process number.
            WriteFile(data + "/profiles/" + p, Profile({258, {k % 2 ? 1 : 4, 0, 1}, 1}, {259, {1, k, 5}, {}}));
        }
    }
    if (!o.convpath.empty())
        WriteFile(data + "/convpath.txt", o.convpath);
    LoadConvPath(o.convpath);
}

// Takes over a data folder that already exists: it reads the state from the files and writes none.
void Server::Adopt()
{
    std::error_code ec;
    fProfiles.clear();
    // With the error code given, a missing profiles folder yields no entries instead of throwing.
    for (const auto& e : fs::directory_iterator(DataPath() + "/profiles", ec))
        fProfiles.insert(e.path().filename().string());
    fPrefixes.clear();
    std::istringstream curparam(ReadFile(DataPath() + "/curparam.txt"));
    const std::string modules = StylePath(2, "");
    for (std::string line; std::getline(curparam, line);)
        if (line.compare(0, modules.size(), modules) == 0)
            fPrefixes.insert(Prefix(line.substr(modules.size())));
    LoadConvPath(ReadFile(DataPath() + "/convpath.txt"));
}

// Accepts a network path starting with two backslashes, or a drive letter, colon and backslash.
// "C:name" is not accepted, so it can still be read as a classic path on a volume C.
bool IsWindowsPath(const std::string& path)
{
    if (path.compare(0, 2, "\\\\") == 0)
        return true;
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\';
}

// Reads one pair of quoted paths per line, in either order, and stores it with the Windows path
// first. Lines with fewer than four quotes are skipped, as are pairs in which both or neither path
// is a Windows path.
void Server::LoadConvPath(const std::string& text)
{
    fConvPath.clear();
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        size_t q[4];
        size_t from = 0;
        int found = 0;
        // Finds the positions of the first four quotes; text outside them is ignored, so
        // separators and remarks do no harm.
        for (; found < 4; ++found) {
            q[found] = line.find('"', from);
            if (q[found] == std::string::npos)
                break;
            from = q[found] + 1;
        }
        if (found < 4)
            continue;
        std::string a = line.substr(q[0] + 1, q[1] - q[0] - 1);
        std::string b = line.substr(q[2] + 1, q[3] - q[2] - 1);
        if (IsWindowsPath(a) && !IsWindowsPath(b))
            fConvPath.emplace_back(a, b);
        else if (IsWindowsPath(b) && !IsWindowsPath(a))
            fConvPath.emplace_back(b, a);
    }
}

// Uses the first pair whose Windows side starts the path, ignoring case, and returns an empty
// string if none does. With C:\Jobs paired to Disk:Jobs, c:\jobs\a\b.tif becomes
// Disk:Jobs:a:b.tif.
std::string Server::WindowsToClassic(const std::string& path) const
{
    for (const auto& [win, classic] : fConvPath) {
        if (path.size() < win.size() || strncasecmp(path.c_str(), win.c_str(), win.size()) != 0)
            continue;
        std::string rest = path.substr(win.size());
        std::replace(rest.begin(), rest.end(), '\\', ':');
        std::string out = classic;
        if (out.empty() || out.back() != ':')
            out += ':';
        // The separator is already at the end of out; a second colon would mean the parent folder
        // in a classic path.
        if (!rest.empty() && rest[0] == ':')
            rest.erase(0, 1);
        return out + rest;
    }
    return "";
}

// The way back, but case counts here. The prefix is compared with its closing colon, so Disk:Jobs
// does not match Disk:JobsOld.
std::string Server::ClassicToWindows(const std::string& classic) const
{
    for (const auto& [win, local] : fConvPath) {
        std::string prefix = local;
        if (prefix.empty() || prefix.back() != ':')
            prefix += ':';
        if (classic.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string rest = classic.substr(prefix.size());
        std::replace(rest.begin(), rest.end(), ':', '\\');
        std::string out = win;
        if (out.empty() || out.back() != '\\')
            out += '\\';
        return out + rest;
    }
    return "";
}

// Resolves the three path forms to one. POSIX paths pass unchanged, Windows paths are first
// converted to classic ones, and classic paths need a volume listed in fVolumes. An empty result
// means the path cannot be resolved, and Answer turns that into an error.
std::string Server::ToPosix(const std::string& path) const
{
    if (!path.empty() && path[0] == '/')
        return path;
    if (IsWindowsPath(path)) {
        std::string classic = WindowsToClassic(path);
        return classic.empty() ? "" : ToPosix(classic);
    }
    size_t colon = path.find(':');
    // Without a volume name before the first colon there is no root to start from.
    if (colon == std::string::npos || colon == 0)
        return "";
    auto vol = fVolumes.find(path.substr(0, colon));
    if (vol == fVolumes.end())
        return "";
    std::string out = vol->second;
    std::string rest = path.substr(colon + 1);
    size_t pos = 0;
    // Each round handles one part between colons. Disk:a::b gives the volume's folder plus
    // /a/../b, because an empty part in the middle means one folder up, while a single colon at
    // the end adds nothing.
    while (pos <= rest.size() && !rest.empty()) {
        size_t end = rest.find(':', pos);
        if (end == std::string::npos)
            end = rest.size();
        std::string part = rest.substr(pos, end - pos);
        // A slash is an ordinary character in a classic name and is held as a colon in POSIX, so
        // "b/c" becomes "b:c".
        std::replace(part.begin(), part.end(), '/', ':');
        // Classic names are Mac Roman, POSIX names UTF-8 in whichever
        // Unicode form the file system holds them.
        std::string utf8;
        if (MacRomanToUTF8(part, utf8) != noErr)
            return "";
        // The name is looked up in the folder built so far, so the parts must be resolved from
        // left to right.
        if (!utf8.empty())
            out += "/" + NameInFolder(out, utf8);
        else if (end < rest.size())
            out += "/..";
        pos = end + 1;
        if (end == rest.size())
            break;
    }
    return out;
}

// Swaps colons and slashes behind the volume's folder: with Disk at /vol/disk, /vol/disk/a:b
// becomes Disk:a/b. A path outside the listed volumes gives an empty string.
std::string Server::ToClassic(const std::string& posix) const
{
    const std::pair<const std::string, std::string>* best = nullptr;
    // The deepest matching folder wins, so a volume mounted inside another is named itself. The
    // test for a slash keeps /vol/disk2 from matching /vol/disk.
    for (const auto& v : fVolumes)
        if (posix.compare(0, v.second.size(), v.second) == 0 &&
            (posix.size() == v.second.size() || posix[v.second.size()] == '/') &&
            (!best || v.second.size() > best->second.size()))
            best = &v;
    if (!best)
        return "";
    std::string rest = posix.substr(best->second.size());
    std::string out = best->first;
    for (char c : rest)
        out += c == '/' ? ':' : c == ':' ? '/' : c;
    // The volume itself is written with a closing colon, as "Disk:".
    if (rest.empty())
        out += ':';
    return out;
}

std::vector<std::string> Server::Violations() const
{
    return fViolations;
}

// A new file under an old name differs in at least one of these values, normally the node or the
// change time, and is then taken as a new request.
bool Server::Handled::Is(const struct stat& st) const
{
    return device == st.st_dev && node == st.st_ino && changed.tv_sec == st.st_ctim.tv_sec &&
        changed.tv_nsec == st.st_ctim.tv_nsec && modified.tv_sec == st.st_mtim.tv_sec &&
        modified.tv_nsec == st.st_mtim.tv_nsec && size == st.st_size;
}

// One round of the server: gather request names, take and check the files, then answer what is
// due. Returns the requests taken in this round, which may include some not yet answered.
std::vector<Request> Server::Step()
{
    std::vector<Request> taken;
    std::string tmp = DataPath() + "/tmp";
    std::vector<std::string> names;
    std::set<std::string> stillThere;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tmp, ec)) {
        std::string name = e.path().filename().string();
        if (!IsRequestName(name))
            continue;
        // A name handled before is skipped only while its file is the same.
        auto handled = fHandled.find(name);
        struct stat st {};
        if (handled != fHandled.end() && ::stat((tmp + "/" + name).c_str(), &st) == 0 && handled->second.Is(st)) {
            stillThere.insert(name);
            continue;
        }
        names.push_back(name);
    }
    // Entries whose file has gone or changed are dropped, so the list does not outgrow the folder
    // and the name can be used again.
    for (auto h = fHandled.begin(); h != fHandled.end();)
        h = stillThere.count(h->first) ? std::next(h) : fHandled.erase(h);
    // A folder is listed in no particular order; sorting makes the order of handling repeatable.
    // Names compare as text, so .10 comes before .9.
    std::sort(names.begin(), names.end());
    // Running index of the first request of this round; taken[i] belongs to index firstTaken + i.
    const size_t firstTaken = fFirst + fRequests.size();
    for (const auto& name : names) {
        std::string path = tmp + "/" + name;
        // The client's lock goes only once the request is complete.
        if (::access((path + ".lock").c_str(), F_OK) == 0)
            continue;
        Request r;
        r.name = name;
        struct stat st {};
        // The state is noted before reading. If the file changes afterwards and cannot be removed,
        // it no longer matches the note and is taken again.
        bool known = ::stat(path.c_str(), &st) == 0;
        r.raw = ReadFile(path);
        // A file that cannot be removed would be taken anew in each round, so its state is
        // remembered instead.
        if (!fs::remove(path, ec) && known)
            fHandled[name] = {st.st_dev, st.st_ino, st.st_ctim, st.st_mtim, st.st_size};
        r.violations = CheckHeader(r.raw, r.client, r.body);
        // These two bodies must match exactly; even a line feed at the end makes them unknown.
        if (r.body == "CONNECT" || r.body == "DECONNECT") {
            r.kind = r.body;
        } else if (r.body.compare(0, 8, "PROCESS\n") == 0 || r.body == "PROCESS") {
            r.kind = "PROCESS";
            auto more = CheckProcess(r.body, r.fields);
            r.violations.insert(r.violations.end(), more.begin(), more.end());
        } else {
            r.kind = "?";
            r.violations.push_back("unknown body");
        }
        for (const auto& v : r.violations)
            fViolations.push_back(r.name + ": " + v);
        fRequests.push_back(r);
        taken.push_back(r);
        // Counts the dropped requests too, so the index held by a Pending entry survives Forget.
        size_t index = fFirst + fRequests.size() - 1;
        if (r.kind == "CONNECT" && IsRequestName(r.client)) {
            fs::create_directories(DataPath() + "/clients/" + r.client, ec);
            fClients.insert(r.client);
        } else if (r.kind == "DECONNECT") {
            // Only the registration ends; the client's folder and its receipts stay.
            fClients.erase(r.client);
        } else if (r.kind == "PROCESS" || r.kind == "?") {
            // An unknown body is queued as well, and its violation makes the default answer an
            // error.
            Process(index);
        }
    }
    std::vector<Pending> due;
    std::vector<Pending> later;
    for (auto& p : fPending) {
        // A wait of 0 is answered in the round that took the request. With 2, this round and the
        // next only count down, and the answer follows in the third.
        if (p.wait > 0) {
            --p.wait;
            later.push_back(p);
        } else {
            due.push_back(p);
        }
    }
    // Has to happen before the answers, because Answer may append a follow-up entry to fPending
    // for the next round.
    fPending = std::move(later);
    for (auto& p : due)
        Answer(p);
    // The copies in taken were made before the answers, so word and output are fetched again.
    // Answers to requests of earlier rounds have no copy here.
    for (const auto& p : due)
        if (p.request >= firstTaken)
            taken[p.request - firstTaken] = At(p.request);
    // Comes last, as Answer and the refresh above still reach requests by index.
    if (!fKeepHistory)
        Forget();
    return taken;
}

// Drops the answered requests that no pending answer still needs.
void Server::Forget()
{
    // Starts one past the end, so everything goes when nothing is pending. With requests 0 to 4
    // and one pending answer for 3, requests 0 to 2 go and 4 stays behind 3, since only the front
    // is removed.
    size_t keep = fFirst + fRequests.size();
    for (const auto& p : fPending)
        keep = std::min(keep, p.request);
    while (fFirst < keep) {
        fRequests.pop_front();
        ++fFirst;
    }
}

// Chooses the outcome for a request: the next queued one, else the one set for the input's file
// name, else the default. A queued outcome is used up even if it says never to answer.
void Server::Process(size_t index)
{
    Request& r = At(index);
    Outcome o = fDefault;
    std::string input = r.fields["PATHIN"];
    // The file name starts behind the last separator of whichever path form: both Disk:a:b.tif and
    // /a/b.tif give b.tif.
    std::string base =
        input.substr(input.find_last_of(":\\/") == std::string::npos ? 0 : input.find_last_of(":\\/") + 1);
    if (!fQueue.empty()) {
        o = fQueue.front();
        fQueue.pop_front();
    } else if (fByInput.count(base)) {
        o = fByInput[base];
    }
    if (o.never)
        return;
    // The last value is the phase: 0 writes output and then receipt in one go, 1 writes the
    // receipt first, and 2 is the output that follows it.
    fPending.push_back({index, o, o.afterSteps, o.receiptBeforeOutput ? 1 : 0});
}

void Server::WriteOutput(Request& r, const Outcome& o, const std::string& posix)
{
    std::error_code ec;
    std::string input = ToPosix(r.fields["PATHIN"]);
    if (o.copyInput) {
        fs::copy_file(input, posix, fs::copy_options::overwrite_existing, ec);
    } else {
        // Inches times resolution give pixels: 2.000000 by 1.500000 at 100 makes 200 by 150. The
        // limits keep a faulty order from asking for an empty or huge image, and a resolution of 0
        // or less is replaced by 72.
        int res = Number<int>(r.fields["RESX"]);
        int w = static_cast<int>(std::lround(Number<double>(r.fields["WIDTH"]) * res));
        int h = static_cast<int>(std::lround(Number<double>(r.fields["HEIGHT"]) * res));
        WriteTiff(posix, std::clamp(w, 1, 8000), std::clamp(h, 1, 8000), res > 0 ? res : 72);
    }
    r.output = posix;
}

// Works out the result a real check would give, lets the outcome override it, then writes what the
// phase calls for. The judgement is made at answering time, so files that appear or vanish during
// the wait count.
void Server::Answer(Pending& p)
{
    Request& r = At(p.request);
    const Outcome& o = p.outcome;
    std::string word = "finish", message = "OK";
    std::string input = ToPosix(r.fields["PATHIN"]);
    std::string outClassic = r.fields["PATHOUT"];
    std::string output = ToPosix(outClassic);
    // The extension is added before the checks, so the test for an existing output looks at the
    // final name.
    if (!output.empty())
        output += o.extension;
    // Input and output being the same text means the file is replaced: OVERWRITE is then not
    // consulted and the source is not deleted.
    bool replace = r.fields["PATHOUT"] == r.fields["PATHIN"];
    // The first case that applies wins, so violations hide a missing input. An unknown profile or
    // prefix is only a warning and still produces output.
    if (!r.violations.empty()) {
        word = "error";
        message = r.violations.front();
    } else if (input.empty() || ::access(input.c_str(), F_OK) != 0) {
        word = "error";
        message = "input not found";
    } else if (r.fields["PROCESSOPT"] == "-1") {
        word = "error";
        message = "no process";
    } else if (output.empty()) {
        word = "error";
        message = "output folder not found";
    } else if (!replace && r.fields["OVERWRITE"] == "0" && ::access(output.c_str(), F_OK) == 0) {
        word = "error";
        message = "output exists";
    } else if ((!r.fields["PROFILE"].empty() && !fProfiles.count(r.fields["PROFILE"])) ||
               (!r.fields["PREFIX"].empty() && !fPrefixes.count(r.fields["PREFIX"]))) {
        word = "warning";
        message = "unknown profile or prefix";
    }
    // Word and message are overridden separately; forcing the word to "error" also suppresses the
    // output, as produce is computed afterwards.
    if (!o.word.empty())
        word = o.word;
    if (!o.message.empty())
        message = o.message;
    bool produce = word != "error" && !output.empty() && !input.empty();
    // The receipt went out in the round before, so only the output is left to write.
    if (p.phase == 2) {
        if (produce)
            WriteOutput(r, o, output);
        return;
    }
    // Output comes before the receipt here, so a client that reacts to the receipt finds the file
    // in place.
    if (produce && p.phase == 0) {
        WriteOutput(r, o, output);
        if (r.fields["DEL_SRC_IMAGE"] == "1" && !replace) {
            std::error_code ec;
            fs::remove(input, ec);
        }
    }
    std::string line5 = o.outputPath;
    if (line5.empty()) {
        if (o.style == 2)
            line5 = output.empty() ? "-" : output;
        else if (o.style == 1 && !ClassicToWindows(outClassic + o.extension).empty())
            line5 = ClassicToWindows(outClassic + o.extension);
        else
            line5 = outClassic.empty() ? "-" : outClassic + o.extension;
    }
    r.word = word;
    WriteReceipt(r, o, word, message, line5);
    // Needs the receipt to be written already, because its time may serve as the base for this
    // file's time.
    if (!o.opiFolder.empty() && !output.empty()) {
        std::string name = output.substr(output.rfind('/') + 1);
        std::string low = o.opiFolder + "/" + name + o.opiExtension;
        WriteTiff(low, 8, 8, 72);
        struct stat st {};
        std::string receipt = DataPath() + "/clients/" + r.client + "/" + r.name;
        // A fixed mtime is preferred over the receipt's own time. With mtime 1000 and an offset of
        // -5 the file is dated 995; with neither set, it keeps the time of writing.
        time_t t = o.mtime;
        if (t == 0 && ::stat(receipt.c_str(), &st) == 0)
            t = st.st_mtime;
        if (t != 0 && (o.opiOffset != 0 || o.mtime != 0))
            SetTime(low, t + o.opiOffset);
    }
    // A wait of 0 puts the output into the next round, since this round's due entries are already
    // separated out.
    if (p.phase == 1)
        fPending.push_back({p.request, o, 0, 2});
}

void Server::WriteReceipt(const Request& r, const Outcome& o, const std::string& word, const std::string& message,
                          const std::string& line5)
{
    // A client that cannot be named has no folder to be answered in.
    if (!IsRequestName(r.client))
        return;
    std::error_code ec;
    std::string folder = DataPath() + "/clients/" + r.client;
    fs::create_directories(folder, ec);
    std::string path = folder + "/" + r.name;
    // A raw text replaces the whole receipt unaltered, so tests can send malformed ones; the
    // cleaning below does not touch it.
    std::string text = o.rawReceipt;
    if (text.empty()) {
        // Every line stays one line the client reads whole: no line ends
        // inside, a message of at most 255 characters.
        std::string lines[] = {"RXQP", std::to_string(o.style), r.name, word, message.substr(0, 255), line5};
        for (auto& line : lines) {
            std::replace(line.begin(), line.end(), '\r', ' ');
            std::replace(line.begin(), line.end(), '\n', ' ');
            text += line + o.lineEnd;
        }
    }
    // Lock, write aside, rename into place, unlock: the client never sees a
    // partial receipt.
    WriteFile(path + ".lock", "");
    WriteFile(path + ".part", text);
    fs::rename(path + ".part", path, ec);
    // Dated before the lock goes, so the client does not see the time change after unlocking.
    if (o.mtime != 0)
        SetTime(path, o.mtime);
    // With holdLock the lock file stays beside a finished receipt.
    if (!o.holdLock)
        fs::remove(path + ".lock", ec);
}

// Writes an even gray image, one 8-bit sample of 128 per pixel. Returns false if the file cannot
// be opened or a row fails.
bool WriteTiff(const std::string& path, int width, int height, int dpi)
{
    // The handlers apply to the whole process, not just this file; null silences the library's
    // messages.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(dpi));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(dpi));
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<unsigned char> row(static_cast<size_t>(width), 128);
    bool ok = true;
    // Stops at the first failed row, and the file is still closed below.
    for (int y = 0; y < height && ok; ++y)
        ok = TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) == 1;
    TIFFClose(t);
    return ok;
}

}  // namespace peer
