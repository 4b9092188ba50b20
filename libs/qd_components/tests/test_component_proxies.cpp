/*
 * Exercises the path by which component data moves between an object and a ComponentCollection,
 * through a ComponentProxy obtained from an interface. The fixture registers one implementation
 * and gives its shape three components, so index 3 is the first invalid one throughout. The cases
 * cover refusals by null proxies, reads that reshape the collection, writes that check interface
 * and row count, and the collection's own storage, copies and per-row proxies. Within a case the
 * steps depend on each other, since later checks read values that earlier writes left behind.
 */
#include <gtest/gtest.h>

#include "component_test_classes.h"

namespace {
// gtest constructs a new fixture object per test, so factory and shape start fresh and writes to
// the shape in one test cannot reach another.
class ComponentProxies : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order of declaration fixes the property index: name is 0, x is 1, and y becomes 2 in
        // point3 behind the two inherited ones. The tests address values by these numbers.
        point->add_property("name", ComponentProperty::TYPE_STRING, "");
        point->add_property("x", ComponentProperty::TYPE_DOUBLE, "");
        point3 = factory.add_interface(CoreVector<const ComponentInterface*>{point}, "point3", "");
        point3->add_property("y", ComponentProperty::TYPE_DOUBLE, "");
        // Same property names as point but no inheritance link, which lets the write test tell a
        // check of the interface from a check of names.
        other->add_property("name", ComponentProperty::TYPE_STRING, "");
        other->add_property("x", ComponentProperty::TYPE_DOUBLE, "");
        implementation = new TestShapeImplementation();
        // Registered for TestShape, while the tests ask for a proxy on a TestCircle. A fatal
        // failure here makes gtest skip the test body.
        ASSERT_TRUE(factory.set_implementation(*point, TestShape::class_info(), implementation));
        shape.names = {"a", "b", "c"};
        shape.xs = {1.0, 2.0, 3.0};
    }

    // Must stay ahead of point and other: members are initialised in order of declaration, and
    // both initialisers call the factory.
    ComponentFactory factory;
    ComponentInterface* point = factory.add_interface("point", "");
    ComponentInterface* point3 = nullptr;
    ComponentInterface* other = factory.add_interface("other", "");
    TestShapeImplementation* implementation = nullptr;
    TestCircle shape;
};

// Writes by property name, so one helper serves point, point3 and other.
void fill(ComponentCollection& in, const char* name, double x, unsigned int row)
{
    in.set_value(row, CoreString("name"), CoreVariant(name));
    in.set_value(row, CoreString("x"), CoreVariant(x));
}
} // namespace

TEST_F(ComponentProxies, NullProxyRefusesEverything)
{
    ComponentProxy proxy;
    ComponentCollection out(factory);
    // One row and the single index 0 agree with each other, so the refusals below are down to the
    // proxy.
    ComponentCollection in(*point, 1);
    unsigned int index = 0;
    const CoreBasicArray<unsigned int> indices(&index, 1);
    EXPECT_TRUE(proxy.is_null());
    EXPECT_EQ(proxy.get_component_count(), 0u);
    EXPECT_FALSE(proxy.get_component(0, out));
    EXPECT_FALSE(proxy.get_components(out));
    EXPECT_FALSE(proxy.get_components(indices, out));
    EXPECT_FALSE(proxy.set_component(0, in));
    EXPECT_FALSE(proxy.set_components(in));
    EXPECT_FALSE(proxy.set_components(indices, in));
    // 0xFFFFFFFF is the answer for a property that is not found.
    EXPECT_EQ(proxy.find_property("name", 0), 0xFFFFFFFFu);
    EXPECT_EQ(proxy.get_interface(), nullptr);
    EXPECT_EQ(proxy.get_instance(), nullptr);
    // A collection made from the factory alone starts on the interface named Null, and the failed
    // reads left it there.
    EXPECT_EQ(&out.get_interface(), factory.find_interface("Null"));

    // An object whose class has no implementation gives a null proxy too.
    TestOther unrelated;
    EXPECT_TRUE(point->get_proxy(unrelated).is_null());
    // A proxy without an instance is null even with an implementation.
    EXPECT_TRUE(ComponentProxy(nullptr, implementation, nullptr).is_null());
}

