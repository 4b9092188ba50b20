#include "qd_of/of_object.h"

#include <algorithm>

#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_command.h"
#include "qd_of/of_context.h"
#include "qd_of/of_module.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_time.h"
#include "qd_of/private/of_attr_def.h"
#include "qd_of/private/of_attr_identifier.h"
#include "qd_of/private/of_attr_references.h"
#include "qd_of/private/of_kept_dates.h"
#include "qd_of/private/of_name_bytes.h"
#include "qd_of/private/of_object_busy.h"
#include "qd_of/private/of_read_scope.h"
#include "qd_system/sys_lock.h"
#include "qd_system/sys_timer.h"

namespace {
// Below this many attributes a scan of the list is as quick as a lookup.
constexpr unsigned int s_indexed_attribute_count = 32;

// Whether the attributes of mine from first on bear the names of the
// source's at the same places (and mine are no more than the source's).
bool names_follow(const CoreVector<OfAttr*>& mine, const CoreVector<OfAttr*>& source, const unsigned int& first)
{
    if (mine.get_count() > source.get_count()) return false;
    for (unsigned int i = first; i < mine.get_count(); ++i)
        if (!of_name_bytes::equal(mine[i]->get_name(), source[i]->get_name())) return false;
    return true;
}
} // namespace

CORE_IMPLEMENT_CLASS(OfObject, OfItem)

namespace {
const bool s_true = true;
const bool s_false = false;
} // namespace

// An object being made is reachable by no other thread and has no full name
// cached: it is named without the name lock and without forgetting names.
OfObject::OfObject(const CoreString& name, OfContext& context, OfClass* cls)
    : OfItem(context.get_factory()), m_class(cls)
{
    store_name(name);
    init(&context);
}

OfObject::OfObject(const CoreString& name, OfObjectFactory& factory, OfClass* cls) : OfItem(factory), m_class(cls)
{
    store_name(name);
    init(nullptr);
}

void OfObject::init(OfContext* context)
{
    m_context = context;
    m_factory_id = get_factory().take_object_id();
}

OfObject::~OfObject()
{
    OfObjectFactory& factory = get_factory();
    factory.drop_commands(*this);
    of_attr_references::forget_queued_object(*this);
    if (OfTime* time = factory.find_time()) time->remove_object(*this);
    // A prototype is no scene object: nobody hears of its end.
    if (!is_proto() && !m_delete_sent) send_event("EVT_ID_OF_OBJECT_DELETE", nullptr, nullptr);
    if (OfModule* module = get_module_base()) module->module_destructor();
    // What still points at the object lets go of it; an override hands its
    // dependents back to its source.
    // Snapshot first: each hand-over removes the edge from this object.
    CoreVector<void*> handles;
    for (void* handle = get_first_dependency(); handle; handle = get_next_dependency(handle)) handles.add(handle);
    for (void* handle : handles) {
        const Dependency dep = static_cast<CoreList<Dependency>::Node*>(handle)->get_item();
        OfAttr* attr = dep.attr;
        if (attr && dep.kind != DEPENDENCY_OVERRIDE) {
            attr->get_parent_object()->m_referenced_objects_dirty = true;
            if (m_is_override && m_source) {
                void* moved = m_source->add_dep(attr, dep.kind, dep.index);
                if (dep.kind == DEPENDENCY_REFERENCE) attr->hand_over_dependency(dep.index, handle, *m_source, moved);
            }
        }
        remove_dep(handle);
    }
    m_dependencies.remove_all();
    release_references(nullptr);
    if (m_source && m_source_link) {
        OfObject* source = m_source;
        source->m_instances.remove(m_source_link);
        m_source_link = nullptr;
        source->send_event("EVT_ID_OF_OBJECT_SOURCE", nullptr, nullptr);
    }
    if (!m_instances.is_empty()) {
        CoreVector<OfObject*> instances;
        for (OfObject* instance : m_instances) instances.add(instance);
        m_instances.remove_all();
        // Instances left on a dying source become local to their prototype;
        // destroying them here would pull objects out of a context that may be
        // walking its items, and lose them.
        for (OfObject* instance : instances) {
            // What the instance read through this object becomes its own
            // before the values go with this object's attributes.
            for (OfAttr* attr : instance->m_attributes) attr->keep_source_values();
            instance->m_source = nullptr;
            instance->m_source_link = nullptr;
            if (!instance->m_attribute_positions && instance->m_attributes.get_count() > s_indexed_attribute_count)
                instance->index_attributes();
            OfObject& proto = instance->m_class->get_proto();
            if (&proto != this && &proto != instance) instance->set_source(&proto);
        }
    }
    if (m_class_embedded_link) {
        m_class->m_embedded_objects.remove(m_class_embedded_link);
        m_class_embedded_link = nullptr;
    }
    _remove_all_embedded_objects();
    for (OfAttr* attr : m_attributes) delete attr;
    m_attributes.remove_all();
    m_attribute_positions.reset();
    release_local_variables();
    if (m_module_data_created && m_class) {
        m_module_data_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
        if (m_module_data && !m_class->destroy_module_data(*this, m_module_data))
            CORE_LOG_ERROR("OfObject: " << get_class_name() << ": Failed to destroy module data.\n");
        m_module_data_created = false;
        m_module_data_lock.unlock();
    }
    destroy_module();
}

