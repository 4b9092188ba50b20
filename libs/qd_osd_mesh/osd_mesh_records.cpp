/*
 * Fills and copies the three input records that a refined mesh is built from. A call to set
 * replaces the whole content of its record and reports 0 and then 1 to an optional progress bar.
 * The topology record turns plain option codes into enums, the geometry record stores its point
 * cloud unchecked, and the maps record also tests its uv indices and keeps the result as flags per
 * face. The records share no state, so the polygon counts passed to the maps must be those of the
 * topology if the flags are to match its faces.
 */
#include "qd_osd_mesh/osd_mesh_records.h"

#include "qd_appcore/app_progress_bar.h"

CORE_IMPLEMENT_CLASS(OsdMeshTopology, ResourceData)
CORE_IMPLEMENT_CLASS(OsdMeshGeometry, ResourceData)
CORE_IMPLEMENT_CLASS(OsdMeshMaps, ResourceData)

namespace {

// The progress bar is optional: a null pointer skips the report, so the set methods need no test
// of their own.
void progress_value(AppProgressBar* progress, const float& value)
{
    if (progress) progress->set_value(value);
}

} // namespace

// ---- Topology ----------------------------------------------------------------------

OsdMeshTopology::OsdMeshTopology(const OsdMeshTopology& other)
    : ResourceData(other),
      m_polygon_vertex_count(other.m_polygon_vertex_count),
      m_polygon_vertex_indices(other.m_polygon_vertex_indices),
      m_creases_indices(other.m_creases_indices),
      m_shading_groups(other.m_shading_groups),
      m_shading_groups_name(other.m_shading_groups_name),
      m_creases_lengths(other.m_creases_lengths),
      m_boundary_interpolation(other.m_boundary_interpolation),
      m_creases_mode(other.m_creases_mode)
{
}

// Copies field by field like the copy constructor, so a new field has to be added in both or
// copies will lack it. The shading group names are copied as a bare pointer: both records then
// refer to one caller-owned array and neither deletes it.
OsdMeshTopology& OsdMeshTopology::operator=(const OsdMeshTopology& other)
{
    if (this == &other) return *this;
    ResourceData::operator=(other);
    m_polygon_vertex_count = other.m_polygon_vertex_count;
    m_polygon_vertex_indices = other.m_polygon_vertex_indices;
    m_creases_indices = other.m_creases_indices;
    m_shading_groups = other.m_shading_groups;
    m_shading_groups_name = other.m_shading_groups_name;
    m_creases_lengths = other.m_creases_lengths;
    m_boundary_interpolation = other.m_boundary_interpolation;
    m_creases_mode = other.m_creases_mode;
    return *this;
}

OsdMeshTopology::~OsdMeshTopology() = default;

void OsdMeshTopology::set(const CoreArray<uint32_t>& polygon_vertex_count,
                          const CoreArray<uint32_t>& polygon_vertex_indices, const CoreArray<int32_t>& creases_indices,
                          const CoreArray<float>& creases_lengths, const CoreArray<uint32_t>& shading_groups,
                          const CoreBasicArray<CoreString>* shading_group_names, const uint32_t& boundary_code,
                          const uint32_t& creases_code, AppProgressBar* progress)
{
    progress_value(progress, 0.0f);
    m_polygon_vertex_count = polygon_vertex_count;
    m_polygon_vertex_indices = polygon_vertex_indices;
    m_creases_indices = creases_indices;
    m_creases_lengths = creases_lengths;
    m_shading_groups = shading_groups;
    m_shading_groups_name = shading_group_names;
    // The codes are not the enum's own numbers, so a cast would choose the wrong rule: code 2
    // means none, while enum value 2 is edges and corners. Code 0 gives edges only, which also
    // differs from the none of a record that was never set.
    switch (boundary_code) {
        case 1: m_boundary_interpolation = VTX_BOUNDARY_EDGE_AND_CORNER; break;
        case 2: m_boundary_interpolation = VTX_BOUNDARY_NONE; break;
        default: m_boundary_interpolation = VTX_BOUNDARY_EDGE_ONLY; break;
    }
    m_creases_mode = creases_code == 1 ? CREASING_CHAIKIN : CREASING_UNIFORM;
    progress_value(progress, 1.0f);
}

// ---- Geometry ----------------------------------------------------------------------

OsdMeshGeometry::OsdMeshGeometry(const OsdMeshGeometry& other) : ResourceData(other), m_point_cloud(0)
{
    m_point_cloud = other.m_point_cloud;
}

