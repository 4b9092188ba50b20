/*
 * Gives a polygon mesh corner normals smoothed up to an angle limit, while the mesh itself answers
 * nearly everything else. set builds the map: it lists the triangles, pairs their half-edges,
 * sorts edges into hard and smooth, and averages face normals over each fan of triangles between
 * hard edges. Normal queries then go through active_map, which picks that map or one of the mesh's
 * own. Before set there is no mesh, and the forwarding methods give empty or base class answers.
 */
#include "qd_polymesh/poly_mesh_smoothed.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "qd_appcore/app_progress_bar.h"
#include "qd_base/core_log.h"
#include "qd_geom/geometry_sample.h"
#include "qd_polymesh/poly_neighbourhood.h"
#include "qd_polymesh/private/poly_normal_codes.h"

CORE_IMPLEMENT_CLASS(PolyMeshSmoothed, GeometryObject)

namespace {

typedef RUzuzVec3<float> F3;
constexpr uint32_t NONE = 0xFFFFFFFFu;

// Runs one step of the build as a task of the bar, when there is one.
template <typename Step>
void task(AppProgressBar* progress, const char* label, const Step& step)
{
    // set runs four such steps, so their shares of 0.25 add up to the whole bar. The step itself
    // runs the same without a bar.
    if (progress) progress->begin_task(CoreString(label), 0.25f, false);
    step();
    if (progress) progress->end_task();
}

// The state of a half-edge. Untested ones still need the angle test; edges made by cutting a
// polygon start out smooth.
enum EdgeState : uint8_t { EDGE_UNTESTED = 0, EDGE_SMOOTH = 1, EDGE_HARD = 2 };

// The half-edge of x's triangle that ends where x starts.
uint32_t previous(const uint32_t& x) { return x % 3 == 0 ? x + 2 : x - 1; }
// Corner j belongs to triangle j / 3 and stands for the half-edge that leaves it, so both steps
// wrap within the triangle: next(5) is 3 and previous(3) is 5.
uint32_t next(const uint32_t& x) { return x % 3 == 2 ? x - 2 : x + 1; }

// A box of zero size at the origin, not an inverted one.
const RUzuzBbox3<double> EMPTY_BOX(RUzuzVec3<double>(0.0), RUzuzVec3<double>(0.0));

} // namespace

// The smoothed map exists from construction on, so active_map can dereference it even before set.
PolyMeshSmoothed::PolyMeshSmoothed() : m_smoothed_map(std::make_unique<PolyMeshNormalMap>()) {}

// The map is duplicated, while the mesh is not: both objects refer to the same one.
PolyMeshSmoothed::PolyMeshSmoothed(const PolyMeshSmoothed& other)
    : GeometryObject(other),
      m_mesh(other.m_mesh),
      m_smoothed_map(std::make_unique<PolyMeshNormalMap>(*other.m_smoothed_map)),
      m_mesh_map_chosen(other.m_mesh_map_chosen),
      m_normal_map_index(other.m_normal_map_index)
{
}

PolyMeshSmoothed& PolyMeshSmoothed::operator=(const PolyMeshSmoothed& other)
{
    // Past this test the map's contents are assigned into the map already held, so m_smoothed_map
    // is never null or shared between objects.
    if (this == &other) return *this;
    GeometryObject::operator=(other);
    m_mesh = other.m_mesh;
    *m_smoothed_map = *other.m_smoothed_map;
    m_mesh_map_chosen = other.m_mesh_map_chosen;
    m_normal_map_index = other.m_normal_map_index;
    return *this;
}

PolyMeshSmoothed::~PolyMeshSmoothed() = default;

// The caller takes ownership of the returned object.
GeometryObject* PolyMeshSmoothed::get_copy() const { return std::make_unique<PolyMeshSmoothed>(*this).release(); }

bool PolyMeshSmoothed::is_smoothed_map_active() const
{
    // The index is compared with the mesh's current count on each call, so a choice that is no
    // longer in range falls back to the smoothed map.
    return !m_mesh_map_chosen || !m_mesh || m_normal_map_index >= m_mesh->get_normal_map_count();
}

