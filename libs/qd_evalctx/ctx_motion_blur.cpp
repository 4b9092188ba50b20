/*
 * Keeps a process-wide, reference-counted table of shutter configurations and sets up the shutter
 * times of a render. insert_key registers a configuration under the key packed by make_key; init()
 * builds the same key, looks up its slot and lays the time samples around the frame, or leaves the
 * shutter closed when there is no slot or the values are unusable. Registration therefore has to
 * come before init(). init_raytrace_ctx() then turns each ray's time into a span, a fraction and a
 * sample.
 */
#include "qd_evalctx/ctx_motion_blur.h"

#include "qd_appcore/app_base.h"
#include "qd_base/core_log.h"
#include "qd_base/core_vector.h"
#include "qd_geom/geometry_raytrace.h"

#include <cmath>

// The application object is known by its header only: the sanitizer's type
// check of calls on it would need the application library's type record.
#define QD_EVALCTX_APP_CALL __attribute__((no_sanitize("vptr")))

namespace {

CoreVector<CtxMotionBlur::Slot>& slots()
{
    static CoreVector<CtxMotionBlur::Slot> table;
    return table;
}

// The last user frees the slot in place; the table does not shrink here, so the indices of the
// other slots stay valid. A slot that is already free stays at 0 instead of wrapping below it.
void drop_user(CtxMotionBlur::Slot& slot)
{
    if (slot.ref_count >= 2) {
        --slot.ref_count;
    } else {
        slot.key = 0;
        slot.ref_count = 0;
    }
}

}  // namespace

unsigned int CtxMotionBlur::make_key(const unsigned int& sample_count, const DirectionMode& direction,
                                     const double& length)
{
    const int code = direction < -1 ? 0 : direction > 1 ? 2 : direction + 1;
    // Clamped in double first: a huge or NaN length must not reach the
    // integer conversion.
    const double scaled = length * 65535.0;
    // The negated test sends NaN, which fails any ordered comparison, to the 0 branch.
    const unsigned int length_code = !(scaled > 0.0) ? 0u : scaled >= 65535.0 ? 65535u : static_cast<unsigned int>(scaled);
    // Forward, 2 samples, length 0.5: 32767.5 is cut to 32767 (0x7FFF), the count gives 2 << 2 = 8
    // and the direction 2, so the key is 0x7FFF000A.
    return (length_code << 16) | ((sample_count & 0x3FFFu) << 2) | static_cast<unsigned int>(code);
}

QD_EVALCTX_APP_CALL unsigned int CtxMotionBlur::insert_key(AppBase& app, const unsigned int& key)
{
    CoreVector<Slot>& table = slots();
    const unsigned int count = table.get_count();
    unsigned int found = s_no_slot;
    for (unsigned int i = 0; i < count; ++i) {
        if (table[i].ref_count == 0) {
            // No break here: a later slot may already hold the key, and a second slot would split
            // its users. Among free slots the last one wins.
            found = i;
        } else if (table[i].key == key) {
            found = i;
            break;
        }
    }
    if (found == s_no_slot) {
        app.stop_evaluation(true);
        table.add(Slot{key, 1});
        return count;
    }
    table[found].key = key;
    ++table[found].ref_count;
    unsigned int used = 0;
    for (unsigned int i = 0; i < count; ++i)
        if (table[i].ref_count != 0) used = i + 1;
    // At most one free slot is kept behind the last used one: with 5 slots and only slot 0 in use,
    // used is 1 and the table is cut to 2. This happens only when the key already had a slot,
    // since a reused free slot is the last free one and all behind it are in use. found is below
    // used, so it survives the cut.
    if (used + 1 < count) {
        app.stop_evaluation(true);
        table.set_count(used + 1);
    }
    return found;
}

unsigned int CtxMotionBlur::remove_key(const unsigned int& key)
{
    const unsigned int index = get_slot_index(key);
    if (index != s_no_slot) drop_user(slots()[index]);
    return index;
}

unsigned int CtxMotionBlur::remove_slot_key(const unsigned int& slot_index)
{
    CoreVector<Slot>& table = slots();
    if (slot_index >= table.get_count()) return 0;
    // Read before drop_user, which zeroes the key along with the last user.
    const unsigned int key = table[slot_index].key;
    drop_user(table[slot_index]);
    return key;
}

unsigned int CtxMotionBlur::get_slot_count() { return slots().get_count(); }

