#pragma once
// The event record the host hands to its idle callback, and the system tick
// counter (60 ticks a second).

#include "platform/os/QuickDraw.h"

#include <cstdint>

enum : uint16_t {
    nullEvent = 0,
    mouseDown = 1,
    mouseUp = 2,
    keyDown = 3,
    keyUp = 4,
    autoKey = 5,
};

// Modifier bits of an event.
enum : uint16_t {
    cmdKey = 0x0100,
    shiftKey = 0x0200,
    alphaLock = 0x0400,
    optionKey = 0x0800,
    controlKey = 0x1000,
};

// Bits 8-15 of a key event's message hold the virtual key code, bits 0-7
// the character.
constexpr uint32_t keyCodeMask = 0x0000FF00;
constexpr uint32_t charCodeMask = 0x000000FF;

struct EventRecord {
    uint16_t what;
    uint32_t message;
    uint32_t when;
    Point where;
    uint16_t modifiers;
};

// Ticks since the system started, wrapping past 2^32 - 1.
uint32_t TickCount();

// Makes TickCount answer `ticks` (and nothing else) until ReleaseTickCount.
void HoldTickCount(uint32_t ticks);
void ReleaseTickCount();
