/*
 * Links heap-allocated elements from first to last and keeps a cursor beside them, made of current
 * and currentIndex, which have to change together. Lookups and steps that find an element leave
 * the cursor on it, so even a plain read changes the list's state and the starting point of the
 * next indexed access. Deletion relinks the neighbours, frees the element and, if the cursor stood
 * on it, moves the cursor to one that remains. Elements are never moved, so a pointer to one stays
 * valid until that element is deleted.
 */
#pragma once
// A doubly linked list with a cursor: access by index starts from the front,
// the back or the cursor, whichever is nearest. Values are held by copy; the
// list never destroys what a value points to.

#include <cstdint>
#include <cstdlib>

#include "foundation/UException.h"

// Called on the copy that an append keeps; a value type overloads it to
// bound what it copies (PathInfo terminates its name).
template <class T>
void ListValueAppended(T&)
{
}

template <class T>
struct UElementNew {
    T value;
    UElementNew* next = nullptr;
    UElementNew* prev = nullptr;
};

template <class T>
class UTemplateListNew {
public:
    using Element = UElementNew<T>;

    UTemplateListNew() = default;
    // Two lists sharing the same elements would each delete them, so copying is ruled out.
    UTemplateListNew(const UTemplateListNew&) = delete;
    UTemplateListNew& operator=(const UTemplateListNew&) = delete;

    virtual ~UTemplateListNew()
    {
        DeleteItemsFrom(0);
        current = nullptr;
        currentIndex = -1;
        flag1 = 0;
        spareIndex = -1;
    }

    void AddAfterLastItem(T value)
    {
        Element* e = new Element{value, nullptr, nullptr};
        // The hook gets the stored copy, not the caller's value, so what it changes is what the
        // list keeps.
        ListValueAppended(e->value);
        if (last) {
            last->next = e;
            e->prev = last;
        } else {
            first = e;
        }
        last = e;
        ++count;
        flag1 = 0;
    }

    // Sets the pointer alone; the caller has to bring currentIndex into line, as GetQueue does.
    void SetCurrentElement(Element* e)
    {
        if (!e)
            throw IMG_Exception(kErrNoMemory);
        current = e;
    }

    Element* GetFirst()
    {
        if (!first)
            return nullptr;
        current = first;
        currentIndex = 0;
        return first;
    }

    Element* GetLast()
    {
        // An empty list gives null here, whereas GetQueue would throw through SetCurrentElement.
        if (!last)
            return nullptr;
        return GetQueue();
    }

    Element* GetQueue()
    {
        SetCurrentElement(last);
        currentIndex = static_cast<int32_t>(count) - 1;
        return last;
    }

    Element* ReadNext(Element* e) { return Step(e ? e->next : nullptr, +1); }
    Element* ReadPrev(Element* e) { return Step(e ? e->prev : nullptr, -1); }

    // Counts afresh from the front, which also repairs currentIndex. A match leaves the cursor on
    // e; a failed search returns -1 and leaves it on the last element.
    int32_t GetIndex(Element* e)
    {
        if (!first)
            return -1;
        Element* c = GetFirst();
        while (c) {
            if (c == e)
                return currentIndex;
            c = ReadNext(c);
        }
        return -1;
    }

