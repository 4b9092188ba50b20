/*
 * Gathers the state and services that objects, attributes and commands reach through the
 * application: the managers, directives, progress receivers, custom variables and settings. The
 * command and attribute value managers are made by the constructor, the channel and nodal position
 * managers on first use. CAM operations and batches do not act directly but go through an
 * OfCommandCaller, whose signature callback supplies the command to run. The batch caller is ready
 * once the object is constructed, whereas the CAM operations need declare_of_commands() first.
 */
#pragma once
// The object framework's part of the application object. The host's
// application object derives from it and answers the pure hooks.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "qd_appcore/app_base.h"
#include "qd_base/core_array.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_bit_field_helper.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_variant.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_item.h"

class OfAttr;
class OfAttrValueManager;
class OfBatchCommand;
class OfChannelManager;
class OfCommandCaller;
class OfClass;
class OfCommand;
class OfCommandArgument;
class OfCommandManager;
class OfContext;
class OfItem;
class OfNodalPositionManager;
class OfObject;
class OfObjectFactory;
class ParserEntry;
class SysFile;

// The application's configuration; the framework defines no implementation.
class OfConfig {
public:
    virtual ~OfConfig() = default;
    virtual void apply() = 0;
};

class OfApp : public AppBase {
public:
    enum ReferenceLoadingMode : int32_t { REFERENCE_LOADING_MODE_DEFAULT = 0 };
    // A plain function pointer, so that null can stand for "none registered" in
    // get_directive_callback().
    typedef bool (*DirectiveCallback)(const ParserEntry& entry, OfItem& item);

    OfApp();
    ~OfApp() override;
    CORE_DECLARE_CLASS(OfApp, AppBase)
    unsigned long long get_memory_size() const override;

    // Does nothing at this level; callbacks registered by name are looked up separately with
    // get_directive_callback().
    void add_directive(ParserEntry* entry, OfItem* item) override;

    // ---- Hooks of the host's application object ---------------------------------
    virtual OfObjectFactory& get_factory() = 0;
    virtual const OfObjectFactory& get_factory() const = 0;
    // Adds the "general" preference object to the factory's variables and returns false if the
    // attribute or the object cannot be made. It calls get_factory(), so it must not run from the
    // OfApp constructor, where that hook is still pure.
    virtual bool populate_prefs();
    virtual void init_directives() {}
    virtual bool run_single_script(const SysFile& file) = 0;
    virtual bool run_single_script(const SysFile& file, CoreString& output) = 0;
    virtual bool run_single_script(const CoreString& script) = 0;
    virtual bool run_single_script(const CoreString& script, CoreString& output) = 0;
    virtual OfClass* get_language_from_extension(const CoreString& extension) = 0;
    virtual OfClass* get_scripting_engine_from_extension(const CoreString& extension) = 0;
    virtual void quit() = 0;
    // Returned by reference, so an override needs a string that outlives the call, not a
    // temporary.
    virtual const CoreString& get_current_project_filename() const { return CoreString::get_null_string(); }
    virtual void clear_context_overrides(OfContext& context) = 0;
    virtual void cleanup_context_overrides(OfContext& context) = 0;
    virtual void create_override_group(OfContext& context) = 0;
    virtual double get_current_project_version() const = 0;
    virtual double get_current_object_framework_version() const = 0;
    virtual bool check_filter_matches(const OfContext& context, const CoreString& name, const CoreString& rule) const = 0;
    virtual bool check_filter_matches(const OfContext& context, const OfObject& object, const CoreString& rule) const = 0;
    virtual bool check_filter_matches(const CoreString& base, const CoreString& name, const CoreString& rule) const = 0;
    virtual void get_matching_objects(CoreVector<OfObject*>& out, const CoreString& rule, const CoreString& class_name,
                                      const CoreBitFieldHelper& filter, bool flag) const = 0;
    virtual void get_matching_objects(CoreVector<OfObject*>& out, const CoreString& rule, const OfContext& context,
                                      const CoreString& class_name, const CoreBitFieldHelper& filter, bool flag) const = 0;
    virtual void get_matching_objects(CoreVector<OfObject*>& out, const CoreString& rule, const OfContext& context,
                                      const CoreBasicArray<CoreString>& class_names, const CoreBitFieldHelper& filter,
                                      bool flag) const = 0;
    virtual bool get_matching_contexts(CoreSet<OfContext*>& out, const CoreString& rule, const OfContext& context) const = 0;
    // Asks for a context and puts the answer in `chosen`. The default returns false and leaves
    // `chosen` untouched, which makes save_cam_set() give up when the context itself is not
    // writable.
    virtual bool retrieve_context(const CoreString& context_path, CoreString& chosen, const CoreString& prompt);
    // The default returns false here too, with `chosen` untouched.
    virtual bool retrieve_object(const CoreString& a, const CoreString& b, CoreString& chosen, const CoreString& d);
    // The default ignores its arguments and returns the null string.
    virtual CoreString get_scripting_command(const CoreString& command, const CoreBasicArray<OfCommandArgument>& args);
    virtual void remove_items_from_selection(const CoreBasicArray<OfContext*>& contexts,
                                             const CoreBasicArray<OfObject*>& objects);

