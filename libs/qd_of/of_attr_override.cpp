// Overrides: one attribute reading another's values, curves and texture;
// the registry of which attributes each attribute overrides, instances that
// follow their source's override, and the overridden and promoted marks.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/private/of_attr_commands.h"
#include "qd_of/private/of_attr_storage.h"

using namespace of_attr_storage;

namespace {

// Overriding attribute -> the attributes it overrides. A key is present
// exactly while its list is not empty.
std::unordered_map<const OfAttr*, std::vector<OfAttr*>>& override_users()
{
    static auto* table = new std::unordered_map<const OfAttr*, std::vector<OfAttr*>>();  // outlives static attributes
    return *table;
}

// The pointer leads into the table and is good only until the table changes, so callers that may
// alter overrides while looping copy the list first. Null means none, and a list that is returned
// has at least one attribute in it.
const std::vector<OfAttr*>* users_of(const OfAttr* attr)
{
    // Most scenes override nothing: no hash and bucket division then.
    const auto& users = override_users();
    if (users.empty()) return nullptr;
    const auto found = users.find(attr);
    return found == users.end() ? nullptr : &found->second;
}

CoreString attr_path(const OfAttr& attr) { return attr.get_full_name(); }

// A queued call from the override functions. Both attributes are held so that replay can find out
// whether they still exist, whereas data is a plain pointer that must stay usable until then.
struct CmdDataOverride : public CmdDataAttr {
    enum Kind { OVERRIDE, REMOVE, SET_OVERRIDEN };
    CmdDataOverride(const OfAttr& attr, const Kind& k, const OfAttr* o, const bool& f, void* d)
        : CmdDataAttr(attr), kind(k), flag(f), data(d)
    {
        if (o) with = OfAttrWeak(*o);
    }
    Kind kind;
    OfAttrWeak with;
    bool flag;
    void* data;
};

// Replay goes through the public methods again, so the queued change passes the same tests as a
// direct call. It is dropped if the attribute itself is gone.
void replay_override(OfCommandData* record)
{
    auto& r = static_cast<CmdDataOverride&>(*record);
    OfAttr* attr = r.get();
    if (!attr) return;
    switch (r.kind) {
    case CmdDataOverride::OVERRIDE:
        // An override that died in the queue is not put in place.
        if (OfAttr* with = r.with.get()) attr->override(with, r.data);
        break;
    case CmdDataOverride::REMOVE: attr->remove_override(r.data); break;
    case CmdDataOverride::SET_OVERRIDEN: attr->set_overriden(r.flag); break;
    }
}

} // namespace

OfAttr* OfAttr::get_override() const
{
    return m_override == OfAttrPtr::s_null ? nullptr : static_cast<OfAttr*>(OfAttrPtr(m_override));
}

void OfAttr::get_override_users(CoreVector<OfAttr*>& users) const
{
    const std::vector<OfAttr*>* found = users_of(this);
    if (!found) return;
    users.remove_all();
    for (OfAttr* user : *found) users.add(user);
}

// True when this attribute stands in for others, the opposite direction from get_override, which
// gives the attribute this one reads.
bool OfAttr::is_override() const { return users_of(this) != nullptr; }

bool OfAttr::overrides_exist() { return !override_users().empty(); }

bool OfAttr::is_override_user_protected() const
{
    if (const std::vector<OfAttr*>* found = users_of(this))
        for (const OfAttr* user : *found)
            if (user->m_object->is_protected()) return true;
    return false;
}

bool OfAttr::is_override_flag_change_event(const OfAttrEvent& event) { return event.m_type == OfAttrEvent::TYPE_OVERRIDEN; }

// Decides whether this attribute may read from attr: both types must be manageable and following
// the values must not lead back here. If A reads B and B reads C, then C may not read A, because
// the walk from A reaches C.
bool OfAttr::can_use_override(const OfAttr* attr) const
{
    if (!attr || attr == this) return false;
    if (!OfContext::is_cam_type_managed(get_type(), get_visual_hint()) ||
        !OfContext::is_cam_type_managed(attr->get_type(), attr->get_visual_hint()))
        return false;
    // What attr reads must not lead back here, whatever the attribute's part
    // in the dependency graph: reads would go round the ring for ever.
    std::unordered_set<const OfAttr*> seen{attr};
    for (const OfAttr* at = attr;;) {
        const OfAttr* next = at->get_source_attr(255);
        if (!next || next == at) break;
        if (next == this) return false;
        // A ring that does not include this attribute would keep the walk going for ever, so it
        // stops at the first attribute seen twice.
        if (!seen.insert(next).second) break;
        at = next;
    }
    if (!is_dg_active() || m_output_dirtiness == 0 || is_dg_cyclic()) return true;
    if (attr->get_type() != TYPE_REFERENCE) return true;
    // A reference can also close a ring through the object it points to, which the walk above does
    // not follow. Values without an object are skipped.
    for (const uint32_t value : attr->m_shared->values) {
        const OfObject* object = reference_pool().get(entry(value).pages[0].reference)->object;
        if (object && object->is_cyclic_reference(this)) return false;
    }
    return true;
}

