// The commands the views issue: the single-path forms of SetValue and
// SetTexture, RemoveValue's flat count-prefixed form, the node display states, a camera's view point, painting an instance, and
// the host commands that make a context or a file reference at a node
// position.
#include <memory>
#include <vector>

#include "qd_application/app_builtin_commands.h"
#include "qd_application/app_object.h"
#include "qd_base/core_log.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_module.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"

const char* const AppBuiltinCommands::s_create_context_at_position = "CreateContextAtPosition";
const char* const AppBuiltinCommands::s_create_reference_at_position = "CreateReferenceAtPosition";

namespace {

// These names are used both to register the commands and by the methods below when they run and
// record a call, so the two ends stay in step through the constants.
const char* const s_set_items_nodal_properties = "SetItemsNodalProperties";
const char* const s_set_item_view_point = "SetItemViewPoint";
const char* const s_paint_instance = "PaintInstance";

// One step with its own undo, handing back the context it made.
class ContextStep : public OfCommand {
public:
    // The three functions cooperate through what they capture. make_at_position gives them one
    // shared name, which exec fills and the other two read.
    ContextStep(std::function<bool()> exec, std::function<bool()> unexec, std::function<OfCommandArgument()> result)
        : m_exec(std::move(exec)), m_unexec(std::move(unexec)), m_result(std::move(result))
    {
    }
    bool do_exec() override { return m_exec(); }
    bool unexec() override { return m_unexec(); }
    // Asks the function on each call instead of keeping a context, so the answer reflects the
    // scene at that moment.
    OfCommandArgument get_return_value() override { return m_result(); }

private:
    std::function<bool()> m_exec;
    std::function<bool()> m_unexec;
    std::function<OfCommandArgument()> m_result;
};

// The undoable steps below keep full names instead of pointers and come through here when they
// run, since undo and redo can remove an item and make it anew. An empty name, such as a shared
// one that exec has not filled yet, counts as no item.
OfItem* item_named(OfObjectFactory& factory, const CoreString& full_name)
{
    return full_name.is_empty() ? nullptr : factory.item_exists(full_name);
}

// Undo for the steps that make something. An object is taken out by the context holding it, a
// context by its parent. The result is false when nothing has the name any more or when a context
// has no parent to remove it from.
bool remove_made(OfObjectFactory& factory, const CoreString& full_name)
{
    OfItem* item = item_named(factory, full_name);
    if (!item) return false;
    if (OfObject* object = item->to_object()) {
        if (OfContext* context = object->get_context()) context->remove_object(*object, true);
        return true;
    }
    OfContext* context = item->to_context();
    OfContext* parent = context ? context->get_parent() : nullptr;
    if (parent) parent->remove_context(*context);
    return parent != nullptr;
}

CoreString text_of(const RUzuzVec3<double>& v)
{
    CoreString text("(");
    text += v.x;
    text += ",";
    text += v.y;
    text += ",";
    text += v.z;
    text += ")";
    return text;
}

// Writes the three values into a three-double attribute the object has.
void write3(OfObject& object, const char* name, const RUzuzVec3<double>& value, void* data)
{
    OfAttr* attr = object.attribute_exists(name);
    // An attribute that is missing, of another type or too short is passed over without an error,
    // so an instance lacking one of them is still painted. The count check keeps index 2 in range.
    if (!attr || attr->get_type() != OfAttr::TYPE_DOUBLE || attr->get_value_count() < 3) return;
    attr->set_double(value.x, 0, data);
    attr->set_double(value.y, 1, data);
    attr->set_double(value.z, 2, data);
}

} // namespace

void AppBuiltinCommands::register_view_commands()
{
    for (const char* name : {s_set_items_nodal_properties, s_set_item_view_point, s_paint_instance})
        CommandRegistrar::register_command(name, &AppBuiltinCommands::take_staged, this, false);
    // The declared order of path, slot and position is the order in which make_at_position reads
    // args[0] to args[2], so change both together. The object passed here is what the static
    // makers cast user_data back to, so it has to be alive whenever a command is made.
    CommandRegistrar::register_command(s_create_context_at_position, &AppBuiltinCommands::make_context_at_position,
                                       OfCommandArgument::TYPE_STRING, "context_path", OfCommandArgument::TYPE_STRING,
                                       "position_slot", OfCommandArgument::TYPE_VEC2I, "position", this, true);
    CommandRegistrar::register_command(s_create_reference_at_position, &AppBuiltinCommands::make_reference_at_position,
                                       OfCommandArgument::TYPE_STRING, "context_path", OfCommandArgument::TYPE_STRING,
                                       "position_slot", OfCommandArgument::TYPE_VEC2I, "position", this, true);
}

