// The grid-backed volume: creation, bounds, settings and copies.

#include "qd_volume/volume_geometry/volume_geometry.h"

#include <cmath>
#include <memory>
#include <new>

#include <openvdb/openvdb.h>

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_volume/volume_geometry/volume.h"
#include "qd_volume/volume_grids/volume_openvdb.h"
#include "qd_volume/volume_operators/volume_geometry_op_table.h"

namespace {

CoreString s_default_group_name[1] = {CoreString("default")};

constexpr float HUGE_F = 3.4028235e38f;

const RUzuzMatrix4x4<double>& identity_matrix()
{
    // A function static, so the reference that get_model_matrix passes on stays valid after the
    // call.
    static const RUzuzMatrix4x4<double> s_identity = [] {
        RUzuzMatrix4x4<double> m;
        for (unsigned r = 0; r < 4; ++r)
            for (unsigned c = 0; c < 4; ++c) m.m[r][c] = r == c ? 1.0 : 0.0;
        return m;
    }();
    return s_identity;
}

RUzuzBbox3<float> zero_box()
{
    return RUzuzBbox3<float>(RUzuzVec3<float>(0.0f, 0.0f, 0.0f), RUzuzVec3<float>(0.0f, 0.0f, 0.0f));
}

RUzuzBbox3<double> widen(const RUzuzBbox3<float>& b)
{
    return RUzuzBbox3<double>(RUzuzVec3<double>(b.min.x, b.min.y, b.min.z),
                              RUzuzVec3<double>(b.max.x, b.max.y, b.max.z));
}

// OpenVDB's bounds of an index-space box under the grid's transform.
RUzuzBbox3<double> index_to_local(const openvdb::math::Transform& transform, const RUzuzBbox3<double>& b)
{
    const openvdb::BBoxd local = transform.indexToWorld(
        openvdb::BBoxd(openvdb::Vec3d(b.min.x, b.min.y, b.min.z), openvdb::Vec3d(b.max.x, b.max.y, b.max.z)));
    return RUzuzBbox3<double>(RUzuzVec3<double>(local.min().x(), local.min().y(), local.min().z()),
                              RUzuzVec3<double>(local.max().x(), local.max().y(), local.max().z()));
}

// The velocity record a volume reads: the level's record when it has it.
const VolumeOpenvdbGrid& velocity_level_record(const VolumeOpenvdbGrid& record, const unsigned& level)
{
    // Levels count from 1 in the request and from 0 in the array: level 2 reads mip_levels[1].
    // Level 0, a level past the array or an empty entry falls back to the record itself.
    if (level > 0 && level <= record.mip_levels.get_count() && record.mip_levels[level - 1])
        return *record.mip_levels[level - 1];
    return record;
}

void begin_task(AppProgressBar* bar, const float& weight)
{
    // Doing nothing for a null bar lets create call begin and end without conditions; the calls
    // still have to pair up.
    if (bar) bar->begin_task(CoreString(), weight, false);
}

void end_task(AppProgressBar* bar)
{
    if (bar) bar->end_task();
}

}  // namespace

CORE_IMPLEMENT_CLASS(VolumeGeometry, GeometryObject)

CoreBasicArray<CoreString> VolumeGeometry::m_shading_group_names(s_default_group_name, 1);

// The container arrives as a raw pointer with no share in its ownership, so the
// VolumeGeometryData, or a copy of it, has to outlive this volume. The op table is allocated here,
// but create is what fills it, together with the bounds and the cell tree.
VolumeGeometry::VolumeGeometry(const VolumeGeometryData& data)
    : GeometryObject(), m_vdb(data.get_vdb()), m_ops(std::make_unique<VolumeGeometryOpTable>()), m_bbox(zero_box())
{
}

VolumeGeometry::VolumeGeometry(const VolumeGeometry& other)
    : GeometryObject(other), m_ops(std::make_unique<VolumeGeometryOpTable>())
{
    // copy_from writes through m_ops, which is why the table is allocated before this call.
    copy_from(other);
}

VolumeGeometry& VolumeGeometry::operator=(const VolumeGeometry& other)
{
    // Copying onto itself would needlessly throw away the motion tree already built, since
    // copy_from clears it.
    if (this == &other) return *this;
    GeometryObject::operator=(other);
    if (!m_ops) m_ops = std::make_unique<VolumeGeometryOpTable>();
    copy_from(other);
    return *this;
}

VolumeGeometry::~VolumeGeometry() = default;

