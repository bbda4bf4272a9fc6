/*
 * Tests the functions that ask the user for a preferences file, a server program or a folder. Each
 * test queues a scripted answer, runs the function, then checks the result and, where it matters,
 * the recorded dialog: its kind, start folder, options and listed files. A function changes its
 * arguments only when it returns true. Answers are used up one per dialog, so each must be queued
 * before the call it is meant for.
 */
#include "ui/FileDialogs.h"

#include "prefs/CorvenPrefsFile.h"
#include "tests/ui/UiFixture.h"

#include <functional>

namespace {

class FileDialogs : public UiFixture {};

}  // namespace

TEST_F(FileDialogs, OpenDialogListsFoldersAndPreferenceSets)
{
    std::string sets = Dir("sets");
    File("sets/a.cvp");
    // A file is listed for its .cvp extension or, as here with no extension at all, for its Finder
    // type. Neither is enough for the others: the dot file has the right type but stays out, b.CVP
    // has an upper-case extension and another type, and the name cvp has no dot.
    SetFinderType(File("sets/typed"), kPrefSetFileType, 0x3F3F3F3F);
    SetFinderType(File("sets/.cvsave-elsewhere-123-a1B2c3"), kPrefSetFileType, 0x3F3F3F3F);  // a save under way
    SetFinderType(File("sets/b.CVP"), 0x54455854, 0);
    File("sets/c.txt");
    File("sets/cvp");
    Dir("sets/sub");

    QueueNavAnswer(Answer(kNavUserActionOpen, sets + "/a.cvp"));
    UFileSpec start = Spec(sets), file;
    ASSERT_TRUE(SelectCVPreferencesFile(file, &start));
    EXPECT_EQ(PathOf(file), sets + "/a.cvp");

    ASSERT_EQ(AskedNavDialogs().size(), 1u);
    const AskedNavDialog& asked = AskedNavDialogs()[0];
    EXPECT_EQ(asked.kind, NavKind::GetFile);
    EXPECT_EQ(asked.clientName, "Corvenda");
    EXPECT_EQ(asked.modality, kWindowModalityAppModal);
    EXPECT_EQ(asked.optionFlags, 0x24u);
    EXPECT_EQ(asked.location, sets);
    EXPECT_EQ(asked.listed, (std::vector<std::string>{"a.cvp", "sub", "typed"}));
    EXPECT_TRUE(asked.disposed);
}

TEST_F(FileDialogs, FilterOutsideTheBrowserListAndOtherDescriptors)
{
    NavFileOrFolderInfo file;
    AEDesc fss;
    ASSERT_EQ(AECreateDesc(typeFSS, "x", 1, &fss), noErr);
    AEDesc other;
    ASSERT_EQ(AECreateDesc(0x54455854, "x", 1, &other), noErr);
    // Outside the browser list the filter lets even a foreign descriptor through. Inside it, the
    // same descriptor is refused, and so is a file whose typeFSS descriptor holds just one byte.
    EXPECT_TRUE(gObjectFilterProc(&other, &file, nullptr, kNavFilteringFavorites));
    EXPECT_FALSE(gObjectFilterProc(&other, &file, nullptr, kNavFilteringBrowserList));
    EXPECT_FALSE(gObjectFilterProc(&fss, &file, nullptr, kNavFilteringBrowserList));
    NavFileOrFolderInfo folder;
    folder.isFolder = true;
    // The same one-byte descriptor now passes, so for a folder the flag decides and the
    // descriptor's content does not matter.
    EXPECT_TRUE(gObjectFilterProc(&fss, &folder, nullptr, kNavFilteringBrowserList));
    AEDisposeDesc(&fss);
    AEDisposeDesc(&other);
}

TEST_F(FileDialogs, NoConfirmedChoiceLeavesTheArgument)
{
    std::string keep = File("keep.cvp");
    // This file exists, so a missing path cannot be what turns down the answers that name it.
    std::string other = File("other");
    struct Case {
        const char* what;
        NavAnswer answer;
    };
    NavAnswer failed;
    failed.failCreate = true;
    // Choose is the confirming action of the server and folder dialogs, so for those two the third
    // case is refused for its missing path alone.
    const Case cases[] = {
        {"cancel", Answer(kNavUserActionCancel, other)},
        {"cannot create", failed},
        {"choice that is gone", Answer(kNavUserActionChoose, Path("gone"))},
    };
    using Run = std::function<bool(UFileSpec&)>;
    const std::pair<const char*, Run> dialogs[] = {
        {"open", [](UFileSpec& f) { return SelectCVPreferencesFile(f, nullptr); }},
        {"save",
         [](UFileSpec& f) {
             UString n("x.cvp");
             return SaveCVPreferencesFile(f, &n, nullptr);
         }},
        {"server", [](UFileSpec& f) { return SelectPXS(f); }},
        {"folder", [](UFileSpec& f) { return SelectFolder(f); }},
    };
    for (const auto& [name, run] : dialogs) {
        for (const Case& c : cases) {
            NavAnswer a = c.answer;
            QueueNavAnswer(a);
            // Starts from a known path, so a dialog that clears or overwrites its argument before
            // failing is noticed.
            UFileSpec f = Spec(keep);
            EXPECT_FALSE(run(f)) << name << ": " << c.what;
            EXPECT_EQ(PathOf(f), keep) << name << ": " << c.what;
            // Shows that the dialog really took its answer; one left over would be given to the
            // next dialog and shift the cases after it.
            EXPECT_EQ(PendingNavAnswers(), 0u);
        }
        // An action other than the dialog's own is no confirmation either.
        QueueNavAnswer(Answer(std::string(name) == "open" ? kNavUserActionChoose : kNavUserActionOpen, other));
        UFileSpec f = Spec(keep);
        EXPECT_FALSE(run(f)) << name;
        EXPECT_EQ(PathOf(f), keep);
    }
}

