/*
 * Checks the data passed along a path from one bounce to the next, and the record an integrator
 * hands back. Much of it is about memory layout: values are copied out at fixed byte offsets, or
 * raw bytes are copied in and read through named fields, so moving a field fails here. The rest is
 * about ownership and reset, above all of the named values, which can be absent, borrowed from the
 * caller or owned by the data.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "qd_pbr_core/ctx_pbr.h"
#include "qd_pbr_core/pbr_integrator_output.h"

namespace {

// Gives a byte view of an object so that offsets can be added in bytes.
const unsigned char* bytes_of(const void* p) { return static_cast<const unsigned char*>(p); }

TEST(CtxPbrSampling, SeedAndDimensionSitWhereTheCatcherReadsThem)
{
    unsigned int indices[2] = {7, 9};
    // After the indices and the scale come five numbers: the first is the seed, the last the
    // dimension.
    CtxPbrSampling sampling(CoreBasicArray<unsigned int>(indices, 2), 0.5, 11, 12, 13, 14, 15);
    uint32_t at_24 = 0, at_40 = 0;
    // Copying with memcpy reads the bytes without breaking aliasing or alignment rules. The seed
    // at 24 is followed by three more 4-byte values, which puts the dimension at 24 + 4 x 4 = 40.
    std::memcpy(&at_24, bytes_of(&sampling) + 24, 4);
    std::memcpy(&at_40, bytes_of(&sampling) + 40, 4);
    EXPECT_EQ(at_24, 11u);
    EXPECT_EQ(at_40, 15u);
    EXPECT_EQ(sampling.get_seed(), 11u);
    EXPECT_EQ(sampling.get_dimension(), 15u);
    EXPECT_EQ(sampling.get_value(2), 13u);
    // Index 4 is past the four values and gives 0, not the dimension 15 that is stored right
    // behind them.
    EXPECT_EQ(sampling.get_value(4), 0u);
    EXPECT_EQ(sampling.get_first_index(), 7u);
    EXPECT_EQ(sampling.get_scale(), 0.5);

    CtxPbrSampling copy;
    EXPECT_EQ(copy.get_first_index(), 0u);  // no index at all
    copy = sampling;
    EXPECT_EQ(copy.get_indices().get_count(), 2u);
    EXPECT_EQ(copy.get_indices()[1], 9u);
    EXPECT_EQ(copy.get_dimension(), 15u);

    // Reset keeps the number of indices and sets each to 0; the scale, the seed and the dimension
    // become 0 too.
    copy.reset();
    EXPECT_EQ(copy.get_indices().get_count(), 2u);
    EXPECT_EQ(copy.get_indices()[1], 0u);
    EXPECT_EQ(copy.get_seed(), 0u);
    EXPECT_EQ(copy.get_dimension(), 0u);
    EXPECT_EQ(copy.get_scale(), 0.0);
    EXPECT_EQ(sampling.get_indices()[1], 9u);  // the copy owns its indices
}

TEST(CtxPbrSamplingConstants, BasicIsOneSampleWithUnitMultipliers)
{
    const CtxPbrSamplingConstants& basic = CtxPbrSamplingConstants::get_basic();
    // Each call gives the same object, so its address can be kept and compared.
    EXPECT_EQ(&basic, &CtxPbrSamplingConstants::get_basic());
    EXPECT_EQ(basic.m_sample_count, 1u);
    for (const double& m : basic.m_multipliers) EXPECT_EQ(m, 1.0);
    uint32_t first = 0;
    std::memcpy(&first, &basic, 4);
    EXPECT_EQ(first, 1u);

    CtxPbrDepthConstants depths;
    depths.m_glossy_transmission_depth = 5;
    uint32_t fifth = 0;
    // Byte 16 is the fifth 4-byte field, 4 x 4 bytes from the start.
    std::memcpy(&fifth, bytes_of(&depths) + 16, 4);
    EXPECT_EQ(fifth, 5u);
}

TEST(PbrRecursionData, PathCountersAreSixHalvesLowFirst)
{
    PbrRecursionData data;
    for (unsigned int i = 0; i < 6; ++i) data.set_path_counter(i, 100 + i);
    // Counters share a 64-bit word in pairs, the even one in the low half: 0 and 1 hold 100 and
    // 101, so the word is 101 x 2^32 + 100.
    EXPECT_EQ(data.get_path_counter64(0), (uint64_t(101) << 32) | 100u);
    EXPECT_EQ(data.get_path_counter64(2), (uint64_t(105) << 32) | 104u);
    for (unsigned int i = 0; i < 6; ++i) EXPECT_EQ(data.get_path_counter(i), 100 + i);
    data.set_path_counter(6, 1);  // past the counters: nothing
    EXPECT_EQ(data.get_path_counter(6), 0u);

    PbrRecursionData child;
    child.copy_path(data);
    EXPECT_EQ(child.get_path_counter(5), 105u);
}

// What reset leaves, for each way the named values are attached.
TEST(PbrRecursionData, ResetByAttachmentTag)
{
    struct Case {
        PbrRecursionData::AttachmentTag tag;
        bool values_after;  // a table is still attached
    };
    for (const Case& c : {Case{PbrRecursionData::ATTACHMENT_NONE, false}, Case{PbrRecursionData::ATTACHMENT_REUSED, true},
                          Case{PbrRecursionData::ATTACHMENT_OWNED, false}}) {
        // Declared before the data so that a borrowed table is destroyed after the object pointing
        // at it.
        PbrNamedValues kept;
        PbrRecursionData data;
        if (c.tag == PbrRecursionData::ATTACHMENT_REUSED) data.attach_named_values(&kept);
        // Asking for the table when none is attached creates one that the data owns.
        if (c.tag == PbrRecursionData::ATTACHMENT_OWNED) data.get_or_create_named_values();
        ASSERT_EQ(data.get_attachment_tag(), c.tag);
        if (data.get_named_values()) {
            data.get_named_values()->set("hit_shadow_catcher", CoreVariant(3l));
            data.get_named_values()->set("other", CoreVariant(1));
            ASSERT_NE(data.find_named_value("hit_shadow_catcher"), nullptr);
            EXPECT_EQ(data.find_named_value("hit_shadow_catcher")->to_long_long(), 3);
        }
        // Each field gets a value other than its default, so that the checks after reset cannot
        // pass by accident.
        data.get_sampling().set_seed(9);
        data.set_path_counter(3, 4);
        data.set_weight(0.25f);
        data.set_min_roughness(0.5f);
        data.get_medium().m_ior = 1.33;
        data.get_medium().m_extinction = RUzuzVec3<float>(1.0f, 2.0f, 3.0f);

        data.reset();
        EXPECT_EQ(data.get_sampling().get_seed(), 0u) << c.tag;
        for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(data.get_path_counter64(i), 0u) << c.tag;
        // The weight goes back to 1, the neutral factor, while the other numbers go to 0.
        EXPECT_EQ(data.get_weight(), 1.0f) << c.tag;
        EXPECT_EQ(data.get_min_roughness(), 0.0f) << c.tag;
        EXPECT_EQ(data.get_medium().m_ior, 0.0) << c.tag;
        EXPECT_EQ(data.get_medium().m_extinction, RUzuzVec3<float>(0.0f, 0.0f, 0.0f)) << c.tag;
        EXPECT_EQ(data.find_named_value("hit_shadow_catcher"), nullptr) << c.tag;
        EXPECT_EQ(data.get_named_values() != nullptr, c.values_after) << c.tag;
        if (c.tag == PbrRecursionData::ATTACHMENT_REUSED) {
            // A borrowed table stays attached but is emptied, so the caller's own object loses its
            // entries too.
            EXPECT_EQ(data.get_named_values(), &kept);
            EXPECT_EQ(kept.get_count(), 0u);
            EXPECT_EQ(data.get_attachment_tag(), PbrRecursionData::ATTACHMENT_REUSED);
        } else {
            // An owned table is let go by reset, and the tag falls back to none, the same state as
            // a new object.
            EXPECT_EQ(data.get_attachment_tag(), PbrRecursionData::ATTACHMENT_NONE) << c.tag;
        }
    }
}

TEST(PbrRecursionData, OwnedValuesGoWithTheData)
{
    // Reattaching and destroying free what was owned (checked by ASan).
    auto data = std::make_unique<PbrRecursionData>();
    data->attach_owned_named_values(std::make_unique<PbrNamedValues>());
    data->get_named_values()->set("a", CoreVariant(1));
    // Attaching a second owned table replaces the first, so the value "a" is gone with it.
    data->attach_owned_named_values(std::make_unique<PbrNamedValues>());
    EXPECT_EQ(data->find_named_value("a"), nullptr);
    data->get_named_values()->set("b", CoreVariant(2));
    // This is the reset of the unique_ptr: it destroys the data while a table is still owned, and
    // does not call the data's own reset.
    data.reset();

    PbrRecursionData fresh;
    EXPECT_EQ(fresh.get_weight(), 1.0f);
    EXPECT_EQ(fresh.get_attachment_tag(), PbrRecursionData::ATTACHMENT_NONE);
    fresh.attach_named_values(nullptr);
    EXPECT_EQ(fresh.get_named_values(), nullptr);
}

// A record written byte by byte as the integrator lays it out, read back
// through the named fields.
TEST(PbrIntegratorOutput, NamedFieldsOverTheFixedLayout)
{
    // 444 bytes are 111 floats, each holding its own position, so the value read through a field
    // is its byte offset divided by 4.
    unsigned char raw[444];
    for (unsigned int i = 0; i < 111; ++i) {
        const float value = static_cast<float>(i);
        std::memcpy(raw + 4 * i, &value, 4);
    }
    PbrIntegratorOutput output;
    std::memcpy(static_cast<PbrIntegratorColors*>(&output), raw, sizeof(raw));
    EXPECT_EQ(output.m_color, RUzuzVec3<float>(0.0f, 1.0f, 2.0f));
    EXPECT_EQ(output.m_opacity.x, 3.0f);
    EXPECT_EQ(output.m_third.z, 8.0f);
    EXPECT_EQ(output.m_first_table[PBR_LOBE_SUBSURFACE].x, 9.0f);           // byte 36
    // This is triple 7 of the table: 9 + 3 x 7 + 2 = 32. The second table starts at float 39, so
    // six floats lie between them.
    EXPECT_EQ(output.m_first_table[PBR_LOBE_SPECULAR_TRANSMISSION].z, 32.0f);
    EXPECT_EQ(output.m_second_table[PBR_LOBE_SUBSURFACE].x, 39.0f);          // byte 156
    // Triple 2, second component: 63 + 3 x 2 + 1 = 70.
    EXPECT_EQ(output.m_unoccluded[PBR_LOBE_DIFFUSE_REFLECTION].y, 63.0f + 7.0f);  // byte 252 + 2 triples
    EXPECT_EQ(output.m_occluded[PBR_LOBE_SUBSURFACE].x, 87.0f);              // byte 348
    EXPECT_EQ(output.m_occluded[PBR_LOBE_SPECULAR_TRANSMISSION].z, 110.0f);  // bytes 440-443
    // The colours must sit at the very start of the output, so that one address serves for both.
    EXPECT_EQ(static_cast<const void*>(static_cast<PbrIntegratorColors*>(&output)), static_cast<const void*>(&output));
}

TEST(PbrIntegratorOutput, ScatterEventsAreReadWithinTheirCountAndStride)
{
    // The extra member makes the stride larger than an event, as for a producer that appends
    // fields of its own. Stepping by the size of an event would miss the second entry.
    struct Padded {
        PbrScatterEvent event;
        double extra;
    };
    Padded events[2];
    events[1].event.m_entry_index = 4;
    events[1].event.m_radiance = RUzuzVec3<float>(1.0f, 2.0f, 3.0f);
    PbrIntegratorOutput output;
    // Without a buffer the count is of no use, and the lookup gives null.
    EXPECT_EQ(output.get_scatter_event(0), nullptr);
    output.m_scatter_events = reinterpret_cast<const unsigned char*>(events);
    output.m_scatter_event_count = 2;
    output.m_scatter_event_stride = sizeof(Padded);
    ASSERT_NE(output.get_scatter_event(1), nullptr);
    EXPECT_EQ(output.get_scatter_event(1)->m_entry_index, 4u);
    EXPECT_EQ(output.get_scatter_event(1)->m_radiance.y, 2.0f);
    EXPECT_EQ(output.get_scatter_event(2), nullptr);
    output.m_scatter_event_stride = 4;  // smaller than an event
    // Index 0 is within the count, yet the lookup gives null, because entries 4 bytes apart would
    // overlap.
    EXPECT_EQ(output.get_scatter_event(0), nullptr);
}

} // namespace
