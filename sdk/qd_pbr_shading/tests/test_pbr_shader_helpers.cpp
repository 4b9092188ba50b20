// The traces behind a surface over scripted acceleration structures: each
// reports hits of ray 0 at fixed distances with a material and an opacity.
#include <gtest/gtest.h>

#include <vector>

#include "qd_accel_base/gas_object.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_evalctx/testing/ctx_eval_shaders.h"
#include "qd_geom/geometry_descriptors.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_modules/material_output.h"
#include "qd_modules/module_material.h"
#include "qd_modules/module_scene_object.h"
#include "qd_pbr_shading/pbr_shader_helpers.h"

namespace {

typedef RUzuzVec3<float> Color;

// Emits a fixed colour.
class GlowMaterial : public ModuleMaterial {
public:
    explicit GlowMaterial(const Color& color) : m_color(color) {}
    void shade(const CtxEval&, CtxShader& shader, MaterialOutput& output) const override
    {
        output.get_color() = m_color;
        // emission_of takes the intersection off the fragment again as soon as shade returns, so
        // whether the hit was there has to be noted during the call.
        m_saw_hit = shader.m_fragment && shader.m_fragment->get_intersection();
    }
    // Mutable because shade is const. Every shade overwrites it, so it speaks for the last call
    // only.
    mutable bool m_saw_hit = false;

private:
    Color m_color;
};

// One scripted hit. The surfaces may be listed in any order of t, and the tests list them unsorted
// on purpose so that list order cannot pass for distance order.
struct Surface {
    double t;
    float opacity;
    ModuleMaterial* material;
    // Null leaves the descriptor without scene objects; visibility_object then gives null for the
    // hit.
    ModuleSceneObject* object = nullptr;  // the scene object the surface belongs to
};

// Reports every scripted surface on each query, with no range test or sorting of its own: cutting
// to the ray's near and far distances and picking the nearest is left to what push_intersection
// feeds.
class ScriptedGas : public GasObject {
public:
    // m_descs takes its size from m_surfaces, which the parameter has been moved into by then;
    // this relies on m_surfaces being declared before m_descs.
    explicit ScriptedGas(std::vector<Surface> surfaces) : m_surfaces(std::move(surfaces)), m_descs(m_surfaces.size())
    {
        // One function serves both callbacks, so a query gets the same surfaces whichever of the
        // two it goes through.
        set_raytrace_callbacks(&hits, &hits);
        for (size_t i = 0; i < m_surfaces.size(); ++i)
            if (m_surfaces[i].object) {
                m_descs[i].scene_objects.set_count(1);
                m_descs[i].scene_objects[0].object = m_surfaces[i].object;
            }
    }
    RUzuzBbox3<double> get_bbox() const override { return RUzuzBbox3<double>(); }

    static void hits(const GasObject* gas, const CtxEval& eval, CtxShader&, GeometryRaytraceCtx& ctx)
    {
        const ScriptedGas& self = static_cast<const ScriptedGas&>(*gas);
        const GeometryRaytraceData& data = *ctx.get_data();
        // The local rays are a plain copy of the world rays, so distances need no conversion. The
        // copy is a member because ctx is left pointing at it after this function returns; each
        // query overwrites it, so one instance serves one thread at a time.
        self.m_local.assign(data.m_world_rays, data.m_world_rays + data.m_ray_count);
        ctx.m_local_rays = self.m_local.data();
        for (size_t i = 0; i < self.m_surfaces.size(); ++i) {
            const Surface& s = self.m_surfaces[i];
            // Descriptor, material and opacity are set on ctx ahead of each push, as
            // push_intersection takes none of them as an argument. The descriptor pointer leads
            // into m_descs, which is never resized after construction.
            ctx.m_object_desc = &self.m_descs[i];
            ctx.m_shading_material = s.material;
            ctx.m_shading_opacity = s.opacity;
            ctx.push_intersection(eval, 0, 0, 0.0, 0.0, 0.0, s.t, 0.0, GeometryMediumDescriptor(), nullptr);
        }
    }

private:
    std::vector<Surface> m_surfaces;
    std::vector<GeometryObjectDescriptor> m_descs;
    mutable std::vector<RUzuzBasicRay> m_local;
};

// The constructor makes the shader's acceleration context and the destructor takes it down, so
// each test starts with a fresh one. eval has to stay declared before shader, which is a reference
// obtained from it.
class PbrShaderHelpersTest : public ::testing::Test {
protected:
    PbrShaderHelpersTest() : eval(1), shader(eval.get_shader(0)) { GasObject::create_ctx(shader); }
    ~PbrShaderHelpersTest() override { GasObject::destroy_ctx(shader); }

