/*
 * Runs edits on items and attributes as commands that can be undone, and logs each request. An
 * operation checks its input, saves what the step and its undo need, mostly as full names, and
 * calls run, which stages a StepCommand in m_staged; the command manager then fetches it through
 * take_staged. The outcome goes to record afterwards, also when the checks failed and nothing ran.
 * m_staged and m_echo_args are shared slots that serve one call, so they are filled right before
 * it. File references are built from the command's own arguments instead, and set_value calls the
 * command that app_set_value registers.
 */
#include "qd_application/app_builtin_commands.h"

#include <algorithm>
#include <unordered_map>

#include "qd_application/app_object.h"
#include "qd_application/app_selection.h"
#include "qd_application/app_set_value.h"
#include "qd_base/core_shared_pointer.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_attr_state.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_nodal_position_manager.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_group.h"

// Kept out of s_names because this command takes no staged step: make_file_reference builds it
// from the arguments of the call.
const char* const AppBuiltinCommands::s_create_file_reference = "CreateFileReference";

namespace {

// The names the operations run under.
const char* const s_create_object = "CreateObject";
const char* const s_create_context = "CreateContext";
const char* const s_set_items_positions = "SetItemsPositions";
const char* const s_move_items_to = "MoveItemsTo";
const char* const s_copy_items_to = "CopyItemsTo";
const char* const s_create_instances_to = "CreateInstancesTo";
const char* const s_rename_item = "RenameItem";
const char* const s_make_local_context = "MakeLocalContext";
const char* const s_group_items = "GroupItems";
const char* const s_combine_items = "CombineItems";
const char* const s_delete_items = "DeleteItems";
const char* const s_trash_items = "TrashItems";
const char* const s_disable_items = "DisableItems";
const char* const s_enable_items = "EnableItems";
const char* const s_paste_items = "PasteItems";
const char* const s_localize_attrs = "LocalizeAttributes";
const char* const s_revert_attributes = "RevertAttributes";
const char* const s_set_expression = "SetExpression";
// The constructor registers take_staged under each of these names. A new operation that goes
// through run needs its name here, since run gives up and returns false when the manager has no
// caller for the name.
const char* const s_names[] = {s_create_object,  s_create_context,    s_set_items_positions,
                               s_move_items_to,  s_copy_items_to,     s_create_instances_to,
                               s_rename_item,    s_make_local_context, s_group_items,
                               s_combine_items,  s_delete_items,      s_trash_items,
                               s_localize_attrs, s_revert_attributes, s_set_expression,
                               s_disable_items,  s_enable_items,      s_paste_items};

// One step with its own undo; the result, when any, is read through a callback.
class StepCommand : public OfCommand {
public:
    // The callables live as long as the command, which can be undone well after the staging
    // function has returned. They must therefore own what they capture, by value or through a
    // shared pointer; the factory is captured by reference because it is the application's object
    // and not a local.
    StepCommand(std::function<bool()> exec, std::function<bool()> unexec, std::function<OfCommandArgument()> result)
        : m_exec(std::move(exec)), m_unexec(std::move(unexec)), m_result(std::move(result))
    {
    }
    bool do_exec() override { return m_exec(); }
    bool unexec() override { return m_unexec(); }
    // The result callback may be empty, as it is for the steps staged by run; the test is needed
    // because calling an empty std::function throws.
    OfCommandArgument get_return_value() override { return m_result ? m_result() : OfCommandArgument(); }

private:
    std::function<bool()> m_exec;
    std::function<bool()> m_unexec;
    std::function<OfCommandArgument()> m_result;
};

// Joins with single spaces and none at the ends: "a" and "b" give "a b", and an empty list gives
// an empty string.
CoreString join(const CoreBasicArray<CoreString>& names)
{
    CoreString text;
    for (unsigned int i = 0; i < names.get_count(); ++i) {
        if (i) text += " ";
        text += names[i];
    }
    return text;
}

// A null item is written as "<null>" instead of being followed, because the operations log their
// items even when a null among them made the call invalid.
CoreString full_names(const CoreVector<OfItem*>& items)
{
    CoreVector<CoreString> names;
    for (OfItem* item : items) names.add(item ? item->get_full_name() : CoreString("<null>"));
    return join(names);
}

// The names as the one argument a command is echoed with.
std::unique_ptr<CoreArray<OfCommandArgument>> echo_names(const CoreVector<CoreString>& names)
{
    // The array has one element that holds the whole list, matching commands registered with a
    // single string array argument. The cast to the base array selects the argument type that the
    // other array arguments here use.
    auto args = std::make_unique<CoreArray<OfCommandArgument>>(1);
    (*args)[0] = OfCommandArgument(static_cast<const CoreBasicArray<CoreString>&>(names));
    return args;
}

// True when the item is the context or the context lies inside it.
bool contains(const OfItem& item, const OfContext& context)
{
    // The walk starts at the context itself, so a context counts as containing itself. This is
    // what stops a move, copy or instance of a context into itself or into one of its descendants.
    for (const OfContext* at = &context; at; at = at->get_parent())
        if (at == &item) return true;
    return false;
}

OfItem* find_item(OfObjectFactory& factory, const CoreString& full_name)
{
    // An empty name gives null without asking the factory. Undo steps rely on this: a name that
    // was never filled in simply leads to a skipped item.
    return full_name.is_empty() ? nullptr : factory.item_exists(full_name);
}

// Removes an object or a context given by its full name; true when it was there.
bool remove_item(OfObjectFactory& factory, const CoreString& full_name)
{
    OfItem* item = find_item(factory, full_name);
    if (!item) return false;
    // The two conversions serve as the type test: the one that gives a non-null pointer decides
    // how the item is removed.
    if (OfObject* object = item->to_object()) {
        if (OfContext* context = object->get_context()) context->remove_object(*object, true);
        return true;
    }
    if (OfContext* context = item->to_context()) {
        if (OfContext* parent = context->get_parent()) parent->remove_context(*context);
        return true;
    }
    return false;
}

// Puts an item into a context; its full name there.
CoreString move_item(OfItem& item, OfContext& target)
{
    if (OfObject* object = item.to_object()) object->set_context(target);
    else if (OfContext* context = item.to_context()) context->set_parent(target);
    // Read after the move, because the full name follows the new context. Callers must keep this
    // name to find the item again; the one from before the move no longer leads to it.
    return item.get_full_name();
}

// The objects a removal of the item takes: the object, or every object of
// the context and its sub-contexts.
template <class Add> void for_each_object_taken(OfItem& item, Add&& add)
{
    // For a context only the objects inside are passed on, not the sub-contexts themselves, so
    // callers that need those must collect them separately.
    if (OfObject* object = item.to_object()) {
        add(object);
    } else if (const OfContext* context = item.to_context()) {
        CoreArray<OfObject*> inside;
        context->get_all_objects(inside, CoreBitFieldHelper(), false);
        for (OfObject* object : inside) add(object);
    }
}

}  // namespace

