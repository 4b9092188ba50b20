/*
 * Deals out the 2D samples of one group from a point set shared by several groups. The member init
 * turns seed, count and group index into a start position and installs the callbacks of one mode,
 * through which the matching sample function is reached. Hammersley mode reads an ordering that
 * get_indices builds on first request and keeps in a static table until destroy; without the
 * static init that mode falls back to Halton. The random table and the Halton instance, where a
 * mode uses them, must be ready before the member init.
 */
#include "qd_samplers/hierarchical_sampler_2d.h"

#include <cmath>
#include <memory>

#include "qd_random/g_random_fast_mt.h"
#include "qd_samplers/halton_sampler_nd.h"
#include "qd_samplers/sampler_math.h"
#include "qd_samplers/sampling.h"

using sampler_math::radical_inverse_2;
using sampler_math::s_inv_uint32_max;

namespace {

std::unique_ptr<CoreAtomic64[]> s_table_owner;

inline uint32_t random_word(const uint32_t& k) { return GRandomFastMt::m_table[k % GRandomFastMt::m_table_size]; }

// The second Sobol dimension of a: the binomial matrix modulo 2.
inline uint32_t sobol_second(uint32_t a)
{
    // v is the matrix column for the current bit of a: 0x80000000, 0xC0000000, 0xA0000000 and so
    // on. As fractions of 2^32, a = 1 gives 0.5, a = 2 gives 0.75 and a = 3 gives 0.25.
    uint32_t s = 0;
    for (uint32_t v = 0x80000000u; a != 0; a >>= 1, v ^= v >> 1)
        if (a & 1u) s ^= v;
    return s;
}

}  // namespace

CoreAtomic64* HierarchicalSampler2d::m_table = nullptr;
const unsigned int HierarchicalSampler2d::m_table_size = 2048;

HierarchicalSampler2d::HierarchicalSampler2d(const Mode& mode, const unsigned int& dimension_u,
                                             const unsigned int& dimension_v)
    : m_mode(mode), m_dimension_u(dimension_u), m_dimension_v(dimension_v)
{
}

void HierarchicalSampler2d::init()
{
    if (m_table) return;
    s_table_owner = std::make_unique<CoreAtomic64[]>(m_table_size);
    m_table = s_table_owner.get();
}

void HierarchicalSampler2d::destroy()
{
    if (!m_table) return;
    for (unsigned int i = 0; i < m_table_size; ++i) {
        // Takes the array back from its slot and frees it at the end of the pass; an empty slot
        // gives null, which frees nothing.
        std::unique_ptr<uint32_t[]> ordering(m_table[i].get_pointer<uint32_t>());
        m_table[i].set(0);
    }
    s_table_owner.reset();
    m_table = nullptr;
}

const uint32_t* HierarchicalSampler2d::get_indices(const unsigned int& n)
{
    if (n < 1 || n > m_table_size || !m_table) return nullptr;
    CoreAtomic64& slot = m_table[n - 1];
    if (const uint32_t* published = slot.get_pointer<uint32_t>()) return published;

    // Built in private memory. The result depends on n and the random table alone, so threads that
    // race build equal orderings and any of them may win.
    std::unique_ptr<uint32_t[]> ordering = std::make_unique<uint32_t[]>(n);
    uint32_t* v = ordering.get();
    for (uint32_t i = 0; i < n; ++i) v[i] = i;

    const uint32_t b = GRandomFastMt::m_table[0];
    std::swap(v[0], v[random_word(b) % n]);
    double px = radical_inverse_2(v[0]);
    double py = static_cast<double>(v[0]) / n;
    uint32_t f = 1;
    for (uint32_t i = 1; i < n; ++i) {
        const uint32_t remaining = n - i;
        // Tries a quarter of the remaining values, held within 1 to 16: with 15 left, 3
        // candidates.
        uint32_t k = remaining / 4;
        if (k < 1) k = 1;
        if (k > 16) k = 16;
        uint32_t best = i;
        double best_score = 0.0;
        double best_x = 0.0, best_y = 0.0;
        for (uint32_t j = 0; j < k; ++j) {
            // Draws from position i onward, so values already placed stay put and the array
            // remains a permutation.
            const uint32_t position = i + random_word(b + f + j) % remaining;
            const uint32_t value = v[position];
            const double qx = radical_inverse_2(value);
            const double qy = static_cast<double>(value) / n;
            const double dx = qx - px;
            const double dy = qy - py;
            // Favours the candidate whose squared distance from the previous point is closest to
            // 0.8, which keeps neighbours in the ordering far apart.
            const double score = std::fabs(dx * dx + dy * dy - 0.8);
            if (j == 0 || score < best_score) {
                best = position;
                best_score = score;
                best_x = qx;
                best_y = qy;
            }
        }
        f += k;
        std::swap(v[i], v[best]);
        px = best_x;
        py = best_y;
    }

    if (slot.compare_and_swap_pointer<uint32_t>(nullptr, ordering.get())) return ordering.release();
    return slot.get_pointer<uint32_t>();  // another thread published first; ours is freed
}

