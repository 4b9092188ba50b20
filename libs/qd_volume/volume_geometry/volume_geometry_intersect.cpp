// Ray batches through a grid-backed volume, with and without motion blur,
// and the shading samples of its hits.
//
// With motion, each ray meets the motion cells that the motion tree finds at
// its time; a cell is deformed by moving its corners by velocity x
// multiplier x time, the ray is cut with the deformed cell's twelve faces,
// and the samples between entry and exit read the density where the
// matter was at the reference time (entry and exit blended linearly).

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <openvdb/openvdb.h>

#include "qd_base/core_log.h"
#include "qd_evalctx/ctx_raytrace_pool.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_custom_data.h"
#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_intersection_map.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_geom/geometry_sample.h"
#include "qd_modules/module_scene_object.h"
#include "qd_samplers/halton_sampler_nd.h"
#include "qd_volume/private/volume_cell_steps.h"
#include "qd_volume/volume_geometry/volume_box.h"
#include "qd_volume/volume_geometry/volume_geometry.h"
#include "qd_volume/volume_geometry/volume_geometry_march_ctx.h"
#include "qd_volume/volume_grids/volume_grid_raymarch.h"
#include "qd_volume/volume_grids/volume_openvdb.h"
#include "qd_volume/volume_operators/volume_geometry_op_table.h"
#include "qd_volume/volume_operators/volume_voxel_map.h"

