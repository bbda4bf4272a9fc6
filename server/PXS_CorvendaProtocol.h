#pragma once
// The order protocol over any end point, and the decoding of receipts.

#include <cstdint>

#include "server/PXS_EndPoint.h"

class PXS_CorvendaProtocol {
public:
    struct CorvenReceipt {
        int32_t pathStyle;  // 0 classic, 1 Windows, 2 POSIX
        int32_t status;     // kReceipt*
        char message[256];
        char outputPath[513];
        int32_t receiptTime;  // the receipt file's modification time
        int32_t statusChangeTime;
    };

    enum : int32_t {
        kReceiptFinish = 0,
        kReceiptWarning = -1,
        kReceiptError = -2,
        kReceiptStop = -3,
        kReceiptNoStatus = 1,  // no result word was found
    };

    // Decodes a receipt text (its lines end in '\n'; empty lines do not
    // count). The receipt is reset first. 0 when a result word and at least
    // five lines were found, else -1. At most len bytes are looked at when
    // len > 0.
    static int DecodeReceipt(const char* text, int len, CorvenReceipt* receipt);
    static int PostPacket(PXS_EndPoint* endPoint, char (&id)[512], const char* data, long len);
    static int GetReceipt(PXS_EndPoint* endPoint, const char* id, char* out, long& len);
};
