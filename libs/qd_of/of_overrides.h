/*
 * Keeps edits as stacks of records: an object key leads to an ObjectOverrides, which holds one
 * stack for the object itself and one AttributeOverrides, with its own stack, per overridden
 * attribute. A stack record carries its OverrideSource and a mask of reason bits, so edits from
 * several nested contexts or groups can sit on one item and be searched, counted or removed by
 * source. OfOverrides fills these stacks by adding or deserializing, and its apply functions bring
 * them onto live objects. The initial state kept beside a stack is what restoring goes back to, so
 * it has to be taken before an override touches the item. Nested stores hold the same tree through
 * a shared pointer, so a change made through one is seen by the others.
 */
#pragma once
// The override store of an override context: the edits made on referenced
// content, kept per object key in a tree shared by every override context
// below one top override context, saved with the referencing project and
// applied again whenever the referenced content is rebuilt.
//
// Records own their serial entries through std::unique_ptr and are
// move-only: a copy never takes ownership away from its source (use clone).

#include <cstdint>
#include <memory>

#include "qd_base/core_basic_array.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_set.h"
#include "qd_base/core_shared_pointer.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"

class OfAttr;
class OfAttrState;
class OfContext;
class OfObject;
class OfObjectFactory;
class OfOverrides;
class OfOverridesContextEngine;
struct OfSerialOptions;
// Only declared here, yet owned through std::unique_ptr further down. Destroying such a pointer
// needs the complete type, which is why the owning records declare their constructors, moves and
// destructors without an inline body; defaulting them inside the class would stop files that
// include only this header from compiling.
class ParserEntry;
class ParserGroup;

// Named ahead of its definition because the OverrideGroupInfos alias uses it as a template
// argument.
class ObjectOverrides;
class AttributeOverrides;

// An attribute that a record names without owning it. Attribute records are
// reused: the link remembers which life of the record it meant and reads null
// once that attribute is gone, even when another one took its place.
class OverrideAttrLink {
public:
    OverrideAttrLink() = default;
    // Not explicit, so a plain OfAttr* converts to a link wherever one is expected. The member
    // initializers run first, then the pointer assignment does the work, so both ways of setting a
    // link share one piece of code.
    OverrideAttrLink(OfAttr* attr) { *this = attr; }
    OverrideAttrLink& operator=(OfAttr* attr);
    // The answer can change between two calls, because the attribute may go in the meantime. Fetch
    // the pointer, test it and use it at once instead of keeping it across anything that can
    // rebuild content.
    OfAttr* get() const;
    operator OfAttr*() const { return get(); }
    // Gives back whatever get() returns, null included, so the link must be tested before a member
    // is reached through it.
    OfAttr* operator->() const { return get(); }
    // Compares the stored numbers, not the attributes they lead to. Handle 5 in generation 1
    // differs from handle 5 in generation 2, and a link whose attribute is gone still differs from
    // a default link, although both read as null.
    bool operator==(const OverrideAttrLink& other) const
    {
        return m_handle == other.m_handle && m_generation == other.m_generation;
    }

private:
    // The largest 32-bit value marks a link that was never set, which leaves 0 usable as an
    // ordinary handle.
    uint32_t m_handle = 0xFFFFFFFFu;
    uint32_t m_generation = 0;
};

// Object key to the shared record of that object.
using OverrideGroupInfos = CoreHashTable<CoreString, CoreSharedPointer<ObjectOverrides>>;

// Where an override was made: the override context (relative to the top
// override context, "" for the top one) and the override group, or NO_GROUP.
class OverrideSource {
public:
    // The largest 32-bit value, so that 0 remains a valid index for the first group.
    static constexpr uint32_t NO_GROUP = 0xFFFFFFFFu;

    // A default source has an empty path and NO_GROUP, so it reads as an edit made directly in the
    // top override context.
    OverrideSource() = default;
    OverrideSource(const OverrideSource&) = default;
    OverrideSource& operator=(const OverrideSource&) = default;
    OverrideSource(const OfContext& top_context, const OfContext& source_context, const uint32_t& group_index);

    // Looks at the path alone and says nothing about groups. A source with an empty path and group
    // index 3 is top level and from a group at once, so code that wants direct edits of the top
    // context has to test both conditions.
    bool is_top_level_override() const { return m_context_path.is_empty(); }
    bool is_from_override_group() const { return m_group_index != NO_GROUP; }

    CoreString m_context_path;
    uint32_t m_group_index = NO_GROUP;
};

// Common part of a stack record: its source and reason bits.
class BaseOverrideInfos {
public:
    BaseOverrideInfos() = default;
    BaseOverrideInfos(const OverrideSource& source, const uint32_t& reasons) : m_source(source), m_reasons(reasons) {}
    // Spelled out because the virtual destructor below would otherwise keep the compiler from
    // generating a move, and with copying deleted the record could not be moved at all. The
    // defaulted move copies m_reasons, so in the base part a moved-from record still shows its old
    // bits.
    BaseOverrideInfos(BaseOverrideInfos&&) = default;
    BaseOverrideInfos& operator=(BaseOverrideInfos&&) = default;
    BaseOverrideInfos(const BaseOverrideInfos&) = delete;
    BaseOverrideInfos& operator=(const BaseOverrideInfos&) = delete;
    virtual ~BaseOverrideInfos() = default;
    // The base owns no entries and has nothing to let go; derived records override this for the
    // entries they hold.
    virtual void release() {}

    bool is_top_level_override() const { return m_source.is_top_level_override(); }
    bool is_from_override_group() const { return m_source.is_from_override_group(); }

    OverrideSource m_source;
    // What a bit means depends on the derived class. 0x04 is REASON_LOCALIZED in an attribute
    // record but REASON_DISABLED in an object record, so masks of the two must not be mixed or
    // compared.
    uint32_t m_reasons = 0;
};

