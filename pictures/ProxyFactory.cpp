#include <unistd.h>

#include <cstring>
#include <memory>

#include "pictures/Proxy_EPS.h"
#include "pictures/Proxy_FileIOProcess.h"
#include "pictures/Proxy_JPEG.h"
#include "pictures/Proxy_PCD.h"
#include "pictures/Proxy_TIFF.h"

namespace {

// What the first bytes allow: a reader whose signature is missing would
// refuse the file anyway, so it is not tried.
struct Signatures {
    bool tiff = false, jpeg = false, pcd = false, eps = false;
};

Signatures Sniff(const unsigned char* b, size_t n)
{
    Signatures s;
    // The byte orders libtiff knows, whatever the version that follows.
    s.tiff = n >= 2 &&
        ((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M') || (b[0] == 'E' && b[1] == 'P') ||
         (b[0] == 'P' && b[1] == 'E'));
    s.jpeg = n >= 2 && b[0] == 0xFF && b[1] == 0xD8;
    static const unsigned char kBinaryEPS[4] = {0xC5, 0xD0, 0xD3, 0xC6};
    s.eps = n >= 4 && (std::memcmp(b, "%!PS", 4) == 0 || std::memcmp(b, kBinaryEPS, 4) == 0);
    s.pcd = n >= 2048 + 7 && std::memcmp(b + 2048, "PCD_IPI", 7) == 0;
    return s;
}

}  // namespace

bool Proxy_FileIOProcess::Attempt(Proxy_FileIOProcess* reader, const char* path, int fd, const unsigned char* head,
                                  size_t headLength)
{
    bool ok = false;
    reader->Share(fd, head, headLength);
    try {
        reader->SetFileName(path);
        reader->SetMode(IMG_FileIOProcess::kModeHeaderOnly);
        reader->Start();
        reader->Run();
        reader->Stop();
        ok = true;
    } catch (...) {
        try {
            reader->Stop();
        } catch (...) {
        }
    }
    reader->Share(-1, nullptr, 0);
    return ok;
}

// The candidates keep their order: TIFF, JPEG, Photo CD, then the EPS readers
// (OPI, the other conventions when their own comments name the picture,
// standard, the other conventions' weaker fallback). The file is opened once
// and only the readers its first bytes allow are tried; the EPS readers share
// one scan of its comments.
Proxy_FileIOProcess* Proxy_FileIOProcess::Instanciate(const char* path, const char*, bool allowOPI)
{
    int fd;
    try {
        fd = OpenPictureDescriptor(path);
    } catch (...) {
        return nullptr;  // no reader could open it either
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // One read serves the signatures and the start of the header reads.
    unsigned char head[kSharedHeadAsked];
    ssize_t got = ::pread(fd, head, sizeof head, 0);
    size_t n = got > 0 ? static_cast<size_t>(got) : 0;
    Signatures s = Sniff(head, n);
    // The reader when its header read succeeds, else null (and it is freed).
    auto attempt = [&](Proxy_FileIOProcess* made) -> Proxy_FileIOProcess* {
        std::unique_ptr<Proxy_FileIOProcess> r(made);
        return Attempt(r.get(), path, fd, head, n) ? r.release() : nullptr;
    };
    try {
        if (Proxy_FileIOProcess* r = s.tiff ? attempt(new Proxy_TIFF) : nullptr)
            return r;
        if (Proxy_FileIOProcess* r = s.jpeg ? attempt(new Proxy_JPEG) : nullptr)
            return r;
        if (Proxy_FileIOProcess* r = s.pcd ? attempt(new Proxy_PCD) : nullptr)
            return r;
        if (!s.eps)
            return nullptr;
        std::unique_ptr<Proxy_EPS> readers[4];
        size_t count = 0;
        if (allowOPI) {
            readers[count++].reset(new Proxy_EPS_OPI);
            readers[count++].reset(new Proxy_EPS_OPI_Other(true));
        }
        readers[count++].reset(new Proxy_EPS_Std);
        if (allowOPI)
            readers[count++].reset(new Proxy_EPS_OPI_Other(false));
        Proxy_EPS* raw[4];
        for (size_t i = 0; i < count; ++i) {
            raw[i] = readers[i].get();
            raw[i]->SetFileName(path);
            raw[i]->SetMode(IMG_FileIOProcess::kModeHeaderOnly);
        }
        raw[0]->Share(fd, head, n);
        int winner = Proxy_EPS::ReadTogether(raw, count);
        raw[0]->Share(-1, nullptr, 0);
        if (winner >= 0)
            return readers[winner].release();
    } catch (...) {
        // Memory ran out before a reader could try: the next would fail too.
    }
    return nullptr;
}