void OfObject::set_source(OfObject* source)
{
    if (m_source && m_source_link) m_source->m_instances.remove(m_source_link);
    m_source_link = nullptr;
    m_source = source;
    m_source_link = source ? source->m_instances.add(this) : nullptr;
    // Positions taken from the old source are the new one's no more.
    if (!m_attribute_positions && m_attributes.get_count() > s_indexed_attribute_count) index_attributes();
}

// ---- Identity --------------------------------------------------------------------

const CoreString& OfObject::get_class_name() const { return m_class->get_name(); }
bool OfObject::is_kindof(const CoreString& class_name) const { return m_class->is_kindof(class_name); }
bool OfObject::is_kindof(const OfClass& cls) const { return m_class->is_kindof(cls); }

CoreString OfObject::get_contextual_name() const
{
    FullNameBuild build;
    if (m_parent) return m_parent->get_contextual_name() + "." + get_name();
    return get_name();
}

const CoreString& OfObject::get_full_name() const
{
    if (const CoreString* cached = get_cached_full_name()) return *cached;
    FullNameBuild build;
    // An embedded object's name is built on its parent's, which is cached
    // first: names below are only ever cached after the names above them.
    CoreString name;
    if (m_parent) name = m_parent->get_full_name() + "." + get_name();
    else if (const OfContext* context = find_context()) name = context->get_full_name() + "/" + get_name();
    else name = get_name();
    return install_full_name(new CoreString(std::move(name)));
}

void OfObject::set_name_dirty()
{
    NameChange change;
    forget_full_names();
}

void OfObject::forget_full_names()
{
    if (!forget_full_name()) return;
    for (OfObject* embedded : m_embedded_objects) embedded->forget_full_names();
}

bool OfObject::rename(const CoreString& name)
{
    if (m_parent) {
        m_parent->rename_embedded_object(*this, name);
        return get_name() == name;
    }
    // Objects held by a context are renamed by the context, which keeps their
    // names unique and indexed.
    OfContext* context = get_context();
    return context ? context->rename_object(*this, name) : false;
}

const GuiIcon* OfObject::get_item_icon() const { return m_class ? m_class->get_icon() : nullptr; }

// ---- Flags -----------------------------------------------------------------------

void OfObject::set_remote(const bool& value)
{
    value ? activate_flag(FLAG_REMOTE) : desactivate_flag(FLAG_REMOTE);
    for (OfObject* embedded : m_embedded_objects) embedded->set_remote(value);
}
void OfObject::set_content_locked(const bool& value)
{
    value ? activate_flag(FLAG_CONTENT_LOCKED) : desactivate_flag(FLAG_CONTENT_LOCKED);
    for (OfObject* embedded : m_embedded_objects) embedded->set_content_locked(value);
}

void OfObject::activate_flag(const int& flags) { set_flags(get_flags() | flags); }
void OfObject::desactivate_flag(const int& flags) { set_flags(get_flags() & ~flags); }
void OfObject::set_flags(const int& flags)
{
    int previous = flag_word();
    if (previous == flags) return;
    flag_word() = flags;
    send_event("EVT_ID_OF_ITEM_FLAGS", nullptr, &previous);
}

// ---- Attributes ----------------------------------------------------------------------

