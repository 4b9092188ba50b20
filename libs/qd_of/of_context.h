#pragma once
// Contexts: items that hold objects and sub-contexts, run by an engine.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_bit_field_helper.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_name_server.h"
#include "qd_base/core_set.h"
#include "qd_base/core_vector.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_item.h"
#include "qd_of/of_serial_options.h"

class AppProgressBar;
class OfAction;
class OfClass;
class OfObject;
class ParserEntry;
class SysStatistic;
class SysThreadLockRecursive;

class OfContext : public OfItem {
public:
    ~OfContext() override;
    CORE_DECLARE_CLASS(OfContext, OfItem)

    // ---- Engines -----------------------------------------------------------------
    static void register_engine(const CoreClassInfo& engine_class, OfContextEngine::DescriptorGetter descriptor);
    static const OfContextEngine::Descriptor* get_engine_descriptor(const CoreClassInfo& engine_class);
    static const OfContextEngine::Descriptor* get_engine_descriptor(const CoreString& serial_name);
    static bool is_valid_serial_name(const CoreString& name);
    OfContextEngine& get_engine() const { return m_source ? m_source->get_engine() : *m_engine; }
    bool set_engine(const CoreClassInfo& engine_class, ParserGroup* settings);
    bool set_engine(const CoreString& serial_name, ParserGroup* settings);

    // ---- Navigation ----------------------------------------------------------------
    OfContext* get_parent() const { return m_parent; }
    bool is_root() const;
    const CoreString& get_full_name() const override;
    // The full name made afresh and kept nowhere, for a caller that needs the
    // text of a context that may lie deep once (a load below it): kept full
    // names of deep contexts take memory as their depth times their count.
    CoreString build_full_name() const;
    OfContext* context_exists(const CoreString& relative_path) const;
    OfObject* object_exists(const CoreString& path) const;
    OfContext* get_source() const { return m_source; }
    bool is_child_of(const OfContext& other, const bool& flag) const;
    bool is_protected() const { return m_protect_count > 0; }
    void protect(const bool& on);
    void set_protected_object(const bool& on);
    int get_protected_object_count() const { return m_protected_object_count; }
    bool is_writable() const;
    static bool is_child_of_source(const OfContext& a, const OfContext& b);
    static bool is_observed_context(const OfContext& a, const OfContext& b);
    static bool is_same_or_source(const OfContext& a, const OfContext& b);
    unsigned int get_instance_count(const CoreBitFieldHelper& filter) const;
    unsigned int get_level() const { return m_parent ? m_parent->get_level() + 1 : 0; }
    bool is_empty() const;
    static const CoreString& get_default_context_name();
    static const CoreString& get_global_context_name();
    static const CoreString& get_options_object_name();
    const CoreBasicArray<OfContext*>& get_instances() const { return m_instances; }
    // Kept as contexts move and engines change, so that neither an event nor
    // an override look-up walks the parents: the outermost context from this
    // one up whose engine is an override engine, and the nearest one whose
    // engine hears item events (null when there is none).
    OfContext* get_outer_override_context() const { return m_outer_override; }
    OfContext* get_item_event_hearer() const { return m_item_hearer; }