namespace {

typedef RUzuzVec3<double> D3;
typedef RUzuzVec3<float> F3;

// Largest finite float, used as the starting value of the nearest and farthest searches so that
// the first real hit replaces it.
constexpr float HUGE_F = 3.4028235e38f;
// Distances closer than this count as equal: it decides whether the march has to jump ahead to a
// cell, and whether a jitter value is large enough to scale a step.
constexpr double GAP = 1e-8;

// The twelve triangles of a cell's faces, by corner number (x = bit 0,
// y = bit 1, z = bit 2), in the order in which ties are settled.
constexpr int TRIANGLES[12][3] = {{0, 2, 6}, {0, 6, 4}, {1, 3, 7}, {1, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                  {2, 6, 7}, {2, 7, 3}, {0, 1, 3}, {0, 3, 2}, {4, 5, 7}, {4, 7, 6}};

// Position of a corner in the undeformed unit cell, read from the bits of its number: corner 6 is
// binary 110, so x = 0, y = 1, z = 1.
F3 unit_corner(const int& c)
{
    return F3(static_cast<float>(c & 1), static_cast<float>((c >> 1) & 1), static_cast<float>((c >> 2) & 1));
}

// One component of a cross product in four lanes. Passing the (y, z), (z, x) and (x, y) pairs in
// turn gives the x, y and z components, so the order of the arguments decides the sign.
SimdF cross_x(const SimdF& ay, const SimdF& az, const SimdF& by, const SimdF& bz) { return ay * bz - az * by; }

// The step of the frustum kind at a distance: `step` voxels along the index
// axis that changes fastest, never below the footprint.
struct FrustumSteps {
    // Borrowed from the density grid, which has to outlive the march of the ray.
    const openvdb::math::Transform* transform;
    openvdb::Vec3d origin, direction;
    double step, o, g;
    // Measures the local voxel size by finite difference, because a frustum's voxels change size
    // along the ray. The result is a ray distance and has to be evaluated again wherever the
    // sample position changes.
    double at(const double& x) const
    {
        const openvdb::Vec3d p = origin + x * direction;
        const openvdb::Vec3d ia = transform->worldToIndex(p);
        const openvdb::Vec3d ib = transform->worldToIndex(p + 0.01 * direction);
        // Each term is the number of 0.01 probes needed to cross one voxel along that axis; the
        // smallest belongs to the fastest axis. An axis that does not change divides by zero, and
        // the infinity loses against any finite term. Example: an index change of 0.02 per probe
        // gives 50, so one voxel is 50 * 0.01 = 0.5 along the ray, and a step of 0.866 voxels
        // becomes 0.433.
        const double delta = std::min(std::fabs(1.0 / (ib.x() - ia.x())),
                                      std::min(std::fabs(1.0 / (ib.y() - ia.y())), std::fabs(1.0 / (ib.z() - ia.z()))));
        const double voxel = step * 0.01 * delta;
        const double footprint = o + g * x;
        return voxel > footprint ? voxel : footprint;
    }
};

// The grid's own transform leads to what this code calls local space; the record's placement in
// the world is not part of it.
D3 index_to_local(const openvdb::math::Transform& transform, const D3& p)
{
    const openvdb::Vec3d q = transform.indexToWorld(openvdb::Vec3d(p.x, p.y, p.z));
    return D3(q.x(), q.y(), q.z());
}

}  // namespace

// Expects ray_lanes and moved_corner to be filled for the current ray and cell, as march_motion
// does, and overwrites the triangle scratch fields of the context. Without a hit at_in and at_out
// keep the caller's values and t_out stays below t_in, which is how march_motion recognises a
// missed cell.
bool volume_intersect_moved_cell(VolumeGeometryMarchCtx& m, float& t_in, RUzuzVec3<float>& at_in, float& t_out,
                                 RUzuzVec3<float>& at_out)
{
    t_in = HUGE_F;
    t_out = -HUGE_F;
    bool any = false;
    const SimdF& ox = m.ray_lanes[0];
    const SimdF& oy = m.ray_lanes[1];
    const SimdF& oz = m.ray_lanes[2];
    const SimdF& dx = m.ray_lanes[3];
    const SimdF& dy = m.ray_lanes[4];
    const SimdF& dz = m.ray_lanes[5];
    for (unsigned group = 0; group < 3; ++group) {
        for (unsigned v = 0; v < 3; ++v) {
            float x[4], y[4], z[4];
            for (unsigned lane = 0; lane < 4; ++lane) {
                // Turns the layout around: a corner is stored as one x, y, z vector, while the
                // test needs the x of four triangles in one register, and likewise y and z.
                const SimdF& p = m.moved_corner[TRIANGLES[group * 4 + lane][v]];
                x[lane] = p.get(0);
                y[lane] = p.get(1);
                z[lane] = p.get(2);
            }
            m.triangle_corners[v][0] = SimdF::load(x);
            m.triangle_corners[v][1] = SimdF::load(y);
            m.triangle_corners[v][2] = SimdF::load(z);
        }
        const SimdF(&A)[3] = m.triangle_corners[0];
        const SimdF(&B)[3] = m.triangle_corners[1];
        const SimdF(&C)[3] = m.triangle_corners[2];
        const SimdF e1x = B[0] - A[0], e1y = B[1] - A[1], e1z = B[2] - A[2];
        const SimdF e2x = C[0] - A[0], e2y = C[1] - A[1], e2z = C[2] - A[2];
        const SimdF px = cross_x(dy, dz, e2y, e2z), py = cross_x(dz, dx, e2z, e2x), pz = cross_x(dx, dy, e2x, e2y);
        // The sign of the determinant tells from which side the ray meets the triangle. It is not
        // tested for sign, since entry and exit faces are both wanted.
        const SimdF det = (e1x * px + e1y * py) + e1z * pz;
        // A zero determinant (ray parallel to the triangle) makes the values of that lane
        // meaningless; the lane is dropped by the determinant check in the loop below.
        const SimdF inv = det.rcp();
        const SimdF tx = ox - A[0], ty = oy - A[1], tz = oz - A[2];
        m.triangle_a = ((tx * px + ty * py) + tz * pz) * inv;
        const SimdF qx = cross_x(ty, tz, e1y, e1z), qy = cross_x(tz, tx, e1z, e1x), qz = cross_x(tx, ty, e1x, e1y);
        m.triangle_b = ((dx * qx + dy * qy) + dz * qz) * inv;
        m.triangle_t = ((e2x * qx + e2y * qy) + e2z * qz) * inv;
        for (unsigned lane = 0; lane < 4; ++lane) {
            const float a = m.triangle_a.get(lane), b = m.triangle_b.get(lane);
            // The tolerance of 1e-4 widens every triangle slightly, so that a ray through an edge
            // shared by two triangles is not lost to rounding in both. The returned unit
            // coordinates can therefore lie a little outside 0 to 1.
            const bool hit = det.get(lane) != 0.0f && a >= -1e-4f && b >= -1e-4f && a <= 1.0001f && a + b <= 1.0001f;
            if (!hit) continue;
            const float t = m.triangle_t.get(lane);
            // Only NaN differs from itself; it would otherwise set the any flag without giving a
            // usable distance.
            if (!(t == t)) continue;
            const int* tri = TRIANGLES[group * 4 + lane];
            const F3 pa = unit_corner(tri[0]), pb = unit_corner(tri[1]), pc = unit_corner(tri[2]);
            // The weights found on the moved triangle are applied to the same triangle of the
            // undeformed cell, which undoes the deformation on the face. Example: triangle 0, 2, 6
            // with a = 0.5 and b = 0.25 gives (0, 0.75, 0.25).
            const F3 at(pa.x + a * (pb.x - pa.x) + b * (pc.x - pa.x), pa.y + a * (pb.y - pa.y) + b * (pc.y - pa.y),
                        pa.z + a * (pb.z - pa.z) + b * (pc.z - pa.z));
            // Strict comparisons: on equal distances the earlier triangle stays.
            if (t < t_in) {
                t_in = t;
                at_in = at;
            }
            if (t > t_out) {
                t_out = t;
                at_out = at;
            }
            any = true;
        }
    }
    return any;
}

void VolumeGeometry::report_missing_context(const char* what) const
{
    // The exchange lets exactly one thread see false and log. The flag is shared by all reasons,
    // so the first one reported silences the others. Relaxed order is enough because no other data
    // is handed over through the flag.
    if (m_context_reported.exchange(true, std::memory_order_relaxed)) return;
    CORE_LOG_ERROR("VolumeGeometry.intersect_primitive: no " << what << " for this thread; nothing is rendered.\n");
}

// Fills a march context with everything that is constant for the batch, then hands it either to
// march_motion or to the grid record's own marcher. All early returns come before the context is
// taken and the texture filter is pushed, so neither has to be undone on those paths; a new return
// further down would have to do both.
void VolumeGeometry::intersect_primitive(const CtxEval& eval, const unsigned int& primitive,
                                         GeometryRaytraceCtx& ctx) const
{
    // Written as a negation so that a NaN multiplier is refused as well.
    if (!(m_density_multiplier > 0.0f)) return;
    if (!m_vdb || m_density_grid_index >= m_vdb->get_total_grid_count()) return;
    if (ctx.get_last_index() < ctx.get_first_index()) return;
    CtxShader* shader = eval.get_shader_ctx();
    if (!shader) {
        report_missing_context("shading context");
        return;
    }
    VolumeOpenvdbThreadData* data = static_cast<VolumeOpenvdbThreadData*>(eval.get_thread_data());
    if (!data) {
        report_missing_context("volume thread data");
        return;
    }
    const VolumeOpenvdbGrid& density = m_vdb->get_grid(m_density_grid_index);
    // Ownership moves here for the length of the call and goes back at the end, so the buffers
    // inside can be used again by later batches of the thread.
    std::unique_ptr<VolumeGeometryMarchCtx> march = data->take_context();
    // The first ray's type stands for the whole batch when the ray-differential multiplier is
    // chosen.
    const RUzuzRay::Type& type = ctx.get_world_ray(static_cast<unsigned>(ctx.get_first_index())).get_type();
    march->node_tree = &m_tree;
    march->step = volume_batch_step(m_settings, ctx, *shader);
    march->ray_diff_multiplier = m_settings.get_batch_multiplier(type);
    march->density_multiplier = m_density_multiplier;
    march->density_scale_compensation = m_density_scale_compensation;
    march->density_offset = m_density_offset;
    march->prim_index = primitive;
    march->bbox = RUzuzBbox3<double>(D3(m_bbox.min.x, m_bbox.min.y, m_bbox.min.z),
                                     D3(m_bbox.max.x, m_bbox.max.y, m_bbox.max.z));
    // Factors that turn an index position into the 0 to 1 coordinates pushed with each sample;
    // compute_fragment_sample multiplies by the same extents to get the position back.
    march->inv_extent = D3(1.0f / (m_bbox.max.x - m_bbox.min.x), 1.0f / (m_bbox.max.y - m_bbox.min.y),
                           1.0f / (m_bbox.max.z - m_bbox.min.z));

    // Lives on this stack frame while the raytrace context refers to it, so it has to be declared
    // outside the if and popped before the function ends.
    VolumeDensityTextureFilter texture_filter;
    if (m_density_texture) {
        texture_filter.texture = m_density_texture;
        texture_filter.push(ctx);
    }
    march->density.grid = &density;
    march->density.accessor = data->get_accessor(*m_vdb, m_density_grid_index);

    // Without motion in the batch or without a velocity grid the static marcher does the work, and
    // the motion trees are not built for it.
    if (ctx.m_motion_mode != 0 && has_velocity()) {
        if (m_motion_tree_dirty.load(std::memory_order_acquire)) build_motion_tree(eval);
        VolumeCellCursor& cursor = march->cursor;
        // Binds the cursor to both grids and the level before the operator below is run on it;
        // march_motion then only moves it from cell to cell.
        cursor.prepare(m_ops.get(), *m_vdb, *data, m_density_grid_index, m_velocity_grid_index, m_velocity_level);
        m_ops->entries[VolumeGeometryOpTable::NULL_SAMPLE_STEP](cursor);
        // Starting room for the hit list, smaller for coarser cells as a ray meets fewer of them:
        // 256 at level 0, 32 at level 3, and 0 from level 9 on, where nothing is reserved.
        const unsigned room = 256u >> m_velocity_level;
        if (march->leaf_hits.get_capacity() < room) {
            march->leaf_hits.clear();
            march->leaf_hits.reserve(room);
        }
        march_motion(eval, *shader, *march, ctx);
    } else if (density.ray_march) {
        // The marchers only read the context; the slot's type predates const.
        density.ray_march(const_cast<CtxEval&>(eval), march->density, *march, ctx);
    }

    // Has to mirror the push above under the same condition, and before texture_filter goes out of
    // scope.
    if (m_density_texture) ctx.pop_intersection_filter();
    data->give_back_context(std::move(march));
}

// For each ray: collect the motion cells at the ray's time, sort them, then walk one running
// distance s through them. Each cell is cut exactly only when the walk needs it. The distance
// carries on from cell to cell, so adjoining cells share one step sequence instead of restarting
// at every border.
void VolumeGeometry::march_motion(const CtxEval& eval, CtxShader& shader, VolumeGeometryMarchCtx& march,
                                  GeometryRaytraceCtx& ctx) const
{
    if (m_motion_tree.is_empty()) return;
    const VolumeOpenvdbGrid& density = *march.density.grid;
    const openvdb::math::Transform& transform = density.grid->transform();
    const GeometryIntersectionMap* map = ctx.get_data()->m_intersection_map;
    // Matters only to the frustum branch below: with a depth offset on the intersection map the
    // first step keeps its full length instead of being jittered.
    const bool jitter_first = transform.isLinear() || !map || map->get_depth_offset() == 0;
    VolumeCellCursor& cursor = march.cursor;
    const float size = static_cast<float>(cursor.m_cell_size);

    for (int32_t index = ctx.get_first_index(); index <= ctx.get_last_index(); ++index) {
        const unsigned i = static_cast<unsigned>(index);
        const RUzuzBasicRay& ray = ctx.get_local_ray(i);
        const double tnear = ctx.get_tnear(i);
        double tfar = ctx.get_tfar(i);
        const RUzuzRay& world = ctx.get_world_ray(i);
        const double tau = world.get_time();
        const D3& o = ray.get_origin();
        const D3& d = ray.get_direction();
        march.ray_lanes[0] = SimdF(static_cast<float>(o.x));
        march.ray_lanes[1] = SimdF(static_cast<float>(o.y));
        march.ray_lanes[2] = SimdF(static_cast<float>(o.z));
        march.ray_lanes[3] = SimdF(static_cast<float>(d.x));
        march.ray_lanes[4] = SimdF(static_cast<float>(d.y));
        march.ray_lanes[5] = SimdF(static_cast<float>(d.z));
        // Time and multiplier in one factor, so that moving a corner is a single multiply and add
        // on its velocity sample. At time 0 the cells keep their rest shape.
        march.shift = SimdF(m_velocity_multiplier * static_cast<float>(tau));

        march.leaf_hits.clear();
        m_motion_tree.ray_query_velocity(shader, static_cast<float>(tau), ray, tnear, tfar, march.leaf_hits);
        const unsigned count = march.leaf_hits.get_count();
        if (count == 0) continue;
        // The walk below depends on this order: it stops at the first cell whose entry lies at or
        // beyond the end of the ray.
        volume_sort_leaf_hits(march.leaf_hits.get_data(), count);
        // The list only grows, so entries of earlier rays remain in it.
        if (march.crossings.get_count() < count) {
            march.crossings.clear();
            march.crossings.set_count(count);
        }
        march.hit_order.set_count(count);
        for (unsigned j = 0; j < count; ++j) {
            // Distances and velocities from the previous ray are still stored here; clearing the
            // flag forces a fresh cut for this ray.
            march.crossings[j].prepared = false;
            march.hit_order[j] = j;
        }
        // Farthest exit of all hits, not just of the last one: a cell entered early can end after
        // cells entered later. It limits the thickness of the samples.
        double M = march.leaf_hits[0].t_exit;
        for (unsigned j = 1; j < count; ++j) M = std::max(M, static_cast<double>(march.leaf_hits[j].t_exit));

        // Length of the ray direction after the grid's scale, which turns a thickness measured
        // along the local ray into one in scaled units. Example: scale 0.1 on all axes and
        // direction (1, 0, 0) give 0.1.
        double length = 1.0;
        if (march.density_scale_compensation) {
            const D3 s = density.xform ? density.xform->scale : D3(1.0, 1.0, 1.0);
            const double x = s.x * d.x, y = s.y * d.y, z = s.z * d.z;
            length = std::sqrt(x * x + y * y + z * z);
        }
        // The offset is added after the length compensation and is not scaled by it. With
        // multiplier 2, length 0.1 and offset 0.05, k is 0.25, so a grid value of 0.4 is pushed as
        // density 0.1.
        const double k = static_cast<double>(march.density_multiplier) * length +
                         static_cast<double>(march.density_offset);
        // One value per ray, reused for each jump into a cell, so the offset differs between rays
        // but stays the same along one ray.
        const double H = HaltonSamplerNd::s_instance->sample(ctx.get_dimension(), ctx.get_id(i) + ctx.get_seed(i));

        // Stepping: the footprint sequence on linear grids, the voxel
        // length along the ray on frustum grids.
        VolumeFootprintStepper stepper;
        FrustumSteps frustum;
        double s = tnear, dt = 0.0;
        if (m_frustum) {
            frustum.transform = &transform;
            frustum.origin = openvdb::Vec3d(o.x, o.y, o.z);
            frustum.direction = openvdb::Vec3d(d.x, d.y, d.z);
            frustum.step = march.step;
            frustum.o = march.ray_diff_multiplier * world.get_spot_size();
            frustum.g = march.ray_diff_multiplier * world.get_spot_size_diff();
            const double e = jitter_first ? H : 0.0;
            dt = frustum.at(s);
            // Shortens the first step only; the first sample itself stays at tnear. A jitter value
            // near zero is ignored, since it would leave a step of almost no length.
            if (e > GAP) dt *= e;
        } else {
            stepper.init(ctx, i, march.step, march.ray_diff_multiplier);
            stepper.first(tnear, s, dt);
        }
        // Jumps over empty space to x and starts a new step sequence there. On frustum grids the
        // start is moved on by the jittered fraction of a step, and the step is then measured
        // again at the new position.
        auto place = [&](const double& x) {
            if (m_frustum) {
                s = x + H * frustum.at(x);
                dt = frustum.at(s);
            } else {
                stepper.place(x, s, dt);
            }
        };
        auto advance = [&] {
            if (m_frustum) {
                s += dt;
                dt = frustum.at(s);
            } else {
                stepper.advance(s, dt);
            }
        };
        // Cuts the ray with the deformed cell once per ray and keeps the result in the crossing.
        // The cursor is shared by all cells, so everything needed from it has to be read before
        // another cell is prepared.
        auto prepare = [&](const unsigned& j) {
            VolumeCellCrossing& cr = march.crossings[j];
            if (cr.prepared) return;
            cr.prepared = true;
            // The leaf number of a hit indexes the origin list directly, which holds only while
            // the list keeps the tree's leaf order.
            const RUzuzVec3<int>& origin = m_cell_origins[march.leaf_hits[j].leaf];
            volume_cell_step_to(cursor, RUzuzVec3<int32_t>(origin.x, origin.y, origin.z));
            for (unsigned c = 0; c < 8; ++c)
                march.moved_corner[c] = cursor.m_corner_positions[c] + cursor.m_corner_samples[c] * march.shift;
            F3 at_in(0, 0, 0), at_out(0, 0, 0);
            volume_intersect_moved_cell(march, cr.t_in, at_in, cr.t_out, at_out);
            // False when no face was met. The velocities and positions then stay stale, but t_out
            // is the lowest float, so the walk skips the cell before reading them.
            if (cr.t_out >= cr.t_in) {
                cr.vel_in = cursor.interpolate_samples(at_in.x, at_in.y, at_in.z);
                cr.vel_out = cursor.interpolate_samples(at_out.x, at_out.y, at_out.z);
                const F3& lo = cursor.m_cell_min;
                // Unit coordinates become a position in the undeformed cell: with a lower corner
                // of 8, a size of 4 and a coordinate of 0.5, the position is 10.
                cr.pos_in = F3(lo.x + size * at_in.x, lo.y + size * at_in.y, lo.z + size * at_in.z);
                cr.pos_out = F3(lo.x + size * at_out.x, lo.y + size * at_out.y, lo.z + size * at_out.z);
            }
        };

        // Number passed with each sample. It stays the same over consecutive samples of positive
        // density and changes after a jump or an empty sample, so each unbroken run has its own
        // number.
        uint32_t n = 0;
        uint32_t iterations = 1;
        bool ended = false;
        unsigned q = 0;
        while (q < count && !ended) {
            if (iterations >= VOLUME_RAYMARCH_MAX_ITERATIONS) break;
            unsigned j = march.hit_order[q];
            const GasLeafHit* hit = &march.leaf_hits[j];
            // tfar can shrink while samples are pushed, so this also ends the walk early once the
            // ray has been shortened.
            if (tfar <= hit->t_enter) break;
            // Cheap test with the bounds of the tree first; the exact cut is made only for cells
            // that are still ahead of or around s.
            if (s >= hit->t_exit) {
                ++q;
                continue;
            }
            prepare(j);
            const VolumeCellCrossing* cr = &march.crossings[j];
            // Drops cells that the ray has left and also those it misses, although it met their
            // bounds.
            if (s >= cr->t_out) {
                ++q;
                continue;
            }
            if (s < cr->t_in) {
                // Overlapping cells: the one whose crossing holds s goes
                // first, else the nearest entry ahead.
                unsigned chosen = q;
                float best = cr->t_in;
                // Only cells whose bounds begin before this one ends can compete, which keeps the
                // number of exact cuts small.
                for (unsigned r = q + 1; r < count && march.leaf_hits[march.hit_order[r]].t_enter < hit->t_exit; ++r) {
                    const unsigned jr = march.hit_order[r];
                    prepare(jr);
                    const VolumeCellCrossing& other = march.crossings[jr];
                    if (other.t_in <= s && s < other.t_out) {
                        chosen = r;
                        break;
                    }
                    if (s < other.t_out && other.t_in < best) {
                        best = other.t_in;
                        chosen = r;
                    }
                }
                if (chosen != q) {
                    // A swap rather than a removal: the cell put back takes the later place and is
                    // looked at again when the walk gets there.
                    std::swap(march.hit_order[q], march.hit_order[chosen]);
                    j = march.hit_order[q];
                    hit = &march.leaf_hits[j];
                    cr = &march.crossings[j];
                    if (s >= cr->t_out) {
                        ++q;
                        continue;
                    }
                }
            }
            const double x = std::max(static_cast<double>(hit->t_enter), static_cast<double>(cr->t_in));
            // If s is already inside the cell the step sequence simply goes on. Example: with s =
            // 5.2, an entry at 5.0 changes nothing, while an entry at 6.0 makes the march jump.
            if (x > s + GAP) {
                place(x);
                ++n;
                ++iterations;
                if (tfar <= s) break;
            }
            double y = std::min(static_cast<double>(hit->t_exit), static_cast<double>(cr->t_out));
            // The jump may have put s beyond y, in which case no sample is taken. The cell is not
            // advanced here in either case: the next pass of the outer loop finds s past the exit
            // and moves on.
            while (s < y) {
                if (iterations >= VOLUME_RAYMARCH_MAX_ITERATIONS) {
                    ended = true;
                    break;
                }
                const double span = static_cast<double>(cr->t_out) - static_cast<double>(cr->t_in);
                // Fraction of the way through the deformed cell. With entry 2, exit 6 and s = 3 it
                // is 0.25, so entry x = 10 and exit x = 14 give a lookup at 11. A cell touched at
                // a single point uses its entry.
                const double P = span > 0.0 ? (s - cr->t_in) / span : 0.0;
                const D3 p((1.0 - P) * cr->pos_in.x + P * cr->pos_out.x, (1.0 - P) * cr->pos_in.y + P * cr->pos_out.y,
                           (1.0 - P) * cr->pos_in.z + P * cr->pos_out.z);
                float value;
                F3 gradient;
                density.sample_scalar(march.density, p, value, gradient);
                if (value > 0.0f) {
                    GeometryMediumDescriptor medium;
                    medium.opacity = 1.0f;
                    // As the static marcher: the ray itself ends the last sample.
                    medium.thickness = static_cast<float>(std::min(dt, std::min(M, tfar) - s));
                    medium.density = static_cast<float>(value * k);
                    medium.density_diff = F3(static_cast<float>(gradient.x * k), static_cast<float>(gradient.y * k),
                                             static_cast<float>(gradient.z * k));
                    // Carries the velocity to compute_fragment_sample, still without the velocity
                    // multiplier, which is applied there. If the pool returns null the sample is
                    // pushed without it, and the velocity is read from the grid when shading.
                    GeometryCustomData* custom = shader.get_raytrace_pool().new_custom_data(3 * sizeof(float));
                    if (custom) {
                        float* v = static_cast<float*>(custom->get_data());
                        v[0] = static_cast<float>((1.0 - P) * cr->vel_in.x + P * cr->vel_out.x);
                        v[1] = static_cast<float>((1.0 - P) * cr->vel_in.y + P * cr->vel_out.y);
                        v[2] = static_cast<float>((1.0 - P) * cr->vel_in.z + P * cr->vel_out.z);
                    }
                    const D3& lo = march.bbox.min;
                    ctx.push_intersection(eval, i, march.prim_index, (p.x - lo.x) * march.inv_extent.x,
                                          (p.y - lo.y) * march.inv_extent.y, (p.z - lo.z) * march.inv_extent.z, n,
                                          0.0, 0.0, 0.0, s, 0.0, medium, custom);
                    // Without a map the payload stays ours.
                    if (custom && !map) shader.get_raytrace_pool().free_custom_data(custom);
                    // Pushing can shorten the ray, so the end is read back and the current cell's
                    // limit is pulled in with it; otherwise samples behind the new end would be
                    // pushed.
                    tfar = ctx.get_tfar(i);
                    if (tfar < y) y = tfar;
                } else {
                    ++n;
                }
                advance();
                ++iterations;
            }
        }
        if (iterations >= VOLUME_RAYMARCH_MAX_ITERATIONS) log_volume_raytrace_infinite_loop(shader, ctx, i, s, dt, tfar);
    }
}

// Rebuilds the position from the pushed coordinates, builds a tangent frame, takes both to local
// space for frustum grids and finally moves the point by its velocity. Linear grids stay in index
// space throughout.
void VolumeGeometry::compute_fragment_sample(const CtxEval& eval, const GeometryFragment& fragment,
                                             GeometrySample& sample) const
{
    const D3 lo(m_bbox.min.x, m_bbox.min.y, m_bbox.min.z);
    const double e[3] = {static_cast<double>(m_bbox.max.x - m_bbox.min.x),
                         static_cast<double>(m_bbox.max.y - m_bbox.min.y),
                         static_cast<double>(m_bbox.max.z - m_bbox.min.z)};
    D3 P(lo.x + fragment.get_u() * e[0], lo.y + fragment.get_v() * e[1], lo.z + fragment.get_w() * e[2]);

    const D3& eye = fragment.get_local_eye_dir();
    const double ax = std::fabs(eye.x), ay = std::fabs(eye.y), az = std::fabs(eye.z);
    // Axis along which the eye direction is largest. Ties go to the later axis: (1, 1, 0) selects
    // y, and a zero vector selects z.
    const unsigned axis = (ax > ay && ax > az) ? 0u : (ay > az ? 1u : 2u);

    D3 T, B;
    const F3& gf = fragment.get_medium_density_diff();
    const D3 g(gf.x, gf.y, gf.z);
    const double gl = std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
    if (gl > 0.0) {
        // The normal points towards falling density, out of the matter. T is taken perpendicular
        // to it and to the y axis, and B completes the frame so that T x B gives N again.
        const D3 N(-g.x / gl, -g.y / gl, -g.z / gl);
        T = D3(N.z, 0.0, -N.x);
        const double tl = std::sqrt(T.x * T.x + T.z * T.z);
        // With the normal along y the horizontal tangent vanishes and cannot be normalised; the
        // two fixed frames below keep T x B on the normal's side.
        if (tl > 1e-8) {
            T = D3(T.x / tl, 0.0, T.z / tl);
            B = D3(N.y * T.z - N.z * T.y, N.z * T.x - N.x * T.z, N.x * T.y - N.y * T.x);
        } else if (N.y > 0.0) {
            T = D3(0, 0, 1);
            B = D3(1, 0, 0);
        } else {
            T = D3(1, 0, 0);
            B = D3(0, 0, 1);
        }
    } else if (axis == 0) {
        T = D3(0, 1, 0);
        B = D3(0, 0, 1);
    } else if (axis == 1) {
        T = D3(0, 0, 1);
        B = D3(1, 0, 0);
    } else {
        T = D3(1, 0, 0);
        B = D3(0, 1, 0);
    }
    // Both tangents get the same factor, so they stay perpendicular and the normal keeps its
    // direction.
    T = D3(T.x * e[axis], T.y * e[axis], T.z * e[axis]);
    B = D3(B.x * e[axis], B.y * e[axis], B.z * e[axis]);

    const bool valid_density = m_vdb && m_density_grid_index < m_vdb->get_total_grid_count() &&
                               m_vdb->get_grid(m_density_grid_index).grid;
    // Null for linear grids, which turns to_local into a no-op.
    const openvdb::math::Transform* transform =
        m_frustum && valid_density ? &m_vdb->get_grid(m_density_grid_index).grid->transform() : nullptr;
    // Frustum volumes move in local space: the frame goes there first.
    auto to_local = [&](D3& p, D3& t, D3& b) {
        if (!transform) return;
        const D3 lp = index_to_local(*transform, p);
        // A frustum map is not linear, so a direction cannot be transformed by itself. The end
        // points of the tangents are mapped and subtracted, and p is replaced last because both
        // end points start from its index position.
        const D3 lt = index_to_local(*transform, D3(p.x + t.x, p.y + t.y, p.z + t.z));
        const D3 lb = index_to_local(*transform, D3(p.x + b.x, p.y + b.y, p.z + b.z));
        t = D3(lt.x - lp.x, lt.y - lp.y, lt.z - lp.z);
        b = D3(lb.x - lp.x, lb.y - lp.y, lb.z - lp.z);
        p = lp;
    };

    const double time = fragment.get_time(), time_delta = fragment.get_time_delta();
    // Point and frame are moved only if the fragment has a time or a time difference that matters;
    // otherwise the velocity lookup is avoided.
    if ((std::fabs(time) > 1e-8 || std::fabs(time_delta) > 1e-8) && has_velocity() && valid_density) {
        F3 v(0.0f, 0.0f, 0.0f);
        if (const GeometryCustomData* custom = fragment.get_custom_data()) {
            if (custom->get_size() >= 3 * sizeof(float)) {
                const float* c = static_cast<const float*>(custom->get_data());
                // The velocity stored by march_motion. A payload too small to hold three floats
                // leaves the velocity at zero.
                v = F3(c[0], c[1], c[2]);
            }
        } else {
            // Has to come before to_local, since the lookup expects P in index space.
            v = read_velocity(eval, fragment, P);
        }
        const D3 vm(static_cast<double>(v.x) * m_velocity_multiplier, static_cast<double>(v.y) * m_velocity_multiplier,
                    static_cast<double>(v.z) * m_velocity_multiplier);
        to_local(P, T, B);
        // Example: velocity 2, multiplier 0.5 and time 0.25 move the point by 0.25; a time
        // difference of 0.5 puts the second position another 0.5 further on.
        const D3 moved(P.x + vm.x * time, P.y + vm.y * time, P.z + vm.z * time);
        const D3 moved_dt(moved.x + vm.x * time_delta, moved.y + vm.y * time_delta, moved.z + vm.z * time_delta);
        sample.init_surface(moved, T, B, D3(0, 0, 0), D3(0, 0, 0));
        if (std::fabs(time_delta) > 1e-8) sample.set_geometric_position_dt(moved_dt);
        return;
    }
    to_local(P, T, B);
    sample.init_surface(P, T, B, D3(0, 0, 0), D3(0, 0, 0));
}

// Reads the nearest velocity voxel without interpolation and converts it into the units in which
// the caller moves the point. When the data needed is not there the result is zero, so the point
// stays at its reference position.
RUzuzVec3<float> VolumeGeometry::read_velocity(const CtxEval& eval, const GeometryFragment& fragment,
                                               const RUzuzVec3<double>& P) const
{
    // A fragment without scene objects reads through the evaluation's own.
    const ModuleSceneObject* object =
        fragment.get_scene_object_count() > 0 ? fragment.get_last_scene_object() : nullptr;
    // The thread data has to be that of the object that was hit, which need not be the one the
    // incoming evaluation stands for.
    const CtxEval child(object, eval, false);
    VolumeOpenvdbThreadData* data = static_cast<VolumeOpenvdbThreadData*>(child.get_thread_data());
    if (!data) {
        report_missing_context("volume thread data");
        return F3(0.0f, 0.0f, 0.0f);
    }
    const VolumeOpenvdbGrid& density = m_vdb->get_grid(m_density_grid_index);
    const VolumeOpenvdbGrid& record = m_vdb->get_grid(m_velocity_grid_index);
    // Level 1 is stored at entry 0, as level 0 is the grid itself. A level that does not exist
    // falls back to the full-resolution grid.
    const bool level = m_velocity_level > 0 && m_velocity_level <= record.mip_levels.get_count() &&
                       record.mip_levels[m_velocity_level - 1];
    VolumeOpenvdbGridAccessor access;
    access.grid = level ? record.mip_levels[m_velocity_level - 1] : &record;
    // Grid and accessor have to be chosen by the same condition, since an accessor belongs to the
    // tree it was made for.
    access.accessor = level ? data->get_mip_accessor(*m_vdb, m_velocity_grid_index, m_velocity_level - 1)
                            : data->get_accessor(*m_vdb, m_velocity_grid_index);
    if (!access.accessor || !access.grid->get_vector_value || !density.xform || !access.grid->xform) return F3(0, 0, 0);

    // P is a position in the density grid's index space: carried into the
    // velocity grid's and rounded to the nearest voxel.
    const F3 pf(static_cast<float>(P.x), static_cast<float>(P.y), static_cast<float>(P.z));
    F3 q;
    if (m_frustum) {
        q = map_voxel_to_grid_frustum(pf, &density, access.grid);
    } else if (volume_ops::maps_to_itself(&density, access.grid)) {
        q = pf;
    } else {
        // Goes from density index space through the space shared by both grids and back into the
        // velocity grid's indices. Grids that map onto each other skip this and its rounding.
        const F3 w = volume_ops::affine_f(density.xform->matrix_f, pf.x, pf.y, pf.z);
        q = volume_ops::affine_f(access.grid->xform->inverse_f, w.x, w.y, w.z);
    }
    const openvdb::Coord ijk(volume_ops::nearest_voxel(q.x), volume_ops::nearest_voxel(q.y),
                             volume_ops::nearest_voxel(q.z));
    F3 v;
    access.grid->get_vector_value(access, ijk, v);
    if (m_velocity_in_world_space) {
        // World-space vectors: index units (local units for frustum grids).
        const RUzuzMatrix4x4<float>& m = density.xform->inverse_f;
        // Only the 3 x 3 part is used, because a velocity is a displacement and must not pick up
        // the translation. With an inverse scale of 10 a velocity of 0.3 becomes 3 units.
        return F3((m.m[0][0] * v.x + m.m[0][1] * v.y) + m.m[0][2] * v.z,
                  (m.m[1][0] * v.x + m.m[1][1] * v.y) + m.m[1][2] * v.z,
                  (m.m[2][0] * v.x + m.m[2][1] * v.y) + m.m[2][2] * v.z);
    }
    if (m_frustum) {
        // Index units of the density grid become a local displacement there.
        const openvdb::math::Transform& transform = density.grid->transform();
        // The displacement depends on where it is applied in a frustum, so it is measured as the
        // difference of two mapped points starting at P.
        const D3 a = index_to_local(transform, P);
        const D3 b = index_to_local(transform, D3(P.x + v.x, P.y + v.y, P.z + v.z));
        return F3(static_cast<float>(b.x - a.x), static_cast<float>(b.y - a.y), static_cast<float>(b.z - a.z));
    }
    return v;
}