namespace {
// Both forms of add_attribute: the attribute of that name when there is one,
// else the one make builds and attaches, given the source's attribute of the
// name (which the new one copies) or null.
template <typename Make>
OfAttr* add_named_attribute(OfObject& object, const CoreString& requested, const Make& make)
{
    stop_evaluation_if_busy(object);
    object.get_factory().flush();
    CoreString fixed;
    const CoreString& name = of_attr_identifier(requested, fixed);
    if (OfAttr* existing = object.attribute_exists(name)) return existing;
    OfObject* source = object.get_source();
    return make(name, source ? source->attribute_exists(name) : nullptr);
}
} // namespace

// A declaration read from a file comes here for each attribute: its name and
// group are used where they are, not copied into creation parameters.
OfAttr* OfObject::add_attribute(const CoreString& name, const OfAttr::Type& type, const OfAttr::Container& container,
                                const OfAttr::VisualHint& hint, const CoreString& group)
{
    return add_named_attribute(*this, name, [&](const CoreString& identifier, OfAttr* source_attr) {
        OfAttr* attr = source_attr ? new OfAttr(*this, *source_attr)
                                   : new OfAttr(*this, identifier, type, container, hint, group);
        attach_attribute(attr);
        return attr;
    });
}

OfAttr* OfObject::add_attribute(const AttrCreationParams& params)
{
    return add_named_attribute(*this, params.name, [&](const CoreString& identifier, OfAttr* source_attr) {
        if (source_attr) {
            OfAttr* attr = new OfAttr(*this, *source_attr);
            attach_attribute(attr);
            return attr;
        }
        OfAttr* attr = new OfAttr(*this, identifier, params.type, params.container, params.visual_hint, params.group);
        if (params.flags != 0) attr->set_flags(attr->get_flags() | params.flags);
        if (params.numeric_range) {
            attr->enable_range(true);
            attr->set_numeric_range(params.numeric_min, params.numeric_max);
        }
        if (params.ui_range) {
            attr->enable_ui_range(true);
            attr->set_numeric_ui_range(params.ui_min, params.ui_max);
        }
        if (params.value_count != 0) attr->set_value_count(params.value_count, nullptr);
        attach_attribute(attr);
        return attr;
    });
}

OfAttr* OfObject::add_next_source_attribute()
{
    // Names are unique within an object: the source's attribute at our
    // count is new to us while we hold exactly the ones before it.
    const unsigned int index = m_attributes.get_count();
    if (!m_source || index >= m_source->m_attributes.get_count()) return nullptr;
    stop_evaluation_if_busy(*this);
    get_factory().flush();
    OfAttr* attr = new OfAttr(*this, *m_source->m_attributes[index]);
    attach_attribute(attr);
    return attr;
}

OfAttr* OfObject::get_attribute(const unsigned int& index)
{
    return index < m_attributes.get_count() ? m_attributes[index] : nullptr;
}
const OfAttr* OfObject::get_attribute(const unsigned int& index) const
{
    return index < m_attributes.get_count() ? m_attributes[index] : nullptr;
}
OfAttr* OfObject::get_attribute(const CoreString& name)
{
    return const_cast<OfAttr*>(static_cast<const OfObject*>(this)->get_attribute(name));
}
const OfAttr* OfObject::get_attribute(const CoreString& name) const
{
    const OfAttr* attr = attribute_exists(name);
    if (!attr)
        CORE_LOG_WARNING("OfItem.get_attribute: OfItem '" << get_full_name() << "': unknown attribute '" << name << "'\n");
    return attr;
}
OfAttr* OfObject::attribute_exists(const CoreString& name)
{
    return const_cast<OfAttr*>(static_cast<const OfObject*>(this)->attribute_exists(name));
}

// An object made from its source holds the source's attributes in the
// source's order: it finds them through the source's positions and keeps
// none of its own (making them cost more than the rest of the object's
// making). Its own positions are made once its list parts from the source's,
// which every change of either list checks. So an object of many attributes
// without positions always follows its source.
void OfObject::append_attribute(OfAttr* attr)
{
    m_attributes.add(attr);
    const unsigned int count = m_attributes.get_count();
    // The first of two attributes of one name is the one found.
    if (m_attribute_positions) {
        if (!m_attribute_positions->contains(attr->get_name()))
            m_attribute_positions->set(attr->get_name(), count - 1);
        return;
    }
    if (count <= s_indexed_attribute_count) return;
    // Past the threshold only the new one is compared; at it, the whole list.
    const unsigned int first = count == s_indexed_attribute_count + 1 ? 0 : count - 1;
    if (!m_source || !names_follow(m_attributes, m_source->m_attributes, first)) index_attributes();
}

