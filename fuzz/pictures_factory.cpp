#include "PictureFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte chooses whether the OPI readers take part.
    bool allowOPI = size > 0 && (data[0] & 1);
    std::string path = FuzzInputPath(data, size);
    if (Proxy_FileIOProcess* reader = Proxy_FileIOProcess::Instanciate(path.c_str(), "r", allowOPI)) {
        char hiRes[512];
        reader->GetHiResPath(hiRes, sizeof hiRes);
        if (!reader->GetHiResHeader())
            __builtin_trap();
        delete reader;
    }
    return 0;
}
