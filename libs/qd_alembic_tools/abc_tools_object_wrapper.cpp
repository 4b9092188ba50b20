/*
 * Keeps one scene object in step with its Alembic data: it maps the object's time onto the file's
 * animation or deformation range, then writes pivots, a baked matrix and visibility from what the
 * handle reads there. set_files links the files and stores the object name, and build_handle turns
 * both into a handle on first need. After that on_new_time is the per-time entry: mapped time
 * first, then pivots, variables, motion blur and visibility. get_model_matrix answers for other
 * times without storing a new current time or matrix. The baked matrix, its flag and the current
 * animation time tie the two paths together.
 */
#include "qd_alembic_tools/abc_tools_object_wrapper.h"

#include <cfloat>
#include <cmath>

#include "qd_alembic_scene/abc_import.h"
#include "qd_alembic_scene/abc_scene_tools.h"
#include "qd_appcore/app_base.h"
#include "qd_modules/module_scene_item.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"
#include "qd_resources/resource_manager.h"

namespace {

// Marks a time that was never set. Two unset ends are equal, so map_time sees an empty range and
// returns this same value; on_new_time then finds it equal to a current time still unset and
// writes nothing.
constexpr double kUnset = DBL_MAX;
// In seconds, like the times it is compared with.
constexpr double kRangeTolerance = 0.001;

// The shared time mapping of animation and deformation: hold or loop
// outside [start, end], after the frame offset; moving tells whether the
// object moves within a frame of the time (left alone for an empty range).
double map_time(const double& time, const double& start, const double& end, const bool& loop, const double& spf,
                const int32_t& frame_offset, bool& moving)
{
    // An empty range has no period to take a remainder by, so it must leave before the fmod calls
    // below.
    if (std::fabs(start - end) <= kRangeTolerance) return start;
    const double t = time - frame_offset * spf;
    const double period = end - start;
    if (start - t > kRangeTolerance) {
        if (loop) {
            moving = true;
            // fmod keeps the sign of its dividend, so a time before the start gives a remainder of
            // zero or less, which one period lifts back into the range. With start 1, end 3 and t
            // 0.5, r is -0.5 and the result 2.5. A remainder within the tolerance of zero counts
            // as the start and is not lifted to the end.
            const double r = std::fmod(t - start, period);
            return r < -kRangeTolerance ? r + start + period : r + start;
        }
        // Holding still counts as moving when the next frame reaches the start. With start 1 and
        // spf 0.04, t 0.97 is moving (1.01 is past 0.999) and t 0.9 is not.
        moving = t + spf > start - kRangeTolerance;
        return start;
    }
    // A time within the tolerance below the end is already treated as the end.
    if (t - end > kRangeTolerance || std::fabs(t - end) <= kRangeTolerance) {
        if (loop) {
            moving = true;
            // The end is the same moment as the start of the next round: for the range 1 to 3, t 3
            // gives 1 and t 7.5 gives 1.5.
            return std::fmod(t - start, period) + start;
        }
        // The mirror of the test before the start: moving while the previous frame still touches
        // the range. With end 3 and spf 0.04, t 3.03 is moving and t 3.1 is not.
        moving = end + kRangeTolerance > t - spf;
        return end;
    }
    moving = true;
    return t;
}

// The names of the per-time attributes, by TimeAttribute, made once (a
// lookup by a literal builds a string each call).
const CoreString s_time_attribute_names[] = {CoreString("animation_behavior"), CoreString("deformation_behavior"),
                                             CoreString("current_anim_time"), CoreString("__visibility_mode__"),
                                             CoreString("frame")};
const CoreString s_display_visible("display_visible");

// Null when the object's module is not a scene item, so callers must test the result.
ModuleSceneItem* scene_item_of(const OfObject& object) { return dynamic_cast<ModuleSceneItem*>(object.get_module()); }

RUzuzMatrix4x4<double> matrix_of(const CoreArray<double>& values)
{
    // Any count other than 16 gives a default matrix, so the constructor never reads past a short
    // array.
    return values.get_count() == 16 ? RUzuzMatrix4x4<double>(values.get_data()) : RUzuzMatrix4x4<double>();
}

}  // namespace

