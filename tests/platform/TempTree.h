#pragma once
// A temporary folder tree for file tests, removed with everything in it.

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

class TempTree {
public:
    TempTree()
    {
        char templ[] = "/tmp/cxfiles.XXXXXX";
        const char* made = mkdtemp(templ);
        fRoot = made ? std::filesystem::canonical(made).string() : std::string();
    }
    ~TempTree()
    {
        std::error_code ec;
        std::filesystem::remove_all(fRoot, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::string& Root() const { return fRoot; }
    std::string Path(const std::string& rel) const { return rel.empty() ? fRoot : fRoot + "/" + rel; }

    std::string File(const std::string& rel, const std::string& content = "x") const
    {
        std::filesystem::create_directories(std::filesystem::path(Path(rel)).parent_path());
        std::ofstream(Path(rel), std::ios::binary) << content;
        return Path(rel);
    }
    std::string Dir(const std::string& rel) const
    {
        std::filesystem::create_directories(Path(rel));
        return Path(rel);
    }
    // A symbolic link at rel pointing at target (taken as it is).
    std::string Link(const std::string& target, const std::string& rel) const
    {
        std::filesystem::create_directories(std::filesystem::path(Path(rel)).parent_path());
        (void)!symlink(target.c_str(), Path(rel).c_str());
        return Path(rel);
    }

private:
    std::string fRoot;
};

// Whether call() returns true within ms milliseconds. It runs in a child
// process, killed when it blocks, so that a call stuck on a pipe fails the
// test instead of hanging it.
template <class Call>
bool ReturnsSoon(Call call, int ms = 2000)
{
    pid_t child = fork();
    if (child == 0)
        _exit(call() ? 0 : 1);
    if (child < 0)
        return false;
    for (int i = 0; i < ms; ++i) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        usleep(1000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return false;
}
