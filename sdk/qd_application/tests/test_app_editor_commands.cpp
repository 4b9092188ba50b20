// The attribute editor's commands: each applies, undoes and redoes to the
// same state, carries the issuer in the attribute events and lands in the
// transcript with the batch open around it; malformed calls are refused
// with one error and change nothing.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "qd_application/testing/app_editor_scene.h"
#include "qd_base/testing/core_log_capture.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context_engine.h"

namespace {

CoreVector<CoreString> texts(std::initializer_list<const char*> items)
{
    CoreVector<CoreString> out;
    for (const char* item : items) out.add(item);
    return out;
}

template <class T> CoreArray<T> flat(std::initializer_list<T> items)
{
    CoreArray<T> out(static_cast<unsigned int>(items.size()));
    unsigned int i = 0;
    for (const T& item : items) out[i++] = item;
    return out;
}

template <class T> CoreArray<CoreArray<T>> nested(std::initializer_list<std::initializer_list<T>> lists)
{
    CoreArray<CoreArray<T>> out(static_cast<unsigned int>(lists.size()));
    unsigned int i = 0;
    for (const auto& list : lists) out[i++] = flat<T>(list);
    return out;
}

const char* const s_rock_x = "project://a/rock.x";
const char* const s_tree_x = "project://a/tree.x";

// Keys on value 0 and 1 of both ramps: ids 1 and 2 on value 0, id 1 on value 1.
void key_ramps(AppEditorScene& scene)
{
    for (const char* object : {"rock", "tree"}) {
        OfAttr& ramp = scene.attr(object, "ramp");
        ramp.add_curve_key(0, 0.0, 1.0, 0, nullptr);
        ramp.add_curve_key(0, 1.0, 2.0, 0, nullptr);
        ramp.add_curve_key(0, 0.5, 3.0, 1, nullptr);
    }
}

void name_lists(AppEditorScene& scene)
{
    for (const char* object : {"rock", "tree"})
        for (const char* text : {"a", "b", "c"}) scene.attr(object, "names").add_string(text, nullptr);
}

FCurveKeyId only_key(AppEditorScene& scene, const char* object, const char* name)
{
    const FCurve* curve = scene.attr(object, name).get_fcurve(0);
    return curve && curve->get_key_count() ? curve->get_key_id(0) : FCurveKeyId();
}

OfItem::AttrCreationParams double_param(const char* name)
{
    OfItem::AttrCreationParams params;
    params.name = name;
    params.type = OfAttr::TYPE_DOUBLE;
    params.container = OfAttr::CONTAINER_SINGLE;
    params.visual_hint = OfAttr::VISUAL_HINT_DEFAULT;
    params.group = "custom";
    return params;
}

struct Case {
    const char* command;  // the name in the transcript
    std::function<void(AppEditorScene&)> prepare;
    std::function<bool(AppEditorScene&, void* issuer)> run;
    bool issuer_heard;  // false where the framework's change takes no requester
};

std::vector<Case> cases()
{
    typedef AppEditorScene S;
    auto none = [](S&) {};
    return {
        {"SetValue", none, [](S& s, void* i) { return s.commands().set_value(texts({s_rock_x, s_tree_x}), "2.5", i); }, true},
        {"SetValue", none,
         [](S& s, void* i) { return s.commands().set_value(texts({"project://a/rock.pos"}), texts({"1", "2", "3"}), i); }, true},
        {"AddValue", none,
         [](S& s, void* i) {
             return s.commands().add_value(texts({"project://a/rock.names", "project://a/tree.tags"}), texts({"wood", "stone"}), i);
         },
         true},
        {"AddValue", none,
         [](S& s, void* i) { return s.commands().add_value(texts({"project://a/rock.links"}), texts({"project://a/tree"}), i); },
         true},
        {"AddValue", none,
         [](S& s, void* i) { return s.commands().add_value(texts({"project://a/tree.files"}), texts({"/tmp/a.exr"}), i); },
         true},
        {"RemoveValue", name_lists,
         [](S& s, void* i) {
             return s.commands().remove_value(texts({"project://a/rock.names", "project://a/tree.names"}),
                                              nested<unsigned int>({{1}, {0, 2}}), i);
         },
         true},
        {"PermuteValues", name_lists,
         [](S& s, void* i) {
             return s.commands().permute_values(texts({"project://a/rock.names"}), nested<unsigned int>({{2, 0, 1}}), i);
         },
         true},
        {"RemoveAllValues", name_lists,
         [](S& s, void* i) { return s.commands().remove_all_values(texts({"project://a/tree.names"}), i); }, true},
        {"SetValueCount", none,
         [](S& s, void* i) {
             return s.commands().set_value_count(texts({"project://a/rock.pos", "project://a/tree.names"}),
                                                 flat<unsigned int>({5, 2}), i);
         },
         true},
        {"SetValueDisabled", name_lists,
         [](S& s, void* i) {
             return s.commands().set_value_disabled(texts({"project://a/rock.names", "project://a/tree.names"}),
                                                    flat<unsigned int>({1, 2}), true, i);
         },
         true},
        {"LockAttrValues", none,
         [](S& s, void* i) {
             return s.commands().lock_attr_values(texts({"project://a/rock.pos"}), flat<unsigned int>({2}), true, i);
         },
         true},
        {"ResetAttributes",
         [](S& s) {
             s.attr("rock", "x").set_locked(true, nullptr);
             s.attr("rock", "x").set_disabled(true);
         },
         [](S& s, void* i) { return s.commands().reset_attributes(texts({s_rock_x}), i); }, false},
        {"LockAttrs", none, [](S& s, void* i) { return s.commands().lock_attrs(texts({s_rock_x, s_tree_x}), true, i); }, true},
        {"DisableAttrs", none, [](S& s, void* i) { return s.commands().disable_attrs(texts({s_rock_x}), true, i); }, false},
        {"MuteLocalValueAttrs", none,
         [](S& s, void* i) { return s.commands().mute_local_value_attrs(texts({s_tree_x}), true, i); }, false},
        {"SetExpression", none,
         [](S& s, void* i) { return s.commands().set_expression(texts({"project://a/rock.pos"}), texts({"2"}), i); }, true},
        {"ActivateExpression",
         [](S& s) { s.commands().set_expression(texts({s_rock_x}), texts({"1+1"}), nullptr); },
         [](S& s, void* i) { return s.commands().activate_expression(texts({s_rock_x}), flat<bool>({false}), i); }, true},
        {"SetKey", none,
         [](S& s, void* i) {
             return s.commands().set_key(texts({s_rock_x, "project://a/tree.pos[1]"}), 5.0, flat<double>({3.0, 4.0}),
                                         FCurveKey::KEY_TYPE_SMOOTH, i);
         },
         true},
        {"RemoveKey",
         [](S& s) {
             s.attr("rock", "x").set_key(2.0, 0, nullptr);
             s.attr("rock", "x").set_key(4.0, 0, nullptr);
         },
         [](S& s, void* i) {
             return s.commands().remove_key(texts({s_rock_x}), flat<unsigned int>({1, only_key(s, "rock", "x").get_value()}), i);
         },
         false},
        {"RemoveFCurve", [](S& s) { s.attr("tree", "x").set_key(2.0, 0, nullptr); },
         [](S& s, void* i) { return s.commands().remove_fcurve(texts({s_tree_x}), i); }, true},
        {"SetCurve", key_ramps,
         [](S& s, void* i) {
             return s.commands().set_curve(texts({"project://a/rock.ramp", "project://a/tree.ramp"}),
                                           nested<int>({{0, 2}, {}, {1}}), nested<double>({{0.0, 1.0}, {}, {0.25}}),
                                           nested<double>({{5.0, 6.0}, {}, {7.0}}), i);
         },
         true},
        {"AddCurveValue", key_ramps,
         [](S& s, void* i) {
             return s.commands().add_curve_value(texts({"project://a/rock.ramp"}), nested<int>({{3}, {}, {0}}),
                                                 nested<double>({{0.5}, {}, {0.1}}), nested<double>({{9.0}, {}, {8.0}}), i);
         },
         true},
        {"RemoveCurveValue", key_ramps,
         [](S& s, void* i) {
             return s.commands().remove_curve_value(texts({"project://a/rock.ramp", "project://a/tree.ramp"}),
                                                    nested<unsigned int>({{2}, {1}}), i);
         },
         true},
        {"SetCurveKeyPosition", key_ramps,
         [](S& s, void* i) {
             return s.commands().set_curve_key_position(texts({"project://a/rock.ramp"}), flat<double>({0.75}),
                                                        flat<unsigned int>({1}), i);
         },
         true},
        {"SetCurveKeyValue", key_ramps,
         [](S& s, void* i) {
             return s.commands().set_curve_key_value(texts({"project://a/tree.ramp"}), flat<double>({4.0, 5.0}),
                                                     flat<unsigned int>({1}), i);
         },
         true},
        {"SetCurveKeyType", key_ramps,
         [](S& s, void* i) {
             return s.commands().set_curve_key_type(texts({"project://a/rock.ramp"}), flat<unsigned int>({0, 2, 3, 1, 1, 4}), i);
         },
         true},
        {"MoveCurveValue", key_ramps,
         [](S& s, void* i) {
             return s.commands().move_curve_value(texts({"project://a/rock.ramp", "project://a/tree.ramp"}),
                                                  flat<double>({0, 2, 1.5, -1.0}), i);
         },
         true},
        {"SetTexture", none,
         [](S& s, void* i) { return s.commands().set_texture(texts({s_rock_x}), "project://a/checker", i); }, true},
        {"SetChannel",
         [](S& s) {
             s.attr("rock", "x").set_texture(s.texture, nullptr);
             s.app.get_channel_manager().add_layer("diffuse", texts({"r", "g", "b"}),
                                                   OfChannelManager::BLENDING_MODE_USE_OPACITY,
                                                   OfChannelManager::FILTERING_MODE_USE_AA_FILTER,
                                                   OfChannelManager::VISUAL_HINT_MODE_COLOR, "", '.', 32, 0, true);
         },
         [](S& s, void* i) { return s.commands().set_channel(texts({s_rock_x}), "diffuse", i); }, true},
        {"LocalizeAttrsIn",
         [](S& s) {
             s.app.get_factory().add_instance(*s.objects[0], "pebble");
             s.attr("rock", "x").set_double(6.0, 0, nullptr);
         },
         [](S& s, void* i) {
             OfObject* pebble = s.app.get_factory().object_exists("project://pebble");
             if (!pebble) pebble = s.app.get_factory().object_exists("project://a/pebble");
             return pebble && s.commands().localize_attrs_in("project://a/rock", texts({"x", "pos"}),
                                                            texts({pebble->get_full_name().get_data()}), i);
         },
         false},  // the change is heard on the instance
        {"BindToShadingVariable", none,
         [](S& s, void* i) { return s.commands().bind_to_shading_variable(texts({s_rock_x, s_tree_x}), texts({"uv", "st"}), i); },
         true},
        {"ActivateShadingVariable",
         [](S& s) {
             s.attr("rock", "x").bind_shading_variable("uv", nullptr);
             s.attr("rock", "x").activate_shading_variable(true, nullptr);
         },
         [](S& s, void* i) { return s.commands().activate_shading_variable(texts({s_rock_x}), flat<bool>({false}), i); }, true},
        {"UnbindShadingVariable", [](S& s) { s.attr("tree", "x").bind_shading_variable("uv", nullptr); },
         [](S& s, void* i) { return s.commands().unbind_shading_variable(texts({s_tree_x}), i); }, true},
        {"CommentItem", none,
         [](S& s, void* i) { return s.commands().comment_item(*s.objects[0], "a grey stone", i); }, false},
        {"CreateGroup", none,
         [](S& s, void* i) {
             return s.commands().create_group(texts({"project://a/rock.links"}), texts({"project://a/tree"}), "rock_links",
                                              "project://a", i) != nullptr;
         },
         true},
        {"CreateReference", none,
         [](S& s, void* i) {
             return s.commands().create_reference(texts({"project://a/tree.links"}), "Texture", "noise", "project://a", i) !=
                    nullptr;
         },
         true},
        {"AddToGroup",
         [](S& s) { s.context->add_object("bunch", "Group", 0, 0); },
         [](S& s, void* i) {
             return s.commands().add_to_group(texts({"project://a/bunch"}), texts({"project://a/rock", "project://a/tree"}), i);
         },
         false},
        {"AddCustomAttribute", none,
         [](S& s, void* i) {
             return s.commands().add_custom_attribute(texts({"project://a/rock", "project://a/tree"}), double_param("extra"), i);
         },
         false},
        {"EditCustomAttribute",
         [](S& s) {
             s.objects[0]->add_attribute(double_param("extra"));
             s.attr("rock", "extra").set_double(4.0, 0, nullptr);
         },
         [](S& s, void* i) {
             OfItem::AttrCreationParams params = double_param("bonus");
             params.group = "moved";
             params.numeric_range = true;
             params.numeric_max = 10.0;
             return s.commands().edit_custom_attribute(texts({"project://a/rock.extra"}), params, i);
         },
         false},
        {"RemoveCustomAttribute",
         [](S& s) {
             s.objects[1]->add_attribute(double_param("extra"));
             s.attr("tree", "extra").set_double(7.0, 0, nullptr);
         },
         [](S& s, void* i) { return s.commands().remove_custom_attribute(texts({"project://a/tree.extra"}), i); }, false},
    };
}

TEST(EditorCommands, EachIsLoggedWithWhatItSetAsSetValueIs)
{
    typedef AppEditorScene S;
    struct Echo {
        const char* line;
        std::function<bool(S&)> run;
    };
    const Echo cases[] = {
        {"SetValue([\"project://a/rock.x\", \"project://a/tree.x\"], \"2.5\")",
         [](S& s) { return s.commands().set_value(texts({s_rock_x, s_tree_x}), "2.5", nullptr); }},
        {"SetKey([\"project://a/rock.x\", \"project://a/tree.pos[1]\"], 5, [3, 4.5], 2)",
         [](S& s) {
             return s.commands().set_key(texts({s_rock_x, "project://a/tree.pos[1]"}), 5.0, flat<double>({3.0, 4.5}), 2,
                                         nullptr);
         }},
        {"LockAttrs([\"project://a/rock.x\", \"project://a/tree.x\"], 1)",
         [](S& s) { return s.commands().lock_attrs(texts({s_rock_x, s_tree_x}), true, nullptr); }},
        {"AddValue(\"project://a/rock.names\", [\"wood\", \"stone\"])",
         [](S& s) { return s.commands().add_value(texts({"project://a/rock.names"}), texts({"wood", "stone"}), nullptr); }},
        {"SetValueCount(\"project://a/rock.pos\", 5)",
         [](S& s) { return s.commands().set_value_count(texts({"project://a/rock.pos"}), flat<unsigned int>({5}), nullptr); }},
        {"SetExpression(\"project://a/rock.x\", \"1 + 2\")",
         [](S& s) { return s.commands().set_expression(texts({s_rock_x}), texts({"1 + 2"}), nullptr); }},
        {"RevertAttributes(\"project://a/rock.x\")",
         [](S& s) {
             s.attr("rock", "x").set_double(3.0, 0, nullptr);
             return s.commands().revert_attributes(texts({s_rock_x}), nullptr);
         }},
        {"CommentItem(\"project://a/rock\", \"a grey stone\")",
         [](S& s) { return s.commands().comment_item(*s.objects[0], "a grey stone", nullptr); }},
    };
    for (const Echo& c : cases) {
        SCOPED_TRACE(c.line);
        AppEditorScene scene;
        OfCommandManager& manager = scene.app.get_command_manager();
        manager.clear_history();
        CoreLogCapture log(3);
        ASSERT_TRUE(c.run(scene));
        ASSERT_EQ(manager.get_history().get_count(), 1u);
        EXPECT_EQ(std::string(manager.get_history()[0]->echo().get_data()), c.line);
        EXPECT_TRUE(log.contains(CoreString(c.line) + "\n", 3)) << log.get_all_text().get_data();
    }
    // A refused call leaves no echo to the next one.
    AppEditorScene scene;
    OfCommandManager& manager = scene.app.get_command_manager();
    manager.clear_history();
    {
        CoreLogCapture quiet;
        EXPECT_FALSE(scene.commands().set_key(texts({"project://a/nowhere.x"}), 1.0, flat<double>({1.0}), 0, nullptr));
    }
    ASSERT_TRUE(scene.commands().remove_all_values(texts({"project://a/rock.names"}), nullptr));
    ASSERT_EQ(manager.get_history().get_count(), 1u);
    EXPECT_EQ(std::string(manager.get_history()[0]->echo().get_data()), "RemoveAllValues(\"project://a/rock.names\")");
}

TEST(EditorCommands, EachAppliesUndoesRedoesAndIsTranscribedWithItsBatch)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.command);
        AppEditorScene scene;
        c.prepare(scene);
        OfCommandManager& manager = scene.app.get_command_manager();
        manager.clear_history();
        scene.commands().clear_calls();
        scene.heard.clear();
        const std::string before = scene.state();
        int row = 0;
        CoreLogCapture log;
        manager.begin_batch("EditorBatch");
        ASSERT_TRUE(c.run(scene, &row));
        manager.end_batch();
        EXPECT_TRUE(log.get_texts(1).empty());
        const std::string after = scene.state();
        EXPECT_NE(after, before);
        if (c.issuer_heard) {
            bool heard = false;
            for (const AppEditorScene::Heard& h : scene.heard) heard = heard || h.requester == &row;
            EXPECT_TRUE(heard);
        }
        const auto calls = scene.commands().get_calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().name, CoreString(c.command));
        EXPECT_TRUE(calls.back().done);
        EXPECT_EQ(calls.back().data, &row);
        ASSERT_EQ(calls.back().batches.get_count(), 1u);
        EXPECT_EQ(calls.back().batches[0], CoreString("EditorBatch"));
        ASSERT_EQ(manager.get_history().get_count(), 1u);
        // Echoed with what it was asked to do, never as a bare "Name()".
        const std::string echo = manager.get_history()[0]->echo().get_data();
        EXPECT_EQ(echo.rfind(std::string(c.command) + "(", 0), 0u) << echo;
        EXPECT_NE(echo, std::string(c.command) + "()");
        manager.undo();
        EXPECT_EQ(scene.state(), before);
        manager.redo();
        EXPECT_EQ(scene.state(), after);
        manager.undo();
        EXPECT_EQ(scene.state(), before);
    }
}

