#pragma once
// What a preferences record writes reads into a fresh record as the same
// bytes again, to the last byte.

#include <vector>

#include "foundation/UStream.h"
#include "prefs/CorvenPrefsData.h"

inline std::vector<unsigned char> FuzzWritten(CorvenPrefsData& prefs)
{
    UBufferStreamWrite out;
    if (prefs.ReadWrite(&out) != 0)
        __builtin_trap();
    return std::vector<unsigned char>(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

inline void FuzzCheckWrittenReadsBack(CorvenPrefsData& prefs)
{
    const std::vector<unsigned char> first = FuzzWritten(prefs);
    CorvenPrefsData again;
    UBufferStreamRead back(first.data(), static_cast<long>(first.size()));
    if (again.ReadWrite(&back) != 0 || back.GetPos() != back.GetLength())
        __builtin_trap();
    if (FuzzWritten(again) != first)
        __builtin_trap();
}