void OfAttr::override(OfAttr* attr, void* data)
{
    if (get_type() == TYPE_OBJECT || attr == get_override()) return;
    if (stop_evaluation_if_locked(false)) {
        defer(&replay_override, new CmdDataOverride(*this, CmdDataOverride::OVERRIDE, attr, false, data));
        return;
    }
    flush_queue();
    _override(attr, true, data);
}

// Takes off the present override, registers the new one, carries it to instances and then sends
// the events. A null attr amounts to removal.
void OfAttr::_override(OfAttr* attr, const bool& notify, void* data)
{
    // Read before the old override goes, since the events below compare the new state with what
    // readers saw before the call.
    const bool was_animated = reads_animated(), was_textured = reads_textured();
    const bool allowed = !attr || (attr != this && can_use_override() && can_use_override(attr));
    if (OfAttr* old = get_override()) {
        // The removal is silent when a replacement follows, so listeners get one set of events for
        // the swap. If nothing replaces the old override, the removal has to report itself.
        _start_remove_override(notify && !(attr && allowed), data);
        _end_remove_override(old);
    }
    if (!allowed) {
        CORE_LOG_ERROR("Overridding Attribute '" << attr_path(*this) << "': with '" << attr_path(*attr) << "' in '"
                                                 << m_object->get_full_name() << "' is not allowed.\n");
        return;
    }
    if (!attr) return;
    // A dependency is needed only between different objects; _end_remove_override tests the same
    // condition when taking it away.
    if (attr->m_object != m_object) attr->m_object->add_dep(this, OfObject::DEPENDENCY_OVERRIDE, 0);
    // The table entry and m_override describe the same link from both ends and must be set
    // together.
    override_users()[attr].push_back(this);
    m_override = attr->m_handle;
    for (OfObject* instance : m_object->get_instances()) {
        OfAttr* mirror = get_same_attr(instance);
        // Instances with values of their own keep them, and those already reading attr are left
        // alone so they are not registered twice.
        if (mirror && mirror != this && !mirror->is_local() && mirror->get_override() != attr)
            mirror->_override(attr, notify, nullptr);
    }
    if (!notify) return;
    // Replacing one animated source with another raises no TYPE_ANIMATE event, because the state
    // is the same before and after.
    if (attr->reads_animated() != was_animated) {
        OfAttrEvent event(OfAttrEvent::TYPE_ANIMATE);
        event.m_requester = data;
        raise_object_attr_changed(event);
    }
    if (attr->reads_textured() != was_textured) {
        OfAttrEvent event(OfAttrEvent::TYPE_TEXTURE);
        event.m_requester = data;
        raise_object_attr_changed(event);
    }
    send_event_set_value(nullptr, attr->m_shared->get_count(), VALUE_PAGE_COMMITTED, data, 4,
                         OfAttrEvent::EVENT_FLAG_INDIRECT | OfAttrEvent::EVENT_FLAG_REFERENCES);
}

void OfAttr::remove_override(void* data)
{
    if (stop_evaluation_if_locked(false)) {
        defer(&replay_override, new CmdDataOverride(*this, CmdDataOverride::REMOVE, nullptr, false, data));
        return;
    }
    flush_queue();
    _remove_override(true, data);
}

void OfAttr::_remove_override(const bool& notify, void* data)
{
    OfAttr* old = get_override();
    if (!old) {
        // A handle that no longer leads to an attribute is cleared, with no link left to undo from
        // this side.
        m_override = OfAttrPtr::s_null;
        return;
    }
    _start_remove_override(notify, data);
    _end_remove_override(old);
}

// First half of a removal: clears the handle here and on the instances that follow, then notifies.
// The registry and dependency stay until _end_remove_override, which needs the old attribute
// passed in because the handle is gone by then.
void OfAttr::_start_remove_override(const bool& notify, void* data)
{
    OfAttr* old = get_override();
    // Cleared before the comparisons below, so that reads_animated and reads_textured describe the
    // attribute's own state.
    m_override = OfAttrPtr::s_null;
    for (OfObject* instance : m_object->get_instances()) {
        OfAttr* mirror = get_same_attr(instance);
        if (mirror && mirror != this && !mirror->is_local() && old && mirror->get_override() == old)
            mirror->_start_remove_override(notify, data);
    }
    if (!notify) return;
    send_event_set_value(nullptr, m_shared->get_count(), VALUE_PAGE_COMMITTED, data, 4,
                         OfAttrEvent::EVENT_FLAG_INDIRECT | OfAttrEvent::EVENT_FLAG_REFERENCES);
    if (!old) return;
    if (old->reads_animated() != reads_animated()) {
        OfAttrEvent event(OfAttrEvent::TYPE_ANIMATE);
        event.m_requester = data;
        raise_object_attr_changed(event);
    }
    if (old->reads_textured() != reads_textured()) {
        OfAttrEvent event(OfAttrEvent::TYPE_TEXTURE);
        event.m_requester = data;
        raise_object_attr_changed(event);
    }
}