unsigned int CtxMotionBlur::get_slot_index(const unsigned int& key)
{
    const CoreVector<Slot>& table = slots();
    for (unsigned int i = 0; i < table.get_count(); ++i)
        if (table[i].key == key) return i;
    return s_no_slot;
}

CtxMotionBlur::Slot CtxMotionBlur::get_slot(const unsigned int& index) { return slots()[index]; }

void CtxMotionBlur::warn(const unsigned int& sample_count, const DirectionMode& direction, const double& length)
{
    CoreLogHandler& log = CoreLogHandler::s_main_log_handler;
    if (!log.admits(CoreLogHandler::LEVEL_WARNING)) return;
    CoreString text("CtxMotionBlur: no slot has been found for the following configuration: samples=");
    text += sample_count;
    text += ", direction=";
    text += static_cast<int>(direction);
    text += ", length=";
    text += length;
    text += "\n";
    log.log(CoreLogHandler::LEVEL_WARNING, text);
}

void CtxMotionBlur::init(const unsigned int& sample_count, const DirectionMode& direction, const double& length,
                         const double& frame_time, const double& fps)
{
    m_key = make_key(sample_count, direction, length);
    m_slot_index = get_slot_index(m_key);
    const bool found = m_slot_index != s_no_slot;
    // Such a configuration has no blur to compute, so with a slot it is closed without a warning.
    // A NaN length passes this test and is caught by the next one.
    if (sample_count < 2 || length <= 1e-8) {
        if (!found) warn(sample_count, direction, length);
        reset();
        return;
    }
    // A length or rate that cannot make finite times leaves the shutter
    // closed, said as for a configuration without a slot.
    const bool usable = std::isfinite(length) && std::isfinite(fps) && fps > 0.0 && std::isfinite(length / fps);
    if (!found || !usable) {
        warn(sample_count, direction, length);
        reset();
        return;
    }
    m_direction = direction;
    m_length = length;
    m_frame_time = frame_time;
    // A length of 0.5 at 25 fps gives w = 0.02, so a centered shutter runs from -0.01 to 0.01
    // around the frame time.
    const double w = length / fps;
    double start;
    double end;
    if (direction == DIRECTION_BACKWARD) {
        start = -w;
        end = 0.0;
    } else if (direction == DIRECTION_FORWARD) {
        start = 0.0;
        end = w;
    } else {
        start = w * -0.5;
        end = w * 0.5;
    }
    m_time_sampling.init(sample_count, start, end);
    m_duration = m_time_sampling.get_end_time() - m_time_sampling.get_start_time();
    // For a tiny duration the inverse would be huge; with 0 instead, local times read as 0.
    m_inv_duration = m_duration > 1e-8 ? 1.0 / m_duration : 0.0;
}

QD_EVALCTX_APP_CALL void CtxMotionBlur::init(const AppBase& app, const double& fps)
{
    init(app.get_motion_blur_sample_count(), static_cast<DirectionMode>(app.get_motion_blur_direction()),
         app.get_motion_blur_length(), app.get_evaluation_time(), fps);
}

// m_slot_index is not touched, so after a failed init it still holds the result of the lookup.
void CtxMotionBlur::reset()
{
    m_flag = false;
    m_time_sampling.clear();
    m_direction = DIRECTION_CENTERED;
    m_length = 0.0;
    m_key = 0;
    m_frame_time = 0.0;
    m_duration = 0.0;
    m_inv_duration = 0.0;
}

void CtxMotionBlur::disable() { reset(); }

void CtxMotionBlur::init_raytrace_ctx(GeometryRaytraceCtx& ctx) const
{
    GeometryRaytraceData* data = ctx.get_data();
    const unsigned int count = ctx.get_ray_count();
    for (unsigned int i = 0; i < count; ++i) {
        GeometryMotionBlurSample& sample = data->get_ray_motion_blur(i);
        unsigned int span = 0;
        double fraction = 0.0;
        // Ray times are taken as relative to the frame time: unlike in get_time_span, m_frame_time
        // is not subtracted.
        m_time_sampling.get_span(ctx.get_world_ray(i).get_time(), span, fraction);
        // The end sample of the span in its first half, its start in the second.
        unsigned int index = fraction <= 0.5 ? span + 1 : span;
        // A closed shutter has no span: the ray stays at its only sample.
        if (index >= m_time_sampling.get_sample_count()) index = 0;
        sample.m_span_index = span;
        sample.m_fraction = fraction;
        sample.m_sample_index = index;
        sample.m_time = m_time_sampling.get_sample_count() ? m_time_sampling.get_sample_time(index) : 0.0;
    }
}
