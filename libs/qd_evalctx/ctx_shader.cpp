/*
 * Carries the shading state through ray recursion and divides samples among the levels. The shader
 * owns a chain of levels: push() moves to the next one, building it the first time, and pop()
 * moves back without freeing it. m_fragment and m_scratchpad point into the current level.
 * prepare_for_sampling() reads seed, sample count and sample id from the level and writes new ones
 * to the fragment; push(true) then makes the fragment's values the inputs of the deeper level.
 * Contexts for tracing come from m_pool and start from the fragment's values, so sampling is
 * prepared before they are requested.
 */
#include "qd_evalctx/ctx_shader.h"

#include "qd_random/g_random_mt.h"
#include "qd_samplers/hierarchical_sampler_2d.h"

#include <algorithm>
#include <cmath>

const double CtxShader::min_value = 0.001;

// Records how long the three lists are now. While they only grow, two successive subsets bracket
// what was added between them: ray counts of 5 and then 8 mean rays 5 to 7.
void CtxDebug::push_subset()
{
    Subset subset;
    subset.ray_count = m_rays.get_count();
    subset.segment_count = m_segments.get_count();
    subset.marker_count = m_markers.get_count();
    m_subsets.add(subset);
}

CtxRecursionData::CtxRecursionData(CtxShader& shader)
    : m_illumination(shader.m_light_count),
      m_volume(shader.m_volume_shading_pool),
      m_deferred_shading(shader.m_pool),
      m_aov_list(shader.m_aov_count),
      m_shader(&shader)
{
}

// Copies only what a deeper level inherits. m_prev and m_next must stay, because push() assigns
// one level to its neighbour and copied links would break the chain; the sampling, illumination,
// volume, AOV and scratch memory also stays with its level.
CtxRecursionData& CtxRecursionData::operator=(const CtxRecursionData& other)
{
    if (this == &other) return *this;
    for (unsigned int i = 0; i < CtxGas::s_type_count; ++i) m_gas[i] = other.m_gas[i];
    m_fragment.copy(other.m_fragment);
    m_depth = other.m_depth;
    m_seed = other.m_seed;
    m_sample_count = other.m_sample_count;
    m_sample_id = other.m_sample_id;
    return *this;
}

// Adds to the totals already in stats, which lets the shader run it over all levels in turn.
void CtxRecursionData::get_stats(CtxShaderStats& stats) const
{
    stats.m_sampling_memory += m_sampling.get_memory_size();
    stats.m_illumination_memory += m_illumination.get_memory_size();
    stats.m_volume_memory += m_volume.get_memory_size();
    stats.m_aov_memory += m_aov_list.get_memory_size();
    stats.m_scratchpad_memory += m_scratchpad.get_size();
    stats.m_shader_memory += sizeof(CtxRecursionData);
}

CtxShader::CtxShader(unsigned int aov_count, unsigned int light_count)
    : m_rng(std::make_unique<GRandomMt>()), m_aov_count(aov_count), m_light_count(light_count)
{
    // Built in the body, when the pools and counts that a level takes from the shader are all
    // constructed. m_level has to be set before init(), which writes through it.
    m_levels.push_back(std::make_unique<CtxRecursionData>(*this));
    m_level = m_levels.back().get();
    point_at_level();
    init();
}

// The copy starts with one level and a random generator of its own; the assignment then fills that
// level from the other shader's current one, not from its whole chain.
CtxShader::CtxShader(const CtxShader& other) : CtxShader(other.m_aov_count, other.m_light_count)
{
    m_renderer_codes = other.m_renderer_codes;
    m_renderer_slot_g = other.m_renderer_slot_g;
    init();
    *this = other;
}

