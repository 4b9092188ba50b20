// The surface-bounded volume over a test scene object that traces analytic
// spheres.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_sample.h"
#include "qd_modules/module_scene_object.h"
#include "qd_volume/volume_geometry/volume_surface.h"
#include "volume_ray_batch.h"

namespace {

typedef RUzuzVec3<double> D3;

struct Sphere {
    D3 centre;
    double radius;
    bool open = false;  // only the near crossing: a surface with a hole
};

D3 cross(const D3& a, const D3& b)
{
    return D3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Outward-facing spheres; each hit carries its outward normal as (u, v, w).
class TestSpheres : public GeometryObject {
public:
    // Primitive ids are indices into this vector, so changing it changes both the primitive count
    // and the bounds.
    std::vector<Sphere> spheres;

    GeometryObject* get_copy() const override { return nullptr; }
    RUzuzBbox3<double> get_bbox() const override
    {
        // The union grows from whatever a default-constructed box holds, and with no spheres that
        // box is returned unchanged.
        RUzuzBbox3<double> box;
        for (const Sphere& s : spheres) {
            const D3 r(s.radius, s.radius, s.radius);
            box.min = D3(std::min(box.min.x, s.centre.x - r.x), std::min(box.min.y, s.centre.y - r.y),
                         std::min(box.min.z, s.centre.z - r.z));
            box.max = D3(std::max(box.max.x, s.centre.x + r.x), std::max(box.max.y, s.centre.y + r.y),
                         std::max(box.max.z, s.centre.z + r.z));
        }
        return box;
    }
    const CoreBasicArray<CoreString>& get_shading_group_names() const override { return m_names; }
    unsigned int get_primitive_count() const override { return static_cast<unsigned>(spheres.size()); }
    unsigned int get_primitive_edge_count(const unsigned int&) const override { return 0; }
    // Every primitive reports the box of all spheres, which is looser than needed but still
    // encloses the one asked for.
    void compute_primitive_bbox(const CtxEval&, const unsigned int&, RUzuzBbox3<double>& box) const override
    {
        box = get_bbox();
    }
    unsigned int get_primitive_shading_group_index(const unsigned int&) const override { return 0; }
    // Reads the normal back from the (u, v, w) that intersect_primitive pushed and builds two
    // tangents around it. For n = (0, 0, 1), a is (1, 0, 0), dpdu is (0, -1, 0) and dpdv is (1, 0,
    // 0), whose cross product is n again.
    void compute_fragment_sample(const CtxEval&, const GeometryFragment& fragment,
                                 GeometrySample& sample) const override
    {
        const D3 n(fragment.get_u(), fragment.get_v(), fragment.get_w());
        // The helper axis must not be parallel to n, or the cross product would vanish. With a
        // unit n and |n.x| below 0.9, dpdu keeps a length above 0.43; otherwise the y axis is the
        // better choice.
        const D3 a = std::fabs(n.x) < 0.9 ? D3(1, 0, 0) : D3(0, 1, 0);
        const D3 dpdu = cross(a, n);
        const D3 dpdv = cross(n, dpdu);  // dpdu x dpdv points along n
        sample.init_surface(D3(0, 0, 0), dpdu, dpdv, D3(0, 0, 0), D3(0, 0, 0));
    }
    void intersect_primitive(const CtxEval& eval, const unsigned int& primitive,
                             GeometryRaytraceCtx& ctx) const override
    {
        const Sphere& s = spheres[primitive];
        // Both ends of the range are included, and the signed counter lets a last index below the
        // first mean no rays.
        for (int32_t index = ctx.get_first_index(); index <= ctx.get_last_index(); ++index) {
            const unsigned i = static_cast<unsigned>(index);
            const RUzuzBasicRay& ray = ctx.get_local_ray(i);
            const D3 o = ray.get_origin() - s.centre;
            const D3& d = ray.get_direction();
            // The direction need not have unit length, so the a term stays in the quadratic and
            // roots count in multiples of the direction. From z = -5 with direction (0, 0, 0.5), a
            // unit sphere gives a = 0.25, b = -5, c = 24 and roots 8 and 12.
            const double a = d.x * d.x + d.y * d.y + d.z * d.z;
            const double b = 2.0 * (o.x * d.x + o.y * d.y + o.z * d.z);
            const double c = o.x * o.x + o.y * o.y + o.z * o.z - s.radius * s.radius;
            const double disc = b * b - 4.0 * a * c;
            // A tangent ray has a discriminant of exactly 0 and passes this check, so it pushes
            // two crossings at the same distance.
            if (disc < 0.0) continue;
            const double roots[2] = {(-b - std::sqrt(disc)) / (2.0 * a), (-b + std::sqrt(disc)) / (2.0 * a)};
            // The near root comes first because a is positive. Roots are not checked against the
            // ray's range here: from the centre of a unit sphere both -1 and 1 are pushed.
            for (unsigned k = 0; k < (s.open ? 1u : 2u); ++k) {
                const D3 n = (ray.get_origin() + d * roots[k] - s.centre) * (1.0 / s.radius);
                GeometryMediumDescriptor surface;
                // Zero thickness makes this a surface crossing, unlike the hit of thickness 0.5
                // that SphereSurface can add.
                surface.thickness = 0.0f;
                ctx.push_intersection(eval, i, primitive, n.x, n.y, n.z, roots[k], 0.0, surface, nullptr);
            }
        }
    }
    using GeometryObject::intersect_primitive;

private:
    // Must stay declared before m_names, whose initializer reads it; members are initialized in
    // declaration order.
    CoreString m_name[1] = {CoreString("default")};
    CoreBasicArray<CoreString> m_names{m_name, 1};
};

// A scene object whose nearest-hit search offers every sphere crossing.
class SphereSurface : public ModuleSceneObject {
public:
    TestSpheres geometry;
    // Mutable because the const ray_hit_nearest writes it. Each trace overwrites it, so it
    // describes the latest one only.
    mutable bool shaded_during_trace = false;
    mutable unsigned traces = 0;
    // A volume hit on the way, which is no crossing.
    bool also_volume_hit = false;

    // Pushes sphere by sphere, not by distance: for the nested spheres below the order is 3, 7, 5,
    // 6. The context must already have an object descriptor, since it is copied without a check.
    void ray_hit_nearest(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx) const override
    {
        ++traces;
        shaded_during_trace = shader.get_gas_ctx(RUzuzRay::TYPE_CAMERA).m_shading != nullptr;
        GeometryObjectDescriptor desc = *ctx.m_object_desc;
        desc.deformed_geometry = &geometry;
        const GeometryObjectDescriptor* saved = ctx.m_object_desc;
        // The pushes below run with a descriptor that names the sphere geometry. It lives on this
        // stack frame, so the saved pointer has to go back before returning or the context would
        // be left dangling.
        ctx.m_object_desc = &desc;
        for (unsigned p = 0; p < geometry.get_primitive_count(); ++p) geometry.intersect_primitive(eval, p, ctx);
        if (also_volume_hit) {
            // Lies at t = 0.5, ahead of the spheres, with a normal facing a +z ray just as a real
            // entry would. Only its thickness tells it apart.
            GeometryMediumDescriptor medium;
            medium.thickness = 0.5f;
            for (int32_t i = ctx.get_first_index(); i <= ctx.get_last_index(); ++i)
                ctx.push_intersection(eval, static_cast<unsigned>(i), 0, 0.0, 0.0, -1.0, 0.5, 0.0, medium, nullptr);
        }
        ctx.m_object_desc = saved;
    }
    RUzuzBbox3<double> get_bbox(const bool&, GeometryOverride*) const override { return geometry.get_bbox(); }
    RUzuzBbox3<double> get_bbox_at(const CtxEval&, const double& time, const bool&, GeometryOverride*) const override
    {
        // Shifting the upper corner by the time lets a test read from the box which time it was
        // asked for.
        RUzuzBbox3<double> box = geometry.get_bbox();
        box.max = box.max + D3(time, time, time);
        return box;
    }
};

// The direction is kept as given, not normalized, which the density compensation test relies on.
VolumeTestRay ray_of(const D3& origin, const D3& direction)
{
    VolumeTestRay ray;
    ray.origin = origin;
    ray.direction = direction;
    return ray;
}

struct SurfaceFixture : ::testing::Test {
    SurfaceFixture()
    {
        volume.set_surface(&surface);
        volume.set_density_scale_compensation(false);
    }

    // The surface is set again because its box is taken at that moment, not when the spheres
    // change. The step setters must follow, since set_surface leaves the steps as they were even
    // when the reference length changes.
    void set_spheres(const std::vector<Sphere>& spheres, const double& step = 0.1)
    {
        surface.geometry.spheres = spheres;
        volume.set_surface(&surface);
        volume.set_min_raytrace_step(step);
        volume.set_raytrace_quality(1.0);
    }

    // Clears the batch first, so the result holds the hits of this ray alone.
    std::vector<VolumeTestHit> march(const VolumeTestRay& ray)
    {
        batch.clear();
        batch.add(ray);
        volume.intersect_primitive(batch.eval(), 0, batch.ctx());
        return batch.map_hits();
    }

    // The stretches [first t, last t + thickness] of each sub-primitive id.
    struct Stretch {
        unsigned id;
        double from, to;
    };
    // Merges neighbouring hits with the same id, so the hits must arrive ordered by distance.
    // Samples at 4.0 and 4.1, each 0.1 thick and with id 1, become one stretch from 4.0 to 4.2.
    static std::vector<Stretch> stretches(const std::vector<VolumeTestHit>& hits)
    {
        std::vector<Stretch> out;
        for (size_t k = 0; k < hits.size(); ++k) {
            const double end = hits[k].t + hits[k].medium.thickness;
            if (out.empty() || out.back().id != hits[k].sub_primitive) {
                out.push_back({hits[k].sub_primitive, hits[k].t, end});
            } else {
                // The non-fatal form is required: gtest's ASSERT macros return without a value and
                // would not compile in a function that returns one.
                EXPECT_NEAR(out.back().to, hits[k].t, 1e-5) << "a gap inside a stretch";
                out.back().to = end;
            }
        }
        return out;
    }

    // Declared before the volume that points to it, so it is destroyed after it.
    SphereSurface surface;
    VolumeSurface volume;
    VolumeRayBatch batch;
};

TEST_F(SurfaceFixture, InsideStretchesFollowTheCrossings)
{
    const struct {
        const char* name;
        std::vector<Sphere> spheres;
        D3 origin;
        // Ids count the separate inside intervals from 1. Starting inside, the stretch begins at
        // the origin; an inner sphere does not split the outer one; an entry without an exit
        // yields nothing. The tangent ray's two crossings coincide at t = 5, and the sphere behind
        // the ray has its roots at -6 and -4.
        std::vector<Stretch> expected;
    } rows[] = {
        {"one sphere", {{D3(0, 0, 0), 1.0}}, D3(0, 0, -5), {{1, 4.0, 6.0}}},
        {"from the centre", {{D3(0, 0, 0), 1.0}}, D3(0, 0, 0), {{1, 0.0, 1.0}}},
        {"two disjoint spheres", {{D3(0, 0, 0), 1.0}, {D3(0, 0, 4), 0.5}}, D3(0, 0, -5), {{1, 4.0, 6.0}, {2, 8.5, 9.5}}},
        {"a sphere in a sphere", {{D3(0, 0, 0), 2.0}, {D3(0, 0, 0.5), 0.5}}, D3(0, 0, -5), {{1, 3.0, 7.0}}},
        {"an open surface", {{D3(0, 0, 0), 1.0, true}}, D3(0, 0, -5), {}},
        {"a tangent ray", {{D3(0, 0, 0), 1.0}}, D3(1, 0, -5), {}},
        {"a miss", {{D3(0, 0, 0), 1.0}}, D3(2, 0, -5), {}},
        {"behind the ray", {{D3(0, 0, 0), 1.0}}, D3(0, 0, 5), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        set_spheres(row.spheres);
        const std::vector<VolumeTestHit> hits = march(ray_of(row.origin, D3(0, 0, 1)));
        const std::vector<Stretch> got = stretches(hits);
        // Has to be fatal, because the loop below indexes both lists by the same k.
        ASSERT_EQ(got.size(), row.expected.size());
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].id, row.expected[k].id);
            EXPECT_NEAR(got[k].from, row.expected[k].from, 1e-9);
            EXPECT_NEAR(got[k].to, row.expected[k].to, 1e-6);
        }
        for (const VolumeTestHit& hit : hits) {
            // The object-space position of the sample.
            EXPECT_NEAR(hit.w, row.origin.z + hit.t, 1e-9);
            EXPECT_EQ(hit.medium.density, 1.0f);
            EXPECT_EQ(hit.medium.opacity, 1.0f);
        }
    }
}

