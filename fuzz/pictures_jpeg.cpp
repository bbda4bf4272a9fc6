/*
 * Runs the JPEG reader's header pass on the input; an IMG_Exception passes quietly.
 */
#include "PictureFuzz.h"
#include "pictures/Proxy_JPEG.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzRead<Proxy_JPEG>(FuzzInputPath(data, size));
    return 0;
}
