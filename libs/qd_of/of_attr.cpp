/*
 * Builds, copies and destroys attributes and answers for their names, flags, ranges, filters and
 * dependencies. An attribute points to a definition record, which holds name, type and settings,
 * and to a share, which holds values and may belong to the attribute of a source object. Prototype
 * attributes get a record of their own; custom ones declared alike take a common one, sought first
 * in a per-thread cache and then in a locked table. Setters reach the record through
 * of_attr_def::edit(), which first splits a common record off. An instance borrows its source's
 * share until make_local() or the source's destructor gives it its own.
 */
#include "qd_of/of_attr.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "qd_base/core_log.h"
#include "qd_of/of_action.h"
#include "qd_of/of_class.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/private/of_attr_def.h"
#include "qd_of/private/of_attr_storage.h"
#include "qd_of/private/of_name_bytes.h"

namespace {

// Indexed directly by the type's value in get_type_name(), so the order must follow OfAttr::Type.
const char* const s_type_names[OfAttr::TYPE_COUNT] = {"TYPE_BOOL", "TYPE_LONG", "TYPE_DOUBLE",
                                                      "TYPE_STRING", "TYPE_FILE", "TYPE_REFERENCE",
                                                      "TYPE_OBJECT", "TYPE_CURVE", "TYPE_ACTION"};
// The position is the hint's value in both directions: get_visual_hint_name() indexes with it and
// get_visual_hint_from_name() casts the found index back.
const char* const s_hint_names[OfAttr::VISUAL_HINT_COUNT] = {
    "VISUAL_HINT_ENUM", "VISUAL_HINT_COLOR", "VISUAL_HINT_FILENAME_SAVE", "VISUAL_HINT_FILENAME_OPEN",
    "VISUAL_HINT_FOLDER", "VISUAL_HINT_PERCENTAGE", "VISUAL_HINT_SCALE", "VISUAL_HINT_DISTANCE",
    "VISUAL_HINT_ANGLE", "VISUAL_HINT_FREQUENCY", "VISUAL_HINT_TIME", "VISUAL_HINT_FRAME", "VISUAL_HINT_SUBFRAME",
    "VISUAL_HINT_SECOND", "VISUAL_HINT_AREA", "VISUAL_HINT_WATT", "VISUAL_HINT_SAMPLE", "VISUAL_HINT_SUBSAMPLE",
    "VISUAL_HINT_SAMPLE_PER_PIXEL", "VISUAL_HINT_SUBPIXEL", "VISUAL_HINT_PIXEL", "VISUAL_HINT_PARENT_REFERENCE",
    "VISUAL_HINT_CONTEXT", "VISUAL_HINT_L", "VISUAL_HINT_LA", "VISUAL_HINT_RGB", "VISUAL_HINT_RGBA",
    "VISUAL_HINT_GRADIENT", "VISUAL_HINT_MEMSIZE", "VISUAL_HINT_TAG", "VISUAL_HINT_TAG_MENU", "VISUAL_HINT_SCRIPT",
    "VISUAL_HINT_MULTILINE", "VISUAL_HINT_GROUP", "VISUAL_HINT_CUSTOM_UI", "VISUAL_HINT_DEFAULT"};
// Parallel to the table in get_flag(), not indexed by the flag's value. A new flag needs an entry
// at the same position in both.
const char* const s_flag_names[OfAttr::FLAG_COUNT] = {
    "FLAG_PRIVATE", "FLAG_HIDDEN", "FLAG_SAVEABLE", "FLAG_TEXTURABLE", "FLAG_ANIMATABLE", "FLAG_SLIDER",
    "FLAG_NUMERIC_RANGE", "FLAG_UI_RANGE", "FLAG_DG_ACTIVE", "FLAG_DG_CYCLIC", "FLAG_DIRTINESS_PASS_THROUGH",
    "FLAG_READ_ONLY", "FLAG_SHADING_VARIABLE", "FLAG_EXPERIMENTAL", "FLAG_ADVANCED", "FLAG_OVERRIDEN",
    "FLAG_PROMOTE_ATTRIBUTE", "FLAG_ALLOW_EXPRESSION"};
// Parallel to s_dirtiness_names. The order matters to get_dirtiness_names(): DIRTINESS_NONE must
// stay at index 0, which its loops skip, and a composite must come after its parts, since the
// search runs from the end.
const OfAttr::Dirtiness s_dirtiness_values[OfAttr::DIRTINESS_COUNT] = {
    OfAttr::DIRTINESS_NONE, OfAttr::DIRTINESS_MOTION_TRANSLATE, OfAttr::DIRTINESS_MOTION_ROTATE,
    OfAttr::DIRTINESS_MOTION_SCALE, OfAttr::DIRTINESS_MOTION, OfAttr::DIRTINESS_PARENTING,
    OfAttr::DIRTINESS_SHADING_MATERIAL, OfAttr::DIRTINESS_SHADING_LIGHT, OfAttr::DIRTINESS_SHADING_GROUP_MATERIAL,
    OfAttr::DIRTINESS_SHADING_GROUP_VISIBILITY, OfAttr::DIRTINESS_SHADING_GROUP, OfAttr::DIRTINESS_SHADING_VARIABLE,
    OfAttr::DIRTINESS_SHADING, OfAttr::DIRTINESS_GEOMETRY_BASE, OfAttr::DIRTINESS_GEOMETRY_DEFORMED,
    OfAttr::DIRTINESS_GEOMETRY, OfAttr::DIRTINESS_IMAGE, OfAttr::DIRTINESS_GL, OfAttr::DIRTINESS_MOTION_BLUR,
    OfAttr::DIRTINESS_ALL};
const char* const s_dirtiness_names[OfAttr::DIRTINESS_COUNT] = {
    "DIRTINESS_NONE", "DIRTINESS_MOTION_TRANSLATE", "DIRTINESS_MOTION_ROTATE", "DIRTINESS_MOTION_SCALE",
    "DIRTINESS_MOTION", "DIRTINESS_PARENTING", "DIRTINESS_SHADING_MATERIAL", "DIRTINESS_SHADING_LIGHT",
    "DIRTINESS_SHADING_GROUP_MATERIAL", "DIRTINESS_SHADING_GROUP_VISIBILITY", "DIRTINESS_SHADING_GROUP",
    "DIRTINESS_SHADING_VARIABLE", "DIRTINESS_SHADING", "DIRTINESS_GEOMETRY_BASE", "DIRTINESS_GEOMETRY_DEFORMED",
    "DIRTINESS_GEOMETRY", "DIRTINESS_IMAGE", "DIRTINESS_GL", "DIRTINESS_MOTION_BLUR", "DIRTINESS_ALL"};
const char* const s_texture_mode_names[OfAttr::TEXTURE_MODE_COUNT] = {
    "TEXTURE_MODE_REPLACE", "TEXTURE_MODE_MULTIPLY", "TEXTURE_MODE_ADD", "TEXTURE_MODE_ALPHA_BLEND"};

// The static table belongs to the instantiation, that is to the length N, so two arrays passed
// here must differ in length to get tables of their own. hint_names() is the caller in this file.
template <unsigned int N>
const CoreVector<CoreString>& name_table(const char* const (&names)[N])
{
    // One table per name array, built once.
    static const CoreVector<CoreString> table = [&names] {
        CoreVector<CoreString> out;
        for (unsigned int i = 0; i < N; ++i) out.add(CoreString(names[i]));
        return out;
    }();
    return table;
}

// In the order of OfAttr::Container, because get_container_from_name() casts the found index to
// the enumeration.
const CoreVector<CoreString>& container_names()
{
    static const CoreVector<CoreString> table = {CoreString("CONTAINER_SINGLE"), CoreString("CONTAINER_ARRAY"),
                                                 CoreString("CONTAINER_LIST")};
    return table;
}

const CoreVector<CoreString>& hint_names() { return name_table(s_hint_names); }

} // namespace

