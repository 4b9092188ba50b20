/*
 * Maps image positions to azimuth and elevation angles, and those to directions, with an optional
 * origin shifted to one eye. A single template holds the ray code for all layouts; the stereo
 * setter picks the instance to install, while the distances stay in the object and are read per
 * batch. The init callback prepares the sine and cosine of one pixel's step, from which each ray
 * derives its neighbours without further trigonometric calls.
 */
#include "qd_rays/ray_generator_camera_panoramic.h"

#include "qd_rays/private/ray_generator_common.h"

#include <cmath>

typedef RayGeneratorCameraPanoramic G;

namespace {

constexpr double DEGREE = 0.01745329251993889;

enum Eye { EYE_NONE, EYE_LEFT, EYE_RIGHT };

// 2c - 1 and 2c + 1 as the layouts remap a half, in single precision.
inline float lower_half(const float& c)
{
    return ((c - 0.5f) + c) - 0.5f;
}
// Stretches the negative half, -1 to 0, over the full -1 to 1, as lower_half does for 0 to 1: here
// -0.5 becomes 0.
inline float upper_half(const float& c)
{
    return (c + c) + 1.0f;
}

} // namespace

G::RayGeneratorCameraPanoramic()
    : RayGeneratorCamera(&init_adapter<G, &G::init_callback>, &rays_adapter<G, &G::get_rays_center_callback>,
                         nullptr),
      m_horizontal_field_of_view(ray_constants::TWO_PI), m_vertical_field_of_view(ray_constants::PI)
{
}

// The angular pixel steps are derived from these fields in init_callback. Until that runs again,
// rays spread over the new fields while their differentials keep the old steps.
void G::set_field_of_view(const double& horizontal, const double& vertical)
{
    m_horizontal_field_of_view = horizontal * DEGREE;
    m_vertical_field_of_view = vertical * DEGREE;
}

void G::set_eye_stereoscopique(const unsigned int& eye_mode, const double& eye_distance,
                               const unsigned int& converge, const double& convergence_distance)
{
    m_eye_distance = eye_distance;
    m_convergence_distance = convergence_distance;
    // The flag is not stored; it lives on only in the choice of callback, and mode 0 ignores it.
    const bool c = converge != 0;
    switch (eye_mode) {
    case 0: set_rays_callback(&rays_adapter<G, &G::get_rays_center_callback>); break;
    case 1:
        set_rays_callback(c ? &rays_adapter<G, &G::get_rays_side_by_side_converge_callback>
                            : &rays_adapter<G, &G::get_rays_side_by_side_callback>);
        break;
    case 2:
        set_rays_callback(c ? &rays_adapter<G, &G::get_rays_right_over_left_converge_callback>
                            : &rays_adapter<G, &G::get_rays_right_over_left_callback>);
        break;
    case 3:
        set_rays_callback(c ? &rays_adapter<G, &G::get_rays_left_over_right_converge_callback>
                            : &rays_adapter<G, &G::get_rays_left_over_right_callback>);
        break;
    case 4:
        set_rays_callback(c ? &rays_adapter<G, &G::get_rays_left_eye_converge_callback>
                            : &rays_adapter<G, &G::get_rays_left_eye_callback>);
        break;
    case 5:
        set_rays_callback(c ? &rays_adapter<G, &G::get_rays_right_eye_converge_callback>
                            : &rays_adapter<G, &G::get_rays_right_eye_callback>);
        break;
    // The new distances are already stored, so the layout that stays installed uses them from the
    // next batch.
    default: break;
    }
}

void G::init_callback(G& g, const double&, const double& pixel_step_x, const double& pixel_step_y)
{
    // The angle of one pixel: 360 degrees over 1000 pixels is 0.36 degrees.
    const double step_x = g.m_horizontal_field_of_view * pixel_step_x;
    g.m_cos_step_x = std::cos(step_x);
    g.m_sin_step_x = std::sin(step_x);
    const double step_y = g.m_vertical_field_of_view * pixel_step_y;
    g.m_cos_step_y = std::cos(step_y);
    g.m_sin_step_y = std::sin(step_y);
    // The tangent is the gap between neighbouring rays per unit of distance; the larger one
    // becomes the growth of the spot size.
    const double tan_x = g.m_sin_step_x / g.m_cos_step_x;
    const double tan_y = g.m_sin_step_y / g.m_cos_step_y;
    g.m_spot_size_diff = tan_x > tan_y ? tan_x : tan_y;
}