    // A ray from the origin along +z. Its type must match the one given to set_gas_ctx, because
    // raytrace looks the structure up by ray type. The tests compare the near distance 1e-8 after
    // a trace to see that it was restored. The caller hands the context back with
    // free_raytrace_ctx.
    CtxRaytrace* new_ray(const double& tfar = 1e308)
    {
        RUzuzRay ray;
        ray.set_origin(RUzuzVec3<double>(0.0, 0.0, 0.0));
        ray.set_direction(RUzuzVec3<double>(0.0, 0.0, 1.0));
        ray.set_type(RUzuzRay::TYPE_CAMERA);
        return shader.new_raytrace_ctx(ray, 1e-8, tfar);
    }
    const CtxEval& ctx() { return eval.get_ctx(0); }

    CtxEvalShaders eval;
    CtxShader& shader;
    GlowMaterial sky{Color(2.0f, 4.0f, 8.0f)};
    GlowMaterial glass{Color(0.5f, 0.5f, 0.5f)};
    GlowMaterial wall{Color(1.0f, 0.0f, 0.0f)};
};

TEST_F(PbrShaderHelpersTest, TheNearestLightAlongTheRay)
{
    // The nearest light stands second in the list, so returning the first one reported would give
    // 7 and fail.
    const ScriptedGas lights({{7.0, 1.0f, &sky}, {3.0, 1.0f, &wall}, {12.0, 1.0f, &glass}});
    CtxRaytrace* ray = new_ray();
    const PbrLightHit light = PbrShaderHelpers::raytrace_light(ctx(), shader, *ray, &lights, 0);
    EXPECT_TRUE(light.m_hit);
    EXPECT_EQ(light.m_distance, 3.0);
    EXPECT_EQ(light.m_material, &wall);
    shader.free_raytrace_ctx(ray);

    // With the far distance at 2, even the light at 3 is out of range. The null structure on the
    // same ray takes the early return instead.
    CtxRaytrace* short_ray = new_ray(2.0);  // every light beyond its reach
    EXPECT_FALSE(PbrShaderHelpers::raytrace_light(ctx(), shader, *short_ray, &lights, 0).m_hit);
    EXPECT_FALSE(PbrShaderHelpers::raytrace_light(ctx(), shader, *short_ray, nullptr, 0).m_hit);
    shader.free_raytrace_ctx(short_ray);
}

TEST_F(PbrShaderHelpersTest, TheSceneBehindGivesItsEmissionThroughWhatItCrosses)
{
    // Half-transparent glass at 1 and 2, the light at 5, an opaque wall at 9
    // beyond the light.
    const ScriptedGas scene({{2.0, 0.5f, &glass}, {1.0, 0.5f, &glass}, {9.0, 1.0f, &wall}});
    shader.set_gas_ctx(RUzuzRay::TYPE_CAMERA, &scene, nullptr);
    PbrLightHit light;
    light.m_hit = true;
    light.m_distance = 5.0;
    light.m_material = &sky;
    CtxRaytrace* ray = new_ray();
    PbrRaytraceResult result;
    ASSERT_TRUE(PbrShaderHelpers::raytrace(ctx(), shader, *ray, light, 0, true, result));
    EXPECT_EQ(result.m_surface_count, 2u);
    EXPECT_EQ(result.m_min_distance, 1.0);
    // The light widens the range to 5. The wall at 9 leaves no mark, because raytrace pulls the
    // far distance in to the light's 5 before it searches.
    EXPECT_EQ(result.m_max_distance, 5.0);
    // Two surfaces each let half through, 0.5 x 0.5 = 0.25. The light itself does not lower the
    // transmittance.
    EXPECT_EQ(result.m_transmittance, Color(0.25f, 0.25f, 0.25f));
    // 0.5 x 0.5 from the first glass, 0.5 x 0.5 x 0.5 from the second, the
    // light through both.
    const float glass_light = 0.25f + 0.125f;
    // The light adds (2, 4, 8) x 0.25 = (0.5, 1, 2). All factors are sums of powers of two, so the
    // float results are exact and EXPECT_EQ can be used.
    EXPECT_EQ(result.m_color, Color(glass_light + 0.5f, glass_light + 1.0f, glass_light + 2.0f));
    EXPECT_TRUE(glass.m_saw_hit);
    EXPECT_EQ(ray->m_tnear[0], 1e-8);  // the ray is given back as it came
    shader.free_raytrace_ctx(ray);

    // No light: the wall ends the trace and nothing passes.
    CtxRaytrace* second = new_ray();
    PbrRaytraceResult blocked;
    ASSERT_TRUE(PbrShaderHelpers::raytrace(ctx(), shader, *second, PbrLightHit(), 0, false, blocked));
    EXPECT_EQ(blocked.m_surface_count, 3u);
    EXPECT_EQ(blocked.m_max_distance, 9.0);
    EXPECT_EQ(blocked.m_transmittance, Color(0.0f, 0.0f, 0.0f));
    // The red wall is reached with 0.25 left and has opacity 1, so it adds 0.25 to red alone and
    // brings what is left to 0, which stops the loop.
    EXPECT_EQ(blocked.m_color, Color(glass_light + 0.25f, glass_light, glass_light));
    shader.free_raytrace_ctx(second);
}

TEST_F(PbrShaderHelpersTest, NothingToTraceLeavesTheResult)
{
    CtxRaytrace* ray = new_ray();
    PbrRaytraceResult result;
    result.m_color = Color(0.1f, 0.2f, 0.3f);
    // set_gas_ctx has not been called in this test yet, so raytrace returns before it writes to
    // the result.
    EXPECT_FALSE(PbrShaderHelpers::raytrace(ctx(), shader, *ray, PbrLightHit(), 0, false, result));  // no structure
    EXPECT_EQ(result.m_color, Color(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(result.m_min_distance, 1e308);
    EXPECT_EQ(result.m_max_distance, -1e308);

    const ScriptedGas empty({});
    shader.set_gas_ctx(RUzuzRay::TYPE_CAMERA, &empty, nullptr);
    // Here a structure exists but the first search ends with NONE: nothing is met, and the
    // transmittance is merely multiplied by 1.
    EXPECT_FALSE(PbrShaderHelpers::raytrace(ctx(), shader, *ray, PbrLightHit(), 0, false, result));
    EXPECT_EQ(result.m_transmittance, Color(1.0f, 1.0f, 1.0f));
    shader.free_raytrace_ctx(ray);
}

TEST_F(PbrShaderHelpersTest, TracesPassThroughTheObjectsOnTheVisibilityList)
{
    // From inside a ball: its far side at 2 (an opaque wall), a glass pane
    // of another object at 1, the light at 5.
    ModuleSceneObject ball, pane;
    const ScriptedGas scene({{2.0, 1.0f, &wall, &ball}, {1.0, 0.5f, &glass, &pane}});
    shader.set_gas_ctx(RUzuzRay::TYPE_CAMERA, &scene, nullptr);
    PbrLightHit light;
    light.m_hit = true;
    light.m_distance = 5.0;
    light.m_material = &sky;
    // The pane adds 0.5 x 0.5 = 0.25 per channel and passes half of the light, (1, 2, 4), giving
    // (1.25, 2.25, 4.25).
    const Color through_pane = Color(0.25f, 0.25f, 0.25f) + Color(2.0f, 4.0f, 8.0f) * 0.5f;
    const Color pane_then_ball = Color(0.25f, 0.25f, 0.25f) + Color(1.0f, 0.0f, 0.0f) * 0.5f;
    struct Case {
        const char* name;
        std::vector<ModuleSceneObject*> listed;  // pushed in this order
        uint32_t surfaces;
        Color color;
        Color transmittance;
        double max_distance;
    };
    // The maximum distance tells the cases apart as well: 2 when the ball's far side ends the
    // trace, 5 when the light is reached. In the last case the pane is passed unseen, so the wall
    // shows at its full red instead of half.
    const Case cases[] = {
        {"nothing listed: the far side blocks", {}, 2u, pane_then_ball, Color(0.0f, 0.0f, 0.0f), 2.0},
        {"inside the ball", {&ball}, 1u, through_pane, Color(0.5f, 0.5f, 0.5f), 5.0},
        {"inside both, nested", {&ball, &pane}, 0u, Color(2.0f, 4.0f, 8.0f), Color(1.0f, 1.0f, 1.0f), 5.0},
        {"only the pane", {&pane}, 1u, Color(1.0f, 0.0f, 0.0f), Color(0.0f, 0.0f, 0.0f), 2.0},
    };
    for (const Case& c : cases) {
        CtxRaytrace* ray = new_ray();
        // Sized once before any push, so the nodes do not move while the ray's list, which is made
        // of node pointers, refers to them. They outlive the trace and the checks below.
        std::vector<CtxVisibilityNode> nodes(c.listed.size());
        for (size_t i = 0; i < nodes.size(); ++i) {
            nodes[i].m_object = c.listed[i];
            ray->push_visibility(nodes[i]);
        }
        CtxVisibilityNode* head = ray->get_visibility_list();
        PbrRaytraceResult result;
        ASSERT_TRUE(PbrShaderHelpers::raytrace(ctx(), shader, *ray, light, 0, false, result)) << c.name;
        EXPECT_EQ(result.m_surface_count, c.surfaces) << c.name;
        EXPECT_EQ(result.m_color, c.color) << c.name;
        EXPECT_EQ(result.m_transmittance, c.transmittance) << c.name;
        EXPECT_EQ(result.m_max_distance, c.max_distance) << c.name;
        // The list and the ray come back as they went in.
        EXPECT_EQ(ray->get_visibility_list(), head) << c.name;
        EXPECT_EQ(ray->m_tnear[0], 1e-8) << c.name;
        shader.free_raytrace_ctx(ray);
    }

    // The nearest light passes a listed light object too.
    ModuleSceneObject lamp;
    const ScriptedGas lights({{7.0, 1.0f, &sky}, {3.0, 1.0f, &wall, &lamp}});
    CtxRaytrace* ray = new_ray();
    CtxVisibilityNode node;
    node.m_object = &lamp;
    // The same ray is searched before and after the lamp is listed, so the change from 3 to 7
    // comes from the list alone. The second search restarts just past 3 and must still restore the
    // near distance.
    EXPECT_EQ(PbrShaderHelpers::raytrace_light(ctx(), shader, *ray, &lights, 0).m_distance, 3.0);
    ray->push_visibility(node);
    const PbrLightHit beyond = PbrShaderHelpers::raytrace_light(ctx(), shader, *ray, &lights, 0);
    EXPECT_EQ(beyond.m_distance, 7.0);
    EXPECT_EQ(beyond.m_material, &sky);
    EXPECT_EQ(ray->m_tnear[0], 1e-8);
    shader.free_raytrace_ctx(ray);
}

// A search that gives up (past too many surfaces of a listed object, or
// more surfaces than a trace crosses) blocks: the light behind never comes
// through as if nothing were there.
TEST_F(PbrShaderHelpersTest, ATraceThatGivesUpIsBlocked)
{
    const unsigned int limit = PbrShaderHelpers::s_max_surfaces;
    const Color none(0.0f, 0.0f, 0.0f);
    ModuleSceneObject folded, wall_object;
    PbrLightHit light;
    light.m_hit = true;
    light.m_distance = 10.0;
    light.m_material = &sky;
    struct Case {
        const char* name;
        // With a limit of 64, the folds end at 1.63 or, with one more, at 1.64: in front of the
        // wall at 5 and the light at 10. The 0.01 spacing is far wider than the step past() takes,
        // so no fold is skipped along with its neighbour.
        unsigned int folds;  // surfaces of the folded object from t = 1, 0.01 apart
        float opacity;       // theirs
        bool listed;         // the folded object on the visibility list
        bool wall;           // an opaque wall of another object at t = 5
        Color color;
        Color transmittance;
        uint32_t surfaces;
    };
    // The rows sit on both sides of each limit. 65 listed folds: 64 are passed and the 65th makes
    // nearest_hit give up. 64 listed folds: the next hit is the unlisted wall, accepted before the
    // limit is tested. 65 clear folds: the 65th hit comes with crossed at 64 and blocks, leaving
    // the count at 64. 64 clear folds: the next search finds nothing and the light arrives whole,
    // since opacity 0 also gives the glass no weight.
    const Case cases[] = {
        {"one listed surface too many before the wall", limit + 1, 1.0f, true, true, none, none, 0u},
        {"one listed surface too many, no wall", limit + 1, 1.0f, true, false, none, none, 0u},
        {"as many listed surfaces as are passed", limit, 1.0f, true, true, Color(1.0f, 0.0f, 0.0f), none, 1u},
        {"one clear surface more than a trace crosses", limit + 1, 0.0f, false, false, none, none, limit},
        {"as many clear surfaces as a trace crosses", limit, 0.0f, false, false, Color(2.0f, 4.0f, 8.0f),
         Color(1.0f, 1.0f, 1.0f), limit},
    };
    for (const Case& c : cases) {
        std::vector<Surface> surfaces;
        for (unsigned int i = 0; i < c.folds; ++i) surfaces.push_back({1.0 + 0.01 * i, c.opacity, &glass, &folded});
        if (c.wall) surfaces.push_back({5.0, 1.0f, &wall, &wall_object});
        const ScriptedGas scene(surfaces);
        // Every round registers its own scene, as the one from the round before has gone out of
        // scope.
        shader.set_gas_ctx(RUzuzRay::TYPE_CAMERA, &scene, nullptr);
        CtxRaytrace* ray = new_ray();
        CtxVisibilityNode node;
        node.m_object = &folded;
        if (c.listed) ray->push_visibility(node);
        PbrRaytraceResult result;
        // True in all rows: giving up counts as having met something, just as the wall and the
        // light do.
        EXPECT_TRUE(PbrShaderHelpers::raytrace(ctx(), shader, *ray, light, 0, false, result)) << c.name;
        EXPECT_EQ(result.m_color, c.color) << c.name;
        EXPECT_EQ(result.m_transmittance, c.transmittance) << c.name;
        EXPECT_EQ(result.m_surface_count, c.surfaces) << c.name;
        EXPECT_EQ(ray->m_tnear[0], 1e-8) << c.name;
        // The lights behind the folds: a light search that gives up finds none.
        const ScriptedGas lights(surfaces);
        const PbrLightHit found = PbrShaderHelpers::raytrace_light(ctx(), shader, *ray, &lights, 0);
        // Unlisted folds are lights themselves, so the one at 1 is found. Listed folds within the
        // limit lead on to the wall at 5. The condition leaves c.wall out, so a new row with
        // listed folds within the limit but no wall would need it extended.
        EXPECT_EQ(found.m_hit, !c.listed || c.folds <= limit) << c.name;
        shader.free_raytrace_ctx(ray);
    }
}

} // namespace