TEST(EditorCommands, MalformedCallsAreRefusedWithOneErrorAndChangeNothing)
{
    typedef AppEditorScene S;
    struct Refusal {
        const char* message;
        std::function<bool(S&)> run;
    };
    const std::vector<Refusal> refusals = {
        {"RemoveValue: the index 5 is beyond the 3 values of 'project://a/rock.names'.\n",
         [](S& s) { return s.commands().remove_value(texts({"project://a/rock.names"}), nested<unsigned int>({{0, 5}}), nullptr); }},
        {"LockAttrValues: the index 3 is beyond the 3 values of 'project://a/rock.pos'.\n",
         [](S& s) { return s.commands().lock_attr_values(texts({"project://a/rock.pos"}), flat<unsigned int>({3}), true, nullptr); }},
        {"SetKey: the index 3 is beyond the 3 values of 'project://a/rock.pos'.\n",
         [](S& s) { return s.commands().set_key(texts({"project://a/rock.pos[3]"}), 1.0, flat<double>({1.0}), 0, nullptr); }},
        {"MoveCurveValue: the index 3 is beyond the 3 values of 'project://a/rock.ramp'.\n",
         [](S& s) { return s.commands().move_curve_value(texts({"project://a/rock.ramp"}), flat<double>({3, 1, 0, 0}), nullptr); }},
        {"SetValueDisabled: 1 indices for the 2 paths.\n",
         [](S& s) {
             return s.commands().set_value_disabled(texts({"project://a/rock.names", "project://a/tree.names"}),
                                                    flat<unsigned int>({0}), true, nullptr);
         }},
        {"SetValueCount: 2 counts for the 1 paths.\n",
         [](S& s) { return s.commands().set_value_count(texts({"project://a/rock.pos"}), flat<unsigned int>({1, 2}), nullptr); }},
        {"BindToShadingVariable: 1 names for the 2 paths.\n",
         [](S& s) { return s.commands().bind_to_shading_variable(texts({s_rock_x, s_tree_x}), texts({"uv"}), nullptr); }},
        {"RemoveKey: the key list ends within the ids of 'project://a/rock.x'.\n",
         [](S& s) { return s.commands().remove_key(texts({s_rock_x}), flat<unsigned int>({2, 1}), nullptr); }},
        {"RemoveKey: the key list holds more ids than the paths take.\n",
         [](S& s) { return s.commands().remove_key(texts({s_tree_x}), flat<unsigned int>({1, 1, 7}), nullptr); }},
        {"AddValue: no attribute 'project://a/stone.names'.\n",
         [](S& s) {
             return s.commands().add_value(texts({"project://a/rock.names", "project://a/stone.names"}), texts({"x"}), nullptr);
         }},
        {"AddValue: 'project://a/rock.pos' is not a list.\n",
         [](S& s) { return s.commands().add_value(texts({"project://a/rock.pos"}), texts({"1"}), nullptr); }},
        {"AddValue: the value 'project://a/none' is refused by 'project://a/rock.links': there is no object 'project://a/none'.\n",
         [](S& s) { return s.commands().add_value(texts({"project://a/rock.links"}), texts({"project://a/none"}), nullptr); }},
        {"SetCurve: the curve arrays of value 0 of 'project://a/rock.ramp' differ in length.\n",
         [](S& s) {
             return s.commands().set_curve(texts({"project://a/rock.ramp"}), nested<int>({{0, 0}}), nested<double>({{0.0}}),
                                           nested<double>({{1.0, 2.0}}), nullptr);
         }},
        {"AddCurveValue: the curve arrays of 'project://a/rock.ramp' differ in their counts of values.\n",
         [](S& s) {
             return s.commands().add_curve_value(texts({"project://a/rock.ramp"}), nested<int>({{0}, {0}}),
                                                 nested<double>({{0.0}}), nested<double>({{1.0}}), nullptr);
         }},
        {"SetCurve: the curve arrays list 4 values for the 3 of 'project://a/rock.ramp'.\n",
         [](S& s) {
             return s.commands().set_curve(texts({"project://a/rock.ramp"}), nested<int>({{}, {}, {}, {0}}),
                                           nested<double>({{}, {}, {}, {0.0}}), nested<double>({{}, {}, {}, {1.0}}), nullptr);
         }},
        {"SetCurveKeyType: the key types come in triples (value, key id, type).\n",
         [](S& s) { return s.commands().set_curve_key_type(texts({"project://a/rock.ramp"}), flat<unsigned int>({0, 1}), nullptr); }},
        {"SetCurveKeyPosition: 2 positions for 1 key ids.\n",
         [](S& s) {
             return s.commands().set_curve_key_position(texts({"project://a/rock.ramp"}), flat<double>({0.5, 0.6}),
                                                        flat<unsigned int>({1}), nullptr);
         }},
        {"SetCurve: 'project://a/rock.x' is not a curve.\n",
         [](S& s) {
             return s.commands().set_curve(texts({s_rock_x}), nested<int>({{0}}), nested<double>({{0.0}}),
                                           nested<double>({{1.0}}), nullptr);
         }},
        {"PermuteValues: the order given for 'project://a/rock.names' is not a permutation of its 3 values.\n",
         [](S& s) { return s.commands().permute_values(texts({"project://a/rock.names"}), nested<unsigned int>({{0, 0, 1}}), nullptr); }},
        {"ActivateExpression: the value 0 of 'project://a/rock.x' has no expression.\n",
         [](S& s) { return s.commands().activate_expression(texts({s_rock_x}), flat<bool>({true}), nullptr); }},
        {"SetTexture: no object 'project://a/nothing'.\n",
         [](S& s) { return s.commands().set_texture(texts({s_rock_x}), "project://a/nothing", nullptr); }},
        {"SetChannel: no channel group 'nowhere'.\n",
         [](S& s) { return s.commands().set_channel(texts({s_rock_x}), "nowhere", nullptr); }},
        {"RemoveCustomAttribute: 'project://a/rock.x' is not a custom attribute.\n",
         [](S& s) { return s.commands().remove_custom_attribute(texts({s_rock_x}), nullptr); }},
        {"AddCustomAttribute: 'project://a/rock' already has an attribute 'x'.\n",
         [](S& s) {
             return s.commands().add_custom_attribute(texts({"project://a/rock", "project://a/tree"}), double_param("x"), nullptr);
         }},
        {"CreateGroup: no attribute 'project://a/rock.nothing'.\n",
         [](S& s) {
             return s.commands().create_group(texts({"project://a/rock.nothing"}), texts({"project://a/tree"}), "g",
                                              "project://a", nullptr) != nullptr;
         }},
        {"AddToGroup: no object 'project://a/bunch'.\n",
         [](S& s) { return s.commands().add_to_group(texts({"project://a/bunch"}), texts({"project://a/tree"}), nullptr); }},
        {"AddReferenceFilename: 'project://a' refers to no file.\n",
         [](S& s) {
             CoreVector<OfContext*> contexts;
             contexts.add(s.context);
             return s.commands().add_reference_filename(contexts, texts({"/tmp/x.project"}), nullptr);
         }},
        {"PasteAttributes: the paste mode 5 is not one of 1 to 4.\n",
         [](S& s) {
             s.app.get_copy_buffer().add_entry(s.attr("rock", "x"));
             CoreVector<OfAttr*> attrs;
             attrs.add(&s.attr("tree", "x"));
             return s.app.get_copy_buffer().paste_buffer(5, s.app.get_copy_buffer().get_last_entry(), attrs);
         }},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.message);
        AppEditorScene scene;
        name_lists(scene);
        scene.attr("tree", "x").set_key(1.0, 0, nullptr);
        const std::string before = scene.state();
        scene.commands().clear_calls();
        CoreLogCapture log;
        EXPECT_FALSE(r.run(scene));
        EXPECT_EQ(scene.state(), before);
        EXPECT_FALSE(scene.app.get_command_manager().is_undoable());
        const auto entries = log.get_entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, 1);
        EXPECT_EQ(std::string(entries[0].text.get_data()), r.message);
        const auto calls = scene.commands().get_calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_FALSE(calls.back().done);
        const std::string message = r.message;
        EXPECT_EQ(std::string(calls.back().name.get_data()), message.substr(0, message.find(':')));
    }
}

