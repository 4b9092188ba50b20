/*
 * Keeps the registry of classes: creates them, finds them by name or alias, files them in a tree
 * of categories and unregisters them. One name table serves the lookups; an entry holds either a
 * slot in the list of classes or, for an alias, the class it stands for. A name that is not
 * registered is looked for in the module folders, by get for a caller and by add_class for a base
 * class. The public add registers the class, files it under its category and then raises the event
 * that announces it. Removal only unregisters: the class objects are owned by a separate list
 * until the destructor runs.
 */
#include "qd_of/of_class_factory.h"

#include "qd_base/core_log.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object_factory.h"

CORE_IMPLEMENT_CLASS(OfClassFactory, EventObject)

namespace {
// More removals than this compact the name slots.
constexpr uint32_t s_max_removals = 65535;
} // namespace

OfClassFactory::OfClassFactory(OfObjectFactory& objects, const CoreVector<CoreString>& library_paths)
    : m_objects(&objects)
{
    set_library_path(library_paths);
    // The root node has neither name nor path. The category methods dereference this pointer
    // without a test, so it has to exist from construction on.
    m_category_tree = std::make_unique<CategoryTree>(CategoryTreeNode());
}

// The lookup tables hold plain pointers, so they are emptied before the classes go. The classes
// are popped one by one from the back because std::vector does not promise an order for destroying
// its own elements.
OfClassFactory::~OfClassFactory()
{
    // Derived classes were made after their bases: destroy them first.
    m_class_slots.clear();
    m_names.remove_all();
    while (!m_owned_classes.empty()) m_owned_classes.pop_back();
}

unsigned long long OfClassFactory::get_memory_size() const
{
    // sizeof(EventObject) is taken off because the base call already accounts for that part of the
    // object.
    unsigned long long size = EventObject::get_memory_size() + sizeof(*this) - sizeof(EventObject) +
                              m_names.get_memory_size() + m_class_slots.get_memory_size() +
                              m_class_aliases.get_memory_size() +
                              m_library_paths.get_memory_size() + m_dso_classes.get_memory_size() +
                              m_class_dso.get_memory_size();
    m_category_tree->visit([&size](CategoryTree& node) {
        size += sizeof(CategoryTree) + node.get_item().m_path.get_capacity() + node.get_item().m_classes.get_memory_size();
    });
    // Slots of removed classes are null and are passed over, so a class that was removed but is
    // still owned adds nothing to the sum.
    for (const OfClass* cls : m_class_slots)
        if (cls) size += cls->get_memory_size();
    return size;
}

// ---- Lookup --------------------------------------------------------------------

OfClass* OfClassFactory::exists_without_alias(const CoreString& name) const
{
    const NameEntry* entry = m_names.find(name);
    // The slot value 0xFFFFFFFF marks an alias entry, which has no place in m_class_slots; testing
    // it first keeps it from being used as an index.
    return entry && entry->slot != 0xFFFFFFFFu ? m_class_slots[entry->slot] : nullptr;
}

OfClass* OfClassFactory::exists(const CoreString& name) const
{
    const NameEntry* entry = m_names.find(name);
    if (!entry) return nullptr;
    // Unlike exists_without_alias, an alias entry is followed to its class here.
    return entry->slot != 0xFFFFFFFFu ? m_class_slots[entry->slot] : entry->alias_of;
}

OfClass* OfClassFactory::get(const CoreString& name) const
{
    // No class and no module file has an empty name (a field without a class, say).
    if (name.is_empty()) return nullptr;
    // Aliases count at this point, but loading goes by class name alone: an alias that is not
    // registered yet cannot lead to the module of its class.
    if (OfClass* cls = exists(name)) return cls;
    return load_class_definition(name);
}

bool OfClassFactory::is_class_name_available(const CoreString& name) const
{
    // Aliases occupy names as well, so a name used by either kind of entry is taken.
    return !m_names.contains(name);
}

const unsigned int& OfClassFactory::get_count() const { return m_class_count; }

// Without a base name the result is in registration order. With one it holds the base and its
// descendants; an alias is not accepted as the base name and gives an empty result.
CoreArray<OfClass*> OfClassFactory::get_classes(const CoreString& base_name) const
{
    CoreVector<OfClass*> out;
    if (base_name.is_empty()) {
        for (OfClass* cls : m_class_slots)
            if (cls) out.add(cls);
        return out;
    }
    OfClass* base = exists_without_alias(base_name);
    if (!base) return out;
    // Depth first, each class before its descendants.
    CoreVector<OfClass*> stack;
    stack.add(base);
    while (!stack.is_empty()) {
        OfClass* cls = stack.pop();
        out.add(cls);
        CoreVector<OfClass*> children;
        for (OfClass* child : cls->get_children()) children.add(child);
        // Children are pushed last to first so that the first is popped first. For a base A with
        // children B and C, C is pushed before B, and the result is A, B, the descendants of B,
        // then C.
        for (unsigned int i = children.get_count(); i > 0; --i) stack.add(children[i - 1]);
    }
    return out;
}

