// The placement commands of scene objects: one undoable command per call
// over every object, in the object's own space or taken from the world
// through the parent; refusals change nothing and log one error.
#include <gtest/gtest.h>

#include <string>

#include "qd_application/app_object.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_modules/module_scene_item.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

typedef RUzuzVec3<double> V3;

class TransformCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table.create_module = &ModuleObjectCallbacks::create_module_of<ModuleSceneItem>;
        table.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
        app.get_factory()
            .get_classes()
            .add_from_cid("class \"Placed\" { double[3] \"translate\" double[3] \"rotate\" double[3] \"scale\" }")
            ->set_callbacks(table);
        app.get_factory().get_classes().add("Bare", "", 0);
        parent = app.get_factory().add_object("parent", "Placed");
        child = app.get_factory().add_object("child", "Placed");
        app.get_factory().add_object("bare", "Bare");
        module(child).set_parent(&module(parent));
        module(parent).set_translation(V3(1, 0, 0), ModuleSceneItem::SPACE_OBJECT, nullptr);
        module(parent).set_scaling(V3(2, 2, 2), ModuleSceneItem::SPACE_OBJECT, nullptr);
    }
    void TearDown() override { app.get_factory().remove_all_objects(); }
    static ModuleSceneItem& module(OfObject* object) { return *dynamic_cast<ModuleSceneItem*>(object->get_module()); }
    static std::string values(OfObject* object, const char* name)
    {
        const OfAttr& a = *object->attribute_exists(name);
        std::string out;
        for (unsigned int i = 0; i < 3; ++i) out += std::to_string(a.get_double(i)) + " ";
        return out;
    }
    CoreVector<CoreString> names(std::initializer_list<OfObject*> objects)
    {
        CoreVector<CoreString> out;
        for (OfObject* o : objects) out.add(o->get_full_name());
        return out;
    }

    ModuleObjectCallbacks table;
    AppObject app;
    OfObject* parent = nullptr;
    OfObject* child = nullptr;
};

TEST_F(TransformCommandsTest, EachCallIsOneUndoableCommandInEitherSpace)
{
    AppBuiltinCommands& commands = app.get_builtin_commands();
    OfCommandManager& manager = app.get_command_manager();
    const std::string parent_before = values(parent, "translate");
    const int cursor = manager.get_history_cursor();
    // Local: the values as given, for both objects, in one step.
    ASSERT_TRUE(commands.set_objects_translation(names({parent, child}), CoreVector<V3>{V3(5, 0, 0), V3(0, 1, 0)},
                                                 "LOCAL"));
    EXPECT_EQ(manager.get_history_cursor(), cursor + 1);
    EXPECT_EQ(values(parent, "translate"), "5.000000 0.000000 0.000000 ");
    EXPECT_EQ(values(child, "translate"), "0.000000 1.000000 0.000000 ");
    manager.undo();
    EXPECT_EQ(values(parent, "translate"), parent_before);
    EXPECT_EQ(values(child, "translate"), "0.000000 0.000000 0.000000 ");
    manager.redo();
    EXPECT_EQ(values(child, "translate"), "0.000000 1.000000 0.000000 ");

    // Global: taken into the child's space through its parent (at 1, 0, 0
    // scaled by 2, as the redo left it: at 5, 0, 0).
    module(parent).set_translation(V3(1, 0, 0), ModuleSceneItem::SPACE_OBJECT, nullptr);
    ASSERT_TRUE(commands.set_objects_translation(names({child}), CoreVector<V3>{V3(3, 4, 0)}, "GLOBAL"));
    EXPECT_EQ(values(child, "translate"), "1.000000 2.000000 0.000000 ");
    ASSERT_TRUE(commands.set_objects_scaling(names({child}), CoreVector<V3>{V3(4, 1, 2)}, "GLOBAL"));
    EXPECT_EQ(values(child, "scale"), "2.000000 0.500000 1.000000 ");
    ASSERT_TRUE(commands.set_objects_rotation(names({child}), CoreVector<V3>{V3(0, 0, 30)}, "LOCAL"));
    EXPECT_EQ(values(child, "rotate"), "0.000000 0.000000 30.000000 ");
    manager.undo();
    EXPECT_EQ(values(child, "rotate"), "0.000000 0.000000 0.000000 ");
    const AppBuiltinCommands::Call last = commands.get_calls().back();
    EXPECT_EQ(last.name, "SetObjectsRotation");
    EXPECT_TRUE(last.done);
}

TEST_F(TransformCommandsTest, ARefusedCallChangesNothingAndLogsOneError)
{
    AppBuiltinCommands& commands = app.get_builtin_commands();
    struct Case {
        const char* name;
        CoreVector<CoreString> objects;
        CoreVector<V3> vectors;
        const char* space;
        const char* message;
    };
    const Case cases[] = {
        {"space", names({child}), CoreVector<V3>{V3(1, 1, 1)}, "WORLD", "SetObjectsTranslation: unknown space 'WORLD'.\n"},
        {"counts", names({child, parent}), CoreVector<V3>{V3(1, 1, 1)}, "LOCAL",
         "SetObjectsTranslation: the vectors do not match the objects (1 for 2).\n"},
        {"unknown", CoreVector<CoreString>{"project://nowhere"}, CoreVector<V3>{V3(1, 1, 1)}, "LOCAL",
         "SetObjectsTranslation: no object 'project://nowhere'.\n"},
        {"no attribute", CoreVector<CoreString>{"project://bare", "project://child"},
         CoreVector<V3>{V3(1, 1, 1), V3(2, 2, 2)}, "LOCAL",
         "SetObjectsTranslation: 'project://bare' has no three-value 'translate'.\n"},
    };
    const int cursor = app.get_command_manager().get_history_cursor();
    const std::string before = values(child, "translate");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreLogCapture capture;
        EXPECT_FALSE(commands.set_objects_translation(c.objects, c.vectors, c.space));
        EXPECT_EQ(capture.get_texts(1), (std::vector<CoreString>{c.message}));
        EXPECT_EQ(values(child, "translate"), before);
        EXPECT_EQ(app.get_command_manager().get_history_cursor(), cursor);
        EXPECT_FALSE(commands.get_calls().back().done);
    }
}

} // namespace
