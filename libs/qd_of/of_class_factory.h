#pragma once
// The class registry: classes by name and alias, the category tree, the
// module library folders and which module registered which classes.

#include <cstdint>
#include <memory>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_tree.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"

class OfClass;
class OfObjectFactory;
class ParserEntry;
class ParserGroup;

class OfClassFactory : public EventObject {
public:
    struct CategoryTreeNode {
        CoreString m_name;
        CoreString m_path;
        CoreSet<const OfClass*> m_classes;
    };
    typedef CoreTree<CategoryTreeNode> CategoryTree;

    OfClassFactory(OfObjectFactory& objects, const CoreVector<CoreString>& library_paths);
    ~OfClassFactory() override;
    CORE_DECLARE_CLASS(OfClassFactory, EventObject)
    unsigned long long get_memory_size() const override;

    OfObjectFactory& get_objects() const { return *m_objects; }

    // ---- Lookup ------------------------------------------------------------------
    // Loads the module named after a class that is not registered yet.
    OfClass* get(const CoreString& name) const;
    // Never loads.
    OfClass* exists(const CoreString& name) const;
    bool is_class_name_available(const CoreString& name) const;
    const unsigned int& get_count() const;
    CoreArray<OfClass*> get_classes(const CoreString& base_name = CoreString()) const;
    void remove(const CoreString& name);

    // ---- Aliases -------------------------------------------------------------------
    void add_class_alias(const CoreString& alias, OfClass* cls);
    void set_class_aliases(OfClass* cls, const CoreVector<CoreString>& aliases);
    void get_class_aliases(const OfClass* cls, CoreVector<CoreString>& out) const;
    bool has_class_aliases(OfClass* cls) const;
    OfClass* is_alias(const CoreString& name) const;

    // ---- Categories -------------------------------------------------------------------
    static const CoreString& category_separator();
    static CoreString get_category_name(const CoreString& path);
    const CoreString& get_root_category_name() const;
    void get_sub_categories_pathes(const CoreString& path, CoreVector<CoreString>& out) const;
    void get_category_classes(const CoreString& path, CoreSet<const OfClass*>& out) const;
    void get_category_classes_recursively(const CoreString& path, CoreSet<const OfClass*>& out) const;

    // ---- Class-definition text ------------------------------------------------------------
    // Enciphered text, as plug-ins pass it; raises no event.
    OfClass* add(const char* text);
    // A class without text; files it in the category tree and raises the add-class event.
    OfClass* add(const CoreString& name, const CoreString& base_name, const int& flags);
    // Enciphered text; raises no event.
    OfClass* declare(const char* text);
    // Plain text; raises the add-class event.
    OfClass* add_from_cid(const CoreString& text);

    // ---- Module loading ------------------------------------------------------------------
    void set_library_path(const CoreVector<CoreString>& folders);
    const CoreVector<CoreString>& get_library_path() const { return m_library_paths; }
    void scan_modules();
    bool add_module(const CoreString& path);
    void add_dso(const CoreString& name, const CoreVector<OfClass*>& classes);
    bool get_dso_exists(const CoreString& name) const;
    CoreString get_class_module_path(const CoreString& class_name) const;
    // The module file name of a class: TorusMesh gives torus_mesh.so.
    static CoreString get_module_file_name(const CoreString& class_name);

private:
    friend class OfClass;
    friend class OfCid;

    OfClass* exists_without_alias(const CoreString& name) const;
    OfClass* add(ParserEntry& entry);
    OfClass* add_class(const CoreString& name, const CoreString& base_name, const int& flags);
    OfClass* load_class_definition(const CoreString& name) const;
    OfClass* read_first_class(ParserGroup& group);
    void add_category_class(const OfClass& cls);
    CategoryTree* get_cat_path_tree(const CoreString& path) const;
    void drop_name(const CoreString& name);
    void raise_add_class(CoreVector<OfClass*>& classes);

    // Class names and aliases share one name space, so one table answers
    // both: a class name holds its slot, an alias the class it stands for.
    struct NameEntry {
        uint32_t slot = 0xFFFFFFFFu;
        OfClass* alias_of = nullptr;
    };
    // The ordered dictionary of names: slots keep registration order.
    CoreHashTable<CoreString, NameEntry> m_names;
    CoreVector<OfClass*> m_class_slots;
    unsigned int m_class_count = 0;
    uint32_t m_removal_count = 0;
    CoreHashTable<const OfClass*, CoreVector<CoreString>> m_class_aliases;
    OfObjectFactory* m_objects;
    CoreVector<CoreString> m_library_paths;
    std::unique_ptr<CategoryTree> m_category_tree;
    CoreHashTable<CoreString, CoreVector<OfClass*>> m_dso_classes;
    CoreHashTable<const OfClass*, CoreString> m_class_dso;
    unsigned int m_next_class_id = 0;
    // Every class ever made, in creation order; a class removed by name stays
    // alive (aliases and objects may still point at it) until the registry goes.
    std::vector<std::unique_ptr<OfClass>> m_owned_classes;
    // Module files being loaded, so a module that asks again for a class it
    // is registering does not load itself without end.
    mutable CoreSet<CoreString> m_loading_modules;
};
