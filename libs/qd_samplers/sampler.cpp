/*
 * Produces sample points for the unit interval and the unit square by four methods: golden-ratio
 * steps, pairs of radical inverses, Hammersley sets and jittered grids. An init call derives the
 * scale factors and hands the sample and packet counts to the base class. Calls made through the
 * base then land in the static callbacks, which cast the reference back to the concrete type and
 * compute points on demand, storing none. The first three methods depend only on the index and the
 * settings, so a point can be asked for again. The jittered grid draws from the caller's
 * generator, so its points depend on the order of calls.
 */
#include "qd_samplers/sampler.h"

#include <algorithm>
#include <cmath>

#include "qd_base/core_log.h"
#include "qd_random/g_random_mt.h"
#include "qd_samplers/sampler_math.h"
#include "qd_samplers/sampling.h"

using sampler_math::radical_inverse_2;

// The packet number is ignored, so any value yields the whole set, and out needs room for
// get_sample_count() points.
unsigned int Sampler2d::get_whole_set_packet(Sampler2d& sampler, const unsigned int&, RUzuzVec2<double>* out,
                                             RUzuzVec2<double>& bbox_min, RUzuzVec2<double>& bbox_max)
{
    sampler.get_all_samples(out);
    bbox_min = RUzuzVec2<double>(0.0, 0.0);
    bbox_max = RUzuzVec2<double>(1.0, 1.0);
    return sampler.get_sample_count();
}

// ---------------------------------------------------------------- golden

GoldenSampler1d::GoldenSampler1d() { set_callbacks(get_sample_cb, get_all_samples_cb); }

// Delegating to the default constructor installs the callbacks before init sets the offset and
// count.
GoldenSampler1d::GoldenSampler1d(const unsigned int& seed, const unsigned int& count) : GoldenSampler1d()
{
    init(seed, count);
}

void GoldenSampler1d::init(const unsigned int& seed, const unsigned int& count)
{
    // Only the fractional part matters, as the sequence wraps at 1. Seed 0 gives offset 0, seed 2
    // gives about 0.236.
    m_offset = std::fmod(seed * 0.618033988749894, 1.0);
    Sampler1d::init(count);
}

void GoldenSampler1d::get_sample_cb(Sampler1d& sampler, const unsigned int& index, double& out)
{
    const GoldenSampler1d& self = static_cast<const GoldenSampler1d&>(sampler);
    out = std::fmod(index * 0.618033988749894 + self.m_offset, 1.0);
}

// Steps from value to value instead of multiplying by the index as get_sample_cb does, so rounding
// builds up differently and the two may differ in the last digits.
void GoldenSampler1d::get_all_samples_cb(Sampler1d& sampler, double* out)
{
    const GoldenSampler1d& self = static_cast<const GoldenSampler1d&>(sampler);
    double x = self.m_offset;
    for (unsigned int i = 0; i < self.m_sample_count; ++i) {
        out[i] = x;
        // Adding 0.618... modulo 1 equals subtracting 0.381... whenever the sum would pass 1,
        // which spares an fmod. From offset 0 the values run 0, 0.618, 0.236, 0.854.
        x = x > 0.381966011250106 ? x - 0.381966011250106 : x + 0.618033988749894;
    }
}

// ---------------------------------------------------------------- Halton pair

HaltonSampler2d::HaltonSampler2d() { set_callbacks(get_sample_cb, get_all_samples_cb, get_whole_set_packet); }

void HaltonSampler2d::init(const unsigned int& index_offset, const unsigned int& count_x, const unsigned int& count_y,
                           const unsigned int& base)
{
    m_index_offset = index_offset;
    m_sample_count_x = count_x;
    m_sample_count_y = count_y;
    m_base = base;
    // Kept so that get_sample_v need not divide for each sample.
    m_inv_base = 1.0 / base;
    Sampler2d::init(count_x * count_y, 1);
}

void HaltonSampler2d::get_sample_u(const unsigned int& index, double& out) const
{
    // The offset is added before the digits are mirrored, so samplers with offsets at least a set
    // apart use separate stretches of one sequence.
    out = radical_inverse_2(m_index_offset + index);
}

