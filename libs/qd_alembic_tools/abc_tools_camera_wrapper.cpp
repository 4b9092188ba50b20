/*
 * Keeps a camera's lens and film values, converts them to fields of view and zoom factors, and
 * supplies interpolated shapes for motion blur. update_camera_attributes reads the file at the
 * current deformation time, stores the values and writes the object's attributes. Changes to the
 * shape mark the motion data dirty; the next reader rebuilds it from the file into a new snapshot
 * and swaps it in. Render threads keep a per-thread reference to the snapshot, so they take a lock
 * only when the data is dirty or the snapshot differs from the one they hold.
 */
#include "qd_alembic_tools/abc_tools_camera_wrapper.h"

#include <cfloat>
#include <cmath>

#include "qd_evalctx/ctx_motion_blur.h"
#include "qd_modules/ctx_eval.h"
#include "qd_modules/module_scene_item.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"

namespace {

constexpr double kRadiansToDegrees = 57.29577951309679;
// Multiplying a full angle in degrees by this gives half the angle in radians: 90 becomes about
// 0.785, ready for the tangent.
constexpr double kHalfDegree = 0.008726646259969445;
// A focal length at or below this counts as no lens: zoom factors and fields of view become 0
// instead of dividing by almost nothing.
constexpr double kFocalEpsilon = 1e-8;
// The module flag bits that together allow the camera's own motion blur.
constexpr uint32_t kMotionBlurFlags = 2u | 4u;

// Starts at 1 because the per-thread caches below start with id 0, which must never match a real
// wrapper.
std::atomic<uint64_t> s_next_camera_id{1};

// The zoom factor is film extent over focal length: 0.036 / 0.05 = 0.72, which fov_of_zoom turns
// into about 39.6 degrees.
double divided(const double& a, const double& focal) { return focal > kFocalEpsilon ? a / focal : 0.0; }
double fov_of_zoom(const double& zoom) { return 2.0 * std::atan(0.5 * zoom) * kRadiansToDegrees; }

}  // namespace

// The motion data starts as an empty snapshot rather than null, so readers have something to hold
// even if the first rebuild fails. The deformation time starts at DBL_MAX so that the first real
// time counts as new.
AbcToolsCameraWrapper::AbcToolsCameraWrapper(OfObject& object, ResyncCallback resync)
    : AbcToolsObjectWrapper(object, resync),
      m_motion_data(std::make_shared<const MotionData>()),
      m_id(s_next_camera_id.fetch_add(1)),
      m_f_stop(DBL_MAX),
      m_focus_distance(DBL_MAX),
      m_overscan(0.0, 0.0, 0.0, 0.0),
      m_deformation_current_time(DBL_MAX)
{
}

AbcToolsCameraWrapper::~AbcToolsCameraWrapper() = default;

unsigned long long AbcToolsCameraWrapper::get_memory_size() const
{
    return AbcToolsObjectWrapper::get_memory_size() + sizeof(AbcToolsCameraWrapper);
}

// get_abc_camera_handle casts the base handle without a check, so this must go on creating an
// AbcToolsCameraHandle or a class derived from it.
std::unique_ptr<AbcToolsObjectHandle> AbcToolsCameraWrapper::make_handle() const
{
    return std::make_unique<AbcToolsCameraHandle>(m_object);
}

void AbcToolsCameraWrapper::set_files(const AbcFileList& files, const CoreString& object_name)
{
    AbcToolsObjectWrapper::set_files(files, object_name, "abc_cam=");
}

bool AbcToolsCameraWrapper::on_new_time()
{
    if (m_files.is_empty() || m_object_name.is_empty()) return false;
    const OfAttr* valid = m_object->attribute_exists("valid_data");
    // An object without the attribute counts as valid.
    if (valid && !valid->get_bool(0)) return false;
    bool changed = false;
    if (m_deformed) {
        build_handle();
        bool moving = m_deformation_moving;
        const double t = get_time_in_deformation(get_object_time(), moving);
        m_deformation_moving = moving;
        // NaN differs from every number, itself included, so without these tests a NaN time would
        // count as a change on each call. A stored NaN blocks the update until
        // set_deformation_current_time replaces it.
        if (t != m_deformation_current_time && !std::isnan(t) && !std::isnan(m_deformation_current_time)) {
            m_deformation_current_time = t;
            if (OfAttr* attr = m_object->get_attribute("current_deform_time")) attr->set_double(t, 0);
            changed = true;
        }
    }
    // Called on its own line because inside the || it would be skipped whenever the deformation
    // time had changed.
    const bool base_changed = AbcToolsObjectWrapper::on_new_time();
    return changed || base_changed;
}

