// The writer of class-definition text: classes and attribute declarations
// written so that they read back through the reader.
#include <array>

#include "qd_base/core_log.h"
#include "qd_of/of_action.h"
#include "qd_of/of_cid.h"
#include "qd_of/of_class.h"
#include "qd_of/of_object.h"
#include "qd_of/of_serial_options.h"
#include "qd_text_parser/parser_entry.h"
#include "qd_text_parser/parser_group.h"

namespace {

// The prefix is a number of characters, not a text: "FLAG_ABSTRACT" with 5 gives "abstract".
CoreString word_without(const CoreString& name, const unsigned int& prefix)
{
    CoreString word = name.sub_string(prefix);
    word.lower_case();
    return word;
}

// The shape of a declaration entry: its name, template word and array count.
// The words are the word tables' own (no copy for each declaration written).
struct DeclarationShape {
    // The pointers refer to the static word tables or to a static string, so a shape can be
    // returned by value and outlive the function that filled it.
    const CoreString* name = nullptr;
    // Stays null unless the container is a list.
    const CoreString* template_word = nullptr;
    bool array = false;
    // Has meaning only while array is true; declaration_shape fills it for plain values as well,
    // and apply_shape then ignores it.
    unsigned int count = 0;
};

// by_hint_word: the hint word reads back into the attribute's type and container.
DeclarationShape declaration_shape(const OfAttr& attr, const bool& by_hint_word)
{
    DeclarationShape shape;
    const OfAttr::VisualHint hint = attr.get_visual_hint();
    const CoreString& hint_word = OfCid::get_visual_hint_words()[hint];
    // These colour words already say both type and container, so the shape is the bare word,
    // without template or array count. A list is kept out of this branch because its entry must be
    // named "list" and carry the word as its template.
    if (by_hint_word && attr.get_container() != OfAttr::CONTAINER_LIST &&
        (hint == OfAttr::VISUAL_HINT_COLOR || hint == OfAttr::VISUAL_HINT_LA ||
                         hint == OfAttr::VISUAL_HINT_RGB || hint == OfAttr::VISUAL_HINT_RGBA)) {
        shape.name = &hint_word;
        return shape;
    }
    // A hint word that would read back as another type or container gives
    // way to the plain type word; the settings group names the hint.
    const CoreString& type_word = by_hint_word ? hint_word : OfCid::get_type_words()[attr.get_type()];
    // For a list the entry name tells the container and the template word tells the element type;
    // a fixed array keeps the type word as its name and gets a count instead.
    if (attr.get_container() == OfAttr::CONTAINER_LIST) {
        static const CoreString s_list("list");
        shape.name = &s_list;
        shape.template_word = &type_word;
    } else {
        shape.name = &type_word;
        shape.array = attr.is_array();
        shape.count = attr.get_serialized_value_count();
    }
    return shape;
}

// Both callers have already created the entry under shape.name, so only the template and the array
// part are left to set.
void apply_shape(ParserEntry& entry, const DeclarationShape& shape)
{
    if (shape.template_word && !shape.template_word->is_empty()) entry.set_template(*shape.template_word);
    if (shape.array) entry.set_array(true, shape.count);
}


// One attribute group on its way to the text. A record may have no attributes at all: it is then
// written for its documentation, collapsed state or weight. The attributes are borrowed from the
// object.
struct GroupRecord {
    CoreString name;
    CoreVector<const OfAttr*> attrs;
};

} // namespace

