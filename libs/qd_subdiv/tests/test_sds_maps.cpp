#include "qd_appcore/app_progress_bar.h"
#include "qd_appcore/testing/app_test_app.h"
#include "qd_base/testing/core_log_capture.h"
#include "sds_maps_support.h"

using namespace sds_test;

namespace {

// The map's own quads imported as the set-up does, classified by a mode.
std::vector<unsigned int> classify(const SeamGrid& g, const SdsMeshBase& mesh, const int& mode,
                                   const std::vector<unsigned int>& probed, const unsigned int& preset)
{
    MapQuads map(view(g.uv_indices), static_cast<unsigned int>(g.uvs.size()));
    map.infos[preset].m_fixed = 1;
    MapsProbe::set_vertices_interpolation(map.quads, map.edges, Probe::edges(mesh), static_cast<Mode>(mode), map.infos);
    std::vector<unsigned int> out;
    for (const unsigned int& v : probed) out.push_back(map.infos[v].m_fixed);
    return out;
}

// A strip of four quads in a row, vertices 0..9 (bottom 0..4, top 5..9).
Cage strip4()
{
    return cage_of(10, {{0, 1, 6, 5}, {1, 2, 7, 6}, {2, 3, 8, 7}, {3, 4, 9, 8}});
}

std::vector<F3> bumpy(const unsigned int& count)
{
    std::vector<F3> out;
    for (unsigned int v = 0; v < count; ++v) out.push_back(F3(float(v % 5), float(v / 5), float((v * 7) % 3)));
    return out;
}

// Everything a uv map holds, as comparable values.
void expect_same_uv_map(const SdsMeshMaps::SdsUvMap& a, const SdsMeshMaps::SdsUvMap& b)
{
    EXPECT_EQ(items(a.m_indices), items(b.m_indices));
    EXPECT_EQ(items(a.m_vertices), items(b.m_vertices));
    EXPECT_EQ(items(a.m_patch_indices), items(b.m_patch_indices));
    EXPECT_EQ(bytes_of(a.m_bezier_patches), bytes_of(b.m_bezier_patches));
    EXPECT_EQ(items(a.m_bezier_corners), items(b.m_bezier_corners));
}

}  // namespace

