#pragma once
// The root of the scene database: the class registry, the root contexts,
// the framework variables and the scene time, path lookups, the deferred
// change queues and the enumeration registry.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_bit_field_helper.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"

class AppProgressBar;
class OfApp;
class OfAttr;
class OfClass;
class OfClassFactory;
#include "qd_of/of_command.h"
class OfContext;
class OfEnum;
class OfItem;
class OfObject;
class OfTime;
class OfVars;
class ParserEntry;
class ParserFile;
class ParserGroup;
struct OfSerialOptions;
class ResourceManager;
class SysThreadLockRecursive;
class SysStatistic;

// An attribute group is the address of the interned string of its name.
typedef CoreString OfAttrGroup;

// One deferred change: a callback with its record, replayed by the flush.
class OfObjectFactoryCommand {
public:
    enum Kind : uint32_t { KIND_ATTRIBUTE = 0, KIND_OBJECT = 1, KIND_CONTEXT = 2, KIND_PLAIN = 3 };
    typedef void (*Callback)(OfCommandData* data);
    OfObjectFactoryCommand() = default;
    virtual ~OfObjectFactoryCommand();
    OfObjectFactoryCommand(const OfObjectFactoryCommand&) = delete;
    OfObjectFactoryCommand& operator=(const OfObjectFactoryCommand&) = delete;

    uint32_t kind = KIND_PLAIN;
    OfAttr* attribute = nullptr;
    OfObject* object = nullptr;
    OfContext* context = nullptr;
    Callback callback = nullptr;
    // Deleted through its virtual destructor right after the callback ran.
    std::unique_ptr<OfCommandData> data;
    bool asleep = true;
};

class OfObjectFactory : public EventObject {
public:
    // An attribute and the value indices recorded for it.
    struct Keyable {
        OfAttr* attr = nullptr;
        CoreVector<unsigned int> indices;
    };
    enum SelectType : int32_t {
        SELECT_TYPE_INSTANCES = 1, SELECT_TYPE_SOURCES = 2, SELECT_TYPE_INPUTS = 3, SELECT_TYPE_OUTPUTS = 4,
        SELECT_TYPE_DEPENDENCIES = 5
    };

    OfObjectFactory(OfApp& app, const CoreVector<CoreString>& library_paths);
    ~OfObjectFactory() override;
    CORE_DECLARE_CLASS(OfObjectFactory, EventObject)
    unsigned long long get_memory_size() const override;

    // ---- Access --------------------------------------------------------------
    OfApp& get_application() const { return *m_application; }
    OfClassFactory& get_classes() const { return *m_classes; }
    OfVars& get_vars() const { return *m_vars; }
    // Null until init_vars.
    OfVars* find_vars() const { return m_vars.get(); }
    OfTime& get_time() const { return *m_time; }
    // Null once the factory has released its time.
    OfTime* find_time() const { return m_time.get(); }
    ResourceManager* get_resource_manager() const { return m_resource_manager; }
    void set_resource_manager(ResourceManager* manager) { m_resource_manager = manager; }
    OfContext& get_root() { return *m_root; }
    const OfContext& get_root() const { return *m_root; }
    OfContext& get_default() { return *m_default; }
    const OfContext& get_default() const { return *m_default; }
    OfContext& get_external_root() { return *m_external_root; }
    const OfContext& get_external_root() const { return *m_external_root; }
    OfContext& get_protos() const { return *m_protos; }
    static const double& get_version();
    void init_root_context();
    void init_vars();

    // ---- Path lookups ------------------------------------------------------------
    OfContext* context_exists(const CoreString& path) const;
    OfContext* get_context(const CoreString& path) const;
    OfItem* item_exists(const CoreString& path) const;
    OfItem* get_item(const CoreString& path) const;
    OfObject* object_exists(const CoreString& path) const;
    OfObject* get_object(const CoreString& path) const;
    // A full attribute path with an optional "[index]"; null when nothing matches. The forms
    // with an index warn about a path outside the project's root; the first is silent.
    OfAttr* find_attribute(const CoreString& path) const;
    OfAttr* find_attribute(const CoreString& path, unsigned int& index) const;
    OfAttr* find_attribute(const CoreString& path, unsigned int& index, bool& indexed) const;
    OfAttr* find_attribute(const CoreString& path, bool& indexed, unsigned int& index) const;
    // The attributes a rule "<object pattern>.<attribute pattern>" names below the context.
    void find_attribute_by_rule(CoreVector<OfAttr*>& out, const CoreString& rule, const OfContext& context,
                                const bool& flag) const;
    bool is_attribute_matching_rule(const CoreString& base, const OfAttr* attr, const CoreString& rule) const;

