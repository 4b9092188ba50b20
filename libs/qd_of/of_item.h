/*
 * Declares the abstract item on which objects and contexts build. Subclasses supply flag changes,
 * full names, attributes and event sending, while the base keeps the data and the rules that
 * combine it. Flags describe the item's present condition and capabilities what may be done with
 * it; the get_can_ queries weigh both. Name readers take no lock: strings once handed out live as
 * long as the item, and writers swap an atomic pointer under the name lock. Plain members such as
 * flags, positions and dates have no such protection.
 */
#pragma once
// Items: the common base of everything in the scene database (objects and
// contexts): names, flags, capabilities, state, dates, node positions,
// colour tag and comment.

#include <atomic>
#include <memory>
#include <vector>
#include <cstdint>

#include "qd_base/core_bit_field_helper.h"
#include "qd_base/core_hash_table.h"
#include "qd_base/core_set.h"
#include "qd_base/core_string.h"
#include "qd_base/core_vector.h"
#include "qd_events/event_object.h"
#include "qd_math/ruzuz_vec.h"
#include "qd_of/of_attr.h"

class GuiIcon;
class OfApp;
class OfChannelManager;
class OfContext;
class OfObject;
class OfObjectFactory;
struct OfSerialOptions;
class ParserGroup;

// An item is taken to be either an object or a context: base methods try to_object and otherwise
// use to_context without a null test. A subclass must answer one of the two.
class OfItem : public EventObject {
public:
    // Single bits, combined in m_flags. The values are also spelled out as numbers in the filter
    // masks of the source file, so renumbering one here means changing those masks as well.
    enum Flag : int32_t {
        FLAG_READ_ONLY = 1, FLAG_PRIVATE = 2, FLAG_STATIC = 4, FLAG_REMOTE = 8, FLAG_CONTENT_LOCKED = 16,
        FLAG_USER_LOCKED = 32, FLAG_PENDING = 64, FLAG_OVERRIDEN = 128, FLAG_EXTERNAL = 256, FLAG_DISABLED = 512,
        FLAG_PARENT_DISABLED = 1024, FLAG_SOURCE_DISABLED = 2048, FLAG_IN_UNDO_PROCESS = 4096, FLAG_ZOMBIE = 8192
    };
    // 512 + 1024 + 2048 = 3584, or 0xE00. An item can be disabled by itself, through its parent or
    // through its source; separate bits let one cause end without losing the others.
    static constexpr int s_disabled_flags = FLAG_DISABLED | FLAG_PARENT_DISABLED | FLAG_SOURCE_DISABLED;
    // Bits of m_caps. CAP_ALL sets all 32 bits, including those without a name here, so a
    // capability added later is on by default for items that start with it.
    enum Caps : uint32_t {
        CAP_DELETE = 1, CAP_RENAME = 2, CAP_COPY = 4, CAP_PASTE = 8, CAP_MOVE = 16, CAP_INSTANTIATE = 32,
        CAP_LOCALIZE = 64, CAP_DISPLAY = 128, CAP_LOCALIZE_ATTRIBUTES = 256, CAP_ALL = 0xFFFFFFFFu
    };
    typedef int32_t State;

    // The description of an attribute to create.
    struct AttrCreationParams {
        CoreString name;
        OfAttr::Type type = OfAttr::TYPE_BOOL;
        OfAttr::Container container = OfAttr::CONTAINER_SINGLE;
        OfAttr::VisualHint visual_hint = OfAttr::VISUAL_HINT_DEFAULT;
        CoreString group;
        // 0 means not given: it is left out of the text form, and reading sets it to 1 unless the
        // container is a list.
        uint32_t value_count = 0;
        int32_t flags = 0;
        // Tells whether numeric_min and numeric_max count. The text form leaves both out when it
        // is false, and either key switches it on when read.
        bool numeric_range = false;
        double numeric_min = 0.0;
        double numeric_max = 0.0;
        // Works for ui_min and ui_max as numeric_range does for the numeric limits; the two ranges
        // are independent.
        bool ui_range = false;
        double ui_min = 0.0;
        double ui_max = 0.0;
    };

