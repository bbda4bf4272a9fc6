#pragma once
// Moving a record between a caller's object and a page item's slug, through
// the record's stream form over memory.

#include "jobs/CV_PageItemRef.h"
#include "jobs/XTHost.h"
#include "foundation/UStream.h"
#include "platform/xt/HostServices.h"

#include <cstdint>
#include <cstring>

// Slug collection kinds; only the item's own collection (1) is used.
enum : short {
    kSlugsItemSecond = 0,
    kSlugsItem = 1,
    kSlugsPage = 2,
    kSlugsItemSecondAlt = 3,
    kSlugsDocument = 4,
    kSlugsItemThird = 6,
};

// id 0 stands for the current box (page kind: the page number).
XTSlugCollection GetSlugCollection(long id, short kind);
// The slug's bytes as a handle the caller disposes of, or null.
Handle getslug(long id, short kind, uint32_t slugId);
// The host's set-slug result after its conversion.
int32_t setslug(long id, short kind, uint32_t slugId, Handle data);

// Reads and writes one record type in the slugs of one item.
template <class T>
class DataAccessor {
public:
    DataAccessor() = default;
    explicit DataAccessor(CV_PageItemRef ref) : fItem(ref) {}
    DataAccessor(const DataAccessor&) = delete;
    DataAccessor& operator=(const DataAccessor&) = delete;

    void SetItemRef(CV_PageItemRef ref) { fItem = ref; }
    CV_PageItemRef GetItemRef() const { return fItem; }
    void SetData(const T& record) { fRecord = record; }
    const T& GetData() const { return fRecord; }

    // 0; -8 without a slug (record untouched); else the record's own failure.
    virtual int ReadData(T& record) = 0;
    // Encodes the given record and stores it; the host's result, or the
    // record's failure, or -7 without memory.
    virtual int WriteData(const T& record) = 0;

protected:
    ~DataAccessor() = default;
    int Read(T& record, uint32_t slugId);
    int Write(const T& record, uint32_t slugId, int failure);

    T fRecord;
    CV_PageItemRef fItem;
};

// Hands the bytes of an item's slug to decode as a stream: decode's result,
// or -8 without a slug.
template <class Decode>
int ReadSlug(CV_PageItemRef item, uint32_t slugId, Decode decode)
{
    Handle h = getslug(item.GetNativeID(), kSlugsItem, slugId);
    if (!h)
        return -8;
    int result;
    {
        UBufferStreamRead in(reinterpret_cast<const unsigned char*>(*h), long(GetHandleSize(h)));
        result = decode(in);
    }
    DisposeHandle(h);
    return result;
}

template <class T>
inline int DataAccessor<T>::Read(T& record, uint32_t slugId)
{
    return ReadSlug(fItem, slugId, [&record](UStream& in) { return record.ReadWrite(&in); });
}

template <class T>
inline int DataAccessor<T>::Write(const T& record, uint32_t slugId, int failure)
{
    UBufferStreamWrite out;
    // Writing reads the fields and leaves them as they are.
    int result = const_cast<T&>(record).ReadWrite(&out);
    if (result != 0)
        return result;
    Handle h = NewHandleFromBytes(out.GetBuffer(), int32_t(out.GetLength()));
    if (!h)
        return failure;
    int32_t set = setslug(fItem.GetNativeID(), kSlugsItem, slugId, h);
    DisposeHandle(h);
    return set;
}
