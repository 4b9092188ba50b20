// Curves read from archives: one sample whole (radii, UVs, colours,
// normals and what they keep of the caller's header), points, velocities
// and normals at any time, headers, and the refusal of counts and indices
// that do not fit.
#include <limits>

#include "abc_shapes_test_support.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_geom/geometry_uv_map.h"

namespace {

using namespace abc_shapes_test;

using Vectors = CoreArray<RUzuzVec3<float>>;

// Expectations compare whole vectors with ==, so expected components have to be the exact floats
// that the reader yields.
RUzuzVec3<float> v3(float x, float y, float z)
{
    return RUzuzVec3<float>(x, y, z);
}

// The single count of 2 covers both points, so the pair forms a curve that passes the count check.
// Both arrays live at namespace scope and so outlast each sample built from them.
const std::vector<G::V3f> kTwoPoints = {{0, 0, 0}, {1, 0, 0}};
const std::vector<int32_t> kOneCurve = {2};

// Without indices, value i belongs to point i. With them each point names its value: {1, 2} with
// {0, 1, 1} gives the three points 1, 2 and 2.
G::OFloatGeomParam::Sample floats(std::vector<float> vals, std::vector<uint32_t> indices = {})
{
    return {std::move(vals), std::move(indices), G::kVertexScope};
}

// A linear curve of two points with the given widths.
void write_widths(Abc::OObject& top, const std::string& name, const G::OFloatGeomParam::Sample& widths)
{
    G::OCurves curves(top, name);
    curves.getSchema().set(G::OCurvesSchema::Sample(kTwoPoints, kOneCurve, G::kLinear, G::kNonPeriodic, widths));
}

class CurvesTest : public ShapesTest {
protected:
    // Reads by file list, not through the open handle. EXPECT is used because the ASSERT macros
    // return void and do not compile in a function with a result; after a failure the caller still
    // gets the header as it stands.
    AbcCurveHeader load(const std::string& name, double time = 0.0, bool expected = true)
    {
        AbcCurveHeader header;
        EXPECT_EQ(AbcInput::load_curve(m_files, name.c_str(), time, header, nullptr), expected) << name;
        return header;
    }
};

// Widths are diameters and come back halved, so 1 and 2 become 0.5 and 1.0, while the values of a
// ".radius" parameter are taken as they are. The cases also fix which source wins and when indices
// are kept.
TEST_F(CurvesTest, RadiiFromWidthsOrRadiusParameters)
{
    open([](Abc::OObject& t) {
        write_widths(t, "widths", floats({1, 2}));
        // The indices 0, 0, 1 repeat a value, so they carry information and must come back with
        // the radii.
        write_widths(t, "runs", floats({1, 2, 3, 4, 5, 6}, {0, 0, 1}));
        // Indices that rise by one at each step are expected to come back as no indices, with all
        // six values left in their stored order.
        write_widths(t, "shifted", floats({1, 2, 3, 4, 5, 6}, {3, 4, 5}));
        write_widths(t, "single", floats({4}, {0}));
        {
            G::OCurves arb(t, "arb");
            // The parameter goes among the arbitrary ones and the sample below has no widths, so
            // this is the single source of radii for "arb".
            G::OFloatGeomParam(arb.getSchema().getArbGeomParams(), ".radius", false, G::kVertexScope)
                .set(floats({0.2f, 0.4f}));
            arb.getSchema().set(G::OCurvesSchema::Sample(kTwoPoints, kOneCurve, G::kLinear));
        }
        {
            G::OCurves own(t, "own");
            // Two parameters of the same name with different values: 0.7 and 0.9 in the schema's
            // own compound, 0.2 and 0.4 among the arbitrary ones. The expected radii show that the
            // schema's own one wins.
            G::OFloatGeomParam(own.getSchema().getPtr(), ".radius", false, G::kVertexScope).set(floats({0.7f, 0.9f}));
            G::OFloatGeomParam(own.getSchema().getArbGeomParams(), ".radius", false, G::kVertexScope)
                .set(floats({0.2f, 0.4f}));
            own.getSchema().set(G::OCurvesSchema::Sample(kTwoPoints, kOneCurve, G::kLinear));
        }
        // Neither widths nor a radius parameter: the expected radii are empty, although the
        // caller's header holds one.
        G::OCurves(t, "bare").getSchema().set(G::OCurvesSchema::Sample(kTwoPoints, kOneCurve, G::kLinear));
    });
    struct Case {
        const char* name;
        std::vector<float> radii;
        std::vector<unsigned int> indices;
    };
    // The halves are exact in binary and the ".radius" floats are passed on unchanged, so the loop
    // below can compare with EXPECT_EQ and needs no tolerance.
    const Case cases[] = {
        {"widths", {0.5f, 1.0f}, {}},
        {"runs", {0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f}, {0, 0, 1}},
        {"shifted", {0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f}, {}},
        {"single", {2.0f}, {}},
        {"arb", {0.2f, 0.4f}, {}},
        {"own", {0.7f, 0.9f}, {}},
        {"bare", {}, {}},
    };
    for (const Case& c : cases) {
        AbcCurveHeader header;
        // Values that no case stores. If the reader left them alone, "bare" would still show the
        // radius 9 and the index 9; it expects both lists to be emptied. The orders follow the
        // opposite rule and must survive.
        header.m_radii = {9.0f};
        header.m_radius_indices = {9};
        header.m_orders = {3};
        ASSERT_TRUE(AbcInput::load_curve(m_files, c.name, 0.0, header, nullptr)) << c.name;
        // The count is asserted first because the loop indexes the expected list by the count of
        // the header; a longer result would read past its end.
        ASSERT_EQ(header.m_radii.get_count(), c.radii.size()) << c.name;
        for (unsigned int i = 0; i < header.m_radii.get_count(); ++i) EXPECT_EQ(header.m_radii[i], c.radii[i]) << c.name;
        ASSERT_EQ(header.m_radius_indices.get_count(), c.indices.size()) << c.name;
        for (unsigned int i = 0; i < header.m_radius_indices.get_count(); ++i)
            EXPECT_EQ(header.m_radius_indices[i], c.indices[i]) << c.name;
        // No orders stored: the caller's stay.
        ASSERT_EQ(header.m_orders.get_count(), 1u) << c.name;
        EXPECT_EQ(header.m_curve_type, AbcCurveHeader::CURVE_TYPE_LINEAR) << c.name;
        EXPECT_EQ(header.m_positions.get_count(), 2u) << c.name;
        EXPECT_EQ(header.m_vertex_counts.get_count(), 1u) << c.name;
    }
}

// "full" fills each kind of data with values that differ from the defaults, so a field that is not
// carried over shows up. "sparse" leaves most of it out and checks what remains of the caller's
// header.
TEST_F(CurvesTest, TopologyUvsColoursAndNormals)
{
    // NaN compares false with everything, so a plain clamp by comparisons can let it through to
    // the conversion to a byte. The expected colour fixes its result at 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    open([nan](Abc::OObject& t) {
        const std::vector<G::V3f> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0}};
        const std::vector<int32_t> counts = {3, 3};
        const std::vector<uint8_t> orders = {3, 2};
        G::OCurves full(t, "full");
        Abc::MetaData named;
        G::SetSourceName(named, "st");
        // The property is called "uv" but its metadata names the source "st". The map takes the
        // source name; "sparse" has none and falls back to "uv".
        G::OV2fGeomParam(full.getSchema().getPtr(), "uv", false, G::kVertexScope, 1, 0, named)
            .set({{{0.5f, 0.25f}, {1, 1}}, {}, G::kVertexScope});
        // Components on both sides of the range 0 to 1, and a NaN, to exercise the conversion to
        // bytes.
        G::OC4fGeomParam(full.getSchema().getArbGeomParams(), ".color", true, G::kUniformScope)
            .set({{{0.5f, 1.2f, -0.1f, 1.0f}, {nan, 0.0f, 1.0f, 0.25f}}, {0, 1, 0}, G::kUniformScope});
        // Two curves of three points need six points, two orders and six normal indices. The one
        // width of 2 stands for the whole object and gives the one radius 1.0.
        G::OCurvesSchema::Sample sample(points, counts, G::kVariableOrder, G::kPeriodic, floats({2}), {},
                                        {{{0, 0, 1}, {0, 1, 0}}, {0, 1, 0, 1, 0, 1}, G::kVertexScope},
                                        G::kBsplineBasis, {}, orders);
        full.getSchema().set(sample);
        // Normals one a curve, not one a point; a UV without source name.
        G::OCurves sparse(t, "sparse");
        // The one normal has uniform scope, so it belongs to the curve and not to its two points.
        // The reader must not turn it into a normal map.
        sparse.getSchema().set(G::OCurvesSchema::Sample(kTwoPoints, kOneCurve, G::kLinear, G::kNonPeriodic, {},
                                                        {{{0.25f, 0.75f}, {0.5f, 0.5f}}, {}, G::kVertexScope},
                                                        {{{0, 0, 1}}, {}, G::kUniformScope}));
    });
    const AbcCurveHeader full = load("full");
    EXPECT_EQ(full.m_basis_type, AbcCurveHeader::BASIS_TYPE_BSPLINE);
    EXPECT_EQ(full.m_curve_type, AbcCurveHeader::CURVE_TYPE_VARIABLE_ORDER);
    EXPECT_EQ(full.m_periodicity_type, AbcCurveHeader::PERIODICITY_TYPE_PERIODIC);
    ASSERT_EQ(full.m_orders.get_count(), 2u);
    EXPECT_EQ(full.m_orders[0], 3u);
    EXPECT_EQ(full.m_orders[1], 2u);
    ASSERT_EQ(full.m_positions.get_count(), 6u);
    // The fifth of the six stored points, taken from the second curve, so the points of both
    // curves must arrive in order.
    EXPECT_EQ(full.m_positions[4], v3(2, 1, 0));
    ASSERT_EQ(full.m_vertex_counts.get_count(), 2u);
    EXPECT_EQ(full.m_vertex_counts[1], 3u);
    ASSERT_EQ(full.m_radii.get_count(), 1u);
    EXPECT_EQ(full.m_radii[0], 1.0f);

    ASSERT_EQ(full.m_uv_maps.get_count(), 1u);
    EXPECT_EQ(full.m_uv_maps[0].m_name, CoreString("st"));
    ASSERT_EQ(full.m_uv_maps[0].m_values.get_count(), 2u);
    // The stored UVs have two components; the map holds three, with z filled with 0.
    EXPECT_EQ(full.m_uv_maps[0].m_values[0], v3(0.5f, 0.25f, 0));
    EXPECT_EQ(full.m_uv_maps[0].m_indices.get_count(), 0u);

    ASSERT_EQ(full.m_color_maps.get_count(), 1u);
    EXPECT_EQ(full.m_color_maps[0].m_name, CoreString(".color"));
    ASSERT_EQ(full.m_color_maps[0].m_values.get_count(), 2u);
    // Components are clamped to 0 to 1, scaled by 255 and cut off, not rounded: 0.5 gives 127.5
    // and so 127, 1.2 gives 255, and -0.1 gives 0. In the next value 0.25 gives 63.75 and so 63.
    EXPECT_EQ(full.m_color_maps[0].m_values[0], RUzuzVec4<unsigned char>(127, 255, 0, 255));
    EXPECT_EQ(full.m_color_maps[0].m_values[1], RUzuzVec4<unsigned char>(0, 0, 255, 63));
    ASSERT_EQ(full.m_color_maps[0].m_indices.get_count(), 3u);
    EXPECT_EQ(full.m_color_maps[0].m_indices[2], 0u);

    ASSERT_EQ(full.m_normal_maps.get_count(), 1u);
    EXPECT_EQ(full.m_normal_maps[0].m_name, CoreString("N"));
    ASSERT_EQ(full.m_normal_maps[0].m_values.get_count(), 2u);
    ASSERT_EQ(full.m_normal_maps[0].m_indices.get_count(), 6u);
    EXPECT_EQ(full.m_normal_maps[0].m_indices[5], 1u);
    bool named_p = false;
    // A search over all names, so the test does not depend on the order in which the properties
    // are listed.
    for (unsigned int i = 0; i < full.m_property_names.get_count(); ++i) named_p |= full.m_property_names[i] == CoreString("P");
    EXPECT_TRUE(named_p);

    // The caller's normal maps stay when the normals are not one a point.
    AbcCurveHeader sparse;
    // Filled by hand instead of through load(), which starts from an empty header and could not
    // show what is kept. Two empty normal maps and one name mark the caller's data.
    sparse.m_normal_maps.resize(2);
    sparse.m_property_names.add("before");
    ASSERT_TRUE(AbcInput::load_curve(m_files, "sparse", 0.0, sparse, nullptr));
    EXPECT_EQ(sparse.m_normal_maps.get_count(), 2u);
    ASSERT_EQ(sparse.m_uv_maps.get_count(), 1u);
    EXPECT_EQ(sparse.m_uv_maps[0].m_name, CoreString("uv"));
    EXPECT_EQ(sparse.m_color_maps.get_count(), 0u);
    // Names from the archive are added after the caller's, so the first entry stays and the list
    // grows.
    EXPECT_EQ(sparse.m_property_names[0], CoreString("before"));
    EXPECT_GT(sparse.m_property_names.get_count(), 1u);
}

