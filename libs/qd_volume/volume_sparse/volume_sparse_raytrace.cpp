// Ray marching a sparse density volume: every ray of a batch walks one
// primitive's hierarchy front to back, sampling a jittered sequence whose
// spacing starts equal and grows with the ray's footprint, reading a node's
// coarse lattice once the spacing exceeds its voxels, skipping empty
// children in one jump, and pushing one medium sample per positive density.
#include <cmath>
#include <cstdint>
#include <limits>

#include "qd_geom/geometry_raytrace.h"
#include "qd_math/ruzuz_math.h"
#include "qd_volume/volume_geometry/volume_raymarch.h"
#include "qd_volume/volume_sparse/volume_sparse_data.h"

namespace {

constexpr float FLOAT_MAX = std::numeric_limits<float>::max();
constexpr uint32_t U32_MAX = 0xFFFFFFFFu;

// An index counted in float, saturated to 0 .. 2^32 - 1 (NaN gives 0).
uint32_t saturate_index(const double& value)
{
    if (!(value > 0.0)) return 0;
    if (value >= 4294967295.0) return U32_MAX;
    return static_cast<uint32_t>(value);
}

float htof(const uint16_t& value) { return RUzuzHalfFloatConverter::convert_half_to_float(value); }

// An origin 2^32 or more out: beyond the float range it is infinite, and
// short of it its rounding, its products with an aimed direction and a
// float distance from it swamp the voxels and the steps. A NaN keeps the
// plain path (no samples on either).
constexpr double FAR_ORIGIN = 4294967296.0;  // 2^32
bool far_origin(const RUzuzVec3<double>& o)
{
    const double ax = std::fabs(o.x), ay = std::fabs(o.y), az = std::fabs(o.z);
    const double largest = ax > ay ? (ax > az ? ax : az) : (ay > az ? ay : az);
    return largest >= FAR_ORIGIN;
}

} // namespace

// The march state of one ray in one primitive.
struct VolumeSparseRaytraceCtx {
    // How a ray's sample spacing evolves.
    enum Growth {
        EQUAL_ONLY,  // no footprint growth: equal steps throughout
        EQUAL_THEN_FOOTPRINT,  // equal steps up to t_switch, the footprint beyond
        FOOTPRINT_ONLY,  // the footprint is already wider than the equal step at 0
    };

    uint32_t prim_index = 0;
    RUzuzVec3<float> prim_origin;
    RUzuzBbox3<float> bounds;
    // The data's box maximum: the faces a primitive shares with no other.
    RUzuzVec3<float> outer_max;
    // The data's box minimum, where a far ray's walk starts from.
    RUzuzVec3<float> outer_min;
    RUzuzVec3<float> cell_origin;
    float voxel_size = 0.0f;
    float inv_voxel_size = 0.0f;
    uint32_t ray_index = 0;
    RUzuzVec3<float> origin, dir, inv_dir;
    float dir_length = 0.0f;
    float spot = 0.0f, spot_growth = 0.0f;
    float jitter = 0.0f;
    float t_switch = 0.0f;
    float t = 0.0f, t_end = 0.0f;
    float step = 0.0f, base_step = 0.0f;
    uint32_t linear_steps = 0, step_index = 0;
    Growth growth = EQUAL_ONLY;
    // A far origin is walked from where the ray enters the plane of the
    // data's box face across its main axis: its distances are shift + t.
    bool far = false;
    double shift = 0.0;
    // Axes along which the ray moves (a zero, or a component so small that
    // its inverse is infinite, does not).
    bool moving[3] = {false, false, false};

    // False when the ray cannot meet the bounds.
    bool begin_ray(const GeometryRaytraceCtx& ctx, const unsigned& ray);
    // The far ray's origin moved near the data and its float direction,
    // length and footprint at the moved origin; false when it cannot be.
    bool begin_far_ray(const RUzuzBasicRay& local, const RUzuzRay& world);
    // The ray's own distance of the walk's t.
    double distance() const { return far ? shift + double(t) : double(t); }
    // The first sample of the ray's sequence at or after T.
    void advance_to(const float& T);
    // False, t unchanged, when the step would not move t forward.
    bool next_step()
    {
        const float next = t + step;
        if (!(next > t)) return false;
        t = next;
        if (step_index != U32_MAX) ++step_index;
        step = current_step();
        return true;
    }
    float current_step() const
    {
        if (growth == EQUAL_ONLY || (growth == EQUAL_THEN_FOOTPRINT && step_index < linear_steps)) return base_step;
        return t * spot_growth + spot;
    }
};

