#pragma once
// Bundle resources and icons. A bundle is known by its identifier and has a
// resources folder; an icon family is an "icns" file read whole; an icon
// reference holds a family's bytes until its last release.

#include "platform/os/Files.h"
#include "platform/os/Handles.h"
#include "platform/os/OSTypes.h"

#include <cstdint>
#include <vector>

constexpr OSErr invalidIconRefErr = -2580;
constexpr OSErr noMaskFoundErr = -1000;

// The bundles of the process by identifier. Registering an identifier again
// replaces its folder.
void RegisterBundle(const char* identifier, const char* resourcesFolder);
void ForgetBundles();

// The file `name`.`type` in the resources folder of the bundle; fnfErr when
// the bundle or the file is not there.
OSErr FindBundleResource(const char* identifier, const char* name, const char* type, FSRef* file);

using IconFamilyHandle = Handle;

// Reads an icon family file: "icns", a big-endian 32-bit length equal to the
// file's size, then elements of a type and a big-endian length (at least 8)
// that cover the rest exactly. noMaskFoundErr when the bytes are no family.
OSErr ReadIconFromFSRef(const FSRef& file, IconFamilyHandle* family);

struct OpaqueIconRef;
using IconRef = OpaqueIconRef*;

// A new reference (count 1) holding a copy of the family's bytes.
OSErr GetIconRefFromIconFamilyPtr(const void* family, int32_t size, IconRef* icon);
OSErr AcquireIconRef(IconRef icon);
OSErr ReleaseIconRef(IconRef icon);

// References alive, and the bytes of one (empty when it is not alive).
int LiveIconRefs();
std::vector<uint8_t> IconRefFamily(IconRef icon);
