#pragma once
// The built-in camera and light meshes: a vertex table and a table of
// polygon records (a vertex count, then that many vertex indices).

#include <cstdint>

struct GlUtilsMesh {
    enum Id { CAMERA, DISTANT_LIGHT, DOME_LIGHT, GI_LIGHT, POINT_LIGHT, SPOT_LIGHT, COUNT };

    unsigned vertex_count;
    const double (*vertices)[3];
    unsigned polygon_count;
    const unsigned* polygons;
    unsigned polygons_size;  // entries of the polygon table

    // Built once, on first use; Id outside the enumeration gives the camera.
    static const GlUtilsMesh& get(const Id& id);
};
