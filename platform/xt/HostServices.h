#pragma once
// The services a page-layout host hands to the XTension: tables of functions
// grouped by role. The host fills one XTHostServices at set-up; the XTension
// keeps the pointer and reaches the host through nothing else.
//
// Every group is a plain struct of function pointers. A group the host does
// not offer is a null pointer. New groups are appended at the end of
// XTHostServices and new functions at the end of their group, so that older
// tables stay valid.

#include "platform/os/Handles.h"

#include <cstdint>

// 16.16 signed fixed point.
using XTFixed = int32_t;

constexpr XTFixed kXTFixedOne = 0x10000;

// Opaque objects owned by the host.
struct XTOpaqueDocument;
struct XTOpaqueSlugs;
struct XTOpaquePicture;
struct XTOpaqueFile;
struct XTOpaqueString;

using XTDocHandle = XTOpaqueDocument*;   // a document as the spread and box calls take it
using XTSlugCollection = XTOpaqueSlugs*; // the slugs of an item, a page or a document
using XTPicture = XTOpaquePicture*;      // the picture placed in a box
using XTFileRef = XTOpaqueFile*;         // the host's reference to a file
using XTString = XTOpaqueString*;        // the host's string object

using XTDocID = int16_t;  // -1 none
using XTItemID = int32_t; // 0 no item, unless a call says it means the current box

// Fixed-point rectangle in the host's order.
struct XTFixedRect {
    XTFixed top;
    XTFixed left;
    XTFixed bottom;
    XTFixed right;
};

// Page of an item: two page numbers and a kind.
struct XTPageInfo {
    int16_t first;
    int16_t second;
    int16_t kind;
};

constexpr int16_t kXTPageKindSection = 2001;

// The record handed to the clipping update. The first 44 bytes have the
// layout of a box's runaround block.
constexpr uint32_t kXTRunaroundSize = 48;
constexpr uint32_t kXTBoxRunaroundSize = 44;
struct XTRunaround {
    uint8_t bytes[kXTRunaroundSize];
};

// Shape kinds of a box whose bounds are the record's own bounds, and those
// whose bounds come from the shape data.
enum : uint8_t {
    kXTShapeRect = 5,
    kXTShapeRoundRect = 6,
    kXTShapeConcave = 7,
    kXTShapeBevel = 8,
    kXTShapeOval = 9,
    kXTShapePolygon = 10,
    kXTShapeBezier = 11,
    kXTShapeLine = 12,
};

// Offset of the four fixed values (top, left, bottom, right) in the shape
// data of a polygon or Bezier box.
constexpr uint32_t kXTShapeBoundsOffset = 4;

// A copy of a box's record, made and disposed of by the host.
struct XTBoxRecord {
    XTFixed pictAngle;
    XTFixed pictSkew;
    XTFixed pictOffsetH;
    XTFixed pictOffsetV;
    XTFixed pictScaleH;
    XTFixed pictScaleV;
    XTFixed boxAngle;
    XTFixed boxSkew;
    uint8_t flipH;
    uint8_t flipV;
    uint8_t shapeKind;
    uint8_t reserved;
    XTFixedRect bounds;
    Handle shape; // shape data; owned by the host, not by the copy
    uint8_t runaround[kXTBoxRunaroundSize];
};

// Content kinds (low byte of the content-kind answer).
enum : uint8_t {
    kXTContentNone = 0,
    kXTContentText = 2,
    kXTContentPicture = 4,
};

// Value for marking a document changed.
constexpr int16_t kXTDocChanged = 3;

// Memory the host fills. Blocks of bytes travel as the system's handles
// (platform/os/Handles.h); whoever receives one disposes of it.
struct XTMemoryFns {
    void (*zeroFill)(void* address, uint32_t count);
};

struct XTDocumentFns {
    void (*currentDoc)(XTDocID* id);            // unchanged (callers preset -1) when none
    void (*setCurrentDoc)(XTDocID id);
    XTDocHandle (*docHandle)(XTDocID id);       // null for an unknown id
    void (*spreadCount)(XTDocHandle doc, int16_t* count);
    int32_t (*markChanged)(XTDocHandle doc, int16_t value);
};

