// The callbacks tables: every member at its named position, the tables
// built on zero-filled memory, and a class with a parent taking the
// parent's members before overwriting its own by position.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "qd_modules/module_aov_depot.h"
#include "qd_modules/module_callback_positions.h"
#include "qd_modules/module_geometry.h"
#include "qd_modules/module_geometry_pack.h"
#include "qd_modules/module_gl_object.h"
#include "qd_modules/module_language.h"
#include "qd_modules/module_material.h"
#include "qd_modules/module_registration_kinds.h"
#include "qd_modules/module_scene_item.h"
#include "qd_modules/module_scene_object.h"
#include "qd_modules/module_texture.h"
#include "qd_modules/module_tool.h"
#include "qd_modules/module_widget.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/testing/of_test_app.h"

namespace P = ModuleCallbackPosition;

namespace {

template <class Table, class Member>
unsigned int position_of(const Table& table, const Member& member)
{
    const auto offset = reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&table);
    return static_cast<unsigned int>(offset / sizeof(void*));
}

struct Row {
    const char* name;
    unsigned int found;
    unsigned int expected;
};

void expect_rows(const std::vector<Row>& rows)
{
    for (const Row& row : rows) EXPECT_EQ(row.found, row.expected) << row.name;
}

TEST(ModuleCallbackPositions, ObjectMembersSitAtTheirPositions)
{
    const ModuleObjectCallbacks t;
    expect_rows({
        {"create_module", position_of(t, t.create_module), P::CREATE_MODULE},
        {"destroy_module", position_of(t, t.destroy_module), P::DESTROY_MODULE},
        {"module_constructor", position_of(t, t.module_constructor), P::MODULE_CONSTRUCTOR},
        {"module_destructor", position_of(t, t.module_destructor), P::MODULE_DESTRUCTOR},
        {"create_module_data", position_of(t, t.create_module_data), P::CREATE_MODULE_DATA},
        {"destroy_module_data", position_of(t, t.destroy_module_data), P::DESTROY_MODULE_DATA},
        {"on_attribute_change", position_of(t, t.on_attribute_change), P::ON_ATTRIBUTE_CHANGE},
        {"on_send_event", position_of(t, t.on_send_event), P::ON_SEND_EVENT},
        {"on_serialize_object", position_of(t, t.on_serialize_object), P::ON_SERIALIZE_OBJECT},
        {"on_deserialize_object", position_of(t, t.on_deserialize_object), P::ON_DESERIALIZE_OBJECT},
        {"on_pre_deserialize", position_of(t, t.on_pre_deserialize), P::ON_PRE_DESERIALIZE},
        {"on_pre_deserialize_object", position_of(t, t.on_pre_deserialize_object), P::ON_PRE_DESERIALIZE_OBJECT},
        {"serialize_user_data", position_of(t, t.serialize_user_data), P::SERIALIZE_USER_DATA},
        {"deserialize_user_data", position_of(t, t.deserialize_user_data), P::DESERIALIZE_USER_DATA},
        {"on_pre_process_override", position_of(t, t.on_pre_process_override), P::ON_PRE_PROCESS_OVERRIDE},
        {"create_resource", position_of(t, t.create_resource), P::CREATE_RESOURCE},
        {"create_oda", position_of(t, t.create_oda), P::CREATE_ODA},
        {"create_class_eval_data", position_of(t, t.create_class_eval_data), P::CREATE_CLASS_EVAL_DATA},
        {"destroy_class_eval_data", position_of(t, t.destroy_class_eval_data), P::DESTROY_CLASS_EVAL_DATA},
        {"create_eval_data", position_of(t, t.create_eval_data), P::CREATE_EVAL_DATA},
        {"destroy_eval_data", position_of(t, t.destroy_eval_data), P::DESTROY_EVAL_DATA},
        {"create_thread_data", position_of(t, t.create_thread_data), P::CREATE_THREAD_DATA},
        {"destroy_thread_data", position_of(t, t.destroy_thread_data), P::DESTROY_THREAD_DATA},
    });
}

