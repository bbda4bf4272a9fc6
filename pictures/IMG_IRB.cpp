/*
 * Reads and rewrites the fields of one resource block held in a handle. Readers walk the block
 * with Parse, which hands back fields whose name and data pointers lead into the block itself, so
 * they go stale once the handle is resized or released. Changes mostly run through KeptWithout,
 * which leaves out the fields to be replaced, then InitField for the new one, then Rebuild or
 * Append, which assemble the bytes in separate memory before Store writes them to the handle.
 * SetResolutionFixed can also patch an existing field in place. Failures of memory or size surface
 * as IMG_Exception.
 */
#include "pictures/IMG_IRB.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "foundation/UException.h"

const char PS_type[4] = {'8', 'B', 'I', 'M'};

namespace {

uint16_t BE16(const unsigned char* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t BE32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void PutBE16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

void PutBE32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

bool WritesName(const IMG_IRB& irb, int16_t id)
{
    // Ids 2000 to 2999, the paths and the clipping path, keep their names even when keepAllNames
    // is off; other fields are then written with an empty name. FieldLength and FieldWrite must
    // both ask here, since buffers are sized by the one and filled by the other.
    return irb.keepAllNames || (id >= 2000 && id <= 2999);
}

// 16.16 fixed point, rounded to nearest and held within the format.
int32_t ToFixed(double v)
{
    if (std::isnan(v))
        return 0;
    // The limits are tested in floating point before the cast, because converting an out-of-range
    // double to int32_t is undefined. As an example, 72.5 becomes 4751360.
    double f = std::round(v * 65536.0);
    if (f >= 2147483647.0)
        return INT32_MAX;
    if (f <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(f);
}

double FromFixed(const unsigned char* p)
{
    return static_cast<int32_t>(BE32(p)) / 65536.0;
}

// A length-prefixed name as a C string.
void NameToC(const unsigned char* pascal, char* out, size_t max)
{
    size_t n = pascal ? pascal[0] : 0;
    if (n > max - 1)
        n = max - 1;
    if (n)
        std::memcpy(out, pascal + 1, n);
    out[n] = 0;
}

}  // namespace

IMG_IRB_Field_s& IMG_IRB_Field_s::operator=(const IMG_IRB_Field_s& o)
{
    if (this == &o)
        return *this;
    std::memcpy(type, o.type, sizeof type);
    id = o.id;
    size = o.size;
    data = o.data;
    dataLength = o.dataLength;
    storedLength = o.storedLength;
    nameStorage = o.nameStorage;
    // A copied vector has its own buffer, so a name that pointed into the source's nameStorage
    // must point into the copy's; otherwise it would dangle once the source is gone. Other names,
    // like data, are shared as plain pointers.
    name = !o.nameStorage.empty() && o.name == o.nameStorage.data() ? nameStorage.data() : o.name;
    return *this;
}

// ---- life cycle

IMG_IRB::~IMG_IRB()
{
    DisposeHandle(data);
}

void IMG_IRB::Init()
{
    DisposeHandle(data);
    data = nullptr;
    std::memset(workPathName, 0, sizeof workPathName);
    keepAllNames = true;
}

void IMG_IRB::SetIRBData(char* bytes, unsigned long length)
{
    DisposeHandle(data);
    data = nullptr;
    if (length == 0 || !bytes)
        return;
    if (length > static_cast<unsigned long>(INT32_MAX))
        throw IMG_Exception(kErrNoMemory);
    data = NewHandleFromBytes(bytes, static_cast<int32_t>(length));
    if (!data)
        throw IMG_Exception(kErrNoMemory);
}

char* IMG_IRB::LockData()
{
    return data ? *data : nullptr;
}

void IMG_IRB::UnlockData() {}

unsigned long IMG_IRB::GetDataSize() const
{
    return data ? static_cast<unsigned long>(GetHandleSize(data)) : 0;
}

unsigned char* IMG_IRB::Pin()
{
    char* p = LockData();
    if (!p)
        throw IMG_Exception(kErrNoMemory);
    return reinterpret_cast<unsigned char*>(p);
}

unsigned char* IMG_IRB::PinForReading()
{
    // Callers test data for null beforehand, so for them the throw marks a handle that exists but
    // holds nothing, such as RemoveField leaves after taking out the last field.
    if (GetDataSize() == 0)
        throw IMG_Exception(kErrOutOfRange);
    return Pin();
}

void IMG_IRB::EnsureBlock()
{
    if (data)
        return;
    data = NewHandle(0);
    if (!data)
        throw IMG_Exception(kErrNoMemory);
}

void IMG_IRB::ReleaseBlock()
{
    DisposeHandle(data);
    data = nullptr;
}

// ---- fields

long IMG_IRB::FieldRead(IMG_IRB_Field_s* f, unsigned char** cursor)
{
    unsigned char* start = *cursor;
    unsigned char* p = start;
    std::memcpy(f->type, p, 4);
    p += 4;
    if (std::memcmp(f->type, PS_type, 4) != 0) {
        *cursor = p;
        return 0;
    }
    f->id = static_cast<int16_t>(BE16(p));
    p += 2;
    f->name = p;
    // The length byte and the name together are padded to an even count: an empty name takes 2
    // bytes, three characters take 4, four take 6.
    p += (1 + p[0] + 1) & ~1u;
    f->size = BE32(p);
    p += 4;
    f->data = p;
    f->dataLength = f->size;
    p += f->size + (f->size & 1);
    *cursor = p;
    f->storedLength = static_cast<uint32_t>(p - start);
    return static_cast<long>(p - start);
}

long IMG_IRB::FieldReadCheck(IMG_IRB_Field_s* f, IRBBuffer_t* buf)
{
    unsigned char* p = buf->cursor;
    // Counted in 64 bits because a stored size may reach 4294967295, which would overflow the
    // 32-bit remaining.
    int64_t left = buf->remaining;
    auto take = [&](int64_t n) {
        left -= n;
        return left >= 0;
    };
    if (!take(4))
        return 0;
    std::memcpy(f->type, p, 4);
    if (std::memcmp(f->type, PS_type, 4) != 0)
        return 0;
    if (!take(2))
        return 0;
    f->id = static_cast<int16_t>(BE16(p + 4));
    if (left < 1)
        return 0;
    f->name = p + 6;
    int64_t namePart = (1 + f->name[0] + 1) & ~1;
    if (!take(namePart))
        return 0;
    unsigned char* q = p + 6 + namePart;
    if (!take(4))
        return 0;
    f->size = BE32(q);
    f->data = q + 4;
    f->dataLength = f->size;
    if (!take(int64_t(f->size) + (f->size & 1)))
        return 0;
    // The buffer moves on only here, after each part has been found to fit. A failed call leaves
    // cursor and remaining as they were, though f may be partly filled.
    int64_t total = buf->remaining - left;
    buf->cursor = p + total;
    buf->remaining = static_cast<int32_t>(left);
    f->storedLength = static_cast<uint32_t>(total);
    return static_cast<long>(total);
}

bool IMG_IRB::CheckFields(photoshopIRB_t* irb)
{
    if (!irb || !irb->data || irb->length > static_cast<uint32_t>(INT32_MAX))
        return false;
    IRBBuffer_t buf{irb->data, static_cast<int32_t>(irb->length)};
    // A length of 0 skips the loop and passes, whereas a single stray byte after the last field
    // fails the whole block.
    while (buf.remaining > 0) {
        IMG_IRB_Field_s f;
        if (FieldReadCheck(&f, &buf) == 0)
            return false;
    }
    return true;
}

long IMG_IRB::FieldLength(const IMG_IRB_Field_s* f) const
{
    if (std::memcmp(f->type, PS_type, 4) != 0)
        return 0;
    long namePart = 2;
    if (WritesName(*this, f->id) && f->name && f->name[0])
        namePart = (1 + f->name[0] + 1) & ~1;
    // Signature, id, name, size, data and pad byte: an unnamed field with 16 bytes of data takes 4
    // + 2 + 2 + 4 + 16 + 0 = 28.
    return 4 + 2 + namePart + 4 + static_cast<long>(f->size) + static_cast<long>(f->size & 1);
}

long IMG_IRB::FieldWrite(IMG_IRB_Field_s* f, unsigned char** cursor)
{
    long total = FieldLength(f);
    if (total == 0)
        return 0;
    unsigned char* p = *cursor;
    std::memcpy(p, PS_type, 4);
    PutBE16(p + 4, static_cast<uint16_t>(f->id));
    p += 6;
    if (WritesName(*this, f->id) && f->name && f->name[0]) {
        size_t n = f->name[0];
        std::memcpy(p, f->name, 1 + n);
        p += 1 + n;
        if ((1 + n) & 1)
            *p++ = 0;
    } else {
        *p++ = 0;
        *p++ = 0;
    }
    PutBE32(p, f->size);
    p += 4;
    // Only dataLength bytes exist behind f->data, so copying stops there, and zeros make up the
    // rest of size and the pad byte.
    uint32_t have = f->data ? (f->dataLength < f->size ? f->dataLength : f->size) : 0;
    if (have)
        std::memcpy(p, f->data, have);
    std::memset(p + have, 0, f->size - have + (f->size & 1));
    p += f->size + (f->size & 1);
    *cursor = p;
    return total;
}

void IMG_IRB::InitField(IMG_IRB_Field_s* f, long id, const char* name, const char* bytes, long length)
{
    std::memcpy(f->type, PS_type, 4);
    f->id = static_cast<int16_t>(id);
    size_t n = name ? std::strlen(name) : 0;
    if (n > 255)
        n = 255;
    f->nameStorage.assign(1 + n, 0);
    f->nameStorage[0] = static_cast<unsigned char>(n);
    if (n)
        std::memcpy(f->nameStorage.data() + 1, name, n);
    f->name = f->nameStorage.data();
    if (length < 0)
        length = 0;
    if (length > INT32_MAX - 1)
        throw IMG_Exception(kErrNoMemory);
    // The size is rounded up to even while dataLength keeps the real count: 5 bytes are stored as
    // size 6 with a closing zero, and readers get 6 back. The field borrows bytes, which must stay
    // valid until it has been written.
    f->size = static_cast<uint32_t>(length + (length & 1));
    f->data = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes));
    f->dataLength = static_cast<uint32_t>(length);
    f->storedLength = 0;
}

