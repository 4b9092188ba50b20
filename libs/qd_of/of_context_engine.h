/*
 * Declares the engines through which a context reads and writes its content: a base engine, a
 * project engine, an engine that keeps unreadable content as text, and an overrides engine from
 * which the file reference engine derives. Reading starts in a static parse function that sorts
 * parser entries into a ParseSerialData; the engine's object and attribute readers then take that
 * same data in two separate passes. The readers and their helpers share two bit fields in the base
 * class, one for the reading state and one for private flags. The overrides engine adds a store of
 * edits that is applied again after its content is rebuilt, and the file reference engine supplies
 * that content from its list of file records.
 */
#pragma once
// Context engines: every context owns one; the engine decides which option
// attributes the context carries and how its content is loaded and saved.

#include <cstdint>
#include <memory>

#include "qd_base/core_array.h"
#include "qd_base/core_base_object.h"
#include "qd_base/core_basic_array.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"
#include "qd_of/of_serial_options.h"

// Forward declarations are enough for the pointers and references below. A source file that
// destroys a unique_ptr to one of these types has to see the full type.
class AppProgressBar;
class GuiIcon;
class OfContext;
class OfItem;
class OfObject;
class OfOverrides;
struct OfSerialOptions;
class ParserEntry;
class ParserGroup;

class OfContextEngine : public CoreBaseObject {
public:
    // One object entry to create while a context is read.
    struct ObjectSerial {
        // The raw pointers in this record are not released with it: the struct declares no
        // destructor, so deleting a record frees its strings and leaves the entry, the parent and
        // the object alone.
        ParserEntry* entry = nullptr;
        // An embedded record's path below its top-level object ("a.b"); empty
        // for a top-level record, whose name is that path (see get_full_name).
        CoreString full_name;
        CoreString name;
        // Null marks a top-level record. This pointer, not the content of full_name, decides which
        // string get_full_name returns.
        ObjectSerial* parent = nullptr;
        CoreString source;
        OfObject* object = nullptr;
        CoreString copy_from;
        bool is_specialized = false;
        // Set when the record was made from its entry: the entry's first
        // "#created" and "#modified" keywords (null when it has none).
        bool dates_found = false;
        // A null here means "no such keyword" only once dates_found is true; while it is false,
        // null just means that the dates were not looked up.
        const ParserEntry* created = nullptr;
        const ParserEntry* modified = nullptr;
        // With a parent and full_name "a.b" this gives "a.b"; without a parent and with name "a"
        // it gives "a", although full_name is empty. Reading full_name directly would therefore
        // miss top-level records. The result refers to a member, so it must not be kept longer
        // than the record.
        const CoreString& get_full_name() const { return parent ? full_name : name; }
    };

    // What an engine's parse of its serial data hands to the readers; owns
    // its records.
    class ParseSerialData {
    public:
        // Has to be declared because the deleted copy constructor below suppresses the implicit
        // default constructor.
        ParseSerialData() = default;
        // The data owns its records through raw pointers, so a copy would lead to the same records
        // being deleted twice.
        ParseSerialData(const ParseSerialData&) = delete;
        ParseSerialData& operator=(const ParseSerialData&) = delete;
        // Virtual because the parse functions return subclasses as ParseSerialData pointers, and
        // deleting through such a pointer must run the subclass's destructor too.
        virtual ~ParseSerialData();
        void add_object_serial_to_load(ParserEntry* entry, ObjectSerial* parent);

        CoreString copy_from;
        ParserEntry* options_entry = nullptr;
        ParserEntry* context_entry = nullptr;
        CoreVector<ObjectSerial*> objects_to_load;
        CoreVector<ObjectSerial*> objects_loaded;
        CoreVector<OfObject*> created_objects;
    };

    // What has to be known about an engine class before an instance exists: creating one and
    // parsing its entries are plain function pointers, since there is no object yet to make a
    // virtual call on.
    struct Descriptor {
        const CoreClassInfo* class_info = nullptr;
        CoreString serial_name;
        OfContextEngine* (*create_engine)(OfContext& context) = nullptr;
        // Gets neither engine nor context, so parsing can't depend on their state. The engine's
        // readers receive the result as a plain ParseSerialData pointer; a reader that needs a
        // subclass's fields relies on this function having made that subclass, so it must be
        // paired with the matching create_engine.
        ParseSerialData* (*parse_serial)(CoreVector<ParserEntry*>& sub_contexts,
                                         const CoreBasicArray<ParserEntry*>& entries) = nullptr;
        const GuiIcon* icon = nullptr;
    };
    // Has the signature of the static get_descriptor functions. It returns a reference, so the
    // descriptor must outlive the call and can't be a local of the function.
    typedef const Descriptor& (*DescriptorGetter)();

