// The context an item belongs to, and which contexts take new content: an
// embedded object lives in the context of the object that holds it, and only
// content that came from elsewhere refuses writes.
#include <gtest/gtest.h>

#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/testing/of_test_app.h"

namespace {

class OfContextItemsTest : public ::testing::Test {
protected:
    OfContextItemsTest() { factory().get_classes().add_from_cid("class \"Thing\""); }
    OfObjectFactory& factory() { return app.get_factory(); }
    OfTestApp app;
};

TEST_F(OfContextItemsTest, EmbeddedObjectsBelongToTheContextOfTheirHolder)
{
    OfContext& shot = *factory().get_root().add_context("shot", nullptr);
    OfObject* holder = shot.add_object("holder", "Thing", 0, 0);
    OfObject* inner = holder->add_embedded_object("inner", "Thing", nullptr);
    ASSERT_TRUE(inner);
    OfObject* deeper = inner->add_embedded_object("deeper", "Thing", nullptr);
    ASSERT_TRUE(deeper);
    for (const OfObject* object : {holder, inner, deeper}) {
        const OfItem& item = *object;
        EXPECT_EQ(&item.get_context(), &shot) << object->get_name().get_data();
    }
    EXPECT_EQ(&static_cast<OfItem&>(*deeper).get_context(), &shot);
}

TEST_F(OfContextItemsTest, OnlyRemoteOrLockedContentIsNotWritable)
{
    OfContext& root = factory().get_root();
    OfContext& shot = *root.add_context("shot", nullptr);
    OfContext& inner = *shot.add_context("inner", nullptr);
    OfContext& referenced = *shot.add_context("referenced", nullptr);
    OfContext& below = *referenced.add_context("below", nullptr);
    referenced.set_remote(true);
    OfContext& locked = *root.add_context("locked", nullptr);
    locked.set_content_locked(true);
    const struct {
        const OfContext* context;
        bool writable;
    } cases[] = {{&root, true},        {&shot, true},   {&inner, true},
                 {&referenced, false}, {&below, false}, {&locked, false}};
    for (const auto& c : cases) EXPECT_EQ(c.context->is_writable(), c.writable) << c.context->get_full_name().get_data();
    // The project root keeps its own mark.
    EXPECT_TRUE(root.is_remote());
}

// A rename queued during an evaluation is made before a removal looks the
// object up by its new name.
TEST_F(OfContextItemsTest, RemovingByNameMakesTheQueuedChangesFirst)
{
    const struct {
        const char* how;
        void (*remove)(OfObjectFactory&, OfContext&);
    } cases[] = {
        {"factory", [](OfObjectFactory& f, OfContext&) { f.remove_object("project://shot/renamed"); }},
        {"context", [](OfObjectFactory&, OfContext& c) { c.remove_object("renamed", false); }},
    };
    for (const auto& c : cases) {
        OfContext& shot = *factory().get_root().add_context("shot", nullptr);
        ASSERT_TRUE(shot.add_object("first", "Thing", 0, 0));
        app.set_evaluating(true);
        shot.rename_object("first", "renamed");
        app.set_evaluating(false);
        c.remove(factory(), shot);
        EXPECT_FALSE(shot.object_exists("renamed")) << c.how;
        EXPECT_FALSE(shot.object_exists("first")) << c.how;
        factory().flush();
        EXPECT_EQ(shot.get_object_count(OfItem::empty_flags_mask), 0u) << c.how;
        factory().get_root().remove_context(shot);
    }
}

} // namespace