TEST_F(ComponentProxies, ReadsPrepareTheCollection)
{
    ComponentProxy proxy = point->get_proxy(shape);
    ASSERT_EQ(proxy.get_component_count(), 3u);
    EXPECT_EQ(proxy.find_property("x", 0), 1u);

    // Starts on another interface and with two rows, so that a reshaped collection can be told
    // from an untouched one.
    ComponentCollection out(*point3, 2);
    EXPECT_FALSE(proxy.get_component(3, out));  // index equal to the count
    EXPECT_EQ(&out.get_interface(), point3);
    EXPECT_EQ(out.get_count(), 2u);

    ASSERT_TRUE(proxy.get_component(1, out));
    // Success moves the collection to the proxy's interface and to one row; component 1 lands in
    // row 0.
    EXPECT_EQ(&out.get_interface(), point);
    EXPECT_EQ(out.get_count(), 1u);
    EXPECT_EQ(out.get_value(CoreString("name")).get_string(), "b");
    EXPECT_EQ(out.get_value(0u, 1u).to_double(), 2.0);

    // Descending picks show that rows follow the request: row 0 receives component 2 ("c") and row
    // 1 component 0 ("a").
    unsigned int picks[] = {2, 0};
    ASSERT_TRUE(proxy.get_components(CoreBasicArray<unsigned int>(picks, 2), out));
    EXPECT_EQ(implementation->asked, (std::vector<unsigned int>{2, 0}));
    EXPECT_EQ(out.get_count(), 2u);
    EXPECT_EQ(out.get_value(0u, CoreString("name")).get_string(), "c");
    EXPECT_EQ(out.get_value(1u, CoreString("name")).get_string(), "a");

    // One index out of range fails before anything is prepared.
    ComponentCollection untouched(*point3, 4);
    // The earlier read left {2, 0} here. Still empty after the call means that the implementation
    // was not asked even for the valid index 0.
    implementation->asked.clear();
    unsigned int bad[] = {0, 3};
    EXPECT_FALSE(proxy.get_components(CoreBasicArray<unsigned int>(bad, 2), untouched));
    EXPECT_EQ(&untouched.get_interface(), point3);
    EXPECT_EQ(untouched.get_count(), 4u);
    EXPECT_TRUE(implementation->asked.empty());

    ASSERT_TRUE(proxy.get_components(out));
    EXPECT_EQ(out.get_count(), 3u);
    EXPECT_EQ(out.get_value(2u, CoreString("x")).to_double(), 3.0);
}

TEST_F(ComponentProxies, WritesNeedEnoughComponentsOfAKindOfTheInterface)
{
    ComponentProxy proxy = point->get_proxy(shape);

    // Two rows against three components: the write is refused as a whole, so names[0] keeps "a"
    // instead of taking "p".
    ComponentCollection few(*point, 2);
    fill(few, "p", 10.0, 0);
    fill(few, "q", 20.0, 1);
    EXPECT_FALSE(proxy.set_components(few));
    EXPECT_EQ(shape.names[0], "a");

    // A derived interface goes through the base's implementation.
    ComponentCollection derived(*point3, 3);
    for (unsigned int row = 0; row < 3; ++row) fill(derived, "d", 100.0 + row, row);
    ASSERT_TRUE(proxy.set_components(derived));
    EXPECT_EQ(shape.xs, (std::vector<double>{100.0, 101.0, 102.0}));
    EXPECT_EQ(derived.get_count(), 3u);  // a write never changes its input

    // Has the same property names and enough rows, so only the interface can be the reason for the
    // refusal.
    ComponentCollection unrelated(*other, 3);
    for (unsigned int row = 0; row < 3; ++row) fill(unrelated, "u", -1.0, row);
    EXPECT_FALSE(proxy.set_components(unrelated));
    EXPECT_FALSE(proxy.set_component(0, unrelated));
    EXPECT_EQ(shape.names[0], "d");

    ASSERT_TRUE(proxy.set_component(2, few));  // row 0 of few
    EXPECT_EQ(shape.names[2], "p");
    EXPECT_FALSE(proxy.set_component(3, few));
    // Index 0 is valid here; what is missing is a row 0 to read from.
    ComponentCollection empty(*point, 0);
    EXPECT_FALSE(proxy.set_component(0, empty));

    // Row i goes to component targets[i]: "p" from row 0 to component 1, "q" from row 1 to
    // component 0.
    unsigned int targets[] = {1, 0};
    ASSERT_TRUE(proxy.set_components(CoreBasicArray<unsigned int>(targets, 2), few));
    EXPECT_EQ(shape.names[1], "p");
    EXPECT_EQ(shape.names[0], "q");
    unsigned int three[] = {0, 1, 2};
    EXPECT_FALSE(proxy.set_components(CoreBasicArray<unsigned int>(three, 3), few));  // fewer rows than indices
    // One index against two rows is enough data, so the index itself causes the failure.
    unsigned int out_of_range[] = {5};
    EXPECT_FALSE(proxy.set_components(CoreBasicArray<unsigned int>(out_of_range, 1), few));
}

