// Rounding a double to float so that the rounding stays.
//
// GCC 12.2's SLP vectorizer merges neighbouring double -> float -> double
// round trips into a pair of vector conversions, and a later fold drops the
// pair as if the float step were exact: the members come back unrounded.
// Every narrowing that may be widened again goes through ruzuz_to_float: the
// empty asm hands the float over in a register the compiler cannot see
// into, so no conversion chain is left to merge or fold, and the rest of the
// code keeps the vectorizer. The configure check (cmake/slp_check.cmake) and
// the FloatRounding tests run these helpers in every build.
#pragma once

#include <type_traits>

constexpr float ruzuz_to_float(const double& v)
{
    float f = static_cast<float>(v);
    if (std::is_constant_evaluated()) return f;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm("" : "+x"(f));
#elif defined(__GNUC__) && defined(__aarch64__)
    asm("" : "+w"(f));
#else
    volatile float held = f;
    f = held;
#endif
    return f;
}

// The double's value as the nearest float holds it.
constexpr double ruzuz_float_round_trip(const double& v) { return static_cast<double>(ruzuz_to_float(v)); }

// static_cast<T>(v), with double -> float through ruzuz_to_float.
template <typename T, typename U>
constexpr T ruzuz_narrow(const U& v)
{
    if constexpr (std::is_same_v<T, float> && std::is_same_v<U, double>) {
        return ruzuz_to_float(v);
    } else {
        return static_cast<T>(v);
    }
}
