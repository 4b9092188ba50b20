/*
 * Turns screen positions into rays that look down -z, starting either at the origin or on a disk
 * lens. The setters store a shape and install function pointers: an init callback, a rays callback
 * and, for a static shape, a frustum callback. A static init reduces the shape to one screen
 * window that the ray loop then reads; an animated shape leaves that work to window(), ray by ray.
 * The fit mode is kept in no field, it lives in the installed callbacks, so changing it takes
 * another setter call. The order is setter, init, then rays or frustum.
 */
#include "qd_rays/ray_generator_camera_perspective.h"

#include "qd_base/core_log.h"
#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_rays/private/ray_generator_common.h"
#include "qd_samplers/halton_sampler_nd.h"
#include "qd_samplers/image_sampler.h"

#include <cmath>

typedef RayGeneratorCameraPerspective G;

namespace {

// Degrees to half-angle radians, with the truncated pi.
constexpr double HALF_DEGREE = 0.008726646259969445;

} // namespace

// Starts as a static remap camera without depth of field. With the default shape, init gives a
// window of 0.036 / 0.05 = 0.72 by 0.024 / 0.05 = 0.48, whatever the aspect ratio. Until init has
// run, the window is 1 by 1 with a pixel step of 0.
G::RayGeneratorCameraPerspective()
    : RayGeneratorCamera(&init_adapter<G, &G::init_static_remap_callback>,
                         &rays_adapter<G, &G::get_rays_static_callback>,
                         &frustum_adapter<G, &G::get_frustum_callback>),
      m_lens_sample_callback(&G::get_lens_sample_callback)
{
}

G::RayGeneratorCameraPerspective(const G& other) : RayGeneratorCamera(other)
{
    copy_fields(other);
}

G& G::operator=(const G& other)
{
    if (this == &other) return *this;
    RayGeneratorCamera::operator=(other);
    copy_fields(other);
    return *this;
}

// Carries over the results of init as well (window, pixel step, defocus factor), not just the
// set-up. Copy constructor and assignment both rely on this list, so a new field has to be added
// here.
void G::copy_fields(const G& other)
{
    m_shape = other.m_shape;
    m_screen_size = other.m_screen_size;
    m_screen_offset = other.m_screen_offset;
    m_pixel_step = other.m_pixel_step;
    m_aspect_ratio = other.m_aspect_ratio;
    m_f_stop = other.m_f_stop;
    m_focus_distance = other.m_focus_distance;
    m_defocus_factor = other.m_defocus_factor;
    m_motion_start_time = other.m_motion_start_time;
    m_motion_end_time = other.m_motion_end_time;
    m_shape_sampling = other.m_shape_sampling;
    // A static copy reads its own shape, never the source's.
    m_shapes = other.m_shapes == &other.m_shape ? &m_shape : other.m_shapes;
    // The callback receives the generator as an argument and holds no pointer to the source, so
    // the copy can share it.
    m_lens_sample_callback = other.m_lens_sample_callback;
}

// Setters call this before they write a field, so a refused call leaves the previous set-up whole.
// The comparison is exact: a tiny non-zero length passes. The caller's name goes into the warning.
bool G::refuses_focal_length(const double& focal_length, const char* caller)
{
    // Every screen term divides by it.
    if (focal_length != 0.0) return false;
    CORE_LOG_WARNING("RayGeneratorCameraPerspective." << caller << ": the focal length is zero\n");
    return true;
}

// NaN fails these comparisons and an infinite f-number fails the upper bound, so both switch depth
// of field off. The setters then store zeros for both values.
bool G::has_depth_of_field(const double& f_stop, const double& focus_distance)
{
    // A focus plane at or behind the lens would give non-finite rays.
    return f_stop > 0.0 && f_stop < 1e308 && focus_distance > 0.0;
}