const CoreVector<OfDirtinessEventInfo*> OfAttrEvent::m_empty_vec;
const OfAttrEvent OfAttr::m_default_event_info;

CoreString OfAttrEvent::get_type_name(const int& type)
{
    // Lock, settings and promotion changes go unnamed.
    static const char* const names[] = {
        "TYPE_SET_VALUE", "TYPE_ADD_VALUE", "TYPE_REMOVE_VALUE", "TYPE_MOVE_VALUE", "TYPE_PERMUTE_VALUE",
        "TYPE_REMOVE_ALL", "TYPE_SET_COUNT", "TYPE_TEXTURE", "TYPE_ANIMATE", "TYPE_LOCALIZE", "TYPE_UNKNOWN",
        "TYPE_UNKNOWN", "TYPE_OVERRIDEN", "TYPE_READ_ONLY", "TYPE_PRESET", "TYPE_HIDDEN", "TYPE_UNKNOWN",
        "TYPE_PROPAGATE", "TYPE_UNKNOWN"};
    // Ties the list to the enumeration: a type added before TYPE_UNKNOWN stops the build until it
    // has an entry here, which keeps the index below in bounds.
    static_assert(sizeof(names) / sizeof(names[0]) == TYPE_UNKNOWN + 1);
    return type >= 0 && type <= TYPE_UNKNOWN ? names[type] : "TYPE_UNKNOWN";
}

// ---- Construction ------------------------------------------------------------

CORE_IMPLEMENT_CLASS(OfAttr, CoreBaseObject)

const OfAttrDef::Rare OfAttrDef::s_no_rare;

// Copies the settings but not the identity (name, type, container, hint, group) nor the owner and
// shared marks, which edit() sets itself. The enumeration pointer is not copied either;
// copy_from() binds it again from the type name.
void OfAttrDef::copy_settings(const OfAttrDef& other)
{
    texture_mode = other.texture_mode;
    range_min = other.range_min;
    range_max = other.range_max;
    ui_range_min = other.ui_range_min;
    ui_range_max = other.ui_range_max;
    embedded_flag_policy = other.embedded_flag_policy;
    def_input_dirtiness = other.def_input_dirtiness;
    def_output_dirtiness = other.def_output_dirtiness;
    const Rare& from = other.rare();
    // With no rare part on either side nothing is allocated. If this side alone has one, the copy
    // still runs so that its old settings are replaced.
    if (!m_rare && !other.m_rare) return;
    Rare& to = edit_rare();
    to.enum_type = from.enum_type;
    to.context_filter = from.context_filter;
    to.group_filter = from.group_filter;
    to.null_label = from.null_label;
    to.null_value = from.null_value;
    to.presets = from.presets;
    to.tag_candidates = from.tag_candidates;
    // The list of raw pointers goes first, as it points into the storage cleared next.
    to.actions.clear();
    to.action_storage.clear();
    // Each definition owns its actions, so they are cloned; copying the pointers would leave them
    // dangling once the other definition goes.
    for (const OfAction* action : from.actions) {
        to.action_storage.push_back(std::make_unique<OfAction>(*action));
        to.actions.add(to.action_storage.back().get());
    }
}

