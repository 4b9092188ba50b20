#pragma once
// Where each member of the module library's callbacks tables sits. A table
// is the table pointer followed by function pointers only; a member's
// position is its place among them (position 1 is the first). Plug-ins
// build a table on zero-filled memory, take the parent class's members
// (init_parent_callbacks) and then overwrite what they implement by
// position; the tests hold every table's layout to these numbers.
//
// Positions 1 to 37 are common to every table (the object model's 1 to 15,
// then the module library's); each kind's own members start at 38, so the
// same number means different members in different kinds (38 is a widget's
// selection change and a tool's options panel).

#include <cstring>

namespace ModuleCallbackPosition {

// ---- Object model (OfClassCallbacks) ----------------------------------------------------------
constexpr unsigned int CREATE_MODULE = 1;  // also called declare_module
constexpr unsigned int DESTROY_MODULE = 2;
constexpr unsigned int MODULE_CONSTRUCTOR = 3;
constexpr unsigned int MODULE_DESTRUCTOR = 4;
constexpr unsigned int CREATE_MODULE_DATA = 5;
constexpr unsigned int DESTROY_MODULE_DATA = 6;
constexpr unsigned int ON_ATTRIBUTE_CHANGE = 7;
constexpr unsigned int ON_SEND_EVENT = 8;
constexpr unsigned int ON_SERIALIZE_OBJECT = 9;
constexpr unsigned int ON_DESERIALIZE_OBJECT = 10;
constexpr unsigned int ON_PRE_DESERIALIZE = 11;
constexpr unsigned int ON_PRE_DESERIALIZE_OBJECT = 12;
constexpr unsigned int SERIALIZE_USER_DATA = 13;
constexpr unsigned int DESERIALIZE_USER_DATA = 14;
constexpr unsigned int ON_PRE_PROCESS_OVERRIDE = 15;

// ---- Module object (ModuleObjectCallbacks) ------------------------------------------------------
constexpr unsigned int CREATE_RESOURCE = 16;
constexpr unsigned int CREATE_ODA = 21;
constexpr unsigned int CREATE_CLASS_EVAL_DATA = 26;
constexpr unsigned int DESTROY_CLASS_EVAL_DATA = 27;
constexpr unsigned int CREATE_EVAL_DATA = 28;
constexpr unsigned int DESTROY_EVAL_DATA = 29;
constexpr unsigned int CREATE_THREAD_DATA = 30;
constexpr unsigned int DESTROY_THREAD_DATA = 31;
constexpr unsigned int OBJECT_SLOT_COUNT = 37;

// ---- Widgets (ModuleWidgetCallbacks) -----------------------------------------------------------
constexpr unsigned int WIDGET_ON_SELECTION_CHANGE = 38;
constexpr unsigned int WIDGET_ON_APPLICATION_CONTEXT_CHANGE = 39;
constexpr unsigned int WIDGET_DISPLAY_ITEMS = 40;
constexpr unsigned int WIDGET_CREATE_WIDGET = 41;
constexpr unsigned int WIDGET_GET_STICKY_SELECTION = 42;
constexpr unsigned int WIDGET_LOAD_SETTINGS = 43;
constexpr unsigned int WIDGET_SAVE_SETTINGS = 44;
constexpr unsigned int WIDGET_PICK_ITEMS = 45;
constexpr unsigned int WIDGET_PICK_COLOR = 46;
constexpr unsigned int WIDGET_PICK_VERTICES = 47;
constexpr unsigned int WIDGET_RAYCAST = 48;
constexpr unsigned int WIDGET_CAN_EVALUATE = 49;
constexpr unsigned int WIDGET_ON_AUTO_EVALUATION = 50;
constexpr unsigned int WIDGET_ON_REFRESH_EVALUATION = 51;
constexpr unsigned int WIDGET_SCREEN_TO_VIEW = 52;
constexpr unsigned int WIDGET_SLOT_COUNT = 52;

// ---- Tools (ModuleToolCallbacks) ---------------------------------------------------------------
constexpr unsigned int TOOL_GET_OPTIONS = 38;
constexpr unsigned int TOOL_SLOT_COUNT = 38;

// ---- Materials (ModuleMaterialCallbacks; 40 is kept free) ---------------------------------------
constexpr unsigned int MATERIAL_SHADE_BASIC = 38;
constexpr unsigned int MATERIAL_GET_AOVS = 39;
constexpr unsigned int MATERIAL_SLOT_COUNT = 40;
// The physical materials' table extends the materials' one.
constexpr unsigned int PHYSICAL_MATERIAL_PRE_INTEGRATE = 41;
constexpr unsigned int PHYSICAL_MATERIAL_CONFIGURE = 42;
constexpr unsigned int PHYSICAL_MATERIAL_POST_INTEGRATE = 43;
constexpr unsigned int PHYSICAL_MATERIAL_GET_SAMPLING_MAX_DEPTH = 44;
constexpr unsigned int PHYSICAL_MATERIAL_PRE_DEFERRED_SHADING_GROUP = 45;
constexpr unsigned int PHYSICAL_MATERIAL_GET_DEFERRED_SHADING_DATA = 46;
constexpr unsigned int PHYSICAL_MATERIAL_SLOT_COUNT = 46;

// ---- Textures (ModuleTextureCallbacks; 38 to 40 are kept free) ----------------------------------
constexpr unsigned int TEXTURE_PRE_EVALUATE = 41;
constexpr unsigned int TEXTURE_EVALUATE = 42;
constexpr unsigned int TEXTURE_SLOT_COUNT = 42;

// ---- AOV depots (ModuleAovDepotCallbacks) ------------------------------------------------------
constexpr unsigned int AOV_DEPOT_PRE_STORE = 38;
constexpr unsigned int AOV_DEPOT_STORE = 39;
constexpr unsigned int AOV_DEPOT_GET_AOV_DESC = 40;
constexpr unsigned int AOV_DEPOT_SLOT_COUNT = 40;

// ---- Languages (ModuleLanguageCallbacks) -------------------------------------------------------
constexpr unsigned int LANGUAGE_BUILD_COMPLETION_LIST = 38;
constexpr unsigned int LANGUAGE_SLOT_COUNT = 38;

// ---- Scene objects, geometries and geometry packs ----------------------------------------------
// (ModuleGlObjectCallbacks and ModuleSceneItemCallbacks add nothing.)
constexpr unsigned int SCENE_OBJECT_RAY_HIT = 38;
constexpr unsigned int SCENE_OBJECT_RAY_HIT_NEAREST = 39;
constexpr unsigned int SCENE_OBJECT_FRUSTUM_HIT = 40;
constexpr unsigned int SCENE_OBJECT_GET_GEOMETRY_OVERRIDE = 41;
constexpr unsigned int SCENE_OBJECT_CREATE_RESOURCE_OVERRIDE = 42;
constexpr unsigned int SCENE_OBJECT_GET_SUB_BBOX_INDICES = 43;
constexpr unsigned int SCENE_OBJECT_GET_SUB_BBOXES = 44;
constexpr unsigned int SCENE_OBJECT_GET_SUB_BBOXES_AT = 45;
constexpr unsigned int SCENE_OBJECT_SLOT_COUNT = 45;

} // namespace ModuleCallbackPosition

