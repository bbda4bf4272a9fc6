/*
 * Tests the list of preference sets that CorvenListPrefFiles builds from a folder, and the
 * controller that holds a model for a dialog. Sets are saved under chosen names and file types,
 * the folder is listed, and the names found are compared without regard to order. A filled list
 * starts with an element whose name is empty, and the sets follow it. The static counter SNumber
 * shows how many elements are alive, so the tests compare it before and after a list's life to see
 * that everything is freed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "PrefsFolderFixture.h"
#include "foundation/UPath.h"
#include "platform/os/TextEncoding.h"
#include "prefs/CV_DialogDataController.h"
#include "prefs/CV_Xpress.h"
#include "prefs/CorvenPrefFileList.h"
#include "prefs/CorvenPrefsFile.h"

namespace {

class PrefSetListing : public PrefsFolderFixture {
protected:
    void Save(const std::string& relative, OSType type)
    {
        const std::string path = fPrefsFolder + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        CorvenPrefsData set;
        // Writes a default set: only name, place and type matter to the listing. ASSERT_EQ needs a
        // function returning void, which is why the result is not handed back.
        ASSERT_EQ(CorvenWritePrefsFile(set, path.c_str(), type, kCorvenCreator), 0) << relative;
    }
    std::multiset<std::string> Listed(CorvenPrefFileList& list) const
    {
        // A multiset ignores the order in which the folder is read but still shows a name listed
        // twice.
        std::multiset<std::string> names;
        EXPECT_NE(list.head, nullptr);
        if (!list.head)
            return names;
        EXPECT_STREQ(list.head->name, "");
        // Starts after the head, which carries no file of its own.
        for (CorvenPrefFileListElement* e = list.head->next; e; e = e->next)
            names.insert(e->name);
        return names;
    }
};

// Only sets the send action can read by name are offered: those of the folder itself.
TEST_F(PrefSetListing, ListsTheSetsOfThePreferencesFolder)
{
    Save("a.cvp", kPrefSetFileType);
    Save("b.cvp", kPrefSetFileType);
    Save("c.cvp", 0x54455854);  // 'TEXT'
    Save("sub/d.cvp", kPrefSetFileType);
    Save("sub/sub2/e.cvp", kPrefSetFileType);
    Save(".cvsave-elsewhere-123-a1B2c3", kPrefSetFileType);  // another writer's save
    CV_Xpress state;
    ASSERT_EQ(state.ReadWritePrefs(true), 0);

    // The counter is shared by the whole process, so the tests compare with its value at the start
    // and not with zero.
    const int before = CorvenPrefFileListElement::SNumber;
    {
        CorvenPrefFileList list;
        EXPECT_EQ(CorvenListPrefFiles(fPrefsFolder.c_str(), list), 0);
        EXPECT_EQ(Listed(list), (std::multiset<std::string>{"a.cvp", "b.cvp"}));
        // Three elements for two sets: the empty head, a.cvp and b.cvp.
        EXPECT_EQ(CorvenPrefFileListElement::SNumber, before + 3);
    }
    EXPECT_EQ(CorvenPrefFileListElement::SNumber, before);
}

// A set is offered only under a name by which the send action finds it again.
TEST_F(PrefSetListing, NamesTheClassicFormCannotHoldAreNotListed)
{
    const std::string longName = std::string(70, 'l') + ".cvp";
    const std::string fits = std::string(59, 'f') + ".cvp";  // 63 bytes
    // The long name has 74 bytes against the 63 of the one that fits, the colon separates folders
    // in classic paths, and the Japanese characters do not exist in Mac Roman.
    for (const std::string& name : {longName, fits, std::string("a:b.cvp"), std::string("r\xc3\xa9sum\xc3\xa9.cvp"),
                                    std::string("\xe6\x97\xa5\xe6\x9c\xac.cvp"), std::string("Re\xcc\x81glage.cvp")})
        Save(name, kPrefSetFileType);
    CorvenPrefFileList list;
    EXPECT_EQ(CorvenListPrefFiles(fPrefsFolder.c_str(), list), 0);
    std::string resume;
    ASSERT_EQ(UTF8ToMacRoman("r\xc3\xa9sum\xc3\xa9.cvp", resume), noErr);
    const std::multiset<std::string> listed = Listed(list);
    // A name written decomposed is offered under its composed classic name.
    EXPECT_EQ(listed, (std::multiset<std::string>{fits, resume, "R\x8Eglage.cvp"}));

    std::string folder;
    ASSERT_EQ(CorvenPrefsData::GetPrefsFolder().GetFullPath(folder, 0), noErr);
    for (const std::string& name : listed) {
        // Opens each file by its classic path, adding the colon only if the folder does not
        // already end in one. This proves that a listed name leads back to its file, even where it
        // differs from the name on disk.
        FILE* f = WRAP_fopen((folder + (folder.back() == ':' ? "" : ":") + name).c_str(), "rb");
        EXPECT_NE(f, nullptr) << name;
        if (f)
            fclose(f);
    }
}

TEST_F(PrefSetListing, NothingToListLeavesNoHead)
{
    Save("plain.txt", 0x54455854);
    const int before = CorvenPrefFileListElement::SNumber;
    CorvenPrefFileList list;
    EXPECT_EQ(CorvenListPrefFiles(fPrefsFolder.c_str(), list), 0);
    // The head is made only along with a first set, so an empty result is a null head and callers
    // must check for it.
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(CorvenPrefFileListElement::SNumber, before);
    // A file that cannot be found is passed over: the filter returns 0 and adds nothing.
    EXPECT_EQ(CorvenPrefFileFilterFunction(const_cast<char*>("/no/such/file.cvp"), &list), 0);
    EXPECT_EQ(list.head, nullptr);
}

TEST(PrefFileListElement, ALongChainIsFreedWhole)
{
    const int before = CorvenPrefFileListElement::SNumber;
    {
        CorvenPrefFileList list;
        list.head = new CorvenPrefFileListElement();
        CorvenPrefFileListElement* last = list.head;
        for (int i = 0; i < 200000; ++i)
            last = last->next = new CorvenPrefFileListElement();
        EXPECT_EQ(CorvenPrefFileListElement::SNumber, before + 200001);
    }
    // Freeing the chain by recursion would take one nested call per element, 200,000 deep, and
    // could exhaust the stack.
    EXPECT_EQ(CorvenPrefFileListElement::SNumber, before);
}

TEST(PrefsDialogController, HoldsADeepCopyAndStartsWithNothingToApply)
{
    CorvenPrefsData prefs;
    UString name("before");
    prefs.SetlastProfile(name, 2);
    CV_DialogDataController<CorvenPrefsData> controller;
    EXPECT_EQ(controller.GetStatus(), 0);
    controller.SetModel(prefs);
    // Changes the source in place after SetModel; the model still reads "before", so it shares no
    // text with the source.
    prefs.GetlastProfile(2).SetCString("after");
    EXPECT_STREQ(controller.GetModelPtr()->GetlastProfile(2).GetBuffer(), "before");
    EXPECT_EQ(controller.GetModelPtr(), &controller.GetModel());
    controller.SetStatus(1);
    EXPECT_EQ(controller.GetStatus(), 1);
}

}  // namespace
