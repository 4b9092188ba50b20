#pragma once
// Context engines: every context owns one; the engine decides which option
// attributes the context carries and how its content is loaded and saved.

#include <cstdint>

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
    // What an engine's parse of its serial data hands to the readers.
    class ParseSerialData {
    public:
        virtual ~ParseSerialData() = default;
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

    explicit OfContextEngine(OfContext& context) : m_context(context) {}
    ~OfContextEngine() override = default;
    CORE_DECLARE_CLASS(OfContextEngine, CoreBaseObject)

    OfContext& get_context() const { return m_context; }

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

protected:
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

class OfUnknownContextEngine : public OfContextEngine {
public:
    explicit OfUnknownContextEngine(OfContext& context) : OfContextEngine(context) {}
    CORE_DECLARE_CLASS(OfUnknownContextEngine, OfContextEngine)
    static const Descriptor& get_descriptor();
    static OfContextEngine* create_engine(OfContext& context);
};

class OfOverridesContextEngine : public OfContextEngine {
public:
    explicit OfOverridesContextEngine(OfContext& context) : OfContextEngine(context) {}
    CORE_DECLARE_CLASS(OfOverridesContextEngine, OfContextEngine)
    OfOverrides* get_overrides() const;
    bool is_top_level_reference() const;
};

class OfFileReferenceContextEngine : public OfOverridesContextEngine {
public:
    explicit OfFileReferenceContextEngine(OfContext& context) : OfOverridesContextEngine(context) {}
    CORE_DECLARE_CLASS(OfFileReferenceContextEngine, OfOverridesContextEngine)
    static const Descriptor& get_descriptor();
    static OfContextEngine* create_engine(OfContext& context);
};

// The group of overrides that a reference context shares with its copies.
class OfReferenceOverrideGroup : public CoreBaseObject {
public:
    CORE_DECLARE_CLASS(OfReferenceOverrideGroup, CoreBaseObject)
};