AppBuiltinCommands::AppBuiltinCommands(AppObject& app) : m_app(app)
{
    // The address of this object is handed over as user data and cast back in take_staged, so the
    // object must stay alive and in place for as long as these commands can be called.
    for (const char* name : s_names) CommandRegistrar::register_command(name, &AppBuiltinCommands::take_staged, this, false);
    // Those echoed with what they were asked to do, as the value commands are.
    CommandRegistrar::register_command(s_localize_attrs, &AppBuiltinCommands::take_staged,
                                       OfCommandArgument::TYPE_ARRAY_STRING, "attributes", OfCommandArgument::TYPE_BOOL,
                                       "local", this, false);
    CommandRegistrar::register_command(s_revert_attributes, &AppBuiltinCommands::take_staged,
                                       OfCommandArgument::TYPE_ARRAY_STRING, "attributes", this, false);
    CommandRegistrar::register_command(s_set_expression, &AppBuiltinCommands::take_staged,
                                       OfCommandArgument::TYPE_ARRAY_STRING, "attributes",
                                       OfCommandArgument::TYPE_ARRAY_STRING, "expressions", this, false);
    CommandRegistrar::register_command(s_rename_item, &AppBuiltinCommands::take_staged, OfCommandArgument::TYPE_STRING,
                                       "item", OfCommandArgument::TYPE_STRING, "name", this, false);
    for (const char* name : {s_delete_items, s_trash_items})
        CommandRegistrar::register_command(name, &AppBuiltinCommands::take_staged, OfCommandArgument::TYPE_ARRAY_STRING,
                                           "items", this, false);
    // Registered with its own factory function, so a caller that goes straight to the command
    // manager gets a complete step without anything being staged first.
    CommandRegistrar::register_command(s_create_file_reference, &AppBuiltinCommands::make_file_reference,
                                       OfCommandArgument::TYPE_STRING, "context_path",
                                       OfCommandArgument::TYPE_ARRAY_STRING, "files", this, true);
    register_attr_commands();
    app_set_value::register_command(app);
    register_view_commands();
}

AppBuiltinCommands::~AppBuiltinCommands() = default;

OfCommand* AppBuiltinCommands::take_staged(void* user_data, const CoreArray<OfCommandArgument>&)
{
    // Ownership passes to the command manager, and m_staged is left null. The slot is thus free
    // again before the step executes, and an operation started from within that step can stage its
    // own.
    return static_cast<AppBuiltinCommands*>(user_data)->m_staged.release();
}

bool AppBuiltinCommands::run(const CoreString& name, void* data, std::function<bool()> exec,
                             std::function<bool()> unexec)
{
    // The echo is this call's alone, whether it runs or not.
    const std::unique_ptr<CoreArray<OfCommandArgument>> args = std::move(m_echo_args);
    // With no caller registered under the name, nothing is staged and the lambdas are dropped; the
    // caller of run sees a plain false.
    OfCommandCaller* caller = m_app.get_command_manager().get_caller(name);
    if (!caller) return false;
    // Nested in another command, the caller keeps no command to hand back:
    // the outcome is read through the flag.
    auto ran = std::make_shared<bool>(false);
    // The flag is shared and not a local reference because the step keeps writing to it whenever
    // it executes, which can be after run has returned. It stays false if the manager never
    // executes the step.
    m_staged = std::make_unique<StepCommand>(
        [exec = std::move(exec), ran] { return *ran = exec(); }, std::move(unexec), nullptr);
    caller->call(data, args ? *args : CoreArray<OfCommandArgument>());
    // Drops the step if the manager did not fetch it, so that it cannot be handed out by a later
    // call under another name.
    m_staged.reset();
    return *ran;
}

// Builds the log entry for operations whose arguments are plain text; those that also keep paths
// and texts fill a Call themselves and use the other overload.
void AppBuiltinCommands::record(const CoreString& name, const CoreString& arguments, void* data, const bool& done)
{
    Call call;
    call.name = name;
    call.arguments = arguments;
    call.data = data;
    call.done = done;
    record(std::move(call));
}

void AppBuiltinCommands::record(Call call)
{
    // The batch names describe the moment of the call, so they are read here and not when the log
    // is looked at. This happens before the lock is taken, which keeps the lock to the append
    // alone.
    call.batches = m_app.get_command_manager().get_batch_names();
    const std::lock_guard<std::mutex> guard(m_calls_lock);
    m_calls.push_back(std::move(call));
}

std::vector<AppBuiltinCommands::Call> AppBuiltinCommands::get_calls() const
{
    // The log is copied while the lock is held, so the caller can walk its copy while other calls
    // are being recorded.
    const std::lock_guard<std::mutex> guard(m_calls_lock);
    return m_calls;
}

void AppBuiltinCommands::clear_calls()
{
    const std::lock_guard<std::mutex> guard(m_calls_lock);
    m_calls.clear();
}

OfContext* AppBuiltinCommands::find_context(const CoreString& full_name) const
{
    // An empty name stands for the working context. Otherwise the result is null both for a name
    // that is not found and for one that belongs to an item that is not a context.
    if (full_name.is_empty()) return &m_app.get_working_context();
    OfItem* item = m_app.get_factory().item_exists(full_name);
    return item ? item->to_context() : nullptr;
}

// ---- Creation ---------------------------------------------------------------------------------

OfObject* AppBuiltinCommands::create_object(const CoreString& name, const CoreString& class_name,
                                            const CoreString& selection_slot, const CoreString& context_full_name,
                                            void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    OfContext* context = find_context(context_full_name);
    bool done = false;
    auto made = std::make_shared<CoreString>();  // the object's full name once made
    // The class is looked up beforehand too, so an unknown class name fails here and no command is
    // issued for it.
    if (context && is_context_writable(*context) && !name.is_empty() && factory.get_classes().get(class_name)) {
        // The name is resolved now, since an empty argument means the working context of this
        // moment. A redo then goes to the same context even if the working context has changed in
        // between.
        const CoreString context_name = context->get_full_name();
        AppObject& app = m_app;
        done = run(
            s_create_object, data,
            [&app, &factory, made, name, class_name, selection_slot, context_name] {
                // The context is found again by name and not through a captured pointer, because
                // undoing and redoing other commands can remove it and build it anew under the
                // same name.
                OfItem* at = factory.item_exists(context_name);
                OfContext* target = at ? at->to_context() : nullptr;
                OfObject* object = target ? target->add_object(name, class_name, 0, 0) : nullptr;
                if (!object) return false;
                *made = object->get_full_name();
                // The new object is put into the named slot of the global selection group. An
                // empty name and the local slot label both leave the selection as it is.
                if (!selection_slot.is_empty() && selection_slot != AppSelection::get_local_slot_label()) {
                    CoreVector<OfItem*> items;
                    items.add(object);
                    app.get_selection().set_selection(AppSelection::get_global_group_label(), selection_slot, items);
                }
                return true;
            },
            [&factory, made] { return remove_item(factory, *made); });
    }
    // Reached on failure as well, so the log shows refused requests with their original arguments
    // and a false outcome.
    record(s_create_object, name + " " + class_name + " " + selection_slot + " " + context_full_name, data, done);
    // The object comes back through the name that the step stored. That name is read from the
    // object itself, so it holds even if the object did not get exactly the requested name.
    OfItem* object = done ? factory.item_exists(*made) : nullptr;
    return object ? object->to_object() : nullptr;
}