void G::set_field_of_view(const double& horizontal_fov, const double& vertical_fov, const double& focal_length,
                          const double& f_stop, const double& focus_distance, const FitMode& fit_mode)
{
    if (refuses_focal_length(focal_length, "set_field_of_view")) return;
    m_shape.focal_length = focal_length;
    // A film 2 tan(half angle) f wide spans the angle from distance f. Fitting divides by f again,
    // so the focal length cancels out of the window size and matters for the film offset and the
    // lens. 90 degrees at f = 0.05 gives a film of 0.1 and a screen width of 2.
    m_shape.film_size.x = 2.0 * std::tan(horizontal_fov * HALF_DEGREE) * focal_length;
    m_shape.film_size.y = 2.0 * std::tan(vertical_fov * HALF_DEGREE) * focal_length;
    set_static_shape(fit_mode);
    set_static_depth_of_field(f_stop, focus_distance);
}

void G::set_horizontal_field_of_view(const double& fov, const double& focal_length, const double& f_stop,
                                     const double& focus_distance)
{
    // The fit decides which screen axis gets the angle. Here the width does, and the height is the
    // width divided by the aspect ratio: 90 degrees at aspect ratio 2 gives 2 by 1.
    set_square_field_of_view(fov, focal_length, f_stop, focus_distance, FIT_MODE_HORIZONTAL,
                             "set_horizontal_field_of_view");
}

void G::set_vertical_field_of_view(const double& fov, const double& focal_length, const double& f_stop,
                                   const double& focus_distance)
{
    // Here the height gets the angle and the width follows: 90 degrees at aspect ratio 1.5 gives 3
    // by 2.
    set_square_field_of_view(fov, focal_length, f_stop, focus_distance, FIT_MODE_VERTICAL,
                             "set_vertical_field_of_view");
}

void G::set_square_field_of_view(const double& fov, const double& focal_length, const double& f_stop,
                                 const double& focus_distance, const FitMode& fit_mode, const char* caller)
{
    if (refuses_focal_length(focal_length, caller)) return;
    m_shape.focal_length = focal_length;
    m_shape.film_size.x = 2.0 * std::tan(fov * HALF_DEGREE) * focal_length;
    m_shape.film_size.y = m_shape.film_size.x;
    set_static_shape(fit_mode);
    set_static_depth_of_field(f_stop, focus_distance);
}

void G::set_shape(const double& film_width, const double& film_height, const double& focal_length,
                  const double& f_stop, const double& focus_distance, const FitMode& fit_mode)
{
    Shape shape;
    shape.focal_length = focal_length;
    shape.film_size = RUzuzVec2<double>(film_width, film_height);
    // The whole shape is replaced, offset included, so set_offset has to come after this call to
    // have an effect.
    shape.film_offset = RUzuzVec2<double>(0.0, 0.0);
    set_shape(shape, f_stop, focus_distance, fit_mode);
}

void G::set_shape(const Shape& shape, const double& f_stop, const double& focus_distance, const FitMode& fit_mode)
{
    if (refuses_focal_length(shape.focal_length, "set_shape")) return;
    m_shape = shape;
    set_static_shape(fit_mode);
    set_static_depth_of_field(f_stop, focus_distance);
}