    // Filter masks over the item flags.
    static const CoreBitFieldHelper empty_flags_mask;
    // Static objects defined in the source file, so they should not be used by initialisers of
    // statics elsewhere that may run earlier.
    static const CoreBitFieldHelper enabled_flags_mask;
    static const CoreBitFieldHelper enabled_but_private_flags_mask;
    static const CoreBitFieldHelper enabled_but_static_flags_mask;
    static const CoreBitFieldHelper enabled_but_static_and_read_only_flags_mask;
    static const CoreBitFieldHelper enabled_but_static_and_private_flags_mask;
    static const CoreBitFieldHelper no_static_and_read_only_flags_mask;

    ~OfItem() override;
    CORE_DECLARE_CLASS(OfItem, EventObject)
    unsigned long long get_memory_size() const override;

    // ---- Flags ---------------------------------------------------------------
    virtual const int& get_flags() const { return m_flags; }
    // True only when all bits of mask are set: with flags 4, a mask of 5 gives false and a mask of
    // 4 gives true. A mask of 0 always gives true.
    bool get_flag_is_active(const int& mask) const { return (m_flags & mask) == mask; }
    bool is_read_only() const { return (m_flags & FLAG_READ_ONLY) != 0; }
    virtual bool is_private() const { return (m_flags & FLAG_PRIVATE) != 0; }
    virtual bool is_static() const { return (m_flags & FLAG_STATIC) != 0; }
    virtual bool is_remote() const { return (m_flags & FLAG_REMOTE) != 0; }
    virtual bool is_content_locked() const { return (m_flags & FLAG_CONTENT_LOCKED) != 0; }
    virtual bool is_pending() const { return (m_flags & FLAG_PENDING) != 0; }
    virtual bool is_zombie() const { return (m_flags & FLAG_ZOMBIE) != 0; }
    virtual bool is_overriden() const { return (m_flags & FLAG_OVERRIDEN) != 0; }
    virtual bool is_external() const { return (m_flags & FLAG_EXTERNAL) != 0; }
    bool is_user_locked() const { return (m_flags & FLAG_USER_LOCKED) != 0; }
    bool is_in_undo_process() const { return (m_flags & FLAG_IN_UNDO_PROCESS) != 0; }
    // One of the three disabled bits is enough. An external item counts as disabled too, though
    // none of those bits is set; is_external is virtual, so a subclass can change this answer.
    bool is_disabled() const { return (m_flags & s_disabled_flags) != 0 || is_external(); }
    bool is_enabled() const { return !is_disabled(); }

    virtual void set_read_only(const bool& value);
    virtual void set_private(const bool& value);
    virtual void set_static(const bool& value);
    virtual void set_remote(const bool& value);
    virtual void set_content_locked(const bool& value);
    virtual void set_user_locked(const bool& value);
    virtual void set_zombie(const bool& value);
    virtual void set_pending(const bool& value);
    virtual void set_external(const bool& value);
    // These three correspond to the three disabled bits. They are left to the subclass, whereas
    // most other setters have a default built on activate_flag and desactivate_flag.
    virtual void set_disabled(const bool& value) = 0;
    virtual void set_parent_disabled(const bool& value) = 0;
    virtual void set_source_disabled(const bool& value) = 0;
    virtual void set_overriden(const bool& value);
    // Forgets this item's cached full name. A subclass whose full name is part of other items'
    // names can override it to pass the change on.
    virtual void set_name_dirty();
    void set_in_undo_process(const bool& value);
    void clear_flags();

    // ---- Names and identity ----------------------------------------------------
    virtual const CoreString& get_full_name() const = 0;
    // Separate from set_name, which stores the given name without checking permissions or whether
    // the name is already taken.
    virtual bool rename(const CoreString& name) = 0;
    virtual const GuiIcon* get_item_icon() const = 0;
    // Safe from any thread while the application thread renames: the old
    // name or the new one, whole.
    const CoreString& get_name() const { return *m_name.load(std::memory_order_acquire); }
    // Takes the name lock twice, one after the other: for the name, then for the cached full name.
    // It must not be called while the thread holds a NameChange or a FullNameBuild.
    void set_name(const CoreString& name);
    // An empty cache is the dirty mark; there is no separate flag that could disagree with it.
    bool is_name_dirty() const { return m_full_name.load(std::memory_order_acquire) == nullptr; }
    const State& get_state() const { return m_state; }
    void set_state(const State& state);
    const uint64_t& get_creation_date() const { return m_creation_date; }
    const uint64_t& get_modified_date() const { return m_modified_date; }
    OfObjectFactory& get_factory() const { return *m_factory; }
    OfApp& get_application() const;
    OfChannelManager& get_channel_manager() const;