    // ---- Services ------------------------------------------------------------------
    OfCommandManager& get_command_manager();
    const OfCommandManager& get_command_manager() const;
    // Made on the first call, const or not, and kept until the destructor; the nodal position
    // manager works the same way.
    OfChannelManager& get_channel_manager();
    const OfChannelManager& get_channel_manager() const;
    OfNodalPositionManager& get_nodal_position_manager();
    const OfNodalPositionManager& get_nodal_position_manager() const;
    // Can be null, as m_config starts that way, so callers have to test it.
    OfConfig* get_config() { return m_config; }
    const OfConfig* get_config() const { return m_config; }
    const ReferenceLoadingMode& get_reference_loading_mode() const { return m_reference_loading_mode; }
    void set_reference_loading_mode(const ReferenceLoadingMode& mode) { m_reference_loading_mode = mode; }
    const unsigned int& get_history_size() const { return m_history_size; }
    // Only stores the number; it is not passed on to the command manager here.
    void set_history_size(const unsigned int& size) { m_history_size = size; }
    const int32_t& get_alembic_log_level() const { return m_alembic_log_level; }
    void set_alembic_log_level(const int32_t& level) { m_alembic_log_level = level; }
    const int32_t& get_alembic_instance_detection() const { return m_alembic_instance_detection; }
    void set_alembic_instance_detection(const int32_t& mode) { m_alembic_instance_detection = mode; }
    bool get_attr_auto_localize() const { return m_attr_auto_localize; }
    void set_attr_auto_localize(const bool& value) { m_attr_auto_localize = value; }

    void echo_command(bool on);
    // Evaluates the expressions that changes queued since the last call.
    void process_expressions();
    // Not null, not private and displayable.
    bool is_visible_object(const OfObject* object) const;

    // ---- CAM commands ----------------------------------------------------------------------
    // Registers the CAM commands when experimental features are enabled; the
    // operations below call them through their callers, so that they enter
    // the undo history, and do nothing before.
    void declare_of_commands();
    // Saves the CAMs of one context into a set created in that same context or, if it is not
    // writable, in the one that retrieve_context() returns.
    void save_cam_set(const CoreString& context_path, void* requester);
    // Creates one CAM set in the target for each source context that is found. An empty list
    // issues no command.
    void save_cam_set(const CoreBasicArray<CoreString>& context_paths, const CoreString& target_context_path,
                      void* requester);
    // The CAMs a context had before are kept by the command, so that undo can put them back.
    void load_cam_set(const CoreBasicArray<CoreString>& context_paths, const CoreString& cam_set_path, void* requester);
    // Builtin CAMs are left in place and reported.
    void remove_all_cam_attributes(const CoreBasicArray<CoreString>& context_paths, void* requester);
    // Paths that do not lead to an editable, custom CAM attribute are skipped; an empty list
    // issues no command.
    void remove_cam_attribute(const CoreBasicArray<CoreString>& attr_paths, void* requester);
    // `created` receives the full names of the new attributes and keeps its content if no command
    // comes back. The command refuses a type above 8, a container above 2, a visual hint above 35,
    // and an empty name or group.
    void add_cam_attribute(CoreVector<CoreString>& created, const CoreVector<CoreString>& context_paths,
                           const CoreString& attr_name, const int& attr_type, const int& attr_container,
                           const int& attr_visual_hint, const CoreString& group_name, const CoreString& cam_rule,
                           const CoreString& cam_exclusion_rule, void* requester);
    void add_cam_attribute(CoreVector<CoreString>& created, const CoreVector<CoreString>& context_paths,
                           const CoreString& attr_name, const int& attr_type, const int& attr_container,
                           const int& attr_visual_hint, const CoreString& group_name, const CoreString& cam_rule,
                           void* requester);
    // Sends the parameters as keyword and value arrays, and does not hand back the created names.
    void add_cam_attribute(const CoreVector<CoreString>& context_paths, const OfItem::AttrCreationParams& params,
                           const CoreString& cam_rule, const CoreString& cam_exclusion_rule, void* requester);
    // Mind the order: container comes before type here, but after it in add_cam_attribute(). Both
    // are ints, so the compiler accepts swapped arguments.
    void edit_cam_attribute(CoreVector<CoreString>& created, const CoreVector<CoreString>& attr_paths,
                            const CoreString& attr_name, const int& attr_container, const int& attr_type,
                            const int& attr_visual_hint, const CoreString& group_name, const CoreString& cam_rule,
                            const CoreString& cam_exclusion_rule, void* requester);
    // Without an exclusion rule, each edited CAM keeps the one it had.
    void edit_cam_attribute(CoreVector<CoreString>& created, const CoreVector<CoreString>& attr_paths,
                            const CoreString& attr_name, const int& attr_container, const int& attr_type,
                            const int& attr_visual_hint, const CoreString& group_name, const CoreString& cam_rule,
                            void* requester);
    void edit_cam_attribute(const CoreVector<CoreString>& attr_paths, const OfItem::AttrCreationParams& params,
                            const CoreString& cam_rule, const CoreString& cam_exclusion_rule, void* requester);
    // Replaces both rules of each CAM; the form without an exclusion rule passes on the main rule
    // only.
    void edit_cam_rule(const CoreBasicArray<CoreString>& attr_paths, const CoreString& cam_rule,
                       const CoreString& cam_exclusion_rule, void* requester);
    void edit_cam_rule(const CoreBasicArray<CoreString>& attr_paths, const CoreString& cam_rule, void* requester);
    // Only CAMs whose state differs from `disabled` are changed, and undo turns back just those.
    void disable_cam(const CoreBasicArray<CoreString>& attr_paths, const bool& disabled, void* requester);

