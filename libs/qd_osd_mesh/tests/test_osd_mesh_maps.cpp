// Refined positions, uv and colour maps against OpenSubdiv's own primvar
// refinement of the same cage, and the storing of the refined maps.
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <map>

#include "osd_fixture.h"
#include "qd_base/testing/core_log_capture.h"

using namespace osd_fixture;
namespace Far = OpenSubdiv::Far;
namespace Sdc = OpenSubdiv::Sdc;

namespace {

typedef RUzuzVec4<unsigned char> C4;

// A position as a primvar of OpenSubdiv, which calls Clear() on a destination and then
// AddWithWeight() for each contributing source. The weight is a double to go with
// PrimvarRefinerReal<double>, so the oracle is finer than the float positions it is compared with.
struct Point {
    double p[3] = {0, 0, 0};
    void Clear(void* = nullptr) { p[0] = p[1] = p[2] = 0; }
    void AddWithWeight(const Point& s, const double& w)
    {
        for (int k = 0; k < 3; ++k) p[k] += w * s.p[k];
    }
};

// The same interface for texture coordinates, in float to go with PrimvarRefinerReal<float>. Only
// u and v are kept, as the third component of a uv value is not carried into the refined map.
struct Uv {
    float u = 0, v = 0;
    void Clear(void* = nullptr) { u = v = 0; }
    void AddWithWeight(const Uv& s, const float& w)
    {
        u += w * s.u;
        v += w * s.v;
    }
};

// The cage's own refiner, built here from the cage as the test has it.
std::unique_ptr<Far::TopologyRefiner> oracle_refiner(const Cage& cage, const uint32_t& level,
                                                     const std::vector<std::vector<int>>& uv_indices,
                                                     const std::vector<int>& uv_counts)
{
    // The descriptor holds bare pointers into the vectors below, the cage and uv_indices, so all
    // of these must stay alive and unresized until Factory::Create has returned.
    Far::TopologyDescriptor d;
    d.numVertices = int(cage.positions.size());
    d.numFaces = int(cage.counts.size());
    // Copied because the descriptor wants arrays of int, while the cage holds unsigned values.
    std::vector<int> counts(cage.counts.begin(), cage.counts.end());
    std::vector<int> indices(cage.indices.begin(), cage.indices.end());
    d.numVertsPerFace = counts.data();
    d.vertIndicesPerFace = indices.data();
    // The creases are counted by their sharpness; cage.creases must hold two vertex indices for
    // each.
    d.numCreases = int(cage.sharpness.size());
    d.creaseVertexIndexPairs = cage.creases.data();
    d.creaseWeights = cage.sharpness.data();
    // One face-varying channel per uv map, in the order of the maps, so that a map's number is
    // also its channel number. An empty list gives a refiner for positions only.
    std::vector<Far::TopologyDescriptor::FVarChannel> channels(uv_indices.size());
    for (size_t c = 0; c < channels.size(); ++c) {
        channels[c].numValues = uv_counts[c];
        channels[c].valueIndices = uv_indices[c].data();
    }
    d.numFVarChannels = int(channels.size());
    d.fvarChannels = channels.data();
    Sdc::Options options;
    // Code 1 also keeps boundary vertices with a single face sharp; any other code is treated as
    // sharp boundary edges only.
    options.SetVtxBoundaryInterpolation(cage.boundary_code == 1 ? Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER
                                                                : Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
    // The code is used directly as the enum value: 0 smooths everywhere, 1 keeps only corners
    // linear and 5 makes the whole map linear.
    options.SetFVarLinearInterpolation(Sdc::Options::FVarLinearInterpolation(cage.interpolation_code));
    typedef Far::TopologyRefinerFactory<Far::TopologyDescriptor> Factory;
    std::unique_ptr<Far::TopologyRefiner> refiner(
        Factory::Create(d, Factory::Options(Sdc::SCHEME_CATMARK, options)));
    // The default options also fix the numbering of the refined vertices, which matters because
    // the positions are compared index by index.
    refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(int(level)));
    return refiner;
}

// The cage has no interior vertex shared by exactly two faces: the system's
// own rule for those is not OpenSubdiv's, so the oracle cages leave them out.
void expect_no_interior_valence_two(const Cage& cage)
{
    std::map<uint32_t, int> faces;
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    size_t slot = 0;
    for (const uint32_t& n : cage.counts) {
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t a = cage.indices[slot + k], b = cage.indices[slot + (k + 1) % n];
            // Counts the faces round each vertex, as a face names a vertex once.
            ++faces[a];
            // The smaller index goes first, so two faces that run along an edge in opposite
            // directions count the same edge.
            ++edges[{std::min(a, b), std::max(a, b)}];
        }
        slot += n;
    }
    std::map<uint32_t, bool> boundary;
    // An edge used by one face only is on the boundary, and so are both its ends.
    for (const auto& [edge, count] : edges)
        if (count == 1) boundary[edge.first] = boundary[edge.second] = true;
    // Looking up a vertex missing from the map adds it as false, meaning interior. In the mixed
    // cage below, vertex 8 has just two faces, but its edges to 4 and 5 are used once each, so it
    // is on the boundary and passes.
    for (const auto& [vertex, count] : faces) EXPECT_FALSE(count == 2 && !boundary[vertex]) << vertex;
}

