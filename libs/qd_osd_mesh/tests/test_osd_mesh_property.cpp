// Cage properties on the refined surface: per-vertex values against the
// stencils applied in double, face-varying values against OpenSubdiv's own
// face-varying refinement with double elements, the chunks of the stencil
// tasks, what init refuses, deep copies, and the evaluators at hits.
#include <gtest/gtest.h>

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/stencilTable.h>
#include <opensubdiv/far/topologyDescriptor.h>

#include <cmath>
#include <limits>
#include <random>

#include "../../qd_polymesh/tests/poly_mesh_property_fixture.h"
#include "osd_fixture.h"
#include "qd_modules/ctx_eval.h"
#include "qd_osd_mesh/osd_mesh_property.h"
#include "qd_polymesh/poly_mesh.h"

// Lets the evaluation tests choose refined values and indices directly, so that their expected
// numbers stay small and do not depend on what init would compute by refinement.
struct OsdMeshPropertyTestAccess {
    // Puts values straight into a sample of a per-vertex property, which
    // takes them over.
    static void put(OsdMeshProperty& p, const unsigned int& sample, std::unique_ptr<ResourceProperty> values)
    {
        // ASSERT_TRUE returns from this helper only, so the calling test goes on after a failure.
        // In that case release is not reached and the unique_ptr still frees the values.
        ASSERT_TRUE(p.m_samples.owns());
        // release gives up the pointer without freeing it. That is right only because the samples
        // own what is stored in them, as checked just before.
        p.m_samples.store(sample, values.release());
    }
    static void set_indices(OsdMeshProperty& p, const std::vector<unsigned int>& indices)
    {
        // Nothing here compares the indices with the number of items. One of the tests relies on
        // this to name item 9 where only two items exist.
        p.m_indices.copy_from(indices.data(), unsigned(indices.size()));
    }
};

namespace {

using namespace osd_fixture;
typedef ResourceProperty::Type VT;
typedef PolyMeshProperty::Type Kind;
namespace Far = OpenSubdiv::Far;
namespace Sdc = OpenSubdiv::Sdc;

// Gives n items of e values each, drawn from the caller's generator, so a fixed seed repeats the
// same data. With integers set, each draw is rounded to a whole number, which an integer storage
// type can then hold without loss.
std::vector<std::vector<double>> random_items(std::mt19937& random, const unsigned int& n, const unsigned int& e,
                                              const double& low, const double& high, const bool& integers)
{
    std::uniform_real_distribution<double> value(low, high);
    std::vector<std::vector<double>> items(n, std::vector<double>(e));
    for (auto& item : items)
        for (double& x : item) x = integers ? std::round(value(random)) : value(random);
    return items;
}

// A cage refined into an OsdMesh, with the polygon mesh of the same cage
// that the source properties belong to.
struct Scene {
    // The body runs after all four members are constructed: records refines the mesh to the given
    // level, and the same cage then fills the polygon mesh. Each face gets group 0, which matches
    // the single group name.
    explicit Scene(const Cage& c, const uint32_t& level) : cage(c), records(c)
    {
        records.refine(mesh, level);
        std::vector<unsigned int> groups(cage.counts.size(), 0);
        CoreArray<CoreString> names{CoreString("default")};
        polygons.set(array(cage.positions), CoreArray<F3>(), array(cage.indices), array(cage.counts), array(groups),
                     names, CoreArray<GeometryUvMap>(), CoreArray<GeometryNormalMap>(), CoreArray<GeometryColorMap>(),
                     false, nullptr);
    }
    // A source of the kind and type, with indices when given, over samples.
    std::unique_ptr<PolyMeshProperty> source(const Kind& kind, const VT& type,
                                             const std::vector<unsigned int>& indices = {},
                                             const unsigned int& samples = 1) const
    {
        // The source gets its kind, type, index count and time samples here but no values. The
        // tests hand the values to OsdMeshProperty::init, and the sample count given here decides
        // which sample numbers that call can accept.
        auto p = std::make_unique<PolyMeshProperty>(polygons, kind, type, 1, 1, unsigned(indices.size()),
                                                    CoreString("p"), RUzuzTimeSampling(samples, 0.0, 1.0), true);
        // The index count passed to the constructor only announces the size, and the contents
        // follow here. With an empty list the source stays unindexed, one item per element of its
        // kind.
        if (!indices.empty()) p->init_indices(array(indices));
        return p;
    }

