// Receipt bytes from the server: read as a receipt file, then decoded; the
// same bytes as a client's lock in the tmp folder, and as a request under an
// abandoned lock, looked over for abandoned requests.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "fuzz/FuzzFolder.h"
#include "platform/os/Machine.h"
#include "server/PXS_CorvendaProtocol.h"
#include "server/PXS_EndPoint.h"

namespace {

// A server folder for the whole run: D/PXS, D/Data/service, D/Data/tmp.
const std::string& Folder()
{
    static FuzzFolder folder("pxsreceipt", {"Data/service/", "Data/tmp/", "Data/clients/1.1/", "PXS"});
    return folder.Path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    PXS_CorvendaProtocol::CorvenReceipt receipt;
    PXS_CorvendaProtocol::DecodeReceipt(text.c_str(), static_cast<int>(text.size() + 1), &receipt);
    if (strnlen(receipt.message, sizeof receipt.message) >= sizeof receipt.message ||
        strnlen(receipt.outputPath, sizeof receipt.outputPath) >= sizeof receipt.outputPath)
        __builtin_trap();

    PXS_EndPointFile ep;
    std::string program = Folder() + "/PXS";
    if (ep.IsAccessible(program.c_str()) != 0)
        __builtin_trap();
    std::string file = Folder() + "/Data/clients/1.1/2.2";
    FuzzPutFile(file, data, size);
    char out[1024];
    long len = size % 2 ? 1024 : 300;
    long before = len;
    int r = ep.ReceiveDataWithID("1.1/2.2", out, len);
    if (r == 0) {
        size_t n = strnlen(out, sizeof out);
        if (n >= static_cast<size_t>(before) || len != before - static_cast<long>(n + 1))
            __builtin_trap();
        PXS_CorvendaProtocol::DecodeReceipt(out, 1024, &receipt);
        ep.ConfirmReceipt("1.1/2.2");
    }
    unlink(file.c_str());

    std::string request = Folder() + "/Data/tmp/3.3";
    FuzzPutFile(request + ".lock", data, size);
    FuzzPutFile(request, "RXQP\n", 5);
    ep.RemoveAbandonedRequests([](const std::string& id, const std::string& bytes) {
        if (id.empty() || bytes.size() > PXS_EndPointFile::kHeldRequestMax)
            __builtin_trap();
        return true;
    });
    unlink((request + ".lock").c_str());
    unlink(request.c_str());

    // The same bytes as a request under an old lock of this machine: held
    // back under the client its header names.
    const std::string lock = std::to_string(static_cast<long>(getpid())) + " " + MachineToken(ThisMachine()) + " 1.1\n";
    FuzzPutFile(request + ".lock", lock.data(), lock.size());
    const time_t old = time(nullptr) - 2 * PXS_EndPointFile::kAbandonedAge;
    const struct timespec times[2] = {{old, 0}, {old, 0}};
    utimensat(AT_FDCWD, (request + ".lock").c_str(), times, 0);
    FuzzPutFile(request, data, size);
    ep.RemoveAbandonedRequests([](const std::string& id, const std::string&) {
        if (!PXS_EndPointFile::IsReceiptID(id.data(), id.size()))
            __builtin_trap();
        return true;
    });
    unlink((request + ".lock").c_str());
    unlink(request.c_str());
    return 0;
}