    // ---- Look-ups and queries ----------------------------------------------------------
    using OfItem::get_context;
    OfItem* item_exists(const CoreString& path) const;
    OfContext* get_context(const CoreString& path) const;
    OfObject* get_object(const CoreString& path) const;
    OfItem* get_item(const CoreString& path) const;
    OfItem* get_item(const unsigned int& index) const;
    // An attribute path: an item path, "." and the attribute name, with an
    // optional "[index]"; "." and a name alone names this context's attribute.
    // The public forms fail silently; indexed tells whether "[index]" was given.
    OfAttr* find_attribute(const CoreString& path) const;
    OfAttr* find_attribute(const CoreString& path, unsigned int& index) const;
    OfAttr* find_attribute(const CoreString& path, bool& indexed, unsigned int& index) const;
    OfObject* get_external_object(const CoreString& path, const CoreString& class_name);
    OfContext* get_context(const unsigned int& index, const CoreBitFieldHelper& filter) const;
    unsigned int find_item_index(const OfItem& item) const;
    unsigned int get_context_count(const CoreBitFieldHelper& filter) const;
    unsigned int get_all_objects_count(const CoreBitFieldHelper& filter) const;
    unsigned int get_all_contexts_count(const CoreBitFieldHelper& filter) const;
    void resolve_all_contexts(CoreSet<OfContext*>& out, const CoreBitFieldHelper& filter) const;
    // The direct sub-contexts that pass the filter, each once.
    void resolve_contexts(CoreSet<OfContext*>& out, const CoreBitFieldHelper& filter) const;
    // The instances of this context, depth first when recursive.
    void get_all_instances(CoreVector<OfContext*>& out, const bool& recursive, const CoreBitFieldHelper& filter) const;
    // Items outside this context (and outside the default context) that its content references or instantiates.
    void get_external_dependencies(CoreSet<OfItem*>& references, CoreSet<OfItem*>& sources) const;
    // Each item found outside, with the items here that depend on it (an
    // instance context and the contexts above it, an object and its owners).
    void get_external_dependencies(CoreHashTable<OfItem*, CoreSet<OfItem*>>& references,
                                   CoreHashTable<OfItem*, CoreSet<OfItem*>>& sources) const;
    void get_statistics(SysStatistic& statistic) const;
    void get_all_items(CoreVector<OfItem*>& out, const CoreBitFieldHelper& filter) const;
    void get_all_objects(CoreArray<OfObject*>& out, const CoreBitFieldHelper& filter, const bool& embedded) const;
    // The attributes of that name on every enabled object of a kind of the
    // class, here and below, object by object; returns how many were added.
    unsigned int find_attributes(CoreVector<OfAttr*>& out, const CoreString& attr_name,
                                 const CoreString& class_name) const;
    // Objects of the class and then of each sub-class, depth first, across the whole scene.
    void get_children_objects(const OfClass& cls, CoreVector<OfObject*>& out, const CoreBitFieldHelper& filter) const;
    // Whether the source's engine is an override engine, or a file-reference engine.
    bool is_override() const;
    bool is_reference() const;
    // The capability word of the context's source.
    static uint32_t get_context_cap(const OfContext* context);
    void get_all_objects(const CoreString& class_name, CoreArray<OfObject*>& out, const CoreBitFieldHelper& filter,
                         const bool& embedded) const;

    // ---- Paths seen from this context ----------------------------------------------------
    CoreString get_context_path(const OfContext& context) const;
    CoreString get_object_path(const OfObject& object) const;
    CoreString get_item_path(const OfItem& item) const;
    CoreString get_attribute_path(const OfAttr& attr) const;
    static CoreString get_object_name(const CoreString& path);
    // True when path is prefix itself or lies below it, by whole "/" components.
    static bool is_path_under(const CoreString& path, const CoreString& prefix);