// One override of one attribute from one source.
class AttributeOverrideInfos : public BaseOverrideInfos {
public:
    // Single bits that are combined in one mask: 0x84 holds REASON_LOCALIZED (0x04) and
    // REASON_VALUE_CHANGED (0x80). They come in opposite pairs, and the type itself does not stop
    // both halves of a pair from being set.
    enum Reason : uint32_t {
        REASON_LOADED_UNLOCALIZED = 0x01, REASON_LOADED_LOCALIZED = 0x02, REASON_LOCALIZED = 0x04,
        REASON_UNLOCALIZED = 0x08, REASON_LOADED_VALUE_CHANGED = 0x10, REASON_LOADED_VALUE_UNCHANGED = 0x20,
        REASON_VALUE_UNCHANGED = 0x40, REASON_VALUE_CHANGED = 0x80
    };

    AttributeOverrideInfos();
    AttributeOverrideInfos(const OverrideSource& source, const uint32_t& reasons);
    // Copying is deleted in the base, so a stack that has to shift its records can only move them.
    // The entry pointer goes along, and the source is left without the entry.
    AttributeOverrideInfos(AttributeOverrideInfos&& other) noexcept;
    AttributeOverrideInfos& operator=(AttributeOverrideInfos&& other) noexcept;
    ~AttributeOverrideInfos() override;

    void release() override;
    // Has no effect on an attribute record. It is neither virtual nor part of the base, so the
    // static type of the record decides which set_stored() runs; a call through BaseOverrideInfos
    // does not compile.
    void set_stored() {}
    // An independent copy into target (its own entry released first).
    void clone(AttributeOverrideInfos& target) const;
    // Folds a newer override of the same source into this one; incoming is released.
    void merge(AttributeOverrideInfos& incoming);
    // Works from the mask alone, so no record is needed. The mask must hold bits of this class's
    // Reason; object reason bits would be named as something else.
    static CoreString get_attribute_reason(const uint32_t& reasons);

    std::unique_ptr<ParserEntry> m_entry;
};

// The overrides of an object itself from one source.
class ObjectOverrideInfos : public BaseOverrideInfos {
public:
    // Uses the same numeric values as the attribute reasons with other meanings. 0x21 here is
    // locked plus comment changed, while in an attribute record the same mask reads as loaded
    // unlocalized plus loaded value unchanged.
    enum Reason : uint32_t {
        REASON_LOCKED = 0x01, REASON_UNLOCKED = 0x02, REASON_DISABLED = 0x04, REASON_ENABLED = 0x08,
        REASON_COMMENT_PRECHANGED = 0x10, REASON_COMMENT_CHANGED = 0x20, REASON_COLORTAG_PRECHANGED = 0x40,
        REASON_COLORTAG_CHANGED = 0x80
    };

    // A custom attribute created, changed or removed. The entry is owned by the
    // record that holds this (shared between copies of initial states).
    struct CustomAttrInfos {
        CustomAttrInfos();
        CustomAttrInfos(CustomAttrInfos&& other) noexcept;
        CustomAttrInfos& operator=(CustomAttrInfos&& other) noexcept;
        CustomAttrInfos(const CustomAttrInfos&) = delete;
        CustomAttrInfos& operator=(const CustomAttrInfos&) = delete;
        ~CustomAttrInfos();
        // A deep copy (own entry), without the live attribute.
        CustomAttrInfos clone() const;

        // Identifies the attribute even when m_entry is null, since a removal has no definition
        // from which a name could be read.
        CoreString m_name;
        CoreString m_group;
        std::unique_ptr<ParserEntry> m_entry;  // null for a removal
        bool m_removed = false;
        // A link instead of a pointer, because the record can outlive the live attribute it
        // describes.
        OverrideAttrLink m_attr;
    };

    // Repeats the fields of CustomAttrInfos and adds the CAM rules and flags. The two structs are
    // not related by inheritance, so a change to the common fields, the moves or clone() has to be
    // made in both.
    struct CamAttrInfos {
        CamAttrInfos();
        CamAttrInfos(CamAttrInfos&& other) noexcept;
        CamAttrInfos& operator=(CamAttrInfos&& other) noexcept;
        CamAttrInfos(const CamAttrInfos&) = delete;
        CamAttrInfos& operator=(const CamAttrInfos&) = delete;
        ~CamAttrInfos();
        // The only way to duplicate the struct: the copy operations are deleted because m_entry
        // has a single owner, so a second record needs an entry of its own.
        CamAttrInfos clone() const;

        CoreString m_name;
        CoreString m_group;
        std::unique_ptr<ParserEntry> m_entry;  // null for a removal
        bool m_removed = false;
        OverrideAttrLink m_attr;
        // This field and the three after it match the extra arguments of _make_cam_entry(). They
        // are kept beside the attribute definition because the saved "CAM" entry wraps that
        // definition and carries the rules outside it.
        CoreString m_rule;
        CoreString m_exclusion_rule;
        bool m_disabled = false;
        bool m_builtin = false;
    };

    ObjectOverrideInfos();
    ObjectOverrideInfos(const OverrideSource& source, const uint32_t& reasons);
    ObjectOverrideInfos(ObjectOverrideInfos&& other) noexcept;
    ObjectOverrideInfos& operator=(ObjectOverrideInfos&& other) noexcept;
    ~ObjectOverrideInfos() override;

    void release() override;
    // Not virtual, and hidden from BaseOverrideInfos, so it has to be called on the object
    // record's own type.
    void set_stored();
    // Takes incoming by non-const reference because its entries and custom attribute lists are
    // move-only. Treat incoming as used up afterwards. Both records should stem from the same
    // source, since the result has room for only one m_source.
    void merge(ObjectOverrideInfos& incoming);
    static CoreString get_object_reason(const uint32_t& reasons);

