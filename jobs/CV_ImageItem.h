#pragma once
// A picture box: its picture file, the picture's placement in the box, and
// re-importing a picture into it.

#include "jobs/CV_PageItem.h"
#include "jobs/UImageTransformation.h"
#include "platform/xt/HostServices.h"

#include <cstdint>

class IMG_Header;

struct RectDouble {
    double left;
    double top;
    double right;
    double bottom;
};

struct RectBool {
    bool left;
    bool top;
    bool right;
    bool bottom;
};

// Unit codes handed to the fixed-point conversions; none changes the value.
enum : int {
    kUnitLength = 4,
    kUnitScale = 101,
    kUnitAngle = 105,
};

constexpr int kPicturePathBuffer = 512;

class CV_ImageItem : public CV_PageItem {
public:
    CV_ImageItem() = default;
    explicit CV_ImageItem(CV_PageItemRef ref) : CV_PageItem(ref) {}

    int GetNumChild() override { return 0; }
    CV_PageItemRef GetChildID(int) override { return kInvalidPageItemRef; }
    int GetType() override { return kItemPicture; }

    // The box has a picture whose file is present.
    bool IsValidImage();
    // The picture file's name (classic, system encoding); empty without one.
    void GetFileName(char* buffer, int size);
    // The picture file's POSIX path; empty without one or when it does not fit.
    void GetFilePath(char* buffer, int size);
    int GetImageHeader(IMG_Header* header, bool& isProxy);

    // 0, or -1 without a box record.
    int GetImagePlacement(UImageTransformation* t, RectDouble& crop, RectBool& anchors,
                          CV_PageItem::UBoxTransformation* box);
    // Writes a placement into the box; 0, or -1 without a box record.
    int Transform(UImageTransformation* t);
    // Imports the picture at an absolute POSIX path (UTF-8), then places it
    // with t (when not null) and settles the clipping; 0, or -1.
    int ImportImage(const char* posixPath, UImageTransformation* t, UImageClippingOptions& clip);
};

// The classic full path of box id's picture into buffer (true when it fits),
// or with no buffer whether the file is present.
bool GetPictureFullpath(long id, char* buffer, int size);

XTFixedRect PictItemGetBoundingBox(XTBoxRecord* record);
double ConvToDouble(int unit, int, int32_t fixed);
// Truncates toward zero; NaN gives 0 and values out of range saturate.
int32_t DoubleToFixed(int unit, double v);

// Scales of box id's picture; the host's error state (4 no picture, 5 null out).
int32_t XTGetPictureXScale(long id, int32_t* out);
int32_t XTGetPictureYScale(long id, int32_t* out);
int32_t XTGetPictureAuxXScale(long id, int32_t* out);
int32_t XTGetPictureAuxYScale(long id, int32_t* out);

void disposextbox(XTBoxRecord* record, short n);
int16_t xt_UpdatePath(long id, XTRunaround* runaround, unsigned char flag, short value);
