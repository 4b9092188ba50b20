/*
 * Keeps the named interfaces and schemas of a component system and finds the implementation that
 * serves a given class. The factory holds the interfaces and schemas by name, while its handler
 * holds one table per interface or schema id, leading from a class descriptor to an
 * implementation. Lookups start at the class and climb through its bases, so the nearest
 * registration wins. Change notices take the same lookup and then go to the monitors listed for
 * the implementation found. On destruction the handler and its implementations go before the
 * interfaces and schemas they point to.
 */
#include "qd_components/component_factory.h"

#include "qd_components/component_collection.h"
#include "qd_components/component_implementation.h"

// ---------------------------------------------------------------------------
// Handler

ComponentFactoryHandler::~ComponentFactoryHandler()
{
    // Implementations tell their monitors while the monitor table is intact.
    for (ImplementationTable* table : m_interface_tables) {
        for (auto& entry : *table) delete entry.value;
        delete table;
    }
    // Emptied before the schema implementations are deleted, so that an interface lookup made
    // meanwhile finds no table and returns null instead of reading a deleted one.
    m_interface_tables.clear();
    for (ImplementationTable* table : m_schema_tables) {
        for (auto& entry : *table) delete entry.value;
        delete table;
    }
    m_schema_tables.clear();
    // These lists only point to interfaces and schemas, which the factory deletes later.
    m_class_interfaces.remove_all();
    m_class_schemas.remove_all();
    // Records still owned stay with their owners; retired ones go now.
    for (auto& entry : m_monitors) {
        // Gives back the one reference that add_monitor_to_implementation took for each list
        // entry.
        for (ComponentMonitor* record : entry.value) record->release();
    }
    m_monitors.remove_all();
}

// Adds an empty table for one more interface. Tables are looked up by position with the
// interface's id, and none is removed before the handler is destroyed, so positions stay valid.
unsigned int ComponentFactoryHandler::add_interface()
{
    return m_interface_tables.add(new ImplementationTable());
}

unsigned int ComponentFactoryHandler::add_schema()
{
    return m_schema_tables.add(new ImplementationTable());
}

// Climbs from the class to its bases and stops at the first entry. If C derives from B and B from
// A, and both A and B have implementations, C gets that of B. Null means that neither the class
// nor any base has one.
ComponentImplementation* ComponentFactoryHandler::walk(const CoreVector<ImplementationTable*>& tables,
                                                       const unsigned int& id, const CoreClassInfo& class_info)
{
    // An interface of another factory has no table here.
    if (id >= tables.get_count()) return nullptr;
    const ImplementationTable& table = *tables[id];
    for (const CoreClassInfo* info = &class_info; info != nullptr; info = info->get_base()) {
        if (ComponentImplementation* const* found = table.find(info)) return *found;
    }
    return nullptr;
}

ComponentImplementation* ComponentFactoryHandler::get_implementation(const ComponentInterface& interface,
                                                                     const CoreClassInfo& class_info) const
{
    return walk(m_interface_tables, interface.get_id(), class_info);
}

ComponentImplementation* ComponentFactoryHandler::get_implementation(const ComponentSchema& schema,
                                                                     const CoreClassInfo& class_info) const
{
    return walk(m_schema_tables, schema.get_id(), class_info);
}

// On true the table owns the implementation and the handler's destructor deletes it. On false, for
// a null pointer, an id without a table or a class already registered, nothing has changed and the
// caller still has it to dispose of.
bool ComponentFactoryHandler::set_implementation(const ComponentInterface& interface, const CoreClassInfo& class_info,
                                                 ComponentImplementation* implementation)
{
    if (implementation == nullptr || interface.get_id() >= m_interface_tables.get_count()) return false;
    ImplementationTable& table = *m_interface_tables[interface.get_id()];
    // Only the exact class is tested, so a derived class may register its own implementation over
    // one inherited from its base.
    if (table.contains(&class_info)) return false;
    table.set(&class_info, implementation);
    implementation->m_interface = &interface;
    // A second index, from class to interfaces, answers which interfaces a class has without a
    // search through every table.
    register_class_interface(&class_info, &interface);
    return true;
}

bool ComponentFactoryHandler::set_implementation(const ComponentSchema& schema, const CoreClassInfo& class_info,
                                                 ComponentImplementation* implementation)
{
    if (implementation == nullptr || schema.get_id() >= m_schema_tables.get_count()) return false;
    ImplementationTable& table = *m_schema_tables[schema.get_id()];
    if (table.contains(&class_info)) return false;
    table.set(&class_info, implementation);
    implementation->m_schema = &schema;
    // The implementation also learns the schema's interface, but this call registers it in the
    // schema tables only; an interface lookup does not find it through this entry.
    implementation->m_interface = &schema.get_interface();
    register_class_schema(&class_info, &schema);
    return true;
}