TEST(EditorCommands, TheTranscriptHoldsWhatEachCallWasGiven)
{
    AppEditorScene scene;
    key_ramps(scene);
    AppBuiltinCommands& commands = scene.commands();
    commands.clear_calls();
    scene.app.get_command_manager().begin_batch("ResetAttrs");
    ASSERT_TRUE(commands.set_value_count(texts({"project://a/rock.pos", "project://a/tree.pos"}), flat<unsigned int>({4, 2}), nullptr));
    ASSERT_TRUE(commands.set_value(texts({"project://a/rock.pos", "project://a/tree.pos"}), "1", nullptr));
    scene.app.get_command_manager().end_batch();
    ASSERT_TRUE(commands.move_curve_value(texts({"project://a/rock.ramp"}), flat<double>({0, 2, 0.5, 4}), nullptr));
    const auto calls = commands.get_calls();
    ASSERT_EQ(calls.size(), 3u);
    auto strings = [](const CoreVector<CoreString>& v) { return std::vector<CoreString>(v.begin(), v.end()); };
    auto numbers = [](const CoreVector<double>& v) { return std::vector<double>(v.begin(), v.end()); };
    EXPECT_EQ(calls[0].name, CoreString("SetValueCount"));
    EXPECT_EQ(strings(calls[0].paths), (std::vector<CoreString>{"project://a/rock.pos", "project://a/tree.pos"}));
    EXPECT_EQ(numbers(calls[0].numbers), (std::vector<double>{4, 2}));
    EXPECT_EQ(strings(calls[0].batches), (std::vector<CoreString>{"ResetAttrs"}));
    EXPECT_EQ(calls[1].name, CoreString("SetValue"));
    EXPECT_EQ(strings(calls[1].texts), (std::vector<CoreString>{"1"}));
    EXPECT_EQ(strings(calls[1].batches), (std::vector<CoreString>{"ResetAttrs"}));
    EXPECT_EQ(calls[2].name, CoreString("MoveCurveValue"));
    EXPECT_EQ(numbers(calls[2].numbers), (std::vector<double>{0, 2, 0.5, 4}));
    EXPECT_TRUE(calls[2].batches.is_empty());
    // The batch is one undo step; the move is another.
    EXPECT_EQ(scene.app.get_command_manager().get_history().get_count(), 2u);
    EXPECT_EQ(scene.attr("rock", "pos").get_value_count(), 4u);
    const FCurve* curve = scene.attr("rock", "ramp").get_curve(0);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->get_key_time(FCurveKeyId(2)), 0.5);
    EXPECT_EQ(curve->get_key_value(FCurveKeyId(2)), 4.0);
}

