#pragma once
// Texts from the plug-in's string lists (resource type stK#, resource id =
// list id) and the standard alert with C-string, localized or UString texts.

#include "foundation/UString.h"

#include <cstdint>

class ULocalizable {
public:
    // The resource file holding the string lists; -1 means the current one.
    static int16_t SResourceFileID;
    // Added to a list id to find the list of the user's language.
    static uint8_t SLangageCode;
};

// Copies the text (listID, textID) into out as a length-prefixed string; out
// must hold 256 bytes. The list comes from the current resource file, else
// from the whole chain. 0 when a non-empty text was found, else -1 with out
// empty.
int GetStringLoc(unsigned char* out, int16_t listID, int16_t textID);

// Makes a resource file current (unless refNum is -1) and makes the one that
// was current before current again when it goes out of scope.
class StCurResFile {
public:
    explicit StCurResFile(int16_t refNum);
    ~StCurResFile();
    StCurResFile(const StCurResFile&) = delete;
    StCurResFile& operator=(const StCurResFile&) = delete;

private:
    int16_t fSaved;
};

class UStringLocalized : public UString {
public:
    UStringLocalized() = default;
    explicit UStringLocalized(unsigned long size) : UString(size) {}
    UStringLocalized(int16_t listID, int16_t textID) { AssignLocalized(listID, textID); }

    // The text from the user's language list, else from the list itself, else
    // "String not found [list,text]".
    UStringLocalized& AssignLocalized(int16_t listID, int16_t textID);
};

// Kinds 0 note, 1 stop, 2 caution. Results: 1 default button, 2 cancel,
// 3 other. Texts are cut to 255 bytes; a missing default text shows the
// standard OK.
class UAlert {
public:
    enum { kNote = 0, kStop = 1, kCaution = 2 };

    // Null texts mean none.
    static int Message(int kind, const char* message, const char* defaultText, const char* cancelText,
                       const char* otherText, int defaultButton, const char* explanation);
    // Texts of list listID; -1 means none. A default button of -1 is 1.
    static int Message(int kind, int16_t listID, int16_t messageID, int16_t defaultID, int16_t cancelID,
                       int16_t otherID, int defaultButton, int16_t explanationID);
    // Null texts mean none. A default button of -1 is 1.
    static int Message(int kind, UString* message, UString* defaultText, UString* cancelText, UString* otherText,
                       int defaultButton, UString* explanation);

    // A stop alert with the message and the OK button alone.
    static int Error(const char* message);
    static int Error(int16_t listID, int16_t messageID);
    // A note alert with the message and the OK button alone.
    static int Info(int16_t listID, int16_t messageID);
};
