#include "qd_of/of_context.h"

#include "qd_base/core_log.h"
#include "qd_of/of_class.h"
#include "qd_of/of_class_factory.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_system/sys_lock.h"

CORE_IMPLEMENT_CLASS(OfContext, OfItem)

namespace {
void not_built(const char* what) { CORE_LOG_DEBUG(what << ": not built yet.\n"); }
const bool s_true = true;
const bool s_false = false;
const unsigned int s_no_attributes = 0;

struct EngineRegistry {
    CoreHashTable<const CoreClassInfo*, OfContextEngine::DescriptorGetter> by_class;
    CoreHashTable<CoreString, OfContextEngine::DescriptorGetter> by_serial_name;
};
EngineRegistry& engine_registry()
{
    static EngineRegistry registry;
    return registry;
}

// Holds a recursive lock for a scope.
class ScopedLock {
public:
    explicit ScopedLock(SysThreadLockRecursive& lock) : m_lock(lock) { m_lock.lock(SysThreadLockBase::DURATION_MEDIUM); }
    ~ScopedLock() { m_lock.unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    SysThreadLockRecursive& m_lock;
};
} // namespace

OfItem* OfContext::Item::get() const
{
    if (context) return context.get();
    return object.get();
}

// ---- Engines ------------------------------------------------------------------------

void OfContext::register_engine(const CoreClassInfo& engine_class, OfContextEngine::DescriptorGetter descriptor)
{
    EngineRegistry& registry = engine_registry();
    registry.by_class.set(&engine_class, descriptor);
    const CoreString& serial_name = descriptor().serial_name;
    if (!serial_name.is_empty()) registry.by_serial_name.set(serial_name, descriptor);
}

const OfContextEngine::Descriptor* OfContext::get_engine_descriptor(const CoreClassInfo& engine_class)
{
    const OfContextEngine::DescriptorGetter* getter = engine_registry().by_class.find(&engine_class);
    return getter ? &(*getter)() : nullptr;
}

const OfContextEngine::Descriptor* OfContext::get_engine_descriptor(const CoreString& serial_name)
{
    const OfContextEngine::DescriptorGetter* getter = engine_registry().by_serial_name.find(serial_name);
    return getter ? &(*getter)() : nullptr;
}

bool OfContext::is_valid_serial_name(const CoreString& name) { return get_engine_descriptor(name) != nullptr; }

// ---- Construction -----------------------------------------------------------------------

OfContext::OfContext(OfObjectFactory& factory, const CoreClassInfo& engine_class, const CoreString& name,
                     OfContext* parent, OfContext* source)
    : OfItem(factory), m_parent(parent), m_source(source), m_lock(std::make_unique<SysThreadLockRecursive>())
{
    set_name(name);
    const OfContextEngine::Descriptor* descriptor = get_engine_descriptor(engine_class);
    if (descriptor && descriptor->create_engine) m_engine.reset(descriptor->create_engine(*this));
    if (!m_engine) m_engine = std::make_unique<OfProjectContextEngine>(*this);
}

OfContext::~OfContext()
{
    // Objects go before the contexts they may refer to.
    for (Item& item : m_items) {
        if (!item.object) continue;
        OfObject& object = *item.object;
        if (object.m_class_link) {
            object.get_class().m_objects.remove(object.m_class_link);
            object.m_class_link = nullptr;
        }
        item.object.reset();
    }
    m_items.clear();
}

// ---- Navigation --------------------------------------------------------------------------

bool OfContext::is_root() const { return this == &get_factory().get_root(); }

const CoreString& OfContext::get_full_name() const
{
    if (const CoreString* cached = get_cached_full_name()) return *cached;
    if (!m_parent) return install_full_name(new CoreString(get_name()));
    return install_full_name(new CoreString(m_parent->get_full_name() + "/" + get_name()));
}

void OfContext::set_name_dirty()
{
    OfItem::set_name_dirty();
    for (const Item& item : m_items) item.get()->set_name_dirty();
}

OfItem* OfContext::find_item(const CoreString& name) const
{
    ScopedLock lock(*m_lock);
    const uint32_t* index = m_item_index.find(name);
    return index ? m_items[*index].get() : nullptr;
}

OfContext* OfContext::context_exists(const CoreString& relative_path) const
{
    const OfContext* context = this;
    for (const CoreString& part : relative_path.split("/", false)) {
        OfItem* item = context->find_item(part);
        context = item ? item->to_context() : nullptr;
        if (!context) return nullptr;
    }
    return context == this ? nullptr : const_cast<OfContext*>(context);
}

OfObject* OfContext::object_exists(const CoreString& path) const
{
    if (path.find(":/") != CoreBasicString::npos) return get_factory().object_exists(path);
    CoreVector<CoreString> parts = path.split("/", false);
    if (parts.is_empty()) return nullptr;
    const OfContext* context = this;
    for (unsigned int i = 0; i + 1 < parts.get_count(); ++i) {
        OfItem* item = context->find_item(parts[i]);
        context = item ? item->to_context() : nullptr;
        if (!context) return nullptr;
    }
    OfItem* item = context->find_item(parts.get_last());
    return item ? item->to_object() : nullptr;
}

bool OfContext::is_child_of(const OfContext& other, const bool&) const
{
    for (const OfContext* c = m_parent; c; c = c->m_parent)
        if (c == &other) return true;
    return false;
}

// ---- Items -----------------------------------------------------------------------------------

void OfContext::attach_context_item(std::unique_ptr<OfContext> child)
{
    ScopedLock lock(*m_lock);
    m_item_index.set(child->get_name(), static_cast<uint32_t>(m_items.size()));
    m_items.push_back({std::move(child), nullptr});
}

void OfContext::attach_object_item(std::unique_ptr<OfObject> object)
{
    ScopedLock lock(*m_lock);
    m_item_index.set(object->get_name(), static_cast<uint32_t>(m_items.size()));
    m_items.push_back({nullptr, std::move(object)});
}

void OfContext::ensure_unique_name(CoreString& name) const
{
    ScopedLock lock(*m_lock);
    const CoreString base = name;
    while (m_item_index.contains(name)) m_name_server.generate_name(base, name);
}

OfObject* OfContext::add_object(const CoreString& name, const CoreString& class_name, const int& flags, const State& state)
{
    OfClass* cls = get_factory().get_classes().get(class_name);
    if (!cls) {
        CORE_LOG_WARNING("OfContext.add_object: Class '" << class_name << "' not found.\n");
        return nullptr;
    }
    CoreString unique = name.get_identifier();
    if (unique.is_empty()) unique = cls->get_object_default_name();
    ensure_unique_name(unique);
    std::unique_ptr<OfObject> owned(new OfObject(unique, *this, cls));
    OfObject* object = owned.get();
    object->flag_word() = flags;
    OfObject& proto = cls->get_proto();
    object->set_source(&proto);
    for (unsigned int i = 0; i < proto.get_attribute_count(); ++i) {
        const OfAttr* attr = proto.get_attribute(i);
        object->add_attribute(attr->get_name(), attr->get_type(), attr->get_container(), attr->get_visual_hint(),
                              attr->get_group_name());
    }
    object->m_class_link = cls->m_objects.add(object);
    attach_object_item(std::move(owned));
    object->set_state(state);
    send_event("EVT_ID_OF_ADD_OBJECT", object, nullptr);
    return object;
}

OfObject* OfContext::add_generic_object(const CoreString& name, const int& flags)
{
    return add_object(name, "Generic", flags, 0);
}

OfObject* OfContext::add_instance(const OfObject&, const CoreString&, const int&, const State&)
{
    not_built("OfContext.add_instance");
    return nullptr;
}

OfContext* OfContext::add_context(const CoreString& name, const CoreClassInfo* engine_class)
{
    CoreString unique = name.get_identifier();
    if (OfItem* existing = find_item(unique))
        if (OfContext* context = existing->to_context())
            if (context->is_pending()) {
                context->set_pending(false);
                return context;
            }
    ensure_unique_name(unique);
    std::unique_ptr<OfContext> owned(new OfContext(
        get_factory(), engine_class ? *engine_class : OfProjectContextEngine::class_info(), unique, this, nullptr));
    OfContext* context = owned.get();
    attach_context_item(std::move(owned));
    send_event("EVT_ID_OF_ADD_CONTEXT", context, nullptr);
    return context;
}

void OfContext::destroy_object(OfObject& object)
{
    ScopedLock lock(*m_lock);
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].object.get() != &object) continue;
        if (object.m_class_link) {
            object.get_class().m_objects.remove(object.m_class_link);
            object.m_class_link = nullptr;
        }
        std::unique_ptr<OfObject> doomed = std::move(m_items[i].object);
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
        m_item_index.remove_all();
        for (size_t j = 0; j < m_items.size(); ++j) m_item_index.set(m_items[j].get()->get_name(), static_cast<uint32_t>(j));
        return;
    }
}