bool VolumeSparseRaytraceCtx::begin_far_ray(const RUzuzBasicRay& local, const RUzuzRay& world)
{
    const RUzuzVec3<double>& o = local.get_origin();
    const RUzuzVec3<double>& d = local.get_direction();
    const double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    const unsigned k = ax > ay ? (ax > az ? 0u : 2u) : (ay > az ? 1u : 2u);
    // The face the ray enters by, the same for every primitive of the
    // data, so that their walks keep one sample lattice.
    const double face = d[k] > 0.0 ? double(outer_min[k]) : double(outer_max[k]);
    const double along = (face - o[k]) / d[k];
    if (!std::isfinite(along)) return false;
    for (unsigned a = 0; a < 3; ++a) {
        origin[a] = a == k ? float(face) : float(o[a] + along * d[a]);
        dir[a] = float(d[a]);
    }
    shift = along;
    far = true;
    // The length in double: an aimed direction's square overflows a float.
    const double length = std::sqrt(d.dot(d));
    dir_length = float(length);
    for (unsigned a = 0; a < 3; ++a)
        if (!std::isfinite(origin[a]) || !std::isfinite(dir[a])) return false;
    if (!(dir_length > 0.0f) || !std::isfinite(dir_length)) return false;
    // The footprint where the walk starts, shift along the ray.
    spot = float(length * (world.get_spot_size() + world.get_spot_size_diff() * along));
    spot_growth = float(length * world.get_spot_size_diff());
    return true;
}

bool VolumeSparseRaytraceCtx::begin_ray(const GeometryRaytraceCtx& ctx, const unsigned& ray)
{
    ray_index = ray;
    const RUzuzBasicRay& local = ctx.get_local_ray(ray);
    const RUzuzRay& world = ctx.get_world_ray(ray);
    far = false;
    shift = 0.0;
    if (far_origin(local.get_origin())) [[unlikely]] {
        if (!begin_far_ray(local, world)) return false;
    } else {
        origin = RUzuzVec3<float>(float(local.get_origin().x), float(local.get_origin().y),
                                  float(local.get_origin().z));
        dir = RUzuzVec3<float>(float(local.get_direction().x), float(local.get_direction().y),
                               float(local.get_direction().z));
        dir_length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        // A ray without a finite origin and a finite, non-zero direction
        // carries no density.
        for (unsigned a = 0; a < 3; ++a)
            if (!std::isfinite(origin[a]) || !std::isfinite(dir[a])) return false;
        if (!(dir_length > 0.0f) || !std::isfinite(dir_length)) return false;
        spot = float(double(dir_length) * world.get_spot_size());
        spot_growth = float(double(dir_length) * world.get_spot_size_diff());
    }

    float tnear = float(ctx.get_tnear(ray) - shift + double(RUzuz<float>::s_epsilon));
    float tfar = float(ctx.get_tfar(ray) - shift);
    for (unsigned a = 0; a < 3; ++a) {
        inv_dir[a] = 1.0f / dir[a];
        moving[a] = dir[a] != 0.0f && std::isfinite(inv_dir[a]);
        if (!moving[a]) {
            // Parallel to this slab: inside it or a miss. A face shared with
            // the next cell belongs to that cell, as the far end of a moving
            // ray's interval does, so that no line is marched twice.
            if (origin[a] < bounds.min[a] || origin[a] > bounds.max[a] ||
                (origin[a] == bounds.max[a] && bounds.max[a] < outer_max[a]))
                return false;
            continue;
        }
        const float t0 = (bounds.min[a] - origin[a]) * inv_dir[a];
        const float t1 = (bounds.max[a] - origin[a]) * inv_dir[a];
        tnear = std::max(tnear, std::min(t0, t1));
        tfar = std::min(tfar, std::max(t0, t1));
    }
    if (!(tnear < tfar)) return false;

    // Base-2 radical inverse of (id + seed) mod 65536, from bit 0 upwards.
    uint32_t n = (ctx.get_id(ray) + ctx.get_seed(ray)) & 0xFFFFu;
    jitter = 0.0f;
    for (float weight = 0.5f; n; n >>= 1, weight *= 0.5f)
        if (n & 1u) jitter += weight;

    const float S = base_step, g = spot_growth, w = spot;
    growth = EQUAL_ONLY;
    t_switch = FLOAT_MAX;
    linear_steps = U32_MAX;
    if (g > 0.0f && std::isfinite(g) && std::isfinite(w) && S * g > 0.0f) {
        const float K = std::ceil((S - w) / (S * g) + jitter);
        if (!(K > 0.0f)) {
            // No equal step fits before the footprint: footprint steps from 0.
            growth = FOOTPRINT_ONLY;
            t_switch = 0.0f;
            linear_steps = 0;
        } else {
            growth = EQUAL_THEN_FOOTPRINT;
            linear_steps = saturate_index(K);
            t_switch = (K - jitter) * S;
        }
    }
    advance_to(tnear);
    t_end = tfar;
    return true;
}

