#pragma once
// Scene objects: an item of one class, held by a context or embedded in
// another object, owning its attributes, its embedded objects and the module
// object that its class's plug-in supplies.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "qd_base/core_hash_table.h"
#include "qd_base/core_list.h"
#include "qd_base/core_name_server.h"
#include "qd_base/core_set.h"
#include "qd_base/core_vector.h"
#include "qd_base/core_version.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_item.h"
#include "qd_system/sys_lock.h"

class ModuleObject;
class OfClass;
class OfModule;
class OfObjectVariableValue;
class OfOverrides;
class ParserEntry;
class ParserGroup;
class SysStatistic;

class OfObject : public OfItem {
public:
    // What points at an object: 1 a reference value, 2 a texture, 4 an override.
    enum DependencyKind : int32_t { DEPENDENCY_REFERENCE = 1, DEPENDENCY_TEXTURE = 2, DEPENDENCY_OVERRIDE = 4 };
    struct Dependency {
        OfAttrPtr attr;
        uint32_t index = 0xFFFFFFFFu;
        int32_t kind = DEPENDENCY_REFERENCE;
    };
    // The forward side of a dependency, kept by the object that owns the
    // attribute: the target and the target's handle of the edge.
    struct Reference {
        OfAttrPtr attr;
        OfObject* target = nullptr;
        void* handle = nullptr;
    };
    // The item state of an object whose deletion has begun.
    static constexpr State STATE_DELETING = 2;

    ~OfObject() override;
    CORE_DECLARE_CLASS(OfObject, OfItem)

    // ---- Identity ----------------------------------------------------------------
    OfClass& get_class() const { return *m_class; }
    OfClass* get_class_or_null() const { return m_class; }
    const CoreString& get_class_name() const;
    bool is_kindof(const CoreString& class_name) const;
    bool is_kindof(const OfClass& cls) const;
    using CoreBaseObject::is_kindof;
    OfContext* get_context() const { return m_context.load(std::memory_order_acquire); }
    // The own context, or that of the nearest embedding object.
    OfContext* find_context() const;
    OfObject* get_parent() const { return m_parent; }
    bool is_embedded() const { return m_parent != nullptr; }
    OfObject* get_source() const { return m_source; }
    bool is_override() const { return m_is_override; }
    bool is_proto() const { return m_source == nullptr; }
    const uint32_t& get_factory_id() const { return m_factory_id; }
    const CoreString& get_full_name() const override;
    CoreString get_contextual_name() const;
    // The object paths of a chain of objects seen from a context, joined by ".".
    static CoreString get_path_name(const CoreBasicArray<OfObject*>& objects, const OfContext& context);
    bool rename(const CoreString& name) override;
    const GuiIcon* get_item_icon() const override;
    void set_name_dirty() override;

    // ---- Flags -----------------------------------------------------------------
    void set_remote(const bool& value) override;
    void set_content_locked(const bool& value) override;
    void set_disabled(const bool& value) override;
    void set_parent_disabled(const bool& value) override;
    void set_source_disabled(const bool& value) override;

    // ---- Attributes ----------------------------------------------------------------
    OfAttr* add_attribute(const CoreString& name, const OfAttr::Type& type, const OfAttr::Container& container,
                          const OfAttr::VisualHint& hint, const CoreString& group) override;
    OfAttr* add_attribute(const AttrCreationParams& params) override;
    OfAttr* get_attribute(const unsigned int& index) override;
    const OfAttr* get_attribute(const unsigned int& index) const override;
    OfAttr* get_attribute(const CoreString& name) override;
    const OfAttr* get_attribute(const CoreString& name) const override;
    OfAttr* attribute_exists(const CoreString& name) override;
    const OfAttr* attribute_exists(const CoreString& name) const override;
    const unsigned int& get_attribute_count() const override { return m_attributes.get_count(); }
    unsigned int find_attribute_index(const OfAttr& attr) const override;
    unsigned int find_attribute_index(const CoreString& name) const override;
    // The same, given the place of the name in the source's list, where an
    // instance's attribute of the name mostly is (always, in a list of many
    // attributes without positions of its own): found there without a search
    // or asking the sources above.
    unsigned int find_attribute_index(const CoreString& name, const unsigned int& in_source) const;
    unsigned int set_attribute_index(OfAttr& attr, const unsigned int& index) override;
    void remove_all_attributes() override;
    void remove_attribute(OfAttr& attr) override;
    void remove_attribute(const CoreString& name) override;
    void reset_attributes() override;
    CoreString get_as_string(const OfSerialOptions& options) override;
    bool allow_custom_attributes() const { return m_allow_custom_attributes; }
    void allow_custom_attributes(const bool& allow) { m_allow_custom_attributes = allow; }
    // The attributes whose source attribute is in the group, in attribute order.
    CoreVector<OfAttr*> get_group_attributes(const CoreString& group) const;
    // Calls the first action of an action attribute; 0 when there is none.
    int call_action(const CoreString& name, void* data);
    OfAttr* get_changing_attr() const { return m_changing_attrs.is_empty() ? nullptr : m_changing_attrs.get_last(); }

