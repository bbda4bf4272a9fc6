/*
 * Holds the open resource files and the current selection in one process-wide chain, and converts
 * containers to and from bytes. Opening by path reads the file into memory and passes it to
 * OpenResFileFromBytes, which decodes it; OpenDecoded then gives the entries a reference number
 * and makes them current. Look-ups start at the current file and work on these decoded entries,
 * not on the disk file. The calls on the chain leave their status in a shared field, so ResError
 * has to be read before the next such call.
 */
#include "platform/os/Resources.h"

#include "platform/os/Files.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

namespace {

constexpr uint8_t kMagic[4] = {'C', 'X', 'R', 'S'};
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderSize = 8;
constexpr size_t kDirEntrySize = 10;
// A resource file larger than this is not ours.
constexpr long kMaxFileSize = 64L * 1024 * 1024;

using ResKey = std::pair<OSType, int16_t>;

struct OpenFile {
    ResFileRefNum refNum;
    std::map<ResKey, std::vector<uint8_t>> resources;
};

// The vector's order is the search order, so files are appended when opened and erased in place
// when closed. `current` holds a reference number, not an index, and so stays valid when an older
// file is erased.
struct Chain {
    // Oldest first; the system file is always element 0.
    std::vector<OpenFile> files{OpenFile{kSystemResFile, {}}};
    ResFileRefNum current = kSystemResFile;
    OSErr lastError = noErr;
    ResourceLoadHook hook = nullptr;

    int IndexOf(ResFileRefNum refNum) const
    {
        for (size_t i = 0; i < files.size(); ++i)
            if (files[i].refNum == refNum)
                return static_cast<int>(i);
        return -1;
    }

    // Takes the lowest positive number not in use, so the number of a closed file can be given out
    // again: with 1 and 3 open, the next file gets 2.
    ResFileRefNum FreeRefNum() const
    {
        for (int n = 1; n <= INT16_MAX; ++n)
            if (IndexOf(static_cast<ResFileRefNum>(n)) < 0)
                return static_cast<ResFileRefNum>(n);
        return -1;
    }
};

Chain& TheChain()
{
    static Chain chain;
    return chain;
}

uint16_t GetU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t GetU32(const uint8_t* p)
{
    // The bytes are widened before shifting because a uint8_t promotes to signed int, where 0x80
    // << 24 does not fit.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
        p[3];
}
void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    PutU16(out, static_cast<uint16_t>(v >> 16));
    PutU16(out, static_cast<uint16_t>(v));
}

ResFileRefNum OpenDecoded(std::vector<ResourceEntry>&& entries)
{
    Chain& chain = TheChain();
    ResFileRefNum refNum = chain.FreeRefNum();
    if (refNum < 0) {
        chain.lastError = memFullErr;
        return -1;
    }
    OpenFile file{refNum, {}};
    // emplace would keep the first of two entries with the same key; DecodeResourceContainer has
    // already rejected such duplicates.
    for (auto& e : entries)
        file.resources.emplace(ResKey{e.type, e.id}, std::move(e.data));
    chain.files.push_back(std::move(file));
    chain.current = refNum;
    chain.lastError = noErr;
    return refNum;
}

Handle Lookup(OSType type, int16_t id, bool wholeChain)
{
    Chain& chain = TheChain();
    // The hook runs before the current file is looked up, so a change of current file made by the
    // hook affects this very look-up.
    if (chain.hook)
        chain.hook(type, id);
    int i = chain.IndexOf(chain.current);
    // Walks towards element 0, past older files only. With files 0, 1 and 2 open and 1 current,
    // file 2 is not searched.
    for (; i >= 0; --i) {
        const auto& res = chain.files[static_cast<size_t>(i)].resources;
        auto it = res.find(ResKey{type, id});
        if (it != res.end()) {
            Handle h = NewHandleFromBytes(it->second.data(), static_cast<int32_t>(it->second.size()));
            chain.lastError = h ? noErr : memFullErr;
            return h;
        }
        if (!wholeChain)
            break;
    }
    chain.lastError = resNotFound;
    return nullptr;
}

}  // namespace