ParserEntry* OfCid::serialize_class(const OfClass& cls)
{
    ParserEntry* entry = new ParserEntry(CoreString("class"), ParserEntry::TYPE_IDENTIFIER, 0, 0);
    // The order of the strings matters: the class name is first, and a second string appears only
    // when there is a base class.
    entry->add_string(cls.get_name());
    if (cls.get_base_class()) entry->add_string(cls.get_base_class()->get_name());
    ParserGroup* group = entry->add_group(nullptr);
    for (unsigned int i = 0; i < OfClass::FLAG_COUNT; ++i) {
        // Only flags that differ from their default are written, and since OfClass gives false as
        // the default for them, an abstract class gets "abstract" true while a concrete one gets
        // no entry.
        const OfClass::Flag& flag = OfClass::get_flag(i);
        const bool state = (cls.get_flags() & flag) != 0;
        if (state != OfClass::get_flag_default_value(flag))
            group->add_entry(word_without(OfClass::get_flag_name(flag), 5))->add_bool(state);
    }
    group->add_entry("#version")->add_double(cls.get_version().get_value());
    if (!cls.get_icon_file().is_empty()) group->add_entry("icon")->add_string(cls.get_icon_file());
    if (!cls.get_category().is_empty()) group->add_entry("category")->add_string(cls.get_category());
    // Asked without inheritance, so that an ancestor's text is not copied into this class's
    // definition, where it would hide later changes to the ancestor.
    if (!cls.get_class_doc(false).is_empty()) group->add_entry("doc")->add_string(cls.get_class_doc(false));
    if (!cls.get_aliases().is_empty()) {
        ParserEntry* aliases = group->add_entry("aliases");
        for (const CoreString& alias : cls.get_aliases()) aliases->add_string(alias);
    }
    if (cls.get_ui_weight() != 0.0) group->add_entry("ui_weight")->add_double(cls.get_ui_weight());
    // This name and the UI name below are written only if they were set explicitly. Otherwise
    // OfClass derives them again from the class name, and writing them would freeze the derived
    // form.
    if (cls.is_default_object_name_set()) group->add_entry("default_name")->add_string(cls.get_object_default_name());
    if (cls.is_ui_name_set()) group->add_entry("ui_name")->add_string(cls.get_ui_name());
    // The prototype also holds the attributes copied from the base class; serialize_attrs decides
    // which of them need an entry.
    CoreVector<const OfAttr*> attrs;
    for (unsigned int i = 0; i < cls.get_attribute_count(); ++i) attrs.add(cls.get_attribute(i));
    serialize_attrs(attrs, *group, OfSerialOptions::get_default());
    return entry;
}

