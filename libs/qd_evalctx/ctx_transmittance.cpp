/*
 * Turns the media and surfaces met along a ray into a depth-sorted table of transmittance and
 * answers queries against it. The add calls only collect events, a medium being a positive
 * extinction change and a negative one at its end. compile sorts the events, sums the changes into
 * absolute extinctions and multiplies up the transmittance; the queries read nothing but its
 * result. Events added later stay without effect until compile runs again, which it can, because
 * it leaves the events in place.
 */
#include "qd_evalctx/ctx_transmittance.h"

#include "qd_base/core_log.h"
#include "qd_evalctx/ctx_fast_math.h"
#include "qd_math/ruzuz_math.h"

#include <cmath>
#include <utility>

namespace {

typedef CtxTransmittance::Color Color;

// Turns a natural exponent into a base-2 one, exp(x) = exp2(x * s_log2_e), as the fast
// exponentials work in base 2.
constexpr float s_log2_e = 1.4426950216293335f;

float channel(const Color& c, const unsigned int& i) { return i == 0 ? c.x : i == 1 ? c.y : c.z; }
float& channel(Color& c, const unsigned int& i) { return i == 0 ? c.x : i == 1 ? c.y : c.z; }

}  // namespace

CtxTransmittance::CtxTransmittance(CtxTransmittance&& other) noexcept
    : m_extinctions(std::move(other.m_extinctions)),
      m_opacities(std::move(other.m_opacities)),
      m_samples(std::move(other.m_samples)),
      m_cursor(other.m_cursor)
{
}

CtxTransmittance& CtxTransmittance::operator=(CtxTransmittance&& other) noexcept
{
    m_extinctions = std::move(other.m_extinctions);
    m_opacities = std::move(other.m_opacities);
    m_samples = std::move(other.m_samples);
    m_cursor = other.m_cursor;
    return *this;
}

// Only the newest event, the close of the previous medium, is compared, so touching media are
// joined only when added in ray order. Extinction 0.5 over [0, 2] and then 0.8 over [2, 5] gives
// +0.5 at 0, +0.3 at 2 and -0.8 at 5; a second 0.5 instead leaves +0.5 at 0 and -0.5 at 5.
void CtxTransmittance::add_extinction(const double& depth, const double& length, const Color& sigma)
{
    const unsigned int count = m_extinctions.get_count();
    if (count && std::fabs(depth - m_extinctions[count - 1].depth) <= 1e-8) {
        // The new medium starts where the previous one closes.
        Event& last = m_extinctions[count - 1];
        const Color sum = last.value + sigma;
        bool differs = false;
        for (unsigned int c = 0; c < 3; ++c)
            if (std::fabs(channel(sum, c)) > channel(sigma, c) * 0.0001f) differs = true;
        if (differs) {
            last.depth = depth;
            last.value = sum;
            m_extinctions.add(Event{depth + length, -sigma});
        } else {
            last.depth = depth + length;  // the same medium goes on
        }
        return;
    }
    m_extinctions.add(Event{depth, sigma});
    m_extinctions.add(Event{depth + length, -sigma});
}

void CtxTransmittance::add_opacity(const double& depth, const Color& opacity)
{
    const unsigned int count = m_opacities.get_count();
    if (count && m_opacities[count - 1].depth == depth) {
        // Surfaces at one depth let through the product of what each lets
        // through, as they would a hair apart.
        const Color one(1.0f, 1.0f, 1.0f);
        Color& merged = m_opacities[count - 1].value;
        // Two surfaces of opacity 0.5 merge into 1 - 0.5 * 0.5 = 0.75.
        merged = one - (one - merged) * (one - opacity);
        return;
    }
    m_opacities.add(Event{depth, opacity});
}

