/*
 * Recognises a Photo CD image pack by seven signature bytes at offset 2048 and fills the header
 * with fixed values; the file then stays open until StopReading or the destructor closes it.
 */
#include "pictures/Proxy_PCD.h"

#include <cstring>

#include "foundation/UException.h"

Proxy_PCD::~Proxy_PCD()
{
    StopReading();
}

void Proxy_PCD::StopReading()
{
    if (fFile)
        std::fclose(fFile);
    // Cleared so that the destructor's call after an explicit stop finds nothing left to close.
    fFile = nullptr;
}

void Proxy_PCD::StartReading()
{
    fFile = OpenFile();
    if (std::fseek(fFile, 2048, SEEK_SET) != 0)
        throw IMG_Exception(kErrBadFormat);
    char signature[7];
    if (std::fread(signature, 1, sizeof signature, fFile) != sizeof signature ||
        std::memcmp(signature, "PCD_IPI", sizeof signature) != 0)
        throw IMG_Exception(kErrBadFormat);
    IMG_Header* h = HiResHeader();
    h->channels = 3;
    h->resolution = 768.0f;
    h->width = 3072;
    h->height = 2048;
    h->SetPixelType(8, 3, kModelRGB);
    fProxyType = kProxyPCD;
}