TEST(EditorCommands, PastesCarryTheWholeAttributeTheValueTheAnimationOrTheTexture)
{
    struct Paste {
        int mode;
        double value;
        bool animated;
        bool textured;
    };
    const Paste pastes[] = {{1, 3.0, true, true}, {2, 3.0, false, false}, {3, 3.0, true, false}, {4, 0.0, false, true}};
    for (const Paste& p : pastes) {
        SCOPED_TRACE(p.mode);
        AppEditorScene scene;
        OfAttr& from = scene.attr("rock", "x");
        from.set_double(3.0, 0, nullptr);
        from.set_key(1.0, 0, nullptr);
        from.set_texture(scene.texture, nullptr);
        AppCopyBuffer& buffer = scene.app.get_copy_buffer();
        EXPECT_EQ(buffer.get_last_entry(), nullptr);
        buffer.add_entry(from);
        ASSERT_EQ(buffer.get_entry_count(), 1u);
        scene.app.get_command_manager().clear_history();
        const std::string before = scene.state();
        OfAttr& to = scene.attr("tree", "x");
        CoreVector<OfAttr*> targets;
        targets.add(&to);
        int row = 0;
        scene.heard.clear();
        ASSERT_TRUE(buffer.paste_buffer(p.mode, buffer.get_last_entry(), targets, &row));
        EXPECT_EQ(to.get_double(0), p.value);
        EXPECT_EQ(to.get_fcurve(0) != nullptr, p.animated);
        EXPECT_EQ(to.get_texture(false), p.textured ? scene.texture : nullptr);
        EXPECT_EQ(scene.commands().get_calls().back().name, CoreString("PasteAttributes"));
        scene.app.get_command_manager().undo();
        EXPECT_EQ(scene.state(), before);
    }
}