void ComponentFactoryHandler::register_class_interface(const CoreClassInfo* class_info,
                                                       const ComponentInterface* interface)
{
    // Indexing creates the list at the first registration of a class, and add_unique keeps a
    // repeated interface from appearing twice.
    m_class_interfaces[class_info].add_unique(interface);
}

void ComponentFactoryHandler::register_class_schema(const CoreClassInfo* class_info, const ComponentSchema* schema)
{
    m_class_schemas[class_info].add_unique(schema);
}

// Answers for this exact class, with null when nothing was registered for it. Callers that want
// inherited interfaces climb the bases themselves.
const CoreVector<const ComponentInterface*>* ComponentFactoryHandler::get_class_interfaces(
    const CoreClassInfo* class_info) const
{
    return m_class_interfaces.find(class_info);
}

const CoreVector<const ComponentSchema*>* ComponentFactoryHandler::get_class_schemas(
    const CoreClassInfo* class_info) const
{
    return m_class_schemas.find(class_info);
}

// Puts the monitorable's record on the implementation's list. The reference taken keeps the record
// in existence after its owner is gone, until notify_dirtiness or the destructor drops it.
void ComponentFactoryHandler::add_monitor_to_implementation(const ComponentImplementation* implementation,
                                                            Monitorable& monitorable)
{
    ComponentMonitor* record = monitorable.get_monitor();
    CoreList<ComponentMonitor*>& list = m_monitors[implementation];
    // A record already listed is not added again, so one change calls it once and the single
    // release later matches the single acquire.
    if (list.contains(record)) return;
    list.add(record);
    record->acquire();
}

// Works in two passes: the first calls the monitors that are alive, the second removes the records
// whose owners are gone. An implementation without monitors costs one failed lookup.
void ComponentFactoryHandler::notify_dirtiness(const ComponentImplementation* implementation)
{
    CoreList<ComponentMonitor*>* list = m_monitors.find(implementation);
    if (list == nullptr) return;
    for (auto* node = list->get_first(); node != nullptr; node = node->get_next()) {
        ComponentMonitor* record = node->get_item();
        // The check comes right before the call because an earlier callback in this pass may have
        // ended the life of a later record's owner.
        if (record->is_alive()) record->m_callback(record->m_owner_data, record);
    }
    // A callback may have touched the table; look the list up again.
    list = m_monitors.find(implementation);
    if (list == nullptr) return;
    for (auto* node = list->get_first(); node != nullptr;) {
        // The next node is fetched first, since the current one may be removed from the list
        // below.
        auto* next = node->get_next();
        ComponentMonitor* record = node->get_item();
        if (!record->is_alive()) {
            // The entry leaves the list before its reference is given back, because the release
            // may be the last one and free the record.
            list->remove(node);
            record->release();
        }
        node = next;
    }
}

// ---------------------------------------------------------------------------
// Factory

const CoreClassInfo& ComponentFactory::class_info()
{
    static const CoreClassInfo* s_info =
        CoreClassInfo::new_class("ComponentFactory", &ComponentFactory::___class_destructor__, &CoreBaseType::class_info());
    return *s_info;
}

CORE_IMPLEMENT_CLASS_DESTRUCTOR(ComponentFactory)

ComponentFactory::ComponentFactory() : m_handler(new ComponentFactoryHandler())
{
    // ComponentCollection's constructor from a factory looks this interface up by name, so it has
    // to be present in every factory.
    add_interface("Null", "Defines a null interface (interface without properties)");
    ComponentInterface* item = add_interface("Item", "A generic item with a name.");
    item->add_property("name", ComponentProperty::TYPE_STRING, "Defines the name of the item");
}

ComponentFactory::~ComponentFactory()
{
    // The handler goes first: the implementations it deletes call back into
    // notify_dirtiness, and the monitors they tell may still read the
    // interfaces and schemas.
    delete m_handler;
    // From here on the const notify_dirtiness does nothing, as it tests this pointer; a late
    // notice from the deletions below would otherwise reach the deleted handler.
    m_handler = nullptr;
    for (auto& entry : m_interfaces) delete entry.value;
    for (auto& entry : m_schemas) delete entry.value;
    m_interfaces.remove_all();
    m_schemas.remove_all();
}

