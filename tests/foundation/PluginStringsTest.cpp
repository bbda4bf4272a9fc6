/*
 * Gathers the text ids, some listed singly and some built from ranges, and looks each one up in
 * string table 20000 of the built resource file. It also checks that format signs stand only in
 * the texts used as formats.
 */
#include "foundation/ULocalizable.h"

#include "platform/os/Resources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The built resource file holds a text for every id the plug-in shows.
TEST(PluginStrings, EveryTextTheCodeShowsIsThere)
{
    // The current resource file is shared by the whole process, so it is kept here and put back at
    // the end.
    ResFileRefNum saved = CurResFile();
    ResFileRefNum ref = OpenResFile(CX_RESOURCE_FILE);
    ASSERT_GT(ref, 0) << CX_RESOURCE_FILE;

    std::vector<int16_t> ids{170,  180,  540,  560,  570,  580,  590,  600,  610,  620,  630,  660,  670,  690,
                             700,  710,  720,  750,  820,  830,  840,  870,  880,  890,  900,  920,  940,  1000,
                             1010, 1020, 1030, 1040, 1050, 1060, 1080, 1090, 1110, 1130, 1140, 1160, 1200, 1210,
                             1230, 1260, 1270, 1280, 1290, 1330, 1340, 1370, 1390, 1400, 1410};
    for (int16_t id = 10; id <= 160; id += 10)  // buttons and menu
        ids.push_back(id);
    for (int16_t id = 420; id <= 510; id += 10)  // colour classes and palette heads
        ids.push_back(id);
    for (int16_t option : {1, 2, 3, 4, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 23, 24})  // process names
        ids.push_back(static_cast<int16_t>(200 + option));

    for (int16_t id : ids) {
        unsigned char text[256];
        ASSERT_EQ(GetStringLoc(text, 20000, id), 0) << "text " << id;
        // The texts are Pascal strings: byte 0 holds the length and the characters follow it.
        std::string s(reinterpret_cast<const char*>(text + 1), text[0]);
        // 870 and 880 are formats with one integer; no other text is a format.
        size_t percent = s.find('%');
        if (id == 870 || id == 880) {
            EXPECT_EQ(s.substr(percent, 2), "%d") << "text " << id;
            EXPECT_EQ(s.find('%', percent + 1), std::string::npos) << "text " << id;
        } else {
            EXPECT_EQ(percent, std::string::npos) << "text " << id;
        }
    }
    unsigned char preferences[256];
    ASSERT_EQ(GetStringLoc(preferences, 20000, 70), 0);
    // The length in byte 0 is also the index of the last character.
    EXPECT_EQ(preferences[preferences[0]], 0xC9) << "the source's ellipsis, stored in the system encoding";
    CloseResFile(ref);
    UseResFile(saved);
}