    // Comment and colour tag carry text, so they need entries, each with a partner for the
    // previous value. Locking and disabling have no entry here: their state lives in the reason
    // bits alone, and losing those bits loses the edit.
    std::unique_ptr<ParserEntry> m_comment_entry;
    std::unique_ptr<ParserEntry> m_previous_comment_entry;
    std::unique_ptr<ParserEntry> m_colortag_entry;
    std::unique_ptr<ParserEntry> m_previous_colortag_entry;
    // One record stands for one source, so the custom attributes which that source created,
    // changed or removed are gathered here, told apart by m_name and m_removed.
    CoreVector<CustomAttrInfos> m_custom_attributes;
    CoreVector<CamAttrInfos> m_cams;
};

// A link from an overridden reference attribute to an object it refers to.
struct ReferenceLink {
    // A bare pointer that, unlike m_attr, cannot tell that its target is gone. The link therefore
    // has to be dropped when the object is deleted, which the store learns through
    // on_referenced_object_delete().
    OfObject* m_object = nullptr;
    OverrideAttrLink m_attr;
    uint32_t m_reasons = 0;
    // The reasons count as well: the same object and attribute with masks 0x04 and 0x80 make two
    // different links, so a search for an existing link needs the exact mask.
    bool operator==(const ReferenceLink& other) const
    {
        return m_object == other.m_object && m_attr == other.m_attr && m_reasons == other.m_reasons;
    }
};

// All overrides of one attribute of one object.
class AttributeOverrides {
public:
    AttributeOverrides();
    AttributeOverrides(AttributeOverrides&& other) noexcept;
    AttributeOverrides& operator=(AttributeOverrides&& other) noexcept;
    // Two owners of one initial state or one entry are impossible. The address matters too, since
    // the stores list these records by pointer and a copy would be unknown to them.
    AttributeOverrides(const AttributeOverrides&) = delete;
    AttributeOverrides& operator=(const AttributeOverrides&) = delete;
    ~AttributeOverrides();

    // Has to run before an override value reaches attr. What attr holds at this moment is what
    // restore_initial_state() can give back later, so a backup taken too late would turn the
    // override into the initial value.
    void backup_initial_state(OfAttr* attr);
    void restore_initial_state(OfAttr* attr);
    void release_initial_state();
    // The pointer itself is the flag, so releasing the state also makes this false and lets a
    // later pass take a new backup.
    bool initial_state_exists() const { return m_initial_state != nullptr; }
    void set_attr(OfAttr* attr);
    // The record has no pointer to the live attribute, only m_object_path, m_name and m_factory to
    // find it by. That lets it survive a rebuild of the content, but the result must be checked,
    // as nothing may exist under that path at the moment.
    OfAttr* get_attr() const;
    bool has_top_level_override() const;
    bool is_dirty() const { return m_dirty; }
    void set_dirty() { m_dirty = true; }
    void reset_dirty() { m_dirty = false; }
    bool is_partially_applied() const { return m_partially_applied; }
    void set_partially_applied(const unsigned& kind);
    void store();
    void release();
    // search_mode is a mask of OfOverrides::SearchMode bits. Read index only when the result is
    // true.
    bool find_stack_index(const CoreString& path, const uint32_t& search_mode, uint32_t& index) const;
    // One pair of bounds can describe only a single run of records. The stack must therefore keep
    // the records that a search matches next to each other, and a new record has to be put in its
    // proper place, not simply at the end.
    bool find_stack_range(const CoreString& path, const uint32_t& search_mode, uint32_t& first,
                          uint32_t& last) const;

    CoreVector<AttributeOverrideInfos> m_stack;
    CoreString m_name;
    // Null means that no backup exists, which is different from a backup of an empty value.
    std::unique_ptr<OfAttrState> m_initial_state;
    // An OfOverrides::Kind value. The starting 0 is neither KIND_PROJECT nor KIND_OBJECT, so a
    // record whose kind was not set yet matches no kind mask.
    uint32_t m_override_kind = 0;
    bool m_partially_applied = false;
    // Starts true so that a new record counts as work for the next apply pass.
    bool m_dirty = true;
    CoreString m_object_path;
    OfObjectFactory* m_factory = nullptr;  // not owned
    CoreVector<ReferenceLink> m_reference_links;

private:
    // Gives the store access to m_registrations, which has to change in step with the store's
    // m_referenced_objects table. Other code should go through register_referenced_object().
    friend class OfOverrides;
    // The stores whose referenced-object table lists this record; each is
    // told when the record goes.
    CoreVector<OfOverrides*> m_registrations;
};

// All overrides of one object, shared between the tree and the group tables.
class ObjectOverrides {
public:
    using CustomAttrInfos = ObjectOverrideInfos::CustomAttrInfos;
    using CamAttrInfos = ObjectOverrideInfos::CamAttrInfos;

    ObjectOverrides();
    // The records are shared through CoreSharedPointer, so the tree and a group table can point to
    // the same object; a copy would split them and later edits would reach only one.
    ObjectOverrides(const ObjectOverrides&) = delete;
    ObjectOverrides& operator=(const ObjectOverrides&) = delete;
    virtual ~ObjectOverrides();

