// Samplings of a property relative to an evaluation time.
#include "qd_alembic_io/abc_input.h"

namespace {

// One sample at the sampling's sample index, as it is and relative to time.
void one_sample(const RUzuzTimeSampling& sampling, const double& time, RUzuzTimeSampling& relative,
                RUzuzTimeSampling& absolute, unsigned int& index)
{
    if (sampling.get_sample_count() == 0) {
        // No sample can be nearest here, so both outputs are emptied and the index is 0.
        index = 0;
        relative.clear();
        absolute.clear();
        return;
    }
    index = sampling.get_nearest_sample(time);
    const double at = sampling.get_sample_time(index);
    // With time 2.0 and the nearest sample at 2.5, relative holds 0.5 and absolute holds 2.5.
    relative.init(at - time);
    absolute.init(at);
}

bool covers(const RUzuzTimeSampling& sampling, const double& time)
{
    return sampling.get_sample_count() > 0 && sampling.get_start_time() <= time && time <= sampling.get_end_time();
}

unsigned int size_at(const CoreArray<unsigned int>& sizes, const unsigned int& index)
{
    return index < sizes.get_count() ? sizes[index] : 0;
}

}  // namespace

void AbcInput::compute_time_sampling(const RUzuzTimeSampling& sampling, const double& time, const bool& all_samples,
                                     RUzuzTimeSampling& relative, RUzuzTimeSampling& absolute, unsigned int& index)
{
    // The index is written on the single-sample path alone; with all samples asked for it keeps
    // the caller's value.
    if (!all_samples) {
        one_sample(sampling, time, relative, absolute, index);
        return;
    }
    absolute = sampling;
    relative.copy_from(sampling, -time);
}

void AbcInput::compute_time_sampling(const RUzuzTimeSampling& first, const RUzuzTimeSampling& second,
                                     const double& time, const bool& shift_first, const double& offset,
                                     const bool& all_samples, RUzuzTimeSampling& relative,
                                     RUzuzTimeSampling& absolute, unsigned int& index)
{
    if (!all_samples) {
        // The first sampling wins whenever the time lies in its closed range, ends included. The
        // index then counts within the chosen sampling, and nothing returned says which one that
        // was, so the caller has to repeat the same range test.
        const bool outside = first.get_sample_count() == 0 || time < first.get_start_time() ||
                             time > first.get_end_time();
        one_sample(outside ? second : first, time, relative, absolute, index);
        return;
    }
    const unsigned int n1 = first.get_sample_count(), n2 = second.get_sample_count();
    CoreArray<double> absolute_times(n1 + n2), relative_times(n1 + n2);
    for (unsigned int i = 0; i < n1; ++i) {
        const double t = first.get_sample_time(i);
        absolute_times[i] = t;
        // One sampling is moved by offset so that the two follow each other. With offset 10 and
        // time 1, shift_first puts a first time of 9 at 9 - 10 - 1 = -2 and a second time of 2 at
        // 1. Without it, at time 9, they land at 0 and 2 + 10 - 9 = 3. The absolute times stay
        // unshifted.
        relative_times[i] = shift_first ? t - offset - time : t - time;
    }
    for (unsigned int i = 0; i < n2; ++i) {
        const double t = second.get_sample_time(i);
        absolute_times[n1 + i] = t;
        relative_times[n1 + i] = shift_first ? t - time : t + offset - time;
    }
    absolute = RUzuzTimeSampling(absolute_times);
    relative = RUzuzTimeSampling(relative_times);
}

void AbcInput::compute_time_sampling(const PlainPropertyInfo& info, const double& time, const double& boundary,
                                     const double& offset, const bool& all_samples, unsigned int& value_count,
                                     RUzuzTimeSampling& relative, RUzuzTimeSampling& absolute,
                                     const PlainPropertyInfo* second)
{
    // One value_count can describe all samples at once just when they share a size, so a property
    // of varying size falls back to a single sample even if all were asked for.
    const bool all = all_samples && info.is_homogeneous;
    unsigned int n = 0;
    if (second) {
        compute_time_sampling(info.time_sampling, second->time_sampling, time, time <= boundary, offset, all,
                              relative, absolute, n);
        if (all) {
            value_count = size_at(info.sample_sizes, 0);
            return;
        }
    } else {
        if (all) {
            absolute = info.time_sampling;
            relative.copy_from(info.time_sampling, -time);
            value_count = size_at(info.sample_sizes, 0);
            return;
        }
        compute_time_sampling(info.time_sampling, time, false, relative, absolute, n);
    }
    // covers is the opposite of the outside test that picked the sampling, so n is looked up in
    // the sizes of the property it was counted in. The two tests must change together.
    if (info.time_sampling.get_sample_count() < 2 && !second) value_count = size_at(info.sample_sizes, 0);
    else if (covers(info.time_sampling, time) || !second) value_count = size_at(info.sample_sizes, n);
    else value_count = size_at(second->sample_sizes, n);
}