// Counts that do not cover the points are refused; indices past their
// values drop that source alone, with one warning.
TEST_F(CurvesTest, BrokenCountsAndIndicesAreRefused)
{
    // Each curve here has three points. "short" covers 2 of them and "long" 4. "negative" adds up
    // to 5 - 2 = 3, so a check of the sum alone would accept it. "wrap" adds up to 4294967299,
    // which is 3 once reduced to 32 bits, so the sum has to be taken in a wider type.
    open([](Abc::OObject& t) {
        const std::vector<G::V3f> points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
        const std::vector<std::pair<const char*, std::vector<int32_t>>> bad = {
            {"short", {2}}, {"long", {2, 2}}, {"negative", {5, -2}}, {"wrap", {2147483647, 2147483647, 5}}};
        for (const auto& b : bad) G::OCurves(t, b.first).getSchema().set(G::OCurvesSchema::Sample(points, b.second, G::kLinear));
        const std::vector<int32_t> counts = {3};
        // Two orders for one curve. The point count is right here, so the orders alone cause the
        // refusal.
        const std::vector<uint8_t> orders = {2, 2};
        G::OCurves(t, "orders").getSchema().set(
            G::OCurvesSchema::Sample(points, counts, G::kVariableOrder, G::kNonPeriodic, {}, {}, {}, G::kBezierBasis, {}, orders));
        G::OCurves indices(t, "indices");
        // One colour value, but the second index is 1. The sample below does the same to the other
        // sources: index 2 with two widths, index 7 with two UVs and index 1 with one normal.
        G::OC4fGeomParam(indices.getSchema().getPtr(), ".color", true, G::kVertexScope)
            .set({{{1, 1, 1, 1}}, {0, 1, 0}, G::kVertexScope});
        indices.getSchema().set(G::OCurvesSchema::Sample(points, counts, G::kLinear, G::kNonPeriodic,
                                                         floats({1, 2}, {0, 1, 2}),
                                                         {{{0, 0}, {1, 1}}, {0, 1, 7}, G::kVertexScope},
                                                         {{{0, 0, 1}}, {0, 0, 1}, G::kVertexScope}));
        // The counterpart with valid indices: the highest is 1 and there are two widths. The
        // repeated 1 also keeps them from being dropped as a plain rising row.
        G::OCurves fine(t, "fine");
        fine.getSchema().set(G::OCurvesSchema::Sample(points, counts, G::kLinear, G::kNonPeriodic, floats({1, 2}, {0, 1, 1})));
    });
    for (const char* name : {"short", "long", "negative", "wrap", "orders"}) {
        // A new capture for each name, so the count of one warning holds for that file object
        // alone and not for the sum of the loop.
        CoreLogCapture log(2);
        AbcCurveHeader header;
        EXPECT_FALSE(AbcInput::load_curve(m_files, name, 0.0, header, nullptr)) << name;
        const std::vector<CoreString> warnings = log.get_texts(2);
        ASSERT_EQ(warnings.size(), 1u) << name;
        // The whole text is compared, with the path and the closing line break.
        EXPECT_EQ(warnings[0], CoreString(("The Alembic archive from file(s) '" + m_path + "' is corrupted\n").c_str()));
    }
    CoreLogCapture log(2);
    AbcCurveHeader header;
    // One empty UV map of the caller's. It must still be there, and still empty, after the UVs of
    // the archive are dropped.
    header.m_uv_maps.resize(1);
    // The load succeeds: bad indices cost their own source, while points and counts are still
    // read.
    ASSERT_TRUE(AbcInput::load_curve(m_files, "indices", 0.0, header, nullptr));
    EXPECT_EQ(header.m_positions.get_count(), 3u);
    EXPECT_EQ(header.m_radii.get_count(), 0u);
    EXPECT_EQ(header.m_uv_maps.get_count(), 1u);
    EXPECT_EQ(header.m_uv_maps[0].m_values.get_count(), 0u);
    EXPECT_EQ(header.m_color_maps.get_count(), 0u);
    EXPECT_EQ(header.m_normal_maps.get_count(), 0u);
    const std::vector<CoreString> warnings = log.get_texts(2);
    ASSERT_EQ(warnings.size(), 4u);
    const char* kinds[] = {"radius", "UV", "colour", "normal"};
    // The order of the warnings is part of the check: radius, UV, colour, normal.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(warnings[i], CoreString(("The Alembic curves '/indices' from file(s) '" + m_path + "' have " +
                                           kinds[i] + " indices past their values: they are left out\n")
                                              .c_str()));
    // Drops the four warnings above, so that the count of 0 below speaks for "fine" alone.
    log.clear();
    const AbcCurveHeader fine = load("fine");
    EXPECT_EQ(fine.m_radius_indices.get_count(), 3u);
    EXPECT_EQ(log.get_count(), 0u);
}

