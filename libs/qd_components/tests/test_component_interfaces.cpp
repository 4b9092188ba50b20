/*
 * Tests the declarations of the component library: interfaces and what they inherit, property
 * types, status texts and the tree of schemas. Where a test needs a factory it builds its own, so
 * ids and counts start afresh from the two interfaces a new factory holds. The inheritance tests
 * show that properties of the bases come first, in the order of the bases, that bases which
 * disagree on a type cannot be combined, and that a name already present cannot be added again.
 */
#include <gtest/gtest.h>

#include "qd_base/testing/core_log_capture.h"
#include "qd_components/component_factory.h"

namespace {
// The result of a search without a match, for properties and for child schemas alike.
const unsigned int NONE = 0xFFFFFFFFu;

// Makes the vector of bases for add_interface. The order of the items matters, as inherited
// properties are laid out in it.
CoreVector<const ComponentInterface*> bases(std::initializer_list<const ComponentInterface*> items)
{
    return CoreVector<const ComponentInterface*>(items);
}
} // namespace

TEST(ComponentFactory, NewFactoryHoldsNullAndItem)
{
    ComponentFactory factory;
    // Null and Item take ids 0 and 1, so the first interface that a test adds gets id 2.
    EXPECT_EQ(factory.get_interface_count(), 2u);
    EXPECT_EQ(factory.get_schema_count(), 0u);

    const ComponentInterface* null_interface = factory.find_interface("Null");
    ASSERT_NE(null_interface, nullptr);
    EXPECT_EQ(null_interface->get_id(), 0u);
    EXPECT_EQ(null_interface->get_properties().get_count(), 0u);
    EXPECT_EQ(null_interface->get_doc(), "Defines a null interface (interface without properties)");

    const ComponentInterface* item = factory.get_interface("Item");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->get_id(), 1u);
    EXPECT_EQ(item->get_doc(), "A generic item with a name.");
    ASSERT_EQ(item->get_properties().get_count(), 1u);
    EXPECT_EQ(item->get_property(0u).get_name(), "name");
    EXPECT_EQ(item->get_property(0u).get_type(), ComponentProperty::TYPE_STRING);
    EXPECT_EQ(item->get_property(0u).get_doc(), "Defines the name of the item");
    EXPECT_EQ(&item->get_factory(), &factory);

    // A taken interface name is refused with null, whereas add_schema answers a taken root name
    // with the existing schema.
    EXPECT_EQ(factory.add_interface("Null", "again"), nullptr);
    EXPECT_EQ(factory.get_interface_count(), 2u);
    EXPECT_EQ(factory.find_interface("null"), nullptr);  // names are case-sensitive

    CoreArray<ComponentInterface*> all = factory.get_interfaces();
    ASSERT_EQ(all.get_count(), 2u);
    // The list follows the order of declaration, which is also the order of ids.
    EXPECT_EQ(all[0]->get_name(), "Null");
    EXPECT_EQ(all[1]->get_name(), "Item");
}

TEST(ComponentInterface, SharedBaseListsInheritedPropertyTwice)
{
    ComponentFactory factory;
    // C is the top of a diamond: A and B both derive from it, and D derives from A and B.
    ComponentInterface* c = factory.add_interface("C", "");
    ASSERT_TRUE(c->add_property("name", ComponentProperty::TYPE_STRING, "the name"));
    ComponentInterface* a = factory.add_interface(bases({c}), "A", "");
    ComponentInterface* b = factory.add_interface(bases({c}), "B", "");
    // Added before D is declared, and so part of what D takes over from A.
    ASSERT_TRUE(a->add_property("a_only", ComponentProperty::TYPE_LONG, ""));
    ComponentInterface* d = factory.add_interface(bases({a, b}), "D", "diamond");
    ASSERT_NE(d, nullptr);

    // A's properties (name, a_only), then B's (name).
    ASSERT_EQ(d->get_properties().get_count(), 3u);
    EXPECT_EQ(d->find_property("name", 0), 0u);
    // The start index is itself searched. From 0 the hit is A's copy at 0; from 1 the search
    // passes a_only and finds B's copy at 2.
    EXPECT_EQ(d->find_property("name", 1), 2u);
    // 3 equals the number of properties and 100 is far beyond it; both must end as a plain miss.
    EXPECT_EQ(d->find_property("name", 3), NONE);
    EXPECT_EQ(d->find_property("name", 100), NONE);
    EXPECT_EQ(d->find_property("a_only", 0), 1u);
    EXPECT_EQ(d->get_property(CoreString("name")).get_doc(), "the name");
    // Only the direct bases are listed, in the order given; C does not appear.
    ASSERT_EQ(d->get_interfaces().get_count(), 2u);
    EXPECT_EQ(d->get_interfaces()[0], a);
    EXPECT_EQ(d->get_interfaces()[1], b);
    EXPECT_EQ(d->get_doc(), "diamond");

    // Own properties come after the inherited ones.
    ASSERT_TRUE(d->add_property("extra", ComponentProperty::TYPE_BOOL, ""));
    EXPECT_EQ(d->find_property("extra", 0), 3u);
}