std::vector<Point> oracle_positions(const Cage& cage, const uint32_t& level)
{
    auto refiner = oracle_refiner(cage, level, {}, {});
    // Room for the vertices of all levels one after another, the cage's own first; Interpolate()
    // reads one level and writes the next.
    std::vector<Point> buffer(size_t(refiner->GetNumVerticesTotal()));
    for (size_t i = 0; i < cage.positions.size(); ++i)
        for (int k = 0; k < 3; ++k) buffer[i].p[k] = cage.positions[i][k];
    Far::PrimvarRefinerReal<double> primvar(*refiner);
    Point* source = buffer.data();
    for (int j = 1; j <= int(level); ++j) {
        // The next level starts directly behind the vertices of the one before it.
        Point* destination = source + refiner->GetLevel(j - 1).GetNumVertices();
        primvar.Interpolate(j, source, destination);
        source = destination;
    }
    // After the loop source points at the finest level, and at level 0 still at the cage's own
    // points.
    return std::vector<Point>(source, source + refiner->GetLevel(int(level)).GetNumVertices());
}

// A uv value per corner, face by face: a seam at every edge.
GeometryUvMap faceted_uvs(const Cage& cage)
{
    std::vector<F3> values;
    std::vector<unsigned int> indices;
    for (size_t i = 0; i < cage.indices.size(); ++i) {
        const F3& p = cage.positions[cage.indices[i]];
        // The third component must not show up in the refined map. Neighbouring corners never
        // share an index, so the seams stay even where two values happen to be equal.
        values.push_back(F3(p.x + 0.25f * float(i % 3), p.y - p.z, 0.75f));
        indices.push_back(unsigned(i));
    }
    return uv_map("faceted", values, indices);
}

} // namespace

