// The module library's helpers over the geometry queries: the shading
// record of a group, the matte test of an instance path, the wireframe and
// clip-map filters on hits made by hand, and the particle cloud geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "qd_evalctx/ctx_shader.h"
#include "qd_modules/module_material.h"
#include "qd_modules_helpers/ctx_helpers.h"
#include "qd_modules_helpers/particle_cloud.h"

namespace {

// A default-constructed evaluation context, passed wherever a filter or predicate asks for one;
// the predicates written in this file ignore it.
const CtxEval NO_EVAL;

// A geometry of one triangle and one quad.
class TriangleAndQuad : public GeometryObject {
public:
    GeometryObject* get_copy() const override { return new TriangleAndQuad(); }
    RUzuzBbox3<double> get_bbox() const override { return RUzuzBbox3<double>(); }
    const CoreBasicArray<CoreString>& get_shading_group_names() const override
    {
        // A function-local static, because the method returns a reference and a local array would
        // be gone by the time the caller read it.
        static const CoreBasicArray<CoreString> s_none;
        return s_none;
    }
    unsigned int get_primitive_count() const override { return 2; }
    // Index 0 is the triangle and any other index answers 4. That includes index 9 in the
    // wireframe table, which lies beyond the count of 2.
    unsigned int get_primitive_edge_count(const unsigned int& primitive) const override { return primitive == 0 ? 3 : 4; }
    void compute_primitive_bbox(const CtxEval&, const unsigned int&, RUzuzBbox3<double>&) const override {}
    unsigned int get_primitive_shading_group_index(const unsigned int&) const override { return 0; }
    void compute_fragment_sample(const CtxEval&, const GeometryFragment&, GeometrySample&) const override {}
    void intersect_primitive(const CtxEval&, const unsigned int&, GeometryRaytraceCtx&) const override {}
    using GeometryObject::intersect_primitive;
};

// Makes a hit without tracing a ray. The geometry may be null, as the clip-map test and one
// wireframe row need. The opacity starts at 1, so a filter that scales it or leaves it alone can
// be told apart by reading it afterwards.
GeometryIntersection hit(const GeometryObject* geometry, const unsigned int& primitive, const double& u, const double& v)
{
    GeometryIntersection record;
    GeometrySampleDescriptor sample;
    sample.primitive_id = primitive;
    sample.u = u;
    sample.v = v;
    record.set_sample_desc(sample);
    record.set_geometry(geometry, nullptr);
    record.m_shading_opacity = 1.0f;
    return record;
}

TEST(CtxHelpers, GetShadingFindsTheRecordOfTheSourcesGroup)
{
    ModuleMaterial red, blue;
    ShadingGroupLinks records[2];
    records[0].material = &red;
    records[0].flags = 3;
    records[1].material = &blue;
    SceneObjectShading shading;
    // The records go to object index 2 while nothing was set for 0 and 1. The object count
    // therefore becomes 3, and the lower objects exist with zero groups.
    shading.set_object_links(2, records, 2);
    EXPECT_EQ(shading.get_object_count(), 3u);
    EXPECT_EQ(shading.get_group_count(0), 0u);
    EXPECT_EQ(shading.get_group_count(2), 2u);

    // The failing rows cover each way a lookup can miss: group too high, object without records,
    // object too high, and no shading at all.
    struct Case {
        const char* name;
        const SceneObjectShading* shading;
        unsigned int object, group;
        bool found;
        ModuleMaterial* material;
    } cases[] = {
        {"group 0", &shading, 2, 0, true, &red},
        {"group 1", &shading, 2, 1, true, &blue},
        {"a group beyond the records", &shading, 2, 2, false, nullptr},
        {"an object without records", &shading, 1, 0, false, nullptr},
        {"an object beyond the records", &shading, 7, 0, false, nullptr},
        {"no shading", nullptr, 2, 0, false, nullptr},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        GeometrySourceEntry source;
        source.index = row.object;
        ShadingGroupLinks links;
        // Only the address of this integer is used, as a pointer that equals neither the default
        // nor anything in the records. It shows whether the lookup wrote to the links or left them
        // alone.
        int marker = 0;
        links.shading_variables = reinterpret_cast<const ShadingVariablesCtx*>(&marker);
        EXPECT_EQ(CtxHelpers::get_shading(row.shading, source, row.group, links), row.found);
        if (row.found) {
            EXPECT_EQ(links.material, row.material);
            // Only record 0 was given flags, so group 1 must bring back the default 0.
            EXPECT_EQ(links.flags, row.group == 0 ? 3u : 0u);
            EXPECT_EQ(links.clip_map, ShadingGroupLinks::clip_map_empty);
            // The record never had shading variables, so a successful lookup has to replace the
            // marker with the empty value. The whole record is copied over, not just its filled
            // fields.
            EXPECT_EQ(links.shading_variables, ShadingGroupLinks::shading_variables_empty);
        } else {
            // Unchanged.
            EXPECT_EQ(links.material, ShadingGroupLinks::material_empty);
            EXPECT_EQ(links.shading_variables, reinterpret_cast<const ShadingVariablesCtx*>(&marker));
        }
    }
    // Records replace what an object had.
    shading.set_object_links(2, records + 1, 1);
    // The count falls from 2 to 1, and the former second record is now group 0. Setting links does
    // not append to or merge with the earlier ones.
    EXPECT_EQ(shading.get_group_count(2), 1u);
    EXPECT_EQ(shading.get_links(2, 0)->material, &blue);
}

TEST(CtxHelpers, AnInstancePathIsMatteWhenAnyOfItsObjectsIs)
{
    ModuleSceneObject outer, inner;
    GeometryObjectDescriptor path;
    GeometryRaytraceData data;
    // A path without entries has no matte object, so the answer is false.
    EXPECT_FALSE(CtxHelpers::is_matte_object(data.get_ctx(), path));
    // Three entries with a gap in the middle: the search must step over the null object and still
    // reach entry 2.
    path.scene_objects.set_count(3);  // entry 1 stays without object
    path.scene_objects[0].object = &outer;
    path.scene_objects[2].object = &inner;
    EXPECT_FALSE(CtxHelpers::is_matte_object(data.get_ctx(), path));
    inner.set_matte(true);
    EXPECT_TRUE(CtxHelpers::is_matte_object(data.get_ctx(), path));
    // Clearing the inner flag before setting the outer one makes the last check depend on entry 0
    // alone, so both ends of the path are tried separately.
    inner.set_matte(false);
    outer.set_matte(true);
    EXPECT_TRUE(CtxHelpers::is_matte_object(data.get_ctx(), path));
}

TEST(CtxHelpers, TheWireframeFilterKeepsTheEdgeBandOfEachPrimitive)
{
    const TriangleAndQuad geometry;
    const ParticleCloud no_primitives;
    GeometryRaytraceData data;
    CtxHelpers::WireframeFilterData wire;  // band 0.8: within 0.1 of an edge
    wire.m_nearest = true;
    struct Case {
        const char* name;
        const GeometryObject* geometry;
        unsigned int primitive;
        double u, v;
        bool kept;
    } cases[] = {
        {"quad, near u = 0", &geometry, 1, 0.05, 0.5, true},
        {"quad, near v = 1", &geometry, 1, 0.5, 0.95, true},
        {"quad, near u = 1", &geometry, 1, 0.92, 0.5, true},
        {"quad, the middle", &geometry, 1, 0.5, 0.5, false},
        {"quad, across the triangle's long edge", &geometry, 1, 0.45, 0.5, false},
        {"triangle, near its long edge", &geometry, 0, 0.45, 0.5, true},
        {"triangle, near v = 0", &geometry, 0, 0.5, 0.02, true},
        {"triangle, the middle", &geometry, 0, 0.3, 0.3, false},
        {"triangle, on the band's inner bound", &geometry, 0, 0.1, 0.5, false},
        {"a primitive beyond the geometry: as a quad", &geometry, 9, 0.45, 0.5, false},
        {"no primitives: as a quad", &no_primitives, 0, 0.5, 0.98, true},
        {"no geometry: as a quad", nullptr, 0, 0.45, 0.5, false},
        {"a NaN parameter", &geometry, 1, NAN, 0.01, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh record for each row, since the filter may write to the opacity.
        GeometryIntersection record = hit(row.geometry, row.primitive, row.u, row.v);
        EXPECT_EQ(CtxHelpers::filter_wireframes_callback(NO_EVAL, data.get_ctx(), 0, record, wire), row.kept);
        EXPECT_EQ(record.m_shading_opacity, 1.0f);  // a nearest query keeps the opacity
    }
    // All hits: the wires show through by the filter's opacity.
    wire.m_nearest = false;
    // With u = 0.02 the hit lies inside the band, so it is kept. Its opacity goes from 1 to 0.5,
    // which is the filter's default opacity at work.
    GeometryIntersection record = hit(&geometry, 1, 0.02, 0.5);
    EXPECT_TRUE(CtxHelpers::filter_wireframes_callback(NO_EVAL, data.get_ctx(), 0, record, wire));
    EXPECT_EQ(record.m_shading_opacity, 0.5f);
    // A wider band, through the context's filter stack.
    wire.m_band = 0.2f;
    data.get_ctx().push_intersection_filter(&CtxHelpers::filter_wireframes_callback, wire);
    // The stack is searched by the callback's address, so the same function pointer has to be used
    // for the push and the question.
    EXPECT_TRUE(data.get_ctx().has_intersection_filter(&CtxHelpers::filter_wireframes_callback));
    GeometryIntersection wide = hit(&geometry, 1, 0.35, 0.5);
    EXPECT_TRUE(data.get_ctx().apply_intersection_filters(NO_EVAL, 0, wide));
    GeometryIntersection centre = hit(&geometry, 1, 0.5, 0.5);
    EXPECT_FALSE(data.get_ctx().apply_intersection_filters(NO_EVAL, 0, centre));
    data.get_ctx().pop_intersection_filter();
}

// What the predicate records about its calls: how often it was asked, and the index of the last
// ray.
struct Seen {
    unsigned int calls = 0;
    unsigned int ray = 0;
};
// The clip map's predicate. The untyped pointer must be the clip map's data, here a Seen, as the
// cast does not check it. True keeps the hit, and u = 0.5 itself is refused.
bool keep_left_half(const CtxEval&, const GeometryRaytraceCtx&, const unsigned int& ray, const GeometryIntersection& hit,
                    void* data)
{
    Seen& seen = *static_cast<Seen*>(data);
    ++seen.calls;
    seen.ray = ray;
    return hit.get_u() < 0.5;
}

TEST(CtxHelpers, TheClipMapFilterAsksTheClipMapsPredicate)
{
    GeometryRaytraceData data;
    Seen seen;
    ShadingGroupLinks::ClipMap clip_map;
    clip_map.predicate = &keep_left_half;
    clip_map.data = &seen;
    CtxHelpers::ClipMapFilterData filter;
    filter.m_clip_map = &clip_map;
    GeometryIntersection left = hit(nullptr, 0, 0.25, 0.5);
    GeometryIntersection right = hit(nullptr, 0, 0.75, 0.5);
    // Rays 4 and 5 are distinct, so the recorded index shows that the filter passes on the ray it
    // was given.
    EXPECT_TRUE(CtxHelpers::filter_clip_map_callback(NO_EVAL, data.get_ctx(), 4, left, filter));
    EXPECT_FALSE(CtxHelpers::filter_clip_map_callback(NO_EVAL, data.get_ctx(), 5, right, filter));
    EXPECT_EQ(seen.calls, 2u);
    EXPECT_EQ(seen.ray, 5u);
    // Nothing to ask: every hit stays.
    for (const ShadingGroupLinks::ClipMap* none : {static_cast<const ShadingGroupLinks::ClipMap*>(nullptr),
                                                   ShadingGroupLinks::clip_map_empty}) {
        filter.m_clip_map = none;
        // The right-hand hit is the one the predicate refuses, so true here means the predicate
        // was not consulted.
        EXPECT_TRUE(CtxHelpers::filter_clip_map_callback(NO_EVAL, data.get_ctx(), 0, right, filter));
    }
    clip_map.predicate = nullptr;
    filter.m_clip_map = &clip_map;
    EXPECT_TRUE(CtxHelpers::filter_clip_map_callback(NO_EVAL, data.get_ctx(), 0, right, filter));
    // Still 2 from the first two calls: none of the three cases without a usable predicate reached
    // it.
    EXPECT_EQ(seen.calls, 2u);
}

TEST(ParticleCloud, AGeometryOverThePointsOfACloud)
{
    const GeometryPointCloud::F3 positions[3] = {{1.0f, 2.0f, 3.0f}, {-1.0f, 0.5f, 4.0f}, {0.0f, 5.0f, -2.0f}};
    GeometryPointCloud cloud;
    // An assertion that stops the test, since everything below reads this cloud.
    ASSERT_TRUE(cloud.init(3, positions, nullptr, nullptr));
    const ParticleCloud particles(cloud);
    EXPECT_EQ(particles.get_vertex_count(), 3u);
    // Three vertices but no primitives: the points are reached through the point cloud, not as
    // faces.
    EXPECT_EQ(particles.get_primitive_count(), 0u);
    EXPECT_EQ(particles.get_shading_group_names().get_count(), 0u);
    EXPECT_FALSE(particles.is_animated());
    ASSERT_TRUE(particles.get_point_cloud());
    EXPECT_EQ(particles.get_point_cloud()->get_position(2).y, 5.0f);
    const RUzuzBbox3<double> box = particles.get_bbox();
    // The bounds are taken per axis, so the corner need not be a point of the cloud: x comes from
    // the second point, y from the second and z from the third.
    EXPECT_EQ(box.min, RUzuzVec3<double>(-1.0, 0.5, -2.0));
    EXPECT_EQ(box.max, RUzuzVec3<double>(1.0, 5.0, 4.0));

    // The copy belongs to the caller, so the unique_ptr frees it.
    std::unique_ptr<GeometryObject> copy(particles.get_copy());
    EXPECT_EQ(copy->get_vertex_count(), 3u);
    EXPECT_EQ(copy->get_point_cloud()->get_position(0).x, 1.0f);

    ParticleCloud empty;
    EXPECT_EQ(empty.get_vertex_count(), 0u);
    EXPECT_TRUE(empty.get_bbox().is_empty());
    EXPECT_TRUE(empty.set_point_cloud(cloud, nullptr));
    EXPECT_EQ(empty.get_vertex_count(), 3u);
}

TEST(CtxHelpers, TheSceneItemFilterKeepsObjectsOnAListedItemsPath)
{
    ModuleSceneObject outer, inner, other;
    GeometryFrustumData data;
    GeometryFrustumCtx& ctx = data.get_ctx();
    CtxHelpers::SceneItemFilterData items;
    items.m_items.insert(&inner);
    ctx.push_object_filter(&CtxHelpers::frustum_filter_scene_item_callback, items);
    EXPECT_FALSE(ctx.apply_object_filters(NO_EVAL));  // no descriptor: nothing known
    GeometryObjectDescriptor desc;
    // The context keeps a pointer to the descriptor, so the loop below only edits the descriptor
    // and does not set it again.
    ctx.m_object_desc = &desc;
    const struct {
        std::vector<ModuleSceneObject*> path;
        bool kept;
    } cases[] = {
        {{}, false},
        {{&outer}, false},
        {{&inner}, true},
        {{&outer, &inner}, true},   // an instance inside a listed item's instancer
        {{&inner, &other}, true},   // a listed instancer's content
        {{&outer, nullptr, &other}, false},
    };
    for (const auto& c : cases) {
        desc.scene_objects.set_count(static_cast<unsigned int>(c.path.size()));
        // Each entry is written, null ones included, so no object from the previous row stays in
        // the path.
        for (unsigned int i = 0; i < c.path.size(); ++i) desc.scene_objects[i].object = c.path[i];
        EXPECT_EQ(ctx.apply_object_filters(NO_EVAL), c.kept) << c.path.size();
    }
    // It chains after an earlier filter, which still decides first.
    struct Refuse : GeometryFrustumCtx::FilterData {};
    Refuse refuse;
    // The item filter is taken off first so that the refusing one can lie beneath it when it is
    // pushed again.
    ctx.pop_object_filter();
    ctx.push_object_filter([](const CtxEval&, const GeometryFrustumCtx&, GeometryFrustumCtx::FilterData&) { return false; },
                           refuse);
    ctx.push_object_filter(&CtxHelpers::frustum_filter_scene_item_callback, items);
    EXPECT_FALSE(ctx.apply_object_filters(NO_EVAL));
    items.m_items.clear();
    // Drops both filters; otherwise the refusing one would still decide the next answer.
    ctx.clear_object_filters();
    ctx.push_object_filter(&CtxHelpers::frustum_filter_scene_item_callback, items);
    EXPECT_FALSE(ctx.apply_object_filters(NO_EVAL));  // an empty list keeps nothing
}

TEST(CtxHelpers, InitGasCtxPointsOneRayTypeOfTheCurrentLevelAtTheStructure)
{
    CtxShader shader(0, 0);
    // Only supplies two distinct, aligned addresses to stand for structures. The pointers are
    // compared and not followed.
    alignas(64) unsigned char storage[2][64];  // never read
    const GasObject* scene = reinterpret_cast<const GasObject*>(storage[0]);
    const GasObject* picked = reinterpret_cast<const GasObject*>(storage[1]);
    // Both ray types start at the same structure, so a call that changed more than the camera
    // entry would show in the shadow entry.
    shader.set_gas_ctx(RUzuzRay::TYPE_CAMERA, scene, nullptr);
    shader.set_gas_ctx(RUzuzRay::TYPE_SHADOW, scene, nullptr);
    CtxHelpers::init_gas_ctx(shader, RUzuzRay::TYPE_CAMERA, picked);
    EXPECT_EQ(shader.get_gas(RUzuzRay::TYPE_CAMERA), picked);
    EXPECT_EQ(shader.get_gas_ctx(RUzuzRay::TYPE_CAMERA).get_shading(), nullptr);
    EXPECT_EQ(shader.get_gas(RUzuzRay::TYPE_SHADOW), scene);
    // The count is one past the last valid type. The call must leave the existing entries as they
    // were.
    CtxHelpers::init_gas_ctx(shader, static_cast<RUzuzRay::Type>(CtxGas::s_type_count), picked);  // no such type
    EXPECT_EQ(shader.get_gas(RUzuzRay::TYPE_SHADOW), scene);
}

}  // namespace
