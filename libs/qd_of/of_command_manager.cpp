/*
 * Registers named commands, runs them with checked arguments and keeps a history for undo and
 * redo. CommandRegistrar is the static front: it finds the current manager, adds signatures to
 * callers and starts calls by name. A caller picks the first signature that accepts the arguments,
 * lets its callback build the command, executes it and passes it to the manager's history or to
 * the innermost open batch. The m_calling flag marks that a command is running, so calls made from
 * inside it are not recorded. A manager has to exist before commands can be registered through the
 * registrar.
 */
#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_item.h"
#include "qd_of/of_object_factory.h"

using Arg = OfCommandArgument;

CORE_IMPLEMENT_CLASS(OfCommand, CoreBaseObject)
CORE_IMPLEMENT_CLASS(OfCommandManager, EventObject)

// ---- Signatures ------------------------------------------------------------------------------

bool OfCommandSignature::accepts(const CoreBasicArray<OfCommandArgument>& args) const
{
    // The counts must be equal, as a signature has no optional arguments. Each type must then
    // match exactly or fall under one of the substitutions in the switch, which work one way only:
    // UINT passes for INT, but INT is refused where UINT is wanted.
    if (args.get_count() != m_argument_types.get_count()) return false;
    for (unsigned int i = 0; i < args.get_count(); ++i) {
        const Arg::Type want = m_argument_types[i];
        const Arg::Type given = args[i].get_type();
        if (given == want) continue;
        // Inside the switch, continue moves the for loop on to the next argument, while break
        // leaves the switch and reaches return false. A signature (INT, OBJECT) thus takes (UINT,
        // STRING) but not (DOUBLE, STRING).
        switch (want) {
        case Arg::TYPE_INT: if (given == Arg::TYPE_UINT) continue; break;
        // A string may stand in for an item, object or context. The argument is not converted
        // here, so the callback receives it still as TYPE_STRING.
        case Arg::TYPE_ITEM:
        case Arg::TYPE_OBJECT:
        case Arg::TYPE_CONTEXT: if (given == Arg::TYPE_STRING) continue; break;
        case Arg::TYPE_ARRAY_INT: if (given == Arg::TYPE_ARRAY_UINT) continue; break;
        case Arg::TYPE_ARRAY_ITEM:
        case Arg::TYPE_ARRAY_OBJECT:
        case Arg::TYPE_ARRAY_CONTEXT: if (given == Arg::TYPE_ARRAY_STRING) continue; break;
        default: break;
        }
        return false;
    }
    return true;
}

// ---- Batch commands --------------------------------------------------------------------------

OfBatchCommand::~OfBatchCommand() = default;

// Text set for the batch wins; the base class echo is used only while that text is empty.
const CoreString& OfBatchCommand::echo() const { return m_output_text.is_empty() ? OfCommand::echo() : m_output_text; }

// m_names and m_args are parallel lists: entry i of one belongs to entry i of the other, so both
// must grow together. The pointers in args are followed only during this call and the arguments
// are copied, so add_command() may be given temporaries. No name is looked up yet; an unknown one
// shows only in do_exec().
void OfBatchCommand::add_call(const CoreString& name, std::initializer_list<const OfCommandArgument*> args)
{
    // Sized up front so that the loop can assign by index; a command without arguments gets an
    // empty list.
    CoreArray<OfCommandArgument> list(static_cast<unsigned int>(args.size()));
    unsigned int i = 0;
    for (const OfCommandArgument* a : args) list[i++] = *a;
    m_names.add(name);
    m_args.add(list);
}

// This overload and those below differ only in how many arguments, from none to six, they pass on.
void OfBatchCommand::add_command(const CoreString& name) { add_call(name, {}); }
void OfBatchCommand::add_command(const CoreString& name, const OfCommandArgument& a1) { add_call(name, {&a1}); }
void OfBatchCommand::add_command(const CoreString& name, const OfCommandArgument& a1, const OfCommandArgument& a2)
{
    add_call(name, {&a1, &a2});
}
void OfBatchCommand::add_command(const CoreString& name, const OfCommandArgument& a1, const OfCommandArgument& a2,
                                 const OfCommandArgument& a3)
{
    add_call(name, {&a1, &a2, &a3});
}
void OfBatchCommand::add_command(const CoreString& name, const OfCommandArgument& a1, const OfCommandArgument& a2,
                                 const OfCommandArgument& a3, const OfCommandArgument& a4)
{
    add_call(name, {&a1, &a2, &a3, &a4});
}
void OfBatchCommand::add_command(const CoreString& name, const OfCommandArgument& a1, const OfCommandArgument& a2,
                                 const OfCommandArgument& a3, const OfCommandArgument& a4, const OfCommandArgument& a5)
{
    add_call(name, {&a1, &a2, &a3, &a4, &a5});
}
void OfBatchCommand::add_command(const CoreString& name, const OfCommandArgument& a1, const OfCommandArgument& a2,
                                 const OfCommandArgument& a3, const OfCommandArgument& a4, const OfCommandArgument& a5,
                                 const OfCommandArgument& a6)
{
    add_call(name, {&a1, &a2, &a3, &a4, &a5, &a6});
}

// Empties the batch without undoing anything: commands that already ran keep their effect, and
// unexec() then has nothing left to revert.
void OfBatchCommand::remove_all_commands()
{
    m_executed.clear();
    m_names.remove_all();
    m_args.remove_all();
}

// Commands are created anew on each run from the stored names and arguments, so a redo after
// unexec() works on fresh objects. They are executed directly and not through call(), which keeps
// them from becoming history entries of their own. An empty batch counts as failed.
bool OfBatchCommand::do_exec()
{
    if (m_names.is_empty()) return false;
    bool result = true;
    OfCommandManager& manager = m_app->get_command_manager();
    for (unsigned int i = 0; i < m_names.get_count(); ++i) {
        // Names are resolved at run time, so a command registered after add_command() is found
        // too.
        OfCommandCaller* caller = manager.get_caller(m_names[i]);
        OfCommand* command = caller ? caller->create_command(m_args[i]) : nullptr;
        if (!command) {
            // One bad entry does not stop the loop. The remaining commands still run, and the
            // rollback at the end takes them back as well.
            result = false;
            continue;
        }
        // Stored before it is executed, so a command that fails partway also gets its unexec()
        // call in the rollback.
        m_executed.emplace_back(command);
        if (!command->do_exec()) result = false;
    }
    // A failed batch leaves no edit behind: it is dropped, not recorded.
    if (!result) unexec();
    return result;
}