// m_shape keeps the last static shape and the animated rays do not read it: each animated shape
// brings its own film offset, and set_offset does not reach them.
void G::set_shape(const CtxMotionBlur& motion_blur, const RUzuzTimeSampling& shape_sampling, const Shape* shapes,
                  const double& f_stop, const double& focus_distance, const FitMode& fit_mode)
{
    const unsigned int count = shape_sampling.get_sample_count();
    if (count == 0 || shapes == nullptr) {
        CORE_LOG_WARNING("RayGeneratorCameraPerspective.set_shape: an animated shape without "
                         << (count == 0 ? "sample times" : "shapes") << "\n");
        return;
    }
    // The span look-up needs two times; one is the static shape of its sample.
    if (count == 1) {
        set_shape(shapes[0], f_stop, focus_distance, fit_mode);
        return;
    }
    // All shapes are checked before the first field is written, so one zero focal length refuses
    // the whole set and the old camera stays.
    for (unsigned int i = 0; i < count; ++i)
        if (refuses_focal_length(shapes[i].focal_length, "set_shape")) return;
    const RUzuzTimeSampling& shutter = motion_blur.get_time_sampling();
    // Without shutter times both ends are 0, and every ray then looks up the shape at time 0.
    const bool has_shutter = shutter.get_sample_count() != 0;
    m_motion_start_time = has_shutter ? shutter.get_start_time() : 0.0;
    m_motion_end_time = has_shutter ? shutter.get_end_time() : 0.0;
    m_shape_sampling = shape_sampling;
    m_shapes = shapes;
    set_init_callback(&init_adapter<G, &G::init_motion_callback>);
    // The frustum is built from the screen window, which the motion init does not compute, so a
    // frustum callback left from a static shape would answer with a stale window.
    set_frustum_callback(nullptr);
    const bool dof = has_depth_of_field(f_stop, focus_distance);
    // set_static_depth_of_field cannot be used here, as it would install a static rays callback.
    // The motion callback depends on the fit mode too and is chosen below.
    m_f_stop = dof ? f_stop : 0.0;
    m_focus_distance = dof ? focus_distance : 0.0;
    set_sampling_dimension_count(dof ? 2 : 0);
    if (RaysCallback callback = motion_rays_callback(fit_mode, dof)) set_rays_callback(callback);
}

// In film units, like the film size. Init divides by the focal length, so 0.005 at f = 0.05 moves
// the window by 0.1 on the plane z = -1.
void G::set_offset(const double& x, const double& y)
{
    m_shape.film_offset = RUzuzVec2<double>(x, y);
}

void G::set_static_shape(const FitMode& fit_mode)
{
    // Undoes an earlier animated set-up: after these two lines the caller's shape array is no
    // longer read.
    m_shape_sampling.init(0.0);
    m_shapes = &m_shape;
    if (InitCallback callback = static_init_callback(fit_mode)) set_init_callback(callback);
    // An animated shape removes the frustum callback, so it has to be installed again here.
    set_frustum_callback(&frustum_adapter<G, &G::get_frustum_callback>);
}

// The stored values, the rays callback and the sampling dimension count must change together: the
// lens path divides by both values and draws two dimensions, one for the radius and one for the
// angle.
void G::set_static_depth_of_field(const double& f_stop, const double& focus_distance)
{
    if (has_depth_of_field(f_stop, focus_distance)) {
        m_f_stop = f_stop;
        m_focus_distance = focus_distance;
        set_rays_callback(&rays_adapter<G, &G::get_rays_static_dof_callback>);
        set_sampling_dimension_count(2);
    } else {
        m_f_stop = 0.0;
        m_focus_distance = 0.0;
        set_rays_callback(&rays_adapter<G, &G::get_rays_static_callback>);
        set_sampling_dimension_count(0);
    }
}

void G::init_depth_of_field()
{
    // With 16 samples per pixel, focus distance 2 and f-number 4 the root is 4, the product 32 and
    // the factor 0.03125. The focal length is left out because an animated one differs from ray to
    // ray; the ray functions multiply it in.
    const double root = static_cast<double>(std::sqrt(static_cast<float>(get_pixel_sample_count())));
    const double product = root * (m_focus_distance * m_f_stop);
    // With depth of field off the stored values are 0, and this test gives a factor of 0 where the
    // division would give infinity.
    m_defocus_factor = product != 0.0 ? 1.0 / product : 0.0;
}

RayGeneratorCamera::InitCallback G::static_init_callback(const FitMode& fit_mode)
{
    switch (fit_mode) {
    case FIT_MODE_HORIZONTAL: return &init_adapter<G, &G::init_static_horizontal_callback>;
    case FIT_MODE_VERTICAL: return &init_adapter<G, &G::init_static_vertical_callback>;
    case FIT_MODE_REMAP: return &init_adapter<G, &G::init_static_remap_callback>;
    case FIT_MODE_FILL: return &init_adapter<G, &G::init_static_fill_callback>;
    }
    // Reached by a value cast to the enum that names none of the modes. The caller tests for null
    // before it installs the result.
    return nullptr;
}

