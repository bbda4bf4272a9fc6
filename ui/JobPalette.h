#pragma once
// The job palette: the host's dialog callback of the floating palette.

#include <cstdint>

// The callback; its record is the host's dialog block. 0, or -1 when
// re-adding processed pictures after a double-click failed.
int32_t floatexamplewap(void* record);

// Texts of the column heads and of the log check box.
void PaletteLocalize();
// Send and remove follow the list's selection, clear-log the log's display.
void PaletteUpdateButtonStatus();
