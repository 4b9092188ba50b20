// Deferred changes of objects and contexts, the commands of dying objects,
// protection changes, parallel protection and the protection callbacks.
#include <algorithm>
#include <vector>

#include "qd_of/of_app.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_system/sys_lock.h"
#include "qd_system/sys_thread_manager.h"
#include "qd_system/sys_thread_task.h"

namespace {
// Keeps deferred commands for objects and contexts in two queues and carries out changes of
// protection. Commands wait in the evaluation or the thread queue; when a change ends off the
// application thread, those whose target has lost protection move to the thread queue, and a dying
// object takes its own with it. The queues and their counts change under m_command_lock, while an
// atomic total lets has_command answer without the lock when nothing waits. Beginning and ending a
// change work as a pair on one atomic flag, and protect_objects spreads the work over tasks.
typedef SysThreadLockGuard<SysThreadLockRecursive> CommandGuard;

// Protects or unprotects one slice of a set of objects.
class OfProtectionChangeTask : public SysThreadTask {
public:
    void run(const unsigned int&) override
    {
        // Slices do not overlap, so no two tasks handle the same position of the set.
        for (unsigned int i = m_first; i < m_end; ++i) (*m_objects)[i]->protect(m_protect);
    }
    // Borrowed from the caller of protect_objects, which waits for the tasks before it returns.
    const CoreSet<OfObject*>* m_objects = nullptr;
    unsigned int m_first = 0;
    unsigned int m_end = 0;
    bool m_protect = true;
};
} // namespace

// ---- Object and context commands ------------------------------------------------------------

void OfObjectFactory::add_command(OfObject& object, OfObjectFactoryCommand::Callback callback, OfCommandData* data)
{
    auto command = std::make_unique<OfObjectFactoryCommand>();
    command->kind = OfObjectFactoryCommand::KIND_OBJECT;
    command->object = &object;
    command->callback = callback;
    command->data.reset(data);
    CommandGuard guard(*m_command_lock, SysThreadLockBase::DURATION_SHORT);
    // The protection at this moment picks the queue. The queues hold raw pointers, so release()
    // hands the command over, and whoever takes it out has to delete it.
    if (object.is_protected()) m_evaluation_commands.add(command.release());
    else m_thread_commands.add(command.release());
    object.m_pending_command_count.fetch_add(1, std::memory_order_acq_rel);
    m_queued_count.fetch_add(1, std::memory_order_release);
}

void OfObjectFactory::add_command(OfContext& context, OfObjectFactoryCommand::Callback callback, OfCommandData* data)
{
    auto command = std::make_unique<OfObjectFactoryCommand>();
    command->kind = OfObjectFactoryCommand::KIND_CONTEXT;
    command->context = &context;
    command->callback = callback;
    command->data.reset(data);
    CommandGuard guard(*m_command_lock, SysThreadLockBase::DURATION_SHORT);
    // This count is what has_command reads. Unlike object commands, those of a context go to the
    // evaluation queue whether or not it is protected.
    ++m_context_command_counts[&context];
    m_evaluation_commands.add(command.release());
    m_queued_count.fetch_add(1, std::memory_order_release);
}

bool OfObjectFactory::has_command(const OfContext& context) const
{
    if (m_queued_count.load(std::memory_order_acquire) == 0) return false;
    CommandGuard guard(*m_command_lock, SysThreadLockBase::DURATION_SHORT);
    const int* count = m_context_command_counts.find(const_cast<OfContext*>(&context));
    // An entry can stand at zero, because end_protection_change lowers the count without removing
    // it.
    return count && *count > 0;
}

void OfObjectFactory::drop_commands(const OfObject& object)
{
    if (!m_command_lock) return;
    CommandGuard guard(*m_command_lock, SysThreadLockBase::DURATION_SHORT);
    // A batch being replayed holds its commands: they are skipped by the replay.
    if (m_is_flushing) m_dead_targets.add(&object);
    // Tested after the dead target is noted, so that a running replay learns of the object even
    // when its count is zero.
    if (object.get_pending_command_count() <= 0) return;
    for (CoreVector<OfObjectFactoryCommand*>* queue : {&m_thread_commands, &m_evaluation_commands}) {
        // Backwards, so that a removal does not shift entries still to be looked at. Both queues
        // are searched because the object's protection may have changed between two commands.
        for (unsigned int i = queue->get_count(); i-- > 0;) {
            OfObjectFactoryCommand* command = (*queue)[i];
            if (command->object != &object) continue;
            if (command->kind == OfObjectFactoryCommand::KIND_ATTRIBUTE) m_attr_command_counts.remove(command->attribute);
            queue->remove(i);
            delete command;
            m_queued_count.fetch_sub(1, std::memory_order_release);
        }
    }
    const_cast<OfObject&>(object).m_pending_command_count.store(0, std::memory_order_release);
}

