/*
 * Exercises a set of sample times that is either evenly spaced or a plain list, through
 * construction, look-up, serialisation and class registration. A nonzero spacing is what marks a
 * sampling as uniform, and the tests follow that state through copies, offsets, re-initialisation
 * and records read from bytes. Look-ups turn a time into a span index and a fraction and must stay
 * in range even for odd spacings. Failed reads must leave the target empty, which one shared
 * helper verifies.
 */
#include "qd_math/ruzuz_time_sampling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Copying into a vector lets one EXPECT_EQ compare the length and the exact values together and
// print both lists on failure.
std::vector<double> samples_of(const RUzuzTimeSampling& t) {
    return std::vector<double>(t.get_samples().begin(), t.get_samples().end());
}

// The empty state has a null data pointer as well as a zero count, so stale storage left behind by
// clear() or a failed read would be caught.
void expect_empty(const RUzuzTimeSampling& t) {
    EXPECT_EQ(t.get_sample_count(), 0u);
    EXPECT_EQ(t.get_samples().get_data(), nullptr);
    EXPECT_EQ(t.get_sample_spacing(), 0.0);
    EXPECT_EQ(t.get_sample_frequency(), 0.0);
    EXPECT_FALSE(t.is_uniform());
}

} // namespace

TEST(RUzuzTimeSampling, Construction) {
    // The spacing is (1 - 0) / (3 - 1) = 0.5 and the frequency its reciprocal, 2.
    const RUzuzTimeSampling u(3, 0.0, 1.0);
    EXPECT_EQ(samples_of(u), (std::vector<double>{0.0, 0.5, 1.0}));
    EXPECT_TRUE(u.is_uniform());
    EXPECT_EQ(u.get_sample_spacing(), 0.5);
    EXPECT_EQ(u.get_sample_frequency(), 2.0);
    EXPECT_EQ(u.get_start_time(), 0.0);
    EXPECT_EQ(u.get_end_time(), 1.0);
    EXPECT_EQ(u.get_sample_time(1), 0.5);

    // A running sum: the last sample is not forced onto the end.
    const RUzuzTimeSampling tenth(11, 0.0, 1.0);
    // Ten additions of 0.1 give 0.9999999999999999 and not 1, so the expected end has to be
    // accumulated in the same way.
    double sum = 0.0;
    for (int i = 0; i < 10; ++i) sum += 0.1;
    EXPECT_EQ(tenth.get_end_time(), sum);

    struct Degenerate {
        unsigned int count;
        double start, end;
    };
    // Equal ends, reversed ends, a single sample and a span of 1e-9 have no usable spacing. The
    // sampling still holds the requested count, with the start time repeated, and its frequency is
    // 0 rather than a division by zero.
    for (const Degenerate& d : {Degenerate{4, 1.0, 1.0}, Degenerate{4, 2.0, 1.0}, Degenerate{1, 0.0, 1.0},
                                Degenerate{3, 1.0, 1.0 + 1e-9}}) {
        const RUzuzTimeSampling t(d.count, d.start, d.end);
        EXPECT_FALSE(t.is_uniform());
        EXPECT_EQ(t.get_sample_frequency(), 0.0);
        EXPECT_EQ(samples_of(t), std::vector<double>(d.count, d.start));
    }
    const RUzuzTimeSampling none(0, 0.0, 1.0);
    expect_empty(none);
    expect_empty(RUzuzTimeSampling());

    const RUzuzTimeSampling one(2.5);
    EXPECT_EQ(samples_of(one), (std::vector<double>{2.5}));
    EXPECT_FALSE(one.is_uniform());

    double times[3] = {0.0, 0.5, 1.0};
    // Built from exactly the times of u, so only the way of construction decides whether the
    // sampling is uniform.
    const RUzuzTimeSampling listed(CoreBasicArray<double>(times, 3));
    EXPECT_EQ(samples_of(listed), samples_of(u));
    EXPECT_FALSE(listed.is_uniform()) << "evenly spaced times are still a list";

    // The offset moves the times but leaves spacing and frequency alone. These times are exact in
    // binary, so equality is a fair test.
    RUzuzTimeSampling shifted(u, 1.5);
    EXPECT_EQ(samples_of(shifted), (std::vector<double>{1.5, 2.0, 2.5}));
    EXPECT_TRUE(shifted.is_uniform());
    EXPECT_EQ(shifted.get_sample_spacing(), 0.5);
    shifted.apply_offset(1.5);
    EXPECT_EQ(samples_of(shifted), (std::vector<double>{3.0, 3.5, 4.0}));
    EXPECT_EQ(shifted.get_sample_frequency(), 2.0);
    // Source and target are the same object, so the copy must not clear its own samples before
    // reading them.
    shifted.copy_from(shifted, -3.0);
    EXPECT_EQ(samples_of(shifted), (std::vector<double>{0.0, 0.5, 1.0}));

    RUzuzTimeSampling copy;
    copy = u;
    EXPECT_EQ(samples_of(copy), samples_of(u));
    EXPECT_TRUE(copy.is_uniform());
    // init() replaces both the samples and the spacing; a leftover 0.5 would make this single time
    // look uniform.
    copy.init(7.0);
    EXPECT_EQ(samples_of(copy), (std::vector<double>{7.0}));
    EXPECT_FALSE(copy.is_uniform());
    copy.clear();
    expect_empty(copy);
}

