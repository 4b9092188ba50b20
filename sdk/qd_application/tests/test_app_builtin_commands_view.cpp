// The views' commands: each undoes and redoes to the same values, and a
// refused one changes nothing and leaves no command.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "qd_application/app_object.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_modules/module_object.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_module.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

class ViewCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OfObjectFactory& factory = app.get_factory();
        ASSERT_TRUE(factory.get_classes().add_from_cid(
            "class \"Cam\" { double[3] \"translate\" double[3] \"rotate\" double[3] \"scale\" double \"aim_distance\" "
            "double \"d\" string[] \"tags\" }"));
        ASSERT_TRUE(factory.get_classes().add_from_cid("class \"Plain\" { double[3] \"translate\" string[] \"tags\" }"));
        // The painted item needs a module, as scene items have.
        static ModuleObjectCallbacks table = [] {
            ModuleObjectCallbacks made;
            made.create_module = &ModuleObjectCallbacks::create_module_of<ModuleObject>;
            made.destroy_module = &ModuleObjectCallbacks::destroy_module_object;
            return made;
        }();
        factory.get_classes().get("Cam")->set_callbacks(table);
        root = &factory.get_root();
        scene = root->add_context("scene", nullptr);
        cam = scene->add_object("cam", "Cam", 0, 0);
        plain = scene->add_object("plain", "Plain", 0, 0);
    }
    OfCommandManager& manager() { return app.get_command_manager(); }
    AppBuiltinCommands& commands() { return app.get_builtin_commands(); }
    // Runs the step; undo must give the state before, redo the state after.
    void expect_undo_redo(const std::function<bool()>& step, const std::function<std::string()>& state)
    {
        const std::string before = state();
        const int cursor = manager().get_history_cursor();
        ASSERT_TRUE(step());
        const std::string after = state();
        EXPECT_NE(before, after);
        EXPECT_EQ(manager().get_history_cursor(), cursor + 1);
        manager().undo();
        EXPECT_EQ(state(), before);
        manager().redo();
        EXPECT_EQ(state(), after);
    }
    std::string values(OfObject& object, const char* name) const
    {
        const OfAttr* attr = object.attribute_exists(name);
        std::string out;
        for (unsigned int i = 0; attr && i < attr->get_value_count(); ++i) {
            if (attr->get_type() == OfAttr::TYPE_STRING) {
                out += std::string(attr->get_string(i).get_data()) + " ";
            } else {
                char text[32];
                std::snprintf(text, sizeof(text), "%g", attr->get_double(i));
                out += std::string(text) + " ";
            }
        }
        return out;
    }
    std::string names() const
    {
        std::string out;
        CoreVector<OfItem*> all;
        root->get_all_items(all, OfItem::empty_flags_mask);
        for (OfItem* i : all) out += std::string(i->get_full_name().get_data()) + "\n";
        return out;
    }
    std::string properties(const char* slot) const
    {
        std::string out;
        for (OfItem* item : {static_cast<OfItem*>(cam), static_cast<OfItem*>(plain)}) {
            RUzuzVec3<int> entry;
            out += item->get_position(slot, entry)
                       ? std::to_string(entry[0]) + "," + std::to_string(entry[1]) + "," + std::to_string(entry[2]) + ";"
                       : std::string("none;");
        }
        return out;
    }

    AppObject app;
    OfContext* root = nullptr;
    OfContext* scene = nullptr;
    OfObject* cam = nullptr;
    OfObject* plain = nullptr;
};

TEST_F(ViewCommandsTest, SingleValuesAndListsOnOnePath)
{
    const CoreString translate = cam->get_full_name() + ".translate";
    expect_undo_redo(
        [&] { return commands().set_value(cam->get_full_name() + ".d", "2.5", nullptr); },
        [&] { return values(*cam, "d"); });
    EXPECT_EQ(cam->attribute_exists("d")->get_double(0), 2.5);
    // The list as the array form reads it: text i into value i.
    CoreVector<CoreString> list;
    list.add("1");
    list.add("-2");
    list.add("0.5");
    expect_undo_redo([&] { return commands().set_value(translate, list, nullptr); },
                     [&] { return values(*cam, "translate"); });
    EXPECT_EQ(values(*cam, "translate"), "1 -2 0.5 ");
    list.remove(2);
    EXPECT_FALSE(commands().set_value(translate, list, nullptr));  // two texts for three values
    EXPECT_EQ(values(*cam, "translate"), "1 -2 0.5 ");
    EXPECT_FALSE(commands().set_value(CoreString("scene/nothing.d"), "1", nullptr));
}

