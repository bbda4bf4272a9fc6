#pragma once
// A temporary folder for one fuzz run, made with the given sub-folders and
// empty files (paths ending in '/' are folders), removed at exit; and the
// input written as a file in it.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

class FuzzFolder {
public:
    FuzzFolder(const char* name, std::initializer_list<const char*> items)
    {
        std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
        fPath = mkdtemp(pattern.data()) ? pattern : std::string("/tmp");
        for (const char* item : items) {
            std::string p = fPath + "/" + item;
            if (p.back() == '/') {
                std::error_code ec;
                std::filesystem::create_directories(p, ec);
            } else if (FILE* f = std::fopen(p.c_str(), "w")) {
                std::fclose(f);
            }
        }
    }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;
    ~FuzzFolder()
    {
        std::error_code ec;
        if (fPath != "/tmp")
            std::filesystem::remove_all(fPath, ec);
    }
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

// The bytes as the whole content of the file at path.
inline void FuzzPutFile(const std::string& path, const void* data, size_t size)
{
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}