    // ---- Kind ------------------------------------------------------------------------
    bool is_instance() const override;
    bool is_source() const override;
    const bool& is_object() const override;
    const bool& is_context() const override;
    OfObject* to_object() override { return this; }
    const OfObject* to_object() const override { return this; }
    OfContext* to_context() override { return nullptr; }
    const OfContext* to_context() const override { return nullptr; }
    const CoreList<OfObject*>& get_instances() const { return m_instances; }

    // ---- Module object and module data ----------------------------------------------
    // Created on first use through the class; other threads see it only once
    // its constructors have run.
    ModuleObject* get_module() const;
    // The module as its base, once bound by OfModule::set_object.
    OfModule* get_module_base() const { return m_module_base.load(std::memory_order_acquire); }
    bool has_module() const { return m_module.load(std::memory_order_acquire) != nullptr; }
    void* get_module_data() const;
    void destroy_module();

    // ---- Protection ------------------------------------------------------------------
    bool is_protected() const;
    void protect(const bool& flag) const;
    bool has_protection_flag() const { return m_protection_count.load(std::memory_order_acquire) > 0; }
    // Commands queued for the object or its attributes and not replayed yet.
    int32_t get_pending_command_count() const { return m_pending_command_count.load(std::memory_order_acquire); }
    // Holds the change notifications of every attribute until the matching awake.
    void asleep();
    void awake(const bool& flag);
    bool is_asleep() const { return m_sleep_depth > 0; }
    bool is_disabled_in_any_way() const { return (get_flags() & s_disabled_flags) != 0 || is_external(); }

    // ---- Events ----------------------------------------------------------------------
    void send_event(const CoreString& name) override;
    void on_attribute_change(const OfAttr& attr, int& dirtiness, const int& flags);
    // Raises an event with attr as the changing attribute and data as payload.
    void send_event(const CoreString& name, OfAttr* attr, void* data);
    // Whether a send of the name would reach any hook or listener.
    bool is_event_heard(const CoreString& name) const { return is_event_heard(name, true); }
    // The same, the factory's own listeners counted or left out.
    bool is_event_heard(const CoreString& name, const bool& by_factory) const;
    // Whether anything besides the object's own state would see an attribute
    // change: a hook on changes or sends, or a listener of its events (the
    // factory's counted when by_factory).
    bool is_change_heard(const bool& by_factory = true) const;
    // What the attribute dispatcher left for the listeners of a change.
    const int16_t& get_dirtiness() const { return m_dirtiness; }
    const int16_t& get_dirtiness_flags() const { return m_dirtiness_flags; }
    void set_dirtiness(const int& dirtiness, const int& flags)
    {
        m_dirtiness = static_cast<int16_t>(dirtiness & 0xffff);
        m_dirtiness_flags = static_cast<int16_t>(flags & 0xffff);
    }
    // The attribute that embeds this object and the value it occupies there.
    OfAttr* get_parent_attribute() const { return m_parent_attr; }
    const uint32_t& get_parent_attribute_index() const { return m_parent_attr_index; }

    // ---- Serial form ----------------------------------------------------------------
    ParserEntry* serialize(const OfSerialOptions& options) const;
    bool deserialize(const ParserEntry& entry, const OfSerialOptions& options, const bool& create_missing = false,
                     CoreVector<OfAttr*>* created = nullptr);
    // The version the entry was written with (the class version without "#version").
    CoreVersion pre_deserialize(ParserGroup& group);
    static bool should_serialize_attribute(const OfAttr* attr, const OfSerialOptions& options);
    void pre_process_override(OfOverrides& overrides, const CoreString& name);