const PolyMeshNormalMap& PolyMeshSmoothed::active_map() const
{
    if (is_smoothed_map_active()) return *m_smoothed_map;
    // Reached only when the test above has found a mesh and an index within its maps, so neither
    // is checked again.
    return m_mesh->get_geometry_record().normal_maps[m_normal_map_index];
}

// ---- Building the smoothed map -------------------------------------------------------

void PolyMeshSmoothed::set(const PolyMesh& mesh, const double& smoothing_angle, const unsigned int& normal_map_index,
                           AppProgressBar* progress)
{
    m_mesh = &mesh;
    // The angle is in degrees and is compared through its cosine, which falls as the angle grows.
    // A limit of 60 gives 0.5: faces 45 degrees apart (0.707) join smoothly, faces 90 degrees
    // apart (0) do not.
    const double threshold = std::cos(smoothing_angle * (3.141592653589 / 180.0));
    const PolyMeshTopology& topology = mesh.get_topology();
    const GeometryPointCloud& cloud = *mesh.get_point_cloud();
    const uint32_t points = mesh.get_vertex_count();
    const uint32_t slot_count = mesh.get_polygon_index_count();

    // Triangle corners (quads split along 0-2) as corner slots, their
    // points, and the state of the edge each corner starts.
    std::vector<uint32_t> slots, corner_points;
    std::vector<uint8_t> states;
    // Only a reservation, at two triangles for each quad; the lists grow if it falls short.
    const size_t triangle_guess = size_t(topology.triangle_count) + 2 * size_t(topology.quad_count);
    slots.reserve(3 * triangle_guess);
    states.reserve(3 * triangle_guess);
    auto add_triangle = [&](const uint32_t& a, const uint32_t& b, const uint32_t& c, const uint8_t (&state)[3]) {
        slots.insert(slots.end(), {a, b, c});
        states.insert(states.end(), {state[0], state[1], state[2]});
    };
    unsigned int primitive_slots[4];
    for (uint32_t p = 0; p < mesh.get_primitive_count(); ++p) {
        const uint8_t info = mesh.get_primitive_info(p);
        mesh.get_primitive_slots(p, primitive_slots);
        const unsigned int* s = primitive_slots;
        if (info & PolyMesh::INFO_QUAD) {
            // The diagonal is edge 2 of the first half and edge 0 of the second. Both are preset
            // to smooth, so a bent quad is not creased along its own cut.
            add_triangle(s[0], s[1], s[2], {EDGE_UNTESTED, EDGE_UNTESTED, EDGE_SMOOTH});
            add_triangle(s[0], s[2], s[3], {EDGE_SMOOTH, EDGE_UNTESTED, EDGE_UNTESTED});
        } else if (info & PolyMesh::INFO_DIRECT) {
            add_triangle(s[0], s[1], s[2], {EDGE_UNTESTED, EDGE_UNTESTED, EDGE_UNTESTED});
        } else {
            // Edges made by the cut are smooth without the angle test.
            uint8_t state[3];
            // INFO_EDGE_0 shifted by k is the flag of edge k, so the three flags must stay on
            // consecutive bits. A clear flag means the edge came from the cut.
            for (unsigned int k = 0; k < 3; ++k)
                state[k] = (info & (PolyMesh::INFO_EDGE_0 << k)) ? EDGE_UNTESTED : EDGE_SMOOTH;
            add_triangle(s[0], s[1], s[2], state);
        }
    }
    const uint32_t corner_count = uint32_t(slots.size());
    const uint32_t triangles = corner_count / 3;
    corner_points.resize(corner_count);
    // Corners of different polygons share a point but not a slot. Neighbours are found through
    // points, whereas the finished entries are written by slot.
    for (uint32_t j = 0; j < corner_count; ++j) corner_points[j] = topology.polygon_vertex_indices.get(slots[j]);

    CoreArray<unsigned int> neighbours;
    // Afterwards neighbours[j] is read as the half-edge on the other side of the edge that starts
    // at corner j, or NONE at a border.
    task(progress, "compute triangles neighbourhood", [&] {
        compute_triangles_neighbourhood(neighbours, CoreBasicArray<unsigned int>(corner_points.data(), corner_count),
                                        points, progress);
    });

    // Room for every fan of a well-formed mesh; degenerate polygons may need
    // more, and the list grows for them.
    std::vector<RUzuzShortNormal> normals;
    normals.reserve(slot_count);
    // Each corner starts with its point as entry, which means the point's own normal. Corners that
    // no fan below reaches, those with only smooth edges around them, keep it.
    std::vector<uint32_t> results(corner_points);

    std::vector<F3> face_normals(triangles);
    task(progress, "compute triangle normals", [&] {
        if (progress) progress->set_step_count(triangles);
        for (uint32_t t = 0; t < triangles; ++t) {
            const F3 a = cloud.get_position(corner_points[3 * t]);
            const F3 b = cloud.get_position(corner_points[3 * t + 1]);
            const F3 c = cloud.get_position(corner_points[3 * t + 2]);
            // The corner order sets the direction of the normal. The angle test and the fans both
            // read this array, so it has to be complete before either starts.
            face_normals[t] = poly_unit((b - a).cross(c - a));
            if (progress) progress->step(t + 1);
        }
    });

    // Every hard half-edge enters this list once, and each one is the start of a fan in the last
    // step.
    std::vector<uint32_t> hard;
    task(progress, "find hard edges", [&] {
        if (progress) progress->set_step_count(triangles);
        for (uint32_t j = 0; j < corner_count; ++j) {
            const uint32_t n = neighbours[j];
            // Pairing has to be mutual. This test comes before the state is looked at, so it also
            // turns a cut edge hard when it has no proper partner.
            if (n == NONE || neighbours[n] != j) {
                // A border, or an edge of three or more triangles.
                states[j] = EDGE_HARD;
                hard.push_back(j);
            } else if (states[j] == EDGE_UNTESTED) {
                // Rounding can push the dot product of two unit vectors just above 1. With an
                // angle of 0 the threshold is 1, and without the clamp such an edge between flat
                // faces would count as smooth.
                const float cosine = std::min(face_normals[j / 3].dot(face_normals[n / 3]), 1.0f);
                // Two triangles wound the same way run along their shared edge in opposite
                // directions and so start at different points. The same starting point means one
                // of them is flipped, and the edge stays hard.
                const bool smooth = corner_points[n] != corner_points[j] && double(cosine) > threshold;
                // Both halves are settled together, so the partner is no longer untested at its
                // own turn and is not listed a second time.
                states[j] = states[n] = smooth ? EDGE_SMOOTH : EDGE_HARD;
                if (!smooth) hard.insert(hard.end(), {j, n});
            }
            // Reported once per triangle, at its last corner.
            if (progress && j % 3 == 2) progress->step(j / 3 + 1);
        }
    });

    task(progress, "compute local normals", [&] {
        if (progress) progress->set_step_count(uint32_t(hard.size()));
        std::vector<uint32_t> fan;
        for (uint32_t h = 0; h < hard.size(); ++h) {
            const uint32_t c = hard[h];
            if (progress) progress->step(h + 1);
            // previous(c) is the other edge of this triangle at the point of c. If it is hard too,
            // the fan holds this one triangle.
            if (states[previous(c)] == EDGE_HARD) {
                results[c] = NONE;  // alone between two hard edges: the face normal
                continue;
            }
            // Around the point of c across smooth edges, up to the next hard
            // one; never more steps than there are corners.
            fan.assign(1, c);
            // previous(x) ends at the point of x, so its partner starts there, in the next
            // triangle. For x = 4 that is half-edge 3; if neighbours[3] is 7, the walk goes on at
            // corner 7. The step limit ends a walk that would circle without meeting a hard edge.
            for (uint32_t x = c, steps = 0; states[previous(x)] != EDGE_HARD && steps < corner_count; ++steps) {
                x = neighbours[previous(x)];
                if (x == NONE) break;
                fan.push_back(x);
            }
            F3 sum(0.0f);
            for (const uint32_t& x : fan) {
                const F3 q = cloud.get_position(corner_points[x]);
                const F3 to_next = poly_unit(cloud.get_position(corner_points[next(x)]) - q);
                const F3 to_previous = poly_unit(cloud.get_position(corner_points[previous(x)]) - q);
                // The weight is 1 minus the cosine of the triangle's angle at the point: 0.5 for
                // 60 degrees, 1 for a right angle, near 0 for a sliver. As both edges are unit
                // vectors, the size of a triangle has no influence.
                sum = sum + face_normals[x / 3] * (1.0f - to_next.dot(to_previous));
            }
            const RUzuzShortNormal smoothed = poly_normal_code(poly_unit(sum));
            // The entry this fan's normal gets if it is stored, so it must be taken before the
            // push. With 8 points and 2 normals stored it is 10, which get_polygon_vertex_normal
            // reads back as normals[2].
            const uint32_t own = points + uint32_t(normals.size());
            bool stored = false;
            for (const uint32_t& x : fan) {
                // Compared as stored codes, not as floats: a corner whose face normal has the same
                // code needs no entry, because NONE already yields the face normal.
                const bool differs = smoothed != poly_normal_code(face_normals[x / 3]);
                results[x] = differs ? own : NONE;
                stored = stored || differs;
            }
            // One normal serves the whole fan. When no corner refers to it, nothing is stored and
            // the next fan gets the same number.
            if (stored) normals.push_back(smoothed);
        }
    });

    PolyMeshNormalMap& map = *m_smoothed_map;
    map.normals.clear();
    map.normals.CoreArray<RUzuzShortNormal>::copy_from(normals.data(), uint32_t(normals.size()));
    // Must precede the writes below. The second argument bounds the entries; the highest one in
    // use is one less.
    map.indices.init(slot_count, points + uint32_t(normals.size()));
    // Triangles cut from one polygon share slots, such as corners 0 and 2 of a quad. Such a slot
    // is written once per triangle and the last result stands.
    for (uint32_t j = 0; j < corner_count; ++j) map.indices.set(slots[j], results[j]);
    map.name = "smoothing_angle=";
    map.name += smoothing_angle;

    // The smoothed map has been built by now even if a map of the mesh is chosen, so the fallback
    // in is_smoothed_map_active has data to return.
    m_mesh_map_chosen = normal_map_index < mesh.get_normal_map_count();
    m_normal_map_index = normal_map_index;
}

