/*
 * Answers ray queries against the geometries of legacy lights. The tree's leaves, m_leaf_lights
 * and the boxes handed to the tree share one order, so a leaf number leads through m_leaf_lights
 * to an entry of m_lights. A query enters through query, which walks either the static tree or a
 * motion slot; both end in leaf_ray_hit, which carries the rays into the light's space and
 * intersects there. The motion slots are filled from m_tree and m_leaf_lights, so code that
 * changes either of these must call reset_motion afterwards.
 */
#include "qd_accel/gas_light_tree.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "private/gas_float_box.h"
#include "private/gas_instancing.h"
#include "private/gas_motion_slots.h"
#include "qd_evalctx/ctx_fragment.h"
#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_evalctx/ctx_shader.h"
#include "qd_geom/geometry_intersection_map.h"
#include "qd_geom/geometry_object.h"
#include "qd_legacy/module_light_legacy.h"

using gas_instancing::Mat;

namespace {

typedef GasMotionSlots<GasLightTree::MotionData, GasLightTree> Slots;
typedef GasLeafCallbacks<GasLightTree> Leaves;

// Bit 13 of an item's flag word: its matrix changes with time.
constexpr uint32_t s_item_moving = 1u << 13;

// The eight corners of box carried by m, narrowed outward to floats.
RUzuzBbox3<float> world_box(const RUzuzBbox3<double>& box, const Mat& m)
{
    // The box starts inverted, so the first corner replaces both ends. The negated test for min is
    // also true for a NaN coordinate, while the test for max passes over it.
    RUzuzBbox3<double> out(RUzuzVec3<double>(1e308, 1e308, 1e308), RUzuzVec3<double>(-1e308, -1e308, -1e308));
    for (unsigned c = 0; c < 8; ++c) {
        // The three bits of c choose min or max per axis: c = 5 (binary 101) gives max.x, min.y,
        // max.z.
        const RUzuzVec3<double> p((c & 1) ? box.max.x : box.min.x, (c & 2) ? box.max.y : box.min.y,
                                  (c & 4) ? box.max.z : box.min.z);
        const RUzuzVec3<double> q = m.transform_point(p);
        for (unsigned a = 0; a < 3; ++a) {
            if (!(q[a] >= out.min[a])) out.min[a] = q[a];
            if (q[a] > out.max[a]) out.max[a] = q[a];
        }
    }
    return gas_float_box::narrow(out);
}

}  // namespace

// ---- motion slots ---------------------------------------------------------

void GasLightTree::bind_motion_slot(MotionData& data)
{
    // Lights give no motion vectors: that slot takes the plain nearest leaf.
    data.m_tree.set_leaf_raytrace_callbacks(&Leaves::motion_ray_hit<&GasLightTree::leaf_ray_hit_motion>,
                                            &Leaves::motion_ray_hit<&GasLightTree::leaf_ray_hit_nearest_motion>,
                                            &Leaves::motion_ray_hit<&GasLightTree::leaf_ray_hit_nearest_motion>, &data);
    advert_memory_changed();
}

// ---- GasLightTree ---------------------------------------------------------

GasLightTree::GasLightTree() : m_motion(*this)
{
    // All four entry points lead to query and differ only in the two flags they carry, so their
    // order in this call matters.
    typedef GasObjectCallbacks<GasLightTree> Callbacks;
    set_raytrace_callbacks(
        &Callbacks::ray_hit<&GasLightTree::query, false, false>, &Callbacks::ray_hit<&GasLightTree::query, false, true>,
        &Callbacks::ray_hit<&GasLightTree::query, true, false>, &Callbacks::ray_hit<&GasLightTree::query, true, true>);
}

// The motion cache cannot be copied and holds a reference to its owner, so the copy starts with an
// empty cache of its own and the assignment brings over the rest.
GasLightTree::GasLightTree(const GasLightTree& other) : GasObject(other), m_motion(*this) { *this = other; }

// Copies the light pointers, not the lights, so both handles refer to the same modules. The tree
// is rebuilt from the other tree's leaf boxes instead of being copied.
GasLightTree& GasLightTree::operator=(const GasLightTree& other)
{
    // Going on with the same object would rebuild its tree and reset its motion slots for nothing.
    if (this == &other) return *this;
    GasObject::operator=(other);
    m_lights = other.m_lights;
    m_leaf_lights = other.m_leaf_lights;
    // The same boxes build the same tree; its callbacks name this copy.
    CoreArray<RUzuzBbox3<float>> boxes;
    // The boxes have to come back in leaf order: box k becomes leaf k again, and the m_leaf_lights
    // copied above is indexed by that number.
    if (!other.m_tree.is_empty()) other.m_tree.get_leaf_bboxes(boxes);
    if (boxes.get_count()) {
        m_tree.create(boxes, nullptr);
        m_tree.set_leaf_raytrace_callbacks(&Leaves::ray_hit<&GasLightTree::leaf_ray_hit_static>,
                                           &Leaves::ray_hit<&GasLightTree::leaf_ray_hit_nearest_static>, this);
    } else {
        m_tree.clear();
    }
    reset_motion();
    return *this;
}