    // ---- Embedded objects, instances and localisation ------------------------------------
    OfObject* add_embedded_object(const CoreString& name, const CoreString& class_name, OfObject* source,
                                  const int& flags);
    OfObject* add_embedded_object(const CoreString& name, const CoreString& class_name, OfObject* source);
    OfObject* add_embedded_object(ParserEntry& entry, const OfSerialOptions& options);
    OfObject* embedded_object_exists(const CoreString& name, const CoreBitFieldHelper& mask) const;
    OfObject* get_embedded_object(const CoreString& name, const CoreBitFieldHelper& mask) const;
    void get_embedded_objects(CoreVector<OfObject*>& out, const CoreBitFieldHelper& mask) const;
    const CoreVector<OfObject*>& get_embedded_objects() const { return m_embedded_objects; }
    OfObject* get_embedded_object(const unsigned int& index) const;
    unsigned int get_embedded_object_count() const { return m_embedded_objects.get_count(); }
    void remove_embedded_object(const CoreString& name);
    void remove_embedded_object(OfObject& object);
    void remove_all_embedded_objects();
    OfObject* get_top_object() const;
    bool is_parent(const OfObject& other) const;
    bool is_child_of(const CoreSet<OfContext*>& contexts) const;
    bool is_embedded_child_of(const CoreSet<OfObject*>& objects) const;
    bool is_within(const OfContext& context, const bool& recursive) const;
    void set_context(OfContext& context);
    bool make_instance(OfObject& source);
    bool make_local();
    OfObject* get_instance(const unsigned int& index) const;
    const uint32_t& get_instance_count() const { return m_instances.get_count_ref(); }
    void get_all_instances(CoreVector<OfObject*>& out, const bool& recursive) const;
    bool is_instance(const OfObject& other) const;
    bool is_source(const OfObject& other) const;
    bool is_local() const;
    // Counting what the embedded objects of an instance hold locally.
    bool has_local_attrs() const { return m_local_attr_count > 0 || has_embedded_objects_with_local_attrs(); }
    bool has_public_local_attrs() const
    {
        return m_public_local_attr_count > 0 || has_embedded_objects_with_public_local_attrs();
    }
    bool has_saveable_local_attrs() const;
    OfObject* localize(const CoreArray<OfObject*>& path);
    OfObject* unlocalize();
    OfObject* get_localization() const { return m_localizations.is_empty() ? nullptr : m_localizations.get_last(); }
    void gather_branch(CoreSet<OfObject*>& objects, OfClass* stop_class) const;

    // ---- Dependencies (reverse edges): handles are list nodes ---------------------------------
    void* add_dep(OfAttr* attr, const int& kind, const unsigned int& index);
    void remove_dep(void* const& handle);
    void* dependency_exists(OfAttr* attr, const int& kind, const unsigned int& index) const;
    void update_dep_index(void* const& handle, const unsigned int& index);
    const uint32_t& get_dependency_count() const { return m_dependencies.get_count_ref(); }
    const CoreList<Dependency>& get_dependencies() const { return m_dependencies; }
    const CoreVector<Reference>& get_references() const { return m_references; }
    OfAttr* get_dependency(const unsigned int& index) const;
    unsigned int get_dependency_attr_value_index(const unsigned int& index) const;
    void* get_first_dependency() const;
    void* get_next_dependency(void* const& handle) const;
    OfAttr* get_dependency_attr(void* const& handle) const;
    bool is_weak_reference_dependency(const unsigned int& index) const;
    void get_dependency_objects(CoreSet<OfObject*>& objects, const bool& recursive) const;
    void compute_referenced_objects(CoreSet<OfObject*>& objects, bool include_disabled) const;
    const CoreSet<OfObject*>& get_referenced_objects() const;
    bool is_external_dependency(const OfContext& context) const;
    void replace_dependencies(OfObject& object);
    void get_paths(CoreArray<CoreArray<OfObject*>>& paths) const;
    bool is_cyclic_reference(const OfAttr* attr) const;
    void diagnostic_cyclic_reference(const OfAttr* attr, CoreVector<CoreString>& path) const;

