// The Finder-information store kept beside the files where extended
// attributes are refused, on outside bytes. "@a" and "@b" in the input stand
// for the nodes of the files a and b, "@A" and "@B" for their birth times;
// bit 0 of byte 0 turns birth times off. Setting a's type and creator must
// read back, and leave b's as they were.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "FuzzFolder.h"
#include "platform/os/Files.h"

namespace {

std::string Born(const std::string& path)
{
    struct statx sx;
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME))
        return "0";
    return std::to_string(static_cast<uint64_t>(sx.stx_btime.tv_sec) * 1000000000u + sx.stx_btime.tv_nsec);
}

std::string Node(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? std::to_string(st.st_ino) : "0";
}

CatalogInfo Info(const std::string& path)
{
    FSRef ref{};
    CatalogInfo info{};
    if (FileRefMakeFromPosixPath(path.c_str(), &ref) != noErr || FileRefGetCatalogInfo(ref, &info) != noErr)
        __builtin_trap();
    return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static FuzzFolder folder("finderinfo", {"d/", "d/a", "d/b"});
    const std::string a = folder.Path() + "/d/a", b = folder.Path() + "/d/b";
    const std::pair<std::string, std::string> marks[] = {
        {"@a", Node(a)}, {"@b", Node(b)}, {"@A", Born(a)}, {"@B", Born(b)}};
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    for (const auto& [mark, value] : marks)
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    FuzzPutFile(folder.Path() + "/d/" + kFinderInfoSidecarName, text.data(), text.size());
    FinderInfoUseSidecarOnly(true);
    FinderInfoUseBirthTimes(!(data[0] & 1));

    Info(a);
    const CatalogInfo before = Info(b);
    FSRef ref{};
    if (FileRefMakeFromPosixPath(a.c_str(), &ref) != noErr ||
        FileRefSetFinderInfo(ref, 0x43565850, 0x52454433) != noErr)
        __builtin_trap();
    const CatalogInfo afterA = Info(a), afterB = Info(b);
    if (afterA.fileType != 0x43565850 || afterA.fileCreator != 0x52454433 || afterB.fileType != before.fileType ||
        afterB.fileCreator != before.fileCreator)
        __builtin_trap();

    FinderInfoUseBirthTimes(true);
    FinderInfoUseSidecarOnly(false);
    return 0;
}