// Members are destroyed in reverse order of declaration, so the motion slots, whose trees were
// configured with a pointer to m_tree, go before m_tree does.
GasLightTree::~GasLightTree() = default;

void GasLightTree::reset_motion() { Slots::reset(m_motion); }

// Collects the legacy lights and makes a leaf for those with something to hit. Lights without
// primitives stay in m_lights but get no leaf, which is why leaf numbers and light indices differ.
void GasLightTree::create(const CoreBasicArray<ModuleLight*>& lights, AppProgressBar* bar)
{
    m_lights.remove_all();
    m_leaf_lights.remove_all();
    std::vector<RUzuzBbox3<float>> boxes;
    boxes.reserve(lights.get_count());
    for (unsigned i = 0; i < lights.get_count(); ++i) {
        ModuleLight* candidate = lights[i];
        // The class test is what makes the cast below valid. Entries dropped here also shift the
        // numbering, so an index in m_lights is not an index in the input.
        if (!candidate || !candidate->is_kindof(ModuleLightLegacy::class_info())) continue;
        ModuleLightLegacy* light = static_cast<ModuleLightLegacy*>(candidate);
        m_lights.add(light);
        const GeometryObject* geometry = light->get_geometry();
        if (!geometry || geometry->get_primitive_count() == 0) continue;
        // The box is fixed with the matrix of this moment, while a static leaf hit reads the live
        // matrix again. A light that moves later needs a new create for its box to fit.
        boxes.push_back(world_box(geometry->get_bbox(), light->get_global_matrix(OfAttr::VALUE_PAGE_LIVE)));
        // Pushed together with the box to keep both in step. For the input A, null, B without
        // geometry, C, m_lights is A, B, C and m_leaf_lights is 0, 2, so leaf 1 is C.
        m_leaf_lights.add(m_lights.get_count() - 1);
    }
    if (!boxes.empty()) {
        m_tree.create(CoreBasicArray<RUzuzBbox3<float>>(boxes.data(), unsigned(boxes.size())), bar);
        m_tree.set_leaf_raytrace_callbacks(&Leaves::ray_hit<&GasLightTree::leaf_ray_hit_static>,
                                           &Leaves::ray_hit<&GasLightTree::leaf_ray_hit_nearest_static>, this);
    } else {
        m_tree.clear();
    }
    // Every create resets the slots: they were built over the old leaves.
    reset_motion();
}

// ---- queries --------------------------------------------------------------

void GasLightTree::query(const CtxEval& eval, CtxShader& shader, GeometryRaytraceCtx& ctx, const bool& nearest,
                         const bool& motion) const
{
    const GeometryRaytraceData* data = ctx.get_data();
    ctx.m_local_rays = data->m_world_rays;
    // The tree's boxes are in world space, so the walk uses the world rays in place, with their
    // own stride. leaf_ray_hit sets a different stride for its converted rays.
    ctx.m_local_ray_stride = sizeof(RUzuzRay);
    ctx.m_tnear_bound = 0.0;
    ctx.m_accel_value = 0;
    ctx.m_material_offset = 0;
    ctx.m_geometry_index = 0;
    ctx.m_instance_value = 0;
    ctx.m_shading_material = nullptr;
    ctx.m_shading_variables = nullptr;
    ctx.m_instance_level = 1;
    ctx.m_start_node = 0;
    ctx.m_shading_opacity = 1.0f;
    if (!motion) {
        ctx.m_local_frustum = data->m_world_frustum;
        ctx.m_motion_mode = 0;
        if (nearest)
            m_tree.ray_hit_nearest(eval, shader, ctx, true);
        else
            m_tree.ray_hit(eval, shader, ctx, true);
        return;
    }
    // The motion walk gets no frustum. The header makes MotionData a friend, which opens the
    // private get_motion_data to it.
    ctx.m_local_frustum = nullptr;
    ctx.m_motion_mode = 1;
    MotionData::ray_hit(*this, eval, shader, ctx, nearest);
}

// ---- leaves ---------------------------------------------------------------

void GasLightTree::leaf_ray_hit_static(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                       GeometryRaytraceCtx& ctx) const
{
    // The four wrappers differ only in the nearest flag and the slot. A null slot makes
    // leaf_ray_hit use the light's live matrices.
    leaf_ray_hit(leaf, eval, shader, ctx, false, nullptr);
}

