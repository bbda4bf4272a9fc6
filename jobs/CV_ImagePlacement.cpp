/*
 * Translates between the host's fixed-point box record and a placement in doubles. Reading takes a
 * copy of the record, combines the picture's scales, works out the corners of the turned and
 * skewed picture, and derives from them the crop and the anchored sides. Writing goes the other
 * way and stores the placement in several steps. Each record copy taken here must be given back
 * through disposextbox.
 */
#include "jobs/CV_ImageItem.h"
#include "jobs/XTHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kPi = 3.141592653;
// A crop only slightly below zero, such as -0.005, does not count as a gap between the box edge
// and the picture.
constexpr double kAnchorSlack = -0.01;

using ScaleGetter = void (*)(XTPicture, XTFixed*);

// The four scale getters differ only in the host function, passed as a member pointer. The host's
// error state is cleared first so that an earlier error is not returned as this call's. When the
// box has no picture, out is left unwritten.
int32_t PictureScale(long id, int32_t* out, ScaleGetter XTPictureFns::*which)
{
    const XTHostServices& h = XTHost();
    h.errors->set(0, 0);
    XTPicture pict = nullptr;
    if (h.pictures->pictureOfBox(int32_t(id), &pict) != 0) {
        h.errors->set(4, 0);
        h.errors->signal();
    } else if (!out) {
        h.errors->set(5, 0);
        h.errors->signal();
    } else {
        (h.pictures->*which)(pict, out);
    }
    return h.errors->get();
}

}  // namespace

double ConvToDouble(int, int, int32_t fixed)
{
    // The high half is a signed whole number and the low half a fraction that is always added:
    // 0xFFFF8000 is -1 + 0.5, so -0.5.
    return double(int16_t(uint32_t(fixed) >> 16)) + double(fixed & 0xFFFF) * 1.52587890625e-5;
}

int32_t DoubleToFixed(int, double v)
{
    // NaN fails both range comparisons below and would reach the integer conversion, which is
    // undefined for it.
    if (std::isnan(v))
        return 0;
    if (v >= 32768.0)
        return INT32_MAX;
    // Exactly -32768 is still in range and converts to INT32_MIN by the normal path.
    if (v < -32768.0)
        return INT32_MIN;
    int32_t i = int32_t(v);
    // The fraction keeps the sign of v, so the sum is right for negatives: -1.5 gives -1 and
    // -32768, together -98304, which ConvToDouble reads back as -2 + 0.5.
    int32_t f = int32_t((v - i) * 65536.0);
    return int32_t(int64_t(i) * 65536 + f);
}

int32_t XTGetPictureXScale(long id, int32_t* out)
{
    return PictureScale(id, out, &XTPictureFns::scaleX);
}
int32_t XTGetPictureYScale(long id, int32_t* out)
{
    return PictureScale(id, out, &XTPictureFns::scaleY);
}
int32_t XTGetPictureAuxXScale(long id, int32_t* out)
{
    return PictureScale(id, out, &XTPictureFns::auxScaleX);
}
int32_t XTGetPictureAuxYScale(long id, int32_t* out)
{
    return PictureScale(id, out, &XTPictureFns::auxScaleY);
}

void disposextbox(XTBoxRecord* record, short n)
{
    XTHost().boxes->disposeCopy(record, n);
}

int16_t xt_UpdatePath(long id, XTRunaround* runaround, unsigned char flag, short value)
{
    return XTHost().import->updateClipping(int32_t(id), runaround, flag, value, 1);
}