namespace {

// The records shared by custom attributes declared alike, one for each
// name, kind and group. A record only the table holds is made afresh when
// asked for (its group may be a gone factory's), and such records are swept
// out whenever the table has doubled, so it stays the size of the
// declarations in use.
class SharedDeclarations {
public:
    std::shared_ptr<OfAttrDef> find(const CoreString& name, const OfAttr::Type& type,
                                    const OfAttr::Container& container, const OfAttr::VisualHint& hint,
                                    const CoreString* group)
    {
        // Refers to the caller's name instead of copying it, so a look-up that hits makes no
        // string.
        const Probe probe{name, group, type, container, hint};
        const std::lock_guard<std::mutex> lock(m_mutex);
        auto at = m_records.find(probe);
        const bool fresh = at == m_records.end();
        if (fresh) at = m_records.emplace(Key{name, group, type, container, hint}, nullptr).first;
        // A count of one means that the table's pointer is the sole strong one. The entry then
        // keeps its key and gets a new record, so settings start from the defaults again.
        if (fresh || at->second.use_count() == 1) {
            auto def = std::make_shared<OfAttrDef>();
            def->name = name;
            def->type = type;
            def->container = container;
            def->visual_hint = hint;
            def->group = group;
            def->shared = true;
            at->second = std::move(def);
        }
        // Taken before the sweep: this second reference lifts the count to two, without which the
        // sweep would erase the record just made.
        std::shared_ptr<OfAttrDef> found = at->second;
        // Only a new key can make the table grow, so the size is not tested on a hit.
        if (fresh && m_records.size() >= m_sweep_at) sweep();
        return found;
    }

private:
    // One layout for both the stored key, which owns its name, and the probe, which refers to the
    // caller's.
    template <typename Name>
    struct Fields {
        Name name;
        // Compared and hashed by address, not by text: groups spelled alike but held at different
        // addresses give separate records.
        const CoreString* group;
        OfAttr::Type type;
        OfAttr::Container container;
        OfAttr::VisualHint hint;
    };
    using Key = Fields<CoreString>;
    using Probe = Fields<const CoreString&>;
    // With is_transparent on both the hash and the equality, the map can be searched with a Probe.
    // The two forms must hash alike, or a stored key would not be found.
    struct KeyHash {
        using is_transparent = void;
        template <typename Name>
        size_t operator()(const Fields<Name>& key) const noexcept
        {
            size_t hash = key.name.get_hash();
            // Multiplying after each xor makes the order of the parts count. With a plain xor,
            // type 1 with container 2 and type 2 with container 1 would both mix in 3.
            for (const size_t part : {reinterpret_cast<size_t>(key.group), static_cast<size_t>(key.type),
                                      static_cast<size_t>(key.container), static_cast<size_t>(key.hint)})
                hash = (hash ^ part) * 0x100000001b3ull;
            return hash;
        }
    };
    // The cheap fields come first, so names are compared only when all the rest agrees.
    struct KeyEqual {
        using is_transparent = void;
        template <typename A, typename B>
        bool operator()(const Fields<A>& a, const Fields<B>& b) const noexcept
        {
            return a.group == b.group && a.type == b.type && a.container == b.container && a.hint == b.hint &&
                   a.name == b.name;
        }
    };
    // Runs with the lock already held by find(); taking it here again would deadlock, as the mutex
    // is not recursive.
    void sweep()
    {
        // erase() returns the next element, so the iterator is advanced by hand only for records
        // that stay.
        for (auto it = m_records.begin(); it != m_records.end();)
            it = it->second.use_count() == 1 ? m_records.erase(it) : std::next(it);
        // Waiting for the size to double spreads the cost of a sweep over many insertions. With
        // 1500 records left the next sweep comes at 3000; with 100 left it comes at 1024, the
        // floor.
        m_sweep_at = std::max<size_t>(s_first_sweep, 2 * m_records.size());
    }

    static constexpr size_t s_first_sweep = 1024;
    // Guards both the map and the sweep threshold.
    std::mutex m_mutex;
    std::unordered_map<Key, std::shared_ptr<OfAttrDef>, KeyHash, KeyEqual> m_records;
    size_t m_sweep_at = s_first_sweep;
};

SharedDeclarations& shared_declarations()
{
    // Built on first use, so an attribute constructed during static initialisation finds the table
    // ready.
    static SharedDeclarations s_declarations;
    return s_declarations;
}

} // namespace