AbcToolsObjectWrapper::AbcToolsObjectWrapper(OfObject& object, ResyncCallback resync)
    : m_object(&object),
      m_file_animation_start_time(kUnset),
      m_file_animation_end_time(kUnset),
      m_animation_range(kUnset, kUnset),
      m_file_deformation_start_time(kUnset),
      m_file_deformation_end_time(kUnset),
      m_deformation_range(kUnset, kUnset),
      m_animation_current_time(kUnset),
      m_object_time(kUnset),
      m_visibility_time(kUnset),
      m_resync_callback(resync)
{
    // Starts each slot at the largest index, meaning nothing is remembered yet;
    // find_time_attribute replaces it after its first lookup by name.
    for (std::atomic<unsigned int>& position : m_time_attribute_positions) position.store(~0u);
}

// The remembered position is only a hint. Attributes may be added or removed, so the name is
// compared on each call before the hint is used, and for the same reason relaxed ordering is
// enough: a stale position costs a lookup by name, not a wrong attribute.
OfAttr* AbcToolsObjectWrapper::find_time_attribute(const TimeAttribute& which, const bool& warn) const
{
    const CoreString& name = s_time_attribute_names[which];
    std::atomic<unsigned int>& position = m_time_attribute_positions[which];
    OfAttr* attr = m_object->get_attribute(position.load(std::memory_order_relaxed));
    if (attr && attr->get_name() == name) return attr;
    attr = warn ? m_object->get_attribute(name) : m_object->attribute_exists(name);
    if (!attr) return nullptr;
    // The lookup by name gives a pointer but no index, so the list is searched for that pointer to
    // remember where it sits.
    for (unsigned int i = 0; i < m_object->get_attribute_count(); ++i) {
        if (m_object->get_attribute(i) != attr) continue;
        position.store(i, std::memory_order_relaxed);
        break;
    }
    return attr;
}

AbcToolsObjectWrapper::~AbcToolsObjectWrapper()
{
    // The resource manager is reached through the object, so the object must still be alive when
    // its wrapper is destroyed. The link goes before the handle, since refresh, which a link can
    // trigger, uses the handle.
    if (m_connection.is_valid()) {
        if (ResourceManager* manager = m_object->get_factory().get_resource_manager())
            manager->unlink(m_connection, true);
    }
    destroy_handle();
}

std::unique_ptr<AbcToolsObjectHandle> AbcToolsObjectWrapper::make_handle() const
{
    return std::make_unique<AbcToolsObjectHandle>();
}

// Double-checked creation: the acquire load skips the lock once a handle exists, and the second
// test under the lock stops two threads from each making one. The files are set before the release
// store, so a thread that sees the pointer also sees a handle that has its files.
void AbcToolsObjectWrapper::build_handle()
{
    if (m_handle.load(std::memory_order_acquire)) return;
    m_handle_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
    if (!m_handle.load(std::memory_order_relaxed)) {
        std::unique_ptr<AbcToolsObjectHandle> handle = make_handle();
        handle->set_files(m_files, m_object_name);
        m_handle_owner = std::move(handle);
        m_handle.store(m_handle_owner.get(), std::memory_order_release);
    }
    m_handle_lock.unlock();
}

void AbcToolsObjectWrapper::destroy_handle()
{
    // The shared pointer is cleared before the owner frees the handle, so later calls of
    // get_abc_handle give null. A pointer fetched earlier must not be used after this.
    m_handle.store(nullptr, std::memory_order_release);
    m_handle_owner.reset();
}

bool AbcToolsObjectWrapper::is_protected() const { return m_object->is_protected(); }

bool AbcToolsObjectWrapper::has_animation_motion_blur() const { return m_animated && m_animation_moving; }

