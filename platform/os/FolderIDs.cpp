/*
 * Gives volumes and folders small numbers the first time an item in them is looked up, and turns
 * such a pair of numbers back into a POSIX path. The lookup fills process-wide tables that the
 * reverse call reads, so a volume number, or a folder id other than the root's, means something
 * only after the lookup has handed it out. Nothing takes an entry out, so a number keeps its
 * volume name or path until the process ends. The tables are used without a lock.
 */
#include "platform/os/FolderIDs.h"

#include <map>
#include <vector>

namespace {

struct Tables {
    std::vector<std::string> volumes;            // reference number -1 - index
    std::map<std::string, int32_t> folderIDs;    // POSIX path to id
    std::map<int32_t, std::string> folderPaths;  // id to POSIX path
    // Ids start at 16 and only rise, so none meets kRootFolderID (2).
    int32_t nextID = 16;
};

Tables& T()
{
    static Tables t;
    return t;
}

std::string RootOf(const std::string& volume)
{
    FSRef root{};
    char path[kFileRefPathMax];
    if (VolumeFindRoot(volume.c_str(), &root) != noErr || FileRefGetPosixPath(root, path, sizeof path) != noErr)
        return std::string();
    return path;
}

}  // namespace

OSErr FileRefGetVolumeAndParent(const FSRef& ref, int16_t* vRefNum, int32_t* parentDirID)
{
    char path[kFileRefPathMax];
    OSErr err = FileRefGetPosixPath(ref, path, sizeof path);
    if (err != noErr)
        return err;
    std::string p = path;
    size_t slash = p.find_last_of('/');
    if (slash == std::string::npos)
        return paramErr;
    std::string parent = slash == 0 ? std::string("/") : p.substr(0, slash);
    std::string classic;
    err = PosixPathToClassicPath(parent.c_str(), true, classic);
    if (err != noErr)
        return err;
    std::string volume = classic.substr(0, classic.find(':'));
    std::string root = RootOf(volume);
    if (root.empty())
        return nsvErr;

    Tables& t = T();
    size_t index = 0;
    while (index < t.volumes.size() && t.volumes[index] != volume)
        ++index;
    // A volume's slot is fixed when it is first seen: the first gets -1, the second -2. Removing
    // one would renumber those behind it.
    if (index == t.volumes.size())
        t.volumes.push_back(volume);

    int32_t id = kRootFolderID;
    if (parent != root) {
        auto it = t.folderIDs.find(parent);
        if (it == t.folderIDs.end()) {
            id = t.nextID++;
            t.folderIDs[parent] = id;
            t.folderPaths[id] = parent;
        } else {
            id = it->second;
        }
    }
    if (vRefNum)
        *vRefNum = int16_t(-1 - int(index));
    if (parentDirID)
        *parentDirID = id;
    return noErr;
}

OSErr FolderIDGetPosixPath(int16_t vRefNum, int32_t dirID, std::string& posixFolder)
{
    Tables& t = T();
    int index = -1 - int(vRefNum);
    if (vRefNum >= 0 || size_t(index) >= t.volumes.size())
        return nsvErr;
    std::string root = RootOf(t.volumes[size_t(index)]);
    if (root.empty())
        return nsvErr;
    if (dirID == kRootFolderID) {
        posixFolder = root;
        return noErr;
    }
    auto it = t.folderPaths.find(dirID);
    if (it == t.folderPaths.end())
        return dirNFErr;
    const std::string& p = it->second;
    // With the root "/Volumes/A", "/Volumes/A/x" passes and "/Volumes/AB/x" does not: the added
    // '/' keeps a longer sibling name out.
    if (root != "/" && p.compare(0, root.size() + 1, root + "/") != 0)
        return dirNFErr;
    posixFolder = p;
    return noErr;
}