void PolyMeshSmoothed::print_stats() const
{
    if (!core_log_admits(3)) return;
    const PolyMeshNormalMap& map = *m_smoothed_map;
    const unsigned long long normals = map.normals.get_memory_size(), indices = map.indices.get_memory_size();
    // Takes in the indices and normals listed beneath it, so those two lines are parts of this
    // figure and not further memory.
    const uint32_t normal_map = uint32_t(normals) + uint32_t(map.name.get_capacity()) + uint32_t(indices) + 16u;
    const std::pair<const char*, unsigned long long> lines[] = {
        {"GEOMETRY SMOOTH: ", get_memory_size()},
        {"  normal_map:                     ", normal_map},
        {"    polygon_indices:              ", indices},
        {"    normals:                      ", normals},
    };
    for (const auto& [label, value] : lines) {
        if (!core_log_admits(3)) return;
        CoreLogStream message;
        message << label << value << "\n";
        CoreLogHandler::s_main_log_handler.log(3, message);
    }
}

unsigned long long PolyMeshSmoothed::get_memory_size() const
{
    const PolyMeshNormalMap& map = *m_smoothed_map;
    // Counts the smoothed map but not the mesh, even while one of the mesh's own maps is active.
    return map.normals.get_memory_size() + map.indices.get_memory_size() + map.name.get_capacity() + 136;
}

