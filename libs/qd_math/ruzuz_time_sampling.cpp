/*
 * Builds lists of sample times and turns a time into a pair of neighbouring samples plus a
 * fraction. The init overloads, the offset copy and deserialize set the samples, spacing and
 * frequency together, because a non-zero spacing alone selects the uniform look-up, which then
 * trusts the frequency. The floor, ceil and nearest queries all go through get_span, so they share
 * its clamping at both ends.
 */
#include "qd_math/ruzuz_time_sampling.h"

#include <cstdint>
#include <utility>

const CoreClassInfo& RUzuzTimeSampling::class_info()
{
    static const CoreClassInfo* s_info = CoreClassInfo::new_class(
        "RUzuzTimeSampling", &RUzuzTimeSampling::___class_destructor__, &CoreBaseType::class_info(), nullptr);
    return *s_info;
}

void RUzuzTimeSampling::___class_destructor__(void* object, const bool& is_array)
{
    // is_array must match how the object was allocated, since delete and delete[] are not
    // interchangeable.
    if (is_array) delete[] static_cast<RUzuzTimeSampling*>(object);
    else delete static_cast<RUzuzTimeSampling*>(object);
}

RUzuzTimeSampling::RUzuzTimeSampling(const double& time) { init(time); }

RUzuzTimeSampling::RUzuzTimeSampling(const unsigned int& count, const double& start, const double& end)
{
    init(count, start, end);
}

RUzuzTimeSampling::RUzuzTimeSampling(const CoreBasicArray<double>& times) { init(times); }

RUzuzTimeSampling::RUzuzTimeSampling(const RUzuzTimeSampling& other, const double& offset) { copy_from(other, offset); }

void RUzuzTimeSampling::init(const unsigned int& count, const double& start, const double& end)
{
    m_samples.clear();
    m_samples.set_count(count);
    if (count > 1 && end - start > 1e-8) {
        // Five samples from 0 to 1 give spacing 0.25 and frequency 4. Count 1 must not get here,
        // as count - 1 would be a zero divisor.
        m_spacing = (end - start) / static_cast<double>(count - 1);
        m_frequency = 1.0 / m_spacing;
        m_samples[0] = start;
        // Rounding adds up along the sum, so the last sample can differ slightly from end.
        for (unsigned int i = 1; i < count; ++i) m_samples[i] = m_samples[i - 1] + m_spacing;
    } else {
        m_spacing = 0.0;
        m_frequency = 0.0;
        for (unsigned int i = 0; i < count; ++i) m_samples[i] = start;
    }
}

void RUzuzTimeSampling::init(const double& time)
{
    m_samples.clear();
    m_samples.set_count(1);
    m_samples[0] = time;
    m_spacing = 0.0;
    m_frequency = 0.0;
}

void RUzuzTimeSampling::init(const CoreBasicArray<double>& times)
{
    m_samples.copy_from(times.get_data(), times.get_count());
    // Spacing 0 sends even an evenly spaced list through the search in get_span.
    m_spacing = 0.0;
    m_frequency = 0.0;
}

void RUzuzTimeSampling::copy_from(const RUzuzTimeSampling& other, const double& offset)
{
    // Works on a copy and swaps it in last, so other may be this same object.
    CoreArray<double> samples(other.m_samples);
    for (double& s : samples) s = s + offset;
    m_samples.swap(samples);
    m_spacing = other.m_spacing;
    m_frequency = other.m_frequency;
}

void RUzuzTimeSampling::apply_offset(const double& offset)
{
    // A shift leaves the gaps alone, so spacing and frequency stay valid.
    for (double& s : m_samples) s = s + offset;
}

void RUzuzTimeSampling::clear()
{
    m_samples.clear();
    m_spacing = 0.0;
    m_frequency = 0.0;
}