// The positions of a material class's table (physical materials among
// them), by the names the material plug-ins use.
struct ModuleMaterialPositions {
    enum : unsigned int {
        CREATE_MODULE = ModuleCallbackPosition::CREATE_MODULE,
        DESTROY_MODULE = ModuleCallbackPosition::DESTROY_MODULE,
        MODULE_CONSTRUCTOR = ModuleCallbackPosition::MODULE_CONSTRUCTOR,
        CREATE_MODULE_DATA = ModuleCallbackPosition::CREATE_MODULE_DATA,
        DESTROY_MODULE_DATA = ModuleCallbackPosition::DESTROY_MODULE_DATA,
        ON_ATTRIBUTE_CHANGE = ModuleCallbackPosition::ON_ATTRIBUTE_CHANGE,
        ON_DESERIALIZE_OBJECT = ModuleCallbackPosition::ON_DESERIALIZE_OBJECT,
        ON_PRE_DESERIALIZE_OBJECT = ModuleCallbackPosition::ON_PRE_DESERIALIZE_OBJECT,
        CREATE_ODA = ModuleCallbackPosition::CREATE_ODA,
        CREATE_CLASS_EVAL_DATA = ModuleCallbackPosition::CREATE_CLASS_EVAL_DATA,
        DESTROY_CLASS_EVAL_DATA = ModuleCallbackPosition::DESTROY_CLASS_EVAL_DATA,
        SHADE_BASIC = ModuleCallbackPosition::MATERIAL_SHADE_BASIC,
        GET_AOVS = ModuleCallbackPosition::MATERIAL_GET_AOVS,
        PRE_INTEGRATE = ModuleCallbackPosition::PHYSICAL_MATERIAL_PRE_INTEGRATE,
        CONFIGURE = ModuleCallbackPosition::PHYSICAL_MATERIAL_CONFIGURE,
        POST_INTEGRATE = ModuleCallbackPosition::PHYSICAL_MATERIAL_POST_INTEGRATE,
        GET_SAMPLING_MAX_DEPTH = ModuleCallbackPosition::PHYSICAL_MATERIAL_GET_SAMPLING_MAX_DEPTH,
        PRE_DEFERRED_SHADING_GROUP = ModuleCallbackPosition::PHYSICAL_MATERIAL_PRE_DEFERRED_SHADING_GROUP,
        GET_DEFERRED_SHADING_DATA = ModuleCallbackPosition::PHYSICAL_MATERIAL_GET_DEFERRED_SHADING_DATA
    };
};

// A member read or written by position. Out of range (0, or past the
// table's members) reads null and writes nothing (false).
using ModuleCallbackSlot = void (*)();

template <class Table>
constexpr unsigned int module_callbacks_slot_count()
{
    return static_cast<unsigned int>((sizeof(Table) - sizeof(void*)) / sizeof(ModuleCallbackSlot));
}

template <class Table>
ModuleCallbackSlot get_module_callbacks_slot(const Table& table, const unsigned int& position)
{
    ModuleCallbackSlot slot = nullptr;
    if (position == 0 || position > module_callbacks_slot_count<Table>()) return slot;
    std::memcpy(&slot, reinterpret_cast<const char*>(&table) + sizeof(void*) * position, sizeof(slot));
    return slot;
}

template <class Table>
bool set_module_callbacks_slot(Table& table, const unsigned int& position, ModuleCallbackSlot slot)
{
    if (position == 0 || position > module_callbacks_slot_count<Table>()) return false;
    std::memcpy(reinterpret_cast<char*>(&table) + sizeof(void*) * position, &slot, sizeof(slot));
    return true;
}

// The byte offset of a member by position, for layout checks.
constexpr unsigned int module_callbacks_slot_offset(const unsigned int& position)
{
    return static_cast<unsigned int>(sizeof(void*) * position);
}
