/*
 * Keeps a replaceable list of screen rectangles and one process-wide current port. The text
 * setters write through that port and CurrentTextSettings reads it back, so a caller must pass its
 * port to SetPort first; NewPort does not select the port it returns.
 */
#include "platform/os/QuickDraw.h"

#include <algorithm>
#include <new>

struct OpaqueRgnHandle {
    std::vector<Rect> rects;
};

struct OpaqueGrafPtr {
    PortTextSettings text;
};

namespace {

OpaqueRgnHandle& Desktop()
{
    static OpaqueRgnHandle rgn{{Rect{0, 0, 768, 1024}}};
    return rgn;
}

GrafPtr gCurrentPort = nullptr;

}  // namespace

bool PtInRect(Point pt, const Rect* r)
{
    // Half-open on both axes: on the default screen h = 1023 is inside and h = 1024 is outside.
    return r && pt.v >= r->top && pt.v < r->bottom && pt.h >= r->left && pt.h < r->right;
}

RgnHandle GetGrayRgn()
{
    return &Desktop();
}

bool PtInRgn(Point pt, RgnHandle rgn)
{
    if (!rgn)
        return false;
    return std::any_of(rgn->rects.begin(), rgn->rects.end(), [&](const Rect& r) { return PtInRect(pt, &r); });
}

void SetScreens(const std::vector<Rect>& screens)
{
    Desktop().rects = screens;
}

GrafPtr NewPort()
{
    return new (std::nothrow) OpaqueGrafPtr;
}

void DisposePort(GrafPtr port)
{
    // Without this reset, a later TextFont or CurrentTextSettings would follow a pointer to freed
    // memory.
    if (port == gCurrentPort)
        gCurrentPort = nullptr;
    delete port;
}

void SetPort(GrafPtr port)
{
    gCurrentPort = port;
}

void GetPort(GrafPtr* port)
{
    if (port)
        *port = gCurrentPort;
}

void TextFont(int16_t font)
{
    if (gCurrentPort)
        gCurrentPort->text.font = font;
}

void TextSize(int16_t size)
{
    if (gCurrentPort)
        gCurrentPort->text.size = size;
}

void TextFace(int16_t face)
{
    if (gCurrentPort)
        gCurrentPort->text.face = face;
}

PortTextSettings CurrentTextSettings()
{
    return gCurrentPort ? gCurrentPort->text : PortTextSettings{};
}