TEST(RUzuzTimeSampling, Lookups) {
    double times[3] = {0.0, 0.5, 1.0};
    const RUzuzTimeSampling uniform(3, 0.0, 1.0);
    const RUzuzTimeSampling listed(CoreBasicArray<double>(times, 3));
    struct Case {
        double time;
        unsigned int floor, ceil, nearest, index;
        double fraction;
    };
    // The floor stops at the last span, so times from 1.0 upwards give floor 1, ceiling 2 and
    // fraction 1. The ceiling is the floor plus one even when a sample is hit exactly. For 0.2 the
    // fraction is 0.2 / 0.5 = 0.4 and the nearest sample is 0; a tie such as 0.25 goes to the
    // later sample. Times before the start clamp to span 0 with fraction 0.
    const Case cases[] = {
        {0.5, 1, 2, 1, 1, 0.0},  {0.25, 0, 1, 1, 0, 0.5}, {0.2, 0, 1, 0, 0, 0.4},  {0.0, 0, 1, 0, 0, 0.0},
        {-3.0, 0, 1, 0, 0, 0.0}, {1.0, 1, 2, 2, 1, 1.0},  {7.0, 1, 2, 2, 1, 1.0},  {0.75, 1, 2, 2, 1, 0.5},
        {0.9, 1, 2, 2, 1, 0.8},
    };
    // Both objects hold the same times but may find the span differently, by spacing or by search,
    // and must agree on the whole table.
    for (const RUzuzTimeSampling* t : {&uniform, &listed}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (t->is_uniform() ? "uniform " : "listed ") << c.time);
            EXPECT_EQ(t->get_floor_sample(c.time), c.floor);
            EXPECT_EQ(t->get_ceil_sample(c.time), c.ceil);
            EXPECT_EQ(t->get_nearest_sample(c.time), c.nearest);
            unsigned int index = 99;
            double fraction = -1;
            t->get_span(c.time, index, fraction);
            EXPECT_EQ(index, c.index);
            EXPECT_NEAR(fraction, c.fraction, 1e-15);
        }
    }

    // Uneven list: the search finds the span.
    double uneven[4] = {0.0, 0.1, 0.7, 1.0};
    const RUzuzTimeSampling u(CoreBasicArray<double>(uneven, 4));
    unsigned int index;
    double fraction;
    u.get_span(0.4, index, fraction);
    EXPECT_EQ(index, 1u);
    EXPECT_NEAR(fraction, 0.5, 1e-15);

    // Fewer than two samples.
    const RUzuzTimeSampling one(3.0), none;
    // With no span to choose from, the look-ups return index 0 and fraction 0, for an empty
    // sampling too. The caller still has to check the count before using that index.
    for (const RUzuzTimeSampling* t : {&one, &none}) {
        EXPECT_EQ(t->get_floor_sample(5.0), 0u);
        EXPECT_EQ(t->get_ceil_sample(5.0), 0u);
        EXPECT_EQ(t->get_nearest_sample(5.0), 0u);
        index = 99;
        fraction = -1.0;
        t->get_span(5.0, index, fraction);
        EXPECT_EQ(index, 0u);
        EXPECT_EQ(fraction, 0.0);
    }

    // Repeated samples give an empty span, not a 0/0 fraction.
    const RUzuzTimeSampling flat(4, 1.0, 1.0);
    // A time at the last sample selects the last span, from 2 to 3, with fraction 1, although the
    // four samples are equal.
    flat.get_span(1.0, index, fraction);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(fraction, 1.0);
}