    // ---- Items ------------------------------------------------------------------------
    OfObject* add_object(const CoreString& name, const CoreString& class_name, const int& flags, const State& state);
    OfObject* add_generic_object(const CoreString& name, const int& flags);
    OfObject* add_instance(const OfObject& source, const CoreString& name, const int& flags, const State& state);
    OfContext* add_context(const CoreString& name, const CoreClassInfo* engine_class);
    // By the engine's type name ("Context", "Reference"); null when no engine has it.
    OfContext* add_context(const CoreString& name, const CoreString& engine_name);
    void ensure_unique_name(CoreString& name) const;
    // Forgets where the searches for free names go on from (an item held
    // here became one that a search stops at or changes).
    void forget_name_hints();
    bool rename_object(const CoreString& path, const CoreString& name);
    bool rename_object(OfObject& object, const CoreString& name);
    void set_parent(OfContext& parent);
    void propagate_rename_event(const CoreString& old_full_name);
    void move_item_index(const unsigned int& from, const unsigned int& to);
    void move_item_indices(const CoreBasicArray<OfItem*>& items, const OfItem* reference, const bool& after);
    OfItem* find_item_neighbour(const OfItem& item, const bool& previous) const;
    OfContext* add_pending_context(const CoreString& name);
    OfContext* add_pending_context2(const CoreString& path);
    OfObject* add_pending_object(const CoreString& path, const CoreString& class_name);
    void remove_object(OfObject& object, const bool& force);
    void remove_object(const CoreString& name, const bool& force);
    void remove_context(OfContext& context);
    void remove_context(const CoreString& name);
    void remove_context(const unsigned int& index);
    void remove_all_contexts();
    void remove_all_contexts(const bool& with_default);
    void remove_all_objects();
    void clear();
    static void remove_items(OfObjectFactory& factory, const CoreBasicArray<OfItem*>& items, AppProgressBar* bar);
    static void remove_items(OfObjectFactory& factory, const CoreBasicArray<CoreString>& paths, AppProgressBar* bar);
    void get_items(CoreVector<OfItem*>& out, const CoreBitFieldHelper& filter) const;
    void get_objects(CoreArray<OfObject*>& out, const CoreBitFieldHelper& filter) const;
    void get_objects(const CoreString& class_name, CoreArray<OfObject*>& out, const CoreBitFieldHelper& filter) const;
    unsigned int get_object_count(const CoreBitFieldHelper& filter) const;
    void get_contexts(CoreArray<OfContext*>& out, const CoreBitFieldHelper& filter) const;
    // Takes an object out of the item table without destroying it, for an
    // owner that embeds it; null when the object is not an item here.
    OfObject* detach_object_item(OfObject& object);
    virtual void populate_options();
    // The hidden object that carries the context's attributes, made on first need.
    OfObject* get_options();
    bool options_exists() const { return source().m_options != nullptr; }
    bool is_options(const OfObject& object) const { return source().m_options.get() == &object; }

    // ---- Custom attribute rules (CAMs) ----------------------------------------------------
    // A custom attribute of the options object that overrides the attributes
    // its rule selects below the context.
    struct Cam {
        CoreVector<CoreString> rule;
        CoreVector<CoreString> exclusion;
        OfAttr* attribute = nullptr;  // not owned
        bool disabled = false;
        bool builtin = false;
    };
    static const CoreString& get_cam_group_name();
    static bool is_cam_type_managed(const OfAttr::Type& type, const OfAttr::VisualHint& hint);
    static bool check_cam_rule(const CoreString& rule, CoreString& message);
    static bool check_cam_exclusion_rule(const CoreString& rule, CoreString& message);
    bool add_cam(const CoreString& name, const CoreString& rule, const CoreString& exclusion, const bool& builtin);
    bool add_cam(const CoreString& name, const CoreString& rule, const bool& builtin);
    void remove_cam(const unsigned int& index, const bool& remove_attribute);
    void remove_cam(OfAttr& attr, const bool& remove_attribute);
    void remove_all_cams(bool remove_attributes);
    void retarget_cam(const unsigned int& index, const CoreString& rule, const CoreString& exclusion);
    void retarget_cam(const unsigned int& index, const CoreString& rule);
    void retarget_cam(OfAttr& attr, const CoreString& rule, const CoreString& exclusion);
    void retarget_cam(OfAttr& attr, const CoreString& rule);
    void untarget_cam(const unsigned int& index);
    void untarget_cam(OfAttr& attr);
    void disable_cam(const unsigned int& index, const bool& disabled);
    void set_cam_builtin(const unsigned int& index, const bool& builtin);
    unsigned int get_cam_count() const { return static_cast<unsigned int>(m_cams.size()); }
    const Cam* get_cam(const unsigned int& index) const { return index < m_cams.size() ? &m_cams[index] : nullptr; }
    OfAttr* get_cam_attr(const unsigned int& index) const;
    CoreString get_cam_rule(const unsigned int& index) const;
    CoreString get_cam_exclusion_rule(const unsigned int& index) const;
    bool is_cam_disabled(const unsigned int& index) const;
    bool is_cam_builtin(const unsigned int& index) const;
    // The index of the CAM of that attribute, or 0xFFFFFFFF.
    unsigned int find_cam(const OfAttr& attr) const;
    ParserEntry* serialize_cam(const unsigned int& index) const;
    bool serialize_cams(ParserGroup& group) const;
    static bool deserialize_cam(const ParserEntry& entry, const ParserEntry*& attribute, CoreString& rule,
                                CoreString& exclusion, bool& disabled, bool& builtin);
    OfAttr* deserialize_cam(const ParserEntry& entry);
    void deserialize_cams(const ParserGroup& group, CoreVector<OfAttr*>& out);
    // The CAMs that select an attribute put their override on it.
    static void _apply_cams(OfAttr* attr);
    static void _apply_cams(OfObject* object);
    static void _apply_cams(OfItem* item);
    static void _apply_cams(OfContext* context);
    static void _unapply_cams(OfObject* object);
    static void _unapply_cams(OfContext* context);