    Cage cage;
    Records records;
    OsdMesh mesh;
    PolyMesh polygons;
};

// The heights make the cage uneven without touching its topology. Catmull-Clark stencil weights
// depend on topology alone, so the bumps do not change the property values the tests expect.
Cage bumpy_grid(const unsigned int& w, const unsigned int& h)
{
    Cage cage = grid(w, h);
    for (size_t i = 0; i < cage.positions.size(); ++i) cage.positions[i].z = std::sin(0.7f * float(i));
    return cage;
}

// The stencils applied to the items in double, item by item.
std::vector<std::vector<double>> apply_stencils(const OsdMesh& mesh, const std::vector<std::vector<double>>& items,
                                                const unsigned int& e)
{
    // Taking the weights from the mesh's own table means this checks how a property applies the
    // stencils, not whether the weights themselves are right.
    const Far::StencilTableReal<float>& table = *mesh.get_stencil_table();
    // One output item per stencil, with e values each. Items must have at least e values; longer
    // ones have the rest ignored, which the test with mixed item lengths uses.
    std::vector<std::vector<double>> out(table.GetNumStencils(), std::vector<double>(e, 0.0));
    for (int s = 0; s < table.GetNumStencils(); ++s) {
        // Stencil s is a run of GetSizes()[s] entries that starts at this offset, in both the
        // control index array and the weight array.
        const int offset = table.GetOffsets()[s];
        for (int j = 0; j < table.GetSizes()[s]; ++j) {
            const int control = table.GetControlIndices()[offset + j];
            // The float weight is widened before the multiplication, so products and sums are
            // double. The tests compare with exact equality, so the precision and the order of the
            // additions both matter here.
            const double w = table.GetWeights()[offset + j];
            // control numbers a cage vertex, so items needs an entry for each vertex the stencils
            // refer to.
            for (unsigned int k = 0; k < e; ++k) out[s][k] += items[control][k] * w;
        }
    }
    return out;
}

// Reads a component through the getter of its own storage type and widens it to double, which is
// exact for these three types. Another type records a test failure and yields 0, so a new test
// case with a new type needs a branch here.
double stored(const ResourceProperty& p, const unsigned int& item, const unsigned int& k)
{
    switch (p.get_value_type()) {
    case ResourceProperty::INT_16: return double(p.get_short_value(item, k));
    case ResourceProperty::INT_32: return double(p.get_int_value(item, k));
    case ResourceProperty::FLOAT_64: return p.get_double_value(item, k);
    default: ADD_FAILURE() << "no reader"; return 0.0;
    }
}

// Refines the same items through the property and through apply_stencils and demands equal
// results. Real values must agree to the last bit, so a detour through float in the property would
// show up.
TEST(OsdMeshProperty, PerVertexValuesAreTheStencilsAppliedInDouble)
{
    Scene scene(bumpy_grid(4, 3), 2);
    const unsigned int n = unsigned(scene.cage.positions.size());
    std::mt19937 random(107);
    struct Case {
        VT type;
        bool integers;
    } cases[] = {{ResourceProperty::FLOAT_64, false}, {ResourceProperty::INT_32, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ResourceProperty::get_type_name(c.type));
        // The integer case uses whole numbers, so the values stored as INT_32 are the same ones
        // apply_stencils works on, and the two sides differ only in the final conversion.
        const auto items = random_items(random, n, 3, -50.0, 50.0, c.integers);
        const auto source = scene.source(PolyMeshProperty::TYPE_VERTEX, c.type);
        OsdMeshProperty property(scene.mesh, *source);
        const auto values = property_fixture::values(c.type, items);
        ASSERT_TRUE(property.init(0, values.get()));
        const ResourceProperty* refined = property.get_sample_values(0);
        ASSERT_TRUE(refined);
        const auto expected = apply_stencils(scene.mesh, items, 3);
        ASSERT_EQ(refined->get_item_count(), expected.size());
        ASSERT_EQ(refined->get_item_count(), scene.mesh.get_vertex_count());
        unsigned int fractions = 0;
        for (unsigned int i = 0; i < expected.size(); ++i)
            for (unsigned int k = 0; k < 3; ++k) {
                // Integers: one conversion, toward zero.
                const double want = c.integers ? std::trunc(expected[i][k]) : expected[i][k];
                // Counts the components for which truncation changed something. The && binds
                // tighter than the conditional, so this adds 1 only for an integer case whose
                // expected sum has a fraction.
                fractions += c.integers && want != expected[i][k] ? 1 : 0;
                ASSERT_EQ(stored(*refined, i, k), want) << i << " " << k;
            }
        if (c.integers) {
            // Guards against an empty proof: if the sums were nearly all whole numbers, the
            // comparison above could not tell truncation from other conversions.
            EXPECT_GT(fractions, 100u);
        }
        // Refined per-vertex values belong to the property, so their size is counted on top of the
        // object. Borrowed values are not counted, as a later test shows.
        EXPECT_EQ(property.get_memory_size(), sizeof(OsdMeshProperty) + refined->get_memory_size());
    }

    // The face point of one quad of corners 2, 3, 3, 3 (and their negatives)
    // sums to 2.75 (-2.75): stored as 2 (-2).
    Scene quad(grid(1, 1), 1);
    // The expected 2 and -2 rule out other conversions: rounding 2.75 would give 3, and rounding
    // down would turn -2.75 into -3. Truncating each weighted term (0.5 and three times 0.75)
    // before the sum would give 0.
    const auto source = quad.source(PolyMeshProperty::TYPE_VERTEX, ResourceProperty::INT_32);
    OsdMeshProperty property(quad.mesh, *source);
    const auto values = property_fixture::values(ResourceProperty::INT_32, {{2, -2}, {3, -3}, {3, -3}, {3, -3}});
    ASSERT_TRUE(property.init(0, values.get()));
    const ResourceProperty& refined = *property.get_sample_values(0);
    bool centre = false;
    for (unsigned int i = 0; i < quad.mesh.get_vertex_count(); ++i) {
        // The face point is found by its position, so the test does not depend on how refined
        // vertices are numbered. Exact comparison works because a quarter of the sum of corners at
        // 0 and 1 is exact in float.
        if (quad.mesh.get_point_cloud()->get_position(i) != F3(0.5f, 0.5f, 0.0f)) continue;
        centre = true;
        EXPECT_EQ(refined.get_int_value(i, 0), 2);
        EXPECT_EQ(refined.get_int_value(i, 1), -2);
    }
    // Without this the loop could skip every vertex and the test would pass with no value
    // compared.
    EXPECT_TRUE(centre);
}

// One face-varying value of the oracle: double components.
struct Oracle {
    double x[3];
    // OpenSubdiv's refiner clears each destination value and then adds its weighted parents one by
    // one, so Clear has to zero all components or old contents would leak into the sum.
    void Clear() { x[0] = x[1] = x[2] = 0.0; }
    // The weight arrives as float and is widened before the product, the same arithmetic that the
    // property is expected to use. Doing this in float would break the exact comparison.
    void AddWithWeight(const Oracle& s, const float& w)
    {
        for (unsigned int k = 0; k < 3; ++k) x[k] += s.x[k] * double(w);
    }
};

TEST(OsdMeshProperty, FaceVaryingValuesAreOpenSubdivsWithDoubleElements)
{
    // A seam at x = 2: the faces right of it name values of their own there.
    Cage cage = bumpy_grid(3, 2);
    // These two codes have to select the same boundary and face-varying rules as the options given
    // to OpenSubdiv further down. Change one side only and the refined values no longer agree.
    cage.boundary_code = 2;
    cage.interpolation_code = 1;
    Scene scene(cage, 2);
    std::vector<unsigned int> indices = cage.indices;
    // Faces 2 and 5 form the right column. Adding 12, the number of cage vertices, gives their
    // corners separate values: a vertex v on the seam is value v for the face on its left and v +
    // 12 for the face on its right.
    for (unsigned int f = 0; f < 6; ++f)
        if (f % 3 == 2)
            for (unsigned int k = 0; k < 4; ++k) indices[4 * f + k] += 12;
    // Twelve slots for the unshifted indices and twelve for the shifted ones. Some slots are named
    // by no corner, which is harmless: an index only has to lie below this count.
    const unsigned int value_count = 24;

    // The oracle: the same cage and channel refined by OpenSubdiv itself.
    Far::TopologyDescriptor descriptor;
    descriptor.numVertices = int(cage.positions.size());
    descriptor.numFaces = int(cage.counts.size());
    // The descriptor takes int arrays and keeps bare pointers to them, so these copies must stay
    // alive until the factory has built the refiner.
    std::vector<int> counts(cage.counts.begin(), cage.counts.end()), corners(cage.indices.begin(), cage.indices.end());
    std::vector<int> channel(indices.begin(), indices.end());
    descriptor.numVertsPerFace = counts.data();
    descriptor.vertIndicesPerFace = corners.data();
    Far::TopologyDescriptor::FVarChannel fvar;
    fvar.numValues = int(value_count);
    fvar.valueIndices = channel.data();
    descriptor.numFVarChannels = 1;
    descriptor.fvarChannels = &fvar;
    Sdc::Options options;
    options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER);
    options.SetFVarLinearInterpolation(Sdc::Options::FVAR_LINEAR_CORNERS_ONLY);
    typedef Far::TopologyRefinerFactory<Far::TopologyDescriptor> Factory;
    std::unique_ptr<Far::TopologyRefiner> refiner(
        Factory::Create(descriptor, Factory::Options(Sdc::SCHEME_CATMARK, options)));
    ASSERT_TRUE(refiner);
    Far::TopologyRefiner::UniformOptions uniform(2);
    uniform.fullTopologyInLastLevel = true;
    refiner->RefineUniform(uniform);