namespace {

// The records a thread found last: a read declares the same few attributes
// on object after object. A record still in use is the table's own for its
// key (the table makes a record afresh only when it alone holds the old one),
// so it is handed back without the table's lock and look-up.
class RecentDeclarations {
public:
    std::shared_ptr<OfAttrDef> find(const CoreString& name, const OfAttr::Type& type,
                                    const OfAttr::Container& container, const OfAttr::VisualHint& hint,
                                    const CoreString* group)
    {
        // Declarations come in the order of the last ones: the slot after
        // the last found is tried first.
        for (unsigned int k = 0; k < s_slot_count; ++k) {
            // Goes once round the ring and ends on the last found slot itself: with m_last at 2
            // the slots tried are 3, 4, 5, 6, 7, 0, 1 and 2.
            const unsigned int at = (m_last + 1 + k) % s_slot_count;
            Slot& slot = m_slots[at];
            if (slot.group != group || slot.type != type || slot.container != container || slot.hint != hint ||
                !of_name_bytes::equal(slot.name, name))
                continue;
            // lock() either yields a strong reference or nothing, so the record cannot vanish
            // between the test and the return.
            if (std::shared_ptr<OfAttrDef> held = slot.record.lock()) {
                m_last = at;
                return held;
            }
            // The key matched but its record has expired, so the table must supply one. The stale
            // slot stays until the ring reaches it; meeting it again costs just another table
            // look-up.
            break;
        }
        std::shared_ptr<OfAttrDef> found = shared_declarations().find(name, type, container, hint, group);
        // The slot about to be filled counts as the last found, so the next search starts after
        // it. Slots are replaced in turn, whatever their use: from m_next 7, m_last becomes 7 and
        // m_next 0.
        m_last = m_next;
        Slot& slot = m_slots[m_next];
        m_next = (m_next + 1) % s_slot_count;
        slot.name = name;
        slot.group = group;
        slot.type = type;
        slot.container = container;
        slot.hint = hint;
        slot.record = found;
        return found;
    }

private:
    struct Slot {
        CoreString name;
        const CoreString* group = nullptr;
        // The counts are not real values, so a slot not yet filled matches no declaration.
        OfAttr::Type type = static_cast<OfAttr::Type>(OfAttr::TYPE_COUNT);
        OfAttr::Container container = static_cast<OfAttr::Container>(OfAttr::CONTAINER_COUNT);
        OfAttr::VisualHint hint = static_cast<OfAttr::VisualHint>(OfAttr::VISUAL_HINT_COUNT);
        // Weak on purpose: a strong reference here would raise the use count, and the table would
        // take the record for one in use and neither renew nor sweep it.
        std::weak_ptr<OfAttrDef> record;
    };
    static constexpr unsigned int s_slot_count = 8;
    Slot m_slots[s_slot_count];
    unsigned int m_next = 0;
    // Starts at the last slot so that the first search begins at slot 0: (7 + 1 + 0) % 8.
    unsigned int m_last = s_slot_count - 1;
};

} // namespace

std::shared_ptr<OfAttrDef> of_attr_def::find_shared(const CoreString& name, const OfAttr::Type& type,
                                                    const OfAttr::Container& container,
                                                    const OfAttr::VisualHint& hint, const CoreString* group)
{
    // One cache per thread, so its slots need no lock. The initial-exec model reads it at a fixed
    // offset from the thread pointer, without a call; in exchange, the library needs room in the
    // static thread storage when it is loaded.
    thread_local RecentDeclarations t_recent __attribute__((tls_model("initial-exec")));
    return t_recent.find(name, type, container, hint, group);
}

// Gives a record that may be written. Call it before each write and don't keep a reference from
// before the call, because def may point to another record afterwards.
OfAttrDef& of_attr_def::edit(std::shared_ptr<OfAttrDef>& def, const OfAttr* attr)
{
    // A record not marked shared is changed in place, for every attribute that holds it, such as
    // the instances that follow their source's record.
    if (!def->shared) return *def;
    auto own = std::make_shared<OfAttrDef>();
    // The identity is copied by hand because copy_settings() leaves it out. from_proto goes along
    // too, so is_custom() answers the same after the split.
    own->name = def->name;
    own->type = def->type;
    own->container = def->container;
    own->visual_hint = def->visual_hint;
    own->group = def->group;
    own->from_proto = def->from_proto;
    own->copy_settings(*def);
    own->owner = attr;
    // Replaces this attribute's pointer alone; the others declared alike keep the common record
    // and its settings.
    def = std::move(own);
    return *def;
}

OfAttr::OfAttr(OfObject& owner, const CoreString& name, const Type& type, const Container& container,
               const VisualHint& hint, const CoreString& group)
    : m_object(&owner), m_handle(take_new_handle())
{
    // Enumerations are stored as their labels; colours are arrays.
    const Type stored = hint == VISUAL_HINT_ENUM ? TYPE_STRING : type;
    // A colour is held as an array whatever container was asked for: VISUAL_HINT_RGB with
    // CONTAINER_SINGLE is stored as CONTAINER_ARRAY.
    const bool colour =
        hint == VISUAL_HINT_COLOR || hint == VISUAL_HINT_LA || hint == VISUAL_HINT_RGB || hint == VISUAL_HINT_RGBA;
    const Container held = colour ? CONTAINER_ARRAY : container;
    static const CoreString s_general("general");
    // The factory's pointer is kept, not the argument's address: records refer to the group by
    // pointer, and shared ones are told apart by it. An empty group is filed under "general".
    const CoreString* group_name = owner.get_factory().add_attribute_group(group.is_empty() ? s_general : group);
    // A prototype's attribute gets its own record at once, owned by it and marked from_proto. Any
    // other takes the record common to its declaration, and pays for one of its own only when a
    // setting is changed.
    if (owner.is_proto()) {
        m_def = std::make_shared<OfAttrDef>();
        m_def->name = name;
        m_def->type = stored;
        m_def->container = held;
        m_def->visual_hint = hint;
        m_def->group = group_name;
        m_def->from_proto = true;
        m_def->owner = this;
    } else {
        m_def = of_attr_def::find_shared(name, stored, held, hint, group_name);
    }
    // The record holds the defaults; each attribute keeps current values of its own, which start
    // from them.
    m_output_dirtiness = m_def->def_output_dirtiness;
    m_input_dirtiness = m_def->def_input_dirtiness;
    init_generation();
    init_share();
}