    // ---- Dirtiness, deletion, overrides, variables, statistics ------------------------------
    void propagate_dirtiness(const int& dirtiness, const int& flags, OfAttr* changed);
    void dirty_attributes_revert(const bool& state);
    static void pre_delete(OfObject** objects, unsigned int& count);
    static void pre_delete_already_gathered(OfObject** objects, unsigned int& count);
    void get_overrides(CoreArray<OfObject*>& out) const;
    void get_overrides(CoreArray<OfObject*>& out, const CoreBitFieldHelper& filter) const;
    const CoreHashTable<CoreString, OfObjectVariableValue*>& get_local_variables() const { return m_local_variables; }
    bool has_enabled_shading_variable(const bool& recursive) const;
    // The variable of that name (made and handed to the module when new) with
    // the expression attached; never null.
    OfObjectVariableValue* bind_local_variable(const CoreString& name, OfExpression::Expression* expression);
    // Detaches the expression; the last one to go destroys the variable.
    void unbind_local_variable(OfObjectVariableValue* value, OfExpression::Expression* expression);
    void get_statistics(SysStatistic& statistic) const;

protected:
    bool has_embedded_objects_with_local_attrs() const;
    bool has_embedded_objects_with_public_local_attrs() const;
    bool has_embedded_objects_with_saveable_local_attrs() const;
    void activate_flag(const int& flags) override;
    void desactivate_flag(const int& flags) override;
    void set_flags(const int& flags) override;
    void _set_disabled(const bool& disabled, CoreSet<OfAttr*>& attrs, CoreVector<int>& values) override;

private:
    friend class OfAttr;
    friend class OfClass;
    friend class OfContext;
    friend class OfItem;
    friend class OfModule;
    friend class OfObjectFactory;
    OfObject(const CoreString& name, OfContext& context, OfClass* cls);
    OfObject(const CoreString& name, OfObjectFactory& factory, OfClass* cls);
    OfObject(const OfObject&) = delete;
    OfObject& operator=(const OfObject&) = delete;
    void init(OfContext* context);
    void set_source(OfObject* source);
    void bind_module(OfModule& module);
    bool is_auto_group() const;
    void ensure_auto_group(const OfAttr& attr);
    void release_auto_group(const OfAttr& attr);
    void attach_attribute(OfAttr* attr);
    // The next attribute of an object being filled from its source in
    // order: the source's attribute at the object's attribute count.
    OfAttr* add_next_source_attribute();
    // A new object's attributes from its source, one for each of the
    // prototype's; the checks each asks are made once while nobody hears
    // them arrive.
    void add_source_attributes(const OfObject& proto);
    // Whether this thread changes the object's attributes at once: no
    // evaluation runs and it is the application's thread.
    bool changes_at_once() const;
    // Whether the reaction to values read and the wake run nobody's code and
    // reach no other object (given that no subgraph is cached), and the wake then.
    bool wakes_unheard() const;
    void awake_unheard();
    // Drops the forward edges of one attribute (null: of every attribute) from their targets.
    void release_references(const OfAttr* attr);
    OfObject* create_embedded_object(const CoreString& name, const CoreString& class_name, OfObject* source,
                                     const int& flags);
    void destroy_embedded_object(OfObject& object);
    void _remove_all_embedded_objects();
    // Drops the variables still read by other objects' expressions.
    void release_local_variables();
    // Under a NameChange: forgets this object's full name and those below it.
    void forget_full_names();
    void rename_embedded_object(OfObject& object, const CoreString& name);
    void follow_source_value(OfAttr& attr, const OfAttr& source);
    OfObject* add_override(const OfObject& source);
    void remove_override(const OfObject& source);
    void _set_parent_disabled(const bool& disabled, CoreSet<OfAttr*>& attrs, CoreVector<int>& kinds);
    void _set_source_disabled(const bool& disabled, CoreSet<OfAttr*>& attrs, CoreVector<int>& kinds);
    void forward_disable_state(const bool& was, const bool& now, CoreSet<OfAttr*>& attrs, CoreVector<int>& kinds);
    bool set_disable_bit(const int& bit, const bool& state, bool& was, bool& now);
    void dg_dirty(const int& dirtiness, const int& flags, CoreVector<OfAttr*>& collected, OfAttr* changed);
    static void pre_delete_gather(CoreVector<OfObject*>& out, OfObject& object);
    // The two writers of serialize(): the entry as a tree, and the text
    // written straight for the objects of a save that need no tree.
    struct TreeWriter;
    struct DirectWriter;
    // Reads the entry's group: item state, custom attributes, attributes, resources.
    void deserialize_attrs(const OfSerialOptions& options, const ParserEntry& entry, CoreVector<OfAttr*>& read,
                           const ParserEntry*& user_data, CoreVector<OfAttr*>* created);
    void deserialize_user_data(const ParserEntry& entry);
    // An attribute for an entry that names none of the object's: hidden and never saved.
    OfAttr* add_stray_attribute(const ParserEntry& entry);
    // One flag per preset of the attribute, from the module (made when missing).
    void get_attr_preset_hints(CoreArray<bool>& hints, const OfAttr& attr) const;
    bool walk_cyclic(const OfAttr* origin, const int& input, const int& output, const bool& defer,
                     CoreVector<CoreString>* path) const;
    friend class OfObjectIsCyclicTask;
    bool search_in_parallel(const OfAttr* origin, const CoreVector<OfObject*>& objects, const unsigned int& count,
                            const int& input, const int& output, const bool& defer) const;
    // Whether a send of the names of the mark would reach any hook or listener.
    bool is_heard(const EventObject::NameMark& mark, const bool& by_factory) const;