void VolumeSparseRaytraceCtx::advance_to(const float& T)
{
    const float S = base_step, g = spot_growth, j = jitter;
    float placed = T;
    if (growth == FOOTPRINT_ONLY) {
        // The sequence t' = t (1 + g) + w in closed form, t_m = (w / g)
        // ((1 + g)^(m - j) - 1): the footprint step from every point of it
        // lands on the next.
        const float a = spot / g;
        const float x = 1.0f + T / a;
        step_index = 0;
        if (x > 0.0f && std::isfinite(x)) {
            const float m = std::ceil(std::log(x) / std::log(1.0f + g) + j);
            placed = a * (std::pow(1.0f + g, m - j) - 1.0f);
        }
    } else if (growth == EQUAL_THEN_FOOTPRINT && T >= t_switch) {
        const float m = std::ceil(std::log(T / t_switch) / std::log(1.0f + g) + j);
        step_index = saturate_index(double(linear_steps) + double(m));
        placed = std::pow(1.0f + g, m - j) * t_switch;
    } else {
        const float n = std::ceil(T / S + j);
        step_index = saturate_index(n);
        placed = (n - j) * S;
    }
    // At or after T, and finite.
    t = std::isfinite(placed) && double(placed) > double(T) ? placed : T;
    step = current_step();
}

namespace {

// The ray made no progress: one report (when the thread has a shading
// context) and the ray ends in this primitive.
bool report_stall(const CtxEval& eval, GeometryRaytraceCtx& ctx, const VolumeSparseRaytraceCtx& march)
{
    if (CtxShader* shader = eval.get_shader_ctx())
        log_volume_raytrace_infinite_loop(*shader, ctx, march.ray_index, march.distance(), march.step,
                                          march.far ? march.shift + double(march.t_end) : double(march.t_end));
    return false;
}

bool push_sample(const CtxEval& eval, GeometryRaytraceCtx& ctx, const VolumeSparseRaytraceCtx& march,
                 const RUzuzVec3<float>& p, const float& inv_primitive_size, const float& density,
                 const RUzuzVec3<float>& gradient)
{
    const RUzuzVec3<float> uvw = (p - march.prim_origin) * inv_primitive_size;
    GeometryMediumDescriptor medium;
    medium.opacity = 1.0f;
    medium.thickness = march.step;
    medium.density = density;
    medium.density_diff = gradient;
    return ctx.push_intersection(eval, march.ray_index, march.prim_index, double(uvw.x), double(uvw.y),
                                 double(uvw.z), 0xFFFFFFFFu, 0.0, 0.0, 0.0, march.distance(), 0.0, medium, nullptr);
}

RUzuzVec3<float> position(const VolumeSparseRaytraceCtx& march)
{
    return RUzuzVec3<float>(march.t * march.dir.x + march.origin.x, march.t * march.dir.y + march.origin.y,
                            march.t * march.dir.z + march.origin.z);
}

// Lattice coordinate within [0, 6.9993]; a NaN becomes 0.
float clamp_voxel(const float& q) { return q >= 0.0f ? std::min(q, VolumeSparseConst::UVW_TO_VOXEL) : 0.0f; }

} // namespace