    // ---- Item queries and selection ------------------------------------------------
    // Drops contexts inside other kept contexts and objects inside kept contexts.
    void filter_items(const CoreVector<OfItem*>& items, CoreVector<OfContext*>& contexts,
                      CoreVector<OfObject*>& objects) const;
    void filter_items(CoreVector<OfItem*>& items) const;
    void get_items_instances(const CoreBasicArray<OfItem*>& items, CoreVector<OfItem*>& result,
                             const bool& recursive) const;
    void get_items_sources(const CoreBasicArray<OfItem*>& items, CoreVector<OfItem*>& result, const bool& recursive) const;
    void get_items_inputs(const CoreBasicArray<OfItem*>& items, CoreVector<OfItem*>& result, const bool& recursive) const;
    void get_items_outputs(const CoreBasicArray<OfItem*>& items, CoreVector<OfItem*>& result, const bool& recursive) const;
    void get_items_dependencies(const CoreBasicArray<OfItem*>& items, CoreVector<OfItem*>& result,
                                const bool& recursive) const;
    static void get_items_names(const CoreBasicArray<OfItem*>& items, CoreVector<CoreString>& names);
    void get_items(const CoreBasicArray<CoreString>& paths, CoreArray<OfItem*>& items);
    void get_items(const CoreBasicArray<CoreString>& paths, CoreVector<OfItem*>& items);
    void get_all_objects(CoreArray<OfObject*>& result, const CoreBitFieldHelper& filter) const;
    void get_all_objects(const CoreString& class_name, CoreArray<OfObject*>& result,
                         const CoreBitFieldHelper& filter) const;
    void get_all_objects(const CoreString& class_name, CoreArray<OfObject*>& result, const int& mask,
                         const bool& mode) const;
    void get_all_objects(const CoreBasicArray<CoreString>& paths, CoreSet<OfObject*>& result) const;
    OfContext& get_common_context(const CoreVector<OfItem*>& items);
    OfContext& get_common_context(const CoreVector<OfObject*>& objects);
    void get_statistics(SysStatistic& statistic) const;

    // ---- Copy buffer and paste ----------------------------------------------------------
    // Appends the copy of the items named by the paths; false when none was kept.
    bool get_copy_buffer(CoreString& text, const CoreBasicArray<CoreString>& paths, OfSerialOptions* options,
                         const bool& with_resources);
    // Appends the copy of the items and, under "ext_deps", of what they depend on outside
    // the copy; as_project re-roots every path so that the text stands as a project.
    bool get_copy_buffer_with_external_dependencies(CoreString& text, const CoreBasicArray<CoreString>& paths,
                                                    OfSerialOptions& options, const bool& as_project);
    // Appends the pasted top-level items; true when some were pasted.
    bool paste_copy_buffer(const CoreString& text, OfContext& destination, CoreVector<OfItem*>& items);
    // Gives an item back the dates it had: an undo brings items back as they
    // were, where a paste or an edit dates them anew (the copy text holds none).
    void restore_dates(OfItem& item, const uint64_t& created, const uint64_t& modified);

    // ---- Objects and items --------------------------------------------------------
    OfObject* add_object(const CoreString& name, const CoreString& class_name, const int& flags = 0);
    OfObject* add_generic_object(const CoreString& name, const int& flags = 0);
    OfObject* add_instance(const OfObject& source, const CoreString& name, const int& flags = 0);
    void get_objects(CoreArray<OfObject*>& out, const CoreBitFieldHelper& filter) const;
    void get_objects(const CoreString& class_name, CoreArray<OfObject*>& out, const CoreBitFieldHelper& filter) const;
    void get_objects(const CoreString& class_name, CoreArray<OfObject*>& out, const int& flags, const bool& mode) const;
    unsigned int get_object_count() const;
    static bool is_visible_item(const OfContext& context);
    static bool is_visible_item(const OfObject& object);
    void remove_object(OfObject& object);
    void remove_object(const CoreString& path);
    void remove_item(const CoreString& path);
    void remove_items(const CoreBasicArray<OfItem*>& items, AppProgressBar* bar);
    void remove_items(const CoreBasicArray<CoreString>& paths, AppProgressBar* bar);
    void rename_object(OfObject& object, const CoreString& name);
    void rename_object(const CoreString& path, const CoreString& name);
    void remove_all_objects();
    void reset();

    // ---- Events ---------------------------------------------------------------------
    OfContext* get_last_event_context() const;
    OfObject* get_last_event_object() const;
    void send_event(const CoreString& name, OfContext* context);
    void send_event(const EventObject::EventInfo& info, OfContext* context);

