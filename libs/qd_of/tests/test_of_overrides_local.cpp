// Making overrides local: a reference that becomes a plain context keeps its
// content; a reference nested in it becomes a top-level reference that takes
// over the overrides of its content, and everything else loses its marks.
#include <gtest/gtest.h>

#include "of_overrides_engine_fixture.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_overrides.h"
#include "qd_of/testing/of_test_print.h"
#include "qd_text_parser/parser_entry.h"

namespace {

class OfOverridesLocalTest : public OverrideEngineFixture {
protected:
    OfOverridesLocalTest() : outer(add_reference(root(), "outer"))
    {
        engine(outer).on_update = [](HookEngine& hook) {
            OfContext& content = hook.get_context();
            content.add_object("top_obj", "Thing", 0, 0);
            OfContext* inner = content.add_context("inner", &HookEngine::class_info());
            inner->add_object("deep", "Thing", 0, 0);
            inner->set_remote(true);
            mark_remote(content);
        };
        engine(outer).update_content(OfSerialOptions::get_default());
        top_obj = outer.object_exists("top_obj");
        inner = outer.context_exists("inner");
        deep = outer.object_exists("inner/deep");
    }
    const ObjectOverrides* record(OfContext& context, const char* key)
    {
        const CoreSharedPointer<ObjectOverrides>* found =
            engine(context).get_overrides()->get_override_tree()->find(key);
        return found ? found->get() : nullptr;
    }

    OfContext& outer;
    OfObject* top_obj = nullptr;
    OfContext* inner = nullptr;
    OfObject* deep = nullptr;
};

TEST_F(OfOverridesLocalTest, ANestedReferenceTakesOverTheOverridesOfItsContent)
{
    ASSERT_TRUE(top_obj && inner && deep);
    // Saved overrides of the outer reference: one inside the nested
    // reference, one of an object that is nowhere.
    engine(outer).set_overrides_from_text(
        "overrides { object \"inner/ghost\" { locked yes } object \"nowhere\" { locked yes } }");
    // The nested reference's own overrides of the deep object.
    engine(*inner).set_overrides_from_text("overrides { object \"deep\" { locked no size 3.0 } }");
    // Edits made in the outer reference.
    top_obj->set_user_locked(true);
    deep->set_user_locked(true);
    deep->get_attribute("size")->set_double(7.0, 0, nullptr);
    ASSERT_TRUE(top_obj->is_overriden());
    ASSERT_TRUE(deep->is_overriden());
    const ObjectOverrides* before = record(outer, "inner/deep");
    ASSERT_TRUE(before);
    ASSERT_EQ(before->m_stack.get_count(), 2u);
    EXPECT_FALSE(engine(*inner).is_top_level_reference());

    ASSERT_TRUE(outer.set_engine(CoreString("Context"), nullptr));
    ASSERT_TRUE(inner->get_engine().is_override_engine());
    EXPECT_TRUE(engine(*inner).is_top_level_reference());
    EXPECT_EQ(OfOverrides::get_top_override_engine(*inner), &engine(*inner));

    // The deep object's records, keyed and sourced relative to the nested
    // reference, merged into one record made there; the outer edit wins.
    const ObjectOverrides* moved = record(*inner, "deep");
    ASSERT_TRUE(moved);
    ASSERT_EQ(moved->m_stack.get_count(), 1u);
    EXPECT_EQ(moved->m_stack[0].m_source.m_context_path, "");
    EXPECT_FALSE(moved->m_stack[0].is_from_override_group());
    EXPECT_EQ(moved->m_stack[0].m_reasons, 0x01u);
    const AttributeOverrides* size = moved->find_attribute_overrides("size");
    ASSERT_TRUE(size);
    ASSERT_EQ(size->m_stack.get_count(), 1u);
    ASSERT_TRUE(size->m_stack[0].m_entry);
    CoreString text;
    size->m_stack[0].m_entry->get_text(text, false, 1);
    EXPECT_EQ(text, "size 7.0");
    EXPECT_EQ(deep->get_attribute("size")->get_double(), 7.0);

    // The missing object inside the nested reference moved too; the other went.
    EXPECT_TRUE(record(*inner, "ghost"));
    EXPECT_EQ(engine(*inner).get_overrides()->get_override_tree()->get_count(), 2u);

    // Marks: the nested content keeps them, the rest of the content loses them.
    EXPECT_TRUE(deep->is_overriden());
    EXPECT_TRUE(deep->get_attribute("size")->is_overriden());
    EXPECT_FALSE(top_obj->is_overriden());
    EXPECT_TRUE(top_obj->is_user_locked());
}

TEST_F(OfOverridesLocalTest, WithoutANestedReferenceEveryMarkIsCleared)
{
    ASSERT_TRUE(inner);
    // A reference without nested ones: the nested context goes first.
    outer.remove_context(*inner);
    top_obj->set_user_locked(true);
    top_obj->get_attribute("size")->set_double(2.0, 0, nullptr);
    ASSERT_TRUE(top_obj->is_overriden());
    ASSERT_TRUE(top_obj->get_attribute("size")->is_overriden());

    ASSERT_TRUE(outer.set_engine(CoreString("Context"), nullptr));
    EXPECT_FALSE(outer.get_engine().is_override_engine());
    EXPECT_FALSE(top_obj->is_overriden());
    EXPECT_FALSE(top_obj->get_attribute("size")->is_overriden());
    // The content keeps the values the overrides gave it.
    EXPECT_EQ(top_obj->get_attribute("size")->get_double(), 2.0);
    EXPECT_TRUE(top_obj->is_user_locked());
}

} // namespace