TEST_F(SurfaceFixture, VolumeHitsOfTheSurfaceAreNoCrossings)
{
    set_spheres({{D3(0, 0, 0), 1.0}});
    surface.also_volume_hit = true;
    // Counted as an entry, the extra hit at 0.5 would disturb the pairing of the crossings at 4
    // and 6.
    EXPECT_EQ(stretches(march(ray_of(D3(0, 0, -5), D3(0, 0, 1)))).size(), 1u);
}

TEST_F(SurfaceFixture, DensityCompensationAndRefusals)
{
    set_spheres({{D3(0, 0, 0), 1.0}});
    volume.set_density(2.0);
    volume.set_density_scale_compensation(true);
    // The compensated density is the set density times the direction's length: 2.0 * 0.5 = 1.0.
    std::vector<VolumeTestHit> hits = march(ray_of(D3(0, 0, -5), D3(0, 0, 0.5)));
    ASSERT_FALSE(hits.empty());
    for (const VolumeTestHit& hit : hits) EXPECT_EQ(hit.medium.density, 1.0f);

    const VolumeTestRay ray = ray_of(D3(0, 0, -5), D3(0, 0, 1));
    volume.set_density(0.0);
    EXPECT_TRUE(march(ray).empty());
    volume.set_density(1.0);
    batch.clear();
    batch.add(ray);
    volume.intersect_primitive(CtxEval(), 0, batch.ctx());  // no shading context
    EXPECT_TRUE(batch.map_hits().empty());
    volume.set_surface(nullptr);
    // An empty result alone would not show that tracing was skipped, so the trace count is
    // compared as well.
    const unsigned traces = surface.traces;
    EXPECT_TRUE(march(ray).empty());
    EXPECT_EQ(surface.traces, traces);
}

