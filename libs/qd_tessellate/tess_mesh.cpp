/*
 * Answers the GeometryObject queries of a tessellated surface by passing each on to one of three
 * bound pieces. A method that needs a piece first tests its pointer; when it is null, the method
 * returns zero, false, a default-built box or a shared empty list or name, or does nothing. set
 * fills the three pointers in one call, taking the base from the geometry. Answers that do not
 * depend on the pieces, such as the edge count and linearity, are constants. The pieces are
 * reached through const pointers, and only set and assignment change the object after
 * construction.
 */
#include "qd_tessellate/tess_mesh.h"

#include <memory>

#include "qd_appcore/app_progress_bar.h"
#include "qd_tessellate/tess_mesh_base.h"
#include "qd_tessellate/tess_mesh_geometry.h"
#include "qd_tessellate/tess_mesh_maps.h"

CORE_IMPLEMENT_CLASS(TessellationMesh, GeometryObject)

namespace {

// Every float converts to double exactly, so the widened box has the very bounds the geometry
// computed, with nothing rounded inward.
RUzuzBbox3<double> widen(const RUzuzBbox3<float>& box)
{
    return RUzuzBbox3<double>(RUzuzVec3<double>(box.min.x, box.min.y, box.min.z),
                              RUzuzVec3<double>(box.max.x, box.max.y, box.max.z));
}

// The name accessors return references, so their fallback must outlive the call. A function-local
// static is built once, on first use, even when several threads ask at the same time.
const CoreArray<CoreString>& no_names()
{
    static const CoreArray<CoreString> names;
    return names;
}

// Static for the same lifetime reason as no_names. One object serves both uv and color map names.
const CoreString& no_name()
{
    static const CoreString name;
    return name;
}

}  // namespace

// All null is the unbound state that the forwarding methods test for.
TessellationMesh::TessellationMesh() : m_base(nullptr), m_geometry(nullptr), m_maps(nullptr) {}

// Takes over the bindings, not the mesh data. The GeometryObject part starts fresh here, while
// operator= assigns it from other. A new member has to be added to both by hand.
TessellationMesh::TessellationMesh(const TessellationMesh& other)
    : GeometryObject(), m_base(other.m_base), m_geometry(other.m_geometry), m_maps(other.m_maps)
{}

TessellationMesh& TessellationMesh::operator=(const TessellationMesh& other)
{
    if (this == &other) return *this;
    GeometryObject::operator=(other);
    m_base = other.m_base;
    m_geometry = other.m_geometry;
    m_maps = other.m_maps;
    return *this;
}

TessellationMesh::~TessellationMesh() = default;

unsigned long long TessellationMesh::get_memory_size() const { return sizeof(TessellationMesh); }

void TessellationMesh::set(const TessellationMeshGeometry& geometry, const TessellationMeshMaps& maps,
                           AppProgressBar* progress)
{
    // Reading the base from the geometry, instead of taking it as an argument, keeps the two from
    // disagreeing at the moment of binding.
    m_base = geometry.get_base_mesh();
    m_geometry = &geometry;
    m_maps = &maps;
    // Binding is three assignments, so the bar goes straight to its end.
    if (progress) progress->set_value(1.0f);
}

GeometryObject* TessellationMesh::get_copy() const { return std::make_unique<TessellationMesh>(*this).release(); }

RUzuzBbox3<double> TessellationMesh::get_bbox() const
{
    return m_geometry ? widen(m_geometry->get_bbox()) : RUzuzBbox3<double>();
}

RUzuzBbox3<double> TessellationMesh::get_bbox_at(const CtxEval& ctx, const double& time) const
{
    return m_geometry ? widen(m_geometry->get_bbox_at(ctx, time)) : RUzuzBbox3<double>();
}

const CoreBasicArray<CoreString>& TessellationMesh::get_shading_group_names() const
{
    return m_base ? m_base->get_shading_group_names() : no_names();
}

RUzuzBbox3<double> TessellationMesh::get_shading_group_bbox(const unsigned int& shading_group) const
{
    return m_geometry ? widen(m_geometry->get_shading_group_bbox(shading_group)) : RUzuzBbox3<double>();
}

