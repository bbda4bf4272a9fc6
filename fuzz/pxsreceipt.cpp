// Receipt bytes from the server: read as a receipt file, then decoded; the
// same bytes as a client's lock in the tmp folder, looked over for abandoned
// requests. A request held back from under a lock is fuzz/pxsheld.cpp's.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/FuzzServer.h"
#include "server/PXS_CorvendaProtocol.h"
#include "server/PXS_EndPoint.h"

namespace {

FuzzServer& Server()
{
    static FuzzServer server("pxsreceipt", {"Data/service/", "Data/tmp/", "Data/clients/1.1/", "PXS"});
    return server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The length passed to the decoder counts the zero that c_str() supplies after the input
    // bytes.
    std::string text(reinterpret_cast<const char*>(data), size);
    PXS_CorvendaProtocol::CorvenReceipt receipt;
    PXS_CorvendaProtocol::DecodeReceipt(text.c_str(), static_cast<int>(text.size() + 1), &receipt);
    // strnlen gives the full array size when it finds no zero, so this traps on a field left
    // unterminated.
    if (strnlen(receipt.message, sizeof receipt.message) >= sizeof receipt.message ||
        strnlen(receipt.outputPath, sizeof receipt.outputPath) >= sizeof receipt.outputPath)
        __builtin_trap();

    PXS_EndPointFile& ep = Server().EndPoint();
    const std::string& folder = Server().Path();
    std::string file = folder + "/Data/clients/1.1/2.2";
    FuzzPutFile(file, data, size);
    char out[1024];
    // An even input size offers only 300 of the 1024 bytes, so the limit that is passed differs
    // from the real size of the buffer.
    long len = size % 2 ? 1024 : 300;
    long before = len;
    int r = ep.ReceiveDataWithID("1.1/2.2", out, len);
    if (r == 0) {
        size_t n = strnlen(out, sizeof out);
        // The text and its zero must fit the length offered, and len must drop by exactly that
        // much: with 300 offered and 10 characters read, 289 must remain.
        if (n >= static_cast<size_t>(before) || len != before - static_cast<long>(n + 1))
            __builtin_trap();
        PXS_CorvendaProtocol::DecodeReceipt(out, 1024, &receipt);
        ep.ConfirmReceipt("1.1/2.2");
    }
    unlink(file.c_str());

    std::string request = folder + "/Data/tmp/3.3";
    FuzzPutFile(request + ".lock", data, size);
    FuzzPutFile(request, "RXQP\n", 5);
    // Each request handed to the callback must carry an id and stay within the held size limit;
    // returning true gives the same answer for all of them.
    ep.RemoveAbandonedRequests([](const std::string& id, const std::string& bytes) {
        if (id.empty() || bytes.size() > PXS_EndPointFile::kHeldRequestMax)
            __builtin_trap();
        return true;
    });
    unlink((request + ".lock").c_str());
    unlink(request.c_str());
    return 0;
}