bool AppBuiltinCommands::set_value(const CoreString& attr_name, const CoreString& value, void* data)
{
    CoreVector<CoreString> names;
    names.add(attr_name);
    return set_value(names, value, data);
}

// One attribute with several values: the name list has one element while the text list takes them
// all, and the list form decides how they are matched.
bool AppBuiltinCommands::set_value(const CoreString& attr_name, const CoreBasicArray<CoreString>& values, void* data)
{
    CoreVector<CoreString> names, texts;
    names.add(attr_name);
    texts.add_array(values);
    return set_value(names, texts, data);
}

// Unpacks the flat array into one index list per path and passes those to the list form. For two
// paths, {2, 0, 3, 1, 5} gives the lists {0, 3} and {5}, and the cursor ends at 5, the length of
// the array.
bool AppBuiltinCommands::remove_value(const CoreBasicArray<CoreString>& paths, const CoreBasicArray<unsigned int>& counted,
                                      void* data)
{
    // Per path a count n, then n value indices: the array is read whole before anything changes.
    CoreArray<CoreArray<unsigned int>> lists(paths.get_count());
    unsigned int at = 0;
    CoreString reason;
    for (unsigned int k = 0; k < paths.get_count() && reason.is_empty(); ++k) {
        // A path without indices still needs its count of 0, so running out of entries here is an
        // error and not an empty list.
        if (at >= counted.get_count()) {
            reason = "the index array has no count for path ";
            reason += k;
            break;
        }
        const unsigned int n = counted[at++];
        // The cursor is at most the array's length here, so the subtraction cannot wrap, whereas
        // at + n could for a huge count. With {4, 7} the count is 4 and one entry remains, so the
        // call is refused.
        if (n > counted.get_count() - at) {
            reason = "the index array holds fewer than the ";
            reason += n;
            reason += " indices of path ";
            reason += k;
            break;
        }
        lists[k] = CoreArray<unsigned int>(n);
        for (unsigned int i = 0; i < n; ++i) lists[k][i] = counted[at + i];
        at += n;
    }
    // Leftover entries mean that counts and paths do not line up. One path with {1, 0, 9} stops at
    // 2 of 3 entries and is refused for the one left over.
    if (reason.is_empty() && at != counted.get_count()) {
        reason = "the index array has ";
        reason += counted.get_count() - at;
        reason += " entries past its last path";
    }
    if (reason.is_empty()) return remove_value(paths, lists, data);
    // The refused call carries the numbers as they came in, counts included, because the lists may
    // be only partly filled.
    Call call;
    call.name = "RemoveValue";
    call.data = data;
    call.paths.add_array(paths);
    for (const unsigned int& v : counted) call.numbers.add(v);
    return refuse(std::move(call), reason);
}

bool AppBuiltinCommands::set_texture(const CoreString& attr_name, const CoreString& texture, void* data)
{
    CoreVector<CoreString> names;
    names.add(attr_name);
    return set_texture(names, texture, data);
}