ComponentInterface* ComponentFactory::add_interface(const CoreString& name, const CoreString& doc)
{
    return add_interface(CoreBasicArray<const ComponentInterface*>(), name, doc);
}

ComponentInterface* ComponentFactory::add_interface(const CoreBasicArray<const ComponentInterface*>& bases,
                                                    const CoreString& name, const CoreString& doc)
{
    // A name already taken gives null, unlike add_schema, which hands back the existing entry.
    // Callers must check before adding properties to the result.
    if (m_interfaces.contains(name)) return nullptr;
    ComponentInterface* interface = new ComponentInterface(*this);
    // The interface enters the table only after init succeeds, so a failed one is deleted here and
    // its name stays free.
    if (!interface->init(bases, name, doc)) {
        delete interface;
        return nullptr;
    }
    m_interfaces.set(name, interface);
    m_interface_count = m_interfaces.get_count();
    return interface;
}

const ComponentInterface* ComponentFactory::find_interface(const CoreString& name) const
{
    ComponentInterface* const* found = m_interfaces.find(name);
    return found ? *found : nullptr;
}

// Builds a new array of the pointers, in the order of the table. The factory keeps ownership, so
// the pointers are good only as long as it lives.
CoreArray<ComponentInterface*> ComponentFactory::get_interfaces() const
{
    CoreArray<ComponentInterface*> result(m_interfaces.get_count());
    unsigned int i = 0;
    for (const auto& entry : m_interfaces) result[i++] = entry.value;
    return result;
}

ComponentSchema* ComponentFactory::add_schema(const ComponentInterface& interface, const CoreString& name,
                                              const CoreString& doc)
{
    // An existing schema of this name is returned as it is, and the interface and doc passed in
    // are then ignored, even if they differ from those it was made with.
    if (ComponentSchema* const* found = m_schemas.find(name)) return *found;
    ComponentSchema* schema = new ComponentSchema(interface, name, doc, nullptr);
    m_schemas.set(name, schema);
    m_schema_count = m_schemas.get_count();
    return schema;
}

const ComponentSchema* ComponentFactory::find_schema(const CoreString& name) const
{
    ComponentSchema* const* found = m_schemas.find(name);
    return found ? *found : nullptr;
}

bool ComponentFactory::set_implementation(const ComponentInterface& interface, const CoreClassInfo& class_info,
                                          ComponentImplementation* implementation)
{
    return m_handler->set_implementation(interface, class_info, implementation);
}

bool ComponentFactory::set_implementation(const ComponentSchema& schema, const CoreClassInfo& class_info,
                                          ComponentImplementation* implementation)
{
    return m_handler->set_implementation(schema, class_info, implementation);
}

// An implementation registered for a base class counts too, because the handler's lookup climbs
// the bases.
bool ComponentFactory::has_implementation(const ComponentInterface& interface, const CoreClassInfo& class_info)
{
    return m_handler->get_implementation(interface, class_info) != nullptr;
}

// Asks the class lists instead of the implementation tables, first for the class and then for each
// base, so an inherited interface counts. A class without a list is skipped and the climb goes on.
bool ComponentFactory::get_class_has_interface(const CoreClassInfo& class_info, const ComponentInterface* interface)
{
    for (const CoreClassInfo* info = &class_info; info != nullptr; info = info->get_base()) {
        const CoreVector<const ComponentInterface*>* list = m_handler->get_class_interfaces(info);
        if (list != nullptr && list->exists(interface)) return true;
    }
    return false;
}

bool ComponentFactory::get_class_has_schema(const CoreClassInfo& class_info, const ComponentSchema* schema)
{
    for (const CoreClassInfo* info = &class_info; info != nullptr; info = info->get_base()) {
        const CoreVector<const ComponentSchema*>* list = m_handler->get_class_schemas(info);
        if (list != nullptr && list->exists(schema)) return true;
    }
    return false;
}

// Adds to out without clearing it, the class's own interfaces first and those of its bases after.
// Anything already in out, from the caller or from a more derived class, is not added again.
void ComponentFactory::get_class_interfaces(const CoreClassInfo& class_info,
                                            CoreVector<const ComponentInterface*>& out) const
{
    for (const CoreClassInfo* info = &class_info; info != nullptr; info = info->get_base()) {
        if (const CoreVector<const ComponentInterface*>* list = m_handler->get_class_interfaces(info)) {
            for (const ComponentInterface* interface : *list) out.add_unique(interface);
        }
    }
}

