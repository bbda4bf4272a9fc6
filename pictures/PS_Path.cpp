/*
 * Evaluates, copies, reverses, joins and transforms picture paths made of Bezier curves. The
 * curves of a subpath form a doubly linked chain, open or bent into a ring, and subpaths follow
 * each other through next, which the transforms and the destructor take only while recurse is set.
 * A path deletes its curves one at a time, and last is a cache that getlastCrv renews after the
 * links change. Point allocation gives null on failure, so a curve can exist without points.
 * Transforms work on coordinates that are fractions of the picture size.
 */
#include "pictures/PS_Path.h"

#include <cmath>
#include <new>

namespace {

constexpr double kTiny = 1e-15;
constexpr double kPi = 3.141592654;

bool Same(const PS_Point_s* a, const PS_Point_s* b)
{
    return std::fabs(a->x - b->x) <= kTiny && std::fabs(a->y - b->y) <= kTiny;
}

PS_Point_s* NewPoints(int32_t n)
{
    return new (std::nothrow) PS_Point_s[static_cast<size_t>(n)]();
}

// The curves of a subpath: from first until a null link or back to first.
template <class F>
void ForEachCurve(ppClassPS_Curve* first, F f)
{
    for (ppClassPS_Curve* c = first; c;) {
        ppClassPS_Curve* n = c->next;
        f(c);
        if (n == first)
            break;
        c = n;
    }
}

}  // namespace

void PS_PointXform(double (&m)[6], PS_Point_s& p)
{
    double x = p.x, y = p.y;
    p.x = m[0] * x + m[1] * y + m[4];
    p.y = m[2] * x + m[3] * y + m[5];
}

void PS_MatrixMult(double (&a)[6], double (&b)[6])
{
    double r[6] = {
        a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
        a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5],
    };
    for (int i = 0; i < 6; ++i)
        a[i] = r[i];
}

bool PS_Point_Aligned(PS_Point_s* p0, PS_Point_s* p1, PS_Point_s* p2)
{
    double dx1 = p1->x - p0->x, dy1 = p1->y - p0->y;
    double dx2 = p2->x - p1->x, dy2 = p2->y - p1->y;
    // A zero or axis-parallel step answers false before the cross product is tried. Otherwise
    // steps (0.1, 0.2) and (0.2, 0.4) give 0.1 * 0.4 - 0.2 * 0.2 = 0 and count as aligned.
    if (std::fabs(dx1) < kTiny || std::fabs(dy1) < kTiny || std::fabs(dx2) < kTiny || std::fabs(dy2) < kTiny)
        return false;
    return std::fabs(dx1 * dy2 - dy1 * dx2) < 1e-5;
}

// ---- curves

ppClassPS_Curve::~ppClassPS_Curve()
{
    // ownsNext makes the deletion run on through the chain. A path clears it first, because a ring
    // would lead back to a curve already being deleted.
    if (ownsNext && next)
        delete next;
    next = nullptr;
    prev = nullptr;
}

ppClassPS_Bezier::ppClassPS_Bezier(int n)
{
    // Degree n needs n + 1 points. Memory running short leaves points or work null without
    // throwing, so callers test points.
    if (n > 1) {
        points = NewPoints(n + 1);
        work = points ? NewPoints(n + 1) : nullptr;
        degree = n;
    }
}

ppClassPS_Bezier::ppClassPS_Bezier(ppClassPS_Bezier* src) : degree(src->degree)
{
    if (degree > 1 && src->points) {
        points = NewPoints(degree + 1);
        work = points ? NewPoints(degree + 1) : nullptr;
        if (points)
            for (int32_t i = 0; i <= degree; ++i)
                points[i] = src->points[i];
    }
}

ppClassPS_Bezier& ppClassPS_Bezier::operator=(const ppClassPS_Bezier& src)
{
    if (this == &src)
        return *this;
    ownsNext = src.ownsNext;
    if (degree != src.degree) {
        delete[] points;
        delete[] work;
        degree = src.degree;
        points = degree > 1 ? NewPoints(degree + 1) : nullptr;
        work = degree > 1 ? NewPoints(degree + 1) : nullptr;
    }
    for (int32_t i = 0; i <= degree; ++i) {
        if (points && src.points)
            points[i] = src.points[i];
        if (work && src.work)
            work[i] = src.work[i];
    }
    return *this;
}

