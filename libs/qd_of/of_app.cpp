/*
 * Builds and tears down the framework services an application object owns, and implements its
 * directive table, progress receivers, batch execution and default preference group. The
 * constructor makes the command manager first, then the batch caller that refers to it; the
 * channel and nodal position managers appear when first asked for. A batch command travels through
 * a queue: exec_batch_command() pushes it and calls the batch caller, whose callback
 * get_batch_command() pops it again. The queue and the receiver list each have their own mutex.
 */
#include "qd_of/of_app.h"

#include <mutex>

#include "qd_base/core_log.h"
#include "qd_of/of_attr_value_manager.h"
#include "qd_of/of_channel_manager.h"
#include "qd_of/of_command.h"
#include "qd_of/of_expression.h"
#include "qd_of/of_nodal_position_manager.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_vars.h"

CORE_IMPLEMENT_CLASS(OfApp, AppBase)

OfApp::OfApp()
{
    // The expression library starts before any function is registered with it.
    static std::once_flag expressions;
    // Runs once per process, however many OfApp objects are constructed.
    std::call_once(expressions, [] {
        IExpression::initialize();
        OfExpression::register_functions();
    });
    m_command_manager = std::make_unique<OfCommandManager>(*this);
    m_batch_caller = std::make_unique<OfCommandCaller>(*m_command_manager, "BatchCommand", this);
    m_batch_caller->add_signature(&OfApp::get_batch_command);
    // The registrar holds a single application, so the OfApp constructed last is the one it refers
    // to.
    CommandRegistrar::get_app() = this;
    m_attr_value_manager = std::make_unique<OfAttrValueManager>(*this);
}

void OfApp::process_expressions() { OfExpression::Binding::process_dirty_expressions(); }

OfApp::~OfApp()
{
    // The managers were given a reference to this object, so they are released in the body, while
    // its members still exist.
    m_channel_manager.reset();
    m_command_manager->disable_history();
    m_command_manager.reset();
    m_nodal_position_manager.reset();
    m_batch_caller.reset();
    // Another OfApp may have registered itself since; its entry must then stay.
    if (CommandRegistrar::get_app() == this) CommandRegistrar::get_app() = nullptr;
}

unsigned long long OfApp::get_memory_size() const
{
    unsigned long long size = AppBase::get_memory_size();
    // Tests the pointer directly instead of calling the getter, which would create the manager
    // just to measure it.
    if (m_channel_manager) size += m_channel_manager->get_memory_size();
    if (m_nodal_position_manager) size += m_nodal_position_manager->get_memory_size();
    return size;
}

bool OfApp::is_visible_object(const OfObject* object) const
{
    return object && !object->is_private() && object->is_cap_display();
}

void OfApp::add_directive(ParserEntry*, OfItem*) {}

// False means that nothing was chosen; save_cam_set() then stops without saving.
bool OfApp::retrieve_context(const CoreString&, CoreString&, const CoreString&) { return false; }
bool OfApp::retrieve_object(const CoreString&, const CoreString&, CoreString&, const CoreString&) { return false; }
CoreString OfApp::get_scripting_command(const CoreString&, const CoreBasicArray<OfCommandArgument>&)
{
    return CoreString::get_null_string();
}
void OfApp::remove_items_from_selection(const CoreBasicArray<OfContext*>&, const CoreBasicArray<OfObject*>&) {}

OfCommandManager& OfApp::get_command_manager()
{
    return const_cast<OfCommandManager&>(static_cast<const OfApp*>(this)->get_command_manager());
}
const OfCommandManager& OfApp::get_command_manager() const
{
    if (!m_command_manager) m_command_manager = std::make_unique<OfCommandManager>(const_cast<OfApp&>(*this));
    return *m_command_manager;
}
OfChannelManager& OfApp::get_channel_manager()
{
    return const_cast<OfChannelManager&>(static_cast<const OfApp*>(this)->get_channel_manager());
}
const OfChannelManager& OfApp::get_channel_manager() const
{
    // The const form does the creation and the other one forwards to it, so both return the same
    // manager; the member is mutable for this.
    if (!m_channel_manager) m_channel_manager = std::make_unique<OfChannelManager>(const_cast<OfApp&>(*this));
    return *m_channel_manager;
}
OfNodalPositionManager& OfApp::get_nodal_position_manager()
{
    return const_cast<OfNodalPositionManager&>(static_cast<const OfApp*>(this)->get_nodal_position_manager());
}
const OfNodalPositionManager& OfApp::get_nodal_position_manager() const
{
    if (!m_nodal_position_manager)
        m_nodal_position_manager = std::make_unique<OfNodalPositionManager>(const_cast<OfApp&>(*this));
    return *m_nodal_position_manager;
}