TEST(EditorCommands, CreatedGroupsAndReferencesAreFoundByTheirFullNames)
{
    AppEditorScene scene;
    OfObjectFactory& factory = scene.app.get_factory();
    int row = 0;
    OfObject* group = scene.commands().create_group(texts({"project://a/rock.links"}), texts({"project://a/tree"}),
                                                    "rock_links", "project://a", &row);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(factory.object_exists(group->get_full_name()), group);
    EXPECT_EQ(group->get_full_name(), CoreString("project://a/rock_links"));
    EXPECT_EQ(scene.attr("rock", "links").get_object(0), group);
    ASSERT_EQ(group->get_attribute("objects")->get_value_count(), 1u);
    EXPECT_EQ(group->get_attribute("objects")->get_object(0), scene.objects[1]);
    // A second group of that name takes the framework's free variant.
    OfObject* again = scene.commands().create_group(texts({"project://a/tree.links"}), texts({}), "rock_links",
                                                    "project://a", &row);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, group);
    EXPECT_EQ(factory.object_exists(again->get_full_name()), again);
    OfObject* noise = scene.commands().create_reference(texts({"project://a/tree.links"}), "Texture", "noise", "", &row);
    ASSERT_NE(noise, nullptr);
    EXPECT_EQ(factory.object_exists("project://noise"), noise);  // the working context is the root
    EXPECT_EQ(scene.attr("tree", "links").get_object(0), noise);
    scene.app.get_command_manager().undo();
    EXPECT_EQ(factory.object_exists("project://noise"), nullptr);
    EXPECT_EQ(scene.attr("tree", "links").get_object(0), again);
}

