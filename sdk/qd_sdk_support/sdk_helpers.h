#pragma once
// The SDK support library's item operations on the application, as the
// GUI's item actions call them. The stand-in performs none of them: each
// call is recorded (its name and arguments, in order) and answers with the
// result scripted for it (none, no instances and false until scripted), so
// that tests see what the GUI asked and steer what it gets back.
// Thread-safe; the record is the process's.
//
//     SdkHelpers::script_object_result(group);
//     GuiItemActions::group_items(menu);
//     ASSERT_EQ(SdkHelpers::get_calls()[0].name, "group_items");

#include <functional>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"

class AppObject;
class OfContext;
class OfItem;
class OfObject;

class SdkHelpers {
public:
    // One operation asked. Fields an operation does not take stay empty.
    struct Call {
        CoreString name;
        AppObject* app = nullptr;
        CoreVector<OfItem*> items;
        OfItem* item = nullptr;  // the destination context, the context exported, the source
        CoreString text;         // the tag, the path, the selection slot
        int number = 0;          // the combine kind, the naming mode, the isolate mode
        bool flag = false;       // with dependencies, disable, display
    };

    static void colortag_items(AppObject& app, const CoreVector<OfItem*>& items, const CoreString& tag);
    static OfObject* combine_items(AppObject& app, OfContext& destination, const CoreVector<OfItem*>& items,
                                   const int& kind);
    static void copy_items(AppObject& app, const CoreVector<OfItem*>& items, const bool& with_dependencies);
    static OfObject* create_shading_rules_for_items(AppObject& app, OfContext& destination,
                                                    const CoreVector<OfItem*>& items, const int& naming_mode);
    static void cut_items(AppObject& app, const CoreVector<OfItem*>& items);
    static void delete_items(AppObject& app, const CoreVector<OfItem*>& items);
    static void enable_disable_items(AppObject& app, const CoreVector<OfItem*>& items, const bool& disable);
    static bool export_context_as_reference(AppObject& app, OfContext& context, const CoreString& path);
    static OfObject* group_items(AppObject& app, OfContext& destination, const CoreVector<OfItem*>& items);
    // The new instances in the order of the items.
    static CoreArray<OfItem*> instantiate_items(AppObject& app, const CoreVector<OfItem*>& items,
                                                const CoreString& selection_slot);
    static void isolate_items(AppObject& app, const CoreVector<OfItem*>& items, const int& mode);
    static void make_instance_items(AppObject& app, const CoreVector<OfItem*>& items, OfItem* source);
    static void make_local_items(AppObject& app, const CoreVector<OfItem*>& items);
    static void revert_items_overrides(AppObject& app, const CoreVector<OfItem*>& items);
    static void revert_sub_items_overrides(AppObject& app, const CoreVector<OfItem*>& items);
    static void toggle_items_display(AppObject& app, const CoreVector<OfItem*>& items, const bool& display);
    static void trash_items(AppObject& app, const CoreVector<OfItem*>& items);

    // ---- The record ------------------------------------------------------------------
    static std::vector<Call> get_calls();
    // Forgets the calls and the scripted results.
    static void reset();
    // What combine_items, create_shading_rules_for_items and group_items return.
    static void script_object_result(OfObject* object);
    static void script_instances_result(const CoreArray<OfItem*>& instances);
    static void script_export_result(const bool& exported);
    // Called with each call once it is recorded, on the calling thread and
    // outside the record's lock, so that a test sees the GUI's state in the
    // middle of an operation (and may act on it). Empty: none; reset drops it.
    static void set_call_hook(std::function<void(const Call&)> hook);
};