void OfContext::remove_object(OfObject& object, const bool& force)
{
    if (object.get_context() != this || (object.is_static() && !force)) return;
    send_event("EVT_ID_OF_REMOVE_OBJECT", &object, nullptr);
    destroy_object(object);
}

void OfContext::remove_context(OfContext& context)
{
    send_event("EVT_ID_OF_REMOVE_CONTEXT", &context, nullptr);
    ScopedLock lock(*m_lock);
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].context.get() != &context) continue;
        std::unique_ptr<OfContext> doomed = std::move(m_items[i].context);
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
        m_item_index.remove_all();
        for (size_t j = 0; j < m_items.size(); ++j) m_item_index.set(m_items[j].get()->get_name(), static_cast<uint32_t>(j));
        return;
    }
}

void OfContext::remove_all_objects()
{
    CoreVector<OfObject*> objects;
    for (const Item& item : m_items)
        if (item.object && !item.object->is_static()) objects.add(item.object.get());
    for (OfObject* object : objects) remove_object(*object, false);
}

void OfContext::remove_all_cams(bool) { not_built("OfContext.remove_all_cams"); }

void OfContext::clear()
{
    CoreVector<OfItem*> items;
    get_items(items, OfItem::empty_flags_mask);
    raise_event("EVT_ID_OF_REMOVE_ALL_CONTEXTS");
    remove_items(get_factory(), items, nullptr);
}

