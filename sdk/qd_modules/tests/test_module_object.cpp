// The module object and callbacks over the object framework: creation
// through a chain of callbacks, resources linked per id and shared by key,
// the serial round trip of resource data, preset hints and variables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qd_base/testing/core_log_capture.h"
#include "qd_modules/module_object.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/testing/of_test_app.h"
#include "qd_resources/resource_manager.h"

namespace {

// One record for the module's own constructor and for the class slots, so the order between the
// two kinds can be compared. The fixture empties it before each test.
std::vector<std::string> g_calls;

// Adds "own" when the module itself is constructed, which marks where that happens relative to the
// slots of the classes.
class RecordingModule : public ModuleObject {
public:
    void module_constructor(OfObject&) override { g_calls.push_back("own"); }
};

// Data that serialises to its text.
class TextData : public ResourceData {
public:
    explicit TextData(const std::string& text) : m_text(text) {}
    bool is_serializable() const override { return true; }
    // The buffer comes from malloc and belongs to the caller, who releases it with free. It has no
    // closing zero, so the size is needed to read it back.
    void* serialize(unsigned long long& size) const override
    {
        size = m_text.size();
        void* buffer = std::malloc(size);
        std::memcpy(buffer, m_text.data(), size);
        return buffer;
    }
    const std::string& get_text() const { return m_text; }

private:
    std::string m_text;
};

class TextModule : public ModuleObject {
protected:
    // Counterpart of TextData::serialize. The text is copied out of the buffer with the given
    // size, so the caller may free the buffer right afterwards.
    ResourceData* create_resource_data(const int&, void* buffer, const unsigned long long& size) override
    {
        return new TextData(std::string(static_cast<const char*>(buffer), size));
    }
};

// A slot is a plain function pointer and cannot carry a name with it. The template parameter gives
// each class a function of its own that records its letter.
template <char Name>
void constructor_slot(OfObject&, ModuleObject*)
{
    g_calls.push_back(std::string(1, Name));
}
template <char Name>
void destructor_slot(OfObject&, ModuleObject*)
{
    g_calls.push_back(std::string("~") + Name);
}

// Gives each test an app with a resource manager attached. Members are destroyed in reverse order:
// first the manager, then the app with its classes, and the callbacks last.
class ModuleObjectTest : public ::testing::Test {
protected:
    ModuleObjectTest() : manager(app)
    {
        g_calls.clear();
        app.get_factory().set_resource_manager(&manager);
    }
    ~ModuleObjectTest() override
    {
        // Module objects unlink their resources while the manager lives.
        app.get_factory().remove_all_objects();
        // The manager goes before the app does, so the factory must not keep its address.
        app.get_factory().set_resource_manager(nullptr);
    }
    OfClassFactory& classes() { return app.get_factory().get_classes(); }