    // The values rise with the amount read, and nothing loaded is the one value that converts to
    // false.
    enum Result : int32_t { RESULT_NOTHING_LOADED = 0, RESULT_PARTIALLY_LOADED = 1, RESULT_LOADED = 2 };
    // Separate bits, as both can be set together in m_deserializing_state: 1 | 2 gives 3, and
    // removing 1 leaves 2, so the engine still counts as deserializing. Derived engines may add
    // further bits up to 128.
    enum StateDeserializing : uint8_t { STATE_DESERIALIZING_OBJECTS = 1, STATE_DESERIALIZING_ATTRS = 2 };
    // Single bits combined in m_private_flags: 16 | 32 = 48 describes an engine that is updating
    // content still marked dirty, and removing 16 leaves 32. A new flag needs a bit that none of
    // these uses.
    enum PrivateFlag : uint32_t {
        PRIVATE_FLAG_POPULATING_OPTIONS = 1, PRIVATE_FLAG_REPLACED = 2, PRIVATE_FLAG_CREATING_OVERRIDE_GROUP = 8,
        PRIVATE_FLAG_UPDATING_CONTENT = 16, PRIVATE_FLAG_CONTENT_DIRTY = 32
    };

    explicit OfContextEngine(OfContext& context);
    ~OfContextEngine() override = default;
    CORE_DECLARE_CLASS(OfContextEngine, CoreBaseObject)

    static const Descriptor& get_descriptor();
    // Static functions are not overridden but hidden: each derived engine declares its own
    // version, and the descriptor's pointer determines which one runs.
    static OfContextEngine* create_engine(OfContext& context);
    // The two overloads correspond to the two keys a Descriptor carries, its class_info and its
    // serial_name.
    static void set_icon(const CoreClassInfo& engine_class, const GuiIcon* icon);
    static void set_icon(const CoreString& serial_name, const GuiIcon* icon);

    OfContext& get_context() const { return m_context; }
    bool is_project_engine() const;
    bool is_unknown_engine() const;
    bool is_override_engine() const;
    bool is_file_reference_engine() const;

    virtual void set_content_dirty(bool recursive);
    virtual const GuiIcon* get_icon() const;
    virtual ParserGroup* get_settings() const;
    virtual void init(ParserGroup* settings);
    virtual bool populate_settings(ParserGroup& group, OfContext* context) const;
    virtual void populate_options();
    virtual void on_options_changed(OfObject& options);
    virtual void on_context_event(const CoreString& name);
    // An engine that overrides this has to override hears_item_events to return true as well, as
    // OfOverridesContextEngine does; otherwise events that nothing else listens to never reach it.
    virtual int on_item_event(const EventObject::EventInfo& info, OfItem* item);
    // True for an engine whose on_item_event does anything: an item's event
    // that nothing else hears is then not sent at all.
    virtual bool hears_item_events() const;
    virtual ParserEntry* serialize(ParserEntry* entry, const OfSerialOptions& options, AppProgressBar* bar) const;
    virtual ParserEntry* serialize_export(ParserEntry* entry, const OfSerialOptions& options, AppProgressBar* bar) const;
    // This method and deserialize_attrs form an outer pair around the two do_ methods.
    // OfUnknownContextEngine replaces only the do_ methods and so keeps the base version of the
    // outer pair, while OfOverridesContextEngine replaces all four.
    virtual Result deserialize_objects(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar);
    virtual void deserialize_attrs(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar);
    virtual Result do_deserialize_objects(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar);
    virtual void do_deserialize_attrs(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar);

