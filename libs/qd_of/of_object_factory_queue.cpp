// The deferred-change queues: calls made off the application thread, or on
// protected objects while an evaluation runs, wait here and are replayed in
// call order by the next flush on the application thread.

#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"
#include "qd_of/private/of_attr_commands.h"
#include "qd_system/sys_lock.h"

namespace {
// The attribute of an attribute command, or null once it is gone: the
// record's handle knows the attribute it was taken for.
OfAttr* live_attribute(const OfObjectFactoryCommand& command)
{
    if (command.kind != OfObjectFactoryCommand::KIND_ATTRIBUTE) return nullptr;
    const auto* record = dynamic_cast<const CmdDataAttr*>(command.data.get());
    return record ? record->get() : nullptr;
}
} // namespace

void OfObjectFactory::add_command(OfObjectFactoryCommand::Callback callback, OfCommandData* data)
{
    auto command = std::make_unique<OfObjectFactoryCommand>();
    command->kind = OfObjectFactoryCommand::KIND_PLAIN;
    command->callback = callback;
    command->data.reset(data);
    command->asleep = false;
    m_command_lock->lock(SysThreadLockBase::DURATION_SHORT);
    // Plain commands wait for the end of any evaluation.
    m_evaluation_commands.add(command.release());
    m_queued_count.fetch_add(1, std::memory_order_release);
    m_command_lock->unlock();
}

void OfObjectFactory::add_command(OfAttr& attribute, OfObjectFactoryCommand::Callback callback, OfCommandData* data,
                                  const bool& asleep)
{
    auto command = std::make_unique<OfObjectFactoryCommand>();
    command->kind = OfObjectFactoryCommand::KIND_ATTRIBUTE;
    command->attribute = &attribute;
    command->object = attribute.get_parent_object();
    command->callback = callback;
    command->data.reset(data);
    command->asleep = asleep;
    m_command_lock->lock(SysThreadLockBase::DURATION_SHORT);
    if (command->object && command->object->is_protected() && attribute.is_dg_active()) {
        ++m_attr_command_counts[&attribute];
        m_evaluation_commands.add(command.release());
    } else {
        m_thread_commands.add(command.release());
    }
    if (OfObject* object = attribute.get_parent_object()) object->m_pending_command_count.fetch_add(1);
    m_queued_count.fetch_add(1, std::memory_order_release);
    m_command_lock->unlock();
}

bool OfObjectFactory::has_command(const OfAttr& attr) const
{
    if (m_queued_count.load(std::memory_order_acquire) == 0) return false;
    m_command_lock->lock(SysThreadLockBase::DURATION_SHORT);
    const bool found = m_attr_command_counts.contains(const_cast<OfAttr*>(&attr));
    m_command_lock->unlock();
    return found;
}

unsigned int OfObjectFactory::get_command_count() const
{
    if (m_queued_count.load(std::memory_order_acquire) == 0) return 0;
    m_command_lock->lock(SysThreadLockBase::DURATION_SHORT);
    const unsigned int count = m_evaluation_commands.get_count();
    m_command_lock->unlock();
    return count;
}

