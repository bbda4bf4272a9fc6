#pragma once
// Points, rectangles, the desktop region and the text settings of a
// graphics port. Nothing is drawn: a port only remembers its text settings,
// which the host's text measuring reads.

#include <cstdint>
#include <vector>

struct Point {
    int16_t v;
    int16_t h;
};

struct Rect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

// True when the point lies inside the rectangle (bottom and right excluded).
bool PtInRect(Point pt, const Rect* r);

// A region is a union of rectangles.
struct OpaqueRgnHandle;
using RgnHandle = OpaqueRgnHandle*;

// The desktop: the union of the screens' rectangles. Owned by the system.
RgnHandle GetGrayRgn();
bool PtInRgn(Point pt, RgnHandle rgn);

// The screens the desktop is made of; by default one screen of 1024 by 768
// at 0,0. An empty list leaves a desktop with no screen.
void SetScreens(const std::vector<Rect>& screens);

// Graphics ports and their text settings (font number, size, style).
struct OpaqueGrafPtr;
using GrafPtr = OpaqueGrafPtr*;

struct PortTextSettings {
    int16_t font = 0;
    int16_t size = 12;
    int16_t face = 0;
};

// A new port with the default settings; DisposePort frees it. The port made
// current last stays current until another is; disposing of the current port
// leaves none.
GrafPtr NewPort();
void DisposePort(GrafPtr port);
void SetPort(GrafPtr port);
void GetPort(GrafPtr* port);

// Settings of the current port; without one they are ignored.
void TextFont(int16_t font);
void TextSize(int16_t size);
void TextFace(int16_t face);

// The current port's settings, the defaults without one.
PortTextSettings CurrentTextSettings();
