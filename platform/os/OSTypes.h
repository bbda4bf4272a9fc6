#pragma once
// Basic types shared by the OS stand-ins.

#include <cstdint>

using OSErr = int16_t;
using OSStatus = int32_t;
using OSType = uint32_t;

enum : OSErr {
    noErr = 0,
    paramErr = -50,
    fnfErr = -43,
    bdNamErr = -37,
    dirNFErr = -120,
    nsvErr = -35,
    memFullErr = -108,
    ioErr = -36,
    wrPermErr = -61,
    resNotFound = -192,
};