    // The counterpart for the object's own state, with the same order as for attributes: back up
    // first, then apply, so that restore_initial_state() does not bring back an overridden state.
    void backup_initial_state(OfObject* object, const unsigned& reasons);
    void restore_initial_state(OfObject* object);
    void release_initial_state();
    bool initial_state_exists() const { return m_initial_state_exists; }
    void update_initial_state(CustomAttrInfos& record);
    void update_cam_initial_state(CamAttrInfos& record);
    // The object's own stack and the stacks of its attributes are asked about separately, because
    // a removal can empty one side and leave top-level edits on the other.
    bool has_top_level_object_override() const;
    bool has_top_level_attribute_override() const;
    bool has_top_level_override() const;
    bool is_dirty() const { return m_dirty; }
    // Marks this record only. The attribute records below have their own flags, which neither this
    // nor reset_dirty() touches, so code that wants the whole object applied again has to mark
    // them as well.
    void set_dirty() { m_dirty = true; }
    void reset_dirty() { m_dirty = false; }
    bool is_partially_applied() const { return m_partially_applied; }
    void set_partially_applied() { m_partially_applied = true; }
    void store();
    void release();
    void release_attribute_overrides();
    void release_object_overrides();
    bool find_stack_index(const CoreString& path, const uint32_t& search_mode, uint32_t& index) const;
    bool find_stack_range(const CoreString& path, const uint32_t& search_mode, uint32_t& first,
                          uint32_t& last) const;
    // The first attribute record of that name, or null.
    AttributeOverrides* find_attribute_overrides(const CoreString& name) const;

    // Held through pointers so that a record keeps its address while the vector grows or shrinks.
    // The stores' m_referenced_objects tables hold these addresses and would dangle if the records
    // lay directly in the vector.
    CoreVector<std::unique_ptr<AttributeOverrides>> m_attribute_overrides;
    CoreVector<ObjectOverrideInfos> m_stack;
    CoreString m_initial_comment;
    CoreString m_initial_colortag;
    bool m_initial_user_locked = false;
    bool m_initial_disabled = false;
    // Needed as a separate flag because the values above cannot show it: an empty comment and an
    // unlocked, enabled object are a perfectly good initial state. Read m_initial_* only when this
    // is true.
    bool m_initial_state_exists = false;
    // Names are enough here: an attribute that an override created had no earlier definition, so
    // undoing it means deleting it. Attributes that existed before need their full definition,
    // which m_initial_custom_attributes keeps.
    CoreVector<CoreString> m_created_custom_attributes;
    CoreVector<CustomAttrInfos> m_initial_custom_attributes;
    // The same split for CAMs: names of those to delete, full records in m_initial_cams of those
    // to put back.
    CoreVector<CoreString> m_created_cams;
    CoreVector<CamAttrInfos> m_initial_cams;
    bool m_partially_applied = false;
    bool m_dirty = true;
};

// The working record of one removal or re-application pass.
class RemoveOverridesProcess {
public:
    RemoveOverridesProcess(OfObjectFactory* factory, OfContext* context) : m_factory(factory), m_context(context) {}
    virtual ~RemoveOverridesProcess() = default;
    // Detaches the collected keys, then clears the collected marks.
    void run(OfOverrides& overrides);

    // The factory and the context are borrowed for the duration of the pass and not owned.
    OfObjectFactory* m_factory;
    OfContext* m_context;
    // Collected first and detached by run(), so the table is not changed while it is still being
    // walked. Being a set, it takes a key found through several attributes just once.
    CoreSet<CoreString> m_keys_to_detach;
    // Plain pointers to live attributes, good only as long as no content is rebuilt between
    // collecting them and run(). A process is meant for one pass and should not be kept for a
    // second.
    CoreVector<OfAttr*> m_attrs_to_clear;
    CoreSet<OfObject*> m_objects_to_clear;
};

// Adds nothing to the base but a type of its own, so that a revert can be told from a removal by
// type; the constructor is inherited.
class RevertOverridesProcess : public RemoveOverridesProcess {
public:
    using RemoveOverridesProcess::RemoveOverridesProcess;
};

// The store of one engine. Its stacks may be shared with the stores of other contexts, while its
// group tables, switches and registrations belong to it alone.
class OfOverrides : public EventObject {
    friend class ObjectOverrides;
    // Lets an attribute record reach unregister_referenced_record() when it goes, so that no store
    // keeps the address of a deleted record.
    friend class AttributeOverrides;
public:
    // Selector of the counting, printing and removal operations.
    enum OverrideState : uint32_t { OVERRIDE_STATE_ALL = 0, OVERRIDE_STATE_APPLIED = 1, OVERRIDE_STATE_STORED = 2 };
    // Bits of the search mode of the stack searches and removals.
    enum SearchMode : uint32_t { SEARCH_EQUAL = 1, SEARCH_BELOW = 2, SEARCH_GROUPS = 4 };
    // Override kinds: what decides a context's content, and everything else.
    enum Kind : uint32_t { KIND_PROJECT = 1, KIND_OBJECT = 2 };

    explicit OfOverrides(OfOverridesContextEngine& engine);
    OfOverrides(const OfOverrides&) = delete;
    OfOverrides& operator=(const OfOverrides&) = delete;
    ~OfOverrides() override;
    CORE_DECLARE_CLASS(OfOverrides, EventObject)
    unsigned long long get_memory_size() const override;

    OfOverridesContextEngine& get_engine() const { return m_engine; }
    // Hands out shared ownership: the tree lives as long as someone holds the pointer. Ask again
    // instead of keeping it, because a store can be given another tree when the nesting of
    // contexts changes.
    CoreSharedPointer<OverrideGroupInfos> get_override_tree() const { return m_override_tree; }
    uint32_t get_override_group_table_count() const { return m_override_groups.get_count(); }
    // Valid indices run from 0 to get_override_group_table_count() - 1, so with two groups they
    // are 0 and 1. The table stays owned by the store, and setting the groups again can make the
    // pointer invalid.
    const OverrideGroupInfos* get_override_group_table(const uint32_t& index) const;

