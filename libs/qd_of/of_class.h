/*
 * Holds the run-time description that the objects of one class share, with the hierarchy linked by
 * raw pointers to the base class and the children. The constructor and several setters are
 * private, so classes are built and configured through the friends named below, while other code
 * reads the result and adjusts the public part. Attribute definitions are reached through the
 * prototype object rather than stored here. Object events enter through private const forwarders,
 * and module behaviour sits behind a callbacks pointer that starts null and has to be set before
 * it is dereferenced.
 */
#pragma once
// Object classes: name, base and derived classes, interface names, category,
// documentation, units, attribute-group layout, resource records, the
// prototype object that carries the attribute definitions, the objects of
// the class, and the module library and callbacks behind it.

#include <cstdint>
#include <memory>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_custom_data.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_list.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_base/core_version.h"
#include "qd_of/of_attr.h"

class DsoFile;
class GuiIcon;
class ModuleObject;
class OfClassCallbacks;
class OfClassFactory;
class OfObject;
class OfObjectFactory;
class OfOverrides;
struct OfSerialOptions;
class ParserEntry;
class ParserGroup;

// An attribute name with the dirtiness that its changes carry.
struct OfAttrNameDirtiness {
    CoreString name;
    // An entry given only a name carries the full mask, so a narrower reaction to a change has to
    // be asked for explicitly.
    int32_t dirtiness = OfAttr::DIRTINESS_ALL;
    // Both fields count, so the same name with another dirtiness is a different entry. A search by
    // equality cannot answer whether an attribute is listed at all; compare the name alone for
    // that.
    bool operator==(const OfAttrNameDirtiness& other) const
    {
        return name == other.name && dirtiness == other.dirtiness;
    }
};

class OfClass : public CoreCustomData {
public:
    // Bit values, tested with a mask: flags of 3 mean abstract and embedded-only together, and 3 &
    // FLAG_ABSTRACT gives 1. A further flag has to take the next free bit, 4, not 3.
    enum Flag : int32_t { FLAG_ABSTRACT = 1, FLAG_EMBEDDED_ONLY = 2 };
    // Counts the enumerators above and is kept in step by hand. It equals FLAG_EMBEDDED_ONLY only
    // by coincidence, so use it as a loop bound and not as a mask.
    static constexpr unsigned int FLAG_COUNT = 2;

    // A resource that the module builds for each object.
    struct Resource {
        int32_t id = 0;
        // Starts at -1 and not 0 because 0 is the default id, so a fresh record does not appear to
        // point at resource 0.
        int32_t shared_id = -1;
        CoreArray<OfAttrNameDirtiness> attrs;
        CoreArray<int> deps;
    };

    // Defined out of line because the unique_ptr members hold DsoFile and OfObject, which are only
    // declared here. Deleting them needs the complete types, so an inline or defaulted destructor
    // in this header would fail to compile wherever those types are unknown.
    ~OfClass() override;
    CORE_DECLARE_CLASS(OfClass, CoreCustomData)
    unsigned long long get_memory_size() const override;

    // ---- Identity and hierarchy ----------------------------------------------
    const CoreString& get_name() const { return m_name; }
    // The constructor takes the base name and the base pointer separately, so a non-empty name
    // does not prove that get_base_class returns non-null.
    const CoreString& get_base_name() const { return m_base_name; }
    const CoreString& get_ui_name() const { return m_ui_name; }
    // A name for menus and titles other than the one made from the class
    // name (its words apart); the class keeps its name.
    void set_ui_name(const CoreString& name);
    // Like the other getters that return references to scalars, this refers to the member itself:
    // a kept reference shows later changes and dangles once the class is destroyed. Copy the value
    // to take a snapshot.
    const bool& is_ui_name_set() const { return m_ui_name_set; }
    const CoreString& get_object_default_name() const { return m_object_default_name; }
    const CoreString& get_category() const { return m_category; }
    const CoreString& get_icon_file() const { return m_icon_file; }
    OfClass* get_base_class() const { return m_base_class; }
    OfClassFactory& get_factory() const { return *m_factory; }
    const unsigned int& get_factory_id() const { return m_factory_id; }
    const CoreVersion& get_version() const { return m_version; }
    const int& get_flags() const { return m_flags; }
    const CoreVector<CoreString>& get_aliases() const { return m_aliases; }
    void set_default_object_name(const char* text);
    bool is_default_object_name_set() const { return m_default_name_set; }
    const CoreList<OfClass*>& get_children() const { return m_children; }
    // Appends the children; with recursion each child follows its own descendants.
    void get_children(CoreList<const OfClass*>& out, const bool& recursive) const;
    // Declaring these overloads hides the inherited ones of the same name, so the using
    // declaration below is needed to keep the base versions callable on an OfClass.
    bool is_kindof(const OfClass& other) const;
    bool is_kindof(const CoreString& name) const;
    using CoreBaseObject::is_kindof;
    bool matches_name(const CoreString& name) const;
    bool matches_name(const char* text) const;

