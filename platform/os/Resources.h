#pragma once
// Resource files: a chain of open files, one of them current, each holding
// typed resources by 16-bit id. The container on disk is the project's own
// (see EncodeResourceContainer). Resources come back as handles that the
// caller hands to ReleaseResource.

#include "platform/os/Handles.h"
#include "platform/os/OSTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using ResFileRefNum = int16_t;

constexpr OSErr resFNotFound = -193;  // no open resource file with that reference number
constexpr OSErr mapReadErr = -199;    // the file is not a well-formed resource container

// Always open, at the bottom of the chain, and empty.
constexpr ResFileRefNum kSystemResFile = 0;

// Resource type of a string list: 's' 't' 'K' '#'.
constexpr OSType kStringListResType = 0x73744B23;

// Opens a resource file by its POSIX path and makes it current; -1 on failure
// (ResError tells why: fnfErr, ioErr or mapReadErr).
ResFileRefNum OpenResFile(const char* posixPath);
// The same from an image of a container held in memory (copied).
ResFileRefNum OpenResFileFromBytes(const void* bytes, size_t size);
// Closes the file; when it was current, the most recently opened file still
// open becomes current. The system file stays open.
void CloseResFile(ResFileRefNum refNum);

ResFileRefNum CurResFile();
// Makes refNum current; an unknown refNum leaves the current file and sets
// ResError to resFNotFound.
void UseResFile(ResFileRefNum refNum);
// Status of the last call above.
OSErr ResError();

// The resource from the current file only.
Handle Get1Resource(OSType type, int16_t id);
// The resource from the current file or, failing that, from the files opened
// before it, down to the system file.
Handle GetResource(OSType type, int16_t id);
void ReleaseResource(Handle h);

// Called at the start of every Get1Resource/GetResource; lets a test make a
// look-up fail. Null removes it.
using ResourceLoadHook = void (*)(OSType type, int16_t id);
void SetResourceLoadHook(ResourceLoadHook hook);

// The container: big-endian throughout.
//   "CXRS", u16 version (1), u16 count,
//   count directory entries {u32 type, i16 id, u32 length},
//   then the data of each entry in directory order, nothing after.
struct ResourceEntry {
    OSType type = 0;
    int16_t id = 0;
    std::vector<uint8_t> data;
};
// Empty when two entries share a type and id or an entry does not fit.
std::vector<uint8_t> EncodeResourceContainer(const std::vector<ResourceEntry>& entries);
// False (and `out` empty) unless the bytes are exactly one well-formed container.
bool DecodeResourceContainer(const uint8_t* bytes, size_t size, std::vector<ResourceEntry>& out);

// A string list resource: u16 count, then per entry {u16 id, u8 length,
// length bytes of text in the system encoding}, big-endian.
struct StringListEntry {
    uint16_t id = 0;
    std::string text;  // system encoding, at most 255 bytes
};
// Empty when a text is longer than 255 bytes or there are more than 65535.
std::vector<uint8_t> EncodeStringList(const std::vector<StringListEntry>& entries);
