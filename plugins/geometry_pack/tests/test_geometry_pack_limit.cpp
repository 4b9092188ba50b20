// Own subdivision against OpenSubdiv on one cube at level 2: the own
// surface tessellated at its level and OpenSubdiv's surface have as many
// vertices as OpenSubdiv's refinement; the cage's corners are tessellated
// at their exact limit (OpenSubdiv's Far limit, the brute-force reference)
// and every other point lies near the limit of its refined vertex: the own
// surface is made of Bezier patches, exact at the corners and close
// elsewhere around extraordinary vertices (every corner of a cube is one).
#include <gtest/gtest.h>

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#define SURFACE_FIXTURE_CLASS_DEFINED_ELSEWHERE
#include "surface_fixture.h"
#include "qd_osd_mesh/osd_mesh.h"

namespace {

namespace Far = OpenSubdiv::Far;
namespace Sdc = OpenSubdiv::Sdc;

struct Point {
    float p[3];
    void Clear() { p[0] = p[1] = p[2] = 0.0f; }
    void AddWithWeight(const Point& other, const float& weight)
    {
        for (int k = 0; k < 3; ++k) p[k] += weight * other.p[k];
    }
};

// The limit positions of the cage's vertices refined uniformly to level.
std::vector<Point> far_limit_points(const PolyMesh& cage, const int& level)
{
    CoreArray<RUzuzVec3<float>> positions;
    cage.get_point_cloud()->get_positions(positions);
    CoreArray<unsigned int> indices, counts;
    cage.get_polygon_vertex_indices(indices);
    cage.get_polygon_vertex_count(counts);
    std::vector<int> vertex_indices(indices.begin(), indices.end()), vertex_counts(counts.begin(), counts.end());
    Far::TopologyDescriptor d;
    d.numVertices = static_cast<int>(positions.get_count());
    d.numFaces = static_cast<int>(vertex_counts.size());
    d.numVertsPerFace = vertex_counts.data();
    d.vertIndicesPerFace = vertex_indices.data();
    Sdc::Options options;
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    typedef Far::TopologyRefinerFactory<Far::TopologyDescriptor> Factory;
    std::unique_ptr<Far::TopologyRefiner> refiner(Factory::Create(d, Factory::Options(Sdc::SCHEME_CATMARK, options)));
    Far::TopologyRefiner::UniformOptions uniform(level);
    uniform.fullTopologyInLastLevel = true;  // the limit needs it
    refiner->RefineUniform(uniform);
    std::vector<Point> points(static_cast<size_t>(refiner->GetNumVerticesTotal()));
    for (unsigned int i = 0; i < positions.get_count(); ++i)
        points[i] = Point{{positions[i].x, positions[i].y, positions[i].z}};
    Far::PrimvarRefiner primvar(*refiner);
    Point* source = points.data();
    for (int l = 1; l <= level; ++l) {
        Point* refined = source + refiner->GetLevel(l - 1).GetNumVertices();
        primvar.Interpolate(l, source, refined);
        source = refined;
    }
    std::vector<Point> limit(static_cast<size_t>(refiner->GetLevel(level).GetNumVertices()));
    Point* destination = limit.data();
    primvar.Limit(source, destination);
    return limit;
}

// The largest distance from a point of a to the nearest point of b.
double farthest(const std::vector<Point>& a, const std::vector<Point>& b)
{
    double worst = 0.0;
    for (const Point& x : a) {
        double nearest = 1e300;
        for (const Point& y : b) {
            double d = 0.0;
            for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(double(x.p[k]) - double(y.p[k])));
            nearest = std::min(nearest, d);
        }
        worst = std::max(worst, nearest);
    }
    return worst;
}

std::vector<Point> points_of(const GeometryObject& geometry)
{
    CoreArray<RUzuzVec3<float>> positions;
    geometry.get_point_cloud()->get_positions(positions);
    std::vector<Point> out;
    for (const RUzuzVec3<float>& p : positions) out.push_back(Point{{p.x, p.y, p.z}});
    return out;
}

const GeometryObjectBundle* bundle(const std::unique_ptr<ResourceData>& data)
{
    return dynamic_cast<const GeometryObjectBundle*>(data.get());
}

TEST_F(GeometryPackSurfaceTest, OwnSubdivisionMeetsOpenSubdivsLimitOfACubeAtLevelTwo)
{
    const std::unique_ptr<GeometrySceneInfo> info = scene("limit");
    OfObject& own = make("own");
    OfObject& osd = make("osd");
    attr(own, "subdivision_mode").set_long(2);
    attr(osd, "subdivision_mode").set_long(3);
    for (OfObject* object : {&own, &osd}) {
        attr(*object, "raytrace_mode").set_long(1);
        attr(*object, "raytrace_tessellation_level").set_long(2);
    }
    // Own subdivision: the surface tessellated at its level.
    const Stages a = build(own, *info);
    std::unique_ptr<ResourceData> topology(B::create_tessellation_topology(own, info.get(), bundle(a.topology)));
    std::unique_ptr<ResourceData> maps(B::create_tessellation_maps(own, bundle(topology), bundle(a.maps)));
    std::unique_ptr<ResourceData> geometry(B::create_tessellation_geometry(own, bundle(topology), bundle(a.geometry)));
    std::unique_ptr<ResourceData> tessellation(B::create_tessellation(own, bundle(geometry), bundle(maps), info.get()));
    const auto* tessellated = dynamic_cast<const GeometryObject*>(geometry_pack_entry_data(bundle(tessellation), 0));
    // OpenSubdiv: the surface refined to its level.
    const Stages b = build(osd, *info);
    const OsdMesh* refined = entry<OsdMesh>(b.surface.get(), 0);
    ASSERT_NE(tessellated, nullptr);
    ASSERT_NE(refined, nullptr);

    const auto* cage = dynamic_cast<const PolyMesh*>(info->get_geometries()[0]);
    ASSERT_NE(cage, nullptr);
    const std::vector<Point> limit = far_limit_points(*cage, 2);
    ASSERT_EQ(limit.size(), 98u);
    EXPECT_EQ(tessellated->get_vertex_count(), refined->get_vertex_count());
    EXPECT_EQ(tessellated->get_vertex_count(), limit.size());
    const std::vector<Point> points = points_of(*tessellated);
    EXPECT_LE(farthest(far_limit_points(*cage, 0), points), 1e-5);
    EXPECT_LE(farthest(points, limit), 0.03);
    EXPECT_LE(farthest(limit, points), 0.03);
}

} // namespace