// ---- Values -----------------------------------------------------------------------

bool AbcToolsCameraWrapper::store_if_changed(std::atomic<double>& member, const double& value, const double& tolerance,
                                             const bool& dirty)
{
    const double current = member.load();
    // With a tolerance, a move from 0.036 to 0.036000001 is below 1e-8 and counts as no change;
    // the negated form also rejects NaN. Without a tolerance, only an equal value is refused.
    if (tolerance > 0.0 ? !(std::fabs(value - current) > tolerance) : value == current) return false;
    // Stored before the flag is raised, so a thread that sees the flag also sees the new value.
    member.store(value);
    if (dirty) dirty_motion_data();
    return true;
}

// The apertures stay as they are, so a new focal length changes the fields of view.
bool AbcToolsCameraWrapper::set_focal_length(const double& value) { return store_if_changed(m_focal_length, value, 0.0, true); }
bool AbcToolsCameraWrapper::set_horizontal_offset(const double& value)
{
    return store_if_changed(m_horizontal_offset, value, 0.0, true);
}
bool AbcToolsCameraWrapper::set_vertical_offset(const double& value)
{
    return store_if_changed(m_vertical_offset, value, 0.0, true);
}
bool AbcToolsCameraWrapper::set_lens_ratio(const double& value) { return store_if_changed(m_lens_ratio, value, 0.0, false); }
bool AbcToolsCameraWrapper::set_horizontal_aperture(const double& value)
{
    return store_if_changed(m_horizontal_aperture, value, 1e-8, true);
}
bool AbcToolsCameraWrapper::set_vertical_aperture(const double& value)
{
    return store_if_changed(m_vertical_aperture, value, 1e-8, true);
}
// Only the aperture is stored, so the focal length has to be set first. At 0.05, 90 degrees gives
// 2 * 1 * 0.05 = 0.1; at focal length 0 every angle gives aperture 0.
bool AbcToolsCameraWrapper::set_horizontal_fov(const double& fov)
{
    return set_horizontal_aperture(2.0 * std::tan(fov * kHalfDegree) * get_focal_length());
}
bool AbcToolsCameraWrapper::set_vertical_fov(const double& fov)
{
    return set_vertical_aperture(2.0 * std::tan(fov * kHalfDegree) * get_focal_length());
}

// Stores without comparing and dirties the motion data once, after the last value. Each value is
// atomic by itself, not the six as a group.
void AbcToolsCameraWrapper::set_shape(const double& focal_length, const double& lens_ratio,
                                      const double& horizontal_aperture, const double& vertical_aperture,
                                      const double& horizontal_offset, const double& vertical_offset)
{
    m_focal_length.store(focal_length);
    m_lens_ratio.store(lens_ratio);
    m_horizontal_aperture.store(horizontal_aperture);
    m_vertical_aperture.store(vertical_aperture);
    m_horizontal_offset.store(horizontal_offset);
    m_vertical_offset.store(vertical_offset);
    dirty_motion_data();
}

// ---- Conversions ------------------------------------------------------------------

double AbcToolsCameraWrapper::get_fov(const double& a, const double& b)
{
    // Here a is already half the extent: get_fov(0.018, 0.05) matches the field of view of a 0.036
    // aperture, about 39.6 degrees.
    return b > kFocalEpsilon ? 2.0 * std::atan(a / b) * kRadiansToDegrees : 0.0;
}

// Leaves out the lens ratio, which get_lens_horizontal_fov includes. With aperture 0.036, focal
// length 0.05 and ratio 2, this gives about 39.6 degrees and the other about 71.5.
double AbcToolsCameraWrapper::get_horizontal_fov() const
{
    const double focal = get_focal_length();
    return focal > kFocalEpsilon ? 2.0 * std::atan(0.5 * get_horizontal_aperture() / focal) * kRadiansToDegrees : 0.0;
}