bool VolumeSparseData::raytrace_lattice(const CtxEval& eval, const uint16_t* values, GeometryRaytraceCtx& ctx,
                                        VolumeSparseRaytraceCtx& march) const
{
    using C = VolumeSparseConst;
    for (;;) {
        if (march.t >= march.t_end) return true;
        const RUzuzVec3<float> p = position(march);
        const float qx = clamp_voxel((p.x - march.cell_origin.x) * march.inv_voxel_size);
        const float qy = clamp_voxel((p.y - march.cell_origin.y) * march.inv_voxel_size);
        const float qz = clamp_voxel((p.z - march.cell_origin.z) * march.inv_voxel_size);
        const unsigned a = static_cast<unsigned>(qx), b = static_cast<unsigned>(qy), c = static_cast<unsigned>(qz);
        const float fx = qx - float(a), fy = qy - float(b), fz = qz - float(c);
        const uint32_t x0 = C::VALUE_OFFSET_X[a], x1 = C::VALUE_OFFSET_X[a + 1];
        const uint32_t y0 = C::VALUE_OFFSET_Y[b], y1 = C::VALUE_OFFSET_Y[b + 1];
        const uint32_t z0 = C::VALUE_OFFSET_Z[c], z1 = C::VALUE_OFFSET_Z[c + 1];
        const float s000 = htof(values[x0 + y0 + z0]), s100 = htof(values[x1 + y0 + z0]);
        const float s010 = htof(values[x0 + y1 + z0]), s110 = htof(values[x1 + y1 + z0]);
        const float s001 = htof(values[x0 + y0 + z1]), s101 = htof(values[x1 + y0 + z1]);
        const float s011 = htof(values[x0 + y1 + z1]), s111 = htof(values[x1 + y1 + z1]);
        const float gx_ = 1.0f - fx, gy_ = 1.0f - fy, gz_ = 1.0f - fz;
        const float density = (((fx * s110 + gx_ * s010) * fy + (fx * s100 + gx_ * s000) * gy_) * gz_ +
                               ((fx * s111 + gx_ * s011) * fy + (fx * s101 + gx_ * s001) * gy_) * fz) *
                              march.dir_length;
        if (density > 0.0f) {
            const float gx = (((s111 - s011) * fy + (s101 - s001) * gy_) * fz + ((s110 - s010) * fy + (s100 - s000) * gy_) * gz_) *
                             march.dir_length;
            const float gy = (((s111 - s101) * fz + (s110 - s100) * gz_) * fx + ((s011 - s001) * fz + (s010 - s000) * gz_) * gx_) *
                             march.dir_length;
            const float gz = (((s111 - s110) * fx + (s011 - s010) * gx_) * fy + ((s101 - s100) * fx + (s001 - s000) * gx_) * gy_) *
                             march.dir_length;
            if (!push_sample(eval, ctx, march, p, m_inv_primitive_size, density, RUzuzVec3<float>(gx, gy, gz)))
                return false;
        }
        if (!march.next_step()) return report_stall(eval, ctx, march);
    }
}

bool VolumeSparseData::raytrace_tile(const CtxEval& eval, const VolumeSparseTile& tile, GeometryRaytraceCtx& ctx,
                                     VolumeSparseRaytraceCtx& march) const
{
    return raytrace_lattice(eval, tile.values, ctx, march);
}

bool VolumeSparseData::raytrace_const(const CtxEval& eval, const uint16_t& value, GeometryRaytraceCtx& ctx,
                                      VolumeSparseRaytraceCtx& march) const
{
    const float density = htof(value) * march.dir_length;
    for (;;) {
        if (march.t >= march.t_end) return true;
        if (density > 0.0f &&
            !push_sample(eval, ctx, march, position(march), m_inv_primitive_size, density, RUzuzVec3<float>(0.0f)))
            return false;
        if (!march.next_step()) return report_stall(eval, ctx, march);
    }
}