TEST(EditorCommands, TagCandidatesComeFromTheClassWithTheirHints)
{
    AppEditorScene scene;
    CoreVector<CoreString> candidates;
    CoreArray<bool> hints;
    scene.attr("rock", "tags").get_tag_candidates(candidates, hints);
    EXPECT_EQ(std::vector<CoreString>(candidates.begin(), candidates.end()),
              (std::vector<CoreString>{"wood", "stone", "metal"}));
    EXPECT_EQ(std::vector<bool>(hints.begin(), hints.end()), (std::vector<bool>{false, true, false}));
}

TEST(EditorCommands, FileListsOfReferenceContextsChangeAndUndo)
{
    AppEditorScene scene;
    scene.app.get_factory().get_classes().add("Generic", "", 0);  // the class of context options
    OfContext* reference =
        scene.app.get_factory().get_root().add_context("shot", &OfFileReferenceContextEngine::class_info());
    ASSERT_NE(reference, nullptr);
    auto& engine = static_cast<OfFileReferenceContextEngine&>(reference->get_engine());
    // The engine keeps its list in the "filename" attribute of the context's options.
    ASSERT_NE(reference->get_options(), nullptr);
    OfItem::AttrCreationParams filename;
    filename.name = "filename";
    filename.type = OfAttr::TYPE_FILE;
    filename.container = OfAttr::CONTAINER_LIST;
    filename.visual_hint = OfAttr::VISUAL_HINT_FILENAME_OPEN;
    ASSERT_NE(reference->add_attribute(filename), nullptr);
    reference->attribute_exists("filename")->set_value_count(0, nullptr);
    CoreVector<OfContext*> contexts;
    contexts.add(reference);
    auto files = [&] {
        std::string out;
        for (const CoreString& file : engine.get_filenames()) out += std::string(file.get_data()) + ";";
        return out;
    };
    AppBuiltinCommands& commands = scene.commands();
    OfCommandManager& manager = scene.app.get_command_manager();
    // The engine has no reader for these files and says so; the lists are what counts here.
    CoreLogCapture reading;
    struct Step {
        std::function<bool()> run;
        const char* after;
    };
    const Step steps[] = {
        {[&] { return commands.add_reference_filename(contexts, texts({"a.none", "b.none", "c.none"}), nullptr); },
         "a.none;b.none;c.none;"},
        {[&] { return commands.permute_reference_filename(contexts, nested<unsigned int>({{2, 0, 1}}), nullptr); },
         "c.none;a.none;b.none;"},
        {[&] { return commands.set_reference_filename(contexts, nested<unsigned int>({{0, 2}}), texts({"x.none", "y.none"}), nullptr); },
         "x.none;a.none;y.none;"},
        {[&] { return commands.remove_reference_filename(contexts, nested<unsigned int>({{1}}), nullptr); },
         "x.none;y.none;"},
        {[&] { return commands.set_reference_filename(contexts, CoreString("z.none"), nullptr); }, "z.none;y.none;"},
    };
    std::vector<std::string> states{files()};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.after);
        ASSERT_TRUE(step.run());
        EXPECT_EQ(files(), step.after);
        states.push_back(files());
    }
    for (size_t k = states.size() - 1; k > 0; --k) {
        manager.undo();
        EXPECT_EQ(files(), states[k - 1]);
    }
    for (size_t k = 1; k < states.size(); ++k) {
        manager.redo();
        EXPECT_EQ(files(), states[k]);
    }
    // An index beyond the list refuses the whole call.
    CoreLogCapture log;
    EXPECT_FALSE(commands.remove_reference_filename(contexts, nested<unsigned int>({{4}}), nullptr));
    EXPECT_EQ(files(), "z.none;y.none;");
    ASSERT_EQ(log.get_texts(1).size(), 1u);
    EXPECT_EQ(log.get_texts(1)[0], CoreString("RemoveReferenceFilename: the index 4 is beyond the 2 files of 'project://shot'.\n"));
}