void OfObjectFactory::process_commands(const CoreVector<OfObjectFactoryCommand*>& commands)
{
    // Every attribute of the batch sleeps while the batch replays, so that
    // its changes go out once, after all replays.
    // Objects that die during the batch are recorded by drop_commands and
    // skipped from then on.
    auto object_gone = [&](const OfObject* object) {
        m_command_lock->lock(SysThreadLockBase::DURATION_SHORT);
        const bool gone = m_dead_targets.contains(object);
        m_command_lock->unlock();
        return gone;
    };
    for (OfObjectFactoryCommand* command : commands) {
        if (command->kind == OfObjectFactoryCommand::KIND_OBJECT) {
            command->object->m_pending_command_count.fetch_sub(1);
            if (command->asleep) command->object->asleep();
        } else if (command->kind == OfObjectFactoryCommand::KIND_ATTRIBUTE) {
            if (command->object && !object_gone(command->object)) command->object->m_pending_command_count.fetch_sub(1);
            if (OfAttr* attr = live_attribute(*command))
                if (command->asleep) attr->asleep();
        }
    }
    for (OfObjectFactoryCommand* command : commands) {
        // A record whose attribute or object died in the meantime is dropped.
        const bool target_gone =
            (command->kind == OfObjectFactoryCommand::KIND_ATTRIBUTE && !live_attribute(*command)) ||
            (command->kind == OfObjectFactoryCommand::KIND_OBJECT && object_gone(command->object));
        if (!target_gone && command->callback) command->callback(command->data.get());
    }
    // Targets wake in reverse order, so the batch's notifications go out once, after all replays.
    for (unsigned int i = commands.get_count(); i-- > 0;) {
        OfObjectFactoryCommand* command = commands[i];
        if (!command->asleep) continue;
        if (command->kind == OfObjectFactoryCommand::KIND_OBJECT) {
            if (!object_gone(command->object)) command->object->awake(false);
        } else if (OfAttr* attr = live_attribute(*command)) {
            attr->awake(false);
        }
    }
    for (OfObjectFactoryCommand* command : commands) delete command;
    m_command_lock->lock(SysThreadLockBase::DURATION_SHORT);
    m_dead_targets.remove_all();
    m_command_lock->unlock();
}

void OfObjectFactory::set_current_time(const double& time)
{
    m_command_lock->lock(SysThreadLockBase::DURATION_SHORT);
    m_pending_time = time;
    if (!m_has_pending_time) m_queued_count.fetch_add(1, std::memory_order_release);  // so that the next flush looks
    m_has_pending_time = true;
    m_command_lock->unlock();
}

void OfObjectFactory::flush()
{
    if (m_queued_count.load(std::memory_order_acquire) == 0) return;
    // One flush at a time, on any thread: a flush started by a replay does nothing.
    bool idle = false;
    if (!m_is_flushing.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) return;
    if (!m_application->is_app_thread()) {
        // Off the application thread only the plain commands replay, once:
        // the other kinds would defer themselves again, into the same queue
        // while their targets stay protected, and a loop here would never end.
        CoreVector<OfObjectFactoryCommand*> batch;
        m_command_lock->lock(SysThreadLockBase::DURATION_SHORT);
        if (!m_application->is_evaluating()) {
            CoreVector<OfObjectFactoryCommand*> kept;
            for (OfObjectFactoryCommand* command : m_evaluation_commands)
                (command->kind == OfObjectFactoryCommand::KIND_PLAIN ? batch : kept).add(command);
            m_evaluation_commands = kept;
            m_queued_count.fetch_sub(batch.get_count(), std::memory_order_release);
        }
        m_command_lock->unlock();
        if (!batch.is_empty()) process_commands(batch);
        m_is_flushing.store(false, std::memory_order_release);
        return;
    }
    for (;;) {
        // The batch leaves the queues under the lock; the replays run without
        // it, so that a thread adding a call while they run never waits on them.
        CoreVector<OfObjectFactoryCommand*> batch;
        bool apply_time = false;
        double time = 0.0;
        m_command_lock->lock(SysThreadLockBase::DURATION_SHORT);
        batch.add_array(m_thread_commands);
        m_thread_commands.remove_all();
        if (!m_application->is_evaluating()) {
            batch.add_array(m_evaluation_commands);
            m_evaluation_commands.remove_all();
            m_attr_command_counts.remove_all();
            m_context_command_counts.remove_all();
            if (m_has_pending_time) {
                apply_time = true;
                time = m_pending_time;
                m_has_pending_time = false;
                m_queued_count.fetch_sub(1, std::memory_order_release);
            }
        }
        m_queued_count.fetch_sub(batch.get_count(), std::memory_order_release);
        m_command_lock->unlock();
        if (!batch.is_empty()) process_commands(batch);
        if (apply_time) m_time->set_current(time);
        if (batch.is_empty() && !apply_time) break;
    }
    m_is_flushing.store(false, std::memory_order_release);
}