    // ---- Switches (read and written on the top override engine's store) ----
    bool is_listening_events() const;
    // Since the flag lives on the top store, switching it off from a nested context silences the
    // other contexts below the same top engine too. Switch it back on every way out.
    bool set_listening_events(bool value);
    bool is_update_content_allowed() const;
    bool set_allowed_update_content(bool value);
    // Unlike the switches above, this flag and is_applying() read this store's own fields, without
    // going up to the top store. A nested store can therefore answer differently from its top one.
    bool is_top_level_reference() const { return m_top_level_reference; }
    void set_top_level_reference(const bool& value) { m_top_level_reference = value; }
    bool is_applying() const { return m_applying; }

    // is_object tells objects from contexts, which have separate tables, so one path can be mapped
    // in both. The mappings stay until clear_paste_item_mapping(), and ones left over could rename
    // items of a later paste.
    void add_paste_item_mapping(const CoreString& path, const CoreString& new_name, const bool& is_object);
    void clear_paste_item_mapping();
    // Keeps two sides in step: the object's list in m_referenced_objects and the record's own list
    // of stores. Both are needed, the first to go from an object to its records, the second to
    // clean up when the record goes.
    void register_referenced_object(OfObject* object, AttributeOverrides* attribute_overrides);
    // The attribute records that point to an object (null when none).
    const CoreVector<AttributeOverrides*>* get_referenced_object_records(OfObject* object) const;

    void init(const ParserEntry* entry);

    // ---- Serial form ----
    ParserEntry* serialize(const OfSerialOptions& options) const;
    ParserEntry* serialize(const OfSerialOptions& options, const CoreBasicArray<CoreString>& paths,
                           const bool& below_only) const;
    ParserEntry* get_settings(OfContext* context) const;
    void deserialize(const ParserEntry& entry, const OfSerialOptions& options);

    // ---- Printing ----
    void print(CoreString title, bool details) const;
    void print_serial(CoreString title) const;

    // ---- Making local, loading from settings ----
    void make_local();
    void load_from_settings(const ParserEntry* entry);

    // ---- Adding ----
    void add_attribute_override(const CoreString& key, const CoreString& attr_name, AttributeOverrideInfos& record,
                                OfAttr* attr);

    // ---- Applying, clearing ----
    void clear();
    void clear_and_apply(const ParserEntry* entry, const OfSerialOptions& options);
    // removal chooses between the records of a created attribute and those of a removed one, which
    // CustomAttrInfos tells apart by m_removed. Without it, a removal would pass for a creation of
    // the same name.
    bool has_attr_creation_override(const CoreString& object_path, const CoreString& attr_name,
                                    const CoreString& source_path, const uint32_t& group_index,
                                    const uint32_t& search_mode, const bool& removal) const;
    bool has_cam_creation_override(const CoreString& object_path, const CoreString& attr_name,
                                   const CoreString& source_path, const uint32_t& group_index,
                                   const uint32_t& search_mode, const bool& removal) const;

    // ---- Groups and the shared tree ----
    void set_override_groups(const CoreBasicArray<CoreString>& texts);
    void extract_set(OfObject& group_object);
    void store_overrides();
    void clear_top_context_cache();

    // ---- Removing and reverting ----
    void remove_overrides(const uint32_t& kinds, const CoreString& source_path, const uint32_t& search_mode,
                          const OverrideState& state);
    // exclude turns the selection round: with one path listed, false picks the overrides of that
    // path and true picks those of everything else. An empty list together with exclude thus
    // excludes nothing, so take care when the list was computed.
    void remove_overrides(const uint32_t& kinds, const CoreBasicArray<CoreString>& paths,
                          const CoreString& source_path, const uint32_t& search_mode, const OverrideState& state,
                          const bool& exclude);
    void remove_overrides(const uint32_t& kinds, const CoreString& path, const CoreString& source_path,
                          const uint32_t& search_mode, const OverrideState& state, const bool& exclude);
    // Takes full attribute paths that may belong to different objects; the two overloads below
    // take one object path and bare attribute names.
    void remove_attribute_overrides(const uint32_t& kinds, const CoreBasicArray<CoreString>& attr_paths,
                                    const CoreString& source_path, const uint32_t& search_mode,
                                    const OverrideState& state);
    void remove_attribute_overrides(const uint32_t& kinds, const CoreString& object_path,
                                    const CoreBasicArray<CoreString>& attr_names, const CoreString& source_path,
                                    const uint32_t& search_mode, const OverrideState& state);
    void remove_attribute_overrides(const uint32_t& kinds, const CoreString& object_path,
                                    const CoreString& attr_name, const CoreString& source_path,
                                    const uint32_t& search_mode, const OverrideState& state);
    // Has no source path, search mode or state to narrow it down, in contrast to
    // remove_overrides(). include_groups decides whether edits that come from an override group
    // are taken back as well.
    void revert_overrides(const uint32_t& kinds, const bool& include_groups);
    void revert_overrides(const CoreBasicArray<CoreString>& paths, const uint32_t& kinds, const bool& include_groups,
                          const bool& exclude);
    void revert_attributes_overrides(const CoreBasicArray<CoreString>& attr_paths, const uint32_t& kinds,
                                     const bool& include_groups);
    void revert_attribute_creation_overrides(const CoreString& object_path, const CoreString& name,
                                             const bool& include_groups);
    void revert_cam_creation_overrides(const CoreString& object_path, const CoreString& name,
                                       const bool& include_groups);

    // ---- Events ----
    void on_object_event(const EventObject::EventInfo& event, const OfObject& object);