// Unregisters a class name but leaves alias entries alone. The slot is set to null rather than
// closed up, because the other entries in m_names refer to their classes by slot number.
void OfClassFactory::drop_name(const CoreString& name)
{
    const NameEntry* entry = m_names.find(name);
    if (!entry || entry->slot == 0xFFFFFFFFu) return;
    m_class_slots[entry->slot] = nullptr;
    m_names.remove(name);
    --m_class_count;
    // The first 65535 removals return here and the 65536th goes on to compact the slots, which
    // starts the count again from zero.
    if (++m_removal_count <= s_max_removals) return;
    // Compact: renumber the slots in order and rebuild the index.
    CoreVector<OfClass*> slots;
    for (OfClass* cls : m_class_slots) {
        if (!cls) continue;
        // The count before the add is the index the class is about to get: slots A, null, B become
        // A at 0 and B at 1. Slot numbers change here, so none may be kept outside m_names.
        m_names[cls->get_name()].slot = slots.get_count();
        slots.add(cls);
    }
    m_class_slots = slots;
    m_removal_count = 0;
}

// By class name only that name goes, and the aliases still lead to the class. By alias the class
// loses its aliases and its name together. An unknown name is ignored.
void OfClassFactory::remove(const CoreString& name)
{
    OfClass* cls = exists_without_alias(name);
    const bool by_alias = cls == nullptr;
    if (by_alias) cls = is_alias(name);
    if (!cls) return;
    if (OfClass* base = cls->get_base_class()) base->m_children.remove_item(cls);
    if (!by_alias) {
        drop_name(name);
        return;
    }
    // Through an alias the class goes as a whole: its aliases and its name.
    // It stays alive (objects may still point at it) until the registry goes.
    if (const CoreVector<CoreString>* aliases = m_class_aliases.find(cls)) {
        for (const CoreString& alias : *aliases) m_names.remove(alias);
        m_class_aliases.remove(cls);
    }
    // The name may have been dropped earlier and given to a newer class, so it is removed only
    // while it still belongs to this one.
    if (exists_without_alias(cls->get_name()) == cls) drop_name(cls->get_name());
}

// ---- Aliases ------------------------------------------------------------------------

void OfClassFactory::add_class_alias(const CoreString& alias, OfClass* cls)
{
    if (!is_class_name_available(alias)) {
        CORE_LOG_ERROR("Alias name '" << alias << "' is already used\n");
        return;
    }
    // Each alias is recorded twice: under its class, so that removal can find all of them, and in
    // the name table for lookup.
    m_class_aliases[cls].add(alias);
    NameEntry entry;
    entry.alias_of = cls;
    m_names.set(alias, entry);
}

void OfClassFactory::set_class_aliases(OfClass* cls, const CoreVector<CoreString>& aliases)
{
    if (aliases.is_empty()) return;
    for (const CoreString& alias : aliases) add_class_alias(alias, cls);
    cls->set_aliases(aliases);
}

void OfClassFactory::get_class_aliases(const OfClass* cls, CoreVector<CoreString>& out) const
{
    // A class without aliases leaves out as the caller passed it.
    if (const CoreVector<CoreString>* aliases = m_class_aliases.find(cls)) out = *aliases;
}

bool OfClassFactory::has_class_aliases(OfClass* cls) const { return m_class_aliases.contains(cls); }

OfClass* OfClassFactory::is_alias(const CoreString& name) const
{
    const NameEntry* entry = m_names.find(name);
    return entry && entry->slot == 0xFFFFFFFFu ? entry->alias_of : nullptr;
}

// ---- Categories ------------------------------------------------------------------------

const CoreString& OfClassFactory::category_separator()
{
    static const CoreString separator("/");
    return separator;
}

CoreString OfClassFactory::get_category_name(const CoreString& path) { return CoreString::after_last(path, '/'); }

const CoreString& OfClassFactory::get_root_category_name() const { return m_category_tree->get_item().m_name; }

OfClassFactory::CategoryTree* OfClassFactory::get_cat_path_tree(const CoreString& path) const
{
    CategoryTree* node = m_category_tree.get();
    for (const CoreString& part : path.split(category_separator(), false)) {
        CategoryTree* next = nullptr;
        for (uint32_t i = 0; i < node->get_child_count() && !next; ++i)
            if (node->get_child(i)->get_item().m_name == part) next = node->get_child(i);
        // One unknown part ends the search; unlike add_category_class, a lookup does not create
        // nodes.
        if (!next) return nullptr;
        node = next;
    }
    return node;
}