// ---- Own normal maps ---------------------------------------------------------------------

unsigned int PolyMeshSmoothed::get_normal_map_count() const
{
    // Without a mesh the count is 0, although the still empty smoothed map exists and is the
    // active one.
    if (!m_mesh) return 0;
    return is_smoothed_map_active() ? 1 : m_mesh->get_normal_map_count();
}

const CoreString& PolyMeshSmoothed::get_normal_map_name(const unsigned int& normal_map) const
{
    // The index is ignored while the smoothed map is active, as it is then the only one. This
    // branch also covers the case without a mesh, so the call below can rely on m_mesh.
    if (is_smoothed_map_active()) return m_smoothed_map->name;
    return m_mesh->get_normal_map_name(normal_map);
}

bool PolyMeshSmoothed::get_normal_map_data(const unsigned int& normal_map, CoreArray<RUzuzVec3<float>>& values,
                                           CoreArray<unsigned int>& indices) const
{
    if (!m_mesh) return false;
    if (!is_smoothed_map_active()) return m_mesh->get_normal_map_data(normal_map, values, indices);
    // The mesh is passed along because entries below its point count refer to its point normals
    // and not to the map's.
    m_smoothed_map->get_data(*m_mesh, values, indices);
    return true;
}

// ---- Forwarded to the mesh (an empty geometry before set) -------------------------------

