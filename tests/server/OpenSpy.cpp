// The C library's inline checks of open would clash with the stand-in.
#undef _FORTIFY_SOURCE

#include "tests/server/OpenSpy.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <mutex>
#include <utility>

namespace {

// One pending step at most: path and step change together under lock, and an empty step means
// nothing waits.
struct State {
    std::mutex lock;
    std::string path;
    std::function<void()> step;
};

State& TheState()
{
    // Never deleted, so an open made during static destruction at exit still finds a live mutex.
    static State* state = new State;
    return *state;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    // O_TMPFILE shares bits with O_DIRECTORY, so all its bits must match before a mode argument is
    // read.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    std::function<void()> step;
    {
        State& s = TheState();
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.step && s.path == path) {
            // Taken out here but run after the lock is released, so the step can itself call open
            // without deadlock or running twice.
            step = std::move(s.step);
            s.step = nullptr;
        }
    }
    if (step)
        step();
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

namespace OpenSpy {

void Before(const std::string& path, std::function<void()> step)
{
    State& s = TheState();
    std::lock_guard<std::mutex> hold(s.lock);
    s.path = path;
    s.step = std::move(step);
}

void Reset()
{
    Before(std::string(), nullptr);
}

}  // namespace OpenSpy
