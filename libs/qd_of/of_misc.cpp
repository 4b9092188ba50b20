// The small classes of the framework: class callbacks, module objects,
// actions, commands, enumerations, time, the channel manager, variables and
// the node-position manager.
#include "qd_base/core_log.h"
#include "qd_of/of_action.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_class_callbacks.h"
#include "qd_of/of_command.h"
#include "qd_of/of_enum.h"
#include "qd_of/of_module.h"
#include "qd_of/of_nodal_position_manager.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"
#include "qd_of/of_vars.h"

// ---- Class callbacks -------------------------------------------------------------

void OfClassCallbacks::init_callbacks(OfClassCallbacks& target)
{
    // Copies just these four callbacks and overwrites what the target held in them; nothing else
    // in the target is touched.
    target.create_module = create_module;
    target.destroy_module = destroy_module;
    target.create_module_data = create_module_data;
    target.destroy_module_data = destroy_module_data;
}

// ---- Module objects ------------------------------------------------------------------

CORE_IMPLEMENT_CLASS(OfModule, ResourceUser)

unsigned long long OfModule::get_memory_size() const { return EventObject::get_memory_size() + sizeof(m_object); }
// Protection is a property of the object, so a module that is not bound yet reports false.
bool OfModule::is_protected() const { return m_object && m_object->is_protected(); }
ResourceData* OfModule::set_resource_data(const int&, void*, const unsigned long long&, const CoreString&)
{
    return nullptr;
}
// Pairs with the default get_project_resource_count() of 0: with no resources, every index is
// answered by -1 here and by null below.
int OfModule::get_project_resource_id(const unsigned int&) const { return -1; }
ResourceObject* OfModule::get_project_resource(const unsigned int&) const { return nullptr; }
void OfModule::on_deserialize(const CoreVersion&, const ParserGroup&, const OfSerialOptions&) {}

void OfModule::set_object(OfObject& object)
{
    // A module is bound for good. A second call, even with the same object, logs an error, keeps
    // the first binding and does not run module_constructor again.
    if (m_object) {
        CORE_LOG_ERROR("OfModule.set_object: The object is already set.\n");
        return;
    }
    // The pointer is set first so that get_object() already answers while bind_module and
    // module_constructor run. The object knows its module before the constructor starts, so
    // constructor code may reach one from the other.
    m_object = &object;
    object.bind_module(*this);
    module_constructor(object);
}

// Gives the full name of the object, or an empty string before set_object.
CoreString OfModule::get_object_name() const { return m_object ? m_object->get_full_name() : CoreString(); }
void OfModule::protect_object(const bool& flag) const
{
    // Does nothing on an unbound module; the flag is not kept for a later binding.
    if (m_object) m_object->protect(flag);
}

// ---- Actions -----------------------------------------------------------------------------

CORE_IMPLEMENT_CLASS(OfAction, CoreBaseObject)

OfAction::OfAction(const CoreString& name) : m_name(name), m_ui_name(name.get_title()) {}

// Copies the callback and state along with the names. The UI name is taken over as it stands
// rather than derived again from the name, so one that differs from the title survives the copy.
OfAction& OfAction::operator=(const OfAction& other)
{
    CoreBaseObject::operator=(other);
    m_name = other.m_name;
    m_ui_name = other.m_ui_name;
    m_callback = other.m_callback;
    m_state = other.m_state;
    return *this;
}

unsigned long long OfAction::get_memory_size() const
{
    // The size of the action itself plus the capacities of its two strings, not their lengths.
    return sizeof(*this) + m_name.get_capacity() + m_ui_name.get_capacity();
}

// An action without a callback is not an error: the call does nothing and returns 0. Otherwise the
// callback's own result is passed on, so a 0 alone does not tell the two cases apart.
int OfAction::call(OfObject& object, void* data) const { return m_callback ? m_callback(*this, object, data) : 0; }