TEST_F(ViewCommandsTest, NodalPropertiesKeepPositionsAndUndoToNone)
{
    cam->set_position("view", RUzuzVec2<int>(10, -20));
    CoreVector<OfItem*> items;
    items.add(cam);
    items.add(plain);
    CoreVector<unsigned int> states;
    states.add(2);
    states.add(1);
    expect_undo_redo([&] { return commands().set_items_nodal_properties(items, states, "view", nullptr); },
                     [&] { return properties("view"); });
    EXPECT_EQ(properties("view"), "10,-20,2;0,0,1;");
    const int cursor = manager().get_history_cursor();
    states.remove(1);
    EXPECT_FALSE(commands().set_items_nodal_properties(items, states, "view", nullptr));  // counts differ
    EXPECT_EQ(manager().get_history_cursor(), cursor);
    EXPECT_EQ(properties("view"), "10,-20,2;0,0,1;");
    const auto calls = commands().get_calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.back().name, "SetItemsNodalProperties");
    EXPECT_FALSE(calls.back().done);
}

TEST_F(ViewCommandsTest, ViewPointWritesTranslationRotationAndAim)
{
    expect_undo_redo(
        [&] {
            return commands().set_item_view_point(cam->get_full_name(), RUzuzVec3<double>(1, 2, 3),
                                                  RUzuzVec3<double>(-30, 45, 0), 7.5, nullptr);
        },
        [&] { return values(*cam, "translate") + "|" + values(*cam, "rotate") + "|" + values(*cam, "aim_distance"); });
    EXPECT_EQ(cam->attribute_exists("rotate")->get_double(0), -30.0);
    EXPECT_EQ(cam->attribute_exists("aim_distance")->get_double(0), 7.5);
    // No rotation to take it, or no such item: refused, nothing changes.
    const int cursor = manager().get_history_cursor();
    EXPECT_FALSE(commands().set_item_view_point(plain->get_full_name(), RUzuzVec3<double>(4, 4, 4),
                                                RUzuzVec3<double>(0, 0, 0), 1.0, nullptr));
    EXPECT_FALSE(commands().set_item_view_point("scene/ghost", RUzuzVec3<double>(4, 4, 4), RUzuzVec3<double>(0, 0, 0),
                                                1.0, nullptr));
    EXPECT_EQ(manager().get_history_cursor(), cursor);
    EXPECT_EQ(values(*plain, "translate"), "0 0 0 ");
}

TEST_F(ViewCommandsTest, PaintedInstancesArePlacedAndGoWithUndo)
{
    OfContext* painted = root->add_context("painted", nullptr);
    ASSERT_NE(cam->get_module(), nullptr);
    const OfModule& module = *cam->get_module();
    OfObject* instance = nullptr;
    expect_undo_redo(
        [&] {
            instance = commands().paint_instance(module, *painted, RUzuzVec3<double>(1, 0, -2),
                                                 RUzuzVec3<double>(0, 90, 0), RUzuzVec3<double>(2, 2, 2), nullptr);
            return instance != nullptr;
        },
        [&] { return names(); });
    CoreArray<OfObject*> objects;
    painted->get_objects(objects, OfItem::empty_flags_mask);
    ASSERT_EQ(objects.get_count(), 1u);
    OfObject& made = *objects[0];
    EXPECT_EQ(values(made, "translate"), "1 0 -2 ");
    EXPECT_EQ(values(made, "rotate"), "0 90 0 ");
    EXPECT_EQ(values(made, "scale"), "2 2 2 ");
    painted->set_read_only(true);
    const int cursor = manager().get_history_cursor();
    EXPECT_EQ(commands().paint_instance(module, *painted, RUzuzVec3<double>(0, 0, 0), RUzuzVec3<double>(0, 0, 0),
                                        RUzuzVec3<double>(1, 1, 1), nullptr),
              nullptr);
    EXPECT_EQ(manager().get_history_cursor(), cursor);
}

