#include "qd_geom/geometry_positions.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

const CoreClassInfo& GeometryPositionArray::class_info()
{
    static const CoreClassInfo* s_info = CoreClassInfo::new_class(
        "GeometryPositionArray", &GeometryPositionArray::___class_destructor__, &CoreBaseType::class_info(), nullptr);
    return *s_info;
}

void GeometryPositionArray::___class_destructor__(void* object, const bool& is_array)
{
    if (is_array) delete[] static_cast<GeometryPositionArray*>(object);
    else delete static_cast<GeometryPositionArray*>(object);
}

GeometryPositionArray::GeometryPositionArray(const unsigned int& count) : m_count(count) {}

GeometryPositionArray::GeometryPositionArray(const unsigned int& count, const unsigned int& source_count,
                                             const RUzuzVec3<float>* const* sources, const float* weights)
    : m_count(count), m_source_count(source_count)
{
    for (unsigned int s = 0; s < 4; ++s) {
        m_sources[s] = sources[s];
        m_weights[s] = weights[s];
    }
}

void GeometryPositionArray::add_source(const RUzuzVec3<float>* positions, const float& weight)
{
    if (m_source_count >= 4) return;
    m_sources[m_source_count] = positions;
    m_weights[m_source_count] = weight;
    ++m_source_count;
}

namespace {

template <class T>
T* allocate_values(size_t count)
{
    if (count == 0) return nullptr;
    void* p = std::malloc(count * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
}

} // namespace

GeometryCompressedVertices::GeometryCompressedVertices(const GeometryCompressedVertices& other)
{
    *this = other;
}

GeometryCompressedVertices& GeometryCompressedVertices::operator=(const GeometryCompressedVertices& other)
{
    if (this == &other) return *this;
    release_storage();
    m_origin = other.m_origin;
    m_step = other.m_step;
    m_count = other.m_count;
    std::memcpy(m_component_slot, other.m_component_slot, sizeof(m_component_slot));
    m_component_count = other.m_component_count;
    const size_t n = size_t(m_count) * m_component_count;
    if (other.m_float_values && n) {
        m_float_values = allocate_values<float>(n);
        std::memcpy(m_float_values, other.m_float_values, n * sizeof(float));
    } else if (other.m_short_values && n) {
        m_short_values = allocate_values<uint16_t>(n);
        std::memcpy(m_short_values, other.m_short_values, n * sizeof(uint16_t));
    }
    return *this;
}

GeometryCompressedVertices::~GeometryCompressedVertices() { release_storage(); }

void GeometryCompressedVertices::release_storage()
{
    std::free(m_float_values);
    std::free(m_short_values);
    m_float_values = nullptr;
    m_short_values = nullptr;
}

uint16_t GeometryCompressedVertices::quantize(const float& offset, const float& inverse_step)
{
    const float q = std::trunc(offset * inverse_step);
    if (!(q > 0.0f)) return 0;  // also NaN
    if (q >= 65535.0f) return 65535;
    return static_cast<uint16_t>(q);
}

void GeometryCompressedVertices::copy_from(const CoreBasicArray<RUzuzVec3<float>>& positions,
                                           const RUzuzBbox3<float>& box, const bool& compress)
{
    m_origin = box.min;
    m_count = positions.get_count();
    m_component_count = 0;
    for (unsigned int a = 0; a < 3; ++a) {
        if (box.max[a] != box.min[a] && !std::isnan(box.max[a]) && !std::isnan(box.min[a]))
            m_component_slot[a] = m_component_count++;
        else
            m_component_slot[a] = 3;
    }
    release_storage();
    const unsigned int c = m_component_count;
    const size_t n = size_t(m_count) * c;
    if (compress) {
        const float factor = 1.0f / 65535.0f;
        RUzuzVec3<float> inverse(0.0f, 0.0f, 0.0f);
        for (unsigned int a = 0; a < 3; ++a) {
            m_step[a] = (box.max[a] - box.min[a]) * factor;
            if (m_component_slot[a] < 3) inverse[a] = 1.0f / m_step[a];
        }
        m_short_values = allocate_values<uint16_t>(n);
        for (unsigned int i = 0; i < m_count; ++i)
            for (unsigned int a = 0; a < 3; ++a)
                if (m_component_slot[a] < 3)
                    m_short_values[size_t(i) * c + m_component_slot[a]] =
                        quantize(positions[i][a] - m_origin[a], inverse[a]);
    } else {
        m_step = RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
        m_float_values = allocate_values<float>(n);
        for (unsigned int i = 0; i < m_count; ++i)
            for (unsigned int a = 0; a < 3; ++a)
                if (m_component_slot[a] < 3) m_float_values[size_t(i) * c + m_component_slot[a]] = positions[i][a];
    }
}

void GeometryCompressedVertices::copy_from(const CoreBasicArray<RUzuzVec3<float>>& positions, const bool& compress)
{
    if (positions.get_count() == 0) {
        remove_all();
        return;
    }
    RUzuzBbox3<float> box;
    box.min = box.max = positions[0];
    for (unsigned int i = 1; i < positions.get_count(); ++i)
        for (unsigned int a = 0; a < 3; ++a) {
            if (positions[i][a] < box.min[a]) box.min[a] = positions[i][a];
            if (positions[i][a] > box.max[a]) box.max[a] = positions[i][a];
        }
    copy_from(positions, box, compress);
}

RUzuzVec3<float> GeometryCompressedVertices::get(const unsigned int& i) const
{
    RUzuzVec3<float> p = m_origin;
    const unsigned int c = m_component_count;
    if (m_float_values) {
        for (unsigned int a = 0; a < 3; ++a)
            if (m_component_slot[a] < c) p[a] = m_float_values[size_t(i) * c + m_component_slot[a]];
    } else if (m_short_values) {
        for (unsigned int a = 0; a < 3; ++a) {
            const float q = m_component_slot[a] < c ? float(m_short_values[size_t(i) * c + m_component_slot[a]]) : 0.0f;
            p[a] = m_origin[a] + q * m_step[a];
        }
    }
    return p;
}

void GeometryCompressedVertices::get(const unsigned int& i0, const unsigned int& i1, RUzuzVec3<float>& p0,
                                     RUzuzVec3<float>& p1) const
{
    p0 = get(i0);
    p1 = get(i1);
}

void GeometryCompressedVertices::get(const unsigned int& i0, const unsigned int& i1, const unsigned int& i2,
                                     RUzuzVec3<float>& p0, RUzuzVec3<float>& p1, RUzuzVec3<float>& p2) const
{
    p0 = get(i0);
    p1 = get(i1);
    p2 = get(i2);
}

void GeometryCompressedVertices::get_array(CoreArray<RUzuzVec3<float>>& positions) const
{
    positions.set_count(m_count);
    for (unsigned int i = 0; i < m_count; ++i) positions[i] = get(i);
}

unsigned long long GeometryCompressedVertices::get_memory_size() const
{
    const unsigned long long n = (unsigned long long)m_count * m_component_count;
    return sizeof(*this) + (m_float_values ? 4 * n : 0) + (m_short_values ? 2 * n : 0);
}

void GeometryCompressedVertices::remove_all()
{
    release_storage();
    m_count = 0;
    m_component_count = 0;
    m_component_slot[0] = m_component_slot[1] = m_component_slot[2] = 3;
    m_origin = RUzuzVec3<float>(0.0f, 0.0f, 0.0f);
    m_step = RUzuzVec3<float>(0.0f, 0.0f, 0.0f);
}
