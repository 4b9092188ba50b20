// The "overrides" entry: writing the top-level records of the override
// tree into it and reading it back into records.
#include "qd_base/core_log.h"
#include "qd_of/of_app.h"
#include "qd_of/of_attr.h"
#include "qd_of/of_cid.h"
#include "qd_of/of_context.h"
#include "qd_of/of_object.h"
#include "qd_of/of_object_factory.h"
#include "qd_of/of_overrides.h"
#include "qd_of/of_serial_options.h"
#include "qd_of/of_time.h"
#include "qd_of/private/of_overrides_tools.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

using namespace of_overrides;

namespace {

// The values are the positions of the same names in reserved_names(): _deserialize() switches on
// the index found there, so a name added, removed or moved in one list must change in the other
// too.
enum Reserved { RESERVED_LOCKED, RESERVED_DISABLED, RESERVED_COMMENT, RESERVED_COLORTAG, RESERVED_CUSTOM, RESERVED_CAMS };

const CoreVector<CoreString>& reserved_names()
{
    static const CoreVector<CoreString> names{"locked", "disabled", "comment", "colortag", "custom_attributes", "CAMs"};
    return names;
}

// The group gets a heap copy, so the record keeps its own entry and can be written again.
ParserEntry* add_copy(ParserGroup& group, const ParserEntry& entry) { return group.add_entry(*new ParserEntry(entry)); }

// Appends a name to the "removed_names" entry of a group, made on first use.
void add_removed_name(ParserGroup& group, ParserEntry*& removed, const CoreString& name)
{
    // The caller's pointer starts null and is kept between calls, so several removals share one
    // entry, and a group without removals gets none.
    if (!removed) removed = group.add_entry("removed_names");
    removed->add_string(name);
}

bool has_string_then_group(const ParserEntry& entry)
{
    // The count is tested first, so neither value is asked for when it is missing. Further values
    // after the group are accepted and ignored.
    return entry.get_value_count() >= 2 && entry.is_value_string(0) && entry.is_value_group(1);
}

bool first_value_is(const ParserEntry& entry, const ParserValue::Type& type)
{
    return entry.get_value_count() > 0 && entry.get_value_type(0) == type;
}

void relative_reference_values(ParserEntry& entry, const OfContext& context)
{
    for (unsigned int i = 0; i < entry.get_value_count(); ++i) {
        // An empty string stays empty instead of going through the path conversion, and values
        // that are not strings keep their place and content.
        if (!entry.is_value_string(i) || entry.get_string(i).is_empty()) continue;
        entry.set_string(OfOverrides::make_relative_path(entry.get_string(i), context), i);
    }
}

} // namespace

// ---- Small entries -----------------------------------------------------------------------------------

ParserEntry* OfOverrides::_serialize_lock_override(const bool& locked)
{
    // The false value is written as well: it records an explicit unlock, which _deserialize()
    // turns back into REASON_UNLOCKED, while no entry at all means no lock override. The caller
    // owns the result.
    std::unique_ptr<ParserEntry> entry = make_entry("locked");
    entry->add_bool(locked);
    return entry.release();
}

ParserEntry* OfOverrides::_serialize_disable_override(const bool& disabled)
{
    std::unique_ptr<ParserEntry> entry = make_entry("disabled");
    entry->add_bool(disabled);
    return entry.release();
}

// Besides building an entry for a comment, this gives _deserialize() the empty comment that it
// stores as the previous value of a record.
ParserEntry* OfOverrides::_serialize_comment_override(const CoreString& comment)
{
    std::unique_ptr<ParserEntry> entry = make_entry("comment");
    entry->add_string(comment);
    return entry.release();
}

ParserEntry* OfOverrides::_serialize_colortag_override(const CoreString& colortag)
{
    std::unique_ptr<ParserEntry> entry = make_entry("colortag");
    entry->add_string(colortag);
    return entry.release();
}

