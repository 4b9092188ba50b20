// The shared configure formulas checked bit for bit against independent
// step-by-step computations, over ordinary, random and edge values: the
// opacity totals, the child configuration, the emission sum, the textured
// normal and its frame, the roughness pair, the rotation and the conductor
// tint mapping. A grouping or rounding change shows up in the last place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "qd_material_kit/material_config.h"
#include "qd_material_kit/material_lobe_setup.h"
#include "qd_pbr_core/pbr_material.h"

namespace {

// Weights, tints, opacities and emission are computed in float, directions and frames in double.
// The checks are on bits, so the oracles have to work in the same precision as the functions they
// check.
typedef RUzuzVec3<float> Color;
typedef RUzuzVec3<double> Vec;

// Bit equality, so that -0.0 differs from 0.0 and a NaN matches a NaN.
template <class T>
bool same(const T& a, const T& b)
{
    // The bytes alone would tell apart two NaNs that differ in sign or payload, hence the second
    // test.
    return std::memcmp(&a, &b, sizeof(T)) == 0 || (std::isnan(a) && std::isnan(b));
}

// Both arguments are evaluated again for the message, so they must have no side effects: a draw
// passed here would advance the engine twice. They must also have the same type, since same()
// deduces a single T.
#define EXPECT_SAME(a, b) EXPECT_TRUE(same(a, b)) << #a " = " << (a) << ", " #b " = " << (b)
#define EXPECT_SAME_VEC(a, b)                                                                                          \
    do {                                                                                                               \
        EXPECT_SAME((a).x, (b).x);                                                                                     \
        EXPECT_SAME((a).y, (b).y);                                                                                     \
        EXPECT_SAME((a).z, (b).z);                                                                                     \
    } while (0)

// Uniform in [lo, hi) from the engine's raw bits (the engine's output is fixed
// by the standard; the library's distributions are not).
struct Draw {
    // The seed is fixed and each test makes its own Draw, so a test's values don't depend on which
    // other tests ran before it.
    std::mt19937 engine{20270101u};
    // The engine gives 32 bits, which a double holds exactly. Scaling by 2^-32 maps 2^31 to 0.5
    // and the largest output to just under 1.
    double unit() { return std::ldexp(static_cast<double>(engine()), -32); }
    double in(const double& lo, const double& hi) { return lo + (hi - lo) * unit(); }
    // The explicit double arguments select the overload above; passing the floats on would call
    // this one again without end. Narrowing the result can round it up to hi itself.
    float in(const float& lo, const float& hi) { return static_cast<float>(in(double(lo), double(hi))); }
};

// Edge inputs: 1 - f_eps lies just below 1, and f_tiny is the smallest positive float, whose
// square underflows to 0.
const float f_nan = std::numeric_limits<float>::quiet_NaN();
const float f_eps = std::numeric_limits<float>::epsilon();
const float f_tiny = std::numeric_limits<float>::denorm_min();

// ---- Oracles, written from the rules alone --------------------------------------------------------

float oracle_clamp01(const float& v)
{
    if (v > 1.0f) return 1.0f;
    // -0.0 is not above 0, so it falls through and comes out as +0.0, a difference the bit
    // comparison sees.
    if (v > 0.0f) return v;
    return 0.0f; // below 0 (and no number) gives 0
}

// total[i] -= w o[i] t[i]; o[i] := clamp(new); total[i] += w o[i] t[i].
void oracle_set_opacity(const float& w, const float t[3], float own[3], float total[3], const float value[3])
{
    // For w = 0.5, t = 0.5, own = 1 and total = 1, setting 0.5 takes off 0.25, keeps 0.5 and adds
    // 0.125, which leaves a total of 0.875.
    for (int i = 0; i < 3; ++i) {
        float share = w * own[i];
        // Two steps fix the grouping as (w * own) * t; w * (own * t) can round differently in the
        // last place.
        share = share * t[i];
        // own[i] still holds the old opacity here. Overwriting it first would take off the new
        // share and leave the old one in the total.
        total[i] = total[i] - share;
        own[i] = oracle_clamp01(value[i]);
        share = w * own[i];
        share = share * t[i];
        total[i] = total[i] + share;
    }
}

double oracle_length(const double v[3])
{
    const double xx = v[0] * v[0];
    const double yy = v[1] * v[1];
    const double zz = v[2] * v[2];
    // The sum runs from left to right; another grouping could change the last bit of the length
    // and of everything divided by it.
    return std::sqrt((xx + yy) + zz);
}

// The output must not be one of the inputs, because out[0] is written before a[0] and b[0] are
// read for the other components. As a check on the sign, (0, 1, 0) x (0, 0, 1) = (1, 0, 0).
void oracle_cross(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void oracle_unit_or_zero(const double v[3], double out[3])
{
    // The length is taken once, before any output is written. The comparison is strict and also
    // fails for a NaN length, so both a length of exactly 1e-8 and a NaN give the zero vector.
    const double l = oracle_length(v);
    for (int i = 0; i < 3; ++i) out[i] = l > 1e-8 ? v[i] / l : 0.0;
}

// t := B x N, normalised when longer than 1e-8; else C when N . B > 0,
// else A, normalised (zero when not longer than 1e-8).
void oracle_frame(const double m[3][3], const double n[3], double tangent[3])
{
    // The axes are the columns of m, which is indexed by row and then column.
    const double a[3] = {m[0][0], m[1][0], m[2][0]};
    const double b[3] = {m[0][1], m[1][1], m[2][1]};
    const double c[3] = {m[0][2], m[1][2], m[2][2]};
    double t[3];
    oracle_cross(b, n, t);
    const double l = oracle_length(t);
    if (l > 1e-8) {
        for (int i = 0; i < 3; ++i) tangent[i] = t[i] / l;
        return;
    }
    // Reached only when the cross product is too short, as for a normal parallel to B or a zero
    // one. With B = (0, 1, 0), the normal (0, 1, 0) gives 1 and picks C, (0, -1, 0) gives -1 and
    // picks A, and a zero normal gives 0 and also picks A.
    const double nb = n[0] * b[0] + n[1] * b[1] + n[2] * b[2];
    oracle_unit_or_zero(nb > 0.0 ? c : a, tangent);
}

// n := w color + (1 - w) N with w the weight widened to double.
void oracle_blend(const float& weight, const double color[3], const double normal[3], double out[3])
{
    // Widened before the subtraction, so 1 - w is rounded in double and not in float. The weight
    // isn't clamped: 1.5 gives 1.5 * color - 0.5 * normal, and -0.0 leaves the normal's direction.
    const double w = weight;
    double n[3];
    for (int i = 0; i < 3; ++i) n[i] = w * color[i] + (1.0 - w) * normal[i];
    oracle_unit_or_zero(n, out);
}

// The two directional roughness values and their average; without anisotropy all three are equal.
struct OraclePair {
    float u, v, mean;
};

OraclePair oracle_roughness(const float& lum_roughness, const float& minimum, const float& a, const int32_t& mode)
{
    float alpha = lum_roughness * lum_roughness;
    // Written as a negated >= so that a NaN also becomes the minimum; alpha < minimum would let it
    // through. The limits to 0 and 1 come afterwards and so bound the minimum too.
    if (!(alpha >= minimum)) alpha = minimum;
    if (alpha < 0.0f) alpha = 0.0f;
    if (alpha > 1.0f) alpha = 1.0f;
    OraclePair p = {alpha, alpha, alpha};
    // With alpha = 0.25 and a = 0.5, v is 0.125, and mode 0 raises it to 0.625, for a mean of
    // 0.4375; in the other modes v stays 0.125 and the mean is 0.1875. Here -0.0 counts as zero,
    // while a NaN enters the branch and makes v and the mean NaN. v is not clamped.
    if (a != 0.0f) {
        p.v = (1.0f - a) * alpha;
        if (mode == 0) p.v = p.v + a;
        p.mean = (p.u + p.v) / 2.0f;
    }
    return p;
}

// Per channel, r in [0, 1).
void oracle_ior(const double& r, const double& g, double& n, double& k)
{
    // For r = 0.25 the index runs from n_max = 3 at g = 0 down to n_min = 0.6 at g = 1. With g =
    // 1, q = (2.56 * 0.25 - 0.16) / 0.75 = 0.64 and k = 0.8; with g = 0, q and k are 0. r must
    // stay below 1, or the divisors 1 - sr and 1 - r reach zero.
    const double n_min = (1.0 - r) / (1.0 + r);
    const double sr = std::sqrt(r);
    const double n_max = (1.0 + sr) / (1.0 - sr);
    n = g * n_min + (1.0 - g) * n_max;
    const double np = (n + 1.0) * (n + 1.0);
    const double nm = (n - 1.0) * (n - 1.0);
    const double q = (np * r - nm) / (1.0 - r);
    // A g outside [0, 1] can make q negative: r = 0.25 and g = 1.5 give n = -0.6 and q below 0.
    // Such a q counts as 0, which keeps the square root defined.
    k = std::sqrt(q > 0.0 ? q : 0.0);
}

void oracle_tints(const double& n, const double& k, double& r, double& g)
{
    // The opposite direction of oracle_ior: n = 0.6 and k = 0.8 give r = 0.8 / 3.2 = 0.25, then
    // n_max = 3, n_min = 0.6 and g = 1.
    const double kk = k * k;
    r = ((n - 1.0) * (n - 1.0) + kk) / ((n + 1.0) * (n + 1.0) + kk);
    const double sr = std::sqrt(r);
    const double n_max = (1.0 + sr) / (1.0 - sr);
    const double n_min = (1.0 - r) / (1.0 + r);
    const double q = (n_max - n) / (n_max - n_min);
    // The comparison also catches a NaN. For n = 1 and k = 0, r is 0 and n_max equals n_min, so q
    // is 0 / 0 and g becomes 0. There is no upper limit.
    g = q > 0.0 ? q : 0.0;
}

// ---- Comparisons -------------------------------------------------------------------------------

TEST(MaterialFormulas, OpacityTotalsFollowTheSetterOverSequencesOfValues)
{
    Draw draw;
    // Read below as a sliding window of three, so neighbouring edge values meet in one colour and
    // most of them pass through each channel in turn.
    std::vector<float> values = {0.0f, -0.0f, f_eps, f_tiny, 1.0f, 1.0f - f_eps, 1.5f, -0.25f, 3e38f, f_nan, 0.1f,
                                 0.3f};
    for (int i = 0; i < 40; ++i) values.push_back(draw.in(-0.5f, 1.5f));
    const float weights[] = {1.0f, 0.3f, 0.7f, 1e-3f, 0.0f};
    const float tints[][3] = {{1.0f, 1.0f, 1.0f}, {0.9f, 0.6f, 0.1f}, {0.0f, 0.5f, 2.0f}};
    for (const bool transmission : {false, true})
        for (const float& w : weights)
            for (const auto& tint : tints) {
                PbrMaterial material;
                material.clear();
                // Two configurations sharing the material, set alternately.
                PbrMaterialConfig configs[2];
                // The oracle starts from opacities of 1, the value it takes a new configuration to
                // have, while the total is read back from the cleared material.
                float own[2][3] = {{1, 1, 1}, {1, 1, 1}};
                const Color start = transmission ? material.get_transmission_opacity() : material.get_opacity();
                float total[3] = {start.x, start.y, start.z};
                for (int c = 0; c < 2; ++c) {
                    configs[c].m_material = &material;
                    // The weights are w and 1 - w, so for w = 1 or w = 0 one of the two
                    // configurations adds nothing.
                    configs[c].m_weight = c == 0 ? w : 1.0f - w;
                    configs[c].m_tint = Color(tint[0], tint[1], tint[2]);
                }
                for (size_t i = 0; i + 2 < values.size(); ++i) {
                    // Alternating keeps the shares of both configurations in the one total, so a
                    // setter that rebuilt the total from its own share would lose the other's.
                    const int c = static_cast<int>(i % 2);
                    const float value[3] = {values[i], values[i + 1], values[i + 2]};
                    const float t[3] = {tint[0], tint[1], tint[2]};
                    oracle_set_opacity(configs[c].m_weight, t, own[c], total, value);
                    const Color given(value[0], value[1], value[2]);
                    if (transmission) set_config_transmission_opacity(configs[c], given);
                    else set_config_opacity(configs[c], given);
                    const Color& kept = transmission ? configs[c].m_transmission_opacity : configs[c].m_opacity;
                    const Color& sum = transmission ? material.get_transmission_opacity() : material.get_opacity();
                    // Checked after each set. The oracle's total is never reset to the material's,
                    // so a rounding difference at any step shows up there and can carry into the
                    // later ones.
                    EXPECT_SAME_VEC(kept, Color(own[c][0], own[c][1], own[c][2]));
                    EXPECT_SAME_VEC(sum, Color(total[0], total[1], total[2]));
                }
            }
}

TEST(MaterialFormulas, ChildConfigurationAndEmissionFollowTheirProducts)
{
    Draw draw;
    for (int i = 0; i < 200; ++i) {
        // The first three rounds use the weights 1, -0.0 and epsilon, the rest random ones.
        const float w = i < 3 ? (i == 0 ? 1.0f : i == 1 ? -0.0f : f_eps) : draw.in(0.0f, 1.0f);
        const float factor = draw.in(0.0f, 1.0f);
        const float tint[3] = {draw.in(0.0f, 2.0f), draw.in(0.0f, 1.0f), i % 7 == 0 ? 0.0f : draw.in(0.0f, 1.0f)};
        const float tint_factor[3] = {draw.in(0.0f, 1.0f), draw.in(0.0f, 1.0f), draw.in(0.0f, 1.0f)};
        const float color[3] = {draw.in(0.0f, 10.0f), draw.in(0.0f, 1.0f), draw.in(0.0f, 1e-3f)};

        PbrMaterial material;
        material.clear();
        PbrMaterialConfig parent;
        parent.m_material = &material;
        parent.m_weight = w;
        parent.m_tint = Color(tint[0], tint[1], tint[2]);
        PbrMaterialConfig child;
        // Only the parent was given the material. The child's emission below has to reach the same
        // total, so this call must hand the material on as well as multiply weight and tint.
        make_child_config(parent, child, factor, Color(tint_factor[0], tint_factor[1], tint_factor[2]));
        const float child_weight = w * factor;
        const float child_tint[3] = {tint[0] * tint_factor[0], tint[1] * tint_factor[1], tint[2] * tint_factor[2]};
        EXPECT_SAME(child.m_weight, child_weight);
        EXPECT_SAME_VEC(child.m_tint, Color(child_tint[0], child_tint[1], child_tint[2]));

        // Emission: weight x colour first, then the tint, added to the total.
        const Color before = material.get_emission();
        // Runs on from the parent's round to the child's, so the second check covers the sum of
        // both shares.
        float expected[3] = {before.x, before.y, before.z};
        for (int c = 0; c < 2; ++c) {
            const PbrMaterialConfig& config = c == 0 ? parent : child;
            const float* t = c == 0 ? tint : child_tint;
            // The reference is const but parent and child are not, so casting the const away is
            // allowed.
            add_config_emission(const_cast<PbrMaterialConfig&>(config), Color(color[0], color[1], color[2]));
            for (int k = 0; k < 3; ++k) {
                float share = config.m_weight * color[k];
                share = share * t[k];
                expected[k] = expected[k] + share;
            }
            EXPECT_SAME_VEC(material.get_emission(), Color(expected[0], expected[1], expected[2]));
        }
    }
}

TEST(MaterialFormulas, TexturedNormalAndFrameFollowTheBlendAndTheFallbacks)
{
    Draw draw;
    struct Input {
        double m[3][3];
        double normal[3], color[3];
        float weight;
    };
    std::vector<Input> inputs;
    const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Taking the matrix by reference to a 3 x 3 array keeps both dimensions, so m[r][c] works and
    // a matrix of another shape doesn't compile.
    auto with = [&](const double (&m)[3][3], const Vec& normal, const Vec& color, const float& weight) {
        Input in;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) in.m[r][c] = m[r][c];
        in.normal[0] = normal.x, in.normal[1] = normal.y, in.normal[2] = normal.z;
        in.color[0] = color.x, in.color[1] = color.y, in.color[2] = color.z;
        in.weight = weight;
        inputs.push_back(in);
    };
    // The fallbacks: a normal along the second axis (either way), a zero blend,
    // a blend just above and just below 1e-8, a weight of -0.0 and above 1.
    with(identity, Vec(0, 1, 0), Vec(0, 1, 0), 1.0f);
    with(identity, Vec(0, -1, 0), Vec(0, -1, 0), 1.0f);
    // The halves cancel to a zero normal. The frame then has no cross product and no positive dot
    // product, and falls back to the first axis.
    with(identity, Vec(0, 0, 1), Vec(0, 0, -1), 0.5f);
    with(identity, Vec(0, 0, 0), Vec(0, 0, 2e-8), 1.0f);
    with(identity, Vec(0, 0, 0), Vec(0, 0, 1e-8), 1.0f);
    // The weight -0.0 makes 1 - w exactly 1, so the outcome is the old normal at unit length.
    with(identity, Vec(0.3, 0.2, 0.9), Vec(1, 0, 0), -0.0f);
    with(identity, Vec(0.3, 0.2, 0.9), Vec(1, 0, 0), 1.5f);
    const double degenerate[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    // With no axes at all, the cross product and the fallback are both zero, and so is the
    // tangent.
    with(degenerate, Vec(0, 0, 1), Vec(0, 1, 0), 0.25f);
    // The columns are (1e-9, 0, 0), (1, 0, 0) and (3, 0, 0). A normal along +x is parallel to the
    // second and takes the third, giving (1, 0, 0); one along -x takes the first, which is shorter
    // than 1e-8 and gives zero.
    const double tiny_axes[3][3] = {{1e-9, 1, 3}, {0, 0, 0}, {0, 0, 0}};
    with(tiny_axes, Vec(1, 0, 0), Vec(1, 0, 0), 1.0f);
    with(tiny_axes, Vec(-1, 0, 0), Vec(-1, 0, 0), 1.0f);
    for (int i = 0; i < 300; ++i) {
        double m[3][3];
        for (auto& row : m)
            for (double& v : row) v = draw.in(-2.0, 2.0);
        with(m, Vec(draw.in(-1.0, 1.0), draw.in(-1.0, 1.0), draw.in(-1.0, 1.0)),
             Vec(draw.in(-1.0, 1.0), draw.in(-1.0, 1.0), draw.in(-1.0, 1.0)), draw.in(0.0f, 1.0f));
    }
    for (const Input& in : inputs) {
        RUzuzMatrix4x4<double> world;
        // The 3 x 3 axes fill the upper left block; the last row and column stay those of the
        // identity.
        for (unsigned int r = 0; r < 4; ++r)
            for (unsigned int c = 0; c < 4; ++c) world(r, c) = r < 3 && c < 3 ? in.m[r][c] : (r == c ? 1.0 : 0.0);
        double n[3], t[3];
        oracle_blend(in.weight, in.color, in.normal, n);
        // The frame is built on the blended normal n, so the function must replace the normal
        // before it computes the tangent.
        oracle_frame(in.m, n, t);

        PbrMaterialConfig config;
        config.m_normal = Vec(in.normal[0], in.normal[1], in.normal[2]);
        // A marker that has to be overwritten, even when the right tangent is zero.
        config.m_tangent = Vec(7, 7, 7);
        apply_textured_normal(config, world, Vec(in.color[0], in.color[1], in.color[2]), in.weight);
        EXPECT_SAME_VEC(config.m_normal, Vec(n[0], n[1], n[2]));
        EXPECT_SAME_VEC(config.m_tangent, Vec(t[0], t[1], t[2]));

        // The frame alone, of the unblended normal.
        double t2[3];
        oracle_frame(in.m, in.normal, t2);
        // A separate configuration, so nothing left by the blend can stand in for a result. The
        // random normals here are not of unit length.
        PbrMaterialConfig framed;
        compute_tangent_frame(framed, world, Vec(in.normal[0], in.normal[1], in.normal[2]));
        EXPECT_SAME_VEC(framed.m_tangent, Vec(t2[0], t2[1], t2[2]));
    }
}

TEST(MaterialFormulas, RoughnessPairFollowsTheRule)
{
    Draw draw;
    // Covers both ends of the squaring: 1e20 overflows to infinity and ends at 1, f_tiny
    // underflows to 0, and -0.5 gives 0.25, just the second minimum.
    std::vector<float> roughness = {0.0f, -0.0f, f_eps, f_tiny, 1e-3f, 0.5f, 1.0f, 1.5f, -0.5f, 1e20f, f_nan};
    std::vector<float> anisotropy = {0.0f, -0.0f, f_eps, 0.5f, 1.0f, -0.5f, 2.0f, f_nan};
    const float minima[] = {0.0f, 0.25f, 1.0f};
    for (int i = 0; i < 30; ++i) roughness.push_back(draw.in(0.0f, 1.2f));
    for (int i = 0; i < 15; ++i) anisotropy.push_back(draw.in(-1.0f, 1.0f));
    for (const float& r : roughness)
        for (const float& a : anisotropy)
            for (const float& minimum : minima)
                for (const int32_t mode : {0, 1, 2}) {
                    // Mode 0 adds the anisotropy to v; modes 1 and 2 must give the same result as
                    // each other.
                    const OraclePair want = oracle_roughness(r, minimum, a, mode);
                    const MaterialRoughness got = compute_roughness_pair(compute_roughness_alpha(r, minimum), a, mode);
                    EXPECT_SAME(got.m_u, want.u) << r << " " << a << " " << minimum << " " << mode;
                    EXPECT_SAME(got.m_v, want.v) << r << " " << a << " " << minimum << " " << mode;
                    EXPECT_SAME(got.m_mean, want.mean) << r << " " << a << " " << minimum << " " << mode;
                    const float e = 1.0f / 1048576.0f; // 2^-20
                    // Strictly above the threshold, and one direction is enough. A NaN v doesn't
                    // count as glossy by itself.
                    EXPECT_EQ(got.is_glossy(), want.u > e || want.v > e);
                    // Decided by the two values and not by a: with alpha 0 in mode 1, v is 0
                    // whatever finite a is given, so the pair is isotropic. A NaN v is unequal to
                    // u and counts as anisotropic.
                    EXPECT_EQ(got.is_anisotropic(), !(want.u == want.v));
                }
}

TEST(MaterialFormulas, RotationAngleAndTurnFollowTheirPrecisions)
{
    Draw draw;
    // A whole turn is 2, and fmod keeps the sign of its first argument: 3.5 reduces to 1.5 and
    // -2.5 to -0.5.
    std::vector<double> rotations = {0.0, -0.0, 1e-8, 1.0, 2.0, -0.5, 3.5, -2.5, 1e10, -7.25};
    for (int i = 0; i < 100; ++i) rotations.push_back(draw.in(-4.0, 4.0));
    for (const double& rot : rotations) {
        EXPECT_SAME(compute_anisotropy_rotation_angle(rot), M_PI * std::fmod(rot, 2.0)) << rot;
        // The argument's type picks the overload. The float one reduces and multiplies in float,
        // which can differ in the last bit from the double result rounded to float.
        const float rf = static_cast<float>(rot);
        const float theta_f = std::fmod(rf, 2.0f) * 3.1415927f;
        EXPECT_SAME(compute_anisotropy_rotation_angle(rf), theta_f) << rot;

        const double d[3] = {draw.in(-1.0, 1.0), draw.in(-1.0, 1.0), draw.in(-1.0, 1.0)};
        const double n[3] = {draw.in(-1.0, 1.0), draw.in(-1.0, 1.0), draw.in(-1.0, 1.0)};
        const double theta = M_PI * std::fmod(rot, 2.0);
        double nd[3];
        // Normal first, then direction, which sets the sense of the turn: about (0, 0, 1), a
        // quarter turn takes (1, 0, 0) towards (0, 1, 0).
        oracle_cross(n, d, nd);
        const Vec got = rotate_about_normal(Vec(d[0], d[1], d[2]), Vec(n[0], n[1], n[2]), theta);
        Vec want;
        // There is no term along n, so this is a true rotation only for a unit n at right angles
        // to d. The random vectors are neither, and test the arithmetic alone.
        want.x = std::cos(theta) * d[0] + std::sin(theta) * nd[0];
        want.y = std::cos(theta) * d[1] + std::sin(theta) * nd[1];
        want.z = std::cos(theta) * d[2] + std::sin(theta) * nd[2];
        EXPECT_SAME_VEC(got, want);
    }
}

TEST(MaterialFormulas, ConductorMappingFollowsBothDirections)
{
    Draw draw;
    // All values stay below 1, as the mapping divides by 1 - r. The other list goes outside [0, 1]
    // on purpose, to reach the limit on k.
    std::vector<double> rs = {0.0, -0.0, 1e-300, 1e-16, 0.04, 0.5, 0.9, 0.998, 0.999};
    std::vector<double> gs = {0.0, -0.0, 1e-16, 0.5, 1.0, 0.999, 1.5, -0.5};
    for (int i = 0; i < 60; ++i) rs.push_back(draw.in(0.0, 0.999));
    for (int i = 0; i < 20; ++i) gs.push_back(draw.in(0.0, 1.0));
    for (size_t i = 0; i < rs.size(); ++i)
        for (size_t j = 0; j < gs.size(); ++j) {
            // The three channels carry different pairs.
            const double r[3] = {rs[i], rs[(i + 1) % rs.size()], rs[(i + 7) % rs.size()]};
            const double g[3] = {gs[j], gs[(j + 3) % gs.size()], gs[(j + 5) % gs.size()]};
            Vec n, k;
            complex_ior_from_conductor_tints(Vec(r[0], r[1], r[2]), Vec(g[0], g[1], g[2]), n, k);
            for (unsigned int c = 0; c < 3; ++c) {
                double on, ok;
                oracle_ior(r[c], g[c], on, ok);
                EXPECT_SAME(n[c], on) << r[c] << " " << g[c];
                EXPECT_SAME(k[c], ok) << r[c] << " " << g[c];
            }
        }
    // Includes the undefined quotients: n = 1 with k = 0 gives r = 0 and 0 / 0, and n = 0 with k =
    // 0 gives r = 1 and an infinite n_max. In both cases g must come out as 0.
    std::vector<double> ns = {0.0, 1.0, 1.5, 0.2, 2.9, 1e-3, 50.0};
    std::vector<double> ks = {0.0, -0.0, 1e-8, 1.0, 3.9, 10.0};
    for (int i = 0; i < 40; ++i) ns.push_back(draw.in(0.05, 4.0));
    for (int i = 0; i < 20; ++i) ks.push_back(draw.in(0.0, 8.0));
    for (size_t i = 0; i < ns.size(); ++i)
        for (size_t j = 0; j < ks.size(); ++j) {
            const double n[3] = {ns[i], ns[(i + 2) % ns.size()], ns[(i + 5) % ns.size()]};
            const double k[3] = {ks[j], ks[(j + 1) % ks.size()], ks[(j + 4) % ks.size()]};
            Vec r, g;
            conductor_tints_from_complex_ior(Vec(n[0], n[1], n[2]), Vec(k[0], k[1], k[2]), r, g);
            for (unsigned int c = 0; c < 3; ++c) {
                double orr, og;
                oracle_tints(n[c], k[c], orr, og);
                EXPECT_SAME(r[c], orr) << n[c] << " " << k[c];
                EXPECT_SAME(g[c], og) << n[c] << " " << k[c];
            }
        }
}

} // namespace