// The fit is part of the choice because an animated shape is fitted for each ray. A static shape
// is fitted in init, so two rays callbacks serve all its modes.
RayGeneratorCamera::RaysCallback G::motion_rays_callback(const FitMode& fit_mode, const bool& dof)
{
    switch (fit_mode) {
    case FIT_MODE_HORIZONTAL:
        return dof ? &rays_adapter<G, &G::get_rays_motion_horizontal_dof_callback>
                   : &rays_adapter<G, &G::get_rays_motion_horizontal_callback>;
    case FIT_MODE_VERTICAL:
        return dof ? &rays_adapter<G, &G::get_rays_motion_vertical_dof_callback>
                   : &rays_adapter<G, &G::get_rays_motion_vertical_callback>;
    case FIT_MODE_REMAP:
        return dof ? &rays_adapter<G, &G::get_rays_motion_remap_dof_callback>
                   : &rays_adapter<G, &G::get_rays_motion_remap_callback>;
    case FIT_MODE_FILL:
        return dof ? &rays_adapter<G, &G::get_rays_motion_fill_dof_callback>
                   : &rays_adapter<G, &G::get_rays_motion_fill_callback>;
    }
    return nullptr;
}

// Gives the size on the plane at distance 1, which is film size over focal length, with one axis
// replaced where the aspect ratio has to hold.
RUzuzVec2<double> G::fit_screen(const Fit& fit, const Shape& shape, const double& aspect_ratio)
{
    const double f = shape.focal_length;
    const double w = shape.film_size.x;
    const double h = shape.film_size.y;
    Fit rule = fit;
    // Fill takes the fit whose window stays within the film. A 0.036 by 0.024 film has the ratio
    // 1.5: at f = 0.05 an aspect ratio of 2 takes the horizontal fit, 0.72 by 0.36, and an aspect
    // ratio of 1 the vertical one, 0.48 by 0.48.
    if (rule == FIT_FILL) rule = w / h > aspect_ratio ? FIT_VERTICAL : FIT_HORIZONTAL;
    RUzuzVec2<double> screen;
    if (rule == FIT_VERTICAL) {
        screen.y = h / f;
        screen.x = screen.y * aspect_ratio;
    } else if (rule == FIT_REMAP) {
        // Remap ignores the aspect ratio, so the picture is stretched when film and image ratios
        // differ.
        screen.x = w / f;
        screen.y = h / f;
    } else {
        screen.x = w / f;
        screen.y = screen.x / aspect_ratio;
    }
    return screen;
}

void G::init_static(G& g, const Fit& fit, const double& aspect_ratio, const double& pixel_step_x,
                    const double& pixel_step_y)
{
    g.m_aspect_ratio = aspect_ratio;
    g.m_screen_size = fit_screen(fit, g.m_shape, aspect_ratio);
    // The offset is scaled by the focal length alone; the fit mode does not touch it.
    g.m_screen_offset = RUzuzVec2<double>(g.m_shape.film_offset.x / g.m_shape.focal_length,
                                          g.m_shape.film_offset.y / g.m_shape.focal_length);
    // The incoming step is a fraction of the window and becomes a distance on z = -1: 0.001 of a
    // width of 0.72 is 0.00072.
    g.m_pixel_step = RUzuzVec2<double>(g.m_screen_size.x * pixel_step_x, g.m_screen_size.y * pixel_step_y);
    g.init_depth_of_field();
}

void G::init_static_horizontal_callback(G& g, const double& a, const double& px, const double& py)
{
    init_static(g, FIT_HORIZONTAL, a, px, py);
}

void G::init_static_vertical_callback(G& g, const double& a, const double& px, const double& py)
{
    init_static(g, FIT_VERTICAL, a, px, py);
}

void G::init_static_remap_callback(G& g, const double& a, const double& px, const double& py)
{
    init_static(g, FIT_REMAP, a, px, py);
}

void G::init_static_fill_callback(G& g, const double& a, const double& px, const double& py)
{
    init_static(g, FIT_FILL, a, px, py);
}