    // The parse callback of the base engine: sorts a context group's entries.
    static ParseSerialData* parse_serial(CoreVector<ParserEntry*>& sub_contexts,
                                         const CoreBasicArray<ParserEntry*>& entries);
    // Fills data that the caller has already created, so a derived parse function can make its own
    // subclass of ParseSerialData and still use the base sort for the common part.
    static void prepare_serial_data(ParseSerialData& data, CoreVector<ParserEntry*>& sub_contexts,
                                    const CoreBasicArray<ParserEntry*>& entries);
    // Takes the data by reference where the virtual readers take a pointer, so a reader that may
    // be given null has to test for it before calling this.
    static Result deserialize_data_objects(ParseSerialData& data, OfContextEngine& engine,
                                           const OfSerialOptions& options, AppProgressBar* bar);
    static void deserialize_data_attrs(ParseSerialData& data, OfContextEngine& engine, const OfSerialOptions& options,
                                       AppProgressBar* bar);
    static void deserialize_data_options(ParseSerialData& data, OfContextEngine& engine,
                                         const OfSerialOptions& options);
    static void deserialize_options(OfContext& context, const ParserEntry* entry, const OfSerialOptions& options);
    static ParserEntry* serialize_options(const OfContext& context, const OfSerialOptions& options);

protected:
    // This and _on_options_changed are not virtual, unlike populate_options and
    // on_options_changed: a call by these names runs the same code for every engine class.
    void _populate_options();
    void _on_options_changed(OfObject& options);
    void register_component_implementation();
    // The shared writer of serialize and serialize_export.
    ParserEntry* serialize_content(ParserEntry* entry, const OfSerialOptions& options, AppProgressBar* bar,
                                   const bool& export_options) const;
    // The state has eight bits, so a mask above 255 is cut off: 256 would add nothing. Adding is
    // not counted either; a bit added twice is gone after one removal.
    void add_state_deserializing(const int& bits) { m_deserializing_state |= static_cast<uint8_t>(bits); }
    // Only the given bits are cleared: with state 3 and bits 1, the mask becomes 0xFE and 2
    // remains. Removing a bit that is not set changes nothing.
    void remove_state_deserializing(const int& bits) { m_deserializing_state &= static_cast<uint8_t>(~bits); }
    // True when at least one of the given bits is set, not necessarily all of them: with state 2,
    // asking for 3 gives true.
    bool is_state_deserializing(const int& bits) const { return (m_deserializing_state & bits) != 0; }
    // Also true for bits that a derived engine adds, such as the 16 of
    // STATE_DESERIALIZING_REFERENCE, not just for the two states of this class.
    bool is_deserializing() const { return m_deserializing_state != 0; }
    void add_private_flag(const int& flag) { m_private_flags |= static_cast<uint32_t>(flag); }
    void remove_private_flag(const int& flag) { m_private_flags &= ~static_cast<uint32_t>(flag); }
    // Like is_state_deserializing, this answers for any of the given bits: with only 32 set,
    // asking for 48 gives true. Test the flags one at a time when all are required.
    bool is_private_flag(const int& flag) const { return (m_private_flags & static_cast<uint32_t>(flag)) != 0; }
    bool is_serializing() const { return m_serializing; }

private:
    // Friendship is not inherited: OfContext can reach the protected and private members declared
    // in this class, also on derived engines, but not the private ones that derived classes
    // declare.
    friend class OfContext;
    // Bound at construction and never rebound, so an engine can't move to another context, and the
    // context has to outlive it.
    OfContext& m_context;
    uint8_t m_deserializing_state = 0;
    uint32_t m_private_flags = 0;
    // Private, so derived engines can read it through is_serializing but can't set it.
    bool m_serializing = false;
};

// Replaces none of the loading, saving or option methods, so its content goes through the base
// code; what sets it apart is its class and its descriptor.
class OfProjectContextEngine : public OfContextEngine {
public:
    explicit OfProjectContextEngine(OfContext& context) : OfContextEngine(context) {}
    CORE_DECLARE_CLASS(OfProjectContextEngine, OfContextEngine)
    static const Descriptor& get_descriptor();
    static OfContextEngine* create_engine(OfContext& context);
};

// Keeps the content of a context whose engine is not installed as text,
// read-only, and writes it back unchanged.
class OfUnknownContextEngine : public OfContextEngine {
public:
    CORE_DECLARE_CLASS(OfUnknownContextEngine, OfContextEngine)
    static const Descriptor& get_descriptor();
    static OfContextEngine* create_engine(OfContext& context);
    static ParseSerialData* parse_serial(CoreVector<ParserEntry*>& sub_contexts,
                                         const CoreBasicArray<ParserEntry*>& entries);
    const CoreString& get_serial_name() const { return m_serial_name; }
    const CoreString& get_content() const { return m_content; }

    void populate_options() override;
    // Only serialize is replaced; serialize_export stays the base version for this engine.
    ParserEntry* serialize(ParserEntry* entry, const OfSerialOptions& options, AppProgressBar* bar) const override;
    Result do_deserialize_objects(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar) override;
    void do_deserialize_attrs(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar) override;

private:
    // Private, so create_engine is the way to get an instance, and other classes can't derive a
    // usable engine from this one.
    explicit OfUnknownContextEngine(OfContext& context) : OfContextEngine(context) {}
    CoreString m_serial_name;
    CoreString m_content;
};

class OfAction;
class OfAttr;
class OfReferenceOverrideGroup;

