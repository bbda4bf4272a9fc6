/*
 * Checks that each palette row shows the icon for its job's status, by comparing the icon the host
 * was given, byte for byte, with the icon file built beside the plug-in's resource file.
 */
#include "ShellFixture.h"

#include "platform/os/IconServices.h"

#include <fstream>
#include <iterator>

namespace {

using StatusIcons = PaletteShellTest;

// The icon family built beside the plug-in's resource file.
std::vector<uint8_t> BuiltIcon(const std::string& name)
{
    std::string folder = CX_RESOURCE_FILE;
    folder.erase(folder.rfind('/'));
    std::ifstream in(folder + "/" + name + ".icns", std::ios::binary);
    // A file that cannot be opened gives an empty vector, which the caller must rule out before
    // comparing.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(StatusIcons, RowsShowTheIconsOfThePluginsBundle)
{
    InstallServer();
    XTItemID a = PictureBox("a.tif");
    PictureBox("b.tif");
    ASSERT_EQ(Load(), 0);
    QueueAlertAnswer(kAlertDefaultButton);
    ASSERT_EQ(host().ChooseMenuItem(5), 1);
    // Changes only the first picture's record, so row 0 must turn to the error icon while row 1
    // keeps the ready one. The palette shows this only after the redraw below.
    SetStatus(a, kJobError);
    ASSERT_EQ(host().ChooseMenuItem(7), 1);  // redraws the palette
    cxhost::DialogState* palette = host().Palette();
    ASSERT_NE(palette, nullptr);
    const auto& rows = palette->Item(5).rows;
    ASSERT_EQ(rows.size(), 2u);
    const std::pair<size_t, const char*> expected[] = {{0, "CV_Error"}, {1, "CV_Ready"}};
    for (const auto& [row, name] : expected) {
        ASSERT_FALSE(rows[row].content.empty());
        const cxhost::Element& icon = rows[row].content[0];
        ASSERT_EQ(icon.kind, cxhost::Element::kIcon) << name;
        EXPECT_EQ(icon.width, 16);
        EXPECT_EQ(icon.height, 16);
        std::vector<uint8_t> built = BuiltIcon(name);
        ASSERT_FALSE(built.empty()) << name;
        EXPECT_EQ(IconRefFamily(static_cast<IconRef>(icon.icon)), built) << name;
    }
}

}  // namespace