TEST_F(ComponentProxies, CollectionKeepsItsStorageUntilCleared)
{
    ComponentCollection collection(*point, 3);
    for (unsigned int row = 0; row < 3; ++row) fill(collection, "r", row * 1.5, row);
    // Shrinking only lowers the count: rows 1 and 2 reappear with 1.5 and 3.0 once the count grows
    // back.
    collection.set_count(1);
    EXPECT_EQ(collection.get_count(), 1u);
    collection.set_count(3);
    EXPECT_EQ(collection.get_value(1u, CoreString("x")).to_double(), 1.5);
    EXPECT_EQ(collection.get_value(2u, CoreString("x")).to_double(), 3.0);
    EXPECT_EQ(collection.get_value(5u).to_double(), 3.0);  // flat index 2 x 2 + 1

    collection.remove_all();
    EXPECT_TRUE(collection.is_empty());
    collection.set_count(3);
    EXPECT_EQ(collection.get_value(2u, CoreString("name")).get_string(), "r");

    // More properties per row: the next set_count allocates fresh defaults.
    collection.set_interface(*point3);
    EXPECT_EQ(collection.get_count(), 0u);
    collection.set_count(3);
    EXPECT_TRUE(collection.get_value(1u, CoreString("x")).is_empty());
    EXPECT_TRUE(collection.get_value(2u, CoreString("y")).is_empty());

    collection.set_value(1u, CoreString("y"), CoreVariant(7.0));
    EXPECT_EQ(collection.get_value(1u, point3->find_property("y", 0)).to_double(), 7.0);
    collection.set_value(0u, 2u, CoreVariant(8.0));
    EXPECT_EQ(collection.get_value(0u, CoreString("y")).to_double(), 8.0);
    // Without a row, the overload taking a name addresses row 0.
    collection.set_value(CoreString("name"), CoreVariant("first"));
    EXPECT_EQ(collection.get_value(0u, 0u).get_string(), "first");
    // With three properties per row, flat index 4 is 1 x 3 + 1: row 1, property x.
    collection.set_value(4u, CoreVariant("flat"));
    EXPECT_EQ(collection.get_value(1u, CoreString("x")).get_string(), "flat");

    // Names the interface does not declare read empty and write nothing.
    collection.set_value(0u, CoreString("missing"), CoreVariant(1.0));
    EXPECT_TRUE(collection.get_value(CoreString("missing")).is_empty());

    // Unlike remove_all, clear drops the values: "first" is gone when the rows come back.
    collection.clear(2);
    EXPECT_EQ(collection.get_count(), 0u);
    collection.set_count(2);
    EXPECT_TRUE(collection.get_value(0u, 0u).is_empty());
    EXPECT_EQ(&collection.get_factory(), &factory);
}

TEST_F(ComponentProxies, CopiesOwnTheirStorage)
{
    // On the heap so that it can be destroyed before the copies are read; a copy sharing its
    // storage would then read freed memory.
    auto* source = new ComponentCollection(*point, 2);
    fill(*source, "s0", 1.0, 0);
    fill(*source, "s1", 2.0, 1);
    ASSERT_TRUE(source->set_implementation(1, shape, *point));

    ComponentCollection copy(*source);
    ComponentCollection assigned(factory);
    assigned = *source;
    fill(*source, "changed", 9.0, 0);
    delete source;

    for (const ComponentCollection* c : {&copy, &assigned}) {
        EXPECT_EQ(&c->get_interface(), point);
        ASSERT_EQ(c->get_count(), 2u);
        EXPECT_EQ(c->get_value(0u, CoreString("name")).get_string(), "s0");
        EXPECT_EQ(c->get_value(1u, CoreString("x")).to_double(), 2.0);
        EXPECT_TRUE(c->get_proxy(0).is_null());
        EXPECT_EQ(c->get_proxy(1).get_instance(), &shape);
    }
    // Self-assignment must not release the storage it is about to copy from.
    assigned = assigned;
    EXPECT_EQ(assigned.get_value(0u, CoreString("name")).get_string(), "s0");
}

TEST_F(ComponentProxies, RowsReferToOtherObjects)
{
    ComponentCollection nulls(factory);
    nulls.set_count(2);  // no values, but a proxy slot per row
    EXPECT_EQ(nulls.get_count(), 2u);
    TestOther unrelated;
    EXPECT_FALSE(nulls.set_implementation(0, unrelated, *point));
    EXPECT_TRUE(nulls.get_proxy(0).is_null());
    ASSERT_TRUE(nulls.set_implementation(1, shape, *point));
    EXPECT_EQ(nulls.get_proxy(1).get_component_count(), 3u);

    ComponentSchema* schema = factory.add_schema(*point, "points", "");
    EXPECT_TRUE(nulls.set_implementation(0, shape, *schema));  // falls back to the interface
    // Row 0 held a valid proxy from the call above, so a failed call also resets the slot to null.
    EXPECT_FALSE(nulls.set_implementation(0, unrelated, *schema));
    EXPECT_TRUE(nulls.get_proxy(0).is_null());
}