    // ---- Flags and creation ------------------------------------------------------
    bool is_abstract() const { return (m_flags & FLAG_ABSTRACT) != 0; }
    bool is_embedded_only() const;
    // The abstract flag wins over the setting: with flags 1 the answer is false even after
    // set_ui_creatable(true). With flags 2 and the default setting it is true, so a caller that
    // cares about embedding must also ask is_embedded_only.
    bool is_ui_creatable() const { return !is_abstract() && m_ui_creatable; }
    void set_ui_creatable(const bool& value) { m_ui_creatable = value; }
    const double& get_ui_weight() const { return m_ui_weight; }
    static const Flag& get_flag(const unsigned int& index);
    static CoreString get_flag_name(const Flag& flag);
    static bool get_flag_default_value(const Flag& flag);

    // ---- Category, icon, documentation, units, groups ----------------------------------
    void set_category(const CoreString& category);
    // Keeps the bare pointer without taking ownership, so the icon has to outlive the class or be
    // replaced first. Null is accepted and is also the initial state.
    void set_icon(const GuiIcon* icon) { m_icon = icon; }
    const GuiIcon* get_icon() const;
    // The documentation and unit getters return references, so even the answer for a missing text
    // must be a string that outlives the call, never a local one.
    const CoreString& get_class_doc(const bool& inherit) const;
    void set_attr_doc(const CoreString& attr, const CoreString& text);
    const CoreString& get_group_doc(const CoreString& group, const bool& inherit) const;
    const CoreString& get_attr_doc(const CoreString& attr, const bool& inherit) const;
    bool is_attr_doc_exists(const CoreString& attr) const;
    const CoreString& get_unit_base(const CoreString& attr, const bool& inherit) const;
    const CoreString& get_unit_system(const CoreString& attr, const bool& inherit) const;
    void set_group_ui_collapsed(const CoreString& group, const bool& collapsed);
    void set_group_ui_weight(const CoreString& group, const double& weight);
    void unset_group_ui_collapsed(const CoreString& group);
    void unset_group_ui_weight(const CoreString& group);
    bool is_group_ui_collapsed(const CoreString& group, const bool& inherit) const;
    // The result tells whether a weight was found and the number travels through out, which keeps
    // a stored 0.0 distinct from no weight. Use out only when the result is true.
    bool is_group_ui_weighted(const CoreString& group, double& out, const bool& inherit) const;
    // Group names that carry a collapsed state, a weight or a documentation, in table order.
    CoreVector<CoreString> get_collapsed_group_names() const;
    CoreVector<CoreString> get_weighted_group_names() const;
    CoreVector<CoreString> get_documented_group_names() const;
    // Asks whether this class's own table has an entry, not what it says: an entry holding false
    // still gives true, and ancestors are not consulted. Use is_group_ui_collapsed for the state
    // itself.
    bool has_group_ui_collapsed(const CoreString& group) const { return m_group_collapsed.contains(group); }

