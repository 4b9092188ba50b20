#pragma once
// The 27 one-cell moves of a cell walk and which corners each one carries.
//
// A move (dx, dy, dz), each -1, 0 or +1, is the new cell's origin minus the
// old one's in cells; its index is k = 13 + dx + 3 dy + 9 dz, and k = 13 is the
// null move, which computes all eight corners afresh. Corner i has the side
// bits bx = i & 1, by = (i >> 1) & 1, bz = (i >> 2) & 1. After a move, new
// corner (bx, by, bz) is old corner (bx + dx, by + dy, bz + dz) when all three
// lie in 0..1 (it is carried); every other corner is computed.

namespace volume_cell_moves {

constexpr int MOVE_COUNT = 27;
constexpr int NULL_MOVE = 13;

constexpr int move_index(const int& dx, const int& dy, const int& dz) { return 13 + dx + 3 * dy + 9 * dz; }
constexpr int move_dx(const int& k) { return k % 3 - 1; }
constexpr int move_dy(const int& k) { return (k / 3) % 3 - 1; }
constexpr int move_dz(const int& k) { return k / 9 - 1; }

// The old corner that new corner i of move k carries, or -1 when it is
// computed.
constexpr int carried_from(const int& k, const int& i)
{
    if (k == NULL_MOVE) return -1;
    const int bx = (i & 1) + move_dx(k), by = ((i >> 1) & 1) + move_dy(k), bz = ((i >> 2) & 1) + move_dz(k);
    if (bx < 0 || bx > 1 || by < 0 || by > 1 || bz < 0 || bz > 1) return -1;
    return bx + 2 * by + 4 * bz;
}

constexpr int carried_count(const int& k)
{
    int n = 0;
    for (int i = 0; i < 8; ++i) n += carried_from(k, i) >= 0 ? 1 : 0;
    return n;
}

}  // namespace volume_cell_moves
