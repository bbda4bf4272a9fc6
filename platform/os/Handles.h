#pragma once
// Relocatable memory blocks ("handles"): a pointer to a master pointer that
// points to the block's bytes. The block size is kept beside the master
// pointer, so a handle alone answers its size.

#include "platform/os/OSTypes.h"

#include <cstddef>
#include <cstdint>

using Ptr = char*;
using Handle = Ptr*;

// A new block of `size` bytes (zero-filled), or null when size is negative or
// no memory is left.
Handle NewHandle(int32_t size);
// A new block holding a copy of `size` bytes from `src`.
Handle NewHandleFromBytes(const void* src, int32_t size);
// Frees the block and its master pointer; null is ignored.
void DisposeHandle(Handle h);
// The block's size in bytes; 0 for null.
int32_t GetHandleSize(Handle h);
// Resizes the block, keeping its first bytes and zero-filling the new ones;
// paramErr for a null handle or a negative size, memFullErr when no memory
// is left (the block is then unchanged).
OSErr SetHandleSize(Handle h, int32_t size);

// Allocation failures for tests: the hook is asked before every block
// allocation (NewHandle, SetHandleSize) and before any other allocation
// that asks MemoryAllocationFails, with the bytes wanted; when it answers
// true the allocation fails as when no memory is left. Null (the default)
// fails none.
using MemoryFailureHook = bool (*)(size_t bytes);
void SetMemoryFailureHook(MemoryFailureHook hook);
bool MemoryAllocationFails(size_t bytes);