TEST_F(FileDialogs, SaveDialogProposesAndReturnsNamesInTheSystemEncoding)
{
    std::string folder = Dir("out");
    UFileSpec start = Spec(fRoot), chosen;
    // The name goes in and comes back in Mac Roman, while the dialog works in UTF-8: byte 8E is
    // proposed as C3 A9, and the C3 A9 entered below returns as 8E. The file argument receives
    // only the folder; the name stays separate.
    UString name("Caf\x8E.cvp");  // Mac Roman e-acute
    QueueNavAnswer(Answer(kNavUserActionSaveAs, folder, "R\xC3\xA9glages.cvp"));
    ASSERT_TRUE(SaveCVPreferencesFile(chosen, &name, &start));
    EXPECT_EQ(PathOf(chosen), folder);
    EXPECT_STREQ(name.GetBuffer(), "R\x8Eglages.cvp");

    const AskedNavDialog& asked = AskedNavDialogs().back();
    EXPECT_EQ(asked.kind, NavKind::PutFile);
    EXPECT_EQ(asked.proposedName, "Caf\xC3\xA9.cvp");
    EXPECT_EQ(asked.location, fRoot);
    EXPECT_EQ(asked.fileType, kPrefSetFileType);
    EXPECT_EQ(asked.fileCreator, kCorvenCreator);
    EXPECT_EQ(asked.optionFlags, 0x24u);

    // 254 bytes fit with the NUL; 255, or a name with no system form, do not.
    const std::pair<std::string, bool> names[] = {
        {std::string(254, 'a'), true},
        {std::string(255, 'a'), false},
        {"\xE6\x97\xA5.cvp", false},
    };
    for (const auto& [entered, fits] : names) {
        UString n("kept.cvp");
        UFileSpec f = Spec(fRoot);
        QueueNavAnswer(Answer(kNavUserActionSaveAs, folder, entered));
        EXPECT_EQ(SaveCVPreferencesFile(f, &n, nullptr), fits) << entered.size();
        // The letter a is the same byte in both encodings, so a name that fits returns unchanged.
        // One that does not fit must leave both the old name and the old folder in place.
        EXPECT_EQ(std::string(n.GetBuffer()), fits ? entered : "kept.cvp");
        EXPECT_EQ(PathOf(f), fits ? folder : fRoot);
    }
}

TEST_F(FileDialogs, ServerAndFolderChoices)
{
    std::string program = File("srv/PXS");
    QueueNavAnswer(Answer(kNavUserActionChoose, program));
    UFileSpec file;
    ASSERT_TRUE(SelectPXS(file));
    EXPECT_EQ(PathOf(file), program);
    const AskedNavDialog& server = AskedNavDialogs().back();
    EXPECT_EQ(server.kind, NavKind::ChooseFile);
    EXPECT_EQ(server.typeIdentifiers,
              (std::vector<std::string>{"com.apple.application-file", "com.microsoft.windows-executable"}));
    EXPECT_EQ(server.optionFlags, 0x24u);

    QueueNavAnswer(Answer(kNavUserActionChoose, Path("srv")));
    UFileSpec folder;
    ASSERT_TRUE(SelectFolder(folder));
    EXPECT_EQ(PathOf(folder), Path("srv"));
    const AskedNavDialog& chooser = AskedNavDialogs().back();
    EXPECT_EQ(chooser.kind, NavKind::ChooseFolder);
    EXPECT_EQ(chooser.clientName, "Corvenda");
    NavDialogCreationOptions defaults;
    NavGetDefaultDialogCreationOptions(&defaults);
    // Compared with the system's own defaults rather than a fixed number, because the folder
    // dialog, unlike the other three, is expected to leave the default options as they are.
    EXPECT_EQ(chooser.optionFlags, defaults.optionFlags);
}