    // ---- CAM sets ----------------------------------------------------------------------------
    OfObject* create_empty_CAM_set();
    bool create_CAM_set(OfObject& object);
    bool load_CAM_set(OfObject& object);
    static int save_cam_set_cb(const OfAction& action, OfObject& object, void* data);
    static int load_cam_set_cb(const OfAction& action, OfObject& object, void* data);
    static int import_cam_set_cb(const OfAction& action, OfObject& object, void* data);
    static int clear_cam_cb(const OfAction& action, OfObject& object, void* data);

    // ---- Events ------------------------------------------------------------------------
    void send_event(const CoreString& name) override;
    void send_event(const CoreString& name, OfItem* item, void* data);
    OfItem* get_last_event_item() const { return m_event_items.is_empty() ? nullptr : m_event_items.get_last(); }
    OfContext* get_last_event_context() const;
    OfObject* get_last_event_object() const;

    // ---- Flags --------------------------------------------------------------------------
    void set_disabled(const bool& value) override;
    void set_parent_disabled(const bool& value) override;
    void set_source_disabled(const bool& value) override;
    bool rename(const CoreString& name) override;
    const GuiIcon* get_item_icon() const override;
    static const GuiIcon* get_default_icon();
    void set_name_dirty() override;

    // ---- Attributes live on the options object -------------------------------------------
    OfAttr* add_attribute(const CoreString& name, const OfAttr::Type& type, const OfAttr::Container& container,
                          const OfAttr::VisualHint& hint, const CoreString& group) override;
    OfAttr* add_attribute(const AttrCreationParams& params) override;
    OfAttr* get_attribute(const unsigned int& index) override;
    const OfAttr* get_attribute(const unsigned int& index) const override;
    OfAttr* get_attribute(const CoreString& name) override;
    const OfAttr* get_attribute(const CoreString& name) const override;
    OfAttr* attribute_exists(const CoreString& name) override;
    const OfAttr* attribute_exists(const CoreString& name) const override;
    const unsigned int& get_attribute_count() const override;
    unsigned int find_attribute_index(const OfAttr& attr) const override;
    unsigned int find_attribute_index(const CoreString& name) const override;
    unsigned int set_attribute_index(OfAttr& attr, const unsigned int& index) override;
    void remove_all_attributes() override;
    void remove_attribute(OfAttr& attr) override;
    void remove_attribute(const CoreString& name) override;
    void reset_attributes() override;
    CoreString get_as_string(const OfSerialOptions& options) override;

    // ---- Kind ------------------------------------------------------------------------------
    bool is_instance() const override { return m_source != nullptr; }
    bool is_source() const override { return !m_instances.is_empty(); }
    const bool& is_object() const override;
    const bool& is_context() const override;
    OfObject* to_object() override { return nullptr; }
    const OfObject* to_object() const override { return nullptr; }
    OfContext* to_context() override { return this; }
    const OfContext* to_context() const override { return this; }

    // ---- Serial form ----------------------------------------------------------------------
    ParserEntry* serialize(const OfSerialOptions& options, AppProgressBar* bar) const;
    bool deserialize(const ParserEntry& entry, const OfSerialOptions& options, AppProgressBar* bar);
    // Writes this context as a project file; reports by log only.
    void export_project(const CoreString& filename) const;
    // An entry of two values, a string and a group.
    static bool is_valid_serial(const ParserEntry* entry);
    // Splits "name[index]".
    static bool parse_attribute(const CoreString& text, CoreString& name, unsigned int& index, bool& has_index,
                                bool& indexed);
    OfContext* add_context(const ParserEntry& entry, const OfSerialOptions& options);
    OfObject* add_object(const ParserEntry& entry, const OfSerialOptions& options, const int& index);
    void add_objects(const CoreBasicArray<ParserEntry*>& entries, const OfSerialOptions& options, const int& index);
    OfObject* add_embedded_object(OfObject& owner, ParserEntry& entry, const OfSerialOptions& options);

