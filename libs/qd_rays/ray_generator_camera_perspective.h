// The pinhole and thin-lens camera.
//
// The shape (focal length, film size, film offset) and a fit mode give the
// image window on the plane z = -1; init computes it once for a static
// shape, while an animated shape (one per time of a sampling, the caller's
// array) is interpolated and fitted per ray at the ray's shutter time. Depth
// of field samples a disk lens of radius focal length / (2 f-number) through
// a replaceable lens sample callback, by default two dimensions of the
// shared Halton sampler from the sampling dimension offset on; every ray of
// one screen position meets its pinhole ray at z = -focus distance.
//
// The frustum of a screen rectangle holds the rays of its positions, with
// depth of field their lens rays too: the planes start at the lens rim and
// open by the larger of the lens radius and radius / focus distance per
// unit of depth. Animated shapes have no frustum.
//
// The fit mode and depth of field are resolved at set-up into one of ten
// rays callbacks, so the per-ray loops test neither. Shape setters install
// init callbacks: init must follow them.
#pragma once

#include "qd_math/ruzuz_time_sampling.h"
#include "qd_rays/ray_generator_camera.h"

#include <cstdint>

class RayGeneratorCameraPerspective : public RayGeneratorCamera {
public:
    struct Shape {
        double focal_length = 0.05;
        RUzuzVec2<double> film_size{0.036, 0.024};
        RUzuzVec2<double> film_offset{0.0, 0.0};
    };

    enum FitMode : int32_t { FIT_MODE_HORIZONTAL = 0, FIT_MODE_VERTICAL = 1, FIT_MODE_REMAP = 2, FIT_MODE_FILL = 3 };

    // Writes both lens sample components, in [0, 1).
    typedef void (*LensSampleCallback)(const RayGeneratorCameraPerspective&, const ImagePixelSample&,
                                       RUzuzVec2<double>&);

    RayGeneratorCameraPerspective();
    // An animated copy shares the source's (the caller's) shape array.
    RayGeneratorCameraPerspective(const RayGeneratorCameraPerspective& other);
    RayGeneratorCameraPerspective& operator=(const RayGeneratorCameraPerspective& other);

    // Angles in degrees. Depth of field needs an f-number in (0, 1e308) and
    // a positive focus distance, else it is off. A focal length of 0 is
    // refused with a warning (nothing changes). A fit mode outside the four
    // keeps the installed init callback. The film offset is kept.
    void set_field_of_view(const double& horizontal_fov, const double& vertical_fov, const double& focal_length,
                           const double& f_stop, const double& focus_distance, const FitMode& fit_mode);
    // Square film; horizontal, respectively vertical fit.
    void set_horizontal_field_of_view(const double& fov, const double& focal_length, const double& f_stop,
                                      const double& focus_distance);
    void set_vertical_field_of_view(const double& fov, const double& focal_length, const double& f_stop,
                                    const double& focus_distance);
    // A zero film offset.
    void set_shape(const double& film_width, const double& film_height, const double& focal_length,
                   const double& f_stop, const double& focus_distance, const FitMode& fit_mode);
    void set_shape(const Shape& shape, const double& f_stop, const double& focus_distance, const FitMode& fit_mode);
    // Animated shape: shapes holds one shape per time of shape_sampling and
    // outlives the generator's use. A sampling of one time behaves as the
    // static shape of that sample; no time, no shapes or a focal length of 0
    // is refused with a warning. The camera then has no frustum.
    void set_shape(const CtxMotionBlur& motion_blur, const RUzuzTimeSampling& shape_sampling, const Shape* shapes,
                   const double& f_stop, const double& focus_distance, const FitMode& fit_mode);
    // Of the static shape; takes effect at the next init.
    void set_offset(const double& x, const double& y);
    void set_lens_sample_callback(LensSampleCallback callback) { m_lens_sample_callback = callback; }

private:
    enum Fit { FIT_STATIC, FIT_HORIZONTAL, FIT_VERTICAL, FIT_REMAP, FIT_FILL };
    // The image window of one ray.
    struct Window {
        RUzuzVec2<double> size;
        RUzuzVec2<double> offset;
        RUzuzVec2<double> step;
        double focal_length;
    };
    typedef RayGeneratorCameraPerspective G;

