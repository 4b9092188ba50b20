#pragma once
// A transform read from an archive at one time: the system's decomposed
// transform with its pivots, or, when the archive's operations do not fit
// that stack, a local matrix (row after row, column vectors) beside an
// identity transform.

#include "qd_base/core_array.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_transform.h"

struct AbcPivotData {
    AbcPivotData();
    AbcPivotData(const AbcPivotData& other);
    // The source's matrix is left empty.
    AbcPivotData(AbcPivotData&& other) noexcept;
    AbcPivotData& operator=(const AbcPivotData& other);
    AbcPivotData& operator=(AbcPivotData&& other) noexcept;
    ~AbcPivotData();

    // The transform's global matrix; in matrix form that of the transform
    // times the matrix, decomposed into a copy of the transform.
    RUzuzMatrix4x4<double> get_global_matrix() const;
    unsigned long long get_memory_size() const;

    RUzuzTransform m_transform;
    bool m_inherits = true;
    CoreArray<double> m_matrix;
    bool m_use_matrix = false;
};