    std::mt19937 random(108);
    const auto first = random_items(random, value_count, 3, -20.0, 20.0, false);
    const auto second = random_items(random, value_count, 3, -20.0, 20.0, true);
    // Repeats the refinement level by level. Each step needs the complete values of the level
    // before it, so the buffer starts with the cage values and ends with those of level 2.
    auto oracle = [&](const std::vector<std::vector<double>>& items) {
        std::vector<Oracle> level(value_count);
        for (unsigned int i = 0; i < value_count; ++i)
            for (unsigned int k = 0; k < 3; ++k) level[i].x[k] = items[i][k];
        // The float variant produces float weights while the Oracle elements stay double, so only
        // the weights carry float precision.
        const Far::PrimvarRefinerReal<float> primvars(*refiner);
        for (int l = 1; l <= 2; ++l) {
            // The number of face-varying values differs from level to level, and the refiner
            // writes into a destination that must already have the right size.
            std::vector<Oracle> next(refiner->GetLevel(l).GetNumFVarValues(0));
            primvars.InterpolateFaceVarying(l, level, next, 0);
            // What was just computed becomes the input of the next step. After l = 1 the buffer
            // holds level 1, which the step l = 2 reads.
            level.swap(next);
        }
        return level;
    };

    struct Case {
        VT type;
        const std::vector<std::vector<double>>* items;
    } cases[] = {{ResourceProperty::FLOAT_64, &first}, {ResourceProperty::INT_16, &second}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ResourceProperty::get_type_name(c.type));
        // The source has two time samples, so that sample 1 can be refined later in the loop. With
        // the default of one sample, init would refuse it.
        const auto source = scene.source(PolyMeshProperty::TYPE_VERTEX, c.type, indices, 2);
        OsdMeshProperty property(scene.mesh, *source);
        EXPECT_TRUE(property.has_indices());
        const auto values = property_fixture::values(c.type, *c.items);
        ASSERT_TRUE(property.init(0, values.get()));
        const std::vector<Oracle> expected = oracle(*c.items);
        const ResourceProperty& refined = *property.get_sample_values(0);
        ASSERT_EQ(refined.get_item_count(), expected.size());
        for (unsigned int i = 0; i < expected.size(); ++i)
            for (unsigned int k = 0; k < 3; ++k) {
                // The integer type is expected to be converted once, from the finished double sum
                // of the last level, not after each level.
                const double want = c.type == ResourceProperty::INT_16 ? std::trunc(expected[i].x[k]) : expected[i].x[k];
                ASSERT_EQ(stored(refined, i, k), want) << i << " " << k;
            }
        const Far::TopologyLevel& last = refiner->GetLevel(2);
        // Catmull-Clark refinement leaves only quads, hence four indices per face of the last
        // level. The loop below also fixes their order: face by face and corner by corner as
        // OpenSubdiv numbers them.
        ASSERT_EQ(property.get_indices().get_count(), 4u * unsigned(last.GetNumFaces()));
        for (int f = 0; f < last.GetNumFaces(); ++f)
            for (int k = 0; k < 4; ++k) ASSERT_EQ(property.get_indices()[4 * f + k], unsigned(last.GetFaceFVarValues(f)[k]));

        // A second sample is refined with the same refiner and indices.
        const CoreArray<unsigned int> kept = property.get_indices();
        const auto later = property_fixture::values(c.type, c.items == &first ? second : first);
        ASSERT_TRUE(property.init(1, later.get()));
        // The refined indices follow from the topology and the channel alone, so a further sample
        // with other values must leave them as they are.
        EXPECT_EQ(vec(property.get_indices()), vec(kept));
        const std::vector<Oracle> expected_later = oracle(c.items == &first ? second : first);
        EXPECT_EQ(std::trunc(stored(*property.get_sample_values(1), 5, 1)) , std::trunc(expected_later[5].x[1]));
    }

    // Integers keep their sum to the end: ones everywhere stay ones.
    const auto source = scene.source(PolyMeshProperty::TYPE_VERTEX, ResourceProperty::INT_16, indices);
    // The weights of a value sum to 1, but the single terms can be smaller: a face point takes
    // 0.25 four times. Truncating each term would store 0 where 1 is expected.
    OsdMeshProperty ones(scene.mesh, *source);
    const auto values = property_fixture::values(ResourceProperty::INT_16, std::vector<std::vector<double>>(value_count, {1.0}));
    ASSERT_TRUE(ones.init(0, values.get()));
    const ResourceProperty& refined = *ones.get_sample_values(0);
    for (unsigned int i = 0; i < refined.get_item_count(); ++i) ASSERT_EQ(refined.get_short_value(i, 0), 1) << i;
}