void IMG_IRB::ReadShortFromBuffer(short* out, const char* p)
{
    *out = static_cast<short>(BE16(reinterpret_cast<const unsigned char*>(p)));
}

void IMG_IRB::ReadLongFromBuffer(long* out, const char* p)
{
    *out = static_cast<int32_t>(BE32(reinterpret_cast<const unsigned char*>(p)));
}

void IMG_IRB::WriteShortInBuffer(short v, char* p)
{
    PutBE16(reinterpret_cast<unsigned char*>(p), static_cast<uint16_t>(v));
}

void IMG_IRB::WriteLongInBuffer(long v, char* p)
{
    PutBE32(reinterpret_cast<unsigned char*>(p), static_cast<uint32_t>(v));
}

// ---- walking and rebuilding

IMG_IRB::Parsed IMG_IRB::Parse(unsigned char* bytes, unsigned long length)
{
    Parsed out;
    if (length > static_cast<unsigned long>(INT32_MAX)) {
        out.malformed = true;
        return out;
    }
    IRBBuffer_t buf{bytes, static_cast<int32_t>(length)};
    while (buf.remaining > 0) {
        IMG_IRB_Field_s f;
        if (FieldReadCheck(&f, &buf) == 0) {
            out.malformed = true;
            break;
        }
        out.fields.push_back(f);
    }
    return out;
}

