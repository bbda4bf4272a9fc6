#pragma once
// Host item and document identifiers, and lists of items.

#include <cstddef>
#include <cstdint>
#include <vector>

// A host page item: 32-bit id, -1 invalid, 0 at the end of a spread's chain.
class CV_PageItemRef {
public:
    constexpr CV_PageItemRef() : fID(-1) {}
    constexpr CV_PageItemRef(int32_t id) : fID(id) {}

    constexpr int32_t GetNativeID() const { return fID; }
    constexpr operator long() const { return fID; }
    CV_PageItemRef& operator=(int32_t id)
    {
        fID = id;
        return *this;
    }

private:
    int32_t fID;
};

inline constexpr CV_PageItemRef kInvalidPageItemRef{-1};

// A host document: 16-bit id, -1 none.
class CV_DocumentRef {
public:
    constexpr CV_DocumentRef() : fID(-1) {}
    constexpr CV_DocumentRef(int16_t id) : fID(id) {}

    constexpr int16_t GetNativeID() const { return fID; }
    constexpr operator short() const { return fID; }
    static constexpr bool IsValidID(int16_t id) { return id >= 0; }

private:
    int16_t fID;
};

// Ordered item references; duplicates are kept.
class CV_PageItemRefList {
public:
    CV_PageItemRefList() = default;
    CV_PageItemRefList(const CV_PageItemRefList&) = default;
    CV_PageItemRefList& operator=(const CV_PageItemRefList& other);

    void AddAfterLastItem(CV_PageItemRef ref) { fItems.push_back(ref); }
    int GetNumberOfItems() const { return int(fItems.size()); }
    // Entry i, or null out of range; valid until the list next changes.
    CV_PageItemRef* GetItem(int i);
    const CV_PageItemRef* GetItem(int i) const;
    void RemoveAll() { fItems.clear(); }

private:
    std::vector<CV_PageItemRef> fItems;
};
