#pragma once
// Quad meshes and geometries built from small cages for the tessellation
// tests, and readers of a tessellated patch's grid.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "qd_subdiv/sds_mesh_base.h"
#include "qd_subdiv/sds_mesh_geometry.h"
#include "qd_subdiv/testing/sds_cages.h"
#include "qd_tessellate/tess_mesh_base.h"
#include "qd_tessellate/testing/tess_probe.h"

namespace tess_fixture {

using sds_cages::Cage;
using sds_cages::view;
typedef RUzuzVec3<float> F3;
typedef RUzuzVec3<double> D3;
typedef TessellationMeshBaseProbe Probe;
constexpr unsigned int NONE = 0xFFFFFFFFu;

inline Cage cage_of(const unsigned int& vertex_count,
                    std::initializer_list<std::initializer_list<unsigned int>> polygons)
{
    Cage cage;
    cage.vertex_count = vertex_count;
    for (const auto& p : polygons) cage.add(p);
    return cage;
}

inline void set_mesh(SdsMeshBase& mesh, const Cage& cage, std::vector<CoreString> names = {CoreString("default")})
{
    std::vector<unsigned int> groups = cage.groups;
    if (groups.size() != cage.counts.size()) groups.assign(cage.counts.size(), 0);
    mesh.set(cage.vertex_count, view(cage.indices), view(cage.counts), view(groups), view(names), nullptr);
}

inline CoreArray<F3> array_of(const std::vector<F3>& values)
{
    CoreArray<F3> a(static_cast<unsigned int>(values.size()));
    for (unsigned int i = 0; i < a.get_count(); ++i) a[i] = values[i];
    return a;
}

// A 2 x 2 grid of quads: vertices 0..8 row by row, centre 4.
inline Cage grid2() { return cage_of(9, {{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}, {4, 5, 8, 7}}); }

// The vertex of every grid position of a tessellated patch, row-major.
inline std::vector<unsigned int> patch_grid(const TessellationMeshBase& base, const unsigned int& patch)
{
    const unsigned int s = base.get_sample_count();
    std::vector<unsigned int> grid(s * s, NONE);
    for (unsigned int q = 0; q < base.get_patch_primitive_count(); ++q) {
        unsigned int v[4], g[4];
        Probe::quad(base, patch, q, v, g);
        for (unsigned int c = 0; c < 4; ++c) grid[g[c]] = v[c];
    }
    return grid;
}

// The grid positions along edge k of a patch, from corner k on.
inline std::vector<unsigned int> edge_positions(const unsigned int& s, const unsigned int& k)
{
    std::vector<unsigned int> out;
    for (unsigned int j = 0; j < s; ++j) {
        switch (k) {
            case 0:
                out.push_back(j);
                break;
            case 1:
                out.push_back(j * s + s - 1);
                break;
            case 2:
                out.push_back(s * s - 1 - j);
                break;
            default:
                out.push_back((s - 1 - j) * s);
                break;
        }
    }
    return out;
}

// Every tessellated patch's edge, as the vertex sequence from its first
// corner, must equal every other patch's sequence over the same corners
// (reversed when they run the other way). Returns the edges compared.
inline unsigned int expect_watertight(const TessellationMeshBase& base)
{
    const unsigned int s = base.get_sample_count();
    std::map<std::pair<unsigned int, unsigned int>, std::vector<unsigned int>> seen;
    unsigned int compared = 0;
    for (unsigned int p = 0; p < base.get_patch_count(); ++p) {
        if (base.get_patch_inner_indices()[p] == NONE) continue;
        const std::vector<unsigned int> grid = patch_grid(base, p);
        for (unsigned int g : grid) EXPECT_LT(g, Probe::vertex_count(base));
        for (unsigned int k = 0; k < 4; ++k) {
            std::vector<unsigned int> run;
            for (unsigned int g : edge_positions(s, k)) run.push_back(grid[g]);
            const unsigned int a = base.get_patch_corner_indices()[4 * p + k];
            const unsigned int b = base.get_patch_corner_indices()[4 * p + ((k + 1) & 3u)];
            auto same = seen.find({a, b});
            auto other = seen.find({b, a});
            if (same != seen.end()) {
                EXPECT_EQ(run, same->second) << "patch " << p << " edge " << k;
                ++compared;
            }
            if (other != seen.end()) {
                std::vector<unsigned int> back(run.rbegin(), run.rend());
                EXPECT_EQ(back, other->second) << "patch " << p << " edge " << k;
                ++compared;
            }
            seen[{a, b}] = run;
        }
    }
    return compared;
}

}  // namespace tess_fixture

