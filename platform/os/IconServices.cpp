/*
 * Looks up files in registered bundle folders, checks icon family bytes and counts the references
 * that hold them. The same structural check guards both ways in, from a file into a handle and
 * from memory into a reference. Live references are kept in a set, and the calls that take a
 * reference look it up there before they read through the pointer, so null or an address not in
 * the set is answered without being followed. The tables are shared by the process and used
 * without a lock.
 */
#include "platform/os/IconServices.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>

struct OpaqueIconRef {
    std::vector<uint8_t> family;
    int count = 1;
};

namespace {

std::map<std::string, std::string> gBundles;
std::set<IconRef> gIcons;

uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool IsIconFamily(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 8 || BigEndian32(bytes.data()) != 0x69636E73 || BigEndian32(bytes.data() + 4) != bytes.size())
        return false;
    size_t at = 8;
    while (at < bytes.size()) {
        // Each element needs its 8 header bytes, and its length counts them. A length of 0 would
        // leave `at` standing still, and the second length test keeps `at` from passing the end. A
        // family of 8 bytes with no elements passes.
        if (bytes.size() - at < 8)
            return false;
        uint32_t length = BigEndian32(bytes.data() + at + 4);
        if (length < 8 || length > bytes.size() - at)
            return false;
        at += length;
    }
    return true;
}

}  // namespace

void RegisterBundle(const char* identifier, const char* resourcesFolder)
{
    if (identifier && resourcesFolder)
        gBundles[identifier] = resourcesFolder;
}

void ForgetBundles()
{
    gBundles.clear();
}

OSErr FindBundleResource(const char* identifier, const char* name, const char* type, FSRef* file)
{
    if (!identifier || !name || !type || !file)
        return paramErr;
    auto it = gBundles.find(identifier);
    // A '/' in the name could lead out of the resources folder, so such a name is answered as not
    // found.
    if (it == gBundles.end() || std::string(name).find('/') != std::string::npos)
        return fnfErr;
    std::string path = it->second + "/" + name + "." + type;
    bool isFolder = false;
    FSRef ref{};
    if (FileRefMakeFromPosixPath(path.c_str(), &ref, &isFolder) != noErr || isFolder)
        return fnfErr;
    *file = ref;
    return noErr;
}

OSErr ReadIconFromFSRef(const FSRef& file, IconFamilyHandle* family)
{
    if (!family)
        return paramErr;
    *family = nullptr;
    FILE* f = OpenRegularFile(file.path);
    if (!f)
        return fnfErr;
    std::vector<uint8_t> bytes;
    uint8_t buf[4096];
    size_t n;
    // Stops once 16 MiB are held, which bounds the memory and keeps the size within int32_t for
    // the handle.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() < (1u << 24))
        bytes.insert(bytes.end(), buf, buf + n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return ioErr;
    if (!IsIconFamily(bytes))
        return noMaskFoundErr;
    *family = NewHandleFromBytes(bytes.data(), int32_t(bytes.size()));
    return *family ? noErr : memFullErr;
}

OSErr GetIconRefFromIconFamilyPtr(const void* family, int32_t size, IconRef* icon)
{
    if (!family || !icon || size < 0)
        return paramErr;
    const auto* p = static_cast<const uint8_t*>(family);
    std::vector<uint8_t> bytes(p, p + size);
    if (!IsIconFamily(bytes))
        return noMaskFoundErr;
    auto* ref = new OpaqueIconRef;
    ref->family = std::move(bytes);
    gIcons.insert(ref);
    *icon = ref;
    return noErr;
}

OSErr AcquireIconRef(IconRef icon)
{
    if (!gIcons.count(icon))
        return invalidIconRefErr;
    ++icon->count;
    return noErr;
}

OSErr ReleaseIconRef(IconRef icon)
{
    if (!gIcons.count(icon))
        return invalidIconRefErr;
    if (--icon->count == 0) {
        gIcons.erase(icon);
        delete icon;
    }
    return noErr;
}

int LiveIconRefs()
{
    return int(gIcons.size());
}

std::vector<uint8_t> IconRefFamily(IconRef icon)
{
    return gIcons.count(icon) ? icon->family : std::vector<uint8_t>();
}
