#pragma once
// Helpers of the geometry tests: a base mesh and its geometry built from a
// cage, and sample loaders that count what happens to them.

#include <memory>
#include <vector>

#include "qd_geom/geometry_fragment.h"
#include "qd_subdiv/sds_mesh_geometry.h"
#include "qd_subdiv/testing/sds_mesh_geometry_probe.h"
#include "sds_test_support.h"

namespace sds_test {

using Geometry = SdsMeshGeometry;
using GProbe = SdsMeshGeometryProbe;
using F3 = RUzuzVec3<float>;

inline CoreArray<F3> array_of(const std::vector<F3>& values)
{
    CoreArray<F3> a(static_cast<unsigned int>(values.size()));
    for (unsigned int i = 0; i < a.get_count(); ++i) a[i] = values[i];
    return a;
}

// The base mesh and a geometry over it; the base outlives the geometry.
struct Built {
    SdsMeshBase base;
    std::unique_ptr<Geometry> geometry = std::make_unique<Geometry>();

    Built(const Cage& cage, const Geometry::InterpolationMode& mode, const std::vector<F3>& motion = {},
          AppProgressBar* progress = nullptr)
    {
        set(base, cage);
        geometry->set(base, array_of(cage.positions), array_of(motion), mode, progress);
    }
    ~Built() { geometry.reset(); }
    Geometry& g() { return *geometry; }
};

// Sample k: the positions of the cage moved by k along z. Counts its
// loads and its deletion.
class ShiftLoader : public Geometry::SampleLoader {
public:
    ShiftLoader(std::vector<F3> rest, int* deleted = nullptr, int* loads = nullptr)
        : m_rest(std::move(rest)), m_deleted(deleted), m_loads(loads)
    {
    }
    ~ShiftLoader() override
    {
        if (m_deleted) ++*m_deleted;
    }
    void get_positions(const RUzuzTimeSampling&, const unsigned& sample, F3* positions) override
    {
        if (m_loads) ++*m_loads;
        for (size_t i = 0; i < m_rest.size(); ++i) positions[i] = m_rest[i] + F3(0.0f, 0.0f, float(sample));
    }

private:
    std::vector<F3> m_rest;
    int* m_deleted;
    int* m_loads;
};

inline Geometry::LoaderPointer shift_loader(const std::vector<F3>& rest, int* deleted = nullptr, int* loads = nullptr)
{
    return Geometry::LoaderPointer(std::make_unique<ShiftLoader>(rest, deleted, loads).release());
}

// A hit on a patch at (u, v), at a time with a time delta.
inline GeometryFragment fragment(const unsigned int& patch, const double& u, const double& v, const double& time = 0.0,
                                 const double& delta = 0.0)
{
    GeometryFragment f;
    f.set_primitive_id(patch);
    f.set_uv(u, v);
    f.set_time(time, delta);
    return f;
}

// A 4 x 3 grid of quads over a wave, as quads only.
inline Cage wave_grid() { return sds_cages::regular_grid(4, false); }

}  // namespace sds_test
