#pragma once
// A Photoshop image resource block: a sequence of "8BIM" fields (id, padded
// length-prefixed name, size, padded data), all big-endian. IMG_IRB keeps
// one block in a handle and reads and rewrites its fields: paths and the
// clipping path, the IPTC record, the resolution and the halftone screens.

#include <cstdint>
#include <cstddef>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "foundation/UException.h"
#include "platform/os/Handles.h"
#include "pictures/PS_Path.h"

// Work memory of the block's operations. It asks the memory stand-in
// first, so that memory running short can be tried; a refusal throws -2.
template <class T>
struct IRBAllocator {
    using value_type = T;
    IRBAllocator() = default;
    template <class U>
    IRBAllocator(const IRBAllocator<U>&)
    {
    }
    T* allocate(size_t n)
    {
        if (MemoryAllocationFails(n * sizeof(T)))
            throw IMG_Exception(kErrNoMemory);
        try {
            return std::allocator<T>().allocate(n);
        } catch (const std::bad_alloc&) {
            throw IMG_Exception(kErrNoMemory);
        }
    }
    void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }
    friend bool operator==(const IRBAllocator&, const IRBAllocator&) { return true; }
};

template <class T>
using IRBVector = std::vector<T, IRBAllocator<T>>;

class ppClassPS_PathList;

extern const char PS_type[4];

enum : int16_t {
    kIRBResolution = 1005,
    kIRBGrayScreen = 1012,
    kIRBColorScreens = 1013,
    kIRBWorkPath = 1025,
    kIRBIPTC = 1028,
    kIRBFirstPath = 2000,
    kIRBLastPath = 2998,
    kIRBClippingPath = 2999,
};

struct IMG_IRB_Field_s {
    IMG_IRB_Field_s() = default;
    IMG_IRB_Field_s(const IMG_IRB_Field_s& o) { *this = o; }
    // A name kept in the field's own storage follows the copy.
    IMG_IRB_Field_s& operator=(const IMG_IRB_Field_s& o);

    char type[4] = {};
    int16_t id = 0;
    unsigned char* name = nullptr;  // length byte, then the characters
    uint32_t size = 0;
    unsigned char* data = nullptr;
    // The bytes of data that exist; the rest of size is written as zeros.
    uint32_t dataLength = 0;
    // Bytes the field took in the block it was read from.
    uint32_t storedLength = 0;
    // The name InitField made; parsed fields keep theirs in the block.
    IRBVector<unsigned char> nameStorage;
};

struct IRBBuffer_t {
    unsigned char* cursor;
    int32_t remaining;
};

struct photoshopIRB_t {
    uint32_t length;
    uint32_t unused;
    unsigned char* data;
};

// A path point: 8.24 fixed point, vertical first.
struct IMG_IRB_PhotoShop_Point_s {
    int32_t v;
    int32_t h;
};

// One 26-byte path record; a length record keeps its count in pts[0].v.
struct IMG_IRB_PhotoShop_PathRecord_s {
    IMG_IRB_PhotoShop_Point_s pts[3];
    int16_t selector;
};

struct IRB_ScreenOpt_s {
    int16_t defaultScreens;
    int16_t accurateScreens;
    int32_t angle[4];      // 16.16
    int32_t frequency[4];  // 16.16
    int32_t grayAngle;
    int32_t grayFrequency;
};

bool PS_Pt2PhotoShop_Pt(PS_Point_s* p, IMG_IRB_PhotoShop_Point_s* q);
bool PhotoShop_Pt2PS_Point(IMG_IRB_PhotoShop_Point_s* q, PS_Point_s* p);
void PhotoShop_PathRec_Read(IMG_IRB_PhotoShop_PathRecord_s* r, char** cursor);
void PhotoShop_PathRec_Write(IMG_IRB_PhotoShop_PathRecord_s* r, char** cursor);

class IMG_IRB {
public:
    IMG_IRB() { Init(); }
    IMG_IRB(const IMG_IRB&) = delete;
    IMG_IRB& operator=(const IMG_IRB&) = delete;
    ~IMG_IRB();