    // ---- Attributes --------------------------------------------------------------
    virtual OfAttr* add_attribute(const CoreString& name, const OfAttr::Type& type, const OfAttr::Container& container,
                                  const OfAttr::VisualHint& hint, const CoreString& group) = 0;
    virtual OfAttr* add_attribute(const AttrCreationParams& params) = 0;
    virtual OfAttr* get_attribute(const unsigned int& index) = 0;
    virtual const OfAttr* get_attribute(const unsigned int& index) const = 0;
    virtual OfAttr* get_attribute(const CoreString& name) = 0;
    virtual const OfAttr* get_attribute(const CoreString& name) const = 0;
    virtual OfAttr* attribute_exists(const CoreString& name) = 0;
    virtual const OfAttr* attribute_exists(const CoreString& name) const = 0;
    virtual const unsigned int& get_attribute_count() const = 0;
    virtual unsigned int find_attribute_index(const OfAttr& attr) const = 0;
    virtual unsigned int find_attribute_index(const CoreString& name) const = 0;
    virtual unsigned int set_attribute_index(OfAttr& attr, const unsigned int& index) = 0;
    virtual void remove_all_attributes() = 0;
    virtual void remove_attribute(OfAttr& attr) = 0;
    virtual void remove_attribute(const CoreString& name) = 0;
    virtual void reset_attributes() = 0;
    virtual CoreString get_as_string(const OfSerialOptions& options) = 0;

    // ---- Kind ------------------------------------------------------------------
    virtual bool is_instance() const = 0;
    virtual bool is_source() const = 0;
    virtual const bool& is_object() const = 0;
    virtual const bool& is_context() const = 0;
    virtual OfObject* to_object() = 0;
    virtual const OfObject* to_object() const = 0;
    virtual OfContext* to_context() = 0;
    virtual const OfContext* to_context() const = 0;

    // ---- Hierarchy ----------------------------------------------------------------
    OfItem* get_parent_item() const;
    // For a context this gives the parent, not the context itself, except for the root or a
    // context without a parent.
    OfContext& get_context();
    const OfContext& get_context() const;
    OfItem* get_source() const;

    // ---- Capabilities ----------------------------------------------------------------
    bool is_cap_delete() const { return is_cap_active(CAP_DELETE); }
    bool is_cap_rename() const { return is_cap_active(CAP_RENAME); }
    bool is_cap_copy() const { return is_cap_active(CAP_COPY); }
    bool is_cap_paste() const { return is_cap_active(CAP_PASTE); }
    bool is_cap_move() const { return is_cap_active(CAP_MOVE); }
    bool is_cap_instantiate() const { return is_cap_active(CAP_INSTANTIATE); }
    // Depends on the capability alone, unlike the queries below that also look at flags and the
    // parent.
    bool get_can_instantiate() const { return is_cap_instantiate(); }
    bool is_cap_localize() const { return is_cap_active(CAP_LOCALIZE); }
    bool is_cap_display() const { return is_cap_active(CAP_DISPLAY); }
    bool is_cap_localize_attributes() const { return is_cap_active(CAP_LOCALIZE_ATTRIBUTES); }
    void set_cap_delete(const bool& value) { set_cap_active(CAP_DELETE, value); }
    void set_cap_rename(const bool& value) { set_cap_active(CAP_RENAME, value); }
    void set_cap_copy(const bool& value) { set_cap_active(CAP_COPY, value); }
    void set_cap_paste(const bool& value) { set_cap_active(CAP_PASTE, value); }
    void set_cap_move(const bool& value) { set_cap_active(CAP_MOVE, value); }
    void set_cap_instantiate(const bool& value) { set_cap_active(CAP_INSTANTIATE, value); }
    // Defined apart from the one-line setters because switching it on also grants
    // CAP_LOCALIZE_ATTRIBUTES.
    void set_cap_localize(const bool& value);
    void set_cap_display(const bool& value) { set_cap_active(CAP_DISPLAY, value); }
    void set_cap_localize_attributes(const bool& value) { set_cap_active(CAP_LOCALIZE_ATTRIBUTES, value); }
    bool get_can_copy() const;
    bool get_can_delete() const;
    bool get_can_move() const;
    bool get_can_rename() const;
    bool get_can_paste() const;
    bool get_can_localize() const;
    // checks: 1 read only, 2 disabled, 4 user locked.
    bool is_editable(const int& checks) const;