// An instance follows its source's own record: a shared one is made the source's first.
OfAttr::OfAttr(OfObject& owner, OfAttr& source)
    : m_def(of_attr_def::unshared(source.m_def, &source)), m_object(&owner), m_handle(take_new_handle())
{
    init_generation();
    m_source = source.m_handle;
    m_output_dirtiness = m_def->def_output_dirtiness;
    m_input_dirtiness = m_def->def_input_dirtiness;
    // The short way needs a source that has a handle and owns its share. A source that itself
    // borrows, and object attributes, go through init_share().
    if (source.m_handle != OfAttrPtr::s_null && source.m_share_owner == source.m_handle && m_def->type != TYPE_OBJECT) {
        // What init_share does for a source holding its own values, which
        // is at hand here: not found again by its handle.
        m_share_owner = source.m_handle;
        m_shared = source.m_shared;
        // The instance takes the source's flags but starts as not overridden: FLAG_SAVEABLE |
        // FLAG_OVERRIDEN on the source becomes FLAG_SAVEABLE here.
        m_flags = source.m_flags & ~static_cast<uint32_t>(FLAG_OVERRIDEN);
        // Of the source's state just the weak referencing bit passes on; the rest starts from the
        // initial state.
        m_state = static_cast<uint16_t>(s_initial_state | (source.m_state & STATE_WEAK_REFERENCING));
    } else {
        init_share();
    }
    // The source's object gained an instance: its dependents changed.
    if (of_attr_storage::g_subgraphs_cached) clear_subgraph_cache();
}

// The order matters: the values are handed to the instances before the share is released, and the
// definition is still there while the mirrors ask for their type.
OfAttr::~OfAttr()
{
    release_overrides();
    forget_links();
    release_enum();
    if (m_runtime) {
        m_runtime->events.remove_all();
        m_runtime->sleep = 0;
        m_runtime->key_update.remove_all();
        release_runtime_if_idle();
    }
    // A borrower skips this block, since the share it reads belongs to its source.
    if (m_shared && m_shared->owner == m_handle) {
        // Instances still reading these values keep a copy of their own.
        for (OfObject* instance : m_object->get_instances()) {
            OfAttr* mirror = get_same_attr(instance);
            // An instance with values of its own, or one that reads another attribute's share,
            // loses nothing here and is left as it is.
            if (!mirror || mirror == this || mirror->m_share_owner != m_handle) continue;
            if (mirror->get_type() == TYPE_OBJECT) mirror->keep_embedded(m_handle);
            else mirror->adopt_copy(m_handle);
        }
        release_share();
    }
    remove_from_path_attrs();
    clear_ui_data();
    // Instances may hold this definition longer than the attribute lives, so its back pointer is
    // cleared. One owned by another attribute is not touched.
    if (m_def && m_def->owner == this) m_def->owner = nullptr;
    clear_subgraph_cache();
}

OfAttr& OfAttr::operator=(const OfAttr& other)
{
    // Assigning from the very attribute whose share is borrowed does nothing: the values already
    // agree, and copying would make this one local and cut it off from its source.
    if (this != &other && other.m_handle != m_share_owner) copy_from(other);
    return *this;
}

void OfAttr::copy_from(const OfAttr& other)
{
    // Comes first so that the copy below writes into a share of this attribute's own and not into
    // the source's.
    make_local(true, nullptr);
    // With the same record on both sides the settings agree already, and skipping the edit avoids
    // splitting a shared record for nothing.
    if (m_def != other.m_def) {
        of_attr_def::edit(m_def, this).copy_settings(*other.m_def);
        // The copied type name binds this definition too.
        if (m_def->owner == this && !m_def->rare().enum_type.is_empty()) set_enum_type(m_def->rare().enum_type);
    }
    copy_values_from(other);
    m_input_dirtiness = other.m_input_dirtiness;
    m_output_dirtiness = other.m_output_dirtiness;
}


// Counts the attribute object itself, not the definition, share or runtime it points to.
unsigned long long OfAttr::get_memory_size() const { return sizeof(*this); }

// ---- Identity ------------------------------------------------------------------

const CoreString& OfAttr::get_name() const { return m_def->name; }
// A context stands for its options object: "project://default.q".
CoreString OfAttr::get_full_name() const
{
    const OfContext* context = m_object->get_context();
    const bool options = context && context->is_options(*m_object);
    return (options ? context->get_full_name() : m_object->get_full_name()) + "." + m_def->name;
}
const OfAttr::Type& OfAttr::get_type() const { return m_def->type; }
const OfAttr::Container& OfAttr::get_container() const { return m_def->container; }
const OfAttr::VisualHint& OfAttr::get_visual_hint() const { return m_def->visual_hint; }
const CoreString& OfAttr::get_group_name() const { return *m_def->group; }
bool OfAttr::is_custom() const { return !m_def->from_proto; }
// True while the values still come straight from a prototype. It is false once they are local,
// when there is no source, and when the source is an ordinary object.
bool OfAttr::is_value_proto() const
{
    const OfObject* source = m_object->get_source();
    return !is_local() && source != nullptr && source->is_proto();
}