// The engine of a context whose content comes from elsewhere: it owns the
// context's overrides, rebuilds the content when dirty and applies the
// overrides of the top override engine again afterwards.
class OfOverridesContextEngine : public OfContextEngine {
public:
    // The added pointers are not owned, so no further destructor is needed. The records and the
    // base fields are still handled by the virtual destructor of ParseSerialData.
    class OverrideParseSerialData : public ParseSerialData {
    public:
        CoreVector<ParserEntry*> override_entries;  // the older "override" entries, not owned
        ParserEntry* overrides_entry = nullptr;      // not owned
        ParserEntry* positions_entry = nullptr;      // "content_positions", not owned
    };

    // The overrides as they were before a clearing, cleanup or group creation.
    struct ClearOverridesUndoData {
        ClearOverridesUndoData();
        // Explicit, so that a plain entry pointer is not turned silently into undo data that holds
        // it in a unique_ptr.
        explicit ClearOverridesUndoData(ParserEntry* serial);
        ClearOverridesUndoData(const ClearOverridesUndoData&) = delete;
        ClearOverridesUndoData& operator=(const ClearOverridesUndoData&) = delete;
        // Defined out of line because ParserEntry is only forward declared in this header, and
        // unique_ptr needs the full type where it deletes the entry.
        ~ClearOverridesUndoData();
        std::unique_ptr<ParserEntry> serial;
    };

    explicit OfOverridesContextEngine(OfContext& context);
    // Out of line for its unique_ptr members: OfOverrides is only declared here, and
    // OfReferenceOverrideGroup is defined further down.
    ~OfOverridesContextEngine() override;
    CORE_DECLARE_CLASS(OfOverridesContextEngine, OfContextEngine)

    static int clear_overrides_cb(const OfAction& action, OfObject& object, void* data);
    static int cleanup_overrides_cb(const OfAction& action, OfObject& object, void* data);
    static int extract_override_group_cb(const OfAction& action, OfObject& object, void* data);
    static int prints_override_cb(const OfAction& action, OfObject& object, void* data);
    // A parse callback for derived engines: the base sort plus the override entries.
    static ParseSerialData* parse_serial(CoreVector<ParserEntry*>& sub_contexts,
                                         const CoreBasicArray<ParserEntry*>& entries);
    // Hides the base function of the same name. To run the base sort from here, the call must be
    // written OfContextEngine::prepare_serial_data; an unqualified call with this data would
    // choose this function again and never end.
    static void prepare_serial_data(OverrideParseSerialData& data, CoreVector<ParserEntry*>& sub_contexts,
                                    const CoreBasicArray<ParserEntry*>& entries);
    static Result deserialize_data_objects(OverrideParseSerialData& data, OfOverridesContextEngine& engine,
                                           const OfSerialOptions& options, AppProgressBar* bar);

    // The engine keeps ownership, so callers must not delete the store or hold the pointer beyond
    // the engine's life.
    OfOverrides* get_overrides() const { return m_overrides.get(); }
    virtual void update_content(const OfSerialOptions& options);
    void update_content_and_clean(const OfSerialOptions& options, const bool& loading_only);
    virtual bool can_update_content() const;
    bool is_content_dirty() const { return is_private_flag(PRIVATE_FLAG_CONTENT_DIRTY); }
    // Clears the mark only and rebuilds nothing, so it belongs after an update or where the
    // present content is to be accepted as it is.
    void reset_content_dirty() { remove_private_flag(PRIVATE_FLAG_CONTENT_DIRTY); }
    bool is_top_level_reference() const;
    virtual int get_override_kind(const OfObject& object, const CoreString& name) const;

    void set_content_dirty(bool recursive) override;
    void init(ParserGroup* settings) override;
    bool populate_settings(ParserGroup& group, OfContext* context) const override;
    void populate_options() override;
    void on_options_changed(OfObject& options) override;
    void on_context_event(const CoreString& name) override;
    int on_item_event(const EventObject::EventInfo& info, OfItem* item) override;
    // Goes together with the on_item_event override above: returning false here would let events
    // be dropped before that method sees them.
    bool hears_item_events() const override { return true; }
    ParserEntry* serialize(ParserEntry* entry, const OfSerialOptions& options, AppProgressBar* bar) const override;
    Result deserialize_objects(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar) override;
    void deserialize_attrs(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar) override;
    Result do_deserialize_objects(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar) override;
    void do_deserialize_attrs(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar) override;

