#pragma once
// Generated polygon cages for the tests and benchmarks of qd_subdiv.

#include <cstdint>
#include <random>
#include <vector>

#include "qd_base/core_basic_array.h"
#include "qd_math/ruzuz_vec.h"

namespace sds_cages {

struct Cage {
    unsigned int vertex_count = 0;
    std::vector<unsigned int> indices;
    std::vector<unsigned int> counts;
    std::vector<unsigned int> groups;
    std::vector<RUzuzVec3<float>> positions;

    void add(std::initializer_list<unsigned int> corners)
    {
        indices.insert(indices.end(), corners);
        counts.push_back(static_cast<unsigned int>(corners.size()));
        groups.push_back(0);
    }
};

template <class T>
CoreBasicArray<T> view(std::vector<T>& items)
{
    return CoreBasicArray<T>(items.data(), static_cast<unsigned int>(items.size()));
}
template <class T>
CoreBasicArray<T> view(const std::vector<T>& items)
{
    return CoreBasicArray<T>(const_cast<T*>(items.data()), static_cast<unsigned int>(items.size()));
}

// A soup of polygons of 3 to 8 corners over few vertices: borders, edges
// run both ways and by more than two polygons, repeated corners and, at
// the given odds, missing vertices.
inline Cage random_soup(std::mt19937& rng, const unsigned int& polygon_count, const unsigned int& vertex_count,
                        const double& missing_odds)
{
    Cage cage;
    cage.vertex_count = vertex_count;
    std::uniform_int_distribution<unsigned int> corners(3, 8), vertex(0, vertex_count - 1);
    std::uniform_real_distribution<double> odds(0.0, 1.0);
    for (unsigned int p = 0; p < polygon_count; ++p) {
        const unsigned int n = corners(rng);
        for (unsigned int k = 0; k < n; ++k)
            cage.indices.push_back(odds(rng) < missing_odds ? 0xFFFFFFFFu : vertex(rng));
        cage.counts.push_back(n);
        cage.groups.push_back(p % 3);
    }
    return cage;
}

// A consistently wound manifold grid of w x h cells with a border: each
// cell a quad, two triangles (either diagonal) or, with the next cell of
// its row, one hexagon; positions jittered in all three axes.
inline Cage grid_cage(std::mt19937& rng, const unsigned int& w, const unsigned int& h, const bool& flipped = false)
{
    Cage cage;
    const unsigned int row = w + 1;
    cage.vertex_count = row * (h + 1);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    for (unsigned int j = 0; j <= h; ++j)
        for (unsigned int i = 0; i <= w; ++i)
            cage.positions.push_back(RUzuzVec3<float>(static_cast<float>(i) + jitter(rng),
                                                      static_cast<float>(j) + jitter(rng), jitter(rng) * 2.0f));
    std::uniform_int_distribution<unsigned int> kind(0, 9);
    auto v = [row](const unsigned int& i, const unsigned int& j) { return j * row + i; };
    for (unsigned int j = 0; j < h; ++j) {
        for (unsigned int i = 0; i < w; ++i) {
            const unsigned int k = kind(rng);
            const unsigned int a = v(i, j), b = v(i + 1, j), c = v(i + 1, j + 1), d = v(i, j + 1);
            if (k < 5) {
                cage.add({a, b, c, d});
            } else if (k < 7) {
                cage.add({a, b, c});
                cage.add({a, c, d});
            } else if (k < 9 || i + 1 == w) {
                cage.add({a, b, d});
                cage.add({b, c, d});
            } else {
                cage.add({a, b, v(i + 2, j), v(i + 2, j + 1), c, d});
                ++i;
            }
        }
    }
    if (flipped) {
        unsigned int o = 0;
        for (const unsigned int& n : cage.counts) {
            for (unsigned int k = 0; k < n / 2; ++k) std::swap(cage.indices[o + k], cage.indices[o + n - 1 - k]);
            o += n;
        }
    }
    return cage;
}

// A regular grid of n x n quads, or of cells alternating between a quad
// and two triangles (mixed), over a gentle wave.
inline Cage regular_grid(const unsigned int& n, const bool& mixed)
{
    Cage cage;
    const unsigned int row = n + 1;
    cage.vertex_count = row * row;
    cage.positions.reserve(cage.vertex_count);
    for (unsigned int j = 0; j <= n; ++j)
        for (unsigned int i = 0; i <= n; ++i)
            cage.positions.push_back(RUzuzVec3<float>(static_cast<float>(i), static_cast<float>(j),
                                                      static_cast<float>(((i * 7 + j * 13) % 17)) * 0.05f));
    cage.indices.reserve(static_cast<size_t>(n) * n * 6);
    for (unsigned int j = 0; j < n; ++j) {
        for (unsigned int i = 0; i < n; ++i) {
            const unsigned int a = j * row + i, b = a + 1, c = a + row + 1, d = a + row;
            if (mixed && ((i + j) & 1u)) {
                cage.add({a, b, c});
                cage.add({a, c, d});
            } else {
                cage.add({a, b, c, d});
            }
        }
    }
    return cage;
}

// An n x n grid of quads over a gentle wave in which every spacing-th cell
// of every spacing-th row (from spacing / 4 on) and the cell after it are
// cut the other way: the hexagon of the two quads is split along its other
// diagonal, which leaves two vertices of valence 3 and two of valence 5.
inline Cage flipped_grid(const unsigned int& n, const unsigned int& spacing)
{
    Cage cage = regular_grid(n, false);
    const unsigned int row = n + 1;
    for (unsigned int j = spacing / 4; j < n; j += spacing) {
        for (unsigned int i = spacing / 4; i + 1 < n; i += spacing) {
            const unsigned int a = j * row + i, b = a + 1, e = a + 2, d = a + row, c = d + 1, f = d + 2;
            unsigned int* first = cage.indices.data() + 4 * (j * n + i);
            const unsigned int cut[8] = {d, a, b, e, e, f, c, d};
            for (unsigned int k = 0; k < 8; ++k) first[k] = cut[k];
        }
    }
    return cage;
}

}  // namespace sds_cages
