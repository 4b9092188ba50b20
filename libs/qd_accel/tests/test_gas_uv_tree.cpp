/*
 * Checks that GasUvTree turns uv maps into leaves, one per distinct visible edge, and that its
 * queries return the right coverage near those edges. UvGeometry answers the uv questions from
 * plain vectors, UvModule wraps it with a chosen group count, and UvScene registers both kinds of
 * object with a factory and owns the tree. A test adds geometries to the scene, calls build(),
 * which marks the tree dirty through update() and then loads it, and reads the records and leaves.
 * UvQuery sends points through the built tree as rays along w, with the coverage radius passed as
 * the ray's spot size.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <vector>

#include "gas_geometry_fixture.h"
#include "qd_accel/gas_uv_tree.h"
#include "qd_modules/module_geometry.h"
#include "qd_modules/module_texture.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

using namespace gas_fixture;

namespace {

typedef RUzuzVec3<float> F3;

// Primitives given by their uv indices (indexed map) or, sampled, by their
// corner count and an origin their uvs are offset from.
class UvGeometry : public GeometryObject {
public:
    struct Prim {
        // The size is also the primitive's edge count, so sampled primitives fill this with zeros
        // just to set how many corners they have.
        std::vector<unsigned> uv;  // one per corner
        unsigned group = 0;
        bool mapped = true;
        // Bit e shows edge e: ~0u shows them all, 1 only the first edge, 0 none.
        unsigned visible_edges = ~0u;
        // Read only by compute_fragment_uvw(), so it has no effect while the map is indexed.
        F3 origin;
    };

    GeometryObject* get_copy() const override { return nullptr; }
    RUzuzBbox3<double> get_bbox() const override { return RUzuzBbox3<double>(); }
    const CoreBasicArray<CoreString>& get_shading_group_names() const override
    {
        // Assigned anew on each call, which is why the array is mutable in a const method.
        m_group_names = CoreBasicArray<CoreString>(const_cast<CoreString*>(&m_group_name), 1);
        return m_group_names;
    }
    unsigned int get_primitive_count() const override { return unsigned(prims.size()); }
    unsigned int get_primitive_edge_count(const unsigned int& p) const override { return unsigned(prims[p].uv.size()); }
    void compute_primitive_bbox(const CtxEval&, const unsigned int&, RUzuzBbox3<double>&) const override {}
    unsigned int get_primitive_shading_group_index(const unsigned int& p) const override { return prims[p].group; }
    unsigned int get_uv_map_count() const override { return unsigned(uv_names.size()); }
    const CoreString& get_uv_map_name(const unsigned int& map) const override { return uv_names[map]; }
    // Returning false means that the map has no indices, which sends the caller to sampling
    // through compute_fragment_uvw(). The request is logged before that, so refused ones count
    // too.
    bool get_uv_map_data(const unsigned int& map, CoreArray<F3>& out, CoreArray<unsigned int>& indices) const override
    {
        asked_maps.push_back(map);
        if (!indexed) return false;
        out.copy_from(values.data(), unsigned(values.size()));
        std::vector<unsigned> all = index_array;
        // Without an explicit array the corners of the primitives are joined in order, so
        // primitive p starts at the sum of the corner counts before it. An explicit array may be
        // shorter than that sum, which is how a truncated map is tested.
        if (all.empty())
            for (const Prim& p : prims) all.insert(all.end(), p.uv.begin(), p.uv.end());
        indices.copy_from(all.data(), unsigned(all.size()));
        return true;
    }
    void compute_fragment_uvw(const CtxEval&, const GeometryFragment& fragment, const unsigned int&,
                              RUzuzVec3<double>& uvw, RUzuzVec3<double>&, RUzuzVec3<double>&) const override
    {
        // The fragment's u and v are added to the origin: a primitive at (20, 5) sampled at u = 1,
        // v = 1 gives (21, 6).
        const F3& o = prims[fragment.get_primitive_id()].origin;
        uvw = RUzuzVec3<double>(o.x + fragment.get_u(), o.y + fragment.get_v(), 0.0);
    }
    bool is_primitive_uv_mapped(const unsigned int& p, const unsigned int&) const override { return prims[p].mapped; }
    bool is_primitive_edge_visible(const unsigned int& p, const unsigned int& e) const override
    {
        // With visible_edges = 1, edge 0 gives 1 and edge 1 gives (1 >> 1) & 1 = 0.
        return (prims[p].visible_edges >> e) & 1u;
    }
    void compute_fragment_sample(const CtxEval&, const GeometryFragment&, GeometrySample&) const override {}
    using GeometryObject::intersect_primitive;
    void intersect_primitive(const CtxEval&, const unsigned int&, GeometryRaytraceCtx&) const override {}

    std::vector<Prim> prims;
    std::vector<F3> values;
    std::vector<unsigned> index_array;  // the indices handed out; all corners' when empty
    std::vector<CoreString> uv_names{CoreString("uv")};
    bool indexed = true;
    // Mutable because the const get_uv_map_data() appends to it; its size tells how many times the
    // geometry was asked for its uvs.
    mutable std::vector<unsigned> asked_maps;

private:
    CoreString m_group_name{"default"};
    mutable CoreBasicArray<CoreString> m_group_names;
};

// A geometry module with a given number of shading groups.
class UvModule : public ModuleGeometry {
public:
    // The count comes from the test and not from the primitives, so a primitive's group can lie
    // beyond it.
    unsigned int get_shading_group_count() const override { return groups; }
    unsigned groups = 1;
};

// The application stops its evaluation when told to.
class StopApp : public OfTestApp {
public:
    bool must_stop_evaluation() const override { return stop.load(); }
    // Atomic, so that a thread other than the one that sets it may poll it.
    std::atomic<bool> stop{false};
};

struct UvScene {
    UvScene()
    {
        // The tables are filled before they are handed to the classes below, and add() relies on
        // create_module to get a UvModule from a new object.
        geometry_table.create_module = &ModuleObjectCallbacks::create_module_of<UvModule>;
        geometry_table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        texture_table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleTexture>;
        texture_table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        app.get_factory().get_classes().add("UvGeometry", "", 0)->set_callbacks(geometry_table);
        app.get_factory().get_classes().add("UvTexture", "", 0)->set_callbacks(texture_table);
    }
    // A destructor's body runs before the members are destroyed, so the objects go while the
    // application and the destroy_module callbacks still exist.
    ~UvScene() { app.get_factory().remove_all_objects(); }

    // The geometry stays owned by the test, which may go on changing its fields until build()
    // loads them. The running count keeps the object names distinct.
    OfObject* add(UvGeometry* geometry, const unsigned& groups = 1)
    {
        const std::string name = "object" + std::to_string(count++);
        OfObject* object = app.get_factory().add_object(name.c_str(), "UvGeometry");
        UvModule* module = dynamic_cast<UvModule*>(object->get_module());
        module->set_geometry(geometry);
        module->groups = groups;
        set.add(object);
        return object;
    }
    const ModuleGeometry* module_of(OfObject* object) { return dynamic_cast<const ModuleGeometry*>(object->get_module()); }
    // update() has to come first: it hands over the set and the choice of map and leaves the tree
    // dirty, and build() then does the loading. By default the first map is taken and the name is
    // empty.
    void build(const bool& use_first = true, const CoreString& name = CoreString())
    {
        tree.update(app, set, use_first, name);
        tree.build();
    }
    // Copies the record's edges into a std::vector, so that a test can compare the whole list,
    // order included, in one expectation.
    std::vector<uint64_t> edges(const unsigned& record) const
    {
        const CoreArray<uint64_t>& e = tree.get_data()[record].get_edges();
        return std::vector<uint64_t>(e.begin(), e.end());
    }

    // The tables outlive the classes that hold them.
    ModuleObjectCallbacks geometry_table, texture_table;
    StopApp app;
    CoreSet<OfObject*> set;
    GasUvTree tree;
    unsigned count = 0;
};

// The order of the ends matters here: e(3, 0) and e(0, 3) are different expectations, although the
// record treats both directions as the same edge when it drops duplicates.
uint64_t e(const unsigned& a, const unsigned& b) { return GeometryUvMapData::make_edge(a, b); }

// Two unit quads side by side in uv, sharing the values 1 and 2, wound
// against each other.
UvGeometry two_quads()
{
    UvGeometry g;
    g.values = {F3(0, 0, 0), F3(1, 0, 0), F3(1, 1, 0), F3(0, 1, 0), F3(2, 0, 0), F3(2, 1, 0)};
    g.prims.resize(2);
    // This quad runs 1 -> 2 and the next one closes with 2 -> 1. The eight corners therefore give
    // eight directed edges but seven distinct ones, the 7 that the leaf counts below rely on.
    g.prims[0].uv = {0, 1, 2, 3};
    g.prims[1].uv = {1, 4, 5, 2};
    return g;
}

// A coverage query for points with radii; rays along w from w = 0.
struct UvQuery {
    // The default tfar of 1e308 puts practically no limit on the ray; a small one lets a test
    // place a hit beyond its end.
    UvQuery(Scene& scene, const std::vector<std::pair<D3, double>>& points, const double& tfar = 1e308)
        : batch(scene, rays_of(points), true)
    {
        for (unsigned i = 0; i < points.size(); ++i) {
            // The first argument is the coverage radius at the ray's start, and the second, zero,
            // keeps it from growing along the ray.
            batch.world[i].set_spot_size(points[i].second, 0.0);
            batch.tfar[i] = tfar;
        }
        // The map is initialised from the tfar values, so this has to follow the loop that sets
        // them.
        batch.map.init(batch.count, batch.tfar.data());
    }
    static std::vector<Ray> rays_of(const std::vector<std::pair<D3, double>>& points)
    {
        std::vector<Ray> rays;
        for (const auto& p : points) rays.push_back(Ray{p.first, D3(0, 0, 1)});
        return rays;
    }
    // Returns the coverage: 1 when no edge is near, falling to 0 on an edge. Whether a hit was
    // recorded is a separate answer, read with hit().
    float run(const GasUvTree& tree, Scene& scene) { return tree.ray_hit(scene.worker(), scene.shader(), batch.ctx()); }
    bool hit(const unsigned& i) const { return batch.flags[i] & GeometryRaytraceData::FLAG_HIT; }
    Batch batch;
};

}  // namespace

// One bar is made per build, even for no geometry, and its label uses the singular for exactly
// one.
TEST(GasUvTree, TheProgressLabelCountsTheGeometriesAndAnEmptySetBuildsEmpty)
{
    struct Case {
        unsigned objects;
        const char* label;
    } cases[] = {{0, "Building UV maps acceleration structure for 0 geometries"},
                 {1, "Building UV maps acceleration structure for 1 geometry"},
                 {2, "Building UV maps acceleration structure for 2 geometries"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objects);
        UvScene scene;
        UvGeometry g1 = two_quads(), g2 = two_quads();
        if (c.objects > 0) scene.add(&g1);
        if (c.objects > 1) scene.add(&g2);
        // A tree that was never built counts as dirty, and a build of an empty set still clears
        // that.
        EXPECT_TRUE(scene.tree.is_dirty());
        scene.build();
        EXPECT_FALSE(scene.tree.is_dirty());
        // Only a released bar goes to the history.
        scene.app.flush_progress_bars();
        ASSERT_EQ(scene.app.get_old_progress_bars_count(), 1u);
        EXPECT_EQ(scene.app.get_old_progress_bar_text(0), CoreString(c.label));
        EXPECT_EQ(scene.tree.is_empty(), c.objects == 0);
        EXPECT_EQ(scene.tree.get_data().get_count(), c.objects);
        EXPECT_EQ(scene.tree.get_leaves().get_count(), 7u * c.objects);
    }
}

// Covers how a map is chosen: use_first wins over any name, an empty name acts like the first map,
// and an unknown name matches nothing. A geometry without maps and an object whose module is no
// geometry give no record.
TEST(GasUvTree, TheMapIsTheFirstOrTheNamedOneAndObjectsWithoutItAreLeftOut)
{
    UvScene scene;
    UvGeometry named = two_quads(), other = two_quads(), none = two_quads();
    named.uv_names = {CoreString("uv"), CoreString("paint")};
    none.uv_names.clear();
    scene.add(&named);
    scene.add(&other);
    scene.add(&none);
    OfObject* texture = scene.app.get_factory().add_object("texture", "UvTexture");
    scene.set.add(texture);
    struct Case {
        bool use_first;
        const char* name;
        unsigned records;
        // Checked only where records exist, so the 0 in the "unknown" row is just a filler.
        unsigned named_map;
    } cases[] = {{true, "paint", 2, 0}, {false, "paint", 1, 1}, {false, "unknown", 0, 0}, {false, "", 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same tree is updated again for each row, so leftovers of the previous row's records
        // would show up in the counts.
        scene.build(c.use_first, CoreString(c.name));
        EXPECT_FALSE(scene.tree.is_dirty());
        ASSERT_EQ(scene.tree.get_data().get_count(), c.records);
        if (c.records) {
            EXPECT_EQ(scene.tree.get_data()[0].get_uv_map_index(), c.named_map);
        }
        scene.app.flush_progress_bars();
    }
}

TEST(GasUvTree, AnEdgeBothQuadsShareGivesOneLeafInFirstValueOrder)
{
    UvScene scene;
    UvGeometry g = two_quads();
    scene.add(&g);
    scene.build();
    ASSERT_EQ(scene.tree.get_data().get_count(), 1u);
    // Edges are grouped by their first value, and within a group the one met last comes first: 1
    // -> 4 from the second quad precedes 1 -> 2 from the first. The second quad's 2 -> 1 is
    // missing because 1 -> 2 is already there, and the direction met first is kept.
    EXPECT_EQ(scene.edges(0), (std::vector<uint64_t>{e(0, 1), e(1, 4), e(1, 2), e(2, 3), e(3, 0), e(4, 5), e(5, 2)}));
    EXPECT_EQ(scene.tree.get_leaf_count(), 7u);
    // Box of leaf 1 (edge 1 -> 4).
    CoreVector<RUzuzBbox3<float>> boxes;
    scene.tree.get_data()[0].get_bboxes(boxes);
    // The box is flat, with no height in y or w: a record's boxes hold the bare edge, without any
    // query radius.
    EXPECT_EQ(boxes[1].min, F3(1, 0, 0));
    EXPECT_EQ(boxes[1].max, F3(2, 0, 0));
}

// Puts a record that comes out empty on either side of a full one: the first has no visible edge,
// the last has its only group hidden in the module.
TEST(GasUvTree, EmptyRecordsAreDroppedAndTheOthersKeepTheirOrder)
{
    UvScene scene;
    UvGeometry hidden_edges = two_quads(), middle = two_quads(), hidden_group = two_quads();
    for (auto& p : hidden_edges.prims) p.visible_edges = 0;
    for (auto& p : hidden_group.prims) p.group = 0;
    scene.add(&hidden_edges);
    OfObject* kept = scene.add(&middle);
    OfObject* last = scene.add(&hidden_group);
    dynamic_cast<UvModule*>(last->get_module())->set_shading_group_visibility(0, false);
    scene.build();
    ASSERT_EQ(scene.tree.get_data().get_count(), 1u);
    EXPECT_EQ(scene.tree.get_data()[0].get_geometry(), scene.module_of(kept));
    EXPECT_EQ(scene.tree.get_leaves().get_count(), 7u);
    // The edge's index sits in the high 32 bits; the low 32 bits are 0, the index of the one
    // record left. Leaf 3 is thus 3 << 32.
    for (unsigned i = 0; i < 7; ++i) EXPECT_EQ(scene.tree.get_leaves()[i], uint64_t(i) << 32) << i;
}

// Malformed input drops what it touches and leaves the rest. With four values, index 9 removes 1
// -> 9 and 9 -> 2, while that triangle's 2 -> 1 merely repeats 1 -> 2. With five indices for two
// triangles the second one gives nothing at all, not even the edge 1 -> 3 whose two indices are
// present.
TEST(GasUvTree, IndicesOutsideTheValuesAShortIndexArrayAndUnknownGroupsGiveNoEdges)
{
    struct Case {
        const char* name;
        std::vector<std::vector<unsigned>> prims;
        // The module keeps its single group here, so group 4 is out of range and its primitive is
        // skipped.
        std::vector<unsigned> groups;
        std::vector<unsigned> index_array;  // all corners' when empty
        std::vector<uint64_t> edges;
    } cases[] = {
        {"an index beyond the values",
         {{0, 1, 2}, {1, 9, 2}, {2, 1, 3}},
         {0, 0, 0},
         {},
         {e(0, 1), e(1, 3), e(1, 2), e(2, 0), e(3, 2)}},
        {"the index array ends inside a primitive", {{0, 1, 2}, {1, 3, 2}}, {0, 0}, {0, 1, 2, 1, 3}, {e(0, 1), e(1, 2), e(2, 0)}},
        {"a group beyond the module's", {{0, 1, 2}, {1, 3, 2}}, {0, 4}, {}, {e(0, 1), e(1, 2), e(2, 0)}},
        {"two corners make no edge", {{0, 1}}, {0}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UvGeometry g;
        g.values = {F3(0, 0, 0), F3(1, 0, 0), F3(1, 1, 0), F3(0, 1, 0)};
        for (unsigned p = 0; p < c.prims.size(); ++p) {
            g.prims.push_back(UvGeometry::Prim());
            g.prims.back().uv = c.prims[p];
            g.prims.back().group = c.groups[p];
        }
        g.index_array = c.index_array;
        // Never loaded: it shows the state of a default record, empty and with an all-ones map
        // index.
        const GeometryUvMapData data;
        UvScene scene;
        OfObject* object = scene.add(&g);
        // The record is made and loaded directly, without the tree, so that its edges can be seen
        // even when there are none; the tree would drop such a record.
        GeometryUvMapData record(scene.module_of(object), 0);
        record.load();
        const CoreArray<uint64_t>& edges = record.get_edges();
        EXPECT_EQ(std::vector<uint64_t>(edges.begin(), edges.end()), c.edges);
        // The memory is that of the two arrays plus a fixed 48 bytes for the record.
        EXPECT_EQ(record.get_memory_size(),
                  record.get_values().get_memory_size() + record.get_edges().get_memory_size() + 48);
        EXPECT_TRUE(data.is_empty());
        EXPECT_EQ(data.get_uv_map_index(), 0xFFFFFFFFu);
    }
}

// Covers the path taken when get_uv_map_data() returns false. Values are then made per corner and
// not shared between primitives.
TEST(GasUvTree, WithoutIndicesTheUvsOfTrianglesAndQuadsAreSampledAtTheirCorners)
{
    UvScene scene;
    UvGeometry g;
    g.indexed = false;
    g.prims.resize(4);
    // Just the size counts here; the zeros are never handed out as indices, because the map is not
    // indexed.
    g.prims[0].uv.assign(3, 0);  // a triangle at (10, 0)
    g.prims[0].origin = F3(10, 0, 0);
    g.prims[1].uv.assign(5, 0);  // a pentagon: no sampled uvs
    g.prims[2].uv.assign(4, 0);  // an unmapped quad
    g.prims[2].mapped = false;
    g.prims[3].uv.assign(4, 0);  // a quad at (20, 5)
    g.prims[3].origin = F3(20, 5, 0);
    OfObject* object = scene.add(&g);
    GeometryUvMapData record(scene.module_of(object), 0);
    record.load();
    const CoreArray<F3>& v = record.get_values();
    // Three values for the triangle and four for the quad. The pentagon and the unmapped quad add
    // none, so the quad at (20, 5) starts at index 3 and not at 12.
    ASSERT_EQ(v.get_count(), 7u);
    // The triangle is sampled at uv (0,0), (1,0), (0,1) and the quad at (0,0), (1,0), (1,1),
    // (0,1), each offset by its origin.
    EXPECT_EQ(std::vector<F3>(v.begin(), v.end()),
              (std::vector<F3>{F3(10, 0, 0), F3(11, 0, 0), F3(10, 1, 0), F3(20, 5, 0), F3(21, 5, 0), F3(21, 6, 0),
                               F3(20, 6, 0)}));
    const CoreArray<uint64_t>& edges = record.get_edges();
    EXPECT_EQ(std::vector<uint64_t>(edges.begin(), edges.end()),
              (std::vector<uint64_t>{e(0, 1), e(1, 2), e(2, 0), e(3, 4), e(4, 5), e(5, 6), e(6, 3)}));

    // No triangle or quad is mapped: no values are made, no edges.
    UvGeometry unmapped = g;
    for (auto& p : unmapped.prims) p.mapped = false;
    OfObject* second = scene.add(&unmapped);
    GeometryUvMapData none(scene.module_of(second), 0);
    none.load();
    EXPECT_TRUE(none.is_empty());
}

// An edge's share is min(1, distance / radius), with the distance taken to the endless line
// through the edge, and it applies only while the point lies in the edge's box grown by the
// radius.
TEST(GasUvTree, CoverageFallsTowardsEdgesAndAPointOnOneIsAHit)
{
    // A horizontal edge (0,0)-(1,0), a vertical one (2,0)-(2,1) and a
    // diagonal (3,0)-(4,1).
    UvScene scene;
    UvGeometry g;
    g.values = {F3(0, 0, 0), F3(1, 0, 0), F3(1, -5, 0), F3(2, 0, 0), F3(2, 1, 0), F3(2, 5, 0),
                F3(3, 0, 0), F3(4, 1, 0), F3(4, 9, 0)};
    for (unsigned k = 0; k < 3; ++k) {
        g.prims.push_back(UvGeometry::Prim());
        // The third corner is there because two corners make no edge; the mask below hides the two
        // edges that lead to it.
        g.prims.back().uv = {3 * k, 3 * k + 1, 3 * k + 2};
        g.prims.back().visible_edges = 1;  // the first edge only
    }
    scene.add(&g);
    Scene shading;
    {
        // The point lies right on an edge, yet a tree that was not built yet answers full coverage
        // and records nothing.
        UvQuery dirty(shading, {{D3(0.5, 0, 0), 0.1}});
        EXPECT_EQ(dirty.run(scene.tree, shading), 1.0f);
        EXPECT_FALSE(dirty.hit(0));
    }
    scene.build();
    ASSERT_EQ(scene.tree.get_leaves().get_count(), 3u);
    struct Case {
        const char* name;
        D3 point;
        double radius;
        double tfar;
        // Worked from the radius: 0.05 / 0.1 = 0.5, and 2.03 is 0.03 from the vertical edge, so
        // 0.03 / 0.1 = 0.3. The point at x = 1.2 is on the edge's line but beyond 1 + 0.1, where
        // the grown box ends, so it stays at 1.
        float coverage;
        // Coverage and hit can differ: a touch is placed at t = 1.0, so with tfar = 0.5 the
        // coverage still drops to 0 but no hit is recorded.
        bool hit;
    } cases[] = {
        {"away from every edge", D3(0.5, 0.5, 0), 0.1, 1e308, 1.0f, false},
        {"half the radius from the line", D3(0.5, 0.05, 0), 0.1, 1e308, 0.5f, false},
        {"on the edge", D3(0.5, 0, 0), 0.1, 1e308, 0.0f, true},
        {"on the edge, 1.0 beyond the ray", D3(0.5, 0, 0), 0.1, 0.5, 0.0f, false},
        {"near the vertical edge", D3(2.03, 0.5, 0), 0.1, 1e308, 0.3f, false},
        {"past the end of the edge's box", D3(1.2, 0.0, 0), 0.1, 1e308, 1.0f, false},
        {"no radius, on the diagonal", D3(3.5, 0.5, 0), 0.0, 1e308, 0.0f, true},
        {"no radius, off the diagonal", D3(3.5, 0.4, 0), 0.0, 1e308, 1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UvQuery query(shading, {{c.point, c.radius}}, c.tfar);
        EXPECT_NEAR(query.run(scene.tree, shading), c.coverage, 1e-5f);
        EXPECT_EQ(query.hit(0), c.hit);
        if (c.hit) {
            ASSERT_NE(query.batch.map.get_path(0).m_first, nullptr);
            // The t is 1.0 for a touch, although both the ray's start and the edges lie at w = 0.
            EXPECT_EQ(query.batch.map.get_path(0).m_first->m_t, 1.0);
        }
    }
    // A copy answers the same; a copy of a dirty tree is dirty.
    const GasUvTree copy(scene.tree);
    UvQuery again(shading, {{D3(0.5, 0.05, 0), 0.1}});
    EXPECT_NEAR(again.run(copy, shading), 0.5f, 1e-5f);
    GasUvTree assigned;
    assigned = copy;
    EXPECT_EQ(assigned.get_leaves().get_count(), 3u);
    // Passes the tree its own set. An update that emptied its set before reading the argument
    // would end up with no geometry, which the last expectation would show.
    scene.tree.update(scene.app, *scene.tree.get_geometries(), true, CoreString());
    EXPECT_TRUE(GasUvTree(scene.tree).is_dirty());
    EXPECT_EQ(scene.tree.get_geometries()->get_count(), 1u) << "updating with its own set";
}

TEST(GasUvTree, AQueryAfterAHitOnTheSameContextCountsEachEdgeOnce)
{
    // One edge (0,0)-(1,0). The hit leaves its leaf cached on the shading
    // context; the next query must not multiply that edge's share twice.
    UvScene scene;
    UvGeometry g;
    g.values = {F3(0, 0, 0), F3(1, 0, 0), F3(1, -5, 0)};
    g.prims.push_back(UvGeometry::Prim());
    g.prims.back().uv = {0, 1, 2};
    g.prims.back().visible_edges = 1;
    scene.add(&g);
    scene.build();
    ASSERT_EQ(scene.tree.get_leaves().get_count(), 1u);
    Scene shading;
    // Each call makes a new batch but reuses the shading context, so whatever a query caches there
    // is still present in the next one.
    const auto coverage = [&](const D3& point, const double& spot) {
        UvQuery query(shading, {{point, spot}});
        return query.run(scene.tree, shading);
    };
    // 0.25 / 0.5 = 0.5. Multiplying the edge's share in twice would give 0.25, far outside the
    // tolerance.
    EXPECT_NEAR(coverage(D3(0.5, 0.25, 0), 0.5), 0.5f, 1e-6f);
    EXPECT_EQ(coverage(D3(0.5, 0, 0), 0.1), 0.0f);
    EXPECT_NEAR(coverage(D3(0.5, 0.25, 0), 0.5), 0.5f, 1e-6f) << "right after the hit";
    // Asked once more, to show that the value also holds when the query before it was not a hit.
    EXPECT_NEAR(coverage(D3(0.5, 0.25, 0), 0.5), 0.5f, 1e-6f);
}

TEST(GasUvTree, CoverageIsTheProductOverEveryEdgeNearThePoint)
{
    // Random triangles in a 10 x 10 uv square; away from hits the tree's
    // coverage is the product over all edges whose grown box holds the point.
    UvScene scene;
    UvGeometry g;
    // The fixed seed makes the triangles and points repeat from run to run.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> where(0.0f, 10.0f), step(-0.6f, 0.6f);
    for (unsigned p = 0; p < 400; ++p) {
        const F3 a(where(rng), where(rng), 0);
        const unsigned first = unsigned(g.values.size());
        g.values.push_back(a);
        g.values.push_back(a + F3(step(rng), step(rng), 0));
        g.values.push_back(a + F3(step(rng), step(rng), 0));
        g.prims.push_back(UvGeometry::Prim());
        // Each triangle has three values of its own, so no edge is dropped as a duplicate and
        // overlapping edges each add their factor.
        g.prims.back().uv = {first, first + 1, first + 2};
    }
    scene.add(&g);
    scene.build();
    const GeometryUvMapData& record = scene.tree.get_data()[0];
    Scene shading;
    std::uniform_real_distribution<double> radius(0.01, 0.3);
    unsigned checked = 0, touched = 0;
    for (unsigned q = 0; q < 500; ++q) {
        const float x = where(rng), y = where(rng);
        const double s = radius(rng);
        float expected = 1.0f;
        // The reference goes through every edge without a tree, so an edge that the traversal
        // misses or counts twice shows up as a difference.
        for (const uint64_t edge : record.get_edges()) {
            const F3& a = record.get_values()[GeometryUvMapData::first_of(edge)];
            const F3& b = record.get_values()[GeometryUvMapData::second_of(edge)];
            const float sf = float(s);
            // The box test has to come before the distance: the line has no ends, so without it a
            // far edge would count wherever its extension passes near the point.
            if (x < std::min(a.x, b.x) - sf || x > std::max(a.x, b.x) + sf || y < std::min(a.y, b.y) - sf ||
                y > std::max(a.y, b.y) + sf)
                continue;
            const double dx = double(a.x) - b.x, dy = double(b.y) - a.y;
            // For the edge (3,0)-(4,1) and the point (3.5, 0.4), dx = -1 and dy = 1, so |3.5 - 0.4
            // - 3| / sqrt(2) is about 0.071. The branch for equal x also covers two equal ends,
            // where the formula would divide by zero.
            const double d = a.x == b.x ? std::fabs(x - a.x)
                                        : std::fabs(dy * x + dx * y - (dx * a.y + dy * a.x)) / std::sqrt(dx * dx + dy * dy);
            expected *= float(std::min(1.0, d / s));
        }
        UvQuery query(shading, {{D3(x, y, 0), s}});
        const float coverage = query.run(scene.tree, shading);
        // From 1/255 down the query counts as a hit, and its coverage is only held to that bound,
        // not compared with the product.
        if (expected > 1.0f / 255.0f) {
            EXPECT_NEAR(coverage, expected, 1e-4f) << x << " " << y << " " << s;
            EXPECT_FALSE(query.hit(0));
            ++checked;
            touched += expected < 1.0f;
        } else {
            EXPECT_LE(coverage, 1.0f / 255.0f);
            EXPECT_TRUE(query.hit(0));
        }
    }
    // Guards against a run that proves little: enough points must have been compared, and enough
    // of those must have had an edge nearby.
    EXPECT_GT(checked, 100u);
    EXPECT_GT(touched, 50u);
}

TEST(GasUvTree, AStopWhileLoadingKeepsTheTreeDirtyAndEmptyAndReleasesTheBar)
{
    for (const unsigned objects : {1u, 3u}) {
        SCOPED_TRACE(objects);
        UvScene scene;
        UvGeometry g1 = two_quads(), g2 = two_quads(), g3 = two_quads();
        UvGeometry* all[3] = {&g1, &g2, &g3};
        for (unsigned k = 0; k < objects; ++k) scene.add(all[k]);
        // A full build comes first, so the emptiness checked later shows that the stopped build
        // also dropped the old records.
        scene.build();
        ASSERT_FALSE(scene.tree.is_empty());
        scene.app.flush_progress_bars();
        scene.app.stop.store(true);
        scene.build();
        EXPECT_TRUE(scene.tree.is_dirty());
        EXPECT_TRUE(scene.tree.is_empty());
        scene.app.flush_progress_bars();
        // One bar from the full build and one from the stopped build.
        EXPECT_EQ(scene.app.get_old_progress_bars_count(), 2u) << "the bar is released";
        Scene shading;
        UvQuery query(shading, {{D3(0.5, 0, 0), 0.1}});
        EXPECT_EQ(query.run(scene.tree, shading), 1.0f);
        if (objects > 1) {
            // The first build accounts for the one request; a load after the stop would make it
            // two.
            EXPECT_LE(g2.asked_maps.size(), 1u) << "no record loaded after the stop";
        }
    }
}

TEST(GasUvTree, MemoryCountsTheRecordsAndLeavesButNotTheNodes)
{
    UvScene scene;
    UvGeometry g = two_quads();
    scene.add(&g);
    scene.build();
    // A fixed 248 bytes, the two arrays, and below that what each record holds outside the array.
    // The tree's nodes are left out of the sum.
    uint64_t expected = 248 + scene.tree.get_data().get_memory_size() + scene.tree.get_leaves().get_memory_size();
    for (const GeometryUvMapData& record : scene.tree.get_data()) expected += record.get_memory_size();
    EXPECT_EQ(scene.tree.get_memory_size(), expected);
}
