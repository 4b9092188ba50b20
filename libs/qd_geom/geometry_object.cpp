/*
 * Supplies the neutral answers a geometry gives when its class overrides nothing but the pure
 * operations. The defaults lean on one another: boxes for a time or a shading group fall back to
 * the plain boxes, and the UV operations together describe one parametric map. Colour and normal
 * maps are reported as absent by a count of 0, which leaves no valid index for their other
 * operations. The frustum query works from the primitive's bounding box alone and reports through
 * the counters of its context.
 */
#include "qd_geom/geometry_object.h"

#include "qd_geom/geometry_fragment.h"
#include "qd_geom/geometry_frustum.h"
#include "qd_geom/geometry_sample.h"
#include "qd_geom/private/geometry_frustum_box.h"

CORE_IMPLEMENT_CLASS(GeometryObject, ResourceData)

const CoreString& GeometryObject::get_default_uv_map_name()
{
    // Built once, on the first call, even when several threads arrive together; the returned
    // reference outlives every geometry made and destroyed in between.
    static const CoreString s_name("parametric");
    return s_name;
}

// The time is ignored, so a geometry that moves has to override this together with is_animated and
// compute_primitive_bbox_at.
RUzuzBbox3<double> GeometryObject::get_bbox_at(const CtxEval&, const double&) const { return get_bbox(); }

// The whole box encloses every group, so the answer may be too large but not too small.
RUzuzBbox3<double> GeometryObject::get_shading_group_bbox(const unsigned int&) const { return get_bbox(); }

void GeometryObject::get_primitive_indices(CoreArray<unsigned int>& indices) const { indices.clear(); }

bool GeometryObject::is_animated() const { return false; }

const GeometryPointCloud* GeometryObject::get_point_cloud() const { return nullptr; }

bool GeometryObject::set_point_cloud(const GeometryPointCloud&, AppProgressBar*) { return false; }

unsigned int GeometryObject::get_vertex_count() const { return 0; }

// Goes through the virtual compute_primitive_bbox, so a still geometry needs to override only that
// one.
void GeometryObject::compute_primitive_bbox_at(const CtxEval& ctx, const unsigned int& primitive, const double&,
                                               RUzuzBbox3<double>& box) const
{
    compute_primitive_bbox(ctx, primitive, box);
}

double GeometryObject::estimate_area(const CtxEval&, const RUzuzMatrix4x4<double>&) const { return 0.0; }

double GeometryObject::estimate_shading_group_area(const CtxEval&, const unsigned int&,
                                                   const RUzuzMatrix4x4<double>&) const
{
    return 0.0;
}

double GeometryObject::estimate_primitive_area(const CtxEval&, const unsigned int&, const RUzuzMatrix4x4<double>&) const
{
    return 0.0;
}

// Goes with compute_fragment_uvw, which yields the parametric coordinates for whatever index it is
// given. A subclass that raises the count should override the name, data and evaluation operations
// too.
unsigned int GeometryObject::get_uv_map_count() const { return 1; }

const CoreString& GeometryObject::get_uv_map_name(const unsigned int&) const { return get_default_uv_map_name(); }

// False means that the map has no stored values; both arrays keep what the caller had in them.
bool GeometryObject::get_uv_map_data(const unsigned int&, CoreArray<RUzuzVec3<float>>&, CoreArray<unsigned int>&) const
{
    return false;
}

// The map is the surface parameters themselves, so its derivatives are the unit axes: moving u by
// 0.25 moves uvw by (0.25, 0, 0).
void GeometryObject::compute_fragment_uvw(const CtxEval&, const GeometryFragment& fragment, const unsigned int&,
                                          RUzuzVec3<double>& uvw, RUzuzVec3<double>& duvw_du,
                                          RUzuzVec3<double>& duvw_dv) const
{
    uvw = fragment.get_uvw();
    duvw_du = RUzuzVec3<double>(1.0, 0.0, 0.0);
    duvw_dv = RUzuzVec3<double>(0.0, 1.0, 0.0);
}

void GeometryObject::compute_edge_uvw(const CtxEval&, const unsigned int&, const unsigned int&, const unsigned int&,
                                      const double&, RUzuzVec3<double>& uvw) const
{
    uvw = RUzuzVec3<double>(0.0, 0.0, 0.0);
}

unsigned int GeometryObject::get_color_map_count() const { return 0; }

const CoreString& GeometryObject::get_color_map_name(const unsigned int&) const { return CoreString::get_null_string(); }

bool GeometryObject::get_color_map_data(const unsigned int&, CoreArray<RUzuzVec4<unsigned char>>&,
                                        CoreArray<unsigned int>&) const
{
    return false;
}

// Opaque black, whichever map is asked for.
void GeometryObject::compute_fragment_color(const CtxEval&, const GeometryFragment&, const unsigned int&,
                                            RUzuzVec4<float>& color) const
{
    color = RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 1.0f);
}

unsigned int GeometryObject::get_normal_map_count() const { return 0; }

const CoreString& GeometryObject::get_normal_map_name(const unsigned int&) const { return CoreString::get_null_string(); }

bool GeometryObject::get_normal_map_data(const unsigned int&, CoreArray<RUzuzVec3<float>>&,
                                         CoreArray<unsigned int>&) const
{
    return false;
}

bool GeometryObject::is_primitive_uv_mapped(const unsigned int&, const unsigned int&) const { return true; }

bool GeometryObject::is_primitive_edge_visible(const unsigned int&, const unsigned int&) const { return true; }

// False is the cautious answer: a caller may not treat the shape as flat or straight unless a
// subclass says so.
bool GeometryObject::is_geometry_linear() const { return false; }

bool GeometryObject::is_primitive_linear(const unsigned int&) const { return false; }

bool GeometryObject::is_primitive_edge_linear(const unsigned int&, const unsigned int&) const { return false; }

void GeometryObject::compute_edge_sample(const CtxEval&, const unsigned int&, const unsigned int&, const double&,
                                         const RUzuzVec3<double>&, GeometrySample& sample) const
{
    sample.clear();
}


// Adds at most one hit for each call and resets nothing, so the results of a query build up in the
// context over the primitives passed in.
void GeometryObject::intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                                         GeometryFrustumCtx& frustum) const
{
    const GeometryFrustumData* data = frustum.get_data();
    if (!data) return;
    switch (data->m_gather_mode) {
    case GeometryFrustumData::GATHER_MODE_OVERLAP:
        // No test is made here: each primitive passed in counts, so picking those that overlap is
        // left to the caller.
        ++frustum.m_hit_count;
        break;
    case GeometryFrustumData::GATHER_MODE_CONTAIN: {
        RUzuzBbox3<double> box;
        compute_primitive_bbox(ctx, primitive, box);
        // Without a frustum nothing lies wholly inside.
        const RUzuzFrustumBox* local = frustum.get_local_frustum();
        // The box decides, not the exact shape. One failure marks the whole query as missed while
        // the count keeps its value: of three primitives with the second sticking out, m_hit_count
        // rises by 2 and m_missed ends up true.
        if (!local || !geometry_frustum_box::box_inside(box, *local)) {
            frustum.m_missed = true;
            break;
        }
        ++frustum.m_hit_count;
        break;
    }
    // Point gathering ends here too, with the context unchanged.
    default:
        break;
    }
}
