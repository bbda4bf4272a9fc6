#include "prefs/CorvenPrefFileList.h"

#include <cstring>
#include <string>
#include <string_view>

#include "foundation/UFolder.h"
#include "platform/os/Files.h"
#include "platform/os/TextEncoding.h"
#include "prefs/CorvenPrefsFile.h"

int CorvenPrefFileListElement::SNumber = 0;

CorvenPrefFileListElement::CorvenPrefFileListElement() : name{}, next(nullptr)
{
    ++SNumber;
}

CorvenPrefFileListElement::~CorvenPrefFileListElement()
{
    // The chain is freed one element at a time, however long it is.
    CorvenPrefFileListElement* rest = next;
    next = nullptr;
    while (rest) {
        CorvenPrefFileListElement* following = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = following;
    }
    --SNumber;
}

CorvenPrefFileList::CorvenPrefFileList() : head(nullptr) {}

CorvenPrefFileList::~CorvenPrefFileList()
{
    delete head;
    head = nullptr;
}

namespace {

// The send action opens a set by its classic name in the preferences folder:
// a name that the classic form cuts, or whose characters it cannot hold, does
// not lead back to the file, and one holding a separator is refused there.
// The folder is asked, as the send action asks it, so that a name written
// decomposed on disk leads back through its composed classic form.
bool ClassicNameLeadsBack(const char* path, const FSRef& file, const unsigned char* classic)
{
    const std::string_view name(reinterpret_cast<const char*>(classic + 1), classic[0]);
    if (name.empty() || name.find_first_of(":/") != std::string_view::npos)
        return false;
    const char* slash = std::strrchr(path, '/');
    const std::string folder = !slash ? std::string(".") : slash == path ? std::string("/") : std::string(path, slash);
    HFSUniStr255 unicode{};
    size_t units = 0;
    FSRef parent{}, found{};
    if (TextToUnicode(name.data(), name.size(), unicode.unicode, 255, &units) != noErr)
        return false;
    unicode.length = static_cast<uint16_t>(units);
    return FileRefMakeFromPosixPath(folder.c_str(), &parent) == noErr &&
        FileRefLookupChild(parent, unicode, &found) == noErr &&
        FileRefResolveAlias(&found, nullptr, nullptr) == noErr && FileRefCompare(found, file) == noErr;
}

}  // namespace

int CorvenPrefFileFilterFunction(char* path, void* userData)
{
    auto* list = static_cast<CorvenPrefFileList*>(userData);
    if (!path || !list)
        return 0;
    // A save in progress, or one a crash cut short, is no set.
    const char* slash = std::strrchr(path, '/');
    if (CorvenIsPrefsTemporaryName(slash ? slash + 1 : path))
        return 0;
    FSRef file{};
    CatalogInfo info{};
    unsigned char name[256] = {};
    if (FileRefMakeFromPosixPath(path, &file) != noErr || FileRefGetCatalogInfo(file, &info, name) != noErr)
        return 0;
    if (info.isFolder || info.fileType != kPrefSetFileType || info.fileCreator != kCorvenCreator)
        return 0;
    if (!ClassicNameLeadsBack(path, file, name))
        return 0;

    if (!list->head)
        list->head = new CorvenPrefFileListElement();
    CorvenPrefFileListElement* last = list->head;
    while (last->next)
        last = last->next;
    last->next = new CorvenPrefFileListElement();
    // The classic name: length-prefixed, at most 63 bytes.
    std::memcpy(last->next->name, name + 1, name[0]);
    last->next->name[name[0]] = 0;
    return 0;
}

namespace {

bool FilterStep(char* path, void* list)
{
    return CorvenPrefFileFilterFunction(path, list) != 0;
}

}  // namespace

int CorvenListPrefFiles(const char* posixFolder, CorvenPrefFileList& list)
{
    return IMG_IterateFolder(posixFolder, 0, FilterStep, &list);
}
