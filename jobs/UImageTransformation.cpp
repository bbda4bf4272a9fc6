/*
 * Streams a placement as a version, six doubles and two flags, in either direction. A throw part
 * way gives -7 and leaves the fields already read with their new values.
 */
#include "jobs/UImageTransformation.h"

#include "foundation/UStream.h"

#include <initializer_list>

const UImageTransformation UImageTransformation::SIdentityTransform = {
    0.0, 0.0, 1.0, 1.0, 0.0, 0.0, false, false, 0.0, 0.0, 0.0, 0.0,
};

int UImageTransformation::ReadWrite(UStream* s)
{
    if (!s)
        return -7;
    try {
        int16_t version = kVersion;
        s->XferShort(version);
        for (double* v : {&angle, &skew, &scaleX, &scaleY, &offsetX, &offsetY})
            s->XferDouble(*v);
        s->XferBool(flipH);
        s->XferBool(flipV);
        return 0;
    } catch (...) {
        return -7;
    }
}