void HaltonSampler2d::get_sample_v(const unsigned int& index, double& out) const
{
    out = sampler_math::radical_inverse(m_index_offset + index, m_base, m_inv_base);
}

void HaltonSampler2d::get_sample_cb(Sampler2d& sampler, const unsigned int& index, RUzuzVec2<double>& out)
{
    const HaltonSampler2d& self = static_cast<const HaltonSampler2d&>(sampler);
    self.get_sample_u(index, out.x);
    self.get_sample_v(index, out.y);
}

void HaltonSampler2d::get_all_samples_cb(Sampler2d& sampler, RUzuzVec2<double>* out)
{
    for (unsigned int i = 0; i < sampler.get_sample_count(); ++i) get_sample_cb(sampler, i, out[i]);
}

// ---------------------------------------------------------------- Hammersley

void HammersleySampler2d::compute_v_offset()
{
    // Turns the seed into a shift in [0, 1) by mirroring its base-3 digits: seed 5 is 12 in base
    // 3, giving 2/3 + 1/9 = 0.778. Must run after m_seed is assigned.
    m_v_offset = sampler_math::radical_inverse(m_seed, 3, 0.3333333333333333);
}

void HammersleySampler2d::init(const unsigned int& seed, const unsigned int& count_x, const unsigned int& count_y)
{
    // Sixteen bits leave room to add an index to the seed without wrapping in 32 bits, except for
    // indices near the top of the range.
    m_seed = seed & 0xFFFFu;
    m_sample_count_x = count_x;
    m_sample_count_y = count_y;
    m_packet_count_x = 1;
    m_packet_count_y = 1;
    m_sub_index = 0;
    m_sub_count = 0;
    const unsigned int count = count_x * count_y;
    m_packet_width = 1.0;
    m_packet_height = 1.0;
    m_band = count;
    m_inv_count = 1.0 / count;
    compute_v_offset();
    Sampler2d::init(count, 1);
    // The constructor installs no callbacks, so one of the init functions must run before any
    // sampling. Each one also selects the mode, and a sampler may be initialised again in another.
    set_callbacks(get_sample_cb, get_all_samples_cb, get_whole_set_packet);
}

void HammersleySampler2d::init(const unsigned int& seed, const unsigned int& count_x, const unsigned int& count_y,
                               const unsigned int& max_packet_width, const unsigned int& max_packet_height)
{
    // Done before the size check, so that a refused sampler still has callbacks to call; its
    // packet count of 0 then makes them write nothing.
    set_callbacks(get_sample_cb, get_all_samples_cb, get_packet_samples_cb);
    if (max_packet_width == 0 || max_packet_height == 0) {
        CORE_LOG_WARNING("HammersleySampler2d.init: packet size is zero: width=" << max_packet_width
                                                                                 << " height=" << max_packet_height << "\n");
        m_seed = seed & 0xFFFFu;
        m_sample_count_x = m_sample_count_y = 0;
        m_packet_count_x = m_packet_count_y = 0;
        m_sub_index = m_sub_count = 0;
        m_packet_width = m_packet_height = m_band = m_inv_count = 0.0;
        compute_v_offset();
        Sampler2d::init(0, 0);
        return;
    }
    m_seed = seed & 0xFFFFu;
    m_sample_count_x = count_x;
    m_sample_count_y = count_y;
    m_sub_index = 0;
    m_sub_count = 0;
    unsigned int packets_x = 1;
    // Doubles the packet count each time the width is halved: 16 columns with a maximum of 4 go
    // 16, 8, 4 and give 4 packets. The count must stay a power of two, because
    // get_packet_samples_cb uses it as a bit mask.
    for (unsigned int width = count_x; width > max_packet_width; width /= 2) packets_x *= 2;
    unsigned int packets_y = 1;
    for (unsigned int height = count_y; height > max_packet_height; height /= 2) packets_y *= 2;
    m_packet_count_x = packets_x;
    m_packet_count_y = packets_y;
    const unsigned int count = count_x * count_y;
    m_packet_width = 1.0 / packets_x;
    m_packet_height = 1.0 / packets_y;
    // The number of consecutive indices that one row of packets covers. It may be fractional: 10
    // samples in 4 rows give 2.5.
    m_band = count * m_packet_height;
    m_inv_count = 1.0 / count;
    compute_v_offset();
    Sampler2d::init(count, packets_x * packets_y);
}

