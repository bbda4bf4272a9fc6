/*
 * Tests the path from a registered bundle's resource folder to a counted icon reference, and the
 * refusal of input that is no icon family. The helpers build families in memory, so each damaged
 * case can be set beside a well-formed one. Bundle registrations and the live icon count outlast a
 * test, so the tests put both back.
 */
#include "platform/os/IconServices.h"

#include "tests/platform/TempTree.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

namespace {

std::string BE32(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A family of the given elements (type, payload).
std::string Family(const std::vector<std::pair<std::string, std::string>>& elements)
{
    std::string body;
    for (const auto& [type, payload] : elements)
        body += type + BE32(uint32_t(8 + payload.size())) + payload;
    // Both lengths count their own 8-byte head: {"is32", "abc"} gives an element of 11 and a
    // family of 19.
    return "icns" + BE32(uint32_t(8 + body.size())) + body;
}

}  // namespace

TEST(IconServices, BundleResourceToIconReference)
{
    TempTree tree;
    std::string family = Family({{"is32", "pixels"}, {"s8mk", "mask"}});
    tree.File("Resources/CV_Done.icns", family);
    // A folder with a matching name must not be found as a resource.
    tree.Dir("Resources/Folder.icns");
    RegisterBundle("com.example.xt", tree.Path("Resources").c_str());

    FSRef file{};
    EXPECT_EQ(FindBundleResource("com.example.other", "CV_Done", "icns", &file), fnfErr);
    EXPECT_EQ(FindBundleResource("com.example.xt", "CV_Error", "icns", &file), fnfErr);
    EXPECT_EQ(FindBundleResource("com.example.xt", "Folder", "icns", &file), fnfErr);
    ASSERT_EQ(FindBundleResource("com.example.xt", "CV_Done", "icns", &file), noErr);

    IconFamilyHandle h = nullptr;
    ASSERT_EQ(ReadIconFromFSRef(file, &h), noErr);
    IconRef icon = nullptr;
    ASSERT_EQ(GetIconRefFromIconFamilyPtr(*h, GetHandleSize(h), &icon), noErr);
    // Disposed before the bytes are compared, so the icon must hold a copy of its own.
    DisposeHandle(h);
    EXPECT_EQ(IconRefFamily(icon), std::vector<uint8_t>(family.begin(), family.end()));
    // The new icon starts with one reference; acquiring makes two, so only the second release ends
    // it and a third is an error.
    EXPECT_EQ(LiveIconRefs(), 1);
    EXPECT_EQ(AcquireIconRef(icon), noErr);
    EXPECT_EQ(ReleaseIconRef(icon), noErr);
    EXPECT_EQ(LiveIconRefs(), 1);
    EXPECT_EQ(ReleaseIconRef(icon), noErr);
    EXPECT_EQ(LiveIconRefs(), 0);
    EXPECT_EQ(ReleaseIconRef(icon), invalidIconRefErr);
    ForgetBundles();
    EXPECT_EQ(FindBundleResource("com.example.xt", "CV_Done", "icns", &file), fnfErr);
}

TEST(IconServices, ReadsOnlyARegularFile)
{
    TempTree tree;
    ASSERT_EQ(mkfifo(tree.Path("pipe.icns").c_str(), 0600), 0);
    tree.Link("/dev/zero", "zero.icns");
    // Opening a pipe without a writer can block and /dev/zero never ends. Making the FSRef
    // succeeds for both, so the read has to refuse them.
    for (const char* name : {"pipe.icns", "zero.icns"}) {
        FSRef file{};
        ASSERT_EQ(FileRefMakeFromPosixPath(tree.Path(name).c_str(), &file), noErr) << name;
        EXPECT_TRUE(ReturnsSoon([&] {
            IconFamilyHandle h = nullptr;
            return ReadIconFromFSRef(file, &h) == fnfErr && !h;
        })) << name;
    }
}

TEST(IconServices, BytesThatAreNoFamily)
{
    std::string good = Family({{"is32", "abc"}});
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"other magic", "icnz" + good.substr(4)},
        {"length too long", good.substr(0, 4) + BE32(uint32_t(good.size() + 1)) + good.substr(8)},
        {"element past the end", "icns" + BE32(16) + "is32" + BE32(9)},
        {"element shorter than its head", "icns" + BE32(16) + "is32" + BE32(4)},
        {"trailing bytes", "icns" + BE32(12) + "is32"},
    };
    // The intact family is accepted first, so the refusals below come from the damage alone.
    IconRef icon = nullptr;
    ASSERT_EQ(GetIconRefFromIconFamilyPtr(good.data(), int32_t(good.size()), &icon), noErr);
    ReleaseIconRef(icon);
    for (const auto& [what, bytes] : cases) {
        icon = nullptr;
        EXPECT_EQ(GetIconRefFromIconFamilyPtr(bytes.data(), int32_t(bytes.size()), &icon), noMaskFoundErr) << what;
        EXPECT_EQ(icon, nullptr);
    }
    EXPECT_EQ(LiveIconRefs(), 0);
}
