/*
 * Creates a uniquely named folder on construction and deletes its whole tree on destruction, with
 * helpers to write and read files in binary mode so that bytes stay unchanged. Copying is barred,
 * as the first copy destroyed would delete the folder under the other.
 */
#pragma once
// A temporary folder for one test, removed with everything in it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "cxsrv-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        fPath = made ? made : "";
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir()
    {
        // The error code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ec;
        std::filesystem::remove_all(fPath, ec);
    }

    const std::string& Path() const { return fPath; }
    std::string operator/(const std::string& rel) const { return fPath + "/" + rel; }

    std::string Write(const std::string& rel, const std::string& bytes) const
    {
        std::string p = *this / rel;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        // The unnamed stream closes at the end of this statement, so the bytes are written out
        // before the path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

private:
    std::string fPath;
};

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
