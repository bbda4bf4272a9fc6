/*
 * Keeps log lines as separately allocated strings in a fixed table, oldest first. SNIPLOG formats
 * into a shared buffer and AddLogMessage copies the text into a line from AllocateLogLine, which
 * drops the oldest line when the table is full. ClearLog frees the lines and the table, and the
 * next message allocates the table again.
 */
#include "jobs/LogMessages.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct LogMessages {
    int count = 0;
    char** lines = nullptr;
};

LogMessages SLogMessages;
char gBuffer[kLogFormatBuffer];

}  // namespace

int GetNumLogLines()
{
    return SLogMessages.count;
}

const char* GetLogLine(int i)
{
    if (i < 0 || i >= SLogMessages.count)
        return nullptr;
    return SLogMessages.lines[i];
}

char* AllocateLogLine(int size)
{
    if (size <= 0)
        return nullptr;
    if (!SLogMessages.lines) {
        SLogMessages.lines = static_cast<char**>(std::calloc(kMaxLogLines, sizeof(char*)));
        if (!SLogMessages.lines)
            return nullptr;
    }
    // Allocate before dropping the oldest line, so a failure loses nothing.
    char* line = static_cast<char*>(std::malloc(size_t(size)));
    if (!line)
        return nullptr;
    if (SLogMessages.count == kMaxLogLines) {
        std::free(SLogMessages.lines[0]);
        // Moves the 199 remaining pointers down one place, so index 0 is again the oldest line.
        std::memmove(SLogMessages.lines, SLogMessages.lines + 1, (kMaxLogLines - 1) * sizeof(char*));
        SLogMessages.lines[kMaxLogLines - 1] = nullptr;
        SLogMessages.count = kMaxLogLines - 1;
    }
    // The line counts from here on although its bytes are not set yet; the caller must fill it
    // before the log is read.
    SLogMessages.lines[SLogMessages.count++] = line;
    return line;
}

const char* AddLogMessage(const char* text)
{
    if (!text)
        return nullptr;
    size_t n = std::strlen(text) + 1;
    // AllocateLogLine takes an int, so a longer text would not fit its size.
    if (n > size_t(INT32_MAX))
        return nullptr;
    char* line = AllocateLogLine(int(n));
    if (line)
        std::memcpy(line, text, n);
    return line;
}

const char* SNIPLOG(const char* format, ...)
{
    if (!format)
        return nullptr;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(gBuffer, sizeof gBuffer, format, args);
    va_end(args);
    // Only a negative result is a failure: a text of 3000 characters returns 3000 and is logged
    // cut.
    if (n < 0)
        return nullptr;
    gBuffer[sizeof gBuffer - 1] = 0;
    return AddLogMessage(gBuffer);
}

void ClearLog()
{
    for (int i = 0; i < SLogMessages.count; ++i) {
        std::free(SLogMessages.lines[i]);
        SLogMessages.lines[i] = nullptr;
    }
    SLogMessages.count = 0;
    std::free(SLogMessages.lines);
    SLogMessages.lines = nullptr;
}
