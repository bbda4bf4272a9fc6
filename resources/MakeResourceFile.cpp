// Builds the plug-in's resource file from readable string sources:
//   MakeResourceFile OUTPUT LISTID SOURCE [LISTID SOURCE ...]
// Each SOURCE becomes the stK# resource LISTID. A source line is a text id, a
// tab and the text (UTF-8); '#' lines and blank lines are skipped.
#include "platform/os/Resources.h"
#include "platform/os/TextEncoding.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// The result is false in every case, so a caller can report an error and give up in one return
// statement.
bool Fail(const std::string& where, const std::string& why)
{
    std::fprintf(stderr, "%s: %s\n", where.c_str(), why.c_str());
    return false;
}

// The texts are stored in the system encoding.
bool ToSystemEncoding(const std::string& utf8, std::string& out)
{
    return UTF8ToMacRoman(utf8, out) == noErr;
}

// Digits only: a sign, a blank or a hex prefix is refused, and the limit of six digits keeps
// strtol far from overflow. `value` is set before the range test, so it counts only when the
// result is true.
bool ParseNumber(const std::string& s, long lo, long hi, long& value)
{
    if (s.empty() || s.size() > 6)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    value = std::strtol(s.c_str(), nullptr, 10);
    return value >= lo && value <= hi;
}

bool ReadSource(const std::string& path, std::vector<StringListEntry>& entries)
{
    std::ifstream in(path);
    if (!in)
        return Fail(path, "cannot be read");
    // Ids need to be unique within one source only; two lists may use the same text id.
    std::set<long> ids;
    std::string line;
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        std::string where = path + ":" + std::to_string(lineNo);
        // A source saved with CR LF line ends would otherwise carry the CR into its texts.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        // The first tab ends the id. Later tabs belong to the text.
        size_t tab = line.find('\t');
        long id = 0;
        if (tab == std::string::npos || !ParseNumber(line.substr(0, tab), 0, 65535, id))
            return Fail(where, "expected a text id, a tab and the text");
        StringListEntry e;
        e.id = static_cast<uint16_t>(id);
        if (!ToSystemEncoding(line.substr(tab + 1), e.text))
            return Fail(where, "the text has a character outside the system encoding");
        if (e.text.empty())
            return Fail(where, "empty text");
        // The limit is on the converted text, where a character takes one byte: 200 accented
        // letters are 400 bytes in the source but pass as 200.
        if (e.text.size() > 255)
            return Fail(where, "the text is longer than 255 bytes");
        if (!ids.insert(id).second)
            return Fail(where, "text id " + std::to_string(id) + " given twice");
        entries.push_back(std::move(e));
    }
    return true;
}

bool WriteAtomically(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The temporary file lies beside the output, so the rename stays on one volume and a failed
    // write leaves the old output whole.
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return Fail(tmp, "cannot be created");
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write. It
    // also flushes, so its own failure counts.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return Fail(path, "cannot be written");
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // The program name, OUTPUT and whole pairs make an even count: 4 with one list, 6 with two.
    if (argc < 4 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: %s OUTPUT LISTID SOURCE [LISTID SOURCE ...]\n", argv[0]);
        return 2;
    }
    std::vector<ResourceEntry> resources;
    for (int i = 2; i < argc; i += 2) {
        long listID = 0;
        if (!ParseNumber(argv[i], 0, INT16_MAX, listID)) {
            Fail(argv[i], "not a list id");
            return 1;
        }
        std::vector<StringListEntry> entries;
        if (!ReadSource(argv[i + 1], entries))
            return 1;
        ResourceEntry r;
        r.type = kStringListResType;
        r.id = static_cast<int16_t>(listID);
        r.data = EncodeStringList(entries);
        resources.push_back(std::move(r));
    }
    std::vector<uint8_t> bytes = EncodeResourceContainer(resources);
    // An empty container is taken as the encoder's refusal of a repeated list id.
    if (bytes.empty()) {
        Fail(argv[1], "two sources for one list id");
        return 1;
    }
    return WriteAtomically(argv[1], bytes) ? 0 : 1;
}