// Returns a copy made under the lock; a reference would let the caller read sixteen doubles while
// set_baked_matrix is changing them.
RUzuzMatrix4x4<double> AbcToolsObjectWrapper::get_baked_matrix() const
{
    std::lock_guard<std::mutex> lock(m_baked_matrix_guard);
    return m_baked_matrix;
}

void AbcToolsObjectWrapper::set_baked_matrix(const RUzuzMatrix4x4<double>& matrix)
{
    std::lock_guard<std::mutex> lock(m_baked_matrix_guard);
    m_baked_matrix = matrix;
}

double AbcToolsObjectWrapper::get_animation_start_time() const
{
    // A limited range is held in frames and the file's range in seconds, so only the first is
    // divided: frame 48 at 24 fps is 2 seconds.
    return m_animation_limited ? m_animation_range[0] / m_object->get_factory().get_time().get_fps()
                               : m_file_animation_start_time;
}

double AbcToolsObjectWrapper::get_animation_end_time() const
{
    return m_animation_limited ? m_animation_range[1] / m_object->get_factory().get_time().get_fps()
                               : m_file_animation_end_time;
}

double AbcToolsObjectWrapper::get_deformation_start_time() const
{
    return m_deformation_limited ? m_deformation_range[0] / m_object->get_factory().get_time().get_fps()
                                 : m_file_deformation_start_time;
}

double AbcToolsObjectWrapper::get_deformation_end_time() const
{
    return m_deformation_limited ? m_deformation_range[1] / m_object->get_factory().get_time().get_fps()
                                 : m_file_deformation_end_time;
}

// ---- Files ------------------------------------------------------------------------

void AbcToolsObjectWrapper::set_files(const AbcFileList& files, const CoreString& object_name,
                                      const CoreString& key_prefix)
{
    // An unchanged list keeps its link, while the object name and the handle below are still
    // brought up to date.
    if (!(files == m_files)) {
        ResourceManager* manager = m_object->get_factory().get_resource_manager();
        // The old link is dropped before the new one is made, so m_connection holds one link at
        // most. An empty list ends here with no link.
        if (m_connection.is_valid()) {
            if (manager) manager->unlink(m_connection, true);
            m_connection = ResourceConnection();
        }
        m_files = files;
        if (!m_files.is_empty() && manager) {
            // The key joins the names in list order: prefix "p:" with a.abc and b.abc gives
            // "p:a.abc;b.abc", so the same files in another order make another key.
            CoreString key = key_prefix;
            const CoreVector<CoreString>& names = m_files.get_files();
            for (unsigned int i = 0; i < names.get_count(); ++i) {
                if (i > 0) key += ";";
                key += names[i];
            }
            m_connection = manager->link(*this, key, names);
        }
    }
    m_object_name = object_name;
    // Without a handle there is nothing to pass on; build_handle hands over the stored files and
    // name later.
    if (AbcToolsObjectHandle* handle = get_abc_handle()) handle->set_files(m_files, m_object_name);
}

// Reads the list and the name from the attributes, not from m_files and m_object_name. A missing
// attribute leaves its part empty.
void AbcToolsObjectWrapper::update_abc_object(const CoreArray<long long>& modification_times)
{
    CoreVector<CoreString> names;
    if (const OfAttr* attr = m_object->get_attribute("filename_sys")) attr->get_values(names);
    CoreString object_name;
    if (const OfAttr* attr = m_object->get_attribute("object_name")) object_name = attr->get_string(0);
    AbcScene::add_object_for_update(AbcFileList(names), object_name, modification_times, m_object,
                                    m_resync_callback, false, true);
}

// The handle is cleared and the timestamp set to zero before the resync is asked for, so the
// reload does not start from data the handle read from the old file.
void AbcToolsObjectWrapper::refresh()
{
    if (AbcToolsObjectHandle* handle = get_abc_handle()) handle->clear();
    if (OfAttr* stamp = m_object->get_attribute("data_hash_key_timestamp")) stamp->set_long(0, 0);
    update_abc_object(CoreArray<long long>());
}

