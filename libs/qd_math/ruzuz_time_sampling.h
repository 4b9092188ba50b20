// The ordered times at which an animated quantity was sampled for motion
// blur, and the look-up of the two samples that enclose a shutter time.
//
// A sampling made from a count and a range is uniform (evenly spaced, looked
// up by a multiplication); one made from a list of times never is. Samples
// are expected in ascending order.
//
// Serial record (little-endian): version u32 (1), spacing f64 (0 when not
// uniform), count u32, then count f64 samples.
#pragma once

#include "qd_base/core_array.h"
#include "qd_base/core_base_object.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_serial.h"

class RUzuzTimeSampling : public CoreBaseType {
public:
    RUzuzTimeSampling() = default;
    explicit RUzuzTimeSampling(const double& time);
    RUzuzTimeSampling(const unsigned int& count, const double& start, const double& end);
    explicit RUzuzTimeSampling(const CoreBasicArray<double>& times);
    RUzuzTimeSampling(const RUzuzTimeSampling& other) = default;
    RUzuzTimeSampling(RUzuzTimeSampling&& other) noexcept = default;
    RUzuzTimeSampling(const RUzuzTimeSampling& other, const double& offset);
    RUzuzTimeSampling& operator=(const RUzuzTimeSampling& other) = default;
    RUzuzTimeSampling& operator=(RUzuzTimeSampling&& other) noexcept = default;

    static const CoreClassInfo& class_info();
    const CoreClassInfo& get_class_info() const { return class_info(); }
    static void ___class_destructor__(void* object, const bool& is_array);

    // count samples from start, spaced evenly up to end (a running sum); one
    // sample, or a range of at most 1e-8, gives a non-uniform sampling whose
    // samples all equal start.
    void init(const unsigned int& count, const double& start, const double& end);
    void init(const double& time);
    void init(const CoreBasicArray<double>& times);
    // A copy of other with offset added to every sample; the spacing is kept.
    void copy_from(const RUzuzTimeSampling& other, const double& offset);
    void apply_offset(const double& offset);
    void clear();

    const unsigned int& get_sample_count() const { return m_samples.get_count(); }
    const CoreBasicArray<double>& get_samples() const { return m_samples; }
    // Unchecked: the caller guarantees a valid index, or at least one sample.
    const double& get_sample_time(const unsigned int& index) const { return m_samples[index]; }
    const double& get_start_time() const { return m_samples[0]; }
    const double& get_end_time() const { return m_samples[m_samples.get_count() - 1]; }
    bool is_uniform() const { return m_spacing != 0.0; }
    double get_sample_spacing() const { return m_spacing; }
    double get_sample_frequency() const { return m_frequency; }

    // The span [sample index, sample index + 1] that holds the clamped time
    // and how far into it the time lies; (0, 0) with fewer than two samples.
    void get_span(double time, unsigned int& index, double& fraction) const;
    // The lower end, the upper end and the nearer end of that span; 0 with
    // fewer than two samples.
    unsigned int get_floor_sample(const double& time) const;
    unsigned int get_ceil_sample(const double& time) const;
    unsigned int get_nearest_sample(const double& time) const;

    unsigned long long get_serial_size() const { return 16ull + 8ull * m_samples.get_count(); }
    // False when the record does not fit (the position stays past what was written).
    bool serialize(CoreSerial& serial) const;
    // False on a short buffer, a version other than 1 or a count larger than
    // the bytes present; the sampling is then left empty.
    bool deserialize(CoreSerial& serial);

    unsigned long long get_memory_size() const;

private:
    CoreArray<double> m_samples;
    double m_spacing = 0.0;
    double m_frequency = 0.0;
};