    OfClass* m_class = nullptr;
    CoreVector<OfAttr*> m_changing_attrs;
    CoreVector<OfObject*> m_localizations;
    // Read from any thread; moved by set_context under the name lock.
    std::atomic<OfContext*> m_context{nullptr};
    CoreList<OfObject*>::Node* m_class_link = nullptr;
    CoreList<OfObject*>::Node* m_class_embedded_link = nullptr;
    CoreList<OfObject*>::Node* m_source_link = nullptr;
    CoreList<OfObject*> m_instances;
    mutable void* m_module_data = nullptr;
    mutable std::atomic<ModuleObject*> m_module{nullptr};
    mutable std::atomic<OfModule*> m_module_base{nullptr};
    // The thread building the module, which may ask for it while it is built.
    mutable std::atomic<std::thread::id> m_module_builder{};
    mutable ModuleObject* m_module_in_construction = nullptr;
    mutable bool m_module_data_created = false;
    OfObject* m_source = nullptr;
    OfAttrPtr m_parent_attr;
    uint32_t m_parent_attr_index = 0xFFFFFFFFu;
    // By value: every object has both, and two allocations each weigh on a load.
    mutable SysThreadLock m_module_lock;
    mutable SysThreadLock m_module_data_lock;
    bool m_allow_custom_attributes = true;
    CoreList<Dependency> m_dependencies;
    mutable std::atomic<int32_t> m_protection_count{0};
    std::atomic<int32_t> m_pending_command_count{0};
    bool m_is_override = false;
    OfObject* m_parent = nullptr;
    CoreVector<OfObject*> m_embedded_objects;
    CoreNameServer m_name_server;
    int16_t m_dirtiness = 0;
    int16_t m_dirtiness_flags = 0;
    CoreSet<OfObject*> m_referenced_objects;
    bool m_referenced_objects_dirty = true;
    bool m_gathering = false;
    // Its deletion was announced when it was gathered: the destructor stays quiet.
    bool m_delete_sent = false;
    CoreVector<OfAttr*> m_attributes;
    // An object with many attributes (a file's stray entries become
    // attributes) finds them by name through positions kept beside the list.
    std::unique_ptr<CoreHashTable<CoreString, unsigned int>> m_attribute_positions;
    void append_attribute(OfAttr* attr);
    void index_attributes();
    int16_t m_local_attr_count = 0;
    int16_t m_public_local_attr_count = 0;
    uint32_t m_factory_id = 0;
    // Keyed by name: names whose hashes meet are still two variables.
    CoreHashTable<CoreString, OfObjectVariableValue*> m_local_variables;
    int32_t m_sleep_depth = 0;
    CoreVector<Reference> m_references;
};