    // ---- Attribute definitions, through the prototype ------------------------------------
    OfObject& get_proto() const;
    OfAttr* add_attribute(const CoreString& name, const OfAttr::Type& type, const OfAttr::Container& container,
                          const OfAttr::VisualHint& hint, const CoreString& group);
    // Returns a pointer and not a bool, so one lookup serves both the test and the use of the
    // attribute.
    OfAttr* attribute_exists(const CoreString& name);
    const OfAttr* attribute_exists(const CoreString& name) const;
    OfAttr* get_attribute(const CoreString& name);
    const OfAttr* get_attribute(const CoreString& name) const;
    OfAttr* get_attribute(const unsigned int& index);
    const OfAttr* get_attribute(const unsigned int& index) const;
    const unsigned int& get_attribute_count() const;
    void remove_attribute(OfAttr& attr);
    void remove_attribute(const CoreString& name);
    void remove_all_attributes();
    void sync_children_attr(OfAttr& attr);
    void sync_children_attr(const CoreString& name);

    // ---- Objects ------------------------------------------------------------------------
    const CoreList<OfObject*>& get_objects() const { return m_objects; }
    const CoreList<OfObject*>& get_embedded_objects() const { return m_embedded_objects; }

    // ---- Resources -------------------------------------------------------------------------
    bool add_resource(const int& id, const CoreBasicArray<OfAttrNameDirtiness>& attrs, const CoreBasicArray<int>& deps);
    bool add_resource(const int& id, const CoreBasicArray<CoreString>& attrs, const CoreBasicArray<int>& deps);
    bool set_resource_attrs(const int& id, const CoreBasicArray<OfAttrNameDirtiness>& attrs);
    bool set_resource_attrs(const int& id, const CoreBasicArray<CoreString>& attrs);
    bool set_resource_deps(const int& id, const CoreBasicArray<int>& deps);
    bool share_resource(const int& id, const int& shared_id);
    // The array is const but the records it points to are not, so a change made through it alters
    // the class. The records belong to m_resource_storage and must not be deleted by the caller.
    const CoreBasicArray<Resource*>& get_resources() const { return m_resources; }

    // ---- Module library, callbacks and serial form ----------------------------------------
    const DsoFile& get_dso() const { return *m_dso; }
    const CoreString& get_dso_filename() const;
    // Dereferences without a test. Check has_callbacks first, or take get_callbacks_or_null,
    // wherever the class may have none.
    OfClassCallbacks& get_callbacks() const { return *m_callbacks; }
    bool has_callbacks() const { return m_callbacks != nullptr; }
    OfClassCallbacks* get_callbacks_or_null() const { return m_callbacks; }
    // Stores the address only, so the callbacks object must outlive its use here. A second call
    // replaces the pointer without deleting the former object, and since the parameter is a
    // reference the setter cannot return the class to having none.
    void set_callbacks(OfClassCallbacks& callbacks) { m_callbacks = &callbacks; }
    // The address that this class's library, or the nearest ancestor's, gives for the name.
    void* resolve_callback(const CoreString& symbol) const;
    // Installs the tag-candidate functions of the prototype's tag attributes.
    void initialize_callbacks();
    ParserEntry* serialize() const;

private:
    friend class OfClassFactory;
    friend class OfCid;
    friend class OfObject;
    friend class OfContext;

    OfClass(const CoreString& name, const CoreString& base_name, OfClass* base_class, const int& flags,
            OfClassFactory& factory);
    // A copy would repeat raw pointers to children and objects that are tied to the first class,
    // and the unique_ptr members rule out a memberwise copy anyway.
    OfClass(const OfClass&) = delete;
    OfClass& operator=(const OfClass&) = delete;

    void build_ui_name(CoreVector<CoreString>& parts);
    // Replaces the whole list; to add one alias, pass the existing ones along with it.
    void set_aliases(const CoreVector<CoreString>& aliases) { m_aliases = aliases; }
    void set_ui_weight(double weight) { m_ui_weight = weight; }
    void set_doc(const CoreString& text);
    void set_group_doc(const CoreString& group, const CoreString& text);
    void set_unit_base(const CoreString& attr, const CoreString& unit);
    void set_unit_system(const CoreString& attr, const CoreString& system);
    void set_version(const CoreVersion& version) { m_version = version; }
    void set_icon_file(const CoreString& file) { m_icon_file = file; }
    void set_dso(const DsoFile& dso);
    Resource* find_resource(const int& id) const;