OfContext* AppBuiltinCommands::create_context(const CoreString& name, const CoreString& selection_slot,
                                              const CoreString& context_full_name, void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    OfContext* parent = find_context(context_full_name);
    bool done = false;
    auto made = std::make_shared<CoreString>();
    // The same pattern as create_object, but without a class check, since a context is added here
    // without a class.
    if (parent && is_context_writable(*parent) && !name.is_empty()) {
        const CoreString parent_name = parent->get_full_name();
        AppObject& app = m_app;
        done = run(
            s_create_context, data,
            [&app, &factory, made, name, selection_slot, parent_name] {
                OfItem* at = factory.item_exists(parent_name);
                OfContext* target = at ? at->to_context() : nullptr;
                // The cast gives the null pointer a type, so that overload resolution settles on
                // the form of add_context that takes a class info.
                OfContext* context = target ? target->add_context(name, static_cast<const CoreClassInfo*>(nullptr)) : nullptr;
                if (!context) return false;
                *made = context->get_full_name();
                if (!selection_slot.is_empty() && selection_slot != AppSelection::get_local_slot_label()) {
                    CoreVector<OfItem*> items;
                    items.add(context);
                    app.get_selection().set_selection(AppSelection::get_global_group_label(), selection_slot, items);
                }
                return true;
            },
            [&factory, made] { return remove_item(factory, *made); });
    }
    record(s_create_context, name + " " + selection_slot + " " + context_full_name, data, done);
    OfItem* context = done ? factory.item_exists(*made) : nullptr;
    return context ? context->to_context() : nullptr;
}

// Works as a command factory: the manager calls it with the arguments, and it returns a new step
// or null to refuse. Missing arguments become empty values, so a short argument list reads nothing
// past its end.
OfCommand* AppBuiltinCommands::make_file_reference(void* user_data, const CoreArray<OfCommandArgument>& args)
{
    AppBuiltinCommands& self = *static_cast<AppBuiltinCommands*>(user_data);
    const CoreString path = args.get_count() > 0 ? static_cast<CoreString>(args[0]) : CoreString();
    const CoreArray<CoreString> files =
        args.get_count() > 1 ? static_cast<CoreArray<CoreString>>(args[1]) : CoreArray<CoreString>();
    CoreVector<CoreString> listed;
    for (const CoreString& file : files) listed.add(file);
    OfContext* parent = self.find_context(path);
    const bool allowed = parent && is_context_writable(*parent);
    // Logged before the step exists, so the recorded outcome tells whether the context accepts new
    // content, not how the later execution ended.
    self.record(s_create_file_reference, path + " [" + join(listed) + "]", nullptr, allowed);
    if (!allowed) return nullptr;
    OfObjectFactory& factory = self.m_app.get_factory();
    const CoreString parent_name = parent->get_full_name();
    const CoreString file = listed.is_empty() ? CoreString() : listed[0];
    auto made = std::make_shared<CoreString>();
    // The caller takes over this step, just as it does with a staged one. Unlike the steps from
    // run it has a result callback, because the new context is this command's return value.
    return new StepCommand(
        [&factory, made, parent_name, file] {
            OfItem* at = factory.item_exists(parent_name);
            OfContext* target = at ? at->to_context() : nullptr;
            OfContext* context = target ? target->reference_file(file, OfImportOptions::VARIABLE_MODE_SKIP,
                                                                 OfImportOptions::AOV_MODE_SKIP)
                                        : nullptr;
            if (!context) return false;
            *made = context->get_full_name();
            return true;
        },
        [&factory, made] { return remove_item(factory, *made); },
        [&factory, made] {
            // Looked up when the result is asked for, so after an undo the command returns a null
            // context instead of a pointer to one that has been removed.
            OfItem* item = factory.item_exists(*made);
            return OfCommandArgument(item ? item->to_context() : nullptr);
        });
}

// ---- Positions, moves, copies, instances ----------------------------------------------------------

bool AppBuiltinCommands::set_items_positions(const CoreVector<OfItem*>& items, const CoreVector<RUzuzVec2<int>>& positions,
                                             const CoreString& position_slot, void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    bool done = false;
    // Items and positions are matched by place, so the counts must agree. One null item makes the
    // whole call invalid, and then no item is moved at all.
    bool valid = !items.is_empty() && items.get_count() == positions.get_count();
    for (OfItem* item : items) valid = valid && item;
    if (valid) {
        struct Placed {
            CoreString name;
            RUzuzVec2<int> position;
            bool had;
            RUzuzVec2<int> old;
        };
        std::vector<Placed> placed;
        for (unsigned int i = 0; i < items.get_count(); ++i) {
            Placed p{items[i]->get_full_name(), positions[i], false, RUzuzVec2<int>(0, 0)};
            // The old places are all read before the first is set, so an item listed twice goes
            // back to where it really started. The flag separates an item that had no place in
            // this slot from one placed at (0, 0).
            p.had = items[i]->get_position(position_slot, p.old);
            placed.push_back(p);
        }
        done = run(
            s_set_items_positions, data,
            [&factory, placed, position_slot] {
                for (const Placed& p : placed)
                    if (OfItem* item = find_item(factory, p.name)) {
                        item->set_position(position_slot, p.position);
                        // A referenced item's place is saved by its reference.
                        OfOverridesContextEngine::keep_content_position(*item);
                    }
                return true;
            },
            [&factory, placed, position_slot] {
                for (const Placed& p : placed) {
                    OfItem* item = find_item(factory, p.name);
                    if (!item) continue;
                    // An item that had no place in the slot before must lose it again; setting a
                    // default place would leave the undo incomplete.
                    if (p.had) item->set_position(position_slot, p.old);
                    else item->remove_position(position_slot);
                }
                return true;
            });
    }
    CoreString positions_text;
    for (const RUzuzVec2<int>& p : positions) {
        positions_text += " (";
        positions_text += p[0];
        positions_text += ",";
        positions_text += p[1];
        positions_text += ")";
    }
    // Positions follow the names in the same order: two items at (10, 20) and (30, 40) are logged
    // as their names, then " (10,20) (30,40)", then the slot.
    record(s_set_items_positions, full_names(items) + positions_text + " " + position_slot, data, done);
    return done;
}

