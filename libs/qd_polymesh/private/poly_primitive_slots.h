#pragma once
// The index slots of a primitive's corners, inline for the ray tests (a call
// through the library's PLT cost a triangle test a tenth of its time).

#include <cstdint>

#include "qd_polymesh/poly_mesh.h"

inline unsigned int poly_primitive_slots(const PolyMeshTopology& t, const unsigned int& primitive, unsigned int* slots)
{
    const uint8_t info = t.primitive_infos[primitive];
    const uint32_t offset = t.primitive_index_offsets.get(primitive);
    if (info & PolyMesh::INFO_DIRECT) {
        const unsigned int n = (info & PolyMesh::INFO_QUAD) ? 4 : 3;
        for (unsigned int c = 0; c < n; ++c) slots[c] = offset + c;
        return n;
    }
    t.triangle_indices.get_indices(offset, 3, slots);
    return 3;
}