void OfObject::index_attributes()
{
    // Those that follow this list check it again.
    for (OfObject* instance : m_instances)
        if (!instance->m_attribute_positions && instance->m_attributes.get_count() > s_indexed_attribute_count)
            instance->index_attributes();
    if (m_attributes.get_count() <= s_indexed_attribute_count ||
        (m_source && names_follow(m_attributes, m_source->m_attributes, 0))) {
        m_attribute_positions.reset();
        return;
    }
    if (!m_attribute_positions) m_attribute_positions = std::make_unique<CoreHashTable<CoreString, unsigned int>>();
    else m_attribute_positions->remove_all();
    for (unsigned int i = 0; i < m_attributes.get_count(); ++i)
        if (!m_attribute_positions->contains(m_attributes[i]->get_name()))
            m_attribute_positions->set(m_attributes[i]->get_name(), i);
}

unsigned int OfObject::find_attribute_index(const CoreString& name, const unsigned int& in_source) const
{
    // Names are unique within an object: the attribute at the source's place
    // is the one when its name is (as it is where the list follows the source's).
    const unsigned int count = m_attributes.get_count();
    if (in_source < count && of_name_bytes::equal(m_attributes[in_source]->m_def->name, name)) return in_source;
    if (!m_attribute_positions && count > s_indexed_attribute_count && m_source) return 0xFFFFFFFFu;
    return find_attribute_index(name);
}

const OfAttr* OfObject::attribute_exists(const CoreString& name) const
{
    const unsigned int index = find_attribute_index(name);
    return index == 0xFFFFFFFFu ? nullptr : m_attributes[index];
}
unsigned int OfObject::find_attribute_index(const OfAttr& attr) const
{
    const unsigned int index = m_attributes.find(const_cast<OfAttr*>(&attr));
    return index == CoreVector<OfAttr*>::npos ? 0xFFFFFFFFu : index;
}
unsigned int OfObject::find_attribute_index(const CoreString& name) const
{
    if (m_attribute_positions) {
        const unsigned int* index = m_attribute_positions->find(name);
        return index ? *index : 0xFFFFFFFFu;
    }
    if (m_attributes.get_count() > s_indexed_attribute_count) {
        // The list follows the source's: the first of the name there is
        // the first here, where the list reaches that far.
        const unsigned int index = m_source->find_attribute_index(name);
        return index < m_attributes.get_count() ? index : 0xFFFFFFFFu;
    }
    // Each declaration read scans the object's and its source's few
    // attributes: their names are read from the record without a call and
    // short ones compared in place.
    for (unsigned int i = 0; i < m_attributes.get_count(); ++i)
        if (of_name_bytes::equal(m_attributes[i]->m_def->name, name)) return i;
    return 0xFFFFFFFFu;
}

unsigned int OfObject::set_attribute_index(OfAttr& attr, const unsigned int& index)
{
    const unsigned int count = m_attributes.get_count();
    unsigned int target = index > count ? count - 1 : index;
    const unsigned int clamped = target;
    const unsigned int current = find_attribute_index(attr);
    if (current == 0xFFFFFFFFu || current == target) return 0xFFFFFFFFu;
    CoreVector<OfAttr*> order = m_attributes;
    order.remove(current);
    if (current < target) --target;
    order.insert(&attr, target);
    m_attributes = order;
    index_attributes();
    for (OfObject* instance : m_instances)
        if (OfAttr* mirror = instance->attribute_exists(attr.get_name())) instance->set_attribute_index(*mirror, clamped);
    return current;
}