XTFixedRect PictItemGetBoundingBox(XTBoxRecord* record)
{
    // This stands in when there is no record, an unlisted shape kind or no usable shape data; it
    // runs from 0 to 7200 in 16.16 fixed point.
    const XTFixedRect whole{0, 0, 7200 << 16, 7200 << 16};
    if (!record)
        return whole;
    switch (record->shapeKind) {
    case kXTShapeRect:
    case kXTShapeRoundRect:
    case kXTShapeConcave:
    case kXTShapeBevel:
    case kXTShapeOval:
    case kXTShapeLine:
        return record->bounds;
    case kXTShapePolygon:
    case kXTShapeBezier: {
        Handle shape = record->shape;
        // The handle must reach past the four 32-bit bounds values before they are copied out of
        // it.
        if (!shape || !*shape || size_t(GetHandleSize(shape)) < kXTShapeBoundsOffset + 16)
            return whole;
        int32_t v[4];
        std::memcpy(v, *shape + kXTShapeBoundsOffset, sizeof v);
        return XTFixedRect{v[0], v[1], v[2], v[3]};
    }
    default:
        return whole;
    }
}

// The outputs are written without null checks, so t and box must point to real objects. When the
// record cannot be copied, the method returns before touching any of them.
int CV_ImageItem::GetImagePlacement(UImageTransformation* t, RectDouble& crop, RectBool& anchors,
                                    CV_PageItem::UBoxTransformation* box)
{
    const XTHostServices& h = XTHost();
    long id = fRef.GetNativeID();
    XTBoxRecord* rec = h.boxes->copy(0, int32_t(id), 0);
    if (!rec)
        return -1;

    // Without a picture the getters leave f at this zero, so both scales come out as 0.
    int32_t f = 0;
    XTGetPictureXScale(id, &f);
    double sx = ConvToDouble(kUnitScale, 0, f);
    XTGetPictureAuxXScale(id, &f);
    // The effective scale is the product of the two the host keeps: 0.5 and 0.5 give 0.25.
    t->scaleX = sx * ConvToDouble(kUnitScale, 0, f);
    XTGetPictureYScale(id, &f);
    double sy = ConvToDouble(kUnitScale, 0, f);
    XTGetPictureAuxYScale(id, &f);
    t->scaleY = sy * ConvToDouble(kUnitScale, 0, f);

    t->angle = ConvToDouble(kUnitAngle, 0, rec->pictAngle);
    double a = t->angle * kPi / 180.0;
    double c = std::cos(a), s = std::sin(a);

    t->offsetY = ConvToDouble(kUnitLength, 0, rec->pictOffsetV);
    t->offsetX = ConvToDouble(kUnitLength, 0, rec->pictOffsetH);

    XTFixedRect pb{0, 0, 0, 0};
    XTPicture pict = nullptr;
    if (h.pictures->pictureOfBox(int32_t(id), &pict) == 0)
        h.pictures->bounds(pict, &pb);
    t->top = ConvToDouble(kUnitLength, 0, pb.top);
    t->left = ConvToDouble(kUnitLength, 0, pb.left);
    t->bottom = ConvToDouble(kUnitLength, 0, pb.bottom);
    t->right = ConvToDouble(kUnitLength, 0, pb.right);

    double w = (t->right - t->left) * t->scaleX;
    double hgt = (t->bottom - t->top) * t->scaleY;
    // A flipped picture extends from its offset in the opposite direction, which the negative
    // width or height expresses in the corner sums below.
    t->flipH = rec->flipH != 0;
    if (t->flipH)
        w = -w;
    t->flipV = rec->flipV != 0;
    if (t->flipV)
        hgt = -hgt;

    t->skew = ConvToDouble(kUnitAngle, 0, rec->pictSkew);
    double kx = 0, ky = 0;
    if (t->skew != 0) {
        // The skew widens the picture by its height times the tangent of the angle, about 50 for a
        // height of 50 at 45 degrees. That shift is then turned along the picture's own angle.
        double k = std::fabs(std::tan(t->skew * kPi / 180.0) * hgt);
        kx = k * c;
        ky = k * s;
        if (w < 0) {
            kx = -kx;
            ky = -ky;
        }
    }

    double x0 = t->offsetX, y0 = t->offsetY;
    // The widening falls before or after the origin depending on the signs of skew and size.
    // Unrotated at offset 0, 100 wide and 50 high, a skew of 45 spans about -50 to 100, and one of
    // -45 about 0 to 150.
    if ((t->skew > 0 && hgt * w > 0) || (t->skew < 0 && hgt * w < 0)) {
        x0 -= kx;
        y0 += ky;
    }
    const double px[4] = {x0, x0 + w * c + kx, x0 + w * c + kx + hgt * s, x0 + hgt * s};
    const double py[4] = {y0, y0 - w * s - ky, y0 - w * s - ky + hgt * c, y0 + hgt * c};
    double minX = *std::min_element(px, px + 4), maxX = *std::max_element(px, px + 4);
    double minY = *std::min_element(py, py + 4), maxY = *std::max_element(py, py + 4);

    // The crop is measured from the picture's outer bounds to the box edge, so a picture starting
    // 20 inside the box has a left crop of -20.
    crop.left = -minX;
    crop.top = -minY;

    XTFixedRect bb = PictItemGetBoundingBox(rec);
    box->top = ConvToDouble(kUnitLength, 0, bb.top);
    box->left = ConvToDouble(kUnitLength, 0, bb.left);
    box->bottom = ConvToDouble(kUnitLength, 0, bb.bottom);
    box->right = ConvToDouble(kUnitLength, 0, bb.right);
    double boxW = box->right - box->left, boxH = box->bottom - box->top;
    crop.right = boxW + crop.left;
    crop.bottom = boxH + crop.top;

    anchors.left = true;
    anchors.right = false;
    // The sum on the left works out to maxX. With a box 200 wide and a picture from 20 to 250,
    // there is a gap on the left and the picture runs past the right edge, so the right side is
    // the anchor.
    if (crop.left < kAnchorSlack && (maxX - minX) - crop.left > boxW) {
        anchors.left = false;
        anchors.right = true;
    }
    anchors.top = true;
    anchors.bottom = false;
    if (crop.top < kAnchorSlack && (maxY - minY) - crop.top > boxH) {
        anchors.top = false;
        anchors.bottom = true;
    }

    box->angle = ConvToDouble(kUnitAngle, 0, rec->boxAngle);
    box->skew = ConvToDouble(kUnitAngle, 0, rec->boxSkew);
    box->scaleX = box->scaleY = 1.0;

    disposextbox(rec, 1);
    return 0;
}