void HammersleySampler2d::init(GRandomMt& random, const unsigned int& count_x, const unsigned int& count_y,
                               const unsigned int& max_packet_width, const unsigned int& max_packet_height)
{
    // Takes one draw even if the packet size is then refused, so the generator advances by the
    // same amount either way.
    const unsigned int seed = random.genrand_int32();
    init(seed, count_x, count_y, max_packet_width, max_packet_height);
}

void HammersleySampler2d::init_sub(const unsigned int& seed, const unsigned int& subset_count,
                                   const unsigned int& subset_index, const unsigned int& count)
{
    m_seed = seed & 0xFFFFu;
    const unsigned int total = subset_count * count;
    m_sample_count_x = total;
    m_sample_count_y = 1;
    m_packet_count_x = 1;
    m_packet_count_y = 1;
    m_sub_count = subset_count;
    m_sub_index = subset_index;
    m_packet_width = 1.0;
    m_packet_height = 1.0;
    m_band = total;
    // Scaled by the total and not by count, so that the second coordinates of a subset are
    // positions within the full set.
    m_inv_count = 1.0 / total;
    compute_v_offset();
    // No subsets means no samples rather than samples scaled by 1 / 0.
    Sampler2d::init(total == 0 ? 0 : count, 1);
    set_callbacks(get_sub_sample_cb, get_all_sub_samples_cb, get_whole_set_packet);
}

// Maps an index within the subset to one in the full set. An odd subset count can simply stride:
// subset 1 of 3 takes 1, 4, 7. An even stride would fix the lowest bit of the index, which decides
// the half of the unit interval the first coordinate falls in, so even counts take a contiguous
// block and shuffle it in pairs.
unsigned int HammersleySampler2d::get_sub_index(const unsigned int& index) const
{
    if (m_sub_count & 1u) return m_sub_count * index + m_sub_index;
    // Here m_sample_count is the size of one subset, while m_sample_count_x holds the total. For
    // subset 1 of 2 with 4 samples each, index 1 gives b = 5: pair 2 of 4, second member.
    const unsigned int b = m_sample_count * m_sub_index + index;
    if (b < 2) return b & 1u;
    // Only the pair number is shuffled. The low bit is put back unchanged, so both members of a
    // pair stay together and land in opposite halves of the first coordinate.
    return 2 * Sampling::shuffle_index(b / 2, m_sample_count_x / 2) + (b & 1u);
}

void HammersleySampler2d::get_sample_u(const unsigned int& index, double& out) const
{
    out = radical_inverse_2(m_seed + index);
}

void HammersleySampler2d::get_sample_v(const unsigned int& index, double& out) const
{
    // The offset is below 1, so sample i stays within its own strip, from i / count to (i + 1) /
    // count.
    out = (index + m_v_offset) * m_inv_count;
}

void HammersleySampler2d::sample_at(const unsigned int& f, RUzuzVec2<double>& out) const
{
    get_sample_u(f, out.x);
    get_sample_v(f, out.y);
}

void HammersleySampler2d::get_sample_cb(Sampler2d& sampler, const unsigned int& index, RUzuzVec2<double>& out)
{
    static_cast<const HammersleySampler2d&>(sampler).sample_at(index, out);
}

void HammersleySampler2d::get_all_samples_cb(Sampler2d& sampler, RUzuzVec2<double>* out)
{
    const HammersleySampler2d& self = static_cast<const HammersleySampler2d&>(sampler);
    for (unsigned int i = 0; i < self.m_sample_count; ++i) self.sample_at(i, out[i]);
}

