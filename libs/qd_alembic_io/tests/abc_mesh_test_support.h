/*
 * Covers both ends of a mesh reading test. write_timed_archive creates the file and its time
 * sampling, and the test's callback fills it with meshes, for instance from TwoTriangles, and can
 * pass the sampling index on to what it creates. Loaded then calls AbcInput::load_mesh and keeps
 * all its outputs. The to_vector overloads turn those arrays into standard vectors, which compare
 * with literals in one expectation.
 */
#pragma once
// Support of the mesh readers' tests: archives with sampled meshes written
// through the archive library's writers, and the outputs of load_mesh in
// one record.

#include <functional>
#include <string>
#include <vector>

#include "abc_io_test_support.h"
#include "qd_alembic_io/abc_input.h"
#include "qd_geom/geometry_uv_map.h"

namespace abc_mesh_test {

using namespace abc_io_test;

// Writes an archive whose sampling of the given times (acyclic) has the
// index build receives; no times give the default sampling (index 0).
inline void write_timed_archive(const std::string& path, const std::vector<double>& times,
                                const std::function<void(Abc::OObject&, uint32_t)>& build)
{
    Abc::OArchive archive = Abc::CreateArchiveWithInfo(Alembic::AbcCoreOgawa::WriteArchive(), path, "writer test",
                                                       "a description");
    uint32_t sampling = 0;
    // The sampling is added before build runs, so properties made there can refer to its index.
    // Acyclic times must increase from one to the next.
    if (!times.empty())
        sampling = archive.addTimeSampling(
            Abc::TimeSampling(Abc::TimeSamplingType(Abc::TimeSamplingType::kAcyclic), times));
    Abc::OObject top = archive.getTop();
    build(top, sampling);
}

// Two triangles (0, 1, 2) and (2, 1, 3) on four points.
struct TwoTriangles {
    std::vector<G::V3f> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    std::vector<int32_t> indices = {0, 1, 2, 2, 1, 3};
    std::vector<int32_t> counts = {3, 3};
    // The sample refers to the three vectors without copying them, so this object has to live
    // until the sample has been set.
    G::OPolyMeshSchema::Sample sample() const { return G::OPolyMeshSchema::Sample(points, indices, counts); }
};

struct Loaded {
    bool result = false;
    CoreArray<RUzuzVec3<float>> positions, velocities;
    CoreArray<unsigned int> indices, counts, groups;
    CoreArray<CoreString> group_names;
    CoreArray<GeometryUvMap> uv_maps;
    CoreArray<GeometryNormalMap> normal_maps;
    CoreVector<CoreString> property_names;

    void load(const AbcFileList& files, const char* name, const double& time = 0.0,
              AppProgressBar* progress = nullptr)
    {
        // The outputs are members, so a second load on the same record hands in the arrays as the
        // first one left them.
        result = AbcInput::load_mesh(files, name, time, positions, velocities, indices, counts, groups, group_names,
                                     uv_maps, normal_maps, property_names, progress);
    }
};

inline std::vector<unsigned int> to_vector(const CoreBasicArray<unsigned int>& values)
{
    return std::vector<unsigned int>(values.get_data(), values.get_data() + values.get_count());
}
inline std::vector<int> to_vector(const CoreBasicArray<int>& values)
{
    return std::vector<int>(values.get_data(), values.get_data() + values.get_count());
}
inline std::vector<float> to_vector(const CoreBasicArray<float>& values)
{
    return std::vector<float>(values.get_data(), values.get_data() + values.get_count());
}
inline std::vector<std::string> to_vector(const CoreBasicArray<CoreString>& values)
{
    std::vector<std::string> out;
    for (unsigned int k = 0; k < values.get_count(); ++k) out.emplace_back(values[k].get_data());
    return out;
}
inline std::vector<std::array<float, 3>> to_vector(const CoreBasicArray<RUzuzVec3<float>>& values)
{
    std::vector<std::array<float, 3>> out;
    for (unsigned int k = 0; k < values.get_count(); ++k) out.push_back({values[k].x, values[k].y, values[k].z});
    return out;
}

using Points = std::vector<std::array<float, 3>>;

// A std::string must not be built from a null pointer, so a null text becomes the empty string.
inline std::string text_of(const CoreString& text) { return text.get_data() ? text.get_data() : ""; }

}  // namespace abc_mesh_test
