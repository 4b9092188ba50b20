// Eight threads pre-shading materials of one class in one evaluation: the
// class's records are built once, and every thread shades with them.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "legacy_material_fixture.h"

using namespace legacy_material_fixture;

namespace {

TEST_F(LegacyMaterialTest, EightThreadsBuildTheClassRecordsOnce)
{
    const unsigned int n = 8;
    std::vector<const ModuleLegacyMaterial*> materials;
    for (unsigned int i = 0; i < n; ++i) materials.push_back(&make(("m" + std::to_string(i)).c_str(), "Derived"));
    CtxEval root(app.get_factory(), n);
    std::vector<std::unique_ptr<CtxShader>> shaders;
    for (unsigned int i = 0; i < n; ++i) {
        shaders.emplace_back(new CtxShader(0, 0));
        // Half the threads ask for one layer, half for the other: whichever
        // builds first decides the records for all.
        request(*shaders.back(), {i % 2 ? mono_layer : tint_layer});
    }
    std::vector<std::thread> threads;
    for (unsigned int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            const CtxEval* ctx = root.create_thread_ctx(i);
            MaterialOutput output;
            materials[i]->shade(*ctx, *shaders[i], output);
        });
    }
    for (std::thread& thread : threads) thread.join();
    const LegacyAovEvalData* data = static_cast<const LegacyAovEvalData*>(root.get_class_eval_data(*anchor));
    ASSERT_TRUE(data);
    const LegacyAovClassSlot& slot = data->slots[derived->get_factory_id()];
    ASSERT_TRUE(slot.ready.load());
    ASSERT_EQ(slot.records.get_count(), 1u);
    const bool mono_won = slot.records[0].callback == &mono;
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), mono_won ? "mono" : "tint"), long(n));
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), mono_won ? "tint" : "mono"), 0);
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "pre_shade"), long(n));
}

} // namespace