double AbcToolsCameraWrapper::get_vertical_fov() const
{
    const double focal = get_focal_length();
    return focal > kFocalEpsilon ? 2.0 * std::atan(0.5 * get_vertical_aperture() / focal) * kRadiansToDegrees : 0.0;
}

double AbcToolsCameraWrapper::get_horizontal_zoom_factor() const
{
    return divided(get_lens_ratio() * get_horizontal_aperture(), get_focal_length());
}

double AbcToolsCameraWrapper::get_vertical_zoom_factor() const
{
    return divided(get_vertical_aperture(), get_focal_length());
}

double AbcToolsCameraWrapper::get_lens_horizontal_fov() const { return fov_of_zoom(get_horizontal_zoom_factor()); }
double AbcToolsCameraWrapper::get_lens_vertical_fov() const { return fov_of_zoom(get_vertical_zoom_factor()); }

void AbcToolsCameraWrapper::get_image_zoom_factors(const double& horizontal_aperture, const double& vertical_aperture,
                                                   const double& focal_length, const double& ratio, double& zoom_x,
                                                   double& zoom_y) const
{
    // Read once, so a mode set by another thread meanwhile cannot mix two fits in one result.
    int32_t mode = m_fit_mode.load();
    // Fill picks the axis that keeps the image inside the film. For a film of 0.036 by 0.024,
    // whose ratio is 1.5, an image ratio of 2 fits horizontally and a ratio of 1 fits vertically.
    if (mode == RayGeneratorCameraPerspective::FIT_MODE_FILL)
        mode = horizontal_aperture / vertical_aperture > ratio ? RayGeneratorCameraPerspective::FIT_MODE_VERTICAL
                                                               : RayGeneratorCameraPerspective::FIT_MODE_HORIZONTAL;
    if (mode == RayGeneratorCameraPerspective::FIT_MODE_HORIZONTAL) {
        // At focal length 0.05 and image ratio 2, zoom_x is 0.72 and zoom_y is 0.36. The ratio is
        // a divisor here and must not be 0.
        zoom_x = divided(horizontal_aperture, focal_length);
        zoom_y = zoom_x / ratio;
    } else if (mode == RayGeneratorCameraPerspective::FIT_MODE_VERTICAL) {
        zoom_y = divided(vertical_aperture, focal_length);
        zoom_x = zoom_y * ratio;
    } else {
        // In the remaining modes each axis follows its own aperture and the image ratio has no
        // effect, so the picture may be stretched.
        zoom_x = divided(horizontal_aperture, focal_length);
        zoom_y = divided(vertical_aperture, focal_length);
    }
}

void AbcToolsCameraWrapper::get_image_zoom_factors(const double& ratio, double& zoom_x, double& zoom_y) const
{
    // The lens ratio widens the horizontal aperture before the fit, so the fill test compares the
    // widened film with the image.
    get_image_zoom_factors(get_lens_ratio() * get_horizontal_aperture(), get_vertical_aperture(), get_focal_length(),
                           ratio, zoom_x, zoom_y);
}

void AbcToolsCameraWrapper::get_image_fovs(const double& ratio, double& fov_x, double& fov_y) const
{
    double zoom_x = 0.0, zoom_y = 0.0;
    get_image_zoom_factors(ratio, zoom_x, zoom_y);
    fov_x = fov_of_zoom(zoom_x);
    fov_y = fov_of_zoom(zoom_y);
}