ppClassPS_Bezier::~ppClassPS_Bezier()
{
    delete[] points;
    delete[] work;
}

ppClassPS_Curve* ppClassPS_Bezier::clone()
{
    return new (std::nothrow) ppClassPS_Bezier(this);
}

PS_Point_s ppClassPS_Bezier::eval(double t, int)
{
    if (!points || !work)
        return PS_Point_s{0, 0};
    // De Casteljau's method: neighbours are blended until one point is left. With x values 0, 0,
    // 1, 1 and t = 0.5 the rounds give 0, 0.5, 1, then 0.25, 0.75, then 0.5. The scratch array
    // belongs to the curve, so two evaluations of one curve must not overlap.
    for (int32_t i = degree; i >= 0; --i)
        work[i] = points[i];
    for (int32_t r = degree; r >= 1; --r)
        for (int32_t i = 0; i < r; ++i) {
            work[i].x = (1 - t) * work[i].x + t * work[i + 1].x;
            work[i].y = (1 - t) * work[i].y + t * work[i + 1].y;
        }
    return work[0];
}

double ppClassPS_Bezier::minStep(double tolerance)
{
    // Meant for cubics; anything with fewer points is drawn in one step.
    if (!points || degree < 3)
        return 1.0;
    const PS_Point_s* p = points;
    if (std::fabs(p[0].x - p[1].x) < kTiny && std::fabs(p[0].y - p[1].y) < kTiny &&
        std::fabs(p[2].x - p[3].x) < kTiny && std::fabs(p[2].y - p[3].y) < kTiny)
        return 1.0;
    // Second differences measure how strongly the curve bends, and m is the larger one's length
    // squared. With a length of 3 and a tolerance of 0.01 the step is 2 * sqrt(0.01 / 9), about
    // 0.067, or 15 steps. Evenly spaced points on a line give m = 0, caught before the division.
    double d1x = p[0].x - 2 * p[1].x + p[2].x, d1y = p[0].y - 2 * p[1].y + p[2].y;
    double d2x = p[1].x - 2 * p[2].x + p[3].x, d2y = p[1].y - 2 * p[2].y + p[3].y;
    double m = std::fmax(d1x * d1x + d1y * d1y, d2x * d2x + d2y * d2y);
    if (m == 0)
        return 1.0;
    return std::fmin(1.0, 2 * std::sqrt(tolerance / (3 * std::sqrt(m))));
}

PS_Point_s* ppClassPS_Bezier::getPoint(int i)
{
    if (!points || i < 0 || i > degree)
        return nullptr;
    return &points[i];
}

PS_Point_s* ppClassPS_Bezier::firstPoint()
{
    return points;
}

PS_Point_s* ppClassPS_Bezier::lastPoint()
{
    return points ? &points[degree] : nullptr;
}

void ppClassPS_Bezier::xForm(double (&m)[6])
{
    if (!points)
        return;
    for (int32_t i = degree; i >= 0; --i)
        PS_PointXform(m, points[i]);
}

void ppClassPS_Bezier::Reverse()
{
    if (!points)
        return;
    for (int32_t i = 0; i < (degree + 1) / 2; ++i) {
        PS_Point_s t = points[i];
        points[i] = points[degree - i];
        points[degree - i] = t;
    }
}

// ---- subpaths

ppClassPS_Path::ppClassPS_Path(ppClassPS_Curve* c) : first(c)
{
    getlastCrv();
}

// Clones the curves of src and, when rec is set, of the subpaths after it. A failed allocation is
// not reported: the copy then ends early.
ppClassPS_Path::ppClassPS_Path(ppClassPS_Path* src, int rec) : recurse(rec)
{
    // Copies one subpath after the other, without recursion.
    ppClassPS_Path* to = this;
    for (ppClassPS_Path* from = src; from;) {
        ppClassPS_Curve* tail = nullptr;
        bool ring = from->IsClosed();
        bool complete = true;
        ForEachCurve(from->first, [&](ppClassPS_Curve* c) {
            if (!complete)
                return;
            ppClassPS_Curve* copy = c->clone();
            if (!copy) {
                complete = false;
                return;
            }
            if (tail) {
                tail->next = copy;
                copy->prev = tail;
            } else {
                to->first = copy;
            }
            tail = copy;
        });
        // A ring is copied as a ring.
        if (ring && complete && tail) {
            // Not done after a failed clone, where the last copy does not end at the ring's start.
            tail->next = to->first;
            to->first->prev = tail;
        }
        to->getlastCrv();
        if (!rec || !from->next)
            break;
        ppClassPS_Path* n = new (std::nothrow) ppClassPS_Path(nullptr);
        if (!n)
            break;
        to->next = n;
        to = n;
        from = from->next;
    }
}