unsigned int HammersleySampler2d::get_packet_samples_cb(Sampler2d& sampler, const unsigned int& packet,
                                                        RUzuzVec2<double>* out, RUzuzVec2<double>& bbox_min,
                                                        RUzuzVec2<double>& bbox_max)
{
    const HammersleySampler2d& self = static_cast<const HammersleySampler2d&>(sampler);
    // Covers a refused init and avoids the modulo by zero below. The bounds are left untouched, so
    // callers must check the returned count first.
    if (self.m_packet_count_x == 0) return 0;
    const unsigned int px = packet % self.m_packet_count_x;
    const unsigned int py = packet / self.m_packet_count_x;
    // Adding 0.5 before truncation rounds to the nearest index. The end uses the same formula for
    // the next row, so rows meet without gap or overlap: a band of 2.5 puts the borders at 0, 3,
    // 5, 8 and 10.
    const unsigned int start = px + static_cast<unsigned int>(py * self.m_band + 0.5);
    const unsigned int end = static_cast<unsigned int>((py + 1) * self.m_band + 0.5);
    unsigned int written = 0;
    // A step of the power-of-two column count keeps the low bits of seed + f, and these become the
    // leading bits of the first coordinate. All samples of the packet therefore share one column.
    for (unsigned int f = start; f < end; f += self.m_packet_count_x) self.sample_at(f, out[written++]);
    // Mirroring just those low bits gives the column's left edge. For 8 x 8 samples in 2 x 2
    // packets with seed 0, packet 3 takes indices 33, 35 to 63, and its bounds start at (0.5,
    // 0.5).
    bbox_min = RUzuzVec2<double>(radical_inverse_2((self.m_seed + start) & (self.m_packet_count_x - 1)),
                                 py * self.m_packet_height);
    bbox_max = bbox_min + RUzuzVec2<double>(self.m_packet_width, self.m_packet_height);
    return written;
}

void HammersleySampler2d::get_sub_sample_cb(Sampler2d& sampler, const unsigned int& index, RUzuzVec2<double>& out)
{
    const HammersleySampler2d& self = static_cast<const HammersleySampler2d&>(sampler);
    self.sample_at(self.get_sub_index(index), out);
}

void HammersleySampler2d::get_all_sub_samples_cb(Sampler2d& sampler, RUzuzVec2<double>* out)
{
    for (unsigned int i = 0; i < sampler.get_sample_count(); ++i) get_sub_sample_cb(sampler, i, out[i]);
}

// ---------------------------------------------------------------- stratified

StratifiedSampler2d::StratifiedSampler2d() { set_callbacks(get_sample_cb, get_all_samples_cb, get_packet_samples_cb); }

void StratifiedSampler2d::init(GRandomMt& random, const unsigned int& count_x, const unsigned int& count_y,
                               const unsigned int& packet_size_x, const unsigned int& packet_size_y,
                               const double& jitter_x, const double& jitter_y)
{
    // The generator is kept by pointer and not owned, so it must outlive all sampling. Other users
    // of it change the points drawn here.
    m_random = &random;
    m_jitter_x = jitter_x;
    m_jitter_y = jitter_y;
    // Centres the jitter range in the cell: jitter 1 gives offset 0, jitter 0.5 gives 0.25, and
    // jitter 0 gives 0.5, the exact centre.
    m_jitter_offset_x = 0.5 - jitter_x / 2;
    m_jitter_offset_y = 0.5 - jitter_y / 2;
    if (packet_size_x == 0 || packet_size_y == 0) {
        CORE_LOG_WARNING("StratifiedSampler2d.init: packet size is zero: x=" << packet_size_x << " y=" << packet_size_y
                                                                             << "\n");
        m_sample_count_x = m_sample_count_y = 0;
        m_packet_count_x = m_packet_count_y = 0;
        m_packet_size_x = m_packet_size_y = 0;
        m_cell_width = m_cell_height = 0.0;
        Sampler2d::init(0, 0);
        return;
    }
    m_sample_count_x = count_x;
    m_sample_count_y = count_y;
    m_packet_size_x = packet_size_x;
    m_packet_size_y = packet_size_y;
    // Rounds up so that a partial packet covers the remainder: 10 columns in packets of 4 make 3
    // packets.
    m_packet_count_x = (count_x + packet_size_x - 1) / packet_size_x;
    m_packet_count_y = (count_y + packet_size_y - 1) / packet_size_y;
    m_cell_width = 1.0 / count_x;
    m_cell_height = 1.0 / count_y;
    Sampler2d::init(count_x * count_y, m_packet_count_x * m_packet_count_y);
}