// ---- Names and tables ------------------------------------------------------------

CoreString OfAttr::get_type_name(const Type& type)
{
    // The unsigned cast lets one comparison cover both ends: -1 becomes 4294967295 and fails the
    // test as too large.
    return static_cast<unsigned int>(type) < TYPE_COUNT ? CoreString(s_type_names[type]) : CoreString("TYPE_UNKNOWN");
}

const CoreString& OfAttr::get_container_name(const Container& container)
{
    // An unknown value gets the first name, CONTAINER_SINGLE, which matches the fallback of
    // get_container_from_name().
    const unsigned int index = static_cast<unsigned int>(container) < CONTAINER_COUNT ? container : 0;
    return container_names()[index];
}

OfAttr::Container OfAttr::get_container_from_name(const CoreString& name)
{
    const unsigned int index = container_names().find(name);
    return index == CoreVector<CoreString>::npos ? CONTAINER_SINGLE : static_cast<Container>(index);
}

const CoreString& OfAttr::get_visual_hint_name(const VisualHint& hint)
{
    const unsigned int index = static_cast<unsigned int>(hint) < VISUAL_HINT_COUNT ? hint : VISUAL_HINT_DEFAULT;
    return hint_names()[index];
}

OfAttr::VisualHint OfAttr::get_visual_hint_from_name(const CoreString& name)
{
    // A linear search for the exact name; one that isn't in the table gives VISUAL_HINT_DEFAULT.
    const unsigned int index = hint_names().find(name);
    return index == CoreVector<CoreString>::npos ? VISUAL_HINT_DEFAULT : static_cast<VisualHint>(index);
}

const OfAttr::Flag& OfAttr::get_flag(const unsigned int& index)
{
    static const Flag flags[FLAG_COUNT] = {
        FLAG_PRIVATE, FLAG_HIDDEN, FLAG_SAVEABLE, FLAG_TEXTURABLE, FLAG_ANIMATABLE, FLAG_SLIDER,
        FLAG_NUMERIC_RANGE, FLAG_UI_RANGE, FLAG_DG_ACTIVE, FLAG_DG_CYCLIC, FLAG_DIRTINESS_PASS_THROUGH,
        FLAG_READ_ONLY, FLAG_SHADING_VARIABLE, FLAG_EXPERIMENTAL, FLAG_ADVANCED, FLAG_OVERRIDEN,
        FLAG_PROMOTE_ATTRIBUTE, FLAG_ALLOW_EXPRESSION};
    // An index out of range gives FLAG_PRIVATE, a real flag, so a caller must stop at FLAG_COUNT
    // and cannot loop until a failure.
    return flags[index < FLAG_COUNT ? index : 0];
}

// Matches a single whole flag; several flags combined give "FLAG_UNKNOWN".
CoreString OfAttr::get_flag_name(const Flag& flag)
{
    for (unsigned int i = 0; i < FLAG_COUNT; ++i)
        if (get_flag(i) == flag) return s_flag_names[i];
    return "FLAG_UNKNOWN";
}

bool OfAttr::get_flag_default_value(const Flag& flag)
{
    return flag == FLAG_SAVEABLE || flag == FLAG_DG_ACTIVE || flag == FLAG_ALLOW_EXPRESSION;
}

const OfAttr::Dirtiness& OfAttr::get_dirtiness(const unsigned int& index)
{
    return s_dirtiness_values[index < DIRTINESS_COUNT ? index : 0];
}

CoreString OfAttr::get_dirtiness_name(const Dirtiness& dirtiness)
{
    // Needs an exact table value. A mixture without an entry is "DIRTINESS_UNKNOWN";
    // get_dirtiness_names() splits such a value into words.
    for (unsigned int i = 0; i < DIRTINESS_COUNT; ++i)
        if (s_dirtiness_values[i] == dirtiness) return s_dirtiness_names[i];
    return "DIRTINESS_UNKNOWN";
}

void OfAttr::get_dirtiness_names(CoreVector<CoreString>& names, const int& dirtiness)
{
    // Both ends of the scale add nothing, so an empty result does not tell NONE from ALL. Names
    // are appended: what the caller's vector already holds stays.
    if (dirtiness == DIRTINESS_NONE || dirtiness == DIRTINESS_ALL) return;
    // The widest values first, so that a composite word stands for its bits;
    // the words then go out in table order.
    bool taken[DIRTINESS_COUNT] = {};
    int remaining = dirtiness;
    for (unsigned int i = DIRTINESS_COUNT - 1; i > 0; --i) {
        const int value = s_dirtiness_values[i];
        // All the bits of a word must still be there. The test for zero is needed because a zero
        // value would match whatever remains.
        if (value != DIRTINESS_ALL && (remaining & value) == value && value != 0) {
            taken[i] = true;
            // Bits already named are taken out, so the parts of a composite don't appear beside
            // it. Bits that no word covers are dropped silently.
            remaining &= ~value;
        }
    }
    for (unsigned int i = 1; i < DIRTINESS_COUNT; ++i)
        if (taken[i]) names.add(s_dirtiness_names[i]);
}

