/*
 * Checks how a text is found by list id and text id, how the language code shifts the list id, and
 * how alerts are built from such texts. The lists are assembled as raw bytes, packed into an
 * in-memory resource container and opened as resource files. The fixture points
 * ULocalizable::SResourceFileID at the file with the lists while a second, empty file stays
 * current, so a look-up has to switch files and switch back. The current file, the language code,
 * the load hook and the alert queues are shared state, so each test starts from values set in
 * SetUp and leaves them reset in TearDown.
 */
#include "foundation/ULocalizable.h"

#include "foundation/UException.h"
#include "platform/os/Alerts.h"
#include "platform/os/Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One stK# entry, written out by hand: u16 id, u8 length, the text.
Bytes Entry(uint16_t id, const std::string& text)
{
    // The id is stored high byte first: 940 is 0x03AC and becomes 03 AC. The length has one byte,
    // so a text may hold 255 characters at most; a longer one would get a wrapped length that no
    // longer matches the bytes behind it.
    Bytes b(3 + text.size());
    b[0] = static_cast<uint8_t>(id >> 8);
    b[1] = static_cast<uint8_t>(id);
    b[2] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), b.begin() + 3);
    return b;
}

// The count comes from the caller and is not compared with the entries, so a wrong number would go
// into the list unnoticed. Lists that are meant to be damaged are spelled out as plain bytes in
// SetUp instead.
Bytes List(uint16_t count, const std::vector<Bytes>& entries)
{
    Bytes b{static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    for (const auto& e : entries)
        b.insert(b.end(), e.begin(), e.end());
    return b;
}

// Opening a file also makes it the current one, which several tests rely on. The caller owns the
// returned number and has to close it. The encoded image is gone once this function returns, so
// the open file must not depend on it.
ResFileRefNum OpenLists(const std::vector<std::pair<int16_t, Bytes>>& lists)
{
    std::vector<ResourceEntry> entries;
    for (const auto& [id, bytes] : lists)
        entries.push_back({kStringListResType, id, bytes});
    Bytes image = EncodeResourceContainer(entries);
    return OpenResFileFromBytes(image.data(), image.size());
}

// The first byte is the length, so the text is taken by count and needs no terminating zero.
std::string FromPascal(const unsigned char* p)
{
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// A string without a buffer becomes a visible marker, because building a std::string from a null
// pointer is undefined.
std::string Text(const UString& s)
{
    return s.GetBuffer() ? s.GetBuffer() : "<none>";
}

// A resource file with the test's lists, used through SResourceFileID; a
// second, empty file is current so that the look-up must switch files.
class Localized : public ::testing::Test {
protected:
    // The order matters: the current file is saved before anything is opened, and the empty file
    // is opened last so that it ends up current. A look-up that forgot to switch to
    // SResourceFileID would then find no list at all in the current file.
    void SetUp() override
    {
        fSaved = CurResFile();
        fStrings = OpenLists({
            {20000, List(4, {Entry(10, "Ten"), Entry(20, ""), Entry(30, "Thirty"), Entry(40, "Forty")})},
            {20003, List(1, {Entry(30, "Dreissig")})},
            // Claims five entries, holds two, then a stray byte.
            {21000, Bytes{0, 5, 0, 1, 1, 'a', 0, 2, 1, 'b', 0}},
            // The second entry's length runs past the end.
            {21001, Bytes{0, 3, 0, 1, 1, 'a', 0, 2, 9, 'b', 'c'}},
            // The entry header is cut.
            {21002, Bytes{0, 1, 0, 1}},
            {21003, Bytes{0}},
            {21004, List(1, {Entry(7, std::string(255, 'x'))})},
        });
        ASSERT_GT(fStrings, 0);
        fOther = OpenLists({});
        ASSERT_GT(fOther, 0);
        ULocalizable::SResourceFileID = fStrings;
        ULocalizable::SLangageCode = 0;
        // Answers queued or alerts recorded by an earlier test would otherwise change the return
        // values and counts seen here.
        ClearAlertAnswers();
        ClearShownAlerts();
    }

    // The hook goes first so that no later resource access can throw through it. The saved file is
    // selected last, after both test files are closed, because closing a file can change which one
    // is current.
    void TearDown() override
    {
        SetResourceLoadHook(nullptr);
        ULocalizable::SResourceFileID = -1;
        ULocalizable::SLangageCode = 0;
        CloseResFile(fOther);
        CloseResFile(fStrings);
        UseResFile(fSaved);
        ClearAlertAnswers();
        ClearShownAlerts();
    }

    ResFileRefNum fSaved = 0;
    ResFileRefNum fStrings = -1;
    ResFileRefNum fOther = -1;
};

}  // namespace

TEST_F(Localized, GetStringLocWalksTheListSafely)
{
    // GetStringLoc starts at the current file and is called here without the switch that
    // ULocalizable makes, so the file with the lists has to be made current by hand.
    UseResFile(fStrings);
    struct Case {
        int16_t list, text;
        int result;
        std::string out;
    } cases[] = {
        {20000, 10, 0, "Ten"}, {20000, 40, 0, "Forty"}, {20000, 20, -1, ""},  // empty text counts as not found
        {20000, 99, -1, ""},   {20001, 10, -1, ""},                           // no such list
        {21000, 2, 0, "b"},  // last complete entry of a list whose count is too large
        {21000, 3, -1, ""},    {21001, 1, 0, "a"},      {21001, 2, -1, ""},  // text would run past the end
        {21002, 1, -1, ""},    {21003, 1, -1, ""},      {21004, 7, 0, std::string(255, 'x')},
    };
    // In list 21000 the search for text 3 steps over "a" and "b" and meets one stray byte, too few
    // for a three-byte header, so it must stop although the count promises more. In list 21001 the
    // second entry claims 9 characters where 2 are left. List 21003 is too short even for its
    // count.
    for (const auto& c : cases) {
        // The buffer starts as a Pascal string of length 9, so a failed look-up passes only if it
        // really sets the length to zero.
        unsigned char out[256] = {9, 'j', 'u', 'n', 'k'};
        EXPECT_EQ(GetStringLoc(out, c.list, c.text), c.result) << c.list << "," << c.text;
        EXPECT_EQ(FromPascal(out), c.out) << c.list << "," << c.text;
    }
}

TEST_F(Localized, GetStringLocTakesTheListFromTheCurrentFileFirst)
{
    // The new file is current from here on and holds a list with the same id as the one in
    // fStrings, but with a single entry.
    ResFileRefNum newer = OpenLists({{20000, List(1, {Entry(30, "Newer thirty")})}});
    ASSERT_GT(newer, 0);
    unsigned char out[256];
    EXPECT_EQ(GetStringLoc(out, 20000, 30), 0);
    EXPECT_EQ(FromPascal(out), "Newer thirty");
    EXPECT_EQ(GetStringLoc(out, 20000, 10), -1) << "the list found first is the only one searched";
    EXPECT_EQ(GetStringLoc(out, 21000, 1), 0) << "a list missing in the current file comes from the chain";
    // TearDown knows only the fixture's own two files, so this one is closed here.
    CloseResFile(newer);
}

// The language code is added to the list id: language 3 turns 20000 into 20003, and language 1
// turns 20002 into the same list. If the text is not there, the base list is tried, and if that
// fails too the string becomes a message that names the base ids, so 20000 and not 20003.
TEST_F(Localized, AssignLocalizedWithLanguageFallback)
{
    struct Case {
        uint8_t language;
        int16_t list, text;
        std::string expected;
    } cases[] = {
        {0, 20000, 10, "Ten"},
        {3, 20000, 30, "Dreissig"},  // the language's list
        {3, 20000, 10, "Ten"},       // only in the base list
        {3, 20000, 99, "String not found [20000,99]"},
        {0, 20000, 20, "String not found [20000,20]"},
        {0, 20000, 30, "Thirty"},
        {1, 20002, 30, "Dreissig"},  // list + offset
        {0, -32768, 1, "String not found [-32768,1]"},
    };
    for (const auto& c : cases) {
        ULocalizable::SLangageCode = c.language;
        EXPECT_EQ(Text(UStringLocalized(c.list, c.text)), c.expected) << int(c.language) << " " << c.text;
        // Found or not, the look-up must leave the empty file current again.
        EXPECT_EQ(CurResFile(), fOther);
    }

    // A second assignment replaces the earlier text. The last case left the language at 0, so the
    // base list is used.
    UStringLocalized reused(20000, 30);
    reused.AssignLocalized(20000, 10);
    EXPECT_EQ(Text(reused), "Ten");
    EXPECT_EQ(Text(UStringLocalized()), "<none>");
}

// 32767 + 3 is 32770, which does not fit into 16 signed bits and becomes 32770 - 65536 = -32766,
// the id given to the list below.
TEST_F(Localized, LanguageListIdWrapsAtSixteenBits)
{
    ResFileRefNum wrapped = OpenLists({{-32766, List(1, {Entry(5, "wrapped")})}});
    ASSERT_GT(wrapped, 0);
    // With -1 there is no file to switch to, so the list is taken from the current file, which is
    // the one just opened.
    ULocalizable::SResourceFileID = -1;
    ULocalizable::SLangageCode = 3;
    EXPECT_EQ(Text(UStringLocalized(32767, 5)), "wrapped");
    CloseResFile(wrapped);
}

TEST_F(Localized, CurrentResourceFileComesBackEvenWhenALookUpThrows)
{
    // The hook throws in the middle of the look-up, while fStrings is current, so only stack
    // unwinding can bring fOther back.
    SetResourceLoadHook([](OSType, int16_t) { throw IMG_Exception(kErrNoFile); });
    EXPECT_THROW(UStringLocalized(20000, 10), CMyException);
    EXPECT_EQ(CurResFile(), fOther);

    SetResourceLoadHook(nullptr);
    {
        StCurResFile use(fStrings);
        EXPECT_EQ(CurResFile(), fStrings);
        // An id of -1 leaves the current file alone. Both guards end with the block, the inner one
        // first, and fOther must be current again after that.
        StCurResFile keep(-1);
        EXPECT_EQ(CurResFile(), fStrings);
    }
    EXPECT_EQ(CurResFile(), fOther);
}

TEST_F(Localized, LocalizedAlertWithThreeButtons)
{
    ResFileRefNum texts = OpenLists(
        {{20000, List(4, {Entry(940, "Add which?"), Entry(170, "All"), Entry(180, "New"), Entry(20, "Cancel")})}});
    ASSERT_GT(texts, 0);
    ULocalizable::SResourceFileID = texts;
    // OpenLists made the new file current; the empty one is selected again so that the alert has
    // to switch files.
    UseResFile(fOther);

    // The last -1 asks for no particular default button and yields button 1, which is also the
    // answer when none is queued.
    EXPECT_EQ(UAlert::Message(2, 20000, 940, 170, 180, 20, -1, -1), 1);
    QueueAlertAnswer(3);
    EXPECT_EQ(UAlert::Message(2, 20000, 940, 170, 180, 20, -1, -1), 3) << "the answer passes through";
    EXPECT_EQ(CurResFile(), fOther);

    ASSERT_EQ(ShownAlerts().size(), 2u);
    const ShownAlert& a = ShownAlerts()[0];
    EXPECT_EQ(a.type, AlertType::Caution);
    EXPECT_EQ(a.message, "Add which?");
    EXPECT_EQ(a.defaultText, "All");
    EXPECT_TRUE(a.hasCancel);
    // Texts go to the buttons by position and not by meaning: the second one, "New", takes the
    // cancel slot, and "Cancel" lands in the other slot.
    EXPECT_EQ(a.cancelText, "New");
    EXPECT_TRUE(a.hasOther);
    EXPECT_EQ(a.otherText, "Cancel");
    EXPECT_EQ(a.defaultButton, 1);
    EXPECT_EQ(a.explanation, "");
    EXPECT_EQ(a.cancelButton, kAlertNoButton);
    EXPECT_FALSE(a.movable);
    EXPECT_FALSE(a.helpButton);
    EXPECT_EQ(a.position, AlertPosition::ParentWindowScreen);
    CloseResFile(texts);
}

TEST_F(Localized, AlertFormsShowOnlyTheButtonsGiven)
{
    UString message("Message"), yes("Yes"), no("No");
    const std::string longText(300, 'm');
    struct Case {
        const char* what;
        // A lambda converts to a plain function pointer only if it captures nothing, so the
        // strings made above are handed in as arguments.
        int (*show)(UString*, UString*, UString*, const char*);
        AlertType type;
        std::string message, defaultText;
        bool cancel, other;
        int16_t defaultButton;
    } cases[] = {
        {"C texts, OK alone",
         [](UString*, UString*, UString*, const char*) {
             // Without a text for the default button the alert shows "OK", while a missing cancel
             // or other text leaves that button out.
             return UAlert::Message(0, "Note", nullptr, nullptr, nullptr, 1, nullptr);
         },
         AlertType::Note, "Note", "OK", false, false, 1},
        {"C texts cut to 255",
         [](UString*, UString*, UString*, const char* text) {
             return UAlert::Message(1, text, "Go", "Stay", nullptr, 2, "why");
         },
         AlertType::Stop, std::string(255, 'm'), "Go", true, false, 2},
        {"UString texts, default -1",
         [](UString* m, UString* y, UString* n, const char*) {
             return UAlert::Message(2, m, y, n, nullptr, -1, nullptr);
         },
         AlertType::Caution, "Message", "Yes", true, false, 1},
        {"UString texts, other only",
         [](UString* m, UString*, UString* n, const char*) {
             return UAlert::Message(0, m, nullptr, nullptr, n, 3, nullptr);
         },
         AlertType::Note, "Message", "OK", false, true, 3},
        {"localized, missing text",
         [](UString*, UString*, UString*, const char*) { return UAlert::Message(0, 20000, 99, 10, -1, -1, -1, -1); },
         AlertType::Note, "String not found [20000,99]", "Ten", false, false, 1},
        {"Error with a C text", [](UString*, UString*, UString*, const char*) { return UAlert::Error("Failed"); },
         AlertType::Stop, "Failed", "OK", false, false, 1},
        {"localized Error", [](UString*, UString*, UString*, const char*) { return UAlert::Error(20000, 40); },
         AlertType::Stop, "Forty", "OK", false, false, 1},
        {"localized Info", [](UString*, UString*, UString*, const char*) { return UAlert::Info(20000, 10); },
         AlertType::Note, "Ten", "OK", false, false, 1},
    };
    for (const auto& c : cases) {
        // Clearing before each call keeps the alert under test at index 0.
        ClearShownAlerts();
        int hit = c.show(&message, &yes, &no, longText.c_str());
        ASSERT_EQ(ShownAlerts().size(), 1u) << c.what;
        const ShownAlert& a = ShownAlerts()[0];
        EXPECT_EQ(a.type, c.type) << c.what;
        EXPECT_EQ(a.message, c.message) << c.what;
        EXPECT_EQ(a.defaultText, c.defaultText) << c.what;
        EXPECT_EQ(a.hasCancel, c.cancel) << c.what;
        EXPECT_EQ(a.hasOther, c.other) << c.what;
        EXPECT_EQ(a.defaultButton, c.defaultButton) << c.what;
        EXPECT_EQ(hit, c.defaultButton) << c.what << ": an empty queue answers with the default";
    }
}
