// Conversions between RGB and the HSV, HSL and YUV colour models, black-body
// colours and a contrast curve. Hue is in degrees; saturation, value and
// lightness are nominally in [0, 1]; nothing is clamped. Float overloads
// compute in double and round the results to float.
#pragma once

#include "qd_math/ruzuz_vec.h"

void ruzuz_rgb_to_hsv(const float* rgb, float& h, float& s, float& v);
void ruzuz_rgb_to_hsv(const float& r, const float& g, const float& b, float& h, float& s, float& v);
void ruzuz_rgb_to_hsv(const double* rgb, double& h, double& s, double& v);
// The hue is expected to be 0 or more; 360 and above wrap.
void ruzuz_hsv_to_rgb(const float* hsv, float& r, float& g, float& b);
void ruzuz_hsv_to_rgb(const double* hsv, double& r, double& g, double& b);
void ruzuz_rgb_to_hsl(const float* rgb, float& h, float& s, float& l);
void ruzuz_rgb_to_hsl(const double* rgb, double& h, double& s, double& l);
void ruzuz_hsl_to_rgb(const float* hsl, float& r, float& g, float& b);
void ruzuz_hsl_to_rgb(const double* hsl, double& r, double& g, double& b);
void ruzuz_hsl_to_hsv(const float* hsl, float& h, float& s, float& v);
void ruzuz_hsv_to_hsl(const float* hsv, float& h, float& s, float& l);
// Analogue YUV of BT.601.
void ruzuz_rgb_to_yuv(const float* rgb, float& y, float& u, float& v);
void ruzuz_yuv_to_rgb(const float* yuv, float& r, float& g, float& b);
// The colour direction (unit length, or zero) of a black body at the given
// temperature in kelvin, with its HSV saturation scaled by saturation.
RUzuzVec3<double> ruzuz_temperature_to_rgb(double kelvin, double saturation);
// value + (value - 0.5) * contrast; results below 0.0001 become 0. Only the
// first element of each pointer is read.
void ruzuz_contrast(const float* value, const double* contrast, float& result);