TEST(ModuleCallbackPositions, KindMembersSitAtTheirPositions)
{
    const ModuleWidgetCallbacks w;
    const ModuleToolCallbacks tool;
    const ModuleMaterialCallbacks m;
    const ModuleTextureCallbacks tex;
    const ModuleAovDepotCallbacks aov;
    const ModuleLanguageCallbacks lang;
    const ModuleGeometryPackCallbacks pack;
    expect_rows({
        {"widget on_selection_change", position_of(w, w.on_selection_change), P::WIDGET_ON_SELECTION_CHANGE},
        {"widget on_application_context_change", position_of(w, w.on_application_context_change),
         P::WIDGET_ON_APPLICATION_CONTEXT_CHANGE},
        {"widget display_items", position_of(w, w.display_items), P::WIDGET_DISPLAY_ITEMS},
        {"widget create_widget", position_of(w, w.create_widget), P::WIDGET_CREATE_WIDGET},
        {"widget get_sticky_selection", position_of(w, w.get_sticky_selection), P::WIDGET_GET_STICKY_SELECTION},
        {"widget load_settings", position_of(w, w.load_settings), P::WIDGET_LOAD_SETTINGS},
        {"widget save_settings", position_of(w, w.save_settings), P::WIDGET_SAVE_SETTINGS},
        {"widget pick_items", position_of(w, w.pick_items), P::WIDGET_PICK_ITEMS},
        {"widget pick_color", position_of(w, w.pick_color), P::WIDGET_PICK_COLOR},
        {"widget pick_vertices", position_of(w, w.pick_vertices), P::WIDGET_PICK_VERTICES},
        {"widget raycast", position_of(w, w.raycast), P::WIDGET_RAYCAST},
        {"widget can_evaluate", position_of(w, w.can_evaluate), P::WIDGET_CAN_EVALUATE},
        {"widget on_auto_evaluation", position_of(w, w.on_auto_evaluation), P::WIDGET_ON_AUTO_EVALUATION},
        {"widget on_refresh_evaluation", position_of(w, w.on_refresh_evaluation), P::WIDGET_ON_REFRESH_EVALUATION},
        {"widget screen_to_view", position_of(w, w.screen_to_view), P::WIDGET_SCREEN_TO_VIEW},
        {"tool get_options", position_of(tool, tool.get_options), P::TOOL_GET_OPTIONS},
        {"material shade_basic", position_of(m, m.shade_basic), P::MATERIAL_SHADE_BASIC},
        {"material get_aovs", position_of(m, m.get_aovs), P::MATERIAL_GET_AOVS},
        {"texture pre_evaluate", position_of(tex, tex.pre_evaluate), P::TEXTURE_PRE_EVALUATE},
        {"texture evaluate", position_of(tex, tex.evaluate), P::TEXTURE_EVALUATE},
        {"aov pre_store", position_of(aov, aov.pre_store), P::AOV_DEPOT_PRE_STORE},
        {"aov store", position_of(aov, aov.store), P::AOV_DEPOT_STORE},
        {"aov get_aov_desc", position_of(aov, aov.get_aov_desc), P::AOV_DEPOT_GET_AOV_DESC},
        {"language build_completion_list", position_of(lang, lang.build_completion_list),
         P::LANGUAGE_BUILD_COMPLETION_LIST},
        {"scene ray_hit", position_of(pack, pack.ray_hit), P::SCENE_OBJECT_RAY_HIT},
        {"scene ray_hit_nearest", position_of(pack, pack.ray_hit_nearest), P::SCENE_OBJECT_RAY_HIT_NEAREST},
        {"scene frustum_hit", position_of(pack, pack.frustum_hit), P::SCENE_OBJECT_FRUSTUM_HIT},
        {"scene get_geometry_override", position_of(pack, pack.get_geometry_override),
         P::SCENE_OBJECT_GET_GEOMETRY_OVERRIDE},
        {"scene create_resource_override", position_of(pack, pack.create_resource_override),
         P::SCENE_OBJECT_CREATE_RESOURCE_OVERRIDE},
        {"scene get_sub_bbox_indices", position_of(pack, pack.get_sub_bbox_indices),
         P::SCENE_OBJECT_GET_SUB_BBOX_INDICES},
        {"scene get_sub_bboxes", position_of(pack, pack.get_sub_bboxes), P::SCENE_OBJECT_GET_SUB_BBOXES},
        {"scene get_sub_bboxes_at", position_of(pack, pack.get_sub_bboxes_at), P::SCENE_OBJECT_GET_SUB_BBOXES_AT},
    });
}

