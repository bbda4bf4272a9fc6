#pragma once
// Small pieces the actions share.

#include <cstdint>
#include <string>

class UString;

// The XTension's string list of dialog, alert and log texts.
constexpr int16_t kActionTextList = 20000;

// The localized text (20000, id).
std::string ActionText(int16_t id);

// A UString's text, empty without a buffer.
std::string TextOf(const UString& s);

// Logs a record the host refused to store, "[code, who, where]", and redraws
// the log.
void LogRecordNotStored(int code, const char* who, int where);

// A POSIX path in the system encoding as UTF-8; the text unchanged when it
// cannot be converted.
std::string SystemPathToUTF8(const char* path);
