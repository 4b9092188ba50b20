#pragma once
// Builders of small meshes for the tests of the polygon mesh.

#include <gtest/gtest.h>

#include <vector>

#include "qd_polymesh/poly_mesh.h"

namespace poly_fixture {

typedef RUzuzVec3<float> F3;

struct Input {
    std::vector<F3> positions;
    std::vector<F3> velocities;
    std::vector<unsigned int> indices;
    std::vector<unsigned int> counts;
    std::vector<unsigned int> groups;  // one 0 per polygon when left empty
    std::vector<CoreString> names{"default"};
    std::vector<GeometryUvMap> uv_maps;
    std::vector<GeometryNormalMap> normal_maps;
    std::vector<GeometryColorMap> color_maps;
    bool quad_test = true;
};

template <class T>
CoreBasicArray<T> view(std::vector<T>& items)
{
    return CoreBasicArray<T>(items.data(), static_cast<unsigned int>(items.size()));
}

inline void set(PolyMesh& mesh, Input input, AppProgressBar* progress = nullptr)
{
    if (input.groups.empty()) input.groups.assign(input.counts.size(), 0);
    mesh.set(view(input.positions), view(input.velocities), view(input.indices), view(input.counts), view(input.groups),
             view(input.names), view(input.uv_maps), view(input.normal_maps), view(input.color_maps), input.quad_test,
             progress);
}

// A grid of w x h unit quads in the xy plane, points row by row.
inline Input grid(const unsigned int& w, const unsigned int& h)
{
    Input input;
    for (unsigned int y = 0; y <= h; ++y)
        for (unsigned int x = 0; x <= w; ++x) input.positions.push_back(F3(float(x), float(y), 0.0f));
    for (unsigned int y = 0; y < h; ++y)
        for (unsigned int x = 0; x < w; ++x) {
            const unsigned int a = y * (w + 1) + x;
            input.indices.insert(input.indices.end(), {a, a + 1, a + w + 2, a + w + 1});
            input.counts.push_back(4);
        }
    return input;
}

// An axis-aligned cube from (0,0,0) to (s,s,s), faces wound outward.
inline Input cube(const float& s = 1.0f)
{
    Input input;
    for (unsigned int i = 0; i < 8; ++i) input.positions.push_back(F3(i & 1 ? s : 0, i & 2 ? s : 0, i & 4 ? s : 0));
    input.indices = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
    input.counts.assign(6, 4);
    return input;
}

template <class T>
std::vector<T> to_vector(const CoreArray<T>& items)
{
    return std::vector<T>(items.begin(), items.end());
}

} // namespace poly_fixture