ppClassPS_Path::~ppClassPS_Path()
{
    ppClassPS_Curve* head = first;
    // The successor is read first and ownsNext cleared, so each curve is deleted once, even in a
    // ring.
    for (ppClassPS_Curve* c = head; c;) {
        ppClassPS_Curve* n = c->next;
        c->ownsNext = false;
        delete c;
        if (n == head)
            break;
        c = n;
    }
    first = last = nullptr;
    ppClassPS_Path* n = recurse ? next : nullptr;
    next = nullptr;
    while (n) {
        ppClassPS_Path* after = n->recurse ? n->next : nullptr;
        // Cut before the delete so that the subpath's destructor does not go on to its successors;
        // a long list then causes no deep recursion.
        n->next = nullptr;
        delete n;
        n = after;
    }
}

template <class F>
void ppClassPS_Path::ForEachSubpath(F f)
{
    for (ppClassPS_Path* p = this; p; p = (p->recurse ? p->next : nullptr))
        f(p);
}

ppClassPS_Curve* ppClassPS_Path::getlastCrv()
{
    last = nullptr;
    ForEachCurve(first, [&](ppClassPS_Curve* c) { last = c; });
    return last;
}

bool ppClassPS_Path::checkLink()
{
    bool ok = true;
    ForEachSubpath([&](ppClassPS_Path* p) {
        if (!ok)
            return;
        if (!p->first) {
            ok = false;
            return;
        }
        ForEachCurve(p->first, [&](ppClassPS_Curve* c) {
            if (!ok || !c->next || c->next == p->first)
                return;
            PS_Point_s* a = c->lastPoint();
            PS_Point_s* b = c->next->firstPoint();
            if (!a || !b || !Same(a, b))
                ok = false;
        });
    });
    return ok;
}

bool ppClassPS_Path::closed()
{
    for (ppClassPS_Path* p = this; p; p = (p->recurse ? p->next : nullptr)) {
        p->getlastCrv();
        if (!p->first || !p->last)
            return false;
        PS_Point_s* start = p->first->firstPoint();
        PS_Point_s* end = p->last->lastPoint();
        if (!start || !end)
            return false;
        // Matching ends are enough here; IsClosed also wants the ring links.
        if (Same(start, end))
            continue;
        auto* seg = new (std::nothrow) ppClassPS_Bezier(3);
        if (!seg || !seg->points) {
            delete seg;
            return false;
        }
        // The handles sit on the end points, so the added cubic draws a straight line.
        seg->points[0] = seg->points[1] = *end;
        seg->points[2] = seg->points[3] = *start;
        p->last->next = seg;
        seg->prev = p->last;
        p->last = seg;
        return true;
    }
    return true;
}

void ppClassPS_Path::xForm(double (&m)[6])
{
    ForEachSubpath([&](ppClassPS_Path* p) { ForEachCurve(p->first, [&](ppClassPS_Curve* c) { c->xForm(m); }); });
}

void ppClassPS_Path::crop(imRect_s* a, imRect_s* b)
{
    if (!a || !b)
        return;
    imRectDouble da{double(a->top), double(a->left), double(a->width), double(a->height)};
    imRectDouble db{double(b->top), double(b->left), double(b->width), double(b->height)};
    crop(&da, &db);
}

void ppClassPS_Path::crop(imRectDouble* a, imRectDouble* b)
{
    if (!a || !b)
        return;
    // Turns fractions of picture a into fractions of the crop b, whose sizes must not be zero.
    // With a 200 wide and b at left 50, 100 wide, x = 0.5 is pixel 100 and becomes 0.5 * 2 - 0.5 =
    // 0.5, the middle of the crop.
    double m[6] = {a->width / b->width, 0, 0, a->height / b->height, -b->left / b->width, -b->top / b->height};
    xForm(m);
}

void ppClassPS_Path::flipH()
{
    double m[6] = {-1, 0, 0, 1, 1, 0};
    xForm(m);
}

void ppClassPS_Path::flipV()
{
    double m[6] = {1, 0, 0, -1, 0, 1};
    xForm(m);
}