    // ---- Groups, clearing, cleanup, text and queries ---------------------------------
    OfReferenceOverrideGroup* get_override_group(const unsigned int& index);
    // Fixed at one, so a loop over the groups calls get_override_group with index 0 only.
    unsigned int get_override_group_count() const { return 1; }
    OfObject* create_override_group();
    ClearOverridesUndoData* do_create_override_group(ClearOverridesUndoData* undo, CoreString& full_name);
    // Returns nothing to go back with. A caller that must be able to reverse the clearing uses
    // do_clear_overrides and later hands its result to undo_clear_overrides.
    void clear_overrides();
    void clear_attributes_overrides(const CoreBasicArray<CoreString>& paths);
    void clear_items_overrides(const CoreBasicArray<CoreString>& paths);
    void clear_sub_items_overrides(const CoreBasicArray<CoreString>& paths);
    void cleanup_overrides();
    void cleanup_overrides(const CoreBasicArray<CoreString>& paths);
    void cleanup_overrides(const CoreString& path);
    ClearOverridesUndoData* do_clear_overrides(ClearOverridesUndoData* undo);
    ClearOverridesUndoData* do_cleanup_overrides(ClearOverridesUndoData* undo);
    // This and the two path variants below take no undo argument, unlike do_clear_overrides, so
    // data from an earlier run can't be passed in to be reused.
    ClearOverridesUndoData* do_clear_attribute_overrides(const CoreBasicArray<CoreString>& paths);
    ClearOverridesUndoData* do_clear_items_overrides(const CoreBasicArray<CoreString>& paths);
    ClearOverridesUndoData* do_clear_sub_items_overrides(const CoreBasicArray<CoreString>& paths);
    // The data is taken as const, so its serial can't be moved out: it stays with the caller, who
    // can apply it again and remains responsible for deleting it.
    bool undo_clear_overrides(const ClearOverridesUndoData& undo);
    CoreString get_overrides_as_text();
    void set_overrides_from_text(const CoreString& text);
    void get_overridden_attributes(const OfObject* object, CoreVector<OfAttr*>& out) const;
    int get_overridden_object_count() const;
    void get_overridden_objects(CoreVector<OfObject*>& out) const;

    // ---- Places of the content in the referring project's graphs ---------------------
    // An item of a reference's content placed by the user in a node graph of a
    // context outside the reference: the top reference saves those places
    // with the referring project (the referenced file is never written) and
    // gives them back after a load or a rebuild. No-op for any other item.
    static void keep_content_position(const OfItem& item);

protected:
    // OfFileReferenceContextEngine leaves this method as it is and supplies its own part through
    // on_update_content and refresh_attributes. Changes to the update sequence made here therefore
    // reach that engine too.
    virtual void _update_content(const bool& apply, const OfSerialOptions& options);
    // Rebuilds the content; nothing here, the file reference engine loads its files.
    virtual void on_update_content(const OfSerialOptions& options);
    virtual void refresh_attributes();
    virtual void on_deserialize_filter_out_overrides(CoreVector<CoreString>& names);
    void apply_overrides();
    void suspend_all_objects();
    void clean_all_suspended_objects(const bool& loading_only);
    void load_overrides(ParserGroup* settings);
    bool is_parent_updating_content() const;
    bool is_listening_events() const;
    bool set_listening_events(const bool& value);
    bool is_update_content_allowed() const;
    bool set_allowed_update_content(const bool& value);

private:
    friend class OfOverrides;
    void stop_evaluation_if_protected() const;
    ParserEntry* serialize_all_overrides() const;

    // Keep this declared before m_reference_override_group. Members are destroyed in reverse
    // order, so the group, which holds a raw pointer to this store, is destroyed before the store.
    std::unique_ptr<OfOverrides> m_overrides;
    ParserEntry* make_content_positions() const;
    void apply_content_positions() const;

    // The group's destructor is private; this member can delete it because the group names
    // std::default_delete as a friend.
    std::unique_ptr<OfReferenceOverrideGroup> m_reference_override_group;
    // The content items placed in outer graphs, by path below the context,
    // and their places as last read or kept (for the items not there now).
    CoreVector<CoreString> m_placed_content;
    std::unique_ptr<ParserEntry> m_content_positions;
    uint32_t m_context_flags = 0;
    bool m_overrides_initialized = false;
};

class OfAttrState;
class OfApp;
class OfAction;
class OfAttr;

// A loading function of a referenced file format and what the format allows.
struct OfReferenceFileFormatLoader {
    // Returns void, so a failure is not visible in the call itself; the file reference engine has
    // m_load_failed for it. Objects are handed back through the objects vector.
    typedef void (*LoadFunction)(const CoreBasicArray<CoreString>& files, OfContext& context,
                                 CoreVector<OfObject*>& objects, AppProgressBar* progress);
    LoadFunction load_function = nullptr;
    bool supports_file_list = false;
    bool supports_localize = false;
    bool operator==(const OfReferenceFileFormatLoader& other) const
    {
        // All three fields count: the same function registered once with and once without file
        // list support makes two different loaders.
        return load_function == other.load_function && supports_file_list == other.supports_file_list &&
               supports_localize == other.supports_localize;
    }
    bool operator!=(const OfReferenceFileFormatLoader& other) const { return !(*this == other); }
};