TEST_F(SurfaceFixture, SettingTheSurfaceTakesItsBoxAndKeepsTheSteps)
{
    set_spheres({{D3(0, 0, 0), 1.0}, {D3(3, 0, 0), 0.5}});
    EXPECT_EQ(volume.get_bbox().min, D3(-1, -1, -1));
    EXPECT_EQ(volume.get_bbox().max, D3(3.5, 1, 1));
    // The reference length is the longest side of the box: x runs from -1 to 3.5, while y and z
    // span 2.
    EXPECT_EQ(volume.get_raymarch_settings().m_reference_length, 4.5);
    EXPECT_DOUBLE_EQ(volume.get_raymarch_settings().m_step[0], 0.1);
    volume.set_surface(nullptr);
    EXPECT_EQ(volume.get_bbox().min, D3(0, 0, 0));
    EXPECT_EQ(volume.get_bbox().max, D3(0, 0, 0));
    EXPECT_EQ(volume.get_raymarch_settings().m_reference_length, 0.0);
    // Removing the surface clears the box and the reference length but not the step set earlier.
    EXPECT_DOUBLE_EQ(volume.get_raymarch_settings().m_step[0], 0.1);
    EXPECT_FALSE(volume.is_animated());

    VolumeSurface fresh;
    EXPECT_EQ(fresh.get_class_info().get_name(), CoreString("VolumeSurface"));
    EXPECT_EQ(fresh.get_raymarch_settings().m_step[5], 0.0);  // every step 0 until a step setter runs
    fresh.set_surface(&surface);
    EXPECT_EQ(fresh.get_raymarch_settings().m_step[5], 0.0);
    surface.set_item_flags(4);
    EXPECT_TRUE(fresh.is_animated());
    // The surface is asked for its box at the shader's time base plus the given time, 2.0 + 0.5,
    // so each upper coordinate moves by 2.5.
    batch.shader().m_time_base = 2.0;
    EXPECT_EQ(fresh.get_bbox_at(batch.eval(), 0.5).max, surface.geometry.get_bbox().max + D3(2.5, 2.5, 2.5));
    EXPECT_EQ(VolumeSurface().get_bbox_at(batch.eval(), 0.5).max, D3(0, 0, 0));
}

