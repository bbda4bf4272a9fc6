/*
 * Tests the resource chain, in which opened files are searched from the current one back to older
 * ones, and the two byte formats beneath it, the resource container and the string list. Most
 * containers are encoded in memory and opened from bytes; two tests go through the file system.
 * The chain and its current file are shared by the whole process, so the tests close what they
 * open and select the saved file again.
 */
#include "platform/os/Resources.h"

#include "tests/platform/TempTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr OSType kTypeA = 0x41414141;  // 'AAAA'

std::vector<uint8_t> Bytes(const std::string& s)
{
    return {s.begin(), s.end()};
}

ResFileRefNum OpenEntries(const std::vector<ResourceEntry>& entries)
{
    std::vector<uint8_t> image = EncodeResourceContainer(entries);
    return OpenResFileFromBytes(image.data(), image.size());
}

std::string Contents(Handle h)
{
    // A missing resource gives "<null>" and an empty one "", so the two can be told apart.
    return h ? std::string(*h, static_cast<size_t>(GetHandleSize(h))) : std::string("<null>");
}

// Takes a resource, returns its bytes and releases it.
std::string Take(Handle h)
{
    // The bytes are copied out before the handle is released. A null handle is released too, and
    // the tests expect ResError to still report the failed lookup afterwards.
    std::string s = Contents(h);
    ReleaseResource(h);
    return s;
}

}  // namespace

TEST(ResourceChain, CurrentFileAndWholeChain)
{
    ResFileRefNum saved = CurResFile();
    // ID 1 is in both files, 2 only in the older and 3 only in the newer, so each lookup shows
    // which files were searched.
    ResFileRefNum older = OpenEntries({{kTypeA, 1, Bytes("older 1")}, {kTypeA, 2, Bytes("older 2")}});
    ResFileRefNum newer = OpenEntries({{kTypeA, 1, Bytes("newer 1")}, {kTypeA, 3, {}}});
    ASSERT_GT(older, 0);
    ASSERT_GT(newer, 0);
    ASSERT_NE(older, newer);
    EXPECT_EQ(CurResFile(), newer) << "an opened file becomes current";

    EXPECT_EQ(Take(Get1Resource(kTypeA, 1)), "newer 1");
    EXPECT_EQ(Take(Get1Resource(kTypeA, 2)), "<null>") << "only the current file";
    EXPECT_EQ(ResError(), resNotFound);
    EXPECT_EQ(Take(GetResource(kTypeA, 2)), "older 2") << "falls through to older files";
    EXPECT_EQ(ResError(), noErr);
    Handle empty = Get1Resource(kTypeA, 3);
    ASSERT_NE(empty, nullptr) << "an empty resource is still there";
    EXPECT_EQ(GetHandleSize(empty), 0);
    ReleaseResource(empty);
    EXPECT_EQ(Take(GetResource(kTypeA + 1, 1)), "<null>") << "type is part of the key";

    // The search now starts at the older file, which hides the newer one although it is still
    // open.
    UseResFile(older);
    EXPECT_EQ(Take(GetResource(kTypeA, 1)), "older 1");
    EXPECT_EQ(Take(GetResource(kTypeA, 3)), "<null>") << "files opened later are not searched";

    UseResFile(static_cast<ResFileRefNum>(31000));
    EXPECT_EQ(ResError(), resFNotFound);
    EXPECT_EQ(CurResFile(), older) << "an unknown file leaves the current one";

    // Selected again so that the close below hits the current file, the case that needs a
    // fallback.
    UseResFile(newer);
    CloseResFile(newer);
    EXPECT_EQ(CurResFile(), older) << "closing the current file falls back to the newest open one";
    CloseResFile(older);
    UseResFile(saved);
    EXPECT_EQ(CurResFile(), saved);
}