TEST(OsdMeshMaps, PositionsEqualPrimvarInterpolation)
{
    Cage creased = grid(4, 3);
    // Uneven heights in steps of 0.25, from 0 to 1, so that smoothing moves the points out of the
    // plane: vertex 1 gets 7 % 5 = 2 steps, 0.5.
    for (size_t i = 0; i < creased.positions.size(); ++i) creased.positions[i].z = float((i * 7) % 5) * 0.25f;
    // Two creases that meet at vertex 7, all in the second row of the grid and so away from the
    // boundary. Their sharpness differs and is not whole, which brings in the blended crease
    // rules.
    creased.creases = {6, 7, 7, 8};
    creased.sharpness = {1.5f, 0.25f};
    creased.boundary_code = 1;
    Cage mixed = cube();
    // One face of the cube replaced by a quad and a triangle round a new
    // vertex, leaving a triangular hole.
    mixed.positions.push_back(F3(0.5f, 0.0f, 0.5f));
    // The face y = 0 becomes the quad 0, 1, 8, 4 and the triangle 1, 5, 8; the hole is the
    // triangle 4, 8, 5.
    mixed.indices = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 8, 4, 1, 5, 8, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
    mixed.counts = {4, 4, 4, 3, 4, 4, 4};
    for (const auto& [cage, level] : {std::pair<Cage, uint32_t>{cube(), 3}, {creased, 2}, {mixed, 2}}) {
        expect_no_interior_valence_two(cage);
        Records records(cage);
        OsdMesh mesh;
        records.refine(mesh, level);
        const std::vector<Point> expected = oracle_positions(cage, level);
        // Equal counts are needed before comparing, and the loop then expects vertex i of the mesh
        // to be vertex i of OpenSubdiv's last level.
        ASSERT_EQ(mesh.get_vertex_count(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const F3 p = mesh.get_point_cloud()->get_position(unsigned(i));
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], expected[i].p[k], 1e-6) << i << " " << k;
        }
    }
}

TEST(OsdMeshMaps, UvsEqualFaceVaryingInterpolation)
{
    for (const uint32_t interpolation : {0u, 1u, 5u}) {
        Cage cage = grid(3, 2);
        cage.interpolation_code = interpolation;
        // A shared map over the grid's vertices (offset) and a faceted one.
        std::vector<F3> shared_values;
        for (const F3& p : cage.positions) shared_values.push_back(F3(p.x * 0.5f, p.y * 0.25f + 1.0f, 3.0f));
        // Using the cage's own indices means that faces share their values at common vertices, so
        // this map has no inner seam, unlike the faceted one.
        std::vector<unsigned int> shared_indices(cage.indices.begin(), cage.indices.end());
        cage.uv_maps = {uv_map("shared", shared_values, shared_indices), faceted_uvs(cage)};
        Records records(cage);
        OsdMesh mesh;
        records.refine(mesh, 2);
        ASSERT_EQ(mesh.get_uv_map_count(), 2u);

        std::vector<std::vector<int>> indices;
        std::vector<int> counts;
        for (const GeometryUvMap& map : cage.uv_maps) {
            indices.emplace_back(map.m_indices.begin(), map.m_indices.end());
            counts.push_back(int(map.m_values.get_count()));
        }
        auto refiner = oracle_refiner(cage, 2, indices, counts);
        Far::PrimvarRefinerReal<float> primvar(*refiner);
        for (int c = 0; c < 2; ++c) {
            std::vector<Uv> buffer(size_t(refiner->GetNumFVarValuesTotal(c)));
            for (int i = 0; i < counts[c]; ++i) {
                buffer[i].u = cage.uv_maps[c].m_values[i].x;
                buffer[i].v = cage.uv_maps[c].m_values[i].y;
            }
            Uv* source = buffer.data();
            for (int j = 1; j <= 2; ++j) {
                // The number of face-varying values depends on the channel as well as the level,
                // so the step uses the counts of channel c and not the vertex counts.
                Uv* destination = source + refiner->GetLevel(j - 1).GetNumFVarValues(c);
                primvar.InterpolateFaceVarying(j, source, destination, c);
                source = destination;
            }
            CoreArray<F3> values;
            CoreArray<unsigned int> refined_indices;
            ASSERT_TRUE(mesh.get_uv_map_data(unsigned(c), values, refined_indices));
            EXPECT_EQ(mesh.get_uv_map_name(unsigned(c)), cage.uv_maps[c].m_name);
            const Far::TopologyLevel& last = refiner->GetLevel(2);
            // Catmull-Clark refinement leaves only quads, hence four indices per refined face.
            ASSERT_EQ(refined_indices.get_count(), 4u * unsigned(last.GetNumFaces()));
            // Compared at the corners: the stored values are compressed.
            const float tolerance = 4.0f / 65535.0f;
            // Faces are expected in the same order on both sides, but values are looked up through
            // each side's own indices, so their numbering may differ. The tolerance is about
            // 6.1e-5.
            for (int f = 0; f < last.GetNumFaces(); ++f) {
                const Far::ConstIndexArray fv = last.GetFaceFVarValues(f, c);
                for (int k = 0; k < 4; ++k) {
                    const F3 got = values[refined_indices[4 * f + k]];
                    EXPECT_NEAR(got.x, source[fv[k]].u, tolerance) << interpolation << " " << c << " " << f;
                    EXPECT_NEAR(got.y, source[fv[k]].v, tolerance) << interpolation << " " << c << " " << f;
                    // Exactly zero, although the two maps were given 3.0 and 0.75 there.
                    EXPECT_EQ(got.z, 0.0f);
                }
            }
        }
    }
}

