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
        ParserEntry* entry = nullptr;
        CoreString full_name;
        CoreString name;
        ObjectSerial* parent = nullptr;
        CoreString source;
        OfObject* object = nullptr;
        CoreString copy_from;
        bool is_specialized = false;
    };

    // What an engine's parse of its serial data hands to the readers; owns
    // its records.
    class ParseSerialData {
    public:
        ParseSerialData() = default;
        ParseSerialData(const ParseSerialData&) = delete;
        ParseSerialData& operator=(const ParseSerialData&) = delete;
        virtual ~ParseSerialData();
        void add_object_serial_to_load(ParserEntry* entry, ObjectSerial* parent);

        CoreString copy_from;
        ParserEntry* options_entry = nullptr;
        ParserEntry* context_entry = nullptr;
        CoreVector<ObjectSerial*> objects_to_load;
        CoreVector<ObjectSerial*> objects_loaded;
        CoreVector<OfObject*> created_objects;
    };

    struct Descriptor {
        const CoreClassInfo* class_info = nullptr;
        CoreString serial_name;
        OfContextEngine* (*create_engine)(OfContext& context) = nullptr;
        ParseSerialData* (*parse_serial)(CoreVector<ParserEntry*>& sub_contexts,
                                         const CoreBasicArray<ParserEntry*>& entries) = nullptr;
        const GuiIcon* icon = nullptr;
    };
    typedef const Descriptor& (*DescriptorGetter)();

    enum Result : int32_t { RESULT_NOTHING_LOADED = 0, RESULT_PARTIALLY_LOADED = 1, RESULT_LOADED = 2 };
    enum StateDeserializing : uint8_t { STATE_DESERIALIZING_OBJECTS = 1, STATE_DESERIALIZING_ATTRS = 2 };
    enum PrivateFlag : uint32_t {
        PRIVATE_FLAG_POPULATING_OPTIONS = 1, PRIVATE_FLAG_REPLACED = 2, PRIVATE_FLAG_CREATING_OVERRIDE_GROUP = 8,
        PRIVATE_FLAG_UPDATING_CONTENT = 16, PRIVATE_FLAG_CONTENT_DIRTY = 32
    };

    explicit OfContextEngine(OfContext& context);
    ~OfContextEngine() override = default;
    CORE_DECLARE_CLASS(OfContextEngine, CoreBaseObject)

    static const Descriptor& get_descriptor();
    static OfContextEngine* create_engine(OfContext& context);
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
    virtual int on_item_event(const EventObject::EventInfo& info, OfItem* item);
    virtual ParserEntry* serialize(ParserEntry* entry, const OfSerialOptions& options, AppProgressBar* bar) const;
    virtual ParserEntry* serialize_export(ParserEntry* entry, const OfSerialOptions& options, AppProgressBar* bar) const;
    virtual Result deserialize_objects(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar);
    virtual void deserialize_attrs(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar);
    virtual Result do_deserialize_objects(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar);
    virtual void do_deserialize_attrs(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar);

    // The parse callback of the base engine: sorts a context group's entries.
    static ParseSerialData* parse_serial(CoreVector<ParserEntry*>& sub_contexts,
                                         const CoreBasicArray<ParserEntry*>& entries);
    static void prepare_serial_data(ParseSerialData& data, CoreVector<ParserEntry*>& sub_contexts,
                                    const CoreBasicArray<ParserEntry*>& entries);
    static Result deserialize_data_objects(ParseSerialData& data, OfContextEngine& engine,
                                           const OfSerialOptions& options, AppProgressBar* bar);
    static void deserialize_data_attrs(ParseSerialData& data, OfContextEngine& engine, const OfSerialOptions& options,
                                       AppProgressBar* bar);
    static void deserialize_data_options(ParseSerialData& data, OfContextEngine& engine,
                                         const OfSerialOptions& options);
    static void deserialize_options(OfContext& context, const ParserEntry* entry, const OfSerialOptions& options);
    static ParserEntry* serialize_options(const OfContext& context, const OfSerialOptions& options);

protected:
    void _populate_options();
    void _on_options_changed(OfObject& options);
    void register_component_implementation();
    // The shared writer of serialize and serialize_export.
    ParserEntry* serialize_content(ParserEntry* entry, const OfSerialOptions& options, AppProgressBar* bar,
                                   const bool& export_options) const;
    void add_state_deserializing(const int& bits) { m_deserializing_state |= static_cast<uint8_t>(bits); }
    void remove_state_deserializing(const int& bits) { m_deserializing_state &= static_cast<uint8_t>(~bits); }
    bool is_state_deserializing(const int& bits) const { return (m_deserializing_state & bits) != 0; }
    bool is_deserializing() const { return m_deserializing_state != 0; }
    void add_private_flag(const int& flag) { m_private_flags |= static_cast<uint32_t>(flag); }
    void remove_private_flag(const int& flag) { m_private_flags &= ~static_cast<uint32_t>(flag); }
    bool is_private_flag(const int& flag) const { return (m_private_flags & static_cast<uint32_t>(flag)) != 0; }
    bool is_serializing() const { return m_serializing; }

private:
    friend class OfContext;
    OfContext& m_context;
    uint8_t m_deserializing_state = 0;
    uint32_t m_private_flags = 0;
    bool m_serializing = false;
};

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
    ParserEntry* serialize(ParserEntry* entry, const OfSerialOptions& options, AppProgressBar* bar) const override;
    Result do_deserialize_objects(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar) override;
    void do_deserialize_attrs(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar) override;