void ppClassPS_Path::flipHV()
{
    double m[6] = {-1, 0, 0, -1, 1, 1};
    xForm(m);
}

void ppClassPS_Path::rotate(imRect_s* r, double degrees)
{
    if (!r)
        return;
    double w = r->width, h = r->height;
    double a = degrees * kPi / 180;
    // The turn is done in pixels around the centre, because turning fractions would distort a
    // picture that is not square. At 200 by 100 and 90 degrees, (1, 0.5) goes to (100, 0), then
    // about (0, -100), then (0.5, -0.5): results may leave the 0 to 1 range.
    double toPixels[6] = {w, 0, 0, h, -w / 2, -h / 2};
    double turn[6] = {std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0};
    double back[6] = {1 / w, 0, 0, 1 / h, 0.5, 0.5};
    xForm(toPixels);
    xForm(turn);
    xForm(back);
}

void ppClassPS_Path::shearH(imRect_s* r, double degrees)
{
    if (!r)
        return;
    double w = r->width, h = r->height;
    double t = std::tan(degrees * kPi / 180);
    double wide = w + std::trunc(std::fabs(w * t));
    double toPixels[6] = {w, 0, 0, h, -w / 2, -h / 2};
    double shear[6] = {1, std::tan(-degrees * kPi / 180), 0, 1, 0, 0};
    double back[6] = {1 / wide, 0, 0, 1 / h, 0.5, 0.5};
    xForm(toPixels);
    xForm(shear);
    xForm(back);
}

int32_t ppClassPS_Path::getNumPts(int all)
{
    int32_t n = 0;
    for (ppClassPS_Path* p = this; p; p = all ? p->next : nullptr)
        ForEachCurve(p->first, [&](ppClassPS_Curve* c) { n += c->getNumPts(); });
    return n;
}

void ppClassPS_Path::AppendPath(ppClassPS_Path* p)
{
    ppClassPS_Path* end = this;
    while (end->next)
        end = end->next;
    // Links p itself, not a copy; p must not already be in this chain, or the list would loop.
    end->next = p;
}

bool ppClassPS_Path::IsClosed()
{
    getlastCrv();
    if (!first || !last || !first->prev || !last->next)
        return false;
    // Both ring links must agree, and the ends must also meet; a single curve linked to itself can
    // qualify.
    if (last != first->prev || first != last->next)
        return false;
    PS_Point_s* a = first->firstPoint();
    PS_Point_s* b = last->lastPoint();
    return a && b && std::fabs(a->x - b->x) < kTiny && std::fabs(a->y - b->y) < kTiny;
}

void ppClassPS_Path::Reverse()
{
    getlastCrv();
    if (!last)
        return;
    ppClassPS_Curve* l = last;
    ppClassPS_Curve* p = l->prev;
    l->Reverse();
    ppClassPS_Curve* cur = l;
    // Walks backwards from the last curve, swapping links and points. From A, B, C the result is
    // C, B, A; in a ring the walk stops on meeting C again, and the line after the loop links A on
    // to C. formerNext is read before next is overwritten, as it becomes prev.
    while (p && p != l) {
        p->Reverse();
        ppClassPS_Curve* formerNext = cur->next;
        cur->next = p;
        cur->prev = formerNext;
        ppClassPS_Curve* formerPrev = p->prev;
        cur = p;
        p = formerPrev;
    }
    ppClassPS_Curve* formerNext = cur->next;
    cur->next = p;
    cur->prev = formerNext;
    first = l;
    getlastCrv();
}

void ppClassPS_Path::Merge(ppClassPS_Path* other)
{
    getlastCrv();
    if (!first || first->prev || last->next || !other || other == this || !other->first)
        return;
    other->getlastCrv();
    if (other->first->prev || other->last->next)
        return;
    // This chain's end is moved onto the other's start, which closes any gap. The other path's
    // curves are cloned and stay with it.
    PS_Point_s* end = last->lastPoint();
    PS_Point_s* start = other->first->firstPoint();
    if (!end || !start)
        return;
    *end = *start;
    ForEachCurve(other->first, [&](ppClassPS_Curve* c) {
        if (!last)
            return;
        ppClassPS_Curve* copy = c->clone();
        if (!copy) {
            // A null last stops further copying; getlastCrv below finds the real end again.
            last = nullptr;
            return;
        }
        last->next = copy;
        copy->prev = last;
        last = copy;
    });
    getlastCrv();
}
