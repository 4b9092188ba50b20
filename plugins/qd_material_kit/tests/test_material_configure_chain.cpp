// The chain of materials a thread is configuring through their references:
// links nest and unwind, each thread has its own, and past the capacity a
// link records nothing (the module's depth limit takes over).
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "qd_material_kit/material_configure_chain.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_pbr_modules/module_physical_material.h"

namespace {

class ConfigureChainTest : public ::testing::Test {
protected:
    ConfigureChainTest()
    {
        app.get_factory().get_classes().add_from_cid("class \"ChainItem\" { }");
        // Two objects more than the capacity of s_max_nesting + 1, for the test that goes past it.
        for (unsigned int i = 0; i < ModulePhysicalMaterial::s_max_nesting + 3; ++i)
            objects.push_back(app.get_factory().add_object(CoreString("o") + CoreString(std::to_string(i).c_str()),
                                                           "ChainItem"));
    }
    // The objects are removed while app still exists; the vector holds plain pointers and deletes
    // nothing itself.
    ~ConfigureChainTest() override { app.get_factory().remove_all_objects(); }

    OfTestApp app;
    std::vector<OfObject*> objects;
};

TEST_F(ConfigureChainTest, LinksNestAndUnwind)
{
    ASSERT_NE(objects[0], nullptr);
    EXPECT_FALSE(is_material_being_configured(nullptr));
    EXPECT_FALSE(is_material_being_configured(objects[0]));
    {
        // A link lasts as long as its scope, so the inner one is undone before the outer.
        const MaterialConfigureLink outer(*objects[0]);
        {
            const MaterialConfigureLink inner(*objects[1]);
            EXPECT_TRUE(is_material_being_configured(objects[0]));
            EXPECT_TRUE(is_material_being_configured(objects[1]));
            EXPECT_FALSE(is_material_being_configured(objects[2]));
            // Starts true, so the check fails unless the other thread ran and wrote false. The
            // join orders that write before the read.
            bool seen_elsewhere = true;
            std::thread other([&]() { seen_elsewhere = is_material_being_configured(objects[0]); });
            other.join();
            EXPECT_FALSE(seen_elsewhere);
        }
        EXPECT_TRUE(is_material_being_configured(objects[0]));
        EXPECT_FALSE(is_material_being_configured(objects[1]));
    }
    EXPECT_FALSE(is_material_being_configured(objects[0]));
}

TEST_F(ConfigureChainTest, PastTheCapacityNothingIsRecorded)
{
    // With s_max_nesting + 1 links recorded, objects[capacity - 1] is the last one found, and the
    // two after it are not.
    const unsigned int capacity = ModulePhysicalMaterial::s_max_nesting + 1;
    // Held by pointer so that each link can be ended singly. The loop below pops the newest first,
    // as nested scopes would; destroying the vector promises no such order.
    std::vector<std::unique_ptr<MaterialConfigureLink>> links;
    for (unsigned int i = 0; i < capacity + 2; ++i) links.push_back(std::make_unique<MaterialConfigureLink>(*objects[i]));
    EXPECT_TRUE(is_material_being_configured(objects[capacity - 1]));
    EXPECT_FALSE(is_material_being_configured(objects[capacity]));
    EXPECT_FALSE(is_material_being_configured(objects[capacity + 1]));
    while (!links.empty()) links.pop_back();
    // Covers the unwinding of the two unrecorded links as well: ending them must leave the chain
    // consistent, and at the end nothing may remain.
    for (OfObject* object : objects) EXPECT_FALSE(is_material_being_configured(object));
}

TEST_F(ConfigureChainTest, OnlyAPhysicalMaterialModuleIsOne)
{
    EXPECT_EQ(get_physical_material_module(nullptr), nullptr);
    // An existing object whose class was given no material module answers null, just as no object
    // does.
    EXPECT_EQ(get_physical_material_module(objects[0]), nullptr);
}

} // namespace
