// Request bytes left in the server's tmp folder under an old lock of this
// machine, looked over for abandoned requests: held back under the client
// its header names, or else the lock's. Each input syncs the folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "fuzz/FuzzServer.h"
#include "platform/os/Machine.h"
#include "server/PXS_EndPoint.h"

namespace {

FuzzServer& Server()
{
    static FuzzServer server("pxsheld", {"Data/service/", "Data/tmp/", "PXS"});
    return server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PXS_EndPointFile& ep = Server().EndPoint();
    const std::string request = Server().Path() + "/Data/tmp/3.3";
    const std::string lock = std::to_string(static_cast<long>(getpid())) + " " + MachineToken(ThisMachine()) + " 1.1\n";
    FuzzPutFile(request + ".lock", lock.data(), lock.size());
    const time_t old = time(nullptr) - 2 * PXS_EndPointFile::kAbandonedAge;
    const struct timespec times[2] = {{old, 0}, {old, 0}};
    utimensat(AT_FDCWD, (request + ".lock").c_str(), times, 0);
    FuzzPutFile(request, data, size);
    const std::string input(reinterpret_cast<const char*>(data), size);
    bool held = false;
    ep.RemoveAbandonedRequests([&](const std::string& id, const std::string& bytes) {
        if (!PXS_EndPointFile::IsReceiptID(id.data(), id.size()) || id.size() < 5 ||
            id.compare(id.size() - 4, 4, "/3.3") != 0 || bytes != input)
            __builtin_trap();
        held = true;
        return true;
    });
    // Held whole when it has bytes, and none too many for a request of
    // ours; gone from the server's sight either way.
    struct stat st {};
    if (held != (size > 0 && size <= static_cast<size_t>(PXS_EndPointFile::kHeldRequestMax)) ||
        ::lstat(request.c_str(), &st) == 0)
        __builtin_trap();
    unlink((request + ".lock").c_str());
    unlink(request.c_str());
    return 0;
}
