#pragma once
// Generators of the image server's configuration files. Unused lines are
// filled with text that no number reader accepts, so that a reader that
// counts lines wrongly fails or reads wrong values.

#include <array>
#include <string>
#include <vector>

namespace peer {

struct CurparamSpec {
    int style = 2;  // 0 ':', 1 '\', 2 '/'
    int version = 258;
    std::vector<std::string> rgbModules;   // names
    std::vector<std::string> grayModules;  // names
    std::vector<std::string> profiles;     // names
    std::vector<int> entryVersions = {258, 259};
    int entryX = 1;
};

struct CcooptSpec {
    int version = 260;
    std::array<int, 3> process = {0, 0, 0};
    std::array<std::string, 4> texts = {"rgbmod", "graymod", "text3", "text4"};
};

struct FileoptSpec {
    int version = 260;
    std::array<int, 3> formats = {0, 0, 0};
    int xrifN = 2;
};

// A path of a name in a path style.
std::string StylePath(int style, const std::string& name);

std::string Curparam(const CurparamSpec& spec);
std::string Ccoopt(const CcooptSpec& spec);
std::string Fileopt(const FileoptSpec& spec);
// A job-profile file: a fileopt section, then a ccoopt section.
std::string Profile(const FileoptSpec& file, const CcooptSpec& cco);

// Lines of the option block of one output format, as the server writes it.
int FormatLines(int format, int version, int xrifN);

}  // namespace peer