    // ---- Import and references ---------------------------------------------------------------
    bool import_project(const CoreString& filename, const OfSerialOptions::Mode& mode,
                        const OfImportOptions::VariableMode& variables, const OfImportOptions::AovMode& aovs,
                        CoreVector<OfItem*>& items);
    // The file a project name given in a file stands for: an absolute name as
    // it is; a relative one in the application's lookup folders first, then as
    // given. Empty when nothing exists there.
    static CoreString resolve_project_filename(const OfApp& app, const CoreString& name);
    OfContext* reference_file(const CoreString& filename, const OfImportOptions::VariableMode& variables,
                              const OfImportOptions::AovMode& aovs);
    static CoreString get_name_from_filename(const CoreString& filename);
    void set_import_point(const bool& import_point) { m_import_point = import_point; }
    bool is_import_point() const { return m_import_point; }

    // ---- Copies, pastes and instances ---------------------------------------------------------
    OfContext* add_copy(const OfContext& context);
    OfObject* add_copy(const OfObject& object);
    OfItem* add_copy(const OfItem& item);
    bool process_copy_paste(const CoreVector<OfContext*>& contexts, const CoreVector<OfObject*>& objects,
                            CoreVector<OfItem*>& pasted);
    void copy_content_from(const OfContext& other, const bool& with_contexts, const bool& clear_first);
    void copy_content_to(const CoreBasicArray<OfContext*>& targets, const bool& with_contexts,
                         const bool& clear_first) const;
    OfContext* paste_context(const ParserEntry& entry, const OfSerialOptions& options);
    OfObject* paste_object(const ParserEntry& entry, const OfSerialOptions& options);
    OfItem* paste_item(const ParserEntry& entry, const OfSerialOptions& options);
    void paste_items(const CoreBasicArray<ParserEntry*>& entries, CoreVector<OfItem*>& pasted,
                     const OfSerialOptions& options);
    OfContext* add_instance(OfContext& source, const CoreString& name);
    OfItem* add_instance(OfItem& source, const CoreString& name);
    // The copy entries of the items (MODE_COPY) and their pasting (MODE_PASTE).
    static CoreVector<ParserEntry*> build_copy_entries(const CoreVector<OfContext*>& contexts,
                                                       const CoreVector<OfObject*>& objects);
    void paste_copy_entries(ParserGroup& group, CoreVector<OfItem*>& pasted);

protected:
    void activate_flag(const int& flags) override;
    void desactivate_flag(const int& flags) override;
    void set_flags(const int& flags) override;
    void _set_disabled(const bool& disabled, CoreSet<OfAttr*>& attrs, CoreVector<int>& values) override;

private:
    friend class OfObjectFactory;
    friend class OfClass;
    friend class OfContextEngine;
    friend class OfObject;
    friend struct OfContextTestAccess;
    // Works out the kept contexts above (see get_outer_override_context) of
    // this context, the contexts below it and its instances, after a move or
    // an engine change.
    void refresh_engine_links();
    void update_engine_links();
    // Offers an item's event to the engines from this context up that hear
    // item events, until one takes it.
    void hand_item_event_up(const EventObject::EventInfo& info, OfItem* item);
    // The look-up of the public forms, logging why it fails.
    OfAttr* find_attribute(const CoreString& path, unsigned int& index, bool& indexed) const;
    void get_full_names(CoreVector<CoreString>& result) const;
    void _get_full_names(CoreVector<CoreString>& result, CoreSet<OfContext*>& visited) const;
    void _recreate_engine(OfContextEngine::Descriptor const& (*&get_descriptor)(), ParserGroup* settings);
    bool deserialize(const ParserEntry& entry, const OfSerialOptions& options, CoreVector<OfItem*>& items,
                     AppProgressBar* bar);
    bool _deserialize(const ParserEntry& entry, const OfSerialOptions& options, CoreVector<OfItem*>& items,
                      OfContextEngine::Descriptor descriptor, AppProgressBar* bar);
    // The instance sources the reader's checks for a ring walked on this thread.
    static unsigned long long ring_check_steps();
    void add_objects(const CoreVector<OfContextEngine::ObjectSerial*>& to_load,
                     CoreVector<OfContextEngine::ObjectSerial*>& loaded, const OfSerialOptions& options,
                     CoreArray<OfObject*>* created, const int& index, const State& state, AppProgressBar* bar,
                     CoreVector<OfContextEngine::ObjectSerial*>* unresolved);
    // Asks for the cache lines that a pass over the objects after `at` (in
    // the pass's direction) will touch: their attribute, runtime and change
    // records and their serial entries, each object a step further along
    // its chain of records than the one before (of_context_read_ahead.cpp).
    static void read_ahead(const CoreVector<OfContextEngine::ObjectSerial*>& loaded, const unsigned int& at,
                           const bool& going_down);
    // The passes of deserialize_attrs over a run of the objects it reads,
    // and what the runs of one read share (of_context_attr_read.cpp): of the
    // context's own, for the access its friendship gives.
    class AttrRead;
    struct AttrRuns;
    struct AttrSends;
    // The contexts of one read share the walk of their referrers and the
    // dirtiness their unheard wakes send, spread once after the last of
    // them: a chain of references across the contexts is then walked once,
    // not again from each context back to the first.
    class HeldSends {
    public:
        HeldSends();
        ~HeldSends();
        HeldSends(const HeldSends&) = delete;
        HeldSends& operator=(const HeldSends&) = delete;
        // The next attribute read takes part (true), or what is held is
        // spread first and the read keeps its own (a context of another
        // engine, whose read may do more than read).
        void enter(const bool& shares);
        void leave();
        void spread();
        // The sends the next context's attribute read takes part in (null, its own).
        static AttrSends*& current();
        // The referrer links the walks of the reads on this thread followed
        // (a bound the tests check).
        static unsigned long long steps();