// MODE takes the numbers of eye_mode. Being compile-time values, MODE and CONVERGE leave no layout
// test inside the loop.
template <unsigned int MODE, bool CONVERGE>
unsigned int G::rays(const G& g, const RUzuzVec2<double>* positions, const unsigned int& count, RUzuzRay* rays,
                     unsigned int* sample_indices)
{
    const double r = g.m_eye_distance * 0.5;
    double theta = 0.0;
    if (CONVERGE && count != 0) {
        // Taking the larger distance keeps r / m at 0.5 or less for non-negative distances, so
        // asin stays defined. Eye distance 1 and convergence 2 give asin(0.25), about 14.5
        // degrees; a convergence distance below the eye distance gives 30.
        const double m = g.m_eye_distance > g.m_convergence_distance ? g.m_eye_distance : g.m_convergence_distance;
        // Both distances 0 would be asin(0 / 0): no turn.
        theta = m != 0.0 ? std::asin(r / m) : 0.0;
    }
    for (unsigned int i = 0; i < count; ++i) {
        const double x = positions[i].x;
        const double y = positions[i].y;
        double a, b;
        Eye eye = EYE_NONE;
        if constexpr (MODE == 0) {
            a = (x - 0.5) * g.m_horizontal_field_of_view;
            b = (y - 0.5) * g.m_vertical_field_of_view;
        } else {
            // Both run from -1 to 1, with 0 at the seam between two halves.
            float u = static_cast<float>(((x - 0.5) + x) - 0.5);
            float v = static_cast<float>(((y - 0.5) + y) - 0.5);
            if constexpr (MODE == 1) {
                // The eye is chosen before u is remapped, since remapping loses the half. x = 0.25
                // gives u = -0.5, the left eye, remapped to 0, the middle of its picture; x = 0.5
                // gives u = 0, the right eye, remapped to -1, its left edge.
                eye = u < 0.0f ? EYE_LEFT : EYE_RIGHT;
                u = u < 0.0f ? upper_half(u) : lower_half(u);
            } else if constexpr (MODE == 2) {
                // Image y runs down, so negative v is the top half: the right eye here, the left
                // one in mode 3.
                eye = v >= 0.0f ? EYE_LEFT : EYE_RIGHT;
                v = v < 0.0f ? upper_half(v) : lower_half(v);
            } else if constexpr (MODE == 3) {
                eye = v < 0.0f ? EYE_LEFT : EYE_RIGHT;
                v = v < 0.0f ? upper_half(v) : lower_half(v);
            } else if constexpr (MODE == 4) {
                eye = EYE_LEFT;
            } else {
                eye = EYE_RIGHT;
            }
            // u and v span 2, so half the field is the scale and the angles match those of mode 0.
            a = u * g.m_horizontal_field_of_view * 0.5;
            b = v * g.m_vertical_field_of_view * 0.5;
            // Turned before the origin is computed, so the eye moves round its circle and stays at
            // right angles to its own direction. On the horizon the two rays of one image point
            // then meet at the convergence distance, unless the eye distance is larger.
            if constexpr (CONVERGE) a = eye == EYE_LEFT ? a + theta : a - theta;
        }
        const double sin_a = std::sin(a), cos_a = std::cos(a);
        const double sin_b = std::sin(b), cos_b = std::cos(b);
        RUzuzVec3<double> origin(0.0, 0.0, 0.0);
        // At a = 0 on the horizon the left eye sits at (-r, 0, 0). The factor cos_b shrinks the
        // offset to nothing straight up and down, where both eyes meet in the centre.
        if (eye == EYE_LEFT) origin = RUzuzVec3<double>(-(r * cos_a * cos_b), 0.0, -(r * sin_a * cos_b));
        else if (eye == EYE_RIGHT) origin = RUzuzVec3<double>(r * cos_a * cos_b, 0.0, r * sin_a * cos_b);
        // The neighbours by the angle-sum rules with the stored steps.
        const double sin_ax = sin_a * g.m_cos_step_x + cos_a * g.m_sin_step_x;
        const double cos_ax = cos_a * g.m_cos_step_x - sin_a * g.m_sin_step_x;
        // b grows downwards, so adding the step reaches the next image row.
        const double sin_by = sin_b * g.m_cos_step_y + cos_b * g.m_sin_step_y;
        const double cos_by = cos_b * g.m_cos_step_y - sin_b * g.m_sin_step_y;
        RUzuzRayDifferential differentials;
        // The neighbours keep this ray's eye position and differ in direction only.
        differentials.rx_origin = origin;
        differentials.rx_direction = RUzuzVec3<double>(sin_ax * cos_b, -sin_b, -(cos_ax * cos_b));
        differentials.ry_origin = origin;
        differentials.ry_direction = RUzuzVec3<double>(sin_a * cos_by, -sin_by, -(cos_a * cos_by));
        RUzuzRay& ray = rays[i];
        ray.set_origin(origin);
        // The minus on sin_b turns downward b into upward y: the top row of a 180 degree field has
        // b = -90 degrees and looks along +y.
        ray.set_direction(RUzuzVec3<double>(sin_a * cos_b, -sin_b, -(cos_a * cos_b)));
        ray.set_differentials(differentials, 0.0, g.m_spot_size_diff);
        ray.reset_depth_of_field();
        sample_indices[i] = i;
    }
    return count;
}

// Wraps one template instance in a function with the parameter list that rays_adapter expects,
// dropping the unused pixel samples.
#define QD_PANORAMIC_RAYS(name, mode, converge)                                                          \
    unsigned int G::name(const G& g, const RUzuzVec2<double>* positions, const ImagePixelSample*,         \
                         const unsigned int& count, RUzuzRay* rays_out, unsigned int* sample_indices)     \
    {                                                                                                    \
        return rays<mode, converge>(g, positions, count, rays_out, sample_indices);                      \
    }
// The mode numbers here must agree with the switch in set_eye_stereoscopique, and each name with
// its declaration in the class. The centre layout has no converging variant because it has no eye
// to turn.
QD_PANORAMIC_RAYS(get_rays_center_callback, 0, false)
QD_PANORAMIC_RAYS(get_rays_side_by_side_callback, 1, false)
QD_PANORAMIC_RAYS(get_rays_side_by_side_converge_callback, 1, true)
QD_PANORAMIC_RAYS(get_rays_right_over_left_callback, 2, false)
QD_PANORAMIC_RAYS(get_rays_right_over_left_converge_callback, 2, true)
QD_PANORAMIC_RAYS(get_rays_left_over_right_callback, 3, false)
QD_PANORAMIC_RAYS(get_rays_left_over_right_converge_callback, 3, true)
QD_PANORAMIC_RAYS(get_rays_left_eye_callback, 4, false)
QD_PANORAMIC_RAYS(get_rays_left_eye_converge_callback, 4, true)
QD_PANORAMIC_RAYS(get_rays_right_eye_callback, 5, false)
QD_PANORAMIC_RAYS(get_rays_right_eye_converge_callback, 5, true)
#undef QD_PANORAMIC_RAYS
