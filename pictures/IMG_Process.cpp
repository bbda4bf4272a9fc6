/*
 * Drives picture file input and output by mode. Start, Run and Stop each switch on fMode to reach
 * the steps a file format supplies for reading, writing or the header alone; other modes do
 * nothing. Reading takes its output image from the allocator, while writing works from a header
 * copied from the input image.
 */
#include "pictures/IMG_Process.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/UException.h"
#include "pictures/IMG_Base.h"

IMG_Process::IMG_Process()
{
    // During construction this virtual call reaches IMG_Process's own InitSelf, not an override in
    // a derived class.
    InitSelf();
}

void IMG_Process::SetInput(IMG_Base* image)
{
    fInput = image;
    if (!image)
        return;
    // The rectangle includes its last pixel: a width of 640 gives 639.
    fInRect[2] = image->width - 1;
    fInRect[3] = image->height - 1;
}

IMG_FileIOProcess::IMG_FileIOProcess()
{
    Init();
}

void IMG_FileIOProcess::Init()
{
    fMode = 0;
    fHeader = new (std::nothrow) IMG_Header;
    if (!fHeader)
        throw IMG_Exception(kErrNoMemory);
    fICCSize = 0;
    fICCData = nullptr;
    fExifSize = 0;
    fExifData = nullptr;
    fICCOwned = false;
    fIRB = nullptr;
    fPlaneMode = 0;
}

IMG_FileIOProcess::~IMG_FileIOProcess()
{
    delete fHeader;
    std::free(fFileName);
    ReleaseAttachments();
}

void IMG_FileIOProcess::SetFileName(const char* name)
{
    if (!name)
        return;
    // Copy first: name may be the current copy, and a failure keeps it.
    size_t n = std::strlen(name) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (!copy)
        throw IMG_Exception(kErrNoMemory);
    std::memcpy(copy, name, n);
    std::free(fFileName);
    fFileName = copy;
}

void IMG_FileIOProcess::SetInput(IMG_Base* image)
{
    IMG_Process::SetInput(image);
    if (image && image->GetHeader())
        *fHeader = *image->GetHeader();
}

void IMG_FileIOProcess::Start()
{
    switch (fMode) {
    case kModeRead:
    case kModeHeaderOnly:
        StartReading();
        break;
    case kModeWrite:
        StartWriting();
        break;
    default:
        break;
    }
}

void IMG_FileIOProcess::Run()
{
    switch (fMode) {
    case kModeRead:
        ReadHeader();
        // The header must be read first, since the image is made from it. Without an allocator the
        // run ends there.
        if (fAllocator) {
            SetOutput(fAllocator->NewImage(fHeader));
            Read();
        }
        break;
    case kModeWrite:
        UpdateIRBResolution(false);
        WriteHeader();
        Write();
        break;
    case kModeHeaderOnly:
        ReadHeader();
        break;
    default:
        break;
    }
}

void IMG_FileIOProcess::Stop()
{
    switch (fMode) {
    case kModeRead:
    case kModeHeaderOnly:
        StopReading();
        break;
    case kModeWrite:
        StopWriting();
        break;
    default:
        break;
    }
}
