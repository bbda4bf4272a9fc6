#pragma once
// The palette's log list, refilled from the message log.

#include <cstdint>

extern int32_t gNumRowLog;

// Makes the palette current for the call; does nothing when it is not open.
void RedrawLog(void* unused);
