#pragma once
// Curves and chains built in the path tests.

#include <vector>

#include "pictures/PS_Path.h"

inline ppClassPS_Bezier* Cubic(PS_Point_s a, PS_Point_s b, PS_Point_s c, PS_Point_s d)
{
    auto* z = new ppClassPS_Bezier(3);
    z->points[0] = a;
    z->points[1] = b;
    z->points[2] = c;
    z->points[3] = d;
    return z;
}

// Curves linked in order; with ring the last leads back to the first.
inline ppClassPS_Curve* Chain(std::vector<ppClassPS_Curve*> curves, bool ring)
{
    for (size_t i = 1; i < curves.size(); ++i) {
        curves[i - 1]->next = curves[i];
        curves[i]->prev = curves[i - 1];
    }
    if (ring) {
        curves.back()->next = curves.front();
        curves.front()->prev = curves.back();
    }
    return curves.front();
}