bool AppBuiltinCommands::move_items_to(const CoreVector<OfItem*>& items, OfItem& target, void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    OfContext* context = target.to_context();
    bool valid = context && !items.is_empty();
    // The context must accept each of the items. A single refusal cancels the whole move, so a
    // selection is never split between two contexts by the checks.
    for (OfItem* item : items) valid = valid && item && is_item_move_allowed(*item, *context);
    bool done = false;
    if (valid) {
        struct Moved {
            CoreString before;   // the full name before the move
            CoreString origin;   // the context it came from
            unsigned int index;  // its place there
            CoreString after;    // the full name after the move
        };
        // Shared by both lambdas because the step writes the new names into it and the undo reads
        // them from there.
        auto moved = std::make_shared<std::vector<Moved>>();
        for (OfItem* item : items) {
            const OfItem* parent = item->get_parent_item();
            const OfContext* origin = parent ? parent->to_context() : nullptr;
            // The place is taken before anything moves, since each departure shifts the items
            // behind it. An item whose parent is not a context gets an empty origin, and the undo
            // leaves it alone.
            moved->push_back(Moved{item->get_full_name(), origin ? origin->get_full_name() : CoreString(),
                                   origin ? origin->find_item_index(*item) : 0u, CoreString()});
        }
        // Put back in rising places, each item goes back where it was.
        std::stable_sort(moved->begin(), moved->end(),
                         [](const Moved& x, const Moved& y) { return x.index < y.index; });
        const CoreString target_name = context->get_full_name();
        done = run(
            s_move_items_to, data,
            [&factory, moved, target_name] {
                OfItem* to = find_item(factory, target_name);
                OfContext* destination = to ? to->to_context() : nullptr;
                if (!destination) return false;
                // An item can be gone from its old name by now, for instance when its parent was
                // moved just before it. It is then skipped, and its empty new name makes the undo
                // pass over it too.
                for (Moved& m : *moved)
                    if (OfItem* item = find_item(factory, m.before)) m.after = move_item(*item, *destination);
                return true;
            },
            [&factory, moved] {
                for (const Moved& m : *moved) {
                    OfItem* item = find_item(factory, m.after);
                    OfItem* from = find_item(factory, m.origin);
                    OfContext* origin = from ? from->to_context() : nullptr;
                    if (!item || !origin) continue;
                    move_item(*item, *origin);
                    // The place after the return is asked for instead of assumed, so this works
                    // wherever set_context or set_parent inserts the item.
                    const unsigned int now = origin->find_item_index(*item);
                    if (now != m.index) origin->move_item_index(now, m.index);
                }
                return true;
            });
    }
    record(s_move_items_to, full_names(items) + " -> " + target.get_full_name(), data, done);
    return done;
}

bool AppBuiltinCommands::copy_items_to(const CoreVector<OfItem*>& items, OfItem& target, void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    OfContext* context = target.to_context();
    bool valid = context && !items.is_empty();
    for (OfItem* item : items) valid = valid && item && is_item_copy_to_allowed(*item, *context, false);
    CoreString text;
    if (valid) {
        CoreVector<CoreString> paths;
        for (OfItem* item : items) paths.add(item->get_full_name());
        // The copy text is made once, before the command runs. A redo pastes the same content
        // again even if the source items have since been changed or removed.
        valid = factory.get_copy_buffer(text, paths, nullptr, false);
    }
    bool done = false;
    if (valid) {
        auto pasted = std::make_shared<std::vector<CoreString>>();
        const CoreString target_name = context->get_full_name();
        done = run(
            s_copy_items_to, data,
            [&factory, pasted, target_name, text] {
                OfItem* to = find_item(factory, target_name);
                OfContext* destination = to ? to->to_context() : nullptr;
                CoreVector<OfItem*> made;
                if (!destination || !factory.paste_copy_buffer(text, *destination, made)) return false;
                // Cleared because a redo runs this lambda again; the names of the earlier paste
                // must not stay in the list that the undo removes.
                pasted->clear();
                for (OfItem* item : made) pasted->push_back(item->get_full_name());
                return true;
            },
            [&factory, pasted] {
                // Goes from the last item to the first, the reverse of creation. The counter is
                // unsigned, so it is tested before it is lowered: with two names the body sees 1
                // and then 0, and with none it does not run.
                for (size_t i = pasted->size(); i-- > 0;) remove_item(factory, (*pasted)[i]);
                return true;
            });
    }
    record(s_copy_items_to, full_names(items) + " -> " + target.get_full_name(), data, done);
    return done;
}

// Takes ready-made copy text instead of items. The target must be named: find_item gives null for
// an empty name, so the working context is no fallback here as it is in find_context.
bool AppBuiltinCommands::paste_items(const CoreString& text, const CoreString& context_full_name, void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    const OfItem* target = find_item(factory, context_full_name);
    const OfContext* context = target ? target->to_context() : nullptr;
    bool done = false;
    // The project root carries the remote mark, but its content is the
    // project's own: it takes pasted items as any local context does.
    if (context && !text.is_empty() && !context->is_private() && context->is_editable(0xffff) &&
        !context->is_content_locked() && (!context->is_remote() || context->is_root())) {
        auto pasted = std::make_shared<std::vector<CoreString>>();
        done = run(
            s_paste_items, data,
            [&factory, pasted, context_full_name, text] {
                OfItem* to = find_item(factory, context_full_name);
                OfContext* destination = to ? to->to_context() : nullptr;
                CoreVector<OfItem*> made;
                // Text that pastes without error but yields no items counts as a failure, so an
                // undo step that would have nothing to remove is not reported as done.
                if (!destination || !factory.paste_copy_buffer(text, *destination, made) || made.is_empty())
                    return false;
                pasted->clear();
                for (OfItem* item : made) pasted->push_back(item->get_full_name());
                return true;
            },
            [&factory, pasted] {
                for (size_t i = pasted->size(); i-- > 0;) remove_item(factory, (*pasted)[i]);
                return true;
            });
    }
    // Only the target is logged, not the pasted text.
    record(s_paste_items, context_full_name, data, done);
    return done;
}

bool AppBuiltinCommands::create_instances_to(const CoreVector<OfItem*>& items, OfItem& target, void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    OfContext* context = target.to_context();
    bool valid = context && !items.is_empty();
    // Allowed for all the items or for none, as with moves and copies.
    for (OfItem* item : items) valid = valid && item && is_item_instantiate_allowed(*item, *context);
    bool done = false;
    if (valid) {
        std::vector<CoreString> sources;
        for (OfItem* item : items) sources.push_back(item->get_full_name());
        auto made = std::make_shared<std::vector<CoreString>>();
        const CoreString target_name = context->get_full_name();
        done = run(
            s_create_instances_to, data,
            [&factory, made, sources, target_name] {
                OfItem* to = find_item(factory, target_name);
                OfContext* destination = to ? to->to_context() : nullptr;
                if (!destination) return false;
                made->clear();
                for (const CoreString& name : sources) {
                    OfItem* source = find_item(factory, name);
                    // The instance asks for the short name of its source. The full name is read
                    // from the instance afterwards, so the undo finds it even if that name had to
                    // differ.
                    OfItem* instance = source ? destination->add_instance(*source, source->get_name()) : nullptr;
                    if (instance) made->push_back(instance->get_full_name());
                }
                // Sources that are gone or cannot be instanced are passed over; the step succeeds
                // if at least one instance was made, and the undo removes just those.
                return !made->empty();
            },
            [&factory, made] {
                for (size_t i = made->size(); i-- > 0;) remove_item(factory, (*made)[i]);
                return true;
            });
    }
    record(s_create_instances_to, full_names(items) + " -> " + target.get_full_name(), data, done);
    return done;
}

// ---- Names and engines -------------------------------------------------------------------------

