/*
 * Takes the manager through one cycle of initialize and destroy, with an extra destroy before and
 * after it that must change nothing. The state is process-wide, so the first check needs a manager
 * that no earlier test left initialized.
 */
#include <gtest/gtest.h>

#include "qd_of/testing/of_test_app.h"
#include "qd_texture_util/texture_evaluator_manager.h"

namespace {

TEST(TextureEvaluatorManager, InitializeAndDestroyTwice)
{
    EXPECT_FALSE(TextureEvaluatorManager::is_initialized());
    TextureEvaluatorManager::destroy();  // not ready: nothing
    OfTestApp first;
    TextureEvaluatorManager::initialize(first);
    EXPECT_TRUE(TextureEvaluatorManager::is_initialized());
    EXPECT_EQ(TextureEvaluatorManager::get_application(), &first);
    TextureEvaluatorManager::destroy();
    EXPECT_FALSE(TextureEvaluatorManager::is_initialized());
    EXPECT_EQ(TextureEvaluatorManager::get_application(), nullptr);
    TextureEvaluatorManager::destroy();
    EXPECT_FALSE(TextureEvaluatorManager::is_initialized());
}

}  // namespace