TEST(RUzuzTimeSampling, SerialRoundTrip) {
    const RUzuzTimeSampling u(3, 0.0, 1.0);
    // Four bytes of version, eight of spacing, four of count and 3 * 8 of samples make 40.
    EXPECT_EQ(u.get_serial_size(), 40u);
    // Larger than the record, so the final position shows what the record used rather than where
    // the buffer ends.
    std::vector<unsigned char> buffer(64, 0xAB);
    CoreSerial out(buffer.data(), buffer.size());
    ASSERT_TRUE(u.serialize(out));
    EXPECT_EQ(out.get_position(), 40u);

    // The record's bytes.
    uint32_t version, count;
    double spacing, s2;
    // The spacing starts at offset 4, which is not aligned for a double, so the fields are read
    // with memcpy instead of through a cast pointer.
    std::memcpy(&version, buffer.data(), 4);
    std::memcpy(&spacing, buffer.data() + 4, 8);
    std::memcpy(&count, buffer.data() + 12, 4);
    std::memcpy(&s2, buffer.data() + 32, 8);
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(spacing, 0.5);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(s2, 1.0);

    RUzuzTimeSampling back(9.0);
    CoreSerial in(buffer.data(), buffer.size());
    ASSERT_TRUE(back.deserialize(in));
    EXPECT_EQ(in.get_position(), 40u);
    EXPECT_EQ(samples_of(back), samples_of(u));
    EXPECT_TRUE(back.is_uniform());
    EXPECT_EQ(back.get_sample_frequency(), 2.0);

    // A list keeps spacing 0; an empty sampling round-trips to no samples.
    double times[2] = {0.25, 4.0};
    const RUzuzTimeSampling listed(CoreBasicArray<double>(times, 2));
    CoreSerial out2(buffer.data(), buffer.size());
    ASSERT_TRUE(listed.serialize(out2));
    CoreSerial in2(buffer.data(), buffer.size());
    ASSERT_TRUE(back.deserialize(in2));
    EXPECT_EQ(samples_of(back), (std::vector<double>{0.25, 4.0}));
    EXPECT_FALSE(back.is_uniform());
    CoreSerial out3(buffer.data(), buffer.size());
    ASSERT_TRUE(RUzuzTimeSampling().serialize(out3));
    // Without samples only the 4 + 8 + 4 bytes ahead of them are written.
    EXPECT_EQ(out3.get_position(), 16u);
    CoreSerial in3(buffer.data(), buffer.size());
    ASSERT_TRUE(back.deserialize(in3));
    expect_empty(back);
}