TEST_F(SurfaceFixture, TracesUnshadedAndRestoresTheAccelerationContext)
{
    set_spheres({{D3(0, 0, 0), 1.0}});
    CtxShader& shader = batch.shader();
    // Serves only as a recognizable non-null address to compare with afterwards; the test never
    // reads through it.
    const SceneObjectShading* shading = reinterpret_cast<const SceneObjectShading*>(&surface);
    shader.set_gas_ctx(RUzuzRay::TYPE_CAMERA, nullptr, shading);
    // Also proves that a trace ran; without one, shaded_during_trace could still be false from its
    // initial value.
    ASSERT_FALSE(march(ray_of(D3(0, 0, -5), D3(0, 0, 1))).empty());
    EXPECT_FALSE(surface.shaded_during_trace);
    EXPECT_EQ(shader.get_gas_ctx(RUzuzRay::TYPE_CAMERA).m_shading, shading);
}

TEST_F(SurfaceFixture, ThreadDataKeepsOneRecordPerThread)
{
    // Destroying null thread data must be accepted.
    VolumeSurface::destroy_thread_data(nullptr);
    void* data = VolumeSurface::create_thread_data();
    ASSERT_NE(data, nullptr);
    batch.eval().set_thread_data(data);
    ASSERT_EQ(batch.eval().get_thread_data(), data);
    set_spheres({{D3(0, 0, 0), 1.0}});
    const std::vector<VolumeTestHit> with_data = march(ray_of(D3(0, 0, -5), D3(0, 0, 1)));
    VolumeSurfaceScratchStack& stack = *static_cast<VolumeSurfaceScratchStack*>(data);
    ASSERT_EQ(stack.records.size(), 1u);
    // The same address after a second march shows that the record was reused, not replaced by a
    // new one.
    const VolumeSurfaceScratch* record = stack.records[0].get();
    EXPECT_EQ(march(ray_of(D3(0, 0, -5), D3(0, 0, 1))).size(), with_data.size());
    ASSERT_EQ(stack.records.size(), 1u);
    EXPECT_EQ(stack.records[0].get(), record);
    // Detached before it is destroyed, because the march below uses the same evaluation context
    // and would otherwise reach freed data.
    batch.eval().set_thread_data(nullptr);
    VolumeSurface::destroy_thread_data(data);
    // Without thread data the same samples come from a record of the call.
    EXPECT_EQ(march(ray_of(D3(0, 0, -5), D3(0, 0, 1))).size(), with_data.size());
}