// Keeps the step as a fraction, unlike init_static, because the window size is not known before
// the ray's time is; window() scales it. The meaning of m_pixel_step thus depends on the installed
// init callback, which has to match the rays callback.
void G::init_motion_callback(G& g, const double& a, const double& px, const double& py)
{
    g.m_aspect_ratio = a;
    g.m_pixel_step = RUzuzVec2<double>(px, py);
    g.init_depth_of_field();
}

// FIT_STATIC copies the window that init left behind. The other values build one from the two
// shapes around the ray's time, so m_shapes must hold at least two; the animated setter sends a
// single shape down the static path.
template <int FIT>
G::Window G::window(const ImagePixelSample& sample) const
{
    Window w;
    if constexpr (FIT == FIT_STATIC) {
        w.size = m_screen_size;
        w.offset = m_screen_offset;
        w.step = m_pixel_step;
        w.focal_length = m_shape.focal_length;
    } else {
        const double time = sample.m_time;
        // The sample time is a fraction of the shutter: with a shutter from 1 to 3, 0.25 gives t =
        // 1.5.
        const double t = (1.0 - time) * m_motion_start_time + time * m_motion_end_time;
        unsigned int k = 0;
        double f = 0.0;
        m_shape_sampling.get_span(t, k, f);
        const Shape& a = m_shapes[k];
        const Shape& b = m_shapes[k + 1];
        // Shapes are blended before the fit, not the finished windows. Focal lengths 0.05 and 0.1
        // with a film width of 0.036 give 0.036 / 0.075 = 0.48 halfway, while averaging the widths
        // 0.72 and 0.36 would give 0.54. The fill fit picks its axis anew for each ray.
        Shape shape;
        shape.focal_length = (1.0 - f) * a.focal_length + f * b.focal_length;
        shape.film_size.x = (1.0 - f) * a.film_size.x + f * b.film_size.x;
        shape.film_size.y = (1.0 - f) * a.film_size.y + f * b.film_size.y;
        shape.film_offset.x = (1.0 - f) * a.film_offset.x + f * b.film_offset.x;
        shape.film_offset.y = (1.0 - f) * a.film_offset.y + f * b.film_offset.y;
        w.size = fit_screen(static_cast<Fit>(FIT), shape, m_aspect_ratio);
        w.offset = RUzuzVec2<double>(shape.film_offset.x / shape.focal_length,
                                     shape.film_offset.y / shape.focal_length);
        w.step = RUzuzVec2<double>(w.size.x * m_pixel_step.x, w.size.y * m_pixel_step.y);
        w.focal_length = shape.focal_length;
    }
    return w;
}

void G::make_ray(const Window& w, const RUzuzVec2<double>& position, RUzuzRay& ray) const
{
    // Position (0, 0) is the top left corner, hence the flipped y. In a window of 0.72 by 0.48
    // without offset, (0.75, 0.25) gives x = 0.18 and y = 0.12.
    const double x = (position.x - 0.5) * w.size.x + w.offset.x;
    const double y = (0.5 - position.y) * w.size.y + w.offset.y;
    // The direction is not normalised, so the differential directions share its z of -1 and differ
    // from it by one pixel step. Its length is at least 1, so the division by it below does not
    // meet zero.
    const RUzuzVec3<double> d(x, y, -1.0);
    RUzuzRayDifferential differentials;
    differentials.rx_direction = RUzuzVec3<double>(x + w.step.x, y, -1.0);
    differentials.ry_direction = RUzuzVec3<double>(x, y - w.step.y, -1.0);
    ray.set_origin(RUzuzVec3<double>(0.0, 0.0, 0.0));
    ray.set_direction(d);
    ray.set_differentials(differentials, 0.0, w.step.x > w.step.y ? w.step.x : w.step.y);
    ray.set_depth_of_field(m_focus_distance, w.focal_length * m_defocus_factor / d.length());
}