    // ---- Interactive attribute edits ---------------------------------------------------------
    OfAttrValueManager& get_attr_value_manager();
    const OfAttrValueManager& get_attr_value_manager() const;
    // One-attribute forms of the manager's array edits.
    void change_value(OfAttr& attr, const RUzuzVec3<double>& value, void* requester);
    void set_value(OfAttr& attr, const RUzuzVec3<double>& value, void* requester);
    OfAttr* get_changing_attr(const OfAttr& attr) const;

    // ---- Batch commands ------------------------------------------------------------------
    OfBatchCommand* create_batch_command();
    // Runs the batch command as one undoable step.
    void exec_batch_command(OfBatchCommand& command);
    // Signature callback of the batch caller. It builds nothing: it hands over the oldest queued
    // command, or null when the queue is empty. `user_data` must point to the OfApp.
    static OfCommand* get_batch_command(void* user_data, const CoreArray<OfCommandArgument>& args);

    // ---- Progress receivers ------------------------------------------------------------
    typedef void (*ProgressCallback)(void* receiver, const CoreString& text, const float& progress);
    // Returns false for a null receiver. The same receiver may be added more than once.
    bool add_progress_update_callback(void* receiver, ProgressCallback callback);
    // Removes one entry of the receiver per call, and does nothing if there is none.
    void remove_progress_update_callback(void* receiver);
    // Calls the receivers on the calling thread, with m_progress_lock held.
    void update_progress_receivers(const CoreString& text, const float& progress);

    // ---- Project files -------------------------------------------------------------------
    // The lines that open every project file.
    static CoreString get_project_header();

    // ---- Custom variables ----------------------------------------------------------------
    bool add_custom_variable(const CoreString& name, const CoreVariant& value, OfAttr::Type type);
    bool append_custom_variable(const CoreString& name, const CoreString& value, const bool& overwrite);
    bool remove_custom_variable(const CoreString& name);
    void clear_custom_variables();
    bool save_custom_variables(const CoreString& path);
    bool load_custom_variables(const CoreString& path);

    // ---- Directives --------------------------------------------------------------------
    void register_directive(const CoreString& name, DirectiveCallback callback);
    // Null when no callback has this name.
    DirectiveCallback get_directive_callback(const CoreString& name) const;

    // ---- Class-definition key ------------------------------------------------------------
    // The key with which enciphered class-definition text is read; a setting
    // of the application.
    const CoreString& get_class_definition_key() const { return m_class_definition_key; }
    void set_class_definition_key(const CoreString& key) { m_class_definition_key = key; }

private:
    OfConfig* m_config = nullptr;
    ReferenceLoadingMode m_reference_loading_mode = REFERENCE_LOADING_MODE_DEFAULT;
    CoreHashTable<CoreString, DirectiveCallback> m_directives;
    // Mutable because the const getters create the manager on first use.
    mutable std::unique_ptr<OfChannelManager> m_channel_manager;
    mutable std::unique_ptr<OfNodalPositionManager> m_nodal_position_manager;
    mutable std::unique_ptr<OfCommandManager> m_command_manager;
    // Not released in the destructor's body like the other managers; it goes with the members
    // afterwards.
    std::unique_ptr<OfAttrValueManager> m_attr_value_manager;
    // The callers of the CAM command signatures, in the order they are declared; not owned.
    OfCommandCaller* m_cam_callers[12] = {};
    struct ProgressReceiver {
        // Opaque and not owned; it is the key for removal and is passed back to the callback.
        void* receiver;
        // May be null, in which case updates skip the entry.
        ProgressCallback callback;
    };
    // Batch commands waiting for the batch-command caller; not owned.
    std::mutex m_batch_queue_lock;
    // First in, first out, and touched only under m_batch_queue_lock.
    std::deque<OfBatchCommand*> m_batch_queue;
    // Constructed with a reference to the command manager, which therefore has to exist first.
    std::unique_ptr<OfCommandCaller> m_batch_caller;
    // Callbacks run while this is held, and one that reports progress itself takes it again on the
    // same thread, hence a recursive mutex.
    std::recursive_mutex m_progress_lock;
    // In no dependable order, since a removal moves the last entry into the gap.
    std::vector<ProgressReceiver> m_progress_receivers;
    unsigned int m_history_size = 50;
    int32_t m_alembic_log_level = 0;
    int32_t m_alembic_instance_detection = 0;
    bool m_attr_auto_localize = false;
    CoreString m_class_definition_key;
};