// Checks the split through three numbers. For 100 stencils on one thread, tasks of 32 begin at 0,
// 32, 64 and 96, and the last covers only 4. For 10000 on eight threads, 32 tasks of 313 leave 297
// for the last.
TEST(OsdMeshProperty, StencilTaskChunks)
{
    struct Case {
        uint32_t stencils, threads, chunk, tasks, last_begin;
    } cases[] = {{100, 1, 32, 4, 96}, {10000, 8, 313, 32, 9703}, {31, 8, 32, 1, 0}};
    for (const Case& c : cases) {
        const OsdStencilChunks split = osd_stencil_chunks(c.stencils, c.threads);
        EXPECT_EQ(split.chunk, c.chunk) << c.stencils;
        EXPECT_EQ(split.tasks, c.tasks) << c.stencils;
        // The start of the last task must lie below the stencil count, or that task would have
        // nothing to do. For 31 stencils there is one task, beginning at 0.
        EXPECT_EQ((split.tasks - 1) * split.chunk, c.last_begin) << c.stencils;
    }
}

// Runs init over a table of kinds, types and index lists, and checks its result apart from whether
// the sample holds values afterwards. Then it checks what a failed call does to values already
// there, and a mesh without refinement.
TEST(OsdMeshProperty, WhatInitRefusesAndWhatItBorrows)
{
    Scene scene(grid(2, 1), 1);
    const unsigned int vertices = unsigned(scene.cage.positions.size());  // 6
    const std::vector<std::vector<double>> per_vertex(vertices, {1.0, 2.0});
    const std::vector<unsigned int> indices = scene.cage.indices;  // 8 corners

    struct Case {
        const char* name;
        Kind kind;
        // The first is the type the source declares, the second the type of the values handed to
        // init. They differ in just one case, which must be refused.
        VT source_type, values_type;
        // When given, there must be one index per cage corner, 8 here, each below the item count.
        // Three indices are refused for their number, and the list with a 6 is refused because six
        // items end at 5.
        std::vector<unsigned int> indices;
        std::vector<std::vector<double>> items;
        unsigned int sample;
        // The two expectations are separate because init can succeed and still store nothing: text
        // per vertex cannot be interpolated, so the call returns true and the sample stays without
        // values.
        bool result, has_values;
    } cases[] = {
        {"per vertex", PolyMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_32, ResourceProperty::FLOAT_32, {},
         per_vertex, 0, true, true},
        {"another value type", PolyMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_32, ResourceProperty::FLOAT_64,
         {}, per_vertex, 0, false, false},
        {"fewer items than cage vertices", PolyMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_32,
         ResourceProperty::FLOAT_32, {}, {{1.0}, {2.0}}, 0, false, false},
        {"a sample past the samples", PolyMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_32,
         ResourceProperty::FLOAT_32, {}, per_vertex, 1, false, false},
        {"text per vertex has no values", PolyMeshProperty::TYPE_VERTEX, ResourceProperty::CHAR, ResourceProperty::CHAR,
         {}, per_vertex, 0, true, false},
        {"indexed", PolyMeshProperty::TYPE_VERTEX, ResourceProperty::INT_8, ResourceProperty::INT_8, indices,
         per_vertex, 0, true, true},
        {"indices not one per corner", PolyMeshProperty::TYPE_VERTEX, ResourceProperty::INT_8, ResourceProperty::INT_8,
         {0, 1, 2}, per_vertex, 0, false, false},
        {"an index past the values", PolyMeshProperty::TYPE_VERTEX, ResourceProperty::INT_8, ResourceProperty::INT_8,
         {0, 1, 4, 3, 1, 2, 5, 6}, per_vertex, 0, false, false},
        {"per polygon", PolyMeshProperty::TYPE_POLYGON, ResourceProperty::UINT_8, ResourceProperty::UINT_8, {},
         {{1.0}, {2.0}}, 0, true, true},
        {"constant", PolyMeshProperty::TYPE_CONSTANT, ResourceProperty::INT_64, ResourceProperty::INT_64, {}, {{1.0}},
         0, true, true},
        {"another kind", Kind(3), ResourceProperty::INT_64, ResourceProperty::INT_64, {}, {{1.0}}, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each source has a single time sample, so sample number 1 in the table is already out of
        // range.
        const auto source = scene.source(c.kind, c.source_type, c.indices);
        OsdMeshProperty property(scene.mesh, *source);
        const auto values = property_fixture::values(c.values_type, c.items);
        EXPECT_EQ(property.init(c.sample, values.get()), c.result);
        EXPECT_EQ(property.get_values_property(c.sample) != nullptr, c.has_values);
        // Values per polygon or constant need no refinement, so the property keeps the caller's
        // pointer. The unknown kind is excluded by its false result.
        const bool borrowed = c.kind != PolyMeshProperty::TYPE_VERTEX && c.result;
        if (borrowed) {
            // The same address means no copy was made. The caller's values must therefore outlive
            // their use through the property.
            EXPECT_EQ(property.get_values_property(0), values.get());
            EXPECT_EQ(property.get_memory_size(), sizeof(OsdMeshProperty));
        }
        // Null values are refused for each kind in the table. For the kinds that init handles, the
        // call also drops what the sample held, so an earlier borrowed pointer does not stay
        // behind.
        EXPECT_FALSE(property.init(0, nullptr));
        EXPECT_EQ(property.get_values_property(0), nullptr);
        // has_indices reports what the source declares, not whether init accepted it. It stays
        // true for the two index lists that were refused.
        EXPECT_EQ(property.has_indices(), !c.indices.empty());
    }

    // A refused sample after a good one loses its values; another kind
    // leaves the sample as it was.
    const auto source = scene.source(PolyMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_32);
    OsdMeshProperty property(scene.mesh, *source);
    const auto good = property_fixture::values(ResourceProperty::FLOAT_32, per_vertex);
    ASSERT_TRUE(property.init(0, good.get()));
    // One item for six cage vertices: the stencils would read past the end, so init has to refuse
    // it.
    const auto short_values = property_fixture::values(ResourceProperty::FLOAT_32, {{1.0}});
    EXPECT_FALSE(property.init(0, short_values.get()));
    // The earlier good values must be gone too. Otherwise a caller that ignores the false result
    // would go on with values of the previous call.
    EXPECT_EQ(property.get_values_property(0), nullptr);

    // A mesh set without refinement refines nothing.
    OsdMesh flat;
    flat.set(array(scene.cage.positions), CoreArray<F3>(), array(scene.cage.indices), array(scene.cage.counts),
             array(std::vector<uint32_t>{0, 0}), CoreArray<CoreString>{CoreString("default")}, CoreArray<GeometryUvMap>(),
             CoreArray<GeometryColorMap>(), 1, nullptr, nullptr, nullptr);
    // The source and the values are the ones that succeeded on the refined mesh above, so the
    // missing refinement is the only reason left for the false result.
    OsdMeshProperty unrefined(flat, *source);
    EXPECT_FALSE(unrefined.init(0, good.get()));
}

TEST(OsdMeshProperty, MixedItemLengthsAreReadByTheirOwnOffsets)
{
    Scene scene(bumpy_grid(2, 2), 1);
    const unsigned int n = unsigned(scene.cage.positions.size());
    std::mt19937 random(9);
    // Starts with three values in each item. Changing items 4 and 2 then shifts the start of items
    // 3 and 4: item 2 ends at 8, so item 3 begins there and not at 9.
    auto items = random_items(random, n, 3, -5.0, 5.0, false);
    items[4].push_back(100.0);  // a longer item
    items[2].pop_back();        // and a shorter one: two values per refined item
    const auto source = scene.source(PolyMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_64);
    OsdMeshProperty property(scene.mesh, *source);
    const auto values = property_fixture::values(ResourceProperty::FLOAT_64, items);
    // Confirms that the values really have mixed lengths. With equal lengths a fixed stride would
    // find each item and the test would prove nothing.
    ASSERT_FALSE(values->is_homogeneous());
    ASSERT_TRUE(property.init(0, values.get()));
    const ResourceProperty& refined = *property.get_sample_values(0);
    // The shortest item sets the length of all refined items: with lengths of 2, 3 and 4 only the
    // first two components exist everywhere.
    EXPECT_EQ(refined.get_values_per_item(), 2u);
    const auto expected = apply_stencils(scene.mesh, items, 2);
    for (unsigned int i = 0; i < expected.size(); ++i)
        for (unsigned int k = 0; k < 2; ++k) ASSERT_EQ(refined.get_double_value(i, k), expected[i][k]) << i;
}

TEST(OsdMeshProperty, CopiesOwnTheirValuesAndRefiner)
{
    Scene scene(grid(2, 1), 1);
    const std::vector<unsigned int> indices = scene.cage.indices;
    const std::vector<std::vector<double>> items = {{1}, {2}, {3}, {4}, {5}, {6}};
    const auto source = scene.source(PolyMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_32, indices, 2);
    // Held by pointer so that the original can be destroyed halfway through, while the copy, the
    // mesh and the source live on.
    auto original = std::make_unique<OsdMeshProperty>(scene.mesh, *source);
    const auto values = property_fixture::values(ResourceProperty::FLOAT_32, items);
    ASSERT_TRUE(original->init(0, values.get()));
    OsdMeshProperty copy(*original);
    const ResourceProperty* own = copy.get_sample_values(0);
    ASSERT_TRUE(own);
    // Different addresses show that the refined values were duplicated. A shared pointer value
    // would dangle once the original is gone.
    EXPECT_NE(own, original->get_sample_values(0));
    EXPECT_EQ(vec(copy.get_indices()), vec(original->get_indices()));
    // Read before the original is destroyed, as the reference for the reads that follow. Item 7
    // serves as a probe.
    const float before = own->get_float_value(7, 0);
    original.reset();
    EXPECT_EQ(copy.get_sample_values(0)->get_float_value(7, 0), before);
    // Its refiner serves a later sample without the original.
    EXPECT_TRUE(copy.init(1, values.get()));
    // Sample 1 was refined from the same input as sample 0, so the same item must hold the same
    // number, now computed by the copy alone.
    EXPECT_EQ(copy.get_sample_values(1)->get_float_value(7, 0), before);
}

// ---- Evaluators --------------------------------------------------------------------------

struct Outputs {
    // The number of components that the real and the integer evaluator reported, kept apart so
    // that the tests can check both.
    unsigned int n_real = 0, n_long = 0;
    double value[6], du[6], dv[6], dw[6];
    long long lvalue[6], ldu[6], ldv[6], ldw[6];
    Outputs()
    {
        // Fills the arrays with -7, which the tests do not expect as a result, so an entry the
        // evaluator left alone can be told from one it set to 0.
        for (unsigned int k = 0; k < 6; ++k) {
            value[k] = du[k] = dv[k] = dw[k] = -7.0;
            lvalue[k] = ldu[k] = ldv[k] = ldw[k] = -7;
        }
    }
};

// Calls the real and the integer overload for the same hit, so one fragment checks both. The
// capacity must not exceed 6, the length of the arrays in Outputs.
Outputs evaluate(const GeometryProperty& p, const GeometryFragment& f, const unsigned int& capacity = 6)
{
    const CtxEval ctx;
    Outputs o;
    o.n_real = p.evaluate(ctx, f, 0, o.value, o.du, o.dv, o.dw, capacity);
    o.n_long = p.evaluate(ctx, f, 0, o.lvalue, o.ldu, o.ldv, o.ldw, capacity);
    return o;
}

// A grid(1, 1) cage at level 1 (four quads, nine refined vertices), with
// the refined vertices of primitive 0's corners.
struct Quad {
    Quad() : scene(grid(1, 1), 1)
    {
        CoreArray<unsigned int> all;
        scene.mesh.get_primitive_indices(all);
        // The list holds four vertex numbers per quad, so the first four belong to primitive 0.
        // The tests place values at these vertices without assuming how refined vertices are
        // numbered.
        for (unsigned int k = 0; k < 4; ++k) corner[k] = all[k];
    }
    // A per-vertex property whose refined items are given at primitive 0's
    // corners (c0 to c3) and 0 elsewhere.
    std::unique_ptr<OsdMeshProperty> vertex_property(const VT& type, const std::vector<std::vector<double>>& c)
    {
        // The sources are kept as long as the Quad. They sit behind pointers, so a growing vector
        // does not move one that an earlier property was built from.
        sources.push_back(scene.source(PolyMeshProperty::TYPE_VERTEX, type));
        auto p = std::make_unique<OsdMeshProperty>(scene.mesh, *sources.back());
        // The other refined vertices get zeros in the length of c0. Corner items may have other
        // lengths, which the test of uneven items uses.
        std::vector<std::vector<double>> items(scene.mesh.get_vertex_count(), std::vector<double>(c[0].size(), 0.0));
        for (unsigned int k = 0; k < c.size(); ++k) items[corner[k]] = c[k];
        // The items are put in as already refined values, so a corner holds exactly the number
        // given and no stencil changes it.
        OsdMeshPropertyTestAccess::put(*p, 0, property_fixture::values(type, items));
        return p;
    }

    Scene scene;
    unsigned int corner[4];
    std::vector<std::unique_ptr<PolyMeshProperty>> sources;
};

using property_fixture::fragment;
// The index that stands for no vertex or no primitive in the fragments below.
constexpr unsigned int X = 0xFFFFFFFFu;

TEST(OsdMeshPropertyEvaluation, InterpolatedOnTheHalfOfTheHit)
{
    Quad quad;
    // The corners 1, 2, 4, 8 do not lie in one plane, so the two halves have different derivatives
    // and show which one was used. A bilinear mean would give 3.75 at the centre instead of the
    // expected 2.5.
    const auto p = quad.vertex_property(ResourceProperty::FLOAT_64, {{1, 10}, {2, 20}, {4, 40}, {8, 80}});
    struct Case {
        // For u > v the half (c0, c1, c2) applies, with du = c1 - c0 = 1 and dv = c2 - c1 = 2.
        // Otherwise, the diagonal included, it is (c0, c2, c3), with du = c2 - c3 = -4 and dv = c3
        // - c0 = 7.
        double u, v, value, du, dv;
    } cases[] = {
        {0, 0, 1, -4, 7},      {1, 0, 2, 1, 2},   {1, 1, 4, -4, 7},  {0, 1, 8, -4, 7},
        {0.5, 0.5, 2.5, -4, 7},  // the mean of c0 and c2, on the half (c0, c2, c3)
        {0.5, 0.25, 2.0, 1, 2},  // (c0, c1, c2) with weights 0.5, 0.25, 0.25
        {1.5, 0.25, 3.0, 1, 2},  // extrapolated: -0.5, 1.25, 0.25
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u);
        SCOPED_TRACE(c.v);
        const Outputs o = evaluate(*p, fragment(0, c.u, c.v));
        ASSERT_EQ(o.n_real, 2u);
        EXPECT_DOUBLE_EQ(o.value[0], c.value);
        // The second component is ten times the first at each corner, so it checks that components
        // are interpolated separately with the same weights.
        EXPECT_DOUBLE_EQ(o.value[1], 10 * c.value);
        EXPECT_DOUBLE_EQ(o.du[0], c.du);
        EXPECT_DOUBLE_EQ(o.dv[0], c.dv);
        EXPECT_EQ(o.dw[0], 0.0);
        EXPECT_EQ(o.dw[2], -7.0);  // past n untouched
    }
}

