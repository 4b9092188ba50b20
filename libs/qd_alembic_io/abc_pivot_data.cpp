#include "qd_alembic_io/abc_pivot_data.h"

#include <cstdint>
#include <cstring>
#include <utility>

AbcPivotData::AbcPivotData() : m_matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}

AbcPivotData::AbcPivotData(const AbcPivotData& other) = default;

AbcPivotData::AbcPivotData(AbcPivotData&& other) noexcept
    : m_transform(other.m_transform), m_inherits(other.m_inherits), m_matrix(std::move(other.m_matrix)),
      m_use_matrix(other.m_use_matrix)
{
}

AbcPivotData& AbcPivotData::operator=(const AbcPivotData& other) = default;

AbcPivotData& AbcPivotData::operator=(AbcPivotData&& other) noexcept
{
    if (this == &other) return *this;
    m_transform = other.m_transform;
    m_inherits = other.m_inherits;
    m_matrix = std::move(other.m_matrix);
    m_use_matrix = other.m_use_matrix;
    return *this;
}

AbcPivotData::~AbcPivotData() = default;

namespace {

bool same_bits(const RUzuzVec3<double>& a, const RUzuzVec3<double>& b)
{
    return std::memcmp(&a.x, &b.x, sizeof(double)) == 0 && std::memcmp(&a.y, &b.y, sizeof(double)) == 0 &&
           std::memcmp(&a.z, &b.z, sizeof(double)) == 0;
}

// Bit for bit the default transform (a -0 pivot is not: it changes the
// matrix's zeros).
bool is_default(const RUzuzTransform& t)
{
    static const RUzuzTransform s_default;
    const RUzuzTransform& d = s_default;
    return same_bits(t.translation, d.translation) && same_bits(t.rotation, d.rotation) &&
           same_bits(t.shearing, d.shearing) && same_bits(t.scaling, d.scaling) &&
           same_bits(t.translation_offset, d.translation_offset) && same_bits(t.rotation_offset, d.rotation_offset) &&
           same_bits(t.scaling_offset, d.scaling_offset) && same_bits(t.rotation_pivot, d.rotation_pivot) &&
           same_bits(t.scaling_pivot, d.scaling_pivot) && same_bits(t.rotation_pivot_offset, d.rotation_pivot_offset) &&
           same_bits(t.scaling_pivot_offset, d.scaling_pivot_offset) && t.rotation_order == d.rotation_order &&
           t.rotation_offset_order == d.rotation_offset_order;
}

// The default transform's global matrix, computed once: the matrix form
// (the default transform beside a matrix) is the common one.
const RUzuzMatrix4x4<double>& default_global_matrix()
{
    static const RUzuzMatrix4x4<double> s_global = [] {
        RUzuzMatrix4x4<double> global;
        RUzuzTransform().compute_global_matrix(global);
        return global;
    }();
    return s_global;
}

// The last few local matrices of the matrix form beside the default
// transform, with their global matrices (per thread); the least recently
// used one makes room. Archives repeat local matrices (the identity, one
// offset under many parents, met between ones of their own) and the
// decomposition costs thousands of operations; equal bits give equal
// results.
struct RecentGlobals {
    static constexpr unsigned int s_count = 4;
    double local[s_count][16];
    RUzuzMatrix4x4<double> global[s_count];
    uint64_t used[s_count] = {};  // 0: empty
    uint64_t clock = 0;

    const RUzuzMatrix4x4<double>* find(const double* values)
    {
        for (unsigned int i = 0; i < s_count; ++i)
            if (used[i] && std::memcmp(local[i], values, sizeof(local[i])) == 0) {
                used[i] = ++clock;
                return &global[i];
            }
        return nullptr;
    }
    void add(const double* values, const RUzuzMatrix4x4<double>& result)
    {
        unsigned int slot = 0;
        for (unsigned int i = 1; i < s_count; ++i)
            if (used[i] < used[slot]) slot = i;
        used[slot] = ++clock;
        std::memcpy(local[slot], values, sizeof(local[slot]));
        global[slot] = result;
    }
};

} // namespace

RUzuzMatrix4x4<double> AbcPivotData::get_global_matrix() const
{
    RUzuzMatrix4x4<double> global;
    const bool default_transform = m_use_matrix && is_default(m_transform);
    if (default_transform) global = default_global_matrix();
    else m_transform.compute_global_matrix(global);
    if (!m_use_matrix) return global;
    // A matrix of another size (only a caller can make one) counts as the
    // identity.
    const bool sized = m_matrix.get_count() == 16;
    thread_local RecentGlobals s_recent;
    if (default_transform && sized)
        if (const RUzuzMatrix4x4<double>* known = s_recent.find(m_matrix.get_data())) return *known;
    const RUzuzMatrix4x4<double> local = sized ? RUzuzMatrix4x4<double>(m_matrix.get_data()) : RUzuzMatrix4x4<double>();
    RUzuzTransform decomposed(m_transform);
    decomposed.set_global_matrix(global * local);
    decomposed.compute_global_matrix(global);
    if (default_transform && sized) s_recent.add(m_matrix.get_data(), global);
    return global;
}

unsigned long long AbcPivotData::get_memory_size() const
{
    return sizeof(AbcPivotData) + m_matrix.get_memory_size();
}