// The source must not lie inside the block, since resizing the handle may move it before the copy.
// Rebuild and Append therefore pass work memory.
void IMG_IRB::Store(const unsigned char* bytes, size_t length)
{
    if (length > static_cast<size_t>(INT32_MAX))
        throw IMG_Exception(kErrNoMemory);
    if (!data) {
        data = NewHandle(static_cast<int32_t>(length));
        if (!data)
            throw IMG_Exception(kErrNoMemory);
    } else if (SetHandleSize(data, static_cast<int32_t>(length)) != noErr) {
        throw IMG_Exception(kErrNoMemory);
    }
    unsigned char* to = Pin();
    if (length)
        std::memcpy(to, bytes, length);
    UnlockData();
}

void IMG_IRB::Rebuild(const IRBVector<IMG_IRB_Field_s>& kept, const IRBVector<IMG_IRB_Field_s>& added,
                      bool releaseWhenEmpty)
{
    size_t total = 0;
    for (const auto& f : kept)
        total += static_cast<size_t>(FieldLength(&f));
    for (const auto& f : added)
        total += static_cast<size_t>(FieldLength(&f));
    if (total < 1 && releaseWhenEmpty) {
        ReleaseBlock();
        return;
    }
    IRBVector<unsigned char> work(total);
    unsigned char* cursor = work.data();
    for (auto f : kept)
        FieldWrite(&f, &cursor);
    for (auto f : added)
        FieldWrite(&f, &cursor);
    Store(work.data(), static_cast<size_t>(cursor - work.data()));
}

