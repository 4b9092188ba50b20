// Override records: ownership, initial states, merges and release; the
// store's construction, switches and bookkeeping tables.
#include "qd_of/of_overrides.h"

#include "qd_of/of_attr.h"
#include "qd_of/of_attr_state.h"
#include "qd_of/of_cid.h"
#include "qd_of/of_context.h"
#include "qd_of/of_context_engine.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/private/of_overrides_tools.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

// Holds, merges and undoes the changes laid over objects and their attributes. A store belongs to
// a context engine and shares one group tree with the nearest enclosing store, while its two
// switches live on the top store. Object and attribute overrides each keep a stack of records
// sorted by source path and a backup of the state before them: the backup is taken first, then
// either restored to undo the change or dropped by storing. Attribute overrides and stores point
// at each other, so whichever is destroyed first removes itself from the other.
CORE_IMPLEMENT_CLASS(OfOverrides, EventObject)

namespace {
std::unique_ptr<ParserEntry> copy_entry(const std::unique_ptr<ParserEntry>& entry)
{
    // The copy is deep, so source and copy can be released independently; a null entry stays null.
    return entry ? std::make_unique<ParserEntry>(*entry) : nullptr;
}

// The two arrays run in parallel and count must not exceed either. Names come out in table order,
// not in bit order, and zero reasons give an empty text.
CoreString join_reasons(const uint32_t& reasons, const uint32_t* bits, const char* const* texts, const int& count)
{
    CoreString text;
    for (int i = 0; i < count; ++i) {
        if (!(reasons & bits[i])) continue;
        if (!text.is_empty()) text += ", ";
        text += texts[i];
    }
    return text;
}

// The stack searches shared by object and attribute records. Stacks are
// sorted by source path, a path and everything below it together, so the
// matching records are one run and the search stops past it.
template <class Stack>
bool find_range(const Stack& stack, const CoreString& path, const uint32_t& mode, uint32_t& first, uint32_t& last)
{
    // Without one of these two bits there is nothing to search for. On each false return first and
    // last are left untouched, so callers must check the result before using them.
    if (!(mode & (OfOverrides::SEARCH_EQUAL | OfOverrides::SEARCH_BELOW))) return false;
    const uint32_t count = stack.get_count();
    uint32_t i = 0;
    for (; i < count; ++i) {
        const CoreString& record_path = stack[i].m_source.m_context_path;
        if (of_overrides::source_matches(record_path, path, mode)) break;
        // A record that sorts after the path ends the search, unless it lies below the path: the
        // run of descendants has to be walked through before giving up.
        if (of_overrides::compare_source_paths(record_path, path) > 0 &&
            !of_overrides::is_source_path_below(record_path, path))
            return false;
    }
    if (i == count) return false;
    // The match is widened while neighbours match too. With source paths "a", "a/b" and "c",
    // searching "a" with both modes gives first 0 and last 1.
    uint32_t j = i;
    while (j + 1 < count && of_overrides::source_matches(stack[j + 1].m_source.m_context_path, path, mode)) ++j;
    first = i;
    last = j;
    return true;
}
} // namespace

// ---- Sources ---------------------------------------------------------------------------------

OverrideSource::OverrideSource(const OfContext& top_context, const OfContext& source_context,
                               const uint32_t& group_index)
    : m_group_index(group_index)
{
    // When both contexts are the same one, the path stays empty.
    if (&top_context != &source_context) OfOverrides::get_context_path(top_context, source_context, m_context_path);
}

// ---- Attribute records ----------------------------------------------------------------------

AttributeOverrideInfos::AttributeOverrideInfos() = default;
AttributeOverrideInfos::AttributeOverrideInfos(const OverrideSource& source, const uint32_t& reasons)
    : BaseOverrideInfos(source, reasons)
{
}
AttributeOverrideInfos::AttributeOverrideInfos(AttributeOverrideInfos&& other) noexcept = default;
AttributeOverrideInfos& AttributeOverrideInfos::operator=(AttributeOverrideInfos&& other) noexcept = default;
// Defaulted here, where ParserEntry is a complete type, because destroying or moving a unique_ptr
// member needs the full definition.
AttributeOverrideInfos::~AttributeOverrideInfos() = default;

