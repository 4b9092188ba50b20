/*
 * Exercises run-time class descriptors and the strings an object holds by key. Three small classes
 * get their descriptors from the class macros; the tests walk the chain of bases, ask objects for
 * their descriptor through a base reference, and delete objects through it. The shapes count
 * themselves in a shared counter, which is how the deletion test sees that destructors ran. A test
 * that reads one of the shared counters sets it to zero first, so the order of tests does not
 * matter.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "qd_base/core_base_object.h"
#include "qd_base/core_custom_data.h"

namespace {

// Live TestShape objects, squares included, because the base constructor and destructor do the
// counting.
int g_alive = 0;
int g_init_runs = 0;

class TestShape : public CoreBaseObject {
public:
    TestShape() { ++g_alive; }
    ~TestShape() override { --g_alive; }
    CORE_DECLARE_CLASS(TestShape, CoreBaseObject)
    unsigned long long get_memory_size() const override { return sizeof(*this); }
    int m_sides = 0;
};

// Leaves get_memory_size to its base, so that the effect of an inherited override can be checked.
class TestSquare : public TestShape {
public:
    CORE_DECLARE_CLASS(TestSquare, TestShape)
    double m_size = 1.0;
};

class TestOther : public CoreCustomData {
public:
    CORE_DECLARE_CLASS(TestOther, CoreCustomData)
};

} // namespace

CORE_IMPLEMENT_CLASS(TestShape, CoreBaseObject)
CORE_IMPLEMENT_CLASS(TestSquare, TestShape)
CORE_IMPLEMENT_CLASS_NAMED(TestOther, CoreCustomData, "TestOtherRenamed")

TEST(CoreClassInfo, DescriptorsChainToTheRoot)
{
    // Descriptors are compared by address throughout: a class has one, and identity is what the
    // base links and is_kindof rely on.
    const CoreClassInfo& square = TestSquare::class_info();
    EXPECT_EQ(&square, &TestSquare::class_info());  // made once
    EXPECT_EQ(square.get_name(), "TestSquare");
    EXPECT_EQ(square.get_base(), &TestShape::class_info());
    EXPECT_EQ(TestShape::class_info().get_base(), &CoreBaseObject::class_info());
    EXPECT_EQ(CoreBaseObject::class_info().get_base(), &CoreBaseType::class_info());
    EXPECT_EQ(CoreBaseType::class_info().get_base(), nullptr);
    EXPECT_EQ(CoreCustomData::class_info().get_base(), &CoreBaseObject::class_info());
    // The named macro registers the given string in place of the C++ class name.
    EXPECT_EQ(TestOther::class_info().get_name(), "TestOtherRenamed");
    EXPECT_EQ(CoreClassInfo::get_class("TestSquare"), &square);
    EXPECT_EQ(CoreClassInfo::get_class("NoSuchClass"), nullptr);

    TestSquare object;
    // The checks go through a base reference, so the answers must come from the object's real
    // class and not from the declared type.
    const CoreBaseObject& base = object;
    EXPECT_EQ(&base.get_class_info(), &square);
    EXPECT_EQ(base.get_class_name(), "TestSquare");
    EXPECT_TRUE(base.is_kindof(TestSquare::class_info()));
    EXPECT_TRUE(base.is_kindof(TestShape::class_info()));
    EXPECT_TRUE(base.is_kindof(CoreBaseObject::class_info()));
    EXPECT_TRUE(base.is_kindof(CoreBaseType::class_info()));
    EXPECT_FALSE(base.is_kindof(TestOther::class_info()));
    // The relation only runs upwards: a square is a shape, but a plain shape is not a square.
    EXPECT_FALSE(TestShape().is_kindof(TestSquare::class_info()));
    // sizeof(*this) inside TestShape uses that class's static type, so m_size is not counted for a
    // square.
    EXPECT_EQ(object.get_memory_size(), sizeof(TestShape));  // the base's override
}

TEST(CoreClassInfo, InitialiserRunsOnceOnTheNewDescriptor)
{
    g_init_runs = 0;
    // The null second argument means the class has no destructor. The initialiser runs inside
    // new_class, when the name is already set.
    const CoreClassInfo* info = CoreClassInfo::new_class(
        "TestWithInit", nullptr, TestShape::class_info(), [](CoreClassInfo& i) {
            ++g_init_runs;
            EXPECT_EQ(i.get_name(), "TestWithInit");
        });
    EXPECT_EQ(g_init_runs, 1);
    EXPECT_TRUE(info->is_kindof(CoreBaseObject::class_info()));
    info->destroy(nullptr);  // no destructor: nothing happens
}

TEST(CoreClassInfo, ClassDestructorDeletesOneObjectOrAnArray)
{
    g_alive = 0;
    TestSquare* one = new TestSquare;
    EXPECT_EQ(g_alive, 1);
    // The flag must match how the memory was allocated: false for new, true for new[].
    TestSquare::class_info().destroy(one, false);
    EXPECT_EQ(g_alive, 0);

    TestSquare* many = new TestSquare[5];
    EXPECT_EQ(g_alive, 5);
    // The element count is the 64-bit word before the first element.
    EXPECT_EQ(reinterpret_cast<const uint64_t*>(many)[-1], 5u);
    const bool is_array = true;
    TestSquare::___class_destructor__(many, is_array);
    EXPECT_EQ(g_alive, 0);

    // Through the descriptor the object reports.
    CoreBaseObject* object = new TestShape;
    // The descriptor is separate from the object, so the reference stays valid after the object is
    // deleted.
    const CoreClassInfo& info = object->get_class_info();
    info.destroy(object);
    EXPECT_EQ(g_alive, 0);
}

TEST(CoreCustomData, KeyedStrings)
{
    const CoreCustomData::Key color = CoreCustomData::get_custom_data_key("ColorTag");
    const CoreCustomData::Key comment = CoreCustomData::get_custom_data_key("Comment");
    EXPECT_NE(color, comment);
    EXPECT_EQ(CoreCustomData::get_custom_data_key("ColorTag"), color);
    EXPECT_EQ(CoreCustomData::get_custom_data_key_name(comment), "Comment");

    CoreCustomData data;
    // Starts non-empty to show that a failed lookup clears the output.
    CoreString out("stale");
    EXPECT_FALSE(data.get_custom_data(color, out));
    EXPECT_TRUE(out.is_empty());
    data.set_custom_data(color, "red");
    // add refuses a key that is already held and keeps "red"; set replaces the value.
    EXPECT_FALSE(data.add_custom_data(color, "blue"));
    EXPECT_TRUE(data.add_custom_data(comment, "note"));
    EXPECT_TRUE(data.get_custom_data(color, out));
    EXPECT_EQ(out, "red");
    data.set_custom_data(color, "green");

    // Taken while both keys are held, so removing color from data must leave the copy with "green"
    // and two entries.
    CoreCustomData copy(data);
    EXPECT_TRUE(data.remove_custom_data(color));
    EXPECT_FALSE(data.remove_custom_data(color));
    EXPECT_FALSE(data.has_custom_data(color));
    EXPECT_EQ(data.get_custom_data_count(), 1u);
    EXPECT_TRUE(copy.get_custom_data(color, out));
    EXPECT_EQ(out, "green");
    data = copy;
    EXPECT_EQ(data.get_custom_data_count(), 2u);
    data.remove_all_custom_data();
    EXPECT_EQ(data.get_custom_data_count(), 0u);
    EXPECT_GT(copy.get_memory_size(), data.get_memory_size());
    EXPECT_EQ(&copy.get_class_info(), &CoreCustomData::class_info());
}
