#pragma once
// The scene clock: time, frame and frame rate.

#include <memory>
#include <unordered_map>
#include <vector>

#include "qd_base/core_set.h"
#include "qd_events/event_object.h"

class OfAttr;
struct OfAttrWeak;
class OfObject;
class OfObjectFactory;

class OfTime : public EventObject {
public:
    explicit OfTime(OfObjectFactory& factory);
    ~OfTime() override;
    OfTime(const OfTime&) = delete;
    OfTime& operator=(const OfTime&) = delete;
    CORE_DECLARE_CLASS(OfTime, EventObject)
    unsigned long long get_memory_size() const override;

    OfObjectFactory& get_factory() const { return m_factory; }
    const double& get_current() const { return m_current; }
    const double& get_fps() const { return m_fps; }
    const double& get_spf() const { return m_spf; }
    double get_current_frame() const { return m_current_frame; }
    double get_current_floating_frame() const;
    double frame_to_time(const double& frame) const;
    double time_to_frame(const double& time) const;
    bool is_subframe_enabled() const { return m_subframe; }
    void set_current(const double& time);
    void set_current_frame(const double& frame);
    void set_fps(const double& fps);
    void set_subframe_enabled(bool enabled);
    // Objects and attributes that follow time.
    void add_object(OfObject& object);
    void remove_object(OfObject& object);
    const CoreSet<OfObject*>& get_objects() const { return m_objects; }
    void add_attr(OfAttr& attr);
    // The number of animated values recorded for an attribute (0: none).
    int32_t get_linked_count(const OfAttr& attr) const;

private:
    friend class OfAttr;
    friend struct OfTimeTestAccess;
    friend class OfOverrides;
    // An attribute with animated values, and how many curves registered it;
    // its weak handle, so that a walk's copy reads no attribute.
    struct LinkedAttr {
        OfAttr* attr;
        int32_t count;
        uint32_t handle;
        uint32_t generation;
    };
    static LinkedAttr make_linked(OfAttr& attr, const int32_t& count);
    void remove_attr(OfAttr& attr);
    // Records how many values of the attribute are animated now.
    void compute_attr(OfAttr& attr);
    void _set_current(const double& frame, const double& time);
    // Moves every registered attribute to the current time.
    void update_linked_attrs();

    OfObjectFactory& m_factory;
    double m_current = 0.0;
    double m_current_frame = 0.0;
    double m_fps = 24.0;
    double m_spf = 1.0 / 24.0;
    bool m_subframe = false;
    CoreSet<OfObject*> m_objects;
    std::unordered_map<const OfObject*, std::vector<LinkedAttr>> m_linked;
    // The storage of the last walk over the linked attributes.
    std::vector<OfAttrWeak> m_following;
};