bool OfBatchCommand::unexec()
{
    // Goes backwards because a later command may build on what an earlier one did. Each command is
    // removed once reverted, so a second unexec() does nothing and a redo starts with an empty
    // list.
    while (!m_executed.empty()) {
        m_executed.back()->unexec();
        m_executed.pop_back();
    }
    return true;
}

// ---- Manager batches -----------------------------------------------------------------------

const CoreString& OfCommandManager::Batch::echo() const
{
    // Rebuilt in a member on each call, because the function returns a reference; the next call
    // changes the text behind a reference handed out earlier.
    m_echo_cache.clear();
    for (unsigned int i = 0; i < m_commands.get_count(); ++i) {
        if (i) m_echo_cache += "\n";
        const OfCommand& c = *m_commands[i];
        // Each command gives its scripting echo where there is one, otherwise its plain echo.
        // call() sets the null string for signatures that are hidden from scripts.
        const CoreString& scripting = c.get_scripting_echo();
        m_echo_cache += scripting == CoreString::get_null_string() ? c.echo() : scripting;
    }
    return m_echo_cache;
}

bool OfCommandManager::Batch::do_exec()
{
    // The commands had already run when they were collected, so closing the batch does not come
    // here. redo() does, and replays them in the order in which they first ran.
    for (unsigned int i = 0; i < m_commands.get_count(); ++i) m_commands[i]->do_exec();
    return true;
}

bool OfCommandManager::Batch::unexec()
{
    // The test lowers i before the body runs, so three commands are visited as 2, 1, 0. An empty
    // batch never enters the loop, although i is unsigned and wraps.
    for (unsigned int i = m_commands.get_count(); i-- > 0;) m_commands[i]->unexec();
    return true;
}

// ---- Callers --------------------------------------------------------------------------------

OfCommandCaller::OfCommandCaller(OfCommandManager& manager, const CoreString& id, void* user_data)
    : m_user_data(user_data), m_manager(&manager), m_id(id)
{
}

OfCommandCaller::~OfCommandCaller() = default;

OfCommandSignature* OfCommandCaller::add_signature(OfCommandCallback callback)
{
    // m_owned_signatures keeps the object alive and m_signatures holds a plain pointer to it for
    // lookup. The object sits on the heap, so the returned pointer stays valid as more signatures
    // are added. The argument types are added afterwards by register_with().
    m_owned_signatures.push_back(std::make_unique<OfCommandSignature>(this, callback));
    m_signatures.add(m_owned_signatures.back().get());
    return m_signatures.get_last();
}

// Signatures are tried in the order in which they were added and the first fit wins, with no
// preference for an exact match. If (INT) was added before (UINT), a UINT argument goes to (INT).
OfCommandSignature* OfCommandCaller::get_signature(const CoreBasicArray<OfCommandArgument>& args) const
{
    for (OfCommandSignature* signature : m_signatures)
        if (signature->accepts(args)) return signature;
    return nullptr;
}