class CurveDeformationTest : public ShapesTest {
protected:
    // The archive is written anew for each test. Its objects move one point from x = 0 to x = 2
    // over one second, or differ from that in a single respect, so that each case isolates one
    // rule.
    void SetUp() override
    {
        ShapesTest::SetUp();
        open([](Abc::OObject& t) {
            const uint32_t unit = uniform(t, 1.0, 0.0);
            const std::vector<int32_t> one = {1};
            // The stored velocity is 1, while the two points one second apart give 2. The
            // difference tells a result whether it came from the archive or from the samples.
            const std::vector<G::V3f> p0 = {{0, 0, 0}}, p1 = {{2, 0, 0}}, v = {{1, 0, 0}};
            G::OCurves plain(t, "plain", unit);
            plain.getSchema().set(G::OCurvesSchema::Sample(p0, one, G::kLinear));
            plain.getSchema().set(G::OCurvesSchema::Sample(p1, one, G::kLinear));
            G::OCurves stored(t, "stored", unit);
            G::OCurvesSchema::Sample s0(p0, one, G::kLinear), s1(p1, one, G::kLinear);
            s0.setVelocities(v);
            s1.setVelocities(v);
            stored.getSchema().set(s0);
            stored.getSchema().set(s1);
            // Samples at 1.0 and 1.04.
            G::OCurves close(t, "close", acyclic(t, {1.0, 1.04}));
            close.getSchema().set(G::OCurvesSchema::Sample(p0, one, G::kLinear));
            close.getSchema().set(G::OCurvesSchema::Sample(p1, one, G::kLinear));
            // The point count changes: no blending.
            G::OCurves grows(t, "grows", unit);
            const std::vector<G::V3f> two = {{0, 0, 0}, {4, 0, 0}};
            const std::vector<int32_t> pair = {2};
            G::OCurvesSchema::Sample g0(p0, one, G::kLinear);
            // The first sample alone gets velocities, so the point can be carried forward from
            // time 0 although it cannot be blended with the next sample.
            g0.setVelocities(v);
            grows.getSchema().set(g0);
            grows.getSchema().set(G::OCurvesSchema::Sample(two, pair, G::kLinear));
            // Normals at 0 and 1.
            G::OCurves normals(t, "normals", unit);
            normals.getSchema().set(G::OCurvesSchema::Sample(p0, one, G::kLinear, G::kNonPeriodic, {}, {},
                                                             {{{0, 0, 1}}, {}, G::kVertexScope}));
            normals.getSchema().set(G::OCurvesSchema::Sample(p1, one, G::kLinear, G::kNonPeriodic, {}, {},
                                                             {{{0, 1, 0}}, {}, G::kVertexScope}));
            // A curves object whose schema exists but never gets a sample.
            G::OCurves(t, "empty", unit);
            // The schema named without its compound.
            Abc::MetaData meta;
            meta.set("schema", G::kCurvesSchemaTitle);
            Abc::OObject(t, "hollow", meta);
            // One sample on a sampling meant for more, which makes the object constant.
            G::OCurves(t, "still", unit).getSchema().set(G::OCurvesSchema::Sample(p1, one, G::kLinear));
            // A points object, used to check that the curve functions refuse other kinds.
            G::OPoints(t, "pts").getSchema().set({{{1, 2, 3}}, {4}, {}});
        });
    }
    // The header call has to come first: it puts the named object on the handle, and the
    // evaluation takes no name. A failed ASSERT leaves just this helper, so callers must check the
    // counts of p and v before they index them.
    void deform(const char* name, double time, bool disregard, Vectors& p, Vectors& v)
    {
        AbcDeformationHeader header;
        ASSERT_TRUE(AbcInput::get_curve_deformation_header(*m_handle, name, header)) << name;
        ASSERT_TRUE(AbcInput::evaluate_curve_deformation(*m_handle, time, p, v, disregard)) << name;
    }
};