    // ---- Reasons, counts and lists ----
    uint32_t get_attribute_override_reason(const CoreString& object_path, const CoreString& attr_name,
                                           const CoreString& source_path, const uint32_t& search_mode) const;
    // The _from_key variants expect the key as it stands in the tree, relative to the top override
    // context. The plain variants take an object path, which _from_path_to_key() has to turn into
    // a key first, so the two kinds of text are not interchangeable in a nested context.
    uint32_t get_attribute_override_reason_from_key(const CoreString& key, const CoreString& attr_name,
                                                    const CoreString& source_path,
                                                    const uint32_t& search_mode) const;
    uint32_t get_object_override_reason(const CoreString& object_path, const CoreString& source_path,
                                        const uint32_t& search_mode) const;
    uint32_t get_object_override_reason_from_key(const CoreString& key, const CoreString& source_path,
                                                 const uint32_t& search_mode) const;
    // reasons must use the attribute Reason bits; the object variants below expect the bits of
    // ObjectOverrideInfos, and the shared type uint32_t does not catch a mix-up.
    bool is_attribute_override_reason(const uint32_t& reasons, const CoreString& object_path,
                                      const CoreString& attr_name, const CoreString& source_path,
                                      const uint32_t& search_mode) const;
    bool is_attribute_override_reason_from_key(const uint32_t& reasons, const CoreString& key,
                                               const CoreString& attr_name, const CoreString& source_path,
                                               const uint32_t& search_mode) const;
    bool is_object_override_reason(const uint32_t& reasons, const CoreString& object_path,
                                   const CoreString& source_path, const uint32_t& search_mode) const;
    bool is_object_override_reason_from_key(const uint32_t& reasons, const CoreString& key,
                                            const CoreString& source_path, const uint32_t& search_mode) const;
    uint32_t get_overriden_attribute_count(const CoreString& source_path, const uint32_t& search_mode,
                                           const OverrideState& state) const;
    uint32_t get_overriden_object_count(const CoreString& source_path, const uint32_t& search_mode,
                                        const OverrideState& state) const;
    // Overridden objects plus overridden attributes of one state.
    uint32_t get_override_count(const CoreString& source_path, const uint32_t& search_mode,
                                const OverrideState& state) const;
    // This method and the five after it are the counting methods with the state already chosen,
    // applied or stored.
    uint32_t get_applied_count(const CoreString& source_path, const uint32_t& search_mode) const;
    uint32_t get_applied_object_count(const CoreString& source_path, const uint32_t& search_mode) const;
    uint32_t get_applied_attribute_count(const CoreString& source_path, const uint32_t& search_mode) const;
    uint32_t get_stored_count(const CoreString& source_path, const uint32_t& search_mode) const;
    uint32_t get_stored_object_count(const CoreString& source_path, const uint32_t& search_mode) const;
    uint32_t get_stored_attribute_count(const CoreString& source_path, const uint32_t& search_mode) const;
    // Hands out pointers to live attributes that the caller does not own, so use them before the
    // content is rebuilt.
    void get_overriden_attributes(CoreVector<OfAttr*>& out, const CoreString& source_path,
                                  const uint32_t& search_mode);
    void get_overriden_attributes(const OfObject* object, CoreVector<OfAttr*>& out, const CoreString& source_path,
                                  const uint32_t& search_mode);
    void get_overriden_objects(CoreVector<OfObject*>& out, const CoreString& source_path,
                               const uint32_t& search_mode);
    bool is_overridden_attribute(const OfAttr* attr, const CoreString& source_path, const uint32_t& search_mode);
    bool is_overridden_object(const OfObject* object, const CoreString& source_path, const uint32_t& search_mode);
    // Keys are plain text and do not follow a rename by themselves. Until this has run, lookups
    // with the new path miss the records still filed under the old one.
    void change_override_root_path(CoreString old_root_path, const OfContext& new_root);

    // ---- Nested override contexts (from this store's context) ----
    OfContext* get_top_override_context() const;
    OfOverridesContextEngine* get_top_override_engine() const;
    OfContext* get_parent_override_context() const;
    OfOverridesContextEngine* get_parent_override_engine() const;
    // The store of the top override engine (this one at the top).
    OfOverrides& get_top_overrides() const;
    // The context of the owning engine.
    OfContext& get_context() const;

    static bool is_override_context(const OfContext& context);
    // The static forms start from any given context, while the member forms of the same name start
    // from the context of this store's engine.
    static OfContext* get_top_override_context(const OfContext& context);
    static OfOverridesContextEngine* get_top_override_engine(const OfContext& context);
    static OfContext* get_parent_override_context(const OfContext& context);
    static OfOverridesContextEngine* get_parent_override_engine(const OfContext& context);
    static void get_sub_override_contexts(const OfContext& context, CoreVector<OfContext*>& out);
    static void get_all_sub_override_contexts(const OfContext& context, CoreVector<OfContext*>& out);
    static void get_context_path(const OfContext& top_context, const OfContext& context, CoreString& path);
    static CoreString make_relative_path(const CoreString& path, const OfContext& context);
    // Leaves paths untouched and gives back indices into it: an order of {1, 0} means that
    // paths[1] comes first. The caller can use the same order on other arrays that run parallel to
    // paths.
    static void sort_paths(const CoreBasicArray<CoreString>& paths, CoreVector<uint32_t>& order);

protected:
    friend class OfOverridesContextEngine;
    friend class OfFileReferenceContextEngine;
    friend class RemoveOverridesProcess;
    friend struct OfOverridesTestAccess;