void VolumeGeometry::copy_from(const VolumeGeometry& other)
{
    // Both volumes now read the same container; the op table below is copied by value, so a later
    // create on one does not change the other's table.
    m_vdb = other.m_vdb;
    *m_ops = *other.m_ops;
    m_density_grid_index = other.m_density_grid_index;
    m_velocity_grid_index = other.m_velocity_grid_index;
    m_velocity_level = other.m_velocity_level;
    m_frustum = other.m_frustum;
    m_velocity_in_world_space = other.m_velocity_in_world_space;
    m_bbox = other.m_bbox;
    m_tree = other.m_tree;
    // The source's motion tree is bound to the source's cell tree, which may
    // go before this copy: the copy builds its own on first need.
    m_static_tree.clear();
    m_motion_tree.clear();
    m_cell_origins.clear();
    // Raised after the trees are emptied. The release store pairs with the acquire load in
    // get_bbox_at, so a thread that sees the flag also sees the cleared trees.
    m_motion_tree_dirty.store(true, std::memory_order_release);
    m_settings = other.m_settings;
    m_density_scale_compensation = other.m_density_scale_compensation;
    m_density_offset = other.m_density_offset;
    m_density_multiplier = other.m_density_multiplier;
    m_inverse_frame_duration = other.m_inverse_frame_duration;
    m_velocity_multiplier = other.m_velocity_multiplier;
    m_density_texture = other.m_density_texture;
    m_context_reported.store(false, std::memory_order_relaxed);
}

