#pragma once
// Folders that refuse writes, for as long as the object lives: one full past
// a number of bytes per file, or one locked against new files, also for root.

#include <csignal>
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
