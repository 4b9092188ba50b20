#pragma once
// The size of a mesh's byte block from its counts: false when it would not
// fit the block's 32-bit size field.

#include <cstdint>

inline bool poly_mesh_block_size(const unsigned long long& positions, const unsigned long long& velocities,
                                 const unsigned long long& corners, const unsigned long long& polygons,
                                 unsigned long long& size)
{
    size = 20 + 12 * positions + 12 * velocities + 4 * corners + 4 * polygons;
    return size <= 0xFFFFFFFFull;
}