// Takes two draws per call, x first, even when the jitter is 0. Asking twice for the same cell
// gives two different points unless the jitter is 0.
void StratifiedSampler2d::get_sample_xy(const unsigned int& i, const unsigned int& j, RUzuzVec2<double>& out) const
{
    const uint32_t r1 = m_random->genrand_int32();
    const uint32_t r2 = m_random->genrand_int32();
    out.x = (r1 * m_jitter_x * sampler_math::s_inv_uint32_max + i + m_jitter_offset_x) * m_cell_width;
    out.y = (r2 * m_jitter_y * sampler_math::s_inv_uint32_max + j + m_jitter_offset_y) * m_cell_height;
}

void StratifiedSampler2d::get_sample_cb(Sampler2d& sampler, const unsigned int& index, RUzuzVec2<double>& out)
{
    const StratifiedSampler2d& self = static_cast<const StratifiedSampler2d&>(sampler);
    // Leaves out unchanged when there are no columns, where the modulo would divide by zero.
    if (self.m_sample_count_x == 0) return;
    self.get_sample_xy(index % self.m_sample_count_x, index / self.m_sample_count_x, out);
}

// Draws row by row over the whole grid, whereas packets draw tile by tile, so the same generator
// state gives a cell different jitter on the two routes.
void StratifiedSampler2d::get_all_samples_cb(Sampler2d& sampler, RUzuzVec2<double>* out)
{
    const StratifiedSampler2d& self = static_cast<const StratifiedSampler2d&>(sampler);
    unsigned int k = 0;
    for (unsigned int j = 0; j < self.m_sample_count_y; ++j)
        for (unsigned int i = 0; i < self.m_sample_count_x; ++i) self.get_sample_xy(i, j, out[k++]);
}

unsigned int StratifiedSampler2d::get_packet_samples_cb(Sampler2d& sampler, const unsigned int& packet,
                                                        RUzuzVec2<double>* out, RUzuzVec2<double>& bbox_min,
                                                        RUzuzVec2<double>& bbox_max)
{
    const StratifiedSampler2d& self = static_cast<const StratifiedSampler2d&>(sampler);
    if (self.m_packet_count_x == 0) return 0;
    const unsigned int px = packet % self.m_packet_count_x;
    const unsigned int py = packet / self.m_packet_count_x;
    const unsigned int row_begin = py * self.m_packet_size_y;
    const unsigned int row_end = std::min(row_begin + self.m_packet_size_y, self.m_sample_count_y);
    const unsigned int column_begin = px * self.m_packet_size_x;
    // Clips the last packet to the grid: with 10 columns and packets of 4, packet column 2 covers
    // 8 to 10 and writes 2 samples per row.
    const unsigned int column_end = std::min(column_begin + self.m_packet_size_x, self.m_sample_count_x);
    unsigned int written = 0;
    for (unsigned int j = row_begin; j < row_end; ++j)
        for (unsigned int i = column_begin; i < column_end; ++i) self.get_sample_xy(i, j, out[written++]);
    // Bounds follow the cell edges, not the points drawn, so neighbouring packets share borders.
    // Columns 8 to 10 of 10 give 0.8 to 1.0.
    bbox_min = RUzuzVec2<double>(column_begin * self.m_cell_width, row_begin * self.m_cell_height);
    bbox_max = RUzuzVec2<double>(column_end * self.m_cell_width, row_end * self.m_cell_height);
    return written;
}
