// The LightWave object (LWO2) reader of the mesh import: the points of every
// layer (PNTS), the polygons of FACE, PTCH and SUBD lists (POLS), their
// surfaces (TAGS and PTAG SURF) as shading groups, and the TXUV and NORM
// vertex maps (VMAP, and VMAD per polygon corner) as uv and normal maps.
// Points and corner order are kept as stored. Big-endian chunks; every
// chunk length, count, string and index is checked against what is there.
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_geom/geometry_uv_map.h"
#include "qd_math/ruzuz_vec.h"

class AppProgressBar;

class Lwo {
public:
    // The file starts as a LightWave object: "FORM", a length, "LWO2".
    static bool is_valid(const CoreString& path);
    // Fills the arrays in the form PolyMesh::set takes; polygons without a
    // surface are in "default". name stands for the object in messages.
    // False, with a warning, for a file that cannot be read or is malformed.
    static bool load(const CoreString& path, const CoreString& name, CoreArray<RUzuzVec3<float>>& positions,
                     CoreArray<unsigned int>& vertex_indices, CoreArray<unsigned int>& vertex_counts,
                     CoreArray<unsigned int>& shading_groups, CoreArray<CoreString>& shading_group_names,
                     CoreArray<GeometryUvMap>& uv_maps, CoreArray<GeometryNormalMap>& normal_maps,
                     AppProgressBar* progress);
    // The same from bytes in memory.
    static bool parse(const unsigned char* data, const unsigned long long& size, const CoreString& name,
                      CoreArray<RUzuzVec3<float>>& positions, CoreArray<unsigned int>& vertex_indices,
                      CoreArray<unsigned int>& vertex_counts, CoreArray<unsigned int>& shading_groups,
                      CoreArray<CoreString>& shading_group_names, CoreArray<GeometryUvMap>& uv_maps,
                      CoreArray<GeometryNormalMap>& normal_maps, AppProgressBar* progress);
};