void OfObject::remove_attribute(OfAttr& attr)
{
    if (attr.get_parent_object() != this) {
        CORE_LOG_WARNING("OfObject.remove_attribute: Cannot remove attribute '"
                         << attr.get_full_name() << "' that is not an attribute of '" << get_full_name() << "'.\n");
        return;
    }
    stop_evaluation_if_busy(*this);
    get_factory().flush();
    for (OfObject* instance : m_instances)
        if (instance->attribute_exists(attr.get_name())) instance->remove_attribute(attr.get_name());
    // Local copies this object holds for what the attribute refers to go
    // once nothing refers to them any more.
    CoreVector<const OfObject*> copied;
    const OfAttrPtr handle(&attr);
    for (const Reference& ref : m_references)
        if (ref.attr == handle && ref.target && ref.target->is_override() && ref.target->get_parent() == this &&
            ref.target->get_source())
            copied.add(ref.target->get_source());
    release_references(&attr);
    m_attributes.remove_item(&attr);
    index_attributes();
    send_event("EVT_ID_OF_OBJECT_ATTR_REMOVED", &attr, &attr);
    delete &attr;
    for (const OfObject* source : copied) remove_override(*source);
}

void OfObject::remove_attribute(const CoreString& name)
{
    if (OfAttr* attr = get_attribute(name)) remove_attribute(*attr);
    else
        CORE_LOG_WARNING("OfObject.remove_attribute: Attribute '" << name << "' not found in object '"
                                                                  << get_full_name() << "'.\n");
}

void OfObject::remove_all_attributes()
{
    stop_evaluation_if_busy(*this);
    get_factory().flush();
    send_event("EVT_ID_OF_OBJECT_ATTR_REMOVE_ALL", nullptr, nullptr);
    for (OfObject* instance : m_instances) instance->remove_all_attributes();
    release_references(nullptr);
    for (OfAttr* attr : m_attributes) delete attr;
    m_attributes.remove_all();
    m_attribute_positions.reset();
}

namespace {
struct CmdObjectResetAttributesData : OfCommandData {
    explicit CmdObjectResetAttributesData(OfObject& o) : object(&o) {}
    OfObject* object;
};
} // namespace

void OfObject::reset_attributes()
{
    if (is_protected() && get_application().is_evaluating()) {
        get_application().stop_evaluation(false);
        get_factory().add_command(
            *this, [](OfCommandData* data) { static_cast<CmdObjectResetAttributesData&>(*data).object->reset_attributes(); },
            new CmdObjectResetAttributesData(*this));
        return;
    }
    get_factory().flush();
    // Custom attributes come after the class's and keep their values.
    const unsigned int count = std::min(m_class->get_attribute_count(), m_attributes.get_count());
    for (unsigned int i = 0; i < count; ++i) m_attributes[i]->reset();
}

void OfObject::get_attr_preset_hints(CoreArray<bool>& hints, const OfAttr& attr) const
{
    get_module();
    if (OfModule* module = get_module_base()) {
        module->get_attr_preset_hints(hints, attr);
        return;
    }
    hints.set_count(attr.get_preset_count());
    for (unsigned int i = 0; i < hints.get_count(); ++i) hints[i] = false;
}

void OfObject::asleep()
{
    ++m_sleep_depth;
    const unsigned int count = m_attributes.get_count();
    unsigned int i = 0;
    // A sleep runs nothing of anybody's: once the first attribute passed the
    // evaluation test and replayed the queue, the others need neither.
    if (count > 0 && changes_at_once()) {
        get_factory().flush();
        m_attributes[0]->fall_asleep();
        i = 1;
        if (changes_at_once()) {
            for (; i < count; ++i) m_attributes[i]->fall_asleep();
            return;
        }
    }
    for (; i < count; ++i) m_attributes[i]->asleep();
}

void OfObject::awake(const bool& flag)
{
    if (m_sleep_depth > 0) --m_sleep_depth;
    // The evaluation test and the replay made for one attribute hold for the
    // next until a wake sends: only a listener can have changed either. The
    // thread stays what it is.
    const OfApp& app = get_application();
    const bool app_thread = of_read_scope::is_app_thread(app) || app.is_app_thread();
    bool checked = false;
    for (unsigned int i = m_attributes.get_count(); i-- > 0;) {
        OfAttr* attr = m_attributes[i];
        if (!checked) {
            if (!app_thread || app.is_evaluating()) {
                attr->awake(flag);
                continue;
            }
            get_factory().flush();
            checked = true;
        }
        if (attr->wake(flag)) checked = false;
    }
}


// ---- Kind --------------------------------------------------------------------------

const bool& OfObject::is_object() const { return s_true; }
const bool& OfObject::is_context() const { return s_false; }