void OfCid::serialize_attrs(CoreBasicArray<const OfAttr*> attrs, ParserGroup& target, const OfSerialOptions& options)
{
    // The next line reads the first element, so an empty list has to leave here.
    if (attrs.is_empty()) return;
    const OfObject& object = *attrs[0]->get_parent_object();
    const OfClass& cls = object.get_class();
    const OfClass* base = cls.get_base_class();

    // Turns the dependencies round, since the text names them at the attribute depended on. The
    // loop covers the class's attributes and not just attrs, so a dependent outside the list is
    // still named.
    DependencyTable dependents;
    for (unsigned int i = 0; i < cls.get_attribute_count(); ++i) {
        const OfAttr* attr = cls.get_attribute(i);
        for (unsigned int d = 0; d < attr->get_dependency_count(); ++d)
            dependents[attr->get_dependency(d)->get_name()].add(attr->get_name());
    }

    // A vector keeps the groups in the order of their first mention, which is the order they are
    // written in. A reference from record_of holds only until the next new group, as push_back may
    // move the records; the calls below use it at once.
    std::vector<GroupRecord> groups;
    // Most objects declare a group or two: a short list is searched, an
    // index is made once there are many (each saved object asks).
    constexpr size_t s_searched = 8;
    // Stays empty until the ninth group is added.
    CoreHashTable<CoreString, unsigned int> group_index;
    auto record_of = [&](const CoreString& name) -> GroupRecord& {
        // With up to eight records the names are compared one by one. Adding the ninth enters all
        // nine into the index, and the tenth enters itself as index 9, so from nine records on the
        // index is complete and can be relied on.
        if (groups.size() <= s_searched) {
            for (GroupRecord& record : groups)
                if (record.name == name) return record;
        } else if (const unsigned int* index = group_index.find(name)) {
            return groups[*index];
        }
        // Reached only for a name not found above, so no group gets two records.
        groups.push_back({name, {}});
        if (groups.size() == s_searched + 1)
            for (unsigned int i = 0; i < groups.size(); ++i) group_index.set(groups[i].name, i);
        else if (groups.size() > s_searched + 1)
            group_index.set(name, static_cast<unsigned int>(groups.size() - 1));
        return groups.back();
    };
    // Written for every object that declares attributes: made once.
    static const CoreString s_general("general"), s_attribute_group("attribute_group");
    // Made before the others so that ungrouped attributes come first in the text, whatever group
    // the first attribute belongs to.
    record_of(s_general);
    CoreVector<const OfAttr*> sets;
    for (const OfAttr* attr : attrs) {
        // Decides between declaration and "set". An inherited attribute that was initialized gets
        // only a "set" entry, an inherited one that was not gets nothing here, and one the base
        // lacks is declared in its group.
        const bool inherited = base && base->attribute_exists(attr->get_name());
        // The class's own attribute that its own "set" entry changed is
        // declared as well, before that entry.
        if (!attr->is_custom() && attr->is_initialized()) {
            if (!inherited) record_of(attr->get_group_name()).attrs.add(attr);
            sets.add(attr);
        } else if (!inherited) {
            record_of(attr->get_group_name()).attrs.add(attr);
        }
    }
    // Groups can have display settings or documentation without any attribute in attrs. Asking for
    // their records here makes sure they are written too; a group already recorded is just found
    // again.
    for (const CoreString& name : cls.get_collapsed_group_names()) record_of(name);
    for (const CoreString& name : cls.get_weighted_group_names()) record_of(name);
    for (const CoreString& name : cls.get_documented_group_names()) record_of(name);

    // Writes one declaration into the class body or a group body. The entry's name has to be
    // chosen first, because serialize_attr looks at it to tell a declaration from a "set" entry.
    auto declaration = [&](ParserGroup& into, const OfAttr* attr) {
        const DeclarationShape shape = declaration_shape(*attr, hint_word_reads_back(*attr));
        ParserEntry* entry = into.add_entry(*shape.name);
        if (!entry) return;
        apply_shape(*entry, shape);
        serialize_attr(entry, attr, dependents.find(attr->get_name()), options);
    };

    for (const GroupRecord& record : groups) {
        // General attributes go straight into the class body, without an attribute_group entry
        // around them.
        if (record.name == "general") {
            for (const OfAttr* attr : record.attrs) declaration(target, attr);
            continue;
        }
        ParserEntry* group_entry = target.add_entry(s_attribute_group);
        group_entry->add_string(record.name);
        ParserGroup* inner = group_entry->add_group(nullptr);
        // Group settings are also asked without inheritance: only what this class itself stores
        // belongs in its text.
        const CoreString& doc = cls.get_group_doc(record.name, false);
        if (!doc.is_empty()) inner->add_entry("doc")->add_string(doc);
        if (cls.has_group_ui_collapsed(record.name))
            inner->add_entry("collapsed")->add_bool(cls.is_group_ui_collapsed(record.name, false));
        // The weight comes back through the reference, and the return value tells whether one is
        // stored, so a stored weight of 0 is written as well.
        double weight = 0.0;
        if (cls.is_group_ui_weighted(record.name, weight, false)) inner->add_entry("ui_weight")->add_double(weight);
        for (const OfAttr* attr : record.attrs) declaration(*inner, attr);
    }
    // These follow the groups so that an attribute of this class is declared before the entry that
    // sets it.
    for (const OfAttr* attr : sets) {
        ParserEntry* entry = target.add_entry("set");
        serialize_attr(entry, attr, dependents.find(attr->get_name()), options);
    }
}

ParserEntry* OfCid::serialize_attr(const OfAttr& attr, const OfSerialOptions& options)
{
    // A declaration written alone has no table of dependents, so it never gets a "depends_on"
    // entry.
    const DeclarationShape shape = declaration_shape(attr, hint_word_reads_back(attr));
    ParserEntry* entry = new ParserEntry(*shape.name, ParserEntry::TYPE_IDENTIFIER, 0, 0);
    apply_shape(*entry, shape);
    serialize_attr(entry, &attr, nullptr, options);
    return entry;
}