CoreString OfAttr::get_texture_mode_name(const TextureMode& mode)
{
    return static_cast<unsigned int>(mode) < TEXTURE_MODE_COUNT ? CoreString(s_texture_mode_names[mode])
                                                                : CoreString("TEXTURE_MODE_UNKNOWN");
}

// ---- Flags, ranges, filters and presets ---------------------------------------------

void OfAttr::set_hidden(const bool& hidden)
{
    // Setting the current value again raises no event; listeners hear of real changes only.
    // set_saveable() raises none in either case.
    if (((get_flags() & FLAG_HIDDEN) != 0) == hidden) return;
    set_flags(hidden ? (get_flags() | FLAG_HIDDEN) : (get_flags() & ~FLAG_HIDDEN));
    OfAttrEvent event(OfAttrEvent::TYPE_HIDDEN);
    raise_object_attr_changed(event);
}
void OfAttr::set_saveable(const bool& saveable)
{
    set_flags(saveable ? (get_flags() | FLAG_SAVEABLE) : (get_flags() & ~FLAG_SAVEABLE));
}
void OfAttr::set_texture_mode(const TextureMode& mode) { of_attr_def::edit(m_def, this).texture_mode = mode; }
OfAttr::TextureMode OfAttr::get_texture_mode() const { return m_def->texture_mode; }
void OfAttr::enable_range(bool enable)
{
    // The switch is a flag of this attribute, while the bounds lie in the definition. Setting
    // bounds does not turn the range on, and turning it off keeps them.
    set_flags(enable ? (get_flags() | FLAG_NUMERIC_RANGE) : (get_flags() & ~FLAG_NUMERIC_RANGE));
}
void OfAttr::enable_ui_range(bool enable)
{
    set_flags(enable ? (get_flags() | FLAG_UI_RANGE) : (get_flags() & ~FLAG_UI_RANGE));
}
void OfAttr::set_numeric_range(const double& min, const double& max)
{
    // The first edit() may replace m_def; the second then finds the record unshared and returns
    // the same one. Unlike the UI bounds, these are stored as given, infinities included.
    of_attr_def::edit(m_def, this).range_min = min;
    of_attr_def::edit(m_def, this).range_max = max;
}
namespace {
// A UI bound past the doubles (or no number) is the lowest or the largest double.
double ui_min(const double& min) { return std::isnan(min) || min <= -DBL_MAX ? -DBL_MAX : min; }
// NaN needs its own test, as every comparison with it is false and it would pass through as a
// bound.
double ui_max(const double& max) { return std::isnan(max) || max >= DBL_MAX ? DBL_MAX : max; }
} // namespace

void OfAttr::set_numeric_ui_range(const double& min, const double& max)
{
    of_attr_def::edit(m_def, this).ui_range_min = ui_min(min);
    of_attr_def::edit(m_def, this).ui_range_max = ui_max(max);
}
void OfAttr::get_numeric_range(double& min, double& max) const
{
    min = m_def->range_min;
    max = m_def->range_max;
}
void OfAttr::get_numeric_ui_range(double& min, double& max) const
{
    min = m_def->ui_range_min;
    max = m_def->ui_range_max;
}

namespace {
// The bound used when a setter is asked to reset the other end. TYPE_LONG spans 32 bits, 2^31 - 1
// at the top, whatever the platform's long; types without a numeric span keep their current bound.
double type_max(const OfAttr::Type& type, const double& current)
{
    switch (type) {
    case OfAttr::TYPE_BOOL: return 1.0;
    case OfAttr::TYPE_LONG: return 2147483647.0;
    case OfAttr::TYPE_DOUBLE: return DBL_MAX;
    default: return current;
    }
}
double type_min(const OfAttr::Type& type, const double& current)
{
    switch (type) {
    case OfAttr::TYPE_BOOL: return 0.0;
    case OfAttr::TYPE_LONG: return -2147483648.0;
    case OfAttr::TYPE_DOUBLE: return -DBL_MAX;
    default: return current;
    }
}
} // namespace

void OfAttr::set_numeric_range_min(const double& min, const bool& reset)
{
    of_attr_def::edit(m_def, this).range_min = min;
    // With reset the other end opens up to the type's limit: a minimum of 5 on a TYPE_LONG
    // attribute gives 5 to 2147483647, while on a string the old maximum stays.
    if (reset) of_attr_def::edit(m_def, this).range_max = type_max(m_def->type, m_def->range_max);
}
void OfAttr::set_numeric_range_max(const double& max, const bool& reset)
{
    of_attr_def::edit(m_def, this).range_max = max;
    // The mirror case: a maximum of 10 with reset on a TYPE_LONG attribute gives -2147483648 to
    // 10.
    if (reset) of_attr_def::edit(m_def, this).range_min = type_min(m_def->type, m_def->range_min);
}
void OfAttr::set_ui_range_min(const double& min, const bool& reset)
{
    of_attr_def::edit(m_def, this).ui_range_min = ui_min(min);
    // The opposite bound comes from the type table, which holds finite doubles, so it needs no
    // ui_max().
    if (reset) of_attr_def::edit(m_def, this).ui_range_max = type_max(m_def->type, m_def->ui_range_max);
}
void OfAttr::set_ui_range_max(const double& max, const bool& reset)
{
    of_attr_def::edit(m_def, this).ui_range_max = ui_max(max);
    if (reset) of_attr_def::edit(m_def, this).ui_range_min = type_min(m_def->type, m_def->ui_range_min);
}

