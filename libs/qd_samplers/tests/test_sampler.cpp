/*
 * Checks the sample generators: the golden-ratio sequence in one dimension, and Halton, Hammersley
 * and stratified sets in two. A set is set up by init and then read whole, one sample at a time or
 * packet by packet, and the tests compare these routes with each other and with values worked out
 * by hand. The helpers all_samples and expect_packets_partition do this through the Sampler2d
 * base, so they serve more than one generator. The last test covers packet sizes of zero, which
 * leave a sampler empty and log a message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_random/g_random_mt.h"
#include "qd_samplers/sampler.h"

namespace {

typedef RUzuzVec2<double> V2;

std::vector<V2> all_samples(Sampler2d& sampler)
{
    std::vector<V2> out(sampler.get_sample_count());
    sampler.get_all_samples(out.data());
    return out;
}

// Every packet's samples lie in its bounds, and the packets together hold
// each sample of the set exactly once. (A Hammersley band of a fractional
// number of samples lets its first row start below the packet's y bound.)
void expect_packets_partition(Sampler2d& sampler, const bool& check_y = true)
{
    // Multisets make a sample that is handed out twice show up as a difference. The pairs are
    // compared as exact doubles, so the packet route has to compute a coordinate in the same way
    // as the whole-set route, and the sampler must return the same values on repeated reads.
    std::multiset<std::pair<double, double>> expected;
    for (const V2& s : all_samples(sampler)) expected.insert({s.x, s.y});
    std::multiset<std::pair<double, double>> got;
    // Room for the whole set, since one packet may hold all of it; the extra element keeps the
    // buffer from being empty.
    std::vector<V2> out(sampler.get_sample_count() + 1);
    for (unsigned int p = 0; p < sampler.get_packet_count(); ++p) {
        V2 lo, hi;
        const unsigned int n = sampler.get_packet_samples(p, out.data(), lo, hi);
        for (unsigned int i = 0; i < n; ++i) {
            // Both ends are inclusive, so a sample on a shared edge passes for either neighbour.
            // The multiset comparison is what shows that it was given to just one.
            EXPECT_GE(out[i].x, lo.x) << "packet " << p;
            EXPECT_LE(out[i].x, hi.x) << "packet " << p;
            if (check_y) {
                EXPECT_GE(out[i].y, lo.y) << "packet " << p;
                EXPECT_LE(out[i].y, hi.y) << "packet " << p;
            }
            got.insert({out[i].x, out[i].y});
        }
    }
    EXPECT_EQ(got, expected);
}

TEST(GoldenSampler1d, Sequence)
{
    GoldenSampler1d golden(0, 3);
    double all[3];
    golden.get_all_samples(all);
    // Multiples of the golden ratio's fraction, modulo 1: 2 * 0.618... = 1.236..., which leaves
    // 0.236...
    const double expected[] = {0.0, 0.618033988749894, 0.236067977499788};
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_NEAR(all[i], expected[i], 1e-15) << i;
        double one;
        golden.get_sample(i, one);
        // The single and the bulk route may differ by rounding, so they are compared with a
        // tolerance.
        EXPECT_NEAR(one, all[i], 1e-12) << i;
    }
    GoldenSampler1d seeded;
    seeded.init(5, 100);
    std::vector<double> values(100);
    seeded.get_all_samples(values.data());
    // The seed acts as the index of the first sample: 5 * 0.618... = 3.090..., so the sequence
    // starts near 0.090.
    EXPECT_EQ(values[0], std::fmod(5 * 0.618033988749894, 1.0));
    for (unsigned int i = 0; i < 100; ++i) {
        EXPECT_GE(values[i], 0.0);
        EXPECT_LT(values[i], 1.0);
        double one;
        seeded.get_sample(i, one);
        EXPECT_NEAR(one, values[i], 1e-12) << i;
    }
}

TEST(HaltonSampler2d, BasesTwoAndB)
{
    HaltonSampler2d halton;
    halton.init(0, 2, 2, 3);
    EXPECT_EQ(halton.get_sample_count(), 4u);
    EXPECT_EQ(halton.get_packet_count(), 1u);
    // Sample i mirrors the digits of i about the point, in base 2 for x and in base 3 for y. For i
    // = 3 that is binary 11, giving 0.75, and ternary 10, giving 0.01 in base 3, which is 1/9.
    const std::vector<V2> s = all_samples(halton);
    EXPECT_EQ(s[0], V2(0.0, 0.0));
    EXPECT_EQ(s[1], V2(0.5, 1.0 / 3.0));
    EXPECT_EQ(s[2].x, 0.25);
    EXPECT_NEAR(s[2].y, 2.0 / 3.0, 1e-16);
    EXPECT_EQ(s[3].x, 0.75);
    EXPECT_NEAR(s[3].y, 1.0 / 9.0, 1e-16);

    // The seed 10 offsets the index, so sample 2 of this set is number 12 of the sequence.
    halton.init(10, 4, 1, 5);
    V2 one;
    halton.get_sample(2, one);
    EXPECT_EQ(one.x, 0.1875);  // 12 = 0b1100
    EXPECT_NEAR(one.y, 2.0 / 5 + 2.0 / 25, 1e-16);  // 12 = 2 + 2 * 5
    std::vector<V2> packet(4);
    V2 lo, hi;
    EXPECT_EQ(halton.get_packet_samples(0, packet.data(), lo, hi), 4u);
    EXPECT_EQ(packet[2], one);
    // The set forms a single packet, so its bounds are the whole unit square.
    EXPECT_EQ(lo, V2(0.0, 0.0));
    EXPECT_EQ(hi, V2(1.0, 1.0));
}

TEST(HammersleySampler2d, WholeSetAndSeed)
{
    HammersleySampler2d h;
    h.init(0, 2, 2);
    const std::vector<V2> s = all_samples(h);
    // Sample i of n is the mirrored binary digits of i, paired with i / n: i = 1 of 4 gives (0.5,
    // 0.25).
    const V2 expected[] = {{0.0, 0.0}, {0.5, 0.25}, {0.25, 0.5}, {0.75, 0.75}};
    ASSERT_EQ(s.size(), 4u);
    for (unsigned int i = 0; i < 4; ++i) EXPECT_EQ(s[i], expected[i]) << i;

    // A seed shifts the first coordinates; set_seed keeps the second ones.
    h.init(0x12345, 4, 4);  // low 16 bits: 0x2345
    const std::vector<V2> before = all_samples(h);
    double v;
    h.get_sample_v(0, v);
    // A tolerance of 0 asks for the very same value from get_sample_v as from the whole set.
    EXPECT_NEAR(v, before[0].y, 0.0);
    h.set_seed(77);
    const std::vector<V2> after = all_samples(h);
    for (unsigned int i = 0; i < 16; ++i) {
        EXPECT_EQ(after[i].y, before[i].y) << i;
        double u;
        h.get_sample_u(i, u);
        EXPECT_EQ(after[i].x, u);
    }
    // Sample 1 must really move; without this check a set_seed that did nothing would pass the
    // loop above.
    EXPECT_NE(after[1].x, before[1].x);
}

TEST(HammersleySampler2d, Packets)
{
    HammersleySampler2d h;
    h.init(0, 8, 8, 4, 4);
    EXPECT_EQ(h.get_packet_count_x(), 2u);
    EXPECT_EQ(h.get_packet_count_y(), 2u);
    EXPECT_EQ(h.get_packet_count(), 4u);
    std::vector<V2> out(64);
    V2 lo, hi;
    // Packet 1 is the right half of the lower band. The lower band is samples 0 to 31, whose y = i
    // / 64 is below 0.5, and the odd ones among them have x of at least 0.5, so entry i is sample
    // 2 * i + 1 of the set.
    ASSERT_EQ(h.get_packet_samples(1, out.data(), lo, hi), 16u);
    HammersleySampler2d whole;
    whole.init(0, 8, 8);
    const std::vector<V2> set = all_samples(whole);
    for (unsigned int i = 0; i < 16; ++i) EXPECT_EQ(out[i], set[2 * i + 1]) << i;
    EXPECT_EQ(lo, V2(0.5, 0.0));
    EXPECT_EQ(hi, V2(1.0, 0.5));
    expect_packets_partition(h);

    const struct {
        unsigned int seed, cx, cy, mx, my;
    } cases[] = {{0, 8, 8, 4, 4}, {9, 16, 4, 3, 8}, {1234, 32, 32, 5, 2}, {0xFFFF, 7, 9, 2, 2}, {3, 1, 1, 1, 1}};
    for (const auto& c : cases) {
        h.init(c.seed, c.cx, c.cy, c.mx, c.my);
        SCOPED_TRACE(c.seed);
        // The y bounds are exact only when the samples divide evenly among the bands. For
        // instance, 63 samples in 2 bands would make 31.5 each, and the row on the border would
        // start below its band.
        expect_packets_partition(h, (c.cx * c.cy) % h.get_packet_count_y() == 0);
    }
    GRandomMt random;
    random.seed(4);
    // The copy has to be taken before init, which draws its seed from random. Drawing one number
    // from the copy then gives the same seed.
    GRandomMt copy = random;
    h.init(random, 16, 16, 4, 4);
    HammersleySampler2d same;
    same.init(copy.genrand_int32(), 16, 16, 4, 4);
    EXPECT_EQ(all_samples(h), all_samples(same));
}

// The subsets of one set are disjoint and together are the whole set.
TEST(HammersleySampler2d, SubsetsCoverTheSet)
{
    // Subset counts that are not powers of two matter here, because the x coordinate is built from
    // binary digits.
    for (const unsigned int subsets : {1u, 2u, 3u, 4u, 5u, 6u, 8u}) {
        for (const unsigned int count : {1u, 3u, 4u, 7u, 16u}) {
            HammersleySampler2d whole;
            // The whole set has the same seed and subsets * count samples. The union is compared
            // exactly, so a subset must give the coordinates of the large set, not those of a
            // small set of its own.
            whole.init(321, subsets * count, 1);
            std::multiset<std::pair<double, double>> expected;
            for (const V2& s : all_samples(whole)) expected.insert({s.x, s.y});
            std::multiset<std::pair<double, double>> got;
            for (unsigned int index = 0; index < subsets; ++index) {
                HammersleySampler2d sub;
                sub.init_sub(321, subsets, index, count);
                ASSERT_EQ(sub.get_sample_count(), count);
                std::vector<V2> packet(count);
                V2 lo, hi;
                ASSERT_EQ(sub.get_packet_samples(0, packet.data(), lo, hi), count);
                for (const V2& s : packet) got.insert({s.x, s.y});
            }
            EXPECT_EQ(got, expected) << subsets << " subsets of " << count;
        }
    }
}

TEST(StratifiedSampler2d, JitterAndDrawOrder)
{
    GRandomMt random;
    StratifiedSampler2d s;
    // With both jitters at 0 the samples are the cell centres. The 4 by 3 grid in packets of 2 by
    // 2 gives 2 by 2 packets, the upper two being only one row high.
    s.init(random, 4, 3, 2, 2, 0.0, 0.0);
    EXPECT_EQ(s.get_sample_count(), 12u);
    EXPECT_EQ(s.get_packet_count(), 4u);
    const std::vector<V2> centres = all_samples(s);
    for (unsigned int j = 0; j < 3; ++j)
        for (unsigned int i = 0; i < 4; ++i) {
            EXPECT_DOUBLE_EQ(centres[j * 4 + i].x, (i + 0.5) / 4) << i << " " << j;
            EXPECT_DOUBLE_EQ(centres[j * 4 + i].y, (j + 0.5) / 3) << i << " " << j;
        }

    // Full jitter: one sample per cell, drawn x then y.
    random.seed(99);
    GRandomMt reference;
    // Both generators start from the same state, and the first sample must use the first draw, so
    // init itself may not draw any numbers.
    reference.seed(99);
    s.init(random, 5, 7, 2, 3, 1.0, 1.0);
    const std::vector<V2> jittered = all_samples(s);
    const double c = 2.3283064370807974e-10;
    for (unsigned int k = 0; k < 35; ++k) {
        const unsigned int i = k % 5, j = k / 5;
        // Separate declarators fix the order of the two draws, x before y. As arguments of one
        // call their order would be unspecified.
        const double r1 = reference.genrand_int32(), r2 = reference.genrand_int32();
        // Written out term by term, with the jitter of 1.0 and the offset of 0.0, because the
        // comparison is exact and another grouping could round differently.
        EXPECT_EQ(jittered[k].x, (r1 * 1.0 * c + i + 0.0) * (1.0 / 5));
        EXPECT_EQ(jittered[k].y, (r2 * 1.0 * c + j + 0.0) * (1.0 / 7));
        // The sample must stay in its own cell; the minimum covers a coordinate that reaches 1.0.
        EXPECT_EQ(std::min(4u, static_cast<unsigned int>(jittered[k].x * 5)), i);
        EXPECT_EQ(std::min(6u, static_cast<unsigned int>(jittered[k].y * 7)), j);
    }
    V2 one;
    // Sample 7 belongs to column 7 % 5 = 2 and row 7 / 5 = 1. Only its cell is checked, not its
    // value, as the result depends on the generator's state.
    s.get_sample(7, one);
    EXPECT_GE(one.x, 2.0 / 5);
    EXPECT_LE(one.x, 3.0 / 5);
    EXPECT_GE(one.y, 1.0 / 7);
    EXPECT_LE(one.y, 2.0 / 7);

    // Packets of a jitter-free grid partition it (the draws do not matter then).
    for (const auto& size : {std::pair<unsigned, unsigned>{2, 3}, {5, 7}, {1, 1}, {3, 10}}) {
        s.init(random, 5, 7, size.first, size.second, 0.0, 0.0);
        expect_packets_partition(s);
    }
}

TEST(Sampler2d, ZeroPacketSizesAreRefused)
{
    // Has to exist before the init calls whose messages it collects.
    CoreLogCapture capture(2);
    GRandomMt random;
    StratifiedSampler2d s;
    s.init(random, 4, 4, 0, 2, 1.0, 1.0);
    EXPECT_EQ(s.get_sample_count(), 0u);
    EXPECT_EQ(s.get_packet_count(), 0u);
    // Samples are never negative, so -1 marks an entry that nothing has written to.
    V2 out[4] = {V2(-1.0, -1.0), V2(-1.0, -1.0), V2(-1.0, -1.0), V2(-1.0, -1.0)};
    V2 lo, hi;
    EXPECT_EQ(s.get_packet_samples(0, out, lo, hi), 0u);
    s.get_all_samples(out);

    HammersleySampler2d h;
    h.init(0, 4, 4, 2, 0);
    EXPECT_EQ(h.get_sample_count(), 0u);
    EXPECT_EQ(h.get_packet_samples(0, out, lo, hi), 0u);
    h.get_all_samples(out);
    EXPECT_EQ(out[0], V2(-1.0, -1.0));

    // The messages are compared in order and in full, including the newline and the different
    // names that the two classes give to the sizes.
    EXPECT_EQ(capture.get_texts(2), (std::vector<CoreString>{
                                        "StratifiedSampler2d.init: packet size is zero: x=0 y=2\n",
                                        "HammersleySampler2d.init: packet size is zero: width=2 height=0\n",
                                    }));
}

}  // namespace