// Between samples of equal point count the points are blended linearly; the velocities are the
// stored ones, or the difference of the samples over their time step if there are none or they are
// to be disregarded.
TEST_F(CurveDeformationTest, PointsAndVelocitiesAtAnyTime)
{
    struct Case {
        const char* name;
        double time;
        bool disregard;
        RUzuzVec3<float> p, v;
        unsigned int count;
    };
    // At 0.25 "plain" gives 0.25 * 2 = 0.5. At 1.0005 "close" is 0.0125 of the way along, which
    // would blend to 0.025, but the time counts as the sample at 1.0, so x stays 0 while the
    // velocity is 2 / 0.04, about 50. Past the end the last sample holds, with velocity 0 if none
    // is stored. "grows" at 0.5 cannot blend and moves along its velocity, 0 + 1 * 0.5, or stays
    // put when velocities are disregarded.
    const Case cases[] = {
        {"plain", 0.25, false, v3(0.5f, 0, 0), v3(2, 0, 0), 1},
        {"stored", 0.25, false, v3(0.5f, 0, 0), v3(1, 0, 0), 1},
        {"stored", 0.25, true, v3(0.5f, 0, 0), v3(2, 0, 0), 1},
        {"close", 1.0005, false, v3(0, 0, 0), v3(float(2.0f * (1.0 / (1.04 - 1.0))), 0, 0), 1},
        {"plain", 3.0, false, v3(2, 0, 0), v3(0, 0, 0), 1},
        {"stored", 3.0, false, v3(2, 0, 0), v3(1, 0, 0), 1},
        {"grows", 0.5, false, v3(0.5f, 0, 0), v3(1, 0, 0), 1},
        {"grows", 0.5, true, v3(0, 0, 0), v3(0, 0, 0), 1},
        {"grows", 0.0, true, v3(0, 0, 0), v3(0, 0, 0), 1},  // the next sample differs in count
    };
    for (const Case& c : cases) {
        // New arrays for each case, so a result cannot be left over from the case before.
        Vectors p, v;
        deform(c.name, c.time, c.disregard, p, v);
        ASSERT_EQ(p.get_count(), c.count) << c.name << " at " << c.time;
        ASSERT_EQ(v.get_count(), c.count) << c.name << " at " << c.time;
        EXPECT_EQ(p[0], c.p) << c.name << " at " << c.time;
        EXPECT_EQ(v[0], c.v) << c.name << " at " << c.time;
    }
    // One-call form, and no samples leaving the outputs.
    Vectors p, v;
    // At 0.75 the point is at 1.5. The next call reuses p on purpose: "empty" succeeds without
    // writing, so the 1.5 has to remain.
    ASSERT_TRUE(AbcInput::load_curve_deformation(m_files, "plain", 0.75, p, v, false));
    EXPECT_EQ(p[0], v3(1.5f, 0, 0));
    ASSERT_TRUE(AbcInput::load_curve_deformation(m_files, "empty", 0.75, p, v, false));
    EXPECT_EQ(p[0], v3(1.5f, 0, 0));
    EXPECT_FALSE(AbcInput::load_curve_deformation(m_files, "pts", 0.75, p, v, false));
}