// Sets one value per item, matched by index, as a single undoable step. An empty list, differing
// counts, an empty slot or one null item refuses the whole call, which is recorded either way.
bool AppBuiltinCommands::set_items_nodal_properties(const CoreVector<OfItem*>& items,
                                                    const CoreVector<unsigned int>& values, const CoreString& slot,
                                                    void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    bool valid = !items.is_empty() && items.get_count() == values.get_count() && !slot.is_empty();
    for (OfItem* item : items) valid = valid && item;
    bool done = false;
    if (valid) {
        // What undo needs for one item. The flag had separates an item with no position in the
        // slot from one that stood at 0,0,0: the first gets its position removed, the second gets
        // it set again.
        struct Entry {
            CoreString name;
            int value;
            bool had;
            RUzuzVec3<int> old;
        };
        std::vector<Entry> entries;
        // The old positions are all read before the step runs. An item listed twice therefore has
        // the same earlier position in both entries, and undo restores it whichever comes last.
        for (unsigned int i = 0; i < items.get_count(); ++i) {
            Entry e{items[i]->get_full_name(), static_cast<int>(values[i]), false, RUzuzVec3<int>(0, 0, 0)};
            e.had = items[i]->get_position(slot, e.old);
            entries.push_back(e);
        }
        done = run(
            s_set_items_nodal_properties, data,
            [&factory, entries, slot] {
                // An item that can no longer be found is skipped, and the step still reports
                // success.
                for (const Entry& e : entries)
                    if (OfItem* item = item_named(factory, e.name)) item->set_nodal_property(slot, e.value);
                return true;
            },
            [&factory, entries, slot] {
                for (const Entry& e : entries) {
                    OfItem* item = item_named(factory, e.name);
                    if (!item) continue;
                    if (e.had) item->set_position(slot, e.old);
                    else item->remove_position(slot);
                }
                return true;
            });
    }
    // Built for refused calls as well, hence the placeholder for a null item. Items a and b with
    // values 1 and 2 in slot s are recorded as "a b 1 2 s".
    CoreString arguments;
    for (unsigned int i = 0; i < items.get_count(); ++i) {
        if (i) arguments += " ";
        arguments += items[i] ? items[i]->get_full_name() : CoreString("<null>");
    }
    for (const unsigned int& value : values) {
        arguments += " ";
        arguments += value;
    }
    record(s_set_items_nodal_properties, arguments + " " + slot, data, done);
    return done;
}

bool AppBuiltinCommands::set_item_view_point(const CoreString& item_name, const RUzuzVec3<double>& translation,
                                             const RUzuzVec3<double>& rotation, const double& aim_distance,
                                             void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    OfItem* item = item_named(factory, item_name);
    OfObject* object = item ? item->to_object() : nullptr;
    const char* const parts[] = {"translate", "rotate", "aim_distance"};
    // Holds the attributes the object has, in the order of parts. The callback below tells them
    // apart by that index, so the order of parts must not change on its own.
    CoreVector<CoreString> attrs;
    for (const char* part : parts)
        if (object && object->attribute_exists(part)) attrs.add(item_name + "." + part);
    // The translation and rotation are what a view point is; the aim distance where the item has one.
    const bool valid = object && object->attribute_exists("translate") && object->attribute_exists("rotate");
    // Refusing here also guarantees that indices 0 and 1 are translate and rotate: with either one
    // missing, the later attributes would move up a place.
    if (!valid) {
        record(s_set_item_view_point, item_name, data, false);
        return false;
    }
    const RUzuzVec3<double> values[] = {translation, rotation};
    return change_attributes(s_set_item_view_point, attrs, data,
                             [values, aim_distance, data](OfAttr& attr, const unsigned int& k) {
                                 // Index 0 takes the translation and 1 the rotation; index 2
                                 // exists only when the object has an aim distance. The values are
                                 // captured by copy, so the callback does not depend on the
                                 // caller's variables.
                                 if (k < 2) {
                                     for (unsigned int i = 0; i < 3 && i < attr.get_value_count(); ++i)
                                         attr.set_double(i == 0 ? values[k].x : i == 1 ? values[k].y : values[k].z, i,
                                                         data);
                                 } else {
                                     attr.set_double(aim_distance, 0, data);
                                 }
                             });
}