struct XTItemFns {
    int32_t (*currentBox)(XTItemID* id);        // 0 when a box is current
    void (*setCurrentBox)(XTItemID id);
    XTItemID (*firstBox)(XTDocHandle doc, int16_t spread, int16_t n); // spread from 1; 0 if none
    XTItemID (*nextBox)(XTItemID id, int16_t n);                       // 0 after the last
    uint8_t (*isPictureBox)(XTItemID id);
    uint8_t (*isGroup)(XTItemID id);
    uint8_t (*isThirdKind)(XTItemID id);
    uint32_t (*contentKind)(XTItemID id, int32_t zero);
    // Members of a group (0 = the current box): a handle of int32_t ids that
    // the caller disposes of, or null; the count is 0 then.
    Handle (*groupMembers)(XTItemID id, int16_t* count);
    void (*pageInfo)(XTItemID id, int32_t zero, XTPageInfo* info);
};

struct XTBoxRecordFns {
    XTBoxRecord* (*copy)(int32_t zero, XTItemID id, int32_t zero2);    // null on failure
    // id 0 writes back to the item the copy was made from.
    void (*write)(XTBoxRecord* rec, XTItemID id, int32_t zero, int32_t zero2);
    void (*disposeCopy)(XTBoxRecord* rec, int16_t n);
    void (*refresh)(XTItemID id);
};

// Which of an item's slug collections.
enum : int16_t {
    kXTItemSlugsMain = 1,
    kXTItemSlugsSecond = 2,
    kXTItemSlugsThird = 3,
};

struct XTSlugFns {
    // id 0 = the current box; null when the item is unknown.
    XTSlugCollection (*itemSlugs)(XTItemID id, int16_t which);
    XTSlugCollection (*documentSlugs)();                 // the current document's
    XTSlugCollection (*pageSlugs)(int16_t page);         // page of the current document, from 1
    Handle (*get)(XTSlugCollection c, uint32_t slugId); // an independent copy, or null
    int32_t (*set)(XTSlugCollection c, uint32_t slugId, Handle data); // host code; the host copies
    int32_t (*convertResult)(int32_t hostResult);        // host code to 0 or a negative code
};

struct XTPictureFns {
    int32_t (*pictureOfBox)(XTItemID id, XTPicture* pict); // non-zero when none
    int32_t (*pictureFile)(XTPicture pict, XTFileRef* file); // non-zero on failure; caller disposes
    void (*scaleX)(XTPicture pict, XTFixed* out);
    void (*scaleY)(XTPicture pict, XTFixed* out);
    void (*auxScaleX)(XTPicture pict, XTFixed* out);
    void (*auxScaleY)(XTPicture pict, XTFixed* out);
    void (*bounds)(XTPicture pict, XTFixedRect* out);      // points
};

struct XTFileFns {
    int32_t (*filePath)(XTFileRef file, XTString* path);   // classic full path; 0 on success
    int32_t (*fileExists)(XTFileRef file, uint8_t* exists);
    int32_t (*fileFromFolder)(int16_t volume, int32_t parentDir, XTString name,
                              int32_t zero, int32_t zero2, int32_t zero3, XTFileRef* file);
    void (*disposeFile)(XTFileRef file);
};

struct XTImportFns {
    void (*importPicture)(XTItemID id, XTFileRef file, int32_t zero, int32_t zero2, int32_t* error);
    int16_t (*updateClipping)(XTItemID id, XTRunaround* rec, uint8_t flag, int16_t value, int16_t one);
};

struct XTStringFns {
    // From length-prefixed text: address of the bytes, 0, and the length.
    XTString (*make)(const uint8_t* text, int32_t zero, uint8_t length);
    void (*dispose)(XTString s);
    // The text as a C string in the system encoding, within size bytes with
    // its NUL; non-zero when it does not fit.
    int32_t (*toSystem)(XTString s, char* buffer, int32_t size);
};

struct XTErrorFns {
    void (*set)(int32_t code, int32_t zero);
    int32_t (*get)();
    void (*signal)();
};

struct XTHostServices {
    const XTMemoryFns* memory;
    const XTDocumentFns* documents;
    const XTItemFns* items;
    const XTBoxRecordFns* boxes;
    const XTSlugFns* slugs;
    const XTPictureFns* pictures;
    const XTFileFns* files;
    const XTImportFns* import;
    const XTStringFns* strings;
    const XTErrorFns* errors;
    // Later groups (menus, dialogs, palettes, callbacks) go here.
};
