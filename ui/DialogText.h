#pragma once
// Texts of the current dialog's items and rows, made as host strings that
// are released after use.

#include <cstdint>
#include <string>

// A localized text (list 20000) as an item's title (buttons, check boxes)
// or text (static texts, edits).
void SetItemLocalized(int16_t item, int16_t textID, bool title);
// A C string in the system encoding as an item's text.
void SetItemText(int16_t item, const char* text);
// An edit's text in the system encoding; false when it cannot be read.
bool GetItemText(int16_t item, std::string& text);
// Appends a row with the text to a list or popup; the row, or -1.
int32_t AppendTextRow(int16_t item, const char* text);
int32_t AppendLocalizedRow(int16_t item, int16_t textID);
