#pragma once
// Photo CD image packs, recognised by the signature of their information
// block; the size and resolution are those of the format's base image.

#include <cstdio>

#include "pictures/Proxy_FileIOProcess.h"

class Proxy_PCD : public Proxy_FileIOProcess {
public:
    Proxy_PCD() = default;
    ~Proxy_PCD() override;

    void StartReading() override;
    void ReadHeader() override {}
    void StopReading() override;

private:
    FILE* fFile = nullptr;
};