void CtxTransmittance::compile(const double& max_depth, const float& threshold)
{
    const unsigned int n = m_extinctions.get_count() + m_opacities.get_count();
    m_samples.remove_all();
    m_samples.reserve(n);
    const Color one(1.0f, 1.0f, 1.0f);
    for (unsigned int i = 0; i < m_extinctions.get_count(); ++i)
        if (m_extinctions[i].depth <= max_depth)
            m_samples.add(Sample{m_extinctions[i].depth, m_extinctions[i].value, one});
    // A surface changes no extinction; it enters with its own transmittance, which the loop below
    // multiplies into the running product.
    for (unsigned int i = 0; i < m_opacities.get_count(); ++i)
        if (m_opacities[i].depth <= max_depth) m_samples.add(Sample{m_opacities[i].depth, Color(), one - m_opacities[i].value});

    if (m_samples.get_count()) {
        Sample* s = m_samples.get_data();
        ctx_fast::sort_by_depth(s, m_samples.get_count(), [](const Sample& x) { return x.depth; });
        Sample prev{s[0].depth, Color(), one};
        for (unsigned int i = 0; i < m_samples.get_count(); ++i) {
            const float d = static_cast<float>(prev.depth - s[i].depth);
            bool opaque = true;
            for (unsigned int c = 0; c < 3; ++c) {
                const float e = channel(prev.extinction, c) + channel(s[i].extinction, c);
                // Overlapping media add up here; a sum that rounding takes below zero after a
                // close is held at zero.
                channel(s[i].extinction, c) = e > 0.0f ? e : 0.0f;
                float& t = channel(s[i].transmittance, c);
                // Sorting makes d zero or negative, so the exponential decays: extinction 0.5 over
                // a distance of 2 gives exp(-1) = 0.368. The last factor is the surface at this
                // depth, if there is one.
                t = channel(prev.transmittance, c) * ctx_fast::exp2_clamped(channel(prev.extinction, c) * d * s_log2_e) * t;
                if (!(t <= threshold)) opaque = false;
            }
            prev = s[i];
            // Once all channels are at or below the threshold, the rest of the ray counts as
            // black. The zero extinction also keeps the closing step below from adding a sample.
            if (opaque) {
                s[i].extinction = Color();
                s[i].transmittance = Color();
                m_samples.set_count(i + 1);
                break;
            }
        }
        const unsigned int count = m_samples.get_count();
        Sample& last = m_samples[count - 1];
        bool open = false;
        for (unsigned int c = 0; c < 3; ++c)
            if (std::fabs(channel(last.extinction, c)) > RUzuz<float>::s_epsilon) open = true;
        // Fewer samples than events with extinction still running points to a medium that
        // continues past max_depth, so the table is closed there. Extinction 0.5 over [0, 10] with
        // max_depth 4 gains a sample at 4 with transmittance exp(-2) = 0.135.
        if (count < n && open) {
            if (last.depth == max_depth) {
                last.extinction = Color();
            } else {
                Sample tail{max_depth, Color(), Color()};
                const float d = static_cast<float>(last.depth - max_depth);
                for (unsigned int c = 0; c < 3; ++c)
                    channel(tail.transmittance, c) =
                        channel(last.transmittance, c) * ctx_fast::exp2_clamped(channel(last.extinction, c) * d * s_log2_e);
                m_samples.add(tail);
            }
        }
    }
    m_cursor = 0;
}

void CtxTransmittance::attenuate(const Sample& s, const double& t, Color& out)
{
    const float d = static_cast<float>(s.depth - t);
    const ctx_fast::Lanes x = {d * s.extinction.x * s_log2_e, d * s.extinction.y * s_log2_e,
                               d * s.extinction.z * s_log2_e, 0.0f};
    ctx_fast::Lanes e = ctx_fast::exp2(x);
    // Capped at one so that a medium cannot brighten what lies behind it; the fourth lane is
    // padding.
    e = e < 1.0f ? e : 1.0f;
    out.x = e[0] * s.transmittance.x;
    out.y = e[1] * s.transmittance.y;
    out.z = e[2] * s.transmittance.z;
}

// Walks either way from the cursor, so a lookup near the previous one is short. A depth equal to a
// sample's gives the sample before it: with samples at 0, 2 and 5, t = 2 gives the one at 0 and t
// = 2.1 the one at 2. A surface therefore dims only what lies beyond its own depth.
unsigned int CtxTransmittance::find(const double& t) const
{
    const Sample* s = m_samples.get_data();
    const unsigned int last = m_samples.get_count() - 1;
    unsigned int i = m_cursor < last ? m_cursor : last;
    if (t > s[i].depth) {
        while (i < last && t > s[i + 1].depth) ++i;
    } else {
        while (i > 0 && t <= s[i].depth) --i;
    }
    return i;
}

void CtxTransmittance::evaluate(const double& t, Color& out) const
{
    const unsigned int count = m_samples.get_count();
    if (!count || t <= m_samples[0].depth) {
        out = Color(1.0f, 1.0f, 1.0f);
        m_cursor = 0;
        return;
    }
    if (t > m_samples[count - 1].depth) {
        out = m_samples[count - 1].transmittance;
        m_cursor = count - 1;
        return;
    }
    m_cursor = find(t);
    attenuate(m_samples[m_cursor], t, out);
}

