// The subdivision mesh property: binding, samples, the index space of an
// indexed property, the checks of init, copies, and the subdivided and
// corner values of vertex properties.

#include <gtest/gtest.h>

#include <cmath>

#include "sds_property_support.h"

using namespace sds_property_test;

namespace {

// On a unit grid the value x + 10y + k tells vertices and components apart: the vertex at (1, 1)
// holds 11 in component 0 and 13 in component 2, so a read from the wrong place shows. Items
// follow the order of the cage's vertices, as a property without indices needs.
Items per_vertex(const Cage& cage, const unsigned int& components = 1)
{
    Items items;
    for (const F3& p : cage.positions) {
        std::vector<double> item;
        for (unsigned int k = 0; k < components; ++k) item.push_back(double(p.x) + 10.0 * double(p.y) + k);
        items.push_back(item);
    }
    return items;
}

// Each row binds one property and checks the counts, indices and topology it reports. What sets
// the rows apart is whether the property needs an index space of its own, which the table expects
// just for vertex properties that have indices.
TEST(SdsMeshProperty, IndexDataByKind)
{
    const Cage quads = square_grid(2, 1);                 // 6 vertices, 2 quads, 8 corners
    // The corners number 2 * 4 + 4 * 3 = 20. Refining makes one quad of each corner, so the
    // indexed row on this cage expects 4 * 20 = 80 indices.
    const Cage mixed = sds_cages::regular_grid(2, true);  // 2 quads and 4 triangles: subdivided
    const std::vector<unsigned int> by_corner{0, 1, 2, 3, 4, 5, 6, 7};
    struct Case {
        const char* what;
        const Cage* cage;
        Kind kind;
        std::vector<unsigned int> indices;  // the mixed cage's own when `own`
        bool own;
        unsigned int values;
        bool topology;
    } cases[] = {
        {"plain vertex", &quads, vertex_kind, {}, false, 6, false},
        {"indexed vertex on quads", &quads, vertex_kind, by_corner, false, 8, true},
        {"indexed vertex, subdivided", &mixed, vertex_kind, {}, true, 9, true},
        {"indexed constant", &quads, constant_kind, by_corner, false, 8, false},
        {"indexed polygon", &quads, polygon_kind, {1, 0}, false, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene(*c.cage, Geometry::INTERPOLATION_SMOOTH);
        const std::vector<unsigned int> indices = c.own ? c.cage->indices : c.indices;
        std::vector<double> v(c.values);
        for (unsigned int i = 0; i < c.values; ++i) v[i] = i;
        auto src = source(scene.poly, c.kind, ResourceProperty::FLOAT_32, scalars(v), indices);
        auto p = bound(scene.mesh, *src);
        // The flag and the index count describe what the source was given, whatever the kind. The
        // polygon row expects true and a count of 2 although its index array is empty further
        // down.
        EXPECT_EQ(p->has_indices(), !indices.empty());
        // A subdivided index space: one quad per corner, one value per subdivided vertex.
        const unsigned int index_count = c.own ? 4 * unsigned(indices.size()) : unsigned(indices.size());
        const unsigned int value_count =
            c.own ? GProbe::vertex_infos(scene.built.g()).get_count() : c.values;
        // The second pass repeats the same reads, so a getter that changed the state it reports
        // would be caught.
        for (int twice = 0; twice < 2; ++twice) {
            EXPECT_EQ(p->get_index_count(), index_count);
            EXPECT_EQ(p->get_value_count(), value_count);
        }
        const std::vector<unsigned int> got = items(p->get_indices());
        if (c.kind == polygon_kind) {
            EXPECT_TRUE(got.empty());
        } else if (c.own) {
            // Indices equal to the cage's own vertex numbers join corners exactly as the mesh
            // does. Refining them must therefore give the mesh's quads number for number,
            // including the order in which new vertices are appended.
            EXPECT_EQ(got, items(scene.built.base.get_quad_indices()));
        } else {
            EXPECT_EQ(got, indices);
        }
        EXPECT_EQ(Access::topology(*p) != nullptr, c.topology);
        // Indices on a polygon property have no meaning for a hit, so evaluation returns a count
        // of 0 and does not fall back to the unindexed items.
        if (c.kind == polygon_kind) {
            EXPECT_EQ(evaluate(*p, hit(0, 0.5, 0.5)).n, 0u);
        }
    }
}

TEST(SdsMeshProperty, SamplesAndBezierCornersByMode)
{
    const Cage cage = square_grid(2, 2);
    // Mode 0 is the one that gets no Bezier corners; modes 1 to 3 must have them for every sample.
    for (unsigned int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        Scene scene(cage, Geometry::InterpolationMode(mode));
        auto src = source(scene.poly, vertex_kind, ResourceProperty::FLOAT_64, per_vertex(cage), {}, 3);
        int loads = 0;
        auto p = bound(scene.mesh, *src, &loads);
        for (unsigned int s = 0; s < 3; ++s) {
            // Homogeneous values on a mesh that was not subdivided: the source's own.
            EXPECT_EQ(p->get_values_property(s), src->get_values_property(s));
            EXPECT_EQ(p->get_bezier_corners(s) != nullptr, mode != 0);
        }
        // The samples are 0, 1 and 2, so 3 is the first index past the end and gives null.
        EXPECT_EQ(p->get_values_property(3), nullptr);
        // One load for each of the three samples: neither the repeated reads above nor the request
        // for sample 3 may add another.
        EXPECT_EQ(loads, 3);
        unsigned long long corners = 0;
        for (unsigned int s = 0; s < 3; ++s)
            if (p->get_bezier_corners(s)) corners += p->get_bezier_corners(s)->get_memory_size();
        // The values still belong to the source and are left out of the size. What counts is the
        // object itself plus the corners it made, which in mode 0 is the object alone.
        EXPECT_EQ(p->get_memory_size(), sizeof(SdsMeshProperty) + corners);
    }
}

// The items hold 3, 2 and 4 values, and 2 is the longest length that every item can fill. So {1,
// 2, 3} is cut to {1, 2} and {6, 7, 8, 9} to {6, 7}, while {4, 5} stays whole.
TEST(SdsMeshProperty, HeterogeneousValuesBecomeTheirShortestPrefix)
{
    const Cage cage = square_grid(1, 1);
    Scene scene(cage, Geometry::INTERPOLATION_LINEAR);
    auto src = source(scene.poly, vertex_kind, ResourceProperty::INT_16, {{1, 2, 3}, {4, 5}, {6, 7, 8, 9}},
                      {0, 1, 2, 2});
    auto p = bound(scene.mesh, *src);
    const ResourceProperty* values = p->get_values_property(0);
    ASSERT_NE(values, nullptr);
    // The result has to be a new object: the source's own values keep their uneven lengths and are
    // not edited in place.
    ASSERT_NE(values, src->get_values_property(0));
    EXPECT_TRUE(values->is_homogeneous());
    EXPECT_EQ(values->get_values_per_item(), 2u);
    EXPECT_EQ(values->get_item_count(), 3u);
    const double expected[3][2] = {{1, 2}, {4, 5}, {6, 7}};
    for (unsigned int i = 0; i < 3; ++i)
        for (unsigned int j = 0; j < 2; ++j) EXPECT_EQ(value_of(*values, i, j), expected[i][j]);
    // Here the property owns its shortened values, so they count toward its size, unlike values
    // borrowed from the source. The linear mesh adds no corners to the sum.
    EXPECT_EQ(p->get_memory_size(), sizeof(SdsMeshProperty) + values->get_memory_size());
}

TEST(SdsMeshProperty, InitRefusesWhatEvaluationCouldNotRead)
{
    const Cage cage = square_grid(2, 1);
    Scene scene(cage, Geometry::INTERPOLATION_SMOOTH);
    auto src = source(scene.poly, vertex_kind, ResourceProperty::FLOAT_32, per_vertex(cage));
    // Constructed directly so that the test can call init itself, with values that the source does
    // not hold.
    auto p = std::make_unique<SdsMeshProperty>(scene.mesh, *src);
    const ResourceProperty& good = *src->get_values_property(0);
    // The same numbers in another storage type, so that the type is the one thing init can object
    // to.
    auto other_type = resource_testing::values(ResourceProperty::FLOAT_64, per_vertex(cage));
    // Three items cannot serve six vertices; a read for vertex 3 would already run past the end.
    auto too_few = resource_testing::values(ResourceProperty::FLOAT_32, scalars({1, 2, 3}));
    auto empty = std::make_unique<ResourceProperty>(CoreString("e"));
    empty->init(ResourceProperty::FLOAT_32, 1, 0);
    struct Case {
        const char* what;
        const ResourceProperty* values;
        bool ok;
    } cases[] = {{"good", &good, true},
                 {"null", nullptr, false},
                 {"another type", other_type.get(), false},
                 {"too few items", too_few.get(), false},
                 {"no items", empty.get(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every round starts from a sample that was accepted. A refused init must then also drop
        // the earlier values and corners, not just return false and leave them in use.
        ASSERT_TRUE(p->init(0, &good));
        EXPECT_EQ(p->init(0, c.values), c.ok);
        EXPECT_EQ(p->get_values_property(0) != nullptr, c.ok);
        EXPECT_EQ(p->get_bezier_corners(0) != nullptr, c.ok);
        // A refused sample evaluates to a count of 0, where the accepted one gives its single
        // component.
        EXPECT_EQ(evaluate(*p, hit(0, 0.5, 0.5)).n, c.ok ? 1u : 0u);
    }
    // The source has one sample, so even good values are refused for sample 1.
    EXPECT_FALSE(p->init(1, &good));

    // Indices not one per corner or past the values: no index space, no values.
    const std::vector<std::vector<unsigned int>> bad_indices = {{0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6, 8}};
    // The cage has 8 corners and the property 8 values. The first list is one index short; the
    // second has the right length but ends in 8, one past the last valid index 7.
    for (const auto& indices : bad_indices) {
        auto indexed = source(scene.poly, vertex_kind, ResourceProperty::FLOAT_32, scalars({0, 1, 2, 3, 4, 5, 6, 7}),
                              {0, 1, 2, 3, 4, 5, 6, 7});
        indexed->init_indices(view(indices));  // after the values: the source does not check them again
        auto q = bound(scene.mesh, *indexed);
        // With no index space to read through, the values are refused as well. Handing them out
        // alone would let a caller use them by vertex number, which is not how they are stored.
        EXPECT_TRUE(q->get_indices().is_empty());
        EXPECT_EQ(q->get_values_property(0), nullptr);
        EXPECT_EQ(evaluate(*q, hit(0, 0.5, 0.5)).n, 0u);
    }
}

// On a subdivided mesh the property makes its own values and corners, so a second init has
// something to replace. If it added to them instead, the reported size would grow.
TEST(SdsMeshProperty, InitTwiceReplacesWhatTheFirstMade)
{
    const Cage cage = sds_cages::regular_grid(2, true);
    Scene scene(cage, Geometry::INTERPOLATION_SMOOTH);
    auto src = source(scene.poly, vertex_kind, ResourceProperty::FLOAT_32, per_vertex(cage, 3));
    auto p = bound(scene.mesh, *src);
    ASSERT_NE(p->get_values_property(0), nullptr);
    const unsigned long long once = p->get_memory_size();
    EXPECT_GT(once, sizeof(SdsMeshProperty));
    ASSERT_TRUE(p->init(0, src->get_values_property(0)));
    EXPECT_EQ(p->get_memory_size(), once);
}

// The subdivided mesh and the indices make the property own refined values, corners and a
// topology. A copy must hold its own instance of each with equal contents; sharing a pointer would
// leave two owners.
TEST(SdsMeshProperty, CopiesCloneWhatTheyOwn)
{
    const Cage cage = sds_cages::regular_grid(2, true);
    Scene scene(cage, Geometry::INTERPOLATION_SMOOTH);
    auto src = source(scene.poly, vertex_kind, ResourceProperty::FLOAT_64, per_vertex(cage), [&] {
        std::vector<unsigned int> identity;
        for (const unsigned int& i : cage.indices) identity.push_back(i);
        return identity;
    }());
    // Indexed with the mesh's own vertex numbers: the index space is the mesh's.
    auto p = bound(scene.mesh, *src);
    auto copy = std::make_unique<SdsMeshProperty>(*p);
    ASSERT_NE(copy->get_values_property(0), nullptr);
    EXPECT_NE(copy->get_values_property(0), p->get_values_property(0));
    EXPECT_NE(copy->get_bezier_corners(0), p->get_bezier_corners(0));
    EXPECT_NE(Access::topology(*copy), Access::topology(*p));
    EXPECT_EQ(items(copy->get_indices()), items(p->get_indices()));
    EXPECT_EQ(copy->get_memory_size(), p->get_memory_size());
    // The comparison is exact, not within a tolerance: equal data put through the same arithmetic
    // gives the same bits.
    for (const double& u : {0.2, 0.7}) {
        const Result a = evaluate(*p, hit(3, u, 0.4));
        const Result b = evaluate(*copy, hit(3, u, 0.4));
        EXPECT_EQ(a.value, b.value);
        EXPECT_EQ(a.du, b.du);
    }
    // The original goes first, so the copy can answer only if nothing it reads belonged to the
    // original.
    p.reset();
    EXPECT_EQ(evaluate(*copy, hit(3, 0.2, 0.4)).n, 1u);
}

TEST(SdsMeshProperty, CallbacksByKindAndType)
{
    const Cage cage = square_grid(1, 1);
    Scene scene(cage, Geometry::INTERPOLATION_SMOOTH);
    for (const VT& type : all_types) {
        SCOPED_TRACE(ResourceProperty::get_type_name(type));
        // The values probe signedness: CHAR has to give back -1 and not 255, and WCHAR has to give
        // 65535 and not -1.
        const double stored = type == ResourceProperty::CHAR ? -1.0 : type == ResourceProperty::WCHAR ? 65535.0 : 3.0;
        for (const Kind& kind : {vertex_kind, polygon_kind, constant_kind}) {
            SCOPED_TRACE(kind);
            // The cage is one quad with four vertices. All items are alike, so the result does not
            // depend on which item a kind picks.
            auto src = source(scene.poly, kind, type, Items(kind == polygon_kind ? 1 : 4, {stored, 2.0}));
            auto p = bound(scene.mesh, *src);
            // A vertex hit makes the vertex kind read the item directly, so the stored number
            // comes back without interpolation. The limit of 4 exceeds the two components, so slot
            // 2 must keep its -7.
            const Result r = evaluate(*p, hit(0, 0.5, 0.5, kind == vertex_kind ? 2u : 0xFFFFFFFFu), 4);
            ASSERT_EQ(r.n, 2u);
            EXPECT_EQ(r.value[0], stored);
            EXPECT_EQ(r.value64[0], (long long)stored);
            EXPECT_EQ(r.du[0], 0.0);
            EXPECT_EQ(r.value[2], -7.0);
        }
    }
    // An unknown value type or kind installs nothing.
    auto unknown = std::make_unique<PolyMeshProperty>(scene.poly, vertex_kind, static_cast<VT>(13), 4, 1, 0,
                                                      CoreString("u"), RUzuzTimeSampling(0.0), true);
    SdsMeshProperty p(scene.mesh, *unknown);
    EXPECT_EQ(evaluate(p, hit(0, 0.5, 0.5)).n, 0u);
    EXPECT_FALSE(p.init(0, nullptr));
}

// ---- Subdivided values and Bezier corners ---------------------------------

// A FLOAT_32 property of three components equal to the positions.
Items positions_of(const Cage& cage)
{
    Items items;
    for (const F3& p : cage.positions) items.push_back({p.x, p.y, p.z});
    return items;
}

// Item i is compared with position i, so the numbering is tested along with the values. A failing
// ASSERT returns from this helper only, and the calling test goes on.
void expect_positions(const ResourceProperty& values, const CoreBasicArray<F3>& positions, const float& tolerance)
{
    ASSERT_EQ(values.get_item_count(), positions.get_count());
    ASSERT_EQ(values.get_values_per_item(), 3u);
    for (unsigned int i = 0; i < positions.get_count(); ++i) {
        EXPECT_NEAR(value_of(values, i, 0), positions[i].x, tolerance) << i;
        EXPECT_NEAR(value_of(values, i, 1), positions[i].y, tolerance) << i;
        EXPECT_NEAR(value_of(values, i, 2), positions[i].z, tolerance) << i;
    }
}

// A property that starts equal to the positions must stay equal to them through subdivision, since
// both have to follow the same smoothing rules. The geometry thus supplies the expected values,
// and no weights are repeated here.
TEST(SdsMeshPropertySetup, PositionsAsAPropertyFollowTheSurface)
{
    const Cage cage = sds_cages::regular_grid(3, true);
    std::vector<unsigned int> identity = cage.indices;
    struct Case {
        Geometry::InterpolationMode mode;
        bool indexed;
    } cases[] = {{Geometry::INTERPOLATION_LINEAR, true},      {Geometry::INTERPOLATION_FIXED_CORNERS, true},
                 {Geometry::INTERPOLATION_SMOOTH, true},      {Geometry::INTERPOLATION_FIXED_BORDERS, true},
                 {Geometry::INTERPOLATION_SMOOTH, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.indexed ? " indexed" : " plain"));
        Scene scene(cage, c.mode);
        auto src = source(scene.poly, vertex_kind, ResourceProperty::FLOAT_32, positions_of(cage),
                          c.indexed ? identity : std::vector<unsigned int>{});
        auto p = bound(scene.mesh, *src);
        const ResourceProperty* values = p->get_values_property(0);
        ASSERT_NE(values, nullptr);
        expect_positions(*values, scene.built.g().get_vertices(), 1e-5f);
        const ResourceProperty* corners = p->get_bezier_corners(0);
        // A linear mesh has no Bezier corners to compare, so null is the right answer and the rest
        // of the round is skipped.
        if (c.mode == Geometry::INTERPOLATION_LINEAR) {
            EXPECT_EQ(corners, nullptr);
            continue;
        }
        ASSERT_NE(corners, nullptr);
        expect_positions(*corners, GProbe::corners(scene.built.g()), 1e-5f);
    }
}

// New vertices take the mean of a face's corners or, on a border edge, of its two ends. Integer
// types must form the sum in something wider than the type and cut the quotient toward zero.
TEST(SdsMeshPropertySetup, IntegerMeansAndEdges)
{
    // A triangle and a quad sharing the edge 1-2; the triangle's other edges are borders.
    const Cage cage = [] {
        Cage c = cage_of(5, {{0, 1, 2, 3}, {1, 4, 2}});
        c.positions = {F3(0, 0, 0), F3(1, 0, 0), F3(1, 1, 0), F3(0, 1, 0), F3(2, 0, 0)};
        return c;
    }();
    Scene scene(cage, Geometry::INTERPOLATION_SMOOTH);
    const SdsMeshBase::SubdivisionTopology& st = *Probe::subdivision(scene.built.base);
    // Face vertices follow the order of the polygons, so the triangle, polygon 1, comes right
    // after the quad.
    const unsigned int quad_face = st.m_first_face_vertex, triangle_face = quad_face + 1;
    // Edge vertex of the border edge 0-1 (corner 0 of polygon 0).
    const unsigned int edge_01 = scene.built.base.get_quad_indices()[1];
    struct Case {
        VT type;
        std::vector<double> v;
        // One value per cage vertex. Four times 200 is 800, too much for 8 bits, yet the mean must
        // be 200. For -1, -2, -2, -2 the sum is -7 and -7 / 4 = -1.75 becomes -1, where rounding
        // down would give -2. The triangle's corners 1, 4 and 2 give (3 + 9 + 6) / 3 = 6.
        unsigned int item;
        double expected;
    } cases[] = {
        {ResourceProperty::UINT_8, {200, 200, 200, 200, 0}, quad_face, 200},
        {ResourceProperty::INT_16, {-1, -2, -2, -2, 0}, quad_face, -1},
        {ResourceProperty::INT_8, {-3, 0, 0, 0, 0}, edge_01, -1},
        {ResourceProperty::UINT_16, {65535, 65535, 0, 0, 0}, edge_01, 65535},
        {ResourceProperty::CHAR, {-3, 0, 0, 0, 0}, edge_01, -1},
        {ResourceProperty::FLOAT_64, {0, 3, 6, 0, 9}, triangle_face, 6},
        {ResourceProperty::UINT_32, {0, 4294967295.0, 4294967295.0, 0, 4294967295.0}, triangle_face, 4294967295.0},
        {ResourceProperty::INT_32, {0, 2147483647, 2147483647, 0, 2147483647}, triangle_face, 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << ResourceProperty::get_type_name(c.type) << " item " << c.item);
        auto src = source(scene.poly, vertex_kind, c.type, scalars(c.v));
        auto p = bound(scene.mesh, *src);
        const ResourceProperty* values = p->get_values_property(0);
        ASSERT_NE(values, nullptr);
        // Doubles hold every 32-bit integer exactly, so even 4294967295 can be compared without a
        // tolerance.
        EXPECT_EQ(value_of(*values, c.item, 0), c.expected);
    }
}

TEST(SdsMeshPropertySetup, BezierCornersOfConstantFields)
{
    // 1.0 in double at a border vertex carries the single-precision 1/6.
    const Cage cage = square_grid(2, 2);
    // Weights that sum to one would leave a constant field at 1.0. Six times the single-precision
    // 1/6 is 1.0000000298, which a double keeps; a float rounds it back to 1.0, as its next value
    // above 1 is about 1.00000012.
    Scene scene(cage, Geometry::INTERPOLATION_SMOOTH);
    const struct {
        VT type;
        double border;
    } cases[] = {{ResourceProperty::FLOAT_64, 1.0000000298023224}, {ResourceProperty::FLOAT_32, 1.0}};
    for (const auto& c : cases) {
        auto src = source(scene.poly, vertex_kind, c.type, Items(9, {1.0}));
        auto p = bound(scene.mesh, *src);
        const ResourceProperty* corners = p->get_bezier_corners(0);
        ASSERT_NE(corners, nullptr);
        EXPECT_EQ(value_of(*corners, 1, 0), c.border);  // middle of the bottom border
        EXPECT_EQ(value_of(*corners, 4, 0), 1.0);       // the regular interior vertex
        EXPECT_EQ(value_of(*corners, 0, 0), c.border);  // a corner: an open fan of one face
    }
}

}  // namespace

namespace {

// Above mode 3 the geometry classifies nothing and an indexed property's
// index space fixes every vertex; a plain property reads the base mesh's
// unclassified vertices in every mode.
TEST(SdsMeshPropertySetup, ClassificationAboveTheModes)
{
    const Cage cage = sds_cages::regular_grid(2, true);
    Scene scene(cage, static_cast<Geometry::InterpolationMode>(4));
    auto indexed = bound(scene.mesh, source(scene.poly, vertex_kind, ResourceProperty::FLOAT_32, positions_of(cage),
                                            cage.indices));
    auto plain = bound(scene.mesh, source(scene.poly, vertex_kind, ResourceProperty::FLOAT_32, positions_of(cage)));
    // The first items are the cage's own vertices, so with every vertex fixed they must keep their
    // z bit for bit.
    const ResourceProperty* fixed = indexed->get_values_property(0);
    const ResourceProperty* smoothed = plain->get_values_property(0);
    ASSERT_NE(fixed, nullptr);
    ASSERT_NE(smoothed, nullptr);
    expect_positions(*smoothed, scene.built.g().get_vertices(), 1e-5f);
    // Without this check the test could pass on a cage that smoothing leaves alone, where the
    // fixed and the smoothed property would look the same.
    bool moved = false;
    for (unsigned int i = 0; i < cage.vertex_count; ++i) {
        EXPECT_EQ(value_of(*fixed, i, 2), cage.positions[i].z) << i;
        moved = moved || value_of(*smoothed, i, 2) != cage.positions[i].z;
    }
    EXPECT_TRUE(moved);
}

}  // namespace