RUzuzBbox3<double> PolyMeshSmoothed::get_bbox() const { return m_mesh ? m_mesh->get_bbox() : EMPTY_BOX; }

RUzuzBbox3<double> PolyMeshSmoothed::get_bbox_at(const CtxEval& ctx, const double& time) const
{
    return m_mesh ? m_mesh->get_bbox_at(ctx, time) : EMPTY_BOX;
}

const CoreBasicArray<CoreString>& PolyMeshSmoothed::get_shading_group_names() const
{
    // Static, so the returned reference stays valid after the call.
    static const CoreBasicArray<CoreString> s_none;
    return m_mesh ? m_mesh->get_shading_group_names() : s_none;
}

RUzuzBbox3<double> PolyMeshSmoothed::get_shading_group_bbox(const unsigned int& shading_group) const
{
    return m_mesh ? m_mesh->get_shading_group_bbox(shading_group) : EMPTY_BOX;
}

void PolyMeshSmoothed::get_primitive_indices(CoreArray<unsigned int>& indices) const
{
    // Cleared without a mesh, so the caller's array does not keep indices of another geometry.
    if (m_mesh) m_mesh->get_primitive_indices(indices);
    else indices.clear();
}

bool PolyMeshSmoothed::is_animated() const { return m_mesh && m_mesh->is_animated(); }

const GeometryPointCloud* PolyMeshSmoothed::get_point_cloud() const
{
    // Null before set, so callers have to test the result.
    return m_mesh ? m_mesh->get_point_cloud() : nullptr;
}

unsigned int PolyMeshSmoothed::get_vertex_count() const { return m_mesh ? m_mesh->get_vertex_count() : 0; }

unsigned int PolyMeshSmoothed::get_primitive_count() const { return m_mesh ? m_mesh->get_primitive_count() : 0; }

unsigned int PolyMeshSmoothed::get_primitive_edge_count(const unsigned int& primitive) const
{
    return m_mesh ? m_mesh->get_primitive_edge_count(primitive) : 0;
}

void PolyMeshSmoothed::compute_primitive_bbox(const CtxEval& ctx, const unsigned int& primitive,
                                              RUzuzBbox3<double>& box) const
{
    // The box is written in both cases; the caller need not initialise it.
    if (m_mesh) m_mesh->compute_primitive_bbox(ctx, primitive, box);
    else box = EMPTY_BOX;
}

void PolyMeshSmoothed::compute_primitive_bbox_at(const CtxEval& ctx, const unsigned int& primitive,
                                                 const double& time, RUzuzBbox3<double>& box) const
{
    if (m_mesh) m_mesh->compute_primitive_bbox_at(ctx, primitive, time, box);
    else box = EMPTY_BOX;
}

double PolyMeshSmoothed::estimate_area(const CtxEval& ctx, const RUzuzMatrix4x4<double>& matrix) const
{
    return m_mesh ? m_mesh->estimate_area(ctx, matrix) : 0.0;
}

double PolyMeshSmoothed::estimate_shading_group_area(const CtxEval& ctx, const unsigned int& shading_group,
                                                     const RUzuzMatrix4x4<double>& matrix) const
{
    return m_mesh ? m_mesh->estimate_shading_group_area(ctx, shading_group, matrix) : 0.0;
}

double PolyMeshSmoothed::estimate_primitive_area(const CtxEval& ctx, const unsigned int& primitive,
                                                 const RUzuzMatrix4x4<double>& matrix) const
{
    return m_mesh ? m_mesh->estimate_primitive_area(ctx, primitive, matrix) : 0.0;
}

unsigned int PolyMeshSmoothed::get_primitive_shading_group_index(const unsigned int& primitive) const
{
    // The 0 given before set is also the index of the first group, so it does not tell that the
    // mesh is absent.
    return m_mesh ? m_mesh->get_primitive_shading_group_index(primitive) : 0;
}

