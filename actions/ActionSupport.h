#pragma once
// Small pieces the actions share.

#include "jobs/DataAccessor.h"
#include "jobs/UImageTransformation.h"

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

// Stores both records of an item or neither: the first, then the second;
// when the second is refused the first is put back to `firstBefore`. 0, or
// the host's refusal. `putBack` gets the put-back's result: non-zero when
// the host refused that too and the first record was left changed.
template <class A, class B>
int StoreBoth(DataAccessor<A>& first, const A& record, const A& firstBefore, DataAccessor<B>& second, const B& other,
              int& putBack)
{
    putBack = 0;
    int stored = first.WriteData(record);
    if (stored == 0) {
        stored = second.WriteData(other);
        if (stored != 0)
            putBack = first.WriteData(firstBefore);
    }
    return stored;
}

// A POSIX path in the system encoding as UTF-8; the text unchanged when it
// cannot be converted.
std::string SystemPathToUTF8(const char* path);

// Whether a picture stands as a placement put it: scales, angle, skew,
// offsets and flips alike, to what the host's fixed-point numbers keep.
bool SamePlacement(const UImageTransformation& a, const UImageTransformation& b);