TEST(ComponentInterface, ConflictingBasesFailAndLeaveTheNameFree)
{
    ComponentFactory factory;
    ComponentInterface* a = factory.add_interface("A", "");
    ComponentInterface* b = factory.add_interface("B", "");
    // The two types differ on purpose. In the diamond test both bases bring the same name with the
    // same type, and that is allowed.
    a->add_property("size", ComponentProperty::TYPE_LONG, "");
    b->add_property("size", ComponentProperty::TYPE_DOUBLE, "");

    CoreLogCapture capture(3);
    EXPECT_EQ(factory.add_interface(bases({a, b}), "D", ""), nullptr);
    // A failed declaration logs a single message, which names the property in conflict.
    ASSERT_EQ(capture.get_count(), 1u);
    EXPECT_EQ(capture.get_entries()[0].level, 1);
    EXPECT_EQ(capture.get_entries()[0].text, "Can't declare interface as property 'size' is shadowed\n");
    EXPECT_EQ(factory.find_interface("D"), nullptr);
    // Null, Item, A and B; the failed D is not counted.
    EXPECT_EQ(factory.get_interface_count(), 4u);

    // No id was spent on the failed declaration.
    ComponentInterface* d = factory.add_interface(bases({a}), "D", "");
    ASSERT_NE(d, nullptr);
    // Ids 0 to 3 are in use, so 4 shows that the failure left no gap.
    EXPECT_EQ(d->get_id(), 4u);
}

TEST(ComponentInterface, ShadowingAnInheritedPropertyFailsWhateverItsType)
{
    ComponentFactory factory;
    ComponentInterface* base = factory.add_interface("Base", "");
    base->add_property("x", ComponentProperty::TYPE_DOUBLE, "");
    // Derived receives x from Base here, before the attempts to add it again.
    ComponentInterface* derived = factory.add_interface(bases({base}), "Derived", "");

    CoreLogCapture capture(3);
    // One attempt repeats the inherited type and the other changes it, as the name alone decides.
    for (ComponentProperty::Type type : {ComponentProperty::TYPE_DOUBLE, ComponentProperty::TYPE_STRING}) {
        EXPECT_FALSE(derived->add_property("x", type, ""));
    }
    // A property of the interface's own blocks its name just as an inherited one does.
    EXPECT_FALSE(base->add_property("x", ComponentProperty::TYPE_DOUBLE, ""));
    EXPECT_EQ(derived->get_properties().get_count(), 1u);
    // Two refusals on derived and one on base, each with its own message.
    ASSERT_EQ(capture.get_texts(1).size(), 3u);
    EXPECT_EQ(capture.get_texts(1)[0], "Can't add shadow property 'x'\n");

    // The messages are not built when errors are not admitted; the answer stays.
    CoreLogCapture quiet(0);
    EXPECT_FALSE(derived->add_property("x", ComponentProperty::TYPE_DOUBLE, ""));
    EXPECT_EQ(quiet.get_count(), 0u);
}

TEST(ComponentInterface, KindOfFollowsTheBaseGraph)
{
    ComponentFactory factory;
    ComponentInterface* root = factory.add_interface("Root", "");
    ComponentInterface* left = factory.add_interface(bases({root}), "Left", "");
    ComponentInterface* right = factory.add_interface(bases({root}), "Right", "");
    ComponentInterface* bottom = factory.add_interface(bases({left, right}), "Bottom", "");
    ComponentInterface* lone = factory.add_interface("Lone", "");

    // Expects a to be a kind of b. The pairs cover an interface with itself, direct bases, a root
    // reached by two paths, the reverse direction, siblings and a stranger.
    struct Case {
        const ComponentInterface* a;
        const ComponentInterface* b;
        bool expected;
    } cases[] = {
        {bottom, bottom, true}, {bottom, left, true}, {bottom, right, true}, {bottom, root, true},
        {left, root, true},     {root, left, false},  {left, right, false},  {bottom, lone, false},
        {root, bottom, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a->is_kindof(*c.b), c.expected) << c.a->get_name().get_data() << " / " << c.b->get_name().get_data();
        // The test by name must agree with the test by reference for each pair.
        EXPECT_EQ(c.a->is_kindof(c.b->get_name()), c.expected);
    }
    EXPECT_FALSE(bottom->is_kindof(CoreString("Unknown")));
    // The class test of the object model still answers.
    EXPECT_TRUE(bottom->CoreBaseObject::is_kindof(ComponentInterface::class_info()));
}

TEST(ComponentInterface, CopyAnswersForTheSameTable)
{
    ComponentFactory factory;
    ComponentInterface* a = factory.add_interface("A", "doc");
    a->add_property("p", ComponentProperty::TYPE_REFERENCE, "");
    // The copy is a separate object but keeps the id and the factory of the original, and finds
    // the same properties.
    ComponentInterface copy(*a);
    EXPECT_EQ(copy.get_id(), a->get_id());
    EXPECT_EQ(copy.get_name(), "A");
    EXPECT_EQ(copy.get_doc(), "doc");
    EXPECT_EQ(&copy.get_factory(), &factory);
    EXPECT_EQ(copy.find_property("p", 0), 0u);
}

