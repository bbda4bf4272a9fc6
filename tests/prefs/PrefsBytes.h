#pragma once
// Builds the expected bytes of a preferences record by hand, value by value,
// in the file's little-endian encoding.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/UStream.h"

class PrefsBytes {
public:
    PrefsBytes& i16(int16_t v) { return le(static_cast<uint16_t>(v), 2); }
    PrefsBytes& i32(int32_t v) { return le(static_cast<uint32_t>(v), 4); }
    PrefsBytes& u32(uint32_t v) { return le(v, 4); }
    PrefsBytes& b(bool v)
    {
        fBytes.push_back(v ? 1 : 0);
        return *this;
    }
    PrefsBytes& f64(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        return le(bits, 8);
    }
    // A string: no buffer is the length 0 alone; otherwise length + 1 and the NUL.
    PrefsBytes& str(const char* text)
    {
        if (!text)
            return u32(0);
        const size_t n = std::strlen(text) + 1;
        u32(static_cast<uint32_t>(n));
        fBytes.insert(fBytes.end(), text, text + n);
        return *this;
    }
    // A file reference: its POSIX path, or the length 0 for none.
    PrefsBytes& path(const std::string& p)
    {
        if (p.empty())
            return i32(0);
        i32(static_cast<int32_t>(p.size() + 1));
        fBytes.insert(fBytes.end(), p.c_str(), p.c_str() + p.size() + 1);
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return fBytes; }

private:
    PrefsBytes& le(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            fBytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    std::vector<uint8_t> fBytes;
};

// The written form of anything with a ReadWrite(UStream*) routine.
template <class T>
std::vector<uint8_t> WrittenBytes(T& record)
{
    UBufferStreamWrite out;
    record.ReadWrite(&out);
    return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetLength());
}

template <class T>
int ReadBytes(T& record, const std::vector<uint8_t>& bytes)
{
    UBufferStreamRead in(bytes.data(), static_cast<long>(bytes.size()));
    return record.ReadWrite(&in);
}
