#pragma once
// What a material leaves when it shades one sample: a fixed set of colour
// triples (the second is the material's colour) and a last flag, all zero
// and false when made. Shading contexts keep one per recursion level.

#include "qd_math/ruzuz_vec.h"

class MaterialOutput {
public:
    static constexpr unsigned int s_color_count = 25;

    MaterialOutput() = default;

    // Back to the state of a new record: every colour zero, the flag false.
    void clear()
    {
        for (RUzuzVec3<float>& color : m_colors) color = RUzuzVec3<float>();
        m_flag = false;
    }

    // index < s_color_count.
    RUzuzVec3<float>& get_color(const unsigned int& index) { return m_colors[index]; }
    const RUzuzVec3<float>& get_color(const unsigned int& index) const { return m_colors[index]; }
    // The material's colour: triple 1.
    RUzuzVec3<float>& get_color() { return m_colors[1]; }
    const RUzuzVec3<float>& get_color() const { return m_colors[1]; }

    // The flag's meaning belongs to the material that sets it.
    const bool& get_flag() const { return m_flag; }
    void set_flag(const bool& flag) { m_flag = flag; }

private:
    RUzuzVec3<float> m_colors[s_color_count];
    bool m_flag = false;
};