TEST(OsdMeshMaps, MissingUvIndicesAndOtherShapes)
{
    Cage cage = grid(3, 2);
    GeometryUvMap missing = faceted_uvs(cage);
    // The grid has 6 faces and the faceted map 24 values, one per corner. Both kinds of bad index,
    // the all-ones marker and a number past the end, must make the whole cage face lose its
    // values, not just the corner.
    missing.m_indices[4 * 4 + 2] = 0xFFFFFFFFu;  // third corner of face 4
    missing.m_indices[4 * 1 + 0] = 1000;         // past the values on face 1
    std::vector<F3> per_vertex;
    for (const F3& p : cage.positions) per_vertex.push_back(F3(p.x, p.y, 0));
    // After the damaged map come one without indices, the same values with indices, one with 3
    // indices for 24 corners, and one with a single value for 12 vertices. Refining keeps all
    // five, so map numbers do not shift.
    cage.uv_maps = {missing, uv_map("vertices", per_vertex, {}),
                    uv_map("by index", per_vertex, std::vector<unsigned int>(cage.indices.begin(), cage.indices.end())),
                    uv_map("short", per_vertex, {0, 1, 2}), uv_map("too few", {F3(0, 0, 0)}, {})};
    Records records(cage);
    OsdMesh mesh;
    // Must be in place before refine(), which is expected to take the odd maps without a warning.
    CoreLogCapture log(CoreLogHandler::LEVEL_WARNING);
    records.refine(mesh, 2);
    EXPECT_EQ(log.get_count(), 0u) << str(log.get_all_text());
    ASSERT_EQ(mesh.get_uv_map_count(), 5u);
    EXPECT_EQ(mesh.get_uv_map_name(4), CoreString("too few"));

    CoreArray<F3> values;
    CoreArray<unsigned int> indices;
    ASSERT_TRUE(mesh.get_uv_map_data(0, values, indices));
    for (uint32_t p = 0; p < mesh.get_primitive_count(); ++p) {
        // Two levels make 16 quads of each cage quad, stored in cage order: quads 64 to 79 come
        // from face 4 and 16 to 31 from face 1.
        const uint32_t cage_face = p / 16;
        const bool invalid = cage_face == 4 || cage_face == 1;
        for (int k = 0; k < 4; ++k) {
            if (invalid) {
                EXPECT_EQ(indices[4 * p + k], OsdMesh::NO_INDEX) << p;
            } else {
                ASSERT_LT(indices[4 * p + k], values.get_count()) << p;
            }
        }
    }
    // No indices and a value per vertex: as the vertex indices themselves.
    CoreArray<F3> by_vertex_values, by_index_values;
    CoreArray<unsigned int> by_vertex, by_index;
    ASSERT_TRUE(mesh.get_uv_map_data(1, by_vertex_values, by_vertex));
    ASSERT_TRUE(mesh.get_uv_map_data(2, by_index_values, by_index));
    EXPECT_EQ(vec(by_vertex), vec(by_index));
    EXPECT_EQ(vec(by_vertex_values), vec(by_index_values));
    // Indices of another count, or too few values: no face has a value.
    for (unsigned int m : {3u, 4u}) {
        // Such a map still answers true with a full index array; it is the indices that say there
        // is no value.
        ASSERT_TRUE(mesh.get_uv_map_data(m, values, indices));
        EXPECT_EQ(indices.get_count(), mesh.get_primitive_index_count());
        for (const unsigned int& i : indices) EXPECT_EQ(i, OsdMesh::NO_INDEX) << m;
    }
    // An index at the count: false, outputs untouched.
    values.set_count(3);
    indices.set_count(2);
    // The arrays were given odd sizes beforehand so that a failed call which cleared or resized
    // them would be noticed.
    EXPECT_FALSE(mesh.get_uv_map_data(5, values, indices));
    EXPECT_EQ(values.get_count(), 3u);
    EXPECT_EQ(indices.get_count(), 2u);
    CoreArray<C4> colors(1);
    // The cage has no colour maps, so 0 is already past the end.
    EXPECT_FALSE(mesh.get_color_map_data(0, colors, indices));
    EXPECT_EQ(colors.get_count(), 1u);
}