    Element* GetElement(int32_t i)
    {
        if (i < 0 || i > static_cast<int32_t>(count) - 1)
            return nullptr;
        if (i == 0)
            return GetFirst();
        if (i == static_cast<int32_t>(count) - 1)
            return GetLast();
        if (!current || currentIndex < 0) {
            GetFirst();
            if (!current || currentIndex < 0)
                return nullptr;
        }
        // Compares the distance from the cursor with that from each end. With 10 elements and the
        // cursor at 7, index 2 is 5 steps from the cursor but 2 from the front, so the walk starts
        // at the front. With the cursor at 3, index 8 is 5 steps away but 1 from the back, so it
        // starts there.
        int32_t d = i > currentIndex ? i - currentIndex : currentIndex - i;
        Element* e;
        if (d > i) {
            current = first;
            currentIndex = 0;
            e = first;
            for (int32_t k = 0; k < i && e; ++k)
                e = ReadNext(e);
        } else if (d <= static_cast<int32_t>(count) - i) {
            e = current;
            if (i > currentIndex)
                for (int32_t k = 0; k < d && e; ++k)
                    e = ReadNext(e);
            else
                for (int32_t k = 0; k < d && e; ++k)
                    e = ReadPrev(e);
        } else {
            e = GetQueue();
            for (int32_t k = 0; k < static_cast<int32_t>(count) - 1 - i && e; ++k)
                e = ReadPrev(e);
        }
        return e;
    }

    void DeleteItem(Element* e)
    {
        if (count > 1) {
            if (!e)
                return;
            Element* cursorAfter = nullptr;
            if (e == last) {
                last = e->prev;
                last->next = nullptr;
                cursorAfter = last;
            } else if (e != first) {
                e->prev->next = e->next;
                e->next->prev = e->prev;
                cursorAfter = e->next;
            } else {
                first = e->next;
                first->prev = nullptr;
                cursorAfter = first;
            }
            --count;
            // A cursor on the deleted element passes to its successor, or to the new last element
            // when the tail went.
            if (current == e)
                current = cursorAfter;
            e->next = e->prev = nullptr;
            delete e;
            // Elements behind the deleted one move down by one, so the cursor's index is counted
            // again: a cursor at 3 becomes 2 once index 1 is gone.
            if (current) {
                int32_t saved = currentIndex;
                int32_t index = GetIndex(current);
                currentIndex = (index >= 0 && index <= static_cast<int32_t>(count) - 1) ? index : saved;
            }
        } else {
            Element* only = count == 1 ? first : nullptr;
            first = last = current = nullptr;
            count = 0;
            currentIndex = -1;
            if (only && e)
                delete only;
        }
    }

    void DeleteItemAtIndex(int32_t i)
    {
        if (Element* e = GetElement(i))
            DeleteItem(e);
    }

    // Deletes the element at index i and every one after it, in one pass
    // from the back; the cursor ends on the new last element (none when the
    // list is left empty), as deleting the last element each time leaves it.
    void DeleteItemsFrom(int32_t i)
    {
        if (i < 0)
            i = 0;
        // Nothing to delete at or past the end; the cursor stays where it was.
        if (static_cast<uint32_t>(i) >= count)
            return;
        // With 5 elements and i = 2, the elements at 4, 3 and 2 go in that order, and the cursor
        // ends at index 1.
        while (count > static_cast<uint32_t>(i)) {
            Element* e = last;
            last = e->prev;
            if (last)
                last->next = nullptr;
            else
                first = nullptr;
            delete e;
            --count;
        }
        current = last;
        currentIndex = static_cast<int32_t>(count) - 1;
    }

    uint32_t GetCount() const { return count; }
    Element* GetCurrent() const { return current; }
    int32_t GetCurrentIndex() const { return currentIndex; }

    // Not used by the list itself: an owner's index.
    int32_t spareIndex = -1;

protected:
    // The index is shifted by delta, not looked up, so it is right only if the step began at the
    // cursor. A null target leaves the cursor alone, so a loop that runs off the end keeps it on
    // the last element.
    Element* Step(Element* to, int32_t delta)
    {
        if (!to)
            return nullptr;
        current = to;
        int32_t index = currentIndex + delta;
        if (index >= 0 && index <= static_cast<int32_t>(count) - 1)
            currentIndex = index;
        return to;
    }

    Element* first = nullptr;
    Element* last = nullptr;
    uint32_t count = 0;
    Element* current = nullptr;
    int32_t currentIndex = -1;

public:
    unsigned char flag1 = 0;
    unsigned char flag2 = 0;
};