void G::make_ray_dof(const Window& w, const RUzuzVec2<double>& position, const ImagePixelSample& sample,
                     RUzuzRay& ray) const
{
    const double x = (position.x - 0.5) * w.size.x + w.offset.x;
    const double y = (0.5 - position.y) * w.size.y + w.offset.y;
    // Starts at the lens centre, so a replacement callback that leaves a component alone still
    // yields a defined value.
    RUzuzVec2<double> lens(0.0, 0.0);
    m_lens_sample_callback(*this, sample, lens);
    // f = 0.05 at f-number 2 gives a radius of 0.0125. The setters choose this path for a positive
    // f-number and focus distance, the two divisors here.
    const double radius = w.focal_length * 0.5 / m_f_stop;
    // The square root spreads the points evenly over the disk's area: the quarter of samples with
    // lens.x below 0.25 lands within half the radius.
    const double r = std::sqrt(lens.x) * radius;
    const double angle = lens.y * ray_constants::TWO_PI;
    const RUzuzVec3<double> l(r * std::cos(angle), r * std::sin(angle), 0.0);
    const double focus = m_focus_distance;
    // This tilt makes the lens rays converge. Lens x 0.0125, focus distance 2 and x = 0.1 give a
    // direction of 0.1 - 0.00625 = 0.09375; at depth 2 the ray is at 0.0125 + 0.1875 = 0.2, just
    // like the pinhole ray.
    const RUzuzVec3<double> shift = l / focus;
    const RUzuzVec3<double> d = RUzuzVec3<double>(x, y, -1.0) - shift;
    RUzuzRayDifferential differentials;
    // Both differential rays leave from the main ray's lens point, so they differ from it by the
    // pixel step and not by lens spread.
    differentials.rx_origin = l;
    differentials.rx_direction = RUzuzVec3<double>(x + w.step.x, y, -1.0) - shift;
    differentials.ry_origin = l;
    differentials.ry_direction = RUzuzVec3<double>(x, y - w.step.y, -1.0) - shift;
    ray.set_origin(l);
    ray.set_direction(d);
    ray.set_differentials(differentials, 0.0, w.step.x > w.step.y ? w.step.x : w.step.y);
    ray.set_depth_of_field(focus, w.focal_length * m_defocus_factor / d.length());
}

// The four arrays run in parallel and must each hold count entries. No position is rejected, so
// ray i belongs to sample i and the result equals count.
template <int FIT, bool DOF>
unsigned int G::rays(const G& g, const RUzuzVec2<double>* positions, const ImagePixelSample* samples,
                     const unsigned int& count, RUzuzRay* rays, unsigned int* sample_indices)
{
    for (unsigned int i = 0; i < count; ++i) {
        const Window w = g.window<FIT>(samples[i]);
        if constexpr (DOF) g.make_ray_dof(w, positions[i], samples[i], rays[i]);
        else g.make_ray(w, positions[i], rays[i]);
        sample_indices[i] = i;
    }
    return count;
}

// Gives each pair of fit and lens flag a static member whose address rays_adapter can take. A
// further pair needs a line here, a declaration in the class and a case where the callback is
// chosen.
#define QD_PERSPECTIVE_RAYS(name, fit, dof)                                                                   \
    unsigned int G::name(const G& g, const RUzuzVec2<double>* positions, const ImagePixelSample* samples,      \
                         const unsigned int& count, RUzuzRay* rays_out, unsigned int* sample_indices)          \
    {                                                                                                         \
        return rays<fit, dof>(g, positions, samples, count, rays_out, sample_indices);                        \
    }