void RUzuzTimeSampling::get_span(double time, unsigned int& index, double& fraction) const
{
    const unsigned int n = m_samples.get_count();
    // Nothing to span: a zero span, which motion-blur callers rely on.
    if (n < 2) {
        index = 0;
        fraction = 0.0;
        return;
    }
    const double* s = m_samples.get_data();
    // Clamps to the first and last sample; a NaN time fails the comparison and becomes the first
    // sample.
    double tc = s[0] < time ? time : s[0];
    tc = tc < s[n - 1] ? tc : s[n - 1];
    if (is_uniform()) {
        // For samples 0, 0.25, 0.5, 0.75, 1, time 0.6 gives x = 2.4: index 2, fraction 0.4. Time 1
        // gives x = 4, which is held at index 3 with fraction 1.
        const double x = (tc - s[0]) * m_frequency;
        // A record read from outside may pair samples with any spacing: the
        // index is clamped before the conversion, never converted from an
        // out-of-range value.
        if (!(x > 0.0)) index = 0;
        else if (x < static_cast<double>(n - 2)) index = static_cast<unsigned int>(x);
        else index = n - 2;
        fraction = x - static_cast<double>(index);
        return;
    }
    // Stops at the first sample later than the time, hence the need for ascending order. With 0,
    // 1, 4, time 2 stops at i = 2: index 1, fraction 1/3. Time 4 runs off the end and is held at
    // index 1, fraction 1.
    unsigned int i = 1;
    while (i < n && tc >= s[i]) ++i;
    index = i - 1 < n - 2 ? i - 1 : n - 2;
    const double width = s[index + 1] - s[index];
    // Repeated samples make an empty span; the time is then at its end
    // (rather than a 0/0 fraction).
    fraction = width != 0.0 ? (tc - s[index]) / width : 1.0;
}

unsigned int RUzuzTimeSampling::get_floor_sample(const double& time) const
{
    if (m_samples.get_count() < 2) return 0;
    unsigned int index;
    double fraction;
    get_span(time, index, fraction);
    // At or past the last sample this is count - 2, the lower end of the last span.
    return index;
}

unsigned int RUzuzTimeSampling::get_ceil_sample(const double& time) const
{
    if (m_samples.get_count() < 2) return 0;
    unsigned int index;
    double fraction;
    get_span(time, index, fraction);
    // A time exactly on an inner sample still yields the next one, because its span starts there.
    return index + 1;
}

unsigned int RUzuzTimeSampling::get_nearest_sample(const double& time) const
{
    if (m_samples.get_count() < 2) return 0;
    unsigned int index;
    double fraction;
    get_span(time, index, fraction);
    // A time halfway between two samples goes to the later one.
    return fraction >= 0.5 ? index + 1 : index;
}

bool RUzuzTimeSampling::serialize(CoreSerial& serial) const
{
    const uint32_t version = 1;
    if (!serial.write(version)) return false;
    if (!serial.write(m_spacing)) return false;
    // The frequency is not written; deserialize derives it again from the spacing.
    const uint32_t count = m_samples.get_count();
    if (!serial.write(count)) return false;
    return serial.write(m_samples.get_data(), count) == count;
}

bool RUzuzTimeSampling::deserialize(CoreSerial& serial)
{
    uint32_t version = 0;
    uint32_t count = 0;
    // The chain stops at the first failed read. The spacing goes straight into the member, so a
    // later failure has to reach clear() below.
    bool ok = serial.read(version) && version == 1 && serial.read(m_spacing) && serial.read(count);
    // The count is checked against the bytes present before anything is
    // allocated, so a corrupt count cannot ask for gigabytes.
    if (ok && static_cast<unsigned long long>(count) > serial.get_remaining() / sizeof(double)) ok = false;
    if (ok && count != 0) {
        m_samples.clear();
        m_samples.set_count(count);
        ok = serial.read(m_samples.get_data(), count) == count;
    }
    if (!ok) {
        clear();
        return false;
    }
    // An empty record skips the block above, so the old samples are dropped here.
    if (count == 0) m_samples.clear();
    m_frequency = m_spacing != 0.0 ? 1.0 / m_spacing : 0.0;
    return true;
}

unsigned long long RUzuzTimeSampling::get_memory_size() const
{
    // Gives 32 when empty and 32 + 12 + 40 = 84 with five samples.
    const unsigned long long count = m_samples.get_count();
    return 16ull + 16ull + (count ? 12ull + 8ull * count : 0ull);
}
