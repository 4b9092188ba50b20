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
#include "qd_of/of_item.h"

class AppObject;
class OfCommand;
class OfCommandArgument;
class OfAttr;
class OfCommandCaller;
class OfContext;
class OfItem;
class OfModule;
class OfObject;
class ParserEntry;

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
    // One operation asked: its name, its arguments as text, its requester,
    // whether it ran; what it was given (paths, texts, numbers, in the
    // order of its arguments, nested lists flattened) and the names of the
    // command batches open around it, the outermost first.
    struct Call {
        CoreString name;
        CoreString arguments;
        void* data = nullptr;
        bool done = false;
        CoreVector<CoreString> paths;
        CoreVector<CoreString> texts;
        CoreVector<double> numbers;
        CoreVector<CoreString> batches;
    };
    static const char* const s_create_file_reference;  // "CreateFileReference"
    // One path of an attribute command, resolved before anything changes.
    struct Target {
        CoreString path;  // as given
        CoreString name;  // the attribute's full name
        bool indexed;
        unsigned int index;
    };
    // Host commands (context path, node-position slot, position) making a
    // context, or a file reference without a file, in the context at the
    // path, placed at the position under the slot, as one undo step; their
    // result is the new context. Refused (no command) for a context that
    // is not writable or an empty slot; their calls are recorded.
    static const char* const s_create_context_at_position;    // "CreateContextAtPosition"
    static const char* const s_create_reference_at_position;  // "CreateReferenceAtPosition"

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
    // "PasteItems": the items of a copy buffer's text (as the clipboard holds
    // it) made in the context; refused for text that holds no item or a
    // context that takes none. Undo removes what was pasted.
    bool paste_items(const CoreString& text, const CoreString& context_full_name, void* data = nullptr);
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
    // "DisableItems" (disable) or "EnableItems": the named items whose own
    // state differs take it (none: refused); undo gives them theirs back.
    bool disable_items(const CoreVector<CoreString>& full_names, const bool& disable, void* data = nullptr);
    // Attributes by full name; a name that names no attribute refuses the
    // whole call. Undo gives each attribute its saved state back.
    // local true gives instances values of their own, false drops them.
    bool localize_attrs(const CoreBasicArray<CoreString>& attr_names, const bool& local, void* data = nullptr);
    // Back to the saved revert state where there is one, else to the
    // source's value (override and local value dropped).
    bool revert_attributes(const CoreBasicArray<CoreString>& attr_names, void* data = nullptr);
    // Placement of scene objects (full names), one vector each: the
    // translation, rotation (degrees) or scaling becomes the vector, given
    // in space "GLOBAL" (the world: taken into each object's own space
    // through its parent, as ModuleSceneItem::to_object_space does) or
    // "LOCAL" (the object's own values). One undoable command for the whole
    // call (the objects' "translate", "rotate" or "scale" values); refused
    // with one error, nothing changed, for a count that differs from the
    // names', an unknown name, an object without the three-value attribute
    // or another space.
    bool set_objects_translation(const CoreBasicArray<CoreString>& names, const CoreBasicArray<RUzuzVec3<double>>& vectors,
                                 const CoreString& space, void* data = nullptr);
    bool set_objects_rotation(const CoreBasicArray<CoreString>& names, const CoreBasicArray<RUzuzVec3<double>>& vectors,
                              const CoreString& space, void* data = nullptr);
    bool set_objects_scaling(const CoreBasicArray<CoreString>& names, const CoreBasicArray<RUzuzVec3<double>>& vectors,
                             const CoreString& space, void* data = nullptr);
    // The shared SetValue command (its refusals and messages).
    bool set_value(const CoreBasicArray<CoreString>& attr_names, const CoreString& value, void* data);
    // Its array form: one text per path, or the whole list into each
    // attribute (the rule is SetValue's, app_set_value.h).
    bool set_value(const CoreBasicArray<CoreString>& attr_names, const CoreBasicArray<CoreString>& values, void* data);
    // Expression k on attribute k (every value of it unless the name has an
    // index), activated; the counts must match.
    bool set_expression(const CoreBasicArray<CoreString>& attr_names, const CoreBasicArray<CoreString>& expressions,
                        void* data);

    // ---- Attribute commands -----------------------------------------------------------------
    // Paths are full attribute names, "[i]" naming value i where a command
    // takes one value; lists given beside the paths hold one entry per path
    // unless said otherwise. Each command checks everything before it
    // changes anything: an unknown path, an index beyond the values, a list
    // whose count differs from the paths', or a malformed curve array
    // refuses the whole call with one error ("<Command>: <reason>.\n"),
    // changes nothing and records the call as not done. An accepted call is
    // one undoable command: undo gives every named attribute its saved
    // state back, redo runs it again. Values are written with the data as
    // requester, so the attribute events carry it, where the framework's
    // operation takes one (reset, mute, disable and the key removal of
    // remove_key do not).

    // Values. add_value appends every text, in order, to each named list
    // (numbers read as numbers, references as object full names, embedded
    // objects as class names). remove_value takes index list i out of path
    // i; permute_values puts value order[j] at j (order i is a permutation
    // of path i's values). set_value_count gives path i count i values.
    bool add_value(const CoreBasicArray<CoreString>& paths, const CoreBasicArray<CoreString>& values, void* data);
    bool remove_value(const CoreBasicArray<CoreString>& paths, const CoreArray<CoreArray<unsigned int>>& indices,
                      void* data);
    bool permute_values(const CoreBasicArray<CoreString>& paths,
                        const CoreArray<CoreArray<unsigned int>>& permutations, void* data);
    bool remove_all_values(const CoreBasicArray<CoreString>& paths, void* data);
    bool set_value_count(const CoreBasicArray<CoreString>& paths, const CoreBasicArray<unsigned int>& counts,
                         void* data);
    // Value indices[j] of path j; one flag for all. Only values of texts,
    // references and embedded objects can be disabled.
    bool set_value_disabled(const CoreBasicArray<CoreString>& paths, const CoreBasicArray<unsigned int>& indices,
                            const bool& disabled, void* data);
    bool lock_attr_values(const CoreBasicArray<CoreString>& paths, const CoreBasicArray<unsigned int>& indices,
                          const bool& lock, void* data);

    // State, on whole attributes (an index in a path is refused).
    bool reset_attributes(const CoreBasicArray<CoreString>& paths, void* data = nullptr);
    // The attributes of the given names get local values on each object of
    // the path (full names of objects); the target is the object whose
    // attributes were chosen and must exist.
    bool localize_attrs_in(const CoreString& target, const CoreBasicArray<CoreString>& attribute_names,
                           const CoreBasicArray<CoreString>& object_path, void* data = nullptr);
    bool lock_attrs(const CoreBasicArray<CoreString>& paths, const bool& lock, void* data = nullptr);
    bool disable_attrs(const CoreBasicArray<CoreString>& paths, const bool& disable, void* data = nullptr);
    bool mute_local_value_attrs(const CoreBasicArray<CoreString>& paths, const bool& mute, void* data = nullptr);

    // Expressions and keys. activate_expression needs an expression on the
    // value (value 0 without an index). set_key sets, at the time, a key of
    // value values[k] and the interpolation type (0-4) on path k's value.
    // remove_key reads the ids as, for each path in turn, a count and that
    // many key ids of the value's curve (a list that ends early, or is
    // longer, is refused). remove_fcurve drops the curve of the value, of
    // every value without an index.
    bool activate_expression(const CoreBasicArray<CoreString>& paths, const CoreBasicArray<bool>& active,
                             void* data = nullptr);
    bool set_key(const CoreBasicArray<CoreString>& paths, const double& time, const CoreBasicArray<double>& values,
                 const int& interpolation_type, void* data = nullptr);
    bool remove_key(const CoreBasicArray<CoreString>& paths, const CoreBasicArray<unsigned int>& ids,
                    void* data = nullptr);
    bool remove_fcurve(const CoreBasicArray<CoreString>& paths, void* data = nullptr);

    // Curves, on every named curve attribute (no index). The nested arrays
    // hold one inner array per value of the attribute (at most its value
    // count); for set_curve and add_curve_value entry j of the three inner
    // arrays of value i is one key (type 0-4, time, value), so the three
    // must have the same outer count and equal inner lengths. set_curve
    // gives each listed value exactly those keys. set_curve_key_type takes
    // flat triples (value, key id, type), move_curve_value flat quadruples
    // (value, key id, time, value). set_curve_key_position moves key ids[j]
    // to positions[j] on every value; set_curve_key_value gives the listed
    // keys of value i the value values[i]. Ids a curve does not hold are
    // skipped.
    bool set_curve(const CoreBasicArray<CoreString>& paths, const CoreArray<CoreArray<int>>& types,
                   const CoreArray<CoreArray<double>>& times, const CoreArray<CoreArray<double>>& values,
                   void* data = nullptr);
    bool add_curve_value(const CoreBasicArray<CoreString>& paths, const CoreArray<CoreArray<int>>& types,
                         const CoreArray<CoreArray<double>>& times, const CoreArray<CoreArray<double>>& values,
                         void* data = nullptr);
    bool remove_curve_value(const CoreBasicArray<CoreString>& paths, const CoreArray<CoreArray<unsigned int>>& ids,
                            void* data = nullptr);
    bool set_curve_key_position(const CoreBasicArray<CoreString>& paths, const CoreArray<double>& positions,
                                const CoreArray<unsigned int>& ids, void* data = nullptr);
    bool set_curve_key_value(const CoreBasicArray<CoreString>& paths, const CoreArray<double>& values,
                             const CoreArray<unsigned int>& ids, void* data = nullptr);
    bool set_curve_key_type(const CoreBasicArray<CoreString>& paths, const CoreArray<unsigned int>& triples,
                            void* data = nullptr);
    bool move_curve_value(const CoreBasicArray<CoreString>& paths, const CoreArray<double>& quadruples,
                          void* data = nullptr);

    // Shading. set_texture connects the object of that full name (none for
    // an empty text) to each texturable attribute; set_channel takes the
    // label of a channel group of the application's channel manager.
    bool set_texture(const CoreBasicArray<CoreString>& paths, const CoreString& texture, void* data = nullptr);
    bool set_channel(const CoreBasicArray<CoreString>& paths, const CoreString& channel_group, void* data = nullptr);
    bool bind_to_shading_variable(const CoreBasicArray<CoreString>& paths, const CoreBasicArray<CoreString>& names,
                                  void* data = nullptr);
    bool activate_shading_variable(const CoreBasicArray<CoreString>& paths, const CoreBasicArray<bool>& active,
                                   void* data = nullptr);
    bool unbind_shading_variable(const CoreBasicArray<CoreString>& paths, void* data = nullptr);

    // Items. create_group makes a "Group" object under the name (or the
    // framework's free variant of it) in the context of that full name,
    // lists the items in its "objects" attribute when its class has one,
    // and gives each path the group as its value; create_reference does the
    // same with a new object of the class and no items. Both return the new
    // object, null when refused. add_to_group appends the items to the
    // "objects" list of each named group object.
    bool comment_item(const OfItem& item, const CoreString& comment, void* data = nullptr);
    OfObject* create_group(const CoreBasicArray<CoreString>& paths, const CoreBasicArray<CoreString>& item_paths,
                           const CoreString& name, const CoreString& context_path, void* data = nullptr);
    OfObject* create_reference(const CoreBasicArray<CoreString>& paths, const CoreString& class_name,
                               const CoreString& name, const CoreString& context_path, void* data = nullptr);
    bool add_to_group(const CoreBasicArray<CoreString>& group_paths, const CoreBasicArray<CoreString>& item_paths,
                      void* data = nullptr);
    // Custom attributes: added to each item of the full names (none may
    // hold an attribute of that name yet), redefined on each named custom
    // attribute (its values kept when the type stays), or removed; undo
    // brings the old definitions and values back.
    bool add_custom_attribute(const CoreBasicArray<CoreString>& item_paths, const OfItem::AttrCreationParams& params,
                              void* data = nullptr);
    bool edit_custom_attribute(const CoreBasicArray<CoreString>& paths, const OfItem::AttrCreationParams& params,
                               void* data = nullptr);
    bool remove_custom_attribute(const CoreBasicArray<CoreString>& paths, void* data = nullptr);

    // File references of contexts (each must use the file-reference
    // engine): files appended to each list, index list i set to files
    // (entry j to index j) or the one file set as the first, index list i
    // removed, or list i permuted (file order[j] at j).
    bool add_reference_filename(const CoreBasicArray<OfContext*>& contexts, const CoreBasicArray<CoreString>& files,
                                void* data = nullptr);
    bool set_reference_filename(const CoreBasicArray<OfContext*>& contexts,
                                const CoreArray<CoreArray<unsigned int>>& indices,
                                const CoreBasicArray<CoreString>& files, void* data = nullptr);
    bool set_reference_filename(const CoreBasicArray<OfContext*>& contexts, const CoreString& file,
                                void* data = nullptr);
    bool remove_reference_filename(const CoreBasicArray<OfContext*>& contexts,
                                   const CoreArray<CoreArray<unsigned int>>& indices, void* data = nullptr);
    bool permute_reference_filename(const CoreBasicArray<OfContext*>& contexts,
                                    const CoreArray<CoreArray<unsigned int>>& permutations, void* data = nullptr);

    // Reads the entry (an attribute's serial form, AppCopyBuffer) into each
    // attribute in the paste mode (1 whole attribute, 2 value, 3
    // animation, 4 texture), as one undoable command "PasteAttributes".
    bool paste_attributes(const int& mode, const ParserEntry& entry, const CoreBasicArray<OfAttr*>& attrs,
                          void* data = nullptr);
    // ---- The views' commands ------------------------------------------------------------
    // SetValue on one path: one text, or the list as the array form reads it.
    bool set_value(const CoreString& attr_name, const CoreString& value, void* data);
    bool set_value(const CoreString& attr_name, const CoreBasicArray<CoreString>& values, void* data);
    // RemoveValue with one flat array: for each path a count n, then n
    // value indices. The array is read whole first: a count or an index
    // past its end, or entries left after the last path, refuse the call
    // with one error and no command. Otherwise the same command (and undo)
    // as the per-path lists: [2, i, j] takes values i and j of the path.
    bool remove_value(const CoreBasicArray<CoreString>& paths, const CoreBasicArray<unsigned int>& counted_indices,
                      void* data);
    // SetTexture on one path.
    bool set_texture(const CoreString& attr_name, const CoreString& texture, void* data);
    // Item k's node display state in the slot becomes value k (its position
    // there kept, 0 0 when it had none); the counts must match. Undo gives
    // each item its old entry back, or none.
    bool set_items_nodal_properties(const CoreVector<OfItem*>& items, const CoreVector<unsigned int>& values,
                                    const CoreString& slot, void* data);
    // The object's "translate" and "rotate" (degrees) take the view point,
    // and its "aim_distance" the distance when it has one; refused for an
    // item without both.
    bool set_item_view_point(const CoreString& item_name, const RUzuzVec3<double>& translation,
                             const RUzuzVec3<double>& rotation, const double& aim_distance, void* data);
    // An instance of the module's object in the context, its "translate",
    // "rotate" and "scale" set where it has them; null when refused (no
    // object, or an instance not allowed there).
    OfObject* paint_instance(const OfModule& item, OfContext& context, const RUzuzVec3<double>& position,
                             const RUzuzVec3<double>& rotation, const RUzuzVec3<double>& scale, void* data);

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
    bool set_objects_part(const char* command, const char* attribute, const int& part,
                          const CoreBasicArray<CoreString>& names, const CoreBasicArray<RUzuzVec3<double>>& vectors,
                          const CoreString& space, void* data);

    // Runs the step as the named command; false when it was refused.
    bool run(const CoreString& name, void* data, std::function<bool()> exec, std::function<bool()> unexec);
    void record(const CoreString& name, const CoreString& arguments, void* data, const bool& done);
    // Adds the open batches' names to the call.
    void record(Call call);
    // The context of that full name; the working context for an empty name.
    OfContext* find_context(const CoreString& full_name) const;
    OfObject* make_object_for(const char* command, const char* class_name, const CoreVector<CoreString>& names,
                              const CoreString& target_full_name, void* data);
    static OfCommand* take_staged(void* user_data, const CoreArray<OfCommandArgument>& args);
    static OfCommand* make_file_reference(void* user_data, const CoreArray<OfCommandArgument>& args);
    void register_view_commands();
    static OfCommand* make_context_at_position(void* user_data, const CoreArray<OfCommandArgument>& args);
    static OfCommand* make_reference_at_position(void* user_data, const CoreArray<OfCommandArgument>& args);
    OfCommand* make_at_position(const char* command, const bool& reference, const CoreArray<OfCommandArgument>& args);
    bool remove_named(const char* command, const CoreVector<CoreString>& full_names, void* data);
    // Saves each attribute's state, applies the change; undo restores.
    bool change_attributes(const char* command, const CoreBasicArray<CoreString>& attr_names, void* data,
                           std::function<void(OfAttr&, const unsigned int& k)> change);
    // Resolves the paths (an unknown one refuses), asks check for a reason
    // to refuse (empty: none), then runs change on each target's attribute
    // as one command that undoes by the saved states. Logs the refusal and
    // records the call either way.
    bool attr_command(Call call, const CoreBasicArray<CoreString>& paths,
                      const std::function<CoreString(const std::vector<Target>&)>& check,
                      std::function<void(OfAttr&, const Target&, const unsigned int& k)> change);
    bool refuse(Call call, const CoreString& reason);
    void register_attr_commands();
    // The steps as one command; when a step changed the scene, undo restores
    // the states saved of the named attributes.
    bool run_on_states(const CoreString& name, void* data, const CoreVector<CoreString>& attr_names,
                       std::function<bool()> exec, std::function<bool()> extra_undo = nullptr);
    OfObject* make_referenced(Call call, const CoreBasicArray<CoreString>& paths, const CoreString& class_name,
                              const CoreBasicArray<CoreString>& item_paths, const CoreString& name,
                              const CoreString& context_path);
    bool file_command(Call call, const CoreBasicArray<OfContext*>& contexts, const int& mode,
                      const CoreArray<CoreArray<unsigned int>>& indices, const CoreBasicArray<CoreString>& files);

    AppObject& m_app;
    // The command the next call of a builtin command takes.
    std::unique_ptr<OfCommand> m_staged;
    // The arguments the next call is echoed with, when it has any.
    std::unique_ptr<CoreArray<OfCommandArgument>> m_echo_args;
    mutable std::mutex m_calls_lock;
    std::vector<Call> m_calls;
};