// Takes ownership of the attribute, which may be null. The result is a "CAM" group that holds the
// rule, even an empty one, then the exclusion rule, the attribute and the two flags, each present
// only when set. The caller owns the entry returned.
ParserEntry* OfOverrides::_make_cam_entry(ParserEntry* attribute, const CoreString& rule, const CoreString& exclusion,
                                          const bool& disabled, const bool& builtin)
{
    std::unique_ptr<ParserEntry> owned(attribute);
    std::unique_ptr<ParserEntry> entry = make_entry("CAM");
    ParserGroup& group = *entry->add_group(nullptr);
    group.add_entry("cam_rule")->add_string(rule);
    if (!exclusion.is_empty()) group.add_entry("exclusion_cam_rule")->add_string(exclusion);
    // Released only as the group takes it, so until here the attribute is freed if building the
    // entry fails.
    if (owned) group.add_entry(*owned.release());
    if (disabled) group.add_entry("cam_disabled")->add_bool(true);
    if (builtin) group.add_entry("cam_builtin")->add_bool(true);
    return entry.release();
}

// Writes the attribute's value, or markers in its group when the reasons say that the override is
// not a plain value. The caller owns the result, which is null for a null attribute or when the
// attribute itself serializes to nothing.
ParserEntry* OfOverrides::_serialize_attribute(const OfAttr* attr, const unsigned& reasons,
                                               const OfSerialOptions& options)
{
    if (!attr) return nullptr;
    // Bit 0x08 decides alone, while 0x01 counts only without 0x04. So 0x01 gives true, 0x05 gives
    // false and 0x0D gives true again.
    const bool unlocalized = (reasons & 0x08) || ((reasons & 0x01) && !(reasons & 0x04));
    // Bit 0x04 rules this out, and so does 0x02 unless 0x08 is there too. Then either 0x40 without
    // 0x10 or 0x20 without 0x80 is enough. So 0x40 gives true, 0x50 and 0x42 give false, 0x4A
    // gives true, and 0x70 gives true through 0x20.
    const bool unchanged = !(reasons & 0x04) && !((reasons & 0x02) && !(reasons & 0x08)) &&
                           (((reasons & 0x40) && !(reasons & 0x10)) || ((reasons & 0x20) && !(reasons & 0x80)));
    const bool flag_overrides = attr->has_flag_overrides();
    bool expression_overrides = false;
    // The loop ends at the first value with expression overrides, since one is enough to force the
    // group form.
    for (unsigned int i = 0; !expression_overrides && i < attr->get_value_count(); ++i)
        expression_overrides = attr->has_expression_overrides(i);
    // The changes go into a copy, so the caller's options serve the next attribute as they were.
    OfSerialOptions used(options);
    // The markers below can only be added to a group, so the group form is forced whenever one is
    // due, even for an attribute that would otherwise be written as a bare value.
    if (unlocalized || unchanged || flag_overrides || expression_overrides) used.m_force_group = true;
    if (unlocalized || unchanged) used.m_skip_plain_values = true;
    used.m_no_declarations = true;
    if (flag_overrides) used.m_write_flag_differences = true;
    ParserEntry* entry = attr->serialize(used);
    // The entry may be null or hold no group as its first value. It is then returned as it is,
    // without markers.
    if (entry && entry->get_value_count() > 0 && entry->is_value_group(0)) {
        ParserGroup* group = entry->get_group(0);
        if (unlocalized) group->add_entry("#unlocalized")->add_bool(true);
        if (unchanged) group->add_entry("#value_unchanged")->add_bool(true);
    }
    return entry;
}

// ---- Writing -------------------------------------------------------------------------------------------

ParserEntry* OfOverrides::serialize(const OfSerialOptions& options) const
{
    // The group belongs to the entry, so returning null when no record was written frees both.
    // Callers thus get either an entry with content, which they own, or null, never an empty
    // "overrides" entry.
    std::unique_ptr<ParserEntry> entry = make_entry("overrides");
    ParserGroup* group = entry->add_group(nullptr);
    for (auto it = m_override_tree->begin(); it != m_override_tree->end(); ++it)
        _serialize_override(*it->get_value(), it->get_key(), group, options);
    return group->get_entry_count() > 0 ? entry.release() : nullptr;
}