void ComponentFactory::get_class_schemas(const CoreClassInfo& class_info, CoreVector<const ComponentSchema*>& out) const
{
    for (const CoreClassInfo* info = &class_info; info != nullptr; info = info->get_base()) {
        if (const CoreVector<const ComponentSchema*>* list = m_handler->get_class_schemas(info)) {
            for (const ComponentSchema* schema : *list) out.add_unique(schema);
        }
    }
}

ComponentProxy ComponentFactory::get_proxy(const ComponentInterface& interface, CoreBaseObject& object) const
{
    return interface.get_proxy(object);
}

// The result has the same type as for a mutable object, so constness is not carried along; whoever
// holds the proxy must refrain from writing through it.
ComponentProxy ComponentFactory::get_proxy(const ComponentInterface& interface, const CoreBaseObject& object) const
{
    return interface.get_proxy(const_cast<CoreBaseObject&>(object));
}

ComponentProxy ComponentFactory::get_proxy(const ComponentInterface& interface, CoreBaseObject& object,
                                           const CoreClassInfo& class_info) const
{
    return interface.get_proxy(object, class_info);
}

ComponentProxy ComponentFactory::get_proxy(const ComponentSchema& schema, CoreBaseObject& object) const
{
    return schema.get_proxy(object);
}

// Tells the monitors of the implementation that serves this class for the named interface. A class
// without its own implementation reaches that of its nearest base, and so the monitors shared with
// other classes that use it. An unknown name or a class without implementation does nothing.
void ComponentFactory::notify_dirtiness(const CoreClassInfo& class_info, const char* interface_name)
{
    // A null name is turned into an empty one, since the string is built from it before the
    // lookup.
    const ComponentInterface* interface = find_interface(CoreString(interface_name ? interface_name : ""));
    if (interface == nullptr) return;
    if (const ComponentImplementation* implementation = m_handler->get_implementation(*interface, class_info)) {
        m_handler->notify_dirtiness(implementation);
    }
}

void ComponentFactory::notify_dirtiness(const ComponentImplementation* implementation) const
{
    // The handler is null after the first step of the factory's destruction, when notices may no
    // longer be passed on.
    if (m_handler != nullptr) m_handler->notify_dirtiness(implementation);
}

const char* ComponentFactory::get_status_name(const ComponentStatus& status)
{
    // There is no default case, so compilers that check enum switches can report a new status left
    // out here. A value outside the enum falls through to the text after the switch.
    switch (status) {
    case STATUS_OK: return "STATUS_OK";
    case STATUS_SYNTAX_ERROR: return "STATUS_SYNTAX_ERROR";
    case STATUS_NOT_FOUND_ERROR: return "STATUS_NOT_FOUND_ERROR";
    case STATUS_BOUND_ERROR: return "STATUS_BOUND_ERROR";
    case STATUS_INDEX_ERROR: return "STATUS_INDEX_ERROR";
    case STATUS_IMPLEMENTATION_ERROR: return "STATUS_IMPLEMENTATION_ERROR";
    case STATUS_ITEM_NOT_FOUND_ERROR: return "STATUS_ITEM_NOT_FOUND_ERROR";
    }
    return "STATUS_UNKNOWN";
}

// Returns string literals, as get_status_name does, so the caller may keep the pointer and must
// not free it.
const char* ComponentFactory::get_status_message(const ComponentStatus& status)
{
    switch (status) {
    case STATUS_OK: return "No Error.";
    case STATUS_SYNTAX_ERROR: return "Syntax error. Please check the specified component path.";
    case STATUS_NOT_FOUND_ERROR: return "Could not find the specified path. Make sure the specified path is valid.";
    case STATUS_BOUND_ERROR: return "Index out of bounds.";
    case STATUS_INDEX_ERROR: return "The specified index is invalid.";
    case STATUS_IMPLEMENTATION_ERROR: return "No suitable implementation found for the specified instance";
    case STATUS_ITEM_NOT_FOUND_ERROR: return "The specified item wasn't found";
    }
    return "An unknown error has occurred.";
}

namespace {
// The library's class descriptors exist from the moment it is loaded.
struct ComponentClassRegistration {
    // The constructor of the static object below runs when the library is loaded. Each
    // class_info() creates its descriptor on first call, base class included, so the order of
    // these calls and of other static objects does not matter.
    ComponentClassRegistration()
    {
        ComponentProperty::class_info();
        ComponentInterface::class_info();
        ComponentSchema::class_info();
        ComponentFactory::class_info();
        ComponentImplementation::class_info();
        ComponentProxy::class_info();
        ComponentCollection::class_info();
    }
} s_component_class_registration;
} // namespace