void TessellationMesh::get_primitive_indices(CoreArray<unsigned int>& indices) const
{
    // Cleared when unbound, not left alone, so that indices from an earlier mesh cannot be taken
    // for this one's.
    if (m_base)
        m_base->get_primitive_indices(indices);
    else
        indices.clear();
}

bool TessellationMesh::is_animated() const { return m_geometry && m_geometry->is_animated(); }

const GeometryPointCloud* TessellationMesh::get_point_cloud() const
{
    return m_geometry ? m_geometry->get_point_cloud() : nullptr;
}

unsigned int TessellationMesh::get_vertex_count() const { return m_geometry ? m_geometry->get_vertex_count() : 0u; }

unsigned int TessellationMesh::get_primitive_count() const { return m_base ? m_base->get_primitive_count() : 0u; }

// Every primitive is one quad of a patch grid, so the primitive number is ignored and the answer
// holds before set too.
unsigned int TessellationMesh::get_primitive_edge_count(const unsigned int&) const { return 4; }

void TessellationMesh::compute_primitive_bbox(const CtxEval& ctx, const unsigned int& primitive,
                                              RUzuzBbox3<double>& box) const
{
    // box is written on both paths, so a box reused in a loop over primitives does not keep the
    // bounds of the previous one.
    if (m_geometry)
        m_geometry->compute_primitive_bbox(ctx, primitive, box);
    else
        box = RUzuzBbox3<double>();
}

void TessellationMesh::compute_primitive_bbox_at(const CtxEval& ctx, const unsigned int& primitive, const double& time,
                                                 RUzuzBbox3<double>& box) const
{
    if (m_geometry)
        m_geometry->compute_primitive_bbox_at(ctx, primitive, time, box);
    else
        box = RUzuzBbox3<double>();
}

double TessellationMesh::estimate_area(const CtxEval& ctx, const RUzuzMatrix4x4<double>& matrix) const
{
    // Zero adds nothing for a caller that sums areas over several objects.
    return m_geometry ? m_geometry->estimate_area(ctx, matrix) : 0.0;
}

double TessellationMesh::estimate_shading_group_area(const CtxEval& ctx, const unsigned int& shading_group,
                                                     const RUzuzMatrix4x4<double>& matrix) const
{
    return m_geometry ? m_geometry->estimate_shading_group_area(ctx, shading_group, matrix) : 0.0;
}

double TessellationMesh::estimate_primitive_area(const CtxEval& ctx, const unsigned int& primitive,
                                                 const RUzuzMatrix4x4<double>& matrix) const
{
    return m_geometry ? m_geometry->estimate_primitive_area(ctx, primitive, matrix) : 0.0;
}

unsigned int TessellationMesh::get_primitive_shading_group_index(const unsigned int& primitive) const
{
    // Index 0 is also a real group, so this answer alone does not tell an unbound mesh from a
    // primitive of the first group.
    return m_base ? m_base->get_primitive_shading_group_index(primitive) : 0u;
}

unsigned int TessellationMesh::get_uv_map_count() const { return m_maps ? m_maps->get_uv_map_count() : 0u; }

const CoreString& TessellationMesh::get_uv_map_name(const unsigned int& uv_map) const
{
    return m_maps ? m_maps->get_uv_map_name(uv_map) : no_name();
}

bool TessellationMesh::get_uv_map_data(const unsigned int& uv_map, CoreArray<RUzuzVec3<float>>& values,
                                       CoreArray<unsigned int>& indices) const
{
    return m_maps && m_maps->get_uv_map_data(uv_map, values, indices);
}

void TessellationMesh::compute_fragment_uvw(const CtxEval& ctx, const GeometryFragment& fragment,
                                            const unsigned int& uv_map, RUzuzVec3<double>& uvw,
                                            RUzuzVec3<double>& duvw_du, RUzuzVec3<double>& duvw_dv) const
{
    if (m_maps)
        m_maps->compute_fragment_uvw(ctx, fragment, uv_map, uvw, duvw_du, duvw_dv);
    else
        uvw = RUzuzVec3<double>(0.0, 0.0, 0.0);
}

