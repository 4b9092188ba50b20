#pragma once
// Immediate-mode drawers of the 3D viewports and GL error reporting. Every
// drawer draws into the current GL context with the fixed-function pipeline.
// Object matrices are row-major with the translation in the last column and
// are transposed for GL; camera and light shapes look along their local -z.

#include "qd_base/core_array.h"
#include "qd_gl/gl_utils_ctx.h"
#include "qd_math/ruzuz_bbox.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_vec.h"

class GlUtils {
public:
    GlUtils() = default;
    GlUtils(const GlUtils&) = default;
    GlUtils& operator=(const GlUtils&) { return *this; }
    GlUtils& operator=(GlUtils&&) { return *this; }

    // Drains GL's error queue into the log (level 1), at most ten errors a
    // call; returns how many were taken and reported.
    static unsigned print_errors(const char* file, int line, const char* function);
    // "GL_INVALID_ENUM" ...; "GetErrorString : Unknown constant" for others.
    static const char* get_error_string(const unsigned& code);

    // 2D shapes in the z = 0 plane.
    static void draw_circle(const double& radius, const double& aspect, const unsigned& segments, const bool& filled);
    static void draw_half_circle(const double& radius, const double& aspect, const unsigned& segments,
                                 const bool& filled);
    static void draw_plug(const double& radius, const double& aspect, const unsigned& segments, const bool& filled);
    static void draw_rectangle(const double& width, const double& height, const bool& filled);
    static void draw_up(double width, double height);

    // 3D shapes in the current frame and colour.
    static void draw_axis();
    static void draw_grid(const int& n, const RUzuzVec3<float>& color);
    static void draw_arrow(double length, double head, const RUzuzVec3<double>& p);
    static void draw_3d_arrow(const RUzuzVec3<double>& origin, const RUzuzVec3<double>& vector, const double& head,
                              const bool& filled);
    static void draw_box(const RUzuzVec3<double>& min, const RUzuzVec3<double>& max);
    static void draw_bbox(const RUzuzBbox3<double>& box, const float* wire_color, const float* fill_color);
    static void draw_bbox(const RUzuzMatrix4x4<double>& m, const RUzuzBbox3<double>& box, const float* wire_color,
                          const float* fill_color);
    static void draw_cylinder(unsigned segments, float radius, float half_height);
    static void draw_cylinder_x(unsigned segments, float radius, float length);
    static void draw_flake(double size);
    static void draw_flat_quads(const unsigned& mode, const RUzuzVec3<double>* points, const unsigned* indices,
                                const RUzuzVec3<double>* normals, const unsigned& count);

    // Drawers with a context and an object matrix.
    static void draw_bbox(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const RUzuzBbox3<double>& box);
    static void draw_implicit_box(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const RUzuzVec3<double>& size);
    static void draw_implicit_cylinder(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const double& radius);
    static void draw_implicit_sphere(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const double& radius);
    static void draw_locator(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const double& size);
    // A mesh of polygon records (a vertex count, then that many indices);
    // vertex_count is not read.
    static void draw_icon(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const unsigned& vertex_count,
                          const double (*vertices)[3], const unsigned& polygon_count, const unsigned* polygons);
    static void draw_points(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m,
                            const CoreArray<RUzuzVec3<double>>& points, const double& size);
    static void draw_point_cloud(GlUtilsCtx& ctx, const RUzuzVec3<float>* points, const unsigned& count);
    static void draw_rotation_manipulator(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m);

    // Cameras and lights.
    static void draw_camera(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const double& aspect, const double& fov);
    static void draw_apperture(unsigned blades, double ratio);
    static void draw_area_light(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const bool& disc, const double& size,
                                const double& front, const double& back);
    static void draw_distant_light(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m);
    static void draw_dome_light(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m);
    static void draw_gi_light(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m);
    static void draw_linear_light(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m);
    static void draw_point_light(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m);
    static void draw_frustum(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const bool& square, const double& length,
                             const double& angle, const double& size, const double& softness);
    static void draw_spot_light(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const double& length,
                                const double& cone_angle, const double& penumbra_angle);
    // Angles in radians; a focus above 0 draws the focused beam.
    static void draw_physical_spot_light(GlUtilsCtx& ctx, const RUzuzMatrix4x4<double>& m, const double& length,
                                         const double& angle, const double& inner_angle, const double& radius,
                                         const double& focus);
    // Draws in the current frame; m only gives the scales.
    static void draw_cone(const RUzuzMatrix4x4<double>& m, unsigned segments, double angle, double falloff,
                          double size);
};