void OfClassFactory::get_sub_categories_pathes(const CoreString& path, CoreVector<CoreString>& out) const
{
    const CategoryTree* node = get_cat_path_tree(path);
    if (!node) return;
    for (uint32_t i = 0; i < node->get_child_count(); ++i) out.add(node->get_child(i)->get_item().m_path);
}

void OfClassFactory::get_category_classes(const CoreString& path, CoreSet<const OfClass*>& out) const
{
    // Replaces the content of out, whereas the recursive variant adds to it. An unknown path
    // leaves out unchanged.
    if (const CategoryTree* node = get_cat_path_tree(path)) out = node->get_item().m_classes;
}

void OfClassFactory::get_category_classes_recursively(const CoreString& path, CoreSet<const OfClass*>& out) const
{
    const CategoryTree* node = get_cat_path_tree(path);
    if (!node) return;
    for (const OfClass* cls : node->get_item().m_classes) out.add(cls);
    // Each child is looked up again from the root through its full path, so m_path has to match
    // the names along the way.
    for (uint32_t i = 0; i < node->get_child_count(); ++i)
        get_category_classes_recursively(node->get_child(i)->get_item().m_path, out);
}

void OfClassFactory::add_category_class(const OfClass& cls)
{
    CoreString category;
    // A class without a category of its own takes that of its nearest ancestor that has one.
    for (const OfClass* c = &cls; c && category.is_empty(); c = c->get_base_class()) category = c->get_category();
    CategoryTree* node = m_category_tree.get();
    CoreString path;
    for (const CoreString& part : category.split(category_separator(), false)) {
        // Stored paths begin with the separator: the parts Geometry and Mesh give /Geometry for
        // the first node and /Geometry/Mesh for the second.
        path += category_separator();
        path += part;
        CategoryTree* next = nullptr;
        for (uint32_t i = 0; i < node->get_child_count() && !next; ++i)
            if (node->get_child(i)->get_item().m_name == part) next = node->get_child(i);
        if (!next) {
            CategoryTreeNode data;
            data.m_name = part;
            data.m_path = path;
            next = node->add_child(data);
        }
        node = next;
    }
    node->get_item().m_classes.add(&cls);
}

void OfClassFactory::raise_add_class(CoreVector<OfClass*>& classes)
{
    // Handlers receive the address of the caller's vector, which in add is a local, so they must
    // not keep it after the event.
    raise_event(EventObject::EventInfo("EVT_ID_CLASS_FACTORY_ADD_CLASS", &classes));
}

// ---- Creating classes ----------------------------------------------------------------------

OfClass* OfClassFactory::add_class(const CoreString& name, const CoreString& base_name, const int& flags)
{
    // The current holder of the name is unregistered first, even if the call fails further down.
    // If the name is an alias, the class behind it goes too.
    remove(name);
    OfClass* base = nullptr;
    if (!base_name.is_empty()) {
        base = exists_without_alias(base_name);
        if (!base) base = load_class_definition(base_name);
        if (!base) {
            CORE_LOG_ERROR("OfClassFactory.add: Class " << name << ", failed to find declaration of base class '"
                                                        << base_name << "'.\n");
            return nullptr;
        }
    }
    // Loading the module of the base class can register this name in the meantime, so it is
    // checked again after that step.
    if (exists_without_alias(name)) {
        CORE_LOG_WARNING("Class Factory failed to add class, key [" << name << "] already exists\n");
        return nullptr;
    }
    m_owned_classes.push_back(std::unique_ptr<OfClass>(new OfClass(name, base_name, base, flags, *this)));
    OfClass* cls = m_owned_classes.back().get();
    // A class named like an alias takes the name over from the alias.
    if (OfClass* aliased = is_alias(name))
        if (CoreVector<CoreString>* aliases = m_class_aliases.find(aliased)) aliases->remove_item(name);
    NameEntry entry;
    // The slot is the index at which the add below places the class, so the count has to be read
    // before it.
    entry.slot = m_class_slots.get_count();
    m_names.set(name, entry);
    m_class_slots.add(cls);
    ++m_class_count;
    if (base) {
        base->m_children.add(cls);
        for (const OfClass::Resource* resource : base->get_resources()) {
            // The class gets its own copies of the base's resources as they are now; resources the
            // base gains later do not arrive through this loop. Each copy sits behind a
            // unique_ptr, so the pointers in m_resources survive growth of the storage.
            cls->m_resource_storage.push_back(std::make_unique<OfClass::Resource>(*resource));
            cls->m_resources.add(cls->m_resource_storage.back().get());
        }
    }
    return cls;
}

OfClass* OfClassFactory::add(const CoreString& name, const CoreString& base_name, const int& flags)
{
    OfClass* cls = add_class(name, base_name, flags);
    if (!cls) return nullptr;
    // The event comes last, so that its handlers find the class already registered and filed under
    // its category.
    add_category_class(*cls);
    CoreVector<OfClass*> classes;
    classes.add(cls);
    raise_add_class(classes);
    return cls;
}