// Adds an instance of the module's object to the context and places it, as one undoable step.
// Returns the new object, or null when the call was not allowed or the step failed.
OfObject* AppBuiltinCommands::paint_instance(const OfModule& item, OfContext& context,
                                             const RUzuzVec3<double>& position, const RUzuzVec3<double>& rotation,
                                             const RUzuzVec3<double>& scale, void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    OfObject* source = item.get_object();
    const bool valid = source && is_item_instantiate_allowed(*source, context);
    // Shared by the step and this method: exec writes the new object's name, undo removes by it,
    // and the lookup at the end returns the object through it. A redo overwrites it, since the new
    // instance need not get the same name.
    auto made = std::make_shared<CoreString>();
    bool done = false;
    if (valid) {
        const CoreString source_name = source->get_full_name(), target_name = context.get_full_name();
        done = run(
            s_paint_instance, data,
            [&factory, made, source_name, target_name, position, rotation, scale, data] {
                OfItem* from = item_named(factory, source_name);
                OfItem* to = item_named(factory, target_name);
                OfContext* destination = to ? to->to_context() : nullptr;
                // The source's own name is what is asked for; the name that counts afterwards is
                // read back from the object made.
                OfItem* instance = from && destination ? destination->add_instance(*from, from->get_name()) : nullptr;
                OfObject* object = instance ? instance->to_object() : nullptr;
                if (!object) return false;
                *made = object->get_full_name();
                write3(*object, "translate", position, data);
                write3(*object, "rotate", rotation, data);
                write3(*object, "scale", scale, data);
                return true;
            },
            [&factory, made] { return remove_made(factory, *made); });
    }
    record(s_paint_instance,
           (source ? source->get_full_name() : CoreString("<none>")) + " -> " + context.get_full_name() + " " +
               text_of(position) + " " + text_of(rotation) + " " + text_of(scale),
           data, done);
    OfItem* instance = done ? item_named(factory, *made) : nullptr;
    return instance ? instance->to_object() : nullptr;
}

OfCommand* AppBuiltinCommands::make_context_at_position(void* user_data, const CoreArray<OfCommandArgument>& args)
{
    return static_cast<AppBuiltinCommands*>(user_data)->make_at_position(s_create_context_at_position, false, args);
}

OfCommand* AppBuiltinCommands::make_reference_at_position(void* user_data, const CoreArray<OfCommandArgument>& args)
{
    return static_cast<AppBuiltinCommands*>(user_data)->make_at_position(s_create_reference_at_position, true, args);
}

// Checks and records the call, then returns a step that has yet to be run, or null when the call
// is not allowed. The flag reference chooses between a file reference and a plain context; the
// rest is the same for both commands.
OfCommand* AppBuiltinCommands::make_at_position(const char* command, const bool& reference,
                                                const CoreArray<OfCommandArgument>& args)
{
    // Missing arguments get defaults instead of being read out of range. A missing slot then
    // refuses the call because it is empty, while a missing position is accepted as 0,0.
    const CoreString path = args.get_count() > 0 ? static_cast<CoreString>(args[0]) : CoreString();
    const CoreString slot = args.get_count() > 1 ? static_cast<CoreString>(args[1]) : CoreString();
    const RUzuzVec2<int> position = args.get_count() > 2 ? static_cast<RUzuzVec2<int>>(args[2]) : RUzuzVec2<int>(0, 0);
    OfContext* parent = find_context(path);
    const bool allowed = parent && is_context_writable(*parent) && !slot.is_empty();
    CoreString arguments = path + " " + slot + " (";
    arguments += position[0];
    arguments += ",";
    arguments += position[1];
    arguments += ")";
    // Recorded when the step is made, so the flag says that the call was allowed and not how the
    // step ended.
    record(command, arguments, nullptr, allowed);
    if (!allowed) return nullptr;
    OfObjectFactory& factory = m_app.get_factory();
    const CoreString parent_name = parent->get_full_name();
    auto made = std::make_shared<CoreString>();
    return new ContextStep(
        [&factory, made, parent_name, slot, position, reference] {
            OfItem* at = item_named(factory, parent_name);
            OfContext* target = at ? at->to_context() : nullptr;
            OfContext* context = nullptr;
            if (target) {
                context = reference ? target->reference_file(CoreString(), OfImportOptions::VARIABLE_MODE_SKIP,
                                                             OfImportOptions::AOV_MODE_SKIP)
                                    : target->add_context("context", static_cast<const CoreClassInfo*>(nullptr));
            }
            if (!context) return false;
            // The position is set before the name is stored for undo and for the return value, and
            // both happen only once a context exists.
            context->set_position(slot, position);
            *made = context->get_full_name();
            return true;
        },
        [&factory, made] { return remove_made(factory, *made); },
        [&factory, made] {
            // After an undo the name finds nothing, so the returned argument holds a null context.
            OfItem* item = item_named(factory, *made);
            return OfCommandArgument(item ? item->to_context() : nullptr);
        });
}
