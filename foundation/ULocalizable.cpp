/*
 * Finds texts in string list resources and shows them, or texts given directly, in the standard
 * alert. AssignLocalized picks the resource file and language list from the two ULocalizable
 * statics, which are read at each lookup, and gets the text through GetStringLoc. Each
 * UAlert::Message overload turns its texts into PText copies, and all of them meet in Show, which
 * fills the alert's parameters and returns the button hit.
 */
#include "foundation/ULocalizable.h"

#include "platform/os/Alerts.h"
#include "platform/os/Resources.h"

#include <cstdio>
#include <cstring>

int16_t ULocalizable::SResourceFileID = -1;
uint8_t ULocalizable::SLangageCode = 0;

int GetStringLoc(unsigned char* out, int16_t listID, int16_t textID)
{
    if (!out)
        return -1;
    // Emptied first so that the early returns leave a valid string; the last line also judges
    // success by this byte, so an empty entry counts as not found.
    out[0] = 0;
    Handle h = Get1Resource(kStringListResType, listID);
    if (!h)
        h = GetResource(kStringListResType, listID);
    if (!h)
        return -1;

    // Points into the resource's own memory, so the text must be copied out before
    // ReleaseResource.
    const auto* p = reinterpret_cast<const uint8_t*>(*h);
    const size_t size = static_cast<size_t>(GetHandleSize(h));
    if (size >= 2) {
        // Numbers are stored high byte first: 0x01 0x02 is 258.
        const unsigned count = static_cast<unsigned>(p[0] << 8 | p[1]);
        // Never passes size, so size - pos cannot wrap. With size 7, an entry at 2 holding "OK"
        // has length 2, just the 7 - 2 - 3 bytes left, and moves pos to 7.
        size_t pos = 2;
        // Each entry: u16 id, u8 length, the text.
        for (unsigned i = 0; i < count && size - pos >= 4; ++i) {
            const auto id = static_cast<uint16_t>(p[pos] << 8 | p[pos + 1]);
            const size_t length = p[pos + 2];
            const bool inside = length <= size - pos - 3;
            // Both sides are compared as unsigned 16-bit values, so a negative textID such as -2
            // matches a stored 0xFFFE.
            if (id == static_cast<uint16_t>(textID)) {
                if (inside) {
                    out[0] = static_cast<unsigned char>(length);
                    std::memcpy(out + 1, p + pos + 3, length);
                }
                break;
            }
            // The length runs past the data, so there is no telling where a next entry would
            // start.
            if (!inside)
                break;
            pos += 3 + length;
        }
    }
    ReleaseResource(h);
    return out[0] ? 0 : -1;
}

// The initializer reads the current file before the body changes it, so nested objects restore in
// the right order.
StCurResFile::StCurResFile(int16_t refNum) : fSaved(CurResFile())
{
    if (refNum != -1)
        UseResFile(refNum);
}

StCurResFile::~StCurResFile()
{
    UseResFile(fSaved);
}

UStringLocalized& UStringLocalized::AssignLocalized(int16_t listID, int16_t textID)
{
    // Must stay in scope for both lookups, because GetStringLoc starts from the current resource
    // file.
    StCurResFile useStrings(ULocalizable::SResourceFileID);
    const uint8_t offset = ULocalizable::SLangageCode;
    unsigned char text[256];
    // With list 200 and language code 3, list 203 is tried first, then 200. A code of 0 makes both
    // the same list, so the second lookup is skipped.
    int found = GetStringLoc(text, static_cast<int16_t>(static_cast<uint16_t>(listID) + offset), textID);
    if (found != 0 && offset != 0)
        found = GetStringLoc(text, listID, textID);
    if (found == 0) {
        SetPString(text);
    } else {
        // The longest result, with both numbers at -32768, is 32 characters and the NUL.
        char notFound[48];
        std::snprintf(notFound, sizeof notFound, "String not found [%d,%d]", listID, textID);
        SetCString(notFound);
    }
    return *this;
}

namespace {

// An alert text: absent, or a length-prefixed copy of at most 255 bytes.
struct PText {
    // Keeps "no text" apart from an empty text: Get returns null for the first and a zero-length
    // string for the second.
    bool present = false;
    unsigned char bytes[256] = {0};