    // Forwarding of object events, root class first; nothing for the prototype.
    void on_attribute_change(OfObject& object, const OfAttr& attr, int& dirtiness, const int& flags) const;
    void on_send_event(OfObject& object, const CoreString& name) const;
    void on_serialize_object(const OfObject& object) const;
    void on_deserialize_object(OfObject& object, const CoreVersion& version, const ParserGroup& group,
                               const OfSerialOptions& options) const;
    // Takes the group non-const, unlike the other deserializing calls, so this is the step where a
    // handler can still alter the parsed data.
    void on_pre_deserialize_object(OfObject& object, const CoreVersion& version, ParserGroup& group) const;
    void serialize_user_data(const OfObject& object, ParserGroup& group) const;
    void deserialize_user_data(const OfObject& object, const ParserGroup& group) const;
    void on_pre_process_override(OfObject& object, OfOverrides& overrides, const CoreString& name) const;

    // Module objects and module data.
    ModuleObject* create_module(OfObject& object, OfObjectFactory& factory) const;
    bool destroy_module(OfObject& object, OfObjectFactory& factory, ModuleObject* module) const;
    void module_constructor(OfObject& object, ModuleObject* module) const;
    void module_destructor(OfObject& object, ModuleObject* module) const;
    void* create_module_data(const OfObject& object) const;
    // The data is an untyped pointer, and deleting a void pointer is undefined in C++. What
    // create_module_data returned therefore has to come back through here instead of being deleted
    // directly.
    bool destroy_module_data(const OfObject& object, void* data) const;

    // Embedded objects.
    OfObject* create_object(const CoreString& name, OfObject* source, OfObject* parent, const int& flags) const;
    void destroy_object(OfObject& object) const;

    // Kept behind m_docs, a pointer that is null until something creates the tables, so a class
    // without documentation costs one pointer and code that reads the tables must test it first.
    struct Docs {
        CoreString class_doc;
        CoreHashTable<CoreString, CoreString> groups;
        CoreHashTable<CoreString, CoreString> attrs;
    };

    OfClassCallbacks* m_callbacks = nullptr;
    OfClassFactory* m_factory;
    // This pointer, m_factory and m_flags have no default here, so every constructor must set them
    // or they hold indeterminate values.
    OfClass* m_base_class;
    // Members are initialised in declaration order, so this and m_object_default_name come before
    // m_name. An initialiser for either must work from the constructor's argument, because m_name
    // is not yet constructed.
    CoreString m_ui_name;
    CoreString m_object_default_name;
    CoreString m_name;
    CoreString m_base_name;
    CoreVector<CoreString> m_aliases;
    CoreList<OfClass*> m_children;
    // Mutable so that const methods can record objects coming and going. A const OfClass is
    // therefore not a promise of unchanging lists, which matters to code that iterates them while
    // creating or destroying objects.
    mutable CoreList<OfObject*> m_objects;
    mutable CoreList<OfObject*> m_embedded_objects;
    // A const unique_ptr already gives access to a non-const object, so mutable matters only to a
    // const method that sets or resets the pointer itself.
    mutable std::unique_ptr<OfObject> m_proto;
    const GuiIcon* m_icon = nullptr;
    CoreString m_icon_file;
    int m_flags;
    CoreString m_category;
    bool m_ui_name_from_full_name = true;
    bool m_ui_name_set = false;
    bool m_default_name_set = false;
    // get_dso dereferences this unchecked, so it has to be filled before that call.
    std::unique_ptr<DsoFile> m_dso;
    CoreVersion m_version;
    unsigned int m_factory_id = 0;
    std::unique_ptr<Docs> m_docs;
    double m_ui_weight = 0.0;
    CoreHashTable<CoreString, bool> m_group_collapsed;
    CoreHashTable<CoreString, double> m_group_weights;
    CoreHashTable<CoreString, CoreString> m_unit_bases;
    CoreHashTable<CoreString, CoreString> m_unit_systems;
    bool m_ui_creatable = true;
    CoreVector<Resource*> m_resources;
    // Owns the records that m_resources lists. Each record is allocated on its own, so growth of
    // this vector moves the owners and not the records, and the raw pointers stay valid. A record
    // removed here must leave m_resources too, or that list keeps a dangling pointer.
    std::vector<std::unique_ptr<Resource>> m_resource_storage;
};