void GasLightTree::leaf_ray_hit_nearest_static(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                               GeometryRaytraceCtx& ctx) const
{
    leaf_ray_hit(leaf, eval, shader, ctx, true, nullptr);
}

void GasLightTree::leaf_ray_hit_motion(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                       GeometryRaytraceCtx& ctx, MotionData& data) const
{
    leaf_ray_hit(leaf, eval, shader, ctx, false, &data);
}

void GasLightTree::leaf_ray_hit_nearest_motion(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                               GeometryRaytraceCtx& ctx, MotionData& data) const
{
    leaf_ray_hit(leaf, eval, shader, ctx, true, &data);
}

// A light that affects neither diffuse nor specular is hidden from every query. A non-emitter is
// hidden only when there is a fragment and its mode is nonzero; without a fragment it stays
// visible.
bool GasLightTree::is_visible(const ModuleLightLegacy& light, const CtxShader& shader) const
{
    if (!light.affect_diffuse() && !light.affect_specular()) return false;
    const CtxFragment* fragment = shader.m_fragment;
    return !(fragment && fragment->m_mode != 0 && !light.is_emitter());
}

// Works on a scratch copy of the query data, so the caller's ray range and context keep their
// values for the next leaf. Results reach the caller through the intersection map, which the copy
// shares in a nearest query.
void GasLightTree::leaf_ray_hit(const unsigned& leaf, const CtxEval& eval, CtxShader& shader,
                                GeometryRaytraceCtx& ctx, const bool& nearest, const MotionData* motion) const
{
    if (leaf >= m_leaf_lights.get_count()) return;
    GeometryRaytraceData& world = *ctx.get_data();
    const int32_t first = world.m_first_index;
    const int32_t last = world.m_last_index;
    // The range is inclusive at both ends: rays 0 to 3 need a ray count of at least 4. Testing the
    // signs first keeps the unsigned cast of last meaningful.
    if (first < 0 || last < first || !world.m_world_rays || uint32_t(last) >= world.m_ray_count) return;
    const unsigned j = m_leaf_lights[leaf];
    const ModuleLightLegacy& light = *m_lights[j];
    if (!is_visible(light, shader)) return;
    const GeometryObject* geometry = light.get_geometry();
    if (!geometry) return;

    // The frame, the local data and the instance path below are references into this record, so
    // scratch must stay in scope until their last use.
    gas_instancing::ScratchRecord scratch(shader);
    GasRaytraceData& record = scratch.get();
    GasInstanceFrame& frame = record.instance_frame;
    // Prepared for the whole ray count, not just this range, because the frame's entries are
    // addressed by the ray's world index.
    frame.prepare(world.m_ray_count, false, nullptr);
    GeometryRaytraceData& local_data = record.raytrace_data;
    local_data = world;
    // The copy above brought the caller's map along. Without this line an all-hits query would
    // hand the nearest-hit map to the primitives.
    if (!nearest) local_data.m_intersection_map = nullptr;

    GeometryRaytraceCtx& local = local_data.get_ctx();
    local.m_instance = &frame;
    GeometryObjectDescriptor& path = record.instance_path;
    path.scene_objects.set_count(0);
    path.first_visibility_entry = 0;
    path.scene_objects.set_count(1);
    // The path names the light by its index in get_lights(), not by its leaf number.
    path.scene_objects[0].index = j;
    path.scene_objects[0].object = nullptr;
    path.scene_objects[0].geometry_override = nullptr;
    path.base_geometry = geometry;
    path.deformed_geometry = geometry;
    local.m_object_desc = &path;
    local.m_local_rays = frame.get_local_rays();
    local.m_local_ray_stride = sizeof(RUzuzBasicRay);

    // Rays whose blended matrix has no inverse miss this light.
    std::vector<char> skipped;
    gas_instancing::LeafPlacement placement;
    if (!motion) {
        placement.matrix = &light.get_global_matrix(OfAttr::VALUE_PAGE_LIVE);
        placement.inverse = &light.get_inv_global_matrix(OfAttr::VALUE_PAGE_LIVE);
    } else {
        placement.moving = true;
        placement.sample_count = motion->m_sample_count;
        const Mat* a = motion->m_matrices.get();
        // Same layout as in update_motion_blur: with 3 samples, the matrices of leaf 2 are entries
        // 6 to 8.
        placement.samples = a ? a + leaf * placement.sample_count : nullptr;
    }
    const auto world_ray = [&](const unsigned& r) -> const RUzuzBasicRay& { return world.m_world_rays[r]; };
    const auto never = [](const RUzuzBasicRay&) { return false; };
    if (!gas_instancing::localize_rays(placement, world, first, last, world.m_world_frustum, world_ray, never, frame,
                                       local, skipped))
        return;

    const unsigned primitives = geometry->get_primitive_count();
    // The primitives take one contiguous range of rays, so skipped rays split it: with rays 0 to 5
    // and ray 3 skipped, the runs are 0 to 2 and 4 to 5.
    gas_instancing::for_each_run(first, last, skipped, [&](const int32_t& begin, const int32_t& end) {
        local_data.m_first_index = begin;
        local_data.m_last_index = end;
        // Every primitive, for all hits as for the nearest.
        for (unsigned p = 0; p < primitives; ++p) geometry->intersect_primitive(eval, p, local);
    });

    // The primitives worked on local rays, so the map is given the matrix that belongs to each
    // ray. For a moving light it can differ from ray to ray.
    if (nearest && world.m_intersection_map) {
        GeometryIntersectionMap& map = *world.m_intersection_map;
        for (int32_t r = first; r <= last; ++r) {
            // An empty vector means that no ray was skipped; a skipped ray has no usable matrix to
            // pass on.
            if (!skipped.empty() && skipped[unsigned(r)]) continue;
            map.transform_path(unsigned(r), frame.get_matrix_entry(unsigned(r)).m_matrix, 0);
        }
    }
}