// The engine of a reference context: its content is read from the files
// named by the "filename" option through the loader registered for their
// extension, and kept in step with them; edits on it become overrides.
class OfFileReferenceContextEngine : public OfOverridesContextEngine {
public:
    enum LoadingState : uint8_t {
        LOADING_STATE_UNLOADED = 0, LOADING_STATE_LOADING = 1, LOADING_STATE_LOADED = 2, LOADING_STATE_UNLOADING = 3
    };
    // A separate enum, as the base one can't be extended. The value 16 shares no bit with the base
    // states 1 and 2, so it can be kept in the same state field: 1 | 16 gives 17, and removing 16
    // leaves 1.
    enum StateDeserializingReference : uint8_t { STATE_DESERIALIZING_REFERENCE = 16 };
    enum UnloadingTag : uint8_t { UNLOADING_TAG_KEEP = 0, UNLOADING_TAG_REMOVE = 1 };
    enum CmdFilenameMode : int32_t {
        CMD_FILENAME_MODE_ADD = 0, CMD_FILENAME_MODE_REMOVE = 1, CMD_FILENAME_MODE_SET = 2,
        CMD_FILENAME_MODE_PERMUTE = 3
    };

    class ResourceWatcher;
    // One value of the "filename" option.
    struct FileRecord {
        FileRecord();
        // A record is counted in the index of referenced files and owns its watcher; a copy would
        // carry the counted mark without having been counted itself.
        FileRecord(const FileRecord&) = delete;
        FileRecord& operator=(const FileRecord&) = delete;
        // Out of line because ResourceWatcher is only declared above, and deleting the watcher
        // needs its full definition.
        ~FileRecord();
        // Sets the filename (every change goes through it: the process's
        // index of referenced files follows it).
        void set_filename(const CoreString& name);
        CoreString filename;
        CoreString expression;
        bool expression_activated = false;
        bool value_disabled = false;
        std::unique_ptr<ResourceWatcher> watcher;
        // The resolved path of the filename, and the filename and working
        // folder it was resolved for: checks against every parent of a long
        // chain of references resolve each file once. Counted in the index
        // of referenced files while resolved.
        CoreString canonical;
        // Together with canonical_folder this is the key of the cached path. The folder is needed
        // as well, since a relative name resolves to different files from two folders; when either
        // differs from the current value, canonical no longer applies.
        CoreString canonical_filename;
        CoreString canonical_folder;
        // Remembers whether this record currently adds to the index, so that it is taken out once
        // for each time it was put in.
        bool counted = false;
    };

    class FileRefParseSerialData : public OverrideParseSerialData {
    public:
        CoreString filename;
    };

    // What the first run of a file-list command saves to undo it.
    struct CmdFilenameUndoData {
        CmdFilenameUndoData();
        // The raw pointers marked as owned below would be deleted twice if this data were copied.
        CmdFilenameUndoData(const CmdFilenameUndoData&) = delete;
        CmdFilenameUndoData& operator=(const CmdFilenameUndoData&) = delete;
        ~CmdFilenameUndoData();
        CoreVector<CoreString> dependent_names;
        CoreVector<ParserEntry*> dependent_serials;   // owned
        CoreVector<ParserEntry*> external_instances;  // owned
        ParserEntry* overrides_serial = nullptr;      // owned
        OfAttrState* filename_state = nullptr;        // owned
    };

    ~OfFileReferenceContextEngine() override;
    CORE_DECLARE_CLASS(OfFileReferenceContextEngine, OfOverridesContextEngine)
    static const Descriptor& get_descriptor();

    // ---- File formats -----------------------------------------------------------------
    static void add_file_format(const CoreClassInfo& engine_class, const CoreString& extension,
                                OfReferenceFileFormatLoader::LoadFunction load_function, bool supports_file_list,
                                bool supports_localize);
    static bool can_manage_file_format(const CoreClassInfo& engine_class, const CoreString& extension);
    static bool file_format_supports_file_list(const CoreClassInfo& engine_class, const CoreString& extension);
    static bool file_format_supports_localize(const CoreClassInfo& engine_class, const CoreString& extension);
    static void get_file_format_extensions(const CoreClassInfo& engine_class, CoreArray<CoreString>& extensions);
    // Takes no engine class, so unlike the overload above it is not limited to the formats of one.
    static void get_file_format_extensions(CoreArray<CoreString>& extensions);

