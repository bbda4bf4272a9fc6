#pragma once
// An in-memory page-layout host: documents with spreads, items, groups,
// slugs, box records and pictures, behind the function tables of
// platform/xt/HostServices.h. Tests and the runner build documents through
// the driver calls below and look at what the XTension left behind.

#include "platform/xt/HostServices.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cxhost {

// Item kinds; a bit set, so that an item may answer several kind tests.
enum ItemKind : uint32_t {
    kPictureBox = 1,
    kGroupItem = 2,
    kThirdKind = 4,
    kTextBox = 8,
};

// Where the host took the picture's bounds from: the picture file at a POSIX
// path gives its size in points, or nothing when it cannot be read.
using Measurer = std::function<std::optional<XTFixedRect>(const std::string& posixPath)>;

// What the last clipping update of a box received.
struct ClipCall {
    XTRunaround record{};
    uint8_t flag = 0;
    int16_t value = 0;
    int16_t last = 0;
};

struct PictureState {
    std::string posixPath;      // the file the host remembers, even after it moved
    XTFixed auxScaleX = kXTFixedOne;
    XTFixed auxScaleY = kXTFixedOne;
    XTFixedRect bounds{};
};

class StandInHost {
public:
    // The one host of the process.
    static StandInHost& Get();

    // The tables to hand to the XTension.
    const XTHostServices* Services() const;

    // Drops every document, item, handle count and failure setting, and puts
    // the default measurer back.
    void Reset();

    // Documents and spreads.
    XTDocID NewDocument();
    int16_t AddSpread(XTDocID doc);                 // its number, from 1
    void SetCurrentDocument(XTDocID doc);           // -1: no document
    XTDocID CurrentDocument() const;
    int ChangedMarks(XTDocID doc) const;            // times it was marked changed
    int16_t LastChangedValue(XTDocID doc) const;

    // Items. AddItem puts one at the end of a spread's chain; AddMember puts
    // one at the end of a group's members (members are in no chain).
    XTItemID AddItem(XTDocID doc, int16_t spread, uint32_t kinds);
    XTItemID AddMember(XTItemID group, uint32_t kinds);
    void SetCurrentBox(XTItemID id);                // 0: none
    XTItemID CurrentBox() const;
    void SetPageInfo(XTItemID id, XTPageInfo info);
    void SetContentKind(XTItemID id, uint8_t kind);

    // Box record of an item, as the host holds it.
    XTBoxRecord& Box(XTItemID id);
    void SetShapeData(XTItemID id, const std::vector<uint8_t>& bytes);
    int BoxWrites(XTItemID id) const;
    int Refreshes(XTItemID id) const;
    void SetBoxCopyFails(bool fails);

    // Pictures. PlacePicture puts a picture into a box as if it had been
    // imported earlier, keeping the box record as it is.
    void PlacePicture(XTItemID id, const std::string& posixPath, XTFixedRect bounds);
    void RemovePicture(XTItemID id);
    PictureState* Picture(XTItemID id);
    int Imports(XTItemID id) const;
    void SetMeasurer(Measurer m);
    static std::optional<XTFixedRect> MeasureFile(const std::string& posixPath);

    // The runaround block an import leaves in a box.
    static const uint8_t* ImportedRunaround();
    std::optional<ClipCall> LastClip(XTItemID id) const;

    // Slugs of an item's main collection.
    std::optional<std::vector<uint8_t>> Slug(XTItemID id, uint32_t slugId) const;
    void PutSlug(XTItemID id, uint32_t slugId, const std::vector<uint8_t>& bytes);
    void RemoveSlug(XTItemID id, uint32_t slugId);
    // The next sets answer this host code (0 again: they succeed).
    void SetSlugFailure(int32_t hostCode);

    // Host objects handed out and not yet disposed of.
    int LiveFiles() const;
    int LiveStrings() const;
    int LiveBoxCopies() const;

    int32_t LastError() const;

private:
    StandInHost();
};

// Four-character code with the first character in the high byte.
constexpr uint32_t FourCC(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// Fixed point from points, for building documents.
constexpr XTFixed Fix(double v) { return XTFixed(v * 65536.0); }

} // namespace cxhost