CtxShader& CtxShader::operator=(const CtxShader& other)
{
    if (this == &other) return *this;
    for (unsigned int i = 0; i < CtxGas::s_type_count; ++i) {
        m_groups[i] = other.m_groups[i];
        m_default_gas[i] = other.m_default_gas[i];
    }
    m_user_data = other.m_user_data;
    m_override_material = other.m_override_material;
    m_picking = other.m_picking;
    m_light_accel = other.m_light_accel;
    m_legacy_channel_mask = other.m_legacy_channel_mask;
    m_aov_layers = other.m_aov_layers;
    m_compute_aovs = other.m_compute_aovs;
    for (unsigned int i = 0; i < 4; ++i) m_renderer_slots_a[i] = other.m_renderer_slots_a[i];
    m_renderer_slot_b = other.m_renderer_slot_b;
    m_renderer_scale_1 = other.m_renderer_scale_1;
    m_renderer_count_1 = other.m_renderer_count_1;
    m_renderer_scale_2 = other.m_renderer_scale_2;
    m_renderer_count_2 = other.m_renderer_count_2;
    for (unsigned int i = 0; i < 4; ++i) m_renderer_indices[i] = other.m_renderer_indices[i];
    m_renderer_count_3 = other.m_renderer_count_3;
    m_renderer_slot_c = other.m_renderer_slot_c;
    m_renderer_flags[0] = other.m_renderer_flags[0];
    m_renderer_flags[1] = other.m_renderer_flags[1];
    m_motion_blur = other.m_motion_blur;
    m_renderer_slot_d = other.m_renderer_slot_d;
    m_renderer_slot_e = other.m_renderer_slot_e;
    m_filter_block = other.m_filter_block;
    m_renderer_small_value = other.m_renderer_small_value;
    m_renderer_large_value = other.m_renderer_large_value;
    m_renderer_slot_f[0] = other.m_renderer_slot_f[0];
    m_renderer_slot_f[1] = other.m_renderer_slot_f[1];
    m_path_state = other.m_path_state;
    m_max_path_length = other.m_max_path_length;
    m_path_length_limit = other.m_path_length_limit;
    m_transparency_threshold = other.m_transparency_threshold;
    m_sampling_quality = other.m_sampling_quality;
    m_sample_split_weight = other.m_sample_split_weight;
    m_renderer_scale_3 = other.m_renderer_scale_3;
    m_renderer_codes = other.m_renderer_codes;
    m_renderer_flag_2 = other.m_renderer_flag_2;
    m_max_color = other.m_max_color;
    m_renderer_slot_g = other.m_renderer_slot_g;
    // The scratch chains stay this shader's own.
    m_internal.traversal_flags[0] = other.m_internal.traversal_flags[0];
    m_internal.traversal_flags[1] = other.m_internal.traversal_flags[1];
    m_internal.debug = other.m_internal.debug;
    // The diagnostic text stays this thread's own.
    m_pixel_x = other.m_pixel_x;
    m_pixel_y = other.m_pixel_y;
    m_time_base = other.m_time_base;
    // Levels built later read m_aov_count in their constructor, but those already in the chain
    // have to be resized here.
    if (m_aov_count != other.m_aov_count) {
        // Every level's list keeps the length the count promises.
        m_aov_count = other.m_aov_count;
        for (const std::unique_ptr<CtxRecursionData>& level : m_levels) level->m_aov_list.set_count(m_aov_count);
    }
    *m_level = *other.m_level;
    return *this;
}

CtxShader::~CtxShader()
{
    // Levels give their records back to the pools, so they go first.
    m_levels.clear();
}

// Has to follow each change of m_level, or fragment and scratch access would still go to the level
// just left.
void CtxShader::point_at_level()
{
    m_fragment = &m_level->m_fragment;
    m_scratchpad = &m_level->m_scratchpad;
}