// ---- Protection ---------------------------------------------------------------------------------------

void OfObjectFactory::begin_protection_change()
{
    int32_t expected = 0;
    // The flag is 0 or 1 and not a depth: a second begin changes nothing, and the first end closes
    // the change.
    if (!m_protection_change.compare_exchange_strong(expected, 1)) return;
    if (get_application().is_app_thread()) m_protection_boundary = m_object_counter.load();
}

void OfObjectFactory::end_protection_change()
{
    int32_t expected = 1;
    if (!m_protection_change.compare_exchange_strong(expected, 0)) return;
    if (get_application().is_app_thread()) {
        // With the boundary at its highest value, a later change begun on another thread, which
        // leaves the boundary alone, covers every id below it.
        m_protection_boundary = 0xFFFFFFFFu;
        return;
    }
    // Commands whose targets are no longer protected move to the thread queue, in order.
    CommandGuard guard(*m_command_lock, SysThreadLockBase::DURATION_SHORT);
    // Serves as scratch space for the commands that stay, and is emptied again at the end.
    m_protected_commands.remove_all();
    for (OfObjectFactoryCommand* command : m_evaluation_commands) {
        bool still = true;
        switch (command->kind) {
        case OfObjectFactoryCommand::KIND_ATTRIBUTE:
            still = command->object && command->object->is_protected();
            if (!still) {
                // The count covers commands in the evaluation queue, so one that leaves it is
                // subtracted, and the entry goes when none is left.
                if (int* count = m_attr_command_counts.find(command->attribute)) {
                    if (--*count <= 0) m_attr_command_counts.remove(command->attribute);
                }
            }
            break;
        case OfObjectFactoryCommand::KIND_OBJECT: still = command->object->is_protected(); break;
        case OfObjectFactoryCommand::KIND_CONTEXT:
            still = command->context->is_protected();
            if (!still) {
                if (int* count = m_context_command_counts.find(command->context)) --*count;
            }
            break;
        default: break;
        }
        (still ? m_protected_commands : m_thread_commands).add(command);
    }
    m_evaluation_commands = m_protected_commands;
    m_protected_commands.remove_all();
}

bool OfObjectFactory::is_object_protected(const OfObject& object) const
{
    // With a boundary of 100, the object with id 99 counts as protected during the change and the
    // one with id 100 does not.
    return m_protection_change.load() != 0 && object.get_factory_id() < m_protection_boundary;
}

void OfObjectFactory::protect_objects(const CoreSet<OfObject*>& objects, const bool& protect) const
{
    const unsigned int n = objects.get_count();
    if (n == 0) return;
    SysThreadManager& threads = get_application().get_thread_manager();
    // About four slices per worker, so that uneven slices balance out.
    const unsigned int slices = 4 * std::max(1u, threads.get_thread_count());
    // Both divisions round up. Two workers give 8 slices; for 20 objects the chunk is 27 / 8 = 3
    // and the count 22 / 3 = 7, the last task taking just 18 and 19.
    const unsigned int chunk = std::max(1u, (slices + n - 1) / slices);
    const unsigned int count = (n + chunk - 1) / chunk;
    // Sized once, because the manager is given references to the elements.
    std::vector<OfProtectionChangeTask> tasks(count);
    SysThreadTaskManager manager(&threads);
    for (unsigned int i = 0; i < count; ++i) {
        tasks[i].m_objects = &objects;
        tasks[i].m_first = i * chunk;
        tasks[i].m_end = std::min((i + 1) * chunk, n);
        tasks[i].m_protect = protect;
        manager.add_task(tasks[i], false, true);
    }
    manager.wait_until_completed();
}

void OfObjectFactory::register_protection_callback(void (*function)(void*), void* user_data)
{
    m_protection_callbacks.add({function, user_data});
}

void OfObjectFactory::unregister_protection_callback(void (*function)(void*), void* user_data)
{
    for (unsigned int i = 0; i < m_protection_callbacks.get_count(); ++i) {
        // Function and user data must both match. One registration is removed per call, so a pair
        // registered twice needs two calls.
        if (m_protection_callbacks[i].first == function && m_protection_callbacks[i].second == user_data) {
            m_protection_callbacks.remove(i);
            return;
        }
    }
}

void OfObjectFactory::call_protection_callbacks() const
{
    for (const auto& callback : m_protection_callbacks) callback.first(callback.second);
}