QD_PERSPECTIVE_RAYS(get_rays_static_callback, FIT_STATIC, false)
QD_PERSPECTIVE_RAYS(get_rays_static_dof_callback, FIT_STATIC, true)
QD_PERSPECTIVE_RAYS(get_rays_motion_horizontal_callback, FIT_HORIZONTAL, false)
QD_PERSPECTIVE_RAYS(get_rays_motion_horizontal_dof_callback, FIT_HORIZONTAL, true)
QD_PERSPECTIVE_RAYS(get_rays_motion_vertical_callback, FIT_VERTICAL, false)
QD_PERSPECTIVE_RAYS(get_rays_motion_vertical_dof_callback, FIT_VERTICAL, true)
QD_PERSPECTIVE_RAYS(get_rays_motion_remap_callback, FIT_REMAP, false)
QD_PERSPECTIVE_RAYS(get_rays_motion_remap_dof_callback, FIT_REMAP, true)
QD_PERSPECTIVE_RAYS(get_rays_motion_fill_callback, FIT_FILL, false)
QD_PERSPECTIVE_RAYS(get_rays_motion_fill_dof_callback, FIT_FILL, true)
#undef QD_PERSPECTIVE_RAYS

bool G::get_frustum_callback(const G& g, const RUzuzVec2<double>& min, const RUzuzVec2<double>& max,
                             RUzuzFrustum& frustum)
{
    // Reads the window of the last static init. Screen y runs downwards, so min.y gives the top
    // edge.
    const double xl = (min.x - 0.5) * g.m_screen_size.x + g.m_screen_offset.x;
    const double xr = (max.x - 0.5) * g.m_screen_size.x + g.m_screen_offset.x;
    const double yt = (0.5 - min.y) * g.m_screen_size.y + g.m_screen_offset.y;
    const double yb = (0.5 - max.y) * g.m_screen_size.y + g.m_screen_offset.y;
    RUzuzVec3<double> points[4];
    // The normals point inwards. On z = -1 the left one yields x - xl and the right one xr - x,
    // both positive between the edges; top and bottom do the same with y.
    RUzuzVec3<double> normals[4] = {RUzuzVec3<double>(1.0, 0.0, xl), RUzuzVec3<double>(-1.0, 0.0, -xr),
                                    RUzuzVec3<double>(0.0, -1.0, -yt), RUzuzVec3<double>(0.0, 1.0, yb)};
    if (g.m_f_stop > 0.0) {
        // Lens rays leave the pinhole cone by up to R at the lens and, past
        // the focus plane, by R / F per unit of depth: a widening by R alone
        // falls short when the focus plane is nearer than 1.
        const double radius = g.m_shape.focal_length * 0.5 / g.m_f_stop;
        // Radius 0.0125 focused at 0.5 spreads by 0.025 per unit of depth. Focused at 2 it keeps
        // 0.0125, more than the 0.00625 needed.
        const double spread = g.m_focus_distance < 1.0 ? radius / g.m_focus_distance : radius;
        points[0] = RUzuzVec3<double>(-radius, 0.0, 0.0);
        points[1] = RUzuzVec3<double>(radius, 0.0, 0.0);
        points[2] = RUzuzVec3<double>(0.0, radius, 0.0);
        points[3] = RUzuzVec3<double>(0.0, -radius, 0.0);
        // Lowering z opens each plane outwards: the left edge xl becomes xl - spread, and the
        // right one, stored as -xr, becomes xr + spread.
        for (RUzuzVec3<double>& n : normals) n.z -= spread;
    }
    for (unsigned int i = 0; i < 4; ++i) frustum.set_plane(i, points[i], normals[i]);
    frustum.m_plane_count = 4;
    return true;
}

void G::get_lens_sample_callback(const G& g, const ImagePixelSample& sample, RUzuzVec2<double>& lens)
{
    // The seed sets where in the sequence a pixel starts and the sample index walks on from there.
    // The unsigned sum wraps around on overflow.
    const unsigned int index = sample.m_pixel_seed + sample.m_sample_index;
    // The pointer is used without a test, so the shared sampler has to exist before the first lens
    // ray is made.
    const HaltonSamplerNd& halton = *HaltonSamplerNd::s_instance;
    lens.x = static_cast<double>(halton.sample(g.get_sampling_dimension_offset(), index));
    // The angle needs a dimension of its own: with the same one for both, the lens points would
    // all lie on a spiral.
    lens.y = static_cast<double>(halton.sample(g.get_sampling_dimension_offset() + 1, index));
}