bool AppBuiltinCommands::rename_item(const CoreString& full_name, const CoreString& new_name, void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    OfItem* item = find_item(factory, full_name);
    bool done = false;
    // A rename to the current name is refused here, which keeps a step without effect out of the
    // undo history.
    if (item && !new_name.is_empty() && item->get_can_rename() && new_name != item->get_name()) {
        // The first name finds the item for the step and the second finds it for the undo. The
        // second is filled in only after a rename has worked, because the full name changes with
        // it.
        auto names = std::make_shared<std::pair<CoreString, CoreString>>(full_name, CoreString());
        const CoreString old_name = item->get_name();
        // A rename may move the item to the end of its context: undo puts it back.
        const OfItem* parent = item->get_parent_item();
        const OfContext* holder = parent ? parent->to_context() : nullptr;
        const unsigned int index = holder ? holder->find_item_index(*item) : 0u;
        // The two values follow the order of the signature registered for this command, item and
        // then name. They are set after the checks, right before run takes them, so a refused
        // rename leaves nothing behind.
        m_echo_args = std::make_unique<CoreArray<OfCommandArgument>>(2);
        (*m_echo_args)[0] = OfCommandArgument(full_name);
        (*m_echo_args)[1] = OfCommandArgument(new_name);
        done = run(
            s_rename_item, data,
            [&factory, names, new_name] {
                OfItem* at = find_item(factory, names->first);
                if (!at || !at->rename(new_name)) return false;
                names->second = at->get_full_name();
                return true;
            },
            [&factory, names, old_name, index] {
                OfItem* at = find_item(factory, names->second);
                if (!at || !at->rename(old_name)) return false;
                OfItem* parent = at->get_parent_item();
                // The context is taken from the item as it is now, not captured earlier, since it
                // may have been rebuilt since the rename. The saved place is only applied when the
                // item is not already there.
                if (OfContext* holder = parent ? parent->to_context() : nullptr) {
                    const unsigned int now = holder->find_item_index(*at);
                    if (now != index) holder->move_item_index(now, index);
                }
                return true;
            });
    }
    record(s_rename_item, full_name + " " + new_name, data, done);
    return done;
}

bool AppBuiltinCommands::make_local_context(const CoreVector<CoreString>& item_paths, void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    struct Local {
        CoreString name;
        std::shared_ptr<ParserGroup> settings;  // the reference's, for the undo
    };
    auto locals = std::make_shared<std::vector<Local>>();
    for (const CoreString& path : item_paths) {
        OfItem* item = find_item(factory, path);
        OfContext* context = item ? item->to_context() : nullptr;
        // Only local contexts that are file references themselves qualify; instances and contexts
        // that are remote are left out. Paths that do not qualify are skipped without failing the
        // others.
        if (context && !context->is_instance() && context->get_engine().is_file_reference_engine() &&
            !context->is_remote())
            locals->push_back(Local{path, std::shared_ptr<ParserGroup>(context->get_engine().get_settings())});
    }
    bool done = false;
    // With nothing to convert no command is issued, and the call is logged as not done.
    if (!locals->empty()) {
        done = run(
            s_make_local_context, data,
            [&factory, locals] {
                for (const Local& l : *locals) {
                    OfItem* item = find_item(factory, l.name);
                    if (OfContext* context = item ? item->to_context() : nullptr)
                        context->set_engine(OfProjectContextEngine::class_info(), nullptr);
                }
                return true;
            },
            [&factory, locals] {
                for (const Local& l : *locals) {
                    OfItem* item = find_item(factory, l.name);
                    if (OfContext* context = item ? item->to_context() : nullptr)
                        context->set_engine(OfFileReferenceContextEngine::class_info(), l.settings.get());
                }
                return true;
            });
    }
    record(s_make_local_context, join(item_paths), data, done);
    return done;
}

// ---- Groups and combiners ------------------------------------------------------------------------

OfObject* AppBuiltinCommands::make_object_for(const char* command, const char* class_name,
                                              const CoreVector<CoreString>& names, const CoreString& target_full_name,
                                              void* data)
{
    OfObjectFactory& factory = m_app.get_factory();
    OfContext* context = find_context(target_full_name);
    bool valid = context && is_context_writable(*context) && !names.is_empty() && factory.get_classes().get(class_name);
    for (const CoreString& name : names) valid = valid && find_item(factory, name);
    bool done = false;
    auto made = std::make_shared<CoreString>();
    if (valid) {
        const CoreString context_name = context->get_full_name();
        const CoreString cls = class_name;
        // The object is named after its class in lower case: "Group" asks for "group" and
        // "SceneObjectCombiner" for "sceneobjectcombiner". What it is really called is read back
        // from the object for the undo.
        CoreString object_name = cls;
        object_name.lower_case();
        done = run(
            command, data,
            [&factory, made, context_name, cls, object_name] {
                OfItem* at = find_item(factory, context_name);
                OfContext* target = at ? at->to_context() : nullptr;
                OfObject* object = target ? target->add_object(object_name, cls, 0, 0) : nullptr;
                if (!object) return false;
                *made = object->get_full_name();
                return true;
            },
            [&factory, made] { return remove_item(factory, *made); });
    }
    record(command, join(names) + " -> " + target_full_name, data, done);
    OfItem* object = done ? find_item(factory, *made) : nullptr;
    return object ? object->to_object() : nullptr;
}

OfObject* AppBuiltinCommands::group_items(const CoreVector<CoreString>& names, const CoreString& target_full_name,
                                          void* data)
{
    return make_object_for(s_group_items, "Group", names, target_full_name, data);
}

OfObject* AppBuiltinCommands::combine_items(const CoreVector<CoreString>& names, const CoreString& target_full_name,
                                            void* data)
{
    return make_object_for(s_combine_items, "SceneObjectCombiner", names, target_full_name, data);
}

CoreString AppBuiltinCommands::get_combine_items_pivot_name(const CombineItemsPivot& pivot)
{
    switch (pivot) {
    case COMBINE_ITEMS_PIVOT_ORIGIN: return "Origin";
    case COMBINE_ITEMS_PIVOT_FIRST_ITEM: return "First Item";
    case COMBINE_ITEMS_PIVOT_LAST_ITEM: return "Last Item";
    case COMBINE_ITEMS_PIVOT_BOUNDING_BOX_CENTER: return "Bounding Box Center";
    case COMBINE_ITEMS_PIVOT_BOUNDING_BOX_BOTTOM: return "Bounding Box Bottom";
    // Covers values outside the enumeration, which a cast from a number can produce, so the
    // function returns a string in those cases too.
    default: return "Unknown";
    }
}

// ---- Predicates --------------------------------------------------------------------------------------

bool AppBuiltinCommands::is_context_writable(const OfContext& context)
{
    // The common condition for putting something into a context. It does not look at the remote
    // mark, which paste_items tests for itself.
    return context.is_editable(0xffff) && !context.is_content_locked() && !context.is_private();
}

bool AppBuiltinCommands::is_item_move_allowed(const OfItem& item, const OfContext& context)
{
    if (!is_context_writable(context) || !item.is_cap_move()) return false;
    const OfItem* parent = item.get_parent_item();
    // An item without a parent cannot be moved, and a move into the context that already holds it
    // is refused as having no effect.
    if (!parent || parent == &context) return false;
    // A move also takes something away, so the context that the item leaves must not be locked
    // either. Copies and instances have no such test, as their source stays where it is.
    if (const OfContext* from = parent->to_context(); from && from->is_content_locked()) return false;
    return !contains(item, context);
}

bool AppBuiltinCommands::is_item_copy_to_allowed(const OfItem& item, const OfContext& context, const bool&)
{
    return is_context_writable(context) && item.get_can_copy() && !contains(item, context);
}

bool AppBuiltinCommands::is_item_instantiate_allowed(const OfItem& item, const OfContext& context)
{
    return is_context_writable(context) && item.get_can_instantiate() && !contains(item, context);
}

// ---- On full names ------------------------------------------------------------------------------