GeometryObject* VolumeGeometry::get_copy() const
{
    try {
        return std::make_unique<VolumeGeometry>(*this).release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

unsigned long long VolumeGeometry::get_memory_size() const
{
    // The trees' sizes inside sizeof(*this) are taken out because their own get_memory_size
    // results are added instead. The grids are not counted here but in
    // VolumeGeometryData::get_memory_size.
    return sizeof(*this) - sizeof(m_tree) - sizeof(m_static_tree) - sizeof(m_motion_tree) + m_tree.get_memory_size() +
           m_static_tree.get_memory_size() + m_motion_tree.get_memory_size() +
           12ull * m_cell_origins.get_capacity() + sizeof(m_cell_origins);
}

// An index of 0xFFFFFFFF, which create stores for a rejected velocity grid, fails this comparison,
// so no separate flag is needed.
bool VolumeGeometry::has_velocity() const { return m_vdb && m_velocity_grid_index < m_vdb->get_total_grid_count(); }

bool VolumeGeometry::is_animated() const { return has_velocity(); }

unsigned int VolumeGeometry::get_primitive_count() const
{
    // create sets the density index only once it has found boxes, so a grid without any gives a
    // volume with no primitive.
    return m_vdb && m_density_grid_index < m_vdb->get_total_grid_count() ? 1u : 0u;
}

void VolumeGeometry::reset_steps()
{
    // The whole record is replaced, so step, quality and multiplier settings made before create
    // are lost and have to be applied after it.
    m_settings = VolumeRaymarchSettings();
    m_settings.m_min_raytrace_step = BASE_STEP;
    const float ex = m_bbox.max.x - m_bbox.min.x, ey = m_bbox.max.y - m_bbox.min.y, ez = m_bbox.max.z - m_bbox.min.z;
    // The diagonal of the bounds times the square root of 3: extents of 2, 2 and 1 give 3 x 1.732
    // = 5.196. The zero box gives 0.
    m_settings.m_reference_length = static_cast<double>(std::sqrt(ex * ex + ey * ey + ez * ez)) * 1.7320508075688772;
    for (unsigned i = 0; i < VOLUME_RAY_TYPE_COUNT; ++i) {
        m_settings.m_step[i] = BASE_STEP;
        m_settings.m_ray_diff_multiplier[i] = 1.0;
    }
}

void VolumeGeometry::create(AppBase& app, const unsigned& density_index, const unsigned& velocity_index,
                            const unsigned& level, const bool& velocity_in_world_space, AppProgressBar* bar)
{
    unsigned cell_level = level;
    if (cell_level > MAX_VELOCITY_LEVEL) {
        CORE_LOG_WARNING("VolumeGeometry.create: velocity level " << level << " clamped to " << MAX_VELOCITY_LEVEL
                                                                  << ".\n");
        cell_level = MAX_VELOCITY_LEVEL;
    }
    // Stays invalid until boxes have been found, so whichever way the code below is left early,
    // the volume reports no primitive and not the grid of an earlier create.
    m_density_grid_index = 0xFFFFFFFFu;
    m_velocity_grid_index = velocity_index;
    m_velocity_level = cell_level;
    m_frustum = false;
    m_motion_tree_dirty.store(true, std::memory_order_release);
    m_velocity_in_world_space = velocity_in_world_space;
    m_bbox = zero_box();

    const unsigned total = m_vdb ? m_vdb->get_total_grid_count() : 0u;
    // A record without a grid (an empty companion slot) has no density.
    if (density_index < total && m_vdb->get_grid(density_index).grid) {
        // Held by value: making the velocity's companion may move the records.
        std::shared_ptr<openvdb::GridBase> density_grid = m_vdb->get_grid(density_index).grid;
        // A non-linear transform cannot be expressed by one model matrix, so this flag makes the
        // cell boxes below and get_bbox go through the transform itself.
        m_frustum = !density_grid->transform().isLinear();

        bool installed = false;
        if (m_velocity_grid_index < total) {
            // A file grid is read through its dilated companion, made once;
            // the level's mip levels are made up to it.
            if (m_velocity_grid_index < m_vdb->get_grid_count())
                m_velocity_grid_index = m_vdb->get_dilated_grid(m_velocity_grid_index, app);
            // The count is asked for again because total was read before get_dilated_grid ran. An
            // index past the new count leaves installed false.
            if (m_velocity_grid_index < m_vdb->get_total_grid_count()) {
                m_vdb->create_mipmaps(m_velocity_grid_index, app, cell_level, true, false);
                // Looked up only after create_mipmaps, so that the requested level can be found.
                // If it still is not there, the full-resolution record is used.
                const VolumeOpenvdbGrid& velocity =
                    velocity_level_record(m_vdb->get_grid(m_velocity_grid_index), cell_level);
                installed = install_geometry_ops(*m_ops, density_grid, velocity.grid, velocity_in_world_space);
            }
            if (!installed) {
                // A table left unfilled would be walked by the motion march.
                CORE_LOG_ERROR("VolumeGeometry.create: the velocity grid cannot drive motion blur (unsupported value "
                               "type or transform); rendering without motion blur.\n");
                // With this index has_velocity turns false, so is_animated does too and
                // get_bbox_at answers with the static bounds.
                m_velocity_grid_index = 0xFFFFFFFFu;
            }
        }
        // Reached without a velocity grid and also after a rejected one; the density grid then
        // fills the velocity argument as well.
        if (!installed) install_geometry_ops(*m_ops, density_grid, density_grid, false);

        // This reference is taken only now, after the calls above that may move the records.
        const VolumeOpenvdbGrid& record = m_vdb->get_grid(density_index);
        begin_task(bar, 0.3f);
        CoreVector<RUzuzBbox3<float>> boxes;
        // A record without a collect_boxes function leaves the list empty and so ends like a grid
        // with no cells.
        if (record.collect_boxes) record.collect_boxes(record, 7, boxes);
        end_task(bar);
        begin_task(bar, 0.7f);
        if (boxes.is_empty()) {
            // The 0.7 task is closed separately in each branch, because the other one first runs
            // two nested tasks inside it.
            end_task(bar);
        } else {
            m_density_grid_index = density_index;
            // Starts inside out, with min above max, so that the first box sets both ends and the
            // origin is not drawn into the bounds.
            m_bbox = RUzuzBbox3<float>(RUzuzVec3<float>(HUGE_F, HUGE_F, HUGE_F),
                                       RUzuzVec3<float>(-HUGE_F, -HUGE_F, -HUGE_F));
            begin_task(bar, 0.4f);
            if (bar) bar->set_step_count(boxes.get_count());
            const openvdb::math::Transform& transform = density_grid->transform();
            for (unsigned i = 0; i < boxes.get_count(); ++i) {
                RUzuzBbox3<float>& box = boxes[i];
                // Has to come before the conversion below: for a frustum grid m_bbox stays in
                // index space, which get_bbox converts on each call, while the boxes given to the
                // tree are in local space. Extending afterwards would apply the transform twice.
                m_bbox.extend_by_box(box);
                if (m_frustum) {
                    const RUzuzBbox3<double> local = index_to_local(transform, widen(box));
                    box = RUzuzBbox3<float>(RUzuzVec3<float>(static_cast<float>(local.min.x),
                                                             static_cast<float>(local.min.y),
                                                             static_cast<float>(local.min.z)),
                                            RUzuzVec3<float>(static_cast<float>(local.max.x),
                                                             static_cast<float>(local.max.y),
                                                             static_cast<float>(local.max.z)));
                }
                if (bar) bar->step(i + 1);
            }
            end_task(bar);
            begin_task(bar, 0.3f);
            m_tree.create(boxes, bar);
            end_task(bar);
            end_task(bar);
        }
    }
    // Comes last because the reference length is derived from m_bbox; it also runs when no density
    // grid was found, with the zero box.
    reset_steps();
}

void VolumeGeometry::set_density_multiplier(const float& multiplier, const ModuleTexture* texture)
{
    m_density_multiplier = multiplier;
    m_density_texture = texture;
}

void VolumeGeometry::set_frame_duration(const float& duration)
{
    // 1 / duration would make infinite or NaN motion boxes.
    if (!(duration > 0.0f) || !std::isfinite(duration) || !std::isfinite(1.0f / duration)) {
        CORE_LOG_WARNING("VolumeGeometry.set_frame_duration: the frame duration must be positive and finite; "
                         << duration << " ignored.\n");
        return;
    }
    // A duration of 0.04 is stored as 25. The test above checks the inverse too, since 1e-39 is
    // positive and finite but its inverse overflows a float.
    const float inverse = 1.0f / duration;
    // Setting the same duration again keeps the built motion tree; only a changed value forces a
    // rebuild.
    if (inverse != m_inverse_frame_duration) m_motion_tree_dirty.store(true, std::memory_order_release);
    m_inverse_frame_duration = inverse;
}

void VolumeGeometry::set_velocity_multiplier(const float& multiplier)
{
    // Boxes sized for another multiplier would miss the moved cells.
    if (!(multiplier == m_velocity_multiplier)) m_motion_tree_dirty.store(true, std::memory_order_release);
    m_velocity_multiplier = multiplier;
}

const RUzuzMatrix4x4<double>& VolumeGeometry::get_model_matrix() const
{
    if (m_vdb && m_density_grid_index < m_vdb->get_total_grid_count()) {
        const VolumeOpenvdbGrid& record = m_vdb->get_grid(m_density_grid_index);
        // The reference points into the record's transform data, so it must not be kept beyond the
        // life of that data.
        if (record.xform) return record.xform->matrix;
    }
    return identity_matrix();
}

RUzuzBbox3<double> VolumeGeometry::get_bbox() const
{
    const RUzuzBbox3<double> box = widen(m_bbox);
    // Bounds of a linear grid are returned as stored, and get_model_matrix supplies the placement;
    // a frustum grid's are taken to local space here.
    if (!m_frustum || !m_vdb || m_density_grid_index >= m_vdb->get_total_grid_count()) return box;
    return index_to_local(m_vdb->get_grid(m_density_grid_index).grid->transform(), box);
}

RUzuzBbox3<double> VolumeGeometry::get_bbox_at(const CtxEval& eval, const double& time) const
{
    if (!has_velocity()) return get_bbox();
    // The motion tree is built on first need, even from this const method. The acquire load makes
    // the data written before the flag was set or cleared with a release store visible here.
    if (m_motion_tree_dirty.load(std::memory_order_acquire)) build_motion_tree(eval);
    if (m_static_tree.is_empty())
        return RUzuzBbox3<double>(RUzuzVec3<double>(0.0, 0.0, 0.0), RUzuzVec3<double>(0.0, 0.0, 0.0));
    // The fraction of a frame away from time 0: with a duration of 0.5 the inverse is 2, and a
    // time of -0.25 gives e = 0.5. It is not clamped, so times beyond one frame extrapolate.
    const float e = static_cast<float>(std::fabs(time) * static_cast<double>(m_inverse_frame_duration));
    const RUzuzBbox3<float>& s = m_static_tree.get_bbox();
    // Slot 1 holds the bounds for times from 0 upwards and slot 0 those for negative times; at
    // time 0 the weight e is 0, so the choice does not matter.
    const RUzuzBbox3<float>& m = m_motion_tree.get_bbox(time >= 0.0 ? 1u : 0u);
    const float f = 1.0f - e;
    // Each face is blended linearly between the static and the moved box: a static min of 0 and a
    // moved min of -2 give -1 at e = 0.5.
    return widen(RUzuzBbox3<float>(
        RUzuzVec3<float>(f * s.min.x + e * m.min.x, f * s.min.y + e * m.min.y, f * s.min.z + e * m.min.z),
        RUzuzVec3<float>(f * s.max.x + e * m.max.x, f * s.max.y + e * m.max.y, f * s.max.z + e * m.max.z)));
}

void VolumeGeometry::compute_primitive_bbox(const CtxEval&, const unsigned int&, RUzuzBbox3<double>& bbox) const
{
    // Ignores motion; a caller that needs the bounds at a shutter time has to use
    // compute_primitive_bbox_at.
    bbox = get_bbox();
}

void VolumeGeometry::compute_primitive_bbox_at(const CtxEval& eval, const unsigned int&, const double& time,
                                               RUzuzBbox3<double>& bbox) const
{
    bbox = get_bbox_at(eval, time);
}

double VolumeGeometry::estimate_primitive_area(const CtxEval&, const unsigned int&,
                                               const RUzuzMatrix4x4<double>& m) const
{
    RUzuzVec3<double> t, x, y, z, h, s;
    decompose_matrix(m, t, x, y, z, h, s);
    const float ex = m_bbox.max.x - m_bbox.min.x, ey = m_bbox.max.y - m_bbox.min.y, ez = m_bbox.max.z - m_bbox.min.z;
    // A product of three scaled extents, thus a volume; absolute values keep it from turning
    // negative under mirroring, and the zero box of a volume without cells gives 0.
    return (std::fabs(s.x) * ex) * (std::fabs(s.y) * ey) * (std::fabs(s.z) * ez);
}