ResFileRefNum OpenResFile(const char* posixPath)
{
    Chain& chain = TheChain();
    FILE* f = OpenRegularFile(posixPath);
    if (!f) {
        chain.lastError = fnfErr;
        return -1;
    }
    std::vector<uint8_t> bytes;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    // A failed seek leaves size at -1, so the error choice below reports ioErr; only a size over
    // the limit gives mapReadErr.
    long size = ok ? std::ftell(f) : -1;
    ok = ok && size >= 0 && size <= kMaxFileSize && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<size_t>(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    std::fclose(f);
    if (!ok) {
        chain.lastError = size > kMaxFileSize ? mapReadErr : OSErr(ioErr);
        return -1;
    }
    return OpenResFileFromBytes(bytes.data(), bytes.size());
}

ResFileRefNum OpenResFileFromBytes(const void* bytes, size_t size)
{
    std::vector<ResourceEntry> entries;
    if (!DecodeResourceContainer(static_cast<const uint8_t*>(bytes), size, entries)) {
        TheChain().lastError = mapReadErr;
        return -1;
    }
    return OpenDecoded(std::move(entries));
}

void CloseResFile(ResFileRefNum refNum)
{
    Chain& chain = TheChain();
    int i = chain.IndexOf(refNum);
    // The system file is kept and the call still reports noErr. This keeps the vector from
    // becoming empty, which the back() below relies on.
    if (i < 0 || refNum == kSystemResFile) {
        chain.lastError = i < 0 ? resFNotFound : OSErr(noErr);
        return;
    }
    chain.files.erase(chain.files.begin() + i);
    if (chain.current == refNum)
        chain.current = chain.files.back().refNum;
    chain.lastError = noErr;
}

ResFileRefNum CurResFile()
{
    return TheChain().current;
}

void UseResFile(ResFileRefNum refNum)
{
    Chain& chain = TheChain();
    if (chain.IndexOf(refNum) < 0) {
        chain.lastError = resFNotFound;
        return;
    }
    chain.current = refNum;
    chain.lastError = noErr;
}

OSErr ResError()
{
    return TheChain().lastError;
}

Handle Get1Resource(OSType type, int16_t id)
{
    return Lookup(type, id, false);
}

Handle GetResource(OSType type, int16_t id)
{
    return Lookup(type, id, true);
}

void ReleaseResource(Handle h)
{
    DisposeHandle(h);
}

void SetResourceLoadHook(ResourceLoadHook hook)
{
    TheChain().hook = hook;
}

std::vector<uint8_t> EncodeResourceContainer(const std::vector<ResourceEntry>& entries)
{
    // The count field has 16 bits, so a longer list is refused rather than truncated.
    if (entries.size() > UINT16_MAX)
        return {};
    std::map<ResKey, bool> seen;
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    PutU16(out, kVersion);
    PutU16(out, static_cast<uint16_t>(entries.size()));
    for (const auto& e : entries) {
        // The length limit matches the int32_t size that Lookup passes on when it makes a handle.
        // A failure discards the directory written so far and returns an empty vector.
        if (e.data.size() > static_cast<size_t>(INT32_MAX) || !seen.emplace(ResKey{e.type, e.id}, true).second)
            return {};
        PutU32(out, e.type);
        PutU16(out, static_cast<uint16_t>(e.id));
        PutU32(out, static_cast<uint32_t>(e.data.size()));
    }
    // The data follows in a second pass because the whole directory comes first. One entry of 3
    // bytes gives 8 + 10 + 3 = 21 bytes.
    for (const auto& e : entries)
        out.insert(out.end(), e.data.begin(), e.data.end());
    return out;
}

bool DecodeResourceContainer(const uint8_t* bytes, size_t size, std::vector<ResourceEntry>& out)
{
    out.clear();
    if (!bytes || size < kHeaderSize || std::memcmp(bytes, kMagic, 4) != 0 || GetU16(bytes + 4) != kVersion)
        return false;
    size_t count = GetU16(bytes + 6);
    // Dividing what is left, instead of multiplying the count, cannot overflow. A 30-byte image
    // has room for (30 - 8) / 10 = 2 entries, so a count of 3 is refused before the directory is
    // read.
    if ((size - kHeaderSize) / kDirEntrySize < count)
        return false;
    size_t dataPos = kHeaderSize + count * kDirEntrySize;
    std::vector<ResourceEntry> entries(count);
    std::map<ResKey, bool> seen;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* d = bytes + kHeaderSize + i * kDirEntrySize;
        ResourceEntry& e = entries[i];
        e.type = GetU32(d);
        e.id = static_cast<int16_t>(GetU16(d + 4));
        size_t length = GetU32(d + 6);
        // dataPos never exceeds size: the check above covers the directory and this one covers
        // each length. The subtraction therefore cannot wrap, and the assign below stays inside
        // the image.
        if (length > size - dataPos || !seen.emplace(ResKey{e.type, e.id}, true).second)
            return false;
        e.data.assign(bytes + dataPos, bytes + dataPos + length);
        dataPos += length;
    }
    if (dataPos != size)
        return false;
    // Entries are collected locally and handed over only here, so a failure at a later entry does
    // not expose the earlier ones.
    out = std::move(entries);
    return true;
}

std::vector<uint8_t> EncodeStringList(const std::vector<StringListEntry>& entries)
{
    if (entries.size() > UINT16_MAX)
        return {};
    std::vector<uint8_t> out;
    PutU16(out, static_cast<uint16_t>(entries.size()));
    for (const auto& e : entries) {
        // The length is stored in one byte. Repeated ids, unlike in the resource container, are
        // accepted and written in the order given.
        if (e.text.size() > 255)
            return {};
        PutU16(out, e.id);
        out.push_back(static_cast<uint8_t>(e.text.size()));
        out.insert(out.end(), e.text.begin(), e.text.end());
    }
    return out;
}
