/*
 * Checks the plain records used in shading: that a new one starts at zero, that clear() brings a
 * used one back there, and that links with nothing attached point at shared sentinel objects
 * instead of null. The material tests write through get_color() and read every colour back with
 * one helper. Each test makes its own records, and the sentinels are only read, so the tests do
 * not depend on their order. Rules about construction and layout are static_asserts, so breaking
 * one stops the build.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "qd_modules/ctx_eval.h"
#include "qd_modules/material_output.h"
#include "qd_modules/module_displacement.h"
#include "qd_modules/module_material.h"
#include "qd_modules/module_types.h"
#include "qd_modules/scene_object_shading.h"
#include "qd_modules/texture_output.h"
#include "qd_modules/volume_properties.h"

namespace {

static_assert(std::is_default_constructible_v<CtxEval>);
static_assert(std::is_copy_constructible_v<CtxEval>);

void expect_all_zero(const MaterialOutput& output)
{
    for (unsigned int i = 0; i < MaterialOutput::s_color_count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(output.get_color(i).x, 0.0f);
        EXPECT_EQ(output.get_color(i).y, 0.0f);
        EXPECT_EQ(output.get_color(i).z, 0.0f);
    }
}

TEST(MaterialOutput, MadeOverDirtyMemoryHoldsTwentyFiveZeroColours)
{
    EXPECT_EQ(MaterialOutput::s_color_count, 25u);
    alignas(MaterialOutput) unsigned char storage[sizeof(MaterialOutput)];
    // Filling the memory with a nonzero pattern first means that zeros found later come from the
    // constructor, not from memory that happened to be clean.
    std::memset(storage, 0xA5, sizeof(storage));
    MaterialOutput* output = new (storage) MaterialOutput;
    expect_all_zero(*output);
    // Placement new has no matching delete, so the destructor is called by hand; the storage
    // itself is a local array.
    output->~MaterialOutput();
}

TEST(MaterialOutput, ClearZeroesEveryColourWrittenBefore)
{
    MaterialOutput output;
    // Every component gets a nonzero value, so a colour that clear() skips shows up. The x of
    // colour i is i + 1, which makes the last one, 24, hold 25.
    for (unsigned int i = 0; i < MaterialOutput::s_color_count; ++i)
        output.get_color(i) = RUzuzVec3<float>(float(i) + 1.0f, -2.0f, 0.5f);
    EXPECT_EQ(output.get_color(24).x, 25.0f);
    output.clear();
    expect_all_zero(output);
}

TEST(ModuleRecords, TheEmptySentinelsAreDistinctAndNotNull)
{
    const void* sentinels[] = {ShadingGroupLinks::material_empty, ShadingGroupLinks::clip_map_empty,
                               ShadingGroupLinks::displacement_empty, ShadingGroupLinks::shading_variables_empty};
    for (unsigned int i = 0; i < 4; ++i) {
        EXPECT_NE(sentinels[i], nullptr) << i;
        // Starting j below i compares each pair once, six pairs for four sentinels. They must
        // differ, as an address is what tells one from another.
        for (unsigned int j = 0; j < i; ++j) EXPECT_NE(sentinels[i], sentinels[j]) << i << " " << j;
    }
    // A new record has nothing linked; the sentinels read as nothing.
    const ShadingGroupLinks links;
    EXPECT_EQ(links.material, ShadingGroupLinks::material_empty);
    EXPECT_EQ(links.clip_map, ShadingGroupLinks::clip_map_empty);
    EXPECT_EQ(links.displacement, ShadingGroupLinks::displacement_empty);
    EXPECT_EQ(links.shading_variables, ShadingGroupLinks::shading_variables_empty);
    EXPECT_EQ(links.flags, 0u);
    // Since the sentinels are real objects, code can follow a link without a null check and simply
    // finds no predicate, no displacement and no ray types.
    EXPECT_EQ(ShadingGroupLinks::clip_map_empty->predicate, nullptr);
    EXPECT_TRUE(ShadingGroupLinks::displacement_empty->is_off());
    EXPECT_EQ(ShadingGroupLinks::material_empty->get_ray_type_mask(), 0u);
}

TEST(ModuleRecords, TheOutputRecordsStartAndClearToZero)
{
    MaterialOutput output;
    EXPECT_FALSE(output.get_flag());
    output.set_flag(true);
    output.get_color() = RUzuzVec3<float>(1.0f);
    EXPECT_EQ(output.get_color(1).y, 1.0f);  // the material's colour is the second triple
    output.clear();
    EXPECT_FALSE(output.get_flag());
    EXPECT_EQ(output.get_color().x, 0.0f);

    const TextureOutput texture;
    EXPECT_FALSE(texture.m_has_frame);
    EXPECT_EQ(texture.m_color.w, 0.0f);
    // The end of the colour is the end of the record, so neither a member nor padding may follow
    // it.
    static_assert(offsetof(TextureOutput, m_color) + sizeof(texture.m_color) == sizeof(TextureOutput),
                  "the colour is the last member");

    VolumeProperties volume;
    volume.m_emission = RUzuzVec3<float>(3.0f);
    volume.m_scattering.x = 0.5f;
    volume.clear();
    EXPECT_EQ(volume.m_emission.z, 0.0f);
    EXPECT_EQ(volume.m_scattering.x, 0.0f);
}

} // namespace