void TessellationMesh::compute_edge_uvw(const CtxEval& ctx, const unsigned int& primitive, const unsigned int& edge,
                                        const unsigned int& uv_map, const double& t, RUzuzVec3<double>& uvw) const
{
    // Unbound, the edge and t are ignored and uvw becomes the zero vector, the same uvw that
    // compute_fragment_uvw gives.
    if (m_maps)
        m_maps->compute_edge_uvw(ctx, primitive, edge, uv_map, t, uvw);
    else
        uvw = RUzuzVec3<double>(0.0, 0.0, 0.0);
}

unsigned int TessellationMesh::get_color_map_count() const { return m_maps ? m_maps->get_color_map_count() : 0u; }

const CoreString& TessellationMesh::get_color_map_name(const unsigned int& color_map) const
{
    return m_maps ? m_maps->get_color_map_name(color_map) : no_name();
}

bool TessellationMesh::get_color_map_data(const unsigned int& color_map, CoreArray<RUzuzVec4<unsigned char>>& values,
                                          CoreArray<unsigned int>& indices) const
{
    return m_maps && m_maps->get_color_map_data(color_map, values, indices);
}

void TessellationMesh::compute_fragment_color(const CtxEval& ctx, const GeometryFragment& fragment,
                                              const unsigned int& color_map, RUzuzVec4<float>& color) const
{
    // Unbound, all four channels become 0, the fourth included.
    if (m_maps)
        m_maps->compute_fragment_color(ctx, fragment, color_map, color);
    else
        color = RUzuzVec4<float>(0.0f, 0.0f, 0.0f, 0.0f);
}

unsigned int TessellationMesh::get_normal_map_count() const { return 1; }

const CoreString& TessellationMesh::get_normal_map_name(const unsigned int&) const
{
    // The name is a static of TessellationMeshGeometry, so it can be returned for any index and
    // without a bound geometry.
    return TessellationMeshGeometry::s_normal_map_name;
}

bool TessellationMesh::get_normal_map_data(const unsigned int& normal_map, CoreArray<RUzuzVec3<float>>& values,
                                           CoreArray<unsigned int>& indices) const
{
    return m_geometry && m_geometry->get_normal_map_data(normal_map, values, indices);
}

bool TessellationMesh::is_primitive_uv_mapped(const unsigned int& primitive, const unsigned int& uv_map) const
{
    return m_maps && m_maps->is_primitive_uv_mapped(primitive, uv_map);
}

// Edges inside a patch grid count as visible just like those on its border; no difference is made
// between the two.
bool TessellationMesh::is_primitive_edge_visible(const unsigned int&, const unsigned int&) const { return true; }

// The curvature is already sampled into the vertices, so between them the surface is reported as
// linear. This answer and the two below belong together: changing one alone would make the mesh
// and its primitives disagree.
bool TessellationMesh::is_geometry_linear() const { return true; }

bool TessellationMesh::is_primitive_linear(const unsigned int&) const { return true; }

bool TessellationMesh::is_primitive_edge_linear(const unsigned int&, const unsigned int&) const { return true; }

void TessellationMesh::compute_fragment_sample(const CtxEval& ctx, const GeometryFragment& fragment,
                                               GeometrySample& sample) const
{
    // Unbound, nothing is written to sample, so the caller must give it defined contents
    // beforehand.
    if (m_geometry) m_geometry->compute_fragment_sample(ctx, fragment, sample);
}

void TessellationMesh::intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                                           GeometryFrustumCtx& frustum) const
{
    // Unbound, the primitive leaves no trace in frustum; the ray tracing overload below behaves
    // the same way with its context.
    if (m_geometry) m_geometry->intersect_primitive(ctx, primitive, frustum);
}

void TessellationMesh::intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                                           GeometryRaytraceCtx& raytrace) const
{
    if (m_geometry) m_geometry->intersect_primitive(ctx, primitive, raytrace);
}
