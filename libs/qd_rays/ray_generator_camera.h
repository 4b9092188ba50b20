// The base of the camera ray generators: screen positions and pixel samples
// in, world-space primary rays out.
//
// The projection is three plain function pointers that the concrete camera
// installs (init, rays, frustum; no virtual table), so a batch of rays costs
// one indirect call and a camera resolves its modes (fit, depth of field,
// animated shape, eye layout) into the callback it installs. The base holds
// what does not depend on the projection: the camera matrices, static or one
// per motion-blur time sample, the pixel sampling counts and the ray type,
// and carries camera-space rays and frusta to world space.
//
// Screen positions are normalised image coordinates, x to the right, y
// downwards, (0, 0) the top-left corner. Camera space is right-handed and
// looks down -z. After set-up the generator is read-only: any number of
// threads may ask it for rays at once.
#pragma once

#include "qd_math/ruzuz_frustum.h"
#include "qd_math/ruzuz_matrix.h"
#include "qd_math/ruzuz_ray.h"
#include "qd_math/ruzuz_vec.h"

#include <memory>

class CtxMotionBlur;
struct ImagePixelSample;

class RayGeneratorCamera {
public:
    // Aspect ratio, pixel step x and y (fractions of the image width and
    // height).
    typedef void (*InitCallback)(RayGeneratorCamera&, const double&, const double&, const double&);
    // Positions, samples, count, rays and sample indices (count of each);
    // returns the number n of camera-space rays written at the front, each
    // with the index of the sample it was made for. Time and type are the
    // base's to set.
    typedef unsigned int (*RaysCallback)(const RayGeneratorCamera&, const RUzuzVec2<double>*,
                                         const ImagePixelSample*, const unsigned int&, RUzuzRay*, unsigned int*);
    // The camera-space frustum of the screen rectangle from min to max.
    typedef bool (*FrustumCallback)(const RayGeneratorCamera&, const RUzuzVec2<double>&, const RUzuzVec2<double>&,
                                    RUzuzFrustum&);

    // The motion matrices are copied into the destination's own storage; the
    // motion-blur context is shared.
    RayGeneratorCamera(const RayGeneratorCamera& other);
    RayGeneratorCamera& operator=(const RayGeneratorCamera& other);
    virtual ~RayGeneratorCamera();

    // Static camera: no motion blur, the matrix and its inverse. A matrix
    // that cannot be inverted leaves a non-finite inverse, and get_frustum
    // then answers false.
    void set_camera(const RUzuzMatrix4x4<double>& xform);
    // The matrices are stored as given. A context that is null or not enabled
    // makes the camera static; an enabled one is kept (it must outlive the
    // generator's use), with one motion matrix per time sample when
    // motion_xforms is given, else static matrices and motion-blurred times.
    void set_camera(const RUzuzMatrix4x4<double>& xform, const RUzuzMatrix4x4<double>& inv_xform,
                    const CtxMotionBlur* motion_blur, const RUzuzMatrix4x4<double>* motion_xforms);
    const RUzuzMatrix4x4<double>& get_camera_static_xform() const { return m_camera_static_xform; }
    const RUzuzMatrix4x4<double>& get_camera_static_inv_xform() const { return m_camera_static_inv_xform; }
    // Unchecked: sample is below the motion matrix count.
    const RUzuzMatrix4x4<double>& get_camera_motion_xform(const unsigned int& sample) const
    {
        return m_camera_motion_xforms[sample];
    }

    // From the image's pixel grid; subpixel_weight blends the differential
    // step between one pixel (0) and one sub-sample spacing (1). A width,
    // height or sample count of 0 is refused with a warning and the previous
    // set-up kept.
    void init(const unsigned int& width, const unsigned int& height, const unsigned int& samples_x,
              const unsigned int& samples_y, const double& subpixel_weight,
              const unsigned int& sampling_dimension_offset);
    void init(const double& aspect_ratio, const double& pixel_step_x, const double& pixel_step_y,
              const unsigned int& pixel_sample_count, const unsigned int& sampling_dimension_offset);
    void set_ray_type(const RUzuzRay::Type& type) { m_ray_type = type; }
    const unsigned int& get_pixel_sample_count() const { return m_pixel_sample_count; }
    const unsigned int& get_sampling_dimension_count() const { return m_sampling_dimension_count; }
    const unsigned int& get_sampling_dimension_offset() const { return m_sampling_dimension_offset; }

    // World-space rays for count positions and their samples; rays and
    // sample_indices hold count entries, direction_scales (null, or room for
    // count) receives the world length of each ray's camera-space direction,
    // which turns a camera-space parameter into a world distance.
    unsigned int get_rays(const RUzuzVec2<double>* positions, const ImagePixelSample* samples,
                          const unsigned int& count, RUzuzRay* rays, unsigned int* sample_indices,
                          double* direction_scales) const;
    // The world-space frustum of a screen rectangle; false with a plane count
    // of 0 for a camera that moves, has no frustum or no finite inverse.
    bool get_frustum(const RUzuzVec2<double>& min, const RUzuzVec2<double>& max, RUzuzFrustum& frustum) const;

protected:
    RayGeneratorCamera(InitCallback init_callback, RaysCallback rays_callback, FrustumCallback frustum_callback);

    void set_callbacks(InitCallback init_callback, RaysCallback rays_callback, FrustumCallback frustum_callback)
    {
        m_init_callback = init_callback;
        m_rays_callback = rays_callback;
        m_frustum_callback = frustum_callback;
    }
    void set_init_callback(InitCallback callback) { m_init_callback = callback; }
    void set_rays_callback(RaysCallback callback) { m_rays_callback = callback; }
    void set_frustum_callback(FrustumCallback callback) { m_frustum_callback = callback; }
    void set_sampling_dimension_count(const unsigned int& count) { m_sampling_dimension_count = count; }

    // Adapters that let a camera install static functions taking its own
    // class: the base reference is cast back, then the function is called
    // directly (calling through a mistyped function pointer is undefined).
    template <class G, void (*F)(G&, const double&, const double&, const double&)>
    static void init_adapter(RayGeneratorCamera& g, const double& aspect_ratio, const double& pixel_step_x,
                             const double& pixel_step_y)
    {
        F(static_cast<G&>(g), aspect_ratio, pixel_step_x, pixel_step_y);
    }
    template <class G, unsigned int (*F)(const G&, const RUzuzVec2<double>*, const ImagePixelSample*,
                                          const unsigned int&, RUzuzRay*, unsigned int*)>
    static unsigned int rays_adapter(const RayGeneratorCamera& g, const RUzuzVec2<double>* positions,
                                     const ImagePixelSample* samples, const unsigned int& count, RUzuzRay* rays,
                                     unsigned int* sample_indices)
    {
        return F(static_cast<const G&>(g), positions, samples, count, rays, sample_indices);
    }
    template <class G, bool (*F)(const G&, const RUzuzVec2<double>&, const RUzuzVec2<double>&, RUzuzFrustum&)>
    static bool frustum_adapter(const RayGeneratorCamera& g, const RUzuzVec2<double>& min,
                                const RUzuzVec2<double>& max, RUzuzFrustum& frustum)
    {
        return F(static_cast<const G&>(g), min, max, frustum);
    }

private:
    // Returns the length of the carried direction.
    double transform_ray(RUzuzRay& ray, const RUzuzMatrix4x4<double>& xform, const double& time) const;
    void transform_rays(const ImagePixelSample* samples, const unsigned int* sample_indices, const unsigned int& count,
                        RUzuzRay* rays, double* direction_scales) const;
    // Count matrices, reallocating only beyond the capacity.
    void resize_motion_xforms(const unsigned int& count);

    InitCallback m_init_callback;
    RaysCallback m_rays_callback;
    FrustumCallback m_frustum_callback;
    RUzuzRay::Type m_ray_type = RUzuzRay::TYPE_CAMERA;
    const CtxMotionBlur* m_motion_blur = nullptr;
    unsigned int m_pixel_sample_count = 0;
    unsigned int m_sampling_dimension_offset = 0;
    unsigned int m_sampling_dimension_count = 0;
    RUzuzMatrix4x4<double> m_camera_static_xform;
    RUzuzMatrix4x4<double> m_camera_static_inv_xform;
    unsigned int m_camera_motion_count = 0;
    unsigned int m_camera_motion_capacity = 0;
    std::unique_ptr<RUzuzMatrix4x4<double>[]> m_camera_motion_xforms;
};