void AbcToolsCameraWrapper::get_image_zoom_factors(OfObject& object, const CtxEval& context, const double& ratio,
                                                   double& zoom_x, double& zoom_y, const double& time)
{
    // The module's kind, cast once per thread for the (wrapper, object,
    // module) met last; the wrapper's id is never reused.
    struct Cast {
        uint64_t wrapper = 0;
        const OfObject* object = nullptr;
        const ModuleObject* module = nullptr;
        const ModuleSceneItem* item = nullptr;
    };
    // One entry per thread, shared by all camera wrappers. It saves the dynamic_cast on repeated
    // calls for the same camera, while a thread that alternates between cameras casts again each
    // time.
    thread_local Cast cast;
    const ModuleObject* module = object.get_module();
    if (cast.wrapper != m_id || cast.object != &object || cast.module != module) {
        cast.item = dynamic_cast<const ModuleSceneItem*>(module);
        cast.wrapper = m_id;
        cast.object = &object;
        cast.module = module;
    }
    const ModuleSceneItem* item = cast.item;
    // Both flag bits are required: an item with only 2 set gives 2 & 6 = 2, not 6, and uses the
    // current values. A null item, from a module of another kind, does the same.
    if (context.get_motion_blur().is_enabled() && item &&
        (item->get_item_flags() & kMotionBlurFlags) == kMotionBlurFlags) {
        // The snapshot stays whole while it is read, whatever a rebuild does.
        const MotionData* data = &read_motion_data();
        // Interpolation needs two shapes. A camera whose data has never been read successfully
        // still has the empty snapshot and falls through to the current values.
        if (data->shapes.get_count() > 1) {
            unsigned int index = 0;
            double w = 0.0;
            // The time must be relative to the deformation time, as update_motion_data shifts the
            // sampling that way.
            data->sampling.get_span(time, index, w);
            // Both shapes of the interval must exist, else the current values.
            if (index + 1 < data->shapes.get_count()) {
                const RayGeneratorCameraPerspective::Shape& a = data->shapes[index];
                const RayGeneratorCameraPerspective::Shape& b = data->shapes[index + 1];
                // The lens values are blended and the zoom computed from the result, rather than
                // blending two zooms. With w = 0.25, focal lengths 0.04 and 0.06 give 0.045.
                get_image_zoom_factors((1.0 - w) * a.film_size[0] + w * b.film_size[0],
                                       (1.0 - w) * a.film_size[1] + w * b.film_size[1],
                                       (1.0 - w) * a.focal_length + w * b.focal_length, ratio, zoom_x, zoom_y);
                return;
            }
        }
    }
    get_image_zoom_factors(ratio, zoom_x, zoom_y);
}

// ---- Motion data ------------------------------------------------------------------

std::shared_ptr<const AbcToolsCameraWrapper::MotionData> AbcToolsCameraWrapper::get_motion_data()
{
    // The first test keeps readers of current data off the rebuild lock. Threads that waited for
    // the lock find the flag cleared by the exchange and do not rebuild again. A failed rebuild
    // leaves the flag cleared, so the previous snapshot serves until the next change.
    if (m_motion_data_dirty.load(std::memory_order_acquire)) {
        m_motion_data_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
        // Cleared before the values are read: a change meanwhile dirties it again.
        if (m_motion_data_dirty.exchange(false, std::memory_order_acq_rel)) update_motion_data();
        m_motion_data_lock.unlock();
    }
    // A separate mutex from the rebuild lock, held only to copy or swap the pointer, so nobody
    // waits here for a file read.
    std::lock_guard<std::mutex> lock(m_motion_data_guard);
    return m_motion_data;
}

// The per-thread entry is shared by all camera wrappers, so a call for another camera on the same
// thread also ends the returned reference. Until then the entry keeps its snapshot alive, even
// after a rebuild has replaced it.
const AbcToolsCameraWrapper::MotionData& AbcToolsCameraWrapper::read_motion_data()
{
    struct Held {
        uint64_t id = 0;
        uint64_t generation = 0;
        std::shared_ptr<const MotionData> data;
    };
    thread_local Held held;
    // Called only for the rebuild; the pointer it returns is dropped in favour of the per-thread
    // copy.
    if (m_motion_data_dirty.load(std::memory_order_acquire)) get_motion_data();
    const uint64_t generation = m_motion_data_generation.load(std::memory_order_acquire);
    if (held.id != m_id || held.generation != generation || !held.data) {
        std::lock_guard<std::mutex> lock(m_motion_data_guard);
        held.data = m_motion_data;
        // Read again under the guard so that the number belongs to the pointer just copied. The
        // writer changes both under the same guard, which is why relaxed order is enough.
        held.generation = m_motion_data_generation.load(std::memory_order_relaxed);
        held.id = m_id;
    }
    return *held.data;
}

