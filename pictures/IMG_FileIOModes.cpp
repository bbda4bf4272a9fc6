// The full reading and writing modes and the attachments. Their image side
// lives in the imaging layer, which this library does not hold yet: until it
// does, the two modes refuse, and only the header-only mode runs.

#include <cstdint>
#include <cstdlib>

#include "foundation/UException.h"
#include "pictures/IMG_Process.h"

void IMG_FileIOProcess::Read() {
    throw IMG_Exception(kErrWrongParameter);
}

void IMG_FileIOProcess::Write() {
    throw IMG_Exception(kErrWrongParameter);
}

void IMG_FileIOProcess::UpdateIRBResolution(bool create) {
    if (!fIRB && !create) return;
    throw IMG_Exception(kErrWrongParameter);
}

void IMG_FileIOProcess::InvertLine(unsigned char* line) {
    unsigned long count = 0;
    if (fPlaneMode == 0) count = static_cast<unsigned long>(fHeader->channels) * static_cast<uint32_t>(fHeader->width);
    else if (fPlaneMode == 1) count = static_cast<uint32_t>(fHeader->width);
    if (!line) return;
    switch (fHeader->bits) {
    case 8:
    case 24:
    case 32:
        for (unsigned long i = 0; i < count; ++i) line[i] = static_cast<unsigned char>(~line[i]);
        break;
    case 16:
    case 48:
    case 64:
        // Inverting both bytes of a 16-bit value inverts it in any byte order.
        for (unsigned long i = 0; i < 2 * count; ++i) line[i] = static_cast<unsigned char>(~line[i]);
        break;
    default:
        throw IMG_Exception(kErrBadFormat);
    }
}

void IMG_FileIOProcess::ReleaseAttachments() {
    if (fICCOwned) std::free(fICCData);
    fICCData = nullptr;
    fICCSize = 0;
    std::free(fExifData);
    fExifData = nullptr;
    fExifSize = 0;
    // Nothing attaches a resource block yet.
    fIRB = nullptr;
}
