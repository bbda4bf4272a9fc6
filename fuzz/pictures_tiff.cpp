/*
 * Runs the TIFF reader's header pass on the input as a file.
 */
#include "PictureFuzz.h"
#include "pictures/Proxy_TIFF.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzRead<Proxy_TIFF>(FuzzInputPath(data, size));
    return 0;
}