    // ---- Deferred changes and protection -------------------------------------------
    // A plain command, used by the enumeration registry, the enumerations and plug-ins.
    void add_command(OfObjectFactoryCommand::Callback callback, OfCommandData* data);
    unsigned int get_command_count() const;
    // Whether any call waits in either queue (a flush would replay something).
    bool has_queued_commands() const { return m_queued_count.load(std::memory_order_acquire) != 0; }
    void flush();
    // A number for the load that runs (nested loads share it), 0 outside
    // loads: what a context learns during one load holds for that load only.
    uint32_t get_load_serial() const { return m_load_depth.load() ? m_load_serial.load() : 0u; }
    void begin_load()
    {
        if (m_load_depth.fetch_add(1) == 0 && m_load_serial.fetch_add(1) + 1 == 0) m_load_serial.store(1);
    }
    void end_load() { m_load_depth.fetch_sub(1); }
    bool is_flushing() const { return m_is_flushing.load(std::memory_order_acquire); }
    void begin_attr_change_batch();
    void end_attr_change_batch();
    const int32_t& get_attr_change_batch_depth() const { return m_attr_change_batch_depth; }
    void begin_protection_change();
    void end_protection_change();
    bool is_object_protected(const OfObject& object) const;
    void protect_objects(const CoreSet<OfObject*>& objects, const bool& protect) const;
    void register_protection_callback(void (*function)(void*), void* user_data);
    void unregister_protection_callback(void (*function)(void*), void* user_data);

    // ---- Variables, directives and project loading -------------------------------------
    static void register_directives(OfApp& app);
    bool load_project(ParserFile& file, OfSerialOptions& options, unsigned int& objects_added,
                      unsigned int& contexts_added, AppProgressBar* bar);
    // Writes the whole project under the project header; a failed write
    // leaves the previous file as it was.
    bool save_project(const CoreString& filename) const;
    // Reads a project file and loads it; a file that cannot be read, or whose
    // text is cut off, fails with an error and changes nothing.
    bool load_project(const CoreString& filename, OfSerialOptions& options, unsigned int& objects_added,
                      unsigned int& contexts_added, AppProgressBar* bar);
    static bool read_project_file(const CoreString& filename, ParserFile& file,
                                  const CoreVector<CoreString>& lookup_paths);
    // Every group and string of the text closes.
    static bool is_complete_project_text(const char* text, const size_t& length);

    // ---- Enumerations and keyables ---------------------------------------------------
    OfEnum* add_enum(const CoreString& name, const unsigned int& invalid_value);
    OfEnum* add_enum(OfEnum* enumeration);
    OfEnum* enum_exists(const CoreString& name) const;
    OfEnum* get_enum(const CoreString& name) const;
    OfEnum* get_enum(const unsigned int& index) const;
    unsigned int get_enum_count() const { return m_enums.get_count(); }
    void remove_enum(const CoreString& name);
    void remove_enum(const unsigned int& index);
    void remove_all_enums();
    void wait_for_enum(const CoreString& name, OfAttr* attr);
    void send_enum_event(const CoreString& event_name, OfEnum* enumeration);
    OfEnum* get_last_event_enum() const;
    void accept_keyables(const bool& accept);
    void add_keyable(OfAttr& attr, const unsigned int& index);
    void clear_keyables();
    const CoreVector<Keyable>& get_keyables() const { return m_keyables; }
    void set_key_to_keyables();
    // Whether the enumeration is one of this factory's, registered or queued.
    bool holds_enum(const OfEnum* enumeration) const;
    // The enumeration name an attribute waits for, or null.
    const CoreString* get_waited_enum(const OfAttr& attr) const;

    // ---- Attribute groups --------------------------------------------------------------
    OfAttrGroup* add_attribute_group(const CoreString& name);
    static const CoreString& get_attribute_group_name(const OfAttrGroup* group) { return *group; }