// Needs a non-null t. The first write stores scale, angle, skew and flips with zero offsets, and
// only the second adds the real offsets. A fresh copy then has just its scales set again before it
// is written to the box and refreshed.
int CV_ImageItem::Transform(UImageTransformation* t)
{
    const XTBoxRecordFns& boxes = *XTHost().boxes;
    int32_t id = fRef.GetNativeID();
    XTBoxRecord* rec = boxes.copy(0, id, 0);
    if (!rec)
        return -1;
    rec->pictOffsetH = rec->pictOffsetV = 0;
    rec->pictScaleH = DoubleToFixed(kUnitScale, t->scaleX);
    rec->pictScaleV = DoubleToFixed(kUnitScale, t->scaleY);
    rec->pictAngle = DoubleToFixed(kUnitAngle, t->angle);
    rec->pictSkew = DoubleToFixed(kUnitAngle, t->skew);
    rec->flipH = t->flipH ? 1 : 0;
    rec->flipV = t->flipV ? 1 : 0;
    boxes.write(rec, 0, 0, 0);
    rec->pictOffsetH = DoubleToFixed(kUnitLength, t->offsetX);
    rec->pictOffsetV = DoubleToFixed(kUnitLength, t->offsetY);
    boxes.write(rec, 0, 0, 0);
    disposextbox(rec, 1);

    rec = boxes.copy(0, id, 0);
    // The placement has already been written by now, so failing to get the second copy still
    // counts as success.
    if (!rec)
        return 0;
    rec->pictScaleH = DoubleToFixed(kUnitScale, t->scaleX);
    rec->pictScaleV = DoubleToFixed(kUnitScale, t->scaleY);
    boxes.write(rec, id, 0, 0);
    boxes.refresh(id);
    disposextbox(rec, 1);
    return 0;
}
