#include "prefs/CorvenPrefFileList.h"

#include <cstring>

#include "foundation/UFolder.h"
#include "platform/os/Files.h"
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

int CorvenPrefFileFilterFunction(char* path, void* userData)
{
    auto* list = static_cast<CorvenPrefFileList*>(userData);
    if (!path || !list)
        return 0;
    FSRef file{};
    CatalogInfo info{};
    unsigned char name[256] = {};
    if (FileRefMakeFromPosixPath(path, &file) != noErr || FileRefGetCatalogInfo(file, &info, name) != noErr)
        return 0;
    if (info.isFolder || info.fileType != kPrefSetFileType || info.fileCreator != kCorvenCreator)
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