// Answers all queries in one forward pass and leaves m_cursor alone. The order must ascend: depths
// past the last sample are trimmed from the back, those up to the first from the front, and the
// sample index never steps back.
template <typename Query>
void CtxTransmittance::evaluate_sorted(const unsigned int& count, const Query& query, Color* out) const
{
    if (!count) return;
    const unsigned int samples = m_samples.get_count();
    if (!samples) {
        for (unsigned int j = 0; j < count; ++j) out[j] = Color(1.0f, 1.0f, 1.0f);
        return;
    }
    const Sample* s = m_samples.get_data();
    const Sample& last = s[samples - 1];
    unsigned int end = count;
    while (end > 0 && last.depth < query(end - 1)) {
        out[end - 1] = last.transmittance;
        --end;
    }
    unsigned int j = 0;
    for (; j < end && query(j) <= s[0].depth; ++j) out[j] = Color(1.0f, 1.0f, 1.0f);
    unsigned int i = 0;
    for (; j < end; ++j) {
        const double t = query(j);
        while (i + 1 < samples && t > s[i + 1].depth) ++i;
        attenuate(s[i], t, out[j]);
    }
}

void CtxTransmittance::evaluate(const CoreBasicArray<double>& depths, Color* out) const
{
    const double* d = depths.get_data();
    evaluate_sorted(depths.get_count(), [d](const unsigned int& j) { return d[j]; }, out);
}

// Results are placed by position in order, not by index into depths: with order {2, 0}, out[0]
// answers depths[2].
void CtxTransmittance::evaluate(const CoreBasicArray<unsigned int>& order, const double* depths, Color* out) const
{
    const unsigned int* o = order.get_data();
    evaluate_sorted(order.get_count(), [o, depths](const unsigned int& j) { return depths[o[j]]; }, out);
}

// The view points into m_samples, so it must not be used after compile or clear. It starts at the
// sample in force at t0 and ends at the last one below t1: samples at 0, 2, 5 and 9 with the range
// [3, 6] give those at 2 and 5. Needs t0 <= t1, as the length is an unsigned difference.
CoreBasicArray<CtxTransmittance::Sample> CtxTransmittance::get_samples(const double& t0, const double& t1) const
{
    const unsigned int count = m_samples.get_count();
    Sample* s = const_cast<Sample*>(m_samples.get_data());
    if (!count || t1 <= s[0].depth) {
        m_cursor = 0;
        return CoreBasicArray<Sample>();
    }
    const unsigned int last = count - 1;
    // Past the last sample its transmittance holds unchanged, so that one sample describes the
    // whole range.
    if (t0 >= s[last].depth) {
        m_cursor = last;
        return CoreBasicArray<Sample>(s + last, 1);
    }
    const unsigned int start = t0 <= s[0].depth ? 0 : find(t0);
    unsigned int end = last;
    if (!(t1 > s[last].depth)) {
        end = 0;
        while (end < last && s[end + 1].depth < t1) ++end;
    }
    m_cursor = end;
    return CoreBasicArray<Sample>(s + start, end - start + 1);
}

void CtxTransmittance::get_total(Color& out) const
{
    const unsigned int count = m_samples.get_count();
    out = count ? m_samples[count - 1].transmittance : Color(1.0f, 1.0f, 1.0f);
}

void CtxTransmittance::clear()
{
    m_extinctions.remove_all();
    m_opacities.remove_all();
    m_samples.remove_all();
    m_cursor = 0;
}

void CtxTransmittance::dump_samples() const
{
    CoreLogHandler& log = CoreLogHandler::s_main_log_handler;
    // Tested first so that no text is built when the log would drop it.
    if (!log.admits(CoreLogHandler::LEVEL_INFO)) return;
    for (unsigned int i = 0; i < m_samples.get_count(); ++i) {
        const Sample& s = m_samples[i];
        CoreString text("i=");
        text += i;
        text += " z=";
        text += s.depth;
        text += " a=(";
        text += s.extinction.x;
        text += ", ";
        text += s.extinction.y;
        text += ", ";
        text += s.extinction.z;
        text += ") t=(";
        text += s.transmittance.x;
        text += ", ";
        text += s.transmittance.y;
        text += ", ";
        text += s.transmittance.z;
        text += ")\n";
        log.log(CoreLogHandler::LEVEL_INFO, text);
    }
}