// The halfway normal of (0, 0, 1) and (0, 1, 0) is the plain average (0, 0.5, 0.5), with a length
// of about 0.71: the blend does not bring it back to unit length.
TEST_F(CurveDeformationTest, NormalsBlendBetweenSamples)
{
    AbcDeformationHeader header;
    ASSERT_TRUE(AbcInput::get_curve_deformation_header(*m_handle, "normals", header));
    CoreArray<GeometryNormalMap> maps;
    ASSERT_TRUE(AbcInput::evaluate_curve_normals(*m_handle, 0.5, maps));
    ASSERT_EQ(maps.get_count(), 1u);
    EXPECT_EQ(maps[0].m_name, CoreString("N"));
    ASSERT_EQ(maps[0].m_values.get_count(), 1u);
    EXPECT_EQ(maps[0].m_values[0], v3(0, 0.5f, 0.5f));
    // The normals were stored without indices, yet the evaluated map is expected to carry one
    // index for its one point.
    ASSERT_EQ(maps[0].m_indices.get_count(), 1u);
    ASSERT_TRUE(AbcInput::evaluate_curve_normals(*m_handle, 1.0, maps));
    EXPECT_EQ(maps[0].m_values[0], v3(0, 1, 0));
    CoreArray<GeometryNormalMap> from_files;
    ASSERT_TRUE(AbcInput::load_curve_normals(m_files, "normals", 0.0, from_files));
    ASSERT_EQ(from_files.get_count(), 1u);
    EXPECT_EQ(from_files[0].m_values[0], v3(0, 0, 1));
    // Curves without normals leave the maps.
    ASSERT_TRUE(AbcInput::load_curve_normals(m_files, "plain", 0.0, from_files));
    EXPECT_EQ(from_files[0].m_values[0], v3(0, 0, 1));
}