TEST_F(ViewCommandsTest, ContextsAndReferencesAtAPosition)
{
    for (const char* command : {AppBuiltinCommands::s_create_context_at_position,
                                AppBuiltinCommands::s_create_reference_at_position}) {
        CoreArray<OfCommandArgument> args(3);
        args[0] = OfCommandArgument(scene->get_full_name());
        args[1] = OfCommandArgument(CoreString("graph"));
        args[2] = OfCommandArgument(RUzuzVec2<int>(40, -8));
        const std::string before = names();
        OfCommandArgument result;
        ASSERT_EQ(CommandRegistrar::call(command, args, result), 0) << command;
        OfContext* made = static_cast<OfContext*>(result);
        ASSERT_NE(made, nullptr) << command;
        EXPECT_EQ(made->get_parent(), scene);
        EXPECT_EQ(made->get_engine().is_file_reference_engine(), command == AppBuiltinCommands::s_create_reference_at_position);
        RUzuzVec2<int> at;
        ASSERT_TRUE(made->get_position("graph", at));
        EXPECT_EQ(at, RUzuzVec2<int>(40, -8));
        const std::string after = names();
        manager().undo();
        EXPECT_EQ(names(), before) << command;
        manager().redo();
        EXPECT_EQ(names(), after) << command;
    }
    scene->set_read_only(true);
    CoreArray<OfCommandArgument> args(3);
    args[0] = OfCommandArgument(scene->get_full_name());
    args[1] = OfCommandArgument(CoreString("graph"));
    args[2] = OfCommandArgument(RUzuzVec2<int>(0, 0));
    const std::string before = names();
    OfCommandArgument result;
    CommandRegistrar::call(AppBuiltinCommands::s_create_context_at_position, args, result);
    EXPECT_EQ(static_cast<OfContext*>(result), nullptr);
    EXPECT_EQ(names(), before);
    const auto calls = commands().get_calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().name, "CreateContextAtPosition");
    EXPECT_FALSE(calls.back().done);
}

TEST_F(ViewCommandsTest, RemoveValueReadsACountPrefixedArray)
{
    OfAttr& tags = *cam->attribute_exists("tags");
    OfAttr& more = *plain->attribute_exists("tags");
    for (const char* t : {"a", "b", "c", "d"}) {
        tags.add_string(t);
        more.add_string(t);
    }
    CoreVector<CoreString> paths;
    paths.add(cam->get_full_name() + ".tags");
    CoreVector<unsigned int> flat;
    for (const unsigned int v : {2u, 0u, 2u}) flat.add(v);
    expect_undo_redo([&] { return commands().remove_value(paths, flat, nullptr); }, [&] { return values(*cam, "tags"); });
    EXPECT_EQ(values(*cam, "tags"), "b d ");
    // Two paths: one value of the first, two of the second.
    paths.add(plain->get_full_name() + ".tags");
    flat.remove_all();
    for (const unsigned int v : {1u, 1u, 2u, 3u, 0u}) flat.add(v);
    expect_undo_redo([&] { return commands().remove_value(paths, flat, nullptr); },
                     [&] { return values(*cam, "tags") + "|" + values(*plain, "tags"); });
    EXPECT_EQ(values(*cam, "tags") + "|" + values(*plain, "tags"), "b |b c ");

    // A count past the end, spare entries, no count at all: nothing changes.
    const struct {
        std::vector<unsigned int> flat;
    } refused[] = {{{1, 0, 3, 0, 1}}, {{1, 0, 1, 0, 7}}, {{1, 0}}, {{}}, {{0, 0, 5}}};
    for (const auto& r : refused) {
        CoreVector<unsigned int> array;
        for (const unsigned int v : r.flat) array.add(v);
        const std::string before = values(*cam, "tags") + "|" + values(*plain, "tags");
        const int cursor = manager().get_history_cursor();
        CoreLogCapture capture;
        EXPECT_FALSE(commands().remove_value(paths, array, nullptr)) << r.flat.size();
        EXPECT_EQ(values(*cam, "tags") + "|" + values(*plain, "tags"), before);
        EXPECT_EQ(manager().get_history_cursor(), cursor);
        unsigned int errors = 0;
        for (const auto& entry : capture.get_entries()) errors += entry.level == 1;
        EXPECT_EQ(errors, 1u) << r.flat.size();
        EXPECT_EQ(commands().get_calls().back().name, "RemoveValue");
        EXPECT_FALSE(commands().get_calls().back().done);
    }
}

TEST_F(ViewCommandsTest, SetTextureOnOnePath)
{
    OfObject* texture = scene->add_object("checker", "Plain", 0, 0);
    cam->attribute_exists("d")->set_texturable(true);
    const CoreString color = cam->get_full_name() + ".d";
    expect_undo_redo([&] { return commands().set_texture(color, texture->get_full_name(), nullptr); },
                     [&] {
                         const OfObject* t = cam->attribute_exists("d")->get_texture(false);
                         return std::string(t ? t->get_full_name().get_data() : "none");
                     });
    EXPECT_EQ(cam->attribute_exists("d")->get_texture(false), texture);
    expect_undo_redo([&] { return commands().set_texture(color, CoreString(), nullptr); },
                     [&] { return std::string(cam->attribute_exists("d")->get_texture(false) ? "set" : "none"); });
}

}  // namespace