    // ---- Files ------------------------------------------------------------------------
    CoreVector<CoreString> get_filenames() const;
    CoreString get_filename() const;
    CoreVector<CoreString> get_expressions() const;
    unsigned int get_file_record_count() const { return m_file_records.get_count(); }
    const FileRecord* get_file_record(const unsigned int& index) const
    {
        // An index outside the list gives null rather than an invalid access: with two records, 1
        // returns the second and 2 returns null. A -1 passed by mistake becomes a huge unsigned
        // number and gives null too.
        return index < m_file_records.get_count() ? m_file_records[index] : nullptr;
    }
    bool supports_file_list() const;
    bool supports_localize() const;
    void set_filename(const CoreString& filename);
    void set_filenames(const CoreBasicArray<CoreString>& filenames);

    // ---- Loading ------------------------------------------------------------------------
    LoadingState get_loading_state() const { return m_loading_state; }
    bool is_loading() const { return m_loading_state == LOADING_STATE_LOADING; }
    bool is_loaded() const { return m_loading_state == LOADING_STATE_LOADED; }
    bool is_reloading() const { return m_loading_state == LOADING_STATE_LOADED; }
    void load(const bool& recursive);
    static void load_all(OfApp& app);
    void reload();
    void unload();
    // Returns a reference to the member, so a later set_import_variable_mode shows through it.
    // Copy the value to restore it afterwards.
    const OfImportOptions::VariableMode& get_import_variable_mode() const { return m_import_variable_mode; }
    const OfImportOptions::AovMode& get_import_aov_mode() const { return m_import_aov_mode; }
    // Stores the mode and does nothing else: content already loaded stays as it is until something
    // loads it again.
    void set_import_variable_mode(const OfImportOptions::VariableMode& mode) { m_import_variable_mode = mode; }
    void set_import_aov_mode(const OfImportOptions::AovMode& mode) { m_import_aov_mode = mode; }
    void change_override_root_path(CoreString path, const OfContext& context);
    int get_override_kind(const OfObject& object, const CoreString& attribute_name) const override;

    // ---- File-list commands -------------------------------------------------------------
    CmdFilenameUndoData* do_add_filename(const CoreBasicArray<CoreString>& files, CmdFilenameUndoData* undo);
    CmdFilenameUndoData* do_remove_filename(const CoreBasicArray<unsigned int>& indices, CmdFilenameUndoData* undo);
    CmdFilenameUndoData* do_set_filename(const CoreString& file, CmdFilenameUndoData* undo);
    CmdFilenameUndoData* do_set_filenames(const CoreBasicArray<unsigned int>& indices,
                                          const CoreBasicArray<CoreString>& files, CmdFilenameUndoData* undo);
    CmdFilenameUndoData* do_permute_reference_filename(const CoreBasicArray<unsigned int>& permutation,
                                                       CmdFilenameUndoData* undo);
    bool undo_cmd_filename(CmdFilenameUndoData* undo);

    // The overload that takes settings is protected in this class, so code that holds this type
    // can call only the one with a filename.
    virtual void init(const CoreString& filename);

protected:
    explicit OfFileReferenceContextEngine(OfContext& context);
    // Being protected restricts the name only: a Descriptor that holds the function's address lets
    // outside code create the engine through its pointer.
    static OfContextEngine* create_engine(OfContext& context);
    static ParseSerialData* parse_serial(CoreVector<ParserEntry*>& child_entries,
                                         const CoreBasicArray<ParserEntry*>& entries);
    static void prepare_serial_data(FileRefParseSerialData& data, CoreVector<ParserEntry*>& child_entries,
                                    const CoreBasicArray<ParserEntry*>& entries);
    static OfReferenceFileFormatLoader::LoadFunction get_file_format_loader(const CoreClassInfo& engine_class,
                                                                            const CoreString& extension);
    // Has the signature of OfReferenceFileFormatLoader::LoadFunction, so it can be registered as
    // the loader of an extension. It is static and has no engine of its own; the context passed in
    // is its way to one.
    static void load_project_objects(const CoreBasicArray<CoreString>& files, OfContext& context,
                                     CoreVector<OfObject*>& objects, AppProgressBar* progress);
    static int load_current_cb(const OfAction& action, OfObject& options, void* data);
    static int load_recursively_cb(const OfAction& action, OfObject& options, void* data);
    static int unload_cb(const OfAction& action, OfObject& options, void* data);
    static int reload_cb(const OfAction& action, OfObject& options, void* data);

