// Decodes arbitrary bytes as a PostScript literal and as a picture file's path value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/UFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the output size, so cuts are fuzzed too.
    int len = 1 + data[0] % 64;
    if (data[0] & 0x80)
        len = 513;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.c_str();
    char out[513];
    int n = ExtractStringFromPostscriptLiteral(text.c_str(), out, len);
    if (n < 0 || n >= len || out[n] != 0)
        __builtin_trap();
    int code = ExtractFullPathFromString(text.c_str(), out, len);
    if (code < -1 || code > 2 || strlen(out) >= static_cast<size_t>(len))
        __builtin_trap();
    if (code == -1 && out[0] != 0)
        __builtin_trap();
    return 0;
}