void IMG_IRB::Append(const IMG_IRB_Field_s& field)
{
    IMG_IRB_Field_s f = field;
    size_t old = GetDataSize();
    IRBVector<unsigned char> work(old + static_cast<size_t>(FieldLength(&f)));
    // Existing bytes are carried over unparsed, so their names stay even with keepAllNames off. A
    // walk reaches the new field only if the old bytes are well formed to their end, which the
    // callers check first.
    if (old)
        std::memcpy(work.data(), Pin(), old);
    unsigned char* cursor = work.data() + old;
    FieldWrite(&f, &cursor);
    Store(work.data(), static_cast<size_t>(cursor - work.data()));
}

IMG_IRB::Kept IMG_IRB::KeptWithout(long id1, long id2)
{
    Kept out;
    if (!data)
        return out;
    Parsed parsed = Parse(Pin(), GetDataSize());
    for (const auto& f : parsed.fields) {
        if (f.id == id1 || f.id == id2) {
            if (!out.found)
                NameToC(f.name, out.firstName, sizeof out.firstName);
            out.found = true;
        } else {
            out.fields.push_back(f);
        }
    }
    out.malformed = parsed.malformed;
    return out;
}

// ---- generic field operations

long IMG_IRB::FindField(long id)
{
    if (!data)
        return 0;
    Parsed parsed = Parse(Pin(), GetDataSize());
    UnlockData();
    // The result is the whole stored length, header and padding included, so a match is never 0
    // even when its data is empty.
    for (const auto& f : parsed.fields)
        if (f.id == id)
            return static_cast<long>(f.storedLength);
    return 0;
}

long IMG_IRB::RemoveField(long id)
{
    Kept kept = KeptWithout(id, id);
    // A block that cannot be walked to its end is left as it is.
    if (kept.malformed || !kept.found)
        return 0;
    // Duplicates of the id go too, as kept holds none of them. With false, an emptied block stays
    // as a handle of size 0.
    Rebuild(kept.fields, {}, false);
    return 1;
}

long IMG_IRB::GetField(long id, char* out, long max, bool remove)
{
    if (!data)
        return 0;
    Parsed parsed = Parse(Pin(), GetDataSize());
    const IMG_IRB_Field_s* hit = nullptr;
    for (const auto& f : parsed.fields)
        if (f.id == id) {
            hit = &f;
            break;
        }
    // An absent id counts as success in a block that walks to its end, so 1 can come back with out
    // untouched; 0 here means the walk was cut short.
    if (!hit)
        return parsed.malformed ? 0 : 1;
    // A field that cannot be removed is not handed out as removed.
    if (remove && parsed.malformed)
        return 0;
    // The copy must come before RemoveField, since hit points into the block that is about to be
    // rewritten.
    if (out && max > 0) {
        size_t n = hit->size < static_cast<unsigned long>(max) ? hit->size : static_cast<size_t>(max);
        std::memcpy(out, hit->data, n);
    }
    if (remove)
        RemoveField(id);
    return 1;
}