// Restores defaults in the shader and in the current level only. Other levels in the chain need no
// reset of the copied values, as push() overwrites them on entry.
void CtxShader::init()
{
    m_alternate_visibility = false;
    m_picking = false;
    m_light_accel = nullptr;
    for (unsigned int i = 0; i < CtxGas::s_type_count; ++i) {
        m_groups[i] = nullptr;
        m_default_gas[i] = CtxGas();
        m_level->m_gas[i] = CtxGas();
    }
    m_user_data = nullptr;
    m_override_material = nullptr;
    m_legacy_channel_mask = 0;
    m_aov_layers.remove_all();
    m_compute_aovs = false;
    for (uint64_t& slot : m_renderer_slots_a) slot = 0;
    m_renderer_slot_b = 0;
    point_at_level();
    m_renderer_scale_1 = 1.0;
    m_renderer_count_1 = 0;
    m_renderer_scale_2 = 1.0;
    m_renderer_count_2 = 0;
    for (unsigned int& index : m_renderer_indices) index = 0xFFFFFFFFu;
    m_renderer_count_3 = 0;
    m_renderer_slot_c = 0;
    m_renderer_flags[0] = m_renderer_flags[1] = 0;
    m_motion_blur.disable();
    m_renderer_slot_d = RendererSlotD();
    m_renderer_slot_e = 0;

    // The third word is its users' and the vector is left as it is.
    CtxWholePictureFilter& block = m_filter_block;
    block.m_value_0 = 0;
    block.m_words_0[0] = 0;
    block.m_words_0[2] = block.m_words_0[3] = 0;
    block.m_pair_0[0] = block.m_pair_0[1] = 0;
    block.m_pair_1[0] = block.m_pair_1[1] = 0;
    block.m_pair_2_first = 0;
    block.m_pixel_sample_count = 1;
    block.m_pair_2_rest = 0;
    block.m_pair_3_first = 0;
    block.m_pair_3_scale = 1.0;

    m_renderer_small_value = 1e-08;
    m_renderer_large_value = 1e+308;
    m_renderer_slot_f[0] = m_renderer_slot_f[1] = 0;
    m_path_state = nullptr;
    m_max_path_length = 32;
    m_path_length_limit = 0xFFFFFFFFu;
    m_transparency_threshold = 0.00392156862745098;
    m_sampling_quality = 1.0;
    // A weight of 0 makes the blend factor in share_samples() exactly 1, so the pixel's sample
    // count has no influence until this is raised.
    m_sample_split_weight = 0.0;
    m_renderer_scale_3 = 1.0;
    m_renderer_flag_2 = 0;
    // The largest finite float, so by default clamp_color() alters nothing but positive infinity.
    m_max_color = 3.4028234663852886e+38f;
    m_internal.traversal_flags[0] = m_internal.traversal_flags[1] = 0;
    m_internal.debug.m_enabled = 0;
    m_time_base = 0.0;
    m_sss_probe_count = 0;

    CtxFragment& fragment = m_level->m_fragment;
    fragment.m_renderer_values[0] = fragment.m_renderer_values[1] = 0;
    fragment.m_sample_count = 1;
    fragment.m_seed = 0;
    fragment.m_sample_id = 0;
    fragment.m_dimension = 0;
    fragment.m_sample_count_factor = 1.0;
    fragment.m_renderer_weights[0] = fragment.m_renderer_weights[1] = 1.0;
    fragment.m_renderer_color = RUzuzVec3<float>(1.0f, 1.0f, 1.0f);
    fragment.m_step_factor = 1.0;
    m_level->m_depth = 0;
    m_level->m_seed = 0;
    // A count of 1 marks a level whose samples are not yet split, which share_samples() and the
    // sampler set-up treat separately.
    m_level->m_sample_count = 1;
    m_level->m_sample_id = 0;
}

void CtxShader::push(const bool& deeper)
{
    if (!m_level->m_next) {
        m_levels.push_back(std::make_unique<CtxRecursionData>(*this));
        CtxRecursionData* next = m_levels.back().get();
        next->m_prev = m_level;
        m_level->m_next = next;
    }
    // This reference survives the growth of m_levels, as the vector holds pointers and the levels
    // themselves never move.
    const CtxRecursionData& previous = *m_level;
    m_level = m_level->m_next;
    *m_level = previous;
    point_at_level();
    m_level->m_scratchpad.reset();
    // The fragment was copied from the previous level, so these are the values its last
    // prepare_for_sampling() left. Without deeper the new level keeps the old level's depth, seed,
    // count and id, and sampling there is divided as before.
    if (deeper) {
        ++m_level->m_depth;
        m_level->m_seed = m_fragment->m_seed;
        m_level->m_sample_count = m_fragment->m_sample_count;
        m_level->m_sample_id = m_fragment->m_sample_id;
    }
    if (m_path_state) m_path_state = m_path_state->next_level();
}

void CtxShader::pop()
{
    // The first level has no predecessor and stays current. The level left behind remains linked
    // for the next push().
    if (m_level->m_prev) m_level = m_level->m_prev;
    point_at_level();
    if (m_path_state) m_path_state = m_path_state->previous_level();
}

