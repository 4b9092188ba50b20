/*
 * Turns the four vertex indices of a patch into its 16 Bezier controls, reading vertices from
 * arrays the caller owns. Sources enter through add_vertices, which fills the next slot and has
 * select_controls choose one of five member functions: zero, or Bezier or linear with or without
 * weights. get_patch_controls calls the chosen one through a member pointer, so the choice is not
 * repeated for each patch. Vertex arrays and weights run in parallel by source number, and
 * m_source_count tells how many slots are filled.
 */
#include "qd_subdiv/sds_bezier_mesh.h"

#include "private/sds_bezier_net.h"

namespace {

using Vec3 = RUzuzVec3<float>;
// A missing vertex or an unset index lies outside the array and reads zero.
inline Vec3 read_vertex(const Vec3* values, const unsigned int& index, const unsigned int& count)
{
    // The index is unsigned, so this one comparison also catches an index with all bits set; with
    // a count of 0 the array is never touched.
    return index < count ? values[index] : Vec3();
}

inline void bezier_net(const Vec3* P, const Vec3* C, const Vec3* N, const SdsMeshBase::BezierPatch& patch, Vec3* out)
{
    sds_bezier_net::bezier_net<Vec3, float>(P, C, N, patch, out);
}

inline void linear_net(const Vec3* P, Vec3* out) { sds_bezier_net::linear_net<Vec3, float>(P, out); }

}  // namespace

const CoreClassInfo& SdsBezierMesh::class_info()
{
    // The static is initialised on the first call, once even when threads race, so later calls
    // return the same class record.
    static const CoreClassInfo* s_info =
        CoreClassInfo::new_class("SdsBezierMesh", &SdsBezierMesh::___class_destructor__, &CoreBaseType::class_info());
    return *s_info;
}

// is_array must match how the object was allocated, since new[] and new need different forms of
// delete; null does nothing.
void SdsBezierMesh::___class_destructor__(void* object, const bool& is_array)
{
    if (!object) return;
    if (is_array) delete[] static_cast<SdsBezierMesh*>(object);
    else delete static_cast<SdsBezierMesh*>(object);
}

// The control function starts as compute_zero_controls rather than null, so the call in
// get_patch_controls has a target before a source is set.
SdsBezierMesh::SdsBezierMesh()
    : m_patch_count(0), m_vertex_count(0), m_source_count(0), m_vertex_indices(nullptr), m_patch_indices(nullptr),
      m_bezier_patches(nullptr), m_quad_vertices{}, m_patch_vertices{}, m_weights{},
      m_compute_controls(&SdsBezierMesh::compute_zero_controls)
{
}

SdsBezierMesh::SdsBezierMesh(const unsigned int& patch_count, const unsigned int& vertex_count,
                             const unsigned int* vertex_indices, const SdsMeshBase::BezierPatch* patches,
                             const unsigned int* patch_indices)
    : SdsBezierMesh()
{
    // The delegated constructor leaves no sources, so the controls stay zero until vertices are
    // added. Null patches then select the linear functions, and null patch_indices make patch i
    // use record i.
    m_patch_count = patch_count;
    m_vertex_count = vertex_count;
    m_vertex_indices = vertex_indices;
    m_bezier_patches = patches;
    m_patch_indices = patch_indices;
}

SdsBezierMesh::SdsBezierMesh(const unsigned int& patch_count, const unsigned int& vertex_count,
                             const unsigned int* vertex_indices, const SdsMeshBase::BezierPatch* patches,
                             const RUzuzVec3<float>* quad_vertices, const RUzuzVec3<float>* patch_vertices,
                             const unsigned int* patch_indices)
    : SdsBezierMesh(patch_count, vertex_count, vertex_indices, patches, patch_indices)
{
    // Sources are set last because select_controls looks at m_bezier_patches, which must be stored
    // by then.
    set_vertices(quad_vertices, patch_vertices);
}

// Four indices make a patch: 24 indices give 6 patches, and a remainder of one to three indices is
// dropped.
SdsBezierMesh::SdsBezierMesh(const unsigned int& vertex_count, const CoreBasicArray<unsigned int>& vertex_indices,
                             const CoreBasicArray<SdsMeshBase::BezierPatch>& patches,
                             const CoreBasicArray<unsigned int>& patch_indices)
    : SdsBezierMesh(vertex_indices.get_count() / 4, vertex_count, vertex_indices.get_data(), patches.get_data(),
                    patch_indices.get_data())
{
}