long IMG_IRB::SetField(long id, char* bytes, long length)
{
    IMG_IRB_Field_s f;
    InitField(&f, id, nullptr, bytes, length);
    Kept kept = KeptWithout(id, id);
    // Fields behind a malformed one could never be found: the field goes
    // in place of that tail, as in the updates.
    if (kept.found || kept.malformed)
        Rebuild(kept.fields, {f}, false);
    else
        Append(f);
    return 1;
}

// ---- IPTC

unsigned long IMG_IRB::ExtractIPTC(char* out, unsigned long max)
{
    if (!data)
        return 0;
    Parsed parsed = Parse(PinForReading(), GetDataSize());
    UnlockData();
    for (const auto& f : parsed.fields)
        if (f.id == kIRBIPTC) {
            // A record larger than max is not copied in part, yet its size is still returned, so a
            // caller can ask with a null out first and then supply enough room.
            if (out && f.size <= max)
                std::memcpy(out, f.data, f.size);
            return f.size;
        }
    return 0;
}

void IMG_IRB::UpdateIPTC(char* bytes, unsigned long length)
{
    bool hasData = bytes && length > 0;
    if (!data && !hasData)
        return;
    if (length > static_cast<unsigned long>(INT32_MAX - 1))
        throw IMG_Exception(kErrNoMemory);
    MadeBlock block(*this);
    Kept kept = KeptWithout(kIRBIPTC, kIRBIPTC);
    IRBVector<IMG_IRB_Field_s> added;
    if (hasData) {
        IMG_IRB_Field_s f;
        InitField(&f, kIRBIPTC, kept.firstName, bytes, static_cast<long>(length));
        added.push_back(f);
    }
    // Without new data, added is empty: the call then removes the record, and the block too when
    // no other field is left.
    Rebuild(kept.fields, added, true);
}

// ---- resolution

int32_t IMG_IRB::GetIRBResolution()
{
    if (!data)
        return -1;
    // The marker lies far outside the 16.16 range of about -32768 to 32768, so a value the
    // overload left untouched can be told from a stored one.
    constexpr float kNone = -1e30f;
    float value = kNone;
    GetIRBResolution(&value);
    return value == kNone ? -1 : static_cast<int32_t>(std::lround(value));
}

void IMG_IRB::GetIRBResolution(float* out)
{
    if (!data)
        return;
    Parsed parsed = Parse(PinForReading(), GetDataSize());
    UnlockData();
    for (const auto& f : parsed.fields)
        if (f.id == kIRBResolution) {
            // A field too short to hold the resolution holds none.
            if (out && f.size >= 4)
                *out = static_cast<float>(FromFixed(f.data));
            return;
        }
}

void IMG_IRB::SetIRBResolution(long dpi)
{
    // The limits are tested before multiplying: 32767 * 65536 = 2147418112 still fits in 32 bits,
    // while 32768 * 65536 does not.
    int32_t v = dpi > 32767 ? INT32_MAX : dpi < -32768 ? INT32_MIN : static_cast<int32_t>(dpi * 65536);
    SetResolutionFixed(v);
}

void IMG_IRB::SetIRBResolution(float dpi)
{
    SetResolutionFixed(ToFixed(dpi));
}