void OfCid::serialize_attr(ParserEntry* entry, const OfAttr* attr, const CoreVector<CoreString>* dependents,
                           const OfSerialOptions& options)
{
    const OfClass& cls = attr->get_parent_object()->get_class();
    const CoreString& name = attr->get_name();
    const OfAttr::Type type = attr->get_type();
    const OfAttr::VisualHint hint = attr->get_visual_hint();
    entry->add_string(name);
    ParserGroup* group = entry->add_group(nullptr);
    // Compared where the tree keeps the name: no copy of it is made.
    const bool is_set = entry->is_named("set");
    // Uses the same test as declaration_shape: a hint whose word could not serve as the entry
    // name, or as the list's template, is named here instead. A "set" entry leaves the hint to the
    // declaration it refers to.
    if (!is_set && hint != OfAttr::VISUAL_HINT_DEFAULT && !hint_word_reads_back(*attr))
        group->add_entry("visual_hint")->add_string(get_visual_hint_words()[hint]);

    // Documentation and units are looked up in this class alone; what an ancestor stores stays in
    // the ancestor's definition.
    const CoreString& doc = cls.get_attr_doc(name, false);
    if (!doc.is_empty()) group->add_entry("doc")->add_string(doc);
    const CoreString& unit_base = cls.get_unit_base(name, false);
    if (!unit_base.is_empty()) group->add_entry("unit_base")->add_string(unit_base);
    const CoreString& unit_system = cls.get_unit_system(name, false);
    if (!unit_system.is_empty()) group->add_entry("unit_system")->add_string(unit_system);

    if (type == OfAttr::TYPE_REFERENCE || type == OfAttr::TYPE_OBJECT) {
        const CoreVector<CoreString>& filters = attr->get_object_filters();
        if (!filters.is_empty()) {
            ParserEntry* filter = group->add_entry("filter");
            // With the group hint the first filter is passed over: [x, y] writes only y.
            for (unsigned int i = hint == OfAttr::VISUAL_HINT_GROUP ? 1 : 0; i < filters.get_count(); ++i)
                filter->add_string(filters[i]);
        }
    } else if (hint == OfAttr::VISUAL_HINT_ENUM || hint == OfAttr::VISUAL_HINT_TAG || hint == OfAttr::VISUAL_HINT_TAG_MENU) {
        // The same "filter" key has another meaning for each kind of attribute: object filters
        // above, the enum type here, the scripting filter below.
        if (!attr->get_enum_type().is_empty()) group->add_entry("filter")->add_string(attr->get_enum_type());
    } else if (hint == OfAttr::VISUAL_HINT_SCRIPT) {
        group->add_entry("filter")->add_string(attr->get_scripting_filter());
    }
    if (attr->get_flags() & OfAttr::FLAG_READ_ONLY) group->add_entry("read_only")->add_bool(true);
    if (type == OfAttr::TYPE_REFERENCE) {
        if (!attr->get_context_filter().is_empty()) group->add_entry("context")->add_string(attr->get_context_filter());
        if (!attr->get_group_filter().is_empty()) group->add_entry("group_filter")->add_string(attr->get_group_filter());
    }
    if (!attr->get_null_label().is_empty()) group->add_entry("null_label")->add_string(attr->get_null_label());
    if (!attr->get_null_value().is_empty()) group->add_entry("null_value")->add_string(attr->get_null_value());
    if (type == OfAttr::TYPE_FILE || hint == OfAttr::VISUAL_HINT_FILENAME_OPEN || hint == OfAttr::VISUAL_HINT_FILENAME_SAVE) {
        const CoreVector<CoreString>& extensions = attr->get_filename_extensions();
        if (!extensions.is_empty()) {
            ParserEntry* extension = group->add_entry("extension");
            for (const CoreString& e : extensions) extension->add_string(e);
        }
    }
    // Leaving the entry out means full dirtiness. If a mask yields no names the entry is still
    // added, without values, which keeps it distinct from the full mask.
    auto dirtiness_entry = [group](const char* key, const int& dirtiness) {
        if (dirtiness == OfAttr::DIRTINESS_ALL) return;
        ParserEntry* e = group->add_entry(key);
        CoreVector<CoreString> names;
        OfAttr::get_dirtiness_names(names, dirtiness);
        for (const CoreString& n : names) e->add_string(word_without(n, 10));
    };
    dirtiness_entry("input", attr->get_def_input_dirtiness());
    dirtiness_entry("output", attr->get_def_output_dirtiness());

    const CoreVector<CoreString>& flag_words = get_flag_words();
    // Each flag with its default, asked once: most declarations write none.
    struct FlagDefault {
        OfAttr::Flag flag;
        bool on;
    };
    // Built on the first call and kept for the life of the program, so flag defaults must not
    // depend on anything that changes later. Position i matches flag_words[i].
    static const std::array<FlagDefault, OfAttr::FLAG_COUNT> s_flags = [] {
        std::array<FlagDefault, OfAttr::FLAG_COUNT> table{};
        for (unsigned int i = 0; i < OfAttr::FLAG_COUNT; ++i)
            table[i] = {OfAttr::get_flag(i), OfAttr::get_flag_default_value(OfAttr::get_flag(i))};
        return table;
    }();
    const int attr_flags = attr->get_flags();
    for (unsigned int i = 0; i < OfAttr::FLAG_COUNT; ++i) {
        const OfAttr::Flag flag = s_flags[i].flag;
        if (options.m_excluded_flags & static_cast<uint32_t>(flag)) continue;
        const bool state = (attr_flags & flag) != 0;
        // A declaration leaves out flags at their default. A "set" entry writes even those,
        // because the inherited declaration may have changed them: a flag the base turned off and
        // this class turned on again would otherwise be lost.
        if (!is_set && state == s_flags[i].on) continue;
        ParserEntry* e = group->add_entry(flag_words[i]);
        e->add_bool(state);
        double min = 0.0, max = 0.0;
        // The limits follow the bool in the same entry, so a range entry has three values: state,
        // minimum, maximum. They are written only when the flag itself is.
        if (flag == OfAttr::FLAG_NUMERIC_RANGE) {
            attr->get_numeric_range(min, max);
            e->add_double(min);
            e->add_double(max);
        } else if (flag == OfAttr::FLAG_UI_RANGE) {
            attr->get_numeric_ui_range(min, max);
            e->add_double(min);
            e->add_double(max);
        } else if (flag == OfAttr::FLAG_TEXTURABLE && attr->get_texture_mode() != OfAttr::TEXTURE_MODE_REPLACE) {
            // The mode follows the bool as a second value; replace mode is the one left unsaid.
            e->add_string(word_without(OfAttr::get_texture_mode_name(attr->get_texture_mode()), 13));
        }
    }
    if (hint != OfAttr::VISUAL_HINT_ENUM) {
        for (unsigned int i = 0; i < attr->get_preset_count(); ++i) {
            ParserEntry* preset = group->add_entry("preset");
            preset->add_string(attr->get_preset_label(i));
            preset->add_string(attr->get_preset_value(i));
        }
    }
    // A null table entry means that nothing depends on this attribute.
    if (dependents && !dependents->is_empty()) {
        ParserEntry* depends = group->add_entry("depends_on");
        for (const CoreString& d : *dependents) depends->add_string(d);
    }
    if (attr->has_actions() && type != OfAttr::TYPE_ACTION)
        for (const OfAction* action : attr->get_actions()) group->add_entry("action")->add_string(action->get_name());
    // The attribute adds its own part to the group here; the check below needs this done, since it
    // looks for the "value" entry in the result.
    attr->serialize_group(options, group);
    // Object values are written as the names of their objects: values that
    // hold none yet would read back as no values at all, so the declaration's
    // count stands for them.
    if (type == OfAttr::TYPE_OBJECT && attr->get_serialized_value_count() > 0)
        if (const ParserEntry* values = group->get_entry(CoreString("value")))
            if (values->get_value_count() == 0) group->remove_entry("value");
}