    // ---- Colour tag and comment ---------------------------------------------------------
    CoreString get_colortag() const;
    CoreString get_comment() const;
    // Returns the tag that was there before, or the same tag when nothing changed.
    CoreString set_colortag(const CoreString& tag);
    void set_comment(const CoreString& comment);

    // ---- Node positions --------------------------------------------------------------
    void set_position(const CoreString& slot, const int& x, const int& y, const int& property);
    // Passes -1 as the property, which keeps the stored one, so moving a node does not reset it.
    void set_position(const CoreString& slot, const RUzuzVec2<int>& position) { set_position(slot, position[0], position[1], -1); }
    // The third component is the nodal property, not a coordinate. If it is 0 or more it replaces
    // the stored one and raises the property event too.
    void set_position(const CoreString& slot, const RUzuzVec3<int>& position) { set_position(slot, position[0], position[1], position[2]); }
    bool get_position(const CoreString& slot, RUzuzVec2<int>& position) const;
    bool get_position(const CoreString& slot, RUzuzVec3<int>& position) const;
    bool has_position(const CoreString& slot) const;
    void remove_position(const CoreString& slot);
    void set_nodal_property(const CoreString& slot, const int& value);
    bool get_nodal_property(const CoreString& slot, int& value) const;
    // The table holds positions and properties together: x and y are the position, z is the
    // property.
    const CoreHashTable<CoreString, RUzuzVec3<int>>& get_nodal_properties() const { return m_positions; }
    const CoreString& get_last_changed_position() const { return m_last_changed_position; }
    void serialize_positions(ParserGroup& group) const;
    void deserialize_positions(const ParserGroup& group);

    // ---- Creation parameters as text and bulk disabling -----------------------------------
    static void make_creation_params(const AttrCreationParams& params, CoreVector<CoreString>& keys,
                                     CoreVector<CoreString>& values);
    static void extract_creation_params(const CoreBasicArray<CoreString>& keys, const CoreBasicArray<CoreString>& values,
                                        AttrCreationParams& params);
    // Static overload for a batch, beside the virtual set_disabled of a single item. It delays
    // attribute notifications until each item has changed. The list may be empty, but its pointers
    // must not be null.
    static void set_disabled(const CoreVector<OfItem*>& items, const bool& disabled);

    // Raises a string-named event about the item.
    virtual void send_event(const CoreString& name) = 0;

protected:
    explicit OfItem(OfObjectFactory& factory);

    // The setters above end in these two, so an override sees the flag changes they make. The
    // argument can hold several bits, as in clear_flags.
    virtual void activate_flag(const int& flags) = 0;
    virtual void desactivate_flag(const int& flags) = 0;
    virtual void set_flags(const int& flags) = 0;
    // Changes one item without notifying its attributes: it adds them to attrs, with the value to
    // announce at the same index in values. notify_disable_attrs reads the two side by side.
    virtual void _set_disabled(const bool& disabled, CoreSet<OfAttr*>& attrs, CoreVector<int>& values) = 0;
    static void notify_disable_attrs(OfObjectFactory& factory, const CoreSet<OfAttr*>& attrs,
                                     const CoreVector<int>& values);