// Getters go through rare(), which also serves a definition without a rare part; setters use
// edit_rare(), after edit() has made sure that the record may be written.
const CoreString& OfAttr::get_enum_type() const { return m_def->rare().enum_type; }
void OfAttr::set_context_filter(const CoreString& filter)
{
    of_attr_def::edit(m_def, this).edit_rare().context_filter = filter;
}
const CoreString& OfAttr::get_context_filter() const { return m_def->rare().context_filter; }
void OfAttr::set_scripting_filter(const CoreString& filter)
{
    // The same field as set_context_filter() writes: the later of the two calls wins, and both
    // getters return its text.
    of_attr_def::edit(m_def, this).edit_rare().context_filter = filter;
}
const CoreString& OfAttr::get_scripting_filter() const { return m_def->rare().context_filter; }
void OfAttr::set_group_filter(const CoreString& filter)
{
    of_attr_def::edit(m_def, this).edit_rare().group_filter = filter;
}
const CoreString& OfAttr::get_group_filter() const { return m_def->rare().group_filter; }
void OfAttr::set_null_label(const CoreString& label)
{
    of_attr_def::edit(m_def, this).edit_rare().null_label = label;
}
const CoreString& OfAttr::get_null_label() const { return m_def->rare().null_label; }
void OfAttr::set_null_value(const CoreString& value)
{
    of_attr_def::edit(m_def, this).edit_rare().null_value = value;
}
const CoreString& OfAttr::get_null_value() const { return m_def->rare().null_value; }
void OfAttr::set_filename_extensions(const CoreBasicArray<CoreString>& extensions)
{
    // Silently ignored unless the attribute is a file by its type or by one of the two filename
    // hints.
    if (get_type() != TYPE_FILE && get_visual_hint() != VISUAL_HINT_FILENAME_SAVE &&
        get_visual_hint() != VISUAL_HINT_FILENAME_OPEN)
        return;
    // A borrowed share belongs to the source: write into one of our own.
    make_local(true, nullptr);
    // The new list replaces the old one. Extensions are stored in lower case, so comparisons
    // against them must use lower case too.
    m_shared->filters.remove_all();
    for (const CoreString& extension : extensions) m_shared->filters.add(extension.get_lower_case());
}
// Read through the source's share, so an instance that is not local sees its source's list.
const CoreVector<CoreString>& OfAttr::get_filename_extensions() const { return get_source_share()->filters; }
// File extensions and object filters lie in the same list; the kind of attribute decides which of
// them it holds.
const CoreVector<CoreString>& OfAttr::get_object_filters() const { return get_source_share()->filters; }

void OfAttr::set_tag_candidate_callback(TagCandidateCallback callback)
{
    of_attr_def::edit(m_def, this).edit_rare().tag_candidates = callback;
}
OfAttr::TagCandidateCallback OfAttr::get_tag_candidate_callback() const { return m_def->rare().tag_candidates; }

OfAction* OfAttr::add_action(const CoreString& name)
{
    // The definition owns the action. As storage holds unique pointers, the action stays at its
    // address when the vector grows, and the raw pointer listed and returned below remains good. A
    // name added twice makes two actions.
    of_attr_def::edit(m_def, this).edit_rare().action_storage.push_back(std::make_unique<OfAction>(name));
    OfAction* action = m_def->rare().action_storage.back().get();
    of_attr_def::edit(m_def, this).edit_rare().actions.add(action);
    return action;
}
bool OfAttr::has_actions() const { return !m_def->rare().actions.is_empty(); }
const CoreVector<OfAction*>& OfAttr::get_actions() const { return m_def->rare().actions; }
OfEnum* OfAttr::get_enum() const { return m_def->rare().enumeration; }

// ---- Dirtiness and dependencies ---------------------------------------------------------

void OfAttr::set_def_input_dirtiness(const int& dirtiness)
{
    // Sets both the default in the definition and this attribute's current value. Others on the
    // same record keep the current value that they took when constructed.
    of_attr_def::edit(m_def, this).def_input_dirtiness = dirtiness;
    m_input_dirtiness = dirtiness;
}
int OfAttr::get_def_input_dirtiness() const { return m_def->def_input_dirtiness; }
void OfAttr::set_def_output_dirtiness(const int& dirtiness)
{
    of_attr_def::edit(m_def, this).def_output_dirtiness = dirtiness;
    m_output_dirtiness = dirtiness;
}
int OfAttr::get_def_output_dirtiness() const { return m_def->def_output_dirtiness; }

void OfAttr::add_dependency(CoreString name)
{
    OfAttr* attr = m_object->attribute_exists(name);
    // The name is resolved now, so the attribute depended on must already exist on the object. A
    // miss is logged and changes nothing.
    if (!attr) {
        CORE_LOG_WARNING("OfAttr.add_dependency: Failed to find attribute '"
                         << name << "' in class '" << m_object->get_class_name() << "'.\n");
        return;
    }
    // Adding the same dependency again has no effect, so the count is one of distinct attributes.
    if (!m_dependencies.exists(attr)) m_dependencies.add(attr);
}
unsigned int OfAttr::get_dependency_count() const { return m_dependencies.get_count(); }
OfAttr* OfAttr::get_dependency(const unsigned int& index) const
{
    // An index past the end gives null instead of an error.
    return index < m_dependencies.get_count() ? m_dependencies[index] : nullptr;
}