void OfContext::remove_items(OfObjectFactory&, const CoreBasicArray<OfItem*>& items, AppProgressBar*)
{
    for (OfItem* item : items) {
        if (OfObject* object = item->to_object()) {
            if (object->get_context()) object->get_context()->remove_object(*object, true);
        } else if (OfContext* context = item->to_context()) {
            if (context->m_parent) context->m_parent->remove_context(*context);
        }
    }
}

void OfContext::remove_items(OfObjectFactory& factory, const CoreBasicArray<CoreString>& paths, AppProgressBar* bar)
{
    CoreVector<OfItem*> items;
    for (const CoreString& path : paths)
        if (OfItem* item = factory.item_exists(path)) items.add(item);
    remove_items(factory, items, bar);
}

void OfContext::get_items(CoreVector<OfItem*>& out, const CoreBitFieldHelper& filter) const
{
    ScopedLock lock(*m_lock);
    for (const Item& item : m_items)
        if (filter.passes(item.get()->get_flags())) out.add(item.get());
}

void OfContext::get_objects(CoreArray<OfObject*>& out, const CoreBitFieldHelper& filter) const
{
    get_objects(CoreString(), out, filter);
}

void OfContext::get_objects(const CoreString& class_name, CoreArray<OfObject*>& out, const CoreBitFieldHelper& filter) const
{
    ScopedLock lock(*m_lock);
    CoreVector<OfObject*> found(out);
    for (const Item& item : m_items) {
        if (item.context) {
            CoreArray<OfObject*> below;
            item.context->get_objects(class_name, below, filter);
            found.add_array(below);
            continue;
        }
        const OfObject& object = *item.object;
        if (!filter.passes(object.get_flags())) continue;
        if (!class_name.is_empty() && !object.is_kindof(class_name)) continue;
        found.add(item.object.get());
    }
    out = found;
}

unsigned int OfContext::get_object_count(const CoreBitFieldHelper& filter) const
{
    CoreVector<OfObject*> objects;
    get_objects(objects, filter);
    return objects.get_count();
}

void OfContext::get_contexts(CoreArray<OfContext*>& out, const CoreBitFieldHelper& filter) const
{
    ScopedLock lock(*m_lock);
    CoreVector<OfContext*> found(out);
    for (const Item& item : m_items)
        if (item.context && filter.passes(item.context->get_flags())) found.add(item.context.get());
    out = found;
}

void OfContext::populate_options() { m_engine->populate_options(); }

// ---- Events ---------------------------------------------------------------------------------

void OfContext::send_event(const CoreString& name) { send_event(name, this, nullptr); }

