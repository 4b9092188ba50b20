#pragma once
// The application's undoable item commands. Each operation runs as one
// command through the command manager: it enters the undo history, or the
// batch that is open (OfCommandManager::begin_batch), and undoes and redoes
// by the full names of the items it touched, so that an item removed
// meanwhile is skipped, never read. An operation that is refused (no such
// context or class, a context that is not writable, an item that may not
// go there) changes nothing, records no command, and returns null or false.
// Every call is recorded, refused or not (get_calls). The data argument is
// the command's requester.
//
// Also registers "CreateFileReference" (a path and a list of files): a
// context with the file-reference engine made in the context at the path,
// undoable; its result is the context. Its calls are recorded too.
//
// Used on the application thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "qd_base/core_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_math/ruzuz_vec.h"

class AppObject;
class OfCommand;
class OfCommandArgument;
class OfAttr;
class OfCommandCaller;
class OfContext;
class OfItem;
class OfObject;

class AppBuiltinCommands {
public:
    enum CombineItemsPivot : int32_t {
        COMBINE_ITEMS_PIVOT_ORIGIN = 0,
        COMBINE_ITEMS_PIVOT_FIRST_ITEM = 1,
        COMBINE_ITEMS_PIVOT_LAST_ITEM = 2,
        COMBINE_ITEMS_PIVOT_BOUNDING_BOX_CENTER = 3,
        COMBINE_ITEMS_PIVOT_BOUNDING_BOX_BOTTOM = 4,
        COMBINE_ITEMS_PIVOT_COUNT = 5
    };
    // One operation asked: its name, its arguments as text, whether it ran.
    struct Call {
        CoreString name;
        CoreString arguments;
        void* data;
        bool done;
    };
    static const char* const s_create_file_reference;  // "CreateFileReference"

    explicit AppBuiltinCommands(AppObject& app);
    ~AppBuiltinCommands();
    AppBuiltinCommands(const AppBuiltinCommands&) = delete;
    AppBuiltinCommands& operator=(const AppBuiltinCommands&) = delete;

    // An object of the class in the context (the working context for an
    // empty path), under the name or the framework's free variant of it;
    // with a slot other than the local one, it becomes that slot's
    // selection (global group).
    OfObject* create_object(const CoreString& name, const CoreString& class_name, const CoreString& selection_slot,
                            const CoreString& context_full_name, void* data);
    OfContext* create_context(const CoreString& name, const CoreString& selection_slot,
                              const CoreString& context_full_name, void* data);
    // Item k goes to position k in the slot; the counts must match.
    bool set_items_positions(const CoreVector<OfItem*>& items, const CoreVector<RUzuzVec2<int>>& positions,
                             const CoreString& position_slot, void* data);
    // The target must be a context; every item must be allowed there.
    bool move_items_to(const CoreVector<OfItem*>& items, OfItem& target, void* data);
    bool copy_items_to(const CoreVector<OfItem*>& items, OfItem& target, void* data);
    bool create_instances_to(const CoreVector<OfItem*>& items, OfItem& context, void* data);
    bool rename_item(const CoreString& full_name, const CoreString& new_name, void* data);
    // Each named context that refers to a file takes the project engine, its
    // content becoming the scene's own; undo gives the reference back.
    bool make_local_context(const CoreVector<CoreString>& item_paths, void* data);
    // A new "Group" (a "SceneObjectCombiner") object in the target context
    // for the named items; filling it is its class's business.
    OfObject* group_items(const CoreVector<CoreString>& names, const CoreString& target_full_name, void* data);
    OfObject* combine_items(const CoreVector<CoreString>& names, const CoreString& target_full_name, void* data);

    // "Origin", "First Item", "Last Item", "Bounding Box Center", "Bounding
    // Box Bottom"; "Unknown" for another value.
    static CoreString get_combine_items_pivot_name(const CombineItemsPivot& pivot);

    // ---- On full names -----------------------------------------------------------------
    // The named items go (those the framework lets go; none: refused); undo
    // puts copies of them back into their contexts under their names (links
    // from other items to them are not restored). trash_items is the same
    // operation under its own name (the stand-in keeps no trash).
    bool delete_items(const CoreVector<CoreString>& full_names, void* data = nullptr);
    bool trash_items(const CoreVector<CoreString>& full_names, void* data = nullptr);
    // Attributes by full name; a name that names no attribute refuses the
    // whole call. Undo gives each attribute its saved state back.
    // local true gives instances values of their own, false drops them.
    bool localize_attrs(const CoreVector<CoreString>& attr_names, const bool& local, void* data = nullptr);
    // Back to the saved revert state where there is one, else to the
    // source's value (override and local value dropped).
    bool revert_attributes(const CoreVector<CoreString>& attr_names, void* data = nullptr);
    // The shared SetValue command (its refusals and messages).
    bool set_value(const CoreVector<CoreString>& attr_names, const CoreString& value, void* data);
    // Its array form: one text per path, or the whole list into each
    // attribute (the rule is SetValue's, app_set_value.h).
    bool set_value(const CoreVector<CoreString>& attr_names, const CoreVector<CoreString>& values, void* data);
    // Expression k on attribute k (every value of it unless the name has an
    // index), activated; the counts must match.
    bool set_expression(const CoreVector<CoreString>& attr_names, const CoreVector<CoreString>& expressions,
                        void* data);
    // Editable for every check, not content-locked, not private (the root
    // counts as remote and takes items; referenced content is locked).
    static bool is_context_writable(const OfContext& context);
    // The context is writable, the item may move (copy, be instantiated),
    // and a context item would not go inside itself; a move also needs the
    // item out of a locked context and not there already.
    static bool is_item_move_allowed(const OfItem& item, const OfContext& context);
    static bool is_item_copy_to_allowed(const OfItem& item, const OfContext& context, const bool& flag);
    static bool is_item_instantiate_allowed(const OfItem& item, const OfContext& context);

    std::vector<Call> get_calls() const;
    void clear_calls();

private:
    // Runs the step as the named command; false when it was refused.
    bool run(const CoreString& name, void* data, std::function<bool()> exec, std::function<bool()> unexec);
    void record(const CoreString& name, const CoreString& arguments, void* data, const bool& done);
    // The context of that full name; the working context for an empty name.
    OfContext* find_context(const CoreString& full_name) const;
    OfObject* make_object_for(const char* command, const char* class_name, const CoreVector<CoreString>& names,
                              const CoreString& target_full_name, void* data);
    static OfCommand* take_staged(void* user_data, const CoreArray<OfCommandArgument>& args);
    static OfCommand* make_file_reference(void* user_data, const CoreArray<OfCommandArgument>& args);
    bool remove_named(const char* command, const CoreVector<CoreString>& full_names, void* data);
    // Saves each attribute's state, applies the change; undo restores.
    bool change_attributes(const char* command, const CoreVector<CoreString>& attr_names, void* data,
                           std::function<void(OfAttr&, const unsigned int& k)> change);

    AppObject& m_app;
    // The command the next call of a builtin command takes.
    std::unique_ptr<OfCommand> m_staged;
    mutable std::mutex m_calls_lock;
    std::vector<Call> m_calls;
};