void OfAttr::_end_remove_override(OfAttr* old)
{
    if (!old) return;
    auto& table = override_users();
    const auto found = table.find(old);
    if (found != table.end()) {
        std::vector<OfAttr*>& users = found->second;
        const auto at = std::find(users.begin(), users.end(), this);
        if (at != users.end()) {
            // The last user takes the freed place.
            *at = users.back();
            users.pop_back();
        }
        // Erasing the emptied list keeps the rule that a key means at least one user, on which
        // is_override and overrides_exist depend.
        if (users.empty()) table.erase(found);
    }
    if (old->m_object != m_object)
        if (void* handle = old->m_object->dependency_exists(this, OfObject::DEPENDENCY_OVERRIDE, 0))
            old->m_object->remove_dep(handle);
    for (OfObject* instance : m_object->get_instances()) {
        OfAttr* mirror = get_same_attr(instance);
        if (!mirror || mirror == this || mirror->is_local()) continue;
        // The instances' handles are already cleared, so the registry is what still shows who
        // followed old. It is searched anew for each instance because the recursive call can erase
        // the list.
        const std::vector<OfAttr*>* users = users_of(old);
        if (users && std::find(users->begin(), users->end(), mirror) != users->end()) mirror->_end_remove_override(old);
    }
}

// Cuts the links in both directions without sending value events: first the attributes that read
// this one, then the one it reads.
void OfAttr::release_overrides()
{
    if (const std::vector<OfAttr*>* found = users_of(this)) {
        // Copied because _end_remove_override takes entries out of the list during the loop.
        const std::vector<OfAttr*> users = *found;
        for (OfAttr* user : users) {
            user->m_override = OfAttrPtr::s_null;
            user->_end_remove_override(this);
        }
        override_users().erase(this);
    }
    if (OfAttr* old = get_override()) {
        m_override = OfAttrPtr::s_null;
        _end_remove_override(old);
    }
}

void OfAttr::set_overriden(const bool& flag)
{
    if (stop_evaluation_if_locked(false)) {
        defer(&replay_override, new CmdDataOverride(*this, CmdDataOverride::SET_OVERRIDEN, nullptr, flag, nullptr));
        return;
    }
    flush_queue();
    if (is_overriden() == flag) return;
    // The test above ensures that the flag differs from the wanted state, so flipping it sets the
    // right value.
    m_flags ^= static_cast<uint32_t>(FLAG_OVERRIDEN);
    OfAttrEvent event(OfAttrEvent::TYPE_OVERRIDEN);
    event.m_count = flag ? 1 : 0;
    raise_object_attr_changed(event);
}

void OfAttr::set_promoted(const bool& flag)
{
    if (is_promoted() == flag) return;
    m_flags ^= static_cast<uint32_t>(FLAG_PROMOTE_ATTRIBUTE);
    OfAttrEvent event(OfAttrEvent::TYPE_PROMOTED);
    raise_object_attr_changed(event);
}

// ---- Passing changes to the overridden attributes ----------------------------------------------------

void OfAttr::raise_on_override_users(OfAttrEvent& event)
{
    const std::vector<OfAttr*>* found = users_of(this);
    if (!found) return;
    const std::vector<OfAttr*> users = *found;
    for (OfAttr* user : users) {
        // The user's object takes over the dirtiness of this one before the event is raised, so
        // handlers already find it there.
        user->m_object->set_dirtiness(m_object->get_dirtiness(), m_object->get_dirtiness_flags());
        user->raise_object_attr_changed(event);
    }
}

void OfAttr::send_to_override_users(const int& dirtiness, const int& flags)
{
    const std::vector<OfAttr*>* found = users_of(this);
    if (!found || !m_runtime) return;
    const std::vector<OfAttr*> users = *found;
    for (OfAttr* user : users) {
        bool any = false;
        // The runtime is tested on each pass because the loop also runs after send_dirtiness has
        // been called for an earlier user.
        for (unsigned int e = 0; m_runtime && e < m_runtime->events.get_count(); ++e) {
            if (m_runtime->events[e].m_type == OfAttrEvent::TYPE_SLEEP_MARKER) continue;
            // The indirect mark goes on a copy, leaving this attribute's own queue as it was.
            OfAttrEvent copy = m_runtime->events[e];
            copy.m_flags |= OfAttrEvent::EVENT_FLAG_INDIRECT;
            user->get_runtime().events.add(std::move(copy));
            any = true;
        }
        // Dirtiness is sent only if an event was passed on. A queue holding nothing but sleep
        // markers sends none, while a marker and one value event give the user one copy.
        if (any) user->send_dirtiness(dirtiness, flags);
    }
}
