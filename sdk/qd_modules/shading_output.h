#pragma once
// What a renderer's shading of one sample hands on: the hook through which
// the objects that a sample's shading reaches are reported, with their
// shading group and RGB weight, to whoever installed it (an AOV that
// collects them). Without a hook nothing is reported.

#include "qd_math/ruzuz_vec.h"

class GeometrySourceHierarchy;

class ShadingOutput {
public:
    typedef void (*AccumulateObject)(const GeometrySourceHierarchy& hierarchy, const unsigned int& group,
                                     const RUzuzVec3<float>& weight, void* user);

    ShadingOutput() = default;

    void set_accumulate_object_callback(AccumulateObject callback, void* user)
    {
        m_accumulate = callback;
        m_user = user;
    }
    AccumulateObject get_accumulate_object_callback() const { return m_accumulate; }
    void* get_accumulate_object_user_data() const { return m_user; }

    // Reports one object to the hook, as given.
    void accumulate_object(const GeometrySourceHierarchy& hierarchy, const unsigned int& group,
                           const RUzuzVec3<float>& weight) const
    {
        if (m_accumulate) m_accumulate(hierarchy, group, weight, m_user);
    }

private:
    AccumulateObject m_accumulate = nullptr;
    void* m_user = nullptr;
};