TEST(OsdMeshPropertyEvaluation, StorageTypesAndFlavours)
{
    Quad quad;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        VT type;
        std::vector<std::vector<double>> corners;
        // At (0.5, 0.25) the weights of c0, c1 and c2 are 0.5, 0.25 and 0.25, so c3 plays no part
        // in those cases.
        double u, v;
        unsigned int vertex_corner;  // 4: no vertex lookup
        // Interpolation runs in float for INT_32: 16777217 is 2^24 + 1, which float cannot hold,
        // and comes out as 16777216. A lookup by vertex reads the stored integer and keeps it
        // exact.
        double value;
        // The integer result is the interpolated value cut toward zero: 1.5 gives 1, -1.5 gives -1
        // and -0.75 gives 0. For the NaN value the lowest long long is expected.
        long long lvalue;
        // Derivatives are differences of corner values and must be signed even for unsigned
        // storage: 3 - 5 is -2, not a huge wrapped number. They do not use u and v, so they stay
        // finite when u is NaN.
        double du;
        // Truncated on its own from the real derivative: 0.75 becomes 0 and -1.5 becomes -1.
        long long ldu;
    } cases[] = {
        {"INT_8 1 2 2", ResourceProperty::INT_8, {{1}, {2}, {2}, {0}}, 0.5, 0.25, 4, 1.5, 1, 1, 1},
        {"INT_8 -1 -2 -2", ResourceProperty::INT_8, {{-1}, {-2}, {-2}, {0}}, 0.5, 0.25, 4, -1.5, -1, -1, -1},
        {"CHAR as INT_8", ResourceProperty::CHAR, {{-1}, {-2}, {-2}, {0}}, 0.5, 0.25, 4, -1.5, -1, -1, -1},
        {"INT_32 interpolated in float", ResourceProperty::INT_32, {{16777217}, {0}, {0}, {0}}, 0, 0, 4, 16777216,
         16777216, 0, 0},
        {"INT_32 by the vertex", ResourceProperty::INT_32, {{16777217}, {0}, {0}, {0}}, 0, 0, 0, 16777217, 16777217, 0,
         0},
        {"UINT_32 du -2", ResourceProperty::UINT_32, {{5}, {3}, {3}, {0}}, 0.5, 0.25, 4, 4.0, 4, -2, -2},
        {"UINT_64 du -2", ResourceProperty::UINT_64, {{5}, {3}, {3}, {0}}, 0.5, 0.25, 4, 4.0, 4, -2, -2},
        {"FLOAT_32 du 0.75", ResourceProperty::FLOAT_32, {{0}, {0.75}, {0.75}, {0}}, 0.5, 0.25, 4, 0.375, 0, 0.75, 0},
        {"FLOAT_32 du -1.5", ResourceProperty::FLOAT_32, {{0}, {-1.5}, {-1.5}, {0}}, 0.5, 0.25, 4, -0.75, 0, -1.5, -1},
        {"FLOAT_16", ResourceProperty::FLOAT_16, {{2.5}, {0}, {0}, {-2.5}}, 0, 0, 4, 2.5, 2, 2.5, 2},
        {"UINT_16 by the vertex", ResourceProperty::UINT_16, {{0}, {0}, {65535}, {0}}, 0.2, 0.2, 2, 65535, 65535, 0, 0},
        {"NaN parameters: the lower half, a NaN value", ResourceProperty::FLOAT_64, {{1}, {2}, {4}, {8}}, nan, 0.5, 4,
         nan, std::numeric_limits<long long>::min(), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = quad.vertex_property(c.type, c.corners);
        // Turns a corner number into the refined vertex at that corner. With 4 the fragment names
        // no vertex, and the value has to be interpolated.
        const unsigned int vertex = c.vertex_corner < 4 ? quad.corner[c.vertex_corner] : X;
        const Outputs o = evaluate(*p, fragment(0, c.u, c.v, vertex));
        ASSERT_EQ(o.n_real, 1u);
        ASSERT_EQ(o.n_long, 1u);
        // NaN compares unequal to itself, so the ordinary comparison would fail even for the right
        // result.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(o.value[0]));
        } else {
            EXPECT_DOUBLE_EQ(o.value[0], c.value);
        }
        EXPECT_EQ(o.lvalue[0], c.lvalue);
        EXPECT_DOUBLE_EQ(o.du[0], c.du);
        EXPECT_EQ(o.ldu[0], c.ldu);
        if (std::isnan(c.u)) {
            EXPECT_DOUBLE_EQ(o.dv[0], 2.0);  // c2 - c1
        }
    }
}