// ---- motion ---------------------------------------------------------------

GasLightTree::MotionData* GasLightTree::get_motion_data(const CtxEval& eval, const CtxMotionBlur& blur) const
{
    return Slots::get(m_motion, *this, eval, blur);
}

// Unlike the scene tree and the pack, the rebuild announces no memory change.
void GasLightTree::update_motion_blur(const CtxEval&, const CtxMotionBlur& blur, MotionData& data) const
{
    Slots::rebuild(data, blur, [&] {
        const unsigned leaves = m_leaf_lights.get_count();
        const unsigned samples = blur.get_sample_count();
        // The array is reused while the sample count stays the same. The leaf count needs no
        // comparison, since create and assignment, which change it, reset the slots. At least one
        // entry is allocated, even without leaves.
        if (data.m_sample_count != samples || !data.m_matrices)
            data.m_matrices = std::make_unique<Matrix[]>(std::max(1u, leaves * samples));
        data.m_tree.configure(&m_tree, samples);
        const auto fill = [&](const unsigned& k, const double& t, RUzuzBbox3<float>* boxes) {
            for (unsigned l = 0; l < leaves; ++l) {
                const ModuleLightLegacy& light = *m_lights[m_leaf_lights[l]];
                // A light without the moving flag gets its live matrix at every sample, so its
                // samples are all equal.
                const Matrix m = (light.get_item_flags() & s_item_moving)
                                     ? light.get_global_matrix_at(t)
                                     : light.get_global_matrix(OfAttr::VALUE_PAGE_LIVE);
                data.m_matrices[l * samples + k] = m;
                const GeometryObject* geometry = light.get_geometry();
                // A light may have lost its geometry since create. Its leaf keeps a default box so
                // that the later boxes stay at their leaf numbers, and leaf_ray_hit returns early
                // for it.
                boxes[l] = geometry ? world_box(geometry->get_bbox(), m) : RUzuzBbox3<float>();
            }
        };
        Slots::set_samples(data, blur, blur.get_frame_begin(), leaves, fill);
    });
}

void GasLightTree::dirty_motion_blur() { Slots::dirty(m_motion); }

// ---- boxes and memory -------------------------------------------------------

RUzuzBbox3<double> GasLightTree::get_bbox() const { return gas_instancing::widen(m_tree.get_bbox()); }

RUzuzBbox3<double> GasLightTree::get_bbox_at(const CtxEval& eval, const double& time) const
{
    return Slots::get_bbox_at(m_motion, *this, m_tree, eval, time, Slots::Ends::CLAMP);
}

unsigned long long GasLightTree::get_memory_size() const
{
    uint64_t size = sizeof(GasLightTree);
    // An array with no capacity adds nothing; otherwise it adds a fixed 12 bytes and its full
    // capacity, so 8 entries of 4 bytes count as 44.
    const auto vector = [](const unsigned& capacity, const uint64_t& entry) { return capacity ? 12 + capacity * entry : 0; };
    size += vector(m_lights.get_capacity(), sizeof(ModuleLightLegacy*));
    size += vector(m_leaf_lights.get_capacity(), sizeof(unsigned));
    // m_tree is a member, so sizeof(GasLightTree) already includes its own size.
    size += m_tree.get_memory_size() - sizeof(GasTree);
    size += Slots::get_memory_size(m_motion, [&](const MotionData& data) -> uint64_t {
        return data.m_matrices ? uint64_t(m_leaf_lights.get_count()) * data.m_sample_count * sizeof(Matrix) : 0;
    });
    return size;
}