TEST(ComponentProperty, TypeNames)
{
    // Plain integers, so that 5 and -1, which match no enumerator, can be tried. Type has a fixed
    // underlying type, so casting them is well defined.
    const std::pair<int, const char*> cases[] = {
        {0, "TYPE_BOOL"},   {1, "TYPE_LONG"},      {2, "TYPE_DOUBLE"},  {3, "TYPE_STRING"},
        {4, "TYPE_REFERENCE"}, {5, "TYPE_UNKNOWN"}, {-1, "TYPE_UNKNOWN"},
    };
    for (const auto& [value, name] : cases) {
        // Compares the characters, as the pointers of equal literals need not be the same.
        EXPECT_STREQ(ComponentProperty::get_type_name(static_cast<ComponentProperty::Type>(value)), name);
    }
}

TEST(ComponentFactory, StatusNamesAndMessages)
{
    // Ties each number to its name and text, so renumbering the statuses fails here even if every
    // name keeps its message.
    struct Case {
        int value;
        const char* name;
        const char* message;
    } cases[] = {
        {0, "STATUS_OK", "No Error."},
        {1, "STATUS_SYNTAX_ERROR", "Syntax error. Please check the specified component path."},
        {2, "STATUS_NOT_FOUND_ERROR", "Could not find the specified path. Make sure the specified path is valid."},
        {3, "STATUS_BOUND_ERROR", "Index out of bounds."},
        {4, "STATUS_INDEX_ERROR", "The specified index is invalid."},
        {5, "STATUS_IMPLEMENTATION_ERROR", "No suitable implementation found for the specified instance"},
        {6, "STATUS_ITEM_NOT_FOUND_ERROR", "The specified item wasn't found"},
        {7, "STATUS_UNKNOWN", "An unknown error has occurred."},
    };
    for (const Case& c : cases) {
        const auto status = static_cast<ComponentFactory::ComponentStatus>(c.value);
        EXPECT_STREQ(ComponentFactory::get_status_name(status), c.name);
        EXPECT_STREQ(ComponentFactory::get_status_message(status), c.message);
    }
}

TEST(ComponentSchema, TreeOfSchemas)
{
    ComponentFactory factory;
    const ComponentInterface& item = *factory.find_interface("Item");
    ComponentSchema* root = factory.add_schema(item, "root", "the root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(factory.get_schema_count(), 1u);
    EXPECT_EQ(factory.add_schema(item, "root", "other"), root);  // a name in use returns the schema
    EXPECT_EQ(factory.get_schema_count(), 1u);
    EXPECT_EQ(factory.find_schema("root"), root);

    // Two siblings share a name on purpose, to show that lookups return the first and that a later
    // start reaches the second.
    ComponentSchema* first = root->add_schema(item, "child", "first");
    ComponentSchema* second = root->add_schema(item, "child", "second");
    ComponentSchema* grand = first->add_schema(*factory.find_interface("Null"), "grand", "");

    EXPECT_EQ(root->get_id(), 0u);
    EXPECT_EQ(first->get_id(), 1u);
    EXPECT_EQ(second->get_id(), 2u);
    // Ids follow the order of creation across the whole tree, whatever the depth.
    EXPECT_EQ(grand->get_id(), 3u);
    EXPECT_EQ(factory.find_schema("child"), nullptr);
    // Counts root schemas only: four schemas exist by now, but one root.
    EXPECT_EQ(factory.get_schema_count(), 1u);

    EXPECT_TRUE(root->is_root());
    EXPECT_FALSE(root->has_parent());
    EXPECT_TRUE(root->has_child());
    EXPECT_EQ(root->get_child_count(0), 2u);
    EXPECT_EQ(first->get_parent(), root);
    EXPECT_TRUE(first->has_parent());
    EXPECT_FALSE(second->has_child());
    EXPECT_EQ(root->get_child(CoreString("child")), first);
    // Starting at 1 skips the first sibling of that name; starting at 2 leaves nothing to search.
    EXPECT_EQ(root->find_child("child", 1), 1u);
    EXPECT_EQ(root->find_child("child", 2), NONE);
    EXPECT_EQ(root->find_child("missing", 0), NONE);
    EXPECT_EQ(root->get_child(1u), second);
    // On a const schema the lookup by name returns a reference instead of a pointer, hence the
    // address-of in the check.
    const ComponentSchema& const_root = *root;
    EXPECT_EQ(&const_root.get_child(CoreString("child")), first);
    // A child may use another interface than its parent: here Null below Item.
    EXPECT_EQ(&grand->get_interface(), factory.find_interface("Null"));
    EXPECT_EQ(second->get_doc(), "second");
    // The children go with their root when the factory is destroyed (checked by the sanitizer).
}
