/*
 * Builds each block from two allocations, a record and the bytes it points to, and hands out the
 * address of the record's first field. Resizing may move the bytes but leaves the record where it
 * is, so a Handle stays valid while a pointer copied out of it may not. The failure hook is asked
 * before a block is allocated or resized.
 */
#include "platform/os/Handles.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// The master pointer comes first, so a Handle is the address of the record.
struct MasterRecord {
    Ptr data;
    int32_t size;
};

std::atomic<MemoryFailureHook> gFailureHook{nullptr};

}  // namespace

void SetMemoryFailureHook(MemoryFailureHook hook)
{
    gFailureHook.store(hook);
}

bool MemoryAllocationFails(size_t bytes)
{
    MemoryFailureHook hook = gFailureHook.load();
    return hook && hook(bytes);
}

Handle NewHandle(int32_t size)
{
    if (size < 0 || MemoryAllocationFails(static_cast<size_t>(size)))
        return nullptr;
    auto* rec = static_cast<MasterRecord*>(std::calloc(1, sizeof(MasterRecord)));
    if (!rec)
        return nullptr;
    // One byte more so that an empty block still has an address.
    rec->data = static_cast<Ptr>(std::calloc(static_cast<size_t>(size) + 1, 1));
    if (!rec->data) {
        std::free(rec);
        return nullptr;
    }
    rec->size = size;
    return &rec->data;
}

Handle NewHandleFromBytes(const void* src, int32_t size)
{
    Handle h = NewHandle(size);
    if (h && size > 0)
        std::memcpy(*h, src, static_cast<size_t>(size));
    return h;
}

void DisposeHandle(Handle h)
{
    if (!h)
        return;
    // The cast holds only for handles made by NewHandle, whose address is that of the record.
    auto* rec = reinterpret_cast<MasterRecord*>(h);
    std::free(rec->data);
    std::free(rec);
}

int32_t GetHandleSize(Handle h)
{
    return h ? reinterpret_cast<MasterRecord*>(h)->size : 0;
}

OSErr SetHandleSize(Handle h, int32_t size)
{
    if (!h || size < 0)
        return paramErr;
    auto* rec = reinterpret_cast<MasterRecord*>(h);
    if (MemoryAllocationFails(static_cast<size_t>(size)))
        return memFullErr;
    auto* grown = static_cast<Ptr>(std::realloc(rec->data, static_cast<size_t>(size) + 1));
    if (!grown)
        return memFullErr;
    // Growing from 4 to 10 clears 7 bytes, offsets 4 to 10: the six new ones and the spare byte.
    if (size > rec->size)
        std::memset(grown + rec->size, 0, static_cast<size_t>(size - rec->size) + 1);
    rec->data = grown;
    rec->size = size;
    return noErr;
}