ParserEntry* OfOverrides::serialize(const OfSerialOptions& options, const CoreBasicArray<CoreString>& paths,
                                    const bool& below_only) const
{
    const OfContext& top = *get_top_override_context();
    CoreVector<CoreString> keys;
    // A true result means that the paths need no filtering: the whole tree is written and
    // below_only plays no part. This is asked before the test for an empty list, so that test only
    // decides when the answer was false.
    if (_from_path_to_keys(top, paths, keys)) return serialize(options);
    if (paths.is_empty()) return nullptr;
    std::unique_ptr<ParserEntry> entry = make_entry("overrides");
    ParserGroup* group = entry->add_group(nullptr);
    for (auto it = m_override_tree->begin(); it != m_override_tree->end(); ++it)
        if (_is_override_to_consider(it->get_key(), keys, below_only))
            _serialize_override(*it->get_value(), it->get_key(), group, options);
    return group->get_entry_count() > 0 ? entry.release() : nullptr;
}

ParserEntry* OfOverrides::get_settings(OfContext* context) const
{
    // Without a context the default options are used and paths are written as the records hold
    // them. With one, m_context is set, and that is what makes _serialize_override() write
    // relative paths.
    if (!context) return serialize(OfSerialOptions::get_default());
    OfSerialOptions options(context->get_factory().get_application(), OfSerialOptions::MODE_DEFAULT);
    options.m_context = context;
    return serialize(options);
}

