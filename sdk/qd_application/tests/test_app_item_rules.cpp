// Item rules as globs over full names, and "./" rules read below a base.
#include <gtest/gtest.h>

#include "qd_application/app_item_rules.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

TEST(AppItemRules, GlobsAndRelativeRules)
{
    const struct {
        const char* base;
        const char* name;
        const char* rule;
        bool match;
    } cases[] = {
        {"", "project://a/rock", "project://a/*", true},
        {"", "project://a/rock", "*/ro?k", true},
        {"", "project://a/rock", "*/ro?", false},
        {"", "project://a/b/rock", "project://a/*", true},  // "*" crosses "/"
        {"", "project://ab", "project://a", false},
        {"", "aaab", "*a*b", true},
        {"", "x", "", false},
        {"project://a", "project://a/rock", "./r*", true},
        {"project://b", "project://a/rock", "./r*", false},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed name and rule tell
    // which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(AppItemRules::matches(c.base, c.name, c.rule), c.match) << c.name << " ~ " << c.rule;
}

TEST(AppItemRules, ObjectsAndContextsBelowAContext)
{
    OfTestApp app;
    OfObjectFactory& factory = app.get_factory();
    factory.get_classes().add("Thing", "", 0);
    OfContext& root = factory.get_root();
    OfContext* a = root.add_context("a", nullptr);
    OfContext* inner = a->add_context("inner", nullptr);
    OfObject* rock = a->add_object("rock", "Thing", 0, 0);
    OfObject* deep = inner->add_object("rock2", "Thing", 0, 0);
    // Same class and context as rock, so only the name pattern can exclude it.
    a->add_object("tree", "Thing", 0, 0);
    CoreVector<OfObject*> objects;
    AppItemRules::get_matching_objects(objects, "./*rock*", *a, "Thing", OfItem::empty_flags_mask);
    // With exactly two results, finding both pointers below rules out extras and duplicates.
    ASSERT_EQ(objects.get_count(), 2u);
    EXPECT_TRUE(objects.exists(rock) && objects.exists(deep));
    CoreSet<OfContext*> contexts;
    EXPECT_TRUE(AppItemRules::get_matching_contexts(contexts, "*/inner", root));
    EXPECT_EQ(contexts.get_count(), 1u);
    EXPECT_TRUE(contexts.contains(inner));
    // A fresh set keeps the earlier match out of the no-match case.
    CoreSet<OfContext*> none;
    EXPECT_FALSE(AppItemRules::get_matching_contexts(none, "*/nothing", root));
}

}  // namespace
