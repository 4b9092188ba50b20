#pragma once
// What the geometries built on a point cloud share about motion: the shutter
// a query runs under, and where one point of the cloud is at a time.

#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_point_cloud.h"
#include "qd_math/ruzuz_time_sampling.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_modules/ctx_eval.h"

// The shutter of the calling thread: its shading context's motion blur, or
// one sample without a shading context.
inline const RUzuzTimeSampling& poly_mesh_shutter_of(const CtxEval& ctx)
{
    static const RUzuzTimeSampling s_still;
    const CtxShader* shader = ctx.get_shader_ctx();
    return shader ? shader->m_motion_blur.get_time_sampling() : s_still;
}

// How near a span's end a time takes that end's sample as it is, as a
// fraction of the span.
constexpr float POINT_SAMPLE_SNAP = 1e-4f;

// A point from the cloud's own time samples at a time: the nearer sample
// within POINT_SAMPLE_SNAP of the span, else the blend of the two.
inline RUzuzVec3<float> point_stored_position(const GeometryPointCloud& cloud, const unsigned int& point,
                                              const double& time)
{
    unsigned int k = 0;
    double fraction = 0.0;
    cloud.get_sampling().get_span(time, k, fraction);
    const float s = float(fraction);
    const RUzuzVec3<float>* first = cloud.get_sample_positions(k);
    if (s <= POINT_SAMPLE_SNAP || !first) return first ? first[point] : cloud.get_position(point);
    const RUzuzVec3<float>* second = cloud.get_sample_positions(k + 1);
    if (!second) return first[point];
    if (1.0f - s <= POINT_SAMPLE_SNAP) return second[point];
    return first[point] * (1.0f - s) + second[point] * s;
}

// A point at a time of the shutter: moved by its velocity without stored
// samples, else its stored positions blended between the shutter's keys.
inline RUzuzVec3<float> point_position_at(const GeometryPointCloud& cloud, const unsigned int& point,
                                          const double& time, const RUzuzTimeSampling& shutter)
{
    if (cloud.get_sampling().get_sample_count() < 2 || !cloud.get_sample_positions(0)) {
        // The velocity term is never cut, however small the time.
        if (!cloud.has_velocities()) return cloud.get_position(point);
        const RUzuzVec3<float> v = cloud.get_velocity(point);
        return cloud.get_position(point) +
               RUzuzVec3<float>(float(double(v.x) * time), float(double(v.y) * time), float(double(v.z) * time));
    }
    if (shutter.get_sample_count() < 2) return point_stored_position(cloud, point, time);
    unsigned int k = 0;
    double fraction = 0.0;
    shutter.get_span(time, k, fraction);
    const float s = float(fraction);
    if (s <= POINT_SAMPLE_SNAP) return point_stored_position(cloud, point, shutter.get_sample_time(k));
    if (1.0f - s <= POINT_SAMPLE_SNAP) return point_stored_position(cloud, point, shutter.get_sample_time(k + 1));
    return point_stored_position(cloud, point, shutter.get_sample_time(k)) * (1.0f - s) +
           point_stored_position(cloud, point, shutter.get_sample_time(k + 1)) * s;
}
