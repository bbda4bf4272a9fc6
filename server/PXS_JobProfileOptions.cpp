/*
 * Reads the file and colour correction sections of a job profile from one stream, then answers
 * which colour space and output format an input kind leads to. The lines have no names here, so a
 * value is found by counting: a skip that does not fit the data version shifts what is read after
 * it. GetOutputColorSpace turns a process code into a space, and GetOutputFormat turns such a
 * space into a format code. Fields filled before a read ends early keep their new values.
 */
#include "server/PXS_JobProfileOptions.h"

#include <cstring>

namespace {

// The first lines of a section: "????", a number not used, the data
// version. false when the reading ends there, with its result in r.
bool ReadSectionStart(PXS_Stream* stream, PXS_ConfigurationData& data, int& version, int& r)
{
    if (!PXS_Lines::ReadHeader(stream, r))
        return false;
    if ((r = PXS_Lines::Skip(stream, 1)) != 0 || (r = PXS_Lines::Number(stream, version)) != 0)
        return false;
    // The stored version is narrowed to 16 bits; the caller tests the full int for its layout
    // choices.
    data.SetDataVersionNumber(static_cast<int16_t>(version));
    return true;
}

}  // namespace

// Codes and texts start at zero, so a read that ends early still leaves defined values and
// terminated strings.
PXS_ColorCorrectionOptions::PXS_ColorCorrectionOptions() : fProcess{0, 0, 0}
{
    std::memset(fText, 0, sizeof fText);
}

PXS_ColorCorrectionOptions::PXS_ColorCorrectionOptions(const PXS_ColorCorrectionOptions& other)
    : PXS_ColorCorrectionOptions()
{
    *this = other;
}

PXS_ColorCorrectionOptions& PXS_ColorCorrectionOptions::operator=(const PXS_ColorCorrectionOptions& other)
{
    if (this != &other) {
        std::memcpy(fProcess, other.fProcess, sizeof fProcess);
        for (int i = 0; i < 4; ++i) {
            std::memcpy(fText[i], other.fText[i], sizeof fText[i]);
            // Index 256 is the last byte of the text, set again so that the copy is terminated
            // whatever the source held.
            fText[i][256] = 0;
        }
    }
    return *this;
}

int PXS_ColorCorrectionOptions::Read(PXS_Stream* stream)
{
    int r = 0, version = 0;
    if (!ReadSectionStart(stream, *this, version, r))
        return r;
    char line[kPXS_LineMax + 1];
    if ((r = PXS_Lines::Skip(stream, 4)) != 0 || (r = PXS_Lines::Line(stream, line)) != 0)
        return r;
    // "%d %d %d": the numbers read are kept; fewer than three end the read.
    const char* p = line;
    // ParseInt moves p on past the number it took. With "4 1" the first two codes become 4 and 1,
    // the third keeps its value, and the read ends with 0 before the texts.
    for (int i = 0; i < 3; ++i) {
        int v = 0;
        if (!PXS_Lines::ParseInt(p, &p, v))
            return 0;
        fProcess[i] = v;
    }
    if ((r = PXS_Lines::Line(stream, fText[0])) != 0 || (r = PXS_Lines::Line(stream, fText[1])) != 0)
        return r;
    // Data versions below 257 have an extra line between the second and third texts.
    if (version < 257 && (r = PXS_Lines::Skip(stream, 1)) != 0)
        return r;
    if ((r = PXS_Lines::Line(stream, fText[2])) != 0 || (r = PXS_Lines::Line(stream, fText[3])) != 0)
        return r;
    if (version >= 259 && (r = PXS_Lines::Skip(stream, 2)) != 0)
        return r;
    return 0;
}

int32_t PXS_ColorCorrectionOptions::GetProcessCode(int kind) const
{
    return (kind >= 0 && kind <= 2) ? fProcess[kind] : 0;
}

void PXS_ColorCorrectionOptions::GetCorrectionModule(int kind, char* out) const
{
    if (!out)
        return;
    if (kind == kPXS_KindRGB)
        std::memcpy(out, fText[0], sizeof fText[0]);
    else if (kind == kPXS_KindGray)
        std::memcpy(out, fText[1], sizeof fText[1]);
}

// The same code can mean different spaces for different kinds: code 0 keeps the input's own space,
// while code 2 gives RGB for RGB and CMYK input but no space for gray. The 0 returned for an
// unlisted pair is no space constant, and GetOutputFormat answers it with -1.
int PXS_ColorCorrectionOptions::GetOutputColorSpace(int kind) const
{
    int32_t c = GetProcessCode(kind);
    switch (kind) {
    case kPXS_KindGray:
        if (c == 0 || c == 1)
            return kPXS_SpaceGray;
        if (c == 4 || c == 5)
            return kPXS_SpaceCMYK;
        break;
    case kPXS_KindRGB:
        if (c == 0 || c == 2)
            return kPXS_SpaceRGB;
        if (c == 1 || c == 3)
            return kPXS_SpaceGray;
        if (c >= 4 && c <= 7)
            return kPXS_SpaceCMYK;
        break;
    case kPXS_KindCMYK:
        if (c == 0 || c == 5 || c == 6)
            return kPXS_SpaceCMYK;
        if (c == 1)
            return kPXS_SpaceGray;
        if (c == 2)
            return kPXS_SpaceRGB;
        break;
    default:
        break;
    }
    return 0;
}