    PText() = default;
    PText(const char* text, size_t length) : present(true)
    {
        // The length must fit the one byte in front of the text.
        length = length > 255 ? 255 : length;
        bytes[0] = static_cast<unsigned char>(length);
        if (length)
            std::memcpy(bytes + 1, text, length);
    }

    // The pointer leads into this object, which must outlive the alert; the temporaries passed to
    // Show last until it returns.
    const unsigned char* Get() const { return present ? bytes : nullptr; }
};

PText FromC(const char* text)
{
    return text ? PText(text, std::strlen(text)) : PText();
}

PText FromUString(const UString* text)
{
    if (!text)
        return PText();
    const char* bytes = text->GetBuffer();
    return bytes ? PText(bytes, text->GetStrlen()) : PText("", 0);
}

PText FromList(int16_t listID, int16_t textID)
{
    if (textID == -1)
        return PText();
    // The text is copied into the returned PText, so s may go out of scope.
    UStringLocalized s(listID, textID);
    return FromUString(&s);
}

AlertType TypeOfKind(int kind)
{
    switch (kind) {
    case UAlert::kStop:
        return AlertType::Stop;
    case UAlert::kCaution:
        return AlertType::Caution;
    default:
        return AlertType::Note;
    }
}

int Show(int kind, const PText& message, const PText& defaultText, const PText& cancelText, const PText& otherText,
         int defaultButton, const PText& explanation)
{
    // Stands in for an absent message or explanation, which are passed as strings and not as null;
    // absent button texts do go in as null.
    static const PText kEmpty("", 0);
    AlertParams params;
    params.movable = false;
    params.helpButton = false;
    params.defaultText = defaultText.Get();
    params.cancelText = cancelText.Get();
    params.otherText = otherText.Get();
    params.defaultButton = static_cast<int16_t>(defaultButton);
    params.cancelButton = kAlertNoButton;
    params.position = AlertPosition::ParentWindowScreen;
    int16_t hit = 0;
    RunStandardAlert(TypeOfKind(kind), (message.present ? message : kEmpty).bytes,
                     (explanation.present ? explanation : kEmpty).bytes, &params, &hit);
    return hit;
}

int DefaultOrFirst(int defaultButton)
{
    // The C-string Message does not come through here and passes its defaultButton on as given.
    return defaultButton == -1 ? kAlertDefaultButton : defaultButton;
}

}  // namespace

int UAlert::Message(int kind, const char* message, const char* defaultText, const char* cancelText,
                    const char* otherText, int defaultButton, const char* explanation)
{
    return Show(kind, FromC(message), FromC(defaultText), FromC(cancelText), FromC(otherText), defaultButton,
                FromC(explanation));
}

int UAlert::Message(int kind, int16_t listID, int16_t messageID, int16_t defaultID, int16_t cancelID, int16_t otherID,
                    int defaultButton, int16_t explanationID)
{
    // An ID missing from the list does not drop its button: the button is labelled with the
    // "String not found" text. Only -1 leaves it out.
    return Show(kind, FromList(listID, messageID), FromList(listID, defaultID), FromList(listID, cancelID),
                FromList(listID, otherID), DefaultOrFirst(defaultButton), FromList(listID, explanationID));
}

int UAlert::Message(int kind, UString* message, UString* defaultText, UString* cancelText, UString* otherText,
                    int defaultButton, UString* explanation)
{
    return Show(kind, FromUString(message), FromUString(defaultText), FromUString(cancelText), FromUString(otherText),
                DefaultOrFirst(defaultButton), FromUString(explanation));
}

int UAlert::Error(const char* message)
{
    return Message(kStop, message, nullptr, nullptr, nullptr, kAlertDefaultButton, nullptr);
}

int UAlert::Error(int16_t listID, int16_t messageID)
{
    return Message(kStop, listID, messageID, -1, -1, -1, kAlertDefaultButton, -1);
}

int UAlert::Info(int16_t listID, int16_t messageID)
{
    return Message(kNote, listID, messageID, -1, -1, -1, kAlertDefaultButton, -1);
}