// Only the entry goes; source and reasons stay readable after a release.
void AttributeOverrideInfos::release() { m_entry.reset(); }

void AttributeOverrideInfos::clone(AttributeOverrideInfos& target) const
{
    // Cloning onto itself would release the entry first and then copy nothing, so it has to be
    // caught here.
    if (&target == this) return;
    target.release();
    target.m_source = m_source;
    target.m_reasons = m_reasons;
    target.m_entry = copy_entry(m_entry);
}

// Folds a newer record into this one and leaves the incoming one without its entry. The source of
// this record is kept.
void AttributeOverrideInfos::merge(AttributeOverrideInfos& incoming)
{
    const uint32_t in = incoming.m_reasons;
    if (in & REASON_LOCALIZED) {
        // The mask keeps the two lowest bits, which tell what was loaded, and drops the rest,
        // value bits included. Own reasons of 0x22 become 0x02 before the new bit is added.
        m_reasons = (m_reasons & 0x03u) | REASON_LOCALIZED;
    } else if (in & REASON_UNLOCALIZED) {
        m_reasons = (m_reasons & 0x03u) | REASON_UNLOCALIZED;
    } else if ((in & REASON_VALUE_UNCHANGED) && !(m_reasons & 0x9Fu)) {
        // An unchanged value is noted only if none of the bits in 0x9F is set, so it never hides a
        // localization or a changed value. Own reasons of 0x20 pass this test, 0x10 does not.
        m_reasons = (m_reasons & ~uint32_t(REASON_LOADED_VALUE_UNCHANGED)) | REASON_VALUE_UNCHANGED;
    }
    // The entry is taken over whichever branch ran above, even if it is null, so the newest
    // content wins.
    m_entry = std::move(incoming.m_entry);
    incoming.release();
}

CoreString AttributeOverrideInfos::get_attribute_reason(const uint32_t& reasons)
{
    // The last two bits are swapped against their numeric order to match the texts, so 0xC0 reads
    // "Value changed, Value unchanged". A new reason needs an element in both arrays and a higher
    // count.
    static const uint32_t bits[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x80, 0x40};
    static const char* const texts[] = {"Loaded Unlocalized", "Loaded localized", "Localized",
                                        "Unlocalized", "Loaded value changed", "Loaded value unchanged",
                                        "Value changed", "Value unchanged"};
    return join_reasons(reasons, bits, texts, 8);
}

// ---- Object records ----------------------------------------------------------------------------

ObjectOverrideInfos::CustomAttrInfos::CustomAttrInfos() = default;
ObjectOverrideInfos::CustomAttrInfos::CustomAttrInfos(CustomAttrInfos&& other) noexcept = default;
ObjectOverrideInfos::CustomAttrInfos& ObjectOverrideInfos::CustomAttrInfos::operator=(
    CustomAttrInfos&& other) noexcept = default;
ObjectOverrideInfos::CustomAttrInfos::~CustomAttrInfos() = default;
// The type owns its entry through a unique_ptr and cannot be copied implicitly. A field added to
// the type must be copied here too, or clones lose it.
ObjectOverrideInfos::CustomAttrInfos ObjectOverrideInfos::CustomAttrInfos::clone() const
{
    CustomAttrInfos copy;
    copy.m_name = m_name;
    copy.m_group = m_group;
    copy.m_entry = copy_entry(m_entry);
    copy.m_removed = m_removed;
    return copy;
}

ObjectOverrideInfos::CamAttrInfos::CamAttrInfos() = default;
ObjectOverrideInfos::CamAttrInfos::CamAttrInfos(CamAttrInfos&& other) noexcept = default;
ObjectOverrideInfos::CamAttrInfos& ObjectOverrideInfos::CamAttrInfos::operator=(CamAttrInfos&& other) noexcept =
    default;