TEST(ModuleCallbackPositions, TablesHoldOnlyTheirMembers)
{
    // The table pointer then exactly the kind's count of function pointers.
    EXPECT_EQ(module_callbacks_slot_count<ModuleObjectCallbacks>(), P::OBJECT_SLOT_COUNT);
    EXPECT_EQ(module_callbacks_slot_count<ModuleGlObjectCallbacks>(), P::OBJECT_SLOT_COUNT);
    EXPECT_EQ(module_callbacks_slot_count<ModuleSceneItemCallbacks>(), P::OBJECT_SLOT_COUNT);
    EXPECT_EQ(module_callbacks_slot_count<ModuleFilterKernelCallbacks>(), P::OBJECT_SLOT_COUNT);
    EXPECT_EQ(module_callbacks_slot_count<ModuleWidgetCallbacks>(), P::WIDGET_SLOT_COUNT);
    EXPECT_EQ(module_callbacks_slot_count<ModuleToolCallbacks>(), P::TOOL_SLOT_COUNT);
    EXPECT_EQ(module_callbacks_slot_count<ModuleMaterialCallbacks>(), P::MATERIAL_SLOT_COUNT);
    EXPECT_EQ(module_callbacks_slot_count<ModuleTextureCallbacks>(), P::TEXTURE_SLOT_COUNT);
    EXPECT_EQ(module_callbacks_slot_count<ModuleAovDepotCallbacks>(), P::AOV_DEPOT_SLOT_COUNT);
    EXPECT_EQ(module_callbacks_slot_count<ModuleLanguageCallbacks>(), P::LANGUAGE_SLOT_COUNT);
    EXPECT_EQ(module_callbacks_slot_count<ModuleSceneObjectCallbacks>(), P::SCENE_OBJECT_SLOT_COUNT);
    EXPECT_EQ(module_callbacks_slot_count<ModuleGeometryCallbacks>(), P::SCENE_OBJECT_SLOT_COUNT);
    EXPECT_EQ(module_callbacks_slot_count<ModuleGeometryPackCallbacks>(), P::SCENE_OBJECT_SLOT_COUNT);
}

GuiWidget* parent_widget(OfObject&, GuiWidget&) { return nullptr; }
GuiWidget* child_widget(OfObject&, GuiWidget&) { return nullptr; }
void parent_selection(OfObject&, const CoreString&, const CoreVector<OfItem*>&) {}
void parent_settings(OfObject&, const ParserGroup&) {}
ModuleOda* parent_oda() { return nullptr; }
ModuleOda* child_oda() { return nullptr; }
void* parent_thread_data(const OfObject&, const CtxEval&) { return nullptr; }
void parent_change(OfObject&, const OfAttr&, int&, const int&) {}
void child_change(OfObject&, const OfAttr&, int&, const int&) {}

ModuleCallbackSlot as_slot(GuiWidget* (*f)(OfObject&, GuiWidget&)) { return reinterpret_cast<ModuleCallbackSlot>(f); }
ModuleCallbackSlot as_slot(ModuleOda* (*f)()) { return reinterpret_cast<ModuleCallbackSlot>(f); }

