/*
 * Defines fsync for the test program, so that a sync is recorded, made to fail or given a step to
 * run before the real system call is made. The SyncSpy functions arm and query one shared State,
 * guarded by its mutex. Files are known by device and inode, not by name, so a path is looked up
 * at the moment a function is called with it.
 */
#include "tests/server/SyncSpy.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace {

using Node = std::pair<dev_t, ino_t>;

struct State {
    std::mutex lock;
    std::set<Node> synced;
    bool failFiles = false;
    // Set but holding an empty function, it still fails the next file, just without a step to run.
    std::optional<std::function<void()>> failNext;
    std::map<Node, std::function<void()>> steps;
};

State& TheState()
{
    // Never deleted, so a sync made while the program shuts down still finds it.
    static State* state = new State;
    return *state;
}

}  // namespace

extern "C" int fsync(int fd)
{
    struct stat st {};
    std::function<void()> step;
    if (::fstat(fd, &st) == 0) {
        State& s = TheState();
        std::unique_lock<std::mutex> hold(s.lock);
        if (s.failNext && S_ISREG(st.st_mode)) {
            step = std::move(*s.failNext);
            // Disarmed and unlocked before the step runs: a sync inside the step would otherwise
            // block on the mutex this thread holds.
            s.failNext.reset();
            hold.unlock();
            if (step)
                step();
            errno = EIO;
            return -1;
        }
        if (s.failFiles && S_ISREG(st.st_mode)) {
            errno = EIO;
            return -1;
        }
        s.synced.insert({st.st_dev, st.st_ino});
        auto it = s.steps.find({st.st_dev, st.st_ino});
        if (it != s.steps.end())
            step = it->second;
    }
    // The lock has been released here, so the step may sync files or call SyncSpy itself.
    if (step)
        step();
    // The raw system call is needed because calling fsync by name would come straight back into
    // this function.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace SyncSpy {

void Reset()
{
    State& s = TheState();
    std::lock_guard<std::mutex> hold(s.lock);
    s.synced.clear();
    s.failFiles = false;
    s.failNext.reset();
    s.steps.clear();
}

bool Synced(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    State& s = TheState();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.synced.count({st.st_dev, st.st_ino}) != 0;
}

void FailFiles(bool fail)
{
    State& s = TheState();
    std::lock_guard<std::mutex> hold(s.lock);
    s.failFiles = fail;
}

void FailNextFile(std::function<void()> step)
{
    State& s = TheState();
    std::lock_guard<std::mutex> hold(s.lock);
    s.failNext = std::move(step);
}

void AtSync(const std::string& path, std::function<void()> step)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return;
    State& s = TheState();
    std::lock_guard<std::mutex> hold(s.lock);
    s.steps[{st.st_dev, st.st_ino}] = std::move(step);
}

}  // namespace SyncSpy