// The classification of the uv vertices by mode, on a grid whose uv map has
// a seam inside the mesh along x = 2: the mesh corner 0, the border vertex
// 1, the seam's left copy 2 on the mesh border, the interior vertex 5 (its
// fixed bit set beforehand), the seam's left copy 6 inside the mesh and the
// seam's right copy 16 on the border.
TEST(SdsMeshMaps, ModesClassifyTheUvVertices)
{
    const SeamGrid g;
    SdsMeshBase mesh;
    set(mesh, g.cage);
    const std::vector<unsigned int> probed{0, 1, 2, 5, 6, 16};
    const struct {
        int mode;
        std::vector<unsigned int> fixed;
    } cases[] = {
        {0, {1, 1, 1, 1, 1, 1}},  {1, {1, 0, 1, 0, 0, 1}},  {2, {0, 0, 0, 0, 0, 0}}, {3, {1, 1, 1, 0, 1, 1}},
        {4, {0, 0, 1, 0, 0, 1}},  {5, {0, 0, 1, 0, 1, 1}},  {6, {1, 0, 1, 0, 1, 1}}, {7, {0, 0, 0, 1, 0, 0}},
        {-1, {0, 0, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(classify(g, mesh, c.mode, probed, 5), c.fixed) << "mode " << c.mode;
}

// Fixed uv vertices are interpolated: their Bezier corner is their value.
// The seam vertex 6 inside the mesh is smooth in mode 2 and fixed in 5 and 6.
TEST(SdsMeshMaps, FixedSeamVerticesKeepTheirValues)
{
    const SeamGrid g;
    for (const int mode : {2, 5, 6}) {
        MappedCage m(g.cage, {g.map()}, {}, mode);
        const SdsMeshMaps::SdsUvMap& uv = m.uv();
        EXPECT_EQ(items(uv.m_vertices), g.uvs) << mode;  // quad path: taken as they are
        ASSERT_EQ(uv.m_bezier_corners.get_count(), g.uvs.size());
        EXPECT_EQ(uv.m_bezier_corners[6] == uv.m_vertices[6], mode != 2) << mode;
        EXPECT_EQ(uv.m_bezier_corners[16] == uv.m_vertices[16], mode != 2) << mode;
        EXPECT_NE(uv.m_bezier_corners[5], uv.m_vertices[5]) << mode;
        EXPECT_EQ(uv.m_bezier_patches.get_count(), 9u);
    }
}

// Mode 0 and modes outside 0-6: the patch indices are always filled; the
// linear mode alone has no patches and corners and gives bilinear controls.
TEST(SdsMeshMaps, LinearAndUnknownModes)
{
    const SeamGrid g;
    MappedCage linear(g.cage, {g.map()}, {}, 0);
    const SdsMeshMaps::SdsUvMap& uv = linear.uv();
    EXPECT_EQ(items(uv.m_patch_indices), (std::vector<unsigned int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(uv.m_bezier_patches.is_empty());
    EXPECT_TRUE(uv.m_bezier_corners.is_empty());
    const std::vector<F3> c = controls_of(uv, 4);
    EXPECT_EQ(c[0], g.uvs[5]);
    EXPECT_EQ(c[4], g.uvs[6]);
    EXPECT_EQ(c[8], g.uvs[10]);
    EXPECT_EQ(c[12], g.uvs[9]);
    EXPECT_EQ(MapsProbe::mode(linear.maps), 0);
    EXPECT_EQ(MapsProbe::base_mesh(linear.maps), &linear.mesh);

    for (const int mode : {7, -1}) {
        MappedCage m(g.cage, {g.map()}, {}, mode);
        EXPECT_EQ(m.uv().m_bezier_patches.get_count(), 9u) << mode;
        EXPECT_EQ(m.uv().m_bezier_corners.get_count(), g.uvs.size()) << mode;
        EXPECT_EQ(static_cast<int>(MapsProbe::mode(m.maps)), mode);
    }
}

// Quads without four uv values take the number of the next complete quad
// and have no patch; a map without a complete quad has none at all.
TEST(SdsMeshMaps, PatchIndicesCountCompleteQuads)
{
    const Cage cage = strip4();
    const std::vector<unsigned int> gap{0, 1, 6, 5, 1, none, 7, 6, 2, 3, 8, 7, 3, 4, 9, 8};
    std::vector<unsigned int> empty(16, none);
    for (const int mode : {0, 2}) {
        MappedCage m(cage, {uv_map(bumpy(10), gap), uv_map(bumpy(10), empty)}, {}, mode);
        EXPECT_EQ(items(m.uv(0).m_patch_indices), (std::vector<unsigned int>{0, 1, 1, 2})) << mode;
        EXPECT_EQ(m.uv(0).m_bezier_patches.get_count(), mode == 0 ? 0u : 3u);
        EXPECT_EQ(items(m.uv(1).m_patch_indices), (std::vector<unsigned int>{0, 0, 0, 0})) << mode;
        EXPECT_TRUE(m.uv(1).m_bezier_patches.is_empty());
    }
    // The patch of quad 2 is the second record and sees no neighbour across
    // its edge to the incomplete quad 1.
    MappedCage m(cage, {uv_map(bumpy(10), gap)}, {}, 2);
    EXPECT_EQ(m.uv().m_bezier_patches[1].m_sharp_edges, 8u | 1u | 4u);
    EXPECT_EQ(m.uv().m_bezier_patches[1].m_neighbour_vertices[6], none);
}

// Colours on the subdivided path: averages truncate toward zero, source
// colours are copied exactly.
TEST(SdsMeshMaps, SubdividedColoursTruncate)
{
    const std::vector<C4> colours{C4(0, 10, 0, 255), C4(255, 11, 0, 255), C4(0, 11, 200, 255)};
    MappedCage m(cage_of(3, {{0, 1, 2}}), {}, {color_map(colours, {2, 1, 0})}, 2);
    const SdsMeshMaps::SdsColorMap& c = m.color();
    ASSERT_EQ(c.m_indices.get_count(), 12u);
    ASSERT_EQ(c.m_colors.get_count(), 7u);  // three corners, three edges, a face
    for (unsigned int k = 0; k < 3; ++k) EXPECT_EQ(c.m_colors[k], colours[k]);
    EXPECT_EQ(c.m_colors[c.m_indices[2]], C4(85, 10, 66, 255));
    // Polygon corner 1 holds colour 1, corner 2 colour 0: the edge between them.
    EXPECT_EQ(c.m_colors[c.m_indices[4 * 1 + 1]], C4(127, 10, 0, 255));
    EXPECT_EQ(c.m_name, CoreString("colour"));
}

// A face vertex without coloured corners keeps (0, 0, 0, 0); an edge whose
// end has no colour, like one without an opposite, gives (0, 0, 0, 0).
TEST(SdsMeshMaps, SubdividedColoursWithoutEnds)
{
    SdsMeshBase mesh;
    set(mesh, cage_of(3, {{0, 1, 2}}));
    const std::vector<C4> colours{C4(10, 20, 30, 40), C4(50, 60, 70, 80), C4(90, 100, 110, 120)};
    CoreArray<unsigned int> quads(Probe::quad_indices(mesh));
    const SdsMeshBase::SubdivisionTopology& st = *Probe::subdivision(mesh);
    const unsigned int edge = quads[1];  // the edge vertex of polygon edge 0
    const unsigned int face = quads[2];
    for (const bool cut : {false, true}) {
        if (cut) quads[0] = none;  // quad 0 loses its source vertex
        std::vector<C4> out(7, C4(9, 9, 9, 9));
        CoreArray<C4> result(view(out));
        MapsProbe::compute_subdivision_colors(
            view(colours),
            SdsMeshBase::TopologyContext{&quads, &Probe::vertex_infos(mesh), nullptr, nullptr, &Probe::edges(mesh), &st},
            result, nullptr);
        EXPECT_EQ(result[edge] == C4(0, 0, 0, 0), cut);
        EXPECT_EQ(result[face], cut ? C4(70, 80, 90, 100) : C4(50, 60, 70, 80));
    }
    // A polygon without colours: its face vertex is never written.
    MappedCage m(cage_of(4, {{0, 1, 2}, {0, 2, 3}}), {}, {color_map(colours, {0, 1, 2, 0, 2, none})}, 2);
    const SdsMeshMaps::SdsColorMap& c = m.color();
    EXPECT_EQ(c.m_colors[c.m_colors.get_count() - 1], C4(0, 0, 0, 0));
    EXPECT_EQ(c.m_indices[12], none);
}

// Colour maps without indices: on the quad path they stay as they are;
// on the subdivided path they hold a colour per subdivided vertex of the
// base mesh, as a map indexed by the mesh's vertex indices would, and
// source vertices beyond the colours read as (0, 0, 0, 0).
TEST(SdsMeshMaps, ColourMapsWithoutIndices)
{
    const std::vector<C4> five{C4(10, 0, 0, 255), C4(20, 0, 0, 255), C4(30, 0, 0, 255), C4(40, 0, 0, 255),
                               C4(50, 0, 0, 255)};
    {
        std::vector<unsigned int> own;
        for (unsigned int c = 0; c < 16; ++c) own.push_back(c % 5);
        MappedCage m(grid2(), {}, {color_map(five, {}), color_map(five, own)}, 2);
        EXPECT_EQ(items(m.color(0).m_colors), five);
        EXPECT_TRUE(m.color(0).m_indices.is_empty());
        EXPECT_EQ(items(m.color(1).m_indices), own);
        EXPECT_EQ(items(m.color(1).m_colors), five);
    }
    const Cage cage = cage_of(5, {{0, 1, 2}, {0, 2, 3, 4}});
    std::vector<C4> three(five.begin(), five.begin() + 3), padded = three;
    padded.resize(5, C4(0, 0, 0, 0));
    MappedCage m(cage, {},
                 {color_map(five, {}), color_map(five, cage.indices), color_map(three, {}),
                  color_map(padded, cage.indices)},
                 2);
    EXPECT_TRUE(m.color(0).m_indices.is_empty());
    EXPECT_EQ(m.color(0).m_colors.get_count(), Probe::vertex_infos(m.mesh).get_count());
    EXPECT_EQ(items(m.color(1).m_indices), items(Probe::quad_indices(m.mesh)));
    EXPECT_EQ(items(m.color(0).m_colors), items(m.color(1).m_colors));
    EXPECT_EQ(items(m.color(2).m_colors), items(m.color(3).m_colors));
}

// Faulty maps: an index past the values counts as none, an index count
// that is not the corner count makes every corner none, a uv map without
// indices is per vertex when it has a value per vertex (else has none), on
// both paths.
TEST(SdsMeshMaps, FaultyIndicesCountAsMissing)
{
    const Cage quads = grid2();
    const Cage mixed = cage_of(6, {{0, 1, 2}, {0, 2, 3, 4}, {4, 3, 5}});
    for (const Cage* cage : {&quads, &mixed}) {
        const unsigned int corners = static_cast<unsigned int>(cage->indices.size());
        std::vector<unsigned int> past = cage->indices;
        past[1] = 99;
        std::vector<unsigned int> missing = cage->indices;
        missing[1] = none;
        const std::vector<F3> values = bumpy(cage->vertex_count);
        const std::vector<GeometryUvMap> uvs{
            uv_map(values, past),         uv_map(values, missing),
            uv_map(values, {0, 1, 2}),    uv_map(values, std::vector<unsigned int>(corners, none)),
            uv_map(values, {}),           uv_map(values, cage->indices),
            uv_map(bumpy(cage->vertex_count + 1), {})};
        const std::vector<C4> colours(cage->vertex_count, C4(1, 2, 3, 4));
        std::vector<unsigned int> colour_past = cage->indices;
        colour_past[1] = 99;
        const std::vector<unsigned int> colour_missing = missing;
        MappedCage m(*cage, uvs, {color_map(colours, colour_past), color_map(colours, colour_missing)}, 2);
        expect_same_uv_map(m.uv(0), m.uv(1));
        expect_same_uv_map(m.uv(2), m.uv(3));
        expect_same_uv_map(m.uv(4), m.uv(5));
        for (const unsigned int& i : m.uv(2).m_indices) EXPECT_EQ(i, none);
        for (const unsigned int& i : m.uv(6).m_indices) EXPECT_EQ(i, none);
        EXPECT_EQ(items(m.color(0).m_indices), items(m.color(1).m_indices));
        EXPECT_EQ(items(m.color(0).m_colors), items(m.color(1).m_colors));
    }
}

// Corner counts that are not those the base mesh was set from lay no map
// on it: every corner is missing, with one error.
TEST(SdsMeshMaps, CornerCountsOfAnotherMesh)
{
    for (const std::vector<unsigned int>& counts :
         {std::vector<unsigned int>{4, 4, 4}, std::vector<unsigned int>{3, 5, 4, 4}, std::vector<unsigned int>{}}) {
        MappedCage m(grid2(), {}, {}, 2);
        CoreLogCapture log;
        m.set_maps(counts, {uv_map(bumpy(9), grid2().indices)}, {color_map({C4(1, 1, 1, 1)}, {})}, 2);
        EXPECT_EQ(log.get_count(), 1u);
        ASSERT_EQ(m.uv().m_indices.get_count(), 16u);
        for (const unsigned int& i : m.uv().m_indices) EXPECT_EQ(i, none);
        EXPECT_EQ(items(m.uv().m_patch_indices), (std::vector<unsigned int>{0, 0, 0, 0}));
        ASSERT_EQ(m.color().m_indices.get_count(), 16u);
        for (const unsigned int& i : m.color().m_indices) EXPECT_EQ(i, none);
    }
}

// The polygon sphere (triangle caps, a uv seam) on the subdivided path
// gives exactly the maps that its subdivided uv map gives on the quad path
// of the subdivided cage; in mode 5 every seam vertex is interpolated.
TEST(SdsMeshMaps, PolygonSphereOnBothPaths)
{
    GeometryUvMap uv;
    const Cage cage = polygon_sphere(&uv);
    ASSERT_FALSE(uv.m_indices.is_empty());

    for (const int mode : {0, 2, 5}) {
        MappedCage subdivided(cage, {uv}, {}, mode);
        const SdsMeshMaps::SdsUvMap& s = subdivided.uv();
        EXPECT_EQ(s.m_indices.get_count(), 4 * cage.indices.size());
        for (const unsigned int& i : s.m_indices) EXPECT_NE(i, none);

        const Cage quads = quads_of(subdivided.mesh);
        MappedCage flat(quads, {uv_map(items(s.m_vertices), items(s.m_indices))}, {}, mode);
        ASSERT_EQ(Probe::subdivision(flat.mesh), nullptr);
        expect_same_uv_map(s, flat.uv());

        // The seam: map edges without an opposite (the sphere has no border).
        const MapQuads map(s.m_indices, s.m_vertices.get_count());
        unsigned int seam = 0, smooth_seam = 0;
        for (unsigned int e = 0; mode != 0 && e < map.quads.get_count(); ++e) {
            if (map.edges.m_opposite_edges[e] != none) continue;
            ++seam;
            const unsigned int v = map.quads[e];
            if (s.m_bezier_corners[v] != s.m_vertices[v]) ++smooth_seam;
        }
        if (mode == 5) {
            EXPECT_EQ(smooth_seam, 0u);
        }
        if (mode != 0) {
            EXPECT_GT(seam, 0u);
        }
    }
}

// A copy holds buffers of its own with a view over them, and evaluates as
// its source did after the source is gone.
TEST(SdsMeshMaps, CopiesAreIndependent)
{
    const SeamGrid g;
    std::unique_ptr<MappedCage> source(new MappedCage(g.cage, {g.map()}, {color_map({C4(1, 2, 3, 4)}, {0, 0, 0, 0})}, 2));
    std::vector<std::vector<F3>> expected;
    for (unsigned int q = 0; q < 9; ++q) expected.push_back(controls_of(source->uv(), q));
    const CoreArray<SdsMeshMaps::SdsUvMap>* source_maps = &MapsProbe::uv_maps(source->maps);
    SdsMeshMaps copy(source->maps);
    EXPECT_NE(MapsProbe::uv_maps(copy)[0].m_indices.get_data(), (*source_maps)[0].m_indices.get_data());
    EXPECT_EQ(MapsProbe::base_mesh(copy), &source->mesh);
    source.reset();
    const SdsMeshMaps::SdsUvMap& uv = MapsProbe::uv_maps(copy)[0];
    EXPECT_EQ(uv.m_bezier_mesh.get_vertex_indices(), uv.m_indices.get_data());
    for (unsigned int q = 0; q < 9; ++q) EXPECT_EQ(controls_of(uv, q), expected[q]) << q;
    EXPECT_EQ(uv.m_name, CoreString("uv"));
    EXPECT_EQ(items(MapsProbe::color_maps(copy)[0].m_colors), (std::vector<C4>{C4(1, 2, 3, 4)}));
}

// Building again replaces every map; with a progress bar the result is the
// same and the bar ends full, with or without maps.
TEST(SdsMeshMaps, RebuildAndProgress)
{
    const SeamGrid g;
    AppTestApp app;
    AppProgressBar* bar = app.create_progress_bar("maps", false, false);
    MappedCage plain(g.cage, {g.map(), g.map()}, {color_map({C4(1, 2, 3, 4)}, {})}, 5);
    MappedCage with_bar(g.cage, {g.map()}, {}, 2);
    with_bar.set_maps(g.cage.counts, {g.map(), g.map()}, {color_map({C4(1, 2, 3, 4)}, {})}, 5, bar);
    EXPECT_EQ(bar->get_value(), 1.0f);
    ASSERT_EQ(MapsProbe::uv_maps(with_bar.maps).get_count(), 2u);
    expect_same_uv_map(with_bar.uv(1), plain.uv(1));
    with_bar.set_maps(g.cage.counts, {}, {}, 1, bar);
    EXPECT_EQ(bar->get_value(), 1.0f);
    EXPECT_TRUE(MapsProbe::uv_maps(with_bar.maps).is_empty());
    EXPECT_TRUE(MapsProbe::color_maps(with_bar.maps).is_empty());
    EXPECT_EQ(MapsProbe::mode(with_bar.maps), 1);

    const Cage mixed = cage_of(6, {{0, 1, 2}, {0, 2, 3, 4}, {4, 3, 5}});
    MappedCage sub_plain(mixed, {uv_map(bumpy(6), mixed.indices)}, {color_map({C4(1, 2, 3, 4)}, {}) }, 2);
    MappedCage sub_bar(mixed, {}, {}, 2);
    sub_bar.set_maps(mixed.counts, {uv_map(bumpy(6), mixed.indices)}, {color_map({C4(1, 2, 3, 4)}, {})}, 2, bar);
    EXPECT_EQ(bar->get_value(), 1.0f);
    expect_same_uv_map(sub_bar.uv(), sub_plain.uv());
    EXPECT_EQ(items(sub_bar.color().m_colors), items(sub_plain.color().m_colors));
    bar->destroy();
}

TEST(SdsMeshMaps, MemorySize)
{
    SdsMeshMaps empty;
    EXPECT_EQ(empty.get_memory_size(), sizeof(SdsMeshMaps));
    EXPECT_EQ(MapsProbe::base_mesh(empty), nullptr);
    EXPECT_EQ(MapsProbe::mode(empty), 0);
    EXPECT_STREQ(SdsMeshMaps::class_info().get_name().get_data(), "SdsMeshMaps");

    MappedCage m(strip4(), {uv_map(bumpy(10), strip4().indices, "ab")}, {color_map({C4(1, 2, 3, 4)}, {}, "c")}, 2);
    const unsigned long long uv_part = 2 + (12 + 16 * 4) + (12 + 10 * 12) + (12 + 4 * 4) +
                                       (12 + 4 * sizeof(SdsMeshBase::BezierPatch)) + (12 + 10 * 12);
    const unsigned long long colour_part = 1 + (12 + 4);
    EXPECT_EQ(m.maps.get_memory_size(), sizeof(SdsMeshMaps) + 12 + sizeof(SdsMeshMaps::SdsUvMap) + 12 +
                                            sizeof(SdsMeshMaps::SdsColorMap) + uv_part + colour_part);
}