TEST(OsdMeshMaps, ColoursAreRefinedWithoutLoss)
{
    // A cube with one face replaced by a quad and a triangle: a face of
    // three vertices, where truncating at every step lost 200 -> 198.
    Cage cage = cube();
    cage.positions.push_back(F3(0.5f, 0.0f, 0.5f));
    cage.indices = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 8, 4, 1, 5, 8, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
    cage.counts = {4, 4, 4, 3, 4, 4, 4};
    const uint32_t faces = uint32_t(cage.counts.size());
    // Per face its own colour, through indices: face f is (f, 10 f, 255, 200).
    std::vector<C4> face_colors;
    std::vector<unsigned int> face_indices;
    for (uint32_t f = 0; f < faces; ++f) {
        // All corners of a face share one colour, so refinement has to give it back exactly. With
        // 7 faces the second component reaches at most 60.
        face_colors.push_back(C4((unsigned char)f, (unsigned char)(10 * f), 255, 200));
        for (uint32_t k = 0; k < cage.counts[f]; ++k) face_indices.push_back(f);
    }
    std::vector<unsigned int> broken = face_indices;
    // There are only 7 colours, so 99 refers to none.
    broken[0] = 99;  // face 0 has a corner without a colour
    // Nine colours for the nine vertices of this cage, without indices: this map is refined per
    // vertex. The last one has too few colours for that.
    cage.color_maps = {color_map("constant", std::vector<C4>(9, C4(200, 0, 0, 255)), {}),
                       color_map("faces", face_colors, face_indices), color_map("broken", face_colors, broken),
                       color_map("too few", {C4(1, 2, 3, 4)}, {})};
    Records records(cage);
    OsdMesh mesh;
    records.refine(mesh, 3);
    ASSERT_EQ(mesh.get_color_map_count(), 4u);
    EXPECT_EQ(mesh.get_color_map_name(1), CoreString("faces"));

    CoreArray<C4> values;
    CoreArray<unsigned int> indices;
    ASSERT_TRUE(mesh.get_color_map_data(0, values, indices));
    EXPECT_EQ(values.get_count(), mesh.get_vertex_count());
    // Compared without a tolerance: blending equal colours must not lose even one step in 255.
    for (const C4& c : values) EXPECT_EQ(c, C4(200, 0, 0, 255));

    // Indexed colours are read through their indices, each face an island.
    std::vector<uint32_t> first_primitive(faces + 1, 0);
    // The first level cuts a face into one quad per corner and the next two into four each, so a
    // face of n corners gives 16 n quads: 64 for a quad, 48 for the triangle. The running sum
    // finds where each face begins.
    for (uint32_t f = 0; f < faces; ++f) first_primitive[f + 1] = first_primitive[f] + cage.counts[f] * 16;
    for (unsigned int m : {1u, 2u}) {
        ASSERT_TRUE(mesh.get_color_map_data(m, values, indices));
        ASSERT_EQ(indices.get_count(), mesh.get_primitive_index_count());
        for (uint32_t f = 0; f < faces; ++f) {
            for (uint32_t p = first_primitive[f]; p < first_primitive[f + 1]; ++p) {
                for (int k = 0; k < 4; ++k) {
                    const unsigned int i = indices[4 * p + k];
                    // Only face 0 of the broken map loses its colours; the other faces must be the
                    // same as in the intact map.
                    if (m == 2 && f == 0) {
                        EXPECT_EQ(i, OsdMesh::NO_INDEX) << p;
                        continue;
                    }
                    ASSERT_LT(i, values.get_count()) << m << " " << p;
                    EXPECT_EQ(values[i], face_colors[f]) << m << " " << p;
                }
            }
        }
    }
    ASSERT_TRUE(mesh.get_color_map_data(3, values, indices));
    for (const unsigned int& i : indices) EXPECT_EQ(i, OsdMesh::NO_INDEX);
}