// ---- Module object and module data ------------------------------------------------------

ModuleObject* OfObject::get_module() const
{
    if (ModuleObject* module = m_module.load(std::memory_order_acquire)) return module;
    // The building thread reaches its module while the constructors run;
    // other threads wait on the lock until it is published.
    if (m_module_builder.load(std::memory_order_acquire) == std::this_thread::get_id()) return m_module_in_construction;
    if (is_proto() || !m_class) return nullptr;
    m_module_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
    ModuleObject* module = m_module.load(std::memory_order_acquire);
    if (!module) {
        m_module_builder.store(std::this_thread::get_id(), std::memory_order_release);
        module = m_class->create_module(const_cast<OfObject&>(*this), get_factory());
        m_module_in_construction = nullptr;
        m_module_builder.store(std::thread::id(), std::memory_order_release);
        m_module.store(module, std::memory_order_release);
    }
    m_module_lock.unlock();
    return module;
}

void OfObject::bind_module(OfModule& module)
{
    m_module_base.store(&module, std::memory_order_release);
}

void OfObject::destroy_module()
{
    ModuleObject* module = m_module.exchange(nullptr, std::memory_order_acq_rel);
    if (!module || !m_class) return;
    if (!m_class->destroy_module(*this, get_factory(), module))
        CORE_LOG_ERROR("OfObject: " << get_class_name() << ": Failed to destroy module.\n");
    m_module_base.store(nullptr, std::memory_order_release);
}

void* OfObject::get_module_data() const
{
    if (m_module_data_created || !m_class) return m_module_data;
    m_module_data_lock.lock(SysThreadLockBase::DURATION_MEDIUM);
    if (!m_module_data_created) {
        m_module_data = m_class->create_module_data(*this);
        m_module_data_created = true;
    }
    m_module_data_lock.unlock();
    return m_module_data;
}

// ---- Protection ------------------------------------------------------------------------

bool OfObject::is_protected() const
{
    if (get_factory().is_object_protected(*this)) return true;
    if (m_protection_count.load(std::memory_order_acquire) > 0) return true;
    if (get_pending_command_count() > 0) return true;
    for (const OfObject* embedded : m_embedded_objects)
        if (embedded->is_protected()) return true;
    return false;
}

void OfObject::protect(const bool& flag) const
{
    // An instance reads through its sources, so they are protected with it.
    const OfObject* object = this;
    while (object) {
        int32_t count = object->m_protection_count.load(std::memory_order_acquire);
        while (!object->m_protection_count.compare_exchange_weak(count, count + (flag ? 1 : -1),
                                                                 std::memory_order_acq_rel)) {
        }
        // The context counts its protected objects, and so do its ancestors.
        if (OfContext* context = object->get_context()) context->set_protected_object(flag);
        if (!object->is_instance()) break;
        object = object->m_source;
    }
}

void OfObject::send_event(const CoreString& name) { send_event(name, nullptr, nullptr); }

void OfObject::on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags)
{
    int reason = flags;
    const OfAttrEvent& event = attr.get_event_info();
    if (event.m_type != OfAttrEvent::TYPE_PROPAGATE) {
        of_kept_dates::Keeper::before_stamp(*this);
        set_modified_date(sys_time());
        const OfAttr::Type type = attr.get_type();
        if (type == OfAttr::TYPE_REFERENCE || type == OfAttr::TYPE_OBJECT ||
            (event.m_flags & OfAttrEvent::EVENT_FLAG_REFERENCES) ||
            (attr.is_texturable() && event.m_type == OfAttrEvent::TYPE_TEXTURE)) {
            m_referenced_objects_dirty = true;
            reason |= 4;
        }
    }
    // The class's rules run before the module: the module drops the built
    // stages the change makes stale, and a class that rules the change
    // harmless (a dirtiness of 0) must have said so by then, or the stages
    // would be rebuilt for nothing.
    if (m_class) m_class->on_attribute_change(*this, attr, dirtiness, reason);
    if (OfModule* module = get_module_base()) module->on_attribute_change(attr, dirtiness, reason);
}

// ---- Serial form and dependencies --------------------------------------------------------

void OfObject::pre_process_override(OfOverrides& overrides, const CoreString& name)
{
    if (m_class) m_class->on_pre_process_override(*this, overrides, name);
}
