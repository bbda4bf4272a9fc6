// Header reads through the reader factory, small files against large ones.
// An EPS whose bulk is a binary section must cost about the same whatever
// its size: the section is stepped over by seeking. Counter "read" is the
// bytes the process read from files per header read; for an EPS it should be
// about "comments", the size of its comment part, whichever reader wins. A
// refused picture (a bilevel TIFF) should cost no more than an accepted one.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pictures/Proxy_FileIOProcess.h"
#include "tests/pictures/PictureFixtures.h"

namespace {

constexpr size_t kMB = 1024 * 1024;

long long BytesReadSoFar()
{
    FILE* f = std::fopen("/proc/self/io", "r");
    long long n = 0;
    char key[64];
    long long value;
    while (f && std::fscanf(f, "%63s %lld", key, &value) == 2)
        if (std::strcmp(key, "rchar:") == 0)
            n = value;
    if (f)
        std::fclose(f);
    return n;
}

// A Photoshop-style EPS whose image data is one binary section.
std::string MakeEPS(const TempDir& dir, const std::string& name, size_t size, bool beginData)
{
    std::string head = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: bench\n%%BoundingBox: 0 0 240 192\n"
                       "%ImageData: 1000 800 8 3 1 1000 1 \"beginimage\"\n";
    std::string tail = "\n%%EndBinary\n%%Trailer\n%%EOF\n";
    size_t count = size - head.size() - tail.size() - 40;
    head += beginData ? "%%BeginData: " + std::to_string(count) + " Binary Bytes\n"
                      : "%%BeginBinary: " + std::to_string(count) + "\n";
    std::string path = dir.Path(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(head.data(), 1, head.size(), f);
    Bytes chunk(kMB);
    uint32_t seed = 7;
    for (auto& b : chunk)
        b = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 24);
    for (size_t left = count; left > 0;) {
        size_t n = left < chunk.size() ? left : chunk.size();
        std::fwrite(chunk.data(), 1, n, f);
        left -= n;
    }
    std::fwrite(tail.data(), 1, tail.size(), f);
    std::fclose(f);
    return path;
}

// An EPS with a long comment part (kilobytes given) before a binary section
// of 1 MB; with opi its comments name a high-resolution picture.
std::string MakeCommentedEPS(const TempDir& dir, const std::string& name, size_t kilobytes, bool opi)
{
    std::string head = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: bench\n%%BoundingBox: 0 0 240 192\n"
                       "%ImageData: 1000 800 8 3 1 1000 1 \"beginimage\"\n";
    if (opi)
        head += "%%BeginOPI: 2.0\n%%MainImage: /srv/hi/picture.tif\n";
    for (int i = 0; head.size() < kilobytes * 1024; ++i)
        head += "%%DocumentCustomColors: (Colour " + std::to_string(i) + ") and a few words more\n";
    if (opi)
        head += "%%EndOPI\n";
    head += "%%BeginBinary: " + std::to_string(kMB) + "\n";
    Bytes b = ToBytes(head);
    b.resize(b.size() + kMB, 'x');
    Append(b, ToBytes("\n%%EndBinary\n%%Trailer\n%%EOF\n"));
    return dir.Write(name, b);
}

std::string MakeBigTIFF(const TempDir& dir, const std::string& name, size_t size)
{
    TIFFFixture s;
    s.width = 4096;
    s.height = static_cast<uint32_t>(size / (4096 * 3));
    s.xResolution = 300;
    return MakeTIFF(dir, name, s);
}

std::string MakeBigJPEG(const TempDir& dir, const std::string& name, size_t size)
{
    JPEGFixture s;
    s.width = 2048;
    s.height = 256;
    s.noise = true;
    s.quality = 100;
    size_t sample = MakeJPEGBytes(s).size();
    s.height = static_cast<uint32_t>(s.height * size / sample);
    return MakeJPEG(dir, name, s);
}

// The pictures, made on first use and removed at exit.
const std::string& Picture(const std::string& kind, size_t size)
{
    static TempDir dir;
    static std::map<std::string, std::string> made;
    std::string key = kind + std::to_string(size);
    auto it = made.find(key);
    if (it != made.end())
        return it->second;
    std::string name = key + "." + kind;
    std::string path;
    if (kind == "eps")
        path = MakeEPS(dir, name, size, false);
    else if (kind == "comments")
        path = MakeCommentedEPS(dir, name, size / kMB, false);
    else if (kind == "opi")
        path = MakeCommentedEPS(dir, name, size / kMB, true);
    else if (kind == "bilevel" || kind == "rgb") {
        TIFFFixture s;
        s.width = 1024;
        s.height = 768;
        if (kind == "bilevel")
            s.samples = s.bits = s.photometric = 1;
        path = MakeTIFF(dir, name, s);
    } else if (kind == "dcs")
        path = MakeEPS(dir, name, size, true);
    else if (kind == "tif")
        path = MakeBigTIFF(dir, name, size);
    else
        path = MakeBigJPEG(dir, name, size);
    return made[key] = path;
}

void HeaderRead(benchmark::State& state, const std::string& kind)
{
    const std::string& path = Picture(kind, static_cast<size_t>(state.range(0)) * kMB);
    long long before = BytesReadSoFar();
    for (auto _ : state) {
        std::unique_ptr<Proxy_FileIOProcess> reader(Proxy_FileIOProcess::Instanciate(path.c_str(), "r", true));
        if (!reader && kind != "bilevel")
            state.SkipWithError("not read");
        benchmark::DoNotOptimize(reader.get());
    }
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        state.counters["size"] = benchmark::Counter(static_cast<double>(st.st_size));
    if (kind == "comments" || kind == "opi")
        state.counters["comments"] = benchmark::Counter(static_cast<double>(st.st_size) - kMB);
    state.counters["read"] =
        benchmark::Counter(static_cast<double>(BytesReadSoFar() - before) / static_cast<double>(state.iterations()));
}

// Each picture kind, with the sizes read (in megabytes; for the commented
// ones, the comment part in kilobytes).
const bool gRegistered = [] {
    struct Kind {
        const char* name;
        const char* kind;
        std::vector<int64_t> sizes;
    };
    const Kind kinds[] = {
        {"EPSBinary", "eps", {1, 200}}, {"EPSData", "dcs", {1, 200}},         {"TIFFFile", "tif", {1, 100}},
        {"JPEGFile", "jpg", {1, 100}},  {"EPSComments", "comments", {4, 64}}, {"EPSOPIComments", "opi", {64}},
        {"TIFFAccepted", "rgb", {0}},   {"TIFFRefused", "bilevel", {0}},
    };
    for (const Kind& k : kinds) {
        auto* b = benchmark::RegisterBenchmark(k.name, HeaderRead, std::string(k.kind));
        for (int64_t size : k.sizes)
            b->Arg(size);
        b->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace
