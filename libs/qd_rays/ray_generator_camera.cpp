/*
 * Produces camera rays in two steps: an installed callback writes them in the camera's local
 * space, then transform_rays moves them through the camera transform and stamps their time and
 * type. set_camera decides whether that transform is static or blended between motion samples, and
 * init passes the image proportions and pixel steps to the init callback. Frusta take the same
 * route, but only for a camera without motion transforms to blend.
 */
#include "qd_rays/ray_generator_camera.h"

#include "qd_base/core_log.h"
#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_samplers/image_sampler.h"

#include <cmath>
#include <limits>

namespace {

// The adjugate over the determinant; a zero determinant gives a matrix of
// not-a-numbers instead of a division by zero.
RUzuzMatrix4x4<double> general_inverse(const RUzuzMatrix4x4<double>& m)
{
    double determinant = 0.0;
    RUzuzMatrix4x4<double> r = m.adjugate(determinant);
    // The not-a-numbers make is_finite fail in get_frustum, so a singular camera matrix yields no
    // frustum. transform_rays does not read the inverse and still runs.
    const double scale = determinant != 0.0 ? 1.0 / determinant : std::numeric_limits<double>::quiet_NaN();
    for (unsigned int i = 0; i < 16; ++i) r.data()[i] *= scale;
    return r;
}

bool is_finite(const RUzuzMatrix4x4<double>& m)
{
    for (unsigned int i = 0; i < 16; ++i)
        if (!std::isfinite(m.data()[i])) return false;
    return true;
}

// v / |v| when |v| > 1e-8, else the zero vector.
RUzuzVec3<double> unit_or_zero(const RUzuzVec3<double>& v)
{
    const double length = v.length();
    if (length > 1e-8) return v / length;
    return RUzuzVec3<double>(0.0, 0.0, 0.0);
}

} // namespace

// Only the frustum callback may be null: get_frustum tests it, while init and get_rays call theirs
// directly.
RayGeneratorCamera::RayGeneratorCamera(InitCallback init_callback, RaysCallback rays_callback,
                                       FrustumCallback frustum_callback)
    : m_init_callback(init_callback), m_rays_callback(rays_callback), m_frustum_callback(frustum_callback)
{
}

RayGeneratorCamera::RayGeneratorCamera(const RayGeneratorCamera& other)
    : m_init_callback(nullptr), m_rays_callback(nullptr), m_frustum_callback(nullptr)
{
    *this = other;
}

RayGeneratorCamera& RayGeneratorCamera::operator=(const RayGeneratorCamera& other)
{
    if (this == &other) return *this;
    m_init_callback = other.m_init_callback;
    m_rays_callback = other.m_rays_callback;
    m_frustum_callback = other.m_frustum_callback;
    m_ray_type = other.m_ray_type;
    // Only the pointer is copied, so both cameras read the same motion blur object; the motion
    // matrices below are copied one by one.
    m_motion_blur = other.m_motion_blur;
    m_pixel_sample_count = other.m_pixel_sample_count;
    m_sampling_dimension_offset = other.m_sampling_dimension_offset;
    m_sampling_dimension_count = other.m_sampling_dimension_count;
    m_camera_static_xform = other.m_camera_static_xform;
    m_camera_static_inv_xform = other.m_camera_static_inv_xform;
    resize_motion_xforms(other.m_camera_motion_count);
    for (unsigned int i = 0; i < m_camera_motion_count; ++i)
        m_camera_motion_xforms[i] = other.m_camera_motion_xforms[i];
    return *this;
}

RayGeneratorCamera::~RayGeneratorCamera() = default;

// Sets the count and grows the storage when needed, without keeping the old matrices, so callers
// refill all of them afterwards. The storage never shrinks: counts of 8, 3 and 8 in turn allocate
// once.
void RayGeneratorCamera::resize_motion_xforms(const unsigned int& count)
{
    if (count > m_camera_motion_capacity) {
        // Frees the old block first, so that the two are not held at the same time.
        m_camera_motion_xforms.reset();
        m_camera_motion_xforms = std::make_unique<RUzuzMatrix4x4<double>[]>(count);
        m_camera_motion_capacity = count;
    }
    m_camera_motion_count = count;
}

void RayGeneratorCamera::set_camera(const RUzuzMatrix4x4<double>& xform)
{
    m_motion_blur = nullptr;
    m_camera_motion_count = 0;
    m_camera_static_xform = xform;
    m_camera_static_inv_xform = general_inverse(xform);
}

void RayGeneratorCamera::set_camera(const RUzuzMatrix4x4<double>& xform, const RUzuzMatrix4x4<double>& inv_xform,
                                    const CtxMotionBlur* motion_blur, const RUzuzMatrix4x4<double>* motion_xforms)
{
    // With the count at 0 the static transform applies, unless motion matrices are copied below.
    // Enabled motion blur without motion_xforms therefore gives a fixed camera whose rays still
    // get their own times.
    m_camera_motion_count = 0;
    if (motion_blur == nullptr || !motion_blur->is_enabled()) {
        m_motion_blur = nullptr;
    } else {
        m_motion_blur = motion_blur;
        if (motion_xforms != nullptr) {
            // motion_xforms must hold as many matrices as the motion blur has samples. With fewer
            // than two, the rays fall back to the static transform.
            resize_motion_xforms(motion_blur->get_sample_count());
            for (unsigned int i = 0; i < m_camera_motion_count; ++i) m_camera_motion_xforms[i] = motion_xforms[i];
        }
    }
    m_camera_static_xform = xform;
    // Taken as given, with no check that it really inverts xform; get_frustum depends on the pair
    // matching.
    m_camera_static_inv_xform = inv_xform;
}

void RayGeneratorCamera::init(const unsigned int& width, const unsigned int& height, const unsigned int& samples_x,
                              const unsigned int& samples_y, const double& subpixel_weight,
                              const unsigned int& sampling_dimension_offset)
{
    // Zero would divide by zero below. The return leaves the earlier setup in place and does not
    // run the init callback.
    if (width == 0 || height == 0 || samples_x == 0 || samples_y == 0) {
        CORE_LOG_WARNING("RayGeneratorCamera.init: image size or sample count is zero: image="
                         << width << "x" << height << " samples=" << samples_x << "x" << samples_y << "\n");
        return;
    }
    // Stored before the init callback runs, so that it can read the values from the generator it
    // receives.
    m_pixel_sample_count = samples_x * samples_y;
    m_sampling_dimension_offset = sampling_dimension_offset;
    const double aspect_ratio = static_cast<double>(width) / static_cast<double>(height);
    // Blends between the full pixel step and the step between subpixel samples. For width 100 and
    // samples_x 4, weight 0 gives 0.01, weight 1 gives 0.0025 and weight 0.5 gives 0.00625.
    const double pixel_step_x = (subpixel_weight / samples_x + (1.0 - subpixel_weight)) / width;
    const double pixel_step_y = (subpixel_weight / samples_y + (1.0 - subpixel_weight)) * (1.0 / height);
    m_init_callback(*this, aspect_ratio, pixel_step_x, pixel_step_y);
}

void RayGeneratorCamera::init(const double& aspect_ratio, const double& pixel_step_x, const double& pixel_step_y,
                              const unsigned int& pixel_sample_count, const unsigned int& sampling_dimension_offset)
{
    m_pixel_sample_count = pixel_sample_count;
    m_sampling_dimension_offset = sampling_dimension_offset;
    m_init_callback(*this, aspect_ratio, pixel_step_x, pixel_step_y);
}

unsigned int RayGeneratorCamera::get_rays(const RUzuzVec2<double>* positions, const ImagePixelSample* samples,
                                          const unsigned int& count, RUzuzRay* rays, unsigned int* sample_indices,
                                          double* direction_scales) const
{
    // The callback may write fewer rays than samples, so only the first n are transformed, and
    // sample_indices leads each ray back to the sample that holds its time.
    const unsigned int n = m_rays_callback(*this, positions, samples, count, rays, sample_indices);
    transform_rays(samples, sample_indices, n, rays, direction_scales);
    return n;
}

bool RayGeneratorCamera::get_frustum(const RUzuzVec2<double>& min, const RUzuzVec2<double>& max,
                                     RUzuzFrustum& frustum) const
{
    // Filled locally first, so that on failure the caller's frustum changes only in its plane
    // count.
    RUzuzFrustum local;
    if (m_camera_motion_count >= 2 || m_frustum_callback == nullptr || !is_finite(m_camera_static_inv_xform) ||
        !m_frustum_callback(*this, min, max, local)) {
        frustum.m_plane_count = 0;
        return false;
    }
    // Normals by the inverse transpose; not renormalised.
    frustum.transform(local, m_camera_static_xform, m_camera_static_inv_xform);
    return true;
}

// Moves one ray through xform and returns the length its direction had before normalisation, which
// get_rays hands out as the direction scale.
double RayGeneratorCamera::transform_ray(RUzuzRay& ray, const RUzuzMatrix4x4<double>& xform,
                                         const double& time) const
{
    const RUzuzVec3<double> origin = xform.transform_point(ray.get_origin());
    ray.set_origin(origin);
    const RUzuzVec3<double> d = xform.transform_vector(ray.get_direction());
    const double length = d.length();
    // A direction that the transform collapses to almost nothing is left as it is instead of being
    // divided by a tiny length.
    ray.set_direction(length > 1e-8 ? d / length : d);
    if (ray.has_differentials()) {
        RUzuzRayDifferential differentials = ray.get_differentials();
        // With a zero spot size both differential rays start at the ray's own origin, so the point
        // already transformed is reused.
        if (ray.get_spot_size() != 0.0) {
            differentials.rx_origin = xform.transform_point(differentials.rx_origin);
            differentials.ry_origin = xform.transform_point(differentials.ry_origin);
        } else {
            differentials.rx_origin = origin;
            differentials.ry_origin = origin;
        }
        differentials.rx_direction = unit_or_zero(xform.transform_vector(differentials.rx_direction));
        differentials.ry_direction = unit_or_zero(xform.transform_vector(differentials.ry_direction));
        // The spot terms are passed back as they were read, not derived again from the transformed
        // differentials.
        ray.set_differentials(differentials, ray.get_spot_size(), ray.get_spot_size_diff());
        // The focus distance is measured along the direction, so it grows with the transform: 5
        // under a uniform scale of 2 becomes 10.
        if (ray.get_defocus_speed() != 0.0)
            ray.set_depth_of_field(ray.get_focus_distance() * length, ray.get_defocus_speed());
    }
    ray.set_time(time);
    ray.set_type(m_ray_type);
    return length;
}

void RayGeneratorCamera::transform_rays(const ImagePixelSample* samples, const unsigned int* sample_indices,
                                        const unsigned int& count, RUzuzRay* rays, double* direction_scales) const
{
    // Takes the scales when the caller passes no array, so the loops can write through the pointer
    // unconditionally.
    double scratch;
    double* scale = &scratch;
    // A count of two or more implies a motion blur object, because set_camera sizes the matrices
    // only when it has one. It also keeps m - 2 below from wrapping around.
    if (m_camera_motion_count >= 2) {
        const unsigned int m = m_camera_motion_count;
        for (unsigned int i = 0; i < count; ++i) {
            if (direction_scales != nullptr) scale = &direction_scales[i];
            const double time = samples[sample_indices[i]].m_time;
            // Written as a negated test so that a not-a-number time also becomes 0.
            const double t = !(time > 0.0) ? 0.0 : (time > 1.0 ? 1.0 : time);
            const double f = (m - 1) * t;
            unsigned int k = static_cast<unsigned int>(f);
            // At t = 1 the last matrix has no successor, so the last interval is used with weight
            // 1. With m = 4, t = 0.5 gives f = 1.5, halfway between matrices 1 and 2, while t = 1
            // gives k = 2 and w = 1.
            if (k > m - 2) k = m - 2;
            const double w = f - k;
            // Element by element, no decomposition into rotation and
            // translation.
            RUzuzMatrix4x4<double> xform;
            const double* a = m_camera_motion_xforms[k].data();
            const double* b = m_camera_motion_xforms[k + 1].data();
            // Blending rotations shortens vectors: halfway between two that are 90 degrees apart,
            // a vector in the plane of rotation has length 0.707. transform_ray normalises the
            // direction again, but the returned scale shows the shortening.
            for (unsigned int j = 0; j < 16; ++j) xform.data()[j] = (1.0 - w) * a[j] + w * b[j];
            *scale = transform_ray(rays[i], xform, m_motion_blur->local_to_delta_time(time));
        }
    } else if (m_motion_blur == nullptr) {
        // Without motion blur the samples are not read and each ray gets time 0.
        for (unsigned int i = 0; i < count; ++i) {
            if (direction_scales != nullptr) scale = &direction_scales[i];
            *scale = transform_ray(rays[i], m_camera_static_xform, 0.0);
        }
    } else {
        // The camera stands still here, but each ray keeps its sample's time, so that moving
        // objects can still blur.
        for (unsigned int i = 0; i < count; ++i) {
            if (direction_scales != nullptr) scale = &direction_scales[i];
            *scale = transform_ray(rays[i], m_camera_static_xform,
                                   m_motion_blur->local_to_delta_time(samples[sample_indices[i]].m_time));
        }
    }
}