unsigned long long AbcToolsObjectWrapper::get_memory_size() const
{
    // The variable array is counted by its capacity, not its count, and the handle only if it has
    // been made.
    unsigned long long size = sizeof(*this) + m_files.get_memory_size() + m_object_name.get_capacity() +
                              m_variables.get_memory_size() +
                              sizeof(AbcInput::AbcVariable) * static_cast<unsigned long long>(m_variables.get_capacity());
    if (const AbcToolsObjectHandle* handle = get_abc_handle()) size += handle->get_memory_size();
    return size;
}

// ---- Time -------------------------------------------------------------------------

double AbcToolsObjectWrapper::get_time_in_animation(const double& time, bool& moving) const
{
    // Only the value 1 loops; a missing attribute or any other value holds at the ends of the
    // range.
    const OfAttr* behavior = find_time_attribute(ATTR_ANIMATION_BEHAVIOR, false);
    const bool loop = behavior && behavior->get_long(0) == 1;
    const OfTime& object_time = m_object->get_factory().get_time();
    double start = m_file_animation_start_time, end = m_file_animation_end_time;
    if (m_animation_limited) {
        start = m_animation_range[0] / object_time.get_fps();
        end = m_animation_range[1] / object_time.get_fps();
    }
    return map_time(time, start, end, loop, object_time.get_spf(), m_frame_offset, moving);
}

// Works as get_time_in_animation does, with the deformation's own behavior and range but the same
// frame offset.
double AbcToolsObjectWrapper::get_time_in_deformation(const double& time, bool& moving) const
{
    const OfAttr* behavior = find_time_attribute(ATTR_DEFORMATION_BEHAVIOR, false);
    const bool loop = behavior && behavior->get_long(0) == 1;
    const OfTime& object_time = m_object->get_factory().get_time();
    double start = m_file_deformation_start_time, end = m_file_deformation_end_time;
    if (m_deformation_limited) {
        start = m_deformation_range[0] * object_time.get_spf();
        end = m_deformation_range[1] * object_time.get_spf();
    }
    return map_time(time, start, end, loop, object_time.get_spf(), m_frame_offset, moving);
}

double AbcToolsObjectWrapper::get_evaluation_time_for_object(const double& time) const
{
    // Keeps the distance from the application's evaluation time and applies it to the object's
    // time: with evaluation time 2.0 and object time 5.0, a request for 2.1 becomes 5.1.
    return time - m_object->get_application().get_evaluation_time() + get_object_time();
}

bool AbcToolsObjectWrapper::on_new_time()
{
    if (m_files.is_empty() || m_object_name.is_empty()) return false;
    bool changed = false;
    if (m_animated) {
        build_handle();
        // Starts from the stored flag because map_time leaves it alone for an empty range; the old
        // answer then stands.
        bool moving = m_animation_moving;
        const double t = get_time_in_animation(get_object_time(), moving);
        m_animation_moving = moving;
        const double current = get_animation_current_time();
        // A NaN on either side counts as the same time.
        if (t != current && !std::isnan(t) && !std::isnan(current)) {
            set_animation_current_time(t);
            // In matrix mode the pivots are not read and the attribute is simply written. In pivot
            // mode it is written only when the handle delivered values for this time.
            if (m_pivot_mode == PIVOT_MODE_MATRIX || update_xform_pivot_values(t, false)) {
                if (OfAttr* attr = find_time_attribute(ATTR_CURRENT_ANIM_TIME, true)) attr->set_double(t, 0);
            }
            changed = true;
        }
    }
    // Runs after the new animation time is stored, because the variables are loaded at that time.
    update_variables();
    // Needs the moving flag set above, as has_animation_motion_blur reads it.
    check_need_motion_blur();
    // The visibility is brought up to date whatever the time did.
    const bool visibility_changed = update_visibility();
    return changed || visibility_changed;
}