    // Callbacks outlive the classes that hold them, as a plug-in's do.
    ModuleObjectCallbacks a_callbacks, b_callbacks, c_callbacks;
    OfTestApp app;
    ResourceManager manager;
};

// Here the callbacks are linked with init_parent_callbacks, so C holds the creating slot itself
// and the module is made in one step. The next test leaves that call out and gets a different
// sequence.
TEST_F(ModuleObjectTest, ACallbacksChainCreatesThroughTheRoot)
{
    OfClass* a = classes().add("A", "", 0);
    OfClass* b = classes().add("B", "A", 0);
    OfClass* c = classes().add("C", "B", 0);
    a_callbacks.create_module = &ModuleObjectCallbacks::create_module_of<RecordingModule>;
    a_callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    a->set_callbacks(a_callbacks);
    a_callbacks.init_parent_callbacks(*a);
    a_callbacks.module_constructor = &constructor_slot<'A'>;
    a_callbacks.module_destructor = &destructor_slot<'A'>;
    b->set_callbacks(b_callbacks);
    b_callbacks.init_parent_callbacks(*b);  // takes A's module slots
    // The class's own slots are assigned after init_parent_callbacks, so they stand whatever that
    // call took over from the base.
    b_callbacks.module_constructor = &constructor_slot<'B'>;
    b_callbacks.module_destructor = &destructor_slot<'B'>;
    c->set_callbacks(c_callbacks);
    c_callbacks.init_parent_callbacks(*c);
    c_callbacks.module_constructor = &constructor_slot<'C'>;
    c_callbacks.module_destructor = &destructor_slot<'C'>;
    EXPECT_EQ(c_callbacks.create_module, a_callbacks.create_module);
    EXPECT_EQ(c_callbacks.on_send_event, nullptr);  // only the module slots are taken

    OfObject* object = app.get_factory().add_object("obj", "C");
    ASSERT_TRUE(object);
    ModuleObject* module = object->get_module();
    ASSERT_TRUE(module);
    // C's own slot 1 (taken from A) makes it; then every class's constructors
    // from the root down run once.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"own", "A", "B", "C"}));
    g_calls.clear();
    app.get_factory().remove_object(*object);
    // The destructor slots also run from the root down, unlike C++ destructors, so a slot must not
    // count on the derived classes' slots having run already.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"~A", "~B", "~C"}));
}

// Without init_parent_callbacks, the request passes from C to B to A, the only one with a creating
// slot. On the way back each level runs the constructors from the root down to itself, so slots of
// base classes run more than once and have to bear that.
TEST_F(ModuleObjectTest, AChainWhoseOwnSlotIsEmptyCreatesThroughItsBase)
{
    OfClass* a = classes().add("A", "", 0);
    OfClass* b = classes().add("B", "A", 0);
    OfClass* c = classes().add("C", "B", 0);
    a_callbacks.create_module = &ModuleObjectCallbacks::create_module_of<RecordingModule>;
    a_callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    a_callbacks.module_constructor = &constructor_slot<'A'>;
    a_callbacks.module_destructor = &destructor_slot<'A'>;
    b_callbacks.module_constructor = &constructor_slot<'B'>;
    b_callbacks.module_destructor = &destructor_slot<'B'>;
    c_callbacks.module_constructor = &constructor_slot<'C'>;
    c_callbacks.module_destructor = &destructor_slot<'C'>;
    a->set_callbacks(a_callbacks);
    b->set_callbacks(b_callbacks);  // no init_parent_callbacks: only A has slot 1
    c->set_callbacks(c_callbacks);

    OfObject* object = app.get_factory().add_object("obj", "C");
    ASSERT_TRUE(object->get_module());
    // Each level between C and A repeats its ancestors' constructors.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"own", "A", "A", "B", "A", "B", "C"}));
    g_calls.clear();
    app.get_factory().remove_object(*object);
    // Destruction starts at C and passes down to A, so the groups come in the opposite order:
    // three entries, then two, then one.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"~A", "~B", "~C", "~A", "~B", "~A"}));
}

// The module is bound when its object is created. A second set_object writes a message and changes
// nothing, so the module cannot end up pointing to an object that does not hold it.
TEST_F(ModuleObjectTest, BindingTwiceKeepsTheFirstObject)
{
    OfClass* a = classes().add("A", "", 0);
    a_callbacks.create_module = &ModuleObjectCallbacks::create_module_of<ModuleObject>;
    a_callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    a->set_callbacks(a_callbacks);
    OfObject* first = app.get_factory().add_object("first", "A");
    OfObject* second = app.get_factory().add_object("second", "A");
    ModuleObject* module = first->get_module();
    CoreLogCapture log(1);
    module->set_object(*second);
    EXPECT_EQ(log.get_texts(), std::vector<CoreString>{"OfModule.set_object: The object is already set.\n"});
    EXPECT_EQ(module->get_object(), first);
    EXPECT_FALSE(module->on_new_time(1.0));
}

TEST_F(ModuleObjectTest, ResourcesAreLinkedPerIdAndSharedByKey)
{
    OfClass* a = classes().add("A", "", 0);
    a_callbacks.create_module = &ModuleObjectCallbacks::create_module_of<TextModule>;
    a_callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    a->set_callbacks(a_callbacks);
    ModuleObject& one = *app.get_factory().add_object("one", "A")->get_module();
    ModuleObject& two = *app.get_factory().add_object("two", "A")->get_module();

    // The module takes over the new data, and the returned pointer is the one to use from here on,
    // since it may differ from the one passed in.
    ResourceData* data = one.set_resource_data(1, new TextData("mesh"), "shared_key");
    ASSERT_TRUE(data);
    // The same resource handed its own data back keeps it alive.
    EXPECT_EQ(one.set_resource_data(1, data, "shared_key"), data);
    // A copy linking the same key shares the data already there; its own goes.
    EXPECT_EQ(two.set_resource_data(7, new TextData("other"), "shared_key"), data);
    ASSERT_NE(manager.resource_exists("shared_key"), nullptr);
    // Two requesters, id 1 of the first module and id 7 of the second. Linking id 1 again with the
    // same key has not added a third.
    EXPECT_EQ(manager.resource_exists("shared_key")->get_requester_count(), 2u);

    one.set_resource_data(2, new TextData("uv"), "uv_key");
    EXPECT_EQ(one.get_project_resource_count(), 2u);
    EXPECT_EQ(one.get_project_resource_id(0), 1);
    EXPECT_EQ(one.get_project_resource_id(1), 2);
    EXPECT_EQ(one.get_project_resource(1)->get_key(), "uv_key");
    // An index past the end gives -1, not an error. Indices follow the order of linking: 0 gives
    // id 1 and 1 gives id 2.
    EXPECT_EQ(one.get_project_resource_id(2), -1);

    // The serial form round trip: the buffer form rebuilds the data through the hook.
    unsigned long long size = 0;
    void* buffer = data->serialize(size);
    // The four bytes of "mesh" go through create_resource_data of TextModule. The result does not
    // depend on the buffer, which is freed before the text is compared.
    ResourceData* rebuilt = two.set_resource_data(9, buffer, size, "copy_key");
    std::free(buffer);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(static_cast<TextData*>(rebuilt)->get_text(), "mesh");
    EXPECT_EQ(ModuleObject().set_resource_data(1, nullptr, 0, "k"), nullptr);  // no hook: nothing

    // Relinking an id to another key lets the first go.
    two.set_resource_data(7, new TextData("moved"), "moved_key");
    EXPECT_EQ(manager.resource_exists("shared_key")->get_requester_count(), 1u);
}

TEST_F(ModuleObjectTest, PresetHintsAndVariables)
{
    OfClass* a = classes().add_from_cid("class \"A\" { string \"pick\" { preset \"x\" \"1\" preset \"y\" \"2\" } }");
    ASSERT_TRUE(a);
    a_callbacks.create_module = &ModuleObjectCallbacks::create_module_of<ModuleObject>;
    a_callbacks.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
    a->set_callbacks(a_callbacks);
    ModuleObject& module = *app.get_factory().add_object("one", "A")->get_module();
    // Starts with the wrong size and the wrong values, five times true, so the result proves that
    // the call both resizes the array to the two presets and sets each hint to false.
    CoreArray<bool> hints(5, true);
    module.get_attr_preset_hints(hints, *a->get_attribute("pick"));
    ASSERT_EQ(hints.get_count(), 2u);
    EXPECT_FALSE(hints[0]);
    EXPECT_FALSE(hints[1]);

    // Made-up addresses that serve only to tell the two entries apart. They point to no object, so
    // they may be stored and compared but not followed.
    OfObjectVariableValue* values[2] = {reinterpret_cast<OfObjectVariableValue*>(0x10),
                                        reinterpret_cast<OfObjectVariableValue*>(0x20)};
    CoreBasicArray<OfObjectVariableValue*> variables(values, 2);
    CoreVector<unsigned int> keys{5, 6};
    module.register_variable(variables, keys);
    EXPECT_EQ(module.get_variables().get_count(), 2u);
    EXPECT_EQ(module.get_variable_keys()[1], 6u);
    CoreBasicArray<OfObjectVariableValue*> first(values, 1);
    // Values and keys are parallel lists. Removing the first value must take its key 5 along, so
    // that the second value and key 6 move to index 0 together.
    module.unregister_variable(first);
    ASSERT_EQ(module.get_variables().get_count(), 1u);
    EXPECT_EQ(module.get_variables()[0], values[1]);
    EXPECT_EQ(module.get_variable_keys()[0], 6u);
}

} // namespace