bool AppBuiltinCommands::remove_named(const char* command, const CoreVector<CoreString>& full_names, void* data)
{
    // The work has three stages: group the items by context together with the instances that go
    // with them, save what the removal would lose, and remove. The undo runs the reverse: paste,
    // then references, then places, then dates.
    OfObjectFactory& factory = m_app.get_factory();
    // By context: the copies that undo pastes back.
    struct Held {
        CoreString context;
        CoreVector<CoreString> names;
        std::vector<unsigned int> places;  // in the context, for the undo
        CoreString copy;
    };
    auto held = std::make_shared<std::vector<Held>>();
    const auto hold = [](std::vector<Held>& into_list, OfItem& item) {
        const OfItem* parent = item.get_parent_item();
        if (!parent || !parent->to_context()) return false;
        const CoreString context = parent->get_full_name();
        // This points into the vector and is valid only until the next push_back. It is therefore
        // set again from back() whenever a group is added.
        Held* into = nullptr;
        for (Held& h : into_list)
            if (h.context == context) into = &h;
        if (!into) {
            into_list.push_back(Held{context, CoreVector<CoreString>(), {}, CoreString()});
            into = &into_list.back();
        }
        // A name given twice is stored once, so it is copied and put back once. Names and places
        // are parallel arrays and must grow together.
        if (!into->names.exists(item.get_full_name())) {
            into->names.add(item.get_full_name());
            into->places.push_back(parent->to_context()->find_item_index(item));
        }
        return true;
    };
    std::vector<OfObject*> taken;  // the objects the removal takes, instances included
    for (const CoreString& name : full_names) {
        OfItem* item = find_item(factory, name);
        // Items that are missing, may not be deleted or have no context as parent are left out one
        // by one; the rest of the request goes on.
        if (!item || !item->get_can_delete() || !hold(*held, *item)) continue;
        for_each_object_taken(*item, [&taken](OfObject* object) { taken.push_back(object); });
    }
    // The removal takes the instances of what it removes, wherever they
    // are: they are held too, and pasted back after their sources.
    std::vector<Held> instances;
    // Walks by index because the vector grows during the loop, which would invalidate iterators.
    // This also reaches instances of instances: if a has the instance b and b has c, the first
    // round adds b and the second adds c.
    for (size_t i = 0; i < taken.size(); ++i)
        for (OfObject* instance : taken[i]->get_instances()) {
            if (std::find(taken.begin(), taken.end(), instance) != taken.end()) continue;
            taken.push_back(instance);
            hold(instances, *instance);
        }
    // Put at the end so that the undo, which pastes the groups in order, has the sources back
    // before their instances are read.
    for (Held& h : instances) held->push_back(std::move(h));
    // References and textures of the objects left that the removal empties
    // or moves, given back by undo.
    struct Reference {
        CoreString owner, attr;
        CoreVector<CoreString> values;
        bool texture = false;  // values holds the texture's name
    };
    auto references = std::make_shared<std::vector<Reference>>();
    // What the copy text does not carry, given back by undo: the dates of
    // the items taken and of the owners of those references, and the node
    // places of the items (a referenced file's objects are read again
    // without theirs).
    struct Kept {
        CoreString name;
        uint64_t created = 0, modified = 0;
        std::vector<std::pair<CoreString, RUzuzVec3<int>>> positions;
        // A context's place among the items of a context taken with it: the
        // copy writes a context's objects before its sub-contexts.
        int place = -1;
    };
    auto kept = std::make_shared<std::vector<Kept>>();
    // Put back in rising places, each item goes back where it was.
    for (Held& h : *held) {
        // Sorts a list of indices so that names and places can be reordered alike. Names d and b
        // at places 3 and 1 give the order 1, 0, and so b and d at places 1 and 3.
        std::vector<unsigned int> order(h.places.size());
        for (unsigned int i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&h](unsigned int x, unsigned int y) { return h.places[x] < h.places[y]; });
        CoreVector<CoreString> names;
        std::vector<unsigned int> places;
        for (unsigned int i : order) {
            names.add(h.names[i]);
            places.push_back(h.places[i]);
        }
        h.names = names;
        h.places = places;
    }
    bool done = false;
    if (!held->empty()) {
        done = run(
            command, data,
            [&factory, held, references, kept] {
                CoreVector<OfItem*> doomed;
                // Parallel to doomed: entry i is the index in held of the group whose copy text
                // brings back item i.
                std::vector<unsigned int> doomed_group;  // the held copy each item goes back with
                for (unsigned int g = 0; g < held->size(); ++g) {
                    Held& h = (*held)[g];
                    // The copies are made anew on each execution, so a redo saves the items as
                    // they are at that time and not as they were at the first run.
                    h.copy.clear();
                    CoreVector<CoreString> present;
                    for (const CoreString& name : h.names)
                        if (OfItem* item = find_item(factory, name)) {
                            present.add(name);
                            doomed.add(item);
                            doomed_group.push_back(g);
                        }
                    // All copy texts are made before anything is removed. If one fails, the step
                    // can still stop here with the items untouched.
                    if (!present.is_empty() && !factory.get_copy_buffer(h.copy, present, nullptr, false)) return false;
                }
                if (doomed.is_empty()) return false;
                // Filled again below; a redo must not leave entries from the earlier run in front.
                references->clear();
                kept->clear();
                CoreSet<const OfItem*> dated;
                const auto keep = [&kept, &dated](const OfItem& item, const bool& with_positions) {
                    // The first visit wins, so an item reached both directly and through its
                    // context has one entry. The return value tells whether an entry was added by
                    // this very call.
                    if (!dated.add(&item)) return false;
                    Kept k{item.get_full_name(), item.get_creation_date(), item.get_modified_date(), {}};
                    if (with_positions) {
                        const auto& positions = item.get_nodal_properties();
                        for (auto it = positions.begin(); it != positions.end(); ++it)
                            k.positions.emplace_back(it.get_key(), it.get_value());
                    }
                    kept->push_back(std::move(k));
                    return true;
                };
                for (OfItem* item : doomed) {
                    keep(*item, true);
                    if (const OfContext* context = item->to_context()) {
                        CoreVector<OfItem*> inside;
                        context->get_all_items(inside, CoreBitFieldHelper());
                        // Depth first: the items of each context come in its order.
                        std::unordered_map<const OfItem*, int> count;
                        for (OfItem* in : inside) {
                            // Counted per parent, and for objects as well as contexts. With the
                            // items x, sub, y, where sub is a context, sub gets place 1; if the
                            // paste brings back x, y, sub, the undo moves it from 2 to 1.
                            const int place = count[in->get_parent_item()]++;
                            // The order of the test matters: back() is this item only if keep has
                            // just added it. Objects keep the place -1, which the undo reads as
                            // nothing to move.
                            if (keep(*in, true) && in->to_context()) kept->back().place = place;
                        }
                    }
                }
                CoreSet<OfObject*> going;
                // A reference between objects that go back with one copy is
                // given back by its paste; one between two copies, or from an
                // object that stays, is given back after every paste.
                std::unordered_map<const OfObject*, unsigned int> group_of;
                // The objects embedded in those going go with them, and come
                // back with their owner's copy.
                const auto add_going = [&](OfObject* object, const unsigned int& group, const auto& self) -> void {
                    if (!going.add(object)) return;
                    group_of.emplace(object, group);
                    for (unsigned int e = 0; e < object->get_embedded_object_count(); ++e)
                        if (OfObject* embedded = object->get_embedded_object(e)) self(embedded, group, self);
                };
                for (unsigned int i = 0; i < doomed.get_count(); ++i)
                    for_each_object_taken(*doomed[i],
                                          [&](OfObject* object) { add_going(object, doomed_group[i], add_going); });
                // What points at the objects going, from their dependency records.
                CoreSet<const OfAttr*> seen;
                for (OfObject* target : going) {
                    for (void* link = target->get_first_dependency(); link; link = target->get_next_dependency(link)) {
                        const OfObject::Dependency& dep =
                            static_cast<CoreList<OfObject::Dependency>::Node*>(link)->get_item();
                        const OfAttr* attr = dep.attr;
                        OfObject* owner = attr ? attr->get_parent_object() : nullptr;
                        // An attribute can point at several of the objects going but is saved
                        // once, with all its values, so later links from it are skipped.
                        if (!owner || seen.contains(attr)) continue;
                        if (going.contains(owner)) {
                            const auto from = group_of.find(owner), to = group_of.find(target);
                            // The attribute is not marked as seen here. If it also points into
                            // another group, the link from that target still gets it saved.
                            if (from == group_of.end() || to == group_of.end() || from->second == to->second) continue;
                        }
                        Reference reference{owner->get_full_name(), attr->get_name(), CoreVector<CoreString>()};
                        if (dep.kind == OfObject::DEPENDENCY_REFERENCE) {
                            for (unsigned int i = 0; i < attr->get_value_count(); ++i) {
                                OfObject* value = attr->get_object(i);
                                // Empty values are kept as empty names so that the others stay at
                                // their index: A, nothing, B is saved as three entries, and the
                                // undo leaves the middle one null.
                                reference.values.add(value ? value->get_full_name() : CoreString());
                            }
                        } else if (dep.kind == OfObject::DEPENDENCY_TEXTURE) {
                            OfObject* texture = attr->get_texture(false);
                            if (!texture) continue;
                            reference.texture = true;
                            reference.values.add(texture->get_full_name());
                        } else {
                            continue;
                        }
                        seen.add(attr);
                        // Taken while the owner still has its old modified date, since the removal
                        // will alter its attribute. Its node places are not needed: the owner
                        // stays, or its own entry holds them already.
                        keep(*owner, false);
                        references->push_back(std::move(reference));
                    }
                }
                // Must come after all of the saving above, because the removal ends the dependency
                // records and names that it reads.
                OfContext::remove_items(factory, doomed, nullptr);
                return true;
            },
            [&factory, held, references, kept] {
                for (const Held& h : *held) {
                    OfItem* at = find_item(factory, h.context);
                    OfContext* context = at ? at->to_context() : nullptr;
                    CoreVector<OfItem*> pasted;
                    // A group whose context is gone or whose copy is empty is passed over, and the
                    // remaining groups are still pasted.
                    if (!context || h.copy.is_empty() || !factory.paste_copy_buffer(h.copy, *context, pasted)) continue;
                    for (unsigned int i = 0; i < h.names.get_count(); ++i) {
                        OfItem* item = find_item(factory, h.names[i]);
                        if (!item) continue;
                        const unsigned int now = context->find_item_index(*item);
                        // The names are in rising order of place, so what is put back earlier is
                        // already in front when a later item gets its index.
                        if (now != h.places[i]) context->move_item_index(now, h.places[i]);
                    }
                }
                for (const Reference& reference : *references) {
                    OfItem* owner = find_item(factory, reference.owner);
                    OfObject* object = owner ? owner->to_object() : nullptr;
                    // Owner and attribute are found by name, because an owner that was removed as
                    // well is a new object after the paste.
                    OfAttr* attr = object ? object->attribute_exists(reference.attr) : nullptr;
                    if (!attr) continue;
                    if (reference.texture) {
                        OfItem* texture = find_item(factory, reference.values[0]);
                        attr->set_texture(texture ? texture->to_object() : nullptr, nullptr);
                        continue;
                    }
                    // The removal can have shortened the list, so the count comes first; only then
                    // does each saved index exist to be set.
                    attr->set_value_count(reference.values.get_count(), nullptr);
                    for (unsigned int i = 0; i < reference.values.get_count(); ++i) {
                        OfItem* value = reference.values[i].is_empty() ? nullptr : find_item(factory, reference.values[i]);
                        attr->set_object(value ? value->to_object() : nullptr, i);
                    }
                }
                for (const Kept& k : *kept) {
                    // Only contexts nested in a removed context have a place here. The removed
                    // items themselves were put back from their group above.
                    OfItem* item = k.place < 0 ? nullptr : find_item(factory, k.name);
                    OfItem* parent = item ? item->get_parent_item() : nullptr;
                    OfContext* context = parent ? parent->to_context() : nullptr;
                    if (!context) continue;
                    const unsigned int now = context->find_item_index(*item);
                    if (now != unsigned(k.place)) context->move_item_index(now, unsigned(k.place));
                }
                // Last, once nothing more changes them. A place is given back
                // under a slot of a context still there; those of the contexts
                // taken the paste brought along under their new slots.
                const OfNodalPositionManager& slots = factory.get_application().get_nodal_position_manager();
                for (const Kept& k : *kept) {
                    OfItem* item = find_item(factory, k.name);
                    if (!item) continue;
                    for (const auto& [slot, position] : k.positions) {
                        RUzuzVec3<int> now;
                        if (slots.serialize_slot(slot).is_empty() || (item->get_position(slot, now) && now == position))
                            continue;
                        item->set_position(slot, position);
                    }
                    // Follows the positions because setting one may count as a change to the item;
                    // the saved dates would otherwise be overwritten.
                    factory.restore_dates(*item, k.created, k.modified);
                }
                return true;
            });
    }
    record(command, join(full_names), data, done);
    return done;
}