RUzuzMatrix4x4<double> AbcToolsObjectWrapper::get_model_matrix(const double& time)
{
    if (!m_animated) return get_baked_matrix();
    const double t = get_evaluation_time_for_object(time);
    // In pivot mode the stored matrix is the answer unless the file's transform is baked and the
    // time asked for differs from the one it was baked at. The negated comparison also sends a NaN
    // difference to the stored matrix.
    if (m_pivot_mode != PIVOT_MODE_MATRIX &&
        (!is_matrix_baked() || !(std::fabs(t - get_animation_current_time()) > 1e-8)))
        return get_baked_matrix();
    build_handle();
    AbcToolsObjectHandle* handle = get_abc_handle();
    // Tested again under the lock, so that of several render threads arriving together one loads
    // the files and the others find them loaded.
    if (!handle->is_valid()) {
        m_handle_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
        if (!handle->is_valid()) handle->load_files(true);
        m_handle_lock.unlock();
    }
    // Seeded with the baked matrix, which remains the result if the handle writes nothing.
    RUzuzMatrix4x4<double> matrix = get_baked_matrix();
    // A local flag, so asking for another time does not disturb m_animation_moving.
    bool moving = false;
    handle->get_pivot_matrix(get_time_in_animation(t, moving), matrix, true);
    return matrix;
}

RUzuzTransform AbcToolsObjectWrapper::get_pivot_values_at(const double& time)
{
    AbcPivotData data;
    // Does not make a handle; with none, or when the read fails, the result is a default
    // transform.
    AbcToolsObjectHandle* handle = get_abc_handle();
    if (handle && handle->get_pivot_values(time, data, true)) return data.m_transform;
    return RUzuzTransform();
}

// The time is the file's own, already mapped by get_time_in_animation. When the handle gives no
// values, it returns false and leaves the attributes and the baked matrix as they were.
bool AbcToolsObjectWrapper::update_xform_pivot_values(const double& time, const bool& force)
{
    build_handle();
    AbcPivotData data;
    if (!get_abc_handle()->get_pivot_values(time, data, force)) return false;
    // The transform lives in one place at a time: as a baked matrix with default pivot attributes,
    // or as pivot attributes with a default matrix. Filling both would apply it twice.
    if (data.m_use_matrix) {
        AbcSceneTools::set_pivot_attributes(*m_object, AbcPivotData(), false);
        set_baked_matrix(matrix_of(data.m_matrix));
    } else {
        set_baked_matrix(RUzuzMatrix4x4<double>());
        AbcSceneTools::set_pivot_attributes(*m_object, data, false);
    }
    // Tells get_model_matrix whether the stored matrix depends on time in pivot mode.
    set_matrix_baked(data.m_use_matrix);
    return true;
}

// The time goes to the handle unmapped, so callers pass a time in the file's range.
void AbcToolsObjectWrapper::change_pivot_mode(const int32_t& mode, const double& time)
{
    m_pivot_mode = static_cast<PivotMode>(mode);
    AbcSceneTools::configure_objects_attributes(*m_object, mode == PIVOT_MODE_PIVOTS, mode == PIVOT_MODE_MATRIX);
    AbcToolsObjectHandle* handle = get_abc_handle();
    if (mode == PIVOT_MODE_PIVOTS) {
        set_baked_matrix(RUzuzMatrix4x4<double>());
        if (m_animated && handle) {
            // Forced, because the mode changed while the time may not have.
            update_xform_pivot_values(time, true);
            return;
        }
        // A still object, or one without a handle, takes its pivots straight from the files. If
        // that read fails, the default matrix set above stays.
        AbcPivotData data;
        if (!AbcInput::get_pivot_data(m_files, m_object_name, data)) return;
        if (data.m_use_matrix) {
            // Unlike a pivot update, the file's inherit flag is kept.
            AbcPivotData inherit_only;
            inherit_only.m_inherits = data.m_inherits;
            AbcSceneTools::set_pivot_attributes(*m_object, inherit_only, false);
            set_baked_matrix(matrix_of(data.m_matrix));
        } else {
            AbcSceneTools::set_pivot_attributes(*m_object, data, false);
        }
        return;
    }
    // Starts from the current matrix, as get_model_matrix does, and stores the result for this
    // time.
    if (m_animated && handle) {
        RUzuzMatrix4x4<double> matrix = get_baked_matrix();
        handle->get_pivot_matrix(time, matrix, false);
        set_baked_matrix(matrix);
        return;
    }
    // A still object takes its matrix from "base_matrix"; a missing attribute or one without
    // exactly 16 values gives the default matrix.
    RUzuzMatrix4x4<double> matrix;
    if (const OfAttr* base = m_object->get_attribute("base_matrix")) {
        if (base->get_value_count(true) == 16) {
            CoreVector<double> values;
            base->get_values(values);
            if (values.get_count() == 16) matrix = RUzuzMatrix4x4<double>(values.get_data());
        }
    }
    set_baked_matrix(matrix);
}

