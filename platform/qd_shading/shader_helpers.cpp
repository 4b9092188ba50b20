/*
 * Reduces a linear colour to one weighted brightness value.
 */
#include "qd_shading/shader_helpers.h"

float ShaderHelpers::luminance(const RUzuzVec3<float>& color)
{
    return 0.2126f * color.x + 0.7152f * color.y + 0.0722f * color.z;
}