    private:
        std::unique_ptr<AttrSends> m_sends;
    };
    // Reads the attributes of created objects and deletes their records.
    void deserialize_attrs(const CoreVector<OfContextEngine::ObjectSerial*>& loaded, const OfSerialOptions& options,
                           AppProgressBar* bar, const bool& delete_entries);
    void add_embedded_objects(OfObject* owner, ParserEntry* entry, const OfSerialOptions& options,
                              CoreVector<OfObject*>& objects, CoreVector<ParserEntry*>& entries);
    OfContext(OfObjectFactory& factory, const CoreClassInfo& engine_class, const CoreString& name, OfContext* parent,
              OfContext* source);
    OfContext(const OfContext&) = delete;
    OfContext& operator=(const OfContext&) = delete;
    void attach_context_item(std::unique_ptr<OfContext> child);
    void attach_object_item(std::unique_ptr<OfObject> object);
    // add_object once the class is known (on the table that holds the items).
    OfObject* create_object(const CoreString& name, OfClass& cls, const int& flags, const State& state);
    void compact_items();
    OfItem* find_item(const CoreString& name) const;
    void destroy_object(OfObject& object);
    // Pending content handed to a source: moved when the target has no item
    // of that name, else merged into (or repointed at) the target's item.
    bool move_pending_context(OfContext& context, OfContext& target);
    bool move_pending_object(OfObject& object, OfContext& target);
    // Moves every item into the target that way; removes what stays behind.
    void hand_over_pending_content(OfContext& target);
    // The content walk of the external dependencies: each instance context
    // whose source lies outside, with that source, and each object.
    void walk_external(const std::function<void(OfContext&, OfContext&)>& on_instance,
                       const std::function<void(OfObject&)>& on_object) const;
    // An embedded object of one of the context's objects is going.
    void on_remove_embedded_object(OfObject* object);
    void destroy_empty_context(OfContext& context);
    void forward_disable_state(const bool& was, const bool& state, CoreSet<OfAttr*>& attrs, CoreVector<int>& values);
    void change_disabled_bit(const int& bit, const bool& value);
    void change_disabled_bit(const int& bit, const bool& value, CoreSet<OfAttr*>& attrs, CoreVector<int>& values);
    void _set_parent_disabled(const bool& disabled, CoreSet<OfAttr*>& attrs, CoreVector<int>& values);
    void _set_source_disabled(const bool& disabled, CoreSet<OfAttr*>& attrs, CoreVector<int>& values);
    void activate_instance_flag(const int& flags);
    void desactivate_instance_flag(const int& flags);
    void set_instance_flags(const int& flags);
    void walk_contexts(CoreSet<OfContext*>& out, const CoreBitFieldHelper& filter) const;
    static void discard_object(std::unique_ptr<OfObject> object);
    void gather_removal(CoreSet<OfContext*>& contexts, CoreSet<OfObject*>& objects) const;
    OfContext& source() { return m_source ? *m_source : *this; }
    const OfContext& source() const { return m_source ? *m_source : *this; }