    const uint32_t& get_caps() const { return m_caps; }
    void set_caps(const uint32_t& caps) { m_caps = caps; }
    void clear_caps() { m_caps = 0; }
    // Requires all the given bits, so a combined mask such as 64 | 256 fails when one of them is
    // missing.
    bool is_cap_active(const uint32_t& caps) const { return (m_caps & caps) == caps; }
    void set_cap_active(const uint32_t& caps, const bool& value) { m_caps = value ? (m_caps | caps) : (m_caps & ~caps); }
    // Const, as the dates are mutable: they can be corrected through a const item.
    void set_creation_date(const uint64_t& date) const { m_creation_date = date; }
    void set_modified_date(const uint64_t& date) const { m_modified_date = date; }
    // The flag word itself, for the implementations of activate_flag and relatives.
    int& flag_word() { return m_flags; }
    // Installs a built full name unless another thread installed one first;
    // returns the installed one.
    const CoreString& install_full_name(CoreString* name) const;
    // Null while no full name is cached. The string belongs to the item and must not be deleted by
    // the caller.
    const CoreString* get_cached_full_name() const { return m_full_name.load(std::memory_order_acquire); }
    // Names change, and cached full names are forgotten, under the exclusive
    // name lock; full names are built and installed under the shared one. A
    // full name read while the application thread renames is thus the old
    // one or the new one, whole, and never outlives the rename.
    class FullNameBuild {
    public:
        // Scope object for a build: read the names, make the string and install it before the
        // scope ends. Released in between, the lock would let a rename pass and a stale name be
        // cached. Scopes may nest on one thread, as when a child asks for its parent's full name.
        FullNameBuild();
        ~FullNameBuild();
        FullNameBuild(const FullNameBuild&) = delete;
        FullNameBuild& operator=(const FullNameBuild&) = delete;

    private:
        // Remembers whether this scope took the lock, so that its destructor knows whether to
        // release it.
        bool m_outermost;
    };
    class NameChange {
    public:
        NameChange();
        ~NameChange();
        // Not copyable: a copy would unlock a second time on destruction.
        NameChange(const NameChange&) = delete;
        NameChange& operator=(const NameChange&) = delete;
    };
    // Under a NameChange: forgets the cached full name; false when none was cached.
    bool forget_full_name();
    // Under a NameChange: makes the item's name; the name it replaces stays
    // alive with the item, as replaced full names do.
    void store_name(const CoreString& name);

private:
    // Every name the item has had, the current one last: a reference that
    // get_name handed to another thread never dangles. The first is kept in
    // place (most items are never renamed), later ones in the list, made at
    // the first rename.
    CoreString m_first_name;
    // Null until the first rename, so an item that keeps its name pays for one pointer here. The
    // strings are held by pointer so that growth of the vector does not move them.
    std::unique_ptr<std::vector<std::unique_ptr<CoreString>>> m_later_names;
    // Points to the shared unnamed string, to m_first_name or into m_later_names, and owns none of
    // them. It is null only until the constructor body runs.
    std::atomic<const CoreString*> m_name{nullptr};
    // Owned by the item until it is retired. Mutable, because a const get_full_name has to be able
    // to fill the cache on demand.
    mutable std::atomic<CoreString*> m_full_name{nullptr};
    // Full names replaced by a rename stay alive with the item, so that a
    // reference handed out by get_full_name never dangles.
    std::vector<std::unique_ptr<CoreString>> m_retired_full_names;
    // Read directly by the inline tests above; subclasses write it through flag_word.
    int m_flags = 0;
    // Set once by the constructor from a reference, so it is never null. The factory is not owned
    // and must outlive the item, which reaches its application and root through it.
    OfObjectFactory* m_factory;
    CoreHashTable<CoreString, RUzuzVec3<int>> m_positions;
    State m_state = 1;
    // A new item starts with everything allowed, and restrictions are made by clearing bits.
    uint32_t m_caps = CAP_ALL;
    // Names the slot of the latest position or property change, for listeners whose event carries
    // no slot.
    CoreString m_last_changed_position;
    // Has no initial value here: the constructor fills both dates from a single clock reading.
    mutable uint64_t m_creation_date;
    mutable uint64_t m_modified_date;
};
