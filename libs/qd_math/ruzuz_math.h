// Scalar constants and floating-point classification.
#pragma once

#include <cfloat>

template <typename T> class RUzuz;

// Single-precision constants. Each irrational value is the float nearest to
// it. epsilon is 2^-20 (a tolerance, not the machine epsilon) and infinity is
// the largest finite float.
template <>
class RUzuz<float> {
public:
    RUzuz& operator=(const RUzuz&) { return *this; }
    RUzuz& operator=(RUzuz&&) { return *this; }

    static constexpr float s_epsilon = 0x1p-20f;
    static constexpr float s_one_minus_epsilon = 0x1.fffffep-1f;
    static constexpr float s_one_plus_epsilon = 0x1.000002p+0f;

    static constexpr float zero() { return 0.0f; }
    static constexpr float one() { return 1.0f; }
    static constexpr float half() { return 0.5f; }
    static constexpr float pi() { return 3.14159265358979323846f; }
    static constexpr float half_pi() { return 1.57079632679489661923f; }
    static constexpr float quarter_pi() { return 0.78539816339744830962f; }
    static constexpr float two_pi() { return 6.28318530717958647693f; }
    static constexpr float inv_pi() { return 0.31830988618379067154f; }
    static constexpr float inv_half_pi() { return 0.63661977236758134308f; }
    static constexpr float inv_two_pi() { return 0.15915494309189533577f; }
    static constexpr float inv_log_2() { return 1.44269504088896340736f; }
    static constexpr float golden() { return 0.61803398874989484820f; }
    static constexpr float epsilon() { return s_epsilon; }
    static constexpr float one_minus_epsilon() { return s_one_minus_epsilon; }
    static constexpr float one_plus_epsilon() { return s_one_plus_epsilon; }
    static constexpr float infinity() { return FLT_MAX; }
};

// Neither infinite nor NaN.
bool ruzuz_isfinitef(const float& value);
bool ruzuz_isfinited(const double& value);
bool ruzuz_isfiniteld(const long double& value);
// Plus or minus infinity.
bool ruzuz_isinff(const float& value);
bool ruzuz_isinfd(const double& value);
bool ruzuz_isinfld(const long double& value);
// Any NaN.
bool ruzuz_isnanf(const float& value);
bool ruzuz_isnand(const double& value);
bool ruzuz_isnanld(const long double& value);