    void Init();
    void SetIRBData(char* bytes, unsigned long length);
    char* LockData();
    void UnlockData();
    unsigned long GetDataSize() const;

    // One field at the cursor, which moves past it. FieldRead trusts the
    // block (walks here use FieldReadCheck); both return 0 for a field that
    // is not "8BIM" or, checked, does not fit.
    long FieldRead(IMG_IRB_Field_s* f, unsigned char** cursor);
    long FieldReadCheck(IMG_IRB_Field_s* f, IRBBuffer_t* buf);
    bool CheckFields(photoshopIRB_t* irb);
    long FieldWrite(IMG_IRB_Field_s* f, unsigned char** cursor);
    // Bytes that FieldWrite writes for f.
    long FieldLength(const IMG_IRB_Field_s* f) const;
    static void InitField(IMG_IRB_Field_s* f, long id, const char* name, const char* data, long length);

    static void ReadShortFromBuffer(short* out, const char* p);
    static void ReadLongFromBuffer(long* out, const char* p);
    static void WriteShortInBuffer(short v, char* p);
    static void WriteLongInBuffer(long v, char* p);

    long FindField(long id);
    long RemoveField(long id);
    long GetField(long id, char* out, long max, bool remove);
    long SetField(long id, char* data, long length);

    // Paths.
    bool ExtractPathList(ppClassPS_PathList* list);
    void UpdatePathList(ppClassPS_PathList* list);

    // IPTC, resolution, screens.
    unsigned long ExtractIPTC(char* out, unsigned long max);
    void UpdateIPTC(char* data, unsigned long length);
    int32_t GetIRBResolution();
    void GetIRBResolution(float* out);
    void SetIRBResolution(long dpi);
    void SetIRBResolution(float dpi);
    bool ExtractScreening(IRB_ScreenOpt_s* opt);
    void UpdateScreening(IRB_ScreenOpt_s* opt, long screens, short shape);

    Handle data = nullptr;
    char workPathName[101];
    bool keepAllNames = true;

private:
    // The fields of the block in order, up to the first malformed one.
    struct Parsed {
        IRBVector<IMG_IRB_Field_s> fields;
        bool malformed = false;
    };
    Parsed Parse(unsigned char* bytes, unsigned long length);
    // Writes the kept fields, then the added ones, and stores the result;
    // with releaseWhenEmpty an empty result releases the block.
    void Rebuild(const IRBVector<IMG_IRB_Field_s>& kept, const IRBVector<IMG_IRB_Field_s>& added,
                 bool releaseWhenEmpty);
    // The block as it stands followed by f.
    void Append(const IMG_IRB_Field_s& f);
    void Store(const unsigned char* bytes, size_t length);
    // The pinned block; throws -2 when it cannot be pinned.
    unsigned char* Pin();
    // Pin for the resource readers, which also refuse an empty block (-27).
    unsigned char* PinForReading();
    void EnsureBlock();
    // Makes the empty block an update starts from, and releases it again
    // when the update fails.
    class MadeBlock {
    public:
        explicit MadeBlock(IMG_IRB& irb) : fIRB(irb), fMade(!irb.data), fPending(std::uncaught_exceptions())
        {
            irb.EnsureBlock();
        }
        MadeBlock(const MadeBlock&) = delete;
        MadeBlock& operator=(const MadeBlock&) = delete;
        ~MadeBlock()
        {
            if (fMade && std::uncaught_exceptions() > fPending)
                fIRB.ReleaseBlock();
        }

    private:
        IMG_IRB& fIRB;
        bool fMade;
        int fPending;
    };
    void ReleaseBlock();
    // The fields up to the first malformed one, without those of two ids,
    // and the name of the first field of these ids.
    struct Kept {
        IRBVector<IMG_IRB_Field_s> fields;
        bool found = false;
        bool malformed = false;
        char firstName[256] = {};
    };
    Kept KeptWithout(long id1, long id2);
    void SetResolutionFixed(int32_t value);
};