bool AppBuiltinCommands::delete_items(const CoreVector<CoreString>& full_names, void* data)
{
    // Set before the checks, since the echo shows the names as requested. remove_named may return
    // without reaching run, which is why it is cleared again below.
    m_echo_args = echo_names(full_names);
    const bool done = remove_named(s_delete_items, full_names, data);
    m_echo_args.reset();
    return done;
}

bool AppBuiltinCommands::trash_items(const CoreVector<CoreString>& full_names, void* data)
{
    m_echo_args = echo_names(full_names);
    // The same path as delete_items; the command name is what sets the two apart in the log and
    // the history.
    const bool done = remove_named(s_trash_items, full_names, data);
    m_echo_args.reset();
    return done;
}

bool AppBuiltinCommands::disable_items(const CoreVector<CoreString>& full_names, const bool& disable, void* data)
{
    const char* command = disable ? s_disable_items : s_enable_items;
    OfObjectFactory& factory = m_app.get_factory();
    // Only the items whose own state changes; undo gives them the other one.
    auto names = std::make_shared<std::vector<CoreString>>();
    for (const CoreString& name : full_names) {
        const OfItem* item = find_item(factory, name);
        // Tests the item's own flag, not a state inherited from its context. When disabling, an
        // item that is already flagged is left out, so the undo does not enable something that was
        // disabled before. The root is skipped in both directions.
        if (item && item != &factory.get_root() && ((item->get_flags() & OfItem::FLAG_DISABLED) != 0) != disable)
            names->push_back(name);
    }
    bool done = false;
    if (!names->empty()) {
        // One function serves both directions, with the opposite value for the undo. The items are
        // looked up on each run and handed over in a single call; if none is left, the step fails.
        auto apply = [&factory, names](const bool& value) {
            CoreVector<OfItem*> items;
            for (const CoreString& name : *names)
                if (OfItem* item = find_item(factory, name)) items.add(item);
            if (items.is_empty()) return false;
            OfItem::set_disabled(items, value);
            return true;
        };
        done = run(command, data, [apply, disable] { return apply(disable); },
                   [apply, disable] { return apply(!disable); });
    }
    record(command, join(full_names), data, done);
    return done;
}