// Advances the generator although the method is const, as constness does not pass through the
// owning pointer. All levels draw from this one sequence.
double CtxShader::rand() const { return unit_of(m_rng->genrand_int32()); }

namespace {

constexpr uint64_t s_max_count = 0xFFFFFFFFull;

// A sample count of x: at least 1 (NaN and negative values included), at
// most the largest 32-bit count, else x truncated.
uint64_t count_of(const double& x)
{
    if (!(x >= 1.0)) return 1;
    // Tested before the cast, because converting a double beyond the integer's range is undefined.
    // 2.9 becomes 2, and 5e9 becomes 4294967295.
    if (x >= static_cast<double>(s_max_count)) return s_max_count;
    return static_cast<uint64_t>(x);
}

// The lowest bit wraps round to the top, so no bit of the seed is lost: 1 becomes 0x80000000.
uint32_t rotate_right(const uint32_t& v) { return (v >> 1) | (v << 31); }

}  // namespace

// Works out how many samples one parent sample takes (share), how many that makes over all parents
// (count) and where this parent's range begins (id). It changes nothing; apply_share() stores the
// result.
CtxShader::SamplingShare CtxShader::share_samples(const unsigned int& n) const
{
    SamplingShare share;
    share.requested = static_cast<unsigned int>(count_of(n * m_sampling_quality));
    const unsigned int parents = m_level->m_sample_count;
    if (parents <= 1) {
        share.share = share.requested;
        share.count = share.requested;
        share.id = 0;
        return share;
    }
    const double pixel_samples = m_filter_block.m_pixel_sample_count;
    // Blends between 1 and the pixel's sample count before scaling the request: 16 pixel samples,
    // a weight of 0.5 and 4 requested give 8.5 * 4 = 34.
    const uint64_t t = count_of((pixel_samples * m_sample_split_weight + (1.0 - m_sample_split_weight)) *
                                static_cast<double>(share.requested));
    uint64_t h = 1;
    // Rounds to the nearest whole share, and h stays 1 when there are at least as many parents as
    // samples. With 16 parents, t = 40 gives 2.5, hence 3 each and a count of 48.
    if (t > parents) h = static_cast<uint64_t>(static_cast<double>(t) / parents + 0.5);
    share.share = static_cast<unsigned int>(h);
    // The products are formed in 64 bits and capped, so they cannot wrap. With h = 3, parent 5
    // starts at id 15 and its range ends before parent 6 starts at 18.
    share.count = static_cast<unsigned int>(std::min<uint64_t>(parents * h, s_max_count));
    share.id = static_cast<unsigned int>(std::min<uint64_t>(m_level->m_sample_id * h, s_max_count));
    return share;
}

void CtxShader::apply_share(const SamplingShare& share)
{
    CtxFragment& fragment = *m_fragment;
    fragment.m_sample_count = share.count;
    fragment.m_sample_id = share.id;
    // Grows from 0 for one sample towards 1: 4 samples give 0.5, 16 give 0.75. share_samples()
    // returns a count of at least 1, so the division is defined.
    fragment.m_sample_count_factor = 1.0 - 1.0 / std::sqrt(static_cast<double>(fragment.m_sample_count));
}

// For callers that draw their own samples: returns how many to take for the current parent and
// leaves m_dimension alone. The seed comes from the level, not the fragment, so repeated calls on
// one level yield the same seed.
unsigned int CtxShader::prepare_for_sampling(const unsigned int& n)
{
    const SamplingShare share = share_samples(n);
    m_fragment->m_seed = rotate_right(m_level->m_seed);
    apply_share(share);
    return share.share;
}