// The vertex count comes from quad_vertices and also bounds reads of patch_vertices, so a
// non-empty patch_vertices needs at least as many entries. Empty patches and patch_indices are
// passed as null because null tests decide between Bezier and linear controls and between mapped
// and direct record numbers.
SdsBezierMesh::SdsBezierMesh(const CoreBasicArray<unsigned int>& vertex_indices,
                             const CoreBasicArray<SdsMeshBase::BezierPatch>& patches,
                             const CoreBasicArray<RUzuzVec3<float>>& quad_vertices,
                             const CoreBasicArray<RUzuzVec3<float>>& patch_vertices,
                             const CoreBasicArray<unsigned int>& patch_indices)
    : SdsBezierMesh(vertex_indices.get_count() / 4, quad_vertices.get_count(), vertex_indices.get_data(),
                    patches.is_empty() ? nullptr : patches.get_data(),
                    patch_indices.is_empty() ? nullptr : patch_indices.get_data())
{
    set_vertices(quad_vertices, patch_vertices);
}

// Must run after a source is added. Zero sources are tested first because the other functions read
// slot 0. The functions for one source read its vertices unscaled, in line with the weight 1 of
// set_vertices; from two sources on, the _w functions blend by weight.
void SdsBezierMesh::select_controls()
{
    if (m_source_count == 0) m_compute_controls = &SdsBezierMesh::compute_zero_controls;
    else if (m_bezier_patches)
        m_compute_controls =
            m_source_count == 1 ? &SdsBezierMesh::compute_bezier_controls : &SdsBezierMesh::compute_bezier_controls_w;
    else
        m_compute_controls =
            m_source_count == 1 ? &SdsBezierMesh::compute_linear_controls : &SdsBezierMesh::compute_linear_controls_w;
}

void SdsBezierMesh::add_vertices(const RUzuzVec3<float>* quad_vertices, const RUzuzVec3<float>* patch_vertices,
                                 const float& weight)
{
    // Valid slots are 0 to 3, so a fifth source has to stop here before it writes past the three
    // arrays.
    if (m_source_count >= s_max_sources) return;
    m_quad_vertices[m_source_count] = quad_vertices;
    // Without separate corners the quad vertices serve for both, so the compute functions need no
    // null test.
    m_patch_vertices[m_source_count] = patch_vertices ? patch_vertices : quad_vertices;
    m_weights[m_source_count] = weight;
    ++m_source_count;
    // The choice depends on the new count: a second source moves a Bezier view from
    // compute_bezier_controls to compute_bezier_controls_w.
    select_controls();
}

void SdsBezierMesh::add_vertices(const CoreBasicArray<RUzuzVec3<float>>& quad_vertices,
                                 const CoreBasicArray<RUzuzVec3<float>>& patch_vertices, const float& weight)
{
    // An empty array becomes null here so that the pointer overload falls back to the quad
    // vertices.
    add_vertices(quad_vertices.get_data(), patch_vertices.is_empty() ? nullptr : patch_vertices.get_data(), weight);
}

void SdsBezierMesh::set_vertices(const RUzuzVec3<float>* quad_vertices, const RUzuzVec3<float>* patch_vertices)
{
    // Resetting the count makes the next add write slot 0. Slots 1 to 3 may keep old pointers,
    // which the blending loops skip as they end at m_source_count.
    m_source_count = 0;
    add_vertices(quad_vertices, patch_vertices, 1.0f);
}

void SdsBezierMesh::set_vertices(const CoreBasicArray<RUzuzVec3<float>>& quad_vertices,
                                 const CoreBasicArray<RUzuzVec3<float>>& patch_vertices)
{
    m_source_count = 0;
    add_vertices(quad_vertices, patch_vertices, 1.0f);
}

GeometryPositionArray SdsBezierMesh::get_quad_vertices() const
{
    return GeometryPositionArray(m_vertex_count, m_source_count, m_quad_vertices, m_weights);
}

GeometryPositionArray SdsBezierMesh::get_patch_vertices() const
{
    return GeometryPositionArray(m_vertex_count, m_source_count, m_patch_vertices, m_weights);
}