void AbcToolsCameraWrapper::update_motion_data()
{
    // Covers one spf on either side of the object time. With spf 0.04, object time 1.0 and a
    // deformation that leaves times unchanged, 0.96 to 1.04 is read and stored as -0.04 to 0.04.
    const double spf = m_object->get_factory().get_time().get_spf();
    const double object_time = get_object_time();
    bool moving = false;
    const double t0 = get_time_in_deformation(object_time, moving);
    const double previous = get_time_in_deformation(object_time - spf, moving);
    const double next = get_time_in_deformation(object_time + spf, moving);
    // Must come before the handle is fetched, since the pointer is used below without a null test.
    build_handle();
    AbcToolsCameraHandle* handle = get_abc_camera_handle();
    // Filled privately and published only when complete; no other thread sees it before the swap.
    auto data = std::make_shared<MotionData>();
    // Shapes and sampling are replaced together; a failed read keeps both.
    if (!handle->get_camera_sampling(previous, next, data->sampling)) return;
    if (!handle->load_camera_samples(data->sampling, data->shapes)) return;
    // Shifted only after the shapes are loaded, because load_camera_samples looks up the
    // sampling's times in the file.
    data->sampling.apply_offset(-t0);
    // Declared before the lock and so destroyed after it: the old snapshot that the swap leaves
    // here is released once the guard is free.
    std::shared_ptr<const MotionData> published = std::move(data);
    std::lock_guard<std::mutex> lock(m_motion_data_guard);
    m_motion_data.swap(published);
    // Moved on after the swap and under the guard; the acquire load in read_motion_data pairs with
    // this release.
    m_motion_data_generation.fetch_add(1, std::memory_order_release);
}

void AbcToolsCameraWrapper::update_camera_attributes()
{
    build_handle();
    double focal = 0.0, ratio = 0.0, f_stop = m_f_stop, focus = m_focus_distance;
    RUzuzVec2<double> aperture, offset;
    RUzuzVec4<double> overscan = m_overscan;
    RayGeneratorCameraPerspective::FitMode file_fit = static_cast<RayGeneratorCameraPerspective::FitMode>(-1);
    // The deformation time must have been set by now, as it starts at DBL_MAX. If the read fails,
    // the stored values and the object's attributes stay unchanged.
    if (!get_abc_camera_handle()->evaluate_camera_attributes(m_deformation_current_time, focal, ratio, aperture, offset,
                                                             overscan, f_stop, focus, file_fit))
        return;
    m_overscan = overscan;
    m_f_stop = f_stop;
    m_focus_distance = focus;
    // Has to precede the attribute writes, because the two field of view attributes are computed
    // from the stored values.
    set_shape(focal, ratio, aperture[0], aperture[1], offset[0], offset[1]);
    OfObject& object = *m_object;
    // Every path from here reaches the matching awake below; an early return in between would
    // leave the object asleep.
    object.asleep();
    const auto set_one = [&object](const char* name, const double& value) {
        if (OfAttr* attr = object.get_attribute(name)) attr->set_double(value, 0);
    };
    set_one("focal_length", focal);
    set_one("lens_ratio", ratio);
    set_one("horizontal_aperture", aperture[0]);
    set_one("vertical_aperture", aperture[1]);
    set_one("horizontal_field_of_view", get_horizontal_fov());
    set_one("vertical_field_of_view", get_vertical_fov());
    if (OfAttr* attr = object.get_attribute("film_offset")) attr->set_double(CoreArray<double>{offset[0], offset[1]}, nullptr);
    if (OfAttr* attr = object.get_attribute("overscan"))
        attr->set_double(CoreArray<double>{overscan[0], overscan[1], overscan[2], overscan[3]}, nullptr);
    set_one("f_stop", f_stop);
    set_one("focus_distance", focus);
    OfAttr* fit = object.get_attribute("fit_mode");
    // An overridden fit mode takes precedence over the file's, and -1 means that the file gave
    // none. Otherwise the member and the attribute are set together so that they agree.
    if (fit && !fit->is_overriden() && static_cast<int32_t>(file_fit) != -1) {
        m_fit_mode.store(file_fit);
        fit->set_long(file_fit, 0);
    }
    object.awake(false);
    // set_shape has already raised the flag, but a reader may have rebuilt and cleared it since.
    // Raising it again makes the next reader rebuild after all the writes.
    dirty_motion_data();
}