    // ---- Serial form ----
    void _serialize_override(const ObjectOverrides& overrides, const CoreString& key, ParserGroup* group,
                             const OfSerialOptions& options) const;
    static ParserEntry* _serialize_attribute(const OfAttr* attr, const unsigned& reasons,
                                             const OfSerialOptions& options);
    // Builds the entry from a bare flag, since an object record holds locking and disabling only
    // as reason bits and has no entry of its own to write out.
    static ParserEntry* _serialize_lock_override(const bool& locked);
    static ParserEntry* _serialize_disable_override(const bool& disabled);
    static ParserEntry* _serialize_comment_override(const CoreString& comment);
    static ParserEntry* _serialize_colortag_override(const CoreString& colortag);
    // A "CAM" entry around an attribute definition (taken over) with its rules.
    static ParserEntry* _make_cam_entry(ParserEntry* attribute, const CoreString& rule, const CoreString& exclusion,
                                        const bool& disabled, const bool& builtin);
    // group_index says where the records belong: NO_GROUP for the context's own overrides,
    // otherwise the group they were read for. It becomes part of their source, by which they are
    // found and removed later.
    void _deserialize(const unsigned& group_index, const ParserEntry& entry, const OfSerialOptions& options);
    void _deserialize_attribute(OfAttr* attr, ParserEntry* entry, const unsigned& reasons,
                                OfSerialOptions& options) const;

    // ---- Printing ----
    void do_print(const OverrideState& state, bool details) const;
    void do_print_attributes(const OfContext* top_context, const ObjectOverrides& overrides,
                             const OverrideState& state, const OfObject* object, bool details) const;

    // ---- Making local ----
    void _make_local_override_groups(CoreString& prefix);

    // ---- Adding ----
    AttributeOverrideInfos& _add_attribute_override(CoreSharedPointer<ObjectOverrides>& object_overrides,
                                                    const CoreString& key, const CoreString& attr_name,
                                                    AttributeOverrideInfos& record, OfAttr* attr);
    // object_overrides is a reference to the shared pointer so that a record created during the
    // call reaches the caller, who can pass it on for the next override of the same object without
    // another lookup.
    ObjectOverrideInfos& _add_object_override(CoreSharedPointer<ObjectOverrides>& object_overrides,
                                              const CoreString& key, ObjectOverrideInfos& record, OfObject* object);
    CoreSharedPointer<ObjectOverrides> _create_object_overrides(CoreString key, uint32_t group_index);
    // Returns a reference into the object's m_stack. Use it at once: adding another record to the
    // same stack can move the elements and leave the reference dangling.
    ObjectOverrideInfos& _create_object_override_infos(ObjectOverrides& object_overrides,
                                                       ObjectOverrideInfos& incoming);
    // Gives back two things of different lifetime: the returned reference points into a stack and
    // can go stale at the next insertion, while attribute_overrides points to a separately
    // allocated record whose address stays put.
    AttributeOverrideInfos& _create_attribute_override_infos(CoreSharedPointer<ObjectOverrides>& object_overrides,
                                                             const CoreString& key, CoreString attr_name,
                                                             AttributeOverrideInfos& incoming,
                                                             AttributeOverrides*& attribute_overrides, OfAttr* attr);
    void _listen_attribute(OfAttr* attr, const CoreString& key, OfContext* context, OfObject& object);
    void connect_attribute_override_to_all_referenced_object(OfAttr* attr, AttributeOverrides* attribute_overrides);
    // The one place where a path list and its exclude flag meet a key. With exclude set, a key
    // that the paths cover is passed over, and one they do not cover is considered.
    static bool _is_override_to_consider(const CoreString& key, const CoreBasicArray<CoreString>& paths,
                                         const bool& exclude);
    // Drops every mention of a record that is about to be deleted.
    void unregister_referenced_record(AttributeOverrides* attribute_overrides);

    // ---- Applying ----
    void _apply_overrides(const OfSerialOptions& options, const uint32_t& mask);
    void _prepare_options(const OfSerialOptions& in, OfSerialOptions& out) const;
    void _prepare_options_per_context(const OfContext& context, OfSerialOptions& options) const;
    void _prepare_options_for_attributes(const OfContext& context, OfSerialOptions& options) const;
    void _prepare_options_for_object(OfSerialOptions& options) const;
    const OfContext& source_context(const OverrideSource& source) const;
    // Takes this context's own records made directly out of the stacks,
    // leaving the records that still back items up dirty for the next pass.
    void take_out_own_records();
    // Project overrides decide what content a context has, so they have to come before the object
    // overrides. In the other order, an object edit could look for an object that is not there
    // yet, or be lost when the content is rebuilt.
    void _apply_project_overrides(OfSerialOptions& options);
    void _apply_object_overrides(OfSerialOptions& options);
    bool _apply_overrides_on_object(OfObject* object, const bool& is_options, ObjectOverrides& overrides,
                                    OfSerialOptions& options);
    // kind_mask limits the work to attributes of the wanted kind, so project and object passes can
    // go over the same object record without applying each other's attributes.
    bool _apply_overrides_on_attributes(OfObject* object, ObjectOverrides& overrides, const CoreString& key,
                                        const uint32_t& kind_mask, const OverrideSource& source,
                                        const uint32_t& group_index, OfSerialOptions& options, const bool& asleep);
    static void set_overriden_flag(const CoreBasicArray<OfAttr*>& attrs, const bool& value, const bool& objects);
    static void set_overriden_flag(const CoreBasicArray<OfObject*>& objects, const bool& value);
    static void set_overriden_flag(OfAttr* attr, const bool& value, const bool& object);
    static void set_overriden_flag(OfObject* object, const bool& value);
    bool _has_attr_creation_override(const OfContext* top_context, const CoreString& key, const CoreString& attr_name,
                                     const CoreString& source_path, const uint32_t& group_index,
                                     const uint32_t& search_mode, const bool& removal) const;
    bool _has_cam_creation_override(const OfContext* top_context, const CoreString& key, const CoreString& attr_name,
                                    const CoreString& source_path, const uint32_t& group_index,
                                    const uint32_t& search_mode, const bool& removal) const;

