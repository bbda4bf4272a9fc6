/*
 * Checks the binary form of CorvenPrefsData, byte by byte, in both directions. Expected records
 * are put together by hand with PrefsBytes, then compared with what WrittenBytes gives for an
 * object, or fed to ReadBytes and written out again. Because writing covers fields without
 * accessors too, comparing bytes is the way these tests compare whole objects. Later tests damage,
 * shorten or re-version such a record, or let the stream fail, and check which fields change and
 * which stay. They rely on the field order, so a change of layout means changing the default
 * record, the builder and the offsets together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "PrefsBytes.h"
#include "foundation/UException.h"
#include "foundation/UStream.h"
#include "prefs/CorvenPrefsData.h"

namespace {

// A default record, byte for byte.
const std::vector<uint8_t> kDefaultRecord = {
    0x10, 0x01,                                                        // version 272
    0x01,                                                              // reserved flag
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x69, 0x40,                    // output resolution 200
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x24, 0x40,                    // resampling min 10
    0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0x62, 0x40,                    // resampling max 150
    0x00, 0x00, 0x00, 0x00,                                            // server address: none
    0x00, 0x00, 0x00, 0x00,                                            // destination folder: none
    0x00, 0x00,                                                        // replace, delete source
    0x00, 0x00, 0x00, 0x00,                                            // default profile: none
    0x00, 0x01, 0x01,                                                  // overwrite, reserved, auto update
    0x05, 0x00,                                                        // update time-out
    0x00,                                                              // accept OPI
    0x00, 0x00, 0x00, 0x00,                                            // low-res extension
    0x00, 0x00, 0x00, 0x00,                                            // low-res folder
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,        // gray
    0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,        // RGB
    0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,        // CMYK
    0x01, 0x00, 0x00,                                                  // reserved, auto add, reserved
    0x00, 0x00, 0x00, 0x00,                                            // reserved string
    0x01, 0x00,                                                        // resampling control, sets in options
    0xff, 0x7f, 0x00, 0x00, 0xff, 0x7f, 0x00, 0x00,                    // palette top, left
    0xff, 0x7f, 0x00, 0x00, 0xff, 0x7f, 0x00, 0x00,                    // palette bottom, right
    0x00, 0x00,                                                        // palette, log visible
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                    // reserved block
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // no profile names
};

// Where the version-gated parts of a record start.
constexpr size_t kPaletteAt = 94;
// The palette block from offset 94 takes four 32-bit values and two flags, 18 bytes, and the
// reserved block a flag, three empty strings and a 16-bit value, 15 bytes: 94 + 18 + 15 = 127.
constexpr size_t kNamesAt = 127;

UString Text(const char* s)
{
    return UString(s);
}

// Every field with an accessor set away from its default.
void SetEveryField(CorvenPrefsData& p, const UServerAddress& server, const UFileSpec& dest, const UFileSpec& lowRes)
{
    p.SetOutputResolution(300.5);
    p.SetResampMin(12.25);
    p.SetResampMax(175.0);
    p.SetServerAddress(server);
    p.SetimTraitDestRep(dest);
    p.SetReplaceSrcImg(true);
    p.SetDeleteSrcImg(true);
    p.SetDefaultProfileName(Text("Std"));
    p.SetoverWriteOut(true);
    p.SetUpdateBoxesAutomatically(false);
    // Negative, to show that the time-out is stored as a signed 16-bit value.
    p.SetUpdateTimeOut(-3);
    p.SetAcceptOPI(true);
    p.SetOPI_LowResFolder(lowRes);
    const char* prefixes[] = {"G", "RGB", "CMYK"};
    const char* profiles[] = {"pg", "prgb", "pcmyk"};
    for (int i = 0; i < 3; ++i) {
        // Gives 100, 101 and 102 for gray, RGB and CMYK, so that values landing in the wrong class
        // are noticed.
        p.SetlastProcessOptions(static_cast<short>(100 + i), i);
        UString prefix(prefixes[i]), profile(profiles[i]);
        p.SetlastPrefix(prefix, i);
        p.SetlastProfile(profile, i);
    }
    p.SetAutoAddImages(true);
    p.SetResamplingControl(false);
    p.SetDisplayPrefsInImageOptions(true);
    p.SetPaletteTop(-40);
    // Too large for 16 bits, so a palette position cut down to a short would show.
    p.SetPaletteLeft(70000);
    p.SetPaletteBottom(400);
    p.SetPaletteRight(300);
    p.SetPaletteVisible(true);
    p.SetLogVisible(true);
    // The same name is added twice on purpose: the list keeps duplicates and the order in which
    // names were added.
    UString a("alpha"), dup("alpha"), b("beta");
    p.AddProfileName(a);
    p.AddProfileName(b);
    p.AddProfileName(dup);
}

// The bytes of SetEveryField; the fields without accessor keep their defaults
// unless `reserved` asks for non-default ones too.
std::vector<uint8_t> EveryFieldBytes(const std::string& server, const std::string& dest, const std::string& lowRes,
                                     bool reserved, int16_t version = 272)
{
    // The calls follow the record from its first byte to its last, so their order is the file
    // layout. Each reserved field takes its default when `reserved` is false, as in the first
    // flag, which is then 1, and the opposite or a text when it is true.
    PrefsBytes e;
    e.i16(version).b(!reserved).f64(300.5).f64(12.25).f64(175.0).path(server).path(dest);
    e.b(true).b(true).str("Std").b(true).b(!reserved).b(false).i16(-3).b(true);
    // A null pointer stands for a string without text, stored as length 0 alone. An empty string
    // is different: it has length 1 and its NUL, as the second string of the reserved block shows.
    e.str(reserved ? "_lr" : nullptr).path(lowRes);
    e.i16(100).str("G").str("pg").i16(101).str("RGB").str("prgb").i16(102).str("CMYK").str("pcmyk");
    e.b(!reserved).b(true).b(reserved).str(reserved ? "rs" : nullptr).b(false).b(true);
    // The order is top, left, bottom, right, followed by the two visibility flags.
    e.i32(-40).i32(70000).i32(400).i32(300).b(true).b(true);
    if (reserved)
        e.b(true).str("r1").str("").str("r3").i16(-2);
    else
        e.b(false).str(nullptr).str(nullptr).str(nullptr).i16(0);
    e.u32(3).str("alpha").str("beta").str("alpha");
    return e.bytes();
}

// Gives every test a server file and two folders that really exist, since a record naming missing
// items reads them as unset.
class PrefsRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/prefs-record-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        fRoot = tmpl;
        fServerPath = fRoot + "/PXS Server";
        fDestPath = fRoot + "/out";
        fLowResPath = fRoot + "/lowres";
        for (const std::string& p : {fDestPath, fLowResPath})
            ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
        // An empty file is enough, as only its path goes into the record.
        FILE* f = fopen(fServerPath.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fclose(f);
        UFileSpec spec;
        ASSERT_EQ(spec.SetFullPath(fServerPath.c_str(), 0), 0);
        fServer.SetFileSpec(&spec);
        ASSERT_EQ(fDest.SetFullPath(fDestPath.c_str(), 0), 0);
        ASSERT_EQ(fLowRes.SetFullPath(fLowResPath.c_str(), 0), 0);
    }
    void TearDown() override { std::filesystem::remove_all(fRoot); }

    // The full record for this test's own paths; its length depends on them, so offsets behind the
    // server path must be searched for or counted from the end.
    std::vector<uint8_t> Every(bool reserved) const
    {
        return EveryFieldBytes(fServerPath, fDestPath, fLowResPath, reserved);
    }

    std::string fRoot, fServerPath, fDestPath, fLowResPath;
    UServerAddress fServer;
    UFileSpec fDest, fLowRes;
};

TEST_F(PrefsRecord, DefaultRecordHasTheDefaultValuesAndBytes)
{
    CorvenPrefsData p;
    EXPECT_EQ(p.GetOutputResolution(), 200.0);
    EXPECT_EQ(p.GetResampMin(), 10.0);
    EXPECT_EQ(p.GetResampMax(), 150.0);
    EXPECT_EQ(p.GetUpdateTimeOut(), 5);
    EXPECT_TRUE(p.GetUpdateBoxesAutomatically());
    EXPECT_TRUE(p.GetResamplingControl());
    EXPECT_FALSE(p.GetAcceptOPI());
    EXPECT_EQ(p.GetlastProcessOptions(0), 1);
    EXPECT_EQ(p.GetlastProcessOptions(1), 10);
    EXPECT_EQ(p.GetlastProcessOptions(2), 20);
    EXPECT_EQ(p.GetPaletteTop(), 32767);
    // The getters above cover only some fields; the byte comparison covers the rest, reserved ones
    // included.
    EXPECT_EQ(WrittenBytes(p), kDefaultRecord);
}

TEST_F(PrefsRecord, EveryFieldIsWrittenInItsPlace)
{
    CorvenPrefsData p;
    SetEveryField(p, fServer, fDest, fLowRes);
    // The reserved fields are expected at their defaults here, because SetEveryField has no way to
    // set them.
    EXPECT_EQ(WrittenBytes(p), Every(false));
}

TEST_F(PrefsRecord, EveryFieldReadsBackIncludingTheReservedOnes)
{
    const std::vector<uint8_t> stored = Every(true);
    CorvenPrefsData p;
    ASSERT_EQ(ReadBytes(p, stored), 0);
    // Writing the object again is the check for the fields without accessors: had one been dropped
    // while reading, its default would show up here.
    EXPECT_EQ(WrittenBytes(p), stored);

    EXPECT_EQ(p.GetOutputResolution(), 300.5);
    EXPECT_EQ(p.GetResampMin(), 12.25);
    EXPECT_EQ(p.GetResampMax(), 175.0);
    EXPECT_TRUE(*p.GetServerAddress().GetFileSpec() == *fServer.GetFileSpec());
    EXPECT_TRUE(p.GetimTraitDestRep() == fDest);
    EXPECT_TRUE(p.GetOPI_LowResFolder() == fLowRes);
    EXPECT_TRUE(p.GetReplaceSrcImg() && p.GetDeleteSrcImg() && p.GetoverWriteOut());
    EXPECT_STREQ(p.GetDefaultProfileName().GetBuffer(), "Std");
    EXPECT_FALSE(p.GetUpdateBoxesAutomatically());
    EXPECT_EQ(p.GetUpdateTimeOut(), -3);
    EXPECT_TRUE(p.GetAcceptOPI());
    EXPECT_STREQ(p.GetLowResXtension().GetBuffer(), "_lr");
    EXPECT_EQ(p.GetlastProcessOptions(1), 101);
    EXPECT_STREQ(p.GetlastPrefix(2).GetBuffer(), "CMYK");
    EXPECT_STREQ(p.GetlastProfile(0).GetBuffer(), "pg");
    EXPECT_TRUE(p.GetAutoAddImages());
    EXPECT_FALSE(p.GetResamplingControl());
    EXPECT_TRUE(p.GetDisplayPrefsInImageOptions());
    EXPECT_EQ(p.GetPaletteTop(), -40);
    EXPECT_EQ(p.GetPaletteLeft(), 70000);
    EXPECT_EQ(p.GetPaletteBottom(), 400);
    EXPECT_EQ(p.GetPaletteRight(), 300);
    EXPECT_TRUE(p.GetPaletteVisible() && p.GetLogVisible());
}

// A record naming a server, a destination and a low-resolution folder that
// are not there (a volume not mounted) reads them as unset and writes them
// back as they were, through copies as well.
TEST_F(PrefsRecord, ReferencesToMissingItemsAreWrittenBackAsTheyWereRead)
{
    const std::string away = fRoot + "/unmounted";
    // Nothing exists under this folder yet. The accented letter in the last path shows that such a
    // name, too, survives the round trip unchanged.
    const std::vector<uint8_t> stored =
        EveryFieldBytes(away + "/PXS Server", away + "/out", away + "/caf\xC3\xA9 lowres", true);
    CorvenPrefsData p;
    ASSERT_EQ(ReadBytes(p, stored), 0);
    char path[512];
    // The getters report an error for each missing item, while the object still holds what it
    // read, as the written bytes show.
    EXPECT_NE(p.GetServerAddress().GetDescriptor(path, sizeof path, 2), 0);
    EXPECT_NE(p.GetimTraitDestRep().GetFullPath(path, sizeof path, 2), 0);
    EXPECT_NE(p.GetOPI_LowResFolder().GetFullPath(path, sizeof path, 2), 0);
    EXPECT_EQ(WrittenBytes(p), stored);
    CorvenPrefsData copy(p);
    EXPECT_FALSE(copy.GetServerAddress() != p.GetServerAddress());
    EXPECT_EQ(WrittenBytes(copy), stored);

    // A record read again once they are back names them.
    for (const std::string& dir : {away + "/out", away + "/caf\xC3\xA9 lowres"})
        std::filesystem::create_directories(dir);
    // The parent folder exists by now, made together with the two folders above. Creating the file
    // completes the items that the record names.
    fclose(fopen((away + "/PXS Server").c_str(), "wb"));
    CorvenPrefsData back;
    // Reading again is what turns the kept paths into usable references; the new object is given
    // the bytes written by the copy.
    ASSERT_EQ(ReadBytes(back, WrittenBytes(copy)), 0);
    ASSERT_EQ(back.GetServerAddress().GetDescriptor(path, sizeof path, 2), 0);
    EXPECT_EQ(std::string(path), away + "/PXS Server");
    ASSERT_EQ(back.GetOPI_LowResFolder().GetFullPath(path, sizeof path, 2), 0);
    EXPECT_EQ(std::string(path), away + "/caf\xC3\xA9 lowres");
    EXPECT_EQ(WrittenBytes(back), stored);
}

TEST_F(PrefsRecord, CopiesAreDeepAndComplete)
{
    CorvenPrefsData original;
    ASSERT_EQ(ReadBytes(original, Every(true)), 0);
    CorvenPrefsData assigned;
    assigned = original;
    CorvenPrefsData constructed(original);
    // All changes are made to the original after copying: one through a setter, one directly in
    // the string it returns, one by adding a name. A copy sharing text or list with it would show
    // them.
    UString other("other");
    original.SetlastPrefix(other, 0);
    original.GetDefaultProfileName().SetCString("changed");
    original.AddProfileName(other);
    EXPECT_EQ(WrittenBytes(assigned), Every(true));
    EXPECT_EQ(WrittenBytes(constructed), Every(true));
}

// A file of an older version leaves the parts it does not carry as they were.
TEST_F(PrefsRecord, OlderVersionsReadOnlyTheirOwnParts)
{
    using Bytes = std::vector<uint8_t>;
    // Everything before the palette is the same in all records here, so the differences lie only
    // in the three parts behind it.
    const Bytes head(kDefaultRecord.begin(), kDefaultRecord.begin() + kPaletteAt);
    const Bytes heldPalette = PrefsBytes().i32(-40).i32(70000).i32(400).i32(300).b(true).b(true).bytes();
    const Bytes heldReserved = PrefsBytes().b(true).str("r1").str("").str("r3").i16(-2).bytes();
    // Two equal names, so that a reader merging duplicates, or adding the file's names to the held
    // ones, would give another list.
    const Bytes heldNames = PrefsBytes().u32(2).str("alpha").str("alpha").bytes();
    const Bytes filePalette = PrefsBytes().i32(1).i32(2).i32(3).i32(4).b(false).b(true).bytes();
    const Bytes fileReserved = PrefsBytes().b(false).str("f1").str("f2").str("f3").i16(7).bytes();
    const Bytes fileNames = PrefsBytes().u32(1).str("from file").bytes();
    const Bytes noNames = PrefsBytes().u32(0).bytes();
    auto join = [&](std::initializer_list<const Bytes*> parts) {
        Bytes all = head;
        for (const Bytes* part : parts)
            all.insert(all.end(), part->begin(), part->end());
        return all;
    };
    // The state before each file is read: every part differs from its counterpart in the file,
    // which makes plain where each one came from.
    const Bytes held = join({&heldPalette, &heldReserved, &heldNames});

    struct Case {
        int16_t version;
        const Bytes* names;  // the file's list
        Bytes expected;
    };
    // Version 264 brings the palette, 265 the reserved block and 272 the names; 271 is the last
    // version without names. In the final case an empty list in the file replaces the held names
    // and does not leave them.
    const Case cases[] = {
        {263, nullptr, held},
        {264, nullptr, join({&filePalette, &heldReserved, &heldNames})},
        {265, nullptr, join({&filePalette, &fileReserved, &heldNames})},
        {271, nullptr, join({&filePalette, &fileReserved, &heldNames})},
        {272, &fileNames, join({&filePalette, &fileReserved, &fileNames})},
        {272, &noNames, join({&filePalette, &fileReserved, &noNames})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Every part follows, whatever the version: only the version decides.
        Bytes file = join({&filePalette, &fileReserved, c.names ? c.names : &fileNames});
        // Puts the version in with its low byte first: 264 is 0x0108, stored as 08 01. The
        // expected records keep 272, since writing uses the current version whatever was read.
        file[0] = static_cast<uint8_t>(c.version);
        file[1] = static_cast<uint8_t>(c.version >> 8);

        CorvenPrefsData p;
        ASSERT_EQ(ReadBytes(p, held), 0);
        // Makes sure the starting state is right before the older file is read over it.
        ASSERT_EQ(WrittenBytes(p), held);
        ASSERT_EQ(ReadBytes(p, file), 0);
        EXPECT_EQ(WrittenBytes(p), c.expected);
    }
}

TEST_F(PrefsRecord, PerClassAccessorsIgnoreIndexesOutsideTheClasses)
{
    CorvenPrefsData p;
    // The gray prefix is filled so that a setter falling back to class 0 for a bad index would
    // overwrite it and be noticed.
    UString gray("gray"), other("other");
    p.SetlastPrefix(gray, 0);
    EXPECT_EQ(p.GetlastProcessOptions(3), 0);
    EXPECT_EQ(p.GetlastProcessOptions(-1), 0);
    // For the strings, a bad index gives a reference to the string of class 0, while the process
    // options above give 0. The setters below must do nothing at all for such an index.
    EXPECT_EQ(&p.GetlastPrefix(5), &p.GetlastPrefix(0));
    EXPECT_EQ(&p.GetlastProfile(-1), &p.GetlastProfile(0));
    p.SetlastProfile(other, 3);
    p.SetlastPrefix(other, -1);
    p.SetlastProcessOptions(99, 3);
    CorvenPrefsData expected;
    expected.SetlastPrefix(gray, 0);
    EXPECT_EQ(WrittenBytes(p), WrittenBytes(expected));
}

// A damaged name count is bounded by the bytes that follow it.
TEST_F(PrefsRecord, DamagedNameCountsStopAtTheEndOfTheData)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> tail;
        uint32_t names;
    };
    std::vector<uint8_t> manyNames = PrefsBytes().u32(5000).bytes();
    // Each entry is the shortest string with text: length 1, low byte first, then its NUL, five
    // bytes in all. All 5000 are really present, so only the limit of 1024 stops the reading.
    for (int i = 0; i < 5000; ++i)
        manyNames.insert(manyNames.end(), {1, 0, 0, 0, 0});
    const Case cases[] = {
        {"huge count, no data", PrefsBytes().u32(0xFFFFFFFF).bytes(), 0},
        {"huge count, two names", PrefsBytes().u32(0xFFFFFFFF).str("a").str("b").bytes(), 2},
        {"huge string length", PrefsBytes().u32(1).u32(0x01FFFFFF).bytes(), 0},
        {"more names than kept", manyNames, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A good record up to the name count, so that the damage in each tail is the only thing
        // wrong with it.
        std::vector<uint8_t> file(kDefaultRecord.begin(), kDefaultRecord.begin() + kNamesAt);
        file.insert(file.end(), c.tail.begin(), c.tail.end());
        CorvenPrefsData p;
        ASSERT_EQ(ReadBytes(p, file), 0);
        const std::vector<uint8_t> after = WrittenBytes(p);
        // Guards the indexing below: the four bytes of the count must exist.
        ASSERT_GE(after.size(), kNamesAt + 4);
        // Puts the count together from its low byte up. The last byte is widened to unsigned
        // first, as shifting it by 24 as an int could reach the sign bit.
        const uint32_t count = after[kNamesAt] | after[kNamesAt + 1] << 8 | after[kNamesAt + 2] << 16 |
            static_cast<uint32_t>(after[kNamesAt + 3]) << 24;
        EXPECT_EQ(count, c.names);
    }
}

// Where a stored string's text (after its length, before its NUL) first
// stands in a record's bytes.
size_t Find(const std::vector<uint8_t>& bytes, const std::string& text)
{
    // Searches for the text with its length and NUL, so a longer string that merely contains it
    // does not match. "Std" is looked for as 04 00 00 00, S, t, d, 00.
    const std::vector<uint8_t> form = PrefsBytes().str(text.c_str()).bytes();
    auto at = std::search(bytes.begin(), bytes.end(), form.begin(), form.end());
    EXPECT_NE(at, bytes.end()) << text;
    // Skips the four length bytes; callers subtract 4 again when they want to damage the length.
    return size_t(at - bytes.begin()) + 4;
}

// A record cut short, or whose stored length is damaged, keeps every field
// read whole in the record's order; the field where it ends and every later
// one keep their values, and the stream is left at its end.
TEST_F(PrefsRecord, ARecordCutShortKeepsEveryFieldReadWhole)
{
    const std::vector<uint8_t> stored = Every(true);
    // The stored record up to its default profile: the rest as built.
    CorvenPrefsData head;
    // Only the fields stored ahead of the default profile are set; all behind it must keep their
    // defaults in the cases cut there.
    head.SetOutputResolution(300.5);
    head.SetResampMin(12.25);
    head.SetResampMax(175.0);
    head.SetServerAddress(fServer);
    head.SetimTraitDestRep(fDest);
    head.SetReplaceSrcImg(true);
    head.SetDeleteSrcImg(true);
    std::vector<uint8_t> headBytes = WrittenBytes(head);
    headBytes[2] = 0;  // the reserved flag the stored record clears
    // Cut inside the last name: the first two names are kept.
    const size_t countAt = stored.size() - 33;
    // The names end the record and take 33 bytes: 4 for the count, 10 for alpha, 9 for beta and 10
    // for the second alpha. Dropping the last 10 and lowering the count to 2 gives the expected
    // result.
    std::vector<uint8_t> twoNames(stored.begin(), stored.end() - 10);
    twoNames[countAt] = 2;
    // Replaces one stored length, low byte first, and leaves all bytes around it alone, so the
    // record is still complete but can no longer be followed from there.
    auto damaged = [&](size_t lengthAt, uint32_t length) {
        std::vector<uint8_t> bytes = stored;
        for (int i = 0; i < 4; ++i)
            bytes[lengthAt + i] = uint8_t(length >> (8 * i));
        return bytes;
    };
    const size_t profileAt = Find(stored, "Std");
    // The server path is the first field after the version, a flag and three doubles: 2 + 1 + 3 *
    // 8 = 27. Its text begins four bytes later, behind the length.
    const size_t serverAt = 27 + 4;
    std::vector<uint8_t> first27(stored.begin(), stored.begin() + 27);
    first27[2] = 0;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> expected;  // empty: see below
    } cases[] = {
        {"cut inside the default profile", std::vector<uint8_t>(stored.begin(), stored.begin() + profileAt + 1),
         headBytes},
        {"cut in its length", std::vector<uint8_t>(stored.begin(), stored.begin() + profileAt - 2), headBytes},
        {"default profile longer than the data", damaged(profileAt - 4, 0x7FFFFFFF), headBytes},
        {"default profile longer than any string", damaged(profileAt - 4, 0xFFFFFFF0), headBytes},
        {"server path longer than the data", damaged(serverAt - 4, 0x00100000), {}},
        {"server path of a negative length", damaged(serverAt - 4, 0x80000000), {}},
        {"cut inside the last name", std::vector<uint8_t>(stored.begin(), stored.end() - 1), twoNames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CorvenPrefsData p;
        UBufferStreamRead in(c.bytes.data(), static_cast<long>(c.bytes.size()));
        ASSERT_EQ(p.ReadWrite(&in), 0);
        // ReadWrite returns 0 although the record is damaged; the status of 1 is what tells the
        // caller that the data ended early.
        EXPECT_EQ(in.GetStatus(), 1);
        if (!c.expected.empty()) {
            EXPECT_EQ(WrittenBytes(p), c.expected);
            continue;
        }
        // Only the first fields before the server.
        CorvenPrefsData expected;
        // Reading exactly 27 bytes is still accepted, and gives the object expected when the
        // server path cannot be read.
        ASSERT_EQ(ReadBytes(expected, first27), 0);
        EXPECT_EQ(WrittenBytes(p), WrittenBytes(expected));
        EXPECT_EQ(p.GetOutputResolution(), 300.5);
    }

    // Cut in the middle of the palette block and of the per-class values.
    const size_t paletteAt = Find(stored, "rs") + 3 + 2;
    CorvenPrefsData p;
    // The offset passes the text "rs" with its NUL and two flags. Six more bytes hold the whole
    // top value and half of the left one, so top is read and left keeps 32767.
    ASSERT_EQ(ReadBytes(p, std::vector<uint8_t>(stored.begin(), stored.begin() + paletteAt + 6)), 0);
    EXPECT_EQ(p.GetPaletteTop(), -40);
    EXPECT_EQ(p.GetPaletteLeft(), 32767);
    EXPECT_STREQ(p.GetlastProfile(2).GetBuffer(), "pcmyk");
    CorvenPrefsData q;
    // Ends after two letters of the CMYK profile. The prefix just before it is whole and kept; the
    // profile stays without text, and all that follows stays at its default.
    ASSERT_EQ(ReadBytes(q, std::vector<uint8_t>(stored.begin(), stored.begin() + Find(stored, "pcmyk") + 2)), 0);
    EXPECT_STREQ(q.GetlastPrefix(2).GetBuffer(), "CMYK");
    EXPECT_EQ(q.GetlastProfile(2).GetBuffer(), nullptr);
    EXPECT_FALSE(q.GetAutoAddImages());
    EXPECT_EQ(q.GetPaletteTop(), 32767);
}

// Data that is no record of ours at all is refused.
TEST_F(PrefsRecord, DataThatIsNoRecordIsRefused)
{
    const std::vector<uint8_t> stored = Every(true);
    auto withVersion = [&](int16_t v) {
        std::vector<uint8_t> bytes = stored;
        bytes[0] = uint8_t(v);
        bytes[1] = uint8_t(uint16_t(v) >> 8);
        return bytes;
    };
    // Versions of zero or below are refused, A5A5 being negative as a signed 16-bit value. So is a
    // record shorter than its first 27 bytes: 26 is too few, while the test above accepts 27.
    const std::vector<uint8_t> cases[] = {
        withVersion(0),
        withVersion(-1),
        withVersion(int16_t(0xA5A5)),
        {},
        std::vector<uint8_t>(stored.begin(), stored.begin() + 1),
        std::vector<uint8_t>(stored.begin(), stored.begin() + 26),
    };
    for (const std::vector<uint8_t>& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        CorvenPrefsData p;
        // -7 means that nothing usable was found, unlike a record cut further on, which gives 0
        // with its leading fields kept.
        EXPECT_EQ(ReadBytes(p, bytes), -7);
    }
}

// A copy takes every string as the source holds it, one without text too.
TEST_F(PrefsRecord, ACopyTakesStringsWithoutTextAsTheyAre)
{
    CorvenPrefsData filled;
    ASSERT_EQ(ReadBytes(filled, Every(true)), 0);
    const CorvenPrefsData empty;
    // The target holds text in all its strings. An assignment that skipped strings without text
    // would leave the old ones in place.
    filled = empty;
    EXPECT_EQ(WrittenBytes(filled), kDefaultRecord);
    CorvenPrefsData again;
    ASSERT_EQ(ReadBytes(again, Every(true)), 0);
    // The same rule for reading: a stored length of 0 clears the text held before and does not
    // mean "no change".
    ASSERT_EQ(ReadBytes(again, kDefaultRecord), 0);
    EXPECT_EQ(WrittenBytes(again), kDefaultRecord);
}

// A reader of a saved set trusts it only when the file did not end early.
TEST_F(PrefsRecord, AFileStreamEndsEarlyOnlyForAShortFile)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        int status;
    };
    std::vector<uint8_t> damaged = kDefaultRecord;
    // Claims five names where none follow; the count before was zero.
    damaged[kNamesAt] = 5;
    // A record of version 263 ends at the palette, so these 94 bytes are complete for it although
    // they would be too few for version 272.
    std::vector<uint8_t> v263(kDefaultRecord.begin(), kDefaultRecord.begin() + kPaletteAt);
    v263[0] = 0x07;  // 263
    const Case cases[] = {
        {"complete", kDefaultRecord, 0},
        {"complete older version", v263, 0},
        {"names missing", damaged, 1},
        {"cut before the count", std::vector<uint8_t>(kDefaultRecord.begin(), kDefaultRecord.begin() + kNamesAt), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // fmemopen takes a pointer to writable memory, so the constant case is copied first. The
        // copy must outlive the FILE.
        std::vector<uint8_t> bytes = c.file;
        FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
        ASSERT_NE(f, nullptr);
        UFileStreamRead in(f);
        CorvenPrefsData p;
        // The result is 0 in all four cases, so it cannot tell a short file from a complete one;
        // the stream's status does.
        EXPECT_EQ(p.ReadWrite(&in), 0);
        EXPECT_EQ(in.GetStatus(), c.status);
        fclose(f);
    }
}

// A stream that fails for good once its cursor reaches a given offset.
class FailingRead : public UBufferStreamRead {
public:
    FailingRead(const std::vector<uint8_t>& bytes, long failAt)
        : UBufferStreamRead(bytes.data(), static_cast<long>(bytes.size())), fFailAt(failAt)
    {
    }
    // The position is tested before each read, so a read beginning ahead of the limit still
    // succeeds in full, and the first one at or behind it throws.
    int Read(unsigned char* p, int32_t& n) override
    {
        if (GetPos() >= fFailAt)
            throw IMG_Exception(-8, true, 0);
        return UBufferStreamRead::Read(p, n);
    }

private:
    long fFailAt;
};

// The fields read before the failure keep their new values, the others their old ones.
TEST_F(PrefsRecord, AStreamFailingPartWayKeepsWhatCameBefore)
{
    const std::vector<uint8_t> stored = Every(true);
    // The offset where the server path begins, behind the version, the flag and the three doubles.
    // Failing there separates the fields already read from the rest.
    constexpr long kAfterTheDoubles = 27;
    CorvenPrefsData p;
    FailingRead in(stored, kAfterTheDoubles);
    // The exception thrown by the stream must not leave ReadWrite: it comes back as -7, whatever
    // code it carried, here -8.
    EXPECT_EQ(p.ReadWrite(&in), -7);

    CorvenPrefsData expected;
    expected.SetOutputResolution(300.5);
    expected.SetResampMin(12.25);
    expected.SetResampMax(175.0);
    // The reserved flag has no setter, so it is changed in the written bytes; its place is offset
    // 2, right behind the version.
    std::vector<uint8_t> bytes = WrittenBytes(expected);
    bytes[2] = 0;  // the reserved flag the stored record clears
    EXPECT_EQ(WrittenBytes(p), bytes);
}

TEST_F(PrefsRecord, StreamFailuresGiveMinusSevenAndKeepTheRest)
{
    CorvenPrefsData p;
    // A stream without a file fails at the first read, so the object must still write the default
    // record afterwards.
    UFileStreamRead noFile;
    EXPECT_EQ(p.ReadWrite(&noFile), -7);
    EXPECT_EQ(WrittenBytes(p), kDefaultRecord);

    const std::string path = fRoot + "/readonly";
    // The file is created first only so that it can be opened for reading; a write stream on such
    // a handle then fails, and writing reports -7 just as reading does.
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    UFileStreamWrite wrongWay(f);
    EXPECT_EQ(p.ReadWrite(&wrongWay), -7);
    fclose(f);
}

}  // namespace