ObjectOverrideInfos::CamAttrInfos::~CamAttrInfos() = default;
// Backups of removed cams are made with this, so a field left out here would be missing when the
// cam is created again.
ObjectOverrideInfos::CamAttrInfos ObjectOverrideInfos::CamAttrInfos::clone() const
{
    CamAttrInfos copy;
    copy.m_name = m_name;
    copy.m_group = m_group;
    copy.m_entry = copy_entry(m_entry);
    copy.m_removed = m_removed;
    copy.m_rule = m_rule;
    copy.m_exclusion_rule = m_exclusion_rule;
    copy.m_disabled = m_disabled;
    copy.m_builtin = m_builtin;
    return copy;
}

ObjectOverrideInfos::ObjectOverrideInfos() = default;
ObjectOverrideInfos::ObjectOverrideInfos(const OverrideSource& source, const uint32_t& reasons)
    : BaseOverrideInfos(source, reasons)
{
}
ObjectOverrideInfos::ObjectOverrideInfos(ObjectOverrideInfos&& other) noexcept = default;
ObjectOverrideInfos& ObjectOverrideInfos::operator=(ObjectOverrideInfos&& other) noexcept = default;
ObjectOverrideInfos::~ObjectOverrideInfos() = default;

// Empties the record of its content but leaves source and reasons as they are.
void ObjectOverrideInfos::release()
{
    m_comment_entry.reset();
    m_previous_comment_entry.reset();
    m_colortag_entry.reset();
    m_previous_colortag_entry.reset();
    m_custom_attributes.remove_all();
    m_cams.remove_all();
}

// Once stored, the earlier comment and colortag are no longer needed; the current entries and the
// attribute lists stay.
void ObjectOverrideInfos::set_stored()
{
    m_previous_comment_entry.reset();
    m_previous_colortag_entry.reset();
}

// Incoming changes win over those held here, matched by name for cams and custom attributes and by
// pairs of opposite bits for the reasons. The incoming record is emptied at the end, so it must
// not be used for its content afterwards.
void ObjectOverrideInfos::merge(ObjectOverrideInfos& incoming)
{
    // Removals read from a file carry no entry; they are merged like the
    // others so that reading a saved object never drops them.
    for (CamAttrInfos& in : incoming.m_cams) {
        // Neither content nor a removal: there is nothing to merge.
        if (!in.m_entry && !in.m_removed) continue;
        CamAttrInfos* own = nullptr;
        for (CamAttrInfos& cam : m_cams)
            if (cam.m_name == in.m_name) {
                own = &cam;
                break;
            }
        if (!own) {
            // The element is moved out, which leaves a hollow one in the incoming list until the
            // release at the end clears it.
            m_cams.add(std::move(in));
            continue;
        }
        // Both are removals, so the own record is kept whole. An incoming removal without an entry
        // would otherwise wipe out the entry held here.
        if (own->m_removed && in.m_removed) continue;
        // From here the incoming state replaces the own one. An attribute added here and removed
        // by the incoming record ends up as a removal, and the reverse turns a removal back into
        // an addition.
        own->m_removed = in.m_removed;
        own->m_group = in.m_group;
        own->m_rule = in.m_rule;
        own->m_exclusion_rule = in.m_exclusion_rule;
        own->m_disabled = in.m_disabled;
        own->m_builtin = in.m_builtin;
        own->m_entry = std::move(in.m_entry);
    }
    // Custom attributes follow the same rules as the cams above, with fewer fields to carry over.
    for (CustomAttrInfos& in : incoming.m_custom_attributes) {
        if (!in.m_entry && !in.m_removed) continue;
        CustomAttrInfos* own = nullptr;
        for (CustomAttrInfos& attr : m_custom_attributes)
            if (attr.m_name == in.m_name) {
                own = &attr;
                break;
            }
        if (!own) {
            m_custom_attributes.add(std::move(in));
            continue;
        }
        if (own->m_removed && in.m_removed) continue;
        own->m_removed = in.m_removed;
        own->m_group = in.m_group;
        own->m_entry = std::move(in.m_entry);
    }
    const uint32_t in = incoming.m_reasons;
    // Locked and unlocked exclude each other, so setting one clears the other. Own reasons
    // "Unlocked" (0x02) merged with "Locked" (0x01) give 0x01; if the incoming record has neither,
    // the own state stays.
    if (in & REASON_LOCKED) m_reasons = (m_reasons & ~uint32_t(REASON_UNLOCKED)) | REASON_LOCKED;
    else if (in & REASON_UNLOCKED) m_reasons = (m_reasons & ~uint32_t(REASON_LOCKED)) | REASON_UNLOCKED;
    if (in & REASON_DISABLED) m_reasons = (m_reasons & ~uint32_t(REASON_ENABLED)) | REASON_DISABLED;
    else if (in & REASON_ENABLED) m_reasons = (m_reasons & ~uint32_t(REASON_DISABLED)) | REASON_ENABLED;
    // Only the current comment is taken over. The previous comment held here is left alone, and
    // the incoming one is dropped by the release below.
    if (in & REASON_COMMENT_CHANGED) {
        m_reasons = (m_reasons & ~uint32_t(REASON_COMMENT_PRECHANGED)) | REASON_COMMENT_CHANGED;
        m_comment_entry = std::move(incoming.m_comment_entry);
    }
    if (in & REASON_COLORTAG_CHANGED) {
        m_reasons = (m_reasons & ~uint32_t(REASON_COLORTAG_PRECHANGED)) | REASON_COLORTAG_CHANGED;
        m_colortag_entry = std::move(incoming.m_colortag_entry);
    }
    incoming.release();
}