// The header decides the type by the samples: equal point counts are homogeneous, differing ones
// heterogeneous, and one sample or none is constant.
TEST_F(CurveDeformationTest, HeadersSamplingAndOtherObjects)
{
    struct Case {
        const char* name;
        AbcDeformationHeader::DeformationType type;
        uint32_t count;
        double start, end;
    };
    const Case cases[] = {
        {"plain", AbcDeformationHeader::DEFORMATION_TYPE_HOMOGENEOUS, 2, 0.0, 1.0},
        {"grows", AbcDeformationHeader::DEFORMATION_TYPE_HETEROGENEOUS, 2, 0.0, 1.0},
        {"close", AbcDeformationHeader::DEFORMATION_TYPE_HOMOGENEOUS, 2, 1.0, 1.04},
        {"still", AbcDeformationHeader::DEFORMATION_TYPE_CONSTANT, 1, 0.0, 0.0},
        {"empty", AbcDeformationHeader::DEFORMATION_TYPE_CONSTANT, 0, 0.0, 0.0},
        {"hollow", AbcDeformationHeader::DEFORMATION_TYPE_CONSTANT, 0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        AbcDeformationHeader header;
        // No case has 7 as a start or end, so the zeros expected for objects with fewer than two
        // samples must have been written by the call.
        header.m_start_time = header.m_end_time = 7;
        ASSERT_TRUE(AbcInput::get_curve_deformation_header(*m_handle, c.name, header)) << c.name;
        EXPECT_EQ(header.m_type, c.type) << c.name;
        EXPECT_EQ(header.m_sample_count, c.count) << c.name;
        EXPECT_EQ(header.m_start_time, c.start) << c.name;
        EXPECT_EQ(header.m_end_time, c.end) << c.name;
    }
    AbcDeformationHeader header;
    ASSERT_TRUE(AbcInput::get_curve_deformation_header(*m_handle, "close", header));
    RUzuzTimeSampling sampling;
    // The interval 1.01 to 1.02 holds no sample. The result has the two around it, 1.0 and 1.04,
    // which are what a blend inside the interval needs.
    ASSERT_TRUE(AbcInput::get_curve_sampling(*m_handle, 1.01, 1.02, sampling));
    EXPECT_EQ(sampling.get_sample_count(), 2u);
    EXPECT_EQ(sampling.get_end_time(), 1.04);
    RUzuzTimeSampling from_files;
    ASSERT_TRUE(AbcInput::get_curve_sampling(m_files, "plain", 0.0, 1.0, from_files));
    EXPECT_EQ(from_files.get_sample_count(), 2u);
    EXPECT_FALSE(AbcInput::get_curve_sampling(m_files, "pts", 0.0, 1.0, from_files));

    // Curves without their compound read as curves without samples.
    ASSERT_TRUE(AbcInput::get_curve_deformation_header(*m_handle, "hollow", header));
    // One point of the caller's, to show that a successful evaluation without samples leaves the
    // array alone.
    Vectors kept(1, v3(1, 2, 3)), kept_v;
    CoreArray<GeometryNormalMap> kept_maps;
    EXPECT_TRUE(AbcInput::evaluate_curve_deformation(*m_handle, 0.5, kept, kept_v, false));
    EXPECT_TRUE(AbcInput::evaluate_curve_normals(*m_handle, 0.5, kept_maps));
    // Unlike the points, the sampling is overwritten: it held two samples from "close" and now has
    // none.
    EXPECT_TRUE(AbcInput::get_curve_sampling(*m_handle, 0.0, 1.0, sampling));
    EXPECT_EQ(sampling.get_sample_count(), 0u);
    EXPECT_EQ(kept.get_count(), 1u);
    AbcCurveHeader hollow;
    // The radius stays here, whereas "bare" above loses its radii: without the compound there is
    // nothing to read, and the header is left as it was.
    hollow.m_radii = {5.0f};
    EXPECT_TRUE(AbcInput::load_curve(m_files, "hollow", 0.0, hollow, nullptr));
    EXPECT_EQ(hollow.m_radii.get_count(), 1u);
    // Puts two samples back into sampling, so the refused call further down can be seen to leave
    // them.
    ASSERT_TRUE(AbcInput::get_curve_deformation_header(*m_handle, "close", header));
    ASSERT_TRUE(AbcInput::get_curve_sampling(*m_handle, 1.01, 1.02, sampling));

    // Not curves: the header is refused; a points object on the handle is
    // not read as curves.
    EXPECT_FALSE(AbcInput::get_curve_deformation_header(*m_handle, "pts", header));
    // The refusal also takes "close" off the handle, so the next evaluation fails for want of an
    // object.
    EXPECT_FALSE(m_handle->is_object_valid());
    Vectors p, v;
    CoreArray<GeometryNormalMap> maps;
    EXPECT_FALSE(AbcInput::evaluate_curve_deformation(*m_handle, 0.0, p, v, false));
    AbcDeformationHeader points_header;
    // Now the handle does hold a valid object, but of another kind. The curve functions must check
    // the kind, not just that an object is there.
    ASSERT_TRUE(AbcInput::get_point_deformation_header(*m_handle, "pts", points_header));
    EXPECT_FALSE(AbcInput::evaluate_curve_deformation(*m_handle, 0.0, p, v, false));
    EXPECT_FALSE(AbcInput::evaluate_curve_normals(*m_handle, 0.0, maps));
    EXPECT_FALSE(AbcInput::get_curve_sampling(*m_handle, 0.0, 1.0, sampling));
    EXPECT_EQ(p.get_count(), 0u);
    EXPECT_EQ(sampling.get_sample_count(), 2u);
    AbcCurveHeader curve;
    EXPECT_FALSE(AbcInput::load_curve(m_files, "pts", 0.0, curve, nullptr));
    // An archive that cannot be opened gives the same plain false as an object of the wrong kind.
    EXPECT_FALSE(AbcInput::load_curve(files_of({temp_path("missing.abc")}), "plain", 0.0, curve, nullptr));
}

}  // namespace
