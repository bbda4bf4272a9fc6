#pragma once
// The preferences dialog, edited on the caller's controller of a copy of the
// preferences.

#include <cstdint>

// The host's dialog callback; its record is the dialog block. Returns 0.
int32_t preferenceswap(void* record);