// Collects the entries of one object first and creates its "object" or "context" entry only if
// there are some. Until the last loop hands them to that entry, the collected pointers are owned
// here.
void OfOverrides::_serialize_override(const ObjectOverrides& overrides, const CoreString& key, ParserGroup* group,
                                      const OfSerialOptions& options) const
{
    if (!group) return;
    CoreVector<ParserEntry*> written;
    for (const std::unique_ptr<AttributeOverrides>& attr : overrides.m_attribute_overrides) {
        OfAttr* live = attr->get_attr();
        // A record without a live attribute is still written, because only an attribute that
        // exists can say that it is not saveable.
        if (live && !live->is_saveable()) continue;
        uint32_t index = 0;
        // Only the stack record stored under the empty key is written. Records under other keys
        // are passed over, and an attribute that has no such record adds nothing.
        if (!attr->find_stack_index(CoreString(), SEARCH_EQUAL, index)) continue;
        const AttributeOverrideInfos& record = attr->m_stack[index];
        // Records that come from an override group are left out here, as are records without an
        // entry or with an entry that holds no value.
        if (record.is_from_override_group() || !record.m_entry || !record.m_entry->has_value()) continue;
        // The paths are rewritten below, so this works on a copy and the stored record keeps its
        // own.
        auto copy = std::make_unique<ParserEntry>(*record.m_entry);
        if (options.m_context) {
            // For a reference that cannot be textured, each string value is a path to convert. For
            // a textured attribute, or one with no live attribute to ask for its type, only the
            // "texture" entry inside the value's group is converted. Other live attributes keep
            // their values unchanged.
            if (live && !live->is_textured(true) && live->get_type() == OfAttr::TYPE_REFERENCE) {
                relative_reference_values(*copy, *options.m_context);
            } else if (!live || live->is_textured(true)) {
                if (copy->get_value_count() > 0 && copy->is_value_group(0))
                    if (ParserEntry* texture = copy->get_group(0)->get_entry("texture"))
                        if (texture->get_value_count() > 0 && texture->is_value_string(0))
                            texture->set_string(make_relative_path(texture->get_string(0), *options.m_context), 0);
            }
        }
        written.add(copy.release());
    }

    uint32_t index = 0;
    // The object's own record follows the same rule as its attributes: the one under the empty
    // key, and not from an override group.
    if (overrides.find_stack_index(CoreString(), SEARCH_EQUAL, index) &&
        !overrides.m_stack[index].is_from_override_group()) {
        const ObjectOverrideInfos& record = overrides.m_stack[index];
        const uint32_t reasons = record.m_reasons;
        // Either bit causes an entry and REASON_LOCKED gives its value, so REASON_UNLOCKED alone
        // writes false. With neither bit the lock state is not mentioned. Disabling works the same
        // way.
        if (reasons & (ObjectOverrideInfos::REASON_LOCKED | ObjectOverrideInfos::REASON_UNLOCKED))
            written.add(_serialize_lock_override((reasons & ObjectOverrideInfos::REASON_LOCKED) != 0));
        if (reasons & (ObjectOverrideInfos::REASON_DISABLED | ObjectOverrideInfos::REASON_ENABLED))
            written.add(_serialize_disable_override((reasons & ObjectOverrideInfos::REASON_DISABLED) != 0));
        // The reason bit and the stored entry are both needed, so a record that has the bit but no
        // entry writes nothing.
        if ((reasons & ObjectOverrideInfos::REASON_COMMENT_CHANGED) && record.m_comment_entry)
            written.add(new ParserEntry(*record.m_comment_entry));
        if ((reasons & ObjectOverrideInfos::REASON_COLORTAG_CHANGED) && record.m_colortag_entry)
            written.add(new ParserEntry(*record.m_colortag_entry));
        if (!record.m_custom_attributes.is_empty()) {
            std::unique_ptr<ParserEntry> custom = make_entry("custom_attributes");
            ParserGroup& attrs = *custom->add_group(nullptr);
            ParserEntry* removed = nullptr;
            // Maps a group name to the inner group already made for it, so attributes of one group
            // share one "attribute_group" even when others stand between them. Groups "a", "b",
            // "a" give two wrappers, the first with two attributes.
            CoreHashTable<CoreString, ParserGroup*> groups;
            for (const ObjectOverrideInfos::CustomAttrInfos& info : record.m_custom_attributes) {
                // This comes before the test for removal, so the removal of an attribute that is
                // known and not saveable is not written either.
                if (info.m_attr && !info.m_attr->is_saveable()) continue;
                if (info.m_removed) {
                    add_removed_name(attrs, removed, info.m_name);
                    continue;
                }
                if (!info.m_entry) continue;
                // Ungrouped attributes and those of "general" go directly into
                // "custom_attributes". On reading, such entries get no group name, so "general"
                // comes back as ungrouped.
                if (info.m_group.is_empty() || info.m_group == "general") {
                    add_copy(attrs, *info.m_entry);
                    continue;
                }
                ParserGroup** target = groups.find(info.m_group);
                if (!target) {
                    ParserEntry* wrapper = attrs.add_entry("attribute_group");
                    wrapper->add_string(info.m_group);
                    groups.set(info.m_group, wrapper->add_group(nullptr));
                    // Looked up again because the code below needs a pointer to the stored value,
                    // and the first search gave null.
                    target = groups.find(info.m_group);
                }
                add_copy(**target, *info.m_entry);
            }
            written.add(custom.release());
        }
        if (!record.m_cams.is_empty()) {
            std::unique_ptr<ParserEntry> cams = make_entry("CAMs");
            ParserGroup& entries = *cams->add_group(nullptr);
            ParserEntry* removed = nullptr;
            for (const ObjectOverrideInfos::CamAttrInfos& info : record.m_cams) {
                if (info.m_removed) {
                    add_removed_name(entries, removed, info.m_name);
                    continue;
                }
                if (!info.m_entry) continue;
                // The copy of the attribute passes to _make_cam_entry(), which puts it into the
                // "CAM" group or frees it.
                entries.add_entry(*_make_cam_entry(new ParserEntry(*info.m_entry), info.m_rule, info.m_exclusion_rule,
                                                   info.m_disabled, info.m_builtin));
            }
            written.add(cams.release());
        }
    }
    // Leaving before the object's entry is added keeps the group empty, which serialize() relies
    // on to return null.
    if (written.is_empty()) return;

    const CoreString& options_name = OfContext::get_options_object_name();
    ParserEntry* object = nullptr;
    // The key of a context's options is written as a "context" entry with the context's path: the
    // options name is cut off, then the slash before it, so "a/b/" plus that name becomes "a/b".
    // _deserialize() joins the two again, so both sides must change together.
    if (key.ends_with(options_name)) {
        CoreString path = key.sub_string(0, key.get_length() - options_name.get_length());
        if (path.ends_with("/")) path = path.sub_string(0, path.get_length() - 1);
        object = group->add_entry("context");
        object->add_string(path);
    } else {
        object = group->add_entry("object");
        object->add_string(key);
    }
    ParserGroup* content = object->add_group(nullptr);
    // The new entry takes over the collected pointers, so they must not be used or freed after
    // this loop.
    for (ParserEntry* entry : written) content->add_entry(*entry);
}