unsigned int PolyMeshSmoothed::get_uv_map_count() const { return m_mesh ? m_mesh->get_uv_map_count() : 0; }

const CoreString& PolyMeshSmoothed::get_uv_map_name(const unsigned int& uv_map) const
{
    // A reference has to refer to something, so without a mesh the base class supplies the name.
    return m_mesh ? m_mesh->get_uv_map_name(uv_map) : GeometryObject::get_uv_map_name(uv_map);
}

bool PolyMeshSmoothed::get_uv_map_data(const unsigned int& uv_map, CoreArray<RUzuzVec3<float>>& values,
                                       CoreArray<unsigned int>& indices) const
{
    // On false without a mesh, values and indices keep what they held.
    return m_mesh && m_mesh->get_uv_map_data(uv_map, values, indices);
}

void PolyMeshSmoothed::compute_fragment_uvw(const CtxEval& ctx, const GeometryFragment& fragment,
                                            const unsigned int& uv_map, RUzuzVec3<double>& uvw,
                                            RUzuzVec3<double>& duvw_du, RUzuzVec3<double>& duvw_dv) const
{
    // Smoothing changes normals only, so uvw and its derivatives are those of the mesh for the
    // same fragment.
    if (m_mesh) m_mesh->compute_fragment_uvw(ctx, fragment, uv_map, uvw, duvw_du, duvw_dv);
    else GeometryObject::compute_fragment_uvw(ctx, fragment, uv_map, uvw, duvw_du, duvw_dv);
}

void PolyMeshSmoothed::compute_edge_uvw(const CtxEval& ctx, const unsigned int& primitive, const unsigned int& edge,
                                        const unsigned int& uv_map, const double& t, RUzuzVec3<double>& uvw) const
{
    if (m_mesh) m_mesh->compute_edge_uvw(ctx, primitive, edge, uv_map, t, uvw);
    else GeometryObject::compute_edge_uvw(ctx, primitive, edge, uv_map, t, uvw);
}

unsigned int PolyMeshSmoothed::get_color_map_count() const { return m_mesh ? m_mesh->get_color_map_count() : 0; }

const CoreString& PolyMeshSmoothed::get_color_map_name(const unsigned int& color_map) const
{
    return m_mesh ? m_mesh->get_color_map_name(color_map) : GeometryObject::get_color_map_name(color_map);
}

bool PolyMeshSmoothed::get_color_map_data(const unsigned int& color_map, CoreArray<RUzuzVec4<unsigned char>>& values,
                                          CoreArray<unsigned int>& indices) const
{
    return m_mesh && m_mesh->get_color_map_data(color_map, values, indices);
}

void PolyMeshSmoothed::compute_fragment_color(const CtxEval& ctx, const GeometryFragment& fragment,
                                              const unsigned int& color_map, RUzuzVec4<float>& color) const
{
    if (m_mesh) m_mesh->compute_fragment_color(ctx, fragment, color_map, color);
    else GeometryObject::compute_fragment_color(ctx, fragment, color_map, color);
}

bool PolyMeshSmoothed::is_primitive_uv_mapped(const unsigned int& primitive, const unsigned int& uv_map) const
{
    return m_mesh && m_mesh->is_primitive_uv_mapped(primitive, uv_map);
}

bool PolyMeshSmoothed::is_primitive_edge_visible(const unsigned int& primitive, const unsigned int& edge) const
{
    return m_mesh && m_mesh->is_primitive_edge_visible(primitive, edge);
}

void PolyMeshSmoothed::intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                                           GeometryFrustumCtx& frustum) const
{
    // Without a mesh the query stays untouched: neither a hit nor a miss is recorded.
    if (m_mesh) m_mesh->intersect_primitive(ctx, primitive, frustum);
}

void PolyMeshSmoothed::intersect_primitive(const CtxEval& ctx, const unsigned int& primitive,
                                           GeometryRaytraceCtx& raytrace) const
{
    // Rays meet the mesh's own surface; the smoothed normals come in later, when
    // compute_fragment_sample evaluates the hit.
    if (m_mesh) m_mesh->intersect_primitive(ctx, primitive, raytrace);
}
