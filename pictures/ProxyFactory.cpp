#include "pictures/Proxy_EPS.h"
#include "pictures/Proxy_FileIOProcess.h"
#include "pictures/Proxy_JPEG.h"
#include "pictures/Proxy_PCD.h"
#include "pictures/Proxy_TIFF.h"

namespace {

// Runs one header read; a reader that fails has closed its file.
Proxy_FileIOProcess* TryReader(Proxy_FileIOProcess* (*make)(), const char* path) {
    Proxy_FileIOProcess* reader = nullptr;
    try {
        reader = make();
        reader->SetFileName(path);
        reader->SetMode(IMG_FileIOProcess::kModeHeaderOnly);
        reader->Start();
        reader->Run();
        reader->Stop();
        return reader;
    } catch (...) {
        if (reader) {
            try {
                reader->Stop();
            } catch (...) {
            }
            delete reader;
        }
    }
    return nullptr;
}

template <class T>
Proxy_FileIOProcess* Make() {
    return new T;
}

Proxy_FileIOProcess* MakeExplicitOtherOPI() {
    return new Proxy_EPS_OPI_Other(true);
}

}  // namespace

Proxy_FileIOProcess* Proxy_FileIOProcess::Instanciate(const char* path, const char*, bool allowOPI) {
    struct Candidate {
        Proxy_FileIOProcess* (*make)();
        bool opi;
    };
    // A proxy of the other OPI conventions that names its picture in one of
    // their own comments is taken before the standard reader, which accepts
    // nearly any EPS; the weaker fallback of that reader stays last.
    static const Candidate kCandidates[] = {
        {Make<Proxy_TIFF>, false},          {Make<Proxy_JPEG>, false},
        {Make<Proxy_PCD>, false},           {Make<Proxy_EPS_OPI>, true},
        {MakeExplicitOtherOPI, true},       {Make<Proxy_EPS_Std>, false},
        {Make<Proxy_EPS_OPI_Other>, true},
    };
    for (const Candidate& c : kCandidates) {
        if (c.opi && !allowOPI) continue;
        if (Proxy_FileIOProcess* reader = TryReader(c.make, path)) return reader;
    }
    return nullptr;
}
