/*
 * Forwards each classification to the standard overload for the argument's own type; nothing is
 * narrowed first, so a double of 1e300 counts as finite although it lies beyond the range of
 * float.
 */
#include "qd_math/ruzuz_math.h"

#include <cmath>

bool ruzuz_isfinitef(const float& value) { return std::isfinite(value); }
bool ruzuz_isfinited(const double& value) { return std::isfinite(value); }
bool ruzuz_isfiniteld(const long double& value) { return std::isfinite(value); }
bool ruzuz_isinff(const float& value) { return std::isinf(value); }
bool ruzuz_isinfd(const double& value) { return std::isinf(value); }
bool ruzuz_isinfld(const long double& value) { return std::isinf(value); }
bool ruzuz_isnanf(const float& value) { return std::isnan(value); }
bool ruzuz_isnand(const double& value) { return std::isnan(value); }
bool ruzuz_isnanld(const long double& value) { return std::isnan(value); }