    OfReferenceFileFormatLoader* get_loader(const CoreBasicArray<CoreString>& files);
    // The overrides from here down to can_update_content are public in the base classes. Access is
    // checked on the static type, so outside code can still call them through a base pointer, and
    // the call arrives here.
    ParserGroup* get_settings() const override;
    void init(ParserGroup* settings) override;
    bool populate_settings(ParserGroup& group, OfContext* context) const override;
    void populate_options() override;
    void on_options_changed(OfObject& options) override;
    Result deserialize_objects(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar) override;
    void deserialize_attrs(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar) override;
    void do_deserialize_attrs(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar) override;
    bool can_update_content() const override;
    void on_update_content(const OfSerialOptions& options) override;
    void refresh_attributes() override;
    void update_filter_and_container();

    // ---- Records ------------------------------------------------------------------------
    void set_data(const CoreString& filename, const CoreString& expression, bool expression_activated,
                  unsigned int index, bool value_disabled);
    void set_data_count(const unsigned int& count);
    void remove_data(const unsigned int& index);
    void clear_data();
    // One signature fits all four modes: adding needs only files, removing needs only indices,
    // setting can use both, and a permutation is itself a list of indices.
    CmdFilenameUndoData* do_cmd_filenames(const CmdFilenameMode& mode, const CoreBasicArray<unsigned int>& indices,
                                          const CoreBasicArray<CoreString>& files, CmdFilenameUndoData* undo);
    CmdFilenameUndoData* create_undo_data(CmdFilenameUndoData* undo, OfAttr* filename_attribute);

private:
    bool value_modified(const CoreString& value, const bool& disabled, const unsigned int& index) const;
    bool value_modified(const OfAttr& attribute, const unsigned int& index) const;
    void sync_record(const OfAttr& attribute, const unsigned int& index);
    void mark_loaded_content();
    void rebuild_after_change();
    void update_after_change();
    void clear_content_without_loader();
    // The record is not const because checking it can resolve its path for the folder and store
    // the result in the record's cache.
    bool is_file_used_by_parent(FileRecord& record, const CoreString& folder);

    // Starts as null, so code that can run before a loader is chosen must allow for that. The
    // engine must not delete it.
    OfReferenceFileFormatLoader* m_loader = nullptr;  // points into the format registry
    // Holds pointers, not values, so a record keeps its address when the list grows, and a pointer
    // from get_file_record stays usable until that record is removed.
    CoreVector<FileRecord*> m_file_records;           // owned
    bool m_apply_filename_changes = true;
    // With this initial value an engine answers is_loading with true and is_loaded with false
    // before any load has been requested; it does not start as unloaded.
    LoadingState m_loading_state = LOADING_STATE_LOADING;
    OfImportOptions::VariableMode m_import_variable_mode = OfImportOptions::VARIABLE_MODE_APPEND;
    OfImportOptions::AovMode m_import_aov_mode = OfImportOptions::AOV_MODE_IMPORT;
    // Set by a loading function that could not read its file.
    bool m_load_failed = false;
};

// The override group of a context's own overrides: a view that forwards to
// the override store of the engine that made it.
class OfReferenceOverrideGroup : public CoreBaseObject {
public:
    CORE_DECLARE_CLASS(OfReferenceOverrideGroup, CoreBaseObject)

    ParserEntry* serialize() const;
    void deserialize(ParserEntry& entry);
    unsigned int get_overrides_count() const;
    unsigned int get_overridden_attribute_count() const;
    void get_overridden_attributes(CoreVector<OfAttr*>& out) const;
    void get_overridden_attributes(CoreVector<OfAttr*>& out, OfObject& object) const;
    bool is_attribute_overridden(OfAttr& attr) const;
    void cleanup_overrides();
    void cleanup_overrides(const CoreBasicArray<CoreString>& paths);
    void cleanup_overrides(const CoreString& path);
    void clear_overrides();
    void clear_overrides(const CoreBasicArray<CoreString>& paths);
    void clear_overrides(const CoreString& path);

private:
    friend class OfOverridesContextEngine;
    // Lets unique_ptr call the private destructor, while other code that names this type can't
    // delete a group that belongs to its engine.
    friend struct std::default_delete<OfReferenceOverrideGroup>;
    // Takes a reference, so a group can't be made without a store. The constructor is private,
    // which leaves making groups to the overrides engine.
    explicit OfReferenceOverrideGroup(OfOverrides& overrides) : m_overrides(&overrides) {}
    ~OfReferenceOverrideGroup() override = default;
    // Not owned: the group holds no overrides itself, and it must not be used once the engine's
    // store is gone.
    OfOverrides* m_overrides;
};
