#pragma once
// Folders that refuse writes, for as long as the object lives: one full past
// a number of bytes per file, or one locked against new files, also for root;
// a volume without hard links, or one that keeps no permissions; a process
// that can open no more files.

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/os/Files.h"

// No file of the process grows past `bytes`: the disk is full there.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        fSet = getrlimit(RLIMIT_FSIZE, &fSaved) == 0;
        struct rlimit small = fSaved;
        small.rlim_cur = bytes;
        fPrevious = std::signal(SIGXFSZ, SIG_IGN);
        fSet = fSet && setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        if (fSet)
            setrlimit(RLIMIT_FSIZE, &fSaved);
        std::signal(SIGXFSZ, fPrevious);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Set() const { return fSet; }

private:
    struct rlimit fSaved {};
    void (*fPrevious)(int) = SIG_DFL;
    bool fSet = false;
};

// No file can be made, renamed or removed in the folder: it is read-only; a
// thread that passes over permission bits (root) loses that power, and where
// even that does not stop it the folder is made immutable. Refuses() tells
// whether it holds: a test skips where it does not.
class LockedFolder {
public:
    explicit LockedFolder(std::string folder) : fFolder(std::move(folder))
    {
        struct stat st;
        if (stat(fFolder.c_str(), &st) != 0)
            return;
        fMode = st.st_mode & 07777;
        chmod(fFolder.c_str(), 0555);
        if (!Refuses())
            fOverrideDropped = SetOverride(false);
        if (!Refuses())
            SetImmutable(true);
    }
    ~LockedFolder()
    {
        if (fImmutable)
            SetImmutable(false);
        if (fOverrideDropped)
            SetOverride(true);
        if (fMode)
            chmod(fFolder.c_str(), fMode);
    }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    // A file cannot be made there.
    bool Refuses() const
    {
        const std::string probe = fFolder + "/.locked-probe";
        const int fd = open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd < 0)
            return true;
        close(fd);
        unlink(probe.c_str());
        return false;
    }

private:
    // The calling thread's power to write where the permission bits forbid
    // it, taken from or given back to its effective set; false when it had
    // none to take.
    static bool SetOverride(bool on)
    {
        __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (syscall(SYS_capget, &head, data) != 0)
            return false;
        const __u32 bit = 1u << CAP_DAC_OVERRIDE;
        if (on == ((data[0].effective & bit) != 0) || !(data[0].permitted & bit))
            return false;
        data[0].effective = on ? data[0].effective | bit : data[0].effective & ~bit;
        return syscall(SYS_capset, &head, data) == 0;
    }

    void SetImmutable(bool on)
    {
        const int fd = open(fFolder.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return;
        int flags = 0;
        if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            if (ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0)
                fImmutable = on;
        }
        close(fd);
    }

    std::string fFolder;
    mode_t fMode = 0;
    bool fOverrideDropped = false;
    bool fImmutable = false;
};

// A volume without some of the calls that place a file under a new name
// without replacing one: link() fails with `linkErrno`, the rename that does
// not replace with `renameErrno` (0: the call works). Another writer can
// take a name just before a placing there, the disk can fill up at the
// first file made by copying, and a step can run there.
class PlacingRefused {
public:
    explicit PlacingRefused(int linkErrno, int renameErrno = 0)
    {
        Answers& a = State();
        a = Answers();
        a.link = linkErrno;
        a.rename = renameErrno;
        SetFilePlacingHook(&Answer);
    }
    ~PlacingRefused()
    {
        SetFilePlacingHook(nullptr);
        State() = Answers();
    }
    PlacingRefused(const PlacingRefused&) = delete;
    PlacingRefused& operator=(const PlacingRefused&) = delete;

    // `bytes` are put at the name of the next call that runs, just before it.
    void TakeNextName(std::string bytes)
    {
        State().taking = true;
        State().bytes = std::move(bytes);
    }
    // No file grows past `bytes` once a copy is made.
    void FullAtCopy(rlim_t bytes) { State().fullAt = bytes; }
    // `step` runs once, as the first file is made by copying.
    void AtCopy(std::function<void()> step) { State().atCopy = std::move(step); }
    // The name the other writer took; empty when none.
    const std::string& Taken() const { return State().taken; }
    int Calls() const { return State().calls; }

private:
    struct Answers {
        int link = 0, rename = 0, calls = 0;
        bool taking = false;
        std::string bytes, taken;
        rlim_t fullAt = 0;
        std::unique_ptr<FileSizeLimit> full;
        std::function<void()> atCopy;
    };
    static Answers& State()
    {
        static Answers answers;
        return answers;
    }
    static int Answer(FilePlacingCall call, const char* to)
    {
        Answers& a = State();
        ++a.calls;
        if (call == FilePlacingCall::kLink && a.link)
            return a.link;
        if (call == FilePlacingCall::kRenameNoReplace && a.rename)
            return a.rename;
        if (call == FilePlacingCall::kCreateExclusive && a.fullAt && !a.full)
            a.full = std::make_unique<FileSizeLimit>(a.fullAt);
        if (call == FilePlacingCall::kCreateExclusive && a.atCopy)
            std::exchange(a.atCopy, nullptr)();
        if (a.taking) {
            a.taking = false;
            const int fd = open(to, O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd >= 0) {
                if (write(fd, a.bytes.data(), a.bytes.size()) == ssize_t(a.bytes.size()))
                    a.taken = to;
                close(fd);
            }
        }
        return 0;
    }
};

// A volume that answers every fchmod with `answer` (0: the call runs).
class ModeRefused {
public:
    explicit ModeRefused(int answer)
    {
        sAnswer = answer;
        sCalls = 0;
        SetFileModeHook(&Answer);
    }
    ~ModeRefused() { SetFileModeHook(nullptr); }
    ModeRefused(const ModeRefused&) = delete;
    ModeRefused& operator=(const ModeRefused&) = delete;
    int Calls() const { return sCalls; }

private:
    static int Answer(int, mode_t)
    {
        ++sCalls;
        return sAnswer;
    }
    static inline int sAnswer = 0, sCalls = 0;
};

// No more than `more` further files can be open at once in the process (as
// few as one, where descriptors above the lowest free one are taken).
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t more)
    {
        const int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (lowest < 0 || getrlimit(RLIMIT_NOFILE, &fSaved) != 0) {
            if (lowest >= 0)
                close(lowest);
            return;
        }
        close(lowest);
        struct rlimit small = fSaved;
        small.rlim_cur = rlim_t(lowest) + more;
        fSet = setrlimit(RLIMIT_NOFILE, &small) == 0;
    }
    ~OpenFileLimit()
    {
        if (fSet)
            setrlimit(RLIMIT_NOFILE, &fSaved);
    }
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;
    bool Set() const { return fSet; }

private:
    struct rlimit fSaved {};
    bool fSet = false;
};
