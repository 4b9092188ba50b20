#include "qd_of/of_object.h"

#include "qd_base/core_log.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_context.h"
#include "qd_of/of_module.h"
#include "qd_of/of_object_factory.h"
#include "qd_system/sys_lock.h"

CORE_IMPLEMENT_CLASS(OfObject, OfItem)

namespace {
void not_built(const char* what) { CORE_LOG_DEBUG(what << ": not built yet.\n"); }
const bool s_true = true;
const bool s_false = false;
} // namespace

OfObject::OfObject(const CoreString& name, OfContext& context, OfClass* cls)
    : OfItem(context.get_factory()), m_class(cls)
{
    set_name(name);
    init(&context);
}

OfObject::OfObject(const CoreString& name, OfObjectFactory& factory, OfClass* cls) : OfItem(factory), m_class(cls)
{
    set_name(name);
    init(nullptr);
}

void OfObject::init(OfContext* context)
{
    m_context = context;
    m_module_lock = std::make_unique<SysThreadLock>();
    m_module_data_lock = std::make_unique<SysThreadLock>();
    m_factory_id = get_factory().take_object_id();
}

OfObject::~OfObject()
{
    destroy_module();
    if (m_module_data_created && m_class) m_class->destroy_module_data(*this, m_module_data);
    if (m_source && m_source_link) m_source->m_instances.remove(m_source_link);
    for (OfObject* instance : m_instances) {
        instance->m_source = nullptr;
        instance->m_source_link = nullptr;
    }
    for (OfAttr* attr : m_attributes) delete attr;
}

void OfObject::set_source(OfObject* source)
{
    if (m_source && m_source_link) m_source->m_instances.remove(m_source_link);
    m_source = source;
    m_source_link = source ? source->m_instances.add(this) : nullptr;
}

// ---- Identity --------------------------------------------------------------------

const CoreString& OfObject::get_class_name() const { return m_class->get_name(); }
bool OfObject::is_kindof(const CoreString& class_name) const { return m_class->is_kindof(class_name); }
bool OfObject::is_kindof(const OfClass& cls) const { return m_class->is_kindof(cls); }

CoreString OfObject::get_contextual_name() const
{
    if (m_parent) return m_parent->get_contextual_name() + "." + get_name();
    return get_name();
}

const CoreString& OfObject::get_full_name() const
{
    if (const CoreString* cached = get_cached_full_name()) return *cached;
    const OfObject* top = this;
    while (top->m_parent) top = top->m_parent;
    CoreString name;
    if (top->m_context) name = top->m_context->get_full_name() + "/";
    name += get_contextual_name();
    return install_full_name(new CoreString(std::move(name)));
}

void OfObject::set_name_dirty()
{
    OfItem::set_name_dirty();
    for (OfObject* embedded : m_embedded_objects) embedded->set_name_dirty();
}

bool OfObject::rename(const CoreString& name)
{
    not_built("OfObject.rename");
    (void)name;
    return false;
}

const GuiIcon* OfObject::get_item_icon() const { return m_class ? m_class->get_icon() : nullptr; }

// ---- Flags -----------------------------------------------------------------------

void OfObject::set_remote(const bool& value) { OfItem::set_remote(value); }
void OfObject::set_content_locked(const bool& value) { OfItem::set_content_locked(value); }
void OfObject::set_disabled(const bool& value)
{
    value ? activate_flag(FLAG_DISABLED) : desactivate_flag(FLAG_DISABLED);
}
void OfObject::set_parent_disabled(const bool& value)
{
    value ? activate_flag(FLAG_PARENT_DISABLED) : desactivate_flag(FLAG_PARENT_DISABLED);
}
void OfObject::set_source_disabled(const bool& value)
{
    value ? activate_flag(FLAG_SOURCE_DISABLED) : desactivate_flag(FLAG_SOURCE_DISABLED);
}

void OfObject::activate_flag(const int& flags) { set_flags(get_flags() | flags); }
void OfObject::desactivate_flag(const int& flags) { set_flags(get_flags() & ~flags); }
void OfObject::set_flags(const int& flags)
{
    if (flag_word() == flags) return;
    flag_word() = flags;
    send_event("EVT_ID_OF_ITEM_FLAGS");
}
void OfObject::_set_disabled(const bool& disabled, CoreSet<OfAttr*>&, CoreVector<int>&) { set_disabled(disabled); }

// ---- Attributes ----------------------------------------------------------------------

OfAttr* OfObject::add_attribute(const CoreString& name, const OfAttr::Type& type, const OfAttr::Container& container,
                                const OfAttr::VisualHint& hint, const CoreString& group)
{
    AttrCreationParams params;
    params.name = name;
    params.type = type;
    params.container = container;
    params.visual_hint = hint;
    params.group = group;
    return add_attribute(params);
}