TEST(ResourceChain, OpensContainerFileByPath)
{
    char path[] = "/tmp/cx-res-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> image = EncodeResourceContainer({{kStringListResType, 20000, Bytes("abc")}});
    ASSERT_EQ(write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    close(fd);

    ResFileRefNum saved = CurResFile();
    ResFileRefNum ref = OpenResFile(path);
    ASSERT_GT(ref, 0);
    EXPECT_EQ(Take(Get1Resource(kStringListResType, 20000)), "abc");
    CloseResFile(ref);
    UseResFile(saved);

    EXPECT_EQ(OpenResFile("/nonexistent/cx.rsrc"), -1);
    EXPECT_EQ(ResError(), fnfErr);
    // Append mode keeps the valid image and adds one zero byte, so only the surplus can cause the
    // refusal.
    FILE* f = std::fopen(path, "ab");
    std::fputc(0, f);
    std::fclose(f);
    EXPECT_EQ(OpenResFile(path), -1) << "a byte after the last resource";
    EXPECT_EQ(ResError(), mapReadErr);
    EXPECT_EQ(CurResFile(), saved);
    std::remove(path);
}

TEST(ResourceChain, OpensOnlyARegularFile)
{
    TempTree tree;
    ASSERT_EQ(mkfifo(tree.Path("pipe.rsrc").c_str(), 0600), 0);
    tree.Link("/dev/zero", "zero.rsrc");
    tree.Dir("folder.rsrc");
    for (const char* name : {"pipe.rsrc", "zero.rsrc", "folder.rsrc"}) {
        const std::string path = tree.Path(name);
        // ResError is read inside the call because that runs in a forked child, whose state the
        // parent never sees.
        EXPECT_TRUE(ReturnsSoon([&] { return OpenResFile(path.c_str()) == -1 && ResError() == fnfErr; })) << name;
    }
}

TEST(ResourceContainer, GoldenBytesAndRoundTrip)
{
    std::vector<ResourceEntry> in{{kTypeA, -2, Bytes("xy")}, {kTypeA, 7, {}}};
    std::vector<uint8_t> image = EncodeResourceContainer(in);
    // An 8-byte header holds the magic, version 1 and count 2. Then come 10-byte entries of type,
    // ID and length, and last the data of all entries in order. All numbers are big-endian, so ID
    // -2 is FF FE.
    const std::vector<uint8_t> golden{'C', 'X', 'R',  'S',  0,    1,    0, 2, 0x41, 0x41, 0x41, 0x41, 0xFF, 0xFE, 0, 0,
                                      0,   2,   0x41, 0x41, 0x41, 0x41, 0, 7, 0,    0,    0,    0,    'x',  'y'};
    EXPECT_EQ(image, golden);

    std::vector<ResourceEntry> out;
    ASSERT_TRUE(DecodeResourceContainer(image.data(), image.size(), out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].id, -2);
    EXPECT_EQ(out[0].data, Bytes("xy"));
    EXPECT_EQ(out[1].id, 7);
    EXPECT_TRUE(out[1].data.empty());

    // An empty image is the sign of failure; even a container without resources would need its
    // header.
    EXPECT_TRUE(EncodeResourceContainer({{kTypeA, 1, {}}, {kTypeA, 1, {}}}).empty()) << "duplicate key";
}

TEST(ResourceContainer, RejectsMalformedImages)
{
    // 22 bytes: header 0 to 7, type 8 to 11, ID 12 and 13, length 14 to 17, data 18 to 21. The
    // offsets patched below rely on this layout.
    const std::vector<uint8_t> good = EncodeResourceContainer({{kTypeA, 1, Bytes("abcd")}});
    auto with = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> b = good;
        b[at] = v;
        return b;
    };
    // The encoder refuses duplicate keys, so a valid image is made first and then patched.
    std::vector<uint8_t> duplicate = EncodeResourceContainer({{kTypeA, 1, {}}, {kTypeA, 2, {}}});
    duplicate[8 + 10 + 5] = 1;  // second id becomes 1
    // A count of 9 needs 90 directory bytes where 14 follow the header. Lengths 5 and 3 miss the 4
    // data bytes by one either way, and 0xFF in the top length byte claims about 4 GB, which a
    // careless sum could overflow.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"header only, cut", {'C', 'X', 'R', 'S', 0, 1}},
        {"wrong magic", with(0, 'Q')},
        {"wrong version", with(5, 2)},
        {"count beyond the directory", with(7, 9)},
        {"length beyond the end", with(17, 5)},
        {"length short of the end", with(17, 3)},
        {"huge length", with(14, 0xFF)},
        {"duplicate key", duplicate},
    };
    for (const auto& c : cases) {
        // Filled beforehand to show that a failed decode clears the output instead of leaving old
        // entries.
        std::vector<ResourceEntry> out{{kTypeA, 9, {}}};
        EXPECT_FALSE(DecodeResourceContainer(c.bytes.data(), c.bytes.size(), out)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        ResFileRefNum saved = CurResFile();
        EXPECT_EQ(OpenResFileFromBytes(c.bytes.data(), c.bytes.size()), -1) << c.what;
        EXPECT_EQ(ResError(), mapReadErr) << c.what;
        EXPECT_EQ(CurResFile(), saved) << c.what;
    }
}

TEST(StringList, BigEndianForm)
{
    std::vector<uint8_t> list = EncodeStringList({{10, "OK"}, {0x1234, ""}, {20, "\xC9t\xE9"}});
    // A 2-byte count, then for each string a 2-byte ID, a length byte and the bytes as they are.
    const std::vector<uint8_t> golden{0, 3, 0, 10, 2, 'O', 'K', 0x12, 0x34, 0, 0, 20, 3, 0xC9, 't', 0xE9};
    EXPECT_EQ(list, golden);
    EXPECT_EQ(EncodeStringList({}), (std::vector<uint8_t>{0, 0}));
    // The length byte holds at most 255; a longer string fails the whole list rather than being
    // cut. Failure is an empty vector, distinct from the two zero bytes of an empty list.
    EXPECT_EQ(EncodeStringList({{1, std::string(255, 'a')}}).size(), 2u + 3u + 255u);
    EXPECT_TRUE(EncodeStringList({{1, std::string(256, 'a')}}).empty());
}
