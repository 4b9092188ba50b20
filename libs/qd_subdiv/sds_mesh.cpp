// SdsMesh: the binding, the forwarded queries and the ray and frustum paths.

#include "qd_subdiv/sds_mesh.h"

#include <algorithm>

#include "qd_appcore/app_progress_bar.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_raytrace.h"
#include "qd_geom/geometry_sample.h"
#include "qd_polymesh/poly_point_motion.h"
#include "qd_subdiv/sds_patch_intersection.h"

CORE_IMPLEMENT_CLASS(SdsMesh, GeometryObject)

namespace {

// Registered when the library is loaded.
const CoreClassInfo& s_registered = SdsMesh::class_info();

// Gives the accessors that return by reference something that outlives the call when no base mesh
// is bound.
const CoreBasicArray<CoreString>& no_names()
{
    static const CoreArray<CoreString> s_none;
    return s_none;
}

const CoreBasicArray<unsigned int>& no_indices()
{
    static const CoreArray<unsigned int> s_none;
    return s_none;
}

}  // namespace

// Until set() is called the object is unbound: queries that test their pointer answer with empty
// or zero values, while those that go straight through m_base, m_geometry or m_maps must not be
// called.
SdsMesh::SdsMesh()
    : m_base(nullptr), m_geometry(nullptr), m_maps(nullptr), m_level(0), m_level_scale(0.0f), m_level_step(0.0f)
{
    (void)s_registered;
}

// The copy refers to the same geometry, base mesh and maps, which have to outlive it too. The
// GeometryObject part is default constructed here, whereas assignment passes it on.
SdsMesh::SdsMesh(const SdsMesh& other)
    : GeometryObject(), m_base(other.m_base), m_geometry(other.m_geometry), m_maps(other.m_maps),
      m_level(other.m_level), m_level_scale(other.m_level_scale), m_level_step(other.m_level_step)
{
}

SdsMesh& SdsMesh::operator=(const SdsMesh& other)
{
    GeometryObject::operator=(other);
    m_base = other.m_base;
    m_geometry = other.m_geometry;
    m_maps = other.m_maps;
    m_level = other.m_level;
    m_level_scale = other.m_level_scale;
    m_level_step = other.m_level_step;
    return *this;
}

unsigned long long SdsMesh::get_memory_size() const { return sizeof(SdsMesh); }

// Stores addresses only, so geometry and maps must outlive this object or the next call. m_base
// has to be assigned first, because both the test on the maps and effective_level() read it.
void SdsMesh::set(const SdsMeshGeometry& geometry, const SdsMeshMaps& maps, const unsigned int& level,
                  AppProgressBar* progress)
{
    m_geometry = &geometry;
    m_base = geometry.get_base_mesh();
    // Maps of another base mesh index past this one's quads.
    m_maps = maps.m_base_mesh == m_base ? &maps : nullptr;
    m_level = level;
    // The scale is 2 to the effective level and the step its inverse: an effective level of 3
    // gives 8 and 0.125. Both are exact in float, being powers of two.
    m_level_scale = static_cast<float>(1u << effective_level());
    m_level_step = 1.0f / m_level_scale;
    // Nothing is computed here beyond the binding, so progress goes straight to complete; a null
    // bar is allowed.
    if (progress) progress->set_value(1.0f);
}

// A base mesh with a subdivision topology takes one level off the requested one. Level 3 then
// becomes 2, and levels 1 and 0 both give 0, since the comparison keeps the unsigned subtraction
// from wrapping.
unsigned int SdsMesh::effective_level() const
{
    const unsigned int step = m_base && m_base->m_subdivision_topology ? 1u : 0u;
    const unsigned int level = m_level > step ? m_level - step : 0u;
    return std::min(level, s_max_level);
}

