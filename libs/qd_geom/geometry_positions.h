// Vertex positions as deforming geometries read them: a weighted blend of up
// to four motion-sample buffers, and a compact store for a position buffer.
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_base_object.h"
#include "qd_base/core_basic_array.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_vec.h"

#include <cstdint>

// A view over at most four buffers it does not own; copied by value.
class GeometryPositionArray : public CoreBaseType {
public:
    explicit GeometryPositionArray(const unsigned int& count);
    // sources and weights point at arrays of four.
    GeometryPositionArray(const unsigned int& count, const unsigned int& source_count,
                          const RUzuzVec3<float>* const* sources, const float* weights);
    GeometryPositionArray(const GeometryPositionArray&) = default;
    GeometryPositionArray(GeometryPositionArray&&) = default;
    GeometryPositionArray& operator=(const GeometryPositionArray&) = default;
    GeometryPositionArray& operator=(GeometryPositionArray&&) = default;

    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);

    void add_source(const RUzuzVec3<float>* positions, const float& weight);
    void clear() { m_source_count = 0; }

    const unsigned int& get_count() const { return m_count; }
    const unsigned int& get_source_count() const { return m_source_count; }
    const RUzuzVec3<float>* get_source(const unsigned int& s) const { return m_sources[s]; }
    const float& get_weight(const unsigned int& s) const { return m_weights[s]; }

    // Unchecked: at least one buffer is set and i is below the count.
    RUzuzVec3<float> operator[](const unsigned int& i) const
    {
        RUzuzVec3<float> p = m_sources[0][i] * m_weights[0];
        for (unsigned int s = 1; s < m_source_count; ++s) p = p + m_sources[s][i] * m_weights[s];
        return p;
    }

private:
    const RUzuzVec3<float>* m_sources[4] = {nullptr, nullptr, nullptr, nullptr};
    float m_weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    unsigned int m_count = 0;
    unsigned int m_source_count = 0;
};

// Axes on which all positions agree are not stored; the others are stored as
// floats or as 16-bit steps over the bounding box.
class GeometryCompressedVertices {
public:
    GeometryCompressedVertices() = default;
    GeometryCompressedVertices(const GeometryCompressedVertices& other);
    GeometryCompressedVertices& operator=(const GeometryCompressedVertices& other);
    ~GeometryCompressedVertices();

    void copy_from(const CoreBasicArray<RUzuzVec3<float>>& positions, const RUzuzBbox3<float>& box,
                   const bool& compress);
    void copy_from(const CoreBasicArray<RUzuzVec3<float>>& positions, const bool& compress);

    RUzuzVec3<float> get(const unsigned int& i) const;
    RUzuzVec3<float> operator[](const unsigned int& i) const { return get(i); }
    void get(const unsigned int& i0, const unsigned int& i1, RUzuzVec3<float>& p0, RUzuzVec3<float>& p1) const;
    void get(const unsigned int& i0, const unsigned int& i1, const unsigned int& i2, RUzuzVec3<float>& p0,
             RUzuzVec3<float>& p1, RUzuzVec3<float>& p2) const;
    void get_array(CoreArray<RUzuzVec3<float>>& positions) const;

    const unsigned int& get_count() const { return m_count; }
    const uint8_t& get_component_count() const { return m_component_count; }
    bool is_quantized() const { return m_short_values != nullptr; }
    const RUzuzVec3<float>& get_origin() const { return m_origin; }
    const RUzuzVec3<float>& get_step() const { return m_step; }

    unsigned long long get_memory_size() const;
    void remove_all();

    // The quantised step of one coordinate over its axis: truncated toward the
    // origin and clamped to 0..65535 before any integer conversion (NaN gives 0).
    static uint16_t quantize(const float& offset, const float& inverse_step);

private:
    void release_storage();

    RUzuzVec3<float> m_origin{0.0f, 0.0f, 0.0f};
    RUzuzVec3<float> m_step{0.0f, 0.0f, 0.0f};
    float* m_float_values = nullptr;      // C allocator
    uint16_t* m_short_values = nullptr;   // C allocator
    unsigned int m_count = 0;
    uint8_t m_component_slot[3] = {3, 3, 3};
    uint8_t m_component_count = 0;
};