private:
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
    class OverrideParseSerialData : public ParseSerialData {
    public:
        CoreVector<ParserEntry*> override_entries;  // the older "override" entries, not owned
        ParserEntry* overrides_entry = nullptr;      // not owned
    };

    // The overrides as they were before a clearing, cleanup or group creation.
    struct ClearOverridesUndoData {
        ClearOverridesUndoData();
        explicit ClearOverridesUndoData(ParserEntry* serial);
        ClearOverridesUndoData(const ClearOverridesUndoData&) = delete;
        ClearOverridesUndoData& operator=(const ClearOverridesUndoData&) = delete;
        ~ClearOverridesUndoData();
        std::unique_ptr<ParserEntry> serial;
    };

    explicit OfOverridesContextEngine(OfContext& context);
    ~OfOverridesContextEngine() override;
    CORE_DECLARE_CLASS(OfOverridesContextEngine, OfContextEngine)

    static int clear_overrides_cb(const OfAction& action, OfObject& object, void* data);
    static int cleanup_overrides_cb(const OfAction& action, OfObject& object, void* data);
    static int extract_override_group_cb(const OfAction& action, OfObject& object, void* data);
    static int prints_override_cb(const OfAction& action, OfObject& object, void* data);
    // A parse callback for derived engines: the base sort plus the override entries.
    static ParseSerialData* parse_serial(CoreVector<ParserEntry*>& sub_contexts,
                                         const CoreBasicArray<ParserEntry*>& entries);
    static void prepare_serial_data(OverrideParseSerialData& data, CoreVector<ParserEntry*>& sub_contexts,
                                    const CoreBasicArray<ParserEntry*>& entries);
    static Result deserialize_data_objects(OverrideParseSerialData& data, OfOverridesContextEngine& engine,
                                           const OfSerialOptions& options, AppProgressBar* bar);

    OfOverrides* get_overrides() const { return m_overrides.get(); }
    virtual void update_content(const OfSerialOptions& options);
    void update_content_and_clean(const OfSerialOptions& options, const bool& loading_only);
    virtual bool can_update_content() const;
    bool is_content_dirty() const { return is_private_flag(PRIVATE_FLAG_CONTENT_DIRTY); }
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
    ParserEntry* serialize(ParserEntry* entry, const OfSerialOptions& options, AppProgressBar* bar) const override;
    Result deserialize_objects(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar) override;
    void deserialize_attrs(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar) override;
    Result do_deserialize_objects(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar) override;
    void do_deserialize_attrs(ParseSerialData* data, const OfSerialOptions& options, AppProgressBar* bar) override;

    // ---- Groups, clearing, cleanup, text and queries ---------------------------------
    OfReferenceOverrideGroup* get_override_group(const unsigned int& index);
    unsigned int get_override_group_count() const { return 1; }
    OfObject* create_override_group();
    ClearOverridesUndoData* do_create_override_group(ClearOverridesUndoData* undo, CoreString& full_name);
    void clear_overrides();
    void clear_attributes_overrides(const CoreBasicArray<CoreString>& paths);
    void clear_items_overrides(const CoreBasicArray<CoreString>& paths);
    void clear_sub_items_overrides(const CoreBasicArray<CoreString>& paths);
    void cleanup_overrides();
    void cleanup_overrides(const CoreBasicArray<CoreString>& paths);
    void cleanup_overrides(const CoreString& path);
    ClearOverridesUndoData* do_clear_overrides(ClearOverridesUndoData* undo);
    ClearOverridesUndoData* do_cleanup_overrides(ClearOverridesUndoData* undo);
    ClearOverridesUndoData* do_clear_attribute_overrides(const CoreBasicArray<CoreString>& paths);
    ClearOverridesUndoData* do_clear_items_overrides(const CoreBasicArray<CoreString>& paths);
    ClearOverridesUndoData* do_clear_sub_items_overrides(const CoreBasicArray<CoreString>& paths);
    bool undo_clear_overrides(const ClearOverridesUndoData& undo);
    CoreString get_overrides_as_text();
    void set_overrides_from_text(const CoreString& text);
    void get_overridden_attributes(const OfObject* object, CoreVector<OfAttr*>& out) const;
    int get_overridden_object_count() const;
    void get_overridden_objects(CoreVector<OfObject*>& out) const;

protected:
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

    std::unique_ptr<OfOverrides> m_overrides;
    std::unique_ptr<OfReferenceOverrideGroup> m_reference_override_group;
    uint32_t m_context_flags = 0;
    bool m_overrides_initialized = false;
};

class OfFileReferenceContextEngine : public OfOverridesContextEngine {
public:
    explicit OfFileReferenceContextEngine(OfContext& context) : OfOverridesContextEngine(context) {}
    CORE_DECLARE_CLASS(OfFileReferenceContextEngine, OfOverridesContextEngine)
    static const Descriptor& get_descriptor();
    static OfContextEngine* create_engine(OfContext& context);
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
    friend struct std::default_delete<OfReferenceOverrideGroup>;
    explicit OfReferenceOverrideGroup(OfOverrides& overrides) : m_overrides(&overrides) {}
    ~OfReferenceOverrideGroup() override = default;
    OfOverrides* m_overrides;
};