void OfApp::register_directive(const CoreString& name, DirectiveCallback callback)
{
    // The first registration of a name wins: a second one is logged and dropped.
    if (m_directives.contains(name)) {
        CORE_LOG_WARNING("Directive '" << name << "' is already registered.\n");
        return;
    }
    m_directives.set(name, callback);
}

OfApp::DirectiveCallback OfApp::get_directive_callback(const CoreString& name) const
{
    const DirectiveCallback* callback = m_directives.find(name);
    return callback ? *callback : nullptr;
}

void OfApp::echo_command(bool on) { get_command_manager().echo_command(on); }

OfBatchCommand* OfApp::create_batch_command() { return new OfBatchCommand(*this); }

void OfApp::exec_batch_command(OfBatchCommand& command)
{
    {
        // The lock ends with this block, before the call below: get_batch_command() takes the same
        // non-recursive mutex and would block if it were still held.
        std::lock_guard<std::mutex> lock(m_batch_queue_lock);
        m_batch_queue.push_back(&command);
    }
    m_batch_caller->call(this, CoreArray<OfCommandArgument>());
}

OfCommand* OfApp::get_batch_command(void* user_data, const CoreArray<OfCommandArgument>&)
{
    // The user data must be the OfApp that queued the command, since its queue is the one read
    // here.
    OfApp& app = *static_cast<OfApp*>(user_data);
    std::lock_guard<std::mutex> lock(app.m_batch_queue_lock);
    if (app.m_batch_queue.empty()) return nullptr;
    OfBatchCommand* command = app.m_batch_queue.front();
    // Taken from the front, so commands leave in the order in which they were queued.
    app.m_batch_queue.pop_front();
    return command;
}

bool OfApp::add_progress_update_callback(void* receiver, ProgressCallback callback)
{
    if (!receiver) return false;
    std::lock_guard<std::recursive_mutex> lock(m_progress_lock);
    // Duplicates are kept: a receiver added twice is called twice per update and needs two
    // removals.
    m_progress_receivers.push_back({receiver, callback});
    return true;
}

void OfApp::remove_progress_update_callback(void* receiver)
{
    std::lock_guard<std::recursive_mutex> lock(m_progress_lock);
    for (size_t i = 0; i < m_progress_receivers.size(); ++i) {
        if (m_progress_receivers[i].receiver != receiver) continue;
        // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves C, B.
        m_progress_receivers[i] = m_progress_receivers.back();
        m_progress_receivers.pop_back();
        return;
    }
}

void OfApp::update_progress_receivers(const CoreString& text, const float& progress)
{
    std::lock_guard<std::recursive_mutex> lock(m_progress_lock);
    for (const ProgressReceiver& r : m_progress_receivers)
        if (r.callback) r.callback(r.receiver, text, progress);
}

// ---- The application's preference group -------------------------------------------------------------------

bool OfApp::populate_prefs()
{
    OfAttr* attr = get_factory().get_vars().add(OfVars::TYPE_APP_PREFS, "general", OfAttr::TYPE_REFERENCE,
                                                OfAttr::CONTAINER_SINGLE, OfAttr::VISUAL_HINT_DEFAULT);
    if (!attr) return false;
    // The object is embedded in the same parent that holds the attribute, which then refers to it.
    OfObject* general = attr->get_parent_object()->add_embedded_object("general", "Generic", nullptr, 0);
    if (!general) return false;
    attr->set_object(general, 0, nullptr, OfAttr::CyclicCheckInfo(OfAttr::CyclicCheckInfo::NO_CHECK));
    return true;
}