TEST(OsdMeshPropertyEvaluation, CountsCapacitiesAndMissingData)
{
    Quad quad;
    const auto p = quad.vertex_property(ResourceProperty::FLOAT_32, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}});
    // The count is the smaller of the capacity and the three values of an item: 2 for 2, 3 for 5
    // and 0 for 0.
    for (const auto& [capacity, n] : {std::pair<unsigned int, unsigned int>{2, 2}, {5, 3}, {0, 0}}) {
        const Outputs o = evaluate(*p, fragment(0, 0.5, 0.25), capacity);
        EXPECT_EQ(o.n_real, n);
        EXPECT_EQ(o.n_long, n);
        // The entry just past the count must still hold its start value, which shows that neither
        // the capacity nor the item length was overrun.
        EXPECT_EQ(o.value[n], -7.0);
        EXPECT_EQ(o.ldv[n], -7);
    }
    // Every output null: still the count.
    EXPECT_EQ(p->evaluate(CtxEval(), fragment(0, 0.5, 0.25), 0, static_cast<double*>(nullptr), nullptr, nullptr,
                          nullptr, 4),
              3u);
    // Corner items of 3, 3 and 2 values: 2.
    auto uneven = quad.vertex_property(ResourceProperty::FLOAT_32, {{1, 2, 3}, {4, 5, 6}, {7, 8}, {1, 1, 1}});
    // This hit lies on the half of c0, c1 and c2, and only components present at all three corners
    // can be interpolated.
    EXPECT_EQ(evaluate(*uneven, fragment(0, 0.5, 0.25)).n_real, 2u);
    // No primitive and no vertex, or a primitive past the count: 0, nothing written.
    for (const unsigned int primitive : {X, 4u}) {
        // The mesh has four primitives, so 4 is the first number past the end.
        const Outputs o = evaluate(*p, fragment(primitive, 0.5, 0.5));
        EXPECT_EQ(o.n_real + o.n_long, 0u);
        EXPECT_EQ(o.value[0], -7.0);
        EXPECT_EQ(o.lvalue[0], -7);
    }
    // A sample without values: 0.
    const auto source = quad.scene.source(PolyMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_32);
    // Neither init nor put has run for this property, so the sample has nothing to read.
    const OsdMeshProperty empty(quad.scene.mesh, *source);
    EXPECT_EQ(evaluate(empty, fragment(0, 0.5, 0.5)).n_real, 0u);
    // Indices naming items past the values: 0.
    const auto indexed_source =
        quad.scene.source(PolyMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_32, quad.scene.cage.indices);
    OsdMeshProperty indexed(quad.scene.mesh, *indexed_source);
    OsdMeshPropertyTestAccess::put(indexed, 0, property_fixture::values(ResourceProperty::FLOAT_32, {{1}, {2}}));
    // Four indices are enough because only primitive 0 is evaluated. Corner 2 names item 9 of two,
    // and this single bad corner must void the whole result.
    OsdMeshPropertyTestAccess::set_indices(indexed, {0, 1, 9, 1});
    const Outputs o = evaluate(indexed, fragment(0, 0.5, 0.25));
    EXPECT_EQ(o.n_real, 0u);
    EXPECT_EQ(o.value[0], -7.0);
    // An unknown kind installs nothing.
    const auto other_source = quad.scene.source(Kind(3), ResourceProperty::FLOAT_32);
    const OsdMeshProperty other(quad.scene.mesh, *other_source);
    EXPECT_EQ(evaluate(other, fragment(0, 0.5, 0.5)).n_real, 0u);
}

