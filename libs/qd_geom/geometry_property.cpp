#include "qd_geom/geometry_property.h"

CORE_IMPLEMENT_CLASS(GeometryProperty, CoreBaseObject)

namespace {

unsigned int evaluate_nothing_long(const GeometryProperty&, const CtxEval&, const GeometryFragment&,
                                   const unsigned int&, long long*, long long*, long long*, long long*,
                                   const unsigned int&)
{
    return 0;
}

unsigned int evaluate_nothing_double(const GeometryProperty&, const CtxEval&, const GeometryFragment&,
                                     const unsigned int&, double*, double*, double*, double*, const unsigned int&)
{
    return 0;
}

} // namespace

GeometryProperty::GeometryProperty(const CoreString& name, const RUzuzTimeSampling& time_sampling,
                                   const ResourceProperty::Type& value_type, const unsigned int& value_count,
                                   const unsigned int& value_extent, const unsigned int& index_count)
    : m_value_type(value_type),
      m_value_count(value_count),
      m_value_extent(value_extent),
      m_index_count(index_count),
      m_evaluate_long(&evaluate_nothing_long),
      m_evaluate_double(&evaluate_nothing_double),
      m_name(name)
{
    set_time_sampling(time_sampling);
}

GeometryProperty::GeometryProperty(const GeometryProperty& other) : CoreBaseObject(other)
{
    copy_fields(other);
}

GeometryProperty& GeometryProperty::operator=(const GeometryProperty& other)
{
    if (this != &other) {
        CoreBaseObject::operator=(other);
        copy_fields(other);
    }
    return *this;
}

void GeometryProperty::copy_fields(const GeometryProperty& other)
{
    for (unsigned int s = 0; s < other.m_time_sampling.get_sample_count(); ++s) other.load_data(s);
    m_value_type = other.m_value_type;
    m_value_count = other.m_value_count;
    m_value_extent = other.m_value_extent;
    m_index_count = other.m_index_count;
    m_evaluate_long = other.m_evaluate_long;
    m_evaluate_double = other.m_evaluate_double;
    m_name = other.m_name;
    m_load_data = nullptr;
    m_load_data_info.reset();
    set_time_sampling(other.m_time_sampling);
}

GeometryProperty::~GeometryProperty() = default;

void GeometryProperty::set_time_sampling(const RUzuzTimeSampling& time_sampling)
{
    m_time_sampling = time_sampling;
    const unsigned int count = m_time_sampling.get_sample_count();
    m_loaded = std::make_unique<std::atomic<uint8_t>[]>(count);
    for (unsigned int s = 0; s < count; ++s) m_loaded[s].store(m_load_data ? 0 : 1, std::memory_order_relaxed);
}

void GeometryProperty::set_evaluate_callbacks(EvaluateLongFunction long_function,
                                              EvaluateDoubleFunction double_function)
{
    m_evaluate_long = long_function ? long_function : &evaluate_nothing_long;
    m_evaluate_double = double_function ? double_function : &evaluate_nothing_double;
}

void GeometryProperty::set_deferred_loading(LoadDataFunction loader, LoadDataInfo* info)
{
    for (unsigned int s = 0; s < m_time_sampling.get_sample_count(); ++s)
        m_loaded[s].store(loader ? 0 : 1, std::memory_order_release);
    m_load_data = loader;
    m_load_data_info.reset(info);
}

void GeometryProperty::_load_data(const unsigned int& sample) const
{
    if (sample >= m_time_sampling.get_sample_count()) return;
    SysThreadLockGuard<SysThreadLock> guard(m_lock, SysThreadLockBase::DURATION_MEDIUM);
    if (m_loaded[sample].load(std::memory_order_relaxed) != 0) return;
    if (m_load_data) m_load_data(sample, m_load_data_info.get());
    m_loaded[sample].store(1, std::memory_order_release);
}

unsigned int GeometryProperty::evaluate(const CtxEval& ctx, const GeometryFragment& fragment,
                                        const unsigned int& sample, double* values, double* du, double* dv,
                                        double* dw, const unsigned int& max_count) const
{
    load_data(sample);
    return m_evaluate_double(*this, ctx, fragment, sample, values, du, dv, dw, max_count);
}

unsigned int GeometryProperty::evaluate(const CtxEval& ctx, const GeometryFragment& fragment,
                                        const unsigned int& sample, long long* values, long long* du,
                                        long long* dv, long long* dw, const unsigned int& max_count) const
{
    load_data(sample);
    return m_evaluate_long(*this, ctx, fragment, sample, values, du, dv, dw, max_count);
}
