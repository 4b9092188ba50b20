// The small accessors of the framework's classes that decide something:
// objects, attributes, classes, enumerations, commands and the application.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qd_of/of_attr_value_manager.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_enum.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"

namespace {

// Gives every test a fresh application with one class "Node" and two objects of it. The class has
// array attributes for doubles, longs and bools, a list of references and a single double that can
// be textured.
class OfAccessorsTest : public ::testing::Test {
protected:
    OfAccessorsTest()
    {
        cls = app.get_factory().get_classes().add_from_cid("class \"Node\"");
        cls->add_attribute("x", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("n", OfAttr::TYPE_LONG, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("b", OfAttr::TYPE_BOOL, OfAttr::CONTAINER_ARRAY, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("refs", OfAttr::TYPE_REFERENCE, OfAttr::CONTAINER_LIST, OfAttr::VISUAL_HINT_DEFAULT, "");
        cls->add_attribute("color", OfAttr::TYPE_DOUBLE, OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT, "");
        // AttributeStateQueries puts a texture and a shading variable on this attribute. Both
        // abilities are switched on at the class before the objects are made.
        cls->get_attribute("color")->set_texturable(true);
        cls->get_attribute("color")->enable_shading_variable(true);
        a = add("a");
        b = add("b");
    }
    OfObject* add(const char* name) { return app.get_factory().get_default().add_object(name, "Node", 0, 0); }
    OfAttr& attr(OfObject* object, const char* name) { return *object->get_attribute(name); }

    OfTestApp app;
    OfClass* cls = nullptr;
    OfObject* a = nullptr;
    OfObject* b = nullptr;
};

TEST_F(OfAccessorsTest, RawReadsGiveWhatTheTypedGettersGive)
{
    OfAttr& x = attr(a, "x");
    x.set_value_count(3, nullptr);
    // Index 1 is left unwritten, so the loop further down also compares the raw and the typed read
    // of a value nobody set.
    x.set_double(1.5, 0);
    x.set_double(-2.0, 2);
    OfAttr& n = attr(a, "n");
    n.set_value_count(2, nullptr);
    n.set_long(7, 1);
    OfAttr& flags = attr(a, "b");
    flags.set_value_count(2, nullptr);
    flags.set_bool(true, 1);
    OfAttr& refs = attr(a, "refs");
    OfObject* c = add("c");
    // The reference list grows with each add, in call order: b becomes index 0 and c index 1. The
    // arrays above need set_value_count() before a write.
    refs.add_object(b);
    refs.add_object(c);

    EXPECT_EQ(x.get_raw_double(2), -2.0);
    EXPECT_EQ(n.get_raw_long(1), 7);
    EXPECT_TRUE(flags.get_raw_bool(1));
    EXPECT_EQ(refs.get_raw_object(1), c);
    CoreVector<double> doubles;
    CoreArray<double> double_array;
    // The read is made into both container types, and each must come out with the attribute's size
    // and values.
    x.get_raw_values(doubles);
    x.get_raw_values(double_array);
    ASSERT_EQ(double_array.get_count(), 3u);
    for (unsigned int i = 0; i < 3; ++i) {
        EXPECT_EQ(doubles[i], x.get_double(i));
        EXPECT_EQ(double_array[i], x.get_double(i));
    }
    CoreArray<int32_t> longs;
    n.get_raw_values(longs);
    EXPECT_EQ(longs.get_count(), 2u);
    EXPECT_EQ(longs[1], 7);
    CoreArray<bool> bools;
    flags.get_raw_values(bools);
    ASSERT_EQ(bools.get_count(), 2u);
    EXPECT_TRUE(bools[1]);
    CoreVector<OfObject*> objects{a};  // replaced, not appended to
    refs.get_raw_values(objects);
    CoreArray<OfObject*> object_array;
    refs.get_raw_values(object_array);
    ASSERT_EQ(objects.get_count(), 2u);
    EXPECT_EQ(objects[0], b);
    EXPECT_EQ(object_array.get_count(), 2u);
    EXPECT_EQ(object_array[1], c);
}

TEST_F(OfAccessorsTest, AttributeStateQueries)
{
    // The causes of shading dependence are tried one at a time, each taken away before the next,
    // so every answer can be put down to a single cause.
    OfAttr& color = attr(a, "color");
    EXPECT_FALSE(color.is_shading_dependent());
    color.set_texture(b, nullptr);
    EXPECT_TRUE(color.is_shading_dependent());
    b->set_disabled(true);  // a disabled texture drives nothing
    EXPECT_FALSE(color.is_shading_dependent());
    b->set_disabled(false);
    // With the texture gone, the next positive answer can only come from the shading variable.
    color.set_texture(nullptr, nullptr);
    color.bind_shading_variable("occlusion", nullptr);
    EXPECT_TRUE(color.is_shading_dependent());
    // The variable stays bound but inactive, which shows that a binding alone does not make the
    // attribute dependent.
    color.activate_shading_variable(false, nullptr);
    EXPECT_FALSE(color.is_shading_dependent());

    EXPECT_FALSE(color.is_using_override());
    EXPECT_FALSE(color.is_depending_on_variable("SHOT"));
    EXPECT_FALSE(color.is_read_only());
    // The flag is added to those already set, so the others are kept.
    color.set_flags(color.get_flags() | OfAttr::FLAG_READ_ONLY);
    EXPECT_TRUE(color.is_read_only());
}

TEST_F(OfAccessorsTest, ObjectQueriesAndLists)
{
    // No change is being announced at this point, so there is no changing attribute. The animation
    // tests read the same getter inside event handlers.
    EXPECT_EQ(a->get_changing_attr(), nullptr);
    EXPECT_EQ(a->get_localization(), nullptr);
    EXPECT_FALSE(a->has_protection_flag());
    a->protect(true);
    EXPECT_TRUE(a->has_protection_flag());
    a->protect(false);
    EXPECT_FALSE(a->has_protection_flag());
    // The same name is getter and setter: without an argument it reads the permission, with a bool
    // it sets it.
    EXPECT_TRUE(a->allow_custom_attributes());
    a->allow_custom_attributes(false);
    EXPECT_FALSE(a->allow_custom_attributes());
    EXPECT_EQ(a->get_embedded_object_count(), 0u);
    OfObject* inner = a->add_embedded_object("inner", "Node", nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(a->get_embedded_object_count(), 1u);
    EXPECT_EQ(a->get_embedded_object(0u), inner);
    EXPECT_FALSE(a->is_override());
}

TEST_F(OfAccessorsTest, AFullNameHandedOutOutlivesItsCache)
{
    // Kept as a reference on purpose, as is the second one: a copy would outlive the cache anyway
    // and the test would show nothing.
    const CoreString& first = a->get_full_name();
    EXPECT_FALSE(a->is_name_dirty());
    a->set_name_dirty();
    EXPECT_TRUE(a->is_name_dirty());
    const CoreString& second = a->get_full_name();
    // Marks the name dirty again without asking for it, so both references are read while the
    // cache is out of date.
    a->set_name_dirty();
    // Both texts handed out are still readable (the address sanitizer
    // reports a read of a freed one).
    EXPECT_EQ(std::string(first.get_data()), std::string(second.get_data()));
    EXPECT_EQ(std::string(first.get_data()), "project://default/a");
}

// Every name an object is given, first one included, stays readable through
// the references handed out for it while the object lives.
TEST_F(OfAccessorsTest, NamesHandedOutOutliveRenames)
{
    // Holds the address of each name with the text it had when handed out. The starting name is
    // entered before any rename.
    std::vector<std::pair<const CoreString*, std::string>> handed{{&a->get_name(), "a"}};
    // The list mixes short and long texts and returns to the earlier name "a". A rename may not
    // write over the old string: when the object is called "q", the first reference must still
    // read "a".
    for (const char* name : {"p", "a_long_name_of_many_bytes", "a", "q"}) {
        ASSERT_TRUE(a->rename(name)) << name;
        handed.emplace_back(&a->get_name(), name);
    }
    for (const auto& [text, expected] : handed) EXPECT_EQ(std::string(text->get_data()), expected);
    EXPECT_EQ(std::string(a->get_name().get_data()), "q");
    // A new object is made under its name, not an empty one renamed.
    OfObject* fresh = add("fresh");
    EXPECT_EQ(std::string(fresh->get_name().get_data()), "fresh");
}

TEST_F(OfAccessorsTest, ApplicationEditsOneAttributeThroughTheValueManager)
{
    OfAttr& x = attr(a, "x");
    x.set_value_count(3, nullptr);
    // One vector sets all three values of the array, and the check reads the committed page: index
    // 2 holds 3.0.
    app.set_value(x, RUzuzVec3<double>(1.0, 2.0, 3.0), nullptr);
    EXPECT_EQ(x.get_double(2, OfAttr::VALUE_PAGE_COMMITTED), 3.0);
    EXPECT_EQ(app.get_changing_attr(x), &x);

    OfAttrValueManager& manager = app.get_attr_value_manager();
    // The cast to const picks the const overload, which must return the same manager.
    EXPECT_EQ(&static_cast<const OfApp&>(app).get_attr_value_manager(), &manager);
    CoreVector<OfAttr*> attrs{&x};
    // Opens an edit on x. change_value() then moves the live value at index 1 from 2.0 to 5.0, and
    // cancelling brings the 2.0 back.
    manager.begin_attr_change(attrs);
    app.change_value(x, RUzuzVec3<double>(4.0, 5.0, 6.0), nullptr);
    EXPECT_EQ(x.get_double(1, OfAttr::VALUE_PAGE_LIVE), 5.0);
    manager.cancel_attr_change();
    EXPECT_EQ(x.get_double(1, OfAttr::VALUE_PAGE_LIVE), 2.0);
}

TEST_F(OfAccessorsTest, ClassEnumCommandAndApplicationDefaults)
{
    for (int flag : {0, 1, 2, 4})
        EXPECT_FALSE(OfClass::get_flag_default_value(static_cast<OfClass::Flag>(flag)));

    OfEnum* e = app.get_factory().add_enum("sizes", 0xFFFFFFFFu);
    EXPECT_EQ(e->get_separator(), 0);
    e->set_separator('|');
    EXPECT_EQ(e->get_separator(), '|');

    // The caller owns the command returned, hence the unique_ptr. It does not count as a batch,
    // while the command manager's Batch does.
    std::unique_ptr<OfBatchCommand> batch(app.create_batch_command());
    EXPECT_FALSE(batch->is_batch());
    OfCommandManager::Batch history_batch("step");
    EXPECT_TRUE(history_batch.is_batch());

    // The queries go through the base class interface, and the test application has no project,
    // command text or selection to offer.
    OfApp& base = app;
    EXPECT_TRUE(base.get_current_project_filename().is_empty());
    EXPECT_TRUE(base.get_scripting_command("Anything", CoreArray<OfCommandArgument>()).is_empty());
    CoreString chosen;
    EXPECT_FALSE(base.retrieve_context("project://a", chosen, "Pick"));
    EXPECT_FALSE(base.retrieve_object("a", "b", chosen, "d"));
    EXPECT_FALSE(base.get_attr_auto_localize());

    // Visible objects: not null, not private, displayable.
    EXPECT_FALSE(app.is_visible_object(nullptr));
    // Each refusal has one cause: a is displayable and fails only once it is private, while b is
    // not private and fails for want of the display ability.
    a->set_cap_display(true);
    EXPECT_TRUE(app.is_visible_object(a));
    a->set_private(true);
    EXPECT_FALSE(app.is_visible_object(a));
    b->set_cap_display(false);
    EXPECT_FALSE(app.is_visible_object(b));
}

} // namespace