CoreString ObjectOverrideInfos::get_object_reason(const uint32_t& reasons)
{
    // Here bits and texts are both in numeric order: 0x05 reads "Locked, Disabled".
    static const uint32_t bits[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
    static const char* const texts[] = {"Locked", "Unlocked", "Disabled", "Enabled", "Comment prechanged",
                                        "Comment changed", "Colortag prechanged", "Colortag changed"};
    return join_reasons(reasons, bits, texts, 8);
}

// ---- Attribute overrides ------------------------------------------------------------------------

AttributeOverrides::AttributeOverrides() = default;
AttributeOverrides::AttributeOverrides(AttributeOverrides&& other) noexcept = default;
AttributeOverrides& AttributeOverrides::operator=(AttributeOverrides&& other) noexcept = default;

AttributeOverrides::~AttributeOverrides()
{
    release();
    // No store may keep pointing at a record that is gone.
    CoreVector<OfOverrides*> registrations(std::move(m_registrations));
    // The list was moved into a local first, so the loop does not depend on a member that could
    // change under it. Each store drops this record from its table.
    for (OfOverrides* overrides : registrations) overrides->unregister_referenced_record(this);
}

void AttributeOverrides::backup_initial_state(OfAttr* attr)
{
    if (!attr) return;
    // A revert state marked dirty predates the content read since: the live
    // value is what that content holds.
    const OfAttrState* revert = attr->is_revert_dirty() ? nullptr : attr->get_revert_state();
    // A copy is kept, so later changes to the attribute's revert state do not reach the backup.
    // Any backup taken earlier is replaced.
    if (revert) m_initial_state.reset(revert->create_copy());
    else m_initial_state.reset(attr->save_state(OfAttr::VALUE_PAGE_LIVE));
}

void AttributeOverrides::restore_initial_state(OfAttr* attr)
{
    // Without a backup nothing happens, so calling this after the state was released does no harm.
    if (attr && m_initial_state) attr->restore_state(m_initial_state.get(), false);
}

void AttributeOverrides::release_initial_state() { m_initial_state.reset(); }

// Remembers the owner by factory and full name instead of by pointer. An attribute without a
// parent object leaves the former target in place.
void AttributeOverrides::set_attr(OfAttr* attr)
{
    if (!attr || !attr->get_parent_object()) return;
    OfObject* object = attr->get_parent_object();
    m_factory = &object->get_factory();
    m_object_path = object->get_full_name();
}

// Looks the attribute up afresh on each call, so a deleted object or attribute gives null and not
// a dangling pointer. Callers must expect null, also before set_attr() has run.
OfAttr* AttributeOverrides::get_attr() const
{
    if (!m_factory) return nullptr;
    OfObject* object = m_factory->object_exists(m_object_path);
    return object ? object->attribute_exists(m_name) : nullptr;
}

bool AttributeOverrides::has_top_level_override() const
{
    // Only the first record is asked, so the answer relies on the stack being kept in order.
    return m_stack.get_count() > 0 && m_stack[0].is_top_level_override();
}

void AttributeOverrides::set_partially_applied(const unsigned& kind)
{
    m_partially_applied = true;
    m_override_kind = kind;
}

// Accepts the current state: with the backup gone, restore_initial_state() does nothing until a
// new backup is taken.
void AttributeOverrides::store()
{
    m_initial_state.reset();
    m_partially_applied = false;
    m_dirty = true;
    m_override_kind = 0;
}

// Drops records and backup but keeps m_registrations, which the destructor still needs to sign off
// from the stores.
void AttributeOverrides::release()
{
    for (AttributeOverrideInfos& record : m_stack) record.release();
    m_initial_state.reset();
    m_stack.remove_all();
}

bool AttributeOverrides::find_stack_index(const CoreString& path, const uint32_t& search_mode,
                                          uint32_t& index) const
{
    uint32_t last = 0;
    // The end of the run is thrown away; index receives its first record and is unchanged if
    // nothing matches.
    return find_range(m_stack, path, search_mode, index, last);
}

bool AttributeOverrides::find_stack_range(const CoreString& path, const uint32_t& search_mode, uint32_t& first,
                                          uint32_t& last) const
{
    return find_range(m_stack, path, search_mode, first, last);
}

// ---- Object overrides ------------------------------------------------------------------------------

ObjectOverrides::ObjectOverrides() = default;
ObjectOverrides::~ObjectOverrides() { release(); }

// Comment and colortag are read from the object, while the disabled and locked states may have to
// be worked out from the reasons, because the object may already carry the change.
void ObjectOverrides::backup_initial_state(OfObject* object, const unsigned& reasons)
{
    if (!object) return;
    m_initial_state_exists = true;
    m_initial_comment = object->get_comment();
    m_initial_colortag = object->get_colortag();
    // The reason names the new state, so the initial one is its opposite: an "Enabled" reason
    // means the object was disabled before. Without either reason the object's own flag is used.
    if (reasons & (ObjectOverrideInfos::REASON_DISABLED | ObjectOverrideInfos::REASON_ENABLED))
        m_initial_disabled = (reasons & ObjectOverrideInfos::REASON_ENABLED) != 0;
    else
        m_initial_disabled = (object->get_flags() & OfItem::FLAG_DISABLED) != 0;
    // The same inversion applies to the lock: "Unlocked" means it was locked before.
    if (reasons & (ObjectOverrideInfos::REASON_LOCKED | ObjectOverrideInfos::REASON_UNLOCKED))
        m_initial_user_locked = (reasons & ObjectOverrideInfos::REASON_UNLOCKED) != 0;
    else
        m_initial_user_locked = object->is_user_locked();
}

// Puts back the plain properties first, then deletes what the overrides created, and only then
// recreates what they removed. With that order a name found in both lists ends up with its initial
// attribute.
void ObjectOverrides::restore_initial_state(OfObject* object)
{
    if (!object) return;
    object->set_comment(m_initial_comment);
    object->set_colortag(m_initial_colortag);
    OfContext& context = *object->get_context();
    // The lock of a context's options object is set through the context, not on the object itself.
    if (context.is_options(*object)) context.set_user_locked(m_initial_user_locked);
    else object->set_user_locked(m_initial_user_locked);
    object->set_disabled(m_initial_disabled);
    for (const CoreString& name : m_created_custom_attributes) {
        OfAttr* attr = object->attribute_exists(name);
        // The is_custom() check keeps an attribute of the class itself from being removed if it
        // happens to bear the same name.
        if (attr && attr->is_custom()) object->remove_attribute(*attr);
    }
    for (const CoreString& name : m_created_cams) {
        OfAttr* attr = context.attribute_exists(name);
        if (!attr) continue;
        const unsigned int index = context.find_cam(*attr);
        // An index that is not below the count means the attribute is not a cam, and nothing is
        // removed.
        if (index < context.get_cam_count()) context.remove_cam(index, true);
    }
    OfSerialOptions options = OfSerialOptions::get_default();
    options.m_mode |= OfSerialOptions::MODE_COPY;
    for (CustomAttrInfos& initial : m_initial_custom_attributes) {
        if (!initial.m_entry) continue;
        CoreVector<const ParserEntry*> entries;
        // The entries list holds bare pointers, so the wrapper has to live until
        // deserialize_attrs() has returned.
        std::unique_ptr<ParserEntry> wrapper;
        if (!initial.m_group.is_empty()) {
            // The class-definition reader takes grouped attributes inside an
            // "attribute_group" entry.
            wrapper = std::make_unique<ParserEntry>("attribute_group", ParserEntry::TYPE_IDENTIFIER, 0, 0);
            wrapper->add_string(initial.m_group);
            // The group gets a copy, because the original stays owned by the backup, which is not
            // used up by a restore.
            wrapper->add_group(nullptr)->add_entry(*new ParserEntry(*initial.m_entry));
            entries.add(wrapper.get());
        } else {
            entries.add(initial.m_entry.get());
        }
        OfCid::deserialize_attrs(*object, entries, options);
    }
    for (CamAttrInfos& initial : m_initial_cams) {
        if (!initial.m_entry) continue;
        // Here too a copy is passed on, together with the rules and flags that are kept beside the
        // entry and not in it.
        std::unique_ptr<ParserEntry> cam(OfOverrides::_make_cam_entry(new ParserEntry(*initial.m_entry),
                                                                      initial.m_rule, initial.m_exclusion_rule,
                                                                      initial.m_disabled, initial.m_builtin));
        if (cam) context.deserialize_cam(*cam);
    }
}

// Comment, colortag and the two flags keep their old values; m_initial_state_exists is what tells
// whether they count.
void ObjectOverrides::release_initial_state()
{
    m_initial_state_exists = false;
    m_initial_custom_attributes.remove_all();
    m_initial_cams.remove_all();
    m_created_custom_attributes.remove_all();
    m_created_cams.remove_all();
}

// Notes how to undo one record: a removed attribute is kept so it can be recreated, an added one
// is listed by name so it can be removed.
void ObjectOverrides::update_initial_state(CustomAttrInfos& record)
{
    if (record.m_removed) {
        // The first backup wins; a second removal of the same name must not replace the initial
        // content.
        for (const CustomAttrInfos& initial : m_initial_custom_attributes)
            if (initial.m_name == record.m_name) return;
        CustomAttrInfos copy = record.clone();
        // The copy describes the attribute as it was before the removal, so it must not be marked
        // as removed.
        copy.m_removed = false;
        m_initial_custom_attributes.add(std::move(copy));
        return;
    }
    if (m_created_custom_attributes.find(record.m_name) == CoreVector<CoreString>::npos)
        m_created_custom_attributes.add(record.m_name);
}

// Does for cams what update_initial_state() does for custom attributes, with lists of its own. The
// clone also carries the rules and flags needed to rebuild the cam.
void ObjectOverrides::update_cam_initial_state(CamAttrInfos& record)
{
    if (record.m_removed) {
        for (const CamAttrInfos& initial : m_initial_cams)
            if (initial.m_name == record.m_name) return;
        CamAttrInfos copy = record.clone();
        copy.m_removed = false;
        m_initial_cams.add(std::move(copy));
        return;
    }
    if (m_created_cams.find(record.m_name) == CoreVector<CoreString>::npos) m_created_cams.add(record.m_name);
}

bool ObjectOverrides::has_top_level_object_override() const
{
    return m_stack.get_count() > 0 && m_stack[0].is_top_level_override();
}

bool ObjectOverrides::has_top_level_attribute_override() const
{
    for (const std::unique_ptr<AttributeOverrides>& attr : m_attribute_overrides)
        if (attr->has_top_level_override()) return true;
    return false;
}

bool ObjectOverrides::has_top_level_override() const
{
    return has_top_level_object_override() || has_top_level_attribute_override();
}

// Covers the object's own records only; attribute overrides have a store() of their own, which is
// not called from here.
void ObjectOverrides::store()
{
    release_initial_state();
    m_dirty = true;
    for (ObjectOverrideInfos& record : m_stack) record.set_stored();
    m_partially_applied = false;
}

// Destroying the attribute overrides also takes them out of the tables of the stores they are
// registered with. Pointers returned by find_attribute_overrides() are invalid afterwards.
void ObjectOverrides::release_attribute_overrides() { m_attribute_overrides.remove_all(); }

void ObjectOverrides::release_object_overrides()
{
    for (ObjectOverrideInfos& record : m_stack) record.release();
    m_stack.remove_all();
}

void ObjectOverrides::release()
{
    release_attribute_overrides();
    release_object_overrides();
    m_initial_custom_attributes.remove_all();
    m_initial_cams.remove_all();
}

bool ObjectOverrides::find_stack_index(const CoreString& path, const uint32_t& search_mode, uint32_t& index) const
{
    uint32_t last = 0;
    return find_range(m_stack, path, search_mode, index, last);
}

bool ObjectOverrides::find_stack_range(const CoreString& path, const uint32_t& search_mode, uint32_t& first,
                                       uint32_t& last) const
{
    return find_range(m_stack, path, search_mode, first, last);
}

// The result is borrowed from this object, and null means that the attribute has no overrides.
AttributeOverrides* ObjectOverrides::find_attribute_overrides(const CoreString& name) const
{
    for (const std::unique_ptr<AttributeOverrides>& attr : m_attribute_overrides)
        if (attr->m_name == name) return attr.get();
    return nullptr;
}

// ---- The store ---------------------------------------------------------------------------------------

OfOverrides::OfOverrides(OfOverridesContextEngine& engine) : m_engine(engine)
{
    OfContext& context = engine.get_context();
    // Parents are tried from the inside out, so the nearest one with a store supplies the tree. A
    // parent without a store is passed over and the search goes on.
    for (OfContext* parent = context.get_parent(); parent; parent = parent->get_parent()) {
        // This test must come before the cast below, which is unchecked and relies on the engine
        // being of the override kind.
        if (!is_override_context(*parent)) continue;
        OfOverrides* outer = static_cast<OfOverridesContextEngine&>(parent->get_engine()).get_overrides();
        if (!outer) continue;
        m_top_level_reference = false;
        m_override_tree = outer->m_override_tree;
        break;
    }
    // No enclosing store was found, so this one starts a tree that stores created further inside
    // can share.
    if (!m_override_tree) m_override_tree.reset(new OverrideGroupInfos());
}

// Connects on the first registration of a referenced object; the flag keeps later calls from
// connecting the same handlers again.
void OfOverrides::hear_factory()
{
    if (m_hears_factory) return;
    m_hears_factory = true;
    OfObjectFactory& factory = get_context().get_factory();
    connect(factory, "EVT_ID_OF_ADD_CONTEXT", &OfOverrides::on_provider_path_change, nullptr);
    connect(factory, "EVT_ID_OF_RENAME_CONTEXT", &OfOverrides::on_provider_path_change, nullptr);
    connect(factory, "EVT_ID_OF_PENDING_PROMOTE", &OfOverrides::on_pending_promoted, this);
}

OfOverrides::~OfOverrides()
{
    m_override_groups.remove_all();
    m_pasted_objects.remove_all();
    m_pasted_contexts.remove_all();
    // Records that outlive this store must not call back into it.
    for (auto it = m_referenced_objects.begin(); it != m_referenced_objects.end(); ++it)
        for (AttributeOverrides* record : it->get_value()) record->m_registrations.remove_item(this);
    m_referenced_objects.remove_all();
    m_override_tree.release();
}

unsigned long long OfOverrides::get_memory_size() const
{
    unsigned long long size = sizeof(*this) + m_referenced_objects.get_memory_size() +
                              m_pasted_objects.get_memory_size() + m_pasted_contexts.get_memory_size();
    // Only the tables held by this store are added; the override tree, which may be shared with
    // other stores, is not counted.
    for (const std::unique_ptr<OverrideGroupInfos>& table : m_override_groups) size += table->get_memory_size();
    return size;
}

const OverrideGroupInfos* OfOverrides::get_override_group_table(const uint32_t& index) const
{
    // An index past the end gives null instead of reading outside the list.
    return index < m_override_groups.get_count() ? m_override_groups[index].get() : nullptr;
}

OfContext& OfOverrides::get_context() const { return m_engine.get_context(); }

// Falls back to this store when there is no top engine or it has no store yet, so callers can rely
// on getting one.
OfOverrides& OfOverrides::get_top_overrides() const
{
    OfOverridesContextEngine* top = get_top_override_engine();
    OfOverrides* overrides = top ? top->get_overrides() : nullptr;
    return overrides ? *overrides : const_cast<OfOverrides&>(*this);
}

bool OfOverrides::is_listening_events() const { return get_top_overrides().m_listening_events; }
// Returns the former value so that a caller can switch listening off for a while and put back what
// it found, which keeps nested calls working. The switch acts on the top store and so for all
// stores below it.
bool OfOverrides::set_listening_events(bool value)
{
    OfOverrides& top = get_top_overrides();
    const bool previous = top.m_listening_events;
    top.m_listening_events = value;
    return previous;
}
bool OfOverrides::is_update_content_allowed() const { return get_top_overrides().m_update_content_allowed; }
// Works like set_listening_events(): kept on the top store, with the former value returned for
// restoring.
bool OfOverrides::set_allowed_update_content(bool value)
{
    OfOverrides& top = get_top_overrides();
    const bool previous = top.m_update_content_allowed;
    top.m_update_content_allowed = value;
    return previous;
}

// A path that is already mapped takes the new name. Objects and contexts have separate tables, so
// the same path can stand in both.
void OfOverrides::add_paste_item_mapping(const CoreString& path, const CoreString& new_name, const bool& is_object)
{
    if (is_object) m_pasted_objects.set(path, new_name);
    else m_pasted_contexts.set(path, new_name);
}

void OfOverrides::clear_paste_item_mapping()
{
    m_pasted_objects.remove_all();
    m_pasted_contexts.remove_all();
}

void OfOverrides::register_referenced_object(OfObject* object, AttributeOverrides* attribute_overrides)
{
    if (!object || !attribute_overrides) return;
    // The table must not outlive the objects it lists.
    if (!m_referenced_objects.contains(object))
        connect(*object, "EVT_ID_OF_OBJECT_DELETE", &OfOverrides::on_referenced_object_delete, nullptr);
    hear_factory();
    // The same record may be listed more than once for an object, but it notes this store only
    // once.
    m_referenced_objects[object].add(attribute_overrides);
    if (attribute_overrides->m_registrations.find(this) == CoreVector<OfOverrides*>::npos)
        attribute_overrides->m_registrations.add(this);
}

// The list belongs to the table; unregistering its last record removes it and leaves the pointer
// invalid.
const CoreVector<AttributeOverrides*>* OfOverrides::get_referenced_object_records(OfObject* object) const
{
    return m_referenced_objects.find(object);
}

void OfOverrides::unregister_referenced_record(AttributeOverrides* attribute_overrides)
{
    // Objects left without records are collected first and removed after the loop, because
    // removing keys would disturb the iteration.
    CoreVector<OfObject*> emptied;
    for (auto it = m_referenced_objects.begin(); it != m_referenced_objects.end(); ++it) {
        CoreVector<AttributeOverrides*>& records = it->get_value();
        // Repeats until no copy is left, as a record can have been added several times.
        while (records.remove_item(attribute_overrides)) {
        }
        if (records.is_empty()) emptied.add(it->get_key());
    }
    for (OfObject* object : emptied) m_referenced_objects.remove(object);
}

void OfOverrides::init(const ParserEntry* entry)
{
    clear();
    // A store that found an enclosing one when it was made has this flag cleared and skips the
    // step, since it uses the outer tree.
    if (m_top_level_reference) _recurse_set_override_tree();
    clear_and_apply(entry, OfSerialOptions::get_default());
}
