// The shutter of one render and the process-wide motion-blur slots.
//
// A context holds the time samples of the shutter as delta times (relative
// to the evaluated frame time) and converts between absolute, delta and
// local times (local: 0 at the first sample, 1 at the last). Every distinct
// configuration (sample count, direction, length) that the render set-up
// registers owns a slot; geometry keeps one motion cache per slot and knows
// a configuration by its 32-bit key. A context is only enabled for a
// configuration that holds a slot.
//
// The slot table is not locked: it changes only while a render is set up,
// on one thread, while no context is initialised.
#pragma once

#include "qd_math/ruzuz_time_sampling.h"

#include <cstdint>

class AppBase;
class GeometryRaytraceCtx;

class CtxMotionBlur {
public:
    enum DirectionMode : int32_t { DIRECTION_BACKWARD = -1, DIRECTION_CENTERED = 0, DIRECTION_FORWARD = 1 };

    struct Slot {
        uint32_t key;
        uint32_t ref_count;  // 0: free (and key 0)
    };

    static constexpr unsigned int s_no_slot = 0xFFFFFFFFu;

    CtxMotionBlur() = default;
    CtxMotionBlur(const CtxMotionBlur&) = default;
    CtxMotionBlur(CtxMotionBlur&&) = default;
    CtxMotionBlur& operator=(const CtxMotionBlur&) = default;
    CtxMotionBlur& operator=(CtxMotionBlur&&) = default;

    // Bits 0-1 direction + 1 (clamped to 0..2), bits 2-15 the low 14 bits of
    // the count, bits 16-31 the length x 65535 clamped to 0..65535.
    static unsigned int make_key(const unsigned int& sample_count, const DirectionMode& direction,
                                 const double& length);
    // One more user of the configuration; its slot index. Stops the running
    // evaluation whenever the slot count changes.
    static unsigned int insert_key(AppBase& app, const unsigned int& key);
    // One user less of the first slot holding key; its index, or s_no_slot.
    static unsigned int remove_key(const unsigned int& key);
    // One user less of the slot; the key it held, or 0 out of range.
    static unsigned int remove_slot_key(const unsigned int& slot_index);
    static unsigned int get_slot_count();
    // The first slot holding key, free or not; s_no_slot when none.
    static unsigned int get_slot_index(const unsigned int& key);
    // The slot at index (for inspection); index below get_slot_count.
    static Slot get_slot(const unsigned int& index);

    void init(const unsigned int& sample_count, const DirectionMode& direction, const double& length,
              const double& frame_time, const double& fps);
    void init(const AppBase& app, const double& fps);
    void disable();

    bool is_enabled() const { return m_time_sampling.get_sample_count() > 1; }
    bool is_disabled() const { return m_time_sampling.get_sample_count() < 2; }

    const unsigned int& get_key() const { return m_key; }
    const unsigned int& get_slot_index() const { return m_slot_index; }
    const unsigned int& get_sample_count() const { return m_time_sampling.get_sample_count(); }
    const RUzuzTimeSampling& get_time_sampling() const { return m_time_sampling; }
    const DirectionMode& get_direction() const { return m_direction; }
    const double& get_length() const { return m_length; }
    // Set: motion-blurred nearest queries also compute motion vectors.
    bool get_flag() const { return m_flag; }
    void set_flag(const bool& flag) { m_flag = flag; }

    double get_frame_time() const { return m_frame_time; }
    double get_frame_begin() const { return m_frame_time + start(); }
    double get_frame_end() const { return m_frame_time + end(); }
    double get_frame_duration() const { return m_duration; }
    double get_span_duration() const { return m_time_sampling.get_sample_spacing(); }

    double abs_to_delta_time(const double& t) const { return t - m_frame_time; }
    double delta_to_abs_time(const double& t) const { return m_frame_time + t; }
    double abs_to_local_time(const double& t) const { return (t - m_frame_time - start()) * m_inv_duration; }
    double time_to_weight(const double& t) const { return abs_to_local_time(t); }
    double delta_to_local_time(const double& t) const { return (t - start()) * m_inv_duration; }
    double delta_time_to_weight(const double& t) const { return delta_to_local_time(t); }
    double local_to_abs_time(const double& t) const { return m_duration * t + start() + m_frame_time; }
    double weight_to_time(const double& t) const { return local_to_abs_time(t); }
    double local_to_delta_time(const double& t) const { return m_duration * t + start(); }
    double weight_to_delta_time(const double& t) const { return local_to_delta_time(t); }

    void get_time_span(const double& t, unsigned int& span, double& fraction) const
    {
        m_time_sampling.get_span(t - m_frame_time, span, fraction);
    }
    void get_delta_time_span(const double& t, unsigned int& span, double& fraction) const
    {
        m_time_sampling.get_span(t, span, fraction);
    }
    void get_local_time_span(const double& t, unsigned int& span, double& fraction) const
    {
        m_time_sampling.get_span(m_duration * t + start(), span, fraction);
    }

    // Fills the motion-blur sample of every ray of the query from its time.
    void init_raytrace_ctx(GeometryRaytraceCtx& ctx) const;

private:
    // The times of an empty sampling read as 0.
    double start() const { return m_time_sampling.get_sample_count() ? m_time_sampling.get_start_time() : 0.0; }
    double end() const { return m_time_sampling.get_sample_count() ? m_time_sampling.get_end_time() : 0.0; }
    void reset();
    static void warn(const unsigned int& sample_count, const DirectionMode& direction, const double& length);

    bool m_flag = false;
    RUzuzTimeSampling m_time_sampling;
    DirectionMode m_direction = DIRECTION_CENTERED;
    double m_length = 0.0;
    unsigned int m_key = 0;
    unsigned int m_slot_index = s_no_slot;
    double m_frame_time = 0.0;
    double m_duration = 0.0;
    double m_inv_duration = 0.0;
};