void OfContext::send_event(const CoreString& name, OfItem* item, void* data)
{
    m_event_items.add(item);
    const EventObject::EventInfo info(name, data);
    m_engine->on_item_event(info, item);
    raise_event(info);
    get_factory().send_event(info, this);
    m_event_items.remove(m_event_items.get_count() - 1);
}

OfContext* OfContext::get_last_event_context() const
{
    OfItem* item = get_last_event_item();
    return item ? item->to_context() : nullptr;
}

OfObject* OfContext::get_last_event_object() const
{
    OfItem* item = get_last_event_item();
    return item ? item->to_object() : nullptr;
}

// ---- Flags ------------------------------------------------------------------------------------

void OfContext::activate_flag(const int& flags) { set_flags(get_flags() | flags); }
void OfContext::desactivate_flag(const int& flags) { set_flags(get_flags() & ~flags); }
void OfContext::set_flags(const int& flags)
{
    if (flag_word() == flags) return;
    flag_word() = flags;
    send_event("EVT_ID_OF_ITEM_FLAGS");
}
void OfContext::set_disabled(const bool& value) { value ? activate_flag(FLAG_DISABLED) : desactivate_flag(FLAG_DISABLED); }
void OfContext::set_parent_disabled(const bool& value)
{
    value ? activate_flag(FLAG_PARENT_DISABLED) : desactivate_flag(FLAG_PARENT_DISABLED);
}
void OfContext::set_source_disabled(const bool& value)
{
    value ? activate_flag(FLAG_SOURCE_DISABLED) : desactivate_flag(FLAG_SOURCE_DISABLED);
}
void OfContext::_set_disabled(const bool& disabled, CoreSet<OfAttr*>&, CoreVector<int>&) { set_disabled(disabled); }
bool OfContext::rename(const CoreString&)
{
    not_built("OfContext.rename");
    return false;
}
const GuiIcon* OfContext::get_item_icon() const { return m_engine->get_icon(); }

// ---- Attributes (the options object comes with the context layer) -------------------------------

OfAttr* OfContext::add_attribute(const CoreString&, const OfAttr::Type&, const OfAttr::Container&,
                                 const OfAttr::VisualHint&, const CoreString&)
{
    not_built("OfContext.add_attribute");
    return nullptr;
}
OfAttr* OfContext::add_attribute(const AttrCreationParams&)
{
    not_built("OfContext.add_attribute");
    return nullptr;
}
OfAttr* OfContext::get_attribute(const unsigned int&) { return nullptr; }
const OfAttr* OfContext::get_attribute(const unsigned int&) const { return nullptr; }
OfAttr* OfContext::get_attribute(const CoreString&) { return nullptr; }
const OfAttr* OfContext::get_attribute(const CoreString&) const { return nullptr; }
OfAttr* OfContext::attribute_exists(const CoreString&) { return nullptr; }
const OfAttr* OfContext::attribute_exists(const CoreString&) const { return nullptr; }
const unsigned int& OfContext::get_attribute_count() const { return s_no_attributes; }
unsigned int OfContext::find_attribute_index(const OfAttr&) const { return 0xFFFFFFFFu; }
unsigned int OfContext::find_attribute_index(const CoreString&) const { return 0xFFFFFFFFu; }
unsigned int OfContext::set_attribute_index(OfAttr&, const unsigned int&) { return 0xFFFFFFFFu; }
void OfContext::remove_all_attributes() { not_built("OfContext.remove_all_attributes"); }
void OfContext::remove_attribute(OfAttr&) { not_built("OfContext.remove_attribute"); }
void OfContext::remove_attribute(const CoreString&) { not_built("OfContext.remove_attribute"); }
void OfContext::reset_attributes() { not_built("OfContext.reset_attributes"); }
CoreString OfContext::get_as_string(const OfSerialOptions&)
{
    not_built("OfContext.get_as_string");
    return CoreString();
}
const bool& OfContext::is_object() const { return s_false; }
const bool& OfContext::is_context() const { return s_true; }

ParserEntry* OfContext::serialize(const OfSerialOptions&, AppProgressBar*) const
{
    not_built("OfContext.serialize");
    return nullptr;
}
bool OfContext::deserialize(const ParserEntry&, const OfSerialOptions&, AppProgressBar*)
{
    not_built("OfContext.deserialize");
    return false;
}