PXS_FileOptions::PXS_FileOptions(const PXS_FileOptions& other) : PXS_ConfigurationData()
{
    *this = other;
}

PXS_FileOptions& PXS_FileOptions::operator=(const PXS_FileOptions& other)
{
    // memmove allows source and target to be the same, so self-assignment needs no test.
    std::memmove(fFormat, other.fFormat, sizeof fFormat);
    return *this;
}

int32_t PXS_FileOptions::GetOutputFormat(int colorSpace) const
{
    switch (colorSpace) {
    case kPXS_SpaceGray:
        return fFormat[0];
    case kPXS_SpaceRGB:
        return fFormat[1];
    case kPXS_SpaceCMYK:
        return fFormat[2];
    default:
        // 0 cannot stand for "none" here because it is the TIFF code.
        return -1;
    }
}

namespace {

// The option lines of one output format; a failing line ends them.
void SkipFormatLines(PXS_Stream* s, int32_t format, int version)
{
    switch (format) {
    case kPXS_FormatTIFF:
        PXS_Lines::Skip(s, 3);
        break;
    case kPXS_FormatEPS:
        // The tests run left to right, so the two lines added after version 256 fall between the
        // six and the nine. An EPS block of version 260 takes 6 + 2 + 9 + 16 + 2 + 1 = 36 lines.
        if (PXS_Lines::Skip(s, 6) != 0 || (version > 256 && PXS_Lines::Skip(s, 2) != 0) || PXS_Lines::Skip(s, 9) != 0)
            return;
        PXS_Lines::Skip(s, 16);  // a failing line only ends these
        if (PXS_Lines::Skip(s, 2) != 0)
            return;
        if (version >= 258)
            PXS_Lines::Skip(s, 1);
        break;
    case kPXS_FormatJPEG:
        // One line up to version 259, three in version 260 and four from 261 on.
        if (PXS_Lines::Skip(s, 1) != 0 || (version > 259 && PXS_Lines::Skip(s, 2) != 0))
            return;
        if (version >= 261)
            PXS_Lines::Skip(s, 1);
        break;
    case kPXS_FormatTGA:
        PXS_Lines::Skip(s, 2);
        break;
    case kPXS_FormatXRIF: {
        int n = 0;
        // The number read here shapes the block: a 2 is followed by one more line before the last
        // two.
        if (PXS_Lines::Skip(s, 1) != 0 || PXS_Lines::Number(s, n) != 0 || (n == 2 && PXS_Lines::Skip(s, 1) != 0))
            return;
        PXS_Lines::Skip(s, 2);
        break;
    }
    default:
        break;
    }
}

}  // namespace

int PXS_FileOptions::Read(PXS_Stream* stream)
{
    int r = 0, version = 0;
    if (!ReadSectionStart(stream, *this, version, r))
        return r;
    if ((r = PXS_Lines::Skip(stream, 1)) != 0)
        return r;
    for (int i = 0; i < 3; ++i) {
        int v = 0;
        if ((r = PXS_Lines::Number(stream, v)) != 0)
            return r;
        fFormat[i] = v;
    }
    if (version > 257 && (r = PXS_Lines::Skip(stream, 1)) != 0)
        return r;
    // The blocks follow in the order of the three codes, and the length of a block depends on its
    // code, so all codes must be read before this loop. A failure inside SkipFormatLines is not
    // returned.
    for (int i = 0; i < 3; ++i) {
        if ((r = PXS_Lines::Skip(stream, 3)) != 0)
            return r;
        SkipFormatLines(stream, fFormat[i], version);
    }
    return 0;
}

PXS_JobProfileOptions::PXS_JobProfileOptions(const PXS_JobProfileOptions& other)
    : PXS_ConfigurationData(), fCCO(other.fCCO), fFile(other.fFile)
{
}

PXS_JobProfileOptions& PXS_JobProfileOptions::operator=(const PXS_JobProfileOptions& other)
{
    fCCO = other.fCCO;
    fFile = other.fFile;
    return *this;
}

int PXS_JobProfileOptions::Read(PXS_Stream* stream)
{
    // The file section comes first in the stream; if it fails, the colour options are left
    // untouched.
    int r = fFile.Read(stream);
    if (r != 0)
        return r;
    return fCCO.Read(stream);
}