OsdMeshGeometry& OsdMeshGeometry::operator=(const OsdMeshGeometry& other)
{
    if (this == &other) return *this;
    ResourceData::operator=(other);
    m_point_cloud = other.m_point_cloud;
    return *this;
}

OsdMeshGeometry::~OsdMeshGeometry() = default;

void OsdMeshGeometry::set(const GeometryPointCloud& cloud, AppProgressBar* progress)
{
    progress_value(progress, 0.0f);
    m_point_cloud = cloud;
    progress_value(progress, 1.0f);
}

// ---- Maps --------------------------------------------------------------------------

OsdMeshMaps::OsdMeshMaps(const OsdMeshMaps& other)
    : ResourceData(other),
      m_uv_maps(other.m_uv_maps),
      m_color_maps(other.m_color_maps),
      m_property_interpolation(other.m_property_interpolation),
      m_invalid_uv_faces(other.m_invalid_uv_faces)
{
}

// The invalid-face flags are copied along with the uv maps they were computed from, so a copy
// needs no new check.
OsdMeshMaps& OsdMeshMaps::operator=(const OsdMeshMaps& other)
{
    if (this == &other) return *this;
    ResourceData::operator=(other);
    m_uv_maps = other.m_uv_maps;
    m_color_maps = other.m_color_maps;
    m_property_interpolation = other.m_property_interpolation;
    m_invalid_uv_faces = other.m_invalid_uv_faces;
    return *this;
}

OsdMeshMaps::~OsdMeshMaps() = default;

void OsdMeshMaps::set(const CoreArray<GeometryUvMap>& uv_maps, const CoreArray<GeometryColorMap>& color_maps,
                      const CoreArray<uint32_t>& polygon_vertex_count, const uint32_t& interpolation_code,
                      AppProgressBar* progress)
{
    progress_value(progress, 0.0f);
    m_uv_maps = uv_maps;
    m_color_maps = color_maps;
    const uint32_t polygons = polygon_vertex_count.get_count();
    // Summed in 64 bits so that large counts cannot wrap and match index_count by accident.
    // Polygon counts {4, 3} give 7 corners, and only a map with exactly 7 indices is checked face
    // by face.
    unsigned long long corners = 0;
    for (uint32_t p = 0; p < polygons; ++p) corners += polygon_vertex_count[p];

    // Flags of an earlier call have to go first, because a map without indices leaves its vector
    // untouched in the loop below.
    m_invalid_uv_faces.clear();
    m_invalid_uv_faces.set_count(uv_maps.get_count());
    for (uint32_t m = 0; m < uv_maps.get_count(); ++m) {
        const GeometryUvMap& map = uv_maps[m];
        const uint32_t index_count = map.m_indices.get_count();
        if (index_count == 0) continue;
        CoreVector<bool>& flags = m_invalid_uv_faces[m];
        if (index_count != corners) {
            // Indices that do not follow the corners give no face a value.
            flags.set_count(polygons);
            flags.fill(true);
            continue;
        }
        flags.set_count(polygons);
        flags.fill(false);
        bool any = false;
        // A map with indices but no values has values == 0, so every index fails the test below
        // and each face that has corners is flagged.
        const uint32_t values = map.m_values.get_count();
        unsigned long long offset = 0;
        // With polygon counts {4, 3}, 5 values and indices 0 1 2 3 3 2 5, polygon 0 passes, while
        // polygon 1 starts at offset 4 and fails on index 5, giving flags {false, true}. Narrowing
        // offset + k to 32 bits loses nothing, since the corner total equals the 32-bit
        // index_count here.
        for (uint32_t p = 0; p < polygons; ++p) {
            const uint32_t n = polygon_vertex_count[p];
            for (uint32_t k = 0; k < n; ++k) {
                // 0xFFFFFFFF is the missing index; one past the values is as
                // missing as it.
                if (map.m_indices[uint32_t(offset + k)] >= values) {
                    flags[p] = true;
                    any = true;
                    break;
                }
            }
            // The break above leaves only the corner loop, so the offset still moves past the
            // whole polygon and the next one starts at its own first corner.
            offset += n;
        }
        // Dropping an all-false vector lets readers take an empty one as no face flagged.
        if (!any) flags.clear();
    }
    m_property_interpolation =
        interpolation_code >= 1 && interpolation_code <= 5 ? FVarLinearInterpolation(interpolation_code) : FVAR_LINEAR_NONE;
    progress_value(progress, 1.0f);
}