    struct Item {
        std::unique_ptr<OfContext> context;
        std::unique_ptr<OfObject> object;
        OfItem* get() const;
    };
    void insert_item(Item item);
    Item detach_item(const OfItem& item);

    // Flags an instance keeps for itself; the others are shared with its source.
    static constexpr int s_instance_flags = 0xE4F;
    // Removed slots tolerated before the table is compacted.
    static constexpr uint32_t s_max_holes = 0xFFFF;

    OfContext* m_parent;
    OfContext* m_source;
    std::unique_ptr<OfContextEngine> m_engine;
    OfContext* m_outer_override = nullptr;
    OfContext* m_item_hearer = nullptr;
    // The nearest context from this one up whose engine hears item events and
    // is not an override engine.
    OfContext* m_other_hearer = nullptr;
    std::unique_ptr<SysThreadLockRecursive> m_lock;
    // Slots (an empty slot is a removed item), the display order over slots,
    // and the name index into the slots. The index's keys view the names the
    // items keep (an item keeps each name it had until it goes), so each key
    // leaves the index before its item does.
    std::vector<Item> m_items;
    std::vector<uint32_t> m_order;
    CoreHashTable<CoreBasicString, uint32_t> m_item_index;
    // Many items may be named alike ("cube", "cube1", ...): the last name a
    // requested one was given, for objects and for contexts, so that the
    // next search for a free name goes on from there. The names before it
    // are held by items that neither search would take: a removal, or an
    // item held becoming a placeholder or a zombie, forgets them all.
    std::unique_ptr<CoreHashTable<CoreString, CoreString>> m_name_hints[2];
    const CoreString* find_name_hint(const CoreString& requested, const bool& context) const;
    void set_name_hint(const CoreString& requested, const CoreString& given, const bool& context);
    // Points `unique` at the free name a new item takes (going on from the
    // hint; `renamed` holds a name that had to change), or stops at the
    // held item `claim` accepts and returns it.
    template <class Claim>
    OfItem* settle_name(const CoreString*& unique, CoreString& renamed, const bool& context, Claim&& claim);
    uint32_t m_hole_count = 0;
    uint32_t m_object_count = 0;
    uint32_t m_context_count = 0;
    CoreVector<OfContext*> m_instances;
    int32_t m_protect_count = 0;
    std::unique_ptr<OfObject> m_options;
    CoreVector<OfItem*> m_event_items;
    CoreNameServer m_name_server;
    std::atomic<int32_t> m_protected_object_count{0};
    bool m_import_point = false;
    std::vector<Cam> m_cams;
    bool cams_deferred() const;
    // Rules held by all contexts together, so that an object made where no
    // context holds any does not look for them in every context above it.
    static void count_held_cams(const int64_t& change);
    static bool any_cams_held();
    OfAttr* _add_cam(const ParserEntry& attribute, const CoreString& rule, const CoreString& exclusion,
                     const bool& disabled, const bool& builtin);
    void resolve_cam(const Cam& cam, CoreVector<OfAttr*>& out) const;
    static void release_cam_targets(const Cam& cam);
    void apply_cams_to_resolved(const Cam& cam) const;
};