    void copy_fields(const G& other);
    // A square film of the angle, with that fit.
    void set_square_field_of_view(const double& fov, const double& focal_length, const double& f_stop,
                                  const double& focus_distance, const FitMode& fit_mode, const char* caller);
    void set_static_shape(const FitMode& fit_mode);
    void set_static_depth_of_field(const double& f_stop, const double& focus_distance);
    void init_depth_of_field();
    static bool has_depth_of_field(const double& f_stop, const double& focus_distance);
    static bool refuses_focal_length(const double& focal_length, const char* caller);
    // Screen width and height of a shape fitted to the aspect ratio.
    static RUzuzVec2<double> fit_screen(const Fit& fit, const Shape& shape, const double& aspect_ratio);
    static void init_static(G& g, const Fit& fit, const double& aspect_ratio, const double& pixel_step_x,
                            const double& pixel_step_y);
    template <int FIT>
    Window window(const ImagePixelSample& sample) const;
    void make_ray(const Window& w, const RUzuzVec2<double>& position, RUzuzRay& ray) const;
    void make_ray_dof(const Window& w, const RUzuzVec2<double>& position, const ImagePixelSample& sample,
                      RUzuzRay& ray) const;
    template <int FIT, bool DOF>
    static unsigned int rays(const G& g, const RUzuzVec2<double>* positions, const ImagePixelSample* samples,
                             const unsigned int& count, RUzuzRay* rays, unsigned int* sample_indices);
    static RaysCallback motion_rays_callback(const FitMode& fit_mode, const bool& dof);

#define QD_PERSPECTIVE_RAYS(name)                                                                        \
    static unsigned int name(const G&, const RUzuzVec2<double>*, const ImagePixelSample*, const unsigned int&, \
                             RUzuzRay*, unsigned int*);
    QD_PERSPECTIVE_RAYS(get_rays_static_callback)
    QD_PERSPECTIVE_RAYS(get_rays_static_dof_callback)
    QD_PERSPECTIVE_RAYS(get_rays_motion_horizontal_callback)
    QD_PERSPECTIVE_RAYS(get_rays_motion_horizontal_dof_callback)
    QD_PERSPECTIVE_RAYS(get_rays_motion_vertical_callback)
    QD_PERSPECTIVE_RAYS(get_rays_motion_vertical_dof_callback)
    QD_PERSPECTIVE_RAYS(get_rays_motion_remap_callback)
    QD_PERSPECTIVE_RAYS(get_rays_motion_remap_dof_callback)
    QD_PERSPECTIVE_RAYS(get_rays_motion_fill_callback)
    QD_PERSPECTIVE_RAYS(get_rays_motion_fill_dof_callback)
#undef QD_PERSPECTIVE_RAYS

    static void init_static_horizontal_callback(G&, const double&, const double&, const double&);
    static void init_static_vertical_callback(G&, const double&, const double&, const double&);
    static void init_static_remap_callback(G&, const double&, const double&, const double&);
    static void init_static_fill_callback(G&, const double&, const double&, const double&);
    static void init_motion_callback(G&, const double&, const double&, const double&);
    static InitCallback static_init_callback(const FitMode& fit_mode);
    static bool get_frustum_callback(const G&, const RUzuzVec2<double>&, const RUzuzVec2<double>&, RUzuzFrustum&);
    static void get_lens_sample_callback(const G&, const ImagePixelSample&, RUzuzVec2<double>&);

    Shape m_shape;
    RUzuzVec2<double> m_screen_size{1.0, 1.0};
    RUzuzVec2<double> m_screen_offset{0.0, 0.0};
    RUzuzVec2<double> m_pixel_step{0.0, 0.0};
    double m_aspect_ratio = 1.0;
    double m_f_stop = 0.0;
    double m_focus_distance = 0.0;
    double m_defocus_factor = 0.0;
    double m_motion_start_time = 0.0;
    double m_motion_end_time = 0.0;
    RUzuzTimeSampling m_shape_sampling{0.0};
    const Shape* m_shapes = &m_shape;
    LensSampleCallback m_lens_sample_callback = nullptr;
};