OfAttr* OfObject::add_attribute(const AttrCreationParams& params)
{
    CoreString name = params.name;
    name.make_identifier();
    if (OfAttr* existing = attribute_exists(name)) return existing;
    OfAttr* attr = nullptr;
    if (m_source) {
        if (OfAttr* source_attr = m_source->attribute_exists(name)) attr = new OfAttr(*this, *source_attr);
    }
    if (!attr) {
        attr = new OfAttr(*this, name, params.type, params.container, params.visual_hint, params.group);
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
    }
    if (!is_proto()) attr->initialize();
    m_attributes.add(attr);
    m_changing_attrs.add(attr);
    send_event("EVT_ID_OF_OBJECT_ATTR_ADDED");
    m_changing_attrs.remove(m_changing_attrs.get_count() - 1);
    for (OfObject* instance : m_instances) {
        if (!instance->attribute_exists(attr->get_name())) instance->add_attribute(params);
    }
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
const OfAttr* OfObject::attribute_exists(const CoreString& name) const
{
    for (const OfAttr* attr : m_attributes)
        if (attr->get_name() == name) return attr;
    return nullptr;
}
unsigned int OfObject::find_attribute_index(const OfAttr& attr) const
{
    const unsigned int index = m_attributes.find(const_cast<OfAttr*>(&attr));
    return index == CoreVector<OfAttr*>::npos ? 0xFFFFFFFFu : index;
}
unsigned int OfObject::find_attribute_index(const CoreString& name) const
{
    for (unsigned int i = 0; i < m_attributes.get_count(); ++i)
        if (m_attributes[i]->get_name() == name) return i;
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
    for (OfObject* instance : m_instances)
        if (OfAttr* mirror = instance->attribute_exists(attr.get_name())) instance->remove_attribute(*mirror);
    m_attributes.remove_item(&attr);
    delete &attr;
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
    while (!m_attributes.is_empty()) remove_attribute(*m_attributes.get_last());
}

void OfObject::reset_attributes() { not_built("OfObject.reset_attributes"); }

CoreString OfObject::get_as_string(const OfSerialOptions&)
{
    not_built("OfObject.get_as_string");
    return CoreString();
}

// ---- Kind --------------------------------------------------------------------------

bool OfObject::is_instance() const { return m_source != nullptr && !m_source->is_proto(); }
bool OfObject::is_source() const { return !m_instances.is_empty(); }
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
    m_module_lock->lock(SysThreadLockBase::DURATION_MEDIUM);
    ModuleObject* module = m_module.load(std::memory_order_acquire);
    if (!module) {
        m_module_builder.store(std::this_thread::get_id(), std::memory_order_release);
        module = m_class->create_module(const_cast<OfObject&>(*this), get_factory());
        m_module_in_construction = nullptr;
        m_module_builder.store(std::thread::id(), std::memory_order_release);
        m_module.store(module, std::memory_order_release);
    }
    m_module_lock->unlock();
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
    m_class->destroy_module(*this, get_factory(), module);
    m_module_base.store(nullptr, std::memory_order_release);
}

void* OfObject::get_module_data() const
{
    if (m_module_data_created || !m_class) return m_module_data;
    m_module_data_lock->lock(SysThreadLockBase::DURATION_MEDIUM);
    if (!m_module_data_created) {
        m_module_data = m_class->create_module_data(*this);
        m_module_data_created = true;
    }
    m_module_data_lock->unlock();
    return m_module_data;
}

// ---- Protection ------------------------------------------------------------------------

bool OfObject::is_protected() const { return has_protection_flag(); }
void OfObject::protect(const bool& flag) const { m_protection_count.fetch_add(flag ? 1 : -1, std::memory_order_acq_rel); }

// ---- Events ------------------------------------------------------------------------------

void OfObject::send_event(const CoreString& name)
{
    if (OfModule* module = get_module_base()) module->on_send_event(name);
    if (m_class) m_class->on_send_event(*this, name);
    raise_event(name);
    if (m_context) m_context->send_event(name, this, nullptr);
}

void OfObject::on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags)
{
    if (OfModule* module = get_module_base()) module->on_attribute_change(attr, dirtiness, flags);
    if (m_class) m_class->on_attribute_change(*this, attr, dirtiness, flags);
}

// ---- Serial form and dependencies --------------------------------------------------------

ParserEntry* OfObject::serialize(const OfSerialOptions&) const
{
    not_built("OfObject.serialize");
    return nullptr;
}
bool OfObject::deserialize(const ParserEntry&, const OfSerialOptions&)
{
    not_built("OfObject.deserialize");
    return false;
}
void OfObject::pre_process_override(OfOverrides& overrides, const CoreString& name)
{
    if (m_class) m_class->on_pre_process_override(*this, overrides, name);
}
void* OfObject::add_dep(OfAttr* attr, const int& kind, const unsigned int& index)
{
    Dependency dependency;
    dependency.attr = OfAttrPtr(attr);
    dependency.kind = kind;
    dependency.index = index;
    m_referenced_objects_dirty = true;
    return m_dependencies.add(dependency);
}

void OfObject::remove_dep(void* const& handle)
{
    if (handle) m_dependencies.remove(static_cast<CoreList<Dependency>::Node*>(handle));
}

void* OfObject::dependency_exists(OfAttr* attr, const int& kind, const unsigned int& index) const
{
    for (CoreList<Dependency>::Node* node = m_dependencies.get_first(); node; node = node->get_next()) {
        const Dependency& dependency = node->get_item();
        if (dependency.attr.designates(attr) && dependency.kind == kind && dependency.index == index) return node;
    }
    return nullptr;
}

void OfObject::update_dep_index(void* const& handle, const unsigned int& index)
{
    if (handle) static_cast<CoreList<Dependency>::Node*>(handle)->get_item().index = index;
}

void* OfObject::get_first_dependency() const { return m_dependencies.get_first(); }

void* OfObject::get_next_dependency(void* const& handle) const
{
    return handle ? static_cast<CoreList<Dependency>::Node*>(handle)->get_next() : nullptr;
}

OfAttr* OfObject::get_dependency_attr(void* const& handle) const
{
    return handle ? static_cast<OfAttr*>(static_cast<CoreList<Dependency>::Node*>(handle)->get_item().attr) : nullptr;
}

OfAttr* OfObject::get_dependency(const unsigned int& index) const
{
    unsigned int i = 0;
    for (CoreList<Dependency>::Node* node = m_dependencies.get_first(); node; node = node->get_next(), ++i)
        if (i == index) return node->get_item().attr;
    return nullptr;
}