void HierarchicalSampler2d::init(const unsigned int& seed, const unsigned int& count, const unsigned int& group_count,
                                 const unsigned int& group_index)
{
    m_group_count = group_count;
    m_group_index = group_index;
    m_total_count = count * group_count;
    m_index_offset = seed & 0xFFFFu;
    m_v_scale = 0.3333333333333333;
    Sampler2d::init(count, 1);

    // The fallback changes a local copy: m_mode keeps Hammersley, so a later init with a total of
    // 1 to 2048 can use it again.
    Mode mode = m_mode;
    if (mode == MODE_HAMMERSLEY) {
        m_indices = get_indices(m_total_count);
        if (!m_indices) mode = MODE_HALTON;
    }
    switch (mode) {
    case MODE_HAMMERSLEY:
        m_v_offset = HaltonSamplerNd::get_instance().sample(m_dimension_v, seed);
        // Groups take consecutive runs of the ordering. With count 4 and 4 groups, group 2 reads
        // positions s + 8 to s + 11 modulo 16, s being the shuffled seed. The groups must share
        // seed, count and group count, or their runs may overlap.
        m_start = Sampling::shuffle_index(seed, m_total_count) + count * group_index;
        m_v_scale = 1.0 / m_total_count;
        install_callbacks<&HierarchicalSampler2d::get_hammersley_sample>();
        break;
    case MODE_HALTON:
        m_index_offset += count * group_index;
        install_callbacks<&HierarchicalSampler2d::get_halton_sample>();
        break;
    case MODE_SOBOL: {
        // Seeded from seed alone, so groups with the same seed get the same scramble and remain
        // parts of one Sobol set.
        const GRandomFastMt random(random_word(seed), 0);
        m_scramble_u = random.gen_rand_int32();
        m_scramble_v = random.gen_rand_int32();
        m_index_offset += count * group_index;
        install_callbacks<&HierarchicalSampler2d::get_sobol_sample>();
        break;
    }
    default:
        m_start = count * group_index;
        install_callbacks<&HierarchicalSampler2d::get_random_sample>();
        break;
    }
}

double HierarchicalSampler2d::get_halton_sample_u(const unsigned int& index) const
{
    return HaltonSamplerNd::get_instance().sample(m_dimension_u, index);
}

double HierarchicalSampler2d::get_halton_sample_v(const unsigned int& index) const
{
    return HaltonSamplerNd::get_instance().sample(m_dimension_v, index);
}

void HierarchicalSampler2d::get_hammersley_sample(const unsigned int& i, RUzuzVec2<double>& out) const
{
    const uint32_t a = m_indices[(m_start + i) % m_total_count];
    out.x = HaltonSamplerNd::get_instance().sample(m_dimension_u, m_index_offset + a);
    // The offset is below 1, so each index keeps to its own row: with a total of 16, a = 5 falls
    // in [5/16, 6/16).
    out.y = (a + m_v_offset) * m_v_scale;
}

void HierarchicalSampler2d::get_random_sample(const unsigned int& i, RUzuzVec2<double>& out) const
{
    // Each sample takes two words, hence the factor 2: without it, v of one sample would be u of
    // the next.
    const uint32_t a = (m_start + i) * 2 + random_word(m_index_offset);
    out.x = random_word(a) * s_inv_uint32_max;
    out.y = random_word(a + 1) * s_inv_uint32_max;
}

double HierarchicalSampler2d::get_sobol_sample_u(const unsigned int& index) const
{
    return (sampler_math::reverse_bits(index + 1) ^ m_scramble_u) * s_inv_uint32_max;
}

double HierarchicalSampler2d::get_sobol_sample_v(const unsigned int& index) const
{
    return (sobol_second(index + 1) ^ m_scramble_v) * s_inv_uint32_max;
}

void HierarchicalSampler2d::get_halton_sample(const unsigned int& i, RUzuzVec2<double>& out) const
{
    out.x = get_halton_sample_u(m_index_offset + i);
    out.y = get_halton_sample_v(m_index_offset + i);
}

void HierarchicalSampler2d::get_sobol_sample(const unsigned int& i, RUzuzVec2<double>& out) const
{
    // Index 0 of the sequence is never used: the first sample is index_offset + 1.
    out.x = get_sobol_sample_u(m_index_offset + i);
    out.y = get_sobol_sample_v(m_index_offset + i);
}

// The sample function is a template argument, so the callback is an ordinary function pointer. The
// cast holds because install_callbacks registers it on a HierarchicalSampler2d.
template <HierarchicalSampler2d::SampleFunction sample>
void HierarchicalSampler2d::get_sample_cb(Sampler2d& sampler, const unsigned int& index, RUzuzVec2<double>& out)
{
    (static_cast<const HierarchicalSampler2d&>(sampler).*sample)(index, out);
}

template <HierarchicalSampler2d::SampleFunction sample>
void HierarchicalSampler2d::get_all_samples_cb(Sampler2d& sampler, RUzuzVec2<double>* out)
{
    const HierarchicalSampler2d& self = static_cast<const HierarchicalSampler2d&>(sampler);
    for (unsigned int i = 0; i < self.m_sample_count; ++i) (self.*sample)(i, out[i]);
}

template <HierarchicalSampler2d::SampleFunction sample>
void HierarchicalSampler2d::install_callbacks()
{
    set_callbacks(get_sample_cb<sample>, get_all_samples_cb<sample>, get_whole_set_packet);
}
