// OpenSubdiv as oracle of the geometry: patch evaluation on a regular
// closed cage, Bezier corners as limit positions at extraordinary
// vertices, the border curves of open grids, and the smoothed normals of
// the subdivision mesh's flat triangles at its regular patches.
#include <cmath>
#include <random>
#include <vector>

#include <opensubdiv/bfr/refinerSurfaceFactory.h>
#include <opensubdiv/bfr/surface.h>

#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_sample.h"
#include "qd_modules/ctx_eval.h"
#include "qd_subdiv/sds_mesh.h"
#include "qd_subdiv/sds_mesh_maps.h"
#include "qd_subdiv/testing/sds_osd_peer.h"
#include "sds_bezier_support.h"
#include "sds_geometry_support.h"
#include "sds_patch_support.h"

using namespace sds_test;

namespace {

namespace Bfr = OpenSubdiv::Bfr;
using D3 = RUzuzVec3<double>;

// A torus of w x h quads: every vertex regular.
Cage torus(const unsigned int& w, const unsigned int& h)
{
    Cage cage;
    cage.vertex_count = w * h;
    const double pi = 3.14159265358979323846;
    for (unsigned int i = 0; i < w; ++i)
        for (unsigned int j = 0; j < h; ++j) {
            const double a = 2.0 * pi * i / w, b = 2.0 * pi * j / h;
            const double r = 3.0 + std::cos(b);
            cage.positions.push_back(F3(float(r * std::cos(a)), float(r * std::sin(a)), float(std::sin(b))));
        }
    for (unsigned int i = 0; i < w; ++i)
        for (unsigned int j = 0; j < h; ++j) {
            const unsigned int i1 = (i + 1) % w, j1 = (j + 1) % h;
            cage.add({i * h + j, i1 * h + j, i1 * h + j1, i * h + j1});
        }
    return cage;
}

// The torus with pairs of cells cut the other way: the hexagon of cells
// a b c d and b e f c split along d e instead of b c leaves b and c of
// valence 3, d and e of valence 5.
Cage flipped_torus(const unsigned int& w, const unsigned int& h)
{
    Cage cage = torus(w, h);
    const unsigned int j = 2;
    for (unsigned int i = 1; i + 2 < w; i += 4) {
        const unsigned int a = i * h + j, b = (i + 1) * h + j, e = (i + 2) * h + j;
        const unsigned int d = a + 1, c = b + 1, f = e + 1;
        const unsigned int cut[8] = {d, a, b, e, e, f, c, d};
        unsigned int* first = cage.indices.data() + 4 * (i * h + j);
        unsigned int* second = cage.indices.data() + 4 * ((i + 1) * h + j);
        for (unsigned int k = 0; k < 4; ++k) {
            first[k] = cut[k];
            second[k] = cut[4 + k];
        }
    }
    return cage;
}

// A cube of side 2 with its positions: valence 3 everywhere.
Cage cube_cage()
{
    Cage cage = cube();
    for (unsigned int i = 0; i < 8; ++i)
        cage.positions.push_back(F3(i == 1 || i == 2 || i == 5 || i == 6 ? 1.0f : -1.0f,
                                    i == 2 || i == 3 || i == 6 || i == 7 ? 1.0f : -1.0f, i >= 4 ? 1.0f : -1.0f));
    return cage;
}

// A closed hexagonal drum: two caps of six quads round a centre of
// valence 6, joined by a band of twelve quads (valences 3, 4 and 6).
Cage drum()
{
    Cage cage;
    const double pi = 3.14159265358979323846;
    cage.vertex_count = 26;
    for (const float z : {1.0f, -1.0f}) {
        cage.positions.push_back(F3(0.0f, 0.0f, z * 1.3f));
        for (unsigned int k = 0; k < 12; ++k) {
            const double a = pi * k / 6.0, r = k % 2 ? 2.2 : 2.0;
            cage.positions.push_back(F3(float(r * std::cos(a)), float(r * std::sin(a)), z));
        }
    }
    const auto top = [](unsigned int k) { return 1 + k % 12; };
    const auto bottom = [](unsigned int k) { return 14 + k % 12; };
    for (unsigned int k = 0; k < 12; k += 2) cage.add({0, top(k), top(k + 1), top(k + 2)});
    for (unsigned int k = 0; k < 12; k += 2) cage.add({13, bottom(k + 2), bottom(k + 1), bottom(k)});
    for (unsigned int k = 0; k < 12; ++k) cage.add({top(k + 1), top(k), bottom(k), bottom(k + 1)});
    return cage;
}

std::unique_ptr<sds_osd::Far::TopologyRefiner> refiner_of(const Cage& cage,
                                                          const sds_osd::Sdc::Options::VtxBoundaryInterpolation& b)
{
    sds_osd::Far::TopologyDescriptor descriptor;
    descriptor.numVertices = static_cast<int>(cage.vertex_count);
    descriptor.numFaces = static_cast<int>(cage.counts.size());
    descriptor.numVertsPerFace = reinterpret_cast<const int*>(cage.counts.data());
    descriptor.vertIndicesPerFace = reinterpret_cast<const int*>(cage.indices.data());
    sds_osd::Sdc::Options options;
    options.SetVtxBoundaryInterpolation(b);
    using Factory = sds_osd::Far::TopologyRefinerFactory<sds_osd::Far::TopologyDescriptor>;
    return std::unique_ptr<sds_osd::Far::TopologyRefiner>(
        Factory::Create(descriptor, Factory::Options(OpenSubdiv::Sdc::SCHEME_CATMARK, options)));
}

// Position and first derivatives of a face of the cage's limit surface.
class Oracle {
public:
    Oracle(const Cage& cage, const sds_osd::Sdc::Options::VtxBoundaryInterpolation& boundary)
        : m_refiner(refiner_of(cage, boundary)), m_factory(*m_refiner)
    {
        for (const F3& p : cage.positions) m_points.insert(m_points.end(), {p.x, p.y, p.z});
    }
    void evaluate(const unsigned int& face, const float& u, const float& v, D3& p, D3& du, D3& dv)
    {
        Bfr::Surface<float> surface;
        m_factory.InitVertexSurface<float>(static_cast<int>(face), &surface);
        std::vector<float> patch(static_cast<size_t>(surface.GetNumPatchPoints()) * 3);
        surface.PreparePatchPoints(m_points.data(), 3, patch.data(), 3);
        const float uv[2] = {u, v};
        float P[3], Du[3], Dv[3];
        surface.Evaluate(uv, patch.data(), 3, P, Du, Dv);
        p = D3(P[0], P[1], P[2]);
        du = D3(Du[0], Du[1], Du[2]);
        dv = D3(Dv[0], Dv[1], Dv[2]);
    }
    // False where the face's limit surface is not one regular patch.
    bool is_regular(const unsigned int& face)
    {
        Bfr::Surface<float> surface;
        return m_factory.InitVertexSurface<float>(static_cast<int>(face), &surface) && surface.IsRegular();
    }

private:
    std::unique_ptr<sds_osd::Far::TopologyRefiner> m_refiner;
    Bfr::RefinerSurfaceFactory<> m_factory;
    std::vector<float> m_points;
};

double length(const D3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

void expect_relative(const D3& a, const D3& b, const double& tolerance, const char* what)
{
    EXPECT_LE(length(a - b), tolerance * std::max(1.0, length(b))) << what;
}

}  // namespace

TEST(SdsGeometryOracle, RegularTorusPatchesEqualTheLimitSurface)
{
    const Cage cage = torus(32, 16);
    Built b(cage, Geometry::INTERPOLATION_SMOOTH);
    Oracle oracle(cage, sds_osd::Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    std::mt19937 rng(66);
    std::uniform_int_distribution<unsigned int> face(0, 32 * 16 - 1);
    std::uniform_real_distribution<float> param(0.0f, 1.0f);
    const CtxEval none;
    int failures = 0;
    for (unsigned int k = 0; k < 10000 && failures < 5; ++k) {
        const unsigned int f = face(rng);
        const float u = param(rng), v = param(rng);
        GeometrySample s;
        b.g().compute_fragment_sample(none, fragment(f, u, v), s);
        D3 p, du, dv;
        oracle.evaluate(f, u, v, p, du, dv);
        const bool ok = length(s.get_geometric_position() - p) <= 1e-5 * length(p) &&
                        length(s.get_geometric_dpdu() - du) <= 1e-5 * std::max(1.0, length(du)) &&
                        length(s.get_geometric_dpdv() - dv) <= 1e-5 * std::max(1.0, length(dv));
        if (!ok) {
            ++failures;
            expect_relative(s.get_geometric_position(), p, 1e-5, "position");
            expect_relative(s.get_geometric_dpdu(), du, 1e-5, "dpdu");
            expect_relative(s.get_geometric_dpdv(), dv, 1e-5, "dpdv");
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(SdsGeometryOracle, BezierCornersAreLimitPositionsOfIrregularClosedCages)
{
    for (const Cage& cage : {cube_cage(), flipped_torus(16, 8), drum()}) {
        Built b(cage, Geometry::INTERPOLATION_SMOOTH);
        const std::vector<sds_osd::Vertex> limit = sds_osd::limit(cage);
        const CoreArray<F3>& corners = GProbe::corners(b.g());
        ASSERT_EQ(corners.get_count(), limit.size());
        for (unsigned int i = 0; i < corners.get_count(); ++i)
            expect_relative(D3(corners[i]), D3(limit[i].x, limit[i].y, limit[i].z), 1e-5, "corner");
    }
}

// Along the border of an open grid: edges only for the smooth mode, edges
// and corners when the border corners are fixed.
TEST(SdsGeometryOracle, OpenGridBordersEqualTheLimitSurface)
{
    const unsigned int n = 5;
    const Cage cage = sds_cages::regular_grid(n, false);
    struct Case {
        Geometry::InterpolationMode mode;
        sds_osd::Sdc::Options::VtxBoundaryInterpolation boundary;
    };
    for (const Case& c : {Case{Geometry::INTERPOLATION_SMOOTH, sds_osd::Sdc::Options::VTX_BOUNDARY_EDGE_ONLY},
                          Case{Geometry::INTERPOLATION_FIXED_CORNERS, sds_osd::Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER}}) {
        SCOPED_TRACE(c.mode);
        Built b(cage, c.mode);
        Oracle oracle(cage, c.boundary);
        const CtxEval none;
        for (unsigned int i = 0; i < n; ++i)
            for (const float t : {0.0f, 0.2f, 0.5f, 0.85f, 1.0f}) {
                // Bottom row (v = 0), top row (v = 1), left column (u = 0), right column (u = 1).
                const unsigned int faces[4] = {i, (n - 1) * n + i, i * n, i * n + n - 1};
                const float uv[4][2] = {{t, 0.0f}, {t, 1.0f}, {0.0f, t}, {1.0f, t}};
                for (unsigned int side = 0; side < 4; ++side) {
                    GeometrySample s;
                    b.g().compute_fragment_sample(none, fragment(faces[side], uv[side][0], uv[side][1]), s);
                    D3 p, du, dv;
                    oracle.evaluate(faces[side], uv[side][0], uv[side][1], p, du, dv);
                    expect_relative(s.get_geometric_position(), p, 1e-5, "border");
                }
            }
    }
}

// Rays aimed at the centroids of the flat triangles of random patches at
// levels 2 and 3 hit those triangles, and the smoothed normal there is the
// limit surface's: the patch's own everywhere, OpenSubdiv's at the regular
// patches (a jittered open grid has border patches and valence-3 corners
// beside them). Every cage vertex has at least three faces or is on the
// border, so the two-face rule does not come in.
TEST(SdsGeometryOracle, CentroidRayNormalsAreTheLimitNormals)
{
    std::mt19937 rng(67);
    std::uniform_real_distribution<float> jitter(-0.2f, 0.2f);
    Cage grid = sds_cages::regular_grid(6, false);
    for (F3& p : grid.positions) p = p + F3(jitter(rng), jitter(rng), 2.0f * jitter(rng));
    sds_patch_test::PatchShader shader;
    unsigned int regular = 0;
    for (const Cage& cage : {grid, torus(12, 8)}) {
        Built b(cage, Geometry::INTERPOLATION_SMOOTH);
        Oracle oracle(cage, sds_osd::Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
        SdsMeshMaps maps;
        maps.set(b.base, CoreArray<unsigned int>(view(cage.counts)), CoreArray<GeometryUvMap>(),
                 CoreArray<GeometryColorMap>(), SdsMeshMaps::INTERPOLATION_ALL_SMOOTHED, nullptr);
        std::uniform_int_distribution<unsigned int> pick(0, static_cast<unsigned int>(cage.counts.size()) - 1);
        for (const unsigned int level : {2u, 3u}) {
            SdsMesh mesh;
            mesh.set(b.g(), maps, level, nullptr);
            const unsigned int side = 1u << level;
            const double h = 1.0 / side;
            for (unsigned int k = 0; k < 8; ++k) {
                const unsigned int patch = pick(rng);
                const bool osd = oracle.is_regular(patch);
                regular += osd ? 1u : 0u;
                std::vector<F3> c(16);
                b.g().get_bezier_controls(patch, c.data());
                const auto at = [&](const double& u, const double& v) { return evaluate_patch_double(c.data(), u, v); };
                for (unsigned int cell = 0; cell < side * side; ++cell) {
                    const double cu = (cell % side) * h, cv = (cell / side) * h;
                    for (const bool first : {true, false}) {
                        SCOPED_TRACE(::testing::Message() << "level " << level << " patch " << patch << " cell "
                                                          << cell << (first ? " lower" : " upper"));
                        const D3 p00 = at(cu, cv), p11 = at(cu + h, cv + h);
                        const D3 p = first ? at(cu + h, cv) : at(cu, cv + h);
                        const D3 centroid = (p00 + p + p11) * (1.0 / 3.0);
                        D3 n = (p - p00).cross(p11 - p00) * (first ? 1.0 : -1.0);
                        n = n * (1.0 / length(n));
                        sds_patch_test::PatchBatch batch({{centroid + n * 0.5, n * -1.0}}, false);
                        mesh.intersect_primitive(shader.ctx(), patch, batch.ctx());
                        const std::vector<sds_patch_test::Hit> hits = batch.hits_of(0);
                        ASSERT_FALSE(hits.empty());
                        // The hit's (u, v) lies in the aimed triangle's half of the cell.
                        const double su = (hits[0].u - cu) / h, sv = (hits[0].v - cv) / h;
                        EXPECT_TRUE(su > 0.0 && su < 1.0 && sv > 0.0 && sv < 1.0 && (first ? sv < su : su < sv))
                            << su << " " << sv;
                        GeometrySample ours, limit;
                        mesh.compute_fragment_sample(shader.ctx(), fragment(patch, hits[0].u, hits[0].v), ours);
                        b.g().compute_fragment_sample(shader.ctx(), fragment(patch, hits[0].u, hits[0].v), limit);
                        expect_relative(ours.get_geometric_position(), centroid, 1e-5, "centroid");
                        const D3 a = ours.get_smoothed_normal() * (1.0 / length(ours.get_smoothed_normal()));
                        const D3 e = limit.get_smoothed_normal() * (1.0 / length(limit.get_smoothed_normal()));
                        EXPECT_LE(length(a - e), 1e-5) << "patch normal";
                        if (!osd) continue;
                        D3 q, du, dv;
                        oracle.evaluate(patch, float(hits[0].u), float(hits[0].v), q, du, dv);
                        const D3 o = du.cross(dv) * (1.0 / length(du.cross(dv)));
                        EXPECT_LE(length(a - o), 1e-5) << "OpenSubdiv normal";
                    }
                }
            }
        }
    }
    EXPECT_GT(regular, 8u);
}