TEST(RUzuzTimeSampling, SerialFailures) {
    const RUzuzTimeSampling u(3, 0.0, 1.0);
    std::vector<unsigned char> record(40);
    CoreSerial out(record.data(), record.size());
    ASSERT_TRUE(u.serialize(out));

    // Writing into buffers that end early: false, position past what fit.
    struct Short {
        size_t size, position;
    };
    // A field is written whole or not at all. With 15 bytes the version and spacing fit but the
    // count does not, so the position stops at 12; with 39 the third sample fails and it stops at
    // 32.
    for (const Short& s : {Short{3, 0}, Short{4, 4}, Short{15, 12}, Short{16, 16}, Short{39, 32}}) {
        std::vector<unsigned char> small(s.size);
        CoreSerial serial(small.data(), small.size());
        EXPECT_FALSE(u.serialize(serial)) << s.size;
        EXPECT_EQ(serial.get_position(), s.position) << s.size;
    }

    // Reading: every truncation fails and empties the target.
    for (size_t size = 0; size < record.size(); ++size) {
        RUzuzTimeSampling target(5, 0.0, 2.0);
        CoreSerial in(record.data(), size);
        EXPECT_FALSE(target.deserialize(in)) << size;
        expect_empty(target);
    }

    // Version 2.
    std::vector<unsigned char> v2 = record;
    // The version's low byte comes first on a little-endian machine, so this turns 1 into 2.
    v2[0] = 2;
    RUzuzTimeSampling target(5, 0.0, 2.0);
    CoreSerial in(v2.data(), v2.size());
    EXPECT_FALSE(target.deserialize(in));
    expect_empty(target);

    // A count far beyond the bytes present fails before anything is allocated.
    std::vector<unsigned char> huge = record;
    // This count would need about 32 GiB of samples while only 24 bytes follow, so it has to be
    // checked against the remaining input first.
    const uint32_t big = 0xFFFFFFFFu;
    std::memcpy(huge.data() + 12, &big, 4);
    RUzuzTimeSampling t2(2.0);
    CoreSerial in2(huge.data(), huge.size());
    EXPECT_FALSE(t2.deserialize(in2));
    expect_empty(t2);
    EXPECT_EQ(in2.get_position(), 16u) << "the position stays past what was read";
}

TEST(RUzuzTimeSampling, RecordWithInconsistentSpacing) {
    // A record may pair any spacing with its samples; look-ups stay in range.
    double times[3] = {0.0, 0.5, 1.0};
    const RUzuzTimeSampling listed(CoreBasicArray<double>(times, 3));
    std::vector<unsigned char> record(40);
    CoreSerial out(record.data(), record.size());
    ASSERT_TRUE(listed.serialize(out));
    // Dividing by 1e-320 overflows to infinity, -2 gives indices of the wrong sign and 1e300
    // collapses them to 0. Converting an out-of-range double to an unsigned integer is undefined
    // in C++, so the index has to be limited before the cast.
    for (double spacing : {1e-320, -2.0, 1e300}) {
        std::memcpy(record.data() + 4, &spacing, 8);
        RUzuzTimeSampling t;
        CoreSerial in(record.data(), record.size());
        ASSERT_TRUE(t.deserialize(in));
        // The nonzero spacing alone makes the sampling uniform; it is not compared with the sample
        // times.
        EXPECT_TRUE(t.is_uniform());
        for (double time : {-1.0, 0.25, 0.75, 2.0}) {
            unsigned int index = 99;
            double fraction;
            t.get_span(time, index, fraction);
            // Three samples have two spans, so 1 is the highest valid index and index + 1 can
            // still be read.
            EXPECT_LE(index, 1u) << spacing << " " << time;
            EXPECT_LE(t.get_nearest_sample(time), 2u);
        }
    }
}

TEST(RUzuzTimeSampling, RegistrationAndMemory) {
    EXPECT_EQ(RUzuzTimeSampling::class_info().get_name(), CoreString("RUzuzTimeSampling"));
    EXPECT_EQ(RUzuzTimeSampling::class_info().get_base(), &CoreBaseType::class_info());
    RUzuzTimeSampling::class_info().destroy(new RUzuzTimeSampling(4, 0.0, 1.0));
    // The flag tells destroy() that the pointer came from new[]; array and single deletion must
    // not be mixed.
    RUzuzTimeSampling::class_info().destroy(new RUzuzTimeSampling[2], true);
    EXPECT_EQ(RUzuzTimeSampling().get_memory_size(), 32u);
    // The last 24 bytes are the three samples of 8 bytes.
    EXPECT_EQ(RUzuzTimeSampling(3, 0.0, 1.0).get_memory_size(), 32u + 12u + 24u);
}