    // Takes the factory id of a new object.
    uint32_t take_object_id() { return m_object_counter.fetch_add(1, std::memory_order_relaxed); }

private:
    friend class OfAttr;
    friend class OfClass;
    friend class OfContext;
    friend class OfEnum;
    friend class OfObject;
    friend struct OfObjectFactoryProbe;  // tests reach the host's entry points
    void add_command(OfAttr& attribute, OfObjectFactoryCommand::Callback callback, OfCommandData* data,
                     const bool& asleep);
    void add_command(OfObject& object, OfObjectFactoryCommand::Callback callback, OfCommandData* data);
    void add_command(OfContext& context, OfObjectFactoryCommand::Callback callback, OfCommandData* data);
    bool has_command(const OfAttr& attr) const;
    bool has_command(const OfContext& context) const;
    void process_commands(const CoreVector<OfObjectFactoryCommand*>& commands);
    void set_current_time(const double& time);
    void call_protection_callbacks() const;
    // The commands of a dying object are never replayed.
    void drop_commands(const OfObject& object);
    void on_application_evaluation_interrupted(EventObject& sender, const CoreString& name, void* data);
    void on_remove_embedded_object(OfObject* object);
    void destroy_enum(const unsigned int& index);
    void get_copy_entries(CoreVector<ParserEntry*>& entries, const CoreBasicArray<OfContext*>& contexts,
                          const CoreBasicArray<OfObject*>& objects, OfSerialOptions& options, const bool& with_resources);
    bool paste_copy_entries(ParserGroup* group, OfContext& destination, CoreVector<OfItem*>& items,
                            const OfSerialOptions& options);
    bool is_full_attribute_path(const CoreString& path) const;
    OfAttr* find_attribute_quietly(const CoreString& path, unsigned int& index, bool& indexed) const;
    void object_dependencies_with_exclusion(OfObject* object, CoreSet<OfContext*> contexts, CoreSet<OfObject*> visited,
                                            CoreSet<OfItem*>& dependencies);
    // A context with overrides of objects inside it is refused unless it is a top-level reference.
    static bool may_copy_context(const OfContext& context);
    static void log_refused_copy(const OfContext& context);
    // The "#resources" entry of what the options gathered (copies), or null when none.
    static ParserEntry* make_resources_entry(const OfSerialOptions& options);
    void paste_create_pendings(CoreVector<ParserEntry*>& entries, OfContext& destination, ParserGroup* group,
                               OfSerialOptions& options);
    void paste_create_embedded(OfObject& object, ParserGroup* group, OfSerialOptions& options);
    void select_items(const CoreBasicArray<OfItem*>& items, CoreSet<OfItem*>& result, const SelectType& type,
                      const bool& recursive) const;
    void add_evaluation_command(OfObjectFactoryCommand::Callback callback, OfCommandData* data);

    std::unique_ptr<OfClassFactory> m_classes;
    ResourceManager* m_resource_manager = nullptr;
    std::unique_ptr<OfVars> m_vars;
    OfApp* m_application;
    CoreVector<OfContext*> m_event_contexts;
    std::unique_ptr<OfTime> m_time;
    std::unique_ptr<OfContext> m_root;
    OfContext* m_default = nullptr;
    std::unique_ptr<OfContext> m_protos;
    std::unique_ptr<OfContext> m_external_root;
    CoreVector<OfObjectFactoryCommand*> m_evaluation_commands;
    CoreVector<OfObjectFactoryCommand*> m_protected_commands;
    CoreVector<OfObjectFactoryCommand*> m_thread_commands;
    CoreVector<OfObjectFactoryCommand*> m_replayed_commands;
    CoreHashTable<OfAttr*, int> m_attr_command_counts;
    CoreHashTable<OfContext*, int> m_context_command_counts;
    std::atomic<bool> m_is_flushing{false};
    bool m_has_pending_time = false;
    double m_pending_time = 0.0;
    std::unique_ptr<SysThreadLockRecursive> m_command_lock;
    std::atomic<int32_t> m_protection_change{0};
    // Entries in both queues, read without the lock by the flush's fast path.
    std::atomic<uint32_t> m_queued_count{0};
    // Objects destroyed while a batch replays; their commands in it are skipped.
    CoreSet<const OfObject*> m_dead_targets;
    CoreVector<Keyable> m_keyables;
    int32_t m_keyable_acceptance = 1;
    std::vector<std::unique_ptr<CoreString>> m_attribute_groups;
    std::atomic<uint32_t> m_object_counter{0};
    std::atomic<uint32_t> m_load_depth{0};
    std::atomic<uint32_t> m_load_serial{0};
    uint32_t m_protection_boundary = 0xFFFFFFFFu;
    CoreVector<OfEnum*> m_enums;
    std::vector<std::unique_ptr<OfEnum>> m_enum_storage;
    // Made during an evaluation and registered by the next flush: a second
    // add of the name meanwhile gets the same enumeration.
    CoreVector<OfEnum*> m_pending_enums;
    CoreHashTable<OfAttr*, CoreString> m_enum_waited_by_attr;
    CoreHashTable<CoreString, CoreVector<OfAttr*>> m_attrs_waiting_for_enum;
    CoreVector<OfEnum*> m_event_enums;
    CoreVector<std::pair<void (*)(void*), void*>> m_protection_callbacks;
    int32_t m_attr_change_batch_depth = 0;
};
