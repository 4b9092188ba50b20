// A unit normal in one 32-bit word: the component of smallest magnitude is
// rebuilt from the unit length, the other two are quantised to 14 bits.
//   bits 0-1   k, the index of the component not stored
//   bit 2      set when component k is not greater than 0
//   bits 3-16  component (k + 2) mod 3
//   bits 17-30 component (k + 1) mod 3
// The grid has 16,384 levels from -1 to 1; 0 is not on it.
#pragma once

#include "qd_math/ruzuz_vec.h"

#include <cmath>
#include <cstdint>

class RUzuzCompressedNormal {
public:
    static constexpr float s_scale = 16383.0f;
    static constexpr float s_inv_scale = 1.0f / 16383.0f;

    // The word is left unset; it is assigned before use.
    RUzuzCompressedNormal() {}
    RUzuzCompressedNormal(const RUzuzCompressedNormal& o) : m_word(o.m_word) {}
    RUzuzCompressedNormal(const RUzuzVec3<float>& v) { compress(v); }
    RUzuzCompressedNormal& operator=(const RUzuzCompressedNormal& o)
    {
        m_word = o.m_word;
        return *this;
    }
    RUzuzCompressedNormal& operator=(const RUzuzVec3<float>& v)
    {
        compress(v);
        return *this;
    }

    const uint32_t& get_word() const { return m_word; }
    void set_word(const uint32_t& word) { m_word = word; }

    // Normalises v first; a zero or NaN vector gives the word 0.
    void compress(const RUzuzVec3<float>& v)
    {
        const float len = std::sqrt(v.y * v.y + v.x * v.x + v.z * v.z);
        if (!(len > 0.0f)) {
            m_word = 0;
            return;
        }
        // The smallest magnitude: x and y win ties against z, y against x.
        const unsigned int j = std::fabs(v.y) <= std::fabs(v.x) ? 1u : 0u;
        const unsigned int k = std::fabs(v[j]) > std::fabs(v.z) ? 2u : j;
        const float inv = 1.0f / len;
        m_word = quantise(v[(k + 1) % 3] * inv) << 17 | quantise(v[(k + 2) % 3] * inv) << 3 |
                 (v[k] > 0.0f ? 0u : 4u) | k;
    }
    void decompress(RUzuzVec3<float>& out) const
    {
        // A corrupt word with k = 3 reads as z so that nothing outside the
        // vector is written.
        unsigned int k = m_word & 3u;
        if (k > 2) k = 2;
        const float step = 1.2207776e-4f;  // 2 / 16383
        const float a = static_cast<float>((m_word >> 17) & 0x3FFFu) * step - 1.0f;
        const float b = static_cast<float>((m_word >> 3) & 0x3FFFu) * step - 1.0f;
        out[(k + 1) % 3] = a;
        out[(k + 2) % 3] = b;
        const float sum = b * b + a * a;
        const float c = std::sqrt(1.0f - (sum < 1.0f ? sum : 1.0f));
        out[k] = (m_word & 4u) ? -c : c;
    }
    RUzuzVec3<float> decompress() const
    {
        RUzuzVec3<float> out;
        decompress(out);
        return out;
    }
    operator RUzuzVec3<float>() const { return decompress(); }

private:
    // -1 maps to 0, 1 to 16383, a NaN to 0.
    static uint32_t quantise(const float& c)
    {
        float t = (c + 1.0f) * 8191.5f + 0.5f;
        if (!(t > 0.0f)) t = 0.0f;
        if (t > 16383.0f) t = 16383.0f;
        return static_cast<uint32_t>(t);
    }

    uint32_t m_word;
};