// Depth for the frustum test, which always subdivides to a fixed level, so the adaptive level 0 is
// replaced by 3. The level is therefore at least 1 and subtracting the step cannot wrap: level 0
// with a topology gives 2, and level 1 gives 0.
unsigned int SdsMesh::frustum_depth() const
{
    const unsigned int step = m_base && m_base->m_subdivision_topology ? 1u : 0u;
    const unsigned int level = m_level == 0 ? 3u : m_level;
    return std::min(level - step, s_max_level);
}

// Four consecutive entries belong to one quad; an unbound mesh gives an empty list.
const CoreBasicArray<unsigned int>& SdsMesh::get_quad_indices() const
{
    return m_base ? m_base->get_quad_indices() : no_indices();
}

const SdsMeshGeometry::InterpolationMode& SdsMesh::get_interpolation_mode() const
{
    // A value-initialised mode with static lifetime, so the returned reference stays valid without
    // a geometry.
    static const SdsMeshGeometry::InterpolationMode s_none{};
    return m_geometry ? m_geometry->get_interpolation_mode() : s_none;
}

unsigned int SdsMesh::get_primitive_polygon_id(const unsigned int& primitive) const
{
    // With a topology several quads can stem from one polygon, so the table gives the owner;
    // without it quads and polygons share their numbering. The primitive must be below the
    // primitive count, as it is not checked.
    const SdsMeshBase::SubdivisionTopology* topology = m_base->m_subdivision_topology.get();
    return topology ? topology->m_quad_polygons[primitive] : primitive;
}

bool SdsMesh::is_primitive_edge_crease(const unsigned int& primitive, const unsigned int& edge) const
{
    return m_base->is_primitive_edge_crease(primitive, edge);
}

bool SdsMesh::is_primitive_edge_visible(const unsigned int& primitive, const unsigned int& edge) const
{
    return m_base->is_primitive_edge_visible(primitive, edge);
}

void SdsMesh::compute_edge_sample(const unsigned int& primitive, const unsigned int& edge, const double& t,
                                  const RUzuzVec3<double>& direction, GeometrySample& sample) const
{
    m_geometry->compute_edge_sample(primitive, edge, t, direction, sample);
}

// The context plays no part: both overloads forward the same arguments and give the same sample.
void SdsMesh::compute_edge_sample(const CtxEval&, const unsigned int& primitive, const unsigned int& edge,
                                  const double& t, const RUzuzVec3<double>& direction, GeometrySample& sample) const
{
    m_geometry->compute_edge_sample(primitive, edge, t, direction, sample);
}

GeometryObject* SdsMesh::get_copy() const { return new SdsMesh(*this); }

// Every float is exactly representable as a double, so the box neither grows nor shrinks.
static RUzuzBbox3<double> widen(const RUzuzBbox3<float>& box)
{
    return RUzuzBbox3<double>(RUzuzVec3<double>(box.min.x, box.min.y, box.min.z),
                              RUzuzVec3<double>(box.max.x, box.max.y, box.max.z));
}

// Without a geometry this gives a default-constructed box, as does get_bbox_at.
RUzuzBbox3<double> SdsMesh::get_bbox() const
{
    return m_geometry ? widen(m_geometry->get_bbox()) : RUzuzBbox3<double>();
}

RUzuzBbox3<double> SdsMesh::get_bbox_at(const CtxEval& ctx, const double& time) const
{
    return m_geometry ? widen(m_geometry->get_bbox_at(ctx, time)) : RUzuzBbox3<double>();
}

const CoreBasicArray<CoreString>& SdsMesh::get_shading_group_names() const
{
    return m_base ? m_base->get_shading_group_names() : no_names();
}

// Unlike the whole-mesh boxes above, this needs a bound geometry and a valid group number.
RUzuzBbox3<double> SdsMesh::get_shading_group_bbox(const unsigned int& shading_group) const
{
    return widen(m_geometry->get_shading_group_bbox(shading_group));
}

// Copies the list into the caller's array, replacing what it held.
void SdsMesh::get_primitive_indices(CoreArray<unsigned int>& indices) const { indices = get_quad_indices(); }

