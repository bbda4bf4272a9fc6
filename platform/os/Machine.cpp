#include "platform/os/Machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

namespace {

constexpr size_t kIdMax = 64;

std::string ReadMachineId()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        // O_NONBLOCK keeps the open from waiting on a pipe, and O_NOFOLLOW turns away a symbolic
        // link in last place; the next path is then tried.
        int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        char buf[kIdMax + 1] = {};
        ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::read(fd, buf, kIdMax) : -1;
        ::close(fd);
        std::string id;
        for (ssize_t i = 0; i < n && buf[i] != '\n' && buf[i] != '\r'; ++i)
            id += buf[i];
        if (!id.empty())
            return id;
    }
    return std::string();
}

MachineIdentity ReadThisMachine()
{
    MachineIdentity m;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        m.host = host;
    m.id = ReadMachineId();
    return m;
}

std::optional<MachineIdentity>& StandIn()
{
    static std::optional<MachineIdentity> machine;
    return machine;
}

void Encode(const std::string& text, std::string& out)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        // '%' and '+' are escaped too, so the text can be told from the escapes and the separator:
        // "a-b" becomes "a%2Db".
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

}  // namespace

const MachineIdentity& ThisMachine()
{
    static const MachineIdentity real = ReadThisMachine();
    return StandIn() ? *StandIn() : real;
}

void SetThisMachine(const MachineIdentity* machine)
{
    if (machine)
        StandIn() = *machine;
    else
        StandIn().reset();
}

std::string MachineToken(const MachineIdentity& machine)
{
    std::string token;
    Encode(machine.host, token);
    token += '+';
    Encode(machine.id, token);
    return token;
}

bool IsThisMachine(const std::string& token)
{
    return token == MachineToken(ThisMachine());
}

bool FolderClock(const std::string& folder, const std::string& probeName, const std::string& content, time_t& now)
{
    const std::string path = folder + "/" + probeName;
    // O_EXCL makes the call fail when the name is taken, so the unlink below is reached only for a
    // file made here.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0)
        return false;
    bool ok = content.empty() || ::write(fd, content.data(), content.size()) == ssize_t(content.size());
    struct stat st {};
    // Taken after the write, so that the time covers it when there is content.
    ok = ::fstat(fd, &st) == 0 && ok;
    ::close(fd);
    ::unlink(path.c_str());
    if (ok)
        now = st.st_mtime;
    return ok;
}
