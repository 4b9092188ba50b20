/*
 * Tests how implementations are registered for a class and found again, through interfaces and
 * through schemas, and how monitors hear of changes and of destruction. The fixture supplies a
 * factory with two interfaces, and the tag of a TestShapeImplementation shows which registration
 * answered a lookup. Tests of teardown build a second factory in an inner block, so that what its
 * destruction caused can be checked afterwards, while counters and monitors still exist.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component_test_classes.h"
#include "qd_components/component_monitor.h"

namespace {
// Keeps the number of calls and the records passed, so a test can check both how often and with
// what the callback ran.
struct Counter {
    int calls = 0;
    std::vector<ComponentMonitor*> records;
};

// Serves as a Monitorable's callback; owner_data is cast back unchecked, so the Monitorable must
// have been built with a Counter.
void count_call(void* owner_data, ComponentMonitor* record)
{
    Counter* counter = static_cast<Counter*>(owner_data);
    ++counter->calls;
    counter->records.push_back(record);
}

class ComponentImplementations : public ::testing::Test {
protected:
    // The order fixes the indices the tests expect: name is 0 and x is 1. The interface extra
    // stays without properties.
    void SetUp() override
    {
        shape->add_property("name", ComponentProperty::TYPE_STRING, "");
        shape->add_property("x", ComponentProperty::TYPE_DOUBLE, "");
    }
    // The tag of the implementation that serves the class, -1 for none.
    int tag_for(const ComponentInterface& interface, const CoreClassInfo& info)
    {
        // The class passed in decides the lookup, not the object's own. One TestRing can therefore
        // stand in for unrelated classes too, as no component is read.
        const ComponentImplementation* found = interface.get_proxy(object, info).get_implementation();
        // The cast holds because these tests register no other kind of implementation.
        return found ? static_cast<const TestShapeImplementation*>(found)->m_tag : -1;
    }

    // Must stay the first member: shape and extra are initialised from it, and members are
    // destroyed in reverse order, so the factory goes last.
    ComponentFactory factory;
    ComponentInterface* shape = factory.add_interface("shape", "");
    ComponentInterface* extra = factory.add_interface("extra", "");
    TestRing object;
};
} // namespace

TEST_F(ComponentImplementations, NearestRegistrationWins)
{
    EXPECT_EQ(tag_for(*shape, TestRing::class_info()), -1);
    ASSERT_TRUE(factory.set_implementation(*shape, TestShape::class_info(), new TestShapeImplementation(1)));
    // One registration on TestShape serves the classes below it, which reach it through their
    // bases. TestOther and CoreBaseObject have no TestShape among theirs.
    EXPECT_EQ(tag_for(*shape, TestShape::class_info()), 1);
    EXPECT_EQ(tag_for(*shape, TestCircle::class_info()), 1);
    EXPECT_EQ(tag_for(*shape, TestRing::class_info()), 1);
    EXPECT_EQ(tag_for(*shape, TestOther::class_info()), -1);
    EXPECT_EQ(tag_for(*shape, CoreBaseObject::class_info()), -1);

    // A derived registration serves it and its descendants only.
    ASSERT_TRUE(shape->set_implementation(TestCircle::class_info(), new TestShapeImplementation(2)));
    EXPECT_EQ(tag_for(*shape, TestShape::class_info()), 1);
    EXPECT_EQ(tag_for(*shape, TestCircle::class_info()), 2);
    // Going up from TestRing, TestCircle comes before TestShape, so tag 2 hides tag 1.
    EXPECT_EQ(tag_for(*shape, TestRing::class_info()), 2);
    EXPECT_TRUE(factory.has_implementation(*shape, TestRing::class_info()));
    EXPECT_FALSE(factory.has_implementation(*extra, TestRing::class_info()));

    // A second registration for exactly that class is refused; the caller keeps it.
    TestShapeImplementation refused(3);
    // The object is on the stack, so this works only because a refused registration does not take
    // ownership.
    EXPECT_FALSE(factory.set_implementation(*shape, TestCircle::class_info(), &refused));
    // A refusal must also leave the object unbound, as if it had never been offered.
    EXPECT_EQ(refused.get_interface(), nullptr);
    EXPECT_EQ(tag_for(*shape, TestCircle::class_info()), 2);
    EXPECT_FALSE(factory.set_implementation(*shape, TestOther::class_info(), nullptr));

    // The proxy by the object's own class.
    ComponentProxy proxy = factory.get_proxy(*shape, object);
    ASSERT_FALSE(proxy.is_null());
    EXPECT_EQ(proxy.get_interface(), shape);
    // The registration was made for the interface alone, so no schema comes with it.
    EXPECT_EQ(proxy.get_schema(), nullptr);
    EXPECT_EQ(proxy.get_instance(), &object);
    // A registered implementation searches the properties of its interface, where x follows name.
    // The unregistered one in the next check has no interface to search.
    EXPECT_EQ(proxy.get_implementation()->find_property("x", 0), 1u);
    EXPECT_EQ(TestShapeImplementation().find_property("x", 0), 0xFFFFFFFFu);
}

TEST_F(ComponentImplementations, ClassInterfacesWithoutRepeats)
{
    ASSERT_TRUE(factory.set_implementation(*shape, TestShape::class_info(), new TestShapeImplementation()));
    ASSERT_TRUE(factory.set_implementation(*extra, TestCircle::class_info(), new TestShapeImplementation()));
    // Puts shape at two levels above TestRing, which would list it twice if repeats were not
    // dropped.
    ASSERT_TRUE(factory.set_implementation(*shape, TestCircle::class_info(), new TestShapeImplementation()));

    CoreVector<const ComponentInterface*> out;
    factory.get_class_interfaces(TestRing::class_info(), out);
    // Three registrations give two entries. TestCircle is nearer and contributes extra and shape,
    // in the order they were registered there; shape on TestShape is then a repeat.
    ASSERT_EQ(out.get_count(), 2u);
    EXPECT_EQ(out[0], extra);
    EXPECT_EQ(out[1], shape);

    // Results are added to what the vector already holds, and those entries count as repeats too:
    // shape keeps slot 0 and only extra is new.
    CoreVector<const ComponentInterface*> holding{shape};
    factory.get_class_interfaces(TestCircle::class_info(), holding);
    ASSERT_EQ(holding.get_count(), 2u);
    EXPECT_EQ(holding[0], shape);
    EXPECT_EQ(holding[1], extra);

    EXPECT_TRUE(factory.get_class_has_interface(TestRing::class_info(), shape));
    EXPECT_TRUE(factory.get_class_has_interface(TestCircle::class_info(), extra));
    // The search goes towards the bases, so TestShape does not see what is registered for
    // TestCircle.
    EXPECT_FALSE(factory.get_class_has_interface(TestShape::class_info(), extra));
    EXPECT_FALSE(factory.get_class_has_interface(TestOther::class_info(), shape));
}

TEST_F(ComponentImplementations, SchemasPreferTheirOwnImplementation)
{
    ComponentSchema* schema = factory.add_schema(*shape, "shapes", "");
    ComponentSchema* child = schema->add_schema(*shape, "sub", "");
    ASSERT_TRUE(factory.set_implementation(*shape, TestShape::class_info(), new TestShapeImplementation(1)));

    // Without an own implementation the schema answers with its interface's proxy.
    ComponentProxy fallback = schema->get_proxy(object);
    ASSERT_FALSE(fallback.is_null());
    EXPECT_EQ(static_cast<const TestShapeImplementation*>(fallback.get_implementation())->m_tag, 1);
    // The proxy was made by the interface, so it names no schema although a schema was asked.
    EXPECT_EQ(fallback.get_schema(), nullptr);

    ASSERT_TRUE(child->set_implementation(TestCircle::class_info(), new TestShapeImplementation(5)));
    ComponentProxy own = factory.get_proxy(*child, object);
    // The object is a TestRing and reaches the child's registration on TestCircle; tag 5 wins over
    // the interface's tag 1.
    EXPECT_EQ(static_cast<const TestShapeImplementation*>(own.get_implementation())->m_tag, 5);
    EXPECT_EQ(own.get_schema(), child);
    EXPECT_EQ(own.get_interface(), shape);
    EXPECT_TRUE(factory.get_class_has_schema(TestRing::class_info(), child));
    // A child's registration does not count for its parent, nor does the one made for their common
    // interface.
    EXPECT_FALSE(factory.get_class_has_schema(TestRing::class_info(), schema));

    CoreVector<const ComponentSchema*> schemas;
    factory.get_class_schemas(TestRing::class_info(), schemas);
    ASSERT_EQ(schemas.get_count(), 1u);
    EXPECT_EQ(schemas[0], child);

    // Asked for another class without its own implementation, the schema
    // falls back to the interface, which goes by the object's own class.
    ComponentProxy by_class = child->get_proxy(object, TestShape::class_info());
    // TestShape lies above the TestCircle registration, so tag 5 is out of reach. The interface
    // then starts from TestRing and finds tag 1.
    EXPECT_EQ(static_cast<const TestShapeImplementation*>(by_class.get_implementation())->m_tag, 1);
    TestOther other;
    EXPECT_TRUE(schema->get_proxy(other).is_null());
}

TEST_F(ComponentImplementations, MonitorsAreCalledOnceAndRetiredRecordsDropped)
{
    TestShapeImplementation* implementation = new TestShapeImplementation();
    ASSERT_TRUE(factory.set_implementation(*shape, TestShape::class_info(), implementation));
    object.names = {"a"};
    object.xs = {1.0};
    ComponentProxy proxy = shape->get_proxy(object);

    Counter first_counter, second_counter;
    Monitorable first(&first_counter, &count_call);
    // Allocated on the heap so that its life can end in the middle of the test.
    auto* second = new Monitorable(&second_counter, &count_call);
    ComponentCollection out(factory);
    ASSERT_TRUE(proxy.get_components(out, first));
    ASSERT_TRUE(proxy.get_components(out, first));  // the same record is listed once
    ASSERT_TRUE(proxy.get_components(out, *second));

    // The implementation is registered two levels above the class named here, and each monitor
    // must still be called just once.
    factory.notify_dirtiness(TestRing::class_info(), "shape");  // walks to the base class
    EXPECT_EQ(first_counter.calls, 1);
    EXPECT_EQ(second_counter.calls, 1);
    ASSERT_EQ(first_counter.records.size(), 1u);
    EXPECT_EQ(first_counter.records[0], first.get_monitor());

    // A retired record is not called again and is dropped.
    first.retire();
    delete second;  // its owner is gone
    // Covers both ways for a record to end: first was retired while its owner lives, second lost
    // its owner. Both counts must stay at 1.
    factory.notify_dirtiness(implementation);
    EXPECT_EQ(first_counter.calls, 1);
    EXPECT_EQ(second_counter.calls, 1);

    // Unknown names and classes without an implementation do nothing.
    factory.notify_dirtiness(TestRing::class_info(), "no such interface");
    factory.notify_dirtiness(TestOther::class_info(), "shape");
    // A null name must be tolerated as well.
    factory.notify_dirtiness(TestRing::class_info(), nullptr);
}

TEST_F(ComponentImplementations, DestroyedImplementationTellsItsMonitors)
{
    Counter counter;
    Monitorable monitor(&counter, &count_call);
    // Declared outside the block because the implementations still write to it while the factory
    // is being destroyed.
    int destroyed = 0;
    {
        // Being the first local of the block, it is destroyed last, after the collection built on
        // it.
        ComponentFactory local;
        ComponentInterface* interface = local.add_interface("shape", "");
        interface->add_property("name", ComponentProperty::TYPE_STRING, "");
        interface->add_property("x", ComponentProperty::TYPE_DOUBLE, "");
        ASSERT_TRUE(local.set_implementation(*interface, TestShape::class_info(),
                                             new TestShapeImplementation(0, &local, &destroyed)));
        // A record listed for two implementations is shared, not freed twice.
        ComponentSchema* schema = local.add_schema(*interface, "s", "");
        ASSERT_TRUE(local.set_implementation(*schema, TestShape::class_info(),
                                             new TestShapeImplementation(0, &local, &destroyed)));
        ComponentCollection out(local);
        // The object has no components here, so the read fetches no rows; it is made to register
        // the monitor.
        interface->get_proxy(object).get_components(out, monitor);
        schema->get_proxy(object).get_components(out, monitor);
    }
    EXPECT_EQ(destroyed, 2);
    // One call for each destroyed implementation, although both list the same record.
    EXPECT_EQ(counter.calls, 2);
}

TEST(ComponentImplementation, BaseClassDefaults)
{
    TestShapeImplementation implementation;
    TestShape shape;
    CoreVector<unsigned int> modified{4, 5};
    // The qualified name calls the base version and bypasses virtual dispatch. The vector starts
    // with two entries to show that the default empties it as well as returning false.
    EXPECT_FALSE(implementation.ComponentImplementation::get_modified_components(shape, modified));
    EXPECT_EQ(modified.get_count(), 0u);
    EXPECT_EQ(implementation.ComponentImplementation::get_component_count(shape), 0u);
    ComponentFactory factory;
    ComponentCollection in(factory);
    // The default refuses a write even when the index list is empty.
    EXPECT_FALSE(implementation.ComponentImplementation::set_components(shape, CoreBasicArray<unsigned int>(), in));
    EXPECT_TRUE(implementation.is_kindof(ComponentImplementation::class_info()));
    EXPECT_EQ(implementation.get_schema(), nullptr);
}

namespace {
// A monitor that looks at what it monitors when it is told.
struct Watcher {
    ComponentProxy proxy;
    // Holds copies of the names, since the declarations they come from are gone when the test
    // compares them.
    std::vector<std::string> seen;
};

void read_interface(void* owner_data, ComponentMonitor*)
{
    Watcher* watcher = static_cast<Watcher*>(owner_data);
    // Runs while the factory is being destroyed and follows the proxy's pointers, so
    // implementations must go before the interfaces and schemas they refer to.
    const ComponentSchema* schema = watcher->proxy.get_schema();
    watcher->seen.push_back(std::string(watcher->proxy.get_interface()->get_name().get_data()) + "/" +
                            (schema ? schema->get_name().get_data() : ""));
}
} // namespace

TEST_F(ComponentImplementations, MonitorsToldAtTeardownStillSeeTheDeclarations)
{
    // Watchers and monitors outlive the block, since the callbacks arrive when local is destroyed
    // at its end.
    Watcher by_interface, by_schema;
    Monitorable interface_monitor(&by_interface, &read_interface);
    Monitorable schema_monitor(&by_schema, &read_interface);
    {
        ComponentFactory local;
        ComponentInterface* interface = local.add_interface("shape", "");
        ComponentSchema* schema = local.add_schema(*interface, "outline", "");
        ASSERT_TRUE(local.set_implementation(*interface, TestShape::class_info(), new TestShapeImplementation(0, &local)));
        ASSERT_TRUE(local.set_implementation(*schema, TestShape::class_info(), new TestShapeImplementation(0, &local)));
        // The proxy only points into local: the callback may still use it during teardown, but
        // nothing may follow it after the block.
        by_interface.proxy = interface->get_proxy(object);
        by_schema.proxy = schema->get_proxy(object);
        ComponentCollection out(local);
        by_interface.proxy.get_components(out, interface_monitor);
        by_schema.proxy.get_components(out, schema_monitor);
    }
    // A single entry for each watcher shows one call at teardown; the text after the slash is
    // empty where no schema is bound.
    EXPECT_EQ(by_interface.seen, (std::vector<std::string>{"shape/"}));
    EXPECT_EQ(by_schema.seen, (std::vector<std::string>{"shape/outline"}));
}
