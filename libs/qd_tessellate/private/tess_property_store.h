#pragma once
// How a value computed in double is stored in a property's storage type.

#include <cmath>
#include <limits>
#include <type_traits>

#include "qd_math/ruzuz_half_float.h"
#include "qd_polymesh/poly_mesh_property_values.h"

namespace tess_property {

// A computed double as T: integers truncated toward zero and held at the
// type's range (NaN gives 0), floats rounded to nearest.
template <class T>
inline T to_storage(const double& d)
{
    if constexpr (std::is_same_v<T, double>) {
        return d;
    } else if constexpr (std::is_same_v<T, float>) {
        return static_cast<float>(d);
    } else if constexpr (std::is_same_v<T, PropertyElement::Half>) {
        return PropertyElement::Half{RUzuzHalfFloatConverter::convert_float_to_half(static_cast<float>(d))};
    } else {
        if (std::isnan(d)) return T(0);
        // Both limits are exact doubles: the lowest value and 2^bits(T) or 2^(bits(T) - 1).
        constexpr double low = static_cast<double>(std::numeric_limits<T>::lowest());
        constexpr double high = 2.0 * static_cast<double>(std::numeric_limits<T>::max() / 2 + 1);
        if (d <= low) return std::numeric_limits<T>::lowest();
        if (d >= high) return std::numeric_limits<T>::max();
        return static_cast<T>(d);
    }
}

}  // namespace tess_property