TEST(OsdMeshPropertyEvaluation, IndexedItemsAndTheVertexOfTheHit)
{
    Quad quad;
    const auto source =
        quad.scene.source(PolyMeshProperty::TYPE_VERTEX, ResourceProperty::FLOAT_64, quad.scene.cage.indices);
    OsdMeshProperty p(quad.scene.mesh, *source);
    // Items 0-4; primitive 0's corners name 3, 1, 4, 0.
    OsdMeshPropertyTestAccess::put(p, 0, property_fixture::values(ResourceProperty::FLOAT_64, {{10}, {11}, {12}, {13}, {14}}));
    // Sixteen indices cover four corners of four quads. The others name item 2, whose value is 12,
    // so a read at the wrong place shows up as a 12.
    std::vector<unsigned int> indices(16, 2);
    indices[0] = 3, indices[1] = 1, indices[2] = 4, indices[3] = 0;
    OsdMeshPropertyTestAccess::set_indices(p, indices);
    EXPECT_DOUBLE_EQ(evaluate(p, fragment(0, 0.0, 0.0)).value[0], 13.0);
    // On the diagonal c0 and c2 count half each: items 3 and 4 hold 13 and 14, which gives 13.5.
    EXPECT_DOUBLE_EQ(evaluate(p, fragment(0, 0.5, 0.5)).value[0], 13.5);
    // A hit on a refined vertex reads the item of the corner holding it, not
    // the item numbered by the vertex.
    for (unsigned int k = 0; k < 4; ++k) {
        // The parameters still point at the centre, where interpolation gives 13.5, so the values
        // 13, 11, 14 and 10 can only come from the vertex lookup.
        const Outputs o = evaluate(p, fragment(0, 0.5, 0.5, quad.corner[k]));
        EXPECT_DOUBLE_EQ(o.value[0], 10.0 + double(indices[k])) << k;
        // A value read at a vertex has no gradient, so the derivative is set to 0 and not left
        // unwritten.
        EXPECT_EQ(o.du[0], 0.0);
    }
    // A vertex not on the primitive: interpolated.
    unsigned int outside = 0;
    // Only four of the nine refined vertices belong to the primitive, so the search ends at vertex
    // 4 at the latest.
    while (outside == quad.corner[0] || outside == quad.corner[1] || outside == quad.corner[2] || outside == quad.corner[3])
        ++outside;
    EXPECT_DOUBLE_EQ(evaluate(p, fragment(0, 0.5, 0.5, outside)).value[0], 13.5);
}

