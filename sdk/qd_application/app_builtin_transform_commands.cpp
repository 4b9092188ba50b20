// The placement commands of scene objects: their values go through the
// shared SetValue command, so a call is one undoable command.
#include "qd_application/app_builtin_commands.h"

#include <charconv>

#include "qd_application/app_object.h"
#include "qd_application/app_set_value.h"
#include "qd_base/core_log.h"
#include "qd_modules/module_scene_item.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_command.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"

namespace {

// Shortest text that reads back to the same double.
CoreString number_text(const double& value)
{
    // The longest shortest-form double takes 24 characters, as in -2.2250738585072014e-308, so the
    // buffer is large enough and the error code needs no check.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    // to_chars writes no terminating NUL; the std::string made from the written range supplies one
    // for c_str.
    return CoreString(std::string(buffer, result.ptr).c_str());
}

} // namespace

bool AppBuiltinCommands::set_objects_translation(const CoreBasicArray<CoreString>& names,
                                                 const CoreBasicArray<RUzuzVec3<double>>& vectors,
                                                 const CoreString& space, void* data)
{
    // The three public methods differ only in the command name, the attribute and the part passed
    // on, which have to agree with each other.
    return set_objects_part("SetObjectsTranslation", "translate", ModuleSceneItem::PART_TRANSLATION, names, vectors,
                            space, data);
}

bool AppBuiltinCommands::set_objects_rotation(const CoreBasicArray<CoreString>& names,
                                              const CoreBasicArray<RUzuzVec3<double>>& vectors,
                                              const CoreString& space, void* data)
{
    return set_objects_part("SetObjectsRotation", "rotate", ModuleSceneItem::PART_ROTATION, names, vectors, space,
                            data);
}

bool AppBuiltinCommands::set_objects_scaling(const CoreBasicArray<CoreString>& names,
                                             const CoreBasicArray<RUzuzVec3<double>>& vectors, const CoreString& space,
                                             void* data)
{
    return set_objects_part("SetObjectsScaling", "scale", ModuleSceneItem::PART_SCALING, names, vectors, space, data);
}

// Checks the whole call, turns each vector into three component writes and sends them through
// SetValue at once. For an object a without a scene item module, (1, 2, 3) on translate becomes
// the paths a.translate[0] to a.translate[2] with the texts 1, 2 and 3.
bool AppBuiltinCommands::set_objects_part(const char* command, const char* attribute, const int& part,
                                          const CoreBasicArray<CoreString>& names,
                                          const CoreBasicArray<RUzuzVec3<double>>& vectors, const CoreString& space,
                                          void* data)
{
    // Filled before any check, so that a refused call is recorded with its input too.
    Call call;
    call.name = command;
    call.data = data;
    call.paths = names;
    call.texts.add(space);
    for (const RUzuzVec3<double>& v : vectors) {
        call.numbers.add(v.x);
        call.numbers.add(v.y);
        call.numbers.add(v.z);
    }
    // Ends a failed check: logs the reason, records the call as not done and yields false to
    // return. It moves call away, so the method must return right after it.
    const auto refuse = [&](const CoreString& reason) {
        CORE_LOG_ERROR(command << ": " << reason << ".\n");
        call.done = false;
        record(std::move(call));
        return false;
    };
    const bool global = space == "GLOBAL";
    if (!global && space != "LOCAL") return refuse(CoreString("unknown space '") + space + "'");
    if (names.get_count() != vectors.get_count())
        return refuse("the vectors do not match the objects (" + CoreString(std::to_string(vectors.get_count()).c_str()) +
                      " for " + CoreString(std::to_string(names.get_count()).c_str()) + ")");
    // Two empty lists pass the count check above, so they are caught here.
    if (names.is_empty()) return refuse("no object given");
    // Everything is checked before anything changes.
    CoreVector<CoreString> path_list;
    CoreVector<CoreString> text_list;
    for (unsigned int i = 0; i < names.get_count(); ++i) {
        // The cast of a null pointer is null, so an unknown name and an item that is not an object
        // are refused alike.
        OfObject* object = dynamic_cast<OfObject*>(m_app.get_factory().item_exists(names[i]));
        if (!object) return refuse(CoreString("no object '") + names[i] + "'");
        const OfAttr* attr = object->attribute_exists(attribute);
        if (!attr || attr->get_type() != OfAttr::TYPE_DOUBLE || attr->get_value_count() != 3)
            return refuse(CoreString("'") + names[i] + "' has no three-value '" + attribute + "'");
        RUzuzVec3<double> value = vectors[i];
        // GLOBAL vectors are converted from world space and LOCAL ones from object space. An
        // object whose module is not a scene item takes the vector as given in either case.
        if (const ModuleSceneItem* item = dynamic_cast<const ModuleSceneItem*>(object->get_module()))
            value = item->to_object_space(value, global ? ModuleSceneItem::SPACE_WORLD : ModuleSceneItem::SPACE_OBJECT,
                                          static_cast<ModuleSceneItem::Part>(part));
        const double components[3] = {value.x, value.y, value.z};
        for (unsigned int k = 0; k < 3; ++k) {
            path_list.add(names[i] + "." + attribute + "[" + CoreString(std::to_string(k).c_str()) + "]");
            text_list.add(number_text(components[k]));
        }
    }
    CoreArray<CoreString> paths(path_list);
    CoreArray<CoreString> texts(text_list);
    OfCommandCaller* caller = m_app.get_command_manager().get_caller(app_set_value::s_set_value);
    // A missing SetValue command and a call that returns null both count as not done.
    call.done = caller && caller->call(data, OfCommandArgument(paths), OfCommandArgument(texts)).get() != nullptr;
    call.arguments = CoreString(std::to_string(names.get_count()).c_str()) + " " + space;
    // Copied out first, because record takes call by move.
    const bool done = call.done;
    record(std::move(call));
    return done;
}