// ---- Visibility and motion blur ---------------------------------------------------

bool AbcToolsObjectWrapper::is_visible_at(const double& time)
{
    // Makes the handle if needed, so the pointer on the next line is there to use.
    build_handle();
    return get_abc_handle()->is_visible_at(time);
}

void AbcToolsObjectWrapper::update_driven_visibility_attributes(const bool& visible)
{
    if (OfAttr* attr = m_object->get_attribute(s_display_visible)) attr->drive_bool(visible, 0, nullptr);
}

// Returns true only when the visibility flipped and the attribute was driven. An undefined type or
// a mode other than 1 leaves both the attribute and m_visible untouched.
bool AbcToolsObjectWrapper::update_visibility()
{
    const AbcVisibilityHeader::VisibilityType type = m_visibility_header.m_type;
    if (type == AbcVisibilityHeader::VISIBILITY_TYPE_UNDEFINED) return false;
    const OfAttr* mode = find_time_attribute(ATTR_VISIBILITY_MODE, true);
    if (!mode || mode->get_long(0) != 1) return false;
    bool visible = m_visible;
    if (type == AbcVisibilityHeader::VISIBILITY_TYPE_CONSTANT_VISIBLE) {
        visible = true;
    } else if (type == AbcVisibilityHeader::VISIBILITY_TYPE_CONSTANT_HIDDEN) {
        visible = false;
    } else if (type == AbcVisibilityHeader::VISIBILITY_TYPE_ANIMATED) {
        const double spf = m_object->get_factory().get_time().get_spf();
        const OfAttr* frame = find_time_attribute(ATTR_FRAME, true);
        double t = (frame ? frame->get_long(0) : 0) * spf - m_frame_offset * spf;
        if (m_animated) {
            bool moving = false;
            t = get_time_in_animation(t, moving);
        }
        // Only a header that holds both ends of its samples' range clamps.
        const CoreArray<double>& range = m_visibility_header.m_time_range;
        if (range.get_count() >= 2) {
            if (t < range[0]) t = range[0];
            if (t > range[1]) t = range[1];
        }
        // Asks the handle only when the time moved. m_visibility_time starts unset, so the first
        // ordinary time always asks; at an unchanged time the last visibility stands.
        if (std::fabs(t - m_visibility_time) > 1e-8) {
            visible = is_visible_at(t);
            m_visibility_time = t;
        }
    }
    if (visible == m_visible) return false;
    update_driven_visibility_attributes(visible);
    m_visible = visible;
    return true;
}

// The module is told +1 or -1 only when the deformation's need flips, so repeated calls do not
// pile up requests. The animation state is passed on in each call.
void AbcToolsObjectWrapper::check_need_motion_blur()
{
    ModuleSceneItem* item = scene_item_of(*m_object);
    const bool deformation = has_deformation_motion_blur();
    if (deformation != m_motion_blur_required) {
        m_motion_blur_required = deformation;
        if (item) item->require_motion_blur(deformation ? 1 : -1);
    }
    if (item) item->update_animation_motion_blur(has_animation_motion_blur());
}