TEST(EditorCommands, AnEditedCustomAttributeKeepsItsValuesAndTakesTheNewDefinition)
{
    AppEditorScene scene;
    scene.objects[0]->add_attribute(double_param("extra"));
    scene.attr("rock", "extra").set_double(4.0, 0, nullptr);
    OfItem::AttrCreationParams params = double_param("bonus");
    params.numeric_range = true;
    params.numeric_max = 10.0;
    ASSERT_TRUE(scene.commands().edit_custom_attribute(texts({"project://a/rock.extra"}), params, nullptr));
    OfObjectFactory& factory = scene.app.get_factory();
    EXPECT_EQ(factory.find_attribute("project://a/rock.extra"), nullptr);
    OfAttr* bonus = factory.find_attribute("project://a/rock.bonus");
    ASSERT_NE(bonus, nullptr);
    EXPECT_TRUE(bonus->is_custom());
    EXPECT_EQ(bonus->get_double(0), 4.0);
    EXPECT_TRUE(bonus->is_range_enabled());
    EXPECT_EQ(bonus->get_numeric_range_max(), 10.0);
    scene.app.get_command_manager().undo();
    EXPECT_EQ(factory.find_attribute("project://a/rock.bonus"), nullptr);
    OfAttr* extra = factory.find_attribute("project://a/rock.extra");
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->get_double(0), 4.0);
    EXPECT_FALSE(extra->is_range_enabled());
}

} // namespace
