#pragma once
// Helpers of the shading library.

#include "qd_math/ruzuz_vec.h"

class ShaderHelpers {
public:
    // The luminance of a linear colour: the Rec. 709 weights 0.2126 red,
    // 0.7152 green, 0.0722 blue, summed in float in that order (white
    // gives 1 within an ulp).
    static float luminance(const RUzuzVec3<float>& color);
};
