// A named array of typed values that travels with a geometry, possibly
// sampled over time, evaluated at a hit through two functions the subclass
// installs for its value type. A time sample's values may be loaded on first
// use by a loader the geometry's creator supplies.
#pragma once

#include "qd_base/core_base_object.h"
#include "qd_base/core_string.h"
#include "qd_math/ruzuz_time_sampling.h"
#include "qd_resources/resource_property.h"
#include "qd_system/sys_lock.h"

#include <atomic>
#include <cstdint>
#include <memory>

class CtxEval;
class GeometryFragment;

class GeometryProperty : public CoreBaseObject {
public:
    // What a loader needs; the property owns it.
    class LoadDataInfo {
    public:
        virtual ~LoadDataInfo() = default;
    };
    typedef void (*LoadDataFunction)(const unsigned int& sample, LoadDataInfo* info);
    typedef unsigned int (*EvaluateLongFunction)(const GeometryProperty& property, const CtxEval& ctx,
                                                 const GeometryFragment& fragment, const unsigned int& sample,
                                                 long long* values, long long* du, long long* dv, long long* dw,
                                                 const unsigned int& max_count);
    typedef unsigned int (*EvaluateDoubleFunction)(const GeometryProperty& property, const CtxEval& ctx,
                                                   const GeometryFragment& fragment, const unsigned int& sample,
                                                   double* values, double* du, double* dv, double* dw,
                                                   const unsigned int& max_count);
    // Value type of a property made with no type yet.
    static constexpr ResourceProperty::Type NO_TYPE = static_cast<ResourceProperty::Type>(13);

    GeometryProperty(const CoreString& name, const RUzuzTimeSampling& time_sampling,
                     const ResourceProperty::Type& value_type, const unsigned int& value_count,
                     const unsigned int& value_extent, const unsigned int& index_count);
    // A copy never shares the loader: the source's missing samples are loaded
    // first and the copy counts every sample as loaded.
    GeometryProperty(const GeometryProperty& other);
    GeometryProperty& operator=(const GeometryProperty& other);
    ~GeometryProperty() override;

    CORE_DECLARE_CLASS(GeometryProperty, CoreBaseObject)

    virtual const ResourceProperty::Type& get_value_type() const { return m_value_type; }
    virtual const unsigned int& get_value_count() const { return m_value_count; }
    virtual const unsigned int& get_value_extent() const { return m_value_extent; }
    virtual const unsigned int& get_index_count() const { return m_index_count; }

    const CoreString& get_name() const { return m_name; }
    const RUzuzTimeSampling& get_time_sampling() const { return m_time_sampling; }
    bool is_sampled() const { return m_time_sampling.get_sample_count() > 1; }
    bool is_loaded(const unsigned int& sample) const { return m_loaded[sample].load(std::memory_order_acquire) != 0; }

    unsigned int evaluate(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& sample,
                          double* values, double* du, double* dv, double* dw, const unsigned int& max_count) const;
    unsigned int evaluate(const CtxEval& ctx, const GeometryFragment& fragment, const unsigned int& sample,
                          long long* values, long long* du, long long* dv, long long* dw,
                          const unsigned int& max_count) const;

    void set_deferred_loading(LoadDataFunction loader, LoadDataInfo* info);
    // Nothing for a sample beyond the time sampling.
    void load_data(const unsigned int& sample) const
    {
        if (sample < m_time_sampling.get_sample_count() && !is_loaded(sample)) _load_data(sample);
    }
    void _load_data(const unsigned int& sample) const;

protected:
    void set_name(const CoreString& name) { m_name = name; }
    void set_time_sampling(const RUzuzTimeSampling& time_sampling);
    void set_evaluate_callbacks(EvaluateLongFunction long_function, EvaluateDoubleFunction double_function);

    ResourceProperty::Type m_value_type;
    unsigned int m_value_count;
    unsigned int m_value_extent;
    unsigned int m_index_count;

private:
    void copy_fields(const GeometryProperty& other);

    EvaluateLongFunction m_evaluate_long;
    EvaluateDoubleFunction m_evaluate_double;
    CoreString m_name;
    RUzuzTimeSampling m_time_sampling;
    std::unique_ptr<std::atomic<uint8_t>[]> m_loaded;
    mutable SysThreadLock m_lock;
    LoadDataFunction m_load_data = nullptr;
    std::unique_ptr<LoadDataInfo> m_load_data_info;
};