bool SdsMesh::is_animated() const { return m_geometry && m_geometry->is_animated(); }

const GeometryPointCloud* SdsMesh::get_point_cloud() const
{
    return m_geometry ? m_geometry->get_point_cloud() : nullptr;
}

unsigned int SdsMesh::get_primitive_count() const { return m_base ? m_base->get_primitive_count() : 0u; }

// Fixed because the primitives are the quads of the control mesh, not the polygons they may come
// from.
unsigned int SdsMesh::get_primitive_edge_count(const unsigned int&) const { return 4; }

void SdsMesh::compute_primitive_bbox(const CtxEval& ctx, const unsigned int& primitive, RUzuzBbox3<double>& box) const
{
    m_geometry->compute_primitive_bbox(ctx, primitive, box);
}

void SdsMesh::compute_primitive_bbox_at(const CtxEval& ctx, const unsigned int& primitive, const double& time,
                                        RUzuzBbox3<double>& box) const
{
    m_geometry->compute_primitive_bbox_at(ctx, primitive, time, box);
}

// An unbound mesh has area 0; the group and primitive versions below do not test for this and need
// a geometry.
double SdsMesh::estimate_area(const CtxEval& ctx, const RUzuzMatrix4x4<double>& matrix) const
{
    return m_geometry ? m_geometry->estimate_area(ctx, matrix) : 0.0;
}

double SdsMesh::estimate_shading_group_area(const CtxEval& ctx, const unsigned int& shading_group,
                                            const RUzuzMatrix4x4<double>& matrix) const
{
    return m_geometry->estimate_shading_group_area(ctx, shading_group, matrix);
}

double SdsMesh::estimate_primitive_area(const CtxEval& ctx, const unsigned int& primitive,
                                        const RUzuzMatrix4x4<double>& matrix) const
{
    return m_geometry->estimate_primitive_area(ctx, primitive, matrix);
}

unsigned int SdsMesh::get_primitive_shading_group_index(const unsigned int& primitive) const
{
    return m_base->get_primitive_shading_group_index(primitive);
}

// Reports 0 without maps, which includes maps refused by set(). A caller that stays below this
// count never reaches the unchecked m_maps in get_uv_map_name.
unsigned int SdsMesh::get_uv_map_count() const { return m_maps ? m_maps->get_uv_map_count() : 0u; }

const CoreString& SdsMesh::get_uv_map_name(const unsigned int& uv_map) const
{
    return m_maps->get_uv_map_name(uv_map);
}

void SdsMesh::compute_edge_uvw(const CtxEval& ctx, const unsigned int& primitive, const unsigned int& edge,
                               const unsigned int& uv_map, const double& t, RUzuzVec3<double>& uvw) const
{
    // The output is written on this path too, so the caller never reads an unset coordinate.
    if (!m_maps) {
        uvw = RUzuzVec3<double>(0.0, 0.0, 0.0);
        return;
    }
    m_maps->compute_edge_uvw(ctx, primitive, edge, uv_map, t, uvw);
}

// As with the uv maps, a count of 0 is what keeps callers away from get_color_map_name when m_maps
// is null.
unsigned int SdsMesh::get_color_map_count() const { return m_maps ? m_maps->get_color_map_count() : 0u; }

const CoreString& SdsMesh::get_color_map_name(const unsigned int& color_map) const
{
    return m_maps->get_color_map_name(color_map);
}