namespace {

// Expects a single value, as build_echo() splits arrays first. Text and item names are quoted;
// numbers, vectors and matrices are not.
void append_value(CoreString& out, const OfCommandArgument& value)
{
    switch (value.get_type()) {
    case Arg::TYPE_STRING:
        // Quotes and backslashes inside the text are escaped so that the echo
        // reads back as the same string.
        out += "\"";
        for (const char c : value.read_string(0)) {
            // The text a"b comes out as "a\"b", outer quotes included.
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += "\"";
        break;
    case Arg::TYPE_ITEM:
    case Arg::TYPE_OBJECT:
    case Arg::TYPE_CONTEXT:
        out += "\"";
        // The cast gives the full name of the item; a null pointer leaves just the pair of quotes.
        out += static_cast<CoreString>(value);
        out += "\"";
        break;
    default: out += static_cast<CoreString>(value); break;
    }
}

} // namespace

// Writes a call the way it would be typed: the id Move with the int 5 and the int array {1, 2}
// gives Move(5, [1, 2]).
CoreString OfCommandCaller::build_echo(const CoreString& id, const CoreBasicArray<OfCommandArgument>& args)
{
    CoreString out = id;
    out += "(";
    for (unsigned int i = 0; i < args.get_count(); ++i) {
        const OfCommandArgument& a = args[i];
        // An array without elements adds neither text nor a separator of its own.
        if (a.get_count() == 0) continue;
        if (i) out += ", ";
        // Brackets depend on the count and not on the type, so an array with one element reads
        // like a plain value.
        if (a.get_count() > 1) out += "[";
        for (unsigned int k = 0; k < a.get_count(); ++k) {
            if (k) out += ", ";
            // Indexing turns an array element into an argument of scalar kind, which
            // append_value() needs to choose the quoting.
            append_value(out, a[k]);
        }
        if (a.get_count() > 1) out += "]";
    }
    out += ")";
    return out;
}

// Returns the command only when it ran at top level and succeeded. An empty pointer covers the
// other outcomes: no fitting signature, a callback that built nothing, a failed do_exec(), and a
// call nested in another command.
CoreSharedPointer<OfCommand> OfCommandCaller::call(void* requester, const CoreBasicArray<OfCommandArgument>& args)
{
    OfCommandSignature* signature = get_signature(args);
    if (!signature) {
        CoreString message = "Command '";
        message += m_id;
        message += "' called with wrong argument number or type\nGiven argument types:";
        for (const OfCommandArgument& a : args) {
            message += "\n";
            message += OfCommandArgument::get_type_name(a.get_type());
        }
        CORE_LOG_ERROR(message);
        return CoreSharedPointer<OfCommand>();
    }
    // The callback works on a copy in a CoreArray, while the caller's own array serves the echo
    // texts further down.
    const CoreArray<OfCommandArgument> list(args);
    OfCommand* built = signature->get_callback()(m_user_data, list);
    if (!built) return CoreSharedPointer<OfCommand>();
    // The shared pointer takes over the raw object at once, so the returns below release it unless
    // something else, such as the history, shares it.
    CoreSharedPointer<OfCommand> command(built);
    command->set_requester(requester);

    OfCommandManager& manager = *m_manager;
    // Another command is executing, so this one counts as a step of it. It runs but gets no
    // history entry, and the caller receives an empty pointer even when it succeeds.
    if (manager.m_calling) {
        command->do_exec();
        command->set_requester(nullptr);
        command->m_echo = "SubCommand ";
        command->m_echo += m_id;
        return CoreSharedPointer<OfCommand>();
    }
    // Stays up for the whole run, add_to_history() included, so calls made by the command itself
    // or from there take the nested branch above.
    manager.m_calling = true;
    if (command->do_exec()) {
        // The command may stay in the history long after this call, so it does not keep the
        // pointer to its requester.
        command->set_requester(nullptr);
        // Both echo texts must be in place before add_to_history(), which may print one of them.
        // The null string marks a signature hidden from scripts and makes the printing code fall
        // back on the plain echo.
        command->m_scripting_echo = signature->get_script_visibility()
                                        ? manager.get_application().get_scripting_command(m_id, args)
                                        : CoreString::get_null_string();
        command->m_echo = build_echo(m_id, args);
        // The result is not tested: with the history off or of size 0 the command goes unrecorded,
        // but it has run and is still returned.
        manager.add_to_history(command);
    } else {
        command = CoreSharedPointer<OfCommand>();
    }
    manager.m_calling = false;
    return command;
}

// Packs separate arguments into an array for the call above. TYPE_NONE marks the end, so counting
// stops at the first such argument and whatever follows is left out: with a1 and a2 set, a3 of
// TYPE_NONE and a4 set, two arguments are passed.
CoreSharedPointer<OfCommand> OfCommandCaller::call(
    void* requester, const OfCommandArgument& a1, const OfCommandArgument& a2, const OfCommandArgument& a3,
    const OfCommandArgument& a4, const OfCommandArgument& a5, const OfCommandArgument& a6, const OfCommandArgument& a7,
    const OfCommandArgument& a8, const OfCommandArgument& a9, const OfCommandArgument& a10, const OfCommandArgument& a11,
    const OfCommandArgument& a12, const OfCommandArgument& a13, const OfCommandArgument& a14,
    const OfCommandArgument& a15, const OfCommandArgument& a16, const OfCommandArgument& a17,
    const OfCommandArgument& a18, const OfCommandArgument& a19, const OfCommandArgument& a20,
    const OfCommandArgument& a21, const OfCommandArgument& a22, const OfCommandArgument& a23,
    const OfCommandArgument& a24, const OfCommandArgument& a25, const OfCommandArgument& a26,
    const OfCommandArgument& a27, const OfCommandArgument& a28, const OfCommandArgument& a29,
    const OfCommandArgument& a30, const OfCommandArgument& a31, const OfCommandArgument& a32,
    const OfCommandArgument& a33, const OfCommandArgument& a34, const OfCommandArgument& a35,
    const OfCommandArgument& a36, const OfCommandArgument& a37, const OfCommandArgument& a38,
    const OfCommandArgument& a39, const OfCommandArgument& a40)
{
    // Pointers let the loop below test the types without copying; only the arguments in use are
    // copied afterwards.
    const OfCommandArgument* all[] = {&a1,  &a2,  &a3,  &a4,  &a5,  &a6,  &a7,  &a8,  &a9,  &a10,
                                      &a11, &a12, &a13, &a14, &a15, &a16, &a17, &a18, &a19, &a20,
                                      &a21, &a22, &a23, &a24, &a25, &a26, &a27, &a28, &a29, &a30,
                                      &a31, &a32, &a33, &a34, &a35, &a36, &a37, &a38, &a39, &a40};
    CoreArray<OfCommandArgument> args;
    unsigned int count = 0;
    while (count < 40 && all[count]->get_type() != OfCommandArgument::TYPE_NONE) ++count;
    args.set_count(count);
    for (unsigned int i = 0; i < count; ++i) args[i] = *all[i];
    return call(requester, args);
}

// Builds a command without running it or touching the history. OfBatchCommand::do_exec() uses it
// and takes over the raw pointer. Null means that no signature fits, which is logged together with
// the known signatures, or that the callback built nothing.
OfCommand* OfCommandCaller::create_command(CoreArray<OfCommandArgument>& args)
{
    if (OfCommandSignature* signature = get_signature(args)) return signature->get_callback()(m_user_data, args);
    CORE_LOG_ERROR("No matching signature found for command '" << m_id << "' (" << args.get_count()
                                                                << " arguments)\n");
    display_signatures();
    CORE_LOG_INFO("Given arguments:\n");
    if (!args.is_empty()) {
        for (unsigned int i = 0; i < args.get_count(); ++i) {
            if (i) CORE_LOG_INFO(", ");
            CORE_LOG_INFO(OfCommandArgument::get_type_name(args[i].get_type()));
        }
        CORE_LOG_INFO("\n");
    }
    return nullptr;
}

void OfCommandCaller::display_signatures() const
{
    // The whole list is gathered first, so the heading is printed only when there is something to
    // put below it.
    CoreString text;
    for (const OfCommandSignature* signature : m_signatures) {
        const CoreVector<OfCommandArgument::Type>& types = signature->get_argument_types();
        // Signatures that take no arguments add no line to the list.
        if (types.is_empty()) continue;
        text += "(";
        for (unsigned int i = 0; i < types.get_count(); ++i) {
            if (i) text += ", ";
            text += OfCommandArgument::get_type_name(types[i]);
        }
        text += ")\n";
    }
    if (text.is_empty()) {
        CORE_LOG_INFO("No signature found.\n");
        return;
    }
    CORE_LOG_INFO("Found signatures:\n");
    CORE_LOG_INFO(text);
}

// ---- Manager ----------------------------------------------------------------------------------

OfCommandManager::OfCommandManager(OfApp& app) : m_application(app) { CommandRegistrar::get_command_manager() = this; }

OfCommandManager::~OfCommandManager()
{
    // The history goes first, so its commands are released while the callers still exist. The
    // plain pointers in m_callers go before the objects they point to.
    clear_history();
    m_callers.remove_all();
    m_owned_callers.clear();
    m_batches.remove_all();
    // A newer manager may have put itself in the registrar since; its pointer then has to stay.
    if (CommandRegistrar::get_command_manager() == this) CommandRegistrar::get_command_manager() = nullptr;
}

OfCommandCaller* OfCommandManager::register_command(const CoreString& name, void* user_data)
{
    // A name belongs to one caller, so a second registration is refused with null. Variants with
    // other arguments are added as signatures to the existing caller, as register_with() does.
    if (m_index.contains(name)) {
        CORE_LOG_ERROR("Command Manager: Cannot register command '"
                       << name << "' because a command with this name already exists.\n");
        return nullptr;
    }
    m_owned_callers.push_back(std::make_unique<OfCommandCaller>(*this, name, user_data));
    // The count taken before add() is the position the new caller is about to get, so these two
    // lines must keep their order. Removing or moving entries of m_callers would make the stored
    // positions wrong.
    m_index.set(name, m_callers.get_count());
    m_callers.add(m_owned_callers.back().get());
    return m_callers.get_last();
}

OfCommandCaller* OfCommandManager::get_caller(const CoreString& name) const
{
    // The table gives a position in m_callers, not a pointer; an unknown name ends in null.
    const uint32_t* index = m_index.find(name);
    return index ? m_callers[*index] : nullptr;
}

OfCommandCaller* OfCommandManager::get_caller(const unsigned int& index) const
{
    // Positions start at 0 and follow the order of registration.
    return index < m_callers.get_count() ? m_callers[index] : nullptr;
}

CoreSharedPointer<OfCommand> OfCommandManager::get_current_command() const
{
    // m_cursor is the position of the last recorded command still in effect, or -1 when nothing is
    // recorded or all of it has been undone. Entries above the cursor are the undone ones.
    return m_cursor < 0 ? CoreSharedPointer<OfCommand>() : m_history[static_cast<unsigned int>(m_cursor)];
}

// Puts the command into the innermost open batch, which is the last in m_batches; false means that
// none is open. The cast relies on begin_batch() putting only Batch objects into that list.
bool OfCommandManager::add_to_active_batch(CoreSharedPointer<OfCommand>& command)
{
    if (m_batches.is_empty()) return false;
    static_cast<Batch&>(*m_batches.get_last()).m_commands.add(command);
    return true;
}

// Records a command that has already run; nothing is executed here. True means that it went into
// the history or into an open batch.
bool OfCommandManager::add_to_history(CoreSharedPointer<OfCommand>& command)
{
    const unsigned int size = m_application.get_history_size();
    // Tested before the batches, so with the history off nothing is collected in them either.
    if (!m_history_enabled || size == 0) return false;
    // A batched command is neither printed nor announced at this point. That happens once, when
    // the outermost batch is itself added here.
    if (add_to_active_batch(command)) return true;
    ++m_cursor;
    if (static_cast<unsigned int>(m_cursor) >= size) {
        // Full (or longer than a size lowered since): keep the newest size - 1
        // entries at or below the cursor, then the new one.
        const unsigned int keep = size - 1;
        // With size 3, entries A, B, C and the cursor now at 3, keep is 2 and drop is 1: B and C
        // move to 0 and 1 and the new command lands at 2. If the size was lowered from 5 to 3 with
        // five entries in effect, the cursor is 5, drop is 3 and the entries at 3 and 4 are kept.
        const unsigned int drop = static_cast<unsigned int>(m_cursor) - keep;
        // The cursor was just raised, so it equals the number of entries in effect and this cut
        // removes only undone ones. The loop after it may copy from low to high because each
        // source lies above its target.
        m_history.set_count(static_cast<unsigned int>(m_cursor));
        for (unsigned int i = 0; i < keep; ++i) m_history[i] = m_history[i + drop];
        m_history.set_count(size);
        m_cursor = static_cast<int32_t>(keep);
    } else {
        // Recording a new command gives up the undone ones: with A, B, C and the cursor back on A,
        // adding D leaves A, D.
        m_history.set_count(static_cast<unsigned int>(m_cursor) + 1);
    }
    m_history[static_cast<unsigned int>(m_cursor)] = command;
    // The member counts requests for silence, so printing resumes only when each of them has been
    // lifted.
    if (m_echo_off == 0) {
        const CoreString& scripting = command->get_scripting_echo();
        const CoreString& text = scripting == CoreString::get_null_string() ? command->echo() : scripting;
        // Long text is cut for the log only; the command keeps its full echo.
        if (text.get_length() > 2048) {
            CoreString cut = text.sub_string(0, 2048);
            cut += " ...\n";
            CORE_LOG_INFO(cut);
        } else {
            CoreString line = text;
            line += "\n";
            CORE_LOG_INFO(line);
        }
    }
    // Raised last, so that a listener finds the new entry and the cursor in their final state.
    raise_event("EVT_ID_COMMAND_MANAGER_HISTORY_CHANGED");
    return true;
}

void OfCommandManager::undo()
{
    if (m_cursor < 0) return;
    // Commands called while unexec() runs now count as nested and stay out of the history.
    // Recording them would cut the list at the cursor and lose the entries above it.
    m_calling = true;
    m_undoing = true;
    m_history[static_cast<unsigned int>(m_cursor)]->unexec();
    m_calling = false;
    m_undoing = false;
    // Lowered only after unexec() has used it. The entry itself stays in the list, now above the
    // cursor, where redo() can find it.
    --m_cursor;
    raise_event("EVT_ID_COMMAND_MANAGER_UNDO");
    raise_event("EVT_ID_COMMAND_MANAGER_HISTORY_CHANGED");
}

void OfCommandManager::redo()
{
    // Nothing lies above the cursor: with three entries and the cursor at 2 there is nothing to
    // redo. From a cursor of -1 the first entry is the next one to run.
    if (m_cursor + 1 >= static_cast<int>(m_history.get_count())) return;
    ++m_cursor;
    m_calling = true;
    m_undoing = true;
    // The stored command object is executed again, not rebuilt from its arguments, so a command's
    // do_exec() has to work after its unexec().
    const bool done = m_history[static_cast<unsigned int>(m_cursor)]->do_exec();
    m_calling = false;
    m_undoing = false;
    if (!done) {
        // The entry stays undone; say so rather than move past it.
        CORE_LOG_ERROR("Command Manager: cannot redo '" << m_history[static_cast<unsigned int>(m_cursor)]->echo()
                                                        << "'.\n");
        --m_cursor;
    }
    raise_event("EVT_ID_COMMAND_MANAGER_REDO");
    raise_event("EVT_ID_COMMAND_MANAGER_HISTORY_CHANGED");
}

// Goes one entry at a time because each command expects the state left by its neighbour. From 4 to
// 1 it undoes the entries 4, 3 and 2, each step with its own events. Asking for the current
// position raises no event.
void OfCommandManager::move_cursor_to(const int& target)
{
    if (target == m_cursor) return;
    while (m_cursor < target) redo();
    while (m_cursor > target) undo();
    raise_event("EVT_ID_COMMAND_MANAGER_CURSOR_CHANGED");
}

// Looks for the same object, not for an equal one. A command that is not in the history, for
// example because it was dropped when the list was full, changes nothing.
void OfCommandManager::set_current_command(CoreSharedPointer<OfCommand>& command)
{
    for (unsigned int i = 0; i < m_history.get_count(); ++i) {
        if (m_history[i].get() == command.get()) {
            move_cursor_to(static_cast<int>(i));
            return;
        }
    }
}

// An index past the end is ignored. Index 0 leaves the first command in effect, so the state
// before it is not reachable from here; undo() goes there.
void OfCommandManager::set_current_command(const unsigned int& index)
{
    if (index < m_history.get_count()) move_cursor_to(static_cast<int>(index));
}

// Forgets the entries without undoing them: their effects stay but can no longer be reverted
// through the history. Open batches are not touched.
void OfCommandManager::clear_history()
{
    m_history.remove_all();
    m_cursor = -1;
    raise_event("EVT_ID_COMMAND_MANAGER_HISTORY_CHANGED");
}

void OfCommandManager::delete_current_command()
{
    // undo() raises events of its own, so the mute state is set around it and then put back to its
    // earlier value, which leaves a manager that was already muted still muted.
    const bool was_mute = is_mute();
    set_mute(true);
    undo();
    if (m_cursor >= 0) m_history.set_count(static_cast<unsigned int>(m_cursor) + 1);
    set_mute(was_mute);
    raise_event("EVT_ID_COMMAND_MANAGER_HISTORY_CHANGED");
}

// Opens a batch on top of those already open. Commands still run at once when called;
// add_to_history() merely diverts them into the batch, so the history does not grow until each
// open batch is ended or cancelled.
void OfCommandManager::begin_batch(const CoreString& name)
{
    m_batches.add(CoreSharedPointer<OfCommand>(new Batch(name)));
}

void OfCommandManager::end_batch()
{
    if (m_batches.is_empty()) return;
    // Held here and taken off the list before it is added, otherwise add_to_history() would put
    // the batch into itself. An inner batch thus becomes a single command of the one around it,
    // and the outermost becomes one history entry that is undone in one step.
    CoreSharedPointer<OfCommand> batch = m_batches.get_last();
    m_batches.remove(m_batches.get_count() - 1);
    // A batch that collected nothing leaves no entry.
    if (!static_cast<Batch&>(*batch).m_commands.is_empty()) add_to_history(batch);
}

// The names run from the outermost open batch to the innermost.
CoreVector<CoreString> OfCommandManager::get_batch_names() const
{
    CoreVector<CoreString> names;
    for (const CoreSharedPointer<OfCommand>& batch : m_batches) names.add(static_cast<const Batch&>(*batch).get_batch_name());
    return names;
}

// Drops the innermost batch and its list only. The commands in it have already run; they are not
// reverted and get no history entry.
void OfCommandManager::cancel_batch()
{
    if (!m_batches.is_empty()) m_batches.remove(m_batches.get_count() - 1);
}

void OfCommandManager::echo_command(bool on)
{
    // Requests nest: after off, off, on the counter is 1 and printing is still off.
    if (on) --m_echo_off;
    else ++m_echo_off;
    if (m_echo_off < 0) {
        CORE_LOG_WARNING("OfCommandManager::echo_on() was already ON.\n");
        // Without the reset a surplus request to switch on would leave -1, and the next request to
        // switch off would only bring the counter to 0, which still prints.
        m_echo_off = 0;
    }
}

// ---- Registrar -------------------------------------------------------------------------------

OfApp*& CommandRegistrar::get_app()
{
    // Kept inside the function so that it is ready on first use, even during static initialisation
    // in another source file. Returning a reference lets the pointer be set from outside.
    static OfApp* s_app = nullptr;
    return s_app;
}

// The OfCommandManager constructor sets this pointer and the destructor clears it again. Null
// means that no manager is registered, and the functions below test for that.
OfCommandManager*& CommandRegistrar::get_command_manager()
{
    static OfCommandManager* s_manager = nullptr;
    return s_manager;
}

// Common end of the register_command() overloads. A known name gets a further signature on its
// existing caller, which is how one command accepts several argument lists; a new name gets a
// caller first. Null comes back when there is no manager.
OfCommandCaller* CommandRegistrar::register_with(const CoreString& name, OfCommandCallback callback,
                                                 std::initializer_list<std::pair<OfCommandArgument::Type, CoreString>> args,
                                                 void* user_data, const bool& script_visible)
{
    OfCommandManager* manager = get_command_manager();
    if (!manager) return nullptr;
    OfApp& app = manager->get_application();
    // Callbacks receive the application when no pointer is given. The pointer is stored in the
    // caller when that is first made, so for a name already known the value given here is not
    // used.
    if (!user_data) user_data = &app;
    OfCommandCaller* caller = manager->get_caller(name);
    // The lookup above has just found the name free, so registration is not refused as a duplicate
    // and caller can be used below without a test.
    if (!caller) caller = manager->register_command(name, user_data);
    OfCommandSignature* signature = caller->add_signature(callback);
    app.raise_event("EVT_ID_APPLICATION_COMMAND_REGISTER");
    // The order counts: accepts() compares argument i of a call with the type added here in place
    // i.
    for (const auto& a : args) signature->add_argument(a.first, a.second);
    signature->set_script_visibility(script_visible);
    return caller;
}

// The form without argument types; its signature accepts only an empty argument list.
OfCommandCaller* CommandRegistrar::register_command(const CoreString& name, OfCommandCallback callback,
                                                 void* user_data, const bool& script_visible)
{
    return register_with(name, callback, {}, user_data, script_visible);
}

// Here and in the longer overloads each type is followed by the name of its argument, and the
// pairs are passed on in the order given.
OfCommandCaller* CommandRegistrar::register_command(const CoreString& name, OfCommandCallback callback,
                                             const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                                 void* user_data, const bool& script_visible)
{
    return register_with(name, callback, {{type_1, name_1}}, user_data, script_visible);
}

OfCommandCaller* CommandRegistrar::register_command(const CoreString& name, OfCommandCallback callback,
                                             const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                             const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                                 void* user_data, const bool& script_visible)
{
    return register_with(name, callback, {{type_1, name_1}, {type_2, name_2}}, user_data, script_visible);
}

OfCommandCaller* CommandRegistrar::register_command(const CoreString& name, OfCommandCallback callback,
                                             const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                             const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                             const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                                 void* user_data, const bool& script_visible)
{
    return register_with(name, callback, {{type_1, name_1}, {type_2, name_2}, {type_3, name_3}}, user_data, script_visible);
}

OfCommandCaller* CommandRegistrar::register_command(const CoreString& name, OfCommandCallback callback,
                                             const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                             const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                             const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                             const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                                 void* user_data, const bool& script_visible)
{
    return register_with(name, callback, {{type_1, name_1}, {type_2, name_2}, {type_3, name_3}, {type_4, name_4}}, user_data, script_visible);
}

OfCommandCaller* CommandRegistrar::register_command(const CoreString& name, OfCommandCallback callback,
                                             const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                             const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                             const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                             const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                             const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                                 void* user_data, const bool& script_visible)
{
    return register_with(name, callback, {{type_1, name_1}, {type_2, name_2}, {type_3, name_3}, {type_4, name_4}, {type_5, name_5}}, user_data, script_visible);
}

OfCommandCaller* CommandRegistrar::register_command(const CoreString& name, OfCommandCallback callback,
                                             const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                             const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                             const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                             const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                             const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                             const OfCommandArgument::Type& type_6, const CoreString& name_6,
                                                 void* user_data, const bool& script_visible)
{
    return register_with(name, callback, {{type_1, name_1}, {type_2, name_2}, {type_3, name_3}, {type_4, name_4}, {type_5, name_5}, {type_6, name_6}}, user_data, script_visible);
}

// Since accepts() wants equal counts, a command with optional arguments needs one registration per
// length, for example this one with seven and a shorter one under the same name.
OfCommandCaller* CommandRegistrar::register_command(const CoreString& name, OfCommandCallback callback,
                                             const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                             const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                             const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                             const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                             const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                             const OfCommandArgument::Type& type_6, const CoreString& name_6,
                                             const OfCommandArgument::Type& type_7, const CoreString& name_7,
                                                 void* user_data, const bool& script_visible)
{
    return register_with(name, callback, {{type_1, name_1}, {type_2, name_2}, {type_3, name_3}, {type_4, name_4}, {type_5, name_5}, {type_6, name_6}, {type_7, name_7}}, user_data, script_visible);
}

OfCommandCaller* CommandRegistrar::register_command(const CoreString& name, OfCommandCallback callback,
                                             const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                             const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                             const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                             const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                             const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                             const OfCommandArgument::Type& type_6, const CoreString& name_6,
                                             const OfCommandArgument::Type& type_7, const CoreString& name_7,
                                             const OfCommandArgument::Type& type_8, const CoreString& name_8,
                                                 void* user_data, const bool& script_visible)
{
    return register_with(name, callback, {{type_1, name_1}, {type_2, name_2}, {type_3, name_3}, {type_4, name_4}, {type_5, name_5}, {type_6, name_6}, {type_7, name_7}, {type_8, name_8}}, user_data, script_visible);
}

OfCommandCaller* CommandRegistrar::register_command(const CoreString& name, OfCommandCallback callback,
                                             const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                             const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                             const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                             const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                             const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                             const OfCommandArgument::Type& type_6, const CoreString& name_6,
                                             const OfCommandArgument::Type& type_7, const CoreString& name_7,
                                             const OfCommandArgument::Type& type_8, const CoreString& name_8,
                                             const OfCommandArgument::Type& type_9, const CoreString& name_9,
                                                 void* user_data, const bool& script_visible)
{
    return register_with(name, callback, {{type_1, name_1}, {type_2, name_2}, {type_3, name_3}, {type_4, name_4}, {type_5, name_5}, {type_6, name_6}, {type_7, name_7}, {type_8, name_8}, {type_9, name_9}}, user_data, script_visible);
}

OfCommandCaller* CommandRegistrar::register_command(const CoreString& name, OfCommandCallback callback,
                                             const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                             const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                             const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                             const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                             const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                             const OfCommandArgument::Type& type_6, const CoreString& name_6,
                                             const OfCommandArgument::Type& type_7, const CoreString& name_7,
                                             const OfCommandArgument::Type& type_8, const CoreString& name_8,
                                             const OfCommandArgument::Type& type_9, const CoreString& name_9,
                                             const OfCommandArgument::Type& type_10, const CoreString& name_10,
                                                 void* user_data, const bool& script_visible)
{
    return register_with(name, callback, {{type_1, name_1}, {type_2, name_2}, {type_3, name_3}, {type_4, name_4}, {type_5, name_5}, {type_6, name_6}, {type_7, name_7}, {type_8, name_8}, {type_9, name_9}, {type_10, name_10}}, user_data, script_visible);
}

OfCommandCaller* CommandRegistrar::register_command(const CoreString& name, OfCommandCallback callback,
                                             const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                             const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                             const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                             const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                             const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                             const OfCommandArgument::Type& type_6, const CoreString& name_6,
                                             const OfCommandArgument::Type& type_7, const CoreString& name_7,
                                             const OfCommandArgument::Type& type_8, const CoreString& name_8,
                                             const OfCommandArgument::Type& type_9, const CoreString& name_9,
                                             const OfCommandArgument::Type& type_10, const CoreString& name_10,
                                             const OfCommandArgument::Type& type_11, const CoreString& name_11,
                                                 void* user_data, const bool& script_visible)
{
    return register_with(name, callback, {{type_1, name_1}, {type_2, name_2}, {type_3, name_3}, {type_4, name_4}, {type_5, name_5}, {type_6, name_6}, {type_7, name_7}, {type_8, name_8}, {type_9, name_9}, {type_10, name_10}, {type_11, name_11}}, user_data, script_visible);
}

OfCommandCaller* CommandRegistrar::register_command(const CoreString& name, OfCommandCallback callback,
                                             const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                             const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                             const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                             const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                             const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                             const OfCommandArgument::Type& type_6, const CoreString& name_6,
                                             const OfCommandArgument::Type& type_7, const CoreString& name_7,
                                             const OfCommandArgument::Type& type_8, const CoreString& name_8,
                                             const OfCommandArgument::Type& type_9, const CoreString& name_9,
                                             const OfCommandArgument::Type& type_10, const CoreString& name_10,
                                             const OfCommandArgument::Type& type_11, const CoreString& name_11,
                                             const OfCommandArgument::Type& type_12, const CoreString& name_12,
                                                 void* user_data, const bool& script_visible)
{
    return register_with(name, callback, {{type_1, name_1}, {type_2, name_2}, {type_3, name_3}, {type_4, name_4}, {type_5, name_5}, {type_6, name_6}, {type_7, name_7}, {type_8, name_8}, {type_9, name_9}, {type_10, name_10}, {type_11, name_11}, {type_12, name_12}}, user_data, script_visible);
}

OfCommandCaller* CommandRegistrar::register_command(const CoreString& name, OfCommandCallback callback,
                                             const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                             const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                             const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                             const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                             const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                             const OfCommandArgument::Type& type_6, const CoreString& name_6,
                                             const OfCommandArgument::Type& type_7, const CoreString& name_7,
                                             const OfCommandArgument::Type& type_8, const CoreString& name_8,
                                             const OfCommandArgument::Type& type_9, const CoreString& name_9,
                                             const OfCommandArgument::Type& type_10, const CoreString& name_10,
                                             const OfCommandArgument::Type& type_11, const CoreString& name_11,
                                             const OfCommandArgument::Type& type_12, const CoreString& name_12,
                                             const OfCommandArgument::Type& type_13, const CoreString& name_13,
                                                 void* user_data, const bool& script_visible)
{
    return register_with(name, callback, {{type_1, name_1}, {type_2, name_2}, {type_3, name_3}, {type_4, name_4}, {type_5, name_5}, {type_6, name_6}, {type_7, name_7}, {type_8, name_8}, {type_9, name_9}, {type_10, name_10}, {type_11, name_11}, {type_12, name_12}, {type_13, name_13}}, user_data, script_visible);
}

OfCommandCaller* CommandRegistrar::register_command(const CoreString& name, OfCommandCallback callback,
                                             const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                             const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                             const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                             const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                             const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                             const OfCommandArgument::Type& type_6, const CoreString& name_6,
                                             const OfCommandArgument::Type& type_7, const CoreString& name_7,
                                             const OfCommandArgument::Type& type_8, const CoreString& name_8,
                                             const OfCommandArgument::Type& type_9, const CoreString& name_9,
                                             const OfCommandArgument::Type& type_10, const CoreString& name_10,
                                             const OfCommandArgument::Type& type_11, const CoreString& name_11,
                                             const OfCommandArgument::Type& type_12, const CoreString& name_12,
                                             const OfCommandArgument::Type& type_13, const CoreString& name_13,
                                             const OfCommandArgument::Type& type_14, const CoreString& name_14,
                                                 void* user_data, const bool& script_visible)
{
    return register_with(name, callback, {{type_1, name_1}, {type_2, name_2}, {type_3, name_3}, {type_4, name_4}, {type_5, name_5}, {type_6, name_6}, {type_7, name_7}, {type_8, name_8}, {type_9, name_9}, {type_10, name_10}, {type_11, name_11}, {type_12, name_12}, {type_13, name_13}, {type_14, name_14}}, user_data, script_visible);
}

// The longest of these forms. register_with() takes a list of any length, so a command with more
// than fifteen arguments would need only another overload like this.
OfCommandCaller* CommandRegistrar::register_command(const CoreString& name, OfCommandCallback callback,
                                             const OfCommandArgument::Type& type_1, const CoreString& name_1,
                                             const OfCommandArgument::Type& type_2, const CoreString& name_2,
                                             const OfCommandArgument::Type& type_3, const CoreString& name_3,
                                             const OfCommandArgument::Type& type_4, const CoreString& name_4,
                                             const OfCommandArgument::Type& type_5, const CoreString& name_5,
                                             const OfCommandArgument::Type& type_6, const CoreString& name_6,
                                             const OfCommandArgument::Type& type_7, const CoreString& name_7,
                                             const OfCommandArgument::Type& type_8, const CoreString& name_8,
                                             const OfCommandArgument::Type& type_9, const CoreString& name_9,
                                             const OfCommandArgument::Type& type_10, const CoreString& name_10,
                                             const OfCommandArgument::Type& type_11, const CoreString& name_11,
                                             const OfCommandArgument::Type& type_12, const CoreString& name_12,
                                             const OfCommandArgument::Type& type_13, const CoreString& name_13,
                                             const OfCommandArgument::Type& type_14, const CoreString& name_14,
                                             const OfCommandArgument::Type& type_15, const CoreString& name_15,
                                                 void* user_data, const bool& script_visible)
{
    return register_with(name, callback, {{type_1, name_1}, {type_2, name_2}, {type_3, name_3}, {type_4, name_4}, {type_5, name_5}, {type_6, name_6}, {type_7, name_7}, {type_8, name_8}, {type_9, name_9}, {type_10, name_10}, {type_11, name_11}, {type_12, name_12}, {type_13, name_13}, {type_14, name_14}, {type_15, name_15}}, user_data, script_visible);
}

// Null stands both for an unknown name and for a missing manager.
OfCommandCaller* CommandRegistrar::get_command(const CoreString& name)
{
    return get_command_manager() ? get_command_manager()->get_caller(name) : nullptr;
}

// Together with get_commands_count() this walks the commands in order of registration, starting at
// index 0.
OfCommandCaller* CommandRegistrar::get_command(const unsigned int& index)
{
    return get_command_manager() ? get_command_manager()->get_caller(index) : nullptr;
}

unsigned int CommandRegistrar::get_commands_count()
{
    return get_command_manager() ? get_command_manager()->get_caller_count() : 0;
}

// For callers that do not need the command's return value; the result code means the same as in
// the overload below.
int CommandRegistrar::call(const CoreString& name, const CoreBasicArray<OfCommandArgument>& args)
{
    OfCommandArgument ignored;
    return call(name, args, ignored);
}

// Gives 0 on success and 1 otherwise, and writes to result only on success. The 1 also comes back
// for a call made while another command is running, because OfCommandCaller::call() then returns
// an empty pointer.
int CommandRegistrar::call(const CoreString& name, const CoreBasicArray<OfCommandArgument>& args,
                           OfCommandArgument& result)
{
    OfCommandCaller* caller = get_command(name);
    if (!caller) return 1;
    CoreSharedPointer<OfCommand> command = caller->call(nullptr, args);
    if (!command) return 1;
    result = command->get_return_value();
    return 0;
}

void CommandRegistrar::register_custom_set_value(const CoreString& command_name, const CoreString& class_name,
                                                 const CoreString& attribute_name)
{
    if (!get_command_manager()) return;
    // Class and attribute are joined by a dot, as in Light.color. has_custom_set_value_cmd()
    // builds its key in the same way, so the two must change together.
    CoreString key = class_name;
    key += ".";
    key += attribute_name;
    get_command_manager()->m_custom_set_values.set(key, command_name);
}

bool CommandRegistrar::has_custom_set_value_cmd(const CoreString& class_name, const CoreString& attribute_name)
{
    CoreString ignored;
    return has_custom_set_value_cmd(class_name, attribute_name, ignored);
}

// Looks for the attribute on the class itself and then on each base class, so the nearest
// registration wins and derived classes inherit it. With an entry for Light.color and a class Spot
// derived from Light, Spot.color misses and Light.color is found. command_name is changed only
// when the result is true.
bool CommandRegistrar::has_custom_set_value_cmd(const CoreString& class_name, const CoreString& attribute_name,
                                                CoreString& command_name)
{
    OfCommandManager* manager = get_command_manager();
    if (!manager) return false;
    for (const OfClass* cls = manager->get_application().get_factory().get_classes().get(class_name); cls;
         cls = cls->get_base_class()) {
        CoreString key = cls->get_name();
        key += ".";
        key += attribute_name;
        if (const CoreString* found = manager->m_custom_set_values.find(key)) {
            command_name = *found;
            return true;
        }
    }
    return false;
}

void CommandRegistrar::call_custom_set_value_cmd(const CoreString& command_name,
                                                 const CoreBasicArray<OfCommandArgument>& args)
{
    OfCommandManager* manager = get_command_manager();
    if (!manager) return;
    // Run as a top-level command, then give the outer call its flag back so
    // that it still treats its own later calls as sub-commands.
    const bool was_calling = manager->m_calling;
    // With the flag down the called command gets a history entry of its own. It comes before that
    // of the outer command, which is recorded only after its own do_exec() has returned.
    manager->m_calling = false;
    call(command_name, args);
    // The call above leaves the flag false when it ends, so the saved value is needed to restore
    // it.
    manager->m_calling = was_calling;
}

// The doc is attached to the signature added last, so this has to follow directly on the
// register_command() it describes; another signature registered under the same name in between
// would get the doc instead. An unknown command is ignored.
void CommandRegistrar::add_command_doc(const CommandSignatureDoc& doc)
{
    OfCommandCaller* caller = get_command(doc.get_cmd_name());
    if (!caller || caller->get_signatures().is_empty()) return;
    // The pointer needs no test here: get_command() found a caller, so a manager exists.
    get_command_manager()->m_docs.set(caller->get_signatures().get_last(), doc);
}

const CoreHashTable<OfCommandSignature*, CommandSignatureDoc>& CommandRegistrar::get_commands_docs()
{
    // The function returns a reference, so without a manager it needs an empty table that outlives
    // the call.
    static const CoreHashTable<OfCommandSignature*, CommandSignatureDoc> s_empty;
    return get_command_manager() ? get_command_manager()->m_docs : s_empty;
}