TEST(OsdMeshMaps, SetStoresTheMapsThatFit)
{
    const std::vector<F3> vertices = {F3(0, 0, 0), F3(1, 0, 0), F3(1, 1, 0), F3(0, 1, 0)};
    std::vector<uint32_t> corners = {0, 1, 2, 3}, counts = {4}, groups = {0};
    const CoreArray<CoreString> names{CoreString("default")};
    // The first map has the right number of indices, four, though all of them point past its two
    // values, and it is kept. The second has one index for four corners and is dropped, unlike in
    // refinement, where a short map stays without values.
    const CoreArray<GeometryUvMap> uvs{uv_map("nowhere", {F3(5, 5, 0), F3(6, 7, 0)}, {9, 9, 9, 9}),
                                       uv_map("dropped", {F3(0, 0, 0)}, {0})};
    // Without indices a colour map needs one colour per vertex: four fit and three do not. With
    // indices it needs one per corner, and the 7 past the end costs only that corner its colour.
    const CoreArray<GeometryColorMap> colors{color_map("per vertex", std::vector<C4>(4, C4(1, 1, 1, 1)), {}),
                                             color_map("neither", std::vector<C4>(3, C4(2, 2, 2, 2)), {}),
                                             color_map("per corner", {C4(3, 3, 3, 3)}, {0, 0, 0, 7})};
    OsdMesh mesh;
    mesh.set(array(vertices), CoreArray<F3>(), array(corners), array(counts), array(groups), names, uvs, colors, 1,
             nullptr, nullptr, nullptr);
    ASSERT_EQ(mesh.get_uv_map_count(), 1u);
    // None of its indices refers to a value: stored against the unit box.
    const OsdRefinedUvMap& stored = mesh.get_refined_topology().uv_maps[0];
    // The values at (5, 5) and (6, 7) are not used by any corner and must not move the origin of
    // the box.
    EXPECT_EQ(stored.values.get_origin(), F3(0, 0, 0));
    CoreArray<F3> values;
    CoreArray<unsigned int> indices;
    ASSERT_TRUE(mesh.get_uv_map_data(0, values, indices));
    for (const unsigned int& i : indices) EXPECT_EQ(i, OsdMesh::NO_INDEX);

    // Dropping "neither" moves "per corner" from place 2 to place 1.
    ASSERT_EQ(mesh.get_color_map_count(), 2u);
    EXPECT_EQ(mesh.get_color_map_name(0), CoreString("per vertex"));
    EXPECT_EQ(mesh.get_color_map_name(1), CoreString("per corner"));
    CoreArray<C4> color_values;
    ASSERT_TRUE(mesh.get_color_map_data(0, color_values, indices));
    // A map stored without indices gives the vertex indices of the corners as its own.
    EXPECT_EQ(vec(indices), (std::vector<unsigned int>{0, 1, 2, 3}));
    ASSERT_TRUE(mesh.get_color_map_data(1, color_values, indices));
    EXPECT_EQ(vec(indices), (std::vector<unsigned int>{0, 0, 0, OsdMesh::NO_INDEX}));
}
