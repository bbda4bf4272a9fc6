#pragma once
// The message log: the latest 200 lines, in memory only.

constexpr int kMaxLogLines = 200;
constexpr int kLogFormatBuffer = 2048;

int GetNumLogLines();
// Line i, 0 the oldest; null out of range. Owned by the log.
const char* GetLogLine(int i);
// Appends a copy; returns it, or null when nothing was added.
const char* AddLogMessage(const char* text);
// printf-style; the result is cut to 2047 characters.
const char* SNIPLOG(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ClearLog();
// Room for one more line of size bytes, already counted as the newest.
char* AllocateLogLine(int size);