// ---- Reading -------------------------------------------------------------------------------------------

void OfOverrides::deserialize(const ParserEntry& entry, const OfSerialOptions& options)
{
    _deserialize(OverrideSource::NO_GROUP, entry, options);
}

// Turns each "object" or "context" item into a key and each entry inside it into a record for that
// key. A malformed top entry is refused with a warning, while malformed parts inside it are
// skipped silently and the rest is still read.
void OfOverrides::_deserialize(const unsigned& group_index, const ParserEntry& entry, const OfSerialOptions&)
{
    if (entry.get_name() != "overrides" || entry.get_value_count() == 0 || !entry.is_value_group(0)) {
        CORE_LOG_WARNING("Invalid overrides deserialization format\n");
        return;
    }
    const OfContext& context = get_context();
    const OfContext& top = *get_top_override_context();
    CoreString prefix;
    get_context_path(top, context, prefix);
    // Keys in the file are relative to this context, but the store's keys start at the top
    // override context. With a prefix of "a" the key "b" becomes "a/b". An empty prefix gets no
    // slash, so the key stays "b".
    if (!prefix.is_empty()) prefix += "/";
    // One source serves the whole call, so each record made below carries the same contexts and
    // group index.
    const OverrideSource source(top, context, group_index);
    const CoreString& options_name = OfContext::get_options_object_name();

    const ParserGroup* objects = entry.get_value(0)->get_group();
    for (unsigned int i = 0; objects && i < objects->get_entry_count(); ++i) {
        const ParserEntry& item = *objects->get_entry(i);
        if (!has_string_then_group(item)) continue;
        CoreString key = item.get_string(0);
        if (item.get_name() == "context") {
            if (key.is_empty()) continue;
            // Rebuilds the options key that _serialize_override() split. An empty path has been
            // skipped just before.
            key = key + "/" + options_name;
        } else if (item.get_name() != "object" || key.is_empty()) {
            continue;
        }
        key = prefix + key;
        // Shared by the entries of one item and filled on first need, so an item with no usable
        // content creates nothing through the helper below. The attribute and custom attribute
        // calls get the pointer itself, which may still be null at that point.
        CoreSharedPointer<ObjectOverrides> overrides;
        auto object_overrides = [&]() -> ObjectOverrides& {
            if (!overrides) overrides = _create_object_overrides(key, group_index);
            return *overrides;
        };
        const ParserGroup* content = item.get_value(1)->get_group();
        for (unsigned int j = 0; content && j < content->get_entry_count(); ++j) {
            const ParserEntry& sub = *content->get_entry(j);
            const unsigned int reserved = reserved_names().find(sub.get_name());
            // A name outside the reserved list is taken as that of an attribute. An attribute
            // called "locked", for example, could not be told from the lock state.
            if (reserved == CoreVector<CoreString>::npos) {
                // The reasons are not stored as such in the entry's format here: they are worked
                // out from the entry itself. The record then keeps a copy of the entry, so it does
                // not depend on the parsed tree.
                AttributeOverrideInfos record(source, _extract_attribute_override_reason(&sub));
                record.m_entry = std::make_unique<ParserEntry>(sub);
                AttributeOverrides* attribute_overrides = nullptr;
                _create_attribute_override_infos(overrides, key, sub.get_name(), record, attribute_overrides, nullptr);
                continue;
            }
            switch (reserved) {
            case RESERVED_LOCKED:
            case RESERVED_DISABLED: {
                // An entry of the wrong type only leaves the switch, and reading goes on with the
                // object's next entry.
                if (!first_value_is(sub, ParserValue::TYPE_BOOL)) break;
                const bool value = sub.get_bool(0);
                uint32_t reasons = 0;
                if (reserved == RESERVED_LOCKED)
                    reasons = value ? ObjectOverrideInfos::REASON_LOCKED : ObjectOverrideInfos::REASON_UNLOCKED;
                else
                    reasons = value ? ObjectOverrideInfos::REASON_DISABLED : ObjectOverrideInfos::REASON_ENABLED;
                ObjectOverrideInfos record(source, reasons);
                _create_object_override_infos(object_overrides(), record);
                break;
            }
            case RESERVED_COMMENT:
            case RESERVED_COLORTAG: {
                if (!first_value_is(sub, ParserValue::TYPE_STRING)) break;
                const bool comment = reserved == RESERVED_COMMENT;
                // Comment and colortag entries each make a record of their own with a single
                // reason, even when both stand in the same object.
                ObjectOverrideInfos record(source, comment ? ObjectOverrideInfos::REASON_COMMENT_CHANGED
                                                           : ObjectOverrideInfos::REASON_COLORTAG_CHANGED);
                if (comment) {
                    record.m_comment_entry = std::make_unique<ParserEntry>(sub);
                    // The entry read holds only the new text, so an empty one is stored as the
                    // previous value.
                    record.m_previous_comment_entry.reset(_serialize_comment_override(CoreString()));
                } else {
                    record.m_colortag_entry = std::make_unique<ParserEntry>(sub);
                    record.m_previous_colortag_entry.reset(_serialize_colortag_override(CoreString()));
                }
                _create_object_override_infos(object_overrides(), record);
                break;
            }
            case RESERVED_CUSTOM: {
                if (!first_value_is(sub, ParserValue::TYPE_GROUP)) break;
                // No reason bits are needed: the writer decides by whether the list of custom
                // attributes is empty. The same holds for CAMs.
                ObjectOverrideInfos record(source, 0);
                const ParserGroup* attrs = sub.get_value(0)->get_group();
                for (unsigned int k = 0; attrs && k < attrs->get_entry_count(); ++k) {
                    const ParserEntry& attr = *attrs->get_entry(k);
                    if (attr.get_name() == "removed_names") {
                        for (unsigned int v = 0; v < attr.get_value_count(); ++v) {
                            if (!attr.is_value_string(v)) continue;
                            ObjectOverrideInfos::CustomAttrInfos removal;
                            removal.m_name = attr.get_string(v);
                            removal.m_removed = true;
                            record.m_custom_attributes.add(std::move(removal));
                        }
                    } else if (attr.get_name() == "attribute_group") {
                        // A wrapper must hold exactly a group name and a group. Any other shape is
                        // passed over together with its members.
                        if (attr.get_value_count() != 2 || !attr.is_value_string(0) || !attr.is_value_group(1)) continue;
                        const ParserGroup* members = attr.get_value(1)->get_group();
                        for (unsigned int m = 0; members && m < members->get_entry_count(); ++m) {
                            const ParserEntry& member = *members->get_entry(m);
                            if (member.get_value_count() < 2 || !member.is_value_string(0)) continue;
                            ObjectOverrideInfos::CustomAttrInfos info;
                            // The attribute's name is the first value of its entry, not the name
                            // of the entry, which is why a string and at least one more value are
                            // required.
                            info.m_name = member.get_string(0);
                            info.m_group = attr.get_string(0);
                            info.m_entry = std::make_unique<ParserEntry>(member);
                            record.m_custom_attributes.add(std::move(info));
                        }
                    } else if (attr.get_value_count() > 1 && attr.is_value_string(0)) {
                        ObjectOverrideInfos::CustomAttrInfos info;
                        info.m_name = attr.get_string(0);
                        info.m_entry = std::make_unique<ParserEntry>(attr);
                        record.m_custom_attributes.add(std::move(info));
                    }
                }
                // A "custom_attributes" entry with nothing usable in it adds no record.
                if (!record.m_custom_attributes.is_empty()) _add_object_override(overrides, key, record, nullptr);
                break;
            }
            case RESERVED_CAMS: {
                if (!first_value_is(sub, ParserValue::TYPE_GROUP)) break;
                ObjectOverrideInfos record(source, 0);
                const ParserGroup* cams = sub.get_value(0)->get_group();
                for (unsigned int k = 0; cams && k < cams->get_entry_count(); ++k) {
                    const ParserEntry& cam = *cams->get_entry(k);
                    if (cam.get_name() == "removed_names") {
                        for (unsigned int v = 0; v < cam.get_value_count(); ++v) {
                            if (!cam.is_value_string(v)) continue;
                            ObjectOverrideInfos::CamAttrInfos removal;
                            removal.m_name = cam.get_string(v);
                            removal.m_removed = true;
                            record.m_cams.add(std::move(removal));
                        }
                        continue;
                    }
                    const ParserEntry* attribute = nullptr;
                    ObjectOverrideInfos::CamAttrInfos info;
                    // The call finds the attribute's entry inside the "CAM" group and fills in the
                    // rules and flags. The pointer is used only after it succeeds, and an entry
                    // that fails is skipped on its own.
                    if (!OfContext::deserialize_cam(cam, attribute, info.m_rule, info.m_exclusion_rule,
                                                    info.m_disabled, info.m_builtin))
                        continue;
                    OfAttr::Type type;
                    OfAttr::Container container;
                    OfAttr::VisualHint hint;
                    // Only the name is kept. The type, container and hint are there because the
                    // call fills them in, and they can be read again from the entry copied below.
                    if (!OfCid::read_attr_name_and_type(*attribute, info.m_name, type, container, hint)) continue;
                    // Only the attribute's own entry is copied, not the "CAM" group around it,
                    // which _make_cam_entry() builds anew from the other fields when writing.
                    info.m_entry = std::make_unique<ParserEntry>(*attribute);
                    record.m_cams.add(std::move(info));
                }
                if (!record.m_cams.is_empty()) _create_object_override_infos(object_overrides(), record);
                break;
            }
            default:
                break;
            }
        }
    }
}

// Applies one record to a live attribute: its localization first, then its value. The entry may be
// null, and then only the localization is changed.
void OfOverrides::_deserialize_attribute(OfAttr* attr, ParserEntry* entry, const unsigned& reasons,
                                         OfSerialOptions& options) const
{
    if (!attr) return;
    // Must stay ahead of the test for a null entry, since a record can ask for this without
    // holding a value.
    if (reasons & (AttributeOverrideInfos::REASON_LOADED_UNLOCALIZED | AttributeOverrideInfos::REASON_UNLOCALIZED))
        attr->localize(false, nullptr);
    if (!entry) return;
    // Records hold values only (see _serialize_attribute): a custom
    // attribute must not read one as its declaration.
    OfSerialOptions values(options);
    values.m_no_declarations = true;
    attr->deserialize(*entry, values);
    // Done after the value is read, so that the computation sees the new value. An attribute
    // without a parent object has no factory to ask and is left as read.
    if (OfObject* object = attr->get_parent_object()) object->get_factory().get_time().compute_attr(*attr);
}