void CtxShader::prepare_for_sampling(HierarchicalSampler2d& sampler, const unsigned int& n)
{
    const SamplingShare share = share_samples(n);
    CtxFragment& fragment = *m_fragment;
    // Only the first pair of dimensions uses the Hammersley set; later pairs use Halton.
    sampler.set_mode(fragment.m_dimension != 0 ? HierarchicalSampler2d::MODE_HALTON
                                               : HierarchicalSampler2d::MODE_HAMMERSLEY);
    sampler.set_dimensions(fragment.m_dimension, fragment.m_dimension + 1);
    // Reserves the pair just handed out, so a second call on this fragment gets dimensions 2 and
    // 3. As the seed is the same for both calls, the dimensions are what tells their samples
    // apart.
    fragment.m_dimension += 2;
    fragment.m_seed = rotate_right(m_level->m_seed);
    if (m_level->m_sample_count <= 1)
        sampler.init(fragment.m_seed, share.requested, 1, 0);
    else
        sampler.init(fragment.m_seed, share.share, m_level->m_sample_count, m_level->m_sample_id);
    apply_share(share);
}

RUzuzVec3<float> CtxShader::clamp_color(const RUzuzVec3<float>& color) const
{
    RUzuzVec3<float> out = color;
    // Picks the overload that changes its argument, because out is not const. Were it const, this
    // call would select the returning overload and recurse without end.
    clamp_color(out);
    return out;
}

RUzuzVec4<float> CtxShader::clamp_color(const RUzuzVec4<float>& color) const
{
    RUzuzVec4<float> out = color;
    clamp_color(out);
    return out;
}

// Limits the upper end only; negative components pass through. Each channel is cut separately, so
// the hue can shift: with a limit of 1, (4, 1, 0) becomes (1, 1, 0).
void CtxShader::clamp_color(RUzuzVec3<float>& color) const
{
    color.x = std::min(color.x, m_max_color);
    color.y = std::min(color.y, m_max_color);
    color.z = std::min(color.z, m_max_color);
}

void CtxShader::clamp_color(RUzuzVec4<float>& color) const
{
    // The fourth component is not limited.
    color.x = std::min(color.x, m_max_color);
    color.y = std::min(color.y, m_max_color);
    color.z = std::min(color.z, m_max_color);
}

// Seed, sample id and dimension are read at this moment, so a later prepare_for_sampling() does
// not reach a context already handed out.
CtxRaytrace* CtxShader::new_raytrace_ctx(const unsigned int& ray_count)
{
    CtxRaytrace* ctx = m_pool.new_raytrace_ctx();
    ctx->init(ray_count, m_fragment->m_seed, m_fragment->m_sample_id, m_fragment->m_dimension);
    return ctx;
}

// Builds on the overload above, so a single ray carries the fragment's sampling values too; its
// range is stored as given.
CtxRaytrace* CtxShader::new_raytrace_ctx(const RUzuzRay& ray, const double& tnear, const double& tfar)
{
    CtxRaytrace* ctx = new_raytrace_ctx(1u);
    ctx->m_world_frustum = nullptr;
    ctx->m_world_rays[0] = ray;
    ctx->m_tnear[0] = tnear;
    ctx->m_tfar[0] = tfar;
    return ctx;
}

CtxFrustum* CtxShader::new_frustum_ctx(const RayType& type, const GeometryFrustumData::GatherMode& mode)
{
    CtxFrustum* ctx = m_pool.new_frustum_ctx();
    ctx->init(type, mode);
    return ctx;
}

CtxRayFrustum* CtxShader::new_ray_frustum_ctx(const unsigned int& ray_count, const unsigned int& display_pixels)
{
    CtxRayFrustum* ctx = m_pool.new_ray_frustum_ctx();
    ctx->init(ray_count, display_pixels);
    return ctx;
}

// Counts the levels that exist, not the current depth, since pop() keeps them.
CtxShaderStats CtxShader::get_stats() const
{
    CtxShaderStats stats;
    stats.m_pool_memory = m_pool.get_memory_size();
    stats.m_shader_memory = m_volume_shading_pool.get_memory_size() + sizeof(CtxShader);
    if (m_rng) stats.m_shader_memory += sizeof(GRandomMt);
    for (const std::unique_ptr<CtxRecursionData>& level : m_levels) {
        level->get_stats(stats);
        ++stats.m_level_count;
    }
    // Summed last, because each level adds to the partial totals in the loop.
    stats.m_total_memory = stats.m_sampling_memory + stats.m_illumination_memory + stats.m_volume_memory +
                           stats.m_aov_memory + stats.m_scratchpad_memory + stats.m_pool_memory +
                           stats.m_shader_memory;
    return stats;
}