bool VolumeSparseData::raytrace_node(const CtxEval& eval, const VolumeSparseNode& node, GeometryRaytraceCtx& ctx,
                                     VolumeSparseRaytraceCtx& march) const
{
    using C = VolumeSparseConst;
    const float a = march.voxel_size, b = march.inv_voxel_size;
    const RUzuzVec3<float> origin = march.cell_origin;
    const float end = march.t_end;
    for (;;) {
        if (march.t >= end) return true;
        const RUzuzVec3<float> p = position(march);
        unsigned index[3];
        march.t_end = end;
        for (unsigned axis = 0; axis < 3; ++axis) {
            index[axis] = static_cast<unsigned>(clamp_voxel((p[axis] - origin[axis]) * b));
            if (!march.moving[axis]) continue;
            const unsigned face = march.dir[axis] > 0.0f ? index[axis] + 1 : index[axis];
            const float exit = (float(face) * a + origin[axis] - march.origin[axis]) * march.inv_dir[axis];
            if (exit < march.t_end) march.t_end = exit;
        }
        if (march.t_end <= march.t) {
            // Already behind this child through rounding.
            if (!march.next_step()) return report_stall(eval, ctx, march);
            continue;
        }
        march.cell_origin = RUzuzVec3<float>(origin.x + float(index[0]) * a, origin.y + float(index[1]) * a,
                                             origin.z + float(index[2]) * a);
        march.voxel_size = a * C::VOXEL_SIZE;
        march.inv_voxel_size = b * 7.0f;
        const uint32_t child = node.children[index[0] + C::VOXEL_OFFSET_Y[index[1]] + C::VOXEL_OFFSET_Z[index[2]]];
        const uint32_t type = child & C::CHILD_TYPE_MASK;
        const uint32_t id = child & C::CHILD_INDEX_MASK;
        bool walked = true;
        if (type == C::CHILD_LEAF_MASK) {
            walked = raytrace_tile(eval, m_tiles.get(id), ctx, march);
        } else if (type == C::CHILD_NODE_MASK) {
            const VolumeSparseNode& sub = m_nodes.get(id);
            walked = march.voxel_size > march.step ? raytrace_node(eval, sub, ctx, march)
                                                   : raytrace_lattice(eval, sub.values, ctx, march);
        } else if (type == 0 && (child & 0xFFFFu) != 0) {
            walked = raytrace_const(eval, static_cast<uint16_t>(child & 0xFFFFu), ctx, march);
        } else {
            march.advance_to(march.t_end);
        }
        if (!walked) return false;
    }
}

void VolumeSparseData::raytrace_primitive(const CtxEval& eval, const unsigned& prim_index, GeometryRaytraceCtx& ctx,
                                          const float& reserved, const float& step_factor) const
{
    static_cast<void>(reserved);
    using C = VolumeSparseConst;
    const VolumeSparsePrimitive& primitive = get_primitive(prim_index);
    const float P = m_primitive_size;
    VolumeSparseRaytraceCtx march;
    march.prim_index = prim_index;
    march.prim_origin = primitive.origin;
    march.outer_max = m_bbox.max;
    march.outer_min = m_bbox.min;
    for (unsigned a = 0; a < 3; ++a) {
        march.bounds.min[a] = std::max(primitive.origin[a], m_bbox.min[a]);
        march.bounds.max[a] = std::min(primitive.origin[a] + P, m_bbox.max[a]);
    }
    // 8^depth exactly, without the 32-bit shift's limit.
    march.base_step = step_factor * 0.5f * P / std::ldexp(1.0f, int(3 * std::min(primitive.depth, 40u)));
    const bool steps = march.base_step > 0.0f && std::isfinite(march.base_step);

    const uint32_t child = primitive.child;
    const uint32_t type = child & C::CHILD_TYPE_MASK;
    if (type == C::CHILD_TYPE_MASK) return;
    const VolumeSparseTile* tile = type == C::CHILD_LEAF_MASK ? &m_tiles.get(child & C::CHILD_INDEX_MASK) : nullptr;
    const VolumeSparseNode* node = type == C::CHILD_NODE_MASK ? &m_nodes.get(child & C::CHILD_INDEX_MASK) : nullptr;
    for (int32_t i = ctx.get_first_index(); i <= ctx.get_last_index(); ++i) {
        march.cell_origin = march.prim_origin;
        march.voxel_size = C::VOXEL_SIZE * P;
        march.inv_voxel_size = 7.0f * m_inv_primitive_size;
        if (!march.begin_ray(ctx, unsigned(i)) || !(march.t < march.t_end)) continue;
        // A step that cannot be taken leaves nothing to walk.
        if (!steps) {
            report_stall(eval, ctx, march);
            continue;
        }
        if (tile) {
            raytrace_tile(eval, *tile, ctx, march);
        } else if (node) {
            if (march.step < march.voxel_size)
                raytrace_node(eval, *node, ctx, march);
            else
                raytrace_lattice(eval, node->values, ctx, march);
        } else {
            raytrace_const(eval, static_cast<uint16_t>(child & 0xFFFFu), ctx, march);
        }
    }
}