void SdsMesh::compute_fragment_color(const CtxEval& ctx, const GeometryFragment& fragment,
                                     const unsigned int& color_map, RUzuzVec4<float>& color) const
{
    // Without maps every channel is zero, alpha included.
    if (!m_maps) {
        color = RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    m_maps->compute_fragment_color(ctx, fragment, color_map, color);
}

bool SdsMesh::is_primitive_uv_mapped(const unsigned int& primitive, const unsigned int& uv_map) const
{
    return m_maps && m_maps->is_primitive_uv_mapped(primitive, uv_map);
}

// Modes 0 and 1 test the surface of the patch and update the counters in the context; modes 2 and
// 3 mark the quad's four vertices without looking at the frustum. Other modes do nothing.
void SdsMesh::intersect_primitive(const CtxEval& ctx, const unsigned int& primitive, GeometryFrustumCtx& frustum) const
{
    const GeometryFrustumData* data = frustum.get_data();
    if (!data || !m_geometry) return;
    const int32_t mode = static_cast<int32_t>(data->m_gather_mode);
    if (mode == 0 || mode == 1) {
        RUzuzVec3<float> controls[16];
        // The controls are fetched without a time, so unlike the ray version below this path does
        // not follow motion.
        m_geometry->get_bezier_controls(primitive, controls);
        frustum_bezier_intersection(ctx, primitive, controls, frustum, frustum_depth());
    } else if (mode == 2 || mode == 3) {
        // Missing vertices and vertices past the marks are left alone.
        const unsigned int* quad = m_base->get_quad_indices(primitive);
        // Marks are indexed by vertex, so a vertex shared by several quads is simply set to 1
        // again.
        CoreArray<unsigned char>& marks = frustum.m_point_marks;
        for (unsigned int k = 0; k < 4; ++k)
            if (quad[k] < marks.get_count()) marks[quad[k]] = 1;
    }
}

void SdsMesh::intersect_primitive(const CtxEval& ctx, const unsigned int& primitive, GeometryRaytraceCtx& raytrace) const
{
    if (!m_geometry) return;
    RUzuzVec3<float> controls[16];
    // The lambda captures controls by reference, so each call traces whatever was last written to
    // that array. Level 0 selects the adaptive test; other levels use the estimate at the
    // effective level, which may itself be 0 when a topology takes one off.
    const auto trace = [&]() {
        if (m_level == 0) ray_bezier_intersection_adaptive(ctx, primitive, controls, raytrace);
        else ray_bezier_intersection_estimate(ctx, primitive, controls, raytrace, effective_level());
    };
    GeometryRaytraceData* data = raytrace.get_data();
    // Without motion, without ray data or with an empty index range there is nothing to split by
    // time, so one trace with the untimed controls is enough.
    if (raytrace.m_motion_mode == 0 || !data || data->m_first_index > data->m_last_index) {
        m_geometry->get_bezier_controls(primitive, controls);
        trace();
        return;
    }
    // Each run of rays with one time is tested on its own, against the
    // patch at that time; the context's range is restored afterwards.
    const RUzuzTimeSampling& shutter = poly_mesh_shutter_of(ctx);
    // Both ends are copied because the loop overwrites the fields in data; reading last from there
    // would end the loop after the first run.
    const int32_t first = data->m_first_index, last = data->m_last_index;
    int32_t begin = first;
    while (begin <= last) {
        const double time = raytrace.get_world_ray(static_cast<unsigned int>(begin)).get_time();
        // Only neighbouring rays with exactly equal times are joined. Times 0, 0, 0.5, 0.5, 0 at
        // indices 0 to 4 give the runs 0-1, 2-3 and 4-4, so the controls for time 0 are fetched
        // twice. Each run holds at least one ray, so the loop advances.
        int32_t end = begin;
        while (end < last && raytrace.get_world_ray(static_cast<unsigned int>(end + 1)).get_time() == time) ++end;
        m_geometry->get_bezier_controls_at(primitive, time, shutter, controls);
        // The range has to be narrowed before trace(), or rays of other times would be tested
        // against this run's controls.
        data->m_first_index = begin;
        data->m_last_index = end;
        trace();
        begin = end + 1;
    }
    // The context goes on to other primitives, which need the full range again and not just the
    // last run.
    data->m_first_index = first;
    data->m_last_index = last;
}