bool AppBuiltinCommands::change_attributes(const char* command, const CoreBasicArray<CoreString>& attr_names, void* data,
                                           std::function<void(OfAttr&, const unsigned int&)> change)
{
    OfObjectFactory& factory = m_app.get_factory();
    bool valid = !attr_names.is_empty();
    // One attribute that cannot be found cancels the change for all of them.
    for (const CoreString& name : attr_names) valid = valid && factory.find_attribute(name);
    bool done = false;
    // On this path no command runs to use up the prepared echo, so it is dropped here before it
    // can show up with a later command.
    if (!valid) m_echo_args.reset();
    if (valid) {
        // Undo by the saved states, with the value counts and curves kept
        // beside them (run_on_states).
        const CoreVector<CoreString> names = attr_names;
        // The names are captured as a copy because the step outlives the caller's array. The
        // callback also receives the index k, which lets set_expression pick the matching text.
        done = run_on_states(command, data, names, [&factory, names, change] {
            for (unsigned int k = 0; k < names.get_count(); ++k)
                if (OfAttr* attr = factory.find_attribute(names[k])) change(*attr, k);
            return true;
        });
    }
    record(command, join(attr_names), data, done);
    return done;
}

bool AppBuiltinCommands::localize_attrs(const CoreBasicArray<CoreString>& attr_names, const bool& local, void* data)
{
    // The order matches the registered signature, attributes and then local. Clearing on failure
    // is left to change_attributes.
    m_echo_args = std::make_unique<CoreArray<OfCommandArgument>>(2);
    (*m_echo_args)[0] = OfCommandArgument(attr_names);
    (*m_echo_args)[1] = OfCommandArgument(local);
    return change_attributes(s_localize_attrs, attr_names, data,
                             [local, data](OfAttr& attr, const unsigned int&) { attr.localize(local, data); });
}

bool AppBuiltinCommands::revert_attributes(const CoreBasicArray<CoreString>& attr_names, void* data)
{
    m_echo_args = echo_names(CoreVector<CoreString>(attr_names));
    return change_attributes(s_revert_attributes, attr_names, data, [](OfAttr& attr, const unsigned int&) {
        // An attribute with a saved state goes back to a copy of it, which leaves the saved one
        // for further use; without such a state it is reset.
        if (const OfAttrState* saved = attr.get_revert_state()) attr.revert(saved->create_copy(), true);
        else attr.reset();
    });
}

bool AppBuiltinCommands::set_expression(const CoreBasicArray<CoreString>& attr_names,
                                        const CoreBasicArray<CoreString>& expressions, void* data)
{
    // Each attribute needs its own expression. This return comes before the echo is prepared, so
    // there is nothing to clear.
    if (attr_names.get_count() != expressions.get_count()) {
        record(s_set_expression, join(attr_names) + " [" + join(expressions) + "]", data, false);
        return false;
    }
    OfObjectFactory& factory = m_app.get_factory();
    const CoreVector<CoreString> texts = expressions;
    const CoreVector<CoreString> names = attr_names;
    CoreVector<CoreString> plain;  // the attributes without their indices
    std::vector<std::pair<bool, unsigned int>> indices;
    for (const CoreString& name : attr_names) {
        unsigned int index = 0;
        bool indexed = false;
        OfAttr* attr = factory.find_attribute(name, index, indexed);
        // A name that is not found goes in unchanged, so that plain, indices and texts stay
        // parallel and change_attributes can refuse the call.
        plain.add(attr ? attr->get_full_name() : name);
        indices.emplace_back(indexed, index);
    }
    m_echo_args = std::make_unique<CoreArray<OfCommandArgument>>(2);
    (*m_echo_args)[0] = OfCommandArgument(attr_names);
    (*m_echo_args)[1] = OfCommandArgument(expressions);
    return change_attributes(s_set_expression, plain, data, [texts, indices, data](OfAttr& attr, const unsigned int& k) {
        const unsigned int count = attr.get_value_count();
        const unsigned int first = indices[k].first ? indices[k].second : 0;
        // An index of 2 gives the range 2 to 3 and so sets value 2 alone. Without an index, an
        // attribute with three values has all three set from the same text; one with no values
        // still gets its expression at index 0.
        const unsigned int end = indices[k].first ? indices[k].second + 1 : (count == 0 ? 1 : count);
        for (unsigned int i = first; i < end; ++i) attr.set_expression(texts[k], i, true, data);
    });
}

bool AppBuiltinCommands::set_value(const CoreBasicArray<CoreString>& attr_names, const CoreString& value, void* data)
{
    OfCommandCaller* caller = m_app.get_command_manager().get_caller(app_set_value::s_set_value);
    CoreArray<CoreString> paths(attr_names);
    // This does not pass through run: the command is registered by app_set_value and takes its
    // arguments directly. Success means that the call returned a command; an empty attribute list
    // is refused without a call.
    const bool done = caller && !attr_names.is_empty() &&
                      caller->call(data, OfCommandArgument(paths), OfCommandArgument(value)).get() != nullptr;
    Call call;
    call.name = app_set_value::s_set_value;
    call.arguments = join(attr_names) + " " + value;
    call.data = data;
    call.done = done;
    // Paths and texts are stored beside the joined text, because a value that contains spaces
    // could not be told apart from the names in it.
    call.paths = attr_names;
    call.texts.add(value);
    record(std::move(call));
    return done;
}

bool AppBuiltinCommands::set_value(const CoreBasicArray<CoreString>& attr_names, const CoreBasicArray<CoreString>& values,
                                   void* data)
{
    OfCommandCaller* caller = m_app.get_command_manager().get_caller(app_set_value::s_set_value);
    CoreArray<CoreString> paths(attr_names);
    CoreArray<CoreString> texts(values);
    // Differs from the overload above in passing the values as an array argument instead of one
    // string, so the command itself sees which form was meant.
    const bool done = caller && !attr_names.is_empty() &&
                      caller->call(data, OfCommandArgument(paths), OfCommandArgument(texts)).get() != nullptr;
    Call call;
    call.name = app_set_value::s_set_value;
    // The brackets separate the values from the attribute names: two names and two values are
    // logged as "a b [1 2]".
    call.arguments = join(attr_names) + " [" + join(values) + "]";
    call.data = data;
    call.done = done;
    call.paths = attr_names;
    call.texts = values;
    record(std::move(call));
    return done;
}
