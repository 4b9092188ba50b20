// The scene clock: time, frame and frame rate, the attributes and objects
// that follow it.
#include "qd_of/of_time.h"

#include <cmath>
#include <cstdint>

#include "qd_appcore/app_progress_bar.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_module.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"
#include "qd_of/private/of_attr_storage.h"
#include "qd_system/sys_timer.h"

namespace {
// Halves away from zero, held to the 32-bit range; NaN gives 0.
int32_t round_frame(const double& frame)
{
    // NaN has to be caught first: comparisons with it are false, so it would slip past both range
    // checks below and reach the cast, whose result is undefined for it.
    if (std::isnan(frame)) return 0;
    // Moving half a unit away from zero before cutting the fraction rounds halves outward: 2.5
    // gives trunc(3.0) = 3 and -2.5 gives trunc(-3.0) = -3.
    const double rounded = frame > 0.0 ? std::trunc(frame + 0.5) : std::trunc(frame - 0.5);
    if (rounded >= 2147483647.0) return INT32_MAX;
    if (rounded <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(rounded);
}
} // namespace

CORE_IMPLEMENT_CLASS(OfTime, EventObject)

OfTime::OfTime(OfObjectFactory& factory) : m_factory(factory) {}
OfTime::~OfTime() = default;

unsigned long long OfTime::get_memory_size() const
{
    unsigned long long size = EventObject::get_memory_size() + 4 * sizeof(double) + sizeof(bool);
    for (const auto& pair : m_linked) size += 16 + pair.second.capacity() * sizeof(LinkedAttr);
    return size + m_objects.get_memory_size() + sizeof(&m_factory);
}

// With subframes on, the frame is worked out from the time and keeps its fraction. At 24 frames
// per second and time 0.11 that is 2.64, while the stored frame set by _set_current is 3.
double OfTime::get_current_floating_frame() const { return m_subframe ? m_fps * m_current : m_current_frame; }

// The rate is always a finite positive number: set_fps refuses any other.
double OfTime::frame_to_time(const double& frame) const { return frame / m_fps; }
double OfTime::time_to_frame(const double& time) const { return m_fps * time; }

void OfTime::set_current(const double& time)
{
    // Setting the same time again stops here, so no module is told and no event is raised.
    if (std::isnan(time) || time == m_current) return;
    _set_current(time * m_fps, time);
}

void OfTime::set_current_frame(const double& frame)
{
    // At 24 frames per second, frame 12 becomes time 0.5. The test below compares times, not
    // frames, so going from frame 12 to 12.25 is still a move although both round to 12.
    const double time = m_spf * frame;
    if (std::isnan(time) || time == m_current) return;
    _set_current(frame, time);
}

// Both setters end here, and the order matters: time and frame are stored first, then T and F, the
// linked attributes and the modules, with the event last, so listeners find the rest already
// moved.
void OfTime::_set_current(const double& frame, const double& time)
{
    m_factory.clear_keyables();
    const int32_t n = round_frame(frame);
    m_current = time;
    m_current_frame = n;
    if (OfVars* vars = m_factory.find_vars()) {
        if (OfAttr* t = vars->get("T")) t->set_double(time);
        if (OfAttr* f = vars->get("F")) f->set_long(n);
    }
    // Values moving with the time are not edits to key.
    m_factory.accept_keyables(false);
    update_linked_attrs();
    m_factory.accept_keyables(true);

    SysTimer timer;
    AppProgressBar* bar = nullptr;
    // A module may stop following time while it is told: walk a copy.
    const CoreVector<OfObject*> objects = m_objects.get_items();
    for (unsigned int i = 0; i < objects.get_count(); ++i) {
        OfObject* object = objects[i];
        // The copied list can hold an object that an earlier module took out. The pointer is only
        // compared here, before anything reads through it.
        if (!m_objects.contains(object)) continue;
        object->get_module();
        OfModule* module = object->get_module_base();
        if (module && module->on_new_time(time)) object->propagate_dirtiness(0x3FFF, 0, nullptr);
        if (timer.get_elapsed_time() > 1000) {
            // The bar appears only when the walk is slow, and is then reused. Its value is the
            // share already passed: index 50 of 200 objects gives 0.25.
            if (!bar) bar = m_factory.get_application().create_progress_bar("Updating animation", false, false);
            if (bar) bar->set_value(static_cast<float>(i) / static_cast<float>(objects.get_count()));
        }
    }
    if (bar) bar->destroy();
    raise_event("EVT_ID_TIME_CURRENT_CHANGED");
}

void OfTime::set_fps(const double& fps)
{
    // Zero, negative, infinite and NaN rates would break every conversion.
    if (!(fps > 0.0) || !std::isfinite(fps)) return;
    m_fps = fps;
    // Kept in step with m_fps, because set_current_frame multiplies by it.
    m_spf = 1.0 / fps;
    if (OfVars* vars = m_factory.find_vars())
        if (OfAttr* rate = vars->get("FPS")) rate->set_double(fps);
    // A new rate keeps the time and moves the frame: at time 2, going from 24 to 30 turns frame 48
    // into 60.
    m_current_frame = m_current * fps;
    raise_event("EVT_ID_TIME_FPS_CHANGED");
}

void OfTime::set_subframe_enabled(bool enabled)
{
    if (enabled == m_subframe) return;
    m_subframe = enabled;
    raise_event("EVT_ID_TIME_UI_SUBFRAME_CHANGED");
}

// Plain pointers are kept and _set_current calls through them, so an object has to be removed
// before it is destroyed.
void OfTime::add_object(OfObject& object) { m_objects.add(&object); }
void OfTime::remove_object(OfObject& object) { m_objects.remove(&object); }

int32_t OfTime::get_linked_count(const OfAttr& attr) const
{
    const auto found = m_linked.find(attr.get_parent_object());
    if (found == m_linked.end()) return 0;
    for (const LinkedAttr& record : found->second)
        if (record.attr == &attr) return record.count;
    return 0;
}

void OfTime::compute_attr(OfAttr& attr)
{
    int32_t count = 0;
    const unsigned int values = attr.get_value_count(true);
    for (unsigned int i = 0; i < values; ++i)
        if (attr.is_animated(i)) ++count;
    const OfObject* object = attr.get_parent_object();
    auto found = m_linked.find(object);
    if (found != m_linked.end()) {
        std::vector<LinkedAttr>& records = found->second;
        for (size_t i = 0; i < records.size(); ++i) {
            if (records[i].attr != &attr) continue;
            if (count > 0) {
                records[i].count = count;
            } else {
                // The last record fills the gap, so nothing is shifted and the order of the
                // records is not kept.
                records[i] = records.back();
                records.pop_back();
                // Erasing the entry also destroys the vector that records refers to, so the
                // function has to return without touching it again.
                if (records.empty()) m_linked.erase(found);
            }
            return;
        }
    }
    // Reached only when the attribute has no record yet; operator[] creates the object's list on
    // first use.
    if (count > 0) m_linked[object].push_back(make_linked(attr, count));
}