void OfAction::make_callback_name(CoreString& out, OfAttr* attr, OfAction* action)
{
    // The name is appended, so text already in out stays in front. From an empty out, an attribute
    // "size" and an action "reset" give "on_size_reset_action". Neither pointer may be null.
    out += "on_";
    out += attr->get_name();
    out += "_";
    out += action->get_name();
    out += "_action";
}

// ---- Channel manager -------------------------------------------------------------------------------

CORE_IMPLEMENT_CLASS(OfChannelManager, EventObject)

const CoreString OfChannelManager::GROUP_NAME_ALL("all");
const CoreString OfChannelManager::GROUP_NAME_ALPHA("alpha");
const CoreString OfChannelManager::GROUP_NAME_BLUE("blue");
const CoreString OfChannelManager::GROUP_NAME_GREEN("green");
const CoreString OfChannelManager::GROUP_NAME_RED("red");
const CoreString OfChannelManager::GROUP_NAME_RGB("rgb");
const CoreString OfChannelManager::GROUP_NAME_RGBA("rgba");

// Each row pairs a channel name with the name it converts to, so "k_diffuse" and "k_front_diffuse"
// both lead to "diffuse_front_k". The left column is not unique: "k_specular" and "k_reflection"
// occur twice, each time with the same result. The right column repeats as well, so the table
// cannot be turned round into a one-to-one mapping.
const CoreBasicArray<const char* [2]>& OfChannelManager::get_channel_name_conversion_table()
{
    // The size is written here and again in the table below, and both must follow the number of
    // rows. With fewer rows than the size, the rest would be pairs of null pointers.
    static const char* pairs[41][2] = {
        {"k_diffuse", "diffuse_front_k"},
        {"diffuse_illumination", "diffuse_front_i"},
        {"diffuse_direct_illumination", "diffuse_front_direct_i"},
        {"diffuse_indirect_illumination", "diffuse_front_indirect_i"},
        {"backlight", "diffuse_back_k"},
        {"backlight_illumination", "diffuse_back_i"},
        {"backlight_direct_illumination", "diffuse_back_direct_i"},
        {"backlight_indirect_illumination", "diffuse_back_indirect_i"},
        {"luminosity", "luminosity"},
        {"k_specular", "specular_k"},
        {"specular_illumination", "specular_i"},
        {"specular_direct_illumination", "specular_direct_i"},
        {"specular_indirect_illumination", "specular_indirect_i"},
        {"k_reflection", "reflection_k"},
        {"raw_reflection", "reflection_i"},
        {"refraction", "refraction_i"},
        {"normal", "normal"},
        {"alpha", "opacity"},
        {"sss", "sss"},
        {"position", "position"},
        {"depth", "depth"},
        {"k_front_diffuse", "diffuse_front_k"},
        {"i_front_diffuse", "diffuse_front_i"},
        {"i_front_diffuse_direct", "diffuse_front_direct_i"},
        {"i_front_diffuse_indirect", "diffuse_front_indirect_i"},
        {"front_diffuse_direct", "diffuse_front_direct"},
        {"front_diffuse_indirect", "diffuse_front_indirect"},
        {"k_back_diffuse", "diffuse_back_k"},
        {"i_back_diffuse", "diffuse_back_i"},
        {"i_back_diffuse_direct", "diffuse_back_direct_i"},
        {"i_back_diffuse_indirect", "diffuse_back_indirect_i"},
        {"back_diffuse_direct", "diffuse_back_direct"},
        {"back_diffuse_indirect", "diffuse_back_indirect"},
        {"k_specular", "specular_k"},
        {"i_specular", "specular_i"},
        {"i_specular_direct", "specular_direct_i"},
        {"i_specular_indirect", "specular_indirect_i"},
        {"k_reflection", "reflection_k"},
        {"i_reflection", "reflection_i"},
        {"k_refraction", "refraction_k"},
        {"i_refraction", "refraction_i"}};
    // Built on the first call and shared by later ones, so callers may hold on to the reference.
    static const CoreBasicArray<const char* [2]> table(pairs, 41);
    return table;
}

// ---- Variables and node positions ------------------------------------------------------------------

CORE_IMPLEMENT_CLASS(OfNodalPositionManager, EventObject)

