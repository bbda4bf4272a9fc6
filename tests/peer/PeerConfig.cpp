/*
 * Builds configuration texts line by line, with real values at the positions a line-counting
 * reader must reach and numbered filler between them. The version numbers in the specs decide
 * which optional lines appear, so a layout follows from its version. Profile joins the texts of
 * Fileopt and Ccoopt, and Fileopt takes the length of its option blocks from FormatLines.
 */
#include "tests/peer/PeerConfig.h"

namespace peer {

namespace {

struct Lines {
    std::string text;
    int filler = 0;
    Lines& Add(const std::string& line)
    {
        text += line;
        text += '\n';
        return *this;
    }
    Lines& Add(int n) { return Add(std::to_string(n)); }
    Lines& Fill(int n)
    {
        // The counter runs on through the whole text, so each filler line is unique within it.
        for (int i = 0; i < n; ++i)
            Add("filler line " + std::to_string(++filler) + " ##a remark");
        return *this;
    }
};

}  // namespace

std::string StylePath(int style, const std::string& name)
{
    switch (style) {
    case 0:
        return "Server HD:PXS:Modules:" + name;
    case 1:
        return "C:\\PXS\\Modules\\" + name;
    default:
        return "/opt/pxs/modules/" + name;
    }
}

std::string Curparam(const CurparamSpec& s)
{
    Lines l;
    l.Add("????").Add(s.style).Add(s.version).Fill(1);
    for (const auto* list : {&s.rgbModules, &s.grayModules}) {
        l.Add(static_cast<int>(list->size()));
        for (const auto& m : *list)
            l.Fill(1).Add(StylePath(s.style, m));
    }
    l.Add(2).Fill(2);
    if (s.version > 256)
        for (int b = 0; b < 3; ++b)
            l.Add(1).Fill(1);
    l.Add(static_cast<int>(s.entryVersions.size()));
    for (int ev : s.entryVersions) {
        // Entry version 259 gives 17 lines up to here (1+1+1+4+10), and 258 gives 16.
        l.Add("????").Fill(1).Add(ev).Fill(ev > 258 ? 4 : 3).Fill(10);
        if (ev > 257) {
            // The line after entryX exists only when entryX is not 0.
            l.Add(s.entryX);
            if (s.entryX != 0)
                l.Fill(1);
        }
    }
    if (s.version >= 258) {
        l.Fill(1).Add(static_cast<int>(s.profiles.size()));
        for (const auto& p : s.profiles)
            l.Add(StylePath(s.style, p));
    }
    return l.text;
}

std::string Ccoopt(const CcooptSpec& s)
{
    Lines l;
    l.Add("????").Add(1).Add(s.version).Fill(4);
    l.Add(std::to_string(s.process[0]) + " " + std::to_string(s.process[1]) + " " + std::to_string(s.process[2]));
    l.Add(s.texts[0]).Add(s.texts[1]);
    if (s.version < 257)
        l.Fill(1);
    l.Add(s.texts[2]).Add(s.texts[3]);
    if (s.version >= 259)
        l.Fill(2);
    return l.text;
}

int FormatLines(int format, int version, int xrifN)
{
    switch (format) {
    case 0:
        return 3;
    case 1:
        // Version 260 gives 6+2+9+16+2+1 = 36 lines, version 256 only 33.
        return 6 + (version > 256 ? 2 : 0) + 9 + 16 + 2 + (version >= 258 ? 1 : 0);
    case 4:
        return 1 + (version > 259 ? 2 : 0) + (version >= 261 ? 1 : 0);
    case 5:
        return 2;
    case 8:
        return 1 + 1 + (xrifN == 2 ? 1 : 0) + 2;
    default:
        return 0;
    }
}

std::string Fileopt(const FileoptSpec& s)
{
    Lines l;
    l.Add("????").Add(1).Add(s.version).Fill(1);
    for (int f : s.formats)
        l.Add(f);
    if (s.version > 257)
        l.Fill(1);
    for (int f : s.formats) {
        l.Fill(3);
        // Format 8 is written out here because xrifN must stand as a real number on its second
        // line. The total has to agree with FormatLines: 5 lines when xrifN is 2, otherwise 4.
        if (f == 8)
            l.Fill(1).Add(s.xrifN).Fill((s.xrifN == 2 ? 1 : 0) + 2);
        else
            l.Fill(FormatLines(f, s.version, s.xrifN));
    }
    return l.text;
}

std::string Profile(const FileoptSpec& file, const CcooptSpec& cco)
{
    return Fileopt(file) + Ccoopt(cco);
}

}  // namespace peer
