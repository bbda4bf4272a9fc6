#pragma once
// How a picture sits in its box, and what a re-import does with the box's
// clipping.

class UStream;

struct UImageTransformation {
    double angle;   // degrees
    double skew;    // degrees
    double scaleX;  // 1.0 = 100 %
    double scaleY;
    double offsetX;  // points
    double offsetY;
    bool flipH;
    bool flipV;
    // Bounds of the unscaled picture, in points; not stored.
    double left;
    double top;
    double right;
    double bottom;

    static constexpr short kVersion = 256;
    static const UImageTransformation SIdentityTransform;

    // 0, or -7 when the stream threw.
    int ReadWrite(UStream* s);
};

class UImageClippingOptions {
public:
    UImageClippingOptions() = default;

    bool GetUpdateClip() const { return fUpdateClip; }
    void SetUpdateClip(bool v) { fUpdateClip = v; }
    bool GetForceUseClippingPath() const { return fForceUseClippingPath; }
    void SetForceUseClippingPath(bool v) { fForceUseClippingPath = v; }

private:
    bool fUpdateClip = true;
    bool fForceUseClippingPath = false;
};
