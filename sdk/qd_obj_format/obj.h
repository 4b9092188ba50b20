// The OBJ reader of the mesh import: positions ("v x y z", with "r g b"
// after them a vertex colour), uvs ("vt"), normals ("vn") and faces ("f")
// of any corner count, with 1-based or negative (from the end) indices.
// Faces take the shading group of the last "usemtl" (or, in a file without
// any, of the last "g"); faces before any are in "default".
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_geom/geometry_uv_map.h"
#include "qd_math/ruzuz_vec.h"

class AppProgressBar;
class ResourceImportData;

class Obj {
public:
    // Fills the arrays in the form PolyMesh::set takes: the corner vertex
    // indices of all faces in order, each face's corner count and shading
    // group, the group names; one uv map "uv" and one normal map "normals"
    // indexed per corner (no index where a corner has none) when the faces
    // use them, and a colour map "colors" per vertex when vertices carry
    // colours. import_data is left null. False, with a warning naming the
    // line, for a file that cannot be read or holds a malformed statement or
    // an index beyond what precedes it; the arrays are then unspecified.
    static bool load(const CoreString& path, CoreArray<RUzuzVec3<float>>& positions,
                     CoreArray<unsigned int>& vertex_indices, CoreArray<unsigned int>& vertex_counts,
                     CoreArray<unsigned int>& shading_groups, CoreArray<CoreString>& shading_group_names,
                     CoreArray<GeometryUvMap>& uv_maps, CoreArray<GeometryNormalMap>& normal_maps,
                     CoreArray<GeometryColorMap>& color_maps, ResourceImportData*& import_data,
                     AppProgressBar* progress);
    // The same from text in memory; name stands for the file in messages.
    static bool parse(const char* data, const unsigned long long& size, const CoreString& name,
                      CoreArray<RUzuzVec3<float>>& positions, CoreArray<unsigned int>& vertex_indices,
                      CoreArray<unsigned int>& vertex_counts, CoreArray<unsigned int>& shading_groups,
                      CoreArray<CoreString>& shading_group_names, CoreArray<GeometryUvMap>& uv_maps,
                      CoreArray<GeometryNormalMap>& normal_maps, CoreArray<GeometryColorMap>& color_maps,
                      AppProgressBar* progress);
};
