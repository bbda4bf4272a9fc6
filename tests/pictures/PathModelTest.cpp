/*
 * Exercises Bezier curves, paths linked from them, the cursor list template and the path list with
 * its undo levels, using coordinates small enough to work out by hand. Curves come from Line,
 * Cubic and Chain, go into a path or a path list, are transformed there, and are read back through
 * ExpectPoint. The integer lists store values that reveal which element the cursor stands on. In
 * the path list tests a transform adds undo levels and GoToLevel moves between them. Ownership
 * changes hands in several calls, so the explicit deletes show where the test still holds a curve
 * or path.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PathFixtures.h"
#include "foundation/UException.h"
#include "pictures/PS_Path.h"
#include "pictures/UTemplateListNew.h"
#include "pictures/ppClassPS_PathList.h"

namespace {

// A straight cubic from a to b.
ppClassPS_Bezier* Line(PS_Point_s a, PS_Point_s b)
{
    // Doubling each end point keeps all four points on the segment, so point 1 equals a and point
    // 2 equals b.
    return Cubic(a, a, b, b);
}

// Compares with a tolerance of 1e-9. ASSERT_NE returns from this helper alone, so after a null
// point the calling test still runs on.
void ExpectPoint(const PS_Point_s* p, double x, double y)
{
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->x, x, 1e-9);
    EXPECT_NEAR(p->y, y, 1e-9);
}

TEST(PSBezier, PointsOnlyAboveDegreeOne)
{
    // Degrees 0 and 1 hand out no points at all, yet getNumPts() is 1 and minStep() is a full step
    // whatever the tolerance.
    for (int n : {0, 1}) {
        ppClassPS_Bezier b(n);
        EXPECT_EQ(b.firstPoint(), nullptr);
        EXPECT_EQ(b.lastPoint(), nullptr);
        EXPECT_EQ(b.getPoint(0), nullptr);
        EXPECT_EQ(b.getNumPts(), 1);
        EXPECT_EQ(b.minStep(0.1), 1.0);
    }
    // Degree 3 has points 0 to 3. The indices just outside, -1 and 4, give null.
    ppClassPS_Bezier c(3);
    EXPECT_EQ(c.getNumPts(), 4);
    EXPECT_EQ(c.getPoint(-1), nullptr);
    EXPECT_EQ(c.getPoint(4), nullptr);
    EXPECT_EQ(c.getPoint(3), c.lastPoint());
}

TEST(PSBezier, EvalStepAndReverse)
{
    // At t = 0.5 the weights are 1/8, 3/8, 3/8 and 1/8, so x = (3 + 1) / 8 = 0.5 and y = (3 + 3) /
    // 8 = 0.75.
    ppClassPS_Bezier* c = Cubic({0, 0}, {0, 1}, {1, 1}, {1, 0});
    PS_Point_s mid = c->eval(0.5, 0);
    ExpectPoint(&mid, 0.5, 0.75);
    PS_Point_s start = c->eval(0, 0), end = c->eval(1, 0);
    ExpectPoint(&start, 0, 0);
    ExpectPoint(&end, 1, 0);
    EXPECT_LT(c->minStep(0.001), 1.0);
    c->Reverse();
    ExpectPoint(c->getPoint(0), 1, 0);
    ExpectPoint(c->getPoint(1), 1, 1);
    ExpectPoint(c->getPoint(3), 0, 0);
    delete c;

    // A straight curve needs no subdivision, so even a tolerance of 1e-9 leaves the step at 1.0,
    // while the bent curve above goes below it.
    ppClassPS_Bezier* straight = Line({0, 0}, {1, 1});
    EXPECT_EQ(straight->minStep(1e-9), 1.0);
    delete straight;

    // With an odd number of points the middle one keeps its place and the two ends swap.
    ppClassPS_Bezier q(2);
    q.points[0] = {0, 0};
    q.points[1] = {5, 5};
    q.points[2] = {2, 0};
    q.Reverse();
    ExpectPoint(q.getPoint(0), 2, 0);
    ExpectPoint(q.getPoint(1), 5, 5);
}

TEST(PSBezier, AssignTakesDegreeAndKeepsLinks)
{
    ppClassPS_Bezier* c = Cubic({1, 2}, {3, 4}, {5, 6}, {7, 8});
    ppClassPS_Bezier q(2), other(3);
    // The link and the flag are set to values that differ from the source's, to see which of them
    // survives the assignment: next does, ownsNext turns true again.
    q.next = &other;
    q.ownsNext = false;
    q = *c;
    EXPECT_EQ(q.degree, 3);
    EXPECT_EQ(q.next, &other);
    EXPECT_TRUE(q.ownsNext);
    ExpectPoint(q.lastPoint(), 7, 8);
    // other lives on the stack, so q must drop its link and its claim to it before both go out of
    // scope.
    q.ownsNext = false;
    q.next = nullptr;
    ppClassPS_Curve* copy = c->clone();
    ExpectPoint(copy->getPoint(2), 5, 6);
    EXPECT_EQ(copy->next, nullptr);
    delete copy;
    delete c;
}

TEST(PSGeometry, MatricesAndAlignment)
{
    // The first matrix swaps x and y, so (1, 2) becomes (2, 1). The second adds its last two
    // numbers: (1 + 5, 2 + 7) = (6, 9).
    struct Case {
        double m[6];
        double x, y;
    } cases[] = {{{0, 1, 1, 0, 0, 0}, 2, 1}, {{1, 0, 0, 1, 5, 7}, 6, 9}};
    for (Case& c : cases) {
        PS_Point_s p{1, 2};
        PS_PointXform(c.m, p);
        ExpectPoint(&p, c.x, c.y);
    }
    // The product lands in a and applies a first, then b: (1, 1) doubles and shifts to (3, 3),
    // then moves by (3, 4) to (6, 7). The opposite order would give (9, 11).
    double a[6] = {2, 0, 0, 2, 1, 1}, b[6] = {1, 0, 0, 1, 3, 4};
    PS_MatrixMult(a, b);
    PS_Point_s p{1, 1};
    PS_PointXform(a, p);
    ExpectPoint(&p, 6, 7);

    struct Aligned {
        PS_Point_s p0, p1, p2;
        bool aligned;
    } lines[] = {{{0, 0}, {1, 1}, {2, 2}, true}, {{0, 0}, {1, 0}, {2, 0}, false}, {{0, 0}, {1, 1}, {2, 3}, false}};
    for (Aligned& l : lines)
        EXPECT_EQ(PS_Point_Aligned(&l.p0, &l.p1, &l.p2), l.aligned);
}

TEST(PSPath, OpenSubpathClosesWithASegment)
{
    // closed() adds a straight cubic from the end (1, 0) back to the start (0, 0). The new curve
    // is not linked round to the first, so IsClosed() stays false even after closed() has returned
    // true.
    ppClassPS_Path path(Line({0, 0}, {1, 0}));
    EXPECT_TRUE(path.checkLink());
    EXPECT_FALSE(path.IsClosed());
    EXPECT_TRUE(path.closed());
    ppClassPS_Curve* seg = path.getlastCrv();
    ASSERT_NE(seg, path.first);
    ExpectPoint(seg->getPoint(0), 1, 0);
    ExpectPoint(seg->getPoint(1), 1, 0);
    ExpectPoint(seg->getPoint(3), 0, 0);
    EXPECT_FALSE(path.IsClosed());
    EXPECT_TRUE(path.checkLink());

    // A path without curves answers false to each query, and reversing it leaves first null.
    ppClassPS_Path empty(nullptr);
    EXPECT_FALSE(empty.checkLink());
    EXPECT_FALSE(empty.closed());
    EXPECT_FALSE(empty.IsClosed());
    empty.Reverse();
    EXPECT_EQ(empty.first, nullptr);
}

TEST(PSPath, RingReversesAndCopiesAsARing)
{
    // The two lines run there and back, so the ring meets itself at both ends. The count is 2 x 4
    // = 8 because shared end points count once for each curve.
    ppClassPS_Curve* a = Line({0, 0}, {1, 0});
    ppClassPS_Curve* b = Line({1, 0}, {0, 0});
    ppClassPS_Path ring(Chain({a, b}, true));
    EXPECT_TRUE(ring.IsClosed());
    EXPECT_TRUE(ring.closed());
    EXPECT_EQ(ring.getNumPts(0), 8);
    // Reversing makes the former last curve the first and flips its points, so b now runs from (0,
    // 0) to (1, 0). In a ring of two, next leads to the other curve in either direction.
    ring.Reverse();
    EXPECT_EQ(ring.first, b);
    EXPECT_EQ(b->next, a);
    EXPECT_EQ(a->next, b);
    ExpectPoint(b->firstPoint(), 0, 0);
    ExpectPoint(b->lastPoint(), 1, 0);
    EXPECT_TRUE(ring.IsClosed());

    // The copy gets curves of its own, and its last curve must lead back to its own first for
    // IsClosed() to hold.
    ppClassPS_Path copy(&ring, 0);
    EXPECT_TRUE(copy.IsClosed());
    EXPECT_NE(copy.first, ring.first);

    // An open chain of three reverses curve order and point order.
    ppClassPS_Curve* c1 = Line({0, 0}, {1, 0});
    ppClassPS_Curve* c2 = Line({1, 0}, {2, 0});
    ppClassPS_Curve* c3 = Line({2, 0}, {3, 0});
    ppClassPS_Path open(Chain({c1, c2, c3}, false));
    // Both outer links have to be cleared as well as swapped: c3 loses its prev and c1 its next.
    // The path then starts at the old end, (3, 0).
    open.Reverse();
    EXPECT_EQ(open.first, c3);
    EXPECT_EQ(c3->next, c2);
    EXPECT_EQ(c2->next, c1);
    EXPECT_EQ(c1->next, nullptr);
    EXPECT_EQ(c3->prev, nullptr);
    EXPECT_TRUE(open.checkLink());
    ExpectPoint(open.first->firstPoint(), 3, 0);
}

TEST(PSPath, FlipsCropRotate)
{
    // Path coordinates are fractions of the picture, so a flip maps a coordinate v to 1 - v: 0.25
    // becomes 0.75 and 0.2 becomes 0.8.
    struct Case {
        void (ppClassPS_Path::*op)();
        double x, y;
    } cases[] = {
        {&ppClassPS_Path::flipH, 0.75, 0.2}, {&ppClassPS_Path::flipV, 0.25, 0.8}, {&ppClassPS_Path::flipHV, 0.75, 0.8}};
    for (Case& c : cases) {
        ppClassPS_Path p(Line({0.25, 0.2}, {0.25, 0.2}));
        (p.*c.op)();
        ExpectPoint(p.first->firstPoint(), c.x, c.y);
    }
    // The first two numbers of a rectangle act as y and x, the last two as width and height. In a
    // 200 x 100 picture (0.1, 0.1) is pixel (20, 10), the corner of b, and (0.6, 0.6) is (120,
    // 60), its opposite corner.
    imRect_s a{0, 0, 200, 100}, b{10, 20, 100, 50};
    ppClassPS_Path cropped(Line({0.1, 0.1}, {0.6, 0.6}));
    cropped.crop(&a, &b);
    ExpectPoint(cropped.first->firstPoint(), 0, 0);
    ExpectPoint(cropped.first->lastPoint(), 1, 1);

    // A turn by 90 takes the middle of the right edge to y = 0 and leaves the centre where it is.
    imRect_s square{0, 0, 100, 100};
    ppClassPS_Path turned(Line({1, 0.5}, {0.5, 0.5}));
    turned.rotate(&square, 90);
    ExpectPoint(turned.first->firstPoint(), 0.5, 0);
    ExpectPoint(turned.first->lastPoint(), 0.5, 0.5);

    // A shear keeps the centre and moves points above it to the right.
    ppClassPS_Path sheared(Line({0.5, 0.5}, {0.5, 0}));
    sheared.shearH(&square, 45);
    ExpectPoint(sheared.first->firstPoint(), 0.5, 0.5);
    // The point lies 50 pixels from the centre and tan 45 is 1, so it shifts by 50 pixels. The
    // result is a fraction of the sheared width, 100 + 100 = 200, hence 0.5 + 0.25.
    EXPECT_NEAR(sheared.first->lastPoint()->x, 0.5 + 50.0 / 200, 1e-6);
    // A null rectangle must be tolerated.
    sheared.shearH(nullptr, 45);
}

TEST(PSPath, ChainOperationsFollowRecurse)
{
    // recurse decides whether a transform goes on to the next subpath. getNumPts() ignores it and
    // follows its own argument.
    for (int recurse : {1, 0}) {
        auto* first = new ppClassPS_Path(Line({0, 0}, {1, 0}));
        auto* second = new ppClassPS_Path(Line({0, 0}, {1, 0}));
        first->AppendPath(second);
        first->recurse = recurse;
        double move[6] = {1, 0, 0, 1, 1, 0};
        first->xForm(move);
        ExpectPoint(first->first->firstPoint(), 1, 0);
        ExpectPoint(second->first->firstPoint(), recurse ? 1 : 0, 0);
        EXPECT_EQ(first->getNumPts(1), 8);
        EXPECT_EQ(first->getNumPts(0), 4);
        // With recurse 0, deleting the first path leaves the second alone, so the test has to
        // delete it. With recurse 1 the first takes the second with it.
        if (!recurse)
            delete second;
        delete first;
    }
}

TEST(PSPath, DeepCopyOfAChain)
{
    // AppendPath adds at the end of the chain, so the line starting at (4, 0) is the third
    // subpath. The argument 1 copies the subpaths that follow too, giving 3 x 4 = 12 points.
    ppClassPS_Path head(Line({0, 0}, {1, 0}));
    head.AppendPath(new ppClassPS_Path(Line({2, 0}, {3, 0})));
    head.AppendPath(new ppClassPS_Path(Line({4, 0}, {5, 0})));
    ppClassPS_Path copy(&head, 1);
    ASSERT_NE(copy.next, nullptr);
    ASSERT_NE(copy.next->next, nullptr);
    EXPECT_NE(copy.next, head.next);
    ExpectPoint(copy.next->next->first->firstPoint(), 4, 0);
    EXPECT_EQ(copy.next->next->next, nullptr);
    EXPECT_EQ(copy.getNumPts(1), 12);
}

TEST(PSPath, MergeJoinsOpenChains)
{
    ppClassPS_Path a(Line({0, 0}, {1, 0}));
    ppClassPS_Path b(Line({1.5, 0}, {2, 0}));
    // Merging closes the gap by moving the end of a from (1, 0) to the start of b, (1.5, 0). The
    // curves of b stay unlinked from a, so b remains usable for the ring below.
    a.Merge(&b);
    EXPECT_EQ(a.getNumPts(0), 8);
    ExpectPoint(a.first->lastPoint(), 1.5, 0);
    EXPECT_TRUE(a.checkLink());
    EXPECT_EQ(b.first->prev, nullptr);
    // Merging a path with itself, or into a ring, changes nothing.
    a.Merge(&a);
    EXPECT_EQ(a.getNumPts(0), 8);

    ppClassPS_Path ring(Chain({Line({0, 0}, {1, 0}), Line({1, 0}, {0, 0})}, true));
    ring.Merge(&b);
    EXPECT_EQ(ring.getNumPts(0), 8);
}

// ---- cursor list

struct IntList : UTemplateListNew<int> {
    // Reads the base's member directly, so a test can get an element without going through a
    // lookup.
    Element* First() { return first; }
};

TEST(CursorList, LookupsMoveTheCursor)
{
    IntList list;
    for (int i = 0; i < 10; ++i)
        list.AddAfterLastItem(i * 10);
    // Appending does not place the cursor; the first lookup does.
    EXPECT_EQ(list.GetCurrent(), nullptr);
    ASSERT_NE(list.GetElement(3), nullptr);
    EXPECT_EQ(list.GetCurrentIndex(), 3);
    // The order mixes single steps with long jumps in both directions, since each lookup starts
    // with the cursor where the previous one left it.
    for (int i : {4, 5, 1, 8, 0, 9, 6, 2}) {
        auto* e = list.GetElement(i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, i * 10);
        EXPECT_EQ(list.GetCurrentIndex(), i);
        EXPECT_EQ(list.GetCurrent(), e);
    }
    // Failed lookups return null and leave the cursor on index 2, the last one found.
    EXPECT_EQ(list.GetElement(-1), nullptr);
    EXPECT_EQ(list.GetElement(10), nullptr);
    EXPECT_EQ(list.GetCurrentIndex(), 2);
    EXPECT_THROW(list.SetCurrentElement(nullptr), IMG_Exception);

    // An element that belongs to another list has no index here, hence -1.
    IntList other;
    other.AddAfterLastItem(1);
    EXPECT_EQ(list.GetIndex(other.First()), -1);
    IntList empty;
    // On an empty list GetQueue() throws, whereas GetLast() returns null.
    EXPECT_THROW(empty.GetQueue(), IMG_Exception);
    EXPECT_EQ(empty.GetLast(), nullptr);
}

TEST(CursorList, DeletingKeepsTheCursorTrue)
{
    IntList list;
    for (int i = 0; i < 5; ++i)
        list.AddAfterLastItem(i);
    // The cursor stands on the deleted element and passes to its successor, which takes over the
    // index: 0, 1, 3, 4 remain and index 2 holds 3.
    list.DeleteItem(list.GetElement(2));
    EXPECT_EQ(list.GetCurrent()->value, 3);
    EXPECT_EQ(list.GetCurrentIndex(), 2);
    // Index 3 is now the tail, value 4. It has no successor, so the cursor steps back to value 3
    // at index 2.
    list.DeleteItem(list.GetElement(3));
    EXPECT_EQ(list.GetCurrent()->value, 3);
    EXPECT_EQ(list.GetCurrentIndex(), 2);
    list.DeleteItem(list.GetFirst());
    EXPECT_EQ(list.GetCurrent()->value, 1);
    EXPECT_EQ(list.GetCurrentIndex(), 0);
    EXPECT_EQ(list.GetCount(), 2u);
    // Index 7 is out of range and ignored. The next two calls go from the back, so index 0 is
    // still valid for the second.
    list.DeleteItemAtIndex(7);
    list.DeleteItemAtIndex(1);
    list.DeleteItemAtIndex(0);
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.GetCurrentIndex(), -1);
    list.DeleteItem(nullptr);
    EXPECT_EQ(list.GetFirst(), nullptr);
}

TEST(CursorList, PointersOutliveTheList)
{
    int values[3] = {1, 2, 3};
    {
        UTemplateListNew<int*> list;
        // The elements hold addresses of stack integers. The list must free its elements but not
        // what they point to.
        for (int& v : values)
            list.AddAfterLastItem(&v);
    }
    EXPECT_EQ(values[2], 3);
}

TEST(CursorList, DeletingTheTail)
{
    IntList list;
    for (int i = 0; i < 10; ++i)
        list.AddAfterLastItem(i);
    // Puts the cursor inside the part about to be cut, so it has to move to the new last element,
    // index 4.
    list.GetElement(7);
    list.DeleteItemsFrom(5);
    EXPECT_EQ(list.GetCount(), 5u);
    EXPECT_EQ(list.GetCurrent()->value, 4);
    EXPECT_EQ(list.GetCurrentIndex(), 4);
    EXPECT_EQ(list.GetElement(4)->next, nullptr);
    // A start beyond the end deletes nothing; a start of 0 empties the list and resets the cursor.
    list.DeleteItemsFrom(9);
    EXPECT_EQ(list.GetCount(), 5u);
    list.DeleteItemsFrom(0);
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.GetCurrent(), nullptr);
    EXPECT_EQ(list.GetCurrentIndex(), -1);
    EXPECT_EQ(list.GetFirst(), nullptr);
    // Appending after the list was emptied shows that its end was reset along with its start.
    list.AddAfterLastItem(1);
    EXPECT_EQ(list.GetLast()->value, 1);
}

// An appended entry's name keeps at most 100 characters, terminated.
TEST(CursorList, PathInfoNamesAreBounded)
{
    UTemplateListNew<PathInfo> list;
    PathInfo full{};
    // Fills the whole array without a terminating NUL, so the list has to cut the name itself.
    std::memset(full.name, 'n', sizeof full.name);
    full.owned = true;
    full.mode = 3;
    PathInfo shortName{};
    std::strcpy(shortName.name, "Clip");
    list.AddAfterLastItem(full);
    list.AddAfterLastItem(shortName);
    const PathInfo& kept = list.GetFirst()->value;
    EXPECT_EQ(std::string(kept.name), std::string(100, 'n'));
    EXPECT_TRUE(kept.owned);
    EXPECT_EQ(kept.mode, 3);
    EXPECT_STREQ(list.GetLast()->value.name, "Clip");
}

// ---- path list

ppClassPS_Path* Square()
{
    // A ring of three lines through (0, 0), (1, 0) and (1, 1). The caller receives a new path.
    return new ppClassPS_Path(Chain({Line({0, 0}, {1, 0}), Line({1, 0}, {1, 1}), Line({1, 1}, {0, 0})}, true));
}

TEST(PathList, EntriesAndIndices)
{
    ppClassPS_PathList list;
    // Without a name no path is created and the curve is not taken over, so the test still deletes
    // it.
    ppClassPS_Bezier* unused = Line({0, 0}, {1, 1});
    EXPECT_EQ(list.CreatePath(nullptr, unused, true), nullptr);
    delete unused;
    // The cast selects the curve overload, as a bare nullptr would fit both the curve and the path
    // version.
    EXPECT_EQ(list.CreatePath("A", static_cast<ppClassPS_Curve*>(nullptr), true), nullptr);
    list.CreatePath("A", Line({0, 0}, {1, 1}), true);
    list.CreatePath("B", Line({0, 0}, {1, 1}), true);
    EXPECT_EQ(list.currentPath, 1);
    list.SetClippingPath(1);
    ppClassPS_Path* a = list.GetPath(0);
    ppClassPS_Path* b = list.GetPath(1);
    // Both indices pointed at entry 1, which moves down to 0. Removing the entry they point at
    // then sets them to -1.
    list.RemovePath(0);
    EXPECT_EQ(list.currentPath, 0);
    EXPECT_EQ(list.clippingPath, 0);
    list.RemovePath(0);
    EXPECT_EQ(list.currentPath, -1);
    EXPECT_EQ(list.clippingPath, -1);
    // RemovePath drops the entry but not the path, so both paths are the caller's to delete.
    delete a;
    delete b;

    // This entry has a name but no path. GetSize() leaves it out, giving 2 for three entries, and
    // the search for "Same" lands on entry 2 instead of 0.
    list.CreatePath("Same", static_cast<ppClassPS_Path*>(nullptr), false);
    list.CreatePath("Other", Line({0, 0}, {1, 1}), false);
    list.CreatePath("Same", Line({0, 0}, {1, 1}), false);
    EXPECT_EQ(list.GetSize(), 2);
    list.SetCurrentPathByName("Same");
    EXPECT_EQ(list.currentPath, 2);
    list.SetClippingPathByName("Other");
    EXPECT_EQ(list.clippingPath, 1);
    list.SetClippingPathByName(nullptr);
    EXPECT_EQ(list.clippingPath, -1);
    list.SetCurrentPath(9);
    EXPECT_EQ(list.currentPath, -1);
    list.SetMode(1, 7);
    EXPECT_EQ(list.GetMode(1), 7);
    EXPECT_EQ(list.GetMode(9), 0);
    // Four bytes hold three characters and the NUL, so "Other" is cut to "Oth".
    char name[4];
    list.GetPathName(1, name, sizeof name);
    EXPECT_STREQ(name, "Oth");
    list.DeletePath(0);
    EXPECT_EQ(list.GetCount(), 2);
}

TEST(PathList, ReplacedPathsAndNames)
{
    ppClassPS_PathList list;
    ppClassPS_Path* old = list.CreatePath("A", Line({0, 0}, {1, 1}), true);
    auto* chain = new ppClassPS_Path(Line({0, 0}, {1, 0}));
    chain->AppendPath(new ppClassPS_Path(Line({1, 0}, {2, 0})));
    // SetPath clears recurse on each subpath of the chain. Index 5 does not exist, so the call
    // after it leaves the list unchanged.
    list.SetPath(0, chain);
    list.SetPath(5, old);
    EXPECT_EQ(list.GetPath(0), chain);
    EXPECT_EQ(chain->recurse, 0);
    EXPECT_EQ(chain->next->recurse, 0);
    // The old path is the caller's again; the entry stays owned.
    delete old;

    std::string longName(120, 'n');
    // SetPathName keeps 99 characters, one fewer than an appended entry's name can hold.
    list.SetPathName(0, longName.c_str());
    list.SetPathName(3, "ignored");
    char name[101];
    list.GetPathName(0, name, sizeof name);
    EXPECT_EQ(std::string(name), std::string(99, 'n'));
    list.GetPathName(3, name, sizeof name);
    EXPECT_STREQ(name, "");
}

TEST(PathList, NewNames)
{
    ppClassPS_PathList list;
    char out[101];
    list.GetNewPathName("Clip", out, sizeof out);
    EXPECT_STREQ(out, "Clip");
    list.CreatePath("Clip", Line({0, 0}, {1, 1}), false);
    list.CreatePath("Clip 2", Line({0, 0}, {1, 1}), false);
    // "Clip" and "Clip 2" are both taken, so the number goes up to 3. A free name is returned
    // unchanged, as above.
    list.GetNewPathName("Clip", out, sizeof out);
    EXPECT_STREQ(out, "Clip 3");

    // The name already has 100 characters, so the base is shortened to 98 to make room for " 2"
    // within the same length.
    std::string base(100, 'x');
    ppClassPS_PathList longNames;
    longNames.CreatePath(base.c_str(), static_cast<ppClassPS_Path*>(nullptr), false);
    longNames.GetNewPathName(base.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), std::string(98, 'x') + " 2");
    char tiny[3];
    longNames.GetNewPathName(base.c_str(), tiny, sizeof tiny);
    EXPECT_LE(std::strlen(tiny), 2u);
}

TEST(PathList, LevelsUndoAndRedo)
{
    ppClassPS_PathList list;
    ppClassPS_Path* p = list.CreatePath("P", Line({0, 0}, {1, 1}), true);
    PS_Point_s t1{1, 2}, t2{3, 4};
    // Each transform returns the index of the level it added. The moves add up to (1 + 3, 2 + 4) =
    // (4, 6).
    EXPECT_EQ(list.Translate(t1), 0);
    EXPECT_EQ(list.Translate(t2), 1);
    ExpectPoint(p->first->firstPoint(), 4, 6);
    list.GoToLevel(-1);
    ExpectPoint(p->first->firstPoint(), 0, 0);
    EXPECT_EQ(list.GetCurrentLevel(), -1);
    list.GoToLevel(1);
    ExpectPoint(p->first->firstPoint(), 4, 6);
    // Level 0 leaves the point at (1, 2). Resize then replaces the undone second move as level 1,
    // and doubling gives (2, 4).
    list.GoToLevel(0);
    PS_Point_s s{2, 2};
    EXPECT_EQ(list.Resize(s), 1);
    EXPECT_EQ(list.GetLevelCount(), 2);
    ExpectPoint(p->first->firstPoint(), 2, 4);
    list.GoToLevel(99);
    EXPECT_EQ(list.GetCurrentLevel(), 1);

    // Scaling x by 0 has no inverse, so undoing it throws, and the current level must stay as it
    // was.
    PS_Point_s flat{0, 1};
    list.Resize(flat);
    int32_t before = list.GetCurrentLevel();
    EXPECT_THROW(list.GoToLevel(before - 1), IMG_Exception);
    EXPECT_EQ(list.GetCurrentLevel(), before);

    ppClassPS_PathList turn;
    ppClassPS_Path* q = turn.CreatePath("Q", Line({2, 1}, {1, 1}), true);
    PS_Point_s centre{1, 1};
    // A free rotation adds two levels, so going back by 2 from level 1 reaches -1, the state
    // before it.
    turn.RotateFree(centre, 90);
    EXPECT_EQ(turn.GetCurrentLevel(), 1);
    ExpectPoint(q->first->firstPoint(), 1, 0);
    turn.GoToLevel(turn.GetCurrentLevel() - 2);
    ExpectPoint(q->first->firstPoint(), 2, 1);
}

// Levels discarded by a new one are destroyed, the others kept.
TEST(PathList, NewLevelDiscardsTheRedoTail)
{
    // A local struct cannot use automatic variables of the enclosing function, so the counter is
    // static and is reset for each run.
    static int destroyed;
    struct Counted : IMG_PathListCreation {
        ~Counted() override { ++destroyed; }
    };
    destroyed = 0;
    ppClassPS_PathList list;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(list.AddLevel(new Counted), i);
    // With level 1 current, adding a level destroys levels 2 to 5, which makes 4. From -1 the
    // remaining three go too, which makes 7.
    list.GoToLevel(1);
    EXPECT_EQ(list.AddLevel(new Counted), 2);
    EXPECT_EQ(destroyed, 4);
    EXPECT_EQ(list.GetLevelCount(), 3);
    list.GoToLevel(-1);
    EXPECT_EQ(list.AddLevel(new Counted), 0);
    EXPECT_EQ(destroyed, 7);
    EXPECT_EQ(list.GetLevelCount(), 1);
    list.GoToLevel(0);
    EXPECT_EQ(list.GetCurrentLevel(), 0);
}

TEST(PathList, PictureTransforms)
{
    // Width 10 and height 20. Here FlipHorizontal mirrors y, 20 - 2 = 18, and FlipVertical mirrors
    // x, 10 - 1 = 9, the other way round from flipH and flipV of a path.
    imRect_s r{0, 0, 10, 20};
    struct Case {
        int32_t (ppClassPS_PathList::*op)(imRect_s&);
        double x, y;
    } cases[] = {{&ppClassPS_PathList::Rotate180, 9, 18},
                 {&ppClassPS_PathList::FlipHorizontal, 1, 18},
                 {&ppClassPS_PathList::FlipVertical, 9, 2}};
    for (Case& c : cases) {
        ppClassPS_PathList list;
        ppClassPS_Path* p = list.CreatePath("P", Line({1, 2}, {1, 2}), true);
        (list.*c.op)(r);
        ExpectPoint(p->first->firstPoint(), c.x, c.y);
    }
    for (bool cw : {true, false}) {
        ppClassPS_PathList list;
        ppClassPS_Path* p = list.CreatePath("P", Line({1, 2}, {1, 2}), true);
        // Clockwise maps (x, y) to (height - y, x) = (18, 1); the other direction gives (y, width
        // - x) = (2, 9).
        list.Rotate90(r, cw);
        if (cw)
            ExpectPoint(p->first->firstPoint(), 18, 1);
        else
            ExpectPoint(p->first->firstPoint(), 2, 9);
    }
}

TEST(PathList, CopiedChainMovesEachSubpathOnce)
{
    ppClassPS_Path src(Line({0, 0}, {1, 0}));
    src.AppendPath(new ppClassPS_Path(Line({0, 0}, {1, 0})));
    src.AppendPath(new ppClassPS_Path(Line({0, 0}, {1, 0})));
    ppClassPS_PathList list;
    ppClassPS_Path* copy = list.CreatePath("C", &src, false);
    PS_Point_s t{1, 0};
    list.Translate(t);
    // The list visits each subpath itself. Were recurse still set, later subpaths would be moved
    // again through the earlier ones and end up beyond x = 1.
    for (ppClassPS_Path* p = copy; p; p = p->next) {
        EXPECT_EQ(p->recurse, 0);
        ExpectPoint(p->first->firstPoint(), 1, 0);
    }
}

TEST(PathList, LocalChangeSwapsCurvesOfItsTarget)
{
    ppClassPS_PathList list;
    ppClassPS_Path* p = list.CreatePath("P", Line({0, 0}, {1, 0}), true);
    auto* saved = new ppClassPS_Path(Line({5, 5}, {6, 6}));
    // Adding the level does not apply it. Undo swaps the saved curves into p, and redo swaps the
    // former ones back.
    list.AddLevel(new IMG_PathListLocalChange(saved, p, true));
    list.GoToLevel(-1);
    ExpectPoint(p->first->firstPoint(), 5, 5);
    list.GoToLevel(0);
    ExpectPoint(p->first->firstPoint(), 0, 0);

    // This target is not in the list, so Undo must leave its curves alone.
    ppClassPS_Path stranger(Line({7, 7}, {8, 8}));
    IMG_PathListLocalChange outside(new ppClassPS_Path(Line({9, 9}, {9, 9})), &stranger, true);
    outside.Undo(&list);
    ExpectPoint(stranger.first->firstPoint(), 7, 7);

    list.AddLevel(new IMG_PathListCreation);
    EXPECT_EQ(list.GetCurrentLevel(), 1);
    list.AddPath(Square(), "Owned", false, true);
    EXPECT_EQ(list.GetSize(), 2);
}

}  // namespace
