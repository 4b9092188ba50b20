#pragma once
// What a material leaves when it shades one sample: a fixed set of colour
// triples, all zero when made. Shading contexts keep one per recursion level.

#include "qd_math/ruzuz_vec.h"

class MaterialOutput {
public:
    static constexpr unsigned int s_color_count = 25;

    MaterialOutput() = default;

    // Back to the state of a new record: every colour zero.
    void clear()
    {
        for (RUzuzVec3<float>& color : m_colors) color = RUzuzVec3<float>();
    }

    // index < s_color_count.
    RUzuzVec3<float>& get_color(const unsigned int& index) { return m_colors[index]; }
    const RUzuzVec3<float>& get_color(const unsigned int& index) const { return m_colors[index]; }

private:
    RUzuzVec3<float> m_colors[s_color_count];
};
