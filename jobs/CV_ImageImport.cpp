#include "jobs/CV_ImageItem.h"
#include "jobs/XTHost.h"

#include "platform/os/FolderIDs.h"
#include "platform/os/Handles.h"
#include "platform/os/TextEncoding.h"

#include <cstring>
#include <string>

namespace {

// The block handed between the path conversion and the host's
// file-from-folder call.
constexpr int32_t kFileRecordSize = 268;
constexpr size_t kFileRecordVolume = 2;
constexpr size_t kFileRecordFolder = 4;
constexpr size_t kFileRecordName = 8;

// Bytes of the saved runaround that do not carry over to the new picture.
constexpr size_t kRunaroundClearedAt = 32;
constexpr size_t kRunaroundClearedSize = 4;

// The classic form of a POSIX file name: Mac Roman, '/' for ':'.
bool ClassicName(const char* utf8, unsigned char* pascal)
{
    std::string roman;
    if (!*utf8 || UTF8ToMacRoman(utf8, roman) != noErr || roman.size() > 255)
        return false;
    for (char& c : roman)
        if (c == ':')
            c = '/';
    pascal[0] = static_cast<unsigned char>(roman.size());
    std::memcpy(pascal + 1, roman.data(), roman.size());
    return true;
}

}  // namespace

void CV_ImageItem::GetFilePath(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    buffer[0] = 0;
    char classic[kPicturePathBuffer] = {};
    if (!GetPictureFullpath(fRef.GetNativeID(), classic, sizeof classic))
        return;
    std::string posix, roman;
    if (ClassicPathToPosixPath(classic, posix) != noErr || UTF8ToMacRoman(posix, roman) != noErr)
        return;
    if (roman.size() + 1 > size_t(size))
        return;
    std::memcpy(buffer, roman.c_str(), roman.size() + 1);
}

int CV_ImageItem::ImportImage(const char* path, UImageTransformation* t, UImageClippingOptions& clip)
{
    const XTHostServices& h = XTHost();
    int32_t id = fRef.GetNativeID();

    XTBoxRecord* rec = h.boxes->copy(0, id, 0);
    if (!rec)
        return -1;
    XTRunaround saved;
    std::memset(&saved, 0, sizeof saved);
    std::memcpy(saved.bytes, rec->runaround, kXTBoxRunaroundSize);
    std::memset(saved.bytes + kRunaroundClearedAt, 0, kRunaroundClearedSize);
    disposextbox(rec, 1);

    // An absolute path names the file; its last part is the file name.
    if (!path || path[0] != '/')
        return -1;
    const char* slash = std::strrchr(path, '/');

    Handle fileRecord = NewHandle(kFileRecordSize);
    if (!fileRecord)
        return -1;
    auto* fr = reinterpret_cast<unsigned char*>(*fileRecord);
    int16_t volume = 0;
    int32_t folder = 0;
    FSRef ref{};
    // The link itself, not its target: the name is the link's, so the folder
    // must be too.
    if (FileRefMakeFromPosixPath(path, &ref, nullptr, false) == noErr) {
        // A name the host cannot be given exactly must not reach it.
        if (FileRefGetVolumeAndParent(ref, &volume, &folder) != noErr ||
            !ClassicName(slash + 1, fr + kFileRecordName)) {
            DisposeHandle(fileRecord);
            return -1;
        }
    }
    std::memset(fr, 0, kFileRecordVolume);
    std::memcpy(fr + kFileRecordVolume, &volume, sizeof volume);
    std::memcpy(fr + kFileRecordFolder, &folder, sizeof folder);

    h.items->setCurrentBox(id);
    XTString name = h.strings->make(fr + kFileRecordName + 1, 0, fr[kFileRecordName]);
    XTFileRef file = nullptr;
    int16_t vol = 0;
    int32_t dir = 0;
    std::memcpy(&vol, fr + kFileRecordVolume, sizeof vol);
    std::memcpy(&dir, fr + kFileRecordFolder, sizeof dir);
    h.files->fileFromFolder(vol, dir, name, 0, 0, 0, &file);
    int32_t error = 0;
    h.import->importPicture(id, file, 0, 0, &error);
    DisposeHandle(fileRecord);
    h.strings->dispose(name);
    if (file)
        h.files->disposeFile(file);
    if (error != 0)
        return -1;

    if (t)
        Transform(t);
    if (!clip.GetUpdateClip())
        return 0;
    if (clip.GetForceUseClippingPath()) {
        XTRunaround own;
        h.memory->zeroFill(&own, sizeof own);
        own.bytes[4] = 3;
        own.bytes[5] = 1;
        xt_UpdatePath(id, &own, 1, 0);
    } else {
        xt_UpdatePath(id, &saved, 1, 1);
    }
    return 0;
}
