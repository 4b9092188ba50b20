#include "qd_alembic_io/abc_pivot_data.h"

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

RUzuzMatrix4x4<double> AbcPivotData::get_global_matrix()
{
    RUzuzMatrix4x4<double> global;
    m_transform.compute_global_matrix(global);
    if (!m_use_matrix) return global;
    // A matrix of another size (only a caller can make one) counts as the
    // identity.
    const RUzuzMatrix4x4<double> local =
        m_matrix.get_count() == 16 ? RUzuzMatrix4x4<double>(m_matrix.get_data()) : RUzuzMatrix4x4<double>();
    RUzuzTransform decomposed(m_transform);
    decomposed.set_global_matrix(global * local);
    decomposed.compute_global_matrix(global);
    return global;
}

unsigned long long AbcPivotData::get_memory_size() const
{
    return sizeof(AbcPivotData) + m_matrix.get_memory_size();
}