    // ---- Groups and the shared tree ----
    void _add_override_group(const CoreString& text);
    // Hands the shared tree on to the contexts nested below. Skipping one would leave it recording
    // into a tree of its own that the top context does not see.
    void _recurse_set_override_tree();

    // ---- Removing and reverting ----
    void _remove_overrides(OfContext* top_context, const uint32_t& kinds, const CoreBasicArray<CoreString>& keys,
                           const bool& all, const CoreString& source_path, const uint32_t& search_mode,
                           const OverrideState& state, const bool& exclude);
    // Works on a key and bare names, after the public forms have turned their paths into keys, so
    // it must be given a key relative to top_context.
    void _remove_attribute_overrides(OfContext* top_context, const uint32_t& kinds, const CoreString& key,
                                     const CoreBasicArray<CoreString>& attr_names, const CoreString& source_path,
                                     const uint32_t& search_mode, const OverrideState& state);
    void _detach_overrides(const CoreBasicArray<CoreString>& keys);
    void _revert_attribute_creation_overrides(const CoreString& key, const CoreString& name,
                                              const bool& include_groups);
    void _revert_cam_creation_overrides(const CoreString& key, const CoreString& name, const bool& include_groups);
    void _remove_attribute_creation_overrides(const CoreString& key, const CoreString& name,
                                              const bool& include_groups);
    void _remove_cam_creation_overrides(const CoreString& key, const CoreString& name, const bool& include_groups);
    // Takes the selected records out of one object record (only the named
    // attributes' records when names is given) and notes in the pass what
    // becomes empty or loses its top-level override.
    void remove_from_object_record(RemoveOverridesProcess& pass, ObjectOverrides& overrides, const CoreString& key,
                                   OfObject* object, const uint32_t& kinds, const CoreString& source_path,
                                   const uint32_t& search_mode, const OverrideState& state,
                                   const CoreBasicArray<CoreString>* names, const bool& whole_object);
    // names set to null means that no attribute filter applies, as in remove_from_object_record();
    // an empty array instead names no attribute at all.
    bool revert_object_record(ObjectOverrides& overrides, const uint32_t& kinds, const bool& include_groups,
                              const CoreBasicArray<CoreString>* names);
    // Lets the engine replay what is left and drops the suspended objects.
    void finish_revert();
    // Rebuilds a dirty content of an engine without applying the overrides.
    static void reload_engine_content(OfOverridesContextEngine& engine, const OfSerialOptions& options);
    static void clean_engine_suspended(OfOverridesContextEngine& engine, const bool& loading_only);
    // Whether this store belongs to the top override engine.
    bool is_top_store() const;

    // ---- Events ----
    void on_provider_path_change(OfObjectFactory& factory, const EventObject::EventInfo& event, void* data);
    void on_pending_promoted(OfObjectFactory& factory, const EventObject::EventInfo& event, void* data);
    void on_reference_attribute_event(OfObject& object, const EventObject::EventInfo& event, void* data);
    // Must take the object out of m_referenced_objects before its memory is reused: the table is
    // keyed by address, and a new object at the same address would inherit the old one's records.
    void on_referenced_object_delete(OfObject& object, const EventObject::EventInfo& event, void* data);

    // ---- Keys and paths ----
    static bool _from_path_to_key(const OfContext& top_context, const CoreString& path, CoreString& key);
    static bool _from_path_to_keys(const OfContext& top_context, const CoreBasicArray<CoreString>& paths,
                                   CoreVector<CoreString>& keys);
    // The out parameters are meaningful only when the result is true. A key without a live object
    // is an ordinary case, since stored overrides can wait for content that is not loaded.
    static bool get_overridden_object(const OfContext& context, const CoreString& key, OfContext*& out_context,
                                      OfObject*& object, bool& is_options);
    static bool get_overridden_object(const OfContext& context, const CoreString& key, OfObject*& object);
    uint32_t _extract_attribute_override_reason(const ParserEntry* entry) const;
    // For callers that already hold the object's record, which saves looking it up in the tree
    // again.
    bool is_overridden_object(const OfObject* object, const CoreSharedPointer<ObjectOverrides>& overrides,
                              const CoreString& source_path, const uint32_t& search_mode) const;

    // Shared with the nested stores, so clearing or rekeying it affects them as well.
    CoreSharedPointer<OverrideGroupInfos> m_override_tree;
    // Held through pointers so that a table returned by get_override_group_table() keeps its
    // address when another group is added. The object records inside are shared pointers and may
    // also be referenced from the tree.
    CoreVector<std::unique_ptr<OverrideGroupInfos>> m_override_groups;
    CoreHashTable<CoreString, CoreString> m_pasted_objects;
    CoreHashTable<CoreString, CoreString> m_pasted_contexts;
    // Counts only in the store of the top engine, as does m_update_content_allowed; the copies in
    // nested stores are not the ones the switches read.
    bool m_listening_events = true;
    bool m_update_content_allowed = true;
    // A reference, so the store is tied to one engine for life and must not outlive it.
    OfOverridesContextEngine& m_engine;
    bool m_top_level_reference = true;
    // Lets changes made by an apply pass be told from a user's own edits, which matter to the
    // store in a different way although they touch the same attributes.
    bool m_applying = false;
    // Neither the objects nor the records are owned. An entry has to go when either side does:
    // unregister_referenced_record() covers the record, on_referenced_object_delete() the object.
    CoreHashTable<OfObject*, CoreVector<AttributeOverrides*>> m_referenced_objects;
    // The factory's context and promotion events matter only to a store
    // whose records refer to objects: it hears them from its first such
    // record on (every store hearing every context added made a chain of
    // references load in quadratic time).
    bool m_hears_factory = false;
    // Goes together with m_hears_factory, which remembers that the subscription is made, so that
    // further referring records do not lead to a second one and to events handled twice.
    void hear_factory();
};