void IMG_IRB::SetResolutionFixed(int32_t value)
{
    MadeBlock block(*this);
    Parsed parsed = Parse(Pin(), GetDataSize());
    for (auto& f : parsed.fields)
        if (f.id == kIRBResolution) {
            if (f.size >= 16) {
                // Both resolutions are set inside the block, as f.data points into it. The size
                // does not change, so nothing is rebuilt, and the values at offsets 6 and 14 keep
                // what they held.
                PutBE32(f.data, static_cast<uint32_t>(value));
                PutBE16(f.data + 4, 1);
                PutBE32(f.data + 8, static_cast<uint32_t>(value));
                PutBE16(f.data + 12, 1);
                UnlockData();
                return;
            }
            break;
        }
    // Appending behind a malformed field would put the new one where no walk reaches it, so the
    // block is left alone.
    if (parsed.malformed)
        return;
    unsigned char bytes[16];
    PutBE32(bytes, static_cast<uint32_t>(value));
    PutBE16(bytes + 4, 1);
    PutBE16(bytes + 6, 2);
    PutBE32(bytes + 8, static_cast<uint32_t>(value));
    PutBE16(bytes + 12, 1);
    PutBE16(bytes + 14, 2);
    IMG_IRB_Field_s f;
    InitField(&f, kIRBResolution, nullptr, reinterpret_cast<char*>(bytes), 16);
    // A resolution field too short to be set in place is replaced.
    if (FindField(kIRBResolution)) {
        Kept kept = KeptWithout(kIRBResolution, kIRBResolution);
        Rebuild(kept.fields, {f}, true);
        return;
    }
    Append(f);
}

// ---- halftone screens

namespace {

constexpr size_t kScreenRecord = 18;

void ReadScreen(const unsigned char* p, int32_t* frequency, int32_t* angle, IRB_ScreenOpt_s* opt)
{
    *frequency = static_cast<int32_t>(BE32(p));
    *angle = static_cast<int32_t>(BE32(p + 6));
    // Both flags are shared by the whole set, so with four records the last one read decides them.
    opt->accurateScreens = p[16];
    opt->defaultScreens = p[17];
}

void WriteScreen(unsigned char* p, int32_t frequency, int32_t angle, short shape, const IRB_ScreenOpt_s* opt)
{
    std::memset(p, 0, kScreenRecord);
    PutBE32(p, static_cast<uint32_t>(frequency));
    PutBE16(p + 4, 1);
    PutBE32(p + 6, static_cast<uint32_t>(angle));
    PutBE16(p + 10, static_cast<uint16_t>(shape));
    p[16] = static_cast<unsigned char>(opt->accurateScreens);
    p[17] = static_cast<unsigned char>(opt->defaultScreens);
}

}  // namespace

bool IMG_IRB::ExtractScreening(IRB_ScreenOpt_s* opt)
{
    if (!opt || !data)
        return false;
    Parsed parsed = Parse(PinForReading(), GetDataSize());
    UnlockData();
    for (const auto& f : parsed.fields) {
        // The first field of either kind in block order decides, and one that is too short ends
        // the search. Four screens need 4 * 18 = 72 bytes.
        if (f.id == kIRBColorScreens) {
            if (f.size < 4 * kScreenRecord)
                return false;
            for (int i = 0; i < 4; ++i)
                ReadScreen(f.data + i * kScreenRecord, &opt->frequency[i], &opt->angle[i], opt);
            return true;
        }
        if (f.id == kIRBGrayScreen) {
            if (f.size < kScreenRecord)
                return false;
            ReadScreen(f.data, &opt->grayFrequency, &opt->grayAngle, opt);
            return true;
        }
    }
    return false;
}

void IMG_IRB::UpdateScreening(IRB_ScreenOpt_s* opt, long screens, short shape)
{
    if (!opt || (screens != 1 && screens != 4))
        return;
    MadeBlock block(*this);
    // Both ids are taken out, so the result holds a gray or a colour field but not both. The name
    // of whichever came first passes to the new field.
    Kept kept = KeptWithout(kIRBGrayScreen, kIRBColorScreens);
    unsigned char bytes[4 * kScreenRecord];
    if (screens == 4)
        for (int i = 0; i < 4; ++i)
            WriteScreen(bytes + i * kScreenRecord, opt->frequency[i], opt->angle[i], shape, opt);
    else
        WriteScreen(bytes, opt->grayFrequency, opt->grayAngle, shape, opt);
    IMG_IRB_Field_s f;
    InitField(&f, screens == 4 ? kIRBColorScreens : kIRBGrayScreen, kept.firstName, reinterpret_cast<char*>(bytes),
              static_cast<long>(screens * kScreenRecord));
    Rebuild(kept.fields, {f}, true);
}
