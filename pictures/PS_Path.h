#pragma once
// The PostScript-style path model: points, 2x3 matrices, Bezier curves and
// subpaths made of chains of curves.
//
// A matrix m maps (x, y) to (m0*x + m1*y + m4, m2*x + m3*y + m5).

#include <cstdint>

struct PS_Point_s {
    double x;
    double y;
};

void PS_PointXform(double (&m)[6], PS_Point_s& p);
// a becomes a followed by b.
void PS_MatrixMult(double (&a)[6], double (&b)[6]);
// Whether p1 lies on the line from p0 to p2 with neither pair of points
// horizontal or vertical: tells smooth knots from corners.
bool PS_Point_Aligned(PS_Point_s* p0, PS_Point_s* p1, PS_Point_s* p2);

// A curve of a chain. With ownsNext set, destroying a curve destroys the
// rest of its chain first; code that destroys a ring clears the flags.
class ppClassPS_Curve {
public:
    ppClassPS_Curve() = default;
    ppClassPS_Curve(const ppClassPS_Curve&) = delete;
    ppClassPS_Curve& operator=(const ppClassPS_Curve&) = delete;

    virtual ppClassPS_Curve* clone() { return nullptr; }
    virtual ~ppClassPS_Curve();
    virtual PS_Point_s eval(double t, int) = 0;
    virtual double minStep(double tolerance) = 0;
    virtual PS_Point_s* getPoint(int i) = 0;
    virtual PS_Point_s* firstPoint() = 0;
    virtual PS_Point_s* lastPoint() = 0;
    virtual void xForm(double (&m)[6]) = 0;
    virtual int32_t getNumPts() = 0;
    virtual void Reverse() = 0;

    ppClassPS_Curve* next = nullptr;
    ppClassPS_Curve* prev = nullptr;
    bool ownsNext = true;
};

class ppClassPS_Bezier : public ppClassPS_Curve {
public:
    // Degree n; only n > 1 gets its n + 1 (zeroed) points.
    explicit ppClassPS_Bezier(int n);
    // A copy of src's points with fresh links.
    explicit ppClassPS_Bezier(ppClassPS_Bezier* src);
    ppClassPS_Bezier& operator=(const ppClassPS_Bezier& src);
    ~ppClassPS_Bezier() override;

    ppClassPS_Curve* clone() override;
    PS_Point_s eval(double t, int) override;
    double minStep(double tolerance) override;
    PS_Point_s* getPoint(int i) override;
    PS_Point_s* firstPoint() override;
    PS_Point_s* lastPoint() override;
    void xForm(double (&m)[6]) override;
    int32_t getNumPts() override { return degree + 1; }
    void Reverse() override;

    PS_Point_s* points = nullptr;
    int32_t degree = 0;
    PS_Point_s* work = nullptr;
};

// A picture rectangle in pixels.
struct imRect_s {
    int32_t top;
    int32_t left;
    int32_t width;
    int32_t height;
};

struct imRectDouble {
    double top;
    double left;
    double width;
    double height;
};

// One subpath: a chain of curves from `first`, open (ending on a null link)
// or a ring (leading back to `first`). Subpaths chain through `next`; with
// `recurse` set the chain operations go on to `next`, and destroying the
// subpath destroys `next` too.
class ppClassPS_Path {
public:
    // Takes the chain starting at c.
    explicit ppClassPS_Path(ppClassPS_Curve* c);
    // A deep copy of src; with recurse also of the subpaths after it.
    ppClassPS_Path(ppClassPS_Path* src, int recurse);
    ppClassPS_Path(const ppClassPS_Path&) = delete;
    ppClassPS_Path& operator=(const ppClassPS_Path&) = delete;
    ~ppClassPS_Path();

    // Chain operations.
    bool checkLink();
    bool closed();
    void xForm(double (&m)[6]);
    void crop(imRect_s* a, imRect_s* b);
    void crop(imRectDouble* a, imRectDouble* b);
    void flipH();
    void flipV();
    void flipHV();
    void rotate(imRect_s* r, double degrees);
    void shearH(imRect_s* r, double degrees);

    int32_t getNumPts(int all);
    void AppendPath(ppClassPS_Path* p);

    ppClassPS_Curve* getlastCrv();
    bool IsClosed();
    void Reverse();
    // Appends copies of other's curves; both must be open chains.
    void Merge(ppClassPS_Path* other);

    ppClassPS_Curve* first = nullptr;
    ppClassPS_Path* next = nullptr;
    int32_t recurse = 1;
    ppClassPS_Curve* last = nullptr;

private:
    template <class F>
    void ForEachSubpath(F f);
};
