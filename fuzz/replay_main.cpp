// Replays fuzz inputs without libFuzzer: every file named on the command
// line, or found directly inside a named folder, is fed to the target once.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Returns 1 only when the file cannot be opened, and main adds these up; the target's own return
// value is not looked at.
static int ReplayFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", p.c_str());
        return 1;
    }
    // The extra parentheses around the first argument keep the line from being parsed as a
    // function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

int main(int argc, char** argv)
{
    int failures = 0;
    size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            std::vector<std::filesystem::path> files;
            for (const auto& e : std::filesystem::directory_iterator(arg))
                if (e.is_regular_file())
                    files.push_back(e.path());
            // A directory iterator gives entries in no specified order, so sorting makes the
            // replay order the same from run to run.
            std::sort(files.begin(), files.end());
            for (const auto& f : files) {
                failures += ReplayFile(f);
                ++count;
            }
        } else {
            failures += ReplayFile(arg);
            ++count;
        }
    }
    std::printf("replayed %zu inputs\n", count);
    // Unreadable files are counted as inputs but also as failures. Replaying nothing, as with no
    // arguments or an empty folder, also exits with 1.
    return failures == 0 && count > 0 ? 0 : 1;
}