TEST(OsdMeshPropertyEvaluation, PerFaceAndConstant)
{
    // Level 2: 16 refined quads per cage quad.
    Scene scene(grid(2, 1), 2);
    ASSERT_EQ(scene.mesh.get_primitive_count(), 32u);
    const auto face_source = scene.source(PolyMeshProperty::TYPE_POLYGON, ResourceProperty::INT_16);
    OsdMeshProperty per_face(scene.mesh, *face_source);
    // One item per cage face, with first components that differ, so the value read at a refined
    // quad tells which cage face it was traced back to.
    const auto face_values = property_fixture::values(ResourceProperty::INT_16, {{-4, 4}, {9, -9}});
    ASSERT_TRUE(per_face.init(0, face_values.get()));
    unsigned int seen[2] = {0, 0};
    for (unsigned int p = 0; p < 32; ++p) {
        // The parameters and the vertex number vary nothing here: a value per face is expected to
        // depend on the primitive alone.
        const Outputs o = evaluate(per_face, fragment(p, 0.3, 0.9, 5));
        ASSERT_EQ(o.n_real, 2u);
        ASSERT_TRUE(o.lvalue[0] == -4 || o.lvalue[0] == 9);
        const unsigned int face = o.lvalue[0] == -4 ? 0 : 1;
        ++seen[face];
        EXPECT_EQ(o.value[1], face == 0 ? 4.0 : -9.0);
        // The refined quad lies in its cage quad.
        RUzuzBbox3<double> box;
        // The equal counts checked below would also hold if the two faces were swapped. The box
        // ties each value to the place of its quad: face 0 spans x from 0 to 1, face 1 from 1 to
        // 2.
        scene.mesh.compute_primitive_bbox(CtxEval(), p, box);
        EXPECT_GE(box.min.x, double(face) - 1e-6);
        EXPECT_LE(box.max.x, double(face) + 1.0 + 1e-6);
        EXPECT_EQ(o.du[0], 0.0);
    }
    EXPECT_EQ(seen[0], 16u);
    EXPECT_EQ(seen[1], 16u);
    // A vertex number alone does not help, since without a primitive there is no cage face to look
    // up.
    EXPECT_EQ(evaluate(per_face, fragment(X, 0.3, 0.9, 5)).n_real, 0u);

    const auto constant_source = scene.source(PolyMeshProperty::TYPE_CONSTANT, ResourceProperty::FLOAT_16);
    OsdMeshProperty constant(scene.mesh, *constant_source);
    const auto constant_values = property_fixture::values(ResourceProperty::FLOAT_16, {{2.5, -2.5}});
    ASSERT_TRUE(constant.init(0, constant_values.get()));
    // A constant value needs no primitive, so the fragment that names none must give the same
    // result as a hit on primitive 0.
    for (const unsigned int p : {0u, X}) {
        const Outputs o = evaluate(constant, fragment(p, 0.5, 0.5));
        ASSERT_EQ(o.n_real, 2u);
        // 2.5 is exact in half precision, so plain equality is enough here. The integer results
        // below are cut toward zero for both signs.
        EXPECT_EQ(o.value[0], 2.5);
        EXPECT_EQ(o.value[1], -2.5);
        EXPECT_EQ(o.lvalue[0], 2);
        EXPECT_EQ(o.lvalue[1], -2);
    }
}

} // namespace