// Starts from slot 0 and adds the rest, so it needs at least one source; the _w functions that
// call it are chosen only from two on. Weights 0.25 and 0.75 with x values 4 and 8 give 1 + 6 = 7.
// The weights are used as given, without being normalised.
RUzuzVec3<float> SdsBezierMesh::get_quad_vertex(const unsigned int& vertex) const
{
    if (vertex >= m_vertex_count) return RUzuzVec3<float>();
    RUzuzVec3<float> p = m_quad_vertices[0][vertex] * m_weights[0];
    for (unsigned int s = 1; s < m_source_count; ++s) p = p + m_quad_vertices[s][vertex] * m_weights[s];
    return p;
}

// The same blend over the patch vertices, under the same weights and index bound.
RUzuzVec3<float> SdsBezierMesh::get_patch_vertex(const unsigned int& vertex) const
{
    if (vertex >= m_vertex_count) return RUzuzVec3<float>();
    RUzuzVec3<float> p = m_patch_vertices[0][vertex] * m_weights[0];
    for (unsigned int s = 1; s < m_source_count; ++s) p = p + m_patch_vertices[s][vertex] * m_weights[s];
    return p;
}

// Gathers corner positions P, Bezier corners C and two neighbour positions N per edge, then leaves
// the arithmetic to bezier_net. Neighbours come from the quad vertices, not from the patch
// vertices.
void SdsBezierMesh::compute_bezier_controls(const unsigned int* quad, const SdsMeshBase::BezierPatch* patch,
                                            RUzuzVec3<float>* controls) const
{
    const Vec3* positions = m_quad_vertices[0];
    const Vec3* corners = m_patch_vertices[0];
    Vec3 P[4], C[4], N[8];
    for (unsigned int k = 0; k < 4; ++k) {
        P[k] = read_vertex(positions, quad[k], m_vertex_count);
        C[k] = read_vertex(corners, quad[k], m_vertex_count);
        // Bit k marks edge k as sharp, and its two neighbour indices are then not looked up. With
        // m_sharp_edges 5, edges 0 and 2 are skipped, so only N[2], N[3], N[6] and N[7] are
        // filled.
        if (!((patch->m_sharp_edges >> k) & 1u)) {
            N[2 * k] = read_vertex(positions, patch->m_neighbour_vertices[2 * k], m_vertex_count);
            N[2 * k + 1] = read_vertex(positions, patch->m_neighbour_vertices[2 * k + 1], m_vertex_count);
        }
    }
    bezier_net(P, C, N, *patch, controls);
}

// Blends each input vertex over the sources first and builds the net once from the results,
// instead of building one net per source.
void SdsBezierMesh::compute_bezier_controls_w(const unsigned int* quad, const SdsMeshBase::BezierPatch* patch,
                                              RUzuzVec3<float>* controls) const
{
    Vec3 P[4], C[4], N[8];
    for (unsigned int k = 0; k < 4; ++k) {
        P[k] = get_quad_vertex(quad[k]);
        C[k] = get_patch_vertex(quad[k]);
        if (!((patch->m_sharp_edges >> k) & 1u)) {
            N[2 * k] = get_quad_vertex(patch->m_neighbour_vertices[2 * k]);
            N[2 * k + 1] = get_quad_vertex(patch->m_neighbour_vertices[2 * k + 1]);
        }
    }
    bezier_net(P, C, N, *patch, controls);
}

// Needs only the four quad positions; the record pointer is null on this path and the patch
// vertices are not read.
void SdsBezierMesh::compute_linear_controls(const unsigned int* quad, const SdsMeshBase::BezierPatch*,
                                            RUzuzVec3<float>* controls) const
{
    const Vec3* positions = m_quad_vertices[0];
    const Vec3 P[4] = {read_vertex(positions, quad[0], m_vertex_count), read_vertex(positions, quad[1], m_vertex_count),
                       read_vertex(positions, quad[2], m_vertex_count), read_vertex(positions, quad[3], m_vertex_count)};
    linear_net(P, controls);
}

void SdsBezierMesh::compute_linear_controls_w(const unsigned int* quad, const SdsMeshBase::BezierPatch*,
                                              RUzuzVec3<float>* controls) const
{
    const Vec3 P[4] = {get_quad_vertex(quad[0]), get_quad_vertex(quad[1]), get_quad_vertex(quad[2]),
                       get_quad_vertex(quad[3])};
    linear_net(P, controls);
}

void SdsBezierMesh::compute_zero_controls(const unsigned int*, const SdsMeshBase::BezierPatch*,
                                          RUzuzVec3<float>* controls) const
{
    // All 16 entries are written, so the caller's array holds defined values even without a
    // source.
    for (unsigned int i = 0; i < 16; ++i) controls[i] = RUzuzVec3<float>();
}