#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_tessellate/tess_mesh_geometry.h"

namespace tess_fixture {

typedef TessellationMeshGeometryProbe GProbe;

// A quad mesh, its subdivision geometry, the tessellation's base and
// geometry, kept together (each outlives the next).
struct Built {
    SdsMeshBase mesh;
    SdsMeshGeometry sds;
    TessellationMeshBase base;
    TessellationMeshGeometry geometry;

    SdsMeshBase holed;

    // holes: corners of the cage that the tessellation's base leaves
    // missing (the subdivision geometry keeps them).
    Built(const Cage& cage, const unsigned int& level, const std::vector<F3>& motion = {},
          std::vector<CoreString> names = {CoreString("default")}, AppProgressBar* progress = nullptr,
          const std::vector<unsigned int>& holes = {})
    {
        set_mesh(mesh, cage, names);
        sds.set(mesh, array_of(cage.positions), array_of(motion), SdsMeshGeometry::INTERPOLATION_SMOOTH, nullptr);
        if (holes.empty()) {
            base.set(mesh, level, nullptr);
        } else {
            Cage with_holes = cage;
            for (unsigned int h : holes) with_holes.indices[h] = NONE;
            set_mesh(holed, with_holes, names);
            base.set(holed, level, nullptr);
        }
        geometry.set(base, sds, progress);
    }
    const F3* positions() const { return geometry.get_point_cloud()->get_geometry().m_positions.get(); }
    // The tessellation of a Bezier mesh over this base.
    std::vector<F3> tessellate(const SdsBezierMesh& bezier) const
    {
        std::vector<F3> values(Probe::vertex_count(base), F3(0.0f));
        Probe::compute_positions(Probe::topology(base), bezier, base.get_sample_count(), values.data(), nullptr);
        return values;
    }
};

// Sample k: the rest positions moved by k along z; counts its loads.
class ShiftLoader : public SdsMeshGeometry::SampleLoader {
public:
    ShiftLoader(std::vector<F3> rest, std::atomic<int>* loads = nullptr) : m_rest(std::move(rest)), m_loads(loads) {}
    void get_positions(const RUzuzTimeSampling&, const unsigned& sample, F3* positions) override
    {
        if (m_loads) m_loads->fetch_add(1);
        for (size_t i = 0; i < m_rest.size(); ++i) positions[i] = m_rest[i] + F3(0.0f, 0.0f, float(sample));
    }

private:
    std::vector<F3> m_rest;
    std::atomic<int>* m_loads;
};

inline SdsMeshGeometry::LoaderPointer shift_loader(const std::vector<F3>& rest, std::atomic<int>* loads = nullptr)
{
    return SdsMeshGeometry::LoaderPointer(std::make_unique<ShiftLoader>(rest, loads).release());
}

// A row of n unit quads in the xy plane over a gentle wave in z.
inline Cage strip(const unsigned int& n, const float& wave = 0.3f)
{
    Cage cage;
    cage.vertex_count = 2 * (n + 1);
    for (unsigned int j = 0; j < 2; ++j)
        for (unsigned int i = 0; i <= n; ++i)
            cage.positions.push_back(F3(float(i), float(j), wave * float((i * 7 + j * 3) % 5)));
    for (unsigned int i = 0; i < n; ++i) {
        cage.add({i, i + 1, i + n + 2, i + n + 1});
        cage.groups.back() = i % 3;
    }
    return cage;
}

}  // namespace tess_fixture