TEST_F(SurfaceFixture, ARunawayRayIsCutAndLaterIntervalsStillStart)
{
    // Reference length 5.5 and quality 4: steps of 0.0001375, 14545 of
    // them for the first sphere alone.
    set_spheres({{D3(0, 0, 0), 1.0}, {D3(0, 0, 4), 0.5}}, 0.0);
    // The step is the reference length divided by 10000 times the quality, 5.5 / 40000, as the
    // minimum step of 0 does not raise it.
    volume.set_raytrace_quality(4.0);
    batch.clear();
    batch.add(ray_of(D3(0, 0, -5), D3(0, 0, 1)));
    batch.add(ray_of(D3(0, 0, -5), D3(0, 0, 1)));
    volume.intersect_primitive(batch.eval(), 0, batch.ctx());
    for (unsigned ray = 0; ray < 2; ++ray) {
        const std::vector<VolumeTestHit> hits = batch.pushed(ray);
        // The limit of 10000 samples holds for each ray separately: 9999 go to the first sphere
        // and the last one to the second.
        ASSERT_EQ(hits.size(), 10000u);
        EXPECT_EQ(hits[9998].sub_primitive, 1u);
        // After the cut the second interval still pushes its first sample.
        EXPECT_EQ(hits[9999].sub_primitive, 2u);
        EXPECT_EQ(hits[9999].t, 8.5);
    }
    const std::string text = batch.shader().m_diagnostic_text.get_data();
    // Searching backwards from position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(text.rfind("Potential infinite loop detected during volume raytracing:", 0), 0u);
    EXPECT_NE(text.find(" tmax=9.5"), std::string::npos);
}

// The normal is the positive axis of the component with the largest magnitude, whatever its sign:
// (-2, 1, 0) gives (1, 0, 0). The tie between x and z in (1, 0, 1) goes to z, as does the zero
// vector.
TEST_F(SurfaceFixture, FragmentSampleNormalFollowsTheLargestAxis)
{
    const struct {
        D3 p, n;
    } rows[] = {{D3(2, 1, 0), D3(1, 0, 0)}, {D3(-2, 1, 0), D3(1, 0, 0)}, {D3(0, -3, 1), D3(0, 1, 0)},
                {D3(1, 0, 1), D3(0, 0, 1)}, {D3(0, 0, 0), D3(0, 0, 1)}};
    for (const auto& row : rows) {
        GeometryFragment fragment;
        GeometrySampleDescriptor where;
        where.primitive_id = 0;
        where.u = row.p.x;
        where.v = row.p.y;
        where.w = row.p.z;
        // For a volume sample (u, v, w) carries the object-space position, not a normal as it does
        // for TestSpheres.
        fragment.set_sample_desc(where);
        GeometrySample sample;
        volume.compute_fragment_sample(batch.eval(), fragment, sample);
        EXPECT_EQ(sample.get_geometric_position(), row.p);
        EXPECT_EQ(sample.get_geometric_normal(), row.n);
    }
}

}  // namespace
