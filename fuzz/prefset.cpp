// A preference-set file as the listing and the send action meet it: bytes 0
// to 7 are its Finder type and creator (big-endian), bit 0 of byte 8 keeps
// them beside the file instead of in an attribute, the rest is the file. It
// is listed only with the set's type and creator; a listed set that reads
// writes back as bytes that read the same again.
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzFolder.h"
#include "PrefsFuzz.h"
#include "platform/os/Files.h"
#include "prefs/CorvenPrefFileList.h"
#include "prefs/CorvenPrefsFile.h"

namespace {

uint32_t BE32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    static FuzzFolder folder("prefset", {"sets/"});
    const std::string path = folder.Path() + "/sets/fast.cvp";
    std::remove((folder.Path() + "/sets/" + kFinderInfoSidecarName).c_str());
    FuzzPutFile(path, data + 9, size - 9);
    const uint32_t type = BE32(data), creator = BE32(data + 4);
    FinderInfoUseSidecarOnly(data[8] & 1);
    FSRef ref{};
    if (FileRefMakeFromPosixPath(path.c_str(), &ref) != noErr || FileRefSetFinderInfo(ref, type, creator) != noErr)
        __builtin_trap();

    CorvenPrefFileList list;
    std::string walked = path;
    CorvenPrefFileFilterFunction(walked.data(), &list);
    const bool listed = list.head && list.head->next;
    if (listed != (type == kPrefSetFileType && creator == kCorvenCreator))
        __builtin_trap();
    if (listed) {
        CorvenPrefsData set;
        if (CorvenReadPrefsFile(set, path.c_str()) == 0)
            FuzzCheckWrittenReadsBack(set);
    }
    FinderInfoUseSidecarOnly(false);
    return 0;
}
