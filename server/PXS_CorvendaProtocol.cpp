/*
 * Sends orders and fetches receipts through whatever end point is given, and turns a receipt's
 * text into a CorvenReceipt. PostPacket yields the identifier that GetReceipt takes later, and the
 * text GetReceipt stores is what DecodeReceipt reads. No state is kept here between calls.
 */
#include "server/PXS_CorvendaProtocol.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "server/PXS_Stream.h"

namespace {

// size must be at least 1, as size - 1 would wrap at 0. With 256 bytes, up to 255 characters are
// kept and the NUL follows.
void CopyCut(char* dst, size_t size, std::string_view src)
{
    size_t n = src.size() < size - 1 ? src.size() : size - 1;
    std::memcpy(dst, src.data(), n);
    dst[n] = 0;
}

}  // namespace

int PXS_CorvendaProtocol::DecodeReceipt(const char* text, int len, CorvenReceipt* receipt)
{
    if (!receipt)
        return -1;
    // Nothing of an earlier receipt may survive into this one.
    receipt->pathStyle = -1;
    receipt->status = kReceiptNoStatus;
    receipt->message[0] = 0;
    receipt->outputPath[0] = 0;
    receipt->receiptTime = 0;
    receipt->statusChangeTime = 0;
    if (!text)
        return -1;
    size_t size = len > 0 ? strnlen(text, static_cast<size_t>(len)) : std::strlen(text);
    std::string_view all(text, size);
    bool decoded = false;
    // Counts non-empty lines only, so the result word must be the fourth of them, index 3. The
    // file end point appends the file's modification and change times as the last two lines; after
    // six receipt lines they land on 6 and 7.
    int index = 0;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find('\n', pos);
        if (end == std::string_view::npos)
            end = all.size();
        std::string_view line = all.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty())
            continue;
        std::string copy(line);
        int value = 0;
        switch (index) {
        case 1:
            receipt->pathStyle = PXS_Lines::ParseInt(copy.c_str(), nullptr, value) ? value : 0;
            break;
        case 3:
            if (line == "finish")
                receipt->status = kReceiptFinish;
            else if (line == "error")
                receipt->status = kReceiptError;
            else if (line == "stop")
                receipt->status = kReceiptStop;
            else if (line == "warning")
                receipt->status = kReceiptWarning;
            break;
        case 4:
            CopyCut(receipt->message, sizeof receipt->message, line);
            decoded = true;
            break;
        case 5:
            CopyCut(receipt->outputPath, sizeof receipt->outputPath, line);
            decoded = true;
            break;
        case 6:
        case 7:
            if (PXS_Lines::ParseInt(copy.c_str(), nullptr, value))
                (index == 6 ? receipt->receiptTime : receipt->statusChangeTime) = value;
            decoded = true;
            break;
        default:
            break;
        }
        ++index;
    }
    // A receipt without a result word cannot be acted on.
    return decoded && receipt->status != kReceiptNoStatus ? 0 : -1;
}

int PXS_CorvendaProtocol::PostPacket(PXS_EndPoint* endPoint, char (&id)[512], const char* data, long len)
{
    if (!endPoint)
        return -1;
    int r = endPoint->Send(data, len);
    // The identifier is fetched only after a successful send; otherwise id is left unchanged. 511
    // leaves the last byte for the NUL.
    if (r == 0)
        endPoint->GetReceiptID(id, 511);
    return r;
}

int PXS_CorvendaProtocol::GetReceipt(PXS_EndPoint* endPoint, const char* id, char* out, long& len)
{
    if (!endPoint)
        return -1;
    // len goes in as the room in out; the file end point lowers it by the bytes stored, NUL
    // included.
    return endPoint->ReceiveDataWithID(id, out, len);
}