TEST(ModuleCallbackPositions, ChildTakesParentMembersThenOverwritesItsOwnByPosition)
{
    OfTestApp app;
    OfClassFactory& classes = app.get_factory().get_classes();
    OfClass* parent = classes.add("PanelBase", "", 0);
    OfClass* child = classes.add("PanelChild", "PanelBase", 0);
    ASSERT_TRUE(parent && child);

    // Built as a plug-in builds them: zero-filled, then constructed; never
    // deleted while the classes live.
    alignas(ModuleWidgetCallbacks) static unsigned char parent_memory[sizeof(ModuleWidgetCallbacks)];
    alignas(ModuleWidgetCallbacks) static unsigned char child_memory[sizeof(ModuleWidgetCallbacks)];
    std::memset(parent_memory, 0, sizeof(parent_memory));
    std::memset(child_memory, 0, sizeof(child_memory));
    auto* parent_table = new (parent_memory) ModuleWidgetCallbacks();
    parent_table->create_widget = &parent_widget;
    parent_table->on_selection_change = &parent_selection;
    parent_table->load_settings = &parent_settings;
    parent_table->create_oda = &parent_oda;
    parent_table->create_thread_data = &parent_thread_data;
    parent_table->on_attribute_change = &parent_change;
    parent->set_callbacks(*parent_table);

    auto* child_table = new (child_memory) ModuleWidgetCallbacks();
    child->set_callbacks(*child_table);
    child_table->init_parent_callbacks(*child);
    EXPECT_EQ(child_table->create_widget, &parent_widget);
    EXPECT_EQ(child_table->on_selection_change, &parent_selection);
    EXPECT_EQ(child_table->load_settings, &parent_settings);
    EXPECT_EQ(child_table->create_oda, &parent_oda);
    EXPECT_EQ(child_table->create_thread_data, &parent_thread_data);
    EXPECT_EQ(child_table->create_module, parent_table->create_module);
    // The object model runs the parent's attribute member itself before the
    // child's, so it is not copied (it would run twice).
    EXPECT_EQ(child_table->on_attribute_change, nullptr);

    EXPECT_TRUE(set_module_callbacks_slot(*child_table, P::WIDGET_CREATE_WIDGET, as_slot(&child_widget)));
    EXPECT_TRUE(set_module_callbacks_slot(*child_table, P::CREATE_ODA, as_slot(&child_oda)));
    child_table->on_attribute_change = &child_change;
    EXPECT_EQ(child_table->create_widget, &child_widget);
    EXPECT_EQ(child_table->create_oda, &child_oda);
    EXPECT_EQ(get_module_callbacks_slot(*child_table, P::WIDGET_CREATE_WIDGET), as_slot(&child_widget));
    EXPECT_EQ(child_table->on_selection_change, &parent_selection);
    // The parent keeps its own.
    EXPECT_EQ(parent_table->create_widget, &parent_widget);
    EXPECT_EQ(parent_table->create_oda, &parent_oda);

    // Out of range positions neither read nor write.
    EXPECT_EQ(get_module_callbacks_slot(*child_table, 0), nullptr);
    EXPECT_EQ(get_module_callbacks_slot(*child_table, P::WIDGET_SLOT_COUNT + 1), nullptr);
    EXPECT_FALSE(set_module_callbacks_slot(*child_table, P::WIDGET_SLOT_COUNT + 1, as_slot(&child_oda)));
    EXPECT_FALSE(set_module_callbacks_slot(*child_table, 0, as_slot(&child_oda)));
}

TEST(ModuleCallbackPositions, KindTablesOfAnotherFamilyTakeOnlyTheSharedMembers)
{
    OfTestApp app;
    OfClassFactory& classes = app.get_factory().get_classes();
    OfClass* parent = classes.add("PlainBase", "", 0);
    OfClass* child = classes.add("ToolChild", "PlainBase", 0);
    ASSERT_TRUE(parent && child);
    static ModuleObjectCallbacks parent_table;
    parent_table.create_oda = &parent_oda;
    parent->set_callbacks(parent_table);
    static ModuleToolCallbacks child_table;
    child_table.get_options = &child_widget;
    child->set_callbacks(child_table);
    child_table.init_parent_callbacks(*child);
    EXPECT_EQ(child_table.create_oda, &parent_oda);
    EXPECT_EQ(child_table.get_options, &child_widget);  // the parent has no such member
}

} // namespace
