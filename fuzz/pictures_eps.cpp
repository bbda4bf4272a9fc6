/*
 * Passes one input through three EPS readers in turn, over the same in-memory file.
 */
#include "PictureFuzz.h"
#include "pictures/Proxy_EPS.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = FuzzInputPath(data, size);
    FuzzRead<Proxy_EPS_OPI>(path);
    FuzzRead<Proxy_EPS_Std>(path);
    FuzzRead<Proxy_EPS_OPI_Other>(path, false);
    return 0;
}
