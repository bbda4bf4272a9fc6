/*
 * Tests screen geometry, the text settings kept by each drawing port, and the tick counter.
 * Screens, current port and held tick count are state shared across calls, so each test sets what
 * it needs.
 */
#include "platform/os/Events.h"
#include "platform/os/QuickDraw.h"

#include <gtest/gtest.h>

namespace {

TEST(Desktop, PointsOnAndOffTheScreens)
{
    // Rectangles run top, left, bottom, right and points v, h: {700, 1500} is across the second
    // screen but below its bottom of 600.
    SetScreens({Rect{0, 0, 768, 1024}, Rect{0, 1024, 600, 1824}});
    struct Case {
        Point pt;
        bool on;
    } cases[] = {
        {{0, 0}, true},       {{767, 1023}, true}, {{768, 10}, false},      {{10, 1500}, true},
        {{700, 1500}, false}, {{-1, 5}, false},    {{32767, 32767}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PtInRgn(c.pt, GetGrayRgn()), c.on) << c.pt.v << "," << c.pt.h;
    SetScreens({});
    EXPECT_FALSE(PtInRgn(Point{0, 0}, GetGrayRgn()));
    SetScreens({Rect{0, 0, 768, 1024}});
}

TEST(Ports, TextSettingsFollowTheCurrentPort)
{
    GrafPtr a = NewPort(), b = NewPort();
    SetPort(a);
    TextFont(3);
    TextSize(9);
    SetPort(b);
    EXPECT_EQ(CurrentTextSettings().size, 12);
    SetPort(a);
    EXPECT_EQ(CurrentTextSettings().font, 3);
    EXPECT_EQ(CurrentTextSettings().size, 9);
    DisposePort(a);
    // Starts non-null, so the null below must have been written by GetPort.
    GrafPtr cur = b;
    GetPort(&cur);
    EXPECT_EQ(cur, nullptr);
    TextSize(20);  // no port: ignored
    EXPECT_EQ(CurrentTextSettings().size, 12);
    DisposePort(b);
}

TEST(Ticks, AHeldCountIsAnsweredUntilReleased)
{
    HoldTickCount(0xFFFFFFF0u);
    EXPECT_EQ(TickCount(), 0xFFFFFFF0u);
    ReleaseTickCount();
    uint32_t t1 = TickCount();
    uint32_t t2 = TickCount();
    // Unsigned subtraction stays right when the counter wraps between the calls.
    EXPECT_LE(t2 - t1, 60u);
}

}  // namespace
