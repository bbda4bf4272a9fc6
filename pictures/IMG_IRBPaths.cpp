// Path resources of an image resource block and the path list: saved paths
// (2000 to 2998), the work path (1025) and the clipping path (2999).

#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "foundation/UException.h"
#include "pictures/IMG_IRB.h"
#include "pictures/ppClassPS_PathList.h"

namespace {

// Two selector bytes and three points of two 4-byte numbers: 2 + 3 * 8 = 26.
constexpr size_t kRecordSize = 26;

enum : int16_t {
    kClosedLength = 0,
    kClosedLinked = 1,
    kClosedUnlinked = 2,
    kOpenLength = 3,
    kOpenLinked = 4,
    kOpenUnlinked = 5,
    kFillRule = 6,
};

int32_t BE32(const unsigned char* p)
{
    return static_cast<int32_t>((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
}

void PutBE32(unsigned char* p, int32_t value)
{
    auto v = static_cast<uint32_t>(value);
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

bool IsPathId(int16_t id)
{
    return id == kIRBWorkPath || (id >= kIRBFirstPath && id <= kIRBLastPath);
}

bool IsKnot(int16_t s)
{
    return s == kClosedLinked || s == kClosedUnlinked || s == kOpenLinked || s == kOpenUnlinked;
}

// A length-prefixed name of which `available` bytes exist, as a C string.
void PascalToC(const unsigned char* pascal, size_t available, char* out, size_t max)
{
    // The length byte is capped twice, by the bytes present and by the room in out, which keeps
    // one byte for the terminator. With a length of 200, 151 bytes available and max 101, n falls
    // to 150 and then to 100. max must be at least 1.
    size_t n = available > 0 ? pascal[0] : 0;
    if (n > available - 1)
        n = available - 1;
    if (n > max - 1)
        n = max - 1;
    if (n)
        std::memcpy(out, pascal + 1, n);
    out[n] = 0;
}

// The curves of a subpath, in order, with their points.
template <class F>
void ForEachDrawnCurve(ppClassPS_Path* p, F f)
{
    // The walk ends at a null link or back at first, so chains and rings both work. Curves with
    // fewer than three points are passed over, because the writer takes point 1 and the last but
    // one as handles.
    for (ppClassPS_Curve* c = p->first; c;) {
        ppClassPS_Curve* n = c->next;
        if (c->firstPoint() && c->getNumPts() >= 3)
            f(c);
        if (n == p->first)
            break;
        c = n;
    }
}

int32_t DrawnCurves(ppClassPS_Path* p)
{
    int32_t n = 0;
    ForEachDrawnCurve(p, [&](ppClassPS_Curve*) { ++n; });
    return n;
}

bool HasCurves(ppClassPS_Path* path)
{
    for (ppClassPS_Path* p = path; p; p = p->next)
        if (DrawnCurves(p) > 0)
            return true;
    return false;
}

// Reads one path resource into the list.
class PathReader {
public:
    PathReader(ppClassPS_PathList* list, const char* name) : fList(list), fName(name) {}

    void Record(const IMG_IRB_PhotoShop_PathRecord_s& r)
    {
        if (IsKnot(r.selector))
            Knot(r);
        else if (r.selector == kClosedLength || r.selector == kOpenLength)
            Length(r);
    }

    // Each subpath is finished by its own kind.
    void Finish()
    {
        if (!fSub)
            return;
        // fCurve still lacks its end when the records stop. A closed subpath takes it from the
        // first knot: three knots give three curves linked in a ring. An open one has no further
        // knot, so the unfinished curve is unlinked and deleted: three knots give two curves.
        if (fCurve) {
            if (fClosed) {
                fCurve->points[2] = fFirstPre;
                fCurve->points[3] = fFirstAnchor;
                fCurve->next = fSub->first;
                fSub->first->prev = fCurve;
            } else {
                ppClassPS_Curve* before = fCurve->prev;
                if (before)
                    before->next = nullptr;
                else
                    fSub->first = nullptr;
                fCurve->prev = nullptr;
                fCurve->ownsNext = false;
                delete fCurve;
            }
        }
        // Cleared so that the next subpath's first knot starts a new chain instead of joining this
        // one.
        fCurve = nullptr;
        fSub->getlastCrv();
    }

private:
    static PS_Point_s Point(const IMG_IRB_PhotoShop_Point_s& q)
    {
        PS_Point_s p{0, 0};
        IMG_IRB_PhotoShop_Point_s copy = q;
        PhotoShop_Pt2PS_Point(&copy, &p);
        return p;
    }

    void Knot(const IMG_IRB_PhotoShop_PathRecord_s& r)
    {
        // A knot before any subpath has nothing to join.
        if (!fSub)
            return;
        // A knot both ends a curve and starts one. Its entering handle and anchor complete the
        // curve before it; its anchor and leaving handle open a new cubic whose points 2 and 3
        // wait for the next knot or for Finish.
        auto* c = new (std::nothrow) ppClassPS_Bezier(3);
        if (!c || !c->points) {
            delete c;
            throw IMG_Exception(kErrNoMemory);
        }
        PS_Point_s pre = Point(r.pts[0]), anchor = Point(r.pts[1]), leave = Point(r.pts[2]);
        if (fCurve) {
            fCurve->next = c;
            c->prev = fCurve;
            fCurve->points[2] = pre;
            fCurve->points[3] = anchor;
        } else {
            fSub->first = c;
            fFirstPre = pre;
            fFirstAnchor = anchor;
        }
        c->points[0] = anchor;
        c->points[1] = leave;
        fCurve = c;
    }

    void Length(const IMG_IRB_PhotoShop_PathRecord_s& r)
    {
        // A count of zero opens no subpath. Other counts are not compared with the knots that
        // follow; the next counted length record or the final Finish ends the subpath.
        if (r.pts[0].v == 0)
            return;
        // Must run before fClosed changes, since it completes the previous subpath by that
        // subpath's kind.
        Finish();
        if (!fSub) {
            // The list gets its path with the first counted subpath, so a resource without one
            // adds nothing; further subpaths are chained to it through next.
            fSub = fList->CreatePath(fName, static_cast<ppClassPS_Path*>(nullptr), true);
        } else {
            auto* n = new (std::nothrow) ppClassPS_Path(static_cast<ppClassPS_Curve*>(nullptr));
            if (!n)
                throw IMG_Exception(kErrNoMemory);
            n->recurse = 0;
            fSub->next = n;
            fSub = n;
        }
        fClosed = r.selector == kClosedLength;
    }

    ppClassPS_PathList* fList;
    const char* fName;
    ppClassPS_Path* fSub = nullptr;
    ppClassPS_Bezier* fCurve = nullptr;
    bool fClosed = false;
    PS_Point_s fFirstPre{0, 0};
    PS_Point_s fFirstAnchor{0, 0};
};

// Writes the records of one path.
class PathWriter {
public:
    IRBVector<unsigned char> bytes;

    void Path(ppClassPS_Path* path)
    {
        fRec = {};
        fRec.selector = kFillRule;
        Put();
        for (ppClassPS_Path* p = path; p; p = p->next)
            Subpath(p);
    }

private:
    void Put()
    {
        bytes.resize(bytes.size() + kRecordSize);
        // Taken after the resize, which may move the storage.
        char* cursor = reinterpret_cast<char*>(bytes.data() + bytes.size() - kRecordSize);
        PhotoShop_PathRec_Write(&fRec, &cursor);
    }

    void Knot(int16_t selector, PS_Point_s* pre, PS_Point_s* anchor, PS_Point_s* leave)
    {
        // A point the format cannot hold is never written as another one.
        if (!PS_Pt2PhotoShop_Pt(pre, &fRec.pts[0]) || !PS_Pt2PhotoShop_Pt(anchor, &fRec.pts[1]) ||
            !PS_Pt2PhotoShop_Pt(leave, &fRec.pts[2]))
            throw IMG_Exception(kErrOutOfRange);
        fRec.selector = selector;
        Put();
    }

    void Subpath(ppClassPS_Path* p)
    {
        int32_t count = DrawnCurves(p);
        if (count == 0)
            return;
        bool closed = p->IsClosed();
        // The knot count is 16 bits: a longer subpath would be read back
        // joined to its neighbour.
        if ((closed ? count : count + 1) > UINT16_MAX)
            throw IMG_Exception(kErrOutOfRange);
        fRec = {};
        fRec.selector = closed ? kClosedLength : kOpenLength;
        // A ring has as many knots as curves, an open chain one more: three curves give 3 knots
        // closed and 4 open.
        fRec.pts[0].v = closed ? count : count + 1;
        Put();
        fRec = {};
        ppClassPS_Curve* firstCurve = nullptr;
        ppClassPS_Curve* lastCurve = nullptr;
        ForEachDrawnCurve(p, [&](ppClassPS_Curve* c) {
            if (!firstCurve)
                firstCurve = c;
            lastCurve = c;
        });
        // The first knot's entering handle comes from the last curve of a ring. An open start has
        // none, so the leaving handle is stored in both places.
        PS_Point_s pre = closed ? *In(lastCurve) : *firstCurve->getPoint(1);
        int16_t selector = 0;
        ForEachDrawnCurve(p, [&](ppClassPS_Curve* c) {
            PS_Point_s* anchor = c->firstPoint();
            PS_Point_s* leave = c->getPoint(1);
            bool linked = PS_Point_Aligned(&pre, anchor, leave);
            selector = closed ? (linked ? kClosedLinked : kClosedUnlinked) : (linked ? kOpenLinked : kOpenUnlinked);
            Knot(selector, &pre, anchor, leave);
            // Carried into the next knot: the handle that enters this curve's end belongs to the
            // anchor the next curve starts from.
            pre = *In(c);
        });
        // The end of an open chain starts no curve that would write it. It repeats its entering
        // handle as the leaving one and keeps the selector of the knot before it.
        if (!closed)
            Knot(selector, &pre, lastCurve->lastPoint(), In(lastCurve));
    }

    // The control point that enters the curve's end point.
    static PS_Point_s* In(ppClassPS_Curve* c) { return c->getPoint(c->getNumPts() - 2); }

    IMG_IRB_PhotoShop_PathRecord_s fRec{};
};

}  // namespace

bool PS_Pt2PhotoShop_Pt(PS_Point_s* p, IMG_IRB_PhotoShop_Point_s* q)
{
    if (!p || !q)
        return false;
    // NaN fails both comparisons and is refused too. Within this range the scaled value stays
    // within 2^28 in size, which fits 32 bits.
    auto ok = [](double v) { return v >= -16.0 && v < 16.0; };
    if (!ok(p->x) || !ok(p->y))
        return false;
    // The integer part in the top byte and the fraction below it, taken in
    // one step: v - floor(v) rounds up to 1 for values just below zero.
    auto fixed = [](double v) { return static_cast<int32_t>(std::floor(v * 16777216.0)); };
    // -0.25 becomes -4194304, or FF C0 00 00: a top byte of -1 and a fraction of 0.75. The
    // vertical number holds y, the horizontal one x.
    q->v = fixed(p->y);
    q->h = fixed(p->x);
    return true;
}

bool PhotoShop_Pt2PS_Point(IMG_IRB_PhotoShop_Point_s* q, PS_Point_s* p)
{
    if (!q || !p)
        return false;
    // Dividing a 32-bit integer by a power of two is exact in a double, so a point within the
    // writer's range goes back to the same bytes.
    p->y = q->v / 16777216.0;
    p->x = q->h / 16777216.0;
    return true;
}

// Needs 26 readable bytes at the cursor and moves it past them whatever the selector, so an
// unknown record is stepped over. Points lie vertical first: the third point has v at byte 18 and
// h at byte 22.
void PhotoShop_PathRec_Read(IMG_IRB_PhotoShop_PathRecord_s* r, char** cursor)
{
    auto* p = reinterpret_cast<unsigned char*>(*cursor);
    *r = {};
    r->selector = static_cast<int16_t>((p[0] << 8) | p[1]);
    if (IsKnot(r->selector)) {
        for (int i = 0; i < 3; ++i) {
            r->pts[i].v = BE32(p + 2 + 8 * i);
            r->pts[i].h = BE32(p + 6 + 8 * i);
        }
    } else if (r->selector == kClosedLength || r->selector == kOpenLength) {
        r->pts[0].v = static_cast<int16_t>((p[2] << 8) | p[3]);
    }
    *cursor += kRecordSize;
}

void PhotoShop_PathRec_Write(IMG_IRB_PhotoShop_PathRecord_s* r, char** cursor)
{
    auto* p = reinterpret_cast<unsigned char*>(*cursor);
    std::memset(p, 0, kRecordSize);
    p[0] = static_cast<unsigned char>(static_cast<uint16_t>(r->selector) >> 8);
    p[1] = static_cast<unsigned char>(r->selector);
    if (IsKnot(r->selector)) {
        for (int i = 0; i < 3; ++i) {
            PutBE32(p + 2 + 8 * i, r->pts[i].v);
            PutBE32(p + 6 + 8 * i, r->pts[i].h);
        }
    } else if (r->selector == kClosedLength || r->selector == kOpenLength) {
        auto count = static_cast<uint16_t>(r->pts[0].v);
        p[2] = static_cast<unsigned char>(count >> 8);
        p[3] = static_cast<unsigned char>(count);
    }
    *cursor += kRecordSize;
}

// Adds the block's paths to list in field order and returns whether a path resource was read. The
// clipping name is only noted on the way, as its resource may come before the path it names.
bool IMG_IRB::ExtractPathList(ppClassPS_PathList* list)
try {
    if (!data || !list)
        return false;
    char clip[101] = {};
    Parsed parsed = Parse(Pin(), GetDataSize());
    bool read = false;
    for (const auto& f : parsed.fields) {
        if (f.id == kIRBClippingPath) {
            if (f.size < 1)
                continue;
            PascalToC(f.data, f.size, clip, sizeof clip);
            size_t n = f.data[0];
            // The flatness follows the name's characters.
            if (f.size >= n + 5)
                list->flatness = static_cast<float>(BE32(f.data + 1 + n) / 65536.0);
        } else if (IsPathId(f.id) && list->GetCount() < INT16_MAX) {
            // Path indices are 16-bit: resources beyond that are not read.
            char name[101];
            if (f.id == kIRBWorkPath) {
                std::memcpy(name, workPathName, sizeof name);
                name[100] = 0;
            } else {
                PascalToC(f.name, 1u + f.name[0], name, sizeof name);
            }
            PathReader reader(list, name);
            char* cursor = reinterpret_cast<char*>(f.data);
            // Whole records only: 60 bytes give two records and the 8 left over are ignored.
            for (uint32_t i = 0; i < f.size / kRecordSize; ++i) {
                IMG_IRB_PhotoShop_PathRecord_s r;
                PhotoShop_PathRec_Read(&r, &cursor);
                reader.Record(r);
            }
            reader.Finish();
            read = true;
        }
    }
    UnlockData();
    // A malformed block keeps the paths read so far but skips the choice of current and clipping
    // path below.
    if (parsed.malformed)
        return read;
    list->SetCurrentPath(1);
    if (clip[0]) {
        list->SetClippingPathByName(clip);
        list->SetCurrentPathByName(clip);
    }
    return read;
} catch (const std::bad_alloc&) {
    // The path list's own allocations.
    throw IMG_Exception(kErrNoMemory);
}

void IMG_IRB::UpdatePathList(ppClassPS_PathList* list)
{
    if (!list)
        return;
    MadeBlock block(*this);
    // Every path is written before the block changes: a path the format
    // cannot hold (-27) or memory running short (-2) leaves it as it was.
    IRBVector<IMG_IRB_Field_s> added;
    // InitField is handed raw pointers into these buffers. A deque does not move its elements as
    // it grows at the end, and the buffers must live until Rebuild has run.
    std::deque<IRBVector<unsigned char>, IRBAllocator<IRBVector<unsigned char>>> buffers;
    Kept kept;
    Parsed parsed = Parse(Pin(), GetDataSize());
    for (const auto& f : parsed.fields)
        if (!IsPathId(f.id) && f.id != kIRBClippingPath)
            kept.fields.push_back(f);
    // Paths without curves are not written; the saved paths are numbered
    // as they are written.
    char clipName[101] = {};
    bool clipped = false;
    int16_t id = kIRBFirstPath;
    for (short i = 0; i < list->GetCount() && id <= kIRBLastPath; ++i) {
        ppClassPS_Path* path = list->GetPath(i);
        if (!HasCurves(path))
            continue;
        PathWriter writer;
        writer.Path(path);
        buffers.push_back(std::move(writer.bytes));
        char name[101];
        list->GetPathName(i, name, sizeof name);
        IMG_IRB_Field_s f;
        InitField(&f, id++, name, reinterpret_cast<char*>(buffers.back().data()),
                  static_cast<long>(buffers.back().size()));
        added.push_back(f);
        // Reached only for written paths: when the clipping path has no curves, no clipping
        // resource is added.
        if (i == list->clippingPath) {
            std::memcpy(clipName, name, sizeof clipName);
            clipped = true;
        }
    }
    if (clipped) {
        size_t n = std::strlen(clipName);
        IRBVector<unsigned char> clip(1 + n + 4 + 1);
        clip[0] = static_cast<unsigned char>(n);
        std::memcpy(clip.data() + 1, clipName, n);
        // A flatness of -1 is stored as 0; others are scaled by 65536, so 0.5 becomes 32768. The
        // limits are tested before the cast because converting a double outside the int32_t range
        // is undefined.
        double flatness = list->flatness == -1.0f ? 0.0 : std::round(list->flatness * 65536.0);
        PutBE32(clip.data() + 1 + n,
                flatness >= 2147483647.0        ? INT32_MAX
                    : flatness <= -2147483648.0 ? INT32_MIN
                                                : static_cast<int32_t>(flatness));
        clip[5 + n] = 1;
        buffers.push_back(std::move(clip));
        IMG_IRB_Field_s f;
        InitField(&f, kIRBClippingPath, nullptr, reinterpret_cast<char*>(buffers.back().data()),
                  static_cast<long>(buffers.back().size()));
        // The stated size is the data's own; the pad byte follows it.
        f.size = static_cast<uint32_t>(buffers.back().size());
        added.push_back(f);
    }
    Rebuild(kept.fields, added, true);
}
